#ifndef VELORA_TESTS_BASKET_LOCALOPERATIONHARNESS_H
#define VELORA_TESTS_BASKET_LOCALOPERATIONHARNESS_H

#include <gtest/gtest.h>

#include <string>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "framework/StartUp.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace testing {

// A started basket in a fresh home, the clock held still so that record lines can be compared
// byte for byte, and the log captured.
class LocalOperationTest : public ::testing::Test {
 protected:
  static constexpr const char* kServer = "corvex.test";
  static constexpr const char* kStamp = "1234567890123";

  void SetUp() override {
    env_.setNowMillis(1234567890123ULL);
    start({});
  }

  // Loads the configuration (server name and workstation description added) and starts the basket,
  // in place of VLR::init.
  void start(ConfigEntries entries) {
    entries.emplace_back("com::server::name", kServer);
    entries.emplace_back("tool::directory", home_.file("tool/outil.xml"));
    home_.loadConfig(entries);
    ASSERT_EQ(Basket::init(), OK);
    StartUp::complete();
  }

  std::string record(const std::string& name) const {
    return home_.file(std::string("basket/") + kServer + "/" + name);
  }
  std::string read(const std::string& name) const { return TempDir::read(record(name)); }
  // Fills the basket beyond a disk quota of 1 Kb.
  void exceedQuota() {
    start({{"basket::disk_space", "1"}, {"basket::disk_space::unit", "Kb"}});
    TempDir::write(record("Management_Orders.log"), std::string(1025, 'x') + "\n");
  }
  bool logged(const std::string& text) const { return log_.contains(text); }

  FaultInjectionEnv env_;
  VeloraHome home_;
  LogCapture log_;
};

}  // namespace testing
}  // namespace VLR

#endif

#include "platform/Config.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "support/FaultInjectionEnv.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace config {
namespace {

using testing::FaultInjectionEnv;
using testing::TempDir;
using testing::VeloraHome;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.unsetEnv("VELORA_HOME"); }

  FaultInjectionEnv env_;
  VeloraHome home_;
};

TEST_F(ConfigTest, FirstOccurrenceOfAKeyWinsAndAbsentKeysLeaveTheValue) {
  home_.loadConfig({{"com::server::name", "first"}, {"com::server::name", "second"}, {"empty", ""}});
  std::string value = "preset";
  EXPECT_EQ(Config::getConfigParameter("com::server::name", value), OK);
  EXPECT_EQ(value, "first");
  EXPECT_EQ(Config::getConfigParameter("empty", value), OK);
  EXPECT_EQ(value, "");
  value = "preset";
  EXPECT_EQ(Config::getConfigParameter("missing", value), NOT_FOUND);
  EXPECT_EQ(value, "preset");
}

TEST_F(ConfigTest, LoadFailures) {
  Config::setVeloraHome(home_.path());
  Config::init();
  EXPECT_EQ(Config::loadConfigFile(), ERROR_FILE_OPENING);
  const struct {
    const char* text;
    long rc;
  } cases[] = {
      {"<VELORA_CONFIG><PARAM key=\"a\" value=\"b\"/>", ERROR_XML_PARSE},
      {"", ERROR_XML_PARSE},
      {"<OTHER><PARAM key=\"a\" value=\"b\"/></OTHER>", ERROR_CONFIG},
  };
  for (const auto& c : cases) {
    TempDir::write(home_.file("config/velora_config.xml"), c.text);
    EXPECT_EQ(Config::loadConfigFile(), c.rc) << c.text;
    std::string value;
    EXPECT_EQ(Config::getConfigParameter("a", value), NOT_FOUND) << c.text;
  }
}

TEST_F(ConfigTest, EntriesWithoutKeyOrValueAreSkipped) {
  TempDir::write(home_.file("config/velora_config.xml"),
                 "<VELORA_CONFIG><PARAM value=\"v\"/><PARAM key=\"k\"/><PARAM key=\"ok\" value=\"1\"/></VELORA_CONFIG>");
  Config::setVeloraHome(home_.path());
  Config::init();
  ASSERT_EQ(Config::loadConfigFile(), OK);
  std::string value;
  EXPECT_EQ(Config::getConfigParameter("k", value), NOT_FOUND);
  EXPECT_EQ(Config::getConfigParameter("ok", value), OK);
  EXPECT_EQ(value, "1");
}

TEST_F(ConfigTest, HomeResolution) {
  std::string home = "untouched";
  EXPECT_EQ(Config::getVeloraHome(home), NOT_FOUND);
  EXPECT_EQ(home, "untouched");

  env_.setEnv("VELORA_HOME", "/srv/velora");
  Config::init();
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "/srv/velora/");

  env_.setEnv("VELORA_HOME", "");
  Config::init();
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "./");

  EXPECT_EQ(Config::setVeloraHome("/given"), OK);
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "/given/");
  EXPECT_EQ(Config::setVeloraHome(""), FAILED);
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "/given/");
}

TEST_F(ConfigTest, DataDirectoryAndDrive) {
  home_.loadConfig({});
  std::string data;
  EXPECT_EQ(Config::getVeloraData(data), OK);
  EXPECT_EQ(data, home_.path());
  std::string drive = "x";
  EXPECT_EQ(Config::getDriveLeter(drive), OK);
  EXPECT_EQ(drive, "");

  home_.loadConfig({{"velora::data", "/var/velora"}, {"velora::drive", "/mnt/d"}});
  EXPECT_EQ(Config::getVeloraData(data), OK);
  EXPECT_EQ(data, "/var/velora/");
  EXPECT_EQ(Config::getDriveLeter(drive), OK);
  EXPECT_EQ(drive, "/mnt/d");

  EXPECT_EQ(Config::setVeloraData("/elsewhere"), OK);
  EXPECT_EQ(Config::getVeloraData(data), OK);
  EXPECT_EQ(data, "/elsewhere/");
}

}  // namespace
}  // namespace config
}  // namespace VLR

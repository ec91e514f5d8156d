#ifndef VELORA_TESTS_CONNECTED_CONNECTEDHARNESS_H
#define VELORA_TESTS_CONNECTED_CONNECTEDHARNESS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/Conversions.h"
#include "connected/ConnectedReparation.h"
#include "support/BasketStandIn.h"
#include "support/RepairAnswers.h"
#include "support/TempDir.h"

namespace VLR {
namespace testing {

inline const char* const kRepairService = "S00Action.do";

// A scripted answer of the stand-in server.
inline StandInServer::Reply reply(int status, const std::string& body, int delayMs = 0, bool drop = false) {
  StandInServer::Reply answer;
  answer.status = status;
  answer.body = body;
  answer.delayMs = delayMs;
  answer.dropConnection = drop;
  return answer;
}

// A connected repair whose protected steps a test may call one by one.
class Repair : public ConnectedReparation {
 public:
  explicit Repair(const char* const& service = kRepairService) : ConnectedReparation(service) {}
  using ConnectedReparation::dump;
  using ConnectedReparation::getDownload;
  using ConnectedReparation::getUpgadeType;
  using ConnectedReparation::loadFromBuffer;
  using ConnectedReparation::loadS06Frame;
  using ConnectedReparation::retrieveManagementOrders;
  using ConnectedReparation::saveLowLevelAck;
  using ConnectedReparation::sendLowLevelAck;
  using ConnectedReparation::writeS06Frame;
  using ConnectedReparation::writeToBuffer;
  void setDetailsState(long value) { details.setState(value); }
};

// The repair's world: a started basket in a fresh home, the stand-in server accepting versions,
// baskets and acknowledgements unless a test scripts otherwise.
class ConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(env_.home().file("temp"));
    server().answer("S01Action.do", "<VELORA/>");
  }

  StandInServer& server() { return env_.server(); }
  std::vector<StandInServer::Request> posts(const std::string& service) const {
    return env_.server().requests(service);
  }
  // Every service posted to, in order.
  std::vector<std::string> services() const {
    std::vector<std::string> names;
    for (const auto& request : env_.server().requests()) names.push_back(request.service);
    return names;
  }
  // The texts of the first element name in each body.
  static std::vector<std::string> values(const std::vector<StandInServer::Request>& requests, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& request : requests) {
      const std::string& body = request.body;
      const std::string open = "<" + name + ">";
      const auto at = body.find(open);
      if (at == std::string::npos) {
        found.push_back(body.find("<" + name + "/>") == std::string::npos ? "<absent>" : "");
        continue;
      }
      const auto from = at + open.size();
      found.push_back(body.substr(from, body.find('<', from) - from));
    }
    return found;
  }
  // The acknowledgement codes posted, in order.
  std::vector<std::string> acks() const { return values(posts("S01Action.do"), "CODE_RETOUR"); }
  // The lines of the basket's "Low_Level_Ack.log".
  std::vector<std::string> savedAcks() const {
    std::vector<std::string> lines;
    const std::string path = env_.record("Low_Level_Ack.log");
    if (!std::filesystem::exists(path)) return lines;
    const std::string text = TempDir::read(path);
    std::string::size_type from = 0, end;
    while ((end = text.find('\n', from)) != std::string::npos) {
      lines.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    return lines;
  }
  bool snapshotOf(long code) const {
    return std::filesystem::is_directory(env_.root() + "failed_connected/" + toString(code));
  }
  bool anySnapshot() const {
    const std::string dir = env_.root() + "failed_connected";
    return std::filesystem::exists(dir) && !std::filesystem::is_empty(dir);
  }
  bool logged(const std::string& text) const { return env_.logged(text); }
  std::string tempDir() const { return env_.home().file("temp/"); }

  BasketStandIn env_;
};

}  // namespace testing
}  // namespace VLR

#endif

// The repair's management-order exchange: the "S06Action.do" request, the answer read into the
// sequence, its acknowledgement and the basket sent after a sequence without failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "connected/ConnectedHarness.h"

namespace VLR {
namespace {

using testing::ConnectedTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kRepairService;
using testing::ordersAnswer;
using testing::Repair;
using testing::RepairAnswer;
using testing::reply;
using testing::StandInServer;

class OrdersTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    Cache::init();
    RepairAnswer answer;
    answer.orders = "YES";
    server().answer(kRepairService, answer.xml());
  }
  // The acknowledgements after the repair's own.
  std::vector<std::string> orderAcks() const {
    std::vector<std::string> codes = acks();
    if (!codes.empty()) codes.erase(codes.begin());
    return codes;
  }
  std::string records() const {
    const std::string path = env_.record("Management_Orders.log");
    return std::filesystem::exists(path) ? testing::TempDir::read(path) : "";
  }
};

TEST_F(OrdersTest, SequenceRunsByDependencyIsAcknowledgedAndTheBasketSent) {
  server().answer("S06Action.do", ordersAnswer("<ORDER id=\"1\" dependency=\"ACTIVATION\">PURGE</ORDER>"
                                               "<ORDER id=\"2\">ACTIVATION</ORDER>"));
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  const auto requests = posts("S06Action.do");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr("<ORDERS version=\"1\"><JETON><ID_OPERATION>OP1</ID_OPERATION>"
                                          "<ID_UNITAIRE>U1</ID_UNITAIRE></JETON></ORDERS>"));
  EXPECT_THAT(orderAcks(), ElementsAre("000000"));
  // The records went to the server at once and left the basket.
  ASSERT_EQ(posts("S02Action.do").size(), 1u);
  EXPECT_THAT(posts("S02Action.do")[0].body, HasSubstr("|EXECUTED|000000|"));
  EXPECT_EQ(records(), "");
  EXPECT_TRUE(logged("INFORMATION OrderSequence::execute - Order <ACTIVATION> sheduled for executing --> 1"));
}

TEST_F(OrdersTest, FailuresOfTheExchangeAreAcknowledged) {
  const struct {
    const char* name;
    StandInServer::Reply reply;
    const char* ack;
  } cases[] = {
      {"cycle",
       reply(200, ordersAnswer("<ORDER id=\"1\" dependency=\"PURGE\">ACTIVATION</ORDER>"
                               "<ORDER id=\"2\" dependency=\"ACTIVATION\">PURGE</ORDER>")),
       "MDS887"},
      {"time-out", reply(200, ordersAnswer(""), 1500), "TDS993"},
      {"HTTP error", reply(500, ""), "TDD992"},
      {"wrong root", reply(200, "<VELORA><CACHE/></VELORA>"), "TDD996"},
      {"no XML", reply(200, "orders"), "TDD996"},
      {"unknown order", reply(200, ordersAnswer("<ORDER id=\"1\">purge</ORDER>")), "TDD996"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearRequests();
    server().answer("S06Action.do", c.reply);
    Repair repair;
    // The orders never change the repair's answer.
    EXPECT_EQ(repair.execute(), OK);
    EXPECT_THAT(orderAcks(), ElementsAre(c.ack));
    EXPECT_TRUE(posts("S02Action.do").empty());
  }
}

TEST_F(OrdersTest, AnotherFrameVersionOnlyWarns) {
  server().answer("S06Action.do", ordersAnswer("<ORDER id=\"7\">ACTIVATION</ORDER>", "2"));
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_THAT(orderAcks(), ElementsAre("000000"));
  EXPECT_TRUE(
      logged("WARNING ConnectedReparation::loadS06Frame - Unknown XML frame version: <2>, current version "
             "is <1>"));
}

}  // namespace
}  // namespace VLR

// Low-level acknowledgements: posted to "S01Action.do", recorded in the basket when the post
// fails, lost only when the basket cannot take them, and never changing the repair's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "connected/ConnectedHarness.h"
#include "connected/ConnectedLowLevelAck.h"
#include "framework/InternalAccess.h"

namespace VLR {
namespace {

using testing::ConnectedTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kRepairService;
using ::testing::MatchesRegex;
using testing::Repair;
using testing::RepairAnswer;
using testing::reply;

TEST(ConnectedLowLevelAckFrame, TokenCodeAndDateUnderABareRoot) {
  ConnectedLowLevelAck ack(Token("OP1", "U1"), "TDS996");
  std::string frame;
  ASSERT_EQ(InternalAccess::writeToBuffer(ack, frame), OK);
  EXPECT_THAT(frame, MatchesRegex(".*<VELORA><JETON><ID_OPERATION>OP1</ID_OPERATION><ID_UNITAIRE>U1</ID_UNITAIRE>"
                                  "</JETON><CODE_RETOUR>TDS996</CODE_RETOUR><DATE>[0-9]+</DATE></VELORA>"));
  EXPECT_EQ(InternalAccess::loadFromBuffer(ack, "<VELORA/>"), NA);
}

class LowLevelAckTest : public ConnectedTest {};

TEST_F(LowLevelAckTest, FailedPostsAreRecordedOneLineEach) {
  server().answer(kRepairService, RepairAnswer().xml());
  server().answer("S01Action.do", "", 503);
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(repair.sendLowLevelAck("TDD992"), OK);
  const auto lines = savedAcks();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], MatchesRegex("OP1\\|U1\\|000000\\|[0-9]+\\|"));
  EXPECT_THAT(lines[1], MatchesRegex("OP1\\|U1\\|TDD992\\|[0-9]+\\|"));
  EXPECT_TRUE(logged("WARNING ConnectedReparation::sendLowLevelAck - Failed to sent low level ACK <OP1>"));
  EXPECT_TRUE(logged("ERROR ConnectedReparation::sendLowLevelAck - Error sending request:ERROR_HTTP_503"));
}

TEST_F(LowLevelAckTest, TheAnswerToAnAcknowledgementIsNotRead) {
  server().answer(kRepairService, RepairAnswer().xml());
  server().answer("S01Action.do", "not a frame");
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(posts("S01Action.do").size(), 1u);
  EXPECT_TRUE(savedAcks().empty());
}

TEST_F(LowLevelAckTest, TimedOutPostIsRecorded) {
  server().answer(kRepairService, RepairAnswer().xml());
  server().answer("S01Action.do", reply(200, "<VELORA/>", 1500));
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  ASSERT_EQ(savedAcks().size(), 1u);
  EXPECT_THAT(savedAcks()[0], HasSubstr("|000000|"));
}

// Before the driver took the connection there is none: the post fails and the record stays.
TEST_F(LowLevelAckTest, WithoutAConnectionTheAcknowledgementIsRecorded) {
  Repair repair;
  EXPECT_EQ(repair.sendLowLevelAck("TDS996"), OK);
  EXPECT_TRUE(posts("S01Action.do").empty());
  ASSERT_EQ(savedAcks().size(), 1u);
  EXPECT_THAT(savedAcks()[0], MatchesRegex("null\\|null\\|TDS996\\|[0-9]+\\|"));
  EXPECT_TRUE(logged("ERROR ConnectedReparation::sendLowLevelAck - Connection is NULL"));
}

TEST_F(LowLevelAckTest, FullBasketLosesTheRecordButNotTheAnswer) {
  env_.configure({{"basket::disk_space", "1"}, {"basket::disk_space::unit", "Kb"}});
  testing::TempDir::write(env_.record("Local_KMx.log"), std::string(2000, 'k') + "\n");
  server().answer("S02Action.do", "", 500);
  server().answer(kRepairService, RepairAnswer().xml());
  server().answer("S01Action.do", "", 500);
  Repair repair;
  EXPECT_EQ(repair.execute(), OK);
  EXPECT_TRUE(savedAcks().empty());
  EXPECT_EQ(repair.saveLowLevelAck("000000"), DISK_QUOTA_EXCEEDED);
  EXPECT_TRUE(logged("WARNING ConnectedReparation::saveLowLevelAck - Failed to save low level ACK <OP1> to file"));
}

}  // namespace
}  // namespace VLR

// The connected repair's run: identity checks, the basket sent first, the request, the answer,
// refreshes, acknowledgements and snapshots of what failed before the server answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "connected/ConnectedHarness.h"
#include "platform/UserSign.h"

namespace VLR {
namespace {

using testing::ConnectedTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kRepairService;
using testing::Repair;
using testing::RepairAnswer;
using testing::reply;
using testing::StandInServer;
using testing::TempDir;

class DriverTest : public ConnectedTest {
 protected:
  // A repair of one primary ECU.
  void describe(Repair& repair) {
    repair.setVehicle("TST");
    repair.setPrimaryEcu("1A", "H1", "S1", "F1");
  }
};

TEST_F(DriverTest, AcceptedAnswerIsReadAcknowledgedAndReadable) {
  server().answer(kRepairService, RepairAnswer().xml());
  Repair repair;
  describe(repair);
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(repair.getState(), EXECUTED);
  std::string code, level;
  ASSERT_EQ(repair.getErrorCode(code, level), OK);
  EXPECT_EQ(code + level, "000000I");
  EXPECT_EQ(repair.getOperationId(), "OP1");
  long primary = NO;
  std::string iea, hard, soft, fsave;
  ASSERT_EQ(repair.getEcu(primary, iea, hard, soft, fsave, 1), OK);
  EXPECT_EQ(hard + soft, "H2S2");

  // The request: an empty token, the user, the details, the workstation and the initial ECUs.
  const auto requests = posts(kRepairService);
  ASSERT_EQ(requests.size(), 1u);
  const std::string& frame = requests[0].body;
  EXPECT_THAT(frame, HasSubstr("<VELORA hybridation=\"no\" test=\"no\" version=\"1\"><JETON><ID_OPERATION/>"
                               "<ID_UNITAIRE/></JETON><USER><ID>user1</ID></USER>"));
  EXPECT_THAT(frame, HasSubstr("<DETAIL"));
  EXPECT_THAT(frame, HasSubstr("<OUTIL code=\"01\">"));
  EXPECT_THAT(frame, HasSubstr("<HARD>H1</HARD>"));
  EXPECT_EQ(requests[0].header("Content-Type"), "text/xml; charset=windows-1252");

  // One acknowledgement, under the answer's token; no snapshot, no basket.
  EXPECT_THAT(acks(), ElementsAre("000000"));
  EXPECT_THAT(posts("S01Action.do")[0].body, HasSubstr("<ID_OPERATION>OP1</ID_OPERATION>"));
  EXPECT_FALSE(anySnapshot());
  EXPECT_TRUE(posts("S02Action.do").empty());
  EXPECT_TRUE(logged("INFORMATION ConnectedReparation::execute - Operation <S00Action.do> executed successfully"));
}

TEST_F(DriverTest, RefusedRepairIsAVerdictForTheCaller) {
  RepairAnswer refused;
  refused.code = "MSR404";
  refused.level = "E";
  server().answer(kRepairService, refused.xml());
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  std::string code, level, comment;
  ASSERT_EQ(repair.getErrorCode(code, level), OK);
  ASSERT_EQ(repair.getErrorComment(comment), OK);
  EXPECT_EQ(code + level + comment, "MSR404Everdict");
  // The answer was read: it is acknowledged as such, and the repair can be acknowledged in turn.
  EXPECT_THAT(acks(), ElementsAre("000000"));
  EXPECT_EQ(repair.acknowledge("OK1", "I", ""), OK);
  EXPECT_THAT(TempDir::read(env_.record("Acknowledgement.log")), ::testing::StartsWith("C|OP1|U1|OK1|I|null|"));
}

TEST_F(DriverTest, BasketIsSentFirstOnlyAboveItsThreshold) {
  server().answer(kRepairService, RepairAnswer().xml());
  for (const std::size_t size : {std::size_t{2048}, std::size_t{2049}}) {
    SCOPED_TRACE(size);
    server().clearRequests();
    TempDir::write(env_.record("Photo.log"), std::string(size - 1, 'p') + "\n");
    Repair repair;
    repair.setTest(YES);
    ASSERT_EQ(repair.execute(), OK);
    const auto baskets = posts("S02Action.do");
    ASSERT_EQ(baskets.size(), size > 2048 ? 1u : 0u);
    if (!baskets.empty()) {
      EXPECT_THAT(baskets[0].body, HasSubstr("test=\"yes\""));
      // The basket went before the request.
      const std::vector<std::string> order = services();
      EXPECT_LT(std::find(order.begin(), order.end(), "S02Action.do") - order.begin(),
                std::find(order.begin(), order.end(), kRepairService) - order.begin());
    }
  }
}

TEST_F(DriverTest, AFailedBasketDoesNotStopTheRepair) {
  server().answer(kRepairService, RepairAnswer().xml());
  server().answer("S02Action.do", "", 500);
  TempDir::write(env_.record("Photo.log"), std::string(3000, 'p') + "\n");
  Repair repair;
  EXPECT_EQ(repair.execute(), OK);
  EXPECT_TRUE(logged("WARNING ConnectedReparation::execute - Error sending Basket data"));
  EXPECT_EQ(posts(kRepairService).size(), 1u);
}

// Failures before the server's answer: the call answers the step's code, the state stays and a
// snapshot is filed (under FAILED for a missing connection, which cannot be made to happen here).
TEST_F(DriverTest, FailuresBeforeTheAnswerAreSnapshotted) {
  const struct {
    const char* name;
    StandInServer::Reply reply;
    long answer;
    bool noTool;
    bool noSignature;
  } cases[] = {
      {"workstation unreadable", reply(200, ""), ERROR_FILE_OPENING, true, false},
      {"no user signature", reply(200, ""), NO_SIGNATURE, false, true},
      {"HTTP error", reply(500, "oops"), ERROR_HTTP_500, false, false},
      {"time-out", reply(200, RepairAnswer().xml(), 1500), TIMEOUT, false, false},
      {"dropped connection", reply(200, RepairAnswer().xml(), 0, true), CONNECTION_RESET, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(env_.root() + "failed_connected");
    std::filesystem::create_directories(env_.root() + "failed_connected");
    server().clearRequests();
    server().answer(kRepairService, c.reply);
    if (c.noTool) std::filesystem::rename(env_.toolFile(), env_.toolFile() + ".away");
    if (c.noSignature) tools::UserSign::resetForTesting();
    Repair repair;
    EXPECT_EQ(repair.execute(), c.answer);
    EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
    std::string code, level;
    EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);
    EXPECT_TRUE(snapshotOf(c.answer));
    EXPECT_TRUE(acks().empty());
    if (c.noTool) std::filesystem::rename(env_.toolFile() + ".away", env_.toolFile());
    if (c.noSignature) tools::UserSign::setUserSignature("user1", "secret");
  }
}

TEST_F(DriverTest, FullBasketLeavesNoSnapshot) {
  env_.configure({{"basket::disk_space", "1"}, {"basket::disk_space::unit", "Kb"}});
  TempDir::write(env_.record("Local_KMx.log"), std::string(2000, 'k') + "\n");
  server().answer(kRepairService, "", 500);
  server().answer("S02Action.do", "", 500);
  Repair repair;
  EXPECT_EQ(repair.execute(), ERROR_HTTP_500);
  EXPECT_FALSE(anySnapshot());
  EXPECT_TRUE(logged("ERROR ConnectedReparation::saveConnectedFailed - Basket disk quota exeeded"));
}

// A refused version check is a verdict for the caller; one that failed without a refusal is the
// check's own failure, whatever the verdict it read before.
TEST_F(DriverTest, VersionCheckFailures) {
  const struct {
    const char* name;
    StandInServer::Reply reply;
    long answer;
    const char* code;
  } cases[] = {
      {"refused", reply(200, testing::BasketStandIn::versionAnswer("MSD100", "E")), OK, "MSD100"},
      {"no answer", reply(500, ""), ERROR_HTTP_500, ""},
      {"accepted, then unreadable", reply(200, "<VELORA><RETOUR><CODE valeur=\"000000\"/></RETOUR></VELORA>"), -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearRequests();
    std::filesystem::remove(env_.home().file("info/VELORA_VERSION.info"));
    server().answer("S05Action.do", c.reply);
    server().answer(kRepairService, RepairAnswer().xml());
    Repair repair;
    const long rc = repair.execute();
    if (c.answer == -1) {
      EXPECT_NE(rc, OK);
    } else {
      EXPECT_EQ(rc, c.answer);
    }
    EXPECT_EQ(repair.getState(), EXECUTED);
    std::string code, level;
    ASSERT_EQ(repair.getErrorCode(code, level), OK);
    if (*c.code != '\0') {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_TRUE(posts(kRepairService).empty());
  }
}

TEST_F(DriverTest, UnreadableAnswers) {
  const struct {
    const char* name;
    std::string answer;
    long code;
    std::vector<std::string> acks;
    bool snapshot;
  } cases[] = {
      {"no XML", "garbage", ERROR_XML_PARSE, {}, true},
      {"no token, no vehicle", "<VELORA><RETOUR/></VELORA>", FAILED, {}, true},
      {"token, no vehicle",
       "<VELORA><JETON><ID_OPERATION>OP9</ID_OPERATION><ID_UNITAIRE>U9</ID_UNITAIRE></JETON>"
       "</VELORA>",
       FAILED,
       {"TDS996"},
       false},
      {"telecoding digest mismatch",
       [] {
         RepairAnswer a;
         a.ecus = testing::telecodingEcu("data", testing::md5("other"));
         return a.xml();
       }(),
       NOT_CERTIFIED,
       {"TDD889"},
       false},
      {"forged file name",
       [] {
         RepairAnswer a;
         a.ecus = testing::downloadEcu({{"BIN_FILE", "../evil.bin", "x"}}, "");
         return a.xml();
       }(),
       NOT_CERTIFIED,
       {"TDD889"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearRequests();
    std::filesystem::remove_all(env_.root() + "failed_connected");
    server().answer(kRepairService, c.answer);
    Repair repair;
    EXPECT_EQ(repair.execute(), c.code);
    EXPECT_EQ(acks(), c.acks);
    EXPECT_EQ(anySnapshot(), c.snapshot);
    EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
  }
  EXPECT_TRUE(
      logged("WARNING ConnectedReparation::execute - Failed to parse XML stream, converting non ASCII "
             "caracters ..."));
}

// A second execute starts from no token: an unreadable answer to it is snapshotted, never
// acknowledged under the operation identifier of the first call's answer.
TEST_F(DriverTest, SecondExecuteStartsWithoutTheFirstAnswersToken) {
  server().enqueue(kRepairService, reply(200, RepairAnswer().xml()));
  server().answer(kRepairService, "<VELORA><RETOUR/></VELORA>");
  Repair repair;
  describe(repair);
  ASSERT_EQ(repair.execute(), OK);
  ASSERT_EQ(repair.getOperationId(), "OP1");
  server().clearRequests();

  EXPECT_EQ(repair.execute(), FAILED);
  EXPECT_TRUE(posts("S01Action.do").empty());
  EXPECT_TRUE(snapshotOf(FAILED));
  EXPECT_EQ(repair.getOperationId(), "");
  const auto requests = posts(kRepairService);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr("<JETON><ID_OPERATION/><ID_UNITAIRE/></JETON>"));
}

TEST_F(DriverTest, NonAsciiAnswerIsReadAfterConversion) {
  RepairAnswer answer;
  answer.ecus = "<ECU primaire=\"1\"><IEA>1A</IEA><HARD>H\xe9</HARD></ECU>";
  std::string text = answer.xml();
  // Declared UTF-8 but holding a Windows-1252 byte: only the conversion makes it readable.
  text.replace(text.find("windows-1252"), 12, "UTF-8");
  server().answer(kRepairService, text);
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  long primary = NO;
  std::string iea, hard, soft, fsave;
  ASSERT_EQ(repair.getEcu(primary, iea, hard, soft, fsave, 1), OK);
  EXPECT_EQ(hard, "H?");
  EXPECT_TRUE(logged("INFORMATION ConnectedReparation::execute - Retrying to parse XML stream ..."));
}

TEST_F(DriverTest, VersionRefreshRunsAgainWithAnEmptyToken) {
  RepairAnswer refresh;
  refresh.code = "MSD882";
  refresh.level = "E";
  server().enqueue(kRepairService, reply(200, refresh.xml()));
  server().answer(kRepairService, RepairAnswer().xml());
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  const auto requests = posts(kRepairService);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].body, HasSubstr("<JETON><ID_OPERATION/><ID_UNITAIRE/></JETON>"));
  // The second run asked the server again, since the refresh emptied the version file.
  EXPECT_EQ(posts("S05Action.do").size(), 2u);
  // Only the answer that was used is acknowledged.
  EXPECT_THAT(acks(), ElementsAre("000000"));
}

TEST_F(DriverTest, RefreshLimitIsThreePerCallOfExecute) {
  RepairAnswer refresh;
  refresh.code = "MSD882";
  refresh.level = "E";
  server().answer(kRepairService, refresh.xml());
  Repair repair;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    server().clearRequests();
    ASSERT_EQ(repair.execute(), OK);
    // Three refreshes: four requests, and the fourth verdict is given up on.
    EXPECT_EQ(posts(kRepairService).size(), 4u);
    EXPECT_THAT(acks(), ElementsAre("MSD882"));
    EXPECT_EQ(repair.getState(), EXECUTED);
  }
  EXPECT_TRUE(logged("WARNING ConnectedReparation::execute - Max number of retries (3) exceeded: 4"));
  EXPECT_TRUE(
      logged("DEBUG ConnectedReparation::execute - Retry N\xb0"
             "3"));
}

TEST_F(DriverTest, RefreshThatGetsNoAnswerAnswersItsCode) {
  RepairAnswer refresh;
  refresh.code = "MSD882";
  refresh.level = "E";
  server().answer(kRepairService, refresh.xml());
  Repair repair;
  // The first version check is answered, the refresh's is not.
  server().enqueue("S05Action.do", reply(200, testing::BasketStandIn::versionAnswer("000000", "I")));
  server().answer("S05Action.do", "", 503);
  EXPECT_EQ(repair.execute(), ERROR_HTTP_503);
  EXPECT_EQ(posts(kRepairService).size(), 1u);
  // The acknowledgement carries the verdict that asked for the refresh, under the answer's token.
  EXPECT_THAT(acks(), ElementsAre("MSD882"));
  EXPECT_THAT(posts("S01Action.do")[0].body, HasSubstr("<ID_OPERATION>OP1</ID_OPERATION>"));
}

TEST_F(DriverTest, DealerSiteRefreshOnlyWhenTheSiteIsValidated) {
  // "pdv::activated" is "NO" here: the site's verdict is no reason to refresh.
  RepairAnswer site;
  site.code = "MSS060";
  site.level = "W";
  server().answer(kRepairService, site.xml());
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(posts(kRepairService).size(), 1u);
  EXPECT_THAT(acks(), ElementsAre("000000"));
  EXPECT_TRUE(logged("INFORMATION ConnectedReparation::execute - Using VELORA without PDV information"));
}

TEST_F(DriverTest, OrdersRunBeforeTheDownloadAndATelecodingIsNoDownload) {
  RepairAnswer answer;
  answer.orders = "YES";
  answer.nextAction = "S04Action.do";
  answer.ecus = testing::telecodingEcu("data");
  server().answer(kRepairService, answer.xml());
  server().answer("S06Action.do", testing::ordersAnswer(""));
  Repair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_TRUE(posts("S04Action.do").empty());
  std::string dote, ref, version;
  unsigned long mnemonics = 0;
  ASSERT_EQ(repair.getTelecoding(dote, ref, version, mnemonics), OK);
  EXPECT_EQ(dote + ref + version + toString(mnemonics), "dataD173");

  server().clearRequests();
  const std::string archive = testing::zipArchive({{"a.bin", "binary"}});
  answer.ecus = testing::downloadEcu({{"BIN_FILE", "a.bin", "binary"}}, testing::md5(archive));
  server().answer(kRepairService, answer.xml());
  server().answer("S04Action.do", archive);
  Repair downloading;
  std::filesystem::create_directories(env_.home().file("client"));
  ASSERT_EQ(downloading.addUri(env_.home().file("client"), "a.bin", BIN_FILE), OK);
  ASSERT_EQ(downloading.execute(), OK);
  // The orders' basket send found nothing to send (an empty basket posts nothing).
  EXPECT_THAT(services(), ElementsAre(kRepairService, "S01Action.do", "S06Action.do", "S01Action.do", "S04Action.do",
                                      "S01Action.do"));
  EXPECT_EQ(TempDir::read(env_.home().file("client/a.bin")), "binary");
}

}  // namespace
}  // namespace VLR

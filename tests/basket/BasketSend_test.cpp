// Sending the basket to the stand-in server: the frame, its budget and signatures, the verdicts
// and the purge of what the server accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/FailedConnected.h"
#include "basket/RecordWriter.h"
#include "framework/InternalAccess.h"
#include "platform/Checksum.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/BasketStandIn.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::BasketStandIn;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::StandInServer;
using testing::TempDir;

StandInServer::Reply reply(int status, const std::string& body) {
  StandInServer::Reply r;
  r.status = status;
  r.body = body;
  return r;
}

class BasketSendTest : public ::testing::Test {
 protected:
  BasketStandIn stand_;

  std::string record(const std::string& name) const { return stand_.record(name); }
  void write(const std::string& name, const std::string& content) const { TempDir::write(record(name), content); }
  std::string read(const std::string& name) const { return TempDir::read(record(name)); }
  std::vector<StandInServer::Request> frames() const { return stand_.server().requests("S02Action.do"); }
};

TEST_F(BasketSendTest, EmptyBasketSendsNothing) {
  Basket basket;
  EXPECT_EQ(basket.execute(), EMPTY);
  EXPECT_TRUE(stand_.server().requests().empty());
  EXPECT_TRUE(stand_.logged("WARNING Basket::execute - Basket is empty - there are no informations to be sent"));
}

TEST_F(BasketSendTest, AcceptedFrameCarriesTheRecordsAndPurgesThem) {
  write("Low_Level_Ack.log", "op|u|ACK001|1|\n");
  write("Photo.log", "caf\xe9 \x80|1|\nph<&>2|\r\n");
  TempDir::write(stand_.root() + "Failed_Connected_Reparation.log", "fc|\n");
  Basket basket;
  basket.setTest(YES);
  ASSERT_EQ(basket.execute(), OK);
  std::string code, level, comment;
  basket.getErrorCode(code, level);
  basket.getErrorComment(comment);
  EXPECT_EQ(code + level, "000000I");
  EXPECT_EQ(comment, "accepted");

  ASSERT_EQ(frames().size(), 1u);
  const std::string body = frames()[0].body;
  // The bytes of the record lines travel as they are in the file.
  EXPECT_THAT(body, HasSubstr("<O>caf\xe9 \x80|1|</O><O>ph&lt;&amp;&gt;2|</O>"));
  EXPECT_THAT(body, HasSubstr("<VELORA hybridation=\"no\" test=\"yes\" version=\"1\"><PANIER><PDV "));
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(body);
  EXPECT_EQ(frame.user, "user1");
  EXPECT_EQ(frame.order, (std::vector<std::string>{"PDV", "DETAIL", "OUTIL", "USER", "FAILED_CONNECTED", "ORDERS",
                                                   "ACKS_VELORA", "OPERATIONS_LOCALES", "FAILED_CONNECTED_OPER", "ACKS",
                                                   "PHOTOS", "POST_EQUIPEMENTS", "KM7"}));
  EXPECT_EQ(frame.lines.at("PHOTOS"), (std::vector<std::string>{"caf\xe9 \x80|1|", "ph<&>2|"}));
  EXPECT_EQ(frame.lines.at("ACKS_VELORA"), std::vector<std::string>{"op|u|ACK001|1|"});
  EXPECT_EQ(frame.lines.at("FAILED_CONNECTED_OPER"), std::vector<std::string>{"fc|"});
  EXPECT_EQ(frame.nb.at("FAILED_CONNECTED"), "0");
  // Signed files only, and each signature is the digest of what the server reads.
  EXPECT_EQ(frame.signatures.count("ACKS_VELORA"), 0u);
  EXPECT_EQ(frame.signatures.count("POST_EQUIPEMENTS"), 0u);
  std::string expected;
  tools::MD5::getStringSignature("<O>caf\xe9 \x80|1|</O><O>ph<&>2|</O>", expected);
  EXPECT_EQ(frame.signatures.at("PHOTOS"), expected);
  EXPECT_TRUE(BasketStandIn::signaturesHold(frame));

  for (const char* name : {"Low_Level_Ack.log", "Photo.log"}) EXPECT_FALSE(std::filesystem::exists(record(name)));
  EXPECT_FALSE(std::filesystem::exists(stand_.root() + "Failed_Connected_Reparation.log"));
  EXPECT_TRUE(stand_.logged("INFORMATION Basket::purge - File <Photo.log> deleted successfully"));
  EXPECT_TRUE(stand_.logged("INFORMATION Basket::execute - Operaiton executed successfully"));
  EXPECT_EQ(basket.execute(), EMPTY);
}

TEST_F(BasketSendTest, BudgetCutsAFileAndLaterFilesWait) {
  // 65535 + 1 bytes make the budget exactly; the next line of one byte no longer fits.
  write("Low_Level_Ack.log", std::string(65535, 'a') + "\nb\nc\nd\n");
  write("Photo.log", "p|\n");
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(frame.nb.at("ORDERS"), "0");
  EXPECT_EQ(frame.nb.at("ACKS_VELORA"), "2");
  EXPECT_EQ(frame.order.back(), "ACKS_VELORA");
  EXPECT_TRUE(stand_.logged("INFORMATION Basket::readLogFile - File <Low_Level_Ack.log> loaded partially (2 lines) "));
  EXPECT_TRUE(stand_.logged("DEBUG Basket::purge - Truncating file <Low_Level_Ack.log> (delete 2 traces)..."));
  EXPECT_EQ(read("Low_Level_Ack.log"), "c\nd\n");
  EXPECT_EQ(read("Photo.log"), "p|\n");

  ASSERT_EQ(basket.execute(), OK);
  EXPECT_FALSE(std::filesystem::exists(record("Low_Level_Ack.log")));
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
  const BasketStandIn::Frame second = BasketStandIn::readFrame(frames().at(1).body);
  EXPECT_EQ(second.lines.at("ACKS_VELORA"), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(second.lines.at("PHOTOS"), std::vector<std::string>{"p|"});
}

TEST_F(BasketSendTest, SignedFileWithoutALineTakenHasNoSignature) {
  write("Local_Reparation.log", std::string(65536, 'r') + "\n");
  write("Photo.log", "p|\n");
  Basket basket;
  std::string request;
  ASSERT_EQ(InternalAccess::writeToBuffer(basket, request), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(request);
  EXPECT_EQ(frame.nb.at("OPERATIONS_LOCALES"), "1");
  // The cut file has its element, empty and unsigned; the files after it have none.
  EXPECT_EQ(frame.order.back(), "PHOTOS");
  EXPECT_EQ(frame.nb.at("PHOTOS"), "0");
  EXPECT_EQ(frame.signatures.count("PHOTOS"), 0u);
}

// A refusal is a verdict for the caller: OK, nothing deleted, and the next accepted frame removes
// only what it carried itself.
TEST_F(BasketSendTest, RefusedFrameDeletesNothingAndLeavesNoStateBehind) {
  write("Low_Level_Ack.log", std::string(65535, 'a') + "\nb\nc\n");
  stand_.server().enqueue("S02Action.do", reply(200, BasketStandIn::answer("SDO001", "E", "refus")));
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  std::string code, level, comment;
  basket.getErrorCode(code, level);
  basket.getErrorComment(comment);
  EXPECT_EQ(code + level + comment, "SDO001Erefus");
  EXPECT_EQ(read("Low_Level_Ack.log"), std::string(65535, 'a') + "\nb\nc\n");

  // The refused frame cut after two lines; the next frame carries only the first.
  write("Low_Level_Ack.log", std::string(65535, 'a') + "\n" + std::string(65535, 'z') + "\nb\nc\n");
  ASSERT_EQ(basket.execute(), OK);
  EXPECT_EQ(read("Low_Level_Ack.log"), std::string(65535, 'z') + "\nb\nc\n");
}

TEST_F(BasketSendTest, WarningsStillAccept) {
  write("Acknowledgement.log", "a|\n");
  stand_.server().enqueue("S02Action.do", reply(200, BasketStandIn::answer("MSW001", "W", "attention")));
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  EXPECT_FALSE(std::filesystem::exists(record("Acknowledgement.log")));
}

// Whatever goes wrong after the frame was built, nothing is deleted and no verdict of an earlier
// step is left for the caller.
TEST_F(BasketSendTest, FailedExchangesDeleteNothing) {
  StandInServer::Reply late;
  late.body = BasketStandIn::answer("000000", "I", "accepted");
  late.delayMs = 3000;
  StandInServer::Reply broken;
  broken.body = std::string(100, 'x');
  broken.dropConnection = true;
  const struct {
    const char* name;
    StandInServer::Reply reply;
    long rc;
  } cases[] = {
      {"not XML", reply(200, "accepted"), FAILED},
      {"no verdict", reply(200, "<VELORA><AUTRE/></VELORA>"), FAILED},
      {"doctype", reply(200, "<!DOCTYPE VELORA [<!ENTITY e \"x\">]><VELORA>&e;</VELORA>"), FAILED},
      {"unknown level", reply(200, BasketStandIn::answer("000000", "X", "?")), FAILED},
      {"HTTP 500", reply(500, "error"), ERROR_HTTP_500},
      {"HTTP 503", reply(503, ""), ERROR_HTTP_503},
      {"HTTP 404", reply(404, ""), ERROR_HTTP_404},
      {"time-out", late, TIMEOUT},
      {"broken transfer", broken, CONNECTION_RESET},
  };
  write("Photo.log", "p|\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stand_.server().enqueue("S02Action.do", c.reply);
    Basket basket;
    EXPECT_EQ(idefName(basket.execute()), idefName(c.rc));
    std::string code, level;
    basket.getErrorCode(code, level);
    EXPECT_NE(code, "000000");
    EXPECT_EQ(read("Photo.log"), "p|\n");
  }
  EXPECT_TRUE(stand_.logged("ERROR Basket::execute - Error deserializing object:FAILED"));
  EXPECT_TRUE(stand_.logged("ERROR Basket::execute - Error sending request:ERROR_HTTP_500"));
  // Once the server answers again, the same records go.
  Basket basket;
  EXPECT_EQ(basket.execute(), OK);
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
}

TEST_F(BasketSendTest, StepsBeforeTheFrameStopTheRun) {
  write("Photo.log", "p|\n");
  {
    SCOPED_TRACE("versions refused");
    stand_.server().enqueue("S05Action.do", reply(200, BasketStandIn::versionAnswer("MSD882", "E")));
    Basket basket;
    EXPECT_EQ(basket.execute(), OK);
    std::string code, level;
    basket.getErrorCode(code, level);
    EXPECT_EQ(code + level, "MSD882E");
  }
  {
    SCOPED_TRACE("versions not validated");
    stand_.server().enqueue("S05Action.do", reply(500, ""));
    Basket basket;
    EXPECT_EQ(basket.execute(), ERROR_HTTP_500);
    std::string code, level;
    basket.getErrorCode(code, level);
    EXPECT_EQ(code + level, "");
  }
  {
    SCOPED_TRACE("dealer site without its library");
    stand_.configure({{"pdv::activated", "YES"}});
    Basket basket;
    EXPECT_NE(basket.execute(), OK);
    EXPECT_TRUE(stand_.logged("ERROR Basket::execute - Error retrieving PDV information"));
    stand_.configure({});
  }
  {
    SCOPED_TRACE("no user signature");
    tools::UserSign::resetForTesting();
    Basket basket;
    EXPECT_EQ(basket.execute(), NO_SIGNATURE);
    EXPECT_TRUE(stand_.logged("ERROR Basket::execute - Failed to obtain user signature"));
    tools::UserSign::setUserSignature("user1", "secret");
  }
  {
    SCOPED_TRACE("no workstation");
    std::filesystem::remove(stand_.toolFile());
    Basket basket;
    EXPECT_EQ(basket.execute(), ERROR_FILE_OPENING);
    EXPECT_TRUE(stand_.logged("ERROR Basket::execute - Error loading Tool information: ERROR_FILE_OPENING"));
  }
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(read("Photo.log"), "p|\n");
  EXPECT_TRUE(stand_.logged("INFORMATION Basket::execute - Using VELORA without PDV information"));
}

// A record written while the frame is on its way stays for the next frame, whether its file was
// sent whole or cut.
TEST_F(BasketSendTest, RecordsAppendedDuringTheSendAreKept) {
  const std::string rest = std::string(1000, 'c') + "\n";
  write("Low_Level_Ack.log", std::string(65000, 'a') + "\nb\n" + rest);
  write("Management_Orders.log", "sent|\n");
  StandInServer::Reply slow;
  slow.body = BasketStandIn::answer("000000", "I", "accepted");
  slow.delayMs = 300;
  stand_.server().enqueue("S02Action.do", slow);
  std::thread writer([this] {
    for (int waited = 0; frames().empty() && waited < 2000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RecordWriter::append("Test::writeToFile", "", "Low_Level_Ack.log", "late1|");
    RecordWriter::append("Test::writeToFile", "", "Management_Orders.log", "late2|");
  });
  Basket basket;
  const long rc = basket.execute();
  writer.join();
  ASSERT_EQ(rc, OK);
  EXPECT_TRUE(read("Low_Level_Ack.log") == rest + "late1|\n");
  EXPECT_EQ(read("Management_Orders.log"), "late2|\n");
}

TEST_F(BasketSendTest, UnendedLastLineWaits) {
  write("Photo.log", "p1|\np2-being-writ");
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  EXPECT_EQ(BasketStandIn::readFrame(frames().at(0).body).lines.at("PHOTOS"), std::vector<std::string>{"p1|"});
  EXPECT_EQ(read("Photo.log"), "p2-being-writ");
}

// A writer killed during the one write of a long record leaves its first part unended. The send
// never takes it; the next append moves it aside, ended there, and starts its record on a line of
// its own, so that only whole records travel.
TEST_F(BasketSendTest, TornRecordIsSetAsideAndNeverSent) {
  const std::string longRecord = "k2|" + std::string(30100, 'k');
  ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", "Local_KMx.log", "k1|"), OK);
  {
    FaultInjectionEnv env;
    env.tearNextAppend(18466, "Local_KMx.log");
    EXPECT_NE(RecordWriter::append("Test::writeToFile", "", "Local_KMx.log", longRecord), OK);
  }
  const std::string fragment = longRecord.substr(0, 18466);
  ASSERT_TRUE(read("Local_KMx.log") == "k1|\n" + fragment);

  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  EXPECT_TRUE(BasketStandIn::readFrame(frames().at(0).body).lines.at("KM7") == std::vector<std::string>{"k1|"});
  EXPECT_TRUE(read("Local_KMx.log") == fragment);

  ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", "Local_KMx.log", "k3|"), OK);
  EXPECT_TRUE(read("Local_KMx.log") == "k3|\n");
  const std::string aside = stand_.root() + "|set-aside/corvex.test/Local_KMx.log";
  EXPECT_TRUE(TempDir::read(aside) == fragment + "\n");
  EXPECT_TRUE(stand_.logged("WARNING Test::writeToFile - File <" + record("Local_KMx.log") +
                            "> ended with an unended line (a writer stopped in the middle of its record): moved to <" +
                            aside + ">, never sent"));
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(1).body);
  EXPECT_TRUE(frame.lines.at("KM7") == std::vector<std::string>{"k3|"});
  EXPECT_TRUE(BasketStandIn::signaturesHold(frame));
  EXPECT_EQ(basket.execute(), EMPTY);

  // A fragment that cannot be moved holds back the record that follows it, with an ERROR, and
  // stays where it is: neither ever travels glued to the other.
  TempDir::write(record("Photo.log"), "p1|\nhalf");
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Append, std::errc::read_only_file_system, "|set-aside");
  EXPECT_EQ(RecordWriter::append("Test::writeToFile", "", "Photo.log", "p2|"), ERROR_FILE_WRITING);
  EXPECT_EQ(read("Photo.log"), "p1|\nhalf");
  EXPECT_TRUE(stand_.logged("ERROR Test::writeToFile - Error moving the unended last line of <" + record("Photo.log") +
                            "> aside"));
}

TEST_F(BasketSendTest, UnreadableFileIsNeitherSentNorPurged) {
  write("Low_Level_Ack.log", "l|\n");
  write("Photo.log", "p|\n");
  write("Local_KMx.log", "k|\n");
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Read, std::errc::permission_denied, "Photo.log");
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(frame.nb.at("PHOTOS"), "0");
  EXPECT_EQ(frame.lines.at("KM7"), std::vector<std::string>{"k|"});
  EXPECT_EQ(read("Photo.log"), "p|\n");
  EXPECT_FALSE(std::filesystem::exists(record("Low_Level_Ack.log")));
  EXPECT_FALSE(std::filesystem::exists(record("Local_KMx.log")));
  EXPECT_TRUE(stand_.logged("ERROR Basket::readLogFile - Error reading file <Photo.log>, not sent"));
}

// A record longer than any frame (written by an older version or by hand) moves aside whole, and
// its file's other records and the later files go.
TEST_F(BasketSendTest, RecordLongerThanAFrameIsSetAsideAndTheRestGoes) {
  const std::string longAck = std::string(65537, 'x') + "\r\n";
  const std::string longFailed = std::string(70000, 'f') + "\n";
  const std::string unended = std::string(70000, 'u');
  write("Low_Level_Ack.log", "l1|\n" + longAck + "l2|\n");
  TempDir::write(stand_.root() + "Failed_Connected_Reparation.log", longFailed);
  write("Photo.log", "p|\n");
  write("Local_KMx.log", "k|\n" + unended);
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(frame.lines.at("ACKS_VELORA"), (std::vector<std::string>{"l1|", "l2|"}));
  EXPECT_EQ(frame.nb.at("FAILED_CONNECTED_OPER"), "0");
  EXPECT_EQ(frame.lines.at("PHOTOS"), std::vector<std::string>{"p|"});
  EXPECT_EQ(frame.lines.at("KM7"), std::vector<std::string>{"k|"});

  const std::string aside = stand_.root() + "|set-aside/";
  EXPECT_EQ(TempDir::read(aside + "corvex.test/Low_Level_Ack.log"), longAck);
  EXPECT_EQ(TempDir::read(aside + "Failed_Connected_Reparation.log"), longFailed);
  EXPECT_FALSE(std::filesystem::exists(record("Low_Level_Ack.log")));
  EXPECT_FALSE(std::filesystem::exists(stand_.root() + "Failed_Connected_Reparation.log"));
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
  // An unended line is no record yet, however long: it stays where its writer left it.
  EXPECT_EQ(read("Local_KMx.log"), unended);
  EXPECT_TRUE(stand_.logged("WARNING Basket::readLogFile - File <" + record("Low_Level_Ack.log") +
                            "> held 1 record(s) longer than a basket frame (65536 Bytes): moved whole to <" + aside +
                            "corvex.test/Low_Level_Ack.log>"));
  // What is set aside is not sent again, nor counted as something to send.
  std::filesystem::remove(record("Local_KMx.log"));
  EXPECT_EQ(basket.execute(), EMPTY);
  EXPECT_EQ(frames().size(), 1u);
}

// A send killed while it copies a long line aside leaves part of the line there, unended; the
// line is still whole in its file. The next send ends that part before copying the line again,
// so the line is whole in the set-aside file too, on a line of its own.
TEST_F(BasketSendTest, SetAsideCutShortLeavesTheLineWholeSomewhere) {
  const std::string longLine = std::string(70000, 'L');
  write("Photo.log", "p1|\n" + longLine + "\np2|\n");
  const std::string aside = stand_.root() + "|set-aside/corvex.test/Photo.log";
  Basket basket;
  {
    FaultInjectionEnv env;
    env.tearNextAppend(35000, "|set-aside");
    ASSERT_EQ(basket.execute(), OK);
  }
  EXPECT_EQ(BasketStandIn::readFrame(frames().at(0).body).lines.at("PHOTOS"), std::vector<std::string>{"p1|"});
  EXPECT_TRUE(TempDir::read(aside) == std::string(35000, 'L'));
  EXPECT_TRUE(read("Photo.log") == longLine + "\np2|\n");

  ASSERT_EQ(basket.execute(), OK);
  EXPECT_EQ(BasketStandIn::readFrame(frames().at(1).body).lines.at("PHOTOS"), std::vector<std::string>{"p2|"});
  EXPECT_TRUE(TempDir::read(aside) == std::string(35000, 'L') + "\n" + longLine + "\n");
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
}

TEST_F(BasketSendTest, RecordThatCannotBeSetAsideHoldsBackOnlyItsOwnFile) {
  const std::string content = "l1|\n" + std::string(65537, 'x') + "\nl2|\n";
  write("Low_Level_Ack.log", content);
  write("Photo.log", "p|\n");
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Append, std::errc::read_only_file_system, "|set-aside");
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(frame.lines.at("ACKS_VELORA"), std::vector<std::string>{"l1|"});
  EXPECT_EQ(frame.lines.at("PHOTOS"), std::vector<std::string>{"p|"});
  EXPECT_EQ(read("Low_Level_Ack.log"), content.substr(4));
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
  EXPECT_TRUE(stand_.logged("ERROR Basket::readLogFile - Error moving the records longer than a basket frame out of <" +
                            record("Low_Level_Ack.log") + ">"));
  EXPECT_TRUE(stand_.logged("Read-only file system"));
}

// A purge that cannot delete or rewrite its file says so with the system's reason; the records
// stay and go again.
TEST_F(BasketSendTest, FailedPurgeIsAnErrorAndTheRecordsGoAgain) {
  const struct {
    const char* name;
    FaultInjectionEnv::Op op;
    std::string content;  // Low_Level_Ack.log: sent whole, or cut by the budget
  } cases[] = {
      {"file not deleted", FaultInjectionEnv::Op::Delete, "l1|\nl2|\n"},
      {"cut file not rewritten", FaultInjectionEnv::Op::Write, std::string(65535, 'a') + "\nb\nc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("Low_Level_Ack.log", c.content);
    {
      FaultInjectionEnv env;
      env.failAlways(c.op, std::errc::read_only_file_system, "Low_Level_Ack.log");
      Basket basket;
      ASSERT_EQ(basket.execute(), OK);
    }
    EXPECT_EQ(read("Low_Level_Ack.log"), c.content);
    EXPECT_TRUE(stand_.logged("ERROR Basket::purge - Error purging file <" + record("Low_Level_Ack.log") +
                              ">: Read-only file system"));
    const std::size_t before = frames().size();
    Basket basket;
    ASSERT_EQ(basket.execute(), OK);
    EXPECT_EQ(BasketStandIn::readFrame(frames().at(before).body).lines.at("ACKS_VELORA").front(),
              c.content.substr(0, c.content.find('\n')));
    for (int run = 0; run < 3 && basket.execute() == OK; ++run) {
    }
    EXPECT_FALSE(std::filesystem::exists(record("Low_Level_Ack.log")));
  }
}

TEST_F(BasketSendTest, FileChangedByAnotherSenderIsKeptWhole) {
  write("Photo.log", "p1|\np2|\n");
  Basket basket;
  std::string request;
  ASSERT_EQ(InternalAccess::writeToBuffer(basket, request), OK);
  write("Photo.log", "other|\n");
  EXPECT_EQ(InternalAccess::purgeBasket(basket), OK);
  EXPECT_EQ(read("Photo.log"), "other|\n");
  EXPECT_TRUE(stand_.logged("WARNING Basket::purge - File <Photo.log> changed since it was sent, kept whole"));
}

}  // namespace
}  // namespace VLR

namespace VLR {
namespace {

class BasketSnapshotTest : public BasketSendTest {
 protected:
  // A snapshot directory of about size bytes for the code.
  void snapshot(const std::string& name, std::size_t size) const {
    const std::string dir = stand_.root() + "failed_connected/" + name + "/";
    const std::string stats = "user1|S01|1|2|3|\n";
    TempDir::write(dir + "SERVICE_STATS.log", stats);
    if (size > stats.size()) TempDir::write(dir + "padding", std::string(size - stats.size(), 'p'));
  }
  bool hasSnapshot(const std::string& name) const {
    return std::filesystem::exists(stand_.root() + "failed_connected/" + name);
  }
};

TEST_F(BasketSnapshotTest, SnapshotsGoFirstAndAreDeletedOnceAccepted) {
  Basket failed;
  Operation* operation = &failed;
  // The trace file lies elsewhere in these tests; the rest of the snapshot is saved.
  FailedConnected(NO_CONNECTION, operation).saveErrorData();
  ASSERT_TRUE(hasSnapshot("108"));
  write("Photo.log", "p|\n");
  stand_.server().enqueue("S02Action.do", reply(200, BasketStandIn::answer("SDO001", "E", "refus")));
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  EXPECT_TRUE(hasSnapshot("108"));
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(1).body);
  EXPECT_EQ(frame.nb.at("FAILED_CONNECTED"), "1");
  EXPECT_EQ(frame.snapshots, std::vector<std::string>{"NO_CONNECTION"});
  EXPECT_FALSE(hasSnapshot("108"));
  EXPECT_FALSE(std::filesystem::exists(record("Photo.log")));
}

TEST_F(BasketSnapshotTest, OnlyWellNamedSnapshotsThatFitAreTaken) {
  snapshot("108", 40000);  // NO_CONNECTION
  snapshot("110", 30000);  // too large beside the first: waits
  snapshot("112", 1000);   // fits after it: taken
  snapshot("113", 70000);  // larger than any frame: deleted
  snapshot("0109", 10);
  snapshot("abc", 10);
  snapshot("999", 10);
  TempDir::write(stand_.root() + "failed_connected/stray.txt", "x");
  write("Photo.log", std::string(24000, 'q') + "\n" + std::string(1000, 'r') + "\n");
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(frame.snapshots, (std::vector<std::string>{"NO_CONNECTION", "NOT_CERTIFIED"}));
  EXPECT_EQ(frame.nb.at("FAILED_CONNECTED"), "2");
  // The record lines get what the snapshots left of the budget.
  EXPECT_EQ(frame.nb.at("PHOTOS"), "1");
  EXPECT_FALSE(hasSnapshot("108"));
  EXPECT_TRUE(hasSnapshot("110"));
  EXPECT_FALSE(hasSnapshot("112"));
  for (const char* gone : {"113", "0109", "abc", "999", "stray.txt"}) EXPECT_FALSE(hasSnapshot(gone)) << gone;
  EXPECT_TRUE(
      stand_.logged("WARNING Basket::readFailedConnected - Not enougth space in Basket for Failed Connected "
                    "<ERROR_XML_WRITE>"));
  EXPECT_TRUE(stand_.logged("does not fit in a basket frame, directory deleted"));
  EXPECT_TRUE(stand_.logged("Unknown item found in Basket space: file <stray.txt> deleted"));
  EXPECT_TRUE(stand_.logged("Failed to convert <999> to IDef constant, directory deleted"));
  EXPECT_TRUE(stand_.logged("Failed to convert <0109> to <unsigned long> constant, directory deleted"));
}

// A snapshot is written under the basket's lock; the frame reads it under the lock too, so it
// takes a snapshot once its writer is done, never half made.
TEST_F(BasketSnapshotTest, SnapshotBeingWrittenIsTakenOnceWhole) {
  const std::string dir = stand_.root() + "failed_connected/108/";
  // Another process has written the environment file and holds the lock for the rest.
  TempDir::write(dir + "ENVIRONMENT.photo", "VELORA_HOME=/h/\nVELORA_DATA=/d/\nVELORA_TRACES=velora.log\n");
  FaultInjectionEnv env;
  env.beforeNextLock([&dir] {
    TempDir::write(dir + "velora.log", "a trace line\n");
    TempDir::write(dir + "SERVICE_STATS.log", "user1|S01|1|2|1|\n");
  });
  Basket basket;
  std::string request;
  ASSERT_EQ(InternalAccess::writeToBuffer(basket, request), OK);
  const BasketStandIn::Frame frame = BasketStandIn::readFrame(request);
  EXPECT_EQ(frame.snapshots, std::vector<std::string>{"NO_CONNECTION"});
  EXPECT_EQ(frame.snapshotFiles, std::vector<std::string>{"velora.log"});
  EXPECT_EQ(frame.statistics, std::vector<std::string>{"user1|S01|1|2|1|"});
}

// Once the server took a snapshot, only what its frame carried goes: a failure counted meanwhile
// stays for the next frame.
TEST_F(BasketSnapshotTest, WhatChangedWhileTheFrameWasOnTheWayStays) {
  Basket failed;
  Operation* operation = &failed;
  FailedConnected(NO_CONNECTION, operation).saveErrorData();
  ASSERT_TRUE(hasSnapshot("108"));
  const std::string dir = stand_.root() + "failed_connected/108/";
  const std::string first = TempDir::read(dir + "SERVICE_STATS.log");
  StandInServer::Reply accepted = reply(200, BasketStandIn::answer("SDO001", "I", "ok"));
  // Another process meets the same failure while the server reads the frame.
  accepted.whenAsked = [operation]() mutable { FailedConnected(NO_CONNECTION, operation).saveErrorData(); };
  stand_.server().enqueue("S02Action.do", accepted);
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame sent = BasketStandIn::readFrame(frames().at(0).body);
  EXPECT_EQ(sent.statistics, std::vector<std::string>{first.substr(0, first.size() - 1)});
  EXPECT_FALSE(sent.snapshotFiles.empty());

  ASSERT_TRUE(hasSnapshot("108"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"SERVICE_STATS.log"});
  const std::string counted = TempDir::read(dir + "SERVICE_STATS.log");
  EXPECT_THAT(counted, HasSubstr("|2|\n"));
  ASSERT_EQ(basket.execute(), OK);
  const BasketStandIn::Frame next = BasketStandIn::readFrame(frames().at(1).body);
  EXPECT_EQ(next.snapshots, std::vector<std::string>{"NO_CONNECTION"});
  EXPECT_EQ(next.statistics, std::vector<std::string>{counted.substr(0, counted.size() - 1)});
  EXPECT_FALSE(hasSnapshot("108"));
}

// The basket's lock file deleted while the sent snapshot is being deleted: a failure counted by
// another process let in through a new lock file, after its statistics were compared and before
// the directory went, stays for the next frame.
TEST_F(BasketSnapshotTest, AFailureCountedWhileTheLockFileWentStays) {
  FaultInjectionEnv env;
  Basket failed;
  Operation* operation = &failed;
  FailedConnected(NO_CONNECTION, operation).saveErrorData();
  ASSERT_TRUE(hasSnapshot("108"));
  const std::string dir = stand_.root() + "failed_connected/108/";
  StandInServer::Reply accepted = reply(200, BasketStandIn::answer("SDO001", "I", "ok"));
  // Once the frame is on the server, the next read of the statistics is the deletion's comparison.
  accepted.whenAsked = [&]() {
    env.afterNext(
        FaultInjectionEnv::Op::Read,
        [&]() {
          std::filesystem::remove(stand_.root() + "|BASKET.lock");
          FailedConnected(NO_CONNECTION, operation).saveErrorData();
        },
        "108/SERVICE_STATS.log");
  };
  stand_.server().enqueue("S02Action.do", accepted);
  Basket basket;
  ASSERT_EQ(basket.execute(), OK);
  ASSERT_TRUE(hasSnapshot("108")) << "the failure counted meanwhile went with the sent snapshot";
  EXPECT_THAT(TempDir::read(dir + "SERVICE_STATS.log"), HasSubstr("|2|\n"));
}

// A snapshot directory that cannot be listed stops the frame, and the log says why in the
// system's code.
TEST_F(BasketSnapshotTest, UnlistableSnapshotDirectoryStopsTheFrame) {
  write("Photo.log", "p|\n");
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::List, std::errc::permission_denied, "failed_connected");
  Basket basket;
  std::string request;
  EXPECT_EQ(InternalAccess::writeToBuffer(basket, request), ERROR_FILE_OPENING);
  EXPECT_TRUE(stand_.logged("WARNING Basket::readFailedConnected - Error reading directory <" + stand_.root() +
                            "failed_connected/>: " + std::to_string(EACCES)));
  EXPECT_EQ(read("Photo.log"), "p|\n");
}

}  // namespace
}  // namespace VLR

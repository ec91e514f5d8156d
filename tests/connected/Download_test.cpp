// The download of the primary final ECU: its request, the archive saved through the temporary
// directory, the second attempt and the acknowledgement of each attempt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "cache/CacheHarness.h"
#include "connected/ConnectedHarness.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::ConnectedTest;
using ::testing::ElementsAre;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::kRepairService;
using testing::md5;
using testing::Repair;
using testing::RepairAnswer;
using testing::reply;
using testing::StandInServer;
using testing::TempDir;
using testing::zipArchive;

const char* const kContent = "binary data";

class DownloadTest : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    std::filesystem::create_directories(client());
  }
  std::string client() const { return env_.home().file("client/"); }
  // An answer naming service whose primary ECU downloads "a.bin", its archive signed with digest.
  std::string answer(const std::string& digest, const std::string& service = "S04Action.do") const {
    RepairAnswer a;
    a.nextAction = service;
    a.ecus =
        "<ECU primaire=\"0\"><IEA>9Z</IEA></ECU>" + testing::downloadEcu({{"BIN_FILE", "a.bin", kContent}}, digest);
    return a.xml();
  }
  long run(const std::string& repairAnswer) {
    server().answer(kRepairService, repairAnswer);
    Repair repair;
    repair.addUri(env_.home().file("client"), "a.bin", BIN_FILE);
    const long rc = repair.execute();
    key_.clear();
    repair.getFileValidKey(BIN_FILE, key_);
    return rc;
  }
  std::vector<std::string> clientFiles() const { return TempDir::snapshot(client()); }

  std::string key_;
};

TEST_F(DownloadTest, ArchiveOfThePrimaryEcuIsSavedAndAcknowledged) {
  const std::string archive = zipArchive({{"a.bin", kContent}, {"unnamed.txt", "not asked for"}});
  server().answer("S04Action.do", archive);
  ASSERT_EQ(run(answer(md5(archive))), OK);
  EXPECT_EQ(clientFiles(), std::vector<std::string>{std::string("a.bin = ") + kContent});
  EXPECT_EQ(TempDir::snapshot(tempDir()), std::vector<std::string>{});
  EXPECT_EQ(key_, "K-a.bin");
  EXPECT_THAT(acks(), ElementsAre("000000", "000000"));
  // The request is the repair's frame as it stands after the answer: its token, its final ECUs.
  const auto requests = posts("S04Action.do");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr("<ID_OPERATION>OP1</ID_OPERATION>"));
  EXPECT_THAT(requests[0].body, HasSubstr("<IEA>9Z</IEA>"));
  EXPECT_FALSE(logged("ConnectedReparation::getDownload - RESPONSE: "));
}

// The archive goes to its file as it arrives, in pieces, and is told from a frame by its first
// bytes: it is never parsed as XML nor written into the log, only its size and digest.
TEST_F(DownloadTest, ArchiveIsStreamedToItsFileAndLoggedByItsDigest) {
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 31) >> 3);
  const std::string archive = zipArchive({{"a.bin", large}});
  server().answer("S04Action.do", archive);
  RepairAnswer a;
  a.nextAction = "S04Action.do";
  a.ecus = testing::downloadEcu({{"BIN_FILE", "a.bin", large}}, md5(archive));
  FaultInjectionEnv faults;
  ASSERT_EQ(run(a.xml()), OK);
  EXPECT_TRUE(TempDir::read(client() + "a.bin") == large);
  EXPECT_EQ(TempDir::snapshot(tempDir()), std::vector<std::string>{});
  EXPECT_GE(faults.calls(FaultInjectionEnv::Op::Append), 3);
  EXPECT_LE(faults.bytesWritten("tempS04.zip"), archive.size());
  EXPECT_TRUE(logged("DEBUG ConnectedReparation::getDownload - Archive received: " + std::to_string(archive.size()) +
                     " Bytes, MD5 <" + md5(archive) + ">"));
  EXPECT_TRUE(logged("INFORMATION Download::verifySignature - Download signature validated successfully"));
  EXPECT_FALSE(logged("Error parsing input XML data stream"));
  EXPECT_FALSE(logged("Input XML data stream: PK"));
  EXPECT_THAT(acks(), ElementsAre("000000", "000000"));
}

// A file that cannot take the archive fails the save as before, and leaves nothing behind.
TEST_F(DownloadTest, ArchiveThatCannotBeWrittenFailsTheSave) {
  const std::string archive = zipArchive({{"a.bin", kContent}});
  server().answer("S04Action.do", archive);
  FaultInjectionEnv faults;
  faults.failAlways(FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "tempS04.zip");
  faults.failAlways(FaultInjectionEnv::Op::Append, std::errc::no_space_on_device, "tempS04.zip");
  EXPECT_EQ(run(answer(md5(archive))), ERROR_FILE_WRITING);
  EXPECT_THAT(acks(), ElementsAre("000000", "TDD991", "TDD991"));
  EXPECT_TRUE(logged("ERROR Download::writeToFile - Error creating file " + tempDir() + "tempS04.zip"));
  EXPECT_TRUE(logged("ERROR ConnectedReparation::getDownload - Error saving file(s): ERROR_FILE_WRITING"));
  EXPECT_EQ(clientFiles(), std::vector<std::string>{});
  EXPECT_EQ(TempDir::snapshot(tempDir()), std::vector<std::string>{});
}

// The cache holds every file of the second download: its archive is of no use and never written.
TEST_F(DownloadTest, ArchiveOfFilesAllCachedIsNotWritten) {
  env_.configure({{"cache::size", "10"}, {"cache::size::unit", "Mb"}});
  ASSERT_EQ(Cache::init(), OK);
  ASSERT_EQ(testing::CacheProbe::activate(YES, YES), OK);
  const std::string archive = zipArchive({{"a.bin", kContent}});
  server().answer("S04Action.do", archive);
  ASSERT_EQ(run(answer(md5(archive))), OK);
  std::filesystem::remove(client() + "a.bin");
  FaultInjectionEnv faults;
  ASSERT_EQ(run(answer(md5(archive))), OK);
  EXPECT_TRUE(logged("All requested files are cached: YES"));
  EXPECT_EQ(clientFiles(), std::vector<std::string>{std::string("a.bin = ") + kContent});
  EXPECT_EQ(faults.bytesWritten("tempS04.zip"), 0u);
  EXPECT_EQ(TempDir::snapshot(tempDir()), std::vector<std::string>{});
}

TEST_F(DownloadTest, TheServiceTheAnswerNamesIsAsked) {
  const std::string archive = zipArchive({{"a.bin", kContent}});
  server().answer("S04BDDAction.do", archive);
  ASSERT_EQ(run(answer(md5(archive), "S04BDDAction.do")), OK);
  EXPECT_EQ(posts("S04BDDAction.do").size(), 1u);
  EXPECT_TRUE(posts("S04Action.do").empty());
}

TEST_F(DownloadTest, FailedAttemptsAreTriedOnceMoreAndAcknowledgedEach) {
  const std::string good = zipArchive({{"a.bin", kContent}});
  const std::string hostile = zipArchive({{"a.bin", kContent}, {"../escaped.bin", "x"}});
  const std::string wrong = zipArchive({{"a.bin", "other bytes"}});
  const struct {
    const char* name;
    std::string digest;
    StandInServer::Reply reply;
    long answer;
    const char* ack;
  } cases[] = {
      {"hostile archive", "", reply(200, hostile), ERROR_ZIP, "TDD990"},
      {"file digest", "", reply(200, wrong), NOT_CERTIFIED, "TDD889"},
      {"archive digest", md5("another archive"), reply(200, good), NOT_CERTIFIED, "TDD889"},
      {"not an archive", "", reply(200, "PK\x03\x04 broken"), ERROR_ZIP, "TDD990"},
      {"empty answer", "", reply(200, ""), ERROR_ZIP, "TDD990"},
      {"HTTP error", "", reply(404, ""), ERROR_HTTP_404, "TDD992"},
      {"archive broken off", "", reply(200, good, 0, true), CONNECTION_RESET, "TDD992"},
      {"time-out", "", reply(200, good, 1500), TIMEOUT, "TDS993"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().clearRequests();
    server().answer("S04Action.do", c.reply);
    EXPECT_EQ(run(answer(c.digest)), c.answer);
    EXPECT_EQ(posts("S04Action.do").size(), 2u);
    EXPECT_THAT(acks(), ElementsAre("000000", c.ack, c.ack));
    EXPECT_EQ(clientFiles(), std::vector<std::string>{});
    EXPECT_EQ(TempDir::snapshot(tempDir()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(env_.home().file("escaped.bin")));
  }
}

TEST_F(DownloadTest, SecondAttemptAfterATimeOut) {
  const std::string archive = zipArchive({{"a.bin", kContent}});
  server().enqueue("S04Action.do", reply(200, archive, 1500));
  server().answer("S04Action.do", archive);
  EXPECT_EQ(run(answer(md5(archive))), OK);
  EXPECT_THAT(acks(), ElementsAre("000000", "TDS993", "000000"));
  EXPECT_EQ(clientFiles().size(), 1u);
}

TEST_F(DownloadTest, XmlFrameInsteadOfAnArchive) {
  // A verdict of its own: taken as the repair's answer.
  RepairAnswer refused;
  refused.code = "MSD123";
  refused.level = "E";
  server().answer("S04Action.do", refused.xml());
  EXPECT_EQ(run(answer("")), OK);
  EXPECT_EQ(posts("S04Action.do").size(), 1u);
  EXPECT_THAT(acks(), ElementsAre("000000", "000000"));
  EXPECT_TRUE(logged("WARNING ConnectedReparation::getDownload - Data stream contains XML frame (not a file)"));
}

// A frame without a verdict of its own fails the attempt; the next action it leaves is not a
// download service, so the second attempt posts nothing anywhere.
TEST_F(DownloadTest, RetryGoesOnlyToADownloadService) {
  RepairAnswer frame;
  frame.code = "";
  frame.nextAction = "S02Action.do";
  frame.ecus = testing::downloadEcu({{"BIN_FILE", "a.bin", kContent}}, "");
  server().answer("S04Action.do", frame.xml());
  EXPECT_EQ(run(answer("")), FAILED);
  EXPECT_EQ(posts("S04Action.do").size(), 1u);
  EXPECT_TRUE(posts("S02Action.do").empty());
  EXPECT_THAT(acks(), ElementsAre("000000", "000000"));
  EXPECT_TRUE(logged("ERROR ConnectedReparation::getDownload - Unknown download service <S02Action.do>"));
}

TEST_F(DownloadTest, NothingToFetch) {
  Repair repair;
  EXPECT_EQ(repair.getDownload(), FAILED);
  RepairAnswer telecoding;
  telecoding.ecus = testing::telecodingEcu("data");
  ASSERT_EQ(repair.loadFromBuffer(telecoding.xml()), OK);
  EXPECT_EQ(repair.getDownload(), FAILED);
  EXPECT_EQ(repair.getFilesNumber(ALL), 0u);
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(acks().empty());
  EXPECT_TRUE(logged("ERROR ConnectedReparation::getDownload - Download object not created"));
}

}  // namespace
}  // namespace VLR

// The basket's directories, its table of record files, its quotas, the migration of the older
// layout and the one record writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/LocalLowLevelAck.h"
#include "basket/RecordFile.h"
#include "basket/RecordWriter.h"
#include "framework/InternalAccess.h"
#include "framework/Token.h"
#include "platform/Env.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempDir;
using testing::VeloraHome;

// The name serves twice: as the configured server and as the directory below basket/. One expected
// set-aside path further down spells it out as a literal, so a change here must be made there too.
const char* const kServer = "corvex.test";

bool isDir(const std::string& path) { return std::filesystem::is_directory(path); }
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// SetUp has already started the basket when a test body runs. A test that needs files in place
// before a start-up calls restart(), lays them down and calls start() again.
class BasketTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  // Loads the configuration (the server name added) and starts the basket.
  long start(ConfigEntries entries, bool withServer = true) {
    // With withServer false the entries go in as given, so a test can supply a bad name or none at
    // all.
    if (withServer) entries.emplace_back("com::server::name", kServer);
    home_.loadConfig(entries);
    return Basket::init();
  }

  // These paths end in a slash, and callers append a file name directly.
  std::string root() const { return home_.file("basket/"); }
  std::string server() const { return home_.file(std::string("basket/") + kServer + "/"); }
  std::string record(const std::string& name) const { return server() + name; }
  // A start-up again in the same home; the log goes on in a new capture.
  void restart() {
    // The old capture is destroyed before the home restarts. A single reset(new LogCapture())
    // would build the new capture while the old one was still alive. The basket is not started
    // here; that is left to start().
    log_.reset();
    home_.restart();
    log_.reset(new LogCapture());
  }
  // Searches the current capture only, so lines logged before the last restart() are not found.
  bool logged(const std::string& text) const { return log_->contains(text); }

  // The first argument names the caller and comes back as the prefix of the logged errors. An
  // empty path sends the line to the named file in the server's directory.
  long append(const std::string& line, const std::string& path = "") {
    return RecordWriter::append("Test::writeToFile", path, "Photo.log", line);
  }

  VeloraHome home_;
  std::unique_ptr<LogCapture> log_{new LogCapture()};
};

TEST_F(BasketTest, InitSetsTheDirectoriesAndTheTableOfRecordFiles) {
  EXPECT_EQ(Basket::getRootBasketDir(), root());
  EXPECT_EQ(Basket::getBasketDir(), server());
  EXPECT_TRUE(isDir(server()));
  EXPECT_TRUE(isDir(root() + "failed_connected"));

  // The frame of an empty basket shows the table: every file, in key order, with its version.
  Basket basket;
  std::string frame;
  // Written after the start-up and before the frame is made, so the frame has to count what is on
  // disk at that moment: one ended line gives nb="1".
  TempDir::write(record("Photo.log"), "p1\n");
  ASSERT_EQ(InternalAccess::writeToBuffer(basket, frame), OK);
  // One unbroken substring also proves the order and that nothing stands between the elements. It
  // stops at the opening quote of the signature, whose value is not compared.
  EXPECT_THAT(frame, HasSubstr("<ORDERS nb=\"0\" version=\"1\"/><ACKS_VELORA nb=\"0\" version=\"1\"/>"
                               "<OPERATIONS_LOCALES nb=\"0\" version=\"2\"/><FAILED_CONNECTED_OPER nb=\"0\" "
                               "version=\"1\"/><ACKS nb=\"0\" version=\"1\"/><PHOTOS nb=\"1\" signature=\""));
  EXPECT_THAT(frame, HasSubstr("<POST_EQUIPEMENTS nb=\"0\" version=\"1\"/><KM7 nb=\"0\" version=\"1\"/></PANIER>"));
}

TEST_F(BasketTest, ServerNameMustBeOnePlainDirectoryName) {
  for (const char* name : {"", "..", ".", "a/b", "a\\b", "a|b", "../up"}) {
    SCOPED_TRACE(name);
    // SetUp already started the basket with a good name, so the state and the directories it left
    // must go before a bad name is tried.
    restart();
    std::filesystem::remove_all(root());
    EXPECT_EQ(start({{"com::server::name", name}}, false), ERROR_CONFIG);
    EXPECT_TRUE(logged("Error reading parameter com::server::name"));
    // After the refused start the writers must refuse too, instead of going on with the
    // directories of the earlier start.
    EXPECT_EQ(InternalAccess::writeToFile(*std::make_unique<LocalLowLevelAck>(Token(), "ABC123"), ""),
              NO_INITIALIZATION);
    EXPECT_EQ(TempDir::snapshot(home_.file("basket")), std::vector<std::string>{});
    // For "../up" a plain join would give basket/../up, which is this path beside the basket.
    EXPECT_FALSE(exists(home_.file("up")));
  }
  restart();
  // No entry at all, unlike the empty value in the loop: the warning then ends with NOT_FOUND.
  EXPECT_EQ(start({}, false), ERROR_CONFIG);
  EXPECT_TRUE(logged("WARNING Basket::init - Error reading parameter com::server::name: NOT_FOUND"));
}

// Before the basket is set up nothing may be written anywhere, the current directory included.
TEST(BasketUninitialized, WritersAndTheSendAnswerNoInitialization) {
  // The configuration is loaded but Basket::init is not called, which is why this test does not
  // use the fixture, whose SetUp starts the basket.
  VeloraHome home;
  home.loadConfig({{"com::server::name", kServer}});
  TempDir cwd;
  const std::filesystem::path before = std::filesystem::current_path();
  // With no basket directory set, a bare "Photo.log" would be a relative path and land here, where
  // the snapshot below would show it.
  std::filesystem::current_path(cwd.path());
  LocalLowLevelAck ack(Token(), "ABC123");
  EXPECT_EQ(InternalAccess::writeToFile(ack, ""), NO_INITIALIZATION);
  EXPECT_EQ(RecordWriter::append("Test::writeToFile", "", "Photo.log", "x|"), NO_INITIALIZATION);
  // A path given by the caller does not get round the check.
  EXPECT_EQ(RecordWriter::append("Test::writeToFile", cwd.file("given.log"), "Photo.log", "x|"), NO_INITIALIZATION);
  Basket basket;
  EXPECT_EQ(basket.execute(), NO_INITIALIZATION);
  EXPECT_EQ(basket.getNumberOfTraces("basket/"), 0u);
  // The current directory belongs to the whole process, so it is put back before the temporary
  // directory goes away and before other tests run.
  std::filesystem::current_path(before);
  EXPECT_EQ(TempDir::snapshot(cwd.path()), std::vector<std::string>{});
  EXPECT_EQ(TempDir::snapshot(home.file("basket")), std::vector<std::string>{});
}

TEST_F(BasketTest, QuotaLimitsFromTheirKeysAndUnits) {
  // Without a unit, disk_space counts megabytes (2 gives 2 * 1048576 = 2097152) and size counts
  // kilobytes (64 gives 65536). The unit is case sensitive: "kb" is not taken as "Kb" and falls
  // back to the default without a warning. Text that is no number gives the default with a
  // warning. In the last case 4194304 * 1024 is 4294967296, one more than 32 bits hold, so the
  // limit becomes 4294967295 and a warning is logged.
  const struct {
    const char* name;
    ConfigEntries entries;
    const char* diskSpace;  // bytes, as logged
    const char* size;
    bool warns;
  } cases[] = {
      {"defaults", {}, "4194304", "32768", false},
      {"megabytes", {{"basket::disk_space", "2"}}, "2097152", "32768", false},
      {"kilobytes", {{"basket::disk_space", "2"}, {"basket::disk_space::unit", "Kb"}}, "2048", "32768", false},
      {"unit case", {{"basket::disk_space", "2"}, {"basket::disk_space::unit", "kb"}}, "2097152", "32768", false},
      {"not a number", {{"basket::disk_space", "abc"}, {"basket::size", "x"}}, "4194304", "32768", true},
      {"size in kilobytes", {{"basket::size", "64"}}, "4194304", "65536", false},
      {"size in megabytes", {{"basket::size", "64"}, {"basket::size::unit", "Mb"}}, "4194304", "67108864", false},
      {"too large for 32 bits",
       {{"basket::disk_space", "4294967295"}, {"basket::size", "4194304"}},
       "4294967295",
       "4294967295",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture for this case alone, so that a warning from one case cannot satisfy or spoil the
    // check of the next.
    LogCapture log;
    start(c.entries);
    EXPECT_EQ(Basket::isMaxSizeExceeded(), FALSE);
    Basket basket;
    EXPECT_EQ(basket.isOverFlow(), FALSE);
    EXPECT_TRUE(log.contains(std::string("Max Basket disk space is <") + c.diskSpace + "> Bytes")) << log.text();
    EXPECT_TRUE(log.contains(std::string("Max Basket size is <") + c.size + "> Bytes"));
    // Checked both ways: a missing warning fails the test as much as an unexpected one.
    EXPECT_EQ(log.contains("WARNING"), c.warns);
  }
}

TEST_F(BasketTest, QuotasAreExceededOnlyAboveTheirLimit) {
  // The limits become 2048 bytes of disk space and 1024 bytes of basket size.
  start({{"basket::disk_space", "2"}, {"basket::disk_space::unit", "Kb"}, {"basket::size", "1"}});
  Basket basket;
  // Exactly 2048 bytes: equal to the disk limit, so not exceeded, but above the size limit of
  // 1024. The file lies in the root directory and still counts.
  TempDir::write(root() + "Failed_Connected_Reparation.log", std::string(2048, 'x'));
  EXPECT_EQ(Basket::isMaxSizeExceeded(), FALSE);
  EXPECT_EQ(basket.isOverFlow(), TRUE);
  EXPECT_EQ(basket.getBasketSize(), 2048u);
  // One byte in the server's directory brings the total to 2049, which shows that both directories
  // are added up.
  TempDir::write(record("Photo.log"), "y");
  EXPECT_EQ(Basket::isMaxSizeExceeded(), TRUE);
  EXPECT_TRUE(logged("WARNING Basket::isMaxSizeExceeded - Max Basket disk space (2048 Bytes) exeeded: 2049 Bytes"));
  EXPECT_TRUE(logged("WARNING Basket::isOverFlow - Max Basket size (1024 Bytes) exeeded: 2048 Bytes"));

  // Every writer refuses then, and the file stays as it was.
  EXPECT_EQ(append("p|"), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(TempDir::read(record("Photo.log")), "y");
  EXPECT_TRUE(logged("ERROR Test::writeToFile - Basket disk quota exeeded"));
}

TEST_F(BasketTest, OldLayoutFilesMoveOrMergeIntoTheServerDirectory) {
  // The old files must be there when the basket starts, since the migration runs during start-up.
  restart();
  TempDir::write(root() + "Photo.log", "old1\nold2\n");
  // The last line has no end on purpose. The merge puts the old content first and must end that
  // line, or it would run into the new file as "unendednewA".
  TempDir::write(root() + "Acknowledgement.log", "oldA\nunended");
  TempDir::write(record("Acknowledgement.log"), "newA\n");
  TempDir::write(root() + "Failed_Connected_Reparation.log", "f\n");
  ASSERT_EQ(start({}), OK);
  EXPECT_FALSE(exists(root() + "Photo.log"));
  EXPECT_EQ(TempDir::read(record("Photo.log")), "old1\nold2\n");
  EXPECT_FALSE(exists(root() + "Acknowledgement.log"));
  EXPECT_EQ(TempDir::read(record("Acknowledgement.log")), "oldA\nunended\nnewA\n");
  // This file belongs in the root directory, so the migration leaves it there.
  EXPECT_EQ(TempDir::read(root() + "Failed_Connected_Reparation.log"), "f\n");
  EXPECT_FALSE(exists(record("Failed_Connected_Reparation.log")));
  EXPECT_TRUE(logged("INFORMATION Basket::copyMergeOldFiles - Old File <Photo.log> moved to new storage directory"));
  EXPECT_TRUE(logged("INFORMATION Basket::copyMergeOldFiles - Old File <Acknowledgement.log> merged to the new one"));
  EXPECT_TRUE(logged("DEBUG Basket::copyMergeOldFiles - Old File <Local_KMx.log> not found"));
}

// A failed merge leaves both files whole and says which file failed, with the system's code.
TEST_F(BasketTest, FailedMergeLeavesBothFilesWhole) {
  const std::string oldPath = root() + "Photo.log";
  // The path parts choose the file that fails. "basket/Photo.log" fits the old path alone, because
  // the new one has the server name in between; the server name with "/Photo.log" fits the new one
  // alone. The bare "Photo.log" covers a write to either.
  const struct {
    const char* name;
    FaultInjectionEnv::Op op;
    std::errc error;
    std::string pathPart;
    std::string message;
  } cases[] = {
      {"old file unreadable", FaultInjectionEnv::Op::Read, std::errc::permission_denied, "basket/Photo.log",
       "WARNING Basket::copyMergeOldFiles - Error opening old file <" + oldPath + ">"},
      {"new file unreadable", FaultInjectionEnv::Op::Read, std::errc::permission_denied,
       std::string(kServer) + "/Photo.log",
       "WARNING Basket::copyMergeOldFiles - Error opening new file <" + record("Photo.log") + ">"},
      {"merged file not written", FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "Photo.log",
       "WARNING Basket::copyMergeOldFiles - Error merging old file <Photo.log>, windows System Error Code = '" +
           std::to_string(ENOSPC) + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    TempDir::write(oldPath, "old\n");
    TempDir::write(record("Photo.log"), "new\n");
    // Made once both files are laid down and destroyed at the end of the round, so the faults meet
    // the start-up and not the next round's restart.
    FaultInjectionEnv env;
    env.failAlways(c.op, c.error, c.pathPart);
    // A failed merge does not fail the start-up; the old file stays for a later one.
    ASSERT_EQ(start({}), OK);
    EXPECT_EQ(TempDir::read(oldPath), "old\n");
    EXPECT_EQ(TempDir::read(record("Photo.log")), "new\n");
    EXPECT_TRUE(logged(c.message)) << log_->text();
  }
}

TEST_F(BasketTest, LineCountsOfOneFileOrOfTheWholeBasket) {
  // Three ended lines count; the unended rest does not.
  TempDir::write(record("Photo.log"), "a\nb\nc\nunended");
  Basket basket;
  // The whole basket, by the documented text and by the library's directory text.
  for (const char* whole : {"basket\\", "basket/"}) EXPECT_EQ(basket.getNumberOfTraces(whole), 3u) << whole;
  EXPECT_EQ(basket.getNumberOfTraces("Photo.log"), 3u);
  TempDir::write(root() + "Failed_Connected_Reparation.log", "f\n");
  TempDir::write(record("Low_Level_Ack.log"), "l\n");
  // Three photo lines, one line in the root directory and one acknowledgement make 5.
  for (const char* whole : {"basket\\", "basket/"}) EXPECT_EQ(basket.getNumberOfTraces(whole), 5u) << whole;
  EXPECT_EQ(basket.getNumberOfTraces("Failed_Connected_Reparation.log"), 1u);
  // "basket" without its separator is not the whole basket, and a path leading to a real record
  // file is not its name: both count 0.
  for (const char* other : {"../Photo.log", "basket", "velora.log", ""}) {
    EXPECT_EQ(basket.getNumberOfTraces(other), 0u) << other;
  }
  EXPECT_EQ(basket.getNumberOfTraces(nullptr), 0u);
  EXPECT_TRUE(logged("WARNING Basket::getNumberOfTraces - Unknown record file <../Photo.log>"));
}

TEST_F(BasketTest, LowLevelAcknowledgementLine) {
  Token token;
  // The token has no identifiers yet, so both fields are written as "null" and the line keeps its
  // four fields.
  LocalLowLevelAck empty(token, "ACK001");
  ASSERT_EQ(InternalAccess::writeToFile(empty, ""), OK);
  token.setOperationId("op-1");
  token.setUnitaryOperId("u-1");
  LocalLowLevelAck full(token, "ACK002");
  ASSERT_EQ(InternalAccess::writeToFile(full, ""), OK);
  // Fields from the server keep the line at its four fields.
  token.setOperationId("op|x");
  // The carriage return and the line feed become one space each, hence the two spaces in "u  2".
  token.setUnitaryOperId("u\r\n2");
  LocalLowLevelAck escaped(token, "MS|060");
  ASSERT_EQ(InternalAccess::writeToFile(escaped, ""), OK);
  // The dates are taken from the objects, so the comparison does not depend on the clock.
  EXPECT_EQ(TempDir::read(record("Low_Level_Ack.log")), "null|null|ACK001|" + empty.getDate() + "|\nop-1|u-1|ACK002|" +
                                                            full.getDate() + "|\nop#pipe#x|u  2|MS#pipe#060|" +
                                                            escaped.getDate() + "|\n");
  // The file exists by now, yet loading this kind of record answers NA.
  EXPECT_EQ(InternalAccess::loadFromFile(full, ""), NA);
  EXPECT_TRUE(logged("INFORMATION LocalLowLevelAck::writeToFile - File <" + record("Low_Level_Ack.log") +
                     "> updated successfully"));
  EXPECT_TRUE(logged("DEBUG LocalLowLevelAck::writeToFile - Object saved successfully"));
}

// The conventions every writer shares, shown once through the writer itself.
TEST_F(BasketTest, RecordWriterConventions) {
  // The limit is 65536 bytes without the line's end: that length is accepted, and one byte more is
  // refused with the file untouched. An unended last line is taken out of the file before the new
  // record goes in, so the two never join into one.
  const struct {
    const char* name;
    std::string before;  // the file's content first ("-" for none)
    std::string line;
    long rc;
    std::string after;
  } cases[] = {
      {"new file", "-", "a|b|", OK, "a|b|\n"},
      {"appends", "x|\n", "a|", OK, "x|\na|\n"},
      {"line breaks and controls become spaces", "-", "a\r\nb\tc\x01|\x7f", OK, "a  b c | \n"},
      {"unended last line is set aside", "x|\nhalf", "a|", OK, "x|\na|\n"},
      {"windows-1252 bytes unchanged", "-", "caf\xe9|\x80|", OK, "caf\xe9|\x80|\n"},
      {"longest line", "-", std::string(65536, 'L'), OK, std::string(65536, 'L') + "\n"},
      {"longer than a frame", "x\n", std::string(65537, 'L'), ERROR_FILE_WRITING, "x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record("Photo.log"));
    // "-" leaves the file missing, so the writer has to create it.
    if (c.before != "-") TempDir::write(record("Photo.log"), c.before);
    EXPECT_EQ(append(c.line), c.rc);
    EXPECT_EQ(TempDir::read(record("Photo.log")), c.after);
  }
  EXPECT_TRUE(logged("is longer than a basket frame (65536 Bytes)"));
  // The rest set aside in the "half" case, given its line end. The other cases added nothing,
  // since their files were missing or ended properly.
  EXPECT_EQ(TempDir::read(root() + "|set-aside/corvex.test/Photo.log"), "half\n");

  // A path given by the caller is used as it stands; outside the basket, which no send reads, an
  // unended last line only gets its end.
  TempDir::write(home_.file("given.log"), "mine");
  EXPECT_EQ(append("given|", home_.file("given.log")), OK);
  EXPECT_EQ(TempDir::read(home_.file("given.log")), "mine\ngiven|\n");
  // What cannot be opened is an opening error.
  std::filesystem::create_directories(home_.file("adir"));
  EXPECT_EQ(append("a|", home_.file("adir")), ERROR_FILE_OPENING);
  EXPECT_TRUE(logged("ERROR Test::writeToFile - Error opening file <" + home_.file("adir") + ">"));
  // Missing parent directories of a given path are not created, unlike the basket's own directory
  // in the next test.
  EXPECT_EQ(append("a|", home_.file("missing/dir/x.log")), ERROR_FILE_OPENING);
}

// Another application's start-up on the same home prunes the basket's empty directories, the
// server's own among them once a send purged every file: the writers of this one go on.
TEST_F(BasketTest, WriterMakesItsDirectoryAgainAfterAnotherStartUpPrunedIt) {
  Basket::init();
  // No record has been written, so the server's directory is empty and is pruned. That is the
  // state the append below has to recover from.
  RecordFile::pruneEmptyDirectories(root(), "Test::startUp");
  ASSERT_FALSE(std::filesystem::exists(server()));
  EXPECT_EQ(append("after|"), OK);
  EXPECT_EQ(TempDir::read(record("Photo.log")), "after|\n");
}

TEST_F(BasketTest, FailedWriteLeavesTheFileAsItWas) {
  TempDir::write(record("Photo.log"), "x|\n");
  {
    // The block ends the fault before the file is read back and before the second part of the test
    // writes again.
    FaultInjectionEnv env;
    env.failNth(FaultInjectionEnv::Op::Append, 1, std::errc::no_space_on_device);
    EXPECT_EQ(append("a|"), ERROR_FILE_WRITING);
    EXPECT_TRUE(logged("ERROR Test::writeToFile - Error writing file <" + record("Photo.log") + ">"));
  }
  EXPECT_EQ(TempDir::read(record("Photo.log")), "x|\n");

  // A write the system cuts short halfway is taken back off the file.
  struct sigaction ignore = {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail with an
  // error the writer can handle.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit old = {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit limited = old;
  // The file holds 3 bytes and the record needs 201 with its line end, so 97 bytes fit before the
  // limit stops the write. Those 97 must be removed again. Only the soft limit is lowered, so it
  // can be raised back without privileges.
  limited.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &limited);
  const long rc = append(std::string(200, 'z'));
  // The limit holds for all files the process writes, so it is lifted before any check can print
  // or read.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(rc, ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::read(record("Photo.log")), "x|\n");
}

TEST_F(BasketTest, FieldEncodings) {
  // Neighbouring separators are replaced one by one, so an empty field between them survives, and
  // the line break becomes two spaces.
  EXPECT_EQ(RecordWriter::escaped("a|b||c\r\n"), "a#pipe#b#pipe##pipe#c  ");
  EXPECT_EQ(RecordWriter::orNull(""), "null");
  EXPECT_EQ(RecordWriter::orNull("x"), "x");
  EXPECT_EQ(RecordWriter::plain("a\nb"), "a b");
}

}  // namespace
}  // namespace VLR

#include "platform/Env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> described(Env* env, const std::string& dir) {
  std::vector<Env::DirEntry> entries;
  EXPECT_FALSE(env->listEntries(dir, entries));
  std::vector<std::string> lines;
  for (const Env::DirEntry& entry : entries) {
    lines.push_back(entry.name + " " + std::to_string(entry.kind) + " " + std::to_string(entry.size));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The POSIX listing reads entry types and stats beside the open directory; it must tell what
// the per-path questions tell, which the default (here through FaultInjectionEnv) asks. Links
// are not followed.
TEST(EnvListEntries, ThePosixListingTellsWhatThePerPathQuestionsTell) {
  TempDir dir;
  TempDir::write(dir.file("a.bin"), "alpha");
  TempDir::write(dir.file("empty"), "");
  TempDir::write(dir.file("sub/inner"), "inner");
  fs::create_symlink(dir.file("a.bin"), dir.file("to-file"));
  fs::create_symlink(dir.file("sub"), dir.file("to-dir"));
  fs::create_symlink(dir.file("missing"), dir.file("dangling"));

  const std::vector<std::string> expected = {
      "a.bin 0 5", "dangling 2 0", "empty 0 0", "sub 1 0", "to-dir 2 0", "to-file 2 0",
  };
  EXPECT_EQ(described(Env::Default(), dir.path()), expected);
  FaultInjectionEnv env;
  EXPECT_EQ(described(&env, dir.path()), expected);

  std::vector<Env::DirEntry> entries;
  EXPECT_TRUE(Env::Default()->listEntries(dir.file("missing/"), entries));
  env.failAlways(FaultInjectionEnv::Op::List);
  EXPECT_TRUE(env.listEntries(dir.path(), entries)) << "a failing listing fails the default alike";
}

// A read stops at the end that fstat announced, but a file that tells no size (those of /proc)
// is read to its real end.
TEST(EnvFileStamp, ChangesWithTheSizeOrTheModificationTime) {
  TempDir dir;
  const std::string path = dir.file("a");
  TempDir::write(path, "one");
  Env* env = Env::Default();
  Env::FileStamp first;
  ASSERT_FALSE(env->fileStamp(path, first));
  EXPECT_EQ(first.size, 3u);
  Env::FileStamp same;
  ASSERT_FALSE(env->fileStamp(path, same));
  EXPECT_EQ(first, same);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(10));
  Env::FileStamp older;
  ASSERT_FALSE(env->fileStamp(path, older));
  EXPECT_NE(first, older);
  EXPECT_EQ(older.size, 3u);
  Env::FileStamp missing;
  EXPECT_TRUE(env->fileStamp(dir.file("missing"), missing));

  // Any program may set a time that 64 bits of nanoseconds do not hold (here the year 2300): it
  // reads as the latest time they hold.
  const struct timespec far[2] = {{10413792000, 0}, {10413792000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), far, 0), 0);
  Env::FileStamp future;
  ASSERT_FALSE(env->fileStamp(path, future));
  EXPECT_EQ(future.modifiedNanos, std::numeric_limits<std::int64_t>::max());
}

TEST(EnvReadFile, ReadsWholeFilesWhetherTheirSizeIsKnownOrNot) {
  TempDir dir;
  Env* env = Env::Default();
  struct Case {
    std::string content;
  } cases[] = {{""}, {"x"}, {std::string(4096, 'a')}, {std::string(1 << 20, 'b') + "end"}};
  for (const Case& c : cases) {
    TempDir::write(dir.file("f"), c.content);
    std::string data = "stale";
    ASSERT_FALSE(env->readFile(dir.file("f"), data));
    EXPECT_EQ(data, c.content) << c.content.size() << " bytes";
  }
  std::string status;
  ASSERT_FALSE(env->readFile("/proc/self/status", status));
  EXPECT_NE(status.find("Name:"), std::string::npos);
  EXPECT_NE(status.find("Pid:"), std::string::npos) << "read on beyond the size of 0 that /proc tells";
  EXPECT_EQ(status.back(), '\n');
}

// The free space is asked of the path, else of its nearest existing parent; a path that cannot
// exist (under a file) is still answered from the file's directory.
TEST(EnvAvailableSpace, AnswersForMissingPathsFromTheirNearestParent) {
  TempDir dir;
  TempDir::write(dir.file("file"), "x");
  Env* env = Env::Default();
  std::uint64_t there = 0;
  ASSERT_FALSE(env->availableSpace(dir.path(), there));
  EXPECT_GT(there, 0U);
  for (const std::string& path : {dir.file("missing"), dir.file("a/b/c/missing.bin"), dir.file("file/under")}) {
    std::uint64_t bytes = 0;
    EXPECT_FALSE(env->availableSpace(path, bytes)) << path;
    EXPECT_GT(bytes, 0U) << path;
  }
}

// A file read and held is told apart from whatever takes its path later, even a file of the
// same size written in the same instant; the default Env holds nothing.
TEST(EnvReadAndHold, TellsWhetherThePathStillNamesTheFileRead) {
  TempDir dir;
  const std::string path = dir.file("stats");
  TempDir::write(path, "one");
  std::string data;
  std::unique_ptr<Env::HeldFile> held;
  ASSERT_FALSE(Env::Default()->readAndHold(path, data, held));
  ASSERT_TRUE(held);
  EXPECT_EQ(data, "one");
  EXPECT_TRUE(held->stillAt(path));
  std::string again;
  ASSERT_FALSE(Env::Default()->readFile(path, again));
  EXPECT_TRUE(held->stillAt(path)) << "reading changes nothing";

  TempDir::write(dir.file("next"), "two");
  fs::rename(dir.file("next"), path);
  EXPECT_FALSE(held->stillAt(path)) << "replaced by a rename";
  ASSERT_FALSE(Env::Default()->readAndHold(path, data, held));
  EXPECT_EQ(data, "two");
  fs::remove(path);
  EXPECT_FALSE(held->stillAt(path)) << "removed";

  EXPECT_TRUE(Env::Default()->readAndHold(dir.file("missing"), data, held));
  EXPECT_FALSE(held);
  TempDir::write(path, "three");
  FaultInjectionEnv faulty;
  faulty.failNth(FaultInjectionEnv::Op::Read, 1);
  EXPECT_TRUE(faulty.readAndHold(path, data, held)) << "a read fault fails the held read alike";
  EXPECT_FALSE(held);
}

// The tail of a file from any offset, across the pieces the copy goes in.
TEST(EnvCopyTail, CopiesWhatLiesBeyondTheOffset) {
  TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 3 * 1024 * 1024 + 17; ++i) content += std::to_string(i) + ",";
  TempDir::write(dir.file("from"), content);
  Env* env = Env::Default();
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{65537}, std::uint64_t{content.size() - 1},
                                     std::uint64_t{content.size()}, std::uint64_t{content.size() + 10}}) {
    SCOPED_TRACE(offset);
    TempDir::write(dir.file("to"), "older and longer content");
    ASSERT_FALSE(env->copyTail(dir.file("from"), offset, dir.file("to"), true));
    EXPECT_EQ(TempDir::read(dir.file("to")), offset < content.size() ? content.substr(offset) : std::string());
  }
  EXPECT_TRUE(env->copyTail(dir.file("missing"), 0, dir.file("to"), false));
  EXPECT_TRUE(env->copyTail(dir.file("from"), 0, dir.file("no/such/dir/to"), false));
}

// What a holder writes into the lock file is what the next holder reads, a shorter content
// replacing a longer one whole.
TEST(EnvLockContent, TheNextHolderReadsWhatTheLastWrote) {
  TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir.file("lock");
  for (const std::string text : {"a longer first content\n", "short\n", ""}) {
    {
      std::unique_ptr<Env::FileLock> lock;
      ASSERT_FALSE(env->lockFile(path, lock));
      ASSERT_FALSE(lock->writeContent(text));
    }
    std::unique_ptr<Env::FileLock> lock;
    ASSERT_FALSE(env->lockFile(path, lock));
    std::string read;
    ASSERT_FALSE(lock->readContent(read));
    EXPECT_EQ(read, text);
  }
}

// A lock that another open file holds is refused at once, and taken once that holder let go.
TEST(EnvTryLock, RefusesAHeldLockWithoutWaiting) {
  TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir.file("lock");
  std::unique_ptr<Env::FileLock> held;
  ASSERT_FALSE(env->lockFile(path, held));
  std::unique_ptr<Env::FileLock> second;
  EXPECT_EQ(env->tryLockFile(path, second), std::errc::resource_unavailable_try_again);
  EXPECT_EQ(second, nullptr);
  held.reset();
  EXPECT_FALSE(env->tryLockFile(path, second));
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(env->tryLockFile(dir.file("no/such/dir/lock"), second));
}

// Whether another holder could take the lock on what path names right now.
bool lockableNow(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

// What another program may do to a lock file at any time.
struct LockFileChange {
  const char* what;
  void (*change)(const std::string& path);
};
const LockFileChange kLockFileChanges[] = {
    {"deleted", [](const std::string& path) { fs::remove(path); }},
    {"deleted and made anew",
     [](const std::string& path) {
       fs::remove(path);
       TempDir::write(path, "");
     }},
    {"replaced by a rename",
     [](const std::string& path) {
       TempDir::write(path + ".new", "");
       fs::rename(path + ".new", path);
     }},
};

// Another program may delete or replace a lock file at any time. A waiter let in on the file
// that the path named when it opened it holds nothing the next comer sees: it must lock what
// the path names now, else two hold the lock at once (a writer appending inside a purge).
TEST(EnvLockFile, AWaiterLetInOnAFileThePathNoLongerNamesLocksThePathsFile) {
  Env* env = Env::Default();
  for (const LockFileChange& c : kLockFileChanges) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("|BASKET.lock");
    std::unique_ptr<Env::FileLock> first;
    ASSERT_FALSE(env->lockFile(path, first));
    std::unique_ptr<Env::FileLock> second;
    std::error_code secondError;
    std::thread waiter([&] { secondError = env->lockFile(path, second); });
    // The waiter has opened the file once a second descriptor is open on it.
    while (TempDir::descriptorsNaming(path) < 2) std::this_thread::yield();
    c.change(path);
    first.reset();
    waiter.join();
    ASSERT_FALSE(secondError);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(lockableNow(path)) << "a second holder got in";
    second.reset();
    EXPECT_TRUE(lockableNow(path));
  }
}

// A lock file deleted or replaced while its holder holds it lets the next comer in at once: the
// holder learns it at its next recheck, which locks the path again, waiting for that comer, so
// that the two never go on at once.
TEST(EnvLockFile, AHolderWhoseLockFileWentLocksThePathAgainAfterWhoeverGotIn) {
  Env* env = Env::Default();
  for (const LockFileChange& c : kLockFileChanges) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("|BASKET.lock");
    std::unique_ptr<Env::FileLock> holder;
    ASSERT_FALSE(env->lockFile(path, holder));
    bool lockedAgain = true;
    ASSERT_FALSE(holder->recheck(lockedAgain));
    EXPECT_FALSE(lockedAgain);
    EXPECT_TRUE(holder->stillHeld());

    c.change(path);
    EXPECT_FALSE(holder->stillHeld());
    std::unique_ptr<Env::FileLock> comer;
    ASSERT_FALSE(env->lockFile(path, comer));
    std::atomic<bool> comerDone{false};
    std::error_code rechecked;
    bool doneFirst = false;
    std::thread again([&] {
      rechecked = holder->recheck(lockedAgain);
      doneFirst = comerDone;
    });
    // The holder waits on the comer's file once a second descriptor is open on it.
    while (TempDir::descriptorsNaming(path) < 2) std::this_thread::yield();
    comerDone = true;
    comer.reset();
    again.join();
    ASSERT_FALSE(rechecked);
    EXPECT_TRUE(lockedAgain);
    EXPECT_TRUE(doneFirst) << "the holder went on while the comer held the lock";
    EXPECT_TRUE(holder->stillHeld());
    EXPECT_EQ(holder->timesLockedAgain(), 1u);
    EXPECT_FALSE(lockableNow(path)) << "the holder does not hold the path's file";
    holder.reset();
    EXPECT_TRUE(lockableNow(path));
  }
}

// A record line starts a line of its own, in the POSIX Env and in the default alike: after an
// unended last line nothing is written, and the caller is told.
TEST(EnvAppendLine, StartsALineOfItsOwnAndTellsWhatItDid) {
  TempDir dir;
  FaultInjectionEnv byDefault;  // overrides appendLine nowhere: the default runs
  for (Env* env : {Env::Default(), static_cast<Env*>(&byDefault)}) {
    const std::string path = dir.file("records.log");
    fs::remove(path);
    bool created = false;
    bool unended = true;
    std::uint64_t appended = 0;
    ASSERT_FALSE(env->appendLine(path, "a|\n", created, unended, appended));
    EXPECT_TRUE(created);
    EXPECT_FALSE(unended);
    EXPECT_EQ(appended, 3u);
    TempDir::write(path, TempDir::read(path) + "half");
    ASSERT_FALSE(env->appendLine(path, "b|\n", created, unended, appended));
    EXPECT_FALSE(created);
    EXPECT_TRUE(unended);
    EXPECT_EQ(appended, 0u);
    EXPECT_EQ(TempDir::read(path), "a|\nhalf");
    TempDir::write(path, "a|\n");
    ASSERT_FALSE(env->appendLine(path, "c|\n", created, unended, appended));
    EXPECT_FALSE(unended);
    EXPECT_EQ(appended, 3u);
    EXPECT_EQ(TempDir::read(path), "a|\nc|\n");
    EXPECT_TRUE(env->appendLine(dir.file("no/such/dir/x.log"), "x\n", created, unended, appended));
    EXPECT_EQ(appended, 0u);
  }
}

// A file that shrinks between the question about its size and the read of its last byte (a purge
// replaced it meanwhile) ends where a line ends: the append goes on, never answering an error of
// its own making. Another thread cuts the file and writes it again as fast as it can.
TEST(EnvAppendLine, AFileThatShrinksMeanwhileEndsProperly) {
  TempDir dir;
  const std::string path = dir.file("records.log");
  TempDir::write(path, "r|\n");
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    while (!stop.load()) {
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, "r|\n", 3, 0) != 3) break;
    }
    ::close(fd);
  });
  int failures = 0;
  std::string reason;
  for (int i = 0; i < 20000; ++i) {
    bool created = false;
    bool unended = false;
    std::uint64_t appended = 0;
    if (const std::error_code ec = Env::Default()->appendLine(path, "a|\n", created, unended, appended)) {
      ++failures;
      reason = ec.message();
    }
  }
  stop = true;
  cutter.join();
  EXPECT_EQ(failures, 0) << reason;
}

// A piece of one file appended to another, across the pieces the copy goes in; a failed copy
// leaves the destination as it was.
TEST(EnvAppendRange, AppendsThePieceAndNothingOnFailure) {
  TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 3 * 1024 * 1024 + 17; ++i) content += std::to_string(i) + ",";
  TempDir::write(dir.file("from"), content);
  Env* env = Env::Default();
  const struct {
    std::uint64_t offset;
    std::uint64_t length;
  } cases[] = {{0, content.size()}, {65537, 2 * 1024 * 1024 + 3}, {content.size() - 1, 1},
               {10, UINT64_MAX},    {content.size(), 5},          {content.size() + 10, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    TempDir::write(dir.file("to"), "before|");
    ASSERT_FALSE(env->appendRange(dir.file("from"), c.offset, c.length, dir.file("to"), true));
    const std::string piece = c.offset < content.size() ? content.substr(c.offset, c.length) : std::string();
    EXPECT_EQ(TempDir::read(dir.file("to")), "before|" + piece);
  }
  fs::remove(dir.file("to"));
  ASSERT_FALSE(env->appendRange(dir.file("from"), 0, 3, dir.file("to"), false));
  EXPECT_EQ(TempDir::read(dir.file("to")), content.substr(0, 3));
  EXPECT_TRUE(env->appendRange(dir.file("missing"), 0, 1, dir.file("to"), false));
  EXPECT_TRUE(env->appendRange(dir.file("from"), 0, 1, dir.file("no/such/dir/to"), false));
  fs::create_directories(dir.file("adir"));
  EXPECT_TRUE(env->appendRange(dir.file("adir"), 0, 10, dir.file("to"), false));
  EXPECT_EQ(TempDir::read(dir.file("to")), content.substr(0, 3));
}

}  // namespace
}  // namespace VLR

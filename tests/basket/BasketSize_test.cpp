// The basket's kept size: what the quota check reads instead of walking the tree, how it follows
// the library's own changes, and when it is measured again.
#include "basket/BasketSize.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/FailedConnected.h"
#include "basket/RecordWriter.h"
#include "framework/InternalAccess.h"
#include "support/BasketStandIn.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

namespace fs = std::filesystem;
using testing::FaultInjectionEnv;
using testing::TempDir;
using testing::VeloraHome;
using Op = FaultInjectionEnv::Op;

const char* const kServer = "corvex.test";
const char* const kLockFile = "|BASKET.lock";

class BasketSizeTest : public ::testing::Test {
 public:
  std::string root() const { return home_.file("basket/"); }
  std::string server() const { return root() + kServer + "/"; }
  std::string snapshots() const { return root() + "failed_connected/"; }

 protected:
  // A disk quota of 4 Kb.
  void SetUp() override {
    home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "4"}, {"basket::disk_space::unit", "Kb"}});
    ASSERT_EQ(Basket::init(), OK);
  }

  static long append(std::size_t bytes, const std::string& file = "Photo.log") {
    return RecordWriter::append("Test::writeToFile", "", file, std::string(bytes - 1, 'p'));
  }

  // The regular files' bytes under the root, the lock file left out: what a walk finds.
  std::uint64_t treeBytes() const {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_regular_file() && entry.path().filename() != kLockFile) total += entry.file_size();
    }
    return total;
  }

  // The figure the next pass reads, without a walk.
  static std::uint64_t kept() { return BasketSize::measure("Test"); }

  // Every directory of the tree bears that time.
  void setDirectoryTimes(std::int64_t seconds, long nanos) const {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root().c_str(), times, 0), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_directory()) {
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
      }
    }
  }

  // The directories last changed an hour ago, and the figure written now: a time that a later
  // change cannot share.
  void settle() const {
    setDirectoryTimes(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1))
                          .count(),
                      987654321);
    BasketSize::remeasure("Test");
  }

  VeloraHome home_;
  testing::LogCapture log_;
};

// The quota check costs the same few questions to the file system whatever the basket holds.
TEST_F(BasketSizeTest, AnAppendAsksTheSameStatsWhateverTheBasketHolds) {
  int stats[2] = {0, 0};
  for (const int files : {1, 1000}) {
    SCOPED_TRACE(files);
    home_.restart();
    home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "64"}});
    fs::remove_all(root());
    fs::create_directories(snapshots() + "108");
    for (int i = 0; i < files; ++i) TempDir::write(snapshots() + "108/f" + std::to_string(i), "0123456789");
    ASSERT_EQ(Basket::init(), OK);
    ASSERT_EQ(append(100), OK);
    settle();
    FaultInjectionEnv env;
    ASSERT_EQ(append(100), OK);
    stats[files == 1 ? 0 : 1] = env.calls(Op::Stat);
    EXPECT_EQ(kept(), treeBytes());
  }
  EXPECT_EQ(stats[0], stats[1]);
  EXPECT_GT(stats[1], 0);
  EXPECT_LE(stats[1], 6);
}

// A pass right after one of the library's own changes, within the guard of the directories'
// times, lists again the directories that may still change unseen, not the whole tree: a
// snapshot folder of a thousand files is not read again for the appends that follow a new record
// file or a send.
TEST_F(BasketSizeTest, APassRightAfterAChangeListsOnlyTheDirectoriesThatMoved) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "64"}, {"basket::disk_space::unit", "Kb"}});
  fs::create_directories(snapshots() + "108");
  for (int i = 0; i < 1000; ++i) TempDir::write(snapshots() + "108/f" + std::to_string(i), "0123456789");
  ASSERT_EQ(Basket::init(), OK);
  const struct {
    const char* what;
    std::function<void(const BasketSizeTest&)> change;
  } cases[] = {
      {"the library made a record file", [](const BasketSizeTest&) { ASSERT_EQ(append(100, "Local_KMx.log"), OK); }},
      {"the library set a torn line aside",
       [](const BasketSizeTest& t) {
         TempDir::write(t.server() + "Photo.log", std::string(99, 'p') + "\n" + std::string(40, 't'));
         ASSERT_EQ(append(100), OK);
       }},
      {"a send purged the files it took",
       [](const BasketSizeTest&) {
         Basket basket;
         std::string request;
         ASSERT_EQ(InternalAccess::writeToBuffer(basket, request), OK);
         ASSERT_EQ(InternalAccess::purgeBasket(basket), OK);
       }},
  };
  ASSERT_EQ(append(100), OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    c.change(*this);
    FaultInjectionEnv env;
    ASSERT_EQ(append(100), OK);
    ASSERT_EQ(append(100), OK);
    EXPECT_EQ(env.calls(Op::List, "108"), 0);
    EXPECT_EQ(kept(), treeBytes());
  }
  // What another program does in the same step of a directory's time is seen all the same.
  FaultInjectionEnv env;
  env.setNowMillis(1700000000ULL * 1000 + 500);
  setDirectoryTimes(1700000000, 0);
  BasketSize::remeasure("Test");
  TempDir::write(server() + "Late.log", std::string(70000, 'l'));
  setDirectoryTimes(1700000000, 0);
  EXPECT_EQ(append(100), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(kept(), treeBytes());
}

// Each change the library makes moves the kept figure by what it changed; no walk is needed to
// get it right (the clock stands an hour ahead, so that a figure is never measured again for the
// shortness of the time since its directories changed).
TEST_F(BasketSizeTest, TheLibrarysOwnChangesMoveTheFigure) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "1"}});
  FaultInjectionEnv env;
  env.setNowMillis(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      3600 * 1000));
  ASSERT_EQ(append(200), OK);  // a new file
  ASSERT_EQ(append(300), OK);  // an append to it
  ASSERT_EQ(append(50, "Local_KMx.log"), OK);
  EXPECT_EQ(kept(), 550u);
  EXPECT_EQ(kept(), treeBytes());

  // A new snapshot (without a trace file to extract), then its statistics updated.
  Operation* none = nullptr;
  FailedConnected(NO_CONNECTION, none).saveErrorData();
  ASSERT_TRUE(fs::exists(snapshots() + std::to_string(NO_CONNECTION) + "/SERVICE_STATS.log"));
  EXPECT_GT(kept(), 550u);
  EXPECT_EQ(kept(), treeBytes());
  ASSERT_EQ(FailedConnected(NO_CONNECTION, none).saveErrorData(), OK);
  EXPECT_EQ(kept(), treeBytes());
  ASSERT_EQ(FailedConnected::deleteErrorData(NO_CONNECTION), OK);
  EXPECT_EQ(kept(), 550u);

  // A frame that takes both files whole, then one that cuts the second.
  Basket basket;
  std::string request;
  ASSERT_EQ(InternalAccess::writeToBuffer(basket, request), OK);
  ASSERT_EQ(InternalAccess::purgeBasket(basket), OK);
  EXPECT_EQ(kept(), 0u);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", "Photo.log", std::string(30000, 'q')), OK);
  ASSERT_EQ(append(10, "Local_KMx.log"), OK);
  Basket cut;
  ASSERT_EQ(InternalAccess::writeToBuffer(cut, request), OK);
  ASSERT_EQ(InternalAccess::purgeBasket(cut), OK);
  EXPECT_EQ(kept(), 30001u + 10u);
  EXPECT_EQ(kept(), treeBytes());

  // With lines set aside, a new record file leaves both parts right.
  TempDir::write(root() + "|set-aside/" + kServer + "/Photo.log", std::string(69000, 'a') + "\n");
  BasketSize::remeasure("Test");
  ASSERT_EQ(append(20, "Local_Post_Equipment.log"), OK);
  EXPECT_EQ(kept(), treeBytes());
  EXPECT_EQ(cut.getBasketSize(), 30001u + 10u + 20u);
}

// Files that another program adds to the tree, or removes from it, count at the next check,
// whichever directory of the tree holds them.
TEST_F(BasketSizeTest, WhatAnotherProgramAddsOrRemovesCountsAtOnce) {
  const struct {
    const char* where;
    std::string dir;  // below the root
  } cases[] = {{"root", ""},
               {"server directory", std::string(kServer) + "/"},
               {"snapshot directory", "failed_connected/"},
               {"a snapshot", "failed_connected/108/"},
               {"another server name's directory", "other.test/"},
               {"a directory inside the server's", std::string(kServer) + "/old/"},
               {"a directory inside a snapshot", "failed_connected/108/more/"},
               {"the set-aside directory", std::string("|set-aside/") + kServer + "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    fs::create_directories(root() + c.dir);
    ASSERT_EQ(append(1000), OK);
    settle();
    const std::string stray = root() + c.dir + "Other.log";
    TempDir::write(stray, std::string(4000, 'o'));
    EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
    fs::remove(stray);
    EXPECT_EQ(append(10), OK);
    EXPECT_EQ(kept(), treeBytes());
    fs::remove(server() + "Photo.log");
  }
}

// What waits to be sent is told apart from what was set aside, whatever another program does to
// the set-aside files: removing them by hand frees the quota at once, and set-aside content never
// stands in for records that wait.
TEST_F(BasketSizeTest, SetAsideFilesCountTowardTheQuotaOnly) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "8"}, {"basket::disk_space::unit", "Kb"}});
  const std::string aside = root() + "|set-aside/" + kServer + "/";
  TempDir::write(aside + "Photo.log", std::string(99, 'a') + "\n");
  ASSERT_EQ(append(1000), OK);
  settle();
  Basket basket;
  EXPECT_EQ(basket.getBasketSize(), 1000u);

  // A file dropped beside it, then content written inside it.
  TempDir::write(aside + "Local_KMx.log", std::string(7500, 'k'));
  EXPECT_EQ(basket.getBasketSize(), 1000u);
  EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
  TempDir::write(aside + "Photo.log", std::string(3000, 'a'));
  EXPECT_EQ(basket.getBasketSize(), 1000u);

  // Both removed by hand, as the README tells.
  fs::remove(aside + "Photo.log");
  fs::remove(aside + "Local_KMx.log");
  EXPECT_EQ(append(10), OK);
  EXPECT_EQ(basket.getBasketSize(), 1010u);
  EXPECT_EQ(kept(), treeBytes());
}

// A figure may be trusted only once a change to a directory could no longer leave its time as it
// is: how long that takes follows the step of the directory times, which the times tell (none
// finer than a second where they have no sub-second part, two seconds where they are even too).
// Another program drops a file into the server directory and its time stays the same, as it does
// on such a file system within the step.
TEST_F(BasketSizeTest, TheGuardIsAsWideAsTheStepOfTheDirectoryTimes) {
  const std::int64_t hourAgo =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      3600;
  const std::int64_t odd = hourAgo | 1;
  const std::int64_t even = odd + 1;
  const struct {
    const char* what;
    std::int64_t seconds;
    long nanos;                // sub-second part of the directories' times
    std::int64_t afterMillis;  // when the figure was written, after them
    bool seen;
  } cases[] = {
      {"nanoseconds, 200 ms after", odd, 123456789, 200, false},
      {"nanoseconds, 20 ms after", odd, 123456789, 20, true},
      {"whole seconds, 500 ms after", odd, 0, 500, true},
      {"whole seconds, 1.1 s after", odd, 0, 1100, false},
      {"even whole seconds, 1.5 s after", even, 0, 1500, true},
      {"even whole seconds, 2.1 s after", even, 0, 2100, false},
      {"ten milliseconds, 55 ms after", odd, 120000000, 55, true},
  };
  ASSERT_EQ(append(1000), OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setDirectoryTimes(c.seconds, c.nanos);
    {
      FaultInjectionEnv env;
      env.setNowMillis(static_cast<std::uint64_t>(c.seconds * 1000 + c.nanos / 1000000 + c.afterMillis));
      BasketSize::remeasure("Test");
      TempDir::write(server() + "Other.log", std::string(4000, 'o'));
      setDirectoryTimes(c.seconds, c.nanos);
      EXPECT_EQ(append(10) == DISK_QUOTA_EXCEEDED, c.seen);
    }
    fs::remove(server() + "Other.log");
    BasketSize::remeasure("Test");
  }
}

// A figure is as old as the walk behind it: an append that outlasts the step of the directory
// times (a slow disk, here a clock moved on by a second during the write) leaves a figure that
// a change made meanwhile, bearing the same time, still makes measure again.
TEST_F(BasketSizeTest, AFigureIsAsOldAsTheWalkBehindIt) {
  const std::int64_t odd =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() | 1;
  ASSERT_EQ(append(1000), OK);
  setDirectoryTimes(odd - 3600, 0);
  FaultInjectionEnv env;
  env.setNowMillis(static_cast<std::uint64_t>(odd - 3600) * 1000 + 200);
  BasketSize::remeasure("Test");
  env.afterNext(Op::Append, [&env] { env.advanceMillis(1000); });
  ASSERT_EQ(append(10), OK);
  TempDir::write(server() + "Other.log", std::string(4000, 'o'));
  setDirectoryTimes(odd - 3600, 0);
  EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
}

// A figure that cannot be read, or that a writer left mid-change, is measured again.
TEST_F(BasketSizeTest, AFigureThatCannotBeTrustedIsMeasuredAgain) {
  const struct {
    const char* what;
    std::function<void(const BasketSizeTest&)> spoil;
  } cases[] = {
      {"garbage", [](const BasketSizeTest& t) { TempDir::write(t.root() + kLockFile, "BASKET-SIZE T 12\n"); }},
      {"lock file removed", [](const BasketSizeTest& t) { fs::remove(t.root() + kLockFile); }},
      {"left changing",
       [](const BasketSizeTest& t) {
         std::string text = TempDir::read(t.root() + kLockFile);
         text[std::string("BASKET-SIZE ").size()] = 'C';
         TempDir::write(t.root() + kLockFile, text);
       }},
      // A written stamp whose nanoseconds no 64-bit clock holds, though a product that wrapped
      // round would make it read as a moment ago.
      {"a stamp beyond any clock",
       [](const BasketSizeTest& t) {
         const auto now =
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
         const unsigned __int128 wrapped = (static_cast<unsigned __int128>(1) << 64) + static_cast<std::uint64_t>(now);
         const std::uint64_t stamp = static_cast<std::uint64_t>(wrapped / 1000000 + 1);
         char field[21];
         std::snprintf(field, sizeof field, "%020llu", static_cast<unsigned long long>(stamp));
         std::string text = TempDir::read(t.root() + kLockFile);
         // "BASKET-SIZE T", then the bytes, the set-aside bytes and the stamp.
         text.replace(14 + 2 * 21, 20, field);
         TempDir::write(t.root() + kLockFile, text);
       }},
      // Each number within what the line leaves for it only once it wrapped round: the root's
      // bytes beyond a figure of 0, the server folder's the rest of 2^64.
      {"numbers that wrap round to the figure",
       [](const BasketSizeTest& t) {
         std::istringstream in(TempDir::read(t.root() + kLockFile));
         std::vector<std::string> fields;
         for (std::string field; in >> field;) fields.push_back(field);
         ASSERT_GE(fields.size(), 12u);  // the head, then at least the root and the server folder
         const auto number = [](std::uint64_t value) {
           char field[21];
           std::snprintf(field, sizeof field, "%020llu", static_cast<unsigned long long>(value));
           return std::string(field);
         };
         fields[2] = number(0);
         fields[3] = number(0);
         for (std::size_t at = 7; at < fields.size(); at += 3) fields[at] = number(0);
         fields[7] = number(9);
         fields[10] = number(std::numeric_limits<std::uint64_t>::max() - 8);
         std::string text;
         for (const std::string& field : fields) text += (text.empty() ? "" : " ") + field;
         TempDir::write(t.root() + kLockFile, text + "\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(append(3000), OK);
    settle();
    c.spoil(*this);
    // Written behind the figure's back, inside a file: only a measure sees it.
    TempDir::write(server() + "Photo.log", std::string(4500, 'p'));
    EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
    EXPECT_EQ(kept(), 4500u);
    fs::remove(server() + "Photo.log");
  }
  // A lock whose content cannot be read or written: every check measures.
  FaultInjectionEnv env;
  env.failAlways(Op::LockContent);
  ASSERT_EQ(append(4000), OK);
  EXPECT_EQ(append(200), OK);
  EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
}

// A writer killed between its append and the figure's update leaves a figure that the next
// check does not trust: the record is there, whole, and counts.
TEST_F(BasketSizeTest, AWriterKilledBeforeTheUpdateLeavesTheFigureToBeMeasured) {
  ASSERT_EQ(append(4000), OK);
  settle();
  const pid_t child = testing::startChild([] {
    FaultInjectionEnv env;
    env.afterNext(Op::Append, [] { ::raise(SIGKILL); });
    append(100);
    return 0;
  });
  ASSERT_EQ(testing::waitChild(child), -SIGKILL);
  EXPECT_EQ(TempDir::read(server() + "Photo.log"), std::string(3999, 'p') + "\n" + std::string(99, 'p') + "\n");
  EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(kept(), 4100u);
}

// Likewise a purge killed once it has replaced the cut file.
TEST_F(BasketSizeTest, APurgeKilledBeforeTheUpdateLeavesTheFigureToBeMeasured) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "1"}});
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", "Photo.log", std::string(30000, 'q')), OK);
  }
  settle();
  const pid_t child = testing::startChild([] {
    Basket basket;
    std::string request;
    if (InternalAccess::writeToBuffer(basket, request) != OK) return 1;
    FaultInjectionEnv env;
    env.afterNext(
        Op::Rename, [] { ::raise(SIGKILL); }, "Photo.log");
    InternalAccess::purgeBasket(basket);
    return 0;
  });
  ASSERT_EQ(testing::waitChild(child), -SIGKILL);
  EXPECT_EQ(treeBytes(), 2u * 30001u);
  EXPECT_EQ(kept(), treeBytes());
}

// The purge of a cut file holds a bounded piece of it, whatever its size.
TEST_F(BasketSizeTest, ThePurgeOfALargeCutFileHoldsABoundedPieceOfIt) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "1024"}});
  const std::string line = std::string(999, 'k') + "\n";
  {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += line;
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(Env::get()->appendFile(server() + "Local_KMx.log", chunk));
  }
  BasketSize::remeasure("Test");
  const pid_t child = testing::startChild([] {
    Basket basket;
    std::string request;
    if (InternalAccess::writeToBuffer(basket, request) != OK) return 1;
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    if (InternalAccess::purgeBasket(basket) != OK) return 2;
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss < 16 * 1024 ? 0 : 3;  // kilobytes
  });
  EXPECT_EQ(testing::waitChild(child), 0);
  const std::uint64_t left = 40u * 1000u * 1000u - 65u * 1000u;
  EXPECT_EQ(fs::file_size(server() + "Local_KMx.log"), left);
  EXPECT_EQ(kept(), left);
}

// Setting a long line aside copies it, then rewrites its file: killed in between, or failing to
// rewrite, the line is in both places, and the figure counts it twice as the tree does.
TEST_F(BasketSizeTest, ASetAsideStoppedBetweenItsCopyAndTheRewriteCountsTheLineTwice) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "256"}, {"basket::disk_space::unit", "Kb"}});
  const std::string content = std::string(132000, 'L') + "\np|\n";
  const std::string aside = root() + "|set-aside/" + kServer + "/Photo.log";
  const struct {
    const char* how;
    bool kill;
  } cases[] = {{"killed", true}, {"rewrite failed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove_all(root() + "|set-aside");
    fs::create_directories(root() + "|set-aside/" + kServer);
    TempDir::write(server() + "Photo.log", content);
    settle();
    const auto sendOnce = [] {
      Basket basket;
      std::string request;
      InternalAccess::writeToBuffer(basket, request);
      return 0;
    };
    if (c.kill) {
      const pid_t child = testing::startChild([&] {
        FaultInjectionEnv env;
        env.afterNext(
            Op::Append, [] { ::raise(SIGKILL); }, "|set-aside");
        return sendOnce();
      });
      ASSERT_EQ(testing::waitChild(child), -SIGKILL);
    } else {
      FaultInjectionEnv env;
      env.failAlways(Op::Rename, std::errc::io_error, "Photo.log");
      sendOnce();
    }
    ASSERT_TRUE(TempDir::read(aside) == content.substr(0, 132001));
    ASSERT_TRUE(TempDir::read(server() + "Photo.log") == content);
    EXPECT_EQ(kept(), treeBytes());
    EXPECT_EQ(append(10), DISK_QUOTA_EXCEEDED);
  }
}

// Setting a line aside holds a bounded piece of its file, whatever the file's size.
TEST_F(BasketSizeTest, ASetAsideHoldsABoundedPieceOfTheFile) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "1024"}});
  const std::string first = std::string(70000, 'L') + "\n";
  const std::string line = std::string(999, 'p') + "\n";
  ASSERT_FALSE(Env::get()->appendFile(server() + "Photo.log", first));
  {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += line;
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(Env::get()->appendFile(server() + "Photo.log", chunk));
  }
  BasketSize::remeasure("Test");
  const pid_t child = testing::startChild([] {
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    Basket basket;
    std::string request;
    if (InternalAccess::writeToBuffer(basket, request) != OK) return 1;
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss < 16 * 1024 ? 0 : 3;  // kilobytes
  });
  EXPECT_EQ(testing::waitChild(child), 0);
  EXPECT_TRUE(TempDir::read(root() + "|set-aside/" + kServer + "/Photo.log") == first);
  EXPECT_EQ(fs::file_size(server() + "Photo.log"), 40u * 1000u * 1000u);
  EXPECT_EQ(kept(), treeBytes());
}

// What a figure marked trusted says, next to what the tree holds: whenever its directories bear
// the times it was written with, it is exact, however the writers and senders that kept it died.
struct KeptRecord {
  bool trusted = false;
  std::uint64_t bytes = 0;
  std::vector<std::pair<std::string, std::int64_t>> directories;  // path below the root, time
};

// The line as written: "BASKET-SIZE", the state, bytes, set-aside bytes, stamp, the number of
// directories, then each directory's time, bytes and path ("." for the root, "%XX" for other
// bytes).
KeptRecord readKept(const std::string& lockFile) {
  KeptRecord kept;
  const std::string text = TempDir::read(lockFile);
  if (text.size() < 14 || text.compare(0, 12, "BASKET-SIZE ") != 0) return kept;
  std::istringstream fields(text.substr(14));
  std::uint64_t aside = 0;
  std::uint64_t stamp = 0;
  std::size_t count = 0;
  if (!(fields >> kept.bytes >> aside >> stamp >> count)) return kept;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t time = 0;
    std::uint64_t bytes = 0;
    std::string written;
    if (!(fields >> time >> bytes >> written)) return kept;
    std::string path;
    for (std::size_t at = 0; at < written.size(); ++at) {
      if (written[at] == '%' && at + 2 < written.size()) {
        path += static_cast<char>(std::stoi(written.substr(at + 1, 2), nullptr, 16));
        at += 2;
      } else {
        path += written[at];
      }
    }
    kept.directories.emplace_back(path == "." ? "" : path + "/", time);
  }
  kept.trusted = text[12] == 'T';
  return kept;
}

std::int64_t modifiedAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST(BasketSizeCrash, KilledWritersAndSendersNeverLeaveAWrongTrustedFigure) {
  testing::BasketStandIn stand;
  const std::string root = stand.root();
  std::mt19937 random(20270102);
  // What the child tells of its records is not needed here.
  const int sink = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(sink, 0);
  int checked = 0;
  for (int round = 0; round < 10; ++round) {
    const std::string home = stand.home().path();
    const std::string roundText = std::to_string(round);
    const std::string fd = std::to_string(sink);
    char* const args[] = {const_cast<char*>(VELORA_BASKET_CRASH_CHILD), const_cast<char*>(home.c_str()),
                          const_cast<char*>(roundText.c_str()), const_cast<char*>(fd.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, VELORA_BASKET_CRASH_CHILD, nullptr, nullptr, args, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    ::kill(child, SIGKILL);
    testing::waitChild(child);
    const KeptRecord kept = readKept(root + kLockFile);
    if (!kept.trusted || kept.directories.empty()) continue;
    if (!std::all_of(kept.directories.begin(), kept.directories.end(),
                     [&root](const std::pair<std::string, std::int64_t>& directory) {
                       return modifiedAt(root + directory.first) == directory.second;
                     })) {
      continue;
    }
    ++checked;
    std::uint64_t tree = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().filename() != kLockFile) tree += entry.file_size();
    }
    EXPECT_EQ(kept.bytes, tree) << "round " << round;
  }
  ::close(sink);
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace VLR

// The companion files under faults, a process killed while saving and a second process on the
// same home; the cache's scratch names and what a killed pass leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "CacheHarness.h"
#include "api/Conversions.h"
#include "framework/InternalAccess.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using testing::field;
using testing::md5;
using testing::TempDir;
using Op = FaultInjectionEnv::Op;

// Checks that the cache's files on disk stay consistent through injected faults, killed processes
// and concurrent use. The fixture stores one file, "A", with one use, and that count then serves
// as the measure: a completed lookup adds one, and a lost update shows as a number that is too
// low. Child processes work on the same home directory as the test. restart() discards the state
// in memory and runs init again, so the checks after it see what was really saved.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A set makes the comparison independent of directory order. Only the top level is listed, so a
// stray subdirectory shows up under its own name.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

bool holdsTemporaryFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (tools::isTemporaryName(entry.path().filename().string())) return true;
  }
  return false;
}

// A home whose cache was activated by an order and holds the file "A" with one use.
class SharedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_.startActive();
    // startActive() activates in memory only, and init alone leaves a cache inactive. This second
    // order is saved, so the cache is still active after restart().
    ASSERT_EQ(CacheProbe::activate(YES, YES), OK);
    ASSERT_EQ(add("A", "a.bin", "alpha"), OK);
  }

  long add(const std::string& id, const std::string& name, const std::string& content) const {
    File file = cache_.download(id, name, content);
    File* record = &file;
    return Cache::addFile(record);
  }
  long find(const std::string& id, const std::string& name, const std::string& into) const {
    std::filesystem::create_directories(cache_.home().file(into));
    File file(id);
    file.setName(name);
    file.setTempUri(cache_.home().file(into + "/" + name));
    File* record = &file;
    return Cache::findFile(record);
  }
  unsigned long usesOf(const std::string& id) const {
    unsigned long uses = 0;
    fromString(field(cache_.record(id), 3), uses);
    return uses;
  }
  // A start-up of another process on the same home.
  void restart() const {
    InternalAccess::resetCacheForTesting();
    ASSERT_EQ(Cache::init(), OK);
  }
  bool rebuiltAny() const { return cache_.log().contains("signature: "); }

  // Large enough for the 51 small archives of the two-process test. An eviction would turn field 5
  // of some records to NO and spoil its checks.
  CacheHome cache_{ConfigEntries{{"cache::size", "10"}, {"cache::size::unit", "Mb"}}};
};

TEST_F(SharedCache, FaultAtAnyStepOfASaveLeavesTheOldOrTheNewFileAndNoRebuild) {
  const Op ops[] = {Op::Lock, Op::Read, Op::Write, Op::Rename, Op::Delete};
  unsigned long uses = usesOf("A");
  for (const Op op : ops) {
    for (int nth = 1; nth <= 3; ++nth) {
      const std::string label = std::to_string(static_cast<int>(op)) + "/" + std::to_string(nth);
      {
        FaultInjectionEnv env;
        env.failNth(op, nth, std::errc::no_space_on_device, "info/");
        // Both results are ignored, since either call may fail under the fault. What counts is the
        // state on disk once env is gone.
        find("A", "a.bin", "extract");
        CacheProbe::activate(YES, YES);
      }
      EXPECT_TRUE(CacheHome::verifies(cache_.statsFile())) << label;
      EXPECT_TRUE(CacheHome::verifies(cache_.configFile())) << label;
      EXPECT_FALSE(holdsTemporaryFiles(cache_.home().file("info"))) << label;
      restart();
      EXPECT_TRUE(cache_.active()) << label;
      const unsigned long now = usesOf("A");
      // Each round tries a single lookup, so the count may stay, if the fault stopped the save, or
      // rise by one, if the fault struck elsewhere or was not reached. Any other number means a
      // damaged or lost record.
      EXPECT_TRUE(now == uses || now == uses + 1) << label << ": " << uses << " then " << now;
      uses = now;
    }
  }
  EXPECT_FALSE(rebuiltAny());
}

TEST_F(SharedCache, ProcessKilledWhileSavingLeavesTheOldOrTheNewState) {
  unsigned long uses = usesOf("A");
  for (int round = 0; round < 16; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = testing::startChild([&] {
      ::close(ready[0]);
      for (bool first = true;; first = false) {
        find("A", "a.bin", "extract");
        CacheProbe::activate(YES, YES);
        // Signals only after one complete lookup and activation, so every round adds at least one
        // saved use: 1 from the fixture and 16 rounds give the 17 checked at the end.
        if (first && ::write(ready[1], "r", 1) != 1) return 1;
      }
    });
    ::close(ready[1]);
    char signal = 0;
    // Blocks until the saver has finished its first pass. The parent has closed its own write end,
    // so a saver that dies early makes read return 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    // Spreads the kill over different moments of a save, from 500 to 12499 microseconds. Round 7,
    // for example, waits 500 + 13517 % 12000 = 2017.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + (round * 1931) % 12000));
    ::kill(saver, SIGKILL);
    // A negative result names the signal that ended the child. This proves that it was killed in
    // its loop and did not return 1 by itself.
    ASSERT_EQ(testing::waitChild(saver), -SIGKILL);

    restart();
    EXPECT_TRUE(cache_.active()) << round;
    const unsigned long now = usesOf("A");
    EXPECT_GE(now, uses) << round << ": use count fell back";
    uses = now;
    // What the killed process was writing is recognised as its leftover.
    ASSERT_EQ(tools::removeLeftoverTemporaryFiles(cache_.home().file("info")), OK);
    EXPECT_FALSE(holdsTemporaryFiles(cache_.home().file("info"))) << round;
  }
  EXPECT_GE(uses, 17UL) << "each saver saved at least once";
  EXPECT_FALSE(rebuiltAny());
}

TEST_F(SharedCache, ReaderWithoutTheLockNeverSeesContentAndSignatureApart) {
  // The loop never returns, so the return type is spelled out; otherwise it would be deduced as
  // void. Only the kill below ends this child.
  const pid_t saver = testing::startChild([this]() -> int {
    for (;;) {
      find("A", "a.bin", "extract");
      CacheProbe::activate(YES, YES);
    }
  });
  int mismatches = 0;
  for (int i = 0; i < 300; ++i) {
    if (tools::verifyFileSignature(cache_.statsFile(), build::CACHE_SIGNING_KEY) != OK) ++mismatches;
    if (tools::verifyFileSignature(cache_.configFile(), build::CACHE_SIGNING_KEY) != OK) ++mismatches;
  }
  ::kill(saver, SIGKILL);
  testing::waitChild(saver);
  EXPECT_EQ(mismatches, 0);
}

TEST_F(SharedCache, TwoProcessesLookingUpAndInsertingLoseNoUpdate) {
  const int kRounds = 25;
  const auto hammer = [this](int who) {
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
      // Each process extracts into its own directory and, below, downloads under its own file
      // name, so the two share nothing but the cache itself.
      if (find("A", "a.bin", "extract" + std::to_string(who)) != OK) ++failures;
      const std::string id = "P" + std::to_string(who) + "-" + std::to_string(i);
      if (add(id, "p" + std::to_string(who) + ".bin", id) != OK) ++failures;
    }
    return failures;
  };
  const pid_t first = testing::startChild([&] { return hammer(1); });
  const pid_t second = testing::startChild([&] { return hammer(2); });
  EXPECT_EQ(testing::waitChild(first), 0);
  EXPECT_EQ(testing::waitChild(second), 0);

  restart();
  // 1 use from the fixture plus 25 lookups in each of two processes gives 51. A rewrite based on
  // statistics read before the other process saved would lose some of them. The record count below
  // is also 1 + 50.
  EXPECT_EQ(usesOf("A"), 1UL + 2 * kRounds) << "every use counted";
  for (int who = 1; who <= 2; ++who) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = "P" + std::to_string(who) + "-" + std::to_string(i);
      EXPECT_EQ(field(cache_.record(id), 5), "YES") << id;
      EXPECT_EQ(field(cache_.record(id), 6), md5(id)) << id;
    }
  }
  EXPECT_EQ(cache_.records().size(), 1U + 2 * kRounds);
  EXPECT_TRUE(cache_.active());
  EXPECT_FALSE(rebuiltAny());
}

TEST_F(SharedCache, ScratchNamesNeverMeetAnIdentifier) {
  // Valid identifiers that look like working names. If the rebuild extracted "A" to "A.temp" or
  // "temp_dir" inside the cache directory, it would overwrite these archives.
  ASSERT_EQ(add("A.temp", "b.bin", "bravo"), OK);
  ASSERT_EQ(add("temp_dir", "c.bin", "charlie"), OK);
  // A tampered statistics file is rebuilt from the archives: each is extracted on the way.
  TempDir::write(cache_.statsFile(), TempDir::read(cache_.statsFile()) + "X|1|1|1|YES|s|1|x|\r\n");
  restart();
  // The appended line breaks the signature, so the whole file is given up and the records, digests
  // and names below come from the archives.
  EXPECT_TRUE(cache_.log().contains("New VELORA Cache statistics file generated successfully"));
  const struct {
    const char* id;
    const char* name;
    const char* content;
  } files[] = {{"A", "a.bin", "alpha"}, {"A.temp", "b.bin", "bravo"}, {"temp_dir", "c.bin", "charlie"}};
  for (const auto& f : files) {
    EXPECT_EQ(field(cache_.record(f.id), 5), "YES") << f.id;
    EXPECT_EQ(field(cache_.record(f.id), 6), md5(f.content)) << f.id;
    EXPECT_EQ(field(cache_.record(f.id), 8), f.name) << f.id;
  }
  EXPECT_EQ(namesIn(cache_.cacheDir()), (std::set<std::string>{"A", "A.temp", "temp_dir"}));
  for (const auto& f : files) {
    ASSERT_EQ(find(f.id, f.name, "extract"), OK) << f.id;
    EXPECT_EQ(TempDir::read(cache_.home().file(std::string("extract/") + f.name)), f.content);
  }
  EXPECT_FALSE(cache_.log().contains("Intruder file"));
}

TEST_F(SharedCache, StartUpRemovesWhatAKilledPassLeftBehind) {
  const pid_t ended = testing::endedProcessId();
  const std::string archiveLeftover = testing::leftoverBeside(cache_.archive("B"), ended);
  TempDir::write(archiveLeftover, std::string(4000, 'x'));
  // An identifier with '|' is refused by the cache, so this directory name cannot coincide with
  // one.
  const std::string scratch = cache_.home().file("temp/cache|scratch/");
  TempDir::write(scratch + "A", "half extracted");
  TempDir::write(scratch + "|entries/a.bin", "half extracted");
  TempDir::write(cache_.statsFile() + ".sig", "from an older version");
  TempDir::write(cache_.configFile() + ".sig", "from an older version");
  restart();
  EXPECT_EQ(namesIn(cache_.cacheDir()), (std::set<std::string>{"A"}));
  EXPECT_FALSE(exists(scratch + "A"));
  EXPECT_FALSE(exists(scratch + "|entries"));
  EXPECT_FALSE(exists(cache_.statsFile() + ".sig"));
  EXPECT_FALSE(exists(cache_.configFile() + ".sig"));
  EXPECT_EQ(cache_.records().size(), 1U);
  EXPECT_EQ(usesOf("A"), 1UL);
  EXPECT_TRUE(cache_.active());
  EXPECT_FALSE(cache_.log().contains("Intruder file"));
}

TEST_F(SharedCache, PassGoesOnWhenTheLockCannotBeTaken) {
  FaultInjectionEnv env;
  // No path is given, so the fault is not limited to one file. The lock is not a condition for the
  // lookup: the hit is served and counted, 1 to 2, and the failure is only logged.
  env.failAlways(Op::Lock, std::errc::no_lock_available);
  EXPECT_EQ(find("A", "a.bin", "extract"), OK);
  EXPECT_EQ(usesOf("A"), 2UL);
  EXPECT_TRUE(cache_.log().contains("Error locking <" + cache_.home().file("info/CACHE.lock") + ">"));
}

// A lookup reads the statistics before it locks. Another process that rewrites them just then
// must not lose its update to the lookup's rewrite, and a miss needs no lock at all.
TEST_F(SharedCache, LookupThatReadBeforeAnotherProcessRewroteReadsAgainUnderTheLock) {
  FaultInjectionEnv env;
  // Runs when the lookup has read the statistics but does not hold the lock yet. The child
  // completes its insertion in that gap, so a rewrite from the earlier reading would erase B.
  env.beforeNextLock([this] {
    const pid_t other = testing::startChild([this] { return add("B", "b.bin", "beta") == OK ? 0 : 1; });
    EXPECT_EQ(testing::waitChild(other), 0);
  });
  EXPECT_EQ(find("A", "a.bin", "extract"), OK);
  EXPECT_EQ(usesOf("A"), 2UL);
  EXPECT_EQ(field(cache_.record("B"), 6), md5("beta")) << "the other process's insertion is kept";
  // The second reading happens under the lock already taken, so the lookup needs just one.
  EXPECT_EQ(env.calls(Op::Lock), 1);

  // At DEBUG a miss traces the records it passed, under the lock; below, it takes none.
  log::Log::setTraceLevel(INFORMATION);
  const int locks = env.calls(Op::Lock);
  EXPECT_EQ(find("MISSING", "m.bin", "extract"), NOT_FOUND);
  EXPECT_EQ(env.calls(Op::Lock), locks) << "a miss changes nothing and takes no lock";
  EXPECT_TRUE(cache_.log().contains("Statistic record for file <MISSING> not found"));
  EXPECT_EQ(find("B", "b.bin", "extract"), OK);
  EXPECT_EQ(env.calls(Op::Lock), locks + 1);
  EXPECT_EQ(usesOf("A"), 2UL);
  EXPECT_EQ(usesOf("B"), 2UL);
}

}  // namespace
}  // namespace VLR

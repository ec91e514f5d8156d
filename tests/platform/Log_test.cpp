#include "platform/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "api/VLR_Types.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace log {
namespace {

using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::resetForTesting(); }
  void TearDown() override { Log::resetForTesting(); }

  std::string logDir() const { return dir_.file("log/"); }
  std::string text(const std::string& name = "velora.log") const { return TempDir::read(logDir() + name); }
  // The file and the rotated ones.
  std::string allFiles() const {
    std::string all = text();
    for (int i = 1; i <= 5; ++i) all += text("velora.log." + std::to_string(i));
    return all;
  }

  TempDir dir_;
};

TEST_F(LogTest, OneLinePerMessageWithTimeLevelAndLocation) {
  Log::setLogDir(logDir());
  ASSERT_EQ(Log::init(), OK);
  logTrace(WARNING, "first\r\nsecond", "Cache::init");
  const std::vector<std::string> all = lines(text());
  ASSERT_EQ(all.size(), 1U);
  // "YYYY-MM-DD HH:MM:SS.mmm " then the level, the location and the message.
  ASSERT_GT(all[0].size(), 24U);
  const std::string stamp = all[0].substr(0, 24);
  for (std::size_t i : {4U, 7U}) EXPECT_EQ(stamp[i], '-') << stamp;
  for (std::size_t i : {13U, 16U}) EXPECT_EQ(stamp[i], ':') << stamp;
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[19], '.');
  EXPECT_EQ(stamp[23], ' ');
  EXPECT_EQ(all[0].substr(24), "WARNING Cache::init - first  second");
}

TEST_F(LogTest, MessagesBeforeInitAreWrittenByItAtTheFinalLevel) {
  Log::setLogDir(logDir());
  logTrace(DEBUG, "early debug", "A::a");
  logTrace(INFORMATION, "early information", "A::a");
  Log::setTraceLevel(INFORMATION);
  EXPECT_FALSE(std::filesystem::exists(logDir()));
  ASSERT_EQ(Log::init(), OK);
  logTrace(DEBUG, "late debug", "A::a");
  logTrace(ERROR, "late error", "A::a");
  EXPECT_THAT(text(), Not(HasSubstr("debug")));
  EXPECT_THAT(text(), HasSubstr("early information"));
  EXPECT_THAT(text(), HasSubstr("late error"));
  EXPECT_LT(text().find("early information"), text().find("late error"));
}

TEST_F(LogTest, RotatesAtTheMaximumSizeKeepingFiveFiles) {
  Log::setLogDir(logDir());
  Log::setMaxLogSize(200);
  ASSERT_EQ(Log::init(), OK);
  for (int i = 0; i < 40; ++i) logTrace(ERROR, "message number " + std::to_string(i), "Test::rotate");
  // A file is rotated once it holds the size, so by less than a line more.
  const std::size_t longest = lines(text()).back().size() + 1;
  for (int i = 1; i <= 5; ++i) {
    const std::string rotated = text("velora.log." + std::to_string(i));
    EXPECT_GE(rotated.size(), 200U) << i;
    EXPECT_LT(rotated.size(), 200U + longest) << i;
  }
  EXPECT_LT(text().size(), 200U + longest);
  EXPECT_FALSE(std::filesystem::exists(logDir() + "velora.log.6"));
  EXPECT_THAT(text(), HasSubstr("message number 39"));
  EXPECT_THAT(text("velora.log.1"), Not(HasSubstr("message number 39")));
}

// The rotation's lock file is another program's to empty (a clean-up of "velora.log*"): the
// writer goes on, and rotates on.
TEST_F(LogTest, ALockFileEmptiedByAnotherProgramLeavesTheWriterWriting) {
  Log::setLogDir(logDir());
  Log::setMaxLogSize(200);
  ASSERT_EQ(Log::init(), OK);
  for (int i = 0; i < 10; ++i) logTrace(ERROR, "before " + std::to_string(i), "Test::rotate");
  ASSERT_TRUE(std::filesystem::exists(logDir() + "velora.log.lock"));
  std::filesystem::resize_file(logDir() + "velora.log.lock", 0);
  for (int i = 0; i < 10; ++i) logTrace(ERROR, "after " + std::to_string(i), "Test::rotate");
  EXPECT_THAT(text(), HasSubstr("after 9"));
  EXPECT_TRUE(std::filesystem::exists(logDir() + "velora.log.2"));
}

TEST_F(LogTest, TwoProcessesRotateTheSharedFileOnceEachTimeItIsFull) {
  const unsigned long kMax = 20000;
  // About four files' worth in all, so that none is rotated off the end.
  const int kLines = 600;
  // Each writer waits for the other's word in the middle of each block of its lines, so that
  // neither runs ahead by more than a block: they write at the same time from start to end.
  const int kBlock = 20;
  int turns[2][2];
  ASSERT_EQ(::pipe(turns[0]), 0);
  ASSERT_EQ(::pipe(turns[1]), 0);
  std::vector<pid_t> writers;
  for (int p = 0; p < 2; ++p) {
    writers.push_back(testing::startChild([&, p] {
      // Only the other writer may hold this one's pipe open, so that its end shows.
      ::close(turns[p][1]);
      ::close(turns[1 - p][0]);
      Log::resetForTesting();
      Log::setLogDir(logDir());
      Log::setMaxLogSize(kMax);
      if (Log::init() != OK) return 1;
      for (int i = 0; i < kLines; ++i) {
        logTrace(INFORMATION, "process " + std::to_string(p) + " line " + std::to_string(i), "Test::write");
        char word = 'w';
        if (i % kBlock == kBlock / 2 && ::write(turns[1 - p][1], &word, 1) != 1) return 2;
        if (i % kBlock == kBlock - 1 && ::read(turns[p][0], &word, 1) != 1) return 3;
      }
      return 0;
    }));
  }
  for (auto& pipe : turns) {
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  for (pid_t writer : writers) EXPECT_EQ(testing::waitChild(writer), 0);

  std::vector<std::string> names;
  for (int i = 5; i >= 1; --i) {
    const std::string name = "velora.log." + std::to_string(i);
    if (std::filesystem::exists(logDir() + name)) names.push_back(name);
  }
  names.push_back("velora.log");
  ASSERT_GE(names.size(), 3U) << "the log rotated while both wrote";
  // Oldest file first: every line whole, each process's lines in the order written and all of
  // them there, and each file's times after those of the file before it.
  std::vector<int> next = {0, 0};
  std::string latestBefore;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string content = text(name);
    if (name != "velora.log") {
      EXPECT_GE(content.size(), kMax);
    }
    std::string earliest = "9";
    std::string latest;
    for (const std::string& line : lines(content)) {
      int p = -1;
      int i = -1;
      ASSERT_GT(line.size(), 24U) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + 24, "INFORMATION Test::write - process %d line %d", &p, &i), 2) << line;
      ASSERT_TRUE(p == 0 || p == 1) << line;
      EXPECT_EQ(line.substr(24),
                "INFORMATION Test::write - process " + std::to_string(p) + " line " + std::to_string(i));
      EXPECT_EQ(i, next[p]) << line;
      next[p] = i + 1;
      const std::string time = line.substr(0, 23);
      earliest = std::min(earliest, time);
      latest = std::max(latest, time);
    }
    EXPECT_LE(latestBefore, earliest) << "times of the file before run into this one";
    latestBefore = latest;
  }
  EXPECT_EQ(next, (std::vector<int>{kLines, kLines}));
}

// How many of the lines "<word> 0" ... "<word> count-1" a text holds.
int linesHeld(const std::string& text, const std::string& word, int count) {
  int held = 0;
  for (int i = 0; i < count; ++i) {
    if (text.find(" - " + word + " " + std::to_string(i) + "\n") != std::string::npos) ++held;
  }
  return held;
}

// Another program deletes or moves the file while the process logs: the lines that follow go to
// a velora.log again from the next millisecond of the clock on, whatever the maximum size.
TEST_F(LogTest, AFileThatAnotherProgramTookAwayIsOpenedAgain) {
  const struct {
    const char* what;
    std::function<void(const std::string& log)> takeAway;
  } cases[] = {
      {"deleted", [](const std::string& log) { fs::remove(log); }},
      {"moved away", [](const std::string& log) { fs::rename(log, log + ".saved"); }},
      {"replaced",
       [](const std::string& log) {
         TempDir::write(log + ".new", "");
         fs::rename(log + ".new", log);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log::resetForTesting();
    fs::remove_all(logDir());
    FaultInjectionEnv env;
    env.setNowMillis(1800000000000ULL);
    Log::setLogDir(logDir());
    ASSERT_EQ(Log::init(), OK);
    logTrace(ERROR, "before 0", "Test::log");
    c.takeAway(logDir() + "velora.log");
    env.advanceMillis(1);
    for (int i = 0; i < 400; ++i) logTrace(ERROR, "after " + std::to_string(i), "Test::log");
    EXPECT_EQ(linesHeld(text(), "after", 400), 400);
    EXPECT_THAT(text(), Not(HasSubstr("before")));
    EXPECT_EQ(linesHeld(text("velora.log.saved"), "after", 400), 0);
  }
}

// An opening of the file that fails once (its name taken by a directory, as when no inode or
// space is left) does not stop the log: it is opened again once room came back, and the lines
// in between stay in the file that was open where it still has a name.
TEST_F(LogTest, AFailedOpeningOfTheNextFileDoesNotStopTheLog) {
  const struct {
    const char* what;
    bool linesKept;  // the file open when the opening failed still has a name
    std::function<void(FaultInjectionEnv& env, const std::string& log)> spoil;
  } cases[] = {
      {"after its own rotation", true,
       [](FaultInjectionEnv& env, const std::string& log) {
         env.afterNext(
             FaultInjectionEnv::Op::Rename, [log] { fs::create_directory(log); }, "velora.log -> ");
       }},
      {"after another program deleted it", false,
       [](FaultInjectionEnv& env, const std::string& log) {
         fs::remove(log);
         fs::create_directory(log);
         env.advanceMillis(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log::resetForTesting();
    fs::remove_all(logDir());
    FaultInjectionEnv env;
    env.setNowMillis(1800000000000ULL);
    const std::string log = logDir() + "velora.log";
    Log::setLogDir(logDir());
    // Each side's lines fill about two files: the first of them rotates the file.
    Log::setMaxLogSize(1000);
    ASSERT_EQ(Log::init(), OK);
    c.spoil(env, log);
    for (int i = 0; i < 40; ++i) logTrace(ERROR, "meanwhile " + std::to_string(i), "Test::log");
    ASSERT_TRUE(fs::is_directory(log));
    fs::remove(log);
    env.advanceMillis(1000);
    for (int i = 0; i < 40; ++i) logTrace(ERROR, "after " + std::to_string(i), "Test::log");
    EXPECT_EQ(linesHeld(allFiles(), "after", 40), 40);
    EXPECT_THAT(text(), HasSubstr(" - after 39\n"));
    if (c.linesKept) {
      EXPECT_EQ(linesHeld(allFiles(), "meanwhile", 40), 40);
    }
  }
}

// While no file is open (the deleted one let go, its successor not to be made: no space left),
// lines are answered FAILED and the opening is tried at most once a second, not at every line.
TEST_F(LogTest, WhileNoFileIsOpenTheOpeningIsTriedAtMostOnceASecond) {
  FaultInjectionEnv env;
  env.setNowMillis(1800000000000ULL);
  Log::setLogDir(logDir());
  ASSERT_EQ(Log::init(), OK);
  fs::remove(logDir() + "velora.log");
  env.failAlways(FaultInjectionEnv::Op::Open, std::errc::no_space_on_device, "velora.log");
  const int openedBefore = env.calls(FaultInjectionEnv::Op::Open);
  int failed = 0;
  for (int i = 0; i < 2500; ++i) {
    env.advanceMillis(1);
    if (Log::getInstance()->trace(ERROR, "dropped " + std::to_string(i), "Test::log") == FAILED) ++failed;
  }
  EXPECT_EQ(failed, 2500);
  // At the first line, then a second and two seconds later.
  EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Open) - openedBefore, 3);
  env.clearFaults();
  env.advanceMillis(1000);
  EXPECT_EQ(Log::getInstance()->trace(ERROR, "room again", "Test::log"), OK);
  EXPECT_THAT(text(), HasSubstr(" - room again\n"));
}

TEST_F(LogTest, CurrentTraceFileIsTheBareNameOnceStarted) {
  std::string name = "x";
  EXPECT_EQ(Log::getCurrentTraceFile(name), NOT_INITIALIZED);
  EXPECT_EQ(name, "");
  Log::setLogDir(logDir());
  ASSERT_EQ(Log::init(), OK);
  EXPECT_EQ(Log::getCurrentTraceFile(name), OK);
  EXPECT_EQ(name, "velora.log");
}

TEST_F(LogTest, UnwritableDirectoryFailsInitAndKeepsTheMessages) {
  TempDir::write(dir_.file("blocker"), "a file where the directory should be");
  Log::setLogDir(dir_.file("blocker/log/"));
  logTrace(INFORMATION, "kept", "A::a");
  EXPECT_EQ(Log::init(), ERROR_FILE_OPENING);
  Log::setLogDir(logDir());
  ASSERT_EQ(Log::init(), OK);
  EXPECT_THAT(text(), HasSubstr("kept"));
}

}  // namespace
}  // namespace log
}  // namespace VLR

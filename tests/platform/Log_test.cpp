#include "platform/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "api/VLR_Types.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace VLR {
namespace log {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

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

#include "platform/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "api/VLR_Types.h"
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
  EXPECT_LE(text().size(), 200U);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(std::filesystem::exists(logDir() + "velora.log." + std::to_string(i))) << i;
  EXPECT_FALSE(std::filesystem::exists(logDir() + "velora.log.6"));
  EXPECT_THAT(text(), HasSubstr("message number 39"));
  EXPECT_THAT(text("velora.log.1"), Not(HasSubstr("message number 39")));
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

#include "platform/Checksum.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/VLR_Types.h"
#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

using testing::FaultInjectionEnv;
using testing::TempDir;

TEST(MD5Digest, KnownDigestsInLowerCase) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::string hex;
    EXPECT_EQ(MD5::getStringSignature(c.text, hex), OK);
    EXPECT_EQ(hex, c.hex);
    TempDir::write(dir.file("f"), c.text);
    EXPECT_EQ(MD5::getFileSignature(dir.file("f"), hex), OK);
    EXPECT_EQ(hex, c.hex);
  }
}

TEST(MD5Digest, LargeFileIsReadInChunks) {
  TempDir dir;
  std::string big(300 * 1024 + 7, 'x');
  TempDir::write(dir.file("big"), big);
  std::string fromFile;
  std::string fromText;
  ASSERT_EQ(MD5::getFileSignature(dir.file("big"), fromFile), OK);
  ASSERT_EQ(MD5::getStringSignature(big, fromText), OK);
  EXPECT_EQ(fromFile, fromText);
}

TEST(MD5Digest, UnreadableFileClearsTheDigest) {
  TempDir dir;
  std::string hex = "stale";
  EXPECT_EQ(MD5::getFileSignature(dir.file("missing"), hex), ERROR_FILE_OPENING);
  EXPECT_EQ(hex, "");
}

class FileSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override { TempDir::write(file_, content_); }

  TempDir dir_;
  const std::string file_ = dir_.file("CACHE_STATS.info");
  const std::string content_ = "--- banner ---\r\n\r\nline|1\r\n";
  const std::string key_ = "0123456789abcdef";
};

TEST_F(FileSignatureTest, SignedFileKeepsItsContentAndVerifies) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_EQ(TempDir::read(file_), content_);
  EXPECT_EQ(verifyFileSignature(file_, key_), OK);
  EXPECT_EQ(stripFileSignature(file_), OK);
  EXPECT_EQ(TempDir::read(file_), content_);
  EXPECT_EQ(verifyFileSignature(file_, key_), NOT_SIGNED);
  EXPECT_EQ(stripFileSignature(file_), OK);
}

TEST_F(FileSignatureTest, TamperingIsDetected) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_EQ(verifyFileSignature(file_, "another key 1234"), NOT_VALID);
  TempDir::write(file_, content_ + "intruder|2\r\n");
  EXPECT_EQ(verifyFileSignature(file_, key_), NOT_VALID);
  TempDir::write(file_ + ".sig", "not hex\n");
  EXPECT_EQ(verifyFileSignature(file_, key_), NOT_VALID);
  EXPECT_EQ(verifyFileSignature(dir_.file("missing"), key_), ERROR_FILE_OPENING);
}

TEST_F(FileSignatureTest, TheKeyNeverReachesTheSignatureFile) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_EQ(TempDir::read(file_ + ".sig").find(key_), std::string::npos);
}

TEST_F(FileSignatureTest, FailedSignatureWriteKeepsTheOldSignature) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  const std::string before = TempDir::read(file_ + ".sig");
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Rename);
  EXPECT_EQ(addFileSignature(file_, key_), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::read(file_ + ".sig"), before);
}

}  // namespace
}  // namespace tools
}  // namespace VLR

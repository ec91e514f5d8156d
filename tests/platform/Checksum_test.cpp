/*
 * Checks MD5 digests against fixed values, and keyed signatures that are kept as the last line of
 * the signed text. The fixture writes one unsigned file before each of its tests, which then sign,
 * read, verify, strip or alter it and compare the result with the content first written. Expected
 * signature lines come from a separate OpenSSL call, so the code under test is not measured
 * against itself.
 */
#include "platform/Checksum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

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
    // A std::string, since the third text holds a zero byte at which a C string would end.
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
  // 307207 bytes: the 7 beyond 300 KiB leave a short last piece for a reader that goes in blocks
  // of whole KiB.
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
  // Starts non-empty, so that the check below proves the failing call cleared it.
  std::string hex = "stale";
  EXPECT_EQ(MD5::getFileSignature(dir.file("missing"), hex), ERROR_FILE_OPENING);
  EXPECT_EQ(hex, "");
}

class FileSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override { TempDir::write(file_, content_); }

  // Searching back from size - 2 passes over the newline that ends the file. For "a\nb\n" the
  // search starts at index 2, finds index 1 and returns "b\n". If there is no earlier newline,
  // npos + 1 wraps to 0 and the whole text is returned. The text must hold at least two
  // characters.
  std::string lastLine() const {
    const std::string text = TempDir::read(file_);
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start + 1);
  }

  // Must stay above file_: members are initialised in the order of declaration, and file_ is built
  // from it.
  TempDir dir_;
  const std::string file_ = dir_.file("CACHE_STATS.info");
  // Starts with the same dashes as a signature line and ends in CRLF, which the signature line has
  // to take over.
  const std::string content_ = "--- banner ---\r\n\r\nline|1\r\n";
  const std::string key_ = "0123456789abcdef";
};

// OpenSSL's one-shot HMAC in lower-case hexadecimal: the reference for the signature lines.
std::string referenceMac(const std::string& key, const std::string& text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &size);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The high half of the byte goes first: 0x5b gives '5', then 'b'.
  for (unsigned int i = 0; i < size; ++i) hex.append(1, digits[mac[i] >> 4]).append(1, digits[mac[i] & 0x0F]);
  return hex;
}

// Keys taken in turn in one thread: each text is signed with its own key, never with the one
// used just before, and as OpenSSL's HMAC-SHA256 signs it.
TEST(TextSignature, EachTextIsSignedWithItsOwnKey) {
  struct Case {
    // The lengths cover what HMAC treats differently: keys within the 64-byte block of SHA-256,
    // one of 131 bytes that is hashed down first, and an empty one.
    std::string key;
    std::string text;
  } cases[] = {
      {"Jefe", "what do ya want for nothing?\n"},
      {std::string(20, '\x0b'), "Hi There\r\n"},
      {std::string(131, '\xaa'), "a key longer than the block\n"},
      {"", "an empty key\n"},
  };
  // The second round lets the first key follow the last, so that a state left by the empty key
  // would show.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      // The signature line ends as the text does. "Hi There\r\n" has 10 characters, and the
      // carriage return at index 8 decides for CRLF.
      const bool crlf = c.text.size() >= 2 && c.text[c.text.size() - 2] == '\r';
      EXPECT_EQ(signText(c.text, c.key),
                c.text + "--- HMAC-SHA256 " + referenceMac(c.key, c.text) + " ---" + (crlf ? "\r\n" : "\n"))
          << c.text;
    }
  }
  // A fixed digest pins the reference itself, as a mistake in the helper could otherwise match the
  // same mistake in signText.
  EXPECT_EQ(referenceMac("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST_F(FileSignatureTest, SignatureIsTheLastLineOfTheFileAndTheReaderGetsTheContentWithoutIt) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_THAT(lastLine(), ::testing::MatchesRegex("--- HMAC-SHA256 [0-9a-f]{64} ---\r\n"));
  EXPECT_EQ(TempDir::read(file_).compare(0, content_.size(), content_), 0);
  EXPECT_FALSE(std::filesystem::exists(file_ + ".sig"));
  std::string content;
  EXPECT_EQ(readSignedFile(file_, key_, content), OK);
  EXPECT_EQ(content, content_);
  EXPECT_EQ(verifyFileSignature(file_, key_), OK);

  // The signature depends on key and content alone, so signing again must give the same bytes.
  // Were the old signature line signed as content, they would differ.
  const std::string once = TempDir::read(file_);
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_EQ(TempDir::read(file_), once) << "signing again replaces the line";

  EXPECT_EQ(stripFileSignature(file_), OK);
  EXPECT_EQ(TempDir::read(file_), content_);
  EXPECT_EQ(verifyFileSignature(file_, key_), NOT_SIGNED);
  // Stripping a file that has no signature succeeds and changes nothing.
  EXPECT_EQ(stripFileSignature(file_), OK);
  EXPECT_EQ(TempDir::read(file_), content_);
}

TEST_F(FileSignatureTest, WrittenSignedContentReadsBack) {
  const struct {
    std::string content;
    // Differs from content just where the text lacks a line end: the signature needs a line of its
    // own, and the newline added for it stays part of the content. In the last case the lookalike
    // line is content, and only the real signature after it is taken off.
    std::string readBack;
  } cases[] = {{"", ""},
               {"a\n", "a\n"},
               {"a\r\nb\r\n", "a\r\nb\r\n"},
               {"no line end", "no line end\n"},
               {"--- HMAC-SHA256 looks like one ---\n", "--- HMAC-SHA256 looks like one ---\n"}};
  for (const auto& c : cases) {
    ASSERT_EQ(writeSignedFile(file_, c.content, key_), OK) << c.content;
    std::string content = "stale";
    EXPECT_EQ(readSignedFile(file_, key_, content), OK) << c.content;
    EXPECT_EQ(content, c.readBack);
  }
}

TEST_F(FileSignatureTest, TamperingIsDetected) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  const std::string signedText = TempDir::read(file_);
  std::string content;
  // The content is handed out even with NOT_VALID, so a caller has to go by the verdict and not by
  // whether text arrived.
  EXPECT_EQ(verifySignedText(signedText, "another key 1234", content), NOT_VALID);
  EXPECT_EQ(content, content_);

  const std::string line = lastLine();
  // The prefix "--- HMAC-SHA256 " is 3 + 1 + 11 + 1 = 16 characters long, and the 64 digits follow
  // it.
  const std::string hex = line.substr(16, 64);
  const struct {
    std::string text;
    // NOT_SIGNED means that the last line does not begin as a signature line, as after a line is
    // added below it. NOT_VALID means that it does, but is malformed or does not match the
    // content.
    long verdict;
  } cases[] = {
      {"--- banner ---\r\n\r\nline|2\r\n" + line, NOT_VALID},
      {signedText + "intruder|2\r\n", NOT_SIGNED},
      {content_, NOT_SIGNED},
      {content_ + "--- HMAC-SHA256 not hex ---\r\n", NOT_VALID},
      {content_ + "--- HMAC-SHA256 " + hex + "\r\n", NOT_VALID},
      {content_ + "--- HMAC-SHA256 " + std::string(64, '0') + " ---\r\n", NOT_VALID},
  };
  for (const auto& c : cases) {
    TempDir::write(file_, c.text);
    EXPECT_EQ(verifyFileSignature(file_, key_), c.verdict) << c.text;
  }
  content = "stale";
  EXPECT_EQ(readSignedFile(dir_.file("missing"), key_, content), ERROR_FILE_OPENING);
  EXPECT_EQ(content, "");
}

TEST_F(FileSignatureTest, TheKeyNeverReachesTheFile) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  EXPECT_EQ(TempDir::read(file_).find(key_), std::string::npos);
}

TEST_F(FileSignatureTest, FailedWriteKeepsTheOldContentAndItsSignature) {
  ASSERT_EQ(addFileSignature(file_, key_), OK);
  const std::string before = TempDir::read(file_);
  // Failing each step in turn covers a fault while the new text is written and one while it is
  // moved into place.
  const FaultInjectionEnv::Op ops[] = {FaultInjectionEnv::Op::Write, FaultInjectionEnv::Op::Rename};
  for (const auto op : ops) {
    FaultInjectionEnv env;
    env.failAlways(op);
    EXPECT_EQ(writeSignedFile(file_, "new\r\n", key_), ERROR_FILE_WRITING);
    EXPECT_EQ(TempDir::read(file_), before);
    EXPECT_EQ(verifyFileSignature(file_, key_), OK);
    // The one entry is the signed file: a failed write must leave no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
}  // namespace tools
}  // namespace VLR

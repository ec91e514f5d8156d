/*
 * Checks the conversion of text to ASCII and from UTF-16 to Windows-1252: what stands in for a
 * character without a place in the target, which code is returned, and that the output replaces
 * any stale text.
 */
#include "platform/StringKit.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"

namespace VLR {
namespace tools {
namespace {

TEST(ConvertToAscii, ReplacesEveryByteAboveSevenBits) {
  std::string out = "stale";
  EXPECT_EQ(convertToAscii("caf\xE9 \x80<", "?", out), OK);
  EXPECT_EQ(out, "caf? ?<");
  // One replacement per byte, not per letter: C3 A9, a single UTF-8 letter, gives two.
  EXPECT_EQ(convertToAscii("\xC3\xA9", "?", out), OK);
  EXPECT_EQ(out, "??");
  EXPECT_EQ(convertToAscii("", "?", out), OK);
  EXPECT_EQ(out, "");
}

TEST(Utf16ToAnsi, Windows1252Characters) {
  const struct {
    std::u16string in;
    std::string out;
    long rc;
  } cases[] = {
      {u"Paris", "Paris", OK},
      {u"\u00E9t\u00E9", "\xE9t\xE9", OK},
      {u"\u20AC \u0153 \u2122", "\x80 \x9C \x99", OK},
      {u"\u4E2D", "?", NOT_VALID},
      {u"\u0081", "?", NOT_VALID},
      {u"a\U0001F600b", "a?b", NOT_VALID},
      {std::u16string(1, u'\xD800'), "?", NOT_VALID},
  };
  for (const auto& c : cases) {
    std::string out;
    // NOT_VALID still leaves converted text: the surrogate pair in "a\U0001F600b" becomes one "?".
    EXPECT_EQ(utf16ToAnsi(c.in.data(), c.in.size(), out), c.rc);
    EXPECT_EQ(out, c.out);
  }
  std::string out = "stale";
  EXPECT_EQ(utf16ToAnsi(nullptr, 3, out), FAILED);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tools
}  // namespace VLR

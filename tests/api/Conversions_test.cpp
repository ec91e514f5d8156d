#include "api/Conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <locale>

namespace VLR {
namespace {

TEST(ToString, DecimalTextOfEachType) {
  EXPECT_EQ(toString(-5L), "-5");
  EXPECT_EQ(toString(10485760UL), "10485760");
  EXPECT_EQ(toString(static_cast<unsigned short>(65535)), "65535");
  EXPECT_EQ(toString(static_cast<std::uint64_t>(1798761600123ULL)), "1798761600123");
  EXPECT_EQ(toString(std::string("text")), "text");
  EXPECT_EQ(toString("c text"), "c text");
  EXPECT_EQ(toString(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(toString(1.0 / 3.0), "0.333333");
}

struct ThousandsGrouping : std::numpunct<char> {
  std::string do_grouping() const override { return "\3"; }
  char do_thousands_sep() const override { return ','; }
};

TEST(ToString, IgnoresTheGlobalLocale) {
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new ThousandsGrouping()));
  EXPECT_EQ(toString(10485760UL), "10485760");
  unsigned long value = 0;
  EXPECT_TRUE(fromString("1234567", value));
  EXPECT_EQ(value, 1234567UL);
  std::locale::global(previous);
}

TEST(FromString, UnsignedLong) {
  const struct {
    const char* text;
    bool ok;
    unsigned long value;
  } cases[] = {
      {"  42", true, 42},
      {"7 Mb", true, 7},
      {"12abc", true, 12},
      {"4294967295", true, 4294967295UL},
      {"4294967296", false, 99},
      {"18446744073709551616", false, 99},
      {"-1", false, 99},
      {" -0", false, 99},
      {"", false, 99},
      {"abc", false, 99},
      {"  ", false, 99},
  };
  for (const auto& c : cases) {
    unsigned long value = 99;
    EXPECT_EQ(fromString(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(FromString, Double) {
  double value = -1.0;
  EXPECT_TRUE(fromString("0.5|rest", value));
  EXPECT_DOUBLE_EQ(value, 0.5);
  EXPECT_FALSE(fromString("x", value));
  EXPECT_DOUBLE_EQ(value, 0.5);
}

TEST(GetField, CutsAtEverySeparator) {
  const struct {
    const char* text;
    unsigned long n;
    const char* separators;
    const char* field;
  } cases[] = {
      {"a|b|c", 1, "|", "a"}, {"a|b|c", 2, "|", "b"}, {"a|b|c", 3, "|", "c"}, {"a|b|c", 4, "|", ""},
      {"a|b|c", 0, "|", ""},  {"5.0.0", 1, ".", "5"}, {"5.0.0", 3, ".", "0"}, {"a||c", 2, "|", ""},
      {"a||c", 3, "|", "c"},  {"a|b", 2, "", ""},     {"a|b", 1, "", "a|b"},   {"1:2.3", 2, ".:", "2"},
      {"", 1, "|", ""},       {"a|", 2, "|", ""},     {"a|", 3, "|", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getField(c.text, c.n, c.separators), c.field) << c.text << " #" << c.n;
  }
}

TEST(ReplaceAll, SearchesOnBehindTheInsertedText) {
  EXPECT_EQ(replaceAll("a|b||c", "|", "#pipe#"), "a#pipe#b#pipe##pipe#c");
  EXPECT_EQ(replaceAll("||", "|", "||"), "||||");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("", "|", "x"), "");
}

}  // namespace
}  // namespace VLR

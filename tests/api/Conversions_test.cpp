#include "api/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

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

// The texts of a classic-locale stream, which the conversions must keep: they are in the files.
template <typename T>
std::string streamText(const T& value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

TEST(ToString, WritesTheStreamsTextsOverEdgeValues) {
  const double doubles[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            1.0 / 3.0,
                            2.0 / 3.0,
                            0.5,
                            123456.0,
                            1234567.0,
                            999999.5,
                            9999995.0,
                            0.0001,
                            0.00001,
                            0.000123456789,
                            1e-5,
                            1e15,
                            1e16,
                            1e100,
                            -1e-300,
                            5e-324,
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::epsilon(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN(),
                            3.0 * 0.6931471805599453 * 0.9796,
                            12.3456449,
                            12.3456551,
                            2.5,
                            0.15,
                            4294967295.0};
  for (const double value : doubles) EXPECT_EQ(toString(value), streamText(value)) << value;
  for (const float value : {0.1f, 1.0f / 3.0f, 16777217.0f, std::numeric_limits<float>::max()}) {
    EXPECT_EQ(toString(value), streamText(value)) << value;
  }
  for (const long value : {0L, -1L, 1L, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()}) {
    EXPECT_EQ(toString(value), streamText(value));
  }
  for (const unsigned long value : {0UL, 4294967295UL, 4294967296UL, std::numeric_limits<unsigned long>::max()}) {
    EXPECT_EQ(toString(value), streamText(value));
  }
  EXPECT_EQ(toString(std::numeric_limits<long long>::min()), streamText(std::numeric_limits<long long>::min()));
  EXPECT_EQ(toString(static_cast<short>(-32768)), streamText(static_cast<short>(-32768)));
  EXPECT_EQ(toString(std::numeric_limits<unsigned int>::max()), streamText(std::numeric_limits<unsigned int>::max()));
  EXPECT_EQ(toString(true), streamText(true));
  EXPECT_EQ(toString(false), streamText(false));
  EXPECT_EQ(toString('x'), streamText('x'));
}

TEST(FromString, ReadsWhatTheStreamReadsOverEdgeTexts) {
  const char* const texts[] = {"0",
                               "42",
                               "  42",
                               "\t\n\v\f\r 7",
                               "+5",
                               "+",
                               "-",
                               "+-5",
                               "-+5",
                               "007",
                               "12abc",
                               "4294967295",
                               "4294967296",
                               "18446744073709551615",
                               "18446744073709551616",
                               "99999999999999999999999",
                               "",
                               " ",
                               "abc",
                               "0x10",
                               "1e3",
                               "1.5",
                               ".5",
                               "5.",
                               ".",
                               "-.5",
                               "+.5",
                               "1e",
                               "1e+",
                               "1e-",
                               "1E5",
                               "1e+5",
                               "1e-5",
                               "1.e5",
                               ".e5",
                               "e5",
                               "1.5.3",
                               "1e5e3",
                               "1e5.5",
                               "inf",
                               "-inf",
                               "nan",
                               "infinity",
                               "0x1p3",
                               "1e400",
                               "-1e400",
                               "1e-400",
                               "2.2250738585072014e-308",
                               "4.9e-324",
                               "1.7976931348623157e308",
                               "0.333333",
                               "0.1",
                               "123456789012345678901234567890",
                               "1|2",
                               "0.5|rest",
                               "-0",
                               " -0",
                               "- 5",
                               "5 6",
                               "00000000000000000000000000001",
                               "1,5"};
  for (const char* text : texts) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double expected = -7.0;
    in >> expected;
    double value = -7.0;
    const bool ok = fromString(text, value);
    EXPECT_EQ(ok, !in.fail()) << "double <" << text << ">";
    if (ok && !in.fail()) {
      EXPECT_EQ(value, expected) << text;
      EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
    if (!ok) {
      EXPECT_EQ(value, -7.0) << text;
    }

    // The unsigned reading is the 64-bit extraction, refusing a minus sign and what passes 32 bits.
    std::istringstream counts(text);
    counts.imbue(std::locale::classic());
    counts >> std::ws;
    std::uint64_t parsed = 0;
    const bool minus = counts.peek() == '-';
    counts >> parsed;
    const bool expectedOk = !minus && !counts.fail() && parsed <= 4294967295ULL;
    unsigned long count = 99;
    EXPECT_EQ(fromString(text, count), expectedOk) << "unsigned <" << text << ">";
    EXPECT_EQ(count, expectedOk ? static_cast<unsigned long>(parsed) : 99UL) << text;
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

/*
 * Checks a small pattern language that matches words byte by byte. The answer has three values: OK
 * for a match, FAILED for a word that does not fit, and NOT_VALID for a pattern that cannot be
 * used, whatever the word. Tables of pattern, word and expected code run through one helper, first
 * for the field patterns of the API and then for the syntax itself; the remaining tests look at
 * malformed patterns, the log line they cause, and very large inputs.
 */
#include "platform/Validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

// The tests reach the validator through this helper, which fixes the last two arguments at zero; a
// case that needs other values has to call validateWord itself.
long validate(const std::string& word, const std::string& pattern) {
  return Validator::validateWord(word, pattern, 0, 0);
}

// Patterns are referred to by address: their texts may not be read during static initialisation.
struct FieldCase {
  // Used in the failure message alone, to tell which constant a row is about; it must be kept in
  // step with the pattern by hand.
  const char* name;
  const std::string* pattern;
  // A std::string rather than a char pointer, so that a word can carry a NUL byte in its middle.
  std::string word;
  long expected;
};

// Rows for one pattern go from accepted words to near misses: one character short, one too many, a
// wrong kind of character, and the empty word, which each of these patterns refuses.
TEST(ValidatorTest, FieldPatternsAcceptTheirValuesAndRefuseOthers) {
  // Added as a string of length one, because a "\0" inside a literal would end the word there when
  // it is converted from a char pointer.
  const std::string nul(1, '\0');
  const std::string eAcute = "\xE9";  // Windows-1252
  // The patterns look at characters, not at meaning. DATE takes "390199", a 39th day, and
  // "000000", but refuses "401299" for its first digit and "312099" for its third. PART_NUMBER
  // takes spaces in its last two places, so "9655-123  " passes, while "965512 4AB" has one too
  // early and nine dashes are one character short. VERDICT_CODE takes either three capitals and
  // three digits or six zeros, but not one after the other, hence the refusal of "ADO801000000".
  const std::vector<FieldCase> cases = {
      {"REFERENCE", &PATTERN_REFERENCE, "0123456789", OK},
      {"REFERENCE", &PATTERN_REFERENCE, "012345678", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, "01234567890", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, "012345678A", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, "01234 6789", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, eAcute + "123456789", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, "01234" + nul + "6789", FAILED},
      {"REFERENCE", &PATTERN_REFERENCE, "", FAILED},

      {"VIN", &PATTERN_VIN, "TSTAB000123456789", OK},
      {"VIN", &PATTERN_VIN, "vf1ab000123456789", OK},
      {"VIN", &PATTERN_VIN, "TSTAB00012345678", FAILED},
      {"VIN", &PATTERN_VIN, "TSTAB0001234567890", FAILED},
      {"VIN", &PATTERN_VIN, "TSTAB-00123456789", FAILED},
      {"VIN", &PATTERN_VIN, "TSTAB 00123456789", FAILED},
      {"VIN", &PATTERN_VIN, "TSTAB" + eAcute + "00123456789", FAILED},
      {"VIN", &PATTERN_VIN, "", FAILED},

      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "ADO801", OK},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "000000", OK},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "ado801", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "AD0801", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "A\xC9O801", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "ADO80", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "ADO8011", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "00000", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "0000000", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "ADO801000000", FAILED},
      {"VERDICT_CODE", &PATTERN_VERDICT_CODE, "", FAILED},

      {"LEVEL", &PATTERN_LEVEL, "I", OK},
      {"LEVEL", &PATTERN_LEVEL, "W", OK},
      {"LEVEL", &PATTERN_LEVEL, "E", OK},
      {"LEVEL", &PATTERN_LEVEL, "IW", FAILED},
      {"LEVEL", &PATTERN_LEVEL, "EE", FAILED},
      {"LEVEL", &PATTERN_LEVEL, "i", FAILED},
      {"LEVEL", &PATTERN_LEVEL, "X", FAILED},
      {"LEVEL", &PATTERN_LEVEL, " ", FAILED},
      {"LEVEL", &PATTERN_LEVEL, "", FAILED},

      {"RETURN_CODE", &PATTERN_RETURN_CODE, "A", OK},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "7", OK},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "abc", OK},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "ABC123", OK},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "ABC1234", FAILED},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "AB-1", FAILED},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "AB\xE9", FAILED},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, " ", FAILED},
      {"RETURN_CODE", &PATTERN_RETURN_CODE, "", FAILED},

      {"IEA_CODE", &PATTERN_IEA_CODE, "1A", OK},
      {"IEA_CODE", &PATTERN_IEA_CODE, "9Z", OK},
      {"IEA_CODE", &PATTERN_IEA_CODE, "A1", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "11", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "1a", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "1\xC9", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "1AB", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "1", FAILED},
      {"IEA_CODE", &PATTERN_IEA_CODE, "", FAILED},

      {"FSAVE", &PATTERN_FSAVE, "0123456789AB", OK},
      {"FSAVE", &PATTERN_FSAVE, "abcdef012345", OK},
      {"FSAVE", &PATTERN_FSAVE, "0123456789AG", FAILED},
      {"FSAVE", &PATTERN_FSAVE, "0123456789A", FAILED},
      {"FSAVE", &PATTERN_FSAVE, "0123456789ABC", FAILED},
      {"FSAVE", &PATTERN_FSAVE, "", FAILED},

      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "AB12", OK},
      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "ab12", OK},
      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "AB1", FAILED},
      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "AB123", FAILED},
      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "AB 1", FAILED},
      {"SUPPLIER_CODE", &PATTERN_SUPPLIER_CODE, "", FAILED},

      {"SUPPLIER_NAME", &PATTERN_SUPPLIER_NAME, "ABC123", OK},
      {"SUPPLIER_NAME", &PATTERN_SUPPLIER_NAME, "ABC12", FAILED},
      {"SUPPLIER_NAME", &PATTERN_SUPPLIER_NAME, "ABC1234", FAILED},
      {"SUPPLIER_NAME", &PATTERN_SUPPLIER_NAME, "ABC_12", FAILED},
      {"SUPPLIER_NAME", &PATTERN_SUPPLIER_NAME, "", FAILED},

      {"DATE", &PATTERN_DATE, "311299", OK},
      {"DATE", &PATTERN_DATE, "390199", OK},
      {"DATE", &PATTERN_DATE, "000000", OK},
      {"DATE", &PATTERN_DATE, "401299", FAILED},
      {"DATE", &PATTERN_DATE, "312099", FAILED},
      {"DATE", &PATTERN_DATE, "3112A9", FAILED},
      {"DATE", &PATTERN_DATE, "31129", FAILED},
      {"DATE", &PATTERN_DATE, "3112999", FAILED},
      {"DATE", &PATTERN_DATE, "", FAILED},

      {"ZEKO_CODE", &PATTERN_ZEKO_CODE, "Z9Z9", OK},
      {"ZEKO_CODE", &PATTERN_ZEKO_CODE, "Z9Z", FAILED},
      {"ZEKO_CODE", &PATTERN_ZEKO_CODE, "Z9Z9Z", FAILED},
      {"ZEKO_CODE", &PATTERN_ZEKO_CODE, "", FAILED},

      {"PART_NUMBER", &PATTERN_PART_NUMBER, "96551234AB", OK},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "9655-123  ", OK},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "---------", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "--------- ", OK},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "965512 4AB", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "9655_234AB", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "96551234A\xE9", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "96551234A", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "96551234AB ", FAILED},
      {"PART_NUMBER", &PATTERN_PART_NUMBER, "", FAILED},

      {"ISO_CODE", &PATTERN_ISO_CODE, "ABCDE12345", OK},
      {"ISO_CODE", &PATTERN_ISO_CODE, "ABCDE1234", FAILED},
      {"ISO_CODE", &PATTERN_ISO_CODE, "ABCDE123456", FAILED},
      {"ISO_CODE", &PATTERN_ISO_CODE, "ABCDE-2345", FAILED},
      {"ISO_CODE", &PATTERN_ISO_CODE, "", FAILED},

      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "AB_CD 12345", OK},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "___________", OK},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "           ", OK},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "AB_CD 1234", FAILED},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "AB_CD 123456", FAILED},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "AB-CD 12345", FAILED},
      {"PARTNER_REFERENCE", &PATTERN_PARTNER_REFERENCE, "", FAILED},

      {"HARD_VERSION", &PATTERN_HARD_VERSION, "01", OK},
      {"HARD_VERSION", &PATTERN_HARD_VERSION, "1", FAILED},
      {"HARD_VERSION", &PATTERN_HARD_VERSION, "012", FAILED},
      {"HARD_VERSION", &PATTERN_HARD_VERSION, "0A", FAILED},
      {"HARD_VERSION", &PATTERN_HARD_VERSION, "", FAILED},

      {"SOFT_VERSION", &PATTERN_SOFT_VERSION, "0123", OK},
      {"SOFT_VERSION", &PATTERN_SOFT_VERSION, "012", FAILED},
      {"SOFT_VERSION", &PATTERN_SOFT_VERSION, "01234", FAILED},
      {"SOFT_VERSION", &PATTERN_SOFT_VERSION, "01 3", FAILED},
      {"SOFT_VERSION", &PATTERN_SOFT_VERSION, "", FAILED},

      {"REGULATION_REF", &PATTERN_REGULATION_REF, "R10_ 1", OK},
      {"REGULATION_REF", &PATTERN_REGULATION_REF, "      ", OK},
      {"REGULATION_REF", &PATTERN_REGULATION_REF, "R10_1", FAILED},
      {"REGULATION_REF", &PATTERN_REGULATION_REF, "R10_123", FAILED},
      {"REGULATION_REF", &PATTERN_REGULATION_REF, "R10-01", FAILED},
      {"REGULATION_REF", &PATTERN_REGULATION_REF, "", FAILED},
  };
  for (const FieldCase& c : cases) {
    // The pattern is dereferenced here, when the test runs, and the word is put between angle
    // brackets so that blanks at its ends show.
    EXPECT_EQ(validate(c.word, *c.pattern), c.expected) << "PATTERN_" << c.name << " on <" << c.word << ">";
  }
}

// Unlike FieldCase it holds the pattern by value, since these patterns are literals written in the
// table and not constants of another source file.
struct SyntaxCase {
  std::string pattern;
  std::string word;
  long expected;
};

// Each group of rows settles one rule of the syntax, with words on both sides of it. A change to
// the matcher that breaks a rule shows up as the pattern and word printed by the failing row.
TEST(ValidatorTest, SyntaxMatchesAsDocumented) {
  // The matcher may not settle for the first alternative that fits. For "^{a}|{ab}c$" on "abc",
  // "a" fits but leaves "bc", where "c" is wanted, so "ab" has to be tried as well. Without braces
  // "|" joins single elements: "^ab|cd$" reads as a, then b or c, then d, and takes "abd" and
  // "acd" but not "ab". A group is optional as a whole, so "^{ab}?c$" refuses "ac". An escaped "$"
  // is a plain character and no anchor: "^a\\$" wants the word "a$".
  const std::vector<SyntaxCase> cases = {
      // Alternatives of different lengths, in either order, followed by more elements.
      {"^{ab}|{a}c$", "abc", OK},
      {"^{ab}|{a}c$", "ac", OK},
      {"^{a}|{ab}c$", "abc", OK},
      {"^{ab}|{a}c$", "abac", FAILED},
      {"^{ab}|{a}c$", "bc", FAILED},
      {"^{a{b}|{cd}}|{e}f$", "abf", OK},
      {"^{a{b}|{cd}}|{e}f$", "acdf", OK},
      {"^{a{b}|{cd}}|{e}f$", "ef", OK},
      {"^{a{b}|{cd}}|{e}f$", "af", FAILED},
      // "|" takes the single element on each side, not the rest of the pattern.
      {"^ab|cd$", "abd", OK},
      {"^ab|cd$", "acd", OK},
      {"^ab|cd$", "ab", FAILED},
      {"^ab|cd$", "cd", FAILED},
      // Optional elements.
      {"^a?b$", "b", OK},
      {"^a?b$", "ab", OK},
      {"^a?b$", "aab", FAILED},
      {"^a?b$", "", FAILED},
      {"^{ab}?c$", "c", OK},
      {"^{ab}?c$", "abc", OK},
      {"^{ab}?c$", "ac", FAILED},
      {"^a|b?c$", "ac", OK},
      {"^a|b?c$", "bc", OK},
      {"^a|b?c$", "c", OK},
      {"^a?$", "", OK},
      // Anchors.
      {"abc", "xxabcxx", OK},
      {"abc", "abxc", FAILED},
      {"^abc", "abcxx", OK},
      {"^abc", "xabc", FAILED},
      {"abc$", "xxabc", OK},
      {"abc$", "abcx", FAILED},
      {"^abc$", "abc", OK},
      {"^abc$", "abcd", FAILED},
      {"^$", "", OK},
      {"^$", "a", FAILED},
      {"^", "anything", OK},
      {"$", "", OK},
      {"a", "", FAILED},
      // Classes and ranges compare bytes; bytes above 0x7F are neither letters nor digits.
      {"^\\d\\a\\h$", "0zF", OK},
      {"^\\d\\a\\h$", "0zG", FAILED},
      {"^\\a$", "\xE9", FAILED},
      {"^\\d$", "\xB2", FAILED},
      {"^[A-Z]$", "\xC9", FAILED},
      {"^[A-Z]$", "[", FAILED},
      {"^[\x80-\xFF]$", "\xE9", OK},
      {"^[\x80-\xFF]$", "e", FAILED},
      // Literals, escaped and plain.
      {"^\\\\\\{\\}\\|\\?\\[\\^\\$$", "\\{}|?[^$", OK},
      {"^]-$", "]-", OK},
      {"^\xE9t\xE9$", "\xE9t\xE9", OK},
      {"^a b$", "a b", OK},
      {"^a\\$", "a$", OK},
      {"^a\\$", "a", FAILED},
  };
  for (const SyntaxCase& c : cases) {
    EXPECT_EQ(validate(c.word, c.pattern), c.expected) << "pattern <" << c.pattern << "> on <" << c.word << ">";
  }
}

TEST(ValidatorTest, MalformedPatternsAreNotValid) {
  // What is refused includes a backslash at the end or before an unknown letter, unbalanced or
  // empty groups, "|" or "?" without an element to work on, and anchors anywhere but at the two
  // ends. A class is exactly one range in rising order, so "[AZ]" and "[Z-A]" both fail. The empty
  // pattern is refused too, although "^", "$" and "^$" are accepted in the table above.
  const std::vector<std::string> patterns = {
      "",     "\\",   "ab\\", "^\\d\\", "\\x",   "\\n",    "\\D",  "{",   "{ab", "^{a}|{b", "ab}", "}",   "{}",
      "a{}b", "|",    "a|",   "|a",     "a||b",  "{a|}",   "{|a}", "a|$", "?",   "^?",      "a??", "a|?", "{?}",
      "[",    "[A-Z", "[AZ]", "[A-]",   "[Z-A]", "[A-ZZ]", "a^b",  "^^a", "a$b", "{a$}",    "a$$", "$$",
  };
  for (const std::string& pattern : patterns) {
    EXPECT_EQ(validate("abc", pattern), NOT_VALID) << "pattern <" << pattern << ">";
    // The empty word gets the same answer, so a pattern's fault is reported even when there is
    // nothing to match.
    EXPECT_EQ(validate("", pattern), NOT_VALID) << "pattern <" << pattern << ">";
  }
}

TEST(ValidatorTest, MalformedPatternIsLogged) {
  testing::TempDir dir;
  log::Log::resetForTesting();
  log::Log::setLogDir(dir.path());
  // The log has to be started before the patterns are tried: until init, messages are held back
  // and the file would not be there to read.
  ASSERT_EQ(log::Log::init(), OK);

  // The group opened by "{" is never closed. The two calls after it use a well-formed pattern, one
  // with a match and one without, and must add nothing to the log.
  EXPECT_EQ(validate("abc", "^{abc$"), NOT_VALID);
  EXPECT_EQ(validate("abc", "^abc$"), OK);
  EXPECT_EQ(validate("abd", "^abc$"), FAILED);

  const std::string text = testing::TempDir::read(dir.file("velora.log"));
  // Reset as soon as the text is in memory, so that later tests do not go on logging into this
  // test's directory.
  log::Log::resetForTesting();
  EXPECT_NE(text.find("WARNING Validator::validateWord - Malformed pattern <^{abc$>"), std::string::npos) << text;
  // Only the malformed pattern is worth a line; a refused word is an ordinary answer.
  EXPECT_EQ(text.find("Validator"), text.rfind("Validator")) << text;
}

TEST(ValidatorTest, LargeInputsStayBoundedAndSafe) {
  // 1 << 20 is 1048576 characters, enough to show a matcher that recurses once per character or
  // copies the word at each step.
  const std::string longWord(1 << 20, 'x');
  // Without "^" a match may start anywhere, but "$" ties it to the end, so only the last "x" will
  // do.
  EXPECT_EQ(validate(longWord, "x$"), OK);
  EXPECT_EQ(validate(longWord, "y"), FAILED);
  EXPECT_EQ(validate(longWord, "^xx$"), FAILED);
  EXPECT_EQ(validate(longWord, PATTERN_VIN), FAILED);
  // The ten digits start at offset 1048576, after every earlier starting point has failed.
  EXPECT_EQ(validate(longWord + "0123456789", "\\d\\d\\d\\d\\d\\d\\d\\d\\d\\d$"), OK);

  // Many optional elements: a naive backtracking matcher takes exponential time here.
  std::string optional;
  for (int i = 0; i < 2000; ++i) optional += "\\d?";
  // The 2000 optional digits can take the 1000 sevens in a huge number of ways, and none of them
  // gets past the final "x", so the answer comes only once all are ruled out.
  EXPECT_EQ(validate(std::string(1000, '7') + "x", "^" + optional + "$"), FAILED);
  // Here every optional element is needed, one for each digit.
  EXPECT_EQ(validate(std::string(2000, '7'), "^" + optional + "$"), OK);

  // A long flat pattern is fine; deep nesting is refused instead of exhausting the stack.
  EXPECT_EQ(validate(std::string(100000, 'a'), "^" + std::string(100000, 'a') + "$"), OK);
  // Four levels of braces are well within the limit on nesting.
  EXPECT_EQ(validate("a", "^{{{{a}}}}$"), OK);
  // The braces balance, so it is the depth of 100000 alone that makes this pattern NOT_VALID, the
  // same code as for a malformed one.
  EXPECT_EQ(validate("a", std::string(100000, '{') + "a" + std::string(100000, '}')), NOT_VALID);
}

}  // namespace
}  // namespace tools
}  // namespace VLR

#ifndef VELORA_PLATFORM_VALIDATOR_H
#define VELORA_PLATFORM_VALIDATOR_H

#include <string>

namespace VLR {
namespace tools {

// Judges the form of a field against a small pattern language. Bytes are compared as bytes:
// nothing depends on the process locale, and bytes above 0x7F are never letters or digits.
//
// Pattern syntax:
//   ^        first character only: the match starts at the start of the word (else anywhere)
//   $        last character only: the match ends at the end of the word (else anywhere)
//   \d       a decimal digit 0-9
//   \a       an ASCII letter (either case) or digit
//   \h       a hexadecimal digit 0-9, A-F, a-f
//   [x-y]    one byte from x to y inclusive (x not above y)
//   {...}    a group: a sequence of elements standing as one element; never empty, nested at
//            most 32 deep
//   e?       the element e is optional
//   e|f      one element offering e or f for the same place; chains ("\a|{-}|{ }") offer more
//   \\ \{ \} \| \? \[ \^ \$   that character as a literal
//   any other byte is a literal ("]" and "-" included); any other escape is malformed.
// "|" binds single elements, tighter than sequence: "{ab}|{a}c" matches "abc" and "ac".
class Validator {
 public:
  // OK when pattern matches word (the whole word when the pattern carries both anchors),
  // FAILED when it does not, NOT_VALID (with a WARNING line) when the pattern is malformed or
  // empty. The two trailing arguments are reserved: callers pass 0 and they are ignored.
  static long validateWord(const std::string& word, const std::string& pattern, unsigned long, unsigned long);
};

}  // namespace tools
}  // namespace VLR

#endif

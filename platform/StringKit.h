#ifndef VELORA_PLATFORM_STRINGKIT_H
#define VELORA_PLATFORM_STRINGKIT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace VLR {
namespace tools {

// out = in with every byte outside 7-bit ASCII replaced by the replacement text. Always OK.
long convertToAscii(const std::string& in, const std::string& replacement, std::string& out);

// out = the first length 16-bit units of text (UTF-16) in Windows-1252; a character that has no
// Windows-1252 byte, a C1 control or a lone surrogate becomes "?". OK, or NOT_VALID when
// something was replaced (out is filled either way); FAILED for a null text.
long utf16ToAnsi(const char16_t* text, std::size_t length, std::string& out);

// The lines of a text: each loses its line feed and one carriage return before it; a last line
// without a line feed counts as a line.
std::vector<std::string> splitLines(const std::string& text);

// The text with every CR and LF written as a space, so that a field never spans two lines.
std::string oneLine(const std::string& text);
// The same, appended to out.
void appendOneLine(std::string& out, std::string_view text);

}  // namespace tools
}  // namespace VLR

#endif

/*
 * Turns text into single-byte forms and makes it fit for line-based use. The two conversions
 * return a result code and replace the content of out, while the line helpers return no code.
 * Windows-1252 conversion looks up one UTF-16 unit at a time, and oneLine is a thin wrapper over
 * appendOneLine.
 */
#include "platform/StringKit.h"

#include <utility>

#include "api/VLR_Types.h"

namespace VLR {
namespace tools {
namespace {

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the byte has no character.
const char16_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Units below 0x80 and from 0xA0 to 0xFF keep their value. Others are searched in the table, where
// the index gives the byte: 0x2122 sits at index 25 and becomes 0x99. On false, byte is left
// unchanged.
bool toWindows1252(char16_t unit, char& byte) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    byte = static_cast<char>(unit);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == unit) {
      byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

long convertToAscii(const std::string& in, const std::string& replacement, std::string& out) {
  std::string result;
  result.reserve(in.size());
  for (const char c : in) {
    if (static_cast<unsigned char>(c) < 0x80) {
      result += c;
    } else {
      // Replacement is per byte, so a two-byte UTF-8 character yields the replacement twice.
      result += replacement;
    }
  }
  // Swapping only at the end lets out be the same string as in.
  out.swap(result);
  return OK;
}

long utf16ToAnsi(const char16_t* text, std::size_t length, std::string& out) {
  out.clear();
  if (text == nullptr) return FAILED;
  bool replaced = false;
  for (std::size_t i = 0; i < length; ++i) {
    char byte = '?';
    if (!toWindows1252(text[i], byte)) {
      byte = '?';
      replaced = true;
      // A valid surrogate pair stands for one character: one "?" for both units.
      if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      }
    }
    out += byte;
  }
  return replaced ? NOT_VALID : OK;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // "a\r\n\nb" gives "a", "" and "b". A final line feed adds no empty line, and an empty text
  // gives no lines.
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string oneLine(const std::string& text) {
  std::string out;
  appendOneLine(out, text);
  return out;
}

void appendOneLine(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  // Starts at the old end, so earlier content of out keeps its line breaks. CR LF becomes two
  // spaces.
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

}  // namespace tools
}  // namespace VLR

#include "api/Conversions.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace VLR {

namespace {

// What std::ws skips in the classic locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* p, const char* end) {
  while (p != end && isBlank(*p)) ++p;
  return p;
}

// The stream's reading, for the rare texts from_chars answers otherwise (out of range).
bool streamRead(std::string_view text, double& value) {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double parsed = 0.0;
  in >> parsed;
  if (in.fail()) return false;
  value = parsed;
  return true;
}

}  // namespace

// Both read what a classic-locale stream reads, through std::from_chars.
bool fromString(std::string_view text, unsigned long& value) {
  const char* const end = text.data() + text.size();
  const char* p = skipBlanks(text.data(), end);
  // Stream extraction into an unsigned type wraps a negative number; refuse it instead.
  if (p == end || *p == '-') return false;
  if (*p == '+') ++p;
  std::uint64_t parsed = 0;
  const std::from_chars_result r = std::from_chars(p, end, parsed);
  if (r.ec != std::errc() || r.ptr == p) return false;
  if (parsed > std::numeric_limits<std::uint32_t>::max()) return false;
  value = static_cast<unsigned long>(parsed);
  return true;
}

bool fromString(std::string_view text, double& value) {
  // The stream takes a sign, digits, one point and an exponent after a digit, then converts what
  // it took as a whole: "1e" or "." fail, "1.5x" reads 1.5, "inf" and hexadecimal are no number.
  const char* const end = text.data() + text.size();
  const char* const start = skipBlanks(text.data(), end);
  const char* p = start;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const mantissa = p;
  bool digits = false;
  bool point = false;
  while (p != end && (isDigit(*p) || (*p == '.' && !point))) {
    digits = digits || isDigit(*p);
    point = point || *p == '.';
    ++p;
  }
  if (!digits) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const exponent = p;
    while (p != end && isDigit(*p)) ++p;
    if (p == exponent) return false;
  }
  double parsed = 0.0;
  const std::from_chars_result r = std::from_chars(mantissa, p, parsed, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return streamRead(text, value);
  if (r.ec != std::errc() || r.ptr != p) return false;
  value = negative ? -parsed : parsed;
  return true;
}

std::string getField(const std::string& text, unsigned long n, const std::string& separators) {
  std::string::size_type restStart = 0;
  std::string field;
  bool endMet = false;
  for (unsigned long count = 1; count <= n; ++count) {
    const std::string::size_type p =
        (separators.empty() || endMet) ? std::string::npos : text.find_first_of(separators, restStart);
    if (p != std::string::npos) {
      field = text.substr(restStart, p - restStart);
      restStart = p + 1;
    } else if (endMet) {
      return std::string();
    } else {
      field = text.substr(restStart);
      endMet = true;
    }
  }
  return field;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string result = text;
  std::string::size_type pos = 0;
  while ((pos = result.find(from, pos)) != std::string::npos) {
    result.replace(pos, from.size(), to);
    pos += to.size();
  }
  return result;
}

}  // namespace VLR

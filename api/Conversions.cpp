#include "api/Conversions.h"

#include <cstdint>
#include <limits>

namespace VLR {

bool fromString(const std::string& text, unsigned long& value) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> std::ws;
  // Stream extraction into an unsigned type wraps a negative number; refuse it instead.
  if (in.peek() == '-') return false;
  std::uint64_t parsed = 0;
  in >> parsed;
  if (in.fail()) return false;
  if (parsed > std::numeric_limits<std::uint32_t>::max()) return false;
  value = static_cast<unsigned long>(parsed);
  return true;
}

bool fromString(const std::string& text, double& value) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double parsed = 0.0;
  in >> parsed;
  if (in.fail()) return false;
  value = parsed;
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

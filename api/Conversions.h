#ifndef VELORA_API_CONVERSIONS_H
#define VELORA_API_CONVERSIONS_H

#include <locale>
#include <sstream>
#include <string>


namespace VLR {

// Decimal text of a value through a classic-locale stream (six significant digits for a double).
template <typename T>
std::string toString(const T& value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

template <>
inline std::string toString<std::string>(const std::string& value) {
  return value;
}

inline std::string toString(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Reads one value from the start of the text (leading blanks skipped, trailing characters
// ignored). Answers true on success; on failure the value is left as it was.
// An unsigned long is a 32-bit count: a leading "-" or a value above 4294967295 fails.
bool fromString(const std::string& text, unsigned long& value);
bool fromString(const std::string& text, double& value);

// The n-th field (from 1) of the text cut at every character of the separators; the last field
// runs to the end, n = 0 and fields past the last are empty.
std::string getField(const std::string& text, unsigned long n, const std::string& separators);

// Every occurrence of from replaced by to, searching on behind each inserted text; an empty
// from leaves the text unchanged.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

}  // namespace VLR

#endif

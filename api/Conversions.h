#ifndef VELORA_API_CONVERSIONS_H
#define VELORA_API_CONVERSIONS_H

#include <charconv>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace VLR {

namespace detail {
template <typename T>
constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, wchar_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
}  // namespace detail

// Decimal text of a value, as a classic-locale stream writes it (six significant digits for a
// double). Numbers go through std::to_chars: the texts are the stream's, without its cost.
template <typename T>
std::string toString(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_integral_v<T> && !detail::kIsCharacter<T>) {
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr);
  } else {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
  }
}

template <>
inline std::string toString<std::string>(const std::string& value) {
  return value;
}

inline std::string toString(const char* value) { return value == nullptr ? std::string() : std::string(value); }

// Reads one value from the start of the text (leading blanks skipped, trailing characters
// ignored). Answers true on success; on failure the value is left as it was.
// An unsigned long is a 32-bit count: a leading "-" or a value above 4294967295 fails.
bool fromString(std::string_view text, unsigned long& value);
bool fromString(std::string_view text, double& value);

// The n-th field (from 1) of the text cut at every character of the separators; the last field
// runs to the end, n = 0 and fields past the last are empty.
std::string getField(const std::string& text, unsigned long n, const std::string& separators);

// Every occurrence of from replaced by to, searching on behind each inserted text; an empty
// from leaves the text unchanged.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

}  // namespace VLR

#endif

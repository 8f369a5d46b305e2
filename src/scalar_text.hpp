// How integers, doubles and string escapes are written, by the JSON form and the text form alike.
#ifndef METRICSTYPES_SRC_SCALAR_TEXT_HPP
#define METRICSTYPES_SRC_SCALAR_TEXT_HPP

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace metricstypes::detail {

// The digits of \u00XX and \xNN escapes.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// The two-character escape of `byte` where it has one: " and \ and the control characters
// \b \f \n \r \t; empty for every other byte.
inline std::string_view shortEscape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
  }
  return {};
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// The spellings of the doubles that have no number, in both forms (the JSON form quotes them).
inline constexpr std::string_view kNaN = "NaN";
inline constexpr std::string_view kInfinity = "Infinity";
inline constexpr std::string_view kMinusInfinity = "-Infinity";

// The shortest text that reads back to the finite `value`, as std::to_chars writes it
// ("1e+21", "-0").
inline void appendShortest(std::string& out, double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_SCALAR_TEXT_HPP

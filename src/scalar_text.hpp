// How integers, doubles, time stamps and string escapes are written, by the JSON form and the text
// form alike.
#ifndef METRICSTYPES_SRC_SCALAR_TEXT_HPP
#define METRICSTYPES_SRC_SCALAR_TEXT_HPP

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The shortest text that reads back to the finite `value`, as std::to_chars writes it
// ("1e+21", "-0").
inline void appendShortest(std::string& out, double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// `value` in decimal, zero-padded to `width` digits.
inline void appendPadded(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// RFC 3339 in UTC with nine fraction digits, unquoted: 2026-12-12T23:51:46.123456789Z.
inline void appendRfc3339(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Split into days and nanoseconds of the day by hand: chrono's floor would convert the day
  // back to nanoseconds, which overflows at the ends of the clock's range.
  constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;
  const std::int64_t sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  std::int64_t day = sinceEpoch / kNanosecondsPerDay;
  std::int64_t nanosecondOfDay = sinceEpoch % kNanosecondsPerDay;
  if (nanosecondOfDay < 0) {
    nanosecondOfDay += kNanosecondsPerDay;
    --day;
  }
  const year_month_day date{sys_days{days{day}}};
  const auto inDay = static_cast<std::uint64_t>(nanosecondOfDay);
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::uint64_t seconds = inDay / kSecond;
  appendPadded(out, static_cast<std::uint64_t>(static_cast<int>(date.year())), 4);
  out.push_back('-');
  appendPadded(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  appendPadded(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  appendPadded(out, seconds / 3600, 2);
  out.push_back(':');
  appendPadded(out, seconds / 60 % 60, 2);
  out.push_back(':');
  appendPadded(out, seconds % 60, 2);
  out.push_back('.');
  appendPadded(out, inDay % kSecond, 9);
  out.push_back('Z');
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_SCALAR_TEXT_HPP

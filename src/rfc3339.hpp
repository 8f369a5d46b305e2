// RFC 3339 time stamps, written by the JSON and text forms and read by the decoder.
#ifndef METRICSTYPES_SRC_RFC3339_HPP
#define METRICSTYPES_SRC_RFC3339_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/optional.hpp>

namespace metricstypes::detail {

// `value` in decimal, zero-padded to `width` digits, at `at`; returns the end.
inline char* writePadded(char* at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

// The length of every time stamp writeRfc3339 writes.
inline constexpr std::size_t kRfc3339Size = 30;

// RFC 3339 in UTC with nine fraction digits, unquoted, at `at`: 2026-12-12T23:51:46.123456789Z
// (kRfc3339Size bytes). Returns the end.
inline char* writeRfc3339(char* at, std::chrono::system_clock::time_point time) {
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
  at = writePadded(at, static_cast<std::uint64_t>(static_cast<int>(date.year())), 4);
  *at++ = '-';
  at = writePadded(at, static_cast<unsigned>(date.month()), 2);
  *at++ = '-';
  at = writePadded(at, static_cast<unsigned>(date.day()), 2);
  *at++ = 'T';
  at = writePadded(at, seconds / 3600, 2);
  *at++ = ':';
  at = writePadded(at, seconds / 60 % 60, 2);
  *at++ = ':';
  at = writePadded(at, seconds % 60, 2);
  *at++ = '.';
  at = writePadded(at, inDay % kSecond, 9);
  *at++ = 'Z';
  return at;
}

inline void appendRfc3339(std::string& out, std::chrono::system_clock::time_point time) {
  char text[kRfc3339Size];
  out.append(text, writeRfc3339(text, time));
}

// Reads `width` decimal digits of `text` at `at` into `value`.
inline bool readDigits(std::string_view text, std::size_t at, std::size_t width, int& value) {
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// An RFC 3339 date-time, "2026-12-12T23:51:46.123456789Z" or with a numeric offset
// "+01:00": at most nine fraction digits, a real calendar date, no leap second.
inline tl::optional<std::chrono::system_clock::time_point> parseRfc3339(std::string_view text) {
  using namespace std::chrono;
  int yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, 0, 4, yearValue) || text.size() < 20 || text[4] != '-' ||
      !readDigits(text, 5, 2, monthValue) || text[7] != '-' || !readDigits(text, 8, 2, dayValue) ||
      (text[10] != 'T' && text[10] != 't') || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
      !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
    return tl::nullopt;
  }
  const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                            day{static_cast<unsigned>(dayValue)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return tl::nullopt;

  std::size_t at = 19;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
      fraction = fraction * 10 + (text[at++] - '0');
    }
    if (at == start) return tl::nullopt;
    for (std::size_t scale = at - start; scale < 9; ++scale) fraction *= 10;
  }
  minutes offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !readDigits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return tl::nullopt;
    }
    offset = hours{offsetHours} + minutes{offsetMinutes};
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return tl::nullopt;
  }
  if (at != text.size()) return tl::nullopt;

  // The clock's ticks since the epoch, checked against its range: the dates that reach here lie
  // within years 0 to 9999, whose seconds fit an int64 with room to spare.
  const std::int64_t secondsSinceEpoch =
      sys_days{date}.time_since_epoch().count() * std::int64_t{86400} + hour * 3600 + minute * 60 +
      second - duration_cast<seconds>(offset).count();
  using Ticks = system_clock::duration;
  constexpr Ticks::rep kTicksPerSecond = Ticks::period::den / Ticks::period::num;
  std::int64_t wholeSeconds = secondsSinceEpoch;
  Ticks::rep fractionTicks = duration_cast<Ticks>(nanoseconds{fraction}).count();
  if (wholeSeconds < 0 && fractionTicks > 0) {
    // Before the epoch the fraction counts back from the next second, so that the clock's
    // earliest time is reached without passing below its range.
    ++wholeSeconds;
    fractionTicks -= kTicksPerSecond;
  }
  Ticks::rep ticks = 0;
  if (__builtin_mul_overflow(wholeSeconds, kTicksPerSecond, &ticks) ||
      __builtin_add_overflow(ticks, fractionTicks, &ticks)) {
    return tl::nullopt;
  }
  return system_clock::time_point{Ticks{ticks}};
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_RFC3339_HPP

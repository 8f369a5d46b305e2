// UTF-8 validity, as the JSON and text forms need it: the encoder replaces invalid bytes, the
// decoder reports where they are, the text form escapes them.
#ifndef METRICSTYPES_SRC_UTF8_HPP
#define METRICSTYPES_SRC_UTF8_HPP

#include <cstddef>
#include <string_view>

namespace metricstypes::detail {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does: overlong
// forms, surrogates and code points beyond U+10FFFF are invalid.
inline std::size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = at[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - at) < length) return 0;
  if (at[1] < secondLow || at[1] > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at[i] < 0x80 || at[i] > 0xBF) return 0;
  }
  return length;
}

// The offset of the first byte of `text` that starts no valid UTF-8 sequence, or text.size().
inline std::size_t firstInvalidUtf8(std::string_view text) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* at = begin;
  while (at != end) {
    const std::size_t length = utf8SequenceLength(at, end);
    if (length == 0) break;
    at += length;
  }
  return static_cast<std::size_t>(at - begin);
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_UTF8_HPP

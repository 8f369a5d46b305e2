// The JSON numbers' lexical form, by JSON's grammar.
#include "json/number_text.hpp"

#include <algorithm>

namespace metricstypes::detail {

// Reads with one cursor shared with digitsFrom: an optional minus, then a lone 0 or a run of
// digits, an optional fraction, an optional exponent, then only white space. "01" gives none,
// because "1" is left over; "1e5" gives fractional.
NumberForm numberForm(std::string_view token) {
  std::size_t at = 0;
  const auto digitsFrom = [&](std::size_t from) {
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at > from;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digitsFrom(at)) {
    return NumberForm::none;
  }
  bool fractional = false;
  if (at < token.size() && token[at] == '.') {
    if (!digitsFrom(++at)) return NumberForm::none;
    fractional = true;
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digitsFrom(at)) return NumberForm::none;
    fractional = true;
  }
  const std::string_view rest = token.substr(at);
  if (rest.find_first_not_of(" \t\n\r") != std::string_view::npos) return NumberForm::none;
  return fractional ? NumberForm::fractional : NumberForm::integer;
}

// Counts digits, passing over '-' and '.', and stops at the first other character, such as an
// exponent mark or white space: "-12.50e3" gives 4.
std::size_t significandDigits(std::string_view number) {
  std::size_t digits = 0;
  for (const char c : number) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '-' && c != '.') {
      break;
    }
  }
  return digits;
}

// Expects a non-empty number. "0.00123" ends with power -3, so false; "12e400" gives 1 + 400, so
// true.
bool beyondLargestDouble(std::string_view number) {
  std::size_t at = number.front() == '-' ? 1 : 0;
  const auto isDigit = [&] { return at < number.size() && number[at] >= '0' && number[at] <= '9'; };
  long long power = 0;  // of the leading significant digit, before the exponent
  bool significant = false;
  for (; isDigit(); ++at) {
    if (significant) {
      ++power;
    } else {
      // Leading zeros leave power at 0 until the first nonzero digit.
      significant = number[at] != '0';
    }
  }
  if (at < number.size() && number[at] == '.') {
    for (++at; isDigit() && !significant; ++at) {
      --power;
      significant = number[at] != '0';
    }
    while (isDigit()) ++at;
  }
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    const bool negative = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
    // Saturated: any exponent this large decides alone.
    long long exponent = 0;
    for (; isDigit(); ++at) {
      // Capping keeps exponent * 10 from overflowing long long.
      exponent = std::min(exponent * 10 + (number[at] - '0'), 1'000'000'000LL);
    }
    power += negative ? -exponent : exponent;
  }
  return power > 0;
}

}  // namespace metricstypes::detail

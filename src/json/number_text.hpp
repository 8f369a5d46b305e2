// The lexical form of JSON numbers, for the messages about numbers simdjson refused and for the
// numbers it cannot read exactly.
#ifndef METRICSTYPES_SRC_JSON_NUMBER_TEXT_HPP
#define METRICSTYPES_SRC_JSON_NUMBER_TEXT_HPP

#include <cstddef>
#include <string_view>

namespace metricstypes::detail {

// How `token` (a value's text, up to the next structural character) reads as a JSON number.
enum class NumberForm { none, integer, fractional };
NumberForm numberForm(std::string_view token);

// How many digits a JSON number has before its exponent.
std::size_t significandDigits(std::string_view number);

// Whether a number that lies outside the range of double lies beyond the largest one, as
// against closer to zero than the smallest: whether its leading significant digit, counted with
// the exponent, stands above the units.
bool beyondLargestDouble(std::string_view number);

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_NUMBER_TEXT_HPP

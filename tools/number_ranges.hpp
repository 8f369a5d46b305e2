// Interval numbers as ranges, as a fold holds them: the folds of parts find the numbers that two
// parts both hold with them, and combine names the numbers two states both hold.
#ifndef METRICSTYPES_TOOLS_NUMBER_RANGES_HPP
#define METRICSTYPES_TOOLS_NUMBER_RANGES_HPP

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/fold.hpp"

namespace metricstypes::tool {

// Interval numbers as sorted ranges [first, last] that neither overlap nor touch.
using NumberRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

void addNumber(NumberRanges& ranges, std::uint32_t number);
bool holdsNumber(const NumberRanges& ranges, std::uint32_t number);
NumberRanges unite(const NumberRanges& a, const NumberRanges& b);
NumberRanges intersect(const NumberRanges& a, const NumberRanges& b);

// The numbers `fold` holds, read from its JSON form.
NumberRanges numbersOf(const IntervalFold& fold);
// The ranges as people read them: "3, 5-6".
std::string rangesText(const NumberRanges& ranges);

}  // namespace metricstypes::tool

#endif  // METRICSTYPES_TOOLS_NUMBER_RANGES_HPP

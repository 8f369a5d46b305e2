// IntervalNumbers: a set of interval numbers (`MQEInterval::intervalNumber`) kept as sorted
// ranges, as an IntervalFold holds them (`IntervalFold::numbers()`).
//
//   metricstypes::IntervalNumbers held = fold.numbers();       // e.g. 1-40, 42
//   if (held.holds(interval.intervalNumber)) { /* a retried upload */ }
//   const auto both = held & other.numbers();                  // the numbers both hold
//   for (const auto [first, last] : both) { /* each range, lowest first */ }
//
// The ranges never overlap or touch (1-3 and 4-6 are kept as 1-6), so two sets holding the same
// numbers compare equal, and a set grows with its gaps, not with its numbers.
#ifndef METRICSTYPES_INTERVAL_NUMBERS_HPP
#define METRICSTYPES_INTERVAL_NUMBERS_HPP

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "metricstypes/export.hpp"

namespace metricstypes {

class IntervalNumbers {
 public:
  // The numbers first to last, both included.
  struct Range {
    std::uint32_t first;
    std::uint32_t last;
    friend bool operator==(const Range&, const Range&) = default;
  };
  using const_iterator = std::vector<Range>::const_iterator;

  IntervalNumbers() = default;
  // The numbers of `ranges`, given in any order, overlapping or not. Throws std::invalid_argument
  // for a range whose first number is above its last.
  METRICSTYPES_API IntervalNumbers(std::initializer_list<Range> ranges);

  METRICSTYPES_API void add(std::uint32_t number);
  // Throws std::invalid_argument, adding nothing, when range.first > range.last.
  METRICSTYPES_API void add(Range range);
  METRICSTYPES_API bool holds(std::uint32_t number) const noexcept;
  bool empty() const noexcept { return ranges_.empty(); }
  // How many numbers are held (up to 2^32).
  METRICSTYPES_API std::uint64_t count() const noexcept;

  // The ranges, lowest first.
  const_iterator begin() const noexcept { return ranges_.begin(); }
  const_iterator end() const noexcept { return ranges_.end(); }

  // The union and the intersection.
  METRICSTYPES_API friend IntervalNumbers operator|(const IntervalNumbers& a,
                                                    const IntervalNumbers& b);
  METRICSTYPES_API friend IntervalNumbers operator&(const IntervalNumbers& a,
                                                    const IntervalNumbers& b);
  friend bool operator==(const IntervalNumbers&, const IntervalNumbers&) = default;

 private:
  std::vector<Range> ranges_;
};

}  // namespace metricstypes

#endif  // METRICSTYPES_INTERVAL_NUMBERS_HPP

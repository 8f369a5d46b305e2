/*
 * Holds a set of 32-bit numbers as a sorted vector of closed ranges that neither overlap nor
 * touch. add keeps that order by joining every range the new one meets, and holds finds a number's
 * range by binary search. The union and intersection write their result's vector directly, so they
 * depend on both inputs keeping that order.
 */
#include "metricstypes/interval_numbers.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace metricstypes {

IntervalNumbers::IntervalNumbers(std::initializer_list<Range> ranges) {
  for (const Range range : ranges) add(range);
}

void IntervalNumbers::add(std::uint32_t number) { add(Range{number, number}); }

// Example: with [1,3] and [7,9] held, adding [4,6] gives from = [1,3] (3 + 1 is not below 4) and
// to = end (7 <= 6 + 1), so all three become [1,9]; adding [5,5] instead gives from == to == [7,9]
// and a plain insert before it.
void IntervalNumbers::add(Range range) {
  if (range.first > range.last) {
    throw std::invalid_argument("IntervalNumbers: a range's first number is above its last");
  }
  // The ranges that overlap or touch `range`, [from, to), are joined into one; 64 bits, so that
  // neither end overflows.
  const auto from = std::partition_point(ranges_.begin(), ranges_.end(), [&](const Range& held) {
    return std::uint64_t{held.last} + 1 < range.first;
  });
  const auto to = std::partition_point(from, ranges_.end(), [&](const Range& held) {
    return held.first <= std::uint64_t{range.last} + 1;
  });
  if (from == to) {
    ranges_.insert(from, range);
    return;
  }
  from->first = std::min(from->first, range.first);
  from->last = std::max(std::prev(to)->last, range.last);
  ranges_.erase(std::next(from), to);
}

// The first range not wholly below `number` is the only one that can hold it.
bool IntervalNumbers::holds(std::uint32_t number) const noexcept {
  const auto at = std::partition_point(ranges_.begin(), ranges_.end(),
                                       [number](const Range& held) { return held.last < number; });
  return at != ranges_.end() && at->first <= number;
}

std::uint64_t IntervalNumbers::count() const noexcept {
  std::uint64_t count = 0;
  // A single range [0, 2^32 - 1] already holds 2^32 numbers, one more than 32 bits can count.
  for (const Range range : ranges_) count += std::uint64_t{range.last} - range.first + 1;
  return count;
}

IntervalNumbers operator|(const IntervalNumbers& a, const IntervalNumbers& b) {
  std::vector<IntervalNumbers::Range> all;
  all.reserve(a.ranges_.size() + b.ranges_.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all),
             [](const auto& x, const auto& y) { return x.first < y.first; });
  IntervalNumbers both;
  for (const IntervalNumbers::Range range : all) {
    if (!both.ranges_.empty() && range.first <= std::uint64_t{both.ranges_.back().last} + 1) {
      both.ranges_.back().last = std::max(both.ranges_.back().last, range.last);
    } else {
      both.ranges_.push_back(range);
    }
  }
  return both;
}

IntervalNumbers operator&(const IntervalNumbers& a, const IntervalNumbers& b) {
  IntervalNumbers common;
  auto i = a.begin();
  auto j = b.begin();
  // The range that ends first can meet nothing further in the other list, so it is the one to move
  // past; on equal ends j moves on.
  while (i != a.end() && j != b.end()) {
    const std::uint32_t first = std::max(i->first, j->first);
    const std::uint32_t last = std::min(i->last, j->last);
    if (first <= last) common.ranges_.push_back({first, last});
    if (i->last < j->last) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

}  // namespace metricstypes

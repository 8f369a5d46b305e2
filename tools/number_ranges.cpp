/*
 * Keeps sets of 32-bit numbers as sorted ranges that neither overlap nor touch, and edits, tests,
 * combines and prints them. addNumber and holdsNumber binary-search with partition_point, which
 * needs that sort order. unite and intersect each walk two lists in one pass. numbersOf reads the
 * ranges back out of a fold's JSON text.
 */
#include "number_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "metricstypes/json.hpp"

namespace metricstypes::tool {

void addNumber(NumberRanges& ranges, std::uint32_t number) {
  // Widened to 64 bits so that n + 1 and second + 1 cannot wrap at the top of the 32-bit range.
  const std::uint64_t n = number;
  // The first range that reaches up to n - 1 or beyond.
  auto at = std::partition_point(ranges.begin(), ranges.end(), [n](const auto& range) {
    return range.second + std::uint64_t{1} < n;
  });
  // For example, with {[1,2],[6,8]} and number 4, at is [6,8] and 5 < 6, so [4,4] is inserted
  // between them.
  if (at == ranges.end() || n + 1 < at->first) {
    ranges.insert(at, {number, number});
    return;
  }
  // Lowering first cannot touch the previous range, because that range ends at n - 2 or below.
  if (n < at->first) {
    at->first = number;
  } else if (n > at->second) {
    at->second = number;
    // With {[1,3],[5,7]} and number 4, at becomes [1,4], which touches 5, so the two ranges join
    // into [1,7].
    const auto next = std::next(at);
    if (next != ranges.end() && next->first == n + 1) {
      at->second = next->second;
      ranges.erase(next);
    }
  }
}

bool holdsNumber(const NumberRanges& ranges, std::uint32_t number) {
  const auto at = std::partition_point(
      ranges.begin(), ranges.end(), [number](const auto& range) { return range.second < number; });
  return at != ranges.end() && at->first <= number;
}

NumberRanges unite(const NumberRanges& a, const NumberRanges& b) {
  NumberRanges all;
  // Merging sorts by first, so each range only needs to be checked against the last one kept.
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  NumberRanges united;
  for (const auto& range : all) {
    if (!united.empty() && range.first <= std::uint64_t{united.back().second} + 1) {
      united.back().second = std::max(united.back().second, range.second);
    } else {
      united.push_back(range);
    }
  }
  return united;
}

NumberRanges intersect(const NumberRanges& a, const NumberRanges& b) {
  NumberRanges common;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    const std::uint32_t first = std::max(i->first, j->first);
    const std::uint32_t last = std::min(i->second, j->second);
    if (first <= last) common.emplace_back(first, last);
    // Advancing the range that ends first is enough, since it cannot meet any later range of the
    // other list.
    if (i->second < j->second) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

NumberRanges numbersOf(const IntervalFold& fold) {
  // The JSON form writes the ranges first, as pairs of integers:
  // {"numbers":[[first,last],...],"fields":{..}}.
  const std::string json = toJson(fold);
  const char* const end = json.data() + json.size();
  // With no ranges, at lands on the closing ']' and the loop never runs.
  const char* at = json.data() + json.find('[') + 1;
  NumberRanges ranges;
  while (*at == '[') {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    at = std::from_chars(at + 1, end, first).ptr;
    at = std::from_chars(at + 1, end, last).ptr;
    ranges.emplace_back(first, last);
    // This skips the pair's ']' and any ','. After the last pair, at rests on the outer ']'.
    at += at[1] == ',' ? 2 : 1;
  }
  return ranges;
}

std::string rangesText(const NumberRanges& ranges) {
  std::string text;
  for (const auto& [first, last] : ranges) {
    if (!text.empty()) text.append(", ");
    text.append(std::to_string(first));
    if (last != first) text.append("-").append(std::to_string(last));
  }
  return text;
}

}  // namespace metricstypes::tool

// IntervalNumbers against a plain set of numbers, and the numbers an IntervalFold holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "metricstypes/fold.hpp"
#include "metricstypes/interval_numbers.hpp"

namespace metricstypes {
namespace {

using Range = IntervalNumbers::Range;
// The highest interval number, used to test ranges at the top end without overflow.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::vector<Range> rangesOf(const IntervalNumbers& numbers) {
  return {numbers.begin(), numbers.end()};
}

// The numbers of `set` as the ranges IntervalNumbers must keep: sorted, apart, not touching.
std::vector<Range> rangesOf(const std::set<std::uint32_t>& set) {
  std::vector<Range> ranges;
  for (const std::uint32_t number : set) {
    // The sum is done in 64 bits so that `last == kMax` cannot wrap to 0. For example, {3, 4, 6}
    // gives {3, 4} and {6, 6}.
    if (!ranges.empty() && ranges.back().last + std::uint64_t{1} == number) {
      ranges.back().last = number;
    } else {
      ranges.push_back({number, number});
    }
  }
  return ranges;
}

TEST(IntervalNumbers, RangesAreJoinedWhereTheyOverlapOrTouch) {
  struct Case {
    const char* name;
    std::vector<Range> added;
    std::vector<Range> ranges;
  };
  // The last case covers every 32-bit number, which `count()` below reports as 2^32. That total
  // fits only in 64 bits.
  const Case cases[] = {
      {"apart", {{5, 5}, {1, 2}, {9, 12}}, {{1, 2}, {5, 5}, {9, 12}}},
      {"touching on either side", {{1, 2}, {6, 7}, {3, 5}}, {{1, 7}}},
      {"over several", {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {2, 6}}, {{1, 7}}},
      {"inside one", {{1, 9}, {3, 4}}, {{1, 9}}},
      {"around one", {{3, 4}, {1, 9}}, {{1, 9}}},
      {"the lowest and highest numbers",
       {{kMax, kMax}, {0, 0}, {1, 1}, {kMax - 1, kMax - 1}},
       {{0, 1}, {kMax - 1, kMax}}},
      {"every number", {{0, 7}, {kMax - 3, kMax}, {8, kMax - 4}}, {{0, kMax}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalNumbers numbers;
    for (const Range range : c.added) numbers.add(range);
    EXPECT_EQ(rangesOf(numbers), c.ranges);
    // Given in another order, as a list, the same set.
    IntervalNumbers listed;
    // Adding the same ranges in reverse order must give an equal set, because the stored ranges do
    // not depend on insertion order.
    for (auto range = c.added.rbegin(); range != c.added.rend(); ++range) listed.add(*range);
    EXPECT_EQ(listed, numbers);
  }
  EXPECT_EQ(IntervalNumbers({{0, kMax}}).count(), std::uint64_t{1} << 32);
  EXPECT_TRUE(IntervalNumbers().empty());
}

TEST(IntervalNumbers, ARangeBackwardsIsRefused) {
  IntervalNumbers numbers{{1, 3}};
  // A range whose first number is above its last throws, and the set keeps its earlier contents.
  EXPECT_THROW(numbers.add(Range{5, 4}), std::invalid_argument);
  EXPECT_EQ(numbers, IntervalNumbers({{1, 3}}));
  EXPECT_THROW(IntervalNumbers({{1, 1}, {9, 0}}), std::invalid_argument);
}

// Random sets of a few numbers, dense enough that ranges touch and overlap, near both ends of
// the numbers: each operation against the same operation on plain sets.
TEST(IntervalNumbers, EveryOperationAgreesWithAPlainSet) {
  // The fixed seed makes the 300 rounds the same on every run.
  std::mt19937 random(7);
  const auto randomSet = [&random] {
    std::set<std::uint32_t> set;
    // Numbers fall in [0, 40] or [kMax-40, kMax], so `base + random() % 41` never exceeds `kMax`.
    // Up to 29 draws from 41 numbers make touching runs and duplicates likely.
    const std::uint32_t base = random() % 2 == 0 ? 0 : kMax - 40;
    for (int i = static_cast<int>(random() % 30); i > 0; --i) set.insert(base + random() % 41);
    return set;
  };
  const auto numbersOf = [](const std::set<std::uint32_t>& set) {
    IntervalNumbers numbers;
    for (const std::uint32_t number : set) numbers.add(number);
    return numbers;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::set<std::uint32_t> a = randomSet();
    const std::set<std::uint32_t> b = randomSet();
    const IntervalNumbers x = numbersOf(a);
    const IntervalNumbers y = numbersOf(b);
    EXPECT_EQ(rangesOf(x), rangesOf(a));
    EXPECT_EQ(x.count(), a.size());
    // The probes include each window's edges and the number just past the low window, 41.
    for (const std::uint32_t number : {0u, 1u, 20u, 40u, 41u, kMax - 40, kMax - 1, kMax}) {
      EXPECT_EQ(x.holds(number), a.contains(number)) << number;
    }
    std::set<std::uint32_t> both = a;
    both.insert(b.begin(), b.end());
    std::set<std::uint32_t> common;
    for (const std::uint32_t number : a) {
      if (b.contains(number)) common.insert(number);
    }
    EXPECT_EQ(rangesOf(x | y), rangesOf(both));
    EXPECT_EQ(rangesOf(x & y), rangesOf(common));
    // Union and intersection must not depend on which operand comes first.
    EXPECT_EQ(x | y, y | x);
    EXPECT_EQ(x & y, y & x);
  }
}

MQEInterval numbered(std::uint32_t number) {
  MQEInterval interval;
  interval.intervalNumber = number;
  return interval;
}

TEST(IntervalNumbers, AFoldTellsWhichNumbersItHolds) {
  IntervalFold fold;
  EXPECT_TRUE(fold.numbers().empty());
  // 3 is added twice, yet the fold's numbers hold it once. Adjacent 3, 4 and 5 join into one
  // range.
  for (const std::uint32_t number : {7u, 3u, 4u, kMax, 5u, 3u}) fold.add(numbered(number));
  EXPECT_EQ(fold.numbers(), IntervalNumbers({{3, 5}, {7, 7}, {kMax, kMax}}));
  IntervalFold other;
  other.add(numbered(6));
  other.add(numbered(1));
  // Combining adds the other fold's numbers: 6 joins 3..5 with 7 into 3..7, and 1 stays apart.
  fold.combine(other);
  EXPECT_EQ(fold.numbers(), IntervalNumbers({{1, 1}, {3, 7}, {kMax, kMax}}));
  // `fold.count()` must equal the seven distinct numbers 1, 3 through 7, and kMax, so the
  // duplicate 3 is not counted twice.
  EXPECT_EQ(fold.numbers().count(), fold.count());
}

}  // namespace
}  // namespace metricstypes

// IntervalFold against a reference written here from the field tables: the client's fold of the
// intervals sorted by number, with every mean replaced by the exact mean of the values its
// record received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "metricstypes/fields.hpp"
#include "metricstypes/fold.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "support/allocation_hooks.hpp"
#include "support/random_records.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using test_support::RandomRecords;

__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

// Calls f(value) for every mean field of `record`, nested records' included, in table order.
template <FieldRecord Record, class F>
void forEachMean(Record& record, F&& f) {
  forEachField(record, [&](std::string_view, MergeRule rule, auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (FieldRecord<Member>) {
      forEachMean(member, f);
    } else if constexpr (std::is_same_v<Member, std::int64_t>) {
      if (rule == MergeRule::mean) f(member);
    }
  });
}

// Calls f(array) for every keyed array of `record`, in table order.
template <FieldRecord Record, class F>
void forEachArray(Record& record, F&& f) {
  forEachField(record, [&](std::string_view, MergeRule rule, auto& member) {
    if constexpr (requires { member.front().merge(member.front(), 0.0); }) {
      if (rule == MergeRule::keyed) f(member);
    }
  });
}

// What one record of the client's fold received: how many records, the sum of each of its mean
// fields, and the same for the elements of each of its arrays, which it mirrors.
struct MeanTally {
  std::uint64_t key = 0;
  std::uint64_t count = 0;
  std::vector<Wide> sums;
  std::vector<std::vector<MeanTally>> arrays;
};

template <FieldRecord Record>
MeanTally tallyOf(const Record& record) {
  MeanTally tally;
  if constexpr (!std::is_same_v<Record, MQEInterval>) {
    tally.key = keyOf(record);
  }
  tally.count = 1;
  forEachMean(const_cast<Record&>(record),
              [&](std::int64_t value) { tally.sums.push_back(value); });
  forEachArray(const_cast<Record&>(record), [&](const auto& array) {
    auto& tallies = tally.arrays.emplace_back();
    for (const auto& element : array) tallies.push_back(tallyOf(element));
  });
  return tally;
}

// The client's merge of `record` into the record `tally` mirrors, as rule keyed runs it: each
// element into the first element of an equal key, else appended as a copy.
template <FieldRecord Record>
void tallyMerge(MeanTally& tally, const Record& record) {
  ++tally.count;
  std::size_t i = 0;
  forEachMean(const_cast<Record&>(record), [&](std::int64_t value) { tally.sums[i++] += value; });
  std::size_t array = 0;
  forEachArray(const_cast<Record&>(record), [&](const auto& elements) {
    auto& tallies = tally.arrays[array++];
    for (const auto& element : elements) {
      const std::uint64_t key = keyOf(element);
      auto found = std::find_if(tallies.begin(), tallies.end(),
                                [&](const MeanTally& t) { return t.key == key; });
      if (found == tallies.end()) {
        tallies.push_back(tallyOf(element));
      } else {
        tallyMerge(*found, element);
      }
    }
  });
}

// sum / count rounded to nearest, ties away from zero, by way of magnitudes: adding half the
// count before dividing rounds a half up.
std::int64_t exactMean(Wide sum, std::uint64_t count) {
  const bool negative = sum < 0;
  const auto magnitude = negative ? -static_cast<UWide>(sum) : static_cast<UWide>(sum);
  const UWide result = (magnitude + count / 2) / count;
  return negative ? static_cast<std::int64_t>(-static_cast<Wide>(result))
                  : static_cast<std::int64_t>(result);
}

template <FieldRecord Record>
void applyMeans(Record& record, const MeanTally& tally) {
  std::size_t i = 0;
  forEachMean(record,
              [&](std::int64_t& value) { value = exactMean(tally.sums[i++], tally.count); });
  std::size_t array = 0;
  forEachArray(record, [&](auto& elements) {
    const auto& tallies = tally.arrays[array++];
    ASSERT_EQ(elements.size(), tallies.size());
    for (std::size_t e = 0; e < elements.size(); ++e) applyMeans(elements[e], tallies[e]);
  });
}

MQEInterval referenceTotal(std::vector<MQEInterval> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(), [](const auto& a, const auto& b) {
    return a.intervalNumber < b.intervalNumber;
  });
  intervals.erase(std::unique(intervals.begin(), intervals.end(),
                              [](const auto& a, const auto& b) {
                                return a.intervalNumber == b.intervalNumber;
                              }),
                  intervals.end());
  MQEInterval total;
  if (intervals.empty()) return total;
  MeanTally tally = tallyOf(total);
  std::uint64_t duration = 0;
  for (const MQEInterval& interval : intervals) {
    tallyMerge(tally, interval);
    total.merge(interval, 0.5);
    duration += static_cast<std::uint64_t>(interval.durationMs);
  }
  applyMeans(total, tally);
  total.intervalNumber = intervals.front().intervalNumber;
  total.startTimeMs = intervals.front().startTimeMs;
  total.durationMs = static_cast<std::int64_t>(duration);
  return total;
}

// A call of `count` intervals with distinct numbers, in number order.
std::vector<MQEInterval> randomCall(RandomRecords& random, std::size_t count) {
  std::vector<std::uint32_t> numbers(count * 2);
  std::iota(numbers.begin(), numbers.end(), std::uint32_t{0});
  std::shuffle(numbers.begin(), numbers.end(), random.engine());
  numbers.resize(count);
  std::sort(numbers.begin(), numbers.end());
  std::vector<MQEInterval> call;
  for (const std::uint32_t number : numbers) {
    call.push_back(random.record<MQEInterval>());
    call.back().intervalNumber = number;
  }
  return call;
}

// Totals compared by their JSON form, where NaN equals NaN and -0.0 differs from 0.0; a failure
// shows where the texts part.
::testing::AssertionResult sameTotal(const MQEInterval& a, const MQEInterval& b) {
  const std::string x = toJson(a);
  const std::string y = toJson(b);
  if (x == y) return ::testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(x.begin(),
                    x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), y.size())),
                    y.begin())
          .first -
      x.begin());
  const std::size_t from = at < 200 ? 0 : at - 200;
  return ::testing::AssertionFailure() << "totals part at byte " << at << ":\n  "
                                       << x.substr(from, 260) << "\n  " << y.substr(from, 260);
}
#define EXPECT_SAME_TOTAL(a, b) EXPECT_TRUE(sameTotal(a, b))

// Folds `intervals` into `parts` folds, each in its own order, then combines them in random
// order.
IntervalFold splitFold(const std::vector<MQEInterval>& intervals, std::size_t parts,
                       RandomRecords& random) {
  std::vector<IntervalFold> folds(parts);
  std::vector<MQEInterval> order = intervals;
  std::shuffle(order.begin(), order.end(), random.engine());
  for (const MQEInterval& interval : order) folds[random.below(parts)].add(interval);
  // Some partial folds travel as JSON before they are combined.
  for (IntervalFold& fold : folds) {
    if (random.below(2) == 0) {
      const std::string text = toJson(fold);
      IntervalFold decoded = fromJson<IntervalFold>(text);
      EXPECT_EQ(decoded, fold);
      EXPECT_EQ(toJson(decoded), text);
      fold = std::move(decoded);
    }
  }
  while (folds.size() > 1) {
    const std::size_t a = random.below(folds.size());
    std::size_t b = random.below(folds.size() - 1);
    if (b >= a) ++b;
    folds[a].combine(folds[b]);
    folds.erase(folds.begin() + static_cast<std::ptrdiff_t>(b));
  }
  return folds.front();
}

TEST(IntervalFold, EqualsTheReferenceInAnyOrderAndSplit) {
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomRecords random(seed);
    const auto call = randomCall(random, 1 + random.below(8));
    const MQEInterval expected = referenceTotal(call);

    IntervalFold inOrder;
    for (const MQEInterval& interval : call) EXPECT_TRUE(inOrder.add(interval));
    EXPECT_EQ(inOrder.count(), call.size());
    EXPECT_SAME_TOTAL(inOrder.total(), expected);

    for (int trial = 0; trial < 4; ++trial) {
      // Shuffled, with some intervals uploaded twice.
      std::vector<MQEInterval> uploads = call;
      for (const MQEInterval& interval : call) {
        if (random.below(3) == 0) uploads.push_back(interval);
      }
      std::shuffle(uploads.begin(), uploads.end(), random.engine());
      IntervalFold shuffled;
      std::size_t added = 0;
      for (const MQEInterval& interval : uploads) added += shuffled.add(interval) ? 1 : 0;
      EXPECT_EQ(added, call.size());
      EXPECT_SAME_TOTAL(shuffled.total(), expected);
      EXPECT_EQ(shuffled, inOrder);

      const IntervalFold split = splitFold(call, 1 + random.below(4), random);
      EXPECT_SAME_TOTAL(split.total(), expected);
      EXPECT_EQ(split, inOrder);
    }
  }
}

// Union lists longer than the fold scans, which it looks into through their sorted values: in any
// order and split, their values come out in the order of the sorted fold.
TEST(IntervalFold, LongUnionListsFollowTheSortedFold) {
  RandomRecords random(17);
  std::vector<MQEInterval> call;
  for (std::uint32_t n = 0; n < 12; ++n) {
    MQEInterval& interval = call.emplace_back();
    interval.intervalNumber = n;
    auto& stream = interval.receiveAudioSessions.emplace_back().streams.emplace_back();
    stream.key = 2;
    // Windows of 40 values that overlap, some backwards, a value repeated.
    for (std::int64_t v = 0; v < 40; ++v) stream.common.union1.push_back((7 * n + v) % 90);
    if (n % 2 == 1) std::reverse(stream.common.union1.begin(), stream.common.union1.end());
    stream.common.union1.push_back(stream.common.union1.front());
  }
  const MQEInterval expected = referenceTotal(call);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_SAME_TOTAL(splitFold(call, 1 + random.below(4), random).total(), expected);
  }
}

// One receive-audio stream per interval, whose mean3 takes each value in turn.
std::vector<MQEInterval> meansCall(const std::vector<std::int64_t>& values) {
  std::vector<MQEInterval> call;
  for (std::size_t i = 0; i < values.size(); ++i) {
    MQEInterval interval;
    interval.intervalNumber = static_cast<std::uint32_t>(i);
    MQEIntervalSessionReceiveAudio session;
    session.summary.common.key = 1;
    session.summary.mean1 = values[i];
    session.streams.push_back(MQEIntervalStreamReceiveAudio{.key = 1, .common = {}});
    session.streams.back().common.mean3 = values[i];
    interval.receiveAudioSessions.push_back(session);
    call.push_back(interval);
  }
  return call;
}

TEST(IntervalFold, MeansAreExactAndRoundedHalfAwayFromZero) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::vector<std::int64_t> values;
    std::int64_t mean;
  };
  std::vector<std::int64_t> fleet;
  for (int i = 0; i < 360; ++i) fleet.push_back(37 + i % 10);
  const Case cases[] = {
      {{7, 8}, 8},
      {{-7, -8}, -8},
      {{1, 2, 2}, 2},
      {{-1, -2, -2}, -2},
      {{0, 1, 1, 1}, 1},
      {{0, 0, 0, 1}, 0},
      {{3, 3, 3}, 3},
      {{kMax, kMax}, kMax},
      {{kMin, kMin}, kMin},
      {{kMax, kMin}, -1},
      {{kMin, kMax, 0}, 0},
      {{kMax, kMax - 1}, kMax},
      {{kMin, kMin + 1}, kMin},
      {fleet, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        ::testing::PrintToString(c.values.size() < 10 ? c.values : std::vector<std::int64_t>{}));
    IntervalFold fold;
    for (const MQEInterval& interval : meansCall(c.values)) fold.add(interval);
    const MQEInterval total = fold.total();
    ASSERT_EQ(total.receiveAudioSessions.size(), 1u);
    EXPECT_EQ(total.receiveAudioSessions[0].summary.mean1, c.mean);
    EXPECT_EQ(total.receiveAudioSessions[0].streams.at(0).common.mean3, c.mean);
  }
}

// The client's fold keeps a NaN met first, never lets one replace a number, and keeps the
// first of equal zeros; in any order the fold gives what the sorted fold gives.
TEST(IntervalFold, OptMaxOnDoublesFollowsTheSortedFold) {
  const double nan = std::nan("");
  struct Case {
    std::vector<tl::optional<double>> values;
    tl::optional<double> expected;
  };
  const Case cases[] = {
      {{nan, 1.0}, nan},
      {{1.0, nan, 0.5}, 1.0},
      {{tl::nullopt, nan, 2.0}, nan},
      {{-0.0, 0.0}, -0.0},
      {{0.0, -0.0}, 0.0},
      {{tl::nullopt, tl::nullopt}, tl::nullopt},
      {{tl::nullopt, -1.0, 3.0}, 3.0},
      {{2.0, -0.0, 2.0}, 2.0},
  };
  for (const Case& c : cases) {
    std::vector<MQEInterval> call;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      MQEInterval interval;
      interval.intervalNumber = static_cast<std::uint32_t>(i);
      MQEIntervalSessionTransmitAudio session;
      session.summary.optMax2 = c.values[i];
      interval.transmitAudioSessions.push_back(session);
      call.push_back(interval);
    }
    MQEInterval expected;
    expected.transmitAudioSessions.emplace_back().summary.optMax2 = c.expected;
    expected.intervalNumber = 0;
    std::vector<std::size_t> order(call.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    do {
      SCOPED_TRACE(::testing::PrintToString(order));
      IntervalFold fold;
      for (std::size_t i : order) fold.add(call[i]);
      const MQEInterval total = fold.total();
      const auto& got = total.transmitAudioSessions.at(0).summary.optMax2;
      ASSERT_EQ(got.has_value(), c.expected.has_value());
      if (got) {
        EXPECT_EQ(std::isnan(*got), std::isnan(*c.expected));
        if (!std::isnan(*got)) {
          EXPECT_EQ(*got, *c.expected);
          EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected));
        }
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A session the client's fold copies keeps its streams as they are: a second stream of the same
// key stays a record of its own, and later streams of that key merge into the first.
TEST(IntervalFold, TheCopiedSessionKeepsItsRepeatedStreamKeys) {
  auto interval = [](std::uint32_t number, std::vector<std::int64_t> means) {
    MQEInterval result;
    result.intervalNumber = number;
    auto& session = result.receiveVideoSessions.emplace_back();
    session.summary.common.key = 4;
    for (const std::int64_t mean : means) {
      auto& stream = session.streams.emplace_back();
      stream.key = 9;
      stream.common.mean1 = mean;
      stream.add1 = 1;
    }
    return result;
  };
  const std::vector<MQEInterval> call = {interval(1, {10, 20}), interval(2, {30, 40}),
                                         interval(3, {50})};
  for (const std::vector<std::size_t>& order :
       std::vector<std::vector<std::size_t>>{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}}) {
    IntervalFold fold;
    for (std::size_t i : order) fold.add(call[i]);
    const MQEInterval total = fold.total();
    const auto& streams = total.receiveVideoSessions.at(0).streams;
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].common.mean1, 33);  // 10, 30, 40, 50: 32.5 rounds away from zero
    EXPECT_EQ(streams[0].add1, 4);
    EXPECT_EQ(streams[1].common.mean1, 20);
    EXPECT_EQ(streams[1].add1, 1);
  }
}

TEST(IntervalFold, RepeatedNumbersAreDroppedAndOverlapsRefused) {
  RandomRecords random(7);
  const auto call = randomCall(random, 6);
  IntervalFold fold;
  for (const MQEInterval& interval : call) fold.add(interval);
  const IntervalFold before = fold;
  MQEInterval changed = call[2];
  changed.durationMs += 5;
  EXPECT_FALSE(fold.add(changed));
  EXPECT_EQ(fold, before);

  IntervalFold other;
  other.add(call[3]);
  EXPECT_THROW(fold.combine(other), std::invalid_argument);
  EXPECT_EQ(fold, before);
  EXPECT_THROW(fold.combine(fold), std::invalid_argument);
  EXPECT_EQ(fold, before);

  IntervalFold empty;
  fold.combine(empty);
  EXPECT_EQ(fold, before);
  empty.combine(empty);
  EXPECT_EQ(empty, IntervalFold{});
  EXPECT_EQ(empty.count(), 0u);
  EXPECT_EQ(toJson(empty.total()), toJson(MQEInterval{}));
}

// A state holding interval `number` alone, whose one stream (key 7 of session 0) claims `count`
// records spread over the whole interval, and the sum `sum` of their mean1: as many as an
// interval can hold, so a state that decodes.
IntervalFold crowdedState(std::uint32_t number, const std::string& count, const std::string& sum) {
  const std::string n = std::to_string(number);
  return fromJson<IntervalFold>(
      R"({"numbers":[[)" + n + "," + n + R"(]],"fields":{"intervalNumber":)" + n +
      R"(,"receiveAudioSessions":[{"main":{"count":4294967296,"first":[)" + n +
      R"(,0,0,0],"last":[)" + n + R"(,4294967295,0,0],"fields":{"streams":[{"main":{"count":)" +
      count + R"(,"first":[)" + n + R"(,0,0,0],"last":[)" + n +
      R"(,4294967295,4294967295,0],"fields":{"key":7,"common":{"mean1":")" + sum +
      R"("}}}}]}}}]}})");
}

// Whatever valid states meet, no count wraps and no sum overflows: a combination that would take
// a count past 2^64 - 1 is refused and changes nothing; up to there, means stay exact.
TEST(IntervalFold, ACountThatWouldWrapIsRefused) {
  MQEInterval second;
  second.intervalNumber = 2;
  auto& session = second.receiveAudioSessions.emplace_back();
  session.streams.push_back(MQEIntervalStreamReceiveAudio{.key = 7, .common = {}});
  session.streams.back().common.mean1 = 5;
  IntervalFold genuine;
  genuine.add(second);

  IntervalFold full = crowdedState(1, "18446744073709551615", "0");
  const IntervalFold before = full;
  EXPECT_THROW(full.combine(genuine), std::invalid_argument);
  EXPECT_EQ(full, before);
  IntervalFold other = genuine;
  EXPECT_THROW(other.combine(full), std::invalid_argument);
  EXPECT_EQ(other, genuine);
  EXPECT_THROW(full.add(second), std::invalid_argument);
  EXPECT_EQ(full, before);

  // Counts of 2^63 and 2^63 - 1, every value INT64_MAX: sums near 2^127 that fit.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const IntervalFold low =
      crowdedState(1, "9223372036854775808", "85070591730234615856620279821087277056");
  const IntervalFold high =
      crowdedState(2, "9223372036854775807", "85070591730234615847396907784232501249");
  for (const bool lowFirst : {true, false}) {
    SCOPED_TRACE(lowFirst ? "low.combine(high)" : "high.combine(low)");
    IntervalFold fold = lowFirst ? low : high;
    fold.combine(lowFirst ? high : low);
    EXPECT_EQ(fold.total().receiveAudioSessions.at(0).streams.at(0).common.mean1, kMax);
    EXPECT_EQ(fromJson<IntervalFold>(toJson(fold)), fold);
  }
}

// A fold of intervals 1, 2 and 4, one session with one stream, as the encoder writes it.
std::string smallState() {
  IntervalFold fold;
  for (const std::uint32_t number : {1u, 2u, 4u}) {
    MQEInterval interval;
    interval.intervalNumber = number;
    auto& session = interval.receiveAudioSessions.emplace_back();
    session.summary.common.key = 1;
    session.summary.mean1 = number * 10;
    auto& stream = session.streams.emplace_back();
    stream.key = 7;
    stream.common.union1 = {1, number};
    interval.transmitAudioSessions.emplace_back().summary.optMax2 = number * 1.5;
    fold.add(interval);
  }
  return toJson(fold);
}

// A state that breaks one of the invariants that add and combine keep is refused where it
// breaks it, and so never folds into a wrong total.
TEST(IntervalFoldJson, BrokenStatesAreRefused) {
  const std::string good = smallState();
  ASSERT_EQ(toJson(fromJson<IntervalFold>(good)), good);
  struct Case {
    std::string from;
    std::string to;
    std::string path;
  };
  const std::string streamsAt = "/fields/receiveAudioSessions/0/main/fields/streams/0";
  const Case cases[] = {
      {"[[1,2],[4,4]]", "[[1,2],[3,4]]", "/numbers/1"},
      {"[[1,2],[4,4]]", "[[4,4],[1,2]]", "/numbers/1"},
      {"[[1,2],[4,4]]", "[[2,1],[4,4]]", "/numbers/0"},
      {"[[1,2],[4,4]]", "[[1,2,3],[4,4]]", "/numbers/0/2"},
      {"[[1,2],[4,4]]", "[[0,2],[4,4]]", "/fields"},
      {"\"mean1\":\"70\"", "\"mean1\":\"27670116110564327422\"",
       "/fields/receiveAudioSessions/0/main/fields/summary/mean1"},
      {"\"mean1\":\"70\"", "\"mean1\":\"7x\"",
       "/fields/receiveAudioSessions/0/main/fields/summary/mean1"},
      {"\"mean1\":\"70\"", "\"mean1\":\"070\"",
       "/fields/receiveAudioSessions/0/main/fields/summary/mean1"},
      {"\"mean1\":\"70\"", "\"mean1\":70",
       "/fields/receiveAudioSessions/0/main/fields/summary/mean1"},
      {"\"count\":3,\"first\":[1,0,0,0],\"last\":[4,0,0,0],\"fields\":{\"keep1\":0,\"summary\":{"
       "\"common\":{\"key\":1",
       "\"count\":0,\"first\":[1,0,0,0],\"last\":[4,0,0,0],\"fields\":{\"keep1\":0,\"summary\":{"
       "\"common\":{\"key\":1",
       "/fields/receiveAudioSessions/0/main/fields"},
      {"\"count\":3,\"first\":[1,0,0,0],\"last\":[4,0,0,0],\"fields\":{\"key\":7",
       "\"count\":1,\"first\":[1,0,0,0],\"last\":[4,0,0,0],\"fields\":{\"key\":7",
       streamsAt + "/main/fields"},
      {"\"count\":3,\"first\":[1,0,0,0],\"last\":[4,0,0,0],\"fields\":{\"key\":7",
       "\"count\":3,\"first\":[1,0,0,0],\"last\":[9,0,0,0],\"fields\":{\"key\":7", streamsAt},
      {"[[2,[2,0,0,1]],[4,[4,0,0,1]]]", "[[4,[4,0,0,1]],[2,[2,0,0,1]]]",
       streamsAt + "/main/fields/common/union1/others/1"},
      {"[[2,[2,0,0,1]],[4,[4,0,0,1]]]", "[[1,[2,0,0,1]],[4,[4,0,0,1]]]",
       streamsAt + "/main/fields/common/union1/others/0"},
      {"[[2,[2,0,0,1]],[4,[4,0,0,1]]]", "[[2,[1,0,0,1]],[4,[4,0,0,1]]]",
       streamsAt + "/main/fields/common/union1/others/0"},
      {"[[2,[2,0,0,1]],[4,[4,0,0,1]]]", "[[2,[2,0,1]],[4,[4,0,0,1]]]",
       streamsAt + "/main/fields/common/union1/others/0/1"},
      {"\"best\":6", "\"best\":\"NaN\"",
       "/fields/transmitAudioSessions/0/main/fields/summary/optMax2"},
      {"\"best\":6", "\"best\":1", "/fields/transmitAudioSessions/0/main/fields/summary/optMax2"},
      {"\"extra\":[]}]}},\"extra\":[]}],\"receiveVideoSessions\"",
       "\"extra\":[{\"count\":1,\"first\":[1,0,1,0],\"last\":[1,0,1,0],\"fields\":{\"key\":8}}]}]}}"
       ",\"extra\":[]}],\"receiveVideoSessions\"",
       streamsAt},
      {"\"receiveVideoSessions\":[]",
       "\"receiveVideoSessions\":[{\"main\":{\"count\":1,\"first\":[1,1,0,0],\"last\":[1,1,0,0],"
       "\"fields\":{}}},{\"main\":{\"count\":1,\"first\":[1,0,0,0],\"last\":[1,0,0,0],\"fields\":{}"
       "}}]",
       "/fields/receiveVideoSessions/1"},
      // More records than the places between the first and the last in the intervals held: two
      // sessions of one interval counted as 2^64 - 1 (a combine then wrapped the count to 0).
      {"\"receiveVideoSessions\":[]",
       "\"receiveVideoSessions\":[{\"main\":{\"count\":18446744073709551615,\"first\":[1,0,0,0],"
       "\"last\":[1,1,0,0]}}]",
       "/fields/receiveVideoSessions/0/main"},
      {"\"receiveVideoSessions\":[]",
       "\"receiveVideoSessions\":[{\"main\":{\"count\":3,\"first\":[1,0,0,0],\"last\":[1,1,0,0]}}]",
       "/fields/receiveVideoSessions/0/main"},
      // Positions in an interval the state does not hold.
      {"\"receiveVideoSessions\":[]",
       "\"receiveVideoSessions\":[{\"main\":{\"count\":2,\"first\":[1,0,0,0],\"last\":[3,0,0,0]}}]",
       "/fields/receiveVideoSessions/0"},
      {"[[2,[2,0,0,1]],[4,[4,0,0,1]]]", "[[2,[2,0,0,1]],[4,[3,0,0,1]]]",
       streamsAt + "/main/fields/common/union1/others/1"},
      {"\"best\":6,\"bestAt\":[4,0,0,0]", "\"best\":6,\"bestAt\":[3,0,0,0]",
       "/fields/transmitAudioSessions/0/main/fields/summary/optMax2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = good;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    try {
      fromJson<IntervalFold>(text);
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.path(), c.path) << error.what();
    }
  }
}

// A state is checked whole, whether its members are written or left to their defaults and in
// whatever order they come; only the fields must come after the numbers and the counts, which
// they are checked against as they are read.
TEST(IntervalFoldJson, MembersLeftOutOrReorderedAreCheckedAllTheSame) {
  const std::string good = smallState();
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string fieldsAt = good.substr(good.find(",\"fields\":"));
  const std::string unionAt =
      "/fields/receiveAudioSessions/0/main/fields/streams/0/main/fields/"
      "common/union1";
  // Three records of one session, the last of them in interval `last`, their fields left out.
  const auto sessionUpTo = [](const std::string& last) {
    return R"({"numbers":[[1,2],[4,4]],"fields":{"intervalNumber":1,"transmitAudioSessions":[)"
           R"({"main":{"count":3,"first":[1,0,0,0],"last":[)" +
           last + R"(,0,0,0]},"extra":[]}]}})";
  };
  struct Case {
    std::string state;
    std::string path;  // "accepted" where the state is accepted
  };
  const Case cases[] = {
      // Default fields: intervalNumber 0, not the lowest number held.
      {R"({"numbers":[[1,2],[4,4]]})", ""},
      {R"({"numbers":[[0,2]]})", "accepted"},
      {"{" + fieldsAt.substr(1, fieldsAt.size() - 2) + "," +
           good.substr(1, good.size() - fieldsAt.size() - 1) + "}",
       "/fields"},
      // Three records cannot all stand at one place, whatever their fields.
      {sessionUpTo("1"), "/fields/transmitAudioSessions/0/main"},
      {sessionUpTo("4"), "accepted"},
      // A union's lists in the other order: a value in both is refused, the rest accepted.
      {changed(R"("first":[1,1],"others":[[2,[2,0,0,1]],[4,[4,0,0,1]]])",
               R"("others":[[1,[2,0,0,1]],[4,[4,0,0,1]]],"first":[1,1])"),
       unionAt},
      {changed(R"("first":[1,1],"others":[[2,[2,0,0,1]],[4,[4,0,0,1]]])",
               R"("others":[[2,[2,0,0,1]],[4,[4,0,0,1]]],"first":[1,1])"),
       "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    try {
      const IntervalFold fold = fromJson<IntervalFold>(c.state);
      EXPECT_EQ(c.path, "accepted");
      EXPECT_EQ(fromJson<IntervalFold>(toJson(fold)), fold);
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.path(), c.path) << error.what();
    }
  }
}

TEST(IntervalFoldJson, AnEmptyFoldHasNoFields) {
  EXPECT_EQ(toJson(IntervalFold{}), toJson(fromJson<IntervalFold>(toJson(IntervalFold{}))));
  EXPECT_EQ(fromJson<IntervalFold>("{\"numbers\":[]}"), IntervalFold{});
  IntervalFold one;
  one.add(MQEInterval{.intervalNumber = 3});
  std::string fields = toJson(one);
  fields.replace(fields.find("[[3,3]]"), 7, "[]");
  EXPECT_THROW(fromJson<IntervalFold>(fields), DecodeError);
}

TEST(IntervalFold, CopiesAndMovesHoldTheirOwnState) {
  RandomRecords random(11);
  const auto call = randomCall(random, 4);
  IntervalFold fold;
  for (const MQEInterval& interval : call) fold.add(interval);
  IntervalFold copy = fold;
  EXPECT_EQ(copy, fold);
  MQEInterval next = call[0];
  next.intervalNumber = 100;
  copy.add(next);
  EXPECT_NE(copy, fold);
  IntervalFold moved = std::move(copy);
  EXPECT_EQ(moved.count(), 5u);
  copy = fold;
  EXPECT_EQ(copy, fold);
}

// Adds `interval`, failing each allocation of the add in turn first: each failure leaves the fold
// as it was.
void addFailingEachAllocation(IntervalFold& fold, const MQEInterval& interval) {
  for (long failAt = 0;; ++failAt) {
    const IntervalFold before = fold;
    test_support::FailingAllocation failing(failAt);
    try {
      fold.add(interval);
      if (!failing.failed()) return;
      ADD_FAILURE() << "add swallowed an allocation failure";
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(fold, before);
    }
  }
}

// `fold` combined with `other`, each allocation of the combine failed in turn first: each failure
// leaves the fold as it was.
IntervalFold combineFailingEachAllocation(const IntervalFold& fold, const IntervalFold& other) {
  for (long failAt = 0;; ++failAt) {
    IntervalFold combined = fold;
    bool done = false;
    {
      test_support::FailingAllocation failing(failAt);
      try {
        combined.combine(other);
        done = !failing.failed();
      } catch (const std::bad_alloc&) {
      }
    }
    if (done) return combined;
    EXPECT_EQ(combined, fold);
  }
}

// A call of `count` intervals that grow the fold every way: each brings a session and a stream of
// new keys, whose union values and text need the heap, and a session whose two streams share a
// key, kept apart when that session is the fold's first.
std::vector<MQEInterval> growingCall(std::uint32_t count) {
  std::vector<MQEInterval> call;
  for (std::uint32_t n = 1; n <= count; ++n) {
    MQEInterval& interval = call.emplace_back();
    interval.intervalNumber = n;
    auto& repeated = interval.receiveVideoSessions.emplace_back();
    for (const std::int64_t value : {10 * n, 10 * n + 1}) {
      auto& stream = repeated.streams.emplace_back();
      stream.key = 9;
      stream.common.union1 = {value, 7};
      stream.common.latest2 = test_support::kLongText + std::to_string(n);
    }
    auto& fresh = interval.receiveAudioSessions.emplace_back();
    fresh.summary.common.key = static_cast<std::uint8_t>(n);
    auto& stream = fresh.streams.emplace_back();
    stream.key = 100 + n;
    stream.common.union1 = {n, n + 1, n + 2};
    stream.common.latest2 = test_support::kLongText;
  }
  return call;
}

// A failed allocation anywhere in add or combine leaves the fold as it was: each sweep fails every
// allocation point in turn, adding in order and out of order, and combining two halves of a call
// both ways.
TEST(IntervalFold, AFailedAllocationLeavesTheFoldAsItWas) {
  RandomRecords random(3);
  struct Case {
    const char* name;
    std::vector<MQEInterval> call;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"random records", randomCall(random, 6), {5, 3, 1, 0, 4, 2}},
      {"growing every way", growingCall(5), {4, 2, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MQEInterval expected = referenceTotal(c.call);
    std::vector<std::size_t> inOrder(c.call.size());
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    for (const std::vector<std::size_t>& order : {inOrder, c.order}) {
      IntervalFold fold;
      for (std::size_t i : order) addFailingEachAllocation(fold, c.call[i]);
      EXPECT_SAME_TOTAL(fold.total(), expected);
    }
    IntervalFold odd;
    IntervalFold even;
    for (std::size_t i = 0; i < c.call.size(); ++i) (i % 2 == 0 ? even : odd).add(c.call[i]);
    EXPECT_SAME_TOTAL(combineFailingEachAllocation(even, odd).total(), expected);
    EXPECT_SAME_TOTAL(combineFailingEachAllocation(odd, even).total(), expected);
  }
}

// Once a call's keys and union values are held, the next interval in order allocates nothing.
TEST(IntervalFold, TheSteadyStateAllocatesNothing) {
  IntervalFold fold;
  MQEInterval interval = test_support::sampleInterval(5);
  for (std::uint32_t number = 0; number < 3; ++number) {
    interval.intervalNumber = number;
    fold.add(interval);
  }
  for (std::uint32_t number = 3; number < 50; ++number) {
    interval.intervalNumber = number;
    test_support::CountingAllocations counting;
    EXPECT_TRUE(fold.add(interval));
    EXPECT_EQ(counting.count(), 0) << "interval " << number;
  }
  // A fold of later intervals combines into it without allocating either.
  IntervalFold later;
  for (std::uint32_t number = 50; number < 60; ++number) {
    interval.intervalNumber = number;
    later.add(interval);
  }
  test_support::CountingAllocations counting;
  fold.combine(later);
  EXPECT_EQ(counting.count(), 0);
  EXPECT_EQ(fold.count(), 60u);
}

// An interval that brings only new union values grows the lists that hold them, as a vector
// grows, instead of copying the fold: a few allocations over many intervals, and the values in
// order of first appearance.
TEST(IntervalFold, NewUnionValuesGrowTheirListInPlace) {
  IntervalFold fold;
  MQEInterval interval = test_support::sampleInterval(5);
  std::vector<std::int64_t>& list = interval.receiveAudioSessions[0].streams[0].common.union1;
  const std::vector<std::int64_t> firstList = list;
  interval.intervalNumber = 0;
  fold.add(interval);
  std::vector<std::int64_t> expected = firstList;
  long allocations = 0;
  for (std::uint32_t number = 1; number <= 64; ++number) {
    interval.intervalNumber = number;
    list = {1000 + number, firstList[0]};
    expected.push_back(1000 + number);
    test_support::CountingAllocations counting;
    ASSERT_TRUE(fold.add(interval));
    allocations += counting.count();
  }
  EXPECT_LE(allocations, 8) << "a copy of the fold for each interval makes hundreds";
  EXPECT_EQ(fold.total().receiveAudioSessions[0].streams[0].common.union1, expected);
}

// An interval that brings a new session or stream key, or a number below every one held, makes
// room in place for what it brings instead of copying the fold: the allocations its new records
// need and no more, however much the fold holds, and the total of the same intervals in order.
// A combine likewise.
TEST(IntervalFold, NewKeysAndLowerNumbersGrowTheFoldInPlace) {
  const MQEInterval base = test_support::sampleInterval(5);
  struct Case {
    const char* name;
    std::function<MQEInterval(std::uint32_t)> interval;
    long perInterval;  // a new accumulator's map node and the list of its union
  };
  const Case cases[] = {
      {"a new stream key in each",
       [&](std::uint32_t i) {
         MQEInterval interval = base;
         interval.intervalNumber = i;
         auto& stream = interval.receiveAudioSessions[0].streams.emplace_back();
         stream.key = 100 + i;
         stream.common.union1 = {i};
         return interval;
       },
       2},
      {"a new session key in each",
       [&](std::uint32_t i) {
         MQEInterval interval = base;
         interval.intervalNumber = i;
         interval.receiveVideoSessions.emplace_back().summary.common.key =
             static_cast<std::uint8_t>(10 + i);
         return interval;
       },
       1},
      {"numbers going down",
       [&](std::uint32_t i) {
         MQEInterval interval = base;
         interval.intervalNumber = 100 - i;
         return interval;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MQEInterval> call = {c.interval(0)};
    IntervalFold fold;
    fold.add(call[0]);
    long allocations = 0;
    for (std::uint32_t i = 1; i <= 64; ++i) {
      call.push_back(c.interval(i));
      test_support::CountingAllocations counting;
      ASSERT_TRUE(fold.add(call.back()));
      allocations += counting.count();
    }
    EXPECT_LE(allocations, 64 * c.perInterval + 8) << "a copy of the fold for each makes thousands";
    EXPECT_SAME_TOTAL(fold.total(), referenceTotal(call));

    // So does a combine that brings a new stream key: a map node and the stream's union list.
    call.push_back(base);
    call.back().intervalNumber = 5000;
    call.back().receiveAudioSessions[0].streams.emplace_back().common.union1 = {5000};
    IntervalFold other;
    other.add(call.back());
    test_support::CountingAllocations counting;
    fold.combine(other);
    EXPECT_LE(counting.count(), 4) << "a copy of the fold makes hundreds";
    EXPECT_SAME_TOTAL(fold.total(), referenceTotal(call));
  }
}

}  // namespace
}  // namespace metricstypes

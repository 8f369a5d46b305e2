// What the merges compute: the arithmetic of each rule on a representative field, and the
// matching of streams and sessions by key. Which field follows which rule is checked along the
// field tables in fields_test.cpp.
#include "metricstypes/media_quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using test_support::audioStream;
using test_support::sampleInterval;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Above 2^53 a double no longer holds every integer, which the mean cases rely on.
constexpr std::int64_t kTwoPow53 = std::int64_t{1} << 53;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MQEIntervalSession, SummaryKeyAndKeep1StayWhateverOtherHolds) {
  MQEIntervalSessionReceiveVideo self;
  self.keep1 = 11;
  self.summary.common.key = 3;
  MQEIntervalSessionReceiveVideo other;
  other.keep1 = 22;
  other.summary.common.key = 7;
  other.summary.common.latest2 = 9;
  // keep1 and the summary's key stay this side's, while latest2 takes the other's 9.
  self.merge(other, 0.5);
  EXPECT_EQ(self.keep1, 11);
  EXPECT_EQ(self.summary.common.key, 3);
  EXPECT_EQ(self.summary.common.latest2, 9);
}

// ---------------------------------------------------------------------------
// The arithmetic of each rule, on one representative field.

// The value `field` holds after merging a record holding `o` there into one
// holding `t`, every other field zero.
template <class Record, class Field>
Field mergedField(Field Record::*field, const Field& t, const Field& o, double ratio = 0.5) {
  // Both records start default-constructed, so only the one field differs from zero.
  Record self;
  Record other;
  self.*field = t;
  other.*field = o;
  self.merge(other, ratio);
  return self.*field;
}

struct IntCase {
  std::int64_t t;
  std::int64_t o;
  double ratio;
  std::int64_t expected;
};

TEST(MergeRules, AddWrapsModulo2Pow64) {
  const IntCase cases[] = {
      {kMax, 1, 0, kMin}, {kMin, -1, 0, kMax}, {-1, 1, 0, 0}, {kMax, kMax, 0, -2}, {40, 2, 0, 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t << " + " << c.o);
    EXPECT_EQ(mergedField(&MQEIntervalStreamTransmitVideo::add7, c.t, c.o, c.ratio), c.expected);
  }
}

TEST(MergeRules, MeanIsWeightedInDoubleAndTruncatedTowardZero) {
  // The mean is t*(1-ratio) + o*ratio in double, truncated: 7*0.5 + 8*0.5 = 7.5 gives 7, -7.5
  // gives -7, and 10*0.75 + 20*0.25 = 12.5 gives 12.
  const IntCase cases[] = {
      {7, 8, 0.5, 7},
      {-7, -8, 0.5, -7},
      {3, 4, 0.5, 3},
      {-3, -4, 0.5, -3},
      {0, 100, 0.29, 28},  // the double sum falls just below 29
      {0, 100, 0.57, 56},
      {3, 3, 0.3, 2},  // the mean of equal values is not always that value
      {10, 20, 0.25, 12},
      {kTwoPow53 + 1, 12345, 0.0, kTwoPow53},  // magnitudes above 2^53 lose low bits
      {-kTwoPow53 - 1, 0, 0.0, -kTwoPow53},
      {kTwoPow53, kTwoPow53, 1.0, kTwoPow53},
      {5, 9, 0.0, 5},
      {5, 9, 1.0, 9},
      {5, 9, 2.0, 13},  // ratios outside [0, 1] extrapolate
      {5, 9, -1.0, 1},
      // Results outside int64 saturate; a NaN sum keeps this value.
      {kMax, kMax, 2.0, kMax},
      {0, kMax, 3.0, kMax},
      {0, kMax, -3.0, kMin},
      {kMin, kMin, 2.0, kMin},
      {0, 1, 1e300, kMax},
      {17, 1, kNaN, 17},
      {17, 1, kInf, 17},  // 17 * -inf + 1 * inf is NaN
      {-1, 1, kInf, kMax},
      {1, -1, kInf, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t=" << c.t << " o=" << c.o << " ratio=" << c.ratio);
    EXPECT_EQ(mergedField(&MQEIntervalStreamReceiveCommon::mean2, c.t, c.o, c.ratio), c.expected);
  }
}

TEST(MergeRules, MinNonZeroTreatsZeroAsNoValue) {
  // Zero on one side yields the other; negatives are values, so -3 against 2 keeps -3.
  const IntCase cases[] = {{0, 5, 0, 5},    {5, 0, 0, 5},         {3, 5, 0, 3}, {0, -2, 0, -2},
                           {-2, 5, 0, -2},  {-3, 2, 0, -3},       {0, 0, 0, 0}, {25, 40, 0, 25},
                           {40, 25, 0, 25}, {kMin, kMax, 0, kMin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "minNonZero(" << c.t << ", " << c.o << ")");
    EXPECT_EQ(mergedField(&MQEIntervalStreamReceiveVideo::minNonZero2, c.t, c.o), c.expected);
  }
}

TEST(MergeRules, MaxComparesSigned) {
  const IntCase cases[] = {{-1, 1, 0, 1}, {-1, 0, 0, 0}, {1, -1, 0, 1}, {kMin, -1, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max(" << c.t << ", " << c.o << ")");
    EXPECT_EQ(mergedField(&MQEIntervalSessionTransmit::max3, c.t, c.o), c.expected);
  }
}

TEST(MergeRules, LatestCopiesAbsenceZeroAndEmptiness) {
  MQEIntervalStreamTransmitCommon self;
  self.latest1 = 8;
  self.latest2 = 5;
  self.latest3 = "kept?";
  MQEIntervalStreamTransmitCommon other;  // latest1 0, latest2 absent, latest3 empty
  self.merge(other, 0.5);
  // Latest takes the other's field as it is, so a zero, an absent value or an empty string
  // replaces what was there.
  EXPECT_EQ(self.latest1, 0);
  EXPECT_FALSE(self.latest2.has_value());
  EXPECT_EQ(self.latest3, "");

  other.latest2 = -4;
  other.latest3 = "a longer string than any small-string buffer holds";
  self.merge(other, 0.5);
  EXPECT_EQ(self.latest2, tl::optional<std::int64_t>(-4));
  EXPECT_EQ(self.latest3, other.latest3);

  MQEIntervalStreamReceiveCommon receiveSelf;
  receiveSelf.latest2 = "stream";
  receiveSelf.merge(MQEIntervalStreamReceiveCommon{}, 0.5);
  EXPECT_EQ(receiveSelf.latest2, "");
}

TEST(MergeRules, OptMaxOnIntegers) {
  using Opt = tl::optional<std::int64_t>;
  struct Case {
    Opt t, o, expected;
  } const cases[] = {
      {tl::nullopt, 7, 7}, {7, tl::nullopt, 7}, {tl::nullopt, tl::nullopt, tl::nullopt},
      {-2, -5, -2},        {-3, 2, 2},          {9, tl::nullopt, 9},
      {kMin, -1, -1},      {5, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "this " << c.t.value_or(-99) << (c.t ? "" : "(absent)")
                                      << " other " << c.o.value_or(-99) << (c.o ? "" : "(absent)"));
    // An absent side yields the other; both absent stay absent.
    EXPECT_EQ(mergedField(&MQEIntervalSessionTransmit::optMax3, c.t, c.o), c.expected);

    EXPECT_EQ(mergedField(&MQEIntervalStreamReceiveCommon::optMax1, c.t, c.o), c.expected);
  }
}

TEST(MergeRules, OptMaxOnDoublesUsesOrderedGreaterThan) {
  struct Case {
    tl::optional<double> t, o;
    double expected;  // NaN where NaN must be kept
  } const cases[] = {
      {1.5, kNaN, 1.5}, {kNaN, 1.0, kNaN},         {tl::nullopt, kNaN, kNaN}, {1.0, 2.5, 2.5},
      {2.5, 1.0, 2.5},  {tl::nullopt, -1.0, -1.0}, {-1.0, tl::nullopt, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "this " << c.t.value_or(-99) << " other " << c.o.value_or(-99));
    MQEIntervalSessionTransmit self;
    MQEIntervalSessionTransmit other;
    self.optMax2 = c.t;
    other.optMax2 = c.o;
    self.merge(other, 0.5);
    ASSERT_TRUE(self.optMax2.has_value());
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(*self.optMax2));
    } else {
      EXPECT_EQ(*self.optMax2, c.expected);
    }
  }

  // Equal values keep this side's: -0.0 stays -0.0 against +0.0.
  MQEIntervalSessionTransmit self;
  MQEIntervalSessionTransmit other;
  self.optMax2 = -0.0;
  other.optMax2 = 0.0;
  self.merge(other, 0.5);
  EXPECT_TRUE(std::signbit(*self.optMax2));

  MQEIntervalSessionTransmit absent;
  absent.merge(MQEIntervalSessionTransmit{}, 0.5);
  EXPECT_FALSE(absent.optMax2.has_value());
}

TEST(MergeRules, OptMaxOnBoolIsLogicalOr) {
  using Opt = tl::optional<bool>;
  struct Case {
    Opt t, o, expected;
  } const cases[] = {
      {tl::nullopt, false, false}, {false, true, true},
      {true, false, true},         {true, tl::nullopt, true},
      {false, tl::nullopt, false}, {tl::nullopt, tl::nullopt, tl::nullopt},
      {false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "this " << (c.t ? (*c.t ? "true" : "false") : "absent")
                                      << " other " << (c.o ? (*c.o ? "true" : "false") : "absent"));
    EXPECT_EQ(mergedField(&MQEIntervalStreamReceiveVideo::optMax1, c.t, c.o), c.expected);
  }
}

TEST(MergeRules, UnionAppendsNewValuesOnceInFirstSeenOrder) {
  using V = std::vector<std::int64_t>;
  struct Case {
    V t, o, expected;
  } const cases[] = {
      {{1, 2}, {2, 3, 3, 1, 4}, {1, 2, 3, 4}},    {{1, 1}, {1}, {1, 1}},
      {{3, 1, 3}, {1, 2, 2, 4}, {3, 1, 3, 2, 4}}, {{}, {5, 5, 6, 5}, {5, 6}},
      {{9, 4}, {4, 7, 7, 9, 1}, {9, 4, 7, 1}},    {{7, -7}, {}, {7, -7}},
      {{kMin}, {kMax, kMin}, {kMin, kMax}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.t) + " with " + ::testing::PrintToString(c.o));
    EXPECT_EQ(mergedField(&MQEIntervalStreamTransmitCommon::union1, c.t, c.o), c.expected);

    EXPECT_EQ(mergedField(&MQEIntervalStreamReceiveCommon::union1, c.t, c.o), c.expected);
  }
}

TEST(MergeRules, StreamMergedWithItself) {
  MQEIntervalStreamTransmitVideo stream;
  stream.key = 4;
  stream.common.add1 = 21;
  stream.common.mean1 = 10;
  stream.common.latest3 = "a string long enough to live on the heap, not inline";
  stream.common.union1 = {3, 1, 3, 2};
  stream.add13 = -6;
  const MQEIntervalStreamTransmitVideo before = stream;

  // Merged with itself: add fields double, 21 to 42 and -6 to -12; the mean of two tens at 0.3
  // stays 10; latest and union come back unchanged; the key stays 4.
  stream.merge(stream, 0.3);

  EXPECT_EQ(stream.key, 4u);
  EXPECT_EQ(stream.common.add1, 42);
  EXPECT_EQ(stream.add13, -12);
  EXPECT_EQ(stream.common.mean1, 10);
  EXPECT_EQ(stream.common.latest3, before.common.latest3);
  EXPECT_EQ(stream.common.union1, before.common.union1);
}

// ---------------------------------------------------------------------------
// Matching by key: the streams of a session, the sessions of an interval.

std::vector<std::uint32_t> keysOf(const std::vector<MQEIntervalStreamTransmitAudio>& streams) {
  std::vector<std::uint32_t> keys;
  for (const auto& s : streams) keys.push_back(s.key);
  return keys;
}

TEST(MQEIntervalSessionStreams, MergeMatchedAppendCopiesOfOthers) {
  // this: A(1), B(2); other: D(2), E(3), F(3). Result: A, B+D, copy of E + F.
  MQEIntervalSessionTransmitAudio self;
  self.streams = {audioStream(1, 100), audioStream(2, 40)};
  MQEIntervalSessionTransmitAudio other;
  other.streams = {audioStream(2, 80), audioStream(3, 10), audioStream(3, 20)};
  // The copy lets the last expectation show merge leaves other untouched.
  const MQEIntervalSessionTransmitAudio otherBefore = other;

  self.merge(other, 0.25);

  ASSERT_EQ(keysOf(self.streams), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(self.streams[0], audioStream(1, 100));
  EXPECT_EQ(self.streams[1].common.mean1, 50);  // 40*0.75 + 80*0.25
  EXPECT_EQ(self.streams[1].common.add1, 2);
  // The copy of E is exact (not weighted) before F merges into it: 10*0.75 + 20*0.25.
  EXPECT_EQ(self.streams[2].common.mean1, 12);
  EXPECT_EQ(self.streams[2].common.add1, 2);
  EXPECT_EQ(self.streams[2].common.union1, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(other, otherBefore);
}

TEST(MQEIntervalSessionStreams, Cases) {
  struct Case {
    const char* name;
    std::vector<MQEIntervalStreamTransmitAudio> self, other, expected;
  } const cases[] = {
      {"empty this takes exact copies in other's order",
       {},
       {audioStream(5, 70), audioStream(9, 30)},
       {audioStream(5, 70), audioStream(9, 30)}},
      {"only the matching stream merges and order stays",
       {audioStream(9, 10), audioStream(5, 10)},
       {audioStream(5, 30)},
       {audioStream(9, 10), audioStream(5, 20, 2)}},
      {"a duplicated key here: only the first receives merges",
       {audioStream(7, 10), audioStream(7, 10)},
       {audioStream(7, 30)},
       {audioStream(7, 20, 2), audioStream(7, 10)}},
      {"other without streams changes no stream", {audioStream(1, 10)}, {}, {audioStream(1, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MQEIntervalSessionTransmitAudio self;
    self.streams = c.self;
    MQEIntervalSessionTransmitAudio other;
    other.streams = c.other;
    // The summary merges even when neither side has streams: 0 + 3.
    other.summary.add1 = 3;
    self.merge(other, 0.5);
    EXPECT_EQ(self.streams, c.expected);
    EXPECT_EQ(self.summary.add1, 3);
  }
}

// Rule keyed as the plain scan it is defined by: each element of `source` merges into the first
// element of `target` with its key, copies appended earlier included, or is appended.
template <class Record, class Merge>
void scanKeyed(std::vector<Record>& target, const std::vector<Record>& source, Merge merge) {
  // Fixed before the loop so that, when source is target, copies appended during the loop are not
  // visited as sources.
  const std::size_t count = source.size();  // `source` may be `target`
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 0;
    while (at < target.size() && keyOf(target[at]) != keyOf(source[i])) ++at;
    if (at == target.size()) {
      target.push_back(source[i]);
    } else {
      merge(target[at], source[i]);
    }
  }
}

// Streams with the given keys, each with a mean and count of its own, so that a merge into the
// wrong element shows.
std::vector<MQEIntervalStreamTransmitAudio> streamsWithKeys(const std::vector<std::uint32_t>& keys,
                                                            std::int64_t base) {
  std::vector<MQEIntervalStreamTransmitAudio> streams;
  for (const std::uint32_t key : keys) {
    // Ids run base, base+1, ..., giving each stream mean 10*id and count id, so a merge into the
    // wrong stream changes the result.
    const auto id = base + static_cast<std::int64_t>(streams.size());
    streams.push_back(audioStream(key, 10 * id, id));
  }
  return streams;
}

// `count` keys: `first`, `first + step`, ... modulo `modulo`.
std::vector<std::uint32_t> keySequence(std::size_t count, std::uint32_t first, std::uint32_t step,
                                       std::uint32_t modulo = 0) {
  std::vector<std::uint32_t> keys;
  // The key steps in uint32 arithmetic and wraps, so a step of kTop counts down: first 225 gives
  // 225, 224, ..., 76; modulo applies only to the stored key.
  for (std::uint32_t key = first; keys.size() < count; key += step) {
    keys.push_back(modulo == 0 ? key : key % modulo);
  }
  return keys;
}

std::vector<std::uint32_t> concat(std::vector<std::uint32_t> a,
                                  const std::vector<std::uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Many-element merges find each match through an index: the results must be the scan's, for
// small and large arrays alike, duplicates and self-merge included.
TEST(MQEIntervalSessionStreams, LargeArraysMergeAsTheScanDoes) {
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* name;
    std::vector<std::uint32_t> self, other;
  } const cases[] = {
      {"few streams", {1, 2, 2}, {2, 3, 3}},
      {"all new keys", {}, keySequence(300, 0, 1)},
      {"all new keys, appended into a full array", keySequence(100, 1000, 1),
       keySequence(300, 0, 1)},
      {"all matching, same order", keySequence(200, 0, 1), keySequence(200, 0, 1)},
      {"half matching, reverse order, extreme keys", concat(keySequence(150, 0, 1), {kTop, 0}),
       concat({kTop - 1, kTop}, keySequence(150, 225, kTop))},
      {"every key twice here", concat(keySequence(100, 0, 1), keySequence(100, 0, 1)),
       keySequence(200, 199, kTop)},
      {"new keys repeated in other", keySequence(50, 0, 1), keySequence(300, 0, 7, 120)},
      {"duplicates on both sides", keySequence(200, 0, 3, 50), keySequence(200, 1, 5, 60)},
  };
  const auto mergeStreams = [](auto& existing, const auto& incoming) {
    existing.merge(incoming, 0.25);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MQEIntervalSessionTransmitAudio self;
    self.streams = streamsWithKeys(c.self, 1);
    MQEIntervalSessionTransmitAudio other;
    other.streams = streamsWithKeys(c.other, 1'000'000);
    {
      // The scan and merge start from equal copies of self with the same ratio of 0.25.
      MQEIntervalSessionTransmitAudio expected = self;
      scanKeyed(expected.streams, other.streams, mergeStreams);
      MQEIntervalSessionTransmitAudio merged = self;
      merged.merge(other, 0.25);
      EXPECT_EQ(merged.streams, expected.streams);
    }
    {
      SCOPED_TRACE("merged with itself");
      std::vector<MQEIntervalStreamTransmitAudio> expected = self.streams;
      scanKeyed(expected, expected, mergeStreams);
      // self is both target and other here.
      self.merge(self, 0.25);
      EXPECT_EQ(self.streams, expected);
    }
  }
}

TEST(MQEInterval, LargeSessionArraysMergeAsTheScanDoes) {
  // 8-bit keys: 300 sessions repeat keys on both sides.
  const auto sessions = [](std::size_t count, std::uint32_t first, std::uint32_t step,
                           std::int64_t base) {
    std::vector<MQEIntervalSessionReceiveAudio> result;
    for (const std::uint32_t key : keySequence(count, first, step, 256)) {
      // Each session's mean2 is set to base plus its position, so every session is told apart even
      // where keys repeat.
      result.push_back(test_support::session<MQEIntervalSessionReceiveAudio>(
          static_cast<std::uint8_t>(key), base + key, {}));
      result.back().summary.mean2 = base + static_cast<std::int64_t>(result.size());
    }
    return result;
  };
  MQEInterval self;
  self.receiveAudioSessions = sessions(100, 0, 3, 0);
  MQEInterval other;
  other.receiveAudioSessions = sessions(300, 5, 7, 1000);
  std::vector<MQEIntervalSessionReceiveAudio> expected = self.receiveAudioSessions;
  scanKeyed(expected, other.receiveAudioSessions,
            [](auto& existing, const auto& incoming) { existing.merge(incoming, 0.5); });
  self.merge(other, 0.5);
  EXPECT_EQ(self.receiveAudioSessions, expected);
}

TEST(MQEInterval, MergeIntoEmptyCopiesOther) {
  const MQEInterval other = sampleInterval(7);
  MQEInterval self;
  self.intervalNumber = 99;
  self.merge(other, 0.9);
  // The interval's own numbers stay; each session array becomes an exact copy of other's.
  EXPECT_EQ(self.intervalNumber, 99u);
  EXPECT_EQ(self.startTimeMs, 0);
  EXPECT_EQ(self.transmitAudioSessions, other.transmitAudioSessions);
  EXPECT_EQ(self.transmitVideoSessions, other.transmitVideoSessions);
  EXPECT_EQ(self.receiveAudioSessions, other.receiveAudioSessions);
  EXPECT_EQ(self.receiveVideoSessions, other.receiveVideoSessions);
}

TEST(MQEInterval, MergeWithEmptyOtherChangesNothing) {
  MQEInterval self = sampleInterval(3);
  const MQEInterval before = self;
  // An empty other changes no field.
  self.merge(MQEInterval{}, 0.5);
  EXPECT_EQ(self, before);
}

TEST(MQEInterval, MatchedSessionsMergeDeeplyWithTheSameRatio) {
  MQEInterval self = sampleInterval(0);
  const MQEInterval other = sampleInterval(40);
  const MQEInterval otherBefore = other;

  self.merge(other, 0.25);

  EXPECT_EQ(other, otherBefore);
  EXPECT_EQ(self.intervalNumber, 0u);
  EXPECT_EQ(self.startTimeMs, 0);
  ASSERT_EQ(self.transmitAudioSessions.size(), 2u);
  ASSERT_EQ(self.transmitVideoSessions.size(), 2u);
  ASSERT_EQ(self.receiveAudioSessions.size(), 2u);
  ASSERT_EQ(self.receiveVideoSessions.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(::testing::Message() << "session " << i);
    const auto& ta = self.transmitAudioSessions[i];
    // Summary adds sum, 1 + 41; means weight this 0.75 and other 0.25.
    EXPECT_EQ(ta.summary.add1, 1 + 41);
    EXPECT_EQ(ta.summary.mean1, 110);  // 100*0.75 + 140*0.25
    ASSERT_EQ(ta.streams.size(), 1u);
    EXPECT_EQ(ta.streams[0].common.mean1, 20);  // 10*0.75 + 50*0.25

    const auto& tv = self.transmitVideoSessions[i];
    EXPECT_EQ(tv.summary.add2, 2 + 42);
    ASSERT_EQ(tv.streams.size(), 1u);
    EXPECT_EQ(tv.streams[0].common.latest3, "vp40");
    EXPECT_EQ(tv.streams[0].add13, 40);

    const auto& ra = self.receiveAudioSessions[i];
    EXPECT_EQ(ra.summary.add3, 3 + 43);
    ASSERT_EQ(ra.streams.size(), 1u);
    const std::int64_t key = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(ra.streams[0].common.union1, (std::vector<std::int64_t>{0, key, 40}));

    const auto& rv = self.receiveVideoSessions[i];
    EXPECT_EQ(rv.summary.add4, 4 + 44);
    ASSERT_EQ(rv.streams.size(), 1u);
    EXPECT_EQ(rv.streams[0].common.mean3, 60);  // 50*0.75 + 90*0.25
  }
}

TEST(MQEInterval, KeysMatchWithinOneArrayOnly) {
  MQEInterval self;
  MQEIntervalSessionTransmitAudio audio;
  audio.summary.common.key = 1;
  audio.summary.add1 = 5;
  self.transmitAudioSessions = {audio};

  MQEInterval other;
  MQEIntervalSessionTransmitVideo video;
  video.summary.common.key = 1;
  video.summary.add1 = 7;
  other.transmitVideoSessions = {video};

  // A transmit video key 1 does not meet transmit audio key 1; it is appended to its own array as
  // a copy.
  self.merge(other, 0.5);

  ASSERT_EQ(self.transmitAudioSessions.size(), 1u);
  EXPECT_EQ(self.transmitAudioSessions[0].summary.add1, 5);
  EXPECT_EQ(self.transmitVideoSessions, other.transmitVideoSessions);
}

TEST(MQEInterval, DuplicateKeysFoldIntoTheFirstMatch) {
  MQEIntervalSessionReceiveAudio first;
  first.summary.common.key = 4;
  first.summary.mean2 = 10;
  MQEIntervalSessionReceiveAudio second = first;
  second.summary.mean2 = 30;

  // Two sessions of other with a key this interval lacks: the copy of the
  // first is appended, the second merges into that copy.
  MQEInterval self;
  MQEInterval other;
  other.receiveAudioSessions = {first, second};
  self.merge(other, 0.5);
  ASSERT_EQ(self.receiveAudioSessions.size(), 1u);
  // The copy keeps mean2 10, then the second merges into it: 10*0.5 + 30*0.5 = 20.
  EXPECT_EQ(self.receiveAudioSessions[0].summary.mean2, 20);

  // Two sessions here with one key: only the first receives the merge.
  MQEInterval twice;
  twice.receiveAudioSessions = {first, first};
  MQEInterval single;
  single.receiveAudioSessions = {second};
  twice.merge(single, 0.5);
  ASSERT_EQ(twice.receiveAudioSessions.size(), 2u);
  EXPECT_EQ(twice.receiveAudioSessions[0].summary.mean2, 20);
  EXPECT_EQ(twice.receiveAudioSessions[1], first);
}

TEST(MQEInterval, UnmatchedSessionsKeepValuesAndPlaces) {
  MQEInterval self = sampleInterval(1);  // keys 1, 2 in every array
  const MQEInterval before = self;
  MQEInterval other = sampleInterval(5);
  // Key 2 still matches and merges; key 9 is new and appended third as an exact copy.
  other.receiveVideoSessions[0].summary.common.key = 9;  // keys 9, 2
  self.merge(other, 0.5);

  ASSERT_EQ(self.receiveVideoSessions.size(), 3u);
  EXPECT_EQ(self.receiveVideoSessions[0], before.receiveVideoSessions[0]);
  EXPECT_NE(self.receiveVideoSessions[1], before.receiveVideoSessions[1]);
  EXPECT_EQ(self.receiveVideoSessions[2], other.receiveVideoSessions[0]);
}

TEST(MQEInterval, MergedWithItself) {
  MQEInterval interval = sampleInterval(6);
  // A duplicated key makes the second session merge into the first.
  interval.transmitAudioSessions.push_back(interval.transmitAudioSessions[0]);
  const MQEInterval before = interval;

  // As in the scan, the three original sessions are sources in turn: the first merges into itself,
  // the second likewise, the third into the first by their shared key.
  interval.merge(interval, 0.5);

  EXPECT_EQ(interval.transmitAudioSessions.size(), 3u);
  EXPECT_EQ(interval.transmitVideoSessions.size(), 2u);
  EXPECT_EQ(interval.receiveAudioSessions.size(), 2u);
  EXPECT_EQ(interval.receiveVideoSessions.size(), 2u);
  // The first session doubles, then the third (same key) merges into it.
  EXPECT_EQ(interval.transmitAudioSessions[0].summary.add1, 7 + 7 + 7);
  EXPECT_EQ(interval.transmitAudioSessions[1].summary.add1, 2 * 7);
  // The third session, only a source, keeps its 7; the first gets 7 + 7 + 7.
  EXPECT_EQ(interval.transmitAudioSessions[2].summary.add1, 7);
  EXPECT_EQ(interval.transmitVideoSessions[0].streams[0].common.latest3, "vp6");
  EXPECT_EQ(interval.receiveAudioSessions[1].streams[0].common.union1,
            before.receiveAudioSessions[1].streams[0].common.union1);
  EXPECT_EQ(interval.receiveVideoSessions[0].streams[0].common.mean3, 56);
}

}  // namespace
}  // namespace metricstypes

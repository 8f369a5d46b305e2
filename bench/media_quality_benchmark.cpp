// Interval merges against a deep copy of the same interval, alone and side by side, and the
// growth of the linear scans of rules keyed and union with the length of their vectors, and of
// a stream list that gains one stream per merge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metricstypes/media_quality.hpp"

namespace {

using metricstypes::MQEInterval;
using metricstypes::MQEIntervalSessionCommon;
using metricstypes::MQEIntervalSessionReceive;
using metricstypes::MQEIntervalSessionTransmit;
using metricstypes::MQEIntervalSessionTransmitAudio;
using metricstypes::MQEIntervalStreamReceiveAudio;
using metricstypes::MQEIntervalStreamReceiveCommon;
using metricstypes::MQEIntervalStreamReceiveVideo;
using metricstypes::MQEIntervalStreamTransmitAudio;
using metricstypes::MQEIntervalStreamTransmitCommon;
using metricstypes::MQEIntervalStreamTransmitVideo;

constexpr double kRatio = 0.5;

// A realistic interval: two sessions in each of the four arrays, four streams per session,
// union lists of eight entries and strings short enough for a string's inline buffer.
constexpr std::uint8_t kSessionsPerArray = 2;
constexpr std::uint32_t kStreamsPerSession = 4;
constexpr std::int64_t kUnionEntries = 8;

std::vector<std::int64_t> unionList(std::int64_t first) {
  std::vector<std::int64_t> values;
  for (std::int64_t i = 0; i < kUnionEntries; ++i) values.push_back(first + i);
  return values;
}

void fill(MQEIntervalSessionCommon& common, std::uint8_t key) {
  common.key = key;
  common.latest1 = 1;
  common.latest2 = 2;
  common.latest3 = 3;
  common.latest4 = 40'000;
}

void fill(MQEIntervalSessionTransmit& summary, std::uint8_t key) {
  fill(summary.common, key);
  summary.add1 = 3000;
  summary.mean1 = 64;
  summary.add2 = 120;
  summary.mean2 = 31;
  summary.latest1 = 7;
  summary.minNonZero1 = 40;
  summary.max1 = 95;
  summary.mean6 = 12;
  summary.optMax1 = 250;
  summary.optMax2 = 0.75;
  summary.optMax3 = 3;
}

void fill(MQEIntervalSessionReceive& summary, std::uint8_t key) {
  fill(summary.common, key);
  summary.add1 = 2990;
  summary.mean1 = 63;
  summary.add2 = 4;
  summary.mean2 = 30;
  summary.latest1 = 7;
  summary.max1 = 88;
  summary.srtpUnprotectErrorDetails1.add1 = 1;
  summary.srtpUnprotectErrorDetails2.add2 = 2;
}

void fill(MQEIntervalStreamTransmitCommon& common, std::uint32_t key) {
  common.latest1 = key;
  common.latest2 = 48'000;
  common.add1 = 1500;
  common.mean1 = 48;
  common.max1 = 20;
  common.mean2 = 5;
  common.max2 = 9;
  common.latest3 = "opus/48000/2";
  common.union1 = unionList(96);
}

void fill(MQEIntervalStreamReceiveCommon& common, std::uint32_t key) {
  common.latest1 = key;
  common.add1 = 1490;
  common.add2 = 3;
  common.max1 = 12;
  common.mean1 = 31;
  common.optMax1 = 250;
  common.mean3 = 2;
  common.union1 = unionList(100);
  common.latest2 = "H264/90000";
}

void fill(MQEIntervalStreamTransmitAudio& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
}

void fill(MQEIntervalStreamTransmitVideo& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
  stream.minNonZero1 = 30;
  stream.max1 = 1080;
  stream.add1 = 900;
  stream.add7 = 2;
  stream.latest1 = 1;
}

void fill(MQEIntervalStreamReceiveAudio& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
}

void fill(MQEIntervalStreamReceiveVideo& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
  stream.minNonZero1 = 29;
  stream.max1 = 720;
  stream.add1 = 880;
  stream.optMax1 = true;
  stream.latest1 = 1;
}

template <class Session>
void fillSessions(std::vector<Session>& sessions) {
  for (std::uint8_t key = 1; key <= kSessionsPerArray; ++key) {
    Session& session = sessions.emplace_back();
    fill(session.summary, key);
    for (std::uint32_t stream = 0; stream < kStreamsPerSession; ++stream) {
      fill(session.streams.emplace_back(), 1000u * key + stream);
    }
  }
}

MQEInterval realisticInterval() {
  MQEInterval interval;
  interval.intervalNumber = 1;
  interval.durationMs = 60'000;
  fillSessions(interval.transmitAudioSessions);
  fillSessions(interval.transmitVideoSessions);
  fillSessions(interval.receiveAudioSessions);
  fillSessions(interval.receiveVideoSessions);
  return interval;
}

// The baseline of the two merges below: touching the data once.
void deepCopy(const MQEInterval& interval) {
  MQEInterval copy = interval;
  benchmark::DoNotOptimize(copy);
}

// Every session and stream matches and no union list gains a value.
void mergeSteadyState(MQEInterval& total, const MQEInterval& interval) {
  total.merge(interval, kRatio);
  benchmark::DoNotOptimize(total);
}

// Every session is appended as a copy. The empty interval is made and destroyed here, as the
// copy is in deepCopy.
void mergeIntoEmpty(const MQEInterval& interval) {
  MQEInterval total;
  total.merge(interval, kRatio);
  benchmark::DoNotOptimize(total);
}

void BM_IntervalDeepCopy(benchmark::State& state) {
  const MQEInterval interval = realisticInterval();
  for (auto _ : state) deepCopy(interval);
}
BENCHMARK(BM_IntervalDeepCopy);

void BM_IntervalMergeSteadyState(benchmark::State& state) {
  const MQEInterval interval = realisticInterval();
  MQEInterval total = interval;
  for (auto _ : state) mergeSteadyState(total, interval);
}
BENCHMARK(BM_IntervalMergeSteadyState);

void BM_IntervalMergeIntoEmpty(benchmark::State& state) {
  const MQEInterval interval = realisticInterval();
  for (auto _ : state) mergeIntoEmpty(interval);
}
BENCHMARK(BM_IntervalMergeIntoEmpty);

// Runs `operation` a few times in a row and returns the elapsed seconds.
template <class Operation>
double timeBatch(Operation operation) {
  constexpr int kBatch = 16;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) operation();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The two merges against the copy, side by side: each iteration times a batch of deep copies, a
// batch of steady-state merges and a batch of merges into an empty interval, so that load on a
// shared machine hits all three alike. The counters are the medians of the iterations' ratios.
void BM_IntervalMergeRatios(benchmark::State& state) {
  const MQEInterval interval = realisticInterval();
  MQEInterval total = interval;
  std::vector<double> steadyPerCopy;
  std::vector<double> emptyPerCopy;
  steadyPerCopy.reserve(static_cast<std::size_t>(state.max_iterations));
  emptyPerCopy.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const double copy = timeBatch([&] { deepCopy(interval); });
    const double steady = timeBatch([&] { mergeSteadyState(total, interval); });
    const double empty = timeBatch([&] { mergeIntoEmpty(interval); });
    steadyPerCopy.push_back(steady / copy);
    emptyPerCopy.push_back(empty / copy);
  }
  state.counters["steady_per_copy"] = median(steadyPerCopy);
  state.counters["empty_per_copy"] = median(emptyPerCopy);
}
BENCHMARK(BM_IntervalMergeRatios);

std::vector<std::int64_t> ascending(std::int64_t length) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i) values[static_cast<std::size_t>(i)] = i;
  return values;
}

// Rule union where other holds this stream's values in the same order: nothing is appended.
void BM_UnionSameOrder(benchmark::State& state) {
  MQEIntervalStreamTransmitCommon stream;
  stream.union1 = ascending(state.range(0));
  const MQEIntervalStreamTransmitCommon other = stream;
  for (auto _ : state) {
    stream.merge(other, kRatio);
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(BM_UnionSameOrder)->RangeMultiplier(2)->Range(8, 512);

// Rule union where other holds the same values in reverse order: nothing is appended, and each
// value is found by a linear search, so the cost grows with the square of the length.
void BM_UnionReversedOrder(benchmark::State& state) {
  MQEIntervalStreamTransmitCommon stream;
  stream.union1 = ascending(state.range(0));
  MQEIntervalStreamTransmitCommon other = stream;
  std::reverse(other.union1.begin(), other.union1.end());
  for (auto _ : state) {
    stream.merge(other, kRatio);
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(BM_UnionReversedOrder)->RangeMultiplier(2)->Range(8, 512);

// Rule keyed on a session's streams, all matching in the same order: the i-th stream of other
// is found after i key comparisons, so the cost grows with the square of the count.
void BM_KeyedStreams(benchmark::State& state) {
  MQEIntervalSessionTransmitAudio session;
  fill(session.summary, 1);
  for (std::int64_t key = 0; key < state.range(0); ++key) {
    fill(session.streams.emplace_back(), static_cast<std::uint32_t>(key));
  }
  const MQEIntervalSessionTransmitAudio other = session;
  for (auto _ : state) {
    session.merge(other, kRatio);
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_KeyedStreams)->RangeMultiplier(2)->Range(8, 512);

// Rule keyed over many merges, each bringing one new stream: the session's stream list grows by
// one per merge. Growing it by a constant factor keeps the copying linear in the number of merges
// (reserving exactly the room needed moved every stream on every merge); the key scan before each
// append still grows with the square, and dominates from a few thousand streams.
void BM_KeyedAppendOnePerMerge(benchmark::State& state) {
  const auto merges = static_cast<std::uint32_t>(state.range(0));
  MQEIntervalSessionTransmitAudio other;
  fill(other.summary, 1);
  fill(other.streams.emplace_back(), 0);
  for (auto _ : state) {
    MQEIntervalSessionTransmitAudio session;
    fill(session.summary, 1);
    for (std::uint32_t key = 0; key < merges; ++key) {
      other.streams.front().key = key;
      session.merge(other, kRatio);
    }
    benchmark::DoNotOptimize(session);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KeyedAppendOnePerMerge)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 8 << 10)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();

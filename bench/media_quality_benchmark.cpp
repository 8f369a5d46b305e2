// Interval merges against a deep copy of the same interval, alone and side by side, and the
// growth of rules keyed and unionOf with the length of their vectors, of a stream list that gains
// one stream per merge, and of one merge that brings many new streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metricstypes/media_quality.hpp"
#include "realistic_interval.hpp"
#include "side_by_side.hpp"

namespace {

using metricstypes::MQEInterval;
using metricstypes::MQEIntervalSessionTransmitAudio;
using metricstypes::MQEIntervalStreamTransmitCommon;
using metricstypes::bench::fill;
using metricstypes::bench::median;
using metricstypes::bench::realisticInterval;
using metricstypes::bench::timeBatch;

constexpr double kRatio = 0.5;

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

// Rule unionOf where other holds this stream's values in the same order: nothing is appended.
void BM_UnionOfSameOrder(benchmark::State& state) {
  MQEIntervalStreamTransmitCommon stream;
  stream.union1 = ascending(state.range(0));
  const MQEIntervalStreamTransmitCommon other = stream;
  for (auto _ : state) {
    stream.merge(other, kRatio);
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(BM_UnionOfSameOrder)->RangeMultiplier(2)->Range(8, 512);

// Rule unionOf where other holds the same values in reverse order: nothing is appended, and each
// value is found by a linear search, so the cost grows with the square of the length.
void BM_UnionOfReversedOrder(benchmark::State& state) {
  MQEIntervalStreamTransmitCommon stream;
  stream.union1 = ascending(state.range(0));
  MQEIntervalStreamTransmitCommon other = stream;
  std::reverse(other.union1.begin(), other.union1.end());
  for (auto _ : state) {
    stream.merge(other, kRatio);
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(BM_UnionOfReversedOrder)->RangeMultiplier(2)->Range(8, 512);

// Rule keyed on a session's streams, all matching in the same order: below 128 streams the i-th
// stream of other is found after i key comparisons, so the cost grows with the square of the
// count; from 128 on, through an index whose cost grows as n log n.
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

// Rule keyed in one merge that brings many new streams: each is looked up among the streams of
// the session and the copies appended before it.
void BM_KeyedAppendManyInOneMerge(benchmark::State& state) {
  MQEIntervalSessionTransmitAudio other;
  fill(other.summary, 1);
  for (std::int64_t key = 0; key < state.range(0); ++key) {
    fill(other.streams.emplace_back(), static_cast<std::uint32_t>(key));
  }
  for (auto _ : state) {
    MQEIntervalSessionTransmitAudio session;
    fill(session.summary, 1);
    session.merge(other, kRatio);
    benchmark::DoNotOptimize(session);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KeyedAppendManyInOneMerge)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();

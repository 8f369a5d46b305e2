// IntervalFold against the client's own fold, side by side: adding an interval to a warm fold
// against the steady-state merge of the same interval, adding in descending order against adding
// in order, combining two folds of one call against adding an interval, and taking the total
// against a deep copy of the interval. And the size of
// the state of a long call, which must not grow with the number of intervals.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "metricstypes/fold.hpp"
#include "metricstypes/json.hpp"
#include "realistic_interval.hpp"
#include "side_by_side.hpp"

namespace {

using metricstypes::IntervalFold;
using metricstypes::MQEInterval;
using metricstypes::bench::median;
using metricstypes::bench::realisticInterval;
using metricstypes::bench::timeBatch;

// A fold of the realistic interval numbered first, first + 1, ... first + count - 1.
IntervalFold foldOf(std::uint32_t first, std::uint32_t count) {
  MQEInterval interval = realisticInterval();
  IntervalFold fold;
  for (std::uint32_t n = first; n < first + count; ++n) {
    interval.intervalNumber = n;
    fold.add(interval);
  }
  return fold;
}

void BM_FoldAddWarm(benchmark::State& state) {
  MQEInterval interval = realisticInterval();
  IntervalFold fold = foldOf(0, 4);
  std::uint32_t next = 4;
  for (auto _ : state) {
    interval.intervalNumber = next++;
    benchmark::DoNotOptimize(fold.add(interval));
  }
}
BENCHMARK(BM_FoldAddWarm);

void BM_FoldTotal(benchmark::State& state) {
  const IntervalFold fold = foldOf(0, 100);
  for (auto _ : state) {
    MQEInterval total = fold.total();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FoldTotal);

// Each iteration times a batch of each operation and of what it is held to; the counters are
// the medians of the iterations' ratios. Combining is timed as copying a fold and combining
// into the copy, less copying it alone.
void BM_FoldRatios(benchmark::State& state) {
  MQEInterval interval = realisticInterval();
  MQEInterval total = interval;
  IntervalFold warm = foldOf(0, 4);
  std::uint32_t next = 4;
  // Each interval added to it is below every one it holds.
  IntervalFold descending = foldOf(4'000'000'000, 4);
  std::uint32_t below = 4'000'000'000;
  const IntervalFold low = foldOf(1'000'000, 50);
  const IntervalFold high = foldOf(1'000'050, 50);
  std::vector<double> addPerMerge;
  std::vector<double> reversePerAdd;
  std::vector<double> combinePerAdd;
  std::vector<double> totalPerCopy;
  for (auto _ : state) {
    const double merge = timeBatch([&] {
      total.merge(interval, 0.5);
      benchmark::DoNotOptimize(total);
    });
    const double add = timeBatch([&] {
      interval.intervalNumber = next++;
      benchmark::DoNotOptimize(warm.add(interval));
    });
    const double reverse = timeBatch([&] {
      interval.intervalNumber = --below;
      benchmark::DoNotOptimize(descending.add(interval));
    });
    const double copyFold = timeBatch([&] {
      IntervalFold copy = low;
      benchmark::DoNotOptimize(copy);
    });
    const double copyAndCombine = timeBatch([&] {
      IntervalFold copy = low;
      copy.combine(high);
      benchmark::DoNotOptimize(copy);
    });
    const double copyInterval = timeBatch([&] {
      MQEInterval copy = interval;
      benchmark::DoNotOptimize(copy);
    });
    const double totalOfFold = timeBatch([&] {
      MQEInterval folded = low.total();
      benchmark::DoNotOptimize(folded);
    });
    addPerMerge.push_back(add / merge);
    reversePerAdd.push_back(reverse / add);
    combinePerAdd.push_back((copyAndCombine - copyFold) / add);
    totalPerCopy.push_back(totalOfFold / copyInterval);
  }
  state.counters["add_per_merge"] = median(addPerMerge);
  state.counters["reverse_per_add"] = median(reversePerAdd);
  state.counters["combine_per_add"] = median(combinePerAdd);
  state.counters["total_per_copy"] = median(totalPerCopy);
}
BENCHMARK(BM_FoldRatios);

// The JSON size of the state of one call of the realistic interval after 100 and after 100,000
// intervals, beside the size of one interval.
void BM_FoldStateSize(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["interval_bytes"] =
        static_cast<double>(metricstypes::toJson(realisticInterval()).size());
    state.counters["state_bytes_100"] =
        static_cast<double>(metricstypes::toJson(foldOf(0, 100)).size());
    state.counters["state_bytes_100000"] =
        static_cast<double>(metricstypes::toJson(foldOf(0, 100'000)).size());
  }
}
BENCHMARK(BM_FoldStateSize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

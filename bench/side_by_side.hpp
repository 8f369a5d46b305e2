// Timing operations side by side: each iteration of a benchmark times a short batch of every
// operation in turn, so that load on a shared machine hits them alike, and reports the medians
// of the iterations' ratios.
#ifndef METRICSTYPES_BENCH_SIDE_BY_SIDE_HPP
#define METRICSTYPES_BENCH_SIDE_BY_SIDE_HPP

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace metricstypes::bench {

// The number of operations timed in a row by timeBatch.
inline constexpr int kBatch = 16;

// Runs `operation` kBatch times in a row and returns the elapsed seconds.
template <class Operation>
double timeBatch(Operation operation) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) operation();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace metricstypes::bench

#endif  // METRICSTYPES_BENCH_SIDE_BY_SIDE_HPP

// Shared by the benchmarks of the enumeration string functions.
#ifndef METRICSTYPES_BENCH_STRING_FUNCTION_HPP
#define METRICSTYPES_BENCH_STRING_FUNCTION_HPP

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>

// Converts the listed values in turn, one call per iteration, so that the time per iteration is
// the time of one call averaged over the enumeration.
template <class Enum, std::size_t N>
void convertInTurn(benchmark::State& state, std::string (*toString)(Enum),
                   const std::array<Enum, N>& values) {
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(toString(values[next]));
    next = (next + 1) % N;
  }
}

#endif  // METRICSTYPES_BENCH_STRING_FUNCTION_HPP

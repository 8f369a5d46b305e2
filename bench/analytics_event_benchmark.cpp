// add_metric for a name the event holds, a new name and a rejected name, and the usage-type
// strings.
#include <benchmark/benchmark.h>

#include <array>

#include "metricstypes/analytics_event.hpp"
#include "string_function.hpp"

namespace {

using metricstypes::AnalyticsEvent;
using event_name = AnalyticsEvent::event_name;
using usage_type = AnalyticsEvent::usage_type;

// The baseline of BM_AddMetricNewName: an event made and destroyed, one clock read.
void BM_AnalyticsEventConstruction(benchmark::State& state) {
  for (auto _ : state) {
    AnalyticsEvent event(event_name::UsageStatus);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_AnalyticsEventConstruction);

void BM_AddMetricExistingName(benchmark::State& state) {
  AnalyticsEvent event(event_name::UsageStatus);
  event.add_metric("in_call", 1LL);
  long long minutes = 0;
  for (auto _ : state) {
    event.add_metric("in_call", ++minutes);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_AddMetricExistingName);

// An event never drops a metric, so every iteration makes a fresh event: subtract
// BM_AnalyticsEventConstruction for the cost of the insertion.
void BM_AddMetricNewName(benchmark::State& state) {
  for (auto _ : state) {
    AnalyticsEvent event(event_name::UsageStatus);
    event.add_metric("in_call", 1LL);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_AddMetricNewName);

void BM_AddMetricRejectedName(benchmark::State& state) {
  AnalyticsEvent event(event_name::UsageStatus);
  for (auto _ : state) {
    event.add_metric("In_call", 1LL);
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_AddMetricRejectedName);

void BM_UsageTypeToString(benchmark::State& state) {
  constexpr std::array values{usage_type::idle,
                              usage_type::in_call,
                              usage_type::local_share_cable,
                              usage_type::local_share_wireless,
                              usage_type::whiteboard_in_call,
                              usage_type::whiteboard_outside_call,
                              usage_type::signage,
                              usage_type::webcam};
  convertInTurn<usage_type>(state, &metricstypes::to_string, values);
}
BENCHMARK(BM_UsageTypeToString);

}  // namespace

BENCHMARK_MAIN();

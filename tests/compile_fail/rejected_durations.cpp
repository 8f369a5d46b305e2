// Durations that a metric cannot hold without loss, one for each value of REJECTED: each must
// stop the compilation at the one static_assert of the metric conversion, whether it reaches
// add_metric directly or through a builder. With REJECTED 0 it holds only durations that convert
// without loss, and must compile.
#include <metricstypes/analytics_event.hpp>

#include <chrono>

int main() {
  using namespace std::chrono_literals;
  using namespace metricstypes;
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
#if REJECTED == 0
  event.add_metric("idle", 3min);
  event.add_metric("in_call", std::chrono::hours(2));
  event.add_metric("sum", metrics::map({{"wait", 5s}, {"waits", metrics::list(1min, 2h)}}));
#elif REJECTED == 1
  event.add_metric("idle", 1500ms);
#elif REJECTED == 2
  event.add_metric("idle", std::chrono::duration<double>(1.5));
#elif REJECTED == 3
  event.add_metric("sum", metrics::map({{"wait", 10us}}));
#elif REJECTED == 4
  event.add_metric("sum", metrics::list(std::chrono::nanoseconds(1)));
#endif
}

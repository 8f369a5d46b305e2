// A client whose static object adds a metric while it is built and again while it is destroyed,
// moments when the library's own static objects, if it had any, might not exist yet or any
// more. Aborts unless every allowed metric is kept.
#include <metricstypes/analytics_event.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using metricstypes::AnalyticsEvent;

void addInCall(const char* when) {
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
  event.add_metric("in_call", 1LL);
  if (event.get_metrics().count("in_call") != 1) {
    std::fprintf(stderr, "add_metric dropped \"in_call\" %s\n", when);
    std::abort();
  }
}

struct AddsMetrics {
  AddsMetrics() { addInCall("during static initialization"); }
  ~AddsMetrics() { addInCall("during static destruction"); }
  AddsMetrics(const AddsMetrics&) = delete;
  AddsMetrics& operator=(const AddsMetrics&) = delete;
};

const AddsMetrics addsMetrics;

}  // namespace

int main() {
  addInCall("in main");
  return 0;
}

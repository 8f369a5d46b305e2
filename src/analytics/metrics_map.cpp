// metrics::map, out of line: the map's insertions, built for every client file that includes
// <metricstypes/analytics_event.hpp>, were a sixth of its compile time.
#include <initializer_list>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes::metrics {

AnalyticsEvent::Metrics map(std::initializer_list<Entry> entries) {
  AnalyticsEvent::Metrics result;
  for (const Entry& entry : entries) result.insert_or_assign(entry.name, entry.value);
  return result;
}

}  // namespace metricstypes::metrics

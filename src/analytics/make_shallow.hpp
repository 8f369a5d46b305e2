// Releasing metric trees of any depth with bounded stack use and without allocating.
//
// Destroying a MetricValue the ordinary way recurses once per level of its tree. makeShallow
// releases the nested lists and maps first, one at a time, so that what is left is destroyed
// in a bounded number of calls.
#ifndef METRICSTYPES_SRC_ANALYTICS_MAKE_SHALLOW_HPP
#define METRICSTYPES_SRC_ANALYTICS_MAKE_SHALLOW_HPP

#include <map>
#include <string>
#include <vector>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes::detail {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// Whether `value` holds a list or a map with elements: destroying or copying it then goes on
// below its own level.
inline bool holdsNested(const MetricValue& value) noexcept {
  if (const auto* list = boost::get<MetricList>(&value)) return !list->empty();
  if (const auto* map = boost::get<Metrics>(&value)) return !map->empty();
  return false;
}

// makeShallow(MetricValue&), declared with AnalyticsEvent, releases everything in the list or map
// that a value holds, however deep, and leaves it holding that list or map empty; a scalar stays
// as it is. It allocates nothing and recurses a bounded depth.

// Makes the value of every entry of `metrics` shallow; the entries stay.
void makeEntriesShallow(Metrics& metrics) noexcept;

// Makes a value shallow on every way out of a scope, exceptions included.
class ShallowOnExit {
 public:
  explicit ShallowOnExit(MetricValue& value) : target(value) {}
  ~ShallowOnExit() { makeShallow(target); }
  ShallowOnExit(const ShallowOnExit&) = delete;
  ShallowOnExit& operator=(const ShallowOnExit&) = delete;

 private:
  MetricValue& target;
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_ANALYTICS_MAKE_SHALLOW_HPP

#include "metricstypes/analytics_event.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "analytics/copy_and_compare.hpp"
#include "analytics/make_shallow.hpp"

namespace metricstypes {
namespace {

using event_name = AnalyticsEvent::event_name;
using usage_type = AnalyticsEvent::usage_type;

// The metric names of a UsageStatus event, in byte-wise order: every usage-type string, and
// "sum". Constant data, so that it is there before any static object of a client is built and
// after the last one is destroyed.
constexpr std::string_view usageStatusMetrics[] = {
    "idle", "in_call", "local_share_cable",  "local_share_wireless",    "signage",
    "sum",  "webcam",  "whiteboard_in_call", "whiteboard_outside_call",
};
static_assert(std::ranges::is_sorted(usageStatusMetrics));

// The metric names an event named `name` accepts; none for a value outside the enumeration.
constexpr std::span<const std::string_view> allowedMetrics(event_name name) {
  switch (name) {
    case event_name::UsageStatus:
      return usageStatusMetrics;
  }
  return {};
}

}  // namespace

AnalyticsEvent::AnalyticsEvent(event_name name)
    : AnalyticsEvent(name, std::chrono::system_clock::now()) {}

AnalyticsEvent::AnalyticsEvent(event_name name, std::chrono::system_clock::time_point time)
    : eventName(name), triggerTime(time) {}

AnalyticsEvent::AnalyticsEvent(const AnalyticsEvent& other)
    : eventName(other.eventName),
      triggerTime(other.triggerTime),
      metrics(detail::copyMetrics(other.metrics)) {}

AnalyticsEvent::AnalyticsEvent(AnalyticsEvent&& other) noexcept = default;

AnalyticsEvent& AnalyticsEvent::operator=(const AnalyticsEvent& other) {
  return *this = AnalyticsEvent(other);
}

AnalyticsEvent& AnalyticsEvent::operator=(AnalyticsEvent&& other) noexcept {
  if (this != &other) {
    detail::makeEntriesShallow(metrics);
    eventName = other.eventName;
    metrics = std::move(other.metrics);
    triggerTime = other.triggerTime;
  }
  return *this;
}

AnalyticsEvent::~AnalyticsEvent() { detail::makeEntriesShallow(metrics); }

AnalyticsEvent::event_name AnalyticsEvent::name() const { return eventName; }

const AnalyticsEvent::Metrics& AnalyticsEvent::get_metrics() const { return metrics; }

std::chrono::system_clock::time_point AnalyticsEvent::trigger_time() const { return triggerTime; }

void AnalyticsEvent::add_metric(std::string name, MetricValue value) {
  // The parameter is left shallow on every path, so that the caller's destruction of it is
  // trivial.
  const detail::ShallowOnExit releaseValue(value);
  if (!std::ranges::binary_search(allowedMetrics(eventName), std::string_view(name))) return;
  MetricValue& slot = metrics.try_emplace(std::move(name)).first->second;
  makeShallow(slot);
  slot = std::move(value);
}

bool AnalyticsEvent::operator==(const AnalyticsEvent& other) const {
  return eventName == other.eventName && triggerTime == other.triggerTime &&
         detail::equalMetrics(metrics, other.metrics);
}

}  // namespace metricstypes

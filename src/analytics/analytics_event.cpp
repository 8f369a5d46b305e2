#include "metricstypes/analytics_event.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace metricstypes {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;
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

// The work lists grow by moving containers, never by copying their trees.
static_assert(std::is_nothrow_move_constructible_v<MetricList>);
static_assert(std::is_nothrow_move_constructible_v<Metrics>);

// Whether `value` holds a nested list or map.
bool isNested(const MetricValue& value) {
  return boost::get<MetricList>(&value) != nullptr || boost::get<Metrics>(&value) != nullptr;
}

// Nested containers taken out of their values and not yet emptied.
struct Detached {
  std::vector<MetricList> lists;
  std::vector<Metrics> maps;

  // Swaps the nested list or map of `value`, if it holds further lists or maps, into the work
  // lists, leaving an empty one in its place. A swap allocates nothing, unlike moving the value,
  // whose wrapper reallocates. A list or map of flat values, an empty one included, stays where
  // it is: destroying it recurses one level only. So add_metric allocates nothing to release the
  // flat lists and maps clients send, nor for its moved-from parameter after the value is
  // stored, where a failure could not be reported.
  void take(MetricValue& value) {
    if (auto* list = boost::get<MetricList>(&value);
        list != nullptr && std::any_of(list->begin(), list->end(), isNested)) {
      lists.emplace_back().swap(*list);
    } else if (auto* map = boost::get<Metrics>(&value);
               map != nullptr && std::any_of(map->begin(), map->end(), [](const auto& entry) {
                 return isNested(entry.second);
               })) {
      maps.emplace_back().swap(*map);
    }
  }
};

// Empties the nested lists and maps below `value` one level at a time, so that destroying it,
// and every container on the way, recurses no deeper than one level, however deep the tree.
void flatten(MetricValue& value) noexcept {
  try {
    Detached detached;
    detached.take(value);
    while (!detached.lists.empty() || !detached.maps.empty()) {
      if (!detached.lists.empty()) {
        MetricList list = std::move(detached.lists.back());
        detached.lists.pop_back();
        for (MetricValue& element : list) detached.take(element);
      } else {
        Metrics map = std::move(detached.maps.back());
        detached.maps.pop_back();
        for (auto& entry : map) detached.take(entry.second);
      }
    }
  } catch (const std::bad_alloc&) {
    // A work list could not grow. What it held, and the container being emptied, have been
    // destroyed the ordinary way while unwinding; what is still nested in `value` goes with it.
  }
}

// Flattens `target` on every way out of a scope, exceptions included.
struct FlattenOnExit {
  MetricValue& target;
  ~FlattenOnExit() { flatten(target); }
};

void flattenAll(Metrics& metrics) noexcept {
  for (auto& entry : metrics) flatten(entry.second);
}

}  // namespace

AnalyticsEvent::AnalyticsEvent(event_name name)
    : eventName(name), triggerTime(std::chrono::system_clock::now()) {}

AnalyticsEvent::AnalyticsEvent(const AnalyticsEvent& other) = default;

AnalyticsEvent::AnalyticsEvent(AnalyticsEvent&& other) noexcept = default;

AnalyticsEvent& AnalyticsEvent::operator=(const AnalyticsEvent& other) {
  return *this = AnalyticsEvent(other);
}

AnalyticsEvent& AnalyticsEvent::operator=(AnalyticsEvent&& other) noexcept {
  if (this != &other) {
    flattenAll(metrics);
    eventName = other.eventName;
    metrics = std::move(other.metrics);
    triggerTime = other.triggerTime;
  }
  return *this;
}

AnalyticsEvent::~AnalyticsEvent() { flattenAll(metrics); }

AnalyticsEvent::event_name AnalyticsEvent::name() const { return eventName; }

const AnalyticsEvent::Metrics& AnalyticsEvent::get_metrics() const { return metrics; }

std::chrono::system_clock::time_point AnalyticsEvent::trigger_time() const { return triggerTime; }

void AnalyticsEvent::add_metric(std::string name, MetricValue value) {
  // The parameter is left flat on every path, so that the caller's destruction of it is trivial.
  const FlattenOnExit flattenValue{value};
  if (!std::ranges::binary_search(allowedMetrics(eventName), std::string_view(name))) return;
  MetricValue& slot = metrics.try_emplace(std::move(name)).first->second;
  flatten(slot);
  slot = std::move(value);
}

std::string to_string(AnalyticsEvent::event_name name) {
  switch (name) {
    case event_name::UsageStatus:
      return "UsageStatus";
  }
  std::abort();
}

std::string to_string(AnalyticsEvent::usage_type type) {
  switch (type) {
    case usage_type::idle:
      return "idle";
    case usage_type::in_call:
      return "in_call";
    case usage_type::local_share_cable:
      return "local_share_cable";
    case usage_type::local_share_wireless:
      return "local_share_wireless";
    case usage_type::whiteboard_in_call:
      return "whiteboard_in_call";
    case usage_type::whiteboard_outside_call:
      return "whiteboard_outside_call";
    case usage_type::signage:
      return "signage";
    case usage_type::webcam:
      return "webcam";
  }
  std::abort();
}

}  // namespace metricstypes

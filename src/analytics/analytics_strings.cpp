// Wire strings of the analytics enumerations and of the metric kinds, their inverses and stream
// output.
#include <ostream>
#include <string>
#include <string_view>

#include "analytics/analytics_strings.hpp"
#include "metricstypes/analytics_event.hpp"
#include "wire_strings.hpp"

namespace metricstypes {

// The switch has no default, so a value outside the enumeration skips every case and falls through
// to the empty view below it; each new enumerator needs its own case here.
std::string_view wireString(AnalyticsEvent::event_name name) {
  switch (name) {
    case AnalyticsEvent::event_name::UsageStatus:
      return "UsageStatus";
  }
  return {};
}

// These strings are the usage-type entries of usageStatusMetrics in analytics_event.cpp, which
// add_metric searches by binary search; a new usage type must also be added there, kept in
// byte-wise order.
std::string_view wireString(AnalyticsEvent::usage_type type) {
  using usage_type = AnalyticsEvent::usage_type;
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
  return {};
}

// The wire strings name value types rather than repeating the enumerators: integer is "int", real
// is "double", unsigned_integer is "uint", and integers, reals and strings take a plural of those.
std::string_view wireString(MetricKind kind) {
  switch (kind) {
    case MetricKind::boolean:
      return "bool";
    case MetricKind::seconds:
      return "seconds";
    case MetricKind::integer:
      return "int";
    case MetricKind::unsigned_integer:
      return "uint";
    case MetricKind::real:
      return "double";
    case MetricKind::string:
      return "string";
    case MetricKind::integers:
      return "ints";
    case MetricKind::reals:
      return "doubles";
    case MetricKind::strings:
      return "strings";
    case MetricKind::list:
      return "list";
    case MetricKind::map:
      return "map";
  }
  return {};
}

std::string to_string(AnalyticsEvent::event_name name) {
  return std::string(detail::wireStringOrAbort(name));
}

std::string to_string(AnalyticsEvent::usage_type type) {
  return std::string(detail::wireStringOrAbort(type));
}

std::string to_string(MetricKind kind) { return std::string(detail::wireStringOrAbort(kind)); }

// Each specialization hands the text to detail::fromWireString together with the enumeration's
// count; that template finds the matching wireString overload by argument-dependent lookup.
template <>
tl::optional<AnalyticsEvent::event_name> from_string<AnalyticsEvent::event_name>(
    std::string_view text) {
  return detail::fromWireString<AnalyticsEvent::event_name, AnalyticsEvent::eventNameCount>(text);
}

template <>
tl::optional<AnalyticsEvent::usage_type> from_string<AnalyticsEvent::usage_type>(
    std::string_view text) {
  return detail::fromWireString<AnalyticsEvent::usage_type, AnalyticsEvent::usageTypeCount>(text);
}

template <>
tl::optional<MetricKind> from_string<MetricKind>(std::string_view text) {
  // metricKindCount sits at namespace scope, while the counts of the two event enumerations are
  // members of AnalyticsEvent.
  return detail::fromWireString<MetricKind, metricKindCount>(text);
}

// Stream output writes the same view that to_string copies, without building a std::string first.
std::ostream& operator<<(std::ostream& out, AnalyticsEvent::event_name name) {
  return out << detail::wireStringOrAbort(name);
}

std::ostream& operator<<(std::ostream& out, AnalyticsEvent::usage_type type) {
  return out << detail::wireStringOrAbort(type);
}

std::ostream& operator<<(std::ostream& out, MetricKind kind) {
  return out << detail::wireStringOrAbort(kind);
}

}  // namespace metricstypes

// The wire strings of the analytics enumerations, declared beside them so that the templates of
// wire_strings.hpp find them by argument-dependent lookup: empty for a value outside its
// enumeration.
#ifndef METRICSTYPES_SRC_ANALYTICS_ANALYTICS_STRINGS_HPP
#define METRICSTYPES_SRC_ANALYTICS_ANALYTICS_STRINGS_HPP

#include <string_view>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes {

std::string_view wireString(AnalyticsEvent::event_name value);
std::string_view wireString(AnalyticsEvent::usage_type value);
std::string_view wireString(MetricKind value);

}  // namespace metricstypes

#endif  // METRICSTYPES_SRC_ANALYTICS_ANALYTICS_STRINGS_HPP

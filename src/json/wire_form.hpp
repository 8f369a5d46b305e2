// The names of the JSON wire form that the encoder writes and the decoder reads: each written
// once here.
#ifndef METRICSTYPES_SRC_JSON_WIRE_FORM_HPP
#define METRICSTYPES_SRC_JSON_WIRE_FORM_HPP

#include <array>
#include <cstddef>
#include <string_view>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes::detail::wire {

// Doubles that have no JSON number.
inline constexpr std::string_view kNaN = "NaN";
inline constexpr std::string_view kInfinity = "Infinity";
inline constexpr std::string_view kMinusInfinity = "-Infinity";

// The member naming each MetricValue alternative, by its index.
inline constexpr std::array<std::string_view, 11> kMetricAlternatives = {
    "bool", "seconds", "int",     "uint", "double", "string",
    "ints", "doubles", "strings", "list", "map",
};
static_assert(kMetricAlternatives.size() == boost::mpl::size<MetricValue::types>::value);

inline constexpr std::size_t kListAlternative = 9;
inline constexpr std::size_t kMapAlternative = 10;

// The members of each object, in the order they are written.
namespace client_error {
enum Member : std::size_t {
  kCategory,
  kName,
  kSeverity,
  kShownToUser,
  kErrorDescription,
  kErrorCode,
  kHttpCode,
  kErrorData,
  kMemberCount,
};
inline constexpr std::array<std::string_view, kMemberCount> kMembers = {
    "category",         "name",      "severity", "shownToUser",
    "errorDescription", "errorCode", "httpCode", "errorData",
};
}  // namespace client_error

namespace diagnostic_event {
enum Member : std::size_t {
  kName,
  kReachable,
  kMediaType,
  kErrors,
  kReachabilityStatus,
  kTime,
  kMemberCount,
};
inline constexpr std::array<std::string_view, kMemberCount> kMembers = {
    "name", "reachable", "mediaType", "errors", "reachabilityStatus", "time",
};
}  // namespace diagnostic_event

namespace analytics_event {
enum Member : std::size_t {
  kName,
  kTriggerTime,
  kMetrics,
  kMemberCount,
};
inline constexpr std::array<std::string_view, kMemberCount> kMembers = {
    "name",
    "triggerTime",
    "metrics",
};
}  // namespace analytics_event

// The enumerator names of the two enumerations without a wire string; other values are written
// as their integers.
inline constexpr std::array<std::string_view, 2> kSeverityNames = {"fatal", "non_fatal"};
inline constexpr std::array<std::string_view, 2> kShownToUserNames = {"yes", "no"};

}  // namespace metricstypes::detail::wire

#endif  // METRICSTYPES_SRC_JSON_WIRE_FORM_HPP

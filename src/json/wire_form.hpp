// The member names of the JSON wire form that the encoder writes and the decoder reads: each
// written once here.
#ifndef METRICSTYPES_SRC_JSON_WIRE_FORM_HPP
#define METRICSTYPES_SRC_JSON_WIRE_FORM_HPP

#include <array>
#include <cstddef>
#include <string_view>

namespace metricstypes::detail::wire {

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

// The members of a fold's state: the fold, an element of a keyed array (the records of its key
// and those kept apart), the records of one kind, and the field states that are objects.
namespace fold_state {
inline constexpr std::array<std::string_view, 2> kMembers = {"numbers", "fields"};
inline constexpr std::array<std::string_view, 2> kSlotMembers = {"main", "extra"};
inline constexpr std::array<std::string_view, 4> kAccumulatorMembers = {"count", "first", "last",
                                                                        "fields"};
inline constexpr std::array<std::string_view, 4> kOptMaxMembers = {"first", "firstAt", "best",
                                                                   "bestAt"};
inline constexpr std::array<std::string_view, 2> kUnionMembers = {"first", "others"};
}  // namespace fold_state

}  // namespace metricstypes::detail::wire

#endif  // METRICSTYPES_SRC_JSON_WIRE_FORM_HPP

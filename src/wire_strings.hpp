// The wire string of every enumeration value, as a view of a literal: empty for a value outside
// its enumeration. The public string functions copy it (and abort on an empty one), the JSON
// encoder and the text form write it without allocating, and the inverse functions search it.
#ifndef METRICSTYPES_SRC_WIRE_STRINGS_HPP
#define METRICSTYPES_SRC_WIRE_STRINGS_HPP

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <tl/optional.hpp>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"

namespace metricstypes::detail {

std::string_view wireString(error::category value);
std::string_view wireString(error::name value);
// These two have no wire string of their own: the names of their enumerators, as JSON writes them.
std::string_view wireString(error::severity value);
std::string_view wireString(ClientError::shown_to_user value);
std::string_view wireString(MediaType value);
std::string_view wireString(Trigger value);
std::string_view wireString(MediaLine::Protocol value);
std::string_view wireString(MediaLine::Direction value);
std::string_view wireString(MediaLine::Status value);
std::string_view wireString(MediaLine::FailureReason value);
std::string_view wireString(H264CodecProfile value);
std::string_view wireString(ReachabilityStatus value);
std::string_view wireString(DiagnosticEvent::Name value);
std::string_view wireString(AnalyticsEvent::event_name value);
std::string_view wireString(AnalyticsEvent::usage_type value);

// The wire string of `value`; ends the process, reporting nothing, for a value outside its
// enumeration.
template <class Enum>
std::string_view wireStringOrAbort(Enum value) {
  const std::string_view text = wireString(value);
  if (text.empty()) std::abort();
  return text;
}

// The value, among the `count` enumerators numbered from 0, whose wire string is `text`.
template <class Enum, std::size_t count>
tl::optional<Enum> fromWireString(std::string_view text) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<Enum>(i);
    if (wireString(value) == text) return value;
  }
  return tl::nullopt;
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_WIRE_STRINGS_HPP

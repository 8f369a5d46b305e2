// The wire strings of the diagnostic and media enumerations, declared beside them so that the
// templates of wire_strings.hpp find them by argument-dependent lookup: empty for a value outside
// its enumeration.
#ifndef METRICSTYPES_SRC_DIAGNOSTICS_DIAGNOSTIC_STRINGS_HPP
#define METRICSTYPES_SRC_DIAGNOSTICS_DIAGNOSTIC_STRINGS_HPP

#include <string_view>

#include "metricstypes/diagnostic_event.hpp"

namespace metricstypes {

std::string_view wireString(MediaType value);
std::string_view wireString(Trigger value);
std::string_view wireString(MediaLine::Protocol value);
std::string_view wireString(MediaLine::Direction value);
std::string_view wireString(MediaLine::Status value);
std::string_view wireString(MediaLine::FailureReason value);
std::string_view wireString(H264CodecProfile value);
std::string_view wireString(ReachabilityStatus value);
std::string_view wireString(DiagnosticEvent::Name value);

}  // namespace metricstypes

#endif  // METRICSTYPES_SRC_DIAGNOSTICS_DIAGNOSTIC_STRINGS_HPP

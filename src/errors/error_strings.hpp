// The wire strings of the error enumerations, declared beside them so that the templates of
// wire_strings.hpp find them by argument-dependent lookup: empty for a value outside its
// enumeration.
#ifndef METRICSTYPES_SRC_ERRORS_ERROR_STRINGS_HPP
#define METRICSTYPES_SRC_ERRORS_ERROR_STRINGS_HPP

#include <string_view>

#include "metricstypes/client_error.hpp"

namespace metricstypes {

namespace error {
std::string_view wireString(category value);
std::string_view wireString(name value);
// Severity and visibility have no wire string of their own: the names of their enumerators, as
// JSON writes them.
std::string_view wireString(severity value);
}  // namespace error

std::string_view wireString(ClientError::shown_to_user value);

}  // namespace metricstypes

#endif  // METRICSTYPES_SRC_ERRORS_ERROR_STRINGS_HPP

// Internal: the one declaration of metricstypes::from_string, the primary template that the
// headers of each family specialize for their enumerations (metricstypes::error has its own,
// in <metricstypes/client_error.hpp>). Not part of the interface.
#ifndef METRICSTYPES_DETAIL_FROM_STRING_HPP
#define METRICSTYPES_DETAIL_FROM_STRING_HPP

#include <string_view>

#include <tl/optional.hpp>

namespace metricstypes {

// Deleted, so that an enumeration without a specialization here, one of metricstypes::error's
// included, stops the compilation instead of the link.
template <class Enum>
tl::optional<Enum> from_string(std::string_view text) = delete;

}  // namespace metricstypes

#endif  // METRICSTYPES_DETAIL_FROM_STRING_HPP

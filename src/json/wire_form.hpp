// The member names of a fold's state in the JSON form, which the encoder writes and the decoder
// reads: each written once here.
#ifndef METRICSTYPES_SRC_JSON_WIRE_FORM_HPP
#define METRICSTYPES_SRC_JSON_WIRE_FORM_HPP

#include <array>
#include <string_view>

namespace metricstypes::detail::wire {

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

// What every enumeration's wire strings share. Each family declares `wireString(value)` beside its
// enumerations (a view of a literal, empty for a value outside the enumeration); these templates
// find it by argument-dependent lookup. The public string functions copy it (and abort on an empty
// one), the JSON encoder and the text form write it without allocating, and the inverse functions
// search it.
#ifndef METRICSTYPES_SRC_WIRE_STRINGS_HPP
#define METRICSTYPES_SRC_WIRE_STRINGS_HPP

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <tl/optional.hpp>

namespace metricstypes::detail {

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

// The rescan of input that simdjson refused, by JSON's own lexical rules.
#ifndef METRICSTYPES_SRC_JSON_RESCAN_HPP
#define METRICSTYPES_SRC_JSON_RESCAN_HPP

#include <cstddef>
#include <string_view>
#include <vector>

namespace metricstypes::detail {

// How far reading `json` has got at byte `stop`, by JSON's own lexical rules (a backslash escapes
// only inside a string): for input that simdjson refused, whose strings and brackets may be
// anything, so every step stays within the input.
struct Scan {
  static constexpr std::size_t npos = std::string_view::npos;
  struct Open {
    bool isObject;
    bool awaitingName;    // an object after its brace or a comma
    std::size_t element;  // the index of an array's element being read
    std::size_t name;     // where the name of an object's member being read starts, or npos
  };

  Scan(std::string_view json, std::size_t stop);

  // Whether the input ends inside a string, array or object, or holds a backslash outside
  // strings, where simdjson, which takes it for an escape, sees other strings and brackets.
  bool cutShort() const { return !open.empty() || string != npos || stray != npos; }

  std::vector<Open> open;      // innermost last
  std::size_t string = npos;   // the opening quote of the string that `stop` lies in
  std::size_t control = npos;  // the first control character inside a string
  std::size_t stray = npos;    // a backslash outside strings, where the scan stopped
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_RESCAN_HPP

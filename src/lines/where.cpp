// Selecting lines by the values they hold.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/lines.hpp"

namespace metricstypes {

LineWhere LineWhere::parse(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || !isJsonPointer(text.substr(0, equals))) {
    throw std::invalid_argument("a condition is POINTER=VALUE, POINTER a JSON Pointer, not '" +
                                std::string(text) + "'");
  }
  const std::string_view value = text.substr(equals + 1);
  // The value read as Enveloped::key reads a key, as an array's element and as an object's
  // member: text that both take is one JSON value, with no comma of its own at its top.
  std::string array = "[";
  array.append(value).push_back(']');
  std::string object = "{\"v\":";
  object.append(value).push_back('}');
  tl::optional<std::string> read;
  try {
    read = scalarAt(array, "/0");
    if (read != scalarAt(object, "/v")) read.reset();
  } catch (const DecodeError&) {
    read.reset();
  }
  std::string written;
  if (read) {
    written = std::move(*read);
  } else if (!value.empty() && (value.front() == '{' || value.front() == '[')) {
    throw std::invalid_argument("a condition compares a string, number, boolean or null, not '" +
                                std::string(value) + "'");
  } else {
    appendJson(value, written);  // not JSON: the text as a string
  }
  return LineWhere{std::string(text.substr(0, equals)), std::move(written)};
}

bool selects(const std::vector<LineWhere>& where, std::string_view text) {
  if (where.empty()) return true;
  // A first look that finds every value selects the line, which its decode then reads whole;
  // any other line is read whole here, so that one that is no JSON is bad, not unselected.
  std::vector<std::string> pointers;
  for (const LineWhere& condition : where) pointers.push_back(condition.pointer);
  const std::vector<tl::optional<std::string>> found = glanceAt(text, pointers);
  bool all = true;
  for (std::size_t i = 0; i < where.size(); ++i) all = all && found[i] == where[i].value;
  if (all) return true;
  for (const LineWhere& condition : where) {
    if (scalarAt(text, condition.pointer) != condition.value) return false;
  }
  return true;
}

}  // namespace metricstypes

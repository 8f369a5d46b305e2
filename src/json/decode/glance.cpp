// A first look at values of a document (glanceAt): simdjson's on-demand walk down each pointer,
// whose iteration passes the values off the way without reading them.
#include <span>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <utility>
#include <vector>

#include "json/decode/envelope.hpp"
#include "json/reader.hpp"
#include "metricstypes/json_decode.hpp"

namespace metricstypes {
namespace detail {
namespace {

// The key text of the scalar at the end of `tokens` below `value`; none for anything else, and
// for a member on the way that its object repeats.
tl::optional<std::string> glance(Reader& reader, ondemand::value& value,
                                 std::span<const std::string> tokens) {
  ondemand::json_type type;
  if (value.type().get(type)) return tl::nullopt;
  if (tokens.empty()) {
    if (type == ondemand::json_type::object || type == ondemand::json_type::array) {
      return tl::nullopt;
    }
    return readKey(reader, value);
  }
  if (type == ondemand::json_type::object) {
    ondemand::object object;
    if (value.get_object().get(object)) return tl::nullopt;
    tl::optional<std::string> found;
    bool seen = false;
    for (auto member : object) {
      ondemand::field field;
      std::string_view name;
      if (std::move(member).get(field) || field.unescaped_key().get(name)) return tl::nullopt;
      if (name != tokens.front()) continue;
      if (std::exchange(seen, true)) return tl::nullopt;
      found = glance(reader, field.value(), tokens.subspan(1));
      if (!found) return tl::nullopt;
    }
    return found;
  }
  if (type == ondemand::json_type::array) {
    const tl::optional<std::size_t> index = indexOf(tokens.front());
    ondemand::array array;
    if (!index || value.get_array().get(array)) return tl::nullopt;
    std::size_t at = 0;
    for (auto element : array) {
      ondemand::value child;
      if (std::move(element).get(child)) return tl::nullopt;
      if (at++ == *index) return glance(reader, child, tokens.subspan(1));
    }
  }
  return tl::nullopt;
}

}  // namespace
}  // namespace detail

std::vector<tl::optional<std::string>> glanceAt(std::string_view json,
                                                const std::vector<std::string>& pointers) {
  std::vector<tl::optional<std::string>> found(pointers.size());
  for (std::size_t i = 0; i < pointers.size(); ++i) {
    const std::vector<std::string> tokens = detail::tokensOf(pointers[i]);
    // A reader of its own for each look: one that failed on the way cannot be walked again.
    try {
      detail::Reader reader(json, DecodeOptions{});
      detail::ondemand::value root = reader.rootValue();
      found[i] = detail::glance(reader, root, tokens);
    } catch (const DecodeError&) {
    }
  }
  return found;
}

}  // namespace metricstypes

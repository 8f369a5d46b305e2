// The envelope's keys and pointers.
#include "json/decode/envelope.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "metricstypes/json.hpp"

namespace metricstypes {
namespace detail {

// Strings are re-encoded with appendJson and numbers keep their token as written, so a key
// compares by its JSON text; an object or array fails with kNotAKey.
std::string readKey(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  ondemand::json_type type;
  if (const auto error = value.type().get(type)) reader.fail(at, error);
  std::string key;
  switch (type) {
    case ondemand::json_type::string:
      appendJson(reader.string(value), key);
      break;
    case ondemand::json_type::number: {
      std::string_view token = value.raw_json_token();
      // The raw token can carry trailing whitespace, so "42 " is cut to "42" before it becomes the
      // key.
      token = token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
      // The number is read only so that a malformed token is refused; its value is dropped.
      reader.number(value);
      key = token;
      break;
    }
    case ondemand::json_type::boolean:
      key = reader.boolean(value) ? "true" : "false";
      break;
    case ondemand::json_type::null:
      reader.null(value);
      key = "null";
      break;
    default:
      reader.fail(at, kNotAKey);
  }
  return key;
}

// The reference tokens of the JSON Pointer `pointer`, unescaped; none for "", the document.
std::vector<std::string> tokensOf(std::string_view pointer) {
  if (!isJsonPointer(pointer)) {
    throw std::invalid_argument("a JSON Pointer is empty or starts with '/': \"" +
                                std::string(pointer) + "\"");
  }
  std::vector<std::string> tokens;
  // Starting at 1 skips the leading '/', and running up to size() lets a trailing '/' add an empty
  // token: "/a~1b/" gives "a/b" and "".
  for (std::size_t at = 1; at <= pointer.size();) {
    const std::size_t end = std::min(pointer.find('/', at), pointer.size());
    std::string& token = tokens.emplace_back();
    for (std::size_t i = at; i < end; ++i) {
      // Only "~0" and "~1" are escapes; any other '~' is kept as written.
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token.push_back(pointer[++i] == '0' ? '~' : '/');
      } else {
        token.push_back(pointer[i]);
      }
    }
    at = end + 1;
  }
  return tokens;
}

// The array index a reference token names, if it names one: 0, or digits without a leading 0.
tl::optional<std::size_t> indexOf(std::string_view token) {
  // "007" is refused here, "12a" by the stop check, and a number too large for size_t by the error
  // check.
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return tl::nullopt;
  std::size_t index = 0;
  const char* const end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, index);
  if (error != std::errc() || stop != end) return tl::nullopt;
  return index;
}

void readKeyMember(KeyMember& member, ondemand::value& value) {
  member.walk.findKey(value, member.below);
}

}  // namespace detail

// keyAlone follows only the key pointer, yet the whole document is still read to its end.
tl::optional<std::string> scalarAt(std::string_view json, std::string_view pointer,
                                   const DecodeOptions& options) {
  return detail::EnvelopeWalk(json, Envelope{"", pointer}, options).keyAlone();
}

}  // namespace metricstypes

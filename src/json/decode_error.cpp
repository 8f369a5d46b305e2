// The decoder's exception: its message names the JSON Pointer path and the byte offset.
#include <string>
#include <string_view>
#include <utility>

#include "metricstypes/json_decode.hpp"

namespace metricstypes {
namespace {

// `text` with its control characters written as \u00XX, so that what() can quote member names
// as they are and still be one line that no NUL cuts short.
std::string printable(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      out.append("\\u00").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

DecodeError::DecodeError(std::string path, std::size_t offset, const std::string& message)
    : std::runtime_error(printable(path) + ": " + printable(message) + " (byte " +
                         std::to_string(offset) + ")"),
      path_(std::move(path)),
      offset_(offset) {}

}  // namespace metricstypes

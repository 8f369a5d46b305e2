// The rescan of input that simdjson refused: where it went wrong, and the path there.
#include "json/rescan.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "json/reader.hpp"

namespace metricstypes::detail {

// Walks bytes [0, stop) once, following only strings and brackets; a closing bracket pops whatever
// is open, matched or not, and one with nothing open is ignored, so malformed input never pops an
// empty stack.
Scan::Scan(std::string_view json, std::size_t stop) {
  // Whether the open string is the innermost object's member name, so its closing quote records
  // where that name starts.
  bool inName = false;
  for (std::size_t at = 0; at < stop; ++at) {
    const char c = json[at];
    if (string != npos) {
      if (c == '\\') {
        // Skipping the escaped byte keeps an escaped quote from ending the string.
        ++at;
      } else if (c == '"') {
        if (inName) open.back().name = string + 1;
        string = npos;
      } else if (static_cast<unsigned char>(c) < 0x20 && control == npos) {
        control = at;
      }
      continue;
    }
    Open* const innermost = open.empty() ? nullptr : &open.back();
    switch (c) {
      case '"':
        string = at;
        // Only a string right after an object's brace or a comma is a name; the exchange clears
        // awaitingName, so the value after the colon is not taken for one.
        inName = innermost != nullptr && std::exchange(innermost->awaitingName, false);
        break;
      case '{':
      case '[':
        open.push_back(Open{c == '{', c == '{', 0, npos});
        break;
      case '}':
      case ']':
        if (innermost != nullptr) open.pop_back();
        break;
      case ',':
        if (innermost != nullptr) {
          // "[1,2" leaves element 1; in an object the name is cleared until the next one is read.
          ++innermost->element;
          innermost->awaitingName = innermost->isObject;
          innermost->name = npos;
        }
        break;
      case '\\':
        stray = at;
        return;
      default:
        break;
    }
  }
}

void Reader::failIfCutShort() const {
  const Scan whole(input_, input_.size());
  if (whole.cutShort()) {
    failScanned(whole, input_.size(), describe(simdjson::INCOMPLETE_ARRAY_OR_OBJECT));
  }
}

void Reader::failScanned(const Scan& whole, std::size_t offset, std::string message) const {
  // A stray backslash before `offset` wins, since simdjson read it as an escape and misread what
  // follows it.
  if (whole.stray < offset) {
    offset = whole.stray;
    message = "backslash outside a string";
  }
  offset = std::min(offset, input_.size());
  // The path there, its names unescaped; a name simdjson cannot unescape ends it.
  std::vector<std::uint8_t> names(input_.size() + simdjson::SIMDJSON_PADDING);
  std::uint8_t* nextName = names.data();
  std::vector<Segment> path;
  for (const Scan::Open& open : Scan(input_, offset).open) {
    if (!open.isObject) {
      // Stored as 1 + index, as pushIndex stores it.
      path.push_back(Segment{{}, open.element + 1});
    } else if (open.name != Scan::npos) {
      const ondemand::raw_json_string raw(
          reinterpret_cast<const std::uint8_t*>(input_.data() + open.name));
      std::string_view name;
      // A name that cannot be unescaped ends the path at its parent, without raising another
      // error.
      if (workspace_.parser.unescape(raw, nextName).get(name)) break;
      path.push_back(Segment{name, 0});
    }
  }
  throw DecodeError(pointer(path), offset, message);
}

}  // namespace metricstypes::detail

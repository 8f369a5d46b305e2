// Each line's group key and interval number, from the decoder's first look at the line, which
// reads only what lies on the way to them.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/json_decode.hpp"
#include "metricstypes/line_fold.hpp"

namespace metricstypes {

LineScan::LineScan(const LineFoldSettings& settings)
    : pointers_{settings.record + "/intervalNumber"} {
  if (settings.groupBy) pointers_.push_back(*settings.groupBy);
  if (!isJsonPointer(settings.record) || (settings.groupBy && !isJsonPointer(*settings.groupBy))) {
    throw std::invalid_argument("the record and the key are JSON Pointers");
  }
  select(settings.where);
}

std::size_t LineScan::decode(std::string_view text, DecodedLine& line) const {
  std::vector<tl::optional<std::string>> found = glanceAt(text, pointers_);
  if (pointers_.size() > 1) {
    if (!found[1]) throw DecodeError(pointers_[1], 0, "no key");
    line.key = std::move(*found[1]);
  }
  // An interval number is an integer that a uint32 holds, written as one: "7", not "7.0".
  const std::string number = found[0].value_or("");
  const char* const end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, line.interval.intervalNumber);
  if (number.empty() || error != std::errc() || stop != end) {
    throw DecodeError(pointers_[0], 0, "no interval number");
  }
  return 0;
}

void LineScan::fold(std::size_t, DecodedLine&& line, std::uint64_t) {
  numbers[line.key].add(line.interval.intervalNumber);
}

}  // namespace metricstypes

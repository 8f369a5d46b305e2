// Each line's group key and interval number, read with simdjson's on-demand parser, which reads
// only what lies on the way to them.
#include <simdjson.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tl/optional.hpp>

#include "metricstypes/json.hpp"
#include "metricstypes/line_fold.hpp"

namespace metricstypes {
namespace {

namespace ondemand = simdjson::ondemand;

// A line copied where the parser may read past its end, and the parser of a thread.
struct Scanner {
  std::string padded;
  ondemand::parser parser;
};

// The scalar at `pointer`, written as Enveloped::key writes keys; none for anything else.
tl::optional<std::string> keyAt(ondemand::document& document, const std::string& pointer) {
  ondemand::value value;
  ondemand::json_type type;
  if (document.at_pointer(pointer).get(value) || value.type().get(type)) return tl::nullopt;
  switch (type) {
    case ondemand::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return tl::nullopt;
      std::string key;
      appendJson(text, key);
      return key;
    }
    case ondemand::json_type::number: {
      std::string_view token = value.raw_json_token();
      return std::string(token.substr(0, token.find_last_not_of(" \t\n\r") + 1));
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      if (value.get_bool().get(flag)) return tl::nullopt;
      return std::string(flag ? "true" : "false");
    }
    case ondemand::json_type::null:
      return std::string("null");
    default:
      return tl::nullopt;
  }
}

}  // namespace

LineScan::LineScan(const LineFoldSettings& settings)
    : groupBy_(settings.groupBy), numberAt_(settings.record + "/intervalNumber") {
  if (!isJsonPointer(settings.record) || (groupBy_ && !isJsonPointer(*groupBy_))) {
    throw std::invalid_argument("the record and the key are JSON Pointers");
  }
  select(settings.where);
}

std::size_t LineScan::decode(std::string_view text, DecodedLine& line) const {
  thread_local Scanner scanner;
  scanner.padded.assign(text);
  scanner.padded.append(simdjson::SIMDJSON_PADDING, ' ');
  ondemand::document document;
  if (scanner.parser
          .iterate(simdjson::padded_string_view(scanner.padded.data(), text.size(),
                                                scanner.padded.size()))
          .get(document)) {
    throw DecodeError("", 0, "not JSON");
  }
  if (groupBy_) {
    tl::optional<std::string> key = keyAt(document, *groupBy_);
    if (!key) throw DecodeError(*groupBy_, 0, "no key");
    line.key = std::move(*key);
  }
  std::uint64_t number = 0;
  if (document.at_pointer(numberAt_).get_uint64().get(number) ||
      number > std::numeric_limits<std::uint32_t>::max()) {
    throw DecodeError(numberAt_, 0, "no interval number");
  }
  line.interval.intervalNumber = static_cast<std::uint32_t>(number);
  return 0;
}

void LineScan::fold(std::size_t, DecodedLine&& line, std::uint64_t) {
  numbers[line.key].add(line.interval.intervalNumber);
}

}  // namespace metricstypes

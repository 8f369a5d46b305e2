// Decodes arbitrary bytes as each top-level type: any input either decodes or throws
// DecodeError (never a crash, a hang or another exception), and whatever decodes re-encodes to
// a text that decodes to the same value, whose text form and diff see no change. The first byte
// picks the type and the options. A violated property aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tl/optional.hpp>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/text.hpp"

namespace {

using namespace metricstypes;

void require(bool holds) {
  if (!holds) std::abort();
}

template <class T>
void check(std::string_view input, const DecodeOptions& options) {
  tl::optional<T> value;
  try {
    value.emplace(fromJson<T>(input, options));
  } catch (const DecodeError&) {
    return;
  }
  // The encoding of a decoded value is canonical: it decodes, and encodes again to itself. It
  // may nest deeper than the input (a record writes every member it has), though never beyond
  // the default depth.
  const std::string text = toJson(*value);
  tl::optional<T> again;
  try {
    again.emplace(fromJson<T>(text));
  } catch (const DecodeError&) {
    require(false);
  }
  require(toJson(*again) == text);
  // The text form sees the value come back as it was.
  require(toText(*again) == toText(*value));
  require(diff(*value, *again).empty() && diff(*again, *again).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const DecodeOptions options{selector & 0x08 ? std::size_t{6} : std::size_t{256},
                              (selector & 0x10) != 0};
  switch (selector % 5) {
    case 0:
      check<MQEInterval>(input, options);
      break;
    case 1:
      check<ClientError>(input, options);
      break;
    case 2:
      check<DiagnosticEvent>(input, options);
      break;
    case 3:
      check<MetricValue>(input, options);
      break;
    default:
      check<AnalyticsEvent>(input, options);
  }
  return 0;
}

// Decodes arbitrary bytes as each top-level type: any input either decodes or throws
// DecodeError (never a crash, a hang or another exception), and whatever decodes re-encodes to
// a text that decodes to the same value, whose text form and diff see no change. Each input is
// decoded through envelopes too: with no record path and no key as the document is, inside a
// larger document to the same value, and through the envelope it selects to a value that
// re-encodes the same way. A first look at a few pointers (glanceAt) finds what scalarAt finds
// wherever scalarAt reads the input whole. The first byte picks the type, the options and the
// envelope. A violated property aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/text.hpp"

namespace {

using namespace metricstypes;

void require(bool holds) {
  if (!holds) std::abort();
}

// The envelopes an input is decoded through, picked by bits 5 and 6 of the first byte: the
// document as the record beside its key member, a record beside its key, both in an array, and
// a key inside the record.
const Envelope kEnvelopes[] = {{"", "/k"}, {"/r", "/k"}, {"/e/1", "/e/0"}, {"/r", "/r/k"}};

// `value`'s encoding is canonical: it decodes, and encodes again to itself. It may nest deeper
// than the input (a record writes every member it has), though never beyond the default depth.
template <class T>
void requireCanonical(const T& value) {
  const std::string text = toJson(value);
  tl::optional<T> again;
  try {
    again.emplace(fromJson<T>(text));
  } catch (const DecodeError&) {
    require(false);
  }
  require(toJson(*again) == text);
  // The text form sees the value come back as it was.
  require(toText(*again) == toText(value));
  require(diff(value, *again).empty() && diff(*again, *again).empty());
}

template <class T>
tl::optional<Enveloped<T>> decoded(std::string_view input, const Envelope& envelope,
                                   const DecodeOptions& options) {
  try {
    return fromJson<T>(input, envelope, options);
  } catch (const DecodeError&) {
    return tl::nullopt;
  }
}

template <class T>
void check(std::string_view input, const DecodeOptions& options, const Envelope& envelope) {
  tl::optional<T> value;
  try {
    value.emplace(fromJson<T>(input, options));
  } catch (const DecodeError&) {
  }
  const auto whole = decoded<T>(input, Envelope{"", tl::nullopt}, options);
  require(whole.has_value() == value.has_value());
  if (value) {
    requireCanonical(*value);
    require(toJson(whole->record) == toJson(*value));
    // Beside a key in a larger document, one level deeper: the same value.
    DecodeOptions deeper = options;
    ++deeper.maxDepth;
    const std::string line = R"({"k":"x","r":)" + std::string(input) + "}";
    const auto inside = decoded<T>(line, Envelope{"/r", "/k"}, deeper);
    require(inside && toJson(inside->record) == toJson(*value) && inside->key == R"("x")");
  }
  if (const auto enveloped = decoded<T>(input, envelope, options)) {
    requireCanonical(enveloped->record);
  }
}

// Wherever scalarAt reads the input whole, a first look at the same pointer finds the same.
void checkGlance(std::string_view input) {
  for (const char* pointer : {"/k", "/r/k", "/e/0", "/r/intervalNumber"}) {
    tl::optional<std::string> whole;
    try {
      whole = scalarAt(input, pointer);
    } catch (const DecodeError&) {
      continue;
    }
    require(glanceAt(input, {pointer}) == std::vector<tl::optional<std::string>>{whole});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const DecodeOptions options{selector & 0x08 ? std::size_t{6} : std::size_t{256},
                              (selector & 0x10) != 0};
  const Envelope& envelope = kEnvelopes[(selector >> 5) & 3];
  checkGlance(input);
  switch (selector % 5) {
    case 0:
      check<MQEInterval>(input, options, envelope);
      break;
    case 1:
      check<ClientError>(input, options, envelope);
      break;
    case 2:
      check<DiagnosticEvent>(input, options, envelope);
      break;
    case 3:
      check<MetricValue>(input, options, envelope);
      break;
    default:
      check<AnalyticsEvent>(input, options, envelope);
  }
  return 0;
}

// Builds a random record of every kind from the input, encodes it and decodes the text: the
// result must equal the record and encode to the same text, unless the record holds a NaN
// (never equal to itself) or a string that is not valid UTF-8 (the one lossy case). An encoder
// that refuses a value outside an enumeration must say so with std::invalid_argument. A violated
// property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "metricstypes/json_decode.hpp"
#include "random_records.hpp"

namespace {

using namespace metricstypes;

void require(bool holds) {
  if (!holds) std::abort();
}

// Whether writing a value replaced bytes that were not valid UTF-8 (or it held U+FFFD itself).
bool mayBeLossy(const std::string& text) { return text.find("\xef\xbf\xbd") != std::string::npos; }

// The text of a value decodes to a value whose text is the same, and equals `value` (NaN never
// equals itself). Where bytes were replaced, map keys may come back in another order, or alike
// and so rejected as duplicates; otherwise the text of the decoded value must stay the same
// through another round trip.
template <class T>
void checkRoundTrip(const T& value) {
  std::string text;
  try {
    text = toJson(value);
  } catch (const std::invalid_argument&) {
    return;  // an enumeration value outside its enumeration
  }
  if (mayBeLossy(text)) {
    try {
      const std::string again = toJson(fromJson<T>(text));
      require(toJson(fromJson<T>(again)) == again);
    } catch (const DecodeError& error) {
      require(std::string_view(error.what()).find("duplicate member") != std::string_view::npos);
    }
    return;
  }
  const T decoded = fromJson<T>(text);
  require(toJson(decoded) == text);
  if constexpr (!std::is_same_v<T, MetricValue>) {
    require(decoded == value || text.find("\"NaN\"") != std::string::npos);
  }
}

template <FieldRecord Record>
void checkRecord(FuzzedDataProvider& in) {
  Record record;
  fuzz::fill(in, record);
  checkRoundTrip(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      checkRecord<MQEInterval>(in);
      break;
    case 1:
      checkRecord<MQEIntervalSessionReceiveVideo>(in);
      break;
    case 2:
      checkRecord<MQEIntervalStreamTransmitVideo>(in);
      break;
    case 3:
      checkRoundTrip(fuzz::randomClientError(in));
      break;
    case 4:
      checkRoundTrip(fuzz::randomDiagnosticEvent(in));
      break;
    case 5:
      checkRoundTrip(fuzz::randomMetric(in, 4));
      break;
    default: {
      AnalyticsEvent event(
          fuzz::randomEnumerator<AnalyticsEvent::event_name>(in, AnalyticsEvent::eventNameCount),
          fuzz::randomTime(in));
      const char* const names[] = {"sum", "in_call", "webcam"};
      for (const char* name : names) {
        if (in.ConsumeBool()) event.add_metric(name, fuzz::randomMetric(in, 4));
      }
      checkRoundTrip(event);
    }
  }
  return 0;
}

// Builds a random record of every kind from the input, encodes it and decodes the text: the
// result must equal the record (and re-encode to the same text), unless the record holds a NaN
// (never equal to itself) or a string that is not valid UTF-8 (the one lossy case), where the
// texts must still agree. An encoder that refuses a value outside an enumeration must say so
// with std::invalid_argument. A violated property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "metricstypes/json_decode.hpp"
#include "random_records.hpp"

namespace {

using namespace metricstypes;

void require(bool holds) {
  if (!holds) std::abort();
}

template <class T>
void checkRoundTrip(const T& value) {
  std::string text;
  try {
    text = toJson(value);
  } catch (const std::invalid_argument&) {
    return;  // an enumeration value outside its enumeration
  }
  const T decoded = fromJson<T>(text);
  const std::string again = toJson(decoded);
  require(again == text);
  // Texts agree; the values too, unless a NaN or a replaced byte is involved.
  require(decoded == value || text.find("\"NaN\"") != std::string::npos ||
          text.find("\xef\xbf\xbd") != std::string::npos);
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
    case 5: {
      const MetricValue metric = fuzz::randomMetric(in, 4);
      std::string text = toJson(metric);
      require(toJson(fromJson<MetricValue>(text)) == text);
      break;
    }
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

// Builds a random value of any type of the JSON form from the input, encodes it and decodes the
// text: the result must equal the value and encode to the same text, unless the value holds a
// NaN (never equal to itself) or a string that is not valid UTF-8 (the one lossy case). An
// encoder that refuses a value outside an enumeration must say so with std::invalid_argument. A
// violated property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "metricstypes/json.hpp"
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

// A random value of `T`, through the field tables for a media quality record.
template <class T>
T randomValue(FuzzedDataProvider& in) {
  if constexpr (FieldRecord<T>) {
    T record;
    fuzz::fill(in, record);
    return record;
  } else if constexpr (std::is_same_v<T, ClientError>) {
    return fuzz::randomClientError(in);
  } else if constexpr (std::is_same_v<T, DiagnosticEvent>) {
    return fuzz::randomDiagnosticEvent(in);
  } else if constexpr (std::is_same_v<T, MetricValue>) {
    return fuzz::randomMetric(in, 4);
  } else if constexpr (std::is_same_v<T, AnalyticsEvent>) {
    AnalyticsEvent event(
        fuzz::randomEnumerator<AnalyticsEvent::event_name>(in, AnalyticsEvent::eventNameCount),
        fuzz::randomTime(in));
    const char* const names[] = {"sum", "in_call", "webcam"};
    for (const char* name : names) {
      if (in.ConsumeBool()) event.add_metric(name, fuzz::randomMetric(in, 4));
    }
    return event;
  } else {
    static_assert(std::is_same_v<T, IntervalFold>);
    IntervalFold fold;
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, fuzz::kMaxElements);
    for (std::size_t i = 0; i < count; ++i) fold.add(randomValue<MQEInterval>(in));
    return fold;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Any type of the JSON form: the fifteen media quality records and the others.
  constexpr std::size_t kTypes = std::tuple_size_v<std::remove_const_t<decltype(jsonTypes)>>;
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, kTypes - 1);
  std::size_t index = 0;
  std::apply(
      [&](auto... type) {
        const auto check = [&]<class T>(JsonType<T>) {
          if (index++ == pick) checkRoundTrip(randomValue<T>(in));
        };
        (check(type), ...);
      },
      jsonTypes);
  return 0;
}

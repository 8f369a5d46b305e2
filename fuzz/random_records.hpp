// Records built from fuzzer input through the field tables: every field of any media quality
// record, and the other records of the library, from a FuzzedDataProvider.
#ifndef METRICSTYPES_FUZZ_RANDOM_RECORDS_HPP
#define METRICSTYPES_FUZZ_RANDOM_RECORDS_HPP

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "metricstypes/metricstypes.hpp"

namespace metricstypes::fuzz {

constexpr std::size_t kMaxElements = 3;
constexpr std::size_t kMaxStringLength = 24;

// How fill draws values: by default any value of the type.
struct Draw {
  // Keys from [0, 3] and union values from [-2, 5], so that elements match by key and unions
  // meet values they hold.
  bool meeting = false;
  // Finite doubles only, for a harness that compares with == (NaN never equals itself).
  bool finite = false;
};

template <class T>
void fill(FuzzedDataProvider& in, T& value, const Draw& draw = {}) {
  if constexpr (std::is_same_v<T, bool>) {
    value = in.ConsumeBool();
  } else if constexpr (std::is_integral_v<T>) {
    value = in.ConsumeIntegral<T>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (draw.finite) {
      value = in.ConsumeFloatingPoint<double>();
    } else {
      // Any bits: NaN, infinities, -0.0 and subnormals included.
      const auto bits = in.ConsumeIntegral<std::uint64_t>();
      static_assert(sizeof value == sizeof bits);
      __builtin_memcpy(&value, &bits, sizeof value);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = in.ConsumeRandomLengthString(kMaxStringLength);
  } else if constexpr (FieldRecord<T>) {
    forEachField(value, [&](std::string_view name, MergeRule rule, auto& field) {
      using Field = std::remove_cvref_t<decltype(field)>;
      if constexpr (std::is_integral_v<Field>) {
        if (draw.meeting && name == "key") {
          field = in.ConsumeIntegralInRange<Field>(0, 3);
          return;
        }
      } else if constexpr (std::is_same_v<Field, std::vector<std::int64_t>>) {
        if (draw.meeting && rule == MergeRule::unionOf) {
          field.resize(in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
          for (std::int64_t& element : field) {
            element = in.ConsumeIntegralInRange<std::int64_t>(-2, 5);
          }
          return;
        }
      }
      fill(in, field, draw);
    });
  } else if constexpr (requires { value.has_value(); }) {
    value.reset();
    if (in.ConsumeBool()) fill(in, value.emplace(), draw);
  } else {
    value.resize(in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
    for (auto& element : value) fill(in, element, draw);
  }
}

inline std::chrono::system_clock::time_point randomTime(FuzzedDataProvider& in) {
  return std::chrono::system_clock::time_point{
      std::chrono::system_clock::duration{in.ConsumeIntegral<std::int64_t>()}};
}

// An enumeration value, mostly inside the enumeration and sometimes just outside it.
template <class Enum>
Enum randomEnumerator(FuzzedDataProvider& in, std::size_t count) {
  return static_cast<Enum>(
      in.ConsumeIntegralInRange<std::int32_t>(-1, static_cast<std::int32_t>(count)));
}

inline ClientError randomClientError(FuzzedDataProvider& in) {
  ClientError error(randomEnumerator<error::category>(in, error::categoryCount),
                    randomEnumerator<error::name>(in, error::nameCount),
                    static_cast<error::severity>(in.ConsumeIntegral<std::int32_t>()),
                    static_cast<ClientError::shown_to_user>(in.ConsumeIntegral<std::int32_t>()));
  if (in.ConsumeBool()) error.errorDescription(in.ConsumeRandomLengthString(kMaxStringLength));
  if (in.ConsumeBool()) error.errorCode(in.ConsumeIntegral<long long>());
  if (in.ConsumeBool()) error.httpCode(in.ConsumeIntegral<long long>());
  const std::size_t lines = in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
  for (std::size_t i = 0; i < lines; ++i) {
    error.add_errorData(in.ConsumeRandomLengthString(kMaxStringLength));
  }
  return error;
}

inline DiagnosticEvent randomDiagnosticEvent(FuzzedDataProvider& in) {
  DiagnosticEvent event(randomEnumerator<DiagnosticEvent::Name>(in, DiagnosticEvent::nameCount),
                        randomTime(in));
  if (in.ConsumeBool()) event.mediaType = randomEnumerator<MediaType>(in, mediaTypeCount);
  if (in.ConsumeBool()) {
    event.reachabilityStatus(randomEnumerator<ReachabilityStatus>(in, reachabilityStatusCount));
  }
  event.reachable = in.ConsumeBool();
  const std::size_t errors = in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
  for (std::size_t i = 0; i < errors; ++i) event.errors.push_back(randomClientError(in));
  return event;
}

// A metric value nested at most `depth` levels, of at most `nodesLeft` values, nested ones
// included: each value drawn takes one, and lists and maps are drawn only while some are left.
// Doubles are drawn as `draw` asks.
inline MetricValue randomMetric(FuzzedDataProvider& in, int depth, int& nodesLeft,
                                const Draw& draw = {}) {
  using Metrics = AnalyticsEvent::Metrics;
  --nodesLeft;
  const bool mayNest = depth > 0 && nodesLeft > 0;
  switch (in.ConsumeIntegralInRange(0, mayNest ? 10 : 8)) {
    case 0:
      return Bool(in.ConsumeBool());
    case 1:
      return std::chrono::seconds(in.ConsumeIntegral<std::int64_t>());
    case 2:
      return in.ConsumeIntegral<long long>();
    case 3:
      return in.ConsumeIntegral<unsigned long long>();
    case 4: {
      double value;
      fill(in, value, draw);
      return value;
    }
    case 5:
      return in.ConsumeRandomLengthString(kMaxStringLength);
    case 6: {
      std::vector<long long> values;
      fill(in, values);
      return values;
    }
    case 7: {
      std::vector<double> values;
      fill(in, values, draw);
      return values;
    }
    case 8: {
      std::vector<std::string> values;
      fill(in, values);
      return values;
    }
    case 9: {
      std::vector<MetricValue> list;
      const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
      for (std::size_t i = 0; i < size; ++i) {
        list.push_back(randomMetric(in, depth - 1, nodesLeft, draw));
      }
      return list;
    }
    default: {
      Metrics map;
      const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements);
      for (std::size_t i = 0; i < size; ++i) {
        map[in.ConsumeRandomLengthString(kMaxStringLength)] =
            randomMetric(in, depth - 1, nodesLeft, draw);
      }
      return map;
    }
  }
}

// A metric value nested at most `depth` levels, of any size.
inline MetricValue randomMetric(FuzzedDataProvider& in, int depth) {
  int unlimited = std::numeric_limits<int>::max();
  return randomMetric(in, depth, unlimited);
}

}  // namespace metricstypes::fuzz

#endif  // METRICSTYPES_FUZZ_RANDOM_RECORDS_HPP

// The JSON form of every record: compact UTF-8 JSON (RFC 8259) that
// <metricstypes/json_decode.hpp> (library metricstypes::json) reads back to an equal value.
//
//   metricstypes::MQEInterval interval = ...;
//   std::string line = metricstypes::toJson(interval);   // {"intervalNumber":1,...}
//   std::cout << interval << '\n';                       // the same text
//
//   std::string buffer;                                  // reused: once its capacity suffices,
//   buffer.clear();                                      // appending allocates nothing
//   metricstypes::appendJson(interval, buffer);
//
// The form, for every type:
//   records                one member per entry of the record's member table, `members<Record>`
//                          (<metricstypes/members.hpp>; a media quality record's is its field
//                          table), in table order, every member written; integers as integer
//                          literals, absent optionals as null, arrays of records as arrays of
//                          objects
//   doubles                the shortest text that reads back to the same value; NaN, Infinity
//                          and -Infinity as the strings "NaN", "Infinity", "-Infinity"
//   strings                escaped as RFC 8259 requires (only ", \ and U+0000..U+001F); bytes
//                          that are not valid UTF-8 are written as U+FFFD, the one lossy case
//                          (map keys that differ only in such bytes then come out alike)
//   enumerations           their wire strings; severity and visibility as the enumerator names
//                          ("fatal", "non_fatal", "yes", "no") or, outside those, the integer
//                          (see jsonEnumerations)
//   time stamps            RFC 3339 in UTC with nine fraction digits,
//                          "2026-12-12T23:51:46.123456789Z"
//   MetricValue            one member, named by the wire string of its MetricKind:
//                          {"bool":true}, {"seconds":240}, {"int":5}, {"list":[..]}, ...
//   metrics of an event    an object of MetricValues by name: {"in_call":{"int":5}}
//
// An enumeration value outside its enumeration (possible only through a cast) makes the encoder
// throw std::invalid_argument; where it had started appending, `out` keeps what was appended.
// Running out of memory throws std::bad_alloc. Metric trees of any depth are written without
// recursion.
#ifndef METRICSTYPES_JSON_HPP
#define METRICSTYPES_JSON_HPP

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/export.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/fold.hpp"
#include "metricstypes/media_quality.hpp"
#include "metricstypes/members.hpp"

namespace metricstypes {

// Appends the JSON form of `value` to `out`.
template <FieldRecord Record>
METRICSTYPES_API void appendJson(const Record& value, std::string& out);
METRICSTYPES_API void appendJson(const ClientError& value, std::string& out);
METRICSTYPES_API void appendJson(const DiagnosticEvent& value, std::string& out);
METRICSTYPES_API void appendJson(const MetricValue& value, std::string& out);
METRICSTYPES_API void appendJson(const AnalyticsEvent& value, std::string& out);
// The whole state of the fold, so that fromJson<IntervalFold> gives an equal fold: the
// interval numbers held as ranges, and for every record the fold builds, its count, the
// positions of its first and last records and the state of each field (`mean` sums as decimal
// strings). Its decoder reads "numbers" before "fields", as they are written.
METRICSTYPES_API void appendJson(const IntervalFold& value, std::string& out);

// Appends `text` as a JSON string, escaped as the records' strings are (for writing envelopes).
METRICSTYPES_API void appendJson(std::string_view text, std::string& out);

// The JSON form of `value`, as a new string.
template <class T>
requires requires(const T& value, std::string& out) { appendJson(value, out); }
std::string toJson(const T& value) {
  std::string out;
  appendJson(value, out);
  return out;
}

// Write the JSON form of `value`. The one for MetricValue is found by argument-dependent lookup
// through Bool, one of its alternatives, and takes precedence over Boost's own variant output.
template <FieldRecord Record>
std::ostream& operator<<(std::ostream& out, const Record& value) {
  return out << toJson(value);
}
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, const ClientError& value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, const DiagnosticEvent& value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, const MetricValue& value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, const AnalyticsEvent& value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, const IntervalFold& value);

// A type whose JSON form stands alone, with the name of its definition in the installed schema
// and, for the types a fleet file holds, the short name that the tool's `check --type` takes.
template <class T>
struct JsonType {
  using type = T;
  std::string_view name;
  std::string_view shortName = {};
};

// Every type whose JSON form stands alone: the fifteen media quality records, the other
// records, MetricValue and a fold's state. A program that reads types by name finds them here:
//   std::apply([&](auto... type) {
//     ((type.name == wanted && (use<typename decltype(type)::type>(), true)) || ...);
//   }, metricstypes::jsonTypes);
inline constexpr std::tuple jsonTypes{
    JsonType<MQEIntervalSessionCommon>{"MQEIntervalSessionCommon"},
    JsonType<MQEIntervalSessionTransmit>{"MQEIntervalSessionTransmit"},
    JsonType<MQESrtpUnprotectErrorDetails>{"MQESrtpUnprotectErrorDetails"},
    JsonType<MQEIntervalSessionReceive>{"MQEIntervalSessionReceive"},
    JsonType<MQEIntervalStreamTransmitCommon>{"MQEIntervalStreamTransmitCommon"},
    JsonType<MQEIntervalStreamTransmitAudio>{"MQEIntervalStreamTransmitAudio"},
    JsonType<MQEIntervalStreamTransmitVideo>{"MQEIntervalStreamTransmitVideo"},
    JsonType<MQEIntervalStreamReceiveCommon>{"MQEIntervalStreamReceiveCommon"},
    JsonType<MQEIntervalStreamReceiveAudio>{"MQEIntervalStreamReceiveAudio"},
    JsonType<MQEIntervalStreamReceiveVideo>{"MQEIntervalStreamReceiveVideo"},
    JsonType<MQEIntervalSessionTransmitAudio>{"MQEIntervalSessionTransmitAudio"},
    JsonType<MQEIntervalSessionTransmitVideo>{"MQEIntervalSessionTransmitVideo"},
    JsonType<MQEIntervalSessionReceiveAudio>{"MQEIntervalSessionReceiveAudio"},
    JsonType<MQEIntervalSessionReceiveVideo>{"MQEIntervalSessionReceiveVideo"},
    JsonType<MQEInterval>{"MQEInterval", "interval"},
    JsonType<ClientError>{"ClientError", "error"},
    JsonType<DiagnosticEvent>{"DiagnosticEvent", "diagnostic"},
    JsonType<MetricValue>{"MetricValue"},
    JsonType<AnalyticsEvent>{"AnalyticsEvent", "analytics"},
    JsonType<IntervalFold>{"IntervalFold", "state"},
};

// An enumeration that a record holds, as the JSON form writes it: the wire strings of its `count`
// values from 0 (to_string's), and `name` in the messages about a value outside it, which the
// encoder and the decoder refuse. An enumeration that is `nameOrInteger` (severity and
// visibility, which have no wire string of their own) is written as its enumerator's name or,
// outside the enumeration, as its integer, and read from either; a string that names no
// enumerator is refused as the member's value.
template <class Enum>
struct JsonEnumeration {
  using type = Enum;
  std::string_view name;
  std::size_t count;
  bool nameOrInteger = false;
};

// Every enumeration that a record holds.
inline constexpr std::tuple jsonEnumerations{
    JsonEnumeration<error::category>{"error::category", error::categoryCount},
    JsonEnumeration<error::name>{"error::name", error::nameCount},
    JsonEnumeration<error::severity>{"error::severity", error::severityCount, true},
    JsonEnumeration<ClientError::shown_to_user>{"ClientError::shown_to_user",
                                                ClientError::shownToUserCount, true},
    JsonEnumeration<DiagnosticEvent::Name>{"DiagnosticEvent::Name", DiagnosticEvent::nameCount},
    JsonEnumeration<MediaType>{"MediaType", mediaTypeCount},
    JsonEnumeration<ReachabilityStatus>{"ReachabilityStatus", reachabilityStatusCount},
    JsonEnumeration<AnalyticsEvent::event_name>{"AnalyticsEvent::event_name",
                                                AnalyticsEvent::eventNameCount},
};

// The entry of `Enum` in jsonEnumerations.
template <class Enum>
inline constexpr JsonEnumeration<Enum> jsonEnumeration =
    std::get<JsonEnumeration<Enum>>(jsonEnumerations);

// The name of `T` in jsonTypes.
template <class T>
inline constexpr std::string_view jsonTypeName = std::apply(
    [](auto... type) {
      std::string_view name;
      ((name = std::is_same_v<typename decltype(type)::type, T> ? type.name : name), ...);
      return name;
    },
    jsonTypes);

}  // namespace metricstypes

#endif  // METRICSTYPES_JSON_HPP

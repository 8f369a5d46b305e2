// Reading records back from the JSON form that <metricstypes/json.hpp> writes. Library
// metricstypes::json (CMake target metricstypes_json, pkg-config metricstypes-json).
//
//   auto interval = metricstypes::fromJson<metricstypes::MQEInterval>(line);
//
// For every value `x` the encoder accepts, `fromJson<T>(toJson(x)) == x`: NaN and infinite
// doubles, -0.0, absent and present-but-empty optionals, every MetricValue alternative and the
// trigger time of an analytics event all come back as they were.
//
// The decoder takes untrusted input. Every input that is not the JSON form of a T throws
// DecodeError, and nothing partly decoded is handed back: malformed JSON, input that is not
// UTF-8, trailing content, empty input, a value of the wrong kind, an integer with a fraction or
// exponent or outside its field's type, an unknown enumeration string, an unknown or duplicate
// member (names compared after unescaping), a metric name the event does not allow, an invalid
// time stamp, nesting deeper than `maxDepth`. A missing member takes the default of its C++
// member (0, empty, absent, the enumerator with value 0, the clock's epoch). A number reads as the
// double nearest to its text; one closer to zero than the smallest double as a zero. Running out of
// memory throws std::bad_alloc. Metric trees of any depth within `maxDepth` are read without
// recursion.
#ifndef METRICSTYPES_JSON_DECODE_HPP
#define METRICSTYPES_JSON_DECODE_HPP

#include <concepts>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/json_export.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes {

struct DecodeOptions {
  // The deepest nesting of arrays and objects accepted, the outermost value being level 1. Each
  // level of a metric tree takes two (its one-member object and the list or map in it).
  std::size_t maxDepth = 256;
  // Skip members that the type does not have instead of rejecting them. Duplicate members and
  // metric names an event does not allow are rejected all the same.
  bool ignoreUnknownFields = false;
};

// Why an input could not be decoded. what() reads like
// "/receiveAudioSessions/0/summary/add1: integer out of range for int64 (byte 1234)".
class METRICSTYPES_JSON_API DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string path, std::size_t offset, const std::string& message);

  // A JSON Pointer (RFC 6901) to the offending value or member; empty for the whole input.
  const std::string& path() const noexcept { return path_; }
  // The offset, in bytes from the start of the input, where the problem was found.
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::string path_;
  std::size_t offset_;
};

// The types that have a JSON form.
template <class T>
concept JsonRecord =
    FieldRecord<T> || std::same_as<T, ClientError> || std::same_as<T, DiagnosticEvent> ||
    std::same_as<T, MetricValue> || std::same_as<T, AnalyticsEvent>;

// The value whose JSON form `json` is; DecodeError otherwise.
template <JsonRecord T>
METRICSTYPES_JSON_API T fromJson(std::string_view json, const DecodeOptions& options = {});

}  // namespace metricstypes

#endif  // METRICSTYPES_JSON_DECODE_HPP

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
// time stamp, nesting deeper than `maxDepth`, more elements than `maxElements`. A missing member
// takes the default of its C++ member (0, empty, absent, the enumerator with value 0, the clock's
// epoch). A number reads as the double nearest to its text; one closer to zero than the smallest
// double as a zero. Running out of memory throws std::bad_alloc. Metric trees of any depth within
// `maxDepth` are read without recursion.
#ifndef METRICSTYPES_JSON_DECODE_HPP
#define METRICSTYPES_JSON_DECODE_HPP

#include <concepts>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/fold.hpp"
#include "metricstypes/interval_numbers.hpp"
#include "metricstypes/json_export.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes {

// What a decode noticed besides the record, for the caller that asks (DecodeOptions::notes).
struct DecodeNotes {
  // The names of the record's own object's members that its type has, in input order.
  std::vector<std::string_view> recordMembers;
  // Each unknown member skipped (with ignoreUnknownFields), as its JSON Pointer with every array
  // index written "*": "/receiveAudioSessions/*/newField".
  std::vector<std::string> skipped;
};

struct DecodeOptions {
  // The deepest nesting of arrays and objects accepted, the outermost value being level 1. Each
  // level of a metric tree takes two (its one-member object and the list or map in it).
  std::size_t maxDepth = 256;
  // Skip members that the type does not have instead of rejecting them. Duplicate members and
  // metric names an event does not allow are rejected all the same.
  bool ignoreUnknownFields = false;
  // The most array elements and map entries the whole document may hold, all its arrays and
  // maps together (sessions, streams, list values, errors, the entries of metric lists and
  // maps); skipped members do not count. However short its text, each element decodes to at
  // most a few hundred bytes (a stream written `{}` in 3 bytes to a record of about 300), so
  // that this limit, with the length of the input for the strings, bounds the memory a decoded
  // value takes: set it when decoding untrusted input. Unlimited by default. A fold state
  // counts only the records it keeps that are written in fewer than 128 bytes: everything else
  // in it decodes to less than 5 bytes for each byte written, as the input's length bounds, so
  // that a fold's JSON form, however many intervals it holds, decodes under any limit.
  std::size_t maxElements = std::numeric_limits<std::size_t>::max();
  // Reject an object that lacks a member of its type (at the object, naming the member) instead
  // of taking the member's default: the strict decode, which accepts what the schema accepts.
  // A metric value's one-member wrapper, naming its alternative, is complete as it stands.
  bool requireAllMembers = false;
  // Filled in, when set, by a decode that goes through: one per decode, since the decode writes
  // to it. Unset, the decode does no work for it.
  DecodeNotes* notes = nullptr;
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
concept JsonRecord = FieldRecord<T> || std::same_as<T, ClientError> ||
    std::same_as<T, DiagnosticEvent> || std::same_as<T, MetricValue> ||
    std::same_as<T, AnalyticsEvent> || std::same_as<T, IntervalFold>;

// The value whose JSON form `json` is; DecodeError otherwise.
template <JsonRecord T>
METRICSTYPES_JSON_API T fromJson(std::string_view json, const DecodeOptions& options = {});

// Whether `text` can be a JSON Pointer (RFC 6901): empty, for the whole document, or starting
// with '/'. Every pointer the decoder, metricstypes-tool and the Python package take is checked
// by this one rule.
constexpr bool isJsonPointer(std::string_view text) noexcept {
  return text.empty() || text.front() == '/';
}

// Where a record stands in a larger document, an envelope such as
// {"callId":"c-17","interval":{..}}, and the value that groups it: JSON Pointers (RFC 6901).
struct Envelope {
  // The record; "" for the document itself. The member of the record's object that `key` goes
  // on into, with "" the member at the root that `key` starts with, is the envelope's key
  // member, not an unknown member of the record: {"callId":"c-17","intervalNumber":3,..} is an
  // interval keyed by "/callId". If the record's type has a member of that name, it is read as
  // that member as well as holding the key. (A MetricValue's object holds its alternative only.)
  std::string_view record;
  // A string, number, boolean or null beside it, if wanted.
  tl::optional<std::string_view> key;
};

template <JsonRecord T>
struct Enveloped {
  T record;
  // The key's JSON text, in one form for equal keys: a string unescaped and written again as
  // toJson writes strings, a number as written (1 and 1.0 are different keys), true, false or
  // null. Empty when the envelope names no key.
  std::string key;
};

// The record at `envelope.record` in `json`, decoded with every check of fromJson, and the key. The
// whole document is read: it must be one JSON value with nothing after it, and each value beside
// the record and the key is checked as a skipped unknown member is (valid JSON, no duplicate member
// names, numbers within the range of double), though not read as a record. Member names on the
// pointers' paths are compared after unescaping, and a repeated record or key member, or a repeated
// member on the way to either, is a DecodeError as a duplicate member of a record is. A record or
// key missing at its pointer, or a key that is an object or array, is a DecodeError whose path is
// the pointer; errors inside the record have paths from the document's root. Throws
// std::invalid_argument for a pointer that is not empty and does not start with '/'.
template <JsonRecord T>
METRICSTYPES_JSON_API Enveloped<T> fromJson(std::string_view json, const Envelope& envelope,
                                            const DecodeOptions& options = {});

// The interval numbers of a line that `metricstypes-tool fold --exact --emit numbers` writes,
// {"key":K,"numbers":[[first,last],..]} (K as Enveloped::key writes it), or {"numbers":[..]}
// without a key: ranges of numbers, each counted against maxElements. Throws DecodeError.
struct KeyedNumbers {
  IntervalNumbers numbers;
  std::string key;  // as Enveloped::key; empty without a key
};
METRICSTYPES_JSON_API KeyedNumbers numbersFromJson(std::string_view json,
                                                   const DecodeOptions& options = {});

// A first look at the values at `pointers` in `json`, each written as Enveloped::key writes a
// key: only the way to each value is read, the member names of the objects on it included, so
// that neither the rest of the document nor the values passed by are checked. Each is none where
// the look finds no scalar there, a member on the way repeated, or no JSON on the way. For deciding
// what to do with a line that a decode (or scalarAt) then reads whole: much cheaper than either,
// but never a check. Throws std::invalid_argument for a pointer that is no JSON Pointer.
METRICSTYPES_JSON_API std::vector<tl::optional<std::string>> glanceAt(
    std::string_view json, const std::vector<std::string>& pointers);

// The value at the JSON Pointer `pointer` of the document `json` (an object or array), written as
// Enveloped::key writes a key; none when the document has no value there. The whole document is
// validated as fromJson validates an envelope; a value there that is an object or array is a
// DecodeError. Throws std::invalid_argument for a pointer that is no JSON Pointer.
METRICSTYPES_JSON_API tl::optional<std::string> scalarAt(std::string_view json,
                                                         std::string_view pointer,
                                                         const DecodeOptions& options = {});

}  // namespace metricstypes

#endif  // METRICSTYPES_JSON_DECODE_HPP

// The text form of every record, for people: one `path = value` line per field that holds more
// than its default, and the difference of two records as one `path: a -> b` line per field that
// differs. Part of the core library, beside the JSON form of <metricstypes/json.hpp>.
//
//   std::cout << metricstypes::toText(interval) << '\n';
//   // intervalNumber = 7
//   // receiveAudioSessions[0].summary.common.key = 1
//   // receiveAudioSessions[0].summary.mean1 = 40
//
//   EXPECT_EQ(metricstypes::diff(expected, total), "");  // or says which fields differ:
//   // receiveAudioSessions[0].summary.add1: 300 -> 200
//
// Lines are separated by '\n', without one after the last. Paths name fields as the field tables
// and the JSON form do, `.` between levels and `[i]` for the elements of an array.
//
// Values:
//   integers, bools     40, -3, true
//   doubles             the shortest text that reads back to the same value, with ".0" where
//                       it would read as an integer: 0.75, 5.0, -0.0, 1e+21, NaN, Infinity
//   strings             quoted; " \ \b \f \n \r \t escaped as in JSON; every other control
//                       character (C0, DEL and C1, U+0080 to U+009F) and the line and
//                       paragraph separators U+2028 and U+2029 byte by byte, and every byte
//                       outside valid UTF-8, as \xNN: "a\"b\n\x01\xc2\x85\xe2\x80\xa8\xff"
//   lists of scalars    [96, 97], ["a", "b"]
//   enumerations        their wire strings (severity and shownToUser their JSON names: fatal,
//                       no); a value outside its enumeration as its integer
//   time stamps         RFC 3339 in UTC with nine fraction digits:
//                       2026-12-12T23:51:46.123456789Z
//   absent optionals    absent (in diff lines)
//
// What toText writes:
//   media quality records  every field that differs from its default (0, false, empty,
//                          absent), along the field tables; arrays element by element, an
//                          element without such a field as `path[i] = {}`
//   ClientError            category, name, severity and shownToUser, then the details present
//   DiagnosticEvent        name and time, and reachable when true, mediaType, errors and
//                          reachabilityStatus when present
//   AnalyticsEvent         name and triggerTime, then every metric under `metrics.<name>`
//   MetricValue            Bool true, seconds 240s, long long -5, unsigned long long 5u, double,
//                          string and flat lists as above; a nested list one line per element
//                          (`[0] = 1`), a nested map one line per entry (`calls = 2`), an empty
//                          one as [] or {}. A name that is not all letters, digits, `_` and `-`
//                          is quoted in the path: metrics.sum["a b"] = 1
//
// diff(a, b) is empty exactly when a == b, except that NaN equals NaN here. An element or metric
// that only one side has is written on one line, `{...}` holding its own text with ", " between
// lines, against `absent`; a metric whose alternative changes names both alternatives:
//   receiveAudioSessions[1]: absent -> {summary.common.key = 2, summary.add1 = 5}
//   metrics.idle: 5 (int) -> 5.0 (double)
//
// Neither throws anything but std::bad_alloc, values outside their enumerations included. Both
// recurse once per level of a metric tree (unlike the JSON form).
#ifndef METRICSTYPES_TEXT_HPP
#define METRICSTYPES_TEXT_HPP

#include <chrono>
#include <string>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/export.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes {

// The text form of `value`: one line per field that holds more than its default.
template <FieldRecord Record>
METRICSTYPES_API std::string toText(const Record& value);
METRICSTYPES_API std::string toText(const ClientError& value);
METRICSTYPES_API std::string toText(const DiagnosticEvent& value);
METRICSTYPES_API std::string toText(const MetricValue& value);
METRICSTYPES_API std::string toText(const AnalyticsEvent& value);
// A time stamp as the text and JSON forms write it (the JSON form in quotes).
METRICSTYPES_API std::string toText(std::chrono::system_clock::time_point time);

// One `path: a -> b` line per field whose values differ between `a` and `b`; empty when they
// are equal (NaN equal to NaN).
template <FieldRecord Record>
METRICSTYPES_API std::string diff(const Record& a, const Record& b);
METRICSTYPES_API std::string diff(const ClientError& a, const ClientError& b);
METRICSTYPES_API std::string diff(const DiagnosticEvent& a, const DiagnosticEvent& b);
METRICSTYPES_API std::string diff(const MetricValue& a, const MetricValue& b);
METRICSTYPES_API std::string diff(const AnalyticsEvent& a, const AnalyticsEvent& b);

}  // namespace metricstypes

#endif  // METRICSTYPES_TEXT_HPP

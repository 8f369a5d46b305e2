// The text form and the differences of records: one walk over two values side by side, which
// writes `path = value` for the fields of one value (text) or `path: a -> b` for the fields
// where two values differ (diff).
#include "metricstypes/text.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "analytics/analytics_strings.hpp"
#include "diagnostics/diagnostic_strings.hpp"
#include "errors/error_strings.hpp"
#include "rfc3339.hpp"
#include "scalar_text.hpp"
#include "utf8.hpp"

namespace metricstypes {
namespace detail {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;
using TimePoint = std::chrono::system_clock::time_point;

// The side of a diff line that has no such value: an absent optional, element or metric.
constexpr std::string_view kAbsent = "absent";

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<tl::optional<T>> = true;

template <class T>
inline constexpr bool isList = false;
template <class T>
inline constexpr bool isList<std::vector<T>> = true;

// Lists written element by element, each element with its own path, rather than as one value.
template <class T>
inline constexpr bool isElementList = false;
template <class Element>
inline constexpr bool isElementList<std::vector<Element>> =
    MemberRecord<Element> || std::is_same_v<Element, MetricValue>;

// Whether the character of the valid UTF-8 sequence at `at`, `length` bytes long, is escaped:
// " and \, the control characters (C0, DEL and C1, U+0080 to U+009F) and the line and paragraph
// separators U+2028 and U+2029, any of which would start a line or drive a terminal.
bool isEscaped(const unsigned char* at, std::size_t length) {
  switch (length) {
    case 1:
      return at[0] < 0x20 || at[0] == 0x7F || at[0] == '"' || at[0] == '\\';
    case 2:
      return at[0] == 0xC2 && at[1] <= 0x9F;
    case 3:
      return at[0] == 0xE2 && at[1] == 0x80 && (at[2] == 0xA8 || at[2] == 0xA9);
  }
  return false;
}

// `text` quoted: " \ \b \f \n \r \t escaped as in JSON, every byte of every other escaped
// character and every byte outside valid UTF-8 as \xNN, everything else as it is.
void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at != end) {
    const std::size_t length = utf8SequenceLength(at, end);
    if (length != 0 && !isEscaped(at, length)) {
      out.append(reinterpret_cast<const char*>(at), length);
      at += length;
      continue;
    }
    // The character's bytes, or the one byte that starts no character.
    for (const auto* const next = at + std::max<std::size_t>(length, 1); at != next; ++at) {
      if (const std::string_view escape = shortEscape(*at); !escape.empty()) {
        out.append(escape);
      } else {
        const char hex[] = {'\\', 'x', kHexDigits[*at >> 4], kHexDigits[*at & 0xF]};
        out.append(hex, sizeof hex);
      }
    }
  }
  out.push_back('"');
}

// The shortest text that reads back to `value`, with ".0" where it would read as an integer.
void appendTextDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append(kNaN);
  } else if (std::isinf(value)) {
    out.append(value > 0 ? kInfinity : kMinusInfinity);
  } else {
    const std::size_t start = out.size();
    appendShortest(out, value);
    if (out.find_first_not_of("-0123456789", start) == std::string::npos) out.append(".0");
  }
}

// The wire string of `value`, unquoted, or its integer when it is outside its enumeration.
template <class Enum>
void appendTextEnum(std::string& out, Enum value) {
  const std::string_view text = wireString(value);
  if (text.empty()) {
    appendInteger(out, static_cast<std::int32_t>(value));
  } else {
    out.append(text);
  }
}

// A field's value as one piece of text.
template <class T>
void appendValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_enum_v<T>) {
    appendTextEnum(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    appendInteger(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    appendTextDouble(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendQuoted(out, value);
  } else if constexpr (std::is_same_v<T, TimePoint>) {
    appendRfc3339(out, value);
  } else if constexpr (isOptional<T>) {
    if (value) {
      appendValue(out, *value);
    } else {
      out.append(kAbsent);
    }
  } else {
    static_assert(isList<T>, "a field type the text form does not know");
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.append(", ");
      appendValue(out, value[i]);
    }
    out.push_back(']');
  }
}

// Equality as == has it, except that NaN equals NaN.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (isOptional<T>) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
  } else if constexpr (isList<T>) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return same(x, y); });
  } else {
    return a == b;
  }
}

bool sameMetric(const MetricValue& a, const MetricValue& b) {
  if (a.which() != b.which()) return false;
  if (const auto* value = boost::get<double>(&a)) return same(*value, boost::get<double>(b));
  if (const auto* list = boost::get<std::vector<double>>(&a)) {
    return same(*list, boost::get<std::vector<double>>(b));
  }
  return a == b;
}

// Whether the text form leaves a field out: it holds its type's default (0, false, empty,
// absent). Enumerations and time stamps have none, and are always written.
template <class T>
bool isDefault(const T& value) {
  if constexpr (std::is_enum_v<T> || std::is_same_v<T, TimePoint>) {
    return false;
  } else {
    return same(value, T{});
  }
}

// Whether a name can stand in a path as it is, after a dot, rather than quoted in brackets.
bool standsBareInPath(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// Lengthens the path by one segment, and gives it its length back at the end of the scope.
class PathSegment {
 public:
  // A field or a metric of that name: `.name`, or `["name"]` for a name to be quoted.
  PathSegment(std::string& path, std::string_view name) : path_(path), length_(path.size()) {
    if (!standsBareInPath(name)) {
      path.push_back('[');
      appendQuoted(path, name);
      path.push_back(']');
      return;
    }
    if (!path.empty()) path.push_back('.');
    path.append(name);
  }
  // The element at `index`: `[index]`.
  PathSegment(std::string& path, std::size_t index) : path_(path), length_(path.size()) {
    path.push_back('[');
    appendInteger(path, index);
    path.push_back(']');
  }
  PathSegment(const PathSegment&) = delete;
  PathSegment& operator=(const PathSegment&) = delete;
  ~PathSegment() { path_.resize(length_); }

 private:
  std::string& path_;
  std::size_t length_;
};

class Writer {
 public:
  enum class Mode { text, diff };

  Writer(std::string& out, Mode mode, std::string_view separator = "\n")
      : out_(out), mode_(mode), separator_(separator) {}

  // Writes the lines of `b` (text, where `a` is `b`) or of the members where `a` and `b`
  // differ (diff).
  template <class T>
  void walk(const T& a, const T& b) {
    if constexpr (MemberRecord<T>) {
      std::apply(
          [&](const auto&... entry) {
            (member(entry.name, a.*(entry.member), b.*(entry.member)), ...);
          },
          members<T>);
    } else if constexpr (isElementList<T>) {
      elements(a, b);
    } else {
      leaf(a, b);
    }
  }

  // The metrics of an event, by name.
  void walk(const Metrics& a, const Metrics& b) { entries(a, b); }

  // A nested list or map is walked element by element; anything else is one value.
  void walk(const MetricValue& a, const MetricValue& b) {
    if (a.which() == b.which()) {
      const auto* list = boost::get<MetricList>(&b);
      if (list != nullptr && !(mode_ == Mode::text && list->empty())) {
        elements(boost::get<MetricList>(a), *list);
        return;
      }
      const auto* map = boost::get<Metrics>(&b);
      if (map != nullptr && !(mode_ == Mode::text && map->empty())) {
        entries(boost::get<Metrics>(a), *map);
        return;
      }
    }
    if (mode_ == Mode::text) {
      set([&] { appendInline(b); });
    } else if (!sameMetric(a, b)) {
      const bool retyped = a.which() != b.which();
      change([&] { appendSide(a, retyped); }, [&] { appendSide(b, retyped); });
    }
  }

 private:
  template <class T>
  void member(std::string_view name, const T& a, const T& b) {
    const PathSegment segment(path_, name);
    walk(a, b);
  }

  template <class T>
  void leaf(const T& a, const T& b) {
    if (mode_ == Mode::text) {
      if (!isDefault(b)) set([&] { appendValue(out_, b); });
    } else if (!same(a, b)) {
      change([&] { appendValue(out_, a); }, [&] { appendValue(out_, b); });
    }
  }

  // Elements both lists hold are walked; one that only one list holds is written whole.
  template <class Element>
  void elements(const std::vector<Element>& a, const std::vector<Element>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const PathSegment segment(path_, i);
      if (i >= a.size() || i >= b.size()) {
        change([&] { appendSide(a, i); }, [&] { appendSide(b, i); });
        continue;
      }
      const std::size_t before = lines_;
      walk(a[i], b[i]);
      if (mode_ == Mode::text && lines_ == before) set([&] { out_.append("{}"); });
    }
  }

  // Metrics by name, in the maps' order: a metric that only one map holds is written whole.
  void entries(const Metrics& a, const Metrics& b) {
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() || y != b.end()) {
      if (y == b.end() || (x != a.end() && x->first < y->first)) {
        const PathSegment segment(path_, x->first);
        change([&] { appendInline(x->second); }, [&] { out_.append(kAbsent); });
        ++x;
      } else if (x == a.end() || y->first < x->first) {
        const PathSegment segment(path_, y->first);
        change([&] { out_.append(kAbsent); }, [&] { appendInline(y->second); });
        ++y;
      } else {
        const PathSegment segment(path_, x->first);
        walk(x->second, y->second);
        ++x;
        ++y;
      }
    }
  }

  // The element at `i` on one line, or absent.
  template <class Element>
  void appendSide(const std::vector<Element>& list, std::size_t i) {
    if (i < list.size()) {
      appendInline(list[i]);
    } else {
      out_.append(kAbsent);
    }
  }

  // A metric on one line, followed by its alternative's name where the alternative changes
  // (5 and 5u would not show it).
  void appendSide(const MetricValue& value, bool retyped) {
    appendInline(value);
    if (retyped) {
      out_.append(" (");
      out_.append(wireString(metricKind(value)));
      out_.push_back(')');
    }
  }

  // A record, an error or a nested list or map on one line: its own text form in braces, with
  // ", " between its lines.
  template <class T>
  void appendInline(const T& value) {
    out_.push_back('{');
    Writer(out_, Mode::text, ", ").walk(value, value);
    out_.push_back('}');
  }

  // A metric on one line: its value, or a non-empty nested list or map in braces.
  void appendInline(const MetricValue& value) {
    switch (metricKind(value)) {
      case MetricKind::boolean:
        appendValue(out_, boost::get<Bool>(value).value);
        break;
      case MetricKind::seconds:
        appendInteger(out_, boost::get<std::chrono::seconds>(value).count());
        out_.push_back('s');
        break;
      case MetricKind::integer:
        appendValue(out_, boost::get<long long>(value));
        break;
      case MetricKind::unsigned_integer:
        appendValue(out_, boost::get<unsigned long long>(value));
        out_.push_back('u');
        break;
      case MetricKind::real:
        appendValue(out_, boost::get<double>(value));
        break;
      case MetricKind::string:
        appendValue(out_, boost::get<std::string>(value));
        break;
      case MetricKind::integers:
        appendValue(out_, boost::get<std::vector<long long>>(value));
        break;
      case MetricKind::reals:
        appendValue(out_, boost::get<std::vector<double>>(value));
        break;
      case MetricKind::strings:
        appendValue(out_, boost::get<std::vector<std::string>>(value));
        break;
      case MetricKind::list:
        appendNested(value, boost::get<MetricList>(value).empty(), "[]");
        break;
      case MetricKind::map:
        appendNested(value, boost::get<Metrics>(value).empty(), "{}");
        break;
    }
  }

  void appendNested(const MetricValue& value, bool empty, std::string_view emptyText) {
    if (empty) {
      out_.append(emptyText);
    } else {
      appendInline<MetricValue>(value);
    }
  }

  // `path = value`, or the value alone at the top.
  template <class WriteValue>
  void set(WriteValue writeValue) {
    startLine();
    if (!path_.empty()) {
      out_.append(path_);
      out_.append(" = ");
    }
    writeValue();
  }

  // `path: a -> b`, or `a -> b` at the top.
  template <class WriteA, class WriteB>
  void change(WriteA writeA, WriteB writeB) {
    startLine();
    if (!path_.empty()) {
      out_.append(path_);
      out_.append(": ");
    }
    writeA();
    out_.append(" -> ");
    writeB();
  }

  void startLine() {
    if (lines_++ != 0) out_.append(separator_);
  }

  std::string& out_;
  Mode mode_;
  std::string_view separator_;
  std::string path_;
  std::size_t lines_ = 0;
};

template <class T>
std::string textOf(const T& value) {
  std::string out;
  Writer(out, Writer::Mode::text).walk(value, value);
  return out;
}

template <class T>
std::string differences(const T& a, const T& b) {
  std::string out;
  Writer(out, Writer::Mode::diff).walk(a, b);
  return out;
}

}  // namespace
}  // namespace detail

template <FieldRecord Record>
std::string toText(const Record& value) {
  return detail::textOf(value);
}

template <FieldRecord Record>
std::string diff(const Record& a, const Record& b) {
  return detail::differences(a, b);
}

// The text form and diff of every media quality record, exported.
#define METRICSTYPES_TEXT_OF(Record)                                 \
  template METRICSTYPES_API std::string toText(const Record& value); \
  template METRICSTYPES_API std::string diff(const Record& a, const Record& b);
METRICSTYPES_TEXT_OF(MQEIntervalSessionCommon)
METRICSTYPES_TEXT_OF(MQEIntervalSessionTransmit)
METRICSTYPES_TEXT_OF(MQESrtpUnprotectErrorDetails)
METRICSTYPES_TEXT_OF(MQEIntervalSessionReceive)
METRICSTYPES_TEXT_OF(MQEIntervalStreamTransmitCommon)
METRICSTYPES_TEXT_OF(MQEIntervalStreamTransmitAudio)
METRICSTYPES_TEXT_OF(MQEIntervalStreamTransmitVideo)
METRICSTYPES_TEXT_OF(MQEIntervalStreamReceiveCommon)
METRICSTYPES_TEXT_OF(MQEIntervalStreamReceiveAudio)
METRICSTYPES_TEXT_OF(MQEIntervalStreamReceiveVideo)
METRICSTYPES_TEXT_OF(MQEIntervalSessionTransmitAudio)
METRICSTYPES_TEXT_OF(MQEIntervalSessionTransmitVideo)
METRICSTYPES_TEXT_OF(MQEIntervalSessionReceiveAudio)
METRICSTYPES_TEXT_OF(MQEIntervalSessionReceiveVideo)
METRICSTYPES_TEXT_OF(MQEInterval)
#undef METRICSTYPES_TEXT_OF

std::string toText(const ClientError& value) { return detail::textOf(value); }
std::string toText(const DiagnosticEvent& value) { return detail::textOf(value); }
std::string toText(const MetricValue& value) { return detail::textOf(value); }
std::string toText(const AnalyticsEvent& value) { return detail::textOf(value); }
std::string toText(std::chrono::system_clock::time_point time) {
  std::string out;
  detail::appendRfc3339(out, time);
  return out;
}

std::string diff(const ClientError& a, const ClientError& b) { return detail::differences(a, b); }
std::string diff(const DiagnosticEvent& a, const DiagnosticEvent& b) {
  return detail::differences(a, b);
}
std::string diff(const MetricValue& a, const MetricValue& b) { return detail::differences(a, b); }
std::string diff(const AnalyticsEvent& a, const AnalyticsEvent& b) {
  return detail::differences(a, b);
}

}  // namespace metricstypes

// The JSON encoder: every record appended to a caller's string along its member table, metric
// trees with an explicit stack.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "analytics/analytics_strings.hpp"
#include "diagnostics/diagnostic_strings.hpp"
#include "errors/error_strings.hpp"
#include "metricstypes/json.hpp"
#include "mqe/fold_access.hpp"
#include "rfc3339.hpp"
#include "scalar_text.hpp"
#include "utf8.hpp"

namespace metricstypes {
namespace detail {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// `text` as a JSON string: ", \ and the control characters escaped, every byte that is not part
// of a valid UTF-8 sequence replaced by U+FFFD, everything else copied as it is.
void appendString(std::string& out, std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out.push_back('"');
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  const auto* run = at;  // start of the bytes still to be copied as they are
  while (at != end) {
    const unsigned char byte = *at;
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      if (const std::size_t length = utf8SequenceLength(at, end)) {
        at += length;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
    if (const std::string_view escape = shortEscape(byte); !escape.empty()) {
      out.append(escape);
    } else if (byte < 0x20) {
      const char hex[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      out.append(hex, sizeof hex);
    } else {
      out.append(kReplacement);
    }
    run = ++at;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
  out.push_back('"');
}

// A double as a JSON number, or as the string of its spelling where it has no number.
void appendJsonDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    appendString(out, kNaN);
  } else if (std::isinf(value)) {
    appendString(out, value > 0 ? kInfinity : kMinusInfinity);
  } else {
    appendShortest(out, value);
  }
}

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

// RFC 3339 in UTC with nine fraction digits: "2026-12-12T23:51:46.123456789Z".
void appendTime(std::string& out, std::chrono::system_clock::time_point time) {
  out.push_back('"');
  appendRfc3339(out, time);
  out.push_back('"');
}

// The wire string of an enumeration value. A value outside the enumeration is its integer where
// the enumeration takes one (jsonEnumerations), else std::invalid_argument.
template <class Enum>
void appendJsonEnum(std::string& out, Enum value) {
  const std::string_view text = wireString(value);
  if (!text.empty()) {
    appendString(out, text);
  } else if (jsonEnumeration<Enum>.nameOrInteger) {
    appendInteger(out, static_cast<std::int32_t>(value));
  } else {
    throw std::invalid_argument(std::string(jsonEnumeration<Enum>.name) + " value " +
                                std::to_string(static_cast<std::int32_t>(value)) +
                                " has no wire string");
  }
}

void appendKey(std::string& out, std::string_view key, bool first) {
  if (!first) out.push_back(',');
  appendString(out, key);
  out.push_back(':');
}

// The longest field name appendFieldKey takes.
constexpr std::size_t kMaxFieldName = 40;

// Whether appendFieldKey can write `name`: letters and digits only, so nothing to escape, and no
// longer than its buffer allows.
constexpr bool fitsFieldKey(std::string_view name) {
  if (name.empty() || name.size() > kMaxFieldName) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Whether appendFieldKey can write every name of the record's member table: checked where
// records are written.
template <MemberRecord Record>
constexpr bool kFieldKeysFit = std::apply(
    [](const auto&... entry) { return (fitsFieldKey(entry.name) && ...); }, members<Record>);

// appendKey for a name that fits: the key written as it is, in one append.
void appendFieldKey(std::string& out, std::string_view name, bool first) {
  char text[kMaxFieldName + 4];
  char* at = text;
  if (!first) *at++ = ',';
  *at++ = '"';
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '"';
  *at++ = ':';
  out.append(text, static_cast<std::size_t>(at - text));
}

// The members of a record, by kind of member.
template <MemberRecord Record>
void appendRecord(std::string& out, const Record& record);

// The metrics of an event, as one object.
void appendMetrics(std::string& out, const Metrics& metrics);

template <class T>
void appendField(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    appendBool(out, value);
  } else if constexpr (std::is_enum_v<T>) {
    appendJsonEnum(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    appendInteger(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    appendJsonDouble(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendString(out, value);
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    appendTime(out, value);
  } else if constexpr (std::is_same_v<T, Metrics>) {
    appendMetrics(out, value);
  } else if constexpr (MemberRecord<T>) {
    appendRecord(out, value);
  } else if constexpr (requires { value.has_value(); }) {
    if (value) {
      appendField(out, *value);
    } else {
      out.append("null");
    }
  } else {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.push_back(',');
      appendField(out, value[i]);
    }
    out.push_back(']');
  }
}

template <MemberRecord Record>
void appendRecord(std::string& out, const Record& record) {
  static_assert(kFieldKeysFit<Record>);
  out.push_back('{');
  bool first = true;
  forEachMember(record, [&](std::string_view name, const auto& value) {
    appendFieldKey(out, name, first);
    first = false;
    appendField(out, value);
  });
  out.push_back('}');
}

// A stack of work items that keeps its first `inlineCount` items inside itself and only the
// rest on the heap, so that ordinary depths allocate nothing.
template <class Item, std::size_t inlineCount>
class WorkStack {
 public:
  bool empty() const { return size_ == 0; }
  Item& back() { return size_ > inlineCount ? spilled_.back() : inline_[size_ - 1]; }
  void push(const Item& item) {
    if (size_ < inlineCount) {
      inline_[size_] = item;
    } else {
      spilled_.push_back(item);
    }
    ++size_;
  }
  void pop() {
    if (size_ > inlineCount) spilled_.pop_back();
    --size_;
  }

 private:
  std::array<Item, inlineCount> inline_;
  std::vector<Item> spilled_;
  std::size_t size_ = 0;
};

// Writes metric trees depth first with an explicit stack of the lists and maps still open, so
// that the depth of a tree never deepens the call stack. The writer holds the first 16 open
// lists and maps itself and only deeper ones on the heap: ordinary trees allocate nothing.
class MetricWriter {
 public:
  explicit MetricWriter(std::string& out) : out_(out) {}

  void value(const MetricValue& value) {
    open(value);
    drain();
  }

  // A map's entries as one object, as the metrics of an event are written. The entries are
  // walked here rather than on the stack, so that flat metrics allocate nothing.
  void entries(const Metrics& metrics) {
    out_.push_back('{');
    for (auto entry = metrics.begin(); entry != metrics.end(); ++entry) {
      appendKey(out_, entry->first, entry == metrics.begin());
      value(entry->second);
    }
    out_.push_back('}');
  }

 private:
  struct Frame {
    const MetricList* list;
    MetricList::const_iterator nextElement;
    const Metrics* map;
    Metrics::const_iterator nextEntry;
    std::string_view close;
  };

  // Writes the next element of the innermost open list or map, or closes it, until none is open.
  void drain() {
    while (!open_.empty()) {
      Frame& frame = open_.back();
      if (frame.list != nullptr) {
        if (frame.nextElement == frame.list->end()) {
          close();
          continue;
        }
        if (frame.nextElement != frame.list->begin()) out_.push_back(',');
        open(*frame.nextElement++);
      } else {
        if (frame.nextEntry == frame.map->end()) {
          close();
          continue;
        }
        const auto& [key, entry] = *frame.nextEntry;
        appendKey(out_, key, frame.nextEntry == frame.map->begin());
        ++frame.nextEntry;
        open(entry);
      }
    }
  }

  void close() {
    out_.append(open_.back().close);
    open_.pop();
  }

  // Writes `value` whole, or, for a nested list or map, opens it for drain() to fill.
  void open(const MetricValue& value) {
    const MetricKind kind = metricKind(value);
    out_.push_back('{');
    appendKey(out_, wireString(kind), true);
    switch (kind) {
      case MetricKind::boolean:
        appendBool(out_, boost::get<Bool>(value).value);
        break;
      case MetricKind::seconds:
        appendInteger(out_, boost::get<std::chrono::seconds>(value).count());
        break;
      case MetricKind::integer:
        appendInteger(out_, boost::get<long long>(value));
        break;
      case MetricKind::unsigned_integer:
        appendInteger(out_, boost::get<unsigned long long>(value));
        break;
      case MetricKind::real:
        appendJsonDouble(out_, boost::get<double>(value));
        break;
      case MetricKind::string:
        appendString(out_, boost::get<std::string>(value));
        break;
      case MetricKind::integers:
        appendField(out_, boost::get<std::vector<long long>>(value));
        break;
      case MetricKind::reals:
        appendField(out_, boost::get<std::vector<double>>(value));
        break;
      case MetricKind::strings:
        appendField(out_, boost::get<std::vector<std::string>>(value));
        break;
      case MetricKind::list: {
        const auto& list = boost::get<MetricList>(value);
        out_.push_back('[');
        open_.push(Frame{&list, list.begin(), nullptr, {}, "]}"});
        return;
      }
      case MetricKind::map: {
        const auto& map = boost::get<Metrics>(value);
        out_.push_back('{');
        open_.push(Frame{nullptr, {}, &map, map.begin(), "}}"});
        return;
      }
    }
    out_.push_back('}');
  }

  std::string& out_;
  WorkStack<Frame, 16> open_;
};

void appendMetrics(std::string& out, const Metrics& metrics) { MetricWriter(out).entries(metrics); }

// The state of an IntervalFold, field by field along the tables.

void appendPosition(std::string& out, const Position& at) {
  out.push_back('[');
  appendInteger(out, at.interval);
  out.push_back(',');
  appendInteger(out, at.session);
  out.push_back(',');
  appendInteger(out, at.stream);
  out.push_back(',');
  appendInteger(out, at.item);
  out.push_back(']');
}

// A 128-bit sum as a string of decimal digits, which no JSON reader rounds.
void appendSum(std::string& out, Int128 sum) {
  char digits[41];
  char* at = digits + sizeof digits;
  UInt128 magnitude = sum < 0 ? -static_cast<UInt128>(sum) : static_cast<UInt128>(sum);
  do {
    *--at = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (sum < 0) *--at = '-';
  out.push_back('"');
  out.append(at, static_cast<std::size_t>(digits + sizeof digits - at));
  out.push_back('"');
}

template <class Record>
void appendFieldStates(std::string& out, const RecordState<Record>& state);

template <class T>
void appendState(std::string& out, const FieldState<MergeRule::keep, T>& state) {
  appendField(out, state.value);
}

template <class T>
void appendState(std::string& out, const FieldState<MergeRule::latest, T>& state) {
  appendField(out, state.value);
}

template <MergeRule rule, class T>
void appendState(std::string& out, const OrderFreeState<rule, T>& state) {
  appendField(out, state.value);
}

void appendState(std::string& out, const FieldState<MergeRule::mean, std::int64_t>& state) {
  appendSum(out, state.sum);
}

void appendState(std::string& out,
                 const FieldState<MergeRule::optMax, tl::optional<double>>& state) {
  const auto& names = state.kParts;
  out.push_back('{');
  appendFieldKey(out, names[0], true);
  appendField(out, state.first);
  appendFieldKey(out, names[1], false);
  appendPosition(out, state.firstAt);
  appendFieldKey(out, names[2], false);
  appendField(out, state.best);
  appendFieldKey(out, names[3], false);
  appendPosition(out, state.bestAt);
  out.push_back('}');
}

void appendState(std::string& out,
                 const FieldState<MergeRule::unionOf, std::vector<std::int64_t>>& state) {
  const auto& names = state.kParts;
  out.push_back('{');
  appendFieldKey(out, names[0], true);
  appendField(out, state.first);
  appendFieldKey(out, names[1], false);
  out.push_back('[');
  for (std::size_t i = 0; i < state.others.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.push_back('[');
    appendInteger(out, state.others[i].value);
    out.push_back(',');
    appendPosition(out, state.others[i].at);
    out.push_back(']');
  }
  out.append("]}");
}

template <FieldRecord T>
void appendState(std::string& out, const FieldState<MergeRule::nested, T>& state) {
  appendFieldStates<T>(out, state.fields);
}

template <class Record>
void appendAccumulator(std::string& out, const Accumulator<Record>& accumulator) {
  const auto& names = Accumulator<Record>::kParts;
  out.push_back('{');
  appendFieldKey(out, names[0], true);
  appendInteger(out, accumulator.meta.count);
  appendFieldKey(out, names[1], false);
  appendPosition(out, accumulator.meta.first);
  appendFieldKey(out, names[2], false);
  appendPosition(out, accumulator.meta.last);
  appendFieldKey(out, names[3], false);
  appendFieldStates<Record>(out, accumulator.fields);
  out.push_back('}');
}

template <class Element>
void appendState(std::string& out,
                 const FieldState<MergeRule::keyed, std::vector<Element>>& state) {
  out.push_back('[');
  bool first = true;
  for (const auto& [key, slot] : state.slots) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    appendFieldKey(out, slot.kParts[0], true);
    appendAccumulator(out, slot.main);
    appendFieldKey(out, slot.kParts[1], false);
    out.push_back('[');
    for (std::size_t i = 0; i < slot.extra.size(); ++i) {
      if (i != 0) out.push_back(',');
      appendAccumulator(out, slot.extra[i]);
    }
    out.append("]}");
  }
  out.push_back(']');
}

template <class Record>
void appendFieldStates(std::string& out, const RecordState<Record>& state) {
  out.push_back('{');
  forEachIndex<Record>([&](auto index) {
    appendFieldKey(out, std::get<index>(fields<Record>).name, index == 0);
    appendState(out, std::get<index>(state));
  });
  out.push_back('}');
}

void appendFoldState(std::string& out, const FoldState* state) {
  static const FoldState kEmpty;
  const FoldState& held = state ? *state : kEmpty;
  out.push_back('{');
  appendFieldKey(out, FoldState::kParts[0], true);
  out.push_back('[');
  for (std::size_t i = 0; i < held.numbers.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.push_back('[');
    appendInteger(out, held.numbers[i].first);
    out.push_back(',');
    appendInteger(out, held.numbers[i].last);
    out.push_back(']');
  }
  out.push_back(']');
  appendFieldKey(out, FoldState::kParts[1], false);
  appendFieldStates<MQEInterval>(out, held.fields);
  out.push_back('}');
}

}  // namespace
}  // namespace detail

template <FieldRecord Record>
void appendJson(const Record& value, std::string& out) {
  detail::appendRecord(out, value);
}

template METRICSTYPES_API void appendJson(const MQEIntervalSessionCommon&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionTransmit&, std::string&);
template METRICSTYPES_API void appendJson(const MQESrtpUnprotectErrorDetails&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionReceive&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamTransmitCommon&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamTransmitAudio&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamTransmitVideo&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamReceiveCommon&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamReceiveAudio&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalStreamReceiveVideo&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionTransmitAudio&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionTransmitVideo&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionReceiveAudio&, std::string&);
template METRICSTYPES_API void appendJson(const MQEIntervalSessionReceiveVideo&, std::string&);
template METRICSTYPES_API void appendJson(const MQEInterval&, std::string&);

void appendJson(const ClientError& value, std::string& out) { detail::appendRecord(out, value); }

void appendJson(const DiagnosticEvent& value, std::string& out) {
  detail::appendRecord(out, value);
}

void appendJson(const MetricValue& value, std::string& out) {
  detail::MetricWriter(out).value(value);
}

void appendJson(const AnalyticsEvent& value, std::string& out) { detail::appendRecord(out, value); }

void appendJson(std::string_view text, std::string& out) { detail::appendString(out, text); }

void appendJson(const IntervalFold& value, std::string& out) {
  detail::appendFoldState(out, detail::FoldAccess::state(value));
}

std::ostream& operator<<(std::ostream& out, const ClientError& value) {
  return out << toJson(value);
}

std::ostream& operator<<(std::ostream& out, const DiagnosticEvent& value) {
  return out << toJson(value);
}

std::ostream& operator<<(std::ostream& out, const MetricValue& value) {
  return out << toJson(value);
}

std::ostream& operator<<(std::ostream& out, const AnalyticsEvent& value) {
  return out << toJson(value);
}

std::ostream& operator<<(std::ostream& out, const IntervalFold& value) {
  return out << toJson(value);
}

}  // namespace metricstypes

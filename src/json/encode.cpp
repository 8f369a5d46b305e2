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

// Appends to a string through a cursor. Each piece makes room for its longest text once and is
// written through a pointer, with no check per byte. The room is in the string where its
// capacity holds it, else in a scratch buffer appended from, so that a string with room for the
// text allocates nothing. The string is cut back to what was written when the writer goes: a
// failure keeps what was appended before it.
class JsonOut {
 public:
  // The most room one piece asks for.
  static constexpr std::size_t kMostRoom = 1024;

  explicit JsonOut(std::string& text)
      : text_(text), cursor_(text.data() + text.size()), limit_(cursor_) {}
  ~JsonOut() { text_.resize(static_cast<std::size_t>(cursor_ - text_.data())); }
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  // Room for `size` bytes (at most kMostRoom), kept up to where done() is told they end.
  [[gnu::always_inline]] char* room(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - cursor_) >= size) [[likely]] {
      return cursor_;
    }
    return roomElsewhere(size);
  }
  [[gnu::always_inline]] void done(char* end) {
    if (scratching_) [[unlikely]] {
      appendScratch(end);
    } else {
      cursor_ = end;
    }
  }

  [[gnu::always_inline]] void put(char c) {
    char* const at = room(1);
    *at = c;
    done(at + 1);
  }
  // A piece of at most kMostRoom bytes.
  [[gnu::always_inline]] void put(std::string_view piece) {
    char* const at = room(piece.size());
    done(std::copy(piece.begin(), piece.end(), at));
  }

 private:
  // The string up to its capacity when that holds `size` more bytes, else the scratch buffer.
  [[gnu::noinline]] char* roomElsewhere(std::size_t size) {
    const auto at = static_cast<std::size_t>(cursor_ - text_.data());
    if (text_.capacity() - at < size) {
      scratching_ = true;
      return scratch_.data();
    }
    text_.resize(text_.capacity());
    cursor_ = text_.data() + at;
    limit_ = text_.data() + text_.size();
    return cursor_;
  }
  // Appends what was written in the scratch buffer, growing the string as appending does.
  [[gnu::noinline]] void appendScratch(const char* end) {
    scratching_ = false;
    text_.resize(static_cast<std::size_t>(cursor_ - text_.data()));
    text_.append(scratch_.data(), static_cast<std::size_t>(end - scratch_.data()));
    cursor_ = text_.data() + text_.size();
    limit_ = cursor_;
  }

  std::string& text_;
  char* cursor_;  // where the next byte goes
  char* limit_;   // the end of the string's room
  bool scratching_ = false;
  std::array<char, kMostRoom> scratch_;
};

char* writeText(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// `text` as a JSON string: ", \ and the control characters escaped, every byte that is not part
// of a valid UTF-8 sequence replaced by U+FFFD, everything else copied as it is. A byte becomes
// at most six (\u00XX): room is made for a piece of the text at a time.
void appendString(JsonOut& out, std::string_view text) {
  constexpr std::size_t kMostPerByte = 6;
  constexpr std::size_t kPiece = (JsonOut::kMostRoom - 2) / kMostPerByte - 1;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = in + text.size();
  char* at = out.room(1 + kMostPerByte * std::min(text.size(), kPiece) + kMostPerByte + 1);
  *at++ = '"';
  while (in != end) {
    // A UTF-8 sequence that starts in the piece may end past it, by fewer bytes than its own
    // room and the spare room at the end hold.
    const auto* const pieceEnd = in + std::min<std::size_t>(end - in, kPiece);
    while (in < pieceEnd) {
      const unsigned char byte = *in;
      if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
        *at++ = static_cast<char>(*in++);
        continue;
      }
      if (byte >= 0x80) {
        if (const std::size_t length = utf8SequenceLength(in, end)) {
          at = std::copy_n(in, length, at);
          in += length;
          continue;
        }
      }
      if (const std::string_view escape = shortEscape(byte); !escape.empty()) {
        at = writeText(at, escape);
      } else if (byte < 0x20) {
        at = writeText(at, "\\u00");
        *at++ = kHexDigits[byte >> 4];
        *at++ = kHexDigits[byte & 0xF];
      } else {
        at = writeText(at, "\xEF\xBF\xBD");
      }
      ++in;
    }
    if (in != end) {
      out.done(at);
      at = out.room(kMostPerByte * std::min<std::size_t>(end - in, kPiece) + kMostPerByte + 1);
    }
  }
  *at++ = '"';
  out.done(at);
}

// The scalars whose text has a bound, written straight into the room made for them.

// The most bytes writeScalar writes for a value of type T; 0 for the types it does not write.
template <class T>
inline constexpr std::size_t kScalarRoom = 0;
template <>
inline constexpr std::size_t kScalarRoom<bool> = 5;
template <std::integral T>
inline constexpr std::size_t kScalarRoom<T> = 20;  // INT64_MIN, UINT64_MAX
template <>
inline constexpr std::size_t kScalarRoom<double> = 32;  // the shortest text has at most 24
template <>
inline constexpr std::size_t kScalarRoom<std::chrono::system_clock::time_point> = 2 + kRfc3339Size;
template <class T>
inline constexpr std::size_t kScalarRoom<tl::optional<T>> =
    kScalarRoom<T> == 0 ? 0 : std::max<std::size_t>(kScalarRoom<T>, 4);

template <class T>
concept BoundedScalar = kScalarRoom<T>
!= 0;

// The two digits of every number below 100.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// writeDecimal for a value of three digits or more.
[[gnu::noinline]] char* writeLongDecimal(char* at, std::uint64_t value) {
  std::size_t length = 3;
  for (std::uint64_t rest = value / 1000; rest != 0; rest /= 10) ++length;
  char* const end = at + length;
  char* pair = end;
  for (; value >= 100; value /= 100) {
    pair -= 2;
    std::copy_n(kDigitPairs.data() + value % 100 * 2, 2, pair);
  }
  if (value >= 10) {
    std::copy_n(kDigitPairs.data() + value * 2, 2, pair - 2);
  } else {
    pair[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// The decimal digits of `value` at `at`; returns the end. Most values a record holds are a few
// digits long: those are written inline, two digits at a time from a table.
[[gnu::always_inline]] inline char* writeDecimal(char* at, std::uint64_t value) {
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  if (value < 100) return std::copy_n(kDigitPairs.data() + value * 2, 2, at);
  return writeLongDecimal(at, value);
}

template <std::integral T>
char* writeInteger(char* at, T value) {
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      *at++ = '-';
      return writeDecimal(at, std::uint64_t{0} - static_cast<std::uint64_t>(value));
    }
  }
  return writeDecimal(at, static_cast<std::uint64_t>(value));
}

template <BoundedScalar T>
char* writeScalar(char* at, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return writeText(at, value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    return writeInteger(at, value);
  } else if constexpr (std::is_same_v<T, double>) {
    // A double that has no number is the string of its spelling.
    if (std::isnan(value)) return writeText(at, "\"NaN\"");
    if (std::isinf(value)) return writeText(at, value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return std::to_chars(at, at + kScalarRoom<T>, value).ptr;
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    *at++ = '"';
    at = writeRfc3339(at, value);
    *at++ = '"';
    return at;
  } else {
    return value ? writeScalar(at, *value) : writeText(at, "null");
  }
}

template <BoundedScalar T>
void appendScalar(JsonOut& out, const T& value) {
  out.done(writeScalar(out.room(kScalarRoom<T>), value));
}

// The wire string of an enumeration value. A value outside the enumeration is its integer where
// the enumeration takes one (jsonEnumerations), else std::invalid_argument.
template <class Enum>
void appendJsonEnum(JsonOut& out, Enum value) {
  const std::string_view text = wireString(value);
  if (!text.empty()) {
    appendString(out, text);
  } else if (jsonEnumeration<Enum>.nameOrInteger) {
    appendScalar(out, static_cast<std::int32_t>(value));
  } else {
    throw std::invalid_argument(std::string(jsonEnumeration<Enum>.name) + " value " +
                                std::to_string(static_cast<std::int32_t>(value)) +
                                " has no wire string");
  }
}

// A key written as a JSON string, after a comma unless it is the first.
void appendKey(JsonOut& out, std::string_view key, bool first) {
  if (!first) out.put(',');
  appendString(out, key);
  out.put(':');
}

// Whether a key can be written as it is: letters and digits only, so nothing to escape.
constexpr bool isPlainKey(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// appendKey for a plain name: the key written as it is.
void appendPlainKey(JsonOut& out, std::string_view name, bool first) {
  char* at = out.room(name.size() + 4);
  if (!first) *at++ = ',';
  *at++ = '"';
  at = writeText(at, name);
  *at++ = '"';
  *at++ = ':';
  out.done(at);
}

// The key of member `index` of a record's member table, `,"name":`, made at compile time; the
// first member's key has no comma.
template <MemberRecord Record, std::size_t index>
struct MemberKey {
  static constexpr std::string_view name = std::get<index>(members<Record>).name;
  static_assert(isPlainKey(name));
  static constexpr auto written = [] {
    std::array<char, name.size() + 4> key{};
    key[0] = ',';
    key[1] = '"';
    std::copy(name.begin(), name.end(), key.begin() + 2);
    key[name.size() + 2] = '"';
    key[name.size() + 3] = ':';
    return key;
  }();
  static constexpr std::string_view text{written.data() + (index == 0 ? 1 : 0),
                                         written.size() - (index == 0 ? 1 : 0)};
};

// The members of a record, by kind of member.
template <MemberRecord Record>
void appendRecord(JsonOut& out, const Record& record);

// The metrics of an event, as one object.
void appendMetrics(JsonOut& out, const Metrics& metrics);

template <class T>
void appendField(JsonOut& out, const T& value) {
  if constexpr (BoundedScalar<T>) {
    appendScalar(out, value);
  } else if constexpr (std::is_enum_v<T>) {
    appendJsonEnum(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    appendString(out, value);
  } else if constexpr (std::is_same_v<T, Metrics>) {
    appendMetrics(out, value);
  } else if constexpr (MemberRecord<T>) {
    appendRecord(out, value);
  } else if constexpr (requires { value.has_value(); }) {
    if (value) {
      appendField(out, *value);
    } else {
      out.put("null");
    }
  } else if constexpr (BoundedScalar<typename T::value_type>) {
    // Each scalar of a list with its comma in the room made for both.
    out.put('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      char* at = out.room(1 + kScalarRoom<typename T::value_type>);
      if (i != 0) *at++ = ',';
      out.done(writeScalar(at, value[i]));
    }
    out.put(']');
  } else {
    out.put('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.put(',');
      appendField(out, value[i]);
    }
    out.put(']');
  }
}

// Calls `visit(std::integral_constant<std::size_t, index>)` for every member of `Record`.
template <MemberRecord Record, class Visit>
void forEachMemberIndex(Visit&& visit) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    (visit(std::integral_constant<std::size_t, index>{}), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(members<Record>)>>>{});
}

template <MemberRecord Record>
void appendRecord(JsonOut& out, const Record& record) {
  out.put('{');
  forEachMemberIndex<Record>([&](auto index) {
    constexpr std::string_view key = MemberKey<Record, index>::text;
    const auto& value = record.*(std::get<index>(members<Record>).member);
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (BoundedScalar<T>) {
      // The key and the value in the room made for both at once.
      static_assert(key.size() + kScalarRoom<T> <= JsonOut::kMostRoom);
      char* const at = out.room(key.size() + kScalarRoom<T>);
      out.done(writeScalar(writeText(at, key), value));
    } else {
      out.put(key);
      appendField(out, value);
    }
  });
  out.put('}');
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
  explicit MetricWriter(JsonOut& out) : out_(out) {}

  void value(const MetricValue& value) {
    open(value);
    drain();
  }

  // A map's entries as one object, as the metrics of an event are written. The entries are
  // walked here rather than on the stack, so that flat metrics allocate nothing.
  void entries(const Metrics& metrics) {
    out_.put('{');
    for (auto entry = metrics.begin(); entry != metrics.end(); ++entry) {
      appendKey(out_, entry->first, entry == metrics.begin());
      value(entry->second);
    }
    out_.put('}');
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
        if (frame.nextElement != frame.list->begin()) out_.put(',');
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
    out_.put(open_.back().close);
    open_.pop();
  }

  // Writes `value` whole, or, for a nested list or map, opens it for drain() to fill.
  void open(const MetricValue& value) {
    const MetricKind kind = metricKind(value);
    out_.put('{');
    appendKey(out_, wireString(kind), true);
    switch (kind) {
      case MetricKind::boolean:
        appendScalar(out_, boost::get<Bool>(value).value);
        break;
      case MetricKind::seconds:
        appendScalar(out_, boost::get<std::chrono::seconds>(value).count());
        break;
      case MetricKind::integer:
        appendScalar(out_, boost::get<long long>(value));
        break;
      case MetricKind::unsigned_integer:
        appendScalar(out_, boost::get<unsigned long long>(value));
        break;
      case MetricKind::real:
        appendScalar(out_, boost::get<double>(value));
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
        out_.put('[');
        open_.push(Frame{&list, list.begin(), nullptr, {}, "]}"});
        return;
      }
      case MetricKind::map: {
        const auto& map = boost::get<Metrics>(value);
        out_.put('{');
        open_.push(Frame{nullptr, {}, &map, map.begin(), "}}"});
        return;
      }
    }
    out_.put('}');
  }

  JsonOut& out_;
  WorkStack<Frame, 16> open_;
};

void appendMetrics(JsonOut& out, const Metrics& metrics) { MetricWriter(out).entries(metrics); }

// The state of an IntervalFold, field by field along the tables.

void appendPosition(JsonOut& out, const Position& at) {
  out.put('[');
  appendScalar(out, at.interval);
  out.put(',');
  appendScalar(out, at.session);
  out.put(',');
  appendScalar(out, at.stream);
  out.put(',');
  appendScalar(out, at.item);
  out.put(']');
}

// A 128-bit sum as a string of decimal digits, which no JSON reader rounds.
void appendSum(JsonOut& out, Int128 sum) {
  char digits[41];
  char* at = digits + sizeof digits;
  UInt128 magnitude = sum < 0 ? -static_cast<UInt128>(sum) : static_cast<UInt128>(sum);
  do {
    *--at = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (sum < 0) *--at = '-';
  out.put('"');
  out.put({at, static_cast<std::size_t>(digits + sizeof digits - at)});
  out.put('"');
}

template <class Record>
void appendFieldStates(JsonOut& out, const RecordState<Record>& state);

template <class T>
void appendState(JsonOut& out, const FieldState<MergeRule::keep, T>& state) {
  appendField(out, state.value);
}

template <class T>
void appendState(JsonOut& out, const FieldState<MergeRule::latest, T>& state) {
  appendField(out, state.value);
}

template <MergeRule rule, class T>
void appendState(JsonOut& out, const OrderFreeState<rule, T>& state) {
  appendField(out, state.value);
}

void appendState(JsonOut& out, const FieldState<MergeRule::mean, std::int64_t>& state) {
  appendSum(out, state.sum);
}

void appendState(JsonOut& out, const FieldState<MergeRule::optMax, tl::optional<double>>& state) {
  const auto& names = state.kParts;
  out.put('{');
  appendPlainKey(out, names[0], true);
  appendField(out, state.first);
  appendPlainKey(out, names[1], false);
  appendPosition(out, state.firstAt);
  appendPlainKey(out, names[2], false);
  appendField(out, state.best);
  appendPlainKey(out, names[3], false);
  appendPosition(out, state.bestAt);
  out.put('}');
}

void appendState(JsonOut& out,
                 const FieldState<MergeRule::unionOf, std::vector<std::int64_t>>& state) {
  const auto& names = state.kParts;
  out.put('{');
  appendPlainKey(out, names[0], true);
  appendField(out, state.first);
  appendPlainKey(out, names[1], false);
  out.put('[');
  for (std::size_t i = 0; i < state.others.size(); ++i) {
    if (i != 0) out.put(',');
    out.put('[');
    appendScalar(out, state.others[i].value);
    out.put(',');
    appendPosition(out, state.others[i].at);
    out.put(']');
  }
  out.put("]}");
}

template <FieldRecord T>
void appendState(JsonOut& out, const FieldState<MergeRule::nested, T>& state) {
  appendFieldStates<T>(out, state.fields);
}

template <class Record>
void appendAccumulator(JsonOut& out, const Accumulator<Record>& accumulator) {
  const auto& names = Accumulator<Record>::kParts;
  out.put('{');
  appendPlainKey(out, names[0], true);
  appendScalar(out, accumulator.meta.count);
  appendPlainKey(out, names[1], false);
  appendPosition(out, accumulator.meta.first);
  appendPlainKey(out, names[2], false);
  appendPosition(out, accumulator.meta.last);
  appendPlainKey(out, names[3], false);
  appendFieldStates<Record>(out, accumulator.fields);
  out.put('}');
}

template <class Element>
void appendState(JsonOut& out, const FieldState<MergeRule::keyed, std::vector<Element>>& state) {
  out.put('[');
  bool first = true;
  for (const auto& [key, slot] : state.slots) {
    if (!first) out.put(',');
    first = false;
    out.put('{');
    appendPlainKey(out, slot.kParts[0], true);
    appendAccumulator(out, slot.main);
    appendPlainKey(out, slot.kParts[1], false);
    out.put('[');
    for (std::size_t i = 0; i < slot.extra.size(); ++i) {
      if (i != 0) out.put(',');
      appendAccumulator(out, slot.extra[i]);
    }
    out.put("]}");
  }
  out.put(']');
}

template <class Record>
void appendFieldStates(JsonOut& out, const RecordState<Record>& state) {
  out.put('{');
  forEachIndex<Record>([&](auto index) {
    appendPlainKey(out, std::get<index>(fields<Record>).name, index == 0);
    appendState(out, std::get<index>(state));
  });
  out.put('}');
}

void appendFoldState(JsonOut& out, const FoldState* state) {
  static const FoldState kEmpty;
  const FoldState& held = state ? *state : kEmpty;
  out.put('{');
  appendPlainKey(out, FoldState::kParts[0], true);
  out.put('[');
  for (std::size_t i = 0; i < held.numbers.size(); ++i) {
    if (i != 0) out.put(',');
    out.put('[');
    appendScalar(out, held.numbers[i].first);
    out.put(',');
    appendScalar(out, held.numbers[i].last);
    out.put(']');
  }
  out.put(']');
  appendPlainKey(out, FoldState::kParts[1], false);
  appendFieldStates<MQEInterval>(out, held.fields);
  out.put('}');
}

}  // namespace
}  // namespace detail

template <FieldRecord Record>
void appendJson(const Record& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendRecord(writer, value);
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

void appendJson(const ClientError& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendRecord(writer, value);
}

void appendJson(const DiagnosticEvent& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendRecord(writer, value);
}

void appendJson(const MetricValue& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::MetricWriter(writer).value(value);
}

void appendJson(const AnalyticsEvent& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendRecord(writer, value);
}

void appendJson(std::string_view text, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendString(writer, text);
}

void appendJson(const IntervalFold& value, std::string& out) {
  detail::JsonOut writer(out);
  detail::appendFoldState(writer, detail::FoldAccess::state(value));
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

// The JSON decoder: records along their member tables, metric trees with an explicit stack.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/cursor.hpp"
#include "json/reader.hpp"
#include "metricstypes/interval_numbers.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "mqe/fold_access.hpp"

namespace metricstypes {
namespace detail {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

class EnvelopeWalk;

// The member of a record's root object that an envelope's key pointer goes on into, when the
// record holds the key: not an unknown member of the record, but the way to the key.
struct KeyMember {
  std::string_view name;
  std::span<const std::string> below;  // the key pointer's tokens after the member's name
  EnvelopeWalk& walk;
  bool seen;
};

// Reads the key from the key member's `value`, a member the record's type does not have.
void readKeyMember(KeyMember& member, ondemand::value& value);

// The members an object may have: finds each by name, rejects duplicates and, unless told to
// skip them, unknown names.
template <std::size_t count>
class Members {
 public:
  static constexpr std::size_t kSkipped = count;

  // `keyMember`, if any, is an envelope's key member among the object's members.
  Members(Reader& reader, const std::array<std::string_view, count>& names, KeyMember* keyMember)
      : reader_(reader), names_(names), keyMember_(keyMember) {}

  // The index of `key` among the names, or kSkipped for an ignored unknown member or the key
  // member (read and dropped here).
  std::size_t find(const Reader::Key& key, ondemand::field& member) {
    // Members mostly come in the order they are written: try the one after the last first.
    std::size_t index = next_ < count && names_[next_] == key.name ? next_ : indexOf(key.name);
    if (index == count && keyMember_ != nullptr && key.name == keyMember_->name) {
      if (std::exchange(keyMember_->seen, true)) reader_.failDuplicate(key);
      readKeyMember(*keyMember_, member.value());
      return kSkipped;
    }
    if (index == count) {
      if (!reader_.options().ignoreUnknownFields) {
        reader_.fail(key.at, "unknown member \"" + std::string(key.name) + "\"");
      }
      if (!unknown_.insert(key.name).second) reader_.failDuplicate(key);
      reader_.skip(member.value());
      if (DecodeNotes* notes = reader_.options().notes)
        notes->skipped.push_back(reader_.pathPattern());
      return kSkipped;
    }
    if (seen_[index]) reader_.failDuplicate(key);
    seen_[index] = true;
    next_ = index + 1;
    return index;
  }

  // With requireAllMembers: fails at the object, which starts at `at`, naming the first member
  // it lacks.
  void requireAll(const char* at) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen_[i]) reader_.fail(at, "missing member \"" + std::string(names_[i]) + "\"");
    }
  }

 private:
  std::size_t indexOf(std::string_view key) const {
    return static_cast<std::size_t>(std::find(names_.begin(), names_.end(), key) - names_.begin());
  }

  Reader& reader_;
  const std::array<std::string_view, count>& names_;
  KeyMember* keyMember_;
  std::array<bool, count> seen_{};
  std::unordered_set<std::string_view> unknown_;  // the names of the members skipped
  std::size_t next_ = 0;
};

// An object about to be read, where it starts, and the envelope's key member if it has one.
struct ObjectAt {
  ondemand::object object;
  const char* at;
  KeyMember* keyMember = nullptr;
};

ObjectAt objectAt(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  return ObjectAt{reader.object(value), at};
}

// Reads the members of `object` that `names` lists, calling `visit(index, value)` for each, with
// its name on the path: duplicates and unknown members are rejected (unknown ones skipped with
// ignoreUnknownFields), and with requireAllMembers so is a missing member, at the object.
template <std::size_t count, class Visit>
void readMembers(Reader& reader, ObjectAt object, const std::array<std::string_view, count>& names,
                 Visit visit) {
  Members members(reader, names, object.keyMember);
  DecodeNotes* const notes = reader.notesForRecord();
  forEachMember(reader, object.object, object.at,
                [&](const Reader::Key& key, ondemand::field& member) {
                  const std::size_t index = members.find(key, member);
                  if (index == Members<count>::kSkipped) return;
                  if (notes != nullptr) notes->recordMembers.push_back(names[index]);
                  visit(index, member.value());
                });
  if (reader.options().requireAllMembers) members.requireAll(object.at);
}

template <MemberRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record);

// A record that holds what every missing member takes (0, empty, absent, the enumerator with
// value 0, the clock's epoch), to be read into member by member.
template <MemberRecord Record>
Record defaultRecord() {
  if constexpr (std::is_default_constructible_v<Record>) {
    return Record{};
  } else if constexpr (std::is_same_v<Record, ClientError>) {
    return ClientError({}, {}, {}, {});
  } else {
    return Record({}, {});  // an event's name and time stamp
  }
}

// The enumerator whose wire string is `text`, by the from_string of its enumeration's namespace.
template <class Enum>
tl::optional<Enum> enumeratorOf(std::string_view text) {
  if constexpr (requires { error::from_string<Enum>(text); }) {
    return error::from_string<Enum>(text);
  } else {
    return from_string<Enum>(text);
  }
}

// The enumerations that take a name or an integer (see jsonEnumerations).
template <class T>
concept NameOrInteger = std::is_enum_v<T> &&(jsonEnumeration<T>.nameOrInteger);

template <class T>
void readField(Reader& reader, ondemand::value& value, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = reader.boolean(value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(!NameOrInteger<T>, "read by readMember, which names the member");
    out = reader.wireString(value, &enumeratorOf<T>, jsonEnumeration<T>.name);
  } else if constexpr (std::is_integral_v<T>) {
    out = reader.integer<T>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out = reader.number(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = reader.string(value);
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    out = reader.time(value);
  } else if constexpr (MemberRecord<T>) {
    readRecord(reader, objectAt(reader, value), out);
  } else if constexpr (requires { out.has_value(); }) {
    if (reader.null(value)) {
      out.reset();
    } else {
      readField(reader, value, out.emplace());
    }
  } else {
    using Element = typename T::value_type;
    forEachElement(reader, value, [&](ondemand::value& element) {
      if constexpr (std::is_default_constructible_v<Element>) {
        readField(reader, element, out.emplace_back());
      } else {
        readField(reader, element, out.emplace_back(defaultRecord<Element>()));
      }
    });
  }
}

// Reads the value of the member `name`. An enumeration that takes a name or an integer has no
// wire strings of its own: an unknown name is refused naming the member ("unknown severity").
template <class T>
void readMember(Reader& reader, ondemand::value& value, T& out, std::string_view name) {
  if constexpr (NameOrInteger<T>) {
    out = reader.nameOrInteger(value, &enumeratorOf<T>, name);
  } else {
    readField(reader, value, out);
  }
}

template <MemberRecord Record>
constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(members<Record>)>>;

// The names of a record's members: a media quality record's fields.
template <MemberRecord Record>
constexpr auto kFieldNames = std::apply(
    [](const auto&... entry) {
      return std::array<std::string_view, sizeof...(entry)>{entry.name...};
    },
    members<Record>);

// Reads each member of `record` that `object` holds by `readOne(item, member, name)`.
template <MemberRecord Record, class ReadOne>
void readRecord(Reader& reader, ObjectAt object, Record& record, ReadOne readOne) {
  readMembers(reader, object, kFieldNames<Record>, [&](std::size_t index, ondemand::value& item) {
    [&]<std::size_t... member>(std::index_sequence<member...>) {
      // The member whose index this is, found by a chain of comparisons the compiler unrolls.
      static_cast<void>(
          ((index == member && (readOne(item, record.*(std::get<member>(members<Record>).member),
                                        std::get<member>(members<Record>).name),
                                true)) ||
           ...));
    }
    (std::make_index_sequence<kFieldCount<Record>>{});
  });
}

template <MemberRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record) {
  readRecord(reader, object, record,
             [&](ondemand::value& item, auto& member, std::string_view name) {
               readMember(reader, item, member, name);
             });
}

// Releases a metric tree on every way out of a scope unless dismissed, so that a tree left half
// built by a failure is destroyed without recursion.
class ShallowOnFailure {
 public:
  explicit ShallowOnFailure(MetricValue& value) : value_(&value) {}
  explicit ShallowOnFailure(Metrics& metrics) : metrics_(&metrics) {}
  ShallowOnFailure(const ShallowOnFailure&) = delete;
  ShallowOnFailure& operator=(const ShallowOnFailure&) = delete;
  ~ShallowOnFailure() {
    if (value_ != nullptr) makeShallow(*value_);
    if (metrics_ != nullptr) {
      for (auto& entry : *metrics_) makeShallow(entry.second);
    }
  }
  void dismiss() {
    value_ = nullptr;
    metrics_ = nullptr;
  }

 private:
  MetricValue* value_ = nullptr;
  Metrics* metrics_ = nullptr;
};

// Appends a default value to `list` and returns it. The elements are moved, never copied, when
// the list must grow: a MetricValue's move may throw, so std::vector would copy whole subtrees.
MetricValue& appendElement(MetricList& list) {
  if (list.size() == list.capacity()) {
    MetricList grown;
    grown.reserve(std::max<std::size_t>(4, 2 * list.size()));
    try {
      for (MetricValue& element : list) grown.emplace_back(std::move(element));
    } catch (...) {
      for (MetricValue& element : grown) makeShallow(element);
      throw;
    }
    list.swap(grown);
    // `grown` now holds the moved-from elements, each an empty shell.
  }
  return list.emplace_back();
}

// Reads metric trees depth first with an explicit stack of the lists and maps still open, so
// that the depth of a tree costs heap, not stack.
class MetricReader {
 public:
  explicit MetricReader(Reader& reader) : reader_(reader) {}

  // Reads the JSON form of a MetricValue, the object `value` found at `at`, into `target`.
  void value(ondemand::object value, const char* at, MetricValue& target) {
    open(ObjectCursor(reader_, value, at), target);
    drain();
  }

  // Reads an object of named metric values into `target`, as the metrics of an event, noting
  // where each name stands in `keyPositions`.
  void entries(ondemand::value& value, Metrics& target,
               std::vector<std::pair<std::string_view, const char*>>& keyPositions) {
    keyPositions_ = &keyPositions;
    Frame& frame = frames_.emplace_back();
    frame.map = &target;
    frame.entries = ObjectCursor(reader_, value);
    drain();
  }

 private:
  // A list or map being filled, and the one-member object around it (none around an event's
  // metrics).
  struct Frame {
    bool hasWrapper = false;
    ObjectCursor wrapper;
    MetricList* list = nullptr;
    ArrayCursor elements;
    Metrics* map = nullptr;
    ObjectCursor entries;
  };

  // Reads the next element or entry of the innermost open list or map, or closes it, until
  // none is open.
  void drain() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.list != nullptr) {
        if (frame.elements.next()) {
          ondemand::value& element = frame.elements.value();
          reader_.countElement(element);
          MetricValue& slot = appendElement(*frame.list);
          open(ObjectCursor(reader_, element), slot);
          continue;
        }
      } else if (frame.entries.next()) {
        const Reader::Key& key = frame.entries.key();
        if (frames_.size() == 1 && keyPositions_ != nullptr) {
          keyPositions_->emplace_back(key.name, key.at);
        }
        const auto [entry, inserted] = frame.map->try_emplace(std::string(key.name));
        if (!inserted) reader_.failDuplicate(key);
        ondemand::value& content = frame.entries.value();
        reader_.countElement(content);
        open(ObjectCursor(reader_, content), entry->second);
        continue;
      }
      // Its array or object is done: then the one-member object around it.
      if (frame.hasWrapper) frame.wrapper.expectNoMore(kOneMember);
      frames_.pop_back();
    }
  }

  static constexpr const char* kOneMember = "a MetricValue has one member only";

  // Reads the metric whose one-member object `wrapper` walks into `target`, or, for a nested
  // list or map, opens it for drain() to fill.
  void open(ObjectCursor wrapper, MetricValue& target) {
    if (!wrapper.next()) {
      reader_.fail(wrapper.at(), "expected one member naming a MetricValue alternative");
    }
    const Reader::Key& key = wrapper.key();
    const tl::optional<MetricKind> kind = from_string<MetricKind>(key.name);
    if (!kind) {
      reader_.fail(key.at, "unknown MetricValue alternative \"" + std::string(key.name) + "\"");
    }
    ondemand::value& content = wrapper.value();
    switch (*kind) {
      case MetricKind::boolean:
        target = Bool(reader_.boolean(content));
        break;
      case MetricKind::seconds:
        target = std::chrono::seconds(reader_.integer<std::chrono::seconds::rep>(content));
        break;
      case MetricKind::integer:
        target = reader_.integer<long long>(content);
        break;
      case MetricKind::unsigned_integer:
        target = reader_.integer<unsigned long long>(content);
        break;
      case MetricKind::real:
        target = reader_.number(content);
        break;
      case MetricKind::string:
        target = std::string(reader_.string(content));
        break;
      case MetricKind::integers:
        readFlat<long long>(content, target);
        break;
      case MetricKind::reals:
        readFlat<double>(content, target);
        break;
      case MetricKind::strings:
        readFlat<std::string>(content, target);
        break;
      case MetricKind::list: {
        target = MetricList{};
        Frame frame;
        frame.list = &boost::get<MetricList>(target);
        frame.elements = ArrayCursor(reader_, content);
        push(frame, wrapper);
        return;
      }
      case MetricKind::map: {
        target = Metrics{};
        Frame frame;
        frame.map = &boost::get<Metrics>(target);
        frame.entries = ObjectCursor(reader_, content);
        push(frame, wrapper);
        return;
      }
    }
    wrapper.expectNoMore(kOneMember);
  }

  void push(Frame& frame, const ObjectCursor& wrapper) {
    frame.hasWrapper = true;
    frame.wrapper = wrapper;
    frames_.push_back(frame);
  }

  template <class Element>
  void readFlat(ondemand::value& content, MetricValue& target) {
    target = std::vector<Element>{};
    readField(reader_, content, boost::get<std::vector<Element>>(target));
  }

  Reader& reader_;
  std::vector<Frame> frames_;
  std::vector<std::pair<std::string_view, const char*>>* keyPositions_ = nullptr;
};

// The metrics of an event are read whole and taken in by add_metric once the event's name is
// known, wherever it stands: a metric that the name does not allow is refused at its key.
AnalyticsEvent readAnalyticsEvent(Reader& reader, ObjectAt object) {
  AnalyticsEvent read = defaultRecord<AnalyticsEvent>();
  Metrics* metrics = nullptr;
  std::string_view metricsName;
  std::vector<std::pair<std::string_view, const char*>> keyPositions;
  readRecord(reader, object, read,
             [&]<class T>(ondemand::value& item, T& member, std::string_view name) {
               if constexpr (std::is_same_v<T, Metrics>) {
                 metrics = &member;
                 metricsName = name;
                 MetricReader(reader).entries(item, member, keyPositions);
               } else {
                 readMember(reader, item, member, name);
               }
             });
  if (metrics == nullptr) return read;
  AnalyticsEvent event(read.name(), read.trigger_time());
  for (auto& [metricName, metric] : *metrics) {
    event.add_metric(metricName, std::move(metric));
    if (!event.get_metrics().contains(metricName)) {
      const auto keyAt =
          std::find_if(keyPositions.begin(), keyPositions.end(),
                       [&wanted = metricName](const auto& entry) { return entry.first == wanted; });
      reader.pushKey(metricsName);
      reader.pushKey(metricName);
      reader.fail(keyAt->second, "metric name \"" + metricName + "\" is not allowed for " +
                                     to_string(read.name()));
    }
  }
  return event;
}

// The state of an IntervalFold, read along the tables, each part checked as it is read by the
// checks beside the state (mqe/fold_state.hpp), so that a forged or damaged state is refused here
// rather than folded wrongly later.
//
// A state counts against maxElements what its text does not pay for: each kept record (an
// accumulator) written in fewer than kPaidRecordBytes, which however short decodes to a few
// hundred bytes. The rest decodes to a few times its own length at most, as a string decodes to
// its length: a union value or a range of numbers to 8 bytes (16 as its vector grows) for at
// least 2 written, a position to none beyond the record or value it belongs to, a record written
// at length to less than 5 bytes for each. The encoder writes no record that short, so that
// whatever a fold writes decodes again under any limit, however many intervals it folded.
constexpr std::ptrdiff_t kPaidRecordBytes = 128;

// Calls `visit(element)` for each element of an array of the state, which counts nothing itself.
template <class Visit>
void forEachPart(Reader& reader, ondemand::value& value, Visit visit) {
  forEachUncountedElement(reader, value, visit);
}

Position readPosition(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  Position position;
  std::size_t count = 0;
  forEachPart(reader, value, [&](ondemand::value& element) {
    switch (count++) {
      case 0:
        position.interval = reader.integer<std::uint32_t>(element);
        break;
      case 1:
        position.session = reader.integer<std::uint32_t>(element);
        break;
      case 2:
        position.stream = reader.integer<std::uint32_t>(element);
        break;
      case 3:
        position.item = reader.integer<std::uint64_t>(element);
        break;
      default:
        reader.fail(Reader::position(element), "a position has four numbers");
    }
  });
  if (count != 4) reader.fail(at, "a position has four numbers");
  return position;
}

Int128 readSum(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  const std::string_view text = reader.string(value);
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  constexpr UInt128 kLimit = UInt128{1} << 127;  // |INT128_MIN|
  UInt128 magnitude = 0;
  bool valid = !digits.empty() && (digits.size() == 1 || digits.front() != '0');
  for (const char c : digits) {
    if (!valid || c < '0' || c > '9' || magnitude > (kLimit - (c - '0')) / 10) {
      valid = false;
      break;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  if (!valid || (!negative && magnitude == kLimit)) {
    reader.fail(at, "a sum is a string of decimal digits within 128 bits");
  }
  return negative ? static_cast<Int128>(-magnitude) : static_cast<Int128>(magnitude);
}

// Fails at `at` with the fault, if any.
void refuse(Reader& reader, const char* at, Fault fault) {
  if (fault) reader.fail(at, fault);
}

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state,
                     const Context& context);

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::keep, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::latest, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

template <MergeRule rule, class T>
void readState(Reader& reader, ondemand::value& value, OrderFreeState<rule, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::mean, std::int64_t>& state, const Context& context) {
  const char* const at = Reader::position(value);
  state.sum = readSum(reader, value);
  refuse(reader, at, state.fault(context));
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::optMax, tl::optional<double>>& state, const Context& context) {
  const char* const at = Reader::position(value);
  readMembers(reader, objectAt(reader, value), state.kParts,
              [&](std::size_t index, ondemand::value& item) {
                switch (index) {
                  case 0:
                    readField(reader, item, state.first);
                    break;
                  case 1:
                    state.firstAt = readPosition(reader, item);
                    break;
                  case 2:
                    readField(reader, item, state.best);
                    break;
                  case 3:
                    state.bestAt = readPosition(reader, item);
                    break;
                }
              });
  refuse(reader, at, state.fault(context));
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::unionOf, std::vector<std::int64_t>>& state,
               const Context& context) {
  using State = FieldState<MergeRule::unionOf, std::vector<std::int64_t>>;
  const char* const at = Reader::position(value);
  // Each value among the others is checked against the first list as it is read, or, when the
  // first list comes after them, once it is read.
  bool othersRead = false;
  bool firstAfterOthers = false;
  readMembers(reader, objectAt(reader, value), State::kParts,
              [&](std::size_t index, ondemand::value& item) {
                if (index == 0) {
                  firstAfterOthers = othersRead;
                  forEachPart(reader, item, [&](ondemand::value& element) {
                    state.first.push_back(reader.integer<std::int64_t>(element));
                  });
                  state.indexFirst();
                } else if (index == 1) {
                  othersRead = true;
                  forEachPart(reader, item, [&](ondemand::value& pair) {
                    const char* const pairAt = Reader::position(pair);
                    State::Other other{};
                    std::size_t count = 0;
                    forEachPart(reader, pair, [&](ondemand::value& element) {
                      if (count == 0) other.value = reader.integer<std::int64_t>(element);
                      if (count == 1) other.at = readPosition(reader, element);
                      if (count++ > 1)
                        reader.fail(Reader::position(element), "a union value has two members");
                    });
                    if (count != 2) reader.fail(pairAt, "a union value has two members");
                    refuse(reader, pairAt, state.faultOfOther(other, context));
                    state.others.push_back(other);
                  });
                }
              });
  if (firstAfterOthers) refuse(reader, at, state.faultOfFirst());
}

template <FieldRecord T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::nested, T>& state,
               const Context& context) {
  readFieldStates<T>(reader, objectAt(reader, value), state.fields, context);
}

template <class Record>
void readAccumulator(Reader& reader, ondemand::value& value, Accumulator<Record>& accumulator,
                     const HeldNumbers& held) {
  const char* const at = Reader::position(value);
  // The fields are checked against the count and positions, which come before them; fields left
  // out are the defaults, and the count and positions must agree all the same.
  bool fieldsRead = false;
  readMembers(reader, objectAt(reader, value), Accumulator<Record>::kParts,
              [&](std::size_t index, ondemand::value& item) {
                switch (index) {
                  case 0:
                    accumulator.meta.count = reader.integer<std::uint64_t>(item);
                    break;
                  case 1:
                    accumulator.meta.first = readPosition(reader, item);
                    break;
                  case 2:
                    accumulator.meta.last = readPosition(reader, item);
                    break;
                  case 3:
                    fieldsRead = true;
                    refuse(reader, Reader::position(item), accumulator.faultOfCount(held));
                    readFieldStates<Record>(reader, objectAt(reader, item), accumulator.fields,
                                            Context{accumulator.meta, held});
                    break;
                }
              });
  if (!fieldsRead) refuse(reader, at, accumulator.faultOfCount(held));
  if (reader.here() - at < kPaidRecordBytes) reader.countElement(value);
}

template <class Element>
void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::keyed, std::vector<Element>>& state, const Context& context) {
  using State = FieldState<MergeRule::keyed, std::vector<Element>>;
  forEachPart(reader, value, [&](ondemand::value& element) {
    const char* const at = Reader::position(element);
    typename State::Slot slot;
    readMembers(reader, objectAt(reader, element), State::Slot::kParts,
                [&](std::size_t index, ondemand::value& item) {
                  if (index == 0) {
                    readAccumulator(reader, item, slot.main, context.held);
                  } else {
                    forEachPart(reader, item, [&](ondemand::value& extra) {
                      readAccumulator(reader, extra, slot.extra.emplace_back(), context.held);
                    });
                  }
                });
    refuse(reader, at,
           slot.main.meta.count == 0 ? "an element without records, or outside its owner's records"
                                     : state.faultOfSlot(slot, context));
    const auto key = State::keyOf(slot.main);
    state.slots.emplace_hint(state.slots.end(), key, std::move(slot));
  });
}

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state,
                     const Context& context) {
  readMembers(reader, object, kFieldNames<Record>, [&](std::size_t index, ondemand::value& item) {
    forEachIndex<Record>([&](auto field) {
      if (index == field) readState(reader, item, std::get<field>(state), context);
    });
  });
}

IntervalFold readIntervalFold(Reader& reader, ObjectAt object) {
  auto state = std::make_unique<FoldState>();
  bool numbersRead = false;
  bool fieldsRead = false;
  readMembers(reader, object, FoldState::kParts, [&](std::size_t index, ondemand::value& item) {
    if (index == 0) {
      numbersRead = true;
      forEachPart(reader, item, [&](ondemand::value& range) {
        const char* const at = Reader::position(range);
        NumberRange read{};
        std::size_t count = 0;
        forEachPart(reader, range, [&](ondemand::value& bound) {
          if (count == 0) read.first = reader.integer<std::uint32_t>(bound);
          if (count == 1) read.last = reader.integer<std::uint32_t>(bound);
          if (count++ > 1) reader.fail(Reader::position(bound), "a range has two numbers");
        });
        if (count != 2) reader.fail(at, "a range has two numbers");
        refuse(reader, at, state->faultOfRange(read));
        state->numbers.push_back(read);
      });
    } else if (index == 1) {
      fieldsRead = true;
      const char* const at = Reader::position(item);
      // The fields are checked against the numbers as they are read, in one pass.
      if (!numbersRead) reader.fail(at, "\"fields\" before \"numbers\"");
      const HeldNumbers held(state->numbers);
      const Meta intervals = state->intervals();
      readFieldStates<MQEInterval>(reader, objectAt(reader, item), state->fields,
                                   Context{intervals, held});
      refuse(reader, at, state->faultOfFields());
    }
  });
  // Fields left out are the defaults, which must agree with the numbers too.
  if (!fieldsRead) refuse(reader, object.at, state->faultOfFields());
  if (state->numbers.empty()) return IntervalFold{};
  return FoldAccess::make(std::move(state));
}

template <class T>
T read(Reader& reader, ObjectAt object) {
  if constexpr (std::is_same_v<T, IntervalFold>) {
    return readIntervalFold(reader, object);
  } else if constexpr (std::is_same_v<T, AnalyticsEvent>) {
    return readAnalyticsEvent(reader, object);
  } else {
    T record = defaultRecord<T>();
    readRecord(reader, object, record);
    return record;
  }
}

}  // namespace
}  // namespace detail

namespace detail {
namespace {

// The value of type T that `object`, starting at `at`, holds.
template <JsonRecord T>
T readObject(Reader& reader, ObjectAt object) {
  if constexpr (std::is_same_v<T, MetricValue>) {
    // A bare tree has no event to release it: a failure releases it here.
    MetricValue metric;
    ShallowOnFailure release(metric);
    MetricReader(reader).value(object.object, object.at, metric);
    release.dismiss();
    return metric;
  } else {
    return read<T>(reader, object);
  }
}

constexpr const char* kNotAKey = "a key is a string, number, boolean or null";

// Releases a bare metric tree without recursion, as a fault found after it drops it; other
// records go as they are.
template <class T>
void releaseDropped(T& record) {
  if constexpr (std::is_same_v<T, MetricValue>) makeShallow(record);
}

// The JSON text of a key, one for equal keys (see Enveloped::key).
std::string readKey(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  ondemand::json_type type;
  if (const auto error = value.type().get(type)) reader.fail(at, error);
  std::string key;
  switch (type) {
    case ondemand::json_type::string:
      appendJson(reader.string(value), key);
      break;
    case ondemand::json_type::number: {
      std::string_view token = value.raw_json_token();
      token = token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
      reader.number(value);
      key = token;
      break;
    }
    case ondemand::json_type::boolean:
      key = reader.boolean(value) ? "true" : "false";
      break;
    case ondemand::json_type::null:
      reader.null(value);
      key = "null";
      break;
    default:
      reader.fail(at, kNotAKey);
  }
  return key;
}

// The reference tokens of the JSON Pointer `pointer`, unescaped; none for "", the document.
std::vector<std::string> tokensOf(std::string_view pointer) {
  if (!isJsonPointer(pointer)) {
    throw std::invalid_argument("a JSON Pointer is empty or starts with '/': \"" +
                                std::string(pointer) + "\"");
  }
  std::vector<std::string> tokens;
  for (std::size_t at = 1; at <= pointer.size();) {
    const std::size_t end = std::min(pointer.find('/', at), pointer.size());
    std::string& token = tokens.emplace_back();
    for (std::size_t i = at; i < end; ++i) {
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token.push_back(pointer[++i] == '0' ? '~' : '/');
      } else {
        token.push_back(pointer[i]);
      }
    }
    at = end + 1;
  }
  return tokens;
}

// The array index a reference token names, if it names one: 0, or digits without a leading 0.
tl::optional<std::size_t> indexOf(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return tl::nullopt;
  std::size_t index = 0;
  const char* const end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, index);
  if (error != std::errc() || stop != end) return tl::nullopt;
  return index;
}

// Reads a record and its key out of an envelope in one walk over the document. The values on
// the pointers' paths are followed, their member names compared unescaped, a repeated one
// refused; every other value is validated as it is passed (Reader::skip). A key pointer that
// goes on into the record names the record's key member: the way to the key, not an unknown
// member; a member of the record's type is read as such, and the key found in it by a second
// walk once the document is known to be good.
class EnvelopeWalk {
 public:
  // The reference tokens still to follow below a value; none off the pointer's path.
  using Path = tl::optional<std::span<const std::string>>;

  EnvelopeWalk(std::string_view json, const Envelope& envelope, const DecodeOptions& options)
      : recordTokens_(tokensOf(envelope.record)),
        keyTokens_(envelope.key.map(tokensOf)),
        reader_(json, options) {}

  template <JsonRecord T>
  Enveloped<T> read() {
    tl::optional<T> record;
    try {
      ondemand::value root = reader_.rootValue();
      walk(root, std::span<const std::string>(recordTokens_), keyPath(), record);
      reader_.expectEnd();
      if (!record) reader_.failMissing(recordTokens_);
      if (keyTokens_ && !key_) {
        reader_.rewind();
        ondemand::value again = reader_.rootValue();
        findKey(again, keyPath());
        if (!key_) reader_.failMissing(*keyTokens_);
      }
    } catch (...) {
      if (record) releaseDropped(*record);
      throw;
    }
    return Enveloped<T>{std::move(*record), std::move(key_).value_or(std::string())};
  }

  // The key alone, the whole document validated (see scalarAt).
  tl::optional<std::string> keyAlone() {
    ondemand::value root = reader_.rootValue();
    findKey(root, keyPath());
    reader_.expectEnd();
    return std::move(key_);
  }

  // Reads the key at the end of `key` below `value`, validating the rest of it.
  void findKey(ondemand::value& value, Path key) {
    if (!key) {
      reader_.skip(value);
    } else if (key->empty()) {
      key_ = readKey(reader_, value);
    } else {
      descend(value, tl::nullopt, key,
              [&](ondemand::value& child, Path, Path childKey) { findKey(child, childKey); });
    }
  }

 private:
  Path keyPath() const {
    return keyTokens_ ? Path(std::span<const std::string>(*keyTokens_)) : Path();
  }

  static Path below(const Path& path) { return path->subspan(1); }

  template <JsonRecord T>
  void walk(ondemand::value& value, Path record, Path key, tl::optional<T>& out) {
    if (!record) {
      findKey(value, key);
    } else if (record->empty()) {
      readRecord(value, key, out);
    } else if (key && key->empty()) {
      // A key that holds the record is an object or array, which readKey refuses; a record
      // below a scalar is missing.
      key_ = readKey(reader_, value);
    } else {
      descend(value, record, key, [&](ondemand::value& child, Path childRecord, Path childKey) {
        walk(child, childRecord, childKey, out);
      });
    }
  }

  template <JsonRecord T>
  void readRecord(ondemand::value& value, Path key, tl::optional<T>& out) {
    const char* const at = Reader::position(value);
    ObjectAt object = objectAt(reader_, value);
    tl::optional<KeyMember> keyMember;
    if (key && !key->empty()) {
      object.keyMember = &keyMember.emplace(KeyMember{key->front(), *below(key), *this, false});
    }
    out.emplace(readObject<T>(reader_, object));
    if (key && key->empty()) reader_.fail(at, kNotAKey);
  }

  // Calls `visit(child, record, key)` for each member or element of `value`, with what is left
  // of each path below it; a scalar has nothing below it.
  template <class Visit>
  void descend(ondemand::value& value, const Path& record, const Path& key, Visit visit) {
    ondemand::json_type type;
    if (const auto error = value.type().get(type)) reader_.fail(Reader::position(value), error);
    if (type == ondemand::json_type::object) {
      bool recordSeen = false;
      bool keySeen = false;
      forEachMember(reader_, value, [&](const Reader::Key& name, ondemand::field& member) {
        const bool onRecord = record && record->front() == name.name;
        const bool onKey = key && key->front() == name.name;
        if ((onRecord && std::exchange(recordSeen, true)) ||
            (onKey && std::exchange(keySeen, true))) {
          reader_.failDuplicate(name);
        }
        visit(member.value(), onRecord ? below(record) : Path(), onKey ? below(key) : Path());
      });
    } else if (type == ondemand::json_type::array) {
      const tl::optional<std::size_t> recordIndex = record ? indexOf(record->front()) : tl::nullopt;
      const tl::optional<std::size_t> keyIndex = key ? indexOf(key->front()) : tl::nullopt;
      std::size_t index = 0;
      forEachUncountedElement(reader_, value, [&](ondemand::value& element) {
        visit(element, recordIndex == index ? below(record) : Path(),
              keyIndex == index ? below(key) : Path());
        ++index;
      });
    } else {
      reader_.skip(value);
    }
  }

  std::vector<std::string> recordTokens_;
  tl::optional<std::vector<std::string>> keyTokens_;
  Reader reader_;
  tl::optional<std::string> key_;
};

void readKeyMember(KeyMember& member, ondemand::value& value) {
  member.walk.findKey(value, member.below);
}

}  // namespace
}  // namespace detail

template <JsonRecord T>
T fromJson(std::string_view json, const DecodeOptions& options) {
  detail::Reader reader(json, options);
  const char* const rootAt = reader.here();
  T result = detail::readObject<T>(reader, {reader.rootObject(), rootAt});
  try {
    reader.expectEnd();
  } catch (...) {
    detail::releaseDropped(result);
    throw;
  }
  return result;
}

template <JsonRecord T>
Enveloped<T> fromJson(std::string_view json, const Envelope& envelope,
                      const DecodeOptions& options) {
  if (envelope.record.empty() && !envelope.key) return Enveloped<T>{fromJson<T>(json, options), {}};
  detail::EnvelopeWalk walk(json, envelope, options);
  return walk.read<T>();
}

KeyedNumbers numbersFromJson(std::string_view json, const DecodeOptions& options) {
  using detail::ondemand::field;
  using detail::ondemand::value;
  detail::Reader reader(json, options);
  KeyedNumbers read;
  bool keySeen = false;
  bool numbersSeen = false;
  const char* const rootAt = reader.here();
  detail::forEachMember(
      reader, reader.rootObject(), rootAt, [&](const detail::Reader::Key& name, field& member) {
        value& item = member.value();
        if (name.name == "key") {
          if (std::exchange(keySeen, true)) reader.failDuplicate(name);
          read.key = detail::readKey(reader, item);
        } else if (name.name == "numbers") {
          if (std::exchange(numbersSeen, true)) reader.failDuplicate(name);
          detail::forEachElement(reader, item, [&](value& range) {
            const char* const at = detail::Reader::position(range);
            IntervalNumbers::Range bounds{};
            std::size_t count = 0;
            detail::forEachUncountedElement(reader, range, [&](value& bound) {
              if (count == 0) bounds.first = reader.integer<std::uint32_t>(bound);
              if (count == 1) bounds.last = reader.integer<std::uint32_t>(bound);
              if (count++ > 1)
                reader.fail(detail::Reader::position(bound), "a range has two numbers");
            });
            if (count != 2) reader.fail(at, "a range has two numbers");
            if (bounds.first > bounds.last) reader.fail(at, "a range ends below its first number");
            read.numbers.add(bounds);
          });
        } else {
          reader.fail(name.at, "unknown member \"" + std::string(name.name) + "\"");
        }
      });
  reader.expectEnd();
  if (!numbersSeen) reader.failMissing({"numbers"});
  return read;
}

tl::optional<std::string> scalarAt(std::string_view json, std::string_view pointer,
                                   const DecodeOptions& options) {
  return detail::EnvelopeWalk(json, Envelope{"", pointer}, options).keyAlone();
}

// Both decoders of every type the JSON form covers: of a document, and inside an envelope.
#define METRICSTYPES_DECODERS(T)                                                          \
  template METRICSTYPES_JSON_API T fromJson(std::string_view, const DecodeOptions&);      \
  template METRICSTYPES_JSON_API Enveloped<T> fromJson(std::string_view, const Envelope&, \
                                                       const DecodeOptions&)
METRICSTYPES_DECODERS(MQEIntervalSessionCommon);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmit);
METRICSTYPES_DECODERS(MQESrtpUnprotectErrorDetails);
METRICSTYPES_DECODERS(MQEIntervalSessionReceive);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitCommon);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitAudio);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitVideo);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveCommon);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveAudio);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveVideo);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmitAudio);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmitVideo);
METRICSTYPES_DECODERS(MQEIntervalSessionReceiveAudio);
METRICSTYPES_DECODERS(MQEIntervalSessionReceiveVideo);
METRICSTYPES_DECODERS(MQEInterval);
METRICSTYPES_DECODERS(ClientError);
METRICSTYPES_DECODERS(DiagnosticEvent);
METRICSTYPES_DECODERS(MetricValue);
METRICSTYPES_DECODERS(AnalyticsEvent);
METRICSTYPES_DECODERS(IntervalFold);
#undef METRICSTYPES_DECODERS

}  // namespace metricstypes

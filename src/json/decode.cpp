// The JSON decoder: media quality records along their field tables, the other records member by
// member, metric trees with an explicit stack.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "errors/client_error_access.hpp"
#include "json/reader.hpp"
#include "json/wire_form.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "mqe/fold_access.hpp"

namespace metricstypes {
namespace detail {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// Calls `visit(key, member)` for every member of `object`, with the member's name on the path.
template <class Visit>
void forEachMember(Reader& reader, ondemand::object object, Visit visit) {
  ondemand::object_iterator at;
  ondemand::object_iterator end;
  if (const auto error = object.begin().get(at)) reader.fail(reader.here(), error);
  if (const auto error = object.end().get(end)) reader.fail(reader.here(), error);
  // Reader::nextMember's steps, with each member left where simdjson builds it: copying it into
  // a variable, as nextMember does, reloads it in wider pieces than it was just stored, a
  // store-forwarding stall that cost about a fifth of decoding a record.
  for (bool started = false;; started = true) {
    if (started) ++at;
    if (at == end) break;
    auto next = *at;
    if (const auto error = next.error()) reader.fail(reader.here(), error);
    ondemand::field& member = next.value_unsafe();
    const Reader::Key key = reader.key(member);
    reader.pushKey(key.name);
    visit(key, member);
    reader.pop();
  }
  reader.left();
}

// Calls `visit(element)` for every element of the array `value` holds, with its index on the
// path.
template <class Visit>
void forEachElement(Reader& reader, ondemand::value& value, Visit visit) {
  ondemand::array array = reader.array(value);
  ondemand::array_iterator at;
  ondemand::array_iterator end;
  if (const auto error = array.begin().get(at)) reader.fail(reader.here(), error);
  if (const auto error = array.end().get(end)) reader.fail(reader.here(), error);
  ondemand::value element;
  std::size_t index = 0;
  for (bool started = false; reader.nextElement(at, end, started, element); started = true) {
    reader.pushIndex(index++);
    reader.countElement(element);
    visit(element);
    reader.pop();
  }
  reader.left();
}

// The members an object may have: finds each by name, rejects duplicates and, unless told to
// skip them, unknown names.
template <std::size_t count>
class Members {
 public:
  static constexpr std::size_t kSkipped = count;

  Members(Reader& reader, const std::array<std::string_view, count>& names)
      : reader_(reader), names_(names) {}

  // The index of `key` among the names, or kSkipped for an ignored unknown member (read and
  // dropped here).
  std::size_t find(const Reader::Key& key, ondemand::field& member) {
    // Members mostly come in the order they are written: try the one after the last first.
    std::size_t index = next_ < count && names_[next_] == key.name ? next_ : indexOf(key.name);
    if (index == count) {
      if (!reader_.options().ignoreUnknownFields) {
        reader_.fail(key.at, "unknown member \"" + std::string(key.name) + "\"");
      }
      if (!unknown_.insert(key.name).second) reader_.failDuplicate(key);
      reader_.skip(member.value());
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
  std::array<bool, count> seen_{};
  std::unordered_set<std::string_view> unknown_;  // the names of the members skipped
  std::size_t next_ = 0;
};

// An object about to be read, and where it starts.
struct ObjectAt {
  ondemand::object object;
  const char* at;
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
  Members members(reader, names);
  forEachMember(reader, object.object, [&](const Reader::Key& key, ondemand::field& member) {
    const std::size_t index = members.find(key, member);
    if (index != Members<count>::kSkipped) visit(index, member.value());
  });
  if (reader.options().requireAllMembers) members.requireAll(object.at);
}

template <FieldRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record);

template <class T>
void readField(Reader& reader, ondemand::value& value, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = reader.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    out = reader.integer<T>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out = reader.number(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = reader.string(value);
  } else if constexpr (FieldRecord<T>) {
    readRecord(reader, objectAt(reader, value), out);
  } else if constexpr (requires { out.has_value(); }) {
    if (reader.null(value)) {
      out.reset();
    } else {
      readField(reader, value, out.emplace());
    }
  } else {
    forEachElement(reader, value, [&](ondemand::value& element) {
      readField(reader, element, out.emplace_back());
    });
  }
}

template <FieldRecord Record>
constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(fields<Record>)>>;

template <FieldRecord Record>
constexpr auto kFieldNames = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.name...};
    },
    fields<Record>);

template <FieldRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record) {
  readMembers(reader, object, kFieldNames<Record>, [&](std::size_t index, ondemand::value& item) {
    [&]<std::size_t... field>(std::index_sequence<field...>) {
      // The field whose index this is, found by a chain of comparisons the compiler unrolls.
      static_cast<void>(
          ((index == field &&
            (readField(reader, item, record.*(std::get<field>(fields<Record>).member)), true)) ||
           ...));
    }
    (std::make_index_sequence<kFieldCount<Record>>{});
  });
}

ClientError readClientError(Reader& reader, ObjectAt object) {
  using namespace wire::client_error;
  error::category category{};
  error::name name{};
  error::severity severity{};
  ClientError::shown_to_user shownToUser{};
  tl::optional<std::string> errorDescription;
  tl::optional<long long> errorCode;
  tl::optional<long long> httpCode;
  tl::optional<std::vector<std::string>> errorData;
  readMembers(reader, object, kMembers, [&](std::size_t index, ondemand::value& item) {
    switch (index) {
      case kCategory:
        category = reader.wireString(item, &error::from_string<error::category>, "error::category");
        break;
      case kName:
        name = reader.wireString(item, &error::from_string<error::name>, "error::name");
        break;
      case kSeverity:
        severity = reader.enumerator<error::severity>(item, wire::kSeverityNames, "severity");
        break;
      case kShownToUser:
        shownToUser = reader.enumerator<ClientError::shown_to_user>(item, wire::kShownToUserNames,
                                                                    "shownToUser");
        break;
      case kErrorDescription:
        readField(reader, item, errorDescription);
        break;
      case kErrorCode:
        readField(reader, item, errorCode);
        break;
      case kHttpCode:
        readField(reader, item, httpCode);
        break;
      case kErrorData:
        readField(reader, item, errorData);
        break;
    }
  });
  ClientError error(category, name, severity, shownToUser);
  ClientErrorAccess::errorDescription(error) = std::move(errorDescription);
  ClientErrorAccess::errorCode(error) = errorCode;
  ClientErrorAccess::httpCode(error) = httpCode;
  ClientErrorAccess::errorData(error) = std::move(errorData);
  return error;
}

DiagnosticEvent readDiagnosticEvent(Reader& reader, ObjectAt object) {
  using namespace wire::diagnostic_event;
  DiagnosticEvent::Name name{};
  bool reachable = false;
  tl::optional<MediaType> mediaType;
  std::vector<ClientError> errors;
  tl::optional<ReachabilityStatus> reachabilityStatus;
  std::chrono::system_clock::time_point time;
  readMembers(reader, object, kMembers, [&](std::size_t index, ondemand::value& item) {
    switch (index) {
      case kName:
        name = reader.wireString(item, &DiagnosticEvent::nameFromString, "DiagnosticEvent::Name");
        break;
      case kReachable:
        reachable = reader.boolean(item);
        break;
      case kMediaType:
        mediaType.reset();
        if (!reader.null(item)) {
          mediaType = reader.wireString(item, &mediaTypeFromString, "MediaType");
        }
        break;
      case kErrors:
        forEachElement(reader, item, [&](ondemand::value& element) {
          errors.push_back(readClientError(reader, objectAt(reader, element)));
        });
        break;
      case kReachabilityStatus:
        reachabilityStatus.reset();
        if (!reader.null(item)) {
          reachabilityStatus =
              reader.wireString(item, &reachabilityStatusFromString, "ReachabilityStatus");
        }
        break;
      case kTime:
        time = reader.time(item);
        break;
    }
  });
  DiagnosticEvent event(name, time);
  if (reachabilityStatus) event.reachabilityStatus(*reachabilityStatus);
  event.reachable = reachable;  // as written: not derived from the status
  event.mediaType = mediaType;
  event.errors = std::move(errors);
  return event;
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
    open(value, at, target);
    drain();
  }

  // Reads an object of named metric values into `target`, as the metrics of an event, noting
  // where each name stands in `keyPositions`.
  void entries(ondemand::value& value, Metrics& target,
               std::vector<std::pair<std::string_view, const char*>>& keyPositions) {
    keyPositions_ = &keyPositions;
    Frame frame{};
    frame.map = &target;
    beginMembers(reader_.object(value), frame.entryAt, frame.entryEnd);
    frames_.push_back(frame);
    drain();
  }

 private:
  // A list or map being filled, and the one-member object around it.
  struct Frame {
    bool hasWrapper;
    ondemand::object_iterator wrapperAt, wrapperEnd;
    MetricList* list;
    ondemand::array_iterator elementAt, elementEnd;
    std::size_t nextIndex;
    Metrics* map;
    ondemand::object_iterator entryAt, entryEnd;
    bool started;
    std::size_t pathSegments;  // to drop from the path once the list or map is done
  };

  void beginMembers(ondemand::object object, ondemand::object_iterator& at,
                    ondemand::object_iterator& end) {
    if (const auto error = object.begin().get(at)) reader_.fail(reader_.here(), error);
    if (const auto error = object.end().get(end)) reader_.fail(reader_.here(), error);
  }

  // Reads the next element or entry of the innermost open list or map, or closes it, until
  // none is open.
  void drain() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const bool started = std::exchange(frame.started, true);
      if (frame.list != nullptr) {
        ondemand::value element;
        if (reader_.nextElement(frame.elementAt, frame.elementEnd, started, element)) {
          reader_.pushIndex(frame.nextIndex++);
          reader_.countElement(element);
          MetricValue& slot = appendElement(*frame.list);
          if (open(element, slot)) {
            ++frames_.back().pathSegments;
          } else {
            reader_.pop();
          }
          continue;
        }
      } else {
        ondemand::field member;
        if (reader_.nextMember(frame.entryAt, frame.entryEnd, started, member)) {
          const Reader::Key key = reader_.key(member);
          if (frames_.size() == 1 && keyPositions_ != nullptr) {
            keyPositions_->emplace_back(key.name, key.at);
          }
          const auto [entry, inserted] = frame.map->try_emplace(std::string(key.name));
          reader_.pushKey(entry->first);
          if (!inserted) reader_.failDuplicate(key);
          reader_.countElement(member.value());
          if (open(member.value(), entry->second)) {
            ++frames_.back().pathSegments;
          } else {
            reader_.pop();
          }
          continue;
        }
      }
      close();
    }
  }

  // Closes the innermost list or map: its array or object, then the one-member object around it.
  void close() {
    Frame frame = frames_.back();
    frames_.pop_back();
    reader_.left();
    if (frame.hasWrapper) endWrapper(frame.wrapperAt, frame.wrapperEnd);
    for (std::size_t i = 0; i < frame.pathSegments; ++i) reader_.pop();
  }

  void endWrapper(ondemand::object_iterator& at, const ondemand::object_iterator& end) {
    ondemand::field extra;
    if (reader_.nextMember(at, end, true, extra)) {
      reader_.fail(Reader::position(extra), "a MetricValue has one member only");
    }
    reader_.left();
  }

  // Reads the metric `value` whole into `target`, or, for a nested list or map, opens it for
  // drain() to fill and returns true.
  bool open(ondemand::value& value, MetricValue& target) {
    const char* const at = Reader::position(value);
    return open(reader_.object(value), at, target);
  }

  bool open(ondemand::object value, const char* at, MetricValue& target) {
    Frame frame{};
    frame.hasWrapper = true;
    beginMembers(value, frame.wrapperAt, frame.wrapperEnd);
    ondemand::field member;
    if (!reader_.nextMember(frame.wrapperAt, frame.wrapperEnd, false, member)) {
      reader_.fail(at, "expected one member naming a MetricValue alternative");
    }
    const Reader::Key key = reader_.key(member);
    const auto& names = wire::kMetricAlternatives;
    const auto alternative =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), key.name) - names.begin());
    reader_.pushKey(key.name);
    ondemand::value& content = member.value();
    switch (alternative) {
      case 0:
        target = Bool(reader_.boolean(content));
        break;
      case 1:
        target = std::chrono::seconds(reader_.integer<std::chrono::seconds::rep>(content));
        break;
      case 2:
        target = reader_.integer<long long>(content);
        break;
      case 3:
        target = reader_.integer<unsigned long long>(content);
        break;
      case 4:
        target = reader_.number(content);
        break;
      case 5:
        target = std::string(reader_.string(content));
        break;
      case 6:
        readFlat<long long>(content, target);
        break;
      case 7:
        readFlat<double>(content, target);
        break;
      case 8:
        readFlat<std::string>(content, target);
        break;
      case wire::kListAlternative:
        target = MetricList{};
        frame.list = &boost::get<MetricList>(target);
        {
          ondemand::array array = reader_.array(content);
          if (const auto error = array.begin().get(frame.elementAt))
            reader_.fail(reader_.here(), error);
          if (const auto error = array.end().get(frame.elementEnd))
            reader_.fail(reader_.here(), error);
        }
        frame.pathSegments = 1;
        frames_.push_back(frame);
        return true;
      case wire::kMapAlternative:
        target = Metrics{};
        frame.map = &boost::get<Metrics>(target);
        beginMembers(reader_.object(content), frame.entryAt, frame.entryEnd);
        frame.pathSegments = 1;
        frames_.push_back(frame);
        return true;
      default:
        reader_.fail(key.at, "unknown MetricValue alternative \"" + std::string(key.name) + "\"");
    }
    reader_.pop();
    endWrapper(frame.wrapperAt, frame.wrapperEnd);
    return false;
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

AnalyticsEvent readAnalyticsEvent(Reader& reader, ObjectAt object) {
  using namespace wire::analytics_event;
  AnalyticsEvent::event_name name{};
  std::chrono::system_clock::time_point triggerTime;
  Metrics metrics;
  ShallowOnFailure releaseMetrics(metrics);
  std::vector<std::pair<std::string_view, const char*>> keyPositions;
  readMembers(reader, object, kMembers, [&](std::size_t index, ondemand::value& item) {
    switch (index) {
      case kName:
        name = reader.wireString(item, &from_string<AnalyticsEvent::event_name>,
                                 "AnalyticsEvent::event_name");
        break;
      case kTriggerTime:
        triggerTime = reader.time(item);
        break;
      case kMetrics:
        MetricReader(reader).entries(item, metrics, keyPositions);
        break;
    }
  });
  AnalyticsEvent event(name, triggerTime);
  for (auto& [metricName, metric] : metrics) {
    event.add_metric(metricName, std::move(metric));
    if (!event.get_metrics().contains(metricName)) {
      const auto keyAt =
          std::find_if(keyPositions.begin(), keyPositions.end(),
                       [&wanted = metricName](const auto& entry) { return entry.first == wanted; });
      reader.pushKey(kMembers[kMetrics]);
      reader.pushKey(metricName);
      reader.fail(keyAt->second,
                  "metric name \"" + metricName + "\" is not allowed for " + to_string(name));
    }
  }
  return event;
}

// The state of an IntervalFold, read field by field along the tables and checked against the
// invariants that adding and combining keep, so that a forged or damaged state is refused here
// rather than folded wrongly later.

Position readPosition(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  Position position;
  std::size_t count = 0;
  forEachElement(reader, value, [&](ondemand::value& element) {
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

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state, const Meta& meta);

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::keep, T>& state,
               const Meta&) {
  readField(reader, value, state.value);
}

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::latest, T>& state,
               const Meta&) {
  readField(reader, value, state.value);
}

template <MergeRule rule, class T>
void readState(Reader& reader, ondemand::value& value, OrderFreeState<rule, T>& state,
               const Meta&) {
  readField(reader, value, state.value);
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::mean, std::int64_t>& state, const Meta& meta) {
  const char* const at = Reader::position(value);
  state.sum = readSum(reader, value);
  const Int128 count = static_cast<Int128>(meta.count);
  if (state.sum > count * std::numeric_limits<std::int64_t>::max() ||
      state.sum < count * std::numeric_limits<std::int64_t>::min()) {
    reader.fail(at, "the sum of " + std::to_string(meta.count) + " int64 values is out of range");
  }
}

// Whether a record at `at` is one of those an accumulator spanning `meta` can hold.
bool within(const Position& at, const Meta& meta) {
  return !(at < meta.first) && !(meta.last < at);
}

Position recordOf(Position at) {
  at.item = 0;
  return at;
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::optMax, tl::optional<double>>& state, const Meta& meta) {
  const char* const at = Reader::position(value);
  readMembers(reader, objectAt(reader, value), wire::fold_state::kOptMaxMembers,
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
  const bool consistent =
      state.first
          ? within(state.firstAt, meta) &&
                (std::isnan(*state.first) || (state.best && !(*state.best < *state.first))) &&
                (!state.best || (!std::isnan(*state.best) && within(state.bestAt, meta) &&
                                 !(state.bestAt < state.firstAt)))
          : !state.best && state.firstAt == Position{} && state.bestAt == Position{};
  if (!consistent) reader.fail(at, "inconsistent optMax state");
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::unionOf, std::vector<std::int64_t>>& state, const Meta& meta) {
  using State = FieldState<MergeRule::unionOf, std::vector<std::int64_t>>;
  const char* const at = Reader::position(value);
  const auto inFirst = [&](std::int64_t wanted) {
    return std::find(state.first.begin(), state.first.end(), wanted) != state.first.end();
  };
  // Each value among the others is checked against the first list as it is read, or, when the
  // first list comes after them, once it is read.
  bool othersRead = false;
  bool firstAfterOthers = false;
  readMembers(reader, objectAt(reader, value), wire::fold_state::kUnionMembers,
              [&](std::size_t index, ondemand::value& item) {
                if (index == 0) {
                  firstAfterOthers = othersRead;
                  readField(reader, item, state.first);
                } else if (index == 1) {
                  othersRead = true;
                  forEachElement(reader, item, [&](ondemand::value& pair) {
                    const char* const pairAt = Reader::position(pair);
                    State::Other other{};
                    std::size_t count = 0;
                    forEachElement(reader, pair, [&](ondemand::value& element) {
                      if (count == 0) other.value = reader.integer<std::int64_t>(element);
                      if (count == 1) other.at = readPosition(reader, element);
                      if (count++ > 1)
                        reader.fail(Reader::position(element), "a union value has two members");
                    });
                    if (count != 2) reader.fail(pairAt, "a union value has two members");
                    if ((!state.others.empty() && !(state.others.back().value < other.value)) ||
                        inFirst(other.value) || !(meta.first < recordOf(other.at)) ||
                        meta.last < recordOf(other.at)) {
                      reader.fail(pairAt,
                                  "union values out of order, repeated or outside their record");
                    }
                    state.others.push_back(other);
                  });
                }
              });
  if (!firstAfterOthers) return;
  for (const State::Other& other : state.others) {
    if (inFirst(other.value)) reader.fail(at, "a union value both in the first list and after it");
  }
}

template <FieldRecord T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::nested, T>& state,
               const Meta& meta) {
  readFieldStates<T>(reader, objectAt(reader, value), state.fields, meta);
}

template <class Record>
void readAccumulator(Reader& reader, ondemand::value& value, Accumulator<Record>& accumulator) {
  const char* const at = Reader::position(value);
  const auto checkCount = [&](const char* where) {
    const Meta& meta = accumulator.meta;
    if (meta.count == 0 || meta.last < meta.first ||
        (meta.count == 1) != (meta.first == meta.last)) {
      reader.fail(where, "a record count of 0, or one that its positions contradict");
    }
  };
  // The fields are checked against the count and positions, which come before them; fields left
  // out are the defaults, and the count and positions must agree all the same.
  bool fieldsRead = false;
  readMembers(reader, objectAt(reader, value), wire::fold_state::kAccumulatorMembers,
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
                    checkCount(Reader::position(item));
                    readFieldStates<Record>(reader, objectAt(reader, item), accumulator.fields,
                                            accumulator.meta);
                    break;
                }
              });
  if (!fieldsRead) checkCount(at);
}

template <class Element>
void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::keyed, std::vector<Element>>& state, const Meta& meta) {
  using State = FieldState<MergeRule::keyed, std::vector<Element>>;
  forEachElement(reader, value, [&](ondemand::value& element) {
    const char* const at = Reader::position(element);
    typename State::Slot slot;
    readMembers(reader, objectAt(reader, element), wire::fold_state::kSlotMembers,
                [&](std::size_t index, ondemand::value& item) {
                  if (index == 0) {
                    readAccumulator(reader, item, slot.main);
                  } else {
                    forEachElement(reader, item, [&](ondemand::value& extra) {
                      readAccumulator(reader, extra, slot.extra.emplace_back());
                    });
                  }
                });
    const auto key = State::keyOf(slot.main);
    // A stream stands where its session record does, and further on in that record.
    const auto owner = [](Position record) {
      if constexpr (State::kStreams) record.stream = 0;
      return recordOf(record);
    };
    if (slot.main.meta.count == 0 || !within(owner(slot.main.meta.first), meta) ||
        !within(owner(slot.main.meta.last), meta)) {
      reader.fail(at, "an element without records, or outside its owner's records");
    }
    if (!state.slots.empty() && !(state.slots.rbegin()->first < key)) {
      reader.fail(at, "elements out of key order or repeated");
    }
    for (std::size_t i = 0; i < slot.extra.size(); ++i) {
      const Accumulator<Element>& extra = slot.extra[i];
      const Position& previous = i == 0 ? slot.main.meta.first : slot.extra[i - 1].meta.first;
      if (!State::kStreams || extra.meta.count != 1 || State::keyOf(extra) != key ||
          !State::sameRecord(slot.main.meta.first, meta.first) ||
          !State::sameRecord(extra.meta.first, meta.first) || !(previous < extra.meta.first)) {
        reader.fail(at, "a repeated key that is not one of the first record's own elements");
      }
    }
    state.slots.emplace_hint(state.slots.end(), key, std::move(slot));
  });
}

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state,
                     const Meta& meta) {
  readMembers(reader, object, kFieldNames<Record>, [&](std::size_t index, ondemand::value& item) {
    forEachIndex<Record>([&](auto field) {
      if (index == field) readState(reader, item, std::get<field>(state), meta);
    });
  });
}

IntervalFold readIntervalFold(Reader& reader, ObjectAt object) {
  auto state = std::make_unique<FoldState>();
  // The interval's own fields agree with the numbers: an empty fold has default fields only.
  const auto checkFields = [&](const char* at) {
    if (state->numbers.empty() ? !(state->fields == RecordState<MQEInterval>{})
                               : std::get<0>(state->fields).value != state->numbers.front().first) {
      reader.fail(at, state->numbers.empty() ? "fields in a fold of no intervals"
                                             : "intervalNumber is not the lowest number held");
    }
  };
  bool numbersRead = false;
  bool fieldsRead = false;
  readMembers(
      reader, object, wire::fold_state::kMembers, [&](std::size_t index, ondemand::value& item) {
        if (index == 0) {
          numbersRead = true;
          forEachElement(reader, item, [&](ondemand::value& range) {
            const char* const at = Reader::position(range);
            NumberRange read{};
            std::size_t count = 0;
            forEachElement(reader, range, [&](ondemand::value& bound) {
              if (count == 0) read.first = reader.integer<std::uint32_t>(bound);
              if (count == 1) read.last = reader.integer<std::uint32_t>(bound);
              if (count++ > 1) reader.fail(Reader::position(bound), "a range has two numbers");
            });
            if (count != 2 || read.last < read.first ||
                (!state->numbers.empty() &&
                 std::uint64_t{state->numbers.back().last} + 1 >= read.first)) {
              reader.fail(at, "ranges of numbers are pairs, sorted, apart and not touching");
            }
            state->numbers.push_back(read);
          });
        } else if (index == 1) {
          fieldsRead = true;
          const char* const at = Reader::position(item);
          // The fields are checked against the numbers as they are read, in one pass.
          if (!numbersRead) reader.fail(at, "\"fields\" before \"numbers\"");
          // Sessions stand in the intervals held.
          const bool empty = state->numbers.empty();
          const Meta meta{0, Position{empty ? 1 : state->numbers.front().first, 0, 0, 0},
                          Position{empty ? 0 : state->numbers.back().last, ~std::uint32_t{0},
                                   ~std::uint32_t{0}, ~std::uint64_t{0}}};
          readFieldStates<MQEInterval>(reader, objectAt(reader, item), state->fields, meta);
          checkFields(at);
        }
      });
  // Fields left out are the defaults, which must agree with the numbers too.
  if (!fieldsRead) checkFields(object.at);
  if (state->numbers.empty()) return IntervalFold{};
  return FoldAccess::make(std::move(state));
}

template <class T>
T read(Reader& reader, ObjectAt object) {
  if constexpr (FieldRecord<T>) {
    T record;
    readRecord(reader, object, record);
    return record;
  } else if constexpr (std::is_same_v<T, ClientError>) {
    return readClientError(reader, object);
  } else if constexpr (std::is_same_v<T, DiagnosticEvent>) {
    return readDiagnosticEvent(reader, object);
  } else if constexpr (std::is_same_v<T, IntervalFold>) {
    return readIntervalFold(reader, object);
  } else {
    return readAnalyticsEvent(reader, object);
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
      reader.fail(at, "a key is a string, number, boolean or null");
  }
  return key;
}

void checkPointer(std::string_view pointer) {
  if (!isJsonPointer(pointer)) {
    throw std::invalid_argument("a JSON Pointer is empty or starts with '/': \"" +
                                std::string(pointer) + "\"");
  }
}

}  // namespace
}  // namespace detail

template <JsonRecord T>
T fromJson(std::string_view json, const DecodeOptions& options) {
  detail::Reader reader(json, options);
  const char* const rootAt = reader.here();
  T result = detail::readObject<T>(reader, {reader.rootObject(), rootAt});
  reader.expectEnd();
  return result;
}

template <JsonRecord T>
Enveloped<T> fromJson(std::string_view json, const Envelope& envelope,
                      const DecodeOptions& options) {
  detail::checkPointer(envelope.record);
  if (envelope.key) detail::checkPointer(*envelope.key);
  detail::Reader reader(json, options);
  // The document as a whole first, so that a line cut short or followed by more is reported as
  // such, not as a record missing at its pointer.
  const bool enveloped = !envelope.record.empty() || envelope.key;
  if (enveloped) reader.expectOneValue();
  std::vector<std::string> tokens;
  T record = [&] {
    if (envelope.record.empty()) {
      const char* const rootAt = reader.here();
      T read = detail::readObject<T>(reader, {reader.rootObject(), rootAt});
      reader.expectEnd();
      return read;
    }
    detail::ondemand::value value = reader.valueAt(envelope.record, tokens);
    T read = detail::readObject<T>(reader, detail::objectAt(reader, value));
    for (std::size_t i = 0; i < tokens.size(); ++i) reader.pop();
    return read;
  }();
  std::string key;
  if (envelope.key) {
    detail::ondemand::value value = reader.valueAt(*envelope.key, tokens);
    key = detail::readKey(reader, value);
    for (std::size_t i = 0; i < tokens.size(); ++i) reader.pop();
  }
  return Enveloped<T>{std::move(record), std::move(key)};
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

// Analytics events: named, time-stamped maps of named metric values.
//
// A MetricValue is a recursive tagged union: a scalar, a flat list, or a nested list or map of
// further metric values. An AnalyticsEvent keeps only the metrics whose names its event name
// allows:
//
//   AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
//   event.add_metric("in_call", 42);                       // kept, as long long
//   event.add_metric("In_call", 42);                       // dropped silently
//   event.add_metric("idle", std::chrono::minutes(3));     // kept, as 180 seconds
//   event.add_metric("sum", metrics::map({{"calls", 3}, {"rates", std::vector<float>{0.5F}}}));
//
// Bool and AnalyticsEvent have == and a std::hash that agrees with it; metricHash hashes a
// MetricValue the same way. AnalyticsEvent has a member table (<metricstypes/members.hpp>) that
// the JSON and text forms walk.
#ifndef METRICSTYPES_ANALYTICS_EVENT_HPP
#define METRICSTYPES_ANALYTICS_EVENT_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mpl/size.hpp>
#include <boost/variant.hpp>
#include <tl/optional.hpp>

#include "metricstypes/detail/chrono.hpp"
#include "metricstypes/detail/from_string.hpp"
#include "metricstypes/detail/hash.hpp"
#include "metricstypes/export.hpp"
#include "metricstypes/members.hpp"

namespace metricstypes {

// A boolean metric, a type of its own so that it never competes with the numeric alternatives
// of MetricValue.
struct Bool {
  // False. User-provided and not noexcept on purpose: the variant then picks std::chrono::seconds
  // as the alternative a value falls back to when an assignment fails.
  Bool() {}
  // Holds `b`. Explicit, so that a string literal converts to std::string only.
  explicit Bool(bool b) : value(b) {}

  // The boolean held.
  explicit operator bool() const noexcept { return value; }

  bool operator==(const Bool&) const = default;

  bool value = false;
};

// The value of one metric. which() gives the alternative, an index fixed as listed (MetricKind,
// below, names them): 0 Bool, 1 seconds, 2 long long, 3 unsigned long long, 4 double, 5 string,
// 6 list of long long, 7 list of double, 8 list of string, 9 nested list, 10 nested map (keys in
// byte-wise order). A default value holds Bool false. Copying a value copies the whole tree below
// it. The variant's own copy, comparison and destruction recurse once per level of the tree;
// AnalyticsEvent's members do not (see below).
using MetricValue =
    boost::make_recursive_variant<Bool, std::chrono::seconds, long long, unsigned long long, double,
                                  std::string, std::vector<long long>, std::vector<double>,
                                  std::vector<std::string>, std::vector<boost::recursive_variant_>,
                                  std::map<std::string, boost::recursive_variant_>>::type;

// The alternative a MetricValue holds, as which() numbers it. Its wire string names the one member
// of the value's JSON form: "bool", "seconds", "int", "uint", "double", "string", "ints",
// "doubles", "strings", "list", "map".
enum class MetricKind : std::int32_t {
  boolean = 0,           // Bool
  seconds = 1,           // std::chrono::seconds
  integer = 2,           // long long
  unsigned_integer = 3,  // unsigned long long
  real = 4,              // double
  string = 5,            // std::string
  integers = 6,          // std::vector<long long>
  reals = 7,             // std::vector<double>
  strings = 8,           // std::vector<std::string>
  list = 9,              // std::vector<MetricValue>
  map = 10,              // std::map<std::string, MetricValue>
};
// The number of MetricKind enumerators, numbered from 0: one per alternative of MetricValue.
inline constexpr std::size_t metricKindCount = 11;
static_assert(metricKindCount == boost::mpl::size<MetricValue::types>::value);

// The alternative `value` holds.
inline MetricKind metricKind(const MetricValue& value) noexcept {
  return static_cast<MetricKind>(value.which());
}

// Releases everything in the list or map that `value` holds, however deep, without recursion and
// without allocating, and leaves that list or map empty (a scalar stays as it is). Call it before
// destroying a deep tree that no AnalyticsEvent holds: Boost's own destruction recurses once per
// level (an event releases its trees this way itself).
METRICSTYPES_API void makeShallow(MetricValue& value) noexcept;
namespace detail {

// Built-in arithmetic types that add_metric converts to an alternative of its own choosing (no
// integer wider than long long: it would not fit).
template <class T>
concept MetricArithmetic = std::is_arithmetic_v<T> &&
    (std::is_floating_point_v<T> || sizeof(T) <= sizeof(long long));

// String-like types that add_metric stores as a std::string: character pointers and arrays,
// std::string_view. A std::string goes to the MetricValue overload, which moves it in.
template <class T>
concept MetricStringLike = std::is_convertible_v<const T&, std::string_view> &&
                           !std::is_same_v<std::remove_cv_t<T>, std::string> &&
                           !std::is_null_pointer_v<T>;

template <class T>
inline constexpr bool isDuration = false;
template <class Rep, class Period>
inline constexpr bool isDuration<std::chrono::duration<Rep, Period>> = true;

// Lists of numbers that add_metric converts: a std::vector of any integer or floating-point type
// but the element types of MetricValue's own lists (long long, double).
template <class T>
inline constexpr bool isNumberList = false;
template <class Element>
inline constexpr bool isNumberList<std::vector<Element>> =
    MetricArithmetic<Element> && !std::is_same_v<Element, bool> &&
    !std::is_same_v<Element, long long> && !std::is_same_v<Element, double>;

// What add_metric converts to an alternative of its own choosing (see add_metric).
template <class T>
concept MetricConverted =
    MetricArithmetic<T> || MetricStringLike<T> || isDuration<T> || isNumberList<T>;

// What the metrics builders take: what add_metric converts, and every value a MetricValue is
// made from as it is.
template <class T>
concept MetricArgument =
    MetricConverted<std::remove_cvref_t<T>> || std::is_constructible_v<MetricValue, T>;

// A list of numbers as add_metric stores it: integers that fit in long long as a list of long
// long, floating-point values as a list of double, 64-bit unsigned integers (which may not fit)
// as a nested list of unsigned long long values. `Result` is MetricValue, a parameter so that
// the conversions to it are checked where a value is converted, not in every file that includes
// this header (Boost.Variant's overload resolution for each was a sixth of its compile time).
template <class Element, class Result = MetricValue>
Result numberList(const std::vector<Element>& values) {
  if constexpr (std::is_floating_point_v<Element>) {
    return std::vector<double>(values.begin(), values.end());
  } else if constexpr (std::is_signed_v<Element> || sizeof(Element) < sizeof(long long)) {
    return std::vector<long long>(values.begin(), values.end());
  } else {
    std::vector<Result> list;
    list.reserve(values.size());
    for (const Element element : values) {
      list.emplace_back(static_cast<unsigned long long>(element));
    }
    return list;
  }
}

// The value add_metric stores for `value`: bool as Bool, signed integers (char types by their
// signedness) as long long, unsigned ones as unsigned long long, floating point as double,
// string-like values as std::string, durations as seconds, lists of numbers as numberList
// makes them, and anything else as MetricValue makes it. `Result` is MetricValue, as for
// numberList.
template <class T, class Result = MetricValue>
Result metricValueOf(T&& value) {
  using Value = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Value, bool>) {
    return Bool(value);
  } else if constexpr (std::is_floating_point_v<Value>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_integral_v<Value> && std::is_signed_v<Value>) {
    return static_cast<long long>(value);
  } else if constexpr (std::is_integral_v<Value>) {
    return static_cast<unsigned long long>(value);
  } else if constexpr (MetricStringLike<Value>) {
    return std::string(std::string_view(value));
  } else if constexpr (isDuration<Value>) {
    static_assert(std::is_convertible_v<Value, std::chrono::seconds>,
                  "metric durations are whole seconds: convert this one with "
                  "std::chrono::duration_cast<std::chrono::seconds> first");
    // Exact, as the duration converts without loss; and no second error where it does not.
    return std::chrono::duration_cast<std::chrono::seconds>(value);
  } else if constexpr (isNumberList<Value>) {
    return numberList(value);
  } else {
    return Result(std::forward<T>(value));
  }
}

}  // namespace detail

// A named, time-stamped collection of metrics. The metrics an event accepts depend only on its
// event name; a `UsageStatus` event accepts the eight usage-type strings and "sum".
//
// Trees of any depth: copying, comparing and destroying an event, assigning to it and add_metric
// walk its metric trees level by level, with stack use that does not grow with their depth.
// Wherever the event destroys a metric value (its own destruction or assignment, a replaced
// metric, add_metric's parameter whether stored, rejected or left behind by a failure), the tree
// is released without allocating, so releasing never fails. Copying and comparing keep their
// work lists on the heap.
class AnalyticsEvent {
 public:
  // The known event names.
  enum class event_name : std::int32_t {
    UsageStatus = 0,
  };
  // The number of event_name enumerators, numbered from 0.
  static constexpr std::size_t eventNameCount = 1;

  // The usage situations; their strings are metric names of a `UsageStatus` event.
  enum class usage_type : std::int32_t {
    idle = 0,
    in_call = 1,
    local_share_cable = 2,
    local_share_wireless = 3,
    whiteboard_in_call = 4,
    whiteboard_outside_call = 5,
    signage = 6,
    webcam = 7,
  };
  // The number of usage_type enumerators, numbered from 0.
  static constexpr std::size_t usageTypeCount = 8;

  // Metric values by metric name; the same type as MetricValue's nested map.
  using Metrics = std::map<std::string, MetricValue>;

  // An event named `name` without metrics, stamped with std::chrono::system_clock::now().
  METRICSTYPES_API explicit AnalyticsEvent(event_name name);
  // An event named `name` without metrics, stamped with `time` (as when an event is read
  // back from its JSON form).
  METRICSTYPES_API AnalyticsEvent(event_name name, std::chrono::system_clock::time_point time);
  // Copies every metric tree. Throws std::bad_alloc when memory runs out, releasing what was
  // copied.
  METRICSTYPES_API AnalyticsEvent(const AnalyticsEvent& other);
  // Takes the metrics of `other` over.
  METRICSTYPES_API AnalyticsEvent(AnalyticsEvent&& other) noexcept;
  // Copies every metric tree of `other`; on an allocation failure this event is unchanged.
  METRICSTYPES_API AnalyticsEvent& operator=(const AnalyticsEvent& other);
  // Releases this event's metrics and takes those of `other` over.
  METRICSTYPES_API AnalyticsEvent& operator=(AnalyticsEvent&& other) noexcept;
  METRICSTYPES_API ~AnalyticsEvent();

  // The event name given to the constructor.
  METRICSTYPES_API event_name name() const;
  // The accepted metrics. The reference stays valid while the event lives and shows later
  // add_metric calls.
  METRICSTYPES_API const Metrics& get_metrics() const;
  // The moment the event was constructed.
  METRICSTYPES_API std::chrono::system_clock::time_point trigger_time() const;

  // Stores `value` under `name` if this event's name allows that metric name (exact,
  // case-sensitive match), replacing any earlier value whatever its alternative. Otherwise drops
  // the metric silently and leaves the event unchanged. Throws std::bad_alloc when memory runs
  // out: while adding a new name the event is unchanged; while moving a nested list or map over
  // an entry of another alternative the entry holds seconds (alternative 1) of unspecified count.
  METRICSTYPES_API void add_metric(std::string name, MetricValue value);

  // As above, for a value given without a cast, converted first:
  //  - `bool` as Bool, a signed integer (a char type by its signedness) as long long, an
  //    unsigned integer as unsigned long long, a floating-point value as double;
  //  - a `const char*`, character array or std::string_view as std::string;
  //  - a std::vector of integers or floating-point values (std::vector<int>,
  //    std::vector<std::int64_t>, std::vector<float>) as a list of long long or of double;
  //    64-bit unsigned integers, which may not fit in long long, as a nested list of unsigned
  //    long long values;
  //  - a std::chrono::duration that converts to seconds without loss (minutes, hours) as
  //    seconds. One that would lose precision (milliseconds, a floating-point count) stops the
  //    compilation with "metric durations are whole seconds: convert this one with
  //    std::chrono::duration_cast<std::chrono::seconds> first".
  template <class T>
  requires detail::MetricConverted<T>
  void add_metric(std::string name, const T& value) {
    add_metric(std::move(name), detail::metricValueOf(value));
  }

  // Member-wise equality: name, trigger time and every metric tree, compared as the variant's
  // own == does (a double that is not a number equals nothing). Allocates a work list only when
  // metrics hold non-empty lists or maps, and throws std::bad_alloc if that fails.
  METRICSTYPES_API bool operator==(const AnalyticsEvent& other) const;

 private:
  // The member table (<metricstypes/members.hpp>), in the order of the JSON form.
  friend constexpr auto memberTable(std::type_identity<AnalyticsEvent>) {
    using R = AnalyticsEvent;
    return std::tuple{
        Member{"name", &R::eventName},
        Member{"triggerTime", &R::triggerTime},
        Member{"metrics", &R::metrics},
    };
  }

  event_name eventName;
  std::chrono::system_clock::time_point triggerTime;
  Metrics metrics;
};

// Builders for nested metric values, which convert each value as add_metric does:
//
//   event.add_metric("sum", metrics::map({{"calls", 2}, {"durations", metrics::list(30s, 1min)}}));
//
// `AnalyticsEvent::Metrics{{"calls", 2}}` does not compile: Boost's variant finds three equally
// good alternatives for an int (long long, unsigned long long, double). Write 2LL there, or use
// metrics::map. The builders copy each value once more (an initializer list holds constants):
// they are for the small trees a client writes by hand.
namespace metrics {

// One entry of metrics::map: a name and a value, converted as add_metric converts it.
struct Entry {
  template <detail::MetricArgument T>
  Entry(std::string entryName, T&& entryValue)
      : name(std::move(entryName)), value(detail::metricValueOf(std::forward<T>(entryValue))) {}

  std::string name;
  MetricValue value;
};

// A nested map (alternative 10) of the entries; a later entry of a name replaces an earlier one,
// as add_metric does.
METRICSTYPES_API AnalyticsEvent::Metrics map(std::initializer_list<Entry> entries);

// A nested list (alternative 9) of the values, in order.
template <detail::MetricArgument... T>
std::vector<MetricValue> list(T&&... values) {
  std::vector<MetricValue> result;
  result.reserve(sizeof...(values));
  (result.push_back(detail::metricValueOf(std::forward<T>(values))), ...);
  return result;
}

}  // namespace metrics

// "UsageStatus". Aborts the process for any value outside the enumeration.
METRICSTYPES_API std::string to_string(AnalyticsEvent::event_name name);

// The enumerator's name: "idle", "in_call", ..., "webcam". Aborts the process for any value
// outside 0 to 7.
METRICSTYPES_API std::string to_string(AnalyticsEvent::usage_type type);

// The wire string of `kind`: "bool", "seconds", ..., "map". Aborts the process for any value
// outside the enumeration.
METRICSTYPES_API std::string to_string(MetricKind kind);

// The inverse of to_string: `from_string<AnalyticsEvent::usage_type>("webcam")` is
// `usage_type::webcam`, `from_string<MetricKind>("uint")` is `MetricKind::unsigned_integer`.
// Absent for a text that is no wire string of `Enum` (exact match).
template <>
METRICSTYPES_API tl::optional<AnalyticsEvent::event_name> from_string<AnalyticsEvent::event_name>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<AnalyticsEvent::usage_type> from_string<AnalyticsEvent::usage_type>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<MetricKind> from_string<MetricKind>(std::string_view text);

// Write the wire string of the value, as to_string returns it; abort on a value outside the
// enumeration.
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, AnalyticsEvent::event_name name);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, AnalyticsEvent::usage_type type);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MetricKind kind);

// A hash of a metric tree that agrees with ==: the alternative, then the value (-0.0 like 0.0),
// nested lists and maps by size, then element by element in order, map entries by name and
// value. The tree is walked with a work list instead of recursion, so a tree nested a million
// levels deep hashes on an ordinary stack; throws std::bad_alloc if the work list cannot grow
// (it allocates only below a nested list or map that is not the last element of its parent).
METRICSTYPES_API std::size_t metricHash(const MetricValue& value);
// The same for a map of metrics, as an event holds them.
METRICSTYPES_API std::size_t metricHash(const AnalyticsEvent::Metrics& metrics);

}  // namespace metricstypes

template <>
struct std::hash<metricstypes::Bool> {
  std::size_t operator()(const metricstypes::Bool& b) const noexcept {
    return metricstypes::detail::hashAll(b.value);
  }
};

// Hashes the event's members along its member table, the metric trees by metricHash, so that
// events equal by == hash equally. Throws std::bad_alloc as metricHash does.
template <>
struct std::hash<metricstypes::AnalyticsEvent> {
  std::size_t operator()(const metricstypes::AnalyticsEvent& event) const {
    return metricstypes::detail::hashMembers(event, []<class T>(const T& value) {
      if constexpr (std::is_same_v<T, metricstypes::AnalyticsEvent::Metrics>) {
        return metricstypes::metricHash(value);
      } else {
        return metricstypes::detail::hashValue(value);
      }
    });
  }
};

#endif  // METRICSTYPES_ANALYTICS_EVENT_HPP

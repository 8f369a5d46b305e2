// The state of an IntervalFold. For every record that the client's fold of the sorted intervals
// builds, an accumulator keeps what each field's rule needs to reach the same value whatever the
// order in which the intervals arrive: sums for add and mean, the first record's value for keep,
// the last one's for latest, and, where order decides, the position of what it holds.
//
// The state is canonical: it is a function of the set of intervals held alone, so that == says
// whether two folds hold the same intervals and the JSON form of equal folds is the same text.
//
// An add or a combine walks twice. The reserve walk alone may allocate or throw: it finds the state
// of every session and stream key, inserting an empty one for a new key (taken out again if a
// later step throws), makes room in union lists and strings for what the commit can put there,
// builds the streams that stay apart, refuses a count that would wrap, and records each such state
// in a plan. The commit walk then folds in place, through the plan, and cannot fail. Every field
// state has one protocol:
//   add(value, arrival, plan), combine(other, join, plan)   the commit, noexcept
//   reserve(value, arrival, plan), reserveCombine(other, join, plan)
//                                   the room they take, for the states that hold what they are
//                                   given (strings, union lists, nested records and arrays)
//   total(out, meta)                the field of the total
// and where a state can be decoded into something add and combine never build, a check of it
// (the fault... members), which the decoder calls on what it reads.
#ifndef METRICSTYPES_SRC_MQE_FOLD_STATE_HPP
#define METRICSTYPES_SRC_MQE_FOLD_STATE_HPP

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes::detail {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Why a decoded state breaks an invariant that add and combine keep; null when it keeps it.
using Fault = const char*;

// Where a record or a union value stands in the client's fold of the sorted intervals: the
// interval's number, the record's place in its session array and in its stream array, and the
// value's place in its union list. Records of one kind compare by these, lexicographically.
struct Position {
  std::uint32_t interval = 0;
  std::uint32_t session = 0;
  std::uint32_t stream = 0;
  std::uint64_t item = 0;

  friend bool operator==(const Position&, const Position&) = default;
  // Always inlined: positions are compared for every record added.
  [[gnu::always_inline]] friend bool operator<(const Position& a, const Position& b) {
    if (a.interval != b.interval) return a.interval < b.interval;
    if (a.session != b.session) return a.session < b.session;
    if (a.stream != b.stream) return a.stream < b.stream;
    return a.item < b.item;
  }
};

// What every accumulator knows of the records it holds: how many, and where the first and the
// last of them stand.
struct Meta {
  std::uint64_t count = 0;
  Position first{};
  Position last{};
  bool operator==(const Meta&) const = default;
};

// One record arriving in an accumulator: where it stands, whether it is the first record
// held, whether it comes before every record held (it is then the one the client's fold copies)
// or after every one, and where the first record held so far stands. The positions are referred
// to, not copied: a position just built and at once copied whole stalls on its stores.
struct Arrival {
  const Position& at;
  bool fresh;
  bool first;
  bool last;
  const Position& previousFirst;
};

// Two accumulators of disjoint records being joined: where the first record of each stands,
// and whether the other's first and last come before and after this one's.
struct Join {
  Position ownFirst;
  Position otherFirst;
  bool otherHasFirst;
  bool otherHasLast;
};

// The interval numbers held, as sorted, disjoint, non-adjacent ranges [first, last].
struct NumberRange {
  std::uint32_t first;
  std::uint32_t last;
  bool operator==(const NumberRange&) const = default;
};

inline bool holds(const std::vector<NumberRange>& numbers, std::uint32_t number) {
  const auto range =
      std::lower_bound(numbers.begin(), numbers.end(), number,
                       [](const NumberRange& r, std::uint32_t n) { return r.last < n; });
  return range != numbers.end() && range->first <= number;
}

// The walks of one add or combine: its epoch, which tells what it has touched; the slots its
// reserve walk found or inserted, in the order of that walk, which the commit walks again; and
// how to take back what the reserve walk inserted should a later step of it throw. The slots of
// the last add stay, for the next add to find its keys where they were: an interval mostly brings
// the keys of the one before, in the same order. Its room is reused from one add to the next; a
// copy starts afresh.
class Plan {
 public:
  using Undo = void (*)(void* target, std::uint64_t key) noexcept;

  Plan() = default;
  Plan(const Plan&) noexcept {}
  // The slots kept point into the state it belonged to, which assignment replaces.
  Plan& operator=(const Plan&) noexcept {
    keptCount_ = 0;
    return *this;
  }

  // Starts the walks of another add or combine.
  void begin() noexcept {
    ++epoch_;
    pushed_ = 0;
    next_ = 0;
    undo_.clear();
  }
  // Ends an add whose commit is done: its slots are where the next add looks first.
  void keep() noexcept {
    slots_.swap(kept_);
    keptCount_ = pushed_;
  }
  std::uint64_t epoch() const noexcept { return epoch_; }

  // The slot of `map` that the last add met at this point of its walk, or null. Slots are only
  // ever taken out by a rollback, of slots that no kept walk met.
  template <class Value, class Map>
  Value* recalled(const Map& map) const noexcept {
    return pushed_ < keptCount_ && kept_[pushed_].map == &map
               ? static_cast<Value*>(kept_[pushed_].slot)
               : nullptr;
  }
  template <class Value, class Map>
  [[gnu::always_inline]] void push(const Map& map, Value& slot) {
    if (pushed_ == slots_.size()) grow();
    slots_[pushed_++] = Entry{&map, &slot};
  }
  // The next slot of the walk, of the type the reserve walk pushed there.
  template <class Value>
  Value& next() noexcept {
    return *static_cast<Value*>(slots_[next_++].slot);
  }

  // Registers how to take back a step, before the step is taken: undoing a step that did not
  // happen must be harmless.
  void onFailure(Undo undo, void* target, std::uint64_t key = 0) {
    undo_.push_back(UndoStep{undo, target, key});
  }
  // Takes back what the reserve walk did, the latest step first.
  void rollBack() noexcept {
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step)
      step->undo(step->target, step->key);
  }

 private:
  // A slot, and the map it belongs to.
  struct Entry {
    const void* map;
    void* slot;
  };
  struct UndoStep {
    Undo undo;
    void* target;
    std::uint64_t key;
  };
  void grow() { slots_.resize(std::max<std::size_t>(64, 2 * pushed_)); }

  std::uint64_t epoch_ = 0;
  // Room for the slots, of which the first `pushed_` are this walk's.
  std::vector<Entry> slots_;
  std::size_t pushed_ = 0;
  std::size_t next_ = 0;
  // The slots of the last add.
  std::vector<Entry> kept_;
  std::size_t keptCount_ = 0;
  std::vector<UndoStep> undo_;
};

// Refuses an add or combine that would take a record count to `records`, past 2^64 - 1.
inline void refuseWrap(UInt128 records) {
  if (records > std::numeric_limits<std::uint64_t>::max()) {
    throw std::invalid_argument("IntervalFold: a record count would pass 2^64 - 1");
  }
}

// Whether the walk of an add or combine has touched a key's state or a union list. A copy has been
// touched by none.
class Stamp {
 public:
  Stamp() = default;
  Stamp(const Stamp&) noexcept {}
  Stamp& operator=(const Stamp&) noexcept {
    epoch_ = 0;
    return *this;
  }
  bool by(const Plan& plan) const noexcept { return epoch_ == plan.epoch(); }
  void set(const Plan& plan) noexcept { epoch_ = plan.epoch(); }

 private:
  std::uint64_t epoch_ = 0;
};

// The interval numbers of a decoded state, for checking where its records stand.
class HeldNumbers {
 public:
  explicit HeldNumbers(const std::vector<NumberRange>& numbers) : numbers_(numbers) {
    before_.reserve(numbers.size());
    std::uint64_t count = 0;
    for (const NumberRange range : numbers) {
      before_.push_back(count);
      count += std::uint64_t{range.last} - range.first + 1;
    }
  }
  bool holds(std::uint32_t number) const { return detail::holds(numbers_, number); }
  // How many numbers held lie strictly between `low` and `high`, both held, low < high.
  std::uint64_t between(std::uint32_t low, std::uint32_t high) const {
    return rank(high) - rank(low) - 1;
  }

 private:
  // How many numbers held lie below `number`, which is held.
  std::uint64_t rank(std::uint32_t number) const {
    const auto range =
        std::lower_bound(numbers_.begin(), numbers_.end(), number,
                         [](const NumberRange& r, std::uint32_t n) { return r.last < n; });
    return before_[static_cast<std::size_t>(range - numbers_.begin())] + (number - range->first);
  }

  const std::vector<NumberRange>& numbers_;
  std::vector<std::uint64_t> before_;
};

// What a decoded field state is checked against: the records of its accumulator, in the
// intervals the fold holds.
struct Context {
  const Meta& records;
  const HeldNumbers& held;

  // Whether a record at `at` may be one of the records.
  bool holds(const Position& at) const {
    return !(at < records.first) && !(records.last < at) && held.holds(at.interval);
  }
};

template <class Record>
constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(fields<Record>)>>;

// The rule by which the fold treats field `index` of `Record`: the merge rule, except that the
// durations of the intervals are summed.
template <class Record, std::size_t index>
constexpr MergeRule kFoldRule =
    std::is_same_v<Record, MQEInterval>&& std::get<index>(fields<Record>).name == "durationMs"
        ? MergeRule::add
        : std::get<index>(fields<Record>).rule;

template <class Record, std::size_t index>
using MemberType = std::remove_cvref_t<decltype(std::declval<Record&>().*
                                                (std::get<index>(fields<Record>).member))>;

template <MergeRule rule, class T>
struct FieldState;

template <class Record, class Indexes>
struct RecordStateOf;
template <class Record, std::size_t... index>
struct RecordStateOf<Record, std::index_sequence<index...>> {
  using type = std::tuple<FieldState<kFoldRule<Record, index>, MemberType<Record, index>>...>;
};

// The state of every field of `Record`, in table order.
template <class Record>
using RecordState =
    typename RecordStateOf<Record, std::make_index_sequence<kFieldCount<Record>>>::type;

// Calls `visit(std::integral_constant<std::size_t, index>)` for every field of `Record`.
template <class Record, class Visit>
constexpr void forEachIndex(Visit&& visit) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    (visit(std::integral_constant<std::size_t, index>{}), ...);
  }
  (std::make_index_sequence<kFieldCount<Record>>{});
}

template <class Record, std::size_t index>
const auto& memberOf(const Record& record) {
  return record.*(std::get<index>(fields<Record>).member);
}

template <class Record, std::size_t index>
auto& memberOf(Record& record) {
  return record.*(std::get<index>(fields<Record>).member);
}

// The states of the fields that hold what they are given (strings, union values, the elements of
// arrays), which make room for a value or another state before they take it.
template <class State, class T>
concept Reserves = requires(State& state, const T& value, const Arrival& arrival, Plan& plan) {
  state.reserve(value, arrival, plan);
};
template <class State>
concept ReservesCombine = requires(State& state, const State& other, const Join& join, Plan& plan) {
  state.reserveCombine(other, join, plan);
};

template <class Record>
void reserveFields(RecordState<Record>& state, const Record& record, const Arrival& arrival,
                   Plan& plan) {
  forEachIndex<Record>([&](auto index) {
    using State = std::tuple_element_t<index, RecordState<Record>>;
    if constexpr (Reserves<State, MemberType<Record, index>>) {
      std::get<index>(state).reserve(memberOf<Record, index>(record), arrival, plan);
    }
  });
}

template <class Record>
void addFields(RecordState<Record>& state, const Record& record, const Arrival& arrival,
               Plan& plan) noexcept {
  forEachIndex<Record>([&](auto index) {
    std::get<index>(state).add(memberOf<Record, index>(record), arrival, plan);
  });
}

template <class Record>
void reserveCombineFields(RecordState<Record>& state, const RecordState<Record>& other,
                          const Join& join, Plan& plan) {
  forEachIndex<Record>([&](auto index) {
    using State = std::tuple_element_t<index, RecordState<Record>>;
    if constexpr (ReservesCombine<State>) {
      std::get<index>(state).reserveCombine(std::get<index>(other), join, plan);
    }
  });
}

template <class Record>
void combineFields(RecordState<Record>& state, const RecordState<Record>& other, const Join& join,
                   Plan& plan) noexcept {
  forEachIndex<Record>(
      [&](auto index) { std::get<index>(state).combine(std::get<index>(other), join, plan); });
}

template <class Record>
void totalFields(const RecordState<Record>& state, Record& out, const Meta& meta) {
  forEachIndex<Record>(
      [&](auto index) { std::get<index>(state).total(memberOf<Record, index>(out), meta); });
}

// keep: the value of the first record.
template <class T>
struct FieldState<MergeRule::keep, T> {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};

  void add(const T& o, const Arrival& arrival, Plan&) noexcept {
    if (arrival.first) value = o;
  }
  void combine(const FieldState& o, const Join& join, Plan&) noexcept {
    if (join.otherHasFirst) value = o.value;
  }
  void total(T& out, const Meta&) const { out = value; }
  bool operator==(const FieldState&) const = default;
};

// latest: the value of the last record. A string takes it into room reserved for it.
template <class T>
struct FieldState<MergeRule::latest, T> {
  static constexpr bool kString = std::is_same_v<T, std::string>;
  static_assert(kString || std::is_trivially_copyable_v<T>);
  T value{};

  void reserve(const T& o, const Arrival&, Plan&) requires kString { makeRoom(o); }
  void add(const T& o, const Arrival& arrival, Plan&) noexcept {
    if (arrival.last) latest(value, o);
  }
  void reserveCombine(const FieldState& o, const Join&, Plan&) requires kString {
    makeRoom(o.value);
  }
  void combine(const FieldState& o, const Join& join, Plan&) noexcept {
    if (join.otherHasLast) latest(value, o.value);
  }
  void total(T& out, const Meta&) const { out = value; }
  bool operator==(const FieldState&) const = default;

 private:
  void makeRoom(const T& o) requires kString {
    if (o.size() > value.capacity()) value.reserve(o.size());
  }
};

// Rules whose result does not depend on order: add, minNonZero, max, and optMax on integers and
// booleans (equal values are alike).
template <MergeRule rule, class T>
struct OrderFreeState {
  T value{};

  // The client's fold copies the first record: its value stands as it is (a max below 0 too).
  void add(const T& o, const Arrival& arrival, Plan&) noexcept {
    if (arrival.fresh) {
      value = o;
    } else {
      apply(value, o);
    }
  }
  void combine(const OrderFreeState& o, const Join&, Plan&) noexcept { apply(value, o.value); }
  void total(T& out, const Meta&) const { out = value; }
  bool operator==(const OrderFreeState&) const = default;

 private:
  static void apply(T& t, const T& o) {
    if constexpr (rule == MergeRule::add) {
      detail::add(t, o);
    } else if constexpr (rule == MergeRule::minNonZero) {
      detail::minNonZero(t, o);
    } else if constexpr (rule == MergeRule::max) {
      detail::max(t, o);
    } else {
      static_assert(rule == MergeRule::optMax);
      detail::optMax(t, o);
    }
  }
};

template <>
struct FieldState<MergeRule::add, std::int64_t> : OrderFreeState<MergeRule::add, std::int64_t> {};
template <>
struct FieldState<MergeRule::minNonZero, std::int64_t>
    : OrderFreeState<MergeRule::minNonZero, std::int64_t> {};
template <>
struct FieldState<MergeRule::max, std::int64_t> : OrderFreeState<MergeRule::max, std::int64_t> {};
template <class T>
struct FieldState<MergeRule::optMax, tl::optional<T>>
    : OrderFreeState<MergeRule::optMax, tl::optional<T>> {};

// `sum / count` rounded to nearest, ties away from zero, for a positive `count`.
template <class Signed>
std::int64_t roundedQuotient(Signed sum, Signed count) {
  Signed quotient = sum / count;
  const Signed remainder = sum % count;
  const Signed magnitude = remainder < 0 ? -remainder : remainder;
  if (magnitude >= count - magnitude) quotient += sum < 0 ? -1 : 1;
  return static_cast<std::int64_t>(quotient);
}

// The mean of `sum` over `count` values. The mean of int64 values is an int64 value. 128-bit
// division is slow, so it divides in 64 bits where the sum and the count fit, as they mostly do.
inline std::int64_t roundedMean(Int128 sum, std::uint64_t count) {
  if (sum >= INT64_MIN && sum <= INT64_MAX && count <= INT64_MAX) {
    return roundedQuotient(static_cast<std::int64_t>(sum), static_cast<std::int64_t>(count));
  }
  return roundedQuotient(sum, static_cast<Int128>(count));
}

// mean: the exact sum of the values; the total is their mean over the record count. A sum lies
// within count times the range of int64, and no count passes 2^64 - 1, so no sum passes 2^127.
template <>
struct FieldState<MergeRule::mean, std::int64_t> {
  Int128 sum = 0;

  void add(std::int64_t o, const Arrival&, Plan&) noexcept { sum += o; }
  void combine(const FieldState& o, const Join&, Plan&) noexcept { sum += o.sum; }
  void total(std::int64_t& out, const Meta& meta) const { out = roundedMean(sum, meta.count); }
  bool operator==(const FieldState&) const = default;

  Fault fault(const Context& context) const {
    const Int128 count = static_cast<Int128>(context.records.count);
    return sum > count * INT64_MAX || sum < count * INT64_MIN
               ? "a sum out of the range of its count of int64 values"
               : nullptr;
  }
};

// Doubles compared as their JSON form tells them apart: bit for bit (so -0.0 differs from 0.0),
// every NaN equal to every other.
inline bool sameBits(const tl::optional<double>& a, const tl::optional<double>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (std::isnan(*a) && std::isnan(*b)) ||
          std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

// optMax on doubles: the client's fold keeps its first present value if that is NaN, and
// otherwise the largest value met, the earliest of equal ones (so the sign of a zero is the
// first one's). Kept: the first present value and the largest value that is not NaN, each with
// its position.
template <>
struct FieldState<MergeRule::optMax, tl::optional<double>> {
  // The names of its parts in its JSON form, in the order the form writes them.
  static constexpr std::array<std::string_view, 4> kParts = {"first", "firstAt", "best", "bestAt"};

  tl::optional<double> first{};
  Position firstAt{};
  tl::optional<double> best{};
  Position bestAt{};

  void add(const tl::optional<double>& o, const Arrival& arrival, Plan&) noexcept {
    offer(o, arrival.at, o, arrival.at);
  }
  void combine(const FieldState& o, const Join&, Plan&) noexcept {
    offer(o.first, o.firstAt, o.best, o.bestAt);
  }
  void total(tl::optional<double>& out, const Meta&) const {
    out = first && std::isnan(*first) ? first : best;
  }
  bool operator==(const FieldState& o) const {
    return sameBits(first, o.first) && firstAt == o.firstAt && sameBits(best, o.best) &&
           bestAt == o.bestAt;
  }

  Fault fault(const Context& context) const {
    const bool consistent =
        first ? context.holds(firstAt) && (std::isnan(*first) || (best && !(*best < *first))) &&
                    (!best || (!std::isnan(*best) && context.holds(bestAt) && !(bestAt < firstAt)))
              : !best && firstAt == Position{} && bestAt == Position{};
    return consistent ? nullptr : "inconsistent optMax state";
  }

 private:
  void offer(const tl::optional<double>& otherFirst, Position otherFirstAt,
             const tl::optional<double>& candidate, Position candidateAt) noexcept {
    if (otherFirst && (!first || otherFirstAt < firstAt)) {
      first = otherFirst;
      firstAt = otherFirstAt;
    }
    if (candidate && !std::isnan(*candidate) &&
        (!best || *candidate > *best || (*candidate == *best && candidateAt < bestAt))) {
      best = candidate;
      bestAt = candidateAt;
    }
  }
};

// The record a union value stands in.
constexpr Position recordOf(Position at) {
  at.item = 0;
  return at;
}

// unionOf: the first record's list as it is, then every other value in the order of its first
// appearance. Kept: the first record's list, and each other value with the position where it
// first appeared, sorted by value. A value enters the others at the end and is sorted in among
// them at the end of the add or combine that brings it.
template <>
struct FieldState<MergeRule::unionOf, std::vector<std::int64_t>> {
  struct Other {
    std::int64_t value;
    Position at;
    bool operator==(const Other&) const = default;
  };
  // A first list longer than this is looked into through a sorted copy of its values, not by a
  // scan, so that a value is found in time that grows as the logarithm of its length.
  static constexpr std::size_t kScanned = 16;
  // The names of its parts in its JSON form, in the order the form writes them.
  static constexpr std::array<std::string_view, 2> kParts = {"first", "others"};

  std::vector<std::int64_t> first{};
  std::vector<Other> others{};
  // The first list's values sorted, when there are more than kScanned of them.
  std::vector<std::int64_t> firstSorted{};
  // Whether the add or combine under way brings values that may change the lists: without
  // any, its commit has nothing to do here.
  Stamp changed{};

  // A record that becomes the first takes the first list's place, whose values may join the
  // others; any other record brings at most the values it does not repeat. The check that
  // nothing changes, which mostly holds, is inlined where records are added; the rest is not.
  [[gnu::always_inline]] void reserve(const std::vector<std::int64_t>& o, const Arrival& arrival,
                                      Plan& plan) {
    if (!changesNothing(o, arrival.first)) reserveChanges(o, arrival, plan);
  }
  [[gnu::always_inline]] void add(const std::vector<std::int64_t>& o, const Arrival& arrival,
                                  Plan& plan) noexcept {
    if (changed.by(plan)) addChanges(o, arrival);
  }
  [[gnu::noinline]] void reserveChanges(const std::vector<std::int64_t>& o, const Arrival& arrival,
                                        Plan& plan) {
    if (arrival.first) {
      makeRoomForFirst(o);
      makeRoom(
          first.size(), [&] { return leaving(first, o); }, plan);
    } else {
      makeRoom(
          o.size(), [&] { return unheld(o); }, plan);
    }
  }
  [[gnu::noinline]] void addChanges(const std::vector<std::int64_t>& o,
                                    const Arrival& arrival) noexcept {
    if (changesNothing(o, arrival.first)) return;
    std::size_t sorted = others.size();
    if (arrival.first) {
      sorted = replaceFirst(o, arrival.previousFirst);
    } else {
      offerList(o, arrival.at, sorted);
    }
    absorb(sorted);
  }
  [[gnu::always_inline]] void reserveCombine(const FieldState& o, const Join& join, Plan& plan) {
    if (!changesNothing(o.first, join.otherHasFirst) || !o.others.empty()) {
      reserveCombineChanges(o, join, plan);
    }
  }
  [[gnu::always_inline]] void combine(const FieldState& o, const Join& join, Plan& plan) noexcept {
    if (changed.by(plan)) combineChanges(o, join);
  }
  [[gnu::noinline]] void reserveCombineChanges(const FieldState& o, const Join& join, Plan& plan) {
    if (join.otherHasFirst) {
      makeRoomForFirst(o.first);
      makeRoom(
          first.size() + o.others.size(),
          [&] { return leaving(first, o.first) + unheld(o.others); }, plan);
    } else {
      makeRoom(
          o.first.size() + o.others.size(), [&] { return unheld(o.first) + unheld(o.others); },
          plan);
    }
  }
  [[gnu::noinline]] void combineChanges(const FieldState& o, const Join& join) noexcept {
    std::size_t sorted = others.size();
    if (join.otherHasFirst && !changesNothing(o.first, true)) {
      sorted = replaceFirst(o.first, join.ownFirst);
    } else if (!join.otherHasFirst && !changesNothing(o.first, false)) {
      offerList(o.first, join.otherFirst, sorted);
    }
    for (const Other& other : o.others) offer(other, sorted);
    absorb(sorted);
  }
  // The first list, then the others by first appearance: their indexes are sorted where their
  // values go, so that nothing but `out` is allocated.
  void total(std::vector<std::int64_t>& out, const Meta&) const {
    out.reserve(first.size() + others.size());
    out.assign(first.begin(), first.end());
    for (std::size_t i = 0; i < others.size(); ++i) out.push_back(static_cast<std::int64_t>(i));
    const auto tail = out.begin() + static_cast<std::ptrdiff_t>(first.size());
    const auto at = [&](std::int64_t index) { return others[static_cast<std::size_t>(index)].at; };
    std::sort(tail, out.end(), [&](std::int64_t a, std::int64_t b) { return at(a) < at(b); });
    for (auto it = tail; it != out.end(); ++it) *it = others[static_cast<std::size_t>(*it)].value;
  }
  bool operator==(const FieldState& o) const { return first == o.first && others == o.others; }

  // Whether `other`, read after the others held, may follow them: in value order, not in the
  // first list as read so far, in a record after the first one.
  Fault faultOfOther(const Other& other, const Context& context) const {
    const Position record = recordOf(other.at);
    return (!others.empty() && !(others.back().value < other.value)) || inFirst(other.value) ||
                   !(context.records.first < record) || !context.holds(record)
               ? "union values out of order, repeated or outside their record"
               : nullptr;
  }
  // Sorts the values of a decoded first list, as add and combine keep them.
  void indexFirst() {
    if (first.size() > kScanned) {
      firstSorted.assign(first.begin(), first.end());
      std::sort(firstSorted.begin(), firstSorted.end());
    }
  }
  // Whether a first list read after the others leaves them apart from it.
  Fault faultOfFirst() const {
    return std::any_of(others.begin(), others.end(),
                       [&](const Other& other) { return inFirst(other.value); })
               ? "a union value both in the first list and after it"
               : nullptr;
  }

 private:
  // Makes room for `most` more others, counting them exactly by `exact()` before the others
  // have to grow for them. A list that the same add or combine brings after another finds its
  // room beyond the capacity, which covers what the ones before it needed.
  template <class Exact>
  void makeRoom(std::size_t most, Exact exact, Plan& plan) {
    const std::size_t base = changed.by(plan) ? others.capacity() : others.size();
    if (base + most > others.capacity()) most = exact();
    if (base + most > others.capacity()) {
      others.reserve(std::max(2 * others.capacity(), base + most));
    }
    changed.set(plan);
  }
  // Makes room for `list` to become the first list, and for its sorted values.
  void makeRoomForFirst(const std::vector<std::int64_t>& list) {
    if (list.size() > first.capacity()) first.reserve(list.size());
    if (list.size() > kScanned && list.size() > firstSorted.capacity()) {
      firstSorted.reserve(list.size());
    }
  }
  // Whether taking the list `o` in leaves the state as it is: as the new first list, the same
  // list; as another, the first list's leading values in order, as from one interval to the next.
  [[gnu::always_inline]] bool changesNothing(const std::vector<std::int64_t>& o,
                                             bool becomesFirst) const {
    return (!becomesFirst || o.size() == first.size()) && repeatsFirst(o);
  }
  // Whether `o` holds the first list's leading values in order: then every value of it is held.
  // The differences are gathered without a branch, which vectorizes, rather than by memcmp,
  // whose call costs more on lists this short.
  [[gnu::always_inline]] bool repeatsFirst(const std::vector<std::int64_t>& o) const {
    if (o.size() > first.size()) return false;
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < o.size(); ++i) {
      differ |= static_cast<std::uint64_t>(o[i]) ^ static_cast<std::uint64_t>(first[i]);
    }
    return differ == 0;
  }
  bool inFirst(std::int64_t value) const { return in(first, firstSorted, value); }
  // Whether `list`, whose values `sorted` holds sorted when there are more than kScanned, holds
  // `value`.
  static bool in(const std::vector<std::int64_t>& list, const std::vector<std::int64_t>& sorted,
                 std::int64_t value) {
    return list.size() > kScanned ? std::binary_search(sorted.begin(), sorted.end(), value)
                                  : std::find(list.begin(), list.end(), value) != list.end();
  }
  // The value among the first `sorted` others, or null.
  template <class Self>
  static auto* findOther(Self& self, std::int64_t value, std::size_t sorted) {
    const auto end = self.others.begin() + static_cast<std::ptrdiff_t>(sorted);
    const auto it = std::lower_bound(self.others.begin(), end, value,
                                     [](const Other& o, std::int64_t v) { return o.value < v; });
    return it != end && it->value == value ? &*it : nullptr;
  }
  bool holds(std::int64_t value) const {
    return inFirst(value) || findOther(*this, value, others.size()) != nullptr;
  }
  // How many values of `list` are not in `kept`: those that leave a first list for the others
  // when `kept` takes its place. Counted only where both are short; else all of them.
  static std::size_t leaving(const std::vector<std::int64_t>& list,
                             const std::vector<std::int64_t>& kept) {
    if (list.size() > kScanned || kept.size() > kScanned) return list.size();
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](std::int64_t v) {
      return std::find(kept.begin(), kept.end(), v) == kept.end();
    }));
  }
  // How many values of a list are not held: the most that it appends to the others.
  std::size_t unheld(const std::vector<std::int64_t>& list) const {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](std::int64_t v) { return !holds(v); }));
  }
  std::size_t unheld(const std::vector<Other>& list) const {
    return static_cast<std::size_t>(std::count_if(
        list.begin(), list.end(), [&](const Other& other) { return !holds(other.value); }));
  }
  // Lowers the position of a value held among the first `sorted` others, or appends it.
  void offer(const Other& other, std::size_t sorted) noexcept {
    if (inFirst(other.value)) return;
    if (Other* held = findOther(*this, other.value, sorted)) {
      held->at = std::min(held->at, other.at);
    } else {
      others.push_back(other);
    }
  }
  // Offers every value of a record's list that stands at `record`.
  void offerList(const std::vector<std::int64_t>& list, Position record,
                 std::size_t sorted) noexcept {
    for (std::size_t i = 0; i < list.size(); ++i) {
      Position at = record;
      at.item = i;
      offer(Other{list[i], at}, sorted);
    }
  }
  // Makes `list` the first list, the record that held the first list so far standing at
  // `previous`: the values of `list` leave the others, and the first list's other values join
  // them at the end. Returns how many others stand before those.
  // The values of `list` are sorted first, into the room reserved for the new first list's.
  std::size_t replaceFirst(const std::vector<std::int64_t>& list, Position previous) noexcept {
    firstSorted.clear();
    if (list.size() > kScanned) {
      firstSorted.assign(list.begin(), list.end());
      std::sort(firstSorted.begin(), firstSorted.end());
    }
    const auto inList = [&](std::int64_t value) { return in(list, firstSorted, value); };
    std::erase_if(others, [&](const Other& other) { return inList(other.value); });
    const std::size_t sorted = others.size();
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (inList(first[i])) continue;
      Position at = previous;
      at.item = i;
      others.push_back(Other{first[i], at});
    }
    first.assign(list.begin(), list.end());
    return sorted;
  }
  // Sorts the values appended after the first `sorted` in among them, keeping the earliest
  // position of each; in place, so that it allocates nothing.
  void absorb(std::size_t sorted) noexcept {
    if (others.size() != sorted) sortIn(sorted);
  }
  void sortIn(std::size_t sorted) noexcept {
    const auto byValue = [](const Other& a, const Other& b) {
      return a.value != b.value ? a.value < b.value : a.at < b.at;
    };
    const auto tail = others.begin() + static_cast<std::ptrdiff_t>(sorted);
    std::sort(tail, others.end(), byValue);
    others.erase(std::unique(tail, others.end(),
                             [](const Other& a, const Other& b) { return a.value == b.value; }),
                 others.end());
    // A few values merge in from the back through a buffer on the stack; more are sorted in.
    constexpr std::size_t kMerged = 16;
    const std::size_t added = others.size() - sorted;
    if (added > kMerged) {
      std::sort(others.begin(), others.end(), byValue);
      return;
    }
    std::array<Other, kMerged> buffer;
    std::copy(tail, others.end(), buffer.begin());
    std::size_t from = sorted;
    std::size_t pending = added;
    for (std::size_t to = others.size(); pending != 0; --to) {
      if (from != 0 && buffer[pending - 1].value < others[from - 1].value) {
        others[to - 1] = others[--from];
      } else {
        others[to - 1] = buffer[--pending];
      }
    }
  }
};

// nested: a member record, whose fields are held by the same records as its owner's.
template <FieldRecord T>
struct FieldState<MergeRule::nested, T> {
  RecordState<T> fields{};

  void reserve(const T& o, const Arrival& arrival, Plan& plan) {
    reserveFields(fields, o, arrival, plan);
  }
  void add(const T& o, const Arrival& arrival, Plan& plan) noexcept {
    addFields(fields, o, arrival, plan);
  }
  void reserveCombine(const FieldState& o, const Join& join, Plan& plan) {
    reserveCombineFields<T>(fields, o.fields, join, plan);
  }
  void combine(const FieldState& o, const Join& join, Plan& plan) noexcept {
    combineFields<T>(fields, o.fields, join, plan);
  }
  void total(T& out, const Meta& meta) const { totalFields(fields, out, meta); }
  bool operator==(const FieldState&) const = default;
};

// The records that the client's fold builds from some of the records it meets.
template <class Record>
struct Accumulator {
  // Sessions stand at an interval's place in its array; streams at their session's place and
  // theirs in its stream array.
  static constexpr bool kStream = requires(const Record& record) { record.key; };

  // An interval holds fewer than 2^63 records: an add refuses a count from here on, below which
  // it cannot wrap. Combines check their sums.
  static constexpr std::uint64_t kMostAddedTo = std::uint64_t{1} << 63;
  // The names of its parts in its JSON form, in the order the form writes them: the meta's, then
  // the fields.
  static constexpr std::array<std::string_view, 4> kParts = {"count", "first", "last", "fields"};

  Meta meta{};
  RecordState<Record> fields{};

  // Makes the room that adding `record` at `at` takes; `again` when the same add has reserved a
  // record of this accumulator already, which then comes before this one.
  void reserve(const Record& record, const Position& owner, std::size_t index, bool again,
               Plan& plan) {
    if (meta.count >= kMostAddedTo) refuseWrap(UInt128{meta.count} + kMostAddedTo);
    const Position at = place(owner, index);
    const bool fresh = meta.count == 0 && !again;
    const Arrival arrival{at, fresh, fresh || (!again && at < meta.first), fresh || meta.last < at,
                          meta.first};
    reserveFields(fields, record, arrival, plan);
  }
  void add(const Record& record, const Position& owner, std::size_t index, Plan& plan) noexcept {
    const Position at = place(owner, index);
    const bool fresh = meta.count == 0;
    const Arrival arrival{at, fresh, fresh || at < meta.first, fresh || meta.last < at, meta.first};
    addFields(fields, record, arrival, plan);
    if (arrival.first) meta.first = at;
    if (arrival.last) meta.last = at;
    ++meta.count;
  }
  void reserveCombine(const Accumulator& other, Plan& plan) {
    reserveCombineFields<Record>(fields, other.fields, joinWith(other), plan);
  }
  void combine(const Accumulator& other, Plan& plan) noexcept {
    combineFields<Record>(fields, other.fields, joinWith(other), plan);
    meta.count += other.meta.count;
    meta.first = std::min(meta.first, other.meta.first);
    meta.last = std::max(meta.last, other.meta.last);
  }
  void total(Record& out) const { totalFields(fields, out, meta); }
  bool operator==(const Accumulator& o) const { return meta == o.meta && fields == o.fields; }

  // Where element `index` of its array stands, in the record that stands at `owner`. Built whole
  // from the owner's parts, not copied and changed: a copy changed in part and then read whole
  // stalls on the store.
  static Position place(const Position& owner, std::size_t index) {
    const auto i = static_cast<std::uint32_t>(index);
    return kStream ? Position{owner.interval, owner.session, i, 0}
                   : Position{owner.interval, i, 0, 0};
  }
  // The record that a position of a record of this kind, or of a value in it, stands in.
  static Position recordAt(Position at) {
    at.item = 0;
    if constexpr (!kStream) at.stream = 0;
    return at;
  }
  // Whether the count and the positions agree: at least one record, one place each, in the places
  // between the first and the last, counted in the intervals held (a position in an interval not
  // held is left to the owner's check).
  Fault faultOfCount(const HeldNumbers& held) const {
    const bool placed = meta.count != 0 && !(meta.last < meta.first) &&
                        (meta.count == 1) == (meta.first == meta.last) &&
                        recordAt(meta.first) == meta.first && recordAt(meta.last) == meta.last;
    return !placed || (held.holds(meta.first.interval) && held.holds(meta.last.interval) &&
                       meta.count > places(held))
               ? "a record count of 0, or one that its positions contradict"
               : nullptr;
  }

 private:
  Join joinWith(const Accumulator& other) const {
    return Join{meta.first, other.meta.first, other.meta.first < meta.first,
                meta.last < other.meta.last};
  }
  // The places for records of this kind from the first to the last, both in intervals held.
  UInt128 places(const HeldNumbers& held) const {
    const auto offset = [](const Position& at) {
      return kStream ? UInt128{at.session} << 32 | at.stream : UInt128{at.session};
    };
    const UInt128 perInterval = UInt128{1} << (kStream ? 64 : 32);
    if (meta.first.interval == meta.last.interval) {
      return offset(meta.last) - offset(meta.first) + 1;
    }
    return perInterval - offset(meta.first) +
           held.between(meta.first.interval, meta.last.interval) * perInterval + offset(meta.last) +
           1;
  }
};

// keyed: the elements of an array, by key. A session's streams follow the copy rule: the
// session record that the client's fold copies (its first) brings its streams as they are, so
// a stream of that record whose key an earlier stream of it has stays a record of its own
// (`extra`); every other stream merges into the first one of its key.
template <class Element>
struct FieldState<MergeRule::keyed, std::vector<Element>> {
  static constexpr bool kStreams = requires(const Element& e) { e.key; };
  using Key = std::remove_cvref_t<decltype(metricstypes::keyOf(std::declval<const Element&>()))>;
  // The records of one key: those merged into its first element, and the streams kept apart.
  struct KeyState {
    // The names of its parts in its JSON form, in the order the form writes them.
    static constexpr std::array<std::string_view, 2> kParts = {"main", "extra"};

    Accumulator<Element> main{};
    std::vector<Accumulator<Element>> extra{};
    // The streams kept apart that the add or combine under way has built, which its commit
    // takes in as `extra`.
    std::vector<Accumulator<Element>> pendingExtra{};
    // Touched by the add under way (met by one of its elements), or inserted by the combine
    // under way.
    Stamp touched{};
    bool operator==(const KeyState& o) const { return main == o.main && extra == o.extra; }
  };
  using KeyStates = std::map<Key, KeyState>;
  KeyStates slots{};

  void reserve(const std::vector<Element>& o, const Arrival& arrival, Plan& plan) {
    const bool copied = kStreams && arrival.first;
    if (copied) reserveMergeExtras(plan);
    for (std::size_t i = 0; i < o.size(); ++i) {
      const Key key = metricstypes::keyOf(o[i]);
      KeyState* const known = plan.recalled<KeyState>(slots);
      KeyState& keyState = known && keyOf(known->main) == key ? *known : findOrInsert(key, plan);
      plan.push(slots, keyState);
      const bool again = keyState.touched.by(plan);
      if (copied && again) {
        if (keyState.pendingExtra.empty()) plan.onFailure(&clearPending, &keyState);
        Accumulator<Element>& extra = keyState.pendingExtra.emplace_back();
        extra.reserve(o[i], arrival.at, i, false, plan);
        extra.add(o[i], arrival.at, i, plan);
      } else {
        keyState.main.reserve(o[i], arrival.at, i, again, plan);
      }
      keyState.touched.set(plan);
    }
  }
  void add(const std::vector<Element>& o, const Arrival& arrival, Plan& plan) noexcept {
    const bool copied = kStreams && arrival.first;
    if (copied) mergeExtras(plan);
    for (std::size_t i = 0; i < o.size(); ++i) {
      KeyState& keyState = plan.next<KeyState>();
      // A repeated key of the copied record: built by the reserve walk, taken in just above.
      if (copied && keyState.main.meta.count != 0 &&
          sameRecord(keyState.main.meta.first, arrival.at)) {
        continue;
      }
      keyState.main.add(o[i], arrival.at, i, plan);
    }
  }
  // A merge join of both sets of keys: a key of the other's alone gets a copy of its keyState,
  // whose streams kept apart wait among the pending ones.
  void reserveCombine(const FieldState& o, const Join& join, Plan& plan) {
    const bool otherCopied = kStreams && join.otherHasFirst;
    if (otherCopied) reserveMergeExtras(plan);
    auto ours = slots.begin();
    for (const auto& [key, incoming] : o.slots) {
      while (ours != slots.end() && ours->first < key) ++ours;
      if (ours == slots.end() || key < ours->first) {
        refuseWrap(UInt128{incoming.main.meta.count} + (otherCopied ? 0 : incoming.extra.size()));
        plan.onFailure(&eraseKey, &slots, key);
        ours = slots.emplace_hint(ours, key, KeyState{incoming.main, {}, incoming.extra, {}});
        KeyState& inserted = ours->second;
        plan.push(slots, inserted);
        inserted.touched.set(plan);
        if (!otherCopied) {
          for (const Accumulator<Element>& extra : inserted.pendingExtra) {
            inserted.main.reserveCombine(extra, plan);
          }
        }
        continue;
      }
      KeyState& keyState = ours->second;
      refuseWrap(UInt128{keyState.main.meta.count} + incoming.main.meta.count +
                 (otherCopied ? keyState.extra.size() : incoming.extra.size()));
      plan.push(slots, keyState);
      keyState.main.reserveCombine(incoming.main, plan);
      if (otherCopied) {
        plan.onFailure(&clearPending, &keyState);
        keyState.pendingExtra = incoming.extra;
      } else {
        for (const Accumulator<Element>& extra : incoming.extra) {
          keyState.main.reserveCombine(extra, plan);
        }
      }
    }
  }
  void combine(const FieldState& o, const Join& join, Plan& plan) noexcept {
    const bool otherCopied = kStreams && join.otherHasFirst;
    if (otherCopied) mergeExtras(plan);
    for (const auto& [key, incoming] : o.slots) {
      KeyState& keyState = plan.next<KeyState>();
      const bool inserted = keyState.touched.by(plan);
      if (!inserted) keyState.main.combine(incoming.main, plan);
      if (!otherCopied) {
        for (const Accumulator<Element>& extra :
             inserted ? keyState.pendingExtra : incoming.extra) {
          keyState.main.combine(extra, plan);
        }
        keyState.pendingExtra.clear();
      }
    }
  }
  // The elements in the order the client's fold appends them: by their first records. Their
  // accumulators are sorted on the stack while they are few, as they mostly are.
  void total(std::vector<Element>& out, const Meta&) const {
    using Held = const Accumulator<Element>*;
    std::size_t count = 0;
    for (const auto& [key, keyState] : slots) count += 1 + keyState.extra.size();
    std::array<Held, 32> few;
    std::vector<Held> many(count > few.size() ? count : 0);
    const std::span<Held> ordered =
        count > few.size() ? std::span<Held>(many) : std::span<Held>(few).first(count);
    auto next = ordered.begin();
    for (const auto& [key, keyState] : slots) {
      *next++ = &keyState.main;
      for (const Accumulator<Element>& extra : keyState.extra) *next++ = &extra;
    }
    std::sort(ordered.begin(), ordered.end(),
              [](Held a, Held b) { return a->meta.first < b->meta.first; });
    out.reserve(count);
    for (Held accumulator : ordered) accumulator->total(out.emplace_back());
  }
  bool operator==(const FieldState&) const = default;

  // The key of the elements an accumulator holds.
  static Key keyOf(const Accumulator<Element>& accumulator) {
    if constexpr (kStreams) {
      static_assert(std::get<0>(fields<Element>).name == "key");
      return std::get<0>(accumulator.fields).value;
    } else {
      static_assert(std::get<1>(fields<Element>).name == "summary");
      const auto& summary = std::get<1>(accumulator.fields).fields;
      return std::get<0>(std::get<0>(summary).fields).value;
    }
  }
  // Whether a stream at `stream` belongs to the session record at `session`.
  static bool sameRecord(Position stream, Position session) {
    return stream.interval == session.interval && stream.session == session.session;
  }

  // Whether a decoded keyState, whose records are counted already, may follow the slots held: in
  // key order, its records among those of its owner, and any streams kept apart the owner's
  // first record's own, each a single record after the one before.
  Fault faultOfKeyState(const KeyState& keyState, const Context& owner) const {
    const auto ownerRecord = [](Position at) {
      if constexpr (kStreams) at.stream = 0;
      return recordOf(at);
    };
    if (!owner.holds(ownerRecord(keyState.main.meta.first)) ||
        !owner.holds(ownerRecord(keyState.main.meta.last))) {
      return "an element without records, or outside its owner's records";
    }
    const Key key = keyOf(keyState.main);
    if (!slots.empty() && !(slots.rbegin()->first < key)) {
      return "elements out of key order or repeated";
    }
    for (std::size_t i = 0; i < keyState.extra.size(); ++i) {
      const Accumulator<Element>& extra = keyState.extra[i];
      const Position& previous =
          i == 0 ? keyState.main.meta.first : keyState.extra[i - 1].meta.first;
      if (!kStreams || extra.meta.count != 1 || keyOf(extra) != key ||
          !sameRecord(keyState.main.meta.first, owner.records.first) ||
          !sameRecord(extra.meta.first, owner.records.first) || !(previous < extra.meta.first)) {
        return "a repeated key that is not one of the first record's own elements";
      }
    }
    return nullptr;
  }

 private:
  // The keyState of `key`, inserted empty if there is none.
  KeyState& findOrInsert(const Key& key, Plan& plan) {
    auto found = slots.lower_bound(key);
    if (found == slots.end() || found->first != key) {
      plan.onFailure(&eraseKey, &slots, key);
      found = slots.emplace_hint(found, key, KeyState{});
    }
    return found->second;
  }
  static void eraseKey(void* target, std::uint64_t key) noexcept {
    static_cast<KeyStates*>(target)->erase(static_cast<Key>(key));
  }
  static void clearPending(void* target, std::uint64_t) noexcept {
    static_cast<KeyState*>(target)->pendingExtra.clear();
  }
  // When an earlier session record becomes the one copied, the streams kept apart so far merge
  // like any other, and those the reserve walk built for the new one take their place.
  void reserveMergeExtras(Plan& plan) {
    for (auto& [key, keyState] : slots) {
      refuseWrap(UInt128{keyState.main.meta.count} + keyState.extra.size());
      for (const Accumulator<Element>& extra : keyState.extra)
        keyState.main.reserveCombine(extra, plan);
    }
  }
  void mergeExtras(Plan& plan) noexcept {
    for (auto& [key, keyState] : slots) {
      for (const Accumulator<Element>& extra : keyState.extra) keyState.main.combine(extra, plan);
      keyState.extra.clear();
      keyState.extra.swap(keyState.pendingExtra);
    }
  }
};

struct FoldState {
  // The names of its parts in its JSON form, in the order the form writes them.
  static constexpr std::array<std::string_view, 2> kParts = {"numbers", "fields"};

  std::vector<NumberRange> numbers{};
  RecordState<MQEInterval> fields{};
  Plan plan{};

  bool operator==(const FoldState& o) const { return numbers == o.numbers && fields == o.fields; }

  // Whether a decoded range may follow the ranges held: sorted, apart and not touching.
  Fault faultOfRange(const NumberRange& range) const {
    return range.last < range.first ||
                   (!numbers.empty() && std::uint64_t{numbers.back().last} + 1 >= range.first)
               ? "ranges of numbers are pairs, sorted, apart and not touching"
               : nullptr;
  }
  // Whether the interval's own fields agree with the numbers: an empty fold has default fields
  // only, any other the lowest number held as its intervalNumber.
  Fault faultOfFields() const {
    if (numbers.empty()) {
      return fields == RecordState<MQEInterval>{} ? nullptr : "fields in a fold of no intervals";
    }
    return std::get<0>(fields).value == numbers.front().first
               ? nullptr
               : "intervalNumber is not the lowest number held";
  }
  // Where the interval records stand: from the lowest number held to the highest.
  Meta intervals() const {
    const bool empty = numbers.empty();
    return Meta{0, Position{empty ? 1 : numbers.front().first, 0, 0, 0},
                Position{empty ? 0 : numbers.back().last, ~std::uint32_t{0}, ~std::uint32_t{0},
                         ~std::uint64_t{0}}};
  }
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_MQE_FOLD_STATE_HPP

// The state of an IntervalFold. For every record that the client's fold of the sorted intervals
// builds, an accumulator keeps what each field's rule needs to reach the same value whatever the
// order in which the intervals arrive: sums for add and mean, the first record's value for keep,
// the last one's for latest, and, where order decides, the position of what it holds.
//
// The state is canonical: it is a function of the set of intervals held alone, so that == says
// whether two folds hold the same intervals and the JSON form of equal folds is the same text.
#ifndef METRICSTYPES_SRC_MQE_FOLD_STATE_HPP
#define METRICSTYPES_SRC_MQE_FOLD_STATE_HPP

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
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

// Where a record or a union value stands in the client's fold of the sorted intervals: the
// interval's number, the record's place in its session array and in its stream array, and the
// value's place in its union list. Records of one kind compare by these, lexicographically.
struct Position {
  std::uint32_t interval = 0;
  std::uint32_t session = 0;
  std::uint32_t stream = 0;
  std::uint64_t item = 0;

  friend bool operator==(const Position&, const Position&) = default;
  // Written out, so that it inlines: positions are compared for every record added.
  friend bool operator<(const Position& a, const Position& b) {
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

// One record being added to an accumulator: where it stands, whether it is the first record
// held, whether it comes before every record held (it is then the one the client's fold copies)
// or after every one, and where the first record held so far stands.
struct Step {
  Position at;
  bool fresh;
  bool first;
  bool last;
  Position previousFirst;
};

// Two accumulators of disjoint records being joined: where the first record of each stands,
// and whether the other's first and last come before and after this one's.
struct Join {
  Position ownFirst;
  Position otherFirst;
  bool otherHasFirst;
  bool otherHasLast;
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

// True when `test(std::integral_constant<std::size_t, index>)` holds for every field.
template <class Record, class Test>
constexpr bool allIndexes(Test&& test) {
  return [&]<std::size_t... index>(std::index_sequence<index...>) {
    return (test(std::integral_constant<std::size_t, index>{}) && ...);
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

template <class Record>
void addFields(RecordState<Record>& state, const Record& record, const Step& step) {
  forEachIndex<Record>(
      [&](auto index) { std::get<index>(state).add(memberOf<Record, index>(record), step); });
}

template <class Record>
bool fieldsFit(const RecordState<Record>& state, const Record& record, const Step& step) {
  return allIndexes<Record>([&](auto index) {
    return std::get<index>(state).fits(memberOf<Record, index>(record), step);
  });
}

// The states of the fields that hold what they are given (strings, union values, the elements of
// arrays), which can make room for a value before they take it.
template <class State, class T>
concept MakesRoom = requires(State& state, const T& value, const Step& step) {
  state.makeRoom(value, step);
};

// Makes the room that adding `record` needs, without changing what any field holds; where it can,
// adding `record` then fits.
template <class Record>
void makeRoomInFields(RecordState<Record>& state, const Record& record, const Step& step) {
  forEachIndex<Record>([&](auto index) {
    using State = std::tuple_element_t<index, RecordState<Record>>;
    if constexpr (MakesRoom<State, MemberType<Record, index>>) {
      std::get<index>(state).makeRoom(memberOf<Record, index>(record), step);
    }
  });
}

template <class Record>
void combineFields(RecordState<Record>& state, const RecordState<Record>& other, const Join& join) {
  forEachIndex<Record>(
      [&](auto index) { std::get<index>(state).combine(std::get<index>(other), join); });
}

template <class Record>
bool fieldsFitCombine(const RecordState<Record>& state, const RecordState<Record>& other,
                      const Join& join) {
  return allIndexes<Record>(
      [&](auto index) { return std::get<index>(state).fitsCombine(std::get<index>(other), join); });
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

  void add(const T& o, const Step& step) {
    if (step.first) value = o;
  }
  bool fits(const T&, const Step&) const { return true; }
  void combine(const FieldState& o, const Join& join) {
    if (join.otherHasFirst) value = o.value;
  }
  bool fitsCombine(const FieldState&, const Join&) const { return true; }
  void total(T& out, const Meta&) const { out = value; }
  bool operator==(const FieldState&) const = default;
};

// latest: the value of the last record.
template <class T>
struct FieldState<MergeRule::latest, T> {
  T value{};

  void add(const T& o, const Step& step) {
    if (step.last) latest(value, o);
  }
  bool fits(const T& o, const Step& step) const { return !step.last || fitsIn(o); }
  void makeRoom(const T& o, const Step& step) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (!fits(o, step)) value.reserve(o.size());
    }
  }
  void combine(const FieldState& o, const Join& join) {
    if (join.otherHasLast) latest(value, o.value);
  }
  bool fitsCombine(const FieldState& o, const Join& join) const {
    return !join.otherHasLast || fitsIn(o.value);
  }
  void total(T& out, const Meta&) const { out = value; }
  bool operator==(const FieldState&) const = default;

 private:
  // Whether taking `o` needs no allocation.
  bool fitsIn(const T& o) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return o.size() <= value.capacity();
    } else {
      static_assert(std::is_trivially_copyable_v<T>);
      return true;
    }
  }
};

// Rules whose result does not depend on order: add, minNonZero, max, and optMax on integers and
// booleans (equal values are alike).
template <MergeRule rule, class T>
struct OrderFreeState {
  T value{};

  // The client's fold copies the first record: its value stands as it is (a max below 0 too).
  void add(const T& o, const Step& step) {
    if (step.fresh) {
      value = o;
    } else {
      apply(value, o);
    }
  }
  bool fits(const T&, const Step&) const { return true; }
  void combine(const OrderFreeState& o, const Join&) { apply(value, o.value); }
  bool fitsCombine(const OrderFreeState&, const Join&) const { return true; }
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

// mean: the exact sum of the values; the total is their mean over the record count.
template <>
struct FieldState<MergeRule::mean, std::int64_t> {
  Int128 sum = 0;

  void add(std::int64_t o, const Step&) { sum += o; }
  bool fits(std::int64_t, const Step&) const { return true; }
  void combine(const FieldState& o, const Join&) { sum += o.sum; }
  bool fitsCombine(const FieldState&, const Join&) const { return true; }
  void total(std::int64_t& out, const Meta& meta) const { out = roundedMean(sum, meta.count); }
  bool operator==(const FieldState&) const = default;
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
  tl::optional<double> first{};
  Position firstAt{};
  tl::optional<double> best{};
  Position bestAt{};

  void add(const tl::optional<double>& o, const Step& step) { offer(o, step.at, o, step.at); }
  bool fits(const tl::optional<double>&, const Step&) const { return true; }
  void combine(const FieldState& o, const Join&) { offer(o.first, o.firstAt, o.best, o.bestAt); }
  bool fitsCombine(const FieldState&, const Join&) const { return true; }
  void total(tl::optional<double>& out, const Meta&) const {
    out = first && std::isnan(*first) ? first : best;
  }
  bool operator==(const FieldState& o) const {
    return sameBits(first, o.first) && firstAt == o.firstAt && sameBits(best, o.best) &&
           bestAt == o.bestAt;
  }

 private:
  void offer(const tl::optional<double>& otherFirst, Position otherFirstAt,
             const tl::optional<double>& candidate, Position candidateAt) {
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

// union: the first record's list as it is, then every other value in the order of its first
// appearance. Kept: the first record's list, and each other value with the position where it
// first appeared, sorted by value.
template <>
struct FieldState<MergeRule::unionOf, std::vector<std::int64_t>> {
  struct Other {
    std::int64_t value;
    Position at;
    bool operator==(const Other&) const = default;
  };
  std::vector<std::int64_t> first{};
  std::vector<Other> others{};

  void add(const std::vector<std::int64_t>& o, const Step& step) {
    if (step.first) {
      std::vector<std::int64_t> previous = std::exchange(first, o);
      std::erase_if(others, [&](const Other& other) { return inFirst(other.value); });
      offerList(previous, step.previousFirst);
      return;
    }
    if (!repeatsFirst(o)) offerList(o, step.at);
  }
  // Whether the values of `o` not held yet fit the room the others have left.
  bool fits(const std::vector<std::int64_t>& o, const Step&) const {
    return repeatsFirst(o) || unheld(o) <= others.capacity() - others.size();
  }
  void makeRoom(const std::vector<std::int64_t>& o, const Step& step) {
    if (!fits(o, step)) others.reserve(std::max(2 * others.capacity(), others.size() + unheld(o)));
  }
  void combine(const FieldState& o, const Join& join) {
    if (join.otherHasFirst) {
      std::vector<std::int64_t> previous = first;
      first = o.first;
      std::erase_if(others, [&](const Other& other) { return inFirst(other.value); });
      offerList(previous, join.ownFirst);
    } else {
      offerList(o.first, join.otherFirst);
    }
    const std::size_t sorted = others.size();
    for (const Other& other : o.others) offer(other, sorted);
    absorb(sorted);
  }
  bool fitsCombine(const FieldState& o, const Join&) const {
    return std::all_of(o.first.begin(), o.first.end(), [&](std::int64_t v) { return holds(v); }) &&
           std::all_of(o.others.begin(), o.others.end(),
                       [&](const Other& other) { return holds(other.value); });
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
  bool operator==(const FieldState&) const = default;

 private:
  // Whether `o` holds the first list's leading values in order, as it mostly does from one
  // interval to the next: then every value of it is held already.
  bool repeatsFirst(const std::vector<std::int64_t>& o) const {
    return o.size() <= first.size() && std::equal(o.begin(), o.end(), first.begin());
  }
  bool inFirst(std::int64_t value) const {
    return std::find(first.begin(), first.end(), value) != first.end();
  }
  bool holds(std::int64_t value) const {
    return inFirst(value) ||
           std::binary_search(others.begin(), others.end(), Other{value, {}},
                              [](const Other& a, const Other& b) { return a.value < b.value; });
  }
  // How many values of `o` are not held: the most that adding it appends to the others.
  std::size_t unheld(const std::vector<std::int64_t>& o) const {
    return static_cast<std::size_t>(
        std::count_if(o.begin(), o.end(), [&](std::int64_t value) { return !holds(value); }));
  }
  // Lowers the position of a value held among the first `sorted` others, or appends it.
  void offer(const Other& other, std::size_t sorted) {
    if (inFirst(other.value)) return;
    const auto end = others.begin() + static_cast<std::ptrdiff_t>(sorted);
    const auto it = std::lower_bound(others.begin(), end, other.value,
                                     [](const Other& o, std::int64_t v) { return o.value < v; });
    if (it != end && it->value == other.value) {
      it->at = std::min(it->at, other.at);
    } else {
      others.push_back(other);
    }
  }
  // Offers every value of a record's list that stands at `record`.
  void offerList(const std::vector<std::int64_t>& list, Position record) {
    const std::size_t sorted = others.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      Position at = record;
      at.item = i;
      offer(Other{list[i], at}, sorted);
    }
    absorb(sorted);
  }
  // Sorts the values appended after the first `sorted` in among them, keeping the earliest
  // position of each; in place, so that it allocates nothing.
  void absorb(std::size_t sorted) {
    if (others.size() == sorted) return;
    std::sort(others.begin(), others.end(), [](const Other& a, const Other& b) {
      return a.value != b.value ? a.value < b.value : a.at < b.at;
    });
    others.erase(std::unique(others.begin(), others.end(),
                             [](const Other& a, const Other& b) { return a.value == b.value; }),
                 others.end());
  }
};

// nested: a member record, whose fields are held by the same records as its owner's.
template <FieldRecord T>
struct FieldState<MergeRule::nested, T> {
  RecordState<T> fields{};

  void add(const T& o, const Step& step) { addFields(fields, o, step); }
  bool fits(const T& o, const Step& step) const { return fieldsFit(fields, o, step); }
  void makeRoom(const T& o, const Step& step) { makeRoomInFields(fields, o, step); }
  void combine(const FieldState& o, const Join& join) { combineFields<T>(fields, o.fields, join); }
  bool fitsCombine(const FieldState& o, const Join& join) const {
    return fieldsFitCombine<T>(fields, o.fields, join);
  }
  void total(T& out, const Meta& meta) const { totalFields(fields, out, meta); }
  bool operator==(const FieldState&) const = default;
};

// The records that the client's fold builds from some of the records it meets.
template <class Record>
struct Accumulator {
  Meta meta{};
  RecordState<Record> fields{};

  void add(const Record& record, Position at) {
    const bool fresh = meta.count == 0;
    const Step step{at, fresh, fresh || at < meta.first, fresh || meta.last < at, meta.first};
    addFields(fields, record, step);
    if (step.first) meta.first = at;
    if (step.last) meta.last = at;
    ++meta.count;
  }
  // Whether `add` can run without allocating: the record is not the new first (whose copy
  // reshapes what is held), every key is held and every union value and string fits the room
  // held.
  bool fits(const Record& record, Position at) const {
    return follows(at) && fieldsFit(fields, record, laterStep(at));
  }
  // Makes the room that adding `record` at `at` needs, where it follows the first record held.
  void makeRoom(const Record& record, Position at) {
    if (follows(at)) makeRoomInFields(fields, record, laterStep(at));
  }
  void combine(const Accumulator& other) {
    combineFields<Record>(fields, other.fields, joinWith(other));
    meta.count += other.meta.count;
    meta.first = std::min(meta.first, other.meta.first);
    meta.last = std::max(meta.last, other.meta.last);
  }
  bool fitsCombine(const Accumulator& other) const {
    return meta.first < other.meta.first &&
           fieldsFitCombine<Record>(fields, other.fields, joinWith(other));
  }
  void total(Record& out) const { totalFields(fields, out, meta); }
  bool operator==(const Accumulator&) const = default;

 private:
  bool follows(Position at) const { return meta.count != 0 && meta.first < at; }
  // The step of a record that follows the first record held.
  Step laterStep(Position at) const { return Step{at, false, false, meta.last < at, meta.first}; }
  Join joinWith(const Accumulator& other) const {
    return Join{meta.first, other.meta.first, other.meta.first < meta.first,
                meta.last < other.meta.last};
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
  struct Slot {
    Accumulator<Element> main{};
    std::vector<Accumulator<Element>> extra{};
    bool operator==(const Slot&) const = default;
  };
  std::map<Key, Slot> slots{};

  void add(const std::vector<Element>& o, const Step& step) {
    const bool copied = kStreams && step.first;
    if (copied) mergeExtras();
    for (std::size_t i = 0; i < o.size(); ++i) {
      const Position at = place(step.at, i);
      Slot& slot = slots[metricstypes::keyOf(o[i])];
      if (copied && slot.main.meta.count != 0 && sameRecord(slot.main.meta.first, step.at)) {
        slot.extra.emplace_back().add(o[i], at);
      } else {
        slot.main.add(o[i], at);
      }
    }
  }
  bool fits(const std::vector<Element>& o, const Step& step) const {
    for (std::size_t i = 0; i < o.size(); ++i) {
      const auto found = slots.find(metricstypes::keyOf(o[i]));
      if (found == slots.end() || !found->second.main.fits(o[i], place(step.at, i))) return false;
    }
    return true;
  }
  void makeRoom(const std::vector<Element>& o, const Step& step) {
    for (std::size_t i = 0; i < o.size(); ++i) {
      const auto found = slots.find(metricstypes::keyOf(o[i]));
      if (found != slots.end()) found->second.main.makeRoom(o[i], place(step.at, i));
    }
  }
  void combine(const FieldState& o, const Join& join) {
    const bool otherCopied = kStreams && join.otherHasFirst;
    if (otherCopied) mergeExtras();
    for (const auto& [key, incoming] : o.slots) {
      const auto [found, inserted] = slots.try_emplace(key, incoming);
      Slot& slot = found->second;
      if (!inserted) slot.main.combine(incoming.main);
      if (otherCopied) {
        if (!inserted) slot.extra = incoming.extra;
      } else {
        if (inserted) slot.extra.clear();
        for (const Accumulator<Element>& extra : incoming.extra) slot.main.combine(extra);
      }
    }
  }
  bool fitsCombine(const FieldState& o, const Join&) const {
    for (const auto& [key, incoming] : o.slots) {
      const auto found = slots.find(key);
      if (found == slots.end() || !found->second.main.fitsCombine(incoming.main)) return false;
      for (const Accumulator<Element>& extra : incoming.extra) {
        if (!found->second.main.fitsCombine(extra)) return false;
      }
    }
    return true;
  }
  // The elements in the order the client's fold appends them: by their first records. Their
  // accumulators are sorted on the stack while they are few, as they mostly are.
  void total(std::vector<Element>& out, const Meta&) const {
    using Held = const Accumulator<Element>*;
    std::size_t count = 0;
    for (const auto& [key, slot] : slots) count += 1 + slot.extra.size();
    std::array<Held, 32> few;
    std::vector<Held> many(count > few.size() ? count : 0);
    const std::span<Held> ordered =
        count > few.size() ? std::span<Held>(many) : std::span<Held>(few).first(count);
    auto next = ordered.begin();
    for (const auto& [key, slot] : slots) {
      *next++ = &slot.main;
      for (const Accumulator<Element>& extra : slot.extra) *next++ = &extra;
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

 private:
  // The position of element `index` of a record that stands at `record`.
  static Position place(Position record, std::size_t index) {
    if constexpr (kStreams) {
      record.stream = static_cast<std::uint32_t>(index);
    } else {
      record.session = static_cast<std::uint32_t>(index);
    }
    return record;
  }
  // When an earlier session record becomes the one copied, the streams kept apart so far merge
  // like any other.
  void mergeExtras() {
    for (auto& [key, slot] : slots) {
      for (const Accumulator<Element>& extra : slot.extra) slot.main.combine(extra);
      slot.extra.clear();
    }
  }
};

// The interval numbers held, as sorted, disjoint, non-adjacent ranges [first, last].
struct NumberRange {
  std::uint32_t first;
  std::uint32_t last;
  bool operator==(const NumberRange&) const = default;
};

struct FoldState {
  std::vector<NumberRange> numbers{};
  RecordState<MQEInterval> fields{};

  bool operator==(const FoldState&) const = default;
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_MQE_FOLD_STATE_HPP

// IntervalFold: the exact, order-free fold of a call's intervals, for totals that people read.
//
// A client folds its intervals with `total.merge(interval, 1.0 / n)`. That fold depends on the
// order of the intervals, folds a repeated interval twice, cannot be split across workers, and
// truncates every `mean` field at every step, so over a long call the means drift below every
// value folded. IntervalFold folds the same intervals into the same total, but:
//
//   - the total depends only on the set of intervals held, told apart by `intervalNumber`: any
//     order of `add`, any split into folds combined in any order, gives the same total;
//   - it equals, field by field, the client's fold of those intervals sorted by number (a
//     default MQEInterval merged with each in turn), except that every `mean` field is the
//     exact mean of the values its record received (kept as a 128-bit sum, rounded to nearest,
//     ties away from zero) and the interval's own fields are those of the lowest-numbered
//     interval, with `durationMs` the sum of all durations (wrapping);
//   - an interval whose number is held already is dropped by `add`.
//
//   metricstypes::IntervalFold fold;
//   for (const auto& interval : uploaded) fold.add(interval);  // any order, repeats dropped
//   metricstypes::MQEInterval total = fold.total();
//
// Partial folds combine (`combine`), and their JSON form (<metricstypes/json.hpp>, decoded by
// <metricstypes/json_decode.hpp>) carries the whole state, so partial folds travel between
// processes. The state grows with the distinct session and stream keys, union values and ranges
// of interval numbers held, not with the number of intervals.
//
// `add` and `combine` give the strong guarantee: when they throw (std::bad_alloc,
// std::invalid_argument), the fold is as it was. They grow the state in place, in any order of
// intervals: a new key, union value or lowest number costs the room it takes, not a copy of the
// fold. Once a call's keys and union values are held, adding its next interval in number order
// allocates nothing. Like the records, a fold being changed must not be used by another thread
// meanwhile.
#ifndef METRICSTYPES_FOLD_HPP
#define METRICSTYPES_FOLD_HPP

#include <cstdint>
#include <memory>

#include "metricstypes/export.hpp"
#include "metricstypes/interval_numbers.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes {

namespace detail {
struct FoldState;
struct FoldAccess;
}  // namespace detail

class IntervalFold {
 public:
  METRICSTYPES_API IntervalFold() noexcept;
  METRICSTYPES_API IntervalFold(const IntervalFold& other);
  METRICSTYPES_API IntervalFold(IntervalFold&& other) noexcept;
  METRICSTYPES_API IntervalFold& operator=(const IntervalFold& other);
  METRICSTYPES_API IntervalFold& operator=(IntervalFold&& other) noexcept;
  METRICSTYPES_API ~IntervalFold();

  // Folds `interval` in. False, and nothing folded, when an interval with its number is held.
  // Throws std::invalid_argument, changing nothing, when it would add to a record count of 2^63
  // or more, which only a state decoded from its JSON form can hold.
  METRICSTYPES_API bool add(const MQEInterval& interval);
  // Folds every interval `other` holds in. Throws std::invalid_argument, changing nothing, when
  // both hold an interval with the same number (a fold combined with itself included, unless
  // empty), or when a record count would pass 2^64 - 1.
  METRICSTYPES_API void combine(const IntervalFold& other);
  // How many intervals the fold holds.
  METRICSTYPES_API std::uint64_t count() const noexcept;
  // The numbers of the intervals the fold holds.
  METRICSTYPES_API IntervalNumbers numbers() const;
  // The total of the intervals held; a default MQEInterval when there are none.
  METRICSTYPES_API MQEInterval total() const;

  // Equal when both hold the same state: folds of the same intervals compare equal.
  METRICSTYPES_API friend bool operator==(const IntervalFold& a, const IntervalFold& b);

 private:
  friend struct detail::FoldAccess;
  // Null for an empty fold (a default or moved-from one).
  std::unique_ptr<detail::FoldState> state_;
};

}  // namespace metricstypes

#endif  // METRICSTYPES_FOLD_HPP

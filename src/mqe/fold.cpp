// IntervalFold: adds and combines in place, in the two walks of fold_state.hpp: a reserve walk
// that makes room for everything the commit walk puts in the state, and is taken back if it
// throws, then the commit walk, which cannot fail. So a failure leaves the fold as it was, and the
// fold grows as its vectors and maps do, whatever order the intervals come in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/fold.hpp"
#include "mqe/fold_access.hpp"
#include "mqe/fold_state.hpp"

namespace metricstypes {
namespace detail {
namespace {

// Puts an interval number at a Position with its other three parts zero, so positions of whole
// intervals order by number alone.
constexpr Position intervalAt(std::uint32_t number) { return Position{number, 0, 0, 0}; }

// Where `number`, not held, goes: the index of the first range after it, and whether it
// extends the range before or after it.
struct Insertion {
  // Index of the first range whose last is at least the number; it equals the size when every
  // range ends below it.
  std::size_t next;
  bool joinsPrevious;
  bool joinsNext;
};

// Ranges are sorted and disjoint and the number is not held, so the range found by lower_bound
// starts above it. With [1,3],[6,8]: 4 gives next 1 and joins the previous range only, 5 joins
// both, and 10 gives next 2 and joins neither.
Insertion insertionFor(const std::vector<NumberRange>& numbers, std::uint32_t number) {
  const auto next =
      std::lower_bound(numbers.begin(), numbers.end(), number,
                       [](const NumberRange& r, std::uint32_t n) { return r.last < n; });
  return Insertion{static_cast<std::size_t>(next - numbers.begin()),
                   next != numbers.begin() && std::prev(next)->last + 1 == number,
                   next != numbers.end() && next->first - 1 == number};
}

void reserveNumber(std::vector<NumberRange>& numbers, std::uint32_t number) {
  const Insertion insertion = insertionFor(numbers, number);
  // Only a number that touches no range adds an element, so only then may the vector need to grow;
  // the minimum of 4 and the doubling keep growth amortised.
  if (!insertion.joinsPrevious && !insertion.joinsNext && numbers.size() == numbers.capacity()) {
    numbers.reserve(std::max<std::size_t>(4, 2 * numbers.size()));
  }
}

// The reserve step made capacity for any new element, so the insert below does not reallocate. A
// number that bridges two ranges folds them into one, so [1,3],[5,8] plus 4 becomes [1,8].
void insertNumber(std::vector<NumberRange>& numbers, std::uint32_t number) noexcept {
  const Insertion insertion = insertionFor(numbers, number);
  if (insertion.joinsPrevious && insertion.joinsNext) {
    numbers[insertion.next - 1].last = numbers[insertion.next].last;
    numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(insertion.next));
  } else if (insertion.joinsPrevious) {
    numbers[insertion.next - 1].last = number;
  } else if (insertion.joinsNext) {
    numbers[insertion.next].first = number;
  } else {
    numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(insertion.next),
                   NumberRange{number, number});
  }
}

// The first number both hold, if any.
const std::uint32_t* firstCommon(const std::vector<NumberRange>& a,
                                 const std::vector<NumberRange>& b) {
  // Both vectors are walked in order, each time advancing the range that ends before the other
  // starts.
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->last < j->first) {
      ++i;
    } else if (j->last < i->first) {
      ++j;
    } else {
      // The ranges overlap, so the larger of their two firsts is the lowest number both hold:
      // [1,5] and [4,9] give 4.
      return i->first < j->first ? &j->first : &i->first;
    }
  }
  return nullptr;
}

void reserveMerge(std::vector<NumberRange>& numbers, const std::vector<NumberRange>& other) {
  // Makes room for the two vectors joined whole, before any joining, which is what mergeNumbers
  // appends.
  if (numbers.size() + other.size() > numbers.capacity()) {
    numbers.reserve(std::max<std::size_t>(4, 2 * (numbers.size() + other.size())));
  }
}

// Adds the disjoint ranges of `other`, joining ranges that meet.
void mergeNumbers(std::vector<NumberRange>& numbers,
                  const std::vector<NumberRange>& other) noexcept {
  // Needs ranges that overlap none of `numbers`, which combine checks first; after sorting, only
  // adjacent ranges remain to join.
  numbers.insert(numbers.end(), other.begin(), other.end());
  std::sort(numbers.begin(), numbers.end(),
            [](const NumberRange& a, const NumberRange& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (const NumberRange range : numbers) {
    // Widened to 64 bits so that a range ending at the uint32 maximum does not wrap to 0 and join
    // a range starting at 0.
    if (kept != 0 && std::uint64_t{numbers[kept - 1].last} + 1 == range.first) {
      numbers[kept - 1].last = range.last;
    } else {
      numbers[kept++] = range;
    }
  }
  numbers.resize(kept);
}

// Interval `number` arriving in the fold, where it stands at `at`; `previousFirst` is set to
// where the lowest interval held stands.
Arrival arrivalOf(const FoldState& state, const Position& at, Position& previousFirst) {
  // For an empty state the interval is both the new lowest and the new highest, and previousFirst
  // stands at interval 0.
  const bool empty = state.numbers.empty();
  previousFirst = intervalAt(empty ? 0 : state.numbers.front().first);
  return Arrival{at, empty, empty || at.interval < state.numbers.front().first,
                 empty || state.numbers.back().last < at.interval, previousFirst};
}

Join joinFor(const FoldState& state, const FoldState& other) {
  // Takes front and back of both states, so callers pass only states that hold numbers.
  return Join{intervalAt(state.numbers.front().first), intervalAt(other.numbers.front().first),
              other.numbers.front().first < state.numbers.front().first,
              state.numbers.back().last < other.numbers.back().last};
}

// Runs `reserve`, taking back what it did if it throws, then `commit`, which cannot fail.
template <class Reserve, class Commit>
void reserveThenCommit(Plan& plan, Reserve reserve, Commit commit) {
  plan.begin();
  try {
    reserve();
  } catch (...) {
    // The reserve step may have already grown part of the state, and the plan takes that back
    // before the error passes on.
    plan.rollBack();
    throw;
  }
  commit();
}

void addInterval(FoldState& state, const MQEInterval& interval) {
  const std::uint32_t number = interval.intervalNumber;
  const Position at = intervalAt(number);
  Position previousFirst;
  // Taken from the numbers as they are before this interval is inserted.
  const Arrival arrival = arrivalOf(state, at, previousFirst);
  reserveThenCommit(
      state.plan,
      [&] {
        reserveNumber(state.numbers, number);
        reserveFields(state.fields, interval, arrival, state.plan);
      },
      [&]() noexcept {
        addFields(state.fields, interval, arrival, state.plan);
        insertNumber(state.numbers, number);
        state.plan.keep();
      });
}

void combineStates(FoldState& state, const FoldState& other) {
  const Join join = joinFor(state, other);
  reserveThenCommit(
      state.plan,
      [&] {
        reserveMerge(state.numbers, other.numbers);
        reserveCombineFields<MQEInterval>(state.fields, other.fields, join, state.plan);
      },
      [&]() noexcept {
        combineFields<MQEInterval>(state.fields, other.fields, join, state.plan);
        mergeNumbers(state.numbers, other.numbers);
      });
}

// A fold with no state and one whose state holds no numbers count as empty alike.
bool isEmpty(const std::unique_ptr<FoldState>& state) { return !state || state->numbers.empty(); }

std::uint64_t countOf(const FoldState& state) {
  std::uint64_t count = 0;
  // Summed in 64 bits because the single range [0, 4294967295] holds 2^32 numbers; [3,5] adds 3.
  for (const NumberRange range : state.numbers)
    count += std::uint64_t{range.last} - range.first + 1;
  return count;
}

MQEInterval totalOf(const FoldState& state) {
  MQEInterval out;
  // An empty state gives a default interval.
  if (state.numbers.empty()) return out;
  const Meta meta{countOf(state), intervalAt(state.numbers.front().first),
                  intervalAt(state.numbers.back().last)};
  totalFields(state.fields, out, meta);
  return out;
}

}  // namespace
}  // namespace detail

IntervalFold::IntervalFold() noexcept = default;

IntervalFold::IntervalFold(const IntervalFold& other)
    : state_(other.state_ ? std::make_unique<detail::FoldState>(*other.state_) : nullptr) {}

IntervalFold::IntervalFold(IntervalFold&& other) noexcept = default;

IntervalFold& IntervalFold::operator=(const IntervalFold& other) {
  // Copies first and then moves, so a copy that throws leaves this fold unchanged.
  if (this != &other) *this = IntervalFold(other);
  return *this;
}

IntervalFold& IntervalFold::operator=(IntervalFold&& other) noexcept = default;

IntervalFold::~IntervalFold() = default;

bool IntervalFold::add(const MQEInterval& interval) {
  // An interval whose number the fold holds is refused and changes nothing; the state is made only
  // on the first add.
  if (state_ && detail::holds(state_->numbers, interval.intervalNumber)) return false;
  if (!state_) state_ = std::make_unique<detail::FoldState>();
  detail::addInterval(*state_, interval);
  return true;
}

void IntervalFold::combine(const IntervalFold& other) {
  // Adding an empty fold changes nothing; into an empty fold, the other's state is copied whole.
  if (detail::isEmpty(other.state_)) return;
  if (detail::isEmpty(state_)) {
    state_ = std::make_unique<detail::FoldState>(*other.state_);
    return;
  }
  // Checked before any change, so folds that share a number are left as they were and the message
  // names the lowest shared one.
  if (const std::uint32_t* common = detail::firstCommon(state_->numbers, other.state_->numbers)) {
    throw std::invalid_argument("IntervalFold::combine: both folds hold interval " +
                                std::to_string(*common));
  }
  detail::combineStates(*state_, *other.state_);
}

std::uint64_t IntervalFold::count() const noexcept { return state_ ? detail::countOf(*state_) : 0; }

IntervalNumbers IntervalFold::numbers() const {
  IntervalNumbers numbers;
  if (state_) {
    // Each held range is handed over whole, not number by number.
    for (const detail::NumberRange range : state_->numbers) numbers.add({range.first, range.last});
  }
  return numbers;
}

MQEInterval IntervalFold::total() const {
  return state_ ? detail::totalOf(*state_) : MQEInterval{};
}

bool operator==(const IntervalFold& a, const IntervalFold& b) {
  const bool aEmpty = detail::isEmpty(a.state_);
  const bool bEmpty = detail::isEmpty(b.state_);
  // Two empty folds are equal whether or not they hold a state; an empty fold never equals one
  // that holds numbers.
  if (aEmpty || bEmpty) return aEmpty == bEmpty;
  return *a.state_ == *b.state_;
}

}  // namespace metricstypes

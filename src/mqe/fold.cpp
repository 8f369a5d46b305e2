// IntervalFold: adds and combines in place when nothing needs to grow, and otherwise on a copy
// that replaces the state only once it is complete, so a failure leaves the fold as it was. An
// interval that brings only union values, longer strings or a new range of numbers makes room
// for them first, which changes nothing the fold holds, and is then added in place.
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

constexpr Position intervalAt(std::uint32_t number) { return Position{number, 0, 0, 0}; }

bool holds(const std::vector<NumberRange>& numbers, std::uint32_t number) {
  const auto range =
      std::lower_bound(numbers.begin(), numbers.end(), number,
                       [](const NumberRange& r, std::uint32_t n) { return r.last < n; });
  return range != numbers.end() && range->first <= number;
}

// Where `number`, not held, goes: the index of the first range after it, and whether it
// extends the range before or after it.
struct Slot {
  std::size_t next;
  bool joinsPrevious;
  bool joinsNext;
};

Slot slotFor(const std::vector<NumberRange>& numbers, std::uint32_t number) {
  const auto next =
      std::lower_bound(numbers.begin(), numbers.end(), number,
                       [](const NumberRange& r, std::uint32_t n) { return r.last < n; });
  return Slot{static_cast<std::size_t>(next - numbers.begin()),
              next != numbers.begin() && std::prev(next)->last + 1 == number,
              next != numbers.end() && next->first - 1 == number};
}

bool insertFits(const std::vector<NumberRange>& numbers, std::uint32_t number) {
  const Slot slot = slotFor(numbers, number);
  return slot.joinsPrevious || slot.joinsNext || numbers.size() < numbers.capacity();
}

void growNumbers(std::vector<NumberRange>& numbers) {
  numbers.reserve(std::max<std::size_t>(4, 2 * numbers.size()));
}

void makeRoomForNumber(std::vector<NumberRange>& numbers, std::uint32_t number) {
  if (!insertFits(numbers, number)) growNumbers(numbers);
}

void insertNumber(std::vector<NumberRange>& numbers, std::uint32_t number) {
  const Slot slot = slotFor(numbers, number);
  if (slot.joinsPrevious && slot.joinsNext) {
    numbers[slot.next - 1].last = numbers[slot.next].last;
    numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(slot.next));
  } else if (slot.joinsPrevious) {
    numbers[slot.next - 1].last = number;
  } else if (slot.joinsNext) {
    numbers[slot.next].first = number;
  } else {
    if (numbers.size() == numbers.capacity()) growNumbers(numbers);
    numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(slot.next),
                   NumberRange{number, number});
  }
}

// The first number both hold, if any.
const std::uint32_t* firstCommon(const std::vector<NumberRange>& a,
                                 const std::vector<NumberRange>& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->last < j->first) {
      ++i;
    } else if (j->last < i->first) {
      ++j;
    } else {
      return i->first < j->first ? &j->first : &i->first;
    }
  }
  return nullptr;
}

bool mergeFits(const std::vector<NumberRange>& numbers, const std::vector<NumberRange>& other) {
  return numbers.size() + other.size() <= numbers.capacity();
}

// Adds the disjoint ranges of `other`, joining ranges that meet.
void mergeNumbers(std::vector<NumberRange>& numbers, const std::vector<NumberRange>& other) {
  if (!mergeFits(numbers, other)) {
    numbers.reserve(std::max<std::size_t>(4, 2 * (numbers.size() + other.size())));
  }
  numbers.insert(numbers.end(), other.begin(), other.end());
  std::sort(numbers.begin(), numbers.end(),
            [](const NumberRange& a, const NumberRange& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (const NumberRange range : numbers) {
    if (kept != 0 && std::uint64_t{numbers[kept - 1].last} + 1 == range.first) {
      numbers[kept - 1].last = range.last;
    } else {
      numbers[kept++] = range;
    }
  }
  numbers.resize(kept);
}

Step stepFor(const FoldState& state, std::uint32_t number) {
  const bool empty = state.numbers.empty();
  return Step{intervalAt(number), empty, empty || number < state.numbers.front().first,
              empty || state.numbers.back().last < number,
              intervalAt(empty ? 0 : state.numbers.front().first)};
}

Join joinFor(const FoldState& state, const FoldState& other) {
  return Join{intervalAt(state.numbers.front().first), intervalAt(other.numbers.front().first),
              other.numbers.front().first < state.numbers.front().first,
              state.numbers.back().last < other.numbers.back().last};
}

void addInterval(FoldState& state, const MQEInterval& interval) {
  addFields(state.fields, interval, stepFor(state, interval.intervalNumber));
  insertNumber(state.numbers, interval.intervalNumber);
}

bool addFits(const FoldState& state, const MQEInterval& interval) {
  return insertFits(state.numbers, interval.intervalNumber) &&
         fieldsFit(state.fields, interval, stepFor(state, interval.intervalNumber));
}

// Makes the room that adding `interval` needs where what is held only has to grow: the fold
// holds what it held, and may then take `interval` in place.
void makeRoomToAdd(FoldState& state, const MQEInterval& interval) {
  makeRoomForNumber(state.numbers, interval.intervalNumber);
  makeRoomInFields(state.fields, interval, stepFor(state, interval.intervalNumber));
}

void combineStates(FoldState& state, const FoldState& other) {
  combineFields<MQEInterval>(state.fields, other.fields, joinFor(state, other));
  mergeNumbers(state.numbers, other.numbers);
}

bool combineFits(const FoldState& state, const FoldState& other) {
  return mergeFits(state.numbers, other.numbers) &&
         fieldsFitCombine<MQEInterval>(state.fields, other.fields, joinFor(state, other));
}

bool isEmpty(const std::unique_ptr<FoldState>& state) { return !state || state->numbers.empty(); }

std::uint64_t countOf(const FoldState& state) {
  std::uint64_t count = 0;
  for (const NumberRange range : state.numbers)
    count += std::uint64_t{range.last} - range.first + 1;
  return count;
}

MQEInterval totalOf(const FoldState& state) {
  MQEInterval out;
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
  if (this != &other) *this = IntervalFold(other);
  return *this;
}

IntervalFold& IntervalFold::operator=(IntervalFold&& other) noexcept = default;

IntervalFold::~IntervalFold() = default;

bool IntervalFold::add(const MQEInterval& interval) {
  if (state_ && detail::holds(state_->numbers, interval.intervalNumber)) return false;
  if (state_) {
    bool fits = detail::addFits(*state_, interval);
    if (!fits) {
      detail::makeRoomToAdd(*state_, interval);
      fits = detail::addFits(*state_, interval);
    }
    if (fits) {
      detail::addInterval(*state_, interval);
      return true;
    }
  }
  auto next =
      state_ ? std::make_unique<detail::FoldState>(*state_) : std::make_unique<detail::FoldState>();
  detail::addInterval(*next, interval);
  state_ = std::move(next);
  return true;
}

void IntervalFold::combine(const IntervalFold& other) {
  if (detail::isEmpty(other.state_)) return;
  if (detail::isEmpty(state_)) {
    state_ = std::make_unique<detail::FoldState>(*other.state_);
    return;
  }
  if (const std::uint32_t* common = detail::firstCommon(state_->numbers, other.state_->numbers)) {
    throw std::invalid_argument("IntervalFold::combine: both folds hold interval " +
                                std::to_string(*common));
  }
  if (detail::combineFits(*state_, *other.state_)) {
    detail::combineStates(*state_, *other.state_);
    return;
  }
  auto next = std::make_unique<detail::FoldState>(*state_);
  detail::combineStates(*next, *other.state_);
  state_ = std::move(next);
}

std::uint64_t IntervalFold::count() const noexcept { return state_ ? detail::countOf(*state_) : 0; }

IntervalNumbers IntervalFold::numbers() const {
  IntervalNumbers numbers;
  if (state_) {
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
  if (aEmpty || bEmpty) return aEmpty == bEmpty;
  return *a.state_ == *b.state_;
}

}  // namespace metricstypes

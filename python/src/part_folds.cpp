/*
 * Works out which interval numbers each part of an input must drop as repeats of earlier parts,
 * and folds a part's lines into per-group states. repeatsOfEarlierParts and corrections sweep the
 * parts in input order, carrying the union of the numbers seen so far for each key. PartLines
 * feeds decoded lines into a PartFolds, whose groups_ stay in first-seen order while index_ maps
 * each key to its slot. foldInto then hands those groups to a LineFold in order of their earliest
 * Place.
 */
#include "part_folds.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace metricstypes::python {

// Each part's repeats are its overlap with the union of all earlier parts' numbers, taken before
// its own numbers join that union. For example, parts {a:[1,3]} then {a:[2,5]} give {} and then
// {a:[2,3]}.
std::vector<NumbersByKey> repeatsOfEarlierParts(const std::vector<NumbersByKey>& parts) {
  std::vector<NumbersByKey> repeats(parts.size());
  NumbersByKey earlier;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (const auto& [key, numbers] : parts[part]) {
      IntervalNumbers& held = earlier[key];
      IntervalNumbers common = held & numbers;
      if (!common.empty()) repeats[part].emplace(key, std::move(common));
      held = held | numbers;
    }
  }
  return repeats;
}

namespace {

// The numbers of `numbers` that `without` does not hold.
IntervalNumbers without(const IntervalNumbers& numbers, const IntervalNumbers& without) {
  IntervalNumbers rest;
  for (const auto [first, last] : numbers) {
    // The 64-bit counter lets a range that ends at the largest 32-bit number stop instead of
    // wrapping around.
    for (std::uint64_t number = first; number <= last; ++number) {
      if (!without.holds(static_cast<std::uint32_t>(number))) {
        rest.add(static_cast<std::uint32_t>(number));
      }
    }
  }
  return rest;
}

}  // namespace

std::vector<Correction> corrections(const std::vector<NumbersByKey>& held,
                                    const std::vector<NumbersByKey>& dropped) {
  if (held.size() != dropped.size()) throw std::invalid_argument("a part without its drops");
  std::vector<Correction> corrections(held.size());
  NumbersByKey earlier;  // the numbers of the good lines of earlier parts
  for (std::size_t part = 0; part < held.size(); ++part) {
    NumbersByKey repeats;  // what the part should have dropped
    for (const auto& [key, numbers] : held[part]) {
      const auto found = earlier.find(key);
      // A held number that earlier good lines also hold is a copy this part kept when it should
      // have dropped it, so the part must refold.
      if (found != earlier.end() && !(found->second & numbers).empty()) {
        corrections[part].refold.emplace();
      }
    }
    for (const auto& [key, numbers] : dropped[part]) {
      const auto found = earlier.find(key);
      // A dropped number that no earlier part holds is the first good copy of that number, so the
      // part must fold it after all.
      IntervalNumbers first = found == earlier.end() ? numbers : without(numbers, found->second);
      if (!first.empty()) corrections[part].only.emplace(key, std::move(first));
    }
    for (const auto* numbers : {&held[part], &dropped[part]}) {
      for (const auto& [key, those] : *numbers) {
        IntervalNumbers& good = earlier[key];
        IntervalNumbers common = good & those;
        if (!common.empty()) repeats[key] = repeats[key] | common;
        good = good | those;
      }
    }
    // A refold redoes the whole part with these drops, so the `only` list is no longer needed.
    if (corrections[part].refold) {
      corrections[part].refold = std::move(repeats);
      corrections[part].only.clear();
    }
  }
  return corrections;
}

PartFolds::Group& PartFolds::groupOf(const std::string& key, Place place) {
  // The key is indexed at the slot that push_back is about to fill. If the push fails, the entry
  // is erased so that index_ never points past groups_.
  const auto [found, inserted] = index_.try_emplace(key, groups_.size());
  if (inserted) {
    try {
      groups_.push_back({key, place, {}});
    } catch (...) {
      index_.erase(found);
      throw;
    }
  }
  Group& group = groups_[found->second];
  // Keeping the earliest place makes the order of first appearance the same whatever order adds
  // and combines arrive in.
  group.first = std::min(group.first, place);
  return group;
}

void PartFolds::add(DecodedLine&& line, Place place) {
  groupOf(line.key, place).fold.add(line.interval);
}

void PartFolds::combine(const PartFolds& other) {
  for (const Group& theirs : other.groups_) {
    Group& ours = groupOf(theirs.key, theirs.first);
    ours.fold.combine(theirs.fold);
  }
}

void PartFolds::restore(Group group) {
  const auto [found, inserted] = index_.try_emplace(group.key, groups_.size());
  if (!inserted) throw std::invalid_argument("a group is held twice");
  try {
    groups_.push_back(std::move(group));
  } catch (...) {
    index_.erase(found);
    throw;
  }
}

NumbersByKey PartFolds::numbers() const {
  NumbersByKey numbers;
  for (const Group& group : groups_) numbers.emplace(group.key, group.fold.numbers());
  return numbers;
}

void PartFolds::foldInto(LineFold& states) const {
  std::vector<const Group*> ordered;
  for (const Group& group : groups_) ordered.push_back(&group);
  // Each group is folded as one line in lane 0, with its rank by earliest place as its order.
  std::sort(ordered.begin(), ordered.end(),
            [](const Group* a, const Group* b) { return a->first < b->first; });
  for (std::size_t order = 0; order < ordered.size(); ++order) {
    DecodedLine line;
    line.key = ordered[order]->key;
    line.state = ordered[order]->fold;
    states.fold(0, std::move(line), order);
  }
}

void PartLines::fold(std::size_t, DecodedLine&& line, std::uint64_t order) {
  const Place place{part_, order};
  const std::uint32_t number = line.interval.intervalNumber;
  const auto elsewhere = held_.find(line.key);
  if (elsewhere != held_.end() && elsewhere->second.holds(number)) {
    if (!only_) {
      folds_.appear(line.key, place);
      ++heldElsewhere;
    }
    return;
  }
  const auto listed = numbers_.find(line.key);
  const bool holds = listed != numbers_.end() && listed->second.holds(number);
  // Without `only`, a line folds when `numbers` does not list it; with `only`, it folds when
  // `numbers` does list it. In `only` mode an unlisted line is skipped without noting its group.
  if (holds == only_) {
    folds_.add(std::move(line), place);
  } else if (!only_) {
    folds_.appear(line.key, place);
    dropped[line.key].add(number);
  }
}

}  // namespace metricstypes::python

#include "part_folds.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace metricstypes::python {

void addNumber(NumberRanges& ranges, std::uint32_t number) {
  const std::uint64_t n = number;
  // The first range that reaches up to n - 1 or beyond.
  auto at = std::partition_point(ranges.begin(), ranges.end(), [n](const auto& range) {
    return range.second + std::uint64_t{1} < n;
  });
  if (at == ranges.end() || n + 1 < at->first) {
    ranges.insert(at, {number, number});
    return;
  }
  if (n < at->first) {
    at->first = number;
  } else if (n > at->second) {
    at->second = number;
    const auto next = std::next(at);
    if (next != ranges.end() && next->first == n + 1) {
      at->second = next->second;
      ranges.erase(next);
    }
  }
}

bool holdsNumber(const NumberRanges& ranges, std::uint32_t number) {
  const auto at = std::partition_point(
      ranges.begin(), ranges.end(), [number](const auto& range) { return range.second < number; });
  return at != ranges.end() && at->first <= number;
}

NumberRanges unite(const NumberRanges& a, const NumberRanges& b) {
  NumberRanges all;
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  NumberRanges united;
  for (const auto& range : all) {
    if (!united.empty() && range.first <= std::uint64_t{united.back().second} + 1) {
      united.back().second = std::max(united.back().second, range.second);
    } else {
      united.push_back(range);
    }
  }
  return united;
}

NumberRanges intersect(const NumberRanges& a, const NumberRanges& b) {
  NumberRanges common;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    const std::uint32_t first = std::max(i->first, j->first);
    const std::uint32_t last = std::min(i->second, j->second);
    if (first <= last) common.emplace_back(first, last);
    if (i->second < j->second) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

std::vector<NumbersByKey> repeatsOfEarlierParts(const std::vector<NumbersByKey>& parts) {
  std::vector<NumbersByKey> repeats(parts.size());
  NumbersByKey earlier;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (const auto& [key, numbers] : parts[part]) {
      NumberRanges& held = earlier[key];
      NumberRanges common = intersect(held, numbers);
      if (!common.empty()) repeats[part].emplace(key, std::move(common));
      held = unite(held, numbers);
    }
  }
  return repeats;
}

PartFolds::Group& PartFolds::groupOf(const std::string& key, Place place) {
  const auto [found, inserted] = index_.try_emplace(key, groups_.size());
  if (inserted) {
    try {
      groups_.push_back({key, place, {}, {}});
    } catch (...) {
      index_.erase(found);
      throw;
    }
  }
  Group& group = groups_[found->second];
  group.first = std::min(group.first, place);
  return group;
}

void PartFolds::add(tool::DecodedLine&& line, Place place, const NumbersByKey& drop) {
  Group& group = groupOf(line.key, place);
  const std::uint32_t number = line.interval.intervalNumber;
  const auto dropped = drop.find(line.key);
  if (dropped != drop.end() && holdsNumber(dropped->second, number)) return;
  if (group.fold.add(line.interval)) addNumber(group.numbers, number);
}

void PartFolds::combine(const PartFolds& other) {
  for (const Group& theirs : other.groups_) {
    Group& ours = groupOf(theirs.key, theirs.first);
    ours.fold.combine(theirs.fold);
    ours.numbers = unite(ours.numbers, theirs.numbers);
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
  for (const Group& group : groups_) numbers.emplace(group.key, group.numbers);
  return numbers;
}

std::string PartFolds::output(const tool::FoldSettings& settings) const {
  std::vector<const Group*> ordered;
  for (const Group& group : groups_) ordered.push_back(&group);
  std::sort(ordered.begin(), ordered.end(),
            [](const Group* a, const Group* b) { return a->first < b->first; });
  tool::LineFold states(settings, tool::LineFold::Input::states);
  for (const Group* group : ordered) {
    tool::DecodedLine line;
    line.key = group->key;
    line.state = group->fold;
    states.fold(std::move(line));
  }
  return states.output();
}

}  // namespace metricstypes::python

#include "part_folds.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace metricstypes::python {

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

PartFolds::Group& PartFolds::groupOf(const std::string& key, Place place) {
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
  group.first = std::min(group.first, place);
  return group;
}

void PartFolds::add(DecodedLine&& line, Place place, const NumbersByKey& drop) {
  Group& group = groupOf(line.key, place);
  const auto dropped = drop.find(line.key);
  if (dropped != drop.end() && dropped->second.holds(line.interval.intervalNumber)) return;
  group.fold.add(line.interval);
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

std::string PartFolds::output(const LineFoldSettings& settings) const {
  std::vector<const Group*> ordered;
  for (const Group& group : groups_) ordered.push_back(&group);
  std::sort(ordered.begin(), ordered.end(),
            [](const Group* a, const Group* b) { return a->first < b->first; });
  // The states fold as combine folds its lines, one lane, in order of first appearance.
  LineFold states(settings, LineFold::Input::states);
  for (std::size_t order = 0; order < ordered.size(); ++order) {
    DecodedLine line;
    line.key = ordered[order]->key;
    line.state = ordered[order]->fold;
    states.fold(0, std::move(line), order);
  }
  return states.output();
}

}  // namespace metricstypes::python

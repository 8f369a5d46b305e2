// The grouped exact fold split into parts (the partitions of a distributed input, the blocks of a
// file): each part folds its lines into a state per group, the parts' states combine per group in
// any order, and the groups come out as LineFold writes them for the whole input, in order of first
// appearance. An interval whose number a group already holds is dropped, as the exact fold drops
// it: inside a part by the fold itself, across parts by the numbers that a scan of every part
// (LineScan) finds in earlier parts (`repeatsOfEarlierParts`), which each part drops as it folds.
// A copy the scan counted may turn out bad in the fold: `corrections` then says which copies
// count instead.
#ifndef METRICSTYPES_PYTHON_PART_FOLDS_HPP
#define METRICSTYPES_PYTHON_PART_FOLDS_HPP

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <metricstypes/fold.hpp>
#include <metricstypes/interval_numbers.hpp>
#include <metricstypes/line_fold.hpp>
#include <metricstypes/lines.hpp>

namespace metricstypes::python {

// The interval numbers of each group (by key), of one part.
using NumbersByKey = std::map<std::string, IntervalNumbers>;

// For each part, in input order, the numbers of each group that an earlier part holds too: the
// numbers that part drops as it folds.
std::vector<NumbersByKey> repeatsOfEarlierParts(const std::vector<NumbersByKey>& parts);

// What each part's fold must still do once every part folded dropping the scan's repeats of
// earlier parts: `refold` with these drops (when it holds numbers that an earlier part holds, a
// copy the scan did not read), else fold `only` these numbers of its lines into its folds (the
// first good copy of a number whose earlier copies all turned out bad).
struct Correction {
  std::optional<NumbersByKey> refold;
  NumbersByKey only;
};

// From what each part's fold holds and the numbers of the good lines it dropped, in input order.
std::vector<Correction> corrections(const std::vector<NumbersByKey>& held,
                                    const std::vector<NumbersByKey>& dropped);

// Where a line stands in the whole input: its part, then its place in the part.
struct Place {
  std::uint64_t part = 0;
  std::uint64_t line = 0;
  auto operator<=>(const Place&) const = default;
};

class PartFolds {
 public:
  struct Group {
    std::string key;  // the key's JSON text; empty without grouping
    Place first;      // where the group's first line stands
    IntervalFold fold;
  };

  // Folds an interval read at `place` into its group.
  void add(DecodedLine&& line, Place place);
  // Notes that the group of `key` appears at `place`, folding nothing: a line dropped.
  void appear(const std::string& key, Place place) { groupOf(key, place); }
  // Folds the groups of `other` in. Throws std::invalid_argument, changing nothing, when a group
  // of both holds the same interval number.
  void combine(const PartFolds& other);
  // Takes a group as it was held (from its pickled form); the key must be new.
  void restore(Group group);

  const std::vector<Group>& groups() const { return groups_; }
  NumbersByKey numbers() const;

  // Folds the groups into `states` (a LineFold of states), as combine folds its lines, one lane,
  // in order of first appearance: `states` then writes and tabulates them as LineFold does for the
  // whole input.
  void foldInto(LineFold& states) const;

 private:
  Group& groupOf(const std::string& key, Place place);

  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Part `part`'s lines, decoded as `lines` decodes them, folded into `folds` on one thread in
// input order: all but those whose numbers `held` (what other inputs hold) or `numbers` holds for
// their group, or with `only`, only those that `numbers` holds.
class PartLines final : public LineWork {
 public:
  using Held = std::unordered_map<std::string, IntervalNumbers>;

  PartLines(const LineFold& lines, PartFolds& folds, std::uint64_t part, const Held& held,
            const NumbersByKey& numbers, bool only)
      : lines_(lines), folds_(folds), part_(part), held_(held), numbers_(numbers), only_(only) {
    select(lines.where());
  }

  std::size_t decode(std::string_view text, DecodedLine& line) const override {
    lines_.decode(text, line);
    return 0;
  }
  void fold(std::size_t, DecodedLine&& line, std::uint64_t order) override;

  // The numbers of the good lines dropped for `numbers`, by group.
  NumbersByKey dropped;
  // The good lines dropped for `held`.
  std::uint64_t heldElsewhere = 0;

 private:
  const LineFold& lines_;
  PartFolds& folds_;
  std::uint64_t part_;
  const Held& held_;
  const NumbersByKey& numbers_;
  bool only_;
};

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_PART_FOLDS_HPP

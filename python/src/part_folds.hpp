// The grouped exact fold split into parts (the partitions of a distributed input, the blocks of a
// file): each part folds its lines into a state per group, the parts' states combine per group in
// any order, and the groups come out as LineFold writes them for the whole input, in order of first
// appearance. An interval whose number a group already holds is dropped, as the exact fold drops
// it: inside a part by the fold itself, across parts by folding a part again without the numbers
// that earlier parts hold (`repeatsOfEarlierParts`).
#ifndef METRICSTYPES_PYTHON_PART_FOLDS_HPP
#define METRICSTYPES_PYTHON_PART_FOLDS_HPP

#include <compare>
#include <cstdint>
#include <map>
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
// numbers that part drops when it folds again.
std::vector<NumbersByKey> repeatsOfEarlierParts(const std::vector<NumbersByKey>& parts);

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

  // Folds an interval read at `place` into its group, unless `drop` (the numbers to drop of each
  // group) holds its number for the group.
  void add(DecodedLine&& line, Place place, const NumbersByKey& drop);
  // Folds the groups of `other` in. Throws std::invalid_argument, changing nothing, when a group
  // of both holds the same interval number.
  void combine(const PartFolds& other);
  // Takes a group as it was held (from its pickled form); the key must be new.
  void restore(Group group);

  const std::vector<Group>& groups() const { return groups_; }
  NumbersByKey numbers() const;

  // The lines, each with its '\n', that LineFold with `settings` writes for the whole input.
  std::string output(const LineFoldSettings& settings) const;

 private:
  Group& groupOf(const std::string& key, Place place);

  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Part `part`'s lines, decoded as `lines` decodes them, folded into `folds` on one thread in
// input order.
class PartLines final : public LineWork {
 public:
  PartLines(const LineFold& lines, PartFolds& folds, std::uint64_t part, const NumbersByKey& drop)
      : lines_(lines), folds_(folds), part_(part), drop_(drop) {
    select(lines.where());
  }

  std::size_t decode(std::string_view text, DecodedLine& line) const override {
    lines_.decode(text, line);
    return 0;
  }
  void fold(std::size_t, DecodedLine&& line, std::uint64_t order) override {
    folds_.add(std::move(line), Place{part_, order}, drop_);
  }

 private:
  const LineFold& lines_;
  PartFolds& folds_;
  std::uint64_t part_;
  const NumbersByKey& drop_;
};

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_PART_FOLDS_HPP

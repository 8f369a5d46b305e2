// The folds of JSON Lines that metricstypes-tool and the Python package share, so that both
// write the same lines for the same input: intervals or fold states, bare or inside envelopes,
// folded whole or per group, by the client's fold or exactly.
//
// A line is decoded on its own (`decode`, safe to call from several threads at once) and then
// folded in input order (`fold`), so the output does not depend on how decoding was spread.
#ifndef METRICSTYPES_TOOLS_LINE_FOLD_HPP
#define METRICSTYPES_TOOLS_LINE_FOLD_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <unordered_map>
#include <vector>

#include "metricstypes/fold.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes::tool {

// A longer line is reported as bad without being read whole.
inline constexpr std::size_t kMaxLine = std::size_t{64} << 20;
// The array elements and map entries a line may hold unless told otherwise: a few hundred times
// what a client's interval holds, a few tens of megabytes decoded at most.
inline constexpr std::size_t kDefaultMaxElements = 100'000;

// Whether a line holds nothing but spaces, tabs or a carriage return: it is then skipped.
constexpr bool isEmptyLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

struct FoldSettings {
  // JSON Pointer to the interval (or, for combine, the state) in each line; "" for the line.
  std::string record;
  // JSON Pointer to the value that groups lines; none folds every line into one total.
  tl::optional<std::string> groupBy;
  // Fold with IntervalFold (any order, repeated numbers dropped) instead of the client's fold.
  bool exact = false;
  // Write fold states instead of totals (with exact, and for combine).
  bool emitState = false;
  // The client's fold with this fixed ratio instead of 1/n.
  tl::optional<double> ratio;
  DecodeOptions decode;
};

// What one line brings: its group's key (the key's JSON text; empty for a line without one) and
// an interval or, for combine, a fold state.
struct DecodedLine {
  std::string key;
  MQEInterval interval;
  IntervalFold state;
};

class LineFold {
 public:
  enum class Input { intervals, states };

  LineFold(FoldSettings settings, Input input);
  // Not copied or moved: the envelope views the settings' own strings.
  LineFold(const LineFold&) = delete;
  LineFold& operator=(const LineFold&) = delete;

  // Decodes one line; throws DecodeError, whose path and offset name what is wrong.
  DecodedLine decode(std::string_view line) const;
  // Folds a decoded line in: foldInto(place(line), line).
  void fold(DecodedLine&& line);
  // Folding in two steps, so that lines of different groups fold on different threads: `place`
  // gives the line's group, opening it where its key first appears, and `foldInto` folds the line
  // into that group. foldInto may run at once on several threads for different groups, never
  // beside place. For states, foldInto throws std::invalid_argument, folding nothing, when the
  // state holds an interval number its group holds already, naming the numbers both hold; the
  // group is then left out of the output, which never holds a partial total.
  std::size_t place(const DecodedLine& line);
  void foldInto(std::size_t group, DecodedLine&& line);

  // Calls `use` with each output line, '\n' included: one per group, in order of first
  // appearance, or one for all without grouping; none for a group left out. The lines are written
  // one at a time into one buffer, so that a large output is never held whole.
  void writeOutput(const std::function<void(std::string_view)>& use) const;
  // The output lines, as one text.
  std::string output() const;
  // Intervals that the exact fold dropped because their numbers were held already.
  std::uint64_t repeated() const;

 private:
  // A group is written once a line has folded into it, unless it refused a state.
  struct Group {
    std::string key;
    std::uint64_t lines = 0;
    std::uint64_t repeated = 0;
    bool refused = false;
    MQEInterval total;
    IntervalFold exact;
  };

  void writeGroup(const Group& group, std::string& out) const;

  FoldSettings settings_;
  Input input_;
  Envelope envelope_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace metricstypes::tool

#endif  // METRICSTYPES_TOOLS_LINE_FOLD_HPP

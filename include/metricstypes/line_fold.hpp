// The works of metricstypes-tool on the line engine (<metricstypes/lines.hpp>), which the Python
// package runs too, so that both write the same lines for the same input: LineFold folds
// intervals or fold states, bare or inside envelopes, whole or per group, by the client's fold or
// exactly (`fold`, `combine`); LineCheck decodes records of any type (`check`).
//
//   metricstypes::LineFoldSettings settings;  // as fold --exact --group-by /callId --record
//   /interval settings.record = "/interval"; settings.groupBy = "/callId"; settings.exact = true;
//   metricstypes::LineFold fold(settings);
//   engine.run(lines, fold, observer);
//   fold.writeOutput([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), out); });
#ifndef METRICSTYPES_LINE_FOLD_HPP
#define METRICSTYPES_LINE_FOLD_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tl/optional.hpp>

#include "metricstypes/fold_tables.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/lines.hpp"
#include "metricstypes/lines_export.hpp"

namespace metricstypes {

// The array elements and map entries a line may hold unless told otherwise: a few hundred times
// what a client's interval holds, a few tens of megabytes decoded at most.
inline constexpr std::size_t kDefaultMaxElements = 100'000;

struct LineFoldSettings {
  // JSON Pointer to the interval (for states, unused) in each line; "" for the line itself.
  std::string record;
  // JSON Pointer to the value that groups lines; none folds every line into one total.
  tl::optional<std::string> groupBy;
  // Fold with IntervalFold (any order, repeated numbers dropped) instead of the client's fold.
  bool exact = false;
  // Write fold states instead of totals (with exact, and for states).
  bool emitState = false;
  // Write this table of the exact folds as CSV (<metricstypes/fold_tables.hpp>), a row per call
  // being a row per group, instead of totals or states.
  tl::optional<FoldTableKind> table;
  // The client's fold with this fixed ratio instead of 1/n.
  tl::optional<double> ratio;
  DecodeOptions decode;
};

class METRICSTYPES_LINES_API LineFold final : public LineWork {
 public:
  // Intervals, or fold states as emitState writes them: {"key":K,"state":{..}} or a bare state.
  enum class Input { intervals, states };

  // Throws std::invalid_argument for a pointer that is no JSON Pointer, a ratio with exact, or a
  // table without exact.
  explicit LineFold(LineFoldSettings settings, Input input = Input::intervals);
  ~LineFold() override;
  LineFold(const LineFold&) = delete;
  LineFold& operator=(const LineFold&) = delete;

  std::size_t decode(std::string_view text, DecodedLine& line) const override;
  // A state holding an interval number that its group holds already is refused (DecodeError, at
  // the line, naming the numbers both hold), and its group is left out of the output, which never
  // holds a partial total. Called directly, every line of a key must come with the same lane.
  void fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) override;

  // Calls `write` with each output line, '\n' included: one per group, in order of first
  // appearance, or one for all without grouping (the empty total when no line folded); none for a
  // group left out. The lines are written one at a time into one buffer.
  void writeOutput(const std::function<void(std::string_view)>& write) const;
  // The table of kind `kind` of the groups that writeOutput writes, in its order: a call per group,
  // keyed by the group's key (a string key unescaped, any other as its JSON text), or one call
  // with an empty key without grouping.
  FoldTable table(FoldTableKind kind) const;
  // The output lines, as one text.
  std::string output() const;
  // Intervals that the exact fold dropped because their numbers were held already.
  std::uint64_t repeated() const;

 private:
  struct Groups;
  LineFoldSettings settings_;
  Input input_;
  std::unique_ptr<Groups> groups_;
};

// Decodes every line as a record of one type, folding nothing: `type` is a short name of
// jsonTypes (interval, error, diagnostic, analytics or state), at the JSON Pointer `record`.
class METRICSTYPES_LINES_API LineCheck final : public LineWork {
 public:
  // Throws std::invalid_argument for an unknown type, or a record that is no JSON Pointer.
  LineCheck(std::string_view type, std::string record, DecodeOptions options);
  ~LineCheck() override;

  std::size_t decode(std::string_view text, DecodedLine& line) const override;
  void fold(std::size_t, DecodedLine&&, std::uint64_t) override {}

 private:
  using Decode = void (*)(std::string_view, const Envelope&, const DecodeOptions&);
  Decode decode_ = nullptr;
  std::string record_;
  DecodeOptions options_;
};

}  // namespace metricstypes

#endif  // METRICSTYPES_LINE_FOLD_HPP

// The works of metricstypes-tool on the line engine (<metricstypes/lines.hpp>), which the Python
// package runs too, so that both write the same lines for the same input: LineFold folds
// intervals or fold states, bare or inside envelopes, whole or per group, by the client's fold or
// exactly (`fold`, `combine`); LineCheck decodes records of any type (`check`); LineScan reads
// each line's key and interval number alone, for the Python package's Dask fold.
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "metricstypes/fold_tables.hpp"
#include "metricstypes/interval_numbers.hpp"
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
  // Write the interval numbers each group holds instead of totals (with exact):
  // {"key":K,"numbers":[[first,last],..]}, or {"numbers":[..]} without grouping.
  bool emitNumbers = false;
  // The exact fold drops an interval whose number this holds for its key ("" without grouping):
  // what earlier parts of a split input hold (LineHeld reads them).
  std::unordered_map<std::string, IntervalNumbers> held;
  // Write this table of the exact folds as CSV (<metricstypes/fold_tables.hpp>), a row per call
  // being a row per group, instead of totals or states.
  tl::optional<FoldTableKind> table;
  // The client's fold with this fixed ratio instead of 1/n.
  tl::optional<double> ratio;
  DecodeOptions decode;
  // The lines read (LineWork::select): every line when empty.
  std::vector<LineWhere> where;
};

class METRICSTYPES_LINES_API LineFold final : public LineWork {
 public:
  // Intervals, or fold states as emitState writes them: {"key":K,"state":{..}} or a bare state.
  enum class Input { intervals, states };

  // Throws std::invalid_argument for a pointer that is no JSON Pointer, a ratio with exact, a
  // table without exact, or held numbers grouped otherwise than the fold.
  explicit LineFold(LineFoldSettings settings, Input input = Input::intervals);
  ~LineFold() override;
  LineFold(const LineFold&) = delete;
  LineFold& operator=(const LineFold&) = delete;

  // An interval holding none of its members is refused, even skipping unknown members, and so is
  // one without intervalNumber in the exact fold, which tells intervals apart by it.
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
  // Intervals that the exact fold dropped because `held` holds their numbers.
  std::uint64_t heldElsewhere() const;

 private:
  struct METRICSTYPES_LINES_LOCAL Groups;
  LineFoldSettings settings_;
  Input input_;
  std::unique_ptr<Groups> groups_;
};

// Reads the numbers that states or numbers lines hold per key, as LineFold writes them with
// emitState or emitNumbers, into `held` (LineFoldSettings::held).
class METRICSTYPES_LINES_API LineHeld final : public LineWork {
 public:
  explicit LineHeld(DecodeOptions options);
  ~LineHeld() override;

  // A line that is neither is refused with the fault of the kind it looks like: a state when it
  // holds a member "state" or "fields", else numbers.
  std::size_t decode(std::string_view text, DecodedLine& line) const override;
  void fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) override;

  std::unordered_map<std::string, IntervalNumbers> held;

 private:
  DecodeOptions options_;
  std::unique_ptr<LineFold> states_;  // the decode of state lines
};

// The group key and interval number of each line, found as quickly as can be, by the decoder's
// first look (glanceAt): neither the interval is decoded nor the rest of the line validated. It
// foretells which copies of an interval the exact fold with the same settings reads, for an input
// split into parts, before the parts are folded: a line read here may still be bad for the fold.
// A line without a key (when grouped) that is a string, number, boolean or null, or without an
// intervalNumber that is an unsigned 32-bit integer, is refused.
class METRICSTYPES_LINES_API LineScan final : public LineWork {
 public:
  // Throws std::invalid_argument for a record or groupBy that is no JSON Pointer.
  explicit LineScan(const LineFoldSettings& settings);

  std::size_t decode(std::string_view text, DecodedLine& line) const override;
  void fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) override;

  // The interval numbers of the lines of each key ("" without grouping).
  std::unordered_map<std::string, IntervalNumbers> numbers;

 private:
  // The JSON Pointers looked at in each line: the record's intervalNumber, then the key when
  // grouped.
  std::vector<std::string> pointers_;
};

// Decodes every line as a record of one type, folding nothing: `type` is a short name of
// jsonTypes (interval, error, diagnostic, analytics or state), at the JSON Pointer `record`. A
// record holding none of its type's members is refused, even skipping unknown members.
class METRICSTYPES_LINES_API LineCheck final : public LineWork {
 public:
  // Throws std::invalid_argument for an unknown type, or a record that is no JSON Pointer.
  LineCheck(std::string_view type, std::string record, DecodeOptions options);
  // Each line as the type that the value at `typeAt` names: `types` maps values (as
  // LineWhere::parse reads them: "interval" or "\"interval\"") to short names of jsonTypes. A
  // line whose value names no type, or that has none, is refused.
  LineCheck(const std::string& typeAt,
            const std::vector<std::pair<std::string, std::string>>& types, std::string record,
            DecodeOptions options);
  ~LineCheck() override;

  std::size_t decode(std::string_view text, DecodedLine& line) const override;
  void fold(std::size_t, DecodedLine&&, std::uint64_t) override {}

 private:
  // Decodes a record, returning the unknown members it skipped.
  using Decode = std::vector<std::string> (*)(std::string_view, const Envelope&,
                                              const DecodeOptions&);
  // The decoder of each value at typeAt_ (one, under the empty value, without typeAt_).
  std::vector<std::pair<std::string, Decode>> decoders_;
  tl::optional<std::string> typeAt_;
  std::string record_;
  DecodeOptions options_;
};

}  // namespace metricstypes

#endif  // METRICSTYPES_LINE_FOLD_HPP

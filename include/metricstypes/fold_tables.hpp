// The result of exact folds as tables: one row per call, per session or per stream, with a
// column per field, for spreadsheets and data frames.
//
//   metricstypes::FoldTable sessions(metricstypes::FoldTableKind::sessions);
//   sessions.add(std::string("c-17"), fold);  // an IntervalFold of call c-17
//   std::string csv;
//   metricstypes::appendCsvHeader(sessions, csv);
//   metricstypes::appendCsvRows(sessions, csv);
//
// Columns. Every table starts with the keys of its rows:
//   calls     call, intervals
//   sessions  call, media, session, intervals
//   streams   call, media, session, stream, intervals
// `call` is the key given to `add`, `media` the name of the interval's session array the row comes
// from (transmitAudioSessions, transmitVideoSessions, receiveAudioSessions,
// receiveVideoSessions), `session` a session's summary.common.key, `stream` a stream's key.
// `intervals` is, for a call, the number of intervals its fold holds; for a session or stream,
// the number of records folded into it: the intervals it appeared in, an interval that repeats
// its key counted once per repeat.
//
// Then one column per field of the row's record, in field-table order, named by its path from the
// record: the names of the nested records on the way and the field's own, joined by '.'
// (`summary.common.latest1`, `common.mean1`); session arrays and stream arrays are rows of their
// own tables, not columns. The four media have records of different shapes: a table's columns
// are the paths of all four, in order of first appearance, and a path the row's record lacks is
// an empty cell. Each cell holds the field of the fold's total (IntervalFold::total), and every
// `mean` field has a second column, its path followed by `.exact`: the exact mean, sum / count
// as a double, which the total rounds to an integer.
#ifndef METRICSTYPES_FOLD_TABLES_HPP
#define METRICSTYPES_FOLD_TABLES_HPP

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "metricstypes/export.hpp"
#include "metricstypes/fold.hpp"

namespace metricstypes {

// One cell: empty (an absent optional, a path the row's record lacks, the key of a call that has
// none), an integer (every integer field; unsigned ones fit), a double, a boolean, a string, or the
// values of a union field in order.
using TableCell = std::variant<std::monostate, std::int64_t, double, bool, std::string,
                               std::vector<std::int64_t>>;

enum class FoldTableKind { calls, sessions, streams };

inline constexpr std::array<FoldTableKind, 3> kFoldTableKinds = {
    FoldTableKind::calls, FoldTableKind::sessions, FoldTableKind::streams};

// The kind's name as the tool and the Python package spell it: calls, sessions or streams.
constexpr std::string_view foldTableName(FoldTableKind kind) {
  switch (kind) {
    case FoldTableKind::calls:
      return "calls";
    case FoldTableKind::sessions:
      return "sessions";
    case FoldTableKind::streams:
      return "streams";
  }
  return "unknown";
}

class FoldTable {
 public:
  METRICSTYPES_API explicit FoldTable(FoldTableKind kind);

  // Appends the rows of the call `call` whose intervals `fold` holds: one for a calls table (an
  // empty fold too, whose fields are a default MQEInterval's); one per session or stream of its
  // total, in the total's order.
  METRICSTYPES_API void add(const TableCell& call, const IntervalFold& fold);
  // Takes out every row, keeping the columns.
  void clear() noexcept { rows_.clear(); }

  FoldTableKind kind() const noexcept { return kind_; }
  const std::vector<std::string>& columns() const noexcept { return *columns_; }
  // Each row holds one cell per column.
  const std::vector<std::vector<TableCell>>& rows() const noexcept { return rows_; }

 private:
  FoldTableKind kind_;
  const std::vector<std::string>* columns_;
  std::vector<std::vector<TableCell>> rows_;
};

// CSV as RFC 4180 writes it, lines ending in "\r\n": a cell holding a comma, a double quote, a
// carriage return or a line feed is quoted, its double quotes doubled. Integers in decimal,
// doubles in the shortest form that reads back the same (NaN, Infinity, -Infinity where there is
// no number), booleans true or false, union values as a JSON array ([1,2]), an empty cell as
// nothing.
METRICSTYPES_API void appendCsvHeader(const FoldTable& table, std::string& out);
METRICSTYPES_API void appendCsvRows(const FoldTable& table, std::string& out);

}  // namespace metricstypes

#endif  // METRICSTYPES_FOLD_TABLES_HPP

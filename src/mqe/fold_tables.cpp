// The tables of exact folds, walked from the field tables and the fold's state, so that a field
// added to a table is a column at once.
#include "metricstypes/fold_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mqe/fold_access.hpp"
#include "mqe/fold_state.hpp"
#include "scalar_text.hpp"

namespace metricstypes {
namespace {

using detail::Accumulator;
using detail::FoldState;
using detail::Int128;
using detail::RecordState;

// Bounds the place index that forEachArray hands out for MQEInterval's arrays, since Layout keeps
// one list of cell targets per place.
constexpr std::size_t kMedia = 4;

// sum / count as a double: one rounding where both are exact doubles, as they mostly are.
double exactMean(Int128 sum, std::uint64_t count) {
  // Below this bound every integer is an exact double, so a single division rounds only once; with
  // count 0 and an in-range sum, this path yields a NaN or infinity rather than an integer
  // division.
  constexpr Int128 kExact = Int128{1} << 53;
  if (sum < kExact && sum > -kExact && count < (std::uint64_t{1} << 53)) {
    return static_cast<double>(static_cast<std::int64_t>(sum)) / static_cast<double>(count);
  }
  // Truncating division keeps the remainder's sign equal to the sum's, e.g. -7 over 2 gives
  // quotient -3 and remainder -1, so the result is -3 + -0.5 = -3.5.
  const Int128 quotient = sum / static_cast<Int128>(count);
  const Int128 remainder = sum % static_cast<Int128>(count);
  return static_cast<double>(quotient) +
         static_cast<double>(remainder) / static_cast<double>(count);
}

// Maps a member value onto a TableCell: bool, double, string and integer vectors pass through,
// other integers widen to int64, and anything else must be a tl::optional, whose empty state
// becomes the empty cell.
template <class T>
TableCell cellOf(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::int64_t>>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(value);
  } else {
    static_assert(std::is_same_v<T, tl::optional<typename T::value_type>>);
    return value ? cellOf(*value) : TableCell{};
  }
}

// Calls `emit(path, cell)` for each column of a record, as the header describes them. The paths
// are built only where `prefix` is given; `count` is the number of records folded into it.
template <class Record, class Emit>
void walkColumns(const RecordState<Record>& state, const Record& total, std::uint64_t count,
                 const std::string* prefix, Emit& emit) {
  // Each index arrives as a compile-time constant, so the rule and the member's type are fixed per
  // field and the branches below are chosen with if constexpr.
  detail::forEachIndex<Record>([&](auto index) {
    constexpr MergeRule rule = detail::kFoldRule<Record, index>;
    const auto& value = detail::memberOf<Record, index>(total);
    std::string path;
    // Paths are only built in the layout pass; rowOf passes no prefix, so filling a row costs no
    // string work.
    if (prefix) path = *prefix + std::string(std::get<index>(fields<Record>).name);
    // A nested record flattens into dotted paths, e.g. field "outer" holding "inner" gives the
    // column "outer.inner".
    if constexpr (rule == MergeRule::nested) {
      if (prefix) path.push_back('.');
      walkColumns(std::get<index>(state).fields, value, count, prefix ? &path : nullptr, emit);
    } else if constexpr (rule != MergeRule::keyed) {
      emit(path, cellOf(value));
      // A mean field emits two cells: its stored value, then a ".exact" column recomputed from the
      // state's Int128 sum and the record count.
      if constexpr (rule == MergeRule::mean) {
        emit(path + ".exact", TableCell{exactMean(std::get<index>(state).sum, count)});
      }
    }
  });
}

// Calls `visit(name, place, state, std::type_identity<Element>{})` for each array of records of
// `Record`: its field name, its place among the arrays, its state (null where `state` is) and the
// type of its elements.
template <class Record, class Visit>
void forEachArray(const RecordState<Record>* state, Visit&& visit) {
  // Counts keyed fields only, in member order, so place is the array's index among the arrays and
  // serves as the media index into Layout::cells.
  std::size_t place = 0;
  detail::forEachIndex<Record>([&](auto index) {
    if constexpr (detail::kFoldRule<Record, index> == MergeRule::keyed) {
      using Element = typename detail::MemberType<Record, index>::value_type;
      visit(std::get<index>(fields<Record>).name, place++,
            state ? &std::get<index>(*state) : nullptr, std::type_identity<Element>{});
    }
  });
}

// The accumulators of an array's elements, in the order of the total's elements.
template <class Element, class Keyed>
std::vector<const Accumulator<Element>*> ordered(const Keyed& keyed) {
  // Collects each slot's main accumulator and its extras, then sorts by meta.first so rows follow
  // the order of the total's elements rather than slot order.
  std::vector<const Accumulator<Element>*> all;
  for (const auto& [key, slot] : keyed.slots) {
    all.push_back(&slot.main);
    for (const Accumulator<Element>& extra : slot.extra) all.push_back(&extra);
  }
  std::sort(all.begin(), all.end(),
            [](const auto* a, const auto* b) { return a->meta.first < b->meta.first; });
  return all;
}

// The columns of a table, and for each media the column of each cell its walk emits.
struct Layout {
  // Header names; the leading columns set by makeLayout come first.
  std::vector<std::string> columns;
  // For each media, entry n is the column of the nth cell the walk emits; records of different
  // media share a column whenever their paths match.
  std::array<std::vector<std::size_t>, kMedia> cells;

  template <class Record>
  void addRecord(std::size_t media) {
    const std::string root;
    auto emit = [&](const std::string& path, const TableCell&) {
      // The index is taken before any push, so a new path gets the current size, which is its
      // position once appended, e.g. columns {"call","intervals"} and a new path give 2.
      const auto found = std::find(columns.begin(), columns.end(), path);
      cells[media].push_back(static_cast<std::size_t>(found - columns.begin()));
      if (found == columns.end()) columns.push_back(path);
    };
    // A default state and record with count 0 are walked only to collect paths; the cells are
    // discarded.
    walkColumns(RecordState<Record>{}, Record{}, 0, &root, emit);
  }
};

// The number of leading columns here must equal the leading cells add() passes: two for calls,
// four for sessions and five for streams.
Layout makeLayout(FoldTableKind kind) {
  Layout layout;
  if (kind == FoldTableKind::calls) {
    layout.columns = {"call", "intervals"};
    layout.addRecord<MQEInterval>(0);
    return layout;
  }
  layout.columns = {"call", "media", "session"};
  if (kind == FoldTableKind::streams) layout.columns.emplace_back("stream");
  layout.columns.emplace_back("intervals");
  forEachArray<MQEInterval>(nullptr, [&]<class Session>(std::string_view, std::size_t media,
                                                        const auto*, std::type_identity<Session>) {
    if (kind == FoldTableKind::sessions) {
      layout.addRecord<Session>(media);
      return;
    }
    forEachArray<Session>(nullptr, [&]<class Stream>(std::string_view, std::size_t, const auto*,
                                                     std::type_identity<Stream>) {
      layout.addRecord<Stream>(media);
    });
  });
  return layout;
}

const Layout& layoutOf(FoldTableKind kind) {
  // Built once on first use; indexing by the enum's value requires calls, sessions and streams to
  // be 0, 1 and 2 in that order.
  static const std::array<Layout, 3> layouts = {makeLayout(FoldTableKind::calls),
                                                makeLayout(FoldTableKind::sessions),
                                                makeLayout(FoldTableKind::streams)};
  return layouts[static_cast<std::size_t>(kind)];
}

// A row of `layout`: its leading cells, then the cells of `record` (of media `media`), whose
// state is `state`, folded from `count` records.
template <class Record>
std::vector<TableCell> rowOf(const Layout& layout, std::size_t media,
                             std::vector<TableCell> leading, const RecordState<Record>& state,
                             const Record& record, std::uint64_t count) {
  // Resizing fills the remaining columns with empty cells, so columns used only by other media
  // stay blank in this row.
  leading.resize(layout.columns.size());
  const std::vector<std::size_t>& columns = layout.cells[media];
  std::size_t next = 0;
  auto emit = [&](const std::string&, TableCell cell) {
    // Relies on walkColumns emitting cells in the same order as in the layout pass for this media,
    // since cells are matched by position, not by path.
    leading[columns[next++]] = std::move(cell);
  };
  walkColumns(state, record, count, nullptr, emit);
  return leading;
}

// Appends `text` as one CSV field.
void appendField(std::string& out, std::string_view text) {
  // Fields with a comma, quote, CR or LF are quoted with inner quotes doubled, e.g. a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The empty cell writes nothing, giving an empty field; NaN and infinities use the texts from
// scalar_text.
void appendCell(std::string& out, const TableCell& cell) {
  struct Append {
    std::string& out;
    void operator()(std::monostate) const {}
    void operator()(std::int64_t value) const { detail::appendInteger(out, value); }
    void operator()(double value) const {
      if (std::isnan(value)) {
        out.append(detail::kNaN);
      } else if (std::isinf(value)) {
        out.append(value > 0 ? detail::kInfinity : detail::kMinusInfinity);
      } else {
        detail::appendShortest(out, value);
      }
    }
    void operator()(bool value) const { out.append(value ? "true" : "false"); }
    void operator()(const std::string& value) const { appendField(out, value); }
    void operator()(const std::vector<std::int64_t>& values) const {
      std::string array = "[";
      for (const std::int64_t value : values) {
        // Size above one means something follows the bracket; "[1,2]" then gets quoted for its
        // comma, while "[5]" stays bare.
        if (array.size() > 1) array.push_back(',');
        detail::appendInteger(array, value);
      }
      array.push_back(']');
      appendField(out, array);
    }
  };
  std::visit(Append{out}, cell);
}

void appendLine(std::string& out, const std::vector<TableCell>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) out.push_back(',');
    appendCell(out, cells[i]);
  }
  // Every line ends in CRLF, header included.
  out.append("\r\n");
}

}  // namespace

// Points into the static layout, so the column list outlives every table.
FoldTable::FoldTable(FoldTableKind kind) : kind_(kind), columns_(&layoutOf(kind).columns) {}

void FoldTable::add(const TableCell& call, const IntervalFold& fold) {
  const Layout& layout = layoutOf(kind_);
  // With no state, the calls table still gets a row built from an empty state, while the sessions
  // and streams tables get nothing.
  const FoldState* const state = detail::FoldAccess::state(fold);
  if (kind_ == FoldTableKind::calls) {
    static const RecordState<MQEInterval> kEmpty{};
    rows_.push_back(rowOf(layout, 0, {call, static_cast<std::int64_t>(fold.count())},
                          state ? state->fields : kEmpty, fold.total(), fold.count()));
    return;
  }
  if (state == nullptr) return;
  forEachArray<MQEInterval>(
      &state->fields, [&]<class Session>(std::string_view media, std::size_t place,
                                         const auto* sessions, std::type_identity<Session>) {
        for (const Accumulator<Session>* session : ordered<Session>(*sessions)) {
          Session record;
          session->total(record);
          // Computed once per session and reused as a leading cell for each of its stream rows.
          const TableCell sessionKey = static_cast<std::int64_t>(keyOf(record));
          if (kind_ == FoldTableKind::sessions) {
            rows_.push_back(rowOf(layout, place,
                                  {call, std::string(media), sessionKey,
                                   static_cast<std::int64_t>(session->meta.count)},
                                  session->fields, record, session->meta.count));
            // Sessions rows stop here; only the streams table walks the session's own arrays.
            continue;
          }
          forEachArray<Session>(
              &session->fields, [&]<class Stream>(std::string_view, std::size_t,
                                                  const auto* streams, std::type_identity<Stream>) {
                for (const Accumulator<Stream>* stream : ordered<Stream>(*streams)) {
                  Stream streamRecord;
                  stream->total(streamRecord);
                  // Stream rows use their session's place as media, matching the cells makeLayout
                  // recorded for that session type's streams.
                  rows_.push_back(rowOf(layout, place,
                                        {call, std::string(media), sessionKey,
                                         static_cast<std::int64_t>(streamRecord.key),
                                         static_cast<std::int64_t>(stream->meta.count)},
                                        stream->fields, streamRecord, stream->meta.count));
                }
              });
        }
      });
}

void appendCsvHeader(const FoldTable& table, std::string& out) {
  for (std::size_t i = 0; i < table.columns().size(); ++i) {
    if (i != 0) out.push_back(',');
    // Header names go through the same quoting as string cells.
    appendField(out, table.columns()[i]);
  }
  out.append("\r\n");
}

void appendCsvRows(const FoldTable& table, std::string& out) {
  for (const std::vector<TableCell>& row : table.rows()) appendLine(out, row);
}

}  // namespace metricstypes

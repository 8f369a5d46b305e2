// metricstypes._metricstypes: the native part of the Python package metricstypes. Lines are
// decoded and folded on the line engine's threads with the GIL released; the package's __init__.py
// documents the interface and raises what this module's errors become.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <metricstypes/interval_numbers.hpp>
#include <metricstypes/json.hpp>
#include <metricstypes/line_fold.hpp>
#include <metricstypes/lines.hpp>

#include "lines.hpp"
#include "part_folds.hpp"
#include "python_values.hpp"
#include "tables.hpp"

namespace py = pybind11;

// Interval numbers in Python: a list of (first, last) tuples, lowest first.
namespace pybind11::detail {
// Converts between IntervalNumbers and a Python value: load takes any sequence of (first, last)
// pairs, and cast gives a list of tuples.
template <>
struct type_caster<metricstypes::IntervalNumbers> {
  // Declares the `value` member that load fills, and the type name that pybind11 shows in
  // signatures and errors.
  PYBIND11_TYPE_CASTER(metricstypes::IntervalNumbers, const_name("list[tuple[int, int]]"));

  // Returning false lets pybind11 try another overload. A str is excluded even though Python
  // treats it as a sequence. Once the sequence test passes, an element that is not a pair of
  // unsigned 32-bit ints raises a cast error instead of returning false.
  bool load(handle source, bool) {
    if (!isinstance<sequence>(source) || isinstance<str>(source)) return false;
    for (const handle range : reinterpret_borrow<sequence>(source)) {
      const auto [first, last] = range.cast<std::pair<std::uint32_t, std::uint32_t>>();
      value.add({first, last});
    }
    return true;
  }

  // The policy and parent are ignored: a new list is built each time, and release hands its only
  // reference to pybind11.
  static handle cast(const metricstypes::IntervalNumbers& numbers, return_value_policy, handle) {
    list ranges;
    for (const auto [first, last] : numbers) ranges.append(make_tuple(first, last));
    return ranges.release();
  }
};
}  // namespace pybind11::detail

namespace metricstypes::python {
namespace {

// An object that calls work on with the GIL released: a call from another thread meanwhile
// raises RuntimeError instead of racing with it.
class Shared {
 public:
  // Every entry point that reads or changes the object calls this first. pybind11 turns the
  // runtime_error into a Python RuntimeError.
  void checkFree() const {
    if (busy_) throw std::runtime_error("the object is in use by a call in another thread");
  }

  // A guard held for the length of a call that releases the GIL. The flag is checked before it is
  // set, so a second Busy on the same object throws instead of nesting. It cannot be copied, so
  // only one destructor clears the flag.
  class Busy {
   public:
    explicit Busy(Shared& object) : object_(object) {
      object.checkFree();
      object.busy_ = true;
    }
    // This also runs when the call throws, so a failed add_lines leaves the object usable.
    ~Busy() { object_.busy_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Shared& object_;
  };

 private:
  bool busy_ = false;
};

// The state behind Python's IntervalFold. Methods reach `fold` through use(), so while add_lines
// holds Busy, a call from another thread raises instead of reading the fold that add_lines is
// about to replace.
struct Fold : Shared {
  IntervalFold fold;

  IntervalFold& use() {
    checkFree();
    return fold;
  }
  // The const overload serves read-only methods such as count, total and __eq__. It checks the
  // flag just as the other overload does.
  const IntervalFold& use() const {
    checkFree();
    return fold;
  }
};

// Sets only these two fields; every other DecodeOptions field keeps its default.
DecodeOptions decodeOptions(bool ignoreUnknown, std::size_t maxElements) {
  DecodeOptions options;
  options.ignoreUnknownFields = ignoreUnknown;
  options.maxElements = maxElements;
  return options;
}

// An absent pointer passes. The ValueError names the keyword argument, as in "group_by is a JSON
// Pointer: ...".
void checkPointer(const std::optional<std::string>& pointer, const char* name) {
  if (pointer && !isJsonPointer(*pointer)) {
    throw py::value_error(std::string(name) +
                          " is a JSON Pointer: empty or starting with '/', not '" + *pointer + "'");
  }
}

// An absent record becomes the empty pointer. `strict` is applied after construction, as
// requireAllMembers, because decodeOptions does not take it.
Reading readingOf(const std::optional<std::string>& record, bool ignoreUnknown,
                  std::size_t maxElements, bool strict = false) {
  checkPointer(record, "record");
  Reading reading{record.value_or(""), decodeOptions(ignoreUnknown, maxElements)};
  reading.options.requireAllMembers = strict;
  return reading;
}

// Lines that end with '\n', one str each.
py::list outputLines(std::string_view output) {
  py::list lines;
  // Each pass cuts one line and drops it together with its '\n'. For example, "a\nb\n" gives end=1
  // and "a", leaving "b\n", then end=1 and "b", leaving nothing, so the loop stops. Empty output
  // gives an empty list.
  for (std::size_t end = 0; !output.empty(); output.remove_prefix(end + 1)) {
    end = output.find('\n');
    lines.append(strOf(output.substr(0, end)));
  }
  return lines;
}

// The conditions of `where=`: None, one "POINTER=VALUE" or an iterable of them, as --where.
std::vector<LineWhere> whereOf(py::handle where) {
  std::vector<LineWhere> conditions;
  // None means no conditions, so every line is selected.
  if (where.is_none()) return conditions;
  // A non-str condition raises TypeError. The parser's invalid_argument becomes ValueError with
  // the same message.
  const auto add = [&conditions](py::handle condition) {
    if (!py::isinstance<py::str>(condition)) {
      throw py::type_error("a condition is a str, POINTER=VALUE");
    }
    try {
      conditions.push_back(LineWhere::parse(condition.cast<std::string>()));
    } catch (const std::invalid_argument& error) {
      throw py::value_error(error.what());
    }
  };
  // A str is iterable, so it is tested first and taken as one condition. Otherwise "/a=1" would be
  // split into one-character conditions.
  if (py::isinstance<py::str>(where)) {
    add(where);
  } else {
    // Any other value goes through Python's iter(), so a non-iterable raises TypeError from
    // Python.
    for (const py::handle condition : py::iter(where)) add(condition);
  }
  return conditions;
}

// What a call with keep_going=True gives: the output lines (None when it has none), each bad
// line's report as the tool writes it, and the counts of the lines; check_lines gives the good
// lines as the output and the bad lines beside them.
struct LinesResult {
  // An object, so it can be None for add_lines or a list for the other calls.
  py::object lines;
  // None unless check_lines sets it after resultOf.
  py::object badLines;
  std::vector<std::string> reports;
  std::uint64_t good = 0;
  std::uint64_t bad = 0;
  std::uint64_t empty = 0;
  std::uint64_t notSelected = 0;
  std::uint64_t repeats = 0;
  // The name of each unknown member that was skipped, mapped to how many times it was skipped.
  std::map<std::string, std::uint64_t> skipped;
};

// Copies the engine's counts into the Python-facing result. `repeats` comes from the caller
// because each call derives it differently: fold.repeated(), good minus added, or 0.
LinesResult resultOf(const LinesRead& read, std::string_view name, py::object lines,
                     std::uint64_t repeats) {
  LinesResult result;
  result.lines = std::move(lines);
  result.badLines = py::none();
  for (const auto& [line, report] : read.reports) {
    result.reports.push_back(std::string(name) + ":" + std::to_string(line) + ": " + report);
  }
  result.good = read.counts.good;
  result.bad = read.counts.bad;
  result.empty = read.counts.empty;
  result.notSelected = read.counts.notSelected;
  result.repeats = repeats;
  result.skipped = read.counts.skipped;
  return result;
}

// Checks the pointers and the ratio, then fills the settings. When `where` comes from whereOf at
// the call site, its errors raise first, because arguments are evaluated before this body runs.
LineFoldSettings foldSettings(const std::optional<std::string>& groupBy,
                              const std::optional<std::string>& record, bool exact,
                              bool ignoreUnknown, std::optional<double> ratio,
                              std::size_t maxElements, std::vector<LineWhere> where = {}) {
  checkPointer(groupBy, "group_by");
  checkPointer(record, "record");
  // A ratio only applies to the client's fold, so exact=True with a ratio is refused.
  if (ratio && exact) throw py::value_error("ratio is for the client's fold, not the exact one");
  // NaN and infinities are refused here, before any line is read.
  if (ratio && !std::isfinite(*ratio)) throw py::value_error("ratio is a finite number");
  LineFoldSettings settings;
  settings.record = record.value_or("");
  // groupBy stays unset when absent, and the Parts pickle relies on that to write None. When ratio
  // is absent, the ratio keeps the LineFoldSettings default.
  if (groupBy) settings.groupBy = *groupBy;
  settings.exact = exact;
  if (ratio) settings.ratio = *ratio;
  settings.decode = decodeOptions(ignoreUnknown, maxElements);
  settings.where = std::move(where);
  return settings;
}

// Sets what the fold writes, `emit`, and the numbers it drops as held elsewhere, from
// `skipHeld`: lines of states or numbers, as --skip-held reads them (a bad one raises).
void setEmitAndHeld(LineFoldSettings& settings, std::string_view emit, py::handle skipHeld,
                    std::optional<int> jobs) {
  // Only these three names are accepted; "total" sets neither flag below.
  if (emit != "total" && emit != "state" && emit != "numbers") {
    throw py::value_error("emit is \"total\", \"state\" or \"numbers\"");
  }
  // settings.exact must already be set, so foldSettings has to run before this function.
  if (emit != "total" && !settings.exact)
    throw py::value_error("emit=\"" + std::string(emit) + "\" needs exact");
  settings.emitState = emit == "state";
  settings.emitNumbers = emit == "numbers";
  // The skip_held lines are read in full now, before any line that is folded. The read uses the
  // same decode options, and because keepGoing is off, the first bad one raises as DecodeError.
  if (!skipHeld.is_none()) {
    if (!settings.exact) throw py::value_error("skip_held needs exact");
    LineHeld held(settings.decode);
    PythonLines heldLines(skipHeld);
    readLines(heldLines, held, jobs);
    // The numbers LineHeld gathered move into the settings, so the fold built from them drops
    // those numbers.
    settings.held = std::move(held.held);
  }
}

py::object foldLines(py::handle lines, const std::optional<std::string>& groupBy,
                     const std::optional<std::string>& record, bool exact, bool ignoreUnknown,
                     std::optional<double> ratio, std::size_t maxElements, std::optional<int> jobs,
                     py::handle where, bool keepGoing, std::string_view name, std::string_view emit,
                     py::handle skipHeld) {
  // Settings are built and checked first, then the held lines are read, and only then is the fold
  // built. All argument errors, and any bad skip_held line, raise before the main lines are
  // touched.
  LineFoldSettings settings =
      foldSettings(groupBy, record, exact, ignoreUnknown, ratio, maxElements, whereOf(where));
  setEmitAndHeld(settings, emit, skipHeld, jobs);
  LineFold fold(std::move(settings));
  PythonLines source(lines);
  // The lines are read and folded with the GIL released. Without keep_going, a bad line throws a
  // LineError out of here, and the translator raises it as DecodeError.
  const LinesRead read = readLines(source, fold, jobs, keepGoing);
  // The fold's output exists only once every line has been folded, so it is split into lines here.
  py::list output = outputLines(fold.output());
  // Without keep_going the plain list is returned; with it, a LinesRead is returned, whose repeats
  // are the lines the fold found repeated.
  if (!keepGoing) return output;
  return py::cast(resultOf(read, name, std::move(output), fold.repeated()));
}

// The tables of the exact fold of lines, grouped as fold_lines groups them.
py::tuple foldTables(py::handle lines, const std::optional<std::string>& groupBy,
                     const std::optional<std::string>& record, bool ignoreUnknown,
                     std::size_t maxElements, std::optional<int> jobs) {
  // The fold is always exact, with no ratio and no where conditions. A bad line raises as
  // DecodeError because keepGoing is off.
  LineFold fold(foldSettings(groupBy, record, true, ignoreUnknown, std::nullopt, maxElements));
  PythonLines source(lines);
  readLines(source, fold, jobs);
  // pythonTables asks for each kind of table through this callback, and the callback builds it
  // from the finished fold.
  return pythonTables([&fold](FoldTableKind kind) { return fold.table(kind); });
}

// The intervals of lines, read as the exact fold reads them, folded into one IntervalFold in
// input order.
class FoldInto final : public LineWork {
 public:
  // The LineFold is used only to decode lines as the exact fold reads them. The `where` conditions
  // are applied through select, so lines they do not select never reach fold.
  FoldInto(const LineFoldSettings& settings, IntervalFold& fold) : decoder_(settings), fold_(fold) {
    select(settings.where);
  }

  // Decoding runs on the engine's threads. Only fold touches the shared IntervalFold.
  std::size_t decode(std::string_view text, DecodedLine& line) const override {
    decoder_.decode(text, line);
    return 0;
  }
  void fold(std::size_t, DecodedLine&& line, std::uint64_t) override {
    // add returns false for an interval whose number the fold already holds, so `added` counts
    // only new intervals.
    added += fold_.add(line.interval) ? 1 : 0;
  }

  std::uint64_t added = 0;

 private:
  // Built from the `settings` passed in, which addLines keeps alive for longer than this object.
  LineFold decoder_;
  IntervalFold& fold_;
};

// Settings and conditions are checked before Busy is taken, so a bad argument raises without
// marking the fold as in use.
py::object addLines(Fold& self, py::handle lines, const std::optional<std::string>& record,
                    bool ignoreUnknown, std::size_t maxElements, std::optional<int> jobs,
                    py::handle where, bool keepGoing, std::string_view name) {
  const LineFoldSettings settings = foldSettings(std::nullopt, record, true, ignoreUnknown,
                                                 std::nullopt, maxElements, whereOf(where));
  // Taken before the copy, so no other thread can change the fold between the copy and the
  // assignment back.
  const Shared::Busy busy(self);
  // Folded into a copy, so that a bad line leaves the fold as it was.
  IntervalFold fold = self.fold;
  // Folds into the copy made just above.
  FoldInto into(settings, fold);
  PythonLines source(lines);
  const LinesRead read = readLines(source, into, jobs, keepGoing);
  // Reached only when readLines returns. Without keep_going a bad line throws first, so self.fold
  // keeps its old state. With keep_going the good lines are kept.
  self.fold = std::move(fold);
  if (!keepGoing) return py::int_(into.added);
  // Good lines whose number was already held count as repeats. For example, 10 good lines with 7
  // new intervals gives repeats = 3.
  return py::cast(resultOf(read, name, py::none(), read.counts.good - into.added));
}

// Keeps the objects of the good lines and of the bad lines, unchanged, as check --good and --bad
// write them.
class SplitLines final : public LineObserver {
 public:
  // Keeps a reference to `source`, which must outlive this observer, as it does in checkLines.
  explicit SplitLines(const PythonLines& source) : source_(source) {}

  // Only good and bad lines are kept; every other outcome is passed over. Returning true in every
  // case lets the engine read on.
  bool see(std::string_view, const Line& line, LineOutcome outcome, const DecodeError*) override {
    if (outcome != LineOutcome::good && outcome != LineOutcome::bad) return true;
    // readLines calls this with the GIL released, so the GIL is taken before any Python list is
    // touched.
    const py::gil_scoped_acquire gil;
    (outcome == LineOutcome::good ? good : bad).append(source_.objectOf(line.number));
    return true;
  }

  py::list good;
  py::list bad;

 private:
  const PythonLines& source_;
};

// Checks each line against one record type, or against a type chosen per line, and splits the
// lines into good and bad while counting them.
py::object checkLines(py::handle lines, const std::optional<std::string>& type,
                      const std::optional<std::string>& typeAt, py::handle types,
                      const std::optional<std::string>& record, py::handle where,
                      bool ignoreUnknown, bool strict, std::size_t maxElements,
                      std::optional<int> jobs, std::string_view name) {
  // This also checks the record pointer, so a bad record raises ValueError before the type
  // arguments are looked at.
  const Reading reading = readingOf(record, ignoreUnknown, maxElements, strict);
  checkPointer(typeAt, "type_at");
  // Exactly one of `type` and `type_at` must be given: both, or neither, raises ValueError.
  if (type.has_value() == typeAt.has_value()) {
    throw py::value_error("check_lines takes a type, or type_at with types");
  }
  // `types` must be given exactly when type_at is. For example, type_at="/kind" with types={"a":
  // "A"} passes, but type together with types raises.
  if (types.is_none() != !typeAt) throw py::value_error("types go with type_at, and only with it");
  // An optional, so that either LineCheck constructor can run in the branch below.
  std::optional<LineCheck> check;
  if (typeAt) {
    std::vector<std::pair<std::string, std::string>> typesAt;
    // Each dict item maps a value found at type_at to the name of the type that checks that line.
    for (const auto [value, typeName] : py::cast<py::dict>(types)) {
      typesAt.emplace_back(py::cast<std::string>(value), py::cast<std::string>(typeName));
    }
    check.emplace(*typeAt, typesAt, reading.record, reading.options);
  } else {
    check.emplace(*type, reading.record, reading.options);
  }
  // Lines that the `where` conditions do not select are counted as not selected and are not
  // checked.
  check->select(whereOf(where));
  PythonLines source(lines);
  SplitLines split(source);
  // Always keep_going, so every bad line is reported instead of raised. The `split` observer sees
  // each line as it is checked.
  const LinesRead read = readLines(source, *check, jobs, true, &split);
  // Checking repeats nothing, so repeats is 0. The good objects become `lines`, and the bad ones
  // become `bad_lines` just below.
  LinesResult result = resultOf(read, name, std::move(split.good), 0);
  result.badLines = std::move(split.bad);
  return py::cast(std::move(result));
}

// A pickle, which this package wrote, is read without an element limit: it reads back whatever
// fold it holds.
IntervalFold foldOfState(py::handle text, const DecodeOptions& options = {}) {
  // Holds the UTF-8 of a str while fromJson reads the view.
  py::object holder;
  return fromJson<IntervalFold>(textOf(text, holder), options);
}

// The exact folds per group of parts of an input, for metricstypes.dask. Each part is read on one
// thread of the engine: Dask runs parts side by side.
struct Parts : Shared {
  // `decoder` is built from the member `settings`, not from the argument. That works only because
  // `settings` is declared before `decoder`, so the two must stay in that order.
  explicit Parts(const LineFoldSettings& foldSettings)
      : settings(foldSettings), decoder(std::make_shared<const LineFold>(settings)) {}

  const PartFolds& use() const {
    checkFree();
    return folds;
  }

  // Folds the lines of `source`, the lines of part `part`, dropping the numbers in `numbers` (or
  // with `only`, folding only those): the counts, the bad lines (line, report) when going past
  // them, and the numbers of the good lines dropped.
  py::tuple add(LineSource& source, std::uint64_t part, const NumbersByKey& numbers, bool only,
                bool keepGoing) {
    // Folds into `folds` under number `part`. It drops the numbers in settings.held and those in
    // `numbers`, or, when `only` is set, folds only those in `numbers`.
    PartLines lines(*decoder, folds, part, settings.held, numbers, only);
    // One thread per part, because Dask already runs parts side by side.
    const LinesRead read = readLines(source, lines, 1, keepGoing);
    const LineCounts& counts = read.counts;
    // The Python side reads this tuple by position: good, bad, empty, not selected, skipped,
    // reports, dropped, held elsewhere.
    return py::make_tuple(counts.good, counts.bad, counts.empty, counts.notSelected, counts.skipped,
                          read.reports, lines.dropped, lines.heldElsewhere);
  }

  // The numbers each group's lines of `source` hold, as LineScan reads them, bad lines passed.
  NumbersByKey scan(LineSource& source) const {
    // Reads with the same settings the fold uses, and keeps going past bad lines, since only the
    // numbers of good lines are wanted.
    LineScan scan(settings);
    readLines(source, scan, 1, true);
    // The scanner's numbers are copied into a NumbersByKey for Python.
    return {scan.numbers.begin(), scan.numbers.end()};
  }

  LineFoldSettings settings;
  // Shared by copies: a LineFold is never copied or moved, since it holds views of its settings.
  std::shared_ptr<const LineFold> decoder;
  PartFolds folds;
};

// Used both by __init__ and by unpickling. It always builds an exact fold with no ratio, and it
// reads skip_held on one thread.
Parts partsWith(const std::optional<std::string>& groupBy, const std::optional<std::string>& record,
                bool ignoreUnknown, std::size_t maxElements, py::handle where,
                std::string_view emit, py::handle skipHeld) {
  LineFoldSettings settings =
      foldSettings(groupBy, record, true, ignoreUnknown, std::nullopt, maxElements, whereOf(where));
  setEmitAndHeld(settings, emit, skipHeld, 1);
  return Parts(settings);
}

// The bytes of a bytes object, which must outlive the view.
std::string_view bytesView(const py::bytes& bytes) {
  // PyBytes_AS_STRING does no type check; that is covered here because pybind11 has already made
  // the argument a bytes object.
  return {PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

// Raises the package's DecodeError rather than a built-in exception. The import runs each time an
// error is raised, and `line` is None for a single decode.
void raiseDecodeError(const std::string& message, const std::string& path, std::size_t offset,
                      py::object line) {
  const py::object type = py::module_::import("metricstypes").attr("DecodeError");
  const py::object error = type(strOf(message), strOf(path), offset, std::move(line));
  // Sets the current Python error, which is how a pybind11 exception translator reports one.
  PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace
}  // namespace metricstypes::python

PYBIND11_MODULE(_metricstypes, module) {
  using namespace metricstypes;
  using namespace metricstypes::python;
  module.doc() = "The native part of metricstypes; use the package metricstypes.";

  // Other exceptions are not caught here, so they propagate on to pybind11's own translators.
  // LineError has to be caught first because its message already names the line.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const LineError& error) {
      // what() already begins with the line number; the line is also passed as an int so that
      // Python code can read it.
      raiseDecodeError(error.what(), error.error().path(), error.error().offset(),
                       py::int_(error.line()));
    } catch (const DecodeError& error) {
      raiseDecodeError(error.what(), error.path(), error.offset(), py::none());
    }
  });

  // Exposed so the Python side can use the same default as the max_elements keyword arguments.
  module.attr("DEFAULT_MAX_ELEMENTS") = kDefaultMaxElements;

  // The constructor is keyword-only, so Python code can build a LinesRead too. bad_lines defaults
  // to None there as well.
  py::class_<LinesResult>(module, "LinesRead",
                          "What reading lines with keep_going=True found: the output `lines` "
                          "(None for add_lines; the good lines for check_lines, whose `bad_lines` "
                          "are the bad ones), `reports` of the bad lines as the tool writes "
                          "them, the counts `good`, `bad`, `empty`, `not_selected`, `repeats`, and "
                          "`skipped`, the unknown members skipped and how often.")
      .def(py::init([](py::object lines, std::vector<std::string> reports, std::uint64_t good,
                       std::uint64_t bad, std::uint64_t empty, std::uint64_t notSelected,
                       std::uint64_t repeats, std::map<std::string, std::uint64_t> skipped,
                       py::object badLines) {
             // Brace order follows the declaration order of the fields, not the order of the
             // parameters: badLines comes second here even though it is the last parameter.
             return LinesResult{std::move(lines),
                                std::move(badLines),
                                std::move(reports),
                                good,
                                bad,
                                empty,
                                notSelected,
                                repeats,
                                std::move(skipped)};
           }),
           py::kw_only(), py::arg("lines"), py::arg("reports"), py::arg("good"), py::arg("bad"),
           py::arg("empty"), py::arg("not_selected"), py::arg("repeats"), py::arg("skipped"),
           py::arg("bad_lines") = py::none())
      .def_readonly("lines", &LinesResult::lines)
      .def_readonly("bad_lines", &LinesResult::badLines)
      .def_readonly("reports", &LinesResult::reports)
      .def_readonly("good", &LinesResult::good)
      .def_readonly("bad", &LinesResult::bad)
      .def_readonly("empty", &LinesResult::empty)
      .def_readonly("not_selected", &LinesResult::notSelected)
      .def_readonly("repeats", &LinesResult::repeats)
      .def_readonly("skipped", &LinesResult::skipped)
      .def("__repr__", [](const LinesResult& self) {
        // Shows only the counts; the lines, reports and skipped members are left out.
        return "LinesRead(good=" + std::to_string(self.good) + ", bad=" + std::to_string(self.bad) +
               ", empty=" + std::to_string(self.empty) +
               ", not_selected=" + std::to_string(self.notSelected) +
               ", repeats=" + std::to_string(self.repeats) + ")";
      });

  // The py::arg names map by position onto foldLines's parameters, so their order must follow the
  // C++ parameter list. `name` is only the prefix of reports.
  module.def("fold_lines", &foldLines,
             "The lines (str, no line end) that metricstypes-tool fold writes for these lines "
             "(str or bytes) and options, folded on `jobs` threads (default: one per core); a bad "
             "line raises DecodeError naming it.",
             py::arg("lines"), py::kw_only(), py::arg("group_by") = py::none(),
             py::arg("record") = py::none(), py::arg("exact") = false,
             py::arg("ignore_unknown") = false, py::arg("ratio") = py::none(),
             py::arg("max_elements") = kDefaultMaxElements, py::arg("jobs") = py::none(),
             py::arg("where") = py::none(), py::arg("keep_going") = false, py::arg("name") = "-",
             py::arg("emit") = "total", py::arg("skip_held") = py::none());

  // `name` only prefixes reports. The type arguments are checked in checkLines, not by pybind11.
  module.def("check_lines", &checkLines,
             "Checks each line as metricstypes-tool check does, as the record `type` names, or as "
             "the type that the value at `type_at` names through `types`, and returns a LinesRead "
             "whose `lines` are the good lines and `bad_lines` the bad ones, unchanged.",
             py::arg("lines"), py::kw_only(), py::arg("type") = py::none(),
             py::arg("type_at") = py::none(), py::arg("types") = py::none(),
             py::arg("record") = py::none(), py::arg("where") = py::none(),
             py::arg("ignore_unknown") = false, py::arg("strict") = false,
             py::arg("max_elements") = kDefaultMaxElements, py::arg("jobs") = py::none(),
             py::arg("name") = "-");

  // Positional and keyword names follow foldTables's parameter order.
  module.def("_fold_tables", &foldTables, py::arg("lines"), py::kw_only(),
             py::arg("group_by") = py::none(), py::arg("record") = py::none(),
             py::arg("ignore_unknown") = false, py::arg("max_elements") = kDefaultMaxElements,
             py::arg("jobs") = py::none());
  // Takes a list of (key or None, IntervalFold) pairs and builds each kind of table from their
  // folds, in list order.
  module.def("_fold_tables_of",
             [](const std::vector<std::pair<std::optional<std::string>, const Fold*>>& calls) {
               return pythonTables([&calls](FoldTableKind kind) {
                 FoldTable table(kind);
                 for (const auto& [key, fold] : calls) {
                   // A None given in place of the fold arrives as a null pointer and raises
                   // TypeError.
                   if (fold == nullptr) throw py::type_error("a call's fold is an IntervalFold");
                   // use() raises RuntimeError when that fold is busy in another thread. A None
                   // key gives an empty cell.
                   table.add(key ? TableCell(*key) : TableCell(), fold->use());
                 }
                 return table;
               });
             });

  module.def(
      "decode",
      [](std::string_view typeName, py::handle text, const std::optional<std::string>& record,
         bool ignoreUnknown, std::size_t maxElements, bool strict) {
        // Holds the UTF-8 of a str while the view is decoded.
        py::object holder;
        return decodeAs(typeName, textOf(text, holder),
                        readingOf(record, ignoreUnknown, maxElements, strict));
      },
      "The record of type `type_name` in `text`, as Python values shaped like its JSON form.",
      py::arg("type_name"), py::arg("text"), py::kw_only(), py::arg("record") = py::none(),
      py::arg("ignore_unknown") = false, py::arg("max_elements") = kDefaultMaxElements,
      py::arg("strict") = false);

  module.def(
      "check",
      [](std::string_view typeName, py::handle text, const std::optional<std::string>& record,
         bool ignoreUnknown, std::size_t maxElements, bool strict) {
        py::object holder;
        // Decodes just as decode does but discards the value; failures raise DecodeError through
        // the translator.
        checkAs(typeName, textOf(text, holder),
                readingOf(record, ignoreUnknown, maxElements, strict));
      },
      "Decodes the record as decode does, returning None; a DecodeError says what is wrong.",
      py::arg("type_name"), py::arg("text"), py::kw_only(), py::arg("record") = py::none(),
      py::arg("ignore_unknown") = false, py::arg("max_elements") = kDefaultMaxElements,
      py::arg("strict") = false);

  py::class_<Fold>(module, "IntervalFold",
                   "The exact, order-free fold of intervals: the total depends only on the "
                   "intervals held, told apart by their numbers; a repeated number is dropped.")
      .def(py::init<>())
      .def(
          "add",
          [](Fold& self, py::handle text, bool ignoreUnknown, std::size_t maxElements) {
            // Holds the UTF-8 of a str while it is decoded.
            py::object holder;
            // Read as add_lines reads a line: an interval that holds no intervalNumber, or none
            // of its members, is refused.
            const LineFold decoder(foldSettings(std::nullopt, std::nullopt, true, ignoreUnknown,
                                                std::nullopt, maxElements));
            // Decoding happens before use(), so a bad text raises DecodeError whether or not the
            // fold is busy.
            DecodedLine line;
            decoder.decode(textOf(text, holder), line);
            // True when the interval was new, false when its number was already held and nothing
            // was folded.
            return self.use().add(line.interval);
          },
          "Folds the interval in `text` in; False, folding nothing, when its number is held. An "
          "interval without intervalNumber, or holding none of its members, is a DecodeError.",
          py::arg("text"), py::kw_only(), py::arg("ignore_unknown") = false,
          py::arg("max_elements") = kDefaultMaxElements)
      .def("add_lines", &addLines,
           "Folds the interval of each line in, on `jobs` threads (default: one per core), and "
           "returns how many were new; a bad line raises DecodeError and folds none.",
           py::arg("lines"), py::kw_only(), py::arg("record") = py::none(),
           py::arg("ignore_unknown") = false, py::arg("max_elements") = kDefaultMaxElements,
           py::arg("jobs") = py::none(), py::arg("where") = py::none(),
           py::arg("keep_going") = false, py::arg("name") = "-")
      .def(
          "combine", [](Fold& self, const Fold& other) { self.use().combine(other.use()); },
          "Folds every interval `other` holds in; ValueError, changing nothing, when both hold "
          "an interval with the same number.",
          py::arg("other"))
      .def_property_readonly("count", [](const Fold& self) { return self.use().count(); })
      .def(
          "total", [](const Fold& self) { return strOf(toJson(self.use().total())); },
          "The total of the intervals held, as JSON text.")
      .def(
          "to_json", [](const Fold& self) { return strOf(toJson(self.use())); },
          "The whole state, as JSON text that from_json reads back to an equal fold.")
      .def_static(
          "from_json",
          [](py::handle text, std::size_t maxElements) {
            // Unlike the pickle, from_json applies max_elements and refuses unknown members.
            Fold fold;
            fold.fold = foldOfState(text, decodeOptions(false, maxElements));
            return fold;
          },
          "The fold whose whole state `text` is, as to_json writes it.", py::arg("text"),
          py::kw_only(), py::arg("max_elements") = kDefaultMaxElements)
      .def(py::pickle([](const Fold& self) { return strOf(toJson(self.use())); },
                      [](const py::str& state) {
                        // The state must be a str, the form the pickle writes, and it is read with
                        // no element limit.
                        Fold fold;
                        fold.fold = foldOfState(state);
                        return fold;
                      }))
      .def(
          "__eq__", [](const Fold& a, const Fold& b) { return a.use() == b.use(); },
          py::is_operator())
      .def("__repr__", [](const Fold& self) {
        // The fold's count; a busy fold raises here, as with any other use().
        return "IntervalFold(count=" + std::to_string(self.use().count()) + ")";
      });

  // Lines are added part by part, folded per group, combined across workers, and written as lines
  // or tables.
  py::class_<Parts>(module, "_PartFolds")
      .def(py::init(&partsWith), py::arg("group_by") = py::none(), py::arg("record") = py::none(),
           py::arg("ignore_unknown") = false, py::arg("max_elements") = kDefaultMaxElements,
           py::arg("where") = py::none(), py::arg("emit") = "total",
           py::arg("skip_held") = py::none())
      .def(
          "add_lines",
          [](Parts& self, py::handle lines, std::uint64_t part, const NumbersByKey& numbers,
             bool only, bool keepGoing) {
            // Held while the GIL is released, so a second call on this object from another thread
            // raises RuntimeError.
            const Shared::Busy busy(self);
            PythonLines source(lines);
            return self.add(source, part, numbers, only, keepGoing);
          },
          py::arg("lines"), py::arg("part"), py::arg("numbers") = NumbersByKey{},
          py::arg("only") = false, py::arg("keep_going") = false)
      .def(
          "add_text",
          [](Parts& self, const py::bytes& text, std::uint64_t part, const NumbersByKey& numbers,
             bool only, bool keepGoing) {
            // The bytes argument stays alive for the whole call, so the TextLines view of it stays
            // valid.
            const Shared::Busy busy(self);
            TextLines source(bytesView(text));
            return self.add(source, part, numbers, only, keepGoing);
          },
          py::arg("text"), py::arg("part"), py::arg("numbers") = NumbersByKey{},
          py::arg("only") = false, py::arg("keep_going") = false)
      .def(
          "scan_lines",
          [](const Parts& self, py::handle lines) {
            // Scans with the fold's settings; the folds themselves are not read or changed.
            PythonLines source(lines);
            return self.scan(source);
          },
          py::arg("lines"))
      .def(
          "scan_text",
          [](const Parts& self, const py::bytes& text) {
            TextLines source(bytesView(text));
            return self.scan(source);
          },
          py::arg("text"))
      .def("count",
           [](const Parts& self) {
             // The sum of the interval counts of every group.
             std::uint64_t count = 0;
             for (const PartFolds::Group& group : self.use().groups()) count += group.fold.count();
             return count;
           })
      .def(
          "combined",
          [](const Parts& self, const Parts& other) {
            // The copy reads self, so self must be free; other.use() checks other in the same way.
            self.checkFree();
            // Combines into a copy, so neither self nor other is changed.
            Parts both = self;
            both.folds.combine(other.use());
            return both;
          },
          py::arg("other"))
      .def("numbers", [](const Parts& self) { return self.use().numbers(); })
      .def("lines",
           [](const Parts& self) {
             // Folds the group states held, rather than raw lines, with the same settings, then
             // writes them as fold_lines would.
             LineFold states(self.settings, LineFold::Input::states);
             self.use().foldInto(states);
             return outputLines(states.output());
           })
      .def("tables",
           [](const Parts& self) {
             // Same as lines, but the result is tables.
             LineFold states(self.settings, LineFold::Input::states);
             self.use().foldInto(states);
             return pythonTables([&states](FoldTableKind kind) { return states.table(kind); });
           })
      .def(py::pickle(
          [](const Parts& self) {
            py::list groups;
            for (const PartFolds::Group& group : self.use().groups()) {
              // Each group is written as its key, the part and line where it was first seen, and
              // its fold as JSON.
              groups.append(py::make_tuple(strOf(group.key), group.first.part, group.first.line,
                                           strOf(toJson(group.fold))));
            }
            const LineFoldSettings& settings = self.settings;
            // None when no group_by was set.
            const py::object groupBy =
                settings.groupBy ? py::object(strOf(*settings.groupBy)) : py::none();
            // Each condition is written as "POINTER=VALUE", which whereOf parses back when
            // unpickling.
            py::list where;
            for (const LineWhere& condition : settings.where) {
              where.append(strOf(condition.pointer + "=" + condition.value));
            }
            // The numbers held elsewhere are left: they were dropped as the lines folded.
            const char* emit =
                settings.emitState ? "state" : (settings.emitNumbers ? "numbers" : "total");
            // The unpickler reads this tuple by position: 0 group_by, 1 record, 2 ignore_unknown,
            // 3 max_elements, 4 groups, 5 where, 6 emit.
            return py::make_tuple(groupBy, strOf(settings.record),
                                  settings.decode.ignoreUnknownFields, settings.decode.maxElements,
                                  groups, where, emit);
          },
          [](const py::tuple& state) {
            // Rebuilt through partsWith with no skip_held, so the restored object holds no numbers
            // held elsewhere.
            Parts parts =
                partsWith(state[0].cast<std::optional<std::string>>(), state[1].cast<std::string>(),
                          state[2].cast<bool>(), state[3].cast<std::size_t>(), state[5],
                          state[6].cast<std::string>(), py::none());
            // Each group is restored with its first part and line and its fold, read back with no
            // element limit.
            for (py::handle group : state[4].cast<py::list>()) {
              const auto held = group.cast<py::tuple>();
              parts.folds.restore({held[0].cast<std::string>(),
                                   {held[1].cast<std::uint64_t>(), held[2].cast<std::uint64_t>()},
                                   foldOfState(held[3])});
            }
            return parts;
          }));

  // Bound directly; the numbers convert through pybind11/stl.
  module.def("_repeats_of_earlier_parts", &repeatsOfEarlierParts, py::arg("numbers"));
  module.def(
      "_corrections",
      [](const std::vector<NumbersByKey>& held, const std::vector<NumbersByKey>& dropped) {
        py::list out;
        // Each correction is given to Python as a (refold, only) tuple, and its numbers are moved
        // out instead of copied.
        for (Correction& correction : corrections(held, dropped)) {
          out.append(py::make_tuple(std::move(correction.refold), std::move(correction.only)));
        }
        return out;
      },
      py::arg("held"), py::arg("dropped"));
}

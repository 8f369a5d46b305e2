// metricstypes-tool: folds and checks JSON Lines of media quality records, bare or inside
// envelopes, whole or per group, by the client's fold or exactly, on every core. See kHelp below,
// or run it with --help.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <metricstypes/json.hpp>
#include <metricstypes/json_decode.hpp>
#include <metricstypes/line_fold.hpp>
#include <metricstypes/lines.hpp>

namespace {

// Prefixes every message the tool writes on standard error.
constexpr const char* kProgram = "metricstypes-tool";

// Printed alone after a usage error, and before kHelp for --help.
constexpr const char* kUsageLine =
    "Usage: metricstypes-tool fold [--exact] [--group-by P] [--record P] [--ignore-unknown]\n"
    "                              [--where P=V]... [--ratio R] [--emit total|state|numbers|csv]\n"
    "                              [--table T] [--skip-held FILE]... [--jobs N] [--keep-going]\n"
    "                              [--max-elements N] [FILE...]\n"
    "       metricstypes-tool combine [--emit total|state|numbers|csv] [--table T] [--jobs N]\n"
    "                                 [--keep-going] [--max-elements N] [FILE...]\n"
    "       metricstypes-tool check [--type T | --type-at P --type V=T,...] [--record P]\n"
    "                               [--where P=V]... [--strict] [--ignore-unknown]\n"
    "                               [--good FILE] [--bad FILE] [--jobs N] [--max-elements N]\n"
    "                               [FILE...]\n";

constexpr const char* kHelp =
    "\n"
    "Reads JSON Lines from each FILE in order, or from standard input when no FILE is given or\n"
    "a FILE is \"-\".\n"
    "\n"
    "  fold     folds the media quality intervals of the lines, one per line, and writes the\n"
    "           total as one JSON line; without any interval the total is the empty interval\n"
    "           (and standard error says so). By default the client's fold, in input order: the\n"
    "           n-th interval (of its group) merged with ratio 1/n.\n"
    "  combine  reads fold states, as fold --exact --emit state writes them (grouped or not),\n"
    "           combines them per group in input order and writes totals or states; a state\n"
    "           that holds an interval number its group holds already is a bad line, and its\n"
    "           group is left out of the output rather than written without it\n"
    "  check    decodes every line and prints the counts: good=N bad=N empty=N (and\n"
    "           not_selected=N with --where)\n"
    "\n"
    "  --exact          fold with IntervalFold: exact means, any order of lines and files, an\n"
    "                   interval whose number its group holds already dropped (and counted on\n"
    "                   standard error)\n"
    "  --group-by P     one output line per value at the JSON Pointer P (a string, number,\n"
    "                   boolean or null; strings compared unescaped, numbers as written), in\n"
    "                   order of first appearance: {\"key\":K,\"intervals\":N,\"total\":{..}}\n"
    "  --record P       the interval (check: the record) is at the JSON Pointer P of each line,\n"
    "                   an envelope read whole as JSON; without it the line is the record,\n"
    "                   and the member --group-by names is its key, not an unknown member\n"
    "  --ignore-unknown skip members the record does not have instead of rejecting the line;\n"
    "                   standard error sums up the members skipped and how often\n"
    "  --where P=V      read only the lines whose value at the JSON Pointer P equals V, a JSON\n"
    "                   string, number, boolean or null (other text is a string: /kind=interval\n"
    "                   is /kind=\"interval\"), compared as --group-by compares keys; repeatable,\n"
    "                   all must hold. Other lines are counted as not selected, not decoded; a\n"
    "                   line that is no valid JSON, or holds an object or array at P, is bad\n"
    "  --emit state     with --exact, and for combine: write fold states instead of totals,\n"
    "                   {\"key\":K,\"state\":{..}} when grouped\n"
    "  --emit numbers   with --exact, and for combine: write the interval numbers each group\n"
    "                   holds, {\"key\":K,\"numbers\":[[FIRST,LAST],..]} ({\"numbers\":..} when\n"
    "                   not grouped)\n"
    "  --skip-held FILE fold --exact: drop each interval whose number FILE holds for its group,\n"
    "                   FILE holding lines as --emit state or --emit numbers write them (grouped\n"
    "                   as this fold is); repeatable. Standard error counts the drops. A bad\n"
    "                   line in FILE stops the fold\n"
    "  --emit csv       with --exact, and for combine: write the table that --table names as\n"
    "                   CSV (RFC 4180) with a header: a column per field path, each mean\n"
    "                   beside its exact value (PATH.exact), union values as a JSON array\n"
    "  --table T        with --emit csv: calls (one row per group), sessions or streams\n"
    "  --ratio R        fold with the fixed ratio R (a finite number) instead of 1/n\n"
    "  --jobs N         decode, and fold different groups, on N threads (default: the\n"
    "                   machine's cores) while the next lines are read; the output is\n"
    "                   the same for every N\n"
    "  --keep-going     fold, combine: report each bad line and go on instead of stopping\n"
    "  --type T         check: what each line holds: interval (default), error, diagnostic,\n"
    "                   analytics or state\n"
    "  --type-at P      check: each line holds the type that its value at P names, by --type\n"
    "                   V=T,V=T,... (V as --where reads it); a line naming no listed type is bad\n"
    "  --good FILE, --bad FILE\n"
    "                   check: write the good (bad) lines, unchanged, to FILE\n"
    "  --strict         check: a record missing a member is bad\n"
    "  --max-elements N\n"
    "                   a line holding more than N array elements and map entries in all\n"
    "                   (sessions, streams, list values) is bad (default 100000); a state\n"
    "                   counts only its records written in fewer than 128 bytes, so that\n"
    "                   combine reads what fold writes\n"
    "  --help, -h       print this help\n"
    "  --version        print the version\n"
    "\n"
    "Lines holding nothing but spaces, tabs or a carriage return are empty and skipped.\n"
    "Each bad line is reported on standard error as\n"
    "  FILE:LINE: /json/pointer: message (byte N)\n"
    "FILE as given (standard input is \"-\"), the pointer empty when the line as a whole is\n"
    "at fault, N counted from the start of the line. A line longer than 64 MiB is bad, and so\n"
    "is a line without its key or record when --group-by or --record is given, a record\n"
    "holding none of its type's members (even with --ignore-unknown), and, for fold --exact,\n"
    "an interval without intervalNumber.\n"
    "A missing or unreadable file is an error naming it; fold and combine stop there.\n"
    "Input is held in at most N + 2 batches of lines at a time, N the jobs (a batch: about\n"
    "1 MiB of lines, at most 1,024 lines, or one longer line), each line's record until it is\n"
    "folded; decoded, a line takes up to about 100 times its text. What grows is one total or\n"
    "state per group.\n"
    "\n"
    "Exit status: 0 success; 1 a bad line (check, or fold and combine without --keep-going), a\n"
    "missing or unreadable file, or a failed write; 2 a usage error, or a bad line that\n"
    "--keep-going skipped.\n";

// Writes `text` on standard output, buffered; false when the write failed.
bool put(std::string_view text) {
  // fwrite is buffered, so a failed write may only show up at the flush in flushOut.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Flushes standard output after writes that went as `written` says; reports a failed write (a
// closed pipe too) on standard error.
bool flushOut(bool written) {
  // When a write has already failed, the flush is skipped, and the message reports the errno that
  // the failed write left behind.
  if (written && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "%s: writing standard output: %s\n", kProgram, std::strerror(errno));
  return false;
}

// For one-shot text: the help, the version and check's summary.
bool writeOut(std::string_view text) { return flushOut(put(text)); }

// For --help and --version.
[[noreturn]] void printAndExit(const std::string& text) { std::exit(writeOut(text) ? 0 : 1); }

[[noreturn]] void usageError(const std::string& message) {
  // Exit status 2 is the usage error that the help's exit status section names.
  std::fprintf(stderr, "%s: %s\n%s(--help for more)\n", kProgram, message.c_str(), kUsageLine);
  std::exit(2);
}

// Filled in by parseArguments, then checked against the command before any input is read.
struct Options {
  std::string command;
  std::vector<std::string> files;
  metricstypes::LineFoldSettings fold;
  bool keepGoing = false;
  // hardware_concurrency may return 0, so at least one job is kept.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string_view type = "interval";  // check's
  // Kept as raw text because its meaning depends on --type-at, which may come later on the command
  // line.
  std::string typeText = "interval";   // --type as given, read once --type-at is known
  std::optional<std::string> typeAt;
  // Each pair comes from one VALUE=TYPE of --type when --type-at is given.
  std::vector<std::pair<std::string, std::string>> typesAt;  // value at typeAt, type
  std::string goodFile;
  std::string badFile;
  std::vector<std::string> skipHeld;  // fold --skip-held files
  bool strict = false;
  // Must agree with fold.table: parseArguments rejects either one without the other.
  bool emitCsv = false;  // with fold.table
};

// `text`, whole, as a number of type Number.
template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12x" fails because end stops short, and "" fails too.
  // from_chars skips neither spaces nor a leading '+', so " 4" and "+4" fail.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

double parseRatio(std::string_view text) {
  const auto ratio = parseNumber<double>(text);
  // from_chars accepts "inf" and "nan", so these are rejected here.
  if (!ratio || !std::isfinite(*ratio)) {
    usageError("--ratio takes a finite number, not '" + std::string(text) + "'");
  }
  return *ratio;
}

// The least allowed value differs by option: --max-elements accepts 0 and --jobs needs 1. An
// out-of-range count fails in from_chars, and unsigned types reject a '-'.
template <class Count>
Count parseCount(std::string_view option, std::string_view text, Count least) {
  const auto count = parseNumber<Count>(text);
  if (!count || *count < least) {
    usageError(std::string(option) + " takes a count of at least " + std::to_string(least) +
               ", not '" + std::string(text) + "'");
  }
  return *count;
}

std::string parsePointer(std::string_view option, std::string_view text) {
  // Invalid pointers never reach the folds or checks, because parsing stops here with exit status
  // 2.
  if (!metricstypes::isJsonPointer(text)) {
    usageError(std::string(option) + " takes a JSON Pointer (\"\" or starting with '/'), not '" +
               std::string(text) + "'");
  }
  return std::string(text);
}

metricstypes::FoldTableKind parseTable(std::string_view text) {
  // Matched by each kind's own name; usageError does not return, so no value is needed after the
  // loop.
  for (const metricstypes::FoldTableKind kind : metricstypes::kFoldTableKinds) {
    if (metricstypes::foldTableName(kind) == text) return kind;
  }
  usageError("--table takes calls, sessions or streams, not '" + std::string(text) + "'");
}

// `text`, when it is the short name (jsonTypes) of a type that check reads.
std::string_view parseType(std::string_view text) {
  std::vector<std::string_view> names;
  // Collects the short name of each type in the jsonTypes tuple, using a fold expression over its
  // elements; a type with an empty short name is not offered to check.
  std::apply(
      [&](auto... type) {
        const auto consider = [&]<class T>(metricstypes::JsonType<T> named) {
          if (!named.shortName.empty()) names.push_back(named.shortName);
        };
        (consider(type), ...);
      },
      metricstypes::jsonTypes);
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) {
    std::string known;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Joins the names as a list: with names a, b and c, i=0 adds "", i=1 adds ", " and i=2 adds
      // " or ", giving "a, b or c".
      known.append(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ").append(names[i]);
    }
    usageError("--type takes " + known + ", not '" + std::string(text) + "'");
  }
  // The result views the type's own name from jsonTypes, not the argument text.
  return *found;
}

// The value of option `name` when argument `i` is it, as "NAME VALUE" (moving `i` on to the
// value) or as "NAME=VALUE".
std::optional<std::string_view> optionValue(std::string_view name, int argc, char** argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 == argc) usageError(std::string(name) + " needs a value");
    return argv[++i];
  }
  // The '=' test keeps a longer option from matching a shorter name: "--type-at=x" starts with
  // "--type", but the next character is '-', so it is not taken as --type.
  if (arg.starts_with(name) && arg.substr(name.size()).starts_with('=')) {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

Options parseArguments(int argc, char** argv) {
  Options options;
  // Set before the loop, so that a later --max-elements overrides it.
  options.fold.decode.maxElements = metricstypes::kDefaultMaxElements;
  bool optionsDone = false;
  std::vector<std::string> given;  // the options given, for the checks against the command
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first word that is not an option is the command and the rest are files. Options may come
    // before the command; "-" means standard input, and every word after "--" is positional.
    if (optionsDone || arg == "-" || !arg.starts_with('-')) {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.files.emplace_back(arg);
      }
      continue;
    }
    // Only the name before any '=' is recorded, so "--ratio=2" and "--ratio 2" both count as
    // "--ratio". The value word of the second form is consumed inside optionValue and is never
    // recorded.
    given.emplace_back(arg.substr(0, arg.find('=')));
    if (arg == "--") {
      optionsDone = true;
      // "--" itself is not an option that the command must take.
      given.pop_back();
    } else if (arg == "--help" || arg == "-h") {
      // --help exits at once, so errors in the words after it are never reported.
      printAndExit(std::string(kUsageLine) + kHelp);
    } else if (arg == "--version") {
      printAndExit(std::string(kProgram) + ' ' + METRICSTYPES_TOOL_VERSION + '\n');
    } else if (arg == "--keep-going") {
      options.keepGoing = true;
    } else if (arg == "--exact") {
      options.fold.exact = true;
    } else if (arg == "--ignore-unknown") {
      options.fold.decode.ignoreUnknownFields = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (const auto ratio = optionValue("--ratio", argc, argv, i)) {
      options.fold.ratio = parseRatio(*ratio);
    } else if (const auto count = optionValue("--max-elements", argc, argv, i)) {
      options.fold.decode.maxElements = parseCount<std::size_t>("--max-elements", *count, 0);
    } else if (const auto jobs = optionValue("--jobs", argc, argv, i)) {
      options.jobs = parseCount<unsigned>("--jobs", *jobs, 1);
    } else if (const auto record = optionValue("--record", argc, argv, i)) {
      options.fold.record = parsePointer("--record", *record);
    } else if (const auto groupBy = optionValue("--group-by", argc, argv, i)) {
      options.fold.groupBy = parsePointer("--group-by", *groupBy);
    } else if (const auto emit = optionValue("--emit", argc, argv, i)) {
      if (*emit != "total" && *emit != "state" && *emit != "numbers" && *emit != "csv") {
        usageError("--emit takes total, state, numbers or csv, not '" + std::string(*emit) + "'");
      }
      // The last --emit wins: each flag is reset, and "total" clears all three.
      options.fold.emitState = *emit == "state";
      options.fold.emitNumbers = *emit == "numbers";
      options.emitCsv = *emit == "csv";
    } else if (const auto table = optionValue("--table", argc, argv, i)) {
      options.fold.table = parseTable(*table);
    } else if (const auto type = optionValue("--type", argc, argv, i)) {
      options.typeText = *type;
    } else if (const auto typeAt = optionValue("--type-at", argc, argv, i)) {
      options.typeAt = parsePointer("--type-at", *typeAt);
    } else if (const auto where = optionValue("--where", argc, argv, i)) {
      try {
        // A malformed P=V raises invalid_argument, which becomes a usage error.
        options.fold.where.push_back(metricstypes::LineWhere::parse(*where));
      } catch (const std::invalid_argument& error) {
        usageError(std::string("--where: ") + error.what());
      }
    } else if (const auto held = optionValue("--skip-held", argc, argv, i)) {
      options.skipHeld.emplace_back(*held);
    } else if (const auto good = optionValue("--good", argc, argv, i)) {
      options.goodFile = *good;
    } else if (const auto bad = optionValue("--bad", argc, argv, i)) {
      options.badFile = *bad;
    } else {
      usageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (options.command.empty()) usageError("no command given");
  // The options each command takes besides --jobs, --max-elements, --help and --version.
  std::vector<std::string_view> taken;
  // Checked only after the loop, because the command may follow its options.
  if (options.command == "fold") {
    taken = {"--exact", "--group-by", "--record",    "--ignore-unknown", "--ratio",
             "--emit",  "--where",    "--skip-held", "--keep-going",     "--table"};
  } else if (options.command == "combine") {
    taken = {"--emit", "--keep-going", "--table"};
  } else if (options.command == "check") {
    taken = {"--type",           "--type-at", "--record", "--strict",
             "--ignore-unknown", "--where",   "--good",   "--bad"};
  } else {
    usageError("unknown command '" + options.command + "'");
  }
  for (const std::string& option : given) {
    if (option != "--jobs" && option != "--max-elements" &&
        std::find(taken.begin(), taken.end(), option) == taken.end()) {
      usageError(options.command + " takes no " + option);
    }
  }
  // For combine, --emit state needs no --exact, since states are its input.
  if (options.command == "fold" && options.fold.emitState && !options.fold.exact) {
    usageError("--emit state needs --exact");
  }
  if (options.command == "fold" && options.fold.emitNumbers && !options.fold.exact) {
    usageError("--emit numbers needs --exact");
  }
  // --skip-held passes the command check only for fold, so this applies to fold alone.
  if (!options.skipHeld.empty() && !options.fold.exact) usageError("--skip-held needs --exact");
  if (options.fold.exact && options.fold.ratio) usageError("--exact takes no --ratio");
  // The test runs both ways: csv without a table, or a table without csv, is an error.
  if (options.emitCsv != options.fold.table.has_value()) {
    usageError(options.emitCsv ? "--emit csv needs --table" : "--table needs --emit csv");
  }
  if (options.command == "fold" && options.emitCsv && !options.fold.exact) {
    usageError("--emit csv needs --exact");
  }
  // Types are read only now, because --type-at may have come after --type.
  if (!options.typeAt) {
    options.type = parseType(options.typeText);
  } else {
    // --type V=T,V=T...: the type each value at --type-at names.
    for (std::string_view rest = options.typeText; !rest.empty();) {
      // Splits on commas: with "a=interval,b=error", the first pair is "a=interval" and rest
      // becomes "b=error". The min lets the last pair, which has no comma after it, empty rest. A
      // trailing comma ends the loop.
      const std::string_view pair = rest.substr(0, rest.find(','));
      rest.remove_prefix(std::min(pair.size() + 1, rest.size()));
      const std::size_t equals = pair.find('=');
      // Without --type, typeText is still "interval", which holds no '=', so --type-at always
      // needs an explicit --type.
      if (equals == std::string_view::npos) {
        usageError("--type with --type-at takes VALUE=TYPE,..., not '" + options.typeText + "'");
      }
      // The value ends at the pair's first '=', so a value cannot contain '='.
      options.typesAt.emplace_back(pair.substr(0, equals), parseType(pair.substr(equals + 1)));
    }
  }
  // No FILE means standard input, the same as a single "-".
  if (options.files.empty()) options.files.emplace_back("-");
  return options;
}

// A line on standard error showing how far a file has been read: only when standard error is a
// terminal and the input a regular file, whose size is known; redrawn a few times a second.
class Progress {
 public:
  Progress(const std::string& name, int fd) : name_(name) {
    struct stat status {};
    // The bar stays hidden when it would corrupt piped error output, or when the input has no
    // known size, such as a pipe.
    if (!isatty(STDERR_FILENO) || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
    total_ = static_cast<double>(status.st_size);
    shown_ = true;
    draw(0);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  void update(std::uint64_t bytes) {
    if (!shown_) return;
    const auto now = Clock::now();
    // Redraws at most once every 250 ms, so reporting progress does not slow reading.
    if (now - drawn_ < std::chrono::milliseconds(250)) return;
    draw(bytes);
  }
  // Erases the line, so that a report can take its place; the next update draws it again.
  void clear() {
    // A carriage return plus the ANSI erase-line sequence, so the next text starts on a clean
    // line.
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void draw(std::uint64_t bytes) {
    drawn_ = Clock::now();
    const double seconds = std::chrono::duration<double>(drawn_ - start_).count();
    const double done = static_cast<double>(bytes);
    // An empty file shows 100% rather than dividing by zero.
    std::fprintf(stderr, "\r\033[K%s: %.1f of %.1f MB (%.0f%%), %.1f MB/s", name_.c_str(),
                 done / 1e6, total_ / 1e6, total_ > 0 ? 100 * done / total_ : 100.0,
                 seconds > 0 ? done / 1e6 / seconds : 0.0);
  }

  // A reference: the name passed in must outlive the Progress, as the entries of the files vector
  // do in scan.
  const std::string& name_;
  bool shown_ = false;
  double total_ = 0;
  // Set at construction, so the rate counts from the moment the file was opened.
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
};

// Where check --good and --bad write the good and the bad lines, unchanged; null when not asked.
struct Split {
  std::FILE* good = nullptr;
  std::FILE* bad = nullptr;
  bool failed = false;  // a write failed
};

// Writes each bad line's report on standard error, in input order, and stops at the first when
// told to; copies the lines to `split`.
class Reports final : public metricstypes::LineObserver {
 public:
  Reports(Progress& progress, bool stopAtBadLine, Split& split)
      : progress_(progress), stopAtBadLine_(stopAtBadLine), split_(split) {}

  // Good lines go to --good and bad lines to --bad; other outcomes, such as empty lines, are
  // copied nowhere.
  bool see(std::string_view source, const metricstypes::Line& line,
           metricstypes::LineOutcome outcome, const metricstypes::DecodeError* report) override {
    const bool bad = outcome == metricstypes::LineOutcome::bad;
    if (std::FILE* to = bad                                          ? split_.bad
                        : outcome == metricstypes::LineOutcome::good ? split_.good
                                                                     : nullptr) {
      // A line too long to hold is reported, not copied.
      if (!line.tooLong &&
          (std::fwrite(line.text.data(), 1, line.text.size(), to) != line.text.size() ||
           std::fputc('\n', to) == EOF)) {
        // A failed copy is recorded but does not stop the scan; closeSplit reports it at the end.
        split_.failed = true;
      }
    }
    if (!bad) return true;
    // The progress line is erased first, so the report starts on a line of its own.
    progress_.clear();
    // %.* prints the source without a terminating null, because a string_view need not have one.
    std::fprintf(stderr, "%.*s:%llu: %s\n", static_cast<int>(source.size()), source.data(),
                 static_cast<unsigned long long>(line.number), report->what());
    // Recorded so that scan can tell that this file was stopped at a bad line.
    stopped_ = stopAtBadLine_;
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  Progress& progress_;
  bool stopAtBadLine_;
  Split& split_;
  bool stopped_ = false;
};

// The lines of a file, showing progress as they are read.
class ShownLines final : public metricstypes::LineSource {
 public:
  // lines_ is declared first, so the file is wrapped before the progress line is first drawn.
  ShownLines(int fd, const std::string& name) : lines_(fd, name), progress_(name, fd) {}

  bool read(metricstypes::LineBatch& batch) override {
    const bool more = lines_.read(batch);
    // Redrawn after each batch, using the bytes read so far.
    progress_.update(lines_.bytesRead());
    return more;
  }
  Progress& progress() { return progress_; }

 private:
  metricstypes::FileLines lines_;
  Progress progress_;
};

struct Counts {
  metricstypes::LineCounts lines;
  bool fileFailed = false;
};

// Runs `work` on every input in order ("-" is standard input). Reports each file that cannot be
// read; stops at the first bad line when `stopAtBadLine`, at the first such file when
// `stopAtBadFile`. False when it stopped.
bool scan(const Options& options, const std::vector<std::string>& files,
          metricstypes::LineWork& work, bool stopAtBadLine, bool stopAtBadFile, Counts& counts,
          Split& split) {
  // One engine, with its threads, serves every file in turn.
  metricstypes::LineEngine engine(options.jobs);
  for (const std::string& name : files) {
    const bool isStdin = name == "-";
    // O_CLOEXEC keeps the descriptor from leaking into any child process.
    const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is captured right after open, before any other call can change it.
    int error = fd < 0 ? errno : 0;
    bool finished = true;
    if (fd >= 0) {
      try {
        // Scoped inside the try, so the progress line is erased before an error about this file is
        // printed below.
        ShownLines lines(fd, name);
        Reports reports(lines.progress(), stopAtBadLine, split);
        counts.lines += engine.run(lines, work, reports);
        finished = !reports.stopped();
      } catch (const std::system_error& failure) {
        // A system_error raised while reading makes this file's error, reported like a failed
        // open.
        error = failure.code().value();
      }
      // Standard input is left open, since "-" may be read again later.
      if (!isStdin) ::close(fd);
    }
    if (error != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), std::strerror(error));
      counts.fileFailed = true;
      // A file that cannot be read ends the scan only when stopAtBadFile is set; check passes
      // false and goes on to the next file.
      finished = !stopAtBadFile;
    }
    if (!finished) return false;
  }
  return true;
}

// Standard error's summary of the unknown members that --ignore-unknown skipped, if any.
void noteSkipped(const Counts& counts) {
  if (counts.lines.skipped.empty()) return;
  // For example: "...: unknown members skipped: foo (3) bar (1)".
  std::string note = std::string(kProgram) + ": unknown members skipped:";
  for (const auto& [member, count] : counts.lines.skipped) {
    note.append(" ").append(member).append(" (").append(std::to_string(count)).append(")");
  }
  std::fprintf(stderr, "%s\n", note.c_str());
}

// The numbers that the --skip-held files hold per key; false, reported, when one cannot be read
// whole.
bool readHeld(const Options& options, metricstypes::LineFoldSettings& settings) {
  if (options.skipHeld.empty()) return true;
  metricstypes::LineHeld held(settings.decode);
  Counts counts;
  Split noSplit;
  // The held files are scanned with both stops set, so one bad line or unreadable file among them
  // ends the fold, as the help says.
  if (!scan(options, options.skipHeld, held, true, true, counts, noSplit)) return false;
  // Filled in before the LineFold is built, because the settings are moved into it.
  settings.held = std::move(held.held);
  return true;
}

// fold and combine: the lines folded by LineFold, its output written.
int fold(const Options& options) {
  const bool states = options.command == "combine";
  metricstypes::LineFoldSettings settings = options.fold;
  if (!readHeld(options, settings)) return 1;
  metricstypes::LineFold lines(std::move(settings), states
                                                        ? metricstypes::LineFold::Input::states
                                                        : metricstypes::LineFold::Input::intervals);
  Counts counts;
  Split noSplit;
  // Bad lines stop the fold unless --keep-going is given; an unreadable file always stops it.
  if (!scan(options, options.files, lines, !options.keepGoing, true, counts, noSplit)) return 1;
  noteSkipped(counts);
  if (counts.lines.notSelected > 0) {
    std::fprintf(stderr, "%s: %llu lines not selected\n", kProgram,
                 static_cast<unsigned long long>(counts.lines.notSelected));
  }
  // Only an ungrouped fold writes a total with no lines; a grouped fold without groups writes
  // nothing.
  if (counts.lines.good == 0 && !options.fold.groupBy) {
    std::fprintf(stderr, "%s: no %s read: the total is the empty interval\n", kProgram,
                 states ? "state" : "interval");
  }
  if (lines.heldElsewhere() > 0) {
    std::fprintf(stderr, "%s: %llu intervals held by --skip-held files dropped\n", kProgram,
                 static_cast<unsigned long long>(lines.heldElsewhere()));
  }
  if (lines.repeated() > 0) {
    std::fprintf(stderr, "%s: %llu repeated intervals dropped\n", kProgram,
                 static_cast<unsigned long long>(lines.repeated()));
  }
  if (counts.lines.bad > 0) {
    std::fprintf(stderr, "%s: %llu bad lines skipped, %llu %s folded\n", kProgram,
                 static_cast<unsigned long long>(counts.lines.bad),
                 static_cast<unsigned long long>(counts.lines.good),
                 states ? "states" : "intervals");
  }
  bool written = true;
  // After the first failed put no further writes are tried, but writeOutput still visits every
  // group.
  lines.writeOutput([&written](std::string_view line) { written = written && put(line); });
  if (!flushOut(written)) return 1;
  // A bad line without --keep-going already returned 1 from scan, so bad lines here were skipped,
  // which gives exit status 2.
  return counts.lines.bad > 0 ? 2 : 0;
}

// A file that check --good or --bad writes, or null when not asked; exits when it cannot.
std::FILE* openSplit(const std::string& name) {
  if (name.empty()) return nullptr;
  // The 'e' mode flag, a glibc extension, opens the file with close-on-exec.
  std::FILE* file = std::fopen(name.c_str(), "wbe");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), std::strerror(errno));
    // Exits before any input is read, so no summary is printed.
    std::exit(1);
  }
  return file;
}

// Closes a file that check --good or --bad wrote; false, reported, when writing it failed.
bool closeSplit(std::FILE* file, const std::string& name, bool failed) {
  if (file == nullptr) return true;
  // Tested before fclose, since the stream cannot be queried once it is closed.
  const int error = std::ferror(file) ? EIO : 0;
  if (std::fclose(file) == 0 && !failed && error == 0) return true;
  std::fprintf(stderr, "%s: writing %s: %s\n", kProgram, name.c_str(),
               std::strerror(errno != 0 ? errno : EIO));
  return false;
}

int check(const Options& options) {
  metricstypes::DecodeOptions decodeOptions = options.fold.decode;
  decodeOptions.requireAllMembers = options.strict;
  // Optional, so that either of two constructors can build it in place.
  std::optional<metricstypes::LineCheck> lines;
  if (options.typeAt) {
    lines.emplace(*options.typeAt, options.typesAt, options.fold.record, decodeOptions);
  } else {
    lines.emplace(options.type, options.fold.record, decodeOptions);
  }
  lines->select(options.fold.where);
  Split split{openSplit(options.goodFile), openSplit(options.badFile)};
  Counts counts;
  // check never stops early, so the result of scan is not needed; the counts carry everything.
  scan(options, options.files, *lines, false, false, counts, split);
  // Both files are closed and reported, even when the first has failed.
  const bool goodWritten = closeSplit(split.good, options.goodFile, split.failed);
  const bool badWritten = closeSplit(split.bad, options.badFile, split.failed);
  noteSkipped(counts);
  std::string summary = "good=" + std::to_string(counts.lines.good) +
                        " bad=" + std::to_string(counts.lines.bad) +
                        " empty=" + std::to_string(counts.lines.empty);
  if (!options.fold.where.empty()) {
    summary += " not_selected=" + std::to_string(counts.lines.notSelected);
  }
  // The summary is written even when the line files failed; any failure then turns the status to
  // 1.
  if (!writeOut(summary + '\n') || !goodWritten || !badWritten) return 1;
  return counts.lines.bad > 0 || counts.fileFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away makes writing fail with EPIPE, reported as a failed write, rather
  // than end the program silently.
  std::signal(SIGPIPE, SIG_IGN);
  // A large block freed goes back to the system at once, as the memory bound that --help states
  // wants: by default the threads that decode keep such blocks in their own heaps.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Parsed outside the try: usage errors exit directly with status 2.
  const Options options = parseArguments(argc, argv);
  try {
    return options.command == "check" ? check(options) : fold(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return 1;
}

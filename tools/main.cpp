// metricstypes-tool: folds and checks JSON Lines of media quality intervals. See usage() below,
// or run it with --help.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

#include <metricstypes/json.hpp>
#include <metricstypes/json_decode.hpp>
#include <metricstypes/media_quality.hpp>

#include "line_reader.hpp"

namespace {

using metricstypes::MQEInterval;
using metricstypes::tool::LineReader;

constexpr const char* kProgram = "metricstypes-tool";
// A longer line is reported as bad without being read whole.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;
// The array elements and map entries a line may hold unless --max-elements says otherwise: a
// few hundred times what a client's interval holds, a few tens of megabytes decoded at most.
constexpr std::size_t kDefaultMaxElements = 100'000;

constexpr const char* kUsageLine =
    "Usage: metricstypes-tool fold [--ratio R] [--keep-going] [--max-elements N] [FILE...]\n"
    "       metricstypes-tool check [--max-elements N] [FILE...]\n";

constexpr const char* kHelp =
    "\n"
    "Reads JSON Lines of media quality intervals (one MQEInterval per line) from each FILE\n"
    "in order, or from standard input when no FILE is given or a FILE is \"-\".\n"
    "\n"
    "  fold    folds the n-th interval into a running total with ratio 1/n, as a client\n"
    "          folds its intervals, and writes the total as one JSON line; without any\n"
    "          interval the total is the empty interval (and standard error says so)\n"
    "  check   decodes every line and prints the counts: good=N bad=N empty=N\n"
    "\n"
    "  --ratio R      fold with the fixed ratio R (a finite number) instead of 1/n\n"
    "  --keep-going   fold: report each bad line and fold the rest instead of stopping\n"
    "  --max-elements N\n"
    "                 a line holding more than N array elements and map entries in all\n"
    "                 (sessions, streams, list values) is bad (default 100000)\n"
    "  --help, -h     print this help\n"
    "  --version      print the version\n"
    "\n"
    "Lines holding nothing but spaces, tabs or a carriage return are empty and skipped.\n"
    "Each bad line is reported on standard error as\n"
    "  FILE:LINE: /json/pointer: message (byte N)\n"
    "FILE as given (standard input is \"-\"), the pointer empty when the line as a whole is\n"
    "at fault, N counted from the start of the line. A line longer than 64 MiB is bad.\n"
    "A missing or unreadable file is an error naming it; fold stops there.\n"
    "\n"
    "Exit status: 0 success; 1 a bad line (check, or fold without --keep-going), a missing\n"
    "or unreadable file, or a failed write; 2 a usage error, or a bad line that fold\n"
    "--keep-going skipped.\n";

// Writes `text` on standard output; reports a failed write (a closed pipe too) on standard error.
bool writeOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return true;
  }
  std::fprintf(stderr, "%s: writing standard output: %s\n", kProgram, std::strerror(errno));
  return false;
}

// For --help and --version.
[[noreturn]] void printAndExit(const std::string& text) { std::exit(writeOut(text) ? 0 : 1); }

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s(--help for more)\n", kProgram, message.c_str(), kUsageLine);
  std::exit(2);
}

struct Options {
  std::string command;
  std::vector<std::string> files;
  std::optional<double> ratio;
  bool keepGoing = false;
  metricstypes::DecodeOptions decodeOptions{.maxElements = kDefaultMaxElements};
};

// `text`, whole, as a number of type Number.
template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

double parseRatio(std::string_view text) {
  const auto ratio = parseNumber<double>(text);
  if (!ratio || !std::isfinite(*ratio)) {
    usageError("--ratio takes a finite number, not '" + std::string(text) + "'");
  }
  return *ratio;
}

std::size_t parseMaxElements(std::string_view text) {
  const auto count = parseNumber<std::size_t>(text);
  if (!count) usageError("--max-elements takes a count, not '" + std::string(text) + "'");
  return *count;
}

// The value of option `name` when argument `i` is it, as "NAME VALUE" (moving `i` on to the
// value) or as "NAME=VALUE".
std::optional<std::string_view> optionValue(std::string_view name, int argc, char** argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 == argc) usageError(std::string(name) + " needs a value");
    return argv[++i];
  }
  if (arg.starts_with(name) && arg.substr(name.size()).starts_with('=')) {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

Options parseArguments(int argc, char** argv) {
  Options options;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsDone || arg == "-" || !arg.starts_with('-')) {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.files.emplace_back(arg);
      }
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "--help" || arg == "-h") {
      printAndExit(std::string(kUsageLine) + kHelp);
    } else if (arg == "--version") {
      printAndExit(std::string(kProgram) + ' ' + METRICSTYPES_TOOL_VERSION + '\n');
    } else if (arg == "--keep-going") {
      options.keepGoing = true;
    } else if (const auto ratio = optionValue("--ratio", argc, argv, i)) {
      options.ratio = parseRatio(*ratio);
    } else if (const auto count = optionValue("--max-elements", argc, argv, i)) {
      options.decodeOptions.maxElements = parseMaxElements(*count);
    } else {
      usageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (options.command.empty()) usageError("no command given");
  if (options.command != "fold" && options.command != "check") {
    usageError("unknown command '" + options.command + "'");
  }
  if (options.command == "check" && (options.ratio || options.keepGoing)) {
    usageError("check takes no --ratio or --keep-going");
  }
  if (options.files.empty()) options.files.emplace_back("-");
  return options;
}

// A line on standard error showing how far a file has been read: only when standard error is a
// terminal and the input a regular file, whose size is known; redrawn a few times a second.
class Progress {
 public:
  Progress(const std::string& name, int fd) : name_(name) {
    struct stat status {};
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
    if (now - drawn_ < std::chrono::milliseconds(250)) return;
    draw(bytes);
  }
  // Erases the line, so that a report can take its place; the next update draws it again.
  void clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void draw(std::uint64_t bytes) {
    drawn_ = Clock::now();
    const double seconds = std::chrono::duration<double>(drawn_ - start_).count();
    const double done = static_cast<double>(bytes);
    std::fprintf(stderr, "\r\033[K%s: %.1f of %.1f MB (%.0f%%), %.1f MB/s", name_.c_str(),
                 done / 1e6, total_ / 1e6, total_ > 0 ? 100 * done / total_ : 100.0,
                 seconds > 0 ? done / 1e6 / seconds : 0.0);
  }

  const std::string& name_;
  bool shown_ = false;
  double total_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
};

bool isEmpty(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

struct Counts {
  std::uint64_t good = 0;
  std::uint64_t bad = 0;
  std::uint64_t empty = 0;
  bool fileFailed = false;
};

// Decodes every line of one input and hands each interval to `use`, reporting each bad line.
// False when it stopped at a bad line; throws std::system_error when reading fails.
template <class Use>
bool scanInput(const std::string& name, int fd, const metricstypes::DecodeOptions& decodeOptions,
               bool stopAtBadLine, Counts& counts, Use& use) {
  Progress progress(name, fd);
  LineReader reader(fd, kMaxLine);
  std::uint64_t lineNumber = 0;
  std::string_view line;
  LineReader::Result result;
  while ((result = reader.next(line)) != LineReader::Result::end) {
    ++lineNumber;
    progress.update(reader.bytesRead());
    std::string report;
    if (result == LineReader::Result::tooLong) {
      report = ": line longer than " + std::to_string(kMaxLine) + " bytes (byte " +
               std::to_string(kMaxLine) + ")";
    } else if (isEmpty(line)) {
      ++counts.empty;
      continue;
    } else {
      try {
        use(metricstypes::fromJson<MQEInterval>(line, decodeOptions));
        ++counts.good;
        continue;
      } catch (const metricstypes::DecodeError& error) {
        report = error.what();
      }
    }
    ++counts.bad;
    progress.clear();
    std::fprintf(stderr, "%s:%llu: %s\n", name.c_str(), static_cast<unsigned long long>(lineNumber),
                 report.c_str());
    if (stopAtBadLine) return false;
  }
  return true;
}

// Scans every input in order ("-" is standard input). Reports each file that cannot be read;
// stops at the first bad line when `stopAtBadLine`, at the first such file when `stopAtBadFile`.
// False when it stopped.
template <class Use>
bool scan(const Options& options, bool stopAtBadLine, bool stopAtBadFile, Counts& counts, Use use) {
  for (const std::string& name : options.files) {
    const bool isStdin = name == "-";
    const int fd = isStdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    bool finished = true;
    if (fd >= 0) {
      try {
        finished = scanInput(name, fd, options.decodeOptions, stopAtBadLine, counts, use);
      } catch (const std::system_error& failure) {
        error = failure.code().value();
      }
      if (!isStdin) ::close(fd);
    }
    if (error != 0) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), std::strerror(error));
      counts.fileFailed = true;
      finished = !stopAtBadFile;
    }
    if (!finished) return false;
  }
  return true;
}

int fold(const Options& options) {
  MQEInterval total;
  Counts counts;
  const bool finished =
      scan(options, !options.keepGoing, true, counts, [&](const MQEInterval& interval) {
        const double n = static_cast<double>(counts.good + 1);
        total.merge(interval, options.ratio.value_or(1.0 / n));
      });
  if (!finished) return 1;
  if (counts.good == 0) {
    std::fprintf(stderr, "%s: no interval read: the total is the empty interval\n", kProgram);
  }
  if (counts.bad > 0) {
    std::fprintf(stderr, "%s: %llu bad lines skipped, %llu intervals folded\n", kProgram,
                 static_cast<unsigned long long>(counts.bad),
                 static_cast<unsigned long long>(counts.good));
  }
  if (!writeOut(metricstypes::toJson(total) + '\n')) return 1;
  return counts.bad > 0 ? 2 : 0;
}

int check(const Options& options) {
  Counts counts;
  scan(options, false, false, counts, [](const MQEInterval&) {});
  const std::string summary = "good=" + std::to_string(counts.good) +
                              " bad=" + std::to_string(counts.bad) +
                              " empty=" + std::to_string(counts.empty) + '\n';
  if (!writeOut(summary)) return 1;
  return counts.bad > 0 || counts.fileFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away makes writing fail with EPIPE, reported as a failed write, rather
  // than end the program silently.
  std::signal(SIGPIPE, SIG_IGN);
  const Options options = parseArguments(argc, argv);
  try {
    return options.command == "fold" ? fold(options) : check(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return 1;
}

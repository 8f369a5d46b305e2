// The line engine: JSON Lines read, decided and folded on every core. Library metricstypes::lines
// (CMake target metricstypes_lines, pkg-config metricstypes-lines), on which metricstypes-tool and
// the Python package stand; the folds and checks they run are in <metricstypes/line_fold.hpp>.
//
//   metricstypes::LineEngine engine;                     // a pool of threads, one per core
//   metricstypes::LineFold fold(settings);               // e.g. the exact fold per call
//   metricstypes::TextLines lines(text, "calls.jsonl");  // or FileLines(fd, "calls.jsonl")
//   const metricstypes::LineCounts counts = engine.run(lines, fold, observer);
//   const std::string totals = fold.output();            // a line per call
//
// - A LineSource gives the lines in batches, numbered as their file numbers them: FileLines reads
//   a file descriptor, TextLines splits text in memory (a whole file, or a block of one with the
//   number of its first line); other sources derive from LineSource.
// - LineEngine::run decides what each line is (LineOutcome): empty when it holds nothing but
//   spaces, tabs or a carriage return; bad when it is longer than kMaxLine, when it is no valid
//   JSON while the work selects lines (LineWork::select; see selects), or when the LineWork
//   refuses it with a DecodeError, its report; not selected when it is valid JSON without the
//   values selected;
//   good otherwise. A LineWork decodes each line that
//   is not empty on any of the engine's threads, where it stands in its batch, and folds the
//   decoded line into what it builds: a line's lane names what it folds into, and the lines of
//   one lane fold in input order, one at a time, those of different lanes at once.
// - A LineObserver sees every line, in input order, with its outcome and report, on the thread
//   that called run: it writes reports, counts, splits lines... and may stop the reading.
//
// Threads: the engine's threads take whatever work is ready, oldest first (a few lines to decode,
// or a lane's lines of a batch to fold), and never wait for one another to finish a stage; the
// thread that called run reads the source and hands the lines on to the observer, in input order,
// while the next batches are being decoded. So what a work builds, and what the observer sees,
// is the same for every number of threads.
//
// Memory: at most `jobs + 2` batches are in flight at once, each of at most kBatchLines lines and
// about kBatchBytes of text (or a single longer line); a line's text is held until its batch is
// handed on, its decoded record until it is folded.
#ifndef METRICSTYPES_LINES_HPP
#define METRICSTYPES_LINES_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metricstypes/fold.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/lines_export.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes {

// A longer line is bad, and a file descriptor's is never held whole.
inline constexpr std::size_t kMaxLine = std::size_t{64} << 20;
// A batch holds up to kBatchLines lines and stops at the line that brings it to kBatchBytes.
inline constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
inline constexpr std::size_t kBatchLines = 1024;

struct Line {
  std::uint64_t number = 0;  // from 1 in its file
  std::string_view text;     // without its '\n'
  bool tooLong = false;      // longer than kMaxLine: its text is not held
};

struct LineBatch {
  // Which of the engine's batches this is: a source may keep the text of the lines it gives per
  // slot, until it is asked to fill the same slot again.
  std::size_t slot = 0;
  // The source's name, for reports: a file's name, "-" for standard input.
  std::string_view source;
  std::vector<Line> lines;
};

class METRICSTYPES_LINES_API LineSource {
 public:
  virtual ~LineSource() = default;
  // Fills `batch.lines` (empty when called) with the next lines, up to the batch limits above;
  // false, with no lines, at the end. Called one batch after another on the thread that called
  // LineEngine::run; the lines' text stays valid until the same slot is filled again or run
  // returns. A throw ends the reading: run hands on the lines read before, then throws it.
  virtual bool read(LineBatch& batch) = 0;
};

// The lines of a file descriptor (not closed here), read through a few buffers of about
// kBatchBytes that the lines are decoded in; a line longer than kMaxLine is skipped as it is
// read. read() throws std::system_error when reading fails.
class METRICSTYPES_LINES_API FileLines final : public LineSource {
 public:
  FileLines(int fd, std::string name);
  ~FileLines() override;
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;

  bool read(LineBatch& batch) override;
  // The bytes read from the descriptor so far.
  std::uint64_t bytesRead() const noexcept { return bytesRead_; }

 private:
  struct METRICSTYPES_LINES_LOCAL Buffer;

  int fd_;
  std::string name_;
  std::vector<Buffer> buffers_;  // one per slot
  std::string carry_;            // the start of a line that the last batch did not take
  bool skipping_ = false;        // inside a line too long to hold, until its '\n'
  bool atEnd_ = false;
  std::uint64_t number_ = 0;
  std::uint64_t bytesRead_ = 0;
};

// The lines of `text`, which is not copied and must outlive the reading: split at each '\n', the
// first numbered `firstNumber`. A final line without '\n' counts as a line; text that ends with
// '\n' has no empty line after it.
class METRICSTYPES_LINES_API TextLines final : public LineSource {
 public:
  explicit TextLines(std::string_view text, std::string name = "-", std::uint64_t firstNumber = 1);
  ~TextLines() override;
  bool read(LineBatch& batch) override;

 private:
  std::string_view rest_;
  std::string name_;
  std::uint64_t number_;
};

// What a line brings, decoded: the key that groups it (its JSON text; empty without grouping), and
// an interval or a fold state. A LineWork fills what it reads.
struct DecodedLine {
  std::string key;
  MQEInterval interval;
  IntervalFold state;
  IntervalNumbers numbers;
  // The unknown members the decode skipped (DecodeNotes::skipped), which the engine tallies.
  std::vector<std::string> skipped;
};

// A condition that selects lines: the value at a JSON Pointer of the line equals a string,
// number, boolean or null, compared as Enveloped::key writes keys (strings unescaped, numbers as
// written: 1 and 1.0 differ).
struct LineWhere {
  std::string pointer;
  std::string value;  // as Enveloped::key writes it

  // "POINTER=VALUE": VALUE a JSON string, number, boolean or null, or else taken as a string
  // (/kind=interval is /kind="interval"). Throws std::invalid_argument for anything else.
  METRICSTYPES_LINES_API static LineWhere parse(std::string_view text);
};

// Whether a line holds every value `where` asks for; true when `where` is empty. A line in which
// a first look (glanceAt) finds every value is selected unread beyond them: the work's decode
// reads it whole. Any other line is read whole: DecodeError for one that is no valid JSON object
// or array, or holds an object or array at a pointer, or repeats a member on a pointer's way.
METRICSTYPES_LINES_API bool selects(const std::vector<LineWhere>& where, std::string_view text);

class METRICSTYPES_LINES_API LineWork {
 public:
  virtual ~LineWork() = default;
  // Decodes a line that is not empty into `line` and returns its lane (any number: lines of equal
  // lanes fold in input order, one at a time). Throws DecodeError for a bad line. Called on
  // several threads at once.
  virtual std::size_t decode(std::string_view text, DecodedLine& line) const = 0;
  // Folds a decoded line in: the lines of one lane in input order, one at a time; the lines of
  // different lanes at once, on different threads. `order` counts the lines this work has been
  // given, from 0, in input order, over every run. Throws DecodeError to refuse the line, which is
  // then bad, with that report. The work's owner may call it too, on one thread, with lines of
  // its own making.
  virtual void fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) = 0;

  // The lines this work reads: those that hold every value `where` asks for (see selects), the
  // others not selected, neither decoded nor folded; every line by default.
  void select(std::vector<LineWhere> where) { where_ = std::move(where); }
  const std::vector<LineWhere>& where() const noexcept { return where_; }

 private:
  friend class LineEngine;
  std::uint64_t given_ = 0;  // the lines given to this work so far
  std::vector<LineWhere> where_;
};

enum class LineOutcome : std::uint8_t { good, bad, empty, notSelected };

struct LineCounts {
  std::uint64_t good = 0;
  std::uint64_t bad = 0;
  std::uint64_t empty = 0;
  std::uint64_t notSelected = 0;
  // How many good lines skipped each unknown member (by DecodeNotes::skipped's pointer).
  std::map<std::string, std::uint64_t> skipped;

  LineCounts& operator+=(const LineCounts& other) {
    good += other.good;
    bad += other.bad;
    empty += other.empty;
    notSelected += other.notSelected;
    for (const auto& [member, count] : other.skipped) skipped[member] += count;
    return *this;
  }
};

class METRICSTYPES_LINES_API LineObserver {
 public:
  virtual ~LineObserver() = default;
  // Each line in input order, on the thread that called run, with `report` for a bad line (else
  // null). False stops the reading after this line.
  virtual bool see(std::string_view source, const Line& line, LineOutcome outcome,
                   const DecodeError* report) = 0;
};

class LineEngine {
 public:
  // Starts `jobs` threads (0: one per core), which live as long as the engine.
  METRICSTYPES_LINES_API explicit LineEngine(unsigned jobs = 0);
  METRICSTYPES_LINES_API ~LineEngine();
  LineEngine(const LineEngine&) = delete;
  LineEngine& operator=(const LineEngine&) = delete;

  METRICSTYPES_LINES_API unsigned jobs() const noexcept;

  // Reads every line of `source`, has `work` decode and fold them on the engine's threads and
  // `observer` see them, and returns how many lines each outcome took. Stopped by the observer, it
  // returns the counts of the lines seen, the stopping one included; `work` may then hold some of
  // the lines read past it. Throws what the source or observer throws, and what the work throws
  // but DecodeError (std::bad_alloc), once no thread works any more. One run at a time.
  METRICSTYPES_LINES_API LineCounts run(LineSource& source, LineWork& work, LineObserver& observer);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace metricstypes

#endif  // METRICSTYPES_LINES_HPP

// The line engine: its sources split text as the tool reads it, and its threads decode and fold
// every line as one thread would, whatever their number, reporting in input order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "metricstypes/line_fold.hpp"
#include "metricstypes/lines.hpp"

namespace metricstypes {
namespace {

// One line as an observer or readAll records it; the defaulted == compares number, text, outcome
// and report together, so a single expectation checks all four.
struct SeenLine {
  std::uint64_t number = 0;
  std::string text;
  LineOutcome outcome = LineOutcome::good;
  std::string report;
  bool operator==(const SeenLine&) const = default;
};

// Keeps every line it sees; stops after line `stopAt`, if given.
class Seen final : public LineObserver {
 public:
  // No line in these tests is numbered 0, so the default stopAt never ends a run early.
  explicit Seen(std::uint64_t stopAt = 0) : stopAt_(stopAt) {}

  // Returning false asks the engine to stop reading; the check holds every call to the rule that a
  // report comes with a bad outcome and only with it.
  bool see(std::string_view source, const Line& line, LineOutcome outcome,
           const DecodeError* report) override {
    EXPECT_EQ(report != nullptr, outcome == LineOutcome::bad);
    sources.emplace_back(source);
    // The report is kept as its what() text, which has the form "pointer: message (byte N)", as
    // "/bad: a bad line (byte 3)" shows.
    lines.push_back({line.number, std::string(line.text), outcome, report ? report->what() : ""});
    return line.number != stopAt_;
  }

  std::vector<std::string> sources;
  std::vector<SeenLine> lines;

 private:
  std::uint64_t stopAt_;
};

// Reads nothing but lines: each line's text is its own key.
class TextOnly final : public LineWork {
 public:
  // Every line goes to lane 0 with its whole text as key, and fold keeps nothing, so only the
  // engine's selection and counts are exercised.
  std::size_t decode(std::string_view text, DecodedLine& line) const override {
    line.key = text;
    return 0;
  }
  void fold(std::size_t, DecodedLine&&, std::uint64_t) override {}
};

// The lines of `text` as a source gives them, and each batch's size.
std::vector<SeenLine> readAll(LineSource& source, std::vector<std::size_t>* batchSizes = nullptr) {
  std::vector<SeenLine> lines;
  LineBatch batch;
  // Between reads the batch's lines are cleared and its slot flipped between 0 and 1, and each
  // line's text is copied into a SeenLine, so the returned lines keep their own text.
  for (; source.read(batch); batch.lines.clear(), batch.slot = 1 - batch.slot) {
    std::size_t bytes = 0;
    for (const Line& line : batch.lines) {
      // readAll never sees a decode, so a line marked tooLong is recorded as bad with an empty
      // report and every other line as good.
      lines.push_back({line.number, std::string(line.text),
                       line.tooLong ? LineOutcome::bad : LineOutcome::good, ""});
      bytes += line.text.size();
    }
    // Each batch holds at most kBatchLines lines, and the bytes before its last line stay under
    // kBatchBytes; the last line may carry it past, which is how a single 3 MiB line still forms a
    // batch. back() relies on read returning true only with at least one line.
    EXPECT_LE(batch.lines.size(), kBatchLines);
    EXPECT_LT(bytes - batch.lines.back().text.size(), kBatchBytes);
    // Kept only when asked, so the pipe test can check where batches end.
    if (batchSizes) batchSizes->push_back(batch.lines.size());
  }
  return lines;
}

class LineSources : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "metricstypes-lines-XXXXXX";
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then holds the created
    // directory's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The lines FileLines reads from a file holding `text`.
  std::vector<SeenLine> readFile(const std::string& text) {
    const std::string path = (dir_ / "lines.jsonl").string();
    // Written in binary mode so "\r\n" and a missing last line end reach the file as the same
    // bytes TextLines gets.
    std::ofstream(path, std::ios::binary) << text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    FileLines lines(fd, path);
    std::vector<SeenLine> read = readAll(lines);
    // Every byte counts, a last line without its end included.
    EXPECT_EQ(lines.bytesRead(), text.size());
    close(fd);
    return read;
  }

  std::filesystem::path dir_;
};

TEST_F(LineSources, FilesAndTextSplitAlike) {
  const std::string wide(std::size_t{3} << 20, 'w');  // wider than a batch and its buffer
  std::string many;  // batches end by their count of lines, lines cross reads
  std::vector<std::string> manyLines;
  // 5000 lines of lengths cycling through 0 to 96, some of them empty, so batches end by their
  // count of lines and lines straddle the reader's reads.
  for (int i = 0; i < 5000; ++i) {
    manyLines.push_back(std::string(static_cast<std::size_t>(i % 97), 'x'));
    many += manyLines.back() + "\n";
  }
  std::vector<std::string> wideFile = manyLines;
  wideFile.push_back(wide);
  // The wide file's lines in order: the many lines, the wide line, then the many lines again.
  wideFile.insert(wideFile.end(), manyLines.begin(), manyLines.end());
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"nothing", "", {}},
      {"a line without its end", "a", {"a"}},
      {"a line end closes the last line", "a\n", {"a"}},
      {"empty lines count", "\n\na\r\n\n", {"", "", "a\r", ""}},
      {"a line wider than a batch between others", "a\n" + wide + "\nb", {"a", wide, "b"}},
      {"lines of a wide file", many + wide + "\n" + many, wideFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextLines text(c.text, "t", 7);
    const std::vector<SeenLine> fromText = readAll(text);
    std::vector<SeenLine> fromFile = readFile(c.text);
    ASSERT_EQ(fromText.size(), c.lines.size());
    ASSERT_EQ(fromFile.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(fromText[i], (SeenLine{i + 7, c.lines[i], LineOutcome::good, ""}));
      EXPECT_EQ(fromFile[i], (SeenLine{i + 1, c.lines[i], LineOutcome::good, ""}));
    }
  }
}

// A line longer than kMaxLine is never held by FileLines: it comes as a line too long, and the
// lines around it as they are; a line exactly that long is read whole.
TEST_F(LineSources, AFileLineTooLongIsSkippedWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The writer runs on its own thread because a pipe holds far less than these megabytes, so its
  // writes block until the reader takes them.
  std::thread writer([fd = fds[1]] {
    const std::string chunk(std::size_t{1} << 20, 'l');
    const auto put = [fd](std::string_view text) {
      EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    put("a\n");
    for (std::size_t i = 0; i < kMaxLine / chunk.size(); ++i) put(chunk);
    put("\n");  // exactly kMaxLine bytes
    for (std::size_t i = 0; i < kMaxLine / chunk.size(); ++i) put(chunk);
    put("l\nb\n");  // one byte too many
    for (std::size_t i = 0; i < kMaxLine / chunk.size(); ++i) put(chunk);
    put("l");  // the last line, too long without its end
    close(fd);
  });
  FileLines lines(fds[0], "-");
  const std::vector<SeenLine> read = readAll(lines);
  writer.join();
  close(fds[0]);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], (SeenLine{1, "a", LineOutcome::good, ""}));
  EXPECT_EQ(read[1].text, std::string(kMaxLine, 'l'));
  // A too-long line comes with empty text but keeps its number, and readAll maps its tooLong mark
  // to bad.
  EXPECT_EQ(read[2], (SeenLine{3, "", LineOutcome::bad, ""}));
  EXPECT_EQ(read[3], (SeenLine{4, "b", LineOutcome::good, ""}));
  EXPECT_EQ(read[4], (SeenLine{5, "", LineOutcome::bad, ""}));
}

TEST_F(LineSources, APipeIsReadAsItComes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    for (int i = 1; i <= 3000; ++i) {
      const std::string line = std::to_string(i) + (i % 2 ? "\n" : "\r\n");
      EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    close(fd);
  });
  FileLines lines(fds[0], "-");
  std::vector<std::size_t> batchSizes;
  const std::vector<SeenLine> read = readAll(lines, &batchSizes);
  writer.join();
  close(fds[0]);
  ASSERT_EQ(read.size(), 3000u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].text, std::to_string(i + 1) + (i % 2 ? "\r" : ""));
  }
  // Although the writer sends line by line, the reader fills whole batches of kBatchLines before
  // handing one out, leaving the rest to a last, shorter batch.
  EXPECT_EQ(batchSizes,
            (std::vector<std::size_t>{kBatchLines, kBatchLines, 3000 - 2 * kBatchLines}));
}

// A work that checks the engine's promises: "LANE VALUE" lines, each lane's values folded in input
// order and never two at once; "bad" lines fail to decode, and values that are multiples of 13
// are refused when folded.
class Recording final : public LineWork {
 public:
  static constexpr std::size_t kLanes = 9;

  // Called from several threads at once, hence const; the three exits yield a DecodeError reported
  // as a bad line, a bad_alloc that run must let out, or the lane for a "LANE VALUE" line.
  std::size_t decode(std::string_view text, DecodedLine& line) const override {
    if (text.starts_with("bad")) throw DecodeError("/bad", 3, "a bad line");
    if (text == "throw") throw std::bad_alloc();
    std::size_t lane = 0;
    int value = 0;
    const char* const end = text.data() + text.size();
    // from_chars stops at the space; the value is read from one character past it. For "4 13",
    // lane 4 and key "13"; trailing padding spaces end the value.
    const auto read = std::from_chars(text.data(), end, lane);
    EXPECT_EQ(std::from_chars(read.ptr + 1, end, value).ec, std::errc()) << text;
    line.key = std::to_string(value);
    return lane;
  }

  void fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) override {
    // The exchange returns true only if another fold of the same lane is under way, which the
    // engine must never allow.
    EXPECT_FALSE(busy[lane % kLanes].exchange(true)) << "lane " << lane << " folded twice at once";
    if (std::stoi(line.key) % 13 == 0) {
      // The lane is released before throwing so the next fold on it is not taken for an overlap; a
      // DecodeError with empty pointer and byte 0 reads as ": refused 26 (byte 0)".
      busy[lane % kLanes] = false;
      throw DecodeError("", 0, "refused " + line.key);
    }
    folded[lane % kLanes].push_back(line.key + "@" + std::to_string(order));
    busy[lane % kLanes] = false;
  }

  // Atomic because folds of different lanes run on different threads.
  std::array<std::atomic<bool>, kLanes> busy{};
  std::array<std::vector<std::string>, kLanes> folded;
};

// Lines of every kind, in batches of very different sizes.
std::string mixedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i % 11 == 0) {
      text += "bad line\n";
    } else if (i % 17 == 0) {
      text += " \t\r\n";
    } else {
      text += std::to_string(i % Recording::kLanes) + " " + std::to_string(i) +
              std::string(i % 3 == 0 ? 2000 : 0, ' ') + "\n";
    }
  }
  return text;
}

TEST(LineEngine, EveryNumberOfThreadsFoldsAndReportsAsOne) {
  const std::string text = mixedLines(6000);
  std::array<std::vector<std::string>, Recording::kLanes> expectedFolds;
  std::vector<SeenLine> expectedSeen;
  LineCounts expectedCounts;
  // One thread runs first and sets what every other number of threads must reproduce exactly: each
  // lane's folds with their orders, every seen line, the counts.
  for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(jobs);
    LineEngine engine(jobs);
    EXPECT_EQ(engine.jobs(), jobs);
    Recording work;
    TextLines lines(text, "mixed");
    Seen seen;
    const LineCounts counts = engine.run(lines, work, seen);
    EXPECT_EQ(counts.good + counts.bad + counts.empty, 6000u);
    if (jobs == 1) {
      expectedFolds = work.folded;
      expectedSeen = seen.lines;
      expectedCounts = counts;
      // One thread: in input order, refusals and decode errors reported as they are.
      ASSERT_EQ(seen.lines.size(), 6000u);
      EXPECT_EQ(seen.lines[10],
                (SeenLine{11, "bad line", LineOutcome::bad, "/bad: a bad line (byte 3)"}));
      EXPECT_EQ(seen.lines[16], (SeenLine{17, " \t\r", LineOutcome::empty, ""}));
      EXPECT_EQ(seen.lines[25].report, ": refused 26 (byte 0)");
      EXPECT_EQ(work.folded[1].front(), "1@0");
      EXPECT_EQ(work.folded[1][1], "10@9");
      // 6000 / 17 = 352 whitespace lines, less the 6000 / 187 = 32 that are also multiples of 11
      // and so bad: 320 empty.
      EXPECT_EQ(counts.empty, 6000u / 17 - 6000 / (11 * 17));
      continue;
    }
    EXPECT_EQ(work.folded, expectedFolds);
    EXPECT_EQ(seen.lines, expectedSeen);
    EXPECT_EQ(counts.good, expectedCounts.good);
    EXPECT_EQ(counts.bad, expectedCounts.bad);
  }
}

TEST(LineEngine, RunsGoOnInOrderWithTheSameWork) {
  LineEngine engine(3);
  Recording work;
  Seen seen;
  const std::string text = mixedLines(3000);
  // The cut falls just after a newline past the middle, so both halves hold whole lines.
  const std::size_t half = text.find('\n', text.size() / 2) + 1;
  TextLines first(std::string_view(text).substr(0, half), "first");
  // The second part is numbered from 1 again, yet its folds must equal the single run's, "@order"
  // included, so the fold order goes on counting across runs of one engine.
  TextLines second(std::string_view(text).substr(half), "second", 1);
  engine.run(first, work, seen);
  engine.run(second, work, seen);

  Recording whole;
  TextLines all(text);
  Seen allSeen;
  LineEngine(2).run(all, whole, allSeen);
  EXPECT_EQ(work.folded, whole.folded);
  EXPECT_EQ(seen.lines.size(), 3000u);
  EXPECT_EQ(seen.sources.front(), "first");
  EXPECT_EQ(seen.sources.back(), "second");
}

TEST(LineEngine, TheObserverStopsTheReading) {
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    LineEngine engine(jobs);
    Recording work;
    const std::string text = mixedLines(5000);
    TextLines lines(text);
    Seen seen(2500);
    const LineCounts counts = engine.run(lines, work, seen);
    ASSERT_EQ(seen.lines.size(), 2500u);
    EXPECT_EQ(seen.lines.back().number, 2500u);
    EXPECT_EQ(counts.good + counts.bad + counts.empty, 2500u);
    // The engine takes the next run as a fresh one.
    Seen again;
    // Two good lines on the same engine and work, proving a stopped run leaves nothing behind.
    TextLines more("1 1\n2 2\n");
    EXPECT_EQ(engine.run(more, work, again).good, 2u);
    EXPECT_EQ(again.lines.size(), 2u);
  }
}

// A source that gives a few batches, then fails.
class Failing final : public LineSource {
 public:
  bool read(LineBatch& batch) override {
    // Three batches of 700 lines "1 2", numbered 1 to 2100, then the fourth read throws.
    if (++batches_ > 3) throw std::runtime_error("read failed");
    batch.source = "failing";
    for (int i = 0; i < 700; ++i) batch.lines.push_back({++number_, "1 2", false});
    return true;
  }

 private:
  int batches_ = 0;
  std::uint64_t number_ = 0;
};

class Throwing final : public LineObserver {
 public:
  bool see(std::string_view, const Line& line, LineOutcome, const DecodeError*) override {
    if (line.number == 100) throw std::runtime_error("observer failed");
    return true;
  }
};

TEST(LineEngine, FailuresComeOutOfRunOnceTheThreadsAreDone) {
  LineEngine engine(2);
  Recording work;
  // The source's failure after every line read before it.
  Failing failing;
  Seen seen;
  // Every line read before the failure is still reported in full before the exception leaves run.
  EXPECT_THROW(engine.run(failing, work, seen), std::runtime_error);
  EXPECT_EQ(seen.lines.size(), 2100u);
  // The work's failure, but a bad line.
  const std::string text = mixedLines(3000);
  // A bad_alloc from decode is not a DecodeError, so instead of becoming a bad line it comes out
  // of run.
  const std::string withThrow = text + "throw\n" + text;
  TextLines throwing(withThrow);
  EXPECT_THROW(engine.run(throwing, work, seen), std::bad_alloc);
  // The observer's.
  TextLines lines(text);
  Throwing observer;
  EXPECT_THROW(engine.run(lines, work, observer), std::runtime_error);
  // And then a run like any other.
  Seen again;
  TextLines more("1 1\n\n");
  // After three failed runs the engine still reads "1 1" as good and the empty line as empty.
  const LineCounts counts = engine.run(more, work, again);
  EXPECT_EQ(counts.good, 1u);
  EXPECT_EQ(counts.empty, 1u);
}

TEST(LineEngine, LinesTooLongAreBadWhereverTheyComeFrom) {
  // The too-long line holds only spaces, yet it is bad, not empty: length is checked before
  // content.
  const std::string text = "1 1\n" + std::string(kMaxLine + 1, ' ') + "\n2 2";
  TextLines lines(text);
  Recording work;
  Seen seen;
  LineEngine(2).run(lines, work, seen);
  ASSERT_EQ(seen.lines.size(), 3u);
  EXPECT_EQ(seen.lines[1].outcome, LineOutcome::bad);
  EXPECT_EQ(seen.lines[1].report, ": line longer than 67108864 bytes (byte 67108864)");
  EXPECT_EQ(seen.lines[2].outcome, LineOutcome::good);
}

TEST(LineCheck, ReadsTheTypeItIsToldAtItsPointer) {
  // Each line's value at "/e" is read as an "error": the first passes, the second has a category
  // it refuses, the third a member that type lacks.
  LineCheck check("error", "/e", {});
  TextLines lines(R"({"e":{"category":"media"}})"
                  "\n"
                  R"({"e":{"category":"nope"}})"
                  "\n"
                  R"({"e":{"intervalNumber":1}})");
  Seen seen;
  const LineCounts counts = LineEngine(1).run(lines, check, seen);
  EXPECT_EQ(counts.good, 1u);
  EXPECT_EQ(counts.bad, 2u);
  EXPECT_TRUE(seen.lines[1].report.starts_with("/e/category: ")) << seen.lines[1].report;
  // A type name it does not take and a pointer without its leading "/" are refused at
  // construction.
  EXPECT_THROW(LineCheck("Interval", "", {}), std::invalid_argument);
  EXPECT_THROW(LineCheck("error", "e", {}), std::invalid_argument);
  LineFoldSettings settings;
  settings.groupBy = "callId";
  EXPECT_THROW(LineFold{settings}, std::invalid_argument);
  settings.groupBy = "/callId";
  settings.exact = true;
  settings.ratio = 0.5;
  // An exact fold refuses a ratio.
  EXPECT_THROW(LineFold{settings}, std::invalid_argument);
}

TEST(LineWhere, ReadsValuesAsJsonAndPlainTextAsStrings) {
  struct Case {
    std::string text;
    std::string pointer;
    std::string value;
  };
  const Case cases[] = {
      {"/kind=interval", "/kind", R"("interval")"},
      {R"(/kind="interval")", "/kind", R"("interval")"},
      {R"(/kind="\u0069nterval")", "/kind", R"("interval")"},
      {"/n=1", "/n", "1"},
      {"/n=1.0", "/n", "1.0"},
      {"/n=01", "/n", R"("01")"},  // no JSON number: a string
      {"/b=true", "/b", "true"},
      {"/v=null", "/v", "null"},
      {"/a/0=x=y", "/a/0", R"("x=y")"},
      {R"(/s=a,"b":1)", "/s", R"("a,\"b\":1")"},  // no single value: a string
      {"=1", "", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LineWhere where = LineWhere::parse(c.text);
    EXPECT_EQ(where.pointer, c.pointer);
    EXPECT_EQ(where.value, c.value);
  }
  // Refused: a pointer without "/", no "=", and object or array values.
  for (const char* bad : {"kind=interval", "/kind", R"(/kind={"a":1})", "/kind=[1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LineWhere::parse(bad), std::invalid_argument);
  }
}

TEST(LineEngine, UnselectedLinesAreCountedNeitherDecodedNorBad) {
  const std::string text =
      "{\"kind\":\"a\",\"x\":1}\n{\"kind\":\"b\"}\n\n{\"kind\":\"a\"\n[\"kind\"]\n{\"x\":2}\n";
  TextOnly work;
  // Selection is set once on the work and kept through both engines' runs.
  work.select({LineWhere::parse("/kind=a")});
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    LineEngine engine(jobs);
    TextLines lines(text);
    Seen seen;
    const LineCounts counts = engine.run(lines, work, seen);
    EXPECT_EQ(counts.good, 1u);
    EXPECT_EQ(counts.bad, 1u);  // not JSON; an array without /kind is valid JSON, not selected
    EXPECT_EQ(counts.empty, 1u);
    EXPECT_EQ(counts.notSelected, 3u);
    ASSERT_EQ(seen.lines.size(), 6u);
    EXPECT_EQ(seen.lines[1].outcome, LineOutcome::notSelected);
    EXPECT_EQ(seen.lines[3].outcome, LineOutcome::bad);
    EXPECT_EQ(seen.lines[4].outcome, LineOutcome::notSelected);
  }
}

TEST(LineFold, SkippedMembersAreTalliedOverGoodLinesOnly) {
  LineFoldSettings settings;
  settings.exact = true;
  settings.decode.ignoreUnknownFields = true;
  LineFold fold(settings);
  // Unknown members are skipped and tallied by path with "*" for array positions: /new twice, from
  // the two good lines only; extra once; z twice, from two streams.
  const std::string text =
      "{\"intervalNumber\":1,\"new\":1}\n"
      "{\"intervalNumber\":2,\"new\":1,\"receiveAudioSessions\":[{\"extra\":[],\"streams\":[{\"z\":"
      "1},"
      "{\"z\":2}]}]}\n"
      "{\"intervalNumber\":\"3\",\"new\":1}\n"  // bad: its skipped member is not counted
      "{\"new\":1}\n";                          // no member of an interval: bad
  LineEngine engine(2);
  TextLines lines(text);
  Seen seen;
  const LineCounts counts = engine.run(lines, fold, seen);
  EXPECT_EQ(counts.good, 2u);
  EXPECT_EQ(counts.bad, 2u);
  const std::map<std::string, std::uint64_t> expected = {
      {"/new", 2},
      {"/receiveAudioSessions/*/extra", 1},
      {"/receiveAudioSessions/*/streams/*/z", 2}};
  EXPECT_EQ(counts.skipped, expected);
  EXPECT_EQ(seen.lines[3].report, ": no member of an interval (byte 0)");
}

TEST(LineScan, ReadsTheKeyAndNumberThatTheExactFoldReads) {
  LineFoldSettings settings;
  settings.exact = true;
  settings.groupBy = "/callId";
  settings.record = "/record";
  settings.where = {LineWhere::parse("/kind=interval")};
  const std::string text =
      "{\"kind\":\"interval\",\"callId\":\"c\\u0031\",\"record\":{\"intervalNumber\":5}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":3,\"x\":[1]}}\n"
      "{\"kind\":\"interval\",\"callId\":7,\"record\":{\"intervalNumber\":4294967295}}\n"
      "{\"kind\":\"error\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":9}}\n"
      "\n"
      // refused: no key, a key that is an object, no number, numbers no uint32 holds
      "{\"kind\":\"interval\",\"record\":{\"intervalNumber\":1}}\n"
      "{\"kind\":\"interval\",\"callId\":{},\"record\":{\"intervalNumber\":1}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":-1}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":4294967296}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":\"2\"}}\n"
      "{\"kind\":\"interval\",\"callId\":\"c1\",\"record\":{\"intervalNumber\":2.0}}\n";
  // 4294967295 is the largest number taken; -1, 4294967296, "2" and 2.0 are refused, with the
  // missing key and object key, seven bad lines.
  LineScan scan(settings);
  LineEngine engine(2);
  TextLines lines(text);
  Seen seen;
  const LineCounts counts = engine.run(lines, scan, seen);
  EXPECT_EQ(counts.good, 3u);
  EXPECT_EQ(counts.notSelected, 1u);
  EXPECT_EQ(counts.bad, 7u);
  const std::unordered_map<std::string, IntervalNumbers> expected = {
      {"\"c1\"", IntervalNumbers{{3, 3}, {5, 5}}},
      {"7", IntervalNumbers{{4294967295, 4294967295}}}};
  EXPECT_EQ(scan.numbers, expected);
}

}  // namespace
}  // namespace metricstypes

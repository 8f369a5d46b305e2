// Runs the built metricstypes-tool on small files and checks what it prints and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <metricstypes/fold.hpp>
#include <metricstypes/fold_tables.hpp>
#include <metricstypes/json.hpp>
#include <metricstypes/json_decode.hpp>
#include <metricstypes/media_quality.hpp>

// Declared so that posix_spawn can hand the tool this process's own environment.
extern char** environ;

namespace {

using metricstypes::DecodeError;
using metricstypes::fromJson;
using metricstypes::MQEInterval;
using metricstypes::toJson;

// The tool's line limit of 64 MiB, 67108864 bytes, which is the figure the long-line report
// quotes; a line of exactly this many bytes is still read.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;
// The note fold writes on standard error when no interval was folded; it comes alone for an input
// without intervals, and before the keep-going summary when every line was bad.
const std::string kEmptyTotalNote =
    "metricstypes-tool: no interval read: the total is the empty interval\n";

// Intervals that differ in every rule: the fold's result depends on their order and ratios.
MQEInterval sampleInterval(int n) {
  MQEInterval interval;
  interval.intervalNumber = static_cast<std::uint32_t>(n);
  interval.startTimeMs = n * 60'000;
  interval.durationMs = 60'000;
  // Intervals 1 and 2 hold one receive session keyed 1; from interval 3 on there are two, keyed 1
  // and 2, so the session lists grow partway through a fold.
  for (std::uint8_t key = 1; key <= (n >= 3 ? 2 : 1); ++key) {
    metricstypes::MQEIntervalSessionReceiveAudio session;
    session.summary.common.key = key;
    session.summary.common.latest1 = static_cast<std::uint8_t>(n);
    session.summary.add1 = 100 * n + key;
    session.summary.mean1 = 1000 * n + 7 * key;
    // The maximum is not monotonic in n: n = 1, 2, 3 give 2, 4, 1, so a fold that kept the last
    // value would differ from one that keeps the largest.
    session.summary.max1 = (7 * n) % 5;
    metricstypes::MQEIntervalStreamReceiveAudio stream;
    // The stream key alternates with the parity of n: session key 1 gives stream 11 for odd n and
    // 10 for even n, so streams appear and vanish from one interval to the next.
    stream.key = 10u * key + static_cast<std::uint32_t>(n % 2);
    stream.common.union1 = {n % 3, 7};
    stream.common.latest2 = "opus/" + std::to_string(n);
    // Only odd intervals carry the optional maximum, so the fold also meets the value being
    // absent.
    if (n % 2) stream.common.optMax1 = 3 * n;
    session.streams.push_back(stream);
    interval.receiveAudioSessions.push_back(session);
  }
  metricstypes::MQEIntervalSessionTransmitAudio transmit;
  transmit.summary.common.key = 5;
  // Gives 0.3, 0.2, 0.1, 0 for n = 1 to 4, then repeats, so this maximum is reached early and
  // never raised.
  transmit.summary.optMax2 = 0.1 * ((n * 3) % 4);
  // Odd intervals carry zero, even ones 40 - n (38 for n = 2), so a minimum that skips zeros sees
  // a zero every other interval.
  transmit.summary.minNonZero1 = n % 2 ? 0 : 40 - n;
  transmit.summary.mean2 = -3 * n;
  interval.transmitAudioSessions.push_back(transmit);
  return interval;
}

// Numbers run from `first` to first + count - 1: (2, 8) gives intervals 2 to 9, the same last
// interval as (1, 9) without the first.
std::vector<MQEInterval> sampleIntervals(int first, int count) {
  std::vector<MQEInterval> intervals;
  for (int n = first; n < first + count; ++n) intervals.push_back(sampleInterval(n));
  return intervals;
}

// The total a client computes: the n-th interval weighs 1/n unless a fixed ratio is given.
MQEInterval foldInMemory(const std::vector<MQEInterval>& intervals,
                         std::optional<double> ratio = std::nullopt) {
  MQEInterval total;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    // The ratio defaults to 1/(i + 1): the first interval merges with 1.0, the second with 0.5,
    // the third with 1/3; a fixed ratio is used for every merge, the first included.
    total.merge(intervals[i], ratio.value_or(1.0 / static_cast<double>(i + 1)));
  }
  return total;
}

// One JSON line per interval, each ending in '\n'; an empty vector gives an empty string.
std::string jsonLines(const std::vector<MQEInterval>& intervals) {
  std::string text;
  for (const MQEInterval& interval : intervals) text += toJson(interval) + '\n';
  return text;
}

// What the decoder says about `line`: the tool reports it after "FILE:LINE: ".
std::string decodeError(std::string_view line) {
  try {
    // The library decoder on the same text gives the message the tool prints, so the expected
    // reports are computed, not written out by hand.
    fromJson<MQEInterval>(line);
  } catch (const DecodeError& error) {
    return error.what();
  }
  // A line that decodes marks the test failed but goes on, returning an empty message.
  ADD_FAILURE() << "decodes: " << line;
  return {};
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that does not open gives an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run of the tool left behind; `out` and `err` stay empty for a stream handed to run() as
// a descriptor.
struct Result {
  // Kept at -1 when the pipe or the spawn fails, a value no exit status or signal mapping
  // produces.
  int status = -1;
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the tool's peak resident set size, when measured
};

// Each test gets its own temporary directory, holding its input files and the files the tool's
// output goes to, removed with everything in it after the test.
class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "metricstypes-tool-XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` then holds the created directory's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `contents` under `name` in the test's directory and returns the full path; writing the
  // same name again replaces the file, which loops here rely on.
  std::string file(const std::string& name, const std::string& contents) {
    const std::filesystem::path path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // handed to the tool.
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }

  // Runs the tool with `input` on a pipe as standard input, and standard output and error in
  // files. `stdoutFd` and `stderrFd` replace standard output and error. The tool starts with
  // SIGPIPE at its default, as from a shell, though this test ignores it.
  Result run(const std::vector<std::string>& args, const std::string& input = {}, int stdoutFd = -1,
             int stderrFd = -1) {
    // The same two files serve every run; O_TRUNC below empties them each time.
    const std::string outPath = (dir_ / "stdout").string();
    const std::string errPath = (dir_ / "stderr").string();
    int pipeFds[2];
    // Both ends close on exec, so the tool does not inherit the write end and sees end of input
    // once this process closes it; dup2 onto descriptor 0 clears the flag for the copy the tool
    // reads.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is always the pipe, so a run with no input reads an empty stream rather than
    // the test's own input.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    if (stdoutFd >= 0) {
      // A descriptor opened with O_CLOEXEC, as /dev/full is, still reaches the tool: the copy dup2
      // makes carries no close-on-exec flag.
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (stderrFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // With a launcher set, argv[0] is the launcher and the tool's path follows as its first
    // argument.
    std::vector<std::string> argStrings = launcher_;
    argStrings.emplace_back(METRICSTYPES_TOOL_PATH);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argStrings, which must outlive the posix_spawn call below.
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SIGPIPE ignored here would stay ignored in the tool across exec; resetting it makes the
    // closed-pipe checks see the tool's own handling, where a tool that left the default would die
    // and report 141.
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does no PATH search.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Only the tool now holds the read end: if it exits or closes its input, writes fail with
    // EPIPE instead of blocking on a full pipe.
    close(pipeFds[0]);
    // The tool may stop reading early: its end of the pipe closing must not kill this test.
    signal(SIGPIPE, SIG_IGN);
    // Nothing is written if the spawn failed; the loop resumes after partial writes.
    for (std::size_t written = 0; spawned == 0 && written < input.size();) {
      const ssize_t count = write(pipeFds[1], input.data() + written, input.size() - written);
      // A failed write, EPIPE once the tool stops reading, ends the input; the tool's exit status
      // is still collected.
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    // Closing the write end is the tool's end of input; only after it does the wait below return
    // for a tool that reads to the end.
    close(pipeFds[1]);
    Result result;
    // A failed spawn leaves status at -1 and both outputs empty.
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A status as a shell reports it: the exit code, or 128 plus the signal, so death by SIGPIPE
    // (13) reads 141.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output sent to a caller's descriptor was never in the file, so it is not read back.
    if (stdoutFd < 0) result.out = readFile(outPath);
    if (stderrFd < 0) result.err = readFile(errPath);
    return result;
  }

  // Runs the tool as run() does, started by peak_memory, which measures its peak memory.
  Result runMeasured(const std::vector<std::string>& args) {
    // peak_memory writes the tool's peak resident set size, in kilobytes, to this file.
    const std::string peakPath = (dir_ / "peak").string();
    // The launcher is taken by run(), which places the tool's path and arguments after it.
    launcher_ = {METRICSTYPES_PEAK_MEMORY_PATH, peakPath};
    Result result = run(args);
    // Cleared at once so every other run starts the tool directly.
    launcher_.clear();
    // std::stol throws if the file is empty or does not start with a number, failing the test.
    result.peakKilobytes = std::stol(readFile(peakPath));
    return result;
  }

  // What the tool writes on standard error when that is a terminal.
  std::string runOnTerminal(const std::vector<std::string>& args, int& status) {
    int master = -1;
    int slave = -1;
    // The slave end becomes the tool's standard error, so the tool finds a terminal there; the
    // master end holds what it wrote.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return {};
    }
    // Standard input is the empty pipe, standard output the usual file.
    const Result result = run(args, {}, -1, slave);
    // The test's copy of the slave is closed only after the tool has exited; with every slave
    // descriptor closed, reading the master ends once the buffered text is read instead of waiting
    // for more.
    close(slave);
    status = result.status;
    std::string text;
    char buffer[4096];
    // Nothing reads the master while the tool runs, so what the tool writes on standard error must
    // fit in the terminal's buffer.
    for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;)
      text.append(buffer, count);
    close(master);
    return text;
  }

  // The temporary directory created in SetUp.
  std::filesystem::path dir_;
  std::vector<std::string> launcher_;  // what starts the tool, if not this test
};

// The one JSON line fold writes, decoded.
MQEInterval decodedTotal(const Result& result) {
  // Exactly one newline, at the very end: the total is a single line.
  EXPECT_TRUE(result.out.ends_with('\n')) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "more than one line";
  // Decodes the output with its final '\n' still attached.
  return fromJson<MQEInterval>(result.out);
}

TEST_F(ToolTest, FoldEqualsTheInMemoryFold) {
  // Nine intervals span both session counts, both stream keys and the whole cycle of each rule.
  const auto intervals = sampleIntervals(1, 9);
  // The file is named on the command line, not piped.
  const Result result = run({"fold", file("call.jsonl", jsonLines(intervals))});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The tool's total must equal the client's running fold, not merely decode.
  EXPECT_EQ(decodedTotal(result), foldInMemory(intervals));
  // The fold depends on the order: the check above would notice lines taken out of order.
  EXPECT_NE(foldInMemory(intervals), foldInMemory(sampleIntervals(2, 8)));
}

TEST_F(ToolTest, FoldWithAFixedRatio) {
  // Six intervals, folded with the same fixed ratio by each spelling of the option.
  const auto intervals = sampleIntervals(1, 6);
  const std::string path = file("call.jsonl", jsonLines(intervals));
  // The value as a separate argument, joined by '=', and given after the file: the option may
  // follow the paths.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"fold", "--ratio", "0.25", path},
                                             {"fold", "--ratio=0.25", path},
                                             {"fold", path, "--ratio", "0.25"}}) {
    // args[1] tells the rows apart: "--ratio", "--ratio=0.25" or the path.
    SCOPED_TRACE(args[1]);
    const Result result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(decodedTotal(result), foldInMemory(intervals, 0.25));
  }
  // Shows the fixed ratio changes the total, so the checks above could not pass with the option
  // ignored.
  EXPECT_NE(foldInMemory(intervals, 0.25), foldInMemory(intervals));
}

TEST_F(ToolTest, FoldReadsStandardInputAndFilesInOrder) {
  const auto first = sampleIntervals(1, 3);
  const auto piped = sampleIntervals(4, 2);
  const auto last = sampleIntervals(6, 3);
  // The expected order for the third row: intervals 1 to 3 from a.jsonl, 4 and 5 from the pipe, 6
  // to 8 from b.jsonl.
  std::vector<MQEInterval> all = first;
  all.insert(all.end(), piped.begin(), piped.end());
  all.insert(all.end(), last.begin(), last.end());
  const std::string a = file("a.jsonl", jsonLines(first));
  const std::string b = file("b.jsonl", jsonLines(last));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<MQEInterval> expected;
  };
  // With no file, or "-" alone, only standard input is read; "-" among files reads it at that
  // place.
  for (const Case& row : std::vector<Case>{
           {"no file", {"fold"}, piped},
           {"dash", {"fold", "-"}, piped},
           {"files around the dash", {"fold", a, "-", b}, all},
       }) {
    SCOPED_TRACE(row.name);
    // Every row pipes the same two intervals; the first two rows must fold only them.
    const Result result = run(row.args, jsonLines(piped));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(decodedTotal(result), foldInMemory(row.expected));
  }
}

TEST_F(ToolTest, EmptyLinesAreSkippedAndCounted) {
  const auto intervals = sampleIntervals(1, 3);
  // A blank first line, a CRLF line, a line of white space, and a last line without '\n'.
  const std::string text = "\n" + toJson(intervals[0]) + "\r\n \t\r\n\n" + toJson(intervals[1]) +
                           "\n\r\n" + toJson(intervals[2]);
  // The lines are: empty, a CRLF interval, white space with CR, empty, an interval, a lone CR, and
  // the unterminated last interval.
  const std::string path = file("call.jsonl", text);

  const Result folded = run({"fold", path});
  EXPECT_EQ(folded.status, 0);
  EXPECT_EQ(folded.err, "");
  EXPECT_EQ(decodedTotal(folded), foldInMemory(intervals));

  const Result checked = run({"check", path});
  EXPECT_EQ(checked.status, 0);
  // The four empty lines counted: the first, the white-space line, the one after it and the lone
  // CR; a CR at the end of an interval line leaves it good.
  EXPECT_EQ(checked.out, "good=3 bad=0 empty=4\n");
  EXPECT_EQ(checked.err, "");
}

TEST_F(ToolTest, FoldWithoutAnyIntervalWritesTheEmptyInterval) {
  // Each literal becomes a std::string: the empty file, two newlines, and one CRLF.
  for (const std::string text : {"", "\n\n", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const Result result = run({"fold", file("empty.jsonl", text)});
    EXPECT_EQ(result.status, 0);
    // The output is the empty interval's own JSON, and status 0, not an error.
    EXPECT_EQ(result.out, toJson(MQEInterval{}) + '\n');
    // The note is the whole of standard error.
    EXPECT_EQ(result.err, kEmptyTotalNote);
  }
}

// Each bad line stands second in its file, between two good ones.
struct BadLine {
  const char* name;
  std::string line;
};

// Each row fails the decoder in its own way, and each message is computed by decodeError, so the
// table holds no report text.
const std::vector<BadLine> kBadLines = {
    {"malformed JSON", R"({"intervalNumber":1,)"},
    {"not an object", "[1,2]"},
    {"wrong kind", R"({"intervalNumber":"one"})"},
    {"integer out of range", R"({"receiveAudioSessions":[{"summary":{"common":{"key":256}}}]})"},
    {"unknown member", R"({"intervalNumber":1,"bogus":true})"},
    {"another record", toJson(metricstypes::MQEIntervalStreamReceiveAudio{})},
    {"not UTF-8",
     "{\"receiveAudioSessions\":[{\"streams\":[{\"common\":{\"latest2\":\"\xff\"}}]}]}"},
    {"trailing content", "{} {}"},
};

TEST_F(ToolTest, FoldStopsAtTheFirstBadLine) {
  const std::string good = toJson(sampleInterval(1)) + '\n';
  for (const BadLine& row : kBadLines) {
    SCOPED_TRACE(row.name);
    const std::string path = file("bad.jsonl", good + row.line + '\n' + good + "[]\n");
    const Result result = run({"fold", path});
    // Without --keep-going the first bad line ends the run with status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Nothing reaches standard output: no partial total is written.
    EXPECT_EQ(result.err, path + ":2: " + decodeError(row.line) + '\n');
  }
}

TEST_F(ToolTest, TheReportNamesFileLinePointerAndByte) {
  const std::string path = file(
      "bad.jsonl", "\n" + toJson(sampleInterval(1)) + "\n{\"intervalNumber\":1,\"bogus\":2}\n");
  const Result result = run({"fold", path});
  EXPECT_EQ(result.status, 1);
  // Byte 20 is the zero-based offset of "bogus" in its line: `{` is 0, `"intervalNumber"` 1 to 16,
  // `:` 17, `1` 18, `,` 19.
  EXPECT_EQ(result.err, path + ":3: /bogus: unknown member \"bogus\" (byte 20)\n");

  // Standard input is named "-" in reports.
  const Result piped = run({"check"}, "{\"intervalNumber\":1}\n[]\n");
  EXPECT_EQ(piped.status, 1);
  // The root's pointer is empty, so nothing stands between the two colons, and the fault is at
  // byte 0.
  EXPECT_EQ(piped.err, "-:2: : expected an object (byte 0)\n");
}

TEST_F(ToolTest, CheckReportsEveryBadLineAndCounts) {
  std::string text;
  std::string expected;
  int lineNumber = 0;
  const std::string path = (dir_ / "mixed.jsonl").string();
  for (const BadLine& row : kBadLines) {
    text += toJson(sampleInterval(lineNumber)) + "\n\n" + row.line + '\n';
    lineNumber += 3;
    // check goes on after a bad line, so every one is expected, in input order.
    expected += path + ':' + std::to_string(lineNumber) + ": " + decodeError(row.line) + '\n';
  }
  // Written after the path was used: the expected reports needed it first.
  file("mixed.jsonl", text);

  const Result result = run({"check", path});
  EXPECT_EQ(result.status, 1);
  // Each row added one line of each kind, so all three counts equal the row count.
  EXPECT_EQ(result.out, "good=" + std::to_string(kBadLines.size()) +
                            " bad=" + std::to_string(kBadLines.size()) +
                            " empty=" + std::to_string(kBadLines.size()) + "\n");
  EXPECT_EQ(result.err, expected);
}

TEST_F(ToolTest, KeepGoingFoldsTheGoodLinesAndExitsTwo) {
  const auto intervals = sampleIntervals(1, 4);
  // An integer member given a fraction, a bad line.
  const std::string bad = R"({"durationMs":1.5})";
  // Lines: interval 0, the bad one (2), intervals 1 and 2, "[]" (5), interval 3.
  const std::string path =
      file("call.jsonl", toJson(intervals[0]) + '\n' + bad + '\n' + toJson(intervals[1]) + '\n' +
                             toJson(intervals[2]) + "\n[]\n" + toJson(intervals[3]) + '\n');
  const Result result = run({"fold", "--keep-going", path});
  // Status 2 marks a fold that finished with bad lines skipped.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(decodedTotal(result), foldInMemory(intervals));
  // Each bad line is reported where it stands, then the summary counts 2 skipped and 4 folded.
  EXPECT_EQ(result.err, path + ":2: " + decodeError(bad) + '\n' + path +
                            ":5: " + decodeError("[]") +
                            "\nmetricstypes-tool: 2 bad lines skipped, 4 intervals folded\n");

  // The single line is bad, so nothing is folded.
  const Result allBad = run({"fold", "--keep-going"}, "[]\n");
  EXPECT_EQ(allBad.status, 2);
  EXPECT_EQ(allBad.out, toJson(MQEInterval{}) + '\n');
  // The empty-total note comes before the summary; the status is still 2, not 0.
  EXPECT_EQ(allBad.err, "-:1: " + decodeError("[]") + '\n' + kEmptyTotalNote +
                            "metricstypes-tool: 1 bad lines skipped, 0 intervals folded\n");
}

TEST_F(ToolTest, AMissingOrUnreadableFileIsAnErrorNamingIt) {
  const std::string good = file("good.jsonl", jsonLines(sampleIntervals(1, 2)));
  // Never created.
  const std::string missing = (dir_ / "missing.jsonl").string();
  // The test's directory, which opens but cannot be read as a file.
  const std::string directory = dir_.string();
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {"missing", missing, "No such file or directory"},
      {"directory", directory, "Is a directory"},
  };
  // Root reads a file whatever its mode: the unreadable file is tested only without root.
  if (geteuid() != 0) {
    const std::string locked = file("locked.jsonl", "{}\n");
    // Mode 0 denies reading to a non-root owner.
    chmod(locked.c_str(), 0);
    cases.push_back({"no permission", locked, "Permission denied"});
  }
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A file that cannot be read is reported by path with the system's message, and no line
    // number.
    const std::string report = "metricstypes-tool: " + row.path + ": " + row.error + '\n';
    // fold stops there, even with --keep-going, and writes nothing.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"fold", good, row.path, good}, {"fold", "--keep-going", row.path, good}}) {
      // The error stops fold even though good lines come before the failed file.
      const Result folded = run(args);
      EXPECT_EQ(folded.status, 1);
      EXPECT_EQ(folded.out, "");
      EXPECT_EQ(folded.err, report);
    }
    // check goes on with the next file.
    const Result checked = run({"check", row.path, good});
    // check reads the good file after the failed one and counts its two lines, yet exits 1.
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "good=2 bad=0 empty=0\n");
    EXPECT_EQ(checked.err, report);
  }
}

TEST_F(ToolTest, ALineLongerThanTheLimitIsBadAndSkippedWhole) {
  // The first line is exactly as long as the limit, the second one byte longer.
  const std::string json = toJson(sampleInterval(1));
  // Spaces pad the interval's JSON to exactly kMaxLine bytes before the '\n'.
  std::string text = json + std::string(kMaxLine - json.size(), ' ') + '\n';
  // '[' and kMaxLine spaces: kMaxLine + 1 bytes, one over the limit.
  text += '[' + std::string(kMaxLine, ' ') + "\n";
  text += json + '\n';
  const std::string path = file("long.jsonl", text);
  // Frees the text, over 128 MiB, before the tool runs; the file already holds it.
  text = {};

  const Result checked = run({"check", path});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "good=2 bad=1 empty=0\n");
  // The report places the fault at byte 67108864, the first byte past the limit; the rest of the
  // line is skipped, not read as a new line.
  EXPECT_EQ(checked.err, path + ":2: : line longer than 67108864 bytes (byte 67108864)\n");

  const Result folded = run({"fold", "--keep-going", path});
  EXPECT_EQ(folded.status, 2);
  // The first and third lines are both interval 1: the padded line folds as the interval it holds.
  EXPECT_EQ(decodedTotal(folded), foldInMemory({sampleInterval(1), sampleInterval(1)}));
}

// A line of one session holding `streams` streams, each written `{}`.
std::string lineOfEmptyStreams(std::size_t streams) {
  // The first stream is written here, so a count of 0 still gives one stream.
  std::string line = R"({"transmitAudioSessions":[{"streams":[{})";
  for (std::size_t i = 1; i < streams; ++i) line += ",{}";
  return line + "]}]}";
}

TEST_F(ToolTest, ALineOfMoreElementsThanTheLimitIsBad) {
  // The session and its streams: 100,000 elements, the default limit, then one more.
  const std::string atLimit = lineOfEmptyStreams(99'999);
  // One session and 100,000 streams: 100,001 elements, one over the default of 100,000.
  const std::string overLimit = lineOfEmptyStreams(100'000);
  const std::string path = file("wide.jsonl", atLimit + '\n' + overLimit + '\n');
  // The limit is passed at stream 99999; the line ends in `{}]}]}`, six bytes, so the last
  // stream's `{` is at size - 6.
  const std::string report = path +
                             ":2: /transmitAudioSessions/0/streams/99999: more than 100000 array "
                             "elements and map entries (maxElements) (byte " +
                             std::to_string(overLimit.size() - 6) + ")\n";

  const Result checked = run({"check", path});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "good=1 bad=1 empty=0\n");
  EXPECT_EQ(checked.err, report);

  const Result folded = run({"fold", "--keep-going", path});
  EXPECT_EQ(folded.status, 2);
  // With one good line the client's fold equals that interval as decoded alone.
  EXPECT_EQ(decodedTotal(folded), fromJson<MQEInterval>(atLimit));

  // --max-elements moves the limit either way.
  EXPECT_EQ(run({"check", "--max-elements=100001", path}).out, "good=2 bad=0 empty=0\n");
  // Three sessions: three elements, within a limit of 3.
  const std::string threeSessions = R"({"transmitAudioSessions":[{},{},{}]})";
  // On the second line the session and streams 0 and 1 make three elements; stream 2 is the
  // fourth.
  const Result low = run({"check", "--max-elements", "3"}, threeSessions + '\n' + atLimit + '\n');
  EXPECT_EQ(low.out, "good=1 bad=1 empty=0\n");
  // The pointer names stream 2, where the count first exceeds 3.
  EXPECT_TRUE(low.err.starts_with("-:2: /transmitAudioSessions/0/streams/2: more than 3 array"))
      << low.err;
}

// A full device, or a pipe whose reader has gone away, as with `metricstypes-tool ... | head`.
TEST_F(ToolTest, AFailedWriteIsAnError) {
  const std::string path = file("call.jsonl", jsonLines(sampleIntervals(1, 2)));
  // /dev/full opens, and every write to it fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  // With the read end closed the pipe has no reader, so the tool's writes fail with EPIPE.
  close(pipeFds[0]);
  struct Output {
    const char* name;
    int fd;
    std::string error;
  };
  for (const Output& output : {Output{"/dev/full", full, "No space left on device"},
                               Output{"closed pipe", pipeFds[1], "Broken pipe"}}) {
    // Help and version output count too: failing to write them is an error.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"fold", path}, {"check", path}, {"--help"}, {"--version"}}) {
      SCOPED_TRACE(std::string(output.name) + ": " + args[0]);
      // The descriptor is duplicated into the tool; this process keeps its copy for the next run.
      const Result result = run(args, {}, output.fd);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "metricstypes-tool: writing standard output: " + output.error + '\n');
    }
  }
  close(full);
  close(pipeFds[1]);
}

TEST_F(ToolTest, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is the first line of standard error; the usage follows on the next.
  for (const Case& row : std::vector<Case>{
           {{}, "no command given"},
           {{"merge"}, "unknown command 'merge'"},
           {{"fold", "--fast"}, "unknown option '--fast'"},
           {{"fold", "--ratio"}, "--ratio needs a value"},
           {{"fold", "--ratio", "half"}, "--ratio takes a finite number, not 'half'"},
           {{"fold", "--ratio=0.5x"}, "--ratio takes a finite number, not '0.5x'"},
           {{"fold", "--ratio=nan"}, "--ratio takes a finite number, not 'nan'"},
           {{"fold", "--ratio=inf"}, "--ratio takes a finite number, not 'inf'"},
           {{"check", "--keep-going"}, "check takes no --keep-going"},
           {{"check", "--ratio", "1"}, "check takes no --ratio"},
           {{"check", "--max-elements"}, "--max-elements needs a value"},
           {{"check", "--max-elements", "many"},
            "--max-elements takes a count of at least 0, not 'many'"},
           {{"fold", "--max-elements=-1"}, "--max-elements takes a count of at least 0, not '-1'"},
           {{"fold", "--max-elements=1e6"},
            "--max-elements takes a count of at least 0, not '1e6'"},
           {{"fold", "--max-elementsx"}, "unknown option '--max-elementsx'"},
           {{"fold", "--jobs=0"}, "--jobs takes a count of at least 1, not '0'"},
           {{"fold", "--emit", "state"}, "--emit state needs --exact"},
           {{"fold", "--emit", "totals"},
            "--emit takes total, state, numbers or csv, not 'totals'"},
           {{"fold", "--emit", "numbers"}, "--emit numbers needs --exact"},
           {{"fold", "--skip-held", "s.jsonl"}, "--skip-held needs --exact"},
           {{"combine", "--skip-held", "s.jsonl"}, "combine takes no --skip-held"},
           {{"fold", "--exact", "--emit", "csv"}, "--emit csv needs --table"},
           {{"fold", "--exact", "--table", "calls"}, "--table needs --emit csv"},
           {{"fold", "--emit=csv", "--table=calls"}, "--emit csv needs --exact"},
           {{"fold", "--exact", "--emit=csv", "--table=rows"},
            "--table takes calls, sessions or streams, not 'rows'"},
           {{"check", "--table", "calls"}, "check takes no --table"},
           {{"fold", "--exact", "--ratio", "0.5"}, "--exact takes no --ratio"},
           {{"fold", "--record", "interval"},
            "--record takes a JSON Pointer (\"\" or starting with '/'), not 'interval'"},
           {{"fold", "--group-by=callId"},
            "--group-by takes a JSON Pointer (\"\" or starting with '/'), not 'callId'"},
           {{"combine", "--exact"}, "combine takes no --exact"},
           {{"combine", "--group-by", "/k"}, "combine takes no --group-by"},
           {{"check", "--exact"}, "check takes no --exact"},
           {{"check", "--type", "record"},
            "--type takes interval, error, diagnostic, analytics or state, not 'record'"},
           {{"fold", "--strict"}, "fold takes no --strict"},
           {{"fold", "--where", "kind=interval"},
            "--where: a condition is POINTER=VALUE, POINTER a JSON Pointer, not 'kind=interval'"},
           {{"fold", "--where", "/kind"},
            "--where: a condition is POINTER=VALUE, POINTER a JSON Pointer, not '/kind'"},
           {{"check", "--where", "/kind={\"a\":1}"},
            "--where: a condition compares a string, number, boolean or null, not '{\"a\":1}'"},
           {{"combine", "--where", "/kind=state"}, "combine takes no --where"},
           {{"fold", "--good", "g.jsonl"}, "fold takes no --good"},
           {{"check", "--type-at", "/kind", "--type", "interval"},
            "--type with --type-at takes VALUE=TYPE,..., not 'interval'"},
           {{"check", "--type-at", "/kind", "--type", "interval=record"},
            "--type takes interval, error, diagnostic, analytics or state, not 'record'"},
       }) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const Result result = run(row.args);
    // Usage errors exit 2, the same status as a keep-going fold that skipped lines.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The message and the usage header are matched as one string, so the message must be the whole
    // first line.
    EXPECT_TRUE(result.err.starts_with("metricstypes-tool: " + row.message +
                                       "\nUsage: metricstypes-tool fold "))
        << result.err;
    // The short usage always closes with a pointer to --help.
    EXPECT_TRUE(result.err.ends_with("(--help for more)\n")) << result.err;
  }
}

TEST_F(ToolTest, HelpAndVersion) {
  // Help wins wherever it stands: after a command, and before a file that does not exist, which is
  // never opened.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"fold", "--help"}, {"check", "-h", "missing.jsonl"}}) {
    SCOPED_TRACE(args[0]);
    const Result result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("Usage: metricstypes-tool fold")) << result.out;
    EXPECT_NE(result.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version comes from the build, as METRICSTYPES_TOOL_VERSION.
  EXPECT_EQ(version.out, std::string("metricstypes-tool ") + METRICSTYPES_TOOL_VERSION + '\n');
  // "--" ends the options: a file may be named like one.
  const Result dashes = run({"check", "--", "--version"});
  // Status 1: the file named "--version" does not exist.
  EXPECT_EQ(dashes.status, 1);
  EXPECT_EQ(dashes.err, "metricstypes-tool: --version: No such file or directory\n");
}

TEST_F(ToolTest, ProgressOnlyOnATerminalForARegularFile) {
  const std::string path = file("call.jsonl", jsonLines(sampleIntervals(1, 3)) + "[]\n");
  int status = 0;
  // Only standard error is a terminal; the total goes to the output file.
  const std::string shown = runOnTerminal({"fold", "--keep-going", path}, status);
  EXPECT_EQ(status, 2);
  // Drawn at the start, cleared before the report and at the end.
  EXPECT_TRUE(shown.starts_with("\r\033[K" + path + ": 0.0 of 0.0 MB (0%), 0.0 MB/s")) << shown;
  EXPECT_NE(shown.find("\r\033[K" + path + ":4: "), std::string::npos) << shown;
  // The summary also starts on a cleared line, so no progress text is left before it.
  EXPECT_NE(shown.find("\r\033[Kmetricstypes-tool: 1 bad lines skipped"), std::string::npos)
      << shown;

  // Standard input on a pipe has no size: no progress line.
  const std::string piped = runOnTerminal({"check"}, status);
  // check on an empty pipe succeeds.
  EXPECT_EQ(status, 0);
  // Nothing on the terminal: the counts go to standard output, which is a file here.
  EXPECT_EQ(piped, "");
}

// Fleet files: envelopes of many calls, interleaved, shuffled and partly uploaded twice.

// A call's intervals: the sample intervals, made the call's own by its seed.
std::vector<MQEInterval> callIntervals(int seed, int count) {
  // Every call starts from the same intervals 1 to count, so interval numbers repeat across calls
  // and only grouping tells them apart.
  std::vector<MQEInterval> intervals = sampleIntervals(1, count);
  for (MQEInterval& interval : intervals) {
    // The seed changes the duration and a mean, so each call's total differs.
    interval.durationMs += seed;
    interval.receiveAudioSessions[0].summary.mean1 += 37 * seed;
  }
  return intervals;
}

struct Call {
  std::string keyAsWritten;  // as the lines write it
  std::string key;           // as the tool writes it back
  std::vector<MQEInterval> intervals;
};

std::vector<Call> fleet() {
  return {
      {R"("c-1")", R"("c-1")", callIntervals(1, 6)},
      {R"("c\u002d2")", R"("c-2")", callIntervals(2, 5)},
      {"17", "17", callIntervals(3, 4)},
      {"true", "true", callIntervals(4, 3)},
      {"null", "null", callIntervals(5, 4)},
  };
}

// The key is pasted in as raw JSON text; the client member holds values the interval record has no
// use for.
std::string envelope(const std::string& key, const MQEInterval& interval) {
  return R"({"client":{"version":"9.1","unknown":[1,{"x":null}]},"callId":)" + key +
         R"(,"interval":)" + toJson(interval) + "}";
}

// Every interval of every call in an envelope, shuffled, a third of them twice.
std::vector<std::string> fleetLines(const std::vector<Call>& calls, unsigned seed,
                                    bool repeats = true) {
  // Lines are made call by call, then shuffled, so calls interleave.
  std::vector<std::string> lines;
  for (const Call& call : calls) {
    for (std::size_t i = 0; i < call.intervals.size(); ++i) {
      lines.push_back(envelope(call.keyAsWritten, call.intervals[i]));
      // The copy is the identical line, placed at once after its original; the shuffle then
      // scatters it.
      if (repeats && i % 3 == 0) lines.push_back(lines.back());
    }
  }
  // A fixed seed gives the same order each run with the same standard library; expectations are
  // derived from the shuffled lines, not from a fixed order.
  std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// The key of each output line, in order.
std::vector<std::string> keysOf(const std::string& output) {
  std::vector<std::string> keys;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // Every output line starts with `{"key":`, seven bytes; the key ends at the first `,"`, which
    // a fleet key never contains.
    keys.push_back(line.substr(7, line.find(",\"") - 7));
  }
  return keys;
}

// The keys of the calls, as the tool writes them, in order of their first line.
std::vector<std::string> firstSeenKeys(const std::vector<std::string>& lines,
                                       const std::vector<Call>& calls) {
  std::vector<std::string> firstSeen;
  for (const std::string& line : lines) {
    for (const Call& call : calls) {
      // Matching on `"callId":` plus the key as written plus a comma finds the envelope's key
      // member.
      if (line.find(R"("callId":)" + call.keyAsWritten + ",") != std::string::npos &&
          std::find(firstSeen.begin(), firstSeen.end(), call.key) == firstSeen.end()) {
        firstSeen.push_back(call.key);
      }
    }
  }
  return firstSeen;
}

// An exact fold grouped by the envelope's callId, reading each interval at /interval.
const std::vector<std::string> kGroupedExact = {"fold",    "--exact",  "--group-by",
                                                "/callId", "--record", "/interval"};

// Takes `args` by value and returns it with `more` appended, leaving the caller's vector
// unchanged.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(ToolTest, AGroupedExactFoldEqualsFoldingEachCallAlone) {
  const std::vector<Call> calls = fleet();
  // Seed 7 fixes the shuffle this test expects.
  const std::vector<std::string> lines = fleetLines(calls, 7);
  // ASSERT ends the test here if the fold fails, since every check below depends on its output.
  const Result grouped = run(with(kGroupedExact, {file("fleet.jsonl", joined(lines))}));
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  // Every third interval of each call went up twice: 2 + 2 + 2 + 1 + 2 repeats.
  EXPECT_EQ(grouped.err, "metricstypes-tool: 9 repeated intervals dropped\n");

  std::string expected;
  // The expected lines follow first-seen order, the order the grouped fold writes its groups in.
  for (const std::string& key : firstSeenKeys(lines, calls)) {
    // The key is always found: firstSeenKeys returns only keys of these calls.
    const Call& call =
        *std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.key == key; });
    // The call alone, as bare intervals in reverse: the same total.
    std::vector<MQEInterval> reversed(call.intervals.rbegin(), call.intervals.rend());
    // Folded in reverse, a call must give the same exact total as folding it in order.
    const Result alone = run({"fold", "--exact", file("alone.jsonl", jsonLines(reversed))});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // IntervalFold is the library's exact fold, added in input order.
    metricstypes::IntervalFold inMemory;
    for (const MQEInterval& interval : call.intervals) inMemory.add(interval);
    EXPECT_EQ(alone.out, toJson(inMemory.total()) + '\n');
    // A grouped line holds the key, the count of distinct intervals, repeats not counted, and the
    // call's total without its '\n'.
    expected += R"({"key":)" + key + R"(,"intervals":)" + std::to_string(call.intervals.size()) +
                R"(,"total":)" + alone.out.substr(0, alone.out.size() - 1) + "}\n";
  }
  EXPECT_EQ(grouped.out, expected);

  // Without --exact: the client's fold of each call's lines in input order, repeats included.
  const Result client = run(
      {"fold", "--group-by", "/callId", "--record", "/interval", file("f.jsonl", joined(lines))});
  ASSERT_EQ(client.status, 0) << client.err;
  // Only the order of keys is compared: the client fold counts repeats and depends on line order,
  // so its totals differ from the exact ones.
  EXPECT_EQ(keysOf(client.out), keysOf(grouped.out));
}

TEST_F(ToolTest, CsvTablesAreTheLibrarysTables) {
  std::vector<Call> calls = fleet();
  // A key that CSV quotes: a comma, quotes and a line end.
  calls.push_back({R"("x,\"y\"\n")", R"("x,\"y\"\n")", callIntervals(6, 3)});
  // Seed 11 shuffles the six calls, the quoted key included.
  const std::vector<std::string> lines = fleetLines(calls, 11);
  const std::string path = file("fleet.jsonl", joined(lines));
  // The states are kept for combine, which must write the same tables as fold.
  const Result states = run(with(kGroupedExact, {"--emit", "state", path}));
  ASSERT_EQ(states.status, 0) << states.err;
  const std::string statesPath = file("states.jsonl", states.out);
  // Every table kind the library defines is checked.
  for (const metricstypes::FoldTableKind kind : metricstypes::kFoldTableKinds) {
    const std::string name(metricstypes::foldTableName(kind));
    SCOPED_TRACE(name);
    const Result result = run(with(kGroupedExact, {"--emit", "csv", "--table", name, path}));
    ASSERT_EQ(result.status, 0) << result.err;
    // Rows go in first-seen order, each from the call's exact fold.
    metricstypes::FoldTable table(kind);
    for (const std::string& key : firstSeenKeys(lines, calls)) {
      const Call& call =
          *std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.key == key; });
      metricstypes::IntervalFold fold;
      for (const MQEInterval& interval : call.intervals) fold.add(interval);
      // A string key unescaped, any other as its JSON text.
      table.add(key.front() == '"' ? metricstypes::TableCell(key == calls.back().key
                                                                 ? std::string("x,\"y\"\n")
                                                                 : key.substr(1, key.size() - 2))
                                   : metricstypes::TableCell(key),
                fold);
    }
    // Header and rows come from the library's own CSV writer, so the tool must write the same
    // bytes.
    std::string expected;
    metricstypes::appendCsvHeader(table, expected);
    metricstypes::appendCsvRows(table, expected);
    EXPECT_EQ(result.out, expected);
    // combine writes the same tables from the states.
    EXPECT_EQ(run({"combine", "--emit", "csv", "--table", name, statesPath}).out, expected);
    // Only the calls table is checked for the key cell's quoting.
    if (kind == metricstypes::FoldTableKind::calls) {
      // A row starts after CRLF; the key cell is quoted, its inner quotes doubled and its newline
      // kept raw inside the quotes.
      EXPECT_NE(result.out.find("\r\n\"x,\"\"y\"\"\n\","), std::string::npos) << result.out;
    }
  }
  // Without grouping: one call, its key empty.
  const Result ungrouped =
      run({"fold", "--exact", "--record", "/interval", "--ignore-unknown", "--emit=csv",
           "--table=calls", file("call.jsonl", joined(fleetLines({calls[0]}, 1)))});
  // Without --group-by every line belongs to one group.
  ASSERT_EQ(ungrouped.status, 0) << ungrouped.err;
  metricstypes::IntervalFold fold;
  for (const MQEInterval& interval : calls[0].intervals) fold.add(interval);
  metricstypes::FoldTable table(metricstypes::FoldTableKind::calls);
  // The ungrouped row's key is an empty cell.
  table.add({}, fold);
  std::string expected;
  metricstypes::appendCsvHeader(table, expected);
  metricstypes::appendCsvRows(table, expected);
  EXPECT_EQ(ungrouped.out, expected);
}

TEST_F(ToolTest, EveryNumberOfJobsWritesTheSameBytes) {
  // The fleet lines, then an empty line and a bad one, so fold with --keep-going and check all end
  // on a bad line.
  const std::string path = file("fleet.jsonl", joined(fleetLines(fleet(), 3)) + "\n{bad\n");
  for (const std::vector<std::string>& args :
       {with(kGroupedExact, {"--keep-going"}),
        std::vector<std::string>{"fold", "--group-by", "/callId", "--record", "/interval",
                                 "--keep-going"},
        with(kGroupedExact, {"--emit", "state", "--keep-going"}),
        std::vector<std::string>{"check", "--record", "/interval"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // One job is the reference every other count must match.
    const Result one = run(with(args, {"--jobs", "1", path}));
    // An empty output would make the comparisons below meaningless.
    EXPECT_NE(one.out, "");
    for (const char* jobs : {"2", "7"}) {
      // Output, error text and status must match byte for byte, whatever the job count.
      const Result many = run(with(args, {"--jobs", jobs, path}));
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.out, one.out);
      EXPECT_EQ(many.err, one.err);
    }
  }
  // Groups fold on different threads: the states of two calls given twice are refused line by
  // line, reported in input order whatever the number of jobs, and those calls left out.
  const Result states = run(with(kGroupedExact, {"--emit", "state", "--keep-going", path}));
  // The index just past the second '\n': for "a\nb\nc\n" the first is at 1, the second at 3,
  // giving 4.
  const auto afterTwoLines = [](const std::string& text) {
    return text.find('\n', text.find('\n') + 1) + 1;
  };
  const std::string statesPath = file("states.jsonl", states.out);
  // The first two state lines, the states of the first two groups.
  const std::string twoPath = file("two.jsonl", states.out.substr(0, afterTwoLines(states.out)));
  // The two keys in both files overlap and are left out; every other key is combined once.
  const std::vector<std::string> combineTwice = {"combine", "--keep-going", statesPath, twoPath};
  const Result one = run(with(combineTwice, {"--jobs", "1"}));
  EXPECT_EQ(one.status, 2);
  const std::string totals = run(with(kGroupedExact, {"--keep-going", path})).out;
  // States and totals list groups in the same order, so the expected output is the totals without
  // their first two lines.
  EXPECT_EQ(one.out, totals.substr(afterTwoLines(totals)));
  // The overlap is found at the second file's first line.
  EXPECT_TRUE(one.err.starts_with(twoPath + ":1: : both this state and an earlier state of key "))
      << one.err;
  for (const char* jobs : {"2", "7"}) {
    const Result many = run(with(combineTwice, {"--jobs", jobs}));
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
  }
}

TEST_F(ToolTest, StatesOfPartsCombineToTheWhole) {
  // No repeats: the parts then never hold the same interval twice.
  const std::vector<std::string> lines = fleetLines(fleet(), 11, false);
  const Result whole = run(with(kGroupedExact, {file("whole.jsonl", joined(lines))}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Three machines, each folding its part of the file into states.
  std::vector<std::string> states;
  // The 22 fleet lines split into [0, 7), [7, 14) and [14, 22).
  for (std::size_t part = 0; part < 3; ++part) {
    // Each part is folded into states with two jobs.
    const std::vector<std::string> slice(
        lines.begin() + static_cast<std::ptrdiff_t>(part * lines.size() / 3),
        lines.begin() + static_cast<std::ptrdiff_t>((part + 1) * lines.size() / 3));
    const Result folded =
        run(with(kGroupedExact, {"--emit", "state", "--jobs", "2",
                                 file("part" + std::to_string(part), joined(slice))}));
    ASSERT_EQ(folded.status, 0) << folded.err;
    states.push_back(file("states" + std::to_string(part), folded.out));
  }
  // Combining the three parts' states gives the single pass's totals.
  const Result combined = run({"combine", states[0], states[1], states[2]});
  ASSERT_EQ(combined.status, 0) << combined.err;
  EXPECT_EQ(combined.out, whole.out);
  // States combined into states, then into totals: the same again.
  const Result partial = run({"combine", "--emit", "state", states[1], states[2]});
  // A state written by combine combines like one written by fold.
  const Result again = run({"combine", states[0], file("partial", partial.out)});
  EXPECT_EQ(again.out, whole.out);
  // A part combined twice overlaps itself: a bad line, naming the intervals both hold.
  const Result twice = run({"combine", states[0], states[0]});
  // Without --keep-going an overlap exits 1.
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find(states[0] + ":1: : both this state and an earlier state of key"),
            std::string::npos)
      << twice.err;
  // An ungrouped state: combined alone, it gives its total.
  const Result bare = run({"fold", "--exact", "--emit", "state", "--record", "/interval",
                           file("bare.jsonl", joined(lines))});
  // The bare state has no key, and combine reads it alone.
  const Result bareTotal = run({"combine", file("bare.state", bare.out)});
  const Result bareFold =
      run({"fold", "--exact", "--record", "/interval", file("b", joined(lines))});
  // Its total equals the exact fold of the same lines.
  EXPECT_EQ(bareTotal.out, bareFold.out);
}

// What fold --emit state writes, combine and check read under the same limit, however many
// union values and records the state gathers: a record or value written at length pays for
// itself. Records written short, which decode to far more than their text, count all the same.
TEST_F(ToolTest, StatesTheToolWritesItReads) {
  // Interval n holds `streams` streams keyed n * streams + i and union values n * values + v, so
  // no two intervals share a key or a value: values 100 gives 100 to 199 for n = 1 and 200 to 299
  // for n = 2.
  const auto intervalsOf = [](std::uint32_t count, std::uint32_t streams, std::int64_t values) {
    std::vector<MQEInterval> intervals;
    for (std::uint32_t n = 1; n <= count; ++n) {
      MQEInterval& interval = intervals.emplace_back();
      interval.intervalNumber = n;
      auto& session = interval.receiveAudioSessions.emplace_back();
      for (std::uint32_t i = 0; i < streams; ++i) {
        auto& stream = session.streams.emplace_back();
        // Keys are distinct across intervals, so the state gathers a stream record for each.
        stream.key = n * streams + i;
        // Distinct values make the state's union grow with every interval.
        for (std::int64_t v = 0; v < values; ++v) stream.common.union1.push_back(n * values + v);
      }
    }
    return intervals;
  };
  struct Case {
    const char* what;
    std::vector<MQEInterval> intervals;
    std::vector<std::string> limit;
  };
  // The first case gathers 200 × 100 = 20,000 union values; the second 120 × 10 = 1,200 stream
  // records, each line holding one session and ten streams, within a limit of 1,000.
  const Case cases[] = {
      {"200 intervals of 100 new union values", intervalsOf(200, 1, 100), {}},
      {"1,200 stream records, 11 elements a line",
       intervalsOf(120, 10, 0),
       {"--max-elements", "1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lines = file("call.jsonl", jsonLines(c.intervals));
    // The limit follows the path: options may come after files.
    const Result state = run(with({"fold", "--exact", "--emit", "state", lines}, c.limit));
    ASSERT_EQ(state.status, 0) << state.err;
    const std::string states = file("call.state", state.out);
    // The state file must be one good state line under the same limit.
    const Result checked = run(with({"check", "--type", "state", states}, c.limit));
    EXPECT_EQ(checked.out, "good=1 bad=0 empty=0\n") << checked.err;
    const Result combined = run(with({"combine", states}, c.limit));
    EXPECT_EQ(combined.status, 0) << combined.err;
    // Combining the single state gives the exact fold's total.
    EXPECT_EQ(combined.out, run(with({"fold", "--exact", lines}, c.limit)).out);
  }

  // A session of 1,001 streams written as short as they can be.
  std::string streams;
  // 1,001 streams, numbered 0 to 1000.
  for (std::uint32_t k = 0; k <= 1000; ++k) {
    // Each stream's first and last entries are the same short array, with k in the third place.
    const std::string at = "[1,0," + std::to_string(k) + ",0]";
    streams += std::string(k == 0 ? "" : ",") + R"({"main":{"count":1,"first":)" + at +
               R"(,"last":)" + at + R"(,"fields":{"key":)" + std::to_string(k) + "}}}";
  }
  // A state line written by hand, not by fold, with 1,001 short stream entries under one session.
  const std::string forged =
      R"({"numbers":[[1,1]],"fields":{"intervalNumber":1,"receiveAudioSessions":[{"main":)"
      R"({"count":1,"first":[1,0,0,0],"last":[1,0,0,0],"fields":{"streams":[)" +
      streams + "]}}}]}}\n";
  // With a limit of 1,000 the line is bad at stream 1000, the 1,001st.
  const Result low = run({"check", "--type", "state", "--max-elements", "1000"}, forged);
  EXPECT_EQ(low.out, "good=0 bad=1 empty=0\n");
  EXPECT_NE(low.err.find("/streams/1000/main: more than 1000 array elements"), std::string::npos)
      << low.err;
  // At 1,001 the same line is good.
  EXPECT_EQ(run({"check", "--type", "state", "--max-elements", "1001"}, forged).out,
            "good=1 bad=0 empty=0\n");
}

TEST_F(ToolTest, EnvelopesWithoutTheirKeyOrRecordAreBadLines) {
  const std::string interval = toJson(sampleInterval(1));
  struct Case {
    std::string line;
    std::string report;
  };
  // Byte 10 is the value after `{"callId":`, ten bytes in; byte 39 is the `1.5` after
  // `{"callId":"a",` (14 bytes), `"interval":` (11), `{`, `"durationMs"` (12) and `:`.
  const Case cases[] = {
      {R"({"interval":)" + interval + "}", "/callId: nothing here (byte 0)"},
      {R"({"callId":"a"})", "/interval: nothing here (byte 0)"},
      {R"({"callId":{"id":1},"interval":)" + interval + "}",
       "/callId: a key is a string, number, boolean or null (byte 10)"},
      {R"({"callId":"a","interval":{"durationMs":1.5}})",
       "/interval/durationMs: expected an integer, without fraction or exponent (byte 39)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case is one bad line on standard input, so the run ends with status 2.
    const Result result = run(with(kGroupedExact, {"--keep-going"}), c.line + "\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("-:1: " + c.report)) << result.err;
  }
}

TEST_F(ToolTest, UnknownMembersAreBadUnlessIgnored) {
  std::string interval = toJson(sampleInterval(2));
  // The unknown member is placed right after the interval's opening brace.
  interval.insert(1, R"("fromANewerClient":[1,2],)");
  const std::string line = R"({"callId":"a","interval":)" + interval + "}\n";
  // By default an unknown member makes the line bad and the fold exits 1.
  const Result strict = run(kGroupedExact, line);
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(strict.err.starts_with("-:1: /interval/fromANewerClient: unknown member"))
      << strict.err;
  const Result lenient = run(with(kGroupedExact, {"--ignore-unknown"}), line);
  EXPECT_EQ(lenient.status, 0) << lenient.err;
  metricstypes::IntervalFold fold;
  fold.add(sampleInterval(2));
  // With the member ignored the line folds to the interval's exact total.
  EXPECT_EQ(lenient.out, R"({"key":"a","intervals":1,"total":)" + toJson(fold.total()) + "}\n");
}

TEST_F(ToolTest, CheckReadsEveryRecordType) {
  metricstypes::IntervalFold fold;
  fold.add(sampleInterval(1));
  const metricstypes::ClientError error(
      metricstypes::error::category::media, metricstypes::error::name::other,
      metricstypes::error::severity::fatal, metricstypes::ClientError::shown_to_user::no);
  const metricstypes::DiagnosticEvent event(metricstypes::DiagnosticEvent::Name::client_muted,
                                            std::chrono::system_clock::time_point{});
  const metricstypes::AnalyticsEvent usage(metricstypes::AnalyticsEvent::event_name::UsageStatus,
                                           std::chrono::system_clock::time_point{});
  struct Case {
    std::string type;
    std::string good;
    std::string bad;
  };
  // Each type has a good record and one that is bad for that type.
  const Case cases[] = {
      {"interval", toJson(sampleInterval(1)), R"({"intervalNumber":-1})"},
      {"error", toJson(error), R"({"category":"nope"})"},
      {"diagnostic", toJson(event), R"({"name":"client.unheard.of"})"},
      {"analytics", toJson(usage), R"({"metrics":{"not_allowed":{"int":1}}})"},
      {"state", toJson(fold), R"({"numbers":[[2,1]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A good line, a bad line and an empty line: one of each count.
    const std::string input = c.good + "\n" + c.bad + "\n\n";
    const Result bare = run({"check", "--type", c.type}, input);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "good=1 bad=1 empty=1\n");
    EXPECT_TRUE(bare.err.starts_with("-:2: /")) << bare.err;
    // Enveloped, the record sits at /r; the input has no empty line.
    const Result enveloped = run({"check", "--type", c.type, "--record", "/r"},
                                 R"({"r":)" + c.good + "}\n" + R"({"r":)" + c.bad + "}\n");
    EXPECT_EQ(enveloped.out, "good=1 bad=1 empty=0\n");
    EXPECT_TRUE(enveloped.err.starts_with("-:2: /r/")) << enveloped.err;
  }
  // A sparse record is good, and bad with --strict, which names what it lacks; a record holding
  // none of its members is bad.
  EXPECT_EQ(run({"check"}, "{\"durationMs\":1}\n").out, "good=1 bad=0 empty=0\n");
  // An empty object holds no interval member, so even without --strict it is bad.
  const Result empty = run({"check"}, "{}\n");
  EXPECT_EQ(empty.out, "good=0 bad=1 empty=0\n");
  EXPECT_EQ(empty.err, "-:1: : no member of type interval (byte 0)\n");
  // --strict names the first member it misses.
  const Result strict = run({"check", "--strict"}, "{}\n");
  EXPECT_EQ(strict.out, "good=0 bad=1 empty=0\n");
  EXPECT_EQ(strict.err, "-:1: : missing member \"intervalNumber\" (byte 0)\n");
  // A full sample interval holds every member --strict requires.
  EXPECT_EQ(run({"check", "--strict"}, toJson(sampleInterval(3)) + "\n").out,
            "good=1 bad=0 empty=0\n");
}

// Memory, combine's refusals and the faults of state lines.

// Each batch holds a few lines that decode to nothing (empty or bad), then a line of 99,999 empty
// streams padded to a batch of its own, which decodes to tens of megabytes: the tool holds at
// most jobs + 2 batches at a time, as --help says, never the whole file.
TEST_F(ToolTest, InputIsHeldAFewBatchesAtATime) {
  // The line is about 300 KB, so the resize below only pads it.
  std::string wide = lineOfEmptyStreams(99'999);
  // Padded with spaces to 1 MiB.
  wide.resize(std::size_t{1} << 20, ' ');
  std::string text;
  // Batch b has b filler lines before its wide line: 45 filler lines over the ten batches, 25 of
  // them bad and 20 empty.
  for (int batch = 0; batch < 10; ++batch) {
    // Even i gives a bad line, odd i an empty one.
    for (int i = 0; i < batch; ++i) text += i % 2 == 0 ? "{bad\n" : "\n";
    text += wide + '\n';
  }
  const std::string none = file("none.jsonl", "");
  const std::string one = file("one.jsonl", wide + '\n');
  const std::string all = file("all.jsonl", text);
  for (const long jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    const std::string jobsArg = std::to_string(jobs);
    // The empty file's peak is the baseline of the tool itself.
    const Result held = runMeasured({"fold", "--jobs", jobsArg, none});
    const Result heldOne = runMeasured({"fold", "--jobs", jobsArg, one});
    const Result heldAll = runMeasured({"fold", "--jobs", jobsArg, "--keep-going", all});
    ASSERT_EQ(heldOne.status, 0) << heldOne.err;
    ASSERT_EQ(heldAll.status, 2) << heldAll.err;
    // The ten copies must fold to the total of the one.
    EXPECT_EQ(heldAll.out, heldOne.out);
    // What one batch of the wide line takes, and the peak allowed: the batch that `one` holds
    // and jobs + 1 more, not the file.
    const long batch = heldOne.peakKilobytes - held.peakKilobytes;
    // A batch of the wide line must cost over 10,000 kB, else the bound below would prove nothing.
    EXPECT_GT(batch, 10'000) << "the wide line decodes to less than expected";
    // With one job the bound is the one-line peak plus 2.5 batches, with two jobs 3.5; half a
    // batch is slack.
    EXPECT_LT(heldAll.peakKilobytes, heldOne.peakKilobytes + (jobs + 1) * batch + batch / 2)
        << "one batch: " << batch << " kB, the whole file: " << heldAll.peakKilobytes << " kB";
  }
}

// A state line is grouped, {"key":K,"state":{..}}, or a bare state: a fault is reported as the
// decoder names it for the line's own shape, at the state's root too.
TEST_F(ToolTest, CombineNamesTheFaultOfAStateLineWhereItIs) {
  // Decodes a grouped state line: the state at /state, the key at /key.
  const auto groupedError = [](const std::string& line) {
    try {
      // The message is the library's, so the tool's report is compared with it.
      fromJson<metricstypes::IntervalFold>(line, metricstypes::Envelope{"/state", "/key"});
    } catch (const DecodeError& error) {
      return std::string(error.what());
    }
    ADD_FAILURE() << "decodes: " << line;
    return std::string();
  };
  const auto bareError = [](const std::string& line) {
    try {
      fromJson<metricstypes::IntervalFold>(line);
    } catch (const DecodeError& error) {
      return std::string(error.what());
    }
    ADD_FAILURE() << "decodes: " << line;
    return std::string();
  };
  struct Case {
    std::string line;
    std::string report;
    std::string_view startsWith;
  };
  // Grouped lines with a fault in the state, a missing member or a key that is an object.
  const std::string grouped[] = {
      R"({"key":"a","state":5})",
      R"({"key":"a","state":{"numbers":[[1,1]]}})",
      R"({"key":"a","state":{"numbers":[[2,1]],"fields":{}}})",
      R"({"key":"a","state":{"numbers":[],"fields":{"bogus":1}}})",
      R"({"key":"a"})",
      R"({"state":{}})",
      R"({"key":{},"state":{}})",
  };
  // Bare states with their own faults, and a line that is not an object.
  const std::string bare[] = {
      R"({"numbers":[[2,1]],"fields":{}})",
      R"({"numbers":[],"fields":{"bogus":1}})",
      R"({"bogus":1})",
      R"([1])",
  };
  std::vector<Case> cases;
  // Each line's expected report comes from decoding it in its own shape.
  for (const std::string& line : grouped) cases.push_back({line, groupedError(line), "/"});
  for (const std::string& line : bare) cases.push_back({line, bareError(line), ""});
  // The state's own faults are reported inside it.
  EXPECT_TRUE(cases[0].report.starts_with("/state: ")) << cases[0].report;
  // A state with no fields member is faulted at the state itself.
  EXPECT_TRUE(cases[1].report.starts_with("/state: ")) << cases[1].report;
  // An unknown member is named by its full pointer inside the state.
  EXPECT_TRUE(cases[3].report.starts_with("/state/fields/bogus: ")) << cases[3].report;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each line is combined alone, with --keep-going, so the status is 2.
    const Result result = run({"combine", "--keep-going"}, c.line + "\n");
    EXPECT_EQ(result.status, 2);
    // The report is the whole first line of standard error.
    EXPECT_TRUE(result.err.starts_with("-:1: " + c.report + "\n")) << result.err;
  }
}

// Retried uploads split across parts: each part folds its copy of an interval, and the states
// of that call overlap. Its total would miss what one part holds: the call is left out, named
// with the numbers both states hold, and every other call is combined.
TEST_F(ToolTest, ACallWhoseStatesOverlapIsLeftOutAndNamed) {
  // Call c-1 has 20 intervals, numbered 1 to 20; c-2 has 8.
  const std::vector<MQEInterval> first = callIntervals(1, 20);
  const std::vector<MQEInterval> second = callIntervals(2, 8);
  std::vector<std::string> part1;
  std::vector<std::string> part2;
  // Part 1 gets c-1's intervals 1 to 10, part 2 intervals 11 to 20.
  for (int i = 0; i < 20; ++i) (i < 10 ? part1 : part2).push_back(envelope(R"("c-1")", first[i]));
  // Indices 2, 4 and 5 are intervals 3, 5 and 6, copied into part 2: the numbers the report names.
  for (const int retried : {2, 4, 5}) part2.push_back(envelope(R"("c-1")", first[retried]));
  // c-2 is split four and four, with no copies.
  for (int i = 0; i < 8; ++i) (i < 4 ? part1 : part2).push_back(envelope(R"("c-2")", second[i]));
  std::vector<std::string> all = part1;
  all.insert(all.end(), part2.begin(), part2.end());
  // In one pass the copies are repeats and are dropped.
  const Result whole = run(with(kGroupedExact, {file("all", joined(all))}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  // c-2's line and all after it: c-1 is seen first, so c-2's total is the last line.
  const std::string secondTotal = whole.out.substr(whole.out.find(R"({"key":"c-2")"));

  const Result states1 = run(with(kGroupedExact, {"--emit", "state", file("p1", joined(part1))}));
  const Result states2 = run(with(kGroupedExact, {"--emit", "state", file("p2", joined(part2))}));
  const std::string path1 = file("states1", states1.out);
  const std::string path2 = file("states2", states2.out);
  // Consecutive numbers are written as a range, "5-6".
  const std::string report = path2 +
                             R"(:1: : both this state and an earlier state of key "c-1" hold )"
                             "intervals 3, 5-6; the key is left out (byte 0)\n";
  // Without --keep-going nothing is written.
  const Result stopped = run({"combine", path1, path2});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.err, report);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    // c-1 is left out; c-2 is combined, with one job or two.
    const Result kept = run({"combine", "--keep-going", "--jobs", jobs, path1, path2});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.out, secondTotal);
    EXPECT_TRUE(kept.err.starts_with(report)) << kept.err;
  }
  // Ungrouped states: no total at all rather than a partial one.
  const std::vector<std::string> bareFold = {"fold",  "--exact",  "--emit",
                                             "state", "--record", "/interval"};
  // The first ten lines of part 1 are c-1's intervals 1 to 10.
  const std::vector<std::string> firstPart1(part1.begin(), part1.begin() + 10);
  // The first 13 of part 2 are c-1's intervals 11 to 20 and the copies of 3, 5 and 6.
  const std::vector<std::string> firstPart2(part2.begin(), part2.begin() + 13);
  const std::string bare1 =
      file("bare1", run(with(bareFold, {file("b1", joined(firstPart1))})).out);
  const std::string bare2 =
      file("bare2", run(with(bareFold, {file("b2", joined(firstPart2))})).out);
  // An ungrouped overlap leaves no total at all: empty output, status 2.
  const Result bare = run({"combine", "--keep-going", bare1, bare2});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(bare.err.starts_with(bare2 +
                                   ":1: : both this state and an earlier state hold intervals 3, "
                                   "5-6; the total is left out (byte 0)\n"))
      << bare.err;
}

// Envelopes are read whole, with or without --record: the record is read and checked, and a
// line that is not JSON throughout, or repeats its record or key member, is a bad line.

// `interval` with the key member callId beside its members, or with both inside an envelope.
std::string keyedLine(const MQEInterval& interval, bool recordPath) {
  // The record's JSON starts with '{', which the bare form relies on.
  const std::string record = toJson(interval);
  // Without a record path the key member is spliced in after the record's opening brace.
  return recordPath ? R"({"callId":"a","interval":)" + record + "}"
                    : R"({"callId":"a",)" + record.substr(1);
}

TEST_F(ToolTest, EnvelopesAreReadWholeWithOrWithoutARecordPath) {
  const std::vector<MQEInterval> intervals = sampleIntervals(1, 3);
  // The exact total of the three good lines, in the grouped output form.
  metricstypes::IntervalFold exact;
  for (const MQEInterval& interval : intervals) exact.add(interval);
  const std::string exactTotal =
      R"({"key":"a","intervals":3,"total":)" + toJson(exact.total()) + "}\n";
  // The client's total of the same lines.
  const std::string clientTotal =
      R"({"key":"a","intervals":3,"total":)" + toJson(foldInMemory(intervals)) + "}\n";
  struct Bad {
    std::string line;
    std::string report;
  };
  struct Case {
    bool recordPath;
    std::vector<Bad> bad;
  };
  // Byte 18 is `tru`, after `{"callId":"a",` (14 bytes) and `"x":`; the same count places the
  // other faults.
  const Case cases[] = {
      {true,
       {{R"({"callId":"a","interval":{"intervalNumber":-1}})",
         "/interval/intervalNumber: integer out of range for uint32 (byte 43)"},
        {R"({"callId":"a","x":tru,"interval":{}})", "/x: invalid literal (byte 18)"},
        {R"({"callId":"\q","interval":{}})", "/callId: invalid string escape (byte 10)"},
        {R"({"callId":"a","interval":{},"interval":{}})",
         "/interval: duplicate member \"interval\" (byte 28)"}}},
      {false,
       {{R"({"callId":"a","intervalNumber":-1,"bogus":[1]})",
         "/intervalNumber: integer out of range for uint32 (byte 31)"},
        {R"({"callId":"a","bogus":[1]})", "/bogus: unknown member \"bogus\" (byte 14)"},
        {R"({"callId":"\q","intervalNumber":9})", "/callId: invalid string escape (byte 10)"},
        {R"({"callId":"a","intervalNumber":9,"callId":"b"})",
         "/callId: duplicate member \"callId\" (byte 33)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordPath ? "--record /interval" : "no --record");
    // The good lines, each followed by a bad one.
    std::string input;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      input += keyedLine(intervals[i], c.recordPath) + "\n";
      input += c.bad[i].line + "\n";
    }
    input += c.bad.back().line + "\n";
    std::vector<std::string> fold = {"fold", "--group-by", "/callId"};
    if (c.recordPath) fold = with(fold, {"--record", "/interval"});
    for (const auto& [args, total] :
         {std::pair{with(fold, {"--exact"}), exactTotal}, std::pair{fold, clientTotal}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const Result strict = run(args, input);
      EXPECT_EQ(strict.status, 1);
      EXPECT_EQ(strict.out, "");
      EXPECT_EQ(strict.err, "-:2: " + c.bad[0].report + "\n");
      const Result kept = run(with(args, {"--keep-going"}), input);
      EXPECT_EQ(kept.status, 2);
      // The three good lines fold to the expected total, exact or the client's.
      EXPECT_EQ(kept.out, total);
      for (std::size_t i = 0; i < c.bad.size(); ++i) {
        // The first three bad lines stand at 2i + 2, giving 2, 4 and 6; the fourth at 2 × 3 + 1 =
        // 7.
        const std::string line = std::to_string(i < intervals.size() ? 2 * i + 2 : 2 * i + 1);
        EXPECT_NE(kept.err.find("-:" + line + ": " + c.bad[i].report + "\n"), std::string::npos)
            << kept.err;
      }
    }
  }
  // check reads the record where --record says, the rest of the line as JSON.
  std::string input;
  // The four bad lines of the record-path case, one after another.
  for (const Bad& bad : cases[0].bad) input += bad.line + "\n";
  const Result checked = run({"check", "--record", "/interval"}, input);
  // Every one is bad for check too, not just for fold.
  EXPECT_EQ(checked.out, "good=0 bad=4 empty=0\n");
}

}  // namespace

// Real uploads: records of every kind in one file, selected by their envelopes.

metricstypes::ClientError sampleError() {
  // A fatal media error, not shown to the user.
  return metricstypes::ClientError(
      metricstypes::error::category::media, metricstypes::error::name::other,
      metricstypes::error::severity::fatal, metricstypes::ClientError::shown_to_user::no);
}

// Each call's intervals, and an error, a diagnostic and an analytics record of it, in envelopes
// {"callId":K,"kind":..,"record":{..}}, shuffled; a third of the intervals twice.
std::vector<std::string> mixedLines(const std::vector<Call>& calls, unsigned seed) {
  // Times at the clock's epoch keep each record the same on every run.
  const metricstypes::DiagnosticEvent event(metricstypes::DiagnosticEvent::Name::client_muted,
                                            std::chrono::system_clock::time_point{});
  const metricstypes::AnalyticsEvent usage(metricstypes::AnalyticsEvent::event_name::UsageStatus,
                                           std::chrono::system_clock::time_point{});
  // Builds `{"callId":K,"kind":"..","record":{..}}` with the key as raw JSON text.
  const auto line = [](const std::string& key, const char* kind, const std::string& record) {
    return R"({"callId":)" + key + R"(,"kind":")" + kind + R"(","record":)" + record + "}";
  };
  std::vector<std::string> lines;
  for (const Call& call : calls) {
    for (std::size_t i = 0; i < call.intervals.size(); ++i) {
      lines.push_back(line(call.keyAsWritten, "interval", toJson(call.intervals[i])));
      // Only interval lines are doubled.
      if (i % 3 == 0) lines.push_back(lines.back());
    }
    // One error, one diagnostic and one analytics line per call: 15 for the five fleet calls.
    lines.push_back(line(call.keyAsWritten, "error", toJson(sampleError())));
    lines.push_back(line(call.keyAsWritten, "diagnostic", toJson(event)));
    lines.push_back(line(call.keyAsWritten, "analytics", toJson(usage)));
  }
  // The seed fixes the order of the mixed lines.
  std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
  return lines;
}

// Keeps the lines whose text holds `"kind":"` plus `kind` plus a quote, in their order.
std::vector<std::string> linesOfKind(const std::vector<std::string>& lines, const char* kind) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.find(std::string(R"("kind":")") + kind + '"') != std::string::npos) {
      kept.push_back(line);
    }
  }
  return kept;
}

// --ignore-unknown, because the records are read at /record beside other members.
const std::vector<std::string> kMixedExact = {"fold",     "--exact", "--group-by",      "/callId",
                                              "--record", "/record", "--ignore-unknown"};

TEST_F(ToolTest, OnlyTheSelectedKindFolds) {
  const std::vector<std::string> lines = mixedLines(fleet(), 7);
  const std::vector<std::string> intervals = linesOfKind(lines, "interval");
  const std::string mixed = file("mixed.jsonl", joined(lines));
  // The interval lines alone give the reference output and errors.
  const Result alone = run(with(kMixedExact, {file("intervals.jsonl", joined(intervals))}));
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Every line that is not an interval, 15 for the fleet.
  const std::string notSelected =
      "metricstypes-tool: " + std::to_string(lines.size() - intervals.size()) +
      " lines not selected\n";
  for (const char* where : {"/kind=interval", R"(/kind="interval")", "/kind=\"\\u0069nterval\""}) {
    SCOPED_TRACE(where);
    const Result selected = run(with(kMixedExact, {"--where", where, mixed}));
    EXPECT_EQ(selected.status, 0) << selected.err;
    EXPECT_EQ(selected.out, alone.out);
    // The not-selected note comes first, then what the intervals alone write.
    EXPECT_EQ(selected.err, notSelected + alone.err);
  }
  // Unselected, every record of another kind is a bad line, never an empty interval.
  const Result unselected = run(with(kMixedExact, {"--keep-going", mixed}));
  // Without --where, every line of another kind is bad: status 2 with --keep-going.
  EXPECT_EQ(unselected.status, 2);
  EXPECT_EQ(unselected.out, alone.out);
  // Such records hold no interval member.
  EXPECT_NE(unselected.err.find(": /record: no member of an interval (byte 0)\n"),
            std::string::npos)
      << unselected.err;
  EXPECT_NE(
      unselected.err.find(std::to_string(lines.size() - intervals.size()) + " bad lines skipped"),
      std::string::npos)
      << unselected.err;
}

TEST_F(ToolTest, WhereComparesValuesAsJson) {
  struct Case {
    std::vector<std::string> where;
    std::string line;
    std::string counts;  // check's
  };
  // An interval record that is good on its own.
  const std::string record = R"("record":{"intervalNumber":1})";
  // The counts are check's for the line alone; "good=0 bad=0" marks a line not selected.
  const Case cases[] = {
      {{"/kind=interval"}, R"({"kind":"interval",)" + record + "}", "good=1 bad=0"},
      {{"/kind=interval"}, R"({"kind":"error",)" + record + "}", "good=0 bad=0"},
      {{"/kind=interval"}, "{" + record + "}", "good=0 bad=0"},                 // no kind
      {{"/kind=interval"}, R"({"kind":"interval",)" + record, "good=0 bad=1"},  // not JSON
      {{"/kind=interval"}, R"({"kind":{"name":"interval"},)" + record + "}", "good=0 bad=1"},
      {{"/v=1"}, R"({"v":1,)" + record + "}", "good=1 bad=0"},
      {{"/v=1"}, R"({"v":1.0,)" + record + "}", "good=0 bad=0"},
      {{"/v=1"}, R"({"v":"1",)" + record + "}", "good=0 bad=0"},
      {{"/v=null"}, R"({"v":null,)" + record + "}", "good=1 bad=0"},
      {{"/a/0=true"}, R"({"a":[true],)" + record + "}", "good=1 bad=0"},
      {{"/kind=interval", "/v=2"}, R"({"kind":"interval","v":2,)" + record + "}", "good=1 bad=0"},
      {{"/kind=interval", "/v=2"}, R"({"kind":"interval","v":3,)" + record + "}", "good=0 bad=0"},
      // Selected lines are decoded whole: a bad record among them is bad, and so is a line
      // that repeats the member selected on, or that is no JSON after it.
      {{"/kind=interval"}, R"({"kind":"interval","kind":"error",)" + record + "}", "good=0 bad=1"},
      {{"/kind=interval"}, R"({"kind":"interval","x":tru,)" + record + "}", "good=0 bad=1"},
      {{"/kind=interval"},
       R"({"kind":"interval","record":{"intervalNumber":"1"}})",
       "good=0 bad=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = {"check", "--record", "/record"};
    for (const std::string& where : c.where) args.insert(args.end(), {"--where", where});
    const Result result = run(args, c.line + "\n\n");
    // A line that is neither good nor bad was not selected.
    const bool selected = c.counts != "good=0 bad=0";
    // The extra empty line makes empty=1; not_selected shows 1 only for lines the conditions did
    // not select.
    EXPECT_EQ(result.out, c.counts + " empty=1 not_selected=" + (selected ? "0" : "1") + "\n");
  }
}

TEST_F(ToolTest, CheckReadsEachLineAsTheTypeItsEnvelopeNames) {
  std::vector<std::string> lines = mixedLines(fleet(), 3);
  // Selected as an error, but its category is unknown: bad.
  lines.push_back(R"({"callId":"c-9","kind":"error","record":{"category":"nope"}})");
  lines.push_back(R"({"callId":"c-9","kind":"survey","record":{}})");
  lines.push_back(R"({"callId":"c-9","record":{}})");
  const std::string path = file("mixed.jsonl", joined(lines));
  // Each kind value names the type its record is read as.
  const std::vector<std::string> typed = {
      "check",
      "--type-at",
      "/kind",
      "--type",
      "interval=interval,error=error,diagnostic=diagnostic,analytics=analytics",
      "--record",
      "/record"};
  const Result result = run(with(typed, {path}));
  EXPECT_EQ(result.status, 1);
  // Every mixed line is good, repeats included; only the three added lines are bad.
  EXPECT_EQ(result.out, "good=" + std::to_string(lines.size() - 3) + " bad=3 empty=0\n");
  // The three added lines are the last three of the file.
  const std::string at = path + ":" + std::to_string(lines.size() - 2) + ": ";
  // Byte 52 is `"nope"`, after `{"callId":"c-9",` (16 bytes), `"kind":"error",` (15), `"record":`
  // (9), `{`, `"category"` (10) and `:`.
  EXPECT_EQ(result.err, at + "/record/category: unknown error::category \"nope\" (byte 52)\n" +
                            path + ":" + std::to_string(lines.size() - 1) +
                            ": /kind: \"survey\" names no type checked (byte 0)\n" + path + ":" +
                            std::to_string(lines.size()) +
                            ": /kind: no value naming the record's type (byte 0)\n");
  // Checked as intervals, the other kinds fail.
  const Result asIntervals = run({"check", "--record", "/record", "--ignore-unknown", path});
  // Read as intervals, only the interval lines are good; the rest are bad.
  EXPECT_EQ(asIntervals.out,
            "good=" + std::to_string(linesOfKind(lines, "interval").size()) +
                " bad=" + std::to_string(lines.size() - linesOfKind(lines, "interval").size()) +
                " empty=0\n");
}

TEST_F(ToolTest, TheExactFoldRefusesAnIntervalWithoutItsNumber) {
  const std::string line = R"({"durationMs":60000})";
  // The exact fold needs each interval's number; --keep-going makes the refusal a skipped line.
  const Result exact = run({"fold", "--exact", "--keep-going"}, line + "\n");
  EXPECT_EQ(exact.status, 2);
  // The pointer is empty: the fault is the root record.
  EXPECT_TRUE(exact.err.starts_with(
      "-:1: : no intervalNumber, which tells intervals apart in the exact fold (byte 0)\n"))
      << exact.err;
  // The client's fold has no identity to lose: the line folds.
  MQEInterval interval;
  // The client's fold of this one interval.
  interval.durationMs = 60'000;
  EXPECT_EQ(decodedTotal(run({"fold"}, line + "\n")), foldInMemory({interval}));
}

TEST_F(ToolTest, CheckSplitsAFileIntoItsGoodAndBadLines) {
  const std::string good1 = toJson(sampleInterval(1));
  // The CR stays part of the line, and is written to the good file.
  const std::string good2 = toJson(sampleInterval(2)) + "\r";  // kept as it is
  const std::string bad1 = R"({"intervalNumber":-1})";
  const std::string bad2 = "not json";
  // Good, bad, empty, good with its CR, and a bad last line with no '\n'.
  const std::string input = good1 + "\n" + bad1 + "\n\n" + good2 + "\n" + bad2;
  const std::string goodPath = (dir_ / "good.jsonl").string();
  const std::string badPath = (dir_ / "bad.jsonl").string();
  const Result result = run({"check", "--good", goodPath, "--bad", badPath}, input);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "good=2 bad=2 empty=1\n");
  // The empty line is dropped; each good line is written with a '\n'.
  EXPECT_EQ(readFile(goodPath), good1 + "\n" + good2 + "\n");
  // The last bad line gets a '\n' it lacked in the input.
  EXPECT_EQ(readFile(badPath), bad1 + "\n" + bad2 + "\n");
  // The good lines fold as they are.
  EXPECT_EQ(run({"check", goodPath}).out, "good=2 bad=0 empty=0\n");
  // The good file's directory does not exist: status 1, the path's error on standard error.
  const Result unwritable = run({"check", "--good", (dir_ / "no" / "good.jsonl").string()}, input);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(unwritable.err.ends_with("good.jsonl: No such file or directory\n"))
      << unwritable.err;
}

TEST_F(ToolTest, IgnoreUnknownSaysWhichMembersItSkipped) {
  std::string interval = toJson(sampleInterval(2));
  // The unknown member starts the interval.
  interval.insert(1, R"("fromANewerClient":[1,2],)");
  std::string withStream = toJson(sampleInterval(3));
  const std::string streams = R"("streams":[{)";
  // The unknown member starts the first stream object.
  withStream.insert(withStream.find(streams) + streams.size(), R"("codecLevel":3,)");
  // The first interval twice, so the second is a repeat, then the interval with the unknown stream
  // member.
  const std::string input = R"({"callId":"a","interval":)" + interval + "}\n" +
                            R"({"callId":"a","interval":)" + interval + "}\n" +
                            R"({"callId":"a","interval":)" + withStream + "}\n";
  const Result result = run(with(kGroupedExact, {"--ignore-unknown"}), input);
  EXPECT_EQ(result.status, 0) << result.err;
  // Counts per path, array indices written as '*'; the dropped repeat still counts its unknown
  // member, giving 2.
  EXPECT_EQ(result.err,
            "metricstypes-tool: unknown members skipped: /interval/fromANewerClient (2) "
            "/interval/receiveAudioSessions/*/streams/*/codecLevel (1)\n"
            "metricstypes-tool: 1 repeated intervals dropped\n");
  const Result checked = run({"check", "--record", "/interval", "--ignore-unknown"}, input);
  EXPECT_EQ(checked.out, "good=3 bad=0 empty=0\n");
  EXPECT_TRUE(checked.err.starts_with("metricstypes-tool: unknown members skipped: "))
      << checked.err;
}

// Retries across files: a split input folds, part by part with the numbers of earlier parts
// skipped, to the single pass's bytes.

TEST_F(ToolTest, EmitNumbersWritesTheNumbersEachGroupHolds) {
  std::string input;
  // Numbers 3, 1, 2 and 3 again for "a", 7 for "b".
  for (const int number : {3, 1, 2, 7, 3}) {
    MQEInterval interval = sampleInterval(1);
    interval.intervalNumber = static_cast<std::uint32_t>(number);
    input += envelope(number == 7 ? R"("b")" : R"("a")", interval) + "\n";
  }
  // "a" holds 1 to 3, the second 3 a repeat, written as one inclusive range.
  const Result grouped = run(with(kGroupedExact, {"--emit", "numbers"}), input);
  EXPECT_EQ(grouped.status, 0) << grouped.err;
  // One line per group, in first-seen order.
  EXPECT_EQ(grouped.out,
            "{\"key\":\"a\",\"numbers\":[[1,3]]}\n{\"key\":\"b\",\"numbers\":[[7,7]]}\n");
  const Result whole = run(
      {"fold", "--exact", "--emit", "numbers", "--record", "/interval", "--ignore-unknown"}, input);
  // Ungrouped, all numbers are one list of ranges.
  EXPECT_EQ(whole.out, "{\"numbers\":[[1,3],[7,7]]}\n");
}

TEST_F(ToolTest, PartsSkippingWhatEarlierPartsHoldCombineToTheSinglePass) {
  constexpr int kParts = 4;
  // No repeats within a call; copies are added below.
  std::vector<std::string> lines = fleetLines(fleet(), 5, false);
  std::mt19937 random(11);
  std::vector<std::vector<std::string>> parts(kParts);
  // Each line goes to a random part of the four.
  for (const std::string& line : lines) parts[random() % kParts].push_back(line);
  // Retried copies of random intervals in other parts, and one in its own part.
  for (int copy = 0; copy < 12; ++copy) {
    // The copy may be of any line, so it may land in its original's part or another.
    const std::string& line = lines[random() % lines.size()];
    auto& part = parts[random() % kParts];
    // Inserted at a random position, the end included.
    part.insert(part.begin() + static_cast<long>(random() % (part.size() + 1)), line);
  }
  std::vector<std::string> files;
  std::string all;
  for (int part = 0; part < kParts; ++part) {
    files.push_back(file("part-" + std::to_string(part) + ".jsonl", joined(parts[part])));
    all += joined(parts[part]);
  }
  // The parts concatenated, copies and all, folded in one pass.
  const Result single = run(with(kGroupedExact, {file("all.jsonl", all)}));
  // The same file's states, which the combined states must match.
  const Result singleState = run(with(kGroupedExact, {"--emit", "state", dir_ / "all.jsonl"}));
  ASSERT_EQ(single.status, 0) << single.err;
  // Earlier parts' states (a daily pipeline), or their numbers (parts folded at once).
  for (const std::string held : {"state", "numbers"}) {
    SCOPED_TRACE(held);
    std::vector<std::string> states;
    std::uint64_t dropped = 0;
    for (int part = 0; part < kParts; ++part) {
      // Each part folds to states, skipping what earlier parts hold.
      std::vector<std::string> args = with(kGroupedExact, {"--emit", "state"});
      for (int earlier = 0; earlier < part; ++earlier) {
        // With "state" these names are the earlier parts' states written below in this loop; with
        // "numbers" they are written just now.
        const std::string name = held + "-" + std::to_string(earlier) + ".jsonl";
        // Each earlier part's numbers, from its own file without skipping.
        if (held == "numbers") {
          const Result numbers = run(with(kGroupedExact, {"--emit", "numbers", files[earlier]}));
          ASSERT_EQ(numbers.status, 0) << numbers.err;
          file(name, numbers.out);
        }
        // Every earlier part is skipped, not only the one before.
        args.insert(args.end(), {"--skip-held", (dir_ / name).string()});
      }
      const Result state = run(with(args, {files[part]}));
      ASSERT_EQ(state.status, 0) << state.err;
      const std::size_t at = state.err.find(" intervals held by --skip-held files dropped");
      // The count follows "metricstypes-tool: ", 19 bytes, at the start of standard error.
      if (at != std::string::npos) dropped += std::stoull(state.err.substr(19, at - 19));
      states.push_back(file("state-" + std::to_string(part) + ".jsonl", state.out));
    }
    // At least one copy fell in a later part and was skipped.
    EXPECT_GT(dropped, 0u);
    const Result combined = run(with({"combine"}, states));
    EXPECT_EQ(combined.status, 0) << combined.err;
    EXPECT_EQ(combined.out, single.out);
    // Combined into states, they match the single pass's states too.
    EXPECT_EQ(run(with({"combine", "--emit", "state"}, states)).out, singleState.out);
  }
  // Without skipping, the parts' states overlap and combine refuses them.
  std::vector<std::string> overlapping;
  for (int part = 0; part < kParts; ++part) {
    // Each part folded alone, without skipping.
    overlapping.push_back(file("plain-" + std::to_string(part) + ".jsonl",
                               run(with(kGroupedExact, {"--emit", "state", files[part]})).out));
  }
  // A copy shared by two parts makes their states overlap.
  EXPECT_EQ(run(with({"combine"}, overlapping)).status, 1);
}

TEST_F(ToolTest, ABadHeldFileStopsTheFold) {
  // The range [3,1] ends below its first number.
  const std::string held = file("held.jsonl", "{\"key\":\"a\",\"numbers\":[[3,1]]}\n");
  const std::string input = envelope(R"("a")", sampleInterval(1)) + "\n";
  const Result result = run(with(kGroupedExact, {"--skip-held", held}), input);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // Byte 22 is the range `[3,1]`, after `{"key":"a",` (11 bytes), `"numbers"`, `:` and `[`.
  EXPECT_EQ(result.err, held + ":1: /numbers/0: a range ends below its first number (byte 22)\n");
  // Held numbers grouped otherwise than the fold would skip nothing: refused.
  const std::string ungrouped = file("ungrouped.jsonl", "{\"numbers\":[[1,1]]}\n");
  // The held file is ungrouped, the fold grouped.
  const Result mismatched = run(with(kGroupedExact, {"--skip-held", ungrouped}), input);
  EXPECT_EQ(mismatched.status, 1);
  EXPECT_EQ(mismatched.out, "");
  // The mismatch is refused before any line is folded: nothing is written.
  EXPECT_EQ(mismatched.err,
            "metricstypes-tool: the held numbers are not grouped, the fold is grouped\n");
}

/*
 * Drives FoldTable through its public path: a generated call of MQEInterval records is added to an
 * IntervalFold in shuffled order, and the fold is then added to FoldTables of kind calls, sessions
 * or streams under a call key. The tests read cells by column name and check row counts, the order
 * of session keys, per-record interval counts, rounded means against their exact sum/count
 * companions, and empty cells for absent fields. The same tables are then written with
 * appendCsvHeader and appendCsvRows to check quoting, CRLF row ends and how doubles, booleans and
 * lists appear.
 */
#include "metricstypes/fold_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/fold.hpp"
#include "metricstypes/media_quality.hpp"

namespace {

using metricstypes::FoldTable;
using metricstypes::FoldTableKind;
using metricstypes::IntervalFold;
using metricstypes::MQEInterval;
using metricstypes::TableCell;

// A call whose sessions and streams come and go: transmit audio session 1 in every interval,
// session 2 in the even ones; receive video session 3 in every third, its stream 9 in all of
// those; the means vary so that their exact values are fractions.
std::vector<MQEInterval> comingAndGoing(std::uint32_t count) {
  // Interval numbers run from 1 to count, each lasting 1000 ms.
  std::vector<MQEInterval> intervals;
  for (std::uint32_t n = 1; n <= count; ++n) {
    MQEInterval interval;
    interval.intervalNumber = n;
    interval.durationMs = 1000;
    // The squares modulo 11 keep values small and uneven. n = 4 gives 16 % 11 = 5, and n = 13
    // gives 169 % 11 = 4.
    const auto value = static_cast<std::int64_t>(n * n % 11);
    // Session key 1 is added every time, and key 2 only when n is even, so their interval counts
    // differ.
    for (std::uint8_t key = 1; key <= (n % 2 == 0 ? 2 : 1); ++key) {
      metricstypes::MQEIntervalSessionTransmitAudio session;
      session.summary.common.key = key;
      // The mean can be negative. For n = 1 and key 1 it is 1 − 3 = −2.
      session.summary.mean1 = value * key - 3;
      metricstypes::MQEIntervalStreamTransmitAudio stream;
      // Stream keys are 21 and 22, that is 20 plus the session key, which the streams test checks.
      stream.key = 20u + key;
      stream.common.mean2 = value + 2 * key;
      // Every list holds 9 plus a value from 0 to 3, so lists from different intervals overlap
      // when united.
      stream.common.union1 = {value % 4, 9};
      session.streams.push_back(stream);
      interval.transmitAudioSessions.push_back(session);
    }
    // Present for n = 3, 6, 9 and 12 when count is 13, which makes four intervals.
    if (n % 3 == 0) {
      metricstypes::MQEIntervalSessionReceiveVideo session;
      session.summary.common.key = 3;
      session.summary.mean5 = -value;
      metricstypes::MQEIntervalStreamReceiveVideo stream;
      stream.key = 9;
      stream.common.mean3 = 7 * value + 1;
      // Only interval 3 sets optMax1, so the other intervals leave it absent and the total's value
      // is true.
      if (n == 3) stream.optMax1 = true;
      session.streams.push_back(stream);
      interval.receiveVideoSessions.push_back(session);
    }
    intervals.push_back(interval);
  }
  return intervals;
}

IntervalFold shuffledFold(std::vector<MQEInterval> intervals) {
  // The fixed seed keeps the order the same from run to run, while the results checked must not
  // depend on the order of add.
  std::shuffle(intervals.begin(), intervals.end(), std::mt19937(5));
  IntervalFold fold;
  for (const MQEInterval& interval : intervals) fold.add(interval);
  return fold;
}

// Finds a cell by column name. A missing column records a failure and returns a static empty cell,
// so the test goes on instead of reading out of range.
const TableCell& cellAt(const FoldTable& table, std::size_t row, const std::string& column) {
  const auto found = std::find(table.columns().begin(), table.columns().end(), column);
  if (found == table.columns().end()) {
    ADD_FAILURE() << "no column " << column;
    static const TableCell kNone;
    return kNone;
  }
  // at() throws if the row does not exist, which gtest reports as a failure.
  return table.rows().at(row).at(static_cast<std::size_t>(found - table.columns().begin()));
}

// The sum and count of a mean over the records that `pick` finds in the intervals.
template <class Pick>
std::pair<std::int64_t, std::int64_t> tally(const std::vector<MQEInterval>& intervals, Pick pick) {
  // Intervals where pick finds nothing add to neither the sum nor the count.
  std::pair<std::int64_t, std::int64_t> sumAndCount{0, 0};
  for (const MQEInterval& interval : intervals) {
    if (const auto value = pick(interval)) {
      sumAndCount.first += *value;
      ++sumAndCount.second;
    }
  }
  return sumAndCount;
}

template <class Sessions>
auto findSession(const Sessions& sessions, std::int64_t key) {
  return std::find_if(sessions.begin(), sessions.end(),
                      [&](const auto& s) { return s.summary.common.key == key; });
}

TEST(FoldTable, ExactMeansAndCountsAreThoseOfTheIntervals) {
  const std::vector<MQEInterval> intervals = comingAndGoing(13);
  const IntervalFold fold = shuffledFold(intervals);
  const MQEInterval total = fold.total();

  FoldTable sessions(FoldTableKind::sessions);
  sessions.add(std::string("c"), fold);
  // Three rows: transmit audio sessions 1 and 2, and receive video session 3.
  ASSERT_EQ(sessions.rows().size(), 3u);
  for (std::size_t row = 0; row < sessions.rows().size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cellAt(sessions, row, "call"), TableCell(std::string("c")));
    const auto media = std::get<std::string>(cellAt(sessions, row, "media"));
    const auto key = std::get<std::int64_t>(cellAt(sessions, row, "session"));
    std::pair<std::int64_t, std::int64_t> expected;
    std::string path;
    std::int64_t rounded = 0;
    if (media == "transmitAudioSessions") {
      path = "summary.mean1";
      expected = tally(intervals, [&](const MQEInterval& i) -> tl::optional<std::int64_t> {
        const auto s = findSession(i.transmitAudioSessions, key);
        return s == i.transmitAudioSessions.end() ? tl::nullopt
                                                  : tl::make_optional(s->summary.mean1);
      });
      // The rounded value is read from the fold's total, not recomputed.
      rounded = findSession(total.transmitAudioSessions, key)->summary.mean1;
    } else {
      ASSERT_EQ(media, "receiveVideoSessions");
      path = "summary.mean5";
      expected = tally(intervals, [&](const MQEInterval& i) -> tl::optional<std::int64_t> {
        const auto s = findSession(i.receiveVideoSessions, key);
        return s == i.receiveVideoSessions.end() ? tl::nullopt
                                                 : tl::make_optional(s->summary.mean5);
      });
      rounded = findSession(total.receiveVideoSessions, key)->summary.mean5;
      // A path of the transmit records alone is empty here.
      EXPECT_EQ(cellAt(sessions, row, "summary.mean6"), TableCell());
    }
    // Session 1 appears in 13 intervals, session 2 in the 6 even ones, and session 3 in 4.
    EXPECT_EQ(cellAt(sessions, row, "intervals"), TableCell(expected.second));
    EXPECT_EQ(cellAt(sessions, row, path), TableCell(rounded));
    // For session 3, values 9, 3, 4, 1 give mean5 −9, −3, −4, −1. Their sum is −17 over 4, so the
    // exact cell is −4.25.
    EXPECT_EQ(std::get<double>(cellAt(sessions, row, path + ".exact")),
              static_cast<double>(expected.first) / static_cast<double>(expected.second));
    // Since every chosen mean is a fraction, the rounded column must differ from the exact one.
    EXPECT_NE(std::get<double>(cellAt(sessions, row, path + ".exact")),
              static_cast<double>(rounded));
  }
  // The session keys in the total's order.
  EXPECT_EQ(cellAt(sessions, 0, "session"), TableCell(std::int64_t{1}));
  // Rows follow the total's session order, whatever order the intervals were added in.
  EXPECT_EQ(cellAt(sessions, 1, "session"), TableCell(std::int64_t{2}));

  FoldTable streams(FoldTableKind::streams);
  streams.add(std::string("c"), fold);
  // One stream for each transmit session, plus stream 9 of receive session 3.
  ASSERT_EQ(streams.rows().size(), 3u);
  // Assumes the session exists and has at least one stream.
  const auto streamOf = [](const MQEInterval& i, std::int64_t session) {
    return findSession(i.transmitAudioSessions, session)->streams.front();
  };
  // Rows 0 and 1 are the transmit streams, and row 2 is the receive stream.
  for (std::size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const auto session = std::get<std::int64_t>(cellAt(streams, row, "session"));
    // This matches stream.key = 20 + key in comingAndGoing.
    EXPECT_EQ(cellAt(streams, row, "stream"), TableCell(20 + session));
    const auto expected = tally(intervals, [&](const MQEInterval& i) -> tl::optional<std::int64_t> {
      if (findSession(i.transmitAudioSessions, session) == i.transmitAudioSessions.end()) {
        return tl::nullopt;
      }
      return streamOf(i, session).common.mean2;
    });
    EXPECT_EQ(cellAt(streams, row, "intervals"), TableCell(expected.second));
    EXPECT_EQ(std::get<double>(cellAt(streams, row, "common.mean2.exact")),
              static_cast<double>(expected.first) / static_cast<double>(expected.second));
    // The union cell holds the total's united list, not the list from any single interval.
    EXPECT_EQ(cellAt(streams, row, "common.union1"),
              TableCell(streamOf(total, session).common.union1));
  }
  // mean3 is 7·value + 1, giving 64, 22, 29, 8 for values 9, 3, 4, 1. The sum is 123 over 4, so
  // the exact cell is 30.75.
  const auto receive = tally(intervals, [](const MQEInterval& i) -> tl::optional<std::int64_t> {
    if (i.receiveVideoSessions.empty()) return tl::nullopt;
    return i.receiveVideoSessions[0].streams[0].common.mean3;
  });
  EXPECT_EQ(cellAt(streams, 2, "media"), TableCell(std::string("receiveVideoSessions")));
  EXPECT_EQ(std::get<double>(cellAt(streams, 2, "common.mean3.exact")),
            static_cast<double>(receive.first) / static_cast<double>(receive.second));
  // The single true from interval 3 survives in the total.
  EXPECT_EQ(cellAt(streams, 2, "optMax1"), TableCell(true));
  // An absent optional, and a field the receive streams lack, are empty.
  EXPECT_EQ(cellAt(streams, 2, "common.optMax1"), TableCell());
  EXPECT_EQ(cellAt(streams, 2, "add13"), TableCell());
}

// Four intervals of 1000 ms give 4 intervals, intervalNumber 1, startTimeMs 0 and durationMs 4000.
TEST(FoldTable, CallsCountIntervalsAndAnEmptyFoldIsADefaultCall) {
  FoldTable calls(FoldTableKind::calls);
  const IntervalFold fold = shuffledFold(comingAndGoing(4));
  calls.add(std::string("c"), fold);
  // An empty fold still makes a calls row: an empty call cell followed by zeros.
  calls.add(TableCell(), IntervalFold());
  EXPECT_EQ(calls.columns(), (std::vector<std::string>{"call", "intervals", "intervalNumber",
                                                       "startTimeMs", "durationMs"}));
  EXPECT_EQ(calls.rows().at(0),
            (std::vector<TableCell>{std::string("c"), std::int64_t{4}, std::int64_t{1},
                                    std::int64_t{0}, std::int64_t{4000}}));
  EXPECT_EQ(calls.rows().at(1),
            (std::vector<TableCell>{TableCell(), std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
                                    std::int64_t{0}}));
  FoldTable sessions(FoldTableKind::sessions);
  // An empty fold has no sessions, so no rows are made, but the columns stay those of a fresh
  // table.
  sessions.add(TableCell(), IntervalFold());
  EXPECT_TRUE(sessions.rows().empty());
  EXPECT_EQ(sessions.columns().size(), FoldTable(FoldTableKind::sessions).columns().size());
}

// The leading key columns come first and in a fixed order. After them, each field path appears
// once even where several media share it.
TEST(FoldTable, ColumnsAreFieldPathsOfEveryMediaOnce) {
  const FoldTable sessions(FoldTableKind::sessions);
  const FoldTable streams(FoldTableKind::streams);
  for (const auto& [table, leading, paths] : std::vector<
           std::tuple<const FoldTable*, std::vector<std::string>, std::vector<std::string>>>{
           {&sessions,
            {"call", "media", "session", "intervals"},
            {"keep1", "summary.common.key", "summary.mean6", "summary.mean6.exact",
             "summary.srtpUnprotectErrorDetails2.add4"}},
           {&streams,
            {"call", "media", "session", "stream", "intervals"},
            {"key", "common.union1", "common.latest3", "common.mean3.exact", "add13", "optMax1"}},
       }) {
    const std::vector<std::string>& columns = table->columns();
    ASSERT_GE(columns.size(), leading.size());
    // The key columns are compared as a prefix, so the field columns may follow in any count.
    EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + leading.size()), leading);
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      // Paths from a single media (summary.mean6, add13) and derived .exact columns must each
      // appear exactly once.
      EXPECT_EQ(std::count(columns.begin(), columns.end(), path), 1);
    }
    // No arrays of records among the columns.
    EXPECT_EQ(std::count_if(columns.begin(), columns.end(),
                            [](const std::string& c) { return c.find("streams") != c.npos; }),
              0);
  }
}

std::string csvOf(const FoldTable& table) {
  std::string out;
  metricstypes::appendCsvRows(table, out);
  return out;
}

// Each case adds one call from an empty fold and checks its first field. Cells with a comma, a
// quote, LF or CR are wrapped in quotes, with inner quotes doubled, while an empty string and an
// empty cell both write nothing.
TEST(FoldTableCsv, CellsAreQuotedAsRfc4180Says) {
  struct Case {
    TableCell key;
    std::string field;
  };
  for (const Case& row : std::vector<Case>{
           {std::string("c-17"), "c-17"},
           {std::string("a,b"), "\"a,b\""},
           {std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
           {std::string("two\nlines"), "\"two\nlines\""},
           {std::string("cr\r"), "\"cr\r\""},
           {std::string(""), ""},
           {TableCell(), ""},
           {std::int64_t{-5}, "-5"},
       }) {
    SCOPED_TRACE(testing::PrintToString(row.field));
    FoldTable calls(FoldTableKind::calls);
    calls.add(row.key, IntervalFold());
    // The fixed tail is the empty fold's four zeros, and each row ends with CRLF.
    EXPECT_EQ(csvOf(calls), row.field + ",0,0,0,0\r\n");
  }
  std::string header;
  // The header holds the column names in table order and also ends with CRLF.
  metricstypes::appendCsvHeader(FoldTable(FoldTableKind::calls), header);
  EXPECT_EQ(header, "call,intervals,intervalNumber,startTimeMs,durationMs\r\n");
}

TEST(FoldTableCsv, DoublesBooleansAndUnionsAreWrittenWhole) {
  MQEInterval interval;
  interval.intervalNumber = 1;
  metricstypes::MQEIntervalSessionTransmitAudio session;
  // NaN in the first interval and 1e300 in the second test how doubles are written in CSV.
  session.summary.optMax2 = std::numeric_limits<double>::quiet_NaN();
  metricstypes::MQEIntervalStreamTransmitAudio stream;
  stream.common.union1 = {3, -1};
  stream.common.mean1 = 1;
  session.streams.push_back(stream);
  interval.transmitAudioSessions.push_back(session);
  // The copy keeps the session and stream keys, so the fold merges both intervals into one session
  // and one stream.
  MQEInterval second = interval;
  second.intervalNumber = 2;
  second.transmitAudioSessions[0].summary.optMax2 = 1e300;
  second.transmitAudioSessions[0].streams[0].common.mean1 = 2;
  IntervalFold fold;
  fold.add(interval);
  fold.add(second);

  FoldTable sessions(FoldTableKind::sessions);
  sessions.add(TableCell(), fold);
  const std::string sessionCsv = csvOf(sessions);
  // The first present optMax value is NaN: the total keeps it.
  EXPECT_NE(sessionCsv.find(",NaN,"), std::string::npos) << sessionCsv;

  FoldTable streams(FoldTableKind::streams);
  streams.add(TableCell(), fold);
  const std::string streamCsv = csvOf(streams);
  // The stream row begins with an empty call cell. The exact mean1 cell is 1.5, the mean of 1 and
  // 2.
  EXPECT_TRUE(streamCsv.starts_with(",transmitAudioSessions,0,0,2,0,0,,0,2,1.5,")) << streamCsv;
  // The united list is written as bracketed JSON and quoted because it contains a comma.
  EXPECT_NE(streamCsv.find(",\"[3,-1]\","), std::string::npos) << streamCsv;
}

}  // namespace

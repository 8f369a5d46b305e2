// The text form and diff: exact lines for records of every kind of field, the paths of toText
// and diff agreeing field by field on every media quality record, no line for a default field,
// and the edges of values (strings, doubles, enumerations outside their range, metric trees).
#include "metricstypes/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using test_support::everyFieldSet;
using test_support::plainError;
using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;

// 2026-12-12T23:51:46.123456789Z
const std::chrono::system_clock::time_point kTime{
    std::chrono::nanoseconds(1'797'119'506'123'456'789)};

// Splits on '\n' without keeping the separators. A trailing newline adds no empty last line, and
// empty text gives no lines. For "x = 1\ny = 2", the first find gives 5 and "x = 1" is pushed. The
// next find gives npos, clamped to 11, and "y = 2" is pushed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // npos is clamped to the size, so the last line without a newline is taken whole.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Calls visit(target's leaf, source's leaf) for every field of two records of the same shape
// that is not itself a record or an array of records, in table order, arrays element by element.
template <class T, class Visit>
void forEachLeafPair(T& target, const T& source, Visit& visit) {
  // fields<T> is a tuple of field descriptors. The comma fold visits them left to right, so leaves
  // come in table order, the order toText and diff are expected to use.
  if constexpr (FieldRecord<T>) {
    std::apply(
        [&](const auto&... field) {
          (forEachLeafPair(target.*(field.member), source.*(field.member), visit), ...);
        },
        fields<T>);
  } else if constexpr (test_support::detail::isKeyedArray<T>) {
    // Indexes source with the same i as target, so both arrays must be equally long. everyFieldSet
    // gives every keyed array two elements, which keeps this true for the records used here.
    for (std::size_t i = 0; i < target.size(); ++i) forEachLeafPair(target[i], source[i], visit);
  } else {
    // Optionals, strings and integer lists count as one leaf each, matching the single line toText
    // writes for each of them.
    visit(target, source);
  }
}

// Sets fields of many kinds (unsigned, signed extremes, present-but-zero optionals, strings,
// lists, nested records) and expects one line per non-default leaf, in table order, with no
// trailing newline.
TEST(TextForm, WritesEachKindOfFieldThatHoldsMoreThanItsDefault) {
  MQEInterval interval;
  interval.intervalNumber = 7;
  interval.startTimeMs = -1;
  MQEIntervalSessionTransmitAudio transmit;
  transmit.keep1 = 65535;
  transmit.summary.common.key = 255;
  transmit.summary.common.latest4 = 4'000'000'000;
  transmit.summary.optMax1 = 0;  // present: written although 0
  transmit.summary.optMax2 = 5.0;
  MQEIntervalStreamTransmitAudio stream{.key = 9};
  stream.common.latest2 = std::numeric_limits<std::int64_t>::min();
  stream.common.latest3 = "opus/48000";
  stream.common.union1 = {96, 97};
  // The second stream holds only defaults, yet it still gets a "streams[1] = {}" line, so array
  // indexes stay visible.
  transmit.streams = {stream, {}};
  interval.transmitAudioSessions.push_back(transmit);
  MQEIntervalSessionReceiveVideo receive;
  receive.summary.srtpUnprotectErrorDetails2.add4 = 3;
  receive.streams.emplace_back().optMax1 = false;
  // A default first session likewise writes as "receiveVideoSessions[0] = {}".
  interval.receiveVideoSessions = {{}, receive};

  EXPECT_EQ(toText(interval),
            "intervalNumber = 7\n"
            "startTimeMs = -1\n"
            "transmitAudioSessions[0].keep1 = 65535\n"
            "transmitAudioSessions[0].summary.common.key = 255\n"
            "transmitAudioSessions[0].summary.common.latest4 = 4000000000\n"
            "transmitAudioSessions[0].summary.optMax1 = 0\n"
            "transmitAudioSessions[0].summary.optMax2 = 5.0\n"
            "transmitAudioSessions[0].streams[0].key = 9\n"
            "transmitAudioSessions[0].streams[0].common.latest2 = -9223372036854775808\n"
            "transmitAudioSessions[0].streams[0].common.latest3 = \"opus/48000\"\n"
            "transmitAudioSessions[0].streams[0].common.union1 = [96, 97]\n"
            "transmitAudioSessions[0].streams[1] = {}\n"
            "receiveVideoSessions[0] = {}\n"
            "receiveVideoSessions[1].summary.srtpUnprotectErrorDetails2.add4 = 3\n"
            "receiveVideoSessions[1].streams[0].optMax1 = false");
}

// Empty fixture; it only carries the record type for the typed tests below.
template <class Record>
class TextFormRecordTest : public ::testing::Test {};
// Runs every typed test once for each of the fifteen media quality records.
TYPED_TEST_SUITE(TextFormRecordTest, test_support::MediaQualityRecords);

// With every field at its default, both the text and the diff of two defaults are empty.
TYPED_TEST(TextFormRecordTest, ADefaultRecordHasNoLine) {
  EXPECT_EQ(toText(TypeParam{}), "");
  EXPECT_EQ(diff(TypeParam{}, TypeParam{}), "");
}

// Records filled from two seeds differ in every field: the text of each, and their diff, name
// the same paths in the same order, and each diff line joins the two texts' values.
TYPED_TEST(TextFormRecordTest, TextAndDiffNameTheSamePathsForEveryField) {
  const auto a = everyFieldSet<TypeParam>(1);
  const auto b = everyFieldSet<TypeParam>(2);
  const auto textA = linesOf(toText(a));
  const auto textB = linesOf(toText(b));
  const auto differences = linesOf(diff(a, b));

  // A mutable copy is needed because forEachLeafPair takes its target by non-const reference. The
  // count visitor only tallies leaves.
  TypeParam counted = a;
  std::size_t leaves = 0;
  auto count = [&leaves](auto&, const auto&) { ++leaves; };
  forEachLeafPair(counted, b, count);
  // Seeds 1 and 2 set every leaf to a non-default value that differs between the two, so each leaf
  // must give exactly one line in each text and in the diff.
  ASSERT_EQ(textA.size(), leaves);
  ASSERT_EQ(textB.size(), leaves);
  ASSERT_EQ(differences.size(), leaves);
  for (std::size_t i = 0; i < leaves; ++i) {
    SCOPED_TRACE(textA[i]);
    // The path is everything before the first " = ", and the value is everything after it.
    const std::size_t atA = textA[i].find(" = ");
    const std::size_t atB = textB[i].find(" = ");
    ASSERT_NE(atA, std::string::npos);
    ASSERT_EQ(textA[i].substr(0, atA), textB[i].substr(0, atB));
    // For example, "a.b = 3" and "a.b = 4" must give the diff line "a.b: 3 -> 4".
    EXPECT_EQ(differences[i], textA[i].substr(0, atA) + ": " + textA[i].substr(atA + 3) + " -> " +
                                  textB[i].substr(atB + 3));
  }
  EXPECT_EQ(diff(a, a), "");
}

// A record that differs from another in one field only has that field's line, and nothing else.
TYPED_TEST(TextFormRecordTest, OneChangedFieldGivesOneDiffLine) {
  const auto a = everyFieldSet<TypeParam>(1);
  const auto b = everyFieldSet<TypeParam>(2);
  const auto differences = linesOf(diff(a, b));
  // For each diff line, copies the one matching leaf of b into a copy of a. The diff must then be
  // exactly that line, which ties diff's line order to forEachLeafPair's leaf order.
  for (std::size_t changed = 0; changed < differences.size(); ++changed) {
    TypeParam record = a;
    std::size_t leaf = 0;
    auto copyOne = [&](auto& target, const auto& source) {
      // Post-increment compares the old count, so changed 2 copies the third leaf visited.
      if (leaf++ == changed) target = source;
    };
    forEachLeafPair(record, b, copyOne);
    EXPECT_EQ(diff(a, record), differences[changed]);
  }
}

// An element present on one side only is written on one line as braces holding its non-default
// fields, with paths relative to the element and joined by ", ". A default element is written as
// "{}".
TEST(TextForm, DiffWritesAnElementOnlyOneSideHasOnOneLine) {
  MQEIntervalSessionReceiveAudio session;
  session.summary.common.key = 2;
  session.summary.add1 = 5;
  session.streams.resize(1);
  MQEInterval before;
  MQEInterval after;
  after.receiveAudioSessions = {{}, session};
  EXPECT_EQ(diff(before, after),
            "receiveAudioSessions[0]: absent -> {}\n"
            "receiveAudioSessions[1]: absent -> {summary.common.key = 2, summary.add1 = 5, "
            "streams[0] = {}}");
  EXPECT_EQ(diff(after, before),
            "receiveAudioSessions[0]: {} -> absent\n"
            "receiveAudioSessions[1]: {summary.common.key = 2, summary.add1 = 5, "
            "streams[0] = {}} -> absent");
}

// NaN makes == false, yet diff counts NaN as equal to NaN. -0.0 and 0.0 compare equal by ==, so
// diff gives nothing for them. An optional that is reset is written as "absent".
TEST(TextForm, DiffTakesNaNAsEqualToNaNAndOptionalsByPresence) {
  MQEIntervalSessionTransmit a;
  a.optMax2 = std::nan("");
  MQEIntervalSessionTransmit b = a;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(diff(a, b), "");
  b.optMax2 = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(diff(a, b), "optMax2: NaN -> -Infinity");
  b.optMax2.reset();
  EXPECT_EQ(diff(a, b), "optMax2: NaN -> absent");
  a.optMax2 = -0.0;
  b.optMax2 = 0.0;
  EXPECT_EQ(diff(a, b), "");  // equal by ==
}

// Each case is written into latest2 and checked in toText and in a diff from the default.
TEST(TextForm, QuotesAndEscapesStrings) {
  struct Case {
    std::string text;
    std::string_view written;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"line\nbreak\r\ttab\b\f", R"("line\nbreak\r\ttab\b\f")"},
      {std::string("nul\0bell\x07 del\x7F", 14), R"("nul\x00bell\x07 del\x7f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // valid UTF-8 as it is
      {"bad \xFF\xC3", R"("bad \xff\xc3")"},
      {"cut \xE2\x82", R"("cut \xe2\x82")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // a surrogate
      // The C1 controls and the line and paragraph separators, byte by byte like the C0
      // controls: raw, they would start a forged `path = value` line or drive a terminal.
      {"a\xC2\x85latest2 = b", R"("a\xc2\x85latest2 = b")"},  // U+0085, next line
      {"\xC2\x80 \xC2\x9B[2J \xC2\x9F", R"("\xc2\x80 \xc2\x9b[2J \xc2\x9f")"},
      {"a\xE2\x80\xA8 b\xE2\x80\xA9 c", R"("a\xe2\x80\xa8 b\xe2\x80\xa9 c")"},
      // Their neighbours are printable and stay as they are: U+00A0, U+2027, U+202F.
      {"\xC2\xA0 \xE2\x80\xA7 \xE2\x80\xAF", "\"\xC2\xA0 \xE2\x80\xA7 \xE2\x80\xAF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    MQEIntervalStreamReceiveCommon record;
    record.latest2 = c.text;
    // The empty string is latest2's default, so it gives no line and no diff. Every other case is
    // prefixed with its path.
    EXPECT_EQ(toText(record), c.text.empty() ? "" : "latest2 = " + std::string(c.written));
    EXPECT_EQ(diff(MQEIntervalStreamReceiveCommon{}, record),
              c.text.empty() ? "" : "latest2: \"\" -> " + std::string(c.written));
  }
}

// The expected texts keep a decimal point on whole numbers ("5.0", "-0.0") and write exponents
// with a sign and at least two digits. The maximum double takes seventeen significant digits.
TEST(TextForm, WritesDoublesSoThatTheyReadAsDoubles) {
  struct Case {
    double value;
    std::string_view written;
  };
  const Case cases[] = {
      {0.75, "0.75"},
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {-123456789.0, "-123456789.0"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    MQEIntervalSessionTransmit record;
    record.optMax2 = c.value;
    EXPECT_EQ(toText(record), "optMax2 = " + std::string(c.written));
    // A MetricValue holding the same double is written with the same spelling and no path.
    EXPECT_EQ(toText(MetricValue(c.value)), c.written);
  }
}

// plainError has no details, so only the four axes are written.
TEST(TextForm, ClientErrorWritesItsAxesAndThePresentDetails) {
  EXPECT_EQ(toText(plainError()),
            "category = media\n"
            "name = ice.failed\n"
            "severity = fatal\n"
            "shownToUser = yes");

  // An empty description is still written, as "" — details are written by presence, not by
  // emptiness.
  ClientError error(error::category::signaling, error::name::media_engine,
                    error::severity::non_fatal, ClientError::shown_to_user::no, "", 2001, 503);
  EXPECT_EQ(toText(error),
            "category = signaling\n"
            "name = media-engine\n"
            "severity = non_fatal\n"
            "shownToUser = no\n"
            "errorDescription = \"\"\n"
            "errorCode = 2001\n"
            "httpCode = 503");

  ClientError withData = plainError();
  withData.add_errorData("a");
  withData.add_errorData("b");
  // errorData is absent in plainError, so the diff shows the whole list as added.
  EXPECT_EQ(diff(plainError(), withData), R"(errorData: absent -> ["a", "b"])");
}

// Only a cast makes these values; the text form writes their integers rather than failing.
TEST(TextForm, WritesAValueOutsideItsEnumerationAsItsInteger) {
  // Every axis is cast to a value outside its enumeration. Per expectWireStrings' tables, 7, 2 and
  // 9 lie past category, severity and shown_to_user.
  const ClientError error(static_cast<error::category>(7), static_cast<error::name>(-1),
                          static_cast<error::severity>(2),
                          static_cast<ClientError::shown_to_user>(9));
  EXPECT_EQ(toText(error),
            "category = 7\n"
            "name = -1\n"
            "severity = 2\n"
            "shownToUser = 9");
  EXPECT_EQ(diff(plainError(), error),
            "category: media -> 7\n"
            "name: ice.failed -> -1\n"
            "severity: fatal -> 2\n"
            "shownToUser: yes -> 9");
}

// Lines follow the record's field order, not the order the setters were called.
TEST(TextForm, DiagnosticEventWritesItsNameTimeAndWhatIsSet) {
  DiagnosticEvent event(DiagnosticEvent::Name::client_muted, kTime);
  EXPECT_EQ(toText(event),
            "name = client.muted\n"
            "time = 2026-12-12T23:51:46.123456789Z");

  DiagnosticEvent changed = event;
  changed.name = DiagnosticEvent::Name::client_ice_end;
  changed.mediaType = MediaType::share_audio;
  // Only reachabilityStatus is set here, yet "reachable = true" appears, so this setter also sets
  // reachable.
  changed.reachabilityStatus(ReachabilityStatus::all_success);
  changed.errors.push_back(plainError());
  EXPECT_EQ(toText(changed),
            "name = client.ice.end\n"
            "reachable = true\n"
            "mediaType = share_audio\n"
            "errors[0].category = media\n"
            "errors[0].name = ice.failed\n"
            "errors[0].severity = fatal\n"
            "errors[0].shownToUser = yes\n"
            "reachabilityStatus = all-success\n"
            "time = 2026-12-12T23:51:46.123456789Z");
  EXPECT_EQ(diff(event, changed),
            "name: client.muted -> client.ice.end\n"
            "reachable: false -> true\n"
            "mediaType: absent -> share_audio\n"
            "errors[0]: absent -> {category = media, name = ice.failed, severity = fatal, "
            "shownToUser = yes}\n"
            "reachabilityStatus: absent -> all-success");
}

// Metric keys come out sorted, whatever order they were added in. Seconds get an "s" suffix,
// unsigned values a "u". Keys that are empty or hold a space are written in brackets and quotes,
// while map-valued metrics open into nested paths.
TEST(TextForm, AnalyticsEventWritesEveryMetricAlternative) {
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus, kTime);
  event.add_metric("idle", Bool(false));
  event.add_metric("in_call", std::chrono::seconds(240));
  event.add_metric("local_share_cable", -5LL);
  event.add_metric("local_share_wireless", 5ULL);
  event.add_metric("signage", 1.5);
  event.add_metric("webcam", std::string("x"));
  event.add_metric("whiteboard_in_call", std::vector<long long>{1, -2});
  event.add_metric("whiteboard_outside_call", std::vector<double>{1.0, 0.5});
  event.add_metric("sum", Metrics{
                              {"strings", std::vector<std::string>{"a", "b"}},
                              {"list", MetricList{MetricValue(1LL), MetricValue(MetricList{})}},
                              {"a b", Metrics{}},
                              {"", MetricValue(Metrics{{"deep", Bool(true)}})},
                          });
  EXPECT_EQ(toText(event),
            "name = UsageStatus\n"
            "triggerTime = 2026-12-12T23:51:46.123456789Z\n"
            "metrics.idle = false\n"
            "metrics.in_call = 240s\n"
            "metrics.local_share_cable = -5\n"
            "metrics.local_share_wireless = 5u\n"
            "metrics.signage = 1.5\n"
            "metrics.sum[\"\"].deep = true\n"
            "metrics.sum[\"a b\"] = {}\n"
            "metrics.sum.list[0] = 1\n"
            "metrics.sum.list[1] = []\n"
            "metrics.sum.strings = [\"a\", \"b\"]\n"
            "metrics.webcam = \"x\"\n"
            "metrics.whiteboard_in_call = [1, -2]\n"
            "metrics.whiteboard_outside_call = [1.0, 0.5]");
}

// Without a record around it, a MetricValue is written as its bare value. A map or list writes its
// entries with paths relative to itself.
TEST(TextForm, MetricValueAloneHasNoPathAtTheTop) {
  EXPECT_EQ(toText(MetricValue(7ULL)), "7u");
  EXPECT_EQ(toText(MetricValue(Metrics{})), "{}");
  EXPECT_EQ(toText(MetricValue(Metrics{{"calls", 2LL}, {"shares", 1LL}})),
            "calls = 2\n"
            "shares = 1");
  EXPECT_EQ(toText(MetricValue(MetricList{MetricValue(Bool(true))})), "[0] = true");
  EXPECT_EQ(diff(MetricValue(1LL), MetricValue(2LL)), "1 -> 2");
}

// When a value changes alternative, each side of the diff is tagged with its kind's name, so 2
// becoming 2u, or an empty list becoming empty ints, still shows. A NaN inside equal double lists
// gives no line.
TEST(TextForm, DiffOfMetricsWalksNestedListsAndMapsAndNamesChangedAlternatives) {
  const MetricValue before(Metrics{
      {"calls", 2LL},
      {"gone", MetricList{MetricValue(1LL), MetricValue(std::string("x"))}},
      {"list", MetricList{MetricValue(1LL)}},
      {"nan", std::vector<double>{std::nan(""), 1.0}},
      {"empty", MetricList{}},
  });
  const MetricValue after(Metrics{
      {"calls", 2ULL},
      {"list", MetricList{MetricValue(1LL), MetricValue(Metrics{{"x", 1.0}})}},
      {"nan", std::vector<double>{std::nan(""), 1.0}},
      {"new", Metrics{}},
      {"empty", std::vector<long long>{}},
  });
  EXPECT_EQ(diff(before, after),
            "calls: 2 (int) -> 2u (uint)\n"
            "empty: [] (list) -> [] (ints)\n"
            "gone: {[0] = 1, [1] = \"x\"} -> absent\n"
            "list[1]: absent -> {x = 1.0}\n"
            "new: absent -> {}");
  EXPECT_EQ(diff(after, after), "");
}

// Metric differences are named under "metrics.", and the one-second time change shows as a single
// triggerTime line.
TEST(TextForm, DiffOfAnalyticsEventsNamesMetricsUnderMetrics) {
  AnalyticsEvent a(AnalyticsEvent::event_name::UsageStatus, kTime);
  a.add_metric("idle", 5LL);
  AnalyticsEvent b(AnalyticsEvent::event_name::UsageStatus, kTime + std::chrono::seconds(1));
  b.add_metric("idle", 5.0);
  b.add_metric("sum", Metrics{{"calls", 2LL}});
  EXPECT_EQ(diff(a, b),
            "triggerTime: 2026-12-12T23:51:46.123456789Z -> 2026-12-12T23:51:47.123456789Z\n"
            "metrics.idle: 5 (int) -> 5.0 (double)\n"
            "metrics.sum: absent -> {calls = 2}");
  EXPECT_EQ(diff(b, b), "");
}

}  // namespace
}  // namespace metricstypes

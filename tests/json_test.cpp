// The JSON form: exact text of each kind of value, exact round trips of every type, and a
// DecodeError with the right path and offset for every kind of bad input.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "metricstypes/interval_numbers.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "support/allocation_hooks.hpp"
#include "support/deep_trees.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using std::chrono::system_clock;
using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;
using test_support::everyFieldSet;

// Named extremes shared by the tables below; the two int64 bounds are also the ends of the
// nanosecond range of the clock in the time cases.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// duration_cast truncates toward zero, so on a clock with ticks coarser than a nanosecond the
// sub-tick part is lost; the time cases come back exact only when the tick is one nanosecond.
system_clock::time_point at(std::int64_t nanosecondsSinceEpoch) {
  return system_clock::time_point{std::chrono::duration_cast<system_clock::duration>(
      std::chrono::nanoseconds{nanosecondsSinceEpoch})};
}

// Encodes `value`, decodes the text and checks that the result equals `value` and encodes to
// the same text.
template <class T>
void expectRoundTrip(const T& value) {
  // Both checks are needed: == alone passes values that compare equal yet encode differently, such
  // as -0.0 decoded as 0.0, while the second encoding catches any such difference in the text.
  const std::string text = toJson(value);
  // The encoded text is attached to every failure in this call, so a failed comparison shows which
  // document was decoded.
  SCOPED_TRACE(text);
  const T decoded = fromJson<T>(text);
  EXPECT_TRUE(decoded == value);
  EXPECT_EQ(toJson(decoded), text);
}

// ---------------------------------------------------------------------------
// Media quality records: every field written, in table order, and read back.

template <class Record>
class RecordJsonTest : public ::testing::Test {};

using Records = test_support::MediaQualityRecords;
// Each TYPED_TEST below runs once for every type listed in MediaQualityRecords, with that type as
// TypeParam.
TYPED_TEST_SUITE(RecordJsonTest, Records);

TYPED_TEST(RecordJsonTest, DefaultAndFilledRecordsComeBackEqual) {
  // A default record checks the all-default path; the two filled ones, from the arguments 1 and
  // 1000, give every field a set value, so a dropped field cannot go unseen.
  expectRoundTrip(TypeParam{});
  expectRoundTrip(everyFieldSet<TypeParam>(1));
  expectRoundTrip(everyFieldSet<TypeParam>(1000));
}

TYPED_TEST(RecordJsonTest, WritesEveryFieldByNameInTableOrder) {
  // The argument 7 only gives every field a set value; the check below looks at names and their
  // order, not at values.
  const std::string text = toJson(everyFieldSet<TypeParam>(7));
  // Each field's name appears, after the previous field's value: the text is read in order,
  // skipping what the previous member's value holds.
  std::size_t from = 0;
  // forEachField visits the fields in table order; `from` moves past each key found, so a name
  // that occurs only before its predecessor's key is not found and the test fails at that field.
  forEachField(TypeParam{}, [&](std::string_view name, MergeRule, const auto&) {
    // The key is searched for with its quotes and colon, so a name that is a prefix of a longer
    // one cannot match inside it.
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t found = text.find(key, from);
    ASSERT_NE(found, std::string::npos) << key;
    from = found + key.size();
  });
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

TYPED_TEST(RecordJsonTest, MissingMembersTakeTheirDefaultsAndMembersMayComeInAnyOrder) {
  // Any member left out takes its default, so an empty object decodes to a default record; the
  // second call adds white space of every JSON kind around and inside the braces.
  EXPECT_TRUE(fromJson<TypeParam>("{}") == TypeParam{});
  EXPECT_TRUE(fromJson<TypeParam>(" \t\r\n{ } \n") == TypeParam{});
}

TEST(RecordJson, ExactTextOfEachKindOfField) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  MQEIntervalSessionCommon common;
  // 255 is the largest uint8 and 4,000,000,000 lies above the int32 range, so both must be written
  // in full as unsigned numbers.
  common.key = 255;
  common.latest4 = 4'000'000'000u;

  MQEIntervalStreamTransmitCommon stream;
  // The int64 extremes must be written digit for digit; latest2 is left unset, and the expected
  // text shows it as null.
  stream.latest1 = kInt64Min;
  stream.add1 = kInt64Max;
  stream.latest3 = "opus/48000/2";
  // union1 is written as a JSON array of its values in order, negative ones included.
  stream.union1 = {3, -1};

  MQEIntervalSessionTransmit summary;
  // optMax1 set to 0 is present and written as 0, not null; optMax2 holds -0.0, written as -0;
  // optMax3 stays unset and is written as null.
  summary.optMax1 = 0;
  summary.optMax2 = -0.0;

  MQEIntervalSessionReceiveAudio session;
  session.keep1 = 65535;
  // emplace_back returns the new stream, so one stream with key 9 is added while its other fields
  // keep their defaults.
  session.streams.emplace_back().key = 9;

  // Long outputs are compared only in part: the summary from its "optMax1" member to the end, the
  // session by its first 29 characters and the stream by its first 19.
  const Case cases[] = {
      {"integers of every width", toJson(common),
       R"({"key":255,"latest1":0,"latest2":0,"latest3":0,"latest4":4000000000})"},
      {"absent optional, string, list", toJson(stream),
       R"({"latest1":-9223372036854775808,"latest2":null,"add1":9223372036854775807,)"
       R"("mean1":0,"max1":0,"mean2":0,"max2":0,"latest3":"opus/48000/2","union1":[3,-1]})"},
      {"present optionals, -0.0", toJson(summary).substr(toJson(summary).find("\"optMax1\"")),
       R"("optMax1":0,"optMax2":-0,"optMax3":null})"},
      {"nested record and keyed array", toJson(session).substr(0, 29),
       R"({"keep1":65535,"summary":{"co)"},
      {"stream array", toJson(session.streams.front()).substr(0, 19), R"({"key":9,"common":{)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, c.expected);
  }
  // The stream must appear inside the session's "streams" array as an object whose members begin
  // with its key and then its nested common record.
  EXPECT_NE(toJson(session).find(R"("streams":[{"key":9,"common":{"latest1":0,)"),
            std::string::npos);
}

TEST(RecordJson, OutputOperatorWritesTheSameText) {
  const MQEInterval interval = everyFieldSet<MQEInterval>(3);
  std::ostringstream out;
  // The output operator must produce the same bytes as toJson, with no formatting of its own.
  out << interval;
  EXPECT_EQ(out.str(), toJson(interval));
}

TEST(RecordJson, AppendJsonAppendsToWhatTheBufferHolds) {
  std::string buffer = "prefix ";
  // appendJson appends after what the buffer already holds rather than replacing it; the four
  // values fill add1 to add4 in order.
  appendJson(MQESrtpUnprotectErrorDetails{1, 2, 3, 4}, buffer);
  EXPECT_EQ(buffer, R"(prefix {"add1":1,"add2":2,"add3":3,"add4":4})");
}

// ---------------------------------------------------------------------------
// Doubles and strings.

struct DoubleCase {
  double value;
  const char* text;
};

// Each double with the text the encoder must write: the shortest that reads back to the same bits,
// exponents with a sign and at least two digits, 2^64 in full, and the non-finite values as quoted
// names.
const DoubleCase kDoubles[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {1.5, "1.5"},
    {0.1, "0.1"},
    {1e21, "1e+21"},
    {1e-7, "1e-07"},
    {18446744073709551616.0, "18446744073709551616"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::lowest(), "-1.7976931348623157e+308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
    {kNaN, "\"NaN\""},
    {kInf, "\"Infinity\""},
    {-kInf, "\"-Infinity\""},
};

TEST(DoubleJson, ShortestTextAndNamedNonFiniteValuesReadBackBitForBit) {
  for (const DoubleCase& c : kDoubles) {
    SCOPED_TRACE(c.text);
    MQEIntervalSessionTransmit summary;
    summary.optMax2 = c.value;
    const std::string text = toJson(summary);
    // The trailing comma in the search makes sure the whole number was matched, since optMax3
    // follows optMax2; a mere prefix of the number would not be followed by a comma.
    EXPECT_NE(text.find(std::string("\"optMax2\":") + c.text + ","), std::string::npos) << text;
    // optMax2 is optional; it is present after decoding because it was written.
    const double decoded = *fromJson<MQEIntervalSessionTransmit>(text).optMax2;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(decoded));
    } else {
      // memcmp compares bit patterns, so -0.0 and 0.0 count as different, which operator== would
      // not; NaN is checked with isnan above instead, since its bits need not survive.
      EXPECT_EQ(std::memcmp(&decoded, &c.value, sizeof decoded), 0) << decoded;
    }
  }
}

// Numbers without a fraction, or with an upper-case or signed exponent, are still valid doubles;
// the 30-digit integer rounds to the nearest double.
TEST(DoubleJson, IntegerLiteralsAndExponentsReadAsDoubles) {
  const std::pair<const char*, double> cases[] = {
      {"240", 240.0},
      {"-0", -0.0},
      {"1E2", 100.0},
      {"2.5e-1", 0.25},
      {"123456789012345678901234567890", 1.2345678901234568e29}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The MetricValue object names its alternative, so "double" makes the number be read as a
    // double even when it looks like an integer.
    const MetricValue value = fromJson<MetricValue>(std::string(R"({"double":)") + text + "}");
    const double decoded = boost::get<double>(value);
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0) << decoded;
  }
}

// Every number reads as the double nearest to it, as std::from_chars rounds; one closer to zero
// than the smallest double as a zero of its sign. simdjson alone misreads some numbers of more
// than 19 digits, such as 0.95000000000000000000.
TEST(DoubleJson, EveryNumberReadsAsTheNearestDouble) {
  // nearest: compare with std::from_chars; zero: too small for any double, read as a zero of the
  // input's sign; outOfRange and invalid: rejected with a DecodeError.
  enum class Expect { nearest, zero, outOfRange, invalid };
  // A run of 330 zeros, cut to the lengths needed for leading zeros after the point and trailing
  // zeros after a mantissa.
  const std::string zeros(330, '0');
  const std::pair<std::string, Expect> cases[] = {
      // Long mantissas.
      {"0.95000000000000000000", Expect::nearest},
      {"0.1000000000000000055511151231257827", Expect::nearest},
      {"0.0105806994945815469201", Expect::nearest},
      {"-0.02886398318977351125093E+9", Expect::nearest},
      {"3.14159265358979323846264338327950288419716939937510", Expect::nearest},
      {"9007199254740993", Expect::nearest},                      // a tie, to even
      {"9007199254740993.0000000000000000001", Expect::nearest},  // just above the tie
      {"123456789012345678901234567890", Expect::nearest},
      {"1000000000000000000000000000000000000000e-40", Expect::nearest},
      {"-0.0000000000000000000000", Expect::nearest},
      {"-1.2345678901234567e-300", Expect::nearest},  // long, though of 17 digits
      {"0.0000000000000000001e+20", Expect::nearest},
      // Many leading zeros.
      {"0." + zeros.substr(0, 80) + "12345678901234567890123", Expect::nearest},
      {"-0." + zeros.substr(0, 300) + "1", Expect::nearest},
      {"0." + zeros.substr(0, 323) + "49406564584124654", Expect::nearest},  // the smallest
      // Near the largest and the smallest double.
      {"1.7976931348623157e308", Expect::nearest},
      {"1.7976931348623158e308", Expect::nearest},
      {"17976931348623157" + zeros.substr(0, 292), Expect::nearest},
      {"2.2250738585072011e-308", Expect::nearest},
      {"2.2250738585072012e-308", Expect::nearest},
      {"4.9406564584124654e-324", Expect::nearest},
      {"2.4703282292062328e-324", Expect::nearest},
      {"1e-320", Expect::nearest},
      {"2.4703282292062327e-324", Expect::zero},
      {"1e-400", Expect::zero},
      {"-1e-400", Expect::zero},
      {"-100000000000000000000000e-350", Expect::zero},
      {"0.00000000000000000000000000000000000000000000000000000000001e-300", Expect::zero},
      {"1e-99999999999999999", Expect::zero},
      {"1e309", Expect::outOfRange},
      {"1.7976931348623159e308", Expect::outOfRange},
      {"-17976931348623159" + zeros.substr(0, 292), Expect::outOfRange},
      {"0.0000000000000000000000001e334", Expect::outOfRange},
      {"1e99999999999999999", Expect::outOfRange},
      // Not JSON numbers, long or short.
      {"+1", Expect::invalid},
      {".5", Expect::invalid},
      {"1.", Expect::invalid},
      {"01", Expect::invalid},
      {"00000000000000000000001", Expect::invalid},
      {"-", Expect::invalid},
      {"1e", Expect::invalid},
      {"1.0000000000000000000000e+", Expect::invalid},
      {"0x1p3", Expect::invalid},
      {"1.5000000000000000000000000f", Expect::invalid},
      {"Infinity", Expect::invalid},
  };
  for (const auto& [text, expect] : cases) {
    SCOPED_TRACE(text);
    const std::string json = R"({"double":)" + text + "}";
    // Offset 10 is the first byte of the number, just after the 10-character prefix {"double": ; a
    // number out of range must also say why it was refused.
    if (expect == Expect::outOfRange || expect == Expect::invalid) {
      try {
        fromJson<MetricValue>(json);
        ADD_FAILURE() << "accepted";
      } catch (const DecodeError& error) {
        EXPECT_EQ(error.offset(), 10u);
        if (expect == Expect::outOfRange) {
          EXPECT_NE(std::string(error.what()).find("out of range for double"), std::string::npos);
        }
      }
      continue;
    }
    // The expected value starts as a zero with the input's sign, so "-1e-400" expects -0.0; for
    // nearest cases from_chars then overwrites it.
    double expected = text.front() == '-' ? -0.0 : 0.0;
    if (expect == Expect::nearest) {
      // std::from_chars is the reference, reading the same text as the JSON number; it must
      // succeed for every nearest case.
      ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
    }
    const double decoded = boost::get<double>(fromJson<MetricValue>(json));
    // Bits are compared, so both the sign of a zero and the last bit of rounding count.
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0) << decoded << " " << expected;
  }
}

// One string as written and as read back; the read-back differs from the value wherever invalid
// UTF-8 was replaced.
struct StringCase {
  const char* what;
  std::string value;
  std::string json;      // as written, quotes included
  std::string readBack;  // what decoding the text gives
};

// Each byte that is not part of valid UTF-8 becomes one U+FFFD: a cut three-byte sequence gives
// two, an overlong form two, an encoded surrogate three, a sequence above U+10FFFF four. Only the
// quote, the backslash and bytes below 0x20 are escaped; slash and DEL pass through.
const StringCase kStrings[] = {
    {"plain", "opus", R"("opus")", "opus"},
    {"empty", "", R"("")", ""},
    {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", "a\"b\\c"},
    {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")", "\b\f\n\r\t"},
    {"other control characters", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")",
     std::string("\x00\x01\x1f", 3)},
    {"slash, DEL and non-ASCII as they are", "/\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa7",
     "\"/\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa7\"", "/\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa7"},
    {"a stray byte becomes U+FFFD",
     "a\xff"
     "b",
     "\"a\xef\xbf\xbd"
     "b\"",
     "a\xef\xbf\xbd"
     "b"},
    {"a truncated sequence: one U+FFFD per byte", "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\"",
     "\xef\xbf\xbd\xef\xbf\xbd"},
    {"an overlong form", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"a surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"",
     "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"",
     "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
};

// readBack, not the original value, is compared after decoding, since replacing invalid bytes does
// not round-trip.
TEST(StringJson, EscapesOnlyWhatJsonRequiresAndReplacesInvalidUtf8) {
  for (const StringCase& c : kStrings) {
    SCOPED_TRACE(c.what);
    const MetricValue value = c.value;
    const std::string text = toJson(value);
    EXPECT_EQ(text, R"({"string":)" + c.json + "}");
    EXPECT_EQ(boost::get<std::string>(fromJson<MetricValue>(text)), c.readBack);
  }
}

// The encoder makes room for a piece of a long string at a time: escapes, multi-byte sequences
// and invalid bytes on either side of every piece's end are written as in a short string.
TEST(StringJson, LongStringsAreWrittenAsShortOnesAre) {
  const std::pair<std::string, std::string> pieces[] = {
      {"\xe2\x82\xac", "\xe2\x82\xac"},  // a sequence of three bytes
      {"\xf0\x9f\x8e\xa7", "\xf0\x9f\x8e\xa7"},
      {"\x01", "\\u0001"},
      {"\"", "\\\""},
      {"\xff", "\xef\xbf\xbd"},
  };
  // The lengths fall just below, at and just past the marks at 1024 and 2048 bytes, plus 3000;
  // shifts of 0 to 3 move the pieces' alignment so that, for pieces of up to four bytes, some copy
  // straddles each mark.
  for (const std::size_t length : {1023u, 1024u, 1025u, 2047u, 3000u}) {
    for (const auto& [piece, written] : pieces) {
      for (std::size_t shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(std::to_string(length) + " bytes, piece of " + std::to_string(piece.size()) +
                     " bytes shifted by " + std::to_string(shift));
        // The piece repeated from `shift` on, so that one stands across each 1024-byte mark.
        std::string value(shift, 'a');
        std::string expected = value;
        // Whole pieces are appended until the value reaches `length`, so it can run past it by up
        // to one piece less a byte; the expected text grows in step.
        while (value.size() < length) {
          value += piece;
          expected += written;
        }
        EXPECT_EQ(toJson(MetricValue(value)), R"({"string":")" + expected + "\"}");
      }
    }
  }
  // Every byte escaped at its longest: six bytes each.
  const std::string controls(5000, '\x1f');
  std::string escaped;
  for (std::size_t i = 0; i < controls.size(); ++i) escaped += "\\u001f";
  EXPECT_EQ(toJson(MetricValue(controls)), R"({"string":")" + escaped + "\"}");
}

TEST(StringJson, UnicodeEscapesInTheInputAreDecoded) {
  const MetricValue value = fromJson<MetricValue>(R"({"string":"\u00e9\ud83c\udfa7\/"})");
  EXPECT_EQ(boost::get<std::string>(value), "\xc3\xa9\xf0\x9f\x8e\xa7/");
}

// ---------------------------------------------------------------------------
// Client errors, diagnostic events, time stamps.

TEST(ClientErrorJson, ExactTextAndRoundTrips) {
  // Without description, code, HTTP code or data, those four members are written as null;
  // enumerations are written by name, such as ice.failed for ice_failed.
  const ClientError plain(error::category::media, error::name::ice_failed, error::severity::fatal,
                          ClientError::shown_to_user::no);
  EXPECT_EQ(toJson(plain),
            R"({"category":"media","name":"ice.failed","severity":"fatal","shownToUser":"no",)"
            R"("errorDescription":null,"errorCode":null,"httpCode":null,"errorData":null})");

  ClientError detailed(error::category::signaling, error::name::media_engine,
                       error::severity::non_fatal, ClientError::shown_to_user::yes, "", 0, -1);
  // The same data line is added twice; the round trip below requires the decoded error to encode
  // to the same text as withData.
  ClientError withData = detailed;
  withData.add_errorData("line one");
  withData.add_errorData("line one");
  // severity and shownToUser outside their enumerations are written as their integers, 7 and -3,
  // while a category or name outside its table makes the encoder throw, as the JsonEncoder test
  // shows.
  ClientError outsideEnumerations(error::category::expected, error::name::other,
                                  static_cast<error::severity>(7),
                                  static_cast<ClientError::shown_to_user>(-3));
  // The smallest int64 as errorCode checks the widest negative integer of this record.
  outsideEnumerations.errorCode(kInt64Min);
  EXPECT_NE(toJson(outsideEnumerations).find(R"("severity":7,"shownToUser":-3)"),
            std::string::npos);

  for (const ClientError& error : {plain, detailed, withData, outsideEnumerations}) {
    expectRoundTrip(error);
  }
}

TEST(ClientErrorJson, PresentButEmptyDataLinesStayPresent) {
  // An empty array and an empty string are values, not absences: both optionals must hold them,
  // and the array must be written back as [] rather than null.
  const ClientError error = fromJson<ClientError>(R"({"errorData":[],"errorDescription":""})");
  ASSERT_TRUE(error.errorData().has_value());
  EXPECT_TRUE(error.errorData()->empty());
  EXPECT_EQ(error.errorDescription(), tl::optional<std::string>(""));
  EXPECT_NE(toJson(error).find(R"("errorData":[])"), std::string::npos);
  expectRoundTrip(error);
}

TEST(ClientErrorJson, SeverityAndShownToUserAlsoReadFromIntegers) {
  // Integers are accepted for these two fields: 1 reads as non_fatal and 0 as yes; encoding again
  // writes the names.
  const ClientError error = fromJson<ClientError>(R"({"severity":1,"shownToUser":0})");
  EXPECT_FALSE(error.fatal());
  EXPECT_TRUE(error.shownToUser());
  EXPECT_EQ(
      toJson(error).find(R"("severity":"non_fatal","shownToUser":"yes")") != std::string::npos,
      true);
}

DiagnosticEvent sampleDiagnosticEvent() {
  // 1,500,000,000 ns is 1.5 s after the epoch, written as 00:00:01.500000000Z; every optional
  // member of the event is set.
  DiagnosticEvent event(DiagnosticEvent::Name::client_ice_end, at(1'500'000'000));
  event.mediaType = MediaType::share_audio;
  event.errors.emplace_back(error::category::media, error::name::ice_failed,
                            error::severity::non_fatal, ClientError::shown_to_user::no, "x", 2);
  event.reachabilityStatus(ReachabilityStatus::partial_success);
  return event;
}

TEST(DiagnosticEventJson, ExactTextAndRoundTrips) {
  const DiagnosticEvent bare(DiagnosticEvent::Name::client_muted, at(0));
  // A bare event: no media type, no errors, no reachability status, reachable written as false,
  // and the time with all nine fraction digits.
  EXPECT_EQ(toJson(bare),
            R"({"name":"client.muted","reachable":false,"mediaType":null,"errors":[],)"
            R"("reachabilityStatus":null,"time":"1970-01-01T00:00:00.000000000Z"})");
  const DiagnosticEvent full = sampleDiagnosticEvent();
  // rfind with position 0 tests only whether the text begins with this prefix.
  EXPECT_EQ(
      toJson(full).rfind(
          R"({"name":"client.ice.end","reachable":true,"mediaType":"share_audio","errors")", 0),
      0u);
  EXPECT_NE(
      toJson(full).find(
          R"("reachabilityStatus":"partial-success","time":"1970-01-01T00:00:01.500000000Z"})"),
      std::string::npos);
  expectRoundTrip(bare);
  expectRoundTrip(full);
}

TEST(DiagnosticEventJson, ReachableIsReadAsWrittenNotDerived) {
  // reachable false is kept as read although the status says all-success: the decoder does not
  // recompute it.
  const DiagnosticEvent event =
      fromJson<DiagnosticEvent>(R"({"reachabilityStatus":"all-success","reachable":false})");
  EXPECT_EQ(event.reachabilityStatus(), tl::optional(ReachabilityStatus::all_success));
  EXPECT_FALSE(event.reachable);
}

struct TimeCase {
  std::int64_t nanoseconds;
  const char* text;
};

// The last two cases are the ends of the int64 nanosecond range; -1 ns is the last nanosecond of
// the day before the epoch, so times before it are written as dates, not with a minus sign.
const TimeCase kTimes[] = {
    {0, "1970-01-01T00:00:00.000000000Z"},
    {-1, "1969-12-31T23:59:59.999999999Z"},
    {1'797'119'506'123'456'789, "2026-12-12T23:51:46.123456789Z"},
    {951'782'400'000'000'000, "2000-02-29T00:00:00.000000000Z"},
    {kInt64Max, "2262-04-11T23:47:16.854775807Z"},
    {kInt64Min, "1677-09-21T00:12:43.145224192Z"},
};

TEST(TimeJson, Rfc3339InUtcWithNineFractionDigits) {
  for (const TimeCase& c : kTimes) {
    SCOPED_TRACE(c.text);
    const DiagnosticEvent event(DiagnosticEvent::Name::client_muted, at(c.nanoseconds));
    const std::string text = toJson(event);
    // The time must appear quoted under "time" and read back to the same nanosecond.
    EXPECT_NE(text.find(std::string("\"time\":\"") + c.text + "\""), std::string::npos) << text;
    EXPECT_EQ(fromJson<DiagnosticEvent>(text).time(), at(c.nanoseconds));
  }
}

TEST(TimeJson, ReadsFewerDigitsLowerCaseAndNumericOffsets) {
  // An offset is subtracted to reach UTC: 00:51:46+01:00 is 23:51:46Z, and 23:21:46-00:30 is
  // 23:51:46Z too; no fraction reads as zero, and one digit as tenths.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"2026-12-12T23:51:46Z", 1'797'119'506'000'000'000},
      {"2026-12-12t23:51:46z", 1'797'119'506'000'000'000},
      {"2026-12-12T23:51:46.1Z", 1'797'119'506'100'000'000},
      {"2026-12-13T00:51:46.123456789+01:00", 1'797'119'506'123'456'789},
      {"2026-12-12T23:21:46-00:30", 1'797'119'506'000'000'000},
      {"1970-01-01T00:00:00-00:00", 0},
  };
  for (const auto& [text, nanoseconds] : cases) {
    SCOPED_TRACE(text);
    const auto event = fromJson<DiagnosticEvent>(std::string(R"({"time":")") + text + "\"}");
    EXPECT_EQ(event.time(), at(nanoseconds));
  }
}

TEST(TimeJson, RejectsAnythingButAStrictRfc3339TimeWithinTheClock) {
  // Offset 8 is the opening quote of the time string, after the 8-character prefix {"time": ; the
  // error points at the value as a whole, not at the part of it that is wrong.
  const char* const bad[] = {
      "2026-02-29T00:00:00Z",  // not a leap year
      "2026-13-01T00:00:00Z",
      "2026-12-32T00:00:00Z",
      "2026-00-10T00:00:00Z",
      "2026-12-12T24:00:00Z",
      "2026-12-12T23:60:00Z",
      "2026-12-12T23:59:60Z",             // no leap seconds on this clock
      "2026-12-12T23:59:59.1234567890Z",  // ten fraction digits
      "2026-12-12T23:59:59.Z",
      "2026-12-12T23:59:59",  // no offset
      "2026-12-12T23:59:59+24:00",
      "2026-12-12T23:59:59+01:60",
      "2026-12-12T23:59:59+0100",
      "2026-12-12 23:59:59Z",
      "2026-12-12T23:59:59Z ",
      "26-12-12T23:59:59Z",
      "1677-09-21T00:12:43.145224191Z",  // one tick before the clock's range
      "2262-04-11T23:47:16.854775808Z",  // one tick after it
      "1600-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      fromJson<DiagnosticEvent>(std::string(R"({"time":")") + text + "\"}");
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.path(), "/time");
      EXPECT_EQ(error.offset(), 8u);
    }
  }
}

// ---------------------------------------------------------------------------
// Metric values and analytics events.

struct MetricCase {
  const char* what;
  MetricValue value;
  const char* text;
};

// A function-local static builds the table once, on the first call, so its MetricValues are
// constructed only when a test asks for them.
const std::vector<MetricCase>& metricCases() {
  // The map case lists "b" before "a~/\"" yet the expected text writes "a~/\"" first: members come
  // out in the map's key order; inside the name only the quote is escaped, not ~ or /.
  static const std::vector<MetricCase> cases = {
      {"bool", Bool(true), R"({"bool":true})"},
      {"default", MetricValue(), R"({"bool":false})"},
      {"seconds", std::chrono::seconds(-240), R"({"seconds":-240})"},
      {"int", std::numeric_limits<long long>::min(), R"({"int":-9223372036854775808})"},
      {"uint", std::numeric_limits<unsigned long long>::max(), R"({"uint":18446744073709551615})"},
      {"double", -0.0, R"({"double":-0})"},
      {"string", std::string("x"), R"({"string":"x"})"},
      {"ints", std::vector<long long>{1, -1}, R"({"ints":[1,-1]})"},
      {"empty ints", std::vector<long long>{}, R"({"ints":[]})"},
      {"doubles", std::vector<double>{1.5, kInf}, R"({"doubles":[1.5,"Infinity"]})"},
      {"empty doubles", std::vector<double>{}, R"({"doubles":[]})"},
      {"strings", std::vector<std::string>{"a", ""}, R"({"strings":["a",""]})"},
      {"empty strings", std::vector<std::string>{}, R"({"strings":[]})"},
      {"list", MetricList{MetricValue(1LL), MetricValue(MetricList{})},
       R"({"list":[{"int":1},{"list":[]}]})"},
      {"empty list", MetricList{}, R"({"list":[]})"},
      {"map", Metrics{{"b", MetricValue(Metrics{})}, {"a~/\"", MetricValue(2ULL)}},
       R"({"map":{"a~/\"":{"uint":2},"b":{"map":{}}}})"},
      {"empty map", Metrics{}, R"({"map":{}})"},
  };
  // The reference is to the static table, which stays valid for the rest of the program.
  return cases;
}

// Integers of every length, on either side of each power of ten, as std::to_string writes them.
TEST(IntegerJson, EveryLengthIsWrittenInFull) {
  // Starts with zero and both int64 ends; the loop adds p-1, p and p+1 and their negatives for
  // each power p of ten.
  std::vector<long long> values = {0, kInt64Min, kInt64Max};
  for (long long power = 1;; power *= 10) {
    for (const long long value : {power - 1, power, power + 1}) {
      values.push_back(value);
      values.push_back(-value);
    }
    // The check comes after the pushes, so the last power used is 10^18: it exceeds kInt64Max /
    // 10, about 9.2·10^17, and the loop stops before another multiplication could overflow.
    if (power > kInt64Max / 10) break;
  }
  for (const long long value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(toJson(MetricValue(value)), R"({"int":)" + std::to_string(value) + "}");
    // The same value inside a list also checks the array writer's path for integers.
    EXPECT_EQ(toJson(MetricValue(std::vector<long long>{value, value})),
              R"({"ints":[)" + std::to_string(value) + "," + std::to_string(value) + "]}");
  }
  // 10^19 lies above every int64 and fits only the unsigned alternative.
  for (const unsigned long long value :
       {0ULL, 9ULL, 10ULL, 99ULL, 100ULL, 10'000'000'000'000'000'000ULL,
        std::numeric_limits<unsigned long long>::max()}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(toJson(MetricValue(value)), R"({"uint":)" + std::to_string(value) + "}");
  }
}

TEST(MetricValueJson, EveryAlternativeHasItsOwnMemberAndComesBackEqual) {
  for (const MetricCase& c : metricCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toJson(c.value), c.text);
    const MetricValue decoded = fromJson<MetricValue>(c.text);
    // which() is compared on its own so that a failure says plainly when a value came back as
    // another alternative, such as an int read as a uint.
    EXPECT_EQ(decoded.which(), c.value.which());
    EXPECT_TRUE(decoded == c.value);
    std::ostringstream out;
    out << c.value;  // found through Bool, ahead of Boost's own output
    EXPECT_EQ(out.str(), c.text);
  }
}

AnalyticsEvent sampleAnalyticsEvent() {
  // at(-5) puts the trigger time 5 ns before the epoch; the metrics cover seconds, a map nesting a
  // list, and a NaN inside a doubles list.
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus, at(-5));
  event.add_metric("in_call", std::chrono::seconds(240));
  event.add_metric(
      "sum",
      Metrics{{"calls", MetricValue(2LL)},
              {"nested", MetricList{MetricValue(std::string("\n")), MetricValue(Metrics{})}}});
  event.add_metric("idle", std::vector<double>{kNaN});
  return event;
}

TEST(AnalyticsEventJson, ExactTextAndRoundTrip) {
  const AnalyticsEvent empty(AnalyticsEvent::event_name::UsageStatus, at(0));
  EXPECT_EQ(
      toJson(empty),
      R"({"name":"UsageStatus","triggerTime":"1970-01-01T00:00:00.000000000Z","metrics":{}})");
  expectRoundTrip(empty);

  const AnalyticsEvent event = sampleAnalyticsEvent();
  const std::string text = toJson(event);
  // Metrics are written in name order, idle, in_call, sum, not in the order they were added; 5 ns
  // before the epoch is written as 23:59:59.999999995Z.
  EXPECT_EQ(text,
            R"({"name":"UsageStatus","triggerTime":"1969-12-31T23:59:59.999999995Z","metrics":{)"
            R"("idle":{"doubles":["NaN"]},"in_call":{"seconds":240},"sum":{"map":{)"
            R"("calls":{"int":2},"nested":{"list":[{"string":"\n"},{"map":{}}]}}}}})");
  const AnalyticsEvent decoded = fromJson<AnalyticsEvent>(text);
  EXPECT_EQ(decoded.trigger_time(), event.trigger_time());
  // Equality is checked in parts, since the NaN metric never compares equal.
  EXPECT_EQ(decoded.get_metrics().size(), 3u);
  EXPECT_EQ(toJson(decoded), text);  // NaN never compares equal: compare the texts
}

// ---------------------------------------------------------------------------
// The encoder refuses enumeration values outside their enumerations.

TEST(JsonEncoder, ThrowsInvalidArgumentForAnEnumerationValueOutsideItsTable) {
  // Builds a ClientError with the given category and name and a fixed valid severity and
  // visibility, so only the first two can be out of range.
  const auto error = [](error::category category, error::name name) {
    return ClientError(category, name, error::severity::fatal, ClientError::shown_to_user::yes);
  };
  // Each lambda builds one value whose only enumeration outside its table is the one named; `{}`
  // gives an enumeration its zero value.
  const std::pair<const char*, std::function<std::string()>> cases[] = {
      {"category", [&] { return toJson(error(static_cast<error::category>(3), {})); }},
      {"error name", [&] { return toJson(error({}, static_cast<error::name>(-1))); }},
      {"event name",
       [] { return toJson(DiagnosticEvent(static_cast<DiagnosticEvent::Name>(37), {})); }},
      {"media type",
       [] {
         DiagnosticEvent event(DiagnosticEvent::Name::client_muted, {});
         event.mediaType = static_cast<MediaType>(4);
         return toJson(event);
       }},
      {"reachability",
       [] {
         DiagnosticEvent event(DiagnosticEvent::Name::client_muted, {});
         event.reachabilityStatus(static_cast<ReachabilityStatus>(9));
         return toJson(event);
       }},
      {"error inside an event",
       [&] {
         DiagnosticEvent event(DiagnosticEvent::Name::client_muted, {});
         event.errors.push_back(error(static_cast<error::category>(7), {}));
         return toJson(event);
       }},
      {"analytics event name",
       [] { return toJson(AnalyticsEvent(static_cast<AnalyticsEvent::event_name>(1), {})); }},
  };
  for (const auto& [what, encode] : cases) {
    SCOPED_TRACE(what);
    // The encoder must throw std::invalid_argument rather than write a number or an empty name.
    EXPECT_THROW(encode(), std::invalid_argument);
  }
}

// ---------------------------------------------------------------------------
// Bad input: every kind is a DecodeError naming the path and the offset.

struct BadInput {
  // Each case: a decode call for one type, its input, the JSON Pointer the error must name, the
  // byte offset it must report, a part of its message, and the options.
  const char* what;
  std::function<void(std::string_view, const DecodeOptions&)> decode;
  std::string input;
  std::string path;
  std::size_t offset;
  std::string message;  // a part of what() after the path
  // In the table, braces such as {256, true} or {256, false, 5} set maxDepth, ignoreUnknownFields
  // and maxElements in that order; cases without them use the defaults.
  DecodeOptions options = {};
};

template <class T>
std::function<void(std::string_view, const DecodeOptions&)> as() {
  // Wraps fromJson<T> so that cases for different types share one function type; the decoded value
  // is dropped, since only a throw matters.
  return [](std::string_view input, const DecodeOptions& options) { fromJson<T>(input, options); };
}

const std::vector<BadInput>& badInputs() {
  using Stream = MQEIntervalStreamTransmitCommon;
  using Common = MQEIntervalSessionCommon;
  // Offsets are zero-based byte positions: where the input ends when it is cut short (12 for the
  // 12-byte {"latest1":1), the bad byte itself for invalid UTF-8, the opening quote of a refused
  // member name, and the first byte of a value of the wrong kind.
  static const std::vector<BadInput> cases = {
      // Not JSON, or not one JSON value.
      {"empty input", as<Stream>(), "", "", 0, "empty input"},
      {"white space only", as<Stream>(), " \n ", "", 0, "empty input"},
      // Cut short: the path names the member or element being read.
      {"truncated object", as<Stream>(), R"({"latest1":1)", "/latest1", 12, "ended early"},
      {"truncated in a string", as<Stream>(), R"({"latest3":"ab)", "/latest3", 11,
       "unclosed string"},
      {"truncated after a colon", as<Stream>(), R"({"latest1":)", "/latest1", 11, "ended early"},
      {"truncated after a name", as<Common>(), R"({"key")", "/key", 6, "ended early"},
      {"truncated in a name", as<Common>(), R"({"ke)", "", 1, "unclosed string"},
      {"truncated after a comma", as<Common>(), R"({"key":1,)", "", 9, "ended early"},
      {"truncated in a list", as<Stream>(), R"({"union1":[1,2)", "/union1/1", 14, "ended early"},
      {"truncated after a comma in a list", as<Stream>(), R"({"union1":[1,)", "/union1/1", 13,
       "ended early"},
      {"truncated after a bracket", as<Stream>(), R"({"union1":[)", "/union1/0", 11, "ended early"},
      {"truncated in a literal", as<DiagnosticEvent>(), R"({"reachable":tr)", "/reachable", 15,
       "ended early"},
      {"truncated after a nested object",
       as<Common>(),
       R"({"x":{"y":1})",
       "/x",
       12,
       "ended early",
       {256, true}},
      {"truncated after an escaped name", as<Common>(), R"({"k\u0065y":)", "/key", 12,
       "ended early"},
      {"truncated deep in a metric", as<MetricValue>(), R"({"map":{"a/b":{"list":[{"int":1},)",
       "/map/a~1b/list/1", 33, "ended early"},
      // Cut short at or after a backslash: JSON escapes only inside strings.
      {"backslash and quote after a brace", as<MQEInterval>(), "{\\\"", "", 1,
       "backslash outside a string"},
      {"backslash after a colon", as<Common>(), R"({"key":\)", "/key", 7,
       "backslash outside a string"},
      {"backslash ending a string", as<Stream>(), R"({"latest3":"a\)", "/latest3", 11,
       "unclosed string"},
      {"escaped quote ending a string", as<Stream>(), R"({"latest3":"a\")", "/latest3", 11,
       "unclosed string"},
      {"escaped backslash ending a string", as<Stream>(), R"({"latest3":"a\\")", "/latest3", 16,
       "ended early"},
      {"escaped quote ending a name", as<Stream>(), R"({"a\")", "", 1, "unclosed string"},
      {"cut inside a unicode escape", as<Stream>(), R"({"latest3":"\u00)", "/latest3", 11,
       "unclosed string"},
      {"missing comma", as<Stream>(), R"({"latest1":1 "add1":2})", "", 13, "malformed JSON"},
      {"missing colon", as<Stream>(), R"({"latest1" 1})", "", 11, "malformed JSON"},
      {"trailing comma", as<Stream>(), R"({"union1":[1,]})", "/union1/1", 13, "malformed JSON"},
      {"trailing content", as<Stream>(), R"({} {})", "", 3, "trailing content"},
      {"trailing garbage", as<Stream>(), "{}x", "", 2, "trailing content"},
      {"trailing scalar", as<Stream>(), "{} null", "", 3, "trailing content"},
      {"extra closing brace", as<Stream>(), R"({"add1":1}})", "", 10, "trailing content"},
      {"invalid UTF-8 in a string", as<Stream>(), "{\"latest3\":\"a\xff\"}", "/latest3", 13,
       "invalid UTF-8"},
      {"invalid UTF-8 in a nested string", as<DiagnosticEvent>(),
       "{\"errors\":[{},{\"errorData\":[\"\xc3\"]}]}", "/errors/1/errorData/0", 29,
       "invalid UTF-8"},
      {"invalid UTF-8 in a name", as<Stream>(), "{\"add1\":1,\"a\xff\":1}", "", 12,
       "invalid UTF-8"},
      {"invalid UTF-8 outside strings", as<Stream>(), "{\xc3}", "", 1, "invalid UTF-8"},
      {"unescaped control character", as<Stream>(), "{\"latest3\":\"a\x01\"}", "/latest3", 13,
       "unescaped control character"},
      {"lone surrogate escape", as<Stream>(), R"({"latest3":"\ud800"})", "/latest3", 11,
       "invalid string escape"},
      {"invalid literal", as<Stream>(), R"({"latest2":nul})", "/latest2", 11, "invalid literal"},
      {"invalid number", as<Stream>(), R"({"latest1":01})", "/latest1", 11, "invalid number"},
      // Values of the wrong kind.
      {"top-level array", as<Stream>(), "[]", "", 0, "expected an object"},
      {"top-level number", as<MetricValue>(), "5", "", 0, "expected an object"},
      {"string for an integer", as<Stream>(), R"({"add1":"1"})", "/add1", 8, "expected an integer"},
      {"null for an integer", as<Stream>(), R"({"add1":null})", "/add1", 8, "expected an integer"},
      {"number for a string", as<Stream>(), R"({"latest3":1})", "/latest3", 11,
       "expected a string"},
      {"object for a list", as<Stream>(), R"({"union1":{}})", "/union1", 10, "expected an array"},
      {"list for a record", as<MQEIntervalSessionTransmit>(), R"({"common":[]})", "/common", 10,
       "expected an object"},
      {"number for a bool", as<MQEIntervalStreamReceiveVideo>(), R"({"optMax1":1})", "/optMax1", 11,
       "expected true or false"},
      {"bool for a double", as<MQEIntervalSessionTransmit>(), R"({"optMax2":true})", "/optMax2", 11,
       "expected a number"},
      {"unknown double name", as<MQEIntervalSessionTransmit>(), R"({"optMax2":"nan"})", "/optMax2",
       11, "expected a number"},
      // Integers that do not fit their field.
      {"uint8 too large", as<Common>(), R"({"key":256})", "/key", 7,
       "integer out of range for uint8"},
      {"uint8 negative", as<Common>(), R"({"key":-1})", "/key", 7,
       "integer out of range for uint8"},
      {"uint16 too large", as<MQEIntervalSessionReceiveAudio>(), R"({"keep1":65536})", "/keep1", 9,
       "integer out of range for uint16"},
      {"uint32 too large", as<Common>(), R"({"latest4":4294967296})", "/latest4", 11,
       "integer out of range for uint32"},
      {"int64 too large", as<Stream>(), R"({"add1":9223372036854775808})", "/add1", 8,
       "integer out of range for int64"},
      {"int64 too small", as<Stream>(), R"({"add1":-9223372036854775809})", "/add1", 8,
       "integer out of range for int64"},
      {"uint64 negative", as<MetricValue>(), R"({"uint":-1})", "/uint", 8,
       "integer out of range for uint64"},
      {"fraction", as<Stream>(), R"({"add1":1.0})", "/add1", 8, "without fraction or exponent"},
      {"exponent", as<Stream>(), R"({"add1":1e2})", "/add1", 8, "without fraction or exponent"},
      {"fraction in a list", as<Stream>(), R"({"union1":[1,2.5]})", "/union1/1", 13,
       "without fraction or exponent"},
      {"double out of range", as<MetricValue>(), R"({"double":1e400})", "/double", 10,
       "number out of range for double"},
      // Unknown and duplicate members.
      {"unknown member", as<Stream>(), R"({"latest1":1,"latest4":2})", "/latest4", 13,
       "unknown member \"latest4\""},
      {"duplicate member", as<Stream>(), R"({"add1":1,"add1":2})", "/add1", 10,
       "duplicate member \"add1\""},
      {"duplicate after unescaping", as<Common>(), R"({"key":1,"k\u0065y":2})", "/key", 9,
       "duplicate member \"key\""},
      {"duplicate even when unknown members are ignored",
       as<Common>(),
       R"({"key":1,"key":2})",
       "/key",
       9,
       "duplicate member",
       {256, true}},
      {"duplicate unknown member, ignored",
       as<Common>(),
       R"({"x":1,"key":2,"x":3})",
       "/x",
       15,
       "duplicate member \"x\"",
       {256, true}},
      {"duplicate unknown member after unescaping",
       as<Common>(),
       R"({"x":1,"\u0078":3})",
       "/x",
       7,
       "duplicate member \"x\"",
       {256, true}},
      {"duplicate inside an ignored member",
       as<Common>(),
       R"({"x":{"a":[{"b":1,"b":2}]}})",
       "/x/a/0/b",
       18,
       "duplicate member \"b\"",
       {256, true}},
      {"duplicate unknown member of a nested record",
       as<MQEIntervalSessionTransmit>(),
       R"({"common":{"y":[],"y":{}}})",
       "/common/y",
       18,
       "duplicate member \"y\"",
       {256, true}},
      {"duplicate unknown member of a client error",
       as<DiagnosticEvent>(),
       R"({"errors":[{"z":null,"z":null}]})",
       "/errors/0/z",
       21,
       "duplicate member \"z\"",
       {256, true}},
      {"duplicate in a client error", as<ClientError>(), R"({"name":"other","name":"other"})",
       "/name", 16, "duplicate member"},
      {"duplicate key in a metric map", as<MetricValue>(),
       R"({"map":{"a":{"int":1},"a":{"int":2}}})", "/map/a", 22, "duplicate member \"a\""},
      {"duplicate metric of an event", as<AnalyticsEvent>(),
       R"({"metrics":{"sum":{"int":1},"sum":{"int":2}}})", "/metrics/sum", 28, "duplicate member"},
      {"malformed content of an ignored member",
       as<Common>(),
       R"({"x":[1,tru]})",
       "/x/1",
       8,
       "invalid literal",
       {256, true}},
      // Enumerations.
      {"unknown category", as<ClientError>(), R"({"category":"Media"})", "/category", 12,
       "unknown error::category \"Media\""},
      {"unknown error name", as<ClientError>(), R"({"name":"ice_failed"})", "/name", 8,
       "unknown error::name"},
      {"unknown severity", as<ClientError>(), R"({"severity":"Fatal"})", "/severity", 12,
       "unknown severity"},
      {"severity beyond int32", as<ClientError>(), R"({"severity":2147483648})", "/severity", 12,
       "integer out of range for int32"},
      {"unknown event name", as<DiagnosticEvent>(), R"({"name":"client.ice.End"})", "/name", 8,
       "unknown DiagnosticEvent::Name"},
      {"unknown media type", as<DiagnosticEvent>(), R"({"mediaType":"Audio"})", "/mediaType", 13,
       "unknown MediaType"},
      {"unknown reachability", as<DiagnosticEvent>(), R"({"reachabilityStatus":"all_false"})",
       "/reachabilityStatus", 22, "unknown ReachabilityStatus"},
      {"error inside an event", as<DiagnosticEvent>(), R"({"errors":[{},{"category":"x"}]})",
       "/errors/1/category", 26, "unknown error::category"},
      {"unknown analytics event", as<AnalyticsEvent>(), R"({"name":"Usage"})", "/name", 8,
       "unknown AnalyticsEvent::event_name"},
      // Metric values and names.
      {"metric without a member", as<MetricValue>(), "{}", "", 0, "expected one member"},
      {"metric with two members", as<MetricValue>(), R"({"int":1,"uint":2})", "", 9,
       "one member only"},
      // A list's or map's object with a second member: the path is the object's, as for a scalar.
      {"list with a second member", as<MetricValue>(), R"({"list":[],"int":1})", "", 11,
       "one member only"},
      {"map with a second member, in a list", as<MetricValue>(), R"({"list":[{"map":{},"x":1}]})",
       "/list/0", 19, "one member only"},
      {"unknown alternative", as<MetricValue>(), R"({"list":[{"float":1}]})", "/list/0/float", 10,
       "unknown MetricValue alternative \"float\""},
      {"wrong kind inside a list", as<MetricValue>(), R"({"list":[{"bool":1}]})", "/list/0/bool",
       17, "expected true or false"},
      {"path segments escaped", as<MetricValue>(), R"({"map":{"a/b~":{"int":"1"}}})",
       "/map/a~1b~0/int", 22, "expected an integer"},
      {"control characters in a name", as<MetricValue>(),
       R"({"map":{"\u0000":{"int":1},"\u0000":{"int":2}}})", std::string("/map/\0", 6), 27,
       R"(duplicate member "\u0000")"},
      {"metric name not allowed", as<AnalyticsEvent>(),
       R"({"metrics":{"in_call":{"int":1},"In_call":{"int":2}}})", "/metrics/In_call", 32,
       "metric name \"In_call\" is not allowed for UsageStatus"},
      {"metric name not allowed, even when unknown members are ignored",
       as<AnalyticsEvent>(),
       R"({"metrics":{"bogus":{"int":1}},"name":"UsageStatus"})",
       "/metrics/bogus",
       12,
       "not allowed",
       {256, true}},
      // Nesting.
      {"deeper than maxDepth",
       as<MetricValue>(),
       R"({"list":[{"list":[]}]})",
       "/list/0/list",
       17,
       "nesting deeper than maxDepth",
       {3, false}},
      {"deeper than maxDepth in a record",
       as<MQEIntervalSessionTransmitAudio>(),
       R"({"streams":[{"common":{"union1":[]}}]})",
       "/streams/0/common/union1",
       32,
       "nesting deeper than maxDepth",
       {4, false}},
      // Elements, counted over the whole document; each case holds one more than its limit.
      {"more stream records than maxElements",
       as<MQEInterval>(),
       R"({"transmitAudioSessions":[{"streams":[{},{}]},{"streams":[{},{}]}]})",
       "/transmitAudioSessions/1/streams/1",
       61,
       "more than 5 array elements and map entries (maxElements)",
       {256, false, 5}},
      {"more list values than maxElements",
       as<Stream>(),
       R"({"union1":[1,2,3]})",
       "/union1/2",
       15,
       "more than 2 array elements",
       {256, false, 2}},
      {"no element at all allowed",
       as<ClientError>(),
       R"({"errorData":["a"]})",
       "/errorData/0",
       14,
       "more than 0 array elements",
       {256, false, 0}},
      {"more errors than maxElements",
       as<DiagnosticEvent>(),
       R"({"errors":[{"errorData":[]},{}]})",
       "/errors/1",
       28,
       "more than 1 array elements",
       {256, false, 1}},
      {"more metric entries than maxElements",
       as<AnalyticsEvent>(),
       R"({"metrics":{"sum":{"map":{"a":{"int":1}}},"in_call":{"ints":[1]}}})",
       "/metrics/in_call",
       52,
       "more than 2 array elements",
       {256, false, 2}},
      {"more nested metrics than maxElements",
       as<MetricValue>(),
       R"({"list":[{"list":[{"int":1}]},{"int":2}]})",
       "/list/1",
       30,
       "more than 2 array elements",
       {256, false, 2}},
  };
  // Depth counts every object and array: in the first depth case the metric, its list, the element
  // and the inner list make four levels against 3, reported at byte 17, the inner list's bracket.
  // Elements count across the document: the sessions' 2 plus 2 streams each make six against 5,
  // failing at /transmitAudioSessions/1/streams/1.
  return cases;
}

TEST(JsonDecoder, RejectsEveryKindOfBadInputWithItsPathAndOffset) {
  for (const BadInput& c : badInputs()) {
    SCOPED_TRACE(c.what);
    try {
      c.decode(c.input, c.options);
      ADD_FAILURE() << "accepted: " << c.input;
    } catch (const DecodeError& error) {
      // Path, offset, a prefix, the message and a "(byte N)" suffix are all checked, so what()
      // must read "<path>: <message> ... (byte <offset>)".
      EXPECT_EQ(error.path(), c.path);
      EXPECT_EQ(error.offset(), c.offset);
      const std::string what = error.what();
      // A path holding a NUL byte, from the control-character case, is left out of the prefix
      // check.
      if (c.path.find('\0') == std::string::npos) {
        EXPECT_EQ(what.rfind(c.path + ": ", 0), 0u) << what;
      }
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find("(byte " + std::to_string(c.offset) + ")"), std::string::npos) << what;
    }
  }
}

// Every document cut short, as it is or with a backslash or quote after the cut, is a
// DecodeError: the decoder's own look at input that simdjson refused stays within the input (the
// sanitizer build checks) and takes a backslash for an escape only inside a string. On a fresh
// thread, cut by cut from the shortest: nothing after the input is left from a longer one.
TEST(JsonDecoder, EveryCutWithOrWithoutAnEscapeAfterItIsRejected) {
  // Every escape the encoder writes, quote, backslash, newline and a control byte, plus a two-byte
  // letter and a lone backslash data line, so that some cut falls inside each of them.
  ClientError escapes(error::category::media, error::name::other, error::severity::fatal,
                      ClientError::shown_to_user::no, "quote \" backslash \\ \xc3\xa9\n\x01", 7);
  escapes.add_errorData("\\");
  // The fourth document is written by hand, with unknown members x and z nesting escapes, arrays,
  // objects and literals, so cuts also land inside skipped members.
  const std::pair<std::function<void(std::string_view, const DecodeOptions&)>, std::string>
      documents[] = {
          {as<ClientError>(), toJson(escapes)},
          {as<DiagnosticEvent>(), toJson(sampleDiagnosticEvent())},
          {as<AnalyticsEvent>(), toJson(sampleAnalyticsEvent())},
          {as<MQEIntervalStreamTransmitCommon>(),
           R"({"x\"":{"y\\":["\\\"",[],{}]},"union1":[1,-2.5e-3],"z":[true,null]})"},
      };
  // Tails put a backslash, an escaped quote, an escaped backslash, or a quote followed by those,
  // just after the cut, to show that a backslash counts as an escape only within a string.
  const char* const tails[] = {"", "\\", "\\\"", "\\\\", "\"\\", "\"\\\""};
  std::thread([&] {
    for (const auto& [decode, document] : documents) {
      // Every proper prefix, from the empty input to one byte short; the whole document is never
      // decoded here.
      for (std::size_t cut = 0; cut < document.size(); ++cut) {
        for (const char* const tail : tails) {
          const std::string input = document.substr(0, cut) + tail;
          SCOPED_TRACE(input);
          try {
            // {256, true} ignores unknown members, which the fourth document has.
            decode(input, {256, true});
            ADD_FAILURE() << "accepted";
          } catch (const DecodeError& error) {
            // Even for input that ends inside an escape, the reported offset lies within the input
            // or just past its last byte.
            EXPECT_LE(error.offset(), input.size());
            // Only cuts without a tail have a known set of messages; with a tail, other errors
            // such as a backslash outside a string are also right.
            if (*tail == '\0') {
              const std::string what = error.what();
              EXPECT_TRUE(what.find("ended early") != std::string::npos ||
                          what.find("unclosed string") != std::string::npos ||
                          what.find("invalid UTF-8") != std::string::npos ||
                          what.find("empty input") != std::string::npos)
                  << what;
            }
          }
        }
      }
    }
  }).join();
}

TEST(JsonDecoder, ExactlyMaxDepthIsAccepted) {
  // 1: the metric's object, 2: its list, 3: the element's object, 4: its list.
  EXPECT_NO_THROW(fromJson<MetricValue>(R"({"list":[{"list":[]}]})", {4, false}));
  // Five levels: the record, streams, the stream object, common and union1; the matching rejection
  // in the table had a limit of 4.
  EXPECT_NO_THROW(fromJson<MQEIntervalSessionTransmitAudio>(
      R"({"streams":[{"common":{"union1":[]}}]})", {5, false}));
}

TEST(JsonDecoder, ExactlyMaxElementsIsAccepted) {
  // The inputs of the maxElements cases above, each holding as many elements as its limit here.
  const DecodeOptions limit = {256, false, 6};
  // Each limit below is the whole document's element count; here the sessions' 2 and the streams'
  // 2 and 2 make 6.
  EXPECT_NO_THROW(fromJson<MQEInterval>(
      R"({"transmitAudioSessions":[{"streams":[{},{}]},{"streams":[{},{}]}]})", limit));
  EXPECT_NO_THROW(
      fromJson<DiagnosticEvent>(R"({"errors":[{"errorData":[]},{}]})", {256, false, 2}));
  // sum, its map entry a, in_call and the ints element make four.
  EXPECT_NO_THROW(fromJson<AnalyticsEvent>(
      R"({"metrics":{"sum":{"map":{"a":{"int":1}}},"in_call":{"ints":[1]}}})", {256, false, 4}));
  EXPECT_NO_THROW(
      fromJson<MetricValue>(R"({"list":[{"list":[{"int":1}]},{"int":2}]})", {256, false, 3}));
  // Skipped members do not count.
  EXPECT_NO_THROW(fromJson<MQEIntervalStreamTransmitCommon>(R"({"x":[1,2,{"a":[3]}],"union1":[1]})",
                                                            {256, true, 1}));
}

TEST(JsonDecoder, IgnoresUnknownMembersOnlyWhenAskedTo) {
  // Unknown members at the start and at the end, one nesting arrays and objects; only key is a
  // field of the record.
  const std::string input = R"({"extra":{"a":[1,{"b":null}],"c":"d"},"key":3,"more":-1.5e3})";
  // By default any unknown member is an error.
  EXPECT_THROW(fromJson<MQEIntervalSessionCommon>(input), DecodeError);
  const auto common = fromJson<MQEIntervalSessionCommon>(input, {256, true});
  EXPECT_EQ(common.key, 3);
  // The depth limit holds inside a skipped member too: the object and three arrays make four
  // levels against a limit of 3.
  EXPECT_THROW(fromJson<MQEIntervalSessionCommon>(R"({"x":[[[1]]]})", {3, true}), DecodeError);
}

TEST(JsonDecoder, ANameBeforeOrAfterTheMetricsDecidesWhatIsAllowed) {
  // Which metric names are allowed depends on the event's name, which may come after the metrics,
  // so both orders must decode the sum metric.
  for (const char* input : {R"({"name":"UsageStatus","metrics":{"sum":{"int":1}}})",
                            R"({"metrics":{"sum":{"int":1}},"name":"UsageStatus"})"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fromJson<AnalyticsEvent>(input).get_metrics().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Memory exhaustion: every failing allocation surfaces as std::bad_alloc, never as a
// DecodeError or a crash, and leaks nothing (the sanitizer build checks leaks). simdjson may
// also absorb a failure of an allocation the decoder does not use (its own string buffer): the
// value decoded then must be the right one.

template <class T>
long sweepDecodeFailures(const std::string& text) {
  // Each round sets a FailingAllocation with failAt and decodes; the sweep ends at the first round
  // in which no allocation failed and returns that round's number as the count of failure points.
  for (long failAt = 0;; ++failAt) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failAt);
    std::string decoded;
    bool failed = false;
    {
      test_support::FailingAllocation failing(failAt);
      try {
        const T value = fromJson<T>(text);
        // Success with a failed allocation means the failure was absorbed; the value is then
        // encoded, outside the try's failure, to be compared with the input.
        failed = failing.failed();
        // Encoding allocates: only once the planned failure is behind.
        if (failed) decoded = toJson(value);
      } catch (const std::bad_alloc&) {
        // A bad_alloc is acceptable only when the planned failure did happen.
        EXPECT_TRUE(failing.failed());
        continue;
      }
    }
    // No allocation failed: the decode needed fewer than failAt + 1 allocations, so every point
    // has been tried.
    if (!failed) return failAt;
    // The decode survived a failed allocation, so its result must encode to exactly the input
    // document.
    EXPECT_EQ(decoded, text);
  }
}

TEST(JsonDecoderAllocationFailure, EveryFailureIsBadAlloc) {
  // Each input needs many allocations: long texts, nested lists and maps, and a fold with several
  // ranges.
  const std::pair<const char*, std::function<long()>> sweeps[] = {
      {"MQEInterval",
       [] { return sweepDecodeFailures<MQEInterval>(toJson(everyFieldSet<MQEInterval>(5))); }},
      {"ClientError",
       [] {
         ClientError error(error::category::media, error::name::other, error::severity::fatal,
                           ClientError::shown_to_user::no, test_support::kLongText, 1);
         error.add_errorData(test_support::kLongText);
         return sweepDecodeFailures<ClientError>(toJson(error));
       }},
      {"DiagnosticEvent",
       [] { return sweepDecodeFailures<DiagnosticEvent>(toJson(sampleDiagnosticEvent())); }},
      {"AnalyticsEvent",
       [] { return sweepDecodeFailures<AnalyticsEvent>(toJson(sampleAnalyticsEvent())); }},
      {"IntervalFold",
       [] {
         // Numbers in two ranges, and union values beyond the first lists.
         IntervalFold fold;
         // Numbers 1, 2 and 4 leave a gap at 3, which gives two ranges.
         for (const std::int64_t n : {1, 2, 4}) fold.add(test_support::sampleInterval(n));
         return sweepDecodeFailures<IntervalFold>(toJson(fold));
       }},
      {"MetricValue",
       [] {
         const MetricValue tree =
             MetricList{MetricValue(Metrics{{test_support::kLongText, MetricValue(MetricList{})}}),
                        MetricValue(1LL), MetricValue(2LL), MetricValue(3LL), MetricValue(4LL)};
         return sweepDecodeFailures<MetricValue>(toJson(tree));
       }},
  };
  for (const auto& [what, sweep] : sweeps) {
    SCOPED_TRACE(what);
    // On a fresh thread, so that the thread's decoding workspace is allocated under the sweep.
    long failurePoints = 0;
    std::thread([&failurePoints, &run = sweep] { failurePoints = run(); }).join();
    // A count of zero would mean nothing was allocated under the sweep and nothing was tested.
    EXPECT_GT(failurePoints, 0);
    // std::endl flushes, so the count appears in order with the test framework's output.
    std::cout << "[ failure points ] decoding " << what << ": " << failurePoints << std::endl;
  }
}

// ---------------------------------------------------------------------------
// Deep trees: written and read without recursion.

TEST(JsonDeepTree, AMillionLevelsRoundTripOnAnOrdinaryStack) {
  // A million levels on an ordinary stack, so encoding, decoding and destruction must all work
  // without recursing per level.
  constexpr int kDepth = 1'000'000;
  for (const auto shape : {test_support::Shape::Lists, test_support::Shape::Maps}) {
    test_support::runOnOrdinaryStack([&] {
      AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus, at(0));
      event.add_metric("sum", test_support::deepTree(shape, kDepth));
      const std::string text = toJson(event);
      // Each level is a one-member object holding a list or a map.
      const DecodeOptions deep{2 * kDepth + 8, false};
      const AnalyticsEvent decoded = fromJson<AnalyticsEvent>(text, deep);
      EXPECT_EQ(toJson(decoded), text);

      // The substring is the "sum" value: it starts 6 bytes after "sum": begins, past the name and
      // colon, and its length drops those 6 bytes and the 2 closing braces of the metrics map and
      // the event.
      MetricValue bare = fromJson<MetricValue>(
          text.substr(text.find("\"sum\":") + 6, text.size() - text.find("\"sum\":") - 8), deep);
      // which() confirms the bare tree decoded to the same outer alternative as the metric.
      EXPECT_EQ(bare.which(), event.get_metrics().at("sum").which());
      makeShallow(bare);

      // Failing deep inside: the half-built tree is released without recursion.
      std::string truncated = text.substr(0, text.size() / 2);
      // Cut at half, the decode fails deep in the tree after building half of it.
      EXPECT_THROW(fromJson<AnalyticsEvent>(truncated, deep), DecodeError);
      // Beyond the default depth: rejected early.
      EXPECT_THROW(fromJson<AnalyticsEvent>(text), DecodeError);
    });
  }
}

// A bare tree read whole and then dropped by a fault found after it, in the document or its
// envelope, is released without recursion too.
TEST(JsonDeepTree, ATreeDroppedByAFaultAfterItIsReleasedWithoutRecursion) {
  constexpr int kDepth = 1'000'000;
  test_support::runOnOrdinaryStack([&] {
    MetricValue value = test_support::deepTree(test_support::Shape::Lists, kDepth);
    const std::string tree = toJson(value);
    makeShallow(value);
    // maxDepth again covers the million levels, so the errors below come only from what follows
    // the tree.
    const DecodeOptions deep{2 * kDepth + 8, false};
    // The trailing content comes after the whole tree has been built.
    EXPECT_THROW(fromJson<MetricValue>(tree + " x", deep), DecodeError);
    // The first line has an invalid literal after the tree; the second has no key member, so the
    // tree at /r is read and then dropped when /k is not found.
    for (const std::string& line : {R"({"r":)" + tree + R"(,"k":tru})", R"({"r":)" + tree + "}"}) {
      EXPECT_THROW(fromJson<MetricValue>(line, Envelope{"/r", "/k"}, deep), DecodeError);
    }
  });
}

// Envelopes: a record inside a larger document, and the value that groups it.

TEST(EnvelopeJson, FindsTheRecordAndTheKeyAndChecksOnlyThem) {
  const MQEInterval interval = everyFieldSet<MQEInterval>(3);
  // The record's JSON is embedded in every envelope line below.
  const std::string record = toJson(interval);
  struct Case {
    std::string line;
    std::string recordAt;
    std::string keyAt;
    std::string key;
  };
  const Case cases[] = {
      {R"({"callId":"c-1","interval":)" + record + "}", "/interval", "/callId", R"("c-1")"},
      {R"({"interval":)" + record + R"(,"callId":"c\u002d1"})", "/interval", "/callId", R"("c-1")"},
      {R"({"meta":{"call":{"id":12}},"x":[1,{"y":null}],"i":)" + record + "}", "/i",
       "/meta/call/id", "12"},
      {R"({"k":1.50,"i":)" + record + "}", "/i", "/k", "1.50"},
      {R"({"k":true,"i":)" + record + "}", "/i", "/k", "true"},
      {R"({"k":null,"i":)" + record + "}", "/i", "/k", "null"},
      {R"({"a/b":{"~":)" + record + R"(},"k":"\n\"q"})", "/a~1b/~0", "/k", R"("\n\"q")"},
      {R"([0,)" + record + R"(,"k"])", "/1", "/2", R"("k")"},
      // The other members are validated as JSON, not read as records: an unknown value there is
      // no fault.
      {R"({"other":{"deep":[1,2,{"not":"read"}]},"i":)" + record + R"(,"k":"x"})", "/i", "/k",
       R"("x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    const auto read = fromJson<MQEInterval>(c.line, Envelope{c.recordAt, c.keyAt});
    EXPECT_EQ(read.record, interval);
    EXPECT_EQ(read.key, c.key);
  }
  // An empty record pointer makes the whole document the record; with no key pointer the key is
  // empty.
  const auto bare = fromJson<MQEInterval>(record, Envelope{"", tl::nullopt});
  EXPECT_EQ(bare.record, interval);
  EXPECT_EQ(bare.key, "");
}

TEST(EnvelopeJson, ErrorsNameTheirPathFromTheRoot) {
  struct Case {
    std::string line;
    std::string path;
    std::string message;
  };
  // Each path is counted from the document root, so an error inside the record carries the
  // /interval prefix.
  const Case cases[] = {
      {R"({"callId":"c","other":{}})", "/interval", "nothing here"},
      {R"({"interval":{},"id":"c"})", "/callId", "nothing here"},
      {R"({"interval":{},"callId":{"a":1}})", "/callId", "a key is a string"},
      {R"({"interval":{},"callId":[1]})", "/callId", "a key is a string"},
      {R"({"interval":{"durationMs":"x"},"callId":"c"})", "/interval/durationMs", "expected"},
      {R"({"interval":{"receiveAudioSessions":[{"keep1":-1}]},"callId":"c"})",
       "/interval/receiveAudioSessions/0/keep1", "out of range"},
      {R"({"interval":{},"callId":"c"} trailing)", "", "trailing"},
      // Cut short: the path names what was being read where the input ends.
      {R"({"interval":{},"callId":"c")", "/callId", "ended early"},
      {R"({"interval":[],"callId":"c"})", "/interval", "expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      fromJson<MQEInterval>(c.line, Envelope{"/interval", "/callId"});
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.path(), c.path) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // A pointer without its leading slash is a caller error, std::invalid_argument, not a
  // DecodeError about the document.
  EXPECT_THROW(fromJson<MQEInterval>("{}", Envelope{"interval", tl::nullopt}),
               std::invalid_argument);
}

// Without a record path the whole document is the record; the member the key pointer goes on
// into is the envelope's key member, not an unknown member of the record, unless the record's
// type has a member of that name: then it is read as that member too.
TEST(EnvelopeJson, TheRecordIsReadWhereverItAndTheKeyStand) {
  struct Case {
    std::string line;
    std::string recordAt;
    std::string keyAt;
    std::string record;  // the JSON of the record read
    std::string key;
  };
  // The record every case expects, compared by decoding this text with no envelope.
  const std::string interval = R"({"intervalNumber":5,"durationMs":7})";
  // Without a record pointer the key member is kept out of the record; when the key names a record
  // field, such as intervalNumber, it is both key and field, and a key deep inside the record
  // removes nothing from it.
  const Case cases[] = {
      {R"({"callId":"a","intervalNumber":5,"durationMs":7})", "", "/callId", interval, R"("a")"},
      {R"({"intervalNumber":5,"durationMs":7,"callId":"a"})", "", "/callId", interval, R"("a")"},
      {R"({"\u0063allId":"a","intervalNumber":5,"durationMs":7})", "", "/callId", interval,
       R"("a")"},
      {R"({"intervalNumber":5,"meta":{"skipped":[1,{"x":null}],"call":1.50},"durationMs":7})", "",
       "/meta/call", interval, "1.50"},
      {R"({"intervalNumber":5,"durationMs":7})", "", "/intervalNumber", interval, "5"},
      {R"({"receiveAudioSessions":[{"summary":{"common":{"key":3}}}]})", "",
       "/receiveAudioSessions/0/summary/common/key",
       R"({"receiveAudioSessions":[{"summary":{"common":{"key":3}}}]})", "3"},
      {R"({"interval":{"callId":"a","intervalNumber":5,"durationMs":7}})", "/interval",
       "/interval/callId", interval, R"("a")"},
      // Member names on the paths are compared unescaped.
      {R"({"c\u0061llId":"a","\u0069nterval":{"intervalNumber":5,"durationMs":7}})", "/interval",
       "/callId", interval, R"("a")"},
      {R"({"e":[{"k":"a"},{"\u0069":{"intervalNumber":5,"durationMs":7}}]})", "/e/1/i", "/e/0/k",
       interval, R"("a")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto read = fromJson<MQEInterval>(c.line, Envelope{c.recordAt, c.keyAt});
    EXPECT_EQ(read.record, fromJson<MQEInterval>(c.record));
    EXPECT_EQ(read.key, c.key);
  }
}

// Every line is read as JSON, whole: a bad value anywhere, a record not read and checked, or a
// repeated record or key member (or one on the way to either) is a DecodeError.
TEST(EnvelopeJson, EveryFaultOfTheDocumentIsADecodeError) {
  struct Case {
    std::string line;
    std::string recordAt;
    std::string keyAt;
    std::string path;
    std::size_t offset;
    std::string message;
  };
  // A pointer that finds nothing reports offset 0; "/e/01" is no array index, since an index may
  // not have a leading zero, so nothing is found there; a record used as the key is not a scalar.
  const Case cases[] = {
      // The record, without a record path, is the document, read with every check.
      {R"({"callId":"a","intervalNumber":-1,"bogus":[1]})", "", "/callId", "/intervalNumber", 31,
       "integer out of range for uint32"},
      {R"({"callId":"a","bogus":[1]})", "", "/callId", "/bogus", 14, "unknown member \"bogus\""},
      {R"({"meta":{"id":1,"x":tru},"intervalNumber":1})", "", "/meta/id", "/meta/x", 20,
       "invalid literal"},
      {R"({"callId":"a","intervalNumber":1,"callId":"b"})", "", "/callId", "/callId", 33,
       "duplicate member \"callId\""},
      {R"({"intervalNumber":1,"intervalNumber":2})", "", "/intervalNumber", "/intervalNumber", 20,
       "duplicate member \"intervalNumber\""},
      {R"({"intervalNumber":1})", "", "/callId", "/callId", 0, "nothing here"},
      // The members beside the record and the key are JSON.
      {R"({"callId":"a","x":tru,"interval":{}})", "/interval", "/callId", "/x", 18,
       "invalid literal"},
      {R"({"callId":"a","x":{1:2},"interval":{}})", "/interval", "/callId", "/x", 19,
       "malformed JSON"},
      {R"({"callId":"a","x":[1 2],"interval":{}})", "/interval", "/callId", "/x", 21,
       "malformed JSON"},
      {R"({"callId":"a","x":"\q","interval":{}})", "/interval", "/callId", "/x", 18,
       "invalid string escape"},
      {R"({"interval":{},"callId":"a","x":[{"y":1e999}]})", "/interval", "/callId", "/x/0/y", 38,
       "number out of range"},
      // A repeated record or key member, or one on the way to either, named as written or not.
      {R"({"callId":"a","interval":{"intervalNumber":1},"interval":{"intervalNumber":2}})",
       "/interval", "/callId", "/interval", 46, "duplicate member \"interval\""},
      {R"({"callId":"a","interval":{},"\u0069nterval":{}})", "/interval", "/callId", "/interval",
       28, "duplicate member \"interval\""},
      {R"({"callId":"a","interval":{},"callId":"b"})", "/interval", "/callId", "/callId", 28,
       "duplicate member \"callId\""},
      {R"({"m":{"id":1},"interval":{},"m":{"id":2}})", "/interval", "/m/id", "/m", 28,
       "duplicate member \"m\""},
      {R"({"e":{"interval":{},"k":1},"e":{}})", "/e/interval", "/e/k", "/e", 27,
       "duplicate member \"e\""},
      // Array indexes as RFC 6901 writes them, and a key that is the record.
      {R"({"e":[{},{}],"k":1})", "/e/01", "/k", "/e/01", 0, "nothing here"},
      {R"({"interval":{}})", "/interval", "/interval", "/interval", 12, "a key is a string"},
      {R"(5)", "/interval", "/k", "", 0, "expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      fromJson<MQEInterval>(c.line, Envelope{c.recordAt, c.keyAt});
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.path(), c.path) << error.what();
      EXPECT_EQ(error.offset(), c.offset) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(NumbersLines, ReadTheRangesUnderTheirKey) {
  // Ranges are sorted and merged: [2,2] lies inside [1,3], so [[5,6],[1,3],[2,2]] reads as {1,3}
  // and {5,6}; the key is kept as JSON text, unescaped.
  const KeyedNumbers keyed = numbersFromJson(R"({"key":"c\u002d1","numbers":[[5,6],[1,3],[2,2]]})");
  EXPECT_EQ(keyed.key, R"("c-1")");
  EXPECT_EQ(keyed.numbers, (IntervalNumbers{{1, 3}, {5, 6}}));
  const KeyedNumbers bare = numbersFromJson(R"({"numbers":[]})");
  EXPECT_EQ(bare.key, "");
  EXPECT_TRUE(bare.numbers.empty());
  struct Case {
    std::string text;
    std::string error;
  };
  // Each expected message begins with the path, so starts_with checks path and text together; the
  // negative-number case checks only the path.
  const Case cases[] = {
      {R"({"key":"a"})", "/numbers: nothing here (byte 0)"},
      {R"({"numbers":[[1,2]],"numbers":[]})", "/numbers: duplicate member \"numbers\" (byte 19)"},
      {R"({"numbers":[[1,2]],"fields":{}})", "/fields: unknown member \"fields\" (byte 19)"},
      {R"({"numbers":[[1]]})", "/numbers/0: a range has two numbers (byte 12)"},
      {R"({"numbers":[[1,2,3]]})", "/numbers/0/2: a range has two numbers (byte 17)"},
      {R"({"numbers":[[-1,2]]})", "/numbers/0/0: "},
      {R"({"key":[1],"numbers":[]})", "/key: a key is a string, number, boolean or null (byte 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      numbersFromJson(c.text);
      ADD_FAILURE() << "read";
    } catch (const DecodeError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.error)) << error.what();
    }
  }
  DecodeOptions limited;
  limited.maxElements = 2;
  // Three ranges against maxElements 2 must fail: numbersFromJson applies the decode options it is
  // given.
  EXPECT_THROW(numbersFromJson(R"({"numbers":[[1,1],[3,3],[5,5]]})", limited), DecodeError);
}

TEST(ScalarAt, GivesTheValueAsAKeyOrNoneAndValidatesTheWhole) {
  const std::string json = R"({"kind":"\u0069nterval","n":[1.0,true,null],"o":{}})";
  EXPECT_EQ(scalarAt(json, "/kind"), R"("interval")");
  // A number keeps its written form, 1.0, rather than a reformatted double.
  EXPECT_EQ(scalarAt(json, "/n/0"), "1.0");
  EXPECT_EQ(scalarAt(json, "/n/1"), "true");
  EXPECT_EQ(scalarAt(json, "/n/2"), "null");
  // An index past the array's end and an absent member both give nullopt, not an error.
  EXPECT_EQ(scalarAt(json, "/n/3"), tl::nullopt);
  EXPECT_EQ(scalarAt(json, "/missing"), tl::nullopt);
  // An object is not a scalar: it is an error, not nullopt.
  EXPECT_THROW(scalarAt(json, "/o"), DecodeError);
  // The whole document is checked, so an invalid literal after the value found still throws.
  EXPECT_THROW(scalarAt(R"({"kind":"a","x":tru})", "/kind"), DecodeError);  // bad after it
  EXPECT_THROW(scalarAt(R"({"kind":"a","kind":"b"})", "/kind"), DecodeError);
  EXPECT_THROW(scalarAt(json, "kind"), std::invalid_argument);
}

// A first look reads what scalarAt reads where the way to it is sound, checks nothing past it,
// and finds nothing where scalarAt would refuse the way.
TEST(GlanceAt, FindsWhatScalarAtFindsOnASoundWayAndNothingElse) {
  struct Case {
    const char* json;
    const char* pointer;
    tl::optional<std::string> found;
  };
  // glanceAt reads nothing past the value it finds, so bad input after it goes unseen; where
  // scalarAt would refuse the way, a repeated member, a bad value, a cut or invalid UTF-8, or
  // finds a container or nothing, glanceAt gives nullopt.
  const Case cases[] = {
      {R"({"kind":"\u0069nterval","n":[1.0,true,null],"o":{}})", "/kind", R"("interval")"},
      {R"({"kind":"a","n":[1.0,true,null]})", "/n/0", "1.0"},
      {R"({"kind":"a","n":[1.0,true,null]})", "/n/2", "null"},
      {R"({"a\/b":{"c~d":[0,-7 ]}})", "/a~1b/c~0d/1", "-7"},
      // nothing past the value is read: a fault after it or off its way goes unseen
      {R"({"kind":"a","x":tru})", "/kind", R"("a")"},
      {R"({"x":[1 2],"kind":"a"})", "/kind", R"("a")"},
      // nothing found: no value there, an object or array there, a member repeated on the way
      {R"({"kind":"a"})", "/missing", tl::nullopt},
      {R"({"n":[1]})", "/n/1", tl::nullopt},
      {R"({"n":[1]})", "/n/01", tl::nullopt},
      {R"({"o":{}})", "/o", tl::nullopt},
      {R"({"kind":"a","kind":"b"})", "/kind", tl::nullopt},
      {R"({"r":{"k":1},"r":{"k":1}})", "/r/k", tl::nullopt},
      {R"({"kind":tru})", "/kind", tl::nullopt},
      {R"({"kind":"a)", "/kind", tl::nullopt},
      {R"({"kind":"a","record":{"n":)", "/kind", tl::nullopt},  // the object on the way cut short
      {R"("kind")", "/kind", tl::nullopt},
      {"{\"kind\":\"\xff\"}", "/kind", tl::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " at " + c.pointer);
    // One pointer gives a vector of one result.
    EXPECT_EQ(glanceAt(c.json, {c.pointer}), std::vector<tl::optional<std::string>>{c.found});
  }
  // Several pointers in one look, each found or not on its own.
  EXPECT_EQ(glanceAt(R"({"callId":"c","record":{"intervalNumber":7}})",
                     {"/record/intervalNumber", "/missing", "/callId"}),
            (std::vector<tl::optional<std::string>>{"7", tl::nullopt, R"("c")"}));
  // A look that fails on the way spoils none of the others.
  EXPECT_EQ(glanceAt(R"({"callId":"c","kind":"interval")", {"/record/intervalNumber", "/callId"}),
            (std::vector<tl::optional<std::string>>{tl::nullopt, tl::nullopt}));
  // A malformed array spoils only the pointer that goes into it; /callId, whose way does not pass
  // through it, is still found.
  EXPECT_EQ(glanceAt(R"({"callId":"c","x":[1 2]})", {"/x/1", "/callId"}),
            (std::vector<tl::optional<std::string>>{tl::nullopt, R"("c")"}));
  EXPECT_THROW(glanceAt("{}", {"kind"}), std::invalid_argument);
}

TEST(DecodeNotes, NameTheRecordsMembersAndTheSkippedOnes) {
  DecodeNotes notes;
  DecodeOptions options;
  options.ignoreUnknownFields = true;
  options.notes = &notes;
  // Unknown members x and y are skipped, and env lies outside the record.
  fromJson<MQEInterval>(
      R"({"env":1,"interval":{"durationMs":1,"x":2,"receiveAudioSessions":[{"y":[]}]}})",
      Envelope{"/interval", tl::nullopt}, options);
  // recordMembers lists the record's known members that were read, here durationMs and
  // receiveAudioSessions; env outside the record and the skipped x are not in it.
  EXPECT_EQ(notes.recordMembers,
            (std::vector<std::string_view>{"durationMs", "receiveAudioSessions"}));
  EXPECT_EQ(notes.skipped,
            (std::vector<std::string>{"/interval/x", "/interval/receiveAudioSessions/*/y"}));
}

}  // namespace
}  // namespace metricstypes

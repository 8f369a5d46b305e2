// The string functions every enumeration shares (to_string, from_string, <<), the inverse
// functions and enumerator counts of each family, checked against the wire-string tables row by
// row.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using namespace test_support;

// Texts that are no wire string of any enumeration: near misses of real ones.
const std::string_view kNoWireStrings[] = {
    "",
    " audio",
    "audio ",
    "Audio",
    "AUDIO",
    "media-Engine",
    "client.ice",
    "in-progress ",
    std::string_view("udp\0", 4),
    "UsageStatus.",
    "webcam\n",
    "Bool",
    "integer",
    "Fatal",
    "non-fatal",
    "YES",
    "0",
};

// For every row: to_string(value) and the value's output are the text, and each of `inverses`
// (from_string<Enum> and the family's own inverse, where it has one) gives the value back. No
// inverse finds a value for a text that is no wire string.
template <class Enum, std::size_t rows>
void expectStrings(const std::array<WireString<Enum>, rows>& table,
                   std::initializer_list<tl::optional<Enum> (*)(std::string_view)> inverses) {
  // Each row is checked three ways: to_string, stream output and every inverse given. SCOPED_TRACE
  // labels any failure with the row's text, so the report names the enumerator at fault.
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(to_string(row.value), row.text);
    std::ostringstream out;
    out << row.value;
    EXPECT_EQ(out.str(), row.text);
    for (const auto inverse : inverses) {
      // Comparing with a filled tl::optional makes both an empty result and a different enumerator
      // fail.
      EXPECT_EQ(inverse(row.text), tl::optional<Enum>(row.value));
    }
  }
  // The near misses must be refused by every inverse, so matching must be exact in case,
  // surrounding spaces, a trailing newline and the four-byte view that ends in an embedded NUL.
  for (const std::string_view text : kNoWireStrings) {
    // Printing a std::string copy through gtest escapes control characters and shows the empty
    // text visibly in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    for (const auto inverse : inverses) {
      EXPECT_FALSE(inverse(text).has_value());
    }
  }
}

// Families that have their own inverse pass two function pointers, and both must agree on every
// row and on every near miss. The others pass only from_string<Enum>.
TEST(EnumStrings, ToStringFromStringAndOutputAgreeWithEveryRow) {
  expectStrings(kCategoryStrings, {&error::from_string<error::category>});
  expectStrings(kErrorNameStrings, {&error::from_string<error::name>});
  expectStrings(kSeverityStrings, {&error::from_string<error::severity>});
  expectStrings(kShownToUserStrings, {&from_string<ClientError::shown_to_user>});
  expectStrings(kMediaTypeStrings, {&from_string<MediaType>, &mediaTypeFromString});
  expectStrings(kTriggerStrings, {&from_string<Trigger>, &triggerFromString});
  expectStrings(kProtocolStrings, {&from_string<MediaLine::Protocol>, &protocolFromString});
  expectStrings(kDirectionStrings, {&from_string<MediaLine::Direction>, &directionFromString});
  expectStrings(kStatusStrings, {&from_string<MediaLine::Status>, &statusFromString});
  expectStrings(kFailureReasonStrings,
                {&from_string<MediaLine::FailureReason>, &failureReasonFromString});
  expectStrings(kH264CodecProfileStrings,
                {&from_string<H264CodecProfile>, &h264CodecProfileFromString});
  expectStrings(kReachabilityStatusStrings,
                {&from_string<ReachabilityStatus>, &reachabilityStatusFromString});
  expectStrings(kDiagnosticEventNameStrings,
                {&from_string<DiagnosticEvent::Name>, &DiagnosticEvent::nameFromString});
  expectStrings(kAnalyticsEventNameStrings, {&from_string<AnalyticsEvent::event_name>});
  expectStrings(kUsageTypeStrings, {&from_string<AnalyticsEvent::usage_type>});
  expectStrings(kMetricKindStrings, {&from_string<MetricKind>});
}

// If a count and its table's size differ, either an enumerator has no wire-string row or the table
// has a row too many.
TEST(EnumStrings, EnumeratorCountsMatchTheTables) {
  EXPECT_EQ(error::categoryCount, kCategoryStrings.size());
  EXPECT_EQ(error::nameCount, kErrorNameStrings.size());
  EXPECT_EQ(error::severityCount, kSeverityStrings.size());
  EXPECT_EQ(ClientError::shownToUserCount, kShownToUserStrings.size());
  EXPECT_EQ(mediaTypeCount, kMediaTypeStrings.size());
  EXPECT_EQ(triggerCount, kTriggerStrings.size());
  EXPECT_EQ(MediaLine::protocolCount, kProtocolStrings.size());
  EXPECT_EQ(MediaLine::directionCount, kDirectionStrings.size());
  EXPECT_EQ(MediaLine::statusCount, kStatusStrings.size());
  EXPECT_EQ(MediaLine::failureReasonCount, kFailureReasonStrings.size());
  EXPECT_EQ(h264CodecProfileCount, kH264CodecProfileStrings.size());
  EXPECT_EQ(reachabilityStatusCount, kReachabilityStatusStrings.size());
  EXPECT_EQ(DiagnosticEvent::nameCount, kDiagnosticEventNameStrings.size());
  EXPECT_EQ(AnalyticsEvent::eventNameCount, kAnalyticsEventNameStrings.size());
  EXPECT_EQ(AnalyticsEvent::usageTypeCount, kUsageTypeStrings.size());
  EXPECT_EQ(metricKindCount, kMetricKindStrings.size());
}

// Every to_string and << of an enumeration ends the process on a value outside it, as the
// family's own string functions do.
TEST(EnumStringsDeathTest, ToStringOfAValueOutsideTheEnumerationAborts) {
  // Each entry holds a label, a lambda that casts a raw int32 to the enumeration before calling
  // to_string, and the in-range values taken from that family's table, which the helper uses as
  // the values not to probe.
  const std::vector<StringFunction> functions = {
      {"to_string(severity)",
       [](std::int32_t v) { return error::to_string(static_cast<error::severity>(v)); },
       valuesIn(kSeverityStrings)},
      {"to_string(shown_to_user)",
       [](std::int32_t v) { return to_string(static_cast<ClientError::shown_to_user>(v)); },
       valuesIn(kShownToUserStrings)},
      {"to_string(MediaLine::Status)",
       [](std::int32_t v) { return to_string(static_cast<MediaLine::Status>(v)); },
       valuesIn(kStatusStrings)},
      {"to_string(DiagnosticEvent::Name)",
       [](std::int32_t v) { return to_string(static_cast<DiagnosticEvent::Name>(v)); },
       valuesIn(kDiagnosticEventNameStrings)},
      {"to_string(MetricKind)",
       [](std::int32_t v) { return to_string(static_cast<MetricKind>(v)); },
       valuesIn(kMetricKindStrings)},
  };
  // All five families are handed to the helper at once, and it is expected to see the process end
  // on a value outside each enumeration.
  expectSilentAbortOutsideTheEnumeration(functions);
}

TEST(EnumStringsDeathTest, OutputOfAValueOutsideTheEnumerationAborts) {
  // The empty pattern matches any output, so only the ending of the process is checked. The value
  // here is the enumerator count itself, cast to MediaType.
  EXPECT_DEATH(
      {
        std::ostringstream out;
        out << static_cast<MediaType>(mediaTypeCount);
      },
      "");
  // A negative value must end the process as well, not only values past the last enumerator.
  EXPECT_DEATH(
      {
        std::ostringstream out;
        out << static_cast<error::name>(-1);
      },
      "");
  // This test holds that 2 lies outside error::severity, so its output must end the process too.
  EXPECT_DEATH(
      {
        std::ostringstream out;
        out << static_cast<error::severity>(2);
      },
      "");
}

}  // namespace
}  // namespace metricstypes

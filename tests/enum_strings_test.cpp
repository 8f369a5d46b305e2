// The inverse functions, enumerator counts and output operators of every enumeration that has a
// wire string, checked against the wire-string tables row by row.
#include <gtest/gtest.h>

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
};

// For every row: inverse(text) gives the value, the value's output is the text, and the table
// has `count` rows.
template <class Enum, std::size_t rows, class Inverse>
void expectInverse(const std::array<WireString<Enum>, rows>& table, std::size_t count,
                   Inverse inverse) {
  EXPECT_EQ(count, rows);
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(inverse(row.text), tl::optional<Enum>(row.value));
    std::ostringstream out;
    out << row.value;
    EXPECT_EQ(out.str(), row.text);
  }
  for (const std::string_view text : kNoWireStrings) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_FALSE(inverse(text).has_value());
  }
}

TEST(EnumStrings, InversesCountsAndOutputAgreeWithEveryRow) {
  expectInverse(kCategoryStrings, error::categoryCount, &error::from_string<error::category>);
  expectInverse(kErrorNameStrings, error::nameCount, &error::from_string<error::name>);
  expectInverse(kMediaTypeStrings, mediaTypeCount, &mediaTypeFromString);
  expectInverse(kTriggerStrings, triggerCount, &triggerFromString);
  expectInverse(kProtocolStrings, MediaLine::protocolCount, &protocolFromString);
  expectInverse(kDirectionStrings, MediaLine::directionCount, &directionFromString);
  expectInverse(kStatusStrings, MediaLine::statusCount, &statusFromString);
  expectInverse(kFailureReasonStrings, MediaLine::failureReasonCount, &failureReasonFromString);
  expectInverse(kH264CodecProfileStrings, h264CodecProfileCount, &h264CodecProfileFromString);
  expectInverse(kReachabilityStatusStrings, reachabilityStatusCount, &reachabilityStatusFromString);
  expectInverse(kDiagnosticEventNameStrings, DiagnosticEvent::nameCount,
                &DiagnosticEvent::nameFromString);
  expectInverse(kAnalyticsEventNameStrings, AnalyticsEvent::eventNameCount,
                &from_string<AnalyticsEvent::event_name>);
  expectInverse(kUsageTypeStrings, AnalyticsEvent::usageTypeCount,
                &from_string<AnalyticsEvent::usage_type>);
}

TEST(EnumStringsDeathTest, OutputOfAValueOutsideTheEnumerationAborts) {
  EXPECT_DEATH(
      {
        std::ostringstream out;
        out << static_cast<MediaType>(mediaTypeCount);
      },
      "");
  EXPECT_DEATH(
      {
        std::ostringstream out;
        out << static_cast<error::name>(-1);
      },
      "");
}

}  // namespace
}  // namespace metricstypes

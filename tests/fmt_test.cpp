// The fmt formatters of <metricstypes/fmt.hpp>: every enumeration, each row of the wire-string
// tables, error codes by number, merge rules by name, and records in both forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "metricstypes/fmt.hpp"
#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using namespace test_support;

// Every row writes its wire string, and takes a string's width and alignment.
template <class Enum, std::size_t rows>
void expectFormatted(const std::array<WireString<Enum>, rows>& table) {
  // The padded check compares against the same padding applied to the plain text. A 5-character
  // wire string at width 30 must get 25 leading spaces, just as a string would.
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(fmt::format("{}", row.value), row.text);
    EXPECT_EQ(fmt::format("[{:>30}]", row.value), fmt::format("[{:>30}]", row.text));
  }
}

// The same sixteen tables as the string tests, so the formatter and to_string cannot drift apart.
TEST(Fmt, EveryEnumerationWritesItsWireString) {
  expectFormatted(kCategoryStrings);
  expectFormatted(kErrorNameStrings);
  expectFormatted(kSeverityStrings);
  expectFormatted(kShownToUserStrings);
  expectFormatted(kMediaTypeStrings);
  expectFormatted(kTriggerStrings);
  expectFormatted(kProtocolStrings);
  expectFormatted(kDirectionStrings);
  expectFormatted(kStatusStrings);
  expectFormatted(kFailureReasonStrings);
  expectFormatted(kH264CodecProfileStrings);
  expectFormatted(kReachabilityStatusStrings);
  expectFormatted(kDiagnosticEventNameStrings);
  expectFormatted(kAnalyticsEventNameStrings);
  expectFormatted(kUsageTypeStrings);
  expectFormatted(kMetricKindStrings);
}

// Error codes format as their integer, whether or not an enumerator has that value.
TEST(Fmt, AnErrorCodeWritesItsNumberListedOrNot) {
  using error::client::error_code;
  // Integer specifications apply as well. For 3001, width 6 gives two leading spaces, zero fill
  // gives 003001, and hex gives bb9, since 11·256 + 11·16 + 9 = 3001.
  EXPECT_EQ(fmt::format("{}", error_code::media_engine_init_failed), "1001");
  EXPECT_EQ(fmt::format("{}", error_code::network_unreachable), "4001");
  EXPECT_EQ(fmt::format("{}", static_cast<error_code>(-7)), "-7");
  // An integer's format specifications.
  EXPECT_EQ(fmt::format("[{:>6}] [{:06}] [{:x}]", error_code::join_rejected,
                        error_code::join_rejected, error_code::join_rejected),
            "[  3001] [003001] [bb9]");
}

// All ten rules are listed, and each must format exactly as mergeRuleName gives it.
TEST(Fmt, AMergeRuleWritesItsName) {
  for (const MergeRule rule :
       {MergeRule::add, MergeRule::mean, MergeRule::minNonZero, MergeRule::max, MergeRule::latest,
        MergeRule::optMax, MergeRule::unionOf, MergeRule::keep, MergeRule::nested,
        MergeRule::keyed}) {
    SCOPED_TRACE(mergeRuleName(rule));
    EXPECT_EQ(fmt::format("{}", rule), mergeRuleName(rule));
  }
  // unionOf has seven characters, so left alignment at width 9 appends two spaces.
  EXPECT_EQ(fmt::format("[{:<9}]", MergeRule::unionOf), "[unionOf  ]");
}

// A default record with one string field set, so its text form holds that single field.
TEST(Fmt, RecordsWriteTheirJsonFormOrTheirTextForm) {
  MQEIntervalStreamReceiveCommon record;
  record.latest2 = "a\xE2\x80\xA8z";
  EXPECT_EQ(fmt::format("{}", record), toJson(record));
  EXPECT_EQ(fmt::format("{:t}", record), toText(record));
  // The text form names only latest2 here, and it writes the string's non-ASCII bytes as lowercase
  // \x escapes.
  EXPECT_EQ(fmt::format("{:t}", record), R"(latest2 = "a\xe2\x80\xa8z")");
}

}  // namespace
}  // namespace metricstypes

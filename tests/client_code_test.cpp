// Code as a client writes it, through the umbrella header only, built with -Wconversion,
// -Wsign-conversion and -Werror on top of the usual warnings: designated initializers that skip
// members, metrics added without casts or built with the metrics builders, the version macros.
#include <metricstypes/metricstypes.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace metricstypes {
namespace {

#if !defined(METRICSTYPES_VERSION_MAJOR) || METRICSTYPES_VERSION_MAJOR < 1
#error "the umbrella header gives no usable METRICSTYPES_VERSION_MAJOR"
#endif

// The string macro must equal the three numeric parts joined with dots, and it must also equal the
// version the build expects.
TEST(VersionTest, MacrosCarryTheProjectVersion) {
  EXPECT_STREQ(METRICSTYPES_VERSION_STRING, METRICSTYPES_EXPECTED_VERSION);
  const std::string fromParts = std::to_string(METRICSTYPES_VERSION_MAJOR) + "." +
                                std::to_string(METRICSTYPES_VERSION_MINOR) + "." +
                                std::to_string(METRICSTYPES_VERSION_PATCH);
  EXPECT_EQ(fromParts, METRICSTYPES_VERSION_STRING);
}

// `Record` as default initialization gives it, then changed by `edit`.
template <class Record, class Edit>
Record edited(Edit edit) {
  // edit sets the same members that the designated initializer names, so equality shows that the
  // skipped members match default initialization.
  Record record;
  edit(record);
  return record;
}

// Each initializer skips class-type members (optionals, strings, vectors, nested records); the
// build fails if g++'s -Wmissing-field-initializers objects. The skipped members take their
// defaults.
TEST(DesignatedInitializerTest, SkippedMembersTakeTheirDefaults) {
  // Each check pairs a designated initializer with a default-initialized record edited to the same
  // values.
  EXPECT_EQ((MQEIntervalSessionTransmit{.add1 = 3, .max3 = 9}),
            edited<MQEIntervalSessionTransmit>([](auto& r) {
              r.add1 = 3;
              r.max3 = 9;
            }));
  EXPECT_EQ((MQEIntervalSessionReceive{.add1 = 1, .add10 = 2}),
            edited<MQEIntervalSessionReceive>([](auto& r) {
              r.add1 = 1;
              r.add10 = 2;
            }));
  // The nested designated initializer for common skips members at the inner level as well.
  EXPECT_EQ((MQEIntervalStreamTransmitAudio{.key = 7, .common = {.latest1 = 5, .max2 = 1}}),
            edited<MQEIntervalStreamTransmitAudio>([](auto& r) {
              r.key = 7;
              r.common.latest1 = 5;
              r.common.max2 = 1;
            }));
  EXPECT_EQ((MQEIntervalStreamReceiveVideo{.key = 2, .add5 = 4}),
            edited<MQEIntervalStreamReceiveVideo>([](auto& r) {
              r.key = 2;
              r.add5 = 4;
            }));
  EXPECT_EQ((MQEIntervalSessionReceiveAudio{.keep1 = 1}),
            edited<MQEIntervalSessionReceiveAudio>([](auto& r) { r.keep1 = 1; }));
  // The vector member gets one element, whose summary and summary.common are also designated; the
  // edit side builds the same element through emplace_back.
  EXPECT_EQ((MQEInterval{
                .intervalNumber = 4,
                .durationMs = 60'000,
                .transmitVideoSessions = {{.summary = {.common = {.key = 1}, .add1 = 2}}},
            }),
            edited<MQEInterval>([](auto& r) {
              r.intervalNumber = 4;
              r.durationMs = 60'000;
              r.transmitVideoSessions.emplace_back();
              r.transmitVideoSessions[0].summary.common.key = 1;
              r.transmitVideoSessions[0].summary.add1 = 2;
            }));
}

// As docs/records.md says: with ratio 1/n, each merge truncates, and the total keeps its own
// interval number, start and duration, which the caller sets.
TEST(RunningTotalTest, FoldingWithOneOverNTruncatesAtEveryStepAndKeepsTheOwnFields) {
  // Folding 33, 36 and 39 with ratios 1, 1/2 and 1/3 as a weighted step gives 33, then 34.5
  // truncated to 34, then about 35.67 truncated to 35. That is below the exact mean of 36, so the
  // check detects truncation at each merge.
  MQEInterval total{.intervalNumber = 1, .startTimeMs = 1000, .durationMs = 0};
  const std::int64_t means[] = {33, 36, 39};
  // n starts at 1, so the first merge, with ratio 1, takes the interval's value whole.
  for (std::size_t n = 1; n <= 3; ++n) {
    MQEInterval interval{.intervalNumber = static_cast<std::uint32_t>(n + 1),
                         .startTimeMs = 5000,
                         .durationMs = 60'000};
    // Each interval carries one receive-audio session, while the total starts with none, so the
    // merges must create index 0.
    interval.receiveAudioSessions.push_back({.summary = {.mean1 = means[n - 1]}});
    total.merge(interval, 1.0 / static_cast<double>(n));
  }
  EXPECT_EQ(total.receiveAudioSessions.at(0).summary.mean1, 35);
  // The total's own fields stay as the caller set them, although every interval has number n + 1,
  // start 5000 and duration 60,000.
  EXPECT_EQ(total.intervalNumber, 1U);
  EXPECT_EQ(total.startTimeMs, 1000);
  EXPECT_EQ(total.durationMs, 0);
}

// One call of add_metric with an argument of some type, and the value it must store.
struct AddMetricCase {
  const char* argument;
  // Calls add_metric under the allowed name "idle", with the argument in its original type.
  std::function<void(AnalyticsEvent&)> add;
  MetricValue stored;
};

// The lambda captures value by copy in its own type T, so add_metric is called with a T and not
// with a MetricValue.
template <class T>
AddMetricCase addMetricCase(const char* argument, T value, MetricValue stored) {
  return {argument, [value](AnalyticsEvent& event) { event.add_metric("idle", value); },
          std::move(stored)};
}

// Plain char has the signedness of the platform.
MetricValue storedChar(char c) {
  // 'a' is stored as 97LL where plain char is signed and as 97ULL where it is unsigned.
  if constexpr (std::is_signed_v<char>) {
    return static_cast<long long>(c);
  } else {
    return static_cast<unsigned long long>(c);
  }
}

// Signed integers become long long, while unsigned integers and char8_t, char16_t and char32_t
// become unsigned long long. Floating types become double, text becomes std::string and durations
// become seconds. Integer vectors become vector<long long>, except std::uint64_t vectors, even
// empty ones, which become lists of MetricValue because ULLONG_MAX does not fit in long long.
TEST(AddMetricTest, StoresEachArgumentTypeAsItsAlternative) {
  using Metrics = AnalyticsEvent::Metrics;
  const std::string text = "text";
  char buffer[] = "buffer";
  const char* pointer = "pointer";
  const AddMetricCase cases[] = {
      addMetricCase("bool true", true, Bool(true)),
      addMetricCase("bool false", false, Bool(false)),
      addMetricCase("char", 'a', storedChar('a')),
      addMetricCase("signed char", static_cast<signed char>(-5), -5LL),
      addMetricCase("unsigned char", static_cast<unsigned char>(250), 250ULL),
      addMetricCase("short", static_cast<short>(-300), -300LL),
      addMetricCase("unsigned short", static_cast<unsigned short>(65535), 65535ULL),
      addMetricCase("int", 240, 240LL),
      addMetricCase("negative int", -1, -1LL),
      addMetricCase("unsigned", 4'000'000'000U, 4'000'000'000ULL),
      addMetricCase("long", LONG_MIN, static_cast<long long>(LONG_MIN)),
      addMetricCase("unsigned long", ULONG_MAX, static_cast<unsigned long long>(ULONG_MAX)),
      addMetricCase("long long", LLONG_MIN, LLONG_MIN),
      addMetricCase("unsigned long long", ULLONG_MAX, ULLONG_MAX),
      addMetricCase("std::int8_t", std::int8_t{-128}, -128LL),
      addMetricCase("std::uint8_t", std::uint8_t{255}, 255ULL),
      addMetricCase("std::int16_t", std::int16_t{-32768}, -32768LL),
      addMetricCase("std::uint16_t", std::uint16_t{65535}, 65535ULL),
      addMetricCase("std::int32_t", std::int32_t{-7}, -7LL),
      addMetricCase("std::uint32_t", std::numeric_limits<std::uint32_t>::max(), 4'294'967'295ULL),
      addMetricCase("std::int64_t", std::numeric_limits<std::int64_t>::min(), LLONG_MIN),
      addMetricCase("std::uint64_t", std::numeric_limits<std::uint64_t>::max(), ULLONG_MAX),
      addMetricCase("std::size_t", std::size_t{42}, 42ULL),
      addMetricCase("std::ptrdiff_t", std::ptrdiff_t{-42}, -42LL),
      addMetricCase("char8_t", u8'a', 97ULL),
      addMetricCase("char16_t", u'x', 120ULL),
      addMetricCase("char32_t", U'\U0001F600', 0x1F600ULL),
      addMetricCase("wchar_t", L'w',
                    std::is_signed_v<wchar_t> ? MetricValue(119LL) : MetricValue(119ULL)),
      addMetricCase("float", 0.1F, static_cast<double>(0.1F)),
      addMetricCase("double", -0.5, -0.5),
      addMetricCase("long double", 0.25L, 0.25),
      addMetricCase("const char*", pointer, std::string("pointer")),
      {"char array", [&buffer](AnalyticsEvent& event) { event.add_metric("idle", buffer); },
       std::string("buffer")},
      {"string literal", [](AnalyticsEvent& event) { event.add_metric("idle", "literal"); },
       std::string("literal")},
      addMetricCase("std::string_view", std::string_view("viewed part", 6), std::string("viewed")),
      addMetricCase("std::string", text, text),
      addMetricCase("std::chrono::seconds", std::chrono::seconds(240), std::chrono::seconds(240)),
      addMetricCase("std::chrono::minutes", std::chrono::minutes(2), std::chrono::seconds(120)),
      addMetricCase("std::chrono::hours", std::chrono::hours(-1), std::chrono::seconds(-3600)),
      addMetricCase("std::chrono::days", std::chrono::days(1), std::chrono::seconds(86'400)),
      addMetricCase("seconds counted in short", std::chrono::duration<short>(5),
                    std::chrono::seconds(5)),
      addMetricCase("seconds counted in unsigned", std::chrono::duration<unsigned>(7),
                    std::chrono::seconds(7)),
      addMetricCase("Bool", Bool(true), Bool(true)),
      addMetricCase("MetricValue", MetricValue(7ULL), 7ULL),
      addMetricCase("std::vector<long long>", std::vector<long long>{1, 2},
                    std::vector<long long>{1, 2}),
      addMetricCase("std::vector<std::int64_t>", std::vector<std::int64_t>{LLONG_MIN, 2},
                    std::vector<long long>{LLONG_MIN, 2}),
      addMetricCase("std::vector<int>", std::vector<int>{-1, 2}, std::vector<long long>{-1, 2}),
      addMetricCase("std::vector<std::uint8_t>", std::vector<std::uint8_t>{255},
                    std::vector<long long>{255}),
      addMetricCase("std::vector<std::uint32_t>",
                    std::vector<std::uint32_t>{std::numeric_limits<std::uint32_t>::max()},
                    std::vector<long long>{4'294'967'295}),
      addMetricCase("std::vector<std::uint64_t>", std::vector<std::uint64_t>{ULLONG_MAX, 1},
                    std::vector<MetricValue>{MetricValue(ULLONG_MAX), MetricValue(1ULL)}),
      addMetricCase("empty std::vector<std::uint64_t>", std::vector<std::uint64_t>{},
                    std::vector<MetricValue>{}),
      addMetricCase("std::vector<char>", std::vector<char>{'a'}, std::vector<long long>{97}),
      addMetricCase("std::vector<float>", std::vector<float>{0.5F, -1.0F},
                    std::vector<double>{0.5, -1.0}),
      addMetricCase("std::vector<double>", std::vector<double>{0.25}, std::vector<double>{0.25}),
      addMetricCase("std::vector<long double>", std::vector<long double>{0.125L},
                    std::vector<double>{0.125}),
      addMetricCase("nested map", Metrics{{"calls", 2LL}}, Metrics{{"calls", 2LL}}),
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.argument);
    AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
    row.add(event);
    ASSERT_EQ(event.get_metrics().size(), 1U);
    const MetricValue& stored = event.get_metrics().at("idle");
    // Checking which() first reports a wrong alternative directly, for example 7LL stored where
    // 7ULL was expected.
    EXPECT_EQ(stored.which(), row.stored.which());
    EXPECT_TRUE(stored == row.stored);
  }
}

// The builders convert each value as add_metric does, so nested values need no casts either.
TEST(AddMetricTest, BuildersConvertNestedValuesAsAddMetricDoes) {
  using namespace std::chrono_literals;
  using Metrics = AnalyticsEvent::Metrics;
  // "calls" appears twice and the later entry wins: 3U is stored as 3ULL. In the list, 2min
  // becomes 120 seconds, true becomes Bool(true) and an empty builder list becomes an empty list.
  const Metrics built = metrics::map({
      {"calls", 2},
      {"share", 0.5F},
      {"codec", "opus"},
      {"rates", std::vector<int>{48, 96}},
      {"waits", metrics::list(30s, 2min, true, std::string("x"), metrics::list())},
      {"nested", metrics::map({{"empty", metrics::map({})}})},
      {"calls", 3U},  // replaces the first "calls", as add_metric would
  });
  const Metrics expected = {
      {"calls", 3ULL},
      {"share", 0.5},
      {"codec", std::string("opus")},
      {"rates", std::vector<long long>{48, 96}},
      {"waits", std::vector<MetricValue>{MetricValue(std::chrono::seconds(30)),
                                         MetricValue(std::chrono::seconds(120)),
                                         MetricValue(Bool(true)), MetricValue(std::string("x")),
                                         MetricValue(std::vector<MetricValue>{})}},
      {"nested", Metrics{{"empty", Metrics{}}}},
  };
  EXPECT_TRUE(built == expected);

  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
  // A builder's result passed straight to add_metric is stored as a nested map, with 1 converted
  // to 1LL.
  event.add_metric("sum", metrics::map({{"calls", 1}}));
  EXPECT_TRUE(event.get_metrics().at("sum") == MetricValue(Metrics{{"calls", 1LL}}));
}

// Names rejected by case or by a space add nothing. Then 240 and std::uint8_t{3} replace each
// other under "in_call", and the last, unsigned, is stored as 3ULL.
TEST(AddMetricTest, ArgumentsWithoutACastFollowTheAllowList) {
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
  event.add_metric("In_call", 240);
  event.add_metric("in call", std::string_view("x"));
  EXPECT_TRUE(event.get_metrics().empty());
  event.add_metric("in_call", 240);
  event.add_metric("in_call", std::uint8_t{3});
  ASSERT_EQ(event.get_metrics().size(), 1U);
  EXPECT_TRUE(event.get_metrics().at("in_call") == MetricValue(3ULL));
}

}  // namespace
}  // namespace metricstypes

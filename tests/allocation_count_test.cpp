// Heap allocations of the operations a client runs every reporting interval, counted by the
// replaced operator new: an interval merge in the steady state, add_metric over a known or a
// rejected name, DiagnosticEvent::str(), and encoding a record as JSON into a buffer with room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/media_quality.hpp"
#include "support/allocation_hooks.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using test_support::CountingAllocations;
using test_support::kLongText;
using event_name = AnalyticsEvent::event_name;
using Metrics = AnalyticsEvent::Metrics;

// The allocations `operation` makes.
template <class Operation>
long allocationsOf(Operation&& operation) {
  const CountingAllocations counting;
  operation();
  return counting.count();
}

// ---------------------------------------------------------------------------
// Interval merges

std::string& text(MQEIntervalStreamTransmitCommon& common) { return common.latest3; }
std::string& text(MQEIntervalStreamReceiveCommon& common) { return common.latest2; }

const std::uint8_t kSessionKeys[] = {1, 2};
const std::uint32_t kStreamKeys[] = {10, 11, 12};

template <class Session>
void addSessions(std::vector<Session>& sessions) {
  for (const std::uint8_t key : kSessionKeys) {
    Session& session = sessions.emplace_back();
    session.summary.common.key = key;
    session.summary.add1 = 10;
    for (const std::uint32_t streamKey : kStreamKeys) {
      auto& stream = session.streams.emplace_back();
      stream.key = streamKey;
      stream.common.add1 = 5;
      stream.common.union1 = {1, 2, 3, 4, 5, 6, 7, 8};
      text(stream.common) = kLongText;
    }
  }
}

// Two sessions in each array, three streams per session, each stream with a list of eight
// values and a string on the heap.
MQEInterval makeInterval() {
  MQEInterval interval;
  addSessions(interval.transmitAudioSessions);
  addSessions(interval.transmitVideoSessions);
  addSessions(interval.receiveAudioSessions);
  addSessions(interval.receiveVideoSessions);
  return interval;
}

// Calls `change(sessions)` on each of the four session arrays of `interval`.
template <class Change>
void forEachArray(MQEInterval& interval, Change change) {
  change(interval.transmitAudioSessions);
  change(interval.transmitVideoSessions);
  change(interval.receiveAudioSessions);
  change(interval.receiveVideoSessions);
}

// Calls `change(stream.common)` on every stream of `interval`.
template <class Change>
void forEachStreamCommon(MQEInterval& interval, Change change) {
  forEachArray(interval, [&](auto& sessions) {
    for (auto& session : sessions) {
      for (auto& stream : session.streams) change(stream.common);
    }
  });
}

TEST(MQEIntervalAllocations, MergeAllocatesOnlyToGrowAListOrAString) {
  struct Case {
    const char* other;
    std::function<void(MQEInterval&)> change;
    long allocations;
  };
  const Case cases[] = {
      {"equal to this interval", [](MQEInterval&) {}, 0},
      {"with union lists reordered and shortened",
       [](MQEInterval& other) {
         forEachStreamCommon(other, [](auto& common) { common.union1 = {8, 3, 1, 3}; });
       },
       0},
      {"with strings changed within their capacity",
       [](MQEInterval& other) {
         forEachStreamCommon(other, [](auto& common) { text(common) = kLongText.substr(3); });
       },
       0},
      {"with sessions and streams in reverse order, some left out",
       [](MQEInterval& other) {
         forEachArray(other, [](auto& sessions) {
           std::reverse(sessions.begin(), sessions.end());
           for (auto& session : sessions) {
             std::reverse(session.streams.begin(), session.streams.end());
             session.streams.pop_back();
           }
         });
       },
       0},
      // Controls: the counter sees what the library allocates.
      {"with one union list gaining a value",
       [](MQEInterval& other) {
         other.receiveVideoSessions[1].streams[2].common.union1.push_back(9);
       },
       1},
      {"with one string beyond its capacity",
       [](MQEInterval& other) { other.transmitAudioSessions[0].streams[0].common.latest3 += "!"; },
       1},
      {"with one new stream (the grown list, the copy's list and string)",
       [](MQEInterval& other) {
         auto& streams = other.transmitVideoSessions[0].streams;
         streams.push_back(streams[0]);
         streams.back().key = 13;
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "other " << c.other);
    const MQEInterval before = makeInterval();
    MQEInterval other = makeInterval();
    c.change(other);
    MQEInterval self = before;
    EXPECT_EQ(allocationsOf([&] { self.merge(other, 0.5); }), c.allocations);
    EXPECT_FALSE(self == before);  // the merge happened: the add fields grew
  }
}

TEST(MQEIntervalAllocations, MergeIntoAnEmptyIntervalAllocatesWhatACopyDoes) {
  // Each array grows once for all the sessions it receives, as a copy allocates it once.
  const MQEInterval other = makeInterval();
  const long copyAllocations = allocationsOf([&] { const MQEInterval copy = other; });
  MQEInterval self;
  EXPECT_EQ(allocationsOf([&] { self.merge(other, 0.5); }), copyAllocations);
  EXPECT_TRUE(self == other);
}

// ---------------------------------------------------------------------------
// add_metric

// One value of each alternative, in index order. The nested list and map hold only flat values,
// as metrics do; the string lives on the heap, so that a copy of it would show.
std::vector<MetricValue> samples() {
  return {
      Bool(true),
      std::chrono::seconds(30),
      42LL,
      42ULL,
      0.5,
      std::string("a metric text well beyond any small-string buffer"),
      std::vector<long long>{1, 2, 3},
      std::vector<double>{0.5, 1.5},
      std::vector<std::string>{"camera", "microphone"},
      std::vector<MetricValue>{1LL, std::string("x"), 0.5},
      Metrics{{"calls", 3LL}, {"minutes", 12.5}},
  };
}

// What moving `value` into a new variant costs. With Boost 1.74 that is one allocation for a
// nested list or map, whose recursive_wrapper allocates a fresh container when it is moved, and
// none for every other alternative.
long moveAllocations(const MetricValue& value) {
  MetricValue source = value;
  return allocationsOf([&] { const MetricValue moved(std::move(source)); });
}

TEST(AnalyticsEventAllocations, ReplacingAMetricAllocatesOnlyToMoveTheValueIn) {
  const std::vector<MetricValue> values = samples();
  for (std::size_t held = 0; held < values.size(); ++held) {
    ASSERT_EQ(values[held].which(), static_cast<int>(held));
    for (std::size_t given = 0; given < values.size(); ++given) {
      SCOPED_TRACE(::testing::Message() << "alternative " << given << " over " << held);
      AnalyticsEvent event(event_name::UsageStatus);
      event.add_metric("in_call", values[held]);
      std::string name = "in_call";
      MetricValue value = values[given];
      // The value moves into the parameter, then into the entry by move assignment: that moves
      // the content over when the entry holds the same alternative (a nested list or map by
      // swapping wrappers) and move-constructs it when the entry holds another.
      const long intoParameter = moveAllocations(value);
      const long intoEntry = held == given ? 0 : intoParameter;
      EXPECT_EQ(allocationsOf([&] { event.add_metric(std::move(name), std::move(value)); }),
                intoParameter + intoEntry);
      EXPECT_TRUE(event.get_metrics().at("in_call") == values[given]);
    }
  }
}

TEST(AnalyticsEventAllocations, ARejectedMetricAllocatesNothing) {
  struct Case {
    const char* why;
    event_name event;
    const char* name;
  } const cases[] = {
      {"capital letter", event_name::UsageStatus, "In_call"},
      {"trailing blank", event_name::UsageStatus, "in_call "},
      {"empty name", event_name::UsageStatus, ""},
      {"the event's own name", event_name::UsageStatus, "UsageStatus"},
      {"a name beyond any small-string buffer", event_name::UsageStatus,
       "whiteboard_outside_call_and_more"},
      {"an event name without allowed metrics", static_cast<event_name>(1), "in_call"},
  };
  for (const Case& c : cases) {
    for (const MetricValue& sample : samples()) {
      SCOPED_TRACE(::testing::Message() << c.why << ", alternative " << sample.which());
      AnalyticsEvent event(c.event);
      event.add_metric("idle", 1LL);
      const Metrics before = event.get_metrics();
      std::string name = c.name;
      MetricValue value = sample;
      // Only the move of the value into the parameter, made before add_metric runs.
      const long intoParameter = moveAllocations(value);
      EXPECT_EQ(allocationsOf([&] { event.add_metric(std::move(name), std::move(value)); }),
                intoParameter);
      EXPECT_TRUE(event.get_metrics() == before);
    }
  }
}

// ---------------------------------------------------------------------------
// DiagnosticEvent::str()

TEST(DiagnosticEventAllocations, StrAllocatesItsTextOnce) {
  struct Case {
    const char* event;
    bool withMediaType;
    int errors;
  } const cases[] = {
      {"name only", false, 0},
      {"with a media type", true, 0},
      {"with three errors", false, 3},
      {"with a media type and three errors", true, 3},
      {"with a media type and twenty errors", true, 20},
  };
  const error::name names[] = {error::name::ice_failed, error::name::zelko_response,
                               error::name::media_engine, error::name::other};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    DiagnosticEvent event(DiagnosticEvent::Name::client_share_floor_grant_cancel_request);
    if (c.withMediaType) event.mediaType = MediaType::share_audio;
    for (int i = 0; i < c.errors; ++i) {
      event.errors.emplace_back(error::category::media, names[i % 4], error::severity::fatal,
                                ClientError::shown_to_user::no);
    }
    std::string text;
    EXPECT_EQ(allocationsOf([&] { text = event.str(); }), 1);
    EXPECT_FALSE(text.empty());
  }
}

// ---------------------------------------------------------------------------
// JSON encoding

TEST(JsonAllocations, EncodingIntoABufferWithRoomAllocatesNothing) {
  const auto time = std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}} +
                    std::chrono::nanoseconds{123'456'789};
  MQEInterval interval = makeInterval();
  // The longest integer and double texts, and a NaN.
  interval.receiveAudioSessions[0].summary.add1 = std::numeric_limits<std::int64_t>::min();
  interval.transmitVideoSessions[1].summary.optMax2 = -2.2250738585072014e-308;
  interval.transmitAudioSessions[0].summary.optMax2 = std::numeric_limits<double>::quiet_NaN();
  // Every member present, and text that is escaped or replaced.
  ClientError clientError(error::category::media, error::name::ice_failed, error::severity::fatal,
                          ClientError::shown_to_user::no);
  clientError.errorDescription("a \"quoted\"\ttext, a control \x01 and an invalid byte \xFF");
  clientError.errorCode(-3);
  clientError.httpCode(503);
  clientError.add_errorData("line one");
  clientError.add_errorData(kLongText);
  DiagnosticEvent diagnostic(DiagnosticEvent::Name::client_share_floor_grant_cancel_request, time);
  diagnostic.mediaType = MediaType::share_audio;
  diagnostic.reachabilityStatus(ReachabilityStatus::partial_success);
  diagnostic.errors = {clientError, clientError};
  // One metric of each flat alternative (the first nine), under "sum" and each usage type.
  AnalyticsEvent analytics(event_name::UsageStatus, time);
  const std::vector<MetricValue> values = samples();
  analytics.add_metric("sum", values[0]);
  for (std::size_t type = 0; type < AnalyticsEvent::usageTypeCount; ++type) {
    analytics.add_metric(to_string(static_cast<AnalyticsEvent::usage_type>(type)),
                         values[type + 1]);
  }
  ASSERT_EQ(analytics.get_metrics().size(), 9u);
  // The nested values: the README's example, and a tree of lists and maps eight levels deep.
  AnalyticsEvent usage(event_name::UsageStatus, time);
  usage.add_metric("in_call", std::chrono::seconds(240));
  usage.add_metric("sum", Metrics{{"calls", 2LL}, {"shares", 1LL}});
  MetricValue tree = values[9];
  for (int level = 1; level < 8; ++level) {
    if (level % 2 == 0) {
      tree = std::vector<MetricValue>{values[10], tree, values[5]};
    } else {
      tree = Metrics{{"first", values[9]}, {"inner", tree}, {"last", values[6]}};
    }
  }

  struct Case {
    const char* record;
    std::function<void(std::string&)> encode;
  };
  const Case cases[] = {
      {"MQEInterval", [&](std::string& out) { appendJson(interval, out); }},
      {"ClientError", [&](std::string& out) { appendJson(clientError, out); }},
      {"DiagnosticEvent", [&](std::string& out) { appendJson(diagnostic, out); }},
      {"AnalyticsEvent", [&](std::string& out) { appendJson(analytics, out); }},
      {"AnalyticsEvent with a nested map", [&](std::string& out) { appendJson(usage, out); }},
      {"MetricValue, lists and maps eight levels deep",
       [&](std::string& out) { appendJson(tree, out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string expected;
    c.encode(expected);
    std::string buffer = "[";
    buffer.reserve(1 + expected.size());
    EXPECT_EQ(allocationsOf([&] { c.encode(buffer); }), 0);
    EXPECT_EQ(buffer, "[" + expected);
    // Control: the counter sees the encoder's output grow a buffer without room.
    std::string empty;
    EXPECT_GT(allocationsOf([&] { c.encode(empty); }), 0);
  }
}

}  // namespace
}  // namespace metricstypes

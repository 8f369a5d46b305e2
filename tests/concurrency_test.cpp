// Const operations on shared records run alongside merges and add_metric calls
// on records of each thread's own. Built with ThreadSanitizer, any data race
// fails the run; every thread also compares what it sees with results computed
// before the threads start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/media_quality.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

constexpr int kIterations = 200;
constexpr double kRatio = 0.25;

using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;

// Sessions with keys `firstKey` and `firstKey + 1` in all four arrays, values from `value`, and
// strings on the heap.
MQEInterval sampleInterval(std::uint8_t firstKey, std::int64_t value) {
  MQEInterval result = test_support::sampleInterval(value, firstKey);
  result.transmitVideoSessions[0].streams[0].common.latest3 = "a stream name beyond any buffer";
  result.receiveVideoSessions[0].streams[0].common.latest2 = "another name beyond any buffer";
  return result;
}

// The objects every thread reads, and what their const operations return.
struct SharedRecords {
  MQEInterval interval = sampleInterval(1, 7);
  ClientError clientError{error::category::signaling,
                          error::name::zelko_response,
                          error::severity::non_fatal,
                          ClientError::shown_to_user::no,
                          "the join request was rejected by the server",
                          3001,
                          403};
  DiagnosticEvent event{DiagnosticEvent::Name::client_zelko_join_response,
                        std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
  AnalyticsEvent analytics{AnalyticsEvent::event_name::UsageStatus};

  SharedRecords() {
    clientError.add_errorData("attempt 1");
    event.mediaType = MediaType::video;
    event.errors = {clientError, clientError};
    event.reachabilityStatus(ReachabilityStatus::all_success);
    analytics.add_metric("in_call", 42LL);
    analytics.add_metric("sum", Metrics{{"calls", MetricList{1LL, std::string("two")}}});
  }
};

// Reads every shared record through its const operations; returns the number
// of reads that differ from `expected`, a copy taken before the threads start.
int readShared(const SharedRecords& shared, const SharedRecords& expected,
               const std::string& expectedText) {
  int mismatches = 0;
  const auto check = [&](bool same) { mismatches += same ? 0 : 1; };
  for (int i = 0; i < kIterations; ++i) {
    check(shared.interval == expected.interval);
    const MQEInterval copy = shared.interval;
    check(copy.receiveVideoSessions == expected.interval.receiveVideoSessions);

    check(shared.clientError.category() == "signaling" &&
          shared.clientError.name() == "zelko.response");
    check(!shared.clientError.fatal() && !shared.clientError.shownToUser());
    check(shared.clientError.errorDescription() == expected.clientError.errorDescription());
    check(shared.clientError.errorCode() == expected.clientError.errorCode());
    check(shared.clientError.httpCode() == expected.clientError.httpCode());
    check(shared.clientError.errorData() == expected.clientError.errorData());

    check(shared.event.str() == expectedText);
    check(shared.event.nameAsString() == "client.zelko.join.response");
    check(shared.event.time() == expected.event.time());
    check(shared.event.reachabilityStatus() == expected.event.reachabilityStatus());

    check(shared.analytics.name() == AnalyticsEvent::event_name::UsageStatus);
    check(shared.analytics.get_metrics() == expected.analytics.get_metrics());
    check(shared.analytics.trigger_time() == expected.analytics.trigger_time());
    const AnalyticsEvent analyticsCopy = shared.analytics;
    check(analyticsCopy == expected.analytics);
  }
  return mismatches;
}

// Merges the shared interval into intervals of this thread's own, and fills
// events of its own; returns the number of results that differ from the
// expected ones.
int writeOwn(const MQEInterval& other, const MQEInterval& expectedMerge) {
  int mismatches = 0;
  for (int i = 0; i < kIterations; ++i) {
    MQEInterval own = sampleInterval(2, 3);
    own.merge(other, kRatio);
    mismatches += own == expectedMerge ? 0 : 1;

    AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
    event.add_metric("idle", static_cast<long long>(i));
    event.add_metric("webcam", MetricList{Metrics{{"on", Bool(true)}}, 2.5});
    event.add_metric("Idle", 1LL);
    const Metrics expected{{"idle", static_cast<long long>(i)},
                           {"webcam", MetricList{Metrics{{"on", Bool(true)}}, 2.5}}};
    mismatches += event.get_metrics() == expected ? 0 : 1;
  }
  return mismatches;
}

TEST(ConcurrentUse, ConstReadsAndWritesOfOwnRecordsRunTogether) {
  const SharedRecords shared;
  const SharedRecords expected = shared;
  const std::string expectedText =
      "name=client.zelko.join.response mediaType=video error=zelko.response error=zelko.response";
  MQEInterval expectedMerge = sampleInterval(2, 3);
  expectedMerge.merge(shared.interval, kRatio);
  ASSERT_EQ(expectedMerge.transmitVideoSessions.size(), 3u);  // one merged, one appended

  constexpr int kReaders = 2;
  constexpr int kWriters = 2;
  std::vector<int> mismatches(kReaders + kWriters, 0);
  std::latch start(kReaders + kWriters);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders + kWriters; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      mismatches[t] = t < kReaders ? readShared(shared, expected, expectedText)
                                   : writeOwn(shared.interval, expectedMerge);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kReaders + kWriters; ++t) {
    SCOPED_TRACE(t < kReaders ? "reader" : "writer");
    EXPECT_EQ(mismatches[t], 0);
  }
  EXPECT_TRUE(shared.interval == expected.interval);
}

}  // namespace
}  // namespace metricstypes

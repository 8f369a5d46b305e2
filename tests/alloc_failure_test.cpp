// Operations run with the k-th allocation failing, for k = 0, 1, ... until
// they succeed: each failure must surface as std::bad_alloc and leave exactly
// the documented partial state, with nothing leaked.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "metricstypes/media_quality.hpp"
#include "support/failing_allocator.hpp"

namespace metricstypes {
namespace {

using testing::FailingAllocation;

// Runs `operation` on a fresh `makeState()` with allocation k failing, for
// k = 0, 1, ... until it completes; `check(state, k, failed)` inspects each run.
// Returns the number of failure points seen.
template <class MakeState, class Operation, class Check>
long forEachFailurePoint(MakeState makeState, Operation operation, Check check) {
  for (long k = 0;; ++k) {
    auto state = makeState();
    bool threw = false;
    bool failed = false;
    {
      FailingAllocation failing(k);
      try {
        operation(state);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      failed = failing.failed();
    }
    EXPECT_EQ(threw, failed) << "allocation " << k;
    check(state, k, threw);
    if (!threw) return k;
  }
}

TEST(MQEIntervalAllocationFailure, ArraysAreHandledVideoFirstTransmitFirst) {
  // One unmatched session per array, each without streams: appending it costs
  // exactly one allocation (the array's storage), so the k-th failure shows
  // how many arrays were handled before it, and in which order.
  MQEInterval other;
  other.transmitAudioSessions.resize(1);
  other.transmitVideoSessions.resize(1);
  other.receiveAudioSessions.resize(1);
  other.receiveVideoSessions.resize(1);

  const long failurePoints = forEachFailurePoint(
      [] { return MQEInterval{}; }, [&](MQEInterval& self) { self.merge(other, 0.5); },
      [&](const MQEInterval& self, long k, bool threw) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << k);
        const long handled = threw ? k : 4;
        EXPECT_EQ(self.transmitVideoSessions.size(), handled > 0 ? 1u : 0u);
        EXPECT_EQ(self.transmitAudioSessions.size(), handled > 1 ? 1u : 0u);
        EXPECT_EQ(self.receiveVideoSessions.size(), handled > 2 ? 1u : 0u);
        EXPECT_EQ(self.receiveAudioSessions.size(), handled > 3 ? 1u : 0u);
      });
  EXPECT_EQ(failurePoints, 4);
}

TEST(MQEIntervalAllocationFailure, FailedAppendKeepsWhatTheArrayHeld) {
  // this holds session 1; other holds session 1 (merged, its stream list
  // grows) and session 2 (appended with a long string and a list).
  MQEIntervalSessionTransmitVideo first;
  first.summary.common.key = 1;
  first.summary.add1 = 10;
  MQEIntervalStreamTransmitVideo stream;
  stream.key = 5;
  stream.common.latest3 = "a stream name well beyond any small-string buffer";
  stream.common.union1 = {1, 2, 3};
  MQEIntervalSessionTransmitVideo firstOther = first;
  firstOther.streams = {stream};
  MQEIntervalSessionTransmitVideo second = firstOther;
  second.summary.common.key = 2;

  MQEInterval other;
  other.transmitVideoSessions = {firstOther, second};
  const MQEInterval otherBefore = other;
  const auto makeSelf = [&] {
    MQEInterval self;
    self.transmitVideoSessions = {first};
    return self;
  };

  const long failurePoints = forEachFailurePoint(
      makeSelf, [&](MQEInterval& self) { self.merge(other, 0.5); },
      [&](const MQEInterval& self, long k, bool threw) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << k);
        EXPECT_EQ(other, otherBefore);
        const auto& sessions = self.transmitVideoSessions;
        // The summary merge allocates nothing, so it always happened.
        EXPECT_EQ(sessions[0].summary.add1, 20);
        if (!threw) {
          ASSERT_EQ(sessions.size(), 2u);
          EXPECT_EQ(sessions[1], second);
          return;
        }
        // Either the stream append into session 1 failed (no stream kept),
        // or it succeeded and session 2's append failed (not kept).
        ASSERT_EQ(sessions.size(), 1u);
        if (!sessions[0].streams.empty()) {
          EXPECT_EQ(sessions[0].streams, firstOther.streams);
        }
      });
  // Session 1's stream: list storage, string, integer list (3); session 2: the
  // grown session array, its stream list, string, integer list (4).
  EXPECT_EQ(failurePoints, 7);
}

}  // namespace
}  // namespace metricstypes

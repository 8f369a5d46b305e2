// Operations run with the k-th allocation failing, for k = 0, 1, ... until
// they succeed: each failure must surface as std::bad_alloc and leave exactly
// the documented partial state, with nothing leaked (the sanitizer build
// checks leaks). Every sweep prints how many failure points its operation has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/media_quality.hpp"
#include "support/allocation_hooks.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using test_support::FailingAllocation;
using test_support::kLongText;
using test_support::plainError;
using test_support::session;
using test_support::streamWithHeapParts;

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

void reportFailurePoints(const std::string& operation, long failurePoints) {
  std::cout << "[ failure points ] " << operation << ": " << failurePoints << std::endl;
}

// Sweeps `operation` over its failure points and compares `observe(state)`
// after each run: a failed run must leave one of `partialStates`, the states
// the operation passes through in this order (a later failure point never
// leaves an earlier state), a completed run `done`. Each partial state must be
// met, so that every documented failure site is shown to be reached.
template <class MakeState, class Operation, class Observe, class Observed>
void expectDocumentedStates(const std::string& operationName, MakeState makeState,
                            Operation operation, Observe observe,
                            const std::vector<Observed>& partialStates, const Observed& done) {
  std::size_t earliest = 0;
  std::vector<bool> met(partialStates.size(), false);
  const long failurePoints =
      forEachFailurePoint(makeState, operation, [&](const auto& state, long k, bool threw) {
        SCOPED_TRACE(::testing::Message() << operationName << ", failing allocation " << k);
        const auto& observed = observe(state);
        if (!threw) {
          EXPECT_TRUE(observed == done) << "not the completed state";
          return;
        }
        const auto found =
            std::find(partialStates.begin() + earliest, partialStates.end(), observed);
        if (found == partialStates.end()) {
          ADD_FAILURE() << "neither a documented partial state nor a later one than before";
          return;
        }
        earliest = found - partialStates.begin();
        met[earliest] = true;
      });
  for (std::size_t i = 0; i < met.size(); ++i) {
    EXPECT_TRUE(met[i]) << operationName << ": partial state " << i << " never left";
  }
  reportFailurePoints(operationName, failurePoints);
}

template <class MakeState, class Operation, class State>
void expectDocumentedStates(const std::string& operationName, MakeState makeState,
                            Operation operation, const std::vector<State>& partialStates,
                            const State& done) {
  expectDocumentedStates(
      operationName, makeState, operation, [](const State& state) -> const State& { return state; },
      partialStates, done);
}

// ---------------------------------------------------------------------------
// Media quality merges: fields before the failure merged, fields after it
// untouched, a growing vector keeps what it held before the failing append.

// The states a transmit common part passes while merging: every field before
// latest3 merged; then latest3 too, while union1 grows one value at a time.
std::vector<MQEIntervalStreamTransmitCommon> partialStates(
    const MQEIntervalStreamTransmitCommon& before, const MQEIntervalStreamTransmitCommon& merged) {
  MQEIntervalStreamTransmitCommon state = merged;
  state.latest3 = before.latest3;
  state.union1 = before.union1;
  std::vector<MQEIntervalStreamTransmitCommon> states{state};
  state.latest3 = merged.latest3;
  for (std::size_t size = before.union1.size(); size < merged.union1.size(); ++size) {
    state.union1.assign(merged.union1.begin(), merged.union1.begin() + size);
    states.push_back(state);
  }
  return states;
}

// The receive common part merges union1 before latest2: every field before
// union1 merged while union1 grows, then union1 complete and latest2 untouched.
std::vector<MQEIntervalStreamReceiveCommon> partialStates(
    const MQEIntervalStreamReceiveCommon& before, const MQEIntervalStreamReceiveCommon& merged) {
  MQEIntervalStreamReceiveCommon state = merged;
  state.latest2 = before.latest2;
  std::vector<MQEIntervalStreamReceiveCommon> states;
  for (std::size_t size = before.union1.size(); size <= merged.union1.size(); ++size) {
    state.union1.assign(merged.union1.begin(), merged.union1.begin() + size);
    states.push_back(state);
  }
  return states;
}

// A stream merges its common part first: its own fields stay untouched by any failure.
template <class Stream>
std::vector<Stream> streamPartialStates(const Stream& before, const Stream& merged) {
  std::vector<Stream> states;
  for (const auto& common : partialStates(before.common, merged.common)) {
    Stream state = before;
    state.common = common;
    states.push_back(state);
  }
  return states;
}

// Both stream kinds: every scalar before the heap parts changes, the string
// is copied, the list gains two values (each append reallocates), and the
// video fields after the common part change.
template <class Stream>
void expectStreamMergeStates(const std::string& operationName) {
  Stream self;
  self.key = 4;
  self.common.latest1 = 1;
  self.common.add1 = 1;
  self.common.mean1 = 10;
  self.add1 = 1;
  self.minNonZero1 = 5;
  Stream other = streamWithHeapParts<Stream>(4);
  other.common.latest1 = 2;
  other.common.add1 = 2;
  other.common.mean1 = 30;
  other.common.union1 = {7, 8, 7};
  other.add1 = 2;
  other.minNonZero1 = 3;
  Stream merged = self;
  merged.merge(other, 0.5);
  ASSERT_EQ(merged.common.union1, (std::vector<std::int64_t>{7, 8}));

  expectDocumentedStates(
      operationName, [&] { return self; }, [&](Stream& stream) { stream.merge(other, 0.5); },
      streamPartialStates(self, merged), merged);
}

TEST(MQEIntervalStreamAllocationFailure, TransmitStreamMergeKeepsFieldsBeforeTheFailure) {
  expectStreamMergeStates<MQEIntervalStreamTransmitVideo>("MQEIntervalStreamTransmitVideo::merge");
}

TEST(MQEIntervalStreamAllocationFailure, ReceiveStreamMergeKeepsFieldsBeforeTheFailure) {
  expectStreamMergeStates<MQEIntervalStreamReceiveVideo>("MQEIntervalStreamReceiveVideo::merge");
}

TEST(MQEIntervalSessionAllocationFailure, StreamAppendsKeepWhatTheListHeld) {
  // Stream 1 is merged (its string and list grow), streams 2 and 3 are
  // appended as copies; the summary is merged first and never fails.
  using Stream = MQEIntervalStreamTransmitVideo;
  Stream own;
  own.key = 1;
  Stream matching = streamWithHeapParts<Stream>(1);
  matching.common.union1 = {7, 8};
  const auto self = session<MQEIntervalSessionTransmitVideo>(1, 10, {own});
  const auto other = session<MQEIntervalSessionTransmitVideo>(
      1, 5, {matching, streamWithHeapParts<Stream>(2), streamWithHeapParts<Stream>(3)});
  auto merged = self;
  merged.merge(other, 0.5);

  std::vector<MQEIntervalSessionTransmitVideo> states;
  auto state = self;
  state.summary = merged.summary;
  for (const Stream& stream : streamPartialStates(own, merged.streams[0])) {
    state.streams[0] = stream;
    states.push_back(state);
  }
  state.streams[0] = merged.streams[0];
  states.push_back(state);  // stream 2's append failed
  state.streams.push_back(other.streams[1]);
  states.push_back(state);  // stream 3's append failed

  expectDocumentedStates(
      "MQEIntervalSessionTransmitVideo::merge", [&] { return self; },
      [&](MQEIntervalSessionTransmitVideo& session) { session.merge(other, 0.5); }, states, merged);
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
  reportFailurePoints("MQEInterval::merge, one empty session per array", failurePoints);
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
  reportFailurePoints("MQEInterval::merge, a stream and a session appended", failurePoints);
}

TEST(MQEIntervalSessionAllocationFailure, FailedGrowthKeepsTheStreamsAsTheyWere) {
  // A full stream list gains one new stream: the list grows to twice its size, and a failure of
  // the growth or of the stream's copy leaves it holding what it held.
  using Stream = MQEIntervalStreamTransmitVideo;
  using Session = MQEIntervalSessionTransmitVideo;
  const auto self =
      session<Session>(1, 10,
                       {streamWithHeapParts<Stream>(1), streamWithHeapParts<Stream>(2),
                        streamWithHeapParts<Stream>(3), streamWithHeapParts<Stream>(4)});
  const auto other = session<Session>(1, 5, {streamWithHeapParts<Stream>(5)});
  auto merged = self;
  merged.merge(other, 0.5);

  const long failurePoints = forEachFailurePoint(
      [&] {
        Session copy = self;
        copy.streams.shrink_to_fit();
        return copy;
      },
      [&](Session& session) {
        ASSERT_EQ(session.streams.capacity(), 4u);
        session.merge(other, 0.5);
      },
      [&](const Session& session, long k, bool threw) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << k);
        EXPECT_EQ(session.summary, merged.summary);  // merged first, allocating nothing
        if (threw) {
          EXPECT_EQ(session.streams, self.streams);
          return;
        }
        EXPECT_EQ(session.streams, merged.streams);
        EXPECT_GE(session.streams.capacity(), 8u);
      });
  // The list's growth, then the stream's string and integer list.
  EXPECT_EQ(failurePoints, 3);
  reportFailurePoints("MQEIntervalSessionTransmitVideo::merge, a full stream list growing",
                      failurePoints);
}

TEST(MQEIntervalSessionAllocationFailure, IndexedMergeKeepsWhatWasMergedAndAppended) {
  // Other holds enough streams for the merge to index them: new stream 1000 (appended), stream 0
  // (merged, allocating nothing), new stream 1001 (appended), 1000 again (merged into the copy),
  // then the session's other streams (merged). A failure building the index changes no stream;
  // one while appending 1000 or 1001 keeps everything before that append.
  using Stream = MQEIntervalStreamTransmitVideo;
  using Session = MQEIntervalSessionTransmitVideo;
  std::vector<Stream> own(200);
  for (std::uint32_t key = 0; key < own.size(); ++key) {
    own[key].key = key;
    own[key].common.add1 = 1;
  }
  const auto self = session<Session>(1, 10, own);
  std::vector<Stream> incoming = {streamWithHeapParts<Stream>(1000), own[0],
                                  streamWithHeapParts<Stream>(1001),
                                  streamWithHeapParts<Stream>(1000)};
  incoming.insert(incoming.end(), own.begin() + 1, own.end());
  const auto other = session<Session>(1, 5, incoming);
  auto merged = self;
  merged.merge(other, 0.5);

  auto state = self;
  state.summary = merged.summary;
  std::vector<Session> states = {state};  // nothing done, or appending 1000 failed
  state.streams.push_back(other.streams[0]);
  state.streams[0].common.add1 = 2;
  states.push_back(state);  // appending 1001 failed

  expectDocumentedStates(
      "MQEIntervalSessionTransmitVideo::merge, indexed", [&] { return self; },
      [&](Session& session) { session.merge(other, 0.5); }, states, merged);
}

TEST(MQEIntervalAllocationFailure, EveryArrayAppendLeavesTheStateOfItsStep) {
  // Each array of other appends sessions with streams; the receive audio
  // array first merges a session without allocating.
  using TransmitVideoStream = MQEIntervalStreamTransmitVideo;
  using ReceiveAudioStream = MQEIntervalStreamReceiveAudio;
  MQEInterval self;
  self.intervalNumber = 3;
  self.transmitVideoSessions = {session<MQEIntervalSessionTransmitVideo>(1, 10, {})};
  self.receiveAudioSessions = {session<MQEIntervalSessionReceiveAudio>(7, 10, {})};

  MQEInterval other;
  other.intervalNumber = 4;
  other.transmitVideoSessions = {
      session<MQEIntervalSessionTransmitVideo>(1, 5, {streamWithHeapParts<TransmitVideoStream>(5)}),
      session<MQEIntervalSessionTransmitVideo>(2, 5,
                                               {streamWithHeapParts<TransmitVideoStream>(5),
                                                streamWithHeapParts<TransmitVideoStream>(6)})};
  other.transmitAudioSessions = {session<MQEIntervalSessionTransmitAudio>(
      3, 5, {streamWithHeapParts<MQEIntervalStreamTransmitAudio>(1)})};
  other.receiveVideoSessions = {session<MQEIntervalSessionReceiveVideo>(
      4, 5, {streamWithHeapParts<MQEIntervalStreamReceiveVideo>(1)})};
  other.receiveAudioSessions = {
      session<MQEIntervalSessionReceiveAudio>(7, 5, {}),
      session<MQEIntervalSessionReceiveAudio>(8, 5, {streamWithHeapParts<ReceiveAudioStream>(2)})};
  MQEInterval merged = self;
  merged.merge(other, 0.5);
  const MQEInterval otherBefore = other;

  std::vector<MQEInterval> states;
  MQEInterval state = self;
  state.transmitVideoSessions[0].summary = merged.transmitVideoSessions[0].summary;
  states.push_back(state);  // session 1's stream append failed
  state.transmitVideoSessions[0] = merged.transmitVideoSessions[0];
  states.push_back(state);  // session 2's append failed
  state.transmitVideoSessions = merged.transmitVideoSessions;
  states.push_back(state);  // session 3's append failed
  state.transmitAudioSessions = merged.transmitAudioSessions;
  states.push_back(state);  // session 4's append failed
  state.receiveVideoSessions = merged.receiveVideoSessions;
  state.receiveAudioSessions[0] = merged.receiveAudioSessions[0];
  states.push_back(state);  // session 8's append failed

  expectDocumentedStates(
      "MQEInterval::merge, sessions with streams appended to every array", [&] { return self; },
      [&](MQEInterval& interval) { interval.merge(other, 0.5); }, states, merged);
  EXPECT_EQ(other, otherBefore);
}

// ---------------------------------------------------------------------------
// Client errors: a failed constructor leaves no object, a failed setter leaves
// the error as it was, except that a failed first add_errorData leaves the
// data lines present and empty.

using error::category;
using error::name;
using error::severity;
using shown = ClientError::shown_to_user;
using Lines = std::vector<std::string>;

TEST(ClientErrorAllocationFailure, ConstructorsLeaveNoObject) {
  struct Case {
    const char* constructor;
    std::function<ClientError()> construct;
  };
  const std::vector<Case> cases = {
      {"ClientError(four axes)", plainError},
      {"ClientError(four axes, description, code)",
       [] {
         return ClientError(category::media, name::other, severity::fatal, shown::yes, kLongText,
                            7);
       }},
      {"ClientError(four axes, description, code, HTTP code)",
       [] {
         return ClientError(category::signaling, name::zelko_response, severity::non_fatal,
                            shown::no, kLongText, 7, 503);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constructor);
    const ClientError expected = c.construct();
    // Only the description allocates: a failure anywhere leaves no object.
    const bool allocates = expected.errorDescription().has_value();
    expectDocumentedStates(
        c.constructor, [] { return std::optional<ClientError>(); },
        [&](std::optional<ClientError>& error) { error.emplace(c.construct()); },
        allocates ? std::vector<std::optional<ClientError>>{std::nullopt}
                  : std::vector<std::optional<ClientError>>{},
        std::optional<ClientError>(expected));
  }
}

// Everything a ClientError shows through its getters.
struct ErrorView {
  std::string category;
  std::string name;
  bool fatal;
  bool shownToUser;
  tl::optional<std::string> errorDescription;
  tl::optional<long long> errorCode;
  tl::optional<long long> httpCode;
  tl::optional<Lines> errorData;
  bool operator==(const ErrorView&) const = default;
};

ErrorView viewOf(const ClientError& error) {
  return {error.category(),         error.name(),      error.fatal(),    error.shownToUser(),
          error.errorDescription(), error.errorCode(), error.httpCode(), error.errorData()};
}

TEST(ClientErrorAllocationFailure, SettersLeaveTheErrorAsItWas) {
  ClientError described = plainError();
  described.errorDescription("short");
  ClientError withData = plainError();
  withData.add_errorData("first");
  const ErrorView plain = viewOf(plainError());
  ErrorView presentEmptyData = plain;
  presentEmptyData.errorData = Lines{};

  struct Case {
    const char* setter;
    ClientError before;
    std::function<void(ClientError&)> set;
    // What a failure leaves, when the setter allocates at all.
    std::vector<ErrorView> partialStates;
    std::function<void(ErrorView&)> expectedChange;
  };
  const std::vector<Case> cases = {
      {"category(error::category)",
       plainError(),
       [](ClientError& e) { e.category(category::expected); },
       {},
       [](ErrorView& v) { v.category = "expected"; }},
      {"errorCode(long long)",
       plainError(),
       [](ClientError& e) { e.errorCode(5); },
       {},
       [](ErrorView& v) { v.errorCode = 5; }},
      {"httpCode(long long)",
       plainError(),
       [](ClientError& e) { e.httpCode(404); },
       {},
       [](ErrorView& v) { v.httpCode = 404; }},
      {"errorDescription(text), absent before",
       plainError(),
       [](ClientError& e) { e.errorDescription(kLongText); },
       {plain},
       [](ErrorView& v) { v.errorDescription = kLongText; }},
      {"errorDescription(text), present before",
       described,
       [](ClientError& e) { e.errorDescription(kLongText); },
       {viewOf(described)},
       [](ErrorView& v) { v.errorDescription = kLongText; }},
      {"add_errorData, first line",
       plainError(),
       [](ClientError& e) { e.add_errorData(kLongText); },
       {presentEmptyData},
       [](ErrorView& v) { v.errorData = Lines{kLongText}; }},
      {"add_errorData, second line",
       withData,
       [](ClientError& e) { e.add_errorData(kLongText); },
       {viewOf(withData)},
       [](ErrorView& v) { v.errorData->push_back(kLongText); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    ErrorView done = viewOf(c.before);
    c.expectedChange(done);
    expectDocumentedStates(
        std::string("ClientError::") + c.setter, [&] { return c.before; }, c.set, viewOf,
        c.partialStates, done);
  }
}

// ---------------------------------------------------------------------------
// Diagnostic events: rendering that runs out of memory leaves the event as it was.

TEST(DiagnosticEventAllocationFailure, RenderingLeavesTheEventUnchanged) {
  using Name = DiagnosticEvent::Name;
  struct Rendering {
    DiagnosticEvent event;
    std::string text;
    bool operator==(const Rendering&) const = default;
  };
  DiagnosticEvent event(Name::client_media_engine_local_sdp_generated,
                        std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  event.mediaType = MediaType::share_audio;
  event.errors = {plainError(), ClientError(category::media, name::media_engine, severity::fatal,
                                            shown::no, kLongText, 1)};
  event.reachabilityStatus(ReachabilityStatus::partial_success);

  struct Case {
    const char* operation;
    std::function<std::string(const DiagnosticEvent&)> render;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"DiagnosticEvent::str", &DiagnosticEvent::str,
       "name=client.media-engine.local-sdp-generated mediaType=share_audio error=ice.failed "
       "error=media-engine"},
      {"DiagnosticEvent::nameAsString", &DiagnosticEvent::nameAsString,
       "client.media-engine.local-sdp-generated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    expectDocumentedStates(
        c.operation,
        [&] {
          return Rendering{event, ""};
        },
        [&](Rendering& rendering) { rendering.text = c.render(rendering.event); },
        std::vector<Rendering>{{event, ""}}, Rendering{event, c.expected});
  }
}

// ---------------------------------------------------------------------------
// Analytics events: a failed insert leaves the event unchanged; a failed move of
// a nested value over another alternative leaves the entry holding seconds.

using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;

// Stands for the seconds of unspecified count that a failed nested move leaves.
const MetricValue kFallback = std::chrono::seconds::min();

// The metrics of an event, any seconds shown as kFallback so that they compare.
Metrics observedMetrics(const AnalyticsEvent& event) {
  Metrics metrics = event.get_metrics();
  for (auto& entry : metrics) {
    if (entry.second.which() == kFallback.which()) entry.second = kFallback;
  }
  return metrics;
}

TEST(AnalyticsEventAllocationFailure, AddMetricLeavesTheEventOrAFallbackEntry) {
  struct Call {
    AnalyticsEvent event;
    std::string name;
    MetricValue value;
  };
  const MetricValue tree = MetricList{Metrics{{"names", std::vector<std::string>{kLongText}}}, 1LL};
  struct Case {
    const char* operation;
    Metrics before;
    std::string name;
    MetricValue value;
    // What a failure leaves besides the unchanged event.
    std::vector<Metrics> fallbackStates;
  };
  const std::vector<Case> cases = {
      {"AnalyticsEvent::add_metric, a new name", {{"idle", 1LL}}, "local_share_wireless", 2LL, {}},
      {"AnalyticsEvent::add_metric, a nested list over a string",
       {{"idle", std::string("text")}},
       "idle",
       tree,
       {{{"idle", kFallback}}}},
      {"AnalyticsEvent::add_metric, a new name with a nested map",
       {{"idle", 1LL}},
       "sum",
       Metrics{{"calls", tree}},
       {{{"idle", 1LL}, {"sum", kFallback}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const auto makeCall = [&] {
      Call call{AnalyticsEvent(AnalyticsEvent::event_name::UsageStatus), c.name, c.value};
      for (const auto& [metric, value] : c.before) call.event.add_metric(metric, value);
      return call;
    };
    std::vector<Metrics> partialStates{c.before};
    partialStates.insert(partialStates.end(), c.fallbackStates.begin(), c.fallbackStates.end());
    Metrics done = c.before;
    done[c.name] = c.value;
    expectDocumentedStates(
        c.operation, makeCall,
        [](Call& call) { call.event.add_metric(std::move(call.name), std::move(call.value)); },
        [](const Call& call) { return observedMetrics(call.event); }, partialStates, done);
  }
}

// An event whose trees hold every kind of nested value, and strings that allocate.
AnalyticsEvent eventWithTrees() {
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
  event.add_metric("idle", kLongText);
  event.add_metric(
      "sum", Metrics{{"calls", MetricList{Metrics{{"names", std::vector<std::string>{kLongText}}},
                                          MetricList{1LL, MetricList{}}, Metrics{}}},
                     {kLongText, Metrics{{"x", MetricList{std::string(kLongText)}}}}});
  return event;
}

TEST(AnalyticsEventAllocationFailure, CopyLeavesTheTargetUnchanged) {
  const AnalyticsEvent source = eventWithTrees();
  AnalyticsEvent target(AnalyticsEvent::event_name::UsageStatus);
  target.add_metric("webcam", MetricList{Metrics{{"a", kLongText}}});
  expectDocumentedStates(
      "AnalyticsEvent copy assignment", [&] { return target; },
      [&](AnalyticsEvent& event) { event = source; },
      [](const AnalyticsEvent& event) { return event.get_metrics(); },
      std::vector<Metrics>{target.get_metrics()}, source.get_metrics());
  expectDocumentedStates(
      "AnalyticsEvent copy construction", [] { return std::optional<AnalyticsEvent>(); },
      [&](std::optional<AnalyticsEvent>& copy) { copy.emplace(source); },
      [](const std::optional<AnalyticsEvent>& copy) { return copy.has_value(); },
      std::vector<bool>{false}, true);
}

TEST(AnalyticsEventAllocationFailure, ComparisonAnswersOrThrows) {
  const AnalyticsEvent event = eventWithTrees();
  AnalyticsEvent other(event);
  other.add_metric("sum", Metrics{{"calls", MetricList{Metrics{}}}});
  const struct {
    const char* operation;
    const AnalyticsEvent* with;
    bool equal;
  } cases[] = {
      {"AnalyticsEvent ==, equal trees", &event, true},
      {"AnalyticsEvent ==, unequal trees", &other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const long failurePoints = forEachFailurePoint(
        [] { return std::optional<bool>(); },
        [&](std::optional<bool>& answer) { answer = event == *c.with; },
        [&](const std::optional<bool>& answer, long k, bool threw) {
          SCOPED_TRACE(::testing::Message() << "failing allocation " << k);
          EXPECT_EQ(answer, threw ? std::nullopt : std::optional<bool>(c.equal));
        });
    reportFailurePoints(c.operation, failurePoints);
  }
}

}  // namespace
}  // namespace metricstypes

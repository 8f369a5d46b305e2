/*
 * Tests DiagnosticEvent and the free functions that render the media enums as wire strings. Each
 * string function is checked against a table from the support header, and the death test checks
 * that out-of-range values abort. The other tests cover the event's constructors, the text form
 * from str(), and how setting a reachability status drives the separate reachable flag. A fixed
 * time point keeps the time comparisons exact.
 */
#include "metricstypes/diagnostic_event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using Name = DiagnosticEvent::Name;
using namespace test_support;  // the wire-string tables and their checks
using std::chrono::system_clock;

// Fixing every enum at int32 is what makes the raw int32 casts in castThen and in the death-test
// lambdas well defined.
static_assert(std::is_same_v<std::underlying_type_t<MediaType>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<Trigger>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Protocol>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Direction>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Status>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::FailureReason>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<H264CodecProfile>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<ReachabilityStatus>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<Name>, std::int32_t>);
// Because the name-and-time constructor is explicit, a Name cannot turn into an event by implicit
// conversion.
static_assert(!std::is_convertible_v<Name, DiagnosticEvent>,
              "the stamping constructor is explicit");

// A fixed time point with a nonzero millisecond part, so time() can be compared for equality.
const system_clock::time_point kSomeTime{std::chrono::milliseconds(1'700'000'000'123)};

// What `reachable` may hold before a reachability status is set.
const bool kReachableBefore[] = {false, true};

// Each free string function is checked against its own table.
TEST(MediaStrings, MediaType) { expectWireStrings(kMediaTypeStrings, mediaTypeString); }

TEST(MediaStrings, Trigger) { expectWireStrings(kTriggerStrings, triggerString); }

TEST(MediaStrings, Protocol) { expectWireStrings(kProtocolStrings, protocolString); }

TEST(MediaStrings, Direction) { expectWireStrings(kDirectionStrings, directionString); }

TEST(MediaStrings, Status) { expectWireStrings(kStatusStrings, statusString); }

TEST(MediaStrings, FailureReason) { expectWireStrings(kFailureReasonStrings, failureReasonString); }

TEST(MediaStrings, H264CodecProfile) {
  expectWireStrings(kH264CodecProfileStrings, h264CodecProfileString);
}

TEST(MediaStrings, ReachabilityStatus) {
  expectWireStrings(kReachabilityStatusStrings, reachabilityStatusString);
}

TEST(DiagnosticEvent, NameWireStrings) {
  // nameAsString is a member, so each name is wrapped in an event first; the time does not affect
  // the result.
  expectWireStrings(kDiagnosticEventNameStrings,
                    [](Name name) { return DiagnosticEvent(name, kSomeTime).nameAsString(); });
}

// Turns a renderer that takes one enum into the int32 function the death-test entries need; Enum
// is deduced from the function pointer's parameter.
template <typename Enum>
std::function<std::string(std::int32_t)> castThen(std::string (*render)(Enum)) {
  // The pointer is captured by value, so the returned function stays valid after castThen returns.
  return [render](std::int32_t value) { return render(static_cast<Enum>(value)); };
}

// Only the name varies, because str() prints the error names alone; the other axes are fixed at
// valid values.
ClientError errorNamed(error::name name) {
  return ClientError(error::category::media, name, error::severity::fatal,
                     ClientError::shown_to_user::yes);
}

// The str() entries show that rendering the whole event reaches the same out-of-range aborts as
// the single string functions.
TEST(DiagnosticEventDeathTest, ValueOutsideTableAbortsSilently) {
  const std::vector<StringFunction> functions = {
      {"mediaTypeString", castThen(mediaTypeString), valuesIn(kMediaTypeStrings)},
      {"triggerString", castThen(triggerString), valuesIn(kTriggerStrings)},
      {"protocolString", castThen(protocolString), valuesIn(kProtocolStrings)},
      {"directionString", castThen(directionString), valuesIn(kDirectionStrings)},
      {"statusString", castThen(statusString), valuesIn(kStatusStrings)},
      {"failureReasonString", castThen(failureReasonString), valuesIn(kFailureReasonStrings)},
      {"h264CodecProfileString", castThen(h264CodecProfileString),
       valuesIn(kH264CodecProfileStrings)},
      {"reachabilityStatusString", castThen(reachabilityStatusString),
       valuesIn(kReachabilityStatusStrings)},
      {"nameAsString",
       [](std::int32_t value) {
         return DiagnosticEvent(static_cast<Name>(value), kSomeTime).nameAsString();
       },
       valuesIn(kDiagnosticEventNameStrings)},
      {"str() of the name",
       [](std::int32_t value) {
         return DiagnosticEvent(static_cast<Name>(value), kSomeTime).str();
       },
       valuesIn(kDiagnosticEventNameStrings)},
      {"str() of the media type",
       [](std::int32_t value) {
         // client_muted is a valid name, so an abort can only come from the cast media type.
         DiagnosticEvent event(Name::client_muted, kSomeTime);
         event.mediaType = static_cast<MediaType>(value);
         return event.str();
       },
       valuesIn(kMediaTypeStrings)},
      {"str() of an error name",
       [](std::int32_t value) {
         DiagnosticEvent event(Name::client_muted, kSomeTime);
         // A valid first error comes before the cast one, so str() has to render past a good error
         // before it reaches the bad one.
         event.errors.push_back(errorNamed(error::name::other));
         event.errors.push_back(errorNamed(static_cast<error::name>(value)));
         return event.str();
       },
       valuesIn(kErrorNameStrings)},
  };
  expectSilentAbortOutsideTheEnumeration(functions);
}

TEST(DiagnosticEvent, ConstructorStartsWithoutOptionalParts) {
  // The two-argument constructor takes the time as given and starts with reachable false, no media
  // type, no errors and no reachability status.
  const DiagnosticEvent event(Name::client_lobby_exited, kSomeTime);
  EXPECT_EQ(event.name, Name::client_lobby_exited);
  EXPECT_EQ(event.time(), kSomeTime);
  EXPECT_FALSE(event.reachable);
  EXPECT_FALSE(event.mediaType.has_value());
  EXPECT_TRUE(event.errors.empty());
  EXPECT_FALSE(event.reachabilityStatus().has_value());
}

TEST(DiagnosticEvent, NameOnlyConstructorStampsTheCurrentTime) {
  const system_clock::time_point before = system_clock::now();
  // The name-only constructor stamps system_clock::now(), so its time must fall between the two
  // readings; both bounds allow equality because the clock may not advance between calls.
  const DiagnosticEvent event(Name::client_call_initiated);
  const system_clock::time_point after = system_clock::now();
  EXPECT_LE(before, event.time());
  EXPECT_LE(event.time(), after);
  EXPECT_FALSE(event.reachabilityStatus().has_value());
}

TEST(DiagnosticEvent, StrRendersNameMediaTypeAndErrorNames) {
  struct Case {
    const char* label;
    Name name;
    tl::optional<MediaType> mediaType;
    std::vector<error::name> errorNames;
    const char* expected;
  };
  // str() writes "name=" and the name, then " mediaType=" only when a media type is set, then "
  // error=" and the name of each error in order, repeats included.
  const std::vector<Case> cases = {
      {"name only", Name::client_muted, tl::nullopt, {}, "name=client.muted"},
      {"media type only",
       Name::client_media_tx_start,
       MediaType::share_audio,
       {},
       "name=client.media.tx.start mediaType=share_audio"},
      {"media type and two errors",
       Name::client_ice_end,
       MediaType::audio,
       {error::name::ice_failed, error::name::other},
       "name=client.ice.end mediaType=audio error=ice.failed error=other"},
      {"three errors with a repeat, no media type",
       Name::client_zelko_join_response,
       tl::nullopt,
       {error::name::zelko_response, error::name::media_engine, error::name::zelko_response},
       "name=client.zelko.join.response error=zelko.response error=media-engine "
       "error=zelko.response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiagnosticEvent event(c.name, kSomeTime);
    // Assigning nullopt here leaves the media type out of the text.
    event.mediaType = c.mediaType;
    for (const error::name errorName : c.errorNames) {
      event.errors.push_back(errorNamed(errorName));
    }
    EXPECT_EQ(event.str(), c.expected);
  }
}

TEST(DiagnosticEvent, StrIgnoresReachabilityTimeAndErrorDetails) {
  // Neither the reachability status, the time (here the clock's epoch), nor an error's category,
  // severity, description, codes or data lines appear in str().
  const std::string expected = "name=client.media.recovered mediaType=video error=media-engine";
  const ReachabilityStatus statuses[] = {ReachabilityStatus::partial_success,
                                         ReachabilityStatus::all_false};
  for (const ReachabilityStatus status : statuses) {
    SCOPED_TRACE(reachabilityStatusString(status));
    DiagnosticEvent event(Name::client_media_recovered, system_clock::time_point{});
    event.mediaType = MediaType::video;
    ClientError detailed(error::category::signaling, error::name::media_engine,
                         error::severity::non_fatal, ClientError::shown_to_user::no, "description",
                         42, 503);
    detailed.add_errorData("data line");
    event.errors.push_back(detailed);
    event.reachabilityStatus(status);
    EXPECT_EQ(event.str(), expected);
    // Flipping reachable directly must not change the text either.
    event.reachable = !event.reachable;
    EXPECT_EQ(event.str(), expected);
  }
}

TEST(DiagnosticEvent, ReachabilitySetterDerivesReachable) {
  struct Case {
    ReachabilityStatus status;
    bool expected;
  };
  // none and all_false set reachable to false; partial_success and all_success set it to true.
  const std::vector<Case> cases = {
      {ReachabilityStatus::none, false},
      {ReachabilityStatus::all_false, false},
      {ReachabilityStatus::partial_success, true},
      {ReachabilityStatus::all_success, true},
  };
  for (const Case& c : cases) {
    // Each status is set over both starting values of reachable, so the flag must be overwritten,
    // not combined with its old value.
    for (const bool before : kReachableBefore) {
      SCOPED_TRACE(reachabilityStatusString(c.status) + (before ? " over true" : " over false"));
      DiagnosticEvent event(Name::client_call_leave, kSomeTime);
      event.reachable = before;
      event.reachabilityStatus(c.status);
      EXPECT_EQ(event.reachabilityStatus(), c.status);
      EXPECT_EQ(event.reachable, c.expected);
    }
  }
}

TEST(DiagnosticEvent, ReachabilitySetterReplacesAnEarlierStatus) {
  DiagnosticEvent event(Name::client_call_leave, kSomeTime);
  event.reachabilityStatus(ReachabilityStatus::partial_success);
  EXPECT_EQ(event.reachabilityStatus(), ReachabilityStatus::partial_success);
  EXPECT_TRUE(event.reachable);
  // A second status replaces the first and flips reachable back from true to false.
  event.reachabilityStatus(ReachabilityStatus::all_false);
  EXPECT_EQ(event.reachabilityStatus(), ReachabilityStatus::all_false);
  EXPECT_FALSE(event.reachable);
}

TEST(DiagnosticEvent, ReachabilityOutsideTableIsStoredAndLeavesReachable) {
  // Tries the value valuesIn gives for the table and -1; neither is a status in the table.
  const std::int32_t outside[] = {valuesIn(kReachabilityStatusStrings), -1};
  for (const std::int32_t value : outside) {
    for (const bool before : kReachableBefore) {
      SCOPED_TRACE(std::to_string(value) + (before ? " over true" : " over false"));
      const auto status = static_cast<ReachabilityStatus>(value);
      DiagnosticEvent event(Name::client_call_leave, kSomeTime);
      event.reachable = before;
      event.reachabilityStatus(status);
      // An out-of-range status is stored as given without aborting, and reachable keeps whatever
      // value it had before.
      EXPECT_EQ(event.reachabilityStatus(), status);
      EXPECT_EQ(event.reachable, before);
    }
  }
}

}  // namespace
}  // namespace metricstypes

#include "metricstypes/diagnostic_event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace metricstypes {
namespace {

using Name = DiagnosticEvent::Name;
using std::chrono::system_clock;

static_assert(std::is_same_v<std::underlying_type_t<MediaType>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<Trigger>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Protocol>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Direction>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::Status>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<MediaLine::FailureReason>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<H264CodecProfile>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<ReachabilityStatus>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<Name>, std::int32_t>);
static_assert(!std::is_convertible_v<Name, DiagnosticEvent>,
              "the stamping constructor is explicit");

const system_clock::time_point kSomeTime{std::chrono::milliseconds(1'700'000'000'123)};

// Rows list every enumerator in value order: row i must hold value i.
template <typename Enum>
struct WireString {
  Enum value;
  const char* text;
};

template <typename Enum>
void expectWireStrings(const std::function<std::string(Enum)>& render,
                       const std::vector<WireString<Enum>>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(static_cast<std::int32_t>(rows[i].value), static_cast<std::int32_t>(i));
    EXPECT_EQ(render(rows[i].value), rows[i].text);
  }
}

TEST(MediaStrings, MediaType) {
  expectWireStrings<MediaType>(mediaTypeString, {
                                                    {MediaType::audio, "audio"},
                                                    {MediaType::video, "video"},
                                                    {MediaType::share, "share"},
                                                    {MediaType::share_audio, "share_audio"},
                                                });
}

TEST(MediaStrings, Trigger) {
  expectWireStrings<Trigger>(triggerString, {
                                                {Trigger::pairing, "pairing"},
                                                {Trigger::vesk, "vesk"},
                                            });
}

TEST(MediaStrings, Protocol) {
  expectWireStrings<MediaLine::Protocol>(protocolString, {
                                                             {MediaLine::Protocol::udp, "udp"},
                                                             {MediaLine::Protocol::tcp, "tcp"},
                                                             {MediaLine::Protocol::xtls, "xtls"},
                                                         });
}

TEST(MediaStrings, Direction) {
  expectWireStrings<MediaLine::Direction>(directionString,
                                          {
                                              {MediaLine::Direction::inactive, "inactive"},
                                              {MediaLine::Direction::sendrecv, "sendrecv"},
                                              {MediaLine::Direction::sendonly, "sendonly"},
                                              {MediaLine::Direction::recvonly, "recvonly"},
                                          });
}

TEST(MediaStrings, Status) {
  expectWireStrings<MediaLine::Status>(statusString,
                                       {
                                           {MediaLine::Status::succeeded, "succeeded"},
                                           {MediaLine::Status::in_progress, "in-progress"},
                                           {MediaLine::Status::failed, "failed"},
                                       });
}

TEST(MediaStrings, FailureReason) {
  expectWireStrings<MediaLine::FailureReason>(
      failureReasonString, {
                               {MediaLine::FailureReason::network, "network"},
                               {MediaLine::FailureReason::transport, "transport"},
                               {MediaLine::FailureReason::rejected, "rejected"},
                               {MediaLine::FailureReason::timeout, "timeout"},
                           });
}

TEST(MediaStrings, H264CodecProfile) {
  expectWireStrings<H264CodecProfile>(h264CodecProfileString, {
                                                                  {H264CodecProfile::BP, "BP"},
                                                                  {H264CodecProfile::CHP, "CHP"},
                                                              });
}

TEST(MediaStrings, ReachabilityStatus) {
  expectWireStrings<ReachabilityStatus>(
      reachabilityStatusString, {
                                    {ReachabilityStatus::none, "none"},
                                    {ReachabilityStatus::all_false, "all-false"},
                                    {ReachabilityStatus::partial_success, "partial-success"},
                                    {ReachabilityStatus::all_success, "all-success"},
                                });
}

TEST(DiagnosticEvent, NameWireStrings) {
  expectWireStrings<Name>(
      [](Name name) { return DiagnosticEvent(name, kSomeTime).nameAsString(); },
      {
          {Name::client_muted, "client.muted"},
          {Name::client_unmuted, "client.unmuted"},
          {Name::client_media_engine_ready, "client.media-engine.ready"},
          {Name::client_media_engine_local_sdp_generated,
           "client.media-engine.local-sdp-generated"},
          {Name::client_media_engine_remote_sdp_received,
           "client.media-engine.remote-sdp-received"},
          {Name::client_media_rx_start, "client.media.rx.start"},
          {Name::client_media_rx_stop, "client.media.rx.stop"},
          {Name::client_media_tx_start, "client.media.tx.start"},
          {Name::client_media_tx_stop, "client.media.tx.stop"},
          {Name::client_media_share_csi_changed, "client.media.share.csi.changed"},
          {Name::client_media_capabilities, "client.media.capabilities"},
          {Name::client_tavrine_connection_lost, "client.tavrine.connection.lost"},
          {Name::client_tavrine_connection_restored, "client.tavrine.connection.restored"},
          {Name::client_ice_start, "client.ice.start"},
          {Name::client_ice_end, "client.ice.end"},
          {Name::client_media_render_start, "client.media.render.start"},
          {Name::client_media_render_stop, "client.media.render.stop"},
          {Name::client_share_initiated, "client.share.initiated"},
          {Name::client_share_stopped, "client.share.stopped"},
          {Name::client_share_floor_grant_request, "client.share.floor-grant.request"},
          {Name::client_share_floor_grant_cancel_request,
           "client.share.floor-grant.cancel-request"},
          {Name::client_share_floor_granted_local, "client.share.floor-granted.local"},
          {Name::client_share_layout_displayed, "client.share.layout.displayed"},
          {Name::client_zelko_join_response, "client.zelko.join.response"},
          {Name::client_zelko_join_request, "client.zelko.join.request"},
          {Name::client_call_leave, "client.call.leave"},
          {Name::client_call_remote_ended, "client.call.remote-ended"},
          {Name::client_call_initiated, "client.call.initiated"},
          {Name::client_lobby_entered, "client.lobby.entered"},
          {Name::client_lobby_exited, "client.lobby.exited"},
          {Name::client_alert_displayed, "client.alert.displayed"},
          {Name::client_alert_removed, "client.alert.removed"},
          {Name::client_mediaquality_event, "client.mediaquality.event"},
          {Name::client_media_reconnecting, "client.media.reconnecting"},
          {Name::client_media_recovered, "client.media.recovered"},
          {Name::client_call_aborted, "client.call.aborted"},
          {Name::client_call_declined, "client.call.declined"},
      });
}

// Each row renders a raw value through one string function; `count` is its table's length.
struct StringFunction {
  const char* label;
  std::function<std::string(std::int32_t)> render;
  std::int32_t count;
};

template <typename Enum>
std::function<std::string(std::int32_t)> castThen(std::string (*render)(Enum)) {
  return [render](std::int32_t value) { return render(static_cast<Enum>(value)); };
}

ClientError errorNamed(error::name name) {
  return ClientError(error::category::media, name, error::severity::fatal,
                     ClientError::shown_to_user::yes);
}

TEST(DiagnosticEventDeathTest, ValueOutsideTableAbortsSilently) {
  const std::vector<StringFunction> functions = {
      {"mediaTypeString", castThen(mediaTypeString), 4},
      {"triggerString", castThen(triggerString), 2},
      {"protocolString", castThen(protocolString), 3},
      {"directionString", castThen(directionString), 4},
      {"statusString", castThen(statusString), 3},
      {"failureReasonString", castThen(failureReasonString), 4},
      {"h264CodecProfileString", castThen(h264CodecProfileString), 2},
      {"reachabilityStatusString", castThen(reachabilityStatusString), 4},
      {"nameAsString",
       [](std::int32_t value) {
         return DiagnosticEvent(static_cast<Name>(value), kSomeTime).nameAsString();
       },
       37},
      {"str() of the name",
       [](std::int32_t value) {
         return DiagnosticEvent(static_cast<Name>(value), kSomeTime).str();
       },
       37},
      {"str() of the media type",
       [](std::int32_t value) {
         DiagnosticEvent event(Name::client_muted, kSomeTime);
         event.mediaType = static_cast<MediaType>(value);
         return event.str();
       },
       4},
      {"str() of an error name",
       [](std::int32_t value) {
         DiagnosticEvent event(Name::client_muted, kSomeTime);
         event.errors.push_back(errorNamed(error::name::other));
         event.errors.push_back(errorNamed(static_cast<error::name>(value)));
         return event.str();
       },
       4},
  };
  for (const StringFunction& function : functions) {
    for (const std::int32_t value : {function.count, std::int32_t{-1}}) {
      SCOPED_TRACE(std::string(function.label) + " of " + std::to_string(value));
      EXPECT_EXIT(function.render(value), testing::KilledBySignal(SIGABRT), "^$");
    }
  }
}

TEST(DiagnosticEvent, ConstructorStartsWithoutOptionalParts) {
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
    event.mediaType = c.mediaType;
    for (const error::name errorName : c.errorNames) {
      event.errors.push_back(errorNamed(errorName));
    }
    EXPECT_EQ(event.str(), c.expected);
  }
}

TEST(DiagnosticEvent, StrIgnoresReachabilityTimeAndErrorDetails) {
  const std::string expected = "name=client.media.recovered mediaType=video error=media-engine";
  for (const ReachabilityStatus status :
       {ReachabilityStatus::partial_success, ReachabilityStatus::all_false}) {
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
    event.reachable = !event.reachable;
    EXPECT_EQ(event.str(), expected);
  }
}

TEST(DiagnosticEvent, ReachabilitySetterDerivesReachable) {
  struct Case {
    ReachabilityStatus status;
    bool expected;
  };
  const std::vector<Case> cases = {
      {ReachabilityStatus::none, false},
      {ReachabilityStatus::all_false, false},
      {ReachabilityStatus::partial_success, true},
      {ReachabilityStatus::all_success, true},
  };
  for (const Case& c : cases) {
    for (const bool before : {false, true}) {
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
  event.reachabilityStatus(ReachabilityStatus::all_false);
  EXPECT_EQ(event.reachabilityStatus(), ReachabilityStatus::all_false);
  EXPECT_FALSE(event.reachable);
}

TEST(DiagnosticEvent, ReachabilityOutsideTableIsStoredAndLeavesReachable) {
  for (const std::int32_t value : {4, -1}) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::to_string(value) + (before ? " over true" : " over false"));
      const auto status = static_cast<ReachabilityStatus>(value);
      DiagnosticEvent event(Name::client_call_leave, kSomeTime);
      event.reachable = before;
      event.reachabilityStatus(status);
      EXPECT_EQ(event.reachabilityStatus(), status);
      EXPECT_EQ(event.reachable, before);
    }
  }
}

}  // namespace
}  // namespace metricstypes

// The wire string of every value of every enumeration that has one, as named tables (severity and
// shown_to_user included, by their JSON names). Row i of a table holds the enumerator whose value
// is i, so a table also says how many values its enumeration has: the value equal to its size is
// the first one outside the enumeration.
#ifndef METRICSTYPES_TESTS_SUPPORT_WIRE_STRINGS_HPP
#define METRICSTYPES_TESTS_SUPPORT_WIRE_STRINGS_HPP

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"

namespace metricstypes::test_support {

// Pairs an enumerator with the exact text its string function must return. The tables below list
// rows in value order from 0, which expectWireStrings checks.
template <class Enum>
struct WireString {
  // Compared as a raw int32 against the row's index, so it must equal its position in the table.
  Enum value;
  // Matched byte for byte: hyphens, dots and underscores stand as written, not as derived from the
  // enumerator's name.
  std::string_view text;
};

// Three rows, so valuesIn gives 3, the first raw value no error::category enumerator has.
inline constexpr auto kCategoryStrings = std::to_array<WireString<error::category>>({
    {error::category::media, "media"},
    {error::category::expected, "expected"},
    {error::category::signaling, "signaling"},
});

// The texts mix dots and hyphens ("ice.failed", "media-engine"), so they cannot be produced by
// rewriting enumerator names.
inline constexpr auto kErrorNameStrings = std::to_array<WireString<error::name>>({
    {error::name::ice_failed, "ice.failed"},
    {error::name::zelko_response, "zelko.response"},
    {error::name::media_engine, "media-engine"},
    {error::name::other, "other"},
});

// The two enumerations without wire strings of their own go by the names the JSON form gives
// them.
inline constexpr auto kSeverityStrings = std::to_array<WireString<error::severity>>({
    {error::severity::fatal, "fatal"},
    {error::severity::non_fatal, "non_fatal"},
});

// By the row-order rule, yes has value 0 and no has value 1.
inline constexpr auto kShownToUserStrings = std::to_array<WireString<ClientError::shown_to_user>>({
    {ClientError::shown_to_user::yes, "yes"},
    {ClientError::shown_to_user::no, "no"},
});

// share_audio keeps its underscore here, unlike the hyphenated texts in other tables.
inline constexpr auto kMediaTypeStrings = std::to_array<WireString<MediaType>>({
    {MediaType::audio, "audio"},
    {MediaType::video, "video"},
    {MediaType::share, "share"},
    {MediaType::share_audio, "share_audio"},
});

// Two rows: valuesIn gives 2.
inline constexpr auto kTriggerStrings = std::to_array<WireString<Trigger>>({
    {Trigger::pairing, "pairing"},
    {Trigger::vesk, "vesk"},
});

// Three rows, values 0 to 2.
inline constexpr auto kProtocolStrings = std::to_array<WireString<MediaLine::Protocol>>({
    {MediaLine::Protocol::udp, "udp"},
    {MediaLine::Protocol::tcp, "tcp"},
    {MediaLine::Protocol::xtls, "xtls"},
});

// inactive comes first, so it is value 0.
inline constexpr auto kDirectionStrings = std::to_array<WireString<MediaLine::Direction>>({
    {MediaLine::Direction::inactive, "inactive"},
    {MediaLine::Direction::sendrecv, "sendrecv"},
    {MediaLine::Direction::sendonly, "sendonly"},
    {MediaLine::Direction::recvonly, "recvonly"},
});

// in_progress is written "in-progress", with a hyphen.
inline constexpr auto kStatusStrings = std::to_array<WireString<MediaLine::Status>>({
    {MediaLine::Status::succeeded, "succeeded"},
    {MediaLine::Status::in_progress, "in-progress"},
    {MediaLine::Status::failed, "failed"},
});

// Four rows, so 4 is the first value outside.
inline constexpr auto kFailureReasonStrings = std::to_array<WireString<MediaLine::FailureReason>>({
    {MediaLine::FailureReason::network, "network"},
    {MediaLine::FailureReason::transport, "transport"},
    {MediaLine::FailureReason::rejected, "rejected"},
    {MediaLine::FailureReason::timeout, "timeout"},
});

// The texts keep the enumerators' upper case.
inline constexpr auto kH264CodecProfileStrings = std::to_array<WireString<H264CodecProfile>>({
    {H264CodecProfile::BP, "BP"},
    {H264CodecProfile::CHP, "CHP"},
});

// Underscores in the enumerators become hyphens in the texts, e.g. all_false gives "all-false".
inline constexpr auto kReachabilityStatusStrings = std::to_array<WireString<ReachabilityStatus>>({
    {ReachabilityStatus::none, "none"},
    {ReachabilityStatus::all_false, "all-false"},
    {ReachabilityStatus::partial_success, "partial-success"},
    {ReachabilityStatus::all_success, "all-success"},
});

// Thirty-seven rows, so valuesIn gives 37. The rows follow enumerator values, not any tidy
// grouping; for example, join_response precedes join_request. Moving a row breaks the index check
// in expectWireStrings.
inline constexpr auto kDiagnosticEventNameStrings =
    std::to_array<WireString<DiagnosticEvent::Name>>({
        {DiagnosticEvent::Name::client_muted, "client.muted"},
        {DiagnosticEvent::Name::client_unmuted, "client.unmuted"},
        {DiagnosticEvent::Name::client_media_engine_ready, "client.media-engine.ready"},
        {DiagnosticEvent::Name::client_media_engine_local_sdp_generated,
         "client.media-engine.local-sdp-generated"},
        {DiagnosticEvent::Name::client_media_engine_remote_sdp_received,
         "client.media-engine.remote-sdp-received"},
        {DiagnosticEvent::Name::client_media_rx_start, "client.media.rx.start"},
        {DiagnosticEvent::Name::client_media_rx_stop, "client.media.rx.stop"},
        {DiagnosticEvent::Name::client_media_tx_start, "client.media.tx.start"},
        {DiagnosticEvent::Name::client_media_tx_stop, "client.media.tx.stop"},
        {DiagnosticEvent::Name::client_media_share_csi_changed, "client.media.share.csi.changed"},
        {DiagnosticEvent::Name::client_media_capabilities, "client.media.capabilities"},
        {DiagnosticEvent::Name::client_tavrine_connection_lost, "client.tavrine.connection.lost"},
        {DiagnosticEvent::Name::client_tavrine_connection_restored,
         "client.tavrine.connection.restored"},
        {DiagnosticEvent::Name::client_ice_start, "client.ice.start"},
        {DiagnosticEvent::Name::client_ice_end, "client.ice.end"},
        {DiagnosticEvent::Name::client_media_render_start, "client.media.render.start"},
        {DiagnosticEvent::Name::client_media_render_stop, "client.media.render.stop"},
        {DiagnosticEvent::Name::client_share_initiated, "client.share.initiated"},
        {DiagnosticEvent::Name::client_share_stopped, "client.share.stopped"},
        {DiagnosticEvent::Name::client_share_floor_grant_request,
         "client.share.floor-grant.request"},
        {DiagnosticEvent::Name::client_share_floor_grant_cancel_request,
         "client.share.floor-grant.cancel-request"},
        {DiagnosticEvent::Name::client_share_floor_granted_local,
         "client.share.floor-granted.local"},
        {DiagnosticEvent::Name::client_share_layout_displayed, "client.share.layout.displayed"},
        {DiagnosticEvent::Name::client_zelko_join_response, "client.zelko.join.response"},
        {DiagnosticEvent::Name::client_zelko_join_request, "client.zelko.join.request"},
        {DiagnosticEvent::Name::client_call_leave, "client.call.leave"},
        {DiagnosticEvent::Name::client_call_remote_ended, "client.call.remote-ended"},
        {DiagnosticEvent::Name::client_call_initiated, "client.call.initiated"},
        {DiagnosticEvent::Name::client_lobby_entered, "client.lobby.entered"},
        {DiagnosticEvent::Name::client_lobby_exited, "client.lobby.exited"},
        {DiagnosticEvent::Name::client_alert_displayed, "client.alert.displayed"},
        {DiagnosticEvent::Name::client_alert_removed, "client.alert.removed"},
        {DiagnosticEvent::Name::client_mediaquality_event, "client.mediaquality.event"},
        {DiagnosticEvent::Name::client_media_reconnecting, "client.media.reconnecting"},
        {DiagnosticEvent::Name::client_media_recovered, "client.media.recovered"},
        {DiagnosticEvent::Name::client_call_aborted, "client.call.aborted"},
        {DiagnosticEvent::Name::client_call_declined, "client.call.declined"},
    });

// A single row: value 0 is the only one inside, and 1 is the first outside.
inline constexpr auto kAnalyticsEventNameStrings =
    std::to_array<WireString<AnalyticsEvent::event_name>>({
        {AnalyticsEvent::event_name::UsageStatus, "UsageStatus"},
    });

// Eight usage types, values 0 to 7, written with underscores as the enumerators are.
inline constexpr auto kUsageTypeStrings = std::to_array<WireString<AnalyticsEvent::usage_type>>({
    {AnalyticsEvent::usage_type::idle, "idle"},
    {AnalyticsEvent::usage_type::in_call, "in_call"},
    {AnalyticsEvent::usage_type::local_share_cable, "local_share_cable"},
    {AnalyticsEvent::usage_type::local_share_wireless, "local_share_wireless"},
    {AnalyticsEvent::usage_type::whiteboard_in_call, "whiteboard_in_call"},
    {AnalyticsEvent::usage_type::whiteboard_outside_call, "whiteboard_outside_call"},
    {AnalyticsEvent::usage_type::signage, "signage"},
    {AnalyticsEvent::usage_type::webcam, "webcam"},
});

// The members naming a MetricValue's alternative in its JSON form.
inline constexpr auto kMetricKindStrings = std::to_array<WireString<MetricKind>>({
    {MetricKind::boolean, "bool"},
    {MetricKind::seconds, "seconds"},
    {MetricKind::integer, "int"},
    {MetricKind::unsigned_integer, "uint"},
    {MetricKind::real, "double"},
    {MetricKind::string, "string"},
    {MetricKind::integers, "ints"},
    {MetricKind::reals, "doubles"},
    {MetricKind::strings, "strings"},
    {MetricKind::list, "list"},
    {MetricKind::map, "map"},
});

// The first value past the enumeration that `rows` lists.
template <class Enum, std::size_t count>
constexpr std::int32_t valuesIn(const std::array<WireString<Enum>, count>&) {
  // count is the array length deduced from the table's type, so kCategoryStrings gives 3. The
  // int32 matches the raw value type StringFunction::render takes.
  return static_cast<std::int32_t>(count);
}

// Checks that row i of `rows` holds value i and that `render(value)` gives the row's text.
template <class Enum, std::size_t count, class Render>
void expectWireStrings(const std::array<WireString<Enum>, count>& rows, Render render) {
  // Each row is checked twice: first its position, then its text.
  for (std::size_t i = 0; i < count; ++i) {
    // Tags any failure with the row's expected text, so the failing row can be told apart.
    SCOPED_TRACE(rows[i].text);
    // Both sides are cast to int32 so a row out of place fails here. Row 2 holding an enumerator
    // of value 3 is one example.
    EXPECT_EQ(static_cast<std::int32_t>(rows[i].value), static_cast<std::int32_t>(i));
    // render's result is turned into std::string, so render may return any type a std::string can
    // be built from.
    EXPECT_EQ(std::string(render(rows[i].value)), rows[i].text);
  }
}

// One function that renders a raw value of an enumeration through a string function, and the
// number of values of that enumeration.
struct StringFunction {
  // Used only in the trace message naming the function and the value that was passed.
  const char* label;
  // Takes a raw int32, so callers can pass values no enumerator has, such as -1.
  std::function<std::string(std::int32_t)> render;
  // The first raw value outside the enumeration, normally taken from valuesIn on the matching
  // table.
  std::int32_t count;
};

// Checks that each function ends the process with abort(), printing nothing, when given the
// first value past its enumeration or -1.
void expectSilentAbortOutsideTheEnumeration(const std::vector<StringFunction>& functions);

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_WIRE_STRINGS_HPP

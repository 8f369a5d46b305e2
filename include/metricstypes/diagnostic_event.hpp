// Diagnostic events: the media and media-line enumerations with their wire strings, and the
// DiagnosticEvent record that names a call milestone and renders it as one line of text:
//
//   metricstypes::DiagnosticEvent event(metricstypes::DiagnosticEvent::Name::client_ice_end);
//   event.mediaType = metricstypes::MediaType::audio;
//   event.str();  // "name=client.ice.end mediaType=audio"
//
// Every string function returns a fresh string and aborts the process, reporting nothing, when
// given a value outside its enumeration. DiagnosticEvent has == and a std::hash that agrees with
// it, and a member table (<metricstypes/members.hpp>) that the JSON and text forms walk.
#ifndef METRICSTYPES_DIAGNOSTIC_EVENT_HPP
#define METRICSTYPES_DIAGNOSTIC_EVENT_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <tl/optional.hpp>

#include "metricstypes/client_error.hpp"
#include "metricstypes/detail/chrono.hpp"
#include "metricstypes/export.hpp"
#include "metricstypes/members.hpp"

namespace metricstypes {

// Media type of a stream.
enum class MediaType : std::int32_t {
  audio = 0,
  video = 1,
  share = 2,
  share_audio = 3,
};
// The number of MediaType enumerators, numbered from 0.
inline constexpr std::size_t mediaTypeCount = 4;

// What triggered a call.
enum class Trigger : std::int32_t {
  pairing = 0,
  vesk = 1,
};
// The number of Trigger enumerators, numbered from 0.
inline constexpr std::size_t triggerCount = 2;

// Scope of the enumerations that describe a media line.
struct MediaLine {
  // Transport protocol of a media line.
  enum class Protocol : std::int32_t {
    udp = 0,
    tcp = 1,
    xtls = 2,
  };
  static constexpr std::size_t protocolCount = 3;

  // Direction of a media line.
  enum class Direction : std::int32_t {
    inactive = 0,
    sendrecv = 1,
    sendonly = 2,
    recvonly = 3,
  };
  static constexpr std::size_t directionCount = 4;

  // Negotiation status of a media line.
  enum class Status : std::int32_t {
    succeeded = 0,
    in_progress = 1,
    failed = 2,
  };
  static constexpr std::size_t statusCount = 3;

  // Why a media line failed.
  enum class FailureReason : std::int32_t {
    network = 0,
    transport = 1,
    rejected = 2,
    timeout = 3,
  };
  static constexpr std::size_t failureReasonCount = 4;
};

// H.264 profile: Baseline or Constrained High.
enum class H264CodecProfile : std::int32_t {
  BP = 0,
  CHP = 1,
};
// The number of H264CodecProfile enumerators, numbered from 0.
inline constexpr std::size_t h264CodecProfileCount = 2;

// Outcome of a reachability check.
enum class ReachabilityStatus : std::int32_t {
  none = 0,
  all_false = 1,
  partial_success = 2,
  all_success = 3,
};
// The number of ReachabilityStatus enumerators, numbered from 0.
inline constexpr std::size_t reachabilityStatusCount = 4;

// Returns "audio", "video", "share" or "share_audio"; aborts on any other value.
METRICSTYPES_API std::string mediaTypeString(MediaType type);

// Returns "pairing" or "vesk"; aborts on any other value.
METRICSTYPES_API std::string triggerString(Trigger trigger);

// Returns "udp", "tcp" or "xtls"; aborts on any other value.
METRICSTYPES_API std::string protocolString(MediaLine::Protocol protocol);

// Returns "inactive", "sendrecv", "sendonly" or "recvonly"; aborts on any other value.
METRICSTYPES_API std::string directionString(MediaLine::Direction direction);

// Returns "succeeded", "in-progress" or "failed"; aborts on any other value.
METRICSTYPES_API std::string statusString(MediaLine::Status status);

// Returns "network", "transport", "rejected" or "timeout"; aborts on any other value.
METRICSTYPES_API std::string failureReasonString(MediaLine::FailureReason reason);

// Returns "BP" or "CHP" (upper case); aborts on any other value.
METRICSTYPES_API std::string h264CodecProfileString(H264CodecProfile profile);

// Returns "none", "all-false", "partial-success" or "all-success"; aborts on any other value.
METRICSTYPES_API std::string reachabilityStatusString(ReachabilityStatus status);

// The inverses of the string functions above: the enumerator whose wire string is `text`
// (exact, case-sensitive match), absent for any other text.
METRICSTYPES_API tl::optional<MediaType> mediaTypeFromString(std::string_view text);
METRICSTYPES_API tl::optional<Trigger> triggerFromString(std::string_view text);
METRICSTYPES_API tl::optional<MediaLine::Protocol> protocolFromString(std::string_view text);
METRICSTYPES_API tl::optional<MediaLine::Direction> directionFromString(std::string_view text);
METRICSTYPES_API tl::optional<MediaLine::Status> statusFromString(std::string_view text);
METRICSTYPES_API tl::optional<MediaLine::FailureReason> failureReasonFromString(
    std::string_view text);
METRICSTYPES_API tl::optional<H264CodecProfile> h264CodecProfileFromString(std::string_view text);
METRICSTYPES_API tl::optional<ReachabilityStatus> reachabilityStatusFromString(
    std::string_view text);

// The same strings under the names every enumeration of the library shares (see also
// DiagnosticEvent::Name below): `to_string(MediaType::audio)` is "audio", aborting on a value
// outside the enumeration, and `from_string<MediaType>("audio")` is `MediaType::audio`, absent
// for any text that is no wire string.
METRICSTYPES_API std::string to_string(MediaType type);
METRICSTYPES_API std::string to_string(Trigger trigger);
METRICSTYPES_API std::string to_string(MediaLine::Protocol protocol);
METRICSTYPES_API std::string to_string(MediaLine::Direction direction);
METRICSTYPES_API std::string to_string(MediaLine::Status status);
METRICSTYPES_API std::string to_string(MediaLine::FailureReason reason);
METRICSTYPES_API std::string to_string(H264CodecProfile profile);
METRICSTYPES_API std::string to_string(ReachabilityStatus status);
template <>
METRICSTYPES_API tl::optional<MediaType> from_string<MediaType>(std::string_view text);
template <>
METRICSTYPES_API tl::optional<Trigger> from_string<Trigger>(std::string_view text);
template <>
METRICSTYPES_API tl::optional<MediaLine::Protocol> from_string<MediaLine::Protocol>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<MediaLine::Direction> from_string<MediaLine::Direction>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<MediaLine::Status> from_string<MediaLine::Status>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<MediaLine::FailureReason> from_string<MediaLine::FailureReason>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<H264CodecProfile> from_string<H264CodecProfile>(
    std::string_view text);
template <>
METRICSTYPES_API tl::optional<ReachabilityStatus> from_string<ReachabilityStatus>(
    std::string_view text);

// Write the wire string of the value, as the string functions above return it; abort on a value
// outside the enumeration.
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MediaType type);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, Trigger trigger);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MediaLine::Protocol protocol);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MediaLine::Direction direction);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MediaLine::Status status);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, MediaLine::FailureReason reason);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, H264CodecProfile profile);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, ReachabilityStatus status);

// One named milestone of a call, with its optional media type, its client errors, an optional
// reachability status and a time stamp.
//
// Client code fills `name`, `mediaType` and `errors` directly; `reachable` follows the
// reachability setter.
class DiagnosticEvent {
 public:
  // The event names; each enumerator is the snake_case spelling of its dotted wire string.
  enum class Name : std::int32_t {
    client_muted = 0,
    client_unmuted = 1,
    client_media_engine_ready = 2,
    client_media_engine_local_sdp_generated = 3,
    client_media_engine_remote_sdp_received = 4,
    client_media_rx_start = 5,
    client_media_rx_stop = 6,
    client_media_tx_start = 7,
    client_media_tx_stop = 8,
    client_media_share_csi_changed = 9,
    client_media_capabilities = 10,
    client_tavrine_connection_lost = 11,
    client_tavrine_connection_restored = 12,
    client_ice_start = 13,
    client_ice_end = 14,
    client_media_render_start = 15,
    client_media_render_stop = 16,
    client_share_initiated = 17,
    client_share_stopped = 18,
    client_share_floor_grant_request = 19,
    client_share_floor_grant_cancel_request = 20,
    client_share_floor_granted_local = 21,
    client_share_layout_displayed = 22,
    client_zelko_join_response = 23,
    client_zelko_join_request = 24,
    client_call_leave = 25,
    client_call_remote_ended = 26,
    client_call_initiated = 27,
    client_lobby_entered = 28,
    client_lobby_exited = 29,
    client_alert_displayed = 30,
    client_alert_removed = 31,
    client_mediaquality_event = 32,
    client_media_reconnecting = 33,
    client_media_recovered = 34,
    client_call_aborted = 35,
    client_call_declined = 36,
  };
  // The number of Name enumerators, numbered from 0.
  static constexpr std::size_t nameCount = 37;

  // An event named `eventName` stamped with `timeStamp`; no media type, no errors, no
  // reachability status, `reachable` false.
  METRICSTYPES_API DiagnosticEvent(Name eventName, std::chrono::system_clock::time_point timeStamp);

  // An event named `eventName` stamped with `std::chrono::system_clock::now()`; otherwise as
  // above.
  METRICSTYPES_API explicit DiagnosticEvent(Name eventName);

  // Returns the dotted wire string of `name` (e.g. "client.ice.end"); aborts if `name` is
  // outside `Name`.
  METRICSTYPES_API std::string nameAsString() const;

  // The inverse of nameAsString: the name whose dotted wire string is `text`, absent for any
  // other text.
  METRICSTYPES_API static tl::optional<Name> nameFromString(std::string_view text);

  // Renders "name=<name>", then " mediaType=<media type>" when one is present, then
  // " error=<error name>" for each error in order. Nothing else is rendered. Aborts if the name,
  // the media type or an error's name is outside its enumeration.
  METRICSTYPES_API std::string str() const;

  // Returns the time stamp given at construction.
  METRICSTYPES_API std::chrono::system_clock::time_point time() const;

  // Returns the reachability status, absent until the setter was first called.
  METRICSTYPES_API tl::optional<ReachabilityStatus> reachabilityStatus() const;

  // Stores `status`, making it present. Sets `reachable` to false for `none` and `all_false`,
  // to true for `partial_success` and `all_success`; any other value leaves it as it was.
  METRICSTYPES_API void reachabilityStatus(const ReachabilityStatus& status);

  // The event's name; `nameAsString()` gives its wire string.
  Name name;
  // Whether the last listed reachability status reported success; false until set.
  bool reachable = false;
  // Media type the event concerns, if any; rendered by `str()` when present.
  tl::optional<MediaType> mediaType;
  // Client errors that belong to the event, rendered by name in this order by `str()`.
  std::vector<ClientError> errors;

  // Member-wise equality, the reachability status and time stamp included.
  bool operator==(const DiagnosticEvent&) const = default;

 private:
  // The member table (<metricstypes/members.hpp>), the private members included.
  friend constexpr auto memberTable(std::type_identity<DiagnosticEvent>) {
    using R = DiagnosticEvent;
    return std::tuple{
        Member{"name", &R::name},
        Member{"reachable", &R::reachable},
        Member{"mediaType", &R::mediaType},
        Member{"errors", &R::errors},
        Member{"reachabilityStatus", &R::reachabilityStatus_},
        Member{"time", &R::time_},
    };
  }

  tl::optional<ReachabilityStatus> reachabilityStatus_;
  std::chrono::system_clock::time_point time_;
};

// The dotted wire string of `name`, as nameAsString() gives it; aborts on a value outside
// DiagnosticEvent::Name.
METRICSTYPES_API std::string to_string(DiagnosticEvent::Name name);

// The name whose dotted wire string is `text`, as nameFromString() finds it.
template <>
METRICSTYPES_API tl::optional<DiagnosticEvent::Name> from_string<DiagnosticEvent::Name>(
    std::string_view text);

// Writes the dotted wire string of `name`; aborts on a value outside DiagnosticEvent::Name.
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, DiagnosticEvent::Name name);

}  // namespace metricstypes

// Hashes every member along the member table, the errors in order, so that events equal by ==
// hash equally.
template <>
struct std::hash<metricstypes::DiagnosticEvent> {
  std::size_t operator()(const metricstypes::DiagnosticEvent& event) const noexcept {
    return metricstypes::detail::hashMembers(event);
  }
};

#endif  // METRICSTYPES_DIAGNOSTIC_EVENT_HPP

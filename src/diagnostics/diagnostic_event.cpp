// DiagnosticEvent: event names, the one-line rendering and the reachability status.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic_strings.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "wire_strings.hpp"

namespace metricstypes {

// Wire names are dotted lowercase paths. The mapping is written out case by case, because an
// underscore in an enumerator may become a dot or a hyphen, as in client.media-engine.ready. With
// no default, a name outside the enumeration falls through to the empty view.
std::string_view wireString(DiagnosticEvent::Name name) {
  using Name = DiagnosticEvent::Name;
  switch (name) {
    case Name::client_muted:
      return "client.muted";
    case Name::client_unmuted:
      return "client.unmuted";
    case Name::client_media_engine_ready:
      return "client.media-engine.ready";
    case Name::client_media_engine_local_sdp_generated:
      return "client.media-engine.local-sdp-generated";
    case Name::client_media_engine_remote_sdp_received:
      return "client.media-engine.remote-sdp-received";
    case Name::client_media_rx_start:
      return "client.media.rx.start";
    case Name::client_media_rx_stop:
      return "client.media.rx.stop";
    case Name::client_media_tx_start:
      return "client.media.tx.start";
    case Name::client_media_tx_stop:
      return "client.media.tx.stop";
    case Name::client_media_share_csi_changed:
      return "client.media.share.csi.changed";
    case Name::client_media_capabilities:
      return "client.media.capabilities";
    case Name::client_tavrine_connection_lost:
      return "client.tavrine.connection.lost";
    case Name::client_tavrine_connection_restored:
      return "client.tavrine.connection.restored";
    case Name::client_ice_start:
      return "client.ice.start";
    case Name::client_ice_end:
      return "client.ice.end";
    case Name::client_media_render_start:
      return "client.media.render.start";
    case Name::client_media_render_stop:
      return "client.media.render.stop";
    case Name::client_share_initiated:
      return "client.share.initiated";
    case Name::client_share_stopped:
      return "client.share.stopped";
    case Name::client_share_floor_grant_request:
      return "client.share.floor-grant.request";
    case Name::client_share_floor_grant_cancel_request:
      return "client.share.floor-grant.cancel-request";
    case Name::client_share_floor_granted_local:
      return "client.share.floor-granted.local";
    case Name::client_share_layout_displayed:
      return "client.share.layout.displayed";
    case Name::client_zelko_join_response:
      return "client.zelko.join.response";
    case Name::client_zelko_join_request:
      return "client.zelko.join.request";
    case Name::client_call_leave:
      return "client.call.leave";
    case Name::client_call_remote_ended:
      return "client.call.remote-ended";
    case Name::client_call_initiated:
      return "client.call.initiated";
    case Name::client_lobby_entered:
      return "client.lobby.entered";
    case Name::client_lobby_exited:
      return "client.lobby.exited";
    case Name::client_alert_displayed:
      return "client.alert.displayed";
    case Name::client_alert_removed:
      return "client.alert.removed";
    case Name::client_mediaquality_event:
      return "client.mediaquality.event";
    case Name::client_media_reconnecting:
      return "client.media.reconnecting";
    case Name::client_media_recovered:
      return "client.media.recovered";
    case Name::client_call_aborted:
      return "client.call.aborted";
    case Name::client_call_declined:
      return "client.call.declined";
  }
  return {};
}

// The time stamp is stored exactly as given; the one-argument constructor below passes the current
// system-clock time instead.
DiagnosticEvent::DiagnosticEvent(Name eventName, std::chrono::system_clock::time_point timeStamp)
    : name(eventName), time_(timeStamp) {}

DiagnosticEvent::DiagnosticEvent(Name eventName)
    : DiagnosticEvent(eventName, std::chrono::system_clock::now()) {}

std::string DiagnosticEvent::nameAsString() const {
  return std::string(detail::wireStringOrAbort(name));
}

// Like the analytics enumerations, this goes through fromWireString with nameCount, and that
// template reaches the wireString overload above by argument-dependent lookup.
tl::optional<DiagnosticEvent::Name> DiagnosticEvent::nameFromString(std::string_view text) {
  return detail::fromWireString<Name, nameCount>(text);
}

std::ostream& operator<<(std::ostream& out, DiagnosticEvent::Name name) {
  return out << detail::wireStringOrAbort(name);
}

std::string to_string(DiagnosticEvent::Name name) {
  return std::string(detail::wireStringOrAbort(name));
}

// Delegating keeps from_string and nameFromString in step, so they always give the same answer for
// the same text.
template <>
tl::optional<DiagnosticEvent::Name> from_string<DiagnosticEvent::Name>(std::string_view text) {
  return DiagnosticEvent::nameFromString(text);
}

// Renders the event on one line, for example "name=client.muted", then " mediaType=" and the media
// wire string when a media type is set, then one " error=" field per error in order. Each later
// field carries its separating space at the front of its own prefix.
std::string DiagnosticEvent::str() const {
  constexpr std::string_view namePrefix = "name=";
  constexpr std::string_view mediaTypePrefix = " mediaType=";
  constexpr std::string_view errorPrefix = " error=";

  // The names are views of literals, so that the text is sized first and allocated once.
  const std::string_view eventName = detail::wireStringOrAbort(name);
  // media is used only inside the mediaType branches below, so the empty literal never reaches the
  // text.
  const std::string_view media = mediaType ? detail::wireStringOrAbort(*mediaType) : "";

  // The size is summed from the same fields, in the same order, as the appends below, so the
  // single reserve covers the whole text. A field appended but not counted here would cost a
  // reallocation, not a wrong result.
  std::size_t size = namePrefix.size() + eventName.size();
  if (mediaType) {
    size += mediaTypePrefix.size() + media.size();
  }
  // With no errors the text ends after the name or the media type.
  for (const ClientError& clientError : errors) {
    size += errorPrefix.size() + clientError.name().size();
  }

  std::string text;
  text.reserve(size);
  text.append(namePrefix).append(eventName);
  if (mediaType) {
    text.append(mediaTypePrefix).append(media);
  }
  for (const ClientError& clientError : errors) {
    text.append(errorPrefix).append(clientError.name());
  }
  return text;
}

std::chrono::system_clock::time_point DiagnosticEvent::time() const { return time_; }

// Stays empty until the setter below has been called.
tl::optional<ReachabilityStatus> DiagnosticEvent::reachabilityStatus() const {
  return reachabilityStatus_;
}

// Stores the status and derives reachable from it: none and all_false give false, while
// partial_success and all_success give true. The switch has no default, so a status outside the
// enumeration is stored but leaves reachable as it was.
void DiagnosticEvent::reachabilityStatus(const ReachabilityStatus& status) {
  reachabilityStatus_ = status;
  switch (status) {
    case ReachabilityStatus::none:
    case ReachabilityStatus::all_false:
      reachable = false;
      break;
    case ReachabilityStatus::partial_success:
    case ReachabilityStatus::all_success:
      reachable = true;
      break;
  }
}

}  // namespace metricstypes

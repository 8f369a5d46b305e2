// Wire strings of the media and media-line enumerations, their inverses and stream output, under
// their own names and under to_string and from_string.
#include <ostream>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic_strings.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "wire_strings.hpp"

namespace metricstypes {

// Each wireString switch lists every enumerator and has no default, so a compiler warning about an
// unhandled enumerator can catch a case left out when the enumeration grows. A value outside the
// enumeration, such as one cast from an integer, falls out of the switch to the empty view. The
// texts are string literals, so the returned views stay valid for the whole program.
std::string_view wireString(MediaType type) {
  switch (type) {
    case MediaType::audio:
      return "audio";
    case MediaType::video:
      return "video";
    case MediaType::share:
      return "share";
    case MediaType::share_audio:
      // share_audio keeps its underscore on the wire, unlike the hyphenated texts of Status and
      // ReachabilityStatus below.
      return "share_audio";
  }
  return {};
}

std::string_view wireString(Trigger trigger) {
  switch (trigger) {
    case Trigger::pairing:
      return "pairing";
    case Trigger::vesk:
      return "vesk";
  }
  return {};
}

std::string_view wireString(MediaLine::Protocol protocol) {
  switch (protocol) {
    case MediaLine::Protocol::udp:
      return "udp";
    case MediaLine::Protocol::tcp:
      return "tcp";
    case MediaLine::Protocol::xtls:
      return "xtls";
  }
  return {};
}

std::string_view wireString(MediaLine::Direction direction) {
  switch (direction) {
    case MediaLine::Direction::inactive:
      return "inactive";
    case MediaLine::Direction::sendrecv:
      return "sendrecv";
    case MediaLine::Direction::sendonly:
      return "sendonly";
    case MediaLine::Direction::recvonly:
      return "recvonly";
  }
  return {};
}

std::string_view wireString(MediaLine::Status status) {
  switch (status) {
    case MediaLine::Status::succeeded:
      return "succeeded";
    case MediaLine::Status::in_progress:
      // The wire text is hyphenated where the enumerator is not: MediaLine::Status::in_progress is
      // written and read as "in-progress".
      return "in-progress";
    case MediaLine::Status::failed:
      return "failed";
  }
  return {};
}

std::string_view wireString(MediaLine::FailureReason reason) {
  switch (reason) {
    case MediaLine::FailureReason::network:
      return "network";
    case MediaLine::FailureReason::transport:
      return "transport";
    case MediaLine::FailureReason::rejected:
      return "rejected";
    case MediaLine::FailureReason::timeout:
      return "timeout";
  }
  return {};
}

std::string_view wireString(H264CodecProfile profile) {
  switch (profile) {
    case H264CodecProfile::BP:
      return "BP";
    case H264CodecProfile::CHP:
      return "CHP";
  }
  return {};
}

std::string_view wireString(ReachabilityStatus status) {
  switch (status) {
    case ReachabilityStatus::none:
      return "none";
    case ReachabilityStatus::all_false:
      // Hyphenated like in-progress: all_false becomes "all-false", and the two enumerators below
      // follow the same rule.
      return "all-false";
    case ReachabilityStatus::partial_success:
      return "partial-success";
    case ReachabilityStatus::all_success:
      return "all-success";
  }
  return {};
}

// The string functions go through detail::wireStringOrAbort rather than calling wireString
// directly, which leaves the out-of-range case to that helper. The text is then copied into an
// owned std::string.
std::string mediaTypeString(MediaType type) { return std::string(detail::wireStringOrAbort(type)); }

// The inverse of wireString gives the enumerator whose wire string is text. It is matched through
// detail::fromWireString, which takes mediaTypeCount as its second template argument.
tl::optional<MediaType> mediaTypeFromString(std::string_view text) {
  return detail::fromWireString<MediaType, mediaTypeCount>(text);
}

// Streams the wire string itself, without building a std::string first.
std::ostream& operator<<(std::ostream& out, MediaType type) {
  return out << detail::wireStringOrAbort(type);
}

// to_string and from_string forward to the named functions, so both spellings give the same text
// and the same parse. decode.cpp's enumeratorOf reads these enumerations through from_string.
std::string to_string(MediaType type) { return mediaTypeString(type); }

// An explicit specialization of the from_string template, so callers pick the enumeration by
// template argument, as in from_string<MediaType>("video").
template <>
tl::optional<MediaType> from_string<MediaType>(std::string_view text) {
  return mediaTypeFromString(text);
}

// Trigger, like each of the eight enumerations in this file, has a named string function, a named
// parser, a stream operator, to_string and from_string, each built on its wireString.
std::string triggerString(Trigger trigger) {
  return std::string(detail::wireStringOrAbort(trigger));
}

tl::optional<Trigger> triggerFromString(std::string_view text) {
  return detail::fromWireString<Trigger, triggerCount>(text);
}

std::ostream& operator<<(std::ostream& out, Trigger trigger) {
  return out << detail::wireStringOrAbort(trigger);
}

std::string to_string(Trigger trigger) { return triggerString(trigger); }

template <>
tl::optional<Trigger> from_string<Trigger>(std::string_view text) {
  return triggerFromString(text);
}

// The MediaLine enumerations follow the same pattern, but take their counts from MediaLine itself
// (MediaLine::protocolCount) rather than from the namespace.
std::string protocolString(MediaLine::Protocol protocol) {
  return std::string(detail::wireStringOrAbort(protocol));
}

tl::optional<MediaLine::Protocol> protocolFromString(std::string_view text) {
  return detail::fromWireString<MediaLine::Protocol, MediaLine::protocolCount>(text);
}

std::ostream& operator<<(std::ostream& out, MediaLine::Protocol protocol) {
  return out << detail::wireStringOrAbort(protocol);
}

std::string to_string(MediaLine::Protocol protocol) { return protocolString(protocol); }

template <>
tl::optional<MediaLine::Protocol> from_string<MediaLine::Protocol>(std::string_view text) {
  return protocolFromString(text);
}

std::string directionString(MediaLine::Direction direction) {
  return std::string(detail::wireStringOrAbort(direction));
}

tl::optional<MediaLine::Direction> directionFromString(std::string_view text) {
  return detail::fromWireString<MediaLine::Direction, MediaLine::directionCount>(text);
}

std::ostream& operator<<(std::ostream& out, MediaLine::Direction direction) {
  return out << detail::wireStringOrAbort(direction);
}

std::string to_string(MediaLine::Direction direction) { return directionString(direction); }

template <>
tl::optional<MediaLine::Direction> from_string<MediaLine::Direction>(std::string_view text) {
  return directionFromString(text);
}

std::string statusString(MediaLine::Status status) {
  return std::string(detail::wireStringOrAbort(status));
}

tl::optional<MediaLine::Status> statusFromString(std::string_view text) {
  return detail::fromWireString<MediaLine::Status, MediaLine::statusCount>(text);
}

std::ostream& operator<<(std::ostream& out, MediaLine::Status status) {
  return out << detail::wireStringOrAbort(status);
}

std::string to_string(MediaLine::Status status) { return statusString(status); }

template <>
tl::optional<MediaLine::Status> from_string<MediaLine::Status>(std::string_view text) {
  return statusFromString(text);
}

std::string failureReasonString(MediaLine::FailureReason reason) {
  return std::string(detail::wireStringOrAbort(reason));
}

tl::optional<MediaLine::FailureReason> failureReasonFromString(std::string_view text) {
  return detail::fromWireString<MediaLine::FailureReason, MediaLine::failureReasonCount>(text);
}

std::ostream& operator<<(std::ostream& out, MediaLine::FailureReason reason) {
  return out << detail::wireStringOrAbort(reason);
}

std::string to_string(MediaLine::FailureReason reason) { return failureReasonString(reason); }

template <>
tl::optional<MediaLine::FailureReason> from_string<MediaLine::FailureReason>(
    std::string_view text) {
  return failureReasonFromString(text);
}

// H264CodecProfile's wire strings are the enumerator names unchanged, "BP" and "CHP", upper case
// included.
std::string h264CodecProfileString(H264CodecProfile profile) {
  return std::string(detail::wireStringOrAbort(profile));
}

tl::optional<H264CodecProfile> h264CodecProfileFromString(std::string_view text) {
  return detail::fromWireString<H264CodecProfile, h264CodecProfileCount>(text);
}

std::ostream& operator<<(std::ostream& out, H264CodecProfile profile) {
  return out << detail::wireStringOrAbort(profile);
}

std::string to_string(H264CodecProfile profile) { return h264CodecProfileString(profile); }

template <>
tl::optional<H264CodecProfile> from_string<H264CodecProfile>(std::string_view text) {
  return h264CodecProfileFromString(text);
}

// ReachabilityStatus maps its underscored enumerators to hyphenated text. For example,
// ReachabilityStatus::partial_success yields "partial-success", and reachabilityStatusFromString
// of that text gives the enumerator back.
std::string reachabilityStatusString(ReachabilityStatus status) {
  return std::string(detail::wireStringOrAbort(status));
}

tl::optional<ReachabilityStatus> reachabilityStatusFromString(std::string_view text) {
  return detail::fromWireString<ReachabilityStatus, reachabilityStatusCount>(text);
}

std::ostream& operator<<(std::ostream& out, ReachabilityStatus status) {
  return out << detail::wireStringOrAbort(status);
}

std::string to_string(ReachabilityStatus status) { return reachabilityStatusString(status); }

template <>
tl::optional<ReachabilityStatus> from_string<ReachabilityStatus>(std::string_view text) {
  return reachabilityStatusFromString(text);
}

}  // namespace metricstypes

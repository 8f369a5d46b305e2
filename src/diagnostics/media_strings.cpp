// Wire strings of the media and media-line enumerations.
#include <cstdlib>
#include <string>

#include "metricstypes/diagnostic_event.hpp"

namespace metricstypes {

std::string mediaTypeString(MediaType type) {
  switch (type) {
    case MediaType::audio:
      return "audio";
    case MediaType::video:
      return "video";
    case MediaType::share:
      return "share";
    case MediaType::share_audio:
      return "share_audio";
  }
  std::abort();
}

std::string triggerString(Trigger trigger) {
  switch (trigger) {
    case Trigger::pairing:
      return "pairing";
    case Trigger::vesk:
      return "vesk";
  }
  std::abort();
}

std::string protocolString(MediaLine::Protocol protocol) {
  switch (protocol) {
    case MediaLine::Protocol::udp:
      return "udp";
    case MediaLine::Protocol::tcp:
      return "tcp";
    case MediaLine::Protocol::xtls:
      return "xtls";
  }
  std::abort();
}

std::string directionString(MediaLine::Direction direction) {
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
  std::abort();
}

std::string statusString(MediaLine::Status status) {
  switch (status) {
    case MediaLine::Status::succeeded:
      return "succeeded";
    case MediaLine::Status::in_progress:
      return "in-progress";
    case MediaLine::Status::failed:
      return "failed";
  }
  std::abort();
}

std::string failureReasonString(MediaLine::FailureReason reason) {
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
  std::abort();
}

std::string h264CodecProfileString(H264CodecProfile profile) {
  switch (profile) {
    case H264CodecProfile::BP:
      return "BP";
    case H264CodecProfile::CHP:
      return "CHP";
  }
  std::abort();
}

std::string reachabilityStatusString(ReachabilityStatus status) {
  switch (status) {
    case ReachabilityStatus::none:
      return "none";
    case ReachabilityStatus::all_false:
      return "all-false";
    case ReachabilityStatus::partial_success:
      return "partial-success";
    case ReachabilityStatus::all_success:
      return "all-success";
  }
  std::abort();
}

}  // namespace metricstypes

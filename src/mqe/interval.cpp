#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {

using namespace detail;

void MQEInterval::merge(const MQEInterval& other, double ratio) {
  // Video before audio, transmit before receive; the order shows only in what
  // an allocation failure leaves behind.
  keyed(transmitVideoSessions, other.transmitVideoSessions, ratio, SessionKey{});
  keyed(transmitAudioSessions, other.transmitAudioSessions, ratio, SessionKey{});
  keyed(receiveVideoSessions, other.receiveVideoSessions, ratio, SessionKey{});
  keyed(receiveAudioSessions, other.receiveAudioSessions, ratio, SessionKey{});
}

}  // namespace metricstypes

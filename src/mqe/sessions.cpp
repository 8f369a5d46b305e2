/*
 * Merges the four per-media session records through one template: each merges its summary, then
 * its stream array.
 */
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {

using namespace detail;

namespace {

// The four per-media session records differ only in their parts' types.
template <class Session>
void mergeSession(Session& session, const Session& other, double ratio) {
  // The summary merges by its own record's rules, with the same ratio that the streams receive.
  session.summary.merge(other.summary, ratio);
  // The stream arrays go to keyed together with the ratio and a StreamKey value.
  keyed(session.streams, other.streams, ratio, StreamKey{});
}

}  // namespace

void MQEIntervalSessionTransmitAudio::merge(const MQEIntervalSessionTransmitAudio& other,
                                            double ratio) {
  mergeSession(*this, other, ratio);
}

void MQEIntervalSessionTransmitVideo::merge(const MQEIntervalSessionTransmitVideo& other,
                                            double ratio) {
  mergeSession(*this, other, ratio);
}

void MQEIntervalSessionReceiveAudio::merge(const MQEIntervalSessionReceiveAudio& other,
                                           double ratio) {
  mergeSession(*this, other, ratio);
}

void MQEIntervalSessionReceiveVideo::merge(const MQEIntervalSessionReceiveVideo& other,
                                           double ratio) {
  mergeSession(*this, other, ratio);
}

}  // namespace metricstypes

/*
 * Builds the fixed sample records the tests reuse: a plain client error, transmit audio streams, a
 * two-key interval that fills all four session arrays from one base number, and common stream
 * parts given heap-held string and list values. The interval builder calls audioStream for its
 * transmit audio streams.
 */
#include "support/sample_records.hpp"

#include <string>

namespace metricstypes::test_support {

ClientError plainError() {
  return ClientError(error::category::media, error::name::ice_failed, error::severity::fatal,
                     ClientError::shown_to_user::yes);
}

MQEIntervalStreamTransmitAudio audioStream(std::uint32_t key, std::int64_t mean, std::int64_t add) {
  MQEIntervalStreamTransmitAudio stream;
  stream.key = key;
  stream.common.mean1 = mean;
  stream.common.add1 = add;
  // The braces make union1 a one-element list holding the key, widened to int64, so
  // audioStream(10, 5) gives union1 {10}.
  stream.common.union1 = {static_cast<std::int64_t>(key)};
  return stream;
}

MQEInterval sampleInterval(std::int64_t base, std::uint8_t firstKey) {
  MQEInterval interval;
  interval.intervalNumber = static_cast<std::uint32_t>(base);
  interval.startTimeMs = base * 1000;
  interval.durationMs = 60000;
  // For firstKey 1 and base 3 the body runs for keys 1 and 2, giving transmit audio stream keys 10
  // and 20, each with mean1 13.
  for (std::uint8_t key = firstKey; key < firstKey + 2; ++key) {
    MQEIntervalSessionTransmitAudio ta;
    ta.summary.common.key = key;
    ta.summary.add1 = base + 1;
    ta.summary.mean1 = base + 100;
    // add is left at its default of 1.
    ta.streams = {audioStream(key * 10u, base + 10)};
    interval.transmitAudioSessions.push_back(ta);

    MQEIntervalSessionTransmitVideo tv;
    tv.summary.common.key = key;
    tv.summary.add2 = base + 2;
    MQEIntervalStreamTransmitVideo tvStream;
    tvStream.key = key;
    tvStream.common.latest3 = "vp" + std::to_string(base);
    tvStream.add13 = base;
    tv.streams = {tvStream};
    interval.transmitVideoSessions.push_back(tv);

    MQEIntervalSessionReceiveAudio ra;
    ra.summary.common.key = key;
    ra.summary.add3 = base + 3;
    MQEIntervalStreamReceiveAudio raStream;
    raStream.key = key;
    raStream.common.union1 = {base, key};
    ra.streams = {raStream};
    interval.receiveAudioSessions.push_back(ra);

    MQEIntervalSessionReceiveVideo rv;
    rv.summary.common.key = key;
    rv.summary.add4 = base + 4;
    MQEIntervalStreamReceiveVideo rvStream;
    rvStream.key = key;
    rvStream.common.mean3 = base + 50;
    // Only the session of key 1 gets true, so with firstKey 1 both true and false occur.
    rvStream.optMax1 = (key == 1);
    rv.streams = {rvStream};
    interval.receiveVideoSessions.push_back(rv);
  }
  return interval;
}

void giveHeapParts(MQEIntervalStreamTransmitCommon& common) {
  common.latest3 = kLongText;
  common.union1 = {1, 2};
}

void giveHeapParts(MQEIntervalStreamReceiveCommon& common) {
  common.latest2 = kLongText;
  common.union1 = {1, 2};
}

}  // namespace metricstypes::test_support

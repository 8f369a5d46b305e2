// The interval the merge and JSON benchmarks share: two sessions in each of the four arrays,
// four streams per session, union lists of eight entries and strings short enough for a
// string's inline buffer.
#ifndef METRICSTYPES_BENCH_REALISTIC_INTERVAL_HPP
#define METRICSTYPES_BENCH_REALISTIC_INTERVAL_HPP

#include <cstdint>
#include <vector>

#include "metricstypes/media_quality.hpp"

namespace metricstypes::bench {

// Session keys run from 1 up to this value inclusive in fillSessions. Because that loop counter is
// a uint8_t, the value must stay below 255 or the loop would never end.
inline constexpr std::uint8_t kSessionsPerArray = 2;
inline constexpr std::uint32_t kStreamsPerSession = 4;
inline constexpr std::int64_t kUnionEntries = 8;

// Returns kUnionEntries consecutive values starting at `first`; for example, unionList(96) gives
// 96 through 103.
inline std::vector<std::int64_t> unionList(std::int64_t first) {
  std::vector<std::int64_t> values;
  for (std::int64_t i = 0; i < kUnionEntries; ++i) values.push_back(first + i);
  return values;
}

// Each fill overload writes fixed values into one summary or stream, so every call builds the same
// contents for a given key.
inline void fill(MQEIntervalSessionCommon& common, std::uint8_t key) {
  common.key = key;
  common.latest1 = 1;
  common.latest2 = 2;
  common.latest3 = 3;
  common.latest4 = 40'000;
}

// The common part is filled first and carries the session key; the remaining fields are fixed.
inline void fill(MQEIntervalSessionTransmit& summary, std::uint8_t key) {
  fill(summary.common, key);
  summary.add1 = 3000;
  summary.mean1 = 64;
  summary.add2 = 120;
  summary.mean2 = 31;
  summary.latest1 = 7;
  summary.minNonZero1 = 40;
  summary.max1 = 95;
  summary.mean6 = 12;
  summary.optMax1 = 250;
  summary.optMax2 = 0.75;
  summary.optMax3 = 3;
}

inline void fill(MQEIntervalSessionReceive& summary, std::uint8_t key) {
  fill(summary.common, key);
  summary.add1 = 2990;
  summary.mean1 = 63;
  summary.add2 = 4;
  summary.mean2 = 30;
  summary.latest1 = 7;
  summary.max1 = 88;
  summary.srtpUnprotectErrorDetails1.add1 = 1;
  summary.srtpUnprotectErrorDetails2.add2 = 2;
}

// The stream key goes into latest1, and union1 holds the eight values 96 through 103.
inline void fill(MQEIntervalStreamTransmitCommon& common, std::uint32_t key) {
  common.latest1 = key;
  common.latest2 = 48'000;
  common.add1 = 1500;
  common.mean1 = 48;
  common.max1 = 20;
  common.mean2 = 5;
  common.max2 = 9;
  common.latest3 = "opus/48000/2";
  common.union1 = unionList(96);
}

// Receive streams take union values 100 through 107, so they do not overlap the transmit lists.
inline void fill(MQEIntervalStreamReceiveCommon& common, std::uint32_t key) {
  common.latest1 = key;
  common.add1 = 1490;
  common.add2 = 3;
  common.max1 = 12;
  common.mean1 = 31;
  common.optMax1 = 250;
  common.mean3 = 2;
  common.union1 = unionList(100);
  common.latest2 = "H264/90000";
}

// Audio streams set only the key and their common part.
inline void fill(MQEIntervalStreamTransmitAudio& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
}

inline void fill(MQEIntervalStreamTransmitVideo& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
  stream.minNonZero1 = 30;
  stream.max1 = 1080;
  stream.add1 = 900;
  stream.add7 = 2;
  stream.latest1 = 1;
}

inline void fill(MQEIntervalStreamReceiveAudio& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
}

inline void fill(MQEIntervalStreamReceiveVideo& stream, std::uint32_t key) {
  stream.key = key;
  fill(stream.common, key);
  stream.minNonZero1 = 29;
  stream.max1 = 720;
  stream.add1 = 880;
  stream.optMax1 = true;
  stream.latest1 = 1;
}

// Appends kSessionsPerArray sessions, each with kStreamsPerSession streams; a vector that is not
// empty keeps its existing entries. Session must have `summary` and `streams` members that match a
// fill overload.
template <class Session>
void fillSessions(std::vector<Session>& sessions) {
  for (std::uint8_t key = 1; key <= kSessionsPerArray; ++key) {
    Session& session = sessions.emplace_back();
    fill(session.summary, key);
    for (std::uint32_t stream = 0; stream < kStreamsPerSession; ++stream) {
      // Stream key is 1000 times the session key plus the stream index, so session 1 gets 1000 to
      // 1003 and session 2 gets 2000 to 2003.
      fill(session.streams.emplace_back(), 1000u * key + stream);
    }
  }
}

// Builds eight sessions and 32 streams across the four arrays, with interval number 1 and a
// duration of 60,000 ms.
inline MQEInterval realisticInterval() {
  MQEInterval interval;
  interval.intervalNumber = 1;
  interval.durationMs = 60'000;
  fillSessions(interval.transmitAudioSessions);
  fillSessions(interval.transmitVideoSessions);
  fillSessions(interval.receiveAudioSessions);
  fillSessions(interval.receiveVideoSessions);
  return interval;
}

}  // namespace metricstypes::bench

#endif  // METRICSTYPES_BENCH_REALISTIC_INTERVAL_HPP

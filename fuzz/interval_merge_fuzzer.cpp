// Builds two interval trees and a ratio from the input, merges one into the
// other and checks what must hold whatever the input:
// - `other` is unchanged;
// - every session array and stream list grows by exactly the number of
//   distinct keys new to it, and its elements keep their places, keys and keep1;
// - merged into an empty interval, `other` gives its elements in first-seen key
//   order, each later element with a repeated key folded into the first one;
// - merged with itself, an interval grows as if merged with a copy of itself.
// A violated property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "metricstypes/media_quality.hpp"

namespace {

using namespace metricstypes;

// Small counts and key ranges, so that matches and repeated keys are common.
constexpr std::size_t kMaxElements = 4;
constexpr std::uint8_t kMaxKey = 3;
constexpr std::size_t kMaxStringLength = 24;

void require(bool holds) {
  if (!holds) std::abort();
}

void fill(FuzzedDataProvider& in, std::uint8_t& field) {
  field = in.ConsumeIntegral<std::uint8_t>();
}
void fill(FuzzedDataProvider& in, std::uint16_t& field) {
  field = in.ConsumeIntegral<std::uint16_t>();
}
void fill(FuzzedDataProvider& in, std::uint32_t& field) {
  field = in.ConsumeIntegral<std::uint32_t>();
}
void fill(FuzzedDataProvider& in, std::int64_t& field) {
  field = in.ConsumeIntegral<std::int64_t>();
}
void fill(FuzzedDataProvider& in, bool& field) { field = in.ConsumeBool(); }
// Finite only: the trees are compared with ==, which a NaN never satisfies.
void fill(FuzzedDataProvider& in, double& field) { field = in.ConsumeFloatingPoint<double>(); }
void fill(FuzzedDataProvider& in, std::string& field) {
  field = in.ConsumeRandomLengthString(kMaxStringLength);
}
// Few small values, so that the union meets values it holds already.
void fill(FuzzedDataProvider& in, std::vector<std::int64_t>& field) {
  field.resize(in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
  for (std::int64_t& value : field) value = in.ConsumeIntegralInRange<std::int64_t>(-2, 5);
}
template <class T>
void fill(FuzzedDataProvider& in, tl::optional<T>& field) {
  field.reset();
  if (in.ConsumeBool()) fill(in, field.emplace());
}
template <class... Fields>
void fillAll(FuzzedDataProvider& in, Fields&... fields) {
  (fill(in, fields), ...);
}

void fill(FuzzedDataProvider& in, MQEIntervalSessionCommon& r) {
  r.key = in.ConsumeIntegralInRange<std::uint8_t>(0, kMaxKey);
  fillAll(in, r.latest1, r.latest2, r.latest3, r.latest4);
}

void fill(FuzzedDataProvider& in, MQESrtpUnprotectErrorDetails& r) {
  fillAll(in, r.add1, r.add2, r.add3, r.add4);
}

void fill(FuzzedDataProvider& in, MQEIntervalSessionTransmit& r) {
  fill(in, r.common);
  fillAll(in, r.add1, r.mean1, r.add2, r.mean2, r.add3, r.mean3, r.add4, r.mean4, r.add5, r.mean5,
          r.latest1, r.minNonZero1, r.minNonZero2, r.max1, r.mean6, r.max2, r.max3, r.optMax1,
          r.optMax2, r.optMax3);
}

void fill(FuzzedDataProvider& in, MQEIntervalSessionReceive& r) {
  fill(in, r.common);
  fill(in, r.srtpUnprotectErrorDetails1);
  fill(in, r.srtpUnprotectErrorDetails2);
  fillAll(in, r.add1, r.mean1, r.add2, r.mean2, r.add3, r.add4, r.add5, r.add6, r.mean3, r.add7,
          r.mean4, r.add8, r.mean5, r.latest1, r.max1, r.add9, r.add10);
}

void fill(FuzzedDataProvider& in, MQEIntervalStreamTransmitCommon& r) {
  fillAll(in, r.latest1, r.latest2, r.add1, r.mean1, r.max1, r.mean2, r.max2, r.latest3, r.union1);
}

void fill(FuzzedDataProvider& in, MQEIntervalStreamReceiveCommon& r) {
  fillAll(in, r.latest1, r.add1, r.add2, r.add3, r.max1, r.mean1, r.mean2, r.max2, r.max3,
          r.optMax1, r.mean3, r.max4, r.max5, r.union1, r.latest2);
}

void fillOwnFields(FuzzedDataProvider&, MQEIntervalStreamTransmitAudio&) {}
void fillOwnFields(FuzzedDataProvider&, MQEIntervalStreamReceiveAudio&) {}

void fillOwnFields(FuzzedDataProvider& in, MQEIntervalStreamTransmitVideo& r) {
  fillAll(in, r.minNonZero1, r.max1, r.minNonZero2, r.minNonZero3, r.add1, r.add2, r.add3, r.add4,
          r.add5, r.add6, r.add7, r.add8, r.add9, r.add10, r.add11, r.add12, r.add13, r.latest1);
}

void fillOwnFields(FuzzedDataProvider& in, MQEIntervalStreamReceiveVideo& r) {
  fillAll(in, r.minNonZero1, r.max1, r.max2, r.minNonZero2, r.minNonZero3, r.add1, r.add2, r.add3,
          r.add4, r.add5, r.optMax1, r.latest1);
}

template <class Element, class FillElement>
void fillList(FuzzedDataProvider& in, std::vector<Element>& list, FillElement fillElement) {
  list.resize(in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
  for (Element& element : list) fillElement(element);
}

template <class Session>
void fillSession(FuzzedDataProvider& in, Session& session) {
  fill(in, session.keep1);
  fill(in, session.summary);
  fillList(in, session.streams, [&](auto& stream) {
    stream.key = in.ConsumeIntegralInRange<std::uint32_t>(0, kMaxKey);
    fill(in, stream.common);
    fillOwnFields(in, stream);
  });
}

MQEInterval makeInterval(FuzzedDataProvider& in) {
  MQEInterval interval;
  fillAll(in, interval.intervalNumber, interval.startTimeMs, interval.durationMs);
  const auto fillSessions = [&](auto& sessions) {
    fillList(in, sessions, [&](auto& session) { fillSession(in, session); });
  };
  fillSessions(interval.transmitAudioSessions);
  fillSessions(interval.transmitVideoSessions);
  fillSessions(interval.receiveAudioSessions);
  fillSessions(interval.receiveVideoSessions);
  return interval;
}

// The distinct keys of `incoming` elements that `existing` lacks.
template <class Element>
std::size_t newKeys(const std::vector<Element>& existing,
                    const std::vector<const Element*>& incoming) {
  std::set<std::uint32_t> known;
  for (const Element& element : existing) known.insert(keyOf(element));
  std::size_t count = 0;
  for (const Element* element : incoming) count += known.insert(keyOf(*element)).second ? 1 : 0;
  return count;
}

// `after` is `before` with `incoming` merged in by key: it grew by the new
// keys, and its old elements kept their places and keys.
template <class Element>
void checkKeyedGrowth(const std::vector<Element>& before,
                      const std::vector<const Element*>& incoming,
                      const std::vector<Element>& after) {
  require(after.size() == before.size() + newKeys(before, incoming));
  for (std::size_t i = 0; i < before.size(); ++i) require(keyOf(after[i]) == keyOf(before[i]));
}

// Checks one session array, and the stream list of every session in it. A
// session that receives merges starts from its old self, or from the copy of
// the first session of other with its key; every later session of other with
// that key is merged into it.
template <class Session>
void checkSessions(const std::vector<Session>& before, const std::vector<Session>& other,
                   const std::vector<Session>& after) {
  std::vector<const Session*> incoming;
  for (const Session& session : other) incoming.push_back(&session);
  checkKeyedGrowth(before, incoming, after);

  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto key = keyOf(after[i]);
    const bool firstWithKey = std::none_of(after.begin(), after.begin() + i,
                                           [&](const Session& s) { return keyOf(s) == key; });
    if (!firstWithKey) {
      // A later session with a repeated key receives nothing.
      require(i < before.size() && after[i] == before[i]);
      continue;
    }
    std::vector<const typename decltype(Session::streams)::value_type*> mergedStreams;
    const Session* start = i < before.size() ? &before[i] : nullptr;
    for (const Session& session : other) {
      if (keyOf(session) != key) continue;
      if (start == nullptr) {
        start = &session;
        continue;
      }
      for (const auto& stream : session.streams) mergedStreams.push_back(&stream);
    }
    require(start != nullptr);
    require(after[i].keep1 == start->keep1);
    checkKeyedGrowth(start->streams, mergedStreams, after[i].streams);
  }
}

// Other's sessions, each later one with a repeated key merged into the first.
template <class Session>
std::vector<Session> folded(const std::vector<Session>& sessions, double ratio) {
  std::vector<Session> result;
  for (const Session& session : sessions) {
    const auto first = std::find_if(result.begin(), result.end(),
                                    [&](const Session& s) { return keyOf(s) == keyOf(session); });
    if (first == result.end()) {
      result.push_back(session);
    } else {
      first->merge(session, ratio);
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Any bit pattern: NaN, infinities and extrapolating ratios included.
  const double ratio = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
  const MQEInterval before = makeInterval(in);
  const MQEInterval other = makeInterval(in);
  const MQEInterval otherBefore = other;

  MQEInterval merged = before;
  merged.merge(other, ratio);
  require(other == otherBefore);
  require(merged.intervalNumber == before.intervalNumber &&
          merged.startTimeMs == before.startTimeMs && merged.durationMs == before.durationMs);
  checkSessions(before.transmitAudioSessions, other.transmitAudioSessions,
                merged.transmitAudioSessions);
  checkSessions(before.transmitVideoSessions, other.transmitVideoSessions,
                merged.transmitVideoSessions);
  checkSessions(before.receiveAudioSessions, other.receiveAudioSessions,
                merged.receiveAudioSessions);
  checkSessions(before.receiveVideoSessions, other.receiveVideoSessions,
                merged.receiveVideoSessions);

  MQEInterval fromEmpty;
  fromEmpty.merge(other, ratio);
  require(fromEmpty.transmitAudioSessions == folded(other.transmitAudioSessions, ratio));
  require(fromEmpty.transmitVideoSessions == folded(other.transmitVideoSessions, ratio));
  require(fromEmpty.receiveAudioSessions == folded(other.receiveAudioSessions, ratio));
  require(fromEmpty.receiveVideoSessions == folded(other.receiveVideoSessions, ratio));

  // Merged with itself, an interval grows as if merged with a copy of itself:
  // a session with a repeated key folds into the first one with that key.
  MQEInterval self = before;
  self.merge(self, ratio);
  checkSessions(before.transmitAudioSessions, before.transmitAudioSessions,
                self.transmitAudioSessions);
  checkSessions(before.transmitVideoSessions, before.transmitVideoSessions,
                self.transmitVideoSessions);
  checkSessions(before.receiveAudioSessions, before.receiveAudioSessions,
                self.receiveAudioSessions);
  checkSessions(before.receiveVideoSessions, before.receiveVideoSessions,
                self.receiveVideoSessions);
  return 0;
}

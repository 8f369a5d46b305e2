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
#include <vector>

#include "metricstypes/media_quality.hpp"
#include "random_records.hpp"

namespace {

using namespace metricstypes;

void require(bool holds) {
  if (!holds) std::abort();
}

// An interval with every field drawn through the field tables; keys and union values from small
// ranges, so that elements and values meet, and doubles finite, so that == compares trees.
MQEInterval makeInterval(FuzzedDataProvider& in) {
  MQEInterval interval;
  fuzz::fill(in, interval, {.meeting = true, .finite = true});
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

// Media quality intervals: the statistics of one reporting interval of a call.
//
// An MQEInterval holds four arrays of per-media session records; each session
// holds a summary and its stream records. Every record has
// `merge(other, ratio)`, which folds `other` into `*this` field by field. The
// rule of each field is its name's prefix (`add3`, `mean1`, `optMax2`);
// `MergeRule` in <metricstypes/fields.hpp> says what each rule does.
//
// Sessions and streams are matched by `key`: each element of other's array is
// merged into the first element here with an equal key, or appended as an
// exact copy. Nothing is removed or reordered; `other` is only read.
//
// Example:
//
//   metricstypes::MQEInterval total;
//   for (const auto& interval : reported) total.merge(interval, 0.5);
//
// A merge that runs out of memory throws std::bad_alloc; fields merged before
// the failure stay merged, the record stays valid. Merges take no locks: a
// record being merged must not be used by another thread meanwhile, while any
// number of merges may read the same `other` at once.
//
// Every record has == and a std::hash that agrees with it, so records can key unordered
// containers. Every member has a default member initializer, so designated initializers may skip
// any of them:
//
//   metricstypes::MQEIntervalStreamReceiveAudio stream{.key = 7};
//
// The field tables that describe these records, for code that walks their fields, come with
// <metricstypes/fields.hpp>; this header stays light for code that only fills and merges records.
#ifndef METRICSTYPES_MEDIA_QUALITY_HPP
#define METRICSTYPES_MEDIA_QUALITY_HPP

#include <cstddef>
#include <cstdint>
#include <string>  // also declares std::hash
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/export.hpp"

namespace metricstypes {

// Head of every session summary. `key` identifies the session within its
// array; merge leaves it unchanged and copies latest1..latest4 from other.
// `ratio` is accepted for uniformity and not read.
struct MQEIntervalSessionCommon {
  std::uint8_t key = 0;
  std::uint8_t latest1 = 0;
  std::uint8_t latest2 = 0;
  std::uint8_t latest3 = 0;
  std::uint32_t latest4 = 0;

  METRICSTYPES_API void merge(const MQEIntervalSessionCommon& other, double ratio);
  bool operator==(const MQEIntervalSessionCommon&) const = default;
};

// Summary of one sending session. Merge handles `common` first, then every
// field by its prefix rule; never allocates, never throws.
struct MQEIntervalSessionTransmit {
  MQEIntervalSessionCommon common{};
  std::int64_t add1 = 0;
  std::int64_t mean1 = 0;
  std::int64_t add2 = 0;
  std::int64_t mean2 = 0;
  std::int64_t add3 = 0;
  std::int64_t mean3 = 0;
  std::int64_t add4 = 0;
  std::int64_t mean4 = 0;
  std::int64_t add5 = 0;
  std::int64_t mean5 = 0;
  std::uint32_t latest1 = 0;
  std::int64_t minNonZero1 = 0;
  std::int64_t minNonZero2 = 0;
  std::int64_t max1 = 0;
  std::int64_t mean6 = 0;
  std::int64_t max2 = 0;
  std::int64_t max3 = 0;
  tl::optional<std::int64_t> optMax1{};
  tl::optional<double> optMax2{};
  tl::optional<std::int64_t> optMax3{};

  METRICSTYPES_API void merge(const MQEIntervalSessionTransmit& other, double ratio);
  bool operator==(const MQEIntervalSessionTransmit&) const = default;
};

// Four SRTP unprotect error counters; merge adds each pair (no ratio).
struct MQESrtpUnprotectErrorDetails {
  std::int64_t add1 = 0;
  std::int64_t add2 = 0;
  std::int64_t add3 = 0;
  std::int64_t add4 = 0;

  METRICSTYPES_API void merge(const MQESrtpUnprotectErrorDetails& other);
  bool operator==(const MQESrtpUnprotectErrorDetails&) const = default;
};

// Summary of one receiving session. Merge handles `common` first, then every
// field by its prefix rule; the two error groups only add. Never allocates.
struct MQEIntervalSessionReceive {
  MQEIntervalSessionCommon common{};
  std::int64_t add1 = 0;
  std::int64_t mean1 = 0;
  std::int64_t add2 = 0;
  std::int64_t mean2 = 0;
  std::int64_t add3 = 0;
  std::int64_t add4 = 0;
  std::int64_t add5 = 0;
  std::int64_t add6 = 0;
  std::int64_t mean3 = 0;
  std::int64_t add7 = 0;
  std::int64_t mean4 = 0;
  std::int64_t add8 = 0;
  std::int64_t mean5 = 0;
  std::uint32_t latest1 = 0;
  std::int64_t max1 = 0;
  std::int64_t add9 = 0;
  MQESrtpUnprotectErrorDetails srtpUnprotectErrorDetails1{};
  std::int64_t add10 = 0;
  MQESrtpUnprotectErrorDetails srtpUnprotectErrorDetails2{};

  METRICSTYPES_API void merge(const MQEIntervalSessionReceive& other, double ratio);
  bool operator==(const MQEIntervalSessionReceive&) const = default;
};

// The part audio and video transmit streams share. `latest2` is copied whole:
// an absent value in other makes it absent here. Only `latest3` and `union1`
// allocate; on std::bad_alloc the fields before them stay merged.
struct MQEIntervalStreamTransmitCommon {
  std::int64_t latest1 = 0;
  tl::optional<std::int64_t> latest2{};
  std::int64_t add1 = 0;
  std::int64_t mean1 = 0;
  std::int64_t max1 = 0;
  std::int64_t mean2 = 0;
  std::int64_t max2 = 0;
  std::string latest3{};
  std::vector<std::int64_t> union1{};

  METRICSTYPES_API void merge(const MQEIntervalStreamTransmitCommon& other, double ratio);
  bool operator==(const MQEIntervalStreamTransmitCommon&) const = default;
};

// A sending audio stream: `key` (kept) and the common part.
struct MQEIntervalStreamTransmitAudio {
  std::uint32_t key = 0;
  MQEIntervalStreamTransmitCommon common{};

  METRICSTYPES_API void merge(const MQEIntervalStreamTransmitAudio& other, double ratio);
  bool operator==(const MQEIntervalStreamTransmitAudio&) const = default;
};

// A sending video stream: `key` (kept), the common part, then video counters.
struct MQEIntervalStreamTransmitVideo {
  std::uint32_t key = 0;
  MQEIntervalStreamTransmitCommon common{};
  std::int64_t minNonZero1 = 0;
  std::int64_t max1 = 0;
  std::int64_t minNonZero2 = 0;
  std::int64_t minNonZero3 = 0;
  std::int64_t add1 = 0;
  std::int64_t add2 = 0;
  std::int64_t add3 = 0;
  std::int64_t add4 = 0;
  std::int64_t add5 = 0;
  std::int64_t add6 = 0;
  std::int64_t add7 = 0;
  std::int64_t add8 = 0;
  std::int64_t add9 = 0;
  std::int64_t add10 = 0;
  std::int64_t add11 = 0;
  std::int64_t add12 = 0;
  std::int64_t add13 = 0;
  std::uint32_t latest1 = 0;

  METRICSTYPES_API void merge(const MQEIntervalStreamTransmitVideo& other, double ratio);
  bool operator==(const MQEIntervalStreamTransmitVideo&) const = default;
};

// The part audio and video receive streams share. Unlike the transmit common
// part, the vector comes before the string and the optional is an optMax.
// Only `union1` and `latest2` allocate.
struct MQEIntervalStreamReceiveCommon {
  std::int64_t latest1 = 0;
  std::int64_t add1 = 0;
  std::int64_t add2 = 0;
  std::int64_t add3 = 0;
  std::int64_t max1 = 0;
  std::int64_t mean1 = 0;
  std::int64_t mean2 = 0;
  std::int64_t max2 = 0;
  std::int64_t max3 = 0;
  tl::optional<std::int64_t> optMax1{};
  std::int64_t mean3 = 0;
  std::int64_t max4 = 0;
  std::int64_t max5 = 0;
  std::vector<std::int64_t> union1{};
  std::string latest2{};

  METRICSTYPES_API void merge(const MQEIntervalStreamReceiveCommon& other, double ratio);
  bool operator==(const MQEIntervalStreamReceiveCommon&) const = default;
};

// A receiving audio stream: `key` (kept) and the common part.
struct MQEIntervalStreamReceiveAudio {
  std::uint32_t key = 0;
  MQEIntervalStreamReceiveCommon common{};

  METRICSTYPES_API void merge(const MQEIntervalStreamReceiveAudio& other, double ratio);
  bool operator==(const MQEIntervalStreamReceiveAudio&) const = default;
};

// A receiving video stream: `key` (kept), the common part, then video fields.
// `optMax1` combines two present flags as a logical or.
struct MQEIntervalStreamReceiveVideo {
  std::uint32_t key = 0;
  MQEIntervalStreamReceiveCommon common{};
  std::int64_t minNonZero1 = 0;
  std::int64_t max1 = 0;
  std::int64_t max2 = 0;
  std::int64_t minNonZero2 = 0;
  std::int64_t minNonZero3 = 0;
  std::int64_t add1 = 0;
  std::int64_t add2 = 0;
  std::int64_t add3 = 0;
  std::int64_t add4 = 0;
  std::int64_t add5 = 0;
  tl::optional<bool> optMax1{};
  std::uint32_t latest1 = 0;

  METRICSTYPES_API void merge(const MQEIntervalStreamReceiveVideo& other, double ratio);
  bool operator==(const MQEIntervalStreamReceiveVideo&) const = default;
};

// Per-media session records: `keep1` (never read or written by a merge), the
// session summary, and the session's streams. Merge folds the summaries, then
// matches streams by `key`: each stream of other merges into the first stream
// here with that key, or is appended as an exact copy. On std::bad_alloc the
// failed copy is discarded, `streams` keeps what it held before that append,
// and the remaining streams of other are not processed.

// A sending audio session: transmit summary and transmit audio streams.
struct MQEIntervalSessionTransmitAudio {
  std::uint16_t keep1 = 0;
  MQEIntervalSessionTransmit summary{};
  std::vector<MQEIntervalStreamTransmitAudio> streams{};

  METRICSTYPES_API void merge(const MQEIntervalSessionTransmitAudio& other, double ratio);
  bool operator==(const MQEIntervalSessionTransmitAudio&) const = default;
};

// A sending video session: transmit summary and transmit video streams.
struct MQEIntervalSessionTransmitVideo {
  std::uint16_t keep1 = 0;
  MQEIntervalSessionTransmit summary{};
  std::vector<MQEIntervalStreamTransmitVideo> streams{};

  METRICSTYPES_API void merge(const MQEIntervalSessionTransmitVideo& other, double ratio);
  bool operator==(const MQEIntervalSessionTransmitVideo&) const = default;
};

// A receiving audio session: receive summary and receive audio streams.
struct MQEIntervalSessionReceiveAudio {
  std::uint16_t keep1 = 0;
  MQEIntervalSessionReceive summary{};
  std::vector<MQEIntervalStreamReceiveAudio> streams{};

  METRICSTYPES_API void merge(const MQEIntervalSessionReceiveAudio& other, double ratio);
  bool operator==(const MQEIntervalSessionReceiveAudio&) const = default;
};

// A receiving video session: receive summary and receive video streams.
struct MQEIntervalSessionReceiveVideo {
  std::uint16_t keep1 = 0;
  MQEIntervalSessionReceive summary{};
  std::vector<MQEIntervalStreamReceiveVideo> streams{};

  METRICSTYPES_API void merge(const MQEIntervalSessionReceiveVideo& other, double ratio);
  bool operator==(const MQEIntervalSessionReceiveVideo&) const = default;
};

// One reporting interval: three own fields that merge never touches, then the
// sessions by direction and media.
struct MQEInterval {
  std::uint32_t intervalNumber = 0;
  std::int64_t startTimeMs = 0;
  std::int64_t durationMs = 0;
  std::vector<MQEIntervalSessionTransmitAudio> transmitAudioSessions{};
  std::vector<MQEIntervalSessionTransmitVideo> transmitVideoSessions{};
  std::vector<MQEIntervalSessionReceiveAudio> receiveAudioSessions{};
  std::vector<MQEIntervalSessionReceiveVideo> receiveVideoSessions{};

  // Folds `other` into this interval, array by array in the order transmit
  // video, transmit audio, receive video, receive audio. Each session of other
  // merges into the first session here whose summary has the same key, or is
  // appended as an exact copy; keys are compared within one array only.
  // `ratio` reaches every mean field unchanged. On std::bad_alloc everything
  // merged or appended before stays, and the rest of other is not processed.
  // A merge of an interval with itself is safe.
  METRICSTYPES_API void merge(const MQEInterval& other, double ratio);
  bool operator==(const MQEInterval&) const = default;
};

}  // namespace metricstypes

// std::hash of every record above: records equal by == hash equally (-0.0 like 0.0, absent
// optionals alike, arrays by their elements in order). Defined in the library, along the field
// tables, so that this header takes no table.
#define METRICSTYPES_DETAIL_DECLARE_HASH(Record)                                                \
  template <>                                                                                   \
  struct std::hash<metricstypes::Record> {                                                      \
    METRICSTYPES_API std::size_t operator()(const metricstypes::Record& record) const noexcept; \
  };
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionCommon)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionTransmit)
METRICSTYPES_DETAIL_DECLARE_HASH(MQESrtpUnprotectErrorDetails)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionReceive)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamTransmitCommon)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamTransmitAudio)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamTransmitVideo)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamReceiveCommon)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamReceiveAudio)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalStreamReceiveVideo)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionTransmitAudio)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionTransmitVideo)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionReceiveAudio)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEIntervalSessionReceiveVideo)
METRICSTYPES_DETAIL_DECLARE_HASH(MQEInterval)
#undef METRICSTYPES_DETAIL_DECLARE_HASH

#endif  // METRICSTYPES_MEDIA_QUALITY_HPP

// Every media quality record's merge: the rule of each field of its table, applied in table
// order. The exported members all come down to mergeRecord, which merges nested records and
// array elements inline with the weights of the outermost call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {
namespace detail {

void appendMissing(std::vector<std::int64_t>& target, const std::vector<std::int64_t>& source) {
  // Indexes, not iterators: `source` may be `target` itself, and appends may
  // reallocate the target.
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::int64_t value = source[i];
    if (std::find(target.begin(), target.end(), value) == target.end()) target.push_back(value);
  }
}

namespace {

template <class Record>
constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(fields<Record>)>>;

// The order in which a record's fields are merged: the table's own order, but for the interval,
// whose arrays go video before audio, transmit before receive. The order shows only in what an
// allocation failure leaves behind.
template <class Record>
constexpr auto mergeOrder = std::make_index_sequence<fieldCount<Record>>{};

template <>
constexpr auto mergeOrder<MQEInterval> = std::index_sequence<0, 1, 2, 4, 3, 6, 5>{};
static_assert(std::get<4>(fields<MQEInterval>).name == "transmitVideoSessions" &&
              std::get<3>(fields<MQEInterval>).name == "transmitAudioSessions" &&
              std::get<6>(fields<MQEInterval>).name == "receiveVideoSessions" &&
              std::get<5>(fields<MQEInterval>).name == "receiveAudioSessions");

template <class Record>
void mergeRecord(Record& self, const Record& other, const MeanWeights& weights);

// Field `index` of `Record`'s table, merged by its rule.
template <std::size_t index, class Record>
void mergeField(Record& self, const Record& other, const MeanWeights& weights) {
  constexpr auto field = std::get<index>(fields<Record>);
  auto& t = self.*(field.member);
  const auto& o = other.*(field.member);
  if constexpr (field.rule == MergeRule::add) {
    add(t, o);
  } else if constexpr (field.rule == MergeRule::mean) {
    mean(t, o, weights);
  } else if constexpr (field.rule == MergeRule::minNonZero) {
    minNonZero(t, o);
  } else if constexpr (field.rule == MergeRule::max) {
    max(t, o);
  } else if constexpr (field.rule == MergeRule::latest) {
    latest(t, o);
  } else if constexpr (field.rule == MergeRule::optMax) {
    optMax(t, o);
  } else if constexpr (field.rule == MergeRule::unionOf) {
    appendUnique(t, o);
  } else if constexpr (field.rule == MergeRule::nested) {
    mergeRecord(t, o, weights);
  } else if constexpr (field.rule == MergeRule::keyed) {
    keyed(t, o, [&weights](auto& existing, const auto& incoming) {
      mergeRecord(existing, incoming, weights);
    });
  } else {
    static_assert(field.rule == MergeRule::keep);
  }
}

template <class Record>
void mergeRecord(Record& self, const Record& other, const MeanWeights& weights) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    (mergeField<index>(self, other, weights), ...);
  }
  (mergeOrder<Record>);
}

// The exported merge of a record: the weights of `ratio` are computed once for the whole tree.
template <class Record>
void merge(Record& self, const Record& other, double ratio) {
  mergeRecord(self, other, MeanWeights(ratio));
}

}  // namespace
}  // namespace detail

void MQEIntervalSessionCommon::merge(const MQEIntervalSessionCommon& other, double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalSessionTransmit::merge(const MQEIntervalSessionTransmit& other, double ratio) {
  detail::merge(*this, other, ratio);
}

// No field of the group reads a ratio.
void MQESrtpUnprotectErrorDetails::merge(const MQESrtpUnprotectErrorDetails& other) {
  detail::merge(*this, other, 0.0);
}

void MQEIntervalSessionReceive::merge(const MQEIntervalSessionReceive& other, double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamTransmitCommon::merge(const MQEIntervalStreamTransmitCommon& other,
                                            double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamTransmitAudio::merge(const MQEIntervalStreamTransmitAudio& other,
                                           double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamTransmitVideo::merge(const MQEIntervalStreamTransmitVideo& other,
                                           double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamReceiveCommon::merge(const MQEIntervalStreamReceiveCommon& other,
                                           double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamReceiveAudio::merge(const MQEIntervalStreamReceiveAudio& other,
                                          double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalStreamReceiveVideo::merge(const MQEIntervalStreamReceiveVideo& other,
                                          double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalSessionTransmitAudio::merge(const MQEIntervalSessionTransmitAudio& other,
                                            double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalSessionTransmitVideo::merge(const MQEIntervalSessionTransmitVideo& other,
                                            double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalSessionReceiveAudio::merge(const MQEIntervalSessionReceiveAudio& other,
                                           double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEIntervalSessionReceiveVideo::merge(const MQEIntervalSessionReceiveVideo& other,
                                           double ratio) {
  detail::merge(*this, other, ratio);
}

void MQEInterval::merge(const MQEInterval& other, double ratio) {
  detail::merge(*this, other, ratio);
}

}  // namespace metricstypes

// std::hash of the media quality records, declared in <metricstypes/media_quality.hpp>: each
// record's fields hashed along its table, in order.
#include <cstddef>
#include <functional>
#include <string_view>

#include "metricstypes/detail/hash.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes::detail {
namespace {

template <FieldRecord Record>
std::size_t hashFields(const Record& record) noexcept {
  std::size_t seed = kHashSeed;
  forEachField(record, [&seed](std::string_view, MergeRule, const auto& value) {
    seed = hashCombine(seed, hashValue(value));
  });
  return seed;
}

}  // namespace
}  // namespace metricstypes::detail

#define METRICSTYPES_DEFINE_HASH(Record)                                                      \
  std::size_t std::hash<metricstypes::Record>::operator()(const metricstypes::Record& record) \
      const noexcept {                                                                        \
    return metricstypes::detail::hashFields(record);                                          \
  }
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionCommon)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionTransmit)
METRICSTYPES_DEFINE_HASH(MQESrtpUnprotectErrorDetails)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionReceive)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamTransmitCommon)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamTransmitAudio)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamTransmitVideo)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamReceiveCommon)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamReceiveAudio)
METRICSTYPES_DEFINE_HASH(MQEIntervalStreamReceiveVideo)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionTransmitAudio)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionTransmitVideo)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionReceiveAudio)
METRICSTYPES_DEFINE_HASH(MQEIntervalSessionReceiveVideo)
METRICSTYPES_DEFINE_HASH(MQEInterval)

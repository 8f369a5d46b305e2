// std::hash of the media quality records, declared in <metricstypes/media_quality.hpp>: each
// record's fields hashed along its member table, in order.
#include <cstddef>
#include <functional>

#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"
#include "metricstypes/members.hpp"

// Defines the hash operator of one record of namespace metricstypes; the record's name is pasted
// into both the specialization and the parameter type, so it must be written unqualified.
#define METRICSTYPES_DEFINE_HASH(Record)                                                      \
  std::size_t std::hash<metricstypes::Record>::operator()(const metricstypes::Record& record) \
      const noexcept {                                                                        \
    return metricstypes::detail::hashMembers(record);                                         \
  }
// One line per record type: a declared specialization with no line here has no definition, and
// hashing that record then fails to link. An exception out of hashMembers would end the program,
// since each operator is noexcept.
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

// The decoder of the media quality records.
#include "metricstypes/media_quality.hpp"
#include "json/decode/envelope.hpp"

namespace metricstypes {

// The same fifteen record types, in the same order, are the ones the encoder instantiates
// appendJson for.
METRICSTYPES_DECODERS(MQEIntervalSessionCommon);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmit);
METRICSTYPES_DECODERS(MQESrtpUnprotectErrorDetails);
METRICSTYPES_DECODERS(MQEIntervalSessionReceive);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitCommon);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitAudio);
METRICSTYPES_DECODERS(MQEIntervalStreamTransmitVideo);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveCommon);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveAudio);
METRICSTYPES_DECODERS(MQEIntervalStreamReceiveVideo);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmitAudio);
METRICSTYPES_DECODERS(MQEIntervalSessionTransmitVideo);
METRICSTYPES_DECODERS(MQEIntervalSessionReceiveAudio);
METRICSTYPES_DECODERS(MQEIntervalSessionReceiveVideo);
// MQEInterval is also the record whose field states appendFoldState writes for an IntervalFold.
METRICSTYPES_DECODERS(MQEInterval);

}  // namespace metricstypes

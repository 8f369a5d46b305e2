// The decoder of the errors family.
#include "json/decode/client_error.hpp"
#include "json/decode/envelope.hpp"

namespace metricstypes {

METRICSTYPES_DECODERS(ClientError);

}  // namespace metricstypes

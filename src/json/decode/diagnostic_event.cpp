// The decoder of the diagnostics family: events, with the errors they hold.
#include "metricstypes/diagnostic_event.hpp"
#include "json/decode/client_error.hpp"
#include "json/decode/envelope.hpp"

namespace metricstypes {

METRICSTYPES_DECODERS(DiagnosticEvent);

}  // namespace metricstypes

// libmetricstypes: value types for the telemetry of a real-time media client.
// Includes the four families: media quality intervals, client errors,
// diagnostic events and analytics events, their JSON and text forms, and the
// library's version.
#ifndef METRICSTYPES_METRICSTYPES_HPP
#define METRICSTYPES_METRICSTYPES_HPP

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/fold.hpp"
#include "metricstypes/fold_tables.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/media_quality.hpp"
#include "metricstypes/text.hpp"
#include "metricstypes/version.hpp"

#endif  // METRICSTYPES_METRICSTYPES_HPP

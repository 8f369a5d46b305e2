// from_string asked of the namespace that does not read the enumeration, one case for each value
// of REJECTED: each must stop the compilation at the deleted primary template, rather than
// compile and fail to link. With REJECTED 0 each namespace reads its own, and it must compile.
#include <metricstypes/analytics_event.hpp>
#include <metricstypes/client_error.hpp>
#include <metricstypes/diagnostic_event.hpp>

int main() {
  namespace mt = metricstypes;
#if REJECTED == 0
  const bool read = mt::error::from_string<mt::error::category>("media") &&
                    mt::from_string<mt::MediaType>("audio") &&
                    mt::from_string<mt::ClientError::shown_to_user>("no") &&
                    mt::from_string<mt::AnalyticsEvent::usage_type>("webcam");
  return read ? 0 : 1;
#elif REJECTED == 1
  return mt::from_string<mt::error::category>("media") ? 0 : 1;
#elif REJECTED == 2
  return mt::error::from_string<mt::MediaType>("audio") ? 0 : 1;
#endif
}

// A client's shared library that uses every family of libmetricstypes. Its own
// interface is one function; linked to a static libmetricstypes, it must export
// nothing of the library.
#include <metricstypes/metricstypes.hpp>

#include <string>

extern "C" int consumer_plugin_run() {
  using namespace metricstypes;
  MQEInterval total;
  MQEInterval interval;
  interval.receiveAudioSessions.emplace_back();
  total.merge(interval, 1.0);

  DiagnosticEvent event(DiagnosticEvent::Name::client_ice_end);
  event.errors.emplace_back(error::category::media, error::name::ice_failed, error::severity::fatal,
                            ClientError::shown_to_user::no);

  AnalyticsEvent usage(AnalyticsEvent::event_name::UsageStatus);
  usage.add_metric(to_string(AnalyticsEvent::usage_type::idle), 1LL);
  return static_cast<int>(total.receiveAudioSessions.size() + event.str().size() +
                          usage.get_metrics().size());
}

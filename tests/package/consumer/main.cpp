// Touches every family once and prints what it sees.
#include <metricstypes/metricstypes.hpp>

#include <iostream>

int main() {
  using namespace metricstypes;

  MQEInterval total;
  MQEInterval interval;
  MQEIntervalSessionTransmitAudio session;
  // The same interval, with its one session keyed 1, is merged twice, so the printout shows what
  // merge does with a repeated key.
  session.summary.common.key = 1;
  session.summary.add1 = 3;
  interval.transmitAudioSessions.push_back(session);
  total.merge(interval, 0.5);
  total.merge(interval, 0.5);
  std::cout << "sessions=" << total.transmitAudioSessions.size()
            << " add1=" << total.transmitAudioSessions[0].summary.add1 << '\n';

  // An ICE end event carrying one fatal media error, printed through str().
  DiagnosticEvent event(DiagnosticEvent::Name::client_ice_end);
  event.mediaType = MediaType::audio;
  event.errors.emplace_back(error::category::media, error::name::ice_failed, error::severity::fatal,
                            ClientError::shown_to_user::no);
  std::cout << event.str() << '\n';

  AnalyticsEvent usage(AnalyticsEvent::event_name::UsageStatus);
  // One metric is named from usage_type::in_call and one is not, so the printed count shows which
  // names add_metric keeps.
  usage.add_metric(to_string(AnalyticsEvent::usage_type::in_call), 42LL);
  usage.add_metric("unknown", 1LL);
  std::cout << to_string(usage.name()) << " metrics=" << usage.get_metrics().size() << '\n';
  std::cout << "version=" << METRICSTYPES_VERSION_STRING << '\n';
}

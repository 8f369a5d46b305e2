// Formats each kind of value with fmt, as a client that logs with fmt does: records as JSON and
// as text, metric values, Bool and enumerations with the format specifications of a string, an
// error code with those of an integer.
#include <metricstypes/fmt.hpp>
#include <metricstypes/metricstypes.hpp>

#include <fmt/format.h>

#include <chrono>

int main() {
  using namespace metricstypes;
  const std::chrono::system_clock::time_point epoch;

  MQEIntervalStreamReceiveAudio stream{.key = 7};
  stream.common.union1 = {96};
  fmt::print("{}\n{:t}\n", stream, stream);

  ClientError error(error::category::media, error::name::ice_failed, error::severity::non_fatal,
                    ClientError::shown_to_user::no);
  DiagnosticEvent event(DiagnosticEvent::Name::client_ice_end, epoch);
  event.errors.push_back(error);
  fmt::print("{:t}\n{}\n", error, event);

  AnalyticsEvent usage(AnalyticsEvent::event_name::UsageStatus, epoch);
  usage.add_metric("sum", metrics::map({{"calls", 2}}));
  fmt::print("{:t}\n{} {:t}\n", usage, usage.get_metrics().at("sum"), MetricValue(1.5));

  fmt::print("[{}] [{:>6}] [{:<9}] [{}] [{}] [{:.3}]\n", Bool(true), MediaType::video,
             error::severity::fatal, ClientError::shown_to_user::no,
             DiagnosticEvent::Name::client_muted, AnalyticsEvent::usage_type::in_call);
  fmt::print("[{}] [{:>5}]\n", MergeRule::unionOf, error::client::error_code::join_rejected);
}

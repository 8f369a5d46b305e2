// Prints a spread of encoded records, one a line as "<definition><TAB><JSON>", for the schema
// check: every media quality record empty and filled, and the other records in their variants.
#include <chrono>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "metricstypes/json.hpp"
#include "support/sample_records.hpp"

namespace {

using namespace metricstypes;

// Writes one line per value: the definition's name, a tab, then the encoded text, the layout the
// schema check splits each line on.
template <class T>
void print(std::string_view definition, const T& value) {
  std::cout << definition << '\t' << toJson(value) << '\n';
}

// Every media quality record, empty and with every field set to two spreads of values.
void printRecords() {
  // std::apply spreads jsonTypes into a pack of JsonType tags, and the fold calls printRecord on
  // each in tuple order; the if constexpr drops every type that is not a FieldRecord at compile
  // time, so only those print here.
  std::apply(
      [](auto... type) {
        const auto printRecord = [&]<class T>(JsonType<T> named) {
          if constexpr (FieldRecord<T>) {
            print(named.name, T{});
            // Two fills of every field, one from the argument 1 and one from the largest uint32.
            print(named.name, test_support::everyFieldSet<T>(1));
            print(named.name,
                  test_support::everyFieldSet<T>(std::numeric_limits<std::uint32_t>::max()));
          }
        };
        (printRecord(type), ...);
      },
      jsonTypes);
}

}  // namespace

int main() {
  printRecords();

  // Fold states: empty, and of calls whose records meet every kind of field state.
  print(jsonTypeName<IntervalFold>, IntervalFold{});
  // One fold takes the three intervals in turn and is printed after each, so the lines show its
  // state after 1, after 1 and 2, and after 1, 2 and 4.
  IntervalFold fold;
  for (std::uint32_t number : {1u, 2u, 4u}) {
    MQEInterval interval = test_support::everyFieldSet<MQEInterval>(number);
    // The interval number is set after the fill, so the fold sees 1, 2 and 4 whatever number the
    // fill put there.
    interval.intervalNumber = number;
    fold.add(interval);
    print(jsonTypeName<IntervalFold>, fold);
  }

  // One record is reused, with optMax2 set in turn to NaN, infinity, negative zero and a large
  // finite value.
  MQEIntervalSessionTransmit special;
  for (const double value : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -0.0, 1e300}) {
    special.optMax2 = value;
    print(jsonTypeName<MQEIntervalSessionTransmit>, special);
  }

  ClientError error(error::category::signaling, error::name::media_engine,
                    error::severity::non_fatal, ClientError::shown_to_user::yes, "x\n", -1, 503);
  print(jsonTypeName<ClientError>, error);
  error.add_errorData("line");
  print(jsonTypeName<ClientError>, error);
  // Severity and shownToUser are cast to values outside their enumerations, which the encoder
  // writes as integers rather than names.
  print(jsonTypeName<ClientError>,
        ClientError(error::category::media, error::name::other, static_cast<error::severity>(-7),
                    static_cast<ClientError::shown_to_user>(2)));

  DiagnosticEvent event(DiagnosticEvent::Name::client_call_declined,
                        std::chrono::system_clock::time_point{});
  print(jsonTypeName<DiagnosticEvent>, event);
  event.mediaType = MediaType::video;
  event.errors.push_back(error);
  event.reachabilityStatus(ReachabilityStatus::all_false);
  print(jsonTypeName<DiagnosticEvent>, event);

  using Metrics = AnalyticsEvent::Metrics;
  // Covers each MetricValue alternative, with extreme numbers, empty strings and nested lists and
  // maps; each is printed alone and then added to the event under the same name "sum".
  const std::vector<MetricValue> metrics = {
      Bool(true),
      std::chrono::seconds(-1),
      std::numeric_limits<long long>::min(),
      std::numeric_limits<unsigned long long>::max(),
      std::numeric_limits<double>::quiet_NaN(),
      std::string("text"),
      std::vector<long long>{1, 2},
      std::vector<double>{-0.0, std::numeric_limits<double>::infinity()},
      std::vector<std::string>{"a", ""},
      std::vector<MetricValue>{MetricValue(1LL), MetricValue(Metrics{})},
      Metrics{{"k", MetricValue(std::vector<MetricValue>{})}},
  };
  // The latest time the clock can hold serves as the trigger time.
  AnalyticsEvent usage(AnalyticsEvent::event_name::UsageStatus,
                       std::chrono::system_clock::time_point::max());
  print(jsonTypeName<AnalyticsEvent>, usage);
  for (const MetricValue& metric : metrics) {
    print(jsonTypeName<MetricValue>, metric);
    usage.add_metric("sum", metric);
    print(jsonTypeName<AnalyticsEvent>, usage);
  }
}

// Drives AnalyticsEvent::add_metric with names and nested values from the
// input and checks after every call that only allowed names ever appear, that
// an accepted metric holds exactly the value given, and that a rejected one
// leaves the event unchanged. Copying and destroying the trees runs too.
// A violated property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "random_records.hpp"

namespace {

using namespace metricstypes;
using Metrics = AnalyticsEvent::Metrics;

constexpr int kMaxCalls = 16;
constexpr int kMaxNodes = 64;  // metric values per call, nested ones included
constexpr int kMaxDepth = 8;

// The names a UsageStatus event accepts.
const std::set<std::string> kAllowed = {
    "idle", "in_call", "local_share_cable",  "local_share_wireless",   "signage",
    "sum",  "webcam",  "whiteboard_in_call", "whiteboard_outside_call"};

// Names that differ from an allowed one by case, a blank, a terminator or more.
const std::vector<std::string> kNearMisses = {
    "Idle", "idle ", " idle", "IN_CALL", "in-call", "UsageStatus", "", std::string("sum\0", 4),
    "su",   "summ"};

void require(bool holds) {
  if (!holds) std::abort();
}

std::string makeName(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      auto name = kAllowed.begin();
      std::advance(name, in.ConsumeIntegralInRange<std::size_t>(0, kAllowed.size() - 1));
      return *name;
    }
    case 1:
      return kNearMisses[in.ConsumeIntegralInRange<std::size_t>(0, kNearMisses.size() - 1)];
    default:
      return in.ConsumeRandomLengthString(fuzz::kMaxStringLength);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Value 1 is outside the table, as only a cast can give: such an event accepts nothing.
  const auto eventName = static_cast<AnalyticsEvent::event_name>(in.ConsumeIntegralInRange(0, 1));
  AnalyticsEvent event(eventName);
  for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
    std::string name = makeName(in);
    // Finite doubles only, so that every value equals its copy.
    int nodesLeft = kMaxNodes;
    MetricValue value = fuzz::randomMetric(in, kMaxDepth, nodesLeft, {.finite = true});

    Metrics expected = event.get_metrics();
    if (eventName == AnalyticsEvent::event_name::UsageStatus && kAllowed.contains(name)) {
      expected[name] = value;
    }
    event.add_metric(std::move(name), std::move(value));
    require(event.get_metrics() == expected);
    for (const auto& entry : event.get_metrics()) require(kAllowed.contains(entry.first));
  }
  const AnalyticsEvent copy = event;
  require(copy == event);
  return 0;
}

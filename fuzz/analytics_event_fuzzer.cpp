// Drives AnalyticsEvent::add_metric with names and nested values from the
// input and checks after every call that only allowed names ever appear, that
// an accepted metric holds exactly the value given, and that a rejected one
// leaves the event unchanged. Copying and destroying the trees runs too.
// A violated property aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "metricstypes/analytics_event.hpp"

namespace {

using namespace metricstypes;
using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;

constexpr int kMaxCalls = 16;
constexpr int kMaxNodes = 64;  // metric values per call, nested ones included
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxElements = 4;
constexpr std::size_t kMaxStringLength = 24;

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
      return in.ConsumeRandomLengthString(kMaxStringLength);
  }
}

template <class T, class MakeElement>
std::vector<T> makeList(FuzzedDataProvider& in, MakeElement makeElement) {
  std::vector<T> list(in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements));
  for (T& element : list) element = makeElement();
  return list;
}

// A value of any alternative; nested lists and maps only while `nodesLeft`
// and the depth allow. Doubles are finite, so that every value equals its copy.
MetricValue makeValue(FuzzedDataProvider& in, int& nodesLeft, int depth) {
  --nodesLeft;
  const bool mayNest = nodesLeft > 0 && depth < kMaxDepth;
  const auto makeString = [&] { return in.ConsumeRandomLengthString(kMaxStringLength); };
  const auto makeNested = [&] { return makeValue(in, nodesLeft, depth + 1); };
  switch (in.ConsumeIntegralInRange(0, mayNest ? 10 : 8)) {
    case 0:
      return Bool(in.ConsumeBool());
    case 1:
      return std::chrono::seconds(in.ConsumeIntegral<std::int64_t>());
    case 2:
      return in.ConsumeIntegral<long long>();
    case 3:
      return in.ConsumeIntegral<unsigned long long>();
    case 4:
      return in.ConsumeFloatingPoint<double>();
    case 5:
      return makeString();
    case 6:
      return makeList<long long>(in, [&] { return in.ConsumeIntegral<long long>(); });
    case 7:
      return makeList<double>(in, [&] { return in.ConsumeFloatingPoint<double>(); });
    case 8:
      return makeList<std::string>(in, makeString);
    case 9:
      return makeList<MetricValue>(in, makeNested);
    default: {
      Metrics map;
      for (std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, kMaxElements); i > 0; --i) {
        std::string key = makeString();
        map.insert_or_assign(std::move(key), makeNested());
      }
      return map;
    }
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
    int nodesLeft = kMaxNodes;
    MetricValue value = makeValue(in, nodesLeft, 0);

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

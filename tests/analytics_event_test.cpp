#include "metricstypes/analytics_event.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/allocation_hooks.hpp"
#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using event_name = AnalyticsEvent::event_name;
using usage_type = AnalyticsEvent::usage_type;
using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;
using test_support::expectWireStrings;
using test_support::FailingAllocation;
using test_support::kAnalyticsEventNameStrings;
using test_support::kUsageTypeStrings;
using test_support::valuesIn;

static_assert(std::is_same_v<std::underlying_type_t<event_name>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<usage_type>, std::int32_t>);
static_assert(sizeof(Bool) == 1);

std::vector<std::string> keysOf(const Metrics& metrics) {
  std::vector<std::string> keys;
  for (const auto& entry : metrics) keys.push_back(entry.first);
  return keys;
}

// A list holding a map that holds a list of strings.
MetricValue smallTree() {
  return MetricList{Metrics{{"names", std::vector<std::string>{"a", "b"}}}, 1LL};
}

TEST(MetricValueTest, WhichFollowsTheTypeTheValueWasMadeFrom) {
  const struct {
    const char* made_from;
    MetricValue value;
    int which;
  } cases[] = {
      {"default construction", MetricValue(), 0},
      {"Bool", Bool(true), 0},
      {"seconds", std::chrono::seconds(7), 1},
      {"long long", 7LL, 2},
      {"unsigned long long", 7ULL, 3},
      {"double", 0.5, 4},
      {"std::string", std::string("text"), 5},
      {"string literal", "text", 5},
      {"empty list of long long", std::vector<long long>(), 6},
      {"empty list of double", std::vector<double>(), 7},
      {"empty list of string", std::vector<std::string>(), 8},
      {"empty nested list", MetricList(), 9},
      {"empty nested map", Metrics(), 10},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.made_from);
    EXPECT_EQ(row.value.which(), row.which);
  }
}

TEST(MetricValueTest, DefaultHoldsFalse) {
  const MetricValue value;
  ASSERT_EQ(value.which(), 0);
  EXPECT_FALSE(static_cast<bool>(boost::get<Bool>(value)));
  EXPECT_EQ(boost::get<Bool>(value), Bool(false));
  EXPECT_NE(Bool(true), Bool());
  EXPECT_TRUE(static_cast<bool>(Bool(true)));
}

TEST(MetricValueTest, CopyOfANestedMapIsIndependent) {
  const MetricValue original = Metrics{{"inner", Metrics{{"count", 1LL}}}, {"tree", smallTree()}};
  MetricValue copy = original;
  auto& copiedMap = boost::get<Metrics>(copy);
  boost::get<Metrics>(copiedMap.at("inner"))["count"] = std::string("changed");
  boost::get<Metrics>(copiedMap.at("inner"))["added"] = 0.5;
  boost::get<MetricList>(copiedMap.at("tree")).clear();

  const auto& originalMap = boost::get<Metrics>(original);
  const auto& originalInner = boost::get<Metrics>(originalMap.at("inner"));
  EXPECT_EQ(keysOf(originalInner), std::vector<std::string>{"count"});
  EXPECT_EQ(boost::get<long long>(originalInner.at("count")), 1);
  EXPECT_TRUE(originalMap.at("tree") == smallTree());
}

TEST(AnalyticsEventStringsTest, NamesEveryEnumerator) {
  const auto render = [](auto value) { return to_string(value); };
  expectWireStrings(kAnalyticsEventNameStrings, render);
  expectWireStrings(kUsageTypeStrings, render);
}

TEST(AnalyticsEventStringsDeathTest, AbortsSilentlyOutsideTheEnumerations) {
  const std::vector<test_support::StringFunction> functions = {
      {"to_string(event_name)",
       [](std::int32_t value) { return to_string(static_cast<event_name>(value)); },
       valuesIn(kAnalyticsEventNameStrings)},
      {"to_string(usage_type)",
       [](std::int32_t value) { return to_string(static_cast<usage_type>(value)); },
       valuesIn(kUsageTypeStrings)},
  };
  test_support::expectSilentAbortOutsideTheEnumeration(functions);
}

class AnalyticsEventTest : public ::testing::Test {
 protected:
  AnalyticsEvent event{event_name::UsageStatus};
};

TEST_F(AnalyticsEventTest, KeepsTheNineAllowedNamesInMapOrderWhateverTheCallOrder) {
  const std::vector<std::string> allowed{
      "idle", "in_call", "local_share_cable",  "local_share_wireless",   "signage",
      "sum",  "webcam",  "whiteboard_in_call", "whiteboard_outside_call"};
  const std::vector<std::vector<std::string>> callOrders{
      allowed,
      {allowed.rbegin(), allowed.rend()},
      {"sum", "webcam", "idle", "whiteboard_outside_call", "in_call", "signage",
       "local_share_wireless", "whiteboard_in_call", "local_share_cable"},
  };
  for (const auto& callOrder : callOrders) {
    SCOPED_TRACE(::testing::Message() << "first call for " << callOrder.front());
    AnalyticsEvent fresh(event_name::UsageStatus);
    for (std::size_t call = 0; call < callOrder.size(); ++call) {
      fresh.add_metric(callOrder[call], static_cast<long long>(call));
    }
    EXPECT_EQ(keysOf(fresh.get_metrics()), allowed);
    for (std::size_t call = 0; call < callOrder.size(); ++call) {
      EXPECT_EQ(boost::get<long long>(fresh.get_metrics().at(callOrder[call])),
                static_cast<long long>(call));
    }
  }
}

TEST_F(AnalyticsEventTest, DropsNamesNotAllowedWithoutATrace) {
  event.add_metric("idle", 1LL);
  const std::string rejected[] = {"Idle", "idle ",      " idle", "UsageStatus",
                                  "",     {"sum\0", 4}, "SUM",   "usage"};
  for (const auto& name : rejected) {
    SCOPED_TRACE("\"" + name + "\"");
    event.add_metric(name, smallTree());
    EXPECT_EQ(keysOf(event.get_metrics()), std::vector<std::string>{"idle"});
    EXPECT_EQ(boost::get<long long>(event.get_metrics().at("idle")), 1);
  }
}

TEST_F(AnalyticsEventTest, TheLastValueForANameWinsWhateverItsAlternative) {
  event.add_metric("in_call", 5LL);
  event.add_metric("in_call", smallTree());
  EXPECT_TRUE(event.get_metrics().at("in_call") == smallTree());
  event.add_metric("in_call", std::string("text"));
  ASSERT_EQ(event.get_metrics().size(), 1u);
  ASSERT_EQ(event.get_metrics().at("in_call").which(), 5);
  EXPECT_EQ(boost::get<std::string>(event.get_metrics().at("in_call")), "text");
}

TEST_F(AnalyticsEventTest, StoresANestedMapUnderSumWhole) {
  const MetricValue sum = Metrics{
      {"", Bool(true)},
      {"Not a metric name", 3ULL},
      {"idle ", Metrics{{"UsageStatus", std::chrono::seconds(4)}, {"tree", smallTree()}}},
  };
  event.add_metric("sum", sum);
  ASSERT_EQ(keysOf(event.get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_TRUE(event.get_metrics().at("sum") == sum);
}

TEST_F(AnalyticsEventTest, GetMetricsShowsLaterAdditions) {
  const Metrics& metrics = event.get_metrics();
  EXPECT_TRUE(metrics.empty());
  event.add_metric("webcam", 0.25);
  ASSERT_EQ(keysOf(metrics), std::vector<std::string>{"webcam"});
  EXPECT_EQ(boost::get<double>(metrics.at("webcam")), 0.25);
}

TEST(AnalyticsEventStampTest, NameAndTriggerTimeAreFixedAtConstruction) {
  const auto before = std::chrono::system_clock::now();
  AnalyticsEvent event(event_name::UsageStatus);
  const auto after = std::chrono::system_clock::now();
  const auto stamp = event.trigger_time();
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  event.add_metric("idle", 1LL);
  event.add_metric("idle", 2LL);
  event.add_metric("Idle", 3LL);
  EXPECT_EQ(event.trigger_time(), stamp);
  EXPECT_EQ(event.name(), event_name::UsageStatus);
}

TEST_F(AnalyticsEventTest, CopiesAreIndependentAndMovesTakeTheMetricsOver) {
  event.add_metric("sum", smallTree());

  AnalyticsEvent copy(event);
  copy.add_metric("idle", 1LL);
  copy.add_metric("sum", 2LL);
  EXPECT_EQ(keysOf(event.get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_TRUE(event.get_metrics().at("sum") == smallTree());
  EXPECT_EQ(copy.trigger_time(), event.trigger_time());

  AnalyticsEvent assigned(event_name::UsageStatus);
  assigned.add_metric("webcam", 2LL);
  assigned = event;
  EXPECT_EQ(keysOf(assigned.get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_EQ(assigned.trigger_time(), event.trigger_time());

  const AnalyticsEvent moved(std::move(copy));
  EXPECT_EQ(keysOf(moved.get_metrics()), (std::vector<std::string>{"idle", "sum"}));
  EXPECT_EQ(moved.trigger_time(), event.trigger_time());

  assigned = AnalyticsEvent(moved);
  EXPECT_EQ(keysOf(assigned.get_metrics()), (std::vector<std::string>{"idle", "sum"}));
  EXPECT_EQ(assigned.name(), event_name::UsageStatus);
}

TEST(AnalyticsEventReleaseTest, FallsBackToOrdinaryDestructionWhenMemoryRunsOut) {
  // Destroying the event allocates only for the work lists of the release; every allocation
  // failure there must still free the whole tree (the leak checker sees the rest).
  long failAt = 0;
  for (;; ++failAt) {
    std::optional<AnalyticsEvent> event(std::in_place, event_name::UsageStatus);
    event->add_metric("sum", MetricList{smallTree(), smallTree(), Metrics{{"x", smallTree()}}});
    event->add_metric("idle", Metrics{{"a", smallTree()}, {"b", smallTree()}});
    const FailingAllocation failing(failAt);
    event.reset();
    if (!failing.failed()) break;
  }
  EXPECT_GT(failAt, 0);
}

enum class Shape { Lists, Maps };

void PrintTo(Shape shape, std::ostream* out) { *out << (shape == Shape::Lists ? "Lists" : "Maps"); }

// A value nested `depth` levels deep, one list in the next or one map in the next, built
// without recursion. With `siblings`, each list or map also holds a number after the nested
// one.
MetricValue nestedValue(Shape shape, int depth, bool siblings = false) {
  MetricValue root = shape == Shape::Lists ? MetricValue(MetricList()) : MetricValue(Metrics());
  MetricValue* innermost = &root;
  for (int level = 0; level < depth; ++level) {
    if (shape == Shape::Lists) {
      auto& list = boost::get<MetricList>(*innermost);
      list.reserve(2);
      innermost = &list.emplace_back(MetricList());
      if (siblings) list.emplace_back(1LL);
    } else {
      auto& map = boost::get<Metrics>(*innermost);
      innermost = &map.try_emplace("level", Metrics()).first->second;
      if (siblings) map.try_emplace("sibling", 1LL);
    }
  }
  return root;
}

// Runs `body` on a thread with an ordinary 8 MiB stack, whatever the stack limit of the process.
void runOnOrdinaryStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{8} << 20), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

// One way for the library to destroy a metric value; `deep` is handed to the event, which leaves
// the test's own parameter flat.
struct DeepPath {
  const char* name;
  void (*run)(MetricValue deep, Shape shape);
};

void PrintTo(const DeepPath& path, std::ostream* out) { *out << path.name; }

const DeepPath kDeepPaths[] = {
    {"EventDestroyed",
     [](MetricValue deep, Shape) {
       AnalyticsEvent event(event_name::UsageStatus);
       event.add_metric("sum", std::move(deep));
       EXPECT_EQ(event.get_metrics().size(), 1u);
     }},
    {"EventAssignedOver",
     [](MetricValue deep, Shape) {
       AnalyticsEvent event(event_name::UsageStatus);
       event.add_metric("sum", std::move(deep));
       event = AnalyticsEvent(event_name::UsageStatus);
       EXPECT_TRUE(event.get_metrics().empty());
     }},
    {"MetricReplacedByAScalar",
     [](MetricValue deep, Shape) {
       AnalyticsEvent event(event_name::UsageStatus);
       event.add_metric("sum", std::move(deep));
       event.add_metric("sum", 1LL);
       EXPECT_EQ(event.get_metrics().at("sum").which(), 2);
     }},
    {"MetricReplacedByItsOwnAlternative",
     [](MetricValue deep, Shape shape) {
       AnalyticsEvent event(event_name::UsageStatus);
       event.add_metric("sum", std::move(deep));
       event.add_metric("sum", nestedValue(shape, 0));
       EXPECT_TRUE(event.get_metrics().at("sum") == nestedValue(shape, 0));
     }},
    {"MetricRejected",
     [](MetricValue deep, Shape) {
       AnalyticsEvent event(event_name::UsageStatus);
       event.add_metric("Sum", std::move(deep));
       EXPECT_TRUE(event.get_metrics().empty());
     }},
};

class AnalyticsEventDeepTreeTest : public ::testing::TestWithParam<std::tuple<DeepPath, Shape>> {};

TEST_P(AnalyticsEventDeepTreeTest, AMillionLevelsAreReleasedWithoutRecursion) {
  const DeepPath& path = std::get<0>(GetParam());
  const Shape shape = std::get<1>(GetParam());
  runOnOrdinaryStack([&] { path.run(nestedValue(shape, 1'000'000), shape); });
}

INSTANTIATE_TEST_SUITE_P(Paths, AnalyticsEventDeepTreeTest,
                         ::testing::Combine(::testing::ValuesIn(kDeepPaths),
                                            ::testing::Values(Shape::Lists, Shape::Maps)));

// Trees as deep as the ones above hash without recursion, whether a walk can leave each level
// behind (a single nested value) or has to come back to it (a sibling after the nested value),
// and their innermost level still counts.
class MetricHashDeepTreeTest : public ::testing::TestWithParam<std::tuple<Shape, bool>> {};

TEST_P(MetricHashDeepTreeTest, AMillionLevelsHashWithoutRecursion) {
  const Shape shape = std::get<0>(GetParam());
  const bool siblings = std::get<1>(GetParam());
  runOnOrdinaryStack([&] {
    const auto hashesAtDepth = [&](int depth) {
      AnalyticsEvent event(event_name::UsageStatus);
      event.add_metric("sum", nestedValue(shape, depth, siblings));
      return std::pair(std::hash<AnalyticsEvent>{}(event),
                       metricHash(event.get_metrics().at("sum")));
    };
    const auto deep = hashesAtDepth(1'000'000);
    const auto lessDeep = hashesAtDepth(999'999);
    EXPECT_NE(deep.first, lessDeep.first);
    EXPECT_NE(deep.second, lessDeep.second);
  });
}

// Siblings are added in lists only: maps of two entries a level make the slowest trees to build.
INSTANTIATE_TEST_SUITE_P(Shapes, MetricHashDeepTreeTest,
                         ::testing::Values(std::tuple(Shape::Lists, false),
                                           std::tuple(Shape::Maps, false),
                                           std::tuple(Shape::Lists, true)));

}  // namespace
}  // namespace metricstypes

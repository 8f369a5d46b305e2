/*
 * Tests the metric value variant and the event that collects named metrics. The first group covers
 * which alternative each source type lands in, the nine-name allow list that add_metric keeps
 * while silently dropping other names, replacement of a name's value, and copy and move
 * independence. A larger block drives each way the library can destroy a stored tree through trees
 * up to a million levels deep on an ordinary stack, with allocations failing in turn. Scene and
 * ReleasePath pair a setup, a run and a check, so one parameterized test covers every path and
 * tree shape. The last tests cover equality and hashing of deep trees.
 */
#include "metricstypes/analytics_event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/allocation_hooks.hpp"
#include "support/deep_trees.hpp"
#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using event_name = AnalyticsEvent::event_name;
using usage_type = AnalyticsEvent::usage_type;
using Metrics = AnalyticsEvent::Metrics;
using MetricList = std::vector<MetricValue>;
using test_support::CountingAllocations;
using test_support::deepTree;
using test_support::expectWireStrings;
using test_support::FailingAllocation;
using test_support::kAnalyticsEventNameStrings;
using test_support::kShapes;
using test_support::kUsageTypeStrings;
using test_support::runOnOrdinaryStack;
using test_support::Shape;
using test_support::valuesIn;

// Both enumerations are pinned to 32 bits, so the death test below can cast any std::int32_t to
// them.
static_assert(std::is_same_v<std::underlying_type_t<event_name>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<usage_type>, std::int32_t>);
static_assert(sizeof(Bool) == 1);

// Keys come out in the map's iteration order, so comparing with a vector checks both which keys
// exist and their order.
std::vector<std::string> keysOf(const Metrics& metrics) {
  std::vector<std::string> keys;
  for (const auto& entry : metrics) keys.push_back(entry.first);
  return keys;
}

// A list holding a map that holds a list of strings.
MetricValue smallTree() {
  // The trailing 1LL is a scalar sibling of the nested map, so clearing or comparing the list
  // touches both a nested and a plain alternative.
  return MetricList{Metrics{{"names", std::vector<std::string>{"a", "b"}}}, 1LL};
}

// which() numbers follow the variant's alternative order from 0 to 10, and a default-constructed
// value lands on alternative 0, Bool; the string-literal row checks that a const char* argument is
// stored as the string alternative.
TEST(MetricValueTest, WhichAndKindFollowTheTypeTheValueWasMadeFrom) {
  const struct {
    const char* made_from;
    MetricValue value;
    int which;
    MetricKind kind;
  } cases[] = {
      {"default construction", MetricValue(), 0, MetricKind::boolean},
      {"Bool", Bool(true), 0, MetricKind::boolean},
      {"seconds", std::chrono::seconds(7), 1, MetricKind::seconds},
      {"long long", 7LL, 2, MetricKind::integer},
      {"unsigned long long", 7ULL, 3, MetricKind::unsigned_integer},
      {"double", 0.5, 4, MetricKind::real},
      {"std::string", std::string("text"), 5, MetricKind::string},
      {"string literal", "text", 5, MetricKind::string},
      {"empty list of long long", std::vector<long long>(), 6, MetricKind::integers},
      {"empty list of double", std::vector<double>(), 7, MetricKind::reals},
      {"empty list of string", std::vector<std::string>(), 8, MetricKind::strings},
      {"empty nested list", MetricList(), 9, MetricKind::list},
      {"empty nested map", Metrics(), 10, MetricKind::map},
  };
  // SCOPED_TRACE tags each failure with the row's made_from text, since one loop checks all
  // thirteen rows.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.made_from);
    EXPECT_EQ(row.value.which(), row.which);
    EXPECT_EQ(metricKind(row.value), row.kind);
  }
}

// Default construction must yield Bool(false), and Bool() must equal false, not true.
TEST(MetricValueTest, DefaultHoldsFalse) {
  const MetricValue value;
  ASSERT_EQ(value.which(), 0);
  EXPECT_FALSE(static_cast<bool>(boost::get<Bool>(value)));
  EXPECT_EQ(boost::get<Bool>(value), Bool(false));
  EXPECT_NE(Bool(true), Bool());
  EXPECT_TRUE(static_cast<bool>(Bool(true)));
}

// Changing the copy two levels down, both by replacing an entry's alternative and by adding a key,
// and clearing its nested list must leave the original's same paths as they were, so the copy
// shares no level with the original.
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
  // The "tree" entry of the original still compares equal to a fresh smallTree, so its list kept
  // both elements.
  EXPECT_TRUE(originalMap.at("tree") == smallTree());
}

TEST(AnalyticsEventStringsTest, NamesEveryEnumerator) {
  const auto render = [](auto value) { return to_string(value); };
  // The support tables pair each enumerator with its expected text, and to_string must reproduce
  // every pair.
  expectWireStrings(kAnalyticsEventNameStrings, render);
  expectWireStrings(kUsageTypeStrings, render);
}

TEST(AnalyticsEventStringsDeathTest, AbortsSilentlyOutsideTheEnumerations) {
  // Each int32_t outside the values listed by valuesIn must make to_string abort with no output;
  // the listed values are the enumerated ones.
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
  // Every test in this fixture starts from an empty UsageStatus event.
  AnalyticsEvent event{event_name::UsageStatus};
};

// The three call orders are forward, reverse and shuffled, and each adds all nine names; the keys
// must always come back in the sorted allowed order, so ordering comes from the map and not from
// the calls. In reverse order, for example, "whiteboard_outside_call" gets value 0 and "idle" gets
// 8.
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
      // Using the call index as the value lets the second loop confirm that each name kept its own
      // value.
      fresh.add_metric(callOrder[call], static_cast<long long>(call));
    }
    EXPECT_EQ(keysOf(fresh.get_metrics()), allowed);
    for (std::size_t call = 0; call < callOrder.size(); ++call) {
      EXPECT_EQ(boost::get<long long>(fresh.get_metrics().at(callOrder[call])),
                static_cast<long long>(call));
    }
  }
}

// Rejected names differ from allowed ones by case, by surrounding spaces or by an embedded NUL
// ("sum" followed by '\0', length 4), or they are other words; each one must add nothing and leave
// the existing "idle" entry and its value alone.
TEST_F(AnalyticsEventTest, DropsNamesNotAllowedWithoutATrace) {
  event.add_metric("idle", 1LL);
  const std::string rejected[] = {"Idle", "idle ",      " idle", "UsageStatus",
                                  "",     {"sum\0", 4}, "SUM",   "usage"};
  for (const auto& name : rejected) {
    SCOPED_TRACE("\"" + name + "\"");
    // Even a nested tree passed with a rejected name is discarded without creating an entry.
    event.add_metric(name, smallTree());
    EXPECT_EQ(keysOf(event.get_metrics()), std::vector<std::string>{"idle"});
    EXPECT_EQ(boost::get<long long>(event.get_metrics().at("idle")), 1);
  }
}

// One name switches alternatives across calls: long long, then a list, then a string; a single
// entry remains, holding the string alternative 5.
TEST_F(AnalyticsEventTest, TheLastValueForANameWinsWhateverItsAlternative) {
  event.add_metric("in_call", 5LL);
  event.add_metric("in_call", smallTree());
  EXPECT_TRUE(event.get_metrics().at("in_call") == smallTree());
  event.add_metric("in_call", std::string("text"));
  ASSERT_EQ(event.get_metrics().size(), 1u);
  ASSERT_EQ(event.get_metrics().at("in_call").which(), 5);
  EXPECT_EQ(boost::get<std::string>(event.get_metrics().at("in_call")), "text");
}

// Only top-level names are checked against the allow list: nested keys that are empty, spaced or
// equal to the event's name survive intact under "sum".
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
  // get_metrics returns a reference into the event, so a reference taken while the map is empty
  // sees later additions.
  const Metrics& metrics = event.get_metrics();
  EXPECT_TRUE(metrics.empty());
  event.add_metric("webcam", 0.25);
  ASSERT_EQ(keysOf(metrics), std::vector<std::string>{"webcam"});
  EXPECT_EQ(boost::get<double>(metrics.at("webcam")), 0.25);
}

// The trigger time is read during construction, between the two clock samples, and no add_metric
// call, accepted or rejected, changes it.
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

  // The copy shares the trigger time but not the map: its added "idle" and its replaced "sum" must
  // not reach the source.
  AnalyticsEvent copy(event);
  copy.add_metric("idle", 1LL);
  copy.add_metric("sum", 2LL);
  EXPECT_EQ(keysOf(event.get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_TRUE(event.get_metrics().at("sum") == smallTree());
  EXPECT_EQ(copy.trigger_time(), event.trigger_time());

  AnalyticsEvent assigned(event_name::UsageStatus);
  assigned.add_metric("webcam", 2LL);
  // Copy assignment replaces the target's "webcam" entry wholesale rather than merging the two
  // maps.
  assigned = event;
  EXPECT_EQ(keysOf(assigned.get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_EQ(assigned.trigger_time(), event.trigger_time());

  // Moving carries both entries of the copy, including the "idle" added after copying.
  const AnalyticsEvent moved(std::move(copy));
  EXPECT_EQ(keysOf(moved.get_metrics()), (std::vector<std::string>{"idle", "sum"}));
  EXPECT_EQ(moved.trigger_time(), event.trigger_time());

  assigned = AnalyticsEvent(moved);
  EXPECT_EQ(keysOf(assigned.get_metrics()), (std::vector<std::string>{"idle", "sum"}));
  EXPECT_EQ(assigned.name(), event_name::UsageStatus);
}

// ---------------------------------------------------------------------------
// Trees of any depth: every release, copy and comparison runs on an ordinary 8 MiB stack.

MetricValue emptyLevel(bool list) {
  // Picks an empty list or an empty map, whichever nested alternative a path needs.
  return list ? MetricValue(MetricList()) : MetricValue(Metrics());
}

// Whether `value` holds a list or map with elements.
bool holdsElements(const MetricValue& value) {
  // The pointer form of boost::get returns null for a different alternative, so every scalar falls
  // through to false.
  if (const auto* list = boost::get<MetricList>(&value)) return !list->empty();
  if (const auto* map = boost::get<Metrics>(&value)) return !map->empty();
  return false;
}

// An event, and a value that a path may hand to it.
struct Scene {
  // The event is optional, so a path can destroy it with reset() and its check can see that it is
  // gone.
  std::optional<AnalyticsEvent> event{std::in_place, event_name::UsageStatus};
  // Holds a tree that a path hands to the event during run; it is left empty when setUp stores the
  // tree directly.
  MetricValue value;

  // The deep tree of the scene, under "sum".
  const MetricValue& sum() const { return event->get_metrics().at("sum"); }

  Scene() = default;
  // Each Scene owns only the trees it was set up with, since copying is deleted.
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    // A value that a failure left with the test goes to an event, which releases it.
    AnalyticsEvent sink(event_name::UsageStatus);
    sink.add_metric("sum", std::move(value));
  }
};

// One way for the library to destroy a metric value.
struct ReleasePath {
  // PrintTo prints this name, so parameterized test names and failure messages show the path.
  const char* name;
  // Puts `tree` where `run` releases it, copies it or hands it over.
  void (*setUp)(Scene& scene, MetricValue tree);
  // Runs under a failing or counting allocation guard and may throw std::bad_alloc.
  void (*run)(Scene& scene);
  // Checks what `run` left, having thrown std::bad_alloc or not.
  void (*check)(const Scene& scene, bool threw);
  // Copying makes the run's allocations too many to fail each in turn: a few spread over it
  // fail instead.
  bool copies = false;
};

// gtest finds this overload by argument-dependent lookup and prints the path's name instead of its
// raw bytes.
void PrintTo(const ReleasePath& path, std::ostream* out) { *out << path.name; }

// Storing the tree before run makes run exercise how the event releases metrics it already holds.
void storeAsSum(Scene& scene, MetricValue tree) { scene.event->add_metric("sum", std::move(tree)); }

// The tree stays in scene.value until run hands it over, and the "idle" entry gives checks a known
// key to compare with.
void keepInScene(Scene& scene, MetricValue tree) {
  scene.event->add_metric("idle", 1LL);
  scene.value.swap(tree);
}

// The event still holds the tree it was given, untouched at its root.
void expectSumKept(const Scene& scene) {
  // ASSERT rather than EXPECT, because sum() calls at(), which throws when "sum" is missing.
  ASSERT_EQ(keysOf(scene.event->get_metrics()), std::vector<std::string>{"sum"});
  EXPECT_TRUE(holdsElements(scene.sum()));
}

// Each check accepts both outcomes: after a thrown std::bad_alloc the event must hold its old
// state or a named partial state. For example, EventCopyAssignedOver must then still hold the
// tree, and otherwise exactly {"idle": 1}.
const ReleasePath kReleasePaths[] = {
    {"EventDestroyed", storeAsSum, [](Scene& scene) { scene.event.reset(); },
     [](const Scene& scene, bool) { EXPECT_FALSE(scene.event.has_value()); }},
    {"EventMoveAssignedOver", storeAsSum,
     [](Scene& scene) { *scene.event = AnalyticsEvent(event_name::UsageStatus); },
     [](const Scene& scene, bool) { EXPECT_TRUE(scene.event->get_metrics().empty()); }},
    {"EventCopyAssignedOver", storeAsSum,
     [](Scene& scene) {
       // The source has its own metric, so the assignment has to allocate, which gives the failing
       // runs points to fail at.
       AnalyticsEvent source(event_name::UsageStatus);
       source.add_metric("idle", 1LL);
       *scene.event = source;
     },
     [](const Scene& scene, bool threw) {
       if (threw) return expectSumKept(scene);
       EXPECT_TRUE(scene.event->get_metrics() == (Metrics{{"idle", 1LL}}));
     }},
    {"EventCopyAssignedFrom",
     [](Scene& scene, MetricValue tree) {
       // The event starts with 7LL under "sum", alternative 2, so a check that sees which() == 2
       // after a throw knows the event kept its old contents.
       storeAsSum(scene, MetricValue(7LL));
       scene.value.swap(tree);
     },
     [](Scene& scene) {
       AnalyticsEvent source(event_name::UsageStatus);
       // The tree moves into source, so copy-assigning source into the event copies every level,
       // which is why this path is marked as one that copies.
       source.add_metric("sum", std::move(scene.value));
       *scene.event = source;
     },
     [](const Scene& scene, bool threw) {
       if (threw && scene.sum().which() == 2) return;  // unchanged
       ASSERT_FALSE(threw);
       EXPECT_TRUE(holdsElements(scene.sum()));
     },
     true},
    {"EventCopied", storeAsSum, [](Scene& scene) { const AnalyticsEvent copy(*scene.event); },
     [](const Scene& scene, bool) { expectSumKept(scene); }, true},
    {"MetricReplacedByAScalar", storeAsSum,
     [](Scene& scene) { scene.event->add_metric("sum", 1LL); },
     [](const Scene& scene, bool threw) {
       // Replacing a tree with a scalar must not throw at any failure point; the release test
       // further down shows that releasing a tree allocates nothing.
       EXPECT_FALSE(threw);
       EXPECT_EQ(scene.sum().which(), 2);
     }},
    {"MetricReplacedByItsOwnAlternative", storeAsSum,
     [](Scene& scene) {
       // The entry takes the new value over by swapping: the parameter leaves with the old tree.
       MetricValue empty = emptyLevel(boost::get<MetricList>(&scene.sum()) != nullptr);
       // The empty value has the same alternative as the stored root, so the check after success
       // expects a root without elements.
       scene.event->add_metric("sum", std::move(empty));
     },
     [](const Scene& scene, bool threw) {
       if (threw) return expectSumKept(scene);
       EXPECT_FALSE(holdsElements(scene.sum()));
     }},
    {"MetricReplacedByTheOtherNestedAlternative", storeAsSum,
     [](Scene& scene) {
       // The opposite nested alternative, holding smallTree, makes the replacement change the
       // alternative and gives the new value content to allocate.
       MetricValue other = emptyLevel(boost::get<MetricList>(&scene.sum()) == nullptr);
       if (auto* list = boost::get<MetricList>(&other)) {
         list->push_back(smallTree());
       } else {
         boost::get<Metrics>(other).emplace("x", smallTree());
       }
       scene.event->add_metric("sum", std::move(other));
     },
     [](const Scene& scene, bool threw) {
       ASSERT_EQ(keysOf(scene.event->get_metrics()), std::vector<std::string>{"sum"});
       // A failure before add_metric keeps the tree; one while moving the value in leaves seconds.
       if (threw) {
         EXPECT_TRUE(scene.sum().which() == 1 || holdsElements(scene.sum()));
         return;
       }
       EXPECT_TRUE(scene.sum() == MetricValue(MetricList{smallTree()}) ||
                   scene.sum() == MetricValue(Metrics{{"x", smallTree()}}));
     }},
    {"ValueRejected", keepInScene,
     [](Scene& scene) { scene.event->add_metric("Sum", std::move(scene.value)); },
     [](const Scene& scene, bool) {
       // "Sum" is rejected by its case, so whether or not the run threw, only the setup's "idle"
       // entry remains.
       EXPECT_EQ(keysOf(scene.event->get_metrics()), std::vector<std::string>{"idle"});
     }},
    {"ValueAddedUnderANewName", keepInScene,
     [](Scene& scene) { scene.event->add_metric("sum", std::move(scene.value)); },
     [](const Scene& scene, bool threw) {
       const auto keys = keysOf(scene.event->get_metrics());
       // A failure before the new entry exists leaves only "idle".
       if (threw && keys == std::vector<std::string>{"idle"}) return;
       ASSERT_EQ(keys, (std::vector<std::string>{"idle", "sum"}));
       if (threw) {
         EXPECT_EQ(scene.sum().which(), 1);  // moving the value into the new entry failed
       } else {
         EXPECT_TRUE(holdsElements(scene.sum()));
       }
     }},
};

// Runs `path` on a fresh tree of `shape` nested `depth` levels with allocation `failAt` failing;
// returns whether that allocation was reached.
bool runFailing(const ReleasePath& path, Shape shape, int depth, long failAt) {
  SCOPED_TRACE(::testing::Message() << "failing allocation " << failAt);
  Scene scene;
  path.setUp(scene, deepTree(shape, depth));
  bool threw = false;
  bool failed = false;
  {
    const FailingAllocation failing(failAt);
    try {
      path.run(scene);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    failed = failing.failed();
  }
  EXPECT_EQ(threw, failed);
  // check runs after the guard is gone, and whatever is left is then released when the Scene is
  // destroyed.
  path.check(scene, threw);
  return failed;
}

// Runs `path` without a failure and returns the allocations it made.
long allocationsOfRun(const ReleasePath& path, Shape shape, int depth) {
  Scene scene;
  path.setUp(scene, deepTree(shape, depth));
  long allocations = 0;
  {
    const CountingAllocations counting;
    path.run(scene);
    allocations = counting.count();
  }
  path.check(scene, false);
  return allocations;
}

void report(const char* what, const ReleasePath& path, Shape shape, int depth, long count) {
  // Printed to stdout, so the counts show in the test log next to gtest's own output.
  std::cout << "[ " << what << " ] " << path.name << ", " << ::testing::PrintToString(shape) << ", "
            << depth << " levels: " << count << std::endl;
}

class AnalyticsEventReleaseTest : public ::testing::TestWithParam<std::tuple<ReleasePath, Shape>> {
};

// Each allocation of the run fails in turn; for a path that copies, a few spread over the copy.
TEST_P(AnalyticsEventReleaseTest, EveryFailurePointReleasesTheTree) {
  const ReleasePath& path = std::get<0>(GetParam());
  const Shape shape = std::get<1>(GetParam());
  // Every failure point of a path reruns the whole scene at this depth; the million-level test
  // below tries one or two points.
  constexpr int kDepth = 20'000;
  runOnOrdinaryStack([&] {
    long failurePoints = 0;
    if (path.copies) {
      const long allocations = allocationsOfRun(path, shape, kDepth);
      EXPECT_GT(allocations, kDepth);
      for (const long failAt : {0L, 1L, allocations / 3, allocations / 2, allocations - 1}) {
        EXPECT_TRUE(runFailing(path, shape, kDepth, failAt));
        ++failurePoints;
      }
    } else {
      while (runFailing(path, shape, kDepth, failurePoints)) ++failurePoints;
    }
    report("failure points", path, shape, kDepth, failurePoints);
  });
}

// Every path is crossed with every shape from kShapes.
INSTANTIATE_TEST_SUITE_P(Paths, AnalyticsEventReleaseTest,
                         ::testing::Combine(::testing::ValuesIn(kReleasePaths),
                                            ::testing::ValuesIn(kShapes)));

class AnalyticsEventMillionLevelReleaseTest : public ::testing::TestWithParam<ReleasePath> {};

// A million levels of lists and maps in turn, released with no allocation failing and with the
// run's last one failing, the latest point a failure can leave a tree to release. A path that
// copies fails far down its copy instead, at the allocation numbered like the depth: a copy makes
// more than one per level. (The deep copy tests run copies that succeed.)
TEST_P(AnalyticsEventMillionLevelReleaseTest, WithALateFailureAndWithout) {
  const ReleasePath& path = GetParam();
  constexpr int kDepth = 1'000'000;
  runOnOrdinaryStack([&] {
    if (path.copies) {
      // With a million levels, failing at the allocation numbered like the depth lands partway
      // through a copy, since a copy makes more than one allocation per level.
      EXPECT_TRUE(runFailing(path, Shape::Alternating, kDepth, kDepth));
      report("failing allocation", path, Shape::Alternating, kDepth, kDepth);
      return;
    }
    const long allocations = allocationsOfRun(path, Shape::Alternating, kDepth);
    // A path that allocates nothing has no last allocation to fail, so only its clean run is
    // checked.
    if (allocations > 0) {
      EXPECT_TRUE(runFailing(path, Shape::Alternating, kDepth, allocations - 1));
    }
    report("allocations, the last failed", path, Shape::Alternating, kDepth, allocations);
  });
}

INSTANTIATE_TEST_SUITE_P(Paths, AnalyticsEventMillionLevelReleaseTest,
                         ::testing::ValuesIn(kReleasePaths));

// The allocations `operation` makes.
template <class Operation>
long allocationsOf(Operation&& operation) {
  // Counts only what operation makes while the guard is alive.
  const CountingAllocations counting;
  operation();
  return counting.count();
}

// Replacing, move-assigning over and destroying an event that holds thousand-level trees must each
// make zero allocations, so none of them can throw std::bad_alloc.
TEST(AnalyticsEventReleaseAllocationsTest, ReleasingATreeAllocatesNothing) {
  for (const Shape shape : kShapes) {
    SCOPED_TRACE(::testing::PrintToString(shape));
    std::optional<AnalyticsEvent> event(std::in_place, event_name::UsageStatus);
    event->add_metric("sum", deepTree(shape, 1000));
    event->add_metric("idle", deepTree(shape, 1000));
    // Only "sum" is released here; the "idle" tree goes away at the move assignment below.
    EXPECT_EQ(allocationsOf([&] { event->add_metric("sum", 1LL); }), 0) << "replaced";
    AnalyticsEvent empty(event_name::UsageStatus);
    EXPECT_EQ(allocationsOf([&] { *event = std::move(empty); }), 0) << "assigned over";
    event->add_metric("sum", deepTree(shape, 1000));
    EXPECT_EQ(allocationsOf([&] { event.reset(); }), 0) << "destroyed";
  }
}

// Two events with the same trigger time, whose metric "sum" holds `a` and `b`.
std::pair<AnalyticsEvent, AnalyticsEvent> eventsHolding(MetricValue a, MetricValue b) {
  // Copying one base gives both events the same trigger time, so their equality depends on "sum"
  // alone.
  const AnalyticsEvent base(event_name::UsageStatus);
  std::pair<AnalyticsEvent, AnalyticsEvent> events(base, base);
  events.first.add_metric("sum", std::move(a));
  events.second.add_metric("sum", std::move(b));
  return events;
}

// Each row states the variant's own == result, and events holding those values must agree in both
// directions. NaN never equals itself, so a NaN row's expected result is false even for identical
// trees, while 0.0 and -0.0 compare equal under double ==.
TEST(AnalyticsEventEqualityTest, TreesCompareAsTheVariantComparesThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* difference;
    MetricValue a;
    MetricValue b;
    bool equal;
  } cases[] = {
      {"none, a small tree", smallTree(), smallTree(), true},
      {"none, 50 levels of lists", deepTree(Shape::Lists, 50), deepTree(Shape::Lists, 50), true},
      {"none, 50 levels of maps", deepTree(Shape::Maps, 50), deepTree(Shape::Maps, 50), true},
      {"none, 50 mixed levels", deepTree(Shape::Mixed, 50), deepTree(Shape::Mixed, 50), true},
      {"a deep leaf", deepTree(Shape::Alternating, 50, 1LL), deepTree(Shape::Alternating, 50, 2LL),
       false},
      {"a deep leaf's alternative", deepTree(Shape::Maps, 50, 1LL), deepTree(Shape::Maps, 50, 1ULL),
       false},
      {"a deep key", deepTree(Shape::Lists, 50, Metrics{{"k", 1LL}}),
       deepTree(Shape::Lists, 50, Metrics{{"j", 1LL}}), false},
      {"a key", Metrics{{"a", smallTree()}}, Metrics{{"b", smallTree()}}, false},
      {"a deep list's length", deepTree(Shape::Alternating, 50, MetricList{1LL}),
       deepTree(Shape::Alternating, 50, MetricList{1LL, 1LL}), false},
      {"a deep map's size", deepTree(Shape::Lists, 50, Metrics{{"a", 1LL}}),
       deepTree(Shape::Lists, 50, Metrics{{"a", 1LL}, {"b", 1LL}}), false},
      {"an empty list against an empty map", MetricList(), Metrics(), false},
      {"an empty list against a list of an empty list", MetricList(),
       MetricList{MetricValue(MetricList())}, false},
      {"none, a deep leaf that is not a number", deepTree(Shape::Lists, 50, nan),
       deepTree(Shape::Lists, 50, nan), false},
      {"none, a flat list holding not a number", std::vector<double>{nan}, std::vector<double>{nan},
       false},
      {"zeros of opposite signs", deepTree(Shape::Maps, 50, 0.0), deepTree(Shape::Maps, 50, -0.0),
       true},
      {"none, true", Bool(true), Bool(true), true},
      {"true against false", Bool(true), Bool(false), false},
      {"seconds against a count", std::chrono::seconds(1), 1LL, false},
      {"signed against unsigned", MetricList{1LL}, MetricList{1ULL}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.difference);
    // Pins each row to the variant's own comparison before the events are compared against it.
    ASSERT_EQ(row.a == row.b, row.equal) << "the variant's own comparison";
    const auto [a, b] = eventsHolding(row.a, row.b);
    EXPECT_EQ(a == b, row.equal);
    EXPECT_EQ(b == a, row.equal);
    // row.a == row.a is false only for the NaN rows, so an event compared with itself must not
    // report equality from identity alone.
    EXPECT_EQ(a == a, row.a == row.a);
    // A copy holds the same trees, by the variant's own comparison too.
    const AnalyticsEvent copy(a);
    EXPECT_EQ(copy == a, row.a == row.a);
    // Comparing the two metric maps directly must give the same answer as comparing the events.
    EXPECT_EQ(copy.get_metrics() == a.get_metrics(), row.a == row.a);
  }
}

// One extra metric breaks equality in both directions; a fresh event differs from the first by
// trigger time alone.
TEST(AnalyticsEventEqualityTest, NameTimeAndEveryMetricCount) {
  const AnalyticsEvent event(event_name::UsageStatus);
  AnalyticsEvent withMetric(event);
  withMetric.add_metric("idle", 1LL);
  EXPECT_TRUE(AnalyticsEvent(event) == event);
  EXPECT_FALSE(withMetric == event);
  EXPECT_FALSE(event == withMetric);
  // Spins while the clock still reads the first event's stamp, so the next construction reads a
  // different time.
  while (std::chrono::system_clock::now() == event.trigger_time()) {
  }
  EXPECT_FALSE(AnalyticsEvent(event_name::UsageStatus) == event) << "another trigger time";
}

class AnalyticsEventDeepCopyTest : public ::testing::TestWithParam<Shape> {};

TEST_P(AnalyticsEventDeepCopyTest, AMillionLevelsAreCopiedAndCompared) {
  const Shape shape = GetParam();
  constexpr int kDepth = 1'000'000;
  runOnOrdinaryStack([&] {
    // Two events with the same trigger time, whose trees differ only at their deepest leaf.
    AnalyticsEvent original(event_name::UsageStatus);
    original.add_metric("idle", 1LL);
    // otherLeaf is copied before "sum" is added, so both events share the trigger time and "idle"
    // and differ only at their deepest leaf, which forces the comparison to reach the bottom of
    // the tree.
    AnalyticsEvent otherLeaf(original);
    original.add_metric("sum", deepTree(shape, kDepth, 1LL));
    otherLeaf.add_metric("sum", deepTree(shape, kDepth, 2LL));
    EXPECT_FALSE(original == otherLeaf);
    // Copy construction and copy assignment of a million levels must both produce events equal to
    // the original.
    const AnalyticsEvent copy(original);
    EXPECT_TRUE(copy == original);
    otherLeaf = original;
    EXPECT_TRUE(otherLeaf == original);
  });
}

INSTANTIATE_TEST_SUITE_P(Shapes, AnalyticsEventDeepCopyTest, ::testing::ValuesIn(kShapes));

// Trees as deep as the ones above hash without recursion, whether a walk can leave each level
// behind (a single nested value) or has to come back to it (siblings around the nested value, as
// in a Mixed tree), and their innermost level still counts.
class MetricHashDeepTreeTest : public ::testing::TestWithParam<Shape> {};

// Trees of 1,000,000 and 999,999 levels must get different hashes, both from std::hash of the
// event and from metricHash of the tree, so the innermost level contributes to each hash.
TEST_P(MetricHashDeepTreeTest, AMillionLevelsHashWithoutRecursion) {
  const Shape shape = GetParam();
  runOnOrdinaryStack([&] {
    const auto hashesAtDepth = [&](int depth) {
      AnalyticsEvent event(event_name::UsageStatus);
      event.add_metric("sum", deepTree(shape, depth));
      return std::pair(std::hash<AnalyticsEvent>{}(event),
                       metricHash(event.get_metrics().at("sum")));
    };
    const auto deep = hashesAtDepth(1'000'000);
    const auto lessDeep = hashesAtDepth(999'999);
    EXPECT_NE(deep.first, lessDeep.first);
    EXPECT_NE(deep.second, lessDeep.second);
  });
}

INSTANTIATE_TEST_SUITE_P(Shapes, MetricHashDeepTreeTest,
                         ::testing::Values(Shape::Lists, Shape::Maps, Shape::Mixed));

}  // namespace
}  // namespace metricstypes

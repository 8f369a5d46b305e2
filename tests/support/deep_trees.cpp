/*
 * Builds metric trees of any depth without recursion, keeping a pointer to the innermost list or
 * map and nesting one new level under it per step. Test bodies that handle such trees run on a
 * thread with an 8 MiB stack.
 */
#include "support/deep_trees.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace metricstypes::test_support {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// Whether level `level` of a tree of `shape` is a list rather than a map.
bool isListLevel(Shape shape, int level) {
  switch (shape) {
    case Shape::Lists:
      return true;
    case Shape::Maps:
      return false;
    default:
      // Alternating and Mixed put lists on even levels, so the root is a list and level 1 a map.
      return level % 2 == 0;
  }
}

MetricValue emptyLevel(bool list) {
  return list ? MetricValue(MetricList()) : MetricValue(Metrics());
}

}  // namespace

void PrintTo(Shape shape, std::ostream* out) {
  // Indexed by the enumerator's value, so the order must follow the declaration of Shape.
  constexpr const char* names[] = {"Lists", "Maps", "Alternating", "Mixed"};
  *out << names[static_cast<int>(shape)];
}

MetricValue deepTree(Shape shape, int depth, const MetricValue& leaf) {
  MetricValue root = emptyLevel(isListLevel(shape, 0));
  MetricValue* level = &root;
  for (int next = 1; next <= depth; ++next) {
    // In Mixed, levels 16, 32 and so on are wide.
    const bool wide = shape == Shape::Mixed && next % 16 == 0;
    const bool nextIsList = isListLevel(shape, next);
    if (auto* list = boost::get<MetricList>(level)) {
      // A wide list ends with four elements: 0.5, a list holding one map, the next level and a
      // trailing list.
      list->reserve(wide ? 4 : 1);  // so that `level` stays valid
      if (wide) list->insert(list->end(), {0.5, MetricList{Metrics{{"x", 1LL}}}});
      level = nextIsList ? &list->emplace_back(MetricList()) : &list->emplace_back(Metrics());
      if (wide) list->emplace_back(MetricList{MetricList{}, std::string(64, 'x')});
    } else {
      auto& map = boost::get<Metrics>(*level);
      if (wide) {
        map.emplace("a", std::vector<long long>{1, 2});
        map.emplace("c", Metrics{{"x", MetricList{Metrics{}}}, {"y", 2ULL}});
      }
      // The map is new, so this emplace always inserts, and the next level always sits under "b".
      level = nextIsList ? &map.emplace("b", MetricList()).first->second
                         : &map.emplace("b", Metrics()).first->second;
    }
  }
  if (auto* list = boost::get<MetricList>(level)) {
    list->push_back(leaf);
  } else {
    boost::get<Metrics>(*level).emplace("leaf", leaf);
  }
  return root;
}

void runOnOrdinaryStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{8} << 20), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The captureless lambda converts to the function pointer pthread_create needs; body's address
  // passes through void*, hence the const_cast.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  // Joining before returning keeps body, held by reference, alive for the whole run.
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

}  // namespace metricstypes::test_support

#include "support/deep_trees.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace metricstypes::test_support {

void PrintTo(Shape shape, std::ostream* out) { *out << (shape == Shape::Lists ? "Lists" : "Maps"); }

MetricValue nestedValue(Shape shape, int depth) {
  using MetricList = std::vector<MetricValue>;
  using Metrics = AnalyticsEvent::Metrics;
  MetricValue root = shape == Shape::Lists ? MetricValue(MetricList()) : MetricValue(Metrics());
  MetricValue* innermost = &root;
  for (int level = 0; level < depth; ++level) {
    if (shape == Shape::Lists) {
      innermost = &boost::get<MetricList>(*innermost).emplace_back(MetricList());
    } else {
      innermost = &boost::get<Metrics>(*innermost).try_emplace("level", Metrics()).first->second;
    }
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
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

}  // namespace metricstypes::test_support

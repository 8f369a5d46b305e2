// Metric trees nested far deeper than any stack could recurse through, and a thread with an
// ordinary stack to handle them on.
#ifndef METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP
#define METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP

#include <functional>
#include <ostream>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes::test_support {

enum class Shape { Lists, Maps };

void PrintTo(Shape shape, std::ostream* out);

// A value nested `depth` levels deep, one list in the next or one map in the next, built
// without recursion.
MetricValue nestedValue(Shape shape, int depth);

// Runs `body` on a thread with an ordinary 8 MiB stack, whatever the stack limit of the process.
void runOnOrdinaryStack(const std::function<void()>& body);

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP

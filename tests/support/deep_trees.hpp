// Metric trees nested far deeper than any stack could recurse through, and a thread with an
// ordinary stack to handle them on.
#ifndef METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP
#define METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP

#include <functional>
#include <ostream>

#include "metricstypes/analytics_event.hpp"

namespace metricstypes::test_support {

// How the levels of a deep tree alternate: all lists, all maps, lists and maps in turn, or in
// turn with every 16th level also holding scalars, a flat list and small trees of its own.
enum class Shape { Lists, Maps, Alternating, Mixed };

inline constexpr Shape kShapes[] = {Shape::Lists, Shape::Maps, Shape::Alternating, Shape::Mixed};

void PrintTo(Shape shape, std::ostream* out);

// A tree of `shape` nested `depth` levels below its root, built without recursion: each level's
// list or map holds the next one, and the innermost holds `leaf`.
MetricValue deepTree(Shape shape, int depth, const MetricValue& leaf = 1LL);

// Runs `body` on a thread with an ordinary 8 MiB stack, whatever the stack limit of the process.
void runOnOrdinaryStack(const std::function<void()>& body);

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_DEEP_TREES_HPP

// Copying and comparing metric trees of any depth with bounded stack use.
//
// Boost's own copy and comparison of a MetricValue recurse once per level of its tree. These walk
// a tree one level at a time instead, keeping the levels still to visit in a work list of their
// own.
#ifndef METRICSTYPES_SRC_ANALYTICS_COPY_AND_COMPARE_HPP
#define METRICSTYPES_SRC_ANALYTICS_COPY_AND_COMPARE_HPP

#include "analytics/make_shallow.hpp"

namespace metricstypes::detail {

// A copy of `source` with every tree in it; `source` is only read. Throws std::bad_alloc when
// memory runs out, after releasing what was copied so far.
Metrics copyMetrics(const Metrics& source);

// Whether `a` and `b` hold equal keys with equal trees, as the variant's own comparison answers
// (so a double that is not a number equals nothing). Allocates a work list only when values of
// `a` and `b` hold non-empty lists or maps, and throws std::bad_alloc if that fails.
bool equalMetrics(const Metrics& a, const Metrics& b);

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_ANALYTICS_COPY_AND_COMPARE_HPP

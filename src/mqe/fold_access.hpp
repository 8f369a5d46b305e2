// How the JSON form of an IntervalFold reaches its state.
#ifndef METRICSTYPES_SRC_MQE_FOLD_ACCESS_HPP
#define METRICSTYPES_SRC_MQE_FOLD_ACCESS_HPP

#include <memory>
#include <utility>

#include "metricstypes/fold.hpp"
#include "mqe/fold_state.hpp"

namespace metricstypes::detail {

struct FoldAccess {
  // The fold's state; null for an empty fold.
  static const FoldState* state(const IntervalFold& fold) { return fold.state_.get(); }
  static IntervalFold make(std::unique_ptr<FoldState> state) {
    IntervalFold fold;
    fold.state_ = std::move(state);
    return fold;
  }
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_MQE_FOLD_ACCESS_HPP

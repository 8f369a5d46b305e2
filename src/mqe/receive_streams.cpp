/*
 * Merges the receive stream records field by field with the rules of merge_rules.hpp: the audio
 * record merges only its common part, and the video record merges its common part first and then
 * its own fields.
 */
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {

using namespace detail;

void MQEIntervalStreamReceiveCommon::merge(const MQEIntervalStreamReceiveCommon& other,
                                           double ratio) {
  // Built once so that every mean of this call uses the same pair: `other` weighs `ratio`, this
  // record 1 - ratio.
  const MeanWeights weights(ratio);
  latest(latest1, other.latest1);
  add(add1, other.add1);
  add(add2, other.add2);
  add(add3, other.add3);
  max(max1, other.max1);
  mean(mean1, other.mean1, weights);
  mean(mean2, other.mean2, weights);
  max(max2, other.max2);
  max(max3, other.max3);
  optMax(optMax1, other.optMax1);
  mean(mean3, other.mean3, weights);
  max(max4, other.max4);
  max(max5, other.max5);
  // Returns at once when other's list repeats this one's leading values; otherwise appends the
  // values missing here, in other's order.
  appendUnique(union1, other.union1);
  latest(latest2, other.latest2);
}

void MQEIntervalStreamReceiveAudio::merge(const MQEIntervalStreamReceiveAudio& other,
                                          double ratio) {
  common.merge(other.common, ratio);
}

void MQEIntervalStreamReceiveVideo::merge(const MQEIntervalStreamReceiveVideo& other,
                                          double ratio) {
  common.merge(other.common, ratio);
  minNonZero(minNonZero1, other.minNonZero1);
  max(max1, other.max1);
  max(max2, other.max2);
  minNonZero(minNonZero2, other.minNonZero2);
  minNonZero(minNonZero3, other.minNonZero3);
  add(add1, other.add1);
  add(add2, other.add2);
  add(add3, other.add3);
  add(add4, other.add4);
  add(add5, other.add5);
  optMax(optMax1, other.optMax1);
  latest(latest1, other.latest1);
}

}  // namespace metricstypes

/*
 * Merges the transmit stream records field by field with the rules of merge_rules.hpp: the audio
 * record merges only its common part, and the video record merges its common part and then its own
 * fields, in the order written.
 */
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {

using namespace detail;

void MQEIntervalStreamTransmitCommon::merge(const MQEIntervalStreamTransmitCommon& other,
                                            double ratio) {
  // One weight pair serves both means of this call, `other` weighing `ratio`.
  const MeanWeights weights(ratio);
  latest(latest1, other.latest1);
  latest(latest2, other.latest2);
  add(add1, other.add1);
  mean(mean1, other.mean1, weights);
  max(max1, other.max1);
  mean(mean2, other.mean2, weights);
  max(max2, other.max2);
  latest(latest3, other.latest3);
  appendUnique(union1, other.union1);
}

void MQEIntervalStreamTransmitAudio::merge(const MQEIntervalStreamTransmitAudio& other,
                                           double ratio) {
  common.merge(other.common, ratio);
}

void MQEIntervalStreamTransmitVideo::merge(const MQEIntervalStreamTransmitVideo& other,
                                           double ratio) {
  common.merge(other.common, ratio);
  // For minNonZero a zero on either side stands for no value, so a zero in `other` never replaces
  // a value held here.
  minNonZero(minNonZero1, other.minNonZero1);
  max(max1, other.max1);
  minNonZero(minNonZero2, other.minNonZero2);
  minNonZero(minNonZero3, other.minNonZero3);
  add(add1, other.add1);
  add(add2, other.add2);
  add(add3, other.add3);
  add(add4, other.add4);
  add(add5, other.add5);
  add(add6, other.add6);
  add(add7, other.add7);
  add(add8, other.add8);
  add(add9, other.add9);
  add(add10, other.add10);
  add(add11, other.add11);
  add(add12, other.add12);
  add(add13, other.add13);
  latest(latest1, other.latest1);
}

}  // namespace metricstypes

/*
 * Merges the session summary records field by field with the rules of merge_rules.hpp. The
 * transmit and receive summaries merge their common part first, then their own fields in the order
 * written; the receive summary also merges its two SRTP error detail groups in place, which sum
 * their counters and take no ratio.
 */
#include "metricstypes/media_quality.hpp"
#include "mqe/merge_rules.hpp"

namespace metricstypes {

using namespace detail;

// Every field follows rule latest, so the ratio is never read.
void MQEIntervalSessionCommon::merge(const MQEIntervalSessionCommon& other, double /*ratio*/) {
  latest(latest1, other.latest1);
  latest(latest2, other.latest2);
  latest(latest3, other.latest3);
  latest(latest4, other.latest4);
}

void MQEIntervalSessionTransmit::merge(const MQEIntervalSessionTransmit& other, double ratio) {
  // Every mean of this call weighs `other` by `ratio` and this record by 1 - ratio.
  const MeanWeights weights(ratio);
  common.merge(other.common, ratio);
  add(add1, other.add1);
  mean(mean1, other.mean1, weights);
  add(add2, other.add2);
  mean(mean2, other.mean2, weights);
  add(add3, other.add3);
  mean(mean3, other.mean3, weights);
  add(add4, other.add4);
  mean(mean4, other.mean4, weights);
  add(add5, other.add5);
  mean(mean5, other.mean5, weights);
  latest(latest1, other.latest1);
  minNonZero(minNonZero1, other.minNonZero1);
  minNonZero(minNonZero2, other.minNonZero2);
  max(max1, other.max1);
  mean(mean6, other.mean6, weights);
  max(max2, other.max2);
  max(max3, other.max3);
  optMax(optMax1, other.optMax1);
  optMax(optMax2, other.optMax2);
  optMax(optMax3, other.optMax3);
}

void MQESrtpUnprotectErrorDetails::merge(const MQESrtpUnprotectErrorDetails& other) {
  add(add1, other.add1);
  add(add2, other.add2);
  add(add3, other.add3);
  add(add4, other.add4);
}

void MQEIntervalSessionReceive::merge(const MQEIntervalSessionReceive& other, double ratio) {
  const MeanWeights weights(ratio);
  common.merge(other.common, ratio);
  add(add1, other.add1);
  mean(mean1, other.mean1, weights);
  add(add2, other.add2);
  mean(mean2, other.mean2, weights);
  add(add3, other.add3);
  add(add4, other.add4);
  add(add5, other.add5);
  add(add6, other.add6);
  mean(mean3, other.mean3, weights);
  add(add7, other.add7);
  mean(mean4, other.mean4, weights);
  add(add8, other.add8);
  mean(mean5, other.mean5, weights);
  latest(latest1, other.latest1);
  max(max1, other.max1);
  add(add9, other.add9);
  // Each group merges with its counterpart in `other` by adding its four counters, wrapping rather
  // than overflowing.
  srtpUnprotectErrorDetails1.merge(other.srtpUnprotectErrorDetails1);
  add(add10, other.add10);
  srtpUnprotectErrorDetails2.merge(other.srtpUnprotectErrorDetails2);
}

}  // namespace metricstypes

/*
 * Folds an interval into a by-value copy of a total and describes the merged transmit audio
 * sessions.
 */
#include "callstats.hpp"

namespace callstats {

std::string foldAndDescribe(metricstypes::MQEInterval total,
                            const metricstypes::MQEInterval& interval) {
  total.merge(interval, 0.5);
  // at(0) throws std::out_of_range if the merged total holds no transmit audio session.
  return "sessions=" + std::to_string(total.transmitAudioSessions.size()) +
         " add1=" + std::to_string(total.transmitAudioSessions.at(0).summary.add1);
}

}  // namespace callstats

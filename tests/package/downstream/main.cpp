/*
 * Folds an interval with one transmit audio session, add1 of 3, into an empty total through
 * callstats.
 */
#include <callstats.hpp>

#include <iostream>

int main() {
  metricstypes::MQEInterval interval;
  interval.transmitAudioSessions.emplace_back();
  interval.transmitAudioSessions[0].summary.add1 = 3;
  std::cout << callstats::foldAndDescribe({}, interval) << '\n';
}

// Encodes an interval, decodes it back and reports a bad input, as a client of the JSON
// decoder library does.
#include <metricstypes/json.hpp>
#include <metricstypes/json_decode.hpp>

#include <iostream>

int main() {
  metricstypes::MQEInterval interval;
  interval.receiveVideoSessions.emplace_back().summary.add1 = 6;
  const auto back =
      metricstypes::fromJson<metricstypes::MQEInterval>(metricstypes::toJson(interval));
  std::cout << "round trip " << (back == interval ? "equal" : "different") << '\n';
  try {
    metricstypes::fromJson<metricstypes::ClientError>(R"({"name":"nope"})");
  } catch (const metricstypes::DecodeError& error) {
    std::cout << error.path() << " at byte " << error.offset() << '\n';
  }
}

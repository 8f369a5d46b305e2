// Calls the JSON decoder and nothing of the core library, so that a link with --as-needed leaves
// libmetricstypes out of the program's own needs: the decoder library must find it by itself.
#include <metricstypes/json_decode.hpp>

#include <iostream>

int main() {
  const auto interval = metricstypes::fromJson<metricstypes::MQEInterval>(
      R"({"receiveVideoSessions":[{"summary":{"add1":6}}]})");
  std::cout << "add1=" << interval.receiveVideoSessions.at(0).summary.add1 << '\n';
  try {
    metricstypes::fromJson<metricstypes::MQEInterval>(R"({"intervalNumber":"one"})");
  } catch (const metricstypes::DecodeError& error) {
    std::cout << error.path() << " at byte " << error.offset() << '\n';
  }
}

// Decodes documents with the strict decode, for the schema check: reads lines
// "<definition><TAB><JSON>" from standard input and prints, for each, "accepted" or
// "rejected<TAB><reason>".
#include <iostream>
#include <string>
#include <string_view>

#include "metricstypes/json_decode.hpp"

namespace {

using namespace metricstypes;

template <JsonRecord T>
bool tryDecode(std::string_view definition, std::string_view wanted, std::string_view json) {
  if (definition != wanted) return false;
  DecodeOptions options;
  options.requireAllMembers = true;
  try {
    (void)fromJson<T>(json, options);
    std::cout << "accepted\n";
  } catch (const DecodeError& error) {
    std::cout << "rejected\t" << error.what() << '\n';
  }
  return true;
}

// Decodes `json` as the record of the schema's definition `definition`.
bool decodeAs(std::string_view definition, std::string_view json) {
  return tryDecode<MQEIntervalSessionCommon>(definition, "MQEIntervalSessionCommon", json) ||
         tryDecode<MQEIntervalSessionTransmit>(definition, "MQEIntervalSessionTransmit", json) ||
         tryDecode<MQESrtpUnprotectErrorDetails>(definition, "MQESrtpUnprotectErrorDetails",
                                                 json) ||
         tryDecode<MQEIntervalSessionReceive>(definition, "MQEIntervalSessionReceive", json) ||
         tryDecode<MQEIntervalStreamTransmitCommon>(definition, "MQEIntervalStreamTransmitCommon",
                                                    json) ||
         tryDecode<MQEIntervalStreamTransmitAudio>(definition, "MQEIntervalStreamTransmitAudio",
                                                   json) ||
         tryDecode<MQEIntervalStreamTransmitVideo>(definition, "MQEIntervalStreamTransmitVideo",
                                                   json) ||
         tryDecode<MQEIntervalStreamReceiveCommon>(definition, "MQEIntervalStreamReceiveCommon",
                                                   json) ||
         tryDecode<MQEIntervalStreamReceiveAudio>(definition, "MQEIntervalStreamReceiveAudio",
                                                  json) ||
         tryDecode<MQEIntervalStreamReceiveVideo>(definition, "MQEIntervalStreamReceiveVideo",
                                                  json) ||
         tryDecode<MQEIntervalSessionTransmitAudio>(definition, "MQEIntervalSessionTransmitAudio",
                                                    json) ||
         tryDecode<MQEIntervalSessionTransmitVideo>(definition, "MQEIntervalSessionTransmitVideo",
                                                    json) ||
         tryDecode<MQEIntervalSessionReceiveAudio>(definition, "MQEIntervalSessionReceiveAudio",
                                                   json) ||
         tryDecode<MQEIntervalSessionReceiveVideo>(definition, "MQEIntervalSessionReceiveVideo",
                                                   json) ||
         tryDecode<MQEInterval>(definition, "MQEInterval", json) ||
         tryDecode<ClientError>(definition, "ClientError", json) ||
         tryDecode<DiagnosticEvent>(definition, "DiagnosticEvent", json) ||
         tryDecode<MetricValue>(definition, "MetricValue", json) ||
         tryDecode<AnalyticsEvent>(definition, "AnalyticsEvent", json) ||
         tryDecode<IntervalFold>(definition, "IntervalFold", json);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    const std::string_view text(line);
    if (tab == std::string::npos || !decodeAs(text.substr(0, tab), text.substr(tab + 1))) {
      std::cerr << "no definition to decode as: " << line << '\n';
      return 2;
    }
  }
}

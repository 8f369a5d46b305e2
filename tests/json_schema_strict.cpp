// Decodes documents with the strict decode, for the schema check: reads lines
// "<definition><TAB><JSON>" from standard input and prints, for each, "accepted" or
// "rejected<TAB><reason>".
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"

namespace {

using namespace metricstypes;

// Decodes `json` as the type of the schema's definition `definition`; false for no such type.
bool decodeAs(std::string_view definition, std::string_view json) {
  DecodeOptions options;
  options.requireAllMembers = true;
  return std::apply(
      [&](auto... type) {
        const auto decode = [&]<class T>(JsonType<T> named) {
          if (named.name != definition) return false;
          try {
            (void)fromJson<T>(json, options);
            std::cout << "accepted\n";
          } catch (const DecodeError& error) {
            std::cout << "rejected\t" << error.what() << '\n';
          }
          return true;
        };
        return (decode(type) || ...);
      },
      jsonTypes);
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

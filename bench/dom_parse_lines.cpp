// Parses every line of FILE with simdjson's DOM parser and nothing more: the rate that
// scripts/bench-tool holds metricstypes-tool's folds against.
//   dom_parse_lines FILE
#include <simdjson.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dom_parse_lines FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dom_parse_lines: cannot read %s\n", argv[1]);
    return 1;
  }
  simdjson::dom::parser parser;
  std::size_t members = 0;
  for (std::string line; std::getline(in, line);) {
    simdjson::dom::element root;
    if (parser.parse(line).get(root)) return 1;
    simdjson::dom::object object;
    if (!root.get_object().get(object)) members += object.size();
  }
  std::printf("%zu\n", members);
  return 0;
}

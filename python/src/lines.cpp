#include "lines.hpp"

namespace metricstypes::python {

LineError::LineError(std::uint64_t line, const DecodeError& error)
    : line_(line), error_(error), message_(std::to_string(line) + ": " + error.what()) {}

std::vector<Line> splitLines(std::string_view text, std::uint64_t firstNumber) {
  std::vector<Line> lines;
  std::uint64_t number = firstNumber;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back({number++, text.substr(0, end)});
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace metricstypes::python

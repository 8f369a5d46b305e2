// Lines of JSON text read as metricstypes-tool reads them: numbered from 1, empty lines (spaces,
// tabs, a carriage return) skipped, a line longer than the tool's limit bad, a bad line reported
// with its number.
#ifndef METRICSTYPES_PYTHON_LINES_HPP
#define METRICSTYPES_PYTHON_LINES_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "line_fold.hpp"
#include "metricstypes/json_decode.hpp"

namespace metricstypes::python {

using tool::isEmptyLine;
using tool::kDefaultMaxElements;
using tool::kMaxLine;

struct Line {
  std::uint64_t number = 0;
  std::string_view text;  // without its '\n'
};

// A bad line: what the decoder found, and where. what() reads "LINE: /pointer: message (byte N)".
class LineError : public std::exception {
 public:
  LineError(std::uint64_t line, const DecodeError& error);

  std::uint64_t line() const noexcept { return line_; }
  const DecodeError& error() const noexcept { return error_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::uint64_t line_;
  DecodeError error_;
  std::string message_;
};

// The lines of `text`, split at each '\n', numbered from `firstNumber`. A final line without '\n'
// counts as a line; text that ends with '\n' has no empty line after it.
std::vector<Line> splitLines(std::string_view text, std::uint64_t firstNumber = 1);

// Calls `use(line, decode(line.text))` for every line that is not empty, in order. A line too
// long, or one that `decode` throws DecodeError for, throws LineError naming it.
template <class Decode, class Use>
void foldEachLine(const std::vector<Line>& lines, Decode&& decode, Use&& use) {
  for (const Line& line : lines) {
    try {
      if (line.text.size() > kMaxLine) {
        throw DecodeError("", kMaxLine, "line longer than " + std::to_string(kMaxLine) + " bytes");
      }
      if (isEmptyLine(line.text)) continue;
      use(line, decode(line.text));
    } catch (const DecodeError& error) {
      throw LineError(line.number, error);
    }
  }
}

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_LINES_HPP

// Lines from Python on the line engine (<metricstypes/lines.hpp>): an iterable of str or bytes,
// read a batch at a time with the GIL, folded with the GIL released, the first bad line raised
// as the tool reports it.
#ifndef METRICSTYPES_PYTHON_LINES_HPP
#define METRICSTYPES_PYTHON_LINES_HPP

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <metricstypes/json_decode.hpp>
#include <metricstypes/lines.hpp>

namespace metricstypes::python {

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

// The text of a str or bytes object, which `holder` keeps alive: bytes as they are, str as UTF-8.
// A str holding a lone surrogate is written as UTF-8 would write it, which the decoder rejects
// as it rejects such bytes.
std::string_view textOf(pybind11::handle object, pybind11::object& holder);

// The lines of a Python iterable of str or bytes, numbered from 1, each without a final '\n'.
// Read on the thread that runs the engine, taking the GIL, and held until their batch is done;
// destroy it with the GIL held.
class PythonLines final : public LineSource {
 public:
  // TypeError for one str or bytes given for the lines.
  explicit PythonLines(pybind11::handle lines);

  bool read(LineBatch& batch) override;
  // The object that gave line `number`, while its batch is held (as it is when an observer sees
  // the line).
  pybind11::handle objectOf(std::uint64_t number) const;

 private:
  // The objects of a slot's lines, the first of them line `first`.
  struct Held {
    std::uint64_t first = 0;
    std::vector<pybind11::object> objects;
  };
  pybind11::iterator iterator_;
  std::uint64_t count_ = 0;
  std::vector<Held> held_;
};

// What reading lines found: the counts, and each bad line's number and the decoder's report.
struct LinesRead {
  LineCounts counts;
  std::vector<std::pair<std::uint64_t, std::string>> reports;
};

// Has `work` read every line of `source` on `jobs` threads (none: one per core), with the GIL
// released. Without `keepGoing` the first bad line stops the reading and is raised as a
// LineError; with it every bad line is reported. `also`, when given, sees every line too.
LinesRead readLines(LineSource& source, LineWork& work, std::optional<int> jobs,
                    bool keepGoing = false, LineObserver* also = nullptr);

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_LINES_HPP

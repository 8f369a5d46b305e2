/*
 * Feeds a Python iterable of str or bytes lines to the line engine and turns its bad-line reports
 * into Python results. PythonLines pulls lines in batches under the GIL and keeps each line's
 * Python object alive per batch slot, so the engine's string views stay valid; objectOf finds that
 * object again by line number. readLines releases the GIL for the engine run, with BadLines
 * watching every outcome, then throws the first bad line's LineError, or returns all reports when
 * keepGoing is set.
 */
#include "lines.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace metricstypes::python {

LineError::LineError(std::uint64_t line, const DecodeError& error)
    : line_(line), error_(error), message_(std::to_string(line) + ": " + error.what()) {}

// Returns a view of the text's UTF-8 bytes, which stays valid only while `holder`, set to the
// object those bytes live in, is kept.
std::string_view textOf(py::handle object, py::object& holder) {
  if (PyBytes_Check(object.ptr())) {
    holder = py::reinterpret_borrow<py::object>(object);
    return {PyBytes_AS_STRING(object.ptr()),
            static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr()))};
  }
  if (!PyUnicode_Check(object.ptr())) {
    throw py::type_error(std::string("a JSON text is str or bytes, not ") +
                         Py_TYPE(object.ptr())->tp_name);
  }
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &size)) {
    holder = py::reinterpret_borrow<py::object>(object);
    return {data, static_cast<std::size_t>(size)};
  }
  // Only a UnicodeEncodeError, as from lone surrogates, is retried with surrogatepass; the
  // recursion on the new bytes object makes the holder own it. Any other error propagates.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  PyErr_Clear();
  PyObject* encoded = PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogatepass");
  if (encoded == nullptr) throw py::error_already_set();
  return textOf(py::reinterpret_steal<py::object>(encoded), holder);
}

namespace {

py::iterator iterate(py::handle lines) {
  // A single str or bytes is itself iterable, by character or by byte, so it is refused.
  if (PyUnicode_Check(lines.ptr()) || PyBytes_Check(lines.ptr())) {
    throw py::type_error("lines are an iterable of lines, not one str or bytes");
  }
  return py::iter(lines);
}

// Keeps every bad line's report, or stops at the first and keeps it as an error.
class BadLines final : public LineObserver {
 public:
  BadLines(bool keepGoing, LineObserver* also) : keepGoing_(keepGoing), also_(also) {}

  bool see(std::string_view source, const Line& line, LineOutcome outcome,
           const DecodeError* report) override {
    // The extra observer sees every line, bad or not, before this one decides; its return value is
    // ignored.
    if (also_ != nullptr) also_->see(source, line, outcome, report);
    if (outcome != LineOutcome::bad) return true;
    // Returning false stops the engine, so only the first bad line becomes the error.
    if (!keepGoing_) {
      error_.emplace(line.number, *report);
      return false;
    }
    reports.emplace_back(line.number, report->what());
    return true;
  }
  const std::optional<LineError>& error() const { return error_; }

  std::vector<std::pair<std::uint64_t, std::string>> reports;

 private:
  bool keepGoing_;
  LineObserver* also_;
  std::optional<LineError> error_;
};

}  // namespace

PythonLines::PythonLines(py::handle lines) : iterator_(iterate(lines)) {}

bool PythonLines::read(LineBatch& batch) {
  const py::gil_scoped_acquire gil;
  // Each slot keeps the objects of its latest batch; reading into the slot again drops them,
  // ending the views of its earlier batch.
  if (held_.size() <= batch.slot) held_.resize(batch.slot + 1);
  Held& held = held_[batch.slot];
  held.first = count_ + 1;
  held.objects.clear();
  std::size_t bytes = 0;
  // The byte limit is checked before each line, so the last line read may go past kBatchBytes.
  while (batch.lines.size() < kBatchLines && bytes < kBatchBytes) {
    auto object = py::reinterpret_steal<py::object>(PyIter_Next(iterator_.ptr()));
    if (!object) {
      if (PyErr_Occurred()) throw py::error_already_set();
      break;
    }
    std::string_view text = textOf(object, held.objects.emplace_back());
    // One trailing newline is removed, as file iteration leaves it on each line.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Line numbers count from 1 across the whole source, not per batch.
    batch.lines.push_back({++count_, text, false});
    bytes += text.size();
  }
  return !batch.lines.empty();
}

py::handle PythonLines::objectOf(std::uint64_t number) const {
  for (const Held& held : held_) {
    if (number >= held.first && number - held.first < held.objects.size()) {
      return held.objects[number - held.first];
    }
  }
  throw std::logic_error("line " + std::to_string(number) + " is not held");
}

LinesRead readLines(LineSource& source, LineWork& work, std::optional<int> jobs, bool keepGoing,
                    LineObserver* also) {
  if (jobs && *jobs < 1) throw py::value_error("jobs is a count of at least 1");
  BadLines bad(keepGoing, also);
  LinesRead read;
  {
    // The engine runs without the GIL; read takes it again for each batch.
    const py::gil_scoped_release released;
    read.counts = LineEngine(jobs ? static_cast<unsigned>(*jobs) : 0).run(source, work, bad);
  }
  if (bad.error()) throw *bad.error();
  read.reports = std::move(bad.reports);
  return read;
}

}  // namespace metricstypes::python

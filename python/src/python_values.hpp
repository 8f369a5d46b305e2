// Every record type the decoder reads, by name, decoded or checked from JSON text; a decoded
// record comes back as Python values shaped like its JSON form: objects as dicts with every
// member, arrays as lists, integers as int (64-bit values exact), doubles as float (NaN and the
// infinities included, which the JSON form writes as strings), absent values as None, enumerations
// and time stamps as the strings of the JSON form.
#ifndef METRICSTYPES_PYTHON_PYTHON_VALUES_HPP
#define METRICSTYPES_PYTHON_PYTHON_VALUES_HPP

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include <metricstypes/json_decode.hpp>

namespace metricstypes::python {

struct Reading {
  std::string record;  // JSON Pointer to the record inside an envelope; "" for the document
  DecodeOptions options;
};

// The record at `reading.record` in `text`, decoded with every check of fromJson.
template <JsonRecord T>
T readRecord(std::string_view text, const Reading& reading) {
  if (reading.record.empty()) return fromJson<T>(text, reading.options);
  return fromJson<T>(text, Envelope{reading.record, tl::nullopt}, reading.options).record;
}

// The record of type `typeName` (a C++ name, or interval, error, diagnostic, analytics, state)
// in `text`, as Python values. Throws DecodeError, or std::invalid_argument for an unknown type.
pybind11::object decodeAs(std::string_view typeName, std::string_view text, const Reading& reading);
// Decodes the record as decodeAs does, building no Python value.
void checkAs(std::string_view typeName, std::string_view text, const Reading& reading);

// UTF-8 text as a str; bytes that are not UTF-8 become U+FFFD, as the encoder writes them.
pybind11::str strOf(std::string_view text);

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_PYTHON_VALUES_HPP

/*
 * Turns fold tables into Python values. For each table kind, taken in kFoldTableKinds order, it
 * builds a (columns, rows) tuple whose cells are converted one by one from the cell variant.
 */
#include "tables.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "python_values.hpp"

namespace py = pybind11;

namespace metricstypes::python {
namespace {

// Each alternative of the cell variant maps to its Python counterpart: the empty monostate becomes
// None and an integer vector becomes a list of int.
py::object valueOf(const TableCell& cell) {
  struct Value {
    py::object operator()(std::monostate) const { return py::none(); }
    py::object operator()(std::int64_t value) const { return py::int_(value); }
    py::object operator()(double value) const { return py::float_(value); }
    py::object operator()(bool value) const { return py::bool_(value); }
    py::object operator()(const std::string& value) const { return strOf(value); }
    py::object operator()(const std::vector<std::int64_t>& values) const {
      py::list list;
      for (const std::int64_t value : values) list.append(py::int_(value));
      return list;
    }
  };
  return std::visit(Value{}, cell);
}

}  // namespace

py::tuple pythonTables(const std::function<FoldTable(FoldTableKind)>& tableOf) {
  py::tuple tables(kFoldTableKinds.size());
  for (std::size_t i = 0; i < kFoldTableKinds.size(); ++i) {
    // tableOf is called once per kind, and slot i of the returned tuple holds the table for
    // kFoldTableKinds[i].
    const FoldTable table = tableOf(kFoldTableKinds[i]);
    py::list columns;
    for (const std::string& column : table.columns()) columns.append(strOf(column));
    py::list rows;
    for (const std::vector<TableCell>& cells : table.rows()) {
      py::list row;
      for (const TableCell& cell : cells) row.append(valueOf(cell));
      rows.append(std::move(row));
    }
    tables[i] = py::make_tuple(std::move(columns), std::move(rows));
  }
  return tables;
}

}  // namespace metricstypes::python

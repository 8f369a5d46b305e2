// Fold tables (<metricstypes/fold_tables.hpp>) as Python values, which metricstypes.frames makes
// into pandas DataFrames.
#ifndef METRICSTYPES_PYTHON_TABLES_HPP
#define METRICSTYPES_PYTHON_TABLES_HPP

#include <pybind11/pybind11.h>

#include <functional>

#include <metricstypes/fold_tables.hpp>

namespace metricstypes::python {

// For each kind of table, calls, sessions, streams: a tuple (columns, rows), the columns a list of
// str and each row a list of cells: None for an empty cell, int, float, bool, str, or a list of
// int for a union field.
pybind11::tuple pythonTables(const std::function<FoldTable(FoldTableKind)>& tableOf);

}  // namespace metricstypes::python

#endif  // METRICSTYPES_PYTHON_TABLES_HPP

#include "python_values.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

#include <metricstypes/json.hpp>
#include <metricstypes/text.hpp>

namespace py = pybind11;

namespace metricstypes::python {

py::str strOf(std::string_view text) {
  PyObject* str =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

namespace {

template <class T>
concept Optional = requires(T value) {
  value.has_value();
  value.reset();
};

// The JSON form as Python's json module reads it: exact for records that hold no double.
py::object loadedJson(const std::string& json) {
  return py::module_::import("json").attr("loads")(strOf(json));
}

// The values whose Python value is not built member by member.
py::object valueOf(const MetricValue& value);
py::object valueOf(const AnalyticsEvent::Metrics& metrics);
py::object valueOf(const IntervalFold& value);

template <class T>
py::object valueOf(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return py::bool_(value);
  } else if constexpr (std::is_enum_v<T>) {
    // The wire string, or the integer of a value outside the enumeration, as the JSON form
    // writes severity and visibility (the decoder leaves no other enumeration outside).
    const auto index = static_cast<std::size_t>(value);
    if (index < jsonEnumeration<T>.count) return strOf(to_string(value));
    return py::int_(static_cast<std::int32_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return py::int_(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return py::float_(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return strOf(value);
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    return strOf(toText(value));
  } else if constexpr (Optional<T>) {
    return value ? valueOf(*value) : py::none();
  } else if constexpr (MemberRecord<T>) {
    py::dict record;
    forEachMember(value, [&record](std::string_view name, const auto& member) {
      record[strOf(name)] = valueOf(member);
    });
    return record;
  } else {
    py::list list;
    for (const auto& element : value) list.append(valueOf(element));
    return list;
  }
}

// The value inside a MetricValue's one member.
struct MetricPayload : boost::static_visitor<py::object> {
  py::object operator()(const Bool& value) const { return py::bool_(value.value); }
  py::object operator()(const std::chrono::seconds& value) const { return py::int_(value.count()); }
  py::object operator()(const std::vector<MetricValue>& values) const {
    py::list list;
    for (const MetricValue& element : values) list.append(valueOf(element));
    return list;
  }
  py::object operator()(const AnalyticsEvent::Metrics& entries) const { return valueOf(entries); }
  template <class T>
  py::object operator()(const T& value) const {
    return valueOf(value);
  }
};

// {"double": 1.5}: one member naming the alternative, as in the JSON form.
py::object valueOf(const MetricValue& value) {
  py::dict one;
  one[strOf(to_string(metricKind(value)))] = boost::apply_visitor(MetricPayload(), value);
  return one;
}

py::object valueOf(const AnalyticsEvent::Metrics& metrics) {
  py::dict map;
  for (const auto& [name, metric] : metrics) map[strOf(name)] = valueOf(metric);
  return map;
}

// The names of the double fields of `Record` and of the records it holds.
template <FieldRecord Record>
void addDoubleFields(std::set<std::string, std::less<>>& names) {
  forEachField(Record{}, [&names](std::string_view name, MergeRule, const auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, tl::optional<double>>) {
      names.emplace(name);
    } else if constexpr (FieldRecord<T>) {
      addDoubleFields<T>(names);
    } else if constexpr (requires { typename T::value_type; }) {
      if constexpr (FieldRecord<typename T::value_type>)
        addDoubleFields<typename T::value_type>(names);
    }
  });
}

// Makes floats of the doubles in a fold state read by json.loads: the values ("first", "best")
// that the state of a double field keeps.
void floatDoubles(py::handle state, const std::set<std::string, std::less<>>& doubleFields) {
  if (py::isinstance<py::list>(state)) {
    for (py::handle element : state) floatDoubles(element, doubleFields);
    return;
  }
  if (!py::isinstance<py::dict>(state)) return;
  for (auto [name, member] : py::reinterpret_borrow<py::dict>(state)) {
    if (!doubleFields.contains(name.cast<std::string_view>())) {
      floatDoubles(member, doubleFields);
      continue;
    }
    py::dict kept = py::reinterpret_borrow<py::dict>(member);
    for (const char* value : {"first", "best"}) {
      if (!kept[value].is_none()) kept[value] = py::float_(kept[value]);
    }
  }
}

py::object valueOf(const IntervalFold& value) {
  static const auto doubleFields = [] {
    std::set<std::string, std::less<>> names;
    addDoubleFields<MQEInterval>(names);
    return names;
  }();
  py::object state = loadedJson(toJson(value));
  floatDoubles(state, doubleFields);
  return state;
}

struct RecordType {
  std::string_view name;
  std::string_view alias;  // the tool's name for the type (check --type), if it has one
  py::object (*decode)(std::string_view text, const Reading& reading);
  void (*check)(std::string_view text, const Reading& reading);
};

template <JsonRecord T>
constexpr RecordType recordType(JsonType<T> type) {
  return {type.name, type.shortName,
          [](std::string_view text, const Reading& reading) {
            return valueOf(readRecord<T>(text, reading));
          },
          [](std::string_view text, const Reading& reading) { readRecord<T>(text, reading); }};
}

constexpr auto kRecordTypes =
    std::apply([](auto... type) { return std::array{recordType(type)...}; }, jsonTypes);

const RecordType& recordTypeNamed(std::string_view name) {
  for (const RecordType& type : kRecordTypes) {
    if (name == type.name || (!type.alias.empty() && name == type.alias)) return type;
  }
  std::string known;
  for (const RecordType& type : kRecordTypes) {
    known.append(known.empty() ? "" : ", ").append(type.name);
    if (!type.alias.empty()) known.append(" (").append(type.alias).append(")");
  }
  throw std::invalid_argument("no record type '" + std::string(name) + "'; the types: " + known);
}

}  // namespace

py::object decodeAs(std::string_view typeName, std::string_view text, const Reading& reading) {
  return recordTypeNamed(typeName).decode(text, reading);
}

void checkAs(std::string_view typeName, std::string_view text, const Reading& reading) {
  recordTypeNamed(typeName).check(text, reading);
}

}  // namespace metricstypes::python

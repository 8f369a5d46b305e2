// Writes the JSON Schema (draft 2020-12) of the JSON form to standard output: one definition per
// record, the media quality records derived from their field tables, the enumerations from their
// wire strings. The build runs it; schema/metricstypes.schema.json is its output, kept in the
// repository and checked against a fresh run by the tests.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mpl/at.hpp>

#include "metricstypes/metricstypes.hpp"
#include "mqe/fold_state.hpp"
#include "scalar_text.hpp"

namespace {

using namespace metricstypes;

std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result.append(text).push_back('"');
  return result;
}

template <class Integer>
std::string integerSchema() {
  using Limits = std::numeric_limits<Integer>;
  std::ostringstream schema;
  schema << R"({"type":"integer","minimum":)" << +Limits::min() << R"(,"maximum":)"
         << +Limits::max() << "}";
  return schema.str();
}

// The wire strings of an enumeration, and where it takes one, any 32-bit integer.
template <class Enum>
std::string enumSchema() {
  std::string schema = R"({"enum":[)";
  for (std::size_t i = 0; i < jsonEnumeration<Enum>.count; ++i) {
    if (i != 0) schema += ',';
    schema += quoted(to_string(static_cast<Enum>(i)));
  }
  schema += "]}";
  if (!jsonEnumeration<Enum>.nameOrInteger) return schema;
  return R"({"oneOf":[)" + schema + "," + integerSchema<std::int32_t>() + "]}";
}

std::string nullable(const std::string& schema) {
  return R"({"oneOf":[)" + schema + R"(,{"type":"null"}]})";
}

std::string ref(std::string_view name) {
  return R"({"$ref":"#/$defs/)" + std::string(name) + "\"}";
}

std::string arrayOf(const std::string& items) {
  return R"({"type":"array","items":)" + items + "}";
}

// An object with exactly these members, every one of them written by the encoder.
std::string objectSchema(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string properties;
  std::string required;
  for (const auto& [name, schema] : members) {
    if (!properties.empty()) {
      properties += ',';
      required += ',';
    }
    properties += quoted(name) + ":" + schema;
    required += quoted(name);
  }
  return R"({"type":"object","properties":{)" + properties + R"(},"required":[)" + required +
         R"(],"additionalProperties":false})";
}

// The schema of a member, or of a MetricValue's alternative, of C++ type T.
template <class T>
std::string schemaOf() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, Bool>) {
    return R"({"type":"boolean"})";
  } else if constexpr (std::is_enum_v<T>) {
    return enumSchema<T>();
  } else if constexpr (std::is_integral_v<T>) {
    return integerSchema<T>();
  } else if constexpr (std::is_same_v<T, std::chrono::seconds>) {
    return integerSchema<std::chrono::seconds::rep>();
  } else if constexpr (std::is_same_v<T, double>) {
    return ref("double");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return R"({"type":"string"})";
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    return ref("time");
  } else if constexpr (MemberRecord<T> || std::is_same_v<T, MetricValue>) {
    return ref(jsonTypeName<T>);
  } else if constexpr (std::is_same_v<T, AnalyticsEvent::Metrics>) {
    return R"({"type":"object","additionalProperties":)" + ref(jsonTypeName<MetricValue>) + "}";
  } else if constexpr (requires {
                         typename T::value_type;
                         std::declval<T>().has_value();
                       }) {
    return nullable(schemaOf<typename T::value_type>());
  } else {
    return arrayOf(schemaOf<typename T::value_type>());
  }
}

// A field's schema with its merge rule beside it, as the annotation "x-mergeRule".
std::string withMergeRule(MergeRule rule, const std::string& schema) {
  return R"({"x-mergeRule":)" + quoted(mergeRuleName(rule)) + "," + schema.substr(1);
}

// The members `names`, as the encoder writes them, each with its schema.
template <std::size_t count>
std::vector<std::pair<std::string, std::string>> members(
    const std::array<std::string_view, count>& names, std::initializer_list<std::string> schemas) {
  if (schemas.size() != count) throw std::logic_error("a schema for every member");
  std::vector<std::pair<std::string, std::string>> result;
  auto schema = schemas.begin();
  for (const std::string_view name : names) result.emplace_back(name, *schema++);
  return result;
}

// A definition of `$defs`: "name":schema.
std::string definition(std::string_view name, const std::string& schema) {
  return quoted(name) + ":" + schema;
}

template <FieldRecord Record>
std::string recordDefinition() {
  std::vector<std::pair<std::string, std::string>> members;
  forEachField(Record{}, [&](std::string_view name, MergeRule rule, const auto& value) {
    members.emplace_back(name,
                         withMergeRule(rule, schemaOf<std::remove_cvref_t<decltype(value)>>()));
  });
  return definition(jsonTypeName<Record>, objectSchema(members));
}

template <class T>
constexpr bool kRecordArray = false;
template <FieldRecord Element>
constexpr bool kRecordArray<std::vector<Element>> = true;

// The state of an IntervalFold: for each record, an object of field states along its table.
template <class T>
std::string fieldStateSchema(MergeRule rule) {
  if constexpr (FieldRecord<T>) {
    return ::ref(std::string(jsonTypeName<T>) + "State");
  } else if constexpr (kRecordArray<T>) {
    return arrayOf(::ref("slot" + std::string(jsonTypeName<typename T::value_type>)));
  } else {
    if (rule == MergeRule::mean) return ref("sum");
    if (rule == MergeRule::unionOf) return ref("unionState");
    if constexpr (std::is_same_v<T, tl::optional<double>>) {
      if (rule == MergeRule::optMax) return ref("optMaxDoubleState");
    }
    return schemaOf<T>();
  }
}

template <FieldRecord Record>
std::string stateDefinition() {
  std::vector<std::pair<std::string, std::string>> members;
  forEachField(Record{}, [&](std::string_view name, MergeRule rule, const auto& value) {
    members.emplace_back(name, fieldStateSchema<std::remove_cvref_t<decltype(value)>>(rule));
  });
  return definition(std::string(jsonTypeName<Record>) + "State", objectSchema(members));
}

// An element of a keyed array of Records in a fold: the records of its key, and those kept
// apart.
template <FieldRecord Record>
using SlotOf = typename detail::FieldState<MergeRule::keyed, std::vector<Record>>::KeyState;

template <FieldRecord Record>
std::string slotDefinition() {
  const std::string accumulator = objectSchema(
      members(detail::Accumulator<Record>::kParts,
              {R"({"type":"integer","minimum":1,"maximum":18446744073709551615})", ref("position"),
               ref("position"), ::ref(std::string(jsonTypeName<Record>) + "State")}));
  return definition(
      "slot" + std::string(jsonTypeName<Record>),
      objectSchema(members(SlotOf<Record>::kParts, {accumulator, arrayOf(accumulator)})));
}

std::string foldDefinitions() {
  const std::string index = integerSchema<std::uint32_t>();
  return R"("position":{"description":"interval number, places in the session array, the )"
         R"(stream array and the union list","type":"array","prefixItems":[)" +
         index + "," + index + "," + index + "," + integerSchema<std::uint64_t>() +
         R"(],"minItems":4,"maxItems":4},)"
         R"("sum":{"description":"exact sum of a mean field, as decimal digits",)"
         R"("type":"string","pattern":"^-?(0|[1-9][0-9]{0,38})$"},)" +
         definition("optMaxDoubleState",
                    objectSchema(
                        members(detail::FieldState<MergeRule::optMax, tl::optional<double>>::kParts,
                                {nullable(ref("double")), ref("position"), nullable(ref("double")),
                                 ref("position")}))) +
         "," +
         definition(
             "unionState",
             objectSchema(members(
                 detail::FieldState<MergeRule::unionOf, std::vector<std::int64_t>>::kParts,
                 {arrayOf(integerSchema<std::int64_t>()),
                  arrayOf(R"({"type":"array","prefixItems":[)" + integerSchema<std::int64_t>() +
                          "," + ref("position") + R"(],"minItems":2,"maxItems":2})")}))) +
         "," +
         definition(
             jsonTypeName<IntervalFold>,
             objectSchema(members(
                 detail::FoldState::kParts,
                 {arrayOf(R"({"type":"array","items":)" + index + R"(,"minItems":2,"maxItems":2})"),
                  ::ref(std::string(jsonTypeName<MQEInterval>) + "State")})));
}

// Calls make.template operator()<T>() for every type of jsonTypes, in its order.
template <class Make>
void forEachJsonType(Make make) {
  std::apply(
      [&](auto... type) { (make.template operator()<typename decltype(type)::type>(), ...); },
      jsonTypes);
}

// Calls make.template operator()<Record>() for every media quality record, in the order of
// jsonTypes.
template <class Make>
void forEachRecord(Make make) {
  forEachJsonType([&]<class T> {
    if constexpr (FieldRecord<T>) make.template operator()<T>();
  });
}

// The type of the member a pointer to member points to.
template <class Record, class T>
T memberType(T Record::*);

// A record that is no media quality record: each member's schema along its member table.
template <MemberRecord Record>
std::string madeRecordDefinition() {
  std::vector<std::pair<std::string, std::string>> schemas;
  std::apply(
      [&](const auto&... entry) {
        (schemas.emplace_back(entry.name, schemaOf<decltype(memberType(entry.member))>()), ...);
      },
      metricstypes::members<Record>);
  return definition(jsonTypeName<Record>, objectSchema(schemas));
}

// One member, named by the wire string of the value's MetricKind, with its alternative's schema.
std::string metricValueDefinition() {
  std::string properties;
  [&]<std::size_t... kind>(std::index_sequence<kind...>) {
    ((properties += (kind == 0 ? "" : ",") + quoted(to_string(static_cast<MetricKind>(kind))) +
                    ":" + schemaOf<typename boost::mpl::at_c<MetricValue::types, kind>::type>()),
     ...);
  }
  (std::make_index_sequence<metricKindCount>{});
  return definition(jsonTypeName<MetricValue>,
                    R"({"description":"one member, naming the alternative",)"
                    R"("type":"object","minProperties":1,"maxProperties":1,"properties":{)" +
                        properties + R"(},"additionalProperties":false})");
}

// Lays compact JSON out one member or element per line, indented by two spaces per level, so that
// the file kept in the repository reads and diffs well.
std::string indented(std::string_view json) {
  std::string out;
  std::size_t depth = 0;
  bool inString = false;
  const auto newline = [&] { out += '\n' + std::string(2 * depth, ' '); };
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\') {
        out += json[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

int main() {
  const std::string time =
      R"({"type":"string","pattern":"^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt][0-9]{2}:[0-9]{2}:[0-9]{2})"
      R"((\\.[0-9]{1,9})?([Zz]|[+-][0-9]{2}:[0-9]{2})$"})";
  std::vector<std::string> definitions = {
      definition("double", R"({"oneOf":[{"type":"number"},{"enum":[)" + quoted(detail::kNaN) + "," +
                               quoted(detail::kInfinity) + "," + quoted(detail::kMinusInfinity) +
                               "]}]}"),
      definition("time", time),
  };
  forEachRecord([&]<class Record> { definitions.push_back(recordDefinition<Record>()); });
  definitions.push_back(foldDefinitions());
  forEachRecord([&]<class Record> { definitions.push_back(stateDefinition<Record>()); });
  // A slot for the elements of every keyed array.
  forEachRecord([&]<class Record> {
    forEachField(Record{}, [&](std::string_view, MergeRule, const auto& value) {
      using T = std::remove_cvref_t<decltype(value)>;
      if constexpr (kRecordArray<T>) {
        definitions.push_back(slotDefinition<typename T::value_type>());
      }
    });
  });
  // The other records, and MetricValue, in the order of jsonTypes.
  forEachJsonType([&]<class T> {
    if constexpr (std::is_same_v<T, MetricValue>) {
      definitions.push_back(metricValueDefinition());
    } else if constexpr (MemberRecord<T> && !FieldRecord<T>) {
      definitions.push_back(madeRecordDefinition<T>());
    }
  });
  const std::string clientError = ref(jsonTypeName<ClientError>);
  const std::string metricValue = ref(jsonTypeName<MetricValue>);

  std::string schema =
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema",)"
      R"("$id":"urn:metricstypes:schema:1",)"
      R"("title":"libmetricstypes JSON form",)"
      R"("description":"The records as the library's encoder writes them, every member )"
      R"(present, as the strict decode (requireAllMembers) requires; the default decode takes )"
      R"(a missing member as its default. x-mergeRule names the rule by which merge combines )"
      R"(a media quality field.",)"
      R"("oneOf":[)" +
      ref(jsonTypeName<MQEInterval>) + "," + clientError + "," +
      ref(jsonTypeName<DiagnosticEvent>) + "," + metricValue + "," +
      ref(jsonTypeName<AnalyticsEvent>) + "," + ref(jsonTypeName<IntervalFold>) + R"(],"$defs":{)";
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (i != 0) schema += ',';
    schema += definitions[i];
  }
  std::cout << indented(schema + "}}") << '\n';
}

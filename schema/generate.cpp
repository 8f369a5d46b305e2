// Writes the JSON Schema (draft 2020-12) of the JSON form to standard output: one definition per
// record, the media quality records derived from their field tables, the enumerations from their
// wire strings. The build runs it; schema/metricstypes.schema.json is its output, kept in the
// repository and checked against a fresh run by the tests.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "metricstypes/metricstypes.hpp"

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

// Strings that name the values 0 to count - 1 of an enumeration.
template <class Enum>
std::string enumSchema(std::size_t count, std::string (*render)(Enum)) {
  std::string schema = R"({"enum":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) schema += ',';
    schema += quoted(render(static_cast<Enum>(i)));
  }
  return schema + "]}";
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

template <class Record>
constexpr std::string_view kName = "";
template <>
constexpr std::string_view kName<MQEIntervalSessionCommon> = "MQEIntervalSessionCommon";
template <>
constexpr std::string_view kName<MQEIntervalSessionTransmit> = "MQEIntervalSessionTransmit";
template <>
constexpr std::string_view kName<MQESrtpUnprotectErrorDetails> = "MQESrtpUnprotectErrorDetails";
template <>
constexpr std::string_view kName<MQEIntervalSessionReceive> = "MQEIntervalSessionReceive";
template <>
constexpr std::string_view kName<MQEIntervalStreamTransmitCommon> =
    "MQEIntervalStreamTransmitCommon";
template <>
constexpr std::string_view kName<MQEIntervalStreamTransmitAudio> = "MQEIntervalStreamTransmitAudio";
template <>
constexpr std::string_view kName<MQEIntervalStreamTransmitVideo> = "MQEIntervalStreamTransmitVideo";
template <>
constexpr std::string_view kName<MQEIntervalStreamReceiveCommon> = "MQEIntervalStreamReceiveCommon";
template <>
constexpr std::string_view kName<MQEIntervalStreamReceiveAudio> = "MQEIntervalStreamReceiveAudio";
template <>
constexpr std::string_view kName<MQEIntervalStreamReceiveVideo> = "MQEIntervalStreamReceiveVideo";
template <>
constexpr std::string_view kName<MQEIntervalSessionTransmitAudio> =
    "MQEIntervalSessionTransmitAudio";
template <>
constexpr std::string_view kName<MQEIntervalSessionTransmitVideo> =
    "MQEIntervalSessionTransmitVideo";
template <>
constexpr std::string_view kName<MQEIntervalSessionReceiveAudio> = "MQEIntervalSessionReceiveAudio";
template <>
constexpr std::string_view kName<MQEIntervalSessionReceiveVideo> = "MQEIntervalSessionReceiveVideo";
template <>
constexpr std::string_view kName<MQEInterval> = "MQEInterval";

// The schema of a member of C++ type T.
template <class T>
std::string schemaOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return R"({"type":"boolean"})";
  } else if constexpr (std::is_integral_v<T>) {
    return integerSchema<T>();
  } else if constexpr (std::is_same_v<T, double>) {
    return ref("double");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return R"({"type":"string"})";
  } else if constexpr (FieldRecord<T>) {
    return ref(kName<T>);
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

template <FieldRecord Record>
std::string recordDefinition() {
  std::vector<std::pair<std::string, std::string>> members;
  forEachField(Record{}, [&](std::string_view name, MergeRule rule, const auto& value) {
    members.emplace_back(name,
                         withMergeRule(rule, schemaOf<std::remove_cvref_t<decltype(value)>>()));
  });
  return quoted(kName<Record>) + ":" + objectSchema(members);
}

template <class T>
constexpr bool kRecordArray = false;
template <FieldRecord Element>
constexpr bool kRecordArray<std::vector<Element>> = true;

// The state of an IntervalFold: for each record, an object of field states along its table.
template <class T>
std::string fieldStateSchema(MergeRule rule) {
  if constexpr (FieldRecord<T>) {
    return ::ref(std::string(kName<T>) + "State");
  } else if constexpr (kRecordArray<T>) {
    return arrayOf(::ref("slot" + std::string(kName<typename T::value_type>)));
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
  return quoted(std::string(kName<Record>) + "State") + ":" + objectSchema(members);
}

// An element of a keyed array in a fold: the records of its key, and those kept apart.
template <FieldRecord Record>
std::string slotDefinition() {
  const std::string accumulator = objectSchema({
      {"count", R"({"type":"integer","minimum":1,"maximum":18446744073709551615})"},
      {"first", ref("position")},
      {"last", ref("position")},
      {"fields", ::ref(std::string(kName<Record>) + "State")},
  });
  return quoted("slot" + std::string(kName<Record>)) + ":" +
         objectSchema({{"main", accumulator}, {"extra", arrayOf(accumulator)}});
}

std::string foldDefinitions() {
  const std::string index = integerSchema<std::uint32_t>();
  return R"("position":{"description":"interval number, places in the session array, the )"
         R"(stream array and the union list","type":"array","prefixItems":[)" +
         index + "," + index + "," + index + "," + integerSchema<std::uint64_t>() +
         R"(],"minItems":4,"maxItems":4},)"
         R"("sum":{"description":"exact sum of a mean field, as decimal digits",)"
         R"("type":"string","pattern":"^-?(0|[1-9][0-9]{0,38})$"},)"
         R"("optMaxDoubleState":)" +
         objectSchema({{"first", nullable(ref("double"))},
                       {"firstAt", ref("position")},
                       {"best", nullable(ref("double"))},
                       {"bestAt", ref("position")}}) +
         R"(,"unionState":)" +
         objectSchema({{"first", arrayOf(integerSchema<std::int64_t>())},
                       {"others", arrayOf(R"({"type":"array","prefixItems":[)" +
                                          integerSchema<std::int64_t>() + "," + ref("position") +
                                          R"(],"minItems":2,"maxItems":2})")}}) +
         R"(,"IntervalFold":)" +
         objectSchema({{"numbers", arrayOf(R"({"type":"array","items":)" + index +
                                           R"(,"minItems":2,"maxItems":2})")},
                       {"fields", ref("MQEIntervalState")}});
}

// An enumeration without wire strings: its enumerator names, or any 32-bit value.
std::string namedOrInteger(std::string_view first, std::string_view second) {
  return R"({"oneOf":[{"enum":[)" + quoted(first) + "," + quoted(second) + "]}," +
         integerSchema<std::int32_t>() + "]}";
}

std::string metricValueDefinition() {
  const std::vector<std::pair<std::string, std::string>> alternatives = {
      {"bool", R"({"type":"boolean"})"},
      {"seconds", integerSchema<std::int64_t>()},
      {"int", integerSchema<long long>()},
      {"uint", integerSchema<unsigned long long>()},
      {"double", ref("double")},
      {"string", R"({"type":"string"})"},
      {"ints", arrayOf(integerSchema<long long>())},
      {"doubles", arrayOf(ref("double"))},
      {"strings", arrayOf(R"({"type":"string"})")},
      {"list", arrayOf(ref("MetricValue"))},
      {"map", R"({"type":"object","additionalProperties":)" + ref("MetricValue") + "}"},
  };
  std::string properties;
  for (const auto& [name, schema] : alternatives) {
    if (!properties.empty()) properties += ',';
    properties += quoted(name) + ":" + schema;
  }
  return R"("MetricValue":{"description":"one member, naming the alternative",)"
         R"("type":"object","minProperties":1,"maxProperties":1,"properties":{)" +
         properties + R"(},"additionalProperties":false})";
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
      R"("double":{"oneOf":[{"type":"number"},{"enum":["NaN","Infinity","-Infinity"]}]})",
      R"("time":)" + time,
      recordDefinition<MQEIntervalSessionCommon>(),
      recordDefinition<MQEIntervalSessionTransmit>(),
      recordDefinition<MQESrtpUnprotectErrorDetails>(),
      recordDefinition<MQEIntervalSessionReceive>(),
      recordDefinition<MQEIntervalStreamTransmitCommon>(),
      recordDefinition<MQEIntervalStreamTransmitAudio>(),
      recordDefinition<MQEIntervalStreamTransmitVideo>(),
      recordDefinition<MQEIntervalStreamReceiveCommon>(),
      recordDefinition<MQEIntervalStreamReceiveAudio>(),
      recordDefinition<MQEIntervalStreamReceiveVideo>(),
      recordDefinition<MQEIntervalSessionTransmitAudio>(),
      recordDefinition<MQEIntervalSessionTransmitVideo>(),
      recordDefinition<MQEIntervalSessionReceiveAudio>(),
      recordDefinition<MQEIntervalSessionReceiveVideo>(),
      recordDefinition<MQEInterval>(),
      foldDefinitions(),
      stateDefinition<MQEIntervalSessionCommon>(),
      stateDefinition<MQEIntervalSessionTransmit>(),
      stateDefinition<MQESrtpUnprotectErrorDetails>(),
      stateDefinition<MQEIntervalSessionReceive>(),
      stateDefinition<MQEIntervalStreamTransmitCommon>(),
      stateDefinition<MQEIntervalStreamTransmitAudio>(),
      stateDefinition<MQEIntervalStreamTransmitVideo>(),
      stateDefinition<MQEIntervalStreamReceiveCommon>(),
      stateDefinition<MQEIntervalStreamReceiveAudio>(),
      stateDefinition<MQEIntervalStreamReceiveVideo>(),
      stateDefinition<MQEIntervalSessionTransmitAudio>(),
      stateDefinition<MQEIntervalSessionTransmitVideo>(),
      stateDefinition<MQEIntervalSessionReceiveAudio>(),
      stateDefinition<MQEIntervalSessionReceiveVideo>(),
      stateDefinition<MQEInterval>(),
      slotDefinition<MQEIntervalStreamTransmitAudio>(),
      slotDefinition<MQEIntervalStreamTransmitVideo>(),
      slotDefinition<MQEIntervalStreamReceiveAudio>(),
      slotDefinition<MQEIntervalStreamReceiveVideo>(),
      slotDefinition<MQEIntervalSessionTransmitAudio>(),
      slotDefinition<MQEIntervalSessionTransmitVideo>(),
      slotDefinition<MQEIntervalSessionReceiveAudio>(),
      slotDefinition<MQEIntervalSessionReceiveVideo>(),
      R"("ClientError":)" +
          objectSchema({
              {"category", enumSchema<error::category>(error::categoryCount, &error::to_string)},
              {"name", enumSchema<error::name>(error::nameCount, &error::to_string)},
              {"severity", namedOrInteger("fatal", "non_fatal")},
              {"shownToUser", namedOrInteger("yes", "no")},
              {"errorDescription", nullable(R"({"type":"string"})")},
              {"errorCode", nullable(integerSchema<long long>())},
              {"httpCode", nullable(integerSchema<long long>())},
              {"errorData", nullable(arrayOf(R"({"type":"string"})"))},
          }),
      R"("DiagnosticEvent":)" +
          objectSchema({
              {"name",
               enumSchema<DiagnosticEvent::Name>(DiagnosticEvent::nameCount,
                                                 [](DiagnosticEvent::Name name) {
                                                   return DiagnosticEvent(name, {}).nameAsString();
                                                 })},
              {"reachable", R"({"type":"boolean"})"},
              {"mediaType", nullable(enumSchema<MediaType>(mediaTypeCount, &mediaTypeString))},
              {"errors", arrayOf(ref("ClientError"))},
              {"reachabilityStatus", nullable(enumSchema<ReachabilityStatus>(
                                         reachabilityStatusCount, &reachabilityStatusString))},
              {"time", ref("time")},
          }),
      metricValueDefinition(),
      R"("AnalyticsEvent":)" +
          objectSchema({
              {"name",
               enumSchema<AnalyticsEvent::event_name>(AnalyticsEvent::eventNameCount, &to_string)},
              {"triggerTime", ref("time")},
              {"metrics", R"({"type":"object","additionalProperties":)" + ref("MetricValue") + "}"},
          }),
  };

  std::string schema =
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema",)"
      R"("$id":"urn:metricstypes:schema:1",)"
      R"("title":"libmetricstypes JSON form",)"
      R"("description":"The records as the library's encoder writes them, every member )"
      R"(present, as the strict decode (requireAllMembers) requires; the default decode takes )"
      R"(a missing member as its default. x-mergeRule names the rule by which merge combines )"
      R"(a media quality field.",)"
      R"("oneOf":[)" +
      ref("MQEInterval") + "," + ref("ClientError") + "," + ref("DiagnosticEvent") + "," +
      ref("MetricValue") + "," + ref("AnalyticsEvent") + "," + ref("IntervalFold") +
      R"(],"$defs":{)";
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (i != 0) schema += ',';
    schema += definitions[i];
  }
  std::cout << indented(schema + "}}") << '\n';
}

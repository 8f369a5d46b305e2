// The field table of every media quality record: each field's name, merge rule and member,
// once, in declaration order. The merges, the JSON form and hashing are derived from these
// tables; a client walks them the same way to write an exporter, a printer or a comparison
// without naming a single field:
//
//   metricstypes::forEachField(summary, [](std::string_view name, metricstypes::MergeRule,
//                                          const auto& value) {
//     if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(value)>>) {
//       std::cout << name << '=' << +value << '\n';
//     }
//   });
//
// `fields<Record>` is a std::tuple of Field, so a walk is unrolled at compile time: the visitor
// is called with each member's own type, and the tables cost nothing at run time.
//
// A record's field table is its member table too (<metricstypes/members.hpp>), which the JSON
// and text forms walk, and std::hash of every record hashes along it.
#ifndef METRICSTYPES_FIELDS_HPP
#define METRICSTYPES_FIELDS_HPP

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "metricstypes/media_quality.hpp"
#include "metricstypes/members.hpp"

namespace metricstypes {

// How `merge(other, ratio)` combines a field of this record (`t`) with the same field of
// `other` (`o`):
//   add         t + o, wrapping modulo 2^64
//   mean        trunc(t * (1 - ratio) + o * ratio), in double; a NaN result keeps t, results
//               beyond the int64 range saturate; ratio is not clamped (outside 0..1 it
//               extrapolates)
//   minNonZero  the smaller of the two, where 0 means "no value" (0 and 5 give 5)
//   max         the larger of the two (signed)
//   latest      o, always (a zero, an empty string or an absent optional too)
//   optMax      the larger present value; absent ranks below every value, NaN never replaces
//               nor is replaced, for bool true wins
//   unionOf     o's values missing from t are appended once each, in o's order; nothing is
//               removed or sorted
//   keep        never changes (every `key`, `keep1` and the interval's own three fields)
//   nested      a member record, merged by its own table
//   keyed       an array of records: each element of o merges into the first element of t with
//               an equal key, or is appended as an exact copy; nothing is removed or reordered
enum class MergeRule : std::int32_t {
  add,
  mean,
  minNonZero,
  max,
  latest,
  optMax,
  unionOf,
  keep,
  nested,
  keyed,
};

// The rule's name as written above; the JSON Schema annotates each field with it.
constexpr std::string_view mergeRuleName(MergeRule rule) {
  switch (rule) {
    case MergeRule::add:
      return "add";
    case MergeRule::mean:
      return "mean";
    case MergeRule::minNonZero:
      return "minNonZero";
    case MergeRule::max:
      return "max";
    case MergeRule::latest:
      return "latest";
    case MergeRule::optMax:
      return "optMax";
    case MergeRule::unionOf:
      return "unionOf";
    case MergeRule::keep:
      return "keep";
    case MergeRule::nested:
      return "nested";
    case MergeRule::keyed:
      return "keyed";
  }
  return "unknown";
}

// One field of a record: its name as written in the struct, its merge rule and its member.
template <class Record, class Member>
struct Field {
  std::string_view name;
  MergeRule rule;
  Member Record::*member;
};

template <class Record, class Member>
Field(std::string_view, MergeRule, Member Record::*) -> Field<Record, Member>;

namespace detail {

// The value of `fields<T>` for a type that has no field table.
struct NoFieldTable {};

// Builds the field table of `Record`; specialized below for every media quality record. Each
// table is a member template, instantiated only in a file that uses it: as the initializer of a
// variable, every table would be built in every file that includes this header, which is most
// of what the header would cost to compile.
template <class Record>
struct FieldTable {
  static constexpr NoFieldTable make() { return {}; }
};

}  // namespace detail

// The field table of `Record`: a std::tuple of Field, one per field, in declaration order. Any
// type but the fifteen media quality records has none (detail::NoFieldTable).
template <class Record>
inline constexpr auto fields = detail::FieldTable<Record>::make();

// The types that have a field table: the fifteen media quality records.
template <class T>
concept FieldRecord = !std::is_same_v<std::remove_cvref_t<decltype(fields<std::remove_cvref_t<T>>)>,
                                      detail::NoFieldTable>;

// Calls `visit(name, rule, value)` for every field of `record`, in table order, where `value`
// is a reference to the member (const when `record` is).
template <FieldRecord Record, class Visitor>
constexpr void forEachField(Record&& record, Visitor&& visit) {
  std::apply(
      [&](const auto&... field) { (visit(field.name, field.rule, record.*(field.member)), ...); },
      fields<std::remove_cvref_t<Record>>);
}

template <>
struct detail::FieldTable<MQEIntervalSessionCommon> {
  template <class R = MQEIntervalSessionCommon>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"key", keep, &R::key},           Field{"latest1", latest, &R::latest1},
        Field{"latest2", latest, &R::latest2}, Field{"latest3", latest, &R::latest3},
        Field{"latest4", latest, &R::latest4},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalSessionTransmit> {
  template <class R = MQEIntervalSessionTransmit>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"common", nested, &R::common},
        Field{"add1", add, &R::add1},
        Field{"mean1", mean, &R::mean1},
        Field{"add2", add, &R::add2},
        Field{"mean2", mean, &R::mean2},
        Field{"add3", add, &R::add3},
        Field{"mean3", mean, &R::mean3},
        Field{"add4", add, &R::add4},
        Field{"mean4", mean, &R::mean4},
        Field{"add5", add, &R::add5},
        Field{"mean5", mean, &R::mean5},
        Field{"latest1", latest, &R::latest1},
        Field{"minNonZero1", minNonZero, &R::minNonZero1},
        Field{"minNonZero2", minNonZero, &R::minNonZero2},
        Field{"max1", max, &R::max1},
        Field{"mean6", mean, &R::mean6},
        Field{"max2", max, &R::max2},
        Field{"max3", max, &R::max3},
        Field{"optMax1", optMax, &R::optMax1},
        Field{"optMax2", optMax, &R::optMax2},
        Field{"optMax3", optMax, &R::optMax3},
    };
  }
};

template <>
struct detail::FieldTable<MQESrtpUnprotectErrorDetails> {
  template <class R = MQESrtpUnprotectErrorDetails>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"add1", add, &R::add1},
        Field{"add2", add, &R::add2},
        Field{"add3", add, &R::add3},
        Field{"add4", add, &R::add4},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalSessionReceive> {
  template <class R = MQEIntervalSessionReceive>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"common", nested, &R::common},
        Field{"add1", add, &R::add1},
        Field{"mean1", mean, &R::mean1},
        Field{"add2", add, &R::add2},
        Field{"mean2", mean, &R::mean2},
        Field{"add3", add, &R::add3},
        Field{"add4", add, &R::add4},
        Field{"add5", add, &R::add5},
        Field{"add6", add, &R::add6},
        Field{"mean3", mean, &R::mean3},
        Field{"add7", add, &R::add7},
        Field{"mean4", mean, &R::mean4},
        Field{"add8", add, &R::add8},
        Field{"mean5", mean, &R::mean5},
        Field{"latest1", latest, &R::latest1},
        Field{"max1", max, &R::max1},
        Field{"add9", add, &R::add9},
        Field{"srtpUnprotectErrorDetails1", nested, &R::srtpUnprotectErrorDetails1},
        Field{"add10", add, &R::add10},
        Field{"srtpUnprotectErrorDetails2", nested, &R::srtpUnprotectErrorDetails2},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamTransmitCommon> {
  template <class R = MQEIntervalStreamTransmitCommon>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"latest1", latest, &R::latest1}, Field{"latest2", latest, &R::latest2},
        Field{"add1", add, &R::add1},          Field{"mean1", mean, &R::mean1},
        Field{"max1", max, &R::max1},          Field{"mean2", mean, &R::mean2},
        Field{"max2", max, &R::max2},          Field{"latest3", latest, &R::latest3},
        Field{"union1", unionOf, &R::union1},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamTransmitAudio> {
  template <class R = MQEIntervalStreamTransmitAudio>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"key", keep, &R::key},
        Field{"common", nested, &R::common},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamTransmitVideo> {
  template <class R = MQEIntervalStreamTransmitVideo>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"key", keep, &R::key},
        Field{"common", nested, &R::common},
        Field{"minNonZero1", minNonZero, &R::minNonZero1},
        Field{"max1", max, &R::max1},
        Field{"minNonZero2", minNonZero, &R::minNonZero2},
        Field{"minNonZero3", minNonZero, &R::minNonZero3},
        Field{"add1", add, &R::add1},
        Field{"add2", add, &R::add2},
        Field{"add3", add, &R::add3},
        Field{"add4", add, &R::add4},
        Field{"add5", add, &R::add5},
        Field{"add6", add, &R::add6},
        Field{"add7", add, &R::add7},
        Field{"add8", add, &R::add8},
        Field{"add9", add, &R::add9},
        Field{"add10", add, &R::add10},
        Field{"add11", add, &R::add11},
        Field{"add12", add, &R::add12},
        Field{"add13", add, &R::add13},
        Field{"latest1", latest, &R::latest1},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamReceiveCommon> {
  template <class R = MQEIntervalStreamReceiveCommon>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"latest1", latest, &R::latest1}, Field{"add1", add, &R::add1},
        Field{"add2", add, &R::add2},          Field{"add3", add, &R::add3},
        Field{"max1", max, &R::max1},          Field{"mean1", mean, &R::mean1},
        Field{"mean2", mean, &R::mean2},       Field{"max2", max, &R::max2},
        Field{"max3", max, &R::max3},          Field{"optMax1", optMax, &R::optMax1},
        Field{"mean3", mean, &R::mean3},       Field{"max4", max, &R::max4},
        Field{"max5", max, &R::max5},          Field{"union1", unionOf, &R::union1},
        Field{"latest2", latest, &R::latest2},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamReceiveAudio> {
  template <class R = MQEIntervalStreamReceiveAudio>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"key", keep, &R::key},
        Field{"common", nested, &R::common},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalStreamReceiveVideo> {
  template <class R = MQEIntervalStreamReceiveVideo>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"key", keep, &R::key},
        Field{"common", nested, &R::common},
        Field{"minNonZero1", minNonZero, &R::minNonZero1},
        Field{"max1", max, &R::max1},
        Field{"max2", max, &R::max2},
        Field{"minNonZero2", minNonZero, &R::minNonZero2},
        Field{"minNonZero3", minNonZero, &R::minNonZero3},
        Field{"add1", add, &R::add1},
        Field{"add2", add, &R::add2},
        Field{"add3", add, &R::add3},
        Field{"add4", add, &R::add4},
        Field{"add5", add, &R::add5},
        Field{"optMax1", optMax, &R::optMax1},
        Field{"latest1", latest, &R::latest1},
    };
  }
};

// The four per-media session records share one shape.
template <>
struct detail::FieldTable<MQEIntervalSessionTransmitAudio> {
  template <class R = MQEIntervalSessionTransmitAudio>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"keep1", keep, &R::keep1},
        Field{"summary", nested, &R::summary},
        Field{"streams", keyed, &R::streams},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalSessionTransmitVideo> {
  template <class R = MQEIntervalSessionTransmitVideo>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"keep1", keep, &R::keep1},
        Field{"summary", nested, &R::summary},
        Field{"streams", keyed, &R::streams},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalSessionReceiveAudio> {
  template <class R = MQEIntervalSessionReceiveAudio>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"keep1", keep, &R::keep1},
        Field{"summary", nested, &R::summary},
        Field{"streams", keyed, &R::streams},
    };
  }
};

template <>
struct detail::FieldTable<MQEIntervalSessionReceiveVideo> {
  template <class R = MQEIntervalSessionReceiveVideo>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"keep1", keep, &R::keep1},
        Field{"summary", nested, &R::summary},
        Field{"streams", keyed, &R::streams},
    };
  }
};

// The table lists the arrays in declaration order; merge handles them in the order transmit
// video, transmit audio, receive video, receive audio.
template <>
struct detail::FieldTable<MQEInterval> {
  template <class R = MQEInterval>
  static constexpr auto make() {
    using enum MergeRule;
    return std::tuple{
        Field{"intervalNumber", keep, &R::intervalNumber},
        Field{"startTimeMs", keep, &R::startTimeMs},
        Field{"durationMs", keep, &R::durationMs},
        Field{"transmitAudioSessions", keyed, &R::transmitAudioSessions},
        Field{"transmitVideoSessions", keyed, &R::transmitVideoSessions},
        Field{"receiveAudioSessions", keyed, &R::receiveAudioSessions},
        Field{"receiveVideoSessions", keyed, &R::receiveVideoSessions},
    };
  }
};

// A media quality record's member table is its field table: each entry has a name, a rule and a
// member.
template <FieldRecord Record>
constexpr const auto& memberTable(std::type_identity<Record>) {
  return fields<Record>;
}

// The key by which rule keyed matches the elements of an array: a stream's own `key`, a
// session's `summary.common.key`; elements with equal keys merge into one. A reference into
// `record`, const for a const record.
template <class Record>
requires FieldRecord<std::remove_const_t<Record>> &&(
    requires(Record& r) { r.key; } ||
    requires(Record & r) { r.summary.common.key; }) constexpr auto& keyOf(Record& record) noexcept {
  if constexpr (requires { record.key; }) {
    return record.key;
  } else {
    return record.summary.common.key;
  }
}

}  // namespace metricstypes

#endif  // METRICSTYPES_FIELDS_HPP

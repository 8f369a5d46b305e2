// The field tables: each record's names, order and rules as documented, every member listed once
// in declaration order, and every field merged by the rule its table names; forEachField; and
// the test helper that fills every field of a record.
#include "metricstypes/fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "metricstypes/client_error.hpp"
#include "metricstypes/media_quality.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

using enum MergeRule;
using test_support::everyFieldSet;

constexpr double kRatio = 0.25;

using Records = test_support::MediaQualityRecords;

template <class Record>
class FieldTable : public ::testing::Test {};
TYPED_TEST_SUITE(FieldTable, Records);

// ---------------------------------------------------------------------------
// The documented fields of every record, in declaration order, with their rules: the only place
// the tests name them.

struct DocumentedField {
  std::string_view name;
  MergeRule rule;
  bool operator==(const DocumentedField&) const = default;
};

void PrintTo(const DocumentedField& field, std::ostream* out) {
  *out << field.name << " (" << mergeRuleName(field.rule) << ')';
}

// Empty for a type without a documented table, so that a missing one fails.
template <class Record>
const std::vector<DocumentedField> kDocumentedFields{};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionCommon> = {
    {"key", keep},       {"latest1", latest}, {"latest2", latest},
    {"latest3", latest}, {"latest4", latest},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionTransmit> = {
    {"common", nested},
    {"add1", add},
    {"mean1", mean},
    {"add2", add},
    {"mean2", mean},
    {"add3", add},
    {"mean3", mean},
    {"add4", add},
    {"mean4", mean},
    {"add5", add},
    {"mean5", mean},
    {"latest1", latest},
    {"minNonZero1", minNonZero},
    {"minNonZero2", minNonZero},
    {"max1", max},
    {"mean6", mean},
    {"max2", max},
    {"max3", max},
    {"optMax1", optMax},
    {"optMax2", optMax},
    {"optMax3", optMax},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQESrtpUnprotectErrorDetails> = {
    {"add1", add},
    {"add2", add},
    {"add3", add},
    {"add4", add},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionReceive> = {
    {"common", nested},  {"add1", add},
    {"mean1", mean},     {"add2", add},
    {"mean2", mean},     {"add3", add},
    {"add4", add},       {"add5", add},
    {"add6", add},       {"mean3", mean},
    {"add7", add},       {"mean4", mean},
    {"add8", add},       {"mean5", mean},
    {"latest1", latest}, {"max1", max},
    {"add9", add},       {"srtpUnprotectErrorDetails1", nested},
    {"add10", add},      {"srtpUnprotectErrorDetails2", nested},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamTransmitCommon> = {
    {"latest1", latest}, {"latest2", latest}, {"add1", add},
    {"mean1", mean},     {"max1", max},       {"mean2", mean},
    {"max2", max},       {"latest3", latest}, {"union1", unionOf},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamTransmitAudio> = {
    {"key", keep},
    {"common", nested},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamTransmitVideo> = {
    {"key", keep},
    {"common", nested},
    {"minNonZero1", minNonZero},
    {"max1", max},
    {"minNonZero2", minNonZero},
    {"minNonZero3", minNonZero},
    {"add1", add},
    {"add2", add},
    {"add3", add},
    {"add4", add},
    {"add5", add},
    {"add6", add},
    {"add7", add},
    {"add8", add},
    {"add9", add},
    {"add10", add},
    {"add11", add},
    {"add12", add},
    {"add13", add},
    {"latest1", latest},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamReceiveCommon> = {
    {"latest1", latest}, {"add1", add},   {"add2", add}, {"add3", add},       {"max1", max},
    {"mean1", mean},     {"mean2", mean}, {"max2", max}, {"max3", max},       {"optMax1", optMax},
    {"mean3", mean},     {"max4", max},   {"max5", max}, {"union1", unionOf}, {"latest2", latest},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamReceiveAudio> = {
    {"key", keep},
    {"common", nested},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalStreamReceiveVideo> = {
    {"key", keep},
    {"common", nested},
    {"minNonZero1", minNonZero},
    {"max1", max},
    {"max2", max},
    {"minNonZero2", minNonZero},
    {"minNonZero3", minNonZero},
    {"add1", add},
    {"add2", add},
    {"add3", add},
    {"add4", add},
    {"add5", add},
    {"optMax1", optMax},
    {"latest1", latest},
};

// The four per-media session records share one shape.
const std::vector<DocumentedField> kPerMediaSessionFields = {
    {"keep1", keep},
    {"summary", nested},
    {"streams", keyed},
};

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionTransmitAudio> =
    kPerMediaSessionFields;
template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionTransmitVideo> =
    kPerMediaSessionFields;
template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionReceiveAudio> =
    kPerMediaSessionFields;
template <>
const std::vector<DocumentedField> kDocumentedFields<MQEIntervalSessionReceiveVideo> =
    kPerMediaSessionFields;

template <>
const std::vector<DocumentedField> kDocumentedFields<MQEInterval> = {
    {"intervalNumber", keep},
    {"startTimeMs", keep},
    {"durationMs", keep},
    {"transmitAudioSessions", keyed},
    {"transmitVideoSessions", keyed},
    {"receiveAudioSessions", keyed},
    {"receiveVideoSessions", keyed},
};

TYPED_TEST(FieldTable, ListsTheDocumentedNamesAndRulesInOrder) {
  std::vector<DocumentedField> listed;
  std::apply(
      [&](const auto&... field) {
        (listed.push_back({field.name, field.rule}), ...);
      },
      fields<TypeParam>);
  EXPECT_EQ(listed, kDocumentedFields<TypeParam>);
}

// ---------------------------------------------------------------------------
// The members of a table, in table order, must tile their record: each starts where the one
// before it ends, after the padding its alignment asks for; the first at offset 0, the last
// ending the record but for its tail padding. With as many entries as documented fields, that
// leaves no room for a member pointer that repeats, skips or reorders a member.

std::size_t alignUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

TYPED_TEST(FieldTable, ListsEveryMemberOnceInDeclarationOrder) {
  const TypeParam record{};
  const auto* base = reinterpret_cast<const char*>(&record);
  std::size_t end = 0;
  const auto expectNext = [&](const auto& field) {
    const auto& member = record.*(field.member);
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&member) - base);
    EXPECT_EQ(offset, alignUp(end, alignof(Member))) << field.name;
    end = offset + sizeof(Member);
  };
  std::apply([&](const auto&... field) { (expectNext(field), ...); }, fields<TypeParam>);
  EXPECT_EQ(alignUp(end, alignof(TypeParam)), sizeof(TypeParam));
}

// ---------------------------------------------------------------------------
// Field by field, through the table: a field set alone in a default record and in a default
// `other`, merged by the record's own merge, must leave the result of the rule its table names,
// and every other field at its default. Nested records are walked field by field through the
// outer record's merge; keyed arrays get one element matched by key and one new.

// A value of this record, a value of other's, and what each rule that may apply to their type
// leaves.
template <class T>
struct Case {
  const char* label;
  T self;
  T other;
  std::vector<std::pair<MergeRule, T>> results;
};

// With ratio 0.25: 30 * 0.75 + 20 * 0.25 = 27.5, 20 * 0.75 + 30 * 0.25 = 22.5.
const std::vector<Case<std::int64_t>> kInt64Cases = {
    {"30 and 20",
     30,
     20,
     {{add, 50}, {mean, 27}, {minNonZero, 20}, {max, 30}, {latest, 20}, {keep, 30}}},
    {"20 and 30",
     20,
     30,
     {{add, 50}, {mean, 22}, {minNonZero, 20}, {max, 30}, {latest, 30}, {keep, 20}}},
};

// The narrower scalars (8, 16 and 32 bits) are only copied or kept.
template <class T>
const std::vector<Case<T>> kNarrowCases = {
    {"30 and 20", 30, 20, {{latest, 20}, {keep, 30}}},
    {"20 and 30", 20, 30, {{latest, 30}, {keep, 20}}},
};

template <class T>
std::vector<Case<tl::optional<T>>> optionalCases(T low, T high) {
  return {
      {"high and low", high, low, {{optMax, high}, {latest, low}, {keep, high}}},
      {"low and high", low, high, {{optMax, high}, {latest, high}, {keep, low}}},
      {"present and absent",
       high,
       tl::nullopt,
       {{optMax, high}, {latest, tl::nullopt}, {keep, high}}},
      {"absent and present", tl::nullopt, low, {{optMax, low}, {latest, low}, {keep, tl::nullopt}}},
  };
}

const std::vector<Case<tl::optional<std::int64_t>>> kOptionalInt64Cases =
    optionalCases<std::int64_t>(-20, 30);
const std::vector<Case<tl::optional<double>>> kOptionalDoubleCases = optionalCases(-0.5, 2.5);
const std::vector<Case<tl::optional<bool>>> kOptionalBoolCases = optionalCases(false, true);

const std::vector<Case<std::string>> kStringCases = {
    {"two texts", "this text", "other text", {{latest, "other text"}, {keep, "this text"}}},
    {"a text and an empty one", "this text", "", {{latest, ""}, {keep, "this text"}}},
};

const std::vector<Case<std::vector<std::int64_t>>> kInt64ListCases = {
    {"overlapping lists", {3, 1}, {1, 2}, {{unionOf, {3, 1, 2}}, {latest, {1, 2}}, {keep, {3, 1}}}},
};

// An element of this array and two of other's, one with the same key and one with a new key,
// every field of each set.
template <class Element>
std::vector<Case<std::vector<Element>>> keyedCases() {
  const Element matchedHere = everyFieldSet<Element>(1);
  Element matchedThere = everyFieldSet<Element>(2);
  Element newThere = everyFieldSet<Element>(3);
  keyOf(matchedThere) = keyOf(matchedHere);
  if (keyOf(newThere) == keyOf(matchedHere)) ++keyOf(newThere);
  Element merged = matchedHere;
  merged.merge(matchedThere, kRatio);
  return {
      {"one element matched by key, one new",
       {matchedHere},
       {matchedThere, newThere},
       {{keyed, {merged, newThere}}, {latest, {matchedThere, newThere}}, {keep, {matchedHere}}}}};
}

template <class T>
const auto& casesOf() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return kInt64Cases;
  } else if constexpr (std::is_integral_v<T>) {
    return kNarrowCases<T>;
  } else if constexpr (std::is_same_v<T, tl::optional<std::int64_t>>) {
    return kOptionalInt64Cases;
  } else if constexpr (std::is_same_v<T, tl::optional<double>>) {
    return kOptionalDoubleCases;
  } else if constexpr (std::is_same_v<T, tl::optional<bool>>) {
    return kOptionalBoolCases;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return kStringCases;
  } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
    return kInt64ListCases;
  } else {
    static const auto cases = keyedCases<typename T::value_type>();
    return cases;
  }
}

// Merges `other` into `self` by the record's own merge.
template <class Record>
void mergeInto(Record& self, const Record& other) {
  if constexpr (requires { self.merge(other, kRatio); }) {
    self.merge(other, kRatio);
  } else {
    self.merge(other);
  }
}

template <class Outer, class Record, class Reach>
void expectFieldsFollowTheirRules(Reach reach, const std::string& path);

// Checks one field of `Record`, which `reach` finds in an `Outer`.
template <class Outer, class Reach, class Record, class Member>
void expectFieldFollowsItsRule(Reach reach, const Field<Record, Member>& field,
                               const std::string& path) {
  const std::string name = path + std::string(field.name);
  const auto reachField = [reach, member = field.member](Outer& outer) -> Member& {
    return reach(outer).*member;
  };
  if constexpr (FieldRecord<Member>) {
    EXPECT_EQ(field.rule, nested) << name;
    expectFieldsFollowTheirRules<Outer, Member>(reachField, name + ".");
  } else {
    for (const Case<Member>& c : casesOf<Member>()) {
      SCOPED_TRACE(name + " (" + std::string(mergeRuleName(field.rule)) + "), " + c.label);
      const auto result = std::find_if(c.results.begin(), c.results.end(),
                                       [&](const auto& row) { return row.first == field.rule; });
      if (result == c.results.end()) {
        ADD_FAILURE() << "the rule does not apply to the field's type";
        continue;
      }
      Outer self{};
      Outer other{};
      Outer expected{};
      reachField(self) = c.self;
      reachField(other) = c.other;
      reachField(expected) = result->second;
      mergeInto(self, other);
      EXPECT_TRUE(self == expected);
    }
  }
}

template <class Outer, class Record, class Reach>
void expectFieldsFollowTheirRules(Reach reach, const std::string& path) {
  std::apply(
      [&](const auto&... field) { (expectFieldFollowsItsRule<Outer>(reach, field, path), ...); },
      fields<Record>);
}

TYPED_TEST(FieldTable, MergingOneFieldFollowsTheRuleItsTableNames) {
  expectFieldsFollowTheirRules<TypeParam, TypeParam>(
      [](TypeParam& record) -> TypeParam& { return record; }, "");
}

// ---------------------------------------------------------------------------
// forEachField

static_assert(FieldRecord<MQEInterval>);
static_assert(FieldRecord<const MQEIntervalStreamReceiveVideo&>);
static_assert(!FieldRecord<std::int64_t>);
static_assert(!FieldRecord<std::string>);
static_assert(!FieldRecord<ClientError>);

// A walk runs at compile time too.
constexpr std::int64_t sumOfFields(const MQESrtpUnprotectErrorDetails& details) {
  std::int64_t sum = 0;
  forEachField(details,
               [&](std::string_view, MergeRule, const std::int64_t& value) { sum += value; });
  return sum;
}
static_assert(sumOfFields({1, 20, 300, 4000}) == 4321);

TEST(ForEachField, VisitsEveryFieldInTableOrderWithItsOwnMember) {
  MQEIntervalStreamTransmitVideo record;
  std::vector<DocumentedField> visited;
  std::vector<const void*> members;
  forEachField(record, [&](std::string_view name, MergeRule rule, auto& member) {
    static_assert(!std::is_const_v<std::remove_reference_t<decltype(member)>>);
    visited.push_back({name, rule});
    members.push_back(&member);
  });
  EXPECT_EQ(visited, kDocumentedFields<MQEIntervalStreamTransmitVideo>);
  std::vector<const void*> tableMembers;
  std::apply(
      [&](const auto&... field) { (tableMembers.push_back(&(record.*(field.member))), ...); },
      fields<MQEIntervalStreamTransmitVideo>);
  EXPECT_EQ(members, tableMembers);
  ASSERT_FALSE(members.empty());
  EXPECT_EQ(members.front(), &record.key);
  EXPECT_EQ(members.back(), &record.latest1);
}

TEST(ForEachField, WritesThroughAMutableRecordAndReadsAConstOne) {
  MQEIntervalStreamReceiveCommon record;
  std::int64_t next = 1;
  forEachField(record, [&](std::string_view, MergeRule rule, auto& member) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>, std::int64_t>) {
      if (rule == max) member = next++;
    }
  });
  EXPECT_EQ(record.max1, 1);
  EXPECT_EQ(record.max5, 5);
  EXPECT_EQ(record.add1, 0);

  const MQEIntervalStreamReceiveCommon& view = record;
  std::int64_t sumOfMax = 0;
  forEachField(view, [&](std::string_view, MergeRule rule, auto& member) {
    static_assert(std::is_const_v<std::remove_reference_t<decltype(member)>>);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::int64_t>) {
      if (rule == max) sumOfMax += member;
    }
  });
  EXPECT_EQ(sumOfMax, 1 + 2 + 3 + 4 + 5);
}

// ---------------------------------------------------------------------------
// The test helper that sets every field: each field differs from its default and between two
// seeds, every keyed array holds elements with distinct keys.

template <class Record>
class EveryFieldSet : public ::testing::Test {};
TYPED_TEST_SUITE(EveryFieldSet, Records);

// Fails for each field, at any depth, that holds the same value in `a` and `b`. Keyed arrays of
// equal length are compared element by element.
template <class T>
void expectEveryFieldDiffers(const T& a, const T& b, const std::string& path) {
  if constexpr (FieldRecord<T>) {
    const std::string prefix = path.empty() ? path : path + ".";
    std::apply(
        [&](const auto&... field) {
          (expectEveryFieldDiffers(a.*(field.member), b.*(field.member),
                                   prefix + std::string(field.name)),
           ...);
        },
        fields<T>);
  } else if constexpr (requires { requires FieldRecord<typename T::value_type>; }) {
    if (a.size() != b.size()) return;
    for (std::size_t i = 0; i < a.size(); ++i) {
      expectEveryFieldDiffers(a[i], b[i], path + "[" + std::to_string(i) + "]");
    }
  } else {
    EXPECT_FALSE(a == b) << path;
  }
}

// Fails for each keyed array, at any depth, without two elements of distinct keys.
template <class T>
void expectTwoKeysInEveryArray(const T& value, const std::string& path) {
  if constexpr (FieldRecord<T>) {
    forEachField(value, [&](std::string_view name, MergeRule, const auto& member) {
      expectTwoKeysInEveryArray(member, path + std::string(name) + ".");
    });
  } else if constexpr (requires { requires FieldRecord<typename T::value_type>; }) {
    ASSERT_EQ(value.size(), 2u) << path;
    EXPECT_NE(keyOf(value[0]), keyOf(value[1])) << path;
    for (const auto& element : value) expectTwoKeysInEveryArray(element, path);
  }
}

TYPED_TEST(EveryFieldSet, DiffersFromTheDefaultAndFromAnotherSeedInEveryField) {
  const TypeParam filled = everyFieldSet<TypeParam>(7);
  expectEveryFieldDiffers(filled, TypeParam{}, "");
  expectEveryFieldDiffers(filled, everyFieldSet<TypeParam>(8), "");
  expectTwoKeysInEveryArray(filled, "");
  EXPECT_TRUE(filled == everyFieldSet<TypeParam>(7));
}

}  // namespace
}  // namespace metricstypes

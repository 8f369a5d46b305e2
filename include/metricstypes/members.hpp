// The member table of every record: each member's name, as the JSON and text forms write it, and
// the member, once, in declaration order. The JSON form, the text form, hashing, the schema and
// the Python values are walks along these tables; a client walks them the same way:
//
//   metricstypes::forEachMember(error, [](std::string_view name, const auto& value) {
//     std::cout << name << '\n';  // category, name, severity, ...
//   });
//
// A media quality record's member table is its field table (<metricstypes/fields.hpp>), whose
// entries name each field's merge rule too. ClientError, DiagnosticEvent and AnalyticsEvent
// give theirs through a hidden friend, so that their tables list their private members: the
// tables are for reading, and writing through one skips the record's own setters and checks.
#ifndef METRICSTYPES_MEMBERS_HPP
#define METRICSTYPES_MEMBERS_HPP

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "metricstypes/detail/hash.hpp"

namespace metricstypes {

// One member of a record: its name and the member.
template <class Record, class T>
struct Member {
  std::string_view name;
  T Record::*member;
};

template <class Record, class T>
Member(std::string_view, T Record::*) -> Member<Record, T>;

// The types that have a member table: those for which argument-dependent lookup finds
// `memberTable(std::type_identity<T>)`, a std::tuple of entries with `name` and `member`.
template <class T>
concept MemberRecord = requires {
  memberTable(std::type_identity<std::remove_cvref_t<T>>{});
};

// The member table of `Record`.
template <MemberRecord Record>
inline constexpr auto members = memberTable(std::type_identity<Record>{});

// Calls `visit(name, value)` for every member of `record`, in table order, where `value` is a
// reference to the member (const when `record` is).
template <MemberRecord Record, class Visitor>
constexpr void forEachMember(Record&& record, Visitor&& visit) {
  std::apply([&](const auto&... entry) { (visit(entry.name, record.*(entry.member)), ...); },
             members<std::remove_cvref_t<Record>>);
}

namespace detail {

// Combines `hashOf(value)` of every member, in table order, so that records equal by == hash
// equally.
template <MemberRecord Record, class HashOf>
std::size_t hashMembers(const Record& record, HashOf hashOf) {
  std::size_t seed = kHashSeed;
  forEachMember(record, [&](std::string_view, const auto& value) {
    seed = hashCombine(seed, hashOf(value));
  });
  return seed;
}

template <MemberRecord Record>
std::size_t hashMembers(const Record& record) noexcept {
  return hashMembers(record, [](const auto& value) { return hashValue(value); });
}

}  // namespace detail
}  // namespace metricstypes

#endif  // METRICSTYPES_MEMBERS_HPP

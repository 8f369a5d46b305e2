// The member tables: each hand-made record's table lists every member once, in declaration
// order, private ones included; a media quality record's table is its field table.
#include "metricstypes/members.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <tl/optional.hpp>
#include <tuple>
#include <type_traits>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"

namespace metricstypes {
namespace {

static_assert(MemberRecord<ClientError>);
static_assert(MemberRecord<const DiagnosticEvent&>);
static_assert(MemberRecord<AnalyticsEvent>);
static_assert(MemberRecord<MQEIntervalStreamReceiveVideo>);
static_assert(!MemberRecord<MetricValue>);
static_assert(!MemberRecord<std::string>);
static_assert(!MemberRecord<int>);

// A media quality record's member table is its field table.
static_assert(std::get<0>(members<MQEInterval>).member == &MQEInterval::intervalNumber);
static_assert(std::get<0>(members<MQEInterval>).name == std::get<0>(fields<MQEInterval>).name);
static_assert(
    std::tuple_size_v<std::remove_const_t<decltype(members<MQEIntervalSessionReceive>)>> ==
    std::tuple_size_v<std::remove_const_t<decltype(fields<MQEIntervalSessionReceive>)>>);

// A record of each hand-made type, its members at their defaults.
template <class Record>
Record madeRecord() {
  if constexpr (std::is_same_v<Record, ClientError>) {
    return ClientError(error::category::media, error::name::other, error::severity::fatal,
                       ClientError::shown_to_user::no);
  } else {
    return Record({}, std::chrono::system_clock::time_point());
  }
}

template <class Record>
class MemberTable : public ::testing::Test {};
using MadeRecords = ::testing::Types<ClientError, DiagnosticEvent, AnalyticsEvent>;
TYPED_TEST_SUITE(MemberTable, MadeRecords);

std::size_t alignUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// The members of the table, in table order, must tile their record: each starts where the one
// before it ends, after the padding its alignment asks for; the first at offset 0, the last
// ending the record but for its tail padding. That leaves no room for a member the table misses,
// repeats or lists out of order.
TYPED_TEST(MemberTable, ListsEveryMemberOnceInDeclarationOrder) {
  const TypeParam record = madeRecord<TypeParam>();
  const auto* base = reinterpret_cast<const char*>(&record);
  std::size_t end = 0;
  forEachMember(record, [&](std::string_view name, const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&member) - base);
    EXPECT_EQ(offset, alignUp(end, alignof(Member))) << name;
    end = offset + sizeof(Member);
  });
  EXPECT_EQ(alignUp(end, alignof(TypeParam)), sizeof(TypeParam));
}

// The table reaches the private members themselves: what is written through it, the getters read.
TEST(ForEachMember, WritesThroughAMutableRecord) {
  ClientError error = madeRecord<ClientError>();
  forEachMember(error, [](std::string_view, auto& member) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>,
                                 tl::optional<long long>>) {
      member = 404;
    }
  });
  EXPECT_EQ(error.errorCode(), 404);
  EXPECT_EQ(error.httpCode(), 404);
  EXPECT_FALSE(error.errorDescription().has_value());
}

}  // namespace
}  // namespace metricstypes

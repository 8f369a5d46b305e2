/*
 * Tests ClientError and the error namespace's string functions, mostly as tables of inputs and
 * expected results. The wire-string checks and out-of-range death tests pass each string function
 * to helpers from the support headers. The constructor tests show that a detail is present exactly
 * when a constructor that takes it, or its setter, was called, whatever its value. The
 * compile-time checks at the top pin enum widths, the zero values of the fatal and shown axes, and
 * the noexcept readers that the abort test depends on.
 */
#include "metricstypes/client_error.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/allocation_hooks.hpp"
#include "support/sample_records.hpp"
#include "support/wire_strings.hpp"

namespace metricstypes {
namespace {

using error::category;
using error::name;
using error::severity;
using shown = ClientError::shown_to_user;
using test_support::expectSilentAbortOutsideTheEnumeration;
using test_support::expectWireStrings;
using test_support::FailingAllocation;
using test_support::kCategoryStrings;
using test_support::kErrorNameStrings;
using test_support::plainError;
using test_support::StringFunction;
using test_support::valuesIn;

// Every enum must have an int32 underlying type, so any int32 test value, in range or not, can be
// cast to the enum and read back unchanged.
static_assert(std::is_same_v<std::underlying_type_t<category>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<name>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<severity>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<shown>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<error::client::error_code>, std::int32_t>);
// The fatal severity and the shown-to-user value are both zero, and the test of fatal() and
// shownToUser() expects true only for zero.
static_assert(static_cast<std::int32_t>(severity::fatal) == 0);
static_assert(static_cast<std::int32_t>(shown::yes) == 0);
// These two readers copy strings but may not throw, so a failed allocation inside them must end in
// std::terminate, as the allocation-failure death test expects.
static_assert(noexcept(std::declval<const ClientError&>().errorDescription()));
static_assert(noexcept(std::declval<const ClientError&>().errorData()));

using Lines = std::vector<std::string>;

// A long description, so that copying it allocates.
const std::string kLongDescription = "the media engine could not open the capture device";

// error::to_string is overloaded for category and for name, so a lambda picks the overload; a bare
// function name would be ambiguous.
TEST(ErrorToString, CategoryWireStrings) {
  expectWireStrings(kCategoryStrings, [](category value) { return error::to_string(value); });
}

TEST(ErrorToString, NameWireStrings) {
  expectWireStrings(kErrorNameStrings, [](name value) { return error::to_string(value); });
}

// Each entry holds a label, a function from a raw int32 to a string, and valuesIn of the matching
// table, which marks where the enumeration ends.
TEST(ErrorToStringDeathTest, ValueOutsideTableAbortsSilently) {
  const std::vector<StringFunction> functions = {
      {"to_string(category)",
       [](std::int32_t v) { return error::to_string(static_cast<category>(v)); },
       valuesIn(kCategoryStrings)},
      {"to_string(name)", [](std::int32_t v) { return error::to_string(static_cast<name>(v)); },
       valuesIn(kErrorNameStrings)},
      {"ClientError::category()",
       [](std::int32_t v) {
         // The name is fixed at a valid value, so only the cast category can be out of range and
         // any abort comes from category().
         return ClientError(static_cast<category>(v), name::other, severity::fatal, shown::yes)
             .category();
       },
       valuesIn(kCategoryStrings)},
      {"ClientError::name()",
       [](std::int32_t v) {
         // Likewise, the category is fixed at media, so only the cast name can trigger an abort in
         // name().
         return ClientError(category::media, static_cast<name>(v), severity::fatal, shown::yes)
             .name();
       },
       valuesIn(kErrorNameStrings)},
  };
  expectSilentAbortOutsideTheEnumeration(functions);
}

TEST(ErrorClientToInt, ReturnsTheValueUnchanged) {
  using error::client::error_code;
  // Besides the six named codes, the list holds 0, -1 and the int32 extremes, which need not be
  // enumerators; to_int must return every one of them unchanged.
  const std::vector<std::int32_t> values = {
      static_cast<std::int32_t>(error_code::media_engine_init_failed),
      static_cast<std::int32_t>(error_code::media_device_unavailable),
      static_cast<std::int32_t>(error_code::ice_connectivity_timeout),
      static_cast<std::int32_t>(error_code::sdp_negotiation_failed),
      static_cast<std::int32_t>(error_code::join_rejected),
      static_cast<std::int32_t>(error_code::network_unreachable),
      0,
      -1,
      std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max(),
  };
  for (const std::int32_t value : values) {
    // Tags any failure with the value being checked.
    SCOPED_TRACE(value);
    EXPECT_EQ(error::client::to_int(static_cast<error_code>(value)), value);
  }
}

TEST(ClientError, AxesConstructorLeavesEveryDetailAbsent) {
  // The four-argument constructor sets only the four axes.
  const ClientError error(category::signaling, name::zelko_response, severity::non_fatal,
                          shown::no);
  EXPECT_EQ(error.category(), "signaling");
  // The underscores in the enumerator names do not map to one fixed character: zelko_response
  // becomes "zelko.response" but media_engine becomes "media-engine", so the strings come from the
  // table.
  EXPECT_EQ(error.name(), "zelko.response");
  EXPECT_FALSE(error.fatal());
  EXPECT_FALSE(error.shownToUser());
  EXPECT_FALSE(error.errorDescription().has_value());
  EXPECT_FALSE(error.errorCode().has_value());
  EXPECT_FALSE(error.httpCode().has_value());
  EXPECT_FALSE(error.errorData().has_value());
}

TEST(ClientError, DescriptionConstructorMakesEmptyDescriptionAndZeroCodePresent) {
  // An empty description and a zero code still count as present, because presence comes from the
  // constructor that was called, not from the value.
  const ClientError error(category::expected, name::media_engine, severity::fatal, shown::yes, "",
                          0);
  EXPECT_EQ(error.category(), "expected");
  EXPECT_EQ(error.name(), "media-engine");
  EXPECT_TRUE(error.fatal());
  EXPECT_TRUE(error.shownToUser());
  EXPECT_EQ(error.errorDescription(), tl::optional<std::string>(""));
  EXPECT_EQ(error.errorCode(), tl::optional<long long>(0));
  EXPECT_FALSE(error.httpCode().has_value());
  EXPECT_FALSE(error.errorData().has_value());
}

TEST(ClientError, TwoCodeConstructorTakesErrorCodeThenHttpCode) {
  // With two codes, the first is the error code (7) and the second the HTTP code (404).
  const ClientError error(category::media, name::other, severity::non_fatal, shown::yes,
                          "join failed", 7, 404);
  EXPECT_EQ(error.errorDescription(), tl::optional<std::string>("join failed"));
  EXPECT_EQ(error.errorCode(), tl::optional<long long>(7));
  EXPECT_EQ(error.httpCode(), tl::optional<long long>(404));
  EXPECT_FALSE(error.errorData().has_value());
}

TEST(ClientError, CodesKeepTheFullSixtyFourBitRange) {
  constexpr long long kMin = std::numeric_limits<long long>::min();
  constexpr long long kMax = std::numeric_limits<long long>::max();
  // The two long long extremes go in at opposite ends, and the setters below swap them, so neither
  // field may narrow its value or mix it up with the other.
  ClientError error(category::media, name::other, severity::fatal, shown::yes, "x", kMin, kMax);
  EXPECT_EQ(error.errorCode(), tl::optional<long long>(kMin));
  EXPECT_EQ(error.httpCode(), tl::optional<long long>(kMax));
  error.errorCode(kMax);
  error.httpCode(kMin);
  EXPECT_EQ(error.errorCode(), tl::optional<long long>(kMax));
  EXPECT_EQ(error.httpCode(), tl::optional<long long>(kMin));
}

TEST(ClientError, FatalAndShownToUserAreTrueOnlyForZero) {
  struct Case {
    std::int32_t value;
    bool expected;
  };
  // Zero gives true; 1, and also 2 and -1, which lie outside the enumerations, give false without
  // aborting.
  const std::vector<Case> cases = {{0, true}, {1, false}, {2, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ClientError error(category::media, name::other, static_cast<severity>(c.value),
                            static_cast<shown>(c.value));
    EXPECT_EQ(error.fatal(), c.expected);
    EXPECT_EQ(error.shownToUser(), c.expected);
  }
}

// The enumeration getters hand back what the constructor stored, values outside the
// enumerations included (where the string getters would abort).
TEST(ClientError, AxisGettersReturnTheStoredValues) {
  // The name gets value + 1 and visibility gets 1 - value, so no two getters expect the same
  // number: value -1 gives category -1, name 0, severity -1 and visibility 2.
  const std::int32_t values[] = {0, 1, 2, -1};
  for (const std::int32_t value : values) {
    SCOPED_TRACE(value);
    const ClientError error(static_cast<category>(value), static_cast<name>(value + 1),
                            static_cast<severity>(value), static_cast<shown>(1 - value));
    EXPECT_EQ(error.categoryValue(), static_cast<category>(value));
    EXPECT_EQ(error.nameValue(), static_cast<name>(value + 1));
    EXPECT_EQ(error.severity(), static_cast<severity>(value));
    EXPECT_EQ(error.visibility(), static_cast<shown>(1 - value));
  }
}

TEST(ClientError, CategorySetterReplacesTheCategory) {
  // category() with no argument returns the wire string, and category(value) sets the field; the
  // name must stay "ice.failed".
  ClientError error(category::signaling, name::ice_failed, severity::fatal, shown::yes);
  EXPECT_EQ(error.category(), "signaling");
  error.category(category::media);
  EXPECT_EQ(error.category(), "media");
  EXPECT_EQ(error.categoryValue(), category::media);
  EXPECT_EQ(error.name(), "ice.failed");
}

TEST(ClientError, DescriptionSetterMakesPresentThenReplaces) {
  ClientError error = plainError();
  // Setting the empty string makes the description present; the long value then replaces it, and
  // the error code stays absent.
  error.errorDescription("");
  EXPECT_EQ(error.errorDescription(), tl::optional<std::string>(""));
  error.errorDescription(kLongDescription);
  EXPECT_EQ(error.errorDescription(), tl::optional<std::string>(kLongDescription));
  EXPECT_FALSE(error.errorCode().has_value());
}

TEST(ClientError, CodeSettersTouchOnlyTheirOwnField) {
  // The description constructor makes only the error code present (7), so replacing it with 5 must
  // leave the HTTP code absent.
  ClientError described(category::media, name::other, severity::fatal, shown::yes, "d", 7);
  described.errorCode(5);
  EXPECT_EQ(described.errorCode(), tl::optional<long long>(5));
  EXPECT_FALSE(described.httpCode().has_value());

  ClientError plain = plainError();
  plain.httpCode(404);
  EXPECT_EQ(plain.httpCode(), tl::optional<long long>(404));
  EXPECT_FALSE(plain.errorDescription().has_value());
  EXPECT_FALSE(plain.errorCode().has_value());
  EXPECT_FALSE(plain.errorData().has_value());
}

TEST(ClientError, ErrorDataKeepsLinesInOrderWithRepeats) {
  // errorData stays absent until the first add_errorData call; after that each line is appended in
  // call order, and empty lines and repeats are kept.
  ClientError error = plainError();
  EXPECT_FALSE(error.errorData().has_value());
  error.add_errorData("candidate pairs: 0");
  error.add_errorData("");
  error.add_errorData("candidate pairs: 0");
  EXPECT_EQ(error.errorData(), (Lines{"candidate pairs: 0", "", "candidate pairs: 0"}));
}

TEST(ClientErrorAllocationFailureDeathTest, ReadersTerminateWhenCopyingFails) {
  // The description and the data line are both long, so each reader has to allocate to copy them.
  ClientError error(category::media, name::other, severity::fatal, shown::yes, kLongDescription, 1);
  error.add_errorData(kLongDescription);
  // EXPECT_EXIT runs the block in a child process, so the failing allocations cannot reach the
  // rest of the test run; the child must die by SIGABRT, which std::terminate raises by default.
  EXPECT_EXIT(
      {
        FailingAllocation failing(0);
        error.errorDescription();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // The same check for the data reader, which copies the vector of lines.
  EXPECT_EXIT(
      {
        FailingAllocation failing(0);
        error.errorData();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace metricstypes

// Client errors: the error taxonomy and the ClientError record.
//
// A client classifies a failure by category, name, severity and whether the user saw it, and may
// attach a description, an error code, an HTTP status code and free-form data lines:
//
//   metricstypes::ClientError error(metricstypes::error::category::media,
//                                   metricstypes::error::name::ice_failed,
//                                   metricstypes::error::severity::fatal,
//                                   metricstypes::ClientError::shown_to_user::no);
//   error.add_errorData("candidate pairs: 0");
//   error.name();  // "ice.failed"
//
// ClientError has == and a std::hash that agrees with it, and a member table
// (<metricstypes/members.hpp>) that the JSON and text forms walk.
#ifndef METRICSTYPES_CLIENT_ERROR_HPP
#define METRICSTYPES_CLIENT_ERROR_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <tl/optional.hpp>

#include "metricstypes/detail/from_string.hpp"
#include "metricstypes/export.hpp"
#include "metricstypes/members.hpp"

namespace metricstypes {
namespace error {

// Broad class of a failure; its wire string comes from `to_string(category)`.
enum class category : std::int32_t {
  media = 0,
  expected = 1,
  signaling = 2,
};

// The number of category enumerators, numbered from 0.
inline constexpr std::size_t categoryCount = 3;

// What failed; its wire string comes from `to_string(name)`.
enum class name : std::int32_t {
  ice_failed = 0,
  zelko_response = 1,
  media_engine = 2,
  other = 3,
};

// The number of name enumerators, numbered from 0.
inline constexpr std::size_t nameCount = 4;

// How bad a failure is. Only `fatal` (0) counts as fatal; every other value reads as not fatal.
enum class severity : std::int32_t {
  fatal = 0,
  non_fatal = 1,
};

// The number of severity enumerators, numbered from 0.
inline constexpr std::size_t severityCount = 2;

// Returns the wire string of `value` ("media", "expected", "signaling").
// Aborts the process, reporting nothing, for a value outside the enumeration.
METRICSTYPES_API std::string to_string(category value);

// Returns the wire string of `value` ("ice.failed", "zelko.response", "media-engine", "other").
// Aborts the process, reporting nothing, for a value outside the enumeration.
METRICSTYPES_API std::string to_string(name value);

// Returns "fatal" or "non_fatal", the names the JSON form writes. Aborts the process, reporting
// nothing, for any other value.
METRICSTYPES_API std::string to_string(severity value);

// The inverse of to_string: `from_string<category>("media")` is `category::media`. Absent for a
// text that is no wire string of `Enum` (exact, case-sensitive match). Deleted for every other
// type: metricstypes::from_string reads the other enumerations, this one only these three.
template <class Enum>
tl::optional<Enum> from_string(std::string_view text) = delete;
template <>
METRICSTYPES_API tl::optional<category> from_string<category>(std::string_view text);
template <>
METRICSTYPES_API tl::optional<name> from_string<name>(std::string_view text);
template <>
METRICSTYPES_API tl::optional<severity> from_string<severity>(std::string_view text);

// Write the wire string of the value, as to_string returns it; abort on a value outside the
// enumeration.
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, category value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, name value);
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, severity value);

namespace client {

// Numeric codes a client attaches to its failures.
enum class error_code : std::int32_t {
  media_engine_init_failed = 1001,
  media_device_unavailable = 1002,
  ice_connectivity_timeout = 2001,
  sdp_negotiation_failed = 2002,
  join_rejected = 3001,
  network_unreachable = 4001,
};

// Returns the numeric value of `code` unchanged, for any value, listed or not.
METRICSTYPES_API int to_int(error_code code);

}  // namespace client
}  // namespace error

// One classified client failure with optional details.
//
// The optional details distinguish present-but-empty from absent: an empty description given to
// a constructor or setter is present. Once present, a detail stays present. No member validates
// its arguments.
class ClientError {
 public:
  // Whether the user saw the failure. Only `yes` (0) counts as shown; every other value reads as
  // not shown.
  enum class shown_to_user : std::int32_t {
    yes = 0,
    no = 1,
  };
  // The number of shown_to_user enumerators, numbered from 0.
  static constexpr std::size_t shownToUserCount = 2;

  // Sets the four axes; description, error code, HTTP code and data lines are absent.
  METRICSTYPES_API ClientError(error::category category, error::name name, error::severity severity,
                               shown_to_user shownToUser);

  // As the four-axis constructor, with the description and the error code present (an empty
  // description is present too). HTTP code and data lines are absent.
  METRICSTYPES_API ClientError(error::category category, error::name name, error::severity severity,
                               shown_to_user shownToUser, const std::string& errorDescription,
                               long long errorCode);

  // As the description constructor, with the HTTP code present as well. Data lines are absent.
  METRICSTYPES_API ClientError(error::category category, error::name name, error::severity severity,
                               shown_to_user shownToUser, const std::string& errorDescription,
                               long long errorCode, long long httpCode);

  // Returns the wire string of the stored category; aborts if it is outside `error::category`.
  METRICSTYPES_API std::string category() const;
  // Replaces the stored category.
  METRICSTYPES_API void category(error::category category);

  // Returns the wire string of the stored name; aborts if it is outside `error::name`.
  METRICSTYPES_API std::string name() const;

  // True exactly when the stored severity is `error::severity::fatal` (0).
  METRICSTYPES_API bool fatal() const;

  // True exactly when the stored value is `shown_to_user::yes` (0).
  METRICSTYPES_API bool shownToUser() const;

  // The four axes as the enumeration values stored, whatever they are (never aborts):
  // `category()` and `name()` give the first two as wire strings, `fatal()` and `shownToUser()`
  // the last two as booleans.
  METRICSTYPES_API error::category categoryValue() const;
  METRICSTYPES_API error::name nameValue() const;
  METRICSTYPES_API error::severity severity() const;
  METRICSTYPES_API shown_to_user visibility() const;

  // Returns a copy of the description, absent when none was set. Ends the process (terminate)
  // if copying it runs out of memory.
  METRICSTYPES_API tl::optional<std::string> errorDescription() const noexcept;
  // Stores a copy of `text` as the description, making it present.
  METRICSTYPES_API void errorDescription(const std::string& text);

  // Returns the error code, absent when never set.
  METRICSTYPES_API tl::optional<long long> errorCode() const;
  // Stores `code` as the error code, making it present.
  METRICSTYPES_API void errorCode(long long code);

  // Returns the HTTP status code, absent when never set.
  METRICSTYPES_API tl::optional<long long> httpCode() const;
  // Stores `code` as the HTTP status code, making it present.
  METRICSTYPES_API void httpCode(long long code);

  // Returns a copy of the data lines in the order they were added; absent (not empty) until the
  // first `add_errorData`. Ends the process (terminate) if copying them runs out of memory.
  METRICSTYPES_API tl::optional<std::vector<std::string>> errorData() const noexcept;
  // Appends a copy of `line` to the data lines, repeated lines included. The data lines become
  // present before the append, so a first call that runs out of memory throws `std::bad_alloc`
  // and leaves them present and empty.
  METRICSTYPES_API void add_errorData(const std::string& line);

  // Field-wise equality; absent and present-but-empty details differ.
  bool operator==(const ClientError&) const = default;

 private:
  // The member table (<metricstypes/members.hpp>): every member as it is, a present but empty
  // list of data lines and values outside the enumerations included.
  friend constexpr auto memberTable(std::type_identity<ClientError>) {
    using R = ClientError;
    return std::tuple{
        Member{"category", &R::category_},
        Member{"name", &R::name_},
        Member{"severity", &R::severity_},
        Member{"shownToUser", &R::shownToUser_},
        Member{"errorDescription", &R::errorDescription_},
        Member{"errorCode", &R::errorCode_},
        Member{"httpCode", &R::httpCode_},
        Member{"errorData", &R::errorData_},
    };
  }

  error::category category_;
  error::name name_;
  error::severity severity_;
  shown_to_user shownToUser_;
  tl::optional<std::string> errorDescription_;
  tl::optional<long long> errorCode_;
  tl::optional<long long> httpCode_;
  tl::optional<std::vector<std::string>> errorData_;
};

// Returns "yes" or "no", the names the JSON form writes. Aborts the process, reporting nothing,
// for any other value.
METRICSTYPES_API std::string to_string(ClientError::shown_to_user value);

// The inverse of to_string, as error::from_string is for the error enumerations:
// `from_string<ClientError::shown_to_user>("no")` is `shown_to_user::no`.
template <>
METRICSTYPES_API tl::optional<ClientError::shown_to_user> from_string<ClientError::shown_to_user>(
    std::string_view text);

// Writes "yes" or "no"; aborts on any other value.
METRICSTYPES_API std::ostream& operator<<(std::ostream& out, ClientError::shown_to_user value);

}  // namespace metricstypes

// Hashes every member along the member table, so that errors equal by == hash equally.
template <>
struct std::hash<metricstypes::ClientError> {
  std::size_t operator()(const metricstypes::ClientError& error) const noexcept {
    return metricstypes::detail::hashMembers(error);
  }
};

#endif  // METRICSTYPES_CLIENT_ERROR_HPP

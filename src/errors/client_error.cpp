// Wire strings of the error taxonomy, severity and visibility, and the ClientError record.
#include "metricstypes/client_error.hpp"

#include <ostream>
#include <string>
#include <string_view>

#include "errors/error_strings.hpp"
#include "wire_strings.hpp"

namespace metricstypes {

// The visibility texts are the enumerator names, "yes" and "no"; any other stored value falls out
// of the switch to the empty view.
std::string_view wireString(ClientError::shown_to_user value) {
  switch (value) {
    case ClientError::shown_to_user::yes:
      return "yes";
    case ClientError::shown_to_user::no:
      return "no";
  }
  return {};
}

namespace error {

// These enumerations live in namespace error, so their to_string and from_string are
// error::to_string and error::from_string. decode.cpp's enumeratorOf tries error::from_string
// before the unqualified from_string.
std::string_view wireString(category value) {
  switch (value) {
    case category::media:
      return "media";
    case category::expected:
      return "expected";
    case category::signaling:
      return "signaling";
  }
  return {};
}

std::string_view wireString(name value) {
  switch (value) {
    // Name texts mix separators: ice_failed is "ice.failed" and zelko_response is
    // "zelko.response", but media_engine is "media-engine".
    case name::ice_failed:
      return "ice.failed";
    case name::zelko_response:
      return "zelko.response";
    case name::media_engine:
      return "media-engine";
    case name::other:
      return "other";
  }
  return {};
}

std::string_view wireString(severity value) {
  switch (value) {
    case severity::fatal:
      return "fatal";
    case severity::non_fatal:
      // non_fatal keeps its underscore: the severity texts are the enumerator names, as
      // error_strings.hpp states.
      return "non_fatal";
  }
  return {};
}

std::string to_string(category value) { return std::string(detail::wireStringOrAbort(value)); }

std::string to_string(name value) { return std::string(detail::wireStringOrAbort(value)); }

std::string to_string(severity value) { return std::string(detail::wireStringOrAbort(value)); }

template <>
tl::optional<category> from_string<category>(std::string_view text) {
  return detail::fromWireString<category, categoryCount>(text);
}

template <>
tl::optional<name> from_string<name>(std::string_view text) {
  return detail::fromWireString<name, nameCount>(text);
}

template <>
tl::optional<severity> from_string<severity>(std::string_view text) {
  return detail::fromWireString<severity, severityCount>(text);
}

std::ostream& operator<<(std::ostream& out, category value) {
  return out << detail::wireStringOrAbort(value);
}

std::ostream& operator<<(std::ostream& out, name value) {
  return out << detail::wireStringOrAbort(value);
}

std::ostream& operator<<(std::ostream& out, severity value) {
  return out << detail::wireStringOrAbort(value);
}

namespace client {

// The code's number is its underlying enumerator value, cast to int.
int to_int(error_code code) { return static_cast<int>(code); }

}  // namespace client
}  // namespace error

ClientError::ClientError(error::category category, error::name name, error::severity severity,
                         shown_to_user shownToUser)
    : category_(category), name_(name), severity_(severity), shownToUser_(shownToUser) {}

ClientError::ClientError(error::category category, error::name name, error::severity severity,
                         shown_to_user shownToUser, const std::string& errorDescription,
                         long long errorCode)
    : category_(category),
      name_(name),
      severity_(severity),
      shownToUser_(shownToUser),
      errorDescription_(errorDescription),
      errorCode_(errorCode) {}

// Delegates to the six-argument constructor and then sets httpCode_, so this is the only overload
// that fills the HTTP code. The first constructor leaves the description, both codes and the data
// lines as the class declares them.
ClientError::ClientError(error::category category, error::name name, error::severity severity,
                         shown_to_user shownToUser, const std::string& errorDescription,
                         long long errorCode, long long httpCode)
    : ClientError(category, name, severity, shownToUser, errorDescription, errorCode) {
  httpCode_ = httpCode;
}

// category() and name() give the wire text, such as "ice.failed" for error::name::ice_failed.
// categoryValue() and nameValue() give the enumerators themselves.
std::string ClientError::category() const { return error::to_string(category_); }

void ClientError::category(error::category category) { category_ = category; }

std::string ClientError::name() const { return error::to_string(name_); }

// Only severity::fatal counts as fatal; non_fatal or any other stored value gives false.
bool ClientError::fatal() const { return severity_ == error::severity::fatal; }

// True only for shown_to_user::yes.
bool ClientError::shownToUser() const { return shownToUser_ == shown_to_user::yes; }

error::category ClientError::categoryValue() const { return category_; }

error::name ClientError::nameValue() const { return name_; }

error::severity ClientError::severity() const { return severity_; }

ClientError::shown_to_user ClientError::visibility() const { return shownToUser_; }

tl::optional<std::string> ClientError::errorDescription() const noexcept {
  return errorDescription_;
}

void ClientError::errorDescription(const std::string& text) { errorDescription_ = text; }

tl::optional<long long> ClientError::errorCode() const { return errorCode_; }

void ClientError::errorCode(long long code) { errorCode_ = code; }

tl::optional<long long> ClientError::httpCode() const { return httpCode_; }

void ClientError::httpCode(long long code) { httpCode_ = code; }

tl::optional<std::vector<std::string>> ClientError::errorData() const noexcept {
  return errorData_;
}

// The list starts absent and is created when the first line is added. Until then errorData() is
// empty; afterwards it holds every line in the order added.
void ClientError::add_errorData(const std::string& line) {
  if (!errorData_) {
    errorData_.emplace();
  }
  errorData_->push_back(line);
}

std::string to_string(ClientError::shown_to_user value) {
  return std::string(detail::wireStringOrAbort(value));
}

template <>
tl::optional<ClientError::shown_to_user> from_string<ClientError::shown_to_user>(
    std::string_view text) {
  // Parses visibility by its wire text, with ClientError::shownToUserCount as the count argument.
  return detail::fromWireString<ClientError::shown_to_user, ClientError::shownToUserCount>(text);
}

std::ostream& operator<<(std::ostream& out, ClientError::shown_to_user value) {
  return out << detail::wireStringOrAbort(value);
}

}  // namespace metricstypes

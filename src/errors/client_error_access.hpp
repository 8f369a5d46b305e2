// Member-wise access to a ClientError for its JSON form, which writes and restores every member
// exactly, a present but empty list of data lines and values outside the enumerations included.
#ifndef METRICSTYPES_SRC_ERRORS_CLIENT_ERROR_ACCESS_HPP
#define METRICSTYPES_SRC_ERRORS_CLIENT_ERROR_ACCESS_HPP

#include <string>
#include <tl/optional.hpp>
#include <vector>

#include "metricstypes/client_error.hpp"

namespace metricstypes::detail {

struct ClientErrorAccess {
  static error::category category(const ClientError& e) { return e.category_; }
  static error::name name(const ClientError& e) { return e.name_; }
  static error::severity severity(const ClientError& e) { return e.severity_; }
  static ClientError::shown_to_user shownToUser(const ClientError& e) { return e.shownToUser_; }
  static const tl::optional<std::string>& errorDescription(const ClientError& e) {
    return e.errorDescription_;
  }
  static const tl::optional<long long>& errorCode(const ClientError& e) { return e.errorCode_; }
  static const tl::optional<long long>& httpCode(const ClientError& e) { return e.httpCode_; }
  static const tl::optional<std::vector<std::string>>& errorData(const ClientError& e) {
    return e.errorData_;
  }

  // The optional members, to be filled in place.
  static tl::optional<std::string>& errorDescription(ClientError& e) { return e.errorDescription_; }
  static tl::optional<long long>& errorCode(ClientError& e) { return e.errorCode_; }
  static tl::optional<long long>& httpCode(ClientError& e) { return e.httpCode_; }
  static tl::optional<std::vector<std::string>>& errorData(ClientError& e) { return e.errorData_; }
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_ERRORS_CLIENT_ERROR_ACCESS_HPP

// What the decoder needs to build a ClientError, which has no default constructor: for its own
// decoder and for the diagnostic events that hold errors.
#ifndef METRICSTYPES_SRC_JSON_DECODE_CLIENT_ERROR_HPP
#define METRICSTYPES_SRC_JSON_DECODE_CLIENT_ERROR_HPP

#include "json/decode/records.hpp"
#include "metricstypes/client_error.hpp"

namespace metricstypes::detail {

template <>
inline ClientError defaultRecord<ClientError>() {
  return ClientError({}, {}, {}, {});
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_DECODE_CLIENT_ERROR_HPP

// fmt formatters (fmt 9 or newer) for every record, MetricValue, Bool and every enumeration of the
// library. Header only: include it where the client uses fmt, and link fmt as the client does;
// the library itself does not depend on fmt.
//
//   fmt::print("{}\n", interval);          // the JSON form, as toJson writes it
//   fmt::print("{:t}\n", interval);        // the text form, as toText writes it
//   fmt::print("{} {:>8}|\n", MediaType::audio, error::severity::fatal);  // audio    fatal|
//
// Records, MetricValue and AnalyticsEvent take `{}` or `{:t}` and nothing else. Enumerations
// write their wire strings, as to_string does (aborting on a value outside the enumeration), a
// MergeRule its name, as mergeRuleName gives it, and Bool true or false; all take the format
// specifications of a string (fill, alignment, width, precision). error::client::error_code,
// which has no wire strings, writes its number, as to_int gives it, listed or not, and takes
// the format specifications of an int.
#ifndef METRICSTYPES_FMT_HPP
#define METRICSTYPES_FMT_HPP

#include <fmt/format.h>

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/media_quality.hpp"
#include "metricstypes/text.hpp"

namespace metricstypes::detail {

template <class T, class... Types>
concept OneOf = (std::same_as<T, Types> || ...);

// The types written as JSON by `{}` and as text by `{:t}`.
template <class T>
concept FormattedRecord =
    FieldRecord<T> || OneOf<T, ClientError, DiagnosticEvent, MetricValue, AnalyticsEvent>;

// The enumerations written as their wire strings.
template <class T>
concept FormattedEnumeration =
    OneOf<T, error::category, error::name, error::severity, ClientError::shown_to_user, MediaType,
          Trigger, MediaLine::Protocol, MediaLine::Direction, MediaLine::Status,
          MediaLine::FailureReason, H264CodecProfile, ReachabilityStatus, DiagnosticEvent::Name,
          AnalyticsEvent::event_name, AnalyticsEvent::usage_type, MetricKind>;

}  // namespace metricstypes::detail

template <metricstypes::detail::FormattedRecord Record>
struct fmt::formatter<Record> {
  // `t` for the text form; nothing for the JSON form.
  constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin()) {
    auto at = context.begin();
    if (at != context.end() && *at == 't') {
      text = true;
      ++at;
    }
    if (at != context.end() && *at != '}') {
      throw fmt::format_error("metricstypes records take {} (JSON) or {:t} (text)");
    }
    return at;
  }

  template <class FormatContext>
  auto format(const Record& record, FormatContext& context) const -> decltype(context.out()) {
    const std::string written = text ? metricstypes::toText(record) : metricstypes::toJson(record);
    return std::copy(written.begin(), written.end(), context.out());
  }

  bool text = false;
};

template <metricstypes::detail::FormattedEnumeration Enumeration>
struct fmt::formatter<Enumeration> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(Enumeration value, FormatContext& context) const -> decltype(context.out()) {
    // to_string is found by argument-dependent lookup, in metricstypes or metricstypes::error.
    const std::string text = to_string(value);
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
  }
};

template <>
struct fmt::formatter<metricstypes::MergeRule> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(metricstypes::MergeRule rule, FormatContext& context) const
      -> decltype(context.out()) {
    const std::string_view name = metricstypes::mergeRuleName(rule);
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(name.data(), name.size()),
                                                    context);
  }
};

template <>
struct fmt::formatter<metricstypes::error::client::error_code> : fmt::formatter<int> {
  template <class FormatContext>
  auto format(metricstypes::error::client::error_code code, FormatContext& context) const
      -> decltype(context.out()) {
    return fmt::formatter<int>::format(metricstypes::error::client::to_int(code), context);
  }
};

template <>
struct fmt::formatter<metricstypes::Bool> : fmt::formatter<fmt::string_view> {
  template <class FormatContext>
  auto format(metricstypes::Bool value, FormatContext& context) const -> decltype(context.out()) {
    return fmt::formatter<fmt::string_view>::format(value.value ? "true" : "false", context);
  }
};

#endif  // METRICSTYPES_FMT_HPP

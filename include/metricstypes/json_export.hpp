// Symbol visibility for the JSON decoder library (metricstypes::json), built like the core
// library: hidden by default, METRICSTYPES_JSON_API on its public interface, empty in a static
// build (METRICSTYPES_STATIC, which the core library's target and pkg-config file carry).
#ifndef METRICSTYPES_JSON_EXPORT_HPP
#define METRICSTYPES_JSON_EXPORT_HPP

#if defined(METRICSTYPES_STATIC) || !defined(__GNUC__)
#define METRICSTYPES_JSON_API
#else
#define METRICSTYPES_JSON_API __attribute__((visibility("default")))
#endif

#endif  // METRICSTYPES_JSON_EXPORT_HPP

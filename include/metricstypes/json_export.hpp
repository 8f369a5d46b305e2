// Symbol visibility for the JSON decoder library (metricstypes::json), built like the core
// library: hidden by default, METRICSTYPES_JSON_API on its public interface.
#ifndef METRICSTYPES_JSON_EXPORT_HPP
#define METRICSTYPES_JSON_EXPORT_HPP

#if defined(__GNUC__)
#define METRICSTYPES_JSON_API __attribute__((visibility("default")))
#else
#define METRICSTYPES_JSON_API
#endif

#endif  // METRICSTYPES_JSON_EXPORT_HPP

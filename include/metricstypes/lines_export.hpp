// Symbol visibility for the line engine library (metricstypes::lines), built like the core
// library: hidden by default, METRICSTYPES_LINES_API on its public interface, empty in a static
// build (METRICSTYPES_STATIC, which the core library's target and pkg-config file carry).
#ifndef METRICSTYPES_LINES_EXPORT_HPP
#define METRICSTYPES_LINES_EXPORT_HPP

#if defined(METRICSTYPES_STATIC) || !defined(__GNUC__)
#define METRICSTYPES_LINES_API
#else
#define METRICSTYPES_LINES_API __attribute__((visibility("default")))
#endif

#endif  // METRICSTYPES_LINES_EXPORT_HPP

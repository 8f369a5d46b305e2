// Symbol visibility for the line engine library (metricstypes::lines), built like the core
// library: hidden by default, METRICSTYPES_LINES_API on its public interface, empty in a static
// build (METRICSTYPES_STATIC, which the core library's target and pkg-config file carry). Its
// classes with virtual functions are visible as a whole, so that their type information is one
// across the library and its clients, which derive from them; their inline members stay hidden,
// and so do their private nested types (METRICSTYPES_LINES_LOCAL) with what is instantiated for
// them.
#ifndef METRICSTYPES_LINES_EXPORT_HPP
#define METRICSTYPES_LINES_EXPORT_HPP

#if defined(METRICSTYPES_STATIC) || !defined(__GNUC__)
#define METRICSTYPES_LINES_API
#define METRICSTYPES_LINES_LOCAL
#else
#define METRICSTYPES_LINES_API __attribute__((visibility("default")))
#define METRICSTYPES_LINES_LOCAL __attribute__((visibility("hidden")))
#endif

#endif  // METRICSTYPES_LINES_EXPORT_HPP

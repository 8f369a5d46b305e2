// Symbol visibility for libmetricstypes.
//
// The library is built with hidden visibility; METRICSTYPES_API marks the out-of-line functions
// that form the public interface of the shared library. A static build defines
// METRICSTYPES_STATIC for itself and its clients (through its CMake target and its pkg-config
// file), so the macro is empty and the library's symbols stay hidden inside a client's own
// shared library.
#ifndef METRICSTYPES_EXPORT_HPP
#define METRICSTYPES_EXPORT_HPP

#if defined(METRICSTYPES_STATIC) || !defined(__GNUC__)
#define METRICSTYPES_API
#else
#define METRICSTYPES_API __attribute__((visibility("default")))
#endif

#endif  // METRICSTYPES_EXPORT_HPP

// Symbol visibility for libmetricstypes.
//
// The library is built with hidden visibility; METRICSTYPES_API marks the
// out-of-line functions that form its public interface.
#ifndef METRICSTYPES_EXPORT_HPP
#define METRICSTYPES_EXPORT_HPP

#if defined(__GNUC__)
#define METRICSTYPES_API __attribute__((visibility("default")))
#else
#define METRICSTYPES_API
#endif

#endif  // METRICSTYPES_EXPORT_HPP

// Internal: the durations, time points and clocks of <chrono> that the public headers use.
// libstdc++ declares them in <bits/chrono.h>, apart from the calendar and chrono's text input
// and output, whose string streams would add about a third to the compile time of a client file
// that includes the library's headers. Other libraries give the whole of <chrono>. Not part of
// the interface: a client that uses more of <chrono> includes it.
#ifndef METRICSTYPES_DETAIL_CHRONO_HPP
#define METRICSTYPES_DETAIL_CHRONO_HPP

#include <version>

#if defined(__GLIBCXX__) && __has_include(<bits/chrono.h>)
#include <bits/chrono.h>
#else
#include <chrono>
#endif

#endif  // METRICSTYPES_DETAIL_CHRONO_HPP

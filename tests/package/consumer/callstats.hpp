// The client's own library: its interface shows libmetricstypes' types.
#ifndef CALLSTATS_HPP
#define CALLSTATS_HPP

#include <metricstypes/media_quality.hpp>

#include <string>

namespace callstats {

// "sessions=<transmit audio sessions> add1=<first session's add1>" of `total` with
// `interval` folded in.
std::string foldAndDescribe(metricstypes::MQEInterval total,
                            const metricstypes::MQEInterval& interval);

}  // namespace callstats

#endif  // CALLSTATS_HPP

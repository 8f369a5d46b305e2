// A file that only fills and merges records includes <metricstypes/media_quality.hpp> alone: it
// has == and a std::hash that agrees with it, and takes in neither the field tables nor the
// other families.
#include <metricstypes/media_quality.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <unordered_set>

#if defined(METRICSTYPES_FIELDS_HPP) || defined(METRICSTYPES_DETAIL_HASH_HPP) || \
    defined(METRICSTYPES_ANALYTICS_EVENT_HPP)
#error "<metricstypes/media_quality.hpp> takes in more than the records"
#endif

namespace metricstypes {
namespace {

MQEInterval intervalWithStream(std::uint32_t streamKey, tl::optional<double> optMax2) {
  MQEInterval interval;
  MQEIntervalSessionTransmitVideo& session = interval.transmitVideoSessions.emplace_back();
  session.summary.common.key = 1;
  session.summary.optMax2 = optMax2;
  session.streams.push_back({.key = streamKey});
  return interval;
}

TEST(LightHeader, RecordsHashAsTheyCompare) {
  const MQEInterval zero = intervalWithStream(7, 0.0);
  const MQEInterval negativeZero = intervalWithStream(7, -0.0);
  const MQEInterval otherStream = intervalWithStream(8, 0.0);
  const MQEInterval absent = intervalWithStream(7, tl::nullopt);
  ASSERT_EQ(zero, negativeZero);
  EXPECT_EQ(std::hash<MQEInterval>{}(zero), std::hash<MQEInterval>{}(negativeZero));
  EXPECT_NE(std::hash<MQEInterval>{}(zero), std::hash<MQEInterval>{}(otherStream));
  EXPECT_NE(std::hash<MQEInterval>{}(zero), std::hash<MQEInterval>{}(absent));

  const std::unordered_set<MQEInterval> distinct = {zero, negativeZero, otherStream, absent};
  EXPECT_EQ(distinct.size(), 3u);
  const std::unordered_set<MQEIntervalStreamTransmitVideo> streams = {
      zero.transmitVideoSessions[0].streams[0], otherStream.transmitVideoSessions[0].streams[0]};
  EXPECT_EQ(streams.size(), 2u);
}

}  // namespace
}  // namespace metricstypes

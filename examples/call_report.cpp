// Simulates a short call the way a client records it, and prints what a
// report would carry:
//   - four reporting intervals of two audio and two video sessions per
//     direction, each folded into a running total whose means weigh every
//     interval alike (ratio 1/n for the n-th interval);
//   - the call's diagnostic events, each rendered as one line;
//   - a UsageStatus analytics event with usage figures and a nested map.
//
// With `--intervals FILE` it also writes each interval it folds to FILE, one JSON line each,
// and with `--total FILE` the folded total as one JSON line: scripts/demo folds the first with
// metricstypes-tool and compares the tool's total with the second.
#include <metricstypes/metricstypes.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

using namespace metricstypes;

namespace {

constexpr int kIntervals = 4;
constexpr std::int64_t kIntervalMs = 60'000;

// Stream statistics that drift a little from one interval to the next.
MQEIntervalStreamTransmitCommon transmitCommon(int interval, std::uint32_t ssrc) {
  // Each figure drifts linearly with the interval number; for interval 3 this gives add1 1530,
  // mean1 51, max1 29 and latest3 "opus/48000", since odd intervals take the mono name and even
  // ones the stereo one.
  MQEIntervalStreamTransmitCommon common;
  common.latest1 = ssrc;
  common.add1 = 1500 + 10 * interval;  // packets sent
  common.mean1 = 48 + interval;        // bitrate, kbit/s
  common.max1 = 20 + 3 * interval;     // jitter peak, ms
  common.latest3 = interval % 2 ? "opus/48000" : "opus/48000/2";
  // The second payload type cycles through 97, 98 and 99 with interval % 3; interval 2, for
  // example, gives {96, 99}.
  common.union1 = {96, 97 + (interval % 3)};  // payload types seen
  return common;
}

// Sets optMax1 only in interval 2 (to 250) and leaves it empty otherwise. union1 alternates
// between 101 in odd intervals and 100 in even ones.
MQEIntervalStreamReceiveCommon receiveCommon(int interval, std::uint32_t ssrc) {
  MQEIntervalStreamReceiveCommon common;
  common.latest1 = ssrc;
  common.add1 = 1490 + 9 * interval;  // packets received
  common.add2 = interval;             // packets lost
  common.mean1 = 31 - interval;       // round trip, ms
  common.max1 = 12 + interval;        // jitter peak, ms
  common.optMax1 = interval == 2 ? tl::optional<std::int64_t>(250) : tl::nullopt;
  common.union1 = {100 + interval % 2};
  common.latest2 = "vp8";
  return common;
}

// Every interval carries sessions with keys 1 and 2 in each of the four arrays. Stream keys are
// derived from the session key: transmit audio 100/101 and 200/201, transmit video 200.., receive
// audio 300/301 and 600/601, and receive video 400/401 and 800/801.
MQEInterval simulateInterval(int n) {
  MQEInterval interval;
  interval.intervalNumber = static_cast<std::uint32_t>(n);
  interval.startTimeMs = n * kIntervalMs;
  interval.durationMs = kIntervalMs;
  for (const std::uint8_t key : {std::uint8_t{1}, std::uint8_t{2}}) {
    MQEIntervalSessionTransmitAudio txAudio;
    txAudio.summary.common.key = key;
    txAudio.summary.add1 = 3000 + n;
    txAudio.summary.mean1 = 64 - n;
    txAudio.summary.minNonZero1 = 40 + n;
    txAudio.summary.optMax2 = 0.5 + 0.1 * n;
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
      // The stream key doubles as the ssrc, so latest1 of every transmit audio stream equals its
      // own key.
      txAudio.streams.push_back({key * 100u + stream, transmitCommon(n, key * 100u + stream)});
    }
    interval.transmitAudioSessions.push_back(txAudio);

    MQEIntervalSessionTransmitVideo txVideo;
    txVideo.summary.common.key = key;
    txVideo.summary.add1 = 9000 + 100 * n;
    txVideo.summary.mean1 = 1200 + 25 * n;
    // A third stream starts in the second interval: the merge appends it.
    for (std::uint32_t stream = 0; stream < (n >= 2 ? 3u : 2u); ++stream) {
      MQEIntervalStreamTransmitVideo video;
      video.key = key * 200u + stream;
      video.common = transmitCommon(n, video.key);
      // Each stream gets a different minimum; interval 2, stream 2 gives 15 + 2 + 2 = 19.
      video.minNonZero1 = 15 + n + std::int64_t{stream};
      video.add1 = 30 * 60;  // frames
      txVideo.streams.push_back(video);
    }
    interval.transmitVideoSessions.push_back(txVideo);

    MQEIntervalSessionReceiveAudio rxAudio;
    rxAudio.summary.common.key = key;
    rxAudio.summary.add1 = 2990 + n;
    rxAudio.summary.mean1 = 60 - 2 * n;
    // This is 1 in odd intervals and 0 in even ones.
    rxAudio.summary.srtpUnprotectErrorDetails1.add1 = n % 2;
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
      rxAudio.streams.push_back({key * 300u + stream, receiveCommon(n, key * 300u + stream)});
    }
    interval.receiveAudioSessions.push_back(rxAudio);

    MQEIntervalSessionReceiveVideo rxVideo;
    rxVideo.summary.common.key = key;
    rxVideo.summary.add1 = 8800 + 90 * n;
    rxVideo.summary.mean1 = 1100 + 20 * n;
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
      MQEIntervalStreamReceiveVideo video;
      video.key = key * 400u + stream;
      video.common = receiveCommon(n, video.key);
      // Assigns a bool that is true only when n is 3.
      video.optMax1 = n == 3;  // a keyframe was requested in interval 3
      video.add1 = 29 * 60;
      rxVideo.streams.push_back(video);
    }
    interval.receiveVideoSessions.push_back(rxVideo);
  }
  return interval;
}

// Joins the values with ", " inside brackets; an empty vector gives "[]".
std::string listOf(const std::vector<std::int64_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The const char* operand is joined to the std::string returned by to_string, so the + is
    // string concatenation, not pointer arithmetic.
    text += (i ? ", " : "") + std::to_string(values[i]);
  }
  return text + "]";
}

// Works for any session type whose summary has common.key, add1 and mean1, and whose streams have
// key and a common with add1, mean1, max1 and union1.
template <class Session>
void printSessions(const char* title, const std::vector<Session>& sessions) {
  std::cout << "  " << title << ": " << sessions.size() << " sessions\n";
  for (const Session& session : sessions) {
    const auto& summary = session.summary;
    // int{} widens the byte-sized key so that it prints as a number rather than as a character.
    std::cout << "    session " << int{summary.common.key} << ": add1=" << summary.add1
              << " mean1=" << summary.mean1 << ", " << session.streams.size() << " streams\n";
    for (const auto& stream : session.streams) {
      const auto& common = stream.common;
      std::cout << "      stream " << std::setw(3) << stream.key << ": add1=" << common.add1
                << " mean1=" << common.mean1 << " max1=" << common.max1
                << " union1=" << listOf(common.union1) << '\n';
    }
  }
}

// Folds the simulated intervals, writing each (when `intervals` is open) and the total (when
// `totalOut` is open) as JSON lines.
void printMediaQuality(std::ofstream& intervals, std::ofstream& totalOut) {
  MQEInterval total;
  for (int n = 1; n <= kIntervals; ++n) {
    const MQEInterval interval = simulateInterval(n);
    // Each interval is written before it is folded, one JSON line per interval.
    if (intervals.is_open()) intervals << interval << '\n';
    // The ratios run 1, 0.5, 1/3 and 0.25. With these weights, transmit audio mean1 values of 63,
    // 62, 61 and 60 average to 61.5, as an equal-weight mean would.
    total.merge(interval, 1.0 / n);  // running mean: interval n weighs 1/n
  }
  // Written once, after all four intervals are folded, so the file holds only the final total.
  if (totalOut.is_open()) totalOut << total << '\n';
  std::cout << "Media quality, " << kIntervals << " intervals merged\n";
  printSessions("transmit audio", total.transmitAudioSessions);
  printSessions("transmit video", total.transmitVideoSessions);
  printSessions("receive audio", total.receiveAudioSessions);
  printSessions("receive video", total.receiveVideoSessions);
  // front() needs at least one session; every simulated interval brings keys 1 and 2, so both
  // arrays are non-empty.
  const auto& txSummary = total.transmitAudioSessions.front().summary;
  const auto& rxStream = total.receiveAudioSessions.front().streams.front().common;
  std::cout << "  transmit audio session 1: minNonZero1=" << txSummary.minNonZero1
            << " optMax2=" << txSummary.optMax2.value_or(0.0)
            << "; receive audio stream 300: optMax1=" << rxStream.optMax1.value_or(-1)
            << " latest2=" << rxStream.latest2 << "\n\n";
}

void printDiagnostics(std::chrono::system_clock::time_point callStart) {
  using Name = DiagnosticEvent::Name;
  const ClientError iceFailed(
      error::category::media, error::name::ice_failed, error::severity::non_fatal,
      ClientError::shown_to_user::no, "no candidate pair succeeded",
      error::client::to_int(error::client::error_code::ice_connectivity_timeout));
  const ClientError joinRejected(error::category::signaling, error::name::zelko_response,
                                 error::severity::fatal, ClientError::shown_to_user::yes,
                                 "join refused", 3001, 403);

  struct Milestone {
    double seconds;
    Name name;
    tl::optional<MediaType> media;
    std::vector<ClientError> errors;
  };
  // There are two join rounds, and the first response carries the fatal joinRejected. The ICE end
  // carries iceFailed twice, and both copies are kept in its error list.
  const std::vector<Milestone> milestones = {
      {0.0, Name::client_call_initiated, tl::nullopt, {}},
      {0.4, Name::client_zelko_join_request, tl::nullopt, {}},
      {0.9, Name::client_zelko_join_response, tl::nullopt, {joinRejected}},
      {1.2, Name::client_zelko_join_request, tl::nullopt, {}},
      {1.6, Name::client_zelko_join_response, tl::nullopt, {}},
      {1.7, Name::client_media_engine_ready, tl::nullopt, {}},
      {2.1, Name::client_ice_end, MediaType::audio, {iceFailed, iceFailed}},
      {2.3, Name::client_media_tx_start, MediaType::audio, {}},
      {2.3, Name::client_media_rx_start, MediaType::video, {}},
      {95.0, Name::client_share_floor_grant_request, MediaType::share, {}},
      {95.2, Name::client_share_floor_granted_local, MediaType::share, {}},
      {240.0, Name::client_call_leave, tl::nullopt, {}},
  };

  std::cout << "Diagnostic events\n";
  for (const Milestone& milestone : milestones) {
    // The cast truncates toward zero, so the product must land on a whole millisecond to keep the
    // offset exact.
    const auto at =
        callStart + std::chrono::milliseconds(static_cast<std::int64_t>(milestone.seconds * 1000));
    DiagnosticEvent event(milestone.name, at);
    event.mediaType = milestone.media;
    event.errors = milestone.errors;
    // Only the ICE end event gets a reachability status, and it is set through the setter call.
    if (milestone.name == Name::client_ice_end) {
      event.reachabilityStatus(ReachabilityStatus::partial_success);
    }
    // The offset is read back from event.time() rather than from milestone.seconds, so it shows
    // what the event actually stored. std::fixed and setprecision(1) persist on std::cout, so they
    // also govern the doubles printAnalytics prints later.
    const auto offset = std::chrono::duration<double>(event.time() - callStart).count();
    std::cout << "  +" << std::fixed << std::setprecision(1) << std::setw(5) << offset << "s  "
              << event.str() << '\n';
  }
  // These string forms come from the enum helpers directly; they are not read from any event.
  std::cout << "  (ice end: reachability "
            << reachabilityStatusString(ReachabilityStatus::partial_success) << ", media line "
            << protocolString(MediaLine::Protocol::udp) << " "
            << directionString(MediaLine::Direction::sendrecv) << " "
            << statusString(MediaLine::Status::succeeded) << ")\n\n";
}

// Prints a metric value; nested lists and maps are shown inline.
struct MetricPrinter : boost::static_visitor<> {
  void operator()(const Bool& b) const { std::cout << (b ? "true" : "false"); }
  void operator()(std::chrono::seconds s) const { std::cout << s.count() << "s"; }
  void operator()(const std::string& s) const { std::cout << '"' << s << '"'; }
  // The requires-clause limits this overload to arithmetic types. Exact matches on the
  // non-template overloads are preferred over it.
  template <class Number>
  void operator()(const Number& n) const requires std::is_arithmetic_v<Number> {
    std::cout << n;
  }
  template <class Element>
  void operator()(const std::vector<Element>& list) const {
    std::cout << '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::cout << (i ? ", " : "");
      (*this)(list[i]);
    }
    std::cout << ']';
  }
  // Dispatches the variant back into this same visitor, which is what lets nested map and list
  // values reach their overloads.
  void operator()(const MetricValue& value) const { boost::apply_visitor(*this, value); }
  // Entries print in the map's own iteration order, separated by ", " after the first.
  void operator()(const AnalyticsEvent::Metrics& map) const {
    std::cout << '{';
    const char* separator = "";
    for (const auto& [name, value] : map) {
      std::cout << separator << name << ": ";
      (*this)(value);
      separator = ", ";
    }
    std::cout << '}';
  }
};

void printAnalytics() {
  AnalyticsEvent usage(AnalyticsEvent::event_name::UsageStatus);
  // The metric name is the usage type's string form, and the value is a std::chrono::seconds.
  usage.add_metric(to_string(AnalyticsEvent::usage_type::in_call), std::chrono::seconds(240));
  usage.add_metric(to_string(AnalyticsEvent::usage_type::local_share_wireless),
                   std::chrono::seconds(145));
  usage.add_metric(to_string(AnalyticsEvent::usage_type::idle), std::chrono::seconds(3360));
  // "sum" holds a nested Metrics map, which itself contains a list and a further map.
  usage.add_metric("sum",
                   AnalyticsEvent::Metrics{
                       {"calls", 1LL},
                       {"shares", 1LL},
                       {"participants", std::vector<long long>{2, 3, 3}},
                       {"quality", AnalyticsEvent::Metrics{{"mos", 4.1}, {"poor", Bool(false)}}},
                   });
  usage.add_metric("in_call_minutes", 4);  // not an allowed name: dropped

  // The count excludes the dropped name, so it shows 4: in_call, local_share_wireless, idle and
  // sum.
  std::cout << "Analytics event " << to_string(usage.name()) << " (" << usage.get_metrics().size()
            << " metrics)\n";
  // The visitor's call operators are all const, so a const instance can print.
  const MetricPrinter print;
  for (const auto& [name, value] : usage.get_metrics()) {
    std::cout << "  " << name << " = ";
    print(value);
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::ofstream intervals;
  std::ofstream total;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Any other argument yields nullptr and therefore the usage message with exit code 2.
    std::ofstream* out = arg == "--intervals" ? &intervals : arg == "--total" ? &total : nullptr;
    // A flag given as the last argument has no file after it, so it is rejected the same way.
    if (!out || i + 1 == argc) {
      std::cerr << "usage: call_report [--intervals FILE] [--total FILE]\n";
      return 2;
    }
    // ++i consumes the file name, so the loop resumes at the next flag.
    out->open(argv[++i]);
    if (!out->is_open()) {
      std::cerr << "call_report: cannot write " << argv[i] << '\n';
      return 1;
    }
  }
  // The call start is taken after the arguments are parsed. Diagnostic offsets are measured from
  // this point.
  const auto callStart = std::chrono::system_clock::now();
  printMediaQuality(intervals, total);
  printDiagnostics(callStart);
  printAnalytics();
  // close() flushes the stream, so a failed write or flush shows up in fail() only after it.
  // Either case gives exit code 1, and reaching the end of main returns 0.
  for (std::ofstream* out : {&intervals, &total}) {
    if (!out->is_open()) continue;
    out->close();
    if (out->fail()) {
      std::cerr << "call_report: writing a JSON file failed\n";
      return 1;
    }
  }
}

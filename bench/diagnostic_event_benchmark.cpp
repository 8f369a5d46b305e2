// DiagnosticEvent's renderings and the enumeration string functions.
#include <benchmark/benchmark.h>

#include <array>

#include "metricstypes/diagnostic_event.hpp"
#include "string_function.hpp"

namespace {

using metricstypes::ClientError;
using metricstypes::DiagnosticEvent;
using metricstypes::H264CodecProfile;
using metricstypes::MediaLine;
using metricstypes::MediaType;
using metricstypes::ReachabilityStatus;
using metricstypes::Trigger;
namespace error = metricstypes::error;

// "name=client.ice.end mediaType=audio error=ice.failed error=zelko.response error=other"
void BM_DiagnosticEventStr(benchmark::State& state) {
  // The event is built once, outside the loop, so each iteration times only the str() rendering
  // and not construction or the error list's growth.
  DiagnosticEvent event(DiagnosticEvent::Name::client_ice_end);
  event.mediaType = MediaType::audio;
  // The three errors differ only in name; category, severity and shown_to_user are the same for
  // each, so the cost measured is three rendered error entries.
  for (const error::name name :
       {error::name::ice_failed, error::name::zelko_response, error::name::other}) {
    event.errors.emplace_back(error::category::media, name, error::severity::fatal,
                              ClientError::shown_to_user::no);
  }
  for (auto _ : state) {
    // Passing the returned string to DoNotOptimize keeps the rendering from being dropped as
    // unused work.
    benchmark::DoNotOptimize(event.str());
  }
}
BENCHMARK(BM_DiagnosticEventStr);

void BM_NameAsString(benchmark::State& state) {
  // Made const and built once; nameAsString must therefore be callable on a const event, and the
  // loop times only that call.
  const DiagnosticEvent event(DiagnosticEvent::Name::client_share_floor_grant_cancel_request);
  for (auto _ : state) {
    benchmark::DoNotOptimize(event.nameAsString());
  }
}
BENCHMARK(BM_NameAsString);

void BM_MediaTypeString(benchmark::State& state) {
  // The values in this array are the ones handed to convertInTurn with mediaTypeString; a
  // MediaType value left out of the array is not exercised here.
  convertInTurn(
      state, &metricstypes::mediaTypeString,
      std::array{MediaType::audio, MediaType::video, MediaType::share, MediaType::share_audio});
}
BENCHMARK(BM_MediaTypeString);

void BM_TriggerString(benchmark::State& state) {
  convertInTurn(state, &metricstypes::triggerString, std::array{Trigger::pairing, Trigger::vesk});
}
BENCHMARK(BM_TriggerString);

void BM_ProtocolString(benchmark::State& state) {
  using Protocol = MediaLine::Protocol;
  // The alias is local, as Protocol is nested in MediaLine; the same pattern holds for Direction,
  // Status and FailureReason below.
  convertInTurn(state, &metricstypes::protocolString,
                std::array{Protocol::udp, Protocol::tcp, Protocol::xtls});
}
BENCHMARK(BM_ProtocolString);

void BM_DirectionString(benchmark::State& state) {
  using Direction = MediaLine::Direction;
  convertInTurn(state, &metricstypes::directionString,
                std::array{Direction::inactive, Direction::sendrecv, Direction::sendonly,
                           Direction::recvonly});
}
BENCHMARK(BM_DirectionString);

void BM_StatusString(benchmark::State& state) {
  using Status = MediaLine::Status;
  convertInTurn(state, &metricstypes::statusString,
                std::array{Status::succeeded, Status::in_progress, Status::failed});
}
BENCHMARK(BM_StatusString);

void BM_FailureReasonString(benchmark::State& state) {
  using FailureReason = MediaLine::FailureReason;
  convertInTurn(state, &metricstypes::failureReasonString,
                std::array{FailureReason::network, FailureReason::transport,
                           FailureReason::rejected, FailureReason::timeout});
}
BENCHMARK(BM_FailureReasonString);

void BM_H264CodecProfileString(benchmark::State& state) {
  convertInTurn(state, &metricstypes::h264CodecProfileString,
                std::array{H264CodecProfile::BP, H264CodecProfile::CHP});
}
BENCHMARK(BM_H264CodecProfileString);

void BM_ReachabilityStatusString(benchmark::State& state) {
  // ReachabilityStatus values are listed from none to all_success, the same order as their names
  // suggest.
  convertInTurn(state, &metricstypes::reachabilityStatusString,
                std::array{ReachabilityStatus::none, ReachabilityStatus::all_false,
                           ReachabilityStatus::partial_success, ReachabilityStatus::all_success});
}
BENCHMARK(BM_ReachabilityStatusString);

}  // namespace

// BENCHMARK_MAIN defines main, which runs every benchmark registered above with BENCHMARK.
BENCHMARK_MAIN();

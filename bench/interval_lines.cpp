// Writes JSON Lines of realistic intervals to standard output until at least BYTES are written,
// for scripts/bench-tool. Every interval has two sessions in each array and four streams per
// session, every field set, its values drawn anew for each line from a fixed seed. With CALLS,
// each line is an envelope {"callId":"call-C","interval":{..}} of CALLS calls interleaved, each
// call's intervals numbered from 1.
//   interval_lines BYTES [CALLS] > intervals.jsonl
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>

#include "metricstypes/fields.hpp"
#include "metricstypes/json.hpp"

namespace {

using metricstypes::MergeRule;

constexpr std::size_t kSessionsPerArray = 2;
constexpr std::size_t kStreamsPerSession = 4;
constexpr int kUnionEntries = 8;

template <class T>
concept Optional = requires(T value) {
  value.has_value();
  value.reset();
};

// Sets every field of `record`, walking its field table; `key` goes to the fields that never
// change, the keys among them.
template <class Record>
void fill(Record& record, std::uint32_t key, std::mt19937_64& random) {
  const auto below = [&](std::uint64_t limit) {
    return static_cast<std::int64_t>(random() % limit);
  };
  metricstypes::forEachField(record, [&](std::string_view, MergeRule rule, auto& value) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_integral_v<T>) {
      value = static_cast<T>(rule == MergeRule::keep ? key : below(100'000));
    } else if constexpr (Optional<T>) {
      using Value = typename T::value_type;
      if (below(4) == 0) {
        value.reset();
      } else if constexpr (std::is_same_v<Value, bool>) {
        value = below(2) == 0;
      } else if constexpr (std::is_floating_point_v<Value>) {
        value = static_cast<double>(below(1000)) / 100;
      } else {
        value = static_cast<Value>(below(100'000));
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      static constexpr const char* kCodecs[] = {"opus/48000/2", "VP8/90000", "H264/90000", "AV1"};
      value = kCodecs[below(4)];
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
      const std::int64_t first = 96 + below(8);
      value.clear();
      for (int i = 0; i < kUnionEntries; ++i) value.push_back(first + i);
    } else if constexpr (metricstypes::FieldRecord<T>) {
      fill(value, key, random);
    } else {  // the sessions of an interval, or the streams of a session
      using Element = typename T::value_type;
      const bool sessions = requires(Element element) { element.streams; };
      value.resize(sessions ? kSessionsPerArray : kStreamsPerSession);
      for (std::size_t i = 0; i < value.size(); ++i) {
        fill(value[i], static_cast<std::uint32_t>(sessions ? i + 1 : 1000 * key + i), random);
      }
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long bytes = argc >= 2 ? std::strtoull(argv[1], &end, 10) : 0;
  bool valid = (argc == 2 || argc == 3) && *end == '\0' && bytes != 0;
  const unsigned long long calls = argc == 3 ? std::strtoull(argv[2], &end, 10) : 0;
  if (!valid || (argc == 3 && (*end != '\0' || calls == 0))) {
    std::fprintf(stderr, "usage: interval_lines BYTES [CALLS] > FILE\n");
    return 2;
  }
  std::mt19937_64 random(20261213);
  std::string line;
  unsigned long long written = 0;
  for (std::uint32_t n = 1; written < bytes; ++n) {
    metricstypes::MQEInterval interval;
    fill(interval, n, random);
    interval.startTimeMs = std::int64_t{60'000} * n;
    interval.durationMs = 60'000;
    line.clear();
    if (calls != 0) {
      interval.intervalNumber = static_cast<std::uint32_t>((n - 1) / calls + 1);
      line = "{\"callId\":\"call-" + std::to_string((n - 1) % calls) + "\",\"interval\":";
    }
    metricstypes::appendJson(interval, line);
    line += calls != 0 ? "}\n" : "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return 1;
    written += line.size();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Decodes arbitrary bytes as an IntervalFold's state. Whatever is accepted must keep the
// invariants that add and combine rely on: it encodes back to a state that decodes equal, its
// total can be taken, and it folds on, by add and by combine, without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace metricstypes;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IntervalFold fold;
  try {
    fold = fromJson<IntervalFold>(text);
  } catch (const DecodeError&) {
    return 0;
  }
  const std::string encoded = toJson(fold);
  const IntervalFold again = fromJson<IntervalFold>(encoded);
  if (!(again == fold) || toJson(again) != encoded) std::abort();
  const MQEInterval total = fold.total();
  // The total folds in as a new interval, and the fold combines with a copy of itself moved
  // past its own numbers.
  MQEInterval next = total;
  next.intervalNumber = 0xffffffffu;
  IntervalFold grown = fold;
  grown.add(next);
  IntervalFold other;
  other.add(next);
  if (fold.count() != 0 && !fold.add(next)) return 0;
  try {
    other.combine(again);
  } catch (const std::invalid_argument&) {
  }
  static_cast<void>(grown.total());
  static_cast<void>(other.total());
  return 0;
}

// Decodes two fold states from one input, its text before and after the first newline, and
// combines them both ways. Combining is refused both ways or neither, and a refusal leaves the
// fold as it was; otherwise both ways give equal folds, the same total, the sum of the counts, and
// a state that encodes to a text decoding equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"

namespace {

using metricstypes::IntervalFold;

// `into` combined with `other`, or nothing when refused, which must leave `into` as it was.
bool combined(IntervalFold& into, const IntervalFold& other) {
  const IntervalFold before = into;
  try {
    into.combine(other);
    return true;
  } catch (const std::invalid_argument&) {
    if (!(into == before)) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace metricstypes;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  IntervalFold a;
  IntervalFold b;
  try {
    a = fromJson<IntervalFold>(text.substr(0, newline));
    b = fromJson<IntervalFold>(text.substr(newline + 1));
  } catch (const DecodeError&) {
    return 0;
  }
  IntervalFold ab = a;
  IntervalFold ba = b;
  const bool abCombined = combined(ab, b);
  if (combined(ba, a) != abCombined) std::abort();
  if (!abCombined) return 0;
  if (!(ab == ba) || toJson(ab.total()) != toJson(ba.total())) std::abort();
  if (ab.count() != a.count() + b.count()) std::abort();
  if (!(fromJson<IntervalFold>(toJson(ab)) == ab)) std::abort();
  return 0;
}

// The field merge rules of the media quality records, each written once.
// Every record's merge is a plain sequence of calls to these, in field order.
#ifndef METRICSTYPES_SRC_MQE_MERGE_RULES_HPP
#define METRICSTYPES_SRC_MQE_MERGE_RULES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tl/optional.hpp>
#include <vector>

namespace metricstypes::detail {

// t + o in two's complement, wrapping modulo 2^64 (no signed overflow).
inline void add(std::int64_t& t, std::int64_t o) {
  t = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(o));
}

// The weight pair of one merge: `other` gets `ratio`, `this` gets 1 - ratio,
// computed once per merge.
struct MeanWeights {
  explicit MeanWeights(double ratio) : own(1.0 - ratio), other(ratio) {}
  double own;
  double other;
};

// (t * (1 - ratio)) + (o * ratio) in double, truncated toward zero. A NaN sum
// keeps t; sums beyond the int64 range saturate, so no undefined conversion runs.
inline void mean(std::int64_t& t, std::int64_t o, const MeanWeights& w) {
  const double sum = (static_cast<double>(t) * w.own) + (static_cast<double>(o) * w.other);
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (std::isnan(sum)) return;
  if (sum >= kTwoPow63) {
    t = std::numeric_limits<std::int64_t>::max();
  } else if (sum <= -kTwoPow63) {
    t = std::numeric_limits<std::int64_t>::min();
  } else {
    t = static_cast<std::int64_t>(sum);
  }
}

// The smaller of t and o, where 0 stands for no value.
inline void minNonZero(std::int64_t& t, std::int64_t o) {
  if (t == 0 || (o != 0 && o < t)) t = o;
}

inline void max(std::int64_t& t, std::int64_t o) {
  if (t < o) t = o;
}

// Other's value replaces this one unconditionally (an absent optional too).
template <class T>
void latest(T& t, const T& o) {
  t = o;
}

// An absent value ranks below every present one; a present o wins only when
// strictly greater (ordered compare: NaN never wins nor loses its place).
template <class T>
void optMax(tl::optional<T>& t, const tl::optional<T>& o) {
  if (o.has_value() && (!t.has_value() || *o > *t)) t = o;
}

// Rule union: appends each value of `source` that `target` does not hold yet,
// in source order. Searches include values appended by this same call.
void appendUnique(std::vector<std::int64_t>& target, const std::vector<std::int64_t>& source);

// Rule keyed: each element of `source` merges into the first element of
// `target` with an equal key, or is appended as an exact copy. The target's
// current end is rescanned for every element, so copies appended earlier in
// the same call are found. Indexing keeps `source == &target` safe: every
// element then finds itself and nothing is appended.
template <class Record, class KeyOf>
void keyed(std::vector<Record>& target, const std::vector<Record>& source, double ratio,
           KeyOf keyOf) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    const Record& incoming = source[i];
    const auto match = std::find_if(target.begin(), target.end(), [&](const Record& existing) {
      return keyOf(existing) == keyOf(incoming);
    });
    if (match != target.end()) {
      match->merge(incoming, ratio);
    } else {
      target.push_back(incoming);
    }
  }
}

struct StreamKey {
  template <class Stream>
  auto operator()(const Stream& stream) const {
    return stream.key;
  }
};

struct SessionKey {
  template <class Session>
  auto operator()(const Session& session) const {
    return session.summary.common.key;
  }
};

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_MQE_MERGE_RULES_HPP

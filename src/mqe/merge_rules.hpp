// The field merge rules of the media quality records, each written once.
// Every record's merge is a plain sequence of calls to these, in field order.
#ifndef METRICSTYPES_SRC_MQE_MERGE_RULES_HPP
#define METRICSTYPES_SRC_MQE_MERGE_RULES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tl/optional.hpp>
#include <type_traits>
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
  // One test for the usual case; NaN fails it and every test below.
  if (sum > -kTwoPow63 && sum < kTwoPow63) {
    t = static_cast<std::int64_t>(sum);
  } else if (sum >= kTwoPow63) {
    t = std::numeric_limits<std::int64_t>::max();
  } else if (sum <= -kTwoPow63) {
    t = std::numeric_limits<std::int64_t>::min();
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

// Rule latest on strings. A text equal to other's, as it mostly is from one
// interval to the next, is left in place: comparing costs less than copying.
inline void latest(std::string& t, const std::string& o) {
  if (t != o) t = o;
}

// An absent value ranks below every present one; a present o wins only when
// strictly greater (ordered compare: NaN never wins nor loses its place).
template <class T>
void optMax(tl::optional<T>& t, const tl::optional<T>& o) {
  if (o.has_value() && (!t.has_value() || *o > *t)) t = o;
}

// The general case of rule unionOf: appends each value of `source` that
// `target` does not hold yet, in source order. Searches include values
// appended by this same call.
void appendMissing(std::vector<std::int64_t>& target, const std::vector<std::int64_t>& source);

// Rule unionOf: appends each value of `source` that `target` does not hold yet,
// in source order. When `source` repeats the target's leading values in the
// same order, as it does from one interval to the next, every value is found
// where it stands and nothing is searched.
inline void appendUnique(std::vector<std::int64_t>& target,
                         const std::vector<std::int64_t>& source) {
  if (source.size() <= target.size() && std::equal(source.begin(), source.end(), target.begin())) {
    return;
  }
  appendMissing(target, source);
}

// Appends `incoming` to `target`, element `i` of `count` coming from one merge. When the target
// is full it gets room for this element and every later one, and at least double its present
// size: the appends of one call reallocate at most once, and a vector that gains an element per
// merge still grows geometrically. A failure leaves the target as it was.
template <class Record>
void appendCopy(std::vector<Record>& target, const Record& incoming, std::size_t i,
                std::size_t count) {
  if (target.size() == target.capacity()) {
    target.reserve(std::max(target.size() + (count - i), 2 * target.size()));
  }
  target.push_back(incoming);
}

// From this many source elements on, rule keyed finds each element's match through an index
// instead of a scan of the target.
inline constexpr std::size_t kKeyedIndexFrom = 128;

// Rule keyed through an index, for sources of many elements: the results of the scan below, in
// time that grows as n log n rather than with the square. The elements of both arrays, sorted by
// key and then by position (target first), fall into runs of equal keys; the head of each run
// is the element the run's source elements merge into: the first target element with that key,
// or else the appended copy of the first source element with it; with `source == &target` every
// run is headed by a target element, so nothing is appended. The index is built before anything
// changes, so that a failure to allocate it leaves the target as it was.
template <class Record, class MergeElement>
void keyedIndexed(std::vector<Record>& target, const std::vector<Record>& source,
                  MergeElement mergeElement) {
  using Key = std::remove_cvref_t<decltype(keyOf(source.front()))>;
  // A target element's index, or the target's size + a source element's index.
  struct Entry {
    Key key;
    std::size_t position;
  };
  const std::size_t targetCount = target.size();
  const std::size_t count = source.size();
  std::vector<Entry> entries;
  entries.reserve(targetCount + count);
  for (std::size_t i = 0; i < targetCount; ++i) entries.push_back({keyOf(target[i]), i});
  for (std::size_t i = 0; i < count; ++i) entries.push_back({keyOf(source[i]), targetCount + i});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key < b.key || (a.key == b.key && a.position < b.position);
  });
  // The head of each source element's run; a source element's own position when it is the head.
  std::vector<std::size_t> into(count);
  for (auto run = entries.begin(); run != entries.end();) {
    const auto runEnd =
        std::find_if(run, entries.end(), [&](const Entry& entry) { return entry.key != run->key; });
    for (auto entry = run; entry != runEnd; ++entry) {
      if (entry->position >= targetCount) into[entry->position - targetCount] = run->position;
    }
    run = runEnd;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = into[i];
    if (at == targetCount + i) {
      appendCopy(target, source[i], i, count);
      into[i] = target.size() - 1;  // where the later elements of its run find the copy
      continue;
    }
    if (at >= targetCount) at = into[at - targetCount];
    mergeElement(target[at], source[i]);
  }
}

// Rule keyed: each element of `source` merges, by `mergeElement(existing, incoming)`, into the
// first element of `target` with an equal key, or is appended as an exact copy. The target's
// current end is rescanned for every element, so copies appended earlier in the same call are
// found. Indexing keeps `source == &target` safe: every element then finds itself, nothing is
// appended and the count stays right. Sources of kKeyedIndexFrom elements or more take
// keyedIndexed, with the same results.
template <class Record, class MergeElement>
void keyed(std::vector<Record>& target, const std::vector<Record>& source,
           MergeElement mergeElement) {
  const std::size_t count = source.size();
  if (count >= kKeyedIndexFrom) [[unlikely]] {
    keyedIndexed(target, source, mergeElement);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Record& incoming = source[i];
    // A plain scan: on the few elements of a session's or an interval's
    // array it costs less than std::find_if's unrolled loop.
    Record* match = nullptr;
    for (Record& existing : target) {
      if (keyOf(existing) == keyOf(incoming)) {
        match = &existing;
        break;
      }
    }
    if (match) {
      mergeElement(*match, incoming);
      continue;
    }
    appendCopy(target, incoming, i, count);
  }
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_MQE_MERGE_RULES_HPP

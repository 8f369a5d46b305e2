// Records the tests build again and again: small intervals and sessions for the merge tests,
// streams whose copies allocate, a plain client error, and any media quality record with every
// field set to a value of its own.
#ifndef METRICSTYPES_TESTS_SUPPORT_SAMPLE_RECORDS_HPP
#define METRICSTYPES_TESTS_SUPPORT_SAMPLE_RECORDS_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "metricstypes/client_error.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/media_quality.hpp"

namespace metricstypes::test_support {

template <class Tuple>
struct TestTypesOf;
template <class... T>
struct TestTypesOf<std::tuple<T...>> {
  using type = ::testing::Types<T...>;
};

// The types of `std::tuple<JsonType<T>...>` that have field tables, as ::testing::Types.
template <class... T>
auto fieldRecordsOf(const std::tuple<JsonType<T>...>&) ->
    typename TestTypesOf<decltype(std::tuple_cat(
        std::declval<std::conditional_t<FieldRecord<T>, std::tuple<T>, std::tuple<>>>()...))>::type;

// The fifteen media quality records, for the tests that run on each of them.
using MediaQualityRecords = decltype(fieldRecordsOf(jsonTypes));

// Longer than any small-string buffer, so that copying it allocates.
inline const std::string kLongText = "a text well beyond any small-string buffer";

// A fatal media error shown to the user, with no details.
ClientError plainError();

// A transmit audio stream with the given key, `common.mean1` and `common.add1`, whose
// `common.union1` holds the key.
MQEIntervalStreamTransmitAudio audioStream(std::uint32_t key, std::int64_t mean,
                                           std::int64_t add = 1);

// A small interval with sessions of keys `firstKey` and `firstKey + 1` in all four arrays,
// every session carrying one stream with a string or a list, and values derived from `base`:
// intervalNumber `base`, startTimeMs `base * 1000`; per session of key k, transmit audio
// summary add1 `base + 1` and mean1 `base + 100` with audioStream(10 k, base + 10); transmit
// video summary add2 `base + 2`, stream k with latest3 "vp<base>" and add13 `base`; receive
// audio summary add3 `base + 3`, stream k with union1 {base, k}; receive video summary add4
// `base + 4`, stream k with mean3 `base + 50` and optMax1 `k == 1`.
MQEInterval sampleInterval(std::int64_t base, std::uint8_t firstKey = 1);

// Gives a stream's common part a string and a list of two values, both on the heap.
void giveHeapParts(MQEIntervalStreamTransmitCommon& common);
void giveHeapParts(MQEIntervalStreamReceiveCommon& common);

// A stream whose copy allocates for its string and its list.
template <class Stream>
Stream streamWithHeapParts(std::uint32_t key) {
  Stream stream;
  stream.key = key;
  giveHeapParts(stream.common);
  return stream;
}

// A session with the given summary key, summary add1 and streams.
template <class Session>
Session session(std::uint8_t key, std::int64_t add1,
                std::vector<typename decltype(Session::streams)::value_type> streams) {
  Session result;
  result.summary.common.key = key;
  result.summary.add1 = add1;
  result.streams = std::move(streams);
  return result;
}

namespace detail {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<tl::optional<T>> = true;

template <class T>
inline constexpr bool isKeyedArray = false;
template <FieldRecord Element>
inline constexpr bool isKeyedArray<std::vector<Element>> = true;

// Hands each field it fills the next number of one sequence, brought into the field's range, so
// that fields hold values of their own; each seed starts the sequence elsewhere.
class FieldFiller {
 public:
  explicit FieldFiller(std::uint64_t seed) : next_(seed * 1'000'003 + 1) {}

  template <class T>
  void fill(T& value) {
    if constexpr (FieldRecord<T>) {
      forEachField(value,
                   [this](std::string_view, MergeRule, auto& member) { this->fill(member); });
    } else if constexpr (isKeyedArray<T>) {
      value.resize(2);
      for (auto& element : value) fill(element);
      // Never 0: a key holds a value of its own too.
      if (keyOf(value[1]) == keyOf(value[0]) && ++keyOf(value[1]) == 0) ++keyOf(value[1]);
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
      value.clear();
      for (int i = 0; i < 3; ++i) fill(value.emplace_back());
    } else if constexpr (isOptional<T>) {
      fill(value.emplace());
    } else if constexpr (std::is_same_v<T, std::string>) {
      value = "text " + std::to_string(take());
    } else if constexpr (std::is_same_v<T, bool>) {
      value = take() % 2 == 1;
    } else if constexpr (std::is_floating_point_v<T>) {
      value = static_cast<T>(take()) + 0.25;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      // Odd numbers negative, so that both signs occur.
      const auto number = static_cast<std::int64_t>(take());
      value = number % 2 == 1 ? -number : number;
    } else {
      static_assert(std::is_unsigned_v<T>, "a field type the filler does not know");
      // 1 to the type's maximum: never 0.
      value = static_cast<T>(1 + take() % std::numeric_limits<T>::max());
    }
  }

 private:
  std::uint64_t take() { return next_++; }

  std::uint64_t next_;
};

}  // namespace detail

// Sets every field of `record` to a value that differs from its default and from every other
// field's, derived from `seed`: nested records recursed, optionals present, strings and lists
// non-empty, and each keyed array given two elements with distinct keys, themselves filled.
// Records filled from two consecutive seeds differ in every field.
template <FieldRecord Record>
void fillEveryField(Record& record, std::uint64_t seed) {
  detail::FieldFiller(seed).fill(record);
}

template <FieldRecord Record>
Record everyFieldSet(std::uint64_t seed) {
  Record record;
  fillEveryField(record, seed);
  return record;
}

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_SAMPLE_RECORDS_HPP

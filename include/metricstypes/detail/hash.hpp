// Internal: the one rule by which the library's std::hash specializations combine the hashes of
// a value's parts. Not part of the interface; it may change between versions.
#ifndef METRICSTYPES_DETAIL_HASH_HPP
#define METRICSTYPES_DETAIL_HASH_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <tl/optional.hpp>

#include "metricstypes/detail/chrono.hpp"

namespace metricstypes::detail {

// The seed every combined hash starts from.
inline constexpr std::size_t kHashSeed = 0x6d65747269637479;

// Folds `part` into `seed`. The finalizer is a bijection of 64-bit values and the step adds
// `part` to the state before it, so changing any one part of a sequence always changes the
// result, and the order of the parts counts.
constexpr std::size_t hashCombine(std::size_t seed, std::size_t part) noexcept {
  std::uint64_t x = std::uint64_t{seed} + 0x9e3779b97f4a7c15 + std::uint64_t{part};
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<tl::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class Allocator>
struct IsVector<std::vector<T, Allocator>> : std::true_type {};

template <class T>
struct IsDuration : std::false_type {};
template <class Rep, class Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

template <class T>
struct IsTimePoint : std::false_type {};
template <class Clock, class Duration>
struct IsTimePoint<std::chrono::time_point<Clock, Duration>> : std::true_type {};

// A hash of `value` that agrees with its ==: integers and enumerations by value, -0.0 like 0.0,
// an optional by presence and value, a vector by size and elements in order, a duration or time
// point by its count; any other type by its std::hash.
template <class T>
std::size_t hashValue(const T& value) noexcept {
  if constexpr (std::is_enum_v<T>) {
    return hashValue(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    return static_cast<std::size_t>(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    // == holds between 0.0 and -0.0: both hash as 0.0. NaN never equals itself and may hash
    // anything.
    const double number = value == 0 ? 0.0 : static_cast<double>(value);
    return static_cast<std::size_t>(std::bit_cast<std::uint64_t>(number));
  } else if constexpr (IsOptional<T>::value) {
    return value ? hashCombine(1, hashValue(*value)) : 0;
  } else if constexpr (IsVector<T>::value) {
    std::size_t seed = hashCombine(kHashSeed, value.size());
    for (const auto& element : value) seed = hashCombine(seed, hashValue(element));
    return seed;
  } else if constexpr (IsDuration<T>::value) {
    return hashValue(value.count());
  } else if constexpr (IsTimePoint<T>::value) {
    return hashValue(value.time_since_epoch());
  } else {
    return std::hash<T>{}(value);
  }
}

// Combines the hashes of `parts`, in order.
template <class... Parts>
std::size_t hashAll(const Parts&... parts) noexcept {
  std::size_t seed = kHashSeed;
  ((seed = hashCombine(seed, hashValue(parts))), ...);
  return seed;
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_DETAIL_HASH_HPP

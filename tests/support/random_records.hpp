// Random media quality records through the field tables, drawn to meet the edges of the rules:
// keys from a small set, so that sessions and streams collide, also within one array; integers
// near 0 and at both ends of their range; doubles that are NaN, infinite or signed zeros; union
// lists with repeated values; optionals and strings that come and go.
#ifndef METRICSTYPES_TESTS_SUPPORT_RANDOM_RECORDS_HPP
#define METRICSTYPES_TESTS_SUPPORT_RANDOM_RECORDS_HPP

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "metricstypes/fields.hpp"

namespace metricstypes::test_support {

class RandomRecords {
 public:
  explicit RandomRecords(std::uint64_t seed) : rng_(seed) {}

  // A record with every field drawn, arrays of up to `maxElements` elements.
  template <FieldRecord Record>
  Record record() {
    Record value;
    fill(value);
    return value;
  }

  std::uint64_t below(std::uint64_t bound) { return rng_() % bound; }

  std::mt19937_64& engine() { return rng_; }

  std::size_t maxElements = 3;

 private:
  template <class T>
  void fill(T& value) {
    if constexpr (FieldRecord<T>) {
      forEachField(value, [this](std::string_view name, MergeRule, auto& member) {
        using Member = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_unsigned_v<Member>) {
          if (name == "key") {
            member = static_cast<Member>(1 + below(3));
            return;
          }
        }
        this->fill(member);
      });
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
      value.resize(below(5));
      for (auto& element : value) element = static_cast<std::int64_t>(below(5)) - 2;
    } else if constexpr (requires { value.emplace_back(); }) {
      value.resize(below(maxElements + 1));
      for (auto& element : value) fill(element);
    } else if constexpr (requires { value.has_value(); }) {
      value.reset();
      if (below(3) != 0) fill(value.emplace());
    } else if constexpr (std::is_same_v<T, std::string>) {
      static constexpr std::string_view kTexts[] = {"", "a", "opus", "a text longer than SSO"};
      value = kTexts[below(4)];
    } else if constexpr (std::is_same_v<T, bool>) {
      value = below(2) == 1;
    } else if constexpr (std::is_same_v<T, double>) {
      constexpr double kInf = std::numeric_limits<double>::infinity();
      static constexpr double kDoubles[] = {0.0, -0.0, 1.5, -2.25, 1e300, kInf, -kInf};
      const auto pick = below(9);
      value = pick < 7 ? kDoubles[pick] : pick == 7 ? std::nan("") : -std::nan("1");
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      using Limits = std::numeric_limits<std::int64_t>;
      switch (below(6)) {
        case 0:
          value = Limits::max() - static_cast<std::int64_t>(below(2));
          break;
        case 1:
          value = Limits::min() + static_cast<std::int64_t>(below(2));
          break;
        case 2:
          value = 0;
          break;
        default:
          value = static_cast<std::int64_t>(below(2001)) - 1000;
      }
    } else {
      static_assert(std::is_unsigned_v<T>);
      value = below(4) == 0 ? std::numeric_limits<T>::max() : static_cast<T>(below(100));
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_RANDOM_RECORDS_HPP

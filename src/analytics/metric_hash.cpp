// Hashes of metric trees, computed without recursion.
//
// A tree is hashed as the sequence of its values in pre-order: each value contributes its
// alternative, then its scalar value, or the size of its list or map followed by the elements
// (map entries by name, then value). Sizes make the sequence determine the tree, so trees that
// differ in shape hash differently as well as trees that differ in a value.
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/detail/hash.hpp"

namespace metricstypes {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

class TreeHasher {
 public:
  // Hashes `value` and everything below it.
  void value(const MetricValue& value) {
    enter(value);
    drain();
  }

  // Hashes `map` and everything below it.
  void map(const Metrics& map) {
    enter(map);
    drain();
  }

  std::size_t result() const { return seed; }

 private:
  // The elements of a list or a map not hashed yet.
  struct ListRange {
    const MetricValue* next;
    const MetricValue* end;
  };
  struct MapRange {
    Metrics::const_iterator next;
    Metrics::const_iterator end;
  };

  void add(std::size_t part) { seed = detail::hashCombine(seed, part); }

  // Hashes the alternative of `value` and its scalar or flat list, or, for a nested list or map,
  // its size, putting its elements on the work list.
  void enter(const MetricValue& value) {
    add(static_cast<std::size_t>(value.which()));
    boost::apply_visitor(
        [this](const auto& held) {
          using Held = std::remove_cvref_t<decltype(held)>;
          if constexpr (std::is_same_v<Held, MetricList> || std::is_same_v<Held, Metrics>) {
            enter(held);
          } else {
            add(detail::hashValue(held));
          }
        },
        value);
  }

  void enter(const MetricList& list) {
    add(list.size());
    if (!list.empty()) pending.emplace_back(ListRange{list.data(), list.data() + list.size()});
  }

  void enter(const Metrics& map) {
    add(map.size());
    if (!map.empty()) pending.emplace_back(MapRange{map.begin(), map.end()});
  }

  // Hashes the pending elements, last entered first. A container is dropped from the work list
  // before its last element is entered, so a chain of single nested values, however long, keeps
  // the list short.
  void drain() {
    while (!pending.empty()) {
      const MetricValue* next;
      bool last;
      if (auto* list = std::get_if<ListRange>(&pending.back())) {
        next = list->next++;
        last = list->next == list->end;
      } else {
        auto& map = std::get<MapRange>(pending.back());
        add(detail::hashValue(map.next->first));
        next = &map.next->second;
        last = ++map.next == map.end;
      }
      if (last) pending.pop_back();
      enter(*next);
    }
  }

  std::size_t seed = detail::kHashSeed;
  std::vector<std::variant<ListRange, MapRange>> pending;
};

}  // namespace

std::size_t metricHash(const MetricValue& value) {
  TreeHasher hasher;
  hasher.value(value);
  return hasher.result();
}

std::size_t metricHash(const Metrics& metrics) {
  TreeHasher hasher;
  hasher.map(metrics);
  return hasher.result();
}

}  // namespace metricstypes

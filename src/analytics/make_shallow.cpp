#include "analytics/make_shallow.hpp"

#include <iterator>
#include <type_traits>
#include <utility>

namespace metricstypes::detail {
namespace {

// Keeps no order: every key is equivalent to every other, so an entry goes in at the end and
// comes out there in constant time.
struct NoOrder {
  bool operator()(const std::string&, const std::string&) const noexcept { return false; }
};

// Map entries taken out of the maps they were in. The node handles of a Metrics map fit, so an
// entry moves between them without allocating, whatever its key.
using Entries = std::multimap<std::string, MetricValue, NoOrder>;
static_assert(std::is_same_v<Metrics::node_type, Entries::node_type>);

// The lists and maps still to release. Nothing here allocates: vectors and maps change hands by
// swapping, map entries by node handles. Everything held is destroyed only once it holds no list
// or map with elements, so each destruction recurses one level.
//
// A list is released from its back. An element holding a non-empty list is entered rather than
// destroyed: the list being left moves to `parents`, and the element, which stays at its back,
// takes over what `parents` held. Lists waiting for their nested ones to be released thus form a
// chain through their last elements, and leaving an emptied list follows that chain back. A map
// gives away its entries that hold non-empty lists or maps to `entries` and is then shallow.
class Release {
 public:
  // Releases `list` in place of `current`, which is empty.
  void takeList(MetricList& list) noexcept { current.swap(list); }

  // Moves the entries of `map` whose values hold non-empty lists or maps into `entries`.
  void takeNestedEntries(Metrics& map) noexcept {
    for (auto entry = map.begin(); entry != map.end();) {
      const auto next = std::next(entry);
      if (holdsNested(entry->second)) entries.insert(entries.end(), map.extract(entry));
      entry = next;
    }
  }

  // Releases everything taken.
  void run() noexcept {
    for (;;) {
      if (!current.empty()) {
        MetricValue& last = current.back();
        if (auto* list = boost::get<MetricList>(&last); list != nullptr && !list->empty()) {
          list->swap(parents);
          current.swap(parents);
          continue;
        }
        if (auto* map = boost::get<Metrics>(&last)) takeNestedEntries(*map);
        current.pop_back();
      } else if (!parents.empty()) {
        // `current` is empty, so `parents` is too after this swap, until it takes the rest of the
        // chain back from the last element, which is then an empty list.
        current.swap(parents);
        parents.swap(boost::get<MetricList>(current.back()));
        current.pop_back();
      } else if (!entries.empty()) {
        auto entry = entries.extract(std::prev(entries.end()));
        MetricValue& value = entry.mapped();
        if (auto* list = boost::get<MetricList>(&value)) {
          takeList(*list);
        } else {
          takeNestedEntries(boost::get<Metrics>(value));
        }
      } else {
        return;
      }
    }
  }

 private:
  // The list being released.
  MetricList current;
  // The list `current` is nested in, if any: its last element holds the next list out.
  MetricList parents;
  // Map entries whose values hold non-empty lists or maps.
  Entries entries;
};

}  // namespace

void makeEntriesShallow(Metrics& metrics) noexcept {
  for (auto& entry : metrics) makeShallow(entry.second);
}

}  // namespace metricstypes::detail

namespace metricstypes {

void makeShallow(MetricValue& value) noexcept {
  using detail::MetricList;
  using detail::Metrics;
  detail::Release release;
  if (auto* list = boost::get<MetricList>(&value)) {
    release.takeList(*list);
  } else if (auto* map = boost::get<Metrics>(&value)) {
    release.takeNestedEntries(*map);
    map->clear();
  }
  release.run();
}

}  // namespace metricstypes

#include "analytics/copy_and_compare.hpp"

#include <cstddef>
#include <utility>

namespace metricstypes::detail {
namespace {

// Copies a tree one level at a time: an element that holds a list or map with elements is first
// copied as an empty list or map of its alternative, then filled when its turn comes.
class TreeCopy {
 public:
  // Appends copies of the elements of `source` to `copy`. The room is reserved first, so that an
  // element's place stays put until it is filled.
  void copyLevel(const MetricList& source, MetricList& copy) {
    copy.reserve(source.size());
    for (const MetricValue& element : source) {
      copyElement(element, [&](auto&& value) -> MetricValue& {
        return copy.emplace_back(std::forward<decltype(value)>(value));
      });
    }
  }

  // Inserts copies of the entries of `source` into `copy`, which is empty.
  void copyLevel(const Metrics& source, Metrics& copy) {
    for (const auto& entry : source) {
      copyElement(entry.second, [&](auto&& value) -> MetricValue& {
        return copy.emplace_hint(copy.end(), entry.first, std::forward<decltype(value)>(value))
            ->second;
      });
    }
  }

  // Fills every list and map left empty so far.
  void run() {
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      if (const auto* list = boost::get<MetricList>(next.source)) {
        copyLevel(*list, boost::get<MetricList>(*next.copy));
      } else {
        copyLevel(boost::get<Metrics>(*next.source), boost::get<Metrics>(*next.copy));
      }
    }
  }

 private:
  // A list or map, and its copy still empty.
  struct Pending {
    const MetricValue* source;
    MetricValue* copy;
  };

  // Adds through `emplace` a copy of `element`, whole if that recurses one level only.
  template <class Emplace>
  void copyElement(const MetricValue& element, Emplace emplace) {
    if (!holdsNested(element)) {
      emplace(element);
      return;
    }
    MetricValue& copy =
        boost::get<MetricList>(&element) != nullptr ? emplace(MetricList()) : emplace(Metrics());
    pending.push_back({&element, &copy});
  }

  std::vector<Pending> pending;
};

// Compares two trees one level at a time: a pair of elements that hold lists or maps with
// elements is compared when its turn comes.
class TreeEquality {
 public:
  bool sameLevel(const MetricList& a, const MetricList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameElement(a[i], b[i])) return false;
    }
    return true;
  }

  bool sameLevel(const Metrics& a, const Metrics& b) {
    if (a.size() != b.size()) return false;
    for (auto entryA = a.begin(), entryB = b.begin(); entryA != a.end(); ++entryA, ++entryB) {
      if (entryA->first != entryB->first || !sameElement(entryA->second, entryB->second)) {
        return false;
      }
    }
    return true;
  }

  // Whether every pair left to compare is equal.
  bool run() {
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      const bool same =
          boost::get<MetricList>(next.a) != nullptr
              ? sameLevel(boost::get<MetricList>(*next.a), boost::get<MetricList>(*next.b))
              : sameLevel(boost::get<Metrics>(*next.a), boost::get<Metrics>(*next.b));
      if (!same) return false;
    }
    return true;
  }

 private:
  // Two lists or two maps, not yet compared.
  struct Pending {
    const MetricValue* a;
    const MetricValue* b;
  };

  // Whether `a` and `b` may be equal: false when they differ on this level.
  bool sameElement(const MetricValue& a, const MetricValue& b) {
    if (a.which() != b.which()) return false;
    if (!holdsNested(a) && !holdsNested(b)) return a == b;
    pending.push_back({&a, &b});
    return true;
  }

  std::vector<Pending> pending;
};

}  // namespace

Metrics copyMetrics(const Metrics& source) {
  Metrics copy;
  try {
    TreeCopy treeCopy;
    treeCopy.copyLevel(source, copy);
    treeCopy.run();
  } catch (...) {
    makeEntriesShallow(copy);
    throw;
  }
  return copy;
}

bool equalMetrics(const Metrics& a, const Metrics& b) {
  TreeEquality equality;
  return equality.sameLevel(a, b) && equality.run();
}

}  // namespace metricstypes::detail

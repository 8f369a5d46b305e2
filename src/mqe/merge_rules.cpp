#include "mqe/merge_rules.hpp"

namespace metricstypes::detail {

void appendMissing(std::vector<std::int64_t>& target, const std::vector<std::int64_t>& source) {
  // Indexes, not iterators: `source` may be `target` itself, and appends may
  // reallocate the target.
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::int64_t value = source[i];
    if (std::find(target.begin(), target.end(), value) == target.end()) target.push_back(value);
  }
}

}  // namespace metricstypes::detail

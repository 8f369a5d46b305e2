/*
 * Runs each string function in a death test on the first value past its enumeration and on -1,
 * expecting a SIGABRT kill whose stderr matches "^$", that is, is empty.
 */
#include "support/wire_strings.hpp"

#include <csignal>

namespace metricstypes::test_support {

void expectSilentAbortOutsideTheEnumeration(const std::vector<StringFunction>& functions) {
  for (const StringFunction& function : functions) {
    const std::int32_t outside[] = {function.count, -1};
    for (const std::int32_t value : outside) {
      SCOPED_TRACE(std::string(function.label) + " of " + std::to_string(value));
      EXPECT_EXIT(function.render(value), ::testing::KilledBySignal(SIGABRT), "^$");
    }
  }
}

}  // namespace metricstypes::test_support

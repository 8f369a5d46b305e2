#include "support/allocation_hooks.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations left before the planned failure; negative when none is planned.
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<bool> failureHappened{false};
std::atomic<bool> counting{false};
std::atomic<long> allocationsCounted{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocationsCounted;
  long left = allocationsBeforeFailure.load();
  while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    failureHappened = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

// Every other form goes through the one above, so that memory from any of them is returned by
// any delete, and the hooks see every allocation (libraries' nothrow ones included).
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace metricstypes::test_support {

FailingAllocation::FailingAllocation(long failAt) {
  failureHappened = false;
  allocationsBeforeFailure = failAt;
}

FailingAllocation::~FailingAllocation() { allocationsBeforeFailure = -1; }

bool FailingAllocation::failed() const { return failureHappened; }

CountingAllocations::CountingAllocations() {
  allocationsCounted = 0;
  counting = true;
}

CountingAllocations::~CountingAllocations() { counting = false; }

long CountingAllocations::count() const { return allocationsCounted; }

}  // namespace metricstypes::test_support

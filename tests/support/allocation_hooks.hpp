// Test-only hooks on the global allocator: the test support library replaces operator new in
// every test program. FailingAllocation makes the k-th allocation from its construction throw
// std::bad_alloc; CountingAllocations counts the allocations made during its lifetime. With
// neither alive, operator new allocates as usual.
#ifndef METRICSTYPES_TESTS_SUPPORT_ALLOCATION_HOOKS_HPP
#define METRICSTYPES_TESTS_SUPPORT_ALLOCATION_HOOKS_HPP

namespace metricstypes::test_support {

// While alive, allocation number `failAt` (0-based) throws std::bad_alloc;
// the allocations before it, and every one after it, succeed.
class FailingAllocation {
 public:
  explicit FailingAllocation(long failAt);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the planned failure has happened.
  bool failed() const;
};

// While alive, counts the calls of operator new, from any thread. One may be
// alive at a time.
class CountingAllocations {
 public:
  CountingAllocations();
  ~CountingAllocations();
  CountingAllocations(const CountingAllocations&) = delete;
  CountingAllocations& operator=(const CountingAllocations&) = delete;

  // The allocations counted since construction.
  long count() const;
};

}  // namespace metricstypes::test_support

#endif  // METRICSTYPES_TESTS_SUPPORT_ALLOCATION_HOOKS_HPP

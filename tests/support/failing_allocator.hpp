// A test-only hook on the global allocator: the binary that includes
// failing_allocator.cpp replaces operator new, and FailingAllocation makes the
// k-th allocation from its construction throw std::bad_alloc.
#ifndef METRICSTYPES_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP
#define METRICSTYPES_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP

namespace metricstypes::testing {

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

}  // namespace metricstypes::testing

#endif  // METRICSTYPES_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP

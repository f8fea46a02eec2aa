// Counts the heap allocations a test makes while counting is on, for tests that check that a
// path allocates nothing once it is warm.
//
// A program that uses it gets this library's global operator new, which counts; under
// AddressSanitizer or ThreadSanitizer, whose run-times own operator new, the count comes from
// the sanitizer's malloc hook instead (which also sees the C heap). Either way `start()`..`stop()` brackets the
// code measured; a counter that saw nothing would prove nothing, so `sees_allocations()` checks
// the counter itself first.
#pragma once

namespace tqn::test {

class allocation_count {
 public:
  allocation_count();  // installs the sanitizer's hook where one is needed
  ~allocation_count();
  allocation_count(const allocation_count&) = delete;
  allocation_count& operator=(const allocation_count&) = delete;

  void start();  // zero, then count (every thread's allocations)
  // Zero, then count only the calling thread's allocations: for a path that runs on the caller's
  // thread while the base library's own threads go on beside it.
  void start_this_thread();
  long stop();   // stop counting; the count since start()
  long count() const;
  // True when an allocation made while counting is seen.
  bool sees_allocations();
};

}  // namespace tqn::test

#include <gtest/gtest.h>

#include "util/result.h"
#include "util/thread/tls_slots.h"

namespace tqn {
namespace {

// What a fresh allocator hands out: the first indexes of the process, so this case has a
// program of its own (every other use of the process's allocator would take them first).
TEST(TlsSlotsStart, AFreshAllocatorHandsOutZeroThenOne) {
  auto* a = tls_slots_allocator_t::instance();
  ASSERT_NE(a, nullptr);
  uint32_t i0 = 7, i1 = 7;
  ASSERT_EQ(a->allocate(&i0), rc::ok);
  ASSERT_EQ(a->allocate(&i1), rc::ok);
  EXPECT_EQ(i0, 0u);
  EXPECT_EQ(i1, 1u);
  a->release(0);
  a->release(1);
  uint32_t j0 = 7, j1 = 7;
  ASSERT_EQ(a->allocate(&j0), rc::ok);
  ASSERT_EQ(a->allocate(&j1), rc::ok);
  EXPECT_EQ(j0, 0u);
  EXPECT_EQ(j1, 1u);
}

}  // namespace
}  // namespace tqn

#include "util/thread/tls_slots.h"

#include <gtest/gtest.h>

#include "platform/thread/thread.h"
#include "util/result.h"

namespace tqn {
namespace {

int g_cleaned = 0;
void cleanup(void* p) { g_cleaned += static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// The allocator is the process's: other cases took indexes before (a fresh one's first index
// is in tls_slots_start_test.cc). None of them releases one, so the reuse queue starts empty.
TEST(TlsSlots, IndexesAreReusedOldestFirst) {
  auto* a = tls_slots_allocator_t::instance();
  ASSERT_NE(a, nullptr);
  uint32_t i0, i1, j0, j1;
  ASSERT_EQ(a->allocate(&i0), rc::ok);
  ASSERT_EQ(a->allocate(&i1), rc::ok);
  EXPECT_EQ(i1, i0 + 1);
  a->release(i0);
  a->release(i1);
  ASSERT_EQ(a->allocate(&j0), rc::ok);
  ASSERT_EQ(a->allocate(&j1), rc::ok);
  EXPECT_EQ(j0, i0);
  EXPECT_EQ(j1, i1);
  // The queue is empty again: the next index is a new one.
  uint32_t k = 0;
  ASSERT_EQ(a->allocate(&k), rc::ok);
  EXPECT_EQ(k, i1 + 1);
}

TEST(TlsSlots, SetGetAndCleanUpAtThreadEnd) {
  auto* a = tls_slots_allocator_t::instance();
  uint32_t idx = 0;
  for (int i = 0; i < 301; ++i) a->allocate(&idx);
  g_cleaned = 0;
  plat::thread::thread t;
  int before_set = -1, unset = -1, got = -1;
  size_t pages = 0;
  void* value = nullptr;
  ASSERT_TRUE(t.start([&] {
    void* d = nullptr;
    before_set = a->get(5, &d);
    a->set(300, reinterpret_cast<void*>(intptr_t{3}), &cleanup);
    pages = a->thread_pages();
    unset = a->get(5, &d);
    got = a->get(300, &value);
    a->set(300, reinterpret_cast<void*>(intptr_t{4}), &cleanup);  // replacing runs the old clean-up
    tls_slots_allocator_t::thread_end();
  }));
  t.join();
  EXPECT_EQ(before_set, rc::not_init);
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(unset, rc::not_found);
  EXPECT_EQ(got, rc::ok);
  EXPECT_EQ(value, reinterpret_cast<void*>(intptr_t{3}));
  EXPECT_EQ(g_cleaned, 3 + 4);
  EXPECT_EQ(a->set(100000, nullptr, nullptr), rc::no_room);
}

}  // namespace
}  // namespace tqn

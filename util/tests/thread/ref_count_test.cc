#include "util/thread/ref_count.h"

#include <gtest/gtest.h>

namespace tqn {
namespace {

int g_deleted = 0;

class counted final : public ref_count_t<null_lock> {
 public:
  ~counted() override { ++g_deleted; }
};

class single_thread_counted final : public ref_count_t<null_lock_checker> {
 public:
  ~single_thread_counted() override { ++g_deleted; }
};

// An interface implemented next to an embedded counter.
class thing_it : public ref_count_it {
 public:
  virtual int value() = 0;
};
class thing final : public thing_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, thing_it)
  int value() override { return 7; }
  ~thing() override { ++g_deleted; }
};

TEST(RefCount, QueryAnswersOnlyTheKnownPairs) {
  auto* t = new thing;
  ref_auto_ptr<thing> hold(t);
  EXPECT_EQ(t->query_it(kIidMain, 0), static_cast<thing_it*>(t));
  auto* counter = static_cast<ref_count_it*>(t->query_it(kIidRefCount, 1));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->count(), 1);
  counter->add_ref();
  EXPECT_EQ(t->count(), 2);  // the counter is the one the object counts with
  counter->release();
  EXPECT_EQ(t->query_it(kIidMain, 1), nullptr);
  EXPECT_EQ(t->query_it(kIidRefCount, 0), nullptr);
  EXPECT_EQ(t->query_it(0x12345678u, 0), nullptr);
}

TEST(RefCount, LastReleaseDeletesForBothLockPolicies) {
  g_deleted = 0;
  auto* a = new counted;
  EXPECT_EQ(a->count(), 0);
  EXPECT_EQ(a->add_ref(), 1);
  EXPECT_EQ(a->release(), 0);
  EXPECT_EQ(g_deleted, 1);

  auto* b = new single_thread_counted;
  EXPECT_TRUE(b->is_current());
  EXPECT_EQ(b->add_ref(), 1);
  EXPECT_EQ(b->add_ref(), 2);
  EXPECT_EQ(b->release(), 1);
  EXPECT_EQ(b->release(), 0);
  EXPECT_EQ(g_deleted, 2);
}

TEST(RefCount, AutoPtrAssignment) {
  g_deleted = 0;
  auto* a = new counted;
  ref_auto_ptr<counted> p(a);
  EXPECT_EQ(a->count(), 1);
  p = a;  // its own pointer: neither adds nor releases
  EXPECT_EQ(a->count(), 1);
  ref_auto_ptr<counted> q(p);
  EXPECT_EQ(a->count(), 2);
  p = q.get();  // through another path
  EXPECT_EQ(a->count(), 2);
  q.reset();
  EXPECT_EQ(a->count(), 1);
  p = nullptr;  // releases the old object
  EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(g_deleted, 1);
}

TEST(RefCount, InterfacePtrHoldsTheCounter) {
  g_deleted = 0;
  auto* t = new thing;
  t->add_ref();
  {
    interface_ref_ptr<thing_it> p(t);
    EXPECT_EQ(t->count(), 2);
    EXPECT_EQ(p->value(), 7);
    EXPECT_EQ(p.counter(), static_cast<ref_count_it*>(static_cast<ref_count_t<null_lock>*>(t)));
    p = t;
    EXPECT_EQ(t->count(), 2);
  }
  EXPECT_EQ(t->count(), 1);
  t->release();
  EXPECT_EQ(g_deleted, 1);
}

}  // namespace
}  // namespace tqn

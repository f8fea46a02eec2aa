// The server socket containers: the bucket rule, insert/erase/find with their references, the
// single-thread form's holder count and the process-wide form's lifetime.
#include <gtest/gtest.h>

#include <thread>

#include "tp/svr_socket_container.h"
#include "tp/tests/pkg/pkg_pair.h"
#include "util/singleton.h"

namespace tqn {
namespace svr_container_test_cases {
namespace {

socket_ctx_t* udp_ctx() { return test::ctx_of("PKG|UDP://127.0.0.1:1"); }

TEST(SvrContainer, BucketIsByteZeroOrTheXorOfTheOthers) {
  EXPECT_EQ(svr_socket_container_t::bucket_of(0x00000001u), 0x01u);
  EXPECT_EQ(svr_socket_container_t::bucket_of(0x01020300u), 0x01u ^ 0x02u ^ 0x03u);
  EXPECT_EQ(svr_socket_container_t::bucket_of(0x11000010u), 0x11u | 0x10u);
  // Keys that differ only in byte 0 can share a bucket and are still told apart.
  svr_socket_container_st c;
  socket_ctx_ptr ctx(udp_ctx());
  ref_auto_ptr<test::fake_transport> a(new test::fake_transport(ctx.get(), ctx.get()));
  ref_auto_ptr<test::fake_transport> b(new test::fake_transport(ctx.get(), ctx.get()));
  const uint32_t k1 = 0x00000301u, k2 = 0x00000302u;  // buckets 0x03 | 0x01 and 0x03 | 0x02 = 3
  ASSERT_EQ(svr_socket_container_t::bucket_of(k1), svr_socket_container_t::bucket_of(k2));
  EXPECT_EQ(c.insert(k1, a.get()), 0);
  EXPECT_EQ(c.insert(k2, b.get()), 0);
  async_socket_it* found = nullptr;
  ASSERT_TRUE(c.find(k2, &found));
  EXPECT_EQ(found, b.get());
  found->release();
  ASSERT_TRUE(c.find(k1, &found));
  EXPECT_EQ(found, a.get());
  found->release();
  c.clear();
}

TEST(SvrContainer, InsertTwiceKeepsTheFirstAndHoldersCount) {
  svr_socket_container_st c;
  socket_ctx_ptr ctx(udp_ctx());
  ref_auto_ptr<test::fake_transport> a(new test::fake_transport(ctx.get(), ctx.get()));
  ref_auto_ptr<test::fake_transport> b(new test::fake_transport(ctx.get(), ctx.get()));
  c.add_holder();  // a listener
  EXPECT_EQ(c.insert(7, a.get()), 0);
  EXPECT_EQ(a->count(), 2);  // the container's reference
  EXPECT_EQ(c.insert(7, b.get()), 10);
  EXPECT_EQ(b->count(), 1);
  EXPECT_EQ(c.insert(8, b.get()), 0);
  EXPECT_EQ(c.holders(), 3u);
  EXPECT_EQ(c.erase(99), 5);
  EXPECT_EQ(c.holders(), 3u);
  async_socket_it* out = reinterpret_cast<async_socket_it*>(0x1);
  EXPECT_FALSE(c.find(99, &out));
  EXPECT_EQ(out, reinterpret_cast<async_socket_it*>(0x1));  // untouched
  EXPECT_EQ(c.erase(7), 0);
  EXPECT_EQ(a->count(), 1);
  EXPECT_EQ(c.erase(8), 0);
  EXPECT_FALSE(c.is_empty());
  c.remove_holder();
  EXPECT_TRUE(c.is_empty());
}

TEST(SvrContainer, ThreadContainerLivesWhileHeld) {
  std::thread t([] {
    EXPECT_EQ(current_thread_container(), nullptr);
    svr_socket_container_st* held = nullptr;
    EXPECT_EQ(hold_thread_container(&held), 0);
    EXPECT_EQ(hold_thread_container(&held), 10);  // a second listen on the same socket
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held, current_thread_container());
    EXPECT_EQ(thread_container(), held);
    socket_ctx_ptr ctx(udp_ctx());
    ref_auto_ptr<test::fake_transport> a(new test::fake_transport(ctx.get(), ctx.get()));
    EXPECT_EQ(held->insert(42, a.get()), 0);
    async_socket_it* found = nullptr;
    EXPECT_TRUE(find_link(0, 42, &found));
    found->release();
    svr_socket_container_st* keep = held;
    leave_thread_container(&held);  // the link still holds it
    EXPECT_EQ(current_thread_container(), keep);
    EXPECT_EQ(keep->erase(42), 0);
    EXPECT_TRUE(keep->is_empty());
    drop_thread_container();
    EXPECT_EQ(current_thread_container(), nullptr);
    EXPECT_FALSE(find_link(0, 42, &found));
  });
  t.join();
}

TEST(SvrContainer, ProcessContainerIsLockedAndEndsWithTheCleanUp) {
  svr_socket_container_mt* p = process_container();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(process_container(), p);
  EXPECT_FALSE(p->is_empty());
  socket_ctx_ptr ctx(udp_ctx());
  ref_auto_ptr<test::fake_transport> a(new test::fake_transport(ctx.get(), ctx.get()));
  std::thread t([&] { EXPECT_EQ(p->insert(5, a.get()), 0); });
  t.join();
  async_socket_it* found = nullptr;
  EXPECT_TRUE(find_link(1, 5, &found));
  found->release();
  singleton_life_t::instance().run_all();
  EXPECT_EQ(a->count(), 1);  // the clean-up dropped the entry
  EXPECT_EQ(process_container(), nullptr);
  EXPECT_FALSE(find_link(1, 5, &found));
}

}  // namespace
}  // namespace svr_container_test_cases
}  // namespace tqn

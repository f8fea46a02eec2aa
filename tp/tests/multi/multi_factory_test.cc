// The socket factory's MULTI branch, on real tqn threads.
#include <gtest/gtest.h>

#include "tools/testing/thread_msg.h"
#include "tp/multi_socket.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

TEST(MultiFactory, MultiAddressGivesAClientWithFourSubSockets) {
  test::library lib;
  thread_wrapper_t* owner = test::make_owner_thread("test.multi");
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(test::run_on(owner, [] {
    socket_ctx_ptr ctx(socket_ctx_t::from_text("MULTI://127.0.0.1:7000", 0, 0));
    async_socket_ptr s(async_socket_it::new_instance(ctx.get(), nullptr));
    ASSERT_TRUE(s);
    auto* client = dynamic_cast<multi_client_t*>(s.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->entry_count(), 4u);
    EXPECT_EQ(client->connection_count(), 4);
    ASSERT_NE(ctx->m_multi_outband_db, nullptr);
    EXPECT_EQ(ctx->m_multi_outband_db->total_length(), 25u);
    ctx->set_multi_count(2);
    async_socket_ptr two(async_socket_it::new_instance(ctx.get(), nullptr));
    EXPECT_EQ(dynamic_cast<multi_client_t*>(two.get())->entry_count(), 2u);
    s->close(0);
    two->close(0);
  }));
  test::run_on(owner, [] {});
}

}  // namespace
}  // namespace tqn

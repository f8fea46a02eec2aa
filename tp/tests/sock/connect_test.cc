// Connect paths in the test's own network namespace: a synchronous failure, an asynchronous
// refusal, "try next" over an address chain, a SYN that never gets an answer, and descriptors.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "platform/net/socket_ops.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"
#include "util/log.h"

namespace tqn {
namespace {

using test::event_t;

class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
  }
  // Connects a proxy on the owner thread; returns connect's result.
  int start(socket_ctx_t* remote, unsigned time_wait) {
    int r = -1;
    EXPECT_TRUE(test::run_on(owner_, [&] {
      socket_ctx_ptr local(socket_ctx_t::from_text("TCP://0.0.0.0:0", 0, 0));
      socket_ = async_socket_it::new_instance(local.get(), nullptr);
      r = socket_->connect(remote, &sink_, time_wait, nullptr);
    }));
    return r;
  }
  void finish() {
    test::run_on(owner_, [&] {
      if (socket_) socket_->close(0);
      socket_.reset();
    });
  }
  bool connect_reported() {
    return sink_.wait([](auto& ev) {
      for (auto& e : ev)
        if (e.kind == event_t::connect) return true;
      return false;
    });
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink sink_;
  async_socket_ptr socket_;
};

TEST_F(Connect, UnroutedAddressFailsAtOnceErrorFirst) {
  socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://10.1.2.3:80", 0, 0));
  EXPECT_EQ(start(remote.get(), 5000), 0);
  ASSERT_TRUE(connect_reported());
  const auto ev = sink_.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, event_t::error);
  EXPECT_EQ(ev[0].a, 10051);  // ENETUNREACH
  EXPECT_EQ(ev[1].kind, event_t::connect);
  EXPECT_EQ(ev[1].a, 500);
  finish();
}

TEST_F(Connect, ClosedPortIsRefused) {
  socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:7999", 0, 0));
  EXPECT_EQ(start(remote.get(), 5000), 0);
  ASSERT_TRUE(connect_reported());
  const auto ev = sink_.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, event_t::error);
  EXPECT_EQ(ev[0].a, 10061);  // ECONNREFUSED
  EXPECT_EQ(ev[1].a, 500);
  finish();
}

TEST_F(Connect, TriesTheNextAddressesOfTheChain) {
  const int l = plat::net::open_socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = test::loopback(7401);
  ASSERT_TRUE(plat::net::bind_socket(l, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_TRUE(plat::net::listen_socket(l, 4));
  const int before = test::count_in_log("try next");
  socket_ctx_ptr head(socket_ctx_t::from_text("TCP://10.1.2.3:7401", 0, 0));
  socket_ctx_ptr second(socket_ctx_t::from_text("TCP://10.1.2.4:7401", 0, 0));
  socket_ctx_ptr good(socket_ctx_t::from_text("TCP://127.0.0.1:7401", 0, 0));
  socket_ctx_t::add_ctx(good.get(), head.get());
  socket_ctx_t::add_ctx(second.get(), head.get());  // head, second, good
  EXPECT_EQ(start(head.get(), 5000), 0);
  ASSERT_TRUE(connect_reported());
  const auto ev = sink_.events();
  ASSERT_EQ(ev.size(), 1u);  // no on_error for the addresses passed over
  EXPECT_EQ(ev[0].a, 0);
  EXPECT_EQ(test::count_in_log("try next") - before, 2);
  finish();
  plat::net::close_socket(l);
}

// The connect time-out is a time rule: the owner thread's timers run on a fake clock that
// continues from the real one, so the test decides when the time-out has passed.
class ConnectTimeout : public Connect {
 protected:
  // Lets the owner thread run a pass that starts after the last clock change (the timers are
  // advanced at the start of a pass).
  void settle() {
    ASSERT_TRUE(test::run_on(owner_, [] {}));
    ASSERT_TRUE(test::run_on(owner_, [] {}));
  }
  plat::clock::fake_clock clock_{plat::clock::tick_ms()};
};

TEST_F(ConnectTimeout, DroppedSynEndsWithOneTimeoutAndLeavesNoDescriptor) {
  ASSERT_EQ(test::sh(std::string(TP_NFT) +
                     " 'add table inet tqn; add chain inet tqn out { type filter hook output priority 0; };"
                     " add rule inet tqn out tcp dport 7402 drop'"),
            0);
  ASSERT_NE(network_thread(nullptr), nullptr);  // its own sockets are not the attempt's
  // Sockets only: the threads open their wait timers on first use, which may come after this
  // count while they are still starting.
  const int sockets_before = test::open_socket_count();
  socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:7402", 0, 0));
  EXPECT_EQ(start(remote.get(), 300), 0);
  // Not before the time-out.
  clock_.advance_ms(280);
  settle();
  EXPECT_TRUE(sink_.events().empty());
  clock_.advance_ms(40);
  ASSERT_TRUE(connect_reported());
  auto ev = sink_.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, event_t::connect);
  EXPECT_EQ(ev[0].a, 16);
  // No second report follows, however long the attempt would have gone on.
  for (int i = 0; i < 5; ++i) {
    clock_.advance_ms(300);
    settle();
  }
  EXPECT_EQ(sink_.events().size(), 1u);
  finish();
  EXPECT_TRUE(test::wait_until([&] { return test::open_socket_count() <= sockets_before; }))
      << test::open_socket_count() << " vs " << sockets_before;
  test::sh(std::string(TP_NFT) + " delete table inet tqn");
}

}  // namespace
}  // namespace tqn

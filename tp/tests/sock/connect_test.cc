// Connect paths in the test's own network namespace: a synchronous failure, an asynchronous
// refusal, "try next" over an address chain, a SYN that never gets an answer, and descriptors;
// an option set on an accepted connection the moment it is reported.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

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
  const int l = plat::net::open_socket(AF_INET, SOCK_STREAM, 0, false);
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

// This process's accepted TCP sockets on the port (not the listener), open or already reset.
std::vector<int> accepted_fds(uint16_t port) {
  std::vector<int> out;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in me{};
    socklen_t ml = sizeof me;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml) != 0 || me.sin_family != AF_INET) continue;
    if (ntohs(me.sin_port) != port || plat::net::get_int_option(fd, SOL_SOCKET, SO_ACCEPTCONN) != 0) continue;
    out.push_back(fd);
  }
  return out;
}

// The keepalive idle time of the accepted socket whose peer has the port; -1 while keepalive is
// off or there is no such socket.
int keepalive_idle(uint16_t port, uint16_t peer_port) {
  for (int fd : accepted_fds(port)) {
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || ntohs(peer.sin_port) != peer_port) continue;
    if (plat::net::get_int_option(fd, SOL_SOCKET, SO_KEEPALIVE) != 1) return -1;
    return plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE);
  }
  return -1;
}

// Keepalive set from the owner thread inside on_connect of an accepted connection: the raw socket
// belongs to the network thread, which applies the option (from a copy: the caller's value may
// be gone by then). The first peer resets its connection at once and its on_connect waits until
// the network thread has closed that socket, so an owner that touched the socket itself would
// read what the network thread wrote, which ThreadSanitizer's run reports.
TEST_F(Connect, KeepaliveSetRightAfterAcceptRunsOnTheNetworkThread) {
  const uint16_t port = 7403;
  std::mutex mu;
  std::vector<async_socket_ptr> accepted;
  std::vector<int> results;
  std::atomic<int> reported{0};
  sink_.on_connect_hook = [&](int r, async_socket_it* s) {
    if (r != 0) return;
    if (reported.load() == 0) {
      EXPECT_TRUE(test::wait_until([&] { return accepted_fds(port).empty(); }, 10));
    }
    uint32_t seconds = 47;
    const int set = s->set_opt(sock_opt::keepalive, &seconds);
    seconds = 0;  // the caller's storage is its own again at once
    std::lock_guard<std::mutex> hold(mu);
    results.push_back(set);
    accepted.emplace_back(s);
    ++reported;
  };
  async_socket_ptr listener;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    listener = create_listen_socket(("TCP://127.0.0.1:" + std::to_string(port)).c_str(), &sink_, 4, nullptr);
  }));
  ASSERT_TRUE(listener);
  ASSERT_TRUE(test::wait_listening(port));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int gone = plat::net::open_socket(AF_INET, SOCK_STREAM, 0, false);
  ASSERT_EQ(plat::net::connect_socket(gone, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const linger reset{1, 0};
  ::setsockopt(gone, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  plat::net::close_socket(gone);
  ASSERT_TRUE(test::wait_until([&] { return reported.load() == 1; }));
  const int stays = plat::net::open_socket(AF_INET, SOCK_STREAM, 0, false);
  ASSERT_EQ(plat::net::connect_socket(stays, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in mine{};
  socklen_t ml = sizeof mine;
  ASSERT_EQ(::getsockname(stays, reinterpret_cast<sockaddr*>(&mine), &ml), 0);
  EXPECT_TRUE(test::wait_until([&] { return keepalive_idle(port, ntohs(mine.sin_port)) == 47; }))
      << keepalive_idle(port, ntohs(mine.sin_port));
  ASSERT_TRUE(test::wait_until([&] { return reported.load() == 2; }));
  {
    std::lock_guard<std::mutex> hold(mu);
    for (int r : results) EXPECT_EQ(r, 17);  // handed to the network thread
  }
  ASSERT_TRUE(test::run_on(owner_, [&] {
    std::lock_guard<std::mutex> hold(mu);
    for (auto& s : accepted) s->close(0);
    accepted.clear();
    listener->close(0);
    listener.reset();
  }));
  plat::net::close_socket(stays);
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

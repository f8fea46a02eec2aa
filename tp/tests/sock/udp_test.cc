// UDP: a listener owned by a message thread makes one child per sender and echoes; oversized
// datagrams are dropped without closing the listener or a connected UDP socket.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/net/socket_ops.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::event_t;

struct udp_peer {
  explicit udp_peer(uint16_t port = 0) {
    fd = plat::net::open_socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = test::loopback(port);
    plat::net::bind_socket(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~udp_peer() { plat::net::close_socket(fd); }
  void send(uint16_t port, const std::string& data) {
    sockaddr_in to = test::loopback(port);
    plat::net::send_to(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::string receive(int seconds = 10) {
    std::string out;
    test::wait_until([&] {
      char buf[4096];
      const ssize_t n = plat::net::recv(fd, buf, sizeof buf);
      if (n >= 0) out.assign(buf, static_cast<size_t>(n));
      return n >= 0;
    }, seconds);
    return out;
  }
  int fd;
};

class Udp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread();
  }
  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
};

TEST_F(Udp, ListenerMakesAChildPerSenderAndSurvivesOversizedDatagrams) {
  const uint16_t port = 7501;
  test::recording_sink sink;
  std::mutex mu;
  std::vector<async_socket_ptr> children;
  sink.on_connect_hook = [&](int r, async_socket_it* s) {
    std::lock_guard<std::mutex> hold(mu);
    if (r == 0) children.emplace_back(s);
  };
  sink.on_data_hook = [&](msg_db_t* data, async_socket_it* s) {
    async_socket_param_t p;
    p.m_send_len = data->total_length();
    s->send_post(data, nullptr, &p);  // echo
  };
  async_socket_ptr listener;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    listener = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(port)).c_str(), &sink, 0, nullptr);
  }));
  ASSERT_TRUE(listener);
  udp_peer a, b;
  // The listener starts on the network thread: the first datagram may come before it.
  EXPECT_TRUE(test::wait_until([&] {
    a.send(port, "from a");
    return a.receive(1) == "from a";
  }));
  b.send(port, "from b");
  EXPECT_EQ(b.receive(), "from b");
  a.send(port, "again a");
  EXPECT_EQ(a.receive(), "again a");
  EXPECT_EQ(sink.count(event_t::connect), 2u);  // one child per sender

  a.send(port, std::string(3000, 'x'));  // longer than any datagram of the protocol
  a.send(port, "still here");
  EXPECT_EQ(a.receive(), "still here");
  ASSERT_TRUE(test::run_on(owner_, [&] {
    for (auto& c : children) c->close(0);
    children.clear();
    listener->close(0);
    listener.reset();
  }));
}

TEST_F(Udp, ConnectedSocketDropsOversizedDatagramAndStaysOpen) {
  udp_peer peer(7502);
  test::recording_sink sink;
  async_socket_ptr s;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    s = create_connect_socket(nullptr, "UDP://127.0.0.1:7502", &sink, 5000, nullptr, nullptr);
  }));
  ASSERT_TRUE(s);
  ASSERT_TRUE(sink.wait([](auto& ev) { return !ev.empty(); }));
  ASSERT_EQ(sink.events()[0].kind, event_t::connect);
  ASSERT_EQ(sink.events()[0].a, 0);
  ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(s.get(), "hello"), 0); }));
  EXPECT_EQ(peer.receive(), "hello");
  // The peer answers the sender's address: first too long, then short.
  socket_ctx_t* local = nullptr;
  ASSERT_TRUE(test::run_on(owner_, [&] { s->get_opt(sock_opt::local_ctx, &local); }));
  ASSERT_NE(local, nullptr);
  peer.send(local->m_port, std::string(3000, 'y'));
  peer.send(local->m_port, "short");
  ASSERT_TRUE(sink.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::data) return true;
    return false;
  }));
  for (auto& e : sink.events()) {
    EXPECT_NE(e.kind, event_t::close);
    if (e.kind == event_t::data) {
      EXPECT_EQ(e.bytes, "short");
    }
  }
  ASSERT_TRUE(test::run_on(owner_, [&] {
    s->close(0);
    s.reset();
  }));
}

}  // namespace
}  // namespace tqn

// Multi-connection sockets over the packet protocol on loopback: a listener in front of which a
// relay refuses the first sub-connections, every sub-connection refused, two clients grouped
// apart on one server, and the preamble as a raw listener receives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/relay.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/multi_socket.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::event_t;

int count_of(test::recording_sink& s, event_t::kind_t k, int code) {
  int n = 0;
  for (auto& e : s.events()) n += e.kind == k && e.a == code;
  return n;
}

bool has(test::recording_sink& s, event_t::kind_t k, int code, int seconds = 30) {
  return s.wait(
      [&](const std::vector<event_t>& ev) {
        for (auto& e : ev)
          if (e.kind == k && e.a == code) return true;
        return false;
      },
      seconds);
}

// Fixed ports: the program runs in a network namespace of its own, so another copy of this test
// (another build tree's run) never binds the same ports on the host's loopback.
class MultiEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread("test.multi");
  }
  void listen(const std::string& address, test::recording_sink* sink) {
    ASSERT_TRUE(test::run_on(owner_, [&] {
      listener_ = create_listen_socket(address.c_str(), sink, 16, nullptr);
      ASSERT_TRUE(listener_);
    }));
  }
  async_socket_ptr connect(const std::string& remote, test::recording_sink* sink) {
    async_socket_ptr s;
    test::run_on(owner_, [&] {
      s = create_connect_socket(nullptr, remote.c_str(), sink, 10000, nullptr, nullptr);
    });
    return s;
  }
  void close_all(std::vector<async_socket_ptr*> sockets) {
    test::run_on(owner_, [&] {
      for (auto* s : sockets)
        if (*s) {
          (*s)->close(0);
          s->reset();
        }
      if (listener_) {
        listener_->close(0);
        listener_.reset();
      }
    });
    test::run_on(owner_, [] {});
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  async_socket_ptr listener_;
};

// Three sub-connections are refused, the fourth reaches the listener: the application sees one
// on_connect(0), then 523 when every attempt has finished; data flows over the one that is up.
TEST_F(MultiEndToEnd, ThreeRefusedOneHeldGivesOneConnect) {
  test::recording_sink server, client;
  listen("PKG|TCP://127.0.0.1:7741", &server);
  test::tcp_relay_t relay(7740, 7741);
  relay.refuse_next(3);
  async_socket_ptr c = connect("MULTI|TCP://127.0.0.1:7740", &client);
  ASSERT_TRUE(c);
  ASSERT_TRUE(has(client, event_t::send, multi_rc::all_done));
  EXPECT_EQ(client.count(event_t::connect), 1u);
  EXPECT_EQ(count_of(client, event_t::connect, 0), 1);
  EXPECT_EQ(relay.refused(), 3);
  ASSERT_TRUE(has(server, event_t::connect, 0));
  async_socket_it* accepted = server.events()[0].socket;
  ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(c.get(), "multi"), 0); }));
  ASSERT_TRUE(server.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::data) return e.bytes == "multi";
    return false;
  }));
  async_socket_ptr a(accepted);
  close_all({&c, &a});
}

TEST_F(MultiEndToEnd, AllRefusedGivesOneConnectWithTheLastCode) {
  test::recording_sink server, client;
  listen("PKG|TCP://127.0.0.1:7743", &server);
  test::tcp_relay_t relay(7742, 7743);
  relay.refuse_next(4);
  async_socket_ptr c = connect("MULTI|TCP://127.0.0.1:7742", &client);
  ASSERT_TRUE(c);
  ASSERT_TRUE(client.wait([](auto& ev) { return !ev.empty(); }));
  ASSERT_TRUE(test::wait_until([&] { return relay.refused() == 4; }));
  test::run_on(owner_, [] {});
  auto ev = client.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, event_t::connect);
  EXPECT_NE(ev[0].a, 0);
  EXPECT_EQ(count_of(server, event_t::connect, 0), 0);
  close_all({&c});
}

// Every sub-connection of a client joins one server socket; a second client gets its own.
TEST_F(MultiEndToEnd, ServerGroupsByHostAndGroup) {
  test::recording_sink server, one, two;
  listen("PKG|TCP://127.0.0.1:7744", &server);
  async_socket_ptr c1 = connect("MULTI|TCP://127.0.0.1:7744", &one);
  ASSERT_TRUE(has(one, event_t::send, multi_rc::all_done));
  ASSERT_TRUE(has(server, event_t::send, multi_rc::all_done));
  async_socket_ptr c2 = connect("MULTI|TCP://127.0.0.1:7744", &two);
  ASSERT_TRUE(has(two, event_t::send, multi_rc::all_done));
  ASSERT_TRUE(server.wait([](auto& ev) {
    int done = 0;
    for (auto& e : ev) done += e.kind == event_t::send && e.a == multi_rc::all_done;
    return done == 2;
  }));
  std::vector<async_socket_it*> connected;
  for (auto& e : server.events())
    if (e.kind == event_t::connect && e.a == 0) connected.push_back(e.socket);
  ASSERT_EQ(connected.size(), 2u);
  EXPECT_NE(connected[0], connected[1]);
  EXPECT_EQ(count_of(server, event_t::send, multi_rc::one_more_up), 4);
  async_socket_ptr s1(connected[0]), s2(connected[1]);
  close_all({&c1, &c2, &s1, &s2});
}

// The preamble as a raw listener receives it: every sub-connection carries the 25 bytes of the
// context's multi block inside its connect request.
TEST_F(MultiEndToEnd, RawListenerReadsThePreambleOnEverySubConnection) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = test::loopback(7745);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  test::recording_sink client;
  socket_ctx_ptr local(socket_ctx_t::from_text("MULTI|TCP://0.0.0.0:0", 0, 0xFFFFFFFFu));
  socket_ctx_ptr remote(socket_ctx_t::from_text("MULTI|TCP://127.0.0.1:7745", 0, 0xFFFFFFFFu));
  async_socket_ptr c;
  std::string preamble;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    c = async_socket_it::new_instance(local.get(), nullptr);
    ASSERT_TRUE(c);
    ASSERT_NE(local->m_multi_outband_db, nullptr);
    preamble.resize(local->m_multi_outband_db->total_length());
    local->m_multi_outband_db->peek(preamble.data(), static_cast<uint32_t>(preamble.size()), 0);
    EXPECT_EQ(c->connect(remote.get(), &client, 10000, nullptr), 0);
  }));
  ASSERT_EQ(preamble.size(), 25u);
  std::vector<int> conns;
  for (int i = 0; i < 4; ++i) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 30000), 0);
    conns.push_back(accept(fd, nullptr, nullptr));
  }
  for (int s : conns) {
    std::string got;
    char buf[2048];
    while (got.find(preamble) == std::string::npos && got.size() < 4096) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = read(s, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(got.find(preamble), std::string::npos);
    ::close(s);
  }
  ::close(fd);
  close_all({&c});
}

// Each sub-connection of a MULTI|RLB client runs its own reliable link; every message arrives
// once (order holds only within one sub-connection).
TEST_F(MultiEndToEnd, SubConnectionsOverReliableLinksDeliverEveryMessageOnce) {
  test::recording_sink server, client;
  listen("RLB|TCP://127.0.0.1:7746", &server);
  async_socket_ptr c = connect("MULTI|RLB|TCP://127.0.0.1:7746", &client);
  ASSERT_TRUE(c);
  ASSERT_TRUE(has(client, event_t::send, multi_rc::all_done));
  ASSERT_TRUE(has(server, event_t::send, multi_rc::all_done));
  const int n = 200;
  int sent = 0;
  client.on_send_hook = [&](int code, async_socket_it*) {
    if (code != 0) return;
    while (sent < n) {
      const std::string s = "m" + std::to_string(sent);
      msg_db_t* m = test::chain_of(s);
      async_socket_param_t p;
      p.m_send_len = m->total_length();
      const int r = c->send_post(m, nullptr, &p);
      if (r != 19) m->release();
      if (r != 0 && r != 19) break;
      ++sent;
    }
  };
  ASSERT_TRUE(test::run_on(owner_, [&] { client.on_send_hook(0, nullptr); }));
  auto delivered = [&] {
    int d = 0;
    for (auto& e : server.events()) d += e.kind == event_t::data;
    return d;
  };
  for (int round = 0; round < 60 && delivered() < n; ++round) {
    test::run_on(owner_, [&] { client.on_send_hook(0, nullptr); });
    server.wait([&](auto& ev) {
      int d = 0;
      for (auto& e : ev) d += e.kind == event_t::data;
      return d >= n;
    }, 1);
  }
  std::multiset<std::string> got, want;
  for (auto& e : server.events())
    if (e.kind == event_t::data) got.insert(e.bytes);
  for (int i = 0; i < n; ++i) want.insert("m" + std::to_string(i));
  EXPECT_EQ(got, want);
  async_socket_it* accepted = nullptr;
  for (auto& e : server.events())
    if (e.kind == event_t::connect && e.a == 0) accepted = e.socket;
  async_socket_ptr a(accepted);
  close_all({&c, &a});
}

}  // namespace
}  // namespace tqn

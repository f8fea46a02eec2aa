// UDP: a listener owned by a message thread makes one child per sender and echoes; oversized
// datagrams are dropped without closing the listener or a connected UDP socket; a child whose
// owner does not keep up keeps a bounded backlog, drops the oldest and logs it once a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/net/socket_ops.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"
#include "tp/udp_backlog.h"
#include "util/thread/thread_mgr.h"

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

// A UDP listener owned by a thread, the children it reports, and its backlog setting.
struct udp_listener_t {
  udp_listener_t() {
    sink.on_connect_hook = [this](int r, async_socket_it* s) {
      std::lock_guard<std::mutex> hold(mu);
      if (r == 0) children.emplace_back(s);
    };
  }
  ~udp_listener_t() { stop(); }
  // Listens on the port from the owner thread; with limits, sets them right after: that
  // set_opt's result (-1 without).
  int start(thread_wrapper_t* on, uint16_t port, udp_backlog_limits_t* limits = nullptr) {
    owner = on;
    int set = -1;
    EXPECT_TRUE(test::run_on(owner, [&] {
      socket = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(port)).c_str(), &sink, 0, nullptr);
      if (socket && limits) set = socket->set_opt(sock_opt::udp_backlog_set, limits);
    }));
    EXPECT_TRUE(socket);
    return set;
  }
  async_socket_ptr child(size_t i) {
    std::lock_guard<std::mutex> hold(mu);
    return i < children.size() ? children[i] : async_socket_ptr();
  }
  void stop() {
    if (!owner) return;
    test::run_on(owner, [&] {
      std::lock_guard<std::mutex> hold(mu);
      for (auto& c : children) c->close(0);
      children.clear();
      if (socket) socket->close(0);
      socket.reset();
    });
    owner = nullptr;
  }

  test::recording_sink sink;
  std::mutex mu;
  std::vector<async_socket_ptr> children;
  async_socket_ptr socket;
  thread_wrapper_t* owner = nullptr;
};

// A socket's backlog, asked on the network thread.
udp_backlog_state_t backlog_of(async_socket_it* s) {
  udp_backlog_state_t st;
  EXPECT_TRUE(test::run_on(network_thread(nullptr), [&] { EXPECT_EQ(s->get_opt(sock_opt::udp_backlog_get, &st), 0); }));
  return st;
}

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
  udp_listener_t l;
  l.sink.on_data_hook = [&](msg_db_t* data, async_socket_it* s) {
    async_socket_param_t p;
    p.m_send_len = data->total_length();
    s->send_post(data, nullptr, &p);  // echo
  };
  l.start(owner_, port);
  ASSERT_TRUE(l.socket);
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
  EXPECT_EQ(l.sink.count(event_t::connect), 2u);  // one child per sender

  a.send(port, std::string(3000, 'x'));  // longer than any datagram of the protocol
  a.send(port, "still here");
  EXPECT_EQ(a.receive(), "still here");
}

// A sender floods one child while the child's owner thread is held. The listener's backlog
// setting (given on the owner thread right after listen) reaches the child; the child keeps at
// most that many datagrams, so all that waits for the owner stays bounded however long the flood
// goes on; the oldest go, are counted, and the log hears of it at most once a second of the
// (fake) clock. Released, the owner gets what was kept in order, then what comes next.
TEST_F(Udp, FloodedChildKeepsABoundedBacklogDropsTheOldestAndLogsOnceASecond) {
  const uint16_t port = 7503;
  const char* report = "udp_acceptor_t::note_backlog_drops";
  // Other cases' floods report drops too: only this one's lines count.
  test::log_capture log;
  plat::clock::fake_clock clock(plat::clock::tick_ms());
  thread_wrapper_t* net = network_thread(nullptr);
  ASSERT_NE(net, nullptr);
  // A small channel from the network thread, so that it fills quickly.
  thread_wrapper_t* owner =
      thread_mgr_t::instance()->create_thread(thread_type::message, thread_flag::event, 64, true, "test.slow", -1);
  ASSERT_NE(owner, nullptr);
  udp_listener_t l;
  udp_backlog_limits_t limits{32, 1u << 20};
  EXPECT_EQ(l.start(owner, port, &limits), 17);  // applied on the network thread
  ASSERT_TRUE(l.socket);
  test::recording_sink& sink = l.sink;

  udp_peer peer;
  int seq = 0;
  auto send_next = [&] { peer.send(port, "n" + std::to_string(seq++) + "."); };
  ASSERT_TRUE(test::wait_until([&] {
    send_next();
    return sink.count(event_t::data) > 0;
  }));
  const async_socket_ptr child = l.child(0);
  ASSERT_TRUE(child);
  EXPECT_EQ(backlog_of(child.get()).limits.datagrams, 32u);

  test::thread_hold gate(owner);
  const int first_held = seq;
  // Floods in batches of 100, at least min_batches, until the child has dropped more than
  // `than`; checks the bound after each batch. Between batches the network thread gets time to
  // read (under load it may read nothing of a burst the kernel then drops), so the flood goes on
  // until the drops are seen, not for a fixed number of batches.
  auto flood_past = [&](uint32_t than, int min_batches = 1) {
    udp_backlog_state_t st;
    int batches = 0;
    EXPECT_TRUE(test::wait_until([&] {
      for (int i = 0; i < 100; ++i) send_next();
      st = backlog_of(child.get());
      EXPECT_LE(st.queued, limits.datagrams);
      EXPECT_LE(st.queued_bytes, limits.datagrams * 2047u);
      ++batches;
      return st.dropped > than && batches >= min_batches;
    }));
    EXPECT_GT(st.dropped, than);
    return st.dropped;
  };
  uint32_t dropped = flood_past(0);
  EXPECT_EQ(log.count(report), 1u);
  dropped = flood_past(dropped);
  EXPECT_EQ(log.count(report), 1u);
  clock.advance_ms(999);
  dropped = flood_past(dropped);
  EXPECT_EQ(log.count(report), 1u);
  clock.advance_ms(1);
  dropped = flood_past(dropped, 30);  // and on: what waits does not grow with the flood
  EXPECT_EQ(log.count(report), 2u);
  // What the kernel still holds of the flood is read while the owner is held, so it passes the
  // child's bounded backlog like the rest: read only after the release, it would reach the owner
  // beside everything the bound below counts.
  ASSERT_TRUE(test::wait_until([&] { return test::udp_receive_queue(port) == 0; }))
      << test::udp_receive_queue(port);
  // The listener's view, taken in the same pass as the child's: its setting and every drop of
  // its children.
  udp_backlog_state_t all, one;
  ASSERT_TRUE(test::run_on(net, [&] {
    EXPECT_EQ(l.socket->get_opt(sock_opt::udp_backlog_get, &all), 0);
    EXPECT_EQ(child->get_opt(sock_opt::udp_backlog_get, &one), 0);
  }));
  EXPECT_EQ(all.limits.datagrams, 32u);
  EXPECT_EQ(all.dropped, one.dropped);
  EXPECT_EQ(all.queued, one.queued);

  gate.release();
  const int flood_end = seq;
  // A last datagram (sent again while it does not arrive) comes after all that was kept.
  int last = -1;
  ASSERT_TRUE(test::wait_until([&] {
    last = seq;
    send_next();
    return test::wait_received(sink, "n" + std::to_string(last) + ".", 1);
  }, 120));
  EXPECT_EQ(backlog_of(child.get()).queued, 0u);
  // What the owner got of the flood: in order, the newest included, and only as much as the
  // queues in between hold - the received data waiting for the owner (its reader pauses past
  // 4 MiB, each datagram counting at least one 2047-byte receive buffer), the batch in flight
  // and the child's backlog - far less than was sent.
  std::vector<int> got;
  for (auto& e : sink.events())
    if (e.kind == event_t::data) got.push_back(std::stoi(e.bytes.substr(1)));
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), last);
  const auto held = std::count_if(got.begin(), got.end(), [&](int n) { return n >= first_held && n < flood_end; });
  const long bound = (4l << 20) / 2047 + 16 + 2 * 32;
  EXPECT_GT(flood_end - first_held, 3000);
  EXPECT_LE(held, bound) << "of " << flood_end - first_held;
  EXPECT_LT(held, flood_end - first_held - 1000);
}

// On the network thread itself the reader pauses a child by hand: the child keeps the newest
// datagrams within the listener's limits and, resumed, hands them up in order.
TEST_F(Udp, PausedChildKeepsTheNewestAndHandsThemUpInOrderWhenResumed) {
  const uint16_t port = 7504;
  thread_wrapper_t* net = network_thread(nullptr);
  ASSERT_NE(net, nullptr);
  udp_listener_t l;
  udp_backlog_limits_t limits{8, 1u << 20};
  EXPECT_EQ(l.start(net, port, &limits), 0);  // on the network thread: at once
  ASSERT_TRUE(l.socket);
  test::recording_sink& sink = l.sink;
  udp_peer peer;
  peer.send(port, "n0.");
  ASSERT_TRUE(test::wait_received(sink, "n0."));
  const async_socket_ptr child = l.child(0);
  ASSERT_TRUE(child);
  auto state = [&] { return backlog_of(child.get()); };
  ASSERT_TRUE(test::run_on(net, [&] {
    int pause = 1;
    EXPECT_EQ(child->set_opt(sock_opt::pause_read, &pause), 0);
  }));
  for (int i = 1; i <= 40; ++i) peer.send(port, "n" + std::to_string(i) + ".");
  ASSERT_TRUE(test::wait_until([&] { return state().dropped == 32; })) << state().dropped;
  udp_backlog_state_t st = state();
  EXPECT_EQ(st.queued, 8u);
  EXPECT_EQ(st.queued_bytes, 8u * 2047);
  EXPECT_EQ(sink.count(event_t::data), 1u);
  ASSERT_TRUE(test::run_on(net, [&] {
    int resume = 0;
    EXPECT_EQ(child->set_opt(sock_opt::pause_read, &resume), 0);
  }));
  ASSERT_TRUE(test::wait_received(sink, "n40."));
  std::string all;
  for (auto& e : sink.events())
    if (e.kind == event_t::data) all += e.bytes;
  EXPECT_EQ(all, "n0.n33.n34.n35.n36.n37.n38.n39.n40.");
  EXPECT_EQ(state().queued, 0u);
  // Lowered on a paused child, the limits drop the oldest kept at once.
  ASSERT_TRUE(test::run_on(net, [&] {
    int pause = 1;
    child->set_opt(sock_opt::pause_read, &pause);
  }));
  for (int i = 41; i <= 44; ++i) peer.send(port, "n" + std::to_string(i) + ".");
  ASSERT_TRUE(test::wait_until([&] { return state().queued == 4; }));
  limits.datagrams = 1;
  ASSERT_TRUE(test::run_on(net, [&] { EXPECT_EQ(child->set_opt(sock_opt::udp_backlog_set, &limits), 0); }));
  st = state();
  EXPECT_EQ(st.queued, 1u);
  EXPECT_EQ(st.dropped, 35u);
  ASSERT_TRUE(test::run_on(net, [&] {
    int resume = 0;
    child->set_opt(sock_opt::pause_read, &resume);
  }));
  ASSERT_TRUE(test::wait_received(sink, "n44."));
  EXPECT_FALSE(test::wait_received(sink, "n43.", 0));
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

// The backlog alone: which datagrams stay under each limit, and lowered limits.
struct backlog_case_t {
  const char* name;
  udp_backlog_limits_t limits;
  int pushed;
  std::vector<int> kept;  // the sequence numbers left, oldest first
};

msg_db_t* numbered(int n) {
  msg_db_t* db = msg_db_t::new_instance(2047);
  db->_write(&n, sizeof n, nullptr);
  return db;
}

TEST(UdpBacklog, KeepsTheNewestWithinBothLimits) {
  const std::vector<backlog_case_t> cases = {
      {"under both", {8, 1u << 20}, 5, {0, 1, 2, 3, 4}},
      {"datagrams", {3, 1u << 20}, 7, {4, 5, 6}},
      {"bytes", {100, 2 * 2047 + 10}, 7, {5, 6}},
      {"none kept", {0, 1u << 20}, 3, {}},
      {"no datagram fits", {100, 2000}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    udp_backlog_t b;
    b.set_limits(c.limits);
    uint32_t dropped = 0;
    for (int i = 0; i < c.pushed; ++i) dropped += b.push(numbered(i), nullptr);
    const udp_backlog_state_t st = b.state();
    EXPECT_EQ(st.dropped, dropped);
    EXPECT_EQ(dropped, static_cast<uint32_t>(c.pushed) - c.kept.size());
    EXPECT_EQ(st.queued, c.kept.size());
    EXPECT_EQ(st.queued_bytes, c.kept.size() * 2047u);  // one read buffer each
    std::vector<int> left;
    udp_backlog_t::entry_t e;
    while (b.pop(&e)) {
      int n = -1;
      e.data->peek(&n, sizeof n, 0);
      left.push_back(n);
      e.data->release();
    }
    EXPECT_EQ(left, c.kept);
    EXPECT_EQ(b.state().queued, 0u);
    EXPECT_EQ(b.state().queued_bytes, 0u);
  }
}

TEST(UdpBacklog, LoweredLimitsDropTheOldestAtOnce) {
  udp_backlog_t b;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.push(numbered(i), nullptr), 0u);  // the default holds them
  EXPECT_EQ(b.set_limits({4, 1u << 20}), 6u);
  EXPECT_EQ(b.state().dropped, 6u);
  udp_backlog_t::entry_t e;
  ASSERT_TRUE(b.pop(&e));
  int n = -1;
  e.data->peek(&n, sizeof n, 0);
  e.data->release();
  EXPECT_EQ(n, 6);
  b.clear();  // releases the rest without counting them as dropped
  EXPECT_EQ(b.state().queued, 0u);
  EXPECT_EQ(b.state().dropped, 6u);
}

TEST(UdpBacklog, DropsAreReportedAtMostOnceASecondWithWhatCameBetween) {
  plat::clock::fake_clock clock;
  drop_report_t r;
  uint32_t since = 0;
  EXPECT_FALSE(r.add(0, &since));  // nothing to say
  EXPECT_TRUE(r.add(5, &since));
  EXPECT_EQ(since, 5u);
  EXPECT_FALSE(r.add(3, &since));
  clock.advance_ms(999);
  EXPECT_FALSE(r.add(1, &since));
  clock.advance_ms(1);
  EXPECT_TRUE(r.add(2, &since));
  EXPECT_EQ(since, 6u);  // 3 + 1 + 2
  clock.advance_ms(5000);
  EXPECT_TRUE(r.add(1, &since));
  EXPECT_EQ(since, 1u);
}

}  // namespace
}  // namespace tqn

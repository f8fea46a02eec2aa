// The reliable link end to end through the packet protocol on loopback: datagram mode through a
// seeded impairment relay (loss, reordering, duplication) that the test runs itself, and stream
// mode through a TCP relay that the test cuts mid-transfer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/netns.h"
#include "tools/testing/relay.h"
#include "tools/testing/thread_msg.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::tcp_relay_t;
using test::udp_relay_t;

std::string message(int i) { return "rlb-" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.'); }

// Sends messages 0..n-1 from the owner thread as the link takes them: 11 waits for on_send(0).
struct sender_t {
  async_socket_it* socket = nullptr;
  int next = 0;
  int n = 0;
  void pump() {
    while (socket && next < n) {
      const std::string s = message(next);
      msg_db_t* m = test::chain_of(s);
      async_socket_param_t p;
      p.m_send_len = m->total_length();
      const int r = socket->send_post(m, nullptr, &p);
      if (r != 19) m->release();  // 19: the link below owns it now
      if (r != 0 && r != 19) break;  // not taken: on_send(0) comes when there is room
      ++next;
    }
  }
};

std::vector<std::string> data_of(test::recording_sink& sink) {
  std::vector<std::string> v;
  for (auto& e : sink.events())
    if (e.kind == test::event_t::data) v.push_back(e.bytes);
  return v;
}

// The events other than data, for failure messages: what the link reported while it stalled.
std::string others_of(test::recording_sink& sink) {
  static const char* const names[] = {"connect", "connect_ex", "data", "send", "close", "error"};
  std::string s;
  for (auto& e : sink.events()) {
    if (e.kind == test::event_t::data) continue;
    s += std::string(s.empty() ? "" : " ") + names[e.kind] + "(" + std::to_string(e.a) + ")";
  }
  return s.empty() ? "none" : s;
}

// The relays and the listeners use fixed ports, so the program runs in a network namespace of
// its own: on the host's loopback a second copy of this test (another build tree's run, or a
// rerun) would bind the same ports, and a UDP listener bound later with SO_REUSEADDR takes every
// datagram sent to the port, so this copy's server would stop hearing its client mid-transfer.
class RlbEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread("test.rlb");
  }
  void run(const char* layers, uint16_t listen_port, uint16_t connect_port, int n,
           const std::function<void(int delivered)>& during = nullptr) {
    // Owner thread only (the sockets' counts are not atomic). Every socket the listener hands
    // over is held: the library closes and releases one of its own accord when its link ends
    // (the peer closed it, the dead-peer rule ran out), and the clean-up must still find it.
    async_socket_ptr listener, client;
    std::vector<async_socket_ptr> accepted;
    sender_t sender;
    sender.n = n;
    // Runs however the test ends, on the owner thread; the hooks capture this frame.
    struct cleanup_t {
      RlbEndToEnd* t;
      std::function<void()> fn;
      ~cleanup_t() {
        test::run_on(t->owner_, fn);
        test::run_on(t->owner_, [] {});
      }
    } cleanup{this, [&] {
                server_.on_connect_hook = nullptr;
                client_.on_send_hook = nullptr;
                sender.socket = nullptr;
                if (client) client->close(0);
                for (auto& s : accepted) s->close(0);
                if (listener) listener->close(0);
                client.reset();
                accepted.clear();
                listener.reset();
              }};
    ASSERT_TRUE(test::run_on(owner_, [&] {
      server_.on_connect_hook = [&](int r, async_socket_it* s) {
        if (r == 0 && s) accepted.emplace_back(s);
      };
      client_.on_send_hook = [&](int code, async_socket_it*) {
        if (code == 0) sender.pump();
      };
    }));
    const std::string layer(layers);
    ASSERT_TRUE(test::run_on(owner_, [&] {
      listener = create_listen_socket((layer + "://127.0.0.1:" + std::to_string(listen_port)).c_str(), &server_, 16, nullptr);
      ASSERT_TRUE(listener);
      client = create_connect_socket((layer + "://0.0.0.0:0").c_str(),
                                     (layer + "://127.0.0.1:" + std::to_string(connect_port)).c_str(), &client_,
                                     10000, nullptr, nullptr);
      ASSERT_TRUE(client);
    }));
    ASSERT_TRUE(client_.wait([](auto& ev) {
      for (auto& e : ev)
        if (e.kind == test::event_t::connect) return true;
      return false;
    }));
    ASSERT_EQ(client_.events()[0].a, 0);
    ASSERT_TRUE(test::run_on(owner_, [&] {
      sender.socket = client.get();
      sender.pump();
    }));
    int seen = 0;
    while (seen < n) {
      const size_t before = data_of(server_).size();
      if (during) during(static_cast<int>(before));
      // A hang guard: every wait ends with more data long before it.
      if (!server_.wait([&](auto& ev) {
            size_t d = 0;
            for (auto& e : ev) d += e.kind == test::event_t::data;
            return d > before || d >= static_cast<size_t>(n);
          }, 60)) {
        break;
      }
      test::run_on(owner_, [&] { sender.pump(); });
      seen = static_cast<int>(data_of(server_).size());
    }
    std::vector<std::string> want;
    for (int i = 0; i < n; ++i) want.push_back(message(i));
    const std::vector<std::string> got = data_of(server_);
    EXPECT_EQ(got.size(), want.size()) << "server: " << others_of(server_) << "; client: " << others_of(client_);
    EXPECT_EQ(got, want);
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink server_, client_;
};

TEST_F(RlbEndToEnd, DatagramModeThroughImpairmentDeliversEveryMessageOnceInOrder) {
  udp_relay_t relay(7720, 7721, 20261214);
  run("RLB|UDP", 7721, 7720, 1000);
  EXPECT_GT(relay.dropped(), 0);
}

TEST_F(RlbEndToEnd, StreamModeCutMidTransferResumesWith510WithoutDuplicates) {
  tcp_relay_t relay(7730, 7731);
  bool cut = false;
  run("RLB|TCP", 7731, 7730, 3000, [&](int delivered) {
    if (!cut && delivered >= 500) {
      cut = true;
      relay.cut();
    }
  });
  EXPECT_TRUE(cut);
  EXPECT_GE(relay.accepted(), 2);
  int resumed = 0;
  for (auto& e : client_.events()) resumed += e.kind == test::event_t::send && e.a == 510;
  EXPECT_GE(resumed, 1);
}

}  // namespace
}  // namespace tqn

// A proxy socket owned by a message thread against socat: a large echo verified by hash, and
// flow control while the peer is stopped.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/async_socket_mt.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::event_t;


// An echo peer on the port, stopped with the test whatever its outcome. socat echoes through a
// pipe of its own, which it alone reads and writes, and it waits for the pipe to take a block
// before reading one: a block of at most one page (4 KiB) always fits then. With its default
// 8 KiB blocks a write could wait for room that only socat itself would make, and socat hung
// for good whenever a slow reader on our side let that pipe fill.
struct socat_echo : test::peer_t {
  explicit socat_echo(uint16_t port)
      : test::peer_t(TP_SOCAT, {"-b", "4096", "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr", "PIPE"}) {}
};

struct sha256 {
  sha256() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~sha256() { EVP_MD_CTX_free(ctx); }
  void update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
  std::string final() {
    unsigned char md[32];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
  }
  EVP_MD_CTX* ctx;
};

// The sender: deterministic bytes in 64 KiB chains, pumped until the socket pushes back.
struct pump_t {
  async_socket_it* socket = nullptr;
  uint64_t total = 0;
  uint64_t sent = 0;
  uint32_t state = 0x12345678;
  sha256 hash;
  std::atomic<int> pushed_back{0};  // the last refusal (11 or 3)
  bool stop_at_pushback = false;

  msg_db_t* next_chain(uint32_t n) {
    msg_db_t* db = msg_db_t::new_instance(n);
    char* p = db->wr();
    for (uint32_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      p[i] = static_cast<char>(state);
    }
    db->commit_write(n);
    return db;
  }
  // Runs on the owner thread.
  void pump() {
    while (sent < total) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(65536, total - sent));
      const uint32_t saved = state;
      msg_db_t* db = next_chain(n);
      async_socket_param_t param;
      param.m_send_len = n;
      const int r = socket->send_post(db, nullptr, &param);
      if (r == 0) {
        hash.update(db->rd(), n);
        sent += n;
        db->release();
        continue;
      }
      db->release();
      state = saved;  // the same bytes again later
      ASSERT_TRUE(r == 11 || r == 3) << r;
      pushed_back = r;
      return;
    }
  }
};

class Echo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::in_private_netns()); }
  test::library lib_;
};

// Far more data than the queues between the threads hold: every event the owner's full queue
// refuses (data, on_send) must still arrive, in order.
TEST_F(Echo, SixtyFourMegabytesThroughAProxyAgainstSocat) {
  const uint16_t port = 7301;
  socat_echo socat(port);
  ASSERT_TRUE(socat.started());
  ASSERT_TRUE(test::wait_listening(port));
  thread_wrapper_t* owner = test::make_owner_thread();
  ASSERT_NE(owner, nullptr);

  test::recording_sink sink;
  sink.keep_bytes = false;
  pump_t pump;
#if defined(TQN_TSAN)
  pump.total = 8ull << 20;  // the same paths; ThreadSanitizer makes every byte slow
#else
  pump.total = 64ull << 20;
#endif
  sha256 received_hash;
  std::atomic<uint64_t> received{0};
  sink.on_connect_hook = [&](int r, async_socket_it*) {
    if (r == 0) pump.pump();
  };
  sink.on_send_hook = [&](int code, async_socket_it*) {
    if (code == 0) pump.pump();
  };
  sink.on_data_hook = [&](msg_db_t* data, async_socket_it*) {
    for (msg_db_t* h = data; h; h = h->next()) received_hash.update(h->rd(), h->length());
    received += data->total_length();
  };
  async_socket_ptr s;
  ASSERT_TRUE(test::run_on(owner, [&] {
    socket_ctx_ptr local(socket_ctx_t::from_text("TCP://127.0.0.1:0", 0, 0));
    s = async_socket_it::new_instance(local.get(), nullptr);
    ASSERT_NE(dynamic_cast<async_socket_mt*>(s.get()), nullptr);
    pump.socket = s.get();
    socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:" + std::to_string(port), 0, 0));
    EXPECT_EQ(s->connect(remote.get(), &sink, 5000, nullptr), 0);
  }));
  ASSERT_TRUE(sink.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::connect) return true;
    return false;
  }));
  ASSERT_EQ(sink.events().front().a, 0);
  ASSERT_TRUE(test::wait_until([&] { return received.load() >= pump.total; }, 120))
      << received.load() << " of " << pump.total;
  std::string a, b;
  ASSERT_TRUE(test::run_on(owner, [&] {
    a = pump.hash.final();
    b = received_hash.final();
    s->close(0);
    s.reset();
  }));
  EXPECT_EQ(received.load(), pump.total);
  EXPECT_EQ(a, b);
}

// The owner thread is busy while the peer sends far more than its queue holds: the network
// side keeps what the full queue refuses and stops reading (the peer waits in the kernel), and
// once the owner is free every byte arrives, in order, and nothing was dropped.
TEST_F(Echo, BusyOwnerLosesNoData) {
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a = test::loopback(0);
  socklen_t alen = sizeof a;
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lfd, 1), 0);
  ASSERT_EQ(::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &alen), 0);
  thread_wrapper_t* owner = test::make_owner_thread();
  ASSERT_NE(owner, nullptr);

  test::recording_sink sink;
  sink.keep_bytes = false;
  sha256 received_hash;
  std::atomic<uint64_t> received{0};
  sink.on_data_hook = [&](msg_db_t* data, async_socket_it*) {
    for (msg_db_t* h = data; h; h = h->next()) received_hash.update(h->rd(), h->length());
    received += data->total_length();
  };
  async_socket_ptr s;
  ASSERT_TRUE(test::run_on(owner, [&] {
    socket_ctx_ptr local(socket_ctx_t::from_text("TCP://127.0.0.1:0", 0, 0));
    s = async_socket_it::new_instance(local.get(), nullptr);
    socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 0, 0));
    EXPECT_EQ(s->connect(remote.get(), &sink, 5000, nullptr), 0);
  }));
  const int cfd = ::accept(lfd, nullptr, nullptr);
  ASSERT_GE(cfd, 0);
  ASSERT_TRUE(sink.wait([](auto& ev) { return !ev.empty(); }));

  // Hold the owner thread until the writer is done or stuck behind the paused reader.
  std::mutex mu;
  std::condition_variable cv;
  bool release_owner = false;
  std::thread blocker([&] {
    test::run_on(owner, [&] {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return release_owner; });
    }, 90);
  });
  const uint64_t total = 24ull << 20;  // about three times what the owner's channel holds
  pump_t source;
  std::atomic<uint64_t> written{0};
  std::thread writer([&] {
    while (written < total) {
      msg_db_t* db = source.next_chain(65536);
      source.hash.update(db->rd(), 65536);
      const char* p = db->rd();
      size_t left = 65536;
      while (left > 0) {
        const ssize_t n = ::send(cfd, p, left, MSG_NOSIGNAL);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
      }
      db->release();
      if (left > 0) break;
      written += 65536;
    }
    ::shutdown(cfd, SHUT_WR);
  });
  // The writer stalls once the reader pauses: the kernel buffers stop growing.
  uint64_t last = 0;
  int steady = 0;
  EXPECT_TRUE(test::wait_until([&] {
    const uint64_t now = written.load();
    steady = now == last ? steady + 1 : 0;
    last = now;
    return now >= total || steady >= 100;
  }, 60));
  {
    std::lock_guard<std::mutex> hold(mu);
    release_owner = true;
  }
  cv.notify_all();
  blocker.join();
  writer.join();
  EXPECT_EQ(written.load(), total);
  EXPECT_TRUE(test::wait_until([&] { return received.load() >= total; }, 60))
      << received.load() << " of " << total;
  std::string got, sent = source.hash.final();
  uint32_t dropped = 1;
  ASSERT_TRUE(test::run_on(owner, [&] {
    got = received_hash.final();
    dropped = dynamic_cast<async_socket_mt*>(s.get())->dropped();
    s->close(0);
    s.reset();
  }));
  EXPECT_EQ(received.load(), total);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(dropped, 0u);
  ::close(cfd);
  ::close(lfd);
}

// The network thread is busy while the owner sends: its channel fills, send_post answers 3, and
// on_send(0) follows once the network thread has made room.
// Run on the thread a channel leads to: everything posted before it through that channel has
// been handled.
class marker_msg_t final : public msg_it {
 public:
  explicit marker_msg_t(std::atomic<bool>* done) : msg_it(msg_type::generic), done_(done) {}
  void execute() override { done_->store(true); }

 private:
  std::atomic<bool>* done_;
};

TEST_F(Echo, FullChannelToTheNetworkAnswersThreeThenOnSend) {
  socat_echo socat(7303);
  ASSERT_TRUE(socat.started());
  ASSERT_TRUE(test::wait_listening(7303));
  thread_wrapper_t* owner = test::make_owner_thread();
  ASSERT_NE(owner, nullptr);
  test::recording_sink sink;
  sink.keep_bytes = false;
  async_socket_ptr s;
  std::atomic<bool> connected{false};
  sink.on_connect_hook = [&](int r, async_socket_it*) { connected = r == 0; };
  ASSERT_TRUE(test::run_on(owner, [&] {
    socket_ctx_ptr local(socket_ctx_t::from_text("TCP://127.0.0.1:0", 0, 0));
    s = async_socket_it::new_instance(local.get(), nullptr);
    socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:7303", 0, 0));
    EXPECT_EQ(s->connect(remote.get(), &sink, 5000, nullptr), 0);
  }));
  ASSERT_TRUE(test::wait_until([&] { return connected.load(); }));

  std::mutex mu;
  std::condition_variable cv;
  bool release_network = false;
  std::thread blocker([&] {
    test::run_on(network_thread(nullptr), [&] {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return release_network; });
    }, 90);
  });
  // Small chains until the channel refuses one; the bound is far above the channel's size.
  int refused = 0;
  size_t sends_before = 0;
  ASSERT_TRUE(test::run_on(owner, [&] {
    for (int i = 0; i < 100000 && refused == 0; ++i) {
      msg_db_t* db = msg_db_t::new_instance(16);
      db->commit_write(16);
      async_socket_param_t param;
      param.m_send_len = 16;
      const int r = s->send_post(db, nullptr, &param);
      db->release();
      if (r != 0) refused = r;
    }
    sends_before = sink.count(event_t::send);
  }));
  {
    std::lock_guard<std::mutex> hold(mu);
    release_network = true;
  }
  cv.notify_all();
  blocker.join();
  EXPECT_EQ(refused, 3);
  EXPECT_TRUE(sink.wait([&](auto& ev) {
    size_t n = 0;
    for (auto& e : ev) n += e.kind == event_t::send && e.a == 0;
    return n > sends_before;
  }));
  ASSERT_TRUE(test::run_on(owner, [&] {
    s->close(0);
    s.reset();
  }));
  // The close waits behind the sends still queued to the network thread. The test ends once
  // the network thread has handled it (a marker posted behind it through the same channel):
  // a library stopped before would never close the socket.
  std::atomic<bool> handled{false};
  ASSERT_TRUE(test::wait_until([&] {
    int r = -1;
    test::run_on(owner, [&] {
      msg_it* m = new marker_msg_t(&handled);
      r = network_thread(nullptr)->post_msg(m);
      if (r != 0) m->release();
    });
    return r == 0;
  }));
  EXPECT_TRUE(test::wait_until([&] { return handled.load(); }));
}

TEST_F(Echo, StoppedPeerPushesBackAndOnSendFollowsAfterContinue) {
  const uint16_t port = 7302;
  socat_echo socat(port);
  ASSERT_TRUE(socat.started());
  ASSERT_TRUE(test::wait_listening(port));
  thread_wrapper_t* owner = test::make_owner_thread();
  test::recording_sink sink;
  sink.keep_bytes = false;
  pump_t pump;
  pump.total = 1ull << 30;  // bounded: the peer stops long before this
  async_socket_ptr s;
  std::atomic<bool> connected{false};
  sink.on_connect_hook = [&](int r, async_socket_it*) { connected = r == 0; };
  ASSERT_TRUE(test::run_on(owner, [&] {
    socket_ctx_ptr local(socket_ctx_t::from_text("TCP://127.0.0.1:0", 0, 0));
    s = async_socket_it::new_instance(local.get(), nullptr);
    pump.socket = s.get();
    socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:" + std::to_string(port), 0, 0));
    EXPECT_EQ(s->connect(remote.get(), &sink, 5000, nullptr), 0);
  }));
  ASSERT_TRUE(test::wait_until([&] { return connected.load(); }));
  ASSERT_TRUE(socat.signal(SIGSTOP));
  // Send until the proxy pushes back: 11 (its cache holds data) or 3 (the channel is full).
  ASSERT_TRUE(test::wait_until([&] {
    test::run_on(owner, [&] { pump.pump(); });
    return pump.pushed_back.load() != 0;
  }, 60));
  const size_t sends_before = sink.count(event_t::send);
  ASSERT_TRUE(socat.signal(SIGCONT));
  EXPECT_TRUE(sink.wait([&](auto& ev) {
    size_t n = 0;
    for (auto& e : ev) n += e.kind == event_t::send && e.a == 0;
    return n > sends_before;
  }));
  ASSERT_TRUE(test::run_on(owner, [&] {
    s->close(0);
    s.reset();
  }));
}

}  // namespace
}  // namespace tqn

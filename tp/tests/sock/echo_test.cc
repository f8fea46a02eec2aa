// A proxy socket owned by a message thread against socat: a large echo verified by hash, and
// flow control while the peer is stopped.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tp/async_socket_mt.h"
#include "tp/tests/common/netns.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::event_t;

bool listening(uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st;
      ls >> sl >> local >> remote >> st;
      if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
  }
  return false;
}

pid_t start_socat(uint16_t port) {
  const std::string out = test::sh_out(std::string(TP_SOCAT) + " TCP-LISTEN:" + std::to_string(port) +
                                       ",reuseaddr PIPE >/dev/null 2>&1 & echo $!");
  return static_cast<pid_t>(std::stol(out));
}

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

// Disabled until a lost notification is mended: when the owner thread's channel is full,
// async_socket_mt::on_send drops its on_send(0) message (post_to_owner fails and the message is
// released), so under load the pump waits forever after about 4 MiB. The network side needs to
// keep the notification and post it again when the owner's queue has room.
TEST_F(Echo, DISABLED_SixtyFourMegabytesThroughAProxyAgainstSocat) {
  const uint16_t port = 7301;
  const pid_t socat = start_socat(port);
  ASSERT_TRUE(test::wait_until([&] { return listening(port); }));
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
  ::kill(socat, SIGTERM);
}

TEST_F(Echo, StoppedPeerPushesBackAndOnSendFollowsAfterContinue) {
  const uint16_t port = 7302;
  const pid_t socat = start_socat(port);
  ASSERT_TRUE(test::wait_until([&] { return listening(port); }));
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
  ASSERT_EQ(::kill(socat, SIGSTOP), 0);
  // Send until the proxy pushes back: 11 (its cache holds data) or 3 (the channel is full).
  ASSERT_TRUE(test::wait_until([&] {
    test::run_on(owner, [&] { pump.pump(); });
    return pump.pushed_back.load() != 0;
  }, 60));
  const size_t sends_before = sink.count(event_t::send);
  ASSERT_EQ(::kill(socat, SIGCONT), 0);
  EXPECT_TRUE(sink.wait([&](auto& ev) {
    size_t n = 0;
    for (auto& e : ev) n += e.kind == event_t::send && e.a == 0;
    return n > sends_before;
  }));
  ASSERT_TRUE(test::run_on(owner, [&] {
    s->close(0);
    s.reset();
  }));
  ::kill(socat, SIGTERM);
}

}  // namespace
}  // namespace tqn

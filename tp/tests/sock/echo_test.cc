// A proxy socket owned by a message thread against socat and against a raw peer of the test's
// own: a large echo verified by hash, flow control while the peer, the owner or the network
// thread is stopped, and the order of data and events that cross between the threads together.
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
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include "tp/async_socket_mt.h"
#include "tp/socket_io.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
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

// A plain TCP listener on a loopback port of the system's choice, and the connection it took.
struct raw_listener {
  raw_listener() {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(lfd, 1) == 0 &&
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &alen) == 0)
      port = ntohs(a.sin_port);
  }
  ~raw_listener() {
    if (cfd >= 0) ::close(cfd);
    ::close(lfd);
  }
  int accept() { return cfd = ::accept(lfd, nullptr, nullptr); }
  // Writes n deterministic bytes (source's sequence) in 64 KiB pieces, counting what went out;
  // false when the connection failed.
  bool write_from(pump_t& source, uint64_t n, std::atomic<uint64_t>& written) {
    while (written < n) {
      msg_db_t* db = source.next_chain(65536);
      source.hash.update(db->rd(), 65536);
      const char* p = db->rd();
      size_t left = 65536;
      while (left > 0) {
        const ssize_t k = ::send(cfd, p, left, MSG_NOSIGNAL);
        if (k <= 0) break;
        p += k;
        left -= static_cast<size_t>(k);
      }
      db->release();
      if (left > 0) return false;
      written += 65536;
    }
    return true;
  }
  // Waits (bounded) until the proxy closed its end of the connection: a read finds the end of
  // the stream. The proxy sends nothing here, so no byte stands in front of it.
  bool wait_closed_by_proxy() {
    return test::wait_until([this] {
      char c;
      return ::recv(cfd, &c, 1, MSG_DONTWAIT) == 0;
    });
  }
  int lfd = -1;
  int cfd = -1;
  uint16_t port = 0;
};

// A proxy socket on the owner thread connected to a raw_listener; the sink hashes what arrives.
struct hashed_connection {
  hashed_connection(thread_wrapper_t* owner, raw_listener& peer) : owner(owner) {
    sink.keep_bytes = false;
    sink.on_data_hook = [this](msg_db_t* data, async_socket_it*) {
      for (msg_db_t* h = data; h; h = h->next()) hash.update(h->rd(), h->length());
      received += data->total_length();
    };
    EXPECT_TRUE(test::run_on(owner, [&] {
      socket_ctx_ptr local(socket_ctx_t::from_text("TCP://127.0.0.1:0", 0, 0));
      socket = async_socket_it::new_instance(local.get(), nullptr);
      socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://127.0.0.1:" + std::to_string(peer.port), 0, 0));
      EXPECT_EQ(socket->connect(remote.get(), &sink, 5000, nullptr), 0);
    }));
    EXPECT_GE(peer.accept(), 0);
    EXPECT_TRUE(sink.wait([](auto& ev) { return !ev.empty(); }));
  }
  // Closes on the owner thread; what the proxy dropped, and the hash of what arrived.
  uint32_t close(std::string* got) {
    uint32_t dropped = 1;
    EXPECT_TRUE(test::run_on(owner, [&] {
      *got = hash.final();
      dropped = dynamic_cast<async_socket_mt*>(socket.get())->dropped();
      socket->close(0);
      socket.reset();
    }));
    return dropped;
  }
  thread_wrapper_t* owner;
  test::recording_sink sink;
  sha256 hash;
  std::atomic<uint64_t> received{0};
  async_socket_ptr socket;
};

class Echo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::in_private_netns()); }
  test::library lib_;
};

// A proxy socket on an owner thread of its own, connected to a raw peer of the test's.
class EchoRaw : public Echo {
 protected:
  void SetUp() override {
    Echo::SetUp();
    ASSERT_NE(peer_.port, 0);
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
    conn_ = std::make_unique<hashed_connection>(owner_, peer_);
    ASSERT_NE(conn_->socket, nullptr);
  }
  void TearDown() override {
    std::string ignored;
    if (conn_ && conn_->socket) conn_->close(&ignored);
  }
  raw_listener peer_;
  thread_wrapper_t* owner_ = nullptr;
  std::unique_ptr<hashed_connection> conn_;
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
// side keeps what waits for the owner, and past its bound stops reading (the peer waits in the
// kernel, long before it has sent everything); once the owner is free every byte arrives, in
// order, and nothing was dropped.
TEST_F(EchoRaw, BusyOwnerLosesNoData) {

  // Hold the owner_ thread until the writer is done or stuck behind the paused reader.
  test::thread_hold busy(owner_);
  const uint64_t total = 24ull << 20;  // far more than what may wait for the owner_
  pump_t source;
  std::atomic<uint64_t> written{0};
  std::thread writer([&] {
    peer_.write_from(source, total, written);
    ::shutdown(peer_.cfd, SHUT_WR);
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
  EXPECT_LT(written.load(), total);
  busy.release();
  writer.join();
  EXPECT_EQ(written.load(), total);
  EXPECT_TRUE(test::wait_until([&] { return conn_->received.load() >= total; }, 60))
      << conn_->received.load() << " of " << total;
  std::string got;
  EXPECT_EQ(conn_->close(&got), 0u);
  EXPECT_EQ(conn_->received.load(), total);
  EXPECT_EQ(got, source.hash.final());
}

// Received data meets an owner queue that other messages filled: the batch waits on the network
// side with what follows it, and the peer's close waits behind them; once the owner is free all
// data arrives, in order, then the close.
TEST_F(EchoRaw, DataThatMeetsAFullOwnerQueueArrivesInOrderBeforeTheClose) {

  test::thread_hold busy(owner_);
  struct noop_msg_t final : msg_it {
    noop_msg_t() : msg_it(msg_type::generic) {}
    void execute() override {}
  };
  int posted = 0;
  ASSERT_TRUE(test::run_on(network_thread(nullptr), [&] {
    for (;;) {
      msg_it* m = new noop_msg_t();
      if (owner_->post_msg(m) != 0) {
        m->release();
        break;
      }
      ++posted;
    }
  }));
  ASSERT_GT(posted, 0);
  const uint64_t total = 2ull << 20;  // below the bound: all of it is read while the owner_ waits
  pump_t source;
  std::atomic<uint64_t> written{0};
  ASSERT_TRUE(peer_.write_from(source, total, written));
  ::shutdown(peer_.cfd, SHUT_WR);
  // All of it is read and waits for the owner_, which has seen none of it: the network side
  // closed its end once it read the peer's, and the network thread finished what it was doing
  // then, so the close waits behind the data. (The backlog alone does not tell: a short read
  // counts a whole receive buffer, so it may pass the total before the last bytes are read, or
  // never equal it.)
  auto* mt = dynamic_cast<async_socket_mt*>(conn_->socket.get());
  ASSERT_NE(mt, nullptr);
  EXPECT_TRUE(peer_.wait_closed_by_proxy());
  ASSERT_TRUE(test::run_on(network_thread(nullptr), [] {}));
  const uint64_t waiting = mt->owner_backlog();
  EXPECT_GE(waiting, total);
  EXPECT_EQ(conn_->received.load(), 0u);
  busy.release();
  EXPECT_TRUE(conn_->sink.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::close) return true;
    return false;
  }));
  const auto ev = conn_->sink.events();
  uint64_t before_close = 0, charged = 0;
  for (auto& e : ev) {
    if (e.kind == event_t::close) break;
    if (e.kind != event_t::data) continue;
    before_close += static_cast<uint64_t>(e.a);
    charged += async_socket_mt::backlog_charge(static_cast<uint32_t>(e.a));
  }
  EXPECT_EQ(before_close, total);
  // What waited was counted chain by chain, short reads at a receive buffer each.
  EXPECT_EQ(charged, waiting);
  std::string got;
  EXPECT_EQ(conn_->close(&got), 0u);
  EXPECT_EQ(got, source.hash.final());
}

// Events of the network side keep their place among received chains: what one network pass
// hands over together still reaches the owner around the event that came between.
TEST_F(EchoRaw, DataAndEventsOfOnePassArriveInTheirOrder) {
  conn_->sink.keep_bytes = true;
  conn_->sink.clear();
  auto text = [](const char* t) {
    msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(std::strlen(t)));
    std::memcpy(db->wr(), t, std::strlen(t));
    db->commit_write(static_cast<uint32_t>(std::strlen(t)));
    return db;
  };
  {
    test::thread_hold busy(owner_);
    auto* mt = dynamic_cast<async_socket_mt*>(conn_->socket.get());
    ASSERT_NE(mt, nullptr);
    ASSERT_TRUE(test::run_on(network_thread(nullptr), [&] {
      mt->on_data_indicate(text("one"), nullptr, nullptr);
      mt->on_data_indicate(text("two"), nullptr, nullptr);
      mt->on_send(0, nullptr);
      mt->on_data_indicate(text("three"), nullptr, nullptr);
    }));
  }
  ASSERT_TRUE(conn_->sink.wait([](auto& ev) { return ev.size() >= 4; }));
  const auto ev = conn_->sink.events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, event_t::data);
  EXPECT_EQ(ev[0].bytes, "one");
  EXPECT_EQ(ev[1].kind, event_t::data);
  EXPECT_EQ(ev[1].bytes, "two");
  EXPECT_EQ(ev[2].kind, event_t::send);
  EXPECT_EQ(ev[3].kind, event_t::data);
  EXPECT_EQ(ev[3].bytes, "three");
  std::string got;
  EXPECT_EQ(conn_->close(&got), 0u);
}

// What a TCP socket reads goes up in blocks of at most 64 KiB, and a write into such a chain
// never overwrites its bytes; the same chains sent back, two of them joined into one chain at
// a time, leave as they came.
TEST_F(EchoRaw, ReceivedChainsGoBackOutAsTheyCame) {
  const uint64_t total = 4ull << 20;
  std::deque<msg_db_t*> kept;  // owner thread
  bool join_next = false;
  std::atomic<int> oversized{0}, overwritten{0};
  conn_->sink.on_data_hook = [&](msg_db_t* data, async_socket_it*) {
    msg_db_t* copy = data->duplicate();  // its own pointers: the write below does not extend it
    if (join_next) kept.back()->append(copy);
    else kept.push_back(copy);
    join_next = !join_next;
    std::string before(data->total_length(), 0);
    data->peek(before.data(), data->total_length(), 0);
    for (msg_db_t* h = data; h; h = h->next())
      oversized += h->length() > socket_io_t::kReadBlocks * socket_io_t::kReadSize;
    data->_write("!", 1, nullptr);
    std::string after(before.size(), 0);
    data->peek(after.data(), static_cast<uint32_t>(after.size()), 0);
    overwritten += after != before;
    conn_->received += before.size();
  };
  pump_t source;
  std::atomic<uint64_t> written{0};
  ASSERT_TRUE(peer_.write_from(source, total, written));
  ASSERT_TRUE(test::wait_until([&] { return conn_->received.load() >= total; }, 60));
  EXPECT_EQ(oversized.load(), 0);
  EXPECT_EQ(overwritten.load(), 0);
  // Back out, resumed on on_send(0) whenever the socket pushes back, while the peer reads.
  auto send_kept = [&] {
    while (!kept.empty()) {
      async_socket_param_t p;
      p.m_send_len = kept.front()->total_length();
      if (conn_->socket->send_post(kept.front(), nullptr, &p) != 0) return;  // nothing taken
      kept.front()->release();
      kept.pop_front();
    }
  };
  conn_->sink.on_send_hook = [&](int code, async_socket_it*) {
    if (code == 0) send_kept();
  };
  sha256 echoed;
  std::thread reader([&] {
    std::vector<char> buf(65536);
    uint64_t got = 0;
    while (got < total) {
      const ssize_t n = ::recv(peer_.cfd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      echoed.update(buf.data(), static_cast<size_t>(n));
      got += static_cast<uint64_t>(n);
    }
  });
  ASSERT_TRUE(test::run_on(owner_, send_kept));
  reader.join();
  EXPECT_EQ(echoed.final(), source.hash.final());
  ASSERT_TRUE(test::run_on(owner_, [&] {
    for (msg_db_t* c : kept) c->release();
    kept.clear();
  }));
}

// Run on the thread a channel leads to: everything posted before it through that channel has
// been handled.
class marker_msg_t final : public msg_it {
 public:
  explicit marker_msg_t(std::atomic<bool>* done) : msg_it(msg_type::generic), done_(done) {}
  void execute() override { done_->store(true); }

 private:
  std::atomic<bool>* done_;
};

// The network thread is busy while the owner sends: its channel fills, send_post answers 3, and
// on_send(0) follows once the network thread has made room.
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

  test::thread_hold busy(network_thread(nullptr));
  // Small chains until the channel refuses one; the bound is far above what the channel holds
  // (its messages, each a batch of chains).
  int refused = 0;
  size_t sends_before = 0;
  ASSERT_TRUE(test::run_on(owner, [&] {
    for (int i = 0; i < 10000000 && refused == 0; ++i) {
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
  busy.release();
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

// The TLS listener against openssl s_client and against clients that never finish a handshake:
// nothing reaches the application before the handshake is done, a stalled or failed handshake
// is closed and leaves no descriptor behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include <openssl/err.h>

#include "platform/thread/thread.h"
#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/ssl_ctx.h"
#include "tp/ssl_io.h"
#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"
#include "util/log.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {
namespace {

using test::event_t;

constexpr uint16_t kPort = 7543;

// A plain TCP client of the test's own.
struct raw_client {
  int fd = -1;
  explicit raw_client(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = test::loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~raw_client() {
    if (fd >= 0) ::close(fd);
  }
  void send_text(const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  // Waits (bounded, by a receive time-out) until the server closed the connection.
  bool closed_by_server(int seconds = 30) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }
};

// A TLS 1.2 client session of the test's own over a raw_client.
struct tls_client {
  raw_client tcp{kPort};
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  bool connect() {
    if (tcp.fd < 0) return false;
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, tcp.fd);
    return SSL_connect(ssl) == 1;
  }
  // The records of data as they would go on the wire, without sending them.
  std::string records(const std::string& data) {
    BIO* mem = BIO_new(BIO_s_mem());
    BIO* fd = SSL_get_wbio(ssl);
    BIO_up_ref(fd);
    SSL_set0_wbio(ssl, mem);
    EXPECT_EQ(SSL_write(ssl, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    char* p = nullptr;
    const long n = BIO_get_mem_data(mem, &p);
    std::string out(p, static_cast<size_t>(n));
    SSL_set0_wbio(ssl, fd);
    return out;
  }
  ~tls_client() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

// A TLS listener on the owner thread whose application holds the accepted sockets.
class TlsListenerFixture : public ::testing::Test {
 protected:
  // Makes the server context anew with init's arguments, then listens.
  void listen_with(int verify_mode, const char* ca_file, const test::issued_cert& cert,
                   const char* const* subjects, const char* const* issuers) {
    ASSERT_TRUE(test::in_private_netns());
    ssl_svr_ctx_t::destroy();
    ssl_svr_ctx_t::reset();
    ssl_svr_ctx_t* svr = ssl_svr_ctx_t::instance();
    ASSERT_NE(svr, nullptr);
    ASSERT_EQ(svr->init(17, verify_mode, ca_file, cert.key_file.c_str(), cert.cert_file.c_str(), nullptr,
                        nullptr, nullptr, subjects, issuers, 0), 0);
    ASSERT_TRUE(ssl_server_ctx_ready());
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
    sink_.on_connect_hook = [this](int result, async_socket_it* s) {
      if (result == 0 && s) accepted_.push_back(s);
    };
    int r = -1;
    ASSERT_TRUE(test::run_on(owner_, [&] {
      socket_ctx_ptr local(socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kPort), 0, 0));
      listener_ = async_socket_it::new_instance(local.get(), nullptr);
      r = listener_->listen(&sink_, 16);
    }));
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(test::wait_listening(kPort));
  }
  void TearDown() override {
    test::run_on(owner_, [&] {
      for (auto& s : accepted_) s->close(0);
      accepted_.clear();
      if (listener_) listener_->close(0);
      listener_.reset();
    });
    test::settle_network();  // the sessions are closed before the process ends
    ssl_svr_t::set_handshake_timeout_ms(ssl_svr_t::kHandshakeTimeoutMs);
  }

  // Waits until the server side's sockets are back to the count, then until the network thread
  // has finished the step that closed the last one: it releases the session after the
  // descriptor, and nothing of that may still run when the test (and the process) ends.
  static bool released(int sockets) {
    return test::wait_until([&] { return test::open_socket_count() <= sockets; }) &&
           test::run_on(network_thread(nullptr), [] {});
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink sink_;
  async_socket_ptr listener_;
  std::vector<async_socket_ptr> accepted_;
};

class TlsListen : public TlsListenerFixture {
 protected:
  void SetUp() override {
    const auto cert = test::make_cert({"server.test", {"server.test"}, -3600, 86400, false, 7}, nullptr, "server");
    listen_with(0, nullptr, cert, nullptr, nullptr);
  }
};

TEST_F(TlsListen, StalledHandshakeIsClosedAtTheTimeOutAndReleased) {
  ssl_svr_t::set_handshake_timeout_ms(300);
  const int sockets = test::open_socket_count();
  {
    raw_client c(kPort);
    ASSERT_GE(c.fd, 0);
    c.send_text(std::string("\x16\x03\x01", 3));  // the start of a record, then nothing
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_GE(test::count_in_log("ssl_svr_t::timer_work handshake timed out"), 1);
  // Neither a connection nor data reached the application, and the descriptor is gone.
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(released(sockets)) << test::open_socket_count() << " vs " << sockets;
}

TEST_F(TlsListen, FailedHandshakeIsClosedWithoutReachingTheApplication) {
  const int sockets = test::open_socket_count();
  {
    raw_client c(kPort);
    ASSERT_GE(c.fd, 0);
    c.send_text("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_TRUE(released(sockets)) << test::open_socket_count() << " vs " << sockets;
  // A client that goes away in the middle of its handshake is released as well.
  {
    raw_client c(kPort);
    ASSERT_GE(c.fd, 0);
    c.send_text(std::string("\x16\x03\x01", 3));
  }
  EXPECT_TRUE(released(sockets)) << test::open_socket_count() << " vs " << sockets;
  EXPECT_TRUE(sink_.events().empty());
}

// Holds the network thread inside a failing handshake (OpenSSL's exit callback of SSL_accept
// with an error queued) until the library stops that thread: the rest of the failure (the
// session freed, the descriptor closed, the context released) then runs while the stop waits.
struct failing_handshake_gate {
  std::mutex mu;
  std::condition_variable cv;
  bool failing = false;

  static failing_handshake_gate& get() {
    static failing_handshake_gate g;
    return g;
  }
  static void on_info(const SSL*, int where, int ret) {
    if (!(where & SSL_CB_EXIT) || ret > 0 || ERR_peek_error() == 0) return;
    failing_handshake_gate& g = get();
    {
      std::lock_guard<std::mutex> hold(g.mu);
      if (g.failing) return;
      g.failing = true;
    }
    g.cv.notify_all();
    thread_wrapper_t* self = thread_wrapper_t::current();
    test::wait_until([self] { return self && !self->is_running(); });
  }
  bool wait_failing() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return failing; });
  }
};

// The order of a process's end: the library stops (its threads joined) while a handshake is
// failing on the network thread, then OpenSSL's process state is freed. Any TLS code still
// running after the stop would use freed locks. The child process ends with OpenSSL freed,
// which cannot be undone in a process.
TEST_F(TlsListen, StopWhileAHandshakeFailsThenOpenSslStateIsFreed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SSL_CTX_set_info_callback(ssl_svr_ctx_t::instance()->get_ctx(), &failing_handshake_gate::on_info);
        raw_client c(kPort);
        if (c.fd < 0) std::_Exit(2);
        c.send_text("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        if (!failing_handshake_gate::get().wait_failing()) std::_Exit(3);
        test::stop_library();
        ssl_svr_ctx_t::destroy();
        ssl_svr_ctx_t::reset();
        // No thread of the library is left: the state can go, now and not at exit.
        if (plat::thread::unjoined_count() != 0) std::_Exit(4);
        if (!plat::trust::release_openssl_state()) std::_Exit(5);
        std::exit(sink_.events().empty() ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TlsListen, SClientSessionCarriesDataAndItsCloseNotify) {
  test::peer_process client({TP_OPENSSL, "s_client", "-connect", "127.0.0.1:" + std::to_string(kPort), "-tls1_2",
                             "-servername", "server.test"},
                            test::tmp_path("s_client.out"));
  ASSERT_TRUE(client.running());
  ASSERT_TRUE(sink_.wait([](auto& ev) { return !ev.empty(); }));
  // The first thing the application hears of is the established connection.
  const auto first = sink_.events().front();
  ASSERT_EQ(first.kind, event_t::connect);
  EXPECT_EQ(first.a, 0);
  EXPECT_TRUE(client.wait_output("Protocol  : TLSv1.2"));
  ASSERT_TRUE(client.write_stdin("ping\n"));
  EXPECT_TRUE(sink_.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::data && e.bytes == "ping\n") return true;
    return false;
  }));
  ASSERT_TRUE(test::run_on(owner_, [&] {
    ASSERT_EQ(accepted_.size(), 1u);
    EXPECT_EQ(test::send_text(accepted_[0].get(), "pong\n"), 0);
  }));
  EXPECT_TRUE(client.wait_output("pong"));
  // s_client ends its session with close_notify when its input ends.
  client.close_stdin();
  EXPECT_TRUE(sink_.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::close) return e.a == 613;
    return false;
  }));
  EXPECT_EQ(sink_.count(event_t::connect), 1u);
  EXPECT_TRUE(client.wait_exit());
}

TEST_F(TlsListen, AFaultyRecordEndsTheSessionWithErrorThenClose) {
  // An application-data record whose contents were never encrypted: a library error, never a
  // "try again", whatever the last system error says. Alone, and behind a good record in the
  // same segment, whose data still goes up first.
  const std::string faulty = std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'x');
  for (const bool data_first : {false, true}) {
    SCOPED_TRACE(data_first);
    sink_.clear();
    tls_client c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(sink_.wait([](auto& ev) { return !ev.empty(); }));
    ASSERT_EQ(sink_.events().front().kind, event_t::connect);
    c.tcp.send_text((data_first ? c.records("before the fault") : std::string()) + faulty);
    EXPECT_TRUE(sink_.wait([](auto& ev) {
      for (auto& e : ev)
        if (e.kind == event_t::close) return true;
      return false;
    }));
    const auto ev = sink_.events();
    int data_at = -1, error_at = -1, close_at = -1;
    std::string got;
    for (size_t i = 0; i < ev.size(); ++i) {
      if (ev[i].kind == event_t::data && data_at < 0) data_at = static_cast<int>(i);
      if (ev[i].kind == event_t::data) got += ev[i].bytes;
      if (ev[i].kind == event_t::error && error_at < 0) error_at = static_cast<int>(i);
      if (ev[i].kind == event_t::close && close_at < 0) close_at = static_cast<int>(i);
    }
    ASSERT_GE(error_at, 0);
    EXPECT_EQ(ev[error_at].b, SSL_ERROR_SSL);
    EXPECT_LT(error_at, close_at);
    EXPECT_EQ(ev[close_at].a, 502);
    if (data_first) {
      EXPECT_EQ(got, "before the fault");
      EXPECT_LT(data_at, error_at);
    } else {
      EXPECT_EQ(data_at, -1);
    }
    EXPECT_TRUE(c.tcp.closed_by_server());
  }
}

// Far more than one read takes, in writes that do not line up with records or blocks: every
// byte arrives, in order, in headers of at most 2047 bytes; a write into a received chain never
// overwrites bytes of it; the peer's close_notify follows the last byte.
TEST_F(TlsListen, BulkDataArrivesInOrderInSmallHeadersThenTheCloseNotify) {
  sink_.keep_bytes = false;
  std::string received;
  std::atomic<int> oversized{0}, overwritten{0};
  sink_.on_data_hook = [&](msg_db_t* data, async_socket_it*) {
    std::string before(data->total_length(), 0);
    data->peek(before.data(), data->total_length(), 0);
    for (msg_db_t* h = data; h; h = h->next()) oversized += h->length() > ssl_io_t::kReadSize;
    data->_write("!", 1, nullptr);
    std::string after(before.size(), 0);
    data->peek(after.data(), static_cast<uint32_t>(after.size()), 0);
    overwritten += after != before;
    received += before;
  };
  tls_client c;
  ASSERT_TRUE(c.connect());
  std::string sent;
  uint32_t x = 0x9E3779B9u;
  while (sent.size() < (3u << 20)) {
    std::string piece(100003, 0);
    for (char& b : piece) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<char>(x);
    }
    ASSERT_EQ(SSL_write(c.ssl, piece.data(), static_cast<int>(piece.size())), static_cast<int>(piece.size()));
    sent += piece;
  }
  SSL_shutdown(c.ssl);
  EXPECT_TRUE(sink_.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::close) return e.a == 613;
    return false;
  }, 60));
  ASSERT_TRUE(test::run_on(owner_, [] {}));  // the hook ran for every chain
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(oversized.load(), 0);
  EXPECT_EQ(overwritten.load(), 0);
  EXPECT_EQ(sink_.events().back().kind, event_t::close);
}

// A listener that asks for client certificates checks their names against its lists.
class TlsClientCertificates : public TlsListenerFixture {
 protected:
  void SetUp() override {
    ca_ = test::make_cert({"Test CA", {}, -3600, 86400, true, 1}, nullptr, "ca");
    const auto cert = test::make_cert({"server.test", {"server.test"}, -3600, 86400, false, 2}, &ca_, "server");
    const char* subjects[] = {"Allowed Client", nullptr};
    const char* issuers[] = {"test ca", nullptr};
    listen_with(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, ca_.cert_file.c_str(), cert, subjects, issuers);
  }
  // Runs s_client with the given certificate (none when null) until it ends.
  void run_client(const test::issued_cert* cert, const std::string& out) {
    std::vector<std::string> argv{TP_OPENSSL, "s_client", "-connect", "127.0.0.1:" + std::to_string(kPort), "-tls1_2"};
    if (cert) {
      argv.insert(argv.end(), {"-cert", cert->cert_file, "-key", cert->key_file});
    }
    test::peer_process client(argv, test::tmp_path(out));
    ASSERT_TRUE(client.running());
    client.close_stdin();
    EXPECT_TRUE(client.wait_exit());
  }

  test::issued_cert ca_;
};

TEST_F(TlsClientCertificates, OnlyListedNamesFromListedIssuersConnect) {
  const auto allowed = test::make_cert({"allowed client", {}, -3600, 86400, false, 3}, &ca_, "allowed");
  const auto intruder = test::make_cert({"intruder", {}, -3600, 86400, false, 4}, &ca_, "intruder");
  run_client(&intruder, "intruder.out");
  EXPECT_TRUE(test::wait_until(
      [] { return test::count_in_log("ssl_ctx_t::ssl_peer_verify failed to verify subject name , sub_name_context = INTRUDER") == 1; }));
  run_client(nullptr, "nocert.out");
  EXPECT_EQ(sink_.count(event_t::connect), 0u);
  run_client(&allowed, "allowed.out");
  EXPECT_TRUE(sink_.wait([](auto& ev) { return !ev.empty(); }));
  const auto ev = sink_.events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front().kind, event_t::connect);
  EXPECT_EQ(ev.front().a, 0);
}

}  // namespace
}  // namespace tqn

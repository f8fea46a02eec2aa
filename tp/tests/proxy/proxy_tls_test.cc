// TLS through a SOCKS5 proxy (microsocks): libcurl opens the tunnel, the TLS connector runs the
// handshake on it with the same certificate check as a direct TLS connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"

namespace tqn {
namespace {

using test::event_t;

constexpr uint16_t kTlsPort = 7643;
constexpr uint16_t kSocksPort = 7611;

class ProxyTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    ASSERT_TRUE(test::start_tls_client_with_test_ca(&ca_));
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
    socks_ = std::make_unique<test::peer_t>(
        TP_MICROSOCKS, std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(kSocksPort), "-u", "tls",
                                                "-P", "tunnel-pw"});
    ASSERT_TRUE(test::wait_listening(kSocksPort));
  }
  void TearDown() override {
    test::run_on(owner_, [&] {
      if (socket_) socket_->close(0);
      socket_.reset();
    });
    server_.reset();
  }

  void start_server(const test::issued_cert& c) {
    server_ = std::make_unique<test::peer_process>(
        std::vector<std::string>{TP_OPENSSL, "s_server", "-tls1_2", "-www", "-accept", "127.0.0.1:" + std::to_string(kTlsPort),
                                 "-cert", c.cert_file, "-key", c.key_file},
        test::tmp_path("s_server.out"));
    ASSERT_TRUE(server_->running());
    ASSERT_TRUE(test::wait_listening(kTlsPort));
  }
  int connect_result() {
    EXPECT_TRUE(test::run_on(owner_, [&] {
      socket_ctx_ptr local(socket_ctx_t::from_text("SSL://0.0.0.0:0", 0, 0));
      socket_ = async_socket_it::new_instance(local.get(), nullptr);
      socket_ctx_ptr remote(socket_ctx_t::from_text("SSL://127.0.0.1:" + std::to_string(kTlsPort), 0, 0));
      proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_SOCKS5, "127.0.0.1", kSocksPort, "tls:tunnel-pw", nullptr));
      EXPECT_EQ(socket_->connect(remote.get(), &sink_, 20000, chain.get()), 0);
    }));
    return test::first_connect_result(sink_);
  }

  test::library lib_;
  test::issued_cert ca_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink sink_;
  async_socket_ptr socket_;
  std::unique_ptr<test::peer_t> socks_;
  std::unique_ptr<test::peer_process> server_;
};

TEST_F(ProxyTls, VerifiedHandshakeThroughSocks5CarriesData) {
  // The other case's handshake logs too: only this one's lines count.
  test::log_capture log;
  start_server(test::make_cert({"127.0.0.1", {"127.0.0.1"}, -3600, 86400, false, 2}, &ca_, "leaf"));
  ASSERT_EQ(connect_result(), 0) << server_->output();
  EXPECT_EQ(log.count("curl_ssl_connector_t::on_write fd = "), 1u);
  EXPECT_EQ(log.count("ssl_connector_t::on_connect_ex successful, cipher="), 1u);
  ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(socket_.get(), "GET / HTTP/1.0\r\n\r\n"), 0); }));
  EXPECT_TRUE(test::wait_received(sink_, "HTTP/1.0 200 ok"));
}

TEST_F(ProxyTls, ACertificateForAnotherHostIsRejected) {
  start_server(test::make_cert({"other.example", {"other.example"}, -3600, 86400, false, 3}, &ca_, "other"));
  EXPECT_EQ(connect_result(), 610);
  EXPECT_EQ(sink_.count(event_t::connect), 1u);
}

}  // namespace
}  // namespace tqn

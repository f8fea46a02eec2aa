// Connections through real proxies (tinyproxy, squid, danted, microsocks) to a socat echo peer,
// all on loopback in the test process's own network namespace: HTTP CONNECT with Basic
// authentication learned from the first 407, the application asked for credentials after a
// second 407, SOCKS4 with a user id, SOCKS5 with user name and password, a direct entry, a chain
// where everything fails, and a close while libcurl is still connecting. The log must never hold
// a password, its base64 form or a Proxy-Authorization line.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket_ops.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/curl_connector.h"
#include "tp/proxy_adaptor.h"
#include "tp/tests/sock/harness.h"
#include "util/log.h"

namespace tqn {
namespace {

using test::event_t;
using test::peer_t;

constexpr uint16_t kEchoPort = 7600;
constexpr uint16_t kClosedPort = 7609;
constexpr uint16_t kProxyPort = 7610;
constexpr uint16_t kSocksPort = 7611;
const char* const kUser = "alice";
const char* const kPassword = "Wq7s3cretPw";

std::string b64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// What the credentials provider was asked, and the connector to answer.
struct provider_calls_t {
  std::mutex mu;
  int calls = 0;
  std::string host, user;
  uint16_t port = 0;
  bool password_given = false;
  std::string password;
  int32_t method = 0;
  ref_auto_ptr<observer_it> connector;
};

int record_provider(const char* host, uint16_t port, const char* user, const char* password,
                    observer_it* connector, int32_t method, void* arg) {
  auto* calls = static_cast<provider_calls_t*>(arg);
  std::lock_guard<std::mutex> hold(calls->mu);
  ++calls->calls;
  calls->host = host ? host : "";
  calls->port = port;
  calls->user = user ? user : "";
  calls->password_given = password != nullptr;
  calls->password = password ? password : "";
  calls->method = method;
  calls->connector = connector;
  return 0;
}

class ProxyPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
    echo_ = std::make_unique<peer_t>(TP_SOCAT, std::vector<std::string>{
        "TCP-LISTEN:" + std::to_string(kEchoPort) + ",bind=127.0.0.1,reuseaddr,fork", "PIPE"});
    ASSERT_TRUE(test::wait_listening(kEchoPort));
  }
  void TearDown() override {
    test::run_on(owner_, [&] {
      if (socket_) socket_->close(0);
      socket_.reset();
    });
    // Nothing that passed through the library may have put a credential into the log.
    EXPECT_EQ(test::count_in_log(kPassword), 0);
    EXPECT_EQ(test::count_in_log(b64(std::string(kUser) + ":" + kPassword)), 0);
    EXPECT_EQ(test::count_in_log("Proxy-Authorization"), 0);
    EXPECT_EQ(test::count_in_log("proxy-authorization"), 0);
  }

  // Connects through chain (owner thread); connect's result.
  // A host given replaces the remote context's host text (its address stays loopback).
  int start(proxy_ctx_t* chain, const std::string& local_text = "TCP://0.0.0.0:0", uint16_t port = kEchoPort,
            unsigned time_wait = 20000, const std::string& host = "") {
    int r = -1;
    EXPECT_TRUE(test::run_on(owner_, [&] {
      socket_ctx_ptr local(socket_ctx_t::from_text(local_text, 0, 0));
      socket_ctx_ptr remote(socket_ctx_t::from_text("TCP://" + loopback(port), 0, 0));
      if (!host.empty()) remote->m_host = host;
      socket_ = async_socket_it::new_instance(local.get(), nullptr);
      r = socket_->connect(remote.get(), &sink_, time_wait, chain);
    }));
    return r;
  }
  // The result of the one connect report (-1 when none came).
  int connect_result() { return test::first_connect_result(sink_); }
  size_t connect_reports() { return sink_.count(event_t::connect); }
  // Sends text and waits for the echo peer to return it through the tunnel.
  bool echoes(const std::string& text) {
    EXPECT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(socket_.get(), text), 0); }));
    return test::wait_received(sink_, text);
  }
  bool busy() {
    uint8_t b = 0;
    thread_wrapper_t* net = network_thread(nullptr);
    EXPECT_TRUE(test::run_on(net, [&] { socket_->get_opt(sock_opt::connector_busy, &b); }));
    return b != 0;
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  test::recording_sink sink_;
  async_socket_ptr socket_;
  std::unique_ptr<peer_t> echo_;
};

std::unique_ptr<peer_t> start_tinyproxy(const std::string& dir) {
  test::write_file(dir + "/tinyproxy.conf",
                   "Port " + std::to_string(kProxyPort) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                   "BasicAuth " + kUser + " " + kPassword + "\nLogLevel Info\nPidFile \"" + dir + "/tinyproxy.pid\"\n");
  return std::make_unique<peer_t>(TP_TINYPROXY, std::vector<std::string>{"-d", "-c", dir + "/tinyproxy.conf"},
                                  dir + "/tinyproxy.out", dir + "/tinyproxy.err");
}

TEST_F(ProxyPeers, TinyproxyBasicIsLearnedFromThe407AndRetriedOnceWithTheStoredCredentials) {
  const std::string dir = test::peer_dir("tinyproxy");
  auto proxy = start_tinyproxy(dir);
  ASSERT_TRUE(test::wait_listening(kProxyPort)) << test::file_tail(dir + "/tinyproxy.out");
  const int retries = test::count_in_log("retry the cached authentication");
  const int skipped = test::count_in_log("skip the authentication information before get the authentication type");
  const std::string creds = std::string(kUser) + ":" + kPassword;
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kProxyPort, creds.c_str(), nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_EQ(connect_result(), 0) << test::file_tail(dir + "/tinyproxy.out");
  EXPECT_TRUE(echoes("through tinyproxy"));
  // The first attempt kept the credentials back, the 407 named Basic, one retry sent them.
  EXPECT_EQ(test::count_in_log("skip the authentication information before get the authentication type") - skipped, 1);
  EXPECT_EQ(test::count_in_log("retry the cached authentication") - retries, 1);
  EXPECT_EQ(chain->get_auth_type(), 1);  // CURLAUTH_BASIC
  EXPECT_EQ(chain->get_state(), 1);
  EXPECT_EQ(connect_reports(), 1u);
}

TEST_F(ProxyPeers, RefusedCredentialsWithoutAProviderEndAtTheConnectTimer) {
  const std::string dir = test::peer_dir("tinyproxy");
  auto proxy = start_tinyproxy(dir);
  ASSERT_TRUE(test::wait_listening(kProxyPort));
  ASSERT_TRUE(test::run_on(owner_, [&] { proxy_adaptor_t::instance()->set_auth_provider(nullptr, nullptr); }));
  const std::string wrong = std::string(kUser) + ":not-it";
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kProxyPort, wrong.c_str(), nullptr));
  const int retries = test::count_in_log("retry the cached authentication");
  EXPECT_EQ(start(chain.get(), "TCP://0.0.0.0:0", kEchoPort, 1500), 0);
  // Nobody can be asked: the connector does not hold the owner's timer, which ends the attempt.
  EXPECT_EQ(connect_result(), 16);
  EXPECT_EQ(test::count_in_log("retry the cached authentication") - retries, 1);
  EXPECT_EQ(connect_reports(), 1u);
}

TEST_F(ProxyPeers, CredentialsWithdrawnByTheApplicationCancelTheAttempt) {
  const std::string dir = test::peer_dir("tinyproxy");
  auto proxy = start_tinyproxy(dir);
  ASSERT_TRUE(test::wait_listening(kProxyPort));
  provider_calls_t calls;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    EXPECT_EQ(proxy_adaptor_t::instance()->set_auth_provider(&record_provider, &calls), 0);
  }));
  // No stored credentials: the 407 goes straight to the application, which answers with none.
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kProxyPort, nullptr, nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard<std::mutex> hold(calls.mu);
    return calls.calls == 1;
  }));
  ref_auto_ptr<observer_it> connector;
  {
    std::lock_guard<std::mutex> hold(calls.mu);
    EXPECT_TRUE(calls.user.empty());
    EXPECT_FALSE(calls.password_given);
    connector = calls.connector;
    calls.connector.reset();
  }
  ASSERT_EQ(proxy_adaptor_t::instance()->set_authentication(connector.get(), "", nullptr), 0);
  EXPECT_EQ(connect_result(), 805);
  ASSERT_TRUE(test::run_on(owner_, [&] { proxy_adaptor_t::instance()->set_auth_provider(nullptr, nullptr); }));
}

TEST_F(ProxyPeers, SquidRefusingTheStoredCredentialsAsksTheApplicationAndWaitsBusy) {
  const std::string dir = test::peer_dir("squid");
  const std::string hash = test::sh_out(std::string(TP_OPENSSL) + " passwd -1 '" + kPassword + "'");
  ASSERT_FALSE(hash.empty());
  test::write_file(dir + "/passwd", std::string(kUser) + ":" + hash);
  test::write_file(
      dir + "/squid.conf",
      "http_port 127.0.0.1:" + std::to_string(kProxyPort) + "\npid_filename " + dir + "/squid.pid\n"
      "access_log stdio:" + dir + "/access.log\ncache_log " + dir + "/cache.log\ncache_store_log none\n"
      "cache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\nnetdb_filename none\ncoredump_dir " + dir + "\n"
      "auth_param basic program " + TP_SQUID_NCSA + " " + dir + "/passwd\nauth_param basic children 1\n"
      "auth_param basic realm test\nacl authed proxy_auth REQUIRED\nacl echo_port port " +
      std::to_string(kEchoPort) + "\nacl CONNECT method CONNECT\nhttp_access deny CONNECT !echo_port\n"
      "http_access allow authed\nhttp_access deny all\n");
  peer_t proxy(TP_SQUID, {"-N", "-f", dir + "/squid.conf"}, dir + "/squid.out", dir + "/squid.err");
  ASSERT_TRUE(test::wait_listening(kProxyPort)) << test::file_tail(dir + "/squid.err");

  provider_calls_t calls;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    EXPECT_EQ(proxy_adaptor_t::instance()->set_auth_provider(&record_provider, &calls), 0);
  }));
  const std::string stale = std::string(kUser) + ":stale-one";
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP, "127.0.0.1", kProxyPort, stale.c_str(), nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  // First 407: the method is learned; the retry with the stored credentials gets the second 407.
  ASSERT_TRUE(test::wait_until([&] {
    std::lock_guard<std::mutex> hold(calls.mu);
    return calls.calls == 1;
  }));
  EXPECT_TRUE(busy());
  EXPECT_EQ(connect_reports(), 0u);
  ref_auto_ptr<observer_it> connector;
  {
    std::lock_guard<std::mutex> hold(calls.mu);
    EXPECT_EQ(calls.host, "127.0.0.1");
    EXPECT_EQ(calls.port, kProxyPort);
    EXPECT_EQ(calls.user, kUser);
    EXPECT_TRUE(calls.password_given);
    EXPECT_EQ(calls.method, 1);  // Basic
    connector = calls.connector;
    calls.connector.reset();
  }
  // The application answers from a thread of its own.
  ASSERT_EQ(proxy_adaptor_t::instance()->set_authentication(connector.get(), kUser, kPassword), 0);
  ASSERT_EQ(connect_result(), 0) << test::file_tail(dir + "/cache.log");
  EXPECT_FALSE(busy());
  EXPECT_TRUE(echoes("through squid"));
  EXPECT_EQ(chain->get_authentication(), std::string(kUser) + ":" + kPassword);
  ASSERT_TRUE(test::run_on(owner_, [&] { proxy_adaptor_t::instance()->set_auth_provider(nullptr, nullptr); }));
}

TEST_F(ProxyPeers, DantedSocks4CarriesTheUserId) {
  const std::string dir = test::peer_dir("danted");
  test::write_file(dir + "/danted.conf",
                   "logoutput: " + dir + "/danted.log\ninternal: 127.0.0.1 port = " + std::to_string(kSocksPort) +
                       "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                       "user.privileged: root\nuser.unprivileged: root\n"
                       "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                       "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n  log: connect error\n}\n");
  peer_t proxy(TP_DANTED, {"-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"}, dir + "/danted.out",
               dir + "/danted.err");
  ASSERT_TRUE(test::wait_listening(kSocksPort)) << test::file_tail(dir + "/danted.log");
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_SOCKS4, "127.0.0.1", kSocksPort, "carol", nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_EQ(connect_result(), 0) << test::file_tail(dir + "/danted.log");
  EXPECT_TRUE(echoes("through danted"));
  EXPECT_GE(test::count_in_log("socks proxy successful"), 1);
}

TEST_F(ProxyPeers, MicrosocksSocks5WithUserAndPassword) {
  peer_t proxy(TP_MICROSOCKS, {"-i", "127.0.0.1", "-p", std::to_string(kSocksPort), "-u", kUser, "-P", kPassword});
  ASSERT_TRUE(test::wait_listening(kSocksPort));
  const std::string creds = std::string(kUser) + ":" + kPassword;
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_SOCKS5, "127.0.0.1", kSocksPort, creds.c_str(), nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_EQ(connect_result(), 0);
  EXPECT_TRUE(echoes("through microsocks"));
}

TEST_F(ProxyPeers, PacketProtocolRunsOverTheProxyConnection) {
  peer_t proxy(TP_MICROSOCKS, {"-i", "127.0.0.1", "-p", std::to_string(kSocksPort), "-u", kUser, "-P", kPassword});
  ASSERT_TRUE(test::wait_listening(kSocksPort));
  constexpr uint16_t kPkgPort = 7620;
  test::recording_sink server_sink;
  async_socket_ptr server;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    socket_ctx_ptr local(socket_ctx_t::from_text("TCP|PKG://127.0.0.1:" + std::to_string(kPkgPort), 0, 0));
    server = async_socket_it::new_instance(local.get(), nullptr);
    EXPECT_EQ(server->listen(&server_sink, 8), 0);
  }));
  ASSERT_TRUE(test::wait_listening(kPkgPort));
  const std::string creds = std::string(kUser) + ":" + kPassword;
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_SOCKS5, "127.0.0.1", kSocksPort, creds.c_str(), nullptr));
  EXPECT_EQ(start(chain.get(), "TCP|PKG://0.0.0.0:0", kPkgPort), 0);
  ASSERT_EQ(connect_result(), 0);
  ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(socket_.get(), "packets through socks"), 0); }));
  EXPECT_TRUE(test::wait_received(server_sink, "packets through socks"));
  // The accepted connection and the listener go before the sink they report to.
  ASSERT_TRUE(test::run_on(owner_, [&] {
    for (auto& e : server_sink.events())
      if (e.kind == event_t::connect && e.socket) e.socket->close(0);
    server->close(0);
    server.reset();
  }));
}

TEST_F(ProxyPeers, EveryProxyFailingGivesExactlyOne806) {
  peer_t proxy(TP_MICROSOCKS, {"-i", "127.0.0.1", "-p", std::to_string(kSocksPort), "-u", kUser, "-P", kPassword});
  ASSERT_TRUE(test::wait_listening(kSocksPort));
  const int all_failed = test::count_in_log("try all proxy and failed");
  // An HTTP proxy that is not there, a SOCKS5 proxy refusing the password, a direct connection
  // to a closed port.
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kClosedPort, nullptr, nullptr));
  proxy_ctx_t::create(PROXY_SOCKS5, "127.0.0.1", kSocksPort, "alice:wrong-password", chain.get());
  proxy_ctx_t::create(PROXY_DIRECT, "", 0, nullptr, chain.get());
  ASSERT_EQ(chain->get_count(), 3);
  EXPECT_EQ(start(chain.get(), "TCP://0.0.0.0:0", kClosedPort), 0);
  ASSERT_EQ(connect_result(), 806);
  EXPECT_EQ(test::count_in_log("try all proxy and failed") - all_failed, 1);
  for (proxy_ctx_t* p = chain.get(); p; p = p->get_next()) EXPECT_EQ(p->get_state(), 0);
  // Nothing more follows the one report.
  ASSERT_TRUE(test::run_on(network_thread(nullptr), [] {}));
  EXPECT_EQ(connect_reports(), 1u);
}

TEST_F(ProxyPeers, DirectEntryAttachesTheDescriptorAtOnce) {
  const int direct = test::count_in_log("as on_write directly");
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_DIRECT, "", 0, nullptr, nullptr));
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_EQ(connect_result(), 0);
  EXPECT_EQ(test::count_in_log("as on_write directly") - direct, 1);
  EXPECT_TRUE(echoes("direct through libcurl"));
}

TEST_F(ProxyPeers, TargetHostThatCannotStandInAUrlIsRefused) {
  // Read back out of the URL, the part before '@' would be user information and the echo peer
  // behind it the target.
  const int refused = test::count_in_log("refused a host that cannot stand in a URL");
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_DIRECT, "", 0, nullptr, nullptr));
  EXPECT_EQ(start(chain.get(), "TCP://0.0.0.0:0", kEchoPort, 20000, "127.0.0.2@127.0.0.1"), 0);
  ASSERT_EQ(connect_result(), 806);
  EXPECT_EQ(test::count_in_log("refused a host that cannot stand in a URL") - refused, 1);
}

TEST_F(ProxyPeers, CurlBitsWithoutAChainFailLikeAnExhaustedChain) {
  const int all_failed = test::count_in_log("try all proxy and failed");
  EXPECT_EQ(start(nullptr, "CURL://0.0.0.0:0"), 0);
  ASSERT_EQ(connect_result(), 806);
  EXPECT_EQ(test::count_in_log("try all proxy and failed") - all_failed, 1);
}

// A "proxy" that takes connections into its backlog and never answers the CONNECT request.
// Bound with SO_REUSEADDR: the connections earlier tests of the program closed on the proxy port
// linger in TIME_WAIT.
struct silent_proxy {
  silent_proxy() {
    sockaddr_in a = test::loopback(kProxyPort);
    ok = plat::net::set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
         plat::net::bind_socket(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) && plat::net::listen_socket(fd, 4);
  }
  ~silent_proxy() { plat::net::close_socket(fd); }
  int fd = plat::net::open_socket(AF_INET, SOCK_STREAM, 0);
  bool ok = false;
};

TEST_F(ProxyPeers, CloseWhileLibcurlConnectsIgnoresTheLateResult) {
  silent_proxy silent;
  ASSERT_TRUE(silent.ok);
  proxy_adaptor_t* adaptor = proxy_adaptor_t::instance();
  const size_t workers = adaptor->worker_count();
  const int cancelled = test::count_in_log("already has been cancelled");
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kProxyPort, nullptr, nullptr));
  const int requests = test::count_in_log("CONNECT 127.0.0.1:7600");
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_TRUE(test::wait_until([&] { return test::count_in_log("CONNECT 127.0.0.1:7600") > requests; }));
  EXPECT_EQ(adaptor->worker_count(), workers + 1);
  ASSERT_TRUE(test::run_on(owner_, [&] {
    socket_->close(0);
    socket_.reset();
  }));
  // libcurl gives up at once; its result reaches the closed connector, which drops it.
  ASSERT_TRUE(test::wait_until([&] { return test::count_in_log("already has been cancelled") > cancelled; }));
  EXPECT_TRUE(test::wait_until([&] { return adaptor->worker_count() == workers; }));
  EXPECT_EQ(connect_reports(), 0u);
}

TEST_F(ProxyPeers, LibraryStopEndsAConnectInProgress) {
  silent_proxy silent;
  ASSERT_TRUE(silent.ok);
  proxy_ctx_ptr chain(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", kProxyPort, nullptr, nullptr));
  const int requests = test::count_in_log("CONNECT 127.0.0.1:7600");
  EXPECT_EQ(start(chain.get()), 0);
  ASSERT_TRUE(test::wait_until([&] { return test::count_in_log("CONNECT 127.0.0.1:7600") > requests; }));
  // The stop waits for every worker: the blocking connect gives up instead of running out its
  // time-out, and the attempt ends with the one failure report.
  proxy_adaptor_t::destroy_instance();
  EXPECT_EQ(connect_result(), 806);
  ASSERT_NE(proxy_adaptor_t::instance(), nullptr);  // a later use makes a new one
  EXPECT_EQ(proxy_adaptor_t::instance()->worker_count(), 0u);
}

}  // namespace
}  // namespace tqn

// HTTP tunnels end to end on loopback (each test process in a network namespace of its own):
// a Python peer's GET and POST halves paired by our listener in either order (also behind the
// HTTP_ADAPTOR listener), our dual-tunnel client against a Python server, client and server of
// our own through nginx as a reverse proxy, the single tunnel's CONNECT to our own server, the
// adaptor's plain connections, and an unpaired POST cut at the cap.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/socket_http_dual.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/thread_mgr.h"

namespace tqn {
namespace {

using test::event_t;

std::string ping() {
  std::string s = "ping-from-client:";
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

std::string pong() {
  std::string s = "pong-from-server:";
  for (int r = 0; r < 4; ++r)
    for (int i = 255; i >= 0; --i) s += static_cast<char>(i);
  return s;
}

// The bytes the sink received from one socket.
std::string data_of(const std::vector<event_t>& events, async_socket_it* s) {
  std::string all;
  for (const event_t& e : events)
    if (e.kind == event_t::data && e.socket == s) all += e.bytes;
  return all;
}

int connects_with(const std::vector<event_t>& events, int code) {
  int n = 0;
  for (const event_t& e : events) n += e.kind == event_t::connect && e.a == code;
  return n;
}

async_socket_it* connected_socket(const std::vector<event_t>& events) {
  for (const event_t& e : events)
    if (e.kind == event_t::connect && e.a == 0) return e.socket;
  return nullptr;
}

// The Python peer (http_peer.py) with the given arguments; its standard error is kept for
// failure messages.
class python_peer : public test::peer_t {
 public:
  explicit python_peer(const std::vector<std::string>& args)
      : peer_t(TQN_PYTHON, with_script(args), {}, test::tmp_path("peer.err")) {}
  // Waits (bounded) until the peer ends; its wait status (0: it exited with 0), -1 when it did
  // not end.
  int wait() { return wait_exit(120) ? exit_status() : -1; }
  std::string errors() const { return test::read_file(test::tmp_path("peer.err")); }

 private:
  static std::vector<std::string> with_script(std::vector<std::string> args) {
    args.insert(args.begin(), HTTP_PEER);
    return args;
  }
};

// Sinks outlive the test body: connections of a test may report to them until the process
// ends, so they are kept (reachable) for the whole process.
test::recording_sink* new_sink() {
  static auto* kept = new std::vector<test::recording_sink*>;
  kept->push_back(new test::recording_sink);
  return kept->back();
}

class HttpTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread();
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    test::run_on(owner_, [this] {
      for (async_socket_ptr& s : opened_) {
        s->close(0);
        s.reset();
      }
    });
    socket_http_dual_t::set_limits(socket_http_dual_t::kDefaultCacheCap, socket_http_dual_t::kDefaultPairingMs);
  }
  async_socket_it* listen_on(const std::string& address, test::recording_sink* sink,
                             thread_wrapper_t* network = nullptr) {
    async_socket_it* s = nullptr;
    test::run_on(owner_, [&] { s = create_listen_socket(address.c_str(), sink, 8, network); });
    if (s) test::run_on(owner_, [&] { opened_.emplace_back(s); });
    return s;
  }
  async_socket_it* connect_to(const std::string& address, test::recording_sink* sink) {
    async_socket_it* s = nullptr;
    test::run_on(owner_, [&] { s = create_connect_socket(nullptr, address.c_str(), sink, 20000, nullptr, nullptr); });
    if (s) test::run_on(owner_, [&] { opened_.emplace_back(s); });
    return s;
  }
  int send(async_socket_it* s, const std::string& bytes) {
    int r = -1;
    test::run_on(owner_, [&] { r = test::send_text(s, bytes); });
    return r;
  }
  // Waits for the one connection the sink hears of; null on time-out.
  async_socket_it* wait_connected(test::recording_sink* sink) {
    if (!sink->wait([](const std::vector<event_t>& ev) { return connected_socket(ev) != nullptr; })) return nullptr;
    return connected_socket(sink->events());
  }
  bool wait_data(test::recording_sink* sink, async_socket_it* s, size_t n) {
    return sink->wait([&](const std::vector<event_t>& ev) { return data_of(ev, s).size() >= n; });
  }

  test::library lib_;
  thread_wrapper_t* owner_ = nullptr;
  std::vector<async_socket_ptr> opened_;  // owner thread
};

struct pairing_case {
  const char* name;
  const char* layers;
  const char* order;  // the peer's: "get-first", "post-first" or "together"
};

// The peer's go file starts absent and no tunnel of an earlier case is still listed (the peer's
// uuid is the same in every case, so a stale one would take the new halves).
void start_pairing(const std::string& go) {
  ::unlink(go.c_str());
  ASSERT_TRUE(test::wait_until([] { return http_dual_container::listed() == 0; }));
}

// Lets a post-first peer open its GET half once its POST half waits in the registry.
void release_post_first(const pairing_case& c, const std::string& go) {
  if (std::string(c.order) != "post-first") return;
  ASSERT_TRUE(test::wait_until([] { return http_dual_container::listed() == 1; }));
  test::write_file(go, "1");
}

class HttpTunnelPairing : public HttpTunnel, public ::testing::WithParamInterface<pairing_case> {};

TEST_P(HttpTunnelPairing, PythonHalvesPairIntoOneConnection) {
  const pairing_case& c = GetParam();
  const uint16_t port = 7411;
  test::recording_sink* sink = new_sink();
  ASSERT_NE(listen_on(std::string(c.layers) + "://127.0.0.1:" + std::to_string(port), sink), nullptr);
  const std::string go = test::tmp_path("go");
  start_pairing(go);
  python_peer peer({"client-dual", std::to_string(port), c.order, go});
  // Post-first: the POST half (with its data) waits in the registry before the GET half comes.
  release_post_first(c, go);
  async_socket_it* s = wait_connected(sink);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_data(sink, s, ping().size()));
  EXPECT_EQ(data_of(sink->events(), s), ping());
  ASSERT_EQ(send(s, pong()), 0);
  EXPECT_EQ(peer.wait(), 0) << peer.errors();
  const auto ev = sink->events();
  EXPECT_EQ(connects_with(ev, 0), 1);   // one connection for the two halves
  EXPECT_EQ(connects_with(ev, 26), 1);  // the second half joined it
}

INSTANTIATE_TEST_SUITE_P(
    Orders, HttpTunnelPairing,
    ::testing::Values(pairing_case{"dual_get_first", "HTTPDT", "get-first"},
                      pairing_case{"dual_post_first", "HTTPDT", "post-first"},
                      pairing_case{"adaptor_get_first", "HTTP_ADAPTOR", "get-first"},
                      pairing_case{"adaptor_post_first", "HTTP_ADAPTOR", "post-first"}),
    [](const ::testing::TestParamInfo<pairing_case>& i) { return std::string(i.param.name); });

TEST_F(HttpTunnel, DualClientAgainstAPythonServer) {
  const uint16_t port = 7421;
  const std::string ready = test::tmp_path("ready");
  python_peer peer({"server-dual", std::to_string(port), ready});
  ASSERT_TRUE(test::wait_until([&] { return access(ready.c_str(), F_OK) == 0; }));
  test::recording_sink* sink = new_sink();
  async_socket_it* s = connect_to("HTTPDT://127.0.0.1:" + std::to_string(port), sink);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(wait_connected(sink), s);
  ASSERT_EQ(send(s, ping()), 0);
  ASSERT_TRUE(wait_data(sink, s, ping().size()));
  EXPECT_EQ(data_of(sink->events(), s), ping());  // up the POST half, back down the GET half
  test::run_on(owner_, [s] { s->close(0); });
  EXPECT_EQ(peer.wait(), 0) << peer.errors();
}

TEST_F(HttpTunnel, SingleTunnelConnectsToOurOwnServer) {
  const uint16_t port = 7461;
  test::recording_sink* server_sink = new_sink();
  test::recording_sink* client_sink = new_sink();
  ASSERT_NE(listen_on("HTTPT://127.0.0.1:" + std::to_string(port), server_sink), nullptr);
  async_socket_it* c = connect_to("HTTPT://127.0.0.1:" + std::to_string(port), client_sink);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(wait_connected(client_sink), c);
  async_socket_it* s = wait_connected(server_sink);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(send(c, ping()), 0);
  ASSERT_TRUE(wait_data(server_sink, s, ping().size()));
  EXPECT_EQ(data_of(server_sink->events(), s), ping());
  ASSERT_EQ(send(s, pong()), 0);
  ASSERT_TRUE(wait_data(client_sink, c, pong().size()));
  EXPECT_EQ(data_of(client_sink->events(), c), pong());
}

TEST_F(HttpTunnel, AdaptorPassesPlainConnectionsWithTheirFirstBytes) {
  const uint16_t port = 7441;
  test::recording_sink* sink = new_sink();
  ASSERT_NE(listen_on("HTTP_ADAPTOR://127.0.0.1:" + std::to_string(port), sink), nullptr);
  python_peer peer({"plain", std::to_string(port)});
  async_socket_it* s = wait_connected(sink);
  ASSERT_NE(s, nullptr);
  static const char kPlain[] = "\x00\x01\x02plain bytes, not HTTP\r\n\r\n";
  const std::string plain(kPlain, sizeof kPlain - 1);
  ASSERT_TRUE(wait_data(sink, s, plain.size()));
  EXPECT_EQ(data_of(sink->events(), s), plain);
  ASSERT_EQ(send(s, plain), 0);
  EXPECT_EQ(peer.wait(), 0) << peer.errors();
}

TEST_F(HttpTunnel, UnpairedPostIsCutAtTheCap) {
  socket_http_dual_t::set_limits(64 * 1024, socket_http_dual_t::kDefaultPairingMs);
  const uint16_t port = 7451;
  test::recording_sink* sink = new_sink();
  ASSERT_NE(listen_on("HTTPDT://127.0.0.1:" + std::to_string(port), sink), nullptr);
  python_peer peer({"unpaired-post", std::to_string(port), std::to_string(8 << 20)});
  EXPECT_EQ(peer.wait(), 0) << peer.errors();
  ASSERT_TRUE(sink->wait([](const std::vector<event_t>& ev) { return connects_with(ev, 15) == 1; }));
  EXPECT_EQ(connects_with(sink->events(), 0), 0);
  EXPECT_TRUE(test::wait_until([] { return http_dual_container::listed() == 0; }));
}

// nginx as a reverse proxy between our dual-tunnel client and our dual-tunnel listener, in the
// foreground as a peer of the test, with its own configuration, logs and temporary files in the
// test's folder.
std::string nginx_conf(const std::string& dir, uint16_t port, uint16_t upstream) {
  std::string user;
  if (geteuid() == 0) {
    // Workers of a master started as root would switch to an unprivileged account.
    const passwd* pw = getpwuid(geteuid());
    user = std::string("user ") + (pw ? pw->pw_name : "root") + ";\n";
  }
  std::ostringstream conf;
  conf << user << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
       << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
       << "  client_body_temp_path " << dir << "/body;\n  proxy_temp_path " << dir << "/proxy;\n"
       << "  fastcgi_temp_path " << dir << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n"
       << "  scgi_temp_path " << dir << "/scgi;\n"
       << "  server {\n    listen 127.0.0.1:" << port << ";\n    location / {\n"
       << "      proxy_pass http://127.0.0.1:" << upstream << ";\n"
       << "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
       << "      client_max_body_size 0;\n      proxy_request_buffering off;\n"
       << "      proxy_buffering off;\n      chunked_transfer_encoding off;\n"
       << "      proxy_read_timeout 3600s;\n      proxy_send_timeout 3600s;\n"
       << "      client_body_timeout 3600s;\n      send_timeout 3600s;\n    }\n  }\n}\n";
  return conf.str();
}

class nginx_proxy : public test::peer_t {
 public:
  nginx_proxy(const std::string& dir, uint16_t port, uint16_t upstream)
      : peer_t(TP_NGINX, {"-p", dir, "-c", configured(dir, port, upstream)}, {}, dir + "/start.err"), dir_(dir) {}
  std::string log() const { return test::read_file(dir_ + "/start.err") + test::read_file(dir_ + "/error.log"); }

 private:
  static std::string configured(const std::string& dir, uint16_t port, uint16_t upstream) {
    test::write_file(dir + "/nginx.conf", nginx_conf(dir, port, upstream));
    return dir + "/nginx.conf";
  }
  std::string dir_;
};

TEST_F(HttpTunnel, DualTunnelThroughNginx) {
  const uint16_t server_port = 7431, proxy_port = 7432;
  test::recording_sink* server_sink = new_sink();
  test::recording_sink* client_sink = new_sink();
  ASSERT_NE(listen_on("HTTPDT://127.0.0.1:" + std::to_string(server_port), server_sink), nullptr);
  nginx_proxy proxy(test::peer_dir("nginx"), proxy_port, server_port);
  ASSERT_TRUE(proxy.started()) << proxy.log();
  ASSERT_TRUE(test::wait_listening(proxy_port)) << proxy.log();
  async_socket_it* c = connect_to("HTTPDT://127.0.0.1:" + std::to_string(proxy_port), client_sink);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(wait_connected(client_sink), c) << proxy.log();
  async_socket_it* s = wait_connected(server_sink);
  ASSERT_NE(s, nullptr);
  // Both ways, more than one read's worth each.
  std::string up, down;
  for (int i = 0; i < 16; ++i) up += ping();
  for (int i = 0; i < 16; ++i) down += pong();
  ASSERT_EQ(send(c, up), 0);
  ASSERT_TRUE(wait_data(server_sink, s, up.size())) << proxy.log();
  EXPECT_EQ(data_of(server_sink->events(), s), up);
  ASSERT_EQ(send(s, down), 0);
  ASSERT_TRUE(wait_data(client_sink, c, down.size())) << proxy.log();
  EXPECT_EQ(data_of(client_sink->events(), c), down);
  EXPECT_EQ(connects_with(server_sink->events(), 26), 1);
}

}  // namespace
}  // namespace tqn

namespace tqn {
namespace {

struct pkg_case {
  const char* name;
  const char* layers;
  uint16_t port;
};

class HttpTunnelPkg : public HttpTunnel, public ::testing::WithParamInterface<pkg_case> {};

// The packet protocol runs end to end above the tunnel: messages come back whole.
TEST_P(HttpTunnelPkg, MessagesEchoThroughTheTunnel) {
  const pkg_case& c = GetParam();
  const std::string where = std::string(c.layers) + "://127.0.0.1:" + std::to_string(c.port);
  test::recording_sink* server = new_sink();
  server->on_data_hook = [](msg_db_t* data, async_socket_it* s) {
    async_socket_param_t p;
    p.m_send_len = data->total_length();
    s->send_post(data, nullptr, &p);  // one message back per message
  };
  ASSERT_NE(listen_on(where, server), nullptr);
  test::recording_sink* client = new_sink();
  async_socket_it* s = connect_to(where, client);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(wait_connected(client), s);
  std::string big(60000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 1);
  ASSERT_EQ(send(s, "first"), 0);
  ASSERT_EQ(send(s, big), 0);
  ASSERT_EQ(send(s, "last"), 0);
  const std::string want = "first" + big + "last";
  ASSERT_TRUE(wait_data(client, s, want.size()));
  EXPECT_EQ(data_of(client->events(), s), want);
  EXPECT_EQ(client->count(event_t::data), 3u);
  EXPECT_EQ(connects_with(server->events(), 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, HttpTunnelPkg,
                         ::testing::Values(pkg_case{"pkg_dual", "PKG|HTTPDT", 7481},
                                           pkg_case{"pkg_single", "PKG|HTTPT", 7482},
                                           pkg_case{"rlb_dual", "RLB|HTTPDT", 7483}),
                         [](const ::testing::TestParamInfo<pkg_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tqn

namespace tqn {
namespace {

class HttpTunnelAcrossThreads : public HttpTunnel, public ::testing::WithParamInterface<pairing_case> {};

// The two halves reach listeners of two network threads: the second one moves to the thread of
// the tunnel the first one made, and the pair works as one connection.
TEST_P(HttpTunnelAcrossThreads, SecondHalfMovesToTheTunnelsThread) {
  const pairing_case& c = GetParam();
  ASSERT_NE(network_thread(nullptr), nullptr);
  thread_wrapper_t* other = thread_mgr_t::instance()->create_thread(thread_type::network, 0x1000001, 8192, true,
                                                                    "test.network2", -1);
  ASSERT_NE(other, nullptr);
  const uint16_t get_port = 7471, post_port = 7472;
  test::recording_sink* sink = new_sink();
  ASSERT_NE(listen_on("HTTPDT://127.0.0.1:" + std::to_string(get_port), sink), nullptr);
  ASSERT_NE(listen_on("HTTPDT://127.0.0.1:" + std::to_string(post_port), sink, other), nullptr);
  const std::string go = test::tmp_path("go");
  start_pairing(go);
  python_peer peer({"client-dual", std::to_string(get_port), c.order, go, std::to_string(post_port)});
  release_post_first(c, go);
  async_socket_it* s = wait_connected(sink);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_data(sink, s, ping().size()));
  EXPECT_EQ(data_of(sink->events(), s), ping());
  ASSERT_EQ(send(s, pong()), 0);
  EXPECT_EQ(peer.wait(), 0) << peer.errors();
  EXPECT_EQ(connects_with(sink->events(), 0), 1);
  EXPECT_EQ(connects_with(sink->events(), 26), 1);
  EXPECT_GE(test::count_in_log("socket_http_t::join_tunnel the tunnel runs on another thread"), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, HttpTunnelAcrossThreads,
                         ::testing::Values(pairing_case{"get_first", "HTTPDT", "get-first"},
                                           pairing_case{"post_first", "HTTPDT", "post-first"},
                                           // Both halves at once: each thread may find no
                                           // tunnel and make one; they still pair into one.
                                           pairing_case{"together", "HTTPDT", "together"}),
                         [](const ::testing::TestParamInfo<pairing_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tqn

// The packet protocol over real loopback sockets, owned by a message thread: echo through a
// PKG listener for every transport form, the FHTTP preamble as a plain TCP listener sees it,
// and an STCP connection to the independent Python peer, which checks the digest and speaks
// the cipher both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/testing/netns.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tp/pkg_crypto.h"
#include "tp/tests/sock/harness.h"

namespace tqn {
namespace {

using test::event_t;

class Pkg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    owner_ = test::make_owner_thread();
  }
  // A client socket for the local text (STCP and UDPV permitted) connecting to remote.
  async_socket_ptr connect(const std::string& local, const std::string& remote, test::recording_sink* sink) {
    async_socket_ptr s;
    EXPECT_TRUE(test::run_on(owner_, [&] {
      socket_ctx_ptr l(socket_ctx_t::from_text(local, kOptBindLocal | kOptKeepNagle, 3));
      socket_ctx_ptr r(socket_ctx_t::from_text(remote, 0, 3));
      s = async_socket_it::new_instance(l.get(), nullptr);
      if (s && s->connect(r.get(), sink, 10000, nullptr) != 0) s.reset();
    }));
    return s;
  }
  void send(async_socket_it* s, const std::string& bytes) {
    ASSERT_TRUE(test::run_on(owner_, [&] { EXPECT_EQ(test::send_text(s, bytes), 0); }));
  }
  static std::string received_of(const std::vector<event_t>& events) {
    std::string all;
    for (auto& e : events)
      if (e.kind == event_t::data) all += e.bytes;
    return all;
  }
  static std::string received(test::recording_sink& sink) { return received_of(sink.events()); }
  // Keeps every connection the server side accepts (in accepted_, under accepted_mu_).
  void accept_into(test::recording_sink* server) {
    server->on_connect_hook = [this](int r, async_socket_it* s) {
      std::lock_guard<std::mutex> hold(accepted_mu_);
      if (r == 0) accepted_.emplace_back(s);
    };
  }
  // Sends every message the server side receives straight back, one message per message.
  static void echo_back(test::recording_sink* server) {
    server->on_data_hook = [](msg_db_t* data, async_socket_it* s) {
      async_socket_param_t p;
      p.m_send_len = data->total_length();
      s->send_post(data, nullptr, &p);
    };
  }
  // A listening socket for the address text on the owner thread (null when refused).
  async_socket_ptr listen(const std::string& where, test::recording_sink* server) {
    async_socket_ptr listener;
    EXPECT_TRUE(test::run_on(owner_, [&] {
      listener = create_listen_socket(where.c_str(), server, 16, nullptr);
    }));
    return listener;
  }
  // Closes the accepted connections and the listener on the owner thread.
  void close_server_side(async_socket_ptr* listener) {
    ASSERT_TRUE(test::run_on(owner_, [&] {
      for (auto& a : accepted_) a->close(0);
      accepted_.clear();
      (*listener)->close(0);
      listener->reset();
    }));
  }
  test::library lib_;
  std::mutex accepted_mu_;
  std::vector<async_socket_ptr> accepted_;
  thread_wrapper_t* owner_ = nullptr;
};

struct echo_case {
  const char* name;
  const char* layers;
  uint16_t port;
  size_t big;
};

class PkgEcho : public Pkg, public ::testing::WithParamInterface<echo_case> {};

TEST_P(PkgEcho, MessagesComeBackWhole) {
  const echo_case& c = GetParam();
  const std::string where = "127.0.0.1:" + std::to_string(c.port);
  test::recording_sink server;
  accept_into(&server);
  echo_back(&server);
  async_socket_ptr listener = listen(std::string(c.layers) + "://" + where, &server);
  ASSERT_TRUE(listener);
  test::recording_sink client;
  async_socket_ptr s = connect(std::string(c.layers) + "://0.0.0.0:0", std::string(c.layers) + "://" + where, &client);
  ASSERT_TRUE(s);
  ASSERT_TRUE(client.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::connect) return true;
    return false;
  }));
  ASSERT_EQ(client.events()[0].a, 0);
  std::string big(c.big, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 1);
  send(s.get(), "first");
  send(s.get(), big);
  send(s.get(), "last");
  const std::string want = "first" + big + "last";
  ASSERT_TRUE(client.wait([&](auto& ev) { return received_of(ev).size() >= want.size(); }));
  EXPECT_EQ(received(client), want);
  EXPECT_EQ(client.count(event_t::data), 3u);
  // The client's close reaches the server's application.
  ASSERT_TRUE(test::run_on(owner_, [&] { s->close(0); s.reset(); }));
  if (std::string(c.layers).find("TCP") != std::string::npos) {
    EXPECT_TRUE(server.wait([](auto& ev) {
      for (auto& e : ev)
        if (e.kind == event_t::close) return true;
      return false;
    }));
  }
  close_server_side(&listener);
}

INSTANTIATE_TEST_SUITE_P(Forms, PkgEcho,
                         ::testing::Values(echo_case{"tcp", "PKG|TCP", 7611, 60000},
                                           echo_case{"fhttp", "FHTTP|TCP", 7612, 60000},
                                           echo_case{"stcp", "STCP|PKG|TCP", 7613, 65519},
                                           echo_case{"udp", "PKG|UDP", 7614, 1500},
                                           echo_case{"udpv", "UDPV|PKG|UDP", 7615, 1500},
                                           echo_case{"rlb_tcp", "RLB|TCP", 7618, 60000},
                                           echo_case{"rlb_udp", "RLB|UDP", 7619, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// Beneath the reliable link a connection killed under it is replaced: the client reconnects
// through its connector, the server hands the new connection to the link of the channel, and
// the application sees neither a close nor a lost or repeated message.
TEST_F(Pkg, ReliableLinkResumesOnANewConnection) {
  test::recording_sink server;
  accept_into(&server);
  echo_back(&server);
  async_socket_ptr listener = listen("RLB|TCP://127.0.0.1:7620", &server);
  ASSERT_TRUE(listener);
  test::recording_sink client;
  async_socket_ptr s = connect("RLB|TCP://0.0.0.0:0", "RLB|TCP://127.0.0.1:7620", &client);
  ASSERT_TRUE(s);
  ASSERT_TRUE(client.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::connect) return true;
    return false;
  }));
  send(s.get(), "one");
  ASSERT_TRUE(client.wait([&](auto& ev) { return received_of(ev) == "one"; }));
  // Kill the connection beneath the link.
  ASSERT_EQ(test::sh(std::string(TP_SS) + " -K dst 127.0.0.1 dport = :7620 >/dev/null 2>&1"), 0);
  ASSERT_TRUE(client.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::send && e.a == 510) return true;
    return false;
  }));
  send(s.get(), "two");
  ASSERT_TRUE(client.wait([&](auto& ev) { return received_of(ev).size() >= 6; }));
  EXPECT_EQ(received(client), "onetwo");
  EXPECT_EQ(client.count(event_t::close), 0u);
  EXPECT_EQ(server.count(event_t::connect), 1u);  // the resumed connection is not a new one
  ASSERT_TRUE(test::run_on(owner_, [&] {
    s->close(0);
    s.reset();
  }));
  close_server_side(&listener);
}

// A plain TCP listener sees the 96-byte request preamble in front of the connect request.
TEST_F(Pkg, FhttpClientStartsWithTheRequestPreamble) {
  test::recording_sink server;
  accept_into(&server);
  async_socket_ptr listener = listen("TCP://127.0.0.1:7616", &server);
  ASSERT_TRUE(listener);
  test::recording_sink client;
  async_socket_ptr s = connect("FHTTP|TCP://0.0.0.0:0", "FHTTP|TCP://127.0.0.1:7616", &client);
  ASSERT_TRUE(s);
  ASSERT_TRUE(server.wait([&](auto& ev) { return received_of(ev).size() >= 100; }));
  const std::string got = received(server);
  EXPECT_EQ(got.substr(0, 96),
            "GET /orva.jpg HTTP/1.1\r\nHost: media.local\r\nContent-Type: application\r\n"
            "Connection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(got[96], 1);  // the connect request
  ASSERT_TRUE(test::run_on(owner_, [&] {
    s->close(0);
    s.reset();
  }));
  close_server_side(&listener);
}

// The independent peer checks the request's digest, derives the key from its own exchange and
// answers through the cipher: the client reads the peer's text.
TEST_F(Pkg, StcpAgainstThePythonPeer) {
  const std::string cmd = std::string(TQN_PYTHON_PATH) + " " + TQN_KEX_PEER + " --serve 7617 " +
                          pkg_key_constant();
  FILE* peer = popen(cmd.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[4096] = {};
  ASSERT_NE(fgets(line, sizeof line, peer), nullptr);
  ASSERT_EQ(std::string(line), "ready\n");
  test::recording_sink client;
  async_socket_ptr s = connect("STCP|PKG|TCP://0.0.0.0:0", "STCP|PKG|TCP://127.0.0.1:7617", &client);
  ASSERT_TRUE(s);
  ASSERT_TRUE(client.wait([](auto& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::connect) return true;
    return false;
  }));
  ASSERT_EQ(client.events()[0].a, 0);
  send(s.get(), "secret words");
  ASSERT_TRUE(client.wait([&](auto& ev) { return !received_of(ev).empty(); }));
  EXPECT_EQ(received(client), "peer:secret words");
  ASSERT_NE(fgets(line, sizeof line, peer), nullptr);
  const std::string report = line;
  EXPECT_NE(report.find("\"digest_ok\": true"), std::string::npos) << report;
  EXPECT_NE(report.find("\"received\": \"73656372657420776f726473\""), std::string::npos) << report;
  ASSERT_TRUE(test::run_on(owner_, [&] {
    s->close(0);
    s.reset();
  }));
  EXPECT_EQ(pclose(peer), 0);
}

}  // namespace
}  // namespace tqn

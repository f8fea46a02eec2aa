// The dual HTTP tunnel over TLS: our client verifies the listener's certificate (issued by a
// test CA) on both of its connections, and data passes both ways.
#include <gtest/gtest.h>

#include <string>

#include "tools/testing/certs.h"
#include "tools/testing/netns.h"
#include "tools/testing/thread_msg.h"
#include "tp/ssl_ctx.h"
#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"

namespace tqn {
namespace {

using test::event_t;

std::string data_of(const std::vector<event_t>& events) {
  std::string all;
  for (const event_t& e : events)
    if (e.kind == event_t::data) all += e.bytes;
  return all;
}

bool connected(const std::vector<event_t>& events) {
  for (const event_t& e : events)
    if (e.kind == event_t::connect && e.a == 0) return true;
  return false;
}

TEST(HttpTls, DualTunnelOverVerifiedTls) {
  ASSERT_TRUE(test::in_private_netns());
  test::library lib;
  test::issued_cert ca;
  ASSERT_TRUE(test::start_tls_client_with_test_ca(&ca));
  const auto cert = test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 9}, &ca, "server");
  ssl_svr_ctx_t* svr = ssl_svr_ctx_t::instance();
  ASSERT_NE(svr, nullptr);
  ASSERT_EQ(svr->init(17, 0, nullptr, cert.key_file.c_str(), cert.cert_file.c_str(), nullptr, nullptr, nullptr,
                      nullptr, nullptr, 0), 0);
  thread_wrapper_t* owner = test::make_owner_thread();
  ASSERT_NE(owner, nullptr);
  // Connections may report until the process ends: the sinks and the accepted socket's holder
  // stay.
  static test::recording_sink server, client;
  static async_socket_ptr accepted;
  server.on_connect_hook = [&](int r, async_socket_it* s) {
    if (r == 0) accepted = s;
  };
  server.on_data_hook = [](msg_db_t* data, async_socket_it* s) {
    async_socket_param_t p;
    p.m_send_len = data->total_length();
    s->send_post(data, nullptr, &p);  // echo
  };
  async_socket_ptr listener, s;
  ASSERT_TRUE(test::run_on(owner, [&] {
    listener = create_listen_socket("SSL|HTTPDT://127.0.0.1:7491", &server, 8, nullptr);
    s = create_connect_socket(nullptr, "SSL|HTTPDT://localhost:7491", &client, 20000, nullptr, nullptr);
  }));
  ASSERT_TRUE(listener);
  ASSERT_TRUE(s);
  ASSERT_TRUE(client.wait(connected));
  ASSERT_TRUE(test::run_on(owner, [&] { EXPECT_EQ(test::send_text(s.get(), "over tls, twice"), 0); }));
  ASSERT_TRUE(client.wait([](const std::vector<event_t>& ev) { return data_of(ev).size() >= 15; }));
  EXPECT_EQ(data_of(client.events()), "over tls, twice");
  // The client's close reaches the server: once the server's application hears it, the network
  // thread is done with both TLS sessions (nothing of them runs while the process ends).
  test::run_on(owner, [&] {
    s->close(0);
    s.reset();
  });
  EXPECT_TRUE(server.wait([](const std::vector<event_t>& ev) {
    for (const event_t& e : ev)
      if (e.kind == event_t::close) return true;
    return false;
  }));
  test::run_on(owner, [&] {
    accepted.reset();
    listener->close(0);
    listener.reset();
  });
}

}  // namespace
}  // namespace tqn

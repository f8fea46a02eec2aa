// The acceptor, adaptors and transports on real sockets, in a network namespace of the test's
// own: framing of the same streams a Python sender sends over TCP, replies a busy socket refused
// arriving in order, UDP senders as connections, keep-alive through a transport, a second
// listen, and a port already in use.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <string>
#include <vector>

#include "platform/net/socket_ops.h"
#include "skylent/base/air_acceptor.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/tests/framing_cases.h"
#include "skylent/server/tests/upper_sink.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace {

using skylent_test::describe;
using skylent_test::recording_upper;
using tqn::ref_auto_ptr;

std::string hex(const std::string& bytes) { return tqn::test::to_hex(bytes); }

class Acceptor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    owner_ = tqn::test::make_owner_thread("skylent.server");
    server_ = new recording_upper;
  }
  void TearDown() override {
    tqn::test::run_on(owner_, [&] {
      server_->drop_transports();
      if (acceptor_) acceptor_->close(0);
      acceptor_.reset();
      sink_.reset();
    });
    tqn::test::settle_network();
  }
  // Listens on the owner thread with the sink; listen's result.
  int listen(int port, bool tcp, tqn::async_socket_sink_it* sink, tqn::ref_count_it* sink_ref) {
    int r = -1;
    EXPECT_TRUE(tqn::test::run_on(owner_, [&] {
      acceptor_ = tqn::air_acceptor_t::new_instance(port, tcp, "127.0.0.1");
      sink_ = sink_ref;
      r = acceptor_ ? acceptor_->listen(sink, 8) : -1;
    }));
    return r;
  }
  // The server's transports (its connection table), taken on the owner thread.
  std::vector<ref_auto_ptr<tqn::transport_t>> transports() { return server_->transports(); }

  tqn::test::library lib_;
  tqn::thread_wrapper_t* owner_ = nullptr;
  ref_auto_ptr<recording_upper> server_;
  ref_auto_ptr<tqn::air_acceptor_t> acceptor_;
  ref_auto_ptr<tqn::ref_count_it> sink_;
};

// The framing cases, each sent by a Python sender on a connection of its own, through the HTTP
// (port 7000 kind) and the RTSP (port 50000 kind) adaptors: the same deliveries as when fed
// straight into the transports.
TEST_F(Acceptor, SendersStreamsAreFramedAsWhenFedDirectly) {
  int port = 7000;
  for (bool rtsp : {false, true}) {
    for (const auto& c : skylent_test::framing_cases()) {
      if (!(rtsp ? c.rtsp : c.http)) continue;
      SCOPED_TRACE(c.name + (rtsp ? " rtsp" : " http"));
      ref_auto_ptr<recording_upper> server(new recording_upper);
      ref_auto_ptr<tqn::protocol_server_adaptor_t> adaptor(
          rtsp ? static_cast<tqn::protocol_server_adaptor_t*>(new tqn::sk_airtune_server_adaptor(server.get()))
               : new tqn::sk_airplay_server_adaptor(server.get()));
      server_ = server;
      ASSERT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
      ASSERT_TRUE(tqn::test::wait_listening(port));
      tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_PEER, "send", std::to_string(port), hex(c.bytes)});
      ASSERT_TRUE(sender.started());
      EXPECT_TRUE(tqn::test::wait_until([&] { return server->seen() == c.expected; }))
          << describe(server->seen());
      EXPECT_EQ(server->connect_results(), std::vector<int>{0});
      // The server ends the connection; the sender sees it and exits.
      tqn::test::run_on(owner_, [&] {
        server->drop_transports();
        acceptor_->close(0);
        acceptor_.reset();
      });
      EXPECT_TRUE(sender.wait_exit());
      adaptor.reset();
      ++port;
    }
  }
}

// While the sender reads nothing, the server sends a large block and then replies; the socket
// refuses some (its send cache is full) and the transport keeps them. Once the sender reads, it
// gets every byte, in order.
TEST_F(Acceptor, RefusedRepliesArriveInOrder) {
  const int port = 7100;
  ref_auto_ptr<tqn::protocol_server_adaptor_t> adaptor(new tqn::sk_airplay_mirror_server_adaptor(server_.get()));
  ASSERT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
  ASSERT_TRUE(tqn::test::wait_listening(port));
  const std::string got_file = tqn::test::tmp_path("received");
  tqn::test::peer_process reader({TQN_PYTHON_PATH, AIR_PEER, "slow", std::to_string(port), got_file},
                                 tqn::test::tmp_path("reader.out"));
  ASSERT_TRUE(reader.wait_output("connected"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return transports().size() == 1; }));
  ref_auto_ptr<tqn::transport_t> t = transports()[0];

  std::string expected(24 << 20, '\0');
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(tqn::test::run_on(owner_, [&] {
    EXPECT_EQ(t->send_bytes(expected.data(), static_cast<int32_t>(expected.size())), 0);
  }));
  // Replies until the socket refuses one (kept by the transport), then a few more behind it.
  int replies = 0;
  auto reply = [&] {
    const std::string r = "reply " + std::to_string(replies++) + "\r\n";
    EXPECT_EQ(t->send_bytes(r.data(), static_cast<int32_t>(r.size())), 0);
    expected += r;
  };
  ASSERT_TRUE(tqn::test::wait_until([&] {
    bool kept = false;
    tqn::test::run_on(owner_, [&] {
      reply();
      kept = t->pending_send_bytes() > 0;
    });
    return kept;
  }));
  ASSERT_TRUE(tqn::test::run_on(owner_, [&] {
    for (int i = 0; i < 5; ++i) reply();
    EXPECT_GT(t->pending_send_bytes(), 0u);
  }));
  reader.write_stdin("go\n");
  EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::read_file(got_file).size() >= expected.size(); }, 120));
  const std::string got = tqn::test::read_file(got_file);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes differ";

  tqn::test::run_on(owner_, [&] { EXPECT_EQ(t->pending_send_bytes(), 0u); });
  tqn::test::run_on(owner_, [&] { server_->drop_transports(); });
  t.reset();
  EXPECT_TRUE(reader.wait_exit());
}

// More than 16 KiB of header without its end, in several writes: the transport closes the
// connection and the server hears of it; a "Content-Length" of 1 GiB closes it right after its
// header block.
TEST_F(Acceptor, BoundsCloseTheConnection) {
  const int port = 7001;
  ref_auto_ptr<tqn::protocol_server_adaptor_t> adaptor(new tqn::sk_airtune_server_adaptor(server_.get()));
  ASSERT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
  ASSERT_TRUE(tqn::test::wait_listening(port));
  std::string header = "GET / RTSP/1.0\r\nX: " + std::string(tqn::protocol_transport_t::kMaxHeader, 'h');
  {
    tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_PEER, "send", std::to_string(port), hex(header)});
    EXPECT_TRUE(tqn::test::wait_until([&] { return server_->close_reasons() == std::vector<int>{24}; }))
        << server_->close_reasons().size();
    EXPECT_TRUE(sender.wait_exit());  // the receiver closed the connection
  }
  {
    tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_PEER, "send", std::to_string(port),
                                               hex("POST /x RTSP/1.0\r\nContent-Length: 1073741824\r\n\r\n")});
    EXPECT_TRUE(tqn::test::wait_until([&] { return server_->close_reasons().size() == 2; }));
    EXPECT_TRUE(sender.wait_exit());
  }
  EXPECT_TRUE(server_->seen().requests.empty());
}

// Option 27 through a transport: keep-alive with 60 s idle time and 15 s between probes.
TEST_F(Acceptor, KeepAliveThroughATransport) {
  const int port = 7002;
  ref_auto_ptr<tqn::protocol_server_adaptor_t> adaptor(new tqn::sk_airplay_server_adaptor(server_.get()));
  ASSERT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
  ASSERT_TRUE(tqn::test::wait_listening(port));
  const int client = plat::net::open_socket(AF_INET, SOCK_STREAM, 0, false);
  sockaddr_in to = tqn::test::loopback(static_cast<uint16_t>(port));
  ASSERT_EQ(plat::net::connect_socket(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in mine{};
  socklen_t ml = sizeof mine;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &ml), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return transports().size() == 1; }));
  int set = -1;
  tqn::test::run_on(owner_, [&] {
    uint32_t seconds = 60;
    set = transports()[0]->set_opt(tqn::sock_opt::keepalive, &seconds);
  });
  EXPECT_EQ(set, 17);  // handed to the network thread
  int fd = -1;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    fd = tqn::test::connected_tcp_fd(static_cast<uint16_t>(port), ntohs(mine.sin_port));
    return fd >= 0 && plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE) == 60;
  }));
  EXPECT_EQ(plat::net::get_int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
  plat::net::close_socket(client);
}

// UDP: every sender is a connection of its own (a raw transport each); their datagrams reach
// the server unchanged.
TEST_F(Acceptor, UdpSendersAreConnections) {
  const int port = 7200;
  ref_auto_ptr<tqn::sk_av_server_adaptor> adaptor(new tqn::sk_av_server_adaptor(server_.get(), 100));
  server_->reset_requests = false;
  ASSERT_EQ(listen(port, false, adaptor.get(), adaptor.get()), 0);
  struct sender_t {
    sender_t() {
      fd = plat::net::open_socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a = tqn::test::loopback(0);
      plat::net::bind_socket(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~sender_t() { plat::net::close_socket(fd); }
    void send(int port, const std::string& data) {
      sockaddr_in to = tqn::test::loopback(static_cast<uint16_t>(port));
      plat::net::send_to(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    int fd;
  } a, b;
  // The listener starts on the network thread: the first datagrams may come before it.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    a.send(port, "A");
    return server_->connect_results().size() == 1;
  }));
  b.send(port, "B");
  ASSERT_TRUE(tqn::test::wait_until([&] { return server_->connect_results().size() == 2; }));
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const std::string s = server_->seen().stream;
    return s.find('B') != std::string::npos;
  })) << server_->seen().stream;
  EXPECT_EQ(server_->connect_results(), (std::vector<int>{0, 0}));
  tqn::test::run_on(owner_, [&] { EXPECT_EQ(adaptor->current()->socket() != nullptr, true); });
  adaptor.reset();
}

// The video data port's kind: a TCP endpoint whose raw transport passes every byte through.
TEST_F(Acceptor, RawTransportPassesTcpBytesThrough) {
  const int port = 7203;
  ref_auto_ptr<tqn::sk_av_server_adaptor> adaptor(new tqn::sk_av_server_adaptor(server_.get(), 103));
  ASSERT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
  ASSERT_TRUE(tqn::test::wait_listening(port));
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += static_cast<char>(i * 7 + i / 256);  // hex fits one argument
  bytes += "GET / HTTP/1.1\r\n\r\n";
  tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_PEER, "send", std::to_string(port), hex(bytes)});
  EXPECT_TRUE(tqn::test::wait_until([&] { return server_->seen().stream.size() >= bytes.size(); }));
  EXPECT_TRUE(server_->seen().stream == bytes);
  EXPECT_TRUE(server_->seen().requests.empty());
  tqn::test::run_on(owner_, [&] {
    EXPECT_NE(dynamic_cast<tqn::raw_transport_t*>(adaptor->current()), nullptr);
    server_->drop_transports();
    adaptor.reset();
  });
  EXPECT_TRUE(sender.wait_exit());
}

// A second listen answers 12 and keeps the first sink; the operations without a socket.
TEST_F(Acceptor, ListenOnceAndOperations) {
  ref_auto_ptr<tqn::protocol_server_adaptor_t> first(new tqn::sk_airplay_server_adaptor(server_.get()));
  ref_auto_ptr<recording_upper> other(new recording_upper);
  ref_auto_ptr<tqn::protocol_server_adaptor_t> second(new tqn::sk_airplay_server_adaptor(other.get()));
  ASSERT_EQ(listen(7003, true, first.get(), first.get()), 0);
  ASSERT_TRUE(tqn::test::wait_listening(7003));
  tqn::test::run_on(owner_, [&] {
    EXPECT_EQ(acceptor_->listen(second.get(), 8), 12);
    EXPECT_EQ(acceptor_->listen(nullptr, 8), 12);
    int out = 5;
    EXPECT_EQ(acceptor_->get_option(2, &out), 0);
    EXPECT_EQ(out, 5);
  });
  tqn::test::peer_t sender(TQN_PYTHON_PATH, {AIR_PEER, "send", "7003", hex("GET / HTTP/1.1\r\nCSeq: 1\r\n\r\n")});
  EXPECT_TRUE(tqn::test::wait_until([&] { return server_->seen().requests.size() == 1; }));
  EXPECT_TRUE(other->connect_results().empty());
  tqn::test::run_on(owner_, [&] { server_->drop_transports(); });
  EXPECT_TRUE(sender.wait_exit());

  tqn::test::run_on(owner_, [&] {
    ref_auto_ptr<tqn::air_acceptor_t> idle(tqn::air_acceptor_t::new_instance(7004, true, nullptr));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->close(0), 6);
    EXPECT_EQ(idle->set_option(27, nullptr), 6);
    int out = 0;
    EXPECT_EQ(idle->get_option(3, &out), 6);
    EXPECT_EQ(idle->listen(nullptr, 8), 2);
    EXPECT_EQ(tqn::air_acceptor_t::new_instance(70000, true, nullptr), nullptr);
  });
}

// A port held by another program: listen answers 0, the failure arrives at the adaptor as 501
// and reaches the server's on_connect with no transport.
TEST_F(Acceptor, PortInUseReachesTheServer) {
  const int port = 7005;
  tqn::test::peer_t holder(SOCAT_PATH, {"TCP-LISTEN:7005,bind=127.0.0.1,reuseaddr", "/dev/null"});
  ASSERT_TRUE(tqn::test::wait_listening(port));
  ref_auto_ptr<tqn::protocol_server_adaptor_t> adaptor(new tqn::sk_airtune_server_adaptor(server_.get()));
  EXPECT_EQ(listen(port, true, adaptor.get(), adaptor.get()), 0);
  EXPECT_TRUE(tqn::test::wait_until([&] { return !server_->connect_results().empty(); }));
  EXPECT_EQ(server_->connect_results(), std::vector<int>{501});
  EXPECT_TRUE(server_->transports().empty());
}

}  // namespace

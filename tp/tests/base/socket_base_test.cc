/*
 * Checks socket_base_t on real kernel sockets: closing, options, binding, datagram reception and
 * DSCP marking. The option tests read the result back from the descriptor instead of relying on
 * return codes alone. The last test captures loopback traffic with tshark and compares the DSCP of
 * every packet a flow sent with the class it asked for. Its order matters: the capture is shown to
 * be live, all flows send, a sentinel packet is seen, and only then is the capture stopped and
 * parsed.
 */
#include "tp/socket_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/socket_ops.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/wait.h"

namespace tqn {
namespace {

socket_ctx_ptr ctx(const std::string& text, unsigned options = 0) {
  return socket_ctx_ptr(socket_ctx_t::from_text(text, options, 0));
}

uint16_t bound_port(plat::net::socket_t fd) {
  // The IPv6 form is the larger one, so the buffer holds an address of either family.
  sockaddr_in6 a{};
  socklen_t len = sizeof a;
  plat::net::local_address(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin6_port);  // same offset in sockaddr_in
}

TEST(SocketBase, CloseAndBorrowedClose) {
  socket_ctx_ptr local = ctx("TCP://127.0.0.1:0");
  ref_auto_ptr<socket_base_t> s(new socket_base_t(local.get(), nullptr));
  ASSERT_TRUE(s->is_open());
  EXPECT_EQ(s->close(), 0);
  EXPECT_EQ(s->close(), 9);

  const int fd = plat::net::open_socket(AF_INET, SOCK_STREAM, 0);
  // The final true makes the socket borrow fd: its close only lets go of the descriptor, and the
  // test has to close fd itself.
  ref_auto_ptr<socket_base_t> b(new socket_base_t(local.get(), fd, nullptr, true));
  EXPECT_EQ(b->close(), 0);
  EXPECT_FALSE(b->is_open());
  // fcntl with F_GETFD returns -1 for a closed descriptor, so any other result shows that fd
  // survived.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);  // still open
  ::close(fd);
}

TEST(SocketBase, NagleAndTtl) {
  socket_ctx_ptr nagle = ctx("TCP://127.0.0.1:0", kOptKeepNagle);
  ref_auto_ptr<socket_base_t> a(new socket_base_t(nagle.get(), nullptr));
  // kOptKeepNagle leaves TCP_NODELAY off; without that option, as below, the constructor turns it
  // on.
  EXPECT_EQ(plat::net::get_int_option(a->fd(), IPPROTO_TCP, TCP_NODELAY), 0);
  socket_ctx_ptr plain = ctx("TCP://127.0.0.1:0");
  ref_auto_ptr<socket_base_t> b(new socket_base_t(plain.get(), nullptr));
  EXPECT_NE(plat::net::get_int_option(b->fd(), IPPROTO_TCP, TCP_NODELAY), 0);

  // ensure_ttl sets a floor, not a fixed value: 32 is raised to 64, while 128 further down stays
  // as it is.
  ASSERT_TRUE(plat::net::set_int_option(b->fd(), IPPROTO_IP, IP_TTL, 32));
  EXPECT_EQ(b->ensure_ttl(), 0);
  EXPECT_EQ(plat::net::get_int_option(b->fd(), IPPROTO_IP, IP_TTL), 64);
  ASSERT_TRUE(plat::net::set_int_option(b->fd(), IPPROTO_IP, IP_TTL, 128));
  EXPECT_EQ(b->ensure_ttl(), 0);
  EXPECT_EQ(plat::net::get_int_option(b->fd(), IPPROTO_IP, IP_TTL), 128);
}

TEST(SocketBase, ListeningContextGetsReuseAddrAndAnEphemeralPort) {
  socket_ctx_ptr local = ctx("TCP://0.0.0.0:0", kOptBindLocal);
  ref_auto_ptr<socket_base_t> s(new socket_base_t(local.get(), nullptr));
  EXPECT_EQ(plat::net::get_int_option(s->fd(), SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(s->bind(), 0);
  // Port 0 asks the kernel for a free port, and bind writes the chosen one back into the context.
  // Later tests build their peer addresses from it.
  EXPECT_NE(local->m_port, 0);
  EXPECT_EQ(local->m_port, bound_port(s->fd()));
  // A context that holds an unresolved host name has no address to bind to, and bind answers 9.
  socket_ctx_ptr name = ctx("TCP://unresolved.test:0");
  ref_auto_ptr<socket_base_t> u(new socket_base_t(name.get(), nullptr));
  EXPECT_EQ(u->bind(), 9);
}

TEST(SocketBase, DatagramReceiveIsCappedAndTruncationIsReported) {
  socket_ctx_ptr local = ctx("UDP://127.0.0.1:0", kOptBindLocal);
  ref_auto_ptr<socket_base_t> r(new socket_base_t(local.get(), nullptr));
  ASSERT_EQ(r->bind(), 0);
  // Without this the third receive would wait for a datagram that never comes.
  ASSERT_EQ(r->set_nonblocking(), 0);
  socket_ctx_ptr peer = ctx("UDP://127.0.0.1:" + std::to_string(local->m_port));
  socket_ctx_ptr sl = ctx("UDP://127.0.0.1:0");
  ref_auto_ptr<socket_base_t> s(new socket_base_t(sl.get(), peer.get()));
  // One datagram is over the receive cap and the other exactly meets it. Both come back as 2047
  // bytes, so only the flag tells them apart.
  std::vector<char> big(3000, 'x'), small(2047, 'y');
  iovec v1{big.data(), big.size()}, v2{small.data(), small.size()};
  ASSERT_EQ(s->send_to(&v1, 1), 3000);
  ASSERT_EQ(s->send_to(&v2, 1), 2047);
  // recv_from is given no buffer size, so the buffer must be at least as large as the cap. At 4096
  // bytes it is clearly not what limits the result.
  std::vector<char> buf(4096);
  sockaddr_in6 from{};
  socklen_t len = sizeof from;
  bool trunc = false;
  EXPECT_EQ(r->recv_from(buf.data(), reinterpret_cast<sockaddr*>(&from), &len, &trunc), 2047);
  EXPECT_TRUE(trunc);
  // The length is both input and output, so it is set back to the full buffer size before each
  // receive.
  len = sizeof from;
  EXPECT_EQ(r->recv_from(buf.data(), reinterpret_cast<sockaddr*>(&from), &len, &trunc), 2047);
  // The flag was true after the first receive, so this also shows that it is cleared again.
  EXPECT_FALSE(trunc);
  len = sizeof from;
  EXPECT_EQ(r->recv_from(buf.data(), reinterpret_cast<sockaddr*>(&from), &len, &trunc), -1);
  // The error expected when a non-blocking socket has nothing queued.
  EXPECT_EQ(plat::net::last_error(), 10035);
}

TEST(SocketBase, QosRequestNeedsAPeerAndRemovesOldMarkingFirst) {
  socket_ctx_ptr local = ctx("UDP://127.0.0.1:0");
  local->set_qos(46, false);
  socket_ctx_ptr peer = ctx("UDP://127.0.0.1:9");
  ref_auto_ptr<socket_base_t> s(new socket_base_t(local.get(), peer.get()));
  // The marking comes from the context's set_qos and not from this value, which stays 0 while the
  // TOS byte changes.
  const int v = 0;
  EXPECT_EQ(s->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false), 0);
  // DSCP fills the upper six bits of the TOS byte, so class 46 reads back as 46 << 2 = 184.
  EXPECT_EQ(plat::net::get_tos(s->fd()), 46 << 2);
  local->set_qos(40, false);
  EXPECT_EQ(s->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false), 0);
  EXPECT_EQ(plat::net::get_tos(s->fd()), 40 << 2);
  // Class 0 takes the marking off again, bringing the byte from 160 back to 0.
  local->set_qos(0, false);
  EXPECT_EQ(s->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false), 0);
  EXPECT_EQ(plat::net::get_tos(s->fd()), 0);

  local->set_qos(56, false);
  // Without a peer the request fails with 12 and the TOS byte stays 0, although the context asks
  // for class 56.
  ref_auto_ptr<socket_base_t> lone(new socket_base_t(local.get(), nullptr));
  EXPECT_EQ(lone->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false), 12);
  EXPECT_EQ(plat::net::get_tos(lone->fd()), 0);
}

// ---- DSCP on the wire, captured in the test's namespace -----------------------------------------

struct flow {
  bool v6;
  bool tcp;
  uint32_t dscp;
  uint16_t src_port = 0;
};

TEST(SocketBase, CaptureShowsTheDscpOfEachClass) {
  ASSERT_TRUE(test::in_private_netns());
  const std::string out = test::tmp_path("dscp.txt"), err = test::tmp_path("dscp.err");
  // The sentinel port ends the capture: its packet arrives after every flow's packets.
  const uint16_t kSentinel = 40999;
  // "-l" flushes after each line, so the output file can be polled while the capture runs, and
  // "-n" keeps ports numeric. The order of the "-e" fields is the column order the parser below
  // relies on.
  test::peer_t capture(TP_TSHARK,
                       {"-l", "-n", "-i", "lo", "-f", "udp or tcp", "-T", "fields", "-e", "udp.srcport", "-e",
                        "tcp.srcport", "-e", "udp.dstport", "-e", "ip.dsfield.dscp", "-e", "ipv6.tclass"},
                       out, err);
  ASSERT_TRUE(capture.started());
  // The capture is live once a probe datagram shows up in its output.
  const int sfd = plat::net::open_socket(AF_INET, SOCK_DGRAM, 0);
  auto ping_until_seen = [&](uint16_t port) {
    sockaddr_in to = test::loopback(port);
    // A UDP line has an empty tcp.srcport column, which puts two tabs in front of the destination
    // port.
    const std::string text = "\t\t" + std::to_string(port);
    // The datagram is sent again on each try, because one sent before the capture is live is lost
    // to it.
    return test::wait_until([&] {
      plat::net::send_to(sfd, "s", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      return test::read_file(out).find(text) != std::string::npos;
    }, 30);
  };
  // The probe uses port 40998, so its leftovers cannot be mistaken for the sentinel on 40999.
  ASSERT_TRUE(ping_until_seen(kSentinel - 1)) << test::read_file(err);

  std::vector<flow> flows;
  for (bool v6 : {false, true}) {
    for (bool tcp : {false, true}) {
      // Two families, two protocols and three classes make 12 flows.
      for (uint32_t d : {46u, 40u, 56u}) flows.push_back({v6, tcp, d});
    }
  }

  // Every flow's sockets stay open until the capture has ended: a closed flow's port could be
  // given to a later flow, whose packets would then count as the first one's. Ports are told apart
  // per family and protocol (each has its own port space).
  std::vector<socket_ctx_ptr> contexts;
  std::vector<ref_auto_ptr<socket_base_t>> sockets;
  for (flow& f : flows) {
    const std::string host = f.v6 ? "::1" : "127.0.0.1";
    // The receiver.
    socket_ctx_ptr rl = ctx(std::string(f.tcp ? "TCP://" : "UDP://") + host + ":0", kOptBindLocal);
    ref_auto_ptr<socket_base_t> r(new socket_base_t(rl.get(), nullptr));
    ASSERT_EQ(r->bind(), 0);
    // Listening is enough: the kernel completes the handshake without an accept, so the sender can
    // connect and send.
    if (f.tcp) {
      ASSERT_TRUE(plat::net::listen_socket(r->fd(), 4));
    }
    socket_ctx_ptr peer = ctx(std::string(f.tcp ? "TCP://" : "UDP://") + host + ":" +
                              std::to_string(rl->m_port));
    socket_ctx_ptr sl = ctx(std::string(f.tcp ? "TCP://" : "UDP://") + host + ":0");
    sl->set_qos(f.dscp, true);
    ref_auto_ptr<socket_base_t> s(new socket_base_t(sl.get(), peer.get()));
    const int unused = 0;
    // The marking is set before the connect below, because the handshake packets are captured and
    // checked too.
    ASSERT_EQ(s->set_opt(IPPROTO_IP, IP_TOS, &unused, 4, false), 0);
    char data[64] = "marked";
    iovec v{data, sizeof data};
    if (f.tcp) {
      // Back to blocking mode, so that connect returns only once the connection stands.
      plat::net::set_nonblocking(s->fd(), false);
      ASSERT_EQ(plat::net::connect_socket(s->fd(), peer->sock_addr(), peer->sock_addr_len()), 0);
      ASSERT_EQ(s->send_vec(&v, 1), static_cast<ssize_t>(sizeof data));
    } else {
      ASSERT_EQ(s->send_to(&v, 1), static_cast<ssize_t>(sizeof data));
    }
    // The sender asked for port 0, so its real port is read from the socket once the data has been
    // sent.
    f.src_port = bound_port(s->fd());
    sockets.push_back(std::move(s));
    sockets.push_back(std::move(r));
    for (socket_ctx_ptr* c : {&rl, &peer, &sl}) contexts.push_back(std::move(*c));
  }
  ASSERT_TRUE(ping_until_seen(kSentinel)) << test::read_file(out);
  ::close(sfd);
  capture.stop();

  // Lines: udp.srcport TAB tcp.srcport TAB udp.dstport TAB dscp TAB tclass.
  std::map<std::tuple<bool, bool, uint16_t>, std::vector<int>> marks;  // (IPv6, TCP, source port)
  std::istringstream lines(test::read_file(out));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> col;
    std::string c;
    std::istringstream cs(line);
    while (std::getline(cs, c, '\t')) col.push_back(c);
    // getline yields no last column when the line ends in a tab, so an IPv4 line with an empty
    // tclass has only four; the resize makes col[4] valid to read.
    col.resize(5);
    const std::string& port = !col[0].empty() ? col[0] : col[1];
    if (port.empty()) continue;
    int dscp = -1;
    // Base 0 accepts both decimal and 0x forms. The IPv6 column is the whole traffic class byte,
    // so its two low bits are shifted out: 0xb8 is 184, and 184 >> 2 is 46.
    if (!col[3].empty()) dscp = std::stoi(col[3], nullptr, 0);
    else if (!col[4].empty()) dscp = std::stoi(col[4], nullptr, 0) >> 2;
    const bool v6 = col[3].empty() && !col[4].empty();
    // An empty UDP port column marks the packet as TCP. A listener's replies carry its own source
    // port and so land under a different key from the sender's packets.
    marks[{v6, col[0].empty(), static_cast<uint16_t>(std::stoi(port))}].push_back(dscp);
  }
  for (const flow& f : flows) {
    SCOPED_TRACE(std::string(f.v6 ? "IPv6 " : "IPv4 ") + (f.tcp ? "TCP " : "UDP ") +
                 std::to_string(f.dscp));
    const auto it = marks.find({f.v6, f.tcp, f.src_port});
    ASSERT_NE(it, marks.end()) << test::read_file(out);
    // Every packet from the flow's port has to carry the class, for TCP the handshake as well as
    // the data.
    for (int d : it->second) EXPECT_EQ(d, static_cast<int>(f.dscp));
  }
}

}  // namespace
}  // namespace tqn

#include "tp/socket_base.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/net/socket_ops.h"
#include "platform/os/os.h"
#include "util/log.h"
#include "util/result.h"

namespace tqn {

namespace {

bool would_block(int e) { return e == 11 || e == 10036 || e == 10035; }

}  // namespace

socket_base_t::socket_base_t(socket_ctx_t* local, socket_ctx_t* peer)
    : m_local_ctx(local), m_peer_ctx(peer) {
  if (!local) return;
  const int r = open(local, peer);
  if ((r == 0 || r == rc::present) && is_open()) apply_stream_options(false);
}

socket_base_t::socket_base_t(socket_ctx_t* local, plat::net::socket_t fd, socket_ctx_t* peer,
                             bool borrowed)
    : m_local_ctx(local), m_peer_ctx(peer), m_fd(fd), m_borrowed(borrowed) {
  // An unconnected datagram socket does not report ICMP port-unreachable messages here; a
  // connected one does, and its readers ignore that error, as the switched-off reporting would.
  if (local && is_open()) apply_stream_options(true);
}

socket_base_t::~socket_base_t() {
  if (is_open()) close();
}

void socket_base_t::apply_stream_options(bool with_buffers) {
  if (!m_local_ctx || !m_local_ctx->is_stream()) {
    ensure_ttl();
    return;
  }
  // Accepted connections want buffers of at least 64 KiB. Linux sizes a TCP socket's buffers
  // itself and grows them far beyond that under load; a fixed size would stop that growth.
  (void)with_buffers;
  const int nodelay = (m_local_ctx->m_options & kOptKeepNagle) ? 0 : 1;
  plat::net::set_int_option(m_fd, IPPROTO_TCP, TCP_NODELAY, nodelay);
  ensure_ttl();
}

int socket_base_t::open(socket_ctx_t* local, socket_ctx_t* peer) {
  if (!local) return rc::invalid;
  if (peer && peer->m_addr_ver != local->m_addr_ver) local->m_addr_ver = peer->m_addr_ver;
  if (is_open()) return rc::present;
  m_local_ctx = local;
  m_peer_ctx = peer;
  const plat::os::identity_t id = plat::os::identity();
  m_pre_vista = id.version.major < 6;
  m_vista = !m_pre_vista && id.version.major == 6 && id.version.minor == 0;
  const bool stream = local->is_stream();
  m_fd = plat::net::open_socket(local->m_addr_ver == 1 ? AF_INET : AF_INET6,
                                stream ? SOCK_STREAM : SOCK_DGRAM,
                                stream ? IPPROTO_TCP : IPPROTO_UDP, false);
  if (m_fd == plat::net::kInvalidSocket) return rc::failed;
  if (local->m_options & kOptBindLocal) {
    if (!plat::net::set_int_option(m_fd, SOL_SOCKET, SO_REUSEADDR, 1)) return rc::failed;
  }
  // Systems before Windows 7 mark by a traffic-control flow made with the socket, for every
  // value (before Vista) or for values other than 40 and 56 (Vista). The flow's DSCP is the
  // context's value; here that is the same TOS byte the QoS request would set.
  const uint32_t q = local->m_qos_value;
  if ((m_pre_vista && peer && q != 0) || (m_vista && q != 56 && q != 40 && q != 0)) apply_tos(static_cast<int>(q));
  return 0;
}

void socket_base_t::remove_marking() {
  if (m_tos != 0 && is_open()) {
    plat::net::set_tos(m_fd, m_tos_before >= 0 ? m_tos_before : 0);
  }
  m_tos = 0;
}

int socket_base_t::apply_tos(int dscp) {
  if (!is_open()) return rc::invalid;
  if (m_tos_before < 0) {
    const int before = plat::net::get_tos(m_fd);
    m_tos_before = before < 0 ? 0 : before;
  }
  // The two ECN bits of the TOS byte are left as they were.
  const int tos = ((dscp & 0x3F) << 2) | (m_tos_before & 0x3);
  if (!plat::net::set_tos(m_fd, tos)) return rc::failed;
  m_tos = tos;
  return 0;
}

int socket_base_t::close() {
  if (!is_open()) return rc::not_init;
  if (m_ssl) {
    SSL* s = static_cast<SSL*>(m_ssl);
    SSL_shutdown(s);
    SSL_free(s);
    m_ssl = nullptr;
  }
  int result = 0;
  if (!m_borrowed) {
    // The marking goes with the descriptor; clearing it first would send the closing
    // segments unmarked.
    if (!plat::net::close_socket(m_fd)) result = rc::failed;
  }
  m_fd = plat::net::kInvalidSocket;
  m_tos = 0;
  m_tos_before = -1;
  return result;
}

int socket_base_t::bind() {
  if (!is_open() || !m_local_ctx || !m_local_ctx->m_resolved) return rc::not_init;
  socket_ctx_t* c = m_local_ctx.get();
  const socklen_t len = c->m_addr_ver == 1 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  const bool any_port = c->m_port == 0;
  if (!plat::net::bind_socket(m_fd, c->sock_addr(), len)) return rc::failed;
  if (any_port) {
    sockaddr_in6 a{};
    socklen_t alen = sizeof a;
    if (plat::net::local_address(m_fd, reinterpret_cast<sockaddr*>(&a), &alen)) {
      c->set_sock_addr(reinterpret_cast<sockaddr*>(&a), alen);
      c->update_port();
    }
  }
  return 0;
}

int socket_base_t::set_opt(int level, int option, const void* value, int length,
                           bool is_connected) {
  if (!(level == IPPROTO_IP && option == IP_TOS)) {
    return plat::net::set_option(m_fd, level, option, value, static_cast<socklen_t>(length))
               ? 0
               : rc::failed;
  }
  // The QoS request: the DSCP comes from the local context, not from value.
  remove_marking();
  if (!m_peer_ctx) return rc::wrong_state;
  const uint32_t q = m_local_ctx ? m_local_ctx->m_qos_value : 0;
  if (m_pre_vista || (m_vista && q != 56 && q != 40)) return 0;
  if (!is_open()) return rc::invalid;
  if (q == 0) return 0;  // best effort without a value: nothing to mark
  // 40 (audio/video) and 56 (voice) are marked with their class's own DSCP, which is the value
  // itself; any other value is best effort with that explicit DSCP.
  if (apply_tos(static_cast<int>(q)) != 0) {
    TQN_LOG_ERROR("socket_base_t::set_opt QOSSetFlow failed to, is_connected = "
                  << is_connected << ", " << m_peer_ctx->to_stream()
                  << ", (uint32_t)m_fd = " << static_cast<uint32_t>(m_fd)
                  << ", _qos_value = " << q << ", get_last_errno() = " << plat::net::last_error()
                  << ", this = " << static_cast<const void*>(this) << "\n");
    return rc::failed;
  }
  if (q != 40 && q != 56) {
    TQN_LOG_INFO("socket_base_t::set_opt QOSSetFlow successful to, is_connected = "
                 << is_connected << ", " << m_peer_ctx->to_stream()
                 << ", (uint32_t)m_fd = " << static_cast<uint32_t>(m_fd) << ", _qos_value = " << q
                 << ", this = " << static_cast<const void*>(this) << "\n");
  }
  return 0;
}

int socket_base_t::get_opt(int level, int option, void* value, int* length) {
  socklen_t len = length ? static_cast<socklen_t>(*length) : 0;
  if (!plat::net::get_option(m_fd, level, option, value, &len)) return rc::failed;
  if (length) *length = static_cast<int>(len);
  return 0;
}

int socket_base_t::ensure_ttl() {
  if (!is_open()) return rc::not_init;
  const bool v6 = plat::net::socket_family(m_fd) == AF_INET6;
  const int level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
  const int name = v6 ? IPV6_UNICAST_HOPS : IP_TTL;
  int ttl = plat::net::get_int_option(m_fd, level, name);
  if (ttl == -1 && plat::net::last_error() != 0) return 15;
  if (ttl == -1) ttl = 64;  // IPv6: the route's default, 64
  if (ttl < 64 && !plat::net::set_int_option(m_fd, level, name, 64)) return 15;
  return 0;
}

int socket_base_t::set_nonblocking() { return set_nonblocking(m_fd); }

int socket_base_t::set_nonblocking(plat::net::socket_t fd) {
  return plat::net::set_nonblocking(fd, true) ? 0 : rc::failed;
}

int socket_base_t::set_peer_ctx(socket_ctx_t* ctx) {
  if (!ctx) return rc::failed;
  m_peer_ctx = ctx;
  return 0;
}

int socket_base_t::set_ssl(void* session) {
  if (m_ssl) return rc::wrong_state;
  m_ssl = session;
  return 0;
}

ssize_t socket_base_t::recv(void* buffer, size_t size) {
  if (!buffer) {
    plat::net::set_last_error(plat::net::kWsaEfault);
    return -1;
  }
  const ssize_t n = plat::net::recv(m_fd, buffer, size);
  if (n < 0 && would_block(plat::net::last_error()))
    plat::net::set_last_error(plat::net::kWsaEwouldblock);
  return n;
}

ssize_t socket_base_t::recv_vec(const iovec* buffers, size_t count) {
  if (count == 0) return 0;
  // One scatter read: a single system call fills every range the data reaches.
  for (;;) {
    const ssize_t n = ::readv(m_fd, buffers, static_cast<int>(count));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    const int err = plat::net::winsock_error(errno);
    plat::net::set_last_error(would_block(err) ? plat::net::kWsaEwouldblock : err);
    return -1;
  }
}

ssize_t socket_base_t::recv_from(void* buffer, sockaddr* address, socklen_t* length,
                                 bool* truncated) {
  if (!is_open()) return -rc::missing;
  const ssize_t n =
      plat::net::recv_datagram(m_fd, buffer, kMaxDatagram, address, length, truncated);
  if (n < 0 && would_block(plat::net::last_error()))
    plat::net::set_last_error(plat::net::kWsaEwouldblock);
  return n;
}

ssize_t socket_base_t::send(const void* buffer, size_t length) {
  const ssize_t n = plat::net::send(m_fd, buffer, length);
  if (n < 0) {
    if (would_block(plat::net::last_error())) {
      plat::net::set_last_error(plat::net::kWsaEwouldblock);
      return 0;
    }
    return -1;
  }
  return n;
}

ssize_t socket_base_t::send_vec(const iovec* buffers, size_t count) {
  if (!is_open()) {
    plat::net::set_last_error(plat::net::kWsaEnotsock);
    return 0;
  }
  const ssize_t n = plat::net::send_gather(m_fd, buffers, count, nullptr, 0);
  if (n < 0) {
    if (would_block(plat::net::last_error()))
      plat::net::set_last_error(plat::net::kWsaEwouldblock);
    return 0;
  }
  return n;
}

ssize_t socket_base_t::send_to(const iovec* buffers, size_t count) {
  if (!m_peer_ctx) {
    plat::net::set_last_error(plat::net::kWsaEdestaddrreq);
    return -1;
  }
  const ssize_t n = plat::net::send_gather(m_fd, buffers, count, m_peer_ctx->sock_addr(),
                                           m_peer_ctx->sock_addr_len());
  if (n < 0 && would_block(plat::net::last_error()))
    plat::net::set_last_error(plat::net::kWsaEwouldblock);
  return n;
}

}  // namespace tqn

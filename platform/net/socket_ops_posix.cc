#include "platform/net/socket_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace plat::net {
namespace {

template <typename T>
T sock_fail(T result) {
  set_last_error(winsock_error(errno));
  return result;
}

template <typename T>
T sock_ok(T result) {
  set_last_error(0);
  return result;
}

}  // namespace

bool set_option(socket_t s, int level, int name, const void* value, socklen_t len) {
  return ::setsockopt(s, level, name, value, len) == 0 ? sock_ok(true) : sock_fail(false);
}

bool get_option(socket_t s, int level, int name, void* value, socklen_t* len) {
  return ::getsockopt(s, level, name, value, len) == 0 ? sock_ok(true) : sock_fail(false);
}

bool set_int_option(socket_t s, int level, int name, int value) {
  return set_option(s, level, name, &value, sizeof value);
}

int get_int_option(socket_t s, int level, int name) {
  int v = 0;
  socklen_t len = sizeof v;
  return get_option(s, level, name, &v, &len) ? v : -1;
}

bool set_keepalive(socket_t s, uint32_t idle_ms, uint32_t interval_ms) {
  const int idle = static_cast<int>(idle_ms / 1000 ? idle_ms / 1000 : 1);
  const int interval = static_cast<int>(interval_ms / 1000 ? interval_ms / 1000 : 1);
  return set_int_option(s, SOL_SOCKET, SO_KEEPALIVE, 1) &&
         set_int_option(s, IPPROTO_TCP, TCP_KEEPIDLE, idle) &&
         set_int_option(s, IPPROTO_TCP, TCP_KEEPINTVL, interval);
}

int socket_family(socket_t s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return sock_fail(-1);
  return sock_ok(static_cast<int>(ss.ss_family));
}

bool set_tos(socket_t s, int tos_byte) {
  const int family = socket_family(s);
  if (family == AF_INET6) return set_int_option(s, IPPROTO_IPV6, IPV6_TCLASS, tos_byte);
  if (family == AF_INET) return set_int_option(s, IPPROTO_IP, IP_TOS, tos_byte);
  if (family >= 0) set_last_error(kWsaEafnosupport);
  return false;
}

int get_tos(socket_t s) {
  const int family = socket_family(s);
  if (family == AF_INET6) return get_int_option(s, IPPROTO_IPV6, IPV6_TCLASS);
  if (family == AF_INET) return get_int_option(s, IPPROTO_IP, IP_TOS);
  if (family >= 0) set_last_error(kWsaEafnosupport);
  return -1;
}

bool bind_socket(socket_t s, const sockaddr* addr, socklen_t len) {
  return ::bind(s, addr, len) == 0 ? sock_ok(true) : sock_fail(false);
}

bool listen_socket(socket_t s, int backlog) {
  return ::listen(s, backlog) == 0 ? sock_ok(true) : sock_fail(false);
}

socket_t accept_socket(socket_t s, sockaddr* peer, socklen_t* len) {
  for (;;) {
    const int fd = ::accept4(s, peer, len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return sock_ok(fd);
    if (errno != EINTR) return sock_fail(kInvalidSocket);
  }
}

int connect_socket(socket_t s, const sockaddr* addr, socklen_t len) {
  for (;;) {
    if (::connect(s, addr, len) == 0) return sock_ok(0);
    // An interrupted connect goes on in the background, as an in-progress one does.
    if (errno == EINTR) {
      set_last_error(kWsaEinprogress);
      return -1;
    }
    return sock_fail(-1);
  }
}

bool local_address(socket_t s, sockaddr* addr, socklen_t* len) {
  return ::getsockname(s, addr, len) == 0 ? sock_ok(true) : sock_fail(false);
}

bool peer_address(socket_t s, sockaddr* addr, socklen_t* len) {
  return ::getpeername(s, addr, len) == 0 ? sock_ok(true) : sock_fail(false);
}

ssize_t send_gather(socket_t s, const iovec* ranges, size_t count, const sockaddr* to,
                    socklen_t to_len) {
  msghdr m{};
  m.msg_name = const_cast<sockaddr*>(to);
  m.msg_namelen = to ? to_len : 0;
  m.msg_iov = const_cast<iovec*>(ranges);
  m.msg_iovlen = count;
  for (;;) {
    const ssize_t n = ::sendmsg(s, &m, MSG_NOSIGNAL);
    if (n >= 0) return sock_ok(n);
    if (errno != EINTR) return sock_fail(static_cast<ssize_t>(-1));
  }
}

ssize_t recv_datagram(socket_t s, void* buf, size_t len, sockaddr* from, socklen_t* from_len,
                      bool* truncated) {
  iovec v{buf, len};
  msghdr m{};
  m.msg_name = from;
  m.msg_namelen = from && from_len ? *from_len : 0;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  for (;;) {
    const ssize_t n = ::recvmsg(s, &m, 0);
    if (n >= 0) {
      if (from_len) *from_len = m.msg_namelen;
      if (truncated) *truncated = (m.msg_flags & MSG_TRUNC) != 0;
      return sock_ok(n);
    }
    if (errno != EINTR) return sock_fail(static_cast<ssize_t>(-1));
  }
}

}  // namespace plat::net

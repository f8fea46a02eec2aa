// plat::net socket operations beyond the basic ones of net.h: options, addresses, connection
// set-up, scatter/gather transfer and type-of-service marking. Failures are reported as in
// net.h: -1 (or false) and last_error() holding the Winsock number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "platform/net/net.h"
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::net {

// Socket options. The level and name are the BSD ones (IPPROTO_TCP/TCP_NODELAY, SOL_SOCKET/...).
bool set_option(socket_t s, int level, int name, const void* value, socklen_t len);
bool get_option(socket_t s, int level, int name, void* value, socklen_t* len);
bool set_int_option(socket_t s, int level, int name, int value);
// The value, or -1 (last_error() set) when it cannot be read.
int get_int_option(socket_t s, int level, int name);

// TCP keep-alive on, first probe after idle_ms, then every interval_ms (whole seconds, at
// least 1, as the kernel counts them).
bool set_keepalive(socket_t s, uint32_t idle_ms, uint32_t interval_ms);

// Type-of-service marking of the socket's outgoing packets: the whole TOS byte (DSCP << 2) as
// IP_TOS for IPv4 sockets and IPV6_TCLASS for IPv6 sockets (family of the socket itself).
bool set_tos(socket_t s, int tos_byte);
// The TOS byte, or -1.
int get_tos(socket_t s);
// The address family of an open socket (AF_INET, AF_INET6, ...), or -1.
int socket_family(socket_t s);

// Connection set-up.
bool bind_socket(socket_t s, const sockaddr* addr, socklen_t len);
bool listen_socket(socket_t s, int backlog);
// Returns the new (close-on-exec, non-blocking) descriptor or kInvalidSocket. EINTR is retried.
socket_t accept_socket(socket_t s, sockaddr* peer, socklen_t* len);
// 0 connected at once; -1 with last_error() 10036 (in progress), 10035 or another error.
int connect_socket(socket_t s, const sockaddr* addr, socklen_t len);
bool local_address(socket_t s, sockaddr* addr, socklen_t* len);
bool peer_address(socket_t s, sockaddr* addr, socklen_t* len);

// Gathered send of count ranges in one call (sendmsg with MSG_NOSIGNAL; to may be null for a
// connected socket). The byte count or -1.
ssize_t send_gather(socket_t s, const iovec* ranges, size_t count, const sockaddr* to,
                    socklen_t to_len);

// One datagram into buf. *truncated is set when the datagram was longer than len (its tail is
// lost; the kernel reports the full length, which is not returned). The byte count or -1.
ssize_t recv_datagram(socket_t s, void* buf, size_t len, sockaddr* from, socklen_t* from_len,
                      bool* truncated);

}  // namespace plat::net

PLAT_API_END

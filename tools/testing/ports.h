// Loopback ports of the tests: the address of a port, and whether something listens on it (read
// from the kernel's tables of the process's network namespace, without connecting to it, so a
// peer that serves one connection is not disturbed).
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace tqn::test {

// 127.0.0.1:port.
sockaddr_in loopback(uint16_t port);
// True while a TCP socket listens on the port (IPv4 or IPv6, any address).
bool tcp_listening(uint16_t port);
// The bytes the kernel holds in the receive queue of the UDP socket bound to the port (IPv4 or
// IPv6, any address): what its reader has not read yet; -1 when no such socket is bound.
long udp_receive_queue(uint16_t port);
// Waits (bounded) until a TCP socket listens on the port.
bool wait_listening(uint16_t port, int seconds = 30);
// Waits (bounded) until a UDP socket is bound to the port (IPv4 or IPv6, any address). A
// listener made on a thread other than its network thread binds there after listen returned,
// and a datagram that comes before is lost.
bool wait_udp_bound(uint16_t port, int seconds = 30);
// This process's connected TCP socket whose local port is local_port and whose peer's port is
// peer_port (an accepted connection, found to read its options); -1 when there is none.
int connected_tcp_fd(uint16_t local_port, uint16_t peer_port);

}  // namespace tqn::test

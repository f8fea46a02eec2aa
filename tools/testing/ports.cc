/*
 * Finds sockets by port number without sending anything to them. The TCP and UDP checks share one
 * scan of the kernel's socket tables, which hands each row with a matching port to a small
 * callback, and the two bounded waits repeat these checks through wait_until. The search for a
 * connected socket instead asks this process's own descriptors for their two addresses.
 */
#include "tools/testing/ports.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tools/testing/wait.h"

namespace tqn::test {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

namespace {

// The first row of the kernel's socket tables (/proc/net/<proto>, <proto>6) whose local port is
// port and for which fn(state, queues) says yes; queues is "tx_queue:rx_queue", in hex.
bool find_socket_row(const char* proto, uint16_t port,
                     const std::function<bool(const std::string&, const std::string&)>& fn) {
  char hex[8];
  // Port 8080 becomes ":1F90", the form that ends both an IPv4 and an IPv6 local address, so one
  // suffix test serves both tables.
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const std::string& f : {std::string("/proc/net/") + proto, std::string("/proc/net/") + proto + "6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st, queues;
      ls >> sl >> local >> remote >> st >> queues;
      if (local.size() > 5 && local.substr(local.size() - 5) == hex && fn(st, queues)) return true;
    }
  }
  return false;
}

}  // namespace

bool tcp_listening(uint16_t port) {
  return find_socket_row("tcp", port, [](const std::string& st, const std::string&) { return st == "0A"; });
}

long udp_receive_queue(uint16_t port) {
  long queued = -1;
  find_socket_row("udp", port, [&queued](const std::string&, const std::string& queues) {
    const size_t colon = queues.find(':');
    if (colon == std::string::npos) return false;
    // "00000000:00000300" gives 768. An empty queue gives 0 and still counts as bound, which is
    // why -1 marks absence.
    queued = std::stol(queues.substr(colon + 1), nullptr, 16);
    return true;
  });
  return queued;
}

bool wait_listening(uint16_t port, int seconds) {
  return wait_until([port] { return tcp_listening(port); }, seconds);
}

bool wait_udp_bound(uint16_t port, int seconds) {
  return wait_until([port] { return udp_receive_queue(port) >= 0; }, seconds);
}

int connected_tcp_fd(uint16_t local_port, uint16_t peer_port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in me{}, peer{};
    socklen_t ml = sizeof me, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml) != 0 || me.sin_family != AF_INET) continue;
    // A listening socket on the same local port has no peer, so it fails here and is passed over.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(me.sin_port) == local_port && ntohs(peer.sin_port) == peer_port) return fd;
  }
  return -1;
}

}  // namespace tqn::test

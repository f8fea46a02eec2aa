#include "tools/testing/ports.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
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

bool tcp_listening(uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st;
      ls >> sl >> local >> remote >> st;
      if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
  }
  return false;
}

bool wait_listening(uint16_t port, int seconds) {
  return wait_until([port] { return tcp_listening(port); }, seconds);
}

int connected_tcp_fd(uint16_t local_port, uint16_t peer_port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in me{}, peer{};
    socklen_t ml = sizeof me, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &ml) != 0 || me.sin_family != AF_INET) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(me.sin_port) == local_port && ntohs(peer.sin_port) == peer_port) return fd;
  }
  return -1;
}

}  // namespace tqn::test

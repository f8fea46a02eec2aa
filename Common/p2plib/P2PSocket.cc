#include "Common/p2plib/P2PSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/net/resolver.h"
#include "platform/net/socket_ops.h"
#include "platform/os/os.h"

namespace p2p {
namespace {

sockaddr_in MakeAddr(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

bool IsDecimal(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string AddressText(uint32_t address) {
  char buf[INET_ADDRSTRLEN] = {};
  const in_addr a{htonl(address)};
  return inet_ntop(AF_INET, &a, buf, sizeof(buf)) != nullptr ? buf : "0.0.0.0";
}

uint32_t AddressFromText(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

plat::net::socket_t BindUdpSocket(uint16_t port, uint32_t address) {
  const plat::net::socket_t s = plat::net::open_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == plat::net::kInvalidSocket) return s;
  const uint32_t bindTo = (address == 0 || address == INADDR_LOOPBACK) ? INADDR_ANY : address;
  const sockaddr_in a = MakeAddr(bindTo, port);
  if (!plat::net::bind_socket(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a))) {
    const int err = plat::net::last_error();
    if (err != plat::net::kWsaEaddrinuse && err != plat::net::kWsaEaddrnotavail) {
      std::fprintf(stderr, "Error: Failed to bind UDP port, %d, %s\n", err, std::strerror(errno));
    }
    plat::net::close_socket(s);
    return plat::net::kInvalidSocket;
  }
  return s;
}

bool SendUdp(plat::net::socket_t s, const void* data, size_t len, uint32_t address,
             uint16_t port) {
  ssize_t sent = -1;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) plat::clock::sleep_ms(10);
    if (port == 0) {
      sent = plat::net::send(s, data, len, 0);
    } else {
      const sockaddr_in a = MakeAddr(address, port);
      sent = plat::net::send_to(s, data, len, 0, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    }
    if (sent < 0) {
      const int err = plat::net::last_error();
      if (err == plat::net::kWsaEafnosupport) {
        std::fprintf(stderr, "Error: No support\n");
      } else if (err != plat::net::kWsaEconnrefused && err != plat::net::kWsaEhostdown &&
                 err != plat::net::kWsaEhostunreach) {
        std::fprintf(stderr, "Error: Send error, %d, %s\n", err, std::strerror(errno));
      }
    } else if (sent == 0) {
      std::fprintf(stderr, "Error: No data is sent\n");
    } else if (static_cast<size_t>(sent) != len) {
      std::fprintf(stderr, "Error: Only %zd of %zu bytes are sent\n", sent, len);
    }
  }
  return sent >= 0 && static_cast<size_t>(sent) == len;
}

int RecvUdp(plat::net::socket_t s, void* buf, size_t len, uint32_t* fromAddress,
            uint16_t* fromPort) {
  sockaddr_in from{};
  socklen_t fromLen = sizeof(from);
  bool truncated = false;
  const ssize_t n = plat::net::recv_datagram(s, buf, len, reinterpret_cast<sockaddr*>(&from),
                                             &fromLen, &truncated);
  if (n < 0) {
    const int err = plat::net::last_error();
    if (err == plat::net::kWsaEnotsock) {
      std::fprintf(stderr, "Error: The socket is not available.\n");
    } else if (err == plat::net::kWsaEconnreset) {
      std::fprintf(stderr, "Error: The connection is reset.\n");
    } else {
      std::fprintf(stderr, "Error: Socket error, %d\n", err);
    }
    return -1;
  }
  if (fromAddress != nullptr) *fromAddress = ntohl(from.sin_addr.s_addr);
  if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
  return static_cast<int>(n);
}

uint16_t ParseHostAndPort(const std::string& input, uint32_t* address) {
  *address = 0;
  const std::string text = input.substr(0, 511);
  std::string host = text;
  uint16_t port = kDefaultProbePort;
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (IsDecimal(portText)) {
      const long p = std::strtol(portText.c_str(), nullptr, 10);
      if (p < 1024 || p > 65534) return kRefusedPort;
      port = static_cast<uint16_t>(p);
    }
  }
  if (host.empty()) return kRefusedPort;
  if (host[0] >= '0' && host[0] <= '9') {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return kRefusedPort;
    *address = ntohl(a.s_addr);
    return port;
  }
  std::vector<plat::net::resolved_address> answers;
  const int rc = plat::net::resolve(host.c_str(), &answers);
  if (rc != 0) {
    std::fprintf(stderr, "error was %s\n", gai_strerror(rc));
    return kRefusedPort;
  }
  for (const auto& r : answers) {
    if (r.family == AF_INET) {
      *address = ntohl(reinterpret_cast<const sockaddr_in*>(&r.addr)->sin_addr.s_addr);
      return port;
    }
  }
  std::fprintf(stderr, "error was no IPv4 address\n");
  return kRefusedPort;
}

std::string GetLocalAddressText() {
  const std::string name = plat::os::computer_name();
  if (name.empty()) return {};
  std::vector<plat::net::resolved_address> answers;
  if (plat::net::resolve(name.c_str(), &answers) != 0) return {};
  for (const auto& r : answers) {
    if (r.family == AF_INET) {
      return AddressText(ntohl(reinterpret_cast<const sockaddr_in*>(&r.addr)->sin_addr.s_addr));
    }
  }
  return {};
}

uint32_t Random32() {
  static std::once_flag seeded;
  std::call_once(seeded, [] { std::srand(static_cast<unsigned>(__rdtsc())); });
  return static_cast<uint32_t>(std::rand()) * 65536u + static_cast<uint32_t>(std::rand());
}

uint16_t RandomPort() { return static_cast<uint16_t>((Random32() & 0x3FFF) | 0x4000); }

void StartWinsock() {
  uint16_t granted = 0;
  if (plat::net::startup(0x0202, &granted) != 0) {
    std::fprintf(stderr, "Error: Failed to load winsock\n");
    std::exit(1);
  }
  if (granted != 0x0202) {
    std::fprintf(stderr, "Error: winsock version is not correct.\n");
    std::exit(1);
  }
}

}  // namespace p2p

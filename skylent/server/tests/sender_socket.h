// A sender's socket for the servers' tests on real sockets: TCP or UDP, from a chosen loopback
// address to a port of 127.0.0.1, with bounded reads on plat::clock.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock/clock.h"
#include "tools/testing/ports.h"

namespace skylent_test {

class sender_socket {
 public:
  sender_socket(int port, const char* from = "127.0.0.1", bool tcp = true) {
    fd_ = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &me.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me);
    sockaddr_in to = tqn::test::loopback(static_cast<uint16_t>(port));
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~sender_socket() { close(); }
  sender_socket(const sender_socket&) = delete;
  sender_socket& operator=(const sender_socket&) = delete;

  bool ok() const { return ok_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  uint16_t local_port() const {
    sockaddr_in me{};
    socklen_t n = sizeof me;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &n);
    return ntohs(me.sin_port);
  }
  // Reads until have holds over what arrived (bounded); what arrived.
  std::string read_until(const std::function<bool(const std::string&)>& have, int seconds = 30) {
    const uint64_t until = plat::clock::monotonic_us() + static_cast<uint64_t>(seconds) * 1000000;
    while (!have(got_) && plat::clock::monotonic_us() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  // Waits until the server closes the connection (bounded).
  bool wait_closed(int seconds = 30) {
    read_until([this](const std::string&) { return closed_; }, seconds);
    return closed_;
  }
  void forget() { got_.clear(); }
  const std::string& got() const { return got_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  bool closed_ = false;
  std::string got_;
};

}  // namespace skylent_test

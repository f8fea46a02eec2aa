// Relays that tests put between a client and a server on loopback: a UDP relay with seeded
// loss, reordering and duplication, and a TCP relay that can refuse connections and cut every
// connection it carries mid-transfer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tqn::test {

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Client <-> relay_port <-> server_port, one client at a time. Each datagram is dropped,
// duplicated or held back (and sent after the next one) by a seeded generator.
class udp_relay_t {
 public:
  // front_ takes the client's datagrams, back_ talks to the server. The thread starts last, once
  // both sockets are set up, because run() uses them at once.
  udp_relay_t(uint16_t relay_port, uint16_t server_port, uint32_t seed)
      : rng_(seed), server_(loopback(server_port)) {
    front_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    back_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(relay_port);
    bind(front_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Port 0 lets the kernel choose; the server sees the client's traffic as coming from this
    // address and answers to it.
    sockaddr_in any = loopback(0);
    bind(back_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    thread_ = std::thread([this] { run(); });
  }
  // The thread is joined before the sockets are closed, as it polls them until it sees stop_; an
  // idle poll delays that by at most 20 ms.
  ~udp_relay_t() {
    stop_ = true;
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  double loss = 0.1, dup = 0.05, reorder = 0.1;
  std::atomic<int> dropped{0};

 private:
  struct held_t {
    int fd;
    sockaddr_in to;
    std::string bytes;
  };
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // Draws loss first, then reordering, then duplication. With the defaults about 10 datagrams in
  // 100 are dropped, and 9 of the other 90 are picked for holding back, which happens if nothing
  // else is held.
  void forward(int fd, const sockaddr_in& to, const std::string& b) {
    if (chance(loss)) {
      ++dropped;
      return;
    }
    // The draw comes before the empty check, so the generator advances the same way whether or not
    // a datagram is held. At most one is held at a time.
    if (chance(reorder) && held_.empty()) {
      held_.push_back({fd, to, b});
      return;
    }
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (chance(dup)) sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A held datagram leaves behind the next one that is sent, in whichever direction, without a
    // second chance of loss.
    for (auto& h : held_)
      sendto(h.fd, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
    held_.clear();
  }
  void run() {
    char buf[4096];
    while (!stop_) {
      pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      // After 20 ms without traffic a held datagram is sent anyway; otherwise the last one of an
      // exchange would wait for a successor that may not come.
      if (poll(p, 2, 20) <= 0) {
        for (auto& h : held_)
          sendto(h.fd, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
        held_.clear();
        continue;
      }
      if (p[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          client_ = from;
          forward(back_, server_, std::string(buf, static_cast<size_t>(n)));
        }
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = recv(back_, buf, sizeof buf, 0);
        // Until a client has sent something its port is zero and there is nowhere to forward to.
        if (n >= 0 && client_.sin_port) forward(front_, client_, std::string(buf, static_cast<size_t>(n)));
      }
    }
  }

  std::mt19937 rng_;
  sockaddr_in server_;
  sockaddr_in client_{};
  int front_ = -1, back_ = -1;
  std::vector<held_t> held_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A TCP relay the test can cut: every accepted client connection is piped to a new connection
// to the server; cut() closes every pipe at once (bytes in flight are lost).
class tcp_relay_t {
 public:
  tcp_relay_t(uint16_t relay_port, uint16_t server_port) : server_port_(server_port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a later relay bind the same port while closed connections of an earlier one linger in
    // TIME_WAIT.
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(relay_port);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 8);
    thread_ = std::thread([this] { run(); });
  }
  ~tcp_relay_t() {
    stop_ = true;
    thread_.join();
    close_pipes();
    ::close(listen_);
  }
  // Sets a flag that the relay thread takes at its next round; pipes_ is touched by that thread
  // alone until the destructor has joined it.
  void cut() { cut_ = true; }
  // The next n accepted connections are closed at once instead of being piped.
  void refuse_next(int n) { refuse_ = n; }
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::atomic<long> bytes{0};

 private:
  void close_pipes() {
    for (auto& [a, b] : pipes_) {
      ::close(a);
      ::close(b);
    }
    pipes_.clear();
  }
  void run() {
    char buf[65536];
    while (!stop_) {
      if (cut_.exchange(false)) close_pipes();
      // Rebuilt each round so that its indexes match pipes_: the listener is 0, and pipe i has its
      // client side at 1 + 2i and its server side at 2 + 2i, so pipe 1 uses entries 3 and 4.
      std::vector<pollfd> p{{listen_, POLLIN, 0}};
      for (auto& [a, b] : pipes_) {
        p.push_back({a, POLLIN, 0});
        p.push_back({b, POLLIN, 0});
      }
      if (poll(p.data(), p.size(), 10) <= 0) continue;
      if (p[0].revents & POLLIN) {
        const int c = accept(listen_, nullptr, nullptr);
        if (c >= 0 && refuse_ > 0) {
          --refuse_;
          ++refused;
          ::close(c);
          continue;
        }
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = loopback(server_port_);
        if (c >= 0 && connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
          pipes_.push_back({c, s});
          ++accepted;
        } else {
          if (c >= 0) ::close(c);
          ::close(s);
        }
        // pipes_ may have grown past what p covers, so the sockets are polled afresh before any is
        // read.
        continue;
      }
      for (size_t i = 0; i < pipes_.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
          if (!(p[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const int from = side ? pipes_[i].second : pipes_[i].first;
          const int to = side ? pipes_[i].first : pipes_[i].second;
          const ssize_t n = read(from, buf, sizeof buf);
          if (n <= 0) {
            ::close(pipes_[i].first);
            ::close(pipes_[i].second);
            // Erasing shifts the later pipes against p, so the round ends here; data still waiting
            // on them is reported by the next poll.
            pipes_.erase(pipes_.begin() + static_cast<long>(i));
            goto next_round;
          }
          bytes += n;
          for (ssize_t off = 0; off < n;) {
            const ssize_t w = write(to, buf + off, static_cast<size_t>(n - off));
            if (w <= 0) break;
            off += w;
          }
        }
      }
    next_round:;
    }
  }
  uint16_t server_port_;
  int listen_ = -1;
  std::vector<std::pair<int, int>> pipes_;
  std::atomic<bool> stop_{false}, cut_{false};
  std::atomic<int> refuse_{0};
  std::thread thread_;
};

}  // namespace tqn::test

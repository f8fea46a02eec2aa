/*
 * Carries traffic between two sides on a background thread, while callers steer it and read its
 * counters through atomics. The UDP relay puts each datagram through forward, which may drop, hold
 * or double it, and sends replies to whichever client wrote last. The TCP relay rebuilds its poll
 * list on every turn from the pipes it has, and pass copies bytes from one end to the other. Only
 * the relay thread changes the pipes while it runs: cut and hold set a flag and wait until that
 * thread has acted on it.
 */
#include "tools/testing/relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/testing/ports.h"

namespace tqn::test {
namespace {

void send_datagram(int fd, const sockaddr_in& to, const std::string& b) {
  sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

// host:port (an IPv4 address in dotted form; loopback when null or not an address).
sockaddr_in address_of(const char* host, uint16_t port) {
  sockaddr_in a = loopback(port);
  in_addr ip{};
  if (host != nullptr && inet_pton(AF_INET, host, &ip) == 1) a.sin_addr = ip;
  return a;
}

struct udp_relay_t::impl {
  impl(const char* host, uint16_t relay_port, uint16_t server_port, uint32_t seed, relay_impairment imp)
      : rng(seed), impairment(imp), server(address_of(host, server_port)) {
    front = ::socket(AF_INET, SOCK_DGRAM, 0);
    back = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(relay_port);
    bind(front, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Towards loopback from loopback; towards another server from whichever address routes there.
    sockaddr_in from = loopback(0);
    if (host != nullptr) from.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(back, reinterpret_cast<sockaddr*>(&from), sizeof from);
    thread = std::thread([this] { run(); });
  }
  // Joins before closing, so run never polls a descriptor number that has been closed; the 20 ms
  // poll timeout keeps the wait short.
  ~impl() {
    stop = true;
    thread.join();
    ::close(front);
    ::close(back);
  }

  struct held_t {
    int fd;
    sockaddr_in to;
    std::string bytes;
  };
  // Draws from [0, 1), so a share of 0 never happens and a share of 1 always does.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  void flush_held() {
    for (auto& h : held) send_datagram(h.fd, h.to, h.bytes);
    held.clear();
  }
  void forward(int fd, const sockaddr_in& to, const std::string& b) {
    // Both directions share this count, and no random number is drawn here: with untouched at 3,
    // the seed's sequence starts at the fourth datagram.
    if (passed < impairment.untouched) {
      ++passed;
      send_datagram(fd, to, b);
      flush_held();
      return;
    }
    if (chance(impairment.loss)) {
      ++dropped;
      return;
    }
    // At most one datagram is held. With A held, B goes out first and A follows it; a dropped B
    // leaves A waiting for the next one or for a quiet poll.
    if (chance(impairment.reorder) && held.empty()) {
      held.push_back({fd, to, b});
      return;
    }
    send_datagram(fd, to, b);
    if (chance(impairment.dup)) send_datagram(fd, to, b);
    flush_held();
  }
  void run() {
    char buf[4096];
    while (!stop) {
      pollfd p[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
      // Nothing came for 20 ms, so a held datagram goes out now; otherwise the last one of an
      // exchange would stay here.
      if (poll(p, 2, 20) <= 0) {
        flush_held();
        continue;
      }
      if (p[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(front, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          client = from;
          forward(back, server, std::string(buf, static_cast<size_t>(n)));
        }
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = recv(back, buf, sizeof buf, 0);
        // The port stays 0 until a client has sent something; replies before that have nowhere to
        // go.
        if (n >= 0 && client.sin_port) forward(front, client, std::string(buf, static_cast<size_t>(n)));
      }
    }
  }

  std::mt19937 rng;
  relay_impairment impairment;
  sockaddr_in server;
  sockaddr_in client{};
  int front = -1, back = -1;
  std::vector<held_t> held;
  int passed = 0;
  std::atomic<int> dropped{0};
  std::atomic<bool> stop{false};
  std::thread thread;
};

udp_relay_t::udp_relay_t(uint16_t relay_port, uint16_t server_port, uint32_t seed, relay_impairment impairment)
    : impl_(std::make_unique<impl>(nullptr, relay_port, server_port, seed, impairment)) {}
udp_relay_t::udp_relay_t(const char* server_host, uint16_t relay_port, uint16_t server_port, uint32_t seed,
                         relay_impairment impairment)
    : impl_(std::make_unique<impl>(server_host, relay_port, server_port, seed, impairment)) {}
// Defined here because unique_ptr needs the complete impl to delete it.
udp_relay_t::~udp_relay_t() = default;
int udp_relay_t::dropped() const { return impl_->dropped.load(); }

struct tcp_relay_t::impl {
  impl(uint16_t relay_port, uint16_t server_port) : server_port(server_port) {
    listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a new relay take the port while connections of an earlier one linger in TIME_WAIT.
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(relay_port);
    bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd, 8);
    thread = std::thread([this] { run(); });
  }
  ~impl() {
    stop = true;
    thread.join();
    close_pipes();
    ::close(listen_fd);
  }

  // Runs on the relay thread, or in the destructor after the join. Clearing the list keeps a later
  // call from closing the same numbers again.
  void close_pipes() {
    for (auto& [a, b] : pipes) {
      ::close(a);
      ::close(b);
    }
    pipes.clear();
  }
  void accept_one() {
    const int c = accept(listen_fd, nullptr, nullptr);
    if (c < 0) return;
    if (refuse > 0) {
      --refuse;
      ++refused;
      ::close(c);
      return;
    }
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(server_port);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      pipes.push_back({c, s});
      // Counts only clients whose connection to the server succeeded too.
      ++accepted;
    } else {
      ::close(c);
      ::close(s);
    }
  }
  // Moves what one side has to the other; false when that side ended.
  bool pass(int from, int to, char* buf, size_t size) {
    const ssize_t n = read(from, buf, size);
    if (n <= 0) return false;
    bytes += n;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(to, buf + off, static_cast<size_t>(n - off));
      if (w <= 0) break;
      off += w;
    }
    return true;
  }
  // Waits until the relay's loop has begun a turn after this call, so a flag set before it has
  // been seen (a turn that started before the flag may still pass bytes or keep pipes).
  void await_turn() {
    // With turns at 5, turn 5 may have read the flags already. Turn 6 starts after this load and
    // sees them, and the count reaching 7 shows that turn 6 is finished.
    const long seen = turns.load();
    while (turns.load() < seen + 2 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void run() {
    std::vector<char> buf(65536);
    while (!stop) {
      ++turns;
      // A cut also ends a hold, so connections accepted afterwards pass bytes again.
      if (cut.exchange(false)) {
        close_pipes();
        held = false;
      }
      std::vector<pollfd> p{{listen_fd, POLLIN, 0}};
      // Held pipes are not read: what either side sends waits in the sockets.
      const bool pass_bytes = !held;
      if (pass_bytes) {
        // Pipe i takes entries 1 + 2i (client side) and 2 + 2i (server side), after the listener
        // at 0.
        for (auto& [a, b] : pipes) {
          p.push_back({a, POLLIN, 0});
          p.push_back({b, POLLIN, 0});
        }
      }
      if (poll(p.data(), p.size(), 10) <= 0) continue;
      // Uses the value read before the poll: a hold set meanwhile must not change how p is read.
      if (!pass_bytes) {
        if (p[0].revents & POLLIN) accept_one();
        continue;
      }
      if (p[0].revents & POLLIN) {
        accept_one();
        // The pipe just added has no entry in p, so all pipes wait for the next turn's list.
        continue;
      }
      for (size_t i = 0; i < pipes.size(); ++i) {
        bool ended = false;
        for (int side = 0; side < 2 && !ended; ++side) {
          if (!(p[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const int from = side ? pipes[i].second : pipes[i].first;
          const int to = side ? pipes[i].first : pipes[i].second;
          ended = !pass(from, to, buf.data(), buf.size());
        }
        if (ended) {
          ::close(pipes[i].first);
          ::close(pipes[i].second);
          pipes.erase(pipes.begin() + static_cast<long>(i));
          break;  // the poll entries no longer match the pipes
        }
      }
    }
  }

  uint16_t server_port;
  int listen_fd = -1;
  std::vector<std::pair<int, int>> pipes;
  std::atomic<bool> stop{false}, cut{false}, held{false};
  std::atomic<int> refuse{0}, accepted{0}, refused{0};
  std::atomic<long> bytes{0}, turns{0};
  std::thread thread;
};

tcp_relay_t::tcp_relay_t(uint16_t relay_port, uint16_t server_port)
    : impl_(std::make_unique<impl>(relay_port, server_port)) {}
tcp_relay_t::~tcp_relay_t() = default;
void tcp_relay_t::cut() {
  impl_->cut = true;
  impl_->await_turn();
}
void tcp_relay_t::hold() {
  impl_->held = true;
  impl_->await_turn();
}
void tcp_relay_t::refuse_next(int n) { impl_->refuse = n; }
int tcp_relay_t::accepted() const { return impl_->accepted.load(); }
int tcp_relay_t::refused() const { return impl_->refused.load(); }
long tcp_relay_t::bytes() const { return impl_->bytes.load(); }

}  // namespace tqn::test

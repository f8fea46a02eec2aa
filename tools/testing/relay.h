// Relays that tests put between a client and a server on loopback (or, for UDP, a server at
// another address): a UDP relay with seeded
// loss, reordering and duplication, and a TCP relay that can refuse connections and cut every
// connection it carries mid-transfer. Each runs on a thread of its own until destroyed.
#pragma once

#include <cstdint>
#include <memory>

namespace tqn::test {

struct relay_impairment {
  double loss = 0.1;     // share of datagrams dropped
  double dup = 0.05;     // share sent twice
  double reorder = 0.1;  // share held back and sent after the next one
  int untouched = 0;     // the first datagrams (either way) pass as they are
};

// Client <-> relay_port <-> server_port, one client at a time; what happens to each datagram is
// drawn from a generator with the given seed.
class udp_relay_t {
 public:
  udp_relay_t(uint16_t relay_port, uint16_t server_port, uint32_t seed, relay_impairment impairment = {});
  // The same towards a server at server_host (an IPv4 address): the relay still listens on
  // loopback and sends from any address, so made inside a lab's sender namespace
  // (run_in_netns) it carries a sender's datagrams to the receiver from the sender's address.
  udp_relay_t(const char* server_host, uint16_t relay_port, uint16_t server_port, uint32_t seed,
              relay_impairment impairment = {});
  ~udp_relay_t();
  udp_relay_t(const udp_relay_t&) = delete;
  udp_relay_t& operator=(const udp_relay_t&) = delete;
  // Datagrams dropped so far.
  int dropped() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Every accepted client connection is piped to a new connection to the server.
class tcp_relay_t {
 public:
  tcp_relay_t(uint16_t relay_port, uint16_t server_port);
  ~tcp_relay_t();
  tcp_relay_t(const tcp_relay_t&) = delete;
  tcp_relay_t& operator=(const tcp_relay_t&) = delete;
  // Closes every pipe at once (bytes in flight are lost); the pipes are closed on return.
  void cut();
  // From now on no pipe passes anything either way until the next cut: a request sent after
  // the return stays unanswered.
  void hold();
  // The next n accepted connections are closed at once instead of being piped.
  void refuse_next(int n);
  int accepted() const;
  int refused() const;
  long bytes() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tqn::test

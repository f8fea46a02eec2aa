// The wake-up notifier of socket threads: a connected pair of local stream sockets (a
// socketpair, so no other process can connect to it first). Waking writes a byte to one end;
// the reactor watches the other.
#pragma once

#include <atomic>

#include "platform/net/net.h"
#include "util/thread/reactor.h"

namespace tqn {

class notifier_sock_t final : public notifier_it {
 public:
  // waiters: the count of waiting threads to start with (1 for a thread's notifier, which
  // its reactor waits on).
  explicit notifier_sock_t(int waiters = 1) : waiters_(waiters) {}
  ~notifier_sock_t() override { close(); }

  int wait(uint32_t ms, bool peek) override;
  int wake() override;
  int hold(bool flag) override;
  int unhold() override;
  io_handle_t handle() override { return read_end_.load(); }
  // 10 when open already, 999 on failure (nothing left open), 0.
  int open() override;
  int close() override;
  bool is_open() override {
    return read_end_.load() != plat::net::kInvalidSocket && write_end_.load() != plat::net::kInvalidSocket;
  }

 private:
  // Takes the wake-up bytes that are there (they carry nothing but the wake-up itself).
  void drain();
  std::atomic<plat::net::socket_t> read_end_{plat::net::kInvalidSocket};
  std::atomic<plat::net::socket_t> write_end_{plat::net::kInvalidSocket};
  std::atomic<int> waiters_;
  std::atomic<bool> held_{false};
};

}  // namespace tqn

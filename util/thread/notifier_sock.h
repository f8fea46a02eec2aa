// The wake-up notifier of socket threads: a connected pair of local stream sockets (a
// socketpair, so no other process can connect to it first). Waking writes a byte to one end;
// the reactor watches the other. On a system that reports version 6.0 to 6.3 the pair is never
// made: such socket threads are woken only by their wait time and their sockets.
#pragma once

#include "util/thread/notifier_pair.h"

namespace tqn {

class notifier_sock_t final : public notifier_pair_t {
 public:
  explicit notifier_sock_t(int waiters = 1) : notifier_pair_t(waiters) {}
  ~notifier_sock_t() override { close(); }

  io_handle_t handle() override { return read_end(); }
  // 999 on versions 6.0 to 6.3 (nothing made); else as notifier_pair_t.
  int open() override;

 protected:
  bool make_pair(int out[2]) override;
  void close_end(int fd) override;
  long read_bytes(int fd, void* buf, size_t len) override;
  long write_bytes(int fd, const void* data, size_t len) override;
  int wait_readable(int fd, int ms) override;
};

}  // namespace tqn

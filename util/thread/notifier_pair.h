// Wake-up notifiers over a pair of descriptors: waking writes a byte to the write end; waiting
// watches the read end and takes the wake-up bytes there. The socket-pair and pipe notifiers
// differ only in how the pair is made and how bytes move through it.
#pragma once

#include <atomic>
#include <cstddef>

#include "util/thread/reactor.h"

namespace tqn {

class notifier_pair_t : public notifier_it {
 public:
  // wait: 0 woken (all wake-up bytes taken, or none with peek), 9 not open, 16 time-out,
  // 26 interrupted, 999 the pair is broken.
  int wait(uint32_t ms, bool peek) override;
  // 9 when not open; else 0 (a full pair already holds plenty of wake-ups).
  int wake() override;
  int hold(bool flag) override;
  int unhold() override;
  // 10 when open already, 999 on failure (nothing left open), 0.
  int open() override;
  int close() override;
  bool is_open() override { return read_end_.load() != kNone && write_end_.load() != kNone; }

 protected:
  static constexpr int kNone = -1;
  // waiters: the count of waiting threads to start with (1 for a thread's notifier, which its
  // reactor waits on).
  explicit notifier_pair_t(int waiters) : waiters_(waiters) {}
  int read_end() const { return read_end_.load(); }

  // Results of the primitives besides a byte count.
  static constexpr long kNothing = -1;  // nothing to read or no room now
  static constexpr long kBroken = -2;   // the other end is gone or the descriptor failed
  // Makes a connected pair, both ends non-blocking: out[0] read end, out[1] write end.
  virtual bool make_pair(int out[2]) = 0;
  virtual void close_end(int fd) = 0;
  // Byte count, 0 at the end of the stream, kNothing or kBroken.
  virtual long read_bytes(int fd, void* buf, size_t len) = 0;
  virtual long write_bytes(int fd, const void* data, size_t len) = 0;
  // 1 readable, 0 time-out (ms -1: no limit), 26 interrupted, 999 failed.
  virtual int wait_readable(int fd, int ms) = 0;

 private:
  // Takes the first wake-up byte and the others that are there (they carry nothing but the
  // wake-up itself): 0, or 999 when the pair is broken.
  int take_wakeups(int fd);
  std::atomic<int> read_end_{kNone};
  std::atomic<int> write_end_{kNone};
  std::atomic<int> waiters_;
  std::atomic<bool> held_{false};
};

}  // namespace tqn

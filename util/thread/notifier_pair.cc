/*
 * Wakes a waiting thread by writing a byte to one descriptor and reading it from the other, with
 * the I/O itself left to the virtual primitives. wake() writes, wait() blocks in wait_readable()
 * and then drains the bytes through take_wakeups(). The atomics waiters_ and held_ link the two:
 * while held_ is set, wait() returns at once without touching the descriptors, and wake() writes
 * nothing if nobody is waiting.
 */
#include "util/thread/notifier_pair.h"

#include "platform/thread/thread.h"
#include "util/result.h"
#include "util/thread/msg.h"

namespace tqn {

int notifier_pair_t::open() {
  if (read_end_.load() != kNone || write_end_.load() != kNone) return rc::present;
  int pair[2];
  if (!make_pair(pair)) return rc::failed;
  read_end_.store(pair[0]);
  write_end_.store(pair[1]);
  return rc::ok;
}

int notifier_pair_t::close() {
  // Exchanging kNone in hands each descriptor to a single caller, so a second or concurrent
  // close() finds nothing left to close.
  int r = read_end_.exchange(kNone);
  int w = write_end_.exchange(kNone);
  if (r != kNone) close_end(r);
  if (w != kNone) close_end(w);
  return rc::ok;
}

int notifier_pair_t::wake() {
  int w = write_end_.load();
  if (w == kNone || read_end_.load() == kNone) return rc::not_init;
  if (waiters_.load() == 0 && held_.load()) return rc::ok;
  const char byte = 0;
  write_bytes(w, &byte, 1);
  return rc::ok;
}

int notifier_pair_t::take_wakeups(int fd) {
  // With 600 bytes pending the reads return 256, 256 and 88; with exactly 512 the third read
  // answers kNothing, which ends the loop too.
  char buf[256];
  // One read takes the bytes there are; another only when it filled the buffer.
  long n = read_bytes(fd, buf, sizeof buf);
  // Another waiter may have taken the byte between the readiness and the read: still woken.
  if (n == 0 || n == kBroken) return rc::failed;
  while (n == static_cast<long>(sizeof buf)) n = read_bytes(fd, buf, sizeof buf);
  return rc::ok;
}

int notifier_pair_t::wait(uint32_t ms, bool peek) {
  int r = read_end_.load();
  if (r == kNone || !is_open()) {
    plat::thread::yield();
    return rc::not_init;
  }
  waiters_.fetch_add(1);
  int result = rc::ok;
  if (!held_.load()) {
    int w = wait_readable(r, ms == kNoTimeout ? -1 : static_cast<int>(ms));
    if (w == 0) {
      result = rc::timeout;
    } else if (w != 1) {
      result = w;
    } else if (!peek) {
      // Skipped for a peek, so the bytes stay and the next wait finds the end readable again.
      result = take_wakeups(r);
      if (result == rc::ok) held_.store(false);
    }
  }
  waiters_.fetch_sub(1);
  return result;
}

int notifier_pair_t::hold(bool flag) {
  int r = read_end_.load();
  int w = write_end_.load();
  if (r == kNone || w == kNone) return rc::not_init;
  const char byte = 0;
  held_.store(true);
  if (flag) {
    write_bytes(w, &byte, 1);
    char in;
    read_bytes(r, &in, 1);
    held_.store(false);
  } else if (waiters_.load() > 0) {
    write_bytes(w, &byte, 1);
  }
  return rc::ok;
}

int notifier_pair_t::unhold() {
  if (waiters_.load() == 0) return rc::ok;
  held_.store(false);
  char in;
  int r = read_end_.load();
  if (r != kNone) read_bytes(r, &in, 1);
  return rc::ok;
}

}  // namespace tqn

#include "util/thread/notifier_sock.h"

#include "platform/thread/thread.h"
#include "util/result.h"
#include "util/thread/msg.h"

namespace tqn {

int notifier_sock_t::open() {
  if (read_end_.load() != plat::net::kInvalidSocket || write_end_.load() != plat::net::kInvalidSocket) {
    return rc::present;
  }
  plat::net::socket_t pair[2];
  if (!plat::net::socket_pair(SOCK_STREAM, pair, true)) return rc::failed;
  read_end_.store(pair[0]);
  write_end_.store(pair[1]);
  return rc::ok;
}

int notifier_sock_t::close() {
  plat::net::socket_t r = read_end_.exchange(plat::net::kInvalidSocket);
  plat::net::socket_t w = write_end_.exchange(plat::net::kInvalidSocket);
  if (r != plat::net::kInvalidSocket) plat::net::close_socket(r);
  if (w != plat::net::kInvalidSocket) plat::net::close_socket(w);
  return rc::ok;
}

int notifier_sock_t::wake() {
  plat::net::socket_t w = write_end_.load();
  if (w == plat::net::kInvalidSocket || read_end_.load() == plat::net::kInvalidSocket) return rc::not_init;
  if (waiters_.load() == 0 && held_.load()) return rc::ok;
  const char byte = 0;
  // A full buffer (would block) already holds plenty of wake-ups.
  plat::net::send(w, &byte, 1);
  return rc::ok;
}

void notifier_sock_t::drain() {
  char buf[256];
  plat::net::socket_t r = read_end_.load();
  while (plat::net::recv(r, buf, sizeof(buf)) == static_cast<ssize_t>(sizeof(buf))) {
  }
}

int notifier_sock_t::wait(uint32_t ms, bool peek) {
  plat::net::socket_t r = read_end_.load();
  if (r == plat::net::kInvalidSocket || !is_open()) {
    plat::thread::yield();
    return rc::not_init;
  }
  waiters_.fetch_add(1);
  int result = rc::ok;
  if (!held_.load()) {
    plat::net::poll_entry e;
    e.fd = r;
    e.want = plat::net::kPollRead;
    int n = plat::net::poll({&e, 1}, ms == kNoTimeout ? -1 : static_cast<int>(ms));
    if (n == 0) {
      result = rc::timeout;
    } else if (n < 0) {
      result = plat::net::last_error() == plat::net::kWsaEintr ? rc::abandoned : rc::failed;
    } else if ((e.got & plat::net::kPollRead) && !(e.got & (plat::net::kPollError | plat::net::kPollInvalid))) {
      if (!peek) {
        char byte;
        if (plat::net::recv(r, &byte, 1) == 1) {
          drain();
          held_.store(false);
        } else {
          result = rc::failed;  // the other end is gone: the pair is broken
        }
      }
    } else {
      result = rc::failed;
    }
  }
  waiters_.fetch_sub(1);
  return result;
}

int notifier_sock_t::hold(bool flag) {
  plat::net::socket_t r = read_end_.load();
  plat::net::socket_t w = write_end_.load();
  if (r == plat::net::kInvalidSocket || w == plat::net::kInvalidSocket) return rc::not_init;
  const char byte = 0;
  held_.store(true);
  if (flag) {
    plat::net::send(w, &byte, 1);
    char in;
    plat::net::recv(r, &in, 1);
    held_.store(false);
  } else if (waiters_.load() > 0) {
    plat::net::send(w, &byte, 1);
  }
  return rc::ok;
}

int notifier_sock_t::unhold() {
  if (waiters_.load() == 0) return rc::ok;
  held_.store(false);
  char in;
  plat::net::socket_t r = read_end_.load();
  if (r != plat::net::kInvalidSocket) plat::net::recv(r, &in, 1);
  return rc::ok;
}

}  // namespace tqn

/*
 * Implements the persistent readiness set on an epoll descriptor. Adding, modifying and removing
 * go through one helper that stores the caller's token in the kernel's record, and wait() copies
 * tokens and translated events back out. The set owns its descriptor and a record buffer that
 * grows but never shrinks, so two threads must not wait on the same set at once.
 */
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/net/net.h"

namespace plat::net {
namespace {

template <typename T>
T set_failed(T result) {
  set_last_error(winsock_error(errno));
  return result;
}

template <typename T>
T set_ok(T result) {
  set_last_error(0);
  return result;
}

uint32_t epoll_interest(uint32_t want) {
  return ((want & kPollRead) ? EPOLLIN : 0u) | ((want & kPollWrite) ? EPOLLOUT : 0u);
}

bool epoll_control(int set, int op, socket_t fd, uint32_t want, uint64_t token) {
  epoll_event ev{};
  ev.events = epoll_interest(want);
  // The kernel returns this value untouched with the events; it does not return the descriptor, so
  // the token must be enough to identify it.
  ev.data.u64 = token;
  return ::epoll_ctl(set, op, fd, &ev) == 0 ? set_ok(true) : set_failed(false);
}

}  // namespace

poll_set::poll_set() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (fd_ < 0) set_failed(0);
  else set_ok(0);
}

poll_set::~poll_set() {
  if (fd_ >= 0) ::close(fd_);
  std::free(events_);
}

bool poll_set::add(socket_t fd, uint32_t want, uint64_t token) {
  return epoll_control(fd_, EPOLL_CTL_ADD, fd, want, token);
}

bool poll_set::modify(socket_t fd, uint32_t want, uint64_t token) {
  return epoll_control(fd_, EPOLL_CTL_MOD, fd, want, token);
}

bool poll_set::remove(socket_t fd) { return epoll_control(fd_, EPOLL_CTL_DEL, fd, 0, 0); }

int poll_set::wait(std::span<ready> out, int timeout_ms) {
  if (out.empty()) {
    // epoll_wait rejects a maximum of zero; answering here gives the same error, 10022, without a
    // system call.
    errno = EINVAL;
    return set_failed(-1);
  }
  if (out.size() > capacity_) {
    // On failure realloc leaves the old block valid, so events_ and capacity_ change only after
    // success. A wait for 16 after one for 64 reuses the larger buffer.
    void* grown = std::realloc(events_, out.size() * sizeof(epoll_event));
    if (grown == nullptr) {
      errno = ENOMEM;
      return set_failed(-1);
    }
    events_ = grown;
    capacity_ = out.size();
  }
  auto* events = static_cast<epoll_event*>(events_);
  // One wait for all that is ready: a second one could hand back what the first one already
  // reported, level-triggered entries going back to the end of the ready list.
  const int n = ::epoll_wait(fd_, events, static_cast<int>(out.size()), timeout_ms < 0 ? -1 : timeout_ms);
  if (n < 0) return set_failed(-1);
  for (int i = 0; i < n; ++i) {
    const uint32_t r = events[i].events;
    uint32_t got = 0;
    if (r & (EPOLLIN | EPOLLPRI)) got |= kPollRead;
    if (r & EPOLLOUT) got |= kPollWrite;
    if (r & EPOLLERR) got |= kPollError;
    if (r & EPOLLHUP) got |= kPollHangup;
    out[i].token = events[i].data.u64;
    out[i].got = got;
  }
  return set_ok(n);
}

}  // namespace plat::net

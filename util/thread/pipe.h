// Anonymous pipes in the reactor family: the pipe notifier (wakes a thread that waits on it
// directly; it has no handle for a reactor), the pipe itself and the handler that puts both of
// its ends into a descriptor reactor (select_t).
#pragma once

#include "util/thread/notifier_pair.h"
#include "util/thread/reactor.h"

namespace tqn {

// The pipe is inheritable, so a started program can be handed its ends by number.
class notifier_pipe_t final : public notifier_pair_t {
 public:
  explicit notifier_pipe_t(int waiters = 1) : notifier_pair_t(waiters) {}
  ~notifier_pipe_t() override { close(); }
  io_handle_t handle() override { return kInvalidHandle; }

 protected:
  bool make_pair(int out[2]) override;
  void close_end(int fd) override;
  long read_bytes(int fd, void* buf, size_t len) override;
  long write_bytes(int fd, const void* data, size_t len) override;
  int wait_readable(int fd, int ms) override;
};

// Both ends are non-blocking, so a handler on a reactor thread never waits in them.
class pipe_t {
 public:
  pipe_t() = default;
  ~pipe_t() { close(); }
  pipe_t(const pipe_t&) = delete;
  pipe_t& operator=(const pipe_t&) = delete;

  // 10 when the pipe exists, 6 when it cannot be made, 0.
  int create();
  void close();
  bool exists() const { return read_end_ != kInvalidHandle; }
  io_handle_t read_end() const { return read_end_; }
  io_handle_t write_end() const { return write_end_; }

 private:
  io_handle_t read_end_ = kInvalidHandle;
  io_handle_t write_end_ = kInvalidHandle;
};

// Registers the pipe's read end for read (0x01) and its write end for write (0x02). Each
// readiness moves one byte: a read takes one, a write puts a zero byte in. An end whose other
// side is gone is unregistered (as on_close does) instead of being found ready on every wait.
class pipe_handler_t final : public io_t {
 public:
  // The reactor and the pipe outlive the handler.
  pipe_handler_t(select_t* reactor, pipe_t* pipe);
  ~pipe_handler_t() override;

  // 0; 11 nothing there (read) or no room (write) now; 999 the other side is gone.
  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  // Unregisters the end.
  int on_close(io_handle_t h, uint8_t mask) override;
  bool watching(io_handle_t h) const { return h != kInvalidHandle && (h == read_ || h == write_); }

 private:
  select_t* reactor_;
  io_handle_t read_ = kInvalidHandle;
  io_handle_t write_ = kInvalidHandle;
};

}  // namespace tqn

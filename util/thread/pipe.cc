/*
 * Carries wake-up bytes and reactor events over anonymous pipes. notifier_pipe_t turns the
 * platform's negative results into the codes notifier_pair_t expects. pipe_t owns two ends;
 * pipe_handler_t registers them with a select_t, moves one byte per readiness and unregisters an
 * end once its other side is gone. The handler does not close descriptors: that stays with
 * pipe_t::close().
 */
#include "util/thread/pipe.h"

#include "platform/pipe/pipe.h"
#include "util/result.h"

namespace tqn {

// ---- notifier_pipe_t ----

bool notifier_pipe_t::make_pair(int out[2]) { return plat::pipe::create(out, true, true); }

void notifier_pipe_t::close_end(int fd) { plat::pipe::close(fd); }

long notifier_pipe_t::read_bytes(int fd, void* buf, size_t len) {
  ssize_t n = plat::pipe::read(fd, buf, len);
  return n >= 0 ? static_cast<long>(n) : n == plat::pipe::kWouldBlock ? kNothing : kBroken;
}

long notifier_pipe_t::write_bytes(int fd, const void* data, size_t len) {
  ssize_t n = plat::pipe::write(fd, data, len);
  return n >= 0 ? static_cast<long>(n) : n == plat::pipe::kWouldBlock ? kNothing : kBroken;
}

int notifier_pipe_t::wait_readable(int fd, int ms) {
  int r = plat::pipe::wait_readable(fd, ms);
  if (r >= 0) return r;
  return r == plat::pipe::kInterrupted ? rc::abandoned : rc::failed;
}

// ---- pipe_t ----

int pipe_t::create() {
  if (exists()) return rc::present;
  int ends[2];
  if (!plat::pipe::create(ends, false, true)) return rc::missing;
  read_end_ = ends[0];
  write_end_ = ends[1];
  return rc::ok;
}

void pipe_t::close() {
  if (read_end_ != kInvalidHandle) plat::pipe::close(static_cast<int>(read_end_));
  if (write_end_ != kInvalidHandle) plat::pipe::close(static_cast<int>(write_end_));
  // Marking both ends invalid makes a repeated close(), such as the destructor's, do nothing, and
  // lets create() run again.
  read_end_ = write_end_ = kInvalidHandle;
}

// ---- pipe_handler_t ----

pipe_handler_t::pipe_handler_t(select_t* reactor, pipe_t* pipe) : reactor_(reactor) {
  if (!reactor_ || !pipe || !pipe->exists()) return;
  // An end is remembered only if the reactor took it, so the destructor cannot unregister a handle
  // that another handler had registered first.
  if (reactor_->register_io(pipe->read_end(), io_mask::read, this) == rc::ok) read_ = pipe->read_end();
  if (reactor_->register_io(pipe->write_end(), io_mask::write, this) == rc::ok) write_ = pipe->write_end();
}

pipe_handler_t::~pipe_handler_t() {
  if (read_ != kInvalidHandle) reactor_->unregister_io(read_);
  if (write_ != kInvalidHandle) reactor_->unregister_io(write_);
}

int pipe_handler_t::on_read(io_handle_t h) {
  char byte;
  ssize_t n = plat::pipe::read(static_cast<int>(h), &byte, 1);
  if (n == 1) return rc::ok;
  if (n == plat::pipe::kWouldBlock) return rc::would_block;
  on_close(h, io_mask::close);  // 0: every writer is gone
  return rc::failed;
}

int pipe_handler_t::on_write(io_handle_t h) {
  const char zero = 0;
  ssize_t n = plat::pipe::write(static_cast<int>(h), &zero, 1);
  if (n == 1) return rc::ok;
  if (n == plat::pipe::kWouldBlock) return rc::would_block;
  on_close(h, io_mask::close);
  return rc::failed;
}

int pipe_handler_t::on_close(io_handle_t h, uint8_t) {
  if (!watching(h)) return rc::not_found;
  // select_t unregisters a descriptor it finds closed before it calls on_close(). The end is still
  // recorded here at that point, so this second call finds the entry marked removed and answers 0.
  // A repeated on_close() for the same end stops at the check above.
  reactor_->unregister_io(h);
  (h == read_ ? read_ : write_) = kInvalidHandle;
  return rc::ok;
}

}  // namespace tqn

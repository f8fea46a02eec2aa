// plat::pipe - anonymous pipes (CreatePipe, ReadFile/WriteFile on its ends, CloseHandle) and
// the wait for a readable read end.
//
// Both ends are descriptors. An inheritable pair is kept open across exec, so a started program
// receives it (plat::process's inherited descriptors pass them on by number); otherwise both
// ends are close-on-exec.
#pragma once

#include <sys/types.h>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::pipe {

using handle_t = int;
constexpr handle_t kInvalid = -1;

// Results of read and write besides a byte count.
constexpr ssize_t kWouldBlock = -1;  // a non-blocking end has nothing to read or no room now
constexpr ssize_t kBroken = -2;      // the other end is gone, or the descriptor is not usable

// A new pipe: out[0] the read end, out[1] the write end. Non-blocking ends never wait in read
// or write. false (nothing left open) on failure.
bool create(handle_t out[2], bool inheritable, bool nonblocking);
bool close(handle_t h);

// Byte count; 0 from read at the end of the pipe (every writer closed); kWouldBlock; kBroken.
// Writing to a pipe whose readers are gone answers kBroken (never a signal). EINTR is retried.
ssize_t read(handle_t h, void* buf, size_t len);
ssize_t write(handle_t h, const void* data, size_t len);

// Waits until the read end is readable or at its end (timeout_ms -1: no limit, 0: just look).
// 1 readable, 0 time-out, kInterrupted when a signal cut the wait short, kFailed otherwise.
constexpr int kInterrupted = -1;
constexpr int kFailed = -2;
int wait_readable(handle_t h, int timeout_ms);

}  // namespace plat::pipe

PLAT_API_END

// What this test process holds, read from /proc: open descriptors and threads (leak checks).
#pragma once

namespace tqn::test {

// Open descriptors of this process.
int open_fd_count();
// Open sockets of this process: what network code opens and must close again. Unlike
// open_fd_count it leaves out what threads make for themselves on first use (the timer
// descriptor of a thread's first timed wait, wake-up events), which a thread that is still
// starting may open after a test took its count.
int open_socket_count();
// Threads of this process.
int thread_count();
// The kernel's id of the calling thread.
int current_thread_id();
// True while thread tid of this process sleeps in the kernel (state S or D in its stat file):
// a thread that announced it is about to take a lock, and then sleeps, waits for that lock.
bool thread_sleeps(int tid);

}  // namespace tqn::test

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

}  // namespace tqn::test

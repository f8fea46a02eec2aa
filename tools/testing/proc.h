// What this test process holds, read from /proc: open descriptors and threads (leak checks).
#pragma once

namespace tqn::test {

// Open descriptors of this process.
int open_fd_count();
// Threads of this process.
int thread_count();

}  // namespace tqn::test

// A small file system for one call: runs a function in a forked child that has a mount
// namespace of its own, with a tmpfs of a given size mounted over a folder (a full disk on
// demand). Nothing the child mounts is seen by the test process or anyone else.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tqn::test {

// The child's exit code is fn()'s result (0-255); -1 when the namespace or the mount could not be
// made, or the child did not end normally. The folder must exist. The child runs fn() alone (the
// parent's other threads are not in it), so fn() must not wait for them.
int run_on_small_tmpfs(const std::string& folder, size_t bytes, const std::function<int()>& fn);

}  // namespace tqn::test

namespace tqn::test {

// A mount namespace for the whole test program, entered before main (while the process has one
// thread) with private propagation, when the program calls in_private_mountns(): what the
// program mounts (bind_mount) is seen by it and its children only, and goes with the process.
bool in_private_mountns();
// Mounts `from` (a file or a folder) over `onto`, inside the program's private namespace only.
bool bind_mount(const std::string& from, const std::string& onto);

}  // namespace tqn::test

// Test support: the whole test process runs in a network namespace of its own, entered before
// main (while the process has one thread, so every thread it starts later is inside it). Only
// loopback exists at first (brought up here); tests add veth pairs and addresses with `ip`.
// Everything the namespace holds disappears with the process.
#pragma once

#include <string>

namespace tqn::test {

// Runs a shell command inside the namespace; its exit status (0 success).
int sh(const std::string& command);
// Runs a command and returns its standard output.
std::string sh_out(const std::string& command);
// True when the namespace was entered.
bool in_private_netns();

}  // namespace tqn::test

// Shell commands of the tests (ip, nft, encoders that make a test's input): run through
// /bin/sh, in whatever network namespace the process is in.
#pragma once

#include <string>

namespace tqn::test {

// Runs command; its exit status (0 success), -1 when it did not exit normally.
int sh(const std::string& command);
// Runs command and returns its standard output.
std::string sh_out(const std::string& command);

}  // namespace tqn::test

// Support for the proxy suites' peers (Debian's proxy daemons and socat, run under the guard of
// tp/tests/common/peer.h on loopback inside the test process's own network namespace): waiting
// for their ports and folders for their configuration in the test's temporary home.
#pragma once

#include <cstdint>
#include <string>

namespace tqn::test {

// Waits (bounded) until a TCP socket listens on the loopback port.
bool wait_listening(uint16_t port, int seconds = 20);
// A new folder for a peer's files under the test's temporary home, usable by daemons that drop
// their privileges (the home's folders above it become traversable).
std::string peer_dir(const std::string& name);
void write_file(const std::string& path, const std::string& text);
// The last part of a file (a peer's log, for failure messages).
std::string file_tail(const std::string& path);

}  // namespace tqn::test

// Test peers for the proxy suites: Debian's proxy daemons and socat, started by the test on
// loopback inside the test process's own network namespace, each with its configuration in a
// folder of the test's temporary home, and stopped with their whole process group when the
// guard goes (on every exit path of the test).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tqn::test {

class peer_process {
 public:
  // Starts argv[0] with its output in log_path (or discarded); the process leads a process
  // group of its own and is killed when the test process dies.
  explicit peer_process(const std::vector<std::string>& argv, const std::string& log_path = {});
  ~peer_process();
  peer_process(const peer_process&) = delete;
  peer_process& operator=(const peer_process&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether the process is still running (reaps it when it ended).
  bool alive();
  // The end of the log file (for failure messages).
  std::string log_tail() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// Waits (bounded) until a TCP socket listens on the loopback port.
bool wait_listening(uint16_t port, int seconds = 20);
// A new folder for a peer's files under the test's temporary home, usable by daemons that drop
// their privileges (the home's folders above it become traversable).
std::string peer_dir(const std::string& name);
void write_file(const std::string& path, const std::string& text);

}  // namespace tqn::test

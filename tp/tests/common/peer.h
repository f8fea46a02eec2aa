// Test support: a peer program (socat, tshark, ...) started by a test and always stopped with it.
// The peer is a direct child (no shell in between), so the guard can stop it and reap it even
// when an assertion leaves the test early.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tqn::test {

class peer_t {
 public:
  // Starts program with args (argv[0] is the program); standard output and error go to the
  // given files, or to /dev/null when empty.
  peer_t(const std::string& program, const std::vector<std::string>& args,
         const std::string& out_file = {}, const std::string& err_file = {});
  peer_t(const peer_t&) = delete;
  peer_t& operator=(const peer_t&) = delete;
  // Stops the peer (SIGTERM, then SIGKILL when it does not end within a few seconds) and reaps it.
  ~peer_t();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends sig to the peer: true when delivered.
  bool signal(int sig) const;
  // Stops and reaps the peer now; its exit status as waitpid gives it, or -1.
  int stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace tqn::test

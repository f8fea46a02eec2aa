// Peer programs of the tests (socat, openssl, proxies, encoders, helper programs): started
// directly (no shell in between) and always stopped and reaped with the guard that started
// them, even when an assertion leaves the test early.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tqn::test {

class peer_t {
 public:
  // Starts program with args (argv[0] is the program); standard input is empty, standard output
  // and error go to the given files (/dev/null when empty).
  peer_t(const std::string& program, const std::vector<std::string>& args,
         const std::string& out_file = {}, const std::string& err_file = {});
  peer_t(const peer_t&) = delete;
  peer_t& operator=(const peer_t&) = delete;
  // Stops the peer as stop() does.
  ~peer_t();

  // The program was started.
  bool started() const { return started_; }
  // Started and not yet ended (reaps it when it has ended).
  bool running();
  pid_t pid() const { return pid_; }
  // Sends sig to the running peer: true when delivered.
  bool signal(int sig) const;
  // Waits (bounded) until the peer ends by itself: true when it did.
  bool wait_exit(int seconds = 60);
  // The wait status (as waitpid gives it) once the peer has ended, -1 before.
  int exit_status() const { return status_; }
  // Stops the peer now (SIGTERM, SIGKILL when it does not end within a few seconds) and reaps
  // it; its wait status, or -1.
  int stop();

  // With a pipe to standard input (peer_process): writes text to it / closes it (end of file).
  bool write_stdin(const std::string& text);
  void close_stdin();
  // The output file's content.
  std::string output() const;
  // Waits (bounded) until the output file contains text.
  bool wait_output(const std::string& text, int seconds = 30) const;

 protected:
  // argv[0] is the program; standard input is a pipe the test writes, both output streams go
  // to out_file.
  peer_t(const std::vector<std::string>& argv, const std::string& out_file);

 private:
  void spawn(const std::vector<std::string>& argv, bool stdin_pipe, const std::string& err_file);
  bool reap(bool block);

  bool started_ = false;
  pid_t pid_ = -1;
  int status_ = -1;
  int stdin_fd_ = -1;
  std::string out_file_;
};

// A peer the test talks to through its standard input and reads through its output file
// (openssl s_server and s_client).
class peer_process : public peer_t {
 public:
  peer_process(const std::vector<std::string>& argv, const std::string& out_file) : peer_t(argv, out_file) {}
};

// A child that the code under test started (through plat::process or a launcher) and may keep,
// give up or reap itself: the guard, made right after the start, kills the child if it still
// runs and reaps it when the test ends, whoever else held it. Works on a pidfd, so a signal never
// reaches a recycled process id.
class child_guard {
 public:
  explicit child_guard(pid_t pid);
  child_guard(const child_guard&) = delete;
  child_guard& operator=(const child_guard&) = delete;
  ~child_guard();

  bool valid() const { return pidfd_ >= 0; }
  pid_t pid() const { return pid_; }
  // Not yet ended (reaped or not).
  bool running() const;
  // Waits (bounded) until the child ends by itself: true when it did.
  bool wait_exit(int seconds = 60) const;
  // SIGKILL when it still runs, then reaps it unless someone else did; its wait status, or -1
  // when another reaper took it.
  int stop();

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = -1;
};

// Runs a program (argv[0]) to its end (a few minutes at most), its standard output into out_file
// (discarded when empty); its exit code, -1 when it could not run, did not exit normally or hung.
int run_program(const std::vector<std::string>& argv, const std::string& out_file = {});

}  // namespace tqn::test

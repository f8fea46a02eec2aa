// plat::process - starting programs, waiting for them, and watching any process of this user
// for its end as a waitable handle (a pidfd: readable once the process has ended, so it mixes
// with events and sockets in plat::sync::wait_any).
//
// This header holds the core (spawn, wait, watch, own and parent ids). Enumeration, kill by
// name and sessions sit in their own headers in this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {

using process_id = uint32_t;

process_id current_pid();
process_id parent_pid();

struct spawn_options {
  // The special members live in the platform library, so a module that makes or copies options
  // carries no copy of their code (one platform seam).
  spawn_options();
  spawn_options(const spawn_options&);
  spawn_options(spawn_options&&) noexcept;
  spawn_options& operator=(const spawn_options&);
  spawn_options& operator=(spawn_options&&) noexcept;
  ~spawn_options();

  // "NAME=value" entries added to (or replacing in) the inherited environment.
  std::vector<std::string> env_set;
  // Names removed from the inherited environment.
  std::vector<std::string> env_unset;
  // The child's working folder; empty: the caller's.
  std::string working_dir;
  // Descriptors the child keeps under the same numbers (everything else opened through the
  // seam is close-on-exec). This is how a handle is passed to a child by number.
  std::vector<int> inherit_fds;
  // Descriptors that become the child's standard input, output and error; -1 keeps the
  // caller's.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Starts the child in a new session (and process group) of its own.
  bool new_session = false;
};

// A process: a child started by spawn, or any process watched through open. Waiting does not
// consume anything: once ended, the handle stays signalled.
class process : public plat::sync::waitable {
 public:
  // Starts the program at path (no PATH search) with argv = args (args[0] is the name the
  // child sees; when args is empty, path). Signal dispositions and mask are reset to the
  // defaults in the child. nullptr on failure, with *error set to the errno value (ENOENT
  // when the program does not exist or cannot be run).
  static std::unique_ptr<process> spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        const spawn_options& options = {},
                                        int* error = nullptr);
  // Watches a process that is not (necessarily) our child. nullptr when there is no such
  // process (error ESRCH) or it cannot be watched.
  static std::unique_ptr<process> open(process_id pid, int* error = nullptr);

  // A child that has ended is reaped. A child still running is left running; it is reaped by
  // nobody (a zombie until this process ends) unless it was waited for first.
  ~process() override;
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  process_id id() const { return pid_; }
  bool is_child() const { return child_; }
  // True once the process has ended (does not block).
  bool ended() const;
  // wait_object_0 when the process has ended, wait_timeout, wait_failed.
  uint32_t wait(uint32_t timeout_ms) { return plat::sync::wait_one(*this, timeout_ms); }
  // For a child that has ended: true, with its exit code (0-255), or 128 + the signal number
  // when a signal ended it. False while it runs, and always for a process that is not ours.
  bool exit_code(int* code);
  // Sends a signal through the pidfd (never to a recycled process id).
  bool send_signal(int signal);

  int poll_fd() const override { return pidfd_; }
  bool try_acquire() override { return ended(); }

 private:
  process(process_id pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  bool reap();

  const process_id pid_;
  const int pidfd_;
  const bool child_;
  std::mutex mu_;  // guards the reaping below
  bool reaped_ = false;
  int status_code_ = 0;
};

}  // namespace plat::process

PLAT_API_END

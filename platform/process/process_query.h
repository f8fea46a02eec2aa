// plat::process (queries) - the process list, parents, sessions and termination by id, as
// the system's process utilities use them (process snapshots, NtQueryInformationProcess,
// ProcessIdToSessionId, GetProcessImageFileName, TerminateProcess).
//
// On Linux the process list is /proc; a process's executable name is the file name of its
// executable (/proc/<pid>/exe), never the 15-character comm, so long names match in full; a
// "session" is the POSIX session id, which children inherit. A process that ends while it is
// being read is skipped by the list and answers as gone to the other queries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {

struct process_entry {
  int32_t pid = 0;
  int32_t parent_pid = 0;
  std::string exe_name;  // file name of the executable ("" when it cannot be read)
};

// Every process visible now. False when the list cannot be read.
bool enumerate(std::vector<process_entry>* out);

// The executable's file name of a process: the link /proc/<pid>/exe (a deleted file's name
// without the " (deleted)" mark), else the file name of argv[0] when the link is not readable.
std::string executable_name(int32_t pid);

// The full path of a process's executable; false when unreadable.
bool image_path(int32_t pid, std::string* out);

// Whether a process's executable name is the wanted one: equal ignoring ASCII case, and a
// wanted name ending in ".exe" also matches the name without it ("Skylent.exe" ~ "skylent").
bool executable_name_matches(const std::string& exe_name, const std::string& wanted);

// The parent's id (pid 0: this process); 0 when unknown.
int32_t parent_id(int32_t pid);

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat): with
// the id it names one process for its whole life. 0 when there is no such process.
uint64_t start_time(int32_t pid);

// Whether a process runs: false when there is none, and for one that has ended but that its
// parent has not collected yet (a zombie), which holds nothing any more.
bool is_running(int32_t pid);

// The POSIX session id (pid 0: this process); -1 when unknown.
int32_t session_id(int32_t pid);

// Ends a process at once (SIGKILL through a process handle, so a reused id is never hit: the
// process is first opened, then checked to still be `expected_exe` when that is not empty) and waits
// up to wait_ms for it to end. Returns 0, or an errno value (EPERM: not ours to signal;
// ESRCH: gone or replaced).
int terminate(int32_t pid, const std::string& expected_exe, uint32_t wait_ms);

// Whether the process runs as the system account (root here, LocalSystem on Windows).
bool is_system_account();

// Test hook: called with the process id between opening one of a process's /proc files and
// reading it, so a test can end the process at that point. Null removes it.
void set_proc_read_hook_for_testing(void (*hook)(int32_t pid));

}  // namespace plat::process

PLAT_API_END

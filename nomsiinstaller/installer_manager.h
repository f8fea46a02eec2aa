// The installer manager. Its termination helpers use no state of the manager and come first;
// the rest of the class joins them with the install state machine.
#pragma once

#include <cstdint>
#include <string>

namespace installer {

class CInstallerManager {
 public:
  // Ends every process whose executable is named `name` (without regard to case); true when
  // each was ended (or none runs, or the list cannot be read).
  static bool TerminateApp(const wchar_t* name);
  // Waits in 500 ms steps, up to about 15 s, until no room application runs.
  static bool TerminateConfApp();
};

// Asks the process's windows to close, then ends it after 2 s; true when it is gone or cannot
// be opened.
bool TerminateProcessById(uint32_t pid);
// Ends the product's programs; the answer is that for the room application.
bool TerminateProductApps();
// The folder (no trailing backslash) of a running room application.
bool FindRunningInstance(std::wstring* out);

}  // namespace installer

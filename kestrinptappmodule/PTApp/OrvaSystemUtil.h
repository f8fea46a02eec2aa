// The module's small system services: texts that describe the PC, the time since the last user
// input, version tests, the room application's auto-start value, a restart of the PC and the
// product's desktop shortcut. Each answers false, 0 or an empty text when the system call it
// depends on fails.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// "Windows 10+ <build>;<architecture>" and the older forms; true when not empty.
bool GetOSVersionText(Jvt::CStringW* out);
// The media engine's view of the machine (CPU cores and frequency, memory, CPU and GPU brand)
// from the host's media module; false without the module or its answer.
bool GetMediaSystemInfo(Jvt::CStringW* out);
// The computer name; true when not empty.
bool GetComputerNameText(Jvt::CStringW* out);
// Milliseconds since the user's last input (the name is historical); 0 when not known.
uint64_t GetSystemIdleSeconds();
bool IsWindows10OrLater();
// Windows 6.minor with any service pack, or later.
bool IsWindowsVersionAtLeast(uint32_t minor);
// The "Orva" value of the Run key (the user's, else the machine's) names "Larkel.exe".
bool IsAutoStartRegistered();
// Sets the user's "Orva" Run value to the program folder's "Larkel.exe".
bool RegisterAutoStart();
// A forced restart of the PC; true when the system accepted the request.
bool RestartComputer();
// The shortcut's path on the desktop (the folder is made when missing).
bool GetDesktopShortcutPath(Jvt::CStringW* out);
// Writes the desktop shortcut and records it in "Software\Larkel\PerInstall".
bool InstallDesktopShortcut();

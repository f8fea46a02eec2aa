// The installer's start-up: wWinMain, the application object CKestrinInstaller with its engine
// window and timer, the single-instance check and the one message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "nomsiinstaller/command_line.h"
#include "nomsiinstaller/communication.h"
#include "nomsiinstaller/language.h"

namespace installer {

class CInstallerWindow;

inline constexpr const wchar_t* kInstallerMutexName = L"orvanet Installer Mutex 1.0.0.0";
inline constexpr const wchar_t* kCleanupEventName = L"{24C16995-6687-463f-B163-4ACC5AABC972}";
inline constexpr const wchar_t* kEngineClassAdmin = L"orvanet Installer Engine";
inline constexpr const wchar_t* kEngineClassNonAdmin = L"orvanet Room NonAdmin Installer Engine";
inline constexpr uintptr_t kEngineTimerId = 1000;
inline constexpr uint32_t kEngineTimerMs = 100;

// The manager as the start-up sees it: the interface the window calls, plus the hand-over of
// the window and the title (CInstallerManager).
class CInstallerManagerBase : public ICommunicationInterface {
 public:
  virtual void SetInstallerWindow(uintptr_t window) = 0;
  virtual const InstallerCommandLine& CommandLine() const = 0;
  virtual int GetCommand() const = 0;
  virtual void SetTitle(const std::wstring& title) = 0;
};

class CKestrinInstaller {
 public:
  explicit CKestrinInstaller(const wchar_t* command_line);
  ~CKestrinInstaller();
  CKestrinInstaller(const CKestrinInstaller&) = delete;
  CKestrinInstaller& operator=(const CKestrinInstaller&) = delete;

  // The single-instance check: whether this process may go on.
  bool CheckSingleInstance();
  bool Init();
  // Destroys the engine window (when it still exists).
  void DestroyEngineWindow();

  CInstallerManagerBase* Manager() { return m_pManager.get(); }
  uintptr_t EngineWindow() const { return m_hWnd; }

 private:
  std::unique_ptr<CInstallerManagerBase> m_pManager;
  std::unique_ptr<CInstallerWindow> m_pWindow;
  uintptr_t m_hWnd = 0;
};

// The instance handle wWinMain was given: icons and resources are loaded from it.
extern void* g_hInstance;
// Process-wide state shared with the manager: the application object, the engine window, the
// quit flag (set together with every posted quit) and the exit code.
extern CKestrinInstaller* g_pKestrinInstaller;
extern uintptr_t g_hEngineWindow;
extern bool g_bQuit;
extern int g_nExitCode;
// The single-instance claim (the named mutex above, owned by the calling thread until the
// process ends): Take makes and owns it, false when another instance holds it; Release gives
// up a claim this process holds (false when it held none), for an instance that hands its work
// to a copy of itself and ends.
bool TakeSingleInstance();
bool ReleaseSingleInstance();
// Posts the quit and sets the flag.
void PostInstallerQuit(int exit_code);

// The "[Main] ... current time: [" text: year/month/day-hour:minute:milliseconds.
std::string MainTimeText();

// The entry point after start-up: returns the exit code.
int wWinMain(void* instance, void* prev_instance, const wchar_t* command_line, int show_command);

}  // namespace installer

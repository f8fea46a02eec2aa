// The room-application monitor: a job process of the room application watches the main room
// application through the named mutex it holds while it runs, and starts it again when it ends
// without releasing the mutex (a crash or a kill). A hidden window receives the stop message
// and the room application's active notice; a watch thread does the watching.
//
// Named objects live in the user's own object folder (mode 0700), so another user can neither
// create the watched mutex nor the installer's mutex that holds restarts back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/sync.h"
#include "platform/win/win.h"

namespace Jvt {
class CThread;
}  // namespace Jvt

// A hidden top-level window bound to an object: the procedure stores the object on creation,
// clears it on destruction and hands every other message to the object's handler.
class CHideWnd {
 public:
  CHideWnd() = default;
  CHideWnd(const CHideWnd&) = delete;
  CHideWnd& operator=(const CHideWnd&) = delete;
  virtual ~CHideWnd();
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

  plat::win::hwnd GetWindow() const { return m_hWnd; }
  const std::wstring& GetClassName() const { return m_className; }

 protected:
  static intptr_t WndProc(plat::win::hwnd w, uint32_t message, uintptr_t wParam, intptr_t lParam);

  plat::win::hwnd m_hWnd = 0;
  std::wstring m_className;
};

// The names the monitor and the room application share.
namespace room_monitor {
inline constexpr char kMonitorMutexName[] = "{C2D75167-55F0-4d3a-A36F-F67F58CBE6DE}";
inline constexpr char kRoomAppMutexName[] = "{5A1C9486-569B-4a52-B992-DCE6CD160C23}";
inline constexpr char kInstallerMutexName[] = "orvanet Installer Mutex 1.0.0.0";
inline constexpr char kWindowSuffix[] = "_WND";
// The first argument of a restarted room application.
inline constexpr char kRoomProgramName[] = "Larkel.exe";
}  // namespace room_monitor

class CMonitorRecoveryThread final : public CHideWnd {
 public:
  CMonitorRecoveryThread();
  ~CMonitorRecoveryThread() override;

  // Creates the window, the monitor's own mutex and the watch thread; false (everything undone)
  // when another monitor runs or a step fails.
  bool StartMonitor();
  // Dispatches the two registered messages and WM_TIMER until the watch thread has ended.
  void PumpMonitorMessages();
  // The job: start, pump, stop; true once a started monitor has ended.
  bool RunMonitorAndRecover();
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  int32_t GetStateForTesting();
  bool HasThreadForTesting() const { return threadHandle != nullptr; }

 private:
  class WatchBody;
  void MonitorThreadProc();
  bool RestartRoomApplication();
  void SetState(int32_t value);
  int32_t GetState();
  void CloseThread(uint32_t timeoutMs);
  void CleanUp();

  std::unique_ptr<plat::sync::named_mutex> instanceMutex;
  std::unique_ptr<Jvt::CThread> threadHandle;
  std::unique_ptr<WatchBody> threadBody;
  // Set by the watch thread as it ends: the pump's waitable for "the thread has ended".
  plat::sync::event threadEnded{true, false};
  std::wstring restartArguments;
  std::wstring watchedMutexName;
  int32_t state = 0;  // 0 not seen running, 1 runs, 2 stop (final)
  plat::sync::critical_section stateLock;
};

// The job "MonitorAndRecoverRooms".
bool RunMonitorAndRecover();
// Sends the active notice to the window of class name + "_WND" (1000 ms, abort if hung).
void NotifyMonitorActive(const std::wstring& mutexName);

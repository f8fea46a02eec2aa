// The install thread: runs the operation tree of one install through the action logger on a
// thread of its own and posts each step (2130) and the result (2125) to the notify window.
#pragma once

#include <cstdint>

#include "nomsiinstaller/action_logger.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/sync/sync.h"
#include "platform/win/win.h"

namespace installer {

// Window messages of the engine window that the install thread posts.
inline constexpr uint32_t kMsgInstallComplete = 2125;  // wParam: result code
inline constexpr uint32_t kMsgInstallProgress = 2130;  // wParam: total, lParam: done

class COrvaInstallThread : public IThread, public IOrvaActionLoggerSink {
 public:
  COrvaInstallThread();
  ~COrvaInstallThread() override;
  COrvaInstallThread(const COrvaInstallThread&) = delete;
  COrvaInstallThread& operator=(const COrvaInstallThread&) = delete;

  // Takes the tree (owned from now on; an earlier one is deleted), the window and the total.
  bool Init(IOrvaEventItem* root, plat::win::hwnd notifyWindow, int total);
  // Starts ThreadProc on a new thread; false when no thread could be made.
  bool Start();
  // Asks for a stop and waits until the running tree has finished.
  void StopAndWait();
  bool IsRunning();

  uint32_t ThreadProc() override;
  void OnStepForward() override;
  void OnStepBack() override;

 private:
  CThreadWrapper m_thread;
  plat::sync::critical_section m_lock;
  bool m_bRunning = false;
  bool m_bStopRequested = false;
  plat::win::hwnd m_hNotifyWnd = 0;
  int m_nTotal = 0;
  int m_nDone = 0;
  OrvaActionLogger* m_pLogger;
  IOrvaEventItem* m_pRoot = nullptr;
};

}  // namespace installer

/*
 * Runs an operation tree on a worker thread and reports to a window by posted messages. Init hands
 * over the tree, Start launches ThreadProc, and the logger calls back into this object as its sink
 * to move the step count. The lock guards the run flags alone, so Init must not be called during a
 * run.
 */
#include "nomsiinstaller/install_thread.h"

#include <mutex>

#include "nomsiinstaller/error_record.h"
#include "platform/clock/clock.h"
#include "platform/winsys/winsys.h"

namespace installer {

COrvaInstallThread::COrvaInstallThread() : m_pLogger(new OrvaActionLogger(this)) {}

COrvaInstallThread::~COrvaInstallThread() {
  m_thread.Join();  // the owner has waited already; this only closes the handle
  delete m_pRoot;
  delete m_pLogger;
}

// The old tree is deleted first, even when the new root is null, so never pass the tree already
// held.
bool COrvaInstallThread::Init(IOrvaEventItem* root, plat::win::hwnd notifyWindow, int total) {
  delete m_pRoot;
  m_pRoot = nullptr;
  if (!root) {
    ErrorOccur(10001, 2, L"[COrvaInstallThread::Init] installEventRoot is NULL", 0, L"");
    return false;
  }
  m_pRoot = root;
  m_hNotifyWnd = notifyWindow;
  m_nTotal = total;
  m_nDone = 0;  // a second run on the same object counts from the start
  return true;
}

bool COrvaInstallThread::Start() {
  m_thread.Join();  // the handle of an earlier, finished run
  {
    std::lock_guard<plat::sync::critical_section> hold(m_lock);
    // Set before the thread exists; set afterwards, it could overwrite the false of a run that had
    // already finished, and StopAndWait would never return.
    m_bRunning = true;
    m_bStopRequested = false;
  }
  if (m_thread.Start(this)) return true;
  std::lock_guard<plat::sync::critical_section> hold(m_lock);
  m_bRunning = false;
  return false;
}

void COrvaInstallThread::StopAndWait() {
  {
    std::lock_guard<plat::sync::critical_section> hold(m_lock);
    m_bStopRequested = true;
  }
  while (IsRunning()) plat::clock::sleep_ms(100);
}

bool COrvaInstallThread::IsRunning() {
  std::lock_guard<plat::sync::critical_section> hold(m_lock);
  return m_bRunning;
}

uint32_t COrvaInstallThread::ThreadProc() {
  int result = 0;
  if (!m_pRoot) {
    result = 10002;
    ErrorOccur(10002, 2,
               L"[COrvaInstallThread::ThreadProc] Event object is NULL, call InitEnv and check its return value", 0,
               L"");
  } else if (!m_pLogger->Execute(m_pRoot, 3, result)) {
    ErrorOccur(10088, 3, L"[COrvaInstallThread::ThreadProc] Failed to execute event",
               static_cast<int>(plat::winsys::last_error()), L"");
  }
  // Copied while the run still counts as active: once the flag drops, the owner may call Init and
  // change the window.
  const plat::win::hwnd window = m_hNotifyWnd;
  {
    std::lock_guard<plat::sync::critical_section> hold(m_lock);
    m_bRunning = false;
  }
  if (window) plat::win::post_message(window, kMsgInstallComplete, static_cast<uintptr_t>(result), 0);
  return 0;
}

// With a total of 12, the fourth step posts 12 and 4; a step back then posts 12 and 3.
void COrvaInstallThread::OnStepForward() {
  ++m_nDone;
  if (m_hNotifyWnd) plat::win::post_message(m_hNotifyWnd, kMsgInstallProgress, m_nTotal, m_nDone);
}

void COrvaInstallThread::OnStepBack() {
  --m_nDone;
  if (m_hNotifyWnd) plat::win::post_message(m_hNotifyWnd, kMsgInstallProgress, m_nTotal, m_nDone);
}

}  // namespace installer

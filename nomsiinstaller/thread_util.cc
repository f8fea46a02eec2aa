#include "nomsiinstaller/thread_util.h"

#include "platform/thread/thread.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

CThreadWrapper::CThreadWrapper() = default;

CThreadWrapper::~CThreadWrapper() = default;  // a running thread is detached, never killed

bool CThreadWrapper::Start(IThread* body) {
  if (!body || m_hThread) return false;
  auto t = std::make_unique<plat::thread::thread>();
  if (!t->start([this, body] { m_nExitCode = body->ThreadProc(); })) return false;
  m_nThreadId = t->id();
  if (m_nThreadId == 0) m_nThreadId = 1;  // the id is the running test
  m_hThread = std::move(t);
  return true;
}

void CThreadWrapper::Join() {
  if (!m_hThread) return;
  m_hThread->join(plat::sync::kInfinite);
  m_hThread.reset();
  m_nThreadId = 0;
}

void CThreadWrapper::ReleaseHandle() {
  if (!m_hThread) return;
  m_hThread->detach();
  m_hThread.reset();
}

CWindowIterator::CWindowIterator(uint32_t capacity) : m_capacity(capacity) { m_windows.reserve(capacity); }

bool CWindowIterator::EnumProc(uintptr_t w, intptr_t self) {
  reinterpret_cast<CWindowIterator*>(self)->OnWindow(w);
  return true;  // always go on
}

void CWindowIterator::OnWindow(uintptr_t w) {
  if (OnFilter(w) && m_windows.size() < m_capacity) m_windows.push_back(w);
}

uintptr_t CWindowIterator::First() {
  m_windows.clear();
  m_next = 0;
  plat::win::enum_windows(&CWindowIterator::EnumProc, reinterpret_cast<intptr_t>(this));
  return Next();
}

uintptr_t CWindowIterator::Next() { return m_next < m_windows.size() ? m_windows[m_next++] : 0; }

bool CMainWindowIterator::OnFilter(uintptr_t w) {
  uint32_t pid = 0;
  plat::win::window_thread_process_id(w, &pid);
  return pid == m_pid && plat::win::is_visible(w);
}

uint32_t CProcessIterator::First() {
  m_ids = plat::winsys::enum_processes();
  m_next = 1;  // the idle entry is never returned
  return Next();
}

uint32_t CProcessIterator::Next() { return m_next < m_ids.size() ? m_ids[m_next++] : 0; }

}  // namespace installer

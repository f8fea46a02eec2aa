// Small building blocks of the engine: a thread body with a wrapper that starts and joins one
// thread, an iterator over the visible top-level windows of one process, and an iterator over
// the ids of the running (sandbox) processes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plat::thread {
class thread;
}

namespace installer {

class IThread {
 public:
  virtual ~IThread() = default;
  virtual uint32_t ThreadProc() = 0;
};

class CThreadWrapper {
 public:
  CThreadWrapper();
  ~CThreadWrapper();
  CThreadWrapper(const CThreadWrapper&) = delete;
  CThreadWrapper& operator=(const CThreadWrapper&) = delete;

  // Starts a thread that runs body->ThreadProc(); false when none could be made.
  bool Start(IThread* body);
  // Whether a thread was started and not yet joined.
  bool IsRunning() const { return m_nThreadId != 0; }
  // Waits without time-out for the thread to end, then forgets it; nothing without a thread.
  void Join();
  // Forgets the thread without waiting (it runs on, detached).
  void ReleaseHandle();
  uint64_t ThreadId() const { return m_nThreadId; }
  uint32_t ExitCode() const { return m_nExitCode; }

 private:
  std::unique_ptr<plat::thread::thread> m_hThread;
  uint64_t m_nThreadId = 0;
  uint32_t m_nExitCode = 0;
};

class CWindowIterator {
 public:
  explicit CWindowIterator(uint32_t capacity);
  virtual ~CWindowIterator() = default;
  // Enumerates the top-level windows; the first stored handle, 0 when none.
  uintptr_t First();
  // The next stored handle, 0 after the last.
  uintptr_t Next();
  uint32_t Count() const { return static_cast<uint32_t>(m_windows.size()); }

 protected:
  virtual void OnWindow(uintptr_t w);
  virtual bool OnFilter(uintptr_t /*w*/) { return true; }

 private:
  static bool EnumProc(uintptr_t w, intptr_t self);
  std::vector<uintptr_t> m_windows;
  uint32_t m_capacity;
  size_t m_next = 0;
};

class CMainWindowIterator : public CWindowIterator {
 public:
  CMainWindowIterator(uint32_t pid, uint32_t capacity = 1024) : CWindowIterator(capacity), m_pid(pid) {}

 protected:
  // Keeps visible windows of the process.
  bool OnFilter(uintptr_t w) override;

 private:
  uint32_t m_pid;
};

class CProcessIterator {
 public:
  // Reads the whole process list and returns the second id (the first, the idle entry, is
  // skipped), 0 when there is none.
  uint32_t First();
  // The next id, 0 after the last.
  uint32_t Next();

 private:
  std::vector<uint32_t> m_ids;
  size_t m_next = 0;
};

}  // namespace installer

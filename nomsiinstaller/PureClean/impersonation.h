// Work done as another user: a worker thread that borrows the token of a process running as
// the user named by a SID string, runs one job under that identity, reverts and ends. The
// caller blocks in DestroyWorker until the thread has ended, so a job is a synchronous call.
// Also the two routines that adjust the installer process's own privileges.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "nomsiinstaller/thread_util.h"
#include "platform/winsys/winsys.h"

namespace qImpersonation {

class IJob {
 public:
  virtual ~IJob() = default;
  // Called on the worker thread with the outcome of the impersonation; whether to run.
  virtual bool ShouldRun(bool impersonated) = 0;
  // The work, under the user's identity.
  virtual void Run() = 0;
  // After Run, still impersonated.
  virtual void AfterRun() = 0;
};

class IWorker {
 public:
  virtual ~IWorker() = default;
  virtual bool IsRunning() = 0;
};

class CWorker : public IWorker, public installer::IThread {
 public:
  CWorker() = default;
  ~CWorker() override = default;
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  bool CreateWith(const std::wstring& sid, IJob* job);
  bool IsRunning() override { return running; }
  uint32_t ThreadProc() override;
  void BeginImpersonate();
  void EndImpersonate();
  // A duplicate of the process's token for impersonation; 0 when none.
  plat::winsys::token_handle GetImpersonateTokenFromProcessHandle(uint32_t process);

  bool impersonated = false;
  installer::CThreadWrapper thread;
  // Written by the worker thread while the caller may ask IsRunning.
  std::atomic<bool> running{false};
  std::wstring sid;
  IJob* job = nullptr;
};

// A running worker for the job, or null (empty SID, no job, no thread).
CWorker* CreateWorker(const std::wstring& sid, IJob* job);
// Waits for the worker's thread to end and deletes it; null is ignored.
void DestroyWorker(CWorker* worker);

}  // namespace qImpersonation

namespace installer {

// A primary token duplicate of the process's token with the access asked; 0 on failure.
plat::winsys::token_handle CopyProcessToken(uint32_t process, uint32_t desired_access);
// The SID of the process's user (its token's TokenUser entry).
bool __GetLogonSID(uint32_t process, std::wstring* sid);
bool SetPrivilege(plat::winsys::token_handle token, const wchar_t* privilege, bool enable);
// Enables SeDebug, SeRestore and SeBackup on the installer's own token.
void UpdatePrivilege();

inline constexpr uint32_t TOKEN_DUPLICATE = 0x0002;
inline constexpr uint32_t TOKEN_IMPERSONATE = 0x0004;
inline constexpr uint32_t TOKEN_QUERY = 0x0008;
inline constexpr uint32_t TOKEN_ADJUST_PRIVILEGES = 0x0020;

}  // namespace installer

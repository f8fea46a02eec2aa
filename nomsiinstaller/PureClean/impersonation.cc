#include "nomsiinstaller/PureClean/impersonation.h"

#include "nomsiinstaller/installer_log.h"

namespace ws = plat::winsys;

namespace installer {

ws::token_handle CopyProcessToken(uint32_t process, uint32_t desired_access) {
  ws::token_handle opened = 0;
  // The sandbox grants every token access; the access value is kept for the log lines.
  if (!ws::open_process_token(process, &opened)) {
    INSTALLER_LOG(ERROR) << "[CopyProcessToken] Failed to open process token for access:"
                         << (desired_access | TOKEN_DUPLICATE) << " Error:" << ws::last_error();
    return 0;
  }
  ws::token_handle dup = 0;
  if (!ws::duplicate_token_ex(opened, ws::TokenPrimary, &dup)) {
    uint32_t err = ws::last_error();
    INSTALLER_LOG(ERROR) << "[CopyProcessToken] Failed to duplicate token for access:" << desired_access
                         << " Error:" << err;
    ws::close_handle(opened);
    return 0;
  }
  ws::close_handle(opened);
  return dup;
}

bool __GetLogonSID(uint32_t process, std::wstring* sid) {
  if (process == 0 || sid == nullptr) return false;
  ws::token_handle token = 0;
  if (!ws::open_process_token(process, &token)) {
    INSTALLER_LOG(ERROR) << "[__GetLogonSID] Failed to open process token for access:" << TOKEN_QUERY
                         << " Error:" << ws::last_error();
    return false;
  }
  std::wstring user;
  bool ok = ws::token_user(token, &user);
  ws::close_handle(token);
  if (!ok || user.empty()) return false;
  *sid = std::move(user);
  return true;
}

bool SetPrivilege(ws::token_handle token, const wchar_t* privilege, bool enable) {
  uint64_t luid = 0;
  if (!ws::lookup_privilege_value(privilege ? privilege : L"", &luid)) {
    INSTALLER_LOG(ERROR) << "[SetPrivilege] LookupPrivilegeValue error:" << ws::last_error();
    return false;
  }
  if (!ws::adjust_token_privilege(token, privilege, enable)) {
    INSTALLER_LOG(ERROR) << "[SetPrivilege] AdjustTokenPrivileges error:" << ws::last_error();
    return false;
  }
  if (ws::last_error() == ws::ERROR_NOT_ALL_ASSIGNED) {
    INSTALLER_LOG(ERROR) << "[SetPrivilege] The token does not have the specified privilege." << ws::last_error();
    return false;
  }
  return true;
}

void UpdatePrivilege() {
  ws::token_handle token = 0;
  if (!ws::open_process_token(0, &token)) {
    INSTALLER_LOG(ERROR) << "[UpdatePrivilege] Failed to open process token, Error: " << ws::last_error();
    return;
  }
  bool debug = SetPrivilege(token, L"SeDebugPrivilege", true);
  bool restore = SetPrivilege(token, L"SeRestorePrivilege", true);
  bool backup = SetPrivilege(token, L"SeBackupPrivilege", true);
  INSTALLER_LOG(ERROR) << "[UpdatePrivilege] SE_DEBUG_NAME: " << debug << " SE_RESTORE_NAME:" << restore
                       << " SE_BACKUP_NAME:" << backup << " Error:" << ws::last_error();
  ws::close_handle(token);
}

}  // namespace installer

namespace qImpersonation {

bool CWorker::CreateWith(const std::wstring& s, IJob* j) {
  job = j;
  if (s.empty() || j == nullptr) return false;
  sid = s;
  // Set before the thread starts so the caller never sees a started worker as idle; the
  // thread sets it again and clears it when it ends.
  running = true;
  bool started = thread.Start(this);
  INSTALLER_LOG(INFO) << "[CWorker::CreateWith] Valid:" << started << " Session-ID:" << sid;
  if (!started) {
    running = false;
    return false;
  }
  return true;
}

uint32_t CWorker::ThreadProc() {
  running = true;
  if (job == nullptr) {
    running = false;
    return 1;
  }
  BeginImpersonate();
  bool go = job->ShouldRun(impersonated);
  INSTALLER_LOG(INFO) << "[CWorker::ThreadProc] SID:" << sid << " Impersonate Success:" << impersonated
                      << " Continue:" << go;
  if (!go) {
    // The impersonation ends with the thread; revert anyway so a pooled thread never keeps it.
    if (impersonated) ws::revert_to_self();
    running = false;
    return 2;
  }
  job->Run();
  job->AfterRun();
  EndImpersonate();
  running = false;
  return 0;
}

void CWorker::BeginImpersonate() {
  installer::CProcessIterator it;
  uint32_t count = 0;
  uint32_t chosen = 0;
  ws::token_handle token = 0;
  for (uint32_t pid = it.First(); pid; pid = it.Next()) {
    ++count;
    if (token != 0) continue;  // keep counting the list, open nothing more
    if (!ws::open_process(pid, ws::PROCESS_ALL_ACCESS)) continue;
    std::wstring user;
    if (installer::__GetLogonSID(pid, &user)) {
      std::wstring text;
      if (ws::convert_sid_to_string_sid(user, &text) && text == sid) {
        INSTALLER_LOG(INFO) << "[CWorker::BeginImpersonate] Try to get impersonate token from PID:" << pid;
        token = GetImpersonateTokenFromProcessHandle(pid);
        if (token != 0) chosen = pid;
      }
    }
  }
  INSTALLER_LOG(INFO) << "[CWorker::BeginImpersonate] For SID:" << sid << " To Impersonate PID:" << chosen
                      << " Total process count:" << count;
  if (token != 0) {
    if (ws::impersonate_logged_on_user(token)) {
      impersonated = true;
    } else {
      INSTALLER_LOG(ERROR) << "[CWorker::BeginImpersonate] Failed to call ImpersonateLoggedOnUser for SID:" << sid
                           << " Error:" << ws::last_error();
    }
    ws::close_handle(token);
  }
  INSTALLER_LOG(INFO) << "[CWorker::BeginImpersonate] End for SID:" << sid << " To Impersonate PID:" << chosen
                      << " Success:" << impersonated;
}

void CWorker::EndImpersonate() {
  INSTALLER_LOG(INFO) << "[CWorker::EndImpersonate] For SID:" << sid << " Impersonate Success:" << impersonated;
  if (impersonated) ws::revert_to_self();
}

ws::token_handle CWorker::GetImpersonateTokenFromProcessHandle(uint32_t process) {
  if (process == 0 || process == 0xFFFFFFFFu) return 0;
  ws::token_handle t =
      installer::CopyProcessToken(process, installer::TOKEN_DUPLICATE | installer::TOKEN_IMPERSONATE | installer::TOKEN_QUERY);
  if (t == 0) {
    INSTALLER_LOG(ERROR) << "[CWorker::GetImpersonateTokenFromProcessHandle] Failed to CopyProcessToken for SID:" << sid
                         << " Error:" << ws::last_error();
  }
  return t;
}

CWorker* CreateWorker(const std::wstring& sid, IJob* job) {
  CWorker* w = new CWorker();
  if (!w->CreateWith(sid, job)) {
    delete w;
    return nullptr;
  }
  return w;
}

void DestroyWorker(CWorker* worker) {
  if (worker == nullptr) return;
  if (worker->thread.IsRunning()) worker->thread.Join();
  worker->sid.clear();
  delete worker;
}

}  // namespace qImpersonation

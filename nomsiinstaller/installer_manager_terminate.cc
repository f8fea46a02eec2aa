#include <vector>

#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace {

namespace ws = plat::winsys;

constexpr int kTerminateError = 13000;
constexpr uint32_t kWmQueryEndSession = 0x0011;
constexpr uint32_t kSmtoNoTimeoutIfNotHung = 0x0008;
constexpr uint32_t kSynchronize = 0x00100000;
constexpr uint32_t kWaitStepMs = 50;
constexpr const wchar_t* kRoomApp = L"Larkel.exe";

struct proc_entry {
  uint32_t pid = 0;
  std::wstring name;  // base name of the image, "<unknown>" when unreadable
  std::wstring path;
};

// The process list of up to 1024 ids, with the processes that open for querying and reading.
bool TakeProcessList(std::vector<proc_entry>* out) {
  std::vector<uint32_t> ids = ws::enum_processes();
  if (ids.empty()) {
    ws::set_last_error(ws::ERROR_ACCESS_DENIED);
    return false;
  }
  if (ids.size() > 1024) ids.resize(1024);
  out->clear();
  for (uint32_t pid : ids) {
    if (pid == 0 || !ws::open_process(pid, ws::PROCESS_QUERY_INFORMATION | ws::PROCESS_VM_READ)) continue;
    proc_entry e;
    e.pid = pid;
    ws::process_record r;
    if (ws::query_process(pid, &r) && !r.image.empty()) {
      e.path = r.image;
      size_t cut = e.path.find_last_of(L"\\/");
      e.name = cut == std::wstring::npos ? e.path : e.path.substr(cut + 1);
      if (e.name.size() > 260) e.name.resize(260);
    } else {
      e.name = L"<unknown>";
    }
    out->push_back(std::move(e));
  }
  return true;
}

bool SameName(const std::wstring& a, const std::wstring& b, size_t max) {
  return plat::text::equal_nocase(std::wstring_view(a).substr(0, max), std::wstring_view(b).substr(0, max));
}

// Waits on the process until it ends or the clock (fake or real) passes the deadline.
bool WaitForEnd(plat::process::process* h, uint32_t timeout_ms) {
  const uint64_t start = plat::clock::tick_ms();
  for (;;) {
    if (h == nullptr || h->ended()) return true;
    if (plat::clock::tick_ms() - start >= timeout_ms) return false;
    plat::clock::sleep_ms(kWaitStepMs);
  }
}

}  // namespace

bool TerminateProcessById(uint32_t pid) {
  CMainWindowIterator windows(pid, 1024);
  for (uintptr_t w = windows.First(); w; w = windows.Next()) {
    intptr_t answer = 0;
    plat::win::send_message_timeout(w, kWmQueryEndSession, 0, 0,
                                    plat::win::SMTO_ABORTIFHUNG | kSmtoNoTimeoutIfNotHung, 100, &answer);
    plat::win::post_message(w, plat::win::WM_CLOSE, 0, 0);
  }
  std::unique_ptr<plat::process::process> h;
  if (ws::open_process(pid, kSynchronize | ws::PROCESS_TERMINATE)) h = plat::process::process::open(pid);
  if (!h) {
    uint32_t err = ws::last_error() ? ws::last_error() : ws::ERROR_INVALID_PARAMETER;
    ErrorOccur(kTerminateError, 2, L"[OpenProcess Failed]", static_cast<int>(err), L"");
    return true;
  }
  if (!WaitForEnd(h.get(), 2000)) {
    if (!ws::terminate_process(pid, 0)) {
      // Gone between the wait and the call: ended after all.
      if (h->ended()) return true;
      ErrorOccur(kTerminateError, 2, L"[TerminateProcess Failed]", static_cast<int>(ws::ERROR_ACCESS_DENIED), L"");
      return false;
    }
    h->wait(2000);
  }
  return true;
}

bool CInstallerManager::TerminateApp(const wchar_t* name) {
  if (name == nullptr) return true;
  std::vector<proc_entry> list;
  if (!TakeProcessList(&list)) {
    INSTALLER_LOG(WARNING) << "[CInstallerManager::TerminateApp] failed to enum processes, error code:"
                           << ws::last_error();
    return true;
  }
  bool all = true;
  for (const proc_entry& p : list) {
    if (!SameName(p.name, name, 259)) continue;
    if (!TerminateProcessById(p.pid)) {
      INSTALLER_LOG(WARNING) << "[CInstallerManager::TerminateApp] failed to kill processes, PID: " << p.pid
                             << " error code:" << ws::last_error();
      all = false;
    }
  }
  return all;
}

bool TerminateProductApps() {
  static const wchar_t* const kNames[] = {L"Larkel.exe",          L"qDevHelper.exe", L"qTscoder.exe",
                                          L"qCrashReport.exe",    L"Dovena_launcher.exe", L"qaapi.exe",
                                          L"Vardle.exe",          L"Pennart.exe",    L"qrshell.exe"};
  bool room = true;
  for (const wchar_t* n : kNames) {
    bool ok = CInstallerManager::TerminateApp(n);
    if (n == kNames[0]) room = ok;
  }
  return room;
}

bool CInstallerManager::TerminateConfApp() {
  const uint64_t start = plat::clock::tick_ms();
  for (;;) {
    plat::clock::sleep_ms(500);
    std::vector<proc_entry> list;
    if (!TakeProcessList(&list)) {
      INSTALLER_LOG(WARNING) << "[CInstallerManager::TerminateConfApp] failed to enum processes, error code:"
                             << ws::last_error();
      return true;
    }
    bool running = false;
    for (const proc_entry& p : list) running = running || SameName(p.name, kRoomApp, 259);
    if (!running) return true;
    if (plat::clock::tick_ms() - start < 15000) continue;
    ErrorOccur(kTerminateError, 3, L"[TerminateConfApp] Fail", static_cast<int>(ws::last_error()), L"");
    return false;
  }
}

bool FindRunningInstance(std::wstring* out) {
  out->clear();
  std::vector<proc_entry> list;
  if (!TakeProcessList(&list)) {
    INSTALLER_LOG(WARNING) << "[FindRunningInstance] failed to enum processes, error code:" << ws::last_error();
    return false;
  }
  for (const proc_entry& p : list) {
    if (p.name.size() < 10 || !plat::text::equal_nocase(std::wstring_view(p.name).substr(0, 10), kRoomApp)) continue;
    size_t cut = p.path.rfind(L'\\');
    if (cut == std::wstring::npos) cut = p.path.rfind(L'/');
    *out = cut == std::wstring::npos ? std::wstring() : p.path.substr(0, cut);
    break;
  }
  return !out->empty();
}

}  // namespace installer

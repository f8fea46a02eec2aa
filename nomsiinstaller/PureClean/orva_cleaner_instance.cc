// The standalone cleaner: its options, the stopping of the product's programs and the removal of
// the product family's installer packages.
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>

#include "nomsiinstaller/PureClean/orva_cleaner.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace ws = plat::winsys;

namespace orva_cleaner {

namespace {

// The product families by upgrade code: the first always goes; the others are the Outlook, Lync
// and Notes plug-ins.
constexpr const char* kFamilyUpgradeCode = "{C819B794-A45C-4F27-9860-0C86492A52CC}";
constexpr const char* kOutlookUpgradeCode = "{02B6616D-7E5F-45F5-9B8D-6DD3913FF228}";
constexpr const char* kLyncUpgradeCode = "{5C1A9380-7ABA-4F8C-AC52-F6D625D93DC3}";
constexpr const char* kNotesUpgradeCode = "{F0E050B9-7350-4C56-BF03-6FD6DD0F5647}";

std::mutex g_msi_mu;
CMSICleaner* g_msi_cleaner = nullptr;

}  // namespace

void CMSICleaner::Collect(const char* upgrade_code) {
  ws::msi_set_internal_ui(ws::INSTALLUILEVEL_PROGRESSONLY, nullptr);
  for (uint32_t index = 0;; ++index) {
    char product[39] = {0};
    if (ws::msi_enum_related_products_a(upgrade_code, 0, index, product) != 0) break;
    products_.emplace_back(product);
  }
}

bool CMSICleaner::CollectProducts(bool keep_outlook, bool keep_lync, bool keep_notes) {
  Collect(kFamilyUpgradeCode);
  if (!keep_outlook) Collect(kOutlookUpgradeCode);
  if (!keep_lync) Collect(kLyncUpgradeCode);
  if (!keep_notes) Collect(kNotesUpgradeCode);
  return !products_.empty();
}

bool CMSICleaner::UninstallMSI() {
  bool all = true;
  for (const std::string& code : products_) {
    if (code.empty()) {
      all = false;
      continue;
    }
    ws::msi_set_internal_ui(ws::INSTALLUILEVEL_PROGRESSONLY, nullptr);
    if (ws::msi_configure_product_a(code.c_str(), ws::INSTALLLEVEL_DEFAULT, ws::INSTALLSTATE_ABSENT) != 0) all = false;
  }
  return all;
}

IMSICleaner* GetMSICleaner() {
  std::lock_guard<std::mutex> hold(g_msi_mu);
  if (g_msi_cleaner == nullptr) g_msi_cleaner = new (std::nothrow) CMSICleaner;
  return g_msi_cleaner;
}

void ReleaseMSICleaner() {
  std::lock_guard<std::mutex> hold(g_msi_mu);
  delete g_msi_cleaner;
  g_msi_cleaner = nullptr;
}

}  // namespace orva_cleaner

namespace {

constexpr uint32_t kWmQueryEndSession = 0x0011;
constexpr uint32_t kSmtoNoTimeoutIfNotHung = 0x0008;
constexpr uint32_t kSynchronize = 0x00100000;
constexpr uint32_t kWaitStepMs = 50;

// Waits on the process until it ends or the clock (fake or real) passes the time-out.
bool WaitForExit(plat::process::process* h, uint32_t timeout_ms) {
  const uint64_t start = plat::clock::tick_ms();
  for (;;) {
    if (h->ended()) return true;
    if (plat::clock::tick_ms() - start >= timeout_ms) return false;
    plat::clock::sleep_ms(kWaitStepMs);
  }
}

// Whether the account running the process is an administrator account.
bool HasAdminPrivilege() {
  std::wstring name;
  if (!ws::get_user_name(&name)) return false;
  if (name.size() > 256) name.resize(256);
  uint8_t* buffer = nullptr;
  if (ws::net_user_get_info(nullptr, name, 1, &buffer) != ws::NERR_Success || buffer == nullptr) return false;
  const bool admin = reinterpret_cast<const ws::user_info_1*>(buffer)->usri1_priv == ws::USER_PRIV_ADMIN;
  ws::net_api_buffer_free(buffer);
  return admin;
}

}  // namespace

void OrvaCleanerInstance::InitWith(const wchar_t* command_line) {
  installer::UpdatePrivilege();
  KillOrvaProcesses();
  const bool admin = HasAdminPrivilege();
  INSTALLER_LOG(INFO) << "[OrvaCleanerInstance::InitWith] Commandline is " << (command_line ? command_line : L"NA")
                      << " HasAdminPrivilege:" << admin;
  if (command_line == nullptr) return;
  const std::wstring text = command_line;
  auto has = [&](const wchar_t* option) { return text.find(option) != std::wstring::npos; };
  if (has(L"/keep_outlook_plugin")) keep_outlook_plugin_ = true;
  if (has(L"/keep_lync_plugin")) keep_lync_plugin_ = true;
  if (has(L"/keep_data")) keep_data_ = true;
  if (has(L"/keep_notes_plugin")) keep_notes_plugin_ = true;
}

bool OrvaCleanerInstance::DoClean() {
  if (orva_cleaner::IMSICleaner* msi = orva_cleaner::GetMSICleaner()) {
    msi->CollectProducts(keep_outlook_plugin_, keep_lync_plugin_, keep_notes_plugin_);
    const bool removed = msi->UninstallMSI();
    INSTALLER_LOG(INFO) << "[OrvaCleanerInstance::DoClean] UninstallMSI return:" << removed;
  }
  return per_user_cleaner_.DoClean(keep_data_);
}

bool KillOrvaProcesses() { return ForEachProcess(&FindOneProcess); }

bool ForEachProcess(bool (*callback)(const ws::process_entry32w& entry)) {
  const ws::snapshot_handle snap = ws::create_toolhelp32_snapshot(ws::TH32CS_SNAPPROCESS, 0);
  if (snap == 0) return true;
  ws::process_entry32w entry;
  entry.dw_size = ws::kProcessEntry32WSize;
  if (!ws::process32_first_w(snap, &entry)) {
    ws::close_snapshot(snap);
    return true;
  }
  bool result = true;
  do {
    if (callback != nullptr && !callback(entry)) result = false;
    entry.dw_size = ws::kProcessEntry32WSize;
  } while (ws::process32_next_w(snap, &entry));
  ws::close_snapshot(snap);
  return result;
}

bool FindOneProcess(const ws::process_entry32w& entry) {
  static const wchar_t* const kPrograms[] = {L"Larkel.exe", L"qTscoder.exe", L"qCrashReport.exe",
                                             L"Dovena_launcher.exe"};
  bool match = false;
  for (const wchar_t* name : kPrograms) {
    if (std::wcsncmp(entry.sz_exe_file, name, 259) == 0) match = true;
  }
  if (!match) return true;
  const uint32_t pid = entry.th32_process_id;
  INSTALLER_LOG(INFO) << "[FindOneProcess] PID: " << pid << " EXE Name:" << entry.sz_exe_file;
  const bool killed = KillAppAsAdmin(pid);
  INSTALLER_LOG(INFO) << "[FindOneProcess] PID: " << pid << " EXE Name:" << entry.sz_exe_file
                      << " Kill Success:" << killed << " Error:" << ws::last_error();
  return killed;
}

bool KillAppAsAdmin(uint32_t pid) {
  installer::CMainWindowIterator windows(pid, 1024);
  bool refused = false;
  for (uintptr_t w = windows.First(); w; w = windows.Next()) {
    intptr_t answer = 0;
    if (!plat::win::send_message_timeout(w, kWmQueryEndSession, 0, 0,
                                         plat::win::SMTO_ABORTIFHUNG | kSmtoNoTimeoutIfNotHung, 100, &answer) ||
        answer == 0) {
      refused = true;
    }
    plat::win::post_message(w, plat::win::WM_CLOSE, 0, 0);
  }
  if (refused) INSTALLER_LOG(WARNING) << "[KillAppAsAdmin] PID: " << pid << " Doesn't want to quit.";
  std::unique_ptr<plat::process::process> h;
  if (ws::open_process(pid, kSynchronize | ws::PROCESS_TERMINATE)) h = plat::process::process::open(pid);
  if (!h) {
    INSTALLER_LOG(ERROR) << "[KillAppAsAdmin] PID: " << pid << " OpenProcess failed, Error:" << ws::last_error();
    return true;
  }
  bool result = true;
  if (!WaitForExit(h.get(), 2000) && !ws::terminate_process(pid, 0)) {
    // Gone between the wait and the call: it ended after all.
    if (!h->ended()) {
      INSTALLER_LOG(ERROR) << "[KillAppAsAdmin] PID: " << pid << " TerminateProcess failed, Error:" << ws::last_error();
      result = false;
    }
  }
  return result;
}

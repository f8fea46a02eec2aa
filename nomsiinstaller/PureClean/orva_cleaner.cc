#include "nomsiinstaller/PureClean/orva_cleaner.h"

#include <cwchar>
#include <memory>
#include <new>

#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/acid_event.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/product_path.h"
#include "nomsiinstaller/thread_util.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace orva_cleaner {

namespace {

namespace ws = plat::winsys;
namespace reg = plat::registry;
using installer::CUserProfile;

constexpr const wchar_t* kOrvaFolder = L"Larkel";
constexpr int kCleanFolderError = 10004;
constexpr int kCleanFolderContext = 15;
constexpr const char* kRunOnceValue = "orvamsirepair";
constexpr uint32_t kRunOnceAccess = 0x2011F;  // KEY_READ | KEY_WOW64_64KEY | KEY_CREATE_SUB_KEY | KEY_SET_VALUE

void TakeFatal() {
  installer::InstallErrorRecord ignored;
  installer::TakeFatalError(&ignored);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         plat::text::equal_nocase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

std::string RunOncePath(const CUserProfile& p) {
  return plat::text::wide_to_utf8(p.sid()) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
}

}  // namespace

void CleanJob::Run() {
  if (cleaner_ != nullptr) result_ = cleaner_->CleanOneProfile(profile_, keep_data_);
}

bool CPerUserCleaner::DoClean(bool keep_data) {
  DumpProcessPrivilege();
  RefreshProfiles();
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::DoClean] Profile path count:" << profiles_.size()
                      << " KeepData:" << keep_data;
  bool result = true;
  for (CUserProfile* p : std::vector<CUserProfile*>(profiles_)) {
    if (p == nullptr) continue;
    result = TryToCleanOneProfile(p, keep_data) && result;
  }
  return result;
}

bool CPerUserCleaner::TryToCleanOneProfile(CUserProfile* profile, bool keep_data) {
  TakeFatal();
  bool impersonated = true;
  if (auto* job = new (std::nothrow) CleanJob(this, profile, keep_data)) {
    INSTALLER_LOG(INFO) << "[CPerUserCleaner::TryToCleanOneProfile] Begin to clean with impersonation for: "
                        << profile->sid() << " Path:" << profile->user_data();
    qImpersonation::DestroyWorker(qImpersonation::CreateWorker(profile->sid(), job));
    impersonated = job->result();
    INSTALLER_LOG(INFO) << "[CPerUserCleaner::TryToCleanOneProfile] End to clean with impersonation for: "
                        << profile->sid() << " Path:" << profile->user_data() << " Success:" << impersonated;
    delete job;
  }
  TakeFatal();
  const bool direct = CleanOneProfile(profile, keep_data);
  TakeFatal();
  return direct && impersonated;
}

bool CPerUserCleaner::CleanOneProfile(CUserProfile* profile, bool keep_data) {
  bool folder = true;
  if (profile->has_orva()) {
    folder = CleanOrvaFolderForUser(profile, keep_data);
  } else {
    INSTALLER_LOG(INFO) << "[CPerUserCleaner::CleanOneProfile] no orva folder: " << profile->sid()
                        << " Path:" << profile->user_data();
  }
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::CleanOneProfile] Start to clean for User:" << profile->sid();
  const std::wstring& sid = profile->sid();
  UnRegAppProtocolAndAutoStart(false, sid);
  UnRegOrvaInstaller(sid, false);
  UnRegAutoStart(false, sid);
  PrsBrowserEmulation::UnregBrowserFeatures(false, sid);
  UnregProductConfig(1, false, sid);
  bool shortcuts = true;
  if (!profile->desktop_path().empty() && !profile->start_menu_path().empty()) {
    shortcuts = installer::RemoveOrvaShortCuts(profile->desktop_path(), profile->start_menu_path() + L"\\Programs");
  }
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::CleanOneProfile] UserSID:" << sid << "\n\tUserPath:" << profile->user_data()
                      << "\n\tAppDataPath:" << profile->app_data_path() << "\n\tDesktop:" << profile->desktop_path()
                      << "\n\tStartMenu:" << profile->start_menu_path() << "\n\tClean DIR ret:" << folder
                      << "\n\tClean Short-cuts ret:" << shortcuts << "\n\tError:" << ws::last_error();
  return folder && shortcuts;
}

bool CPerUserCleaner::CleanOrvaFolderForUser(CUserProfile* profile, bool keep_data) {
  const std::wstring def = profile->user_data() + L"\\AppData\\Roaming";
  // The elevated pass acts for the user: it never follows his links or deletes what another
  // account owns (the pass as the user himself has only his rights anyway).
  const bool elevated_pass = !ws::thread_impersonation(nullptr);
  auto clean = [&](const std::wstring& folder) {
    if (elevated_pass && !OrvaFolderIsContained(*profile, folder)) return false;
    return CleanOrvaFolder(folder, keep_data);
  };
  const std::wstring& app_data = profile->app_data_path();
  if (def != app_data) {
    const bool first = clean(def);
    const bool second = app_data.empty() ? true : clean(app_data);
    INSTALLER_LOG(INFO) << "[CPerUserCleaner::CleanOrvaFolderForUser] Clean path " << def << "\n\tReturn:" << first
                        << "\n\tClean AppData:" << app_data << "\n\tReturn: " << second
                        << ", error: " << ws::last_error();
    return first && second;
  }
  const bool first = clean(def);
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::CleanOrvaFolderForUser] Clean path " << def << "\n\tReturn: " << first
                      << ", error: " << ws::last_error();
  return first;
}

void CPerUserCleaner::DumpProcessPrivilege() {
  ws::token_handle token = 0;
  if (!ws::open_process_token(0, &token)) return;
  std::vector<ws::privilege_t> privileges;
  const bool read = ws::token_privileges(token, &privileges);
  ws::close_handle(token);
  if (!read) return;
  std::wstring names;
  for (auto it = privileges.rbegin(); it != privileges.rend(); ++it) {
    uint64_t luid = 0;
    std::wstring name;
    if (!ws::lookup_privilege_value(it->name, &luid) || !ws::lookup_privilege_name(luid, &name)) return;
    if (name.size() > 259) name.resize(259);
    names += name + L";\n";
  }
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::DumpProcessPrivilege] Current process privilege is:" << names;
}

bool CPerUserCleaner::RegisterOnce(const std::wstring& command) {
  DumpProcessPrivilege();
  RefreshProfiles();
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::RegisterOnce] Profile path count:" << profiles_.size();
  bool result = true;
  for (CUserProfile* p : profiles_) {
    if (p != nullptr) result = TryToRegisterOneProfile(p, command) && result;
  }
  return result;
}

void CPerUserCleaner::UnregisterRunOnce() {
  DumpProcessPrivilege();
  RefreshProfiles();
  INSTALLER_LOG(INFO) << "[CPerUserCleaner::UnregisterRunOnce] Profile path count:" << profiles_.size();
  for (CUserProfile* p : profiles_) {
    if (p != nullptr) TryToUnregisterOneProfile(p);
  }
}

bool CPerUserCleaner::TryToRegisterOneProfile(CUserProfile* profile, const std::wstring& command) {
  if (!profile->IsUserRegistryReady()) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::TryToRegisterOneProfile] IsUserRegistryReady fail";
    return false;
  }
  const std::string path = RunOncePath(*profile);
  reg::key_t key;
  long rc = reg::create_key(reg::hive::users, path, kRunOnceAccess, &key, nullptr);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::TryToRegisterOneProfile] RegCreateKeyEx " << path
                         << " fail,error code:" << rc;
    return false;
  }
  std::string data = plat::text::wide_to_utf16le(command);
  data.append(2, '\0');
  rc = reg::set_value(key, kRunOnceValue, reg::reg_sz, data.data(), data.size());
  reg::close_key(&key);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::TryToRegisterOneProfile] RegSetValueEx " << path
                         << " fail,error code:" << rc;
    return false;
  }
  return true;
}

void CPerUserCleaner::TryToUnregisterOneProfile(CUserProfile* profile) {
  if (!profile->IsUserRegistryReady()) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::TryToUnregisterOneProfile] IsUserRegistryReady fail";
    return;
  }
  const std::string path = RunOncePath(*profile);
  reg::key_t key;
  long rc = reg::open_key(reg::hive::users, path, kRunOnceAccess, &key);
  if (rc != reg::ok) {
    INSTALLER_LOG(INFO) << "[CPerUserCleaner::TryToUnregisterOneProfile] RegOpenKeyEx " << path
                        << " fail,error code:" << rc;
    return;
  }
  rc = reg::delete_value(key, kRunOnceValue);
  reg::close_key(&key);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::TryToUnregisterOneProfile] RegDeleteValue " << path
                         << " fail,error code:" << rc;
  }
}

bool OrvaFolderIsContained(const CUserProfile& profile, const std::wstring& folder) {
  const std::wstring product = folder + L"\\" + kOrvaFolder;
  auto refuse = [&](const char* why) {
    INSTALLER_LOG(ERROR) << "[CPerUserCleaner::CleanOrvaFolderForUser] Refused to clean " << product << " for user "
                         << profile.sid() << ": " << why;
    return false;
  };
  if (ws::path_is_network_path(product)) return refuse("a network folder");
  // Every folder on the way, and the product folder itself, must be a real folder.
  for (size_t at = product.find_first_of(L"\\/"); at != std::wstring::npos || !product.empty();
       at = product.find_first_of(L"\\/", at + 1)) {
    const std::wstring prefix = at == std::wstring::npos ? product : product.substr(0, at);
    if (prefix.size() > 2) {  // past the drive
      const uint32_t attrs = ws::get_file_attributes(prefix);
      if (attrs == ws::INVALID_FILE_ATTRIBUTES) {
        const uint32_t err = ws::last_error();
        if (err == ws::ERROR_FILE_NOT_FOUND || err == ws::ERROR_PATH_NOT_FOUND) return true;  // nothing there
        return refuse("the path cannot be checked");
      }
      if (attrs & ws::FILE_ATTRIBUTE_REPARSE_POINT) return refuse("the path goes through a link");
    }
    if (at == std::wstring::npos) break;
  }
  if (StartsWithNoCase(product, profile.user_data() + L"\\")) return true;
  std::wstring owner;
  if (!ws::get_file_owner(product, &owner)) return refuse("its owner cannot be read");
  if (!plat::text::equal_nocase(owner, profile.sid())) return refuse("another account owns it");
  return true;
}

bool CleanOrvaFolder(const std::wstring& folder, bool keep_data) {
  const std::wstring product = folder + L"\\" + kOrvaFolder + L"\\";
  ws::find_data entry;
  const ws::find_handle h = ws::find_first_file(product + L"*", &entry);
  if (h == 0) {
    const uint32_t err = ws::last_error();
    INSTALLER_LOG(INFO) << "[CleanOrvaFolder] Failed to enum path:" << product << " Error:" << err;
    return err == ws::ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring path = product + entry.name;
    // A link is an entry of its own: removed, never followed.
    const bool is_dir = (entry.attributes & ws::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (entry.attributes & ws::FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (is_dir) {
      if (entry.name == L"." || entry.name == L"..") continue;
      if (keep_data && entry.name == L"data") continue;
      const bool ok = CleanFolder(path.c_str());
      INSTALLER_LOG(INFO) << "[CleanOrvaFolder] Clean Folder:" << path << " Return:" << ok
                          << " Error:" << ws::last_error();
    } else {
      const bool ok = installer::ForceDeleteFile(path);
      INSTALLER_LOG(INFO) << "[CleanOrvaFolder] Delete File:" << path << " Return:" << ok
                          << " Error:" << ws::last_error();
    }
  } while (ws::find_next_file(h, &entry));
  ws::find_close(h);
  return true;
}

bool CleanFolder(const wchar_t* path) {
  if (path == nullptr) return true;
  if (installer::COrvaProductPathHelper::RecursiveRemoveDirA(path)) return true;
  installer::ErrorOccur(kCleanFolderError, kCleanFolderContext, L"[CleanFolder] RecursiveRemoveDir return failed",
                        static_cast<int>(ws::last_error()), path);
  std::wstring folder = path;
  if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/')) folder += L'\\';
  if (!installer::RemoveFilesUnderPath(folder)) {
    installer::ErrorOccur(kCleanFolderError, kCleanFolderContext, L"[CleanFolder] Remove files under path failed",
                          static_cast<int>(ws::last_error()), path);
    return false;
  }
  return true;
}

}  // namespace orva_cleaner

#include "nomsiinstaller/acid_event.h"

#include <new>
#include <string>
#include <vector>

#include "nomsiinstaller/action_logger.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/product_path.h"
#include "nomsiinstaller/product_util.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {
namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;

// The process's own registry view: no 32-bit or 64-bit flag.
constexpr uint32_t kAccess = reg::key_read | reg::key_write;

int LastError() { return static_cast<int>(ws::last_error()); }
std::string N(const std::wstring& s) { return plat::text::wide_to_utf8(s); }

reg::hive Root(int code) {
  switch (code) {
    case 0: return reg::hive::classes_root;
    case 2: return reg::hive::local_machine;
    default: return reg::hive::current_user;
  }
}

using delete_fn = reg::reg_delete_key_ex_w_fn;

// RegDeleteKeyExW from "Advapi32.dll", looked up once per process; null where it is missing.
delete_fn RegDeleteKeyExFn() {
  static delete_fn fn = [] {
    ws::register_system_modules();
    plat::module::module_handle advapi = plat::module::load("Advapi32.dll");
    return advapi ? reinterpret_cast<delete_fn>(plat::module::symbol(advapi, "RegDeleteKeyExW")) : nullptr;
  }();
  return fn;
}

// Deletes one key that has no subkeys: RegDeleteKeyExW when offered, RegDeleteKeyW otherwise.
long DeleteOneKey(const reg::key_t& parent, const std::wstring& name) {
  if (delete_fn del = RegDeleteKeyExFn()) return del(&parent, name.c_str(), 0, 0);
  return reg::delete_key_ex(parent.root, parent.path + "\\" + N(name), 0);
}

// parent\name with its whole subtree, each subkey before its parent.
long RecurseDeleteKey(const reg::key_t& parent, const std::wstring& name) {
  reg::key_t k;
  long rc = reg::open_subkey(parent, N(name), kAccess, &k);
  if (rc != reg::ok) return rc;
  for (;;) {
    std::vector<std::string> subkeys;
    if (reg::enum_subkeys(k, &subkeys) != reg::ok || subkeys.empty()) break;
    if ((rc = RecurseDeleteKey(k, plat::text::utf8_to_wide(subkeys.front()))) != reg::ok) {
      reg::close_key(&k);
      return rc;
    }
  }
  reg::close_key(&k);
  return DeleteOneKey(parent, name);
}

// A decimal number as the C library reads one: leading blanks, a sign, digits up to the first
// other character; no digits give 0.
uint32_t ReadDecimal(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  uint32_t v = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) v = v * 10 + uint32_t(text[i] - L'0');
  return negative ? 0u - v : v;
}

bool DirectoryCreated() {
  if (ws::last_error() == ws::ERROR_FILE_EXISTS || ws::last_error() == ws::ERROR_ALREADY_EXISTS) return true;
  return false;
}

}  // namespace

// ---- file operations ----

bool COrvaFileOpEvent::Do(int& errorCode) {
  const FileJob& j = m_job;
  switch (j.op) {
    case kNone:
      errorCode = 10002;
      ErrorOccur(10002, 6, L"File op is NONE", 0, L"");
      return false;
    case kAdd:
    case kMove: {
      if (j.dest.empty()) {
        errorCode = 10002;
        ErrorOccur(10002, 6, L"To add or remove file, the dest cannot be empty", 0, L"");
        return false;
      }
      const std::wstring from = j.src + j.name;
      const std::wstring to = j.dest + (j.destname.empty() ? j.name : j.destname);
      if (ws::copy_file(from, to, false)) {
        errorCode = 0;
        return true;
      }
      const int err = LastError();
      if (err == static_cast<int>(ws::ERROR_DISK_FULL)) {
        errorCode = 10016;
        ErrorOccur(10016, 6, L"CopyFile Failed", err, j.name);
      } else {
        errorCode = 10006;
        if (!IsOptional()) ErrorOccur(10006, 6, L"CopyFile Failed", err, j.name);
      }
      return false;
    }
    case kRemove:
      if (ForceDeleteFile(j.src + j.name)) {
        errorCode = 0;
        return true;
      }
      errorCode = 10007;
      if (!IsOptional()) ErrorOccur(10007, 6, L"DeleteFile Failed", LastError(), j.name);
      return false;
    case kAddDir:
      if (j.dest.empty()) {
        errorCode = 10002;
        ErrorOccur(10002, 6, L"To add dir, the dest cannot be empty", 0, L"");
        return false;
      }
      if (ws::create_directory(j.dest) || DirectoryCreated()) {
        errorCode = 0;
        return true;
      }
      errorCode = 10008;
      ErrorOccur(10008, 6, L"CreateDirectory Failed", LastError(), j.dest);
      return false;
    case kRemoveDir:
      if (j.dest.empty()) {
        errorCode = 10002;
        ErrorOccur(10002, 6, L"To remove dir, the dest cannot be empty", 0, L"");
        return false;
      }
      if (COrvaProductPathHelper::RecursiveRemoveDirA(j.dest.c_str())) {
        errorCode = 0;
        return true;
      }
      errorCode = 10009;
      ErrorOccur(10009, 6, L"RemoveDirectory Failed", LastError(), j.dest);
      return false;
    default:
      errorCode = 10002;
      ErrorOccur(10002, 6, L"Not supported operation type", 0, L"");
      return false;
  }
}

void COrvaFileOpEvent::Undo() {
  const FileJob& j = m_job;
  if (j.op == kNone) {
    ErrorOccur(10002, 12, L"Operation type cannot be NONE", 0, L"");
    return;
  }
  if (j.src.empty() || j.name.empty()) {
    ErrorOccur(10002, 12, L"File op's src and name cannot be empty", 0, L"");
    return;
  }
  if (j.op != kAdd) return;  // removals, moves and folders are not reversed
  if (!ws::delete_file(j.dest + (j.destname.empty() ? j.name : j.destname)) && !IsOptional())
    ErrorOccur(10007, 12, L"DeleteFile Failed", LastError(), j.name);
}

// ---- registry operations ----

int COrvaRegistryOpEvent::AddDir() {
  const RegJob& j = m_job;
  if (j.path.empty() || j.orvaDir.empty()) {
    ErrorOccur(10002, 7, L"Add Reg dir job needs path and orva dir", 0, L"");
    return 10002;
  }
  reg::key_t path_key;
  if (reg::create_key(Root(j.root), N(j.path), kAccess, &path_key, nullptr) != reg::ok) {
    ErrorOccur(10010, 7, L"CRegKey::Create path failed", LastError(), j.path);
    return 10010;
  }
  reg::key_t dir_key;
  const long rc = reg::create_key(path_key.root, path_key.path + "\\" + N(j.orvaDir), kAccess, &dir_key, nullptr);
  reg::close_key(&path_key);
  if (rc != reg::ok) {
    ErrorOccur(10010, 7, L"CRegKey::Create orva dir failed", LastError(), j.path);
    return 10010;
  }
  reg::close_key(&dir_key);
  return 0;
}

int COrvaRegistryOpEvent::AddKey() {
  const RegJob& j = m_job;
  if (j.path.empty() || j.key.empty() || j.orvaDir.empty()) {
    ErrorOccur(10002, 7, L"Add Reg Key job needs path, key and orva dir", 0, L"");
    return 10002;
  }
  reg::key_t path_key;
  if (reg::create_key(Root(j.root), N(j.path), kAccess, &path_key, nullptr) != reg::ok) {
    ErrorOccur(10010, 7, L"CRegKey::Create failed", LastError(), j.path);
    return 10010;
  }
  reg::key_t dir_key;
  if (reg::open_subkey(path_key, N(j.orvaDir), kAccess, &dir_key) != reg::ok) {
    ErrorOccur(10011, 7, L"CRegKey::Open failed", LastError(), j.orvaDir);
    reg::close_key(&path_key);
    return 10011;
  }
  int result = 0;
  if (j.type == 1) {
    std::string bytes = plat::text::wide_to_utf16le(j.value);
    bytes.append(2, '\0');
    if (reg::set_value(dir_key, N(j.key), reg::reg_sz, bytes.data(), bytes.size()) != reg::ok) {
      ErrorOccur(10012, 7, L"CRegKey::SetStringValue failed", LastError(), j.key);
      result = 10012;
    }
  } else if (j.type == 3) {
    const uint32_t v = j.value.empty() ? 0u : ReadDecimal(j.value);
    if (!j.value.empty() && j.value != L"0" && v == 0) {
      result = 10002;
      ErrorOccur(10002, 7, L"input string cannot be converted to number", 0, L"");
    }
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    // The number goes into root\path itself, not into its orva dir.
    if (reg::set_value(path_key, N(j.key), reg::reg_dword, b, 4) != reg::ok) {
      ErrorOccur(10013, 7, L"CRegKey::SetDWORDValue failed", LastError(), L"");
      result = 10013;
    }
  } else {
    result = 10005;
  }
  reg::close_key(&dir_key);
  reg::close_key(&path_key);
  return result;
}

int COrvaRegistryOpEvent::RemoveDir() {
  const RegJob& j = m_job;
  if (j.path.empty() || j.orvaDir.empty()) {
    ErrorOccur(10002, 9, L"Remove reg dir job needs path and orva dir", 0, L"");
    return 10002;
  }
  reg::key_t path_key;
  if (reg::open_key(Root(j.root), N(j.path), kAccess, &path_key) != reg::ok) {
    ErrorOccur(10011, 9, L"Open Path failed", LastError(), j.orvaDir);
    return 10011;
  }
  const long rc = RecurseDeleteKey(path_key, j.orvaDir);
  reg::close_key(&path_key);
  if (rc != reg::ok) {
    ErrorOccur(10014, 9, L"RecurseDeleteKey failed", static_cast<int>(rc), j.orvaDir);
    return 10014;
  }
  return 0;
}

int COrvaRegistryOpEvent::RemoveKey() {
  const RegJob& j = m_job;
  if (j.path.empty() || j.orvaDir.empty() || j.key.empty()) {
    ErrorOccur(10002, 9, L"Remove reg job needs path, orva dir and key", 0, L"");
    return 10002;
  }
  reg::key_t path_key;
  if (reg::open_key(Root(j.root), N(j.path), kAccess, &path_key) != reg::ok) {
    ErrorOccur(10011, 9, L"Open Path failed", LastError(), j.path);
    return 10011;
  }
  reg::key_t dir_key;
  if (reg::open_subkey(path_key, N(j.orvaDir), kAccess, &dir_key) != reg::ok) {
    ErrorOccur(10011, 9, L"Open orva dir failed", LastError(), j.orvaDir);
    reg::close_key(&path_key);
    return 10011;
  }
  const long rc = DeleteOneKey(dir_key, j.key);
  reg::close_key(&dir_key);
  reg::close_key(&path_key);
  if (rc != reg::ok) {
    ErrorOccur(10014, 9, L"DeleteSubKey failed", static_cast<int>(rc), j.key);
    return 10014;
  }
  return 0;
}

bool COrvaRegistryOpEvent::Do(int& errorCode) {
  switch (m_job.op) {
    case kAddDir: errorCode = AddDir(); break;
    case kAddKey: errorCode = AddKey(); break;
    case kRemoveDir: errorCode = RemoveDir(); break;
    case kRemoveKey: errorCode = RemoveKey(); break;
    default:
      errorCode = 10002;
      ErrorOccur(10002, 7, L"Unknown Reg op type", 0, L"");
      break;
  }
  return errorCode == 0;
}

void COrvaRegistryOpEvent::Undo() {
  switch (m_job.op) {
    case kAddDir: RemoveDir(); break;
    case kAddKey: RemoveKey(); break;  // a subkey named like the value, as the job describes it
    case kRemoveDir:
    case kRemoveKey: break;
    default: ErrorOccur(10002, 7, L"Unknown Reg op type", 0, L""); break;
  }
}

// ---- shortcut operations ----

bool COrvaShortCutOpEvent::Do(int& errorCode) {
  const ShortCutJob& j = m_job;
  errorCode = 0;
  switch (j.op) {
    case kAdd: {
      const ws::hresult hr = CreateShortCut(j.target.c_str(), j.args.c_str(), j.linkFile.c_str(), j.description.c_str(),
                                            j.showMode, j.currDir.c_str(), j.iconFile.c_str(), j.iconIdx,
                                            j.needAppID != 0);
      if (hr >= 0) return true;
      errorCode = 10015;
      ErrorOccur(10015, 10, L"CreateShortCut failed", LastError(), j.linkFile);
      return false;
    }
    case kRemove: {
      if (ws::delete_file(j.linkFile)) return true;
      const uint32_t err = ws::last_error();
      if (err == ws::ERROR_FILE_NOT_FOUND) return true;
      if (err == ws::ERROR_ACCESS_DENIED) {
        errorCode = 10020;
        OccurFatal(10020, 11, L"DeleteFile failed", 5, j.linkFile);
        return false;
      }
      errorCode = 10007;
      ErrorOccur(10007, 11, L"DeleteFile failed", static_cast<int>(err), j.linkFile);
      return false;
    }
    case kAddDir:
      if (j.target.empty()) {
        errorCode = 10002;
        ErrorOccur(10002, 10, L"To add dir for ShortCut, the dest cannot be empty", 0, L"");
        return false;
      }
      if (ws::create_directory(j.target) || DirectoryCreated()) return true;
      errorCode = 10008;
      ErrorOccur(10008, 10, L"CreateDirectory Failed", LastError(), j.target);
      return false;
    case kRemoveDir:
      if (j.target.empty()) {
        errorCode = 10002;
        ErrorOccur(10002, 11, L"To remove dir for ShortCut, the dest cannot be empty", 0, L"");
        return false;
      }
      if (COrvaProductPathHelper::RecursiveRemoveDirA(j.target.c_str())) return true;
      errorCode = 10009;
      ErrorOccur(10009, 11, L"RemoveDirectory Failed", LastError(), j.target);
      return false;
    default:
      errorCode = 10002;
      ErrorOccur(10002, 10, L"Unknown ShortCut op type", 0, L"");
      return false;
  }
}

bool RemoveOrvaShortCuts(const std::wstring& desktopFolder, const std::wstring& programsFolder) {
  IOrvaEventItem* root = CreateEventItem();
  if (!root) {
    ErrorOccur(10001, 11, L"[COrvaInstallThread::RemoveOrvaShortCuts] CreateEventItem for shortcut root failed", 0,
               L"");
    return false;
  }
  auto* link = new (std::nothrow) COrvaShortCutOpEvent;
  auto* folder = new (std::nothrow) COrvaShortCutOpEvent;
  if (!link || !folder) {
    delete link;
    delete folder;
    ErrorOccur(10001, 2, L"[COrvaInstallThread::RemoveOrvaShortCuts] Failed to create the shortcut operations", 0,
               L"");
    delete root;
    return false;
  }
  ShortCutJob job;
  job.op = COrvaShortCutOpEvent::kRemove;
  job.linkFile = desktopFolder + L"\\" + L"Wenlor视频会议室.lnk";
  link->SetJob(job);
  root->AddEvent(link);
  job = ShortCutJob{};
  job.op = COrvaShortCutOpEvent::kRemoveDir;
  job.target = programsFolder + L"\\" + L"Larkel";
  folder->SetJob(job);
  root->AddEvent(folder);
  OrvaActionLogger logger(nullptr);
  int errorCode = 0;
  const bool ok = logger.Execute(root, 3, errorCode);
  delete root;
  return ok;
}

}  // namespace installer

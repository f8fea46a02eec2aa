#include "nomsiinstaller/Configuration/install_option.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace {

namespace ws = plat::winsys;

constexpr size_t kPathChars = 1024;

std::string Narrow(const wchar_t* s) { return plat::text::wide_to_utf8(s ? s : L""); }

bool IniPath(std::wstring* out) {
  wchar_t buffer[kPathChars];
  if (!GetIniPath(buffer, kPathChars)) return false;
  *out = buffer;
  return true;
}

// The profile read of at most size - 1 characters into buffer; the number read.
uint32_t ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key, wchar_t* buffer,
                   uint32_t size) {
  std::wstring value;
  const uint32_t n = ws::get_private_profile_string(section ? section : L"", key ? key : L"", L"", &value, size, file);
  std::wmemcpy(buffer, value.data(), value.size());
  buffer[value.size()] = 0;
  return n;
}

bool Write(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  return ws::write_private_profile_string(section ? section : L"", std::wstring_view(key ? key : L""),
                                          value ? std::optional<std::wstring_view>(value) : std::nullopt, file);
}

}  // namespace

bool GetIniPath(wchar_t* buffer, size_t capacity) {
  std::wstring folder;
  if (!buffer || capacity == 0 || !ws::sh_get_special_folder_path(&folder, ws::CSIDL_COMMON_APPDATA, false)) {
    INSTALLER_LOG(INFO) << "[GetIniPath] SHGetSpecialFolderPath , lastError=" << ws::last_error();
    return false;
  }
  folder += L"\\Larkel";
  ws::create_directory(folder);  // a failure shows in the file operations that follow
  const std::wstring path = folder + L"\\installoption.ini";
  if (path.size() + 1 > capacity) return false;
  std::wmemcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

void SaveInstallConfigBool(const wchar_t* key, int value, const wchar_t* section) {
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[SaveInstallConfigBool] failed";
    return;
  }
  wchar_t text[20];
  std::swprintf(text, 20, L"%u", static_cast<unsigned>(value));
  if (!Write(file, section, key, text)) {
    INSTALLER_LOG(INFO) << "[SaveInstallConfigBool] save option failed, key: " << Narrow(key) << ", value: "
                        << Narrow(text) << ", last err: " << ws::last_error();
  }
}

void SaveInstallConfigInt(const wchar_t* key, int value, const wchar_t* section) {
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[SaveInstallConfigInt] failed";
    return;
  }
  wchar_t text[20];
  std::swprintf(text, 20, L"%d", value);
  Write(file, section, key, text);
  INSTALLER_LOG(INFO) << "[SaveInstallConfigInt]  szKeyName: " << Narrow(key) << ", nValue: " << value
                      << Narrow(section) << ", last err: " << ws::last_error();
}

void SaveInstallConfigString(const wchar_t* key, const wchar_t* value, const wchar_t* section) {
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[SaveInstallConfigString] failed";
    return;
  }
  if (!Write(file, section, key, value ? value : L"")) {
    INSTALLER_LOG(INFO) << "[SaveInstallConfigString] save option failed, key: " << Narrow(key) << ", value: "
                        << Narrow(value) << Narrow(section) << ", last err: " << ws::last_error();
  }
}

void ClearInstallConfig(const wchar_t* key, const wchar_t* section) {
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[ClearInstallConfig] failed";
    return;
  }
  Write(file, section, key, nullptr);
  INSTALLER_LOG(INFO) << "[ClearInstallConfig] szKeyName: " << Narrow(key) << Narrow(section)
                      << ", last err: " << ws::last_error();
}

bool ReadInstallConfigString(const wchar_t* key, wchar_t* buffer, size_t size, const wchar_t* section) {
  std::wstring file;
  if (!buffer || size < 2 || !IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[ReadInstallConfigString] failed";
    return false;
  }
  const uint32_t n = ReadValue(file, section, key, buffer, static_cast<uint32_t>(size - 1));
  INSTALLER_LOG(INFO) << "[ReadInstallConfigString] key: " << Narrow(key) << ", value: " << Narrow(buffer)
                      << ", dwRet=" << n << Narrow(section) << ", last err: " << ws::last_error();
  return n > 0;
}

bool ReadInstallConfigInt(const wchar_t* key, int* value, const wchar_t* section) {
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[ReadInstallConfigInt] failed";
    return false;
  }
  wchar_t buffer[20];
  const uint32_t n = ReadValue(file, section, key, buffer, 19);
  INSTALLER_LOG(INFO) << "[ReadInstallConfigInt] key: " << Narrow(key) << ", value: " << Narrow(buffer)
                      << ", dwRet=" << n << Narrow(section) << ", last err: " << ws::last_error();
  if (n == 0) return false;
  // The leading decimal number, as the run time's conversion reads it.
  const wchar_t* p = buffer;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
  int64_t v = 0;
  while (*p >= L'0' && *p <= L'9' && v < (int64_t(1) << 32)) v = v * 10 + (*p++ - L'0');
  if (value) *value = static_cast<int>(negative ? -v : v);
  return true;
}

void ClearInstallConfigIfNeed() {
  INSTALLER_LOG(INFO) << "[ClearInstallConfigIfNeed]";
  std::wstring file;
  if (!IniPath(&file)) {
    INSTALLER_LOG(INFO) << "[ClearInstallConfigIfNeed] failed";
    return;
  }
  if (const ws::file_handle h = ws::open_file_for_read(file)) {
    std::wstring owner;
    const bool known = ws::get_file_owner(file, &owner);
    ws::close_file(h);
    // Only a file the system or the administrators made is trusted; any other could have been
    // planted with records that the restore would write into Windows.
    if (known && (owner == ws::local_system_sid() || owner == ws::kAdministratorsSid)) {
      INSTALLER_LOG(INFO) << "[ClearInstallConfigIfNeed] keep old file";
      return;
    }
    const bool ok = ws::delete_file(file);
    INSTALLER_LOG(INFO) << "[ClearInstallConfigIfNeed] delete old file. bOK: " << (ok ? 1 : 0);
  }
  const ws::file_handle h = ws::create_file_for_write(file);
  if (!h) {
    INSTALLER_LOG(INFO) << "[ClearInstallConfigIfNeed] init failed errCode: " << ws::last_error();
    return;
  }
  ws::close_file(h);
}

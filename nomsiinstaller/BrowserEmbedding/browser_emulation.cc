#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace PrsBrowserEmulation {
namespace {

namespace reg = plat::registry;

constexpr const char* kIEKey = "Software\\Microsoft\\Internet Explorer";
constexpr const char* kFeatureControl = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl";
constexpr const char* kEmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
constexpr const char* kSslUxKey = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_SSLUX";
constexpr const char* kGpuKey = "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_GPU_RENDERING";

RegRoot Scope(bool for_all_users) { return for_all_users ? RegRoot::local_machine : RegRoot::current_user; }

// Writes the value; when the first write fails the feature keys are made and it is tried again.
bool WriteFeature(RegRoot root, const char* key, const char* program, uint32_t value) {
  if (WriteRegDword(root, key, program, value)) return true;
  return EnsureRegKey(root, kFeatureControl) && EnsureRegKey(root, key) && WriteRegDword(root, key, program, value);
}

// A text value of the browser's key (the single-byte read: UTF-8 here).
bool ReadText(const char* name, std::string* out) {
  char buffer[64] = {};
  uint32_t size = sizeof buffer - 1;
  if (!ReadRegValue(RegRoot::local_machine, kIEKey, name, buffer, &size)) return false;
  *out = std::string(buffer, std::strlen(buffer));
  return true;
}

}  // namespace

bool ReadRegValue(RegRoot root, const char* key, const char* name, void* buffer, uint32_t* size) {
  if (!size) return false;
  reg::key_t k;
  if (reg::open_key(root, key ? key : "", reg::key_read, &k) != reg::ok) return false;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  const bool read = reg::query_value(k, name ? name : "", &type, &data) == reg::ok;
  reg::close_key(&k);
  if (!read) return false;
  // The single-byte form of a text value, as the "A" functions give it.
  if (type == reg::reg_sz || type == reg::reg_expand_sz || type == reg::reg_multi_sz) {
    const std::string text = plat::text::utf16le_to_utf8(std::string(data.begin(), data.end()));
    data.assign(text.begin(), text.end());
  }
  const uint32_t room = *size;
  *size = static_cast<uint32_t>(data.size());
  if (room < data.size() || !buffer) return false;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return true;
}

bool WriteRegDword(RegRoot root, const char* key, const char* name, uint32_t value) {
  reg::key_t k;
  if (reg::open_key(root, key ? key : "", reg::key_write, &k) != reg::ok) return false;
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  const bool ok = reg::set_value(k, name ? name : "", reg::reg_dword, bytes, 4) == reg::ok;
  reg::close_key(&k);
  return ok;
}

bool DeleteRegValue(RegRoot root, const char* key, const char* name) {
  reg::key_t k;
  if (reg::open_key(root, key ? key : "", reg::key_write, &k) != reg::ok) return false;
  const bool ok = reg::delete_value(k, name ? name : "") == reg::ok;
  reg::close_key(&k);
  return ok;
}

bool EnsureRegKey(RegRoot root, const char* key) {
  reg::key_t k;
  if (reg::open_key(root, key ? key : "", reg::key_write, &k) == reg::ok) {
    reg::close_key(&k);
    return true;
  }
  const bool ok = reg::create_key(root, key ? key : "", reg::key_all_access, &k, nullptr) == reg::ok;
  reg::close_key(&k);
  return ok;
}

unsigned GetIEMajorVersion() {
  std::string version;
  if (!ReadText("svcVersion", &version) && !ReadText("Version", &version)) return 0;
  const size_t dot = version.find('.');
  if (dot == std::string::npos) return 0;
  return static_cast<unsigned>(std::strtoul(version.substr(0, dot).c_str(), nullptr, 10));
}

uint32_t EmulationValueForIEVersion(unsigned version) {
  switch (version) {
    case 7: return 7000;
    case 8: return 8888;
    case 9: return 9999;
    case 10: return 10000;
    case 11: return 11000;
    default: return 0;
  }
}

bool RegBrowserEmulation(const char* program, int mode, bool for_all_users) {
  if (!program) return false;
  unsigned version = 0;
  if (mode == 0) return true;
  if (mode == 1) {
    version = GetIEMajorVersion();
    if (version < 7 || version > 11) version = 11;
  } else if (mode >= 7 && mode <= 11) {
    version = static_cast<unsigned>(mode);
  } else {
    return false;
  }
  return WriteFeature(Scope(for_all_users), kEmulationKey, program, EmulationValueForIEVersion(version));
}

bool RegFeatureSSLUX(const char* program, bool for_all_users) {
  return program && WriteFeature(Scope(for_all_users), kSslUxKey, program, 1);
}

bool RegFeatureGPURendering(const char* program, bool for_all_users) {
  return program && WriteFeature(Scope(for_all_users), kGpuKey, program, 1);
}

void UnregFeatureSSLUX(const char* program, bool for_all_users) {
  if (program) DeleteRegValue(Scope(for_all_users), kSslUxKey, program);
}

void UnregFeatureGPURendering(const char* program, bool for_all_users) {
  if (program) DeleteRegValue(Scope(for_all_users), kGpuKey, program);
}

bool UnregBrowserEmulation(const char* program, bool for_all_users, const char* sid) {
  if (for_all_users) return DeleteRegValue(RegRoot::local_machine, kEmulationKey, program);
  if (sid && *sid) {
    const std::string key = std::string(sid) + "\\" + kEmulationKey;
    const bool ok = DeleteRegValue(RegRoot::users, key.c_str(), program);
    INSTALLER_LOG(INFO) << "[UnregBrowserEmulation] forAllUsers:" << 0 << " Path:" << key << " Success:" << ok
                        << " Error:" << plat::winsys::last_error();
    return ok;
  }
  return DeleteRegValue(RegRoot::current_user, kEmulationKey, program);
}

bool RegBrowserFeatures(bool for_all_users) {
  RegBrowserEmulation("Larkel.exe", 1, for_all_users);
  RegBrowserEmulation("Pennart.exe", 1, for_all_users);
  RegFeatureSSLUX("Pennart.exe", for_all_users);
  return RegFeatureGPURendering("Pennart.exe", for_all_users);
}

void UnregBrowserFeatures(bool for_all_users, const std::wstring& sid) {
  const std::string narrow = plat::text::wide_to_utf8(sid);
  UnregBrowserEmulation("Larkel.exe", for_all_users, narrow.c_str());
  UnregBrowserEmulation("Pennart.exe", for_all_users, narrow.c_str());
  UnregFeatureSSLUX("Pennart.exe", for_all_users);
  UnregFeatureGPURendering("Pennart.exe", for_all_users);
}

}  // namespace PrsBrowserEmulation

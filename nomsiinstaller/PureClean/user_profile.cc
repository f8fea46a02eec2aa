#include "nomsiinstaller/PureClean/user_profile.h"

#include <algorithm>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace reg = plat::registry;

namespace {
constexpr uint32_t kKeyQueryValue = 0x0001;
}

bool RegistryKeyExists(reg::hive root, const std::wstring& path) {
  reg::key_t k;
  if (reg::open_key(root, plat::text::wide_to_utf8(path), kKeyQueryValue | reg::key_wow64_64, &k) != reg::ok) {
    return false;
  }
  reg::close_key(&k);
  return true;
}

int ReadRegistryString(reg::hive root, const std::wstring& path, const std::wstring& value, wchar_t* buffer,
                       size_t capacity) {
  if (buffer == nullptr || capacity == 0) return -1;
  reg::key_t k;
  if (reg::open_key(root, plat::text::wide_to_utf8(path), kKeyQueryValue | reg::key_wow64_64, &k) != reg::ok) {
    return -1;
  }
  uint32_t type = 0;
  std::vector<uint8_t> data;
  long rc = reg::query_value(k, plat::text::wide_to_utf8(value), &type, &data);
  reg::close_key(&k);
  // A value larger than the buffer fails as the sized read would (more data).
  if (rc != reg::ok || data.size() > capacity * 2) return -1;
  if (data.size() % 2 != 0) return -1;
  if (type != reg::reg_sz && type != reg::reg_expand_sz) return -1;
  size_t units = data.size() / 2;
  if (units == 0) {
    buffer[0] = L'\0';
    return 0;
  }
  bool terminated = data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
  if (terminated) {
    --units;
  } else if (units >= capacity) {
    return -1;
  }
  std::wstring text =
      plat::text::utf16le_to_wide(std::string_view(reinterpret_cast<const char*>(data.data()), units * 2));
  // The count is in stored (UTF-16) characters, as the caller's buffer is sized in them.
  size_t n = std::min(text.size(), capacity - 1);
  text.copy(buffer, n);
  buffer[n] = L'\0';
  return static_cast<int>(units);
}

}  // namespace installer

namespace installer {

bool GetUserProfilePathBySid(const std::wstring& sid, std::wstring* folder) {
  std::wstring path = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
  if (path.size() > 259) path.resize(259);
  wchar_t buf[260] = {0};
  int n = ReadRegistryString(plat::registry::hive::local_machine, path, L"ProfileImagePath", buf, 260);
  if (n > 0) {
    std::wstring raw(buf);
    // PathUnquoteSpacesW: only a pair of quotes around the whole text goes.
    if (raw.size() >= 2 && raw.front() == L'"' && raw.back() == L'"') raw = raw.substr(1, raw.size() - 2);
    std::wstring expanded = plat::winsys::expand_environment_strings(raw);
    if (!expanded.empty() && expanded.size() + 1 <= 260) {
      *folder = expanded;
      return true;
    }
  }
  INSTALLER_LOG(ERROR) << "[GetUserProfilePathBySid] Failed to get user data path for UserSID:" << sid
                       << " RegPath:" << path << " Return:" << 0 << " Error:" << plat::winsys::last_error();
  return false;
}

}  // namespace installer

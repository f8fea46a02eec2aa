#include "outside/jvt/app_context.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "outside/jvt/jvt_path.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

namespace Jvt {
namespace {

constexpr uint32_t kMaxValue = 1u << 20;

// Absence is told by two reads with different defaults no stored value can equal.
bool read_raw(const std::wstring& file_section, const wchar_t* key, const wchar_t* section,
              const std::string& file, std::wstring* out) {
  (void)file_section;
  if (key == nullptr || section == nullptr || *key == 0 || *section == 0) return false;
  std::wstring a, b;
  plat::profile::get_string(section, key, L"\x01", &a, kMaxValue, file);
  if (a != L"\x01") {
    *out = a;
    return true;
  }
  plat::profile::get_string(section, key, L"\x02", &b, kMaxValue, file);
  if (b != L"\x02") {
    *out = b;
    return true;
  }
  return false;
}

class app_context final : public IAppContext {
 public:
  explicit app_context(std::string path) : path_(std::move(path)) {}

  bool ReadString(const wchar_t* key, CStringW* value, const wchar_t* section) override {
    std::wstring v;
    if (!read_raw({}, key, section, path_, &v)) return false;
    if (value) *value = v;
    return true;
  }
  bool WriteString(const wchar_t* key, const wchar_t* value, const wchar_t* section) override {
    if (key == nullptr || section == nullptr) return false;
    std::lock_guard<plat::sync::critical_section> lock(cs_);
    return plat::profile::write_string(std::wstring_view(section), std::wstring_view(key),
                                       std::wstring_view(value ? value : L""), path_);
  }
  bool ReadInt32(const wchar_t* key, int32_t* value, const wchar_t* section) override {
    int64_t v = 0;
    if (!ReadInt64(key, &v, section) || v < INT32_MIN || v > INT32_MAX) return false;
    if (value) *value = static_cast<int32_t>(v);
    return true;
  }
  bool WriteInt32(const wchar_t* key, int32_t value, const wchar_t* section) override {
    return WriteString(key, std::to_wstring(value).c_str(), section);
  }
  bool ReadInt64(const wchar_t* key, int64_t* value, const wchar_t* section) override {
    std::wstring v;
    if (!read_raw({}, key, section, path_, &v)) return false;
    int64_t n = 0;
    if (!StringToInt64(std::wstring_view(v), &n)) return false;
    if (value) *value = n;
    return true;
  }
  bool WriteInt64(const wchar_t* key, int64_t value, const wchar_t* section) override {
    return WriteString(key, std::to_wstring(value).c_str(), section);
  }
  bool RemoveKey(const wchar_t* key, const wchar_t* section) override {
    if (key == nullptr || section == nullptr) return false;
    std::lock_guard<plat::sync::critical_section> lock(cs_);
    if (!plat::paths::file_exists(path_)) return true;
    return plat::profile::write_string(std::wstring_view(section), std::wstring_view(key),
                                       std::nullopt, path_);
  }
  bool RemoveSection(const wchar_t* section) override {
    if (section == nullptr) return false;
    std::lock_guard<plat::sync::critical_section> lock(cs_);
    if (!plat::paths::file_exists(path_)) return true;
    return plat::profile::write_string(std::wstring_view(section), std::nullopt, std::nullopt,
                                       path_);
  }
  void Lock() override { cs_.enter(); }
  void Unlock() override { cs_.leave(); }
  const char* GetPath() const override { return path_.c_str(); }
  bool RemoveContext() override {
    std::lock_guard<plat::sync::critical_section> lock(cs_);
    if (!path_is_under(path_, JvtDataFolder()) && !path_is_under(path_, plat::paths::temp_dir()))
      return false;
    return ::unlink(path_.c_str()) == 0 || !plat::paths::file_exists(path_);
  }

 private:
  const std::string path_;
  plat::sync::critical_section cs_;
};

std::mutex& contexts_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, app_context*>& contexts() {
  static auto* m = new std::map<std::string, app_context*>;
  return *m;
}

IAppContext* context_for(const std::string& path) {
  std::lock_guard<std::mutex> lock(contexts_mutex());
  auto& all = contexts();
  auto it = all.find(path);
  if (it != all.end()) return it->second;
  // Contexts live until the process ends: callers keep the pointer without a release.
  auto* c = new app_context(path);
  all.emplace(path, c);
  return c;
}

}  // namespace

std::string JvtDataFolder() {
  const std::string root = plat::paths::app_data_root();
  if (root.empty()) return std::string();
  const std::string base = plat::paths::join(root, "Larkel");
  const std::string data = plat::paths::join(base, "data");
  if (!plat::paths::dir_exists(data)) {
    plat::paths::create_directory_chain(data, 0700);
  }
  return plat::paths::dir_exists(data) ? data : std::string();
}

IAppContext* GetAppContext() {
  if (testing_null_getters()) return nullptr;
  const std::string data = JvtDataFolder();
  if (data.empty()) return nullptr;
  return context_for(plat::paths::join(data, "Larkel.ini"));
}

IAppContext* CreateAppContext(const wchar_t* path, int reserved1, int reserved2) {
  if (path == nullptr || *path == 0 || reserved1 != 0 || reserved2 != 0) return nullptr;
  std::string native;
  if (!split_windows_path(plat::text::wide_to_utf8(path), &native)) return nullptr;
  if (native[0] != '/') {
    const std::string data = JvtDataFolder();
    if (data.empty()) return nullptr;
    native = plat::paths::join(data, native);
  }
  const std::string dir = plat::paths::dir_name(native);
  if (dir.empty() || !plat::paths::dir_exists(dir) || ::access(dir.c_str(), R_OK | W_OK | X_OK) != 0)
    return nullptr;
  return context_for(native);
}

}  // namespace Jvt

#include "skylent/app/windows/winhelper.h"

#include <algorithm>

#include <vector>

#include "skylent/app/windows/resource_manager.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <unistd.h>

#include "Common/print_message.h"
#include "platform/dnssd/dnssd.h"
#include "platform/module/module.h"
#include "platform/net/adapters.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "skylent/base/receiver_services.h"

#define HELPER_LOG(...) print_message("..\\..\\app\\windows\\winhelper", __func__, 1, __VA_ARGS__)

namespace {
std::atomic<int32_t> g_wake_count{0};
std::atomic<bool> g_wake_last{false};

bool copy_wide(wchar_t* out, size_t room, const std::string& utf8) {
  const std::wstring w = plat::text::utf8_to_wide(utf8);
  if (w.size() + 1 > room) return false;
  std::wmemcpy(out, w.c_str(), w.size() + 1);
  return true;
}

// The folder exists (or is made) and a file can be made and removed in it.
bool writable_folder(const std::string& dir) {
  plat::paths::create_directory_chain(dir, 0700);
  if (!plat::paths::dir_exists(dir)) return false;
  const std::string probe = plat::paths::join(dir, "sktest.tmp");
  FILE* f = std::fopen(probe.c_str(), "w+");
  if (f == nullptr) return false;
  std::fclose(f);
  return ::unlink(probe.c_str()) == 0;
}

// DNSServiceBrowse / DNSServiceRefDeallocate as the client library exports them.
using browse_fn = int32_t (*)(void** ref, uint32_t flags, uint32_t iface, const char* type,
                              const char* domain, void* callback, void* context);
using dealloc_fn = void (*)(void* ref);
void browse_reply(void*, uint32_t, uint32_t, int32_t, const char*, const char*, const char*, void*) {}
}  // namespace

namespace winhelper {

void get_connected_wifi_ssid(char* buffer) {
  if (buffer == nullptr) return;
  std::string ssid;
  const int quality = plat::net::wlan_connection(&ssid);
  HELPER_LOG("wlan connection: %d, %d", quality, static_cast<int>(ssid.size()));
  if (quality < 0 || ssid.empty() || ssid.size() > 32) return;
  std::memcpy(buffer, ssid.data(), ssid.size());
  buffer[ssid.size()] = '\0';
}

bool is_bonjour_service_running() {
  // The compatibility library connects to avahi-daemon at the first call; a browse that starts
  // proves the daemon owns its bus name.
  plat::module::module_handle lib = plat::dnssd::load("dnssd.dll");
  if (lib == nullptr) return false;
  auto browse = reinterpret_cast<browse_fn>(plat::module::symbol(lib, "DNSServiceBrowse"));
  auto dealloc = reinterpret_cast<dealloc_fn>(plat::module::symbol(lib, "DNSServiceRefDeallocate"));
  bool running = false;
  if (browse != nullptr && dealloc != nullptr) {
    void* ref = nullptr;
    const int32_t rc = browse(&ref, 0, 0, "_airplay._tcp", nullptr,
                              reinterpret_cast<void*>(&browse_reply), nullptr);
    running = rc == 0;
    if (ref != nullptr) dealloc(ref);
  }
  // The library stays mapped: its bus state is process-wide.
  return running;
}

void get_screen_size(int32_t* width, int32_t* height) {
  if (width) *width = plat::win::get_system_metrics(plat::win::SM_CXSCREEN);
  if (height) *height = plat::win::get_system_metrics(plat::win::SM_CYSCREEN);
}

void get_user_name(wchar_t* buffer) {
  if (buffer == nullptr) return;
  if (!copy_wide(buffer, 63, plat::os::user_name())) buffer[0] = L'\0';
}

void get_monitor_size(int32_t* width, int32_t* height, uintptr_t window) {
  plat::win::monitor_info info;
  const plat::win::hmonitor m = plat::win::monitor_from_window(window, plat::win::MONITOR_DEFAULTTONEAREST);
  if (m == 0 || !plat::win::get_monitor_info(m, &info) || width == nullptr || height == nullptr) return;
  *width = info.monitor.right - info.monitor.left;
  *height = info.monitor.bottom - info.monitor.top;
}

bool get_cache_folder(wchar_t* buffer) {
  if (buffer == nullptr) return false;
  // First choice: only the last folder is made, so a missing "orva/data" sends us to temp.
  const std::string data = plat::paths::find_ignoring_case(plat::paths::app_data_root(), "orva/data");
  if (plat::paths::dir_exists(data)) {
    const std::string dir = plat::paths::join(data, "skcache");
    if (writable_folder(dir) && copy_wide(buffer, 260, dir + "/")) return true;
  }
  const std::string temp = plat::paths::join(plat::paths::user_temp_dir(), "skcache");
  if (writable_folder(temp) && copy_wide(buffer, 260, temp + "/")) return true;
  HELPER_LOG("no cache folder");
  return false;
}

bool make_system_wake(bool wake) {
  HELPER_LOG("make system wake: %d", wake ? 1 : 0);
  g_wake_last = wake;
  ++g_wake_count;
  return true;
}

plat::win::hfont create_font(plat::win::hdc dc, int32_t height, bool bold, bool smoothed) {
  if (dc == nullptr) return nullptr;
  plat::win::log_font lf;
  if (!plat::win::get_current_font(dc, &lf)) return nullptr;
  lf.height = height;
  lf.width = 0;
  lf.weight = bold ? plat::win::FW_BOLD : plat::win::FW_NORMAL;
  lf.quality = smoothed ? plat::win::ANTIALIASED_QUALITY : plat::win::DEFAULT_QUALITY;
  lf.face_name = L"Segoe UI";
  return plat::win::create_font_indirect(lf);
}

void stop_running_screen_saver() { HELPER_LOG("no screen saver runs"); }

bool make_exe_path(wchar_t* out, const wchar_t* file_name) {
  if (out == nullptr || file_name == nullptr) return false;
  const std::string dir = plat::paths::program_dir();
  if (dir.empty()) return false;
  return copy_wide(out, 260, plat::paths::join(dir, plat::text::wide_to_utf8(file_name)));
}

namespace {
// The servers' texts in UTF-16 through the receiver's load_string.
int load_string_utf16(uint32_t id, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::vector<wchar_t> wide(512);
  const int n = ::load_string(id, wide.data(), static_cast<int>(wide.size()));
  int out = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(wide[size_t(i)]);
    const int units = c > 0xFFFF ? 2 : 1;
    if (out + units > size - 1) break;
    if (units == 2) {
      buffer[out++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      buffer[out++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      buffer[out++] = char16_t(c);
    }
  }
  buffer[out] = 0;
  return out;
}
}  // namespace

void install_receiver_services() {
  receiver_services_t s;
  s.load_string = &load_string_utf16;
  s.is_bonjour_service_running = &winhelper::is_bonjour_service_running;
  s.get_screen_size = &winhelper::get_screen_size;
  set_receiver_services(s);
}

int32_t wake_requests_for_testing(bool* last) {
  if (last) *last = g_wake_last;
  return g_wake_count;
}

void centre_window(plat::win::hwnd w) {
  namespace pw = plat::win;
  pw::rect wr;
  if (!pw::window_rect(w, &wr)) return;
  const int32_t width = wr.right - wr.left, height = wr.bottom - wr.top;
  pw::monitor_info mi;
  if (!pw::get_monitor_info(pw::monitor_from_window(w, pw::MONITOR_DEFAULTTONEAREST), &mi)) return;
  pw::rect over = mi.work;
  const pw::hwnd owner = pw::get_parent(w);
  pw::rect orc;
  if (owner && pw::is_visible(owner) && !pw::is_iconic(owner) && pw::window_rect(owner, &orc)) over = orc;
  int32_t x = over.left + ((over.right - over.left) - width) / 2;
  int32_t y = over.top + ((over.bottom - over.top) - height) / 2;
  x = std::max(mi.work.left, std::min(x, mi.work.right - width));
  y = std::max(mi.work.top, std::min(y, mi.work.bottom - height));
  pw::move_window(w, x, y, width, height, false);
}

}  // namespace winhelper

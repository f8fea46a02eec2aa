/*
 * Serves texts and icons from two modules loaded at run time, with a built-in table behind the
 * texts. The first call of instance() loads both modules, looks up the string library's entry
 * points and starts it for the wanted language. Initialisation stops at the first thing it cannot
 * find and leaves the later pointers null; load() and icon() test those pointers and fall back or
 * return null. load_string() and set_window_icons() are the callers' way in and go through the one
 * shared instance.
 */
#include "skylent/app/windows/resource_manager.h"

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

#include "Common/print_message.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "skylent/app/windows/winhelper.h"

namespace {

struct own_text {
  uint32_t id;
  const wchar_t* text;
};

// Ids 60061 to 60065 have to stay consecutive and in step order, because sk_resource::loadres asks
// for 60061 + i.
const own_text kOwnTexts[] = {
    {60050, L"Share iPad/iPhone"},
    {60051, L"zUziru/vUvo Ridud failed to start because TCP port 7100 is in use. Close other applications and try again."},
    {60052, L"There is no sound. zUziru/vUvo Ridud failed to initialize PC audio device. Select another audio device and try again."},
    {60053, L"zUziru/vUvo Ridud failed due to rendering. Stop share and try again."},
    {60054, L"Please connect to the same network as this PC."},
    {60055, L"AirPlay"},
    {60056, L"Mirroring"},
    {60057, L"(Can't see it? Restart iPhone/iPad)"},
    {60058, L"OOPS..."},
    {60059, L"Content is not supported."},
    {60060, L"Follow the instructions below on your iPhone/iPad."},
    {60061, L"Choose Wi-Fi network"},
    {60062, L"Select"},
    {60063, L"Choose"},
    {60064, L"Enable"},
    {60065, L"Password"},
    {60066, L"Share iPhone/iPad/Mac Screen"},
    {60067, L"Connect to the same network as this room"},
};

std::mutex g_lock;  // the record is made once and read by painting and server threads
res_manager* g_instance = nullptr;

// Cuts to size - 1 characters and adds the zero itself: "ABCDE" into a buffer of 4 gives "ABC" and
// returns 3.
int copy_out(const wchar_t* text, wchar_t* buffer, int size) {
  if (!text || !buffer || size <= 0) return 0;
  size_t n = std::wcslen(text);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::wmemcpy(buffer, text, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

const wchar_t* sk_own_string(uint32_t id) {
  for (const auto& e : kOwnTexts)
    if (e.id == id) return e.text;
  return nullptr;
}

// The lock is held during init_res(), so a second thread waits for a fully initialised record. The
// mutex is not recursive: init_res() must not call instance() or load_string().
res_manager& res_manager::instance() {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_instance) {
    g_instance = new res_manager;  // shut down at exit, never freed under other threads
    g_instance->init_res();
  }
  return *g_instance;
}

int32_t res_manager::wanted_language(const std::string& app_data_root) {
  if (app_data_root.empty()) return 1033;
  // "\\%s\\data\\%s" with the room product's folder and ini file, split at the seam.
  const std::string ini = plat::paths::join(app_data_root, "Larkel", "data", "Larkel.ini");
  return plat::profile::get_int("DovenaChat", "com.client.langid", plat::os::user_default_ui_language(), ini);
}

// The load function is looked up last, so load() uses it only when the start and shutdown
// functions were found as well. A language the library refuses is replaced by 1033.
void res_manager::init_res() {
  wchar_t res_path[260] = {}, str_path[260] = {};
  if (!winhelper::make_exe_path(res_path, L"zIzeVev.dll") || !winhelper::make_exe_path(str_path, L"Pondra.dll"))
    return;
  resources_ = plat::module::load(plat::text::wide_to_utf8(res_path));
  strings_ = plat::module::load(plat::text::wide_to_utf8(str_path));
  if (!resources_ || !strings_) return;
  startup_ = reinterpret_cast<bool (*)(void*, int32_t)>(plat::module::symbol(strings_, "PondraStartupEx"));
  if (!startup_) return;
  shutdown_ = reinterpret_cast<void (*)()>(plat::module::symbol(strings_, "PondraShutdown"));
  if (!shutdown_) return;
  load_from_res_ = reinterpret_cast<int (*)(uint32_t, wchar_t*, int)>(plat::module::symbol(strings_, "LoadStringFromRes"));
  if (!load_from_res_) return;
  int32_t lang = wanted_language(plat::paths::app_data_root());
  if (!startup_(resources_, lang)) {
    lang = 1033;
    startup_(resources_, lang);
  }
  language_ = lang;
  print_message("..\\..\\app\\windows\\resource_manager", "res_manager::init_res", 1, "init res manager: %d", lang);
}

int res_manager::load(uint32_t id, wchar_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (load_from_res_) {
    const int n = load_from_res_(id, buffer, size);
    // The result is kept below size, because load_string() builds a string of that length from the
    // buffer: a reported 70 for a buffer of 64 becomes 63.
    if (n > 0) return n < size ? n : size - 1;
  }
  return copy_out(sk_own_string(id), buffer, size);
}

plat::win::hicon res_manager::icon(int32_t width, int32_t height) {
  // A resource module loaded without its string library is not used (no icons either).
  if (!resources_ || !strings_ || width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
  auto draw = reinterpret_cast<int (*)(int32_t, int32_t, int32_t, uint32_t*)>(
      plat::module::symbol(resources_, "ZizevevIcon"));
  if (!draw) return nullptr;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  if (!draw(124, width, height, pixels.data())) return nullptr;
  // Mask rows are padded to 16 bits: widths 16, 17 and 32 take 2, 4 and 4 bytes. The bits stay
  // zero, so the mask hides nothing and the shape comes from the pixels' alpha.
  std::vector<uint8_t> mask(size_t((width + 15) / 16 * 2) * size_t(height), 0);
  return plat::win::create_icon(nullptr, width, height, 1, 32, mask.data(),
                                reinterpret_cast<const uint8_t*>(pixels.data()));
}

// The library's own shutdown has to run while its code is still loaded. With the pointers cleared,
// a second call does nothing and load() goes on with the built-in table.
void res_manager::shutdown() {
  if (shutdown_) shutdown_();
  if (resources_) plat::module::unload(resources_);
  if (strings_) plat::module::unload(strings_);
  resources_ = strings_ = nullptr;
  startup_ = nullptr;
  shutdown_ = nullptr;
  load_from_res_ = nullptr;
}

// References obtained from instance() dangle after this, so no other thread may still be using
// one.
void res_manager::reset_for_testing() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_instance) {
    g_instance->shutdown();
    delete g_instance;
    g_instance = nullptr;
  }
}

int load_string(uint32_t id, wchar_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  print_message("..\\..\\app\\windows\\winhelper", "load_string", 1, "get string: %x", id);
  const int n = res_manager::instance().load(id, buffer, size);
  print_message("..\\..\\app\\windows\\winhelper", "load_string", 1, "get string end: %x, %d, %s", id, n,
                plat::text::wide_to_utf8(std::wstring(buffer, size_t(n))).c_str());
  return n;
}

bool set_window_icons(plat::win::hwnd w) {
  // SM_CXICON / SM_CYICON and SM_CXSMICON / SM_CYSMICON of a 96 DPI screen.
  plat::win::hicon big = res_manager::instance().icon(32, 32);
  if (!big) return false;
  plat::win::send_message(w, plat::win::WM_SETICON, plat::win::ICON_BIG, reinterpret_cast<intptr_t>(big));
  if (plat::win::hicon small = res_manager::instance().icon(16, 16))
    plat::win::send_message(w, plat::win::WM_SETICON, plat::win::ICON_SMALL, reinterpret_cast<intptr_t>(small));
  return true;
}

// WM_SETICON returns the icon it replaces, and Windows does not free icons set this way. Each is
// taken off the window before it is destroyed.
void free_window_icons(plat::win::hwnd w) {
  for (uintptr_t which : {plat::win::ICON_BIG, plat::win::ICON_SMALL}) {
    const intptr_t old = plat::win::send_message(w, plat::win::WM_SETICON, which, 0);
    if (old) plat::win::destroy_icon(reinterpret_cast<plat::win::hicon>(old));
  }
}

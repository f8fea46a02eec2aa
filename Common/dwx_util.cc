#include "Common/dwx_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "Common/dwx_settings.h"
#include "Common/print_message.h"
#include "platform/os/os.h"
#include "platform/paths/paths.h"
#include "platform/process/process_query.h"
#include "platform/text/text.h"

namespace {

std::mutex g_os_mu;
int32_t g_os_code = 0;
std::wstring g_os_text;

std::string dwx_util_narrow(const std::wstring& w) { return plat::text::wide_to_utf8(w); }
std::wstring dwx_util_wide(const std::string& s) { return plat::text::utf8_to_wide(s); }

const char* edition(uint32_t product) {
  switch (product) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
  }
}

int32_t compute_os(std::string* text) {
  const plat::os::identity_t id = plat::os::identity();
  const uint32_t major = id.reported.major, minor = id.reported.minor, build = id.reported.build;
  print_message(__FILE__, "dwx_util::get_os", 1, "get version: %d, %d, %d", major, minor, build);
  if (id.platform_id != 2 || major <= 4) {
    print_message(__FILE__, "dwx_util::get_os", 1, "This sample does not support this version of Windows.\n");
    return 0;
  }
  const bool workstation = id.product_type == plat::os::kWorkstation;
  const uint16_t suite = id.suite_mask;
  std::string t = "Microsoft ";
  int32_t code = static_cast<int32_t>(major * 10 + minor);
  if (major == 10 && minor == 0) {
    t += workstation ? "Windows 10 " : "Windows Server 2016 ";
    code = 100;
  } else if (major == 6) {
    static const char* const kWs[] = {"Windows Vista ", "Windows 7 ", "Windows 8 ", "Windows 8.1 "};
    static const char* const kSrv[] = {"Windows Server 2008 ", "Windows Server 2008 R2 ",
                                       "Windows Server 2012 ", "Windows Server 2012 R2"};
    if (minor <= 3) t += workstation ? kWs[minor] : kSrv[minor];
    print_message(__FILE__, "dwx_util::get_os", 1, "os ver: %d", code);
    t += edition(id.product_info);
  } else if (major == 5) {
    if (minor == 2) {
      if (suite & 0x2000) t += "Windows Storage Server 2003";
      else if (suite & 0x8000) t += "Windows Home Server";
      else if (workstation && id.architecture == plat::os::kArchAmd64) t += "Windows XP Professional x64 Edition";
      else t += "Windows Server 2003, ";
      if (!workstation) {
        if (id.architecture == plat::os::kArchIa64) {
          if (suite & 0x80) t += "Datacenter Edition for Itanium-based Systems";
          else if (suite & 0x2) t += "Enterprise Edition for Itanium-based Systems";
        } else if (id.architecture == plat::os::kArchAmd64) {
          t += (suite & 0x80) ? "Datacenter x64 Edition"
               : (suite & 0x2) ? "Enterprise x64 Edition" : "Standard x64 Edition";
        } else {
          t += (suite & 0x4000) ? "Compute Cluster Edition"
               : (suite & 0x80) ? "Datacenter Edition"
               : (suite & 0x2) ? "Enterprise Edition"
               : (suite & 0x400) ? "Web Edition" : "Standard Edition";
        }
      }
    } else if (minor == 1) {
      t += "Windows XP ";
      t += (suite & 0x200) ? "Home Edition" : "Professional";
    } else if (minor == 0) {
      t += "Windows 2000 ";
      t += workstation ? "Professional"
           : (suite & 0x80) ? "Datacenter Server"
           : (suite & 0x2) ? "Advanced Server" : "Server";
    }
  }
  if (!id.service_pack.empty()) t += " " + id.service_pack;
  char buf[32];
  std::snprintf(buf, sizeof(buf), " (build %u)", build);
  t += buf;
  if (major > 5) {
    if (id.architecture == plat::os::kArchAmd64) t += ", 64-bit";
    else if (id.architecture == plat::os::kArchX86) t += ", 32-bit";
  }
  *text = t;
  return code;
}

void copy_limited(const std::wstring& src, std::wstring* out, size_t size) {
  if (!out) return;
  *out = size == 0 ? std::wstring() : src.substr(0, size - 1);
}

}  // namespace

// --- version ---

int32_t dwx_util::get_os(std::wstring* text) {
  std::lock_guard<std::mutex> l(g_os_mu);
  if (g_os_code == 0) {
    std::string t;
    const int32_t code = compute_os(&t);
    if (code != 0) {
      g_os_code = code;
      g_os_text = dwx_util_wide(t).substr(0, 255);
    }
  }
  if (text && !g_os_text.empty()) *text = g_os_text;
  return g_os_code;
}

void dwx_util::forget_os_for_test() {
  std::lock_guard<std::mutex> l(g_os_mu);
  g_os_code = 0;
  g_os_text.clear();
}

// --- processes ---

int32_t dwx_util::get_parent_process_id(int32_t pid) {
  const int32_t parent = plat::process::parent_id(pid);
  print_message(__FILE__, "dwx_util::get_parent_process_id", 1, "parent id : %d, %d", pid, parent);
  return parent;
}

bool dwx_util::kill_process(const std::string& name, int32_t session) {
  print_message(__FILE__, "dwx_util::kill_process", 1, "search process: %s", name.c_str());
  std::vector<plat::process::process_entry> list;
  if (!plat::process::enumerate(&list) || list.empty()) return false;
  for (const auto& p : list) {
    if (!plat::process::executable_name_matches(p.exe_name, name)) continue;
    if (session >= 0) {
      const int32_t found = plat::process::session_id(p.pid);
      if (found >= 0) {
        print_message(__FILE__, "dwx_util::kill_process", 1, "get session id: %d, %d", session, found);
        if (found != session) continue;
      }
    }
    std::string image;
    plat::process::image_path(p.pid, &image);
    const int err = plat::process::terminate(p.pid, p.exe_name, 5000);
    if (err != 0) {
      // Not ours to end (or gone): skip it and go on with the others.
      print_message(__FILE__, "dwx_util::kill_process", 1, "skip process: %d, %s, %d", p.pid,
                    image.c_str(), err);
      continue;
    }
    print_message(__FILE__, "dwx_util::kill_process", 1, "kill runing process: %d, %s", p.pid,
                  image.c_str());
  }
  return true;
}

int32_t dwx_util::get_dwm_process(int32_t* pid) {
  const int32_t found = plat::win::dwm_process_id(plat::process::session_id(0));
  if (pid) *pid = found;
  if (found != 0) print_message(__FILE__, "dwx_util::get_dwm_process", 1, "get dwm pid: %d, %p", found, nullptr);
  return found;
}

dwx_util::security_attributes::security_attributes(int kind, uint32_t permissions) {
  if (kind == 1) create_security_attributes(permissions);
}

bool dwx_util::security_attributes::create_security_attributes(uint32_t permissions) {
  // Owner-only: the object's user may use it with the given rights, nobody else.
  permissions_ = permissions;
  mode_ = 0600;
  valid_ = true;
  print_message(__FILE__, "create_security_attributes", 1, "set everyone sa: %d, %d", 0, 0);
  return true;
}

const wchar_t* dwx_util::get_arg_value(const wchar_t* const* args, int count, const wchar_t* name) {
  if (!args || !name) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (args[i] && std::wcscmp(args[i], name) == 0) return i + 1 < count ? args[i + 1] : nullptr;
  }
  return nullptr;
}

// --- desktop composition ---


bool dwx_util::is_desktop_composited() {
  bool on = false;
  if (!plat::win::dwm_is_composition_enabled(&on)) on = false;
  print_message(__FILE__, "dwx_util::is_desktop_composited", 1, "get composition: %d", on ? 1 : 0);
  return on;
}

bool composition_always_on() {
  const int32_t v = dwx_util::get_os();
  return v > 61 || (v == 61 && dwx_util::is_desktop_composited());
}

bool composition_on_vista_or_7() {
  const int32_t v = dwx_util::get_os();
  return (v == 60 || v == 61) && dwx_util::is_desktop_composited();
}

bool dwx_util::enable_desktop_composition(bool on) {
  if (get_os() > 61) {
    print_message(__FILE__, "dwx_util::enable_desktop_composition", 1, "win8 composition is always on.");
    return true;
  }
  print_message(__FILE__, "dwx_util::enable_desktop_composition", 1,
                "enable desktop composition start: %d", on ? 1 : 0);
  int32_t result = -1;
  const bool called = plat::win::dwm_enable_composition(on, &result);
  print_message(__FILE__, "dwx_util::enable_desktop_composition", 1,
                "enable desktop composition end: %x", static_cast<uint32_t>(result));
  return called && result == 0;
}

bool dwx_util::is_window_cloaked(plat::win::hwnd w, const char* label) {
  if (get_os() <= 61 || !plat::win::dwm_available()) return false;
  uint32_t value = 0;
  if (!plat::win::dwm_window_attribute(w, 14, &value, sizeof(value))) value = 0;
  print_message(__FILE__, "dwx_util::is_window_cloaked", 1, "get cloaked: %d, %lx, %s", value,
                static_cast<unsigned long>(w), label ? label : "");
  return value != 0;
}

bool extended_frame_bounds(plat::win::hwnd w, plat::win::rect* out) {
  int32_t r[4];
  if (!out || !plat::win::dwm_window_attribute(w, 9, r, sizeof(r))) return false;
  *out = plat::win::rect{r[0], r[1], r[2], r[3]};
  return true;
}

bool dwx_util::is_task_bar(plat::win::hwnd w) {
  std::string cls;
  plat::win::class_name(w, &cls);
  print_message(__FILE__, "dwx_util::is_task_bar", 1, "is_task_bar window class : %s", cls.c_str());
  return cls == "Shell_TrayWnd" || cls == "Shell_SecondaryTrayWnd";
}

bool bring_window_to_top(plat::win::hwnd w) {
  if (!plat::win::is_window(w)) return false;
  const plat::win::hwnd owner = plat::win::root_owner(w);
  const plat::win::hwnd target = owner ? owner : w;
  if (plat::win::is_iconic(target)) {
    print_message(__FILE__, "bring_window_to_top", 1, "shared window is iconic!");
    plat::win::show_window_async(target, 9 /* restore */);
    plat::win::post_message(target, 0x0112 /* WM_SYSCOMMAND */, 0xF120 /* SC_RESTORE */, 0);
  }
  const bool moved = plat::win::set_window_pos_top(target);
  print_message(__FILE__, "bring_window_to_top", 1, "set top window: %lx, %lx, %d, %d",
                static_cast<unsigned long>(w), static_cast<unsigned long>(owner), moved ? 1 : 0, 0);
  return plat::win::set_foreground_window(target);
}

// --- small queries ---

bool is_local_system() { return plat::process::is_system_account(); }

bool input_desktop_name(std::wstring* out) {
  std::string name;
  if (!out || !plat::win::input_desktop_name(&name)) return false;
  *out = dwx_util_wide(name);
  return true;
}

int file_access(const std::wstring& path, int mode) {
  const std::string p = plat::paths::to_native(dwx_util_narrow(path));
  if (mode == 0) return ::access(p.c_str(), F_OK) == 0 ? 0 : errno;
  const int want = mode == 2 ? W_OK : mode == 4 ? R_OK : (R_OK | W_OK);
  return ::access(p.c_str(), want) == 0 ? 0 : -1;
}

bool path_beside_module(const std::wstring& file_name, std::wstring* out, size_t size) {
  if (!out || size == 0 || file_name.empty()) return false;
  const std::wstring& module = dwx_settings::instance().module_path();
  if (module.empty()) return false;
  const std::string joined = plat::paths::join(plat::paths::dir_name(dwx_util_narrow(module)), dwx_util_narrow(file_name));
  const std::wstring w = dwx_util_wide(joined);
  if (w.size() + 1 > size) return false;
  *out = w;
  return true;
}

bool process_image_name(int32_t pid, std::wstring* out, size_t size) {
  if (!out || pid == 0) return false;
  std::string path;
  if (!plat::process::image_path(pid, &path)) return false;
  copy_limited(dwx_util_wide(path), out, size);
  return true;
}

bool window_process_image_name(plat::win::hwnd w, std::wstring* out, size_t size) {
  uint32_t pid = 0;
  plat::win::window_thread_process_id(w, &pid);
  return process_image_name(static_cast<int32_t>(pid), out, size);
}

bool is_visible_with_area(plat::win::hwnd w) {
  plat::win::rect r;
  return plat::win::is_visible(w) && plat::win::window_rect(w, &r) && !r.empty();
}

bool is_minimized_offscreen(plat::win::hwnd w) {
  plat::win::rect r;
  return plat::win::is_iconic(w) && plat::win::window_rect(w, &r) && r.left <= -32000 && r.top <= -32000;
}

bool class_style_bit16(plat::win::hwnd w) { return (plat::win::class_style(w) & 0x10000) != 0; }
bool is_child(plat::win::hwnd w) { return (plat::win::style(w) & 0x40000000) != 0; }
bool is_layered(plat::win::hwnd w) { return (plat::win::ex_style(w) & 0x80000) != 0; }
bool is_transparent(plat::win::hwnd w) { return (plat::win::ex_style(w) & 0x20) != 0; }
bool is_window(plat::win::hwnd w) { return plat::win::is_window(w); }

bool is_menu(plat::win::hwnd w) {
  std::string cls;
  return plat::win::class_name(w, &cls) && cls == "#32768";
}

bool same_thread(plat::win::hwnd a, plat::win::hwnd b) {
  const uint32_t ta = plat::win::window_thread_process_id(a, nullptr);
  return ta != 0 && ta == plat::win::window_thread_process_id(b, nullptr);
}

bool task_bar_auto_hide() { return (plat::win::app_bar_state() & 1) != 0; }

uint32_t window_process_id(plat::win::hwnd w) {
  uint32_t pid = 0;
  plat::win::window_thread_process_id(w, &pid);
  return pid;
}

int magnifier_window_kind(const std::wstring& class_name, plat::win::hwnd w) {
  std::wstring image;
  if (!window_process_image_name(w, &image, 260)) return 0;
  const std::string file = plat::paths::file_name(plat::paths::to_native(dwx_util_narrow(image)));
  if (!text_equal_nocase(dwx_util_wide(file), L"Magnify.exe")) return 0;
  if (class_name == L"Screen Magnifier Fullscreen Window") return 1;
  if (class_name == L"Screen Magnifier Lens Window") return 2;
  if (class_name == L"Screen Magnifier Window") return 3;
  return 0;
}

bool region_is_empty(const plat::win::region* r) { return plat::win::region_box(r, nullptr) < 2; }

bool region_is_offscreen(const plat::win::region* r) {
  plat::win::rect box;
  return plat::win::region_box(r, &box) == plat::win::kSimpleRegion && box.left < -69999;
}

bool rect_in_region(const plat::win::region* r, const plat::win::rect& rc) {
  return plat::win::rect_in_region(r, rc);
}

bool rect_covers(const plat::win::rect& r, const plat::win::rect& other) {
  return plat::win::rect_covers(r, other);
}

bool same_point(int32_t ax, int32_t ay, int32_t bx, int32_t by) { return ax == bx && ay == by; }

bool text_equal_nocase(const std::wstring& a, const std::wstring& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
    return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
  });
}

double larger_ratio(double a, double b, double c, double d) { return std::max(a / c, b / d); }

void rect_to_size(const plat::win::rect& r, int32_t out[4]) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right - r.left;
  out[3] = r.bottom - r.top;
}

plat::win::rect size_to_rect(const int32_t in[4]) {
  return plat::win::rect{in[0], in[1], in[0] + in[2], in[1] + in[3]};
}

int32_t dib_row_bytes(int32_t width, int32_t bits) { return ((width * bits + 31) / 32) * 4; }

// --- bitmaps ---

namespace {

void le16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void le32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool write_bitmap_file(const std::wstring& path, const bitmap_info& info, const uint8_t* pixels) {
  if (!pixels) return false;
  const size_t palette = info.bit_count <= 15 ? (static_cast<size_t>(4) << info.bit_count) : 0;
  if (info.palette.size() < palette) return false;
  std::vector<uint8_t> h;
  le16(&h, 0x4D42);
  le32(&h, static_cast<uint32_t>(54 + palette + info.size_image));
  le32(&h, 0);
  le32(&h, static_cast<uint32_t>(54 + palette));
  le32(&h, 40);
  le32(&h, static_cast<uint32_t>(info.width));
  le32(&h, static_cast<uint32_t>(info.height));
  le16(&h, info.planes);
  le16(&h, info.bit_count);
  le32(&h, 0);  // no compression
  le32(&h, info.size_image);
  le32(&h, 0);
  le32(&h, 0);
  le32(&h, 0);
  le32(&h, 0);
  h.insert(h.end(), info.palette.begin(), info.palette.begin() + static_cast<long>(palette));
  const std::string p = plat::paths::to_native(dwx_util_narrow(path));
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(pixels, 1, info.size_image, f) == info.size_image;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool dump_image_rect(int index, const std::wstring& name, const plat::win::rect& r,
                     const uint8_t* pixels) {
  dwx_settings& s = dwx_settings::instance();
  if (s.image_folder().empty() || r.empty()) return false;
  char file[512];
  std::snprintf(file, sizeof(file), "%s-%s-%d-(%d, %d, %d, %d).bmp", dwx_util_narrow(name).c_str(),
                dwx_util_narrow(s.start_stamp()).c_str(), index, r.left, r.top, r.right, r.bottom);
  // The name must stay one file name inside the image folder.
  for (char& c : file) {
    if (c == '/' || c == '\\') c = '_';
  }
  bitmap_info info;
  info.width = r.right - r.left;
  info.height = r.top - r.bottom;
  info.bit_count = 32;
  info.size_image = static_cast<uint32_t>((r.bottom - r.top) * (r.right - r.left) * 4);
  return write_bitmap_file(dwx_util_wide(plat::paths::join(dwx_util_narrow(s.image_folder()), file)), info, pixels);
}

// --- aligned buffers ---

void* aligned_new(size_t length) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(length + 64));
  if (!block) return nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(block) + 8;
  p = (p + 63) & ~static_cast<uintptr_t>(63);
  reinterpret_cast<void**>(p)[-1] = block;
  return reinterpret_cast<void*>(p);
}

void aligned_delete(void* p) {
  if (p) std::free(static_cast<void**>(p)[-1]);
}

// --- log dumps ---

void debug_output_window(const char* label, plat::win::hwnd w) {
  const char* l = label ? label : "";
  std::string title, cls;
  plat::win::window_text(w, &title);
  plat::win::class_name(w, &cls);
  std::wstring module;
  window_process_image_name(w, &module, 260);
  const unsigned long h = static_cast<unsigned long>(w);
  print_message(__FILE__, "debug_output_window", 1, "%s(%lx)-tilte:%s", l, h, title.c_str());
  print_message(__FILE__, "debug_output_window", 1, "%s(%lx)-class:%s", l, h, cls.c_str());
  print_message(__FILE__, "debug_output_window", 1, "%s(%lx)-mod:%s", l, h, dwx_util_narrow(module).c_str());
}

void debug_output_region(const char* label, const plat::win::region* r) {
  if (!r) return;
  const char* l = label ? label : "";
  plat::win::rect box;
  const int type = plat::win::region_box(r, &box);
  const int count = static_cast<int>(r->rects.size());
  const int size = 32 + 16 * count;
  print_message(__FILE__, "debug_output_region", 1,
                "%s:region[%p, %d], type(%d), count(%d), rect(%d, %d, %d, %d)", l,
                static_cast<const void*>(r), size, type, count, box.left, box.top, box.right,
                box.bottom);
  char sub[300];
  for (int i = 0; i < count; ++i) {
    std::snprintf(sub, sizeof(sub), "%s(%d)", l, i);
    const auto& x = r->rects[static_cast<size_t>(i)];
    debug_output_rect(sub, x.left, x.top, x.right, x.bottom);
  }
}

// dwx_util - the Common library's utilities around the operating system: the Windows version
// code other parts branch on, process utilities (terminate by name, parent, sessions), window
// and desktop queries, bitmap dumps and the command-line switch lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace dwx_util {

// The version code: major * 10 + minor (51 XP, 61 Windows 7, 100 Windows 10), 0 when unknown;
// computed once. *text (when given) receives the product text, at most 255 characters.
int32_t get_os(std::wstring* text = nullptr);
// Test hook: forgets the kept version so the next get_os computes it again.
void forget_os_for_test();

// The parent's id (0: this process), 0 when unavailable; logs "parent id : %d, %d".
int32_t get_parent_process_id(int32_t pid);

// Ends every process whose executable name is `name` (session -1: any session; otherwise only
// those of that POSIX session). A process that cannot be signalled is skipped and the walk goes
// on. True when the process list was walked, false when it could not be read or was empty.
bool kill_process(const std::string& name, int32_t session);

// The desktop window manager's process of the caller's session: its id, or 0 (none here).
int32_t get_dwm_process(int32_t* pid);

// Access rights for a shared-memory object, as plat::shm is to apply them: kind 1 (the
// system's "everyone" attributes) records owner-only access (0600), any other kind none.
class security_attributes {
 public:
  security_attributes(int kind, uint32_t permissions);
  bool create_security_attributes(uint32_t permissions);
  bool valid() const { return valid_; }
  uint32_t mode() const { return mode_; }  // file mode bits for the object, 0 when not set
  uint32_t permissions() const { return permissions_; }

 private:
  bool valid_ = false;
  uint32_t mode_ = 0;
  uint32_t permissions_ = 0;
};

// The argument after the first one equal to `name` (exact comparison), or null when the switch
// is missing or last.
const wchar_t* get_arg_value(const wchar_t* const* args, int count, const wchar_t* name);

bool is_desktop_composited();
bool enable_desktop_composition(bool on);
bool is_window_cloaked(plat::win::hwnd w, const char* label);
bool is_task_bar(plat::win::hwnd w);
void load_dwm_functions();
void unload_dwm_functions();

}  // namespace dwx_util

bool is_local_system();
bool input_desktop_name(std::wstring* out);
// Mode 0: existence (0 or an errno value); 2, 4, 6 (write, read, both) and others (all): 0 when
// the file or folder grants that access, -1 otherwise.
int file_access(const std::wstring& path, int mode);
bool path_beside_module(const std::wstring& file_name, std::wstring* out, size_t size);
bool process_image_name(int32_t pid, std::wstring* out, size_t size);
bool window_process_image_name(plat::win::hwnd w, std::wstring* out, size_t size);

bool composition_always_on();
bool composition_on_vista_or_7();
bool extended_frame_bounds(plat::win::hwnd w, plat::win::rect* out);
bool bring_window_to_top(plat::win::hwnd w);

bool is_visible_with_area(plat::win::hwnd w);
bool is_minimized_offscreen(plat::win::hwnd w);
bool class_style_bit16(plat::win::hwnd w);
bool is_child(plat::win::hwnd w);
bool is_layered(plat::win::hwnd w);
bool is_transparent(plat::win::hwnd w);
bool is_window(plat::win::hwnd w);
bool is_menu(plat::win::hwnd w);
bool same_thread(plat::win::hwnd a, plat::win::hwnd b);
bool task_bar_auto_hide();
uint32_t window_process_id(plat::win::hwnd w);
int magnifier_window_kind(const std::wstring& class_name, plat::win::hwnd w);
bool region_is_empty(const plat::win::region* r);
bool region_is_offscreen(const plat::win::region* r);
bool rect_in_region(const plat::win::region* r, const plat::win::rect& rc);
bool rect_covers(const plat::win::rect& r, const plat::win::rect& other);
bool same_point(int32_t ax, int32_t ay, int32_t bx, int32_t by);
bool text_equal_nocase(const std::wstring& a, const std::wstring& b);
double larger_ratio(double a, double b, double c, double d);
void rect_to_size(const plat::win::rect& r, int32_t out[4]);
plat::win::rect size_to_rect(const int32_t in[4]);
int32_t dib_row_bytes(int32_t width, int32_t bits_per_pixel);

// A bitmap information header (BITMAPINFOHEADER fields) with its palette.
struct bitmap_info {
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t planes = 1;
  uint16_t bit_count = 32;
  uint32_t size_image = 0;
  std::vector<uint8_t> palette;  // 4 * 2^bit_count bytes for bit counts up to 15
};
// Writes a .bmp file (14-byte file header, 40-byte information header, palette, pixels).
bool write_bitmap_file(const std::wstring& path, const bitmap_info& info, const uint8_t* pixels);
// Dumps a 32-bit picture of the rectangle when the settings' image dumps are on.
bool dump_image_rect(int index, const std::wstring& name, const plat::win::rect& r,
                     const uint8_t* pixels);

// 64-byte aligned buffers.
void* aligned_new(size_t length);
void aligned_delete(void* p);

// Log dumps of a window and a region.
void debug_output_window(const char* label, plat::win::hwnd w);
void debug_output_region(const char* label, const plat::win::region* r);

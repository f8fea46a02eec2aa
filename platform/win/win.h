// plat::win - windows, desktops and desktop composition as the system's code queries them.
//
// This is the headless back end: the process has no windows, no input desktop, no task bar
// and no desktop window manager, and every query answers as a Windows system without them
// would (no window is a window, the composition functions are not available). Regions are
// real: rectangle lists with the region calls' results. A drawing back end joins later
// behind the same names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::win {

using hwnd = uintptr_t;  // a window handle; 0 is none

struct rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// Window queries (IsWindow, GetClassName, GetWindowText, GetWindowRect, IsWindowVisible,
// IsIconic, GetWindowLong(GWL_STYLE / GWL_EXSTYLE), GetClassLong(GCL_STYLE),
// GetWindowThreadProcessId, GetAncestor(GA_ROOTOWNER)).
bool is_window(hwnd w);
bool class_name(hwnd w, std::string* out);
bool window_text(hwnd w, std::string* out);
bool window_rect(hwnd w, rect* out);
bool is_visible(hwnd w);
bool is_iconic(hwnd w);
uint32_t style(hwnd w);
uint32_t ex_style(hwnd w);
uint32_t class_style(hwnd w);
// The creating thread's id (0 when unknown) and process id through *pid.
uint32_t window_thread_process_id(hwnd w, uint32_t* pid);
hwnd root_owner(hwnd w);

// Window actions; false when there is no such window.
bool show_window_async(hwnd w, int command);
bool post_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
bool set_window_pos_top(hwnd w);  // to the top of the stacking order, not moved or sized
bool set_foreground_window(hwnd w);

// The application bar's state (ABM_GETSTATE): 0 without a task bar.
uint32_t app_bar_state();

// The input desktop's name; false when there is no input desktop to open.
bool input_desktop_name(std::string* out);

// Desktop composition (dwmapi.dll): whether the desktop window manager's functions are
// available. Without them every composition query answers "no".
bool dwm_available();
bool dwm_is_composition_enabled(bool* enabled);
bool dwm_enable_composition(bool on, int32_t* result);
bool dwm_window_attribute(hwnd w, uint32_t attribute, void* out, uint32_t size);
// The desktop window manager's process in a session; 0 when there is none.
int32_t dwm_process_id(int32_t session);

// Regions (HRGN) as rectangle lists.
struct region {
  std::vector<rect> rects;
};
constexpr int kRegionError = 0;
constexpr int kNullRegion = 1;
constexpr int kSimpleRegion = 2;
constexpr int kComplexRegion = 3;
// GetRgnBox: the type and the bounding box.
int region_box(const region* r, rect* box);
// RectInRegion: any overlap.
bool rect_in_region(const region* r, const rect& rc);
// SubtractRect-style cover test: nothing of `other` is left once `r` is taken away.
bool rect_covers(const rect& r, const rect& other);

}  // namespace plat::win

PLAT_API_END

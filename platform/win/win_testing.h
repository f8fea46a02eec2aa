// Test hooks and back-end choice of plat::win: the monitor list, the remote-session metric,
// the X11 back end, and reading a window's pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/win/win.h"

PLAT_API_BEGIN

namespace plat::win {

// The monitors MonitorFromRect and GetSystemMetrics answer from (the first primary one is the
// screen). Default: one primary monitor of 1920 x 1080 at (0, 0); the X11 back end sets the
// display's screen.
void set_monitors_for_testing(const std::vector<monitor_info>& monitors);
void set_remote_session_for_testing(bool remote);
// Desktop composition answers "on" (dwm_is_composition_enabled) while set.
void set_dwm_composition_for_testing(bool on);

// Chooses the X11 back end for top-level windows created from now on: they become X11 windows
// on the display (empty: $DISPLAY), exposure becomes WM_PAINT and window DCs reach the server
// when released. False when the display cannot be opened. Unit tests never call it.
bool use_x11_display(const std::string& display);
// Closes the X11 back end's connection: windows created from now on stay in memory again and the
// monitors are the default ones. For a test whose own X server stops before the program ends;
// its X11 windows must be destroyed first.
void leave_x11_display();
// The X11 window id of a window (0: in memory or none).
unsigned long x11_window_id(hwnd w);
// XSync on the back end's connection (everything drawn so far reached the server).
void x11_sync();

// The screen's resolution in dots per inch: with the X11 back end, the server's Xft.dpi resource
// when set, else the screen's size in pixels over its size in millimetres, rounded; 96 without a
// display. A headless setting (0 clears it) overrides both, for tests of scaled layouts.
void screen_dpi(int32_t* x, int32_t* y);
void set_screen_dpi_for_testing(int32_t dpi);

// A copy of the window's surface: width x height pixels 0xAARRGGBB (BGRA bytes), top row first.
bool window_pixels(hwnd w, std::vector<uint32_t>* out, int32_t* width, int32_t* height);
// Writes the window's surface as a PNG file.
bool save_window_png(hwnd w, const std::string& path);

// Windows of other processes: the log lines of plat::win (level, text) go to the hook instead
// of standard error while one is set; the window folder as a window would publish into it
// (empty, with the rule it fails, when it is refused); the messages waiting in a thread's
// queue (sent and posted).
void set_log_hook_for_testing(std::function<void(int, const std::string&)> hook);
std::string window_folder_for_testing(std::string* error);
size_t queued_message_count_for_testing(uint32_t thread);

// The recording back end: every draw of the GDI (text_out, draw_text, rectangle, fill_rect, bit_blt,
// stretch_blt), of the GDI+ subset (draw_string) and every update_layered_window is handed to
// the hook, with its position and, for texts, the measured width and the font, so tests check
// layouts by their numbers. window is the window a window DC draws into, 0 for memory DCs and
// GDI+ pictures. Drawing still happens.
struct draw_record {
  hwnd window = 0;
  std::string op;
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::wstring text;
  double text_width = 0;
  std::string family;
  double font_size = 0;
  bool bold = false;
  uint32_t colour = 0;  // COLORREF; 0xFFFFFFFF for none
  int32_t pen_width = 0;
};
void set_draw_recorder_for_testing(std::function<void(const draw_record&)> hook);


// Back to Windows' default colour scheme with the high-contrast setting off (nobody is told).
void reset_system_colors_for_testing();

}  // namespace plat::win

PLAT_API_END

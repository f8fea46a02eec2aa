// The receiver's main window as the rest of Skylent drives it: `if_main_window`, one per
// process, reached through main_window::instance().
#pragma once

#include <cstdint>

class video_render_content_sink;

// Three UTF-8 texts (or null): title, artist, album.
struct sk_song_info {
  const char* title = nullptr;
  const char* artist = nullptr;
  const char* album = nullptr;
};

struct sk_window_rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The largest side of a window or picture a caller's block may ask for (an 8K display fits):
// every window holds its pixels in memory, so a rectangle past it is refused before anything
// is made for it.
constexpr int32_t kMaxWindowSide = 8192;
// How far from the origin a corner may lie (well past any desktop of several displays).
constexpr int32_t kMaxWindowCorner = 65536;
// Whether a rectangle from a caller's block can be made a window of: sides 0..kMaxWindowSide
// and a corner within kMaxWindowCorner, so the right and bottom edges stay far inside 32 bits.
constexpr bool window_rect_fits(const sk_window_rect& r) {
  return r.width >= 0 && r.height >= 0 && r.width <= kMaxWindowSide && r.height <= kMaxWindowSide &&
         r.x >= -kMaxWindowCorner && r.x <= kMaxWindowCorner && r.y >= -kMaxWindowCorner &&
         r.y <= kMaxWindowCorner;
}

class if_main_window {
 public:
  virtual uintptr_t create() = 0;                                             // 0
  virtual void load_theme() = 0;                                              // 1
  virtual void* get_render_target() = 0;                                      // 2
  virtual void set_sharing_data_handler(video_render_content_sink* l) = 0;   // 3
  virtual bool show_render(bool show, int32_t type) = 0;                      // 4
  virtual bool will_render_hide(int32_t type) = 0;                            // 5
  virtual void set_passcode(const char* text, int32_t length) = 0;            // 6
  virtual bool show_password_window(const char* text, int32_t length) = 0;    // 7
  virtual bool hide_password_window() = 0;                                    // 8
  virtual void set_service_name(const wchar_t* text, int32_t length) = 0;     // 9
  virtual void set_wifi_name(const char* text, int32_t length) = 0;           // 10
  virtual void set_sender_name(const wchar_t* text, int32_t flag) = 0;        // 11
  virtual void show_song_info(const sk_song_info* song) = 0;                  // 12
  virtual void show_message(const wchar_t* text, int32_t kind) = 0;           // 13
  virtual void reset_view() = 0;                                              // 14
  virtual uintptr_t get_hwnd() = 0;                                           // 15
  virtual bool show_window(int32_t view, bool foreground) = 0;                // 16
  virtual bool set_screen_rect(const sk_window_rect* rect) = 0;               // 17
  virtual bool set_option(int32_t code, int32_t value) = 0;                   // 18
  virtual bool is_visible() = 0;                                              // 19
  virtual bool is_window() = 0;                                               // 20
  virtual int32_t add_window(const sk_window_rect* rect) = 0;                 // 21
  virtual bool remove_window(int32_t id) = 0;                                 // 22
  virtual bool attach_render(int32_t id, bool attach) = 0;                    // 23
  virtual bool move_window(int32_t id, const sk_window_rect* rect) = 0;       // 24
  virtual bool show_render_window(int32_t id, bool show) = 0;                 // 25
  virtual void* get_render_of_render_window(int32_t id) = 0;                  // 26
  virtual ~if_main_window() = default;                                        // 27
};

class video_render_sink;

namespace main_window {
if_main_window* instance();
// The process frame tells that every thread that calls the main window has ended (the RPC
// server stopped, the receiver instances run down): only then is the object destroyed at exit.
void callers_stopped();

// Tests: the main render's size sink (picture sizes), the song panel's size as if a song were
// shown, and the instruction window's handle.
video_render_sink* video_size_sink_for_testing();
void set_song_panel_for_testing(int32_t width, int32_t height);
uintptr_t instruction_window_for_testing();
uintptr_t password_window_for_testing();
uintptr_t message_dialog_for_testing();
// The message dialog's control (1 OK, 1000 icon, 1001 text) and the icon it shows (16 error,
// 48 warning, 0 none).
uintptr_t message_dialog_item_for_testing(int32_t id);
int32_t message_dialog_icon_for_testing();
// Tests: closes every video window and returns once the controller's thread has handled every
// request made before (so what a request allocates happens inside the caller's step).
void close_video_windows_for_testing();
}  // namespace main_window

// Cleared by the process frame when the program was started without arguments (standalone).
void set_launched_with_arguments(bool value);
bool launched_with_arguments();

// Messages of the main window.
constexpr uint32_t kMsgSetWindowSize = 0x400 + 10;   // 1034
constexpr uint32_t kMsgCloseWindow = 0x400 + 11;     // 1035
constexpr uint32_t kMsgResetToOriginal = 0x400 + 12; // 1036
constexpr uint32_t kMsgLoadTheme = 0x400 + 13;       // 1037
constexpr uint32_t kMsgSetScreenRect = 0x400 + 14;   // 1038
constexpr uint32_t kMsgHideWindow = 0x400 + 15;      // 1039

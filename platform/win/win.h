// plat::win - windows, message queues, desktops and desktop composition.
//
// Windows of this process are real: classes with window procedures, per-thread message queues
// (posted and sent messages, WM_PAINT from invalidation, WM_TIMER on plat::clock), message-only
// windows and software surfaces for drawing (gdi.h). Top-level windows are in-memory surfaces,
// or X11 windows once the process chose the X11 back end (win_testing.h). Handles come from one
// table with generations, so a stale or foreign handle fails cleanly on any thread. Handles of
// other processes are unknown here: the desktop, task bar and desktop window manager answer as a
// Windows system without them would. Regions are rectangle lists with the region calls' results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::sync {
class waitable;
}

namespace plat::win {

using hwnd = uintptr_t;  // a window handle; 0 is none
struct icon_t;
using hcursor = icon_t*;  // cursors are icons with a hot spot (gdi.h)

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

// ---- Window classes, windows and message queues ----

// Messages and values the system uses.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_NCCREATE = 0x0081;
// WM_SETICON answers the icon it replaces, WM_GETICON the icon set (default window procedure).
constexpr uint32_t WM_GETICON = 0x007F;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uintptr_t ICON_SMALL = 0;
constexpr uintptr_t ICON_BIG = 1;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_TIMER = 0x0113;
// wparam: bits per pixel; lparam: width in the low word, height in the high word.
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_ID = -12;  // a child window's control id (what WM_COMMAND notifications carry)
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;
constexpr uintptr_t SIZE_RESTORED = 0;
// The parent of message-only windows.
inline const hwnd HWND_MESSAGE = static_cast<hwnd>(-3);

using wndproc = intptr_t (*)(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct wnd_class {
  uint32_t style = 0;
  wndproc proc = nullptr;
  void* instance = nullptr;
  std::wstring class_name;
  hcursor cursor = nullptr;  // the class cursor (WM_SETCURSOR's default); null: none
};

// What WM_NCCREATE and WM_CREATE carry in lparam (CREATESTRUCT).
struct create_struct {
  void* create_params = nullptr;
  void* instance = nullptr;
  hwnd parent = 0;
  int32_t cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const wchar_t* name = nullptr;
  const wchar_t* class_name = nullptr;
  uint32_t ex_style = 0;
};

struct point {
  int32_t x = 0, y = 0;
};

struct msg {
  hwnd window = 0;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  uint32_t time = 0;
  point pt;  // the pointer's screen position when the message was posted
};

// RegisterClassW: the class atom, 0 when the name is taken for that instance or has no procedure.
uint16_t register_class(const wnd_class& c);
bool unregister_class(const std::wstring& class_name, void* instance);
// CreateWindowExW: WM_NCCREATE, WM_CREATE (lparam: create_struct*) and WM_SIZE reach the procedure
// before it returns; 0 when the class is unknown or WM_NCCREATE/WM_CREATE refused. parent
// HWND_MESSAGE makes a message-only window (no surface, never visible).
hwnd create_window_ex(uint32_t ex_style, const std::wstring& class_name, const std::wstring& title,
                      uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, hwnd parent,
                      void* instance, void* param);
// DestroyWindow (the creating thread only): WM_DESTROY and WM_NCDESTROY, then the handle is dead.
bool destroy_window(hwnd w);
intptr_t def_window_proc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
// GetWindowLongPtrW / SetWindowLongPtrW for GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA; 0 otherwise.
intptr_t get_window_long_ptr(hwnd w, int index);
intptr_t set_window_long_ptr(hwnd w, int index, intptr_t value);
// GetClientRect: (0, 0, width, height).
bool get_client_rect(hwnd w, rect* out);
// MapWindowPoints: from one window's client coordinates to another's (0: the screen); the
// horizontal and vertical offset packed as LOWORD/HIWORD, 0 on failure.
int32_t map_window_points(hwnd from, hwnd to, point* points, uint32_t count);
bool show_window(hwnd w, int command);
// MoveWindow / SetWindowPos(move and size): WM_SIZE when the size changed.
bool move_window(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
// InvalidateRect (any thread): adds the rectangle (null: the whole client area) to the update
// region; the owner thread's queue then yields one WM_PAINT once no posted message waits.
bool invalidate_rect(hwnd w, const rect* r, bool erase);
bool validate_rect(hwnd w, const rect* r);
// GetUpdateRect: the update region's bounds; false when it is empty.
bool get_update_rect(hwnd w, rect* out);
// UpdateWindow: sends WM_PAINT at once when the update region is not empty.
bool update_window(hwnd w);

// GetMessageW: blocks for a message of the calling thread; 0 for WM_QUIT, 1 otherwise.
int get_message(msg* m, hwnd filter, uint32_t min, uint32_t max);
// PeekMessageW: true when a message was there (removed with PM_REMOVE).
bool peek_message(msg* m, hwnd filter, uint32_t min, uint32_t max, uint32_t remove);
intptr_t dispatch_message(const msg* m);
bool translate_message(const msg* m);
// SendMessageW: the same thread calls the procedure; another thread's window gets the message
// through its queue and the caller waits until that thread has handled it. 0 for a dead window.
intptr_t send_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
void post_quit_message(int exit_code);
// FindWindowExW for this process's child windows: the next child of `parent` after `after` (0:
// the first) whose class (without regard to case) and title match; a null argument matches any.
hwnd find_child_window(hwnd parent, hwnd after, const wchar_t* class_name, const wchar_t* title);
// GetParent: the parent of a child window, the owner of a popup; 0 for none.
hwnd get_parent(hwnd w);
// SetCapture / ReleaseCapture / GetCapture: the window of this process that takes the mouse:
// every pointer message goes to it (in its client coordinates, even outside it) until released.
hwnd set_capture(hwnd w);
bool release_capture();
hwnd get_capture();
// ---- Pointer and keyboard input ----
// With the X11 back end the server's pointer events become the mouse messages 512-526 of the
// window under the pointer (the deepest visible, enabled child of the top-level window, a
// disabled child's parent taking its input, as WindowFromPoint finds it) with client
// coordinates, or of the capturing window while one holds the capture; each is preceded by
// WM_SETCURSOR (wparam the window, lparam HTCLIENT | message << 16). Keys go to the focus
// window when it is one of the top-level window's (else the top-level window itself).
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_INPUTLANGCHANGE = 0x0051;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;  // wparam: delta (multiples of 120) << 16 | keys; lparam: screen
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
constexpr uint32_t WM_MOUSEFIRST = 0x0200;
constexpr uint32_t WM_MOUSELAST = 0x020E;
constexpr uint32_t WM_APP = 0x8000;
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;
constexpr uintptr_t MK_XBUTTON1 = 0x0020;
constexpr uintptr_t MK_XBUTTON2 = 0x0040;
constexpr int16_t WHEEL_DELTA = 120;
constexpr intptr_t HTCLIENT = 1;
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t WS_EX_LEFT = 0x00000000;
// SetFocus: one focus window for the process (the pointer and keyboard are the process's own
// here). WM_KILLFOCUS (wparam the new window) reaches the old one and then WM_SETFOCUS (wparam the
// old window) the new one, each sent (a window of another thread handles it before this returns).
// The previous focus window, 0 when none or when w is neither 0 nor an enabled window (nothing
// changes then).
hwnd set_focus(hwnd w);
hwnd get_focus();
// EnableWindow: sets or clears WS_DISABLED and sends WM_ENABLE on a change; disabling the focus
// window takes the focus away (WM_KILLFOCUS). True when the window was disabled before.
bool enable_window(hwnd w, bool enable);
bool is_window_enabled(hwnd w);
// GetCursorPos: the pointer on the screen (the X server's with the X11 back end, else where the
// last input or set_cursor_pos put it). SetCursorPos moves it (warps the X pointer).
bool get_cursor_pos(point* out);
bool set_cursor_pos(int32_t x, int32_t y);
// WindowFromPoint: the deepest visible, enabled window of this process at a screen point (a
// disabled child answers its parent); 0 when none.
hwnd window_from_point(point p);
// GetMessageTime / GetMessagePos of the last message the calling thread took from its queue:
// the plat::clock tick and the pointer's screen position (x in the low 16 bits, y in the high).
uint32_t get_message_time();
uint32_t get_message_pos();
// PostThreadMessageW: a message without a window at the end of the thread's queue; false (last
// error ERROR_INVALID_THREAD_ID) when that thread has no message queue yet. A thread has a
// queue once it has looked for messages (peek_message, get_message) or owned a window.
constexpr uint32_t ERROR_INVALID_THREAD_ID = 1444;
bool post_thread_message(uint32_t thread, uint32_t message, uintptr_t wparam, intptr_t lparam);
// SendNotifyMessageW: on the window's own thread the procedure runs now; for a window of
// another thread the message is queued as a sent one and nobody waits for its answer.
bool send_notify_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
// SetWindowTextW / GetWindowTextW of this process's windows (mirrored to the X11 window's name).
bool set_window_text(hwnd w, const std::wstring& text);
bool get_window_text_w(hwnd w, std::wstring* out);
// More messages, show commands and control ids the receiver's windows use.
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr uintptr_t IDOK = 1;
constexpr uintptr_t IDCANCEL = 2;
// SetPropW / GetPropW / RemovePropW on this process's windows (0 when not set); with the X11
// back end each is mirrored as a CARDINAL property of that name on the X11 window.
bool set_prop(hwnd w, const std::wstring& name, intptr_t value);
intptr_t get_prop(hwnd w, const std::wstring& name);
intptr_t remove_prop(hwnd w, const std::wstring& name);
// SetTimer / KillTimer on the window's thread: WM_TIMER with wparam = id every `ms`
// milliseconds of plat::clock (the fake clock included).
uintptr_t set_timer(hwnd w, uintptr_t id, uint32_t ms);
bool kill_timer(hwnd w, uintptr_t id);
// The id window_thread_process_id answers for windows of the calling thread.
uint32_t current_thread_id();
// What the system does after a display mode change: WM_DISPLAYCHANGE (bits per pixel, width and
// height of the new mode) to every top-level window of this process, message-only ones
// excepted. Like SendNotifyMessageW: windows of the calling thread handle it before this
// returns, those of other threads when their thread next takes its messages (nobody waits for
// them). The number of windows it went to.
int broadcast_display_change(uint32_t bits_per_pixel, int32_t width, int32_t height);

// ---- The system's "Edit" control ----
// Windows of the class "Edit" (there for every instance, as the system's own classes are) are
// single-line edit boxes: the text (WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH), a caret with a
// selection (EM_GETSEL, EM_SETSEL), typed characters (WM_CHAR: printable ones replace the
// selection or go in at the caret up to the limit, backspace takes the character before the
// caret), WM_KEYDOWN (left, right, home, end, delete), the password mode (ES_PASSWORD,
// EM_SETPASSWORDCHAR) and the read-only mode (ES_READONLY, EM_SETREADONLY), the limit
// (EM_LIMITTEXT, 32767 by default) and the font (WM_SETFONT, WM_GETFONT). Every change of the
// text tells the parent WM_COMMAND (control id (GWLP_ID) in the low word, EN_CHANGE in the high
// word, lparam the edit). WM_PAINT fills the background with the brush the parent answers to
// WM_CTLCOLOREDIT (wparam the DC, lparam the edit; white without one), draws the text (the
// password character in its place) and, while the edit has the focus (WM_SETFOCUS until
// WM_KILLFOCUS), the caret. Text the edit lets go of is overwritten in memory, so a password
// does not linger.
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t EM_GETSEL = 0x00B0;
constexpr uint32_t EM_SETSEL = 0x00B1;
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint16_t EN_CHANGE = 0x0300;
constexpr uintptr_t VK_BACK = 0x08;
constexpr uintptr_t VK_END = 0x23;
constexpr uintptr_t VK_HOME = 0x24;
constexpr uintptr_t VK_LEFT = 0x25;
constexpr uintptr_t VK_RIGHT = 0x27;
constexpr uintptr_t VK_DELETE = 0x2E;
// The caret's x in the edit's client area (where WM_PAINT draws it); -1 for no such edit.
int32_t edit_caret_x(hwnd edit);

// Superclassing and the rest of the edit's messages. A class built on "Edit" takes the system
// procedure from get_class_info(nullptr, L"Edit", ...) and hands it every message it does not
// handle itself through call_window_proc (CallWindowProcW), WM_NCCREATE and WM_NCDESTROY
// included. Ctrl+A (WM_CHAR 1) selects everything; Ctrl+C, Ctrl+V and Ctrl+X (3, 22, 24) send
// the edit WM_COPY, WM_PASTE and WM_CUT. EM_REPLACESEL replaces the selection (cut to the limit), WM_PASTE puts the
// clipboard's CF_UNICODETEXT there the same way (its first line only: the edit has one), WM_CUT,
// WM_COPY and WM_CLEAR work on the selection, EM_SETMODIFY / EM_GETMODIFY keep the modified flag
// (set by the user's changes, cleared by WM_SETTEXT), EM_SETMARGINS (EC_LEFTMARGIN,
// EC_RIGHTMARGIN: left in the low word of lparam, right in the high) moves the text in from the
// sides. Every change of the text sends the parent EN_UPDATE and then EN_CHANGE. WM_PAINT asks
// the parent with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT while the edit is read-only or
// disabled (WS_DISABLED), and draws the text in the colour the DC has after that question
// (black unless the parent set one). A disabled edit takes no typed characters.
intptr_t call_window_proc(wndproc proc, hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t ES_CENTER = 0x0001;
constexpr uint32_t ES_NUMBER = 0x2000;
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr uint32_t EM_GETMODIFY = 0x00B8;
constexpr uint32_t EM_SETMODIFY = 0x00B9;
constexpr uint32_t EM_REPLACESEL = 0x00C2;
constexpr uint32_t EM_SETMARGINS = 0x00D3;
constexpr uint32_t EM_GETMARGINS = 0x00D4;
constexpr uintptr_t EC_LEFTMARGIN = 0x0001;
constexpr uintptr_t EC_RIGHTMARGIN = 0x0002;
constexpr uint16_t EN_UPDATE = 0x0400;
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_UP = 0x26;
constexpr uintptr_t VK_DOWN = 0x28;

// The on-screen keyboard: a text field asks for it when the user taps into it and dismisses it
// when the tap lands elsewhere. No keyboard is shown here; every request is recorded (window,
// show or dismiss) for tests to read.
struct on_screen_keyboard_request {
  hwnd window = 0;
  bool show = false;
};
void request_on_screen_keyboard(hwnd w, bool show);
std::vector<on_screen_keyboard_request> on_screen_keyboard_requests_for_testing();
void clear_on_screen_keyboard_requests_for_testing();

// ---- Windows of other processes, and messages between processes ----
//
// Every top-level window (no parent, not message-only) is published: it listens on a Unix
// socket named by its handle in a private folder of the runtime folder, so every process of
// the same user finds it and posts or sends to it; processes of other users never reach it
// (both ends check the other's user). Handles of published windows are the same number in
// every process and fit in 32 bits. Parameters travel as values; WM_COPYDATA's bytes are
// copied to the receiver, which sees them through a copy_data_struct valid during the call.

constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t SMTO_NORMAL = 0x0000;
constexpr uint32_t SMTO_BLOCK = 0x0001;
constexpr uint32_t SMTO_ABORTIFHUNG = 0x0002;
constexpr int GWL_WNDPROC = -4;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr uint32_t MSGFLT_ADD = 1;
constexpr uint32_t MSGFLT_REMOVE = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_MESSAGE_SYNC_ONLY = 1159;
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_TIMEOUT = 1460;
// The most bytes one WM_COPYDATA carries between processes.
constexpr uint32_t kMaxCopyData = 16u << 20;

// COPYDATASTRUCT: dwData, cbData, lpData. Between processes lpData points to a copy of
// exactly cbData bytes (null for 0) followed by one zero byte that cbData does not count.
struct copy_data_struct {
  uintptr_t data = 0;
  uint32_t size = 0;
  const void* bytes = nullptr;
};

// GetLastError after the calls of this section that fail.
uint32_t last_error();

// FindWindowW: the first top-level window of the user whose class (without regard to case)
// and title (exactly) match; a null argument matches any. 0 when there is none.
hwnd find_window(const wchar_t* class_name, const wchar_t* title);
// EnumWindows: every top-level window of the user until the callback answers false.
using enum_windows_proc = bool (*)(hwnd w, intptr_t lparam);
bool enum_windows(enum_windows_proc proc, intptr_t lparam);
// GetClassNameW: the class name as registered, cut to max_count - 1 characters and
// zero-terminated; the characters copied, 0 on failure.
int get_class_name(hwnd w, wchar_t* buffer, int max_count);
// SendMessageTimeoutW: true with *result on success; false (last error ERROR_TIMEOUT at the
// time-out, or at once for a hung window with SMTO_ABORTIFHUNG) on failure.
bool send_message_timeout(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t flags,
                          uint32_t timeout_ms, intptr_t* result);
// How long SendMessageW waits for a window of another process before it answers 0 (Windows
// would wait for ever). Default 30 s.
void set_cross_process_send_timeout(uint32_t ms);
// RegisterWindowMessageW: one id in 0xC000-0xFFFF per name (without regard to case) in every
// process of the user; 0 on failure.
uint32_t register_window_message(const std::wstring& name);
// ChangeWindowMessageFilter: answers success and changes nothing (only the user's own
// processes reach a window).
bool change_window_message_filter(uint32_t message, uint32_t flag);
// GetClassInfoW by instance and name.
bool get_class_info(void* instance, const std::wstring& class_name, wnd_class* out);

// The calling thread's queue as a descriptor: readable while the queue may hold work (sent,
// posted, paint, timer). dispatch_queued_messages dispatches what is there in the queue's
// order and answers true (with the code) when it took WM_QUIT.
int queue_descriptor();
bool dispatch_queued_messages(int* quit_code);
// Whether the queue holds input now (clears a stale readiness of the descriptor), and the
// plat::clock time of the next window timer of the thread (UINT64_MAX: none).
bool queue_has_input();
uint64_t queue_next_timer_us();
// A loop that waits for the queue's descriptor itself (beside other objects) says so around its
// wait: a thread waiting for input is never taken as hung (SMTO_ABORTIFHUNG), however long it
// has been idle.
void set_waiting_for_queue(bool waiting);

// MsgWaitForMultipleObjects (the wait for any one object): WAIT_OBJECT_0 + i when object i
// is signalled, WAIT_OBJECT_0 + count when the calling thread's queue holds input of the wake
// mask (any QS_ bit: sent, posted, paint or timer input), wait_timeout at the time-out (real
// time, as plat::sync waits).
constexpr uint32_t QS_TIMER = 0x0010;
constexpr uint32_t QS_POSTMESSAGE = 0x0008;
constexpr uint32_t QS_PAINT = 0x0020;
constexpr uint32_t QS_SENDMESSAGE = 0x0040;
constexpr uint32_t QS_ALLPOSTMESSAGE = 0x0100;
constexpr uint32_t QS_ALLINPUT = 0x04FF;
uint32_t msg_wait_for_multiple_objects(uint32_t count, plat::sync::waitable* const* objects, uint32_t timeout_ms,
                                       uint32_t wake_mask);

// ---- Monitors and system metrics ----

using hmonitor = uintptr_t;
constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_REMOTESESSION = 0x1000;

struct monitor_info {
  rect monitor;
  rect work;
  bool primary = false;
};
// MonitorFromRect / MonitorFromWindow (the window's screen rectangle).
hmonitor monitor_from_rect(const rect& r, uint32_t flags);
hmonitor monitor_from_window(hwnd w, uint32_t flags);
bool get_monitor_info(hmonitor m, monitor_info* out);
int32_t get_system_metrics(int index);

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

// Programs show their top-level windows on an X display from now on (the display's name as in
// $DISPLAY); false when it cannot be opened, and the windows stay off screen.
bool use_x11_display(const std::string& display);

// ---- Message boxes ----
// MessageBoxW: modal for its caller; every call is recorded (owner, title, text, flags). This
// build draws no box: the answer comes from the test hook, IDNO without one (IDOK for a box
// that has only OK).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
struct message_box_record {
  hwnd owner = 0;
  std::wstring title;
  std::wstring text;
  uint32_t flags = 0;
};
int message_box(hwnd owner, const wchar_t* text, const wchar_t* title, uint32_t flags);
// Test hooks: the boxes shown so far in this process, and the answer giver (null: the default).
std::vector<message_box_record> message_boxes_for_testing();
void set_message_box_answer_for_testing(int (*answer)(const message_box_record& box));


// ---- System colours and the high-contrast setting ----
// GetSysColor answers from the system's colour table (Windows' default scheme at start);
// SetSysColors changes entries of it and, as the system does, sends WM_SYSCOLORCHANGE to every
// top-level window of this process. SystemParametersInfoW knows SPI_GETHIGHCONTRAST (the flags of
// the high-contrast setting, HCF_HIGHCONTRASTON among them), SPI_SETHIGHCONTRAST and
// SPI_SETDESKWALLPAPER; a change made with SPIF_SENDCHANGE sends WM_SETTINGCHANGE (wparam the
// action) to every top-level window, and a change of the high-contrast flag also
// WM_SYSCOLORCHANGE. Both are sent like SendNotifyMessageW (windows of other threads handle them
// when their thread next takes its messages).
constexpr uint32_t WM_SYSCOLORCHANGE = 0x0015;
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_HOTLIGHT = 26;
constexpr uint32_t SPI_SETDESKWALLPAPER = 0x0014;
constexpr uint32_t SPI_GETHIGHCONTRAST = 0x0042;
constexpr uint32_t SPI_SETHIGHCONTRAST = 0x0043;
constexpr uint32_t SPIF_UPDATEINIFILE = 0x01;
constexpr uint32_t SPIF_SENDCHANGE = 0x02;
constexpr uint32_t HCF_HIGHCONTRASTON = 0x00000001;
// HIGHCONTRASTW: cbSize, dwFlags, lpszDefaultScheme.
struct high_contrast {
  uint32_t size = 0;
  uint32_t flags = 0;
  const wchar_t* default_scheme = nullptr;
};
// GetSysColor: the COLORREF of a colour index (0 for an index the table lacks, 0-30 known).
uint32_t get_sys_color(int index);
// SetSysColors: false when an index is outside the table (nothing changed then).
bool set_sys_colors(int count, const int* indices, const uint32_t* colours);
// SystemParametersInfoW for the actions above; false (nothing changed) for others or a null
// structure. SPI_SETDESKWALLPAPER takes the wallpaper's path in pv (kept, never opened).
bool system_parameters_info(uint32_t action, uint32_t param, void* pv, uint32_t win_ini);


// ---- Device notifications (RegisterDeviceNotificationW) ----
//
// A window registered for a device interface class gets WM_DEVICECHANGE (sent through its
// thread's queue; the record lives until the procedure returns) when a device of that class
// arrives (DBT_DEVICEARRIVAL) or leaves (DBT_DEVICEREMOVECOMPLETE); lparam is the record. The
// capture platform reports its cameras under the video interface class.
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr uint32_t DEVICE_NOTIFY_WINDOW_HANDLE = 0;
struct device_class_id {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const device_class_id&) const = default;
};
// DEV_BROADCAST_DEVICEINTERFACE_W: `size` covers the whole record, the name is UTF-16 with its
// terminator and runs past the declared one element.
struct dev_broadcast_deviceinterface_w {
  uint32_t size;
  uint32_t device_type;
  uint32_t reserved;
  device_class_id class_guid;
  char16_t name[1];
};
static_assert(sizeof(dev_broadcast_deviceinterface_w) == 32);
inline constexpr device_class_id kVideoInterfaceClass = {
    0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
using hdevnotify = void*;
// `filter` is a dev_broadcast_deviceinterface_w of type DBT_DEVTYP_DEVICEINTERFACE; null (last
// error 87) for a bad filter or a window that is not one.
hdevnotify register_device_notification(hwnd recipient, const void* filter, uint32_t flags);
bool unregister_device_notification(hdevnotify handle);

}  // namespace plat::win

PLAT_API_END

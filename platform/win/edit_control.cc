// The system's "Edit" class: a single-line edit box with its own text, caret and selection.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/win/clipboard.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"

namespace plat::win {

namespace {

// Implements a single-line edit box as one window procedure over a map from window handle to
// state. Messages change that state under a mutex, then repaint and notify the parent once the
// mutex is released. Typing, pasting and deleting all go through one replacement routine, which
// also places the caret. Painting and caret measurement work on copies of the state, so no drawing
// happens under the lock. The on-screen keyboard functions are separate and merely log requests
// under their own mutex.
struct edit_state {
  std::wstring text;
  size_t sel_start = 0, sel_end = 0;  // sel_end is the caret
  size_t limit = 32767;
  wchar_t password_char = L'*';
  bool focused = false;
  bool modified = false;
  int32_t left_margin = 0, right_margin = 0;
  hfont font = nullptr;
};

// Overwrites a text's characters before its memory is given up.
void wipe(std::wstring* s) {
  std::fill(s->begin(), s->end(), L'\0');
  s->clear();
}

// Guards the map and the states in it. It is not recursive, so nothing that may come back into
// edit_proc, such as send_message, can run while it is held.
std::mutex g_mu;
std::map<hwnd, edit_state>& edits() {
  // Allocated once and never deleted, so the map stays usable while other static objects are
  // destroyed at exit.
  static auto* m = new std::map<hwnd, edit_state>;
  return *m;
}

// Runs f on the edit's state under the lock; false when the window is no edit.
template <typename F>
bool with_state(hwnd w, F f) {
  // The lock covers the whole of f, and the reference passed to it must not be kept: WM_NCDESTROY
  // erases the entry.
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = edits().find(w);
  if (it == edits().end()) return false;
  f(it->second);
  return true;
}

void replace_selection(edit_state& e, const std::wstring& with);

// Tells the parent first EN_UPDATE, then EN_CHANGE, with the code in the high word and the control
// id in the low word. Call it without g_mu held, since a parent commonly answers by reading the
// text back through WM_GETTEXT, which takes the lock.
void notify_change(hwnd w) {
  const hwnd parent = get_parent(w);
  if (!parent) return;
  const uintptr_t id = static_cast<uintptr_t>(get_window_long_ptr(w, GWLP_ID)) & 0xFFFF;
  send_message(parent, WM_COMMAND, (uintptr_t(EN_UPDATE) << 16) | id, static_cast<intptr_t>(w));
  // The parent's EN_UPDATE handler may have destroyed the edit, in which case EN_CHANGE is not
  // sent.
  if (!is_window(w)) return;
  send_message(parent, WM_COMMAND, (uintptr_t(EN_CHANGE) << 16) | id, static_cast<intptr_t>(w));
}

// Replaces the selection with as much of `with` as the limit leaves room for; false when
// nothing changed.
bool replace_limited(edit_state& e, std::wstring with) {
  // The selection may run backwards, with the caret before its start, so the bounds are ordered
  // first. With "abcd", selection 1 to 3 and limit 5, two characters are kept and three fit:
  // "wxyz" is cut to "wxy" and gives "awxyd".
  const size_t a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
  const size_t kept = e.text.size() - (b - a);
  // WM_SETTEXT ignores the limit, so the kept text can already exceed it; the test keeps the
  // unsigned subtraction from wrapping.
  const size_t room = e.limit > kept ? e.limit - kept : 0;
  if (with.size() > room) with.resize(room);
  // An empty replacement still counts as a change when there is a selection, because it deletes
  // the selected characters.
  if (with.empty() && a == b) return false;
  replace_selection(e, with);
  e.modified = true;
  return true;
}

// The clipboard's text as the edit takes it: by the block's stored size, up to the first zero
// character or line break.
bool clipboard_text(hwnd w, std::wstring* out) {
  out->clear();
  if (!is_clipboard_format_available(CF_UNICODETEXT) || !open_clipboard(w)) return false;
  bool ok = false;
  if (hglobal h = get_clipboard_data(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(global_lock(h))) {
      // The scan is bounded by the block's size, so a block with no terminator is not read past
      // its end. "a\r\nb" yields "a".
      const size_t n = global_size(h) / sizeof(wchar_t);
      size_t len = 0;
      while (len < n && p[len] != L'\0' && p[len] != L'\r' && p[len] != L'\n') ++len;
      out->assign(p, len);
      global_unlock(h);
      ok = true;
    }
  }
  close_clipboard();
  return ok;
}

void set_clipboard_text(hwnd w, const std::wstring& text) {
  if (!open_clipboard(w)) return;
  // Emptying comes before setting, as the clipboard's owner must be established before new data is
  // placed on it.
  empty_clipboard();
  hglobal h = global_alloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (auto* p = static_cast<wchar_t*>(global_lock(h))) {
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = L'\0';
    global_unlock(h);
    // Once the call succeeds the clipboard owns the block; it is freed here only when the call
    // fails.
    if (!set_clipboard_data(CF_UNICODETEXT, h)) global_free(h);
  } else {
    global_free(h);
  }
  close_clipboard();
}

std::mutex g_osk_mu;
std::vector<on_screen_keyboard_request>& osk_requests() {
  static auto* v = new std::vector<on_screen_keyboard_request>;
  return *v;
}

// The text as shown: the password character in place of each character in password mode.
std::wstring shown_text(hwnd w, const edit_state& e) {
  if (style(w) & ES_PASSWORD) return std::wstring(e.text.size(), e.password_char);
  return e.text;
}

// Swaps the selected range for the new text and leaves the caret after it, with nothing selected.
// In "hello" with 1 to 3 selected, "X" gives "hXlo" and caret 2. It checks no limit and sets no
// modified flag, so callers do both, and they must hold g_mu.
void replace_selection(edit_state& e, const std::wstring& with) {
  const size_t a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
  // The new text is built before the old one is wiped, since it copies from it.
  std::wstring next = e.text.substr(0, a) + with + e.text.substr(b);
  wipe(&e.text);
  e.text = std::move(next);
  e.sel_start = e.sel_end = a + with.size();
}

void paint(hwnd w) {
  paint_struct ps;
  hdc dc = begin_paint(w, &ps);
  if (!dc) return;
  rect client;
  get_client_rect(w, &client);
  hbrush own = nullptr;
  hbrush brush = nullptr;
  // Set before the parent is asked for its brush, so a text colour the parent chooses while
  // answering is the one used.
  set_text_color(dc, rgb(0, 0, 0));
  const uint32_t st = style(w);
  // A read-only or disabled edit asks for the static control's colours.
  const uint32_t ask = (st & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  if (const hwnd parent = get_parent(w))
    brush = reinterpret_cast<hbrush>(send_message(parent, ask, reinterpret_cast<uintptr_t>(dc),
                                                  static_cast<intptr_t>(w)));
  if (!brush) brush = own = create_solid_brush(rgb(255, 255, 255));
  fill_rect(dc, client, brush);
  // Only the white fallback brush is deleted; a brush returned by the parent remains the parent's.
  if (own) delete_object(own);
  std::wstring shown;
  hfont font = nullptr;
  bool focused = false;
  size_t caret = 0;
  int32_t left = 0, right = 0;
  // The state is copied after the parent has answered, so text it changed while doing so is what
  // gets drawn.
  with_state(w, [&](edit_state& e) {
    shown = shown_text(w, e);
    font = e.font;
    focused = e.focused;
    caret = e.sel_end;
    left = e.left_margin;
    right = e.right_margin;
  });
  hfont old = select_font(dc, font);
  set_bk_mode(dc, TRANSPARENT);
  rect r = client;
  r.left += left;
  r.right -= right;
  draw_text_w(dc, shown.c_str(), static_cast<int>(shown.size()), &r,
              DT_SINGLELINE | DT_VCENTER | ((st & ES_CENTER) ? DT_CENTER : 0u));
  if (focused) {
    size ext;
    // Measures the text before the caret. In password mode the shown text has the same length as
    // the real one, so the caret index fits both.
    get_text_extent_point32_w(dc, shown.c_str(), static_cast<int>(caret), &ext);
    ext.cx += left;
    hbrush black = create_solid_brush(rgb(0, 0, 0));
    // The caret is two pixels taller than the text but no taller than the client area, and centred
    // in it. With height 30 and text height 18 it is 20 high and runs from 5 to 25.
    const int32_t h = std::min(client.bottom, ext.cy + 2);
    const int32_t top = (client.bottom - h) / 2;
    fill_rect(dc, rect{ext.cx, top, ext.cx + 1, top + h}, black);
    delete_object(black);
  }
  select_font(dc, old);
  wipe(&shown);
  end_paint(w, &ps);
}

intptr_t edit_proc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WM_NCCREATE: {
      std::lock_guard<std::mutex> lk(g_mu);
      // Creates the state that with_state looks up until WM_NCDESTROY. The creation text is stored
      // directly, so the parent gets no change notification for it.
      edits()[w] = edit_state{};
      const auto* cs = reinterpret_cast<const create_struct*>(lparam);
      if (cs && cs->name) edits()[w].text = cs->name;
      edits()[w].sel_start = edits()[w].sel_end = edits()[w].text.size();
      return 1;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lk(g_mu);
      auto it = edits().find(w);
      if (it != edits().end()) {
        wipe(&it->second.text);
        edits().erase(it);
      }
      return 0;
    }
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lparam);
      bool changed = false;
      with_state(w, [&](edit_state& e) {
        std::wstring next = text ? std::wstring(text) : std::wstring();
        changed = next != e.text;
        wipe(&e.text);
        e.text = std::move(next);
        // The caret goes to the end and the modified flag is cleared, because this text comes from
        // the program and not from typing. Neither the limit nor read-only mode is consulted.
        e.sel_start = e.sel_end = e.text.size();
        e.modified = false;
      });
      invalidate_rect(w, nullptr, true);
      if (changed) notify_change(w);
      return 1;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<wchar_t*>(lparam);
      if (!out || wparam == 0) return 0;
      size_t n = 0;
      with_state(w, [&](edit_state& e) {
        // One place is kept for the terminator: "1234" read into a buffer of 3 gives "12" and
        // returns 2.
        n = std::min(e.text.size(), size_t(wparam) - 1);
        std::copy_n(e.text.data(), n, out);
      });
      out[n] = L'\0';
      return static_cast<intptr_t>(n);
    }
    case WM_GETTEXTLENGTH: {
      size_t n = 0;
      with_state(w, [&](edit_state& e) { n = e.text.size(); });
      return static_cast<intptr_t>(n);
    }
    case WM_CHAR: {
      const wchar_t c = static_cast<wchar_t>(wparam);
      // The clipboard keys come as characters; each is sent as its own message, so a class
      // built on this one sees the WM_PASTE, WM_CUT or WM_COPY.
      switch (c) {
        case 1:  // Ctrl+A
          with_state(w, [&](edit_state& e) {
            e.sel_start = 0;
            e.sel_end = e.text.size();
          });
          invalidate_rect(w, nullptr, true);
          return 0;
        case 3:  // Ctrl+C
          send_message(w, WM_COPY, 0, 0);
          return 0;
        case 22:  // Ctrl+V
          send_message(w, WM_PASTE, 0, 0);
          return 0;
        case 24:  // Ctrl+X
          send_message(w, WM_CUT, 0, 0);
          return 0;
        default:
          break;
      }
      // Checked after the control keys, so Ctrl+A and Ctrl+C still work in a read-only edit.
      // WM_PASTE and WM_CUT make their own check.
      if (style(w) & (ES_READONLY | WS_DISABLED)) return 0;
      bool changed = false;
      with_state(w, [&](edit_state& e) {
        if (c == static_cast<wchar_t>(VK_BACK)) {
          // With nothing selected, backspace selects the character before the caret and then
          // deletes it like any selection. At position 0 there is nothing to select, so nothing
          // changes.
          if (e.sel_start == e.sel_end && e.sel_end > 0) e.sel_start = e.sel_end - 1;
          if (e.sel_start != e.sel_end) {
            replace_selection(e, L"");
            changed = true;
          }
        } else if (c >= 0x20 && c != 0x7F) {
          // Selected characters are about to go, so they do not count against the limit: a full
          // edit still accepts a character typed over a selection.
          const size_t selected = std::max(e.sel_start, e.sel_end) - std::min(e.sel_start, e.sel_end);
          if (e.text.size() - selected < e.limit) {
            replace_selection(e, std::wstring(1, c));
            changed = true;
          }
        }
        if (changed) e.modified = true;
      });
      if (changed) {
        invalidate_rect(w, nullptr, true);
        notify_change(w);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      bool changed = false;
      with_state(w, [&](edit_state& e) {
        switch (wparam) {
          case VK_LEFT:
            // Movement starts from the caret end and drops any selection.
            e.sel_end = e.sel_start = e.sel_end > 0 ? e.sel_end - 1 : 0;
            break;
          case VK_RIGHT:
            e.sel_end = e.sel_start = std::min(e.sel_end + 1, e.text.size());
            break;
          case VK_HOME:
            e.sel_end = e.sel_start = 0;
            break;
          case VK_END:
            e.sel_end = e.sel_start = e.text.size();
            break;
          case VK_DELETE:
            if (style(w) & ES_READONLY) break;
            // Delete mirrors backspace by selecting the character after the caret; at the end of
            // the text it does nothing.
            if (e.sel_start == e.sel_end && e.sel_end < e.text.size()) e.sel_end = e.sel_start + 1;
            if (e.sel_start != e.sel_end) {
              replace_selection(e, L"");
              changed = e.modified = true;
            }
            break;
          default:
            break;
        }
      });
      invalidate_rect(w, nullptr, true);
      if (changed) notify_change(w);
      return 0;
    }
    case EM_GETSEL: {
      size_t a = 0, b = 0;
      with_state(w, [&](edit_state& e) {
        a = std::min(e.sel_start, e.sel_end);
        b = std::max(e.sel_start, e.sel_end);
      });
      if (wparam) *reinterpret_cast<uint32_t*>(wparam) = static_cast<uint32_t>(a);
      if (lparam) *reinterpret_cast<uint32_t*>(lparam) = static_cast<uint32_t>(b);
      // Packs the end into the high word and the start into the low word, so 1 to 4 returns
      // 0x00040001. The pointers receive the positions at 32 bits.
      return static_cast<intptr_t>((uint32_t(b) << 16) | (uint32_t(a) & 0xFFFF));
    }
    case EM_SETSEL: {
      with_state(w, [&](edit_state& e) {
        const intptr_t start = static_cast<intptr_t>(wparam), end = lparam;
        const size_t n = e.text.size();
        // (0, -1) selects everything; a start of -1 takes the selection away.
        if (start == -1 || static_cast<int32_t>(wparam) == -1) {
          e.sel_start = e.sel_end;
        } else {
          // Positions are clamped to the text but not ordered, so start may exceed end. Readers
          // take the minimum and maximum themselves.
          e.sel_start = std::min(size_t(start), n);
          e.sel_end = end < 0 ? n : std::min(size_t(end), n);
        }
      });
      invalidate_rect(w, nullptr, true);
      return 0;
    }
    case EM_REPLACESEL: {
      const auto* with = reinterpret_cast<const wchar_t*>(lparam);
      bool changed = false;
      with_state(w, [&](edit_state& e) { changed = replace_limited(e, with ? std::wstring(with) : std::wstring()); });
      if (changed) {
        invalidate_rect(w, nullptr, true);
        notify_change(w);
      }
      return 0;
    }
    case WM_PASTE: {
      if (style(w) & (ES_READONLY | WS_DISABLED)) return 0;
      std::wstring text;
      // The clipboard is read before the state lock is taken, and a failed read leaves the
      // selection alone.
      if (!clipboard_text(w, &text)) return 0;
      bool changed = false;
      with_state(w, [&](edit_state& e) { changed = replace_limited(e, text); });
      wipe(&text);
      if (changed) {
        invalidate_rect(w, nullptr, true);
        notify_change(w);
      }
      return 0;
    }
    case WM_COPY:
    case WM_CUT:
    case WM_CLEAR: {
      // A password is never copied out of its edit.
      const uint32_t st = style(w);
      if (message != WM_CLEAR && (st & ES_PASSWORD)) return 0;
      // Copying is allowed in a read-only edit; cutting and clearing are not.
      if (message != WM_COPY && (st & (ES_READONLY | WS_DISABLED))) return 0;
      std::wstring selected;
      bool changed = false;
      with_state(w, [&](edit_state& e) {
        const size_t a = std::min(e.sel_start, e.sel_end), b = std::max(e.sel_start, e.sel_end);
        selected = e.text.substr(a, b - a);
        if (message != WM_COPY && a != b) {
          replace_selection(e, L"");
          changed = e.modified = true;
        }
      });
      // Done after the lock is released. An empty selection leaves the clipboard's contents as
      // they were.
      if (message != WM_CLEAR && !selected.empty()) set_clipboard_text(w, selected);
      wipe(&selected);
      if (changed) {
        invalidate_rect(w, nullptr, true);
        notify_change(w);
      }
      return 0;
    }
    case EM_SETMODIFY:
      with_state(w, [&](edit_state& e) { e.modified = wparam != 0; });
      return 0;
    case EM_GETMODIFY: {
      bool m = false;
      with_state(w, [&](edit_state& e) { m = e.modified; });
      return m ? 1 : 0;
    }
    case EM_SETMARGINS:
      with_state(w, [&](edit_state& e) {
        // Each margin changes only if its flag is set. The halves are signed 16-bit values, so
        // 0xFFFF means -1.
        if (wparam & EC_LEFTMARGIN) e.left_margin = static_cast<int16_t>(lparam & 0xFFFF);
        if (wparam & EC_RIGHTMARGIN) e.right_margin = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      });
      invalidate_rect(w, nullptr, true);
      return 0;
    case EM_GETMARGINS: {
      intptr_t r = 0;
      with_state(w, [&](edit_state& e) {
        // The casts to uint16_t stop a negative left margin from spreading its sign bits into the
        // right margin's half.
        r = static_cast<intptr_t>((uint32_t(uint16_t(e.right_margin)) << 16) | uint16_t(e.left_margin));
      });
      return r;
    }
    case EM_LIMITTEXT:
      // Zero means practically unlimited. Text already longer than a new limit is not cut.
      with_state(w, [&](edit_state& e) { e.limit = wparam == 0 ? 0x7FFFFFFE : size_t(wparam); });
      return 0;
    case EM_SETPASSWORDCHAR: {
      const uint32_t st = style(w);
      with_state(w, [&](edit_state& e) {
        // Zero leaves the stored character alone and only clears ES_PASSWORD below, which makes
        // the real text show.
        if (wparam) e.password_char = static_cast<wchar_t>(wparam);
      });
      set_window_long_ptr(w, GWL_STYLE, wparam ? (st | ES_PASSWORD) : (st & ~ES_PASSWORD));
      invalidate_rect(w, nullptr, true);
      return 0;
    }
    case EM_SETREADONLY: {
      const uint32_t st = style(w);
      set_window_long_ptr(w, GWL_STYLE, wparam ? (st | ES_READONLY) : (st & ~ES_READONLY));
      return 1;
    }
    case WM_SETFONT:
      // Only the handle is kept. The edit never deletes the font, so whoever made it must keep it
      // alive while it is in use here.
      with_state(w, [&](edit_state& e) { e.font = reinterpret_cast<hfont>(wparam); });
      if (lparam) invalidate_rect(w, nullptr, true);
      return 0;
    case WM_GETFONT: {
      hfont f = nullptr;
      with_state(w, [&](edit_state& e) { f = e.font; });
      return reinterpret_cast<intptr_t>(f);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      with_state(w, [&](edit_state& e) { e.focused = message == WM_SETFOCUS; });
      invalidate_rect(w, nullptr, true);
      return 0;
    case WM_PAINT:
      paint(w);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, since paint fills the whole client area itself.
      return 1;
    default:
      return def_window_proc(w, message, wparam, lparam);
  }
}

}  // namespace

// Measures as paint does, so the result is the x where the caret is drawn in left-aligned text,
// left margin included. Returns -1 for a window that is no edit.
int32_t edit_caret_x(hwnd edit) {
  std::wstring shown;
  hfont font = nullptr;
  size_t caret = 0;
  int32_t left = 0;
  bool found = with_state(edit, [&](edit_state& e) {
    shown = shown_text(edit, e);
    font = e.font;
    caret = e.sel_end;
    left = e.left_margin;
  });
  if (!found) return -1;
  hdc dc = get_dc(0);
  hfont old = select_font(dc, font);
  size ext;
  get_text_extent_point32_w(dc, shown.c_str(), static_cast<int>(caret), &ext);
  select_font(dc, old);
  release_dc(0, dc);
  // The copy holds the real text when the edit is not in password mode, so it is wiped like the
  // others.
  wipe(&shown);
  return ext.cx + left;
}

intptr_t call_window_proc(wndproc proc, hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return proc ? proc(w, message, wparam, lparam) : def_window_proc(w, message, wparam, lparam);
}

void request_on_screen_keyboard(hwnd w, bool show) {
  std::lock_guard<std::mutex> lk(g_osk_mu);
  osk_requests().push_back(on_screen_keyboard_request{w, show});
}

std::vector<on_screen_keyboard_request> on_screen_keyboard_requests_for_testing() {
  std::lock_guard<std::mutex> lk(g_osk_mu);
  // Returns a copy made under the lock, so later requests do not alter the caller's list.
  return osk_requests();
}

void clear_on_screen_keyboard_requests_for_testing() {
  std::lock_guard<std::mutex> lk(g_osk_mu);
  osk_requests().clear();
}

namespace detail {
void register_system_classes() {
  static std::once_flag once;
  // Repeated or concurrent calls register the class once.
  std::call_once(once, [] {
    wnd_class c;
    c.proc = edit_proc;
    c.class_name = L"Edit";
    register_class(c);
  });
}
}  // namespace detail

}  // namespace plat::win

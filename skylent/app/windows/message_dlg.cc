// CMessageDlg: dialog 100 laid out as plat::win windows. The template's sizes are dialog units
// of its font ("Tahoma", 9 points), turned into pixels with the font's base units as the
// dialog manager does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/dpi.h"
#include "Common/print_message.h"
#include "skylent/app/windows/instruction_window.h"
#include "skylent/app/windows/resource_manager.h"

namespace pw = plat::win;

#define DLG_LOG(fn, ...) print_message("..\\..\\app\\windows\\MainDlg", fn, 1, __VA_ARGS__)

namespace {

constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t SS_ICON = 0x3;
constexpr wchar_t kDialogClass[] = L"SkylentMessageDlg";
constexpr wchar_t kControlClass[] = L"SkylentDlgControl";

// Dialog resource 100.
struct dialog_item {
  int32_t id, x, y, cx, cy;
  uint32_t style;
  const wchar_t* text;
};
struct dialog_template {
  int32_t cx, cy;
  const wchar_t* caption;
  const wchar_t* face;
  int32_t points;
  uint32_t style;
  dialog_item items[3];
};
// The four numbers after each id are x, y, width and height in dialog units. The ids 1, 1000 and
// 1001 are written out again in item(), create() and control_proc(), so a changed id has to change
// there too.
constexpr dialog_template kDialog100 = {
    287, 82, L"Share iPhone/iPad", L"Tahoma", 9, pw::WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    {{1, 226, 61, 50, 14, BS_DEFPUSHBUTTON, L"OK"}, {1001, 47, 18, 229, 32, 0, L""}, {1000, 17, 17, 18, 18, SS_ICON, L""}}};

// The template font's base units: average character width and cell height in pixels.
void base_units(int32_t* bx, int32_t* by, const dialog_template& t) {
  pw::hdc screen = pw::get_dc(0);
  pw::log_font lf;
  // A negative height asks GDI for the character height without internal leading, which is how
  // point sizes are meant: 9 points at 96 DPI give -(9 * 96 / 72) = -12.
  lf.height = -MulDiv(t.points, pw::get_device_caps(screen, pw::LOGPIXELSY), 72);
  lf.face_name = t.face;
  pw::hfont f = pw::create_font_indirect(lf);
  pw::hfont old = pw::select_font(screen, f);
  pw::size e;
  const wchar_t* alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The average over the 52 letters is rounded in two steps: a width of 300 gives 300 / 26 = 11,
  // then (11 + 1) / 2 = 6. The lower bound of 1 keeps px() and py() in create() from scaling
  // everything to zero.
  pw::get_text_extent_point32_w(screen, alphabet, 52, &e);
  // The old font goes back first, because a font must not be deleted while it is selected into a
  // device context.
  pw::select_font(screen, old);
  pw::delete_object(f);
  pw::release_dc(0, screen);
  *bx = std::max(1, (e.cx / 26 + 1) / 2);
  *by = std::max(1, e.cy);
}

// The system's error (red disc) and warning (yellow triangle) icons, 32 x 32, drawn here.
pw::hicon system_icon(bool error) {
  constexpr int n = 32;
  std::vector<uint8_t> mask(size_t(n) * 4, 0), colour(size_t(n) * n * 4, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      bool inside;
      if (error) {
        const double dx = x - 15.5, dy = y - 15.5;
        inside = dx * dx + dy * dy <= 15.0 * 15.0;
      } else {
        inside = y >= 2 && y <= 29 && std::abs(x - 15.5) <= (y - 2) * 0.55;
      }
      const uint32_t p = !inside ? 0 : error ? 0xFFD03030u : 0xFFF0C020u;
      std::memcpy(colour.data() + (size_t(y) * n + size_t(x)) * 4, &p, 4);
      // A set mask bit means transparent. Rows are 4 bytes with the leftmost pixel in the top bit,
      // so x = 10, y = 3 is byte 13, bit 0x20.
      if (!inside) mask[size_t(y) * 4 + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return pw::create_icon(nullptr, n, n, 1, 32, mask.data(), colour.data());
}

void ensure_dlg_class(const wchar_t* name, pw::wndproc proc) {
  pw::wnd_class existing;
  if (pw::get_class_info(nullptr, name, &existing)) return;
  pw::wnd_class c;
  c.proc = proc;
  c.class_name = name;
  pw::register_class(c);
}

// Controls keep their id in the high half of the user data and their style in the low half.
struct control_data {
  int32_t id;
  uint32_t style;
  // Borrowed from the dialog, which destroys both icons in its WM_DESTROY; null until
  // show_message() picks one.
  pw::hicon icon;
  CMessageDlg* dlg;
};

}  // namespace

CMessageDlg::~CMessageDlg() { destroy(); }

// Can be called repeatedly. Destroying a live window runs the WM_DESTROY branch of proc, which
// frees the icons and clears the control handles.
void CMessageDlg::destroy() {
  if (hwnd_ && pw::is_window(hwnd_)) pw::destroy_window(hwnd_);
  hwnd_ = 0;
}

pw::hwnd CMessageDlg::item(int32_t id) const {
  switch (id) {
    case 1:
      return ok_;
    case 1000:
      return icon_;
    case 1001:
      return text_;
    default:
      return 0;
  }
}

// Builds the dialog hidden, as its style has no WS_VISIBLE. The object pointer passed as creation
// parameter is kept in the window's user data, so the object must stay at its address while the
// window lives.
bool CMessageDlg::create(pw::hwnd owner) {
  ensure_dlg_class(kDialogClass, &CMessageDlg::proc);
  ensure_dlg_class(kControlClass, &CMessageDlg::control_proc);
  int32_t bx = 0, by = 0;
  base_units(&bx, &by, kDialog100);
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height,
  // rounded to nearest. With base units 6 and 14 the OK button's x of 226 becomes 339 and its y of
  // 61 becomes 107.
  auto px = [&](int32_t v) { return MulDiv(v, bx, 4); };
  auto py = [&](int32_t v) { return MulDiv(v, by, 8); };
  owner_ = owner;
  hwnd_ = pw::create_window_ex(0, kDialogClass, kDialog100.caption, kDialog100.style, 0, 0, px(kDialog100.cx),
                               py(kDialog100.cy), owner, nullptr, this);
  if (!hwnd_) return false;
  for (const dialog_item& it : kDialog100.items) {
    auto* data = new control_data{it.id, it.style, nullptr, this};
    const pw::hwnd c = pw::create_window_ex(0, kControlClass, it.text, pw::WS_CHILD | pw::WS_VISIBLE, px(it.x),
                                            py(it.y), px(it.cx), py(it.cy), hwnd_, nullptr, data);
    if (!c) {
      delete data;
      continue;
    }
    if (it.id == 1) ok_ = c;
    if (it.id == 1000) icon_ = c;
    if (it.id == 1001) text_ = c;
  }
  // The dialog manager did not make this window, so WM_INITDIALOG has to be sent by hand. It must
  // run before show_message() picks an icon, since the icons are made there.
  pw::send_message(hwnd_, pw::WM_INITDIALOG, 0, 0);
  return true;
}

// Makes the window again if it has been destroyed, otherwise reuses the hidden one; owner counts
// only when a window is made. A kind other than error or warning leaves the previous icon in
// place, and a null text shows as empty.
void CMessageDlg::show_message(const wchar_t* text, int32_t kind, pw::hwnd owner) {
  if (!hwnd_ || !pw::is_window(hwnd_)) {
    hwnd_ = 0;
    create(owner);
  }
  if (!hwnd_) return;
  kind_ = kind;
  pw::hicon icon = kind == kIconError ? error_icon_ : kind == kIconWarning ? warning_icon_ : nullptr;
  if (icon && icon_) {
    reinterpret_cast<control_data*>(pw::get_window_long_ptr(icon_, pw::GWLP_USERDATA))->icon = icon;
    shown_icon_ = kind;
    pw::invalidate_rect(icon_, nullptr, true);
  }
  if (text_) {
    pw::set_window_text(text_, text ? text : L"");
    pw::invalidate_rect(text_, nullptr, true);
  }
  pw::show_window_async(hwnd_, pw::SW_SHOW);
}

intptr_t CMessageDlg::proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // Windows can send messages before WM_NCCREATE, WM_GETMINMAXINFO for one. For those self is
  // still null, hence the tests on it below.
  if (m == pw::WM_NCCREATE)
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA,
                            reinterpret_cast<intptr_t>(reinterpret_cast<pw::create_struct*>(lp)->create_params));
  auto* self = reinterpret_cast<CMessageDlg*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  switch (m) {
    case pw::WM_INITDIALOG: {
      // Centred over the parent (or its monitor's work area).
      pw::rect wr, over;
      pw::window_rect(w, &wr);
      const pw::hwnd parent = pw::get_parent(w);
      pw::monitor_info mi;
      pw::get_monitor_info(pw::monitor_from_window(parent ? parent : w, pw::MONITOR_DEFAULTTONEAREST), &mi);
      over = mi.work;
      if (parent && pw::is_visible(parent)) pw::window_rect(parent, &over);
      const int32_t width = wr.right - wr.left, height = wr.bottom - wr.top;
      // Half the spare room goes on each side: a parent from 100 to 900 and a width of 400 put the
      // left edge at 100 + (800 - 400) / 2 = 300.
      pw::move_window(w, over.left + ((over.right - over.left) - width) / 2,
                      over.top + ((over.bottom - over.top) - height) / 2, width, height, false);
      if (self) {
        self->error_icon_ = system_icon(true);
        self->warning_icon_ = system_icon(false);
      }
      pw::set_window_text(w, L"Share iPad/iPhone");
      return 1;
    }
    case pw::WM_COMMAND:
      // Both commands only hide the window, so the next message can reuse it. After an error the
      // owner is asked to close too, by a posted message, so that this handler returns first.
      if ((wp & 0xFFFF) == pw::IDOK || (wp & 0xFFFF) == pw::IDCANCEL) {
        pw::show_window(w, pw::SW_HIDE);
        if (self && self->kind_ == kIconError && self->owner_) pw::post_message(self->owner_, pw::WM_CLOSE, 0, 0);
        return 1;
      }
      break;
    // The default handler would destroy the window. Passed on as IDCANCEL, a close hides it and
    // takes the same path after an error.
    case pw::WM_CLOSE:
      pw::send_message(w, pw::WM_COMMAND, pw::IDCANCEL, 0);
      return 0;
    case pw::WM_DESTROY:
      if (self) {
        if (self->error_icon_) pw::destroy_icon(self->error_icon_);
        if (self->warning_icon_) pw::destroy_icon(self->warning_icon_);
        self->error_icon_ = self->warning_icon_ = nullptr;
        self->ok_ = self->icon_ = self->text_ = 0;
        if (self->hwnd_ == w) self->hwnd_ = 0;
      }
      return 0;
    default:
      break;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

intptr_t CMessageDlg::control_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_NCCREATE)
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA,
                            reinterpret_cast<intptr_t>(reinterpret_cast<pw::create_struct*>(lp)->create_params));
  auto* data = reinterpret_cast<control_data*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  switch (m) {
    case pw::WM_PAINT: {
      pw::paint_struct ps;
      pw::hdc dc = pw::begin_paint(w, &ps);
      pw::rect c;
      pw::get_client_rect(w, &c);
      if (dc && data) {
        pw::hbrush face = pw::create_solid_brush(data->id == 1 ? pw::rgb(225, 225, 225) : pw::rgb(240, 240, 240));
        pw::fill_rect(dc, c, face);
        pw::delete_object(face);
        if (data->id == 1000) {
          if (data->icon) pw::draw_icon_ex(dc, 0, 0, data->icon, c.right, c.bottom, 0, nullptr, pw::DI_NORMAL);
        } else {
          std::wstring text;
          pw::get_window_text_w(w, &text);
          pw::set_bk_mode(dc, pw::TRANSPARENT);
          // DT_VCENTER works only together with DT_SINGLELINE, so the button label stays on one
          // line while the message text wraps.
          pw::draw_text_w(dc, text.c_str(), int(text.size()), &c,
                          data->id == 1 ? pw::DT_CENTER | pw::DT_VCENTER | pw::DT_SINGLELINE : pw::DT_WORDBREAK);
        }
      }
      pw::end_paint(w, &ps);
      return 0;
    }
    case pw::WM_LBUTTONUP:
      if (data && data->id == 1)
        if (pw::hwnd parent = pw::get_parent(w)) pw::post_message(parent, pw::WM_COMMAND, pw::IDOK, 0);
      return 0;
    // This is the last message a window gets, so no later paint can need the record. Clearing the
    // user data leaves no pointer to freed memory behind.
    case pw::WM_NCDESTROY:
      delete data;
      pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

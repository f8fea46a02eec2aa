#include "outside/uikit/paint_manager.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/win/accessible.h"
#include "platform/win/gdi.h"
#include "platform/winsys/winsys.h"

namespace DuiLib {

namespace pw = plat::win;

namespace {

void* g_instance = nullptr;
std::string g_resource_path;
// The managers of this process's windows, for the message loop's pre-translation.
std::mutex g_managers_mu;
std::vector<CPaintManagerUI*>& Managers() {
  static auto* v = new std::vector<CPaintManagerUI*>();
  return *v;
}

POINT PointOf(intptr_t lparam) {
  return POINT{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

void MakeFont(TFontInfo* f, const CScalable* scale) {
  if (f->hFont) pw::delete_object(f->hFont);
  f->lf = pw::log_font();
  f->lf.face_name = f->sFontName;
  f->lf.height = -f->iSize;
  f->lf.weight = f->bBold ? pw::FW_BOLD : pw::FW_NORMAL;
  f->lf.underline = f->bUnderline ? 1 : 0;
  scale->ScaleFont(&f->lf);
  f->hFont = pw::create_font_indirect(f->lf);
}

// Key state of Shift for Tab: the message's lParam carries no modifier, so the kit keeps the last
// Shift key event of the loop.
bool g_shift_down = false;
bool g_ctrl_down = false;

bool IsCtrlKey(uintptr_t vk) { return vk == keys::VK_CONTROL || vk == keys::VK_LCONTROL || vk == keys::VK_RCONTROL; }

}  // namespace

CPaintManagerUI::CPaintManagerUI() {
  m_defaultFont.sFontName = L"Segoe UI";
  m_defaultFont.iSize = 12;
  MakeFont(&m_defaultFont, this);
}

CPaintManagerUI::~CPaintManagerUI() {
  {
    std::lock_guard<std::mutex> lock(g_managers_mu);
    auto& v = Managers();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  for (const timer_t& t : m_timers) {
    if (m_hWndPaint) pw::kill_timer(m_hWndPaint, t.win_id);
  }
  m_timers.clear();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  m_pFocus = m_pEventHover = m_pEventClick = nullptr;
  delete root;
  if (m_defaultFont.hFont) pw::delete_object(m_defaultFont.hFont);
  for (auto& f : m_fonts) {
    if (f.second.hFont) pw::delete_object(f.second.hFont);
  }
  for (auto& i : m_images) {
    if (i.second.hBitmap) pw::delete_object(i.second.hBitmap);
  }
}

void CPaintManagerUI::SetInstance(void* instance) { g_instance = instance; }
void* CPaintManagerUI::GetInstance() { return g_instance; }
void CPaintManagerUI::SetResourcePath(const std::string& path) { g_resource_path = path; }

void CPaintManagerUI::Init(hwnd window) {
  m_hWndPaint = window;
  std::lock_guard<std::mutex> lock(g_managers_mu);
  Managers().push_back(this);
}

CPaintManagerUI* CPaintManagerUI::FromWindow(hwnd w) {
  std::lock_guard<std::mutex> lock(g_managers_mu);
  for (CPaintManagerUI* m : Managers()) {
    if (m->m_hWndPaint == w) return m;
  }
  return nullptr;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = ScaleSize(SIZE{cx, cy});
  if (m_hWndPaint) {
    RECT r;
    pw::window_rect(m_hWndPaint, &r);
    pw::move_window(m_hWndPaint, r.left, r.top, m_szInitWindowSize.cx, m_szInitWindowSize.cy, true);
  }
}
void CPaintManagerUI::SetMinInfo(int cx, int cy) { m_szMinWindow = ScaleSize(SIZE{cx, cy}); }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) { m_szMaxWindow = ScaleSize(SIZE{cx, cy}); }
void CPaintManagerUI::SetCaptionRect(RECT r) { m_rcCaption = ScaleRect(r); }
void CPaintManagerUI::SetSizeBox(RECT r) { m_rcSizeBox = ScaleRect(r); }
void CPaintManagerUI::SetRoundCorner(int cx, int cy) { m_szRoundCorner = ScaleSize(SIZE{cx, cy}); }

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  delete m_pRoot;
  m_pRoot = root;
  m_pFocus = m_pEventHover = m_pEventClick = nullptr;
  root->SetManager(this, nullptr, true);
  m_bUpdateNeeded = true;
  UpdateLayoutNow();
  return true;
}

void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (control == m_pFocus) m_pFocus = nullptr;
  if (control == m_pEventHover) m_pEventHover = nullptr;
  if (control == m_pEventClick) m_pEventClick = nullptr;
  KillTimers(control);
  ForgetAccObject(control);
}

void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  if (m_hWndPaint) pw::invalidate_rect(m_hWndPaint, nullptr, false);
}

void CPaintManagerUI::Invalidate(const RECT& r) {
  if (m_hWndPaint) pw::invalidate_rect(m_hWndPaint, &r, false);
}

void CPaintManagerUI::UpdateLayoutNow() {
  if (!m_pRoot || !m_hWndPaint) return;
  RECT client;
  if (!pw::get_client_rect(m_hWndPaint, &client)) return;
  m_bUpdateNeeded = false;
  m_pRoot->SetPos(client);
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  return m_pRoot ? m_pRoot->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr; }

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == m_pFocus) return;
  if (m_pFocus) {
    TEventUI e;
    e.Type = UIEVENT_KILLFOCUS;
    e.pSender = control;
    CControlUI* old = m_pFocus;
    m_pFocus = nullptr;
    old->DoEvent(e);
    SendNotify(old, L"killfocus");
  }
  if (control && control->GetManager() == this && control->IsVisible() && control->IsEnabled()) {
    m_pFocus = control;
    TEventUI e;
    e.Type = UIEVENT_SETFOCUS;
    e.pSender = control;
    control->DoEvent(e);
    SendNotify(control, L"setfocus");
    control->NotifyAccFocus();
  }
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
  if (!m_pRoot) return false;
  std::vector<CControlUI*> stops;
  m_pRoot->CollectTabStops(&stops);
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), m_pFocus);
  size_t next = 0;
  if (it == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    const size_t at = static_cast<size_t>(it - stops.begin());
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  SetFocus(stops[next]);
  return true;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (!notifier || std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) return false;
  m_notifiers.push_back(notifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
  if (it == m_notifiers.end()) return false;
  m_notifiers.erase(it);
  return true;
}

void CPaintManagerUI::SendNotify(CControlUI* control, const std::wstring& type, uintptr_t wparam, intptr_t lparam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wparam;
  msg.lParam = lparam;
  const std::vector<INotifyUI*> notifiers = m_notifiers;  // a notifier may leave while told
  for (INotifyUI* n : notifiers) n->Notify(msg);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  if (!filter || std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end()) return false;
  m_filters.push_back(filter);
  return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  auto it = std::find(m_filters.begin(), m_filters.end(), filter);
  if (it == m_filters.end()) return false;
  m_filters.erase(it);
  return true;
}

bool CPaintManagerUI::SetTimer(CControlUI* control, uintptr_t id, uint32_t elapse_ms) {
  if (!control || !m_hWndPaint) return false;
  for (const timer_t& t : m_timers) {
    if (t.control == control && t.local_id == id) return pw::set_timer(m_hWndPaint, t.win_id, elapse_ms) != 0;
  }
  const uintptr_t win_id = m_nextTimerId++;
  if (!pw::set_timer(m_hWndPaint, win_id, elapse_ms)) return false;
  m_timers.push_back(timer_t{control, id, win_id});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, uintptr_t id) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->control == control && it->local_id == id) {
      if (m_hWndPaint) pw::kill_timer(m_hWndPaint, it->win_id);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimers(CControlUI* control) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == control) {
      if (m_hWndPaint) pw::kill_timer(m_hWndPaint, it->win_id);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline, bool italic) {
  m_defaultFont.sFontName = face;
  m_defaultFont.iSize = size;
  m_defaultFont.bBold = bold;
  m_defaultFont.bUnderline = underline;
  m_defaultFont.bItalic = italic;
  MakeFont(&m_defaultFont, this);
}

void CPaintManagerUI::AddFont(int index, const std::wstring& face, int size, bool bold, bool underline, bool italic) {
  TFontInfo& f = m_fonts[index];
  f.sFontName = face;
  f.iSize = size;
  f.bBold = bold;
  f.bUnderline = underline;
  f.bItalic = italic;
  MakeFont(&f, this);
}

pw::hfont CPaintManagerUI::GetFont(int index) const { return GetFontInfo(index)->hFont; }

const TFontInfo* CPaintManagerUI::GetFontInfo(int index) const {
  auto it = m_fonts.find(index);
  return it == m_fonts.end() ? &m_defaultFont : &it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& name, const std::wstring& list) {
  m_defaultAttrs[name] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& name) const {
  auto it = m_defaultAttrs.find(name);
  return it == m_defaultAttrs.end() ? std::wstring() : it->second;
}

const TImageInfo* CPaintManagerUI::GetImage(const std::wstring& name, const std::wstring& type) {
  if (name.empty()) return nullptr;
  const std::wstring key = Lower(type) + L"|" + Lower(name);
  auto it = m_images.find(key);
  if (it != m_images.end()) return &it->second;
  std::string bytes;
  if (!type.empty()) {
    namespace ws = plat::winsys;
    ws::hrsrc r = ws::find_resource(g_instance, ws::res_name(name.c_str()), ws::res_name(type.c_str()));
    if (!r) return nullptr;
    const void* data = ws::lock_resource(ws::load_resource(g_instance, r));
    const uint32_t size = ws::sizeof_resource(g_instance, r);
    if (!data || size == 0) return nullptr;
    bytes.assign(static_cast<const char*>(data), size);
  } else {
    std::string path = plat::text::wide_to_utf8(name);
    if (!g_resource_path.empty() && (path.empty() || path[0] != '/')) path = g_resource_path + "/" + path;
    std::ifstream f(path, std::ios::binary);
    if (!f) return nullptr;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  TImageInfo info;
  info.hBitmap = pw::create_png_bitmap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!info.hBitmap) return nullptr;
  pw::bitmap bm;
  pw::get_object(info.hBitmap, sizeof(bm), &bm);
  info.nX = bm.width;
  info.nY = bm.height < 0 ? -bm.height : bm.height;
  return &(m_images[key] = info);
}

void CPaintManagerUI::DoPaint() {
  pw::paint_struct ps;
  pw::hdc dc = pw::begin_paint(m_hWndPaint, &ps);
  if (!dc) return;
  if (m_bUpdateNeeded) UpdateLayoutNow();
  if (m_pRoot) {
    // Drawn whole into a buffer and put on the window at once.
    RECT client;
    pw::get_client_rect(m_hWndPaint, &client);
    pw::dib_canvas canvas(std::max(client.right, 1), -std::max(client.bottom, 1));
    if (canvas.ok()) {
      canvas.fill(0xFFFFFFFF);
      m_pRoot->DoPaint(canvas.dc(), client);
      pw::bit_blt(dc, 0, 0, client.right, client.bottom, canvas.dc(), 0, 0, pw::SRCCOPY);
    }
    ++m_nPaintCount;
  }
  pw::end_paint(m_hWndPaint, &ps);
}

void CPaintManagerUI::SetHot(CControlUI* control) {
  if (control == m_pEventHover) return;
  TEventUI e;
  if (m_pEventHover) {
    e.Type = UIEVENT_MOUSELEAVE;
    m_pEventHover->DoEvent(e);
  }
  m_pEventHover = control;
  if (control) {
    e.Type = UIEVENT_MOUSEENTER;
    control->DoEvent(e);
  }
}

bool CPaintManagerUI::MessageHandler(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result) {
  if (!m_hWndPaint) return false;
  for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_filters)) {
    bool handled = false;
    const intptr_t r = f->MessageHandler(message, wparam, lparam, handled);
    if (handled) {
      result = r;
      return true;
    }
  }
  switch (message) {
    case pw::WM_ERASEBKGND:
      result = 1;
      return true;
    case pw::WM_GETOBJECT:
      return OnGetObject(wparam, lparam, result);
    case pw::WM_COMMAND:
      // A native edit of a CEditUI says its text changed.
      if ((wparam >> 16) == pw::EN_CHANGE) {
        if (CEditUI* edit = CEditUI::FromNativeWindow(static_cast<hwnd>(lparam))) {
          edit->OnNativeChange();
          result = 0;
          return true;
        }
      }
      if (lparam && pw::get_parent(static_cast<hwnd>(lparam)) == m_hWndPaint) {
        result = pw::send_message(static_cast<hwnd>(lparam), OCM__BASE + message, wparam, lparam);
        return true;
      }
      return false;
    case pw::WM_CTLCOLOREDIT:
    case pw::WM_CTLCOLORSTATIC:
      if (CEditUI* edit = CEditUI::FromNativeWindow(static_cast<hwnd>(lparam))) {
        result = reinterpret_cast<intptr_t>(edit->NativeBkBrush());
        return true;
      }
      if (lparam && pw::get_parent(static_cast<hwnd>(lparam)) == m_hWndPaint) {
        result = pw::send_message(static_cast<hwnd>(lparam), OCM__BASE + message, wparam, lparam);
        return true;
      }
      return false;
    case pw::WM_PAINT:
      DoPaint();
      result = 0;
      return true;
    case pw::WM_SIZE:
      if (m_pRoot) {
        m_bUpdateNeeded = true;
        UpdateLayoutNow();
        pw::invalidate_rect(m_hWndPaint, nullptr, false);
      }
      return false;
    case pw::WM_TIMER:
      for (const timer_t& t : std::vector<timer_t>(m_timers)) {
        if (t.win_id == wparam) {
          TEventUI e;
          e.Type = UIEVENT_TIMER;
          e.pSender = t.control;
          e.wParam = t.local_id;
          t.control->DoEvent(e);
          result = 0;
          return true;
        }
      }
      return false;
    case pw::WM_MOUSEMOVE: {
      TEventUI e;
      e.ptMouse = PointOf(lparam);
      CControlUI* at = FindControl(e.ptMouse);
      // Disabled controls hear the mouse come and go too; they keep their look themselves.
      SetHot(at);
      e.Type = UIEVENT_MOUSEMOVE;
      if (m_pEventClick) m_pEventClick->DoEvent(e);
      else if (at) at->DoEvent(e);
      return false;
    }
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONDBLCLK: {
      TEventUI e;
      e.ptMouse = PointOf(lparam);
      CControlUI* at = FindControl(e.ptMouse);
      if (!at || !at->IsEnabled()) return false;
      if (at->WantsFocus() && at->IsKeyboardEnabled()) SetFocus(at);
      m_pEventClick = at;
      pw::set_capture(m_hWndPaint);
      e.Type = message == pw::WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
      e.pSender = at;
      at->DoEvent(e);
      return false;
    }
    case pw::WM_LBUTTONUP: {
      pw::release_capture();
      CControlUI* c = m_pEventClick;
      m_pEventClick = nullptr;
      if (!c) return false;
      TEventUI e;
      e.ptMouse = PointOf(lparam);
      e.Type = UIEVENT_BUTTONUP;
      e.pSender = c;
      c->DoEvent(e);
      return false;
    }
    case WM_KEYDOWN:
    case WM_CHAR: {
      if (message == WM_KEYDOWN && wparam == VK_SHIFT) g_shift_down = true;
      if (message == WM_KEYDOWN && IsCtrlKey(wparam)) g_ctrl_down = true;
      if (!m_pFocus) return false;
      TEventUI e;
      e.Type = message == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR;
      e.chKey = static_cast<wchar_t>(wparam);
      e.pSender = m_pFocus;
      m_pFocus->DoEvent(e);
      result = 0;
      return true;
    }
    case WM_KEYUP:
      if (wparam == VK_SHIFT) g_shift_down = false;
      if (IsCtrlKey(wparam)) g_ctrl_down = false;
      if (m_pFocus) {
        TEventUI e;
        e.Type = UIEVENT_KEYUP;
        e.chKey = static_cast<wchar_t>(wparam);
        e.wParam = wparam;
        e.lParam = lparam;
        e.pSender = m_pFocus;
        m_pFocus->DoEvent(e);
      }
      return false;
    case WM_CONTEXTMENU: {
      pw::point pt{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
      pw::map_window_points(0, m_hWndPaint, &pt, 1);
      CControlUI* at = FindControl(POINT{pt.x, pt.y});
      if (!at) return false;
      TEventUI e;
      e.Type = UIEVENT_CONTEXTMENU;
      e.pSender = at;
      e.ptMouse = POINT{pt.x, pt.y};
      e.wParam = wparam;
      e.lParam = lparam;
      at->DoEvent(e);
      return false;
    }
    case WM_SETCURSOR:
      if (m_pEventHover && (wparam == m_hWndPaint)) {
        TEventUI e;
        e.Type = UIEVENT_SETCURSOR;
        e.pSender = m_pEventHover;
        e.wParam = wparam;
        e.lParam = lparam;
        m_pEventHover->DoEvent(e);
      }
      return false;
    case pw::WM_SETTINGCHANGE:
    case pw::WM_SYSCOLORCHANGE: {
      // Windows 10 tells of a high-contrast switch as a setting change (the wallpaper's too, as
      // the scheme changes it); before it only the colour change arrives.
      const bool win10 = plat::os::is_version_at_least(10, 0);
      const bool ours = win10 ? (message == pw::WM_SETTINGCHANGE &&
                                 (wparam == pw::SPI_SETHIGHCONTRAST || wparam == pw::SPI_SETDESKWALLPAPER))
                              : message == pw::WM_SYSCOLORCHANGE;
      if (ours) OnHighContrastChanged();
      return false;
    }
    case WM_DPICHANGED: {
      if (!DpiSupport::IsPerMonitorAware()) return false;
      const int dpi = static_cast<int>((wparam >> 16) & 0xFFFF);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      if (!suggested || IsSameScale(dpi, m_nDpi)) return false;
      ApplyDpiChange(dpi, suggested);
      result = 0;
      return true;
    }
    case WM_PARENT_DPI_CHANGED:
      OnParentDpiChanged(static_cast<int>(lparam));
      return false;
    default:
      return false;
  }
}

void CPaintManagerUI::OnHighContrastChanged() {
  if (HighContrastState* state = HighContrastState::Get()) state->Refresh();
  SendNotify(m_pRoot, L"high_contrast_mode_changed", 0, 0);
  if (m_pRoot) m_pRoot->OnHighContrastChanged();
  pw::invalidate_rect(m_hWndPaint, nullptr, false);
}

void CPaintManagerUI::RescaleResources(int o, int n, bool parent_change) {
  auto conv = [&](SIZE s) { return SIZE{ConvertDpiValue(s.cx, o, n), ConvertDpiValue(s.cy, o, n)}; };
  auto convr = [&](RECT r) {
    return RECT{ConvertDpiValue(r.left, o, n), ConvertDpiValue(r.top, o, n), ConvertDpiValue(r.right, o, n),
                ConvertDpiValue(r.bottom, o, n)};
  };
  m_szInitWindowSize = conv(m_szInitWindowSize);
  m_rcSizeBox = convr(m_rcSizeBox);
  m_rcCaption = convr(m_rcCaption);
  m_szRoundCorner = conv(m_szRoundCorner);
  m_szMinWindow = conv(m_szMinWindow);
  m_szMaxWindow = conv(m_szMaxWindow);
  MakeFont(&m_defaultFont, this);
  for (auto& f : m_fonts) MakeFont(&f.second, this);
  if (m_pRoot) {
    if (parent_change) m_pRoot->RescaleForParentDpi(o, n);
    else m_pRoot->RescaleForDpi(o, n);
  }
  m_bUpdateNeeded = true;
}

namespace {
struct child_enum {
  hwnd parent;
  std::vector<hwnd> children;
};
}  // namespace

void CPaintManagerUI::ApplyDpiChange(int new_dpi, const RECT* suggested) {
  const int old_dpi = m_nDpi;
  const uintptr_t wp = (static_cast<uintptr_t>(new_dpi) << 16) | static_cast<uintptr_t>(old_dpi & 0xFFFF);
  SendNotify(m_pRoot, L"dpi_changing", wp, 0);
  m_nDpi = new_dpi;
  m_nScale = ScaleFromDpi(new_dpi);
  // Child windows of this window: the paint managers whose window has this one as parent.
  std::vector<hwnd> children;
  {
    std::lock_guard<std::mutex> lock(g_managers_mu);
    for (CPaintManagerUI* m : Managers()) {
      if (m != this && m->m_hWndPaint && pw::get_parent(m->m_hWndPaint) == m_hWndPaint) children.push_back(m->m_hWndPaint);
    }
  }
  for (hwnd c : children) pw::send_message(c, WM_PARENT_DPI_CHANGED, 0, new_dpi);
  RescaleResources(old_dpi, new_dpi, false);
  RECT wr;
  if (suggested && m_bPositionFlag && pw::window_rect(m_hWndPaint, &wr)) {
    const int cx = ConvertDpiValue(wr.right - wr.left, old_dpi, new_dpi);
    const int cy = ConvertDpiValue(wr.bottom - wr.top, old_dpi, new_dpi);
    RECT target = *suggested;
    if (target.right - target.left != cx || target.bottom - target.top != cy) {
      const int mx = (suggested->left + suggested->right) / 2, my = (suggested->top + suggested->bottom) / 2;
      target = RECT{mx - cx / 2, my - cy / 2, mx - cx / 2 + cx, my - cy / 2 + cy};
    }
    if (IsSameScale(DpiSupport::DpiOfRect(target), new_dpi)) {
      m_bPositionFlag = false;
      pw::move_window(m_hWndPaint, target.left, target.top, cx, cy, true);
      m_bPositionFlag = true;
    }
  } else if (!suggested && pw::window_rect(m_hWndPaint, &wr)) {
    pw::move_window(m_hWndPaint, wr.left, wr.top, ConvertDpiValue(wr.right - wr.left, old_dpi, new_dpi),
                    ConvertDpiValue(wr.bottom - wr.top, old_dpi, new_dpi), true);
  }
  UpdateLayoutNow();
  pw::invalidate_rect(m_hWndPaint, nullptr, false);
  SendNotify(m_pRoot, L"dpi_changed", wp, 0);
}

void CPaintManagerUI::SetFocusIndicator(bool shown) {
  if (m_bFocusIndicator == shown) return;
  m_bFocusIndicator = shown;
  SendNotify(nullptr, L"focus_indicator_changed");
}

void CPaintManagerUI::SetDpiByProgram(int dpi) {
  if (IsSameScale(dpi, m_nDpi)) return;
  ApplyDpiChange(dpi, nullptr);
}

void CPaintManagerUI::OnParentDpiChanged(int new_dpi) {
  if (IsSameScale(new_dpi, m_nDpi)) return;
  const int old_dpi = m_nDpi;
  const uintptr_t wp = (static_cast<uintptr_t>(new_dpi) << 16) | static_cast<uintptr_t>(old_dpi & 0xFFFF);
  SendNotify(m_pRoot, L"parent_dpi_changing", wp, 0);
  m_nDpi = new_dpi;
  m_nScale = ScaleFromDpi(new_dpi);
  RescaleResources(old_dpi, new_dpi, true);
  UpdateLayoutNow();
  SendNotify(m_pRoot, L"parent_dpi_changed", wp, 0);
}

bool CPaintManagerUI::TranslateMessage(const pw::msg* m) {
  if (!m || m->message != WM_KEYDOWN) return false;
  // The manager of the window the key went to, or of its nearest parent with one.
  CPaintManagerUI* pm = nullptr;
  for (hwnd w = m->window; w && !pm; w = pw::get_parent(w)) pm = FromWindow(w);
  if (!pm) return false;
  // The focused control may take these keys itself (a button layout activates on Enter).
  if (pm->m_pFocus && pm->m_pFocus->IsClaimingKeyMessage(m->message, m->wparam)) return false;
  switch (m->wparam) {
    case VK_TAB:
      if (g_ctrl_down) pm->SelectTabBarByKeyboard(!g_shift_down);
      else pm->SetNextTabControl(!g_shift_down);
      return true;
    case VK_RETURN:
      pm->SendNotify(pm->m_pFocus ? pm->m_pFocus : pm->m_pRoot, L"dialogidok");
      return true;
    case VK_ESCAPE:
      pm->SendNotify(pm->m_pFocus ? pm->m_pFocus : pm->m_pRoot, L"dialogidcancel");
      return true;
    default:
      return false;
  }
}

}  // namespace DuiLib

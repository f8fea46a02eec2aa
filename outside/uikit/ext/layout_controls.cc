/*
 * Implements four skin controls and the factory that makes them by name: a container that wraps
 * its children into lines, a host for a native window, an animated GIF and an icon. The wrapping
 * container measures and places children with the same line rule, and scrolls by moving children
 * already placed. The window host mirrors position, visibility and enabled state onto a window it
 * does not own, and leaves a pointer to itself on that window. The GIF control advances frames
 * from a timer of the paint manager, while painting just draws the frame selected last.
 */
#include "outside/uikit/ext/layout_controls.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/paint_manager.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "platform/win/gdiplus_image.h"
#include "platform/winsys/winsys.h"

namespace DuiLib {

namespace pw = plat::win;
namespace gp = plat::win::gdiplus;

namespace {

// Reads a leading decimal number and ignores what follows: "12px" gives 12, text without digits
// gives 0.
int LayoutToInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// The comparisons are strict, so rectangles that merely share an edge do not meet: with spans 0 to
// 10 and 10 to 20 the test is 10 < 10. An empty rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

constexpr const wchar_t* kWinObjectProp = L"DUI_WinObjectPtr_Prop";
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kAlignNear = 0;  // left or top

}  // namespace

// ---- CEditStyleLayoutUI ----

CEditStyleLayoutUI::CEditStyleLayoutUI() = default;
CEditStyleLayoutUI::~CEditStyleLayoutUI() = default;
std::wstring CEditStyleLayoutUI::GetClass() const { return L"EditStyleLayoutUI"; }
// The pointer travels as void*, so a caller must cast it to exactly the class that the name stands
// for; a cast to another base is not adjusted.
void* CEditStyleLayoutUI::GetInterface(const std::wstring& name) {
  return name == L"EditStyleLayout" ? this : CContainerUI::GetInterface(name);
}

// The gap is stored already scaled for the current DPI, which is why the rescale methods below
// have to convert it.
void CEditStyleLayoutUI::SetSpace(int v) { m_iSpace = ScaleValue(v); NeedUpdate(); }
void CEditStyleLayoutUI::SetLineSpace(int v) { m_iLineSpace = ScaleValue(v); NeedUpdate(); }
// This changes the control's own height and not just the places of its children, so the parent
// must lay out again.
void CEditStyleLayoutUI::SetAutoHeight(bool on) { m_bAutoHeight = on; NeedParentUpdate(); }

void CEditStyleLayoutUI::EnableVerticalScrollBar(bool on) {
  if (on && !m_pVerticalScrollBar) {
    m_pVerticalScrollBar = std::make_unique<CScrollBarUI>();
    m_pVerticalScrollBar->SetManager(m_pManager, this, false);
  } else if (!on) {
    m_pVerticalScrollBar.reset();
    m_bVerticalBarShown = false;
    // Without a bar nothing could scroll back, so the offset and range are dropped along with it.
    m_szScrollPos = m_szScrollRange = SIZE{0, 0};
  }
  NeedUpdate();
}

bool CEditStyleLayoutUI::VerticalBarVisible() const { return m_pVerticalScrollBar && m_bVerticalBarShown; }

void CEditStyleLayoutUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"space") SetSpace(LayoutToInt(v));
  else if (n == L"linespace") SetLineSpace(LayoutToInt(v));
  else if (n == L"autoheight") SetAutoHeight(v == L"true");
  else if (n == L"vscrollbar") EnableVerticalScrollBar(v == L"true");
  else CContainerUI::SetAttribute(n, v);
}

// Measures without moving anything. It repeats the wrapping rule of SetPos, so change both
// together or the automatic height will not fit the lines. Example: width 100, space 10, line
// space 5 and three items of 40 x 20. The second fits (50 + 40), the third does not (100 + 40), so
// line_top becomes 5 + 20 = 25 and the result is 25 + 20 = 45.
int CEditStyleLayoutUI::ContentHeight(int width, int height) {
  int x = 0, line_top = 0, tallest = 0;
  bool line_empty = true;
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    const RECT& p = c->GetPadding();
    const SIZE s = c->EstimateSize(SIZE{width, height});
    const int w = p.left + s.cx + p.right;
    // The first visible item never wraps, even when it is wider than the line; otherwise the
    // content would begin with an empty line. The gap after an item counts only against the next
    // one.
    if (!line_empty && x + w > width) {
      line_top += m_iLineSpace + tallest;
      x = 0;
      tallest = 0;
    }
    x += w + m_iSpace;
    tallest = std::max(tallest, static_cast<int>(p.top + s.cy + p.bottom));
    line_empty = false;
  }
  return line_top + tallest;
}

void CEditStyleLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  // The first pass uses the bar state left by the previous layout. If the content calls for the
  // other state, the second pass repeats the lines with the new width. The fixed limit of two
  // keeps a layout that flips between both states from looping forever.
  for (int pass = 0; pass < 2; ++pass) {
    RECT in{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
            m_rcItem.bottom - m_rcInset.bottom};
    if (VerticalBarVisible()) in.right -= m_pVerticalScrollBar->GetFixedWidth();
    const int width = in.right - in.left, height = in.bottom - in.top;
    // Children are placed with the scroll offset already taken off, so their rectangles are where
    // they appear on screen. SetScrollPos relies on this when it shifts them by a difference.
    const int top = in.top - (VerticalBarVisible() ? m_szScrollPos.cy : 0);
    int x = 0, line_top = 0, tallest = 0;
    bool line_empty = true;
    for (CControlUI* c : m_items) {
      if (!c->IsVisible()) continue;
      const RECT& p = c->GetPadding();
      const SIZE s = c->EstimateSize(SIZE{width, height});
      const int w = p.left + s.cx + p.right;
      if (!line_empty && x + w > width) {
        line_top += m_iLineSpace + tallest;
        x = 0;
        tallest = 0;
      }
      const int left = in.left + x + p.left, y = top + line_top + p.top;
      c->SetPos(RECT{left, y, left + s.cx, y + s.cy});
      x += w + m_iSpace;
      tallest = std::max(tallest, static_cast<int>(p.top + s.cy + p.bottom));
      line_empty = false;
    }
    // The scroll bar covers the content's height; showing or hiding it changes the width, so
    // the lines are laid out once more.
    const int content = line_top + tallest;
    if (!m_pVerticalScrollBar) return;
    const bool show = content > height;
    m_szScrollRange.cy = show ? content - height : 0;
    m_szScrollPos.cy = std::min(m_szScrollPos.cy, m_szScrollRange.cy);
    if (show == m_bVerticalBarShown) {
      // in.right has already been reduced by the bar's width, so the bar fills the strip between
      // the lines and the right inset.
      if (show) m_pVerticalScrollBar->SetPos(RECT{in.right, in.top, in.right + m_pVerticalScrollBar->GetFixedWidth(), in.bottom});
      return;
    }
    m_bVerticalBarShown = show;
  }
}

// With automatic height, the lines are measured in the available width, cut to the fixed width if
// that is smaller, less the insets. Insets of 4 above and below content of 45 give 53. The minimum
// is applied before the maximum, so the maximum wins if the two conflict.
SIZE CEditStyleLayoutUI::EstimateSize(SIZE available) {
  if (!m_bAutoHeight) return CContainerUI::EstimateSize(available);
  int width = available.cx;
  if (m_cxyFixed.cx > 0 && width > m_cxyFixed.cx) width = m_cxyFixed.cx;
  width -= m_rcInset.left + m_rcInset.right;
  const int content = ContentHeight(width, available.cy);
  int height = m_rcInset.top + content + m_rcInset.bottom;
  height = std::max(height, static_cast<int>(m_cxyMin.cy));
  if (height > m_cxyMax.cy) height = m_cxyMax.cy;
  return SIZE{m_cxyFixed.cx, height};
}

// The unscaled values from the skin are not kept, so both gaps are converted from the old DPI to
// the new one.
void CEditStyleLayoutUI::RescaleForDpi(int o, int n) {
  CContainerUI::RescaleForDpi(o, n);
  m_iSpace = ConvertDpiValue(m_iSpace, o, n);
  m_iLineSpace = ConvertDpiValue(m_iLineSpace, o, n);
}

void CEditStyleLayoutUI::RescaleForParentDpi(int o, int n) {
  CContainerUI::RescaleForParentDpi(o, n);
  m_iSpace = ConvertDpiValue(m_iSpace, o, n);
  m_iLineSpace = ConvertDpiValue(m_iLineSpace, o, n);
}

void CEditStyleLayoutUI::SetScrollPos(SIZE pos) {
  pos.cx = 0;
  // The range is the content height less the visible height, as set by the last SetPos. Content of
  // 300 in a height of 200 allows offsets from 0 to 100.
  pos.cy = std::clamp(static_cast<int>(pos.cy), 0, static_cast<int>(m_szScrollRange.cy));
  // A positive difference moves the children up: going from 10 to 30 gives 20, and a child whose
  // top is at 100 ends at 80. No new line layout is needed, since the width is unchanged.
  const int dy = pos.cy - m_szScrollPos.cy;
  if (dy != 0) {
    m_szScrollPos = pos;
    for (CControlUI* c : m_items) {
      if (!c->IsVisible()) continue;
      RECT r = c->GetPos();
      r.top -= dy;
      r.bottom -= dy;
      c->SetPos(r);
    }
    Invalidate();
  }
  if (VerticalBarVisible() && m_pManager) {
    // Tells the listener where the view stands: 2 at the end, 1 at the start, 3 in between. It is
    // sent even when the offset did not change, so a repeated scroll at the end is reported again.
    const uintptr_t where = m_szScrollPos.cy == m_szScrollRange.cy ? 2 : (m_szScrollPos.cy == 0 ? 1 : 3);
    m_pManager->SendNotify(m_pVerticalScrollBar.get(), L"listscroll", where, 0);
  }
}

bool CEditStyleLayoutUI::Add(CControlUI* control) {
  // With automatic height the children decide this control's height, so the parent must lay out
  // again as well. The other methods that add or remove children do the same.
  if (m_bAutoHeight) NeedParentUpdate();
  return CContainerUI::Add(control);
}
bool CEditStyleLayoutUI::AddAt(CControlUI* control, int index) {
  if (m_bAutoHeight) NeedParentUpdate();
  return CContainerUI::AddAt(control, index);
}
bool CEditStyleLayoutUI::Remove(CControlUI* control) {
  if (m_bAutoHeight) NeedParentUpdate();
  return CContainerUI::Remove(control);
}
bool CEditStyleLayoutUI::RemoveAt(int index) {
  if (m_bAutoHeight) NeedParentUpdate();
  return CContainerUI::RemoveAt(index);
}
void CEditStyleLayoutUI::RemoveAll() {
  if (m_bAutoHeight) NeedParentUpdate();
  CContainerUI::RemoveAll();
}

// ---- CWinObjectUI ----

CWinObjectUI::~CWinObjectUI() {
  // The window may outlive this control, and a property left behind would make FromWindow return a
  // dangling pointer. The window may also have been destroyed first, hence the is_window test,
  // which the other methods repeat. The window itself is not destroyed here.
  if (m_hWnd && pw::is_window(m_hWnd)) pw::remove_prop(m_hWnd, kWinObjectProp);
}
std::wstring CWinObjectUI::GetClass() const { return L"WinObjectUI"; }
void* CWinObjectUI::GetInterface(const std::wstring& name) {
  return name == L"WinObject" ? this : CControlUI::GetInterface(name);
}
uint32_t CWinObjectUI::GetControlFlags() const { return IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0; }

// The way back from a native window to its control, through the property set in AttachWindow. The
// pointer is borrowed and ends with the control.
CWinObjectUI* CWinObjectUI::FromWindow(pw::hwnd window) {
  return window ? reinterpret_cast<CWinObjectUI*>(pw::get_prop(window, kWinObjectProp)) : nullptr;
}

void CWinObjectUI::AttachWindow(pw::hwnd window) {
  if (window == m_hWnd) return;
  // The old window must lose its property before m_hWnd is overwritten, or it would go on pointing
  // at this control. Attaching 0 therefore serves as a detach.
  if (m_hWnd && pw::is_window(m_hWnd)) pw::remove_prop(m_hWnd, kWinObjectProp);
  m_hWnd = window;
  if (m_hWnd && pw::is_window(m_hWnd)) pw::set_prop(m_hWnd, kWinObjectProp, reinterpret_cast<intptr_t>(this));
}

// The text lives in the window and is not cached here, so without a live window the answer is
// empty.
std::wstring CWinObjectUI::GetText() const {
  std::wstring text;
  if (m_hWnd && pw::is_window(m_hWnd)) pw::get_window_text_w(m_hWnd, &text);
  return text;
}

void CWinObjectUI::SetText(const std::wstring& text) {
  if (m_hWnd && pw::is_window(m_hWnd)) pw::set_window_text(m_hWnd, text);
}

void CWinObjectUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (m_hWnd && pw::is_window(m_hWnd))
    pw::move_window(m_hWnd, m_rcItem.left, m_rcItem.top, GetWidth(), GetHeight(), true);
}

void CWinObjectUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // Uses IsVisible after the base call and not the argument, so the window follows the state the
  // control really ended up in.
  if (m_hWnd && pw::is_window(m_hWnd)) pw::show_window(m_hWnd, IsVisible() ? pw::SW_SHOW : pw::SW_HIDE);
}

void CWinObjectUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  if (m_hWnd && pw::is_window(m_hWnd)) {
    // EnableWindow: the window's disabled style.
    const uint32_t style = pw::style(m_hWnd);
    // Changes the one style bit and writes the others back as they were read.
    pw::set_window_long_ptr(m_hWnd, pw::GWL_STYLE, enabled ? (style & ~kWsDisabled) : (style | kWsDisabled));
  }
}

// Both focus events end here and do not reach the base class, so m_bFocused is kept by hand.
// Gaining focus is passed on to the window as a message; losing it is just recorded.
void CWinObjectUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    if (m_hWnd && pw::is_window(m_hWnd)) pw::send_message(m_hWnd, pw::WM_SETFOCUS, 0, 0);
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    return;
  }
  CControlUI::DoEvent(event);
}

// Returns null when memory runs out instead of throwing, so the caller has to check.
CAccProxyObject* CWinObjectUI::CreateAccessibleObject() { return new (std::nothrow) CAccWinObjectProxy(this); }

void CWinObjectUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  // The skin gives the window handle as a decimal number; a value without leading digits reads as
  // 0 and detaches the current window.
  if (n == L"winobject") AttachWindow(static_cast<pw::hwnd>(std::wcstoull(v.c_str(), nullptr, 10)));
  else CControlUI::SetAttribute(n, v);
}

// ---- CGifImageUI ----

CGifImageUI::CGifImageUI() = default;
CGifImageUI::~CGifImageUI() {
  // StopGif still selects a frame on the image and needs the manager to end the timer, so it comes
  // before the image is freed.
  StopGif();
  FreeImage();
}
std::wstring CGifImageUI::GetClass() const { return L"GifImageUI"; }
void* CGifImageUI::GetInterface(const std::wstring& name) {
  return name == L"GifImage" ? this : CButtonUI::GetInterface(name);
}
uint32_t CGifImageUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }

void CGifImageUI::FreeImage() {
  m_pImage.reset();
  m_delays.clear();
  m_bHasDelays = false;
  // A count of 0 makes PlayGif refuse to start and OnTimer return early while no image is loaded.
  m_nFrameCount = 0;
  m_nFramePosition = 0;
}

// Expects FreeImage to have run, as both callers ensure: the delays are replaced only if the new
// image has them, so old ones would otherwise survive. The image becomes the control's own at the
// end, after the checks have passed.
bool CGifImageUI::LoadFromBytes(const uint8_t* data, size_t size) {
  std::unique_ptr<gp::Image> image = gp::Image::FromStream(data, size);
  if (!image || image->GetLastStatus() != gp::Status::Ok) return false;
  const uint32_t dims = image->GetFrameDimensionsCount();
  if (dims == 0) return false;
  std::vector<gp::GUID_t> ids(dims);
  if (image->GetFrameDimensionsList(ids.data(), dims) != gp::Status::Ok) return false;
  m_nFrameCount = image->GetFrameCount(ids[0]);
  const uint32_t size_of = image->GetPropertyItemSize(gp::PropertyTagFrameDelay);
  if (size_of > 0) {
    // The size covers the item's header and the values behind it, so the item is read into a raw
    // byte buffer. Its value pointer leads to data that lasts no longer than the buffer, hence the
    // copy into m_delays.
    std::vector<uint8_t> buffer(size_of);
    auto* item = reinterpret_cast<gp::PropertyItem*>(buffer.data());
    if (image->GetPropertyItem(gp::PropertyTagFrameDelay, size_of, item) == gp::Status::Ok) {
      // The length is in bytes and each delay takes 4, so 12 bytes hold 3 delays.
      m_delays.resize(item->length / 4);
      std::copy_n(static_cast<const uint32_t*>(item->value), m_delays.size(), m_delays.begin());
      m_bHasDelays = true;
    }
  }
  m_pImage = std::move(image);
  Invalidate();
  return true;
}

// The previous image is given up before the file is opened, so a failed load leaves the control
// without an image.
bool CGifImageUI::LoadFromFile(const std::wstring& path) {
  StopGif();
  FreeImage();
  std::ifstream f(plat::text::wide_to_utf8(path), std::ios::binary);
  if (!f) return false;
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool CGifImageUI::LoadFromResource(const std::wstring& name) {
  StopGif();
  FreeImage();
  namespace ws = plat::winsys;
  void* module = CPaintManagerUI::GetInstance();
  ws::hrsrc r = ws::find_resource(module, ws::res_name(name.c_str()), ws::res_name(L"QPIMGRES"));
  if (!r) return false;
  const void* data = ws::lock_resource(ws::load_resource(module, r));
  const uint32_t size = ws::sizeof_resource(module, r);
  if (!data || size == 0) return false;
  const std::string bytes(static_cast<const char*>(data), size);
  return LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void CGifImageUI::PlayGif() {
  // The timer belongs to the paint window, so there must be one. A single frame has nothing to
  // animate, and a second timer is not started while one runs.
  if (!m_pManager || !m_pManager->GetPaintWindow() || m_bIsPlaying || m_nFrameCount < 2) return;
  // The timer ticks at a short fixed interval, and OnTimer decides whether a frame is due. If the
  // timer cannot be set, the control stays stopped and PlayGif can be called again.
  m_bIsPlaying = m_pManager->SetTimer(this, kTimerId, 10);
}

// Rewinds to the first frame, so this is a stop and not a pause. Does nothing when not playing,
// which lets the load methods and the destructor call it freely.
void CGifImageUI::StopGif() {
  if (!m_bIsPlaying) return;
  if (m_pManager) m_pManager->KillTimer(this, kTimerId);
  m_nFramePosition = 0;
  m_bIsPlaying = false;
  if (m_pImage) m_pImage->SelectActiveFrame(gp::FrameDimensionTime, 0);
  Invalidate();
}

void CGifImageUI::OnTimer() {
  if (!m_pImage || m_nFrameCount == 0) return;
  // Without a delay property every frame waits 10 hundredths of a second.
  const uint32_t delay = m_nFramePosition < m_delays.size() ? m_delays[m_nFramePosition] : 10;
  const uint64_t now = plat::clock::tick_ms();
  // Delays are in hundredths of a second and the clock in milliseconds: a delay of 10 waits 100
  // ms. Ticks that come too early change nothing.
  if (now - m_nLastTick < uint64_t(delay) * 10) return;
  Invalidate();
  m_pImage->SelectActiveFrame(gp::FrameDimensionTime, m_nFramePosition);
  // The position names the frame to select next, not the one on show. With 3 frames it runs 0, 1,
  // 2 and back to 0.
  m_nFramePosition = (m_nFramePosition + 1) % m_nFrameCount;
  m_nLastTick = now;
}

void CGifImageUI::DoEvent(TEventUI& event) {
  // Timers with another id are left to the button, which may have its own.
  if (event.Type == UIEVENT_TIMER && event.wParam == kTimerId) {
    OnTimer();
    return;
  }
  CButtonUI::DoEvent(event);
}

void CGifImageUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"giffile") {
    m_sGifFile = v;
    LoadFromFile(v);
  } else if (n == L"gifres") {
    m_sGifRes = v;
    // Loading waits until both the name and the type are set, so a skin may give the two
    // attributes in either order.
    if (!m_sGifRes.empty() && !m_sGifResType.empty()) LoadFromResource(m_sGifRes);
  } else if (n == L"gifrestype") {
    m_sGifResType = v;
    if (!m_sGifRes.empty() && !m_sGifResType.empty()) LoadFromResource(m_sGifRes);
  } else if (n == L"autoplay") {
    m_bAutoPlay = v == L"true";
    if (m_bAutoPlay) PlayGif();
  } else {
    CButtonUI::SetAttribute(n, v);
  }
}

void CGifImageUI::DoPaint(pw::hdc dc, const RECT& paint) {
  // The button paints first, so its background lies beneath the frame.
  CButtonUI::DoPaint(dc, paint);
  if (!m_pImage || !Meets(paint, m_rcItem)) return;
  // At its own size (scaled), from the top-left corner, neither clipped nor stretched.
  gp::DrawImage(dc, *m_pImage, m_rcItem.left, m_rcItem.top, ScaleValue(static_cast<int>(m_pImage->GetWidth())),
                ScaleValue(static_cast<int>(m_pImage->GetHeight())));
}

// ---- CIconUI ----

CIconUI::CIconUI() = default;
CIconUI::~CIconUI() = default;
std::wstring CIconUI::GetClass() const { return L"IconUI"; }
void* CIconUI::GetInterface(const std::wstring& name) { return name == L"Icon" ? this : CControlUI::GetInterface(name); }

void CIconUI::SetIcon(pw::hicon icon) {
  // The previous icon is not destroyed; the handles remain the caller's to free.
  m_hIcon = icon;
  Invalidate();
}

void CIconUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  // Checked in this order; the last that the value contains wins.
  if (n == L"align") {
    if (v.find(L"left") != std::wstring::npos) m_uAlign = kAlignNear;
    if (v.find(L"center") != std::wstring::npos) m_uAlign = pw::DT_CENTER;
    if (v.find(L"right") != std::wstring::npos) m_uAlign = pw::DT_RIGHT;
    Invalidate();
  } else if (n == L"valign") {
    if (v.find(L"top") != std::wstring::npos) m_uVAlign = kAlignNear;
    if (v.find(L"center") != std::wstring::npos) m_uVAlign = pw::DT_VCENTER;
    if (v.find(L"bottom") != std::wstring::npos) m_uVAlign = pw::DT_BOTTOM;
    Invalidate();
  } else if (n == L"stretch") {
    m_bStretch = v == L"true";
    Invalidate();
  } else {
    CControlUI::SetAttribute(n, v);
  }
}

// Answers where the icon is drawn, or an empty rectangle if there is no icon or its data cannot be
// read. Stretching takes the whole item and ignores the alignment.
RECT CIconUI::IconRect() const {
  if (!m_hIcon) return RECT{};
  if (m_bStretch) return m_rcItem;
  pw::icon_info info;
  if (!pw::get_icon_info(m_hIcon, &info)) return RECT{};
  // The icon query hands out bitmaps that the caller must delete; without this each paint would
  // leak two GDI objects.
  pw::delete_object(info.mask);
  pw::delete_object(info.colour);
  // The size is taken from the hotspot, which for an icon is its centre: a hotspot of 16, 16 means
  // 32 x 32 before scaling.
  const int cx = ScaleValue(static_cast<int>(info.x_hotspot) * 2), cy = ScaleValue(static_cast<int>(info.y_hotspot) * 2);
  int x = m_rcItem.left, y = m_rcItem.top;
  // In an item from 0 to 100 an icon 32 wide starts at 34 when centred and at 68 when aligned
  // right.
  if (m_uAlign == pw::DT_CENTER) x = (m_rcItem.left + m_rcItem.right - cx) / 2;
  else if (m_uAlign == pw::DT_RIGHT) x = m_rcItem.right - cx;
  if (m_uVAlign == pw::DT_VCENTER) y = (m_rcItem.top + m_rcItem.bottom - cy) / 2;
  else if (m_uVAlign == pw::DT_BOTTOM) y = m_rcItem.bottom - cy;
  return RECT{x, y, x + cx, y + cy};
}

void CIconUI::DoPaint(pw::hdc dc, const RECT& paint) {
  CControlUI::DoPaint(dc, paint);
  if (!m_hIcon || !Meets(paint, m_rcItem)) return;
  const RECT r = IconRect();
  // Win32 takes a zero width or height in this draw call as the icon's own size, so an empty
  // rectangle must not reach it.
  if (r.empty()) return;
  pw::draw_icon_ex(dc, r.left, r.top, m_hIcon, r.right - r.left, r.bottom - r.top, 0, nullptr, pw::DI_NORMAL);
}

// The caller owns the new control. Names are case-sensitive and match those GetInterface answers
// to; null means the name is not one of these, so the caller can look elsewhere.
CControlUI* CreateLayoutControl(const std::wstring& n) {
  if (n == L"EditStyleLayout") return new CEditStyleLayoutUI;
  if (n == L"WinObject") return new CWinObjectUI;
  if (n == L"GifImage") return new CGifImageUI;
  if (n == L"Icon") return new CIconUI;
  return nullptr;
}

}  // namespace DuiLib

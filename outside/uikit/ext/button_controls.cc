#include "outside/uikit/ext/button_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <new>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/paint_manager.h"
#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"

namespace DuiLib {

namespace pw = plat::win;
namespace gp = plat::win::gdiplus;

namespace {

constexpr uint32_t kDtNoPrefix = 0x0800;
constexpr uintptr_t kVkDown = 0x28;

std::wstring ButtonLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Colours of these controls: ARGB in hexadecimal, with or without a leading "#".
uint32_t ParseArgb(const std::wstring& v) {
  const wchar_t* p = v.c_str();
  if (*p == L'#') ++p;
  return static_cast<uint32_t>(std::wcstoul(p, nullptr, 16));
}

bool IsTrue(const std::wstring& v) { return v == L"true"; }

int ButtonToInt(const std::wstring& v) { return static_cast<int>(std::wcstol(v.c_str(), nullptr, 10)); }

bool Intersects(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

void DrawTextIn(pw::hdc dc, CPaintManagerUI* pm, const std::wstring& text, RECT r, int font, uint32_t argb,
                uint32_t style) {
  pw::hfont old = pw::select_font(dc, pm ? pm->GetFont(font) : nullptr);
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::set_text_color(dc, ColorRefOf(argb));
  pw::draw_text_w(dc, text.c_str(), static_cast<int>(text.size()), &r, style);
  pw::select_font(dc, old);
}

// A string of as many "8"s as the bubble text has characters, measured in the bubble font:
// every count of the same length gets a bubble of the same size.
SIZE MeasureEights(CPaintManagerUI* pm, size_t count, int font, int width, int height) {
  const std::wstring eights(count, L'8');
  pw::hdc dc = pw::get_dc(0);
  pw::hfont old = pw::select_font(dc, pm ? pm->GetFont(font) : nullptr);
  RECT r{0, 0, width, height};
  pw::draw_text_w(dc, eights.c_str(), static_cast<int>(eights.size()), &r,
                  kDtNoPrefix | pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER | pw::DT_CALCRECT);
  pw::select_font(dc, old);
  pw::release_dc(0, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A rectangle with round corners (arcs of the given diameter) as a figure.
gp::GraphicsPath RoundedPath(const RECT& r, float diameter) {
  gp::GraphicsPath p;
  const float l = float(r.left), t = float(r.top), rt = float(r.right), b = float(r.bottom);
  const float d = std::min({diameter, rt - l, b - t});
  if (d <= 0) {
    p.AddLine(l, t, rt, t);
    p.AddLine(rt, t, rt, b);
    p.AddLine(rt, b, l, b);
    p.CloseFigure();
    return p;
  }
  p.AddArc(l, t, d, d, 180, 90);
  p.AddArc(rt - d, t, d, d, 270, 90);
  p.AddArc(rt - d, b - d, d, d, 0, 90);
  p.AddArc(l, b - d, d, d, 90, 90);
  p.CloseFigure();
  return p;
}

void FillPill(pw::hdc dc, const RECT& r, float diameter, uint32_t argb) {
  gp::Graphics g(dc);
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g.FillPath(gp::SolidBrush(gp::Color(argb)), RoundedPath(r, diameter));
}

// An image string with a destination added: a bare file name becomes file='...'.
std::wstring WithDest(const std::wstring& image, const RECT& dest) {
  std::wstring base = image.find(L'=') == std::wstring::npos ? L"file='" + image + L"'" : image;
  return base + L" dest='" + std::to_wstring(dest.left) + L"," + std::to_wstring(dest.top) + L"," +
         std::to_wstring(dest.right) + L"," + std::to_wstring(dest.bottom) + L"' ";
}

RECT ButtonConvertRect(const RECT& r, int o, int n) {
  return RECT{ConvertDpiValue(r.left, o, n), ConvertDpiValue(r.top, o, n), ConvertDpiValue(r.right, o, n),
              ConvertDpiValue(r.bottom, o, n)};
}

// Bubble text alignment words, applied in this order; matched as substrings.
uint32_t ApplyBubbleAlign(uint32_t style, const std::wstring& v) {
  auto has = [&](const wchar_t* w) { return v.find(w) != std::wstring::npos; };
  if (has(L"left")) style &= ~(pw::DT_CENTER | pw::DT_RIGHT);
  if (has(L"center")) style = (style & ~pw::DT_RIGHT) | pw::DT_CENTER;
  if (has(L"right")) style = (style & ~pw::DT_CENTER) | pw::DT_RIGHT;
  if (has(L"singleline")) style = (style & ~pw::DT_WORDBREAK) | pw::DT_SINGLELINE;
  if (has(L"multiline")) style = (style & ~pw::DT_SINGLELINE) | pw::DT_WORDBREAK;
  if (has(L"top")) style &= ~(pw::DT_VCENTER | pw::DT_BOTTOM);
  if (has(L"vcenter")) style = (style & ~pw::DT_BOTTOM) | pw::DT_VCENTER;
  if (has(L"bottom")) style = (style & ~pw::DT_VCENTER) | pw::DT_BOTTOM;
  if (has(L"endellipsis")) style |= pw::DT_END_ELLIPSIS;
  else style &= ~pw::DT_END_ELLIPSIS;
  return style;
}

}  // namespace

CControlUI* CreateButtonControl(const std::wstring& element) {
  if (element == L"ButtonLayout") return new CButtonLayoutUI;
  if (element == L"BubbleButton") return new CBubbleButtonUI;
  if (element == L"BubbleOption") return new CBubbleOptionUI;
  if (ButtonLower(element) == L"roundbutton") return new CRoundButtonUI;
  return nullptr;
}

// ---- CButtonLayoutUI ----

CButtonLayoutUI::CButtonLayoutUI() : m_uTextStyle(pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER) {}
CButtonLayoutUI::~CButtonLayoutUI() = default;

std::wstring CButtonLayoutUI::GetClass() const { return L"ButtonLayout"; }

void* CButtonLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"Button") return this;
  return CContainerUI::GetInterface(name);
}

uint32_t CButtonLayoutUI::GetControlFlags() const {
  uint32_t flags = IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0;
  if (IsEnabled()) flags |= UIFLAG_SETCURSOR | UIFLAG_WANTRETURN;
  return flags;
}

bool CButtonLayoutUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"click");
  return true;
}

void CButtonLayoutUI::SetEnabled(bool enabled) {
  CContainerUI::SetEnabled(enabled);
  if (!enabled) m_uButtonState = 0;
}

CAccProxyObject* CButtonLayoutUI::CreateAccessibleObject() { return new (std::nothrow) CAccButtonProxy(this); }

bool CButtonLayoutUI::IsClaimingKeyMessage(uint32_t message, uintptr_t key) const {
  return (message == WM_KEYDOWN || message == WM_KEYUP) && (key == VK_RETURN || key == VK_SPACE);
}

bool CButtonLayoutUI::IsInside(POINT pt) const {
  return pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom;
}

CControlUI* CButtonLayoutUI::FindControlAt(POINT pt) {
  if (!IsVisible() || !IsInside(pt)) return nullptr;
  return this;
}

void CButtonLayoutUI::DoEvent(TEventUI& event) {
  const bool mouse_event = event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE ||
                           event.Type == UIEVENT_MOUSEENTER || event.Type == UIEVENT_BUTTONDOWN ||
                           event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_DBLCLICK ||
                           event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_SETCURSOR;
  if (!IsMouseEnabled() && mouse_event) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CContainerUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      CContainerUI::DoEvent(event);
      Invalidate();
      return;
    case UIEVENT_KEYUP:
      if (IsKeyboardEnabled()) {
        const uintptr_t key = static_cast<uintptr_t>(event.chKey);
        if (key == VK_RETURN || key == VK_SPACE || (key == kVkDown && m_bDropDown)) Activate();
      }
      return;
    case UIEVENT_KEYDOWN:
      // Enter and Space act on their release.
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (IsInside(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsInside(event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (IsInside(event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, L"menu", event.wParam, event.lParam);
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      if (m_pManager) m_pManager->SendNotify(this, L"mouseenter");
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      if (m_pManager) m_pManager->SendNotify(this, L"mouseleave");
      return;
    case UIEVENT_SETCURSOR:
      m_bHandCursorRequested = IsEnabled() && m_bShowHandCursor;
      if (m_bHandCursorRequested) return;
      break;
    default:
      break;
  }
  CContainerUI::DoEvent(event);
}

void CButtonLayoutUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"normalimage") SetNormalImage(v);
  else if (n == L"hotimage") SetHotImage(v);
  else if (n == L"pushedimage") SetPushedImage(v);
  else if (n == L"focusedimage") SetFocusedImage(v);
  else if (n == L"disabledimage") SetDisabledImage(v);
  else if (n == L"foreimage") SetForeImage(v);
  else if (n == L"hotforeimage") SetHotForeImage(v);
  else if (n == L"pushedforeimage") SetPushedForeImage(v);
  else if (n == L"disabledforeimage") SetDisabledForeImage(v);
  else if (n == L"forestatusimage") SetForeStatusImage(v);
  else if (n == L"hotbkcolor") SetHotBkColor(ParseArgb(v));
  else if (n == L"pushedbkcolor") SetPushedBkColor(ParseArgb(v));
  else if (n == L"focusedbkcolor") SetFocusedBkColor(ParseArgb(v));
  else if (n == L"hottextcolor") SetHotTextColor(ParseArgb(v));
  else if (n == L"pushedtextcolor") SetPushedTextColor(ParseArgb(v));
  else if (n == L"focusedtextcolor") SetFocusedTextColor(ParseArgb(v));
  else if (n == L"showhandcursor") SetShowHandCursor(IsTrue(v));
  else if (n == L"hotfont") SetHotFont(ButtonToInt(v));
  else if (n == L"highcontrast_enablesnyctextcolor") SetSyncTextColorEnabled(ButtonLower(v) == L"true");
  else CContainerUI::SetAttribute(n, v);
}

bool CButtonLayoutUI::IsHighContrastHighlighted() const {
  return (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED)) != 0;
}

void CButtonLayoutUI::AttachHighContrastProvider() {
  // Like the list element, only with the skin's switch set.
  if (m_bSyncTextColor && DrawsHighContrast()) AttachProviderToDescendants(this, this);
}

void CButtonLayoutUI::DoPaint(pw::hdc dc, const RECT& paint) {
  if (Intersects(paint, m_rcItem) && (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED))) AttachHighContrastProvider();
  CContainerUI::DoPaint(dc, paint);
}

void CButtonLayoutUI::PaintBkColor(pw::hdc dc) {
  if (m_bFocused) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (IsEnabled()) m_uButtonState &= ~UISTATE_DISABLED;
  else m_uButtonState |= UISTATE_DISABLED;
  if (DrawsHighContrast()) {
    FillSolid(dc, m_rcItem, GetHighContrastColor(kHighContrastButtonFace));
    return;
  }
  uint32_t colour = 0;
  bool state = true;
  if (m_uButtonState & UISTATE_PUSHED) colour = m_dwPushedBkColor;
  else if (m_uButtonState & UISTATE_HOT) colour = m_dwHotBkColor;
  else if (m_uButtonState & UISTATE_FOCUSED) colour = m_dwFocusedBkColor;
  else state = false;
  if (state && colour != 0) {
    FillSolid(dc, m_rcItem, colour);
    return;
  }
  CContainerUI::PaintBkColor(dc);
}

bool CButtonLayoutUI::DrawImageOnce(pw::hdc dc, std::wstring& image) {
  if (image.empty()) return false;
  if (DrawImage(dc, image)) return true;
  image.clear();
  return false;
}

bool CButtonLayoutUI::PaintStateImage(pw::hdc dc) {
  std::wstring* state = nullptr;
  if (!IsEnabled()) state = &m_sDisabledImage;
  else if (m_uButtonState & UISTATE_PUSHED) state = &m_sPushedImage;
  else if (m_uButtonState & UISTATE_HOT) state = &m_sHotImage;
  else if (m_uButtonState & UISTATE_FOCUSED) state = &m_sFocusedImage;
  if (state && DrawImageOnce(dc, *state)) return true;
  return DrawImageOnce(dc, m_sNormalImage);
}

bool CButtonLayoutUI::PaintForeImage(pw::hdc dc) {
  std::wstring* state = nullptr;
  if (!IsEnabled()) state = &m_sDisabledForeImage;
  else if (m_uButtonState & UISTATE_PUSHED) state = &m_sPushedForeImage;
  else if (m_uButtonState & UISTATE_HOT) state = &m_sHotForeImage;
  if (state && DrawImageOnce(dc, *state)) return true;
  return DrawImageOnce(dc, m_sForeImage);
}

bool CButtonLayoutUI::PaintForeStatusImage(pw::hdc dc) { return DrawImageOnce(dc, m_sForeStatusImage); }

void CButtonLayoutUI::PaintStatusImage(pw::hdc dc) {
  PaintStateImage(dc);
  PaintForeImage(dc);
  PaintForeStatusImage(dc);
}

void CButtonLayoutUI::PaintText(pw::hdc dc) {
  if (m_sText.empty()) return;
  if (m_dwTextColor == 0) m_dwTextColor = m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
  if (m_dwDisabledTextColor == 0) m_dwDisabledTextColor = m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
  const bool lit = (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED)) != 0;
  uint32_t colour = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) colour = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) colour = m_dwHotTextColor;
  else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor) colour = m_dwFocusedTextColor;
  if (DrawsHighContrast()) {
    const int role = lit ? kHighContrastHighlight : (IsEnabled() ? kHighContrastButtonText : kHighContrastGrayText);
    colour = GetHighContrastColor(role);
  }
  const int font = lit && m_iHotFont != -1 ? m_iHotFont : m_iFont;
  RECT r{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
         m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  DrawTextIn(dc, m_pManager, m_sText, r, font, colour, m_uTextStyle);
}

void CButtonLayoutUI::PaintBorder(pw::hdc dc) {
  if (DrawsHighContrast() && m_bShowHighContrastBorder) {
    int role = IsEnabled() ? kHighContrastButtonText : kHighContrastGrayText;
    if (m_uButtonState & UISTATE_HOT) role = kHighContrastHighlight;
    FrameRect(dc, m_rcItem, ScaleValue(m_nHighContrastBorderSize), GetHighContrastColor(role));
  } else if (m_nBorderSize > 0 && (m_dwBorderColor >> 24)) {
    FrameRect(dc, m_rcItem, m_nBorderSize, m_dwBorderColor);
  }
  if (m_bFocused && IsEnabled() && m_bFocusFrame) {
    const RECT r{m_rcItem.left + m_rcFocusPadding.left, m_rcItem.top + m_rcFocusPadding.top,
                 m_rcItem.right - m_rcFocusPadding.right, m_rcItem.bottom - m_rcFocusPadding.bottom};
    FrameRect(dc, r, 1, 0xFF808080);
  }
}

// ---- CBubbleButtonUI ----

CBubbleButtonUI::CBubbleButtonUI() : m_uBubbleTextStyle(kDtNoPrefix | pw::DT_SINGLELINE) {}
CBubbleButtonUI::~CBubbleButtonUI() = default;

std::wstring CBubbleButtonUI::GetClass() const { return L"BubbleButtonUI"; }
void* CBubbleButtonUI::GetInterface(const std::wstring& name) {
  return name == L"BubbleButton" ? this : CButtonUI::GetInterface(name);
}

void CBubbleButtonUI::SetBubblePos(RECT unscaled) {
  const RECT r = ScaleRect(unscaled);
  if (r.left == m_rcBubblePos.left && r.top == m_rcBubblePos.top && r.right == m_rcBubblePos.right &&
      r.bottom == m_rcBubblePos.bottom)
    return;
  m_rcBubblePos = r;
  Invalidate();
}

void CBubbleButtonUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"bubbletext") SetBubbleText(v);
  else if (n == L"bubbletextcolor") SetBubbleTextColor(ParseArgb(v));
  else if (n == L"bubbletextfont") SetBubbleFont(ButtonToInt(v));
  else if (n == L"bubblebkimage") SetBubbleBkImage(v);
  else if (n == L"bubblepos") SetBubblePos(ParseRect(v));
  else if (n == L"onlydisplaybubbletext") SetOnlyDisplayBubbleText(IsTrue(v));
  else if (n == L"bubbletextalign") SetBubbleTextStyle(ApplyBubbleAlign(m_uBubbleTextStyle, v));
  else CButtonUI::SetAttribute(n, v);
}

RECT CBubbleButtonUI::GetBubbleRect() const {
  if (m_sBubbleText.empty()) return RECT{};
  const SIZE m = MeasureEights(m_pManager, m_sBubbleText.size(), m_iBubbleFont, GetWidth(), GetHeight());
  const int width = std::max(m.cx + ScaleValue(9), ScaleValue(16));
  const int height = ScaleValue(16);
  const int right = m_rcItem.left + m_rcBubblePos.right, top = m_rcItem.top + m_rcBubblePos.top;
  return RECT{right - width, top, right, top + height};
}

void CBubbleButtonUI::DoPaint(pw::hdc dc, const RECT& paint) {
  CButtonUI::DoPaint(dc, paint);
  if (!Intersects(paint, m_rcItem) || m_sBubbleText.empty()) return;
  if (m_bOnlyDisplayBubbleText) {
    const RECT r{m_rcItem.left + m_rcBubblePos.left, m_rcItem.top + m_rcBubblePos.top,
                 m_rcItem.left + m_rcBubblePos.right, m_rcItem.top + m_rcBubblePos.bottom};
    DrawTextIn(dc, m_pManager, m_sBubbleText, r, m_iBubbleFont, m_dwBubbleTextColor, m_uBubbleTextStyle);
    return;
  }
  const RECT bubble = GetBubbleRect();
  if (m_sBubbleBkImage.empty()) {
    FillPill(dc, bubble, float(ScaleValue(16)), kBubbleColor);
    const RECT t{bubble.left + 1, bubble.top, bubble.right + 1, bubble.bottom};
    DrawTextIn(dc, m_pManager, m_sBubbleText, t, m_iBubbleFont, m_dwBubbleTextColor,
               kDtNoPrefix | pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER);
    return;
  }
  uint32_t colour = m_dwBubbleTextColor;
  if (colour == 0 && m_pManager) colour = m_pManager->GetDefaultFontColor();
  const RECT rel = UnscaleRect(RECT{bubble.left - m_rcItem.left, bubble.top - m_rcItem.top,
                                    bubble.right - m_rcItem.left, bubble.bottom - m_rcItem.top});
  if (!DrawImage(dc, WithDest(m_sBubbleBkImage, rel))) m_sBubbleBkImage.clear();
  const int one = ScaleValue(1);
  const RECT t{bubble.left + one, bubble.top, bubble.right + one, bubble.bottom};
  DrawTextIn(dc, m_pManager, m_sBubbleText, t, m_iBubbleFont, colour,
             pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER);
}

void CBubbleButtonUI::RescaleForDpi(int o, int n) {
  CButtonUI::RescaleForDpi(o, n);
  m_rcBubblePos = ButtonConvertRect(m_rcBubblePos, o, n);
}

// The kit's parent-DPI conversion of a control runs its RescaleForDpi, which converts the bubble.
void CBubbleButtonUI::RescaleForParentDpi(int o, int n) { CButtonUI::RescaleForParentDpi(o, n); }

// ---- CBubbleOptionUI ----

CBubbleOptionUI::CBubbleOptionUI() : m_nBubbleMinWidth(ScaleValue(16)) {
  SetShowHighContrastImage(true);
  SetShowHighContrastBorder(false);
  SetHighContrastRadio(false);
}
CBubbleOptionUI::~CBubbleOptionUI() = default;

std::wstring CBubbleOptionUI::GetClass() const { return L"BubbleOptionUI"; }
void* CBubbleOptionUI::GetInterface(const std::wstring& name) {
  return name == L"BubbleOption" ? this : COptionUI::GetInterface(name);
}

void CBubbleOptionUI::SetBubblePos(RECT unscaled) {
  const RECT r = ScaleRect(unscaled);
  if (r.left == m_rcBubblePos.left && r.top == m_rcBubblePos.top && r.right == m_rcBubblePos.right &&
      r.bottom == m_rcBubblePos.bottom)
    return;
  m_rcBubblePos = r;
  Invalidate();
}

void CBubbleOptionUI::SetDotPos(RECT unscaled) {
  const RECT r = ScaleRect(unscaled);
  if (r.left == m_rcDotPos.left && r.top == m_rcDotPos.top && r.right == m_rcDotPos.right &&
      r.bottom == m_rcDotPos.bottom)
    return;
  m_rcDotPos = r;
  Invalidate();
}

void CBubbleOptionUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"bubbletext") SetBubbleText(v);
  else if (n == L"bubbletextcolor") SetBubbleTextColor(ParseArgb(v));
  else if (n == L"bubbletextfont") SetBubbleFont(ButtonToInt(v));
  else if (n == L"bubblebkimage") SetBubbleBkImage(v);
  else if (n == L"bubblepos") SetBubblePos(ParseRect(v));
  else if (n == L"dotpos") SetDotPos(ParseRect(v));
  else if (n == L"drawdot") SetDrawDot(IsTrue(v));
  else if (n == L"bubbleminwidth") SetBubbleMinWidth(ButtonToInt(v));
  else COptionUI::SetAttribute(n, v);
}

RECT CBubbleOptionUI::GetDotRect() const {
  return RECT{m_rcItem.left + m_rcDotPos.left, m_rcItem.top + m_rcDotPos.top, m_rcItem.left + m_rcDotPos.right,
              m_rcItem.top + m_rcDotPos.bottom};
}

RECT CBubbleOptionUI::GetBubbleRect() const {
  if (m_sBubbleText.empty()) return RECT{};
  const SIZE m = MeasureEights(m_pManager, m_sBubbleText.size(), m_iBubbleFont, GetWidth(), GetHeight());
  const int width = std::max(m.cx + ScaleValue(10), m_nBubbleMinWidth);
  if (m_sBubbleBkImage.empty()) {
    const int right = m_rcItem.left + m_rcBubblePos.right, top = m_rcItem.top + m_rcBubblePos.top;
    return RECT{right - width, top, right, top + m.cy};
  }
  const int left = m_rcItem.left + m_rcBubblePos.left;
  return RECT{left, m_rcItem.top + m_rcBubblePos.top, left + width, m_rcItem.top + m_rcBubblePos.bottom};
}

void CBubbleOptionUI::DoPaint(pw::hdc dc, const RECT& paint) {
  COptionUI::DoPaint(dc, paint);
  if (!Intersects(paint, m_rcItem)) return;
  if (m_bDrawDot) {
    const RECT d = GetDotRect();
    if (d.right <= d.left || d.bottom <= d.top) return;
    gp::Graphics g(dc);
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.FillEllipse(gp::SolidBrush(gp::Color(kBubbleColor)), float(d.left), float(d.top), float(d.right - d.left),
                  float(d.bottom - d.top));
    return;
  }
  if (m_sBubbleText.empty()) return;
  const RECT bubble = GetBubbleRect();
  if (m_sBubbleBkImage.empty()) {
    FillPill(dc, bubble, float(ScaleValue(16)), kBubbleColor);
    const RECT t{bubble.left + 1, bubble.top, bubble.right + 1, bubble.bottom};
    DrawTextIn(dc, m_pManager, m_sBubbleText, t, m_iBubbleFont, m_dwBubbleTextColor,
               kDtNoPrefix | pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER);
    return;
  }
  uint32_t colour = m_dwBubbleTextColor;
  if (colour == 0 && m_pManager) colour = m_pManager->GetDefaultFontColor();
  const RECT rel = UnscaleRect(RECT{bubble.left - m_rcItem.left, bubble.top - m_rcItem.top,
                                    bubble.right - m_rcItem.left, bubble.bottom - m_rcItem.top});
  if (!DrawImage(dc, WithDest(m_sBubbleBkImage, rel))) m_sBubbleBkImage.clear();
  const RECT t{bubble.left + 1, bubble.top, bubble.right, bubble.bottom};
  DrawTextIn(dc, m_pManager, m_sBubbleText, t, m_iBubbleFont, colour,
             pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER);
}

void CBubbleOptionUI::RescaleForDpi(int o, int n) {
  COptionUI::RescaleForDpi(o, n);
  m_rcBubblePos = ButtonConvertRect(m_rcBubblePos, o, n);
  m_nBubbleMinWidth = ConvertDpiValue(m_nBubbleMinWidth, o, n);
  m_rcDotPos = ButtonConvertRect(m_rcDotPos, o, n);
}

void CBubbleOptionUI::RescaleForParentDpi(int o, int n) { COptionUI::RescaleForParentDpi(o, n); }

// ---- CRoundButtonUI ----

CRoundButtonUI::CRoundButtonUI() = default;
CRoundButtonUI::~CRoundButtonUI() = default;

std::wstring CRoundButtonUI::GetClass() const { return L"RoundButtonUI"; }
void* CRoundButtonUI::GetInterface(const std::wstring& name) {
  return name == L"RoundButton" ? this : CButtonUI::GetInterface(name);
}

void CRoundButtonUI::SetRoundRatio(double ratio) {
  if (!(ratio >= 0)) ratio = 0;  // negative and not-a-number
  m_fRoundRatio = std::min(ratio, 1.0);
  Invalidate();
}

void CRoundButtonUI::SetNormalBorderColor(uint32_t c) {
  m_dwNormalBorderColor = c;
  m_bNormalBorderColorSet = true;
  Invalidate();
}
void CRoundButtonUI::SetHotBorderColor(uint32_t c) {
  m_dwHotBorderColor = c;
  m_bHotBorderColorSet = true;
  Invalidate();
}
void CRoundButtonUI::SetPushedBorderColor(uint32_t c) {
  m_dwPushedBorderColor = c;
  m_bPushedBorderColorSet = true;
  Invalidate();
}
void CRoundButtonUI::ClearBorderColors() {
  m_bNormalBorderColorSet = m_bHotBorderColorSet = m_bPushedBorderColorSet = false;
  Invalidate();
}

void CRoundButtonUI::SetAttribute(const std::wstring& name, const std::wstring& v) {
  const std::wstring n = ButtonLower(name);
  if (n == L"disabledbkcolor") SetDisabledBkColor(ParseArgb(v));
  else if (n == L"roundratio") SetRoundRatio(std::wcstod(v.c_str(), nullptr));
  else if (n == L"roundbordersize") SetRoundBorderSize(ButtonToInt(v));
  else if (n == L"normalbordercolor") SetNormalBorderColor(ParseArgb(v));
  else if (n == L"hotbordercolor") SetHotBorderColor(ParseArgb(v));
  else if (n == L"pushedbordercolor") SetPushedBorderColor(ParseArgb(v));
  CButtonUI::SetAttribute(name, v);
}

void CRoundButtonUI::PaintBkColor(pw::hdc dc) {
  if (DrawsHighContrast()) {
    CButtonUI::PaintBkColor(dc);
    return;
  }
  if (m_bFocused) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState = UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;

  uint32_t fill = 0, border = 0;
  bool has_border = false, state = true;
  if (m_uButtonState & UISTATE_PUSHED) {
    fill = m_dwPushedBkColor;
    border = m_dwPushedBorderColor;
    has_border = m_bPushedBorderColorSet;
  } else if (m_uButtonState & UISTATE_HOT) {
    fill = m_dwHotBkColor;
    border = m_dwHotBorderColor;
    has_border = m_bHotBorderColorSet;
  } else if (m_uButtonState & UISTATE_FOCUSED) {
    fill = m_dwFocusedBkColor;
  } else if (m_uButtonState & UISTATE_DISABLED) {
    fill = m_dwDisabledBkColor;
  } else {
    state = false;
  }
  if (!state || fill == 0) {
    fill = m_dwBackColor;
    border = m_dwNormalBorderColor;
    has_border = m_bNormalBorderColorSet;
  }
  const RECT rc = m_rcItem;
  if (rc.empty()) return;
  // A colour of 0 is no colour: no background (the border may still be drawn).
  if (m_fRoundRatio < 0.001) {
    if (fill != 0) FillSolid(dc, rc, fill);
    return;
  }
  if (fill != 0 && (fill >> 24) == 0) fill |= 0xFF000000u;
  gp::Graphics g(dc);
  g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
  auto radius = [&](const RECT& r) {
    return static_cast<int>(std::lround(m_fRoundRatio * std::min(r.right - r.left, r.bottom - r.top)));
  };
  if (fill != 0) g.FillPath(gp::SolidBrush(gp::Color(fill)), RoundedPath(rc, float(2 * radius(rc))));
  const int width = ScaleValue(m_nRoundBorderSize);
  if (has_border && width > 0) {
    const RECT in{rc.left + width, rc.top + width, rc.right - width, rc.bottom - width};
    if (in.right <= in.left || in.bottom <= in.top) return;
    if ((border >> 24) == 0) border |= 0xFF000000u;
    g.DrawPath(gp::Pen(gp::Color(border), float(width)), RoundedPath(in, float(2 * radius(in))));
  }
}

}  // namespace DuiLib

/*
 * Implements an edit field that is painted as a label and puts a native edit window over itself
 * while it has the focus. The control holds the text, mode, limits and colours. Its window object
 * copies these into the native edit on each Init, filters and regroups typed or pasted input, and
 * copies the result back on the edit's change notification. Input is either numeric, shown as
 * 123-4567-890, or a vanity name of lower-case letters, digits and dots, and the first character
 * or a link usually picks the mode. Focus events run both ways between the two objects, and the
 * order of hiding and notifying keeps them from looping. The window object deletes itself on its
 * final message, so code that has triggered a notification must check the window before touching
 * members again.
 */
#include "outside/uikit/ext/meeting_number_edit.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>

#include "outside/uikit/builder.h"
#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/paint_manager.h"
#include "platform/clock/clock.h"
#include "platform/win/clipboard.h"
#include "platform/win/gdi.h"

namespace DuiLib {

namespace pw = plat::win;

namespace {

// ASCII digits only, so digits of other scripts are dropped by the input filters.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLowerAscii(wchar_t c) { return c >= L'a' && c <= L'z'; }
bool IsUpperAscii(wchar_t c) { return c >= L'A' && c <= L'Z'; }

// Whether a text begins with "https://", in any case.
bool StartsWithHttps(const std::wstring& s) {
  // The prefix is exactly 8 characters; the size check keeps the loop's indexing inside shorter
  // texts.
  static const wchar_t kHttps[] = L"https://";
  if (s.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i)
    if (static_cast<wchar_t>(std::towlower(s[i])) != kHttps[i]) return false;
  return true;
}

// Hyphens and spaces are only presentation: caret positions and length limits are worked out on
// text without them, then the hyphens are put back.
std::wstring WithoutSeparators(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s)
    if (c != L' ' && c != L'-') out.push_back(c);
  return out;
}

// A colour written in hexadecimal, with or without a leading '#'.
uint32_t ParseHexColor(const std::wstring& v) {
  // Parsing stops at the first character that is not hexadecimal, and an empty value gives 0.
  // "#FF102030" gives 0xFF102030, while six digits leave the top byte 0.
  const wchar_t* p = v.c_str();
  if (*p == L'#') ++p;
  return static_cast<uint32_t>(std::wcstoul(p, nullptr, 16));
}

// Numeric text: at most `max` characters, a hyphen before the 4th and the 8th unless `plain`.
std::wstring GroupTyped(const std::wstring& p, size_t max, bool plain) {
  // With a large enough max, "1234567890" becomes "123-4567-890", but "123" stays "123": the
  // hyphen appears only once the next character exists. The limit counts characters of p, not the
  // hyphens added.
  std::wstring out;
  for (size_t i = 0; i < p.size() && i < max; ++i) {
    if (!plain && (i == 3 || i == 7)) out.push_back(L'-');
    out.push_back(p[i]);
  }
  return out;
}

// Pasted numeric text: a hyphen after the 3rd and the 7th, also at the end of the text.
std::wstring GroupPasted(const std::wstring& j, size_t max, bool plain) {
  // Unlike the typed form, the hyphen follows its group at once, so "123" becomes "123-" and
  // "1234567" becomes "123-4567-". OnPaste places its caret to match.
  std::wstring out;
  for (size_t i = 0; i < j.size() && i < max; ++i) {
    out.push_back(j[i]);
    if (!plain && (i == 2 || i == 6)) out.push_back(L'-');
  }
  return out;
}

CControlUI* CreateMeetingNumberEdit() { return new CMeetingNumberEditUI; }

// Skins name the control "MeetingNumberEdit" once the kit is linked with it.
struct Registrar {
  // Runs during static initialisation, so the name is known to the builder before any skin is
  // loaded by later code.
  Registrar() { CDialogBuilder::RegisterControlFactory(L"MeetingNumberEdit", &CreateMeetingNumberEdit); }
} g_registrar;

}  // namespace

// ---- CMeetingNumberEditUI ----

CMeetingNumberEditUI::CMeetingNumberEditUI() {
  SetBkColor(0xFFFFFFFF);
  SetTextPadding(RECT{4, 3, 4, 3});
}

CMeetingNumberEditUI::~CMeetingNumberEditUI() {
  // Destroying the window leads to OnFinalMessage, which clears m_pWindow and deletes the object.
  // That is why the pointer is tested again below instead of being reused.
  if (m_pWindow && pw::is_window(m_pWindow->GetHWND())) pw::destroy_window(m_pWindow->GetHWND());
  // A window that could not be destroyed (another thread's) no longer knows its owner.
  if (m_pWindow) m_pWindow->m_pOwner = nullptr;
}

// The class name ends in "UI"; the interface name and the skin element name do not.
std::wstring CMeetingNumberEditUI::GetClass() const { return L"MeetingNumberEditUI"; }

void* CMeetingNumberEditUI::GetInterface(const std::wstring& name) {
  if (name == L"MeetingNumberEdit") return this;
  return CLabelUI::GetInterface(name);
}

uint32_t CMeetingNumberEditUI::GetControlFlags() const {
  return IsEnabled() ? kFlags : CLabelUI::GetControlFlags();
}

bool CMeetingNumberEditUI::IsClaimingKeyMessage(uint32_t message, uintptr_t key) const {
  const pw::hwnd native = GetNativeWindow();
  // True only for Return while the native edit is on screen, which is when HandleMessage can turn
  // the key into the "return" notification.
  return message == WM_KEYDOWN && key == VK_RETURN && native && pw::is_visible(native);
}

CAccProxyObject* CMeetingNumberEditUI::CreateAccessibleObject() {
  return new (std::nothrow) CAccEditProxy(this);
}

pw::hwnd CMeetingNumberEditUI::GetNativeWindow() const { return m_pWindow ? m_pWindow->GetHWND() : 0; }

void CMeetingNumberEditUI::SetText(const std::wstring& text) {
  // Compared before the assignment, so accessibility clients are told only of real changes; the
  // native edit gets the text either way.
  const bool changed = m_sText != text;
  m_sText = text;
  // The text is the field's value: clients hear a value change, as for the kit's edit.
  if (changed) RaiseAccTextChange(pw::EVENT_OBJECT_VALUECHANGE);
  // This passes through HandleMessage, which chooses the mode from the new text. Without a native
  // window the mode stays as it was until Init sends the text.
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(m_sText.c_str()));
  Invalidate();
}

int CMeetingNumberEditUI::FontHeight() const {
  // Measured on the screen's device context, so the height is available before the control is
  // painted or has a window. The old font goes back in before the context is released.
  pw::hdc dc = pw::get_dc(0);
  pw::hfont old = pw::select_font(dc, m_pManager ? m_pManager->GetFont(m_iFont) : nullptr);
  pw::size ext;
  pw::get_text_extent_point32_w(dc, L"Ag", 2, &ext);
  pw::select_font(dc, old);
  pw::release_dc(0, dc);
  return ext.cy;
}

RECT CMeetingNumberEditUI::GetEditRect() const {
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // The edit is one line high and centred in the padded area. For an area from 3 to 27 and a font
  // height of 16, the spare 8 pixels are halved, giving 7 to 23. A font as tall as the area or
  // taller keeps the whole area.
  const int h = FontHeight();
  if (h < rc.bottom - rc.top) {
    rc.top += (rc.bottom - rc.top - h) / 2;
    rc.bottom = rc.top + h;
  }
  return rc;
}

void CMeetingNumberEditUI::SetPos(RECT rc) {
  // The base call comes first because GetEditRect reads the rectangle it stores.
  CLabelUI::SetPos(rc);
  if (const pw::hwnd w = GetNativeWindow()) {
    const RECT r = GetEditRect();
    pw::move_window(w, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
  }
}

void CMeetingNumberEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  if (!IsVisible() && GetNativeWindow()) {
    // Hidden before the focus is cleared, so the resulting kill-focus event finds the edit
    // invisible and does not send it WM_KILLFOCUS again.
    pw::show_window(GetNativeWindow(), pw::SW_HIDE);
    if (m_pManager) m_pManager->SetFocus(nullptr);
  }
}

void CMeetingNumberEditUI::SetInternVisible(bool) {
  // Whether to drop the focus is decided by IsVisible(), not by the argument.
  if (!IsVisible() && GetNativeWindow() && m_pManager) m_pManager->SetFocus(nullptr);
}

void CMeetingNumberEditUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  if (!IsEnabled()) m_uButtonState = 0;
}

SIZE CMeetingNumberEditUI::EstimateSize(SIZE available) {
  // A fixed height wins. Otherwise the height is the font's plus 6, the constructor's top and
  // bottom padding of 3 each, so a 16-pixel font asks for 22.
  if (m_cxyFixed.cy != 0) return CLabelUI::EstimateSize(available);
  return SIZE{m_cxyFixed.cx, FontHeight() + 6};
}

void CMeetingNumberEditUI::SetMaxChar(int max) {
  // This is the native edit's own limit. Grouping and pasting use m_nCurMaxLength instead, which
  // counts characters without hyphens.
  m_uMaxChar = max;
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::EM_LIMITTEXT, static_cast<uintptr_t>(max), 0);
}

void CMeetingNumberEditUI::SetReadOnly(bool read_only) {
  m_bReadOnly = read_only;
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::EM_SETREADONLY, read_only ? 1 : 0, 0);
  Invalidate();
}

void CMeetingNumberEditUI::SetNumberOnly(bool number_only) {
  // Only the style bit changes here. A native edit that is already open gets the style at its next
  // Init.
  if (number_only) m_dwEditStyle |= kStyleNumberOnly;
  else m_dwEditStyle &= ~kStyleNumberOnly;
}

void CMeetingNumberEditUI::SetPasswordMode(bool on) {
  m_bPasswordMode = on;
  // A password character of 0 makes the native edit show plain text again.
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::EM_SETPASSWORDCHAR, on ? m_cPasswordChar : 0, 0);
  Invalidate();
}

void CMeetingNumberEditUI::SetPasswordChar(wchar_t c) {
  m_cPasswordChar = c;
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}

void CMeetingNumberEditUI::SetNormalImage(const std::wstring& image) { m_sNormalImage = image; Invalidate(); }
void CMeetingNumberEditUI::SetHotImage(const std::wstring& image) { m_sHotImage = image; Invalidate(); }
void CMeetingNumberEditUI::SetFocusedImage(const std::wstring& image) { m_sFocusedImage = image; Invalidate(); }
void CMeetingNumberEditUI::SetDisabledImage(const std::wstring& image) { m_sDisabledImage = image; Invalidate(); }
// No repaint is requested: the colour is read when the native edit next asks for its brush.
void CMeetingNumberEditUI::SetNativeEditBkColor(uint32_t argb) { m_dwEditbkColor = argb; }
void CMeetingNumberEditUI::SetPromptText(const std::wstring& text) { m_sPromptText = text; Invalidate(); }
void CMeetingNumberEditUI::SetPromptTextColor(uint32_t argb) { m_dwPromptTextColor = argb; }

std::wstring CMeetingNumberEditUI::GetDisplayText() const {
  // One mask character stands for each stored character, hyphens included, so "123-4567" shows
  // eight.
  return m_bPasswordMode ? std::wstring(m_sText.size(), m_cPasswordChar) : m_sText;
}

void CMeetingNumberEditUI::SetSel(long start, long end) {
  if (GetNativeWindow())
    pw::send_message(GetNativeWindow(), pw::EM_SETSEL, static_cast<uintptr_t>(start), static_cast<intptr_t>(end));
}

// To the native edit, a range from 0 to -1 means the whole text.
void CMeetingNumberEditUI::SetSelAll() { SetSel(0, -1); }

void CMeetingNumberEditUI::SetReplaceSel(const std::wstring& text) {
  // The text goes in as it stands: neither the character filter nor the grouping runs. The 0 makes
  // the replacement impossible to undo.
  if (GetNativeWindow()) pw::send_message(GetNativeWindow(), pw::EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

void CMeetingNumberEditUI::EnsureEditWnd() {
  // The object is created once, but Init runs on each call to refresh position, font, text and
  // styles. If window creation failed earlier, the next call tries again.
  if (!m_pWindow) m_pWindow = new CMeetingNumberEditWnd;
  m_pWindow->Init(this);
}

void CMeetingNumberEditUI::ShowEditWnd() {
  if (!IsEnabled()) return;
  EnsureEditWnd();
  Invalidate();
}

void CMeetingNumberEditUI::SetNumericMode() {
  // The mode and the length limit change together; OnChar and OnPaste read both and rely on them
  // matching.
  m_bVanityMode = false;
  m_nCurMaxLength = m_nNumericMaxLength;
}

void CMeetingNumberEditUI::SetVanityMode() {
  m_bVanityMode = true;
  m_nCurMaxLength = m_nVanityMaxLength;
}

void CMeetingNumberEditUI::ChooseModeForText(const std::wstring& text) {
  // Empty text says nothing about the mode, so clearing the field keeps the current one. Other
  // text that is neither a number nor a link also keeps it when vanity names are not supported.
  if (text.empty()) return;
  if (IsDigit(text[0]) || StartsWithHttps(text)) SetNumericMode();
  else if (m_bSupportVanity) SetVanityMode();
}

void CMeetingNumberEditUI::DoEvent(TEventUI& event) {
  const bool mouse_event = event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE ||
                           event.Type == UIEVENT_MOUSEENTER || event.Type == UIEVENT_BUTTONDOWN ||
                           event.Type == UIEVENT_BUTTONUP || event.Type == UIEVENT_DBLCLICK ||
                           event.Type == UIEVENT_CONTEXTMENU || event.Type == UIEVENT_SETCURSOR;
  // With mouse input switched off, the parent handles mouse events as if this control were not
  // there; other events still arrive below.
  if (!IsMouseEnabled() && mouse_event) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  const pw::hwnd native = GetNativeWindow();
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      // The text cursor: plat::win draws no pointer of its own, so there is nothing to load.
      if (IsEnabled()) return;
      break;
    case UIEVENT_CONTEXTMENU:
      return;
    case UIEVENT_SETFOCUS:
      // The base class handles the event first; EnsureEditWnd then lays the native edit over the
      // control and fills it with the stored text.
      CLabelUI::DoEvent(event);
      if (IsEnabled()) {
        EnsureEditWnd();
        Invalidate();
      }
      return;
    case UIEVENT_KILLFOCUS:
      CLabelUI::DoEvent(event);
      // The focus went to another control of this window: the native edit loses the keyboard
      // to the window itself.
      if (native && pw::is_visible(native) && m_pManager)
        pw::send_message(native, pw::WM_KILLFOCUS, m_pManager->GetPaintWindow(), 0);
      // The native edit is hidden by now, so the control has to paint the text itself.
      if (IsEnabled()) Invalidate();
      return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        if (event.Type == UIEVENT_MOUSEENTER) m_uButtonState |= UISTATE_HOT;
        else m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) break;
      pw::release_capture();
      if (IsFocused()) {
        EnsureEditWnd();
        const POINT& pt = event.ptMouse;
        if (pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom) {
          // A click inside a focused field selects everything. The length serves as the end of the
          // selection, with 1 standing in when the text is empty.
          const intptr_t n = pw::send_message(GetNativeWindow(), pw::WM_GETTEXTLENGTH, 0, 0);
          SetSel(0, n > 0 ? static_cast<long>(n) : 1);
        }
      } else if (native) {
        const intptr_t n = pw::send_message(native, pw::WM_GETTEXTLENGTH, 0, 0);
        SetSel(0, n > 0 ? static_cast<long>(n) : 1);
      }
      return;
    case UIEVENT_CHAR:
    case UIEVENT_KEYDOWN:
      // Keys that reached the window go on to the native edit, which has the keyboard.
      if (native && pw::is_visible(native)) {
        // The message enters through HandleMessage, so forwarded characters are filtered and
        // grouped like those typed straight into the edit.
        pw::send_message(native, event.Type == UIEVENT_CHAR ? pw::WM_CHAR : pw::WM_KEYDOWN, event.chKey, 0);
        return;
      }
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CMeetingNumberEditUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"readonly") SetReadOnly(v == L"true");
  else if (n == L"numberonly") SetNumberOnly(v == L"true");
  else if (n == L"password") SetPasswordMode(v == L"true");
  else if (n == L"maxchar") SetMaxChar(static_cast<int>(std::wcstol(v.c_str(), nullptr, 10)));
  else if (n == L"normalimage") SetNormalImage(v);
  else if (n == L"hotimage") SetHotImage(v);
  else if (n == L"focusedimage") SetFocusedImage(v);
  else if (n == L"disabledimage") SetDisabledImage(v);
  else if (n == L"nativebkcolor") SetNativeEditBkColor(ParseHexColor(v));
  else if (n == L"prompttext") SetPromptText(v);
  else if (n == L"prompttextcolor") SetPromptTextColor(ParseHexColor(v));
  else if (n == L"supportvanityurl") SetSupportVanityUrl(v == L"true");
  else {
    // Alignment is needed twice: as a style bit for the native edit and, through the base class
    // below, for the text the control paints itself.
    if (n == L"align") {
      if (v.find(L"center") != std::wstring::npos) m_dwEditStyle |= kStyleCenter;
      else m_dwEditStyle &= ~kStyleCenter;
    }
    CLabelUI::SetAttribute(n, v);
  }
}

void CMeetingNumberEditUI::PaintStatusImage(pw::hdc dc) {
  // The focus and disabled bits are refreshed on each paint from the control's real state; the hot
  // bit is kept by DoEvent.
  if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
  else m_uButtonState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
  else m_uButtonState &= ~UISTATE_DISABLED;
  // An image that cannot be drawn is forgotten, so it is not tried on every paint.
  auto draw = [&](std::wstring& image) {
    // A false result falls through to the normal image. A cleared name stays empty until the image
    // is set again.
    if (image.empty()) return false;
    if (DrawImage(dc, image)) return true;
    image.clear();
    return false;
  };
  // Only one state picks the image: disabled beats focused, and focused beats hot.
  if (m_uButtonState & UISTATE_DISABLED) {
    if (draw(m_sDisabledImage)) return;
  } else if (m_uButtonState & UISTATE_FOCUSED) {
    if (draw(m_sFocusedImage)) return;
  } else if (m_uButtonState & UISTATE_HOT) {
    if (draw(m_sHotImage)) return;
  }
  draw(m_sNormalImage);
}

void CMeetingNumberEditUI::PaintText(pw::hdc dc) {
  if (m_pManager) {
    // A colour of 0 means unset. The manager's default is stored on first use, so a later change
    // of that default does not reach this control.
    if (m_dwTextColor == 0) m_dwTextColor = m_pManager->GetDefaultFontColor();
    if (m_dwDisabledTextColor == 0) m_dwDisabledTextColor = m_pManager->GetDefaultDisabledColor();
  }
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  std::wstring shown;
  uint32_t colour = 0;
  const bool hc = DrawsHighContrast();
  if (m_sText.empty()) {
    if (m_sPromptText.empty()) return;
    shown = m_sPromptText;
    colour = hc ? GetHighContrastColor(kHighContrastGrayText) : m_dwPromptTextColor;
  } else {
    shown = GetDisplayText();
    if (hc) colour = GetHighContrastColor(IsEnabled() ? kHighContrastWindowText : kHighContrastGrayText);
    else colour = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
  }
  pw::hfont old = pw::select_font(dc, m_pManager ? m_pManager->GetFont(m_iFont) : nullptr);
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::set_text_color(dc, ColorRefOf(colour));
  pw::draw_text_w(dc, shown.c_str(), static_cast<int>(shown.size()), &rc, m_uTextStyle | pw::DT_SINGLELINE);
  pw::select_font(dc, old);
  std::fill(shown.begin(), shown.end(), L'\0');
}

// ---- CMeetingNumberEditWnd ----

CMeetingNumberEditWnd::~CMeetingNumberEditWnd() {
  if (m_hBkBrush) pw::delete_object(m_hBkBrush);
}

void CMeetingNumberEditWnd::Init(CMeetingNumberEditUI* owner) {
  // Set before any message is sent, since HandleMessage reaches the control through it.
  m_pOwner = owner;
  CPaintManagerUI* pm = owner->GetManager();
  const RECT rc = owner->GetEditRect();
  uint32_t style = pw::WS_CHILD | pw::ES_AUTOHSCROLL;
  // This style counts only when the window is created; an existing window is just moved and shown,
  // and gets its mask by message below.
  if (owner->IsPasswordMode()) style |= pw::ES_PASSWORD;
  if (m_hWnd) {
    pw::move_window(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, true);
    pw::show_window(m_hWnd, pw::SW_SHOWNOACTIVATE);
  } else {
    // A control not yet attached to a window cannot host the edit. m_hWnd stays 0 and a later Init
    // tries again.
    if (!pm || !pm->GetPaintWindow()) return;
    // The window's creation scales skin units; the edit rectangle is in device pixels already.
    const RECT u = UnscaleRect(rc);
    Create(pm->GetPaintWindow(), L"", style, 0, u.left, u.top, u.right - u.left, u.bottom - u.top);
    if (!m_hWnd) return;
  }
  SendMessage(pw::WM_SETFONT, reinterpret_cast<uintptr_t>(pm ? pm->GetFont(owner->GetFont()) : nullptr), 0);
  SendMessage(pw::EM_LIMITTEXT, static_cast<uintptr_t>(owner->GetMaxChar()), 0);
  if (owner->IsPasswordMode()) SendMessage(pw::EM_SETPASSWORDCHAR, owner->GetPasswordChar(), 0);
  const std::wstring text = owner->GetText();
  // Goes through HandleMessage, so the mode is chosen from the stored text here. The modified flag
  // is reset next, because this is not the user's edit.
  SendMessage(pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  SendMessage(pw::EM_SETMODIFY, 0, 0);
  // Both margins become 0, since the control's text padding is already taken off the edit
  // rectangle.
  SendMessage(pw::EM_SETMARGINS, pw::EC_LEFTMARGIN | pw::EC_RIGHTMARGIN, 0);
  uint32_t st = pw::style(m_hWnd);
  st = owner->IsEnabled() ? (st & ~pw::WS_DISABLED) : (st | pw::WS_DISABLED);
  pw::set_window_long_ptr(m_hWnd, pw::GWL_STYLE, static_cast<intptr_t>(st));
  SendMessage(pw::EM_SETREADONLY, owner->IsReadOnly() ? 1 : 0, 0);
  // The style is read afresh because the read-only message above may have changed it; writing the
  // earlier value would undo that.
  pw::set_window_long_ptr(m_hWnd, pw::GWL_STYLE, static_cast<intptr_t>(pw::style(m_hWnd) | owner->GetEditStyle()));
  pw::show_window(m_hWnd, pw::SW_SHOWNOACTIVATE);
  SendMessage(pw::WM_SETFOCUS, 0, 0);
  // Set last: the change handler tests it before it copies text back or notifies, which keeps the
  // first setup from being reported as an edit.
  m_bInit = true;
}

intptr_t CMeetingNumberEditWnd::System(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Calls the edit's original procedure directly. The handlers use it so that their own messages
  // do not re-enter HandleMessage.
  return pw::call_window_proc(m_OldWndProc, m_hWnd, message, wparam, lparam);
}

std::wstring CMeetingNumberEditWnd::NativeText() {
  const intptr_t n = System(pw::WM_GETTEXTLENGTH, 0, 0);
  // One extra character leaves room for the terminator. WM_GETTEXT returns the count without it,
  // and the text is then cut to that count; negative results count as 0.
  std::wstring text(static_cast<size_t>(std::max<intptr_t>(n, 0)) + 1, L'\0');
  const intptr_t got = System(pw::WM_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
  text.resize(static_cast<size_t>(std::max<intptr_t>(got, 0)));
  return text;
}

void CMeetingNumberEditWnd::SetNativeText(const std::wstring& text, size_t caret) {
  // The handle is kept in a local because a listener for the text change may destroy the window,
  // and this object with it. After that only the local may be used.
  const hwnd self = m_hWnd;
  // Through this window's own handling, so the mode follows the new text.
  pw::send_message(self, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  if (!pw::is_window(self)) return;
  // Callers may pass a caret past the end. Typing the 7th digit gives caret 9 for "123-4567",
  // which is brought back to 8.
  caret = std::min(caret, text.size());
  pw::send_message(self, pw::EM_SETSEL, caret, static_cast<intptr_t>(caret));
}

intptr_t CMeetingNumberEditWnd::OnChar(uintptr_t wparam, intptr_t lparam) {
  CMeetingNumberEditUI* o = m_pOwner;
  if (!o) return System(pw::WM_CHAR, wparam, lparam);
  wchar_t c = static_cast<wchar_t>(wparam);
  // Select all, copy, paste, cut and Backspace as the edit does them: deleting never regroups.
  if (c == 1 || c == 3 || c == 22 || c == 24 || c == 8) return System(pw::WM_CHAR, wparam, lparam);
  if (IsUpperAscii(c)) c = static_cast<wchar_t>(c - L'A' + L'a');
  // The first character into an empty field picks the mode. A letter without vanity support leaves
  // the mode alone, and numeric mode then rejects it below.
  if (System(pw::WM_GETTEXTLENGTH, 0, 0) == 0) {
    if (IsDigit(c)) o->SetNumericMode();
    else if (o->m_bSupportVanity) o->SetVanityMode();
  }
  const bool accepted = IsDigit(c) || (o->m_bVanityMode && (c == L'.' || IsLowerAscii(c)));
  if (!accepted) return 0;
  if (o->IsReadOnly()) return System(pw::WM_CHAR, c, lparam);  // the edit refuses it
  const hwnd self = m_hWnd;
  const wchar_t one[2] = {c, L'\0'};
  // The edit inserts the character itself, which takes care of the selection and the caret; the
  // result is then read back and regrouped. The 1 keeps the insertion undoable.
  System(pw::EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(one));
  // The order matters: if the window is gone this object may be deleted, so m_pOwner may be read
  // only after the window is known to exist.
  if (!pw::is_window(self) || m_pOwner != o) return 0;
  const std::wstring t = NativeText();
  uint32_t start = 0, end = 0;
  System(pw::EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
  const std::wstring p = WithoutSeparators(t);
  // The number of characters in front of the caret, without separators. It still holds after
  // regrouping, when positions in the old text no longer do.
  const size_t n = WithoutSeparators(t.substr(0, std::min<size_t>(start, t.size()))).size();
  // Number-only fields are numeric but carry no hyphens, so their caret is simply n.
  const bool grouped = !o->m_bVanityMode && !o->IsNumberOnly();
  size_t caret = n;
  // The hyphens in front of the caret move it on; text without hyphens keeps it where it is.
  if (grouped) {
    if (n >= 7) caret = n + 2;
    else if (n == 6) caret = (t.size() >= 8 && t[7] == L'-') ? n + 2 : n + 1;
    else if (n >= 3) caret = n + 1;
  }
  // A negative limit becomes 0 here, as converting it to size_t would give a huge one.
  const size_t max = static_cast<size_t>(std::max(o->m_nCurMaxLength, 0));
  const std::wstring next = o->m_bVanityMode ? p.substr(0, max) : GroupTyped(p, max, o->IsNumberOnly());
  SetNativeText(next, caret);
  return 0;
}

intptr_t CMeetingNumberEditWnd::OnPaste(uintptr_t wparam, intptr_t lparam) {
  CMeetingNumberEditUI* o = m_pOwner;
  // A read-only field takes no paste: the system edit refuses it.
  if (!o || o->IsReadOnly()) return System(pw::WM_PASTE, wparam, lparam);
  if (!pw::is_clipboard_format_available(pw::CF_UNICODETEXT) || !pw::open_clipboard(m_hWnd)) return 0;
  std::wstring c;
  bool copied = false;
  if (pw::hglobal h = pw::get_clipboard_data(pw::CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(pw::global_lock(h))) {
      // The block's stored size bounds the text; a terminator is looked for only inside it.
      const size_t size = pw::global_size(h) / sizeof(wchar_t);
      size_t len = 0;
      while (len < size && p[len] != L'\0') ++len;
      c.assign(p, len);
      pw::global_unlock(h);
      copied = true;
    }
  }
  // Closed before the fallback below, because the system paste opens the clipboard itself.
  pw::close_clipboard();
  if (!copied) return System(pw::WM_PASTE, wparam, lparam);

  uint32_t s = 0, e = 0;
  System(pw::EM_GETSEL, reinterpret_cast<uintptr_t>(&s), reinterpret_cast<intptr_t>(&e));
  const std::wstring t = NativeText();
  // The new text is built from what precedes the selection, the pasted part and what follows it,
  // so a selection is replaced.
  const std::wstring l = WithoutSeparators(t.substr(0, std::min<size_t>(s, t.size())));
  const std::wstring r = WithoutSeparators(e < t.size() ? t.substr(e) : std::wstring());
  // Only a paste at the start of the field may change the mode. Behind existing text the current
  // mode stands and filters what is pasted.
  if (l.empty()) {
    const size_t my = c.find(L"/my/");
    const bool https = StartsWithHttps(c);
    if (my != std::wstring::npos && my >= 1 && https) {
      // The marker is 4 characters long, so the name starts at my + 4. A link ending in
      // /my/Room.One leaves "Room.One", which the filter turns into "room.one". With nothing after
      // the marker there is no name, and the mode becomes numeric.
      if (my + 4 < c.size()) {
        o->SetVanityMode();  // a personal link names its room whether or not names are allowed
        c = c.substr(my + 4);
      } else {
        o->SetNumericMode();
      }
    } else if ((!c.empty() && IsDigit(c[0])) || https) {
      o->SetNumericMode();
    } else if (o->m_bSupportVanity) {
      o->SetVanityMode();
    }
  }
  // The query is cut first so that a slash inside it cannot be taken for the last path separator.
  const size_t q = c.find(L'?');
  if (q != std::wstring::npos && q >= 1) c.resize(q);
  if (c.size() >= 2) {
    // The search starts one character before the last, so a trailing slash is ignored; the size
    // check keeps the subtraction from wrapping. From a link ending in /j/1234567890/ this keeps
    // "/1234567890/", and the filter drops the slashes.
    const size_t slash = c.rfind(L'/', c.size() - 2);
    if (slash != std::wstring::npos && slash >= 1) c = c.substr(slash);
  }
  std::wstring f;
  for (wchar_t ch : WithoutSeparators(c)) {
    if (IsUpperAscii(ch)) ch = static_cast<wchar_t>(ch - L'A' + L'a');
    if (IsDigit(ch) || (o->m_bVanityMode && (ch == L'.' || IsLowerAscii(ch)))) f.push_back(ch);
  }
  std::fill(c.begin(), c.end(), L'\0');
  const size_t max = static_cast<size_t>(std::max(o->m_nCurMaxLength, 0));
  // Separators are already removed from all three parts, so the limit applies to real characters.
  // An oversized paste changes nothing in the text, though the mode may have changed above.
  if (l.size() + f.size() + r.size() > max) return 0;  // refused as a whole
  const std::wstring j = l + f + r;
  const size_t k = l.size() + f.size();
  const bool grouped = !o->m_bVanityMode && !o->IsNumberOnly();
  size_t caret = k;
  if (grouped) {
    // Matches GroupPasted's trailing hyphens: 3 characters in front give caret 4, behind "123-",
    // and 7 give 9, behind "123-4567-". SetNativeText shortens a caret past the end.
    if (k >= 6) caret = k + 2;
    else if (k >= 3) caret = k + 1;
  }
  const std::wstring next = o->m_bVanityMode ? j.substr(0, max) : GroupPasted(j, max, o->IsNumberOnly());
  SetNativeText(next, caret);
  return 0;
}

void CMeetingNumberEditWnd::OnLButtonUp(intptr_t lparam) {
  CMeetingNumberEditUI* o = m_pOwner;
  if (!o || !o->GetManager()) return;
  // The coordinates are signed 16-bit values: with the mouse captured, a release left of or above
  // the edit is negative. They are then converted to the paint window, where controls are looked
  // up.
  pw::point pt{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
  pw::map_window_points(m_hWnd, o->GetManager()->GetPaintWindow(), &pt, 1);
  CControlUI* at = o->GetManager()->FindControl(POINT{pt.x, pt.y});
  if (at == o) {
    if (!o->IsReadOnly()) o->RequestOnScreenKeyboard(true);
  } else if (at && !(at->GetControlFlags() & 0x10)) {
    o->RequestOnScreenKeyboard(false);
  }
}

void CMeetingNumberEditWnd::PaintPrompt() {
  // The caller has checked that there is an owner; it is used here without another test.
  CMeetingNumberEditUI* o = m_pOwner;
  pw::hdc dc = pw::get_dc(m_hWnd);
  if (!dc) return;
  RECT rc;
  pw::get_client_rect(m_hWnd, &rc);
  pw::hbrush bk = pw::create_solid_brush(pw::rgb(255, 255, 255));
  pw::fill_rect(dc, rc, bk);
  pw::delete_object(bk);
  CPaintManagerUI* pm = o->GetManager();
  pw::hfont old = pw::select_font(dc, pm ? pm->GetFont(o->GetFont()) : nullptr);
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::set_text_color(dc, ColorRefOf(o->GetPromptTextColor()));
  const std::wstring& prompt = o->GetPromptText();
  pw::draw_text_w(dc, prompt.c_str(), static_cast<int>(prompt.size()), &rc, o->GetTextStyle() | pw::DT_SINGLELINE);
  pw::select_font(dc, old);
  pw::release_dc(m_hWnd, dc);
}

intptr_t CMeetingNumberEditWnd::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  CMeetingNumberEditUI* o = m_pOwner;
  switch (message) {
    case pw::WM_KILLFOCUS: {
      const intptr_t r = System(message, wparam, lparam);
      // Hidden before the owner is told, because its kill-focus branch sends WM_KILLFOCUS back
      // only to a visible edit. This ends the round trip.
      pw::show_window(m_hWnd, pw::SW_HIDE);
      auto top = [](hwnd w) {
        while (w && pw::get_parent(w)) w = pw::get_parent(w);
        return w;
      };
      const hwnd to = static_cast<hwnd>(wparam);
      // Compares the topmost windows of both sides. If the focus stays under the same one, the
      // owner is not told from here; if it goes elsewhere or nowhere, the control gets a
      // kill-focus event.
      if (o && o->GetManager() && !(to && top(to) == top(m_hWnd))) {
        TEventUI e;
        e.Type = UIEVENT_KILLFOCUS;
        e.pSender = o;
        e.dwTimestamp = plat::clock::tick32_ms();
        o->DoEvent(e);
      }
      return r;
    }
    case pw::WM_SETTEXT:
      if (o && lparam) o->ChooseModeForText(reinterpret_cast<const wchar_t*>(lparam));
      return System(message, wparam, lparam);
    case pw::WM_PAINT:
      if (o && System(pw::WM_GETTEXTLENGTH, 0, 0) == 0 && !o->GetPromptText().empty()) {
        // The edit paints first, which validates its area; the prompt is then drawn over it on a
        // separate device context. In the reverse order the edit would erase the prompt.
        System(message, wparam, lparam);
        PaintPrompt();
        return 0;
      }
      return System(message, wparam, lparam);
    case WM_KEYDOWN:
      if (o && (wparam == pw::VK_RETURN || wparam == pw::VK_DOWN)) {
        if (CPaintManagerUI* pm = o->GetManager())
          pm->SendNotify(o, wparam == pw::VK_RETURN ? L"return" : L"win_down_arrow_pressed");
        // The key is consumed, and no member is touched after the notification.
        return 0;
      }
      return System(message, wparam, lparam);
    case pw::WM_CHAR:
      return OnChar(wparam, lparam);
    case pw::WM_PASTE:
      return OnPaste(wparam, lparam);
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONDBLCLK:
      // The prompt is not part of the edit's own drawing, so the whole client area is repainted
      // rather than what the edit considers changed.
      pw::invalidate_rect(m_hWnd, nullptr, false);
      return System(message, wparam, lparam);
    case pw::WM_LBUTTONUP:
      OnLButtonUp(lparam);
      return System(message, wparam, lparam);
    // The parent's command notification, reflected back to this window; the high word of wparam
    // holds the edit's code.
    case OCM__BASE + pw::WM_COMMAND: {
      const uint16_t code = static_cast<uint16_t>(wparam >> 16);
      if (code == pw::EN_CHANGE) {
        if (m_bInit && o) {
          // Assigned directly because SetText would send the text to the edit again and cause
          // another change notification. A SetText call on an open edit also arrives here and is
          // reported as "textchanged".
          o->m_sText = NativeText();  // kept as is: the native edit already shows it
          o->Invalidate();
          if (CPaintManagerUI* pm = o->GetManager()) pm->SendNotify(o, L"textchanged");
        }
      } else if (code == pw::EN_UPDATE) {
        pw::invalidate_rect(m_hWnd, nullptr, false);
      }
      return 0;
    }
    case OCM__BASE + pw::WM_CTLCOLOREDIT:
    // A read-only or disabled edit asks for its colours with the static message, so both are
    // handled alike.
    case OCM__BASE + pw::WM_CTLCOLORSTATIC: {
      // Opaque white counts as no special colour, and no brush is supplied.
      if (!o || o->GetNativeEditBkColor() == 0xFFFFFFFF) return 0;
      const auto dc = reinterpret_cast<pw::hdc>(wparam);
      pw::set_bk_mode(dc, pw::TRANSPARENT);
      pw::set_text_color(dc, ColorRefOf(o->GetTextColor()));
      // The edit uses the returned brush after this call ends, so it is kept in a member and freed
      // only at the next request or with the window.
      if (m_hBkBrush) pw::delete_object(m_hBkBrush);
      m_hBkBrush = pw::create_solid_brush(ColorRefOf(o->GetNativeEditBkColor()));
      return reinterpret_cast<intptr_t>(m_hBkBrush);
    }
    default:
      return System(message, wparam, lparam);
  }
}

void CMeetingNumberEditWnd::OnFinalMessage(hwnd) {
  // The owner is null here if its destructor has already let go of this object. Otherwise its
  // pointer is cleared so that the next focus creates a new window object.
  if (m_pOwner) {
    m_pOwner->Invalidate();
    m_pOwner->m_pWindow = nullptr;
  }
  if (m_hBkBrush) pw::delete_object(m_hBkBrush);
  // Cleared because the destructor, run by the delete below, would otherwise free the brush a
  // second time. The object must come from new, and nothing may use it afterwards.
  m_hBkBrush = nullptr;
  delete this;
}

}  // namespace DuiLib

// The kit's controls: the base control, labels and texts, buttons, options and check boxes,
// the edit box, the progress bar, and the containers and layouts with their kit relatives.
// Sizes given to setters are skin units (96 DPI) and are stored scaled to device pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/uikit/ext/high_contrast.h"
#include "outside/uikit/scalable.h"

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;
class CAccProxyObject;

enum EventType {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,
  UIEVENT_KEYUP,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SETCURSOR,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  uint32_t dwTimestamp = 0;
  POINT ptMouse{};
  wchar_t chKey = 0;
  uint16_t wKeyState = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Control states (button, option and edit images).
constexpr uint32_t UISTATE_FOCUSED = 0x01;
constexpr uint32_t UISTATE_SELECTED = 0x02;
constexpr uint32_t UISTATE_DISABLED = 0x04;
constexpr uint32_t UISTATE_HOT = 0x08;
constexpr uint32_t UISTATE_PUSHED = 0x10;
constexpr uint32_t UISTATE_READONLY = 0x20;
constexpr uint32_t UISTATE_CAPTURED = 0x40;

// Virtual keys the controls and the paint manager act on.
constexpr uintptr_t VK_BACK = 0x08;
constexpr uintptr_t VK_TAB = 0x09;
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_SHIFT = 0x10;
constexpr uintptr_t VK_ESCAPE = 0x1B;
constexpr uintptr_t VK_SPACE = 0x20;
// Ctrl and the arrow keys, for the tab bars' and tile layout's keyboard selection.
namespace keys {
constexpr uintptr_t VK_CONTROL = 0x11;
constexpr uintptr_t VK_LCONTROL = 0xA2;
constexpr uintptr_t VK_RCONTROL = 0xA3;
constexpr uintptr_t VK_LEFT = 0x25;
constexpr uintptr_t VK_UP = 0x26;
constexpr uintptr_t VK_RIGHT = 0x27;
constexpr uintptr_t VK_DOWN = 0x28;
}  // namespace keys

// Control flags: a tab stop of its own, a control that sets the cursor, one that wants Enter.
constexpr uint32_t UIFLAG_TABSTOP = 0x01;
constexpr uint32_t UIFLAG_SETCURSOR = 0x02;
constexpr uint32_t UIFLAG_WANTRETURN = 0x08;

// An ARGB colour of the skins (0: none) as the COLORREF the GDI draws with.
plat::win::colorref ColorRefOf(uint32_t argb);
// A solid rectangle, and a frame `size` pixels wide inside `r`, in an ARGB colour.
void FillSolid(plat::win::hdc dc, const RECT& r, uint32_t argb);
void FrameRect(plat::win::hdc dc, const RECT& r, int size, uint32_t argb);
// "#AARRGGBB" or "#RRGGBB" (opaque); 0 for anything else.
uint32_t ParseColor(const std::wstring& text);
// "l,t,r,b"; zeros for missing numbers.
RECT ParseRect(const std::wstring& text);
bool ParseBool(const std::wstring& text);

class CControlUI : public CScalable {
 public:
  CControlUI();
  ~CControlUI() override;
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // IScalable: from the paint manager, or the control's own without one.
  int GetScale() const override;
  int GetDpi() const override;
  void SetScale(int scale) override;
  void SetDpi(int dpi) override;
  // Stored pixel values converted from the old DPI's scale to the new one's.
  virtual void RescaleForDpi(int old_dpi, int new_dpi);
  virtual void RescaleForParentDpi(int old_dpi, int new_dpi);

  virtual std::wstring GetClass() const;
  virtual void* GetInterface(const std::wstring& name);

  const std::wstring& GetName() const { return m_sName; }
  void SetName(const std::wstring& name) { m_sName = name; }
  virtual std::wstring GetText() const { return m_sText; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return m_sToolTip; }
  void SetToolTip(const std::wstring& text) { m_sToolTip = text; }
  intptr_t GetTag() const { return m_tag; }
  void SetTag(intptr_t tag) { m_tag = tag; }

  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }

  // Colours and images.
  uint32_t GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(uint32_t argb);
  const std::wstring& GetBkImage() const { return m_sBkImage; }
  void SetBkImage(const std::wstring& image);
  uint32_t GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(uint32_t argb);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int size);

  // Position (device pixels) and layout values.
  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc);
  int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
  int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
  const RECT& GetPadding() const { return m_rcPadding; }
  void SetPadding(RECT unscaled);
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  void SetFixedWidth(int unscaled);
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedHeight(int unscaled);
  // A height already in device pixels.
  void SetFixedHeightScaled(int pixels);
  int GetMinWidth() const { return m_cxyMin.cx; }
  void SetMinWidth(int unscaled);
  int GetMinHeight() const { return m_cxyMin.cy; }
  void SetMinHeight(int unscaled);
  int GetMaxWidth() const { return m_cxyMax.cx; }
  void SetMaxWidth(int unscaled);
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMaxHeight(int unscaled);
  // Whether the control takes the space left (no fixed size in that direction).
  virtual SIZE EstimateSize(SIZE available);

  // States.
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enabled = true);
  // Whether the control reports the keyboard focus (a tab item: only the selected one of a focused bar).
  virtual bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();
  bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
  void SetKeyboardEnabled(bool enabled) { m_bKeyboardEnabled = enabled; }
  bool IsTabStop() const { return m_bTabStop; }
  void SetTabStop(bool tab_stop) { m_bTabStop = tab_stop; }
  bool IsFocusFrame() const { return m_bFocusFrame; }
  void SetFocusFrame(bool frame) { m_bFocusFrame = frame; }
  const RECT& GetFocusPadding() const { return m_rcFocusPadding; }
  void SetFocusPadding(RECT unscaled);
  SIZE GetFocusRound() const { return m_cxyFocusRound; }
  void SetFocusRound(SIZE unscaled);
  // Takes the keyboard focus on a click (false for labels and decoration).
  virtual bool WantsFocus() const { return false; }
  // UIFLAG_ bits as the control has them: tab stop, cursor, wants Enter, and 0x10 for a control
  // that takes typed text (the on-screen keyboard stays up while the user taps from one such
  // control to another).
  virtual uint32_t GetControlFlags() const { return 0; }
  // The on-screen keyboard asked up (show) or away for this control: only for a control whose
  // skin sets "showvirtualkeyboard".
  bool IsShowVirtualKeyboard() const { return m_bShowVirtualKeyboard; }
  void RequestOnScreenKeyboard(bool show);

  // Tree search: by name (this control first), the deepest visible control at a point, and the
  // controls in tab order.
  virtual CControlUI* FindControlByName(const std::wstring& name);
  virtual CControlUI* FindControlAt(POINT pt);
  virtual void CollectTabStops(std::vector<CControlUI*>* out);

  // Sends the "click" (buttons) and the like; false when the control is disabled or hidden.
  virtual bool Activate();
  virtual void DoEvent(TEventUI& event);
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Attributes written as in a skin: name="value" name2="value2".
  void ApplyAttributeList(const std::wstring& list);

  virtual void DoPaint(plat::win::hdc dc, const RECT& paint);
  virtual void PaintBkColor(plat::win::hdc dc);
  virtual void PaintBkImage(plat::win::hdc dc);
  virtual void PaintStatusImage(plat::win::hdc dc);
  virtual void PaintText(plat::win::hdc dc);
  virtual void PaintBorder(plat::win::hdc dc);

  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

  // High contrast: the control draws with the system's colours while the state is active and
  // the control has not opted out. The paint manager calls its root's hook after the system's
  // setting or colours changed; controls that keep colours of their own reload them there.
  bool DrawsHighContrast() const;
  bool IsHighContrastOptOut() const { return m_bHighContrastOptOut; }
  void SetHighContrastOptOut(bool opt_out) { m_bHighContrastOptOut = opt_out; Invalidate(); }
  virtual void OnHighContrastChanged() {}
  // The control as a high-contrast colour user (labels and what derives from them); null else.
  virtual CHighContrastStateColorUser* GetHighContrastColorUser() { return nullptr; }

  // Mouse input ("mouse"): a control without it passes mouse events to its parent. The context
  // menu ("menu"): whether the control reports it.
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  void SetMouseEnabled(bool enabled) { m_bMouseEnabled = enabled; }
  bool IsContextMenuUsed() const { return m_bMenuUsed; }
  void SetContextMenuUsed(bool used) { m_bMenuUsed = used; }
  // A key message (WM_KEYDOWN / WM_KEYUP with its virtual key) the focused control wants to get
  // itself instead of the window's keyboard pre-translation (Enter: "dialogidok").
  virtual bool IsClaimingKeyMessage(uint32_t message, uintptr_t key) const {
    (void)message;
    (void)key;
    return false;
  }
  // Accessibility. The control's proxy for accessibility clients: made by the factory on the
  // first request while accessibility is on (null otherwise), then kept (one reference) for the
  // control's life and given to every later request. The role a skin sets with
  // "customize_acc_role" (0: the class's own). The WinEvent raisers for focus, name and state.
  CAccProxyObject* GetAccessibleObject();
  virtual CAccProxyObject* CreateAccessibleObject();
  int GetAccRole() const { return m_nAccRole; }
  void SetAccRole(int role) { m_nAccRole = role; }
  // Bars and tile layouts name their selected item instead of themselves.
  virtual void NotifyAccFocus();
  virtual void NotifyAccNameChange();
  virtual void NotifyAccStateChange();

 protected:
  // Raises a text change (name or value) for the control's window, without the raisers' checks.
  void RaiseAccTextChange(uint32_t event);
  // The proxy stops speaking for the control, which lets go of it (the destructor).
  void ReleaseAccessibleObject();
  // Draws a kit image string into `dest`; false when the image cannot be had.
  bool DrawImage(plat::win::hdc dc, const std::wstring& image);
  // Clamps a size to the control's minimum and maximum.
  SIZE ClampSize(SIZE s) const;

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  std::wstring m_sName, m_sText, m_sToolTip;
  intptr_t m_tag = 0;
  RECT m_rcItem{};
  RECT m_rcPadding{};
  SIZE m_cxyFixed{0, 0};
  SIZE m_cxyMin{0, 0};
  SIZE m_cxyMax{9999, 9999};
  bool m_bVisible = true, m_bInternVisible = true, m_bEnabled = true, m_bFocused = false;
  bool m_bKeyboardEnabled = true, m_bTabStop = false, m_bFocusFrame = false;
  bool m_bShowVirtualKeyboard = false;
  RECT m_rcFocusPadding{};
  SIZE m_cxyFocusRound{0, 0};
  uint32_t m_dwBackColor = 0, m_dwBorderColor = 0, m_dwFocusBorderColor = 0;
  int m_nBorderSize = 0;
  std::wstring m_sBkImage;
  uint32_t m_uButtonState = 0;
  int m_nOwnScale = 100, m_nOwnDpi = 96;
  bool m_bHighContrastOptOut = false;
  bool m_bMouseEnabled = true, m_bMenuUsed = false;
  CAccProxyObject* m_pAccProxy = nullptr;
  int m_nAccRole = 0;
};

class CLabelUI : public CControlUI, public CHighContrastStateColorUser {
 public:
  CLabelUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  CHighContrastStateColorUser* GetHighContrastColorUser() override { return this; }

  void SetTextStyle(uint32_t style);
  uint32_t GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(uint32_t argb);
  uint32_t GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(uint32_t argb);
  uint32_t GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  const RECT& GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT unscaled);
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool show = true);
  bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool on);
  void SetText(const std::wstring& text) override;

  // The text's size in the label's font and style (DT_CALCRECT within `bounds`).
  SIZE MeasureText(int width_bound, int height_bound) const;

  void RescaleForDpi(int old_dpi, int new_dpi) override;
  SIZE EstimateSize(SIZE available) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintText(plat::win::hdc dc) override;
  CAccProxyObject* CreateAccessibleObject() override;

 protected:
  // The text as drawn: the kit's inline markup taken out when showhtml is on.
  std::wstring PlainText() const;

  // A showhtml text laid out in a box: runs of one font and link ({f N}...{/f}, {a}...{/a},
  // {n} a line break) broken at spaces as the text style says, each with its place.
  struct HtmlPiece {
    std::wstring text;
    int font = -1;  // the label's font
    int link = -1;  // the link's index in the text, -1 outside links
    RECT rc{};
  };
  std::vector<HtmlPiece> LayoutHtml(const RECT& box) const;
  RECT TextBox() const;
  // The text colour in high contrast: the provider's while it is highlighted, else the
  // control's own role colour (window text, grey text when disabled).
  virtual uint32_t HighContrastTextColor() const;

  uint32_t m_dwTextColor = 0, m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  uint32_t m_uTextStyle;
  RECT m_rcTextPadding{};
  bool m_bShowHtml = false;
  bool m_bAutoCalcWidth = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  // The number of {a}...{/a} links in the text.
  int GetLinkCount() const;
  // The index of the link drawn at a point, -1 for none.
  int LinkAt(POINT pt) const;
  // The place of a link's first run as laid out now; empty when there is no such link.
  RECT GetLinkRect(int index) const;
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool Activate() override;
  bool WantsFocus() const override { return true; }
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  SIZE EstimateSize(SIZE available) override;
  void PaintStatusImage(plat::win::hdc dc) override;
  uint32_t GetButtonState() const { return m_uButtonState; }

  void SetNormalImage(const std::wstring& s) { m_sNormalImage = s; Invalidate(); }
  void SetHotImage(const std::wstring& s) { m_sHotImage = s; }
  void SetPushedImage(const std::wstring& s) { m_sPushedImage = s; }
  void SetFocusedImage(const std::wstring& s) { m_sFocusedImage = s; }
  void SetDisabledImage(const std::wstring& s) { m_sDisabledImage = s; }
  // A button that opens a menu (set by code).
  bool IsDropDown() const { return m_bDropDown; }
  void SetDropDown(bool drop_down) { m_bDropDown = drop_down; }
  CAccProxyObject* CreateAccessibleObject() override;

  // High contrast: the button face behind, the button text colours, a frame of the button text
  // colour (2 pixels, scaled) and no skin images unless asked for.
  // Background colours of the states ("hotbkcolor", "pushedbkcolor", "focusedbkcolor"; 0: the
  // control's own).
  uint32_t GetHotBkColor() const { return m_dwHotBkColor; }
  void SetHotBkColor(uint32_t argb) { m_dwHotBkColor = argb; Invalidate(); }
  uint32_t GetPushedBkColor() const { return m_dwPushedBkColor; }
  void SetPushedBkColor(uint32_t argb) { m_dwPushedBkColor = argb; Invalidate(); }
  uint32_t GetFocusedBkColor() const { return m_dwFocusedBkColor; }
  void SetFocusedBkColor(uint32_t argb) { m_dwFocusedBkColor = argb; Invalidate(); }
  bool IsShowHighContrastImage() const { return m_bShowHighContrastImage; }
  void SetShowHighContrastImage(bool show) { m_bShowHighContrastImage = show; Invalidate(); }
  bool IsShowHighContrastBorder() const { return m_bShowHighContrastBorder; }
  void SetShowHighContrastBorder(bool show) { m_bShowHighContrastBorder = show; Invalidate(); }
  void PaintBkColor(plat::win::hdc dc) override;
  void PaintBorder(plat::win::hdc dc) override;

 protected:
  uint32_t HighContrastTextColor() const override;

  bool m_bDropDown = false;
  std::wstring m_sNormalImage, m_sHotImage, m_sPushedImage, m_sFocusedImage, m_sDisabledImage;
  uint32_t m_dwHotBkColor = 0, m_dwPushedBkColor = 0, m_dwFocusedBkColor = 0;
  bool m_bShowHighContrastImage = false, m_bShowHighContrastBorder = true;
  int m_nHighContrastBorderSize = 2;
};

class COptionUI : public CButtonUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool Activate() override;
  bool IsSelected() const { return m_bSelected; }
  // Sends "selectchanged" when the selection changes (and `notify` is set).
  virtual void Selected(bool selected, bool notify = true);
  const std::wstring& GetGroup() const { return m_sGroupName; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(plat::win::hdc dc) override;
  // In high contrast a selected option marks itself with a frame of the highlight colour.
  bool IsHighContrastRadio() const { return m_bHighContrastRadio; }
  void SetHighContrastRadio(bool on) { m_bHighContrastRadio = on; Invalidate(); }
  void PaintBorder(plat::win::hdc dc) override;
  CAccProxyObject* CreateAccessibleObject() override;

 protected:
  bool m_bHighContrastRadio = true;
  bool m_bSelected = false;
  std::wstring m_sGroupName;
  std::wstring m_sSelectedImage, m_sSelectedHotImage, m_sSelectedDisabledImage;
};

class CCheckBoxUI : public COptionUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
  CAccProxyObject* CreateAccessibleObject() override;
};

// The edit box: text, password display, read-only, the native box's background colour and a
// border colour. It takes characters while it has the focus.
// The text is kept by a native "Edit" child window of the paint window (plat::win), shown over
// the control while it has the focus; the control forwards the keys it gets to it, takes the
// text back on each EN_CHANGE ("textchanged") and draws the text itself otherwise.
class CEditUI : public CLabelUI {
 public:
  CEditUI();
  ~CEditUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool WantsFocus() const override { return true; }
  void SetText(const std::wstring& text) override;
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetPasswordMode(bool on);
  bool IsPasswordMode() const { return m_bPasswordMode; }
  void SetNativeEditBkColor(uint32_t argb);
  uint32_t GetNativeEditBkColor() const { return m_dwEditbkColor; }
  void SetMaxChar(int n);
  // Empties the text (the native window's too) and overwrites the memory that held it.
  void ClearText();
  // The native edit window; 0 until the control is laid out in a window.
  plat::win::hwnd GetNativeWindow() const { return m_hEdit; }
  // The paint manager passes on the native window's WM_COMMAND (EN_CHANGE) and WM_CTLCOLOREDIT.
  static CEditUI* FromNativeWindow(plat::win::hwnd edit);
  void OnNativeChange();
  plat::win::hbrush NativeBkBrush();
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintBkColor(plat::win::hdc dc) override;
  void PaintText(plat::win::hdc dc) override;
  void PaintBorder(plat::win::hdc dc) override;
  CAccProxyObject* CreateAccessibleObject() override;

 private:
  bool EnsureNative();
  void ShowNative(bool show);
  void WipeText();

  bool m_bReadOnly = false, m_bPasswordMode = false;
  uint32_t m_dwEditbkColor = 0xFFFFFFFF;
  int m_uMaxChar = 255;
  wchar_t m_cPasswordChar = L'*';
  plat::win::hwnd m_hEdit = 0;
  plat::win::hbrush m_hBkBrush = nullptr;
  bool m_bSyncing = false;  // a text the control gives the native window is no user change
};

class CProgressUI : public CLabelUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool on) { m_bHorizontal = on; }
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int v);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int v);
  int GetValue() const { return m_nValue; }
  // Ignored below the minimum, above the maximum, or when it is the current value.
  void SetValue(int v);
  void SetForeColor(uint32_t argb) { m_dwForeColor = argb; Invalidate(); }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(plat::win::hdc dc) override;
  CAccProxyObject* CreateAccessibleObject() override;

 protected:
  bool m_bHorizontal = true;
  int m_nMin = 0, m_nMax = 100, m_nValue = 0;
  uint32_t m_dwForeColor = 0;
  std::wstring m_sForeImage;
};

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  int GetCount() const { return static_cast<int>(m_items.size()); }
  // The container owns what it holds.
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  virtual bool Remove(CControlUI* control);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();
  // Whether arrow-key navigation wraps from the last item to the first ("arrowloop").
  bool IsArrowLoop() const { return m_bArrowLoop; }
  void SetArrowLoop(bool loop) { m_bArrowLoop = loop; }

  const RECT& GetInset() const { return m_rcInset; }
  void SetInset(RECT unscaled);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int unscaled);
  // Children of a hidden container are hidden with it.
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void RescaleForDpi(int old_dpi, int new_dpi) override;
  void RescaleForParentDpi(int old_dpi, int new_dpi) override;

  CControlUI* FindControlByName(const std::wstring& name) override;
  CControlUI* FindControlAt(POINT pt) override;
  void CollectTabStops(std::vector<CControlUI*>* out) override;
  void SetPos(RECT rc) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CAccProxyObject* CreateAccessibleObject() override;

 protected:
  // The space inside the inset and the border.
  RECT InnerRect(RECT rc) const;

  std::vector<CControlUI*> m_items;
  RECT m_rcInset{};
  int m_iChildPadding = 0;
  uint32_t m_uChildAlign = 0, m_uChildVAlign = 0;  // DT_CENTER / DT_RIGHT, DT_VCENTER / DT_BOTTOM
  bool m_bArrowLoop = true;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
  SIZE EstimateSize(SIZE available) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
  SIZE EstimateSize(SIZE available) override;
};

// The other kit classes a skin may name: their attributes are stored and they lay out as the
// control or container they derive from.
#define DUILIB_PLAIN_CLASS(cls, base, class_name, iface)                                    \
  class cls : public base {                                                                 \
   public:                                                                                  \
    std::wstring GetClass() const override { return class_name; }                           \
    void* GetInterface(const std::wstring& name) override {                                 \
      if (name == iface) return this;                                                       \
      return base::GetInterface(name);                                                      \
    }                                                                                       \
    void SetAttribute(const std::wstring& name, const std::wstring& value) override {       \
      m_attributes.emplace_back(name, value);                                               \
      base::SetAttribute(name, value);                                                      \
    }                                                                                       \
    const std::vector<std::pair<std::wstring, std::wstring>>& GetAttributes() const {      \
      return m_attributes;                                                                  \
    }                                                                                       \
                                                                                            \
   private:                                                                                 \
    std::vector<std::pair<std::wstring, std::wstring>> m_attributes;                        \
  }

// The same with the kit's accessible-object factory for the class.
#define DUILIB_ACC_CLASS(cls, base, class_name, iface)                                      \
  class cls : public base {                                                                 \
   public:                                                                                  \
    std::wstring GetClass() const override { return class_name; }                           \
    void* GetInterface(const std::wstring& name) override {                                 \
      if (name == iface) return this;                                                       \
      return base::GetInterface(name);                                                      \
    }                                                                                       \
    void SetAttribute(const std::wstring& name, const std::wstring& value) override {       \
      m_attributes.emplace_back(name, value);                                               \
      base::SetAttribute(name, value);                                                      \
    }                                                                                       \
    const std::vector<std::pair<std::wstring, std::wstring>>& GetAttributes() const {      \
      return m_attributes;                                                                  \
    }                                                                                       \
    CAccProxyObject* CreateAccessibleObject() override;                                     \
                                                                                            \
   private:                                                                                 \
    std::vector<std::pair<std::wstring, std::wstring>> m_attributes;                        \
  }

// A list's information shared with its elements: kind 1 is the list of a drop-down.
struct TListInfoUI {
  int nListKind = 0;
};

// Item texts of a list supplied by code, and the list's name for accessibility clients.
class IListCallbackUI {
 public:
  virtual ~IListCallbackUI() = default;
  virtual std::wstring GetItemText(CControlUI* item, int index, int sub_item) = 0;
  // Empty for none.
  virtual std::wstring GetAccessibleName(CControlUI* list) = 0;
};

// What a list element answers to the interface name "ListItem".
class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  // The list the element belongs to: the one set by code, else the nearest enclosing list.
  virtual CControlUI* GetOwner() = 0;
  virtual void SetOwner(CControlUI* owner) = 0;
  virtual bool IsSelected() const = 0;
  virtual void Select(bool select = true) = 0;
  virtual bool IsHot() const = 0;
};

class CListUI : public CVerticalLayoutUI {
 public:
  std::wstring GetClass() const override { return L"ListUI"; }
  void* GetInterface(const std::wstring& name) override;
  TListInfoUI* GetListInfo() { return &m_ListInfo; }
  // Not owned.
  void SetTextCallback(IListCallbackUI* callback) { m_pCallback = callback; }
  IListCallbackUI* GetTextCallback() const { return m_pCallback; }
  CAccProxyObject* CreateAccessibleObject() override;

 private:
  TListInfoUI m_ListInfo;
  IListCallbackUI* m_pCallback = nullptr;
};

// A list element: hot while the mouse is over it, selected by code or by a click.
class CListElementUI : public CLabelUI, public IListItemUI {
 public:
  std::wstring GetClass() const override { return L"ListElementUI"; }
  void* GetInterface(const std::wstring& name) override;
  CControlUI* GetOwner() override;
  void SetOwner(CControlUI* owner) override { m_pOwner = owner; }
  bool IsSelected() const override { return m_bSelected; }
  void Select(bool select = true) override;
  bool IsHot() const override { return (m_uButtonState & UISTATE_HOT) != 0; }
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;

 protected:
  CControlUI* m_pOwner = nullptr;
  bool m_bSelected = false;
};

// A list item that holds controls: selected and hot states, and in high contrast (with
// "highcontrast_enablesnyctextcolor") its labels take the highlight text colour while it is
// selected or hot.
class CListContainerElementUI : public CContainerUI, public IListItemUI, public CHighContrastStateProvider {
 public:
  std::wstring GetClass() const override { return L"ListContainerElementUI"; }
  void* GetInterface(const std::wstring& name) override;
  CControlUI* GetOwner() override;
  void SetOwner(CControlUI* owner) override { m_pOwner = owner; }
  bool IsSelected() const override { return m_bSelected; }
  void Select(bool select = true) override;
  bool IsHot() const override { return (m_uButtonState & UISTATE_HOT) != 0; }
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;

  bool IsHighContrastHighlighted() const override { return m_bSelected || IsHot(); }
  int GetHighContrastKind() const override { return 0; }
  void AttachHighContrastProvider() override;

 protected:
  CControlUI* m_pOwner = nullptr;
  bool m_bSelected = false;
};

// A slider: a progress bar the user may drag unless switched off by code.
class CSliderUI : public CProgressUI {
 public:
  std::wstring GetClass() const override { return L"SliderUI"; }
  void* GetInterface(const std::wstring& name) override;
  bool IsDraggable() const { return m_bDraggable; }
  void SetDraggable(bool on) { m_bDraggable = on; }
  CAccProxyObject* CreateAccessibleObject() override;

 private:
  bool m_bDraggable = true;
};

// The rich edit's text and window style; "password" sets the password bit (0x20).
// A rich edit follows a highlighted container around it in high contrast, as labels do.
class CRichEditUI : public CContainerUI, public CHighContrastStateColorUser {
 public:
  static constexpr uint32_t kStylePassword = 0x20;
  std::wstring GetClass() const override { return L"RichEditUI"; }
  void* GetInterface(const std::wstring& name) override;
  CHighContrastStateColorUser* GetHighContrastColorUser() override { return this; }
  uint32_t GetWinStyle() const { return m_lTwhStyle; }
  void SetWinStyle(uint32_t style) { m_lTwhStyle = style; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CAccProxyObject* CreateAccessibleObject() override;

 private:
  uint32_t m_lTwhStyle = 0;
};

DUILIB_ACC_CLASS(CComboUI, CContainerUI, L"ComboUI", L"Combo");
DUILIB_PLAIN_CLASS(CTabLayoutUI, CContainerUI, L"TabLayoutUI", L"TabLayout");
DUILIB_PLAIN_CLASS(CScrollBarUI, CControlUI, L"ScrollBarUI", L"ScrollBar");
DUILIB_PLAIN_CLASS(CListHeaderUI, CHorizontalLayoutUI, L"ListHeaderUI", L"ListHeader");
DUILIB_PLAIN_CLASS(CListHeaderItemUI, CControlUI, L"ListHeaderItemUI", L"ListHeaderItem");
DUILIB_PLAIN_CLASS(CChildLayoutUI, CContainerUI, L"ChildLayoutUI", L"ChildLayout");
DUILIB_ACC_CLASS(CGroupBoxUI, CVerticalLayoutUI, L"GroupBoxUI", L"GroupBox");
DUILIB_PLAIN_CLASS(CListLabelElementUI, CListElementUI, L"ListLabelElementUI", L"ListLabelElement");
DUILIB_PLAIN_CLASS(CListTextElementUI, CListLabelElementUI, L"ListTextElementUI", L"ListTextElement");

}  // namespace DuiLib

// The kit's tile layout, which keeps a selected tile.
#include "outside/uikit/ext/tile_layout.h"  // IWYU pragma: export

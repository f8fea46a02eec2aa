// The paint manager of a kit window: its control tree, notifications, message filters, the
// keyboard pre-translation of the message loop, kit timers, fonts, images and named styles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/uikit/controls.h"

namespace DuiLib {

struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;
  uint32_t dwTimestamp = 0;
  POINT ptMouse{};
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual intptr_t MessageHandler(uint32_t message, uintptr_t wparam, intptr_t lparam, bool& handled) = 0;
};

struct TFontInfo {
  plat::win::hfont hFont = nullptr;
  std::wstring sFontName;
  int iSize = 0;  // skin units
  bool bBold = false, bUnderline = false, bItalic = false;
  plat::win::log_font lf;  // the request, its height scaled
};

struct TImageInfo {
  plat::win::hbitmap hBitmap = nullptr;
  int nX = 0, nY = 0;
  bool alpha = true;
};

// Keyboard and mouse messages the manager and the pre-translation act on.
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
// Messages a child window sends its parent, reflected back to the child by the manager with
// this base added, so a control window handles its own notifications and colours.
constexpr uint32_t OCM__BASE = 0x2000;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_CONTEXTMENU = 0x007B;

class CPaintManagerUI : public CScalable {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI() override;
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // IScalable
  int GetScale() const override { return m_nScale; }
  int GetDpi() const override { return m_nDpi; }
  void SetScale(int scale) override { m_nScale = scale; }
  void SetDpi(int dpi) override { m_nDpi = dpi; }

  // The module whose resources images and skins come from (null: the executable).
  static void SetInstance(void* instance);
  static void* GetInstance();
  // Folder of image files named without a resource type.
  static void SetResourcePath(const std::string& path);

  void Init(hwnd window);
  hwnd GetPaintWindow() const { return m_hWndPaint; }

  // Window sizes from the skin (skin units, stored scaled).
  void SetInitSize(int cx, int cy);
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetMinInfo(int cx, int cy);
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMaxInfo(int cx, int cy);
  void SetCaptionRect(RECT unscaled);
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetSizeBox(RECT unscaled);
  void SetRoundCorner(int cx, int cy);

  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_pRoot; }
  void ReapObjects(CControlUI* control);
  // Lays the tree out now when something asked for it.
  void NeedUpdate();
  void Invalidate(const RECT& r);
  void UpdateLayoutNow();
  // Frames drawn so far (WM_PAINT handled with a tree).
  int GetPaintCount() const { return m_nPaintCount; }

  CControlUI* FindControl(const std::wstring& name) const;
  CControlUI* FindControl(POINT pt) const;
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* control);
  bool SetNextTabControl(bool forward = true);

  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* control, const std::wstring& type, uintptr_t wparam = 0, intptr_t lparam = 0);
  bool AddMessageFilter(IMessageFilterUI* filter);
  bool RemoveMessageFilter(IMessageFilterUI* filter);

  // Kit timers of a control (on the window's timer, plat::clock).
  bool SetTimer(CControlUI* control, uintptr_t id, uint32_t elapse_ms);
  bool KillTimer(CControlUI* control, uintptr_t id);
  void KillTimers(CControlUI* control);

  // Fonts by index; the default font is used for index -1 and unknown indexes.
  void SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline, bool italic);
  void AddFont(int index, const std::wstring& face, int size, bool bold, bool underline, bool italic);
  plat::win::hfont GetFont(int index) const;
  const TFontInfo* GetFontInfo(int index) const;
  // Default attribute lists: by control class (element name) and by style name.
  void AddDefaultAttributeList(const std::wstring& name, const std::wstring& list);
  std::wstring GetDefaultAttributeList(const std::wstring& name) const;
  uint32_t GetDefaultDisabledColor() const { return 0xFFA7A6AA; }
  uint32_t GetDefaultFontColor() const { return 0xFF000000; }

  // Images by name: a resource of the given type (names without regard to case) or a file.
  const TImageInfo* GetImage(const std::wstring& name, const std::wstring& type);

  // The window's messages: filters first, then the kit's handling. True when handled.
  bool MessageHandler(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result);
  // The message loop's pre-translation: Tab moves the focus, Enter sends "dialogidok" and
  // Escape "dialogidcancel" to the notifiers of the window's manager. True when it took the
  // message.
  static bool TranslateMessage(const plat::win::msg* m);
  static CPaintManagerUI* FromWindow(hwnd w);

  // Rescales the manager's sizes and fonts and the tree from the old DPI to the new one.
  void RescaleResources(int old_dpi, int new_dpi, bool parent_change);
  // A DPI set by the program: the same steps without a suggested rectangle.
  void SetDpiByProgram(int dpi);
  bool IsPlacing() const { return !m_bPositionFlag; }
  // After the system's high-contrast setting or colours changed: the state is read again, the
  // controls hear "high_contrast_mode_changed", the root's hook runs and the window repaints.
  void OnHighContrastChanged();

  // Whether the window shows where the keyboard focus is; a change sends
  // "focus_indicator_changed" without a sender.
  bool IsFocusIndicatorShown() const { return m_bFocusIndicator; }
  void SetFocusIndicator(bool shown);
  // Ctrl+Tab (Ctrl+Shift+Tab backward): moves the selection of the tab bar around the focus,
  // else of the window's shallowest tab bar, and shows the focus indicator.
  void SelectTabBarByKeyboard(bool forward);
  // Accessibility ids of the window's controls: a 32-bit object id per control, handed out on
  // first use from this window's table (never twice), which WM_GETOBJECT and the WinEvents use.
  static constexpr uint32_t kAccIdFirst = 0x10000;
  static constexpr uint32_t kAccIdLast = 0xBFFF0000;
  // 0 when the range is used up.
  int32_t GetAccObjectId(CControlUI* control);
  // The control of an id, only while it is in this window's tree.
  CControlUI* FindAccObject(int32_t object_id) const;
  void ForgetAccObject(CControlUI* control);

 private:
  void ApplyDpiChange(int new_dpi, const RECT* suggested);
  void OnParentDpiChanged(int new_dpi);
  void DoPaint();
  void SetHot(CControlUI* control);
  // WM_GETOBJECT: the root control's proxy for the client area, a control's for its id.
  bool OnGetObject(uintptr_t wparam, intptr_t lparam, intptr_t& result);

  hwnd m_hWndPaint = 0;
  int m_nScale = 100, m_nDpi = 96;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  bool m_bUpdateNeeded = true;
  bool m_bPositionFlag = true;  // false while the manager itself places the window
  bool m_bFocusIndicator = false;
  int m_nPaintCount = 0;
  SIZE m_szInitWindowSize{0, 0}, m_szMinWindow{0, 0}, m_szMaxWindow{0, 0}, m_szRoundCorner{0, 0};
  RECT m_rcCaption{}, m_rcSizeBox{};
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  struct timer_t {
    CControlUI* control;
    uintptr_t local_id;
    uintptr_t win_id;
  };
  std::vector<timer_t> m_timers;
  uintptr_t m_nextTimerId = 0x10000;
  TFontInfo m_defaultFont;
  std::map<int, TFontInfo> m_fonts;
  std::map<std::wstring, std::wstring> m_defaultAttrs;
  std::map<std::wstring, TImageInfo> m_images;
  std::map<CControlUI*, uint32_t> m_accIds;
  std::map<uint32_t, CControlUI*> m_accControls;
  uint32_t m_nextAccId = kAccIdFirst;
};

}  // namespace DuiLib

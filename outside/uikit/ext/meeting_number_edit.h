// The meeting-number field: a single-line edit that groups a meeting number's digits as
// 3-4-4 while the user types or pastes, takes a personal meeting name ("vanity" mode) where the
// skin allows it, cuts a pasted meeting link down to its number or name, and shows a grey
// prompt while empty. The control paints its text itself; while it has the focus a native edit
// window (a class built on the system's "Edit") lies over it and takes the keys.
#pragma once

#include <cstdint>
#include <string>

#include "outside/uikit/controls.h"
#include "outside/uikit/window_wnd.h"

namespace DuiLib {

class CMeetingNumberEditWnd;

class CMeetingNumberEditUI : public CLabelUI {
 public:
  // Edit style bits the skin adds to the native window.
  static constexpr uint32_t kStyleNumberOnly = 0x2000;  // ES_NUMBER
  static constexpr uint32_t kStyleCenter = 0x0001;      // ES_CENTER
  // Control flags while enabled: a tab stop, its own cursor, and a text-input control.
  static constexpr uint32_t kFlags = 0x13;
  static constexpr int kNumericMaxLength = 11;
  static constexpr int kVanityMaxLength = 40;

  CMeetingNumberEditUI();
  ~CMeetingNumberEditUI() override;

  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  bool WantsFocus() const override { return IsEnabled(); }
  // Enter goes on to the native edit (its "return") instead of the window's "dialogidok".
  bool IsClaimingKeyMessage(uint32_t message, uintptr_t key) const override;
  void SetText(const std::wstring& text) override;
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  SIZE EstimateSize(SIZE available) override;
  void PaintStatusImage(plat::win::hdc dc) override;
  void PaintText(plat::win::hdc dc) override;
  // The field as accessibility clients see it: an edit proxy, its name and value the text as
  // shown (masked in password mode).
  CAccProxyObject* CreateAccessibleObject() override;

  void SetMaxChar(int max);
  int GetMaxChar() const { return m_uMaxChar; }
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetNumberOnly(bool number_only);
  bool IsNumberOnly() const { return (m_dwEditStyle & kStyleNumberOnly) != 0; }
  uint32_t GetEditStyle() const { return m_dwEditStyle; }
  void SetPasswordMode(bool on);
  bool IsPasswordMode() const { return m_bPasswordMode; }
  void SetPasswordChar(wchar_t c);
  wchar_t GetPasswordChar() const { return m_cPasswordChar; }
  const std::wstring& GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(const std::wstring& image);
  const std::wstring& GetHotImage() const { return m_sHotImage; }
  void SetHotImage(const std::wstring& image);
  const std::wstring& GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(const std::wstring& image);
  const std::wstring& GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(const std::wstring& image);
  // ARGB; 0xFFFFFFFF (-1) is none: the native edit keeps the system's colours.
  void SetNativeEditBkColor(uint32_t argb);
  uint32_t GetNativeEditBkColor() const { return m_dwEditbkColor; }
  void SetPromptText(const std::wstring& text);
  const std::wstring& GetPromptText() const { return m_sPromptText; }
  void SetPromptTextColor(uint32_t argb);
  uint32_t GetPromptTextColor() const { return m_dwPromptTextColor; }
  void SetSupportVanityUrl(bool on) { m_bSupportVanity = on; }
  bool IsSupportVanityUrl() const { return m_bSupportVanity; }
  bool IsVanityMode() const { return m_bVanityMode; }
  int GetCurrentMaxLength() const { return m_nCurMaxLength; }
  uint32_t GetButtonState() const { return m_uButtonState; }

  // The text as shown and as told to accessibility clients: one password character per
  // character in password mode.
  std::wstring GetDisplayText() const;

  void SetSel(long start, long end);
  void SetSelAll();
  void SetReplaceSel(const std::wstring& text);
  plat::win::hwnd GetNativeWindow() const;
  // Creates the native window when needed and puts it over the control with the focus.
  void ShowEditWnd();

  // The native edit's rectangle: the control's less its text padding, centred on the font's
  // height when that is smaller.
  RECT GetEditRect() const;

 private:
  friend class CMeetingNumberEditWnd;
  int FontHeight() const;
  void EnsureEditWnd();
  // The mode a text set into the native edit chooses.
  void ChooseModeForText(const std::wstring& text);
  void SetNumericMode();
  void SetVanityMode();

  CMeetingNumberEditWnd* m_pWindow = nullptr;
  int m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  wchar_t m_cPasswordChar = L'*';
  std::wstring m_sNormalImage, m_sHotImage, m_sFocusedImage, m_sDisabledImage;
  uint32_t m_dwEditbkColor = 0xFFFFFFFF;
  uint32_t m_dwEditStyle = 0;
  std::wstring m_sPromptText;
  uint32_t m_dwPromptTextColor = 0x808080;
  bool m_bVanityMode = false;
  bool m_bSupportVanity = false;
  int m_nCurMaxLength = kNumericMaxLength;
  int m_nNumericMaxLength = kNumericMaxLength;
  int m_nVanityMaxLength = kVanityMaxLength;
};

class CMeetingNumberEditWnd : public CWindowWnd {
 public:
  CMeetingNumberEditWnd() = default;
  ~CMeetingNumberEditWnd() override;

  // Creates the window the first time, then places, styles and fills it from the control and
  // gives it the focus.
  void Init(CMeetingNumberEditUI* owner);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"MeetingNumberEditWnd"; }
  const wchar_t* GetSuperClassName() const override { return L"Edit"; }
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void OnFinalMessage(hwnd w) override;

 private:
  friend class CMeetingNumberEditUI;
  intptr_t System(uint32_t message, uintptr_t wparam, intptr_t lparam);
  std::wstring NativeText();
  void SetNativeText(const std::wstring& text, size_t caret);
  intptr_t OnChar(uintptr_t wparam, intptr_t lparam);
  intptr_t OnPaste(uintptr_t wparam, intptr_t lparam);
  void OnLButtonUp(intptr_t lparam);
  void PaintPrompt();

  CMeetingNumberEditUI* m_pOwner = nullptr;
  plat::win::hbrush m_hBkBrush = nullptr;
  bool m_bInit = false;
};

}  // namespace DuiLib

// Button-like controls skins may use: a container that behaves as a button ("ButtonLayout"), a
// button and an option with a count bubble or a red dot ("BubbleButton", "BubbleOption") and a
// button with a rounded, bordered background ("RoundButton").
#pragma once

#include <cstdint>
#include <string>

#include "outside/uikit/controls.h"

namespace DuiLib {

// The red of every bubble and dot.
constexpr uint32_t kBubbleColor = 0xFFFA3C3C;

// The control for one of the element names above ("RoundButton" without regard to case), null
// for any other name.
CControlUI* CreateButtonControl(const std::wstring& element);

class CButtonLayoutUI : public CContainerUI, public CHighContrastStateColorUser, public CHighContrastStateProvider {
 public:
  CButtonLayoutUI();
  ~CButtonLayoutUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  bool Activate() override;
  void SetEnabled(bool enabled = true) override;
  bool IsClaimingKeyMessage(uint32_t message, uintptr_t key) const override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
  void PaintBkColor(plat::win::hdc dc) override;
  void PaintStatusImage(plat::win::hdc dc) override;
  void PaintText(plat::win::hdc dc) override;
  void PaintBorder(plat::win::hdc dc) override;
  // The layout is hit as one button: its children take no mouse input of their own.
  CControlUI* FindControlAt(POINT pt) override;
  bool WantsFocus() const override { return IsKeyboardEnabled(); }
  CHighContrastStateColorUser* GetHighContrastColorUser() override { return this; }
  // Accessibility clients see a push button.
  CAccProxyObject* CreateAccessibleObject() override;
  // Status images in three layers: the state image, the fore image, the fore status image.
  virtual bool PaintStateImage(plat::win::hdc dc);
  virtual bool PaintForeImage(plat::win::hdc dc);
  virtual bool PaintForeStatusImage(plat::win::hdc dc);

  // High-contrast provider: highlighted while hot or pushed, of the button kind; hands itself to
  // its labels while it draws in high contrast with "highcontrast_enablesnyctextcolor" set.
  bool IsHighContrastHighlighted() const override;
  int GetHighContrastKind() const override { return 1; }
  void AttachHighContrastProvider() override;

  uint32_t GetButtonState() const { return m_uButtonState; }
  const std::wstring& GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(const std::wstring& s) { m_sNormalImage = s; Invalidate(); }
  const std::wstring& GetHotImage() const { return m_sHotImage; }
  void SetHotImage(const std::wstring& s) { m_sHotImage = s; Invalidate(); }
  const std::wstring& GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(const std::wstring& s) { m_sPushedImage = s; Invalidate(); }
  const std::wstring& GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(const std::wstring& s) { m_sFocusedImage = s; Invalidate(); }
  const std::wstring& GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(const std::wstring& s) { m_sDisabledImage = s; Invalidate(); }
  const std::wstring& GetForeImage() const { return m_sForeImage; }
  void SetForeImage(const std::wstring& s) { m_sForeImage = s; Invalidate(); }
  const std::wstring& GetHotForeImage() const { return m_sHotForeImage; }
  void SetHotForeImage(const std::wstring& s) { m_sHotForeImage = s; Invalidate(); }
  const std::wstring& GetPushedForeImage() const { return m_sPushedForeImage; }
  void SetPushedForeImage(const std::wstring& s) { m_sPushedForeImage = s; Invalidate(); }
  const std::wstring& GetDisabledForeImage() const { return m_sDisabledForeImage; }
  void SetDisabledForeImage(const std::wstring& s) { m_sDisabledForeImage = s; Invalidate(); }
  const std::wstring& GetForeStatusImage() const { return m_sForeStatusImage; }
  void SetForeStatusImage(const std::wstring& s) { m_sForeStatusImage = s; Invalidate(); }
  uint32_t GetHotBkColor() const { return m_dwHotBkColor; }
  void SetHotBkColor(uint32_t c) { m_dwHotBkColor = c; Invalidate(); }
  uint32_t GetPushedBkColor() const { return m_dwPushedBkColor; }
  void SetPushedBkColor(uint32_t c) { m_dwPushedBkColor = c; Invalidate(); }
  uint32_t GetFocusedBkColor() const { return m_dwFocusedBkColor; }
  void SetFocusedBkColor(uint32_t c) { m_dwFocusedBkColor = c; Invalidate(); }
  uint32_t GetHotTextColor() const { return m_dwHotTextColor; }
  void SetHotTextColor(uint32_t c) { m_dwHotTextColor = c; Invalidate(); }
  uint32_t GetPushedTextColor() const { return m_dwPushedTextColor; }
  void SetPushedTextColor(uint32_t c) { m_dwPushedTextColor = c; Invalidate(); }
  uint32_t GetFocusedTextColor() const { return m_dwFocusedTextColor; }
  void SetFocusedTextColor(uint32_t c) { m_dwFocusedTextColor = c; Invalidate(); }
  uint32_t GetTextColor() const { return m_dwTextColor; }
  void SetTextColor(uint32_t c) { m_dwTextColor = c; Invalidate(); }
  uint32_t GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetDisabledTextColor(uint32_t c) { m_dwDisabledTextColor = c; Invalidate(); }
  bool IsShowHandCursor() const { return m_bShowHandCursor; }
  void SetShowHandCursor(bool on) { m_bShowHandCursor = on; }
  int GetHotFont() const { return m_iHotFont; }
  void SetHotFont(int index) { m_iHotFont = index; Invalidate(); }
  int GetFont() const { return m_iFont; }
  void SetFont(int index) { m_iFont = index; Invalidate(); }
  uint32_t GetTextStyle() const { return m_uTextStyle; }
  void SetTextStyle(uint32_t style) { m_uTextStyle = style; Invalidate(); }
  const RECT& GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT unscaled) { m_rcTextPadding = ScaleRect(unscaled); Invalidate(); }
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool on) { m_bShowHtml = on; Invalidate(); }
  bool IsDropDown() const { return m_bDropDown; }
  void SetDropDown(bool on) { m_bDropDown = on; }
  bool IsShowHighContrastBorder() const { return m_bShowHighContrastBorder; }
  void SetShowHighContrastBorder(bool on) { m_bShowHighContrastBorder = on; Invalidate(); }
  int GetHighContrastBorderSize() const { return m_nHighContrastBorderSize; }
  void SetHighContrastBorderSize(int size) { m_nHighContrastBorderSize = size; Invalidate(); }
  // Whether the hand cursor was asked for by the last set-cursor event (cursors are not drawn
  // by this kit).
  bool IsHandCursorRequested() const { return m_bHandCursorRequested; }

 protected:
  bool IsInside(POINT pt) const;
  // Draws an image string once: an image that cannot be drawn is forgotten.
  bool DrawImageOnce(plat::win::hdc dc, std::wstring& image);

  uint32_t m_dwHotBkColor = 0, m_dwPushedBkColor = 0, m_dwFocusedBkColor = 0;
  uint32_t m_dwHotTextColor = 0, m_dwPushedTextColor = 0, m_dwFocusedTextColor = 0;
  std::wstring m_sNormalImage, m_sHotImage, m_sPushedImage, m_sFocusedImage, m_sDisabledImage;
  std::wstring m_sForeImage, m_sHotForeImage, m_sPushedForeImage, m_sDisabledForeImage, m_sForeStatusImage;
  bool m_bShowHandCursor = false;
  int m_iHotFont = -1;
  bool m_bDropDown = false;
  uint32_t m_dwTextColor = 0, m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  uint32_t m_uTextStyle;
  RECT m_rcTextPadding{};
  bool m_bShowHtml = false;
  bool m_bShowHighContrastBorder = true;
  int m_nHighContrastBorderSize = 2;
  bool m_bHandCursorRequested = false;
};

class CBubbleButtonUI : public CButtonUI {
 public:
  CBubbleButtonUI();
  ~CBubbleButtonUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
  void RescaleForDpi(int old_dpi, int new_dpi) override;
  void RescaleForParentDpi(int old_dpi, int new_dpi) override;

  // The bubble's rectangle as it is drawn now (device pixels); empty without bubble text.
  RECT GetBubbleRect() const;

  const std::wstring& GetBubbleText() const { return m_sBubbleText; }
  void SetBubbleText(const std::wstring& s) { m_sBubbleText = s; Invalidate(); }
  uint32_t GetBubbleTextColor() const { return m_dwBubbleTextColor; }
  void SetBubbleTextColor(uint32_t c) { m_dwBubbleTextColor = c; Invalidate(); }
  int GetBubbleFont() const { return m_iBubbleFont; }
  void SetBubbleFont(int index) { m_iBubbleFont = index; Invalidate(); }
  const std::wstring& GetBubbleBkImage() const { return m_sBubbleBkImage; }
  void SetBubbleBkImage(const std::wstring& s) { m_sBubbleBkImage = s; Invalidate(); }
  // Device pixels; the setter takes skin units.
  const RECT& GetBubblePos() const { return m_rcBubblePos; }
  void SetBubblePos(RECT unscaled);
  bool IsOnlyDisplayBubbleText() const { return m_bOnlyDisplayBubbleText; }
  void SetOnlyDisplayBubbleText(bool on) { m_bOnlyDisplayBubbleText = on; Invalidate(); }
  uint32_t GetBubbleTextStyle() const { return m_uBubbleTextStyle; }
  void SetBubbleTextStyle(uint32_t style) { m_uBubbleTextStyle = style; Invalidate(); }

 protected:
  std::wstring m_sBubbleText;
  uint32_t m_dwBubbleTextColor = 0xFF000000;
  int m_iBubbleFont = -1;
  std::wstring m_sBubbleBkImage;
  RECT m_rcBubblePos{};
  bool m_bOnlyDisplayBubbleText = false;
  uint32_t m_uBubbleTextStyle;
};

class CBubbleOptionUI : public COptionUI {
 public:
  CBubbleOptionUI();
  ~CBubbleOptionUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
  void RescaleForDpi(int old_dpi, int new_dpi) override;
  void RescaleForParentDpi(int old_dpi, int new_dpi) override;

  // The bubble's rectangle as it is drawn now; empty without bubble text.
  RECT GetBubbleRect() const;
  // The dot's rectangle (device pixels).
  RECT GetDotRect() const;

  const std::wstring& GetBubbleText() const { return m_sBubbleText; }
  void SetBubbleText(const std::wstring& s) { m_sBubbleText = s; Invalidate(); }
  uint32_t GetBubbleTextColor() const { return m_dwBubbleTextColor; }
  void SetBubbleTextColor(uint32_t c) { m_dwBubbleTextColor = c; Invalidate(); }
  int GetBubbleFont() const { return m_iBubbleFont; }
  void SetBubbleFont(int index) { m_iBubbleFont = index; Invalidate(); }
  const std::wstring& GetBubbleBkImage() const { return m_sBubbleBkImage; }
  void SetBubbleBkImage(const std::wstring& s) { m_sBubbleBkImage = s; Invalidate(); }
  const RECT& GetBubblePos() const { return m_rcBubblePos; }
  void SetBubblePos(RECT unscaled);
  const RECT& GetDotPos() const { return m_rcDotPos; }
  void SetDotPos(RECT unscaled);
  bool IsDrawDot() const { return m_bDrawDot; }
  void SetDrawDot(bool on) { m_bDrawDot = on; Invalidate(); }
  int GetBubbleMinWidth() const { return m_nBubbleMinWidth; }
  void SetBubbleMinWidth(int unscaled) { m_nBubbleMinWidth = ScaleValue(unscaled); Invalidate(); }

 protected:
  std::wstring m_sBubbleText;
  uint32_t m_dwBubbleTextColor = 0xFF000000;
  int m_iBubbleFont = -1;
  std::wstring m_sBubbleBkImage;
  RECT m_rcBubblePos{};
  RECT m_rcDotPos{};
  bool m_bDrawDot = false;
  int m_nBubbleMinWidth;
};

class CRoundButtonUI : public CButtonUI {
 public:
  CRoundButtonUI();
  ~CRoundButtonUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintBkColor(plat::win::hdc dc) override;

  double GetRoundRatio() const { return m_fRoundRatio; }
  // Clamped to 0...1.
  void SetRoundRatio(double ratio);
  uint32_t GetDisabledBkColor() const { return m_dwDisabledBkColor; }
  void SetDisabledBkColor(uint32_t c) { m_dwDisabledBkColor = c; Invalidate(); }
  // Skin units.
  int GetRoundBorderSize() const { return m_nRoundBorderSize; }
  void SetRoundBorderSize(int size) { m_nRoundBorderSize = size; Invalidate(); }
  uint32_t GetNormalBorderColor() const { return m_dwNormalBorderColor; }
  void SetNormalBorderColor(uint32_t c);
  uint32_t GetHotBorderColor() const { return m_dwHotBorderColor; }
  void SetHotBorderColor(uint32_t c);
  uint32_t GetPushedBorderColor() const { return m_dwPushedBorderColor; }
  void SetPushedBorderColor(uint32_t c);
  bool IsNormalBorderColorSet() const { return m_bNormalBorderColorSet; }
  bool IsHotBorderColorSet() const { return m_bHotBorderColorSet; }
  bool IsPushedBorderColorSet() const { return m_bPushedBorderColorSet; }
  void ClearBorderColors();

 protected:
  double m_fRoundRatio = 0.25;
  uint32_t m_dwDisabledBkColor = 0;
  uint32_t m_dwNormalBorderColor = 0, m_dwHotBorderColor = 0, m_dwPushedBorderColor = 0;
  bool m_bNormalBorderColorSet = false, m_bHotBorderColorSet = false, m_bPushedBorderColorSet = false;
  int m_nRoundBorderSize = 0;
};

}  // namespace DuiLib

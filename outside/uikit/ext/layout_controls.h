// A container that flows its children into lines like words in a paragraph, a control that
// hosts a native window, a button that plays an animated image, and a control that draws an
// icon handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/uikit/controls.h"

namespace plat::win::gdiplus {
class Image;
}

namespace DuiLib {

class CScrollBarUI;

class CEditStyleLayoutUI : public CContainerUI {
 public:
  CEditStyleLayoutUI();
  ~CEditStyleLayoutUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  SIZE EstimateSize(SIZE available) override;
  void RescaleForDpi(int old_dpi, int new_dpi) override;
  void RescaleForParentDpi(int old_dpi, int new_dpi) override;
  // Moves the content; a visible vertical bar reports "listscroll" (2 at the bottom, 1 at the
  // top, 3 between).
  virtual void SetScrollPos(SIZE pos);
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  // Gaps in device pixels (the setters take skin units).
  int GetSpace() const { return m_iSpace; }
  void SetSpace(int unscaled);
  int GetLineSpace() const { return m_iLineSpace; }
  void SetLineSpace(int unscaled);
  bool IsAutoHeight() const { return m_bAutoHeight; }
  void SetAutoHeight(bool on);

  // The vertical scroll bar ("vscrollbar"): shown while the content is taller than the inner
  // area; the range is what does not fit.
  void EnableVerticalScrollBar(bool on);
  CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar.get(); }
  SIZE GetScrollPos() const { return m_szScrollPos; }
  SIZE GetScrollRange() const { return m_szScrollRange; }

 private:
  // The lines' height for a width (the same walk as the placement).
  int ContentHeight(int width, int height);
  bool VerticalBarVisible() const;

  int m_iSpace = 0, m_iLineSpace = 0;
  bool m_bAutoHeight = true;
  std::unique_ptr<CScrollBarUI> m_pVerticalScrollBar;
  bool m_bVerticalBarShown = false;
  SIZE m_szScrollPos{0, 0}, m_szScrollRange{0, 0};
};

class CWinObjectUI : public CControlUI {
 public:
  ~CWinObjectUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  // The hosted window's text; empty without one.
  std::wstring GetText() const override;
  // Only the hosted window's text changes.
  void SetText(const std::wstring& text) override;
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // Hands the hosted window's own accessible object out as its child.
  CAccProxyObject* CreateAccessibleObject() override;

  // Attaches a window (0 detaches); the window carries "DUI_WinObjectPtr_Prop" while attached.
  void AttachWindow(plat::win::hwnd window);
  plat::win::hwnd GetHostedWindow() const { return m_hWnd; }
  static CWinObjectUI* FromWindow(plat::win::hwnd window);

 private:
  plat::win::hwnd m_hWnd = 0;
};

class CGifImageUI : public CButtonUI {
 public:
  CGifImageUI();
  ~CGifImageUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;

  bool LoadFromFile(const std::wstring& path);
  // A resource of type "QPIMGRES" by name, of the window's module or the kit's default one.
  bool LoadFromResource(const std::wstring& name);
  void PlayGif();
  void StopGif();
  bool IsPlaying() const { return m_bIsPlaying; }
  bool HasImage() const { return m_pImage != nullptr; }
  uint32_t GetFrameCount() const { return m_nFrameCount; }
  uint32_t GetFramePosition() const { return m_nFramePosition; }
  // The delays in hundredths of a second, as the image's frame-delay property gives them.
  const std::vector<uint32_t>& GetFrameDelays() const { return m_delays; }

  static constexpr uintptr_t kTimerId = 600;

 private:
  bool LoadFromBytes(const uint8_t* data, size_t size);
  void FreeImage();
  void OnTimer();

  std::wstring m_sGifFile, m_sGifRes, m_sGifResType;
  bool m_bAutoPlay = true;
  bool m_bIsPlaying = false;
  uint64_t m_nLastTick = 0;
  uint32_t m_nFrameCount = 0, m_nFramePosition = 0;
  bool m_bHasDelays = false;
  std::vector<uint32_t> m_delays;
  std::unique_ptr<plat::win::gdiplus::Image> m_pImage;
};

class CIconUI : public CControlUI {
 public:
  CIconUI();
  ~CIconUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;

  // The icon belongs to the caller.
  void SetIcon(plat::win::hicon icon);
  plat::win::hicon GetIcon() const { return m_hIcon; }
  // Where the icon goes for the control's rectangle (device pixels); empty without an icon.
  RECT IconRect() const;

 private:
  plat::win::hicon m_hIcon = nullptr;
  uint32_t m_uAlign = 0;   // DT_LEFT, DT_CENTER, DT_RIGHT
  uint32_t m_uVAlign = 0;  // DT_TOP, DT_VCENTER, DT_BOTTOM
  bool m_bStretch = false;
};

// The builder's classes of this file by element name; null for other names.
CControlUI* CreateLayoutControl(const std::wstring& name);

}  // namespace DuiLib

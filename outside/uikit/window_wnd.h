// The kit's window: class registration, creation with the display scale, show, centring, the
// modal loop and close, and the DPI parent and child registry's messages.
#pragma once

#include <cstdint>
#include <string>

#include "outside/uikit/scalable.h"

namespace DuiLib {

constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_POPUPWINDOW = 0x80880000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

class CWindowWnd : public CWindowScalable, public CHighDpiWnd {
 public:
  CWindowWnd();
  ~CWindowWnd() override;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  hwnd GetHWND() const { return m_hWnd; }
  hwnd GetDpiWnd() const override { return m_hWnd; }

  bool RegisterWindowClass();
  // A class built on a system class (GetSuperClassName): the system class's procedure becomes
  // the one every message the window does not handle goes to.
  bool RegisterSuperclass();
  // Position and size in skin units, scaled by the window's effective scale. A scale hint of -1
  // is none; in per-monitor mode the window takes the hint's DPI or the monitor's.
  hwnd Create(hwnd parent, const std::wstring& name, uint32_t style, uint32_t ex_style, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, int scale_hint = -1,
              hwnd dpi_parent = 0);
  void ShowWindow(bool show = true, bool take_focus = true);
  // Runs a nested message loop until the window is closed; the result Close was given (0 for a
  // close without one).
  uint32_t ShowModal();
  // Posts WM_CLOSE with the result.
  void Close(uint32_t result = 1);
  // Centres the window on its owner's monitor (or the desktop's), rescaled for that monitor.
  void CenterWindow();
  void SetIcon(uint16_t resource_id);
  // The client area's new size in device pixels.
  void ResizeClient(int cx = -1, int cy = -1);
  // Moves in skin units, scaled.
  bool MoveWindowScaled(int x, int y, int cx, int cy);

  intptr_t SendMessage(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
  bool PostMessage(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual uint32_t GetClassStyle() const { return 0; }
  // The system class a window class is built on; null for a class of its own.
  virtual const wchar_t* GetSuperClassName() const { return nullptr; }
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  virtual void OnFinalMessage(hwnd w);

  static intptr_t __WndProc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);

  hwnd m_hWnd = 0;
  // Where unhandled messages go: the superclassed system procedure, else DefWindowProc.
  plat::win::wndproc m_OldWndProc = nullptr;
  plat::win::hicon m_hIconSmall = nullptr, m_hIconBig = nullptr;
};

}  // namespace DuiLib

// Display scale of the kit's windows, paint managers and controls: the scale rule, the
// process-wide DPI state, the conversions between skin units (96 DPI) and device pixels, and the
// DPI parent and child registry of kit windows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/win.h"

namespace DuiLib {

using plat::win::hwnd;
using RECT = plat::win::rect;
using POINT = plat::win::point;
using SIZE = plat::win::size;

// Messages of the DPI parent and child registry.
constexpr uint32_t WM_PARENT_DPI_CHANGED = 47772;  // to each child window; lParam the new DPI
constexpr uint32_t WM_ADD_DPI_CHILD = 47773;        // to the new parent; wParam the sender
constexpr uint32_t WM_REMOVE_DPI_CHILD = 47774;     // to the old parent; wParam the sender
constexpr uint32_t WM_DPI_PARENT_GONE = 47775;      // to each child; wParam 0, lParam 96
constexpr uint32_t WM_BROADCAST_DPI = 47776;        // to each child; wParam the DPI
constexpr uint32_t WM_DPICHANGED = 0x02E0;

// MulDiv: a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);
// The scale rule: an integer percentage, a multiple of 50 and at least 100.
int ScaleFromDpi(int dpi);
bool IsSameScale(int dpi1, int dpi2);
// A value stored for `old_dpi` converted for `new_dpi` (the identity when the scales agree).
int ConvertDpiValue(int value, int old_dpi, int new_dpi);

class IScalable {
 public:
  virtual int GetScale() const = 0;
  virtual int GetDpi() const = 0;
  virtual void SetScale(int scale) = 0;
  virtual void SetDpi(int dpi) = 0;
};

// The conversion helpers, each with the object's effective scale.
class CScalable : public IScalable {
 public:
  virtual ~CScalable() = default;

  // The system scale unless the process is per-monitor aware, then the object's own.
  int EffectiveScale() const;
  int ScaleValue(int v) const;
  int UnscaleValue(int v) const;
  POINT ScalePoint(POINT p) const;
  POINT UnscalePoint(POINT p) const;
  SIZE ScaleSize(SIZE s) const;
  SIZE UnscaleSize(SIZE s) const;
  RECT ScaleRect(const RECT& r) const;
  RECT UnscaleRect(const RECT& r) const;
  // The font's height scaled.
  void ScaleFont(plat::win::log_font* f) const;
};

// A plain holder of a scale and a DPI.
class CScalableObj : public CScalable {
 public:
  CScalableObj();
  // The DPI of the monitor that holds the rectangle and its scale.
  explicit CScalableObj(const RECT& r);
  int GetScale() const override { return m_nScale; }
  int GetDpi() const override { return m_nDpi; }
  void SetScale(int scale) override { m_nScale = scale; }
  void SetDpi(int dpi) override { m_nDpi = dpi; }

 private:
  int m_nScale = 100;
  int m_nDpi = 96;
};

class IWindowPositionFlag {
 public:
  virtual bool GetPositionFlag() const = 0;
  virtual void SetPositionFlag(bool flag) = 0;
};

class CWindowScalable : public CScalable, public IWindowPositionFlag {
 public:
  int GetScale() const override { return m_nScale; }
  int GetDpi() const override { return m_nDpi; }
  void SetScale(int scale) override { m_nScale = scale; }
  void SetDpi(int dpi) override { m_nDpi = dpi; }
  bool GetPositionFlag() const override { return m_bPositionFlag; }
  void SetPositionFlag(bool flag) override { m_bPositionFlag = flag; }

 private:
  int m_nScale = 100;
  int m_nDpi = 96;
  bool m_bPositionFlag = true;
};

// The DPI parent and child registry of a kit window.
class CHighDpiWnd {
 public:
  CHighDpiWnd() = default;
  virtual ~CHighDpiWnd();
  virtual void BroadcastDpi(int dpi);
  virtual void SetDpiParent(hwnd parent);
  virtual void AttachDpiParent(hwnd parent, int dpi);
  virtual void AddDpiChild(hwnd child);
  virtual void RemoveDpiChild(hwnd child);
  virtual hwnd GetDpiWnd() const { return 0; }

  hwnd GetDpiParent() const { return m_hDpiParent; }
  const std::vector<hwnd>& GetDpiChildren() const { return m_aDpiChildren; }

 protected:
  // What the destructor does, run by the window while its handle is still known.
  void DetachDpiRegistry(hwnd self);

  hwnd m_hDpiParent = 0;
  std::vector<hwnd> m_aDpiChildren;
  bool m_bDpiDetached = false;
};

// The process-wide DPI state, started and stopped with reference counts.
class DpiSupport {
 public:
  static DpiSupport* Start();
  static void Stop();
  // Null when not started.
  static DpiSupport* Get();

  // 0 unaware, 1 system, 2 per-monitor, 3 per-monitor v2.
  static int Awareness();
  static bool IsPerMonitorAware();
  static int SystemDpi();
  static int SystemScale();
  // A monitor's DPI: Shcore's GetDpiForMonitor when loaded and successful, else the screen's.
  static int MonitorDpi(plat::win::hmonitor monitor);
  static int DpiOfRect(const RECT& r);
  static int DpiOfWindow(hwnd w);
  // AdjustWindowRectEx (AdjustWindowRectExForDpi in per-monitor mode); windows here have no
  // frame, so the rectangle stays as it is.
  static bool AdjustWindowRectEx(RECT* r, uint32_t style, bool menu, uint32_t ex_style, int dpi);

  // Test hook: the awareness the manifest would give (-1: the manifest's system level).
  static void SetAwarenessForTesting(int awareness);

  int m_nAwareness = 0;
  int m_nSystemDpi = 96;
  int m_nSystemScale = 100;
  SIZE m_szPrimary{800, 600};
  RECT m_rcPrimaryWork{0, 0, 800, 600};
  void* m_hShcore = nullptr;  // the loaded Shcore library (plat::module handle)

 private:
  DpiSupport() = default;
  void Init();
  int m_nRef = 0;
};

// The monitor queries of the kit, each in unscaled units of the given scale.
RECT GetMonitorRectOfWindow(hwnd w, bool work_area, int scale);
RECT GetMonitorRectOfRect(const RECT& r, bool work_area, int scale);
RECT GetMonitorRectOfPoint(POINT p, bool work_area, int scale);
bool GetWindowRectScaled(hwnd w, RECT* out, int scale);
bool GetClientRectScaled(hwnd w, RECT* out, int scale);

}  // namespace DuiLib

/*
 * Turns a DPI into the kit's stepped scale percentage, converts lengths and rectangles with it,
 * keeps the process's DPI state and links windows into a DPI tree. Conversions ask EffectiveScale,
 * which takes the scale from DpiSupport unless the process is per-monitor aware, and from the
 * object otherwise. DpiSupport reads the primary monitor on its first Start and lives until the
 * matching last Stop; outside that span its system getters answer 96 DPI and 100 %. CHighDpiWnd
 * objects reach one another through window messages, so a parent holds handles, not pointers.
 */
#include "outside/uikit/scalable.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/module/module.h"
#include "platform/os/os.h"
#include "platform/win/win_testing.h"
#include "platform/winsys/winsys.h"

namespace DuiLib {

namespace pw = plat::win;

// The product is taken in 64 bits, and half the divisor is added to the magnitude before dividing,
// so both signs round alike: 5 * 3 / 2 gives (15 + 1) / 2 = 8, and -5 gives -8.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t n = int64_t(a) * b;
  const int64_t half = std::llabs(c) / 2;
  const int64_t q = (n >= 0) == (c > 0) ? (std::llabs(n) + half) / std::llabs(c) : -((std::llabs(n) + half) / std::llabs(c));
  return static_cast<int>(q);
}

// The percentage is split into whole hundreds and a remainder, which goes to 0, 50 or 100. 120 DPI
// is 125 %, remainder 25, and stays at 100; 121 DPI rounds to 126 % and becomes 150. Below 96 DPI
// the clamp keeps 100.
int ScaleFromDpi(int dpi) {
  int p = MulDiv(dpi, 100, 96);
  if (p < 100) p = 100;
  const int h = p / 100 * 100, r = p - h;
  if (r <= 25) return h;
  if (r <= 74) return h + 50;
  return h + 100;
}

bool IsSameScale(int dpi1, int dpi2) { return ScaleFromDpi(dpi1) == ScaleFromDpi(dpi2); }

// Goes by scale, not by DPI: from 96 to 120 a value stays as it is, while 223 from 96 to 144
// becomes 334.5, rounded to 335.
int ConvertDpiValue(int value, int old_dpi, int new_dpi) {
  const int so = ScaleFromDpi(old_dpi), sn = ScaleFromDpi(new_dpi);
  return so == sn ? value : MulDiv(value, sn, so);
}

// ---- CScalable ----

int CScalable::EffectiveScale() const {
  if (!DpiSupport::IsPerMonitorAware()) return DpiSupport::SystemScale();
  return GetScale();
}

int CScalable::ScaleValue(int v) const {
  const int s = EffectiveScale();
  return s == 100 ? v : MulDiv(v, s, 100);
}
int CScalable::UnscaleValue(int v) const {
  const int s = EffectiveScale();
  return s == 100 ? v : MulDiv(v, 100, s);
}
POINT CScalable::ScalePoint(POINT p) const { return POINT{ScaleValue(p.x), ScaleValue(p.y)}; }
POINT CScalable::UnscalePoint(POINT p) const { return POINT{UnscaleValue(p.x), UnscaleValue(p.y)}; }
SIZE CScalable::ScaleSize(SIZE s) const { return SIZE{ScaleValue(s.cx), ScaleValue(s.cy)}; }
SIZE CScalable::UnscaleSize(SIZE s) const { return SIZE{UnscaleValue(s.cx), UnscaleValue(s.cy)}; }
RECT CScalable::ScaleRect(const RECT& r) const {
  return RECT{ScaleValue(r.left), ScaleValue(r.top), ScaleValue(r.right), ScaleValue(r.bottom)};
}
RECT CScalable::UnscaleRect(const RECT& r) const {
  return RECT{UnscaleValue(r.left), UnscaleValue(r.top), UnscaleValue(r.right), UnscaleValue(r.bottom)};
}
void CScalable::ScaleFont(pw::log_font* f) const {
  if (f) f->height = ScaleValue(f->height);
}

// ---- CScalableObj ----

CScalableObj::CScalableObj() = default;

CScalableObj::CScalableObj(const RECT& r) {
  m_nDpi = DpiSupport::DpiOfRect(r);
  m_nScale = ScaleFromDpi(m_nDpi);
}

// ---- CHighDpiWnd ----

CHighDpiWnd::~CHighDpiWnd() { DetachDpiRegistry(GetDpiWnd()); }

// Runs once per object. In the destructor GetDpiWnd no longer reaches a derived override and
// yields 0, so a window has to call this earlier, with its real handle, for the parent to
// recognize the sender.
void CHighDpiWnd::DetachDpiRegistry(hwnd self) {
  if (m_bDpiDetached) return;
  m_bDpiDetached = true;
  if (m_hDpiParent && pw::is_window(m_hDpiParent)) pw::send_message(m_hDpiParent, WM_REMOVE_DPI_CHILD, self, 0);
  m_hDpiParent = 0;
  BroadcastDpi(96);
  const std::vector<hwnd> children = m_aDpiChildren;
  for (hwnd c : children) {
    if (pw::is_window(c)) pw::send_message(c, WM_DPI_PARENT_GONE, 0, 96);
  }
  m_aDpiChildren.clear();
}

void CHighDpiWnd::BroadcastDpi(int dpi) {
  const std::vector<hwnd> children = m_aDpiChildren;  // a child may leave while it is told
  for (hwnd c : children) {
    if (pw::is_window(c)) pw::send_message(c, WM_BROADCAST_DPI, static_cast<uintptr_t>(dpi), 0);
  }
}

void CHighDpiWnd::SetDpiParent(hwnd parent) { m_hDpiParent = parent; }

// Leaves the old parent before joining the new one, so the window is not registered with both. The
// dpi goes on to this window's own children; the window itself does not take it here. A null
// parent leaves it detached.
void CHighDpiWnd::AttachDpiParent(hwnd parent, int dpi) {
  const hwnd self = GetDpiWnd();
  if (m_hDpiParent && pw::is_window(m_hDpiParent)) pw::send_message(m_hDpiParent, WM_REMOVE_DPI_CHILD, self, 0);
  if (parent && pw::is_window(parent)) pw::send_message(parent, WM_ADD_DPI_CHILD, self, 0);
  m_hDpiParent = parent;
  BroadcastDpi(dpi);
}

void CHighDpiWnd::AddDpiChild(hwnd child) {
  if (pw::is_window(child)) m_aDpiChildren.push_back(child);
}

// Erases each entry equal to the handle; a handle that is not listed changes nothing.
void CHighDpiWnd::RemoveDpiChild(hwnd child) {
  m_aDpiChildren.erase(std::remove(m_aDpiChildren.begin(), m_aDpiChildren.end(), child), m_aDpiChildren.end());
}

// ---- DpiSupport ----

namespace {

std::mutex g_dpi_mu;
DpiSupport* g_dpi = nullptr;
int g_awareness_for_testing = -1;

using get_dpi_for_monitor_fn = int32_t (*)(uintptr_t monitor, int type, uint32_t* x, uint32_t* y);
constexpr int MDT_EFFECTIVE_DPI = 0;

int ScreenDpi() {
  pw::hdc dc = pw::get_dc(0);
  const int dpi = pw::get_device_caps(dc, pw::LOGPIXELSX);
  pw::release_dc(0, dc);
  return dpi;
}

// Returns 0 for each kind of failure (no library, no export, a failing call), and both callers
// then turn to ScreenDpi.
int ShcoreDpi(void* shcore, pw::hmonitor m) {
  if (!shcore) return 0;
  auto fn = reinterpret_cast<get_dpi_for_monitor_fn>(
      plat::module::symbol(static_cast<plat::module::module_handle>(shcore), "GetDpiForMonitor"));
  if (!fn) return 0;
  uint32_t x = 0, y = 0;
  if (fn(m, MDT_EFFECTIVE_DPI, &x, &y) != 0) return 0;
  return static_cast<int>(x);
}

}  // namespace

DpiSupport* DpiSupport::Start() {
  std::lock_guard<std::mutex> lock(g_dpi_mu);
  if (!g_dpi) {
    g_dpi = new DpiSupport();
    g_dpi->Init();
  }
  // Counts even when Init gave up early, so each Start needs its own Stop.
  ++g_dpi->m_nRef;
  return g_dpi;
}

void DpiSupport::Stop() {
  std::lock_guard<std::mutex> lock(g_dpi_mu);
  if (!g_dpi) return;
  if (--g_dpi->m_nRef > 0) return;
  if (g_dpi->m_hShcore) plat::module::unload(static_cast<plat::module::module_handle>(g_dpi->m_hShcore));
  delete g_dpi;
  g_dpi = nullptr;
}

DpiSupport* DpiSupport::Get() { return g_dpi; }

void DpiSupport::Init() {
  // The primary monitor: the one nearest the point 1,1.
  const pw::hmonitor primary = pw::monitor_from_rect(RECT{1, 1, 2, 2}, pw::MONITOR_DEFAULTTONEAREST);
  pw::monitor_info mi;
  // Giving up here or below leaves the member defaults in force: awareness 0, 96 DPI, 100 %.
  if (!primary || !pw::get_monitor_info(primary, &mi)) return;
  int dpi = 0;
  // Version 6.3 is Windows 8.1, the first with GetDpiForMonitor.
  if (plat::os::is_version_at_least(6, 3)) {
    plat::winsys::register_system_modules();
    m_hShcore = plat::module::load("Shcore.dll");
    dpi = ShcoreDpi(m_hShcore, primary);
    if (dpi <= 0) dpi = ScreenDpi();  // Shcore without the export, or its query failed
  } else {
    dpi = ScreenDpi();
  }
  if (dpi <= 0) return;
  m_szPrimary = SIZE{mi.monitor.right - mi.monitor.left, mi.monitor.bottom - mi.monitor.top};
  m_rcPrimaryWork = mi.work;
  m_nSystemDpi = dpi;
  m_nSystemScale = ScaleFromDpi(dpi);
  // The manifest declares system awareness; a test may ask for per-monitor awareness.
  m_nAwareness = g_awareness_for_testing >= 0 ? g_awareness_for_testing : 1;
}

int DpiSupport::Awareness() {
  if (!g_dpi) return g_awareness_for_testing >= 0 ? g_awareness_for_testing : 0;
  return g_dpi->m_nAwareness;
}

bool DpiSupport::IsPerMonitorAware() { return Awareness() >= 2; }
int DpiSupport::SystemDpi() { return g_dpi ? g_dpi->m_nSystemDpi : 96; }
int DpiSupport::SystemScale() { return g_dpi ? g_dpi->m_nSystemScale : 100; }

int DpiSupport::MonitorDpi(pw::hmonitor monitor) {
  int dpi = g_dpi ? ShcoreDpi(g_dpi->m_hShcore, monitor) : 0;
  if (dpi <= 0) dpi = ScreenDpi();
  return dpi > 0 ? dpi : 96;
}

int DpiSupport::DpiOfRect(const RECT& r) { return MonitorDpi(pw::monitor_from_rect(r, pw::MONITOR_DEFAULTTONEAREST)); }

int DpiSupport::DpiOfWindow(hwnd w) { return MonitorDpi(pw::monitor_from_window(w, pw::MONITOR_DEFAULTTONEAREST)); }

bool DpiSupport::AdjustWindowRectEx(RECT* r, uint32_t, bool, uint32_t, int) { return r != nullptr; }

// Reaches the next Start through the global and a running state at once; a negative value puts the
// running state back to level 1.
void DpiSupport::SetAwarenessForTesting(int awareness) {
  g_awareness_for_testing = awareness;
  if (g_dpi) g_dpi->m_nAwareness = awareness >= 0 ? awareness : 1;
}

// ---- Monitor queries ----

namespace {
// Each edge is rounded by itself, so a width may differ by one from its own conversion: at 150 the
// edges 1 and 2 both become 1.
RECT UnscaleBy(const RECT& r, int scale) {
  if (scale == 100) return r;
  return RECT{MulDiv(r.left, 100, scale), MulDiv(r.top, 100, scale), MulDiv(r.right, 100, scale),
              MulDiv(r.bottom, 100, scale)};
}
RECT MonitorRect(pw::hmonitor m, bool work) {
  pw::monitor_info mi;
  // The fallback also passes through UnscaleBy: at scale 200 the caller gets 400 by 300.
  if (!pw::get_monitor_info(m, &mi)) return RECT{0, 0, 800, 600};
  return work ? mi.work : mi.monitor;
}
}  // namespace

RECT GetMonitorRectOfWindow(hwnd w, bool work_area, int scale) {
  return UnscaleBy(MonitorRect(pw::monitor_from_window(w, pw::MONITOR_DEFAULTTONEAREST), work_area), scale);
}
RECT GetMonitorRectOfRect(const RECT& r, bool work_area, int scale) {
  return UnscaleBy(MonitorRect(pw::monitor_from_rect(r, pw::MONITOR_DEFAULTTONEAREST), work_area), scale);
}
RECT GetMonitorRectOfPoint(POINT p, bool work_area, int scale) {
  return GetMonitorRectOfRect(RECT{p.x, p.y, p.x + 1, p.y + 1}, work_area, scale);
}
// Divides by the scale: a window 600 pixels wide at 150 comes back as 400. On failure the output
// keeps its old content.
bool GetWindowRectScaled(hwnd w, RECT* out, int scale) {
  RECT r;
  if (!out || !pw::window_rect(w, &r)) return false;
  *out = UnscaleBy(r, scale);
  return true;
}
bool GetClientRectScaled(hwnd w, RECT* out, int scale) {
  RECT r;
  if (!out || !pw::get_client_rect(w, &r)) return false;
  *out = UnscaleBy(r, scale);
  return true;
}

}  // namespace DuiLib

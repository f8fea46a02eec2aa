// Desktop, task-bar and desktop-composition answers, and the region calls. This process's own
// windows are in window.cc.
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

#include <algorithm>
#include <atomic>

namespace plat::win {

uint32_t app_bar_state() { return 0; }
bool input_desktop_name(std::string* out) {
  // Emptied even though the call fails, so the caller keeps no stale name.
  if (out) out->clear();
  return false;
}
namespace {
std::atomic<bool> g_composition_for_testing{false};
}  // namespace

void set_dwm_composition_for_testing(bool on) { g_composition_for_testing.store(on); }

bool dwm_available() { return false; }
bool dwm_is_composition_enabled(bool* enabled) {
  // No desktop window manager here; a test can make composition answer "on".
  const bool on = g_composition_for_testing.load();
  if (enabled) *enabled = on;
  return on;
}
bool dwm_enable_composition(bool, int32_t*) { return false; }
bool dwm_window_attribute(hwnd, uint32_t, void*, uint32_t) { return false; }
int32_t dwm_process_id(int32_t) { return 0; }

// Unites the non-empty rectangles: (0,0,10,10) and (20,5,30,15) give the box (0,0,30,15) and
// kComplexRegion. A null region leaves *box untouched.
int region_box(const region* r, rect* box) {
  if (!r) return kRegionError;
  rect b;
  bool any = false;
  int count = 0;
  for (const rect& x : r->rects) {
    // An empty rectangle would stretch the box and turn a simple region into a complex one.
    if (x.empty()) continue;
    ++count;
    if (!any) {
      b = x;
      any = true;
    } else {
      b.left = std::min(b.left, x.left);
      b.top = std::min(b.top, x.top);
      b.right = std::max(b.right, x.right);
      b.bottom = std::max(b.bottom, x.bottom);
    }
  }
  if (box) *box = any ? b : rect{};
  if (!any) return kNullRegion;
  // Goes by the number of rectangles, not the shape: two that join into one larger rectangle still
  // count as complex.
  return count == 1 ? kSimpleRegion : kComplexRegion;
}

bool rect_in_region(const region* r, const rect& rc) {
  if (!r) return false;
  for (const rect& x : r->rects) {
    if (x.empty() || rc.empty()) continue;
    // Strict comparisons, because right and bottom lie outside: rectangles that meet only at x =
    // 10 do not overlap.
    if (x.left < rc.right && rc.left < x.right && x.top < rc.bottom && rc.top < x.bottom) return true;
  }
  return false;
}

bool rect_covers(const rect& r, const rect& other) {
  // Comes first, so an empty rectangle is covered wherever it lies, even by an empty r.
  if (other.empty()) return true;
  return r.left <= other.left && r.top <= other.top && r.right >= other.right &&
         r.bottom >= other.bottom;
}

}  // namespace plat::win

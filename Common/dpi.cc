#include "Common/dpi.h"

#include <cstdlib>

#include "Common/dwx_util.h"
#include "Common/print_message.h"
#include "platform/win/gdi.h"

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = int64_t(number) * int64_t(numerator);
  const int64_t den = denominator;
  // Round half away from zero: add half the divisor in the direction of the quotient's sign.
  const bool negative = (product < 0) != (den < 0);
  const int64_t abs_product = std::llabs(product), abs_den = std::llabs(den);
  int64_t q = (abs_product + abs_den / 2) / abs_den;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

CDPI& CDPI::instance() {
  static CDPI* dpi = new CDPI;  // windows of other threads may scale during exit
  return *dpi;
}

CDPI::~CDPI() {
  if (shcore_) plat::module::unload(shcore_);
}

void CDPI::_Init() {
  if (initialised_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(init_lock_);
  if (initialised_.load(std::memory_order_relaxed)) return;
  if (plat::win::hdc screen = plat::win::get_dc(0)) {
    dpi_x_.store(plat::win::get_device_caps(screen, plat::win::LOGPIXELSX));
    dpi_y_.store(plat::win::get_device_caps(screen, plat::win::LOGPIXELSY));
    plat::win::release_dc(0, screen);
  }
  // The per-monitor scaling calls, where the system has them; none is required.
  if (plat::module::module_handle user32 = plat::module::find_loaded("user32.dll")) {
    logical_to_physical_point_ = plat::module::symbol(user32, "LogicalToPhysicalPoint");
    logical_to_physical_point_per_monitor_ = plat::module::symbol(user32, "LogicalToPhysicalPointForPerMonitorDPI");
    window_from_physical_point_ = plat::module::symbol(user32, "WindowFromPhysicalPoint");
  }
  if (dwx_util::get_os() > 62) {
    shcore_ = plat::module::load("Shcore.dll");
    if (shcore_) get_dpi_for_monitor_ = plat::module::symbol(shcore_, "GetDpiForMonitor");
  }
  initialised_.store(true, std::memory_order_release);
  print_message("..\\..\\Common\\DPI", "CDPI::_Init", 1, "get dpi: %d, %d, %p, %p", dpi_x_.load(), dpi_y_.load(),
                static_cast<void*>(shcore_), get_dpi_for_monitor_);
}

int32_t CDPI::scale_x(int32_t value) {
  _Init();
  const int32_t dpi = dpi_x_.load();
  return dpi <= 96 ? value : MulDiv(value, dpi, 96);
}

int32_t CDPI::scale_y(int32_t value) {
  _Init();
  const int32_t dpi = dpi_y_.load();
  return dpi <= 96 ? value : MulDiv(value, dpi, 96);
}

bool CDPI::is_high_dpi() {
  _Init();
  return dpi_x_.load() > 96;
}

int32_t CDPI::GetDpiX() {
  _Init();
  return dpi_x_.load();
}

int32_t CDPI::GetDpiY() {
  _Init();
  return dpi_y_.load();
}

bool CDPI::IsChildWindow(plat::win::hwnd w) {
  return (static_cast<uint32_t>(plat::win::get_window_long_ptr(w, plat::win::GWL_STYLE)) & plat::win::WS_CHILD) != 0;
}

void CDPI::reset_for_testing() {
  CDPI& d = instance();
  std::lock_guard<std::mutex> g(d.init_lock_);
  d.initialised_.store(false);
  d.dpi_x_.store(96);
  d.dpi_y_.store(96);
  if (d.shcore_) plat::module::unload(d.shcore_);
  d.shcore_ = {};
  d.logical_to_physical_point_ = d.logical_to_physical_point_per_monitor_ = d.window_from_physical_point_ = nullptr;
  d.get_dpi_for_monitor_ = nullptr;
}

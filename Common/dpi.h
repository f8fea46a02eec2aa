// CDPI - display scaling of the receiver's windows: sizes are written in logical units of 96
// dots per inch and scaled to the screen's resolution through one process-wide object, which
// reads the resolution once (later changes are not seen).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/module/module.h"
#include "platform/win/win.h"

// number * numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

class CDPI {
 public:
  // The process-wide object (made on first use, 96 x 96 and not yet initialised).
  static CDPI& instance();

  // Reads the resolution and binds the optional scaling entry points; once.
  void _Init();
  int32_t scale_x(int32_t value);
  int32_t scale_y(int32_t value);
  bool is_high_dpi();
  int32_t GetDpiX();
  int32_t GetDpiY();
  static bool IsChildWindow(plat::win::hwnd w);

  // Tests: back to the state of first use, so the next call reads the resolution again.
  static void reset_for_testing();

  CDPI(const CDPI&) = delete;
  CDPI& operator=(const CDPI&) = delete;

 private:
  CDPI() = default;
  ~CDPI();

  // Windows paint on several threads: the first caller reads, the others wait for it.
  std::mutex init_lock_;
  std::atomic<bool> initialised_{false};
  std::atomic<int32_t> dpi_x_{96}, dpi_y_{96};
  plat::module::module_handle shcore_{};
  void* logical_to_physical_point_ = nullptr;
  void* logical_to_physical_point_per_monitor_ = nullptr;
  void* window_from_physical_point_ = nullptr;
  void* get_dpi_for_monitor_ = nullptr;
};

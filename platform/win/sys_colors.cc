// The system's colour table and the high-contrast setting, and the messages that tell top-level
// windows when they change.
#include <array>
#include <mutex>
#include <string>

#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {
namespace {

constexpr uint32_t bgr(uint32_t rgb_value) {
  return ((rgb_value >> 16) & 0xFF) | (rgb_value & 0xFF00) | ((rgb_value & 0xFF) << 16);
}

constexpr int kColours = 31;

// Windows' default scheme, index by index (written as 0xRRGGBB).
constexpr std::array<uint32_t, kColours> kDefaults = {
    bgr(0xC8C8C8),  // 0 scroll bar
    bgr(0x000000),  // 1 background
    bgr(0x99B4D1),  // 2 active caption
    bgr(0xBFCDDB),  // 3 inactive caption
    bgr(0xF0F0F0),  // 4 menu
    bgr(0xFFFFFF),  // 5 window
    bgr(0x646464),  // 6 window frame
    bgr(0x000000),  // 7 menu text
    bgr(0x000000),  // 8 window text
    bgr(0x000000),  // 9 caption text
    bgr(0xB4B4B4),  // 10 active border
    bgr(0xF4F7FC),  // 11 inactive border
    bgr(0xABABAB),  // 12 application workspace
    bgr(0x0078D7),  // 13 highlight
    bgr(0xFFFFFF),  // 14 highlight text
    bgr(0xF0F0F0),  // 15 button face
    bgr(0xA0A0A0),  // 16 button shadow
    bgr(0x6D6D6D),  // 17 grey text
    bgr(0x000000),  // 18 button text
    bgr(0x000000),  // 19 inactive caption text
    bgr(0xFFFFFF),  // 20 button highlight
    bgr(0x696969),  // 21 3D dark shadow
    bgr(0xE3E3E3),  // 22 3D light
    bgr(0x000000),  // 23 info text
    bgr(0xFFFFE1),  // 24 info background
    bgr(0x000000),  // 25 (unused)
    bgr(0x0066CC),  // 26 hot light
    bgr(0xB9D1EA),  // 27 gradient active caption
    bgr(0xD7E4F2),  // 28 gradient inactive caption
    bgr(0x3399FF),  // 29 menu highlight
    bgr(0xF0F0F0),  // 30 menu bar
};

struct settings {
  std::mutex mu;
  std::array<uint32_t, kColours> colours = kDefaults;
  uint32_t high_contrast_flags = 0;
  std::wstring scheme;
  std::wstring wallpaper;
};

settings& st() {
  static auto* s = new settings();
  return *s;
}

// Like SendNotifyMessageW to each top-level window (message-only ones are not top-level).
void tell_top_level(uint32_t message, uintptr_t wparam) {
  for (hwnd w : detail::local_top_level()) send_notify_message(w, message, wparam, 0);
}

}  // namespace

uint32_t get_sys_color(int index) {
  if (index < 0 || index >= kColours) return 0;
  std::lock_guard<std::mutex> lk(st().mu);
  return st().colours[size_t(index)];
}

bool set_sys_colors(int count, const int* indices, const uint32_t* colours) {
  if (count <= 0 || !indices || !colours) return false;
  for (int i = 0; i < count; ++i)
    if (indices[i] < 0 || indices[i] >= kColours) return false;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    for (int i = 0; i < count; ++i) st().colours[size_t(indices[i])] = colours[i] & 0xFFFFFF;
  }
  tell_top_level(WM_SYSCOLORCHANGE, 0);
  return true;
}

bool system_parameters_info(uint32_t action, uint32_t, void* pv, uint32_t win_ini) {
  switch (action) {
    case SPI_GETHIGHCONTRAST: {
      auto* hc = static_cast<high_contrast*>(pv);
      if (!hc) return false;
      static thread_local std::wstring scheme;
      std::lock_guard<std::mutex> lk(st().mu);
      hc->flags = st().high_contrast_flags;
      scheme = st().scheme;
      hc->default_scheme = scheme.empty() ? nullptr : scheme.c_str();
      return true;
    }
    case SPI_SETHIGHCONTRAST: {
      const auto* hc = static_cast<const high_contrast*>(pv);
      if (!hc) return false;
      bool changed = false;
      {
        std::lock_guard<std::mutex> lk(st().mu);
        changed = ((st().high_contrast_flags ^ hc->flags) & HCF_HIGHCONTRASTON) != 0;
        st().high_contrast_flags = hc->flags;
        st().scheme = hc->default_scheme ? hc->default_scheme : L"";
      }
      if (win_ini & SPIF_SENDCHANGE) {
        tell_top_level(WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST);
        // Switching the scheme changes the colours the windows draw with.
        if (changed) tell_top_level(WM_SYSCOLORCHANGE, 0);
      }
      return true;
    }
    case SPI_SETDESKWALLPAPER: {
      {
        std::lock_guard<std::mutex> lk(st().mu);
        st().wallpaper = pv ? static_cast<const wchar_t*>(pv) : L"";
      }
      if (win_ini & SPIF_SENDCHANGE) tell_top_level(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER);
      return true;
    }
    default:
      return false;
  }
}

void reset_system_colors_for_testing() {
  std::lock_guard<std::mutex> lk(st().mu);
  st().colours = kDefaults;
  st().high_contrast_flags = 0;
  st().scheme.clear();
  st().wallpaper.clear();
}

}  // namespace plat::win

// Small questions the receiver asks about the room PC: the Wi-Fi network's name, whether the
// system's DNS-SD responder can be used, screen and monitor sizes, the user name, the media
// cache folder, and keeping the display awake. Plain functions without state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/gdi.h"

// A namespace of their own: the AirPlay receiver's receiver_services.h has global forwarders of
// the same names, which reach these once install_receiver_services ran.
namespace winhelper {

// The SSID of the connected wireless network into buffer (at least 33 bytes: up to 32 bytes and
// a zero). A cable-only PC or an empty SSID leaves the buffer as it was.
void get_connected_wifi_ssid(char* buffer);
// The responder (avahi-daemon) answers on the bus and "dnssd.dll" loads.
bool is_bonjour_service_running();
void get_screen_size(int32_t* width, int32_t* height);
// The user name into a buffer of 63 characters (empty when it does not fit).
void get_user_name(wchar_t* buffer);
// The whole rectangle of the monitor nearest the window; the outputs stay as they were when
// there is none.
void get_monitor_size(int32_t* width, int32_t* height, uintptr_t window);
// The media cache folder (ends with a separator) into 260 wide characters: the application-data
// folder's "orva/data/skcache/" when its parents exist and it is writable, else "skcache/" in the
// temp folder.
bool get_cache_folder(wchar_t* buffer);
// Keeps the display on while the receiver's windows show (recorded; no power manager here).
bool make_system_wake(bool wake);
void stop_running_screen_saver();
// The program folder's file.
bool make_exe_path(wchar_t* out, const wchar_t* file_name);

// A font like the one selected into the device context with the height (negative: character
// height in pixels), bold or normal weight, anti-aliased when smoothed, in "Segoe UI" (this
// system counts as Windows 6.0 and later); null without a device context. The caller deletes it.
plat::win::hfont create_font(plat::win::hdc dc, int32_t height, bool bold, bool smoothed);

// Centres a window as the window framework does: over its owner when that is visible and not
// minimised, else over the work area of the window's monitor; kept inside that work area.
void centre_window(plat::win::hwnd w);

// Installs is_bonjour_service_running and get_screen_size for the AirPlay receiver.
void install_receiver_services();

// Test hook: the wake requests made so far (last value, count).
int32_t wake_requests_for_testing(bool* last);

}  // namespace winhelper

// What the receiver application provides to the AirPlay receiver. The application installs its
// functions once at start (tests install doubles); until then the receiver asks nothing of it.
#pragma once

#include <cstdint>

struct receiver_services_t {
  // True when the system's DNS-SD service runs and its client library ("dnssd.dll") loads.
  bool (*is_bonjour_service_running)() = nullptr;
  // The primary screen's width and height in pixels.
  void (*get_screen_size)(int32_t* width, int32_t* height) = nullptr;
  // The program's string resource id as UTF-16 into buffer (at most size - 1 units and a
  // terminator); its length, 0 when there is none.
  int (*load_string)(uint32_t id, char16_t* buffer, int size) = nullptr;
};

void set_receiver_services(const receiver_services_t& services);

// The installed functions: false, and 0 x 0, while none are installed.
bool is_bonjour_service_running();
void get_screen_size(int32_t* width, int32_t* height);
// 0 (an empty text) while none is installed.
int load_string(uint32_t id, char16_t* buffer, int size);

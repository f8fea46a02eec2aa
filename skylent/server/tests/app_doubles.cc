#include "skylent/server/tests/app_doubles.h"

#include <atomic>

#include "platform/dnssd/dnssd.h"
#include "skylent/base/receiver_services.h"

namespace {
std::atomic<int32_t> g_width{1920};
std::atomic<int32_t> g_height{1080};
}  // namespace

namespace skylent_test {
void set_screen_size(int32_t width, int32_t height) {
  g_width = width;
  g_height = height;
}
}  // namespace skylent_test

// The system's DNS-SD service counts as running when its client library loads.
bool is_bonjour_service_running() {
  plat::module::module_handle m = plat::dnssd::load("dnssd.dll");
  if (!m) return false;
  plat::module::unload(m);
  return true;
}

void get_screen_size(int32_t* width, int32_t* height) {
  if (width) *width = g_width;
  if (height) *height = g_height;
}

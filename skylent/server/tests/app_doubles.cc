#include "skylent/server/tests/app_doubles.h"

#include <atomic>

#include "platform/dnssd/dnssd.h"
#include "skylent/base/receiver_services.h"

namespace {
std::atomic<int32_t> g_width{1920};
std::atomic<int32_t> g_height{1080};

bool bonjour_running() {
  plat::module::module_handle m = plat::dnssd::load("dnssd.dll");
  if (!m) return false;
  plat::module::unload(m);
  return true;
}

void screen_size(int32_t* width, int32_t* height) {
  *width = g_width;
  *height = g_height;
}
}  // namespace

namespace skylent_test {
void install_app_doubles() {
  receiver_services_t s;
  s.is_bonjour_service_running = &bonjour_running;
  s.get_screen_size = &screen_size;
  set_receiver_services(s);
}

void set_screen_size(int32_t width, int32_t height) {
  g_width = width;
  g_height = height;
}
}  // namespace skylent_test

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

// The receiver program's two texts the servers send with event 116 (US English).
int load_text(uint32_t id, char16_t* buffer, int size) {
  const char16_t* text = id == 60051 ? u"zUziru/vUvo Ridud failed to start because TCP port 7100 is in use. Close other applications and try again."
                         : id == 60052 ? u"There is no sound. zUziru/vUvo Ridud failed to initialize PC audio device. Select another audio device and try again."
                                       : nullptr;
  if (!text) return 0;
  int n = 0;
  while (text[n] && n < size - 1) {
    buffer[n] = text[n];
    ++n;
  }
  buffer[n] = 0;
  return n;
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
  s.load_string = &load_text;
  set_receiver_services(s);
}

void set_screen_size(int32_t width, int32_t height) {
  g_width = width;
  g_height = height;
}
}  // namespace skylent_test

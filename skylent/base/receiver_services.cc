#include "skylent/base/receiver_services.h"

#include <atomic>

namespace {
std::atomic<bool (*)()> g_bonjour_running{nullptr};
std::atomic<void (*)(int32_t*, int32_t*)> g_screen_size{nullptr};
}  // namespace

void set_receiver_services(const receiver_services_t& services) {
  g_bonjour_running = services.is_bonjour_service_running;
  g_screen_size = services.get_screen_size;
}

bool is_bonjour_service_running() {
  auto fn = g_bonjour_running.load();
  return fn && fn();
}

void get_screen_size(int32_t* width, int32_t* height) {
  int32_t w = 0;
  int32_t h = 0;
  if (auto fn = g_screen_size.load()) fn(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

#include "skylent/base/receiver_services.h"

#include <atomic>

namespace {
std::atomic<bool (*)()> g_bonjour_running{nullptr};
std::atomic<void (*)(int32_t*, int32_t*)> g_screen_size{nullptr};
std::atomic<int (*)(uint32_t, char16_t*, int)> g_load_string{nullptr};
}  // namespace

void set_receiver_services(const receiver_services_t& services) {
  g_bonjour_running = services.is_bonjour_service_running;
  g_screen_size = services.get_screen_size;
  g_load_string = services.load_string;
}

int load_string(uint32_t id, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  auto fn = g_load_string.load();
  if (!fn) return 0;
  const int n = fn(id, buffer, size);
  if (n < 0 || n >= size) {
    buffer[size - 1] = 0;
    return n < 0 ? 0 : size - 1;
  }
  buffer[n] = 0;
  return n;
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

// Restart requests and the last input time (see os.h).
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace plat::os {
namespace {

std::mutex g_power_mu;
std::vector<restart_request> g_requests;
std::optional<bool> g_restart_answer;
std::optional<uint32_t> g_last_input;
bool g_input_hooked = false;

}  // namespace

bool restart_computer(bool force) {
  bool accept = false;
  {
    std::lock_guard<std::mutex> lk(g_power_mu);
    if (g_restart_answer.has_value()) {
      accept = *g_restart_answer;
    } else {
      const char* v = std::getenv("PLAT_OS_RESTART");
      accept = v != nullptr && std::strcmp(v, "accept") == 0;
    }
    g_requests.push_back(restart_request{force, accept});
  }
  std::fprintf(stderr, "plat::os: restart requested (force %d): %s, this machine is not restarted\n",
               force ? 1 : 0, accept ? "accepted" : "refused");
  return accept;
}

std::vector<restart_request> restart_requests() {
  std::lock_guard<std::mutex> lk(g_power_mu);
  return g_requests;
}

scoped_restart_answer::scoped_restart_answer(bool accept) {
  std::lock_guard<std::mutex> lk(g_power_mu);
  g_restart_answer = accept;
}

scoped_restart_answer::~scoped_restart_answer() {
  std::lock_guard<std::mutex> lk(g_power_mu);
  g_restart_answer.reset();
}

bool last_input_tick(uint32_t* tick) {
  {
    std::lock_guard<std::mutex> lk(g_power_mu);
    if (g_input_hooked) {
      if (!g_last_input.has_value()) return false;
      if (tick != nullptr) *tick = *g_last_input;
      return true;
    }
  }
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display* d = XOpenDisplay(name);
  if (d == nullptr) return false;
  int event_base = 0, error_base = 0;
  bool ok = false;
  if (XScreenSaverQueryExtension(d, &event_base, &error_base)) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info != nullptr) {
      if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) != 0) {
        if (tick != nullptr) *tick = plat::clock::tick32_ms() - static_cast<uint32_t>(info->idle);
        ok = true;
      }
      XFree(info);
    }
  }
  XCloseDisplay(d);
  return ok;
}

scoped_last_input::scoped_last_input(uint32_t tick, bool can_report) {
  std::lock_guard<std::mutex> lk(g_power_mu);
  g_input_hooked = true;
  if (can_report) {
    g_last_input = tick;
  } else {
    g_last_input.reset();
  }
}

scoped_last_input::~scoped_last_input() {
  std::lock_guard<std::mutex> lk(g_power_mu);
  g_input_hooked = false;
  g_last_input.reset();
}

}  // namespace plat::os

/*
 * Sends log text to an installed capture function or else to stderr, one call at a time under
 * g_mu.
 */
#include "util/thread/interim.h"

#include <cstdio>
#include <mutex>

namespace tqn::thread_log {
namespace {
std::mutex g_mu;
std::function<void(int, const std::string&)> g_capture;
}  // namespace

void write(int level, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_capture) {
    // Runs with g_mu held: a capture that called write or set_capture would lock a non-recursive
    // mutex twice.
    g_capture(level, text);
    return;
  }
  static const char* names[] = {"", "ERROR", "WARNING", "INFO"};
  std::fprintf(stderr, "%s\t%s\n", names[level & 3], text.c_str());
}

void set_capture(std::function<void(int, const std::string&)> fn) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_capture = std::move(fn);
}

}  // namespace tqn::thread_log

// The DNS-SD responder library's stand-in (simulation: it serves nothing). dnssd_service_start
// blocks until dnssd_service_stop; a stop before the start makes the next start return at once.
// DUNMERE_LOG, when set, names a file that gets one line per call.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#define DUNMERE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_lock;
std::condition_variable g_cv;
bool g_stopped = false;

void note(const char* what) {
  if (const char* path = std::getenv("DUNMERE_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", what);
      std::fclose(f);
    }
  }
}
}  // namespace

DUNMERE_EXPORT int dnssd_service_start() {
  note("start");
  std::unique_lock<std::mutex> g(g_lock);
  g_cv.wait(g, [] { return g_stopped; });
  g_stopped = false;
  note("started call returns");
  return 0;
}

DUNMERE_EXPORT void dnssd_service_stop() {
  note("stop");
  std::lock_guard<std::mutex> g(g_lock);
  g_stopped = true;
  g_cv.notify_all();
}

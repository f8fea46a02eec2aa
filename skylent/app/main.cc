// Skylent, the screen-mirroring receiver. For now the process frame only: it runs until it
// is asked to stop (SIGINT or SIGTERM).
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("skylent running (Ctrl-C to stop)\n");
  std::fflush(stdout);
  while (!g_stop) ::pause();
  std::printf("skylent exit: 0\n");
  return 0;
}

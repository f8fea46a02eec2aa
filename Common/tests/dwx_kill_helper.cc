// Runs dwx_util::kill_process in a process of its own, so a test can run the walk as another
// user without forking its own (threaded) process. Exit 0 when the walk reports success.
//
// With --stay READY ALIVE it is instead a process for the walk to find (copied under the name
// the test looks for): it writes one byte to descriptor READY once it runs, then stays until
// descriptor ALIVE reaches its end, which happens when the test lets it go or ends.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/dwx_util.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--stay") == 0) {
    const int ready = std::atoi(argv[2]);
    const int alive = std::atoi(argv[3]);
    if (::write(ready, "r", 1) != 1) return 3;
    ::close(ready);
    char c;
    ssize_t n;
    while ((n = ::read(alive, &c, 1)) != 0) {
      if (n < 0 && errno != EINTR) return 3;
    }
    return 0;
  }
  if (argc != 2) return 2;
  return dwx_util::kill_process(argv[1], -1) ? 0 : 4;
}

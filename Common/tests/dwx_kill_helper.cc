// Runs dwx_util::kill_process in a process of its own, so a test can run the walk as another
// user without forking its own (threaded) process. Exit 0 when the walk reports success.
#include <string>

#include "Common/dwx_util.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return dwx_util::kill_process(argv[1], -1) ? 0 : 4;
}

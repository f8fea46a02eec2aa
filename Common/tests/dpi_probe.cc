// Prints what CDPI reads from the display named by its argument: "dpi: <x> <y>".
#include <cstdio>

#include "Common/dpi.h"
#include "platform/win/win_testing.h"

int main(int argc, char** argv) {
  if (argc != 2 || !plat::win::use_x11_display(argv[1])) return 2;
  std::printf("dpi: %d %d\n", CDPI::instance().GetDpiX(), CDPI::instance().GetDpiY());
  return 0;
}

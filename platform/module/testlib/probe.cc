// Loads a DLL name mapped to a system soname; exit 0 loaded, 3 refused, 4 not loaded otherwise.
#include <cstdio>
#include <string>

#include "platform/module/module.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  plat::module::map_system_library(argv[1], argv[2]);
  plat::module::module_handle m = plat::module::load(argv[1]);
  if (m) {
    plat::module::unload(m);
    return 0;
  }
  const std::string why = plat::module::last_error_text();
  std::fprintf(stderr, "%s\n", why.c_str());
  return why.find("refused") != std::string::npos ? 3 : 4;
}

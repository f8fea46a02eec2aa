// The installer program: takes its machine root first (--root=<folder>, else PLAT_WINSYS_ROOT),
// then runs wWinMain with the raw command line its launcher handed over, or with its arguments
// joined by blanks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nomsiinstaller/kestrin_installer.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace {

// Drops a "--root=<value>" word from a raw command line.
std::wstring WithoutRoot(std::wstring line) {
  size_t pos = line.find(L"--root=");
  while (pos != std::wstring::npos && pos > 0 && line[pos - 1] != L' ') pos = line.find(L"--root=", pos + 1);
  if (pos == std::wstring::npos) return line;
  size_t end = line.find(L' ', pos);
  if (end == std::wstring::npos) {
    end = line.size();
    while (pos > 0 && line[pos - 1] == L' ') --pos;
  } else {
    ++end;
  }
  line.erase(pos, end - pos);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string root;
  if (argc > 1 && std::string(argv[1]).rfind("--root=", 0) == 0) {
    root = argv[1] + 7;
    first = 2;
    if (root.empty()) {
      std::fputs("installer: --root= needs a folder\n", stderr);
      return 64;
    }
  } else {
    const char* env = std::getenv(plat::winsys::kRootEnv);
    if (!env || !*env) {
      std::fputs("installer: no machine root: give --root=<folder> first or set PLAT_WINSYS_ROOT\n", stderr);
      return 64;
    }
    root = env;
  }
  if (!plat::winsys::set_root(root)) {
    std::fputs("installer: the machine root cannot be made\n", stderr);
    return 64;
  }
  std::wstring line = plat::winsys::command_line();
  if (!line.empty()) {
    line = WithoutRoot(line);
  } else {
    for (int i = first; i < argc; ++i) {
      if (i > first) line += L' ';
      line += plat::text::utf8_to_wide(argv[i]);
    }
  }
  return installer::wWinMain(plat::winsys::module_handle(), nullptr, line.c_str(), 1);
}

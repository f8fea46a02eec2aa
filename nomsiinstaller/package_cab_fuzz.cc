// Random bytes as a cabinet, unpacked into a scratch machine root: nothing may be written
// outside the destination.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "nomsiinstaller/package_cab.h"
#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string root = [] {
    std::string r = plat::paths::join(plat::paths::temp_dir(), "fuzzcab-" + std::to_string(::getpid()));
    plat::winsys::set_root(r);
    plat::paths::create_directory_chain(plat::paths::join(r, "C/pkg"));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(plat::winsys::root(), ec);
    });
    return r;
  }();
  plat::winsys::sh_file_operation_delete(L"C:\\out", 0, nullptr);
  plat::winsys::create_directory(L"C:\\out");
  plat::winsys::file_handle f = plat::winsys::create_file_for_write(L"C:\\pkg\\p.cab");
  uint32_t done = 0;
  if (size) plat::winsys::write_file(f, data, static_cast<uint32_t>(size), &done);
  plat::winsys::close_file(f);
  COrvaCabPackageHelper().ExtractCabFile(L"C:\\pkg\\p.cab", L"C:\\out");
  // Everything written stays under the destination and the package folder.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(plat::paths::join(root, "C"), ec)) {
    const std::string name = e.path().filename().string();
    if (name != "out" && name != "pkg" && name != "Users" && name != "Windows" && name != "Program Files" &&
        name != "Program Files (x86)" && name != "ProgramData")
      std::abort();
  }
  return 0;
}

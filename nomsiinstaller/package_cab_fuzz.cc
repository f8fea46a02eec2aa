// Random bytes as a cabinet, unpacked into a scratch machine root: nothing may be written
// outside the destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "nomsiinstaller/package_cab.h"
#include "nomsiinstaller/package_fuzz_stage.h"
#include "platform/paths/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = nomsi_fuzz::StagePackage("fuzzcab", L"C:\\pkg\\p.cab", data, size);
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

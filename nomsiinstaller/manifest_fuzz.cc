// Random documents through the manifest reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nomsiinstaller/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  installer::CInstallManifest m;
  m.ParseMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

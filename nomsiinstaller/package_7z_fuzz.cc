// Random bytes as a 7z package, unpacked into a scratch machine root: nothing may be written
// outside the destination.
#include <cstddef>
#include <cstdint>

#include "nomsiinstaller/package_7z.h"
#include "nomsiinstaller/package_fuzz_stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nomsi_fuzz::StagePackage("fuzz7z", L"C:\\pkg\\p.7z", data, size);
  OrvaInstaller::C7zWrap::SetMaxEntryBytes(64u << 20);
  OrvaInstaller::C7zPackageHepler().Extract7zFile(L"C:\\pkg\\p.7z", L"C:\\out");
  return 0;
}

// Random bytes as a 7z package, unpacked into a scratch machine root: nothing may be written
// outside the destination.
#include <cstddef>
#include <cstdint>

#include "nomsiinstaller/package_7z.h"
#include "nomsiinstaller/package_fuzz_stage.h"

// A 7z header can ask libarchive for any amount of memory (a coder's property size, an unpacked
// header's size): libarchive allocates it while it reads the header, before the installer sees
// anything of the package, and reports an allocation that fails as a damaged archive, which the
// installer refuses as an unreadable package (package_7z_test.cc). The sanitizers' allocator
// would end the run at such a request instead of failing it as the C library's does, so in this
// target the C allocator may fail: libarchive is the only C code the target runs, and the
// installer's own allocations (C++ new) still end the run when they fail.
// (GCC names the sanitizer by a macro, clang by a feature.)
#if defined(__SANITIZE_ADDRESS__)
#define PACKAGE_7Z_FUZZ_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define PACKAGE_7Z_FUZZ_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PACKAGE_7Z_FUZZ_ASAN 1
#elif __has_feature(thread_sanitizer)
#define PACKAGE_7Z_FUZZ_TSAN 1
#endif
#endif
#if defined(PACKAGE_7Z_FUZZ_ASAN)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#elif defined(PACKAGE_7Z_FUZZ_TSAN)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nomsi_fuzz::StagePackage("fuzz7z", L"C:\\pkg\\p.7z", data, size);
  OrvaInstaller::C7zWrap::SetMaxEntryBytes(64u << 20);
  OrvaInstaller::C7zPackageHepler().Extract7zFile(L"C:\\pkg\\p.7z", L"C:\\out");
  return 0;
}

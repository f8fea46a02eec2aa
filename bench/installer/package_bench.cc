// One run over a package the benchmark makes: about 2,000 files, 150 MB (text, a PE-like binary
// mix and incompressible data; the largest entry 24 MB). Printed:
//   - the wall time of C7zWrap unpacking the solid LZMA2 archive beside `7zz x -mmt1` (one
//     decoding thread, as libarchive's) of the same archive (aim: at most 1.3);
//   - the wall time of the CAB path (ExtractCabFile) beside `cabextract` of the same cabinet
//     (aim: at most 1.3);
//   - our peak resident memory beside the largest entry plus the LZMA2 dictionary (aim: no more
//     than that plus the decoders' own memory).
// Optional argument: the package size in MB (default 150).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/installer/bench_tree.h"
#include "nomsiinstaller/package_7z.h"
#include "nomsiinstaller/package_cab.h"
#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"

namespace {

namespace fs = std::filesystem;

using installer_bench::Run;
using installer_bench::Seconds;

}  // namespace

int main(int argc, char** argv) {
  const uint64_t total_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 150;
  const std::string work = plat::paths::join(plat::paths::temp_dir(), "installer-bench-" + std::to_string(::getpid()));
  const std::string src = work + "/src";
  std::mt19937_64 rng(2024);
  const uint64_t largest = installer_bench::LargestEntryBytes(total_mb);
  installer_bench::WritePackageTree(src, "bin/core.bin", total_mb, rng);
  const int files = installer_bench::kTreeFiles;
  const std::string machine = work + "/machine";
  fs::create_directories(machine + "/C/pkg");
  plat::winsys::set_root(machine);
  const std::string archive = machine + "/C/pkg/p.7z";
  const std::string cabinet = machine + "/C/pkg/p.cab";
  Run("cd '" + src + "' && 7zz a -bd -y -m0=LZMA2 -md=16m -mx=5 -ms=on -mmt=4 '" + archive + "' . >/dev/null");
  Run("cd '" + src + "' && find . -type f -printf '%P\\n' | xargs gcab -c -z '" + cabinet + "' >/dev/null");
  const uint64_t dictionary = 16u << 20;

  // Ours first, before anything else grows this process.
  plat::winsys::create_directory(L"C:\\o7");
  auto start = std::chrono::steady_clock::now();
  const int r7 = OrvaInstaller::C7zPackageHepler().Extract7zFile(L"C:\\pkg\\p.7z", L"C:\\o7");
  const double ours7 = Seconds(start);
  plat::winsys::create_directory(L"C:\\ocab");
  start = std::chrono::steady_clock::now();
  const int rcab = COrvaCabPackageHelper().ExtractCabFile(L"C:\\pkg\\p.cab", L"C:\\ocab");
  const double ourscab = Seconds(start);
  struct rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  const double peak_mb = ru.ru_maxrss / 1024.0;

  const double ref7 = Run("7zz x -bd -y -mmt1 -o'" + work + "/r7' '" + archive + "' >/dev/null");
  const double refcab = Run("cabextract -q -d '" + work + "/rcab' '" + cabinet + "' >/dev/null");
  std::error_code ec;
  fs::remove_all(work, ec);
  if (r7 != 0 || rcab != 0) {
    std::fprintf(stderr, "extraction failed: 7z %d, cab %d\n", r7, rcab);
    return 1;
  }
  std::printf("package: %llu MB in %d files, largest entry %llu MB, LZMA2 dictionary %llu MB\n",
              static_cast<unsigned long long>(total_mb), files, static_cast<unsigned long long>(largest >> 20),
              static_cast<unsigned long long>(dictionary >> 20));
  std::printf("7z:  C7zWrap %.2f s, 7zz x -mmt1 %.2f s, ratio %.2f (aim <= 1.3)\n", ours7, ref7, ours7 / ref7);
  std::printf("CAB: ExtractCabFile %.2f s, cabextract %.2f s, ratio %.2f (aim <= 1.3)\n", ourscab, refcab,
              ourscab / refcab);
  std::printf("peak RSS %.1f MB beside largest entry + dictionary %.1f MB\n", peak_mb,
              static_cast<double>(largest + dictionary) / (1 << 20));
  return 0;
}

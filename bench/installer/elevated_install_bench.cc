// One whole silent elevated install of a 150 MB package (about 2,000 files in 37 folders of 5
// sub-folders, the package benchmark's mix of text, code-like and incompressible data, the
// largest entry 24 MB) by a real installer process on an empty sandbox machine: the private copy
// and its digest, the unpack, the clean-up of the profiles, the install thread and the
// registrations. Beside it, in the same run, the work any installer must do on the same data:
// `cp` of the package plus `sha256sum`, `7zz x -mmt1` and `cp -r` of the unpacked tree. Printed:
// both wall times and their ratio (aim: at most 2).
// Optional argument: the package size in MB (default 150).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/installer/bench_tree.h"
#include "platform/paths/paths.h"
#include "tools/sandbox/machine.h"

namespace {

namespace fs = std::filesystem;
using installer_bench::Run;

std::string Q(const std::string& s) { return "'" + s + "'"; }

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t total_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 150;
  const std::string work = plat::paths::join(plat::paths::temp_dir(), "elevated-install-bench-" + std::to_string(::getpid()));
  const std::string src = work + "/src";
  std::mt19937_64 rng(2024);

  // The product's tree and its manifest: every folder made, every file added from the same
  // relative folder of the unpacked package.
  std::string manifest = "<package><install><fileop>\n<file op=\"addDir\" dest=\"$bin$\"/>\n";
  for (int d = 0; d < 37; ++d) {
    manifest += "<file op=\"addDir\" dest=\"$bin$\\d" + std::to_string(d) + "\"/>\n";
    for (int s = 0; s < 5; ++s) {
      manifest += "<file op=\"addDir\" dest=\"$bin$\\d" + std::to_string(d) + "\\s" + std::to_string(s) + "\"/>\n";
    }
  }
  manifest += "<file name=\"Larkel.exe\" op=\"add\" src=\"$src$\" dest=\"$bin$\"/>\n";
  auto add = [&](const std::string& dir, const std::string& name) {
    const std::string folder = Backslashed(dir);
    manifest += "<file name=\"" + name + "\" op=\"add\" src=\"$src$\\" + folder + "\" dest=\"$bin$\\" + folder + "\"/>\n";
  };
  installer_bench::WritePackageTree(src, "Larkel.exe", total_mb, rng, add);
  const int files = installer_bench::kTreeFiles;
  manifest += "<file op=\"addDir\" dest=\"$data$\"/>\n</fileop></install></package>\n";
  std::ofstream(src + "/Install.xml") << manifest;

  const std::string machine = work + "/machine";
  if (!tqn::sandbox::machine_builder().build(machine)) {
    std::fprintf(stderr, "cannot build the sandbox machine\n");
    return 1;
  }
  const std::string package = machine + "/C/Users/Public/Downloads/RadUdad.cab";
  Run("cd " + Q(src) + " && 7zz a -bd -y -t7z -m0=LZMA2 -md=16m -mx=5 -ms=on -mmt=4 " + Q(package) + " . >/dev/null");

  // The installer, elevated as the administrator, silent, with no parent: the whole install.
  const std::string programs = work + "/programs";
  fs::create_directories(programs);
  fs::create_symlink(INSTALLER_PROGRAM, programs + "/installer");
  const std::string line = "PLAT_WINSYS_PROGRAMS=" + Q(programs) + " PLAT_WINSYS_SID=" + tqn::sandbox::kAdminSid +
                           " PLAT_WINSYS_ELEVATED=1 PLAT_WINSYS_SESSION=1 " + Q(INSTALLER_PROGRAM) +
                           " --root=" + Q(machine) + " /install_as_admin /accept_gdpr /silent /no_autorun";
  const double ours = Run(line);
  const bool installed = fs::exists(machine + "/C/Program Files (x86)/Larkel/bin/d36/s4");

  // The anchors on the same data in the same file system.
  double anchor = Run("cp " + Q(package) + " " + Q(work + "/copy.7z") + " && sha256sum " + Q(work + "/copy.7z") +
                      " >/dev/null");
  anchor += Run("7zz x -bd -y -mmt1 -o" + Q(work + "/unpacked") + " " + Q(work + "/copy.7z") + " >/dev/null");
  anchor += Run("cp -r " + Q(work + "/unpacked") + " " + Q(work + "/tree"));
  std::error_code ec;
  fs::remove_all(work, ec);
  if (!installed) {
    std::fprintf(stderr, "the install did not complete\n");
    return 1;
  }
  std::printf("package: %llu MB in %d files\n", static_cast<unsigned long long>(total_mb), files);
  std::printf("elevated install %.2f s, cp + sha256sum + 7zz x -mmt1 + cp -r %.2f s, ratio %.2f (aim <= 2)\n", ours,
              anchor, ours / anchor);
  return 0;
}

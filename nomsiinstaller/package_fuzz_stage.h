// Shared set-up of the package fuzz targets: a scratch machine root made once per process (and
// removed at exit), an empty C:\out, and the fuzz input written as the package file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths/paths.h"
#include "platform/winsys/winsys.h"

namespace nomsi_fuzz {

// Returns the scratch root; `tag` names its folder, `package` is where the input is written.
inline const std::string& StagePackage(const char* tag, const wchar_t* package, const uint8_t* data,
                                       size_t size) {
  static const std::string root = [tag] {
    std::string r =
        plat::paths::join(plat::paths::temp_dir(), std::string(tag) + "-" + std::to_string(::getpid()));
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
  plat::winsys::file_handle f = plat::winsys::create_file_for_write(package);
  uint32_t done = 0;
  if (size) plat::winsys::write_file(f, data, static_cast<uint32_t>(size), &done);
  plat::winsys::close_file(f);
  return root;
}

}  // namespace nomsi_fuzz

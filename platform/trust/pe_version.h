// A bounded reader of a PE image's version resource (PE32 and PE32+): the resource directory's
// type 16 (its first name, its first language), the VS_VERSIONINFO block and its
// VS_FIXEDFILEINFO. Addresses are mapped to file offsets through the section table and every
// read is checked against the input, so a truncated or hostile file is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::trust {

struct fixed_file_version {
  uint32_t file_ms = 0, file_ls = 0;        // file version: high and low 32 bits
  uint32_t product_ms = 0, product_ls = 0;  // product version: high and low 32 bits
};

// The fixed version information of the image in data; false when it has none or the image
// cannot be read (out unchanged then).
bool read_fixed_version(const uint8_t* data, size_t size, fixed_file_version* out);
// The same for a file (read whole, at most 256 MiB).
bool read_fixed_version_file(const std::string& path, fixed_file_version* out);

}  // namespace plat::trust

PLAT_API_END

// Internals of the CPU device shared by its source files: the pixel memory of textures and
// surfaces, the loss flag of a device, and pixel helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/gpu.h"

namespace plat::gpu {

enum class layout { bgra, rgba, nv12, r8, r8g8, bgrx };

inline uint32_t bytes_per_pixel(layout l) {
  switch (l) {
    case layout::nv12:
    case layout::r8: return 1;
    case layout::r8g8: return 2;
    default: return 4;
  }
}

struct device_state {
  std::atomic<bool> lost{false};
  std::atomic<int32_t> removed_reason{static_cast<int32_t>(0x887A0005u)};  // answered once lost
  uint64_t luid = 0;
};

// Pixels of one texture or surface, shared by every object opened on it.
struct surface_memory {
  layout lay = layout::bgra;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;  // bytes per row of the first plane (and of NV12's UV plane)
  uint32_t handle = 0;  // shared handle, 0 when not shared
  std::vector<uint8_t> bytes;

  uint8_t* row(uint32_t y) { return bytes.data() + size_t{y} * pitch; }
  const uint8_t* row(uint32_t y) const { return bytes.data() + size_t{y} * pitch; }
  // NV12 chroma row y (0 .. height/2 - 1).
  const uint8_t* uv_row(uint32_t y) const { return bytes.data() + size_t{height} * pitch + size_t{y} * pitch; }
  uint8_t* uv_row(uint32_t y) { return bytes.data() + size_t{height} * pitch + size_t{y} * pitch; }
  // Rows of all planes together (NV12: 1.5 x height).
  uint32_t total_rows() const { return lay == layout::nv12 ? height + height / 2 : height; }

  ~surface_memory();
};


uint8_t clamp_byte(int v);
// The B, G, R, A bytes of pixel (x, y) (R8: red only, R8G8: red and green, alpha 255).
void read_bgra(const surface_memory& m, uint32_t x, uint32_t y, uint8_t out[4]);
void write_bgra(surface_memory& m, uint32_t x, uint32_t y, const uint8_t bgra[4]);

}  // namespace plat::gpu

// Internals of the CPU device shared by its source files: the pixel memory of textures and
// surfaces, the loss flag of a device, and pixel helpers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/gpu.h"

namespace plat::gpu {

enum class layout { bgra, rgba, nv12, r8, r8g8, bgrx, l8, a8l8, yuy2, uyvy, yv12, i420 };

inline bool is_planar420(layout l) { return l == layout::yv12 || l == layout::i420; }
// Layouts only video surfaces have: never a texture or a render target.
inline bool is_video_layout(layout l) {
  return l == layout::nv12 || l == layout::yuy2 || l == layout::uyvy || is_planar420(l);
}

inline uint32_t bytes_per_pixel(layout l) {
  switch (l) {
    case layout::nv12:
    case layout::l8:
    case layout::r8: return 1;
    case layout::yv12:
    case layout::i420: return 1;
    case layout::a8l8:
    case layout::yuy2:
    case layout::uyvy:
    case layout::r8g8: return 2;
    default: return 4;
  }
}

struct device_state {
  std::atomic<bool> lost{false};
  std::atomic<int32_t> removed_reason{static_cast<int32_t>(0x887A0005u)};  // answered once lost
  uint64_t luid = 0;
  // Direct3D 9: default-pool resources alive (a plain device cannot be reset while any are).
  std::atomic<int32_t> default_resources{0};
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
  // Planar 4:2:0: the chroma planes follow at half the pitch, the first at pitch x height.
  uint32_t total_rows() const {
    return lay == layout::nv12 || is_planar420(lay) ? height + height / 2 : height;
  }

  ~surface_memory();
};


uint8_t clamp_byte(int v);
// The B, G, R, A bytes of pixel (x, y) (R8: red only, R8G8: red and green, alpha 255).
void read_bgra(const surface_memory& m, uint32_t x, uint32_t y, uint8_t out[4]);
void write_bgra(surface_memory& m, uint32_t x, uint32_t y, const uint8_t bgra[4]);

// ---- shared by the Direct3D 11, Direct3D 9 and DXGI parts ----

constexpr uint32_t kMaxDimension = 16384;
bool valid_size(layout l, uint32_t width, uint32_t height);
// Zeroed memory for a width x height picture (valid_size); null when out of memory.
std::shared_ptr<surface_memory> make_memory(layout l, uint32_t width, uint32_t height);
void register_shared(const std::shared_ptr<surface_memory>& memory);
std::shared_ptr<surface_memory> open_shared(uint32_t handle);
void copy_rows(surface_memory& dst, const void* data, uint32_t row_pitch);
bool valid_rect(const rect& r, const surface_memory& m);
rect whole(const surface_memory& m);
bool d3d9_layout(uint32_t format, layout* out);

// UNORM rounding of a 0..1 value (NaN gives 0).
uint8_t unorm(float v);
// Texel (x, y) (clamped) through a view format (0: the memory's own) as RGBA floats: R8 (r, 0,
// 0, 1), R8G8 (r, g, 0, 1), NV12 as its R8 luma or R8G8 chroma view, L8 (l, l, l, 1), A8L8 (l,
// l, l, a), B8G8R8X8 alpha 1.
void texel(const surface_memory& m, uint32_t format, int x, int y, float rgba[4]);
void view_size(const surface_memory& m, uint32_t format, uint32_t* w, uint32_t* h);
// Point (floor(u W)) or bilinear (at u W - 0.5) sampling of one level, clamp addressing.
void sample_level(const surface_memory& m, uint32_t format, bool linear, float u, float v, float rgba[4]);
// Sampling of a mip chain at a level of detail (trilinear between levels when `linear_mip`).
void sample_chain(const surface_memory& base, const std::vector<std::shared_ptr<surface_memory>>& levels,
                  uint32_t format, bool linear, bool linear_mip, float lod, float u, float v, float rgba[4]);
// Box-filters each level from the one above.
void generate_chain(const surface_memory& base, std::vector<std::shared_ptr<surface_memory>>& levels);
// Level of detail of a triangle whose texture coordinates (u, v) per screen vertex give the
// footprint of one pixel on a tw x th texture.
float triangle_lod(const float pos[3][2], const float uv[3][2], float area, float tw, float th);

// Copies rectangle `src` of the memory into the window's client area at (dst_x, dst_y).
hresult blit_to_window(const surface_memory& m, const rect& src, uintptr_t window, int32_t dst_x, int32_t dst_y);

// What a running pixel shader reads, behind pixel_input (each API its own).
struct pixel_source {
  virtual ~pixel_source() = default;
  virtual void sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const = 0;
  virtual void load(uint32_t view_slot, int x, int y, float rgba[4]) const = 0;
  virtual const float* constants(uint32_t slot) const = 0;
  virtual void size(uint32_t view_slot, uint32_t* w, uint32_t* h) const = 0;
};

// Rasterises a triangle strip of screen positions inside [left, right) x [top, bottom) with the
// top-left fill rule; pixel (x, y) is covered when its centre (x + centre, y + centre) is.
// on_triangle(a, b, c, area) runs once per non-degenerate triangle (a, b, c indices, wound
// clockwise on screen), then on_pixel(x, y, a, b, c, la, lb, lc) with the barycentric weights.
struct screen_point {
  float x, y;
};
inline float edge_of(const screen_point& a, const screen_point& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}
inline bool top_left_edge(const screen_point& a, const screen_point& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return (dy == 0.0f && dx > 0.0f) || dy < 0.0f;
}
template <class Tri, class Pix>
void rasterise_strip(const screen_point* pts, uint32_t count, float left, float top, float right, float bottom,
                     float centre, Tri&& on_triangle, Pix&& on_pixel) {
  for (uint32_t t = 0; t + 2 < count; ++t) {
    uint32_t ia = t, ib = t + 1, ic = t + 2;
    float area = edge_of(pts[ia], pts[ib], pts[ic].x, pts[ic].y);
    if (area == 0.0f) continue;
    if (area < 0.0f) {
      std::swap(ib, ic);
      area = -area;
    }
    const screen_point &a = pts[ia], &b = pts[ib], &c = pts[ic];
    on_triangle(ia, ib, ic, area);
    auto lo = [](float v0, float v1, float v2) { return std::min(v0, std::min(v1, v2)); };
    auto hi = [](float v0, float v1, float v2) { return std::max(v0, std::max(v1, v2)); };
    const int x0 = static_cast<int>(std::floor(std::max(left, lo(a.x, b.x, c.x)) - centre));
    const int x1 = static_cast<int>(std::ceil(std::min(right, hi(a.x, b.x, c.x)) - centre)) + 1;
    const int y0 = static_cast<int>(std::floor(std::max(top, lo(a.y, b.y, c.y)) - centre));
    const int y1 = static_cast<int>(std::ceil(std::min(bottom, hi(a.y, b.y, c.y)) - centre)) + 1;
    const bool tl_ab = top_left_edge(a, b), tl_bc = top_left_edge(b, c), tl_ca = top_left_edge(c, a);
    for (int y = y0; y < y1; ++y) {
      const float py = y + centre;
      if (y < 0 || py < top || py >= bottom) continue;
      for (int x = x0; x < x1; ++x) {
        const float px = x + centre;
        if (x < 0 || px < left || px >= right) continue;
        const float wa = edge_of(b, c, px, py), wb = edge_of(c, a, px, py), wc = edge_of(a, b, px, py);
        if (wa < 0 || wb < 0 || wc < 0) continue;
        if ((wa == 0 && !tl_bc) || (wb == 0 && !tl_ca) || (wc == 0 && !tl_ab)) continue;
        on_pixel(x, y, ia, ib, ic, wa / area, wb / area, wc / area);
      }
    }
  }
}

}  // namespace plat::gpu

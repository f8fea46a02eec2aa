// plat::gpu - the Direct3D 11, Direct3D 9Ex and DXGI services the media engine and the
// renderers expect, as a CPU device.
//
// Simulation only: no graphics card is used. Textures and surfaces are memory, copies and
// format conversions are C++ loops, shaders are C++ functions run per pixel. Objects are
// reference counted as the engine expects of Direct3D objects (add_ref / release; creators hand
// out one reference). Shareable textures get a 32-bit shared handle from a process-wide table;
// another device opens the same memory from it. Device loss can be injected: afterwards
// creation, mapping and copies on that device fail or do nothing, and every release stays safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::gpu {

using hresult = int32_t;
constexpr hresult s_ok = 0;
constexpr hresult s_false = 1;
constexpr hresult e_fail = static_cast<hresult>(0x80004005u);
constexpr hresult e_invalidarg = static_cast<hresult>(0x80070057u);
constexpr hresult e_outofmemory = static_cast<hresult>(0x8007000Eu);
constexpr hresult e_nointerface = static_cast<hresult>(0x80004002u);
constexpr hresult dxgi_error_device_removed = static_cast<hresult>(0x887A0005u);
constexpr hresult dxgi_error_invalid_call = static_cast<hresult>(0x887A0001u);
constexpr hresult d3derr_devicelost = static_cast<hresult>(0x88760868u);
constexpr hresult d3derr_invalidcall = static_cast<hresult>(0x8876086Cu);
constexpr hresult d3derr_deviceremoved = static_cast<hresult>(0x88760870u);

inline bool failed(hresult hr) { return hr < 0; }

// DXGI formats the device lays out.
enum dxgi_format : uint32_t {
  dxgi_format_unknown = 0,
  dxgi_format_r8g8b8a8_unorm = 28,
  dxgi_format_b8g8r8a8_unorm = 87,
  dxgi_format_nv12 = 103,
};

// Direct3D 9 formats the device lays out.
enum d3d9_format : uint32_t {
  d3dfmt_unknown = 0,
  d3dfmt_a8r8g8b8 = 21,
  d3dfmt_x8r8g8b8 = 22,
  d3dfmt_nv12 = 0x3231564E,  // FOURCC "NV12"
};

// A reference-counted device object. Created with one reference; the last release frees it.
class object {
 public:
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  uint32_t add_ref() { return refs_.fetch_add(1) + 1; }
  uint32_t release();

 protected:
  object() = default;
  virtual ~object() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

struct device_state;  // loss flag shared by a device, its context and its resources
struct surface_memory;

// Reads a pixel of a texture or surface as RGBA floats in 0..1 (nearest sample; coordinates
// clamped). NV12 is converted with the BT.601 limited-range matrix.
struct texel_reader {
  const surface_memory* memory = nullptr;
  void sample(float u, float v, float rgba[4]) const;
  void fetch(uint32_t x, uint32_t y, float rgba[4]) const;
};

// A pixel shader: writes the colour of pixel (x, y) of the target (RGBA, 0..1).
using pixel_shader = std::function<void(uint32_t x, uint32_t y, float rgba[4])>;

struct rect {
  int32_t left, top, right, bottom;
};

// ---- Direct3D 11 ----

constexpr uint32_t d3d11_usage_default = 0;
constexpr uint32_t d3d11_usage_immutable = 1;
constexpr uint32_t d3d11_usage_dynamic = 2;
constexpr uint32_t d3d11_usage_staging = 3;
constexpr uint32_t d3d11_bind_shader_resource = 0x8;
constexpr uint32_t d3d11_bind_render_target = 0x20;
constexpr uint32_t d3d11_cpu_access_write = 0x10000;
constexpr uint32_t d3d11_cpu_access_read = 0x20000;
constexpr uint32_t d3d11_resource_misc_shared = 0x2;
constexpr uint32_t d3d11_map_read = 1;
constexpr uint32_t d3d11_map_write = 2;
constexpr uint32_t d3d11_map_read_write = 3;
constexpr uint32_t d3d11_map_write_discard = 4;

struct texture2d_desc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_levels = 1;
  uint32_t array_size = 1;
  uint32_t format = dxgi_format_unknown;
  uint32_t sample_count = 1;
  uint32_t sample_quality = 0;
  uint32_t usage = d3d11_usage_default;
  uint32_t bind_flags = 0;
  uint32_t cpu_access_flags = 0;
  uint32_t misc_flags = 0;
};

struct subresource_data {
  const void* data = nullptr;
  uint32_t row_pitch = 0;  // bytes per row (NV12: of both planes)
};

struct mapped_subresource {
  void* data = nullptr;
  uint32_t row_pitch = 0;
  uint32_t depth_pitch = 0;
};

struct box {
  uint32_t left, top, front, right, bottom, back;
};

class d3d11_device;

class d3d11_texture2d : public object {
 public:
  void get_desc(texture2d_desc* desc) const;
  // Adds a reference to the device that owns this texture object.
  void get_device(d3d11_device** device);
  // The DXGI resource's shared handle: non-zero for a texture created with
  // d3d11_resource_misc_shared or opened from a handle; e_invalidarg otherwise.
  hresult get_shared_handle(uint32_t* handle) const;

  const surface_memory& memory() const { return *memory_; }

 private:
  friend class d3d11_device;
  friend class d3d11_device_context;
  d3d11_texture2d(d3d11_device* device, const texture2d_desc& desc, std::shared_ptr<surface_memory> memory);
  ~d3d11_texture2d() override;
  d3d11_device* device_;  // referenced
  texture2d_desc desc_;
  std::shared_ptr<surface_memory> memory_;
};

class d3d11_device_context : public object {
 public:
  // Copies a region of src (whole subresource when src_box is null) to dst at (x, y).
  // Formats must match; nothing happens on a lost device or a mismatch, as on Direct3D.
  void copy_subresource_region(d3d11_texture2d* dst, uint32_t dst_subresource, uint32_t x, uint32_t y, uint32_t z,
                               d3d11_texture2d* src, uint32_t src_subresource, const box* src_box);
  void copy_resource(d3d11_texture2d* dst, d3d11_texture2d* src);
  // Writes rows into a default-usage texture.
  void update_subresource(d3d11_texture2d* dst, uint32_t subresource, const void* data, uint32_t row_pitch);
  // Maps a staging or dynamic texture that allows the CPU access asked for.
  hresult map(d3d11_texture2d* texture, uint32_t subresource, uint32_t map_type, uint32_t flags,
              mapped_subresource* mapped);
  void unmap(d3d11_texture2d* texture, uint32_t subresource);
  // Runs the shader for every pixel of the viewport of a 4-byte-per-pixel render target.
  void draw(d3d11_texture2d* target, const rect& viewport, const pixel_shader& shader);

 private:
  friend class d3d11_device;
  explicit d3d11_device_context(std::shared_ptr<device_state> state);
  std::shared_ptr<device_state> state_;
};

class d3d11_device : public object {
 public:
  // Creates a device and its immediate context (either out-pointer may be null).
  static hresult create(d3d11_device** device, d3d11_device_context** context);

  // Formats 28, 87 and 103 (NV12: even width and height), one mip level, one sample.
  hresult create_texture2d(const texture2d_desc& desc, const subresource_data* initial, d3d11_texture2d** texture);
  void get_immediate_context(d3d11_device_context** context);
  // Opens a texture that another device shared, by its handle.
  hresult open_shared_resource(uint32_t handle, d3d11_texture2d** texture);
  // s_ok, or dxgi_error_device_removed after a loss.
  hresult get_device_removed_reason() const;
  // A number that tells this device apart from every other device of the process.
  uint64_t luid() const;

  // Test hook: the device is lost from now on.
  void inject_device_loss();

 private:
  friend class d3d11_device_context;
  d3d11_device();
  ~d3d11_device() override;
  std::shared_ptr<device_state> state_;
  d3d11_device_context* context_;
};

// ---- Direct3D 9Ex ----

constexpr uint32_t d3dusage_rendertarget = 0x1;
constexpr uint32_t d3dpool_default = 0;
constexpr uint32_t d3dpool_systemmem = 2;
constexpr uint32_t d3dtexf_none = 0;
constexpr uint32_t d3dtexf_point = 1;
constexpr uint32_t d3dtexf_linear = 2;

struct surface_desc {
  uint32_t format = d3dfmt_unknown;
  uint32_t usage = 0;
  uint32_t pool = d3dpool_default;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct locked_rect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

class d3d9ex_device;

class d3d9_surface : public object {
 public:
  hresult get_desc(surface_desc* desc) const;
  hresult get_device(d3d9ex_device** device);
  // Locks an off-screen plain or system-memory surface (render targets are not lockable).
  hresult lock_rect(locked_rect* locked, uint32_t flags);
  hresult unlock_rect();
  const surface_memory& memory() const { return *memory_; }

 private:
  friend class d3d9ex_device;
  friend class d3d9_texture;
  d3d9_surface(d3d9ex_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory);
  ~d3d9_surface() override;
  d3d9ex_device* device_;  // referenced
  surface_desc desc_;
  std::shared_ptr<surface_memory> memory_;
};

class d3d9_texture : public object {
 public:
  hresult get_surface_level(uint32_t level, d3d9_surface** surface);
  hresult get_level_desc(uint32_t level, surface_desc* desc) const;

 private:
  friend class d3d9ex_device;
  d3d9_texture(d3d9ex_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory);
  ~d3d9_texture() override;
  d3d9ex_device* device_;  // referenced
  surface_desc desc_;
  std::shared_ptr<surface_memory> memory_;
};

class d3d9ex_device : public object {
 public:
  static hresult create(d3d9ex_device** device);

  // One level; formats 21 and 22. With shared_handle: *shared_handle 0 creates a shareable
  // texture and returns its handle there; a non-zero value opens that shared texture.
  hresult create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, d3d9_texture** texture, uint32_t* shared_handle);
  // Formats 21, 22 and NV12 (even width and height).
  hresult create_offscreen_plain_surface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                         d3d9_surface** surface, uint32_t* shared_handle);
  // Copies (and scales, by the filter's sampling) src_rect of src to dst_rect of dst; converts
  // NV12 to A8R8G8B8/X8R8G8B8. Null rectangles mean the whole surface.
  hresult stretch_rect(d3d9_surface* src, const rect* src_rect, d3d9_surface* dst, const rect* dst_rect,
                       uint32_t filter);
  // Copies a render target into a system-memory surface of the same size and format.
  hresult get_render_target_data(d3d9_surface* render_target, d3d9_surface* dst);
  // s_ok, or d3derr_devicelost after a loss.
  hresult check_device_state() const;
  uint64_t luid() const;

  void inject_device_loss();

 private:
  friend class d3d9_surface;
  d3d9ex_device();
  ~d3d9ex_device() override;
  std::shared_ptr<device_state> state_;
};

// Test view of the shared-handle table: how many handles are registered now.
size_t shared_handle_count();

}  // namespace plat::gpu

PLAT_API_END

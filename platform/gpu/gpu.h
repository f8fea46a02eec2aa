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
#include <string>
#include <vector>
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
constexpr hresult dxgi_error_not_found = static_cast<hresult>(0x887A0002u);
constexpr hresult dxgi_error_device_hung = static_cast<hresult>(0x887A0006u);
constexpr hresult dxgi_error_device_reset = static_cast<hresult>(0x887A0007u);
constexpr hresult dxgi_status_occluded = static_cast<hresult>(0x087A0001u);

inline bool failed(hresult hr) { return hr < 0; }
inline bool succeeded(hresult hr) { return hr >= 0; }

// DXGI formats the device lays out.
enum dxgi_format : uint32_t {
  dxgi_format_unknown = 0,
  dxgi_format_r8g8b8a8_unorm = 28,
  dxgi_format_r8g8_unorm = 49,
  dxgi_format_r8_unorm = 61,
  dxgi_format_b8g8r8a8_unorm = 87,
  dxgi_format_b8g8r8x8_unorm = 88,
  dxgi_format_nv12 = 103,
};

// Direct3D 9 formats the device lays out.
enum d3d9_format : uint32_t {
  d3dfmt_unknown = 0,
  d3dfmt_a8r8g8b8 = 21,
  d3dfmt_x8r8g8b8 = 22,
  d3dfmt_nv12 = 0x3231564E,  // FOURCC "NV12"
  // Off-screen plain surfaces of the FOURCC formats drivers offer for video: packed 4:2:2 (two
  // bytes a pixel) and planar 4:2:0 (Y, then the two chroma planes at half the pitch).
  d3dfmt_yuy2 = 0x32595559,  // "YUY2": Y0 U Y1 V
  d3dfmt_uyvy = 0x59565955,  // "UYVY": U Y0 V Y1
  d3dfmt_yv12 = 0x32315659,  // "YV12": Y, V, U
  d3dfmt_i420 = 0x30323449,  // "I420": Y, U, V
  d3dfmt_iyuv = 0x56555949,  // "IYUV": as I420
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
  const std::vector<std::shared_ptr<surface_memory>>& mips() const { return mips_; }

 private:
  friend class d3d11_device;
  friend class d3d11_device_context;
  friend class d3d11_view;
  friend class dxgi_swap_chain;
  friend class pixel_input;
  friend struct pipeline;
  d3d11_texture2d(d3d11_device* device, const texture2d_desc& desc, std::shared_ptr<surface_memory> memory);
  ~d3d11_texture2d() override;
  d3d11_device* device_;  // referenced
  texture2d_desc desc_;
  std::shared_ptr<surface_memory> memory_;
  std::vector<std::shared_ptr<surface_memory>> mips_;  // levels 1.. of a mip chain
  // Array slices 1.. of a texture array (one mip level; subresource i is slice i).
  std::vector<std::shared_ptr<surface_memory>> slices_;
  surface_memory* subresource(uint32_t index) const;
};

class d3d11_buffer;
class d3d11_view;
class d3d11_state;
class d3d11_shader;
class dxgi_adapter;
struct viewport;
struct pipeline;
struct buffer_desc;
struct sampler_desc;
struct rasterizer_desc;
struct blend_desc;
struct adapter_config;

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

  // The pipeline. Bindings do not keep their objects alive; an object that goes away is unbound.
  void update_subresource(d3d11_buffer* dst, const void* data);
  void ia_set_input_layout(d3d11_state* layout);
  void ia_set_primitive_topology(uint32_t topology);
  void ia_set_vertex_buffers(uint32_t slot, d3d11_buffer* buffer, uint32_t stride, uint32_t offset);
  void ia_get_vertex_buffers(uint32_t slot, d3d11_buffer** buffer, uint32_t* stride, uint32_t* offset);
  void vs_set_shader(d3d11_shader* shader);
  void vs_get_shader(d3d11_shader** shader);  // adds a reference
  void vs_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers);
  void vs_get_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer** buffers);  // adds references
  void ps_set_shader(d3d11_shader* shader);
  void ps_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers);
  void ps_set_shader_resources(uint32_t slot, uint32_t count, d3d11_view* const* views);
  void ps_set_samplers(uint32_t slot, uint32_t count, d3d11_state* const* samplers);
  void cs_set_shader(d3d11_shader* shader);
  void cs_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers);
  void cs_set_shader_resources(uint32_t slot, uint32_t count, d3d11_view* const* views);
  void cs_set_unordered_access_views(uint32_t slot, uint32_t count, d3d11_view* const* views);
  void rs_set_state(d3d11_state* state);
  void rs_set_viewports(uint32_t count, const viewport* viewports);
  void rs_get_viewports(uint32_t* count, viewport* viewports);
  void rs_set_scissor_rects(uint32_t count, const rect* rects);
  void rs_get_scissor_rects(uint32_t* count, rect* rects);
  void om_set_render_targets(uint32_t count, d3d11_view* const* views);
  void om_get_render_targets(uint32_t count, d3d11_view** views);  // adds references
  void om_set_blend_state(d3d11_state* state, uint32_t sample_mask);
  void clear_render_target_view(d3d11_view* view, const float rgba[4]);
  // Draws `count` vertices of a triangle strip from `start` into the bound target.
  void draw(uint32_t count, uint32_t start);
  void dispatch(uint32_t x, uint32_t y, uint32_t z);
  void generate_mips(d3d11_view* view);

 private:
  friend class d3d11_device;
  friend class d3d11_buffer;
  friend class d3d11_view;
  friend class d3d11_state;
  friend class d3d11_shader;
  explicit d3d11_device_context(std::shared_ptr<device_state> state);
  ~d3d11_device_context() override;
  void unbind(const object* o);
  std::shared_ptr<device_state> state_;
  std::unique_ptr<pipeline> pipe_;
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

  hresult create_buffer(const buffer_desc& desc, const subresource_data* initial, d3d11_buffer** out);
  // format 0: the texture's own; an NV12 texture takes R8 (luma) or R8G8 (chroma) views.
  hresult create_shader_resource_view(d3d11_texture2d* texture, uint32_t format, d3d11_view** out);
  hresult create_render_target_view(d3d11_texture2d* texture, d3d11_view** out);
  hresult create_unordered_access_view(d3d11_texture2d* texture, d3d11_view** out);
  hresult create_sampler_state(const sampler_desc& desc, d3d11_state** out);
  hresult create_rasterizer_state(const rasterizer_desc& desc, d3d11_state** out);
  hresult create_blend_state(const blend_desc& desc, d3d11_state** out);
  // The layout of the 40-byte vertex against a vertex shader's signature.
  hresult create_input_layout(const void* vs_code, size_t size, d3d11_state** out);
  hresult create_vertex_shader(const void* code, size_t size, d3d11_shader** out);
  hresult create_pixel_shader(const void* code, size_t size, d3d11_shader** out);
  hresult create_compute_shader(const void* code, size_t size, d3d11_shader** out);
  uint32_t feature_level() const { return level_; }
  // The DXGI adapter the device runs on (through its DXGI device).
  hresult get_adapter(dxgi_adapter** out);
  // Test hook: the device is removed with this reason (dxgi_error_device_removed, _hung, _reset).
  void inject_device_removed(hresult reason);

 private:
  friend class d3d11_device_context;
  friend class d3d11_texture2d;
  friend class d3d11_buffer;
  friend class d3d11_view;
  friend class d3d11_state;
  friend class d3d11_shader;
  friend class dxgi_swap_chain;
  friend class dxgi_factory;
  friend hresult d3d11_create_device(dxgi_adapter*, uint32_t, uint32_t, const uint32_t*, uint32_t, d3d11_device**,
                                     uint32_t*, d3d11_device_context**);
  d3d11_device();
  ~d3d11_device() override;
  std::shared_ptr<device_state> state_;
  d3d11_device_context* context_;
  uint32_t level_ = 0xB000;
  std::unique_ptr<adapter_config> adapter_;
};

// ---- Direct3D 9 and 9Ex ----
//
// A plain Direct3D 9 device and the 9Ex device derived from it, on the adapters of the DXGI
// section (each monitor of an adapter is one Direct3D 9 adapter ordinal). Pre-transformed
// vertices are rasterised with Direct3D 9's pixel centres at integer coordinates; pixel shaders
// are the descriptors of shader_code (models 0x20 and 0x30); without one the fixed-function
// default outputs stage 0's texture colour times the vertex colour.

constexpr uint32_t d3dfmt_l8 = 50;
constexpr uint32_t d3dfmt_a8l8 = 51;
constexpr uint32_t d3dusage_rendertarget = 0x1;
constexpr uint32_t d3dusage_writeonly = 0x8;
constexpr uint32_t d3dusage_dynamic = 0x200;
constexpr uint32_t d3dusage_autogenmipmap = 0x400;
constexpr uint32_t d3dpool_default = 0;
constexpr uint32_t d3dpool_managed = 1;
constexpr uint32_t d3dpool_systemmem = 2;
constexpr uint32_t d3dtexf_none = 0;
constexpr uint32_t d3dtexf_point = 1;
constexpr uint32_t d3dtexf_linear = 2;
constexpr uint32_t d3dlock_discard = 0x2000;
// A lock of a system-memory texture that marks nothing dirty (the caller adds dirty rectangles).
constexpr uint32_t d3dlock_no_dirty_update = 0x8000;
constexpr uint32_t d3dclear_target = 0x1;
constexpr uint32_t d3dpt_trianglelist = 4;
constexpr uint32_t d3dpt_trianglestrip = 5;
constexpr uint32_t d3dfvf_xyzrhw = 0x004;
constexpr uint32_t d3dfvf_diffuse = 0x040;
constexpr uint32_t d3dfvf_texcount_shift = 8;
constexpr uint32_t d3drs_zenable = 7;
constexpr uint32_t d3drs_srcblend = 19;
constexpr uint32_t d3drs_destblend = 20;
constexpr uint32_t d3drs_cullmode = 22;
constexpr uint32_t d3drs_alphablendenable = 27;
constexpr uint32_t d3drs_lighting = 137;
constexpr uint32_t d3dblend_zero = 1;
constexpr uint32_t d3dblend_one = 2;
constexpr uint32_t d3dblend_srcalpha = 5;
constexpr uint32_t d3dblend_invsrcalpha = 6;
constexpr uint32_t d3dcull_none = 1;
constexpr uint32_t d3dsamp_addressu = 1;
constexpr uint32_t d3dsamp_addressv = 2;
constexpr uint32_t d3dsamp_addressw = 3;
constexpr uint32_t d3dsamp_magfilter = 5;
constexpr uint32_t d3dsamp_minfilter = 6;
constexpr uint32_t d3dsamp_mipfilter = 7;
constexpr uint32_t d3dtaddress_clamp = 3;
constexpr uint32_t d3ddevtype_hal = 1;
constexpr uint32_t d3drtype_texture = 3;
constexpr uint32_t d3dswapeffect_discard = 1;
constexpr uint32_t d3dpresent_interval_default = 0;
constexpr uint32_t d3dpresent_interval_immediate = 0x80000000u;
constexpr uint32_t d3dpresentflag_deviceclip = 0x4;
constexpr uint32_t d3dpresentflag_video = 0x10;
constexpr uint32_t d3dcreate_fpu_preserve = 0x2;
constexpr uint32_t d3dcreate_multithreaded = 0x4;
constexpr uint32_t d3dcreate_software_vertexprocessing = 0x20;
constexpr uint32_t d3dcreate_hardware_vertexprocessing = 0x40;
constexpr uint32_t d3dcreate_nowindowchanges = 0x800;
constexpr uint32_t d3ddevcaps_hwtransformandlight = 0x10000;
constexpr uint32_t d3dcaps2_dynamictextures = 0x20000000;
constexpr uint32_t d3dptexturecaps_pow2 = 0x2;
constexpr uint32_t d3dptexturecaps_squareonly = 0x20;
constexpr uint32_t d3dptexturecaps_nonpow2conditional = 0x100;
constexpr uint32_t d3dptfiltercaps_minflinear = 0x200;
constexpr uint32_t d3dptfiltercaps_magflinear = 0x2000000;
constexpr uint32_t d3d_sdk_version = 32;
constexpr hresult d3derr_devicenotreset = static_cast<hresult>(0x88760869u);
constexpr hresult d3derr_notavailable = static_cast<hresult>(0x8876086Au);
constexpr hresult d3derr_devicehung = static_cast<hresult>(0x88760874u);
constexpr hresult s_present_mode_changed = static_cast<hresult>(0x08760877u);
constexpr hresult s_present_occluded = static_cast<hresult>(0x08760878u);

// What a Direct3D 9 adapter reports of itself (all settable through adapter_config).
struct d3d9_caps {
  uint32_t device_type = d3ddevtype_hal;
  uint32_t adapter_ordinal = 0;
  uint32_t caps2 = d3dcaps2_dynamictextures;
  uint32_t dev_caps = d3ddevcaps_hwtransformandlight;
  uint32_t texture_caps = 0;
  uint32_t pixel_shader_version = 0xFFFF0300u;
  uint32_t texture_filter_caps = d3dptfiltercaps_minflinear | d3dptfiltercaps_magflinear;
  uint32_t max_texture_width = 8192;
  uint32_t max_texture_height = 8192;
};

// D3DDISPLAYMODE, and D3DDISPLAYMODEEX whose size member must be 24 (the record's size).
struct d3d9_display_mode {
  uint32_t width = 0, height = 0, refresh_rate = 0, format = d3dfmt_unknown;
};
struct d3d9_display_mode_ex {
  uint32_t size = 24;
  uint32_t width = 0, height = 0, refresh_rate = 0, format = d3dfmt_unknown, scanline_ordering = 0;
};

struct d3d9_adapter_identifier {
  std::string description;  // UTF-8
  uint64_t driver_version = 0;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  uint32_t sub_sys_id = 0;
  uint32_t revision = 0;
};

struct present_parameters {
  uint32_t back_buffer_width = 0;
  uint32_t back_buffer_height = 0;
  uint32_t back_buffer_format = d3dfmt_unknown;  // unknown: the runtime fills in X8R8G8B8
  uint32_t back_buffer_count = 0;
  uint32_t swap_effect = d3dswapeffect_discard;
  uintptr_t device_window = 0;
  bool windowed = true;
  uint32_t flags = 0;
  uint32_t presentation_interval = d3dpresent_interval_default;
};

struct d3d9_viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float min_z = 0.0f, max_z = 1.0f;
};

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

class d3d9_device;
class d3d9ex_device;
class d3d9_texture;

class d3d9_surface : public object {
 public:
  hresult get_desc(surface_desc* desc) const;
  hresult get_device(d3d9ex_device** device);  // d3derr_invalidcall on a plain device
  hresult get_device(d3d9_device** device);
  // Locks an off-screen plain or system-memory surface (render targets are not lockable).
  hresult lock_rect(locked_rect* locked, uint32_t flags);
  hresult unlock_rect();
  const surface_memory& memory() const { return *memory_; }

 private:
  friend class d3d9_device;
  friend class d3d9ex_device;
  friend class d3d9_texture;
  friend struct d3d9_pipeline;
  friend struct d3d9_raster;
  // hold_device false: the device's own back buffer, which does not keep the device alive.
  d3d9_surface(d3d9_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory,
               d3d9_texture* owner = nullptr, bool hold_device = true);
  ~d3d9_surface() override;
  d3d9_device* device_;  // referenced when hold_device_
  d3d9_texture* owner_;  // the texture this level belongs to (referenced), or null
  bool hold_device_;
  surface_desc desc_;
  std::shared_ptr<surface_memory> memory_;
};

class d3d9_texture : public object {
 public:
  hresult get_surface_level(uint32_t level, d3d9_surface** surface);
  hresult get_level_desc(uint32_t level, surface_desc* desc) const;
  uint32_t get_level_count() const { return 1; }
  // A lock of a system-memory texture marks the locked area dirty unless the flags hold
  // d3dlock_no_dirty_update.
  hresult lock_rect(uint32_t level, locked_rect* locked, const rect* area, uint32_t flags);
  hresult unlock_rect(uint32_t level);
  // Marks an area (null: all) of a system-memory texture for the next UpdateTexture.
  hresult add_dirty_rect(const rect* area);
  const surface_memory& memory() const { return *memory_; }
  // Tests: the dirty areas a system-memory texture holds (all of it after creation).
  std::vector<rect> dirty_rects() const { return dirty_; }

 private:
  friend class d3d9_device;
  friend class d3d9ex_device;
  friend struct d3d9_pipeline;
  friend struct d3d9_raster;
  d3d9_texture(d3d9_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory);
  ~d3d9_texture() override;
  void mark_dirty(const rect& r);
  // The texel rows: the caller's memory for a texture made over it, else the texture's own.
  uint8_t* bits();
  d3d9_device* device_;  // referenced
  surface_desc desc_;
  std::shared_ptr<surface_memory> memory_;
  std::vector<std::shared_ptr<surface_memory>> mips_;  // AUTOGENMIPMAP levels 1..
  bool mips_stale_ = false;
  std::vector<rect> dirty_;     // system memory: what the next UpdateTexture copies
  uint8_t* user_ = nullptr;     // 9Ex: the caller's pixels the texture was made over
};

class d3d9_vertex_buffer : public object {
 public:
  hresult lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  hresult unlock();
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  friend class d3d9_device;
  d3d9_vertex_buffer(d3d9_device* device, uint32_t length, uint32_t fvf, uint32_t pool);
  ~d3d9_vertex_buffer() override;
  d3d9_device* device_;  // referenced
  uint32_t fvf_;
  uint32_t pool_;
  std::vector<uint8_t> bytes_;
};

struct shader_code;

class d3d9_pixel_shader : public object {
 public:
  const shader_code* code() const { return code_; }

 private:
  friend class d3d9_device;
  d3d9_pixel_shader(d3d9_device* device, const shader_code* code);
  ~d3d9_pixel_shader() override;
  d3d9_device* device_;  // referenced
  const shader_code* code_;
};

struct d3d9_pipeline;

class d3d9_device : public object {
 public:
  hresult test_cooperative_level();
  hresult reset(present_parameters* params);
  // Copies src of the back buffer (null: all of it) to dst of the window's client area (null:
  // the same size at the origin). window 0: the device window.
  hresult present(const rect* src, const rect* dst, uintptr_t window, const void* dirty_region);
  hresult get_device_caps(d3d9_caps* caps) const;
  hresult get_back_buffer(uint32_t swap_chain, uint32_t index, uint32_t type, d3d9_surface** out);
  hresult get_render_target(uint32_t index, d3d9_surface** out);
  hresult set_render_target(uint32_t index, d3d9_surface* surface);  // resets the viewport
  hresult get_viewport(d3d9_viewport* vp) const;
  hresult set_viewport(const d3d9_viewport* vp);
  hresult clear(uint32_t count, const rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
  hresult color_fill(d3d9_surface* surface, const rect* area, uint32_t color);
  hresult begin_scene();
  hresult end_scene();

  // Levels 1 (0 with AUTOGENMIPMAP: a full chain kept behind level 0); formats L8, A8L8,
  // A8R8G8B8, X8R8G8B8. With shared_handle (9Ex, default pool): *shared_handle 0 creates a
  // shareable texture and returns its handle there; a non-zero value opens that texture.
  hresult create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, d3d9_texture** texture, uint32_t* shared_handle);
  // 9Ex only: CreateTexture in the system pool with the caller's pixels as the shared handle,
  // the way 9Ex wraps user memory: one level, rows of exactly width x bytes per pixel, the
  // memory staying the caller's and outliving the texture. D3DERR_INVALIDCALL on a plain device.
  hresult create_texture_on_user_memory(uint32_t width, uint32_t height, uint32_t format, void* pixels,
                                        d3d9_texture** texture);
  // Formats A8R8G8B8, X8R8G8B8, NV12 and the FOURCC formats YUY2, UYVY (even width), YV12, I420,
  // IYUV (even width and height); a format the adapter refuses (adapter_config) answers
  // D3DERR_NOTAVAILABLE.
  hresult create_offscreen_plain_surface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                         d3d9_surface** surface, uint32_t* shared_handle);
  hresult create_vertex_buffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               d3d9_vertex_buffer** out, uint32_t* shared_handle);
  hresult create_pixel_shader(const void* code, d3d9_pixel_shader** out);
  hresult update_texture(d3d9_texture* src, d3d9_texture* dst);
  // Copies (and scales, by the filter's sampling) src_rect of src to dst_rect of dst; converts
  // NV12 to A8R8G8B8/X8R8G8B8. Null rectangles mean the whole surface.
  hresult stretch_rect(d3d9_surface* src, const rect* src_rect, d3d9_surface* dst, const rect* dst_rect,
                       uint32_t filter);
  // Copies a render target into a system-memory surface of the same size and format.
  hresult get_render_target_data(d3d9_surface* render_target, d3d9_surface* dst);

  hresult set_pixel_shader(d3d9_pixel_shader* shader);
  hresult set_pixel_shader_constant_f(uint32_t start, const float* data, uint32_t count);
  hresult set_render_state(uint32_t state, uint32_t value);
  hresult set_sampler_state(uint32_t stage, uint32_t type, uint32_t value);
  hresult set_texture(uint32_t stage, d3d9_texture* texture);
  hresult set_stream_source(uint32_t stream, d3d9_vertex_buffer* buffer, uint32_t offset, uint32_t stride);
  hresult set_fvf(uint32_t fvf);
  hresult draw_primitive(uint32_t type, uint32_t start, uint32_t count);
  hresult draw_primitive_up(uint32_t type, uint32_t count, const void* data, uint32_t stride);

  uint64_t luid() const;
  // Test hook: the device is lost; a plain device answers DEVICELOST, then DEVICENOTRESET
  // from TestCooperativeLevel, until a reset succeeds.
  void inject_device_loss();

 protected:
  friend class d3d9_surface;
  friend class d3d9_texture;
  friend class d3d9_vertex_buffer;
  friend class d3d9_pixel_shader;
  friend class direct3d9;
  friend class direct3d9ex;
  d3d9_device();
  ~d3d9_device() override;
  hresult make_back_buffer();
  hresult do_reset(present_parameters* params, bool ex);
  hresult do_present(const rect* src, const rect* dst, uintptr_t window);
  std::shared_ptr<device_state> state_;
  std::unique_ptr<d3d9_pipeline> pipe_;
  present_parameters params_;
  d3d9_caps caps_;
  bool ex_ = false;
  bool in_scene_ = false;
  d3d9_surface* back_buffer_ = nullptr;
  std::vector<uint32_t> refused_formats_;  // of its adapter: FOURCC surfaces it cannot make
};

class d3d9ex_device : public d3d9_device {
 public:
  // A device without a window (the accelerated frames' allocators).
  static hresult create(d3d9ex_device** device);

  hresult reset_ex(present_parameters* params, const void* fullscreen_mode);
  hresult present_ex(const rect* src, const rect* dst, uintptr_t window, const void* dirty_region, uint32_t flags);
  // s_ok, or d3derr_devicelost after a loss (or a scripted "CheckDeviceState" code).
  hresult check_device_state(uintptr_t window = 0) const;

 private:
  friend class direct3d9;
  friend class direct3d9ex;
  d3d9ex_device();
  ~d3d9ex_device() override;
};

// IDirect3D9: the adapters of the machine as Direct3D 9 sees them.
class direct3d9 : public object {
 public:
  uint32_t get_adapter_count() const;
  uintptr_t get_adapter_monitor(uint32_t adapter) const;  // 0 for an unknown ordinal
  hresult get_adapter_identifier(uint32_t adapter, uint32_t flags, d3d9_adapter_identifier* out) const;
  hresult get_device_caps(uint32_t adapter, uint32_t type, d3d9_caps* caps) const;
  hresult check_device_format(uint32_t adapter, uint32_t type, uint32_t adapter_format, uint32_t usage,
                              uint32_t resource_type, uint32_t format) const;
  // The mode of the adapter's monitor: its size, 60 Hz and the adapter's display format.
  hresult get_adapter_display_mode(uint32_t adapter, d3d9_display_mode* mode) const;
  hresult create_device(uint32_t adapter, uint32_t type, uintptr_t focus, uint32_t flags, present_parameters* params,
                        d3d9_device** out);

 protected:
  friend direct3d9* direct3d_create9(uint32_t);
  friend hresult direct3d_create9ex(uint32_t, class direct3d9ex**);
  direct3d9() = default;
  hresult open_device(d3d9_device* device, uint32_t adapter, uint32_t type, present_parameters* params);
  // A new `Device` opened on the adapter; the call `call` can be made to fail for tests.
  template <class Device>
  hresult new_device(const char* call, uint32_t adapter, uint32_t type, present_parameters* params, Device** out);
};

class direct3d9ex : public direct3d9 {
 public:
  hresult create_device_ex(uint32_t adapter, uint32_t type, uintptr_t focus, uint32_t flags,
                           present_parameters* params, const void* fullscreen_mode, d3d9ex_device** out);
  // As get_adapter_display_mode; mode->size must be 24. rotation (may be null): 1, no rotation.
  hresult get_adapter_display_mode_ex(uint32_t adapter, d3d9_display_mode_ex* mode, uint32_t* rotation) const;

 private:
  friend hresult direct3d_create9ex(uint32_t, direct3d9ex**);
  direct3d9ex() = default;
};

// Direct3DCreate9 and Direct3DCreate9Ex (SDK version 32); also the "d3d9.dll" of
// register_cpu_device.
direct3d9* direct3d_create9(uint32_t sdk_version);
hresult direct3d_create9ex(uint32_t sdk_version, direct3d9ex** out);


// ---- Calls that fail or fault on request (tests) ----
//
// Calls are named after their Direct3D and DXGI names ("Present", "CreateTexture2D", "Map",
// "UpdateSubresource", "PSSetShaderResources", "Draw", "CreateSwapChain", "D3D11CreateDevice",
// "ResizeBuffers", "CreateBuffer", "CreatePixelShader", "Release", ...). A scripted call answers
// the given code the next `count` times, or raises a device fault: the call throws
// `device_fault`, which only the drawing code's guarded calls catch (as a structured-exception
// guard catches a driver's access violation).
struct device_fault {};
void inject_call_result(const std::string& call, hresult code, int count = 1);
void inject_call_fault(const std::string& call, int count = 1);
void clear_injections();
// Called with the name of every scripted-capable call as it starts (a test moves its fake clock
// inside a pass, say). Null turns it off.
void set_call_hook_for_testing(std::function<void(const char* call)> hook);
// Used by the calls: throws device_fault, or answers true with the scripted code.
bool take_injection(const char* call, hresult* code);

// ---- DXGI ----

constexpr uint32_t dxgi_present_test = 0x1;
constexpr uint32_t dxgi_mwa_no_window_changes = 0x1;
constexpr uint32_t dxgi_swap_effect_discard = 0;
constexpr uint32_t dxgi_usage_render_target_output = 0x20;

struct adapter_desc {
  std::string description;  // UTF-8 (the system's is UTF-16)
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  uint32_t sub_sys_id = 0;
  uint32_t revision = 0;
  uint64_t luid = 0;  // low 32 bits, then the high part
};

// A scripted adapter: its description and the monitors (plat::win HMONITOR values) its outputs
// show. The default machine has one adapter, "CPU device", driving every monitor.
struct adapter_config {
  adapter_desc desc;
  std::vector<uintptr_t> monitors;
  bool refuses_level_11_1 = false;  // D3D11CreateDevice answers E_INVALIDARG when 11.1 is listed
  // Direct3D 9: capabilities, the driver version of the identifier, and the texture formats
  // CheckDeviceFormat refuses.
  d3d9_caps caps9;
  uint64_t driver_version = 0;
  std::vector<uint32_t> refused_formats;
  uint32_t display_format = d3dfmt_x8r8g8b8;  // the format its display modes report
};
void set_adapters_for_testing(const std::vector<adapter_config>& adapters);
std::vector<adapter_config> adapters();

class dxgi_output : public object {
 public:
  uintptr_t monitor() const { return monitor_; }

 private:
  friend class dxgi_adapter;
  explicit dxgi_output(uintptr_t m) : monitor_(m) {}
  uintptr_t monitor_;
};

class dxgi_adapter : public object {
 public:
  hresult get_desc(adapter_desc* desc) const;
  // dxgi_error_not_found past the last output.
  hresult enum_outputs(uint32_t index, dxgi_output** output);

 private:
  friend class dxgi_factory;
  friend class d3d11_device;
  friend hresult d3d11_create_device(dxgi_adapter*, uint32_t, uint32_t, const uint32_t*, uint32_t, d3d11_device**,
                                     uint32_t*, d3d11_device_context**);
  explicit dxgi_adapter(adapter_config config) : config_(std::move(config)) {}
  adapter_config config_;
};

struct swap_chain_desc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = dxgi_format_b8g8r8a8_unorm;
  uint32_t sample_count = 1;
  uint32_t buffer_usage = dxgi_usage_render_target_output;
  uint32_t buffer_count = 1;
  uintptr_t output_window = 0;  // plat::win::hwnd
  bool windowed = true;
  uint32_t swap_effect = dxgi_swap_effect_discard;
  uint32_t flags = 0;
};

class d3d11_texture2d;

// A windowed swap chain of one buffer: Present copies the back buffer into the window's surface.
class dxgi_swap_chain : public object {
 public:
  // s_ok, dxgi_status_occluded, or a scripted code; dxgi_present_test copies nothing.
  hresult present(uint32_t sync_interval, uint32_t flags);
  hresult resize_buffers(uint32_t count, uint32_t width, uint32_t height, uint32_t format, uint32_t flags);
  hresult get_buffer(uint32_t index, d3d11_texture2d** texture);

 private:
  friend class dxgi_factory;
  dxgi_swap_chain() = default;
  ~dxgi_swap_chain() override;
  class d3d11_device* device_ = nullptr;  // referenced
  swap_chain_desc desc_;
  d3d11_texture2d* buffer_ = nullptr;
};

class d3d11_device;

class dxgi_factory : public object {
 public:
  hresult enum_adapters(uint32_t index, dxgi_adapter** adapter);
  hresult create_swap_chain(d3d11_device* device, const swap_chain_desc& desc, dxgi_swap_chain** out);
  hresult make_window_association(uintptr_t window, uint32_t flags);

 private:
  friend hresult create_dxgi_factory(dxgi_factory** out);
  dxgi_factory() = default;
};

hresult create_dxgi_factory(dxgi_factory** out);

// ---- Direct3D 11 device creation on an adapter ----

constexpr uint32_t d3d_driver_type_unknown = 0;
constexpr uint32_t d3d_driver_type_hardware = 1;
constexpr uint32_t d3d_feature_level_10_0 = 0xA000;
constexpr uint32_t d3d_feature_level_10_1 = 0xA100;
constexpr uint32_t d3d_feature_level_11_0 = 0xB000;
constexpr uint32_t d3d_feature_level_11_1 = 0xB100;

// D3D11CreateDevice: the adapter (null: the first one, with driver type hardware), the feature
// levels asked for (the device answers 11.0 when listed, else the highest listed it supports).
hresult d3d11_create_device(dxgi_adapter* adapter, uint32_t driver_type, uint32_t flags, const uint32_t* levels,
                            uint32_t level_count, d3d11_device** device, uint32_t* level,
                            d3d11_device_context** context);

// Registers the CPU device as the system's "d3d11.dll" (D3D11CreateDevice), "dxgi.dll"
// (CreateDXGIFactory), "d3d9.dll" (Direct3DCreate9, Direct3DCreate9Ex) and "dwmapi.dll"
// (DwmIsCompositionEnabled, answered by plat::win). Without it those modules do not load, as on
// a machine without Direct3D.
void register_cpu_device();
// Registers it when the environment asks for it (PLAT_GPU=cpu); true when it did.
bool register_cpu_device_if_asked();

// ---- Direct3D 11 pipeline ----

constexpr uint32_t d3d11_bind_vertex_buffer = 0x1;
constexpr uint32_t d3d11_bind_constant_buffer = 0x4;
constexpr uint32_t d3d11_bind_unordered_access = 0x80;
constexpr uint32_t d3d11_resource_misc_generate_mips = 0x1;
constexpr uint32_t d3d11_filter_min_mag_mip_point = 0;
constexpr uint32_t d3d11_filter_min_mag_mip_linear = 0x15;
constexpr uint32_t d3d11_primitive_topology_trianglestrip = 5;

struct buffer_desc {
  uint32_t byte_width = 0;
  uint32_t usage = d3d11_usage_default;
  uint32_t bind_flags = 0;
  uint32_t cpu_access_flags = 0;
};

struct sampler_desc {
  uint32_t filter = d3d11_filter_min_mag_mip_linear;
  uint32_t address_u = 3, address_v = 3, address_w = 3;  // clamp
};

struct rasterizer_desc {
  bool scissor_enable = false;
};

struct blend_desc {
  bool blend_enable = false;  // premultiplied "over": one, inverse source alpha
};

struct viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

// The 40-byte vertex every quad uses.
struct vertex {
  float position[4];
  float color[4];
  float texcoord[2];
};

class d3d11_buffer : public object {
 public:
  const buffer_desc& desc() const { return desc_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  friend class d3d11_device;
  friend class d3d11_device_context;
  d3d11_buffer(d3d11_device* device, const buffer_desc& desc);
  ~d3d11_buffer() override;
  d3d11_device* device_;
  buffer_desc desc_;
  std::vector<uint8_t> bytes_;
};

// Shader-resource, render-target and unordered-access views.
class d3d11_view : public object {
 public:
  enum kind_t { shader_resource, render_target, unordered_access };
  kind_t kind() const { return kind_; }
  uint32_t format() const { return format_; }
  d3d11_texture2d* texture() const { return texture_; }

 private:
  friend class d3d11_device;
  d3d11_view(kind_t kind, d3d11_texture2d* texture, uint32_t format);
  ~d3d11_view() override;
  kind_t kind_;
  d3d11_texture2d* texture_;  // referenced
  uint32_t format_;
};

class d3d11_state : public object {
 public:
  sampler_desc sampler;
  rasterizer_desc rasterizer;
  blend_desc blend;

 private:
  friend class d3d11_device;
  explicit d3d11_state(d3d11_device* device);
  ~d3d11_state() override;
  d3d11_device* device_;  // referenced
};
using d3d11_sampler_state = d3d11_state;
using d3d11_rasterizer_state = d3d11_state;
using d3d11_blend_state = d3d11_state;
using d3d11_input_layout = d3d11_state;

struct shader_code;

class d3d11_shader : public object {
 public:
  const shader_code* code() const { return code_; }

 private:
  friend class d3d11_device;
  d3d11_shader(d3d11_device* device, const shader_code* code);
  ~d3d11_shader() override;
  d3d11_device* device_;  // referenced
  const shader_code* code_;
};

// What a running pixel shader sees.
class pixel_input {
 public:
  float position[4];  // the pixel's centre in target pixels (Direct3D 9: the pixel's corner)
  float color[4];
  float texcoord[2];
  // Direct3D 9: texture-coordinate sets 0-2 of the vertex (set 0 equals texcoord).
  float texcoord_set[3][2];
  // Samples the view bound at `view_slot` with the sampler at `sampler_slot` (clamp addressing;
  // linear filtering at u W - 0.5, v H - 0.5), as RGBA.
  void sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const;
  // Reads texel (x, y) of a bound view (clamped), as RGBA.
  void load(uint32_t view_slot, int x, int y, float rgba[4]) const;
  // The bound pixel constant buffer at `slot` as floats (null when none is bound).
  const float* constants(uint32_t slot) const;
  uint32_t view_width(uint32_t view_slot) const;
  uint32_t view_height(uint32_t view_slot) const;

 private:
  friend class d3d11_device_context;
  friend struct d3d9_raster;
  const void* state_ = nullptr;
};

// What a compute shader group sees.
class compute_input {
 public:
  void load(uint32_t view_slot, int x, int y, float rgba[4]) const;
  // Writes one channel value of texel (x, y) of the unordered-access view at `slot`.
  void store(uint32_t uav_slot, int x, int y, float value) const;
  const int32_t* int_constants(uint32_t slot) const;

 private:
  friend class d3d11_device_context;
  const void* state_ = nullptr;
};

// The "byte code" of a shader: a descriptor naming the C++ function the device runs.
constexpr uint32_t shader_code_tag = 0x48535154u;  // "TQSH"
struct shader_code {
  uint32_t tag;
  uint32_t model;  // 0x40, 0x50 (Direct3D 11); 0x20, 0x30 (Direct3D 9 pixel shader versions)
  uint32_t id;
  void (*pixel)(const pixel_input& in, float out[4]);
  // Transforms one vertex with the vertex constant buffers (as floats, null when unbound).
  void (*vertex)(const float* const constants[2], const vertex& in, vertex* out);
  void (*compute)(const compute_input& in, uint32_t gx, uint32_t gy, uint32_t gz);
};
// The descriptor in code bytes, or null.
const shader_code* shader_code_of(const void* code, size_t size);

constexpr uint32_t d3d11_max_slots = 16;

// Test view of the shared-handle table: how many handles are registered now.
size_t shared_handle_count();

}  // namespace plat::gpu

PLAT_API_END

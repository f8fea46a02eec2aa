/*
 * Runs Direct3D 11 style devices, contexts and textures on the CPU, with the pixels in ordinary
 * memory blocks. A device checks a description, allocates through make_memory and wraps the result
 * in a texture; its context then updates, copies, maps or draws into that memory. Textures own
 * their memory by shared pointer, while a process-wide table of weak pointers turns a handle back
 * into the same memory, so two devices can see one surface. A device and its context share one
 * state object, whose lost flag makes calls on either refuse work.
 */
#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/gpu/video.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace plat::gpu {

namespace {

// Source of device ids: each new device takes the current value and adds one, so the first gets 1
// and no two devices share an id.
std::atomic<uint64_t> g_next_luid{1};

// Maps handles to shared memory. The slots are weak so that the table never keeps a surface alive;
// free_slots holds the indexes that a destroyed surface gave back. Take mu before touching either
// vector.
struct handle_table {
  std::mutex mu;
  std::vector<std::weak_ptr<surface_memory>> slots;
  std::vector<uint32_t> free_slots;
};

handle_table& table() {
  static handle_table* t = new handle_table;  // outlives every texture, also at exit
  return *t;
}

// Handles are small non-zero 32-bit values, as kernel handle values are.
uint32_t slot_to_handle(size_t slot) { return static_cast<uint32_t>((slot + 1) * 4); }
// Inverse of slot_to_handle: 4 gives slot 0 and 12 gives slot 2, while 0 and 3 are refused. It
// checks the form only, so callers still compare the slot with the table size.
bool handle_to_slot(uint32_t handle, size_t* slot) {
  if (handle == 0 || handle % 4 != 0) return false;
  *slot = handle / 4 - 1;
  return true;
}

}  // namespace

// Gives the memory a slot and writes the matching handle into it. The most recently freed slot is
// reused first, so a handle value can come back later for another surface. Only a weak pointer is
// overwritten under the lock, so no surface destructor, which takes the same mutex, can run here.
void register_shared(const std::shared_ptr<surface_memory>& memory) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  size_t slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
    t.slots[slot] = memory;
  } else {
    slot = t.slots.size();
    t.slots.push_back(memory);
  }
  memory->handle = slot_to_handle(slot);
}

// Returns a new owner of the memory behind a handle, or null when the handle is malformed, lies
// past the table or names a surface whose last owner is gone.
std::shared_ptr<surface_memory> open_shared(uint32_t handle) {
  size_t slot;
  if (!handle_to_slot(handle, &slot)) return nullptr;
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  if (slot >= t.slots.size()) return nullptr;
  // Locking the weak pointer tests for life and takes ownership in one step, so a surface dying on
  // another thread yields null and not a dangling pointer.
  return t.slots[slot].lock();
}

namespace {

// Formats outside this list return false and leave *out unset, so callers must test the result
// before they use the layout.
bool dxgi_layout(uint32_t format, layout* out) {
  switch (format) {
    case dxgi_format_b8g8r8a8_unorm: *out = layout::bgra; return true;
    case dxgi_format_r8g8b8a8_unorm: *out = layout::rgba; return true;
    case dxgi_format_nv12: *out = layout::nv12; return true;
    case dxgi_format_r8_unorm: *out = layout::r8; return true;
    case dxgi_format_r8g8_unorm: *out = layout::r8g8; return true;
    case dxgi_format_b8g8r8x8_unorm: *out = layout::bgrx; return true;
    default: return false;
  }
}

// Inverse of dxgi_layout, used to describe a surface opened by handle. There is no default label,
// so a compiler can warn when a new layout is not handled here.
uint32_t dxgi_format_of(layout l) {
  switch (l) {
    case layout::bgra: return dxgi_format_b8g8r8a8_unorm;
    case layout::rgba: return dxgi_format_r8g8b8a8_unorm;
    case layout::nv12: return dxgi_format_nv12;
    case layout::r8: return dxgi_format_r8_unorm;
    case layout::r8g8: return dxgi_format_r8g8_unorm;
    case layout::bgrx: return dxgi_format_b8g8r8x8_unorm;
    case layout::l8:
    case layout::a8l8:
    case layout::yuy2:
    case layout::uyvy:
    case layout::yv12:
    case layout::i420: return dxgi_format_unknown;  // Direct3D 9 only
  }
  return dxgi_format_unknown;
}

}  // namespace

// Direct3D 9 names list channels from the highest bits down, so A8R8G8B8 lies in little-endian
// memory as B, G, R, A and maps to bgra. I420 and IYUV are two codes for one layout.
bool d3d9_layout(uint32_t format, layout* out) {
  switch (format) {
    case d3dfmt_a8r8g8b8: *out = layout::bgra; return true;
    case d3dfmt_x8r8g8b8: *out = layout::bgrx; return true;
    case d3dfmt_nv12: *out = layout::nv12; return true;
    case d3dfmt_l8: *out = layout::l8; return true;
    case d3dfmt_a8l8: *out = layout::a8l8; return true;
    case d3dfmt_yuy2: *out = layout::yuy2; return true;
    case d3dfmt_uyvy: *out = layout::uyvy; return true;
    case d3dfmt_yv12: *out = layout::yv12; return true;
    case d3dfmt_i420:
    case d3dfmt_iyuv: *out = layout::i420; return true;
    default: return false;
  }
}

// Sizes must be whole chroma blocks. Packed 4:2:2 shares chroma between two pixels of a row, so
// only the width must be even; NV12 and the planar 4:2:0 layouts share it over 2 x 2 pixels, so
// both must be. YUY2 at 2 x 3 passes, NV12 at 7 x 8 does not.
bool valid_size(layout l, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return false;
  if (l == layout::yuy2 || l == layout::uyvy) return width % 2 == 0;
  return (l != layout::nv12 && !is_planar420(l)) || (width % 2 == 0 && height % 2 == 0);
}

// Row alignment in bytes for new NV12 memory; 0 and 1 both mean no padding. It is read at
// allocation, so a change leaves existing surfaces as they are.
std::atomic<uint32_t> g_nv12_pitch_alignment{0};

// Allocates zeroed memory for a width x height picture (valid_size); null when out of memory.
std::shared_ptr<surface_memory> make_memory(layout l, uint32_t width, uint32_t height) {
  // Both the object and its byte vector may throw when memory runs out; callers get null instead
  // and turn it into e_outofmemory.
  try {
    auto m = std::make_shared<surface_memory>();
    m->lay = l;
    m->width = width;
    m->height = height;
    m->pitch = width * bytes_per_pixel(l);
    const uint32_t align = g_nv12_pitch_alignment.load();
    // Rounds up to a multiple of align: a pitch of 16 with align 64 becomes (16 + 63) / 64 * 64 =
    // 64. The division form also works when align is not a power of two.
    if (l == layout::nv12 && align > 1) m->pitch = (m->pitch + align - 1) / align * align;
    // Widened to size_t before the multiplication, so a large surface can't overflow 32 bits.
    m->bytes.assign(size_t{m->pitch} * m->total_rows(), 0);
    return m;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Copies the rows of all planes, taking the smaller pitch so that neither a source row nor a
// destination row is overrun. For a 16 x 8 NV12 surface the data must hold 12 rows: 8 of luma,
// then 4 of interleaved chroma. Padding beyond the copied bytes keeps its old content.
void copy_rows(surface_memory& dst, const void* data, uint32_t row_pitch) {
  const auto* src = static_cast<const uint8_t*>(data);
  const uint32_t rows = dst.total_rows();
  const uint32_t n = std::min(dst.pitch, row_pitch);
  for (uint32_t y = 0; y < rows; ++y) std::memcpy(dst.row(y), src + size_t{y} * row_pitch, n);
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

namespace {

// BT.601 limited range, as display drivers convert NV12 for StretchRect.
void yuv_to_bgra(int y, int u, int v, uint8_t out[4]) {
  // The factors are scaled by 256, so adding 128 before the shift rounds to nearest. Y 81, U 90, V
  // 240 gives c 65, d -38, e 112: red is 65306 >> 8 = 255, green 2 >> 8 = 0, and blue -110 >> 8 =
  // -1, which clamps to 0.
  const int c = y - 16, d = u - 128, e = v - 128;
  out[0] = clamp_byte((298 * c + 516 * d + 128) >> 8);
  out[1] = clamp_byte((298 * c - 100 * d - 208 * e + 128) >> 8);
  out[2] = clamp_byte((298 * c + 409 * e + 128) >> 8);
  out[3] = 255;
}

}  // namespace

// The B, G, R, A bytes of pixel (x, y).
void read_bgra(const surface_memory& m, uint32_t x, uint32_t y, uint8_t out[4]) {
  // Has no bounds check: x and y must lie inside the surface, as texel_reader::fetch ensures by
  // clamping.
  switch (m.lay) {
    case layout::bgra:
      std::memcpy(out, m.row(y) + size_t{x} * 4, 4);
      return;
    case layout::rgba: {
      const uint8_t* p = m.row(y) + size_t{x} * 4;
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = p[3];
      return;
    }
    case layout::nv12: {
      // One U, V byte pair serves a 2 x 2 block, so x is rounded down to even and y halved: pixel
      // (5, 3) reads bytes 4 and 5 of chroma row 1.
      const uint8_t* uv = m.uv_row(y / 2) + (x & ~1u);
      yuv_to_bgra(m.row(y)[x], uv[0], uv[1], out);
      return;
    }
    case layout::bgrx:
      // The fourth byte of an X8 pixel carries no meaning, so it is skipped and the pixel reads as
      // opaque.
      std::memcpy(out, m.row(y) + size_t{x} * 4, 3);
      out[3] = 255;
      return;
    case layout::r8:
      out[0] = out[1] = 0;
      out[2] = m.row(y)[x];
      out[3] = 255;
      return;
    case layout::r8g8: {
      const uint8_t* p = m.row(y) + size_t{x} * 2;
      out[0] = 0;
      out[1] = p[1];
      out[2] = p[0];
      out[3] = 255;
      return;
    }
    case layout::l8:
      out[0] = out[1] = out[2] = m.row(y)[x];
      out[3] = 255;
      return;
    case layout::a8l8: {
      const uint8_t* p = m.row(y) + size_t{x} * 2;
      out[0] = out[1] = out[2] = p[0];
      out[3] = p[1];
      return;
    }
    case layout::yuy2:
    case layout::uyvy: {
      const uint8_t* p = m.row(y) + size_t{x & ~1u} * 2;  // the pixel pair
      // YUY2 stores Y0 U Y1 V and UYVY stores U Y0 V Y1. For x = 3 the pair starts at byte 4, and
      // the odd pixel takes the second luma byte: p[2] in YUY2, p[3] in UYVY.
      if (m.lay == layout::yuy2)
        yuv_to_bgra(p[(x & 1) * 2], p[1], p[3], out);
      else
        yuv_to_bgra(p[1 + (x & 1) * 2], p[0], p[2], out);
      return;
    }
    case layout::yv12:
    case layout::i420: {
      // Each chroma plane has half the pitch and half the height of the luma plane. At 4 x 4 with
      // pitch 4, luma fills bytes 0 to 15, the first chroma plane starts at 16 and the second at
      // 20; pixel (3, 2) uses chroma index 1 * 2 + 1 = 3 in both.
      const size_t luma = size_t{m.pitch} * m.height, half = m.pitch / 2;
      const size_t chroma = size_t{y / 2} * half + x / 2, quarter = half * (m.height / 2);
      const uint8_t* first = m.bytes.data() + luma;  // U for I420, V for YV12
      const uint8_t* second = first + quarter;
      const uint8_t u = m.lay == layout::i420 ? first[chroma] : second[chroma];
      const uint8_t v = m.lay == layout::i420 ? second[chroma] : first[chroma];
      yuv_to_bgra(m.row(y)[x], u, v, out);
      return;
    }
  }
}

// Stores one pixel in the surface's own channel order, dropping channels that the layout lacks.
// Luminance layouts take the red value, and bgrx gets 255 in its spare byte.
void write_bgra(surface_memory& m, uint32_t x, uint32_t y, const uint8_t bgra[4]) {
  uint8_t* p = m.row(y) + size_t{x} * bytes_per_pixel(m.lay);
  switch (m.lay) {
    case layout::bgra: std::memcpy(p, bgra, 4); return;
    case layout::bgrx: std::memcpy(p, bgra, 3); p[3] = 255; return;
    case layout::rgba: p[0] = bgra[2]; p[1] = bgra[1]; p[2] = bgra[0]; p[3] = bgra[3]; return;
    case layout::r8: p[0] = bgra[2]; return;
    case layout::r8g8: p[0] = bgra[2]; p[1] = bgra[1]; return;
    case layout::l8: p[0] = bgra[2]; return;
    case layout::a8l8: p[0] = bgra[2]; p[1] = bgra[3]; return;
    case layout::nv12:
    case layout::yuy2:
    case layout::uyvy:
    case layout::yv12:
    case layout::i420: return;  // video surfaces are only read
  }
}

// Right and bottom are exclusive, and empty rectangles are refused. The signed tests come first:
// once left >= 0 and left < right hold, right is positive and the cast to unsigned keeps its
// value.
bool valid_rect(const rect& r, const surface_memory& m) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         static_cast<uint32_t>(r.right) <= m.width && static_cast<uint32_t>(r.bottom) <= m.height;
}

rect whole(const surface_memory& m) {
  return rect{0, 0, static_cast<int32_t>(m.width), static_cast<int32_t>(m.height)};
}

// Gives the slot back when the last owner goes; handle 0 means the memory was never registered.
// The slot can't be reused before this point, because it joins free_slots only here. The mutex is
// taken here, so code that holds it must not drop the last reference to a surface.
surface_memory::~surface_memory() {
  if (handle == 0) return;
  size_t slot;
  if (!handle_to_slot(handle, &slot)) return;
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  if (slot < t.slots.size()) {
    t.slots[slot].reset();
    t.free_slots.push_back(static_cast<uint32_t>(slot));
  }
}

// Counts living shared surfaces, not slots: the vector never shrinks, and freed slots stay in it
// as expired entries.
size_t shared_handle_count() {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  size_t n = 0;
  for (const auto& s : t.slots) n += s.expired() ? 0 : 1;
  return n;
}

uint32_t object::release() {
  // fetch_sub returns the count before the subtraction, so exactly one caller sees 0 left. The
  // result is kept in a local because the object may be gone when it is returned.
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

// Reads a texel as floats from 0 to 1. An unbound reader gives all zeros, and coordinates past the
// edge repeat the last column or row. The width - 1 relies on sizes never being 0, which
// valid_size ensures at creation.
void texel_reader::fetch(uint32_t x, uint32_t y, float rgba[4]) const {
  if (memory == nullptr) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  x = std::min(x, memory->width - 1);
  y = std::min(y, memory->height - 1);
  uint8_t bgra[4];
  read_bgra(*memory, x, y, bgra);
  rgba[0] = bgra[2] / 255.0f;
  rgba[1] = bgra[1] / 255.0f;
  rgba[2] = bgra[0] / 255.0f;
  rgba[3] = bgra[3] / 255.0f;
}

// Nearest-texel lookup without filtering. With width 4, u = 0.5 picks texel 2, and u = 1.0 gives
// 4, which fetch clamps to texel 3.
void texel_reader::sample(float u, float v, float rgba[4]) const {
  if (memory == nullptr) return fetch(0, 0, rgba);
  const float fx = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(memory->width);
  const float fy = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(memory->height);
  fetch(static_cast<uint32_t>(fx), static_cast<uint32_t>(fy), rgba);
}

// ---- Direct3D 11 ----

d3d11_texture2d::d3d11_texture2d(d3d11_device* device, const texture2d_desc& desc,
                                 std::shared_ptr<surface_memory> memory)
    : device_(device), desc_(desc), memory_(std::move(memory)) {
  // Each texture holds a reference to its device, so device_ stays valid until the texture's
  // destructor releases it.
  device_->add_ref();
}

d3d11_texture2d::~d3d11_texture2d() { device_->release(); }

void d3d11_texture2d::get_desc(texture2d_desc* desc) const { *desc = desc_; }

// The caller receives its own reference and must release it.
void d3d11_texture2d::get_device(d3d11_device** device) {
  device_->add_ref();
  *device = device_;
}

// Index 0 is the main memory and higher indexes are the further array slices. With three slices,
// index 2 gives slices_[1] and index 3 gives null. Testing 0 first keeps index - 1 from wrapping.
surface_memory* d3d11_texture2d::subresource(uint32_t index) const {
  if (index == 0) return memory_.get();
  return index - 1 < slices_.size() ? slices_[index - 1].get() : nullptr;
}

// A texture that was not created or opened as shared has handle 0; the caller then gets 0 together
// with e_invalidarg.
hresult d3d11_texture2d::get_shared_handle(uint32_t* handle) const {
  if (handle == nullptr) return e_invalidarg;
  *handle = memory_->handle;
  return memory_->handle != 0 ? s_ok : e_invalidarg;
}


// Copies a box between two textures of this context's device without scaling or converting. It has
// no return value, so a refused copy simply leaves the destination unchanged.
void d3d11_device_context::copy_subresource_region(d3d11_texture2d* dst, uint32_t dst_subresource, uint32_t x,
                                                   uint32_t y, uint32_t z, d3d11_texture2d* src,
                                                   uint32_t src_subresource, const box* src_box) {
  if (dst == nullptr || src == nullptr || state_->lost.load()) return;
  if (z != 0) return;
  // Comparing the shared state objects tells whether both textures belong to the device behind
  // this context.
  if (dst->device_->state_ != state_ || src->device_->state_ != state_) return;
  surface_memory* dm = dst->subresource(dst_subresource);
  const surface_memory* sm = src->subresource(src_subresource);
  if (dm == nullptr || sm == nullptr) return;
  surface_memory& d = *dm;
  const surface_memory& s = *sm;
  if (d.lay != s.lay) return;
  box b = src_box != nullptr ? *src_box : box{0, 0, 0, s.width, s.height, 1};
  if (b.left >= b.right || b.top >= b.bottom || b.right > s.width || b.bottom > s.height) return;
  const uint32_t w = b.right - b.left, h = b.bottom - b.top;
  // Written with subtractions because x + w could wrap around; the first two tests guarantee that
  // d.width - x and d.height - y don't.
  if (x > d.width || y > d.height || w > d.width - x || h > d.height - y) return;
  if (&d == &s) return;  // overlapping copies are not allowed
  if (s.lay == layout::nv12) {
    // The OR has its low bit set when any of the six values is odd. An odd offset or size would
    // split a 2 x 2 chroma block.
    if ((b.left | b.top | w | h | x | y) & 1) return;
    for (uint32_t r = 0; r < h; ++r) std::memcpy(d.row(y + r) + x, s.row(b.top + r) + b.left, w);
    // Chroma rows hold interleaved U and V, so they are as wide in bytes as luma rows but half as
    // many: a 4 x 4 copy moves 4 luma rows and 2 chroma rows.
    for (uint32_t r = 0; r < h / 2; ++r) {
      std::memcpy(d.uv_row(y / 2 + r) + x, s.uv_row(b.top / 2 + r) + b.left, w);
    }
    return;
  }
  for (uint32_t r = 0; r < h; ++r) {
    const size_t bpp = bytes_per_pixel(s.lay);
    std::memcpy(d.row(y + r) + x * bpp, s.row(b.top + r) + b.left * bpp, w * bpp);
  }
}

// Compares sizes here and leaves the other checks, such as equal layouts and the lost flag, to
// copy_subresource_region.
void d3d11_device_context::copy_resource(d3d11_texture2d* dst, d3d11_texture2d* src) {
  if (dst == nullptr || src == nullptr) return;
  if (dst->memory_->width != src->memory_->width || dst->memory_->height != src->memory_->height) return;
  copy_subresource_region(dst, 0, 0, 0, 0, src, 0, nullptr);
}

void d3d11_device_context::update_subresource(d3d11_texture2d* dst, uint32_t subresource, const void* data,
                                              uint32_t row_pitch) {
  if (dst == nullptr || data == nullptr || state_->lost.load()) return;
  surface_memory* m = dst->subresource(subresource);
  // Only default-usage textures are updated this way. The source pitch is compared with the
  // visible row, not with the surface pitch, which alignment may have made larger.
  if (m == nullptr || dst->desc_.usage != d3d11_usage_default || row_pitch < m->width * bytes_per_pixel(m->lay)) return;
  copy_rows(*m, data, row_pitch);
}

// Hands out a pointer straight into the texture's memory, so there is no copy to write back. Bad
// arguments are reported before device loss, and loss before an injected result.
hresult d3d11_device_context::map(d3d11_texture2d* texture, uint32_t subresource, uint32_t map_type, uint32_t,
                                  mapped_subresource* mapped) {
  if (texture == nullptr || mapped == nullptr || subresource != 0) return e_invalidarg;
  if (state_->lost.load()) return dxgi_error_device_removed;
  hresult injected;
  if (take_injection("Map", &injected)) return injected;
  const texture2d_desc& d = texture->desc_;
  const bool wants_read = map_type == d3d11_map_read || map_type == d3d11_map_read_write;
  // Every type except a pure read counts as a write, including discard.
  const bool wants_write = map_type != d3d11_map_read;
  bool allowed = false;
  // Staging textures need the CPU flag for each direction wanted, so read_write needs both, and
  // they refuse discard. Dynamic textures accept only discard. Default and immutable textures
  // can't be mapped at all.
  if (d.usage == d3d11_usage_staging) {
    allowed = (!wants_read || (d.cpu_access_flags & d3d11_cpu_access_read)) &&
              (!wants_write || (d.cpu_access_flags & d3d11_cpu_access_write)) && map_type != d3d11_map_write_discard;
  } else if (d.usage == d3d11_usage_dynamic) {
    allowed = map_type == d3d11_map_write_discard && (d.cpu_access_flags & d3d11_cpu_access_write);
  }
  if (!allowed) return e_invalidarg;
  mapped->data = texture->memory_->bytes.data();
  mapped->row_pitch = texture->memory_->pitch;
  mapped->depth_pitch = static_cast<uint32_t>(texture->memory_->bytes.size());
  return s_ok;
}

void d3d11_device_context::unmap(d3d11_texture2d*, uint32_t) {}

// Runs the shader once for each pixel of the viewport that lies on the target. The shader gets
// coordinates relative to the target, not to the viewport, and a viewport wholly outside runs it
// zero times.
void d3d11_device_context::draw(d3d11_texture2d* target, const rect& viewport, const pixel_shader& shader) {
  if (target == nullptr || !shader || state_->lost.load()) return;
  if (!(target->desc_.bind_flags & d3d11_bind_render_target)) return;
  surface_memory& m = *target->memory_;
  if (m.lay == layout::nv12) return;
  const rect whole_target = whole(m);
  rect r{std::max(viewport.left, 0), std::max(viewport.top, 0), std::min(viewport.right, whole_target.right),
         std::min(viewport.bottom, whole_target.bottom)};
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      // A shader that leaves the output untouched paints opaque black.
      float rgba[4] = {0, 0, 0, 1};
      shader(static_cast<uint32_t>(x), static_cast<uint32_t>(y), rgba);
      // Adding 0.5 rounds to nearest, so a byte read through texel_reader survives the trip: 6 /
      // 255 * 255 + 0.5 truncates to 6. Values outside 0 to 1 are clamped.
      const uint8_t bgra[4] = {clamp_byte(static_cast<int>(rgba[2] * 255.0f + 0.5f)),
                               clamp_byte(static_cast<int>(rgba[1] * 255.0f + 0.5f)),
                               clamp_byte(static_cast<int>(rgba[0] * 255.0f + 0.5f)),
                               clamp_byte(static_cast<int>(rgba[3] * 255.0f + 0.5f))};
      write_bgra(m, static_cast<uint32_t>(x), static_cast<uint32_t>(y), bgra);
    }
  }
}

d3d11_device::d3d11_device() : state_(std::make_shared<device_state>()), context_(nullptr) {
  state_->luid = g_next_luid.fetch_add(1);
  // The context receives the state but no reference to the device, so the two don't keep each
  // other alive in a cycle.
  context_ = new d3d11_device_context(state_);
}

// Drops only the device's own reference; a context that a caller still holds lives on with the
// shared state.
d3d11_device::~d3d11_device() { context_->release(); }


// Either out pointer may be null. The context is fetched before the device may be released, so a
// caller who asks only for the context still gets a live one.
hresult d3d11_device::create(d3d11_device** device, d3d11_device_context** context) {
  auto* dev = new (std::nothrow) d3d11_device();
  if (dev == nullptr) return e_outofmemory;
  if (context != nullptr) dev->get_immediate_context(context);
  if (device != nullptr) {
    *device = dev;
  } else {
    dev->release();
  }
  return s_ok;
}

hresult d3d11_device::create_texture2d(const texture2d_desc& desc, const subresource_data* initial,
                                       d3d11_texture2d** texture) {
  if (texture == nullptr) return e_invalidarg;
  *texture = nullptr;
  if (state_->lost.load()) return dxgi_error_device_removed;
  layout l;
  if (!dxgi_layout(desc.format, &l)) return e_invalidarg;
  // A mip chain is built only when the generate flag is set on a non-NV12 texture that can be both
  // drawn to and sampled. Without it mip_levels must be exactly 1.
  const bool chain = (desc.misc_flags & d3d11_resource_misc_generate_mips) && l != layout::nv12 &&
                     (desc.bind_flags & d3d11_bind_render_target) && (desc.bind_flags & d3d11_bind_shader_resource);
  // Texture arrays (video decoder targets) have one mip level and are not shared.
  const bool array = desc.array_size > 1 && desc.array_size <= 64 && desc.mip_levels == 1 && !chain &&
                     !(desc.misc_flags & d3d11_resource_misc_shared);
  if ((desc.mip_levels != 1 && !chain) || (desc.array_size != 1 && !array) || desc.sample_count != 1 ||
      desc.sample_quality != 0) {
    return e_invalidarg;
  }
  hresult injected;
  if (take_injection("CreateTexture2D", &injected)) return injected;
  // Immutable textures can't be filled later, so their data must come with the call.
  if (desc.usage == d3d11_usage_immutable && (initial == nullptr || initial->data == nullptr)) return e_invalidarg;
  if (desc.usage == d3d11_usage_staging && desc.bind_flags != 0) return e_invalidarg;
  if ((desc.misc_flags & d3d11_resource_misc_shared) && desc.usage != d3d11_usage_default) return e_invalidarg;
  if (!valid_size(l, desc.width, desc.height)) return e_invalidarg;
  auto memory = make_memory(l, desc.width, desc.height);
  if (memory == nullptr) return e_outofmemory;
  if (initial != nullptr && initial->data != nullptr) {
    if (initial->row_pitch < memory->pitch) return e_invalidarg;
    copy_rows(*memory, initial->data, initial->row_pitch);
  }
  // Registered only after the initial data is in place, so nobody can open the handle and see
  // half-filled pixels. If a later step fails, dropping the memory frees the slot again.
  if (desc.misc_flags & d3d11_resource_misc_shared) register_shared(memory);
  std::vector<std::shared_ptr<surface_memory>> mips;
  if (chain) {
    uint32_t w = desc.width, h = desc.height, n = 1;
    // Halves each side down to 1 x 1 or to the requested count, where 0 asks for the full chain. 8
    // x 2 adds 4 x 1, 2 x 1 and 1 x 1; n starts at 1 for the top level.
    while ((w > 1 || h > 1) && (desc.mip_levels == 0 || n < desc.mip_levels)) {
      w = std::max(w / 2, 1u);
      h = std::max(h / 2, 1u);
      auto level = make_memory(l, w, h);
      if (level == nullptr) return e_outofmemory;
      mips.push_back(std::move(level));
      ++n;
    }
  }
  std::vector<std::shared_ptr<surface_memory>> slices;
  // Starts at 1 because the main memory already serves as slice 0.
  for (uint32_t i = 1; array && i < desc.array_size; ++i) {
    auto slice = make_memory(l, desc.width, desc.height);
    if (slice == nullptr) return e_outofmemory;
    slices.push_back(std::move(slice));
  }
  auto* t = new (std::nothrow) d3d11_texture2d(this, desc, std::move(memory));
  if (t == nullptr) return e_outofmemory;
  t->mips_ = std::move(mips);
  t->slices_ = std::move(slices);
  // Reports the levels really made: a request for 0 on an 8 x 2 texture reads back as 4.
  t->desc_.mip_levels = static_cast<uint32_t>(t->mips_.size() + 1);
  *texture = t;
  return s_ok;
}

void d3d11_device::get_immediate_context(d3d11_device_context** context) {
  context_->add_ref();
  *context = context_;
}

// Wraps the same memory in a new texture, so writes through one device are seen by the other. The
// description is rebuilt from the memory and binds as shader resource only, so draw refuses an
// opened texture as its target.
hresult d3d11_device::open_shared_resource(uint32_t handle, d3d11_texture2d** texture) {
  if (texture == nullptr) return e_invalidarg;
  *texture = nullptr;
  if (state_->lost.load()) return dxgi_error_device_removed;
  auto memory = open_shared(handle);
  if (memory == nullptr) return e_invalidarg;
  texture2d_desc desc;
  desc.width = memory->width;
  desc.height = memory->height;
  desc.format = dxgi_format_of(memory->lay);
  desc.bind_flags = d3d11_bind_shader_resource;
  desc.misc_flags = d3d11_resource_misc_shared;
  auto* t = new (std::nothrow) d3d11_texture2d(this, desc, std::move(memory));
  if (t == nullptr) return e_outofmemory;
  *texture = t;
  return s_ok;
}

hresult d3d11_device::get_device_removed_reason() const {
  return state_->lost.load() ? state_->removed_reason.load() : s_ok;
}

uint64_t d3d11_device::luid() const { return state_->luid; }

// Sets the flag that the context sees too. Releasing objects doesn't look at it and goes on
// working.
void d3d11_device::inject_device_loss() { state_->lost.store(true); }

}  // namespace plat::gpu

namespace plat::gpu {
// Affects NV12 memory allocated after the call; 0 switches the padding off again.
void set_nv12_pitch_alignment_for_testing(uint32_t bytes) { g_nv12_pitch_alignment.store(bytes); }
}  // namespace plat::gpu

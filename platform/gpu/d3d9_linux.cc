// Direct3D 9 and 9Ex of the CPU device: the Direct3D 9 object over the scripted adapters (one
// ordinal per monitor of an adapter), windowed devices with a back buffer that Present copies
// into the window, textures in the default, managed and system pools, vertex buffers, and a
// pipeline of pre-transformed triangle strips with Direct3D 9's pixel centres, samplers, render
// states and pixel shaders given as C++ functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/win/win.h"

namespace plat::gpu {

namespace {

// The result get_render_target gives when no surface is bound as target.
constexpr hresult d3derr_notfound = static_cast<hresult>(0x88760866u);
// Bounds both the texture slots and the sampler state rows of the pipeline. A stage number given
// by a caller or a shader is compared with it before it indexes either array.
constexpr uint32_t kStages = 16;
constexpr uint32_t kSamplerStates = 14;
constexpr uint32_t kRenderStates = 256;
constexpr uint32_t kConstants = 256;

// One Direct3D 9 adapter number: a copy of the adapter's configuration together with the single
// monitor this number stands for.
struct ordinal {
  adapter_config adapter;
  uintptr_t monitor;
};

// Direct3D 9 sees one adapter per monitor an adapter drives.
std::vector<ordinal> ordinals() {
  // The position in this list is the adapter number callers pass in. With a first adapter driving
  // two monitors and a second driving one, numbers 0 and 1 both name the first adapter and 2 names
  // the second; an adapter without monitors gets no number. The list is rebuilt on each call and
  // holds copies, so callers keep it in a local while they use references into it.
  std::vector<ordinal> out;
  for (const adapter_config& a : adapters())
    for (uintptr_t m : a.monitors) out.push_back({a, m});
  return out;
}

// Asks the test script whether the named API call is to return a scripted result. The code is read
// only when this returns true, which is why callers can leave it uninitialised. Where the call
// sits among the argument checks decides which error wins.
bool injected(const char* call, hresult* code) { return take_injection(call, code); }

// The two formats accepted for the back buffer and for render-target textures.
bool is_render_format(uint32_t format) { return format == d3dfmt_a8r8g8b8 || format == d3dfmt_x8r8g8b8; }

}  // namespace

// ---- the pipeline state of a device ----

struct d3d9_pipeline {
  // The object pointers in this struct are borrowed: the setters take no reference. What keeps
  // them from dangling is that the destructor of each resource calls unbind, so a new kind of
  // bindable resource needs both a slot there and that call.
  d3d9_surface* target = nullptr;
  d3d9_viewport vp;
  d3d9_pixel_shader* ps = nullptr;
  float constants[kConstants][4] = {};
  uint32_t render_states[kRenderStates] = {};
  uint32_t sampler_states[kStages][kSamplerStates] = {};
  d3d9_texture* textures[kStages] = {};
  d3d9_vertex_buffer* stream = nullptr;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t fvf = 0;

  d3d9_pipeline() { defaults(); }
  // Resets bindings and states but leaves target and viewport alone; make_back_buffer sets those
  // two itself right after calling this.
  void defaults() {
    ps = nullptr;
    std::memset(constants, 0, sizeof constants);
    std::memset(render_states, 0, sizeof render_states);
    render_states[d3drs_srcblend] = d3dblend_one;
    render_states[d3drs_destblend] = d3dblend_zero;
    render_states[d3drs_cullmode] = 3;  // counter-clockwise
    render_states[d3drs_lighting] = 1;
    // Each row is zeroed first and then given its nonzero defaults. With the mip filter at none,
    // sampling stays on the base level even for a texture that has a mip chain.
    for (auto& stage : sampler_states) {
      std::memset(stage, 0, sizeof stage);
      stage[d3dsamp_addressu] = stage[d3dsamp_addressv] = stage[d3dsamp_addressw] = 1;  // wrap
      stage[d3dsamp_magfilter] = stage[d3dsamp_minfilter] = d3dtexf_point;
      stage[d3dsamp_mipfilter] = d3dtexf_none;
    }
    for (auto& t : textures) t = nullptr;
    stream = nullptr;
    offset = stride = fvf = 0;
  }
  // Called from resource destructors with the object being destroyed. The texture loop runs over
  // all the stages without stopping at a match, because one texture can be bound to several of
  // them.
  void unbind(const object* o) {
    if (target == o) target = nullptr;
    if (ps == o) ps = nullptr;
    if (stream == o) stream = nullptr;
    for (auto& t : textures)
      if (t == o) t = nullptr;
  }
};

// ---- resources ----

d3d9_surface::d3d9_surface(d3d9_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory,
                           d3d9_texture* owner, bool hold_device)
    : device_(device), owner_(owner), hold_device_(hold_device), desc_(desc), memory_(std::move(memory)) {
  // The back buffer is created with hold_device false. The device owns that surface, so a
  // reference back to the device would form a cycle and neither count could reach zero.
  if (hold_device_) device_->add_ref();
  // A surface that is a texture's level keeps the texture alive, so the caller may release the
  // texture first.
  if (owner_ != nullptr) owner_->add_ref();
  // default_resources is what a plain reset checks. A level surface is left out because its
  // texture is already counted, and the back buffer because it exists for as long as the device
  // does and would block each reset. The destructor tests the same condition, so the two must
  // change together.
  if (owner_ == nullptr && desc_.pool == d3dpool_default && hold_device_) device_->state_->default_resources++;
}

d3d9_surface::~d3d9_surface() {
  // The order matters: unbinding and the counter both go through device_, while the release at the
  // end may drop the last reference and destroy the device along with its pipeline and state.
  device_->pipe_->unbind(this);
  if (owner_ == nullptr && desc_.pool == d3dpool_default && hold_device_) device_->state_->default_resources--;
  if (owner_ != nullptr) owner_->release();
  if (hold_device_) device_->release();
}

hresult d3d9_surface::get_desc(surface_desc* desc) const {
  if (desc == nullptr) return d3derr_invalidcall;
  *desc = desc_;
  return s_ok;
}

// Succeeds only when the surface belongs to a 9Ex device; on a plain one the cast yields null and
// the call fails. On success the caller receives a reference of its own to release.
hresult d3d9_surface::get_device(d3d9ex_device** device) {
  if (device == nullptr) return d3derr_invalidcall;
  auto* ex = dynamic_cast<d3d9ex_device*>(device_);
  if (ex == nullptr) return d3derr_invalidcall;
  ex->add_ref();
  *device = ex;
  return s_ok;
}

hresult d3d9_surface::get_device(d3d9_device** device) {
  if (device == nullptr) return d3derr_invalidcall;
  device_->add_ref();
  *device = device_;
  return s_ok;
}

// Hands out the surface's own memory, the whole of it, with no staging copy. Render targets cannot
// be locked, and a lost device refuses the lock whatever the pool, unlike the texture version,
// which refuses only default-pool textures.
hresult d3d9_surface::lock_rect(locked_rect* locked, uint32_t) {
  if (locked == nullptr || (desc_.usage & d3dusage_rendertarget)) return d3derr_invalidcall;
  if (device_->state_->lost.load()) return d3derr_devicelost;
  hresult code;
  if (injected("LockRect", &code)) return code;
  locked->bits = memory_->bytes.data();
  locked->pitch = static_cast<int32_t>(memory_->pitch);
  return s_ok;
}

// Nothing to write back, since the locked pointer addressed the surface memory itself.
hresult d3d9_surface::unlock_rect() { return s_ok; }

d3d9_texture::d3d9_texture(d3d9_device* device, const surface_desc& desc, std::shared_ptr<surface_memory> memory)
    : device_(device), desc_(desc), memory_(std::move(memory)) {
  device_->add_ref();
  // This one count stands for the texture and all its level surfaces in the check made by
  // do_reset.
  if (desc_.pool == d3dpool_default) device_->state_->default_resources++;
  // A new system-memory texture is dirty all over.
  if (desc_.pool == d3dpool_systemmem) dirty_.push_back(whole(*memory_));
}

// Rectangles are appended without merging. Overlapping ones only make update_texture copy the same
// texels twice.
void d3d9_texture::mark_dirty(const rect& r) { dirty_.push_back(r); }

// The texels live either in the caller's buffer or in memory_. For a texture over user memory
// memory_->bytes holds nothing, so code that reads texels of such a texture must come through
// here.
uint8_t* d3d9_texture::bits() { return user_ != nullptr ? user_ : memory_->bytes.data(); }

// A null area marks the whole texture. The rectangle is validated at this point because
// update_texture later copies the marked rows with memcpy and does no bounds check of its own.
hresult d3d9_texture::add_dirty_rect(const rect* area) {
  if (desc_.pool != d3dpool_systemmem) return d3derr_invalidcall;
  hresult code;
  if (injected("AddDirtyRect", &code)) return code;
  if (area != nullptr && !valid_rect(*area, *memory_)) return d3derr_invalidcall;
  mark_dirty(area != nullptr ? *area : whole(*memory_));
  return s_ok;
}

d3d9_texture::~d3d9_texture() {
  // Same order as in the surface destructor: the device may go away with the release, so it comes
  // last.
  device_->pipe_->unbind(this);
  if (desc_.pool == d3dpool_default) device_->state_->default_resources--;
  device_->release();
}

// Textures over user memory are refused because a surface reads and writes memory_, which carries
// only the shape of such a texture. Otherwise the surface shares the texture's memory, so writes
// through one are seen through the other.
hresult d3d9_texture::get_surface_level(uint32_t level, d3d9_surface** surface) {
  if (surface == nullptr || level != 0 || user_ != nullptr) return d3derr_invalidcall;
  *surface = nullptr;
  hresult code;
  if (injected("GetSurfaceLevel", &code)) return code;
  auto* s = new (std::nothrow) d3d9_surface(device_, desc_, memory_, this);
  if (s == nullptr) return e_outofmemory;
  *surface = s;
  return s_ok;
}

hresult d3d9_texture::get_level_desc(uint32_t level, surface_desc* desc) const {
  if (desc == nullptr || level != 0) return d3derr_invalidcall;
  hresult code;
  if (injected("GetLevelDesc", &code)) return code;
  *desc = desc_;
  return s_ok;
}

hresult d3d9_texture::lock_rect(uint32_t level, locked_rect* locked, const rect* area, uint32_t flags) {
  if (locked == nullptr || level != 0) return d3derr_invalidcall;
  hresult code;
  if (injected("LockRect", &code)) return code;
  // System and managed textures can be locked as they are; a default-pool texture needs the
  // dynamic usage.
  const bool lockable = desc_.pool != d3dpool_default || (desc_.usage & d3dusage_dynamic);
  if (!lockable) return d3derr_invalidcall;
  // A lost device blocks only default-pool locks, so system-memory copies can still be filled
  // before the reset.
  if (device_->state_->lost.load() && desc_.pool == d3dpool_default) return d3derr_devicelost;
  size_t at = 0;
  if (area != nullptr) {
    if (!valid_rect(*area, *memory_)) return d3derr_invalidcall;
    // Byte offset of the area's top-left texel. With 4 bytes per pixel and a pitch of 256, an area
    // at left 4, top 2 starts at 2 * 256 + 4 * 4 = 528. The pitch returned stays that of the whole
    // texture, so the caller steps rows the same way for a partial lock.
    at = size_t(area->top) * memory_->pitch + size_t(area->left) * bytes_per_pixel(memory_->lay);
  }
  locked->bits = bits() + at;
  locked->pitch = static_cast<int32_t>(memory_->pitch);
  // The writes made through the pointer cannot be observed, so the lock itself counts as a change
  // and the mip chain is rebuilt at a later sampling.
  mips_stale_ = true;
  // Locking a system-memory texture marks the area for the next update_texture. With the no-dirty
  // flag the caller has to mark the changes through add_dirty_rect, or they are not copied.
  if (desc_.pool == d3dpool_systemmem && !(flags & d3dlock_no_dirty_update))
    mark_dirty(area != nullptr ? *area : whole(*memory_));
  return s_ok;
}

hresult d3d9_texture::unlock_rect(uint32_t level) {
  if (level != 0) return d3derr_invalidcall;
  hresult code;
  if (injected("UnlockRect", &code)) return code;
  return s_ok;
}

// The contents start as zeros, and the length is fixed for the life of the buffer.
d3d9_vertex_buffer::d3d9_vertex_buffer(d3d9_device* device, uint32_t length, uint32_t fvf, uint32_t pool)
    : device_(device), fvf_(fvf), pool_(pool), bytes_(length, 0) {
  device_->add_ref();
  if (pool_ == d3dpool_default) device_->state_->default_resources++;
}

d3d9_vertex_buffer::~d3d9_vertex_buffer() {
  device_->pipe_->unbind(this);
  if (pool_ == d3dpool_default) device_->state_->default_resources--;
  device_->release();
}

hresult d3d9_vertex_buffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
  if (data == nullptr) return d3derr_invalidcall;
  *data = nullptr;
  hresult code;
  if (injected("Lock", &code)) return code;
  // The size is compared with what is left after the offset instead of adding the two, since a
  // 32-bit sum could wrap. In a 64-byte buffer, offset 60 with size 8 fails because 8 > 4. A size
  // of 0 passes and gives the pointer at the offset.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return d3derr_invalidcall;
  *data = bytes_.data() + offset;
  return s_ok;
}

hresult d3d9_vertex_buffer::unlock() {
  hresult code;
  if (injected("Unlock", &code)) return code;
  return s_ok;
}

// The shader keeps a pointer to the code structure and calls through it on each pixel, so that
// structure has to outlive the shader.
d3d9_pixel_shader::d3d9_pixel_shader(d3d9_device* device, const shader_code* code) : device_(device), code_(code) {
  device_->add_ref();
}

d3d9_pixel_shader::~d3d9_pixel_shader() {
  device_->pipe_->unbind(this);
  device_->release();
}

// ---- the device ----

d3d9_device::d3d9_device() : state_(std::make_shared<device_state>()), pipe_(std::make_unique<d3d9_pipeline>()) {}

// The back buffer is released in the destructor body, while pipe_ and state_ still exist, because
// the surface's destructor reaches the pipeline through the device. Leaving it to a later stage of
// destruction would use freed members.
d3d9_device::~d3d9_device() {
  if (back_buffer_ != nullptr) {
    d3d9_surface* b = back_buffer_;
    back_buffer_ = nullptr;
    b->release();
  }
}

// Builds the back buffer described by params_, first filling in a missing format or size, and then
// resets the pipeline to it. The new surface is complete before the old one is touched, so a
// failure leaves the old back buffer and the bindings in place. params_ itself may have changed by
// then, which is why do_reset restores it.
hresult d3d9_device::make_back_buffer() {
  if (params_.back_buffer_format == d3dfmt_unknown) params_.back_buffer_format = d3dfmt_x8r8g8b8;
  if (!is_render_format(params_.back_buffer_format)) return d3derr_invalidcall;
  if (params_.back_buffer_width == 0 || params_.back_buffer_height == 0) {
    plat::win::rect client{0, 0, 0, 0};
    plat::win::get_client_rect(params_.device_window, &client);
    // Each zero dimension is taken from the window's client area on its own: a width of 0 and a
    // height of 200 over a 640 by 480 client give 640 by 200. The lower bound of 1 keeps a window
    // with an empty client area from giving a zero size.
    if (params_.back_buffer_width == 0) params_.back_buffer_width = std::max(client.right - client.left, 1);
    if (params_.back_buffer_height == 0) params_.back_buffer_height = std::max(client.bottom - client.top, 1);
  }
  layout l;
  d3d9_layout(params_.back_buffer_format, &l);
  if (!valid_size(l, params_.back_buffer_width, params_.back_buffer_height)) return d3derr_invalidcall;
  auto memory = make_memory(l, params_.back_buffer_width, params_.back_buffer_height);
  if (memory == nullptr) return e_outofmemory;
  surface_desc d{params_.back_buffer_format, d3dusage_rendertarget, d3dpool_default, params_.back_buffer_width,
                 params_.back_buffer_height};
  // No owner texture and no device reference: the device is the owner of this surface.
  auto* s = new (std::nothrow) d3d9_surface(this, d, std::move(memory), nullptr, false);
  if (s == nullptr) return e_outofmemory;
  // Releasing the old surface may run its destructor, which clears the pipeline's target if it was
  // bound. The new target is therefore assigned after this, not before.
  if (back_buffer_ != nullptr) back_buffer_->release();
  back_buffer_ = s;
  // Creation and reset both pass here, so after a successful reset the caller has to set shaders,
  // textures, states and the vertex stream again.
  pipe_->defaults();
  pipe_->target = back_buffer_;
  pipe_->vp = d3d9_viewport{0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
  return s_ok;
}

hresult d3d9_device::test_cooperative_level() {
  hresult code;
  if (injected("TestCooperativeLevel", &code)) return code;
  return state_->lost.load() ? d3derr_devicenotreset : s_ok;
}

// Common part of reset and reset_ex. The parameters go both ways: on success the caller gets them
// back with the sizes, format and window that were filled in, and on failure the caller's copy is
// unchanged.
hresult d3d9_device::do_reset(present_parameters* params, bool ex) {
  if (params == nullptr || !params->windowed) return d3derr_invalidcall;
  // A plain device is reset only once every default-pool resource is gone.
  if (!ex && state_->default_resources.load() > 0) return d3derr_invalidcall;
  // A reset between begin_scene and end_scene is refused.
  if (in_scene_) return d3derr_invalidcall;
  const present_parameters saved = params_;
  params_ = *params;
  // A zero window means the device keeps presenting to the one it already had. This must precede
  // make_back_buffer, which measures that window when a size is missing.
  if (params_.device_window == 0) params_.device_window = saved.device_window;
  const hresult hr = make_back_buffer();
  if (failed(hr)) {
    params_ = saved;
    return hr;
  }
  *params = params_;
  // The loss is cleared only once the new back buffer exists, so a failed reset leaves a lost
  // device lost.
  state_->lost.store(false);
  return s_ok;
}

hresult d3d9_device::reset(present_parameters* params) {
  hresult code;
  if (injected("Reset", &code)) return code;
  return do_reset(params, false);
}

// Copies the back buffer, or a part of it, into a window. A zero window stands for the device
// window. A 9Ex device made by d3d9ex_device::create has no back buffer until a reset gives it
// one, and presenting fails until then.
hresult d3d9_device::do_present(const rect* src, const rect* dst, uintptr_t window) {
  if (state_->lost.load()) return d3derr_devicelost;
  if (back_buffer_ == nullptr) return d3derr_invalidcall;
  if (window == 0) window = params_.device_window;
  if (!plat::win::is_window(window)) return d3derr_invalidcall;
  const surface_memory& m = *back_buffer_->memory_;
  rect s = src != nullptr ? *src : whole(m);
  // The source is cut at the right and bottom edges of the back buffer. If nothing remains, the
  // call succeeds without touching the window.
  s.right = std::min(s.right, static_cast<int32_t>(m.width));
  s.bottom = std::min(s.bottom, static_cast<int32_t>(m.height));
  if (s.left >= s.right || s.top >= s.bottom) return s_ok;
  // Only the top-left corner of dst is passed on; its width and height have no effect.
  return blit_to_window(m, s, window, dst != nullptr ? dst->left : 0, dst != nullptr ? dst->top : 0);
}

hresult d3d9_device::present(const rect* src, const rect* dst, uintptr_t window, const void*) {
  hresult code;
  if (injected("Present", &code)) return code;
  return do_present(src, dst, window);
}

hresult d3d9_device::get_device_caps(d3d9_caps* caps) const {
  if (caps == nullptr) return d3derr_invalidcall;
  hresult code;
  if (injected("GetDeviceCaps", &code)) return code;
  *caps = caps_;
  return s_ok;
}

// The caller gets a new reference on the device's single back buffer, so only chain 0 and index 0
// exist.
hresult d3d9_device::get_back_buffer(uint32_t swap_chain, uint32_t index, uint32_t, d3d9_surface** out) {
  if (out == nullptr || swap_chain != 0 || index != 0) return d3derr_invalidcall;
  *out = back_buffer_;
  if (back_buffer_ == nullptr) return d3derr_invalidcall;
  back_buffer_->add_ref();
  return s_ok;
}

hresult d3d9_device::get_render_target(uint32_t index, d3d9_surface** out) {
  if (out == nullptr || index != 0) return d3derr_invalidcall;
  *out = nullptr;
  hresult code;
  if (injected("GetRenderTarget", &code)) return code;
  if (pipe_->target == nullptr) return d3derr_notfound;
  pipe_->target->add_ref();
  *out = pipe_->target;
  return s_ok;
}

// The surface must have been created by this device with the render-target usage. Null is refused,
// so this call cannot leave the device without a target.
hresult d3d9_device::set_render_target(uint32_t index, d3d9_surface* surface) {
  if (index != 0 || surface == nullptr || !(surface->desc_.usage & d3dusage_rendertarget)) return d3derr_invalidcall;
  if (surface->device_ != this) return d3derr_invalidcall;
  hresult code;
  if (injected("SetRenderTarget", &code)) return code;
  pipe_->target = surface;
  // Binding a target resets the viewport to the full surface, so a custom viewport has to be set
  // after the target.
  pipe_->vp = d3d9_viewport{0, 0, surface->memory_->width, surface->memory_->height, 0.0f, 1.0f};
  return s_ok;
}

hresult d3d9_device::get_viewport(d3d9_viewport* vp) const {
  if (vp == nullptr) return d3derr_invalidcall;
  *vp = pipe_->vp;
  return s_ok;
}

hresult d3d9_device::set_viewport(const d3d9_viewport* vp) {
  if (vp == nullptr) return d3derr_invalidcall;
  hresult code;
  if (injected("SetViewport", &code)) return code;
  if (pipe_->target != nullptr) {
    const surface_memory& m = *pipe_->target->memory_;
    // The sums are made in 64 bits: with x at 0xFFFFFFFF and a width of 2 a 32-bit sum would wrap
    // to 1 and pass. Without a target nothing is compared, but binding one later replaces the
    // viewport anyway.
    if (uint64_t(vp->x) + vp->width > m.width || uint64_t(vp->y) + vp->height > m.height) return d3derr_invalidcall;
  }
  pipe_->vp = *vp;
  return s_ok;
}

namespace {

// Fills a rectangle clipped to the surface; an empty or inverted one writes nothing, which clear
// relies on. The colour is split from its low byte up, so 0xFF112233 becomes the bytes 33, 22, 11,
// FF in B, G, R, A order.
void fill(surface_memory& m, const rect& r, uint32_t argb) {
  const uint8_t bgra[4] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
  for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, int32_t(m.height)); ++y)
    for (int32_t x = std::max(r.left, 0); x < std::min(r.right, int32_t(m.width)); ++x)
      write_bgra(m, uint32_t(x), uint32_t(y), bgra);
}

}  // namespace

hresult d3d9_device::clear(uint32_t count, const rect* rects, uint32_t flags, uint32_t color, float, uint32_t) {
  hresult code;
  if (injected("Clear", &code)) return code;
  // The count and the array must agree: either both are absent, which clears the whole viewport,
  // or both are given.
  if ((count > 0) != (rects != nullptr)) return d3derr_invalidcall;
  // A lost device, a missing target or flags without the target bit count as success with nothing
  // done.
  if (state_->lost.load() || pipe_->target == nullptr || !(flags & d3dclear_target)) return s_ok;
  surface_memory& m = *pipe_->target->memory_;
  const d3d9_viewport& v = pipe_->vp;
  const rect view{int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
  if (count == 0) {
    fill(m, view, color);
    return s_ok;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Each rectangle is cut to the viewport. Over a viewport 100 wide at x 0, one from 90 to 120
    // fills 90 to 100; one entirely outside ends up inverted and fill skips it.
    const rect r{std::max(rects[i].left, view.left), std::max(rects[i].top, view.top),
                 std::min(rects[i].right, view.right), std::min(rects[i].bottom, view.bottom)};
    fill(m, r, color);
  }
  return s_ok;
}

// Unlike clear, this works on any default-pool surface of a non-video layout, bound or not,
// ignores the viewport, and refuses a rectangle that fails the bounds check instead of cutting it.
hresult d3d9_device::color_fill(d3d9_surface* surface, const rect* area, uint32_t color) {
  if (surface == nullptr || surface->desc_.pool != d3dpool_default) return d3derr_invalidcall;
  hresult code;
  if (injected("ColorFill", &code)) return code;
  if (state_->lost.load()) return d3derr_devicelost;
  surface_memory& m = *surface->memory_;
  if (is_video_layout(m.lay)) return d3derr_invalidcall;
  const rect r = area != nullptr ? *area : whole(m);
  if (!valid_rect(r, m)) return d3derr_invalidcall;
  fill(m, r, color);
  return s_ok;
}

// Scenes must alternate strictly with end_scene. The flag is consulted by these two calls and by
// do_reset; the draw calls do not look at it.
hresult d3d9_device::begin_scene() {
  hresult code;
  if (injected("BeginScene", &code)) return code;
  if (in_scene_) return d3derr_invalidcall;
  in_scene_ = true;
  return s_ok;
}

hresult d3d9_device::end_scene() {
  hresult code;
  if (injected("EndScene", &code)) return code;
  if (!in_scene_) return d3derr_invalidcall;
  in_scene_ = false;
  return s_ok;
}

namespace {
// Creates or opens the memory of a resource; *shared_handle 0 asks for a new shared one.
hresult memory_for(layout l, uint32_t width, uint32_t height, uint32_t pool, uint32_t* shared_handle,
                   std::shared_ptr<surface_memory>* out) {
  // Three cases follow from the handle pointer: null gives private memory, a pointer to 0 creates
  // memory and returns its new handle, and a pointer to another value opens existing memory.
  // Sharing is limited to the default pool.
  if (shared_handle != nullptr && pool != d3dpool_default) return d3derr_invalidcall;
  if (shared_handle != nullptr && *shared_handle != 0) {
    auto memory = open_shared(*shared_handle);
    // Opened memory has to match the requested layout and exact size, because the resource will
    // describe it with the requested values. Both resources then hold the same block, so a write
    // through one is visible through the other.
    if (memory == nullptr || memory->lay != l || memory->width != width || memory->height != height) {
      return d3derr_invalidcall;
    }
    *out = std::move(memory);
    return s_ok;
  }
  if (!valid_size(l, width, height)) return d3derr_invalidcall;
  auto memory = make_memory(l, width, height);
  if (memory == nullptr) return e_outofmemory;
  if (shared_handle != nullptr) {
    // Registration comes before the handle is read back and given to the caller.
    register_shared(memory);
    *shared_handle = memory->handle;
  }
  *out = std::move(memory);
  return s_ok;
}
}  // namespace

hresult d3d9_device::create_texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    uint32_t format, uint32_t pool, d3d9_texture** texture, uint32_t* shared_handle) {
  if (texture == nullptr) return d3derr_invalidcall;
  *texture = nullptr;
  hresult code;
  if (injected("CreateTexture", &code)) return code;
  if (state_->lost.load()) return d3derr_devicelost;
  layout l;
  const bool autogen = (usage & d3dusage_autogenmipmap) != 0;
  // One level is the normal request. Zero levels are taken only with automatic mipmaps, where the
  // chain is built here; a request for one level with that usage builds the chain as well.
  if (!(levels == 1 || (levels == 0 && autogen)) || !d3d9_layout(format, &l) || is_video_layout(l)) {
    return d3derr_invalidcall;
  }
  // The managed pool exists only on a plain device; a 9Ex device refuses it.
  if (pool > d3dpool_systemmem || (pool == d3dpool_managed && ex_)) return d3derr_invalidcall;
  // Render-target, dynamic and auto-mipmap textures must be in the default pool.
  if ((usage & (d3dusage_rendertarget | d3dusage_dynamic | d3dusage_autogenmipmap)) && pool != d3dpool_default) {
    return d3derr_invalidcall;
  }
  if ((usage & d3dusage_rendertarget) && !is_render_format(format)) return d3derr_invalidcall;
  if ((usage & d3dusage_dynamic) && ((usage & d3dusage_rendertarget) || !(caps_.caps2 & d3dcaps2_dynamictextures))) {
    return d3derr_invalidcall;
  }
  if (caps_.texture_caps & d3dptexturecaps_squareonly && width != height) return d3derr_invalidcall;
  if (caps_.texture_caps & d3dptexturecaps_pow2) {
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299 is
    // 296. On a device limited to powers of two, other sizes pass only if it has the conditional
    // capability and no automatic mipmaps are asked for.
    const bool pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    const bool conditional = (caps_.texture_caps & d3dptexturecaps_nonpow2conditional) && !autogen;
    if (!pow2 && !conditional) return d3derr_invalidcall;
  }
  std::shared_ptr<surface_memory> memory;
  const hresult hr = memory_for(l, width, height, pool, shared_handle, &memory);
  if (failed(hr)) return hr;
  std::vector<std::shared_ptr<surface_memory>> mips;
  // Allocates the levels below the base, which stays in the texture's own memory. A 5 by 3 texture
  // gets 2 by 1 and then 1 by 1. Only storage is made at this point; d3d9_raster::sample fills the
  // levels when they are needed.
  if (autogen) {
    uint32_t w = width, h = height;
    while (w > 1 || h > 1) {
      w = std::max(w / 2, 1u);
      h = std::max(h / 2, 1u);
      auto level = make_memory(l, w, h);
      if (level == nullptr) return e_outofmemory;
      mips.push_back(std::move(level));
    }
  }
  surface_desc desc{format, usage, pool, width, height};
  auto* t = new (std::nothrow) d3d9_texture(this, desc, std::move(memory));
  if (t == nullptr) return e_outofmemory;
  t->mips_ = std::move(mips);
  *texture = t;
  return s_ok;
}

// Wraps the caller's pixels as a system-memory texture without copying them. The texture does not
// own the buffer, so the caller keeps it valid while the texture can still be locked or used as an
// update source.
hresult d3d9_device::create_texture_on_user_memory(uint32_t width, uint32_t height, uint32_t format, void* pixels,
                                                   d3d9_texture** texture) {
  if (texture == nullptr) return d3derr_invalidcall;
  *texture = nullptr;
  hresult code;
  if (injected("CreateTexture", &code)) return code;
  layout l;
  if (!ex_ || pixels == nullptr || !d3d9_layout(format, &l) || is_video_layout(l) || !valid_size(l, width, height))
    return d3derr_invalidcall;
  if (state_->lost.load()) return d3derr_devicelost;
  // The texture's own memory only carries its shape; the texels are the caller's.
  auto memory = std::make_shared<surface_memory>();
  memory->lay = l;
  memory->width = width;
  memory->height = height;
  // The caller's rows must be packed without padding: 100 pixels of 4 bytes give a pitch of 400.
  memory->pitch = width * bytes_per_pixel(l);
  surface_desc desc{format, 0, d3dpool_systemmem, width, height};
  auto* t = new (std::nothrow) d3d9_texture(this, desc, std::move(memory));
  if (t == nullptr) return e_outofmemory;
  t->user_ = static_cast<uint8_t*>(pixels);
  *texture = t;
  return s_ok;
}

hresult d3d9_device::create_offscreen_plain_surface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                    d3d9_surface** surface, uint32_t* shared_handle) {
  if (surface == nullptr) return d3derr_invalidcall;
  *surface = nullptr;
  hresult code;
  if (injected("CreateOffscreenPlainSurface", &code)) return code;
  if (state_->lost.load()) return d3derr_devicelost;
  layout l;
  // Video layouts are allowed here although textures refuse them, while the two luminance layouts
  // are not.
  if (!d3d9_layout(format, &l) || l == layout::l8 || l == layout::a8l8) return d3derr_invalidcall;
  // The refused list was copied from the adapter when the device was opened, so a format can be
  // known and still be unavailable on this device.
  if (std::find(refused_formats_.begin(), refused_formats_.end(), format) != refused_formats_.end())
    return d3derr_notavailable;
  std::shared_ptr<surface_memory> memory;
  const hresult hr = memory_for(l, width, height, pool, shared_handle, &memory);
  if (failed(hr)) return hr;
  surface_desc desc{format, 0, pool, width, height};
  auto* s = new (std::nothrow) d3d9_surface(this, desc, std::move(memory));
  if (s == nullptr) return e_outofmemory;
  *surface = s;
  return s_ok;
}

hresult d3d9_device::create_vertex_buffer(uint32_t length, uint32_t, uint32_t fvf, uint32_t pool,
                                          d3d9_vertex_buffer** out, uint32_t* shared_handle) {
  if (out == nullptr || shared_handle != nullptr) return d3derr_invalidcall;
  *out = nullptr;
  hresult code;
  if (injected("CreateVertexBuffer", &code)) return code;
  if (state_->lost.load()) return d3derr_devicelost;
  // Buffers are limited to 1 << 20 bytes, that is 1 MiB.
  if (length == 0 || length > (1u << 20) || pool > d3dpool_systemmem || (pool == d3dpool_managed && ex_)) {
    return d3derr_invalidcall;
  }
  auto* b = new (std::nothrow) d3d9_vertex_buffer(this, length, fvf, pool);
  if (b == nullptr) return e_outofmemory;
  *out = b;
  return s_ok;
}

hresult d3d9_device::create_pixel_shader(const void* code, d3d9_pixel_shader** out) {
  if (out == nullptr) return d3derr_invalidcall;
  *out = nullptr;
  hresult scripted;
  if (injected("CreatePixelShader", &scripted)) return scripted;
  if (state_->lost.load()) return d3derr_devicelost;
  // The opaque pointer has to resolve to a known code structure that carries a pixel function;
  // anything else is refused before it is used.
  const shader_code* c = shader_code_of(code, sizeof(shader_code));
  if (c == nullptr || c->pixel == nullptr) return d3derr_invalidcall;
  // Models 0x20 and 0x30 against the device's pixel shader version (major.minor in the low word).
  const uint32_t version = caps_.pixel_shader_version & 0xFFFF;
  // Packs major and minor into one byte to compare with the shader's model. A low word of 0x0300
  // becomes 0x30 and 0x0200 becomes 0x20, so a 0x30 shader is refused on a device of the second
  // kind.
  const uint32_t device_model = ((version >> 8) << 4) | (version & 0xF);
  if (c->model < 0x20 || c->model > 0x30 || c->model > device_model) return d3derr_invalidcall;
  auto* s = new (std::nothrow) d3d9_pixel_shader(this, c);
  if (s == nullptr) return e_outofmemory;
  *out = s;
  return s_ok;
}

// Uploads from a system-memory texture to a default-pool one of the same layout and size, both
// from this device. The dirty list decides what is copied.
hresult d3d9_device::update_texture(d3d9_texture* src, d3d9_texture* dst) {
  if (src == nullptr || dst == nullptr) return d3derr_invalidcall;
  hresult code;
  if (injected("UpdateTexture", &code)) return code;
  if (src->desc_.pool != d3dpool_systemmem || dst->desc_.pool != d3dpool_default) return d3derr_invalidcall;
  if (src->device_ != this || dst->device_ != this) return d3derr_invalidcall;
  const surface_memory& s = *src->memory_;
  surface_memory& d = *dst->memory_;
  if (s.lay != d.lay || s.width != d.width || s.height != d.height) return d3derr_invalidcall;
  if (state_->lost.load()) return d3derr_devicelost;
  // Only what the source marked dirty is copied; the marks are then cleared.
  const uint8_t* from = src->bits();
  const uint32_t bpp = bytes_per_pixel(s.lay);
  for (const rect& r : src->dirty_)
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // One offset indexes both sides, so equal layout and size must also mean equal pitch.
      const size_t at = size_t(y) * s.pitch + size_t(r.left) * bpp;
      std::memcpy(d.bytes.data() + at, from + at, size_t(r.right - r.left) * bpp);
    }
  // The marks belong to the source and not to a pair of textures: a second update from it, even
  // into another texture, copies nothing until it is marked again. The failures above return
  // earlier and keep the marks.
  src->dirty_.clear();
  dst->mips_stale_ = true;
  return s_ok;
}

hresult d3d9_device::stretch_rect(d3d9_surface* src, const rect* src_rect, d3d9_surface* dst, const rect* dst_rect,
                                  uint32_t filter) {
  if (src == nullptr || dst == nullptr || filter > d3dtexf_linear) return d3derr_invalidcall;
  hresult code;
  if (injected("StretchRect", &code)) return code;
  if (state_->lost.load()) return d3derr_devicelost;
  if (src->device_ != this || dst->device_ != this) return d3derr_invalidcall;
  const surface_memory& s = *src->memory_;
  surface_memory& d = *dst->memory_;
  const rect sr = src_rect != nullptr ? *src_rect : whole(s);
  const rect dr = dst_rect != nullptr ? *dst_rect : whole(d);
  if (!valid_rect(sr, s) || !valid_rect(dr, d)) return d3derr_invalidcall;
  // Compares the memory and not the surface objects, which also catches two surfaces that share
  // one block.
  if (&s == &d) return d3derr_invalidcall;
  if (is_video_layout(d.lay)) {
    // Into a video surface only as a same-size copy of a whole surface of its layout.
    if (s.lay != d.lay || src_rect != nullptr || dst_rect != nullptr || s.width != d.width ||
        s.height != d.height) {
      return d3derr_invalidcall;
    }
    d.bytes = s.bytes;
    return s_ok;
  }
  // Point sampling: each destination pixel takes the source pixel under its centre.
  const uint64_t sw = static_cast<uint64_t>(sr.right - sr.left), sh = static_cast<uint64_t>(sr.bottom - sr.top);
  const uint64_t dw = static_cast<uint64_t>(dr.right - dr.left), dh = static_cast<uint64_t>(dr.bottom - dr.top);
  for (uint64_t y = 0; y < dh; ++y) {
    // The centre of row y is (2y + 1) / (2 * dh) of the way down, scaled to the source height.
    // Shrinking 4 rows to 2 reads rows 1 and 3; enlarging 2 rows to 4 reads 0, 0, 1, 1. The result
    // stays below sh, so no clamp is needed. The filter argument does not change this.
    const uint32_t sy = static_cast<uint32_t>(sr.top + (2 * y + 1) * sh / (2 * dh));
    for (uint64_t x = 0; x < dw; ++x) {
      const uint32_t sx = static_cast<uint32_t>(sr.left + (2 * x + 1) * sw / (2 * dw));
      uint8_t bgra[4];
      // Going through BGRA lets source and destination have different layouts.
      read_bgra(s, sx, sy, bgra);
      write_bgra(d, static_cast<uint32_t>(dr.left + x), static_cast<uint32_t>(dr.top + y), bgra);
    }
  }
  // Writing to a texture's level outdates its mip chain. The video branch returns without this,
  // which is fine because create_texture makes no textures of video layouts.
  if (dst->owner_ != nullptr) dst->owner_->mips_stale_ = true;
  return s_ok;
}

// Reads a surface back into a system-memory surface. There is no conversion or scaling, so layout
// and size must be equal.
hresult d3d9_device::get_render_target_data(d3d9_surface* render_target, d3d9_surface* dst) {
  if (render_target == nullptr || dst == nullptr) return d3derr_invalidcall;
  if (state_->lost.load()) return d3derr_devicelost;
  const surface_memory& s = *render_target->memory_;
  surface_memory& d = *dst->memory_;
  if (dst->desc_.pool != d3dpool_systemmem || s.lay != d.lay || s.width != d.width || s.height != d.height) {
    return d3derr_invalidcall;
  }
  d.bytes = s.bytes;
  return s_ok;
}

// Null is accepted and selects the fixed-function path in draw_strip.
hresult d3d9_device::set_pixel_shader(d3d9_pixel_shader* shader) {
  hresult code;
  if (injected("SetPixelShader", &code)) return code;
  pipe_->ps = shader;
  return s_ok;
}

hresult d3d9_device::set_pixel_shader_constant_f(uint32_t start, const float* data, uint32_t count) {
  // Counts registers of four floats. From start 250 a count of 6 fits the 256 registers and 7 does
  // not; subtracting instead of adding keeps a huge count from wrapping.
  if (data == nullptr || start > kConstants || count > kConstants - start) return d3derr_invalidcall;
  hresult code;
  if (injected("SetPixelShaderConstantF", &code)) return code;
  std::memcpy(pipe_->constants[start], data, sizeof(float) * 4 * count);
  return s_ok;
}

// Values are stored without being checked. Of these states draw_strip reads the blend switch and
// the two blend factors.
hresult d3d9_device::set_render_state(uint32_t state, uint32_t value) {
  if (state >= kRenderStates) return d3derr_invalidcall;
  hresult code;
  if (injected("SetRenderState", &code)) return code;
  pipe_->render_states[state] = value;
  return s_ok;
}

// The value is stored as given; sampling later compares it with the known filter values.
hresult d3d9_device::set_sampler_state(uint32_t stage, uint32_t type, uint32_t value) {
  if (stage >= kStages || type >= kSamplerStates) return d3derr_invalidcall;
  hresult code;
  if (injected("SetSamplerState", &code)) return code;
  pipe_->sampler_states[stage][type] = value;
  return s_ok;
}

hresult d3d9_device::set_texture(uint32_t stage, d3d9_texture* texture) {
  if (stage >= kStages) return d3derr_invalidcall;
  hresult code;
  if (injected("SetTexture", &code)) return code;
  // A texture over user memory is a system-memory one: it is never sampled.
  if (texture != nullptr && texture->user_ != nullptr) return d3derr_invalidcall;
  pipe_->textures[stage] = texture;
  return s_ok;
}

// Neither offset nor stride is checked here; draw_primitive and draw_strip test them against the
// buffer's size. Null unbinds the stream.
hresult d3d9_device::set_stream_source(uint32_t stream, d3d9_vertex_buffer* buffer, uint32_t offset, uint32_t stride) {
  if (stream != 0) return d3derr_invalidcall;
  hresult code;
  if (injected("SetStreamSource", &code)) return code;
  pipe_->stream = buffer;
  pipe_->offset = offset;
  pipe_->stride = stride;
  return s_ok;
}

// Any value is accepted here. An unsupported vertex format shows up as a failed draw, when decode
// rejects it.
hresult d3d9_device::set_fvf(uint32_t fvf) {
  hresult code;
  if (injected("SetFVF", &code)) return code;
  pipe_->fvf = fvf;
  return s_ok;
}

namespace {

// One decoded vertex: screen position, diffuse colour (RGBA) and up to three coordinate sets.
struct vertex9 {
  // The first 16 bytes of the vertex as they are: screen x and y, depth, and the reciprocal w.
  float pos[4];
  float color[4];
  float tex[3][2];
};

// Unpacks one vertex laid out as position, optional colour, then coordinate sets. With a diffuse
// colour and one set it needs 16 + 4 + 8 = 28 bytes; a larger stride is fine and the rest is
// ignored, a smaller one fails.
bool decode(uint32_t fvf, const uint8_t* p, uint32_t stride, vertex9* out) {
  if ((fvf & 0xE) != d3dfvf_xyzrhw) return false;  // pre-transformed positions only
  const uint32_t sets = (fvf >> d3dfvf_texcount_shift) & 0xF;
  const size_t need = 16 + ((fvf & d3dfvf_diffuse) ? 4 : 0) + size_t{sets} * 8;
  if (sets > 8 || stride < need) return false;
  std::memcpy(out->pos, p, 16);
  p += 16;
  // A vertex without a colour counts as opaque white, so modulating a texture by it changes
  // nothing.
  out->color[0] = out->color[1] = out->color[2] = out->color[3] = 1.0f;
  if (fvf & d3dfvf_diffuse) {
    // D3DCOLOR: bytes B, G, R, A.
    out->color[0] = p[2] / 255.0f, out->color[1] = p[1] / 255.0f, out->color[2] = p[0] / 255.0f;
    out->color[3] = p[3] / 255.0f;
    p += 4;
  }
  std::memset(out->tex, 0, sizeof out->tex);
  // Up to eight sets are accepted in the format, but only the first three are kept; sets that are
  // not present read as 0.
  for (uint32_t k = 0; k < sets; ++k) {
    if (k < 3) std::memcpy(out->tex[k], p, 8);
    p += 8;
  }
  return true;
}

// Only the alpha given by the caller takes part. Any factor without a case of its own acts as one,
// and so does d3dblend_one.
float blend_factor(uint32_t f, float src_alpha) {
  switch (f) {
    case d3dblend_zero: return 0.0f;
    case d3dblend_srcalpha: return src_alpha;
    case d3dblend_invsrcalpha: return 1.0f - src_alpha;
    default: return 1.0f;
  }
}

// What a pixel shader sees of the pipeline: textures, constants and sizes are looked up in the
// live state during the draw. lod is set for each triangle by draw_strip and used by the samples
// that follow.
struct raster9 final : pixel_source {
  const d3d9_pipeline* pipe;
  float lod = 0.0f;
  explicit raster9(const d3d9_pipeline* p) : pipe(p) {}
  const d3d9_texture* at(uint32_t stage) const { return stage < kStages ? pipe->textures[stage] : nullptr; }
  void sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const override;
  void load(uint32_t view_slot, int x, int y, float rgba[4]) const override {
    // An unbound stage, or one out of range, reads as zero in all four channels; sampling does the
    // same.
    const d3d9_texture* t = at(view_slot);
    if (t == nullptr) {
      rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
      return;
    }
    texel(t->memory(), 0, x, y, rgba);
  }
  // A slot beyond the last register gives null, which the calling side has to expect.
  const float* constants(uint32_t slot) const override { return slot < kConstants ? pipe->constants[slot] : nullptr; }
  void size(uint32_t view_slot, uint32_t* w, uint32_t* h) const override {
    const d3d9_texture* t = at(view_slot);
    *w = t != nullptr ? t->memory().width : 0;
    *h = t != nullptr ? t->memory().height : 0;
  }
};

}  // namespace

// Friend of d3d9_texture: sampling with the stage's filters over an automatic mip chain.
struct d3d9_raster {
  // Samples one stage, bringing the mip chain up to date first if needed. It lives in this struct
  // because it needs the texture's private members.
  static void sample(const d3d9_pipeline& p, uint32_t stage, float lod, float u, float v, float rgba[4]) {
    const d3d9_texture* t = stage < kStages ? p.textures[stage] : nullptr;
    if (t == nullptr) {
      rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
      return;
    }
    const uint32_t* s = p.sampler_states[stage];
    // A positive level of detail means the texture is shrunk on screen and picks the minification
    // filter; zero or less picks the magnification one.
    const bool minified = lod > 0.0f;
    const bool linear = (minified ? s[d3dsamp_minfilter] : s[d3dsamp_magfilter]) == d3dtexf_linear;
    const uint32_t mip = s[d3dsamp_mipfilter];
    auto* owner = const_cast<d3d9_texture*>(t);
    // The chain is rebuilt lazily, at the first sample after a change, so several locks or draws
    // in a row cost one rebuild. The const_cast is there because drawing sees its textures as
    // const.
    if (!owner->mips_.empty() && owner->mips_stale_) {
      generate_chain(*owner->memory_, owner->mips_);
      owner->mips_stale_ = false;
    }
    // An empty list with static lifetime lets levels be a reference in both cases, without copying
    // the vector of levels.
    static const std::vector<std::shared_ptr<surface_memory>> kNone;
    const auto& levels = mip == d3dtexf_none ? kNone : t->mips_;
    sample_chain(*t->memory_, levels, 0, linear, mip == d3dtexf_linear, lod, u, v, rgba);
  }
  static void mark_drawn(d3d9_surface* target) {
    if (target->owner_ != nullptr) target->owner_->mips_stale_ = true;
  }
  static hresult draw_strip(d3d9_pipeline& p, const device_state& state, uint32_t type, const uint8_t* bytes,
                            size_t size, uint32_t stride, uint32_t count);
  // Level of detail from the first coordinate set and the size of stage 0's texture. The result
  // serves the other stages too. Without a mip chain on stage 0 it is 0, which selects the
  // magnification filter.
  static float lod_of(const d3d9_pipeline& p, const float pos[3][2], const float uv[3][2], float area) {
    const d3d9_texture* t = p.textures[0];
    if (t == nullptr || t->mips_.empty()) return 0.0f;
    return triangle_lod(pos, uv, area, static_cast<float>(t->memory_->width), static_cast<float>(t->memory_->height));
  }
};

// Common end of both draw calls. All vertices are decoded before the first pixel is written, so a
// vertex format that cannot be read fails without a partial drawing.
hresult d3d9_raster::draw_strip(d3d9_pipeline& p, const device_state& state, uint32_t type, const uint8_t* bytes, size_t size,
                   uint32_t stride, uint32_t count) {
  if (type != d3dpt_trianglestrip || count == 0) return d3derr_invalidcall;
  // Each triangle after the first adds one vertex to the strip: two triangles take four vertices.
  const uint32_t vertices = count + 2;
  if (stride == 0 || size < size_t(vertices) * stride) return d3derr_invalidcall;
  // The arguments are checked before this, so a bad call fails even on a lost device.
  if (state.lost.load() || p.target == nullptr) return s_ok;  // a lost device draws nothing
  std::vector<vertex9> verts(vertices);
  std::vector<screen_point> pts(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    if (!decode(p.fvf, bytes + size_t(i) * stride, stride, &verts[i])) return d3derr_invalidcall;
    pts[i] = screen_point{verts[i].pos[0], verts[i].pos[1]};
  }
  surface_memory& target = const_cast<surface_memory&>(p.target->memory());
  // Drawing is limited to the viewport and, on the right and bottom, to the target as well.
  const float left = static_cast<float>(p.vp.x), top = static_cast<float>(p.vp.y);
  const float right = std::min(static_cast<float>(p.vp.x + p.vp.width), static_cast<float>(target.width));
  const float bottom = std::min(static_cast<float>(p.vp.y + p.vp.height), static_cast<float>(target.height));
  const bool blend = p.render_states[d3drs_alphablendenable] != 0;
  const uint32_t src_blend = p.render_states[d3drs_srcblend], dst_blend = p.render_states[d3drs_destblend];
  // One source and one input are reused for all the pixels of the draw; the shader reaches
  // textures and constants through state_.
  raster9 rs(&p);
  pixel_input in;
  in.state_ = &rs;
  // Stores the level of detail for the triangle, so the rasteriser has to call this before that
  // triangle's pixels.
  auto on_triangle = [&](uint32_t a, uint32_t b, uint32_t c, float area) {
    const float pos[3][2] = {{pts[a].x, pts[a].y}, {pts[b].x, pts[b].y}, {pts[c].x, pts[c].y}};
    const float uv[3][2] = {{verts[a].tex[0][0], verts[a].tex[0][1]},
                            {verts[b].tex[0][0], verts[b].tex[0][1]},
                            {verts[c].tex[0][0], verts[c].tex[0][1]}};
    rs.lod = d3d9_raster::lod_of(p, pos, uv, area);
  };
  // The three weights belong to the vertices ia, ib and ic. Everything is interpolated linearly in
  // screen space, with no division by w: weights 0.5, 0.25, 0.25 over depths 0, 1, 1 give 0.5.
  auto on_pixel = [&](int x, int y, uint32_t ia, uint32_t ib, uint32_t ic, float la, float lb, float lc) {
    const vertex9 &a = verts[ia], &b = verts[ib], &c = verts[ic];
    // vPos: the pixel's integer position.
    in.position[0] = static_cast<float>(x);
    in.position[1] = static_cast<float>(y);
    in.position[2] = la * a.pos[2] + lb * b.pos[2] + lc * c.pos[2];
    in.position[3] = 1.0f;
    for (int k = 0; k < 4; ++k) in.color[k] = la * a.color[k] + lb * b.color[k] + lc * c.color[k];
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 2; ++k) in.texcoord_set[s][k] = la * a.tex[s][k] + lb * b.tex[s][k] + lc * c.tex[s][k];
    in.texcoord[0] = in.texcoord_set[0][0];
    in.texcoord[1] = in.texcoord_set[0][1];
    // Starts as opaque black, so a shader that writes only the colour leaves alpha at 1.
    float out[4] = {0, 0, 0, 1};
    if (p.ps != nullptr) {
      p.ps->code()->pixel(in, out);
    } else {
      // The fixed-function default: stage 0's texture modulated by the vertex colour.
      if (p.textures[0] != nullptr) {
        rs.sample(0, 0, in.texcoord[0], in.texcoord[1], out);
      } else {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
      }
      for (int k = 0; k < 4; ++k) out[k] *= in.color[k];
    }
    // The result is source * fs + target * fd, for alpha as well as colour. With the source-alpha
    // pair, a source of 1 at alpha 0.25 over 0.5 gives 0.25 + 0.375 = 0.625. Alpha is clamped for
    // the factors only.
    if (blend) {
      uint8_t dst[4];
      read_bgra(target, uint32_t(x), uint32_t(y), dst);
      const float alpha = std::clamp(out[3], 0.0f, 1.0f);
      const float fs = blend_factor(src_blend, alpha), fd = blend_factor(dst_blend, alpha);
      const float d[4] = {dst[2] / 255.0f, dst[1] / 255.0f, dst[0] / 255.0f, dst[3] / 255.0f};
      for (int k = 0; k < 4; ++k) out[k] = out[k] * fs + d[k] * fd;
    }
    // Shaders work in R, G, B, A order and the surface writer takes B, G, R, A, hence the swapped
    // indices.
    const uint8_t bgra[4] = {unorm(out[2]), unorm(out[1]), unorm(out[0]), unorm(out[3])};
    write_bgra(target, uint32_t(x), uint32_t(y), bgra);
  };
  rasterise_strip(pts.data(), vertices, left, top, right, bottom, 0.0f, on_triangle, on_pixel);
  // If the target is a texture's level, its mip chain must be rebuilt before the next sampling.
  d3d9_raster::mark_drawn(p.target);
  return s_ok;
}


// The sampler slot is ignored: in Direct3D 9 texture and sampler state share the stage number. It
// is defined here because d3d9_raster has to be complete first.
void raster9::sample(uint32_t, uint32_t view_slot, float u, float v, float rgba[4]) const {
  d3d9_raster::sample(*pipe, view_slot, lod, u, v, rgba);
}

hresult d3d9_device::draw_primitive(uint32_t type, uint32_t start, uint32_t count) {
  hresult code;
  if (injected("DrawPrimitive", &code)) return code;
  const d3d9_pipeline& p = *pipe_;
  if (p.stream == nullptr) return d3derr_invalidcall;
  const auto& bytes = p.stream->bytes();
  // Offset 16, start 4 and stride 28 give byte 128. The test below must come before the
  // subtraction in the call, which would otherwise wrap; a start exactly at the end passes it and
  // is refused in draw_strip for lack of bytes.
  const size_t at = size_t(p.offset) + size_t(start) * p.stride;
  if (at > bytes.size()) return d3derr_invalidcall;
  return d3d9_raster::draw_strip(*pipe_, *state_, type, bytes.data() + at, bytes.size() - at, p.stride, count);
}

hresult d3d9_device::draw_primitive_up(uint32_t type, uint32_t count, const void* data, uint32_t stride) {
  hresult code;
  if (injected("DrawPrimitiveUP", &code)) return code;
  if (data == nullptr) return d3derr_invalidcall;
  // The stream is dropped even if the draw then fails, so draw_primitive fails until
  // set_stream_source is called again.
  pipe_->stream = nullptr;  // as Direct3D 9 does after a user-pointer draw
  // The length of the caller's array is not known. The size passed is simply what the draw needs,
  // so the caller must supply count + 2 vertices.
  return d3d9_raster::draw_strip(*pipe_, *state_, type, static_cast<const uint8_t*>(data), size_t(count + 2) * stride, stride,
                    count);
}

uint64_t d3d9_device::luid() const { return state_->luid; }

// Only raises the flag; resources and bindings stay. Calls that test it react from then on, and a
// successful reset lowers it.
void d3d9_device::inject_device_loss() { state_->lost.store(true); }

// ---- 9Ex ----

d3d9ex_device::d3d9ex_device() { ex_ = true; }

d3d9ex_device::~d3d9ex_device() = default;

// Makes a device without an adapter, a window or a back buffer. It can still draw into a render
// target the caller creates and binds.
hresult d3d9ex_device::create(d3d9ex_device** device) {
  if (device == nullptr) return d3derr_invalidcall;
  auto* dev = new (std::nothrow) d3d9ex_device();
  if (dev == nullptr) return e_outofmemory;
  // Each device made this way takes the next number as its LUID, so no two of them compare as the
  // same adapter.
  static std::atomic<uint64_t> next{0x100000000ull};
  dev->state_->luid = next.fetch_add(1);
  *device = dev;
  return s_ok;
}

hresult d3d9ex_device::reset_ex(present_parameters* params, const void*) {
  hresult code;
  if (injected("ResetEx", &code)) return code;
  // With true, live default-pool resources do not block the reset.
  return do_reset(params, true);
}

hresult d3d9ex_device::present_ex(const rect* src, const rect* dst, uintptr_t window, const void*, uint32_t) {
  hresult code;
  if (injected("PresentEx", &code)) return code;
  return do_present(src, dst, window);
}

hresult d3d9ex_device::check_device_state(uintptr_t) const {
  hresult code;
  if (injected("CheckDeviceState", &code)) return code;
  // Reports a loss as device lost, where test_cooperative_level reports the same flag as ready to
  // be reset.
  return state_->lost.load() ? d3derr_devicelost : s_ok;
}

// ---- the Direct3D 9 object ----

uint32_t direct3d9::get_adapter_count() const { return static_cast<uint32_t>(ordinals().size()); }

uintptr_t direct3d9::get_adapter_monitor(uint32_t adapter) const {
  const auto list = ordinals();
  return adapter < list.size() ? list[adapter].monitor : 0;
}

hresult direct3d9::get_adapter_identifier(uint32_t adapter, uint32_t, d3d9_adapter_identifier* out) const {
  if (out == nullptr) return d3derr_invalidcall;
  hresult code;
  if (injected("GetAdapterIdentifier", &code)) return code;
  const auto list = ordinals();
  if (adapter >= list.size()) return d3derr_invalidcall;
  // Refers into the local list, which must stay alive until the fields are copied.
  const adapter_config& a = list[adapter].adapter;
  out->description = a.desc.description;
  out->driver_version = a.driver_version;
  out->vendor_id = a.desc.vendor_id;
  out->device_id = a.desc.device_id;
  out->sub_sys_id = a.desc.sub_sys_id;
  out->revision = a.desc.revision;
  return s_ok;
}

hresult direct3d9::get_device_caps(uint32_t adapter, uint32_t type, d3d9_caps* caps) const {
  if (caps == nullptr || type != d3ddevtype_hal) return d3derr_invalidcall;
  hresult code;
  if (injected("GetDeviceCaps", &code)) return code;
  const auto list = ordinals();
  if (adapter >= list.size()) return d3derr_invalidcall;
  *caps = list[adapter].adapter.caps9;
  // The configured capabilities are common to all monitors of an adapter, so the number and type
  // of this entry are written over the copy. open_device does the same, which keeps both answers
  // equal.
  caps->adapter_ordinal = adapter;
  caps->device_type = d3ddevtype_hal;
  return s_ok;
}

// Answers for textures only; other resource types, unknown formats and video layouts are not
// available. The unnamed display format, usage and related arguments do not affect the answer.
hresult direct3d9::check_device_format(uint32_t adapter, uint32_t type, uint32_t, uint32_t, uint32_t resource_type,
                                       uint32_t format) const {
  if (type != d3ddevtype_hal) return d3derr_invalidcall;
  hresult code;
  if (injected("CheckDeviceFormat", &code)) return code;
  const auto list = ordinals();
  if (adapter >= list.size()) return d3derr_invalidcall;
  layout l;
  if (resource_type != d3drtype_texture || !d3d9_layout(format, &l) || is_video_layout(l)) return d3derr_notavailable;
  const auto& refused = list[adapter].adapter.refused_formats;
  return std::find(refused.begin(), refused.end(), format) != refused.end() ? d3derr_notavailable : s_ok;
}

namespace {
hresult display_mode_of(uint32_t adapter, uint32_t* width, uint32_t* height, uint32_t* format) {
  const auto list = ordinals();
  if (adapter >= list.size()) return d3derr_invalidcall;
  plat::win::monitor_info mi;
  // The size is a difference of edges because a monitor need not start at 0: one spanning 1920 to
  // 3840 is 1920 wide. If the monitor cannot be queried, the primary screen's size is used.
  if (plat::win::get_monitor_info(list[adapter].monitor, &mi)) {
    *width = uint32_t(mi.monitor.right - mi.monitor.left);
    *height = uint32_t(mi.monitor.bottom - mi.monitor.top);
  } else {
    *width = uint32_t(plat::win::get_system_metrics(plat::win::SM_CXSCREEN));
    *height = uint32_t(plat::win::get_system_metrics(plat::win::SM_CYSCREEN));
  }
  *format = list[adapter].adapter.display_format;
  return s_ok;
}
}  // namespace

hresult direct3d9::get_adapter_display_mode(uint32_t adapter, d3d9_display_mode* mode) const {
  if (mode == nullptr) return d3derr_invalidcall;
  hresult code;
  if (injected("GetAdapterDisplayMode", &code)) return code;
  const hresult hr = display_mode_of(adapter, &mode->width, &mode->height, &mode->format);
  if (failed(hr)) return hr;
  mode->refresh_rate = 60;
  return s_ok;
}

hresult direct3d9ex::get_adapter_display_mode_ex(uint32_t adapter, d3d9_display_mode_ex* mode,
                                                 uint32_t* rotation) const {
  // The caller must set size to 24 before the call.
  if (mode == nullptr || mode->size != 24) return d3derr_invalidcall;
  hresult code;
  if (injected("GetAdapterDisplayModeEx", &code)) return code;
  const hresult hr = display_mode_of(adapter, &mode->width, &mode->height, &mode->format);
  if (failed(hr)) return hr;
  mode->refresh_rate = 60;
  mode->scanline_ordering = 1;  // progressive
  if (rotation != nullptr) *rotation = 1;
  return s_ok;
}

// Fills a newly constructed device from the adapter entry and gives it its back buffer. Only
// windowed hardware devices on an existing window are accepted. Monitors of one adapter share its
// LUID.
hresult direct3d9::open_device(d3d9_device* device, uint32_t adapter, uint32_t type, present_parameters* params) {
  const auto list = ordinals();
  if (adapter >= list.size() || type != d3ddevtype_hal || params == nullptr || !params->windowed) {
    return d3derr_invalidcall;
  }
  if (!plat::win::is_window(params->device_window)) return d3derr_invalidcall;
  device->caps_ = list[adapter].adapter.caps9;
  device->caps_.adapter_ordinal = adapter;
  device->caps_.device_type = d3ddevtype_hal;
  device->state_->luid = list[adapter].adapter.desc.luid;
  device->refused_formats_ = list[adapter].adapter.refused_formats;
  // Has to be set before make_back_buffer, which reads the window, size and format from it.
  device->params_ = *params;
  const hresult hr = device->make_back_buffer();
  if (failed(hr)) return hr;
  *params = device->params_;
  return s_ok;
}

// Shared by the plain and the 9Ex creation calls, which differ in the device class and in the name
// used for scripted results.
template <class Device>
hresult direct3d9::new_device(const char* call, uint32_t adapter, uint32_t type, present_parameters* params,
                              Device** out) {
  *out = nullptr;
  hresult code;
  if (injected(call, &code)) return code;
  auto* dev = new (std::nothrow) Device();
  if (dev == nullptr) return e_outofmemory;
  const hresult hr = open_device(dev, adapter, type, params);
  if (failed(hr)) {
    // A device that failed to open is dropped through its reference count; the caller's pointer is
    // still null.
    dev->release();
    return hr;
  }
  *out = dev;
  return s_ok;
}

hresult direct3d9::create_device(uint32_t adapter, uint32_t type, uintptr_t focus, uint32_t, present_parameters* params,
                                 d3d9_device** out) {
  if (out == nullptr) return d3derr_invalidcall;
  // Without a device window the focus window is the device window, as the runtime does.
  if (params != nullptr && params->device_window == 0) params->device_window = focus;
  return new_device("CreateDevice", adapter, type, params, out);
}

hresult direct3d9ex::create_device_ex(uint32_t adapter, uint32_t type, uintptr_t focus, uint32_t,
                                      present_parameters* params, const void* fullscreen_mode, d3d9ex_device** out) {
  // A full-screen mode is refused, as the devices here are windowed only.
  if (out == nullptr || fullscreen_mode != nullptr) return d3derr_invalidcall;
  if (params != nullptr && params->device_window == 0) params->device_window = focus;
  return new_device("CreateDeviceEx", adapter, type, params, out);
}

// There is no error code to return, so a wrong version, a scripted failure and a lack of memory
// all give null.
direct3d9* direct3d_create9(uint32_t sdk_version) {
  hresult code;
  if (sdk_version != d3d_sdk_version || injected("Direct3DCreate9", &code)) return nullptr;
  return new (std::nothrow) direct3d9();
}

hresult direct3d_create9ex(uint32_t sdk_version, direct3d9ex** out) {
  if (out == nullptr) return d3derr_invalidcall;
  *out = nullptr;
  hresult code;
  if (injected("Direct3DCreate9Ex", &code)) return code;
  if (sdk_version != d3d_sdk_version) return d3derr_notavailable;
  *out = new (std::nothrow) direct3d9ex();
  // The allocation does not throw; failure shows as a null pointer and is turned into an error
  // here.
  return *out != nullptr ? s_ok : e_outofmemory;
}

}  // namespace plat::gpu

// The Direct3D 11 pipeline of the CPU device: buffers, views, states, shaders given as C++
// functions, a rasteriser for triangle strips with Direct3D 11's pixel-centre and fill rules,
// point and linear sampling with clamp addressing, the premultiplied blend, compute dispatch and
// mip generation. Also the scripted call results and faults.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_internal.h"

namespace plat::gpu {

// ---- scripted results ----

namespace {

// One scripted outcome for a named call: a result code or, with fault set, a thrown device_fault.
// count is how many more calls will get it.
struct injection {
  hresult code = s_ok;
  bool fault = false;
  int count = 0;
};

// mu guards both the map and the hook. Entries are keyed by the names given to take_injection,
// such as "CreateBuffer" or "Draw", so a call has at most one scripted outcome at a time.
struct injection_table {
  std::mutex mu;
  std::map<std::string, injection> calls;
  std::function<void(const char*)> hook;
};

injection_table& injections() {
  // Allocated once and never freed, so the table can still be used while other static objects are
  // destroyed at exit.
  static injection_table* t = new injection_table;
  return *t;
}

}  // namespace

// Replaces an entry already held for the same call. With count 2 the next two calls get the code
// and the third runs normally; with a count of zero or less the call is not scripted at all.
void inject_call_result(const std::string& call, hresult code, int count) {
  auto& t = injections();
  std::lock_guard<std::mutex> lock(t.mu);
  t.calls[call] = injection{code, false, count};
}

// The code stored with a fault does not reach the caller, because take_injection throws before it
// would hand it over.
void inject_call_fault(const std::string& call, int count) {
  auto& t = injections();
  std::lock_guard<std::mutex> lock(t.mu);
  t.calls[call] = injection{e_fail, true, count};
}

// Drops the scripted entries only; a hook set earlier stays in place.
void clear_injections() {
  auto& t = injections();
  std::lock_guard<std::mutex> lock(t.mu);
  t.calls.clear();
}

void set_call_hook_for_testing(std::function<void(const char* call)> hook) {
  auto& t = injections();
  std::lock_guard<std::mutex> lock(t.mu);
  t.hook = std::move(hook);
}

// Runs the hook, then uses up one count of the entry for this call. Returns true with *code set,
// returns false with *code untouched when nothing is scripted, or throws device_fault.
bool take_injection(const char* call, hresult* code) {
  injection taken;
  std::function<void(const char*)> hook;
  {
    auto& t = injections();
    std::lock_guard<std::mutex> lock(t.mu);
    hook = t.hook;
  }
  // Runs on a copy and outside the lock, because std::mutex is not recursive: a hook that calls
  // inject_call_result or clear_injections would deadlock otherwise. What such a hook scripts
  // already applies to the current call, as the lookup comes afterwards.
  if (hook) hook(call);
  {
    auto& t = injections();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.calls.find(call);
    if (it == t.calls.end() || it->second.count <= 0) return false;
    taken = it->second;
    // Counted down under the same lock as the lookup, so two threads cannot both take the last
    // one.
    if (--it->second.count == 0) t.calls.erase(it);
  }
  if (taken.fault) throw device_fault{};
  *code = taken.code;
  return true;
}

// Shader code here is a shader_code struct that holds the shader functions, recognised by its
// exact size and then by its tag. The result points into the caller's memory and nothing is
// copied, so that struct must outlive the shaders made from it.
const shader_code* shader_code_of(const void* code, size_t size) {
  if (code == nullptr || size != sizeof(shader_code)) return nullptr;
  const auto* c = static_cast<const shader_code*>(code);
  return c->tag == shader_code_tag ? c : nullptr;
}

// ---- the pipeline state of an immediate context ----

struct pipeline {
  // The slots hold bare pointers and take no reference. They stay valid because the destructors of
  // buffers, views, states and shaders call unbind before the object goes away.
  d3d11_state* input_layout = nullptr;
  uint32_t topology = 0;
  d3d11_buffer* vertex_buffer = nullptr;
  uint32_t stride = 0;
  uint32_t offset = 0;
  d3d11_shader* vs = nullptr;
  d3d11_buffer* vs_cb[d3d11_max_slots] = {};
  d3d11_shader* ps = nullptr;
  d3d11_buffer* ps_cb[d3d11_max_slots] = {};
  d3d11_view* ps_srv[d3d11_max_slots] = {};
  d3d11_state* ps_sampler[d3d11_max_slots] = {};
  d3d11_shader* cs = nullptr;
  d3d11_buffer* cs_cb[d3d11_max_slots] = {};
  d3d11_view* cs_srv[d3d11_max_slots] = {};
  d3d11_view* cs_uav[d3d11_max_slots] = {};
  d3d11_state* rasterizer = nullptr;
  d3d11_state* blend = nullptr;
  d3d11_view* rtv = nullptr;
  // Only one viewport and one scissor rectangle are kept, so both counts are 0 or 1. A count of 0
  // means that the value beside it must not be used.
  viewport vp{};
  uint32_t vp_count = 0;
  rect scissor{0, 0, 0, 0};
  uint32_t scissor_count = 0;

  template <class T>
  static void clear(T*& slot, const object* o) {
    if (slot == o) slot = nullptr;
  }
  // Goes through all slots, since one object can be bound in several places, such as a buffer in
  // both vs_cb and cs_cb. A slot added to this struct has to be added here too, or it would keep a
  // dangling pointer.
  void unbind(const object* o) {
    clear(input_layout, o);
    clear(vertex_buffer, o);
    clear(vs, o);
    clear(ps, o);
    clear(cs, o);
    clear(rasterizer, o);
    clear(blend, o);
    clear(rtv, o);
    for (uint32_t i = 0; i < d3d11_max_slots; ++i) {
      clear(vs_cb[i], o);
      clear(ps_cb[i], o);
      clear(ps_srv[i], o);
      clear(ps_sampler[i], o);
      clear(cs_cb[i], o);
      clear(cs_srv[i], o);
      clear(cs_uav[i], o);
    }
  }
};

d3d11_device_context::d3d11_device_context(std::shared_ptr<device_state> state)
    : state_(std::move(state)), pipe_(std::make_unique<pipeline>()) {}

// Defined here, below pipeline, because destroying the unique_ptr needs the complete type.
d3d11_device_context::~d3d11_device_context() = default;

void d3d11_device_context::unbind(const object* o) { pipe_->unbind(o); }

// ---- objects ----

d3d11_buffer::d3d11_buffer(d3d11_device* device, const buffer_desc& desc) : device_(device), desc_(desc) {
  // Keeps the device alive for as long as the buffer lives, so the destructor can still reach the
  // context through device_.
  device_->add_ref();
}

d3d11_buffer::~d3d11_buffer() {
  // Has to come before the release, which may drop the last reference to the device and, with it,
  // the way to the context.
  device_->context_->unbind(this);
  device_->release();
}

d3d11_view::d3d11_view(kind_t kind, d3d11_texture2d* texture, uint32_t format)
    : kind_(kind), texture_(texture), format_(format) {
  // A view holds a reference to its texture and not to the device. Its destructor reaches the
  // context through the texture, so there too the unbind must come before the release.
  texture_->add_ref();
}

d3d11_view::~d3d11_view() {
  texture_->device_->context_->unbind(this);
  texture_->release();
}

d3d11_state::d3d11_state(d3d11_device* device) : device_(device) { device_->add_ref(); }

d3d11_state::~d3d11_state() {
  device_->context_->unbind(this);
  device_->release();
}

d3d11_shader::d3d11_shader(d3d11_device* device, const shader_code* code) : device_(device), code_(code) {
  device_->add_ref();
}

d3d11_shader::~d3d11_shader() {
  device_->context_->unbind(this);
  device_->release();
}

namespace {

template <class T>
hresult hand_out(T* made, T** out) {
  // The nothrow new of the callers gives null when memory runs out. *out then keeps the null that
  // the creation call stored at its start.
  if (made == nullptr) return e_outofmemory;
  *out = made;
  return s_ok;
}

// Common checks of a creation call: a result to answer, or s_ok to go on.
hresult creation_check(const device_state& state, const char* call, const void* out) {
  // The order counts: a null out pointer or a lost device is answered before take_injection, so
  // such a call neither runs the hook nor uses up a scripted result.
  if (out == nullptr) return e_invalidarg;
  if (state.lost.load()) return state.removed_reason.load();
  hresult injected;
  if (take_injection(call, &injected)) return injected;
  return s_ok;
}

}  // namespace

hresult d3d11_device::create_buffer(const buffer_desc& desc, const subresource_data* initial, d3d11_buffer** out) {
  // Cleared ahead of the checks, so a failed creation leaves null and not a stale pointer. The
  // other creation calls do the same.
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateBuffer", out);
  if (hr != s_ok) return hr;
  // Sizes run from 1 byte to 1 MiB. A constant buffer must also be a multiple of 16, so 20 bytes
  // is refused and 32 is accepted.
  if (desc.byte_width == 0 || desc.byte_width > (1u << 20)) return e_invalidarg;
  if ((desc.bind_flags & d3d11_bind_constant_buffer) && desc.byte_width % 16 != 0) return e_invalidarg;
  auto* b = new (std::nothrow) d3d11_buffer(this, desc);
  if (b == nullptr) return e_outofmemory;
  b->bytes_.assign(desc.byte_width, 0);
  // The initial data must supply byte_width bytes. Without it the buffer stays zeroed.
  if (initial != nullptr && initial->data != nullptr) std::memcpy(b->bytes_.data(), initial->data, desc.byte_width);
  *out = b;
  return s_ok;
}

hresult d3d11_device::create_shader_resource_view(d3d11_texture2d* texture, uint32_t format, d3d11_view** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateShaderResourceView", out);
  if (hr != s_ok) return hr;
  if (texture == nullptr || !(texture->desc_.bind_flags & d3d11_bind_shader_resource)) return e_invalidarg;
  const uint32_t own = texture->desc_.format;
  // Format 0 asks for the texture's own format. NV12 cannot be viewed as a whole, so it falls back
  // to R8, the luma plane; R8G8 selects the chroma plane. For other textures the view format has
  // to equal the texture's.
  if (format == 0) format = own == dxgi_format_nv12 ? dxgi_format_r8_unorm : own;
  const bool ok = own == dxgi_format_nv12 ? (format == dxgi_format_r8_unorm || format == dxgi_format_r8g8_unorm)
                                          : format == own;
  if (!ok) return e_invalidarg;
  return hand_out(new (std::nothrow) d3d11_view(d3d11_view::shader_resource, texture, format), out);
}

hresult d3d11_device::create_render_target_view(d3d11_texture2d* texture, d3d11_view** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateRenderTargetView", out);
  if (hr != s_ok) return hr;
  if (texture == nullptr || !(texture->desc_.bind_flags & d3d11_bind_render_target)) return e_invalidarg;
  if (texture->desc_.format == dxgi_format_nv12) return e_invalidarg;
  return hand_out(new (std::nothrow) d3d11_view(d3d11_view::render_target, texture, texture->desc_.format), out);
}

hresult d3d11_device::create_unordered_access_view(d3d11_texture2d* texture, d3d11_view** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateUnorderedAccessView", out);
  if (hr != s_ok) return hr;
  if (texture == nullptr || !(texture->desc_.bind_flags & d3d11_bind_unordered_access)) return e_invalidarg;
  if (level_ < d3d_feature_level_11_0 || texture->desc_.format == dxgi_format_nv12) return e_invalidarg;
  return hand_out(new (std::nothrow) d3d11_view(d3d11_view::unordered_access, texture, texture->desc_.format), out);
}

hresult d3d11_device::create_sampler_state(const sampler_desc& desc, d3d11_state** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateSamplerState", out);
  if (hr != s_ok) return hr;
  auto* s = new (std::nothrow) d3d11_state(this);
  // One d3d11_state class serves samplers, rasterizer states, blend states and input layouts, and
  // a creation call fills just the member it is about. A null s goes on to hand_out, which turns
  // it into e_outofmemory.
  if (s != nullptr) s->sampler = desc;
  return hand_out(s, out);
}

hresult d3d11_device::create_rasterizer_state(const rasterizer_desc& desc, d3d11_state** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateRasterizerState", out);
  if (hr != s_ok) return hr;
  auto* s = new (std::nothrow) d3d11_state(this);
  if (s != nullptr) s->rasterizer = desc;
  return hand_out(s, out);
}

hresult d3d11_device::create_blend_state(const blend_desc& desc, d3d11_state** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateBlendState", out);
  if (hr != s_ok) return hr;
  auto* s = new (std::nothrow) d3d11_state(this);
  if (s != nullptr) s->blend = desc;
  return hand_out(s, out);
}

hresult d3d11_device::create_input_layout(const void* vs_code, size_t size, d3d11_state** out) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(*state_, "CreateInputLayout", out);
  if (hr != s_ok) return hr;
  // No element list is taken, because draw reads vertices in the fixed layout of the vertex
  // struct. The object made here carries no settings; draw merely requires that one is bound.
  const shader_code* c = shader_code_of(vs_code, size);
  if (c == nullptr || c->vertex == nullptr) return e_invalidarg;
  return hand_out(new (std::nothrow) d3d11_state(this), out);
}

// The checks of a shader creation: s_ok with the descriptor, or the answer.
static hresult check_shader(const device_state& state, const char* call, const void* code, size_t size, int which,
                            uint32_t level, d3d11_shader** out, const shader_code** found) {
  if (out != nullptr) *out = nullptr;
  hresult hr = creation_check(state, call, out);
  if (hr != s_ok) return hr;
  const shader_code* c = shader_code_of(code, size);
  if (c == nullptr) return e_invalidarg;
  // which is 0 for vertex, 1 for pixel and any other value for compute. The struct must hold a
  // function for that stage, so a pixel shader's code cannot be used to create a vertex shader.
  const bool ok = which == 0 ? c->vertex != nullptr : which == 1 ? c->pixel != nullptr : c->compute != nullptr;
  if (!ok) return e_invalidarg;
  // Shader model 5.0 needs feature level 11.0; 4.0 runs on 10.0 and up.
  if ((c->model >= 0x50 && level < d3d_feature_level_11_0) || c->model < 0x40) return e_invalidarg;
  *found = c;
  return s_ok;
}

hresult d3d11_device::create_vertex_shader(const void* code, size_t size, d3d11_shader** out) {
  const shader_code* c = nullptr;
  hresult hr = check_shader(*state_, "CreateVertexShader", code, size, 0, level_, out, &c);
  return hr != s_ok ? hr : hand_out(new (std::nothrow) d3d11_shader(this, c), out);
}

hresult d3d11_device::create_pixel_shader(const void* code, size_t size, d3d11_shader** out) {
  const shader_code* c = nullptr;
  hresult hr = check_shader(*state_, "CreatePixelShader", code, size, 1, level_, out, &c);
  return hr != s_ok ? hr : hand_out(new (std::nothrow) d3d11_shader(this, c), out);
}

hresult d3d11_device::create_compute_shader(const void* code, size_t size, d3d11_shader** out) {
  const shader_code* c = nullptr;
  hresult hr = check_shader(*state_, "CreateComputeShader", code, size, 2, level_, out, &c);
  return hr != s_ok ? hr : hand_out(new (std::nothrow) d3d11_shader(this, c), out);
}

void d3d11_device::inject_device_removed(hresult reason) {
  // The reason is stored before the flag, since creation_check reads them the other way round: a
  // thread that sees lost set then also finds the reason to return.
  state_->removed_reason.store(reason);
  state_->lost.store(true);
}

// ---- context calls ----

void d3d11_device_context::update_subresource(d3d11_buffer* dst, const void* data) {
  hresult ignored;
  // This call has no result, so a scripted code is used up and dropped, while the hook and a
  // scripted fault still take effect. It comes before the checks, so the hook also sees calls that
  // end up doing nothing. Draw and Dispatch follow the same pattern.
  take_injection("UpdateSubresource", &ignored);
  if (dst == nullptr || data == nullptr || state_->lost.load()) return;
  if (dst->desc_.usage != d3d11_usage_default) return;
  // Replaces the whole buffer, so data must point to as many bytes as the buffer was created with.
  std::memcpy(dst->bytes_.data(), data, dst->bytes_.size());
}

void d3d11_device_context::ia_set_input_layout(d3d11_state* layout) { pipe_->input_layout = layout; }
void d3d11_device_context::ia_set_primitive_topology(uint32_t topology) { pipe_->topology = topology; }

void d3d11_device_context::ia_set_vertex_buffers(uint32_t slot, d3d11_buffer* buffer, uint32_t stride,
                                                 uint32_t offset) {
  // draw reads a single vertex buffer, so bindings to other slots are ignored.
  if (slot != 0) return;
  pipe_->vertex_buffer = buffer;
  pipe_->stride = stride;
  pipe_->offset = offset;
}

void d3d11_device_context::ia_get_vertex_buffers(uint32_t slot, d3d11_buffer** buffer, uint32_t* stride,
                                                 uint32_t* offset) {
  d3d11_buffer* b = slot == 0 ? pipe_->vertex_buffer : nullptr;
  // The caller gets a reference of its own and must release it, whereas the setters take none. The
  // getters for the vertex shader, its constant buffers and the render target follow the same
  // rule.
  if (b != nullptr) b->add_ref();
  if (buffer != nullptr) *buffer = b;
  if (stride != nullptr) *stride = pipe_->stride;
  if (offset != nullptr) *offset = pipe_->offset;
}

void d3d11_device_context::vs_set_shader(d3d11_shader* shader) { pipe_->vs = shader; }

void d3d11_device_context::vs_get_shader(d3d11_shader** shader) {
  if (shader == nullptr) return;
  *shader = pipe_->vs;
  if (*shader != nullptr) (*shader)->add_ref();
}

namespace {

template <class T>
void set_slots(T** slots, uint32_t slot, uint32_t count, T* const* values) {
  // A null values array clears the range. Slots from d3d11_max_slots upwards are dropped without
  // an error, so a range that runs over the end is bound in part.
  for (uint32_t i = 0; i < count && slot + i < d3d11_max_slots; ++i) slots[slot + i] = values ? values[i] : nullptr;
}

}  // namespace

void d3d11_device_context::vs_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers) {
  set_slots(pipe_->vs_cb, slot, count, buffers);
}

void d3d11_device_context::vs_get_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer** buffers) {
  // Writes all count entries, with null for empty slots and for slots out of range, so the caller
  // may pass an uninitialised array.
  for (uint32_t i = 0; i < count; ++i) {
    buffers[i] = slot + i < d3d11_max_slots ? pipe_->vs_cb[slot + i] : nullptr;
    if (buffers[i] != nullptr) buffers[i]->add_ref();
  }
}

void d3d11_device_context::ps_set_shader(d3d11_shader* shader) { pipe_->ps = shader; }

void d3d11_device_context::ps_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers) {
  set_slots(pipe_->ps_cb, slot, count, buffers);
}

void d3d11_device_context::ps_set_shader_resources(uint32_t slot, uint32_t count, d3d11_view* const* views) {
  hresult ignored;
  take_injection("PSSetShaderResources", &ignored);
  set_slots(pipe_->ps_srv, slot, count, views);
}

void d3d11_device_context::ps_set_samplers(uint32_t slot, uint32_t count, d3d11_state* const* samplers) {
  set_slots(pipe_->ps_sampler, slot, count, samplers);
}

void d3d11_device_context::cs_set_shader(d3d11_shader* shader) { pipe_->cs = shader; }

void d3d11_device_context::cs_set_constant_buffers(uint32_t slot, uint32_t count, d3d11_buffer* const* buffers) {
  set_slots(pipe_->cs_cb, slot, count, buffers);
}

void d3d11_device_context::cs_set_shader_resources(uint32_t slot, uint32_t count, d3d11_view* const* views) {
  set_slots(pipe_->cs_srv, slot, count, views);
}

void d3d11_device_context::cs_set_unordered_access_views(uint32_t slot, uint32_t count, d3d11_view* const* views) {
  set_slots(pipe_->cs_uav, slot, count, views);
}

void d3d11_device_context::rs_set_state(d3d11_state* state) { pipe_->rasterizer = state; }

void d3d11_device_context::rs_set_viewports(uint32_t count, const viewport* viewports) {
  // Only the first viewport is used. A count of 0 or a null array unsets it, and draw does nothing
  // until one is set again.
  pipe_->vp_count = count > 0 && viewports != nullptr ? 1 : 0;
  if (pipe_->vp_count) pipe_->vp = viewports[0];
}

void d3d11_device_context::rs_get_viewports(uint32_t* count, viewport* viewports) {
  if (count == nullptr) return;
  // *count is the caller's capacity on entry and the number held on return. When no viewport is
  // set, the array is left untouched and *count becomes 0.
  if (viewports != nullptr && *count >= 1 && pipe_->vp_count) viewports[0] = pipe_->vp;
  *count = pipe_->vp_count;
}

void d3d11_device_context::rs_set_scissor_rects(uint32_t count, const rect* rects) {
  // An unset rectangle matters only while the bound rasterizer state enables the scissor: draw
  // then paints nothing.
  pipe_->scissor_count = count > 0 && rects != nullptr ? 1 : 0;
  if (pipe_->scissor_count) pipe_->scissor = rects[0];
}

void d3d11_device_context::rs_get_scissor_rects(uint32_t* count, rect* rects) {
  if (count == nullptr) return;
  if (rects != nullptr && *count >= 1 && pipe_->scissor_count) rects[0] = pipe_->scissor;
  *count = pipe_->scissor_count;
}

void d3d11_device_context::om_set_render_targets(uint32_t count, d3d11_view* const* views) {
  // A single render target is supported, so further views are ignored. A count of 0 or a null
  // array unbinds the current one.
  pipe_->rtv = count > 0 && views != nullptr ? views[0] : nullptr;
}

void d3d11_device_context::om_get_render_targets(uint32_t count, d3d11_view** views) {
  for (uint32_t i = 0; i < count; ++i) views[i] = nullptr;
  if (count > 0 && pipe_->rtv != nullptr) {
    views[0] = pipe_->rtv;
    views[0]->add_ref();
  }
}

// The unnamed argument has no effect. Of the blend state, draw looks only at blend_enable.
void d3d11_device_context::om_set_blend_state(d3d11_state* state, uint32_t) { pipe_->blend = state; }

// Converts 0..1 to a byte with rounding: 0.5 is 127.5 after scaling and becomes 128. Values
// outside the range are limited, so callers need not clamp.
uint8_t unorm(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Reads one texel as RGBA floats. Coordinates are clamped to the edge, so callers may pass -1 or
// the width itself. Colour channels the format lacks read as 0, and a missing alpha reads as 1.
void texel(const surface_memory& m, uint32_t format, int x, int y, float rgba[4]) {
  if (format == dxgi_format_r8g8_unorm && m.lay == layout::nv12) {
    // NV12 keeps one pair of chroma bytes for each 2x2 block of luma, so this view has half the
    // width and height. On a 640x480 surface x ends at 319 and y at 239, and each step in x moves
    // two bytes.
    const uint32_t cw = m.width / 2, ch = m.height / 2;
    x = std::clamp(x, 0, static_cast<int>(cw) - 1);
    y = std::clamp(y, 0, static_cast<int>(ch) - 1);
    const uint8_t* p = m.uv_row(y) + size_t(x) * 2;
    rgba[0] = p[0] / 255.0f, rgba[1] = p[1] / 255.0f, rgba[2] = 0.0f, rgba[3] = 1.0f;
    return;
  }
  x = std::clamp(x, 0, static_cast<int>(m.width) - 1);
  y = std::clamp(y, 0, static_cast<int>(m.height) - 1);
  if (m.lay == layout::nv12 || m.lay == layout::r8) {  // NV12: the R8 luma view
    rgba[0] = m.row(y)[x] / 255.0f, rgba[1] = 0.0f, rgba[2] = 0.0f, rgba[3] = 1.0f;
    return;
  }
  if (m.lay == layout::r8g8) {
    const uint8_t* p = m.row(y) + size_t(x) * 2;
    rgba[0] = p[0] / 255.0f, rgba[1] = p[1] / 255.0f, rgba[2] = 0.0f, rgba[3] = 1.0f;
    return;
  }
  uint8_t bgra[4];
  read_bgra(m, static_cast<uint32_t>(x), static_cast<uint32_t>(y), bgra);
  // read_bgra gives blue first, so the first and third channels change places.
  rgba[0] = bgra[2] / 255.0f, rgba[1] = bgra[1] / 255.0f, rgba[2] = bgra[0] / 255.0f, rgba[3] = bgra[3] / 255.0f;
}

void view_size(const surface_memory& m, uint32_t format, uint32_t* w, uint32_t* h) {
  const bool chroma = format == dxgi_format_r8g8_unorm && m.lay == layout::nv12;
  *w = chroma ? m.width / 2 : m.width;
  *h = chroma ? m.height / 2 : m.height;
}

void sample_level(const surface_memory& m, uint32_t format, bool linear, float u, float v, float rgba[4]) {
  uint32_t w, h;
  view_size(m, format, &w, &h);
  if (!linear) {
    // With a width of 5, u 0.5 gives 2.5 and thus texel 2. At u 1.0 the index equals the width,
    // and texel clamps it to the last column.
    texel(m, format, static_cast<int>(std::floor(u * w)), static_cast<int>(std::floor(v * h)), rgba);
    return;
  }
  // Texel centres lie at half positions, hence the 0.5. With a width of 4, u 0.5 gives fx 1.5, so
  // texels 1 and 2 weigh one half each. At u 0, fx is -0.5, and both neighbours clamp to texel 0.
  const float fx = u * w - 0.5f, fy = v * h - 0.5f;
  const float x0 = std::floor(fx), y0 = std::floor(fy);
  const float ax = fx - x0, ay = fy - y0;
  float t[4][4];
  texel(m, format, static_cast<int>(x0), static_cast<int>(y0), t[0]);
  texel(m, format, static_cast<int>(x0) + 1, static_cast<int>(y0), t[1]);
  texel(m, format, static_cast<int>(x0), static_cast<int>(y0) + 1, t[2]);
  texel(m, format, static_cast<int>(x0) + 1, static_cast<int>(y0) + 1, t[3]);
  for (int c = 0; c < 4; ++c) {
    const float top = t[0][c] + (t[1][c] - t[0][c]) * ax;
    const float bottom = t[2][c] + (t[3][c] - t[2][c]) * ax;
    rgba[c] = top + (bottom - top) * ay;
  }
}

void sample_chain(const surface_memory& base, const std::vector<std::shared_ptr<surface_memory>>& levels,
                  uint32_t format, bool linear, bool linear_mip, float lod, float u, float v, float rgba[4]) {
  if (levels.empty() || lod <= 0.0f) return sample_level(base, format, linear, u, v, rgba);
  // levels leaves out the base, so level 0 is base and level i is levels[i - 1]. With three
  // entries and mip blending, lod 1.25 mixes levels 1 and 2 with a weight of 0.25 on the second,
  // and lod 9 is limited to 3, the last level.
  const float clamped = std::min(lod, static_cast<float>(levels.size()));
  const int lo = static_cast<int>(std::floor(clamped));
  const float frac = linear_mip ? clamped - lo : 0.0f;
  auto level = [&](int i) -> const surface_memory& { return i == 0 ? base : *levels[i - 1]; };
  float a[4], b[4];
  sample_level(level(lo), format, linear, u, v, a);
  // Returning here also keeps level(lo + 1) within the vector when lo is already the last level.
  if (frac <= 0.0f || lo + 1 > static_cast<int>(levels.size())) {
    std::memcpy(rgba, a, sizeof a);
    return;
  }
  sample_level(level(lo + 1), format, linear, u, v, b);
  for (int c = 0; c < 4; ++c) rgba[c] = a[c] + (b[c] - a[c]) * frac;
}

// Fills the levels in place, each from the one before it. They must already be allocated and run
// from the largest to the smallest, each about half the size of the previous one.
void generate_chain(const surface_memory& base, std::vector<std::shared_ptr<surface_memory>>& levels) {
  const surface_memory* prev = &base;
  for (auto& level : levels) {
    for (uint32_t y = 0; y < level->height; ++y) {
      for (uint32_t x = 0; x < level->width; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < 4; ++k) {
          uint8_t px[4];
          // k walks a 2x2 block, bit 0 choosing the column and bit 1 the row. The limits repeat
          // the last texel when the source has run out: with a source one texel wide, x 0 reads
          // column 0 for both columns.
          read_bgra(*prev, std::min(2 * x + (k & 1), prev->width - 1), std::min(2 * y + (k >> 1), prev->height - 1),
                    px);
          for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
        // Adding 2 before the division rounds to the nearest value: a sum of 7 gives 2, where
        // plain division would give 1.
        const uint8_t avg[4] = {static_cast<uint8_t>((sum[0] + 2) / 4), static_cast<uint8_t>((sum[1] + 2) / 4),
                                static_cast<uint8_t>((sum[2] + 2) / 4), static_cast<uint8_t>((sum[3] + 2) / 4)};
        write_bgra(*level, x, y, avg);
      }
    }
    prev = level.get();
  }
}

// Finds how fast the texture coordinates change per pixel by solving the affine map given by the
// three corners. For that, area must be the cross product bx * cy - cx * by, twice the triangle's
// area. Its sign does not matter, since hypot drops it.
float triangle_lod(const float pos[3][2], const float uv[3][2], float area, float tw, float th) {
  const float bx = pos[1][0] - pos[0][0], by = pos[1][1] - pos[0][1];
  const float cx = pos[2][0] - pos[0][0], cy = pos[2][1] - pos[0][1];
  auto d = [&](int k, bool alongX) {
    const float db = uv[1][k] - uv[0][k], dc = uv[2][k] - uv[0][k];
    return alongX ? (db * cy - dc * by) / area : (dc * bx - db * cx) / area;
  };
  // Take corners (0,0), (64,0), (0,64) with coordinates (0,0), (1,0), (0,1) on a 256x256 texture.
  // area is 4096, u grows by 64 / 4096 = 1/64 per pixel, and 256 / 64 = 4 texels per pixel gives
  // level log2(4) = 2.
  const float fx = std::hypot(d(0, true) * tw, d(1, true) * th), fy = std::hypot(d(0, false) * tw, d(1, false) * th);
  const float footprint = std::max(fx, fy);
  // A footprint of at most one texel means that the texture is shown at full size or enlarged, so
  // the base level is used.
  return footprint > 1.0f ? std::log2(footprint) : 0.0f;
}

namespace {

// Answers a pixel shader's requests from the bindings of the current draw. It borrows the pipeline
// and does not own it. lod changes from triangle to triangle, so it must be set before a
// triangle's pixels are shaded.
struct raster_state final : pixel_source {
  const pipeline* pipe;
  float lod = 0.0f;  // level of detail of the current triangle, for mipmapped views
  explicit raster_state(const pipeline* p) : pipe(p) {}
  void sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const override;
  void load(uint32_t view_slot, int x, int y, float rgba[4]) const override;
  const float* constants(uint32_t slot) const override;
  void size(uint32_t view_slot, uint32_t* w, uint32_t* h) const override;
};

const d3d11_view* view_at(const d3d11_view* const* slots, uint32_t slot) {
  return slot < d3d11_max_slots ? slots[slot] : nullptr;
}

void raster_state::sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const {
  const d3d11_view* view = view_at(pipe->ps_srv, view_slot);
  // An unbound view reads as zero in all four channels, alpha included, so a missing texture does
  // not stop the draw.
  if (view == nullptr) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  const d3d11_state* s = sampler_slot < d3d11_max_slots ? pipe->ps_sampler[sampler_slot] : nullptr;
  // With no sampler bound, filtering is linear. The same flag controls filtering inside a level
  // and between levels, so a filter other than min_mag_mip_point counts as linear for both.
  const bool linear = s == nullptr || s->sampler.filter != d3d11_filter_min_mag_mip_point;
  const d3d11_texture2d* t = view->texture();
  sample_chain(t->memory(), t->mips(), view->format(), linear, linear, lod, u, v, rgba);
}

void raster_state::load(uint32_t view_slot, int x, int y, float rgba[4]) const {
  const d3d11_view* view = view_at(pipe->ps_srv, view_slot);
  if (view == nullptr) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  // Takes whole texel coordinates and reads the base level, whatever lod the triangle has.
  texel(view->texture()->memory(), view->format(), x, y, rgba);
}

const float* raster_state::constants(uint32_t slot) const {
  // An empty or out-of-range slot gives null and not zeros, so a shader function that reads
  // constants without a check depends on the buffer being bound.
  const d3d11_buffer* b = slot < d3d11_max_slots ? pipe->ps_cb[slot] : nullptr;
  return b != nullptr ? reinterpret_cast<const float*>(b->bytes().data()) : nullptr;
}

void raster_state::size(uint32_t view_slot, uint32_t* w, uint32_t* h) const {
  const d3d11_view* view = view_at(pipe->ps_srv, view_slot);
  *w = *h = 0;
  if (view != nullptr) view_size(view->texture()->memory(), view->format(), w, h);
}

}  // namespace

void pixel_input::sample(uint32_t sampler_slot, uint32_t view_slot, float u, float v, float rgba[4]) const {
  // The pixel_input calls go through the pixel_source interface, so shader functions do not depend
  // on the pipeline struct. state_ has to be set first, which draw does before it shades anything.
  static_cast<const pixel_source*>(state_)->sample(sampler_slot, view_slot, u, v, rgba);
}

void pixel_input::load(uint32_t view_slot, int x, int y, float rgba[4]) const {
  static_cast<const pixel_source*>(state_)->load(view_slot, x, y, rgba);
}

const float* pixel_input::constants(uint32_t slot) const {
  return static_cast<const pixel_source*>(state_)->constants(slot);
}

uint32_t pixel_input::view_width(uint32_t view_slot) const {
  uint32_t w, h;
  // size writes both values, and 0 for an unbound view, so w is set on either path.
  static_cast<const pixel_source*>(state_)->size(view_slot, &w, &h);
  return w;
}

uint32_t pixel_input::view_height(uint32_t view_slot) const {
  uint32_t w, h;
  static_cast<const pixel_source*>(state_)->size(view_slot, &w, &h);
  return h;
}

void compute_input::load(uint32_t view_slot, int x, int y, float rgba[4]) const {
  // On the compute side state_ points straight at the pipeline, as set by dispatch, with no
  // pixel_source in between.
  const auto* p = static_cast<const pipeline*>(state_);
  const d3d11_view* view = view_at(p->cs_srv, view_slot);
  if (view == nullptr) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  texel(view->texture()->memory(), view->format(), x, y, rgba);
}

void compute_input::store(uint32_t uav_slot, int x, int y, float value) const {
  const auto* p = static_cast<const pipeline*>(state_);
  const d3d11_view* view = view_at(p->cs_uav, uav_slot);
  if (view == nullptr) return;
  auto& m = const_cast<surface_memory&>(view->texture()->memory());
  // Writes outside the surface are dropped, while reads through texel are clamped to the edge. A
  // shader function may therefore run past the border when the size is not a multiple of its group
  // size.
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m.width || static_cast<uint32_t>(y) >= m.height) return;
  const uint8_t v = unorm(value);
  // The value is limited to 0..1 and placed in the red channel, which is third in this byte order:
  // 0.5 becomes {0, 0, 128, 255}.
  const uint8_t bgra[4] = {0, 0, v, 255};
  write_bgra(m, static_cast<uint32_t>(x), static_cast<uint32_t>(y), bgra);
}

const int32_t* compute_input::int_constants(uint32_t slot) const {
  const auto* p = static_cast<const pipeline*>(state_);
  const d3d11_buffer* b = slot < d3d11_max_slots ? p->cs_cb[slot] : nullptr;
  // Gives the same kind of buffer as the pixel side, but read as 32-bit integers, so whoever fills
  // it has to store integers and not floats.
  return b != nullptr ? reinterpret_cast<const int32_t*>(b->bytes().data()) : nullptr;
}

void d3d11_device_context::clear_render_target_view(d3d11_view* view, const float rgba[4]) {
  if (view == nullptr || state_->lost.load() || view->kind() != d3d11_view::render_target) return;
  surface_memory& m = const_cast<surface_memory&>(view->texture()->memory());
  // Converted once for the whole surface: RGBA (1, 0.5, 0, 1) becomes {0, 128, 255, 255}. The
  // viewport and the scissor do not limit a clear.
  const uint8_t bgra[4] = {unorm(rgba[2]), unorm(rgba[1]), unorm(rgba[0]), unorm(rgba[3])};
  for (uint32_t y = 0; y < m.height; ++y)
    for (uint32_t x = 0; x < m.width; ++x) write_bgra(m, x, y, bgra);
}

// Runs the vertex function over all vertices, converts the results to target pixels and works out
// the drawable rectangle. rasterise_strip then gets two callbacks, one that picks the level of
// detail of a triangle and one that shades, blends and stores a pixel.
void d3d11_device_context::draw(uint32_t count, uint32_t start) {
  hresult ignored;
  take_injection("Draw", &ignored);
  pipeline& p = *pipe_;
  // A draw that cannot run is skipped in silence, as the call has no result. Only triangle strips
  // are handled. A strip needs three vertices, and each further one adds a triangle, so four make
  // a rectangle.
  if (state_->lost.load() || count < 3 || p.topology != d3d11_primitive_topology_trianglestrip) return;
  if (p.vs == nullptr || p.ps == nullptr || p.rtv == nullptr || p.vertex_buffer == nullptr || p.vp_count == 0) return;
  // The buffer's bytes are copied straight into a vertex, so the stride has to equal the size of
  // that struct.
  if (p.input_layout == nullptr || p.stride != sizeof(vertex)) return;
  const auto& bytes = p.vertex_buffer->bytes();
  if (size_t(p.offset) + size_t(start + count) * p.stride > bytes.size()) return;
  surface_memory& target = const_cast<surface_memory&>(p.rtv->texture()->memory());

  const float* vs_constants[2] = {
      p.vs_cb[0] ? reinterpret_cast<const float*>(p.vs_cb[0]->bytes().data()) : nullptr,
      p.vs_cb[1] ? reinterpret_cast<const float*>(p.vs_cb[1]->bytes().data()) : nullptr};
  std::vector<vertex> verts(count);
  std::vector<screen_point> pts(count);
  for (uint32_t i = 0; i < count; ++i) {
    vertex in;
    // Copied and not cast, because the caller's offset need not suit the alignment of vertex.
    std::memcpy(&in, bytes.data() + p.offset + size_t(start + i) * p.stride, sizeof in);
    // Starting from the input lets fields that the vertex function leaves alone pass through
    // unchanged.
    vertex out = in;
    p.vs->code()->vertex(vs_constants, in, &out);
    // A w of 0 is replaced by 1 to avoid dividing by zero. With a viewport at x 0 and width 200,
    // clip x of -1, 0 and 1 gives 0, 100 and 200. y is flipped, so clip y 1 is the top edge.
    const float w = out.position[3] != 0.0f ? out.position[3] : 1.0f;
    pts[i].x = p.vp.x + (out.position[0] / w + 1.0f) * 0.5f * p.vp.width;
    pts[i].y = p.vp.y + (1.0f - out.position[1] / w) * 0.5f * p.vp.height;
    verts[i] = out;
  }
  // Pixels drawn: the viewport, the scissor when enabled, the target.
  float left = std::max(p.vp.x, 0.0f), top = std::max(p.vp.y, 0.0f);
  // The rectangle must not reach outside the target, because on_pixel reads and writes it without
  // a bounds check of its own.
  float right = std::min(p.vp.x + p.vp.width, static_cast<float>(target.width));
  float bottom = std::min(p.vp.y + p.vp.height, static_cast<float>(target.height));
  if (p.rasterizer != nullptr && p.rasterizer->rasterizer.scissor_enable) {
    // The scissor is enabled but no rectangle is set, which counts as an empty area.
    if (p.scissor_count == 0) return;
    left = std::max(left, static_cast<float>(p.scissor.left));
    top = std::max(top, static_cast<float>(p.scissor.top));
    right = std::min(right, static_cast<float>(p.scissor.right));
    bottom = std::min(bottom, static_cast<float>(p.scissor.bottom));
  }
  const bool blend = p.blend != nullptr && p.blend->blend.blend_enable;
  raster_state rs(&p);
  pixel_input in;
  in.state_ = &rs;
  const d3d11_view* v0 = p.ps_srv[0];
  auto on_triangle = [&](uint32_t a, uint32_t b, uint32_t c, float area) {
    // Level of detail: the texel footprint of one pixel on the first bound view (affine, so
    // constant over the triangle).
    rs.lod = 0.0f;
    // Without a mip chain on the view in slot 0, lod stays at the 0 set above and sampling uses
    // the base level.
    if (v0 == nullptr || v0->texture()->mips().empty()) return;
    const float pos[3][2] = {{pts[a].x, pts[a].y}, {pts[b].x, pts[b].y}, {pts[c].x, pts[c].y}};
    const float uv[3][2] = {{verts[a].texcoord[0], verts[a].texcoord[1]},
                            {verts[b].texcoord[0], verts[b].texcoord[1]},
                            {verts[c].texcoord[0], verts[c].texcoord[1]}};
    // The value is measured on the texture in slot 0, yet it applies to all views sampled in this
    // triangle.
    rs.lod = triangle_lod(pos, uv, area, static_cast<float>(v0->texture()->memory().width),
                          static_cast<float>(v0->texture()->memory().height));
  };
  auto on_pixel = [&](int x, int y, uint32_t ia, uint32_t ib, uint32_t ic, float la, float lb, float lc) {
    const vertex &a = verts[ia], &b = verts[ib], &c = verts[ic];
    // The position is the pixel's centre, so pixel 3 is 3.5. la, lb and lc weigh the three
    // corners. The mix is linear on screen with no division by w, which matches perspective only
    // when the corners share the same w.
    in.position[0] = x + 0.5f;
    in.position[1] = y + 0.5f;
    in.position[2] = la * a.position[2] + lb * b.position[2] + lc * c.position[2];
    in.position[3] = 1.0f;
    for (int k = 0; k < 4; ++k) in.color[k] = la * a.color[k] + lb * b.color[k] + lc * c.color[k];
    for (int k = 0; k < 2; ++k) in.texcoord[k] = la * a.texcoord[k] + lb * b.texcoord[k] + lc * c.texcoord[k];
    // Set 0 repeats texcoord, so a pixel function may read either one.
    std::memcpy(in.texcoord_set[0], in.texcoord, sizeof in.texcoord);
    // Opaque black is what gets stored if the pixel function writes nothing.
    float out[4] = {0, 0, 0, 1};
    p.ps->code()->pixel(in, out);
    if (blend) {
      uint8_t dst[4];
      read_bgra(target, x, y, dst);
      // The shader's colour is already multiplied by its alpha, so only the target is scaled. Red
      // 0.25 with alpha 0.5 over a stored 204 (0.8) gives 0.25 + 0.8 * 0.5 = 0.65, stored as 166.
      // Alpha is clamped here so that the weight stays within 0..1.
      const float ia_ = 1.0f - std::clamp(out[3], 0.0f, 1.0f);
      out[0] = out[0] + dst[2] / 255.0f * ia_;
      out[1] = out[1] + dst[1] / 255.0f * ia_;
      out[2] = out[2] + dst[0] / 255.0f * ia_;
    }
    const uint8_t bgra[4] = {unorm(out[2]), unorm(out[1]), unorm(out[0]), unorm(out[3])};
    write_bgra(target, x, y, bgra);
  };
  rasterise_strip(pts.data(), count, left, top, right, bottom, 0.5f, on_triangle, on_pixel);
}

void d3d11_device_context::dispatch(uint32_t x, uint32_t y, uint32_t z) {
  hresult ignored;
  take_injection("Dispatch", &ignored);
  if (state_->lost.load() || pipe_->cs == nullptr) return;
  compute_input in;
  // The compute function is called once per group with the group's indices, one group after
  // another, x fastest. It therefore has to cover the threads of its group itself. A count of 0 in
  // any direction runs nothing.
  in.state_ = pipe_.get();
  for (uint32_t gz = 0; gz < z; ++gz)
    for (uint32_t gy = 0; gy < y; ++gy)
      for (uint32_t gx = 0; gx < x; ++gx) pipe_->cs->code()->compute(in, gx, gy, gz);
}

void d3d11_device_context::generate_mips(d3d11_view* view) {
  if (view == nullptr || state_->lost.load()) return;
  d3d11_texture2d* t = view->texture();
  // Rebuilds the chain from the base level, and does nothing for a texture without one. It has to
  // be called again after the base changes, or sampling with a lod above 0 shows the old picture.
  generate_chain(*t->memory_, t->mips_);
}

}  // namespace plat::gpu

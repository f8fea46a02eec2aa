// DXGI of the CPU device: scripted adapters whose outputs are plat::win's monitors, windowed
// swap chains that present into a window's surface, device creation on an adapter with feature
// levels, and the registration of the CPU device as "d3d11.dll", "dxgi.dll" and "dwmapi.dll".
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/module/module.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"

namespace plat::gpu {

namespace {

// Holds the machine's adapter list for the whole process. mu guards both fields, and scripted
// tells whether adapters holds a script or is to be ignored.
struct adapter_table {
  std::mutex mu;
  bool scripted = false;
  std::vector<adapter_config> adapters;
};

// The table is allocated once and never freed, so it can still be used while other static objects
// are being destroyed at exit.
adapter_table& adapter_list() {
  static adapter_table* t = new adapter_table;
  return *t;
}

// The machine without a script: one adapter driving every monitor.
adapter_config default_adapter() {
  adapter_config a;
  a.desc.description = "CPU device";
  a.desc.vendor_id = 0x7A11;
  a.desc.device_id = 0x0001;
  a.desc.luid = 0x0000000000010001ull;
  // Monitor handles are probed upwards from 1 until the first one that fails, so they must be
  // consecutive: with monitors 1 and 2 the loop stops at 3 and the adapter drives {1, 2}.
  for (uintptr_t m = 1;; ++m) {
    plat::win::monitor_info info;
    if (!plat::win::get_monitor_info(m, &info)) break;
    a.monitors.push_back(m);
  }
  return a;
}

}  // namespace

// Replaces the script as a whole. An empty list switches back to the default adapter, so
// adapters() has at least one entry to return in either mode.
void set_adapters_for_testing(const std::vector<adapter_config>& adapters) {
  auto& t = adapter_list();
  std::lock_guard<std::mutex> lock(t.mu);
  t.scripted = !adapters.empty();
  t.adapters = adapters;
}

// Returns a copy made under the lock, so callers can walk it while another thread installs a new
// script. The default adapter is rebuilt on each call and so follows the current monitors.
std::vector<adapter_config> adapters() {
  auto& t = adapter_list();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.scripted) return t.adapters;
  return {default_adapter()};
}

// The null check comes before take_injection, so a call with a bad argument doesn't use up a
// scripted result. The other calls here that take an out-pointer keep this order too.
hresult dxgi_adapter::get_desc(adapter_desc* desc) const {
  if (desc == nullptr) return e_invalidarg;
  hresult injected;
  if (take_injection("GetDesc", &injected)) return injected;
  *desc = config_.desc;
  return s_ok;
}

// Callers enumerate by raising index until dxgi_error_not_found: with monitors {1, 2}, index 0
// gives monitor 1 and index 2 ends the walk. The output is cleared first, so it is null on the
// failures that follow.
hresult dxgi_adapter::enum_outputs(uint32_t index, dxgi_output** output) {
  if (output == nullptr) return e_invalidarg;
  *output = nullptr;
  hresult injected;
  if (take_injection("EnumOutputs", &injected)) return injected;
  if (index >= config_.monitors.size()) return dxgi_error_not_found;
  *output = new (std::nothrow) dxgi_output(config_.monitors[index]);
  return *output != nullptr ? s_ok : e_outofmemory;
}

hresult create_dxgi_factory(dxgi_factory** out) {
  if (out == nullptr) return e_invalidarg;
  *out = nullptr;
  hresult injected;
  // take_injection may throw device_fault instead of returning, so it runs before the allocation
  // and a fault leaks nothing.
  if (take_injection("CreateDXGIFactory", &injected)) return injected;
  *out = new (std::nothrow) dxgi_factory();
  return *out != nullptr ? s_ok : e_outofmemory;
}

hresult dxgi_factory::enum_adapters(uint32_t index, dxgi_adapter** adapter) {
  if (adapter == nullptr) return e_invalidarg;
  *adapter = nullptr;
  hresult injected;
  if (take_injection("EnumAdapters", &injected)) return injected;
  // The list is fetched anew for each index, so a script installed in the middle of an enumeration
  // changes what later indices return. An adapter already handed out keeps its own copy of the
  // configuration.
  std::vector<adapter_config> list = adapters();
  if (index >= list.size()) return dxgi_error_not_found;
  *adapter = new (std::nothrow) dxgi_adapter(list[index]);
  return *adapter != nullptr ? s_ok : e_outofmemory;
}

// Nothing is stored and the flags are ignored; the window is merely checked. Window 0 is accepted.
hresult dxgi_factory::make_window_association(uintptr_t window, uint32_t) {
  hresult injected;
  if (take_injection("MakeWindowAssociation", &injected)) return injected;
  return window == 0 || plat::win::is_window(window) ? s_ok : dxgi_error_invalid_call;
}

namespace {

// Shared by chain creation and resizing, so both make buffers with the same bind flags: drawable
// as a target and readable by shaders. Mip levels, sample count and usage keep their defaults.
hresult make_back_buffer(d3d11_device* device, uint32_t width, uint32_t height, uint32_t format,
                         d3d11_texture2d** out) {
  texture2d_desc d;
  d.width = width;
  d.height = height;
  d.format = format;
  d.bind_flags = d3d11_bind_render_target | d3d11_bind_shader_resource;
  return device->create_texture2d(d, nullptr, out);
}

}  // namespace

hresult dxgi_factory::create_swap_chain(d3d11_device* device, const swap_chain_desc& desc, dxgi_swap_chain** out) {
  if (out == nullptr || device == nullptr) return e_invalidarg;
  *out = nullptr;
  hresult injected;
  if (take_injection("CreateSwapChain", &injected)) return injected;
  if (!plat::win::is_window(desc.output_window) || !desc.windowed || desc.buffer_count != 1 ||
      desc.sample_count != 1 ||
      (desc.format != dxgi_format_b8g8r8a8_unorm && desc.format != dxgi_format_r8g8b8a8_unorm)) {
    return dxgi_error_invalid_call;
  }
  swap_chain_desc d = desc;
  // Each zero dimension is filled in by itself: 640x0 on an 800x600 client area becomes 640x600.
  // The lower bound of 1 keeps an empty client area from asking for a zero-sized texture.
  if (d.width == 0 || d.height == 0) {  // the window's client size, as DXGI takes it
    plat::win::rect client;
    plat::win::get_client_rect(desc.output_window, &client);
    if (d.width == 0) d.width = std::max(client.right - client.left, 1);
    if (d.height == 0) d.height = std::max(client.bottom - client.top, 1);
  }
  auto* chain = new (std::nothrow) dxgi_swap_chain();
  if (chain == nullptr) return e_outofmemory;
  chain->desc_ = d;
  // The chain holds a device reference from here on. It is taken before the buffer is made so that
  // the destructor, which gives it back, is right on the failure path as well.
  chain->device_ = device;
  device->add_ref();
  hresult hr = make_back_buffer(device, d.width, d.height, d.format, &chain->buffer_);
  if (failed(hr)) {
    // Drops the sole reference, which runs the destructor; its null checks allow for a chain that
    // never got its buffer.
    chain->release();
    return hr;
  }
  *out = chain;
  return s_ok;
}

dxgi_swap_chain::~dxgi_swap_chain() {
  if (buffer_ != nullptr) buffer_->release();
  if (device_ != nullptr) device_->release();
}

hresult dxgi_swap_chain::present(uint32_t, uint32_t flags) {
  hresult injected;
  if (take_injection("Present", &injected)) return injected;
  if (device_->state_->lost.load()) return dxgi_error_device_removed;
  if (!plat::win::is_window(desc_.output_window)) return dxgi_error_invalid_call;
  // The test flag is looked at after the loss and window checks, so a test present reports those
  // errors without copying pixels.
  if (flags & dxgi_present_test) return s_ok;
  const surface_memory& m = buffer_->memory();
  return blit_to_window(m, whole(m), desc_.output_window, 0, 0);
}

hresult blit_to_window(const surface_memory& m, const rect& src, uintptr_t window, int32_t dst_x, int32_t dst_y) {
  if (!valid_rect(src, m)) return d3derr_invalidcall;
  const int32_t w = src.right - src.left, h = src.bottom - src.top;
  // The pixels go into the window's client area through a DIB section.
  plat::win::bitmap_info_header info;
  info.width = w;
  // A negative height makes the DIB top-down, so row 0 is the top row, matching the order in which
  // the loop below fills it.
  info.height = -h;
  plat::win::hdc screen = plat::win::get_dc(0);
  void* bits = nullptr;
  plat::win::hbitmap dib = plat::win::create_dib_section(screen, &info, 0, &bits, 0, 0);
  if (dib == 0 || bits == nullptr) {
    plat::win::release_dc(0, screen);
    return e_outofmemory;
  }
  for (int32_t y = 0; y < h; ++y) {
    // Rows are packed at 4 bytes a pixel with no padding. With w = 3, pixel (1, 2) starts at byte
    // 2 * 3 * 4 + 1 * 4 = 28.
    auto* row = static_cast<uint8_t*>(bits) + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x) {
      read_bgra(m, uint32_t(src.left + x), uint32_t(src.top + y), row + size_t(x) * 4);
      // Alpha is forced to opaque, whatever the source held.
      row[size_t(x) * 4 + 3] = 255;
    }
  }
  plat::win::hdc mem = plat::win::create_compatible_dc(screen);
  plat::win::hbitmap old = plat::win::select_bitmap(mem, dib);
  plat::win::hdc dc = plat::win::get_dc(window);
  plat::win::bit_blt(dc, dst_x, dst_y, w, h, mem, 0, 0, plat::win::SRCCOPY);
  plat::win::release_dc(window, dc);
  // The old bitmap is selected back before the cleanup because GDI does not delete a bitmap that
  // is still selected into a device context.
  plat::win::select_bitmap(mem, old);
  plat::win::delete_dc(mem);
  plat::win::delete_object(dib);
  plat::win::release_dc(0, screen);
  return s_ok;
}

// Swaps in a new back buffer while the chain and its device stay the same. The buffer count and
// flags are ignored, format 0 keeps the current format, and a zero width or height is taken from
// the client area as at creation.
hresult dxgi_swap_chain::resize_buffers(uint32_t, uint32_t width, uint32_t height, uint32_t format, uint32_t) {
  hresult injected;
  if (take_injection("ResizeBuffers", &injected)) return injected;
  if (device_->state_->lost.load()) return dxgi_error_device_removed;
  // Every outside reference to the buffer must be gone first.
  buffer_->add_ref();
  // The add_ref and release pair reads the count without changing it. 1 is the chain's own
  // reference; a texture still held from get_buffer, or by a view on it, makes it 2 or more and
  // the resize is refused.
  if (buffer_->release() > 1) return dxgi_error_invalid_call;
  if (format == 0) format = desc_.format;
  if (width == 0 || height == 0) {
    plat::win::rect client;
    plat::win::get_client_rect(desc_.output_window, &client);
    if (width == 0) width = std::max(client.right - client.left, 1);
    if (height == 0) height = std::max(client.bottom - client.top, 1);
  }
  // The new buffer is made before the old one is released, so a failed allocation leaves the chain
  // with its old buffer and description, still able to present.
  d3d11_texture2d* fresh = nullptr;
  hresult hr = make_back_buffer(device_, width, height, format, &fresh);
  if (failed(hr)) return hr;
  buffer_->release();
  buffer_ = fresh;
  desc_.width = width;
  desc_.height = height;
  desc_.format = format;
  return s_ok;
}

hresult dxgi_swap_chain::get_buffer(uint32_t index, d3d11_texture2d** texture) {
  if (texture == nullptr) return e_invalidarg;
  *texture = nullptr;
  hresult injected;
  if (take_injection("GetBuffer", &injected)) return injected;
  if (index != 0) return dxgi_error_invalid_call;
  // This reference belongs to the caller, who must release it before resize_buffers can succeed.
  buffer_->add_ref();
  *texture = buffer_;
  return s_ok;
}

hresult d3d11_device::get_adapter(dxgi_adapter** out) {
  if (out == nullptr) return e_invalidarg;
  *out = nullptr;
  hresult injected;
  if (take_injection("GetAdapter", &injected)) return injected;
  adapter_config config;
  // d3d11_create_device stores a copy of the configuration in adapter_, so such a device reports
  // the adapter it was made on even after the script changes.
  if (adapter_ != nullptr) {
    config = *adapter_;
  } else {
    // A device made without an adapter runs on the first one, under its own number.
    std::vector<adapter_config> list = adapters();
    if (!list.empty()) config = list[0];
    config.desc.luid = state_->luid;
  }
  *out = new (std::nothrow) dxgi_adapter(std::move(config));
  return *out != nullptr ? s_ok : e_outofmemory;
}

hresult d3d11_create_device(dxgi_adapter* adapter, uint32_t driver_type, uint32_t, const uint32_t* levels,
                            uint32_t level_count, d3d11_device** device, uint32_t* level,
                            d3d11_device_context** context) {
  // Both pointers are optional and are cleared before the first check, so they read null after any
  // failure.
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  hresult injected;
  if (take_injection("D3D11CreateDevice", &injected)) return injected;
  // An explicit adapter goes with driver type "unknown"; no adapter with "hardware".
  if ((adapter != nullptr) != (driver_type == d3d_driver_type_unknown)) return e_invalidarg;
  adapter_config config;
  if (adapter != nullptr) {
    config = adapter->config_;
  } else {
    std::vector<adapter_config> list = adapters();
    if (list.empty()) return e_fail;
    config = list[0];
  }
  // 11.1 is left out, so a caller that passes no list also succeeds on an adapter that refuses
  // that level.
  static constexpr uint32_t kDefaultLevels[] = {d3d_feature_level_11_0, d3d_feature_level_10_1,
                                                d3d_feature_level_10_0};
  if (levels == nullptr || level_count == 0) {
    levels = kDefaultLevels;
    level_count = 3;
  }
  uint32_t chosen = 0;
  // The first listed level between 10.0 and 11.0 wins, so the caller's order counts: {11.1, 11.0,
  // 10.0} gives 11.0. The loop runs on after a choice because 11.1 anywhere in the list, even
  // after 11.0, must fail on an adapter that refuses it.
  for (uint32_t i = 0; i < level_count; ++i) {
    if (levels[i] == d3d_feature_level_11_1 && config.refuses_level_11_1) return e_invalidarg;
    if (chosen == 0 && levels[i] >= d3d_feature_level_10_0 && levels[i] <= d3d_feature_level_11_0) chosen = levels[i];
  }
  // Reached with nothing chosen when no listed level is in range, for example a list of 11.1 alone
  // on an adapter that tolerates it.
  if (chosen == 0) return e_fail;
  auto* dev = new (std::nothrow) d3d11_device();
  if (dev == nullptr) return e_outofmemory;
  dev->level_ = chosen;
  dev->adapter_ = std::make_unique<adapter_config>(config);
  // The device takes over its adapter's number, so the two can be matched by luid.
  dev->state_->luid = config.desc.luid;
  if (level != nullptr) *level = chosen;
  if (context != nullptr) dev->get_immediate_context(context);
  if (device != nullptr) {
    *device = dev;
  } else {
    // A caller may want just the level or the context; with no device pointer to receive it, the
    // creation reference is dropped here.
    dev->release();
  }
  return s_ok;
}

// ---- the CPU device as the system's modules ----

namespace {

// The module manager's D3D11CreateDevice form: adapter, driver type, software module, flags,
// levels, count, SDK version, device, level, context.
int32_t module_d3d11_create_device(void* adapter, uint32_t driver_type, void*, uint32_t flags, const uint32_t* levels,
                                   uint32_t count, uint32_t, d3d11_device** device, uint32_t* level,
                                   d3d11_device_context** context) {
  // The software module and SDK version are dropped. The adapter arrives untyped and must be a
  // dxgi_adapter or null, since the cast checks nothing.
  return d3d11_create_device(static_cast<dxgi_adapter*>(adapter), driver_type, flags, levels, count, device, level,
                             context);
}

// CreateDXGIFactory(riid, factory).
int32_t module_create_dxgi_factory(const void*, void** factory) {
  if (factory == nullptr) return e_invalidarg;
  // A typed local avoids passing a void** off as a dxgi_factory**. It stays null on failure, and
  // so does the caller's pointer.
  dxgi_factory* f = nullptr;
  hresult hr = create_dxgi_factory(&f);
  *factory = f;
  return hr;
}

// DwmIsCompositionEnabled(BOOL*).
int32_t module_dwm_is_composition_enabled(int32_t* enabled) {
  if (enabled == nullptr) return e_invalidarg;
  // The platform call fills a bool while the caller's BOOL is 32 bits wide, so the answer goes
  // through a local and is widened to 0 or 1.
  bool on = false;
  plat::win::dwm_is_composition_enabled(&on);
  *enabled = on ? 1 : 0;
  return s_ok;
}

// Direct3DCreate9(SDK version) and Direct3DCreate9Ex(SDK version, out). Each has the exact type its
// callers cast the looked-up address to: a call through a pointer of another type is undefined.
direct3d9* module_direct3d_create9(uint32_t sdk) { return direct3d_create9(sdk); }
int32_t module_direct3d_create9ex(uint32_t sdk, void** out) {
  if (out == nullptr) return d3derr_invalidcall;
  direct3d9ex* d = nullptr;
  const hresult hr = direct3d_create9ex(sdk, &d);
  *out = d;
  return hr;
}

}  // namespace

void register_cpu_device() {
  plat::module::register_builtin("d3d9.dll",
                                 {{"Direct3DCreate9", reinterpret_cast<void*>(&module_direct3d_create9)},
                                  {"Direct3DCreate9Ex", reinterpret_cast<void*>(&module_direct3d_create9ex)}});
  plat::module::register_builtin("d3d11.dll",
                                 {{"D3D11CreateDevice", reinterpret_cast<void*>(&module_d3d11_create_device)}});
  plat::module::register_builtin("dxgi.dll",
                                 {{"CreateDXGIFactory", reinterpret_cast<void*>(&module_create_dxgi_factory)}});
  plat::module::register_builtin(
      "dwmapi.dll", {{"DwmIsCompositionEnabled", reinterpret_cast<void*>(&module_dwm_is_composition_enabled)}});
}

// The comparison is exact: an unset variable, or "CPU" in capitals, registers nothing and returns
// false.
bool register_cpu_device_if_asked() {
  const char* v = std::getenv("PLAT_GPU");
  if (v == nullptr || std::strcmp(v, "cpu") != 0) return false;
  register_cpu_device();
  return true;
}

}  // namespace plat::gpu

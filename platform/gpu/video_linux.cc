// simulation only: no GPU is used.
#include "platform/gpu/video.h"

#include <atomic>
#include <new>

#include "platform/gpu/gpu_internal.h"

namespace plat::gpu {

namespace {
// Number of coming get_data calls that still answer s_false. The counter is shared by the whole
// process, so two queries polled in turn use it up together.
std::atomic<int> g_busy{0};
std::atomic<video_provider*> g_provider{nullptr};
}  // namespace

hresult d3d9ex_get_adapter_luid(const direct3d9ex* d3d, uint32_t adapter, uint64_t* luid) {
  if (d3d == nullptr || luid == nullptr) return d3derr_invalidcall;
  hresult code;
  if (take_injection("GetAdapterLUID", &code)) return code;
  uint32_t ordinal = 0;
  // Ordinals number monitors, not adapters, and run on from one adapter to the next. With two
  // monitors on the first adapter and one on the second, ordinals 0 and 1 give the first LUID, 2
  // gives the second and 3 is refused.
  for (const adapter_config& a : adapters()) {
    for (size_t m = 0; m < a.monitors.size(); ++m, ++ordinal) {
      if (ordinal == adapter) {
        *luid = a.desc.luid;
        return s_ok;
      }
    }
  }
  return d3derr_invalidcall;
}

gpu_query::~gpu_query() = default;

hresult gpu_query::issue(uint32_t) {
  hresult code;
  if (take_injection("Issue", &code)) return code;
  issued_ = true;
  return s_ok;
}

hresult gpu_query::get_data(void* data, uint32_t size, uint32_t) {
  hresult code;
  if (take_injection("GetData", &code)) return code;
  int busy = g_busy.load();
  // Takes one off the counter unless it is already zero. A failed exchange reloads busy, so the
  // test runs again on the fresh value; after the loop busy holds the count from before the
  // decrement. Set to 2, the counter yields s_false twice and then s_ok.
  while (busy > 0 && !g_busy.compare_exchange_weak(busy, busy - 1)) {
  }
  if (busy > 0) return s_false;
  // A null or short buffer turns the call into a plain poll: the status is returned and nothing is
  // written.
  if (data != nullptr && size >= 4) {
    const int32_t done = 1;
    std::memcpy(data, &done, 4);
  }
  return s_ok;
}

hresult d3d9_create_query(d3d9_device* device, uint32_t type, gpu_query** out) {
  if (device == nullptr || out == nullptr) return d3derr_invalidcall;
  *out = nullptr;
  if (type != d3dquerytype_event) return d3derr_notavailable;
  hresult code;
  if (take_injection("CreateQuery", &code)) return code;
  *out = new (std::nothrow) gpu_query();
  return *out != nullptr ? s_ok : e_outofmemory;
}

hresult d3d11_create_event_query(d3d11_device* device, gpu_query** out) {
  if (device == nullptr || out == nullptr) return e_invalidarg;
  *out = nullptr;
  hresult code;
  if (take_injection("CreateQuery", &code)) return code;
  *out = new (std::nothrow) gpu_query();
  return *out != nullptr ? s_ok : e_outofmemory;
}

void set_query_busy_for_testing(int n) { g_busy.store(n > 0 ? n : 0); }

dxva2_video_decoder::~dxva2_video_decoder() = default;
dxva2_decoder_service::~dxva2_decoder_service() = default;
dxva2_device_manager::~dxva2_device_manager() = default;
d3d11_video_decoder::~d3d11_video_decoder() = default;
d3d11_video_decoder_output_view::~d3d11_video_decoder_output_view() = default;
d3d11_video_device::~d3d11_video_device() = default;
d3d11_video_context::~d3d11_video_context() = default;

void set_video_provider(video_provider* provider) { g_provider.store(provider); }

hresult d3d11_query_video_device(d3d11_device* device, d3d11_video_device** out) {
  if (out == nullptr) return e_invalidarg;
  *out = nullptr;
  // The provider is borrowed, not owned. Loading it once keeps the null test and the call on the
  // same pointer even if set_video_provider runs in between.
  video_provider* p = g_provider.load();
  if (device == nullptr || p == nullptr) return e_nointerface;
  return p->video_device(device, out);
}

hresult d3d11_query_video_context(d3d11_device_context* context, d3d11_video_context** out) {
  if (out == nullptr) return e_invalidarg;
  *out = nullptr;
  video_provider* p = g_provider.load();
  if (context == nullptr || p == nullptr) return e_nointerface;
  return p->video_context(context, out);
}

}  // namespace plat::gpu

/*
 * Decodes H.264 on the GPU by letting a parse-only software core read the stream while this class
 * turns what was parsed into DXVA buffers. Init builds the parser and a hidden window,
 * CreateDevice opens Direct3D 11 or Direct3D 9, and Configure builds the decoder and surfaces for
 * the stream size, so they have to run in that order before DecodeFrame. During a decode the
 * parser calls back into Notify, which fills the shared slice lists and the DXVA state;
 * SubmitPicture then sends them to the device through Target. HandBack finishes by copying the
 * pixels to memory or by describing the GPU surface. The function table at the end is how the pool
 * reaches these steps.
 */
#include "codec/hw/win_hw_decode_core.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/reflist.h"
#include "codec/hw/hw_dec_pool.h"
#include "codec/hw/sw_core_parasite.h"
#include "codec/hw/win_hw_checks.h"
#include "platform/clock/clock.h"
#include "platform/win/win.h"

#define HVQ_SITE_BASE 0xBC00

namespace ns_avc {
namespace gpu = plat::gpu;

namespace {

constexpr int kParasiteType = 16;
constexpr uint32_t kDecodeD3dSdkVersion = 32;
constexpr uint32_t kD3d11SdkVersion = 7;
// The value is 0x40 + 0x04 + 0x02, in the order named. Without the FPU flag Direct3D 9 may switch
// the calling thread to single-precision floating point, which would change arithmetic elsewhere
// on that thread.
constexpr uint32_t kBehaviour = 0x46;  // hardware vertex processing, multithreaded, FPU preserve
constexpr uint32_t kPresentImmediate = 0x80000000u;
constexpr uint32_t kBindDecoder = 0x200;
constexpr uint32_t kLockReadOnly = 16;
// Nominal picture size for asking the driver about decoder configurations while no stream is
// known. The configuration picked at this size is kept in config_ and reused by CreateDecoder9 and
// CreateDecoder11 for the real stream size.
constexpr uint32_t kConfigWidth = 1920;
constexpr uint32_t kConfigHeight = 1080;
constexpr uint32_t kStatusFunction = 7;
constexpr uint32_t kClassStyle = 0x0002 | 0x0001;  // CS_VREDRAW | CS_HREDRAW
constexpr wchar_t kWindowClass[] = L"hvq_hvq_hwdec_window";

using Create9Ex = int32_t (*)(uint32_t sdk, void** out);
using CreateFactory = int32_t (*)(const void* riid, void** out);
// D3D11CreateDevice(adapter, driver type, software module, flags, levels, count, SDK version,
// device, level, context).
using CreateDevice11 = gpu::hresult (*)(void*, uint32_t, void*, uint32_t, const uint32_t*, uint32_t, uint32_t,
                                        gpu::d3d11_device**, uint32_t*, gpu::d3d11_device_context**);


// Clearing the pointer makes a second release do nothing. The release methods rely on this, since
// they run on partly built objects, before a rebuild and again in the destructor.
template <class T>
void ReleaseAndNull(T*& p) {
  if (p != nullptr) p->release();
  p = nullptr;
}

// The window exists because the Direct3D 9 device needs one to be created against, so its messages
// simply get the default handling.
intptr_t HiddenWindowProc(plat::win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return plat::win::def_window_proc(w, message, wparam, lparam);
}

// Registering the class, creating the window and unregistering the class must pass this same
// address, because Windows looks a class up by name and module together.
int ProcessInstance;  // the address stands for the process module

}  // namespace

// The device a picture is submitted to, as the submission calls it.
class hvqCWinHwDecodeCore::Target final : public hvqIDxvaTarget {
 public:
  explicit Target(hvqCWinHwDecodeCore* core) : c_(core) {}
  bool is_d3d9() const override { return c_->device_type_ == kHwDeviceDxva2; }
  // The same index names a Direct3D 9 surface or a Direct3D 11 output view, because both are
  // stored in surfaces_ by position. The range test has to come before the array is touched.
  int32_t BeginFrame(int surface) override {
    if (surface < 0 || surface >= kDxvaSurfaceCount) return gpu::e_invalidarg;
    if (is_d3d9()) return c_->d3d9_decoder_->begin_frame(c_->surfaces_[surface].surface);
    return c_->video_context_->decoder_begin_frame(c_->d3d11_decoder_, c_->surfaces_[surface].view, 0, nullptr);
  }
  int32_t GetBuffer(uint32_t type, void** data, uint32_t* size) override {
    if (is_d3d9()) return c_->d3d9_decoder_->get_buffer(type, data, size);
    // The Direct3D 11 call takes the size before the data pointer, the reverse of the Direct3D 9
    // call above.
    return c_->video_context_->get_decoder_buffer(c_->d3d11_decoder_, type, size, data);
  }
  int32_t ReleaseBuffer(uint32_t type) override {
    if (is_d3d9()) return c_->d3d9_decoder_->release_buffer(type);
    return c_->video_context_->release_decoder_buffer(c_->d3d11_decoder_, type);
  }
  // One descriptor, field by field (the two families name only the type differently).
  template <typename In, typename Out>
  static void CopyDesc(const In& in, uint32_t type, Out* out) {
    out->type = type;
    out->index = in.BufferIndex;
    out->data_offset = in.DataOffset;
    out->data_size = in.DataSize;
    out->first_mb = in.FirstMBaddress;
    out->mb_count = in.NumMBsInBuffer;
    out->width = in.Width;
    out->height = in.Height;
    out->stride = in.Stride;
  }
  // The descriptors are handed over field by field (the device's records are its own).
  int32_t Execute(const void* descs, int count) override {
    // Four is the length of the local arrays below, so a count of 5 or -1 is refused before
    // anything is copied.
    if (count < 0 || count > 4) return gpu::e_invalidarg;
    // The untyped pointer is read as the record type of the current family, so the submitter must
    // have asked is_d3d9() and built matching descriptors. Reading the other family's record would
    // misplace the fields.
    if (is_d3d9()) {
      const auto* in = static_cast<const DXVA2_DecodeBufferDesc*>(descs);
      gpu::dxva2_buffer_desc out[4] = {};
      for (int i = 0; i < count; ++i) CopyDesc(in[i], in[i].CompressedBufferType, &out[i]);
      gpu::dxva2_execute_params p;
      p.count = static_cast<uint32_t>(count);
      p.buffers = out;
      return c_->d3d9_decoder_->execute(p);
    }
    const auto* in = static_cast<const D3D11_VIDEO_DECODER_BUFFER_DESC*>(descs);
    gpu::d3d11_buffer_desc out[4] = {};
    for (int i = 0; i < count; ++i) CopyDesc(in[i], in[i].BufferType, &out[i]);
    return c_->video_context_->submit_decoder_buffers(c_->d3d11_decoder_, static_cast<uint32_t>(count), out);
  }
  int32_t EndFrame() override {
    if (is_d3d9()) return c_->d3d9_decoder_->end_frame();
    return c_->video_context_->decoder_end_frame(c_->d3d11_decoder_);
  }
  // Goes straight to the Direct3D 9 decoder, so it may be called only while is_d3d9() holds. The
  // status bytes are dropped on return; the caller learns just the result code.
  int32_t ExecuteStatus() override {
    uint8_t status[12] = {};
    gpu::dxva2_execute_params p;
    p.function = kStatusFunction;
    p.private_output = status;
    p.private_output_size = sizeof status;
    return c_->d3d9_decoder_->execute(p);
  }

 private:
  hvqCWinHwDecodeCore* c_;
};

hvqCWinHwDecodeCore::hvqCWinHwDecodeCore(int index) : hvqCHwDecodeCore(index) {}

// Decoders go before the devices that made them, and the devices go before Uninit, because Uninit
// destroys the window the Direct3D 9 device was created on.
hvqCWinHwDecodeCore::~hvqCWinHwDecodeCore() {
  ClearSlices();
  ReleaseDecoder9();
  ReleaseDecoder11();
  ReleaseDevice9();
  ReleaseDevice11();
  Uninit();
}

// Keeps the platform's own code in last_error_, where DecodeFrame picks it up for its caller,
// while the returned result carries only the kind. Inside this class a bare Failed(hr) means this
// method; testing a result needs the qualified hvq::Failed or gpu::failed.
hvq::Result hvqCWinHwDecodeCore::Failed(int32_t hr) {
  last_error_ = hr;
  return HVQ_FAIL(kWinHwKindDevice);
}

// The three lists run in parallel: entry i of each belongs to slice i. They point at data held by
// the parser, so they are emptied together once a picture is submitted or given up, before those
// pointers go stale.
void hvqCWinHwDecodeCore::ClearSlices() {
  slice_units_.clear();
  header_bits_.clear();
  headers_.clear();
}

// ---- Init / Uninit ---------------------------------------------------------------------------

hvq::Result hvqCWinHwDecodeCore::Init() {
  // Starting from a clean state lets Init be called again on a live core without leaking the
  // earlier parser or window. The failure paths below use the same call to undo a half-finished
  // Init.
  Uninit();
  hvq::Result r = hvqCHwDecodeCore::Init();
  if (hvq::Failed(r)) return r;
  parasite_ = hvqCSwCoreParasite::Create(kParasiteType, sw_core_arg_);
  if (parasite_ == nullptr) {
    Uninit();
    return HVQ_FAIL(kWinHwKindWindow);
  }
  // In this mode the software core serves as the parser, and the pixels come from the GPU.
  r = parasite_->Param(kParamParseOnly, 1, nullptr);
  if (hvq::Failed(r)) {
    Uninit();
    return r;
  }
  // From here on the parser reports its progress to Notify, which is how slices and reference
  // lists reach this class.
  parasite_->SetInfoViewer(this);
  plat::win::wnd_class wc;
  wc.style = kClassStyle;
  wc.proc = HiddenWindowProc;
  wc.instance = &ProcessInstance;
  wc.class_name = kWindowClass;
  plat::win::register_class(wc);  // a class already there counts as registered
  // A 1 by 1 popup made without the visible style, so it never shows on the screen.
  window_ = plat::win::create_window_ex(0, kWindowClass, L"", plat::win::WS_POPUP, 0, 0, 1, 1, 0, &ProcessInstance,
                                        nullptr);
  if (window_ == 0) {
    Uninit();
    return HVQ_FAIL(kWinHwKindDevice);
  }
  return 0;
}

hvq::Result hvqCWinHwDecodeCore::Uninit() {
  delete parasite_;
  parasite_ = nullptr;
  // The window has to go before its class, since Windows refuses to unregister a class that still
  // has a window.
  if (window_ != 0) plat::win::destroy_window(window_);
  window_ = 0;
  plat::win::unregister_class(kWindowClass, &ProcessInstance);  // refused while another core's window lives
  return hvqCHwDecodeCore::Uninit();
}

// ---- devices ---------------------------------------------------------------------------------

hvq::Result hvqCWinHwDecodeCore::CreateDevice(int requested_type, int* obtained) {
  requested_type_ = requested_type;
  try {
    ReleaseDecoder9();
    ReleaseDecoder11();
    ReleaseDevice9();
    ReleaseDevice11();
    // The old decoder is gone, so the remembered size must go too. Otherwise Configure would see
    // an unchanged size and return without building a decoder on the new device.
    decoder_width_ = decoder_height_ = mb_count_ = 0;
    hvq::Result r = HVQ_FAIL(kWinHwKindNoLibrary);
    int type = kHwDeviceDxva2;
    if (requested_type == kHwDeviceD3d11) {
      r = CreateD3d11();
      type = kHwDeviceD3d11;
      if (hvq::Failed(r)) ReleaseDevice11();
    }
    if (requested_type != kHwDeviceD3d11 || hvq::Failed(r)) {
      r = CreateD3d9();
      type = kHwDeviceDxva2;
      if (hvq::Failed(r)) ReleaseDevice9();
    }
    if (hvq::Failed(r)) {
      device_type_ = 0;
      return r;
    }
    device_type_ = type;
    if (obtained != nullptr) *obtained = type;
    return 0;
  } catch (...) {
    SetUsable(0);
    return HVQ_FAIL(kWinHwKindException);
  }
}

// Takes the first unencrypted configuration with bitstream_raw 2, and falls back to the first one
// with 1. For the raw values 1, 0, 2 it remembers the first entry, skips the second and returns
// the third. An empty list, or one with neither value, fails and leaves config_ as it was. The
// chosen bitstream_raw later decides how Notify and SubmitPicture have the slices packed.
hvq::Result hvqCWinHwDecodeCore::ChooseConfig(const gpu::decoder_config* configs, uint32_t count) {
  const gpu::decoder_config* raw1 = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const gpu::decoder_config& c = configs[i];
    if (c.bitstream_encryption != gpu::dxva_no_encrypt()) continue;
    if (c.bitstream_raw == 2) {
      config_ = c;
      return 0;
    }
    if (c.bitstream_raw == 1 && raw1 == nullptr) raw1 = &c;
  }
  if (raw1 == nullptr) return Failed(gpu::e_fail);
  config_ = *raw1;
  return 0;
}

// Leaves whatever it has built in the members when a step fails; CreateDevice then calls
// ReleaseDevice9 to free it. Both libraries must already be loaded, as nothing is loaded here.
hvq::Result hvqCWinHwDecodeCore::CreateD3d9() {
  const hvqHwLibraryRecord& lib9 = HwLibraryD3d9();
  const hvqHwLibraryRecord& libva = HwLibraryDxva2();
  if (!lib9.loaded || !libva.loaded) return HVQ_FAIL(kWinHwKindNoLibrary);
  uint32_t token = 0;
  int32_t hr = reinterpret_cast<gpu::dxva2_create_device_manager_fn>(libva.entry)(&token, &manager_);
  if (gpu::failed(hr)) return Failed(hr);
  void* d = nullptr;
  try {
    hr = reinterpret_cast<Create9Ex>(lib9.entry)(kDecodeD3dSdkVersion, &d);
  } catch (...) {
    return HVQ_FAIL(256);
  }
  // A success code with no object is turned into e_fail, so last_error_ still holds a negative
  // value that DecodeFrame can report.
  if (gpu::failed(hr) || d == nullptr) return Failed(gpu::failed(hr) ? hr : gpu::e_fail);
  d3d9_ = static_cast<gpu::direct3d9ex*>(d);
  gpu::present_parameters pp;
  pp.back_buffer_width = 0;
  pp.back_buffer_height = 0;
  pp.back_buffer_format = gpu::d3dfmt_unknown;
  pp.back_buffer_count = 0;
  pp.swap_effect = 1;
  pp.device_window = 0;
  pp.windowed = true;
  pp.flags = 0;
  pp.presentation_interval = kPresentImmediate;
  // Adapter 0 is used here and again for the LUID below; the two must stay the same, or the core
  // would report an adapter it does not decode on.
  hr = d3d9_->create_device_ex(0, gpu::d3ddevtype_hal, window_, kBehaviour, &pp, nullptr, &device9_);
  if (gpu::failed(hr)) return Failed(hr);
  hr = gpu::d3d9_create_query(device9_, gpu::d3dquerytype_event, &query9_);
  if (gpu::failed(hr)) return Failed(hr);
  // The token came from creating the manager, and the manager accepts a device only with its own
  // token. The device has to be set before a handle can be opened on it.
  hr = manager_->reset_device(device9_, token);
  if (gpu::failed(hr)) return Failed(hr);
  hr = manager_->open_device_handle(&device_handle_);
  if (gpu::failed(hr)) return Failed(hr);
  // Tracks the open handle apart from its value, so ReleaseDevice9 closes it only if the open
  // succeeded.
  handle_open_ = true;
  hr = manager_->get_video_service(device_handle_, &service_);
  if (gpu::failed(hr)) return Failed(hr);
  hr = gpu::d3d9ex_get_adapter_luid(d3d9_, 0, &adapter_luid_);
  if (gpu::failed(hr)) return Failed(hr);
  std::vector<gpu::guid> modes;
  hr = service_->get_decoder_device_guids(&modes);
  if (gpu::failed(hr)) return Failed(hr);
  if (std::find(modes.begin(), modes.end(), gpu::dxva2_mode_h264_e()) == modes.end()) return Failed(gpu::e_fail);
  std::vector<uint32_t> formats;
  hr = service_->get_decoder_render_targets(gpu::dxva2_mode_h264_e(), &formats);
  if (gpu::failed(hr)) return Failed(hr);
  if (std::find(formats.begin(), formats.end(), render_format_) == formats.end()) return Failed(gpu::e_fail);
  gpu::dxva2_video_desc desc;
  desc.width = kConfigWidth;
  desc.height = kConfigHeight;
  desc.format = render_format_;
  std::vector<gpu::decoder_config> configs;
  hr = service_->get_decoder_configurations(gpu::dxva2_mode_h264_e(), desc, &configs);
  if (gpu::failed(hr)) return Failed(hr);
  return ChooseConfig(configs.data(), static_cast<uint32_t>(configs.size()));
}

// As with CreateD3d9, a failed step leaves its objects for CreateDevice to free through
// ReleaseDevice11.
hvq::Result hvqCWinHwDecodeCore::CreateD3d11() {
  const hvqHwLibraryRecord& libdxgi = HwLibraryDxgi();
  const hvqHwLibraryRecord& lib11 = HwLibraryD3d11();
  if (!libdxgi.loaded || !lib11.loaded) return HVQ_FAIL(kWinHwKindNoLibrary);
  void* f = nullptr;
  int32_t hr = reinterpret_cast<CreateFactory>(libdxgi.entry)(nullptr, &f);
  if (gpu::failed(hr) || f == nullptr) return Failed(gpu::failed(hr) ? hr : gpu::e_fail);
  static_cast<gpu::dxgi_factory*>(f)->release();  // only proves DXGI works
  // One level is offered, so hardware that cannot reach it makes the creation fail instead of
  // yielding a weaker device.
  const uint32_t level = gpu::d3d_feature_level_10_0;
  uint32_t got = 0;
  hr = reinterpret_cast<CreateDevice11>(lib11.entry)(nullptr, gpu::d3d_driver_type_hardware, nullptr, 0, &level, 1,
                                                     kD3d11SdkVersion, &device11_, &got, &context11_);
  if (gpu::failed(hr)) return Failed(hr);
  hr = gpu::d3d11_query_video_device(device11_, &video_device_);
  if (gpu::failed(hr)) return Failed(hr);
  hr = gpu::d3d11_query_video_context(context11_, &video_context_);
  if (gpu::failed(hr)) return Failed(hr);
  hr = gpu::d3d11_create_event_query(device11_, &query11_);
  if (gpu::failed(hr)) return Failed(hr);
  gpu::dxgi_adapter* adapter = nullptr;
  hr = device11_->get_adapter(&adapter);
  if (gpu::failed(hr)) return Failed(hr);
  gpu::adapter_desc ad;
  hr = adapter->get_desc(&ad);
  // Released before the result is tested, so the failing path does not leak the adapter.
  adapter->release();
  if (gpu::failed(hr)) return Failed(hr);
  adapter_luid_ = ad.luid;
  bool listed = false;
  const uint32_t n = video_device_->get_video_decoder_profile_count();
  for (uint32_t i = 0; i < n && !listed; ++i) {
    gpu::guid g{};
    hr = video_device_->get_video_decoder_profile(i, &g);
    if (gpu::failed(hr)) return Failed(hr);
    listed = g == gpu::dxva2_mode_h264_e();
  }
  if (!listed) return Failed(gpu::e_fail);
  int supported = 0;
  hr = video_device_->check_video_decoder_format(gpu::dxva2_mode_h264_e(), output_format_, &supported);
  if (gpu::failed(hr)) return Failed(hr);
  if (!supported) return Failed(gpu::e_fail);
  gpu::d3d11_video_decoder_desc desc;
  desc.profile = gpu::dxva2_mode_h264_e();
  desc.width = kConfigWidth;
  desc.height = kConfigHeight;
  desc.format = output_format_;
  uint32_t count = 0;
  hr = video_device_->get_video_decoder_config_count(desc, &count);
  if (gpu::failed(hr)) return Failed(hr);
  // Sized up front so that each query writes into its own slot. A count of 0 gives an empty list,
  // which ChooseConfig turns into a failure.
  std::vector<gpu::decoder_config> configs(count);
  for (uint32_t i = 0; i < count; ++i) {
    hr = video_device_->get_video_decoder_config(desc, i, &configs[i]);
    if (gpu::failed(hr)) return Failed(hr);
  }
  return ChooseConfig(configs.data(), count);
}

void hvqCWinHwDecodeCore::ReleaseDevice9() {
  ReleaseAndNull(service_);
  // The handle belongs to the manager, so it must be closed while the manager is still held.
  if (manager_ != nullptr && handle_open_) manager_->close_device_handle(device_handle_);
  handle_open_ = false;
  device_handle_ = 0;
  ReleaseAndNull(manager_);
  ReleaseAndNull(query9_);
  ReleaseAndNull(device9_);
  ReleaseAndNull(d3d9_);
  // Both families share adapter_luid_, so it is cleared only if this family is the current one.
  // That works because CreateDevice releases the old devices before it changes device_type_.
  if (device_type_ == kHwDeviceDxva2) adapter_luid_ = 0;
}

void hvqCWinHwDecodeCore::ReleaseDevice11() {
  ReleaseAndNull(query11_);
  ReleaseAndNull(video_context_);
  ReleaseAndNull(video_device_);
  ReleaseAndNull(context11_);
  ReleaseAndNull(device11_);
  if (device_type_ == kHwDeviceD3d11) adapter_luid_ = 0;
}

// The entries of surfaces_ have a field for each family, and each release method frees just its
// own. The decoder goes first because it was built over these surfaces.
void hvqCWinHwDecodeCore::ReleaseDecoder9() {
  ReleaseAndNull(d3d9_decoder_);
  for (SurfaceEntry& s : surfaces_) ReleaseAndNull(s.surface);
}

void hvqCWinHwDecodeCore::ReleaseDecoder11() {
  ReleaseAndNull(d3d11_decoder_);
  for (SurfaceEntry& s : surfaces_) ReleaseAndNull(s.view);
  ReleaseAndNull(staging_);
  ReleaseAndNull(texture_array_);
}

// ---- decoders --------------------------------------------------------------------------------

hvq::Result hvqCWinHwDecodeCore::Configure(const hvqHwStreamInfo* info) {
  hvq::Result r = hvqCHwDecodeCore::Configure(info);
  if (hvq::Failed(r)) return r;
  // An unchanged size keeps the existing decoder and surfaces. The test against 0 stops a 0 by 0
  // request from matching the state that means no decoder.
  if (info->width == decoder_width_ && info->height == decoder_height_ && decoder_width_ != 0) return 0;
  try {
    // With device_type_ 0 this takes the Direct3D 11 branch, which fails cleanly because there is
    // no device11_.
    r = device_type_ == kHwDeviceDxva2 ? CreateDecoder9(info->width, info->height)
                                       : CreateDecoder11(info->width, info->height);
  } catch (...) {
    SetUsable(0);
    r = HVQ_FAIL(kWinHwKindException);
  }
  if (hvq::Failed(r)) {
    // Forgetting the size makes the next Configure try again, even for the same dimensions.
    decoder_width_ = decoder_height_ = mb_count_ = 0;
    return r;
  }
  decoder_width_ = info->width;
  decoder_height_ = info->height;
  // Whole 16 by 16 macroblocks, rounded up. For 1920 by 1080 this gives 1935 / 16 = 120 across and
  // 1095 / 16 = 68 down, so 8160 in all.
  mb_count_ = ((info->width + 15) / 16) * ((info->height + 15) / 16);
  return 0;
}

hvq::Result hvqCWinHwDecodeCore::CreateDecoder9(int width, int height) {
  ReleaseDecoder9();
  if (service_ == nullptr) {
    AddFailures(1);
    return Failed(gpu::e_fail);
  }
  auto fail = [&](int32_t hr) {
    AddFailures(1);
    ReleaseDecoder9();
    return Failed(hr);
  };
  gpu::d3d9_surface* list[kDxvaSurfaceCount] = {};
  int32_t hr = service_->create_surface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                        kDxvaSurfaceCount - 1, render_format_, gpu::d3dpool_default, 0, 0, list);
  if (gpu::failed(hr)) return fail(hr);
  // Ownership moves to surfaces_ before the decoder is created, so that fail() can release the
  // surfaces if that step goes wrong.
  for (int i = 0; i < kDxvaSurfaceCount; ++i) surfaces_[i].surface = list[i];
  gpu::dxva2_video_desc desc;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.format = render_format_;
  hr = service_->create_video_decoder(gpu::dxva2_mode_h264_e(), desc, config_, list, kDxvaSurfaceCount,
                                      &d3d9_decoder_);
  if (gpu::failed(hr)) return fail(hr);
  return 0;
}

hvq::Result hvqCWinHwDecodeCore::CreateDecoder11(int width, int height) {
  ReleaseDecoder11();
  auto fail = [&](int32_t hr) {
    AddFailures(1);
    ReleaseDecoder11();
    return Failed(hr);
  };
  if (device11_ == nullptr || video_device_ == nullptr) return fail(gpu::e_fail);
  gpu::texture2d_desc td;
  td.width = static_cast<uint32_t>(width);
  td.height = static_cast<uint32_t>(height);
  td.mip_levels = 1;
  td.array_size = 1;
  td.format = output_format_;
  td.usage = gpu::d3d11_usage_staging;
  td.cpu_access_flags = gpu::d3d11_cpu_access_read;
  // A single-slice texture the CPU can read. Decoder output cannot be mapped directly, so ReadBack
  // copies one slice here first.
  int32_t hr = device11_->create_texture2d(td, nullptr, &staging_);
  if (gpu::failed(hr)) return fail(hr);
  gpu::d3d11_video_decoder_desc vd;
  vd.profile = gpu::dxva2_mode_h264_e();
  vd.width = td.width;
  vd.height = td.height;
  vd.format = output_format_;
  hr = video_device_->create_video_decoder(vd, config_, &d3d11_decoder_);
  if (gpu::failed(hr)) return fail(hr);
  // The same description is reused for the decoder's own textures: one slice per surface, no CPU
  // access. The decoder binding is added only now because a staging texture may not have bind
  // flags.
  td.array_size = kDxvaSurfaceCount;
  td.usage = gpu::d3d11_usage_default;
  td.cpu_access_flags = 0;
  td.bind_flags = kBindDecoder;
  hr = device11_->create_texture2d(td, nullptr, &texture_array_);
  if (gpu::failed(hr)) return fail(hr);
  // View i shows slice i, so one surface index serves BeginFrame, the copy in ReadBack and the
  // slice number in Describe.
  for (int i = 0; i < kDxvaSurfaceCount; ++i) {
    gpu::d3d11_output_view_desc ov;
    ov.profile = gpu::dxva2_mode_h264_e();
    ov.array_slice = static_cast<uint32_t>(i);
    hr = video_device_->create_video_decoder_output_view(texture_array_, ov, &surfaces_[i].view);
    if (gpu::failed(hr)) return fail(hr);
  }
  return 0;
}

// ---- decoding --------------------------------------------------------------------------------

hvq::Result hvqCWinHwDecodeCore::EndAccessUnit() {
  dxva_.ClearEscapes();
  return 0;
}

// Drops the collected slices only; the device, decoder and surfaces stay ready for the next
// picture.
hvq::Result hvqCWinHwDecodeCore::Reset() {
  ClearSlices();
  return 0;
}

// The parser's callback. The collected event must come first, as it fills the lists that the
// picture event needs; the slice events follow, and the done event allows DecodeFrame to submit.
// Unknown events succeed without effect, and index matters for slice events alone.
hvq::Result hvqCWinHwDecodeCore::Notify(int event, int, int index) {
  if (parasite_ == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  const int raw = static_cast<int>(config_.bitstream_raw);
  switch (event) {
    case kInfoCollected: {
      ClearSlices();
      hvqDecSliceRec* s = parasite_->Slices();
      for (int i = 0; s != nullptr && i < parasite_->SliceCount(); ++i) {
        if (s[i].bs == nullptr || s[i].header == nullptr) return HVQ_FAIL(kDxvaKindUnit);
        slice_units_.push_back({s[i].bs->start(), s[i].bs->length()});
        // The bit position less 8, never below 0: position 30 gives 22, and position 5 gives 0.
        header_bits_.push_back(static_cast<int>(std::max<int64_t>(0, s[i].bs->BitPosition() - 8)));
        headers_.push_back(s[i].header);
      }
      return dxva_.PrepareAccessUnit(slice_units_.data(), static_cast<int>(slice_units_.size()), decoder_width_,
                                     decoder_height_);
    }
    case kInfoPicture: {
      hvqDecSliceRec* s = parasite_->Slices();
      hvqCDecReflist* refs = parasite_->RefList();
      if (s == nullptr || refs == nullptr || headers_.empty()) return HVQ_FAIL(kDxvaKindUnit);
      hvqDxvaPictureInput in;
      in.sps = s[0].sps;
      in.pps = s[0].pps;
      in.headers = headers_.data();
      in.header_bits = header_bits_.data();
      in.current = parasite_->Current();
      // Remembered so that DecodeFrame can clear the picture's hw_tag if a later step fails.
      picture_ = in.current;
      int pool_count = 0;
      hvqCYuvPicture** pool = refs->pool != nullptr ? refs->pool->GetPictures(&pool_count) : nullptr;
      in.pool = pool;
      in.pool_count = pool != nullptr ? pool_count : 0;
      // These vectors end with this case, so the pointers placed in the input are good only for
      // the StartPicture call.
      std::vector<const hvqCYuvPicture*> shorts, longs;
      for (int i = 0; i < refs->short_term_count(); ++i) shorts.push_back(refs->short_term(i));
      for (int i = 0; i < refs->long_term_count(); ++i) longs.push_back(refs->long_term(i));
      in.short_refs = shorts.data();
      in.short_count = static_cast<int>(shorts.size());
      in.long_refs = longs.data();
      in.long_count = static_cast<int>(longs.size());
      return dxva_.StartPicture(in, raw);
    }
    case kInfoSlice: {
      hvqDecSliceRec* s = parasite_->Slices();
      hvqCDecReflist* refs = parasite_->RefList();
      if (s == nullptr || refs == nullptr || index < 0 || index >= parasite_->SliceCount()) {
        return HVQ_FAIL(kDxvaKindUnit);
      }
      const hvqCSliceNalHeader& h = *s[index].header;
      // Only P slices carry a list here; other slices get a length of 0. The header stores the
      // count less one, so a stored 2 means 3 entries. If the parser's list holds just 2, the
      // third is passed as null, which keeps the length the slice header announced.
      const int want = h.is_p() ? h.num_ref_idx_l0_active_minus1 + 1 : 0;
      const hvqCYuvPicture* list[32] = {};
      for (int k = 0; k < want && k < 32; ++k) {
        list[k] = k < refs->list0_count() ? refs->list0_entries()[k] : nullptr;
      }
      return dxva_.Slice(index, h, list, std::min(want, 32), raw);
    }
    case kInfoDone:
      complete_ = 1;
      return 0;
    default:
      return 0;
  }
}

// Parses the units, and submits only if the parser returned a picture and Notify saw the done
// event. Success with *picture left null is therefore a normal answer, and callers must check the
// pointer as well as the result.
hvq::Result hvqCWinHwDecodeCore::DecodeFrame(const void*, const hvqNalSlot* units, int count,
                                             hvqPictureRecord** picture, int* platform_error) {
  if (picture != nullptr) *picture = nullptr;
  complete_ = 0;
  picture_ = nullptr;
  dxva_.ClearPicture();
  if (parasite_ == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  // Cleared so that an error from an earlier call is not reported for this one.
  last_error_ = 0;
  parasite_->SetDecodeSettings(decode_params_);
  const hvqCYuvPicture* out = nullptr;
  hvq::Result r = parasite_->Decode(units, count, &out);
  // Stored back before the decode result is examined, so progress is kept even when the decode
  // failed. If the query itself fails, the old values stay.
  int progress[2] = {progress_a_, progress_b_};
  if (hvq::Succeeded(parasite_->Param(kParamLastNal, 0, progress))) {
    progress_a_ = progress[0];
    progress_b_ = progress[1];
  }
  if (hvq::Failed(r)) {
    AddFailures(1);
  } else if (out != nullptr) {
    parasite_->ReleasePicture();
    if (complete_) {
      try {
        r = SubmitPicture();
        if (hvq::Succeeded(r)) r = HandBack(picture);
        ClearSlices();
      } catch (...) {
        SetUsable(0);
        r = HVQ_FAIL(kWinHwKindException);
      }
    }
  }
  if (hvq::Failed(r)) {
    // Failed platform codes are negative. If the failure had no platform cause, the caller's
    // variable is left untouched.
    if (platform_error != nullptr && last_error_ < 0) *platform_error = last_error_;
    if (picture != nullptr) *picture = nullptr;
    // A picture the device did not decode holds no surface: a later reference to it must be
    // refused (0xff4e) rather than name a surface with other contents.
    if (picture_ != nullptr) picture_->hw_tag = 0;
    parasite_->Abort();
    ClearSlices();
  }
  return r;
}

// Checks that a decoder of the current family exists, because Target uses those pointers without
// testing them.
hvq::Result hvqCWinHwDecodeCore::SubmitPicture() {
  if ((device_type_ == kHwDeviceDxva2 && d3d9_decoder_ == nullptr) ||
      (device_type_ == kHwDeviceD3d11 && (d3d11_decoder_ == nullptr || video_context_ == nullptr)) ||
      device_type_ == 0) {
    return Failed(gpu::e_fail);
  }
  Target target(this);
  int32_t hr = 0;
  const hvq::Result r = dxva_.Submit(&target, static_cast<int>(config_.bitstream_raw), mb_count_, &hr);
  if (hvq::Failed(r)) {
    // The DXVA step reports the device's code separately, so it is saved here by hand instead of
    // through Failed(hr).
    if (hr < 0) last_error_ = hr;
    AddFailures(1);
  }
  return r;
}

hvq::Result hvqCWinHwDecodeCore::HandBack(hvqPictureRecord** picture) {
  hvq::Result r = 0;
  if (GetReadBack()) {
    r = ReadBack();
  } else {
    Describe();
  }
  // The caller gets a pointer to a member of this core, not a copy. The next picture handed back
  // overwrites it, so it must be used before then.
  if (hvq::Succeeded(r) && picture != nullptr) *picture = &output_;
  return r;
}

// Copies the decoded surface into output_buffer_ as a luma plane followed by an interleaved chroma
// plane of half the height, which is why sizes are multiplied by 3 / 2.
hvq::Result hvqCWinHwDecodeCore::ReadBack() {
  const int s = dxva_.surface();
  const uint8_t* bits = nullptr;
  int64_t pitch = 0;
  gpu::locked_rect lr;
  gpu::mapped_subresource mapped;
  if (device_type_ == kHwDeviceDxva2) {
    const int32_t hr = surfaces_[s].surface->lock_rect(&lr, kLockReadOnly);
    if (gpu::failed(hr)) return Failed(hr);
    bits = static_cast<const uint8_t*>(lr.bits);
    pitch = lr.pitch;
  } else {
    context11_->copy_subresource_region(staging_, 0, 0, 0, 0, texture_array_, static_cast<uint32_t>(s), nullptr);
    // Mapping for reading without flags waits until the GPU has finished the copy, so the pixels
    // are complete when it returns.
    const int32_t hr = context11_->map(staging_, 0, gpu::d3d11_map_read, 0, &mapped);
    if (gpu::failed(hr)) return Failed(hr);
    bits = static_cast<const uint8_t*>(mapped.data);
    pitch = mapped.row_pitch;
  }
  const int64_t w = decoder_width_, h = decoder_height_;
  int64_t stride = w;
  if (bits != nullptr && output_buffer_ != nullptr && pitch >= w) {
    // If the buffer can hold the padded rows, one copy is made and the device's pitch becomes the
    // stride; otherwise rows are packed to the width. For 1920 by 1080 with a pitch of 2048 the
    // single copy needs 3317760 bytes. With a smaller buffer, 1620 rows of 1920 bytes are copied,
    // 3110400 in all.
    if (output_size_ >= h * pitch * 3 / 2) {
      std::memcpy(output_buffer_, bits, static_cast<size_t>(h * pitch * 3 / 2));
      stride = pitch;
    } else {
      for (int64_t y = 0; y < h * 3 / 2; ++y) std::memcpy(output_buffer_ + y * w, bits + y * pitch, static_cast<size_t>(w));
    }
  }
  // Unlocking comes before the checks below, so a missing buffer or a short pitch cannot leave the
  // surface locked.
  if (device_type_ == kHwDeviceDxva2) {
    surfaces_[s].surface->unlock_rect();
  } else {
    context11_->unmap(staging_, 0);
  }
  if (bits == nullptr || output_buffer_ == nullptr || pitch < w) return Failed(gpu::e_fail);
  output_.plane[0] = output_buffer_;
  // Uses the stride actually written, since the chroma plane starts right after h rows of that
  // length.
  output_.plane[1] = output_buffer_ + h * stride;
  output_.plane[2] = nullptr;
  output_.stride[0] = output_.stride[1] = static_cast<int32_t>(stride);
  output_.stride[2] = 0;
  output_.planeSize[0] = static_cast<int32_t>(h * stride);
  output_.planeSize[1] = static_cast<int32_t>(h / 2 * stride);
  output_.planeSize[2] = 0;
  output_.format = render_format_ == gpu::d3dfmt_nv12 || output_format_ == gpu::dxgi_format_nv12 ? kHwNv12Format : 0;
  output_.paramBlock = extension_;
  output_.paramBlockSize = static_cast<int32_t>(sizeof extension_);
  return 0;
}

// Hands out the GPU surface without copying. The device, query and surface pointers are lent
// without an added reference, so they hold only while this core keeps its device and decoder. Only
// the current family's fields are filled in, so readers must look at device_type first.
void hvqCWinHwDecodeCore::Describe() {
  const int s = dxva_.surface();
  hvqHwSurfaceDesc& d = surface_desc_;
  d.device_type = device_type_;
  const bool nv12 = device_type_ == kHwDeviceDxva2 ? render_format_ == gpu::d3dfmt_nv12
                                                   : output_format_ == gpu::dxgi_format_nv12;
  d.format = nv12 ? static_cast<int32_t>(kHwNv12Format) : 0;
  d.width = decoder_width_;
  d.height = decoder_height_;
  d.crop_x = info_.crop_x;
  d.crop_y = info_.crop_y;
  d.crop_width = info_.crop_width;
  d.crop_height = info_.crop_height;
  if (device_type_ == kHwDeviceD3d11) {
    d.d3d11_device = device11_;
    d.d3d11_context = context11_;
    d.d3d11_query = query11_;
    d.d3d11_texture_array = texture_array_;
    d.d3d11_array_slice = s;
  } else {
    d.d3d9_device = device9_;
    d.d3d9_query = query9_;
    d.d3d9_surface = surfaces_[s].surface;
  }
  // This format marks the record as having no pixel planes; DescOf tests it before it looks for
  // the address.
  output_.format = kHwSurfaceFormat;
  output_.plane[0] = output_.plane[1] = output_.plane[2] = nullptr;
  // The six words of the extension block, then the descriptor's address in a pointer-sized
  // word of its own (a 32-bit word cannot hold an address on this build).
  std::memcpy(described_, extension_, sizeof extension_);
  const hvqHwSurfaceDesc* address = &surface_desc_;
  std::memcpy(&described_[kDescribedAddressWord], &address, sizeof address);
  static_assert(sizeof described_ == kHwDescribedBlockSize && sizeof extension_ == kHwColourBlockSize,
                "a described picture's block: the colour words, then the address");
  output_.paramBlock = described_;
  output_.paramBlockSize = static_cast<int32_t>(sizeof described_);
}

// The reading side of Describe. The format and the block size are both checked first, because a
// read-back picture carries a shorter block with no address in it. The result points into the core
// that made the picture, so its contents change with the next one described.
const hvqHwSurfaceDesc* hvqCWinHwDecodeCore::DescOf(const hvqPictureRecord& picture) {
  if (picture.format != kHwSurfaceFormat || picture.paramBlock == nullptr ||
      picture.paramBlockSize < static_cast<int32_t>(sizeof(int32_t) * kDescribedAddressWord + sizeof(void*))) {
    return nullptr;
  }
  const hvqHwSurfaceDesc* address = nullptr;
  // Copied as bytes because the block is an array of 32-bit words, which need not be aligned for a
  // pointer.
  std::memcpy(&address, static_cast<const int32_t*>(picture.paramBlock) + kDescribedAddressWord, sizeof address);
  return address;
}

// Puts an event query at the end of the queued GPU work and polls until the GPU reaches it. With
// no device there is nothing to wait for, and it succeeds at once.
hvq::Result hvqCWinHwDecodeCore::WaitIdle() {
  gpu::gpu_query* q = device_type_ == kHwDeviceDxva2 ? query9_ : device_type_ == kHwDeviceD3d11 ? query11_ : nullptr;
  if (q == nullptr) return 0;
  int32_t hr = q->issue(gpu::d3dissue_end);
  if (gpu::failed(hr)) return Failed(hr);
  // Direct3D 9 must be told to flush, or the query could sit unsent and never complete. Direct3D
  // 11 flushes by default when the flags are 0.
  const uint32_t flags = device_type_ == kHwDeviceDxva2 ? gpu::d3dgetdata_flush : 0;
  for (int answers = 0;;) {
    int32_t done = 0;
    hr = q->get_data(&done, sizeof done, flags);
    if (hr != gpu::s_false) break;
    // The limit counts unfinished answers, with a sleep between two of them: a limit of 3 would
    // mean three polls and two sleeps before the time-out. A sleep may last longer than the 1 ms
    // asked for.
    if (++answers >= kWinHwWaitAttempts) {
      AddFailures(1);
      return HVQ_FAIL(kWinHwKindTimeOut);
    }
    plat::clock::sleep_ms(1);
  }
  if (gpu::failed(hr)) return Failed(hr);
  return 0;
}

// ---- the pool's table ------------------------------------------------------------------------

namespace {

// CreateD3d11 needs both libraries, so the pool's table treats them as one. If DXGI fails,
// Direct3D 11 is not tried and DXGI's result is returned.
hvq::Result LoadD3d11Pair() {
  hvq::Result r = LoadDxgi();
  if (hvq::Succeeded(r)) r = LoadD3d11();
  return r;
}

// Returns an initialised core that the caller owns, or null with the reason in *status. A core
// whose Init fails is deleted here, so the caller never sees a half-built one.
hvqCHwDecodeCore* MakeCore(int index, hvq::Result* status) {
  auto* core = new (std::nothrow) hvqCWinHwDecodeCore(index);
  if (core == nullptr) {
    *status = HVQ_FAIL(kWinHwKindWindow);
    return nullptr;
  }
  const hvq::Result r = core->Init();
  if (hvq::Failed(r)) {
    delete core;
    *status = r;
    return nullptr;
  }
  *status = 0;
  return core;
}

// The downcast is unchecked, so the pool may pass only cores that came from MakeCore. AdapterOf
// depends on the same rule.
hvq::Result MakeDevice(hvqCHwDecodeCore* core, int requested, int* obtained) {
  return static_cast<hvqCWinHwDecodeCore*>(core)->CreateDevice(requested, obtained);
}

uint64_t AdapterOf(hvqCHwDecodeCore* core) { return static_cast<hvqCWinHwDecodeCore*>(core)->adapter_luid(); }

// Filled by position, so the entries must keep the order of the fields in hvqHwDecPlatform. Some
// neighbours have the same signature, and swapping those would still compile.
const hvqHwDecPlatform kWinPlatform = {LoadDxva2,     LoadD3d9, LoadD3d11Pair, UnloadHwDecodeLibraries,
                                       CheckDisplays, CheckGpuVendor, MakeCore, MakeDevice,
                                       AdapterOf};

}  // namespace

const hvqHwDecPlatform& WinHwDecPlatform() { return kWinPlatform; }

}  // namespace ns_avc

#undef HVQ_SITE_BASE

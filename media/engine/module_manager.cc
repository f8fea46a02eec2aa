#include "media/engine/module_manager.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "media/base/video_frame.h"
#include "media/engine/trace.h"
#include "platform/capture/mf_capture.h"
#include "media/engine/vpp_testing.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

// Codec trace levels to engine levels: 2 -> 2, 4 and 16 -> 4, 8 -> 8, anything else -> 1.
uint32_t MapCodecLevel(int level) {
  switch (level) {
    case 2: return 2;
    case 4:
    case 16: return 4;
    case 8: return 8;
    default: return 1;
  }
}

// Binds one entry point; false (slot untouched) when the module lacks it.
template <class F>
bool Bind(plat::module::module_handle m, const char* name, F* slot) {
  void* p = plat::module::symbol(m, name);
  if (p == nullptr) return false;
  *slot = reinterpret_cast<F>(p);
  return true;
}

template <class F>
void BindOptional(plat::module::module_handle m, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(plat::module::symbol(m, name));
}

void Unload(plat::module::module_handle* m) {
  if (*m != nullptr) plat::module::unload(*m);
  *m = nullptr;
}

constexpr uint32_t kMfVersion = 0x20070;
constexpr uint32_t kMfStartupNoSocket = 1;

}  // namespace

int32_t CHvqWrapper::Trace(int level, const char* text, int length) {
  TraceRecord(kTraceCodec, MapCodecLevel(level), text, static_cast<uint32_t>(length));
  return 0;
}

int32_t CKjwWrapper::Trace(int level, const char* text, int length) {
  TraceRecord(kTraceCodecModule, MapCodecLevel(level), text, static_cast<uint32_t>(length));
  return 0;
}

int32_t CFwbWrapper::OnEvent(int32_t type, void* record) {
  if (type == 1 && record != nullptr) {
    uint32_t length = 0;
    std::memcpy(&length, record, sizeof length);
    TraceEvent(kTraceVisionEvent, static_cast<const uint8_t*>(record) + sizeof length, length);
  }
  return 0;
}

int32_t CHvqVwgWrapper::OnEvent(int type, void* data) {
  if (type == kEventTypeText && data != nullptr) {
    const auto* rec = static_cast<const hvqEventRecord*>(data);
    TraceEvent(kTraceGpuEvent, rec, static_cast<uint32_t>(rec->length));
  }
  return 0;
}

CModuleManager& CModuleManager::Instance() {
  static CModuleManager instance;
  return instance;
}

CModuleManager::CModuleManager() {
  // TurboJPEG and libpng are the system's own libraries, loaded by soname.
  plat::module::map_system_library("turbojpeg.dll", "libturbojpeg.so.0");
  plat::module::map_system_library("libpng.dll", "libpng16.so.16");
  // Direct3D is the seam's CPU device, a test and debug device: only when asked for (PLAT_GPU=cpu
  // or a test's plat::gpu::register_cpu_device), else drawing takes GDI.
  plat::gpu::register_cpu_device_if_asked();
}

CModuleManager::~CModuleManager() { Uninit(); }

bool CModuleManager::Init() {
  settings_ = CEngineSettings{};
  // A second start without a stop reads the settings again and makes a new clock: the one it
  // held goes first (its users hold references of their own).
  if (clock_ != nullptr) {
    clock_->Release();
    clock_ = nullptr;
  }
  bool ok = gpu_info_.StartGpuQuery() && LoadSettings(&settings_) && CreateClock(&clock_) == PELAM_OK;
  if (!ok) Uninit();
  return ok;
}

void CModuleManager::Uninit() {
  gpu_info_.ClearGpuList();
  // What the settings file said holds while the engine runs: after it, the defaults again, as
  // before the first start (a render context made later must not keep an old choice).
  settings_ = CEngineSettings{};
  if (clock_ != nullptr) {
    clock_->Release();
    clock_ = nullptr;
  }
  auto force = [this](EntryId id, auto unload) {
    Entry& e = E(id);
    Lock g(e.lock);
    e.count = 0;
    unload(e);
  };
  auto release_kept = [](Entry& e, auto*& object) {
    if (e.loaded && object != nullptr) object->Release();
    object = nullptr;
    e.loaded = false;
  };
  force(EntryId::kFrameAllocator, [&](Entry& e) { release_kept(e, frame_allocator_); });
  force(EntryId::kTimeSchedule, [&](Entry& e) { release_kept(e, time_schedule_); });
  force(EntryId::kTaskWorker, [&](Entry& e) { release_kept(e, task_worker_); });
  force(EntryId::kGpuProcessing, [&](Entry& e) {
    if (e.loaded) UnloadGpuProcessing();
    e.loaded = false;
  });
  force(EntryId::kCodecTrace, [](Entry&) {});
  force(EntryId::kKjw, [&](Entry&) { UnloadKjw(); });
  force(EntryId::kFwb, [&](Entry& e) {
    if (e.loaded) UnloadFwb();
    e.loaded = false;
  });
  force(EntryId::kCapture, [&](Entry&) { UnloadCapture(); });
  force(EntryId::kTurboJpeg, [&](Entry&) { UnloadTurboJpeg(); });
  force(EntryId::kLibPng, [&](Entry&) { UnloadLibPng(); });
  force(EntryId::kMediaFoundation, [&](Entry& e) {
    if (e.loaded) UnloadMediaFoundation();
    e.loaded = false;
  });
  force(EntryId::kD3D9, [&](Entry& e) {
    if (e.loaded) UnloadD3D9();
    e.loaded = false;
  });
  force(EntryId::kD3D11, [&](Entry& e) {
    if (e.loaded) UnloadD3D11();
    e.loaded = false;
  });
  force(EntryId::kDxgi, [&](Entry& e) {
    if (e.loaded) UnloadDxgi();
    e.loaded = false;
  });
}

uint32_t CModuleManager::UseCount(EntryId id) {
  Entry& e = E(id);
  Lock g(e.lock);
  return e.count;
}

// ---- the two policies ----

namespace {

// Kept loaded until Uninit.
template <class Load, class Get>
auto AcquireKept(plat::sync::critical_section& lock, uint32_t& count, bool& loaded, Load load,
                 Get get) -> decltype(get()) {
  Lock g(lock);
  if (!loaded) {
    if (!load()) return nullptr;
    loaded = true;
  }
  ++count;
  return get();
}

template <class T>
void ReleaseKept(plat::sync::critical_section& lock, uint32_t& count, const T* given,
                 const T* object) {
  Lock g(lock);
  if (given != nullptr && given == object && count > 0) --count;
}

// Unloaded when the count returns to 0.
template <class T, class Load>
T* AcquireCounted(plat::sync::critical_section& lock, uint32_t& count, T* object, Load load) {
  Lock g(lock);
  if (count == 0 && !load()) return nullptr;
  ++count;
  return object;
}

template <class T, class Unload>
void ReleaseCounted(plat::sync::critical_section& lock, uint32_t& count, const T* given,
                    const T* object, Unload unload) {
  Lock g(lock);
  if (given == nullptr || given != object || count == 0) return;
  if (--count == 0) unload();
}

}  // namespace

#define PELAM_KEPT(id, ptr, load) \
  AcquireKept(E(id).lock, E(id).count, E(id).loaded, load, [&] { return ptr; })

// A shared service made by its creator on first acquire.
template <class T, class Create>
bool CreateService(T** slot, Create create) {
  if (create(slot) == PELAM_OK && *slot != nullptr) return true;
  *slot = nullptr;
  return false;
}

IVideoFrameAllocator* CModuleManager::AcquireFrameAllocator() {
  return PELAM_KEPT(EntryId::kFrameAllocator, frame_allocator_, [this] {
    return CreateService(&frame_allocator_,
                         [](IVideoFrameAllocator** out) { return CreateVideoFrameAllocator(64, out); });
  });
}

void CModuleManager::ReleaseFrameAllocator(IVideoFrameAllocator* p) {
  Entry& e = E(EntryId::kFrameAllocator);
  ReleaseKept(e.lock, e.count, p, frame_allocator_);
}

ITimeSchedule* CModuleManager::AcquireTimeSchedule() {
  return PELAM_KEPT(EntryId::kTimeSchedule, time_schedule_,
                    [this] { return CreateService(&time_schedule_, &CreateTimeSchedule); });
}

void CModuleManager::ReleaseTimeSchedule(ITimeSchedule* p) {
  Entry& e = E(EntryId::kTimeSchedule);
  ReleaseKept(e.lock, e.count, p, time_schedule_);
}

void CModuleManager::SetTaskWorkerForTesting(bool on, ITaskWorker* worker) {
  Lock g(test_worker_lock_);
  if (worker) worker->AddRef();
  if (test_worker_) test_worker_->Release();
  test_worker_ = worker;
  test_worker_on_ = on;
}

ITaskWorker* CModuleManager::AcquireTaskWorker() {
  {
    Lock g(test_worker_lock_);
    if (test_worker_on_) {
      if (test_worker_) test_worker_->AddRef();
      return test_worker_;
    }
  }
  return PELAM_KEPT(EntryId::kTaskWorker, task_worker_,
                    [this] { return CreateService(&task_worker_, &CreateTaskWorker); });
}

void CModuleManager::ReleaseTaskWorker(ITaskWorker* p) {
  {
    Lock g(test_worker_lock_);
    if (test_worker_on_) {
      if (p) p->Release();
      return;
    }
  }
  Entry& e = E(EntryId::kTaskWorker);
  ReleaseKept(e.lock, e.count, p, task_worker_);
}

CHvqWrapper* CModuleManager::AcquireCodecLib() {
  Entry& e = E(EntryId::kCodecTrace);
  Lock g(e.lock);
  if (e.count == 0) hvqSetTraceCallBack(&codec_trace_);
  ++e.count;
  return &codec_trace_;
}

void CModuleManager::ReleaseCodecLib(CHvqWrapper* p) {
  Entry& e = E(EntryId::kCodecTrace);
  ReleaseKept(e.lock, e.count, p, &codec_trace_);
}

bool CModuleManager::LoadGpuProcessing() {
  gpu_processing_.codec_trace = AcquireCodecLib();
  VwgPlatformParams params;
  params.eventSink = &gpu_processing_;
  vwgPlatform* platform = nullptr;
  if (vwgCreatePlatform(&platform, &params) != 0 || platform == nullptr) {
    if (platform != nullptr) vwgReleasePlatform(platform);
    UnloadGpuProcessing();
    return false;
  }
  gpu_processing_.platform = platform;
  return true;
}

void CModuleManager::UnloadGpuProcessing() {
  if (gpu_processing_.platform != nullptr) vwgReleasePlatform(gpu_processing_.platform);
  gpu_processing_.platform = nullptr;
  if (gpu_processing_.codec_trace != nullptr) ReleaseCodecLib(gpu_processing_.codec_trace);
  gpu_processing_.codec_trace = nullptr;
}

CHvqVwgWrapper* CModuleManager::AcquireGpuProcessing() {
  return PELAM_KEPT(EntryId::kGpuProcessing, &gpu_processing_,
                    [this] { return LoadGpuProcessing(); });
}

void CModuleManager::ReleaseGpuProcessing(CHvqVwgWrapper* p) {
  ReleaseKept(E(EntryId::kGpuProcessing).lock, E(EntryId::kGpuProcessing).count, p, &gpu_processing_);
}

bool CModuleManager::LoadKjw() {
  CKjwWrapper& k = kjw_;
  k.module = plat::module::load("kjw.dll");
  bool ok = k.module != nullptr &&
            Bind(k.module, "kjwCreateDecoderInterface", &k.kjwCreateDecoderInterface) &&
            Bind(k.module, "kjwDestroyDecoderInterface", &k.kjwDestroyDecoderInterface) &&
            Bind(k.module, "kjwDecoderSpecialFeature", &k.kjwDecoderSpecialFeature) &&
            Bind(k.module, "kjwCreateEncoderInterface", &k.kjwCreateEncoderInterface) &&
            Bind(k.module, "kjwDestroyEncoderInterface", &k.kjwDestroyEncoderInterface) &&
            Bind(k.module, "kjwEncoderSpecialFeature", &k.kjwEncoderSpecialFeature);
  if (!ok) {
    UnloadKjw();
    return false;
  }
  // Registers the wrapper as the module's trace callback.
  k.kjwDecoderSpecialFeature(1, static_cast<hvqITraceCallBack*>(&k), 0);
  k.kjwEncoderSpecialFeature(1, static_cast<hvqITraceCallBack*>(&k), 0);
  return true;
}

void CModuleManager::UnloadKjw() {
  Unload(&kjw_.module);
  kjw_.kjwCreateDecoderInterface = kjw_.kjwDestroyDecoderInterface = nullptr;
  kjw_.kjwCreateEncoderInterface = kjw_.kjwDestroyEncoderInterface = nullptr;
  kjw_.kjwDecoderSpecialFeature = kjw_.kjwEncoderSpecialFeature = nullptr;
}

CKjwWrapper* CModuleManager::AcquireKjw() {
  Entry& e = E(EntryId::kKjw);
  return AcquireCounted(e.lock, e.count, &kjw_, [this] { return LoadKjw(); });
}

void CModuleManager::ReleaseKjw(CKjwWrapper* p) {
  Entry& e = E(EntryId::kKjw);
  ReleaseCounted(e.lock, e.count, p, &kjw_, [this] { UnloadKjw(); });
}

bool CModuleManager::LoadFwb() {
  CFwbWrapper& f = fwb_;
  f.module = plat::module::load("fwbagent.dll");
  bool ok = f.module != nullptr && Bind(f.module, "FWBStartup", &f.FWBStartup) &&
            Bind(f.module, "FWBSetParam", &f.FWBSetParam) &&
            Bind(f.module, "FWBGetParam", &f.FWBGetParam) &&
            Bind(f.module, "FWBLoadModule", &f.FWBLoadModule) &&
            Bind(f.module, "FWBUnloadModule", &f.FWBUnloadModule) &&
            Bind(f.module, "FWBStop", &f.FWBStop);
  if (ok) {
    IFWBEventCallBack* callback = &f;
    ok = f.FWBSetParam(kFwbParamEventCallback, &callback, int32_t(sizeof(callback))) == 0 &&
         f.FWBStartup(0, nullptr) == 0;
  }
  if (!ok) {
    UnloadFwb();
    return false;
  }
  f.started = true;
  return true;
}

void CModuleManager::UnloadFwb() {
  if (fwb_.started && fwb_.FWBStop != nullptr) fwb_.FWBStop();
  fwb_.started = false;
  Unload(&fwb_.module);
  fwb_.FWBStartup = nullptr;
  fwb_.FWBSetParam = fwb_.FWBGetParam = nullptr;
  fwb_.FWBLoadModule = nullptr;
  fwb_.FWBUnloadModule = nullptr;
  fwb_.FWBStop = nullptr;
}

CFwbWrapper* CModuleManager::AcquireFwb() {
  return PELAM_KEPT(EntryId::kFwb, &fwb_, [this] { return LoadFwb(); });
}

void CModuleManager::ReleaseFwb(CFwbWrapper* p) {
  ReleaseKept(E(EntryId::kFwb).lock, E(EntryId::kFwb).count, p, &fwb_);
}

bool CModuleManager::LoadCapture() {
  capture_.module = plat::module::load("dwxshare.dll");
  bool ok = capture_.module != nullptr &&
            Bind(capture_.module, "dwx_create_capturer", &capture_.dwx_create_capturer) &&
            Bind(capture_.module, "dwx_create_viewer", &capture_.dwx_create_viewer);
  if (!ok) UnloadCapture();
  return ok;
}

void CModuleManager::UnloadCapture() {
  Unload(&capture_.module);
  capture_.dwx_create_capturer = capture_.dwx_create_viewer = nullptr;
}

CCaptureLib* CModuleManager::AcquireCapture() {
  Entry& e = E(EntryId::kCapture);
  return AcquireCounted(e.lock, e.count, &capture_, [this] { return LoadCapture(); });
}

void CModuleManager::ReleaseCapture(CCaptureLib* p) {
  Entry& e = E(EntryId::kCapture);
  ReleaseCounted(e.lock, e.count, p, &capture_, [this] { UnloadCapture(); });
}

bool CModuleManager::LoadTurboJpeg() {
  CTurboJpegLib& t = turbojpeg_;
  t.module = plat::module::load("turbojpeg.dll");
  bool ok = t.module != nullptr && Bind(t.module, "TJBUFSIZEYUV", &t.TJBUFSIZEYUV) &&
            Bind(t.module, "TJBUFSIZE", &t.TJBUFSIZE) &&
            Bind(t.module, "tjInitDecompress", &t.tjInitDecompress) &&
            Bind(t.module, "tjInitCompress", &t.tjInitCompress) &&
            Bind(t.module, "tjDecompressHeader2", &t.tjDecompressHeader2) &&
            Bind(t.module, "tjDecompressToYUV", &t.tjDecompressToYUV) &&
            Bind(t.module, "tjCompressFromYUVPlanes", &t.tjCompressFromYUVPlanes) &&
            Bind(t.module, "tjDestroy", &t.tjDestroy) &&
            Bind(t.module, "tjGetErrorStr", &t.tjGetErrorStr);
  if (!ok) UnloadTurboJpeg();
  return ok;
}

void CModuleManager::UnloadTurboJpeg() {
  plat::module::module_handle m = turbojpeg_.module;
  turbojpeg_ = CTurboJpegLib{};
  Unload(&m);
}

CTurboJpegLib* CModuleManager::AcquireTurboJpeg() {
  Entry& e = E(EntryId::kTurboJpeg);
  return AcquireCounted(e.lock, e.count, &turbojpeg_, [this] { return LoadTurboJpeg(); });
}

void CModuleManager::ReleaseTurboJpeg(CTurboJpegLib* p) {
  Entry& e = E(EntryId::kTurboJpeg);
  ReleaseCounted(e.lock, e.count, p, &turbojpeg_, [this] { UnloadTurboJpeg(); });
}

bool CModuleManager::LoadLibPng() {
  CLibPngLib& p = libpng_;
  p.module = plat::module::load("libpng.dll");
  bool ok = p.module != nullptr &&
            Bind(p.module, "png_create_write_struct", &p.png_create_write_struct) &&
            Bind(p.module, "png_create_info_struct", &p.png_create_info_struct) &&
            Bind(p.module, "png_set_write_fn", &p.png_set_write_fn) &&
            Bind(p.module, "png_set_IHDR", &p.png_set_IHDR) &&
            Bind(p.module, "png_write_info", &p.png_write_info) &&
            Bind(p.module, "png_write_row", &p.png_write_row) &&
            Bind(p.module, "png_write_end", &p.png_write_end) &&
            Bind(p.module, "png_destroy_write_struct", &p.png_destroy_write_struct) &&
            Bind(p.module, "png_get_io_ptr", &p.png_get_io_ptr);
  if (!ok) UnloadLibPng();
  return ok;
}

void CModuleManager::UnloadLibPng() {
  plat::module::module_handle m = libpng_.module;
  libpng_ = CLibPngLib{};
  Unload(&m);
}

CLibPngLib* CModuleManager::AcquireLibPng() {
  Entry& e = E(EntryId::kLibPng);
  return AcquireCounted(e.lock, e.count, &libpng_, [this] { return LoadLibPng(); });
}

void CModuleManager::ReleaseLibPng(CLibPngLib* p) {
  Entry& e = E(EntryId::kLibPng);
  ReleaseCounted(e.lock, e.count, p, &libpng_, [this] { UnloadLibPng(); });
}

bool CModuleManager::LoadMediaFoundation() {
  CMediaFoundationLib& m = media_foundation_;
  // The capture platform provides the three modules; they are registered only now, so that the
  // codec's hardware encoder, which looks for encoder transforms in "mfplat.dll", sees none
  // unless camera capture asked for Media Foundation first.
  plat::capture::register_media_foundation();
  m.mfplat = plat::module::load("mfplat.dll");
  m.mf = m.mfplat ? plat::module::load("mf.dll") : nullptr;
  m.mfreadwrite = m.mf ? plat::module::load("mfreadwrite.dll") : nullptr;
  bool ok = m.mfreadwrite != nullptr && Bind(m.mfplat, "MFStartup", &m.MFStartup) &&
            Bind(m.mfplat, "MFShutdown", &m.MFShutdown) &&
            Bind(m.mfplat, "MFCreateAttributes", &m.MFCreateAttributes) &&
            Bind(m.mfplat, "MFCreateMediaType", &m.MFCreateMediaType) &&
            Bind(m.mfplat, "MFTEnumEx", &m.MFTEnumEx) &&
            Bind(m.mfplat, "MFCreateSample", &m.MFCreateSample) &&
            Bind(m.mfplat, "MFCreateAlignedMemoryBuffer", &m.MFCreateAlignedMemoryBuffer) &&
            Bind(m.mf, "MFCreateDeviceSourceActivate", &m.MFCreateDeviceSourceActivate) &&
            Bind(m.mf, "MFEnumDeviceSources", &m.MFEnumDeviceSources) &&
            Bind(m.mfreadwrite, "MFCreateSourceReaderFromMediaSource",
                 &m.MFCreateSourceReaderFromMediaSource) &&
            m.MFStartup(kMfVersion, kMfStartupNoSocket) >= 0;
  if (!ok) {
    UnloadMediaFoundation();
    return false;
  }
  m.started = true;
  return true;
}

void CModuleManager::UnloadMediaFoundation() {
  CMediaFoundationLib& m = media_foundation_;
  if (m.started && m.MFShutdown != nullptr) m.MFShutdown();
  plat::module::module_handle a = m.mfplat, b = m.mf, c = m.mfreadwrite;
  m = CMediaFoundationLib{};
  Unload(&a);
  Unload(&b);
  Unload(&c);
}

CMediaFoundationLib* CModuleManager::AcquireMediaFoundation() {
  return PELAM_KEPT(EntryId::kMediaFoundation, &media_foundation_,
                    [this] { return LoadMediaFoundation(); });
}

void CModuleManager::ReleaseMediaFoundation(CMediaFoundationLib* p) {
  ReleaseKept(E(EntryId::kMediaFoundation).lock, E(EntryId::kMediaFoundation).count, p,
              &media_foundation_);
}

bool CModuleManager::LoadD3D9() {
  d3d9_.module = plat::module::load("d3d9.dll");
  if (d3d9_.module == nullptr) return false;
  BindOptional(d3d9_.module, "Direct3DCreate9", &d3d9_.Direct3DCreate9);
  BindOptional(d3d9_.module, "Direct3DCreate9Ex", &d3d9_.Direct3DCreate9Ex);
  return true;
}

void CModuleManager::UnloadD3D9() {
  plat::module::module_handle m = d3d9_.module;
  d3d9_ = CD3D9Lib{};
  Unload(&m);
}

CD3D9Lib* CModuleManager::AcquireD3D9() {
  return PELAM_KEPT(EntryId::kD3D9, &d3d9_, [this] { return LoadD3D9(); });
}

void CModuleManager::ReleaseD3D9(CD3D9Lib* p) {
  ReleaseKept(E(EntryId::kD3D9).lock, E(EntryId::kD3D9).count, p, &d3d9_);
}

bool CModuleManager::LoadD3D11() {
  d3d11_.module = plat::module::load("d3d11.dll");
  bool ok = d3d11_.module != nullptr &&
            Bind(d3d11_.module, "D3D11CreateDevice", &d3d11_.D3D11CreateDevice);
  if (!ok) UnloadD3D11();
  return ok;
}

void CModuleManager::UnloadD3D11() {
  plat::module::module_handle m = d3d11_.module;
  d3d11_ = CD3D11Lib{};
  Unload(&m);
}

CD3D11Lib* CModuleManager::AcquireD3D11() {
  return PELAM_KEPT(EntryId::kD3D11, &d3d11_, [this] { return LoadD3D11(); });
}

void CModuleManager::ReleaseD3D11(CD3D11Lib* p) {
  ReleaseKept(E(EntryId::kD3D11).lock, E(EntryId::kD3D11).count, p, &d3d11_);
}

bool CModuleManager::LoadDxgi() {
  dxgi_.module = plat::module::load("dxgi.dll");
  bool ok = dxgi_.module != nullptr &&
            Bind(dxgi_.module, "CreateDXGIFactory", &dxgi_.CreateDXGIFactory);
  if (!ok) {
    UnloadDxgi();
    return false;
  }
  BindOptional(dxgi_.module, "CreateDXGIFactory1", &dxgi_.CreateDXGIFactory1);
  BindOptional(dxgi_.module, "CreateDXGIFactory2", &dxgi_.CreateDXGIFactory2);
  return true;
}

void CModuleManager::UnloadDxgi() {
  plat::module::module_handle m = dxgi_.module;
  dxgi_ = CDxgiLib{};
  Unload(&m);
}

CDxgiLib* CModuleManager::AcquireDxgi() {
  return PELAM_KEPT(EntryId::kDxgi, &dxgi_, [this] { return LoadDxgi(); });
}

void CModuleManager::ReleaseDxgi(CDxgiLib* p) {
  ReleaseKept(E(EntryId::kDxgi).lock, E(EntryId::kDxgi).count, p, &dxgi_);
}

#undef PELAM_KEPT

namespace {
std::atomic<VppFactoryForTesting> g_vppFactory{nullptr};
}  // namespace

void SetVppFactoryForTesting(VppFactoryForTesting factory) { g_vppFactory.store(factory); }

int32_t CreateVppObject(hvqIVpp** out) {
  if (out == nullptr) return static_cast<int32_t>(0xFF60FFBFu);
  if (VppFactoryForTesting f = g_vppFactory.load()) return f(out);
  return hvqCreateVpp(out);
}

}  // namespace Pelam

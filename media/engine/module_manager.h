// The module manager: the process-wide owner of the engine's shared services (clock, frame
// allocator, time schedule, task worker, GPU processing platform), of the parsed settings and
// the GPU information, and of every library the engine loads at run time. Each library is
// loaded on first use, its entry points bound by name, its users counted; it is unloaded when
// the last user leaves or when the engine stops, as its policy says.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "media/base/tqn_unknown.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_settings.h"
#include "media/engine/fwb_records.h"
#include "media/engine/gpu_info.h"
#include "platform/gpu/gpu.h"
#include "platform/module/module.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IVideoFrameAllocator;

// Trace callback given to the in-file codec library: traces become engine records of category 4.
class CHvqWrapper : public hvqITraceCallBack {
 public:
  int32_t Trace(int level, const char* text, int length) override;
};

// The codec module "kjw.dll": its six entry points; traces become records of category 16.
class CKjwWrapper : public hvqITraceCallBack {
 public:
  using SpecialFeatureFn = int32_t (*)(int32_t feature, void* value, int32_t extra);
  int32_t Trace(int level, const char* text, int length) override;

  plat::module::module_handle module = nullptr;
  void* kjwCreateDecoderInterface = nullptr;
  void* kjwDestroyDecoderInterface = nullptr;
  SpecialFeatureFn kjwDecoderSpecialFeature = nullptr;
  void* kjwCreateEncoderInterface = nullptr;
  void* kjwDestroyEncoderInterface = nullptr;
  SpecialFeatureFn kjwEncoderSpecialFeature = nullptr;
};

// The vision engine's event callback interface.
class IFWBEventCallBack {
 public:
  virtual ~IFWBEventCallBack() = default;
  virtual int32_t OnEvent(int32_t type, void* record) = 0;
};

// The vision engine "fwbagent.dll".
class CFwbWrapper : public IFWBEventCallBack {
 public:
  // Type 1 with a record: an event of category 8 with the text after the record's first word,
  // that word being the length.
  int32_t OnEvent(int32_t type, void* record) override;

  plat::module::module_handle module = nullptr;
  FwbStartupFn FWBStartup = nullptr;
  FwbParamFn FWBSetParam = nullptr;
  FwbParamFn FWBGetParam = nullptr;
  FwbLoadModuleFn FWBLoadModule = nullptr;
  FwbUnloadModuleFn FWBUnloadModule = nullptr;
  FwbStopFn FWBStop = nullptr;
  bool started = false;
};

// The GPU processing platform of the processing library; its events become category 2.
class CHvqVwgWrapper : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override;
  CHvqWrapper* codec_trace = nullptr;
  vwgPlatform* platform = nullptr;
};

// The parameter record of vwgCreatePlatform (declared by the codec): the event sink is read.
using VwgPlatformParams = vwgPlatformParams;

// The capture engine "dwxshare.dll".
struct CCaptureLib {
  plat::module::module_handle module = nullptr;
  void* dwx_create_capturer = nullptr;
  void* dwx_create_viewer = nullptr;
};

// TurboJPEG, bound from the system's library.
struct CTurboJpegLib {
  plat::module::module_handle module = nullptr;
  unsigned long (*TJBUFSIZEYUV)(int width, int height, int subsamp) = nullptr;
  unsigned long (*TJBUFSIZE)(int width, int height) = nullptr;
  void* (*tjInitDecompress)() = nullptr;
  void* (*tjInitCompress)() = nullptr;
  int (*tjDecompressHeader2)(void* handle, unsigned char* jpeg, unsigned long size, int* width,
                             int* height, int* subsamp) = nullptr;
  int (*tjDecompressToYUV)(void* handle, unsigned char* jpeg, unsigned long size,
                           unsigned char* dst, int flags) = nullptr;
  int (*tjCompressFromYUVPlanes)(void* handle, const unsigned char** planes, int width,
                                 const int* strides, int height, int subsamp,
                                 unsigned char** jpeg, unsigned long* size, int quality,
                                 int flags) = nullptr;
  int (*tjDestroy)(void* handle) = nullptr;
  char* (*tjGetErrorStr)() = nullptr;
};

// libpng's writing side, bound from the system's library.
struct CLibPngLib {
  plat::module::module_handle module = nullptr;
  void* (*png_create_write_struct)(const char* version, void* error_ptr, void* error_fn,
                                   void* warn_fn) = nullptr;
  void* (*png_create_info_struct)(void* png) = nullptr;
  void (*png_set_write_fn)(void* png, void* io_ptr, void (*write)(void*, unsigned char*, size_t),
                           void (*flush)(void*)) = nullptr;
  void (*png_set_IHDR)(void* png, void* info, uint32_t width, uint32_t height, int bit_depth,
                       int color_type, int interlace, int compression, int filter) = nullptr;
  void (*png_write_info)(void* png, void* info) = nullptr;
  void (*png_write_row)(void* png, const unsigned char* row) = nullptr;
  void (*png_write_end)(void* png, void* info) = nullptr;
  void (*png_destroy_write_struct)(void** png, void** info) = nullptr;
  void* (*png_get_io_ptr)(void* png) = nullptr;
};

// Media Foundation: three libraries and ten entry points.
struct CMediaFoundationLib {
  plat::module::module_handle mfplat = nullptr;
  plat::module::module_handle mf = nullptr;
  plat::module::module_handle mfreadwrite = nullptr;
  int32_t (*MFStartup)(uint32_t version, uint32_t flags) = nullptr;
  int32_t (*MFShutdown)() = nullptr;
  void* MFCreateAttributes = nullptr;
  void* MFCreateMediaType = nullptr;
  void* MFTEnumEx = nullptr;
  void* MFCreateSample = nullptr;
  void* MFCreateAlignedMemoryBuffer = nullptr;
  void* MFCreateDeviceSourceActivate = nullptr;
  void* MFEnumDeviceSources = nullptr;
  void* MFCreateSourceReaderFromMediaSource = nullptr;
  bool started = false;
};

struct CD3D9Lib {
  plat::module::module_handle module = nullptr;
  void* Direct3DCreate9 = nullptr;    // may be null
  void* Direct3DCreate9Ex = nullptr;  // may be null
};

// D3D11CreateDevice's arguments: adapter, driver type, software module, flags, feature levels
// and their count, SDK version, out device, out feature level, out immediate context. In this
// build it creates plat::gpu's CPU device.
using D3D11CreateDeviceFn = int32_t (*)(void* adapter, uint32_t driver_type, void* software,
                                        uint32_t flags, const uint32_t* levels, uint32_t count,
                                        uint32_t sdk_version, plat::gpu::d3d11_device** device,
                                        uint32_t* level,
                                        plat::gpu::d3d11_device_context** context);

struct CD3D11Lib {
  plat::module::module_handle module = nullptr;
  D3D11CreateDeviceFn D3D11CreateDevice = nullptr;
};

struct CDxgiLib {
  plat::module::module_handle module = nullptr;
  void* CreateDXGIFactory = nullptr;
  void* CreateDXGIFactory1 = nullptr;  // may be null
  void* CreateDXGIFactory2 = nullptr;  // may be null
};

class CModuleManager {
 public:
  static CModuleManager& Instance();

  // Starts the GPU query, reads the settings file, creates the shared clock. On failure
  // everything is undone and the result is false.
  bool Init();
  // Stops the GPU query, releases the clock, and unloads every entry whatever its count.
  void Uninit();

  CGpuInfo& GpuInfo() { return gpu_info_; }
  const CEngineSettings& Settings() const { return settings_; }
  // The shared clock (no reference added); null before Init.
  IClock* Clock() const { return clock_; }

  IVideoFrameAllocator* AcquireFrameAllocator();
  void ReleaseFrameAllocator(IVideoFrameAllocator* p);
  ITimeSchedule* AcquireTimeSchedule();
  void ReleaseTimeSchedule(ITimeSchedule* p);
  ITaskWorker* AcquireTaskWorker();
  void ReleaseTaskWorker(ITaskWorker* p);
  // Test hook: while on, AcquireTaskWorker answers `worker` with a reference (null withholds the
  // shared worker) and ReleaseTaskWorker drops that reference. Off by default.
  void SetTaskWorkerForTesting(bool on, ITaskWorker* worker);
  CHvqVwgWrapper* AcquireGpuProcessing();
  void ReleaseGpuProcessing(CHvqVwgWrapper* p);
  CHvqWrapper* AcquireCodecLib();
  void ReleaseCodecLib(CHvqWrapper* p);
  CKjwWrapper* AcquireKjw();
  void ReleaseKjw(CKjwWrapper* p);
  CFwbWrapper* AcquireFwb();
  void ReleaseFwb(CFwbWrapper* p);
  CCaptureLib* AcquireCapture();
  void ReleaseCapture(CCaptureLib* p);
  CTurboJpegLib* AcquireTurboJpeg();
  void ReleaseTurboJpeg(CTurboJpegLib* p);
  CLibPngLib* AcquireLibPng();
  void ReleaseLibPng(CLibPngLib* p);
  CMediaFoundationLib* AcquireMediaFoundation();
  void ReleaseMediaFoundation(CMediaFoundationLib* p);
  CD3D9Lib* AcquireD3D9();
  void ReleaseD3D9(CD3D9Lib* p);
  CD3D11Lib* AcquireD3D11();
  void ReleaseD3D11(CD3D11Lib* p);
  CDxgiLib* AcquireDxgi();
  void ReleaseDxgi(CDxgiLib* p);

  // Use count of an entry, for tests and diagnostics.
  enum class EntryId {
    kFrameAllocator, kTimeSchedule, kTaskWorker, kGpuProcessing, kCodecTrace, kKjw, kFwb,
    kCapture, kTurboJpeg, kLibPng, kMediaFoundation, kD3D9, kD3D11, kDxgi, kCount
  };
  uint32_t UseCount(EntryId id);

 private:
  struct Entry {
    plat::sync::critical_section lock;
    uint32_t count = 0;
    bool loaded = false;
  };

  CModuleManager();
  ~CModuleManager();

  Entry& E(EntryId id) { return entries_[static_cast<int>(id)]; }

  bool LoadGpuProcessing();
  void UnloadGpuProcessing();
  bool LoadKjw();
  void UnloadKjw();
  bool LoadFwb();
  void UnloadFwb();
  bool LoadCapture();
  void UnloadCapture();
  bool LoadTurboJpeg();
  void UnloadTurboJpeg();
  bool LoadLibPng();
  void UnloadLibPng();
  bool LoadMediaFoundation();
  void UnloadMediaFoundation();
  bool LoadD3D9();
  void UnloadD3D9();
  bool LoadD3D11();
  void UnloadD3D11();
  bool LoadDxgi();
  void UnloadDxgi();

  CGpuInfo gpu_info_;
  CEngineSettings settings_;
  IClock* clock_ = nullptr;

  Entry entries_[static_cast<int>(EntryId::kCount)];
  IVideoFrameAllocator* frame_allocator_ = nullptr;
  ITimeSchedule* time_schedule_ = nullptr;
  ITaskWorker* task_worker_ = nullptr;
  plat::sync::critical_section test_worker_lock_;
  bool test_worker_on_ = false;           // guarded by test_worker_lock_
  ITaskWorker* test_worker_ = nullptr;    // guarded by test_worker_lock_
  CHvqVwgWrapper gpu_processing_;
  CHvqWrapper codec_trace_;
  CKjwWrapper kjw_;
  CFwbWrapper fwb_;
  CCaptureLib capture_;
  CTurboJpegLib turbojpeg_;
  CLibPngLib libpng_;
  CMediaFoundationLib media_foundation_;
  CD3D9Lib d3d9_;
  CD3D11Lib d3d11_;
  CDxgiLib dxgi_;
};

// Creates a processing object of the in-file codec library: 0xFF60FFBF for a null out-pointer,
// otherwise hvqCreateVpp's result.
int32_t CreateVppObject(hvqIVpp** out);

}  // namespace Pelam

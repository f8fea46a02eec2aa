// The Windows hardware decode core: decodes H.264 access units through DirectX Video
// Acceleration, DXVA2 on Direct3D 9Ex (device type 16) or Direct3D 11 video decoding (type 32),
// one of the four cores of the hardware-decoder pool. A parse-only software core walks every
// access unit and tells this core (as its viewer) what to send; the picture is decoded into one
// of 20 NV12 surfaces and handed back read into memory or described as a GPU surface.
//
// On Linux the devices are the graphics stack's stand-ins (simulation only: no GPU is used);
// without the simulated video decoder registered no device can be made, the pool's probe fails
// and decoding stays in software.
#pragma once

#include <cstdint>

#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/dxva_picture.h"
#include "codec/hw/hw_decode_core.h"
#include "platform/gpu/video.h"

namespace ns_avc {

class hvqCSwCoreParasite;
struct hvqHwDecPlatform;

// A decoded picture left on the GPU (read-back off): what a renderer needs to draw it. Words of
// the other device family keep their values.
struct hvqHwSurfaceDesc {
  int32_t device_type;  // 16 or 32
  int32_t format;       // 2048 when the surfaces are NV12, else 0
  int32_t width;
  int32_t height;
  int32_t crop_x;
  int32_t crop_y;
  int32_t crop_width;
  int32_t crop_height;
  plat::gpu::d3d11_device* d3d11_device;
  plat::gpu::d3d11_device_context* d3d11_context;
  plat::gpu::gpu_query* d3d11_query;
  plat::gpu::d3d11_texture2d* d3d11_texture_array;
  int32_t d3d11_array_slice;
  plat::gpu::d3d9ex_device* d3d9_device;
  plat::gpu::gpu_query* d3d9_query;
  plat::gpu::d3d9_surface* d3d9_surface;
};

// The output record's format for a read-back NV12 picture (a described one has kHwSurfaceFormat).
constexpr uint32_t kHwNv12Format = 2048;

// Kinds of the core (magnitudes).
enum hvqWinHwKind : uint32_t {
  kWinHwKindNoLibrary = 10,    // 0xfff6: the library family of the device type is not loaded
  kWinHwKindWindow = 18,       // 0xffee: memory for the hidden window
  kWinHwKindDevice = 51,       // 0xffcd: a platform call failed (its HRESULT kept)
  kWinHwKindException = 55,    // 0xffc9: an exception inside a guarded block
  kWinHwKindTimeOut = 1077,    // 0xfbcb: the GPU did not finish in time
};

constexpr int kWinHwWaitAttempts = 100;
// The parameter block of a described picture: the six extension words, then (at this word, 8-byte
// aligned) the address of the core's hvqHwSurfaceDesc.
constexpr int kDescribedAddressWord = 6;

class hvqCWinHwDecodeCore final : public hvqCHwDecodeCore, public hvqIInfoViewer {
 public:
  explicit hvqCWinHwDecodeCore(int index);
  ~hvqCWinHwDecodeCore() override;

  hvq::Result Configure(const hvqHwStreamInfo* info) override;
  hvq::Result EndAccessUnit() override;
  hvq::Result Reset() override;
  hvq::Result DecodeFrame(const void* data, const hvqNalSlot* units, int count, hvqPictureRecord** picture,
                          int* platform_error) override;
  hvq::Result Init() override;
  hvq::Result Uninit() override;
  hvq::Result WaitIdle() override;
  hvq::Result Notify(int event, int zero, int index) override;

  // Makes the device of the requested type (32 falls back to 16); *obtained gets it.
  hvq::Result CreateDevice(int requested_type, int* obtained);

  // Read access for the pool and tests.
  uint64_t adapter_luid() const { return adapter_luid_; }
  int device_type() const { return device_type_; }
  int requested_type() const { return requested_type_; }
  int32_t last_platform_error() const { return last_error_; }
  int decoder_width() const { return decoder_width_; }
  int decoder_height() const { return decoder_height_; }
  int mb_count() const { return mb_count_; }
  uintptr_t hidden_window() const { return window_; }
  const plat::gpu::decoder_config& config() const { return config_; }
  const hvqHwSurfaceDesc& surface_desc() const { return surface_desc_; }
  // The descriptor a described picture's parameter block points at (null when none).
  static const hvqHwSurfaceDesc* DescOf(const hvqPictureRecord& picture);
  const hvqCDxvaPicture& dxva() const { return dxva_; }
  hvqCSwCoreParasite* parasite() const { return parasite_; }
  plat::gpu::dxva2_video_decoder* d3d9_decoder() const { return d3d9_decoder_; }
  plat::gpu::d3d11_video_decoder* d3d11_decoder() const { return d3d11_decoder_; }

 private:
  class Target;
  hvq::Result CreateD3d9();
  hvq::Result CreateD3d11();
  hvq::Result ChooseConfig(const plat::gpu::decoder_config* configs, uint32_t count);
  hvq::Result CreateDecoder9(int width, int height);
  hvq::Result CreateDecoder11(int width, int height);
  hvq::Result SubmitPicture();
  hvq::Result HandBack(hvqPictureRecord** picture);
  hvq::Result ReadBack();
  void Describe();
  void ReleaseDecoder9();
  void ReleaseDecoder11();
  void ReleaseDevice9();
  void ReleaseDevice11();
  hvq::Result Failed(int32_t hr);  // keeps the HRESULT, kind 0xffcd
  void ClearSlices();

  hvqCSwCoreParasite* parasite_ = nullptr;
  int complete_ = 0;
  hvqCYuvPicture* picture_ = nullptr;  // the picture of this DecodeFrame (its tag set)
  int device_type_ = 0;
  int requested_type_ = 0;
  uintptr_t window_ = 0;
  uint64_t adapter_luid_ = 0;
  // Direct3D 9
  plat::gpu::direct3d9ex* d3d9_ = nullptr;
  plat::gpu::d3d9ex_device* device9_ = nullptr;
  plat::gpu::gpu_query* query9_ = nullptr;
  plat::gpu::dxva2_device_manager* manager_ = nullptr;
  uintptr_t device_handle_ = 0;
  bool handle_open_ = false;
  plat::gpu::dxva2_decoder_service* service_ = nullptr;
  uint32_t render_format_ = plat::gpu::d3dfmt_nv12;
  plat::gpu::dxva2_video_decoder* d3d9_decoder_ = nullptr;
  // Direct3D 11
  plat::gpu::d3d11_device* device11_ = nullptr;
  plat::gpu::d3d11_device_context* context11_ = nullptr;
  plat::gpu::d3d11_video_device* video_device_ = nullptr;
  plat::gpu::d3d11_video_context* video_context_ = nullptr;
  plat::gpu::gpu_query* query11_ = nullptr;
  uint32_t output_format_ = plat::gpu::dxgi_format_nv12;
  plat::gpu::d3d11_video_decoder* d3d11_decoder_ = nullptr;
  plat::gpu::d3d11_texture2d* staging_ = nullptr;
  plat::gpu::d3d11_texture2d* texture_array_ = nullptr;
  struct SurfaceEntry {
    plat::gpu::d3d11_video_decoder_output_view* view = nullptr;
    plat::gpu::d3d9_surface* surface = nullptr;
  };
  SurfaceEntry surfaces_[kDxvaSurfaceCount];
  plat::gpu::decoder_config config_{};
  hvqHwSurfaceDesc surface_desc_{};
  alignas(8) int32_t described_[8] = {};
  int32_t last_error_ = 0;
  int decoder_width_ = 0;
  int decoder_height_ = 0;
  int mb_count_ = 0;
  hvqCDxvaPicture dxva_;
  // The access unit's slice units (as the parasite parsed them) and their header sizes.
  std::vector<hvqNalSlot> slice_units_;
  std::vector<int> header_bits_;
  std::vector<const hvqCSliceNalHeader*> headers_;
};

// The pool's platform table made of this core and the loaders and checks of win_hw_checks.h.
const hvqHwDecPlatform& WinHwDecPlatform();

}  // namespace ns_avc

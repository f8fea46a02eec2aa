// simulation only: no GPU is used.
//
// What a hardware video decoder asks of the graphics stack beyond rendering: the adapter
// identifier of a Direct3D 9Ex adapter, event queries on both device families, and the video
// decoding interfaces of DXVA2 ("dxva2.dll": the device manager, its decoder service and video
// decoders) and of Direct3D 11 (the video device and video context of a device). This library
// declares the interfaces only; the video decoding itself is a test-support target that hooks
// into the CPU device (set_video_provider) and registers "dxva2.dll". Without it
// d3d11_query_video_device answers E_NOINTERFACE and "dxva2.dll" does not load, as on a
// machine without video acceleration.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/api.h"
#include "platform/gpu/gpu.h"

PLAT_API_BEGIN

namespace plat::gpu {

constexpr hresult e_pending = static_cast<hresult>(0x8000000Au);

// IDirect3D9Ex::GetAdapterLUID: the locally unique identifier of the adapter behind a Direct3D
// 9 ordinal (one ordinal per monitor an adapter drives); d3derr_invalidcall for an unknown
// ordinal. The call "GetAdapterLUID" can be made to fail for tests.
hresult d3d9ex_get_adapter_luid(const direct3d9ex* d3d, uint32_t adapter, uint64_t* luid);

// ---- event queries ----

constexpr uint32_t d3dquerytype_event = 8;
constexpr uint32_t d3dissue_end = 1;
constexpr uint32_t d3dgetdata_flush = 1;

// An event query of either family: Issue(end) / End, then GetData answers S_FALSE while the
// device is busy and S_OK (with TRUE as its data) once it is done. The device is idle at once
// unless a test made it busy (set_query_busy_for_testing). "CreateQuery", "Issue" and "GetData"
// can be made to fail.
class gpu_query : public object {
 public:
  hresult issue(uint32_t flags);
  hresult get_data(void* data, uint32_t size, uint32_t flags);

 private:
  friend hresult d3d9_create_query(d3d9_device*, uint32_t, gpu_query**);
  friend hresult d3d11_create_event_query(d3d11_device*, gpu_query**);
  gpu_query() = default;
  ~gpu_query() override;
  bool issued_ = false;
};
// IDirect3DDevice9::CreateQuery (event type only) and ID3D11Device::CreateQuery (event).
hresult d3d9_create_query(d3d9_device* device, uint32_t type, gpu_query** out);
hresult d3d11_create_event_query(d3d11_device* device, gpu_query** out);
// The next n GetData calls of any query answer S_FALSE.
void set_query_busy_for_testing(int n);

// Test hook: rows of NV12 memory made from now on are padded to a multiple of `bytes` (0 or 1:
// rows of exactly the width), as drivers align video surfaces.
void set_nv12_pitch_alignment_for_testing(uint32_t bytes);

// ---- video decoding ----

struct guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const guid& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  bool operator!=(const guid& o) const { return !(*this == o); }
};
static_assert(sizeof(guid) == 16);

// H.264 variable-length decoding without film grain, and "no encryption".
inline guid dxva2_mode_h264_e() { return {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}}; }
inline guid dxva_no_encrypt() { return {0x1b81bed0, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}}; }

// A decoder configuration (both families lay it out alike, 100 bytes).
#pragma pack(push, 4)
struct decoder_config {
  guid bitstream_encryption;
  guid mb_control_encryption;
  guid resid_diff_encryption;
  uint32_t bitstream_raw;  // 1: long slice entries, 2: short ones
  uint32_t mb_control_raster_order;
  uint32_t resid_diff_host;
  uint32_t spatial_resid8;
  uint32_t resid8_subtraction;
  uint32_t spatial_host8or9_clipping;
  uint32_t spatial_resid_interleaved;
  uint32_t intra_resid_unsigned;
  uint32_t resid_diff_accelerator;
  uint32_t host_inverse_scan;
  uint32_t specific_idct;
  uint32_t grouped_coefs4;
  uint16_t min_render_target_buff_count;
  uint16_t decoder_specific;
};
#pragma pack(pop)
static_assert(sizeof(decoder_config) == 100);

// One buffer of a submission; the layouts agree with the families' descriptors.
struct dxva2_buffer_desc {
  uint32_t type;
  uint32_t index;
  uint32_t data_offset;
  uint32_t data_size;
  uint32_t first_mb;
  uint32_t mb_count;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t reserved;
  void* pvp_state;
};
struct d3d11_buffer_desc {
  uint32_t type;
  uint32_t index;
  uint32_t data_offset;
  uint32_t data_size;
  uint32_t first_mb;
  uint32_t mb_count;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint32_t reserved;
  void* iv;
  uint32_t iv_size;
  int32_t partial_encryption;
  uint32_t encrypted_block_info[3];
};

// DXVA2_DecodeExecuteParams: the buffers, and the extension call (function 7 asks for the
// status of the frame into a private output).
struct dxva2_execute_params {
  uint32_t count = 0;
  const dxva2_buffer_desc* buffers = nullptr;
  uint32_t function = 0;
  const void* private_input = nullptr;
  uint32_t private_input_size = 0;
  void* private_output = nullptr;
  uint32_t private_output_size = 0;
};

struct dxva2_video_desc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
};

class dxva2_video_decoder : public object {
 public:
  virtual hresult begin_frame(d3d9_surface* target) = 0;
  virtual hresult get_buffer(uint32_t type, void** data, uint32_t* size) = 0;
  virtual hresult release_buffer(uint32_t type) = 0;
  virtual hresult execute(const dxva2_execute_params& params) = 0;
  virtual hresult end_frame() = 0;

 protected:
  dxva2_video_decoder() = default;
  ~dxva2_video_decoder() override;
};

class dxva2_decoder_service : public object {
 public:
  virtual hresult get_decoder_device_guids(std::vector<guid>* out) = 0;
  virtual hresult get_decoder_render_targets(const guid& mode, std::vector<uint32_t>* formats) = 0;
  virtual hresult get_decoder_configurations(const guid& mode, const dxva2_video_desc& desc,
                                             std::vector<decoder_config>* out) = 0;
  // back_buffers + 1 surfaces into surfaces[].
  virtual hresult create_surface(uint32_t width, uint32_t height, uint32_t back_buffers, uint32_t format,
                                 uint32_t pool, uint32_t usage, uint32_t type, d3d9_surface** surfaces) = 0;
  virtual hresult create_video_decoder(const guid& mode, const dxva2_video_desc& desc, const decoder_config& config,
                                       d3d9_surface* const* surfaces, uint32_t count, dxva2_video_decoder** out) = 0;

 protected:
  dxva2_decoder_service() = default;
  ~dxva2_decoder_service() override;
};

class dxva2_device_manager : public object {
 public:
  virtual hresult reset_device(d3d9ex_device* device, uint32_t token) = 0;
  virtual hresult open_device_handle(uintptr_t* handle) = 0;
  virtual hresult close_device_handle(uintptr_t handle) = 0;
  virtual hresult get_video_service(uintptr_t handle, dxva2_decoder_service** out) = 0;

 protected:
  dxva2_device_manager() = default;
  ~dxva2_device_manager() override;
};

// The entry point "DXVA2CreateDirect3DDeviceManager9" of "dxva2.dll".
using dxva2_create_device_manager_fn = hresult (*)(uint32_t* reset_token, dxva2_device_manager** out);

struct d3d11_video_decoder_desc {
  guid profile;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
};

struct d3d11_output_view_desc {
  guid profile;
  uint32_t dimension = 1;  // a texture-2D slice
  uint32_t array_slice = 0;
};

class d3d11_video_decoder : public object {
 protected:
  d3d11_video_decoder() = default;
  ~d3d11_video_decoder() override;
};

class d3d11_video_decoder_output_view : public object {
 public:
  virtual d3d11_texture2d* texture() const = 0;
  virtual uint32_t array_slice() const = 0;

 protected:
  d3d11_video_decoder_output_view() = default;
  ~d3d11_video_decoder_output_view() override;
};

class d3d11_video_device : public object {
 public:
  virtual uint32_t get_video_decoder_profile_count() = 0;
  virtual hresult get_video_decoder_profile(uint32_t index, guid* out) = 0;
  virtual hresult check_video_decoder_format(const guid& profile, uint32_t format, int* supported) = 0;
  virtual hresult get_video_decoder_config_count(const d3d11_video_decoder_desc& desc, uint32_t* count) = 0;
  virtual hresult get_video_decoder_config(const d3d11_video_decoder_desc& desc, uint32_t index,
                                           decoder_config* out) = 0;
  virtual hresult create_video_decoder(const d3d11_video_decoder_desc& desc, const decoder_config& config,
                                       d3d11_video_decoder** out) = 0;
  virtual hresult create_video_decoder_output_view(d3d11_texture2d* texture, const d3d11_output_view_desc& desc,
                                                   d3d11_video_decoder_output_view** out) = 0;

 protected:
  d3d11_video_device() = default;
  ~d3d11_video_device() override;
};

class d3d11_video_context : public object {
 public:
  virtual hresult decoder_begin_frame(d3d11_video_decoder* decoder, d3d11_video_decoder_output_view* view,
                                      uint32_t key_size, const void* key) = 0;
  virtual hresult get_decoder_buffer(d3d11_video_decoder* decoder, uint32_t type, uint32_t* size, void** data) = 0;
  virtual hresult release_decoder_buffer(d3d11_video_decoder* decoder, uint32_t type) = 0;
  virtual hresult submit_decoder_buffers(d3d11_video_decoder* decoder, uint32_t count,
                                         const d3d11_buffer_desc* buffers) = 0;
  virtual hresult decoder_end_frame(d3d11_video_decoder* decoder) = 0;

 protected:
  d3d11_video_context() = default;
  ~d3d11_video_context() override;
};

// Who answers the video queries of the CPU device (a test-support target); null: nobody.
class video_provider {
 public:
  virtual hresult video_device(d3d11_device* device, d3d11_video_device** out) = 0;
  virtual hresult video_context(d3d11_device_context* context, d3d11_video_context** out) = 0;

 protected:
  ~video_provider() = default;
};
void set_video_provider(video_provider* provider);

// QueryInterface for ID3D11VideoDevice / ID3D11VideoContext: E_NOINTERFACE without a provider.
hresult d3d11_query_video_device(d3d11_device* device, d3d11_video_device** out);
hresult d3d11_query_video_context(d3d11_device_context* context, d3d11_video_context** out);

}  // namespace plat::gpu

PLAT_API_END

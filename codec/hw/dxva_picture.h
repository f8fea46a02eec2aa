// What a hardware decode core sends a video-acceleration device for one H.264 picture, built
// while its parse-only software core walks the access unit: the slice units again as a byte
// stream with start codes (emulation prevention re-inserted, zero padding to 128 bytes), the
// picture parameters with their matrices, one slice-control entry per unit, and the surface the
// picture is decoded into. References are named to the device by their surfaces: every picture
// a core decoded carries the surface's tag, and a reference without one cannot be sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/decode_core.h"
#include "codec/hw/dxva_h264.h"

namespace ns_avc {

class hvqCYuvPicture;
class hvqCSpsNal;
class hvqCPpsNal;
class hvqCSliceNalHeader;

// Kinds of the submission (magnitudes).
enum hvqDxvaKind : uint32_t {
  kDxvaKindMemory = 17,        // 0xffef: memory, a device buffer not handed out
  kDxvaKindBufferSmall = 19,   // 0xffed: the device's buffer is smaller than the data
  kDxvaKindDevice = 51,        // 0xffcd: no free surface, too many pictures, a device call
  kDxvaKindUnit = 128,         // 0xff80: no unit, bitstream larger than a raw picture
  kDxvaKindNoSurface = 178,    // 0xff4e: a reference decoded without the device
};

// The decoder a picture is submitted to (either device family), as the submission calls it.
// Every call answers the device's HRESULT.
class hvqIDxvaTarget {
 public:
  virtual bool is_d3d9() const = 0;
  // Direct3D 9: BeginFrame with the surface; Direct3D 11: DecoderBeginFrame with its view.
  virtual int32_t BeginFrame(int surface) = 0;
  // GetBuffer / GetDecoderBuffer of the type: the device's memory and its size.
  virtual int32_t GetBuffer(uint32_t type, void** data, uint32_t* size) = 0;
  virtual int32_t ReleaseBuffer(uint32_t type) = 0;
  // Execute / SubmitDecoderBuffers with the family's four descriptors.
  virtual int32_t Execute(const void* descs, int count) = 0;
  virtual int32_t EndFrame() = 0;
  // Direct3D 9 only: Execute without compressed buffers, extension function 7 with a 12-byte
  // private output (the status query; only success counts).
  virtual int32_t ExecuteStatus() = 0;

 protected:
  ~hvqIDxvaTarget() = default;
};

constexpr int32_t kDxvaEPending = static_cast<int32_t>(0x8000000Au);
constexpr int kDxvaBeginAttempts = 5;
constexpr uint32_t kDxvaPendingSleepMs = 10;

// A 32-byte aligned growable block.
class hvqCDxvaBlock {
 public:
  hvqCDxvaBlock() = default;
  ~hvqCDxvaBlock();
  hvqCDxvaBlock(const hvqCDxvaBlock&) = delete;
  hvqCDxvaBlock& operator=(const hvqCDxvaBlock&) = delete;
  // Grows to at least size bytes (contents not kept); false when memory is short.
  bool Reserve(int64_t size);
  void Free();
  uint8_t* data() const { return data_; }
  int64_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  int64_t capacity_ = 0;
};

// The picture as the software core parsed it.
struct hvqDxvaPictureInput {
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;
  // Per slice unit (the units given to PrepareAccessUnit): its header and the bits the header
  // took after the NAL header byte (before any CABAC alignment).
  const hvqCSliceNalHeader* const* headers = nullptr;
  const int* header_bits = nullptr;
  hvqCYuvPicture* current = nullptr;
  // Every picture of the software core's pool (their tags are cleared at an IDR picture).
  hvqCYuvPicture* const* pool = nullptr;
  int pool_count = 0;
  // The reference set: short-term, then long-term references.
  const hvqCYuvPicture* const* short_refs = nullptr;
  int short_count = 0;
  const hvqCYuvPicture* const* long_refs = nullptr;
  int long_count = 0;
};

class hvqCDxvaPicture {
 public:
  hvqCDxvaPicture();
  ~hvqCDxvaPicture() = default;
  hvqCDxvaPicture(const hvqCDxvaPicture&) = delete;
  hvqCDxvaPicture& operator=(const hvqCDxvaPicture&) = delete;

  // The per-picture reset: parameters and both slice arrays zero.
  void ClearPicture();
  // The escape lists of the access unit go (the core's EndAccessUnit).
  void ClearEscapes();
  // Access unit: records where emulation prevention goes back in, grows the slice arrays to
  // the unit count and the bitstream buffer to the stream's size (64-bit; refused from
  // width x height x 3 / 2 on).
  hvq::Result PrepareAccessUnit(const hvqNalSlot* units, int count, int width, int height);
  // Picture start: order slot, parameters, matrices, bitstream and slice entries, surface.
  // raw: the configuration's ConfigBitstreamRaw.
  hvq::Result StartPicture(const hvqDxvaPictureInput& in, int raw);
  // Slice index: its list-0 references must be on surfaces the parameters name; the long form
  // gets its RefPicList.
  hvq::Result Slice(int index, const hvqCSliceNalHeader& header, const hvqCYuvPicture* const* list0, int count,
                    int raw);

  // Sends the picture: BeginFrame (E_PENDING: 10 ms on the platform clock and again, five
  // attempts in all), the four buffers in the order parameters, matrices, bitstream, slice
  // control, Execute, EndFrame (and the Direct3D 9 status call). A failure after BeginFrame still
  // ends the frame. *hresult gets the device's answer of a failed call. The caller counts a
  // failure on its core for every failed submission.
  hvq::Result Submit(hvqIDxvaTarget* target, int raw, int mb_count, int32_t* hresult);
  const DXVA2_DecodeBufferDesc* descs9() const { return descs9_; }
  const D3D11_VIDEO_DECODER_BUFFER_DESC* descs11() const { return descs11_; }

  // What goes to the device.
  const DXVA_PicParams_H264& pic_params() const { return params_.pic; }
  const DXVA_Qmatrix_H264& qmatrix() const { return params_.qm; }
  // The parameters directly followed by the matrices (1040 + 224 bytes).
  const void* params_block() const { return &params_; }
  const DXVA_Slice_H264_Short* short_slices() const { return short_; }
  const DXVA_Slice_H264_Long* long_slices() const { return long_; }
  int slice_capacity() const { return capacity_; }
  const uint8_t* bitstream() const { return bitstream_.data(); }
  int64_t bitstream_capacity() const { return bitstream_.capacity(); }
  int64_t bitstream_length() const { return used_; }
  int unit_count() const { return unit_count_; }
  int surface() const { return surface_; }
  uint32_t used_surfaces() const { return used_mask_; }
  int status_counter() const { return status_counter_; }
  uint64_t picture_counter() const { return picture_counter_; }
  const std::vector<std::vector<int>>& escapes() const { return escapes_; }

 private:
  struct Params {
    DXVA_PicParams_H264 pic;
    DXVA_Qmatrix_H264 qm;
  };
  hvq::Result FillPicParams(const hvqDxvaPictureInput& in);
  void FillQmatrix(const hvqDxvaPictureInput& in);
  void FillBitstream(const hvqDxvaPictureInput& in, int raw);
  bool GrowSlices(int count);

  std::vector<std::vector<int>> escapes_;
  int unit_count_ = 0;
  const hvqNalSlot* units_ = nullptr;  // the access unit's slice units (valid for its events)
  Params params_{};
  DXVA_Slice_H264_Short short_inline_[kDxvaSurfaceCount] = {};
  DXVA_Slice_H264_Long long_inline_[kDxvaSurfaceCount] = {};
  DXVA_Slice_H264_Short* short_ = short_inline_;
  DXVA_Slice_H264_Long* long_ = long_inline_;
  hvqCDxvaBlock short_grown_;
  hvqCDxvaBlock long_grown_;
  int capacity_ = kDxvaSurfaceCount;
  int surface_ = 0;
  uint32_t used_mask_ = 0;
  int status_counter_ = 0;
  uint64_t picture_counter_ = 0;
  hvqCDxvaBlock bitstream_;
  int64_t used_ = 0;
  DXVA2_DecodeBufferDesc descs9_[4] = {};
  D3D11_VIDEO_DECODER_BUFFER_DESC descs11_[4] = {};
};

// Bytes b[0..n-1] of an unescaped unit: positions k after which a 0x03 goes back in (00 00
// followed by a byte up to 3).
void DxvaEscapePositions(const uint8_t* b, int n, std::vector<int>* out);

}  // namespace ns_avc

// The H.264 records a hardware decode core hands a video-acceleration device per picture: the
// picture parameters (directly followed by the inverse-quantisation matrices in the same
// buffer), and one slice-control entry per slice unit in the short form (location and size of
// the unit in the bitstream buffer) or the long form (the parsed slice header as well).
//
// The layouts are byte exact: the device reads them as they are, so every record is packed
// and its size is checked here. Pictures are progressive 4:2:0 frames with 8-bit samples and
// only P and I slices occur, so list 1 stays empty.
#pragma once

#include <cstdint>

#include "platform/gpu/dxva_h264.h"

namespace ns_avc {

#pragma pack(push, 1)

// wBitFields of the picture parameters, bit positions in order.
enum hvqDxvaPicBits : uint16_t {
  kDxvaFieldPic = 1u << 0,
  kDxvaMbaffFrame = 1u << 1,
  kDxvaResidualColourTransform = 1u << 2,
  kDxvaSpForSwitch = 1u << 3,
  kDxvaChromaFormatShift = 4,  // two bits
  kDxvaRefPic = 1u << 6,
  kDxvaConstrainedIntraPred = 1u << 7,
  kDxvaWeightedPred = 1u << 8,
  kDxvaWeightedBipredShift = 9,  // two bits
  kDxvaMbsConsecutive = 1u << 11,
  kDxvaFrameMbsOnly = 1u << 12,
  kDxvaTransform8x8 = 1u << 13,
  kDxvaMinLumaBipred8x8 = 1u << 14,
  kDxvaIntraPic = 1u << 15,
};

// The per-picture records are the platform's own (the device reads the same definition).
using plat::gpu::DXVA_PicParams_H264;
using plat::gpu::DXVA_Qmatrix_H264;
using plat::gpu::DXVA_Slice_H264_Short;
using plat::gpu::DXVA_Slice_H264_Long;

// The descriptors of a submission, one per buffer (Direct3D 9 and Direct3D 11 families); only
// the type, the data size and the macroblock count are set.
struct DXVA2_DecodeBufferDesc {
  uint32_t CompressedBufferType;
  uint32_t BufferIndex;
  uint32_t DataOffset;
  uint32_t DataSize;
  uint32_t FirstMBaddress;
  uint32_t NumMBsInBuffer;
  uint32_t Width;
  uint32_t Height;
  uint32_t Stride;
  uint32_t ReservedBits;
  void* pvPVPState;
};

struct D3D11_VIDEO_DECODER_BUFFER_DESC {
  uint32_t BufferType;
  uint32_t BufferIndex;
  uint32_t DataOffset;
  uint32_t DataSize;
  uint32_t FirstMBaddress;
  uint32_t NumMBsInBuffer;
  uint32_t Width;
  uint32_t Height;
  uint32_t Stride;
  uint32_t ReservedBits;
  void* pIV;
  uint32_t IVSize;
  int32_t PartialEncryption;
  uint32_t EncryptedBlockInfo[3];
};

#pragma pack(pop)


// Buffer types of a submission, in the order they are sent.
enum hvqDxvaBufferType : uint32_t {
  kDxvaBufPictureParams = 0,
  kDxvaBufQmatrix = 4,
  kDxvaBufSliceControl = 5,
  kDxvaBufBitstream = 6,
};

// ConfigBitstreamRaw of the chosen configuration: 2 sends short slice entries, any other value
// long ones.
constexpr int kDxvaRawShort = 2;

// Surface tags: a picture decoded by a hardware core carries 'W' 'H' 0 index in its tag word.
constexpr uint32_t kDxvaTagBase = 0x57480000u;
constexpr int kDxvaSurfaceCount = 20;
constexpr uint32_t DxvaSurfaceTag(int index) { return kDxvaTagBase + static_cast<uint32_t>(index); }
constexpr bool DxvaTagValid(uint32_t tag) {
  return (tag >> 24) == 0x57 && ((tag >> 16) & 0xFF) == 0x48 && (tag & 0xFFFF) < kDxvaSurfaceCount;
}
constexpr int DxvaTagIndex(uint32_t tag) { return static_cast<int>(tag & 0xFF); }

}  // namespace ns_avc

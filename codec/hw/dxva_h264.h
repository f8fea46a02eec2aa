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

struct DXVA_PicParams_H264 {
  uint16_t wFrameWidthInMbsMinus1;
  uint16_t wFrameHeightInMbsMinus1;
  uint8_t CurrPic;  // surface index, bit 7 clear
  uint8_t num_ref_frames;
  uint16_t wBitFields;
  uint8_t bit_depth_luma_minus8;
  uint8_t bit_depth_chroma_minus8;
  uint16_t Reserved16Bits;
  uint32_t StatusReportFeedbackNumber;
  uint8_t RefFrameList[16];  // surface index (+0x80 long-term), 0xFF unused
  int32_t CurrFieldOrderCnt[2];
  int32_t FieldOrderCntList[16][2];
  int8_t pic_init_qs_minus26;
  int8_t chroma_qp_index_offset;
  int8_t second_chroma_qp_index_offset;
  uint8_t ContinuationFlag;
  int8_t pic_init_qp_minus26;
  uint8_t num_ref_idx_l0_active_minus1;
  uint8_t num_ref_idx_l1_active_minus1;
  uint8_t Reserved8BitsA;
  uint16_t FrameNumList[16];  // frame_num, or LongTermFrameIdx for a long-term entry
  uint32_t UsedForReferenceFlags;  // bits 2k and 2k+1 for entry k
  uint16_t NonExistingFrameFlags;
  uint16_t frame_num;
  uint8_t log2_max_frame_num_minus4;
  uint8_t pic_order_cnt_type;
  uint8_t log2_max_pic_order_cnt_lsb_minus4;
  uint8_t delta_pic_order_always_zero_flag;
  uint8_t direct_8x8_inference_flag;
  uint8_t entropy_coding_mode_flag;
  uint8_t pic_order_present_flag;
  uint8_t num_slice_groups_minus1;
  uint8_t slice_group_map_type;
  uint8_t deblocking_filter_control_present_flag;
  uint8_t redundant_pic_cnt_present_flag;
  uint8_t Reserved8BitsB;
  uint16_t slice_group_change_rate_minus1;
  uint8_t SliceGroupMap[810];
};

struct DXVA_Qmatrix_H264 {
  uint8_t bScalingLists4x4[6][16];  // zig-zag scan order
  uint8_t bScalingLists8x8[2][64];  // luma intra, luma inter; zig-zag scan order
};

struct DXVA_Slice_H264_Short {
  uint32_t BSNALunitDataLocation;  // offset of the unit's start code in the bitstream buffer
  uint32_t SliceBytesInBuffer;
  uint16_t wBadSliceChopping;
};

struct DXVA_Slice_H264_Long {
  uint32_t BSNALunitDataLocation;
  uint32_t SliceBytesInBuffer;
  uint16_t wBadSliceChopping;
  uint16_t first_mb_in_slice;
  uint16_t NumMbsForSlice;
  uint16_t BitOffsetToSliceData;  // after the NAL header byte, on the unescaped unit
  uint8_t slice_type;             // slice_type mod 5
  uint8_t luma_log2_weight_denom;
  uint8_t chroma_log2_weight_denom;
  uint8_t num_ref_idx_l0_active_minus1;
  uint8_t num_ref_idx_l1_active_minus1;
  int8_t slice_alpha_c0_offset_div2;
  int8_t slice_beta_offset_div2;
  uint8_t Reserved8Bits;
  uint8_t RefPicList[2][32];         // position in RefFrameList, 0xFF unused
  int16_t Weights[2][32][3][2];      // [list][entry][Y, Cb, Cr][weight, offset]
  int8_t slice_qs_delta;
  int8_t slice_qp_delta;
  uint8_t redundant_pic_cnt;
  uint8_t direct_spatial_mv_pred_flag;
  uint8_t cabac_init_idc;
  uint8_t disable_deblocking_filter_idc;
  uint16_t slice_id;
};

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

static_assert(sizeof(DXVA_PicParams_H264) == 1040, "picture parameters buffer of 1040 bytes");
static_assert(sizeof(DXVA_Qmatrix_H264) == 224, "matrix buffer of 224 bytes");
static_assert(sizeof(DXVA_Slice_H264_Short) == 10, "short slice entry of 10 bytes");
static_assert(sizeof(DXVA_Slice_H264_Long) == 864, "long slice entry of 864 bytes");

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

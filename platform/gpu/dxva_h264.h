// simulation only: no GPU is used.
//
// The H.264 records a video-acceleration device reads per picture, as the platform's
// acceleration header lays them out: the picture parameters (directly followed by the
// inverse-quantisation matrices in the same buffer), and one slice-control entry per slice unit
// in the short form (location and size of the unit in the bitstream buffer) or the long form
// (the parsed slice header as well). Decoders write them and devices read them, so both sides
// share this one definition; every record is packed and its size checked.
#pragma once

#include <cstdint>

namespace plat::gpu {

#pragma pack(push, 1)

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

#pragma pack(pop)

static_assert(sizeof(DXVA_PicParams_H264) == 1040 && sizeof(DXVA_Qmatrix_H264) == 224);
static_assert(sizeof(DXVA_Slice_H264_Short) == 10 && sizeof(DXVA_Slice_H264_Long) == 864);

}  // namespace plat::gpu

// H.264 high-level syntax: the NAL unit header, sequence and picture parameter sets with the
// VUI, the slice header, the parsers that fill them from a bit reader, and the NAL manager that
// stores parameter sets by identifier and keeps one slice header per slice of the current
// picture.
//
// Supported: Baseline (66), Main (77) and High (100) profiles; 4:2:0 at 8 bits; frame pictures;
// I and P slices; one slice group; no data partitioning. Everything else is refused with its
// own kind (magnitudes below; kind 1 marks legal but unsupported syntax). Pictures are at most
// 8192 samples a side and 139,264 macroblocks (level 6.2); every loop of the parsers is bounded,
// and a parse that ran past its data is refused with kKindOverrun.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"

namespace ns_avc {

// Refusal kinds (magnitudes) of the high-level syntax.
enum NalKind : uint32_t {
  kKindUnsupported = 1,
  kKindNotAvailable = 11,
  kKindBufferAlloc = 17,
  kKindObjectAlloc = 18,
  kKindPpsTrailing = 128,
  kKindNoParameterSet = 129,
  kKindForbiddenBit = 130,
  kKindNalRefIdc = 131,
  kKindNalType = 132,
  kKindLevel = 133,
  kKindSpsId = 134,
  kKindChromaFormat = 135,
  kKindTransformBypass = 136,
  kKindBitDepth = 137,
  kKindFrameNumBits = 138,
  kKindPocLsbBits = 139,
  kKindPocCycle = 140,
  kKindPocType = 141,
  kKindRefFrames = 142,
  kKindPpsId = 143,
  kKindEntropy = 144,
  kKindSliceGroups = 145,
  kKindRefIdxActive = 146,
  kKindWeighted = 147,
  kKindQpRange = 148,
  kKindRedundant = 149,
  kKindTransform8x8 = 150,
  kKindScalingMatrix = 151,
  kKindFirstMb = 152,
  kKindSliceType = 153,
  kKindFrameNum = 154,
  kKindIdrPicId = 155,
  kKindPocValue = 156,
  kKindRedundantCnt = 157,
  kKindListModification = 158,
  kKindWeightTable = 159,
  kKindMarking = 160,
  kKindCabacInit = 161,
  kKindSliceQp = 162,
  kKindDeblocking = 163,
  kKindVui = 164,
  kKindHrd = 165,
};

constexpr int kMaxMbsPerSide = 512;          // 8192 samples
constexpr int64_t kMaxMbsPerPicture = 139264;  // level 6.2

enum NalType : int32_t {
  kNalSlice = 1,
  kNalIdr = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAud = 9,
};

class hvqCNalUnitHeader {
 public:
  hvqCNalUnitHeader() = default;
  hvqCNalUnitHeader(const hvqCNalUnitHeader&) = default;
  hvqCNalUnitHeader& operator=(const hvqCNalUnitHeader&) = default;
  virtual ~hvqCNalUnitHeader() = default;
  // Parse (parsers) or write (writers) with the reader positioned after the header byte.
  virtual hvq::Result Process(hvqCDecBitstream* bs) {
    (void)bs;
    return 0;
  }
  void CopyHeader(const hvqCNalUnitHeader& o) {
    forbidden_zero_bit = o.forbidden_zero_bit;
    nal_ref_idc = o.nal_ref_idc;
    nal_unit_type = o.nal_unit_type;
    reserved = o.reserved;
  }

  int32_t forbidden_zero_bit = 0;
  int32_t nal_ref_idc = 0;
  int32_t nal_unit_type = -1;
  int32_t reserved = 0;
};

// Reads the one-byte NAL unit header.
class hvqCNalHdrParser : public hvqCNalUnitHeader {
 public:
  explicit hvqCNalHdrParser(int32_t memory_tag = 0, int tolerant = 0)
      : memory_tag(memory_tag), tolerant(tolerant) {}
  hvq::Result Process(hvqCDecBitstream* bs) override;

  int32_t memory_tag;
  int tolerant;  // the decoder's trim-zeros setting: SEI and AUD with nal_ref_idc allowed
};

struct hvqHrdParameters {
  int32_t bit_rate_scale = 0;
  int32_t cpb_size_scale = 0;
  int32_t cpb_cnt_minus1 = 0;
  uint32_t bit_rate_value_minus1[32] = {};
  uint32_t cpb_size_value_minus1[32] = {};
  int32_t cbr_flag[32] = {};
  int32_t initial_cpb_removal_delay_length_minus1 = 23;
  int32_t cpb_removal_delay_length_minus1 = 23;
  int32_t dpb_output_delay_length_minus1 = 23;
  int32_t time_offset_length = 24;
};

struct hvqVuiParameters {
  int32_t aspect_ratio_info_present_flag = 0;
  int32_t aspect_ratio_idc = 0;
  int32_t sar_width = 0;
  int32_t sar_height = 0;
  int32_t overscan_info_present_flag = 0;
  int32_t overscan_appropriate_flag = 0;
  int32_t video_signal_type_present_flag = 0;
  int32_t video_format = 5;
  int32_t video_full_range_flag = 0;
  int32_t colour_description_present_flag = 0;
  int32_t colour_primaries = 2;
  int32_t transfer_characteristics = 2;
  int32_t matrix_coefficients = 2;
  int32_t chroma_loc_info_present_flag = 0;
  int32_t chroma_sample_loc_type_top_field = 0;
  int32_t chroma_sample_loc_type_bottom_field = 0;
  int32_t timing_info_present_flag = 0;
  int32_t fixed_frame_rate_flag = 0;
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  int32_t nal_hrd_parameters_present_flag = 0;
  std::unique_ptr<hvqHrdParameters> nal_hrd;
  int32_t vcl_hrd_parameters_present_flag = 0;
  std::unique_ptr<hvqHrdParameters> vcl_hrd;
  int32_t low_delay_hrd_flag = 1;
  int32_t pic_struct_present_flag = 0;
  int32_t bitstream_restriction_flag = 0;
  int32_t motion_vectors_over_pic_boundaries_flag = 1;
  int32_t max_bytes_per_pic_denom = 2;
  int32_t max_bits_per_mb_denom = 1;
  int32_t log2_max_mv_length_horizontal = 16;
  int32_t log2_max_mv_length_vertical = 16;
  int32_t max_num_reorder_frames = 0;
  int32_t max_dec_frame_buffering = 0;
};

// Twelve scaling lists in raster order: six 4x4 (16 bytes) then six 8x8 (64 bytes).
struct hvqScalingLists {
  uint8_t list4x4[6][16];
  uint8_t list8x8[6][64];
  const uint8_t* list(int i) const { return i < 6 ? list4x4[i] : list8x8[i - 6]; }
  uint8_t* list(int i) { return i < 6 ? list4x4[i] : list8x8[i - 6]; }
};
static_assert(sizeof(hvqScalingLists) == 480);
struct ScalingDeleter {
  void operator()(hvqScalingLists* p) const;
};
using ScalingPtr = std::unique_ptr<hvqScalingLists, ScalingDeleter>;
// A new 32-byte aligned block of lists (null when allocation fails).
ScalingPtr NewScalingLists();

class hvqCSpsNal : public hvqCNalUnitHeader {
 public:
  hvqCSpsNal() = default;
  hvqCSpsNal(const hvqCSpsNal& o);
  hvqCSpsNal& operator=(const hvqCSpsNal&) = delete;

  // True when the fields the replacement rule compares differ (the VUI is not compared).
  bool DiffersFrom(const hvqCSpsNal& o) const;

  int width() const { return (pic_width_in_mbs_minus1 + 1) * 16; }
  int height() const { return (pic_height_in_map_units_minus1 + 1) * 16; }
  int mb_count() const { return (pic_width_in_mbs_minus1 + 1) * (pic_height_in_map_units_minus1 + 1); }
  int max_frame_num() const { return 1 << (log2_max_frame_num_minus4 + 4); }

  int32_t profile_idc = 66;
  int32_t constraint_set_flags[5] = {};
  int32_t reserved_zero_3bits = 0;
  int32_t level_idc = 0;
  int32_t seq_parameter_set_id = -1;
  int32_t chroma_format_idc = 1;
  int32_t bit_depth_luma_minus8 = 0;
  int32_t bit_depth_chroma_minus8 = 0;
  int32_t qpprime_y_zero_transform_bypass_flag = 0;
  int32_t seq_scaling_matrix_present_flag = 0;
  int32_t seq_scaling_list_present_flag[12] = {};
  ScalingPtr scaling;
  int32_t log2_max_frame_num_minus4 = 12;
  int32_t pic_order_cnt_type = 0;
  int32_t log2_max_pic_order_cnt_lsb_minus4 = 12;
  int32_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  int32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  int32_t offset_for_ref_frame[255] = {};
  int32_t max_num_ref_frames = 0;
  int32_t gaps_in_frame_num_value_allowed_flag = 1;
  int32_t pic_width_in_mbs_minus1 = 0;
  int32_t pic_height_in_map_units_minus1 = 0;
  int32_t frame_mbs_only_flag = 1;
  int32_t direct_8x8_inference_flag = 0;
  int32_t frame_cropping_flag = 0;
  int32_t frame_crop_left_offset = 0;
  int32_t frame_crop_right_offset = 0;
  int32_t frame_crop_top_offset = 0;
  int32_t frame_crop_bottom_offset = 0;
  int32_t vui_parameters_present_flag = 0;
  std::unique_ptr<hvqVuiParameters> vui;
  // Derived after parsing.
  int32_t visible_x = 0, visible_y = 0, visible_width = 0, visible_height = 0;
  int32_t sar_width = 1, sar_height = 1;
  int32_t display_aspect_width = 0, display_aspect_height = 0;
  uint8_t colour_range = 1;  // 1 limited, 2 full
};

class hvqCPpsNal : public hvqCNalUnitHeader {
 public:
  hvqCPpsNal() = default;
  hvqCPpsNal(const hvqCPpsNal& o);
  hvqCPpsNal& operator=(const hvqCPpsNal&) = delete;

  int32_t pic_parameter_set_id = -1;
  int32_t seq_parameter_set_id = -1;
  int32_t entropy_coding_mode_flag = 0;
  int32_t bottom_field_pic_order_in_frame_present_flag = 0;
  int32_t num_slice_groups_minus1 = 0;
  int32_t num_ref_idx_l0_default_active_minus1 = 0;
  int32_t num_ref_idx_l1_default_active_minus1 = 0;
  int32_t weighted_pred_flag = 0;
  int32_t weighted_bipred_idc = 0;
  int32_t pic_init_qp_minus26 = 0;
  int32_t pic_init_qs_minus26 = 0;
  int32_t chroma_qp_index_offset = 0;
  int32_t deblocking_filter_control_present_flag = 1;
  int32_t constrained_intra_pred_flag = 0;
  int32_t redundant_pic_cnt_present_flag = 0;
  int32_t extension_flag = 0;  // the encoder's writer emits the fields below only when set
  int32_t transform_8x8_mode_flag = 0;
  int32_t pic_scaling_matrix_present_flag = 0;
  int32_t pic_scaling_list_present_flag[12] = {};
  ScalingPtr scaling;
  int32_t second_chroma_qp_index_offset = 0;
};

struct hvqRefPicListModification {
  int32_t ref_pic_list_modification_flag_l0 = 0;
  struct Entry {
    int32_t modification_of_pic_nums_idc;
    int32_t abs_diff_pic_num_minus1;
    int32_t long_term_pic_num;
  } entries[64] = {};
};

struct hvqPredWeightTable {
  int32_t luma_log2_weight_denom = 0;
  int32_t chroma_log2_weight_denom = 0;
  int32_t luma_weight_l0_flag[16] = {};
  int32_t luma_weight_l0[16] = {};
  int32_t luma_offset_l0[16] = {};
  int32_t chroma_weight_l0_flag[16] = {};
  int32_t chroma_weight_l0[16][2] = {};
  int32_t chroma_offset_l0[16][2] = {};
};

// dec_ref_pic_marking; also the layout of the screen-content marking log (1292 bytes).
struct hvqDecRefPicMarking {
  int32_t no_output_of_prior_pics_flag = 0;
  int32_t long_term_reference_flag = 0;
  int32_t adaptive_ref_pic_marking_mode_flag = 0;
  struct Entry {
    int32_t memory_management_control_operation;
    int32_t difference_of_pic_nums_minus1;
    int32_t long_term_pic_num;
    int32_t long_term_frame_idx;
    int32_t max_long_term_frame_idx_plus1;
  } entries[64] = {};
};
static_assert(sizeof(hvqDecRefPicMarking) == 1292);

class hvqCSliceNalHeader : public hvqCNalUnitHeader {
 public:
  hvqCSliceNalHeader() = default;
  hvqCSliceNalHeader(const hvqCSliceNalHeader&) = default;
  hvqCSliceNalHeader& operator=(const hvqCSliceNalHeader&) = default;
  // Copies the header values, the weight table, the list modification and the marking.
  void CopyValues(const hvqCSliceNalHeader& o) { *this = o; }

  bool is_p() const { return slice_type % 5 == 0; }
  bool is_i() const { return slice_type % 5 == 2; }
  bool is_idr() const { return nal_unit_type == kNalIdr; }

  int32_t first_mb_in_slice = 0;
  int32_t slice_type = 0;
  int32_t pic_parameter_set_id = -1;
  int32_t frame_num = -1;
  int32_t field_pic_flag = 0;
  int32_t idr_pic_id = -1;
  int32_t pic_order_cnt_lsb = 0;
  int32_t delta_pic_order_cnt_bottom = 0;
  int32_t delta_pic_order_cnt[2] = {};
  int32_t redundant_pic_cnt = 0;
  int32_t num_ref_idx_active_override_flag = 1;
  int32_t num_ref_idx_l0_active_minus1 = 0;
  int32_t num_ref_idx_l1_active_minus1 = 0;
  hvqRefPicListModification modification;
  hvqPredWeightTable weights;
  hvqDecRefPicMarking marking;
  int32_t cabac_init_idc = 0;
  int32_t slice_qp_delta = 0;
  int32_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset_div2 = 0;
  int32_t slice_beta_offset_div2 = 0;
  int32_t slice_qp = 26;  // 26 + pic_init_qp_minus26 + slice_qp_delta
};

class hvqCNalManager;

class hvqCSpsParser : public hvqCSpsNal {
 public:
  explicit hvqCSpsParser(int32_t memory_tag = 0) : memory_tag(memory_tag) {}
  hvq::Result Process(hvqCDecBitstream* bs) override;
  int32_t memory_tag;

 private:
  hvq::Result ParseVui(hvqCDecBitstream* bs);
  void DeriveValues();
};

class hvqCPpsParser : public hvqCPpsNal {
 public:
  hvqCPpsParser(hvqCNalManager* manager, int32_t memory_tag = 0, int tolerant = 0)
      : memory_tag(memory_tag), manager(manager), tolerant(tolerant) {}
  hvq::Result Process(hvqCDecBitstream* bs) override;
  int32_t memory_tag;
  hvqCNalManager* manager;
  const hvqCSpsNal* sps = nullptr;  // resolved while parsing only
  int tolerant;
};

class hvqCSliceHdrParser : public hvqCSliceNalHeader {
 public:
  explicit hvqCSliceHdrParser(hvqCNalManager* manager, int32_t memory_tag = 0)
      : memory_tag(memory_tag), manager(manager) {}
  hvq::Result Process(hvqCDecBitstream* bs) override;
  int32_t memory_tag;
  hvqCNalManager* manager;
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;

 private:
  hvq::Result ParseModification(hvqCDecBitstream* bs);
  hvq::Result ParseWeights(hvqCDecBitstream* bs);
  hvq::Result ParseMarking(hvqCDecBitstream* bs);
};

struct hvqSliceEntry {
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;
  std::unique_ptr<hvqCSliceHdrParser> header;
};

class hvqCNalManager {
 public:
  explicit hvqCNalManager(int32_t memory_tag = 0, int tolerant = 0)
      : memory_tag_(memory_tag), tolerant_(tolerant) {}
  virtual ~hvqCNalManager() = default;

  // By nal_unit_type: 1 and 5 parse a slice header into entry slice_index; 7 an SPS; 8 a PPS;
  // other types return 0 unprocessed.
  hvq::Result AddNal(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header, int slice_index);
  const hvqCSpsNal* FindSps(int id);
  const hvqCPpsNal* FindPps(int id);
  void ClearSlices() { slices_.clear(); }
  const std::vector<hvqSliceEntry>& slices() const { return slices_; }
  int last_replaced_sps_id() const { return last_replaced_sps_id_; }
  bool replaced_sps_differs() const { return replaced_sps_differs_; }
  void set_tolerant(int tolerant) { tolerant_ = tolerant; }

 private:
  hvq::Result AddSps(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header);
  hvq::Result AddPps(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header);
  hvq::Result AddSlice(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header, int index);
  // A replaced parameter set takes the slice entries that refer to it with it.
  void DropSlicesUsing(const hvqCSpsNal* sps, const hvqCPpsNal* pps);

  std::vector<std::unique_ptr<hvqCSpsParser>> sps_list_;
  std::vector<std::unique_ptr<hvqCPpsParser>> pps_list_;
  std::vector<hvqSliceEntry> slices_;
  int32_t memory_tag_;
  int tolerant_;
  int last_replaced_sps_id_ = 32;  // none
  bool replaced_sps_differs_ = false;
};

// Default scaling lists (H.264 Tables 7-3 and 7-4) in zig-zag order, and the frame scans.
extern const uint8_t kDefault4x4Intra[16];
extern const uint8_t kDefault4x4Inter[16];
extern const uint8_t kDefault8x8Intra[64];
extern const uint8_t kDefault8x8Inter[64];
extern const uint8_t kZigzag4x4[16];  // scan index -> raster position
extern const uint8_t kZigzag8x8[64];

}  // namespace ns_avc

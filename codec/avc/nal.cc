/*
 * Parses H.264 NAL unit headers, parameter sets and slice headers, and keeps the sets and slice
 * headers for lookup by id or index. hvqCNalManager::AddNal picks a parser by unit type; the
 * parser reads bits in syntax order into its own fields and returns a refusal at the first value
 * it does not accept. A set enters the manager's list only after a complete parse, replacing one
 * with the same id. Order matters: a PPS needs its SPS stored first, a slice header needs both.
 * Slice entries point into those lists, so replacing a set in use drops the slices.
 */
#include "codec/avc/nal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x7000

namespace ns_avc {

// The four default matrices are stored in zigzag scan order, whereas hvqScalingLists holds raster
// order. They therefore have to pass through DefaultList and must not be copied straight into a
// list.
const uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t kDefault8x8Intra[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t kDefault8x8Inter[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};
// Maps a scan position to a raster index, row * 4 + column. Position 3 gives 8, which is row 2,
// column 0.
const uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// The same mapping for 8x8 blocks, row * 8 + column: position 3 gives 16, again row 2, column 0.
const uint8_t kZigzag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The lists come from the aligned allocator in NewScalingLists, so they have to go back through
// its matching free; the default delete would not pair with it.
void ScalingDeleter::operator()(hvqScalingLists* p) const { ns_util::AlignedFree(p); }

// No constructor runs on this storage, and the lists are later compared with memcmp, so
// hvqScalingLists has to stay plain data without padding that matters. The parsers test the result
// for null and refuse with kKindBufferAlloc.
ScalingPtr NewScalingLists() {
  return ScalingPtr(static_cast<hvqScalingLists*>(
      ns_util::AlignedCalloc(sizeof(hvqScalingLists), 0, 0)));
}

namespace {

constexpr hvq::Result Fail(uint32_t site, uint32_t kind) { return hvq::MakeResult(site, kind); }
// Returns from the enclosing function, so it fits only where hvq::Result is returned. Fields
// stored before the refusal keep their new values; a refused object is therefore half filled and
// should be discarded or reset.
#define REFUSE(kind) return HVQ_FAIL(kind)

// Baseline (66), Main (77) and High (100). Many later checks branch on these three, so accepting
// another profile means revisiting each IsBaseline and IsHigh test as well.
bool IsSupportedProfile(int p) { return p == 66 || p == 77 || p == 100; }
bool IsBaseline(int p) { return p == 66; }
bool IsHigh(int p) { return p == 100; }

// The default list of list i in raster order.
void DefaultList(int i, uint8_t* out) {
  // Lists 0 to 2 are the intra 4x4 lists and 3 to 5 the inter ones. From 6 on the 8x8 lists
  // alternate, even for intra and odd for inter.
  if (i < 6) {
    const uint8_t* d = i < 3 ? kDefault4x4Intra : kDefault4x4Inter;
    for (int k = 0; k < 16; ++k) out[kZigzag4x4[k]] = d[k];
  } else {
    const uint8_t* d = (i % 2) == 0 ? kDefault8x8Intra : kDefault8x8Inter;
    for (int k = 0; k < 64; ++k) out[kZigzag8x8[k]] = d[k];
  }
}

// Entries of list i, which is also its size in bytes because each entry is a uint8_t.
int ListSize(int i) { return i < 6 ? 16 : 64; }

// scaling_list(): reads one list into raster order; *use_default set for the default matrix.
void ReadScalingList(hvqCDecBitstream* bs, int size, uint8_t* out, bool* use_default) {
  // Both start at 8, so the first delta is relative to 8: a first delta of 8 gives the value 16.
  int last = 8, next = 8;
  *use_default = false;
  const uint8_t* scan = size == 16 ? kZigzag4x4 : kZigzag8x8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int64_t delta = bs->ReadSe();
      // Wraps the sum into 0..255 even when it is negative, since % keeps the sign in C++. With
      // last = 8 and delta = -10 the sum is -2, and (-2 + 256) % 256 gives 254. The 64-bit delta
      // keeps the addition from overflowing.
      next = static_cast<int>(((last + delta) % 256 + 256) % 256);
      *use_default = (j == 0 && next == 0);
      // A zero at the very first position, for instance delta -8, selects the default matrix.
      // Nothing has been written to out by then; ReadScalingMatrix fills it.
      if (*use_default) return;
    }
    // A zero later in the list means that the last value repeats to the end and no more deltas are
    // read. Deltas 8, 0, -16 give 16, 16, 16 and then 16 for the rest. Since last starts at 8 and
    // only takes non-zero values, a stored entry is in 1..255.
    const int v = next == 0 ? last : next;
    out[scan[j]] = static_cast<uint8_t>(v);
    last = v;
  }
}

// Reads count lists with their present flags; absent lists follow the fall-back rule, where
// fallback(i) gives the list for an absent list 0, 3, 6 or 7.
template <typename Fallback>
void ReadScalingMatrix(hvqCDecBitstream* bs, int count, int32_t* present,
                       hvqScalingLists* lists, Fallback fallback) {
  // Ascending order is required: an absent list copies an earlier one, which must already hold its
  // final values, whether those were sent, defaulted or copied themselves.
  for (int i = 0; i < count; ++i) {
    present[i] = static_cast<int32_t>(bs->ReadBit());
    uint8_t* out = lists->list(i);
    if (present[i]) {
      bool use_default = false;
      ReadScalingList(bs, ListSize(i), out, &use_default);
      // The default is chosen by list index, not by the fall-back rule, so this can differ from
      // what an absent list would get.
      if (use_default) DefaultList(i, out);
    } else if (i == 0 || i == 3 || i == 6 || i == 7) {
      fallback(i, out);
    } else if (i < 6) {
      // Lists 1, 2, 4 and 5 copy their direct predecessor, so three lists can share one matrix: if
      // only list 0 is sent, 1 copies 0 and 2 copies 1.
      std::memcpy(out, lists->list(i - 1), 16);
    } else {
      // The 8x8 lists alternate between intra and inter, so the predecessor of the same kind is
      // two back: 8 copies 6 and 9 copies 7.
      std::memcpy(out, lists->list(i - 2), 64);
    }
  }
  // With count 8 this fills 8 to 11. With count 6, a PPS without the 8x8 transform, lists 6 and 7
  // are skipped and stay as allocated, and 8 to 11 become copies of them. The present flags beyond
  // count are not touched.
  for (int i = count; i < 12; ++i) {
    // Lists not transmitted at all (4:4:4 chroma 8x8) copy as rule A says.
    if (i >= 8) std::memcpy(lists->list(i), lists->list(i - 2), 64);
  }
}

// Euclid's algorithm, used to test that an aspect ratio is in lowest terms. Gcd(40, 33) goes
// through (33, 7), (7, 5), (5, 2), (2, 1) to (1, 0) and returns 1. A zero second argument returns
// the first.
int64_t Gcd(int64_t a, int64_t b) { return b == 0 ? a : Gcd(b, a % b); }

}  // namespace

// ---------------------------------------------------------------- NAL unit header

hvq::Result hvqCNalHdrParser::Process(hvqCDecBitstream* bs) {
  // Splits the header byte into 1, 2 and 5 bits and then judges the combination. The byte 0x67
  // gives nal_ref_idc 3 and type 7, an SPS. The fields are stored before the checks, so they can
  // be read even after a refusal.
  if (bs == nullptr) REFUSE(hvq::kNullArg);
  forbidden_zero_bit = static_cast<int32_t>(bs->ReadBits(1));
  nal_ref_idc = static_cast<int32_t>(bs->ReadBits(2));
  nal_unit_type = static_cast<int32_t>(bs->ReadBits(5));
  if (forbidden_zero_bit != 0) REFUSE(kKindForbiddenBit);
  const int t = nal_unit_type;
  // An IDR slice (5), an SPS (7) or a PPS (8) must be marked as needed for reference.
  if ((t == 5 || t == 7 || t == 8) && nal_ref_idc == 0) REFUSE(kKindNalRefIdc);
  // SEI (6) and access unit delimiters (9) must carry nal_ref_idc 0; tolerant mode lets other
  // values through.
  if (!tolerant && (t == 6 || t == 9) && nal_ref_idc != 0) REFUSE(kKindNalRefIdc);
  // Data partitions are refused. Together with the next line this leaves types 1, 5 to 12 and 14.
  if (t == 2 || t == 3 || t == 4) REFUSE(kKindNalType);
  if (t == 0 || t == 13 || t >= 15) REFUSE(kKindNalType);
  if (bs->Overrun()) REFUSE(kKindOverrun);
  return 0;
}

// ---------------------------------------------------------------- SPS

hvqCSpsNal::hvqCSpsNal(const hvqCSpsNal& o) : hvqCNalUnitHeader(o) {
  // A hand-written copy, because scaling and vui are owning pointers that need copies of their
  // own. A field added to the class has to be added here too, or copies silently lose it;
  // DiffersFrom has the same need.
  profile_idc = o.profile_idc;
  std::memcpy(constraint_set_flags, o.constraint_set_flags, sizeof(constraint_set_flags));
  reserved_zero_3bits = o.reserved_zero_3bits;
  level_idc = o.level_idc;
  seq_parameter_set_id = o.seq_parameter_set_id;
  chroma_format_idc = o.chroma_format_idc;
  bit_depth_luma_minus8 = o.bit_depth_luma_minus8;
  bit_depth_chroma_minus8 = o.bit_depth_chroma_minus8;
  qpprime_y_zero_transform_bypass_flag = o.qpprime_y_zero_transform_bypass_flag;
  seq_scaling_matrix_present_flag = o.seq_scaling_matrix_present_flag;
  std::memcpy(seq_scaling_list_present_flag, o.seq_scaling_list_present_flag,
              sizeof(seq_scaling_list_present_flag));
  // A deep copy, so that both objects can be freed independently. An SPS without lists leaves the
  // pointer of the copy null.
  if (o.scaling) {
    scaling = NewScalingLists();
    if (scaling) *scaling = *o.scaling;
  }
  log2_max_frame_num_minus4 = o.log2_max_frame_num_minus4;
  pic_order_cnt_type = o.pic_order_cnt_type;
  log2_max_pic_order_cnt_lsb_minus4 = o.log2_max_pic_order_cnt_lsb_minus4;
  delta_pic_order_always_zero_flag = o.delta_pic_order_always_zero_flag;
  offset_for_non_ref_pic = o.offset_for_non_ref_pic;
  offset_for_top_to_bottom_field = o.offset_for_top_to_bottom_field;
  num_ref_frames_in_pic_order_cnt_cycle = o.num_ref_frames_in_pic_order_cnt_cycle;
  std::memcpy(offset_for_ref_frame, o.offset_for_ref_frame, sizeof(offset_for_ref_frame));
  max_num_ref_frames = o.max_num_ref_frames;
  gaps_in_frame_num_value_allowed_flag = o.gaps_in_frame_num_value_allowed_flag;
  pic_width_in_mbs_minus1 = o.pic_width_in_mbs_minus1;
  pic_height_in_map_units_minus1 = o.pic_height_in_map_units_minus1;
  frame_mbs_only_flag = o.frame_mbs_only_flag;
  direct_8x8_inference_flag = o.direct_8x8_inference_flag;
  frame_cropping_flag = o.frame_cropping_flag;
  frame_crop_left_offset = o.frame_crop_left_offset;
  frame_crop_right_offset = o.frame_crop_right_offset;
  frame_crop_top_offset = o.frame_crop_top_offset;
  frame_crop_bottom_offset = o.frame_crop_bottom_offset;
  vui_parameters_present_flag = o.vui_parameters_present_flag;
  if (o.vui) {
    vui = std::make_unique<hvqVuiParameters>();
    hvqVuiParameters& v = *vui;
    const hvqVuiParameters& s = *o.vui;
    // The HRD records are duplicated first and moved into the new VUI further down, so the copy
    // shares no memory with the source.
    std::unique_ptr<hvqHrdParameters> nal, vcl;
    if (s.nal_hrd) nal = std::make_unique<hvqHrdParameters>(*s.nal_hrd);
    if (s.vcl_hrd) vcl = std::make_unique<hvqHrdParameters>(*s.vcl_hrd);
    // Field-wise copy of everything but the two owned records.
    v.aspect_ratio_info_present_flag = s.aspect_ratio_info_present_flag;
    v.aspect_ratio_idc = s.aspect_ratio_idc;
    v.sar_width = s.sar_width;
    v.sar_height = s.sar_height;
    v.overscan_info_present_flag = s.overscan_info_present_flag;
    v.overscan_appropriate_flag = s.overscan_appropriate_flag;
    v.video_signal_type_present_flag = s.video_signal_type_present_flag;
    v.video_format = s.video_format;
    v.video_full_range_flag = s.video_full_range_flag;
    v.colour_description_present_flag = s.colour_description_present_flag;
    v.colour_primaries = s.colour_primaries;
    v.transfer_characteristics = s.transfer_characteristics;
    v.matrix_coefficients = s.matrix_coefficients;
    v.chroma_loc_info_present_flag = s.chroma_loc_info_present_flag;
    v.chroma_sample_loc_type_top_field = s.chroma_sample_loc_type_top_field;
    v.chroma_sample_loc_type_bottom_field = s.chroma_sample_loc_type_bottom_field;
    v.timing_info_present_flag = s.timing_info_present_flag;
    v.fixed_frame_rate_flag = s.fixed_frame_rate_flag;
    v.num_units_in_tick = s.num_units_in_tick;
    v.time_scale = s.time_scale;
    v.nal_hrd_parameters_present_flag = s.nal_hrd_parameters_present_flag;
    v.nal_hrd = std::move(nal);
    v.vcl_hrd_parameters_present_flag = s.vcl_hrd_parameters_present_flag;
    v.vcl_hrd = std::move(vcl);
    v.low_delay_hrd_flag = s.low_delay_hrd_flag;
    v.pic_struct_present_flag = s.pic_struct_present_flag;
    v.bitstream_restriction_flag = s.bitstream_restriction_flag;
    v.motion_vectors_over_pic_boundaries_flag = s.motion_vectors_over_pic_boundaries_flag;
    v.max_bytes_per_pic_denom = s.max_bytes_per_pic_denom;
    v.max_bits_per_mb_denom = s.max_bits_per_mb_denom;
    v.log2_max_mv_length_horizontal = s.log2_max_mv_length_horizontal;
    v.log2_max_mv_length_vertical = s.log2_max_mv_length_vertical;
    v.max_num_reorder_frames = s.max_num_reorder_frames;
    v.max_dec_frame_buffering = s.max_dec_frame_buffering;
  }
  // The values that DeriveValues computed are copied rather than derived again, so a copy does not
  // depend on the parser class.
  visible_x = o.visible_x;
  visible_y = o.visible_y;
  visible_width = o.visible_width;
  visible_height = o.visible_height;
  sar_width = o.sar_width;
  sar_height = o.sar_height;
  display_aspect_width = o.display_aspect_width;
  display_aspect_height = o.display_aspect_height;
  colour_range = o.colour_range;
}

// Tells whether a resent SPS changed anything, the NAL header fields included. Of the VUI only the
// present flag takes part, and the derived display values are not compared.
bool hvqCSpsNal::DiffersFrom(const hvqCSpsNal& o) const {
  // Takes arrays by reference, so sizeof covers the whole array and not just a pointer.
  auto ne = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) != 0; };
  if (forbidden_zero_bit != o.forbidden_zero_bit || nal_ref_idc != o.nal_ref_idc ||
      nal_unit_type != o.nal_unit_type || profile_idc != o.profile_idc ||
      ne(constraint_set_flags, o.constraint_set_flags) ||
      reserved_zero_3bits != o.reserved_zero_3bits || level_idc != o.level_idc ||
      seq_parameter_set_id != o.seq_parameter_set_id ||
      chroma_format_idc != o.chroma_format_idc ||
      bit_depth_luma_minus8 != o.bit_depth_luma_minus8 ||
      bit_depth_chroma_minus8 != o.bit_depth_chroma_minus8 ||
      qpprime_y_zero_transform_bypass_flag != o.qpprime_y_zero_transform_bypass_flag ||
      seq_scaling_matrix_present_flag != o.seq_scaling_matrix_present_flag ||
      ne(seq_scaling_list_present_flag, o.seq_scaling_list_present_flag)) {
    return true;
  }
  // Must come before the memcmp: once both are known to be null or both set, testing one pointer
  // is enough to dereference the two.
  if ((scaling == nullptr) != (o.scaling == nullptr)) return true;
  if (scaling && std::memcmp(scaling.get(), o.scaling.get(), sizeof(hvqScalingLists)) != 0) {
    return true;
  }
  return log2_max_frame_num_minus4 != o.log2_max_frame_num_minus4 ||
         pic_order_cnt_type != o.pic_order_cnt_type ||
         log2_max_pic_order_cnt_lsb_minus4 != o.log2_max_pic_order_cnt_lsb_minus4 ||
         delta_pic_order_always_zero_flag != o.delta_pic_order_always_zero_flag ||
         offset_for_non_ref_pic != o.offset_for_non_ref_pic ||
         offset_for_top_to_bottom_field != o.offset_for_top_to_bottom_field ||
         num_ref_frames_in_pic_order_cnt_cycle != o.num_ref_frames_in_pic_order_cnt_cycle ||
         ne(offset_for_ref_frame, o.offset_for_ref_frame) ||
         max_num_ref_frames != o.max_num_ref_frames ||
         gaps_in_frame_num_value_allowed_flag != o.gaps_in_frame_num_value_allowed_flag ||
         pic_width_in_mbs_minus1 != o.pic_width_in_mbs_minus1 ||
         pic_height_in_map_units_minus1 != o.pic_height_in_map_units_minus1 ||
         frame_mbs_only_flag != o.frame_mbs_only_flag ||
         direct_8x8_inference_flag != o.direct_8x8_inference_flag ||
         frame_cropping_flag != o.frame_cropping_flag ||
         frame_crop_left_offset != o.frame_crop_left_offset ||
         frame_crop_right_offset != o.frame_crop_right_offset ||
         frame_crop_top_offset != o.frame_crop_top_offset ||
         frame_crop_bottom_offset != o.frame_crop_bottom_offset ||
         vui_parameters_present_flag != o.vui_parameters_present_flag;
}

// Reads the SPS in syntax order; several checks use fields stored a few lines earlier, so neither
// reads nor stores can be reordered freely. A refusal leaves the object partly filled, which
// AddSps handles by discarding it.
hvq::Result hvqCSpsParser::Process(hvqCDecBitstream* bs) {
  if (bs == nullptr) REFUSE(hvq::kNullArg);
  profile_idc = static_cast<int32_t>(bs->ReadBits(8));
  if (!IsSupportedProfile(profile_idc)) REFUSE(kKindUnsupported);
  for (int& f : constraint_set_flags) f = static_cast<int32_t>(bs->ReadBit());
  reserved_zero_3bits = static_cast<int32_t>(bs->ReadBits(3));
  level_idc = static_cast<int32_t>(bs->ReadBits(8));
  // level_idc is ten times the level number, so 52 is level 5.2. Just the upper bound is checked
  // here.
  if (level_idc > 52) REFUSE(kKindLevel);
  const uint32_t id = bs->ReadUe();
  if (id > 31) REFUSE(kKindSpsId);
  seq_parameter_set_id = static_cast<int32_t>(id);
  // Only High carries these fields among the accepted profiles. For Baseline and Main the members
  // keep their initial values.
  if (IsHigh(profile_idc)) {
    const uint32_t cfi = bs->ReadUe();
    // The two refusals differ in kind: formats above 4:2:0 give kKindChromaFormat, monochrome (0)
    // gives kKindUnsupported. Past this point the format is 4:2:0.
    if (cfi > 1) REFUSE(kKindChromaFormat);
    if (cfi != 1) REFUSE(kKindUnsupported);
    chroma_format_idc = 1;
    const uint32_t bdl = bs->ReadUe();
    const uint32_t bdc = bs->ReadUe();
    // Both depths have to be 8 bits. The depth members are not written, so they keep their initial
    // values.
    if (bdl > 6 || bdc > 6 || bdl != 0 || bdc != 0) REFUSE(kKindBitDepth);
    qpprime_y_zero_transform_bypass_flag = static_cast<int32_t>(bs->ReadBit());
    // Lossless transform bypass is refused, so a High SPS that passes has the flag at 0.
    if (qpprime_y_zero_transform_bypass_flag) REFUSE(kKindTransformBypass);
    seq_scaling_matrix_present_flag = static_cast<int32_t>(bs->ReadBit());
    if (seq_scaling_matrix_present_flag) {
      scaling = NewScalingLists();
      if (!scaling) REFUSE(kKindBufferAlloc);
      // With chroma_format_idc set to 1 above, 8 lists are read: six 4x4 and two 8x8. An absent
      // list 0, 3, 6 or 7 falls back to its default matrix.
      ReadScalingMatrix(bs, chroma_format_idc == 3 ? 12 : 8, seq_scaling_list_present_flag,
                        scaling.get(), [](int i, uint8_t* out) { DefaultList(i, out); });
    }
  }
  const uint32_t l2fn = bs->ReadUe();
  // At most 12 gives a frame_num of 4 to 16 bits; the slice parser uses this value as a read
  // length and as a shift count.
  if (l2fn > 12) REFUSE(kKindFrameNumBits);
  log2_max_frame_num_minus4 = static_cast<int32_t>(l2fn);
  const uint32_t poc_type = bs->ReadUe();
  if (poc_type == 0) {
    const uint32_t l2poc = bs->ReadUe();
    // The same bound for pic_order_cnt_lsb, again 4 to 16 bits.
    if (l2poc > 12) REFUSE(kKindPocLsbBits);
    log2_max_pic_order_cnt_lsb_minus4 = static_cast<int32_t>(l2poc);
  } else if (poc_type == 1) {
    delta_pic_order_always_zero_flag = static_cast<int32_t>(bs->ReadBit());
    offset_for_non_ref_pic = bs->ReadSeLong();
    // INT32_MIN lies outside the legal range, which is symmetric around zero. Refusing it also
    // means that the stored offset can be negated without overflow.
    if (offset_for_non_ref_pic == INT32_MIN) REFUSE(kKindPocValue);
    offset_for_top_to_bottom_field = bs->ReadSeLong();
    if (offset_for_top_to_bottom_field == INT32_MIN) REFUSE(kKindPocValue);
    const uint32_t cycle = bs->ReadUe();
    // Has to be tested before the loop, since cycle is the number of entries written to
    // offset_for_ref_frame.
    if (cycle > 255) REFUSE(kKindPocCycle);
    num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
    for (uint32_t i = 0; i < cycle; ++i) {
      offset_for_ref_frame[i] = bs->ReadSeLong();
      if (offset_for_ref_frame[i] == INT32_MIN) REFUSE(kKindPocValue);
    }
  } else if (poc_type > 2) {
    REFUSE(kKindPocType);
  }
  // Type 2 has no fields of its own and arrives here without reading anything further.
  pic_order_cnt_type = static_cast<int32_t>(poc_type);
  const uint32_t refs = bs->ReadUe();
  if (refs > 16) REFUSE(kKindRefFrames);
  max_num_ref_frames = static_cast<int32_t>(refs);
  gaps_in_frame_num_value_allowed_flag = static_cast<int32_t>(bs->ReadBit());
  const uint32_t w = bs->ReadUe();
  const uint32_t h = bs->ReadUe();
  // The sums are done in 64 bits because a codeNum near 2^32 would wrap to a small size when 1 is
  // added in 32 bits. The product is bounded too, so two sides that pass alone can still be
  // refused together.
  if (uint64_t{w} + 1 > kMaxMbsPerSide || uint64_t{h} + 1 > kMaxMbsPerSide ||
      (uint64_t{w} + 1) * (uint64_t{h} + 1) > kMaxMbsPerPicture) {
    REFUSE(kKindUnsupported);
  }
  pic_width_in_mbs_minus1 = static_cast<int32_t>(w);
  pic_height_in_map_units_minus1 = static_cast<int32_t>(h);
  // Placed after the two stores above because mb_count() works from them. At 120x68 = 8160
  // macroblocks, 16 frames give 130560 and pass; at 240x135 = 32400, 5 frames give 162000 and pass
  // this check, while 6 give 194400 and fail.
  if (int64_t{mb_count()} * max_num_ref_frames > 184320) REFUSE(kKindRefFrames);
  frame_mbs_only_flag = static_cast<int32_t>(bs->ReadBit());
  // Only frame-coded streams are accepted, so a map unit is one macroblock row and the height
  // needs no doubling.
  if (!frame_mbs_only_flag) REFUSE(kKindUnsupported);
  direct_8x8_inference_flag = static_cast<int32_t>(bs->ReadBit());
  frame_cropping_flag = static_cast<int32_t>(bs->ReadBit());
  if (frame_cropping_flag) {
    // The declarators of one declaration are evaluated left to right, so the four reads follow the
    // bitstream order left, right, top, bottom. The same holds for the paired reads further down.
    const uint32_t l = bs->ReadUe(), r = bs->ReadUe(), t = bs->ReadUe(), b = bs->ReadUe();
    // A crop that leaves no visible sample is refused.
    if (2 * (uint64_t{l} + r) >= static_cast<uint64_t>(width()) ||
        2 * (uint64_t{t} + b) >= static_cast<uint64_t>(height())) {
      // The sums are 64-bit, so huge offsets cannot wrap past the test. At least two luma samples
      // or more remain on each axis when the sizes are even, which keeps visible_height non-zero
      // for the division in DeriveValues.
      REFUSE(kKindUnsupported);
    }
    frame_crop_left_offset = static_cast<int32_t>(l);
    frame_crop_right_offset = static_cast<int32_t>(r);
    frame_crop_top_offset = static_cast<int32_t>(t);
    frame_crop_bottom_offset = static_cast<int32_t>(b);
  }
  vui_parameters_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (vui_parameters_present_flag) {
    const hvq::Result r = ParseVui(bs);
    if (hvq::Failed(r)) return r;
  }
  // One test at the end catches a truncated SPS whose values happened to pass the checks on the
  // way.
  if (bs->Overrun()) REFUSE(kKindOverrun);
  // Has to run last, since it reads the crop offsets and the VUI.
  DeriveValues();
  return 0;
}

namespace {

// Reads one HRD record, shared by the NAL and VCL variants. The schedules must be ordered: bit
// rates strictly increasing and buffer sizes never increasing from one entry to the next.
hvq::Result ParseHrd(hvqCDecBitstream* bs, hvqHrdParameters* hrd) {
  const uint32_t cnt = bs->ReadUe();
  // The count is stored minus 1, so 31 means 32 schedules, and the loop below includes cnt itself.
  if (cnt > 31) REFUSE(kKindHrd);
  hrd->cpb_cnt_minus1 = static_cast<int32_t>(cnt);
  hrd->bit_rate_scale = static_cast<int32_t>(bs->ReadBits(4));
  hrd->cpb_size_scale = static_cast<int32_t>(bs->ReadBits(4));
  for (uint32_t i = 0; i <= cnt; ++i) {
    // Remembers whether the reader had already run over, so that only an overrun raised by these
    // two reads counts as a bad HRD value. An older overrun is left to the final check in Process.
    const bool was = bs->Overrun();
    hrd->bit_rate_value_minus1[i] = bs->ReadUeLong();
    hrd->cpb_size_value_minus1[i] = bs->ReadUeLong();
    if (!was && bs->Overrun()) REFUSE(kKindHrd);  // a value beyond 32 bits
    // The fields are stored minus 1, so 0xFFFFFFFF would wrap to 0 as soon as the 1 is added in 32
    // bits.
    if (hrd->bit_rate_value_minus1[i] == 0xFFFFFFFFu ||
        hrd->cpb_size_value_minus1[i] == 0xFFFFFFFFu) {
      REFUSE(kKindHrd);
    }
    hrd->cbr_flag[i] = static_cast<int32_t>(bs->ReadBit());
    // Compares with the previous schedule, hence i > 0: rates 100 then 100 are refused, 100 then
    // 101 pass.
    if (i > 0 && hrd->bit_rate_value_minus1[i] <= hrd->bit_rate_value_minus1[i - 1]) {
      REFUSE(kKindHrd);
    }
    // Equal sizes are allowed here: 500 then 500 passes, 500 then 501 is refused.
    if (i > 0 && hrd->cpb_size_value_minus1[i] > hrd->cpb_size_value_minus1[i - 1]) {
      REFUSE(kKindHrd);
    }
  }
  hrd->initial_cpb_removal_delay_length_minus1 = static_cast<int32_t>(bs->ReadBits(5));
  hrd->cpb_removal_delay_length_minus1 = static_cast<int32_t>(bs->ReadBits(5));
  hrd->dpb_output_delay_length_minus1 = static_cast<int32_t>(bs->ReadBits(5));
  hrd->time_offset_length = static_cast<int32_t>(bs->ReadBits(5));
  return 0;
}

}  // namespace

// Reads the VUI into the owned record, in syntax order. Each optional group is read only when its
// flag is set; otherwise its fields keep the values of the new record.
hvq::Result hvqCSpsParser::ParseVui(hvqCDecBitstream* bs) {
  if (!vui) vui = std::make_unique<hvqVuiParameters>();
  hvqVuiParameters& v = *vui;
  v.aspect_ratio_info_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.aspect_ratio_info_present_flag) {
    v.aspect_ratio_idc = static_cast<int32_t>(bs->ReadBits(8));
    // 255 means that the ratio is written out; the other values index the table in DeriveValues.
    if (v.aspect_ratio_idc == 255) {
      v.sar_width = static_cast<int32_t>(bs->ReadBits(16));
      v.sar_height = static_cast<int32_t>(bs->ReadBits(16));
      // An explicit ratio has to be in lowest terms: 40:33 passes, 80:66 is refused because the
      // divisor is 2. A zero on either side is accepted and later treated as unspecified.
      if (v.sar_width != 0 && v.sar_height != 0 && Gcd(v.sar_width, v.sar_height) != 1) {
        REFUSE(kKindVui);
      }
    }
  }
  v.overscan_info_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.overscan_info_present_flag) v.overscan_appropriate_flag = static_cast<int32_t>(bs->ReadBit());
  v.video_signal_type_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.video_signal_type_present_flag) {
    v.video_format = static_cast<int32_t>(bs->ReadBits(3));
    v.video_full_range_flag = static_cast<int32_t>(bs->ReadBit());
    v.colour_description_present_flag = static_cast<int32_t>(bs->ReadBit());
    if (v.colour_description_present_flag) {
      v.colour_primaries = static_cast<int32_t>(bs->ReadBits(8));
      v.transfer_characteristics = static_cast<int32_t>(bs->ReadBits(8));
      v.matrix_coefficients = static_cast<int32_t>(bs->ReadBits(8));
      const bool equal_depths = bit_depth_luma_minus8 == bit_depth_chroma_minus8;
      // Value 0 means RGB-type samples, which need 4:4:4 with equal depths. A High SPS was already
      // limited to 4:2:0, so for it 0 is refused here.
      if (v.matrix_coefficients == 0 && !(chroma_format_idc == 3 && equal_depths)) {
        REFUSE(kKindVui);
      }
      // Value 8 (YCgCo) needs equal depths, or 4:4:4 with chroma one bit deeper than luma.
      if (v.matrix_coefficients == 8 &&
          !(equal_depths ||
            (chroma_format_idc == 3 && bit_depth_chroma_minus8 == bit_depth_luma_minus8 + 1))) {
        REFUSE(kKindVui);
      }
    }
  }
  v.chroma_loc_info_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.chroma_loc_info_present_flag) {
    // The chroma sample position only has a meaning for 4:2:0.
    if (chroma_format_idc != 1) REFUSE(kKindVui);
    const uint32_t top = bs->ReadUe(), bottom = bs->ReadUe();
    if (top > 5 || bottom > 5) REFUSE(kKindVui);
    v.chroma_sample_loc_type_top_field = static_cast<int32_t>(top);
    v.chroma_sample_loc_type_bottom_field = static_cast<int32_t>(bottom);
  }
  v.timing_info_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.timing_info_present_flag) {
    v.num_units_in_tick = bs->Read32();
    v.time_scale = bs->Read32();
    // A zero in either field would make the frame rate zero or undefined.
    if (v.num_units_in_tick == 0 || v.time_scale == 0) REFUSE(kKindVui);
    v.fixed_frame_rate_flag = static_cast<int32_t>(bs->ReadBit());
  }
  v.nal_hrd_parameters_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.nal_hrd_parameters_present_flag) {
    v.nal_hrd = std::make_unique<hvqHrdParameters>();
    const hvq::Result r = ParseHrd(bs, v.nal_hrd.get());
    if (hvq::Failed(r)) return r;
  }
  v.vcl_hrd_parameters_present_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.vcl_hrd_parameters_present_flag) {
    v.vcl_hrd = std::make_unique<hvqHrdParameters>();
    const hvq::Result r = ParseHrd(bs, v.vcl_hrd.get());
    if (hvq::Failed(r)) return r;
  }
  // The low-delay flag is in the stream when at least one HRD record was sent. It contradicts a
  // fixed frame rate, so both together are refused; fixed_frame_rate_flag was read in the timing
  // group above.
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) {
    v.low_delay_hrd_flag = static_cast<int32_t>(bs->ReadBit());
    if (v.low_delay_hrd_flag && v.fixed_frame_rate_flag) REFUSE(kKindVui);
  }
  v.pic_struct_present_flag = static_cast<int32_t>(bs->ReadBit());
  v.bitstream_restriction_flag = static_cast<int32_t>(bs->ReadBit());
  if (v.bitstream_restriction_flag) {
    v.motion_vectors_over_pic_boundaries_flag = static_cast<int32_t>(bs->ReadBit());
    const uint32_t bytes = bs->ReadUe(), bits = bs->ReadUe();
    const uint32_t mvh = bs->ReadUe(), mvv = bs->ReadUe();
    // The four limits are checked together before any is stored, so the group is written
    // completely or not at all.
    if (bytes > 16 || bits > 16 || mvh > 16 || mvv > 16) REFUSE(kKindVui);
    v.max_bytes_per_pic_denom = static_cast<int32_t>(bytes);
    v.max_bits_per_mb_denom = static_cast<int32_t>(bits);
    v.log2_max_mv_length_horizontal = static_cast<int32_t>(mvh);
    v.log2_max_mv_length_vertical = static_cast<int32_t>(mvv);
    const uint32_t reorder = bs->ReadUe(), buffering = bs->ReadUe();
    if (reorder > 16 || buffering > 16) REFUSE(kKindVui);
    v.max_num_reorder_frames = static_cast<int32_t>(reorder);
    v.max_dec_frame_buffering = static_cast<int32_t>(buffering);
  }
  return 0;
}

// Computes what a display needs from the parsed fields: the visible rectangle, the sample aspect
// ratio, a display aspect and the colour range.
void hvqCSpsParser::DeriveValues() {
  // Indexed directly by aspect_ratio_idc. Entry 0 means unspecified, which is why the lookup
  // starts at 1.
  static const int kSar[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                  {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                  {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
  // Crop offsets count units of two luma samples, as 4:2:0 frames require. A height of 1088 with a
  // bottom offset of 4 gives 1088 - 8 = 1080 visible rows.
  visible_x = 2 * frame_crop_left_offset;
  visible_y = 2 * frame_crop_top_offset;
  visible_width = width() - 2 * (frame_crop_left_offset + frame_crop_right_offset);
  visible_height = height() - 2 * (frame_crop_top_offset + frame_crop_bottom_offset);
  int sw = 0, sh = 0;
  if (vui && vui->aspect_ratio_info_present_flag) {
    const int idc = vui->aspect_ratio_idc;
    // An index of 17 to 254 matches neither branch, so sw and sh stay 0 and the ratio counts as
    // unspecified.
    if (idc >= 1 && idc <= 16) {
      sw = kSar[idc][0];
      sh = kSar[idc][1];
    } else if (idc == 255 && vui->sar_width != 0 && vui->sar_height != 0) {
      sw = vui->sar_width;  // sar 0 means unspecified
      sh = vui->sar_height;
    }
  }
  if (sw != 0 && sh != 0) {
    sar_width = sw;
    sar_height = sh;
    // The display ratio scaled by 1024, in 64 bits so that the products fit. 1920x1080 at 1:1
    // gives 1820; 720x576 at 12:11 gives 1280 and then 1396.
    const int64_t a = int64_t{visible_width} * 1024 / visible_height * sw / sh;
    // 1365 is 4/3 and 1820 is 16/9 on the same scale, and the nearer one wins: 1396 becomes 4:3,
    // 1820 becomes 16:9. Other shapes are also forced to one of the two, and a tie goes to 16:9.
    if (std::llabs(a - 1365) < std::llabs(a - 1820)) {
      display_aspect_width = 4;
      display_aspect_height = 3;
    } else {
      display_aspect_width = 16;
      display_aspect_height = 9;
    }
  } else {
    // Without a usable ratio samples count as square, and the display aspect is the visible size
    // itself, not reduced: 1920 and 1080 rather than 16 and 9.
    sar_width = sar_height = 1;
    display_aspect_width = visible_width;
    display_aspect_height = visible_height;
  }
  // 2 stands for full range and 1 for everything else, including an SPS without VUI.
  colour_range = (vui && vui->video_full_range_flag) ? 2 : 1;
}

// ---------------------------------------------------------------- PPS

hvqCPpsNal::hvqCPpsNal(const hvqCPpsNal& o) : hvqCNalUnitHeader(o) {
  // Copied field by field for the same reason as the SPS: the scaling lists are owned and need
  // their own allocation. New fields have to be added here.
  pic_parameter_set_id = o.pic_parameter_set_id;
  seq_parameter_set_id = o.seq_parameter_set_id;
  entropy_coding_mode_flag = o.entropy_coding_mode_flag;
  bottom_field_pic_order_in_frame_present_flag = o.bottom_field_pic_order_in_frame_present_flag;
  num_slice_groups_minus1 = o.num_slice_groups_minus1;
  num_ref_idx_l0_default_active_minus1 = o.num_ref_idx_l0_default_active_minus1;
  num_ref_idx_l1_default_active_minus1 = o.num_ref_idx_l1_default_active_minus1;
  weighted_pred_flag = o.weighted_pred_flag;
  weighted_bipred_idc = o.weighted_bipred_idc;
  pic_init_qp_minus26 = o.pic_init_qp_minus26;
  pic_init_qs_minus26 = o.pic_init_qs_minus26;
  chroma_qp_index_offset = o.chroma_qp_index_offset;
  deblocking_filter_control_present_flag = o.deblocking_filter_control_present_flag;
  constrained_intra_pred_flag = o.constrained_intra_pred_flag;
  redundant_pic_cnt_present_flag = o.redundant_pic_cnt_present_flag;
  extension_flag = o.extension_flag;
  transform_8x8_mode_flag = o.transform_8x8_mode_flag;
  pic_scaling_matrix_present_flag = o.pic_scaling_matrix_present_flag;
  std::memcpy(pic_scaling_list_present_flag, o.pic_scaling_list_present_flag,
              sizeof(pic_scaling_list_present_flag));
  if (o.scaling) {
    scaling = NewScalingLists();
    if (scaling) *scaling = *o.scaling;
  }
  second_chroma_qp_index_offset = o.second_chroma_qp_index_offset;
}

// Parses a PPS against the SPS it names, which has to be stored in the manager already, since the
// profile decides which values are legal and whether the extension may follow.
hvq::Result hvqCPpsParser::Process(hvqCDecBitstream* bs) {
  if (bs == nullptr) REFUSE(hvq::kNullArg);
  const uint32_t pps_id = bs->ReadUe();
  if (pps_id > 255) REFUSE(kKindPpsId);
  pic_parameter_set_id = static_cast<int32_t>(pps_id);
  const uint32_t sps_id = bs->ReadUe();
  if (sps_id > 31) REFUSE(kKindSpsId);
  seq_parameter_set_id = static_cast<int32_t>(sps_id);
  // A borrowed pointer for the duration of the parse. Without a manager the lookup counts as a
  // missing set.
  sps = manager ? manager->FindSps(seq_parameter_set_id) : nullptr;
  if (sps == nullptr) REFUSE(kKindNoParameterSet);
  const int profile = sps->profile_idc;
  entropy_coding_mode_flag = static_cast<int32_t>(bs->ReadBit());
  // Baseline has no CABAC, so the flag must be 0 there.
  if (IsBaseline(profile) && entropy_coding_mode_flag) REFUSE(kKindEntropy);
  bottom_field_pic_order_in_frame_present_flag = static_cast<int32_t>(bs->ReadBit());
  const uint32_t groups = bs->ReadUe();
  if (IsBaseline(profile)) {
    // Baseline permits up to 8 slice groups by syntax, so 1 to 7 here is reported as unsupported
    // and more as invalid. In the other profiles any value but 0 is invalid. What passes has a
    // single group.
    if (groups > 7) REFUSE(kKindSliceGroups);
    if (groups != 0) REFUSE(kKindUnsupported);
  } else if (groups != 0) {
    REFUSE(kKindSliceGroups);
  }
  num_slice_groups_minus1 = 0;
  const uint32_t l0 = bs->ReadUe(), l1 = bs->ReadUe();
  // The syntax allows 31, but a P slice accepts at most 15; the slice parser applies the tighter
  // bound when the default is not overridden.
  if (l0 > 31 || l1 > 31) REFUSE(kKindRefIdxActive);
  num_ref_idx_l0_default_active_minus1 = static_cast<int32_t>(l0);
  num_ref_idx_l1_default_active_minus1 = static_cast<int32_t>(l1);
  weighted_pred_flag = static_cast<int32_t>(bs->ReadBit());
  if (IsBaseline(profile) && weighted_pred_flag) REFUSE(kKindWeighted);
  weighted_bipred_idc = static_cast<int32_t>(bs->ReadBits(2));
  // Baseline must have 0; the others may use 0, 1 or 2, which leaves 3 of the two-bit field
  // refused.
  if (IsBaseline(profile) ? weighted_bipred_idc != 0 : weighted_bipred_idc > 2) {
    REFUSE(kKindWeighted);
  }
  const int32_t qp = bs->ReadSe();
  // At a luma depth of 8 bits this is -26..25, so the initial QP of 26 plus this value lies in
  // 0..51.
  if (qp < -26 - 6 * sps->bit_depth_luma_minus8 || qp > 25) REFUSE(kKindQpRange);
  pic_init_qp_minus26 = qp;
  const int32_t qs = bs->ReadSe();
  if (qs < -26 || qs > 25) REFUSE(kKindQpRange);
  pic_init_qs_minus26 = qs;
  const int32_t cqp = bs->ReadSe();
  if (cqp < -12 || cqp > 12) REFUSE(kKindQpRange);
  chroma_qp_index_offset = cqp;
  deblocking_filter_control_present_flag = static_cast<int32_t>(bs->ReadBit());
  constrained_intra_pred_flag = static_cast<int32_t>(bs->ReadBit());
  redundant_pic_cnt_present_flag = static_cast<int32_t>(bs->ReadBit());
  // Redundant pictures exist only in Baseline among the accepted profiles.
  if (!IsBaseline(profile) && redundant_pic_cnt_present_flag) REFUSE(kKindRedundant);

  // Nothing announces the High extension except remaining payload, so the question has to be asked
  // exactly here, after the last basic field.
  bool extended = bs->MoreRbspData();
  if (extended && !IsHigh(profile)) {
    if (!tolerant) REFUSE(kKindPpsTrailing);
    extended = false;  // trailing bytes tolerated and ignored
  }
  // Defaults for a PPS without the extension: no 8x8 transform, no matrix, and the second chroma
  // offset equal to the first.
  transform_8x8_mode_flag = 0;
  pic_scaling_matrix_present_flag = 0;
  second_chroma_qp_index_offset = chroma_qp_index_offset;
  if (extended) {
    transform_8x8_mode_flag = static_cast<int32_t>(bs->ReadBit());
    pic_scaling_matrix_present_flag = static_cast<int32_t>(bs->ReadBit());
    if (pic_scaling_matrix_present_flag) {
      scaling = NewScalingLists();
      if (!scaling) REFUSE(kKindBufferAlloc);
      // The 8x8 lists are sent only with the 8x8 transform: 6 lists without it, 6 + 2 = 8 with it
      // in 4:2:0.
      const int count = 6 + (sps->chroma_format_idc == 3 ? 6 : 2) * transform_8x8_mode_flag;
      const hvqScalingLists* sps_lists = sps->seq_scaling_matrix_present_flag ? sps->scaling.get() : nullptr;
      ReadScalingMatrix(bs, count, pic_scaling_list_present_flag, scaling.get(),
                        [sps_lists](int i, uint8_t* out) {
                          // An absent list 0, 3, 6 or 7 takes the SPS's list when the SPS sent a
                          // matrix, else the default. The other absent lists copy within this PPS.
                          if (sps_lists) std::memcpy(out, sps_lists->list(i), ListSize(i));
                          else DefaultList(i, out);
                        });
    }
    const int32_t second = bs->ReadSe();
    if (second < -12 || second > 12) REFUSE(kKindQpRange);
    second_chroma_qp_index_offset = second;
    // Offsets that differ for Cb and Cr are refused, so one offset serves both planes.
    if (second != chroma_qp_index_offset) REFUSE(kKindUnsupported);
  }
  // A High PPS without a matrix of its own takes the SPS's lists.
  if (IsHigh(profile) && !pic_scaling_matrix_present_flag &&
      sps->seq_scaling_matrix_present_flag && sps->scaling) {
    // The lists are copied, not shared, so the PPS keeps them even after the SPS is replaced.
    scaling = NewScalingLists();
    if (!scaling) REFUSE(kKindBufferAlloc);
    std::memcpy(scaling->list4x4, sps->scaling->list4x4, sizeof(scaling->list4x4));
    // Without the 8x8 transform these lists are not needed and stay as allocated.
    if (transform_8x8_mode_flag) {
      std::memcpy(scaling->list8x8, sps->scaling->list8x8, sizeof(scaling->list8x8));
    }
    // Set although the stream sent no matrix, so users of the PPS need to look only at this flag
    // and its own lists.
    pic_scaling_matrix_present_flag = 1;
  }
  const bool over = bs->Overrun();
  // The stored PPS must not keep this pointer, as the manager may free the SPS later. Slices look
  // the SPS up again by id.
  sps = nullptr;  // used while parsing only
  if (over) REFUSE(kKindOverrun);
  return 0;
}

// ---------------------------------------------------------------- slice header

hvq::Result hvqCSliceHdrParser::Process(hvqCDecBitstream* bs) {
  // Reads a slice header after CopyHeader, whose nal_ref_idc decides whether marking commands
  // follow. Optional fields are written only when present, so the caller has to reset the header
  // first, as AddSlice does.
  if (bs == nullptr) REFUSE(hvq::kNullArg);
  // Cleared first so that a refusal before the lookup leaves no pointers from an earlier slice.
  sps = nullptr;
  pps = nullptr;
  // The clamp keeps the cast to a signed value non-negative; the bound check against mb_count()
  // then refuses such a number.
  first_mb_in_slice = static_cast<int32_t>(std::min<uint32_t>(bs->ReadUe(), INT32_MAX));
  const uint32_t type = bs->ReadUe();
  if (type > 9) REFUSE(kKindSliceType);
  slice_type = static_cast<int32_t>(type);
  if (!is_p() && !is_i()) REFUSE(kKindUnsupported);
  const uint32_t pps_id = bs->ReadUe();
  if (pps_id > 255) REFUSE(kKindPpsId);
  pic_parameter_set_id = static_cast<int32_t>(pps_id);
  pps = manager ? manager->FindPps(pic_parameter_set_id) : nullptr;
  // The SPS is looked up by id for each slice, so it is the one stored now, which may be newer
  // than the one the PPS was parsed with.
  sps = pps ? manager->FindSps(pps->seq_parameter_set_id) : nullptr;
  if (pps == nullptr || sps == nullptr) REFUSE(kKindNoParameterSet);
  if (first_mb_in_slice >= sps->mb_count()) REFUSE(kKindFirstMb);
  // The field length comes from the SPS, 4 to 16 bits, so nothing from here on can be read before
  // the sets are found.
  frame_num = static_cast<int32_t>(bs->ReadBits(sps->log2_max_frame_num_minus4 + 4));
  field_pic_flag = 0;
  if (is_idr() && frame_num != 0) REFUSE(kKindFrameNum);
  if (is_idr()) {
    const uint32_t idr = bs->ReadUe();
    if (idr > 65535) REFUSE(kKindIdrPicId);
    idr_pic_id = static_cast<int32_t>(idr);
  }
  if (sps->pic_order_cnt_type == 0) {
    pic_order_cnt_lsb =
        static_cast<int32_t>(bs->ReadBits(sps->log2_max_pic_order_cnt_lsb_minus4 + 4));
    if (pps->bottom_field_pic_order_in_frame_present_flag) {
      delta_pic_order_cnt_bottom = bs->ReadSeLong();
      if (delta_pic_order_cnt_bottom == INT32_MIN) REFUSE(kKindPocValue);
    }
  }
  // The deltas are sent only if the SPS does not declare them always zero; the second needs the
  // PPS flag as well.
  if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    delta_pic_order_cnt[0] = bs->ReadSeLong();
    if (delta_pic_order_cnt[0] == INT32_MIN) REFUSE(kKindPocValue);
    if (pps->bottom_field_pic_order_in_frame_present_flag) {
      delta_pic_order_cnt[1] = bs->ReadSeLong();
      if (delta_pic_order_cnt[1] == INT32_MIN) REFUSE(kKindPocValue);
    }
  }
  if (pps->redundant_pic_cnt_present_flag) {
    const uint32_t cnt = bs->ReadUe();
    if (cnt > 127) REFUSE(kKindRedundantCnt);
    redundant_pic_cnt = static_cast<int32_t>(cnt);
  }
  num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
  // The active count must be final before the two calls below, because ParseModification checks
  // against it and ParseWeights loops over it.
  if (is_p()) {
    num_ref_idx_active_override_flag = static_cast<int32_t>(bs->ReadBit());
    if (num_ref_idx_active_override_flag) {
      const uint32_t n = bs->ReadUe();
      if (n > 15) REFUSE(kKindRefIdxActive);
      num_ref_idx_l0_active_minus1 = static_cast<int32_t>(n);
    } else if (num_ref_idx_l0_active_minus1 > 15) {
      REFUSE(kKindRefIdxActive);
    }
    // More active indices than max_num_ref_frames is legal: a list may name one picture several
    // times (x264's weighted prediction does, with a weight per index); only the bound above
    // applies.
    hvq::Result r = ParseModification(bs);
    if (hvq::Failed(r)) return r;
    if (pps->weighted_pred_flag) {
      r = ParseWeights(bs);
      if (hvq::Failed(r)) return r;
    }
  }
  if (nal_ref_idc != 0) {
    const hvq::Result r = ParseMarking(bs);
    if (hvq::Failed(r)) return r;
  }
  // An intra slice has no such choice of context tables, so the field is absent there.
  if (pps->entropy_coding_mode_flag && !is_i()) {
    const uint32_t idc = bs->ReadUe();
    if (idc > 2) REFUSE(kKindCabacInit);
    cabac_init_idc = static_cast<int32_t>(idc);
  }
  slice_qp_delta = bs->ReadSe();
  // Summed in 64 bits so that an extreme delta cannot overflow before the range test. With
  // pic_init_qp_minus26 = -4 and a delta of 10 the result is 32; the legal range at 8 bits is
  // 0..51.
  const int64_t qp = 26 + int64_t{pps->pic_init_qp_minus26} + slice_qp_delta;
  if (qp < -6 * sps->bit_depth_luma_minus8 || qp > 51) REFUSE(kKindSliceQp);
  slice_qp = static_cast<int32_t>(qp);
  if (pps->deblocking_filter_control_present_flag) {
    const uint32_t idc = bs->ReadUe();
    if (idc > 2) REFUSE(kKindDeblocking);
    disable_deblocking_filter_idc = static_cast<int32_t>(idc);
    // Value 1 turns the filter off and no offsets follow; 0 and 2 bring both offsets, each in
    // -6..6.
    if (idc != 1) {
      const int32_t a = bs->ReadSe(), b = bs->ReadSe();
      if (a < -6 || a > 6 || b < -6 || b > 6) REFUSE(kKindDeblocking);
      slice_alpha_c0_offset_div2 = a;
      slice_beta_offset_div2 = b;
    }
  }
  if (bs->Overrun()) REFUSE(kKindOverrun);
  return 0;
}

// Reads the list commands up to the terminator 3, which is stored as the last entry so that a user
// can find the end. With the flag at 0 the entries are not touched and may hold anything.
hvq::Result hvqCSliceHdrParser::ParseModification(hvqCDecBitstream* bs) {
  hvqRefPicListModification& m = modification;
  m.ref_pic_list_modification_flag_l0 = static_cast<int32_t>(bs->ReadBit());
  if (!m.ref_pic_list_modification_flag_l0) return 0;
  const uint32_t max_pic_num = 1u << (sps->log2_max_frame_num_minus4 + 4);
  for (int i = 0;; ++i) {
    // Bounds the writes into entries when the terminator does not come.
    if (i >= 32) REFUSE(kKindListModification);
    const uint32_t idc = bs->ReadUe();
    if (idc > 3) REFUSE(kKindListModification);
    auto& e = m.entries[i];
    e = {};
    e.modification_of_pic_nums_idc = static_cast<int32_t>(idc);
    if (idc == 3) {
      // i is the number of commands before the terminator: at least one, and at most one per
      // active index. With one active index the terminator is accepted at i = 1 and refused at i =
      // 2.
      if (i == 0 || i > num_ref_idx_l0_active_minus1 + 1) REFUSE(kKindListModification);
      return 0;
    }
    if (idc < 2) {
      const uint32_t diff = bs->ReadUe();
      // The stored value is the difference minus 1, so the difference itself can reach
      // max_pic_num, for example 16 with a 4-bit frame_num.
      if (diff >= max_pic_num) REFUSE(kKindListModification);
      e.abs_diff_pic_num_minus1 = static_cast<int32_t>(diff);
    } else {
      e.long_term_pic_num = static_cast<int32_t>(std::min<uint32_t>(bs->ReadUe(), INT32_MAX));
    }
    // Tested on each round so that a truncated stream ends the loop here.
    if (bs->Overrun()) REFUSE(kKindOverrun);
  }
}

hvq::Result hvqCSliceHdrParser::ParseWeights(hvqCDecBitstream* bs) {
  hvqPredWeightTable& w = weights;
  // Starts from a fresh table, so an index without sent weights shows the initial values and not
  // those of an earlier slice.
  w = hvqPredWeightTable{};
  const uint32_t ld = bs->ReadUe();
  if (ld > 7) REFUSE(kKindWeightTable);
  w.luma_log2_weight_denom = static_cast<int32_t>(ld);
  const uint32_t cd = bs->ReadUe();
  if (cd > 7) REFUSE(kKindWeightTable);
  w.chroma_log2_weight_denom = static_cast<int32_t>(cd);
  // Explicit weights and offsets are signed 8-bit values. With a denominator of 7 the neutral
  // weight would be 128, which is refused if sent; a flag of 0 expresses it instead.
  auto in_range = [](int32_t v) { return v >= -128 && v <= 127; };
  // The caller has limited the count to 16, so i stays within 0..15.
  for (int i = 0; i <= num_ref_idx_l0_active_minus1; ++i) {
    w.luma_weight_l0_flag[i] = static_cast<int32_t>(bs->ReadBit());
    if (w.luma_weight_l0_flag[i]) {
      w.luma_weight_l0[i] = bs->ReadSe();
      w.luma_offset_l0[i] = bs->ReadSe();
      if (!in_range(w.luma_weight_l0[i]) || !in_range(w.luma_offset_l0[i])) {
        REFUSE(kKindWeightTable);
      }
    }
    w.chroma_weight_l0_flag[i] = static_cast<int32_t>(bs->ReadBit());
    if (w.chroma_weight_l0_flag[i]) {
      // Component 0 is Cb and 1 is Cr, each with its weight before its offset.
      for (int j = 0; j < 2; ++j) {
        w.chroma_weight_l0[i][j] = bs->ReadSe();
        w.chroma_offset_l0[i][j] = bs->ReadSe();
        if (!in_range(w.chroma_weight_l0[i][j]) || !in_range(w.chroma_offset_l0[i][j])) {
          REFUSE(kKindWeightTable);
        }
      }
    }
  }
  return 0;
}

hvq::Result hvqCSliceHdrParser::ParseMarking(hvqCDecBitstream* bs) {
  hvqDecRefPicMarking& m = marking;
  m.no_output_of_prior_pics_flag = 0;
  m.long_term_reference_flag = 0;
  m.adaptive_ref_pic_marking_mode_flag = 0;
  // Operation 0 is the terminator, so a header without commands reads as an empty list even if a
  // user ignores the flags.
  m.entries[0] = {};
  if (is_idr()) {
    m.no_output_of_prior_pics_flag = static_cast<int32_t>(bs->ReadBit());
    m.long_term_reference_flag = static_cast<int32_t>(bs->ReadBit());
    // An IDR picture cannot be kept as a long-term reference when the SPS allows no reference
    // frames.
    if (m.long_term_reference_flag && sps->max_num_ref_frames == 0) REFUSE(kKindMarking);
    return 0;
  }
  m.adaptive_ref_pic_marking_mode_flag = static_cast<int32_t>(bs->ReadBit());
  if (!m.adaptive_ref_pic_marking_mode_flag) return 0;
  // Counts how often each operation occurred, for the combination rules below.
  int seen[7] = {};
  for (int i = 0;; ++i) {
    if (i >= 64) REFUSE(kKindMarking);
    const uint32_t op = bs->ReadUe();
    if (op > 6) REFUSE(kKindMarking);
    auto& e = m.entries[i];
    e = {};
    e.memory_management_control_operation = static_cast<int32_t>(op);
    // The terminator is stored too and marks the end of the list for users.
    if (op == 0) return 0;
    auto ue = [bs]() { return static_cast<int32_t>(std::min<uint32_t>(bs->ReadUe(), INT32_MAX)); };
    // The order of these lines is the bitstream order: operation 3 reads the picture difference
    // first and the long-term index second.
    if (op == 1 || op == 3) e.difference_of_pic_nums_minus1 = ue();
    if (op == 2) e.long_term_pic_num = ue();
    if (op == 3 || op == 6) e.long_term_frame_idx = ue();
    if (op == 4) e.max_long_term_frame_idx_plus1 = ue();
    // Operations 4, 5 and 6 may occur once each. The counter is raised only after the checks, so
    // the first occurrence passes.
    if ((op == 4 || op == 5 || op == 6) && seen[op]) REFUSE(kKindMarking);
    // Operation 5 excludes 1, 2 and 3 in either order, which takes this line and the next.
    // Operation 6 is refused before a 5 but accepted after it.
    if (op == 5 && (seen[1] || seen[2] || seen[3] || seen[6])) REFUSE(kKindMarking);
    if ((op == 1 || op == 2 || op == 3) && seen[5]) REFUSE(kKindMarking);
    ++seen[op];
    if (bs->Overrun()) REFUSE(kKindOverrun);
  }
}

// ---------------------------------------------------------------- NAL manager

const hvqCSpsNal* hvqCNalManager::FindSps(int id) {
  for (size_t i = 0; i < sps_list_.size();) {
    if (!sps_list_[i]) {
      sps_list_.erase(sps_list_.begin() + static_cast<ptrdiff_t>(i));
      // The next entry has moved to position i, so i must not advance.
      continue;
    }
    if (sps_list_[i]->seq_parameter_set_id == id) return sps_list_[i].get();
    ++i;
  }
  return nullptr;
}

const hvqCPpsNal* hvqCNalManager::FindPps(int id) {
  for (size_t i = 0; i < pps_list_.size();) {
    if (!pps_list_[i]) {
      pps_list_.erase(pps_list_.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    if (pps_list_[i]->pic_parameter_set_id == id) return pps_list_[i].get();
    ++i;
  }
  return nullptr;
}

hvq::Result hvqCNalManager::AddNal(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header,
                                   int slice_index) {
  // slice_index matters only for slices; a parameter set ignores it.
  if (bs == nullptr) REFUSE(hvq::kNullArg);
  switch (header.nal_unit_type) {
    case kNalSlice:
    case kNalIdr:
      return AddSlice(bs, header, slice_index);
    case kNalSps:
      return AddSps(bs, header);
    case kNalPps:
      return AddPps(bs, header);
    // Other unit types succeed without their payload being read.
    default:
      return 0;
  }
}

void hvqCNalManager::DropSlicesUsing(const hvqCSpsNal* sps, const hvqCPpsNal* pps) {
  // Has to be called before the set is erased. A null argument matches nothing, so each caller
  // passes only the kind it replaces.
  for (const hvqSliceEntry& e : slices_) {
    if ((sps && e.sps == sps) || (pps && e.pps == pps)) {
      slices_.clear();  // their headers would point at a freed parameter set
      // clear() invalidates the iterator of this loop, so it has to stop here; one match already
      // drops the whole list.
      return;
    }
  }
}

hvq::Result hvqCNalManager::AddSps(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header) {
  // The parser object is itself the stored SPS, so a successful parse needs no copy.
  std::unique_ptr<hvqCSpsParser> sps(new (std::nothrow) hvqCSpsParser(memory_tag_));
  if (!sps) REFUSE(kKindObjectAlloc);
  sps->CopyHeader(header);
  const hvq::Result r = sps->Process(bs);
  // The old set is still in place at this point, so a broken SPS does not cost the decoder a good
  // one with the same id.
  if (hvq::Failed(r)) return r;
  for (size_t i = 0; i < sps_list_.size(); ++i) {
    if (sps_list_[i] && sps_list_[i]->seq_parameter_set_id == sps->seq_parameter_set_id) {
      last_replaced_sps_id_ = sps->seq_parameter_set_id;
      // The comparison needs the old set and must come before the erase. Without a replacement
      // both members keep their earlier values, and an identical resend still drops the slices
      // that used the old object.
      replaced_sps_differs_ = sps->DiffersFrom(*sps_list_[i]);
      DropSlicesUsing(sps_list_[i].get(), nullptr);
      sps_list_.erase(sps_list_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  // Since a set with the same id was removed above, ids stay unique and FindSps may stop at its
  // first match.
  sps_list_.push_back(std::move(sps));
  return 0;
}

hvq::Result hvqCNalManager::AddPps(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header) {
  // The parser gets the manager so that it can look up the SPS while parsing.
  std::unique_ptr<hvqCPpsParser> pps(new (std::nothrow) hvqCPpsParser(this, memory_tag_, tolerant_));
  if (!pps) REFUSE(kKindObjectAlloc);
  pps->CopyHeader(header);
  const hvq::Result r = pps->Process(bs);
  if (hvq::Failed(r)) return r;
  for (size_t i = 0; i < pps_list_.size(); ++i) {
    if (pps_list_[i] && pps_list_[i]->pic_parameter_set_id == pps->pic_parameter_set_id) {
      // Only slices that use this PPS trigger the drop; the SPS list is not affected.
      DropSlicesUsing(nullptr, pps_list_[i].get());
      pps_list_.erase(pps_list_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  pps_list_.push_back(std::move(pps));
  return 0;
}

hvq::Result hvqCNalManager::AddSlice(hvqCDecBitstream* bs, const hvqCNalUnitHeader& header,
                                     int index) {
  // Slices have to arrive without gaps. With 3 entries stored, 0 to 2 reuse an entry, 3 appends
  // one, and 4 is refused and clears the list.
  if (index < 0 || index > static_cast<int>(slices_.size())) {
    slices_.clear();
    REFUSE(kKindNotAvailable);
  }
  if (index == static_cast<int>(slices_.size())) {
    hvqSliceEntry entry;
    entry.header.reset(new (std::nothrow) hvqCSliceHdrParser(this, memory_tag_));
    if (!entry.header) {
      slices_.clear();
      REFUSE(kKindObjectAlloc);
    }
    slices_.push_back(std::move(entry));
  }
  hvqSliceEntry& e = slices_[static_cast<size_t>(index)];
  // Resets only the header part of the parser, so its link to the manager survives. It has to
  // precede CopyHeader, and it is needed because Process leaves absent optional fields alone.
  // Entries above index are not touched and may belong to an earlier picture.
  static_cast<hvqCSliceNalHeader&>(*e.header) = hvqCSliceNalHeader();  // reused across pictures
  e.header->CopyHeader(header);
  const hvq::Result r = e.header->Process(bs);
  if (hvq::Failed(r)) {
    // One bad header discards all stored slices, so the next one accepted has to be index 0.
    slices_.clear();
    return r;
  }
  // DropSlicesUsing compares these pointers to find the slices that depend on a set.
  e.sps = e.header->sps;
  e.pps = e.header->pps;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

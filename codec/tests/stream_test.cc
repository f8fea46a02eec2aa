// Parses streams made in the test by x264 and by the openh264 encoder of GStreamer and compares
// every NAL header, SPS, PPS and slice-header field with ffmpeg's trace_headers output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/tests/ffmpeg_trace.h"
#include "codec/tests/mb_parse_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using namespace ns_avc;

using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;

using codec_test::Field;
using codec_test::Section;

// Annex-B NAL units, unescaped.
std::vector<std::vector<uint8_t>> SplitNals(const std::vector<uint8_t>& data) {
  // Each pass unescapes from offset up to the next start code; len is the size that came out, next
  // how much input was consumed. A failure ends the split with the units found so far, which the
  // callers notice through their unit or picture counts.
  std::vector<std::vector<uint8_t>> nals;
  int offset = 0;
  const int n = static_cast<int>(data.size());
  while (offset < n) {
    // Removing emulation prevention bytes cannot lengthen the data, so the remaining input size is
    // enough for the unit.
    std::vector<uint8_t> out(static_cast<size_t>(n - offset) + 8);
    int len = 0, next = 0;
    if (hvq::Failed(UnescapeUntilStartCode(data.data() + offset, out.data(), &len, &next,
                                           n - offset, 1))) {
      break;
    }
    // Empty units are dropped, so callers may step over the header byte of those that remain.
    if (len > 0) {
      out.resize(static_cast<size_t>(len));
      nals.push_back(out);
    }
    // The terminating start code's 0x01 was consumed: back up so the next call sees it whole.
    offset += next >= n - offset ? next : next - 3;
  }
  return nals;
}

// Value of an ffmpeg field in our containers; false when we do not keep that field.
class Lookup {
 public:
  // Keeps a reference, so the parsed unit must outlive the lookup. CompareStream builds a new
  // lookup per unit and drops it before the next AddNal can replace what it refers to.
  explicit Lookup(const hvqCNalUnitHeader& h) : h_(h) {}
  virtual ~Lookup() = default;
  // The three NAL header fields are answered here for all unit types and do not reach Body.
  // occurrence numbers the repeated fields of one name within a unit, from 0. False means that the
  // field is not compared.
  bool Get(const std::string& name, int occurrence, int64_t* v) {
    if (name == "forbidden_zero_bit") return Set(v, h_.forbidden_zero_bit);
    if (name == "nal_ref_idc") return Set(v, h_.nal_ref_idc);
    if (name == "nal_unit_type") return Set(v, h_.nal_unit_type);
    return Body(name, occurrence, v);
  }

 protected:
  virtual bool Body(const std::string& name, int occurrence, int64_t* v) = 0;
  static bool Set(int64_t* v, int64_t x) {
    *v = x;
    return true;
  }
  // "name[i]" or "name[i][j]" -> base name and indexes.
  static std::string Base(const std::string& name, int* i, int* j) {
    *i = *j = -1;
    const size_t b = name.find('[');
    if (b == std::string::npos) return name;
    // offset_for_ref_frame[3] gives i = 3 and leaves j at -1; chroma_weight_l0[1][0] gives i = 1
    // and j = 0. A name without brackets has already returned with both at -1.
    std::sscanf(name.c_str() + b, "[%d][%d]", i, j);
    return name.substr(0, b);
  }

 private:
  const hvqCNalUnitHeader& h_;
};

// Looks in three places in turn: the indexed POC offsets, the SPS fields, and the VUI fields if
// the SPS carries them. The keys are ffmpeg's spellings, which can differ from the member names,
// as in gaps_in_frame_num_allowed_flag. A name missing from the tables gives false.
class SpsLookup : public Lookup {
 public:
  explicit SpsLookup(const hvqCSpsNal& s) : Lookup(s), s_(s) {}
  bool Body(const std::string& name, int, int64_t* v) override {
    int i, j;
    const std::string base = Base(name, &i, &j);
    // All members widen to int64_t, so flags, unsigned values and negative offsets compare alike
    // with the trace.
    const std::map<std::string, int64_t> m = {
        {"profile_idc", s_.profile_idc},
        {"constraint_set0_flag", s_.constraint_set_flags[0]},
        {"constraint_set1_flag", s_.constraint_set_flags[1]},
        {"constraint_set2_flag", s_.constraint_set_flags[2]},
        {"constraint_set3_flag", s_.constraint_set_flags[3]},
        {"constraint_set4_flag", s_.constraint_set_flags[4]},
        {"level_idc", s_.level_idc},
        {"seq_parameter_set_id", s_.seq_parameter_set_id},
        {"chroma_format_idc", s_.chroma_format_idc},
        {"bit_depth_luma_minus8", s_.bit_depth_luma_minus8},
        {"bit_depth_chroma_minus8", s_.bit_depth_chroma_minus8},
        {"qpprime_y_zero_transform_bypass_flag", s_.qpprime_y_zero_transform_bypass_flag},
        {"seq_scaling_matrix_present_flag", s_.seq_scaling_matrix_present_flag},
        {"log2_max_frame_num_minus4", s_.log2_max_frame_num_minus4},
        {"pic_order_cnt_type", s_.pic_order_cnt_type},
        {"log2_max_pic_order_cnt_lsb_minus4", s_.log2_max_pic_order_cnt_lsb_minus4},
        {"delta_pic_order_always_zero_flag", s_.delta_pic_order_always_zero_flag},
        {"offset_for_non_ref_pic", s_.offset_for_non_ref_pic},
        {"offset_for_top_to_bottom_field", s_.offset_for_top_to_bottom_field},
        {"num_ref_frames_in_pic_order_cnt_cycle", s_.num_ref_frames_in_pic_order_cnt_cycle},
        {"max_num_ref_frames", s_.max_num_ref_frames},
        {"gaps_in_frame_num_allowed_flag", s_.gaps_in_frame_num_value_allowed_flag},
        {"pic_width_in_mbs_minus1", s_.pic_width_in_mbs_minus1},
        {"pic_height_in_map_units_minus1", s_.pic_height_in_map_units_minus1},
        {"frame_mbs_only_flag", s_.frame_mbs_only_flag},
        {"direct_8x8_inference_flag", s_.direct_8x8_inference_flag},
        {"frame_cropping_flag", s_.frame_cropping_flag},
        {"frame_crop_left_offset", s_.frame_crop_left_offset},
        {"frame_crop_right_offset", s_.frame_crop_right_offset},
        {"frame_crop_top_offset", s_.frame_crop_top_offset},
        {"frame_crop_bottom_offset", s_.frame_crop_bottom_offset},
        {"vui_parameters_present_flag", s_.vui_parameters_present_flag},
    };
    // Stands before the tables since they hold no array. The range check keeps the index inside 0
    // to 254, the most entries that the POC cycle can have.
    if (base == "offset_for_ref_frame" && i >= 0 && i < 255) return Set(v, s_.offset_for_ref_frame[i]);
    auto it = m.find(base);
    if (it != m.end()) return Set(v, it->second);
    // vui is null when the SPS has none; the names below then count as not kept.
    if (!s_.vui) return false;
    const hvqVuiParameters& u = *s_.vui;
    const std::map<std::string, int64_t> vm = {
        {"aspect_ratio_info_present_flag", u.aspect_ratio_info_present_flag},
        {"aspect_ratio_idc", u.aspect_ratio_idc},
        {"sar_width", u.sar_width},
        {"sar_height", u.sar_height},
        {"overscan_info_present_flag", u.overscan_info_present_flag},
        {"overscan_appropriate_flag", u.overscan_appropriate_flag},
        {"video_signal_type_present_flag", u.video_signal_type_present_flag},
        {"video_format", u.video_format},
        {"video_full_range_flag", u.video_full_range_flag},
        {"colour_description_present_flag", u.colour_description_present_flag},
        {"colour_primaries", u.colour_primaries},
        {"transfer_characteristics", u.transfer_characteristics},
        {"matrix_coefficients", u.matrix_coefficients},
        {"chroma_loc_info_present_flag", u.chroma_loc_info_present_flag},
        {"timing_info_present_flag", u.timing_info_present_flag},
        {"num_units_in_tick", u.num_units_in_tick},
        {"time_scale", u.time_scale},
        {"fixed_frame_rate_flag", u.fixed_frame_rate_flag},
        {"nal_hrd_parameters_present_flag", u.nal_hrd_parameters_present_flag},
        {"vcl_hrd_parameters_present_flag", u.vcl_hrd_parameters_present_flag},
        {"low_delay_hrd_flag", u.low_delay_hrd_flag},
        {"pic_struct_present_flag", u.pic_struct_present_flag},
        {"bitstream_restriction_flag", u.bitstream_restriction_flag},
        {"motion_vectors_over_pic_boundaries_flag", u.motion_vectors_over_pic_boundaries_flag},
        {"max_bytes_per_pic_denom", u.max_bytes_per_pic_denom},
        {"max_bits_per_mb_denom", u.max_bits_per_mb_denom},
        {"log2_max_mv_length_horizontal", u.log2_max_mv_length_horizontal},
        {"log2_max_mv_length_vertical", u.log2_max_mv_length_vertical},
        {"max_num_reorder_frames", u.max_num_reorder_frames},
        {"max_dec_frame_buffering", u.max_dec_frame_buffering},
    };
    auto vt = vm.find(base);
    if (vt != vm.end()) return Set(v, vt->second);
    return false;
  }

 private:
  const hvqCSpsNal& s_;
};

// Matches the whole name, brackets included, so indexed PPS fields such as scaling list entries
// come back false and are left out of the comparison.
class PpsLookup : public Lookup {
 public:
  explicit PpsLookup(const hvqCPpsNal& p) : Lookup(p), p_(p) {}
  bool Body(const std::string& name, int, int64_t* v) override {
    const std::map<std::string, int64_t> m = {
        {"pic_parameter_set_id", p_.pic_parameter_set_id},
        {"seq_parameter_set_id", p_.seq_parameter_set_id},
        {"entropy_coding_mode_flag", p_.entropy_coding_mode_flag},
        {"bottom_field_pic_order_in_frame_present_flag",
         p_.bottom_field_pic_order_in_frame_present_flag},
        {"num_slice_groups_minus1", p_.num_slice_groups_minus1},
        {"num_ref_idx_l0_default_active_minus1", p_.num_ref_idx_l0_default_active_minus1},
        {"num_ref_idx_l1_default_active_minus1", p_.num_ref_idx_l1_default_active_minus1},
        {"weighted_pred_flag", p_.weighted_pred_flag},
        {"weighted_bipred_idc", p_.weighted_bipred_idc},
        {"pic_init_qp_minus26", p_.pic_init_qp_minus26},
        {"pic_init_qs_minus26", p_.pic_init_qs_minus26},
        {"chroma_qp_index_offset", p_.chroma_qp_index_offset},
        {"deblocking_filter_control_present_flag", p_.deblocking_filter_control_present_flag},
        {"constrained_intra_pred_flag", p_.constrained_intra_pred_flag},
        {"redundant_pic_cnt_present_flag", p_.redundant_pic_cnt_present_flag},
        {"transform_8x8_mode_flag", p_.transform_8x8_mode_flag},
        {"pic_scaling_matrix_present_flag", p_.pic_scaling_matrix_present_flag},
        {"second_chroma_qp_index_offset", p_.second_chroma_qp_index_offset},
    };
    auto it = m.find(name);
    if (it == m.end()) return false;
    return Set(v, it->second);
  }

 private:
  const hvqCPpsNal& p_;
};

// Answers by three routes: names with an index from the weight table, repeated names from the
// modification and marking lists by occurrence, and the rest from a plain table. List 0 alone is
// covered, which fits the test streams, made without B pictures.
class SliceLookup : public Lookup {
 public:
  explicit SliceLookup(const hvqCSliceNalHeader& s) : Lookup(s), s_(s) {}
  bool Body(const std::string& name, int occurrence, int64_t* v) override {
    int i, j;
    const std::string base = Base(name, &i, &j);
    const hvqPredWeightTable& w = s_.weights;
    // Index 16 and above passes by this block and ends as false, because the table at the end
    // holds no bracketed name.
    if (i >= 0 && i < 16) {
      if (base == "luma_weight_l0_flag") return Set(v, w.luma_weight_l0_flag[i]);
      if (base == "luma_weight_l0") return Set(v, w.luma_weight_l0[i]);
      if (base == "luma_offset_l0") return Set(v, w.luma_offset_l0[i]);
      if (base == "chroma_weight_l0_flag") return Set(v, w.chroma_weight_l0_flag[i]);
      if (j >= 0 && j < 2 && base == "chroma_weight_l0") return Set(v, w.chroma_weight_l0[i][j]);
      if (j >= 0 && j < 2 && base == "chroma_offset_l0") return Set(v, w.chroma_offset_l0[i][j]);
      if (base == "delta_pic_order_cnt" && i < 2) return Set(v, s_.delta_pic_order_cnt[i]);
    }
    // 64 bounds the subscripts into both entry lists; later occurrences drop to the table below,
    // which lacks these names.
    if (occurrence < 64) {
      const auto& mod = s_.modification.entries;
      if (name == "modification_of_pic_nums_idc") {
        // The closing idc 3 is a field of the trace as well, so the list is expected to store it:
        // occurrence n is entry n.
        return Set(v, mod[occurrence].modification_of_pic_nums_idc);
      }
      if (name == "abs_diff_pic_num_minus1") {
        // This value is coded for idc 0 and 1 alone, so entries with idc 2 or 3 are not counted.
        // With idcs 0, 2, 1, 3, occurrence 1 is entry 2.
        int k = -1;
        for (int e = 0; e < 64; ++e) {
          if (mod[e].modification_of_pic_nums_idc < 2 && ++k == occurrence) {
            return Set(v, mod[e].abs_diff_pic_num_minus1);
          }
        }
        return false;
      }
      const auto& mm = s_.marking.entries;
      if (name == "memory_management_control_operation") {
        return Set(v, mm[occurrence].memory_management_control_operation);
      }
      if (name == "difference_of_pic_nums_minus1" || name == "long_term_frame_idx" ||
          name == "max_long_term_frame_idx_plus1") {
        // Finds the n-th entry whose operation codes the wanted field. With operations 1, 3, 6, 0,
        // occurrence 1 of difference_of_pic_nums_minus1 is entry 1 (operation 3), and occurrence 1
        // of long_term_frame_idx is entry 2 (operation 6).
        int k = -1;
        for (int e = 0; e < 64; ++e) {
          const int op = mm[e].memory_management_control_operation;
          // Operation 0 closes the list, so entries behind it do not belong to this slice.
          if (op == 0) break;
          const bool has = name == "difference_of_pic_nums_minus1" ? (op == 1 || op == 3)
                           : name == "long_term_frame_idx"         ? (op == 3 || op == 6)
                                                                   : op == 4;
          if (has && ++k == occurrence) {
            return Set(v, name == "difference_of_pic_nums_minus1" ? mm[e].difference_of_pic_nums_minus1
                          : name == "long_term_frame_idx"         ? mm[e].long_term_frame_idx
                                                                  : mm[e].max_long_term_frame_idx_plus1);
          }
        }
        return false;
      }
    }
    const std::map<std::string, int64_t> m = {
        {"first_mb_in_slice", s_.first_mb_in_slice},
        {"slice_type", s_.slice_type},
        {"pic_parameter_set_id", s_.pic_parameter_set_id},
        {"frame_num", s_.frame_num},
        {"idr_pic_id", s_.idr_pic_id},
        {"pic_order_cnt_lsb", s_.pic_order_cnt_lsb},
        {"delta_pic_order_cnt_bottom", s_.delta_pic_order_cnt_bottom},
        {"redundant_pic_cnt", s_.redundant_pic_cnt},
        {"num_ref_idx_active_override_flag", s_.num_ref_idx_active_override_flag},
        {"num_ref_idx_l0_active_minus1", s_.num_ref_idx_l0_active_minus1},
        {"ref_pic_list_modification_flag_l0", s_.modification.ref_pic_list_modification_flag_l0},
        {"luma_log2_weight_denom", w.luma_log2_weight_denom},
        {"chroma_log2_weight_denom", w.chroma_log2_weight_denom},
        {"no_output_of_prior_pics_flag", s_.marking.no_output_of_prior_pics_flag},
        {"long_term_reference_flag", s_.marking.long_term_reference_flag},
        {"adaptive_ref_pic_marking_mode_flag", s_.marking.adaptive_ref_pic_marking_mode_flag},
        {"cabac_init_idc", s_.cabac_init_idc},
        {"slice_qp_delta", s_.slice_qp_delta},
        {"disable_deblocking_filter_idc", s_.disable_deblocking_filter_idc},
        {"slice_alpha_c0_offset_div2", s_.slice_alpha_c0_offset_div2},
        {"slice_beta_offset_div2", s_.slice_beta_offset_div2},
    };
    auto it = m.find(name);
    if (it == m.end()) return false;
    return Set(v, it->second);
  }

 private:
  const hvqCSliceNalHeader& s_;
};

// Parses every NAL unit of the stream and compares it with the trace; returns the number of
// fields compared.
int CompareStream(const std::string& path, int expected_slices_per_picture) {
  // The stream is read twice, by ffmpeg and by our parser, and the results are matched by
  // position: the n-th parameter set or slice here against the n-th wanted section.
  const std::vector<uint8_t> data = read_bytes(path);
  EXPECT_FALSE(data.empty()) << path;
  const std::vector<Section> trace = codec_test::Trace(FFMPEG, path);
  std::vector<const Section*> wanted;
  for (const Section& s : trace) {
    // The titles must select the same unit types as the type test in the loop below; SEI or
    // delimiters kept on one side would shift all later pairs.
    if (s.title == "Sequence Parameter Set" || s.title == "Picture Parameter Set" ||
        s.title == "Slice Header") {
      wanted.push_back(&s);
    }
  }
  hvqCNalManager manager;
  size_t next = 0;
  int compared = 0;
  int slice_index = 0;
  int max_slices = 0;
  for (const auto& nal : SplitNals(data)) {
    hvqCDecBitstream bs;
    bs.Init(nal.data(), static_cast<int>(nal.size()));
    hvqCNalHdrParser header;
    EXPECT_EQ(header.Process(&bs), 0u);
    const int type = header.nal_unit_type;
    if (type != kNalSps && type != kNalPps && type != kNalSlice && type != kNalIdr) continue;
    if (type == kNalSlice || type == kNalIdr) {
      // A slice with first_mb_in_slice 0 starts a new picture.
      hvqCDecBitstream peek;
      // A reader of its own, set behind the one-byte NAL header, so that bs stays where AddNal
      // needs it. first_mb_in_slice is the first ue(v) of a slice.
      peek.Init(nal.data() + 1, static_cast<int>(nal.size()) - 1);
      if (peek.ReadUe() == 0) {
        // Cleared before AddNal, so that the new picture's first slice goes in at index 0.
        manager.ClearSlices();
        slice_index = 0;
      }
    }
    // bs stands behind the NAL header that Process read. slice_index is raised further down, after
    // the slice's lookup is made; three slices go in at 0, 1 and 2.
    const hvq::Result r = manager.AddNal(&bs, header, slice_index);
    EXPECT_EQ(r, 0u) << path << " nal type " << type << " kind " << std::hex << (r & 0xFFFF);
    // Without a parsed unit the lookups below would have nothing sound to read, so the comparison
    // ends.
    if (hvq::Failed(r)) return compared;
    if (next >= wanted.size()) {
      ADD_FAILURE() << "more NAL units than ffmpeg traced";
      return compared;
    }
    const Section& s = *wanted[next++];
    std::unique_ptr<Lookup> lookup;
    if (type == kNalSps) {
      EXPECT_EQ(s.title, "Sequence Parameter Set");
      // The stored SPS (the last one added with this identifier).
      int64_t id = -1;
      for (const Field& f : s.fields) if (f.name == "seq_parameter_set_id") id = f.value;
      lookup = std::make_unique<SpsLookup>(*manager.FindSps(static_cast<int>(id)));
    } else if (type == kNalPps) {
      EXPECT_EQ(s.title, "Picture Parameter Set");
      int64_t id = -1;
      for (const Field& f : s.fields) if (f.name == "pic_parameter_set_id") id = f.value;
      lookup = std::make_unique<PpsLookup>(*manager.FindPps(static_cast<int>(id)));
    } else {
      EXPECT_EQ(s.title, "Slice Header");
      lookup = std::make_unique<SliceLookup>(*manager.slices()[static_cast<size_t>(slice_index)].header);
      ++slice_index;
      max_slices = std::max(max_slices, slice_index);
    }
    // Counted anew for each unit, as the lists start again in each slice header.
    std::map<std::string, int> occurrences;
    for (const Field& f : s.fields) {
      int64_t mine = 0;
      // Counted before the lookup and also for names that are not kept, so the n-th field in the
      // trace stays the n-th in our lists.
      const int occ = occurrences[f.name]++;
      // Names that the lookup does not keep are skipped without a failure; the callers therefore
      // ask for a minimum number of compared fields.
      if (!lookup->Get(f.name, occ, &mine)) continue;
      EXPECT_EQ(mine, f.value) << path << ": " << s.title << " " << f.name << " #" << occ;
      ++compared;
    }
  }
  // Fails when our split found fewer units than ffmpeg traced; the opposite case is caught in the
  // loop.
  EXPECT_EQ(next, wanted.size()) << path;
  EXPECT_EQ(max_slices, expected_slices_per_picture) << path;
  return compared;
}

// Walks the macroblock layer of every slice; returns the number of pictures whose every
// macroblock was parsed with the slice data ending exactly behind the last one.
int WalkMacroblocks(const std::string& path, bool cabac_expected) {
  // Headers go through AddNal as in CompareStream, then the same reader carries on into the slice
  // data with the walker. A picture counts when its decoded macroblocks equal the number from the
  // SPS, which is 22 * 18 = 396 for 352x288.
  const std::vector<uint8_t> data = read_bytes(path);
  hvqCNalManager manager;
  // Made at the first slice, since it needs the SPS, and kept for all pictures.
  std::unique_ptr<codec_test::MbWalker> walker;
  hvqCAVLCDecMBSyntax cavlc;
  int pictures = 0, slice_index = 0;
  int mb_count = 0;
  // Settles the picture before the current one. At the first picture there is no walker yet, and
  // it does nothing.
  auto finish = [&]() {
    if (walker && walker->decoded() == mb_count) ++pictures;
    else if (walker) ADD_FAILURE() << path << ": picture with " << walker->decoded() << " of " << mb_count;
  };
  for (const auto& nal : SplitNals(data)) {
    hvqCDecBitstream bs;
    bs.Init(nal.data(), static_cast<int>(nal.size()));
    hvqCNalHdrParser header;
    if (hvq::Failed(header.Process(&bs))) continue;
    const int type = header.nal_unit_type;
    if (type != kNalSps && type != kNalPps && type != kNalSlice && type != kNalIdr) continue;
    bool new_picture = false;
    if (type == kNalSlice || type == kNalIdr) {
      hvqCDecBitstream peek;
      peek.Init(nal.data() + 1, static_cast<int>(nal.size()) - 1);
      if (peek.ReadUe() == 0) {
        manager.ClearSlices();
        slice_index = 0;
        new_picture = true;
      }
    }
    const hvq::Result added = manager.AddNal(&bs, header, slice_index);
    if (hvq::Failed(added)) {
      ADD_FAILURE() << path << ": header refused " << std::hex << added;
      return pictures;
    }
    if (type != kNalSlice && type != kNalIdr) continue;
    const hvqSliceEntry& e = manager.slices()[static_cast<size_t>(slice_index++)];
    EXPECT_EQ(e.pps->entropy_coding_mode_flag != 0, cabac_expected);
    if (new_picture) {
      // The order matters: finish() compares the old picture's count with the old mb_count before
      // both are replaced, and NewPicture() then prepares the walker for this one.
      finish();
      if (!walker) walker = std::make_unique<codec_test::MbWalker>(*e.sps);
      mb_count = e.sps->mb_count();
      walker->NewPicture();
    }
    const char* why = "";
    hvqIDecMBSyntax* syntax = &cavlc;
    // The CAVLC reader is shared by all slices of this function; the CABAC one comes from the
    // walker.
    if (e.pps->entropy_coding_mode_flag) syntax = walker->cabac_syntax();
    // bs must not be moved between AddNal and here, because the walk goes on from where the header
    // parsing stopped.
    if (hvq::Failed(walker->Slice(&bs, *e.header, *e.pps, syntax, &why))) {
      ADD_FAILURE() << path << ": slice at mb " << e.header->first_mb_in_slice << ": " << why
                    << " at bit " << bs.BitPosition() << " of " << bs.length() * 8;
      // Leaves without finish(), so the broken picture is not counted.
      return pictures;
    }
  }
  // No later slice closes the last picture, so it is settled here.
  finish();
  return pictures;
}

// The source is made once for all tests of the suite. Raw video carries no header, so the encoder
// commands must repeat its size and the tests its frame count; 5 frames of 352 * 288 * 3 / 2 bytes
// make 760320 bytes.
class Streams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    yuv_ = tmp_path("source.yuv");
    ASSERT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i "
                  "testsrc=size=352x288:rate=25 -frames:v 5 -pix_fmt yuv420p -f rawvideo " +
                  yuv_),
              0);
  }
  // Static because SetUpTestSuite() runs without a test object.
  static std::string yuv_;
};
std::string Streams::yuv_;

// --bframes 0 keeps B slices away, for which SliceLookup has no list 1 fields. The cases spread
// over the optional syntax: cropping, VUI colour and aspect data, HRD parameters, weighted
// prediction, several references, and with --keyint 2 more than one IDR picture in 5 frames.
TEST_F(Streams, X264ProfilesAndSliceCounts) {
  struct Case {
    const char* profile;
    int slices;
    const char* extra;
  } cases[] = {
      {"baseline", 1, ""},
      {"baseline", 3, "--ref 2"},
      {"main", 2, "--weightp 1 --ref 3"},
      {"high", 1, "--weightp 1 --ref 4 --crop-rect 0,0,8,16"},
      {"high", 4, "--weightp 0 --sar 4:3 --range pc --colorprim bt709 --transfer bt709 --colormatrix bt709"},
      {"high", 2, "--weightp 1 --keyint 2 --ref 3 --nal-hrd vbr --vbv-maxrate 600 --vbv-bufsize 600"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = tmp_path("x264_" + std::to_string(n++) + ".264");
    const std::string cmd = std::string(X264) + " --quiet --input-res 352x288 --fps 25 --frames 5"
                            " --bframes 0 --profile " + c.profile + " --slices " +
                            std::to_string(c.slices) + " " + c.extra + " -o " + out + " " + yuv_ +
                            " 2>/dev/null";
    ASSERT_EQ(sh(cmd), 0) << cmd;
    EXPECT_GT(CompareStream(out, c.slices), 40) << cmd;
  }
}

// A second encoder gives the parser headers written by other code. slice-mode=1 selects a fixed
// number of slices, taken from num-slices, which CompareStream then checks.
TEST_F(Streams, Openh264Profiles) {
  struct Case {
    const char* profile;
    int slices;
  } cases[] = {{"baseline", 1}, {"baseline", 2}, {"high", 3}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = tmp_path("openh264_" + std::to_string(n++) + ".264");
    const std::string cmd =
        std::string(GST_LAUNCH) + " -q filesrc location=" + yuv_ +
        " ! rawvideoparse width=352 height=288 format=i420 framerate=25/1 ! openh264enc "
        "slice-mode=1 num-slices=" + std::to_string(c.slices) +
        " ! video/x-h264,stream-format=byte-stream,profile=" + c.profile +
        " ! filesink location=" + out + " >/dev/null 2>&1";
    ASSERT_EQ(sh(cmd), 0) << cmd;
    EXPECT_GT(CompareStream(out, c.slices), 30) << cmd;
  }
}

// An element read with a wrong length shifts all that follows, so the walk would miss the end of
// the slice data. --partitions all brings small partitions, --no-cabac takes main and high profile
// to CAVLC, and --qp 4 leaves large coefficients.
TEST_F(Streams, CavlcMacroblockLayerEndsWithTheSliceData) {
  const char* cases[] = {
      "--profile baseline --slices 1",
      "--profile baseline --slices 3 --ref 2 --partitions all",
      "--profile main --no-cabac --slices 2 --ref 3 --weightp 1",
      "--profile high --no-cabac --8x8dct --ref 2 --weightp 0 --partitions all",
      "--profile baseline --qp 4 --slices 2",
  };
  int n = 0;
  for (const char* c : cases) {
    const std::string out = tmp_path("cavlc_" + std::to_string(n++) + ".264");
    const std::string cmd = std::string(X264) + " --quiet --input-res 352x288 --fps 25 --frames 5"
                            " --bframes 0 " + c + " -o " + out + " " + yuv_ + " 2>/dev/null";
    ASSERT_EQ(sh(cmd), 0) << cmd;
    // The source has 5 frames, and each is coded as one picture.
    EXPECT_EQ(WalkMacroblocks(out, false), 5) << c;
  }
  const std::string out = tmp_path("cavlc_openh264.264");
  const std::string cmd = std::string(GST_LAUNCH) + " -q filesrc location=" + yuv_ +
                          " ! rawvideoparse width=352 height=288 format=i420 framerate=25/1 ! "
                          "openh264enc slice-mode=1 num-slices=2 ! video/x-h264,stream-format="
                          "byte-stream,profile=baseline ! filesink location=" + out +
                          " >/dev/null 2>&1";
  ASSERT_EQ(sh(cmd), 0);
  EXPECT_EQ(WalkMacroblocks(out, false), 5);
}

// Both transform sizes, several slices and several references are covered. --crf 40 quantises
// coarsely, which favours skipped macroblocks, while --qp 8 leaves many coefficients.
TEST_F(Streams, CabacMacroblockLayerEndsWithTheSliceData) {
  const char* cases[] = {
      "--profile main --slices 1 --weightp 1",
      "--profile main --slices 3 --ref 3 --partitions all --weightp 1",
      "--profile high --slices 1 --8x8dct --ref 2 --partitions all --weightp 0",
      "--profile high --slices 4 --no-8x8dct --ref 1",
      "--profile high --slices 2 --8x8dct --qp 8 --ref 4 --weightp 1",
      "--profile high --slices 1 --8x8dct --crf 40 --subme 1 --weightp 0",
  };
  int n = 0;
  for (const char* c : cases) {
    const std::string out = tmp_path("cabac_" + std::to_string(n++) + ".264");
    const std::string cmd = std::string(X264) + " --quiet --input-res 352x288 --fps 25 --frames 5"
                            " --bframes 0 " + c + " -o " + out + " " + yuv_ + " 2>/dev/null";
    ASSERT_EQ(sh(cmd), 0) << cmd;
    EXPECT_EQ(WalkMacroblocks(out, true), 5) << c;
  }
  // x264's command line always writes cabac_init_idc 0; its library (through ffmpeg) takes
  // the other two context tables.
  const char* library_cases[] = {
      "cabac-idc=1:weightp=1:8x8dct=1:qp=12:ref=2:slices=2",
      "cabac-idc=2:weightp=1:8x8dct=1:qp=20:ref=3:partitions=all",
      "cabac-idc=1:weightp=0:8x8dct=0:qp=30:slices=3",
      "cabac-idc=2:weightp=0:8x8dct=0:qp=6",
  };
  // n runs on from the loop above, so these files are cabac_6 to cabac_9 and overwrite none of the
  // first six.
  for (const char* c : library_cases) {
    const std::string out = tmp_path("cabac_" + std::to_string(n++) + ".264");
    // -bf 0 is the counterpart of --bframes 0. No profile is given; libx264 turns CABAC on by
    // default, which the walk expects.
    const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f rawvideo -pix_fmt "
                            "yuv420p -s 352x288 -r 25 -i " + yuv_ + " -c:v libx264 -bf 0 "
                            "-x264-params " + c + " -f h264 " + out;
    ASSERT_EQ(sh(cmd), 0) << cmd;
    EXPECT_EQ(WalkMacroblocks(out, true), 5) << c;
  }
}

}  // namespace

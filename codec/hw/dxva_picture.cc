/*
 * Turns the slice units of one access unit into the four buffers an H.264 video-acceleration
 * device takes, and submits them. For each picture the order is ClearPicture, PrepareAccessUnit,
 * StartPicture, Slice for each slice, then Submit. The escape positions found during preparation
 * fix the bitstream size, and the later copy relies on that size without checking again.
 * StartPicture picks a surface no reference holds and writes it into the picture's tag; later
 * pictures find their references through those tags.
 */
#include "codec/hw/dxva_picture.h"

#include <algorithm>
#include <cstring>

#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/util/memory.h"
#include "platform/clock/clock.h"

#define HVQ_SITE_BASE 0xB400

namespace ns_avc {
namespace {
constexpr uint32_t kMemTag = 0x44585641;  // "DXVA"
// The bitstream is sized and filled in multiples of this many bytes: 105 becomes 128, and 129
// becomes 256.
constexpr int64_t kPadding = 128;
constexpr int kMaxRefs = 16;
}  // namespace

hvqCDxvaBlock::~hvqCDxvaBlock() { Free(); }

// Grows only, and does not keep the old contents. The new block is allocated before the old one is
// freed, so on failure the old data and capacity still stand.
bool hvqCDxvaBlock::Reserve(int64_t size) {
  if (size <= capacity_) return true;
  void* p = ns_util::AlignedMalloc(size, kMemTag, 0);
  if (p == nullptr) return false;
  Free();
  data_ = static_cast<uint8_t*>(p);
  capacity_ = size;
  return true;
}

// Resetting both fields makes a second call harmless and forces the next Reserve of a positive
// size to allocate.
void hvqCDxvaBlock::Free() {
  if (data_ != nullptr) ns_util::AlignedFree(data_);
  data_ = nullptr;
  capacity_ = 0;
}

// Each position is the index of the second of two zeros followed by a byte of 3 or less; an
// emulation prevention byte belongs right after it. Units shorter than three bytes give none.
void DxvaEscapePositions(const uint8_t* b, int n, std::vector<int>* out) {
  out->clear();
  for (int k = 1; k < n - 1;) {
    if (b[k - 1] == 0 && b[k] == 0 && b[k + 1] <= 3) {
      out->push_back(k);
      // The inserted 3 breaks the run of zeros, so the search resumes with a pair that starts
      // after it. Five zeros give positions 1 and 3, written out as 00 00 03 00 00 03 00.
      k += 2;
    } else {
      k += 1;
    }
  }
}

hvqCDxvaPicture::hvqCDxvaPicture() { ClearPicture(); }

// Must run before each StartPicture, which only ORs bits into UsedForReferenceFlags, and not
// between StartPicture and Submit, where it would wipe the filled records. short_ and long_ are
// pointers, so their byte counts come from capacity_.
void hvqCDxvaPicture::ClearPicture() {
  std::memset(&params_, 0, sizeof params_);
  std::memset(short_, 0, sizeof(DXVA_Slice_H264_Short) * static_cast<size_t>(capacity_));
  std::memset(long_, 0, sizeof(DXVA_Slice_H264_Long) * static_cast<size_t>(capacity_));
}

// Drops the borrowed unit array; StartPicture and Submit then refuse until PrepareAccessUnit
// succeeds again. The vectors stay in place for reuse.
void hvqCDxvaPicture::ClearEscapes() {
  for (std::vector<int>& e : escapes_) e.clear();
  unit_count_ = 0;
  units_ = nullptr;
}

bool hvqCDxvaPicture::GrowSlices(int count) {
  if (count <= capacity_) return true;
  // Each array moves as soon as its new block exists (Reserve frees the old one), so neither
  // pointer is left on freed memory when the second allocation fails.
  if (!short_grown_.Reserve(static_cast<int64_t>(count) * sizeof(DXVA_Slice_H264_Short))) return false;
  short_ = reinterpret_cast<DXVA_Slice_H264_Short*>(short_grown_.data());
  if (!long_grown_.Reserve(static_cast<int64_t>(count) * sizeof(DXVA_Slice_H264_Long))) return false;
  long_ = reinterpret_cast<DXVA_Slice_H264_Long*>(long_grown_.data());
  // Raised only once both arrays have moved, so after a failure it never claims more entries than
  // the smaller array holds. Old entries are not carried over.
  capacity_ = count;
  std::memset(short_, 0, sizeof(DXVA_Slice_H264_Short) * static_cast<size_t>(count));
  std::memset(long_, 0, sizeof(DXVA_Slice_H264_Long) * static_cast<size_t>(count));
  return true;
}

// The units are borrowed, not copied: the array and the bytes it points to must stay valid until
// StartPicture has copied them into the bitstream buffer.
hvq::Result hvqCDxvaPicture::PrepareAccessUnit(const hvqNalSlot* units, int count, int width, int height) {
  if (units == nullptr || count < 1) return HVQ_FAIL(kDxvaKindUnit);
  if (!GrowSlices(count)) return HVQ_FAIL(kDxvaKindMemory);
  if (static_cast<int>(escapes_.size()) < count) escapes_.resize(static_cast<size_t>(count));
  int64_t size = 0;
  for (int i = 0; i < count; ++i) {
    if (units[i].data == nullptr || units[i].length < 1) return HVQ_FAIL(kDxvaKindUnit);
    DxvaEscapePositions(units[i].data, units[i].length, &escapes_[static_cast<size_t>(i)]);
    // Three bytes are for the start code: a unit of 100 bytes with 2 escapes needs 105. The sum is
    // 64-bit so that many large units cannot overflow it.
    size += static_cast<int64_t>(escapes_[static_cast<size_t>(i)].size()) + units[i].length + 3;
  }
  // FillBitstream rounds in the same way, and the two must agree because the block is reserved
  // from this figure. For a 16x16 picture the limit below is 384, so 256 passes and 384 is
  // refused.
  size = (size + kPadding - 1) / kPadding * kPadding;
  // Nothing larger than a raw picture is sent (and nothing is copied before this check).
  if (size >= static_cast<int64_t>(width) * height * 3 / 2) return HVQ_FAIL(kDxvaKindUnit);
  if (!bitstream_.Reserve(size)) return HVQ_FAIL(kDxvaKindMemory);
  units_ = units;
  unit_count_ = count;
  return 0;
}

// Needs a successful PrepareAccessUnit. The raw value must be the one later given to Slice and
// Submit, because the long entries get their header fields only in the long form. In that form
// headers and header_bits need one entry per unit.
hvq::Result hvqCDxvaPicture::StartPicture(const hvqDxvaPictureInput& in, int raw) {
  if (in.sps == nullptr || in.pps == nullptr || in.headers == nullptr || in.header_bits == nullptr ||
      in.current == nullptr || units_ == nullptr || unit_count_ < 1) {
    return HVQ_FAIL(kDxvaKindUnit);
  }
  // An IDR picture ends the use of all earlier references, so the pool's tags are cleared and the
  // order counter restarts: the IDR gets hw_order 0 and the next picture 1.
  if (in.headers[0]->is_idr()) {
    if (in.pool_count > kDxvaSurfaceCount) return HVQ_FAIL(kDxvaKindDevice);
    for (int i = 0; i < in.pool_count; ++i) {
      if (in.pool[i] != nullptr) in.pool[i]->hw_tag = 0;
    }
    picture_counter_ = 0;
  }
  // Set before FillPicParams, which sends this number as the picture's order count.
  in.current->hw_order = picture_counter_++;
  hvq::Result r = FillPicParams(in);
  if (hvq::Failed(r)) return r;
  FillQmatrix(in);
  FillBitstream(in, raw);
  // Takes the lowest surface not held by a reference, so a mask of binary 1011 gives surface 2.
  // This has to follow FillPicParams, which builds the mask. At most 16 of the 20 surfaces can be
  // taken there, so the failure below is only a guard.
  int s = 0;
  while (s < kDxvaSurfaceCount && (used_mask_ & (1u << s)) != 0) ++s;
  if (s == kDxvaSurfaceCount) return HVQ_FAIL(kDxvaKindDevice);
  surface_ = s;
  params_.pic.CurrPic = static_cast<uint8_t>(s);
  // Later pictures recognise this one as a reference by its tag; surface 5 gives 0x57480005.
  in.current->hw_tag = DxvaSurfaceTag(s);
  return 0;
}

// The first slice header speaks for the whole picture. Besides the parameters it rebuilds the
// reference list, which Slice searches, and used_mask_, which StartPicture needs to choose a
// surface.
hvq::Result hvqCDxvaPicture::FillPicParams(const hvqDxvaPictureInput& in) {
  const hvqCSpsNal& sps = *in.sps;
  const hvqCPpsNal& pps = *in.pps;
  const hvqCSliceNalHeader& sh = *in.headers[0];
  DXVA_PicParams_H264& p = params_.pic;
  p.wFrameWidthInMbsMinus1 = static_cast<uint16_t>(sps.pic_width_in_mbs_minus1);
  p.wFrameHeightInMbsMinus1 = static_cast<uint16_t>(sps.pic_height_in_map_units_minus1);
  p.num_ref_frames = static_cast<uint8_t>(sps.max_num_ref_frames);
  uint32_t bits = 0;
  bits |= static_cast<uint32_t>(sps.chroma_format_idc & 3) << kDxvaChromaFormatShift;
  if (sh.nal_ref_idc != 0) bits |= kDxvaRefPic;
  if (pps.constrained_intra_pred_flag) bits |= kDxvaConstrainedIntraPred;
  if (pps.weighted_pred_flag) bits |= kDxvaWeightedPred;
  bits |= static_cast<uint32_t>(pps.weighted_bipred_idc & 3) << kDxvaWeightedBipredShift;
  bits |= kDxvaMbsConsecutive;
  if (sps.frame_mbs_only_flag) bits |= kDxvaFrameMbsOnly;
  if (pps.transform_8x8_mode_flag) bits |= kDxvaTransform8x8;
  // level_idc is ten times the level, so the bit is set from level 3.1 (31) upwards.
  if (sps.level_idc > 30) bits |= kDxvaMinLumaBipred8x8;
  if (sh.slice_type % 5 == 2) bits |= kDxvaIntraPic;
  p.wBitFields = static_cast<uint16_t>(bits);
  p.bit_depth_luma_minus8 = static_cast<uint8_t>(sps.bit_depth_luma_minus8);
  p.bit_depth_chroma_minus8 = static_cast<uint8_t>(sps.bit_depth_chroma_minus8);
  p.Reserved16Bits = 3;
  // Unlike picture_counter_, this counter does not restart at an IDR picture, so reports from
  // before and after one stay distinct.
  p.StatusReportFeedbackNumber = static_cast<uint32_t>(status_counter_++);
  p.pic_init_qs_minus26 = static_cast<int8_t>(pps.pic_init_qs_minus26);
  p.chroma_qp_index_offset = static_cast<int8_t>(pps.chroma_qp_index_offset);
  p.second_chroma_qp_index_offset = static_cast<int8_t>(pps.second_chroma_qp_index_offset);
  p.pic_init_qp_minus26 = static_cast<int8_t>(pps.pic_init_qp_minus26);
  p.ContinuationFlag = 1;
  // The slice's own count applies only when its override flag is set; otherwise the picture
  // parameter set's default does.
  p.num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(
      sh.num_ref_idx_active_override_flag ? sh.num_ref_idx_l0_active_minus1 : pps.num_ref_idx_l0_default_active_minus1);
  p.num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(
      sh.num_ref_idx_active_override_flag ? sh.num_ref_idx_l1_active_minus1 : pps.num_ref_idx_l1_default_active_minus1);
  p.frame_num = static_cast<uint16_t>(sh.frame_num);
  p.log2_max_frame_num_minus4 = static_cast<uint8_t>(sps.log2_max_frame_num_minus4);
  p.pic_order_cnt_type = static_cast<uint8_t>(sps.pic_order_cnt_type);
  // Fields that belong to another order count type are sent as 0 instead of whatever the parameter
  // set holds.
  p.log2_max_pic_order_cnt_lsb_minus4 =
      static_cast<uint8_t>(sps.pic_order_cnt_type == 0 ? sps.log2_max_pic_order_cnt_lsb_minus4 : 0);
  p.delta_pic_order_always_zero_flag =
      static_cast<uint8_t>(sps.pic_order_cnt_type == 1 ? sps.delta_pic_order_always_zero_flag : 0);
  p.direct_8x8_inference_flag = static_cast<uint8_t>(sps.direct_8x8_inference_flag);
  p.entropy_coding_mode_flag = static_cast<uint8_t>(pps.entropy_coding_mode_flag);
  p.pic_order_present_flag = static_cast<uint8_t>(pps.bottom_field_pic_order_in_frame_present_flag);
  p.deblocking_filter_control_present_flag = static_cast<uint8_t>(pps.deblocking_filter_control_present_flag);
  p.redundant_pic_cnt_present_flag = static_cast<uint8_t>(pps.redundant_pic_cnt_present_flag);

  // 0xFF marks an empty entry. The list and mask are reset before the IDR return below, so an IDR
  // picture is sent without references and can take surface 0.
  std::memset(p.RefFrameList, 0xFF, sizeof p.RefFrameList);
  used_mask_ = 0;
  // This is the decode-order counter, not the stream's picture order count. References are entered
  // with the same counter, so the values compare consistently.
  const int32_t order = static_cast<int32_t>(in.current->hw_order & 0xFFFFFFFFu);
  p.CurrFieldOrderCnt[0] = p.CurrFieldOrderCnt[1] = order;
  if (sh.is_idr()) return 0;
  // The device names at most 16 references; more cannot be described.
  if (in.short_count < 0 || in.long_count < 0 || in.short_count + in.long_count > kMaxRefs) {
    return HVQ_FAIL(kDxvaKindDevice);
  }
  auto enter = [&](int k, const hvqCYuvPicture& ref, uint8_t entry, uint16_t num) {
    p.RefFrameList[k] = entry;
    p.FrameNumList[k] = num;
    p.FieldOrderCntList[k][0] = p.FieldOrderCntList[k][1] = static_cast<int32_t>(ref.hw_order & 0xFFFFFFFFu);
    // Two bits per entry, one for each field; a frame sets both, so entry 2 adds 0x30.
    p.UsedForReferenceFlags |= 3u << (2 * k);
    used_mask_ |= 1u << DxvaTagIndex(ref.hw_tag);
  };
  for (int k = 0; k < in.short_count; ++k) {
    const hvqCYuvPicture* ref = in.short_refs[k];
    // A short-term reference without a surface leaves its entry empty, and later entries keep
    // their positions. The picture fails only if a slice really uses that reference, in Slice; a
    // long-term one without a surface refuses the picture at once.
    if (ref == nullptr || !DxvaTagValid(ref->hw_tag)) continue;
    enter(k, *ref, static_cast<uint8_t>(DxvaTagIndex(ref->hw_tag)), static_cast<uint16_t>(ref->frame_num));
  }
  for (int j = 0; j < in.long_count; ++j) {
    const hvqCYuvPicture* ref = in.long_refs[j];
    if (ref == nullptr || !DxvaTagValid(ref->hw_tag)) return HVQ_FAIL(kDxvaKindDevice);
    // The top bit marks a long-term reference, so surface 3 is entered as 0x83, and the number
    // beside it is the long-term index instead of frame_num.
    enter(in.short_count + j, *ref, static_cast<uint8_t>(DxvaTagIndex(ref->hw_tag) + 0x80),
          static_cast<uint16_t>(ref->long_term_frame_idx));
  }
  return 0;
}

void hvqCDxvaPicture::FillQmatrix(const hvqDxvaPictureInput& in) {
  DXVA_Qmatrix_H264& q = params_.qm;
  // Lists of the picture parameter set take precedence over those of the sequence.
  const hvqScalingLists* lists = in.pps->scaling ? in.pps->scaling.get() : in.sps->scaling.get();
  if ((!in.sps->seq_scaling_matrix_present_flag && !in.pps->pic_scaling_matrix_present_flag) || lists == nullptr) {
    // Flat scaling: 16 is the neutral weight in H.264, and a memset can write it because the
    // entries are single bytes.
    std::memset(&q, 16, sizeof q);
    return;
  }
  // The codec keeps its lists in raster order (row by row); the device takes them in the
  // order of the zig-zag scan.
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 16; ++k) q.bScalingLists4x4[i][k] = lists->list4x4[i][kZigzag4x4[k]];
  }
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 64; ++k) q.bScalingLists8x8[i][k] = lists->list8x8[i][kZigzag8x8[k]];
  }
}

// Writes without bounds checks: the units and escapes must be the ones PrepareAccessUnit measured.
// Each unit takes exactly its length, its escapes and three bytes, so after a first unit of 105
// bytes the second is located at 105.
void hvqCDxvaPicture::FillBitstream(const hvqDxvaPictureInput& in, int raw) {
  uint8_t* out = bitstream_.data();
  int64_t pos = 0;
  const bool cabac = in.pps->entropy_coding_mode_flag != 0;
  for (int i = 0; i < unit_count_; ++i) {
    const hvqNalSlot& u = units_[i];
    const std::vector<int>& esc = escapes_[static_cast<size_t>(i)];
    const int64_t bytes = u.length + static_cast<int64_t>(esc.size()) + 3;
    DXVA_Slice_H264_Short& s = short_[i];
    s.BSNALunitDataLocation = static_cast<uint32_t>(pos);
    s.SliceBytesInBuffer = static_cast<uint32_t>(bytes);
    s.wBadSliceChopping = 0;
    DXVA_Slice_H264_Long& l = long_[i];
    std::memset(&l, 0, sizeof l);
    l.BSNALunitDataLocation = s.BSNALunitDataLocation;
    l.SliceBytesInBuffer = s.SliceBytesInBuffer;
    // Slice overwrites the entries in use, so it has to run after this reset.
    std::memset(l.RefPicList, 0xFF, sizeof l.RefPicList);
    if (raw != kDxvaRawShort) {
      const hvqCSliceNalHeader& sh = *in.headers[i];
      int offset = in.header_bits[i];
      // CABAC slice data starts on a byte boundary after alignment bits: a header of 37 bits gives
      // 40, while 40 stays 40. CAVLC data follows the header directly.
      if (cabac) offset = (offset + 7) & ~7;
      l.first_mb_in_slice = static_cast<uint16_t>(sh.first_mb_in_slice);
      l.BitOffsetToSliceData = static_cast<uint16_t>(offset);
      l.slice_type = static_cast<uint8_t>(sh.slice_type % 5);
      l.luma_log2_weight_denom = static_cast<uint8_t>(sh.weights.luma_log2_weight_denom);
      l.chroma_log2_weight_denom = static_cast<uint8_t>(sh.weights.chroma_log2_weight_denom);
      l.num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(sh.num_ref_idx_l0_active_minus1);
      l.num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(sh.num_ref_idx_l1_active_minus1);
      l.slice_alpha_c0_offset_div2 = static_cast<int8_t>(sh.slice_alpha_c0_offset_div2);
      l.slice_beta_offset_div2 = static_cast<int8_t>(sh.slice_beta_offset_div2);
      const hvqPredWeightTable& w = sh.weights;
      const int entries = std::min(sh.num_ref_idx_l0_active_minus1 + 1, 16);
      for (int j = 0; j < entries; ++j) {
        int16_t(&e)[3][2] = l.Weights[0][j];
        if (w.luma_weight_l0_flag[j]) {
          e[0][0] = static_cast<int16_t>(w.luma_weight_l0[j]);
          e[0][1] = static_cast<int16_t>(w.luma_offset_l0[j]);
        } else {
          // Without an explicit weight the entry must still hold the neutral one: a denominator of
          // 5 gives 32. The offset stays 0 from the memset above.
          e[0][0] = static_cast<int16_t>(1 << (w.luma_log2_weight_denom & 7));
        }
        for (int c = 0; c < 2; ++c) {
          // One flag covers both chroma planes; c = 0 fills e[1] and c = 1 fills e[2].
          if (w.chroma_weight_l0_flag[j]) {
            e[1 + c][0] = static_cast<int16_t>(w.chroma_weight_l0[j][c]);
            e[1 + c][1] = static_cast<int16_t>(w.chroma_offset_l0[j][c]);
          } else {
            e[1 + c][0] = static_cast<int16_t>(1 << (w.chroma_log2_weight_denom & 7));
          }
        }
      }
      l.slice_qp_delta = static_cast<int8_t>(sh.slice_qp_delta);
      l.redundant_pic_cnt = static_cast<uint8_t>(sh.redundant_pic_cnt);
      l.cabac_init_idc = static_cast<uint8_t>(sh.cabac_init_idc);
      l.disable_deblocking_filter_idc = static_cast<uint8_t>(sh.disable_deblocking_filter_idc);
    }
    out[pos++] = 0;
    out[pos++] = 0;
    out[pos++] = 1;
    int from = 0;
    // Each step copies up to and including the second zero, then writes the 3. For 65 00 00 01 the
    // position is 2, and the output is 65 00 00 03 01.
    for (int k : esc) {
      std::memcpy(out + pos, u.data + from, static_cast<size_t>(k + 1 - from));
      pos += k + 1 - from;
      out[pos++] = 3;
      from = k + 1;
    }
    std::memcpy(out + pos, u.data + from, static_cast<size_t>(u.length - from));
    pos += u.length - from;
  }
  const int64_t padded = (pos + kPadding - 1) / kPadding * kPadding;
  std::memset(out + pos, 0, static_cast<size_t>(padded - pos));
  // The zero padding is counted as part of the last short entry: 105 bytes in use are padded by
  // 23, and the entry grows by 23.
  if (unit_count_ > 0) short_[unit_count_ - 1].SliceBytesInBuffer += static_cast<uint32_t>(padded - pos);
  used_ = padded;
}

// Call after StartPicture, which rebuilds the lists used here. Even in the short form, where
// nothing is stored, it checks that the device was told of each reference. Intra slices have none
// and return at once.
hvq::Result hvqCDxvaPicture::Slice(int index, const hvqCSliceNalHeader& header, const hvqCYuvPicture* const* list0,
                                   int count, int raw) {
  if (header.is_idr() || header.is_i()) return 0;
  if (index < 0 || index >= unit_count_) return HVQ_FAIL(kDxvaKindUnit);
  const DXVA_PicParams_H264& p = params_.pic;
  DXVA_Slice_H264_Long& l = long_[index];
  for (int j = 0; j < count; ++j) {
    const hvqCYuvPicture* ref = list0 != nullptr ? list0[j] : nullptr;
    if (ref == nullptr || !DxvaTagValid(ref->hw_tag)) return HVQ_FAIL(kDxvaKindNoSurface);
    const int surface = DxvaTagIndex(ref->hw_tag);
    int at = -1;
    for (int k = 0; k < 16 && at < 0; ++k) {
      // The slice entry needs the position in RefFrameList, not the surface number. Masking drops
      // the long-term mark: with a list of 0x04, 0x83, surface 3 is found at position 1.
      if (p.RefFrameList[k] != 0xFF && (p.RefFrameList[k] & 0x7F) == surface) at = k;
    }
    if (at < 0) return HVQ_FAIL(kDxvaKindNoSurface);
    if (raw != kDxvaRawShort && j < 32) l.RefPicList[0][j] = static_cast<uint8_t>(at);
  }
  return 0;
}

// Sends what StartPicture and Slice have filled in. When a call to the target fails, its code goes
// to hresult and the returned kind tells which stage gave up.
hvq::Result hvqCDxvaPicture::Submit(hvqIDxvaTarget* target, int raw, int mb_count, int32_t* hresult) {
  if (target == nullptr || unit_count_ < 1) return HVQ_FAIL(kDxvaKindUnit);
  params_.pic.CurrPic = static_cast<uint8_t>(surface_);
  int32_t hr = 0;
  for (int attempt = 1;; ++attempt) {
    hr = target->BeginFrame(surface_);
    // Only a pending answer is retried, with a sleep between attempts and a fixed limit; any other
    // answer leaves the loop at once. If the frame never began, EndFrame is not called.
    if (hr != kDxvaEPending || attempt == kDxvaBeginAttempts) break;
    plat::clock::sleep_ms(kDxvaPendingSleepMs);
  }
  if (hr < 0) {
    if (hresult) *hresult = hr;
    return HVQ_FAIL(kDxvaKindDevice);
  }
  const bool short_form = raw == kDxvaRawShort;
  struct Buffer {
    uint32_t type;
    const void* data;
    int64_t size;
  } buffers[4] = {
      {kDxvaBufPictureParams, &params_.pic, static_cast<int64_t>(sizeof params_.pic)},
      {kDxvaBufQmatrix, &params_.qm, static_cast<int64_t>(sizeof params_.qm)},
      {kDxvaBufBitstream, bitstream_.data(), used_},
      {kDxvaBufSliceControl, short_form ? static_cast<const void*>(short_) : static_cast<const void*>(long_),
       static_cast<int64_t>(unit_count_) *
           static_cast<int64_t>(short_form ? sizeof(DXVA_Slice_H264_Short) : sizeof(DXVA_Slice_H264_Long))},
  };
  hvq::Result r = 0;
  for (int i = 0; i < 4 && hvq::Succeeded(r); ++i) {
    const Buffer& b = buffers[i];
    // Both descriptor families are filled in step, and Execute below gets the one that fits the
    // target. Clearing first leaves the unused fields zero.
    descs9_[i] = {};
    descs11_[i] = {};
    descs9_[i].CompressedBufferType = descs11_[i].BufferType = b.type;
    descs9_[i].DataSize = descs11_[i].DataSize = static_cast<uint32_t>(b.size);
    descs9_[i].NumMBsInBuffer = descs11_[i].NumMBsInBuffer = static_cast<uint32_t>(mb_count);
    void* mem = nullptr;
    uint32_t size = 0;
    hr = target->GetBuffer(b.type, &mem, &size);
    if (hr < 0 || mem == nullptr) {
      r = HVQ_FAIL(kDxvaKindMemory);
      break;
    }
    // The buffer is handed back before leaving so that it does not stay held. hr still holds
    // GetBuffer's success code here, so a caller must judge by the returned kind, not by hresult.
    if (static_cast<int64_t>(size) < b.size) {
      target->ReleaseBuffer(b.type);
      r = HVQ_FAIL(kDxvaKindBufferSmall);
      break;
    }
    std::memcpy(mem, b.data, static_cast<size_t>(b.size));
    hr = target->ReleaseBuffer(b.type);
    if (hr < 0) r = HVQ_FAIL(kDxvaKindDevice);
  }
  bool ended = false;
  if (hvq::Succeeded(r)) {
    hr = target->Execute(target->is_d3d9() ? static_cast<const void*>(descs9_) : static_cast<const void*>(descs11_), 4);
    if (hr < 0) r = HVQ_FAIL(kDxvaKindDevice);
  }
  if (hvq::Succeeded(r)) {
    // Set before the call so that a failing EndFrame is not repeated in the clean-up below.
    ended = true;
    hr = target->EndFrame();
    if (hr < 0) r = HVQ_FAIL(kDxvaKindDevice);
  }
  if (hvq::Succeeded(r) && target->is_d3d9()) {
    hr = target->ExecuteStatus();
    if (hr < 0) r = HVQ_FAIL(kDxvaKindDevice);
  }
  if (hvq::Failed(r)) {
    // Stored before the clean-up, so the caller sees the first error; the result of the closing
    // EndFrame is dropped.
    if (hresult) *hresult = hr;
    if (!ended) target->EndFrame();
  }
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

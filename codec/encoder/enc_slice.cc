/*
 * Codes a range of macroblocks into slice NAL units and leaves per-macroblock data for deblocking,
 * rate control and later pictures. EncodeRange copies the header template, then has EncodeSliceNal
 * write one NAL unit at a time: header, slice data, end bits. EncodeMbs reports the last
 * macroblock it kept, and the next unit starts right behind it, so a range under a byte limit can
 * split into several units. Sizes, configuration, PPS, reference lists, rate control and planes
 * must be bound before coding, because both classes keep them as state between calls.
 */
#include "codec/encoder/enc_slice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/encoder/mode_decision.h"
#include "codec/encoder/sc_enc_slice.h"

#define HVQ_SITE_BASE 0xF200

namespace ns_avc {

namespace {

// The transcoding helper keeps a macroblock's hint as 46 words; the mode decision reads them as
// fields, in the same order (the 32-bit skip check is the last two words, low word first).
hvqEncHintRecord HintRecordOf(const hvqMbHint& h) {
  // The words fill up exactly: 7 single values, 4 counts, 32 candidate components, one word split
  // into two bytes and two words for the 32-bit value make 46.
  hvqEncHintRecord r;
  const uint16_t* w = h.word;
  r.cost_bits = w[0];
  r.kind_bits = w[1];
  r.search_bits = w[2];
  r.half_bits = w[3];
  r.quarter_bits = w[4];
  r.mv[0] = static_cast<int16_t>(w[5]);
  r.mv[1] = static_cast<int16_t>(w[6]);
  for (int i = 0; i < 4; ++i) r.candidate_count[i] = w[7 + i];
  // Candidates start at word 11, two components each. For example i = 2, j = 1, k = 1 reads word
  // 11 + 9 * 2 + 1 = 30, and the last component is word 42.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 2; ++k) r.candidates[i][j][k] = static_cast<int16_t>(w[11 + (i * 4 + j) * 2 + k]);
  r.unused[0] = static_cast<uint8_t>(w[43] & 0xff);
  r.unused[1] = static_cast<uint8_t>(w[43] >> 8);
  // The high word is widened to unsigned before the shift, so a value of 0x8000 or more does not
  // shift into the sign bit of an int.
  r.check_skip = static_cast<int32_t>(static_cast<uint32_t>(w[44]) | (static_cast<uint32_t>(w[45]) << 16));
  return r;
}

}  // namespace

// ---- the macroblock loop ----

hvqCEncSliceData* hvqCEncSliceData::Create(int screen_content, void* alloc_context,
                                           hvqCDeblock* deblock, uint32_t cpu_flags,
                                           hvq::Result* result) {
  hvqCEncSliceData* d = screen_content != 0
                             ? new (std::nothrow) hvqCScEncSliceData(alloc_context, deblock, cpu_flags)
                             : new (std::nothrow) hvqCEncSliceData(0, alloc_context, deblock, cpu_flags);
  // The constructor cannot report failure, so Init does the work that can fail. After a failure
  // the object is deleted and the caller gets null, with the reason in *result when it passed one.
  hvq::Result r = d != nullptr ? d->Init() : HVQ_FAIL(hvq::kObjectAlloc);
  if (hvq::Failed(r)) {
    delete d;
    d = nullptr;
  }
  if (result != nullptr) *result = r;
  return d;
}

hvqCEncSliceData::hvqCEncSliceData(int screen_content, void* alloc_context, hvqCDeblock* deblock,
                                   uint32_t cpu_flags)
    : alloc_context_(alloc_context),
      deblock_(deblock),
      cpu_flags_(cpu_flags),
      screen_content_(screen_content) {}

hvqCEncSliceData::~hvqCEncSliceData() = default;

hvq::Result hvqCEncSliceData::Init() {
  hvq::Result r = 0;
  // The encoder receives the address of ctx_ here and no later call hands it over again.
  // BeginSlice and BeginMb therefore fill ctx_ in place, and this object must stay at its address
  // while the encoder exists.
  encoder_.reset(hvqCMbEncoder::Create(alloc_context_, screen_content_ ? 1 : 0, cpu_flags_, &ctx_, &r));
  // A null encoder must surface as an error even if the factory left r at success, so a generic
  // allocation failure stands in then.
  if (encoder_ == nullptr) return hvq::Failed(r) ? r : HVQ_FAIL(hvq::kObjectAlloc);
  return 0;
}

// Sizes are in samples and the divisions truncate, so the coded size should be a multiple of 16:
// 1920x1088 gives 120x68 macroblocks. The slice data is addressed with width_mbs_, so this must
// run before the first slice.
hvq::Result hvqCEncSliceData::SetPictureSize(const hvqEncLayerConfig* config) {
  if (config == nullptr) return HVQ_FAIL(hvq::kNullArg);
  width_ = config->coded_width;
  height_ = config->coded_height;
  width_mbs_ = width_ / 16;
  height_mbs_ = height_ / 16;
  if (width_mbs_ < 1 || height_mbs_ < 1) return HVQ_FAIL(hvq::kSize);
  return encoder_->AllocLineBuffers(width_);
}

hvq::Result hvqCEncSliceData::BindConfiguration(const hvqEncLayerConfig* config) {
  if (config == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Only the pointer is kept, and the QP rules and BeginSlice read through it later, so the
  // configuration must outlive its use here.
  config_ = config;
  slice_mode_ = config->slices.slice_mode;
  max_slice_bytes_ = slice_mode_ == 2 ? config->slices.max_slice_bytes : 0;
  // The QP rule is picked once per configuration and called through the member pointer. BeginMb
  // also compares this pointer to know whether the adaptive offsets were part of the QP.
  mb_qp_rule_ = config->aq ? &hvqCEncSliceData::AdaptiveMbQp : &hvqCEncSliceData::PlainMbQp;
  // The searching decision takes the layer's levels and vector range.
  if (auto* d = dynamic_cast<hvqCModeDecision*>(encoder_->mode_decision())) return d->Configure(config);
  return 0;
}

// The PPS values are copied, so a changed PPS takes effect only after another call. cabac_ must
// agree with the PPS in the slice header, since SetupSliceData decides from that one whether to
// start the arithmetic coder.
void hvqCEncSliceData::BindPps(const hvqCPpsNal* pps) {
  cabac_ = pps->entropy_coding_mode_flag;
  // A PPS with scaling lists carries the encoder's weight matrices: quantise with them.
  scaling_matrix_ = pps->pic_scaling_matrix_present_flag != 0 ? 1 : 0;
  encoder_->SelectEntropyCoder(cabac_);
  chroma_qp_index_offset_ = pps->chroma_qp_index_offset;
  constrained_intra_pred_flag_ = pps->constrained_intra_pred_flag;
  transform_8x8_mode_flag_ = pps->transform_8x8_mode_flag;
}

// A count of 0 is accepted even with a null list. Each entry needs its three planes, because
// BeginSlice turns them into the addresses the macroblock encoder predicts from.
hvq::Result hvqCEncSliceData::BindList0(hvqCYuvPicture* const* list, int count) {
  if (count < 0 || count > kMaxRefs || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  for (int i = 0; i < count; ++i) {
    if (list[i] == nullptr || list[i]->y() == nullptr || list[i]->u() == nullptr ||
        list[i]->v() == nullptr) {
      return HVQ_FAIL(hvq::kNullArg);
    }
    list0_[i] = list[i];
  }
  list0_count_ = count;
  return 0;
}

// Source pictures parallel list 0 by index. Only luma is required here; chroma pointers are passed
// on as they are.
hvq::Result hvqCEncSliceData::BindSourceList(hvqCYuvPicture* const* list, int count) {
  if (count < 0 || count > kMaxRefs || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  for (int i = 0; i < count; ++i) {
    if (list[i] == nullptr || list[i]->y() == nullptr) return HVQ_FAIL(hvq::kNullArg);
    sources_[i] = list[i];
  }
  source_count_ = count;
  return 0;
}

// Gives the offset for cur_mb_, and 0 outside P slices, without the layer's bgd_ltr setting or
// without both analysis maps. The QP rule and BeginMb each call it for the same macroblock and
// need the same answer, so it depends only on state that stays fixed between the two calls.
int hvqCEncSliceData::BackgroundOffset() const {
  const bool on = slice_type_ == 0 && config_ != nullptr && config_->bgd_ltr &&
                  analysis_.background_flags != nullptr && analysis_.background_offsets != nullptr;
  return on && analysis_.background_flags[cur_mb_] ? analysis_.background_offsets[cur_mb_] : 0;
}

// Clamps to the intersection of the rate control's minimum, qp_max_, 51 and a window of -26 to +25
// around the slice QP. With slice QP 30, minimum 10 and qp_max_ 40 the range is 10 to 40.
int hvqCEncSliceData::PlainMbQp(int qp) const {
  const uint8_t* limits = rc_ != nullptr ? rc_->GetQpLimits() : nullptr;
  const int qmin = limits != nullptr ? limits[0] : 0;
  int lower = std::max(slice_qp_ - 26, qmin);
  if (lower < 0) lower = 0;
  const int upper = std::min({qp_max_, slice_qp_ + 25, 51});
  // std::clamp is undefined when the upper bound lies below the lower one, so the upper bound is
  // lifted. With a minimum of 45 and a qp_max_ of 40 the result is 45: the minimum wins.
  return std::clamp(qp + BackgroundOffset(), lower, std::max(lower, upper));
}

// Works like PlainMbQp with both limits shifted by the configuration and the macroblock's adaptive
// offset added. With slice QP 30, minimum 10 raised by 2 and qp_max_ 42 plus 3, the range is 12 to
// 45, so a QP of 40 with offset 7 ends at 45.
int hvqCEncSliceData::AdaptiveMbQp(int qp) const {
  const uint8_t* limits = rc_ != nullptr ? rc_->GetQpLimits() : nullptr;
  const int qmin = (limits != nullptr ? limits[0] : 0) + (config_ != nullptr ? config_->min_qp_raise : 0);
  const int qmax = qp_max_ + (config_ != nullptr ? config_->max_qp_delta : 0);
  int lower = std::max(slice_qp_ - 26, qmin);
  if (lower < 0) lower = 0;
  const int upper = std::min({qmax, slice_qp_ + 25, 51});
  const int aq = analysis_.aq_offsets != nullptr ? analysis_.aq_offsets[cur_mb_] : 0;
  return std::clamp(qp + BackgroundOffset() + aq, lower, std::max(lower, upper));
}

// Needs the range, rate control and planes set beforehand, and the rate control's StartSlice
// already done. It loads the slice-wide part of ctx_, builds the reference plane table and points
// the encoder at the first macroblock.
hvq::Result hvqCEncSliceData::BeginSlice(int slice_type, int slice_id, hvqCEncBitstream* bs) {
  if (bs == nullptr || planes_ == nullptr || rc_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  slice_type_ = slice_type;
  slice_id_ = slice_id;
  encoder_->sliceType = slice_type;
  encoder_->SetBitstream(bs);
  bs_ = bs;
  cur_mb_ = first_mb_;
  // This is the value WriteSliceHeader derived slice_qp_delta from, so the encoder's QP
  // prediction, seeded through qpPrev below, starts where a decoder's does.
  slice_qp_ = rc_->GetFrameQp();
  ctx_.width = static_cast<uint16_t>(width_);
  ctx_.height = static_cast<uint16_t>(height_);
  ctx_.transform_8x8_mode = static_cast<uint8_t>(transform_8x8_mode_flag_);
  ctx_.chroma_qp_offset = static_cast<int8_t>(chroma_qp_index_offset_);
  // The active count is at least 1, also for intra slices and an empty list.
  ctx_.num_ref_idx_active = static_cast<uint8_t>(slice_type == 0 && list0_count_ > 0 ? list0_count_ : 1);
  ctx_.slice_num = slice_id;
  ctx_.skipRun = 0;
  ctx_.qpPrev = static_cast<int8_t>(slice_qp_);
  ctx_.static_map = analysis_.static_map;
  // The background reference's capture flags (P slices of a layer with it on) and the picture
  // statistics' 8x8 SADs, both one entry per macroblock of the picture.
  ctx_.capture_flags = slice_type == 0 && config_ != nullptr && config_->bgd_ltr ? analysis_.background_flags : nullptr;
  ctx_.quadrant_activity = slice_type == 0 ? static_cast<const uint16_t (*)[4]>(analysis_.stats) : nullptr;
  // The side record is optional. One that covers fewer macroblocks than the picture is dropped by
  // the next check, as StoreMbData indexes it by picture macroblock number.
  mb_data_ = recon_ != nullptr ? static_cast<hvqEncMbDataRecord*>(recon_->side_info) : nullptr;
  if (mb_data_ != nullptr && mb_data_->count < width_mbs_ * height_mbs_) mb_data_ = nullptr;
  // The picture's references for the macroblock encoder.
  const int refs = slice_type == 0 ? list0_count_ : 0;
  for (int i = 0; i < refs; ++i) {
    const hvqCYuvPicture* p = list0_[i];
    hvqEncRefPlanes& rp = ref_planes_[i];
    rp = hvqEncRefPlanes();
    // The weighted reference is a picture of its own (the estimator's buffer, 32 samples of
    // border): its luma is read with its own stride, which need not be the reconstruction's.
    const bool weighted = i == 0 && luma_weighted_ && weighted_ != nullptr;
    rp.y = weighted ? weighted_->y() : p->y();
    // Chroma comes from the plain reference even when luma is weighted; only entry 0 can be
    // weighted.
    rp.u = p->u();
    rp.v = p->v();
    rp.luma_stride = weighted ? weighted_->luma_stride() : p->luma_stride();
    rp.chroma_stride = p->chroma_stride();
    if (weighted) {
      // Motion search reads the weighted plane; the prediction is made from the plain one.
      rp.luma_weighted = 1;
      rp.plain_y = p->y();
      rp.plain_stride = p->luma_stride();
      rp.luma_weight = luma_weight_;
      rp.luma_offset = luma_offset_;
      rp.luma_log2_denom = luma_log2_denom_;
    }
    // There may be fewer sources than references. The remaining entries keep the defaults from the
    // reset at the top of the loop rather than pointers of an earlier slice.
    if (i < source_count_) {
      rp.source_y = sources_[i]->y();
      rp.source_u = sources_[i]->u();
      rp.source_v = sources_[i]->v();
    }
  }
  frame_ = hvqEncFrameRecord();
  // The text bin follows the sequence's three bits (the layer's md_non_standard) in every
  // picture; the picture's own switch only keeps mode decision from making text macroblocks.
  if (config_ != nullptr) {
    frame_.text_bin = config_->md_non_standard != 0 ? 1u : 0u;
    frame_.text_mb = config_->md_non_standard != 0 && config_->frame_value_c != 1 ? 1u : 0u;
  }
  frame_.chroma_qp_offset = static_cast<int8_t>(chroma_qp_index_offset_);
  frame_.scaling_matrix = static_cast<uint32_t>(scaling_matrix_);
  // The table and frame_ are members, not locals, so the pointers handed to the encoder stay valid
  // while the macroblocks are coded.
  frame_.refs = refs > 0 ? ref_planes_ : nullptr;
  frame_.ref_count = refs;
  hvq::Result r = encoder_->SetFrame(&frame_);
  if (hvq::Failed(r)) return r;
  // The encoder's plane position starts at first_mb_ and afterwards moves by one AdvanceMb per
  // completed macroblock, which keeps it in step with cur_mb_.
  encoder_->BindMbPlanes(planes_, first_mb_, width_mbs_);
  BindMbAnalysis();
  return 0;
}

// Sets the addresses, hint and QP of cur_mb_; it does not advance anything, so the same macroblock
// can be begun again in a later unit. With 120 macroblocks per row, macroblock 130 is row 1,
// column 10: luma starts 16 lines down and 160 samples in, chroma 8 lines down and 80 samples in.
hvq::Result hvqCEncSliceData::BeginMb(int argument) {
  mb_row_ = cur_mb_ / width_mbs_;
  mb_col_ = cur_mb_ % width_mbs_;
  const int ys = recon_->luma_stride(), cs = recon_->chroma_stride();
  const int ss = source_->luma_stride(), scs = source_->chroma_stride();
  ctx_.mb.mb_x = static_cast<uint16_t>(mb_col_);
  ctx_.mb.mb_y = static_cast<uint16_t>(mb_row_);
  ctx_.recon[0] = recon_->y() + mb_row_ * 16 * ys + mb_col_ * 16;
  ctx_.recon[1] = recon_->u() + mb_row_ * 8 * cs + mb_col_ * 8;
  ctx_.recon[2] = recon_->v() + mb_row_ * 8 * cs + mb_col_ * 8;
  ctx_.recon_stride = ys;
  ctx_.src_luma = source_->y() + mb_row_ * 16 * ss + mb_col_ * 16;
  ctx_.src_chroma[0] = source_->u() + mb_row_ * 8 * scs + mb_col_ * 8;
  ctx_.src_chroma[1] = source_->v() + mb_row_ * 8 * scs + mb_col_ * 8;
  ctx_.src_stride = ss;
  // With a hint the current MB's block and record move along (copied into the decision's form:
  // the helper's records are laid out as the decoder keeps them).
  if (hint_blocks_ != nullptr && hint_records_ != nullptr) {
    const hvqMbRecord& b = hint_blocks_[cur_mb_];
    hint_block_ = hvqEncHintBlock();
    hint_block_.type = b.type;
    hint_block_.intra16_mode = b.intra16x16_mode;
    hint_block_.chroma_mode = b.chroma_mode;
    std::memcpy(hint_block_.intra4_modes, b.intra_modes, sizeof(hint_block_.intra4_modes));
    for (int i = 0; i < 16; ++i) {
      hint_block_.mv[i][0] = b.mv[i].x;
      hint_block_.mv[i][1] = b.mv[i].y;
    }
    // The target is unsigned, so a negative index, which means no reference, becomes 0 instead of
    // wrapping to a large one. Just the first of the block's indices is carried over.
    hint_block_.ref_index = static_cast<uint8_t>(b.ref_idx[0] < 0 ? 0 : b.ref_idx[0]);
    hint_record_ = HintRecordOf(hint_records_[cur_mb_]);
    ctx_.hint_block = &hint_block_;
    ctx_.hint_record = &hint_record_;
  } else {
    // Both pointers are cleared so that a hint from an earlier macroblock cannot be taken for this
    // one.
    ctx_.hint_block = ctx_.hint_record = nullptr;
  }
  int qp = slice_qp_;
  // qp enters as the slice QP and the rate control may replace it through the pointer; the bound
  // rule then adds the offsets and clamps.
  const hvq::Result r = rc_->StartMb(slice_index_, static_cast<uint32_t>(cur_mb_), &qp, bs_);
  (void)argument;
  if (hvq::Failed(r)) return r;
  planes_->qp[cur_mb_] = static_cast<uint8_t>((this->*mb_qp_rule_)(qp));
  // The rate control learns the QP it asked for, without the analysis offsets.
  qp_offset_used_ = BackgroundOffset();
  // The offsets are summed exactly as the QP rule added them, so CompleteMb can subtract them
  // again. The plain rule does not use the adaptive map, hence the comparison.
  if (mb_qp_rule_ == &hvqCEncSliceData::AdaptiveMbQp && analysis_.aq_offsets != nullptr) {
    qp_offset_used_ += analysis_.aq_offsets[cur_mb_];
  }
  return 0;
}

// Stops short of the end-of-slice flag, the rate control's EndMb and the step to the next
// macroblock. EncodeMbs relies on this in slice mode 2, where it may still take the macroblock
// back.
hvq::Result hvqCEncSliceData::EncodeOneMb(int slice_type) {
  hvq::Result r = BeginMb(0);
  if (hvq::Failed(r)) return r;
  encoder_->InitMbContext();
  r = encoder_->EncodeMb(slice_type);
  if (hvq::Succeeded(r)) r = encoder_->FinishMb();
  return r;
}

// With CABAC a flag follows each macroblock, 0 while more follow and 1 after the last. CAVLC has
// no such flag, so nothing is written and the call succeeds.
hvq::Result hvqCEncSliceData::EndOfSliceFlag(int last) {
  return cabac_ ? encoder_->syntax()->WriteEndOfSlice(last) : 0;
}

hvq::Result hvqCEncSliceData::EncodeMbs(hvqCYuvPicture* recon, hvqCYuvPicture* source,
                                        int slice_type, int slice_id, hvqCEncBitstream* bs) {
  if (recon == nullptr || source == nullptr) return HVQ_FAIL(hvq::kNullArg);
  source_ = source;
  recon_ = recon;
  hvq::Result r = BeginSlice(slice_type, slice_id, bs);
  if (hvq::Failed(r)) return r;
  // Keeps the end of the request, because last_mb_ doubles as the result and is lowered when a
  // unit closes early.
  const int range_last = last_mb_;
  if (slice_mode_ == 0 || slice_mode_ == 1) {
    // Without a size limit the whole range becomes one unit. The flag has to be written before
    // CompleteMb, which moves cur_mb_ on and would spoil the comparison with range_last.
    for (cur_mb_ = first_mb_; cur_mb_ <= range_last;) {
      r = EncodeOneMb(slice_type);
      if (hvq::Succeeded(r)) r = EndOfSliceFlag(cur_mb_ == range_last ? 1 : 0);
      if (hvq::Succeeded(r)) r = CompleteMb(bs);
      if (hvq::Failed(r)) return r;
    }
  } else if (slice_mode_ == 2) {
    // The limit is computed in 64 bits so the multiplication cannot overflow; 1200 bytes give 9600
    // bits. A negative size counts as 0.
    const uint64_t limit_bits = 8ull * static_cast<uint64_t>(max_slice_bytes_ > 0 ? max_slice_bytes_ : 0);
    uint32_t restore = bs->BitPosition();
    for (cur_mb_ = first_mb_; cur_mb_ <= range_last;) {
      // In CAVLC a skipped macroblock may change only this run and write no bits, so rewinding the
      // bitstream alone would not undo it.
      const int32_t skip_before = ctx_.skipRun;
      r = EncodeOneMb(slice_type);
      if (hvq::Failed(r)) return r;
      const uint32_t bits = rc_->GetSliceBits(slice_index_, bs);
      // The unit's first macroblock always stays, so every unit makes progress.
      if (cur_mb_ > first_mb_ && bits > limit_bits) {
        // The macroblock that crossed the limit is withdrawn from the bitstream, the arithmetic
        // coder and the skip run, and is coded afresh as the first of the next unit. In a range
        // from 0 with a 9600-bit limit, if macroblock 40 brings the slice to 9700 bits, last_mb_
        // becomes 39 and the next unit starts at 40.
        bs->Rewind(restore);
        if (cabac_) encoder_->syntax()->RestoreState();
        ctx_.skipRun = skip_before;
        r = EndOfSliceFlag(1);
        if (hvq::Failed(r)) return r;
        last_mb_ = cur_mb_ - 1;
        break;
      }
      // The restore point lies before the end-of-slice flag. Going back to it also removes the 0
      // written after this macroblock, so that a 1 can take its place if the unit has to end here.
      restore = bs->BitPosition();
      if (cabac_) encoder_->syntax()->SaveState();
      r = EndOfSliceFlag(cur_mb_ == range_last ? 1 : 0);
      if (hvq::Succeeded(r)) r = CompleteMb(bs);
      if (hvq::Failed(r)) return r;
    }
    if (cur_mb_ > range_last) last_mb_ = range_last;
  } else {
    return HVQ_FAIL(kEncSliceMode);
  }
  // Skipped macroblocks at the end of a CAVLC slice exist only as a count so far. Without this
  // last run a decoder would not learn of them.
  if (!cabac_ && ctx_.skipRun > 0) {
    r = encoder_->WriteSkipRun();
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

hvq::Result hvqCEncSliceData::CompleteMb(hvqCEncBitstream* bs) {
  // The analysis offsets are taken out again: with a rate control QP of 30, a background offset of
  // -2 and an adaptive offset of 3, the macroblock is coded at 31 and 30 is reported.
  const hvq::Result r =
      rc_->EndMb(slice_index_, static_cast<uint32_t>(cur_mb_), planes_->qp[cur_mb_] - qp_offset_used_, bs);
  if (hvq::Failed(r)) return r;
  // These three steps read the entries of cur_mb_, so the index moves only after them.
  MbStrength();
  StoreMbData();
  CountMb();
  encoder_->AdvanceMb();
  ++cur_mb_;
  return 0;
}

// Gathers what the edge strengths depend on, namely coefficients and references per block, and has
// the deblocker compute them. This happens right after coding, while ctx_ still holds this
// macroblock's transform size and luma pattern.
void hvqCEncSliceData::MbStrength() {
  if (deblock_ == nullptr || deblock_->mode() == hvqCDeblock::kOff || coded_ == nullptr ||
      ref_pic_ == nullptr) {
    return;
  }
  const int mb = cur_mb_;
  const int type = planes_->mb_type[mb];
  // An 8x8 transform block with coefficients counts for its four 4x4 blocks.
  const int t8 = type <= MB_P_8x8_REF0 && ctx_.cbp_luma != 0 ? ctx_.transform8x8 : 0;
  uint32_t coded = 0;
  // Bit k stands for 4x4 block k, four blocks to a row from the lowest bit up.
  for (int k = 0; k < 16; ++k) coded |= (planes_->nz_count[mb][k] != 0 ? 1u : 0u) << k;
  if (t8) {
    for (int q = 0; q < 4; ++q) {
      // The mask 0x33 covers blocks 0, 1, 4 and 5, the top left 8x8 block; the shifts of 2, 8 and
      // 10 give 0xCC, 0x3300 and 0xCC00. If just block 4 has coefficients, coded goes from 0x0010
      // to 0x0033.
      const uint32_t quad = 0x33u << ((q >> 1) * 8 + (q & 1) * 2);
      if (coded & quad) coded |= quad;
    }
  }
  coded_[mb] = static_cast<uint16_t>(coded);
  for (int q = 0; q < 4; ++q) {
    const int r = planes_->ref_idx[mb][q];
    // Pictures are stored instead of indices, because H.264 edge strength asks whether two blocks
    // use different reference pictures. Intra blocks and indices outside the list get null.
    ref_pic_[4 * mb + q] =
        !IsIntraMb(type) && r >= 0 && r < list0_count_ ? static_cast<const void*>(list0_[r]) : nullptr;
  }
  const hvqStrengthInputs in{planes_, coded_, ref_pic_};
  // Edges between the slice NAL units of this job are filtered unless the layer keeps slice
  // edges unfiltered (idc 2).
  deblock_->CalcMbStrength(mb, mb_row_, in, t8, mb_col_, deblock_->idc(mb) == 2 ? first_mb_ : job_first_);
}

void hvqCEncSliceData::StoreMbData() {
  // What later pictures read of this one as their reference: its macroblock types, first
  // reference indices and first vectors (the background reference looks for motion there).
  if (mb_data_ == nullptr) return;
  const int mb = cur_mb_;
  const int type = planes_->mb_type[mb];
  const bool intra = IsIntraMb(type);
  if (mb_data_->mb_type != nullptr) mb_data_->mb_type[mb] = static_cast<uint8_t>(type);
  if (mb_data_->ref_idx != nullptr) {
    // Intra macroblocks and negative indices are stored as 0xFF, which no valid list index
    // reaches; an intra macroblock's vector is stored as zero.
    mb_data_->ref_idx[mb] = static_cast<uint8_t>(intra || planes_->ref_idx[mb][0] < 0 ? 0xFF : planes_->ref_idx[mb][0]);
  }
  if (mb_data_->mv != nullptr) mb_data_->mv[mb] = intra ? hvqMv{} : planes_->mv[mb][0];
}

void hvqCEncSliceData::CountMb() {
  if (!count_enabled_ || counters_ == nullptr) return;
  ++counters_->words[3];
  const int type = planes_->mb_type[cur_mb_];
  if (type < 8 || type > 12) ++counters_->words[4];
  // Types 0 to 14 have a counter each in words 6 to 20, so type 9 adds to word 15. The bounds
  // check keeps other types from touching foreign words.
  if (type >= 0 && type <= 14) ++counters_->words[6 + type];
}

// ---- the slice encoder ----

hvqCEncSlice* hvqCEncSlice::Create(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template,
                                   void* alloc_context, int screen_content, uint32_t cpu_flags,
                                   const hvqCNalHdrWriter* nal_template, hvq::Result* result) {
  hvqCEncSlice* s = screen_content != 0
                        ? new (std::nothrow) hvqCScEncSlice(deblock, header_template, alloc_context, cpu_flags, nal_template)
                        : new (std::nothrow) hvqCEncSlice(deblock, header_template, alloc_context, 0, cpu_flags,
                                                          nal_template);
  const hvq::Result r = s != nullptr ? s->Init() : HVQ_FAIL(hvq::kObjectAlloc);
  if (hvq::Failed(r)) {
    delete s;
    s = nullptr;
  }
  if (result != nullptr) *result = r;
  return s;
}

// The two templates and the deblocker are borrowed and must outlive this object. The header
// template is read anew by each EncodeRange, so the caller can change it between pictures.
hvqCEncSlice::hvqCEncSlice(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template,
                           void* alloc_context, int screen_content, uint32_t cpu_flags,
                           const hvqCNalHdrWriter* nal_template)
    : alloc_context_(alloc_context),
      deblock_(deblock),
      nal_template_(nal_template),
      template_(header_template),
      screen_content_(screen_content),
      cpu_flags_(cpu_flags) {}

hvqCEncSlice::~hvqCEncSlice() { Release(); }

// Can be repeated, since it first drops what an earlier call made. It ends with all three helpers
// or with none, and initialised_ is set only in the first case.
hvq::Result hvqCEncSlice::Init() {
  Release();
  hvq::Result r = 0;
  data_.reset(hvqCEncSliceData::Create(screen_content_, alloc_context_, deblock_, cpu_flags_, &r));
  header_.reset(new (std::nothrow) hvqCSliceHdrWriter());
  counters_.reset(hvqCEncCollector::Create());
  if (data_ == nullptr || header_ == nullptr || counters_ == nullptr) {
    Release();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  initialised_ = 1;
  return 0;
}

void hvqCEncSlice::Release() {
  data_.reset();
  header_.reset();
  counters_.reset();
  initialised_ = 0;
}

hvq::Result hvqCEncSlice::SetPictureSize(const hvqEncLayerConfig* config) {
  if (!initialised_) return HVQ_FAIL(hvq::kNotReady);
  return data_->SetPictureSize(config);
}

hvq::Result hvqCEncSlice::BindConfiguration(const hvqEncLayerConfig* config) {
  if (!initialised_) return HVQ_FAIL(hvq::kNotReady);
  return data_->BindConfiguration(config);
}

// Takes the PPS the header template points to at this moment, so the template must be filled in
// first and this call repeated when its PPS changes.
hvq::Result hvqCEncSlice::BindPps() {
  if (!initialised_) return HVQ_FAIL(hvq::kNotReady);
  if (template_ == nullptr || template_->pps == nullptr) return HVQ_FAIL(kEncSliceNoPps);
  data_->BindPps(template_->pps);
  return 0;
}

// which 1 fills list 0; other values fill the source list.
hvq::Result hvqCEncSlice::BindRefList(hvqCYuvPicture* const* list, int count, int which) {
  if (count < 0 || count > 16 || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  hvqCYuvPicture** into = which == 1 ? list0_ : sources_;
  for (int i = 0; i < count; ++i) {
    const hvqCYuvPicture* p = list[i];
    if (p == nullptr) return HVQ_FAIL(hvq::kNullArg);
    // Only pictures with ref_state 2 must have their planes here. Others pass, but for P slices
    // SetupSliceData hands the lists to BindList0 and BindSourceList, which check the planes
    // regardless of state.
    if (p->ref_state == 2 &&
        (p->y() == nullptr || p->u() == nullptr || p->v() == nullptr ||
         (which == 1 && p->side_info == nullptr))) {
      return HVQ_FAIL(hvq::kNullArg);
    }
    into[i] = list[i];
  }
  (which == 1 ? list0_count_ : source_count_) = static_cast<uint8_t>(count);
  return 0;
}

hvq::Result hvqCEncSlice::BindWeightedRef(hvqCYuvPicture* picture, int flag) {
  weighted_flag_ = flag;
  weighted_ = picture;
  // The weights are read from the header template, so they have to be decided before this call.
  // SetupSliceData repeats the test on the copied header.
  if (template_ != nullptr && template_->weights.luma_weight_l0_flag[0] &&
      (picture == nullptr || picture->y() == nullptr)) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  return 0;
}

// first and last are both inclusive. The data object is used without a check, so Init must have
// succeeded before.
void hvqCEncSlice::SetFrame(int index, const hvqEncSliceSummary& summary, unsigned first,
                            unsigned last, hvqCRateCtrlBase* rc, hvqEncMbPlanes* planes) {
  index_ = index;
  summary_ = summary;
  range_ = ns_util::hvq_pair_t<unsigned>(first, last);
  rc_ = rc;
  data_->SetRateControl(rc);
  data_->SetPlanes(planes);
  data_->SetSliceIndex(index);
}

hvq::Result hvqCEncSlice::EncodeRange(hvqCYuvPicture* source, hvqCYuvPicture* recon,
                                      hvqCEncBitstream* bs) {
  if (!initialised_) return HVQ_FAIL(hvq::kNotReady);
  // Entries behind the slices made are not coded; the summary's count tells them apart, so a
  // picture of one macroblock, whose only range is (0, 0), is coded.
  if (index_ >= summary_.count || range_.first > range_.second) return 0;
  if (template_ == nullptr || bs == nullptr || rc_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *header_ = *template_;
  // The counters cover one EncodeRange call; word 0 ends up as the number of slice NAL units
  // written.
  for (auto& w : counters_->words) w = 0;
  const unsigned end = range_.second;
  // Recorded before the loop because range_.first moves with each unit, while deblocking needs the
  // start of the whole job to filter across the units inside it.
  data_->SetJobFirst(static_cast<int>(range_.first));
  for (unsigned first = range_.first;;) {
    range_.first = first;
    const hvq::Result r = EncodeSliceNal(source, recon, bs);
    if (hvq::Failed(r)) return r;
    ++counters_->words[0];
    // The loop ends once a unit reaches the end of the range. For the range 0 to 99 with units
    // ending at 39, 80 and 99, the units start at 0, 40 and 81. Each unit keeps at least one
    // macroblock, so the start moves forward every time.
    if (static_cast<unsigned>(last_written_) >= end) break;
    first = static_cast<unsigned>(last_written_) + 1;
  }
  return 0;
}

// The NAL header fields come from the NAL template when there is one, otherwise from the slice
// header.
hvq::Result hvqCEncSlice::WriteSliceHeader(int first_mb, hvqCEncBitstream* bs) {
  if (header_->pps == nullptr || header_->sps == nullptr) return HVQ_FAIL(kEncSliceNoPps);
  hvqCNalHdrWriter nal;
  nal.nal_ref_idc = nal_template_ != nullptr ? nal_template_->nal_ref_idc : header_->nal_ref_idc;
  nal.nal_unit_type = nal_template_ != nullptr ? nal_template_->nal_unit_type : header_->nal_unit_type;
  hvq::Result r = nal.Write(bs);
  if (hvq::Failed(r)) return r;
  header_->first_mb_in_slice = first_mb;
  // A frame QP of 30 with pic_init_qp_minus26 equal to 2 gives a delta of 2. SetupSliceData uses
  // this field to start the arithmetic coder, so the header must be written first.
  header_->slice_qp_delta = rc_->GetFrameQp() - header_->pps->pic_init_qp_minus26 - 26;
  return header_->Write(bs);
}

hvq::Result hvqCEncSlice::SetupSliceData(int slice_type, hvqCEncBitstream* bs) {
  hvqCEncSliceData& d = *data_;
  hvq::Result r = 0;
  if (slice_type == 0) {
    r = d.BindList0(list0_, list0_count_);
    if (hvq::Succeeded(r)) r = d.BindSourceList(sources_, source_count_);
    if (hvq::Failed(r)) return r;
    // Weighting needs both the PPS flag and the luma flag of entry 0; other entries are not looked
    // at.
    const int weighted = header_->pps->weighted_pred_flag && header_->weights.luma_weight_l0_flag[0];
    if (weighted && (weighted_ == nullptr || weighted_->y() == nullptr)) return HVQ_FAIL(hvq::kNullArg);
    d.BindWeightedRef(weighted_, weighted);
    d.SetLumaWeight(header_->weights.luma_weight_l0[0], header_->weights.luma_offset_l0[0],
                    header_->weights.luma_log2_weight_denom);
  }
  d.SetCounters(counters_.get());
  d.EnableCounters(0);
  d.SetRange(static_cast<int>(range_.first), static_cast<int>(range_.second));
  if (header_->pps->entropy_coding_mode_flag) {
    // Rebuilds the slice QP from the written fields, as a decoder does: 2 + 26 + 2 + 52 is 82, and
    // modulo 52 that is 30. The added 52 keeps a small negative sum from giving a negative
    // remainder.
    const int qp = (header_->pps->pic_init_qp_minus26 + 26 + header_->slice_qp_delta + 52) % 52;
    bs->AlignWithOnes();  // cabac_alignment_one_bit
    d.mb_encoder()->SetBitstream(bs);
    r = d.mb_encoder()->StartSlice(slice_type == 2 ? 3 : header_->cabac_init_idc, qp);
  }
  return r;
}

// Writes one unit in a fixed order: the rate control opens the slice before the header asks it for
// the QP, and it closes the slice before the end bits are written.
hvq::Result hvqCEncSlice::EncodeSliceNal(hvqCYuvPicture* source, hvqCYuvPicture* recon,
                                         hvqCEncBitstream* bs) {
  // Slice types 5 to 9 repeat 0 to 4 with the promise that the whole picture has that type, so 7
  // is handled as 2.
  const int slice_type = header_->slice_type % 5;
  hvq::Result r = rc_->StartSlice(slice_type, index_, range_.first, range_.second, bs);
  if (hvq::Succeeded(r)) r = WriteSliceHeader(static_cast<int>(range_.first), bs);
  if (hvq::Succeeded(r)) r = SetupSliceData(slice_type, bs);
  if (hvq::Succeeded(r)) {
    // The slice id is the first macroblock number plus one, which differs between the units of a
    // picture and is not 0.
    r = data_->EncodeMbs(recon, source, slice_type, static_cast<int>(range_.first) + 1, bs);
  }
  if (hvq::Succeeded(r)) r = rc_->EndSlice(slice_type, index_, bs);
  if (hvq::Failed(r)) return r;
  if (header_->pps->entropy_coding_mode_flag) {
    // The coder's flush wrote the stop bit.
    bs->AlignWithZeros();
    bs->Flush();
    r = bs->PushBitPos();
  } else {
    r = WriteTrailingBits(bs);
  }
  if (hvq::Failed(r)) return r;
  // In slice mode 2 this can lie before range_.second; EncodeRange continues from here.
  last_written_ = data_->last_mb();
  summary_.zero_b = last_written_;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

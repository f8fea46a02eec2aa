#include "codec/transcode/trc_slice_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/avc/mb_decoder_parts.h"
#include "codec/transcode/trc_background.h"
#include "codec/transcode/trc_output.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x4800

namespace ns_avc {

namespace {

constexpr uint32_t kKindSliceOverrun = 128;  // 0xFF80: a slice would overrun its writer
constexpr uint32_t kKindSliceNoParams = 129; // 0xFF7F: no parameter sets
constexpr uint32_t kKindSliceAlloc = 18;     // 0xFFEE

// The screen-content macroblock decoder with the worker's per-macroblock steps: NextMb when a
// macroblock is entered, EndMb once it is decoded.
class TrcMbDecoder : public hvqCScMbDecoder {
 public:
  static TrcMbDecoder* Make(hvqMbInfoPlanes* planes, uint32_t cpu_flags, hvqCTrcScSliceData* owner) {
    if (planes == nullptr) return nullptr;
    auto* d = new (std::nothrow) TrcMbDecoder(planes, owner);
    if (d == nullptr) return nullptr;
    if (hvq::Failed(d->CreateParts(cpu_flags, true)) || hvq::Failed(d->CreateTextReaders())) {
      delete d;
      return nullptr;
    }
    return d;
  }
  hvq::Result PositionMb(hvqDecSliceRec& s, int mb) override {
    const hvq::Result r = hvqCScMbDecoder::PositionMb(s, mb);
    if (hvq::Succeeded(r)) owner_->NextMb(mb);
    return r;
  }
  void EndMb(const hvqDecSliceRec& s, int mb) override {
    hvqCScMbDecoder::EndMb(s, mb);
    owner_->EndMb(mb);
  }
  int intra16_mode() { return parts().i16_mode; }
  const hvqMbInfoPlanes& input_planes() const { return planes_; }

 private:
  TrcMbDecoder(hvqMbInfoPlanes* planes, hvqCTrcScSliceData* owner) : hvqCScMbDecoder(planes), owner_(owner) {}
  hvqCTrcScSliceData* owner_;
};

uint32_t* StaticMapOf(const hvqCYuvPicture* p) {
  const auto* info = p != nullptr ? static_cast<const hvqScPictureInfo*>(p->sc_info) : nullptr;
  return info != nullptr ? reinterpret_cast<uint32_t*>(info->mb_info) : nullptr;
}

hvqTrcPlanes PlanesOf(const hvqCYuvPicture* p) {
  return {{p->y(), p->u(), p->v()}, p->luma_stride(), p->chroma_stride()};
}

}  // namespace

hvqCTrcScSliceData::hvqCTrcScSliceData(void* alloc_context, uint32_t cpu_flags, hvqCDeblock* deblock)
    : alloc_context_(alloc_context), cpu_flags_(cpu_flags), decode_deblock_(deblock) {}

hvqCTrcScSliceData* hvqCTrcScSliceData::Create(hvqMbInfoPlanes* planes, void* alloc_context, uint32_t cpu_flags,
                                               int mode, hvqCDeblock* deblock, hvq::Result* result) {
  (void)mode;  // the worker is always the screen-content decoder
  if (result != nullptr) *result = 0;
  if (planes == nullptr) {
    if (result != nullptr) *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  auto* s = new (std::nothrow) hvqCTrcScSliceData(alloc_context, cpu_flags, deblock);
  if (s == nullptr) {
    if (result != nullptr) *result = HVQ_FAIL(kKindSliceAlloc);
    return nullptr;
  }
  s->dec_planes_ = planes;
  s->mb_.reset(TrcMbDecoder::Make(planes, cpu_flags, s));
  hvq::Result r = s->mb_ ? s->CreateObjects() : HVQ_FAIL(kKindSliceAlloc);
  if (hvq::Failed(r)) {
    delete s;
    if (result != nullptr) *result = r;
    return nullptr;
  }
  return s;
}

hvqCTrcScSliceData::~hvqCTrcScSliceData() {
  ReleaseObjects();
  ns_util::AlignedFree(own_modes_);
}

// ---------------------------------------------------------------- decoding side

hvq::Result hvqCTrcScSliceData::SetTargetPicture(hvqCYuvPicture* picture) {
  const hvq::Result r = hvqCScDecSliceData::SetTargetPicture(picture);
  if (hvq::Failed(r)) return r;
  decoded_ = picture;
  static_map_ = StaticMapOf(picture);
  cur_static_ = nullptr;
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetReferences(hvqCYuvPicture* const* list, int count) {
  const hvq::Result r = hvqCScDecSliceData::SetReferences(list, count);
  if (hvq::Failed(r)) return r;
  ref_static_count_ = count;
  for (int k = 0; k < count; ++k) ref_static_[k] = StaticMapOf(list[k]);
  for (int k = count; k < 32; ++k) ref_static_[k] = nullptr;
  return 0;
}

hvq::Result hvqCTrcScSliceData::CreateObjects() {
  header_.reset(new (std::nothrow) hvqCSliceHdrWriter());
  nal_.reset(new (std::nothrow) hvqCNalHdrWriter());
  compositor_.reset(new (std::nothrow) hvqCTrcCompositor());
  hvq::Result r = 0;
  if (header_ && nal_ && compositor_) {
    encoder_.reset(hvqCTrcScMbEncoder::Create(alloc_context_, cpu_flags_, &ctx_, &r));
  }
  if (!header_ || !nal_ || !compositor_ || !encoder_) {
    ReleaseObjects();
    return HVQ_FAIL(kKindSliceAlloc);
  }
  return 0;
}

void hvqCTrcScSliceData::ReleaseObjects() {
  encoder_.reset();
  compositor_.reset();
  nal_.reset();
  header_.reset();
}

void hvqCTrcScSliceData::NextMb(int mb) {
  cur_static_ = static_map_ != nullptr && mb >= 0 && mb < dec_mb_count_ ? static_map_ + mb : nullptr;
  for (int k = 0; k < ref_static_count_; ++k) {
    cur_ref_static_[k] = ref_static_[k] != nullptr && mb >= 0 && mb < dec_mb_count_ ? ref_static_[k] + mb : nullptr;
  }
}

void hvqCTrcScSliceData::EndMb(int mb) {
  if (mb < 0 || mb >= dec_mb_count_ || dec_planes_ == nullptr) return;
  const hvqMbInfoPlanes& p = *dec_planes_;
  const int type = p.mb_type[mb];
  if (intra16_modes_ != nullptr && chroma_modes_ != nullptr) {
    const bool intra = type >= MB_I_4x4 && type <= MB_I_8x8;
    intra16_modes_[mb] =
        type == MB_I_16x16 ? static_cast<uint8_t>(static_cast<TrcMbDecoder*>(mb_.get())->intra16_mode()) : 0;
    chroma_modes_[mb] = intra ? p.chroma_mode[mb] : 0;
  }
  if (cur_static_ == nullptr) return;
  const int ref = p.ref_idx[mb][0] < 0 ? 0 : p.ref_idx[mb][0];
  const uint32_t* ref_map = ref < ref_static_count_ ? ref_static_[ref] : nullptr;
  const int w = dec_width_mbs_ > 0 ? dec_width_mbs_ : 1;
  *cur_static_ = StaticFlagOf(type, static_hint_, ref_map, dec_width_mbs_, dec_height_mbs_, mb % w, mb / w,
                              p.mv[mb][0].x, p.mv[mb][0].y);
}

hvq::Result hvqCTrcScSliceData::SetPictureSize(const hvqDecPictureState& state) {
  const hvq::Result r = hvqCScDecSliceData::SetPictureSize(state);
  if (hvq::Failed(r)) return r;
  dec_width_mbs_ = state.mb_width;
  dec_height_mbs_ = state.mb_height;
  const bool shared = intra16_modes_ != nullptr && intra16_modes_ != own_modes_;
  if (!shared || state.mb_count > dec_mb_count_) {
    ns_util::AlignedFree(own_modes_);
    own_modes_ = nullptr;
    intra16_modes_ = chroma_modes_ = nullptr;
    if (state.mb_count > 0) {
      own_modes_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(2 * int64_t{state.mb_count}, 0, 0));
      if (own_modes_ == nullptr) {
        dec_mb_count_ = 0;
        return HVQ_FAIL(hvq::kBufferAlloc);
      }
      intra16_modes_ = own_modes_;
      chroma_modes_ = own_modes_ + state.mb_count;
    }
  }
  dec_mb_count_ = state.mb_count;
  return 0;
}

hvq::Result hvqCTrcScSliceData::DecodeSliceData(hvqDecSliceRec& s) {
  const hvq::Result r = hvqCScDecSliceData::DecodeSliceData(s);
  cur_static_ = nullptr;
  return r;
}

// ---------------------------------------------------------------- per canvas and picture

hvq::Result hvqCTrcScSliceData::SetCanvas(const hvqTrcCanvasLayout& l) {
  if (l.width_mbs < 1 || l.height_mbs < 1 || l.left < 0 || l.right < 0 || l.top < 0 || l.bottom < 0 ||
      l.input_width_mbs < 1 || l.input_height_mbs < 1 || l.left + l.input_width_mbs + l.right != l.width_mbs ||
      l.top + l.input_height_mbs + l.bottom != l.height_mbs) {
    return HVQ_FAIL(hvq::kSize);
  }
  if (!encoder_) return HVQ_FAIL(hvq::kNotInitialised);
  if (l.width_mbs != layout_.width_mbs || encoder_->lineWidth < l.width_mbs * 16) {
    const hvq::Result r = encoder_->AllocLineBuffers(l.width_mbs * 16);
    if (hvq::Failed(r)) return r;
  }
  // A slice job's steps: the margin slices, a left margin, and per input row its macroblocks
  // and the margins after them.
  const int steps = 2 * l.input_height_mbs + 4;
  if (steps > step_capacity_) {
    std::unique_ptr<hvqTrcSliceStep[]> s(new (std::nothrow) hvqTrcSliceStep[static_cast<size_t>(steps)]);
    if (!s) return HVQ_FAIL(hvq::kBufferAlloc);
    steps_ = std::move(s);
    step_capacity_ = steps;
  }
  layout_ = l;
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetBitstream(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs_ = bs;
  if (encoder_) encoder_->SetBitstream(bs);
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetParamSets(const hvqCSpsWriter* sps, const hvqCPpsWriter* pps) {
  if (sps == nullptr || pps == nullptr) return HVQ_FAIL(kKindSliceNoParams);
  if (!encoder_) return HVQ_FAIL(hvq::kNotInitialised);
  sps_ = sps;
  pps_ = pps;
  header_->sps = sps;
  header_->pps = pps;
  encoder_->SelectEntropyCoder(pps->entropy_coding_mode_flag);
  ctx_.chroma_qp_offset = static_cast<int8_t>(pps->chroma_qp_index_offset);
  ctx_.transform_8x8_mode = static_cast<uint8_t>(pps->transform_8x8_mode_flag);
  frame_.chroma_qp_offset = static_cast<int8_t>(pps->chroma_qp_index_offset);
  // The output PPS carries no scaling lists: flat quantisation.
  frame_.scaling_matrix = pps->pic_scaling_matrix_present_flag != 0 ? 1u : 0u;
  constrained_intra_ = pps->constrained_intra_pred_flag;
  ctx_.mb.constrained_intra_pred = static_cast<uint8_t>(constrained_intra_);
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetEncodeParams(const hvqTrcEncParams& params) {
  params_ = params;
  reuse_switch_ = params.reuse != 0 ? 1 : 0;
  if (encoder_) {
    encoder_->extraSwitch[0] = static_cast<uint32_t>(params.switch_a);
    encoder_->extraSwitch[1] = static_cast<uint32_t>(params.switch_b);
  }
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetOutputPlanes(hvqEncMbPlanes* planes) {
  if (planes == nullptr) return HVQ_FAIL(hvq::kNullArg);
  out_planes_ = planes;
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetReconPicture(hvqCYuvPicture* picture) {
  if (picture == nullptr || picture->y() == nullptr || picture->u() == nullptr || picture->v() == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  // The encoder writes chroma at half the luma stride.
  if (picture->chroma_stride() * 2 != picture->luma_stride()) return HVQ_FAIL(hvq::kNullArg);
  auto* side = static_cast<hvqTrcPictureSide*>(picture->side_info);
  if (side == nullptr || side->status_map() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  recon_ = picture;
  recon_side_ = side;
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetRegionList(const hvqCTrcRegionList* list) {
  if (list == nullptr) return HVQ_FAIL(hvq::kNullArg);
  regions_ = list;
  return 0;
}

void hvqCTrcScSliceData::SetSliceHeaderFields(const hvqCSliceNalHeader& input, const hvqTrcPictureHeader& picture) {
  if (!header_) return;
  ns_avc::SetSliceHeaderFields(input, picture, header_.get());
  nal_->nal_ref_idc = header_->nal_ref_idc;
  nal_->nal_unit_type = header_->nal_unit_type;
}

hvq::Result hvqCTrcScSliceData::SetRefList(hvqCYuvPicture* const* list, int count) {
  if (count < 0 || count > kMaxRefs || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  for (int i = 0; i < count; ++i) {
    const hvqCYuvPicture* p = list[i];
    if (p == nullptr || p->y() == nullptr || p->u() == nullptr || p->v() == nullptr ||
        p->side_info == nullptr) {
      return HVQ_FAIL(hvq::kNullArg);
    }
  }
  for (int i = 0; i < count; ++i) {
    refs_out_[i] = list[i];
    ref_sides_[i] = static_cast<hvqTrcPictureSide*>(list[i]->side_info);
    ref_maps_[i] = ref_sides_[i]->status_map();
    hvqEncRefPlanes& rp = ref_planes_[i];
    rp = hvqEncRefPlanes();
    rp.y = list[i]->y();
    rp.u = list[i]->u();
    rp.v = list[i]->v();
    rp.luma_stride = list[i]->luma_stride();
    rp.chroma_stride = list[i]->chroma_stride();
  }
  for (int i = count; i < kMaxRefs; ++i) {
    refs_out_[i] = nullptr;
    ref_sides_[i] = nullptr;
    ref_maps_[i] = nullptr;
  }
  ref_out_count_ = count;
  return 0;
}

void hvqCTrcScSliceData::SetDeblocking(hvqCDeblock* deblock, uint16_t* coded, const void** ref_pic, int enabled) {
  out_deblock_ = deblock;
  out_coded_ = coded;
  out_ref_pic_ = ref_pic;
  deblock_enabled_ = enabled;
}

// ---------------------------------------------------------------- steps

hvq::Result hvqCTrcScSliceData::WriteSliceHeader(int first_mb) {
  if (!header_ || sps_ == nullptr || pps_ == nullptr) return HVQ_FAIL(kKindSliceNoParams);
  if (bs_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  nal_->nal_ref_idc = header_->nal_ref_idc;
  nal_->nal_unit_type = header_->nal_unit_type;
  hvq::Result r = nal_->Write(bs_);
  if (hvq::Failed(r)) return r;
  header_->first_mb_in_slice = first_mb;
  return header_->Write(bs_);
}

hvq::Result hvqCTrcScSliceData::StartSlice(int slice_type, int first_mb) {
  if (pps_ == nullptr || !encoder_) return HVQ_FAIL(kKindSliceNoParams);
  if (bs_ == nullptr || out_planes_ == nullptr || recon_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (layout_.width_mbs < 1 || first_mb < 0 || first_mb >= layout_.width_mbs * layout_.height_mbs ||
      out_planes_->count() < layout_.width_mbs * layout_.height_mbs) {
    return HVQ_FAIL(hvq::kSize);
  }
  encoder_->SetBitstream(bs_);
  slice_type_ = slice_type;
  encoder_->sliceType = slice_type;
  slice_qp_ = (26 + pps_->pic_init_qp_minus26 + header_->slice_qp_delta + 52 * 4) % 52;
  active_refs_ = slice_type == 0 ? header_->num_ref_idx_l0_active_minus1 + 1 : 0;
  if (active_refs_ > ref_out_count_) return HVQ_FAIL(hvq::kNullArg);
  first_mb_ = first_mb;
  mb_addr_ = first_mb;
  slice_num_ = first_mb + 1;
  ctx_.width = static_cast<uint16_t>(layout_.width_mbs * 16);
  ctx_.height = static_cast<uint16_t>(layout_.height_mbs * 16);
  ctx_.num_ref_idx_active = static_cast<uint8_t>(active_refs_ > 0 ? active_refs_ : 1);
  ctx_.slice_num = slice_num_;
  ctx_.skipRun = 0;
  ctx_.qpPrev = static_cast<int8_t>(slice_qp_);
  ctx_.static_map = nullptr;
  ctx_.capture_flags = nullptr;
  ctx_.quadrant_activity = nullptr;
  frame_.refs = active_refs_ > 0 ? ref_planes_ : nullptr;
  frame_.ref_count = active_refs_;
  frame_.text_mb = 0;
  frame_.text_bin = 0;
  hvq::Result r = encoder_->SetFrame(&frame_);
  if (hvq::Failed(r)) return r;
  encoder_->SetStatusMap(recon_side_->status_map());
  encoder_->BindMbPlanes(out_planes_, first_mb, layout_.width_mbs);
  if (hvqCTrcScModeDecision* d = encoder_->trc_decision()) {
    d->reuse_switch = reuse_switch_;
    d->correspondence = correspondence_;
    d->ref_maps = ref_maps_;
    d->ref_map_count = active_refs_;
    d->mv_range_v = params_.mv_range_v > 0 ? params_.mv_range_v : 512;
    d->height_mbs = layout_.height_mbs;
  }
  if (pps_->entropy_coding_mode_flag) bs_->AlignWithOnes();  // cabac_alignment_one_bit
  r = encoder_->StartSlice(slice_type == 2 ? 3 : header_->cabac_init_idc, slice_qp_);
  if (hvq::Failed(r)) return r;
  slice_open_ = true;
  return 0;
}

// Points the encoder at canvas macroblock mb: reconstruction in the output picture, source
// src (luma, two chroma; chroma at half the luma stride, else copied so it is).
void hvqCTrcScSliceData::PointAt(int mb, const hvqTrcMbSource& src) {
  const int W = layout_.width_mbs;
  const int row = mb / W, col = mb % W;
  const int ys = recon_->luma_stride(), cs = recon_->chroma_stride();
  ctx_.mb.mb_x = static_cast<uint16_t>(col);
  ctx_.mb.mb_y = static_cast<uint16_t>(row);
  ctx_.recon[0] = recon_->y() + int64_t{row} * 16 * ys + col * 16;
  ctx_.recon[1] = recon_->u() + int64_t{row} * 8 * cs + col * 8;
  ctx_.recon[2] = recon_->v() + int64_t{row} * 8 * cs + col * 8;
  ctx_.recon_stride = ys;
  if (src.chroma_stride * 2 == src.luma_stride) {
    ctx_.src_luma = src.plane[0];
    ctx_.src_chroma[0] = src.plane[1];
    ctx_.src_chroma[1] = src.plane[2];
    ctx_.src_stride = src.luma_stride;
  } else {
    for (int r = 0; r < 16; ++r) std::memcpy(source_copy_.y + r * 16, src.plane[0] + int64_t{r} * src.luma_stride, 16);
    for (int r = 0; r < 8; ++r) {
      std::memcpy(source_copy_.cb + r * 8, src.plane[1] + int64_t{r} * src.chroma_stride, 8);
      std::memcpy(source_copy_.cr + r * 8, src.plane[2] + int64_t{r} * src.chroma_stride, 8);
    }
    ctx_.src_luma = source_copy_.y;
    ctx_.src_chroma[0] = source_copy_.cb;
    ctx_.src_chroma[1] = source_copy_.cr;
    ctx_.src_stride = 16;
  }
  ctx_.src_write[0] = ctx_.src_write[1] = ctx_.src_write[2] = nullptr;
}

const hvqCYuvPicture* hvqCTrcScSliceData::InputPicture() const {
  return input_override_ != nullptr ? input_override_ : decoded_;
}

hvq::Result hvqCTrcScSliceData::SetupMbSources(int canvas_mb, int input_mb) {
  if (recon_ == nullptr || recon_side_ == nullptr || regions_ == nullptr || !compositor_) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  const int W = layout_.width_mbs;
  if (canvas_mb < 0 || canvas_mb >= W * layout_.height_mbs) return HVQ_FAIL(hvq::kSize);
  const int row = canvas_mb / W, col = canvas_mb % W;
  const uint32_t word = recon_side_->status_map()[canvas_mb];
  const hvqCYuvPicture* in = InputPicture();
  hvqTrcPlanes input{};
  if (in != nullptr) {
    input = PlanesOf(in);
  } else if ((word & 15) != kMbBackground) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  hvqTrcMbSource src{};
  const hvq::Result r = compositor_->ComposeMb(*regions_, layout_, word, row, col, false, input, nullptr, 0, &src);
  if (hvq::Failed(r)) return r;
  (void)input_mb;
  PointAt(canvas_mb, src);
  mb_word_ = word;
  mb_background_ = src.background;
  mb_changed_ = src.changed;
  return 0;
}

hvq::Result hvqCTrcScSliceData::SetupCanvasMb(int mb, int keep_map) {
  if (recon_ == nullptr || recon_side_ == nullptr || regions_ == nullptr || !compositor_ || out_planes_ == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  const int W = layout_.width_mbs;
  if (mb < 0 || mb >= W * layout_.height_mbs) return HVQ_FAIL(hvq::kSize);
  const int row = mb / W, col = mb % W;
  const hvqCYuvPicture* ref0 = ref_out_count_ > 0 ? refs_out_[0] : nullptr;
  hvqTrcMbSource src{};
  uint32_t kind = MB_P_SKIP;
  if (ref0 != nullptr) {
    const int64_t ls = ref0->luma_stride(), cs = ref0->chroma_stride();
    src.plane[0] = ref0->y() + int64_t{row} * 16 * ls + col * 16;
    src.plane[1] = ref0->u() + int64_t{row} * 8 * cs + col * 8;
    src.plane[2] = ref0->v() + int64_t{row} * 8 * cs + col * 8;
    src.luma_stride = ref0->luma_stride();
    src.chroma_stride = ref0->chroma_stride();
  } else {
    const hvqCTrcCompositor::Block& b = compositor_->black();
    src.plane[0] = b.y;
    src.plane[1] = b.cb;
    src.plane[2] = b.cr;
    src.luma_stride = 16;
    src.chroma_stride = 8;
  }
  const uint32_t word = recon_side_->status_map()[mb];
  if (!keep_map) {
    const uint32_t ref_word = ref_maps_[0] != nullptr && ref_out_count_ > 0 ? ref_maps_[0][mb] : 0;
    const hvqTrcPlanes reference = ref0 != nullptr ? PlanesOf(ref0) : hvqTrcPlanes{};
    hvqTrcPlanes input{};
    if (canvas_input_ != nullptr) input = PlanesOf(canvas_input_);
    // Without an input picture to restore from, content under a former region turns black.
    const bool needs_input = (word & 15) == kMbInput && (canvas_input_ == nullptr);
    hvqTrcMbSource composed{};
    hvq::Result r = 0;
    if (needs_input && (ref_word & 15) > kMbInput) {
      const hvqCTrcCompositor::Block& b = compositor_->black();
      composed = {{b.y, b.cb, b.cr}, 16, 8, false, true};
    } else if (ref0 == nullptr && (word & 15) == kMbInput) {
      const hvqCTrcCompositor::Block& b = compositor_->black();
      composed = {{b.y, b.cb, b.cr}, 16, 8, false, true};
    } else {
      r = compositor_->ComposeMb(*regions_, layout_, word, row, col, true, input,
                                 ref0 != nullptr ? &reference : nullptr, ref_word, &composed);
    }
    if (hvq::Failed(r)) return r;
    if (composed.changed) {
      src = composed;
      kind = MB_CHANGED;
    }
  }
  PointAt(mb, src);
  mb_word_ = word;
  mb_background_ = false;
  mb_changed_ = kind == MB_CHANGED;
  canvas_kind_ = static_cast<uint8_t>(kind);
  // The canvas macroblock's own record: no motion, reference 0.
  std::memset(out_planes_->mv[mb], 0, sizeof(out_planes_->mv[mb]));
  std::memset(out_planes_->ref_idx[mb], 0, sizeof(out_planes_->ref_idx[mb]));
  return 0;
}

void hvqCTrcScSliceData::LoadInputMb(int input_mb, int kind) {
  const hvqMbInfoPlanes* in = input_planes_ != nullptr ? input_planes_ : dec_planes_;
  if (in == nullptr || !encoder_) return;
  const uint32_t* map = input_static_override_ != nullptr ? input_static_override_ : static_map_;
  const uint32_t flag = map != nullptr && input_mb >= 0 && input_mb < in->count() ? map[input_mb] : 0;
  encoder_->LoadInputMb(*in, input_mb, kind, mb_word_, slice_type_, flag);
}

// The macroblock's deblocking strengths (filtering runs after all slices).
void hvqCTrcScSliceData::Strength() {
  if (!deblock_enabled_ || out_deblock_ == nullptr || out_deblock_->mode() == hvqCDeblock::kOff ||
      out_coded_ == nullptr || out_ref_pic_ == nullptr) {
    return;
  }
  const int mb = mb_addr_;
  const hvqEncMbPlanes& p = *out_planes_;
  const int type = p.mb_type[mb];
  const int t8 = type <= MB_P_8x8_REF0 && ctx_.cbp_luma != 0 ? ctx_.transform8x8 : 0;
  uint32_t coded = 0;
  for (int k = 0; k < 16; ++k) coded |= (p.nz_count[mb][k] != 0 ? 1u : 0u) << k;
  if (t8) {
    for (int q = 0; q < 4; ++q) {
      const uint32_t quad = 0x33u << ((q >> 1) * 8 + (q & 1) * 2);
      if (coded & quad) coded |= quad;
    }
  }
  out_coded_[mb] = static_cast<uint16_t>(coded);
  for (int q = 0; q < 4; ++q) {
    const int r = p.ref_idx[mb][q];
    out_ref_pic_[4 * mb + q] =
        !IsIntraMb(static_cast<uint8_t>(type)) && r >= 0 && r < ref_out_count_ ? static_cast<const void*>(refs_out_[r])
                                                                              : nullptr;
  }
  const hvqStrengthInputs in{out_planes_, out_coded_, out_ref_pic_};
  const int W = layout_.width_mbs;
  out_deblock_->CalcMbStrength(mb, mb / W, in, t8, mb % W, first_mb_);
}

hvq::Result hvqCTrcScSliceData::EndMbEncode() {
  if (!slice_open_) return HVQ_FAIL(hvq::kNotReady);
  Strength();
  encoder_->AdvanceMb();
  ++mb_addr_;
  return 0;
}

// Codes the current macroblock (pointers and record set) and its end_of_slice_flag.
void hvqCTrcScSliceData::Inspect(bool background) {
  const int mb = mb_addr_;
  const int input_mb = inspect_input_mb_;
  inspect_input_mb_ = -1;
  if (inspect_ == nullptr || mb < 0 || mb >= inspect_count_) return;
  hvqTrcMbInspect& rec = inspect_[mb];
  rec = hvqTrcMbInspect{};
  const hvqMbInfoPlanes* in = input_planes_ != nullptr ? input_planes_ : dec_planes_;
  if (input_mb >= 0 && in != nullptr && input_mb < in->count()) {
    rec.input_mb = input_mb;
    rec.input_kind = in->mb_type[input_mb];
    rec.loaded_kind = inspect_loaded_kind_;
    for (int q = 0; q < 4; ++q) rec.input_ref[q] = in->ref_idx[input_mb][q];
    rec.input_mv = in->mv[input_mb][0];
  }
  const hvqEncMbCursor& cur = *encoder_->cursor();
  rec.out_kind = cur.mb_type[0];
  const hvqCTrcScModeDecision* d = encoder_->trc_decision();
  rec.reused = !background && d != nullptr && d->reused != 0 ? 1 : 0;
  rec.background = background ? 1 : 0;
  rec.qp = cur.qp[0];
  rec.cbp = static_cast<uint8_t>((ctx_.cbp_luma & 15) | ((ctx_.cbp_chroma & 3) << 4));
  rec.status = mb_word_;
}

hvq::Result hvqCTrcScSliceData::EncodeCurrentMb(int slice_type, bool background) {
  hvq::Result r = background ? encoder_->EncodeBackgroundMb(slice_type) : encoder_->EncodeMb(slice_type);
  if (hvq::Failed(r)) return r;
  Inspect(background);
  const int W = layout_.width_mbs;
  if (ctx_.mb.mb_x + 1 != W || encoder_->lineLuma == nullptr) return encoder_->FinishMb();
  // At a row's end the encoder keeps the row's bottom samples for the row below. Another
  // worker may still be coding the columns of this row before this slice's first macroblock
  // (they lie in another slice, so nothing here predicts from them): keep only this slice's.
  uint8_t* line[3] = {encoder_->lineLuma, encoder_->lineCb, encoder_->lineCr};
  encoder_->lineLuma = nullptr;
  r = encoder_->FinishMb();
  encoder_->lineLuma = line[0];
  if (hvq::Failed(r)) return r;
  const int row = ctx_.mb.mb_y;
  const int from = first_mb_ / W == row ? first_mb_ % W : 0;
  const int columns = std::min(W, (encoder_->lineWidth + 15) / 16);
  if (from >= columns) return 0;
  const int ys = ctx_.recon_stride, cs = ys >> 1;
  const int x = ctx_.mb.mb_x;
  std::memcpy(line[0] + 16 * from, ctx_.recon[0] - 16 * (x - from) + 15 * ys, static_cast<size_t>(16 * (columns - from)));
  std::memcpy(line[1] + 8 * from, ctx_.recon[1] - 8 * (x - from) + 7 * cs, static_cast<size_t>(8 * (columns - from)));
  std::memcpy(line[2] + 8 * from, ctx_.recon[2] - 8 * (x - from) + 7 * cs, static_cast<size_t>(8 * (columns - from)));
  return 0;
}

hvq::Result hvqCTrcScSliceData::EndOfSlice(bool last) {
  if (pps_->entropy_coding_mode_flag) return encoder_->syntax()->WriteEndOfSlice(last ? 1 : 0);
  return 0;
}

// Prepares the encoder's record of the current macroblock for coding: context, QP.
void hvqCTrcScSliceData::BeginMb(int qp) {
  hvqEncMbCursor& cur = *encoder_->cursor();
  cur.qp[0] = static_cast<uint8_t>(qp);
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(qp, ctx_.chroma_qp_offset));
  encoder_->InitMbContext();
  if (hvqCTrcScModeDecision* d = encoder_->trc_decision()) d->mb_status = mb_word_;
}

hvq::Result hvqCTrcScSliceData::EncodeMarginMbs(int n, int last) {
  if (!slice_open_) return HVQ_FAIL(hvq::kNotReady);
  for (int i = 0; i < n; ++i) {
    hvq::Result r = SetupMbSources(mb_addr_, -1);
    if (hvq::Failed(r)) return r;
    BeginMb(24);
    hvqEncMbCursor& cur = *encoder_->cursor();
    const bool background = (mb_word_ & 15) == kMbBackground && mb_background_;
    if (background) {
      std::memset(cur.nz_count[0], 0, sizeof(cur.nz_count[0]));
    } else {
      cur.mb_type[0] = mb_changed_ ? MB_CHANGED : MB_P_16x16;
      std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
      std::memset(cur.ref_idx[0], 0, sizeof(cur.ref_idx[0]));
      ctx_.intra16Mode = 2;
      ctx_.chromaMode = 0;
    }
    r = EncodeCurrentMb(slice_type_, background);
    if (hvq::Succeeded(r)) r = EndOfSlice(last && i == n - 1);
    if (hvq::Succeeded(r)) r = EndMbEncode();
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

hvq::Result hvqCTrcScSliceData::FinishSliceNal() {
  if (!slice_open_) return HVQ_FAIL(hvq::kNotReady);
  slice_open_ = false;
  hvq::Result r = 0;
  if (pps_->entropy_coding_mode_flag) {
    // The coder's flush at the last end_of_slice_flag wrote the stop bit.
    bs_->AlignWithZeros();
    bs_->Flush();
  } else {
    if (ctx_.skipRun > 0) r = encoder_->WriteSkipRun();
    if (hvq::Succeeded(r)) r = WriteTrailingBits(bs_);
  }
  if (hvq::Failed(r)) return r;
  if (bs_->overflow()) return HVQ_FAIL(kKindSliceOverrun);
  return bs_->PushBitPos();
}

// ---------------------------------------------------------------- jobs

hvq::Result hvqCTrcScSliceData::EncodeMarginRows(int first, int count) {
  if (count <= 0) return 0;
  if (first < 0 || int64_t{first} + count > int64_t{layout_.width_mbs} * layout_.height_mbs) {
    return HVQ_FAIL(hvq::kSize);
  }
  hvq::Result r = WriteSliceHeader(first);
  if (hvq::Succeeded(r)) r = StartSlice(header_->slice_type % 5, first);
  if (hvq::Succeeded(r)) r = EncodeMarginMbs(count, 1);
  if (hvq::Succeeded(r)) r = FinishSliceNal();
  slice_open_ = false;
  return r;
}

hvq::Result hvqCTrcScSliceData::TranscodeSlice(int first, int count) {
  const hvqMbInfoPlanes* in = input_planes_ != nullptr ? input_planes_ : dec_planes_;
  const hvqCYuvPicture* pic = InputPicture();
  if (in == nullptr || pic == nullptr || !encoder_) return HVQ_FAIL(hvq::kNullArg);
  const int iw = layout_.input_width_mbs, ih = layout_.input_height_mbs;
  if (in->count() < iw * ih) return HVQ_FAIL(hvq::kSize);
  if (!steps_) return HVQ_FAIL(hvq::kNotReady);
  hvqTrcSliceStep* steps = steps_.get();
  const int n = PlanTranscodeSlice(first, count, iw, ih, layout_, steps, step_capacity_);
  if (n < 0) return HVQ_FAIL(hvq::kSize);
  const int slice_type = header_->slice_type % 5;
  const int W = layout_.width_mbs;
  hvq::Result r = 0;
  bool started = false;
  for (int i = 0; i < n && hvq::Succeeded(r); ++i) {
    const hvqTrcSliceStep& st = steps[i];
    if (st.kind == hvqTrcSliceStep::kMarginSlice) {
      r = EncodeMarginRows(st.first, st.count);
      continue;
    }
    if (!started) {
      // The output slice starts at the first macroblock of its first step inside it.
      r = WriteSliceHeader(st.first);
      if (hvq::Succeeded(r)) r = StartSlice(slice_type, st.first);
      if (hvq::Failed(r)) break;
      started = true;
    }
    if (st.first != mb_addr_) {
      r = HVQ_FAIL(hvq::kInconsistent);
      break;
    }
    if (st.kind == hvqTrcSliceStep::kMarginMbs) {
      r = EncodeMarginMbs(st.count, st.ends_slice);
    } else {
      for (int k = 0; k < st.count && hvq::Succeeded(r); ++k) {
        const int c = st.first + k;
        const int p = (c / W - layout_.top) * iw + (c % W - layout_.left);
        r = TranscodeMb(c, p, slice_type, st.ends_slice != 0 && k == st.count - 1);
      }
    }
    if (hvq::Succeeded(r) && st.ends_slice) {
      r = FinishSliceNal();
      started = false;
    }
  }
  slice_open_ = false;
  return r;
}

// One input macroblock p at canvas macroblock c.
hvq::Result hvqCTrcScSliceData::TranscodeMb(int c, int p, int slice_type, bool last) {
  const hvqMbInfoPlanes& in = input_planes_ != nullptr ? *input_planes_ : *dec_planes_;
  hvq::Result r = SetupMbSources(c, p);
  if (hvq::Failed(r)) return r;
  int kind = in.mb_type[p];
  if (kind == MB_P_SKIP) {
    const int iw = layout_.input_width_mbs;
    const hvqMv mv = in.mv[p][0];
    if (CheckSkipAtEdge(p % iw, p / iw, mv.x, mv.y, iw * 16, layout_.input_height_mbs * 16, layout_.left,
                        layout_.top, layout_.right, layout_.bottom)) {
      kind = MB_P_16x16;
    }
  }
  if (mb_changed_) kind = MB_CHANGED;
  hvqEncMbCursor& cur = *encoder_->cursor();
  cur.mb_type[0] = static_cast<uint8_t>(kind);
  LoadInputMb(p, kind);
  inspect_input_mb_ = p;
  inspect_loaded_kind_ = static_cast<uint8_t>(kind);
  // The QP LoadInputMb chose governs the macroblock's context too.
  encoder_->InitMbContext();
  if (hvqCTrcScModeDecision* d = encoder_->trc_decision()) d->mb_status = mb_word_;
  ctx_.intra16Mode = intra16_modes_ != nullptr && p < dec_mb_count_ ? intra16_modes_[p] : 2;
  ctx_.chromaMode = chroma_modes_ != nullptr && p < dec_mb_count_ ? chroma_modes_[p] : 0;
  r = EncodeCurrentMb(slice_type, false);
  if (hvq::Succeeded(r)) r = EndOfSlice(last);
  if (hvq::Succeeded(r)) r = EndMbEncode();
  return r;
}

hvq::Result hvqCTrcScSliceData::EncodeCanvasSlice(int first, int count, int keep_map) {
  if (count <= 0) return 0;
  if (first < 0 || int64_t{first} + count > int64_t{layout_.width_mbs} * layout_.height_mbs) {
    return HVQ_FAIL(hvq::kSize);
  }
  if (!header_) return HVQ_FAIL(hvq::kNotInitialised);
  ClearWeights();
  header_->slice_type = 0;
  hvq::Result r = WriteSliceHeader(first);
  const int correspondence = correspondence_;
  correspondence_ = 1;
  if (hvq::Succeeded(r)) r = StartSlice(0, first);
  correspondence_ = correspondence;
  for (int k = 0; k < count && hvq::Succeeded(r); ++k) {
    r = SetupCanvasMb(first + k, keep_map);
    if (hvq::Failed(r)) break;
    BeginMb(slice_qp_);
    hvqEncMbCursor& cur = *encoder_->cursor();
    cur.mb_type[0] = canvas_kind_;
    std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
    std::memset(cur.ref_idx[0], 0, sizeof(cur.ref_idx[0]));
    ctx_.intra16Mode = 2;
    ctx_.chromaMode = 0;
    r = EncodeCurrentMb(0, false);
    if (hvq::Succeeded(r)) r = EndOfSlice(k == count - 1);
    if (hvq::Succeeded(r)) r = EndMbEncode();
  }
  if (hvq::Succeeded(r)) r = FinishSliceNal();
  slice_open_ = false;
  return r;
}

hvq::Result hvqCTrcScSliceData::EncodeIdrSlice(int first, int count) {
  if (count <= 0) return 0;
  if (first < 0 || int64_t{first} + count > int64_t{layout_.width_mbs} * layout_.height_mbs) {
    return HVQ_FAIL(hvq::kSize);
  }
  if (!header_) return HVQ_FAIL(hvq::kNotInitialised);
  header_->slice_type = 2;
  hvq::Result r = WriteSliceHeader(first);
  if (hvq::Succeeded(r)) r = StartSlice(2, first);
  for (int k = 0; k < count && hvq::Succeeded(r); ++k) {
    r = SetupCanvasMb(first + k, 1);
    if (hvq::Failed(r)) break;
    BeginMb(slice_qp_);
    hvqEncMbCursor& cur = *encoder_->cursor();
    cur.mb_type[0] = MB_CHANGED;
    ctx_.intra16Mode = 2;
    ctx_.chromaMode = 0;
    r = EncodeCurrentMb(2, false);
    if (hvq::Succeeded(r)) r = EndOfSlice(k == count - 1);
    if (hvq::Succeeded(r)) r = EndMbEncode();
  }
  if (hvq::Succeeded(r)) r = FinishSliceNal();
  slice_open_ = false;
  return r;
}

void hvqCTrcScSliceData::ClearWeights() {
  if (header_) header_->weights = hvqPredWeightTable{};
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

#include "codec/avc/decode_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/inter_pred.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/reconstruction.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/thread_pool.h"
#include "codec/util/weighted_predict.h"

#define HVQ_SITE_BASE 0xE000

namespace ns_avc {
namespace {

inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }
inline int ChromaQp(int qp, int offset) { return ChromaQpOf(qp, offset); }

}  // namespace

struct hvqCDecodeCore::SliceRec {
  const hvqCSliceNalHeader* header = nullptr;
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;
  hvqCDecBitstream* bs = nullptr;
  int end_mb = 0;  // the slice may not run into the next slice's first macroblock
  hvqCYuvPicture* refs[32] = {};
  int ref_count = 0;
  hvq::Result result = 0;
};

struct hvqCDecodeCore::Worker {
  hvqMbContext ctx;
  hvqMbInfoCursor cursor;
  hvqMbInfoCursor* cursor_ptr = &cursor;
  std::unique_ptr<hvqCMbAccess> access;
  hvqCAVLCDecMBSyntax cavlc;
  std::unique_ptr<hvqCResidualCAVLCParser> residual;
  std::unique_ptr<hvqCABACDecMBSyntax> cabac;
  std::unique_ptr<hvqCResidualCABACParser> cabac_residual;
  hvqMbCoefficients coeff;
  uint8_t i16_mode = 0;
  uint8_t chroma_mode = 0;
  uint8_t cbp = 0;
  // Prediction, interpolation, weighting and reconstruction of this worker; the
  // reconstruction reads the coefficient tables below (raster coefficients, not yet scaled).
  std::unique_ptr<hvqCIntraPred> intra;
  std::unique_ptr<hvqCInterPolate> inter;
  std::unique_ptr<hvqCWeightedPredict> weight;
  std::unique_ptr<hvqCReconstruction> recon;
  std::unique_ptr<hvqCReconstruction> recon_qm;
  hvqCReconstruction* recon_cur = nullptr;
  hvqCoefBlock luma_tab[17];
  hvqCoefBlock chroma_tab[10];
  alignas(32) int16_t luma_coefs[17 * 16];
  alignas(32) int16_t chroma_coefs[2 * (64 + 4)];
};

hvqCDecodeCore::hvqCDecodeCore(const hvqDecodeBlock& block) : block_(block) {
  CreateResources();  // a failure leaves Decode refusing with an allocation failure
}

hvqCDecodeCore::~hvqCDecodeCore() { ReleaseResources(); }

hvq::Result hvqCDecodeCore::CreateResources() {
  slices_ = new (std::nothrow) SliceRec[kMaxSlicesPerPicture];
  streams_ = new (std::nothrow) hvqCDecBitstream[kMaxSlicesPerPicture];
  deblock_.reset(hvqCDeblock::Create(nullptr, ns_util::CpuFlags()));
  if (deblock_) {
    deblock_->set_deferred(true);
    deblock_->SelectMode();
  }
  set_threads(block_.threads);
  if (!slices_ || !streams_ || !deblock_ || worker_count_ == 0) return HVQ_FAIL(hvq::kBufferAlloc);
  return 0;
}

void hvqCDecodeCore::ReleaseResources() {
  pool_.reset();
  reflist_.reset();
  dpb_.reset();
  delete[] slices_;
  delete[] streams_;
  delete[] workers_;
  slices_ = nullptr;
  streams_ = nullptr;
  workers_ = nullptr;
  worker_count_ = 0;
  ns_util::AlignedFree(t8x8_);
  ns_util::AlignedFree(mb_slice_);
  ns_util::AlignedFree(ref_pic_);
  ns_util::AlignedFree(coded_);
  t8x8_ = nullptr;
  mb_slice_ = nullptr;
  ref_pic_ = nullptr;
  coded_ = nullptr;
  deblock_.reset();
}

hvq::Result hvqCDecodeCore::UnescapeNal(const uint8_t* src, uint8_t* dst, int* out_length, int length, int trim) {
  return RemoveEmulationPrevention(src, dst, out_length, length, trim);
}

void hvqCDecodeCore::SetDecodeSettings(const hvqDecodeBlock* block) {
  if (block == nullptr) return;
  const bool threads_changed = block->threads != block_.threads;
  block_ = *block;
  if (threads_changed) set_threads(block_.threads);
}

void hvqCDecodeCore::set_threads(int n) {
  n = Clip3(1, ns_util::hvqCThreadMgr::kMaxWorkers, n);
  block_.threads = n;
  pool_.reset();
  delete[] workers_;
  workers_ = new (std::nothrow) Worker[n];
  worker_count_ = workers_ ? n : 0;
  for (int i = 0; i < worker_count_; ++i) {
    if (hvq::Failed(CreateSliceContext(i))) worker_count_ = 0;  // Decode refuses with an allocation failure
  }
  for (int i = 0; i < worker_count_; ++i) workers_[i].ctx.mb_width = static_cast<uint16_t>(mb_width_);
}

// The per-worker state: macroblock syntax readers, neighbour access and the algorithm objects.
hvq::Result hvqCDecodeCore::CreateSliceContext(int index) {
  Worker& w = workers_[index];
  hvq::Result r = 0;
  w.access.reset(hvqCMbAccess::Create(&r, &w.ctx, &w.cursor_ptr));
  w.residual = std::make_unique<hvqCResidualCAVLCParser>(&w.ctx, &w.cursor_ptr, &w.cavlc, &w.coeff);
  w.cabac.reset(hvqCABACDecMBSyntax::Create(&r, &w.ctx, &w.cursor_ptr, false));
  if (w.cabac) {
    w.cabac_residual = std::make_unique<hvqCResidualCABACParser>(&w.ctx, &w.cursor_ptr, w.cabac.get(), &w.coeff);
  }
  const uint32_t flags = ns_util::CpuFlags();
  for (int k = 0; k < 17; ++k) w.luma_tab[k].coefs = w.luma_coefs + 16 * k;
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 5; ++k) w.chroma_tab[5 * c + k].coefs = w.chroma_coefs + 68 * c + 16 * k;
  }
  w.intra.reset(hvqCIntraPred::Create(nullptr, flags));
  w.inter.reset(hvqCInterPolate::Create(&r, nullptr, 16, flags));
  w.weight.reset(hvqCWeightedPredict::Create(flags, &r));
  w.recon.reset(hvqCReconstruction::Create(w.chroma_tab, w.luma_tab, nullptr, flags, false));
  w.recon_qm.reset(hvqCReconstruction::Create(w.chroma_tab, w.luma_tab, nullptr, flags, true));
  if (!w.access || !w.cabac || !w.intra || !w.inter || !w.weight || !w.recon || !w.recon_qm) {
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

hvq::Result hvqCDecodeCore::AllocMbArrays(int mb_count) {
  hvq::Result r = planes_.Allocate(mb_count, false);
  if (hvq::Failed(r)) return r;
  ns_util::AlignedFree(t8x8_);
  ns_util::AlignedFree(mb_slice_);
  ns_util::AlignedFree(ref_pic_);
  ns_util::AlignedFree(coded_);
  coded_ = static_cast<uint16_t*>(ns_util::AlignedCalloc(int64_t{mb_count} * 2, 0, 0));
  t8x8_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(mb_count, 0, 0));
  mb_slice_ = static_cast<int16_t*>(ns_util::AlignedCalloc(int64_t{mb_count} * 2, 0, 0));
  ref_pic_ = static_cast<const void**>(ns_util::AlignedCalloc(int64_t{mb_count} * 4 * sizeof(void*), 0, 0));
  if (!t8x8_ || !mb_slice_ || !ref_pic_ || !coded_) return HVQ_FAIL(hvq::kBufferAlloc);
  if (!deblock_ || hvq::Failed(deblock_->AllocBuffers(mb_count))) return HVQ_FAIL(hvq::kBufferAlloc);
  return 0;
}

hvq::Result hvqCDecodeCore::ActivateSequence(const hvqCSpsNal& sps) {
  const int w = sps.pic_width_in_mbs_minus1 + 1, h = sps.pic_height_in_map_units_minus1 + 1;
  const int refs = std::max(1, std::min(16, sps.max_num_ref_frames));
  if (w == mb_width_ && h == mb_height_ && refs == cfg_refs_ && reflist_) {
    reflist_->SetSequence(sps.max_frame_num(), sps.gaps_in_frame_num_value_allowed_flag);
    return 0;
  }
  if (int64_t{w} * h > block_.max_mb_count) return HVQ_FAIL(kKindUnsupported);
  if (!sps.frame_mbs_only_flag || sps.chroma_format_idc != 1 || sps.bit_depth_luma_minus8 ||
      sps.bit_depth_chroma_minus8 || sps.qpprime_y_zero_transform_bypass_flag) {
    return HVQ_FAIL(kKindUnsupported);
  }
  reflist_.reset();
  dpb_.reset();
  need_next_ = false;
  output_ = nullptr;
  mb_width_ = w;
  mb_height_ = h;
  mb_count_ = w * h;
  cfg_refs_ = refs;
  if (!allocator_) {
    allocator_.reset(ns_util::hvqCAllocator::Create(nullptr));
    if (!allocator_) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  allocator_->SetMaxBuffers(2 * refs + 8);
  allocator_->SetBatch(1);
  dpb_ = std::make_unique<hvqCDpbMgr>(allocator_.get());
  const hvqPictureGeometry g{sps.visible_x, sps.visible_y, sps.visible_width, sps.visible_height};
  hvq::Result r = dpb_->Init(g, w * 16, h * 16, refs + 1);
  if (hvq::Failed(r)) return r;
  reflist_.reset(hvqCDecReflist::Create(0, dpb_.get(), 0, &r));
  if (!reflist_) return HVQ_FAIL(hvq::kBufferAlloc);
  r = reflist_->Init(refs);
  if (hvq::Failed(r)) return r;
  reflist_->SetSequence(sps.max_frame_num(), sps.gaps_in_frame_num_value_allowed_flag);
  r = AllocMbArrays(mb_count_);
  if (hvq::Failed(r)) return r;
  for (int i = 0; i < worker_count_; ++i) workers_[i].ctx.mb_width = static_cast<uint16_t>(w);
  return 0;
}

hvq::Result hvqCDecodeCore::ParseNalHeader(hvqCDecBitstream* bs, hvqCNalHdrParser* header) {
  return header->Process(bs);
}

hvq::Result hvqCDecodeCore::StoreSps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header) {
  int key = -1;
  if (SameParameterSet(slot, kNalSps, &key)) return 0;
  const hvq::Result r = manager_.AddNal(bs, header, 0);
  if (hvq::Failed(r)) {
    if (key >= 0) param_bytes_[key].clear();
    return r;
  }
  // A PPS is parsed against its SPS: a newly parsed SPS makes every PPS new as well.
  for (int k = 32; k < 32 + 256; ++k) param_bytes_[k].clear();
  if (key >= 0) param_bytes_[key].assign(slot.data, slot.data + slot.length);
  return 0;
}

hvq::Result hvqCDecodeCore::StorePps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header) {
  int key = -1;
  if (SameParameterSet(slot, kNalPps, &key)) return 0;
  const hvq::Result r = manager_.AddNal(bs, header, 0);
  if (hvq::Failed(r)) {
    if (key >= 0) param_bytes_[key].clear();
    return r;
  }
  if (key >= 0) param_bytes_[key].assign(slot.data, slot.data + slot.length);
  return 0;
}

hvq::Result hvqCDecodeCore::ParseSei(hvqCDecBitstream* bs) {
  sei_.Process(bs);  // its result does not matter to the picture
  return 0;
}

hvq::Result hvqCDecodeCore::ParseSliceHeader(hvqCDecBitstream* bs, const hvqCNalHdrParser& header, int index) {
  return manager_.AddNal(bs, header, index);
}

void hvqCDecodeCore::ProcessNal(const hvqNalSlot& slot, int* slices, hvq::Result* first_error) {
  if (slot.data == nullptr || slot.length < 1) return;
  const int n = *slices;
  hvqCDecBitstream* bs = &streams_[n < kMaxSlicesPerPicture ? n : kMaxSlicesPerPicture - 1];
  bs->Init(slot.data, slot.length);
  hvqCNalHdrParser header;
  if (hvq::Failed(ParseNalHeader(bs, &header))) return;
  const int type = header.nal_unit_type;
  if (type != 6 && type != 9 && type != 10 && type != 11 && type != 12 && type != 14) {
    last_nal_type_ = type;
    last_nal_ref_idc_ = header.nal_ref_idc;
  }
  hvq::Result r = 0;
  switch (type) {
    case kNalSps: r = StoreSps(slot, bs, header); break;
    case kNalPps: r = StorePps(slot, bs, header); break;
    case 6: r = ParseSei(bs); break;
    case kNalSlice:
    case kNalIdr: ProcessSliceNal(bs, header, slices, first_error); return;
    default: return;
  }
  if (hvq::Failed(r) && *first_error == 0) *first_error = r;
}

void hvqCDecodeCore::ProcessSliceNal(hvqCDecBitstream* bs, const hvqCNalHdrParser& header, int* slices,
                                     hvq::Result* first_error) {
  const int n = *slices;
  if (n >= kMaxSlicesPerPicture) return;
  if (wait_idr_) {
    if (header.nal_unit_type != kNalIdr) {
      if (*first_error == 0) *first_error = HVQ_FAIL(kKindWaitIdr);
      return;
    }
    wait_idr_ = false;
  }
  const hvq::Result r = ParseSliceHeader(bs, header, n);
  if (hvq::Failed(r)) {
    if (*first_error == 0) *first_error = r;
    return;
  }
  const hvqSliceEntry& e = manager_.slices()[static_cast<size_t>(n)];
  if (e.header == nullptr || e.sps == nullptr || e.pps == nullptr) return;
  if (!e.header->is_i() && !e.header->is_p()) {
    if (*first_error == 0) *first_error = HVQ_FAIL(kKindUnsupported);
    return;
  }
  SliceRec& s = slices_[n];
  s.header = e.header.get();
  s.sps = e.sps;
  s.pps = e.pps;
  s.bs = bs;
  s.result = 0;
  order_[n] = n;
  *slices = n + 1;
}

hvq::Result hvqCDecodeCore::Decode(const hvqNalSlot* slots, int count, const hvqCYuvPicture** out) {
  if (out) *out = nullptr;
  output_ = nullptr;
  if (!slices_ || !streams_ || !deblock_ || worker_count_ == 0) return HVQ_FAIL(hvq::kBufferAlloc);
  if (slots == nullptr && count > 0) return HVQ_FAIL(hvq::kNullArg);
  // Slice entries of the manager are reused from picture to picture (no allocation per
  // picture); a refused header or a replaced parameter set empties the manager, which the
  // check after the loop notices.
  hvq::Result first_error = 0;
  int n = 0;
  for (int i = 0; i < count; ++i) ProcessNal(slots[i], &n, &first_error);
  // Slices whose manager entry went away with a refused header or a replaced parameter set are
  // dropped (their headers are gone).
  const int have = static_cast<int>(manager_.slices().size());
  int alive = 0;
  for (int i = 0; i < n; ++i) {
    if (i < have && manager_.slices()[static_cast<size_t>(i)].header.get() == slices_[i].header) {
      order_[alive++] = i;
    }
  }
  if (alive == 0) return first_error;
  hvq::Result r = StartPicture(alive, &first_error);
  if (hvq::Failed(r)) return r;
  DecodeSlices(slice_count_);
  for (int i = 0; i < slice_count_; ++i) {
    const hvq::Result sr = slices_[order_[i]].result;
    if (hvq::Failed(sr) && first_error == 0) first_error = sr;
  }
  CountMacroblocks();
  r = OutputPicture();
  if (hvq::Failed(r) && first_error == 0) first_error = r;
  if (out) *out = output_;
  return first_error;
}

// Orders the slices by their first macroblock (the first names the picture), takes on the
// sequence, drops slices of another sequence, duplicates and slices outside the picture, gives
// each slice its end, starts the picture and prepares every slice.
hvq::Result hvqCDecodeCore::StartPicture(int n, hvq::Result* first_error) {
  std::sort(order_, order_ + n, [&](int a, int b) {
    return slices_[a].header->first_mb_in_slice < slices_[b].header->first_mb_in_slice;
  });
  const SliceRec& lead = slices_[order_[0]];
  hvq::Result r = ActivateSequence(*lead.sps);
  if (hvq::Failed(r)) return r;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    SliceRec& s = slices_[order_[i]];
    const int first = s.header->first_mb_in_slice;
    if (s.sps != lead.sps || first >= mb_count_ ||
        (kept > 0 && first == slices_[order_[kept - 1]].header->first_mb_in_slice)) {
      continue;
    }
    order_[kept++] = order_[i];
  }
  for (int i = 0; i < kept; ++i) {
    slices_[order_[i]].end_mb = i + 1 < kept ? slices_[order_[i + 1]].header->first_mb_in_slice : mb_count_;
  }
  slice_count_ = kept;
  r = SetupPicture(lead, first_error);
  if (hvq::Failed(r)) return r;
  // Reference lists per slice (serially: the list object is shared).
  for (int i = 0; i < kept; ++i) PrepareSlice(slices_[order_[i]]);
  return 0;
}

hvq::Result hvqCDecodeCore::SetupPicture(const SliceRec& lead, hvq::Result* first_error) {
  if (need_next_) {
    const hvq::Result r = ReleasePicture();
    if (hvq::Failed(r)) return r;
  }
  hvq::Result r = reflist_->BeginPicture(&pic_);
  if (hvq::Failed(r)) return r;
  const hvqCSliceNalHeader& h = *lead.header;
  pic_class_ = h.is_idr() ? 2 : (h.is_i() ? 3 : 0);
  if (h.is_idr()) last_idr_pic_id_ = h.idr_pic_id;
  pic_->frame_num = h.frame_num;
  pic_->pic_num = h.frame_num;
  pic_->pic_kind = static_cast<uint8_t>(pic_class_);
  pic_->layer_tag = static_cast<uint8_t>(layer_);
  if (!h.is_idr()) {
    r = reflist_->FillFrameNumGap(0);
    if (hvq::Failed(r) && *first_error == 0) *first_error = r;
  }
  lead_sps_ = lead.sps;
  planes_.ClearSliceIds();
  deblock_->FillSettings(0, mb_count_, 1, 12, 12);
  std::memset(t8x8_, 0, static_cast<size_t>(mb_count_));
  return 0;
}

hvq::Result hvqCDecodeCore::PrepareSlice(SliceRec& s) {
  s.ref_count = 0;
  if (!s.header->is_p()) return 0;
  const int want = s.header->num_ref_idx_l0_active_minus1 + 1;
  hvq::Result r = reflist_->InitList0();
  if (hvq::Succeeded(r)) r = reflist_->ModifyList0(&s.header->modification, want);
  if (hvq::Failed(r)) {
    s.result = r;
    return r;
  }
  // Entries that are no usable picture (gap frames, "no reference picture") may stand in the
  // list; a macroblock that refers to one is refused.
  for (int k = 0; k < want && k < 32; ++k) {
    hvqCYuvPicture* p = reflist_->list0_entries()[k];
    s.refs[k] = p && p->ref_state == kRefShortOrLong && p->buffer() ? p : nullptr;
  }
  s.ref_count = want;
  return 0;
}

void hvqCDecodeCore::CountMacroblocks() {
  decoded_mbs_ = 0;
  qp_sum_ = 0;
  for (int mb = 0; mb < mb_count_; ++mb) {
    if (planes_.slice_id[mb] == 0) continue;
    ++decoded_mbs_;
    qp_sum_ += planes_.qp[mb];
  }
  average_qp_ = mb_count_ > 0 ? std::min(51, (qp_sum_ + mb_count_ / 2) / mb_count_) : 0;
}

hvq::Result hvqCDecodeCore::OutputPicture() {
  for (int i = 0; i < slice_count_; ++i) CalcEdgeStrengthRow(slices_[order_[i]]);
  deblock_->SetGeometry(mb_width_, pic_->luma_stride(), pic_->chroma_stride());
  deblock_->FilterRows(pic_->y(), pic_->u(), pic_->v(), planes_.qp, mb_height_);
  hvqCYuvPicture::PadBorders(pic_);
  const SliceRec& lead = slices_[order_[0]];
  const hvqCSliceNalHeader& h = *lead.header;
  const hvq::Result r = reflist_->MarkPicture(&h.marking, h.nal_ref_idc != 0);
  need_next_ = true;
  output_ = pic_;
  vis_[0] = lead.sps->visible_x;
  vis_[1] = lead.sps->visible_y;
  vis_[2] = lead.sps->visible_width;
  vis_[3] = lead.sps->visible_height;
  return r;
}

hvq::Result hvqCDecodeCore::ReleasePicture() {
  if (!need_next_ || !reflist_) return 0;
  need_next_ = false;
  return reflist_->NextCurrent();
}

void hvqCDecodeCore::Abort() {
  // Pictures are finished within one Decode, so only the slice state can be left over.
  slice_count_ = 0;
  lanes_ = 1;
}

hvq::Result hvqCDecodeCore::Param(uint32_t request, intptr_t value, void* out) {
  switch (request) {
    case kParamSideInfo: {
      const int layer = static_cast<int8_t>(static_cast<uint32_t>(value) >> 24);
      layer_ = layer < 0 ? 0 : (layer > 4 ? 4 : layer);
      return 0;
    }
    case kParamWaitIdr:
      wait_idr_ = value == 1;
      Abort();
      return 0;
    case kParamReporter:
      reporter_ = reinterpret_cast<void*>(value);
      return 0;
    default: break;
  }
  if (out == nullptr) {
    const bool needs_out = request == kParamLastNal || request == kParamPictureInfo || request == kParamFrameInfo ||
                           request == kParamLastRef || request == kParamAspect || request == kParamQpPlane;
    return needs_out ? HVQ_FAIL(hvq::kNullArg) : 0;
  }
  switch (request) {
    case kParamLastNal: {
      int* o = static_cast<int*>(out);
      o[0] = last_nal_type_;
      o[1] = last_nal_ref_idc_;
      return 0;
    }
    case kParamPictureInfo: {
      hvqPictureInfo* o = static_cast<hvqPictureInfo*>(out);
      *o = {};
      o->memory_kib = static_cast<int32_t>(int64_t{cfg_refs_ + 3} * mb_count_ * 768 / 2048);
      o->average_qp = average_qp_;
      o->last_idr_pic_id = last_idr_pic_id_;
      return 0;
    }
    case kParamFrameInfo: {
      hvqFrameInfo* o = static_cast<hvqFrameInfo*>(out);
      o->coded_size = static_cast<uint32_t>(mb_height_ * 16) << 16 | static_cast<uint32_t>(mb_width_ * 16);
      o->hint[0] = sei_.hint[0];
      o->hint[1] = sei_.hint[1];
      o->pic_class = pic_class_;
      o->mb_type = planes_.mb_type;
      o->qp = planes_.qp;
      return 0;
    }
    case kParamLastRef: {
      hvqCYuvPicture* p = nullptr;
      if (reflist_) reflist_->GetLastRef(&p);
      *static_cast<const hvqCYuvPicture**>(out) = p;
      return 0;
    }
    case kParamAspect: {
      if (lead_sps_ == nullptr) return HVQ_FAIL(11);
      int* o = static_cast<int*>(out);
      o[0] = lead_sps_->sar_width;
      o[1] = lead_sps_->sar_height;
      o[2] = lead_sps_->display_aspect_width;
      o[3] = lead_sps_->display_aspect_height;
      o[4] = lead_sps_->colour_range;
      return 0;
    }
    case kParamQpPlane:
      *static_cast<const uint8_t**>(out) = planes_.qp;
      return 0;
    default:
      return 0;
  }
}

hvq::Result hvqCDecodeCore::Run(int lane) {
  if (lane < 0 || lane >= worker_count_) return HVQ_FAIL(hvq::kNullArg);
  RunLane(lane);
  return 0;
}

// Lane i decodes slices i, i + lanes, ... of the picture with worker i's state. Slices cover
// disjoint macroblock runs and read only their own macroblocks, so lanes share nothing they
// write.
void hvqCDecodeCore::RunLane(int lane) {
  Worker& w = workers_[lane];
  for (int i = lane; i < slice_count_; i += lanes_) {
    SliceRec& s = slices_[order_[i]];
    if (hvq::Failed(s.result)) continue;
    s.result = DecodeSlice(s, w);
  }
}

bool hvqCDecodeCore::SameParameterSet(const hvqNalSlot& slot, int type, int* key) const {
  hvqCDecBitstream bs;
  bs.Init(slot.data, slot.length);
  bs.SkipBits(8);
  if (type == kNalSps) bs.SkipBits(24);
  const uint32_t id = bs.ReadUe();
  if (bs.Overrun() || id > (type == kNalSps ? 31u : 255u)) return false;
  *key = static_cast<int>(id) + (type == kNalSps ? 0 : 32);
  const std::vector<uint8_t>& b = param_bytes_[*key];
  return !b.empty() && b.size() == static_cast<size_t>(slot.length) &&
         std::memcmp(b.data(), slot.data, b.size()) == 0;
}

hvq::Result hvqCDecodeCore::DecodeSlices(int count) {
  lanes_ = std::min(worker_count_, count);
  if (lanes_ > 1 && !pool_) pool_.reset(ns_util::hvqCThreadMgrWrapper::NewThreadMgr(worker_count_, 1));
  if (lanes_ <= 1 || !pool_) {
    lanes_ = 1;
    RunLane(0);
    return 0;
  }
  int started = 0;
  for (int lane = 1; lane < lanes_; ++lane) {
    if (hvq::Failed(pool_->Run(this, lane))) break;
    ++started;
  }
  RunLane(0);
  pool_->WaitAll();
  pool_->TakeResult();
  // Lanes whose worker could not start run here.
  for (int lane = started + 1; lane < lanes_; ++lane) RunLane(lane);
  return 0;
}

void hvqCDecodeCore::EnterMacroblock(SliceRec& s, Worker& w, int mb) {
  const int first = s.header->first_mb_in_slice;
  const int x = mb % mb_width_, y = mb / mb_width_;
  w.ctx.mb_x = static_cast<uint16_t>(x);
  w.ctx.mb_y = static_cast<uint16_t>(y);
  w.ctx.constrained_intra_pred = static_cast<uint8_t>(s.pps->constrained_intra_pred_flag);
  w.cursor.SetAddress(planes_, mb);
  planes_.slice_id[mb] = static_cast<int32_t>(&s - slices_) + 1;
  mb_slice_[mb] = static_cast<int16_t>(&s - slices_);
  // Same slice by address: slices are raster runs.
  uint8_t a = 0;
  if (x > 0 && mb - 1 >= first) a |= kLeft;
  if (y > 0 && mb - mb_width_ >= first) a |= kTop;
  if (x > 0 && y > 0 && mb - mb_width_ - 1 >= first) a |= kTopLeft;
  if (y > 0 && x < mb_width_ - 1 && mb - mb_width_ + 1 >= first) a |= kTopRight;
  w.ctx.neighbour_avail = a;
  planes_.cbp[mb] = 0;
  planes_.cbf[mb] = 0;
  planes_.chroma_mode[mb] = 0;
  std::memset(planes_.mv[mb], 0, sizeof(planes_.mv[mb]));
  std::memset(planes_.mvd[mb], 0, sizeof(planes_.mvd[mb]));
  std::memset(planes_.nz_count[mb], 0, 24);
  std::memset(planes_.intra_modes[mb], 2, 16);
  std::memset(deblock_->strength(mb), 0, 32);
  // Every macroblock entered is filtered by its slice's settings (the rest keep idc 1).
  const hvqCSliceNalHeader& sh = *s.header;
  deblock_->FillSettings(mb, 1, static_cast<uint8_t>(sh.disable_deblocking_filter_idc),
                         static_cast<uint8_t>(sh.slice_alpha_c0_offset_div2 * 2 + 12),
                         static_cast<uint8_t>(sh.slice_beta_offset_div2 * 2 + 12));
  deblock_->FillChromaOffsets(mb, 1, static_cast<uint8_t>(s.pps->chroma_qp_index_offset + 12),
                              static_cast<uint8_t>(s.pps->second_chroma_qp_index_offset + 12));
  t8x8_[mb] = 0;
}

hvq::Result hvqCDecodeCore::DecodeSlice(SliceRec& s, Worker& w) {
  const hvqCSliceNalHeader& h = *s.header;
  hvqCDecBitstream* bs = s.bs;
  if (s.pps->num_slice_groups_minus1 > 0) return HVQ_FAIL(kKindUnsupported);
  int qp = h.slice_qp;
  if (qp < 0 || qp > 51) return HVQ_FAIL(kKindSliceData);
  int mb = h.first_mb_in_slice;
  // Scaling matrices of the PPS (which carries the SPS's when it has none of its own).
  w.recon_cur = w.recon.get();
  if (const hvqScalingLists* lists = s.pps->scaling.get()) {
    const uint8_t* l4[6];
    const uint8_t* l8[2] = {lists->list8x8[0], lists->list8x8[1]};
    for (int i = 0; i < 6; ++i) l4[i] = lists->list4x4[i];
    hvq::Result r = 0;
    w.recon_qm->SetScalingMatrices(&r, l4, l8);
    if (hvq::Failed(r)) return r;
    w.recon_cur = w.recon_qm.get();
  }
  if (s.pps->entropy_coding_mode_flag) {
    hvqCABACDecMBSyntax& cabac = *w.cabac;
    cabac.reader = bs;
    cabac.InitSlice(h.is_i() ? 3 : h.cabac_init_idc, qp);
    for (;;) {
      if (mb >= s.end_mb) return HVQ_FAIL(kKindMbAddress);
      EnterMacroblock(s, w, mb);
      const hvq::Result r = h.is_p() && cabac.ReadSkipFlag() ? SkipMacroblock(s, w, mb, qp)
                                                              : Macroblock(s, w, mb, &qp);
      if (hvq::Failed(r)) return r;
      CalcMbStrength(s, mb);
      ++mb;
      if (cabac.Overrun()) return HVQ_FAIL(kKindSliceData);
      if (cabac.EndOfSlice()) break;
    }
    if (cabac.Overrun() || cabac.failed()) return HVQ_FAIL(kKindSliceData);
    return 0;
  }
  w.cavlc.reader = bs;
  for (;;) {
    if (h.is_p()) {
      const uint32_t run = bs->ReadUe();
      if (run > static_cast<uint32_t>(s.end_mb - mb)) return HVQ_FAIL(kKindMbAddress);
      for (uint32_t i = 0; i < run; ++i) {
        EnterMacroblock(s, w, mb);
        const hvq::Result r = SkipMacroblock(s, w, mb, qp);
        if (hvq::Failed(r)) return r;
        CalcMbStrength(s, mb++);
      }
      if (run > 0 && !bs->MoreRbspData()) break;
    }
    if (mb >= s.end_mb) return HVQ_FAIL(kKindMbAddress);
    EnterMacroblock(s, w, mb);
    const hvq::Result r = Macroblock(s, w, mb, &qp);
    if (hvq::Failed(r)) return r;
    CalcMbStrength(s, mb++);
    if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
    if (!bs->MoreRbspData()) break;
  }
  if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
  return 0;
}

// The macroblock was entered (EnterMacroblock) before its skip flag or run was read.
hvq::Result hvqCDecodeCore::SkipMacroblock(SliceRec& s, Worker& w, int mb, int qp) {
  if (s.ref_count < 1 || s.refs[0] == nullptr) return HVQ_FAIL(kKindRefUnusable);
  planes_.mb_type[mb] = MB_P_SKIP;
  planes_.qp[mb] = static_cast<uint8_t>(qp);
  std::memset(planes_.ref_idx[mb], 0, 4);
  w.access->LoadNeighbourRefIdx();
  hvqMv mv{};
  w.access->PredictPSkipMv(&mv);
  for (auto& v : planes_.mv[mb]) v = mv;
  InterPrediction(s, w, mb);
  return 0;
}

hvq::Result hvqCDecodeCore::Macroblock(SliceRec& s, Worker& w, int mb, int* qp_io) {
  const hvqCSliceNalHeader& h = *s.header;
  const bool cabac = s.pps->entropy_coding_mode_flag != 0;
  hvqIDecMBSyntax* syn = cabac ? static_cast<hvqIDecMBSyntax*>(w.cabac.get()) : &w.cavlc;
  hvqCResidualParser* residual = cabac ? static_cast<hvqCResidualParser*>(w.cabac_residual.get()) : w.residual.get();
  hvqCDecBitstream* bs = s.bs;
  uint32_t t = syn->ReadMbType(h.is_i());
  bool intra = h.is_i();
  if (h.is_p() && t >= 5) {
    intra = true;
    t -= 5;
  }
  hvqResidualState rs;
  uint32_t cbp = 0;
  bool i16 = false;
  if (intra) {
    if (t >= 26) return HVQ_FAIL(kKindMbType);
    std::memset(planes_.ref_idx[mb], -1, 4);
    for (int q = 0; q < 4; ++q) ref_pic_[mb * 4 + q] = nullptr;
    if (t == 25) {
      planes_.mb_type[mb] = MB_I_PCM;
      planes_.qp[mb] = 0;
      bs->ByteAlign();
      const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
      const int x = mb % mb_width_, y = mb / mb_width_;
      uint8_t* py = pic_->y() + y * 16 * ys + x * 16;
      for (int i = 0; i < 256; ++i) py[(i / 16) * ys + i % 16] = static_cast<uint8_t>(bs->ReadBits(8));
      for (int c = 0; c < 2; ++c) {
        uint8_t* pc = (c ? pic_->v() : pic_->u()) + y * 8 * cs + x * 8;
        for (int i = 0; i < 64; ++i) pc[(i / 8) * cs + i % 8] = static_cast<uint8_t>(bs->ReadBits(8));
      }
      std::memset(planes_.nz_count[mb], 16, 24);
      // Later macroblocks' CABAC contexts see every block coded.
      planes_.cbp[mb] = 0x2F;
      planes_.cbf[mb] = 0x07FFFFFFu;
      if (cabac) w.cabac->RestartEngine();
      return 0;
    }
    w.access->UpdateIntraNeighbourAvail();
    if (t == 0) {
      rs.transform8x8 = s.pps->transform_8x8_mode_flag ? static_cast<uint8_t>(syn->ReadTransform8x8Flag()) : 0;
      planes_.mb_type[mb] = rs.transform8x8 ? MB_I_8x8 : MB_I_4x4;
      if (rs.transform8x8) {
        w.access->SetIntra8x8BlockAvail();
        for (int q = 0; q < 4; ++q) {
          const int pred = w.access->PredIntra8x8Mode(q);
          int mode = pred;
          if (!syn->ReadPrevIntraPredFlag()) {
            const int rem = static_cast<int>(syn->ReadRemIntraPredMode());
            mode = rem < pred ? rem : rem + 1;
          }
          if (!CheckIntraNxNPredMode(w.ctx.blk8x8_avail[q], mode)) return HVQ_FAIL(kKindIntraMode);
          std::memset(planes_.intra_modes[mb] + 4 * q, mode, 4);
        }
      } else {
        w.access->SetIntra4x4BlockAvail();
        for (int k = 0; k < 16; ++k) {
          const int pred = w.access->PredIntra4x4Mode(k / 4, k % 4);
          int mode = pred;
          if (!syn->ReadPrevIntraPredFlag()) {
            const int rem = static_cast<int>(syn->ReadRemIntraPredMode());
            mode = rem < pred ? rem : rem + 1;
          }
          if (!CheckIntraNxNPredMode(w.ctx.blk4x4_avail[k], mode)) return HVQ_FAIL(kKindIntraMode);
          planes_.intra_modes[mb][k] = static_cast<uint8_t>(mode);
        }
      }
    } else {
      i16 = true;
      planes_.mb_type[mb] = MB_I_16x16;
      w.i16_mode = static_cast<uint8_t>((t - 1) % 4);
      if (!CheckIntra16x16PredMode(w.ctx.intra_avail, w.i16_mode)) return HVQ_FAIL(kKindIntraMode);
      cbp = ((t - 1) / 12 ? 15 : 0) | (((t - 1) / 4) % 3) << 4;
    }
    const uint32_t chroma = syn->ReadIntraChromaPredMode();
    if (chroma > 3) return HVQ_FAIL(kKindChromaMode);
    if (!CheckChromaPredMode(w.ctx.intra_avail, static_cast<int>(chroma))) return HVQ_FAIL(kKindIntraMode);
    w.chroma_mode = static_cast<uint8_t>(chroma);
    planes_.chroma_mode[mb] = static_cast<uint8_t>(chroma);
    if (!i16) {
      const uint32_t code = syn->ReadCbp();
      if (code > 47) return HVQ_FAIL(kKindCbp);
      cbp = cabac ? code : kCbpIntra[code];
    }
  } else {
    if (t > 4) return HVQ_FAIL(kKindMbType);
    planes_.mb_type[mb] = static_cast<uint8_t>(t);
    uint8_t sub[4] = {0, 0, 0, 0};
    const int parts = t == 0 ? 1 : (t < 3 ? 2 : 4);
    if (t >= 3) {
      syn->ReadSubMbTypes(sub);
      for (uint8_t v : sub) {
        if (v > 3) return HVQ_FAIL(kKindSubMbType);
      }
    }
    const int refs = s.ref_count;
    std::memset(planes_.ref_idx[mb], 0, 4);
    if (refs > 1 && t != 4) {
      for (int p = 0; p < parts; ++p) {
        const uint32_t ri = syn->ReadRefIdx(refs - 1, t == 1 ? p * 2 : p);
        if (ri >= static_cast<uint32_t>(refs)) return HVQ_FAIL(kKindRefIdx);
        const int8_t r8 = static_cast<int8_t>(ri);
        if (t == 0) std::memset(planes_.ref_idx[mb], r8, 4);
        if (t == 1) planes_.ref_idx[mb][2 * p] = planes_.ref_idx[mb][2 * p + 1] = r8;
        if (t == 2) planes_.ref_idx[mb][p] = planes_.ref_idx[mb][p + 2] = r8;
        if (t >= 3) planes_.ref_idx[mb][p] = r8;
      }
    }
    for (int q = 0; q < 4; ++q) {
      if (s.refs[planes_.ref_idx[mb][q]] == nullptr) return HVQ_FAIL(kKindRefUnusable);
    }
    // Partitions in syntax order: position and size in 4x4 blocks, quadrant.
    struct Part {
      uint8_t x4, y4, w4, h4, q;
    };
    Part part[16];
    int n_parts = 0;
    static const int kSubParts[4] = {1, 2, 2, 4};
    if (t == 0) {
      part[n_parts++] = {0, 0, 4, 4, 0};
    } else if (t == 1) {
      part[n_parts++] = {0, 0, 4, 2, 0};
      part[n_parts++] = {0, 2, 4, 2, 2};
    } else if (t == 2) {
      part[n_parts++] = {0, 0, 2, 4, 0};
      part[n_parts++] = {2, 0, 2, 4, 1};
    } else {
      for (int q = 0; q < 4; ++q) {
        const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
        for (int sp = 0; sp < kSubParts[sub[q]]; ++sp) {
          int x4 = qx, y4 = qy, w4 = 2, h4 = 2;
          if (sub[q] == 1) { y4 += sp; h4 = 1; }
          if (sub[q] == 2) { x4 += sp; w4 = 1; }
          if (sub[q] == 3) { x4 += sp & 1; y4 += sp >> 1; w4 = h4 = 1; }
          part[n_parts++] = {static_cast<uint8_t>(x4), static_cast<uint8_t>(y4),
                             static_cast<uint8_t>(w4), static_cast<uint8_t>(h4), static_cast<uint8_t>(q)};
        }
      }
    }
    hvqMv* mv = planes_.mv[mb];
    hvqMv* mvd_plane = planes_.mvd[mb];
    auto fill = [](hvqMv* plane, const Part& p, hvqMv v) {
      for (int yy = 0; yy < p.h4; ++yy) {
        for (int xx = 0; xx < p.w4; ++xx) plane[4 * (p.y4 + yy) + p.x4 + xx] = v;
      }
    };
    hvqMv mvd[16];
    for (int i = 0; i < n_parts; ++i) {
      hvqMv d{};
      syn->ReadMvd(4 * part[i].y4 + part[i].x4, &d);
      mvd[i] = d;
      fill(mvd_plane, part[i], d);  // the entropy contexts of later partitions read these
    }
    w.access->LoadNeighbourRefIdx();
    const int shape = t == 1 ? hvqCMbAccess::kShape16x8 : (t == 2 ? hvqCMbAccess::kShape8x16 : hvqCMbAccess::kShapeGeneral);
    w.access->SelectMvPredictor(shape);
    for (int i = 0; i < n_parts; ++i) {
      const Part& p = part[i];
      hvqMv pred{};
      w.access->PredictMv(t < 3 ? i : p.q, p.x4 * 4, p.y4 * 4, p.w4 * 4, &pred);
      fill(mv, p, hvqMv{static_cast<int16_t>(pred.x + mvd[i].x), static_cast<int16_t>(pred.y + mvd[i].y)});
    }
    const uint32_t code = syn->ReadCbp();
    if (code > 47) return HVQ_FAIL(kKindCbp);
    cbp = cabac ? code : kCbpInter[code];
    bool all8x8 = true;
    for (uint8_t v : sub) all8x8 &= v == 0;
    if ((cbp & 15) && s.pps->transform_8x8_mode_flag && (t < 3 || all8x8)) {
      rs.transform8x8 = static_cast<uint8_t>(syn->ReadTransform8x8Flag());
    }
  }
  planes_.cbp[mb] = cbp;
  t8x8_[mb] = rs.transform8x8;
  if (rs.transform8x8) planes_.cbf[mb] |= 0x80000000u;
  rs.cbp_luma = static_cast<uint8_t>(cbp & 15);
  rs.cbp_chroma = static_cast<uint8_t>(cbp >> 4);
  if (rs.cbp_chroma > 2) return HVQ_FAIL(kKindCbp);
  int qp = *qp_io;
  if (cbp != 0 || i16) {
    const int32_t dqp = syn->ReadQpDelta();
    if (dqp < -26 || dqp > 25) return HVQ_FAIL(kKindQpDelta);
    qp = (qp + dqp + 52) % 52;
    *qp_io = qp;
  }
  planes_.qp[mb] = static_cast<uint8_t>(qp);
  if (cbp != 0 || i16) {
    if (cabac) w.cabac_residual->set_mb_flags(intra ? uint32_t{kResidualIntraMb} : 0u);
    hvq::Result r = i16 ? residual->ParseIntra16x16(rs) : residual->ParseLuma(rs);
    if (hvq::Failed(r)) return r;
    r = residual->ParseChroma(rs);
    if (hvq::Failed(r)) return r;
  } else {
    std::memset(&w.coeff.chroma_dc, 0, sizeof(w.coeff.chroma_dc));
  }
  w.cbp = static_cast<uint8_t>(cbp);
  if (cabac ? w.cabac->Overrun() : bs->Overrun()) return HVQ_FAIL(kKindSliceData);
  if (cbp != 0 || i16) FillCoefficients(w, i16, rs.transform8x8 != 0);
  if (intra) {
    IntraLuma(s, w, mb, qp);
    Chroma(s, w, mb, qp, true);
  } else {
    InterPrediction(s, w, mb);
    InterResidual(s, w, mb, qp);
    Chroma(s, w, mb, qp, false);
  }
  return 0;
}

namespace {

// Puts the coefficients of a parsed block (scan order, from start) into a reconstruction block
// (raster order, size 16 or 64); an empty block is only zeroed.
void FillBlock(const hvqResidualBlock& b, int start, int size, const uint8_t* scan, hvqCoefBlock* out) {
  std::memset(out->coefs, 0, static_cast<size_t>(size) * sizeof(int16_t));
  out->nonzero = 0;
  out->last_pos = 0;
  if (b.total == 0) return;
  int n = 0, last = 0;
  for (int k = start; k <= b.last && k < size; ++k) {
    const int c = b.coeff[k];
    if (c == 0) continue;
    out->coefs[scan[k]] = static_cast<int16_t>(c);
    last = scan[k];
    ++n;
  }
  out->nonzero = static_cast<uint8_t>(n > 255 ? 255 : n);
  out->last_pos = static_cast<uint8_t>(last);
}

void ClearCoefs(hvqCoefBlock* b, int size) {
  std::memset(b->coefs, 0, static_cast<size_t>(size) * sizeof(int16_t));
  b->nonzero = 0;
  b->last_pos = 0;
}

// Explicit weighting of a 2-sample-wide chroma block (chroma of 4x4 partitions) in place.
void WeightW2(uint8_t* p, int stride, int h, int log_wd, int weight, int offset) {
  const int round = log_wd > 0 ? 1 << (log_wd - 1) : 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 2; ++x) {
      const int v = ((p[y * stride + x] * weight + round) >> log_wd) + offset;
      p[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// Availability index of a block: left 2, top 1.
inline int AvailIndex(uint8_t avail) { return ((avail & kLeft) ? 2 : 0) + ((avail & kTop) ? 1 : 0); }

// A plane address that may lie outside the plane (only handed to FetchEdgeBlock, which goes
// back to the plane's origin first).
inline const uint8_t* Offset(const uint8_t* plane, int64_t delta) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(plane) + static_cast<uintptr_t>(delta));
}

}  // namespace

// Fills the coefficient tables of the reconstruction from the parsed blocks: luma 4x4 blocks of
// coded quadrants (all 16 for Intra 16x16, whose DC positions the DC transform fills), the
// 8x8 blocks, the Intra 16x16 DC block and the chroma blocks.
void hvqCDecodeCore::FillCoefficients(Worker& w, bool i16, bool t8) {
  const int cbp = w.cbp;
  for (int q = 0; q < 4; ++q) {
    const bool coded = (cbp & (1 << q)) != 0;
    if (t8 && !i16) {
      if (coded) FillBlock(w.coeff.luma[(q >> 1) * 8 + (q & 1) * 2], 0, 64, kZigzag8x8, &w.luma_tab[4 * q]);
      continue;
    }
    if (!coded && !i16) continue;
    for (int k = 0; k < 4; ++k) {
      const int blk = 4 * q + k;
      const int raster = ((blk >> 3) * 2 + ((blk >> 1) & 1)) * 4 + ((blk >> 2) & 1) * 2 + (blk & 1);
      if (coded) FillBlock(w.coeff.luma[raster], i16 ? 1 : 0, 16, kZigzag4x4, &w.luma_tab[blk]);
      else ClearCoefs(&w.luma_tab[blk], 16);
    }
  }
  if (i16) FillBlock(w.coeff.luma_dc, 0, 16, kZigzag4x4, &w.luma_tab[kLumaDcBlock]);
  const int chroma = cbp >> 4;
  if (chroma == 0) return;
  static constexpr uint8_t kIdentity[4] = {0, 1, 2, 3};
  for (int c = 0; c < 2; ++c) {
    hvqCoefBlock* first = &w.chroma_tab[5 * c];
    for (int k = 0; k < 4; ++k) {
      if (chroma == 2) FillBlock(w.coeff.chroma_ac[4 * c + k], 1, 16, kZigzag4x4, first + k);
      else ClearCoefs(first + k, 16);
    }
    FillBlock(w.coeff.chroma_dc[c], 0, 4, kIdentity, first + 4);
  }
}

void hvqCDecodeCore::IntraLuma(SliceRec&, Worker& w, int mb, int qp) {
  hvqCIntraPred& ip = *w.intra;
  hvqCReconstruction& rc = *w.recon_cur;
  const int stride = pic_->luma_stride();
  const int mx = mb % mb_width_, my = mb / mb_width_;
  uint8_t* base = pic_->y() + my * 16 * stride + mx * 16;
  const uint8_t type = planes_.mb_type[mb];
  const bool luma_coded = (w.cbp & 15) != 0;
  if (type == MB_I_16x16) {
    const uint8_t av = w.ctx.intra_avail;
    const int mode = w.i16_mode == 2 ? kDcModeFor16x16[AvailIndex(av)] : w.i16_mode;
    ip.PredictIntra16x16(stride, stride, base, base - 1, base - stride, base - stride - 1, mode);
    rc.ReconIntra16x16(base, stride, base, stride, qp, luma_coded ? 1 : 0);
    return;
  }
  if (type == MB_I_8x8) {
    for (int q = 0; q < 4; ++q) {
      uint8_t* dst = base + (q >> 1) * 8 * stride + (q & 1) * 8;
      const uint8_t av = w.ctx.blk8x8_avail[q];
      int mode = planes_.intra_modes[mb][4 * q];
      if (mode == 2) mode = kDcModeForNxN[AvailIndex(av)];
      ip.PredictIntra8x8(stride, stride, dst - stride, dst, dst - 1, dst - stride - 1, mode, av);
      if (w.cbp & (1 << q)) rc.ReconLuma8x8T(dst, stride, dst, stride, q, qp);
    }
    return;
  }
  for (int blk = 0; blk < 16; ++blk) {
    uint8_t* dst = base + kBlkY[blk] * 4 * stride + kBlkX[blk] * 4;
    const uint8_t av = w.ctx.blk4x4_avail[blk];
    int mode = planes_.intra_modes[mb][blk];
    if (mode == 2) mode = kDcModeForNxN[AvailIndex(av)];
    ip.PredictIntra4x4(stride, stride, dst - stride, dst, dst - 1, dst - stride - 1, mode, av);
    if (w.cbp & (1 << (blk >> 2))) rc.ReconLuma4x4(dst, stride, dst, stride, blk, qp);
  }
}

void hvqCDecodeCore::InterResidual(SliceRec&, Worker& w, int mb, int qp) {
  if (!(w.cbp & 15)) return;
  const int stride = pic_->luma_stride();
  const int mx = mb % mb_width_, my = mb / mb_width_;
  uint8_t* base = pic_->y() + my * 16 * stride + mx * 16;
  w.recon_cur->ReconInterLuma(base, stride, base, stride, qp, w.cbp & 15, t8x8_[mb]);
}

void hvqCDecodeCore::Chroma(SliceRec& s, Worker& w, int mb, int qp, bool intra) {
  const int stride = pic_->chroma_stride();
  const int mx = mb % mb_width_, my = mb / mb_width_;
  const int chroma = w.cbp >> 4;
  const int flags = chroma == 0 ? 0 : (chroma == 1 ? 1 : 3);
  for (int c = 0; c < 2; ++c) {
    uint8_t* base = (c ? pic_->v() : pic_->u()) + my * 8 * stride + mx * 8;
    if (intra) {
      const int mode = w.chroma_mode == 0 ? kDcModeForChroma[AvailIndex(w.ctx.intra_avail)] : w.chroma_mode;
      w.intra->PredictChroma(stride, stride, base, base - 1, base - stride, base - stride - 1, mode);
    }
    if (!flags) continue;
    const int offset = c ? s.pps->second_chroma_qp_index_offset : s.pps->chroma_qp_index_offset;
    w.recon_cur->ReconChroma(base, stride, base, stride, c ? kChromaCr : kChromaCb, ChromaQp(qp, offset), flags,
                             intra ? 0 : 1);
  }
}

void hvqCDecodeCore::InterPrediction(SliceRec& s, Worker& w, int mb) {
  hvqCInterPolate& ip = *w.inter;
  const hvqCWeightedPredict& wp = *w.weight;
  const int mx = mb % mb_width_, my = mb / mb_width_;
  const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
  const int width = mb_width_ * 16, height = mb_height_ * 16;
  const hvqPredWeightTable& wt = s.header->weights;
  const bool weighted = s.pps->weighted_pred_flag != 0;
  for (int q = 0; q < 4; ++q) {
    const int ri = planes_.ref_idx[mb][q];
    ref_pic_[mb * 4 + q] = ri >= 0 && ri < s.ref_count ? s.refs[ri] : nullptr;
  }
  // Partitions by 4x4 block: equal neighbours share one call when they form 8x8 or 16x16.
  const hvqMv* mv = planes_.mv[mb];
  auto same = [&](int a, int b) { return mv[a] == mv[b]; };
  auto predict = [&](int x4, int y4, int w4, int h4) {
    const int q = (y4 / 2) * 2 + x4 / 2;
    const int ri = planes_.ref_idx[mb][q];
    const hvqCYuvPicture* ref = ri >= 0 && ri < s.ref_count ? s.refs[ri] : nullptr;
    if (ref == nullptr) return;  // damaged stream: no reference to predict from
    const hvqMv v = mv[4 * y4 + x4];
    const int bw = w4 * 4, bh = h4 * 4;
    // Luma.
    {
      const int px = mx * 16 + x4 * 4 + (v.x >> 2), py = my * 16 + y4 * 4 + (v.y >> 2);
      const int b = ns_util::kPictureBorder;
      const uint8_t* src;
      int sstride;
      if (px - 2 >= -b && py - 2 >= -b && px + bw + 3 <= width + b && py + bh + 3 <= height + b) {
        src = ref->y() + py * ys + px;
        sstride = ys;
      } else {
        // Beyond the padded picture: an edge-replicated copy of the whole 6-tap window.
        hvqCInterPolate::FetchEdgeBlock(px - 2, py - 2, width, height,
                                        Offset(ref->y(), int64_t{py - 2} * ys + (px - 2)), ys, ip.luma_edge, 21,
                                        bw + 5, bh + 5);
        src = ip.luma_edge + 2 * 21 + 2;
        sstride = 21;
      }
      uint8_t* dst = pic_->y() + (my * 16 + y4 * 4) * ys + mx * 16 + x4 * 4;
      ip.InterpolateLuma(src, sstride, dst, ys, v.x & 3, v.y & 3, bw, bh);
      if (weighted && ri >= 0 && ri < 16 && wt.luma_weight_l0_flag[ri]) {
        const auto k = bw == 16 ? wp.WeightW16 : (bw == 8 ? wp.WeightW8 : wp.WeightW4);
        k(dst, ys, dst, ys, bh, wt.luma_log2_weight_denom, wt.luma_weight_l0[ri], wt.luma_offset_l0[ri]);
      }
    }
    // Chroma.
    const int cw = bw / 2, ch = bh / 2;
    const int cx = mx * 8 + x4 * 2 + (v.x >> 3), cy = my * 8 + y4 * 2 + (v.y >> 3);
    const int b = ns_util::kPictureBorder / 2;
    for (int c = 0; c < 2; ++c) {
      const uint8_t* plane = c ? ref->v() : ref->u();
      const uint8_t* src;
      int sstride;
      if (cx >= -b && cy >= -b && cx + cw + 1 <= width / 2 + b && cy + ch + 1 <= height / 2 + b) {
        src = plane + cy * cs + cx;
        sstride = cs;
      } else {
        uint8_t* edge = c ? ip.chroma_edge_v : ip.chroma_edge_u;
        hvqCInterPolate::FetchEdgeBlock(cx, cy, width / 2, height / 2, Offset(plane, int64_t{cy} * cs + cx), cs, edge,
                                        9, cw + 1, ch + 1);
        src = edge;
        sstride = 9;
      }
      uint8_t* dst = (c ? pic_->v() : pic_->u()) + (my * 8 + y4 * 2) * cs + mx * 8 + x4 * 2;
      ip.InterpolateChroma(cs, src, sstride, dst, v.x & 7, v.y & 7, cw, ch);
      if (weighted && ri >= 0 && ri < 16 && wt.chroma_weight_l0_flag[ri]) {
        const int lwd = wt.chroma_log2_weight_denom, wgt = wt.chroma_weight_l0[ri][c], off = wt.chroma_offset_l0[ri][c];
        if (cw == 2) WeightW2(dst, cs, ch, lwd, wgt, off);
        else (cw == 8 ? wp.WeightW8 : wp.WeightW4)(dst, cs, dst, cs, ch, lwd, wgt, off);
      }
    }
  };
  const int8_t* r = planes_.ref_idx[mb];
  bool whole = r[0] == r[1] && r[0] == r[2] && r[0] == r[3];
  for (int i = 1; i < 16 && whole; ++i) whole = same(0, i);
  if (whole) {
    predict(0, 0, 4, 4);
    return;
  }
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    const int b0 = 4 * qy + qx;
    if (same(b0, b0 + 1) && same(b0, b0 + 4) && same(b0, b0 + 5)) {
      predict(qx, qy, 2, 2);
    } else {
      for (int i = 0; i < 4; ++i) predict(qx + (i & 1), qy + (i >> 1), 1, 1);
    }
  }
}

// ---------------------------------------------------------------- deblocking

// Boundary strengths are kept per macroblock: 2 directions (vertical edges, then horizontal)
// x 4 edges x 4 segments. The worker that decodes a macroblock fills its record
// (CalcMbStrength); edges facing an earlier slice are left 0 there, since that slice may be on
// another worker, and are filled after the join (CalcEdgeStrengthRow).
// Strengths of the macroblock edge of mb against np (dir 0: the left neighbour, 1: the top).
void hvqCDecodeCore::EdgeStrength(int mb, int np, int dir, uint8_t* out) const {
  if (IsIntraMb(planes_.mb_type[mb]) || IsIntraMb(planes_.mb_type[np])) {
    std::memset(out, 4, 4);
    return;
  }
  (dir ? deblock_->StrengthTopEdge : deblock_->StrengthLeftEdge)(out, coded_[mb], coded_[np], planes_.mv[mb],
                                                                 planes_.mv[np], ref_pic_ + mb * 4, ref_pic_ + np * 4);
}

void hvqCDecodeCore::CalcMbStrength(const SliceRec& s, int mb) {
  uint8_t* rec = deblock_->strength(mb);  // cleared by EnterMacroblock
  // 4x4 blocks with coefficients (an 8x8 transform block counts for its four).
  const uint8_t* nz = planes_.nz_count[mb];
  const bool t8 = t8x8_[mb] != 0;
  uint32_t coded = 0;
  for (int blk = 0; blk < 16; ++blk) coded |= (nz[blk] != 0 ? 1u : 0u) << blk;
  if (t8) {
    for (int q = 0; q < 4; ++q) {
      const uint32_t quad = 0x33u << ((q >> 1) * 8 + (q & 1) * 2);
      if (coded & quad) coded |= quad;
    }
  }
  coded_[mb] = static_cast<uint16_t>(coded);
  if (s.header->disable_deblocking_filter_idc == 1) return;
  const int mx = mb % mb_width_, my = mb / mb_width_;
  const int first = s.header->first_mb_in_slice;
  const uint8_t type = planes_.mb_type[mb];
  // The macroblock edges, when the neighbour is in this slice (same slice by address).
  if (mx > 0 && mb - 1 >= first) EdgeStrength(mb, mb - 1, 0, rec);
  if (my > 0 && mb - mb_width_ >= first) EdgeStrength(mb, mb - mb_width_, 1, rec + 16);
  if (IsIntraMb(type)) {
    for (int dir = 0; dir < 2; ++dir) std::memset(rec + dir * 16 + 4, 3, 12);
  } else if (type == MB_P_16x16) {
    deblock_->StrengthInner16x16(rec, coded);  // one motion vector and reference
  } else if (type != MB_P_SKIP) {              // P_Skip: no coefficients, one vector
    deblock_->StrengthInner(rec, coded, planes_.mv[mb], ref_pic_ + mb * 4);
  }
  if (t8) {
    for (int dir = 0; dir < 2; ++dir) {
      std::memset(rec + dir * 16 + 4, 0, 4);
      std::memset(rec + dir * 16 + 12, 0, 4);
    }
  }
}

void hvqCDecodeCore::CalcEdgeStrengthRow(const SliceRec& s) {
  const int first = s.header->first_mb_in_slice;
  const int count = std::min(s.end_mb - first, mb_width_);
  const bool filter = s.header->disable_deblocking_filter_idc == 0;
  for (int mb = first; mb < first + count; ++mb) {
    if (planes_.slice_id[mb] == 0) continue;
    uint8_t* rec = deblock_->strength(mb);
    const int mx = mb % mb_width_, my = mb / mb_width_;
    if (mb == first && mx > 0 && filter && planes_.slice_id[mb - 1] != 0) EdgeStrength(mb, mb - 1, 0, rec);
    if (my > 0 && filter && planes_.slice_id[mb - mb_width_] != 0) EdgeStrength(mb, mb - mb_width_, 1, rec + 16);
  }
}

}  // namespace ns_avc

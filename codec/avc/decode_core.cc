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

}  // namespace

struct hvqCDecodeCore::Worker {
  std::unique_ptr<hvqCDecSliceData> slice_data;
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
}

// The per-worker state: macroblock syntax readers, neighbour access and the algorithm objects.
// The per-worker slice decoder: macroblock syntax readers, neighbour access and the algorithm
// objects.
hvq::Result hvqCDecodeCore::CreateSliceContext(int index) {
  Worker& w = workers_[index];
  w.slice_data.reset(hvqCDecSliceData::Create(&planes_, ns_util::CpuFlags()));
  if (!w.slice_data) return HVQ_FAIL(hvq::kBufferAlloc);
  if (mb_count_ > 0) w.slice_data->mb_decoder()->SetPictureSize(State());
  return 0;
}

hvqDecPictureState hvqCDecodeCore::State() {
  hvqDecPictureState st;
  st.planes = &planes_;
  st.deblock = deblock_.get();
  st.t8x8 = t8x8_;
  st.mb_slice = mb_slice_;
  st.ref_pic = ref_pic_;
  st.coded = coded_;
  st.mb_width = mb_width_;
  st.mb_height = mb_height_;
  st.mb_count = mb_count_;
  return st;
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
  for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetPictureSize(State());
  return 0;
}

hvq::Result hvqCDecodeCore::ParseNalHeader(hvqCDecBitstream* bs, hvqCNalHdrParser* header) {
  return header->Process(bs);
}

// A parameter set sent again unchanged is not parsed again; a refused one forgets its bytes.
hvq::Result hvqCDecodeCore::StoreParameterSet(const hvqNalSlot& slot, hvqCDecBitstream* bs,
                                              const hvqCNalHdrParser& header, int type) {
  int key = -1;
  if (SameParameterSet(slot, type, &key)) return 0;
  const hvq::Result r = manager_.AddNal(bs, header, 0);
  if (hvq::Failed(r)) {
    if (key >= 0) param_bytes_[key].clear();
    return r;
  }
  // A PPS is parsed against its SPS: a newly parsed SPS makes every PPS new as well.
  if (type == kNalSps) {
    for (int k = 32; k < 32 + 256; ++k) param_bytes_[k].clear();
  }
  if (key >= 0) param_bytes_[key].assign(slot.data, slot.data + slot.length);
  return 0;
}

hvq::Result hvqCDecodeCore::StoreSps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header) {
  return StoreParameterSet(slot, bs, header, kNalSps);
}

hvq::Result hvqCDecodeCore::StorePps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header) {
  return StoreParameterSet(slot, bs, header, kNalPps);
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
  s.index = n;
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
  for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetTargetPicture(pic_);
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
    s.result = w.slice_data->DecodeSliceData(s);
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

void hvqCDecodeCore::CalcEdgeStrengthRow(const SliceRec& s) {
  const hvqDecPictureState st = State();
  const int first = s.header->first_mb_in_slice;
  const int count = std::min(s.end_mb - first, mb_width_);
  const bool filter = s.header->disable_deblocking_filter_idc == 0;
  for (int mb = first; mb < first + count; ++mb) {
    if (planes_.slice_id[mb] == 0) continue;
    uint8_t* rec = deblock_->strength(mb);
    const int mx = mb % mb_width_, my = mb / mb_width_;
    if (mb == first && mx > 0 && filter && planes_.slice_id[mb - 1] != 0) MbEdgeStrength(st, mb, mb - 1, 0, rec);
    if (my > 0 && filter && planes_.slice_id[mb - mb_width_] != 0) MbEdgeStrength(st, mb, mb - mb_width_, 1, rec + 16);
  }
}

}  // namespace ns_avc

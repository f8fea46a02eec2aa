#include "codec/avc/decode_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/inter_pred.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/reconstruction.h"
#include "codec/hw/hw_decode_core.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/thread_pool.h"
#include "codec/util/weighted_predict.h"

#define HVQ_SITE_BASE 0xE000

namespace ns_avc {
namespace {

inline int DecodeCoreClip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

struct hvqCDecodeCore::Worker {
  std::unique_ptr<hvqCDecSliceData> slice_data;
};

hvqCDecodeCore::hvqCDecodeCore(const hvqDecodeBlock& block) : block_(block) {
  CreateResources();  // a failure leaves Decode refusing with an allocation failure
}

hvqCDecodeCore::hvqCDecodeCore(const hvqDecodeBlock& block, bool screen_content)
    : block_(block), screen_content_(screen_content) {
  CreateResources();
}

hvqCDecSliceData* hvqCDecodeCore::slice_data_of(int i) { return workers_[i].slice_data.get(); }

hvqCDecodeCore::~hvqCDecodeCore() { ReleaseResources(); }

hvq::Result hvqCDecodeCore::CreateResources() {
  const bool slices = GrowSlices(kInitialSliceRecords - 1);
  deblock_.reset(hvqCDeblock::Create(nullptr, ns_util::CpuFlags()));
  if (deblock_) {
    deblock_->set_deferred(true);
    deblock_->SelectMode();
  }
  set_threads(block_.threads);
  trc_.reset(hvqCTrcVidHelper::Create(nullptr, nullptr, 0));
  collector_.reset(new (std::nothrow) hvqCDecCollector());
  if (!slices || !deblock_ || !trc_ || !collector_ || worker_count_ == 0) {
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

void hvqCDecodeCore::ReleaseResources() {
  pool_.reset();
  collector_.reset();
  trc_.reset();
  reflist_.reset();
  dpb_.reset();
  std::vector<SliceRec>().swap(slices_);
  std::vector<std::unique_ptr<hvqCDecBitstream>>().swap(streams_);
  std::vector<int>().swap(map_first_);
  std::vector<int>().swap(map_index_);
  map_count_ = 0;
  delete[] workers_;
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

bool hvqCDecodeCore::GrowSlices(int n) {
  if (n < static_cast<int>(streams_.size())) return true;
  // Doubling: a picture of hundreds of slices costs a handful of steps once per core.
  const size_t want = std::max(static_cast<size_t>(n) + 1, std::max<size_t>(kInitialSliceRecords, streams_.size() * 2));
  try {
    slices_.resize(want);
    map_first_.resize(want);
    map_index_.resize(want);
    streams_.reserve(want);
    while (streams_.size() < want) streams_.push_back(std::make_unique<hvqCDecBitstream>());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

hvq::Result hvqCDecodeCore::UnescapeNal(const uint8_t* src, uint8_t* dst, int* out_length, int length, int trim) {
  return RemoveEmulationPrevention(src, dst, out_length, length, trim);
}

void hvqCDecodeCore::SetDecodeSettings(const hvqDecodeBlock* block) {
  if (block == nullptr) return;
  const bool threads_changed = block->threads != wanted_threads_;
  // A picture in progress keeps the mode and workers it started with.
  if (mbs_to_decode_ > 0 && (threads_changed || block->input_mode != block_.input_mode)) Abort();
  const int workers = block_.threads;
  block_ = *block;
  block_.threads = workers;
  if (threads_changed) set_threads(block->threads);
}

void hvqCDecodeCore::set_threads(int n) {
  wanted_threads_ = n;
  if (n <= 0) n = ns_util::GetUsableCoreCount();
  n = DecodeCoreClip3(1, ns_util::hvqCThreadMgr::kMaxWorkers, n);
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
  const uint32_t mode = (collector_mode_ ? 32u : 0u) | (screen_content_ ? 1u : 0u);
  w.slice_data.reset(NewSliceData(mode));
  if (!w.slice_data) return HVQ_FAIL(hvq::kBufferAlloc);
  if (mb_count_ > 0) return w.slice_data->SetPictureSize(State());
  return 0;
}

hvqCDecSliceData* hvqCDecodeCore::NewSliceData(uint32_t mode) {
  return hvqCDecSliceData::Create(&planes_, ns_util::CpuFlags(), mode);
}

ns_util::hvqCThreadMgr* hvqCDecodeCore::worker_pool() {
  if (worker_count_ > 1 && !pool_) pool_.reset(ns_util::hvqCThreadMgrWrapper::NewThreadMgr(worker_count_, 1));
  return pool_.get();
}

void hvqCDecodeCore::SetCollectorMode(bool on) {
  if (on == collector_mode_) return;
  Abort();
  collector_mode_ = on;
  // Pictures of the old pool and workers of the old kind go; the next sequence starts afresh.
  reflist_.reset();
  dpb_.reset();
  allocator_.reset();
  need_next_ = false;
  output_ = nullptr;
  pic_ = nullptr;
  cfg_refs_ = -1;
  set_threads(wanted_threads_);
}

const hvqCDecSliceData* hvqCDecodeCore::slice_data(int i) const {
  return i >= 0 && i < worker_count_ ? workers_[i].slice_data.get() : nullptr;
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
  mb_slice_ = static_cast<int32_t*>(ns_util::AlignedCalloc(int64_t{mb_count} * 4, 0, 0));
  ref_pic_ = static_cast<const void**>(ns_util::AlignedCalloc(int64_t{mb_count} * 4 * sizeof(void*), 0, 0));
  if (!t8x8_ || !mb_slice_ || !ref_pic_ || !coded_) return HVQ_FAIL(hvq::kBufferAlloc);
  if (!deblock_ || hvq::Failed(deblock_->AllocBuffers(mb_count))) return HVQ_FAIL(hvq::kBufferAlloc);
  return 0;
}

// A new sequence: its SPS becomes the active one; a new size (or the first sequence) resets
// the pool, the lists and the per-picture arrays, otherwise the pictures take the new visible
// window.
hvq::Result hvqCDecodeCore::ActivateSequence(const hvqCSpsNal& sps, bool size_changed) {
  const int w = sps.pic_width_in_mbs_minus1 + 1, h = sps.pic_height_in_map_units_minus1 + 1;
  const int refs = std::max(1, std::min(16, sps.max_num_ref_frames));
  if (int64_t{w} * h > block_.max_mb_count) return HVQ_FAIL(kKindUnsupported);
  if (!sps.frame_mbs_only_flag || sps.chroma_format_idc != 1 || sps.bit_depth_luma_minus8 ||
      sps.bit_depth_chroma_minus8 || sps.qpprime_y_zero_transform_bypass_flag) {
    return HVQ_FAIL(kKindUnsupported);
  }
  active_sps_id_ = 32;
  max_frame_num_ = static_cast<int>(sps.max_frame_num());
  gaps_allowed_ = sps.gaps_in_frame_num_value_allowed_flag;
  const hvqPictureGeometry g{sps.visible_x, sps.visible_y, sps.visible_width, sps.visible_height};
  if (!size_changed) {
    dpb_->SetGeometry(g);
    reflist_->SetSequence(sps.max_frame_num(), sps.gaps_in_frame_num_value_allowed_flag);
    active_sps_id_ = sps.seq_parameter_set_id;
    return 0;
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
    allocator_.reset(ns_util::hvqCAllocator::Create(collector_mode_ ? &fake_pool_ : nullptr));
    if (!allocator_) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  allocator_->SetMaxBuffers(2 * refs + 8);
  allocator_->SetBatch(1);
  dpb_ = std::make_unique<hvqCDpbMgr>(allocator_.get());
  hvq::Result r = dpb_->Init(g, w * 16, h * 16, refs + 1);
  if (hvq::Failed(r)) return r;
  // Screen content: usage flags 1 make the list that keeps a record per picture.
  reflist_.reset(hvqCDecReflist::Create(ReflistUsageFlags(), dpb_.get(), 0, &r));
  if (!reflist_) return HVQ_FAIL(hvq::kBufferAlloc);
  r = reflist_->Init(refs);
  if (hvq::Failed(r)) return r;
  // The rescaler tells source pictures apart by their decode numbers (a repeated number reads as
  // a repeated picture), so the list numbers pictures while the rescaler's source side is on.
  reflist_->set_numbering(trc_ && trc_->source() != nullptr ? 1 : 0);
  reflist_->SetSequence(sps.max_frame_num(), sps.gaps_in_frame_num_value_allowed_flag);
  r = AllocMbArrays(mb_count_);
  if (hvq::Failed(r)) return HVQ_FAIL(kKindMbArrays);
  for (int i = 0; i < worker_count_; ++i) {
    r = workers_[i].slice_data->SetPictureSize(State());
    if (hvq::Failed(r)) return r;
  }
  active_sps_id_ = sps.seq_parameter_set_id;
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
  // A picture still being completed (input mode 1) keeps pointers into the parameter sets its
  // slices named: a set that changes under it ends the picture.
  if (mbs_to_decode_ > 0) {
    Abort();
    return HVQ_FAIL(kKindLateParamSet);
  }
  const hvq::Result r = manager_.AddNal(bs, header, 0);
  if (hvq::Failed(r)) {
    if (key >= 0) param_bytes_[key].clear();
    return r;
  }
  // A PPS is parsed against its SPS: a newly parsed SPS makes every PPS new as well.
  if (type == kNalSps) {
    for (int k = 32; k < 32 + 256; ++k) param_bytes_[k].clear();
    // The active SPS replaced by different content: the next picture must start a sequence.
    if (key == active_sps_id_ && manager_.last_replaced_sps_id() == key && manager_.replaced_sps_differs()) {
      active_sps_id_ = 32;
    }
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

// First pass: the NAL header, parameter sets and SEI (slices wait for the second pass).
hvq::Result hvqCDecodeCore::ProcessNal(const hvqNalSlot& slot, int) {
  if (slot.data == nullptr || slot.length < 1) return 0;
  hvqCDecBitstream bs;
  bs.Init(slot.data, slot.length);
  hvqCNalHdrParser header;
  hvq::Result r = ParseNalHeader(&bs, &header);
  if (hvq::Failed(r)) return r;
  const int type = header.nal_unit_type;
  switch (type) {
    case kNalSlice:
    case kNalIdr: param_set_pending_ = false; break;
    case kNalSps:
      param_set_pending_ = true;
      r = StoreSps(slot, &bs, header);
      break;
    case kNalPps:
      param_set_pending_ = true;
      r = StorePps(slot, &bs, header);
      break;
    case 6: r = ParseSei(&bs); break;
    default: break;
  }
  if (type != 6 && type != 9 && type != 10 && type != 11 && type != 12 && type != 14) {
    last_nal_type_ = type;
    last_nal_ref_idc_ = header.nal_ref_idc;
  }
  if (hvq::Failed(r)) return r;
  if (type != kNalSlice && type != kNalIdr && bs.Overrun()) return HVQ_FAIL(kKindNalOverread);
  return 0;
}

// Second pass: a slice's header goes into the slice entry at the current slice count.
hvq::Result hvqCDecodeCore::ProcessSliceNal(const hvqNalSlot& slot, int) {
  if (slot.data == nullptr || slot.length < 1) return 0;
  const int type = slot.data[0] & 31;
  if (type != kNalSlice && type != kNalIdr) return 0;
  // The screen-content core starts a new sequence at any I picture, so it waits for the next
  // picture whose slice is an I slice, IDR or not.
  if (wait_idr_) {
    bool resumes = type == kNalIdr;
    if (screen_content_) {
      hvqCDecBitstream bs;
      bs.Init(slot.data + 1, slot.length - 1);
      bs.ReadUe();
      resumes = bs.ReadUe() % 5 == 2 && !bs.Overrun();
    }
    if (!resumes) return HVQ_FAIL(kKindWaitIdr);
    wait_idr_ = false;
  }
  // A picture has at most one slice per macroblock: no more slices than the largest picture
  // the core accepts has macroblocks.
  const int n = slice_count_;
  if (n >= block_.max_mb_count) return HVQ_FAIL(kKindSliceMap);
  if (!GrowSlices(n)) return HVQ_FAIL(hvq::kBufferAlloc);
  hvqCDecBitstream* bs = streams_[static_cast<size_t>(n)].get();
  bs->Init(slot.data, slot.length);
  hvqCNalHdrParser header;
  hvq::Result r = ParseNalHeader(bs, &header);
  if (hvq::Succeeded(r)) r = ParseSliceHeader(bs, header, n);
  if (hvq::Failed(r)) return r;
  if (bs->Overrun()) return HVQ_FAIL(kKindNalOverread);
  const hvqSliceEntry& e = manager_.slices()[static_cast<size_t>(n)];
  if (e.header == nullptr || e.sps == nullptr || e.pps == nullptr) return HVQ_FAIL(kKindNoSliceHeader);
  if (!e.header->is_i() && !e.header->is_p()) return HVQ_FAIL(kKindUnsupported);
  SliceRec& s = slices_[n];
  s.index = n;
  s.header = e.header.get();
  s.sps = e.sps;
  s.pps = e.pps;
  s.bs = bs;
  s.end_mb = 0;
  s.ref_count = 0;
  s.decoded = 0;
  s.qp_sum = 0;
  s.result = 0;
  slice_count_ = n + 1;
  return 0;
}

hvq::Result hvqCDecodeCore::Decode(const hvqNalSlot* slots, int count, const hvqCYuvPicture** out) {
  if (out) *out = nullptr;
  output_ = nullptr;
  if (streams_.empty() || !deblock_ || worker_count_ == 0) return HVQ_FAIL(hvq::kBufferAlloc);
  if (slots == nullptr && count > 0) return HVQ_FAIL(hvq::kNullArg);
  const hvq::Result r = DecodeAccessUnit(slots, count);
  // A failed call leaves nothing half done: the picture in progress and the slices go (the
  // decoder object's Abort then finds nothing), so no later call reads a header or a parameter
  // set that went with the failure.
  if (hvq::Failed(r)) Abort();
  if (out) *out = output_;
  return r;
}

hvq::Result hvqCDecodeCore::DecodeAccessUnit(const hvqNalSlot* slots, int count) {
  hvq::Result r = 0;
  for (int i = 0; i < count; ++i) {
    r = ProcessNal(slots[i], i);
    if (hvq::Failed(r)) return r;
  }
  const int before = slice_count_;
  for (int i = 0; i < count; ++i) {
    r = ProcessSliceNal(slots[i], i);
    if (hvq::Failed(r)) return r;
  }
  if (slice_count_ == before) return 0;  // no slice: no picture
  if (param_set_pending_) return HVQ_FAIL(kKindLateParamSet);
  const bool new_picture = mbs_to_decode_ == 0;
  r = StartPicture();
  if (hvq::Failed(r)) return r;
  if (new_picture) {
    r = Notify(kInfoCollected, 0);
    if (hvq::Succeeded(r)) r = Notify(kInfoPicture, 0);
    if (hvq::Failed(r)) return r;
  }
  r = DecodeSlices();
  if (hvq::Failed(r)) return r;
  return FinishPicture();
}

hvq::Result hvqCDecodeCore::Notify(int event, int index) {
  return viewer_ != nullptr ? viewer_->Notify(event, 0, index) : 0;
}

// Checks the slices against the picture's first, fills the slice map (input mode 0), takes on
// a new sequence and sets a new picture up.
hvq::Result hvqCDecodeCore::StartPicture() {
  const SliceRec& lead = slices_[0];
  const hvqCSliceNalHeader& a = *lead.header;
  for (int i = dispatched_; i < slice_count_; ++i) {
    const hvqCSliceNalHeader& b = *slices_[i].header;
    if ((a.nal_ref_idc == 0) != (b.nal_ref_idc == 0) || a.is_idr() != b.is_idr() || a.frame_num != b.frame_num ||
        a.pic_parameter_set_id != b.pic_parameter_set_id || (a.is_idr() && a.idr_pic_id != b.idr_pic_id) ||
        a.marking.no_output_of_prior_pics_flag != b.marking.no_output_of_prior_pics_flag ||
        a.marking.long_term_reference_flag != b.marking.long_term_reference_flag ||
        a.marking.adaptive_ref_pic_marking_mode_flag != b.marking.adaptive_ref_pic_marking_mode_flag) {
      return HVQ_FAIL(kKindSlicesDisagree);
    }
  }
  const bool in_progress = mbs_to_decode_ > 0;
  if (block_.input_mode != 1) {
    if (in_progress || map_count_ != 0) return HVQ_FAIL(kKindSliceMap);
    for (int i = 0; i < slice_count_; ++i) {
      const hvq::Result r = EnterSlice(i);
      if (hvq::Failed(r)) return r;
    }
    if (map_first_[0] != 0) return HVQ_FAIL(kKindNoSliceAtZero);
  }
  if (in_progress) return 0;
  const hvqCSpsNal& sps = *lead.sps;
  const int refs = std::max(1, std::min(16, sps.max_num_ref_frames));
  const bool size_changed = refs != cfg_refs_ || sps.pic_height_in_map_units_minus1 + 1 != mb_height_ ||
                            sps.pic_width_in_mbs_minus1 + 1 != mb_width_;
  if (StartsSequence(lead)) {
    const hvq::Result r = ActivateSequence(sps, size_changed || !reflist_);
    if (hvq::Failed(r)) return r;
  } else if (size_changed || active_sps_id_ != sps.seq_parameter_set_id) {
    return HVQ_FAIL(kKindSequenceChange);
  }
  return SetupPicture();
}

bool hvqCDecodeCore::StartsSequence(const SliceRec&) const { return last_nal_type_ == kNalIdr; }

// Enters slice index under its first macroblock; the same first macroblock twice is refused.
hvq::Result hvqCDecodeCore::EnterSlice(int index) {
  const SliceRec& s = slices_[index];
  if (s.header == nullptr) return HVQ_FAIL(kKindNoSliceHeader);
  const int first = s.header->first_mb_in_slice;
  int at = map_count_;
  while (at > 0 && map_first_[at - 1] > first) --at;
  if (at > 0 && map_first_[at - 1] == first) return HVQ_FAIL(kKindSliceMap);
  if (map_count_ >= static_cast<int>(map_first_.size())) return HVQ_FAIL(kKindSliceMap);
  for (int k = map_count_; k > at; --k) {
    map_first_[k] = map_first_[k - 1];
    map_index_[k] = map_index_[k - 1];
  }
  map_first_[at] = first;
  map_index_[at] = index;
  ++map_count_;
  return 0;
}

// The next larger first macroblock in the map, or the picture's end; -1 when first is not in
// the map.
int hvqCDecodeCore::SliceEnd(int first) const {
  const auto begin = map_first_.begin(), end = begin + map_count_;
  const auto at = std::lower_bound(begin, end, first);
  if (at == end || *at != first) return -1;
  return at + 1 != end ? *(at + 1) : mb_count_;
}

void hvqCDecodeCore::ResetSliceState() {
  param_set_pending_ = false;
  dispatched_ = 0;
  slice_count_ = 0;
  map_count_ = 0;
}

hvq::Result hvqCDecodeCore::SetupPicture() {
  const SliceRec& lead = slices_[0];
  const hvqCSliceNalHeader& h = *lead.header;
  if (need_next_) {
    const hvq::Result r = ReleasePicture();
    if (hvq::Failed(r)) return r;
  }
  hvq::Result r = reflist_->BeginPicture(&pic_);
  if (hvq::Failed(r) || pic_ == nullptr) return HVQ_FAIL(kKindNoPicture);
  pic_->sps_id = active_sps_id_;
  pic_class_ = h.is_idr() ? 2 : (h.is_i() ? 3 : 0);
  if (h.is_idr()) last_idr_pic_id_ = h.idr_pic_id;
  pic_->frame_num = h.frame_num;
  pic_->pic_num = h.frame_num;
  pic_->pic_kind = static_cast<uint8_t>(pic_class_);
  pic_->layer_tag = static_cast<uint8_t>(layer_);
  mbs_to_decode_ = mb_count_;  // the picture is in progress from here on (Abort drops it)
  if (!h.is_idr()) {
    if (gaps_allowed_) {
      r = reflist_->FillFrameNumGap(collector_mode_ ? 1 : 0);
      if (hvq::Failed(r)) return r;
    } else {
      const int64_t p = reflist_->prev_ref_frame_num, m = max_frame_num_;
      if (h.frame_num != p && m > 0 && h.frame_num != (p + 1) % m) return HVQ_FAIL(kKindFrameNumGap);
    }
  }
  qp_sum_ = 0;
  planes_.ClearSliceIds();
  std::memset(planes_.nz_count, 0, static_cast<size_t>(mb_count_) * sizeof(planes_.nz_count[0]));
  for (int i = 0; i < worker_count_; ++i) {
    hvqCDecSliceData& sd = *workers_[i].slice_data;
    r = sd.SetPictureParams(lead.pps);
    if (hvq::Succeeded(r)) r = sd.SetTargetPicture(pic_);
    if (hvq::Failed(r)) return r;
  }
  deblock_->FillSettings(0, mb_count_, 1, 12, 12);
  deblock_->SetGeometry(mb_width_, pic_->luma_stride(), pic_->chroma_stride());
  // Pictures with samples are filtered as they are decoded, one row behind.
  if (!parse_only_ && !collector_mode_) {
    deblock_->StartLoopRows(pic_->y(), pic_->u(), pic_->v(), planes_.qp, mb_height_, {&planes_, coded_, ref_pic_});
    // Only reference pictures are read beyond their edges: their borders are extended with the rows.
    if (lead.header->nal_ref_idc != 0) deblock_->SetLoopBorders(pic_->width(), pic_->height());
  } else {
    deblock_->StartLoopRows(nullptr, nullptr, nullptr, nullptr, 0, {});
  }
  std::memset(t8x8_, 0, static_cast<size_t>(mb_count_));
  aspect_[0] = lead.sps->sar_width;
  aspect_[1] = lead.sps->sar_height;
  aspect_[2] = lead.sps->display_aspect_width;
  aspect_[3] = lead.sps->display_aspect_height;
  aspect_[4] = lead.sps->colour_range;
  have_aspect_ = true;
  vis_[0] = lead.sps->visible_x;
  vis_[1] = lead.sps->visible_y;
  vis_[2] = lead.sps->visible_width;
  vis_[3] = lead.sps->visible_height;
  StartRescalerPicture(lead);
  return StartCollectorPicture(lead);
}

// The info block for a new picture; the buffers follow the picture size while collecting.
hvq::Result hvqCDecodeCore::StartCollectorPicture(const SliceRec& lead) {
  if (collector_mode_) pic_->decode_number = collector_value_;
  hvqCollectorInfo* info = nullptr;
  if (collector_ && collector_->collecting()) {
    if (!collector_->active() || collector_->info()->mb_count != mb_count_) {
      const hvq::Result r = collector_->AllocSequence(mb_count_);
      if (hvq::Failed(r)) return r;
    }
    info = collector_->info();
    const hvqCSliceNalHeader& h = *lead.header;
    info->frame_num = static_cast<uint16_t>(h.frame_num);
    info->slice_class = static_cast<uint8_t>(h.slice_type % 5);
    info->data_length = 0;
    info->mb_count = mb_count_;
    info->ref_record->reference = h.nal_ref_idc != 0 ? 1 : 0;
    info->ref_record->entry_count = 0;
  }
  for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetCollector(info);
  return 0;
}

// The rescaler's source state for a new picture: class, size, window and reference flag; the
// macroblock decoders write the records.
void hvqCDecodeCore::StartRescalerPicture(const SliceRec& lead) {
  hvqTrcSourceState* st = trc_ ? trc_->source() : nullptr;
  hvqMbRecord* records = nullptr;
  if (st != nullptr && hvq::Succeeded(trc_->Reserve(static_cast<uint32_t>(mb_count_))) && st->records != nullptr) {
    const hvqCSpsNal& sps = *lead.sps;
    st->picture_type = static_cast<uint8_t>(lead.header->is_i() ? 2 : 0);
    st->mb_width = static_cast<uint16_t>(mb_width_);
    st->mb_height = static_cast<uint16_t>(mb_height_);
    st->crop_x = sps.visible_x;
    st->crop_y = sps.visible_y;
    st->crop_width = sps.visible_width;
    st->crop_height = sps.visible_height;
    st->info[0] = lead.header->nal_ref_idc != 0 ? 1 : 0;
    st->slice_count = 0;
    st->weighted = 0;
    records = st->records;
  }
  for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetMbRecords(records);
}

hvq::Result hvqCDecodeCore::PrepareSlice(SliceRec& s) {
  s.ref_count = 0;
  if (!s.header->is_p()) return 0;
  const int want = s.header->num_ref_idx_l0_active_minus1 + 1;
  hvq::Result r = reflist_->InitList0();
  if (hvq::Succeeded(r)) r = reflist_->ModifyList0(&s.header->modification, want);
  if (hvq::Failed(r)) return r;
  // Entries that are no usable picture (gap frames, "no reference picture") may stand in the
  // list; a macroblock that refers to one is refused. The first entry must exist and come from
  // this sequence.
  hvqCYuvPicture* first = reflist_->list0_count() > 0 ? reflist_->list0_entries()[0] : nullptr;
  if (first == nullptr) return HVQ_FAIL(kKindNoSliceHeader);
  if (first->ref_state == kRefShortOrLong && first->sps_id != active_sps_id_) return HVQ_FAIL(kKindRefFromOtherSps);
  for (int k = 0; k < want && k < 32; ++k) {
    hvqCYuvPicture* p = k < reflist_->list0_count() ? reflist_->list0_entries()[k] : nullptr;
    s.refs[k] = p && p->ref_state == kRefShortOrLong && p->buffer() ? p : nullptr;
  }
  s.ref_count = want;
  return 0;
}

// Adds the decoded macroblocks and QP sums of the slices just decoded.
void hvqCDecodeCore::CountMacroblocks() {
  for (int i = dispatched_; i < slice_count_; ++i) {
    mbs_to_decode_ -= slices_[i].decoded;
    qp_sum_ += slices_[i].qp_sum;
  }
}

hvq::Result hvqCDecodeCore::FinishPicture() {
  CountMacroblocks();
  dispatched_ = slice_count_;
  if (mbs_to_decode_ > 0) {
    if (block_.input_mode == 1) return 0;  // the next call's slices go on with the picture
    return HVQ_FAIL(kKindIncomplete);
  }
  const int n = parse_only_ ? slice_count_ : mb_count_;
  average_qp_ = n > 0 ? std::min(51, (qp_sum_ + n / 2) / n) : 0;
  hvq::Result r = OutputPicture();
  ResetSliceState();
  mbs_to_decode_ = 0;
  if (hvq::Succeeded(r)) r = Notify(kInfoDone, 0);
  return r;
}

hvq::Result hvqCDecodeCore::OutputPicture() {
  const SliceRec& lead = slices_[0];
  const hvqCSliceNalHeader& h = *lead.header;
  if (h.is_idr()) seen_idr_ = true;
  const bool samples = !parse_only_ && !collector_mode_;
  for (int k = 0; k < map_count_ && !parse_only_; ++k) {
    if (seen_idr_ && slices_[map_index_[k]].decoded == 0) return HVQ_FAIL(kKindSliceMap);
  }
  if (samples) {
    // The rows not filtered while decoding (the last one, and all that several workers decoded),
    // each with the strengths of its edges towards other slices first.
    const hvq::Result f = deblock_->FinishLoopRows();
    if (hvq::Failed(f)) return f;
    // Only reference pictures are read beyond their edges. The loop extended them as it filtered
    // the rows, unless the picture came without that request (its first slice not a reference).
    if (h.nal_ref_idc != 0) {
      if (deblock_->loop_borders_done()) {
        pic_->set_flags(pic_->flags() | ns_util::hvqCYuvPicBase::kBordersExtended);
      } else {
        hvqCYuvPicture::PadBorders(pic_);
      }
    }
  }
  if (hvqTrcSourceState* st = trc_ ? trc_->source() : nullptr) st->frame_id = pic_->decode_number;
  const hvq::Result r = reflist_->MarkPicture(&h.marking, h.nal_ref_idc != 0);
  if (collector_ && collector_->active() && pic_->is_long_term) collector_->info()->slice_class |= 0x8;
  need_next_ = true;
  output_ = pic_;
  return r;
}

hvq::Result hvqCDecodeCore::ReleasePicture() {
  if (!need_next_ || !reflist_) return 0;
  need_next_ = false;
  return reflist_->NextCurrent();
}

void hvqCDecodeCore::Abort() {
  if (mbs_to_decode_ > 0 && reflist_) reflist_->AbandonPicture();
  if (deblock_) deblock_->StartLoopRows(nullptr, nullptr, nullptr, nullptr, 0, {});
  ResetSliceState();
  mbs_to_decode_ = 0;
  lanes_ = 1;
}

hvq::Result hvqCDecodeCore::Param(uint32_t request, intptr_t value, void* out) {
  switch (request) {
    case kParamSideInfo: {
      const int layer = static_cast<int8_t>(static_cast<uint32_t>(value) >> 24);
      layer_ = layer < 0 ? 0 : (layer > 4 ? 4 : layer);
      if (collector_mode_) collector_value_ = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
      return 0;
    }
    case kParamWaitIdr:
      wait_idr_ = value == 1;
      Abort();
      return 0;
    case kParamReporter:
      reporter_ = reinterpret_cast<void*>(value);
      return 0;
    case kParamCollect:
      if (!collector_) return HVQ_FAIL(hvq::kNotInitialised);
      // The workers write no records until the next picture points them at new buffers.
      for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetCollector(nullptr);
      collector_->SetCollecting(value != 0);
      return 0;
    case kParamParseOnly:
      parse_only_ = value == 1;
      return 0;
    case kParamRescaler: {
      if (!trc_) return HVQ_FAIL(hvq::kNotInitialised);
      // Switching frees or renews the records: the workers write none until the next picture.
      for (int i = 0; i < worker_count_; ++i) workers_[i].slice_data->mb_decoder()->SetMbRecords(nullptr);
      const hvq::Result r = trc_->SetType(static_cast<int>(value));
      if (reflist_) reflist_->set_numbering(trc_->source() != nullptr ? 1 : 0);
      return r;
    }
    case kParamRescalerRecord:
      if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
      *static_cast<hvqTrcSourceState**>(out) = trc_ ? trc_->source() : nullptr;
      return 0;
    default: break;
  }
  if (out == nullptr) {
    const bool needs_out = request == kParamLastNal || request == kParamPictureInfo || request == kParamFrameInfo ||
                           request == kParamLastRef || request == kParamAspect || request == kParamQpPlane ||
                           request == kParamCollectorInfo;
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
      if (collector_mode_) {
        o->gaps_allowed = gaps_allowed_;
        o->collector_value = pic_class_ == 2 || pic_class_ == 3 ? collector_value_
                                                                 : (reflist_ ? reflist_->first_ref_number : 0);
      }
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
      if (!have_aspect_) return HVQ_FAIL(kKindNoPicture);
      int* o = static_cast<int*>(out);
      for (int k = 0; k < 5; ++k) o[k] = aspect_[k];
      return 0;
    }
    case kParamQpPlane:
      *static_cast<const uint8_t**>(out) = planes_.qp;
      return 0;
    case kParamCollectorInfo:
      *static_cast<hvqCollectorInfo**>(out) = collector_mode_ && collector_ ? collector_->info() : nullptr;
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

// Lane i decodes slices dispatched_ + i, + lanes, ... with worker i's slice decoder. Slices
// cover disjoint macroblock runs and read only their own macroblocks, so lanes share nothing
// they write.
void hvqCDecodeCore::RunLane(int lane) {
  hvqCDecSliceData& sd = *workers_[lane].slice_data;
  for (int i = dispatched_ + lane; i < slice_count_; i += lanes_) {
    SliceRec& s = slices_[i];
    if (hvq::Failed(s.result)) continue;
    s.result = sd.SetReferences(s.refs, s.ref_count);
    if (hvq::Succeeded(s.result)) s.result = sd.DecodeSliceData(s);
    // A kernel that uses the MMX registers leaves their state set; clear it before any
    // floating-point code runs on this thread.
    ns_util::hvqEmms();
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

// Gives each slice not yet decoded its end and its reference list, then runs them on the
// workers and joins them; the first failure (in slice order) is the result.
hvq::Result hvqCDecodeCore::DecodeSlices() {
  for (int i = dispatched_; i < slice_count_; ++i) {
    SliceRec& s = slices_[i];
    if (block_.input_mode == 1) {
      const hvq::Result r = EnterSlice(i);
      if (hvq::Failed(r)) return r;
    }
    s.end_mb = SliceEnd(s.header->first_mb_in_slice);
    if (s.end_mb < 0) return HVQ_FAIL(kKindSliceEnd);
    // Reference lists one slice after the other: the list object is shared.
    hvq::Result r = PrepareSlice(s);
    if (hvq::Succeeded(r)) r = Notify(kInfoSlice, s.index);
    if (hvq::Failed(r)) return r;
    if (collector_ && collector_->active()) {
      hvqCollectorInfo& info = *collector_->info();
      info.data_length += s.bs != nullptr ? s.bs->length() : 0;
      if (s.header->is_p()) {
        hvqCollectorRefRecord& rr = *info.ref_record;
        rr.entry_count = static_cast<uint8_t>(s.ref_count);
        const int listed = reflist_->list0_count();
        for (int k = 0; k < 16; ++k) {
          const hvqCYuvPicture* p = k < s.ref_count && k < listed ? reflist_->list0_entries()[k] : nullptr;
          rr.frame_num[k] = p != nullptr ? static_cast<int16_t>(p->frame_num & 0xFFFF) : 0;
        }
      }
    }
    // The rescaler's per-slice fields, written here in slice order rather than by the workers
    // (slices run in parallel): the first slice's QP, and for P slices whether the slice
    // weights luma, so the last dispatched P slice decides.
    if (hvqTrcSourceState* st = trc_ ? trc_->source() : nullptr) {
      const hvqCSliceNalHeader& h = *s.header;
      if (st->slice_count == 0) st->slice_qp = static_cast<uint8_t>(h.slice_qp);
      if (st->slice_count < 255) ++st->slice_count;
      if (h.is_p()) {
        int weighted = 0;
        if (s.pps->weighted_pred_flag) {
          for (int k = 0; k < h.num_ref_idx_l0_active_minus1 + 1 && k < 16; ++k) weighted |= h.weights.luma_weight_l0_flag[k];
        }
        st->weighted = weighted != 0 ? 1 : 0;
      }
    }
  }
  if (parse_only_) {
    // Headers and lists only: every slice counts as covering its range, and adds its slice QP
    // once (the picture's average QP is the slices' average).
    for (int i = dispatched_; i < slice_count_; ++i) {
      SliceRec& s = slices_[i];
      s.decoded = std::max(0, s.end_mb - s.header->first_mb_in_slice);
      s.qp_sum = s.header->slice_qp;
      s.result = 0;
    }
    return 0;
  }
  const int count = slice_count_ - dispatched_;
  lanes_ = std::min(worker_count_, count);
  if (lanes_ > 1) worker_pool();
  if (lanes_ <= 1 || !pool_) {
    lanes_ = 1;
    // One decoding thread: it filters each row as soon as the row below it is decoded.
    deblock_->set_loop_live(true);
    RunLane(0);
    deblock_->set_loop_live(false);
  } else {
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
  }
  for (int i = dispatched_; i < slice_count_; ++i) {
    if (hvq::Failed(slices_[i].result)) return slices_[i].result;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

#include "codec/transcode/trc_core.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/avc/picture.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/transcode/trc_reflist.h"
#include "codec/transcode/trc_slice_data.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xEE00

namespace ns_avc {

namespace {
constexpr int kMaxAllocatorBuffers = 17;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Output per-macroblock data

hvq::Result hvqTrcOutputMbData::Allocate(int n) {
  Free();
  if (n <= 0) return HVQ_FAIL(hvq::kSize);
  hvq::Result r = planes.Allocate(n, true);
  if (hvq::Failed(r)) return r;
  coded = static_cast<uint16_t*>(ns_util::AlignedCalloc(int64_t{n} * 2, 0, 0));
  ref_pic = static_cast<const void**>(ns_util::AlignedCalloc(int64_t{n} * 4 * sizeof(void*), 0, 0));
  if (coded == nullptr || ref_pic == nullptr) {
    Free();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  mb_count = n;
  return 0;
}

void hvqTrcOutputMbData::Free() {
  planes.Free();
  ns_util::AlignedFree(coded);
  ns_util::AlignedFree(ref_pic);
  coded = nullptr;
  ref_pic = nullptr;
  mb_count = 0;
}

void hvqTrcOutputMbData::Clear() {
  if (mb_count <= 0) return;
  const size_t n = static_cast<size_t>(mb_count);
  std::memset(planes.mb_type, 0, n);
  std::memset(planes.nz_count, 0, n * sizeof(planes.nz_count[0]));
  std::memset(coded, 0, n * sizeof(coded[0]));
  std::memset(ref_pic, 0, n * 4 * sizeof(void*));
  planes.ClearSliceIds();
}

// ---------------------------------------------------------------------------------------------
// Creation

hvqCScTranscodeCore* hvqCScTranscodeCore::Create(uint32_t mode, uint32_t cpu_flags, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  auto* core = new (std::nothrow) hvqCScTranscodeCore(mode, cpu_flags);
  if (core == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  *result = core->Init();
  if (hvq::Failed(*result)) {
    delete core;
    return nullptr;
  }
  return core;
}

hvqCScTranscodeCore::hvqCScTranscodeCore(uint32_t mode, uint32_t cpu_flags)
    : hvqCScDecodeCore(hvqDecodeBlock{}), mode_(mode), cpu_flags_(cpu_flags) {}

hvqCScTranscodeCore::~hvqCScTranscodeCore() {
  Uninit();
  // The workers go with the decode core; the per-macroblock byte goes here.
  ns_util::AlignedFree(extra_mb_);
  extra_mb_ = nullptr;
}

hvq::Result hvqCScTranscodeCore::Init() {
  Uninit();
  hvq::Result r = 0;
  do {
    // The decode core made its resources at construction (plain screen-content workers).
    if (slice_data(0) == nullptr) {
      r = HVQ_FAIL(hvq::kObjectAlloc);
      break;
    }
    r = EnsureSliceWorkers(1);
    if (hvq::Failed(r)) break;
    allocator_.reset(ns_util::hvqCAllocator::Create(nullptr));
    if (!allocator_) break;
    allocator_->SetMaxBuffers(kMaxAllocatorBuffers);
    allocator_->SetBatch(1);
    out_dpb_ = std::make_unique<hvqCDpbMgr>(allocator_.get());
    out_list_.reset(hvqCTrcScReflist::Create(out_dpb_.get(), &r));
    if (!out_list_) break;
    out_list_->core_max_long_term_idx = &max_lt_idx_;
    nal_writer_.reset(new (std::nothrow) hvqCNalHdrWriter());
    sps_writer_.reset(new (std::nothrow) hvqCSpsWriter());
    pps_writer_.reset(new (std::nothrow) hvqCPpsWriter());
    if (!nal_writer_ || !sps_writer_ || !pps_writer_) break;
    pps_writer_->sps = sps_writer_.get();
    out_deblock_.reset(hvqCDeblock::Create(nullptr, cpu_flags_));
    if (!out_deblock_) break;
    // The whole picture is filtered after its slices.
    out_deblock_->set_deferred(true);
    out_deblock_->SelectMode();
    need_idr_ = 1;
    initialised_ = true;
    return 0;
  } while (false);
  Uninit();
  return hvq::Succeeded(r) ? HVQ_FAIL(hvq::kObjectAlloc) : r;
}

void hvqCScTranscodeCore::Uninit() {
  out_pic_ = nullptr;
  canvas_ref_ = nullptr;
  if (out_list_) out_list_->FreePictures();
  out_list_.reset();
  if (out_dpb_) out_dpb_->Release();
  out_dpb_.reset();
  allocator_.reset();
  out_deblock_.reset();
  nal_writer_.reset();
  sps_writer_.reset();
  pps_writer_.reset();
  FreeWriters();
  mb_data_.Free();
  refs_in_force_ = 0;
  pending_ = 0;
  initialised_ = false;
}

// ---------------------------------------------------------------------------------------------
// Parameters

hvq::Result hvqCScTranscodeCore::Param(uint32_t request, intptr_t value, void* out) {
  void* record = reinterpret_cast<void*>(value);
  switch (request) {
    case kTrcSize:
      if (record == nullptr) break;
      {
        const auto* s = static_cast<const hvqTranscodeSize*>(record);
        hvqCTrcGeometry saved = geo_;
        hvq::Result r = SetOutputSize(s->width, s->height, s->ref_frames);
        if (hvq::Succeeded(r)) r = SetPlacement(s->x, s->y, s->area_width, s->area_height);
        if (hvq::Failed(r)) {
          // A refused placement leaves the canvas in force as well: a size it changed is taken
          // back (the output is rebuilt for it).
          if (saved.width != geo_.width || saved.height != geo_.height || saved.ref_frames != geo_.ref_frames) {
            geo_ = saved;
            if (geo_.sized()) ReinitOutput();
          }
          return r;
        }
        // A canvas with an input placed on it: the margins follow the new placement (an input
        // that no longer fits waits for its next IDR picture, which grows the canvas; until then
        // output pictures are refused).
        if (geo_.input_width_mbs > 0) UpdateMargins(geo_.input_width_mbs, geo_.input_height_mbs);
        workers_ready_ = false;
        return 0;
      }
    case kTrcIdrCanvas:
      if (record == nullptr) break;
      return EncodeIdrCanvas(static_cast<hvqTranscodeOutput*>(record));
    case kTrcRegions:
      if (record == nullptr) break;
      return regions_.SetRegions(static_cast<const hvqTrcRegionRequest*>(record), geo_.width_mbs, geo_.height_mbs);
    case kTrcReconSink:
      if (out == nullptr) break;
      return SetReconSink(static_cast<hvqPictureRecord*>(out));
    case kTrcEmit:
      if (record == nullptr) break;
      {
        const auto* e = static_cast<const hvqTranscodeEmit*>(record);
        return EmitOutput(e->force_idr, e->output);
      }
    case kParamWaitIdr:
      return Reset(value);
    default:
      break;
  }
  if (request == kTrcSize || request == kTrcIdrCanvas || request == kTrcRegions || request == kTrcEmit) {
    return 0;  // a null record: the decode core ignores these ids
  }
  return hvqCScDecodeCore::Param(request, value, out);
}

hvq::Result hvqCScTranscodeCore::SetReconSink(hvqPictureRecord* sink) {
  sink_ = sink;
  return 0;
}

hvq::Result hvqCScTranscodeCore::SetOutputSize(int w, int h, int r) {
  bool changed = false;
  hvq::Result res = geo_.SetOutputSize(w, h, r, &changed);
  if (hvq::Failed(res) || !changed) return res;
  max_lt_idx_ = geo_.params.max_long_term_idx;
  return ReinitOutput();
}

hvq::Result hvqCScTranscodeCore::SetPlacement(int x, int y, int aw, int ah) {
  return geo_.SetPlacement(x, y, aw, ah);
}

hvq::Result hvqCScTranscodeCore::SelectLevel() {
  int index = 0, idc = 0;
  const hvq::Result r = hvqCTrcGeometry::SelectLevel(geo_.params.frame_rate, geo_.width_mbs, geo_.height_mbs,
                                                     geo_.ref_frames, &index, &idc);
  if (hvq::Failed(r)) return r;
  geo_.level_index = static_cast<uint8_t>(index);
  geo_.level_idc = idc;
  return 0;
}

hvq::Result hvqCScTranscodeCore::UpdateMargins(int iw, int ih) { return geo_.UpdateMargins(iw, ih); }

void hvqCScTranscodeCore::FreeWriters() {
  for (int i = 0; i < kMaxOutputSlices; ++i) {
    delete writers_[i];
    writers_[i] = nullptr;
    ns_util::AlignedFree(writer_buf_[i]);
    writer_buf_[i] = nullptr;
  }
  writer_size_ = 0;
}

// One bit writer per output slice, each over the output bound (width x height x 2 bytes) (made again when the
// canvas grows; a slice that would overrun it fails the picture).
int64_t hvqCScTranscodeCore::OutputBound() const {
  const int64_t normal = int64_t{geo_.width} * geo_.height * 2;
  return test_output_bound_ > 0 && test_output_bound_ < normal ? test_output_bound_ : normal;
}

hvq::Result hvqCScTranscodeCore::EnsureWriters(int count) {
  const int64_t size = OutputBound();
  if (size <= 0) return HVQ_FAIL(hvq::kNotAvailable);
  if (size > INT32_MAX) return HVQ_FAIL(hvq::kSize);
  if (size != writer_size_) FreeWriters();
  writer_size_ = size;
  count = std::clamp(count, 1, kMaxOutputSlices);
  for (int i = 0; i < count; ++i) {
    if (writers_[i] != nullptr) continue;
    writer_buf_[i] = static_cast<uint8_t*>(ns_util::AlignedMalloc(size + 64, 0, 0));
    if (writer_buf_[i] == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
    hvq::Result r = 0;
    writers_[i] = hvqCEncBitstream::Create(writer_buf_[i], static_cast<int>(size), &r);
    if (writers_[i] == nullptr) return hvq::Failed(r) ? r : HVQ_FAIL(hvq::kObjectAlloc);
  }
  return 0;
}

hvq::Result hvqCScTranscodeCore::ReinitOutput() {
  out_pic_ = nullptr;
  canvas_ref_ = nullptr;
  if (out_list_) out_list_->FreePictures();
  if (out_dpb_) out_dpb_->Release();
  FreeWriters();
  need_idr_ = 1;
  pending_ = 0;
  if (!out_dpb_ || !out_list_ || !geo_.sized()) return HVQ_FAIL(hvq::kNotAvailable);
  const int r = geo_.ref_frames;
  hvq::Result res = 0;
  do {
    if (allocator_ && allocator_->owns_pool() && r != refs_in_force_) {
      // The pool's buffers were of the old count: it starts again in batches of r + 1.
      allocator_.reset(ns_util::hvqCAllocator::Create(nullptr));
      if (!allocator_) {
        res = HVQ_FAIL(hvq::kObjectAlloc);
        break;
      }
      allocator_->SetMaxBuffers(kMaxAllocatorBuffers);
      allocator_->SetBatch(r + 1);
      out_list_.reset();
      out_dpb_ = std::make_unique<hvqCDpbMgr>(allocator_.get());
      out_list_.reset(hvqCTrcScReflist::Create(out_dpb_.get(), &res));
      if (!out_list_) break;
      out_list_->core_max_long_term_idx = &max_lt_idx_;
    }
    refs_in_force_ = 0;
    const hvqPictureGeometry g{0, 0, geo_.width, geo_.height};
    res = out_dpb_->Init(g, geo_.width_mbs * 16, geo_.height_mbs * 16, r + 1);
    if (hvq::Failed(res)) break;
    res = out_list_->InitPictures(r);
    if (hvq::Failed(res)) break;
    out_list_->SetSequence(out_max_frame_num_, 1);
    out_list_->input_list = reflist();
    max_lt_idx_ = geo_.params.max_long_term_idx;
    res = mb_data_.Allocate(geo_.width_mbs * geo_.height_mbs);
    if (hvq::Failed(res)) break;
    refs_in_force_ = r;
    // The workers are set up for the new canvas before its first output picture (the input's
    // place on it may still change until then).
    workers_ready_ = false;
    return 0;
  } while (false);
  if (out_list_) out_list_->FreePictures();
  if (out_dpb_) out_dpb_->Release();
  mb_data_.Free();
  FreeWriters();
  refs_in_force_ = 0;
  return hvq::Succeeded(res) ? HVQ_FAIL(hvq::kObjectAlloc) : res;
}

hvq::Result hvqCScTranscodeCore::EnsureSliceWorkers(int n) {
  n = std::clamp(n, 1, 8);
  workers_ready_ = false;
  set_threads(n);
  return worker_count() == n ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
}

hvqCDecSliceData* hvqCScTranscodeCore::NewSliceData(uint32_t) {
  workers_ready_ = false;
  hvq::Result r = 0;
  return hvqCTrcScSliceData::Create(mb_planes(), nullptr, cpu_flags_, 1, deblocker(), &r);
}

hvqCTrcScSliceData* hvqCScTranscodeCore::worker(int i) {
  return static_cast<hvqCTrcScSliceData*>(worker_slice_data(i));
}

// ---------------------------------------------------------------------------------------------
// Decode-core hooks

hvq::Result hvqCScTranscodeCore::ActivateSequence(const hvqCSpsNal& sps, bool size_changed) {
  const hvqCDecReflist* before = reflist();
  const int32_t next = before != nullptr ? before->next_number : 0;
  hvq::Result r = hvqCScDecodeCore::ActivateSequence(sps, size_changed);
  if (hvq::Failed(r)) return r;
  // Output pictures are matched with input pictures by the input list's decode counters; a
  // list made again for a new input size goes on counting, so no input picture takes the
  // counter of an output picture still held.
  if (hvqCDecReflist* list = reflist()) {
    list->set_numbering(1);
    if (size_changed) list->next_number = next;  // the list was made again
  }
  return OnIdrPicture(sps, size_changed);
}

hvq::Result hvqCScTranscodeCore::OnIdrPicture(const hvqCSpsNal& sps, bool size_changed) {
  if (!initialised_) return HVQ_FAIL(hvq::kNotInitialised);
  bool reinit = false;
  const int crop_right = sps.frame_cropping_flag ? sps.frame_crop_right_offset : 0;
  const int crop_bottom = sps.frame_cropping_flag ? sps.frame_crop_bottom_offset : 0;
  const bool was_sized = geo_.sized();
  hvq::Result r = geo_.FitInputIdr(sps.width(), sps.height(), crop_right, crop_bottom, &reinit);
  if (hvq::Failed(r)) return r;
  max_lt_idx_ = geo_.params.max_long_term_idx;
  poc_wrap_ = 1 << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  if (out_list_) {
    out_list_->SetSequence(out_max_frame_num_, 1);
    out_list_->input_list = reflist();
  }
  if (reinit || !was_sized || refs_in_force_ != geo_.ref_frames) return ReinitOutput();
  // The margins may have moved (centring area, input size): the workers take the layout again
  // before the next output picture.
  (void)size_changed;
  workers_ready_ = false;
  return 0;
}

// The decode core's arrays, and the intra 16x16 and chroma modes the workers keep of every
// input macroblock: one array for all workers, since a transcoding job reads macroblocks that
// another worker decoded.
hvq::Result hvqCScTranscodeCore::AllocMbArrays(int mb_count) {
  ns_util::AlignedFree(extra_mb_);
  extra_mb_ = nullptr;
  extra_count_ = 0;
  hvq::Result r = hvqCScDecodeCore::AllocMbArrays(mb_count);
  if (hvq::Failed(r)) return r;
  extra_mb_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{mb_count} * 2, 0, 0));
  if (extra_mb_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  extra_count_ = mb_count;
  return 0;
}

hvq::Result hvqCScTranscodeCore::ReleasePicture() {
  // The caller's release after Decode is deferred: the output request that follows reads the
  // picture. The next picture's start releases it.
  if (!in_setup_) return 0;
  return hvqCScDecodeCore::ReleasePicture();
}

hvq::Result hvqCScTranscodeCore::SetupPicture() {
  in_setup_ = true;
  hvq::Result r = hvqCScDecodeCore::SetupPicture();
  in_setup_ = false;
  if (hvq::Failed(r)) return r;
  return OnPictureStart();
}

hvq::Result hvqCScTranscodeCore::OnPictureStart() {
  const hvqCSliceNalHeader& h = *slice_records()[0].header;
  reset_ = 0;
  have_input_ = false;
  if (extra_mb_ != nullptr && extra_count_ == mb_count()) {
    for (int i = 0; i < worker_count(); ++i) worker(i)->SetModeArrays(extra_mb_, extra_mb_ + extra_count_);
  }
  const uint8_t input_kind = h.is_idr() ? kTrcKindIdr : (h.is_i() ? kTrcKindI : kTrcKindP);
  const bool idr = (h.nal_unit_type == kNalSlice && h.nal_ref_idc == 3) || need_idr_ != 0;
  out_kind_ = idr ? static_cast<uint8_t>(kTrcKindIdr) : input_kind;
  out_nal_ref_idc_ = out_kind_ == kTrcKindIdr ? 3 : (h.nal_ref_idc != 0 ? h.nal_ref_idc : 1);
  built_modification_ = false;
  const hvqCYuvPicture* in = current_picture();
  const uint16_t counter = in != nullptr ? in->decode_number : 0;
  if (pending_ == 0 || out_pic_ == nullptr) {
    pending_ = 0;
    return NewOutputPicture(counter);
  }
  // Pictures decoded since the last output share the output picture opened for the first.
  if (!out_list_ || out_list_->current_picture() != out_pic_ || out_pic_->ref_state != kRefCurrent) {
    return HVQ_FAIL(hvq::kNotAvailable);
  }
  out_pic_->pic_kind = out_kind_;
  out_pic_->decode_number = counter;
  return 0;
}

hvq::Result hvqCScTranscodeCore::PrepareSlice(SliceRec& s) {
  hvq::Result r = hvqCScDecodeCore::PrepareSlice(s);
  if (hvq::Failed(r)) return r;
  return OnSliceStart(s);
}

hvq::Result hvqCScTranscodeCore::OnSliceStart(SliceRec& s) {
  if (!out_list_ || out_pic_ == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  hvq::Result r = 0;
  if (s.index == 0) {
    out_list_->input_list = reflist();
    r = out_list_->StartList(max_lt_idx_);
    if (hvq::Failed(r)) return r;
    if (out_kind_ != kTrcKindIdr) {
      r = out_list_->InitList0();
      if (hvq::Failed(r)) return r;
    }
  }
  // The first P slice of the input decides the output's list modification (one for every
  // output slice): output reference 0 is the twin of the input's reference 0.
  if (out_kind_ != kTrcKindIdr && s.header->is_p() && !built_modification_) {
    if (out_list_->list0_count() == 0) return HVQ_FAIL(hvq::kNotAvailable);
    r = out_list_->BuildListModification(false);
    if (hvq::Failed(r)) return r;
    built_modification_ = true;
  }
  return 0;
}

hvq::Result hvqCScTranscodeCore::OutputPicture() {
  hvq::Result r = hvqCScDecodeCore::OutputPicture();
  if (hvq::Failed(r)) return r;
  return OnPictureDecoded();
}

hvq::Result hvqCScTranscodeCore::OnPictureDecoded() {
  const SliceRec* slices = slice_records();
  const int n = slice_count();
  const hvqCSliceNalHeader& h = *slices[0].header;
  // The input slices in first-macroblock order; at most eight ranges are kept.
  order_.resize(static_cast<size_t>(n));
  int* order = order_.data();
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order, order + n, [slices](int a, int b) {
    return slices[a].header->first_mb_in_slice < slices[b].header->first_mb_in_slice;
  });
  in_slices_.Clear();
  for (int k = 0; k < n; ++k) {
    const hvqCSliceNalHeader& sh = *slices[order[k]].header;
    in_slices_.AddInputSlice(k, sh.first_mb_in_slice);
    if (k < kMaxOutputSlices) in_headers_[k] = sh;
  }
  in_slices_.End(mb_count());
  template_ = h;
  have_template_ = true;
  input_nal_type_ = h.nal_unit_type;
  input_nal_ref_idc_ = h.nal_ref_idc;
  input_frame_num_ = h.frame_num;
  input_is_idr_ = h.is_idr() ? 1 : 0;
  if (!out_list_ || out_pic_ == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  const bool idr_marking = (h.nal_unit_type == kNalSlice && h.nal_ref_idc == 3) || (need_idr_ != 0 && !h.is_idr());
  r_translate_ = out_list_->TranslateMarking(&h.marking, idr_marking, h.frame_num, h.nal_ref_idc);
  if (hvq::Failed(r_translate_)) {
    // The output cannot express this picture's marking: its output picture is given back (the
    // input picture itself decoded fine, and the next one starts a new output picture).
    DropOutputPicture();
    return 0;
  }
  ++pending_;
  have_input_ = true;
  return 0;
}

// A failed or dropped input picture: the pictures decoded before it may be gone with it (the
// picture in progress released the last one), so the output picture pending for them goes
// back as well and nothing is transcoded until the next decoded picture.
void hvqCScTranscodeCore::Abort() {
  hvqCScDecodeCore::Abort();
  if (jobs_active_) return;
  have_input_ = false;
  if (out_pic_ != nullptr || pending_ != 0) DropOutputPicture();
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

// The encoder core's tools, sizing and frame loop.
#include <algorithm>
#include <cstring>
#include <new>

#include "codec/encoder/enc_slice.h"
#include "codec/encoder/encoder_core.h"
#include "codec/encoder/sc_encoder_core.h"
#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0xEC00

namespace ns_avc {

namespace {

// Room of every slice part for its slice headers, and of slice 0 for the own SEI, the SPS and
// the PPS family of I pictures.
constexpr int kSliceRoom = 1024;
constexpr int kParameterSetRoom = 4096;
// Bytes of slice data per macroblock of the whole picture (the eight parts together).
constexpr int kBytesPerMb = 512;

constexpr uint32_t kStaticMbTypes[] = {5, 8, 9, 10, 11, 12};

}  // namespace

// Builds the core and then its tools, and returns null exactly when one of these steps fails. When
// CreateTools fails it has already destroyed the tools it made, so the destructor that runs here
// meets null pointers; this is one reason why Uninit tests the tools before using them.
hvqCEncoderCore* hvqCEncoderCore::Create(int screen_content, hvq::Result* result) {
  if (result) *result = 0;
  // The algorithm objects take the process-wide flag word (every kernel set gives the plain
  // routines' results, so the stream does not depend on the processor).
  const uint32_t flags = ns_util::CpuFlags();
  hvqCEncoderCore* core = screen_content != 0 ? new (std::nothrow) hvqCScEncoderCore(flags)
                                              : new (std::nothrow) hvqCEncoderCore(0, flags);
  if (core == nullptr) {
    if (result) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  const hvq::Result r = core->CreateTools();
  if (hvq::Failed(r)) {
    delete core;
    if (result) *result = r;
    return nullptr;
  }
  return core;
}

hvqCEncoderCore::hvqCEncoderCore(int screen_content, uint32_t cpu_flags)
    : screen_content_(screen_content), cpu_flags_(cpu_flags) {
  partition_.set_scale(1);  // macroblock indices
}

// The order matters: Uninit gives pictures and buffers back through the lists and pools, so it
// needs the tools alive, and the statistics and deblocking objects were given the address of
// threads_, so the thread pool goes last.
hvqCEncoderCore::~hvqCEncoderCore() {
  Uninit();
  DestroyTools();
  threads_.ReleasePool();
}

// Creates the tools in dependency order: allocator, picture pools on top of it, picture lists on
// top of the pools, then the analysis, header and deblocking objects. Nothing here depends on the
// picture size; Init does that part. A failure destroys whatever was made, so the core has either
// the whole set or none of it.
hvq::Result hvqCEncoderCore::CreateTools() {
  DestroyTools();
  hvq::Result r = 0;
  auto fail = [&](hvq::Result e) {
    DestroyTools();
    // A factory may return null without reporting a code, and plain allocations pass 0; both
    // become an allocation failure, so that null is never returned as success.
    return hvq::Failed(e) ? e : HVQ_FAIL(hvq::kObjectAlloc);
  };
  allocator_.reset(ns_util::hvqCAllocator::Create(nullptr));
  if (allocator_ == nullptr) return fail(0);
  allocator_->SetMaxBuffers(35);
  ref_pool_.reset(new (std::nothrow) hvqCDpbMgr(allocator_.get()));
  src_pool_.reset(new (std::nothrow) hvqCDpbMgr(allocator_.get()));
  if (ref_pool_ == nullptr || src_pool_ == nullptr) return fail(0);
  reflist_.reset(hvqCEncReflist::Create(kEncMaxFrameNum, ref_pool_.get(), nullptr, screen_content_, &r));
  if (reflist_ == nullptr) return fail(r);
  srclist_.reset(hvqCEncSrclist::Create(kEncMaxFrameNum, src_pool_.get(), 0, screen_content_, cpu_flags_, &r));
  if (srclist_ == nullptr) return fail(r);
  // The first object holds the picture's main measurement. The second is a scratch measurement,
  // used by EstimateWeights for the weighted reference and by PrepareInterAq for the previous
  // source picture.
  for (auto& st : stats_) {
    hvqCPicStats* made = nullptr;
    r = hvqCPicStats::Create(&made, &threads_, cpu_flags_);
    st.reset(made);
    if (st == nullptr) return fail(r);
  }
  {
    hvqCAdaptQuant* made = nullptr;
    r = hvqCAdaptQuant::Create(cpu_flags_, 0, &made);
    aq_.reset(made);
    if (aq_ == nullptr) return fail(r);
    hvqCBackgroundDetect* bg = nullptr;
    r = hvqCBackgroundDetect::Create(&bg, 0);
    bgd_.reset(bg);
    if (bgd_ == nullptr) return fail(r);
    hvqCLtrBackground* ltr = nullptr;
    r = hvqCLtrBackground::Create(&ltr, 0, cpu_flags_, kEncMaxFrameNum);
    ltr_.reset(ltr);
    if (ltr_ == nullptr) return fail(r);
    hvqCEncWeightedPred* wp = nullptr;
    r = hvqCEncWeightedPred::Create(cpu_flags_, 0, &wp);
    wp_.reset(wp);
    if (wp_ == nullptr) return fail(r);
  }
  nal_header_.reset(new (std::nothrow) hvqCNalHdrWriter());
  sps_.reset(new (std::nothrow) hvqCSpsWriter());
  if (nal_header_ == nullptr || sps_ == nullptr) return fail(0);
  for (auto& p : pps_) {
    p.reset(new (std::nothrow) hvqCPpsWriter());
    if (p == nullptr) return fail(0);
  }
  slice_header_.reset(new (std::nothrow) hvqCSliceHdrWriter());
  if (slice_header_ == nullptr) return fail(0);
  deblock_.reset(hvqCDeblock::Create(nullptr, cpu_flags_, &threads_));
  if (deblock_ == nullptr) return fail(0);
  collector_.reset(hvqCEncCollector::Create());
  if (collector_ == nullptr) return fail(0);
  sei_.reset(new (std::nothrow) hvqCVideoAssistInfoSEIWriter());
  if (sei_ == nullptr) return fail(0);
  return 0;
}

// Runs against the order of creation. Slices go first because they were created with the
// deblocking, slice header and NAL header objects; the wrapped weighted picture goes before the
// estimator that owns its luma plane; lists go before pools and pools before the allocator.
// selected_pps_ points at a PPS and is therefore cleared before those are freed.
void hvqCEncoderCore::DestroyTools() {
  for (auto& s : slices_) s.reset();
  created_slices_ = 0;
  rc_.reset();
  selected_pps_ = nullptr;
  sei_.reset();
  collector_.reset();
  deblock_.reset();
  slice_header_.reset();
  for (auto& p : pps_) p.reset();
  sps_.reset();
  nal_header_.reset();
  weighted_ref_.reset();
  wp_.reset();
  ltr_.reset();
  bgd_.reset();
  aq_.reset();
  for (auto& st : stats_) st.reset();
  srclist_.reset();
  reflist_.reset();
  src_pool_.reset();
  ref_pool_.reset();
  allocator_.reset();
  initialised_ = 0;
}

hvq::Result hvqCEncoderCore::SetLayerConfig(hvqEncLayerConfig* config) {
  if (config == nullptr) return HVQ_FAIL(hvq::kNullArg);
  config_ = config;
  // The deblocking values are copied into the core, so a later change in the configuration reaches
  // these copies through another call of this method.
  disable_deblocking_filter_idc_ = config->disable_deblocking_filter_idc;
  slice_alpha_c0_offset_div2_ = config->slice_alpha_c0_offset_div2;
  slice_beta_offset_div2_ = config->slice_beta_offset_div2;
  return 0;
}

// Returns the core to its state before Init but keeps the tools, so that Init can be called again
// with another size. It also runs on partly completed Inits, hence the null tests.
void hvqCEncoderCore::Uninit() {
  for (auto& s : slices_) s.reset();
  created_slices_ = 0;
  // Zero differs from any real slice count, which makes the next CreateSlices initialise rate
  // control again.
  rc_slices_ = 0;
  slice_count_ = 1;
  // The reconstruction picture is let go before the list's pictures and the pool behind them are
  // released.
  if (recon_ != nullptr) ReleaseReconPicture();
  if (reflist_) reflist_->FreePictures();
  if (srclist_) srclist_->FreeSourcePictures();
  if (ref_pool_) ref_pool_->Release();
  if (src_pool_) src_pool_->Release();
  FreeSliceBuffers();
  FreeMbArrays();
  if (deblock_) deblock_->FreeBuffers();
  for (auto& st : stats_) {
    if (st) st->FreeTables();
  }
  noise_.clear();
  luma_.clear();
  wp_kept_ = 0;
  weighted_ref_.reset();
  if (wp_) wp_->Free();
  if (ltr_) ltr_->Init(0, 0, 0);
  frame_stats_ = nullptr;
  initialised_ = 0;
  mb_count_ = 0;
}

// Sizes everything for one layer. The previous state is dropped before the arguments are examined,
// so even a rejected configuration leaves the core uninitialised. The config pointer is kept
// rather than copied: the caller must keep the object alive, and the core writes to some of its
// fields while encoding.
hvq::Result hvqCEncoderCore::Init(hvqEncLayerConfig* config) {
  Uninit();
  if (config == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (reflist_ == nullptr || srclist_ == nullptr || deblock_ == nullptr) return HVQ_FAIL(hvq::kNotReady);
  // Values that failed validation are still derived: never size anything from them.
  const int w = config->coded_width, h = config->coded_height;
  // Sides must be positive multiples of 16, because the sizing below counts whole macroblocks:
  // 1920 x 1088 gives 120 * 68 = 8160. The side limit is tested before the product, which keeps
  // the multiplication small.
  if (w <= 0 || h <= 0 || w % 16 != 0 || h % 16 != 0 || w > kMaxSide || h > kMaxSide ||
      (w / 16) * (h / 16) > kMaxMbs || config->num_ref_frames < 1 || config->num_ref_frames > 16) {
    return HVQ_FAIL(hvq::kSize);
  }
  config_ = config;
  SetLayerConfig(config);
  const int mbs = (w / 16) * (h / 16);
  const int refs = config->num_ref_frames;
  hvq::Result r = 0;
  auto fail = [&](hvq::Result e) {
    Uninit();
    return hvq::Failed(e) ? e : HVQ_FAIL(hvq::kObjectAlloc);
  };
  // The batch equals the two pools initialised below, refs + 2 source and refs + 1 reconstructed
  // pictures. Four references give 6 + 5 = 11 with a cap of 35; sixteen give 35 with a cap of 38.
  allocator_->SetBatch(2 * refs + 3);
  allocator_->SetMaxBuffers(std::max(35, 2 * refs + 6));
  // One noise level per picture the pools can hold: stored levels never allocate per frame.
  noise_.reserve(static_cast<size_t>(std::max(35, 2 * refs + 6)));
  const hvqPictureGeometry geometry{0, 0, w, h};
  r = src_pool_->Init(geometry, w, h, refs + 2);
  if (hvq::Succeeded(r)) r = ref_pool_->Init(geometry, w, h, refs + 1);
  if (hvq::Succeeded(r)) r = srclist_->AllocSourcePictures(refs);
  if (hvq::Succeeded(r)) r = reflist_->AllocPictures(refs);
  if (hvq::Failed(r)) return fail(r);
  // Both statistics objects get the same tables, since the first may later take over tables that
  // the second has measured.
  const uint32_t tables = hvqCPicStats::TableSet(hvqCPicStats::AnalysisBits(*config));
  for (auto& st : stats_) {
    if (hvq::Succeeded(r)) r = st->Allocate(tables, w, h);
  }
  if (hvq::Succeeded(r)) r = aq_->Init(*config, w, h);
  if (hvq::Succeeded(r)) r = bgd_->Init(*config, w, h);
  if (hvq::Succeeded(r)) r = wp_->Init(*config, w, h);
  if (hvq::Succeeded(r)) r = ltr_->Init(w, h, config->bgd_ltr);
  if (hvq::Failed(r)) return fail(r);
  r = AllocSliceBuffers(mbs, kMaxSlices);
  if (hvq::Succeeded(r)) r = AllocMbArrays(mbs);
  if (hvq::Succeeded(r)) r = deblock_->AllocBuffers(std::max(mbs, 8 * (w / 16)));
  if (hvq::Failed(r)) return fail(r);
  // The offsets are stored unsigned: doubling and adding 12 maps the standard's range of -6 to 6
  // onto 0 to 24, so a configured -3 becomes 6.
  deblock_->FillSettings(0, mbs, static_cast<uint8_t>(config->disable_deblocking_filter_idc),
                         static_cast<uint8_t>(2 * config->slice_alpha_c0_offset_div2 + 12),
                         static_cast<uint8_t>(2 * config->slice_beta_offset_div2 + 12));
  deblock_->FillChromaOffsets(0, mbs, 12, 12);
  mb_count_ = mbs;
  // Rate control: kept while its kind (none or some) stays.
  hvqCRateCtrlBase* rc = hvqCRateCtrlBase::Create(rc_.release(), 0, &r, config->rc_mode);
  rc_.reset(rc);
  if (rc_ == nullptr) return fail(r);
  rc_->SetQpSource(HintQpSource());
  r = rc_->SetMaxSlices(kMaxSlices);
  if (hvq::Failed(r)) return fail(r);
  // Set before the slices exist. A failure in the two steps below ends in Uninit, which clears it
  // again.
  initialised_ = 1;
  r = SetupThreadsAndSlices();
  if (hvq::Succeeded(r)) r = CreateSlices();
  if (hvq::Failed(r)) return fail(r);
  // Records the slice settings that the slices were just built for, so the first frame does not
  // rebuild them.
  StoreSliceBlock();
  return 0;
}

// Allocates one buffer for the slices' output and a bitstream writer per slot. The room is 512
// bytes per macroblock, 1024 per slot and 4096 for parameter sets: 100 macroblocks and 8 slots
// give 51200 + 8192 + 4096 = 63488 bytes. Any failure after the buffer exists frees it again along
// with the writers.
hvq::Result hvqCEncoderCore::AllocSliceBuffers(int mb_count, int slots) {
  FreeSliceBuffers();
  if (slots < 1 || slots > kMaxSlices) return HVQ_FAIL(hvq::kSize);
  const size_t total = size_t(mb_count) * kBytesPerMb + size_t(slots) * kSliceRoom + kParameterSetRoom;
  try {
    slice_buffer_.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  for (int i = 0; i < slots; ++i) {
    bitstreams_[i].reset(hvqCEncBitstream::Create());
    if (bitstreams_[i] == nullptr) {
      FreeSliceBuffers();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
  }
  // Until a partition exists: equal parts.
  const int part = static_cast<int>(total / slots) & ~15;
  // Parts are rounded down to a multiple of 16 bytes, so a share of 7950 becomes 7936 and the
  // offsets are multiples of 16 too. DivideSliceBuffer replaces this layout for each encoded
  // frame.
  for (int i = 0; i < slots; ++i) {
    part_offset_[i] = i * part;
    part_size_[i] = part;
    bitstreams_[i]->Reset(slice_buffer_.data() + part_offset_[i], part_size_[i]);
  }
  return 0;
}

void hvqCEncoderCore::FreeSliceBuffers() {
  for (auto& b : bitstreams_) b.reset();
  slice_buffer_.clear();
  slice_buffer_.shrink_to_fit();
  for (int i = 0; i < kMaxSlices; ++i) part_size_[i] = part_offset_[i] = 0;
}

void hvqCEncoderCore::DivideSliceBuffer() {
  // Each slice gets a share of the data room in proportion to its macroblocks: Split may make
  // fewer, taller slices than asked, and an equal share would then be far too small.
  const int count = std::max(1, std::min(summary_.count, static_cast<int>(kMaxSlices)));
  const auto& parts = partition_.entries();
  const size_t data = size_t(mb_count_) * kBytesPerMb;
  size_t offset = 0;
  // With 100 macroblocks split 60 to 40, slice 0 gets 30720 + 1024 + 4096 = 35840 bytes and slice
  // 1 gets 20480 + 1024 = 21504, starting at offset 35840. Slots without a slice get size 0. The
  // macroblock range is inclusive at both ends, hence the + 1, and a range whose end lies before
  // its start counts as empty.
  for (int i = 0; i < kMaxSlices; ++i) {
    size_t size = 0;
    if (i < count && i < static_cast<int>(parts.size())) {
      const size_t mbs = parts[i].second >= parts[i].first ? parts[i].second - parts[i].first + 1 : 0;
      size = data * mbs / size_t(std::max(mb_count_, 1)) + kSliceRoom;
      if (i == 0) size += kParameterSetRoom;
    }
    // Caps the part at what is left of the buffer; as offset grows by this capped size it never
    // passes the end, and the subtraction cannot wrap.
    size = std::min(size, slice_buffer_.size() - offset);
    part_offset_[i] = static_cast<int32_t>(offset);
    part_size_[i] = static_cast<int32_t>(size);
    offset += size;
  }
}

// Allocates the per-macroblock planes, one coded_ entry per macroblock and four ref_pic_ entries.
// CreateSlices hands raw pointers to the two vectors to the slices, so they must not be resized
// under living slices; Init destroys the slices first and makes new ones afterwards.
hvq::Result hvqCEncoderCore::AllocMbArrays(int mb_count) {
  FreeMbArrays();
  hvq::Result r = planes_.Allocate(mb_count, true);
  if (hvq::Failed(r)) {
    planes_.Free();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  try {
    coded_.assign(size_t(mb_count), 0);
    ref_pic_.assign(size_t(mb_count) * 4, nullptr);
  } catch (const std::bad_alloc&) {
    FreeMbArrays();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

void hvqCEncoderCore::FreeMbArrays() {
  planes_.Free();
  coded_.clear();
  coded_.shrink_to_fit();
  ref_pic_.clear();
  ref_pic_.shrink_to_fit();
}

int hvqCEncoderCore::pool_threads() const {
  return threads_.pool() != nullptr ? threads_.pool()->GetThreadNum() : 0;
}

// Clamps the configured slice number to 1..kMaxSlices and asks for a thread pool of that size. The
// statistics objects set their bands after that, because they were created with a pointer to this
// thread manager. CreateSlices must follow, as slice_count_ may now exceed the number of slice
// objects.
hvq::Result hvqCEncoderCore::SetupThreadsAndSlices() {
  if (config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int slices = std::max(1, std::min(config_->slices.slice_num, static_cast<int>(kMaxSlices)));
  if (hvq::Failed(threads_.Create(slices))) {
    threads_.ReleasePool();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  slice_count_ = slices;
  if (stats_[0] != nullptr) {
    stats_[0]->SetBands();
    stats_[1]->SetBands();
  }
  return 0;
}

// Adds the slice objects still missing for the current count. When the count drops, the surplus
// objects stay and created_slices_ keeps its value, so going from 4 to 2 and back to 4 creates
// nothing. Any failure tears down the whole initialised state through Uninit, not just the new
// slices.
hvq::Result hvqCEncoderCore::CreateSlices() {
  hvq::Result r = 0;
  auto fail = [&](hvq::Result e) {
    Uninit();
    return hvq::Failed(e) ? e : HVQ_FAIL(hvq::kObjectAlloc);
  };
  if (rc_ == nullptr) return fail(HVQ_FAIL(hvq::kNullArg));
  bool made = false;
  for (int i = created_slices_; i < slice_count_; ++i) {
    if (slices_[i] == nullptr) {
      slices_[i].reset(hvqCEncSlice::Create(deblock_.get(), slice_header_.get(), nullptr, screen_content_,
                                            cpu_flags_, nal_header_.get(), &r));
      if (slices_[i] == nullptr) return fail(r);
      made = true;
    }
    if (slices_[i]->slice_data() == nullptr) return fail(HVQ_FAIL(hvq::kNotAvailable));
    slices_[i]->slice_data()->SetStrengthInputs(coded_.data(), ref_pic_.data());
    r = slices_[i]->SetPictureSize(config_);
    if (hvq::Failed(r)) return fail(r);
  }
  if (made) created_slices_ = slice_count_;
  // Rate control is initialised again when the number of slices differs from the one it was last
  // set up for; otherwise its state carries on.
  if (slice_count_ != rc_slices_) {
    r = rc_->SetSliceCount(slice_count_);
    if (hvq::Succeeded(r)) r = rc_->Init(*config_);
    if (hvq::Failed(r)) return fail(r);
    rc_slices_ = slice_count_;
  }
  return 0;
}

// Compares the slice settings with the copy taken by StoreSliceBlock, as 20 words of 32 bits. Word
// 17 is left out, so a change there alone does not rebuild threads and slices. The static_assert
// in StoreSliceBlock guards the size assumption that both copies rely on.
bool hvqCEncoderCore::SliceBlockChanged() const {
  int32_t now[20];
  std::memcpy(now, &config_->slices, sizeof(now));
  for (int i = 0; i < 20; ++i) {
    if (i != 17 && now[i] != slice_block_[i]) return true;
  }
  return false;
}

void hvqCEncoderCore::StoreSliceBlock() {
  static_assert(sizeof(hvqEncSliceBlock) == sizeof(slice_block_));
  std::memcpy(slice_block_, &config_->slices, sizeof(slice_block_));
}

// The output is nulled before the state is tested, so the caller sees either a picture or null,
// never a leftover pointer.
hvq::Result hvqCEncoderCore::GetSourcePicture(hvqCYuvPicture** out) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  if (!initialised_ || srclist_ == nullptr || !srclist_->initialised()) return HVQ_FAIL(hvq::kNotReady);
  hvqCYuvPicture* p = nullptr;
  const hvq::Result r = srclist_->AcquireSourcePicture(&p);
  if (hvq::Failed(r)) return r;
  *out = p;
  return 0;
}

hvq::Result hvqCEncoderCore::RecycleSourcePicture(int flag) {
  if (!initialised_ || srclist_ == nullptr || !srclist_->initialised() || flag == 0) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  return srclist_->NextSourcePicture();
}

// Gives back the current source picture's buffer without moving the list on, unlike
// RecycleSourcePicture. Having no current picture counts as success; a zero flag is reported as
// not ready.
hvq::Result hvqCEncoderCore::DropSourcePicture(int flag) {
  if (!initialised_ || srclist_ == nullptr || !srclist_->initialised() || flag == 0) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  hvqCYuvPicture* p = srclist_->current_picture();
  if (p != nullptr) {
    p->ClearRefFields(false);
    p->ReleaseBuffer();
  }
  return 0;
}

// With by_index 0 this returns the previous source picture and ignores index; otherwise index
// selects a long-term source picture.
hvq::Result hvqCEncoderCore::GetStoredSourcePicture(hvqCYuvPicture** out, int by_index, int index) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  if (srclist_ == nullptr || !srclist_->initialised()) return HVQ_FAIL(hvq::kNotReady);
  if (by_index == 0) {
    if (srclist_->previous_picture() == nullptr) return HVQ_FAIL(kEncCoreMissing);
    *out = srclist_->previous_picture();
    return 0;
  }
  return srclist_->GetLongTermSourcePicture(index, out);
}

// Drops the unfinished reconstruction, leaving the picture object with the reference list and
// giving back its buffer. Calling it without a reconstruction does nothing.
void hvqCEncoderCore::ReleaseReconPicture() {
  if (recon_ != nullptr) {
    recon_->ClearRefFields(false);
    recon_->ReleaseBuffer();
  }
  recon_ = nullptr;
}

// Runs the three stages for one picture. PrepareFrame settles type, references, analysis and QP;
// EncodePicture writes the headers and runs the slices; FinishPicture filters, advances the
// counters and marks references. Whichever stage fails, the reconstruction is released and the
// result counts return to 0, so the caller has no output to pack.
hvq::Result hvqCEncoderCore::EncodeFrame(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                                         hvqEncCoreResult* result) {
  if (picture == nullptr || bitstreams == nullptr || result == nullptr) return HVQ_FAIL(hvq::kNullArg);
  result->bitstream_count = 0;
  result->nal_count = 0;
  // Such a picture is accepted without producing anything: the call succeeds with zero bitstreams,
  // which the caller has to treat as a valid outcome.
  if (picture->marking_kind == 4 && picture->temporal_id != 0) return 0;
  if (!initialised_ || config_ == nullptr) return HVQ_FAIL(hvq::kNotReady);
  source_ = picture;
  hvq::Result r = PrepareFrame(picture);
  if (hvq::Succeeded(r)) r = EncodePicture(picture, bitstreams, result);
  if (hvq::Succeeded(r)) r = FinishPicture(result, picture);
  if (hvq::Failed(r)) {
    ReleaseReconPicture();
    result->bitstream_count = 0;
    result->nal_count = 0;
    return r;
  }
  return 0;
}

// Takes the reference list's current picture as the reconstruction target and stamps it with this
// frame's identity. recon_ is set after the buffer has been acquired, so a failed acquisition
// leaves nothing for the error path to release.
hvq::Result hvqCEncoderCore::AcquireReconPicture() {
  hvqCYuvPicture* p = reflist_->current_picture();
  if (p == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  const hvq::Result r = reflist_->AcquireCurrent();
  if (hvq::Failed(r)) return r;
  recon_ = p;
  p->frame_id = frame_id_;
  p->layer_tag = spatial_layer_;
  p->temporal_id = temporal_id_;
  p->frame_type = frame_type_;
  // Type 2 is an IDR picture, whose frame number and order count are 0; the running counters
  // themselves are reset later, in PrepareFrame.
  p->frame_num = frame_type_ == 2 ? 0 : frame_num_;
  p->poc = frame_type_ == 2 ? 0 : poc_;
  return 0;
}

// Acquires the reconstruction and lets the reference list choose how this frame will be marked:
// separately for IDR (2), skip (4) and the remaining types. The hint has to be set before
// BeginFrame and the marking choice, so that they run with this frame's hint.
hvq::Result hvqCEncoderCore::PrepareReferences(hvqCYuvPicture* picture) {
  picture->frame_num = frame_num_;
  picture->poc = poc_;
  hvq::Result r = AcquireReconPicture();
  if (hvq::Failed(r)) return r;
  reflist_->SetHint(HintInfo());
  r = reflist_->BeginFrame(config_, config_, config_, &config_->key_due_mark);
  if (hvq::Failed(r)) return r;
  srclist_->SetFrameSettings(config_, config_, config_->key_due_mark,
                             static_cast<uint8_t>(config_->temporal_layers));
  r = frame_type_ == 2 ? reflist_->IdrMarkingKind()
      : frame_type_ == 4 ? reflist_->SkipMarkingKind()
                         : reflist_->ChooseMarkingP();
  if (hvq::Failed(r)) return r;
  r = reflist_->AdjustFrameType(ComputeNalRefIdc(config_->temporal_layers, temporal_id_) > 0);
  if (hvq::Failed(r)) return r;
  // AdjustFrameType may have changed what the caller asked for, so type, layer and marking are
  // read back from the reconstruction and copied to the source picture. Code after this point must
  // use these members and not the values the picture arrived with.
  frame_type_ = recon_->frame_type;
  temporal_id_ = recon_->temporal_id;
  marking_kind_ = recon_->marking_kind;
  picture->frame_type = frame_type_;
  picture->temporal_id = temporal_id_;
  picture->marking_kind = marking_kind_;
  return 0;
}

hvq::Result hvqCEncoderCore::PrepareIntraReferences() { return 0; }

// Builds the reference list and the matching source list, and from the selection the list
// modification for the slice header. It runs after PrepareReferences, which has started the frame
// in both lists.
hvq::Result hvqCEncoderCore::PrepareInterReferences(hvqCYuvPicture* picture) {
  hvq::Result r = reflist_->BuildList0();
  if (hvq::Succeeded(r)) r = srclist_->BuildSourceList0();
  if (hvq::Succeeded(r)) r = reflist_->SelectReferences();
  if (hvq::Succeeded(r)) r = reflist_->BuildModification(&modification_);
  if (hvq::Failed(r)) return r;
  int32_t frame_nums[kEncRefMaxList] = {};
  for (int i = 0; i < reflist_->selection_count(); ++i) frame_nums[i] = reflist_->list0(i)->frame_num;
  // The source list follows the reference selection by frame number, so that entry k of both lists
  // stands for the same frame. EncodePicture relies on this when it binds the two lists side by
  // side.
  r = srclist_->TakeSelection(reflist_->selection_count(), frame_nums);
  if (hvq::Succeeded(r)) r = reflist_->ReferenceFrameId(&frame_id_b_);
  if (hvq::Failed(r)) return r;
  active_refs_ = reflist_->list0_size();
  if (frame_type_ == 4) {
    // The analysis sees no change: the skip picture's source is its reference's.
    if (srclist_->list0_size() < 1 || srclist_->list0(0) == nullptr) return HVQ_FAIL(kEncCoreMissing);
    r = ns_util::CopyPicture(*srclist_->list0(0), picture);
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

// The result points into the hint record and is null without one; the record stays the caller's.
hvqEncRefHint* hvqCEncoderCore::HintInfo() const {
  return hint_record_ != nullptr ? static_cast<hvqEncRefHint*>(hint_record_->mb_info) : nullptr;
}

// Follows record, target and source, any of which may be null. The returned address lies inside
// the hint's own data, so it is valid for as long as that data is.
const uint8_t* hvqCEncoderCore::HintQpSource() const {
  if (hint_record_ == nullptr || hint_record_->target == nullptr || hint_record_->target->source == nullptr) {
    return nullptr;
  }
  return &hint_record_->target->source->slice_qp;
}

// Fits a transcoding hint to this layer, classifies it and sets the search levels from its class.
// The levels are written into the shared configuration before RescaleTranscodeHint receives it.
hvq::Result hvqCEncoderCore::ApplyContentType() {
  if (hint_record_ == nullptr) return 0;
  // A hint without its own picture rectangle maps onto the whole layer picture.
  if (hint_record_->pic_width <= 0 || hint_record_->pic_height <= 0) {
    hint_record_->mb_width = static_cast<uint16_t>(config_->coded_width / 16);
    hint_record_->mb_height = static_cast<uint16_t>(config_->coded_height / 16);
    hint_record_->pic_x = config_->pic_x;
    hint_record_->pic_y = config_->pic_y;
    hint_record_->pic_width = config_->width;
    hint_record_->pic_height = config_->height;
  }
  ClassifyTranscodeHint(hint_record_);
  // Saves the layer's own levels the first time a hint overrides them. Without this guard the
  // second hinted frame would save the overridden levels, and SetOption could not restore the real
  // ones when the hint is removed.
  if (!hint_levels_saved_) {
    hint_levels_saved_ = true;
    saved_md_level_ = config_->md_level;
    saved_me_level_ = config_->me_level;
  }
  // Class 0 re-uses the hint's decisions, 1 keeps a light search, 2 searches as usual.
  switch (hint_record_->content_class) {
    case 0: config_->md_level = config_->me_level = 1; break;
    case 1: config_->md_level = config_->me_level = 2; break;
    case 2: config_->md_level = config_->me_level = 4; break;
    default: return HVQ_FAIL(kEncCoreContent);
  }
  return RescaleTranscodeHint(hint_record_, *config_);
}

// Describes a picture for the analysis tools without copying samples: the planes still belong to
// the picture, so the description must not outlive its buffer. The size is the coded size from the
// configuration. Noise level and luma measure come from the core's side tables, looked up by
// picture address, and keep their defaults if nothing was stored.
hvqAnalysisPicture hvqCEncoderCore::AnalysisOf(const hvqCYuvPicture* p) const {
  hvqAnalysisPicture a;
  a.y = p->y();
  a.u = p->u();
  a.v = p->v();
  a.width = config_->coded_width;
  a.height = config_->coded_height;
  a.luma_stride = p->luma_stride();
  a.chroma_stride = p->chroma_stride();
  a.frame_type = p->frame_type;
  a.frame_num = p->frame_num;
  a.temporal_id = p->temporal_id;
  for (const auto& n : noise_) {
    if (n.first == p) a.noise_level = n.second;
  }
  for (const auto& l : luma_) {
    if (l.first == p) a.luma_measure = l.second;
  }
  return a;
}

// Keeps one entry per picture object. Picture objects are used again for later frames, so an
// existing entry is overwritten and the table does not grow with the number of frames.
void hvqCEncoderCore::StoreLuma(const hvqCYuvPicture* p, uint32_t measure) {
  for (auto& l : luma_) {
    if (l.first == p) {
      l.second = measure;
      return;
    }
  }
  luma_.emplace_back(p, measure);
}

// Works like StoreLuma; Init reserved the room for one entry per picture the pools can hold.
void hvqCEncoderCore::StoreNoise(const hvqCYuvPicture* p, uint16_t level) {
  for (auto& n : noise_) {
    if (n.first == p) {
      n.second = level;
      return;
    }
  }
  noise_.emplace_back(p, level);
}

// The previous source picture; after a non-reference picture, whose buffer the source list has
// reused for this picture, the source picture of the latest reference (the list's first, or
// the first stored short-term or long-term one).
const hvqCYuvPicture* hvqCEncoderCore::PreviousSourceOrReference() const {
  // A previous picture without a buffer is passed over. Callers still have to deal with null,
  // which means that no source picture is stored at all.
  const hvqCYuvPicture* prev = srclist_->previous_picture();
  if (prev != nullptr && prev->buffer() != nullptr) return prev;
  if (srclist_->list0_size() > 0 && srclist_->list0(0) != nullptr) return srclist_->list0(0);
  if (srclist_->short_term_count() > 0) return srclist_->short_term(0);
  if (srclist_->long_term_count() > 0) return srclist_->long_term(0);
  return nullptr;
}

hvq::Result hvqCEncoderCore::AnalyseIntraPicture(hvqCYuvPicture* picture) {
  const hvqAnalysisPicture src = AnalysisOf(picture);
  hvq::Result r = 0;
  // At a sequence start there is no earlier picture to compare with, so the picture is measured
  // against itself, with fewer analysis flags (5 in place of 13).
  if (config_->sequence_start == 1) {
    r = stats_[0]->Compute(&src, &src, *config_, 31, 5);
  } else {
    if (!srclist_->initialised()) return HVQ_FAIL(hvq::kNotReady);
    const hvqCYuvPicture* prev = PreviousSourceOrReference();
    if (prev == nullptr || prev->buffer() == nullptr) return HVQ_FAIL(kEncCoreMissing);
    const hvqAnalysisPicture ref = AnalysisOf(prev);
    r = stats_[0]->Compute(&src, &ref, *config_, 31, 13);
  }
  if (hvq::Failed(r)) return r;
  frame_stats_ = stats_[0].get();
  r = rc_->SetMbStats(frame_stats_);
  if (hvq::Failed(r)) return r;
  // I pictures start the background knowledge again; the next picture's fade measure is
  // taken against this one.
  wp_kept_ = 0;
  weights_ = hvqPredWeightTable();
  r = UpdateBackground(src, 0);
  if (hvq::Failed(r)) return r;
  if (config_->wp_copy == 1) {
    // EstimateWeights reads this sum as its reference measure when a later P picture refers to
    // this one; a measure of zero would make it propose no weight.
    StoreLuma(picture, wp_->SumBlock(src.y, src.luma_stride, src.width, src.height));
  }
  return 0;
}

// Statistics of the picture against its reference source picture and background detection (P
// and skip pictures; a skip picture measures nothing new).
static hvq::Result InterAnalysis(hvqCPicStats* stats, hvqCBackgroundDetect* bgd,
                                 const hvqEncLayerConfig& config, hvqAnalysisPicture* src,
                                 const hvqAnalysisPicture& ref, uint32_t flags) {
  hvq::Result r = stats->Compute(src, &ref, config, 31, flags);
  if (hvq::Failed(r)) return r;
  // The total activity goes to the detector before Detect runs. It is set even when detection is
  // off.
  bgd->set_activity(stats->total_activity());
  if (config.bgd != 0) {
    r = bgd->Detect(&ref, stats, config, src);
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

// The rate control's three inputs of a P or skip picture.
static hvq::Result RateInputs(hvqCRateCtrlBase* rc, const hvqCPicStats* stats, const hvqCBackgroundDetect* bgd,
                              const hvqEncLayerConfig& config) {
  const hvq::Result r = rc->SetMbStats(stats);
  if (hvq::Failed(r)) return r;
  // With background detection off a null map is passed, so that rate control does not keep the map
  // of an earlier frame.
  rc->SetStaticMap(config.bgd != 0 ? bgd->static_map() : nullptr);
  rc->SetFrameComplexity(stats->total_activity());
  return 0;
}

// Tries a fade weight for reference 0 in two steps: the estimator proposes one from the luma sums,
// then a second measurement against the weighted plane decides whether it is kept. The weights are
// cleared first, so every early return leaves an unweighted table. It needs the plain measurement
// in stats_[0], which AnalyseInterPicture has just made.
hvq::Result hvqCEncoderCore::EstimateWeights(hvqCYuvPicture* picture, hvqAnalysisPicture* src) {
  wp_kept_ = 0;
  weights_ = hvqPredWeightTable();
  hvqCYuvPicture* rec = reflist_->list0_size() > 0 ? reflist_->list0(0) : nullptr;
  if (rec == nullptr) return HVQ_FAIL(kEncCoreMissing);
  const hvqAnalysisPicture ref_source = AnalysisOf(srclist_->list0(0));
  const hvqAnalysisPicture ref_recon = AnalysisOf(rec);
  // The estimator remembers the address of weights_ and clears its flags through it in Reset,
  // which works because weights_ is a member and is reassigned in place.
  hvq::Result r = wp_->Estimate(src, *config_, &weights_, &ref_source, &ref_recon, bgd_->static_share());
  if (hvq::Failed(r)) return r;
  // Baseline has no weighted prediction: the analysis runs as with `wp` 0, no weight is kept.
  if (config_->profile_idc == 66) weights_.luma_weight_l0_flag[0] = 0;
  if (config_->wp_copy == 1) StoreLuma(picture, src->luma_measure);
  if (!wp_->active()) return 0;
  const bool luma = weights_.luma_weight_l0_flag[0] != 0;
  const bool top = temporal_id_ >= config_->temporal_layers - 1;
  const hvqAnalysisPicture weighted = wp_->weighted_picture();
  // The fuller set of flags is measured just for a signalled luma weight in the top temporal
  // layer. In other cases flag 2 alone is requested, and the tables taken over below are limited
  // to what was measured.
  const uint32_t flags = luma && top ? 14 : 2;
  r = stats_[1]->Compute(src, &weighted, *config_, 31, flags);
  if (hvq::Failed(r)) return r;
  const hvqEncRefHint* hinted = hint_record_ != nullptr && hint_record_->consumed == 0 ? HintInfo() : nullptr;
  // A fresh hint decides directly. Otherwise the weighted activity must be below 30/32 of the
  // plain one: with a plain activity of 1600 the limit is 1500, so 1499 keeps the weight and 1500
  // drops it. The 64-bit factors keep the products from overflowing.
  const bool keep = hinted != nullptr ? hinted->weighted != 0
                                      : uint64_t{32} * stats_[1]->total_activity() <
                                            uint64_t{30} * stats_[0]->total_activity();
  if (!keep) {
    // Clears the active state and, through the stored table pointer, the luma flag in weights_, so
    // the slice header signals no weight.
    wp_->Reset();
    return 0;
  }
  config_->sequence_start = 1;
  // Background knowledge gathered before the brightness change is dropped, and sequence_start is
  // raised for the steps that follow, such as adaptive quantisation.
  bgd_->Reset();
  if (luma) {
    // The weighted measurement replaces the plain one (the tables it measured and the
    // activity) for everything that follows.
    stats_[0]->TakeFrom(*stats_[1], hvqCPicStats::TableSet(flags & hvqCPicStats::AnalysisBits(*config_)));
    frame_stats_ = stats_[0].get();
    wp_kept_ = 1;
  }
  return 0;
}

// Passes this frame to the long-term background tool, together with reference 0 and that picture's
// macroblock records. Intra pictures (types 2 and 3) pass null for both, whatever the list still
// holds. Type, layer and frame number are taken from the core, because src was described by the
// caller earlier.
hvq::Result hvqCEncoderCore::UpdateBackground(const hvqAnalysisPicture& src, int weighted) {
  const hvqCYuvPicture* ref0 = !(frame_type_ == 2 || frame_type_ == 3) && reflist_->list0_size() > 0
                                   ? reflist_->list0(0)
                                   : nullptr;
  const hvqAnalysisPicture ref = ref0 != nullptr ? AnalysisOf(ref0) : hvqAnalysisPicture();
  hvqAnalysisPicture cur = src;
  cur.frame_type = frame_type_;
  cur.temporal_id = temporal_id_;
  cur.frame_num = frame_num_;
  return ltr_->Update(config_->bgd_ltr, &cur, weighted, stats_[0].get(), ref0 != nullptr ? &ref : nullptr,
                      ref0 != nullptr ? static_cast<const hvqEncMbDataRecord*>(ref0->side_info) : nullptr,
                      config_->temporal_layers, nal_ref_idc_ > 0 ? 1 : 0, bgd_->static_share(),
                      config_->bgd != 0 ? bgd_->static_map() : nullptr);
}

// Measures a P picture against its first source reference. The order is fixed: plain statistics
// and background detection come first, EstimateWeights then may replace the statistics, and
// UpdateBackground and rate control use the outcome.
hvq::Result hvqCEncoderCore::AnalyseInterPicture(hvqCYuvPicture* picture) {
  if (srclist_->list0_size() < 1 || srclist_->list0(0) == nullptr) return HVQ_FAIL(kEncCoreMissing);
  hvqAnalysisPicture src = AnalysisOf(picture);
  const hvqAnalysisPicture ref = AnalysisOf(srclist_->list0(0));
  hvq::Result r = InterAnalysis(stats_[0].get(), bgd_.get(), *config_, &src, ref, 30);
  if (hvq::Failed(r)) return r;
  // The measurement sets the noise level in the local description, so it is stored under the
  // picture for the time when this picture serves as a reference.
  StoreNoise(picture, src.noise_level);
  frame_stats_ = stats_[0].get();
  r = EstimateWeights(picture, &src);
  if (hvq::Failed(r)) return r;
  r = UpdateBackground(src, wp_kept_);
  if (hvq::Failed(r)) return r;
  return RateInputs(rc_.get(), frame_stats_, bgd_.get(), *config_);
}

// Runs the same steps as a P picture but with analysis flags 0 and without a weight estimate,
// since the source has become a copy of its reference.
hvq::Result hvqCEncoderCore::AnalyseSkipPicture(hvqCYuvPicture* picture) {
  weights_ = hvqPredWeightTable();
  if (srclist_->list0_size() < 1 || srclist_->list0(0) == nullptr) return HVQ_FAIL(kEncCoreMissing);
  hvqAnalysisPicture src = AnalysisOf(picture);
  const hvqAnalysisPicture ref = AnalysisOf(srclist_->list0(0));
  hvq::Result r = InterAnalysis(stats_[0].get(), bgd_.get(), *config_, &src, ref, 0);
  if (hvq::Failed(r)) return r;
  StoreNoise(picture, src.noise_level);
  frame_stats_ = stats_[0].get();
  wp_kept_ = 0;
  // The copied picture has the same luma as its reference, so the reference's measure is taken
  // over instead of being summed again. A later P picture can then still detect a fade against it.
  if (config_->wp_copy == 1) StoreLuma(picture, ref.luma_measure);
  r = UpdateBackground(src, 0);
  if (hvq::Failed(r)) return r;
  return RateInputs(rc_.get(), frame_stats_, bgd_.get(), *config_);
}

// Also serves skip pictures and ends PrepareInterAq. StartFrame must have run before, because the
// offsets are computed around the frame QP that rate control supplies here, and the resulting
// frame offset goes back to it.
hvq::Result hvqCEncoderCore::PrepareIntraAq() {
  const hvq::Result r = aq_->Apply(*config_, frame_stats_, config_->sequence_start, frame_type_, rc_->GetFrameQp());
  if (hvq::Failed(r)) return r;
  rc_->SetQpOffset(aq_->frame_offset());
  return 0;
}

// Below the top temporal layer the picture is measured once more, this time against the previous
// source picture, which may differ from the reference used so far. This overwrites stats_[1],
// which is harmless because EstimateWeights has already moved the weighted tables it wanted into
// stats_[0]. From here on frame_stats_ serves adaptive quantisation, while the slices still read
// stats_[0].
hvq::Result hvqCEncoderCore::PrepareInterAq() {
  const int top = config_->temporal_layers - 1;
  if (config_->aq != 0 && temporal_id_ < top) {
    const hvqCYuvPicture* prev = PreviousSourceOrReference();
    if (prev == nullptr || prev->buffer() == nullptr) return HVQ_FAIL(kEncCoreMissing);
    const hvqAnalysisPicture src = AnalysisOf(source_);
    const hvqAnalysisPicture ref = AnalysisOf(prev);
    const hvq::Result r = stats_[1]->Compute(&src, &ref, *config_, 12, 12);
    if (hvq::Failed(r)) return r;
    frame_stats_ = stats_[1].get();
  }
  return PrepareIntraAq();
}

hvq::Result hvqCEncoderCore::BindSliceAnalysis(hvqCEncSlice* slice) {
  if (slice == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqEncSliceAnalysis a;
  if (config_->aq != 0) a.aq_offsets = aq_->offset_map();
  if (slice_type_ != 2) {
    if (config_->bgd_ltr != 0) {
      a.background_flags = ltr_->capture_flags();
      a.background_offsets = ltr_->qp_offsets();
    }
    if (config_->bgd != 0) a.static_map = bgd_->static_map();
    a.stats = stats_[0]->table(0);
  }
  slice->SetAnalysis(a);
  return 0;
}

hvq::Result hvqCEncoderCore::PrepareFrame(hvqCYuvPicture* picture) {
  frame_id_ = frame_id_b_ = frame_id_c_ = picture->frame_id;
  spatial_layer_ = picture->layer_tag;
  temporal_id_ = picture->temporal_id;
  frame_type_ = picture->frame_type;
  // Type 1 has no steps of its own; other values are not frame types.
  if (frame_type_ == 1 || frame_type_ > 4) return HVQ_FAIL(hvq::kGeneric);
  for (auto& w : collector_->words) w = 0;
  planes_.ClearSliceIds();
  hvq::Result r = 0;
  // A change in the slice settings takes effect between frames, when no slice job is running. The
  // new settings are stored after success, so a failed rebuild is not recorded as done.
  if (SliceBlockChanged()) {
    r = SetupThreadsAndSlices();
    if (hvq::Succeeded(r)) r = CreateSlices();
    if (hvq::Failed(r)) return r;
    StoreSliceBlock();
  }
  r = PrepareReferences(picture);
  if (hvq::Failed(r)) return r;
  const int layers = config_->temporal_layers;
  // Computed from the final temporal layer, which PrepareReferences may have changed. A value of 0
  // means that no later picture refers to this one.
  nal_ref_idc_ = static_cast<uint8_t>(ComputeNalRefIdc(layers, temporal_id_));
  const bool intra = frame_type_ == 2 || frame_type_ == 3;
  slice_type_ = intra ? 2 : 0;
  // Covers frames that became IDR during PrepareReferences as well: these were stamped with the
  // running numbers, so both pictures are set to 0 here together with the counters.
  if (frame_type_ == 2) {
    ResetIdrCounters();
    picture->frame_num = recon_->frame_num = 0;
    picture->poc = recon_->poc = 0;
  }
  // Cleared before the inter branch fills them in, so that an intra picture does not inherit the
  // reference count or list modification of the frame before.
  active_refs_ = 0;
  modification_ = hvqRefPicListModification();
  r = intra ? PrepareIntraReferences() : PrepareInterReferences(picture);
  if (hvq::Failed(r)) return r;
  if (hint_record_ != nullptr) {
    r = ApplyContentType();
    if (hvq::Failed(r)) return r;
  }
  r = intra ? AnalyseIntraPicture(picture)
      : frame_type_ == 0 ? AnalyseInterPicture(picture)
                         : AnalyseSkipPicture(picture);
  if (hvq::Failed(r)) return r;
  const int skip = frame_type_ == 4;
  // A skip picture is announced in one of two ways: with md_quality 0 as a pure skip, which
  // FinishPicture reconstructs by copying, and otherwise as a skip that is still encoded and
  // filtered.
  r = rc_->StartFrame(*config_, intra ? 1 : 0, skip && config_->md_quality == 0,
                      skip && config_->md_quality != 0, temporal_id_);
  if (hvq::Failed(r)) return r;
  r = frame_type_ == 0 ? PrepareInterAq() : PrepareIntraAq();
  if (hvq::Failed(r)) return r;
  // The marking is fixed before the slice headers are written; FinishPicture applies the same
  // marking_ to the source list.
  r = reflist_->PrepareMarking(&marking_);
  if (hvq::Failed(r)) return r;
  // Deblocking after all slices, for pictures that are references or shown.
  const bool filter = disable_deblocking_filter_idc_ != 1 && (nal_ref_idc_ > 0 || recon_output_ != nullptr) &&
                      !(skip && config_->md_quality == 0);
  // The strides come from this frame's reconstruction, so the geometry is set again for each
  // frame.
  deblock_->SetGeometry(config_->coded_width / 16, recon_->luma_stride(), recon_->chroma_stride());
  deblock_->set_mode(filter ? hvqCDeblock::kDeferred : hvqCDeblock::kOff);
  return 0;
}

// Divides the frame, writes the parameter sets, prepares the slice header shared by the slices,
// then binds each slice to its inputs and starts the jobs. All binding happens on the calling
// thread before the first job is queued.
hvq::Result hvqCEncoderCore::EncodePicture(hvqCYuvPicture* picture, hvqCEncBitstream** bitstreams,
                                           hvqEncCoreResult* result) {
  const bool intra = frame_type_ == 2 || frame_type_ == 3;
  // The slice rows of this frame first: they size the slices' parts of the buffer.
  int count = std::max(1, std::min(slice_count_, static_cast<int>(kMaxSlices)));
  ns_util::hvqCPairList::Split(frame_num_, &partition_, static_cast<unsigned>(config_->coded_width / 16),
                               static_cast<unsigned>(config_->coded_height / 16), &count);
  // Split may lower the count, so summary_.count holds the real number of slices while
  // slice_count_ remains the configured one. Loops over slice_count_ therefore have to cope with
  // slots that have no rows.
  summary_.count = count;
  DivideSliceBuffer();
  for (int i = 0; i < kMaxSlices; ++i) {
    bitstreams_[i]->Reset(slice_buffer_.data() + part_offset_[i], part_size_[i]);
  }
  hvq::Result r = 0;
  // An intra picture starts with its own SEI (if enabled), SPS and PPS, placed in slice 0's part
  // ahead of the slice data. That is why this part has the extra parameter set room and why
  // overflow is tested before any slice is encoded.
  if (intra) {
    if (config_->rt_tools) r = WriteAssistInfoSei(bitstreams_[0].get());
    if (hvq::Succeeded(r)) r = WriteSps(bitstreams_[0].get());
    if (hvq::Succeeded(r)) r = WritePpsFamily(bitstreams_[0].get(), nal_header_.get());
    if (hvq::Succeeded(r) && bitstreams_[0]->overflow()) r = HVQ_FAIL(kEncCoreCapacity);
    if (hvq::Failed(r)) return r;
  }
  int kind = 0;
  r = SelectPps(&kind);
  if (hvq::Succeeded(r)) r = FindPps(kind);
  if (hvq::Failed(r)) return r;
  // 5 and 1 are the H.264 NAL unit types for IDR and non-IDR slices.
  r = SetupSliceHeader(nal_ref_idc_, frame_type_ == 2 ? 5 : 1);
  if (hvq::Failed(r)) return r;
  // The weighted reference: the estimator's luma plane with reference 0's chroma.
  hvqCYuvPicture* weighted = nullptr;
  // The wrapper points at memory owned by the estimator and by reference 0, both of which change
  // from frame to frame, so the old one is dropped even if no new one is made.
  weighted_ref_.reset();
  if (!intra && wp_kept_ && wp_->weighted_luma() != nullptr && reflist_->list0_size() > 0 &&
      reflist_->list0(0) != nullptr) {
    const hvqCYuvPicture* ref0 = reflist_->list0(0);
    hvqPictureRecord rec{};
    rec.plane[0] = wp_->weighted_luma();
    // Chroma is taken from the plain reference, as the estimator proposes a weight for luma alone.
    rec.plane[1] = ref0->u();
    rec.plane[2] = ref0->v();
    rec.stride[0] = wp_->weighted_stride();
    rec.stride[1] = rec.stride[2] = ref0->chroma_stride();
    rec.width = rec.regionWidth = config_->coded_width;
    rec.height = rec.regionHeight = config_->coded_height;
    rec.format = I420;
    hvq::Result status = 0;
    weighted_ref_.emplace(rec, &status);
    if (hvq::Failed(status)) return status;
    weighted = &*weighted_ref_;
  }
  const auto& parts = partition_.entries();
  for (int i = 0; i < slice_count_; ++i) {
    hvqCEncSlice* s = slices_[i].get();
    if (s == nullptr) return HVQ_FAIL(hvq::kNullArg);
    jobs_[i] = {i, picture, recon_, bitstreams_[i].get(), s, nullptr};
    r = s->BindConfiguration(config_);
    if (hvq::Succeeded(r)) r = s->BindPps();
    // The hint's per-MB arrays, when they cover this layer's grid.
    const hvqTrcTargetState* ht = hint_record_ != nullptr ? hint_record_->target : nullptr;
    // The arrays are indexed by macroblock, so they are bound just when their count equals this
    // layer's. Otherwise null arrays are bound, which also removes those of an earlier frame.
    if (ht != nullptr && ht->records != nullptr && ht->hints != nullptr &&
        ht->mb_count == static_cast<uint32_t>(mb_count_)) {
      s->slice_data()->BindHints(ht->records, ht->hints, hint_record_->consumed);
    } else {
      s->slice_data()->BindHints(nullptr, nullptr, 1);
    }
    if (hvq::Failed(r)) return r;
    // A slot beyond the partition gets the range 1 to 0, which is empty, so the slice object does
    // not keep the rows of an earlier frame.
    const bool listed = i < static_cast<int>(parts.size());
    s->SetFrame(i, summary_, listed ? parts[i].first : 1u, listed ? parts[i].second : 0u, rc_.get(), &planes_);
    if (!intra) {
      hvqCYuvPicture* list[kEncRefMaxList] = {};
      hvqCYuvPicture* sources[kEncRefMaxList] = {};
      const int n = reflist_->list0_size();
      for (int k = 0; k < n; ++k) {
        list[k] = reflist_->list0(k);
        // The source list may be shorter than the reference list; the rest is filled with null,
        // and the binding below passes the shorter length. A missing reference picture or buffer
        // is an error instead.
        sources[k] = k < srclist_->list0_size() ? srclist_->list0(k) : nullptr;
        if (list[k] == nullptr || list[k]->buffer() == nullptr) return HVQ_FAIL(hvq::kNullArg);
      }
      r = s->BindRefList(list, n, 1);
      if (hvq::Succeeded(r)) r = s->BindRefList(sources, std::min(n, srclist_->list0_size()), 0);
      if (hvq::Succeeded(r)) r = s->BindWeightedRef(weighted, wp_kept_);
      if (hvq::Failed(r)) return r;
    }
    r = BindSliceAnalysis(s);
    if (hvq::Failed(r)) return r;
  }
  // Both branches end in RunSliceJobs; IDR pictures go through EncodeSlices first.
  return frame_type_ == 2 ? EncodeSlices(picture, bitstreams, result) : RunSliceJobs(bitstreams, result);
}

hvq::Result hvqCEncoderCore::EncodeSlices(hvqCYuvPicture* /*picture*/, hvqCEncBitstream** bitstreams,
                                          hvqEncCoreResult* result) {
  return RunSliceJobs(bitstreams, result);
}

// Queues one job per slice that has rows and waits for all of them. Bits are counted after the
// wait, on this thread, so the jobs share no counters.
hvq::Result hvqCEncoderCore::RunSliceJobs(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result) {
  ns_util::hvqCThreadMgr* pool = threads_.pool();
  if (pool == nullptr) return HVQ_FAIL(hvq::kNullArg);
  frame_bits_ = 0;
  text_bits_ = 0;
  const auto& parts = partition_.entries();
  for (int i = 0; i < slice_count_; ++i) {
    // Cleared for skipped slots too, because CollectSliceResults takes a non-null result as a sign
    // that the slot was encoded in this frame.
    jobs_[i].result = nullptr;
    if (i >= summary_.count || i >= static_cast<int>(parts.size())) continue;
    const hvq::Result q = pool->Run(this, i);
    if (hvq::Failed(q)) {
      // Jobs queued earlier are still using the slices, the bitstreams and the reconstruction, so
      // they must finish before the error path releases the picture. The queueing error is the one
      // reported.
      pool->WaitAll();
      pool->TakeResult();
      return q;
    }
  }
  pool->WaitAll();
  const int first_error = pool->TakeResult();
  if (first_error != 0) return static_cast<hvq::Result>(first_error);
  CollectSliceResults(bitstreams, result);
  return 0;
}

// Encodes one slice into its own part of the buffer. Jobs run side by side, so it writes to its
// own job, slice and bitstream and treats the partition as read-only. A slot without rows succeeds
// without setting a result.
hvq::Result hvqCEncoderCore::EncodeSliceJob(hvqEncSliceJob* job) {
  if (job == nullptr || job->slice == nullptr || job->bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const auto& parts = partition_.entries();
  if (job->index >= summary_.count || job->index >= static_cast<int>(parts.size())) return 0;
  if (parts[job->index].first > parts[job->index].second) return 0;
  job->slice->slice_data()->SetSliceIndex(job->index);
  // Slice 0 may already hold the SEI and parameter sets, so the slice's own size is the difference
  // from this position and not the final position.
  const uint32_t start = job->bs->BitPosition();
  hvq::Result r = job->slice->EncodeRange(job->source, job->recon, job->bs);
  // Overflow is reported by a flag in the bitstream, not by EncodeRange's return value, so it
  // needs this separate test; a truncated slice must not pass as encoded.
  if (hvq::Succeeded(r) && job->bs->overflow()) r = HVQ_FAIL(kEncCoreCapacity);
  if (hvq::Failed(r)) return r;
  hvqCEncCollector* c = job->slice->result_counters();
  c->words[1] = job->bs->BitPosition() - start;
  job->result = c;
  return 0;
}

// Adds up the slices that produced bits. Each bitstream is stored under its slice index while
// count grows separately, and slots without output are left as the caller set them.
void hvqCEncoderCore::CollectSliceResults(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result) {
  int count = 0, nals = 0;
  for (int i = 0; i < slice_count_; ++i) {
    const hvqCEncCollector* c = jobs_[i].result;
    if (c == nullptr || c->words[1] == 0) continue;
    nals += static_cast<int>(c->words[0]);
    // Everything the caller packs counts, the parameter sets in slice 0 included.
    frame_bits_ += static_cast<int32_t>(bitstreams_[i]->BitPosition());
    text_bits_ += static_cast<int32_t>(c->words[2]);
    bitstreams[i] = bitstreams_[i].get();
    ++count;
  }
  result->bitstream_count = count;
  result->nal_count = nals;
}

// Completes the reconstruction, then moves counters, rate control and lists on to the next frame.
hvq::Result hvqCEncoderCore::FinishPicture(hvqEncCoreResult* result, hvqCYuvPicture* picture) {
  // Tested before any state advances, so a frame that does not fit leaves counters and lists
  // unmarked. Bits are rounded up to bytes: 801 bits need 808 / 8 = 101 bytes. The 64-bit cast
  // keeps the + 7 from overflowing.
  if ((static_cast<int64_t>(frame_bits_) + 7) / 8 > result->capacity) return HVQ_FAIL(kEncCoreCapacity);
  const bool skip_only = frame_type_ == 4 && config_->md_quality == 0;
  const bool is_ref = nal_ref_idc_ > 0;
  hvq::Result r = 0;
  bool touched = true;
  if (skip_only) {
    // A pure skip picture that is neither a reference nor shown needs no samples, so the copy of
    // reference 0 is saved.
    if (!is_ref && recon_output_ == nullptr) {
      touched = false;
    } else {
      if (reflist_->list0_size() < 1 || reflist_->list0(0) == nullptr) return HVQ_FAIL(kEncCoreMissing);
      r = ns_util::CopyPicture(*reflist_->list0(0), recon_);
      if (hvq::Failed(r)) return r;
    }
  } else if (!deblocked_) {
    r = DeblockPicture();
    if (hvq::Failed(r)) return r;
  }
  deblocked_ = 0;
  if (is_ref) {
    // Padding follows deblocking because the borders repeat the edge samples; padded earlier, they
    // would hold unfiltered values and later motion search would read them.
    r = hvqCYuvPicture::PadBorders(recon_);
    if (hvq::Failed(r)) return r;
  }
  (void)touched;
  const bool idr = frame_type_ == 2;
  AdvanceFrameCounters(is_ref, idr);
  if (config_->bgd_ltr != 0) {
    // The background image takes the tiles chosen for this frame (or the whole picture).
    const hvqAnalysisPicture src = AnalysisOf(source_);
    r = ltr_->CopyTiles(&src);
    if (hvq::Failed(r)) return r;
  }
  int32_t skips = 0;
  // The bit count includes the parameter sets, so rate control is charged for everything that is
  // sent. The skip count it returns is published through the configuration.
  r = rc_->EndFrame(temporal_id_, &skips, static_cast<uint32_t>(frame_bits_));
  if (hvq::Failed(r)) return r;
  config_->rc_skip_count = skips;
  // The source lists follow the reference lists' marking of this frame.
  hvqSrcMarkingOp ops[16];
  const int n_ops = OperationsFromMarking(marking_, recon_->frame_num, kEncMaxFrameNum, ops, 16);
  srclist_->SetOperations(ops, n_ops);
  uint8_t flags[16];
  for (int i = 0; i < 16; ++i) flags[i] = static_cast<uint8_t>(reflist_->long_term_flag(i));
  // The source list takes its long-term flags and index from the reference list before that list's
  // own Mark runs, so both act on the same state. Swapping the two calls would let the source list
  // see the flags as they are after marking.
  r = srclist_->MarkSourcePicture(is_ref, reflist_->current_long_term_index(), flags,
                                  reflist_->GetDropFrameNum(), nullptr);
  if (hvq::Failed(r)) return r;
  r = reflist_->Mark(is_ref);
  if (hvq::Failed(r)) return r;
  if (recon_output_ != nullptr && recon_output_->plane[0] != nullptr) {
    // Copied after deblocking and before recon_ is given up, so the caller's record receives the
    // final samples.
    r = ns_util::CopyPictureToRecord(recon_output_, *recon_);
    if (hvq::Failed(r)) return r;
  }
  static_mbs_ = CountStaticMbs();
  // The reference list keeps the finished picture; clearing recon_ without releasing its buffer
  // prevents a later error path or Uninit from giving away a picture that may now be a reference.
  r = reflist_->NextFreePicture();
  recon_ = nullptr;
  (void)picture;
  return r;
}

hvq::Result hvqCEncoderCore::DeblockPicture() {
  if (deblock_->mode() == hvqCDeblock::kOff) return 0;
  const auto& parts = partition_.entries();
  const hvqStrengthInputs in{&planes_, coded_.data(), ref_pic_.data()};
  const int mbw = config_->coded_width / 16;
  // Slices are encoded side by side, so a slice cannot count on its upper neighbour being
  // finished. The strengths of the first macroblock row of each slice after the first are
  // therefore computed here, where all data exists. The row is cut short if the slice has fewer
  // macroblocks than the picture is wide.
  for (int s = 1; s < summary_.count && s < static_cast<int>(parts.size()); ++s) {
    const int first = static_cast<int>(parts[s].first);
    const hvq::Result r =
        deblock_->CalcEdgeStrengthRow(first, in, std::min(static_cast<int>(parts[s].second) - first + 1, mbw));
    if (hvq::Failed(r)) return r;
  }
  // Filters the whole picture in one go, after the strengths above are complete, as filtering a
  // row also changes samples of the row above it.
  deblock_->FilterRows(recon_->y(), recon_->u(), recon_->v(), planes_.qp, config_->coded_height / 16);
  return 0;
}

// Counts macroblocks without coded residual whose vectors are all zero and which use reference 0
// throughout. The result is kept in static_mbs_ and read through SetOption.
int hvqCEncoderCore::CountStaticMbs() const {
  // Under weighted prediction a zero vector no longer means unchanged samples, so nothing is
  // counted.
  if (selected_pps_ != nullptr && selected_pps_->weighted_pred_flag) return 0;
  int n = 0;
  for (int mb = 0; mb < planes_.count(); ++mb) {
    const uint32_t type = planes_.mbType()[mb];
    if (std::find(std::begin(kStaticMbTypes), std::end(kStaticMbTypes), type) != std::end(kStaticMbTypes)) continue;
    if (planes_.cabacCbp()[mb] != 0) continue;
    const hvqMv* mv = planes_.mv[mb];
    bool still = true;
    // In a 4 x 4 grid counted row by row these are the top left blocks of the four 8 x 8 quarters,
    // one vector for each of the four reference indices tested below.
    for (int b : {0, 2, 8, 10}) still = still && mv[b].x == 0 && mv[b].y == 0;
    const int8_t* ref = planes_.refIdx()[mb];
    for (int k = 0; k < 4; ++k) still = still && ref[k] == 0;
    if (still) ++n;
  }
  return n;
}

// Sets or reads one option by id; for the reading ids, record is the output. Unknown ids succeed
// without effect, so a caller cannot use the return value to find out whether an id is supported.
hvq::Result hvqCEncoderCore::SetOption(uint32_t id, void* record, int32_t* value) {
  (void)value;
  switch (id) {
    case kEncOptHint:
      hint_record_ = static_cast<hvqTrcHintRecord*>(record);
      // Without a hint the layer searches at its own levels again (level 1 needs hints).
      if (hint_record_ == nullptr && hint_levels_saved_ && config_ != nullptr) {
        config_->md_level = saved_md_level_;
        config_->me_level = saved_me_level_;
        hint_levels_saved_ = false;
      }
      // The hint goes to every tool that keeps its own pointer. This also runs when record is
      // null, so that no tool goes on using a hint the caller has withdrawn.
      hint_ = HintInfo();
      if (wp_ != nullptr) wp_->set_hint(hint_record_);
      if (srclist_ != nullptr) srclist_->SetHint(hint_record_);
      if (rc_ != nullptr) rc_->SetQpSource(HintQpSource());
      return 0;
    case kEncOptIdrPicId:
      if (record != nullptr) {
        int32_t v;
        // memcpy is used because record may not be aligned for an int32_t; the reading options
        // below do the same.
        std::memcpy(&v, record, sizeof(v));
        SetIdrPicId(v);
      }
      return 0;
    case kEncOptReconOutput:
      // The record is kept by address and filled at the end of each following frame, so it must
      // stay alive until another one, or null, is set.
      recon_output_ = static_cast<hvqPictureRecord*>(record);
      return 0;
    case kEncOptFrameReport: {
      if (record == nullptr) return 0;
      hvqEncFrameReport rep{};
      rep.frame_id = frame_id_;
      rep.spatial_layer = spatial_layer_;
      rep.temporal_id = temporal_id_;
      // Reported as key for an IDR picture and also for a picture whose marking kind is 2, so key
      // can be set while idr is not.
      rep.key = frame_type_ == 2 || marking_kind_ == 2;
      rep.base_layer = temporal_id_ == 0;
      rep.frame_id_b = frame_id_b_;
      rep.idr = frame_type_ == 2;
      rep.average_qp = static_cast<uint8_t>(rc_ != nullptr ? rc_->GetAverageQp() : 0);
      rep.byte16 = 0;
      std::memcpy(record, &rep, sizeof(rep));
      return 0;
    }
    case kEncOptStaticMbs:
      if (record != nullptr) {
        const int32_t v = static_mbs_;
        std::memcpy(record, &v, sizeof(v));
      }
      return 0;
    case kEncOptSliceCount:
      // Writes a single byte, unlike the static macroblock count, which writes four.
      if (record != nullptr) *static_cast<uint8_t*>(record) = static_cast<uint8_t>(slice_count_);
      return 0;
    default:
      return 0;
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

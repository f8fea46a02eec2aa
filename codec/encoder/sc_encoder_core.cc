/*
 * Steers the coding of one screen-content picture on top of the common encoder core.
 * PrepareReferences lets the reference lists and the source lists agree on a selection and takes
 * back the frame type they settle on; PrepareInterReferences then narrows that selection to what
 * the declared reference vouches for, and BindSliceAnalysis gives the slices the resulting maps.
 * EncodeSlices codes the picture once, or, for the first IDR picture with idr_reencoding set, in
 * several passes. Those passes share the bitstreams, the reconstruction and the counters, so
 * SavePass sets a pass aside before the next one overwrites it and RestorePass can bring it back.
 */
#include "codec/encoder/sc_encoder_core.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/encoder/enc_slice.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/sc_enc_reflist.h"

#define HVQ_SITE_BASE 0xF500

namespace ns_avc {

namespace {

// Screen-content PPS kinds: entropy_coding_mode_flag, scaling matrices.
constexpr int kScPpsKinds[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

}  // namespace

hvqCScEncoderCore::hvqCScEncoderCore(uint32_t cpu_flags) : hvqCEncoderCore(1, cpu_flags) {}

hvqCScEncoderCore::~hvqCScEncoderCore() {
  // The base destructor only reaches the base forms.
  Uninit();
  DestroyTools();
}

hvq::Result hvqCScEncoderCore::CreateTools() {
  // Clearing first lets a repeated call replace the tools, and both failure paths below clear
  // again, so no partial set stays behind.
  DestroyTools();
  hvq::Result r = hvqCEncoderCore::CreateTools();
  if (hvq::Failed(r)) {
    DestroyTools();
    return r;
  }
  evaluation_.reset(hvqCEncEvaluation::Create(cpu_flags_));
  if (evaluation_ == nullptr) {
    DestroyTools();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  return 0;
}

void hvqCScEncoderCore::DestroyTools() {
  evaluation_.reset();
  hvqCEncoderCore::DestroyTools();
}

hvq::Result hvqCScEncoderCore::AllocSliceBuffers(int mb_count, int slots) {
  // The base frees first through FreeSliceBuffers, the save areas included.
  hvq::Result r = hvqCEncoderCore::AllocSliceBuffers(mb_count, slots);
  if (hvq::Failed(r)) return r;
  // Sized with the picture: a restore never copies more than was saved.
  try {
    save_area_.assign(slice_buffer_.size(), 0);
    // One entry per macroblock for the reference indices and macroblock types, which SavePass and
    // RestorePass copy separately from the picture's samples.
    mb_save_.assign(static_cast<size_t>(mb_count), 0);
    saved_mb_types_.assign(static_cast<size_t>(mb_count), 0);
  } catch (const std::bad_alloc&) {
    FreeSliceBuffers();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

void hvqCScEncoderCore::FreeSliceBuffers() {
  save_area_.clear();
  save_area_.shrink_to_fit();
  mb_save_.clear();
  saved_mb_types_.clear();
  hvqCEncoderCore::FreeSliceBuffers();
}

hvq::Result hvqCScEncoderCore::AllocMbArrays(int mb_count) {
  // The base frees first through FreeMbArrays, the screen maps included.
  const hvq::Result r = hvqCEncoderCore::AllocMbArrays(mb_count);
  if (hvq::Failed(r)) {
    FreeMbArrays();
    return r;
  }
  try {
    for (auto& m : screen_) m.assign(static_cast<size_t>(mb_count), 0);
  } catch (const std::bad_alloc&) {
    FreeMbArrays();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  // The pointers are taken after the vectors have their final size, since assign may move their
  // storage.
  for (int i = 0; i < 3; ++i) maps_.map[i] = screen_[i].data();
  return 0;
}

void hvqCScEncoderCore::FreeMbArrays() {
  for (auto& m : screen_) {
    m.clear();
    m.shrink_to_fit();
  }
  // The record holds bare pointers into the vectors just released, so it is emptied together with
  // them.
  maps_ = hvqEncScreenMaps();
  grid_w_ = grid_h_ = 0;
  hvqCEncoderCore::FreeMbArrays();
}

// An IDR picture (type 2) gets 3 whatever the configuration says, and a skip picture (type 4) gets
// 0 unless md_quality is nonzero. The rest follow the sign of key_due_mark: 1 gives 3, 0 gives 2
// and -1 gives 0. Without a configuration the mark counts as 0.
int hvqCScEncoderCore::ComputeNalRefIdc(int /*temporal_layers*/, int /*temporal_id*/) {
  if (frame_type_ == 2) return 3;
  if (frame_type_ == 4 && (config_ == nullptr || config_->md_quality == 0)) return 0;
  const int mark = config_ != nullptr ? config_->key_due_mark : 0;
  return mark > 0 ? 3 : mark == 0 ? 2 : 0;
}

// Lists the PPS kinds the stream carries, as indices into kScPpsKinds; kinds needs room for four
// entries. With rt_tools_b the profile's whole family is listed, so that SelectPps can change kind
// from picture to picture; otherwise the configuration fixes a single kind.
hvq::Result hvqCScEncoderCore::ScPpsFamily(int* kinds, int* count) const {
  *count = 0;
  if (config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int profile = config_->profile_idc;
  if (profile != 66 && profile != 77 && profile != 100) return HVQ_FAIL(kEncCoreProfile);
  auto put = [&](std::initializer_list<int> list) {
    for (int k : list) kinds[(*count)++] = k;
  };
  if (config_->rt_tools_b) {
    if (profile == 66) put({0});
    if (profile == 77) put({0, 3});
    if (profile == 100) put({0, 1, 2, 3});
    return 0;
  }
  const int e = config_->cavlc;
  // Baseline has no CABAC, so profile 66 takes kind 0 whatever cavlc says, as does a cavlc value
  // other than 0 or 1. For profile 100, cavlc 0 with qmatrix_frame 1 ends at kind 2: CABAC with
  // scaling matrices.
  if (profile == 66 || (e != 0 && e != 1)) {
    put({0});
  } else if (profile == 77) {
    put({e == 1 ? 0 : 3});
  } else if (e == 1) {
    put({config_->qmatrix_frame != 0 ? 1 : 0});
  } else {
    put({config_->qmatrix_frame != 0 ? 2 : 3});
  }
  return 0;
}

void hvqCScEncoderCore::FillPps(hvqCPpsWriter* pps, int kind) const {
  // In a family the id equals the kind, so the value SelectPps returns also names the PPS: profile
  // 77 writes ids 0 and 3. A lone PPS has id 0.
  pps->pic_parameter_set_id = config_->rt_tools_b ? kind : 0;
  pps->seq_parameter_set_id = 0;
  const int refs = config_->num_ref_frames;
  pps->num_ref_idx_l0_default_active_minus1 = refs > 0 ? refs - 1 : 0;
  const int k = kind >= 0 && kind < 4 ? kind : 0;
  pps->entropy_coding_mode_flag = kScPpsKinds[k][0];
  // Weighted prediction and the 8x8 transform stay at the writer's defaults.
  pps->weighted_pred_flag = 0;
  pps->transform_8x8_mode_flag = 0;
  pps->extension_flag = config_->profile_idc == 100 ? 1 : 0;
  // The matrix flag is only ever cleared here, not set. For kinds 1 and 2 in profile 100 it keeps
  // what the writer already holds, so WritePps must load the default lists before FillPps runs.
  if (kScPpsKinds[k][1] == 0 || pps->extension_flag == 0) pps->pic_scaling_matrix_present_flag = 0;
}

hvq::Result hvqCScEncoderCore::WritePps(hvqCEncBitstream* bs, hvqCNalHdrWriter* header, int index, int kind) {
  if (bs == nullptr || header == nullptr || config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // The double modulo keeps a negative index in range: -1 picks the last writer.
  hvqCPpsWriter* pps = pps_[((index % kPpsWriters) + kPpsWriters) % kPpsWriters].get();
  if (pps == nullptr || sps_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int k = kind >= 0 && kind < 4 ? kind : 0;
  // Scaling lists travel in the High-profile tail only.
  if (kScPpsKinds[k][1] != 0 && config_->profile_idc == 100) {
    const hvq::Result r = pps->SetDefaultScalingLists();
    if (hvq::Failed(r)) return r;
  }
  // The rest as every core writes its PPS (the screen kinds through FillPps).
  return hvqCEncoderCore::WritePps(bs, header, index, kind);
}

hvq::Result hvqCScEncoderCore::WritePpsFamily(hvqCEncBitstream* bs, hvqCNalHdrWriter* header) {
  int kinds[kPpsWriters];
  int count = 0;
  hvq::Result r = ScPpsFamily(kinds, &count);
  // Writer index and kind differ: for the profile 77 family, writer 1 gets kind 3. A failure from
  // the listing or from one PPS ends the loop and is returned.
  for (int i = 0; i < count && hvq::Succeeded(r); ++i) r = WritePps(bs, header, i, kinds[i]);
  return r;
}

hvq::Result hvqCScEncoderCore::SelectPps(int* out_kind) {
  if (out_kind == nullptr || config_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Kind 0 stands when no rule below holds. It is also the answer without rt_tools_b, where the
  // single PPS has id 0 whatever its kind.
  int kind = 0;
  if (config_->rt_tools_b && config_->profile_idc != 66) {
    const int e = config_->cavlc, w = config_->wp, s = config_->qmatrix_frame, t = config_->transform;
    // Tested in this order; the last rule that holds wins.
    if (e == 1 && w == 0 && s == 1 && t == 1) kind = 1;
    if (e == 0 && w == 0 && s == 1 && t == 1) kind = 2;
    if (e == 0 && w == 0 && s == 0 && t == 1) kind = 3;
    // Main profile has no scaling lists: its family holds kinds 0 and 3 only.
    if (config_->profile_idc == 77 && (kind == 1 || kind == 2)) kind = kind == 2 ? 3 : 0;
  }
  *out_kind = kind;
  return 0;
}

hvq::Result hvqCScEncoderCore::AcquireReconPicture() { return hvqCEncoderCore::AcquireReconPicture(); }

hvq::Result hvqCScEncoderCore::PrepareReferences(hvqCYuvPicture* picture) {
  picture->frame_num = frame_num_;
  picture->poc = poc_;
  hvq::Result r = AcquireReconPicture();
  if (hvq::Failed(r)) return r;
  reflist_->SetHint(HintInfo());
  r = reflist_->BeginFrame(config_, config_, config_, &config_->key_due_mark);
  if (hvq::Failed(r)) return r;
  srclist_->SetFrameSettings(config_, config_, config_->key_due_mark, static_cast<uint8_t>(config_->temporal_layers));
  // The type as it stood before the source lists had their say; PrepareScreenReferences below may
  // change the picture's type, and frame_type_ is read back afterwards.
  const int type = frame_type_;
  int multi_ref = 1;
  if (type == 2) {
    reflist_->SetMultiReference(1);
    r = reflist_->IdrMarkingKind();
  } else if (type == 0 || type == 4) {
    // Ordinary P pictures may use several references, skip pictures may not; the same value goes
    // to the source lists further down.
    multi_ref = type == 0 ? 1 : 0;
    reflist_->SetMultiReference(multi_ref);
    r = type == 0 ? reflist_->ChooseMarkingP() : reflist_->SkipMarkingKind();
    if (hvq::Succeeded(r)) r = reflist_->BuildList0();
    if (hvq::Succeeded(r)) r = srclist_->BuildSourceList0();
    if (hvq::Succeeded(r)) r = reflist_->SelectReferences();
    // A reference of the picture's own layer to declare (see KeepSureReferences).
    if (hvq::Succeeded(r)) {
      if (auto* sc = dynamic_cast<hvqCScEncReflist*>(reflist_.get())) r = sc->AddOwnLayerReference();
    }
    if (hvq::Succeeded(r)) {
      int32_t frame_nums[kEncRefMaxList] = {};
      // The two lists exchange their choice as frame numbers, in selection order, so the source
      // lists can match it to their own entries.
      for (int i = 0; i < reflist_->selection_count(); ++i) frame_nums[i] = reflist_->selected(i)->frame_num;
      r = srclist_->TakeSelection(reflist_->selection_count(), frame_nums);
    }
  }
  if (hvq::Failed(r)) return r;
  // The marking chosen so far travels with the picture into the source lists, which may change it;
  // the result is read back into marking_kind_ below.
  picture->marking_kind = recon_->marking_kind;
  uint8_t flags[16];
  for (int i = 0; i < 16; ++i) flags[i] = static_cast<uint8_t>(reflist_->long_term_flag(i));
  // Without the preprocessing's rectangles there is nothing to follow: the scroll path would
  // take "no rectangle" for "nothing changed".
  // A member: the scene analysis keeps the record's address.
  screen_record_ = {config_->scroll_layer != 0 && config_->regions != nullptr ? 1 : 0, config_->regions};
  r = srclist_->PrepareScreenReferences(&screen_record_, config_->frame_value_c, config_->scene_cut, flags,
                                        reflist_->GetBaseLongTerm(), multi_ref,
                                        reflist_->frames_since_long_term());
  if (hvq::Failed(r)) return r;
  // The source lists may have made the picture an I picture or a long-term reference; the
  // screen-content core never re-types it otherwise.
  frame_type_ = picture->frame_type;
  temporal_id_ = picture->temporal_id;
  marking_kind_ = picture->marking_kind;
  // The reconstruction was acquired before the type was final, so it takes over the settled values
  // here.
  recon_->frame_type = frame_type_;
  recon_->temporal_id = temporal_id_;
  recon_->marking_kind = marking_kind_;
  return 0;
}

hvq::Result hvqCScEncoderCore::PrepareIntraReferences() {
  reflist_->SetMultiReference(srclist_->GetMultiRefChoice() ? 1 : 0);
  // Only type 3 asks for a frame id; for other types this method leaves frame_id_c_ as it was.
  if (frame_type_ == 3) return reflist_->LayerReferenceFrameId(&frame_id_c_);
  return 0;
}

// Settles what a P or skip picture predicts from. The order matters: the selection is adopted and
// narrowed first, then list 0 is modified and trimmed, and only then is the reach noted and the
// reference count read.
hvq::Result hvqCScEncoderCore::PrepareInterReferences(hvqCYuvPicture* picture) {
  reflist_->SetMultiReference(srclist_->GetMultiRefChoice() ? 1 : 0);
  reflist_->SetLongTermIndex(srclist_->GetUpdateFlag(), srclist_->GetUpdateIndex());
  hvq::Result r = 0;
  // The receiver passes this picture once its declared reference decoded well: the picture
  // predicts only from what that reference vouches for (see hvqCScEncReflist).
  auto* sc = dynamic_cast<hvqCScEncReflist*>(reflist_.get());
  if (sc != nullptr) {
    const int chosen = srclist_->GetSelectionCount();
    r = sc->AdoptSelection(chosen, srclist_->selection());
    if (hvq::Failed(r)) return r;
    const int kept = sc->KeepSureReferences();
    int32_t frame_nums[kEncRefMaxList] = {};
    // Order counts as well as number. If the source lists chose frames 12, 8 and 5 and the
    // declared reference does not vouch for 5, two are kept, same turns false and the source lists
    // are narrowed to 12 and 8. Without that step they would still offer a picture the reference
    // lists have dropped.
    bool same = kept == chosen;
    for (int i = 0; i < kept; ++i) {
      frame_nums[i] = reflist_->selected(i)->frame_num;
      same = same && frame_nums[i] == srclist_->selection()[i];
    }
    if (!same) {
      auto* screen = dynamic_cast<hvqCScEncSrclist*>(srclist_.get());
      r = screen != nullptr ? screen->NarrowSelection(kept, frame_nums) : HVQ_FAIL(kEncCoreMissing);
      if (hvq::Failed(r)) return r;
    }
  }
  // The count is asked for again because NarrowSelection may have run since chosen was read.
  reflist_->SetSelectionCount(srclist_->GetSelectionCount());
  r = reflist_->BuildModification(&modification_);
  if (hvq::Succeeded(r) && sc != nullptr) sc->TrimActiveToSure();
  if (hvq::Succeeded(r)) r = reflist_->LayerReferenceFrameId(&frame_id_c_);
  if (hvq::Failed(r)) return r;
  // Noted after trimming, so that later pictures see what this one can really refer to.
  if (sc != nullptr) sc->NoteReach();
  active_refs_ = reflist_->list0_size();
  if (frame_type_ == 4) {
    // The analysis sees no change: the skip picture's source is its reference's.
    if (srclist_->list0_size() < 1 || srclist_->list0(0) == nullptr) return HVQ_FAIL(kEncCoreMissing);
    r = ns_util::CopyPicture(*srclist_->list0(0), picture);
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

// Copies the hint maps only when their grid matches the coded size and the arrays: 1920x1088 gives
// 120 by 68, or 8160 entries. Map 0 is zeroed when it is not supplied, whereas maps 1 and 2 keep
// their earlier contents. On a mismatch only map 0 is cleared and the grid size stays as it was.
void hvqCScEncoderCore::RefreshScreenMaps() {
  const int w = config_->coded_width / 16, h = config_->coded_height / 16;
  const auto* hint = static_cast<const hvqEncMdHintMaps*>(config_->md_hint);
  const size_t n = screen_[0].size();
  if (hint != nullptr && hint->mb_columns == w && hint->mb_rows == h && static_cast<size_t>(w) * h == n) {
    for (int i = 0; i < 3; ++i) {
      if (hint->map[i] != nullptr) std::memcpy(screen_[i].data(), hint->map[i], n);
      else if (i == 0) std::memset(screen_[0].data(), 0, n);
    }
    grid_w_ = w;
    grid_h_ = h;
    return;
  }
  if (n > 0) std::memset(screen_[0].data(), 0, n);
}

hvq::Result hvqCScEncoderCore::PrepareFrame(hvqCYuvPicture* picture) {
  const hvq::Result r = hvqCEncoderCore::PrepareFrame(picture);
  if (hvq::Failed(r)) return r;
  // Skip pictures leave the maps of the previous refresh in place.
  if (frame_type_ != 4) RefreshScreenMaps();
  return 0;
}

hvq::Result hvqCScEncoderCore::BindSliceAnalysis(hvqCEncSlice* slice) {
  const hvq::Result r = hvqCEncoderCore::BindSliceAnalysis(slice);
  if (hvq::Failed(r)) return r;
  slice->SetSourceAnalysis(&maps_);
  hvqCEncSliceData* data = slice->slice_data();
  const bool p = slice_type_ == 0;
  if (data != nullptr) {
    // Slices other than P get null, which also removes the maps a slice object may still hold from
    // an earlier P picture.
    data->SetBackgroundAnalysis(p ? srclist_->GetBlockMap() : nullptr);
    data->SetQuantAnalysis(p ? srclist_->GetBlockVectors() : nullptr);
    if (auto* sc = dynamic_cast<hvqCScEncSliceData*>(data)) {
      sc->SetReferenceChoice(p ? srclist_->GetBlockRefIndex() : nullptr);
    }
  }
  return 0;
}

hvq::Result hvqCScEncoderCore::SetOption(uint32_t id, void* record, int32_t* value) {
  const hvq::Result r = hvqCEncoderCore::SetOption(id, record, value);
  // The base fills the record first; the bytes below then overwrite its entries, so the record
  // must hold at least nine bytes.
  if (hvq::Failed(r) || id != kEncOptFrameReport || record == nullptr) return r;
  auto* bytes = static_cast<uint8_t*>(record);
  bytes[5] = marking_kind_ == 1 || marking_kind_ == 2 ? 1 : 0;
  // Copied bytewise, so the two-byte id needs no alignment within the record.
  std::memcpy(bytes + 6, &frame_id_c_, 2);
  bytes[8] = frame_type_ == 2 ? 2 : frame_type_ == 3 ? 1 : 0;
  return 0;
}

hvq::Result hvqCScEncoderCore::RunPass(hvqCEncBitstream** bitstreams, hvqEncCoreResult* result) {
  // Cleared for each pass, so that the words SavePass copies describe that pass alone.
  for (auto& w : collector_->words) w = 0;
  hvq::Result r = RunSliceJobs(bitstreams, result);
  if (hvq::Failed(r)) return r;
  // Each pass is filtered before it is scored and saved, so that the pass kept is output as it
  // was coded.
  r = DeblockPicture();
  if (hvq::Failed(r)) return r;
  deblocked_ = 1;
  return 0;
}

// Sets pass k aside: slice bytes, bit positions, counters, result, samples and macroblock arrays.
// Then it rewinds each bitstream to where the slice began, so the next pass writes over the same
// place.
hvq::Result hvqCScEncoderCore::SavePass(int k, const uint32_t* start_bits, const uint32_t* start_count,
                                        hvqEncCoreResult* result) {
  hvqCYuvPicture& snap = *snapshots_[k];
  if (snap.format() != I420) return HVQ_FAIL(kMagSnapshotFormat);
  // A snapshot may be larger than the reconstruction but not smaller, or the copy would not fit.
  if (snap.width() < recon_->width() || snap.height() < recon_->height()) return HVQ_FAIL(kMagSnapshotSize);
  const auto& parts = partition_.entries();
  for (int i = 0; i < slice_count_; ++i) {
    hvqCEncBitstream* bs = bitstreams_[i].get();
    SavedSlice& sv = saved_[i];
    if (i < static_cast<int>(parts.size())) {
      slices_[i]->SetFrame(i, summary_, parts[i].first, parts[i].second, rc_.get(), &planes_);
    }
    bs->Flush();
    const uint32_t end = bs->BitPosition();
    // The start rounds down and the end rounds up to whole bytes: from bit 200 to bit 1003 gives
    // bytes 25 to 126, so 101 bytes are copied.
    const size_t from = start_bits[i] / 8, to = (end + 7) / 8;
    sv.offset = static_cast<size_t>(part_offset_[i]);
    if (sv.offset + to > save_area_.size()) return HVQ_FAIL(hvq::kSize);
    std::memcpy(save_area_.data() + sv.offset + from, bs->begin + from, to - from);
    sv.end_bits = end;
    // Only the positions recorded during this pass are kept; those before start_count belong to
    // earlier output and stay in the stream.
    sv.positions.assign(bs->bit_positions() + start_count[i], bs->bit_positions() + bs->bit_position_count());
    bs->positionCount = start_count[i];
    bs->cur = bs->begin + from;
    // An empty accumulator with 32 free bits matches the write pointer just moved back; leftover
    // bits would otherwise run into the next pass.
    bs->acc = 0;
    bs->free = 32;
  }
  saved_frame_bits_ = frame_bits_;
  saved_text_bits_ = text_bits_;
  std::memcpy(saved_words_, collector_->words, sizeof(saved_words_));
  saved_result_ = *result;
  hvq::Result r = ns_util::CopyPicture(*recon_, &snap);
  if (hvq::Failed(r)) return r;
  if (const auto* rec = static_cast<const hvqEncMbDataRecord*>(recon_->side_info)) {
    // The smaller of the two sizes bounds the copy, and a negative count copies nothing.
    const size_t n = std::min(mb_save_.size(), static_cast<size_t>(std::max(rec->count, 0)));
    if (rec->ref_idx != nullptr) std::memcpy(mb_save_.data(), rec->ref_idx, n);
    if (rec->mb_type != nullptr) std::memcpy(saved_mb_types_.data(), rec->mb_type, n);
  }
  rc_->OnReencode();
  return 0;
}

hvq::Result hvqCScEncoderCore::RestorePass(int k, const uint32_t* start_bits, const uint32_t* start_count,
                                           hvqEncCoreResult* result) {
  hvqCYuvPicture& snap = *snapshots_[k];
  if (snap.format() != I420) return HVQ_FAIL(kMagSnapshotFormat);
  if (snap.width() < recon_->width() || snap.height() < recon_->height()) return HVQ_FAIL(kMagSnapshotSize);
  for (int i = 0; i < slice_count_; ++i) {
    hvqCEncBitstream* bs = bitstreams_[i].get();
    const SavedSlice& sv = saved_[i];
    const size_t from = start_bits[i] / 8, to = (sv.end_bits + 7) / 8;
    // Both ends are checked before this slice's bytes are copied: the saved range must lie in the
    // save area and fit the bitstream.
    if (sv.offset + to > save_area_.size() || static_cast<int>(to) > bs->capacity) return HVQ_FAIL(hvq::kSize);
    std::memcpy(bs->begin + from, save_area_.data() + sv.offset + from, to - from);
    // Writing goes on behind the restored bytes, unlike in SavePass, which returns to the start.
    bs->cur = bs->begin + to;
    bs->acc = 0;
    bs->free = 32;
    bs->positionCount = start_count[i];
    for (uint32_t p : sv.positions) {
      const hvq::Result r = bs->PushBitPos();
      if (hvq::Failed(r)) return r;
      // PushBitPos adds an entry for the current position, which the saved value then replaces.
      bs->positions[bs->positionCount - 1] = p;
    }
  }
  frame_bits_ = saved_frame_bits_;
  text_bits_ = saved_text_bits_;
  std::memcpy(collector_->words, saved_words_, sizeof(saved_words_));
  *result = saved_result_;
  // The samples must go back too, or later pictures would predict from a reconstruction that does
  // not belong to the bits kept.
  const hvq::Result r = ns_util::CopyPicture(snap, recon_);
  if (hvq::Failed(r)) return r;
  if (auto* rec = static_cast<hvqEncMbDataRecord*>(recon_->side_info)) {
    const size_t n = std::min(mb_save_.size(), static_cast<size_t>(std::max(rec->count, 0)));
    if (rec->ref_idx != nullptr) std::memcpy(rec->ref_idx, mb_save_.data(), n);
    if (rec->mb_type != nullptr) std::memcpy(rec->mb_type, saved_mb_types_.data(), n);
  }
  return 0;
}

hvq::Result hvqCScEncoderCore::EncodeSlices(hvqCYuvPicture* /*picture*/, hvqCEncBitstream** bitstreams,
                                            hvqEncCoreResult* result) {
  // Read before first_idr_ is cleared below, so a later picture gets one pass unless the flag is
  // set again.
  const int passes = first_idr_ && config_->idr_reencoding ? kMaxPasses : 1;
  if (threads_.pool() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  passes_run_ = 1;
  kept_pass_ = 0;
  last_score_ = 1.0;
  first_idr_ = 0;
  // A single pass neither filters the picture here nor sets deblocked_, unlike RunPass.
  if (passes == 1) return RunSliceJobs(bitstreams, result);
  uint32_t start_bits[kMaxSlices] = {}, start_count[kMaxSlices] = {};
  for (int i = 0; i < slice_count_; ++i) {
    // Flushing first makes the noted position cover the bits still in the accumulator. The starts
    // are taken once, since every pass begins at the same place.
    bitstreams_[i]->Flush();
    start_bits[i] = bitstreams_[i]->BitPosition();
    start_count[i] = bitstreams_[i]->bit_position_count();
  }
  hvq::Result r = 0;
  for (auto& s : snapshots_) {
    hvq::Result status = 0;
    s.emplace(allocator_.get(), recon_->width(), recon_->height(), &status);
    if (hvq::Failed(status)) {
      r = status;
      break;
    }
  }
  int saved = -1;
  for (int k = 0; k < passes && hvq::Succeeded(r); ++k) {
    r = RunPass(bitstreams, result);
    if (hvq::Failed(r)) break;
    passes_run_ = k + 1;
    kept_pass_ = k;
    // Pass 0 counts as good without a score, since there is nothing yet to compare it with.
    int good = 1;
    if (k >= 1) {
      double q = 0;
      // Each later pass is scored against pass 0, whose snapshot stays untouched, rather than
      // against the pass before it.
      r = Evaluate(recon_, &*snapshots_[0], evaluation_.get(), &good, &q);
      if (hvq::Failed(r)) break;
      last_score_ = q;
    }
    const int again = rc_->NeedsReencode(static_cast<uint32_t>(frame_bits_));
    // Three things end the loop: the rate control is content, the last pass is reached, or the
    // score is bad. Only a bad score brings back the saved pass: if pass 0 was saved and pass 1
    // scores badly, pass 0 is restored and kept_pass_ becomes 0.
    if (!again || k == passes - 1 || !good) {
      if (!good && saved >= 0) {
        r = RestorePass(saved, start_bits, start_count, result);
        kept_pass_ = saved;
      }
      break;
    }
    r = SavePass(k, start_bits, start_count, result);
    if (hvq::Failed(r)) break;
    saved = k;
  }
  // The snapshots always go back to the pool.
  for (auto& s : snapshots_) s.reset();
  // A pass may have set the flag before a later step failed, so it is withdrawn with the result.
  if (hvq::Failed(r)) deblocked_ = 0;
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

// The screen-content reference lists: the encoder reference lists with the buffer divided
// among the temporal layers. Every temporal layer has its own quota of short-term and
// long-term references, its own next long-term index and base long-term picture, and drops
// its oldest short-term picture by an explicit operation 1 instead of the sliding window. A P
// picture may predict from several references at once (multi-reference selection).
#pragma once

#include <cstdint>

#include "codec/encoder/enc_reflist.h"

namespace ns_avc {

class hvqCScEncReflist : public hvqCEncReflist {
 public:
  hvqCScEncReflist(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context);
  ~hvqCScEncReflist() override = default;

  hvq::Result AllocPictures(int num_ref_frames) override;
  hvq::Result BeginFrame(const hvqEncLayerConfig* temporal, const hvqEncLayerConfig* reference,
                         hvqEncLayerConfig* long_term, const int32_t* reset_request) override;
  hvq::Result ChooseMarkingP() override;
  hvq::Result SelectReferences() override;
  hvq::Result ReferenceFrameId(uint16_t* /*out*/) override { return 0; }
  hvq::Result LayerReferenceFrameId(uint16_t* out) override;
  hvq::Result Mark(int is_reference) override;
  hvq::Result Reset() override;
  hvq::Result BuildMarkingCommands(hvqDecRefPicMarking* out) override;
  hvq::Result MarkIdr() override;
  hvq::Result MarkNonIdr() override;
  void ExpireLongTerm() override;
  void DropExcessLongTerm() override;
  int NeedNewLongTermIndex() override;
  void ChooseNextLongTermIndex() override;
  void ExportLongTermInfo() override;
  void SetSelectionCount(int count) override;
  void SetMultiReference(int on) override { multi_ref_ = on ? 1 : 0; }
  void SetLongTermIndex(int flag, int index) override {
    if (flag) current_lt_idx_ = index;
  }
  int GetDropFrameNum() const override { return drop_frame_num_; }
  int GetLayerFlags() const override;
  int GetBaseLongTerm() const override { return base_lt_[0]; }
  bool GetMultiReference() const override { return multi_ref_ != 0; }

  hvq::Result ComputeQuotas();
  void ValidateBaseLongTerms();
  void ClearLayerFlags(int from_tid);
  hvq::Result UpdateDropCandidates();

  // A receiver passes a P or skip picture once the reference it declares has decoded well and
  // the lower temporal layers are usable; it cannot tell what else the picture predicts from.
  // So the picture declares a picture of its own layer that it predicts from (R: the first
  // such reference in the chosen order) and predicts, besides R, only from pictures R itself
  // was predicted from, directly or through their own references (those decoded well when R
  // did), and from the key picture that an ordinary picture names.
  // - AddOwnLayerReference, after SelectReferences: a selection without a picture of the own
  //   layer gets the newest one, or the key picture when the layer holds none yet.
  // - AdoptSelection: the source lists' choice (count, frame_nums in order).
  // - KeepSureReferences: drops what R does not vouch for; returns the kept count.
  // - TrimActiveToSure, after BuildModification: the active part of list 0 ends before the
  //   first picture R does not vouch for.
  // - NoteReach: what the current picture rests on, for the pictures that follow.
  hvq::Result AddOwnLayerReference();
  hvq::Result AdoptSelection(int count, const int32_t* frame_nums);
  int KeepSureReferences();
  void TrimActiveToSure();
  void NoteReach();

  int short_quota(int tid) const { return st_quota_[tid]; }
  int long_quota(int tid) const { return lt_quota_[tid]; }
  int short_remainder() const { return short_remainder_; }

 private:
  int CurrentTid() const { return current_->temporal_id < 5 ? current_->temporal_id : 4; }
  void CountUsable();
  int LayerOf(const hvqCYuvPicture* p) const { return p->temporal_id < 5 ? p->temporal_id : 4; }
  hvq::Result RemoveShortByFrameNum(int frame_num);
  hvq::Result RemoveLongAt(int i);
  int PoolIndex(const hvqCYuvPicture* p) const;
  // p may be predicted from alongside the declared reference vouch_.
  bool IsSure(const hvqCYuvPicture* p) const;

  uint8_t multi_ref_ = 1;
  int32_t drop_frame_num_ = -1;
  uint8_t layer_flags_[5] = {};
  int32_t layer_count_changed_ = 0;
  int32_t short_remainder_ = 0;
  int32_t st_quota_[5] = {};
  int32_t lt_quota_[5] = {};
  int32_t usable_lt_[5] = {};
  int32_t drop_cand_[5] = {-1, -1, -1, -1, -1};
  int32_t next_lt_idx_[5] = {};
  int32_t last_lt_frame_num_[5] = {-1, -1, -1, -1, -1};
  int32_t base_lt_[5] = {-1, -1, -1, -1, -1};
  // The previous frame's layer count, and this frame's change flag.
  int32_t prev_layers_ = 0;
  int32_t change_flag_ = 0;
  // The short-term pictures this frame's operations 1 remove (kind 0).
  hvqCYuvPicture* victims_[kEncRefPictures] = {};
  int32_t victim_count_ = 0;
  // Per pool picture (bit i: pool picture i): the pictures it was predicted from, directly or
  // through them. A pool picture's bit is cleared everywhere when it is taken for a new frame.
  uint32_t reach_[kEncRefPictures] = {};
  // This frame's declared reference: the newest own-layer picture it predicts from (none: the
  // frame predicts from lower layers only, or is no P or skip picture).
  const hvqCYuvPicture* vouch_ = nullptr;
  // The newest own-layer reference offered to the source lists' choice, or, for a layer that
  // holds no picture yet, the key picture.
  hvqCYuvPicture* anchor_ = nullptr;
  // The last key picture while it is held.
  const hvqCYuvPicture* key_ = nullptr;
};

}  // namespace ns_avc

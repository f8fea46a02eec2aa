/*
 * Manages the encoder's reference pictures by temporal layer, sharing the store between short-term
 * and long-term pictures. BeginFrame takes the settings and retires long-term pictures,
 * ChooseMarkingP decides how the current picture will be kept, and the selection methods then pick
 * its references and narrow them to those the receiver can vouch for. BuildMarkingCommands writes
 * the marking operations and remembers the victims and the long-term index. Mark then applies the
 * same changes to the local lists, so it must follow with the lists unchanged, or encoder and
 * decoder would hold different pictures.
 */
#include "codec/encoder/sc_enc_reflist.h"

#include <climits>

#define HVQ_SITE_BASE 0xFA00

namespace ns_avc {

namespace {

// Long-term slots per temporal id, by number of temporal layers.
constexpr int kLongTermQuota[5][5] = {
    {9, 0, 0, 0, 0}, {3, 5, 0, 0, 0}, {2, 1, 4, 0, 0}, {2, 1, 1, 2, 0}, {2, 1, 1, 1, 0},
};

}  // namespace

hvqCScEncReflist::hvqCScEncReflist(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context)
    : hvqCEncReflist(max_frame_num, pool, alloc_context) {
  sc_mb_ = 1;
}

hvq::Result hvqCScEncReflist::AllocPictures(int n) {
  // Zero differs from any real layer count, so the next BeginFrame sees a change and computes the
  // quotas afresh.
  prev_layers_ = 0;
  return hvqCEncReflist::AllocPictures(n);
}

// The base lists are reset first, and a failure there leaves the layer state below as it was. Here
// -1 means none, since 0 is a valid frame number and long-term index.
hvq::Result hvqCScEncReflist::Reset() {
  const hvq::Result r = hvqCEncReflist::Reset();
  if (hvq::Failed(r)) return r;
  for (uint32_t& m : reach_) m = 0;
  vouch_ = anchor_ = nullptr;
  key_ = nullptr;
  for (int t = 0; t < 5; ++t) {
    layer_flags_[t] = 0;
    drop_cand_[t] = -1;
    next_lt_idx_[t] = 0;
    last_lt_frame_num_[t] = -1;
    base_lt_[t] = -1;
    usable_lt_[t] = 0;
  }
  drop_frame_num_ = -1;
  return 0;
}

// The counts are not kept up to date when usability flags change, so callers rerun this before
// comparing usable_lt_ with the quotas.
void hvqCScEncReflist::CountUsable() {
  for (int& u : usable_lt_) u = 0;
  for (int i = 0; i < n_l_; ++i) {
    if (IsUsableLongTerm(long_[i])) ++usable_lt_[LayerOf(long_[i])];
  }
}

// Packs the flags with layer t in bit t: layers 0 and 2 set give 5.
int hvqCScEncReflist::GetLayerFlags() const {
  int v = 0;
  for (int t = 0; t < 5; ++t) v |= layer_flags_[t] ? 1 << t : 0;
  return v;
}

// Can only shorten the selection, keeping its front entries. A negative or larger count is
// ignored.
void hvqCScEncReflist::SetSelectionCount(int count) {
  if (count >= 0 && count < selection_count_) selection_count_ = count;
}

// Works from the member settings, so BeginFrame stores the new ones before the call and restores
// the old ones on failure.
hvq::Result hvqCScEncReflist::ComputeQuotas() {
  const int layers = temporal_layers_ < 1 ? 1 : temporal_layers_ > 5 ? 5 : temporal_layers_;
  int lt[5] = {}, st[5] = {};
  if (long_term_->ltr_enabled == 1) {
    int left = lt_index_count_;
    for (int t = 0; t < layers; ++t) {
      // Lower layers are served first. With 3 layers and 4 indices the row 2, 1, 4 becomes 2, 1,
      // 1. With 8 indices one would be left over, and with 2 the second layer would get none, so
      // both are refused.
      lt[t] = kLongTermQuota[layers - 1][t] < left ? kLongTermQuota[layers - 1][t] : left;
      left -= lt[t];
    }
    if (left > 0 || lt[0] < 2) return HVQ_FAIL(kEncRefLongTerm);
    for (int t = 1; t < layers; ++t) {
      if (lt[t] < 1) return HVQ_FAIL(kEncRefLongTerm);
    }
  }
  // Each upper layer gets one short-term place and layer 0 the rest: 4 places over 3 layers give
  // 2, 1, 1.
  st[0] = short_remainder_ - (layers - 1);
  for (int t = 1; t < layers; ++t) st[t] = 1;
  if (st[0] < 1) return HVQ_FAIL(kEncRefLongTerm);
  // The quotas are stored only after all checks, so a refusal leaves the previous ones in force.
  for (int t = 0; t < 5; ++t) {
    lt_quota_[t] = lt[t];
    st_quota_[t] = st[t];
  }
  return 0;
}

hvq::Result hvqCScEncReflist::BeginFrame(const hvqEncLayerConfig* temporal,
                                         const hvqEncLayerConfig* reference,
                                         hvqEncLayerConfig* long_term,
                                         const int32_t* reset_request) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (temporal == nullptr || reference == nullptr || long_term == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  // The current pool picture starts a new frame: what it stood for is gone.
  vouch_ = anchor_ = nullptr;
  if (key_ == current_) key_ = nullptr;
  // Bit c in a reach mask stands for pool picture c. The buffer is about to hold another picture,
  // so the bit is cleared in every mask; otherwise older pictures would appear to rest on the new
  // content.
  if (const int c = PoolIndex(current_); c >= 0) {
    for (uint32_t& m : reach_) m &= ~(1u << c);
    reach_[c] = 0;
  }
  const int lt_mode = long_term->ltr_enabled == 1;
  const int max_idx = long_term->ltr_count_minus1;
  // The setting is a count minus one: a value of 1 with 4 reference frames gives 2 long-term
  // indices and leaves 2 short-term places.
  if (reference->num_ref_frames < max_idx + 1) return HVQ_FAIL(kEncRefLongTerm);
  if (lt_mode && max_idx < 1) return HVQ_FAIL(kEncRefLongTerm);
  if (max_idx + 1 > 16) return HVQ_FAIL(kEncRefLongTerm);
  const int layers = temporal->temporal_layers;
  const int layers_changed = layers != prev_layers_;
  const int change = layers_changed || (max_idx + 1) != lt_index_count_;
  // Quotas are checked before anything changes: refused settings change nothing.
  const int saved_layers = temporal_layers_, saved_count = lt_index_count_,
            saved_rem = short_remainder_;
  hvqEncLayerConfig* saved_lt = long_term_;
  temporal_layers_ = static_cast<uint8_t>(layers);
  lt_index_count_ = max_idx + 1;
  short_remainder_ = reference->num_ref_frames - (max_idx + 1);
  long_term_ = long_term;
  if (change) {
    const hvq::Result r = ComputeQuotas();
    if (hvq::Failed(r)) {
      temporal_layers_ = static_cast<uint8_t>(saved_layers);
      lt_index_count_ = saved_count;
      short_remainder_ = saved_rem;
      long_term_ = saved_lt;
      return r;
    }
  }
  // On a switch of long-term mode the exported list is emptied, so the settings do not go on
  // listing pictures from the earlier mode. The previous mode is updated in Mark, not here.
  if (lt_mode != prev_lt_mode_) {
    frames_since_lt_ = 0;
    for (auto& e : export_) e = {};
    export_count_ = 0;
    long_term->ltr_list_count = 0;
  }
  refresh_flag_ = lt_mode && (long_term->recovery_tid != 0 || long_term->recovery_by_frame != 0);
  layer_count_changed_ = layers_changed;
  change_flag_ = change;
  shrink_flag_ = 0;
  prev_layers_ = layers;
  temporal_ = temporal;
  reference_ = reference;
  reset_request_ = reset_request;
  adjust_mode_ = static_cast<uint8_t>(temporal->temporal_rates_given);
  drop_frame_num_ = -1;
  room_written_ = 0;
  // An IDR picture needs no clean-up here, because MarkIdr resets all lists and layer state.
  if (current_->frame_type == 2) return 0;
  if (!refresh_flag_ && !change_flag_) return 0;
  // The order matters: the first two steps clear usability flags, the base check then drops bases
  // that lost theirs, and the index choice counts what is still usable.
  if (refresh_flag_) ExpireLongTerm();
  if (change_flag_) DropExcessLongTerm();
  ValidateBaseLongTerms();
  if (lt_mode && NeedNewLongTermIndex()) ChooseNextLongTermIndex();
  // With its flag cleared, a layer's short-term pictures are dropped by the next marking, and it
  // offers no drop candidate until it stores a new one.
  ClearLayerFlags(0);
  return UpdateDropCandidates();
}

// Kind 2 answers a recovery request and kind 1 fills a layer below its long-term quota or follows
// a settings change or reset request 2; both store the picture as long-term. Kind 0 stores it as
// short-term. Reference selection depends on this, so it must run first.
hvq::Result hvqCScEncReflist::ChooseMarkingP() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  uint8_t kind = 0;
  if (refresh_flag_) {
    kind = 2;
  } else if (long_term_->ltr_enabled == 1) {
    CountUsable();
    const int t = CurrentTid();
    const int reset = reset_request_ != nullptr ? *reset_request_ : 0;
    if (usable_lt_[t] < lt_quota_[t] || change_flag_ || reset == 2) kind = 1;
  }
  if (kind != 0) frames_since_lt_ = 0;
  current_->marking_kind = kind;
  return 0;
}

hvq::Result hvqCScEncReflist::SelectReferences() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  selection_count_ = 0;
  const int t = CurrentTid();
  const int kind = current_->marking_kind;
  // Qualifying pictures in list-0 order.
  bool qualifies[kEncRefMaxList] = {};
  bool any_long = false;
  // The bound admits only short-term pictures newer than the layer's last long-term one. INT32_MIN
  // means no bound.
  int32_t a = INT32_MIN;
  if (kind == 0 && last_lt_frame_num_[t] >= 0) {
    const int f = last_lt_frame_num_[t];
    // Frame numbers wrap: with a maximum of 16, a current number of 2 and a last long-term number
    // of 14, the bound is -2. A short-term picture numbered 15 counts as -1 and still qualifies.
    a = f > current_->frame_num ? f - max_frame_num_ : f;
    for (int i = 0; i < n_l_; ++i) {
      if (IsUsableLongTerm(long_[i]) && long_[i]->frame_num == f) a = FrameNumWrap(long_[i]);
    }
  }
  int best = -1;
  for (int i = 0; i < list0_size_; ++i) {
    const hvqCYuvPicture* p = list0_[i];
    if (p->temporal_id > t) continue;
    if (IsShortTerm(p)) {
      // A picture to be kept as long-term refers to long-term pictures only.
      if (kind != 0 || FrameNumWrap(p) <= a) continue;
    } else if (IsUsableLongTerm(p)) {
      any_long = true;
    } else {
      continue;
    }
    qualifies[i] = true;
    if (best < 0 || FrameNumWrap(p) > FrameNumWrap(list0_[best])) best = i;
  }
  if (best < 0) return any_long ? HVQ_FAIL(kEncRefMissing) : 0;
  // The newest qualifying picture leads. With several references allowed, the others follow in
  // list order.
  selected_[selection_count_++] = list0_[best];
  if (multi_ref_) {
    for (int i = 0; i < list0_size_; ++i) {
      if (qualifies[i] && i != best) selected_[selection_count_++] = list0_[i];
    }
  }
  // selection_ runs parallel to selected_ and holds the picture numbers, so any later move must
  // shift both arrays alike.
  for (int i = 0; i < selection_count_; ++i) {
    selection_[i] = IsShortTerm(selected_[i]) ? selected_[i]->pic_num
                                              : selected_[i]->long_term_pic_num;
  }
  return 0;
}

// Gives -1 for null or for a picture outside the pool, so callers must test the result before
// using it as a bit number.
int hvqCScEncReflist::PoolIndex(const hvqCYuvPicture* p) const {
  for (int i = 0; p != nullptr && i < picture_count_ && i < kEncRefPictures; ++i) {
    if (pictures_[i] == p) return i;
  }
  return -1;
}

// A picture is sure when it is the vouching picture, when it is the key picture and the current
// frame is of type 0 or 4, or when the vouching picture was itself built on it.
bool hvqCScEncReflist::IsSure(const hvqCYuvPicture* p) const {
  if (p == vouch_ || (p == key_ && (current_->frame_type == 0 || current_->frame_type == 4))) return true;
  // A layer without pictures of its own and without a held key picture: the picture rests on
  // the lower layers alone, which the receiver checks by itself.
  if (vouch_ == nullptr) return anchor_ == nullptr && LayerOf(p) < CurrentTid();
  // The shift binds before the mask: a reach of binary 101 covers pool pictures 0 and 2, but not
  // 1.
  const int r = PoolIndex(vouch_), i = PoolIndex(p);
  return r >= 0 && i >= 0 && (reach_[r] >> i & 1u) != 0;
}

// Sets anchor_ for KeepSureReferences, so it runs after selection and before that step. It prefers
// the newest own-layer picture already selected, then the newest allowed one in list 0, then the
// key picture, and appends the anchor if it is not selected yet.
hvq::Result hvqCScEncReflist::AddOwnLayerReference() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const int t = CurrentTid();
  const uint16_t cur = current_->frame_id;
  const auto newer = [&](const hvqCYuvPicture* p) {
    // Frame ids are 16 bits and wrap, so both are unwrapped around the current id before they are
    // compared.
    return anchor_ == nullptr || UnwrapFrameId(p->frame_id, cur) > UnwrapFrameId(anchor_->frame_id, cur);
  };
  anchor_ = nullptr;
  for (int i = 0; i < selection_count_; ++i) {
    if (LayerOf(selected_[i]) == t && newer(selected_[i])) anchor_ = selected_[i];
  }
  if (anchor_ != nullptr || selection_count_ >= kEncRefMaxList) return 0;
  const bool long_only = current_->marking_kind != 0;
  for (int i = 0; i < list0_size_; ++i) {
    hvqCYuvPicture* p = list0_[i];
    if (LayerOf(p) != t || !(IsUsableLongTerm(p) || (!long_only && IsShortTerm(p)))) continue;
    if (newer(p)) anchor_ = p;
  }
  if (anchor_ == nullptr) {
    // The layer holds no picture yet: the key picture, when held, is the one sure reference.
    for (int i = 0; i < list0_size_ && anchor_ == nullptr; ++i) {
      if (list0_[i] == key_) anchor_ = list0_[i];
    }
    if (anchor_ == nullptr) return 0;
    // The key picture may already be selected as a lower-layer reference; appending it again would
    // duplicate it.
    for (int i = 0; i < selection_count_; ++i) {
      if (selected_[i] == anchor_) return 0;
    }
  }
  selection_[selection_count_] = IsShortTerm(anchor_) ? anchor_->pic_num : anchor_->long_term_pic_num;
  selected_[selection_count_++] = anchor_;
  return 0;
}

// Reorders the selection to match the given frame numbers and cuts off the rest. From 7, 5, 3 a
// request for 3, 7 moves 3 to the front, giving 3, 7, 5, and keeps two. An unknown number fails
// with the count unchanged, though earlier entries may already have moved.
hvq::Result hvqCScEncReflist::AdoptSelection(int count, const int32_t* frame_nums) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (count < 0 || count > selection_count_ || (count > 0 && frame_nums == nullptr)) return HVQ_FAIL(kEncRefMissing);
  for (int i = 0; i < count; ++i) {
    int at = -1;
    // The search starts at i, so an entry already placed cannot serve a second request.
    for (int j = i; j < selection_count_ && at < 0; ++j) {
      if (selected_[j]->frame_num == frame_nums[i]) at = j;
    }
    if (at < 0) return HVQ_FAIL(kEncRefMissing);
    hvqCYuvPicture* p = selected_[at];
    const int32_t num = selection_[at];
    for (int j = at; j > i; --j) {
      selected_[j] = selected_[j - 1];
      selection_[j] = selection_[j - 1];
    }
    selected_[i] = p;
    selection_[i] = num;
  }
  selection_count_ = count;
  return 0;
}

// Picks the own-layer picture that vouches for the others, then removes every selected picture
// that is not sure. Returns the remaining count, which may be 0.
int hvqCScEncReflist::KeepSureReferences() {
  vouch_ = nullptr;
  if (!ready() || current_ == nullptr) return selection_count_;
  const int t = CurrentTid();
  for (int i = 0; i < selection_count_ && vouch_ == nullptr; ++i) {
    if (LayerOf(selected_[i]) == t) vouch_ = selected_[i];
  }
  bool held = false;
  // The anchor can already be selected without being of this layer, as with a key picture from a
  // lower layer; it must not be inserted twice.
  for (int i = 0; i < selection_count_; ++i) held = held || selected_[i] == anchor_;
  if (vouch_ == nullptr && anchor_ != nullptr && !held && selection_count_ < kEncRefMaxList) {
    // Only lower-layer pictures chosen: the anchor leads instead, with those of them it
    // vouches for.
    for (int i = selection_count_; i > 0; --i) {
      selected_[i] = selected_[i - 1];
      selection_[i] = selection_[i - 1];
    }
    selected_[0] = anchor_;
    selection_[0] = IsShortTerm(anchor_) ? anchor_->pic_num : anchor_->long_term_pic_num;
    ++selection_count_;
  }
  // A key picture from another layer does not become the vouching picture. With an anchor but no
  // vouching picture, IsSure then accepts the key picture alone.
  if (vouch_ == nullptr && anchor_ != nullptr && LayerOf(anchor_) == t) vouch_ = anchor_;
  int n = 0;
  for (int i = 0; i < selection_count_; ++i) {
    if (!IsSure(selected_[i])) continue;
    selection_[n] = selection_[i];
    selected_[n++] = selected_[i];
  }
  selection_count_ = n;
  return n;
}

void hvqCScEncReflist::TrimActiveToSure() {
  if (!ready()) return;
  // The selected references stand first; the default order follows while it is sure.
  for (int i = selection_count_; i < list0_size_; ++i) {
    if (!IsSure(list0_[i])) {
      list0_size_ = i;
      break;
    }
  }
}

// Uses the final list 0, so it belongs after trimming. Each reference adds itself and all it rests
// on: pool picture 2 with a reach of picture 0 gives binary 101.
void hvqCScEncReflist::NoteReach() {
  const int c = PoolIndex(current_);
  if (c < 0) return;
  uint32_t m = 0;
  for (int i = 0; i < list0_size_; ++i) {
    const int k = PoolIndex(list0_[i]);
    if (k >= 0) m |= 1u << k | reach_[k];
  }
  reach_[c] = m & ~(1u << c);
}

// Names the vouching picture for frame types 0 and 4. Otherwise it takes the newest eligible
// picture of the layer, then the layer's base long-term picture, and last the current picture's
// own id.
hvq::Result hvqCScEncReflist::LayerReferenceFrameId(uint16_t* out) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // A P or skip picture names the own-layer reference it predicts from (KeepSureReferences).
  if (vouch_ != nullptr && (current_->frame_type == 0 || current_->frame_type == 4)) {
    *out = vouch_->frame_id;
    return 0;
  }
  const int t = CurrentTid();
  const uint16_t cur = current_->frame_id;
  const bool long_only = current_->marking_kind != 0;
  bool found = false;
  int32_t best = 0;
  uint16_t best_id = 0;
  auto consider = [&](const hvqCYuvPicture* p) {
    const int32_t v = UnwrapFrameId(p->frame_id, cur);
    if (!found || v > best) {
      found = true;
      best = v;
      best_id = p->frame_id;
    }
  };
  for (int i = 0; i < n_s_ && !long_only; ++i) {
    if (short_[i]->temporal_id == t) consider(short_[i]);
  }
  const hvqCYuvPicture* base = nullptr;
  for (int i = 0; i < n_l_; ++i) {
    const hvqCYuvPicture* p = long_[i];
    if (p->long_term_frame_idx == base_lt_[t]) base = p;
    if (p->temporal_id == t && IsUsableLongTerm(p) && p->long_term_frame_idx != base_lt_[t]) {
      consider(p);
    }
  }
  *out = found ? best_id : base != nullptr ? base->frame_id : cur;
  return 0;
}

hvq::Result hvqCScEncReflist::RemoveShortByFrameNum(int frame_num) {
  for (int i = 0; i < n_s_; ++i) {
    if (short_[i]->frame_num == frame_num) return RemoveShortAt(i, short_, &n_s_, n_l_);
  }
  return HVQ_FAIL(kEncRefMissing);
}

hvq::Result hvqCScEncReflist::RemoveLongAt(int i) {
  return RemoveByLongTermPicNum(long_[i]->long_term_pic_num, long_, &n_l_, short_);
}

// For a long-term picture the commands clear the old operands first and assign the index last. For
// a short-term one the victims are recorded, so that MarkNonIdr removes exactly those.
hvq::Result hvqCScEncReflist::BuildMarkingCommands(hvqDecRefPicMarking* out) {
  out->no_output_of_prior_pics_flag = 0;
  out->long_term_reference_flag = 0;
  out->adaptive_ref_pic_marking_mode_flag = 0;
  out->entries[0] = {0, 0, 0, 0, 0};
  op4_written_ = 0;
  drop_frame_num_ = -1;
  const int t = CurrentTid();
  const int32_t cur = current_->frame_num;
  int n = 0;
  hvq::Result r = 0;
  victim_count_ = 0;
  if (current_->marking_kind == 0) {
    // With a single reference frame no commands are written, and the decoder's sliding window
    // replaces the old picture.
    if (num_ref_frames_ == 1) return 0;
    bool gone[kEncRefPictures] = {};
    for (int i = 0; i < n_s_; ++i) {
      // Pictures of a layer whose flag is cleared all go; the others stay unless chosen below.
      if (layer_flags_[LayerOf(short_[i])]) continue;
      gone[i] = true;
    }
    if (layer_flags_[t] && drop_cand_[t] >= 0) {
      int at = -1;
      for (int i = 0; i < n_s_; ++i) {
        if (short_[i]->frame_num == drop_cand_[t]) at = i;
      }
      if (at < 0) return HVQ_FAIL(kEncRefMissing);
      drop_frame_num_ = drop_cand_[t];
      gone[at] = true;
    }
    // The current picture needs a free place: adaptive marking has no sliding window, so a
    // store still full after the layer drops (long-term pictures left from other settings)
    // gives up its oldest remaining short-term picture.
    int left = 0;
    for (int i = 0; i < n_s_; ++i) left += gone[i] ? 0 : 1;
    if (left + n_l_ >= num_ref_frames_) {
      int oldest = -1;
      for (int i = 0; i < n_s_; ++i) {
        // The last match wins, which relies on short_ being ordered from newest to oldest.
        if (!gone[i]) oldest = i;
      }
      if (oldest < 0) return HVQ_FAIL(kEncRefMissing);
      gone[oldest] = true;
    }
    for (int i = 0; i < n_s_; ++i) {
      if (!gone[i]) continue;
      // The operand is the picture number distance minus one: current 5 and picture 3 give 1.
      // After a wrap at 16, current 1 and picture 15 (counted as -1) also give 1.
      r = AddMarkingEntry(out, &n, 1, cur - FrameNumWrap(short_[i]) - 1, 0, 0, 0);
      if (hvq::Failed(r)) return r;
      victims_[victim_count_++] = short_[i];
    }
    out->entries[n] = {0, 0, 0, 0, 0};
    out->adaptive_ref_pic_marking_mode_flag = 1;
    return 0;
  }
  const int max_idx = long_term_->ltr_count_minus1;
  // Operation 4 carries the highest allowed index plus one, so a highest index of 3 is written as
  // 4.
  r = AddMarkingEntry(out, &n, 4, 0, 0, 0, max_idx + 1);
  if (hvq::Failed(r)) return r;
  op4_written_ = 1;
  const int reset = reset_request_ != nullptr ? *reset_request_ : 0;
  if (reset == 2) {
    for (int i = 0; i < n_s_ && hvq::Succeeded(r); ++i) {
      r = AddMarkingEntry(out, &n, 1, cur - FrameNumWrap(short_[i]) - 1, 0, 0, 0);
    }
    for (int i = 0; i < n_l_ && hvq::Succeeded(r); ++i) {
      if (long_[i]->long_term_frame_idx > max_idx) continue;  // gone with operation 4
      r = AddMarkingEntry(out, &n, 2, 0, long_[i]->long_term_pic_num, 0, 0);
    }
    if (hvq::Failed(r)) return r;
    current_lt_idx_ = 0;
  } else if (reset == 0) {
    // A new long-term picture of layer t retires the short-term pictures of layer t and above. For
    // t = 1, only layer 0 can keep its own.
    ClearLayerFlags(t);
    for (int i = 0; i < n_s_ && hvq::Succeeded(r); ++i) {
      if (layer_flags_[LayerOf(short_[i])]) continue;
      r = AddMarkingEntry(out, &n, 1, cur - FrameNumWrap(short_[i]) - 1, 0, 0, 0);
    }
    if (refresh_flag_ || change_flag_) {
      for (int i = 0; i < n_l_ && hvq::Succeeded(r); ++i) {
        const int idx = long_[i]->long_term_frame_idx;
        // Indices above the limit are already released by operation 4, and naming them again would
        // address pictures that are gone.
        if (idx > max_idx || IsUsableLongTerm(long_[i])) continue;
        r = AddMarkingEntry(out, &n, 2, 0, long_[i]->long_term_pic_num, 0, 0);
      }
    }
    if (hvq::Failed(r)) return r;
    current_lt_idx_ = next_lt_idx_[t];
  }
  if (reset != 2) {
    // Room for the current picture: when the store stays full after these operations and no
    // remaining long-term picture holds the index, the oldest remaining short-term picture goes
    // (the one MarkCurrentLongTerm drops).
    int left_s = 0, left_l = 0, oldest = -1;
    bool held = false;
    for (int i = 0; i < n_s_; ++i) {
      // These tests repeat the removals above, so the count shows what the decoder will hold once
      // it has carried them out.
      if (reset == 0 && !layer_flags_[LayerOf(short_[i])]) continue;
      ++left_s;
      oldest = i;
    }
    for (int i = 0; i < n_l_; ++i) {
      const int idx = long_[i]->long_term_frame_idx;
      if (idx > max_idx) continue;
      if (reset == 0 && (refresh_flag_ || change_flag_) && !IsUsableLongTerm(long_[i])) continue;
      ++left_l;
      // A picture already at the chosen index is replaced by the current one, so no further place
      // is needed.
      held |= idx == current_lt_idx_;
    }
    if (left_s + left_l >= num_ref_frames_ && !held) {
      if (oldest < 0) return HVQ_FAIL(kEncRefMissing);
      r = AddMarkingEntry(out, &n, 1, cur - FrameNumWrap(short_[oldest]) - 1, 0, 0, 0);
      if (hvq::Failed(r)) return r;
    }
  }
  r = AddMarkingEntry(out, &n, 6, 0, 0, current_lt_idx_, 0);
  if (hvq::Failed(r)) return r;
  out->entries[n] = {0, 0, 0, 0, 0};
  out->adaptive_ref_pic_marking_mode_flag = 1;
  return 0;
}

// Applies the marking to the local lists. A picture that is not a reference leaves them alone, yet
// still advances the long-term frame counter.
hvq::Result hvqCScEncReflist::Mark(int is_reference) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const int lt_mode = long_term_ != nullptr && long_term_->ltr_enabled == 1;
  if (is_reference) {
    const hvq::Result r = current_->frame_type == 2 ? MarkIdr() : MarkNonIdr();
    if (hvq::Failed(r)) return r;
    if (lt_mode) ExportLongTermInfo();
    // The key picture that every later ordinary picture names (an IDR, or an I picture of
    // temporal id 0): the receiver refuses those pictures unless it decoded that key well.
    if (current_->frame_type == 2 || (current_->frame_type == 3 && current_->temporal_id == 0)) key_ = current_;
  }
  if (lt_mode) {
    if (multi_ref_) {
      frames_since_lt_ = 0;
    } else if (current_->temporal_id == 0 && frames_since_lt_ < 255) {
      ++frames_since_lt_;
    }
  }
  prev_lt_mode_ = lt_mode;
  return 0;
}

hvq::Result hvqCScEncReflist::MarkIdr() {
  hvq::Result r = Reset();
  if (hvq::Failed(r)) return r;
  const int t = CurrentTid();
  if (current_->marking_kind == 0) {
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    last_max_lt_sent_ = -1;
    layer_flags_[t] = 1;
    return UpdateDropCandidates();
  }
  last_max_lt_sent_ = 0;
  r = MarkCurrentLongTerm(current_lt_idx_);
  if (hvq::Failed(r)) return r;
  lt_flags_[current_lt_idx_] = 1;
  last_lt_assigned_ = current_lt_idx_;
  // Higher layers may refer to this picture too, so from layer t up it becomes the bound for
  // short-term references in SelectReferences.
  for (int j = t; j < 5; ++j) last_lt_frame_num_[j] = current_->frame_num;
  base_lt_[t] = current_->long_term_frame_idx;
  ChooseNextLongTermIndex();
  return 0;
}

hvq::Result hvqCScEncReflist::MarkNonIdr() {
  const int t = CurrentTid();
  hvq::Result r = 0;
  if (current_->marking_kind == 0) {
    // Exactly the pictures the written operations 1 named.
    for (int v = 0; v < victim_count_; ++v) {
      const int at = IndexInShort(victims_[v]);
      if (at < 0 || at >= n_s_) return HVQ_FAIL(kEncRefMissing);
      r = RemoveShortAt(at, short_, &n_s_, n_l_);
      if (hvq::Failed(r)) return r;
    }
    victim_count_ = 0;
    current_->long_term_frame_idx = 0;
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    layer_flags_[t] = 1;
    return UpdateDropCandidates();
  }
  const int reset = reset_request_ != nullptr ? *reset_request_ : 0;
  if (reset == 2) {
    // Calls the base version, so the extra steps of this class's own Reset, such as clearing the
    // key picture, are left out.
    r = hvqCEncReflist::Reset();
    if (hvq::Failed(r)) return r;
    current_lt_idx_ = 0;
  }
  // Mirrors operation 4, which comes first in the written commands, before the single removals.
  r = ApplyMaxLongTermIdx();
  if (hvq::Failed(r)) return r;
  if (reset == 0) {
    // The index moves on only past a kept picture, since a removal changes which picture stands at
    // i.
    for (int i = 0; i < n_s_;) {
      if (layer_flags_[LayerOf(short_[i])] == 0) {
        r = RemoveShortAt(i, short_, &n_s_, n_l_);
        if (hvq::Failed(r)) return r;
      } else {
        ++i;
      }
    }
    if (refresh_flag_ || change_flag_) {
      for (int i = 0; i < n_l_;) {
        if (!IsUsableLongTerm(long_[i])) {
          r = RemoveLongAt(i);
          if (hvq::Failed(r)) return r;
        } else {
          ++i;
        }
      }
    }
  }
  const int idx = current_lt_idx_;
  r = MarkCurrentLongTerm(idx);
  if (hvq::Failed(r)) return r;
  lt_flags_[idx] = 1;
  last_lt_assigned_ = idx;
  for (int j = t; j < 5; ++j) last_lt_frame_num_[j] = current_->frame_num;
  // The index now holds a new picture, so a layer whose base was the old one must forget it.
  for (int& b : base_lt_) {
    if (b == idx) b = -1;
  }
  if (current_->frame_type == 3) base_lt_[t] = idx;
  if (t == 0) frames_since_lt_ = 0;
  ChooseNextLongTermIndex();
  return 0;
}

void hvqCScEncReflist::ExpireLongTerm() {
  const uint16_t cur = current_->frame_id;
  // Recovery by frame keeps just the named picture, which becomes layer 0's base; other long-term
  // pictures in the index range become unusable.
  if (long_term_->recovery_by_frame) {
    for (int i = 0; i < n_l_; ++i) {
      hvqCYuvPicture* p = long_[i];
      const int idx = p->long_term_frame_idx;
      if (p->frame_id == static_cast<uint16_t>(long_term_->recovery_frame)) {
        base_lt_[0] = idx;
      } else if (idx >= 0 && idx < 16) {
        lt_flags_[idx] = 0;
      }
    }
  }
  // The value is a temporal id plus one. With 2 and a bound of 100, a usable picture of layer 1 or
  // above with id 101 is dropped, while id 100 stays. Layer 0's base is exempt.
  const int b = long_term_->recovery_tid;
  if (b == 0 || (long_term_->recovery_by_frame && b >= 2)) return;
  const int32_t bound = UnwrapFrameId(long_term_->recovery_frame_num, cur);
  for (int i = 0; i < n_l_; ++i) {
    const hvqCYuvPicture* p = long_[i];
    const int idx = p->long_term_frame_idx;
    if (!IsUsableLongTerm(p) || p->temporal_id < b - 1 || idx == base_lt_[0]) continue;
    if (UnwrapFrameId(p->frame_id, cur) > bound) lt_flags_[idx] = 0;
  }
}

// Clears usability flags only; the pictures stay in the list until the marking removes them. A
// changed layer count keeps only layer 0's pictures, and a lower index count drops those beyond
// it.
void hvqCScEncReflist::DropExcessLongTerm() {
  for (int i = 0; i < n_l_; ++i) {
    const hvqCYuvPicture* p = long_[i];
    const int idx = p->long_term_frame_idx;
    if (idx < 0 || idx >= 16) continue;
    if ((layer_count_changed_ && p->temporal_id != 0) || idx >= lt_index_count_) {
      lt_flags_[idx] = 0;
    }
  }
}

void hvqCScEncReflist::ValidateBaseLongTerms() {
  for (int& b : base_lt_) {
    if (b > 0 && (b >= 16 || lt_flags_[b] == 0)) b = -1;
  }
}

void hvqCScEncReflist::ClearLayerFlags(int from_tid) {
  for (int t = from_tid < 0 ? 0 : from_tid; t < 5; ++t) layer_flags_[t] = 0;
}

// A planned index is stale when it lies beyond the current count, or when the layer is below its
// quota but the index is already taken.
int hvqCScEncReflist::NeedNewLongTermIndex() {
  CountUsable();
  for (int j = 0; j < temporal_layers_ && j < 5; ++j) {
    const int next = next_lt_idx_[j];
    if (next >= lt_index_count_) return 1;
    if (usable_lt_[j] < lt_quota_[j] && next >= 0 && next < 16 && lt_flags_[next]) return 1;
  }
  return 0;
}

// Plans the index for each layer's next long-term picture. A layer below its quota takes the
// lowest free index; failing that, the oldest eligible picture gives up its own. Layers choose
// independently and may name the same index, so the choice is made again after each long-term
// marking.
void hvqCScEncReflist::ChooseNextLongTermIndex() {
  CountUsable();
  const int count = lt_index_count_ < 16 ? lt_index_count_ : 16;
  if (count <= 0) return;
  for (int j = 0; j < temporal_layers_ && j < 5; ++j) {
    const bool below = usable_lt_[j] < lt_quota_[j];
    int chosen = -1;
    if (below) {
      for (int i = 0; i < count; ++i) {
        if (lt_flags_[i] == 0) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen < 0) {
      int32_t oldest = 0;
      for (int i = 0; i < n_l_; ++i) {
        const hvqCYuvPicture* p = long_[i];
        const int idx = p->long_term_frame_idx;
        const int layer = LayerOf(p);
        const bool belongs =
            layer == j || (below && usable_lt_[layer] > lt_quota_[layer]);
        // A layer below its quota may also take from a layer above its quota. Layer 0's base is
        // spared, as the recovery steps treat it as the surviving picture.
        if (!belongs || idx == base_lt_[0] || idx >= count) continue;
        const int32_t w = FrameNumWrap(p);
        if (chosen < 0 || w < oldest) {
          chosen = idx;
          oldest = w;
        }
      }
    }
    // No picture to give up its index: the layer keeps the one it has.
    if (chosen >= 0) next_lt_idx_[j] = chosen;
  }
}

// A layer that has reached its short-term quota offers its oldest picture, which goes when the
// next one is stored: with a quota of 1, each new picture replaces the last. It must rerun
// whenever the list or the layer flags change.
hvq::Result hvqCScEncReflist::UpdateDropCandidates() {
  int count[5] = {};
  for (int i = 0; i < n_s_; ++i) ++count[LayerOf(short_[i])];
  hvq::Result r = 0;
  for (int t = 0; t < 5; ++t) {
    drop_cand_[t] = -1;
    if (t >= temporal_layers_ || !layer_flags_[t] || count[t] < st_quota_[t]) continue;
    const hvqCYuvPicture* oldest = nullptr;
    for (int i = 0; i < n_s_; ++i) {
      const hvqCYuvPicture* p = short_[i];
      if (LayerOf(p) != t) continue;
      if (oldest == nullptr || FrameNumWrap(p) < FrameNumWrap(oldest)) oldest = p;
    }
    if (oldest == nullptr) {
      r = HVQ_FAIL(kEncRefMissing);
      continue;
    }
    drop_cand_[t] = oldest->frame_num;
  }
  return r;
}

void hvqCScEncReflist::ExportLongTermInfo() {
  export_count_ = 0;
  for (int i = 0; i < n_l_ && export_count_ < 16; ++i) {
    const hvqCYuvPicture* p = long_[i];
    if (!IsUsableLongTerm(p)) continue;
    export_[export_count_++] = {p->frame_id, p->temporal_id,
                                p->long_term_frame_idx == base_lt_[0] ? 1 : 0};
  }
  if (long_term_ != nullptr) {
    // The settings receive a pointer into this object, not a copy, so the next export overwrites
    // the entries and they last only as long as the object.
    long_term_->ltr_list = export_;
    long_term_->ltr_list_count = export_count_;
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

/*
 * Keeps the encoder's reference pictures and writes the syntax that makes a decoder keep the same
 * ones. For each frame, BeginFrame takes the settings, the marking kind is chosen, list 0 is
 * built, a reference is selected and moved to its front, and the marking commands are written;
 * Mark then carries out those commands on the encoder's own lists and NextFreePicture supplies the
 * next picture to code. The short-term array also holds the free pictures behind its first n_s_
 * entries. A long-term picture counts as usable only while the flag of its index is set.
 */
#include "codec/encoder/enc_reflist.h"

#include <new>

#include "codec/encoder/sc_enc_reflist.h"

#define HVQ_SITE_BASE 0xF800

namespace ns_avc {

namespace {

// Both sides are rounded up to whole macroblocks, so a height of 1080 gives 68 rows.
int PoolMbCount(const hvqCDpbMgr* pool) {
  const int mbw = (pool->width() + 15) / 16;
  const int mbh = (pool->height() + 15) / 16;
  return mbw * mbh;
}

}  // namespace

// Only 0 and 1 are accepted for screen_content; another value, a null pool or a failed allocation
// gives null and an error in result, which may itself be null.
hvqCEncReflist* hvqCEncReflist::Create(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context,
                                       int screen_content, hvq::Result* result) {
  hvqCEncReflist* list = nullptr;
  if (pool != nullptr && screen_content == 0) {
    list = new (std::nothrow) hvqCEncReflist(max_frame_num, pool, alloc_context);
  } else if (pool != nullptr && screen_content == 1) {
    list = new (std::nothrow) hvqCScEncReflist(max_frame_num, pool, alloc_context);
  }
  if (result) *result = list ? 0 : HVQ_FAIL(kEncRefCreate);
  return list;
}

hvqCEncReflist::hvqCEncReflist(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context)
    : pool_(pool), max_frame_num_(max_frame_num), alloc_context_(alloc_context) {
  owner = this;
  // The qualified name is needed because the parameter hides the base class's member.
  hvqCPiclistoperator::max_frame_num = max_frame_num;
}

hvqCEncReflist::~hvqCEncReflist() { FreePictures(); }

// Makes older pictures compare smaller across a frame_num wrap: with a maximum of 16 and a current
// number of 2, a picture numbered 15 becomes -1.
int32_t hvqCEncReflist::FrameNumWrap(const hvqCYuvPicture* p) const {
  return p->frame_num > current_->frame_num ? p->frame_num - max_frame_num_ : p->frame_num;
}

// Searches all picture_count_ slots, not just the n_s_ references, because the current picture
// normally sits among the free ones.
int hvqCEncReflist::IndexInShort(const hvqCYuvPicture* p) const {
  for (int i = 0; i < picture_count_; ++i) {
    if (short_[i] == p) return i;
  }
  return -1;
}

void hvqCEncReflist::ClearPicture(hvqCYuvPicture* p) {
  if (p == nullptr) return;
  hvqCPiclistoperator::Reset(p);
}

// Takes over the pool's pictures and gives each its own macroblock data. Whatever was held before
// is released first, so a refused call also leaves the object empty.
hvq::Result hvqCEncReflist::AllocPictures(int n) {
  FreePictures();
  if (pool_ == nullptr || n < 1 || n > kEncRefMaxList) return HVQ_FAIL(kEncRefAlloc);
  int count = 0;
  hvqCYuvPicture** pictures = pool_->GetPictures(&count);
  if (pictures == nullptr || count < 1 || count > kEncRefPictures) return HVQ_FAIL(kEncRefAlloc);
  num_ref_frames_ = n;
  picture_count_ = count;
  pictures_ = pictures;
  capacity = count;
  max_refs = n;
  const int mbs = PoolMbCount(pool_);
  for (int i = 0; i < count; ++i) {
    // A failure here is undone by FreePictures, which relies on pictures_ and picture_count_
    // having been set above to detach the entries already linked.
    if (hvq::Failed(mb_data_[i].Allocate(mbs, sc_mb_))) {
      FreePictures();
      return HVQ_FAIL(kEncRefAlloc);
    }
    pictures_[i]->side_info = &mb_data_[i];
  }
  // Reset looks up current_ and refuses to run until ready() holds, so both current_ and
  // initialised_ are set before it is called.
  current_ = pictures_[0];
  ClearPicture(current_);
  initialised_ = 1;
  Reset();
  for (auto& p : list0_) p = nullptr;
  list0_size_ = 0;
  return 0;
}

// The pictures belong to the pool and are only let go; the macroblock data is owned here and
// freed. Each link is cut before its data is freed, and only if it still points to this object's
// entry.
void hvqCEncReflist::FreePictures() {
  for (int i = 0; i < kEncRefPictures; ++i) {
    if (pictures_ != nullptr && i < picture_count_ && pictures_[i]->side_info == &mb_data_[i]) {
      pictures_[i]->side_info = nullptr;
    }
    mb_data_[i].Free();
  }
  pictures_ = nullptr;
  picture_count_ = 0;
  num_ref_frames_ = 0;
  current_ = nullptr;
  initialised_ = 0;
  for (auto& p : short_) p = nullptr;
  for (auto& p : long_) p = nullptr;
  n_s_ = n_l_ = 0;
  list0_size_ = 0;
}

// Drops all references but keeps the current picture with its contents, which MarkIdr needs
// because it calls this after the picture has been coded.
hvq::Result hvqCEncReflist::Reset() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  for (int i = 0; i < kEncRefPictures; ++i) {
    short_[i] = i < picture_count_ ? pictures_[i] : nullptr;
    long_[i] = nullptr;
  }
  // With the current picture moved to slot 0, the clearing loop can start at 1 and leave it
  // intact.
  const int at = IndexInShort(current_);
  if (at > 0) Move(short_, at, 0);
  for (int i = 1; i < picture_count_; ++i) ClearPicture(short_[i]);
  n_s_ = n_l_ = 0;
  for (auto& f : lt_flags_) f = 0;
  current_lt_idx_ = 0;
  // -1 stands for no long-term index allowed, so the next limit of 0 or more counts as a change in
  // ApplyMaxLongTermIdx.
  last_max_lt_sent_ = -1;
  for (auto& e : export_) e = {};
  export_count_ = 0;
  frames_since_lt_ = 0;
  return 0;
}

hvq::Result hvqCEncReflist::AcquireCurrent() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (current_->ref_state != kRefFree) return HVQ_FAIL(kEncRefMissing);
  return MarkCurrent(current_);
}

// Stores the settings for the frame and, unless it is an IDR, retires long-term pictures that the
// new settings rule out. The configuration pointers are kept, so they must stay valid through
// Mark.
hvq::Result hvqCEncReflist::BeginFrame(const hvqEncLayerConfig* temporal,
                                       const hvqEncLayerConfig* reference,
                                       hvqEncLayerConfig* long_term,
                                       const int32_t* reset_request) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (temporal == nullptr || reference == nullptr || long_term == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  const int lt_mode = long_term->ltr_enabled == 1;
  const int max_idx = long_term->ltr_count_minus1;
  // Refused settings change nothing.
  if (reference->num_ref_frames < max_idx + 1) return HVQ_FAIL(kEncRefLongTerm);
  if (lt_mode && max_idx < 0) return HVQ_FAIL(kEncRefLongTerm);
  if (max_idx + 1 > 16) return HVQ_FAIL(kEncRefLongTerm);
  // Compared with the mode that Mark stored for the previous frame; a switch either way restarts
  // the interval count and withdraws the exported list.
  if (lt_mode != prev_lt_mode_) {
    frames_since_lt_ = 0;
    for (auto& e : export_) e = {};
    export_count_ = 0;
    long_term->ltr_list_count = 0;
  }
  refresh_flag_ = lt_mode && long_term->recovery_tid != 0;
  // Must be worked out before lt_index_count_ is overwritten below, since it compares the new
  // count with the old one.
  shrink_flag_ = (max_idx + 1) < lt_index_count_;
  temporal_ = temporal;
  reference_ = reference;
  long_term_ = long_term;
  reset_request_ = reset_request;
  temporal_layers_ = static_cast<uint8_t>(temporal->temporal_layers);
  adjust_mode_ = static_cast<uint8_t>(temporal->temporal_rates_given);
  lt_index_count_ = max_idx + 1;
  // With a hint the highest index is set apart: for a count of 4, ChooseNextLongTermIndex searches
  // 0 to 2 and index 3 is hint_limit_.
  if (hint_ != nullptr) hint_limit_ = max_idx;
  room_pic_num_ = -1;
  room_written_ = 0;
  // An IDR empties the lists in Mark, so there is nothing to retire.
  if (current_->frame_type == 2) return 0;
  if (refresh_flag_) {
    ExpireLongTerm();
  } else if (!shrink_flag_) {
    return 0;
  }
  if (shrink_flag_) DropExcessLongTerm();
  if (lt_mode && NeedNewLongTermIndex()) ChooseNextLongTermIndex();
  return 0;
}

// Kind 1 makes MarkIdr store the picture as long-term, kind 0 as short-term. With a hint present,
// bit 8 of its flags has to ask for it.
hvq::Result hvqCEncReflist::IdrMarkingKind() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const int lt_mode = long_term_ != nullptr && long_term_->ltr_enabled == 1;
  const int kind = lt_mode && (hint_ == nullptr || (hint_->flags & 8)) ? 1 : 0;
  current_->marking_kind = static_cast<uint8_t>(kind);
  if (kind) frames_since_lt_ = 0;
  return 0;
}

hvq::Result hvqCEncReflist::SkipMarkingKind() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  current_->marking_kind = 0;
  return 0;
}

// Chooses how a P frame will be stored: 0 short-term, 1 long-term, 2 long-term while also
// predicting from long-term pictures alone. Kind 2 wins over the others because a refresh was
// requested.
hvq::Result hvqCEncReflist::ChooseMarkingP() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const int lt_mode = long_term_ != nullptr && long_term_->ltr_enabled == 1;
  uint8_t kind = 0;
  if (refresh_flag_) {
    kind = 2;
  } else if (lt_mode && hint_ != nullptr) {
    if ((!hint_->has_decoded || !hint_->decoded_valid) &&
        ((hint_->flags & 8) || !hint_->has_commands())) {
      kind = 1;
    }
  } else if (lt_mode) {
    // Only the lowest temporal layer is stored this way. It happens when the interval has run out,
    // but also for each such frame while fewer pictures are held than indexes are allowed.
    if (current_->temporal_id == 0 &&
        (frames_since_lt_ >= long_term_->ltr_interval || n_l_ < lt_index_count_ ||
         shrink_flag_)) {
      kind = 1;
    }
  }
  // Mark adds 1 after each frame, so with an interval of 30 the count reads 30 again at the
  // thirtieth frame from here.
  if (kind != 0) frames_since_lt_ = 0;
  current_->marking_kind = kind;
  return 0;
}

bool hvqCEncReflist::IsShortTerm(const hvqCYuvPicture* p) const {
  for (int i = 0; i < n_s_; ++i) {
    if (short_[i] == p) return true;
  }
  return false;
}

// Being in the long-term list is not enough: a picture whose flag was cleared stays there until
// its index is reused or removed, but may not be predicted from.
bool hvqCEncReflist::IsUsableLongTerm(const hvqCYuvPicture* p) const {
  for (int i = 0; i < n_l_; ++i) {
    if (long_[i] != p) continue;
    const int idx = p->long_term_frame_idx;
    return idx >= 0 && idx < 16 && lt_flags_[idx] != 0;
  }
  return false;
}

bool hvqCEncReflist::UsableLongTermUpTo(int tid) const {
  for (int i = 0; i < n_l_; ++i) {
    const hvqCYuvPicture* p = long_[i];
    const int idx = p->long_term_frame_idx;
    if (idx >= 0 && idx < 16 && lt_flags_[idx] && p->temporal_id <= tid) return true;
  }
  return false;
}

// Changes the type or temporal layer of a P frame whose planned storage or prediction would
// otherwise go wrong. Frames steered by a hint are left alone.
hvq::Result hvqCEncReflist::AdjustFrameType(int is_reference) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  hvqCYuvPicture* c = current_;
  if ((c->frame_type != 0 && c->frame_type != 4) || hint_ != nullptr) return 0;
  const int tid = c->temporal_id;
  if (c->marking_kind == 0) {
    if (!is_reference || adjust_mode_ != 1) return 0;
    // Nothing needs adjusting while there is room, or while a usable long-term picture can serve
    // this layer.
    if (n_s_ < num_ref_frames_ - n_l_ || n_s_ == 0 || UsableLongTermUpTo(tid)) return 0;
    int per_tid[256] = {};
    for (int i = 0; i < n_s_; ++i) {
      if (short_[i]->temporal_id <= tid) ++per_tid[short_[i]->temporal_id];
    }
    const int last = short_[n_s_ - 1]->temporal_id;
    // The last short-term entry is the one given up first when room is needed. If it is the sole
    // picture of a lower layer, this frame takes over that layer: with layers 2, 1, 0 held and a
    // frame of layer 2, the frame becomes layer 0.
    if (last < tid && per_tid[last] == 1) {
      c->frame_type = 0;
      c->temporal_id = static_cast<uint8_t>(last);
    }
    return 0;
  }
  // Without a usable long-term picture the frame becomes an IDR. Its marking kind stays non-zero,
  // so MarkIdr stores it as long-term.
  if (!UsableLongTermUpTo(tid)) {
    c->frame_type = 2;
    c->temporal_id = 0;
  }
  return 0;
}

// Puts the short-term pictures first and the long-term ones from position n_s_ on;
// SelectReferences tells the two apart by that position. No references, or more than allowed, is
// an error and leaves the list empty.
hvq::Result hvqCEncReflist::BuildList0() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  list0_size_ = 0;
  const int total = n_s_ + n_l_;
  if (total == 0 || total > num_ref_frames_ || total > kEncRefMaxList) {
    return HVQ_FAIL(kEncRefMissing);
  }
  list0_short_start_ = 0;
  list0_short_size_ = BuildShortTermPart(short_, list0_, current_->frame_num, n_s_);
  list0_long_start_ = n_s_;
  list0_long_size_ = BuildLongTermPart(list0_ + n_s_, long_, n_l_);
  list0_size_ = total;
  return 0;
}

// Picks one reference from list 0. With a hint it is the acknowledged picture; otherwise it is the
// most recent picture that the temporal layer and the marking kind permit.
hvq::Result hvqCEncReflist::SelectReferences() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  selection_count_ = 0;
  if (hint_ != nullptr) {
    if (list0_size_ == 0) return HVQ_FAIL(kEncRefMissing);
    int chosen = -1;
    for (int i = 0; i < list0_size_ && chosen < 0; ++i) {
      if (list0_[i]->frame_id == hint_->ack_id) chosen = i;
    }
    hint_->not_found = chosen < 0;
    // When the acknowledged picture is no longer held, the newest one is used and not_found tells
    // the hint's owner. Ids go through UnwrapFrameId because raw 16-bit order breaks once they
    // pass 65535.
    if (chosen < 0) {
      const uint16_t cur = current_->frame_id;
      for (int i = 0; i < list0_size_; ++i) {
        if (chosen < 0 || UnwrapFrameId(list0_[i]->frame_id, cur) >
                              UnwrapFrameId(list0_[chosen]->frame_id, cur)) {
          chosen = i;
        }
      }
    }
    selected_[0] = list0_[chosen];
    selection_[0] = IsShortTerm(list0_[chosen]) ? list0_[chosen]->pic_num
                                                 : list0_[chosen]->long_term_pic_num;
    selection_count_ = 1;
    return 0;
  }
  const int tid = current_->temporal_id;
  const int kind = current_->marking_kind;
  int best = -1;
  int32_t best_wrap = 0;
  for (int i = 0; i < list0_size_; ++i) {
    const hvqCYuvPicture* p = list0_[i];
    const bool is_short = i < list0_short_size_;
    if (is_short && kind == 2) continue;
    if (!is_short) {
      const int idx = p->long_term_frame_idx;
      if (idx < 0 || idx >= 16 || !lt_flags_[idx]) continue;
    }
    // A frame may not depend on a higher temporal layer, since a receiver may have dropped it.
    if (p->temporal_id > tid) continue;
    const int32_t wrap = FrameNumWrap(p);
    // The strict comparison lets the earlier list entry win a tie. With a maximum of 16 and
    // current number 1, candidates 15 and 0 compare as -1 and 0, so 0 wins.
    if (best < 0 || wrap > best_wrap) {
      best = i;
      best_wrap = wrap;
    }
  }
  if (best < 0) return HVQ_FAIL(kEncRefMissing);
  const hvqCYuvPicture* p = list0_[best];
  selection_[0] = best < list0_short_size_ ? p->pic_num : p->long_term_pic_num;
  // A long-term selection is told apart by its position in list 0's long-term part; keep the
  // picture itself for BuildModification.
  selection_count_ = 1;
  selected_[0] = list0_[best];
  return 0;
}

// Writes the H.264 list-modification commands that bring the selected reference to the front, and
// reorders list0_ in the same way. Call it after SelectReferences and before ReferenceFrameId.
hvq::Result hvqCEncReflist::BuildModification(hvqRefPicListModification* out) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  modification_out_ = out;
  out->ref_pic_list_modification_flag_l0 = 0;
  out->entries[0] = {3, 0, 0};
  const int explicit_count = reference_ != nullptr && reference_->rt_tools_c != 0;
  // A list of one picture needs no reordering; it is still written out when rt_tools_c is set.
  if (selection_count_ == 0 || (!explicit_count && list0_size_ < 2)) return 0;
  // One of the 64 entries is kept for the closing 3.
  if (selection_count_ + 1 > 64) return HVQ_FAIL(kEncRefMissing);
  int32_t pred = current_->frame_num;
  int n = 0;
  for (int i = 0; i < selection_count_; ++i) {
    hvqCYuvPicture* p = selected_[i];
    int at = -1;
    for (int j = 0; j < list0_size_; ++j) {
      if (list0_[j] == p) at = j;
    }
    if (at < 0) return HVQ_FAIL(kEncRefMissing);
    auto& e = out->entries[n];
    if (IsShortTerm(p)) {
      // Differences are coded minus 1 from a running prediction that starts at the current
      // frame_num. From 20 to picture 18 gives {0, 1}; a following picture 21 gives diff -3 and so
      // {1, 2}.
      const int32_t diff = pred - p->pic_num;
      if (diff > 0) {
        e = {0, diff - 1, 0};
      } else {
        int32_t v = -diff - 1;
        // The syntax cannot express a difference of 0, so a full max_frame_num is added instead,
        // which the decoder wraps back to the same number.
        if (v < 0) v = max_frame_num_ - 1;
        e = {1, v, 0};
      }
      pred = p->pic_num;
    } else if (p->is_long_term) {
      e = {2, 0, p->long_term_pic_num};
    } else {
      return HVQ_FAIL(kEncRefMissing);
    }
    ++n;
    // Mirrors the decoder's reordering so that list0_ stays equal to the list it will use.
    Move(list0_, at, i);
  }
  out->entries[n] = {3, 0, 0};
  out->ref_pic_list_modification_flag_l0 = 1;
  if (explicit_count) list0_size_ = selection_count_;
  return 0;
}

// An empty list gives 0, which is also a possible frame id, so the result alone does not tell the
// two apart.
hvq::Result hvqCEncReflist::ReferenceFrameId(uint16_t* out) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // After BuildModification the selected reference stands first: the picture the frame
  // actually predicts from.
  *out = list0_size_ > 0 ? list0_[0]->frame_id : 0;
  return 0;
}

// Appends one command and advances *n. The closing operation 0 is not counted; callers write it at
// entries[*n] when they are done.
hvq::Result hvqCEncReflist::AddMarkingEntry(hvqDecRefPicMarking* out, int* n, int op, int diff,
                                            int ltpn, int ltfi, int max_plus1) {
  // The record holds 64 entries, the last one for the closing operation 0.
  if (*n >= 63) return HVQ_FAIL(kEncRefMissing);
  out->entries[(*n)++] = {op, diff, ltpn, ltfi, max_plus1};
  return 0;
}

hvq::Result hvqCEncReflist::PrepareMarking(hvqDecRefPicMarking* out) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  marking_out_ = out;
  // An IDR carries no command list, only the flag saying whether it becomes a long-term picture.
  if (current_->frame_type == 2) {
    out->no_output_of_prior_pics_flag = 0;
    out->long_term_reference_flag = current_->marking_kind == 1 || current_->marking_kind == 2;
    out->adaptive_ref_pic_marking_mode_flag = 0;
    out->entries[0] = {0, 0, 0, 0, 0};
    return 0;
  }
  return BuildMarkingCommands(out);
}

// Writes the marking commands for a P frame and records what Mark must repeat. The picture lists
// are not changed here, but the hint path already updates index flags and the next index.
hvq::Result hvqCEncReflist::BuildMarkingCommands(hvqDecRefPicMarking* out) {
  out->no_output_of_prior_pics_flag = 0;
  out->long_term_reference_flag = 0;
  out->adaptive_ref_pic_marking_mode_flag = 0;
  out->entries[0] = {0, 0, 0, 0, 0};
  op4_written_ = 0;
  room_written_ = 0;
  room_pic_num_ = -1;
  hint_adaptive_ = 0;
  int n = 0;
  hvq::Result r = 0;
  if (hint_ != nullptr) {
    // Working counts follow what the hint commands will do to the lists, so the room check below
    // sees the state after them.
    work_short_ = n_s_;
    work_long_ = n_l_;
    hint_cmd_count_ = 0;
    for (int i = 0; i < 16; ++i) keep_[i] = i < n_s_ ? 1 : 0;
  }
  if (current_->marking_kind == 0) {
    // An empty list with the adaptive flag at 0 leaves the decoder to its sliding window.
    if (hint_ == nullptr || (hint_->has_decoded && hint_->decoded_valid)) return 0;
    if (!hint_->has_commands()) return HVQ_FAIL(kEncRefMissing);
    r = ApplyHintCommands(out, &n);
    if (hvq::Failed(r)) return r;
    if (n > 0) {
      out->entries[n] = {0, 0, 0, 0, 0};
      out->adaptive_ref_pic_marking_mode_flag = 1;
      hint_adaptive_ = 1;
    }
    return 0;
  }
  if (hint_ != nullptr && hint_->has_commands()) {
    r = ApplyHintCommands(out, &n);
    if (hvq::Failed(r)) return r;
    hint_adaptive_ = 1;
    if (hint_->limit < hint_limit_) current_lt_idx_ = hint_->limit;
  } else if (hint_ != nullptr) {
    current_lt_idx_ = hint_limit_;
  }
  // Storing under an index that is already held replaces that picture, so no other one has to make
  // room.
  const bool index_held = [&] {
    for (int i = 0; i < n_l_; ++i) {
      if (long_[i]->long_term_frame_idx == current_lt_idx_) return true;
    }
    return false;
  }();
  const int count_s = hint_ != nullptr ? work_short_ : n_s_;
  const int count_l = hint_ != nullptr ? work_long_ : n_l_;
  if (count_s + count_l >= num_ref_frames_ && !index_held) {
    const hvqCYuvPicture* victim = nullptr;
    if (hint_ == nullptr) {
      if (n_s_ == 0) return HVQ_FAIL(kEncRefMissing);
      victim = short_[n_s_ - 1];
    } else {
      int at = -1;
      for (int i = 0; i < n_s_ && i < list0_size_; ++i) {
        if (keep_[i]) at = i;
      }
      // Position 0 is refused as a victim: after BuildModification the front of the list is the
      // picture being predicted from.
      if (at <= 0) return HVQ_FAIL(kEncRefMissing);
      victim = list0_[at];
    }
    const int32_t wrap = FrameNumWrap(victim);
    // Operation 1 carries the picture number difference minus 1. With a maximum of 16, current
    // number 2 and a victim numbered 15, the wrapped number is -1 and the value is 2 + 1 - 1 = 2.
    r = AddMarkingEntry(out, &n, 1, current_->frame_num - wrap - 1, 0, 0, 0);
    if (hvq::Failed(r)) return r;
    room_written_ = 1;
    // MarkNonIdr finds the same picture again by this wrapped number.
    room_pic_num_ = wrap;
  }
  // Operation 4 declares how many indexes may be used and has to come before an index is assigned;
  // the hint path may have written it already, ahead of its first operation 3.
  if (!op4_written_) {
  r = AddMarkingEntry(out, &n, 4, 0, 0, 0, long_term_->ltr_count_minus1 + 1);
  if (hvq::Failed(r)) return r;
  op4_written_ = 1;
  }
  // Operation 6 stores the current picture under current_lt_idx_, the index that MarkNonIdr uses
  // as well, so it must not change in between.
  r = AddMarkingEntry(out, &n, 6, 0, 0, current_lt_idx_, 0);
  if (hvq::Failed(r)) return r;
  out->entries[n] = {0, 0, 0, 0, 0};
  out->adaptive_ref_pic_marking_mode_flag = 1;
  return 0;
}

// Updates the encoder's lists once the frame is coded. Frames that are not references leave the
// lists alone but still count towards the long-term interval.
hvq::Result hvqCEncReflist::Mark(int is_reference) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const int lt_mode = long_term_ != nullptr && long_term_->ltr_enabled == 1;
  hvq::Result r = 0;
  if (is_reference) {
    r = current_->frame_type == 2 ? MarkIdr() : MarkNonIdr();
    if (hvq::Failed(r)) return r;
    if (lt_mode) ExportLongTermInfo();
  }
  // The count stops at 255.
  if (lt_mode && frames_since_lt_ < 255) ++frames_since_lt_;
  prev_lt_mode_ = lt_mode;
  return 0;
}

// Empties the lists and stores the IDR as their only picture. Reset has put the index back to 0,
// the index that H.264 gives a long-term IDR.
hvq::Result hvqCEncReflist::MarkIdr() {
  hvq::Result r = Reset();
  if (hvq::Failed(r)) return r;
  if (current_->marking_kind == 0) {
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    current_->ref_state = kRefShortOrLong;
    last_max_lt_sent_ = -1;
    return 0;
  }
  // H.264 sets the highest index to 0 after a long-term IDR, so a later limit of 0 is no change
  // and a larger one is.
  last_max_lt_sent_ = 0;
  r = MarkCurrentLongTerm(current_lt_idx_);
  if (hvq::Failed(r)) return r;
  lt_flags_[current_lt_idx_] = 1;
  last_lt_assigned_ = current_lt_idx_;
  ChooseNextLongTermIndex();
  return 0;
}

// Repeats on the encoder's lists what BuildMarkingCommands wrote for the decoder; a difference in
// the result would make the two predict from different pictures.
hvq::Result hvqCEncReflist::MarkNonIdr() {
  if (current_->marking_kind == 0) {
    if (hint_ != nullptr && hint_adaptive_) {
      const hvq::Result r = ExecuteHintCommands();
      if (hvq::Failed(r)) return r;
    }
    current_->long_term_frame_idx = 0;
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    return 0;
  }
  // What the written commands remove, in their order: operation 1 first.
  if (room_written_) {
    for (int i = 0; i < n_s_; ++i) {
      if (FrameNumWrap(short_[i]) == room_pic_num_) {
        const hvq::Result r = RemoveShortAt(i, short_, &n_s_, n_l_);
        if (hvq::Failed(r)) return r;
        break;
      }
    }
    room_written_ = 0;
  }
  hvq::Result r = ApplyMaxLongTermIdx();
  if (hvq::Failed(r)) return r;
  if (hint_ != nullptr && hint_adaptive_) {
    r = ExecuteHintCommands();
    if (hvq::Failed(r)) return r;
  }
  const int idx = current_lt_idx_;
  r = MarkCurrentLongTerm(idx);
  if (hvq::Failed(r)) return r;
  lt_flags_[idx] = 1;
  last_lt_assigned_ = idx;
  ChooseNextLongTermIndex();
  return 0;
}

// Acts only when the limit differs from the last one applied. Going from 3 to 1 clears the flags
// of indexes 2 and 3 before their pictures leave the list, while their indexes can still be read
// from it.
hvq::Result hvqCEncReflist::ApplyMaxLongTermIdx() {
  const int max_idx = long_term_->ltr_count_minus1;
  if (max_idx == last_max_lt_sent_) return 0;
  last_max_lt_sent_ = max_idx;
  for (int i = 0; i < n_l_; ++i) {
    const int idx = long_[i]->long_term_frame_idx;
    if (idx > max_idx && idx < 16) lt_flags_[idx] = 0;
  }
  return RemoveAboveMaxLongTerm(&n_l_, long_, max_idx, short_);
}

// Gives up the last short-term picture if the buffer is full and the index is new. With 4
// references allowed, 3 short and 1 long at index 0, storing at index 1 removes one, storing at 0
// does not.
hvq::Result hvqCEncReflist::MarkCurrentLongTerm(int index) {
  bool held = false;
  for (int i = 0; i < n_l_; ++i) {
    if (long_[i]->long_term_frame_idx == index) held = true;
  }
  if (n_s_ + n_l_ >= num_ref_frames_ && !held) {
    if (n_s_ == 0) return HVQ_FAIL(kEncRefMissing);
    const hvq::Result r = RemoveShortAt(n_s_ - 1, short_, &n_s_, n_l_);
    if (hvq::Failed(r)) return r;
  }
  // Looked up after the removal, because that can shift positions in the short-term array.
  const int at = IndexInShort(current_);
  if (at < 0) return HVQ_FAIL(kEncRefMissing);
  MarkLongTerm(index, long_, &n_l_, short_, &n_s_, at);
  return 0;
}

// Goes through list 0 and turns the hint's two id sets into commands. Pictures in the first set
// stay as they are, short-term pictures in the second become long-term, and long-term pictures in
// neither are dropped unless their index is exempt.
hvq::Result hvqCEncReflist::ApplyHintCommands(hvqDecRefPicMarking* out, int* n) {
  const int max_idx = long_term_->ltr_count_minus1;
  for (int i = 0; i < list0_size_; ++i) {
    hvqCYuvPicture* p = list0_[i];
    bool in_a = false;
    int b_at = -1;
    for (int k = 0; k < hint_->a_count && k < 16; ++k) in_a |= hint_->a_ids[k] == p->frame_id;
    for (int k = 0; k < hint_->b_count && k < 16 && b_at < 0; ++k) {
      if (hint_->b_ids[k] == p->frame_id) b_at = k;
    }
    const bool is_long = !IsShortTerm(p);
    if (in_a) {
      if (is_long && p->frame_type != 2) return HVQ_FAIL(kEncRefHintDrop);
      continue;
    }
    hvq::Result r = 0;
    if (b_at >= 0) {
      if (is_long) {
        if (p->long_term_frame_idx == hint_->limit) return HVQ_FAIL(kEncRefMissing);
        continue;
      }
      int idx = hint_->b_idx[b_at];
      if (idx >= hint_->limit) idx = current_lt_idx_;
      if (idx < 0 || idx >= 16) return HVQ_FAIL(kEncRefMissing);
      // The index is marked as taken at once, so that the next conversion in this loop and the
      // current picture get another one if any is free.
      if (idx == current_lt_idx_) {
        lt_flags_[idx] = 1;
        ChooseNextLongTermIndex();
      }
      // A picture being converted may no longer serve as the short-term victim of operation 1.
      if (i < 16) keep_[i] = 0;
      --work_short_;
      ++work_long_;
      if (hint_cmd_count_ < 16) {
        hint_kinds_[hint_cmd_count_] = 3;
        hint_wraps_[hint_cmd_count_] = FrameNumWrap(p);
        hint_idx_[hint_cmd_count_++] = idx;
      }
      if (!op4_written_) {
        r = AddMarkingEntry(out, n, 4, 0, 0, 0, max_idx + 1);
        if (hvq::Failed(r)) return r;
        op4_written_ = 1;
      }
      r = AddMarkingEntry(out, n, 3, current_->frame_num - FrameNumWrap(p) - 1, 0, idx, 0);
      if (hvq::Failed(r)) return r;
      continue;
    }
    if (!is_long) continue;
    const int idx = p->long_term_frame_idx;
    if (idx >= max_idx || idx == hint_->limit) continue;
    if (idx >= 0 && idx < 16) lt_flags_[idx] = 0;
    if (hint_cmd_count_ < 16) {
      hint_kinds_[hint_cmd_count_] = 2;
      hint_wraps_[hint_cmd_count_] = 0;
      hint_idx_[hint_cmd_count_++] = idx;
    }
    --work_long_;
    // The command names the long-term picture number, while the replay uses the frame index
    // recorded above; for frame pictures H.264 gives both the same value.
    r = AddMarkingEntry(out, n, 2, 0, p->long_term_pic_num, 0, 0);
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

// Carries out the recorded hint commands in the order written, then clears the count so they
// cannot run twice.
hvq::Result hvqCEncReflist::ExecuteHintCommands() {
  for (int c = 0; c < hint_cmd_count_; ++c) {
    hvq::Result r = 0;
    if (hint_kinds_[c] == 1 || hint_kinds_[c] == 3) {
      int at = -1;
      // Pictures are found by wrapped number because each earlier command may have moved
      // positions.
      for (int i = 0; i < n_s_; ++i) {
        if (FrameNumWrap(short_[i]) == hint_wraps_[c]) at = i;
      }
      if (at < 0) return HVQ_FAIL(kEncRefMissing);
      if (hint_kinds_[c] == 1) {
        r = RemoveShortAt(at, short_, &n_s_, n_l_);
      } else {
        MarkLongTerm(hint_idx_[c], long_, &n_l_, short_, &n_s_, at);
      }
    } else if (hint_kinds_[c] == 2) {
      r = RemoveByLongTermPicNum(hint_idx_[c], long_, &n_l_, short_);
    }
    if (hvq::Failed(r)) return r;
  }
  hint_cmd_count_ = 0;
  return 0;
}

// Withdraws long-term pictures newer than the frame named in the recovery request. With frame 100
// named, a picture with id 96 stays usable and one with id 104 does not.
void hvqCEncReflist::ExpireLongTerm() {
  const uint16_t cur = current_->frame_id;
  const int32_t bound = UnwrapFrameId(long_term_->recovery_frame_num, cur);
  for (int i = 0; i < n_l_; ++i) {
    const hvqCYuvPicture* p = long_[i];
    const int idx = p->long_term_frame_idx;
    if (idx < 0 || idx >= 16 || !lt_flags_[idx]) continue;
    if (UnwrapFrameId(p->frame_id, cur) > bound) lt_flags_[idx] = 0;
  }
}

// Only the flags are cleared here; the pictures themselves leave the list in ApplyMaxLongTermIdx,
// when the lower limit is also sent.
void hvqCEncReflist::DropExcessLongTerm() {
  for (int i = 0; i < n_l_; ++i) {
    const int idx = long_[i]->long_term_frame_idx;
    if (idx >= lt_index_count_ && idx < 16) {
      lt_flags_[idx] = 0;
      if (idx == last_lt_assigned_) last_lt_assigned_ = -1;
    }
  }
}

// True when the next index lies beyond the allowed range, or is taken although fewer usable
// pictures are held than indexes allowed.
int hvqCEncReflist::NeedNewLongTermIndex() {
  if (current_lt_idx_ >= lt_index_count_) return 1;
  int set = 0;
  for (int i = 0; i < n_l_; ++i) {
    const int idx = long_[i]->long_term_frame_idx;
    if (idx >= 0 && idx < 16 && lt_flags_[idx]) ++set;
  }
  return set < lt_index_count_ && lt_flags_[current_lt_idx_] ? 1 : 0;
}

bool hvqCEncReflist::IsIndexFree(int index) const {
  return index >= 0 && index < 16 && lt_flags_[index] == 0;
}

// Prefers the lowest free index. When all are taken, the hint path reuses the index of the oldest
// picture and the normal path goes round in turn.
void hvqCEncReflist::ChooseNextLongTermIndex() {
  const int n = lt_index_count_ - (hint_ != nullptr ? 1 : 0);
  // No index to choose among (a hint limit of 0): the current one stays.
  if (n <= 0) return;
  for (int i = 0; i < n && i < 16; ++i) {
    if (IsIndexFree(i)) {
      current_lt_idx_ = i;
      return;
    }
  }
  if (hint_ != nullptr) {
    const uint16_t cur = current_->frame_id;
    const hvqCYuvPicture* oldest = nullptr;
    for (int i = 0; i < n_l_; ++i) {
      const hvqCYuvPicture* p = long_[i];
      // Skips the index set apart for the hint limit.
      if (p->long_term_frame_idx >= n) continue;
      if (oldest == nullptr || UnwrapFrameId(p->frame_id, cur) < UnwrapFrameId(oldest->frame_id, cur)) {
        oldest = p;
      }
    }
    if (oldest != nullptr) current_lt_idx_ = oldest->long_term_frame_idx;
    return;
  }
  int next = (current_lt_idx_ + 1) % n;
  // Steps over the index assigned last, so the newest long-term picture is not overwritten: with 3
  // indexes, current 0 and last 1, the result is 2.
  if (next == last_lt_assigned_ && n > 1) next = (next + 1) % n;
  current_lt_idx_ = next;
}

// Hands the usable long-term pictures to the configuration. ltr_list points into this object, so
// it is valid only while the object lives and changes with the next export.
void hvqCEncReflist::ExportLongTermInfo() {
  export_count_ = 0;
  for (int i = 0; i < n_l_ && export_count_ < 16; ++i) {
    const hvqCYuvPicture* p = long_[i];
    const int idx = p->long_term_frame_idx;
    if (idx < 0 || idx >= 16 || !lt_flags_[idx]) continue;
    export_[export_count_++] = {p->frame_id, p->temporal_id, 0};
  }
  if (long_term_ != nullptr) {
    long_term_->ltr_list = export_;
    long_term_->ltr_list_count = export_count_;
  }
}

// Takes the first picture behind the short-term references, which is why it has to follow Mark. A
// null slot means no picture is free, and then the current one stays.
hvq::Result hvqCEncReflist::NextFreePicture() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  hvqCYuvPicture* next = short_[n_s_];
  if (next == nullptr) return HVQ_FAIL(kEncRefMissing);
  ClearPicture(next);
  current_ = next;
  list0_size_ = 0;
  selection_count_ = 0;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

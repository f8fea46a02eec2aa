/*
 * Manages the encoder's source pictures as short-term and long-term references and derives from
 * them a list 0 for motion and screen analysis. Both lists draw on one picture pool: the first
 * n_s_ entries of short_ are references, and short_[n_s_] is the next picture to fill. For each
 * picture, AcquireSourcePicture claims the current one, BuildSourceList0 and TakeSelection set up
 * the candidates, MarkSourcePicture files the picture, and NextSourcePicture moves on. The
 * screen-content subclass adds a scene analyser and per-macroblock maps; its
 * PrepareScreenReferences uses them to settle the frame type, the long-term marking and the
 * references kept. It overrides the reset, clear, reorder and marking steps, so base-class code
 * also reaches the subclass state.
 */
#include "codec/encoder/enc_srclist.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#define HVQ_SITE_BASE 0xFC00

namespace ns_avc {

// A null pool or a screen_content other than 0 or 1 creates nothing and reports kObjectAlloc.
// CreateSourceTools is virtual and must run after construction, because a call from the base
// constructor would not reach the screen version.
hvqCEncSrclist* hvqCEncSrclist::Create(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag,
                                       int screen_content, uint32_t cpu_flags,
                                       hvq::Result* result) {
  hvqCEncSrclist* list = nullptr;
  if (pool != nullptr && screen_content == 0) {
    list = new (std::nothrow) hvqCEncSrclist(max_frame_num, pool, alloc_tag);
  } else if (pool != nullptr && screen_content == 1) {
    list = new (std::nothrow) hvqCScEncSrclist(max_frame_num, pool, alloc_tag, cpu_flags);
  }
  hvq::Result r = list ? list->CreateSourceTools() : HVQ_FAIL(hvq::kObjectAlloc);
  if (hvq::Failed(r)) {
    delete list;
    list = nullptr;
  }
  if (result) *result = r;
  return list;
}

hvqCEncSrclist::hvqCEncSrclist(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag)
    : alloc_tag_(alloc_tag), pool_(pool), max_frame_num_(max_frame_num) {
  hvqCPiclistoperator::max_frame_num = max_frame_num;
}

// Inside a base destructor virtual calls resolve to the base versions, which is why the screen
// subclass repeats both calls in its own destructor.
hvqCEncSrclist::~hvqCEncSrclist() {
  FreeSourcePictures();
  DestroySourceTools();
}

// Searches all picture_count_ entries and not just the first n_s_, because the current picture is
// not yet a short-term reference when it is marked.
int hvqCEncSrclist::IndexInShort(const hvqCYuvPicture* p) const {
  for (int i = 0; i < picture_count_; ++i) {
    if (short_[i] == p) return i;
  }
  return -1;
}

// Links a zeroed side record to each pool picture and starts with picture 0 as the current one. n,
// the reference limit, must be 1 to 16. Every failure after the pool is taken goes through
// FreeSourcePictures, so no half-built state remains.
hvq::Result hvqCEncSrclist::AllocSourcePictures(int n) {
  FreeSourcePictures();
  int count = 0;
  hvqCYuvPicture** pictures = pool_ != nullptr ? pool_->GetPictures(&count) : nullptr;
  if (pictures == nullptr || n < 1 || n > 16 || count < 1 || count > kSrcListEntries) {
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  num_ref_frames_ = n;
  // Set before the side records are made, so that FreeSourcePictures can unlink those already
  // attached if a later allocation fails.
  pictures_ = pictures;
  picture_count_ = count;
  capacity = count;
  max_refs = n;
  for (int i = 0; i < count; ++i) {
    void* block = std::aligned_alloc(32, sizeof(SourcePictureInfo));
    if (block == nullptr) {
      FreeSourcePictures();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
    std::memset(block, 0, sizeof(SourcePictureInfo));
    info_[i] = static_cast<SourcePictureInfo*>(block);
    pictures_[i]->side_info = info_[i];
  }
  current_ = pictures_[0];
  if (current_->IsLocked()) {
    FreeSourcePictures();
    return HVQ_FAIL(hvq::kLocked);
  }
  if (current_->allocator() == nullptr) {
    FreeSourcePictures();
    return HVQ_FAIL(hvq::kNullArg);
  }
  hvqCPiclistoperator::Reset(current_);
  initialised_ = 1;
  hvq::Result r = ResetSourceLists();
  if (hvq::Failed(r)) {
    FreeSourcePictures();
    return r;
  }
  ClearSourceList0();
  return 0;
}

// The pictures belong to the pool and are not freed, only the side records are. A picture's
// side_info is cleared only while it still points to this list's record. Calling it again on an
// empty list does nothing harmful.
void hvqCEncSrclist::FreeSourcePictures() {
  for (int i = 0; i < kSrcListEntries; ++i) {
    if (info_[i] == nullptr) continue;
    if (pictures_ != nullptr && i < picture_count_ && pictures_[i]->side_info == info_[i]) {
      pictures_[i]->side_info = nullptr;
    }
    std::free(info_[i]);
    info_[i] = nullptr;
  }
  pictures_ = nullptr;
  picture_count_ = 0;
  current_ = previous_ = nullptr;
  for (auto& p : short_) p = nullptr;
  for (auto& p : long_) p = nullptr;
  n_s_ = n_l_ = 0;
  list0_size_ = 0;
  initialised_ = 0;
}

hvq::Result hvqCEncSrclist::ResetSourceLists() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  for (int i = 0; i < kSrcListEntries; ++i) {
    // All pool pictures go into short_ first, then ReleaseAllExcept works on the full set with
    // only the current picture exempt.
    short_[i] = i < picture_count_ ? pictures_[i] : nullptr;
    long_[i] = nullptr;
  }
  n_l_ = 0;
  const hvq::Result r = ReleaseAllExcept(current_, short_, &n_s_, long_, &n_l_);
  for (auto& f : lt_flags_) f = 0;
  // -1 stands for no long-term index allowed, so the next long-term marking with a maximum of 0 or
  // more runs the pruning again.
  last_max_lt_ = -1;
  // A marking in progress loses its requested index here, so a long-term picture marked straight
  // after a reset gets index 0.
  current_lt_idx_ = 0;
  previous_ = nullptr;
  return r;
}

void hvqCEncSrclist::ClearSourceList0() {
  for (auto& p : list0_) p = nullptr;
  list0_size_ = list0_short_size_ = list0_long_size_ = 0;
}

// Keeps the two configuration pointers without copying, so both layers' settings must stay alive
// while pictures are prepared and marked.
void hvqCEncSrclist::SetFrameSettings(const hvqEncLayerConfig* reference,
                                      const hvqEncLayerConfig* long_term, int32_t reset_request,
                                      uint8_t temporal_layers) {
  reference_ = reference;
  long_term_ = long_term;
  reset_request_ = reset_request;
  temporal_layers_ = temporal_layers;
}

// Replaces any operations still waiting. Entries beyond the sixteenth are dropped, and a null
// array leaves none.
void hvqCEncSrclist::SetOperations(const hvqSrcMarkingOp* ops, int count) {
  op_count_ = 0;
  for (int i = 0; i < count && i < 16 && ops != nullptr; ++i) ops_[op_count_++] = ops[i];
}

hvq::Result hvqCEncSrclist::AcquireSourcePicture(hvqCYuvPicture** out) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (current_->ref_state != kRefFree) return HVQ_FAIL(kEncRefMissing);
  const hvq::Result r = MarkCurrent(current_);
  if (hvq::Failed(r)) return r;
  *out = current_;
  return 0;
}

// The index is a position in long_, not a long_term_frame_idx.
hvq::Result hvqCEncSrclist::GetLongTermSourcePicture(int index, hvqCYuvPicture** out) const {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (index < 0 || index >= n_l_) return HVQ_FAIL(kEncRefMissing);
  *out = long_[index];
  return 0;
}

// Puts the short-term pictures first and the long-term ones directly behind: with two short-term
// and one long-term picture, positions 0 and 1 are short-term and position 2 is long-term. It
// fails when there is no reference at all or more than num_ref_frames_, so an intra picture
// without references must not depend on its success.
hvq::Result hvqCEncSrclist::BuildSourceList0() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  ClearSourceList0();
  const int total = n_s_ + n_l_;
  if (total == 0 || total > num_ref_frames_ || total > 16) return HVQ_FAIL(kEncRefMissing);
  list0_short_size_ = BuildShortTermPart(short_, list0_, current_->frame_num, n_s_);
  list0_long_size_ = BuildLongTermPart(list0_ + n_s_, long_, n_l_);
  list0_size_ = total;
  return 0;
}

// Records the chosen frame numbers and brings those pictures to the front of list 0. With
// rt_tools_c set, the list is also cut to exactly count entries, so a count of 0 empties it.
// Without it, a list of fewer than two entries is left alone and its frame numbers are not
// checked.
hvq::Result hvqCEncSrclist::TakeSelection(int count, const int32_t* frame_nums) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (count < 0 || count > 16 || (count > 0 && frame_nums == nullptr)) {
    return HVQ_FAIL(kEncRefMissing);
  }
  // Must be stored before the reorder, which takes its count from this member and not from an
  // argument.
  selection_count_ = count;
  for (int i = 0; i < count; ++i) selection_copy_[i] = frame_nums[i];
  selection_ = selection_copy_;
  const int explicit_count = reference_ != nullptr && reference_->rt_tools_c != 0;
  if (count > 0 && (explicit_count || list0_size_ >= 2)) {
    const hvq::Result r = ReorderSourceList0(selection_copy_);
    if (hvq::Failed(r)) return r;
  }
  if (explicit_count) list0_size_ = count;
  return 0;
}

// Brings the pictures with the given frame numbers to positions 0, 1 and so on. With list frame
// numbers 7, 6, 5, 4 and the request 5, 7, the list then starts with 5, 7. Each search begins at
// position i, so placed entries are not found again and a repeated number needs a second picture
// carrying it. Moves made before a failure are not undone. The limit must not exceed the filled
// entries, since each one is dereferenced.
hvq::Result hvqCEncSrclist::MoveToPositions(const int32_t* frame_nums, int count, int limit) {
  for (int i = 0; i < count; ++i) {
    int at = -1;
    for (int j = i; j < limit && at < 0; ++j) {
      if (list0_[j]->frame_num == frame_nums[i]) at = j;
    }
    if (at < 0) return HVQ_FAIL(kEncRefMissing);
    Move(list0_, at, i);
  }
  return 0;
}

hvq::Result hvqCEncSrclist::ReorderSourceList0(const int32_t* frame_nums) {
  if (frame_nums == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return MoveToPositions(frame_nums, selection_count_, list0_size_);
}

// Applies the recorded marking operations in order. Kind 1 drops a short-term picture and accepts
// that it may already be gone; kind 2 drops a long-term one; kind 3 turns a short-term picture
// into a long-term one and fails when it is not there. The operations are cleared only after all
// succeed, so each set is applied once.
hvq::Result hvqCEncSrclist::RunOperations() {
  for (int i = 0; i < op_count_; ++i) {
    const hvqSrcMarkingOp& op = ops_[i];
    hvq::Result r = 0;
    if (op.kind == 1) {
      for (int j = 0; j < n_s_; ++j) {
        if (short_[j]->frame_num == op.frame_num) {
          r = RemoveShortAt(j, short_, &n_s_, n_l_);
          break;
        }
      }
    } else if (op.kind == 2) {
      // For kind 2 the long_term_idx field carries a long-term picture number, as
      // OperationsFromMarking fills it.
      r = RemoveByLongTermPicNum(op.long_term_idx, long_, &n_l_, short_);
    } else if (op.kind == 3) {
      int at = -1;
      for (int j = 0; j < n_s_; ++j) {
        if (short_[j]->frame_num == op.frame_num) at = j;
      }
      if (at < 0) return HVQ_FAIL(kEncRefHintDrop);
      MarkLongTerm(op.long_term_idx, long_, &n_l_, short_, &n_s_, at);
    }
    if (hvq::Failed(r)) return r;
  }
  op_count_ = 0;
  return 0;
}

// Gives the current picture the long-term index. When the lists are full and no picture holds that
// index, the last short-term entry makes room: with a limit of 3, two short-term and one long-term
// picture, short_[1] goes. If only long-term pictures fill the lists, it fails.
hvq::Result hvqCEncSrclist::MarkSourceLongTerm(int index) {
  bool held = false;
  for (int i = 0; i < n_l_; ++i) held |= long_[i]->long_term_frame_idx == index;
  if (n_s_ + n_l_ >= num_ref_frames_ && !held) {
    if (n_s_ == 0) return HVQ_FAIL(kEncRefMissing);
    const hvq::Result r = RemoveShortAt(n_s_ - 1, short_, &n_s_, n_l_);
    if (hvq::Failed(r)) return r;
  }
  // Looked up after the removal above, which can change positions in short_.
  const int at = IndexInShort(current_);
  if (at < 0) return HVQ_FAIL(kEncRefMissing);
  MarkLongTerm(index, long_, &n_l_, short_, &n_s_, at);
  return 0;
}

hvq::Result hvqCEncSrclist::MarkSourcePicture(int is_reference, int long_term_idx,
                                              const uint8_t* long_term_flags,
                                              int /*drop_frame_num*/,
                                              const uint8_t* /*keep_flags*/) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  current_lt_idx_ = long_term_idx;
  if (long_term_flags != nullptr) std::memcpy(lt_flags_, long_term_flags, sizeof(lt_flags_));
  hvq::Result r = 0;
  if (!is_reference) {
    // Parked after the short-term pictures, kept aside from the references.
    const int at = IndexInShort(current_);
    // Position n_s_ is where NextSourcePicture looks, so the parked picture is the next one to be
    // reused and n_s_ stays as it is.
    if (at >= 0 && at != n_s_) Move(short_, at, n_s_);
    SetState(current_, kRefEncoder);
    current_->is_long_term = 0;
  } else if (current_->frame_type == 2) {
    // An IDR picture empties the lists: a long-term IDR picture holds index 0.
    r = ResetSourceLists();
    if (hvq::Succeeded(r)) {
      if (current_->marking_kind == 0) {
        AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
      } else {
        // The reset left this at -1. An IDR picture kept as long-term allows index 0 only, so a
        // following picture with the same maximum skips the pruning.
        last_max_lt_ = 0;
        r = MarkSourceLongTerm(current_lt_idx_);
      }
    }
  } else {
    r = MarkSourceNonIdr();
  }
  if (hvq::Failed(r)) return r;
  previous_ = current_;
  return 0;
}

// For a long-term picture, entries above the new maximum index are pruned before the recorded
// operations run, and only when the maximum has changed. Without a long-term configuration the
// maximum is -1.
hvq::Result hvqCEncSrclist::MarkSourceNonIdr() {
  hvq::Result r = 0;
  if (current_->marking_kind == 0) {
    r = RunOperations();
    if (hvq::Failed(r)) return r;
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    return 0;
  }
  const int max_idx = long_term_ != nullptr ? long_term_->ltr_count_minus1 : -1;
  if (max_idx != last_max_lt_) {
    last_max_lt_ = max_idx;
    r = RemoveAboveMaxLongTerm(&n_l_, long_, max_idx, short_);
    if (hvq::Failed(r)) return r;
  }
  r = RunOperations();
  if (hvq::Failed(r)) return r;
  return MarkSourceLongTerm(current_lt_idx_);
}

// Takes the first picture behind the short-term references as the new current one, so the current
// picture must have been marked before. Fails when that slot is empty.
hvq::Result hvqCEncSrclist::NextSourcePicture() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  hvqCYuvPicture* next = short_[n_s_];
  if (next == nullptr) return HVQ_FAIL(kEncRefMissing);
  // A parked non-reference picture stays the previous picture until it is reused.
  hvqCPiclistoperator::Reset(next);
  if (next == previous_) previous_ = nullptr;
  current_ = next;
  ClearSourceList0();
  return 0;
}

hvqCScEncSrclist::hvqCScEncSrclist(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag,
                                   uint32_t cpu_flags)
    : hvqCEncSrclist(max_frame_num, pool, alloc_tag), cpu_flags_(cpu_flags) {}

// The maps and the analyser must go while this subclass is still whole; the base destructor then
// finds everything already freed.
hvqCScEncSrclist::~hvqCScEncSrclist() {
  FreeSourcePictures();
  DestroySourceTools();
}

hvq::Result hvqCScEncSrclist::CreateSourceTools() {
  DestroySourceTools();
  return hvqCEncSceneAnalyze::Create(&scene_, static_cast<uint32_t>(alloc_tag_), cpu_flags_);
}

void hvqCScEncSrclist::DestroySourceTools() {
  delete scene_;
  scene_ = nullptr;
}

// Uses the content word and the multi-reference choice left by PrepareScreenReferences, so it
// belongs after that call for the same picture.
hvq::Result hvqCScEncSrclist::EndSceneFrame(int a) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (scene_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return scene_->EndFrame(a, content_word_, multi_choice_);
}

// The change maps are unlinked from the side records, so it must run before those records are
// freed.
void hvqCScEncSrclist::FreeMaps() {
  for (int i = 0; i < kSrcListEntries; ++i) {
    if (info_[i] != nullptr && info_[i]->change_map == change_maps_[i]) {
      info_[i]->change_map = nullptr;
    }
    std::free(change_maps_[i]);
    change_maps_[i] = nullptr;
  }
  std::free(block_map_);
  std::free(block_mv_);
  std::free(block_ref_);
  block_map_ = block_ref_ = nullptr;
  block_mv_ = nullptr;
  block_map_size_ = block_mv_size_ = block_ref_size_ = 0;
  mb_count_ = 0;
}

void hvqCScEncSrclist::FreeSourcePictures() {
  FreeMaps();
  if (scene_ != nullptr) scene_->Release();
  hvqCEncSrclist::FreeSourcePictures();
}

// Builds the base state first, then the analyser and the maps. The base call already reaches the
// overridden reset and clear, at a time when no map exists yet, so those tolerate null maps and a
// zero macroblock count.
hvq::Result hvqCScEncSrclist::AllocSourcePictures(int n) {
  FreeMaps();
  hvq::Result r = hvqCEncSrclist::AllocSourcePictures(n);
  if (hvq::Failed(r)) return r;
  // Counts whole macroblocks only: 1920x1088 gives 120 * 68 = 8160. A side below 16 gives 0 and is
  // refused.
  const int m = (pool_->width() >> 4) * (pool_->height() >> 4);
  if (m <= 0) {
    FreeSourcePictures();
    return HVQ_FAIL(hvq::kSize);
  }
  if (scene_ == nullptr) {
    FreeSourcePictures();
    return HVQ_FAIL(hvq::kNullArg);
  }
  r = scene_->Init(pool_->width(), pool_->height());
  if (hvq::Failed(r)) {
    FreeSourcePictures();
    return r;
  }
  mb_count_ = m;
  block_map_ = static_cast<uint8_t*>(std::calloc(m, 1));
  // Four bytes per macroblock: two 16-bit vector components, at 2 * mb and 2 * mb + 1.
  block_mv_ = static_cast<int16_t*>(std::calloc(m, 4));
  block_ref_ = static_cast<uint8_t*>(std::calloc(m, 1));
  bool ok = block_map_ && block_mv_ && block_ref_;
  for (int i = 0; i < picture_count_ && ok; ++i) {
    change_maps_[i] = static_cast<uint8_t*>(std::calloc(m, 1));
    ok = change_maps_[i] != nullptr;
    if (ok) info_[i]->change_map = change_maps_[i];
  }
  if (!ok) {
    FreeSourcePictures();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  block_map_size_ = m;
  block_mv_size_ = 4 * m;
  block_ref_size_ = m;
  return 0;
}

// Old change maps and static counts describe pictures that are no longer references, so they are
// cleared along with the lists.
hvq::Result hvqCScEncSrclist::ResetSourceLists() {
  const hvq::Result r = hvqCEncSrclist::ResetSourceLists();
  for (int i = 0; i < picture_count_; ++i) {
    if (info_[i] == nullptr) continue;
    if (info_[i]->change_map != nullptr && mb_count_ > 0) {
      std::memset(info_[i]->change_map, 0, mb_count_);
    }
    info_[i]->unchanged_count = 0;
    info_[i]->mostly_static = 0;
  }
  return r;
}

void hvqCScEncSrclist::ClearSourceList0() {
  hvqCEncSrclist::ClearSourceList0();
  if (block_map_) std::memset(block_map_, 0, block_map_size_);
  if (block_mv_) std::memset(block_mv_, 0, block_mv_size_);
  if (block_ref_) std::memset(block_ref_, 0, block_ref_size_);
}

// The unselected entries stay in the list, but with their counts at zero and mostly_static off
// FindLongTermUpdate passes over them.
hvq::Result hvqCScEncSrclist::ReorderSourceList0(const int32_t* frame_nums) {
  const hvq::Result r = hvqCEncSrclist::ReorderSourceList0(frame_nums);
  if (hvq::Failed(r)) return r;
  // Entries after the selection take no part in the analysis.
  for (int i = selection_count_; i < list0_size_; ++i) {
    SourcePictureInfo* info = Info(list0_[i]);
    if (info == nullptr) continue;
    if (info->change_map != nullptr) std::memset(info->change_map, 0, mb_count_);
    info->unchanged_count = 0;
    info->mostly_static = 0;
  }
  return 0;
}

hvq::Result hvqCScEncSrclist::MarkSourcePicture(int is_reference, int long_term_idx,
                                                const uint8_t* long_term_flags,
                                                int drop_frame_num, const uint8_t* keep_flags) {
  drop_frame_num_ = drop_frame_num;
  // Without flags every temporal layer is kept. Layers 4 and above share the last flag.
  for (int t = 0; t < 5; ++t) keep_flags_[t] = keep_flags != nullptr ? keep_flags[t] : 1;
  return hvqCEncSrclist::MarkSourcePicture(is_reference, long_term_idx, long_term_flags,
                                           drop_frame_num, keep_flags);
}

// Applies the recorded operations first and then the layer rules: short-term pictures in layers
// whose keep flag is off are dropped. A short-term picture may also drop the one named by
// drop_frame_num_, where a negative number means none. A long-term picture instead goes through
// the reset request, the maximum index and the per-index flags.
hvq::Result hvqCScEncSrclist::MarkSourceNonIdr() {
  const int t = current_->temporal_id < 5 ? current_->temporal_id : 4;
  hvq::Result r = 0;
  auto drop_cleared_layers = [&]() -> hvq::Result {
    // i advances only past a kept picture; after a removal the same position is checked again.
    for (int i = 0; i < n_s_;) {
      const int layer = short_[i]->temporal_id < 5 ? short_[i]->temporal_id : 4;
      if (!keep_flags_[layer]) {
        const hvq::Result e = RemoveShortAt(i, short_, &n_s_, n_l_);
        if (hvq::Failed(e)) return e;
      } else {
        ++i;
      }
    }
    return 0;
  };
  // The reference lists' recorded operations are what the decoder carried out; the layer
  // rules below then find nothing more to remove where the two agree.
  r = RunOperations();
  if (hvq::Failed(r)) return r;
  if (current_->marking_kind == 0) {
    r = drop_cleared_layers();
    if (hvq::Failed(r)) return r;
    if (drop_frame_num_ >= 0 && keep_flags_[t]) {
      for (int i = 0; i < n_s_; ++i) {
        if (short_[i]->frame_num == drop_frame_num_) {
          r = RemoveShortAt(i, short_, &n_s_, n_l_);
          break;
        }
      }
      if (hvq::Failed(r)) return r;
    }
    AddAsShortTerm(IndexInShort(current_), short_, n_l_, &n_s_);
    return 0;
  }
  if (reset_request_ == 2) {
    // This also zeroes the requested long-term index and the per-index flags, so the current
    // picture is then stored at index 0.
    r = ResetSourceLists();
    if (hvq::Failed(r)) return r;
  }
  const int max_idx = long_term_ != nullptr ? long_term_->ltr_count_minus1 : -1;
  if (max_idx != last_max_lt_) {
    last_max_lt_ = max_idx;
    r = RemoveAboveMaxLongTerm(&n_l_, long_, max_idx, short_);
    if (hvq::Failed(r)) return r;
  }
  r = drop_cleared_layers();
  if (hvq::Failed(r)) return r;
  if (current_->marking_kind == 2) {
    for (int i = 0; i < n_l_;) {
      const int idx = long_[i]->long_term_frame_idx;
      // A zero flag means the index is given up. Indices outside 0 to 15 have no flag and stay.
      if (idx >= 0 && idx < 16 && !lt_flags_[idx]) {
        r = RemoveByLongTermPicNum(long_[i]->long_term_pic_num, long_, &n_l_, short_);
        if (hvq::Failed(r)) return r;
      } else {
        ++i;
      }
    }
  }
  return MarkSourceLongTerm(current_lt_idx_);
}

// Settles the current picture's frame type, marking and references from the scene analysis. Types
// 2 and 3 return untouched, and type 4 gets maps that say everything is unchanged. With no
// selected reference, layer 0 becomes type 2 and higher layers type 3. Otherwise the result comes
// either from the single-reference path or, with multi_ref, from ChooseReferences.
hvq::Result hvqCScEncSrclist::PrepareScreenReferences(const hvqEncScreenAnalysis* screen_record,
                                                      int content_word, int scene_cut,
                                                      const uint8_t* lt_flags, int base_lt,
                                                      int multi_ref, int frames_since_lt) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (scene_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  multi_choice_ = multi_ref ? 1 : 0;
  content_word_ = content_word;
  update_flag_ = 0;
  hvqCYuvPicture* c = current_;
  hvq::Result r = scene_->SetFrame(temporal_layers_, c, long_term_, screen_record);
  if (hvq::Failed(r)) return r;
  // The marking kind can change below; this earlier value tells a long-term mark requested
  // beforehand from one made during this call.
  const int saved_kind = c->marking_kind;
  const int lt_mode = long_term_ != nullptr && long_term_->ltr_enabled == 1;
  SourcePictureInfo* info = static_cast<SourcePictureInfo*>(c->side_info);
  switch (c->frame_type) {
    case 2:
    case 3:
      return 0;
    case 4:
      // A skip picture repeats its reference: nothing changed anywhere.
      if (info != nullptr && info->change_map != nullptr) {
        std::memset(info->change_map, 1, mb_count_);
        info->unchanged_count = mb_count_;
        std::memcpy(block_map_, info->change_map, mb_count_);
      }
      std::memset(block_mv_, 0, block_mv_size_);
      std::memset(block_ref_, 0, block_ref_size_);
      return 0;
    default:
      break;
  }
  if (selection_count_ == 0) {
    if (c->temporal_id == 0) {
      c->frame_type = 2;
    } else {
      c->frame_type = 3;
      std::memset(block_map_, 0, block_map_size_);
      std::memset(block_ref_, 0, block_ref_size_);
    }
    if (lt_mode && saved_kind == 0) c->marking_kind = 1;
    return 0;
  }
  // Which macroblocks each reference holds unchanged; the picture may become an I picture and
  // a long-term reference.
  r = scene_->Analyse(list0_, block_mv_,
                      selection_count_ < list0_size_ ? selection_count_ : list0_size_);
  if (hvq::Failed(r)) return r;
  // An intra result on this content goes to the single-reference path, where scene_cut alone
  // decides between type 3 and type 0.
  if (c->frame_type == 3 && content_word == 1) multi_choice_ = 0;
  if (!multi_choice_) {
    if (scene_cut) {
      c->frame_type = 3;
      if (lt_mode && saved_kind == 0) c->marking_kind = 1;
      std::memset(block_map_, 0, block_map_size_);
      std::memset(block_ref_, 0, block_ref_size_);
    } else {
      c->frame_type = 0;
      // A layer 0 picture becomes long-term once the interval has passed, and then predicts from
      // the nearest long-term reference. Otherwise only the first list entry is kept.
      if (lt_mode && saved_kind == 0 && c->temporal_id == 0 &&
          frames_since_lt >= long_term_->ltr_interval) {
        c->marking_kind = 1;
        r = ChooseNearestReference();
      } else {
        selection_count_ = 1;
      }
      if (hvq::Succeeded(r)) BuildReferenceMaps();
    }
  } else if (c->frame_type == 0) {
    r = ChooseReferences(saved_kind);
    if (hvq::Succeeded(r)) BuildReferenceMaps();
  }
  if (hvq::Failed(r)) return r;
  // Runs before the list is cut below, because it looks through the whole of list 0 and not just
  // the chosen references.
  if (saved_kind == 0) FindLongTermUpdate(lt_flags, base_lt);
  if (c->frame_type == 0 && reference_ != nullptr && reference_->rt_tools_c) {
    list0_size_ = selection_count_;
  }
  return 0;
}

// Frame numbers wrap at max_frame_num_: with a maximum of 16, a current number of 2 and a
// reference at 14 give -12 + 16 = 4.
int hvqCScEncSrclist::Distance(const hvqCYuvPicture* p) const {
  int d = current_->frame_num - p->frame_num;
  if (d < 0) d += max_frame_num_;
  return d;
}

// Moves entries without the clearing done by ReorderSourceList0, since NarrowSelection may still
// pick an entry that was left out and needs its change map.
hvq::Result hvqCScEncSrclist::ReorderToSelection() {
  return MoveToPositions(selection_copy_, selection_count_, list0_size_);
}

// Reduces the selection to the long-term candidate with the smallest frame distance, or to entry 0
// when none is long-term. The first of equally near candidates wins.
hvq::Result hvqCScEncSrclist::ChooseNearestReference() {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (list0_size_ == 0) return HVQ_FAIL(kEncRefMissing);
  int candidates = 0, best = -1;
  for (int i = 0; i < selection_count_ && i < list0_size_; ++i) {
    if (!list0_[i]->is_long_term) continue;
    ++candidates;
    if (best < 0 || Distance(list0_[i]) < Distance(list0_[best])) best = i;
  }
  // The one long-term candidate is already the whole selection: nothing changes.
  if (candidates == 1 && selection_count_ == 1) return 0;
  if (best < 0) best = 0;
  selection_count_ = 1;
  selection_copy_[0] = list0_[best]->frame_num;
  Move(list0_, best, 0);
  return 0;
}

// Picks references one at a time, weighing unchanged macroblocks against frame distance, then
// reorders list 0 to match. A picture that has just become long-term considers long-term
// candidates only. With single_ref_used one reference is chosen.
hvq::Result hvqCScEncSrclist::ChooseReferences(int saved_kind) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  const bool long_case = current_->marking_kind == 1 && saved_kind == 0;
  int count = selection_count_ < list0_size_ ? selection_count_ : list0_size_;
  hvqCYuvPicture* cands[16];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (long_case && !list0_[i]->is_long_term) continue;
    cands[n++] = list0_[i];
  }
  int want;
  if (reference_ != nullptr && reference_->single_ref_used) {
    want = 1;
  } else {
    want = long_case ? n : selection_count_;
  }
  if (want == 1 && selection_count_ == 1 && (!long_case || n == 1)) return 0;
  if (want > n) want = n;
  selection_count_ = 0;
  for (int pick = 0; pick < want; ++pick) {
    uint32_t best_count = 0;
    int best_distance = INT32_MAX;
    int best = 0;
    for (int i = 0; i < n; ++i) {
      const SourcePictureInfo* info = Info(cands[i]);
      const uint32_t u = info != nullptr ? static_cast<uint32_t>(info->unchanged_count) : 0;
      const int h = Distance(cands[i]);
      const uint64_t u10 = static_cast<uint64_t>(u) * 10;
      // A candidate replaces the running best if it has over 10% more unchanged macroblocks, or if
      // it is nearer and has at least 80% as many. Against 100 at distance 5, a count of 111 wins
      // at any distance, 110 only when nearer, 80 also when nearer, and 79 never. With all counts
      // at zero the nearest wins. The products are 64-bit so that they cannot overflow.
      if (u10 > static_cast<uint64_t>(best_count) * 11 ||
          (u10 >= static_cast<uint64_t>(best_count) * 8 && h < best_distance)) {
        best_count = u;
        best_distance = h;
        best = i;
      }
    }
    selection_copy_[selection_count_++] = cands[best]->frame_num;
    // Closes the gap so the remaining candidates keep their order for the next pick.
    for (int i = best; i + 1 < n; ++i) cands[i] = cands[i + 1];
    --n;
  }
  return ReorderToSelection();
}

// Replaces the selection with an explicit set of 1 to 16 frame numbers after the analysis, and
// rebuilds the maps for it.
hvq::Result hvqCScEncSrclist::NarrowSelection(int count, const int32_t* frame_nums) {
  if (!ready()) return HVQ_FAIL(kEncRefNotReady);
  if (count < 1 || count > 16 || frame_nums == nullptr) return HVQ_FAIL(kEncRefMissing);
  const hvqCYuvPicture* first = list0_size_ > 0 ? list0_[0] : nullptr;
  // Every analysed candidate may be taken, also one the choice left behind the kept size.
  const int built = std::max(list0_size_, list0_short_size_ + list0_long_size_);
  const hvq::Result r = MoveToPositions(frame_nums, count, built);
  if (hvq::Failed(r)) return r;
  for (int i = 0; i < count; ++i) selection_copy_[i] = frame_nums[i];
  selection_count_ = count;
  if (list0_size_ < count) list0_size_ = count;
  BuildReferenceMaps();
  // Vectors belong to the reference they were found against.
  if (list0_[0] != first && block_mv_ != nullptr) {
    // With a single reference BuildReferenceMaps returns before it clears vectors, so macroblocks
    // whose map value is not 2 are zeroed here.
    for (int mb = 0; mb < mb_count_; ++mb) {
      if (block_map_[mb] == 2) continue;
      block_mv_[2 * mb] = 0;
      block_mv_[2 * mb + 1] = 0;
    }
  }
  if (reference_ != nullptr && reference_->rt_tools_c != 0) list0_size_ = count;
  return 0;
}

// Merges the references' change maps into one map and one reference index per macroblock.
// Reference 0 has priority; where its map holds 0, the first later reference with 1 or 2 supplies
// both value and index. A macroblock with 0, 0 and 2 in three references gets value 2 and index 2.
// One found in no reference keeps value 0 and index 0. Only value 2 keeps its vector.
void hvqCScEncSrclist::BuildReferenceMaps() {
  if (block_ref_ == nullptr || list0_size_ == 0) return;
  std::memset(block_ref_, 0, block_ref_size_);
  const SourcePictureInfo* first = Info(list0_[0]);
  if (first != nullptr && first->change_map != nullptr) {
    std::memcpy(block_map_, first->change_map, mb_count_);
  } else {
    std::memset(block_map_, 0, mb_count_);
  }
  if (selection_count_ == 1) return;
  for (int mb = 0; mb < mb_count_; ++mb) {
    if (block_map_[mb] == 0 && selection_count_ > 1) {
      for (int r = 1; r < selection_count_ && r < list0_size_; ++r) {
        const SourcePictureInfo* info = Info(list0_[r]);
        if (info == nullptr || info->change_map == nullptr) continue;
        const uint8_t v = info->change_map[mb];
        if (v == 1 || v == 2) {
          block_map_[mb] = v;
          block_ref_[mb] = static_cast<uint8_t>(r);
          break;
        }
      }
    }
    if (block_map_[mb] != 2) {
      block_mv_[2 * mb] = 0;
      block_mv_[2 * mb + 1] = 0;
    }
  }
}

// Looks for the first long-term reference that is mostly static, lies in the current temporal
// layer and has its flag set, and records its index. update_index_ is meaningful only while
// update_flag_ is 1; PrepareScreenReferences clears that flag for each picture.
void hvqCScEncSrclist::FindLongTermUpdate(const uint8_t* long_term_flags, int /*base_index*/) {
  const int kind = current_->marking_kind;
  const int type = current_->frame_type;
  if ((kind != 1 && kind != 2) || (type != 0 && type != 3) || long_term_flags == nullptr) return;
  for (int i = 0; i < list0_size_; ++i) {
    const hvqCYuvPicture* p = list0_[i];
    if (!p->is_long_term) continue;
    const int idx = p->long_term_frame_idx;
    const SourcePictureInfo* info = Info(p);
    if (idx < 0 || idx >= 16 || !long_term_flags[idx]) continue;
    if (p->temporal_id != current_->temporal_id || info == nullptr || !info->mostly_static) continue;
    update_flag_ = 1;
    update_index_ = idx;
    return;
  }
}

// Translates the slice header's marking commands into the form RunOperations takes and returns how
// many were written. Command 0 ends the list, commands other than 1 to 3 are skipped, and output
// stops at capacity.
int OperationsFromMarking(const hvqDecRefPicMarking& marking, int current_frame_num,
                          int max_frame_num, hvqSrcMarkingOp* out, int capacity) {
  if (!marking.adaptive_ref_pic_marking_mode_flag) return 0;
  int n = 0;
  for (int i = 0; i < 64 && n < capacity; ++i) {
    const auto& e = marking.entries[i];
    const int op = e.memory_management_control_operation;
    if (op == 0) break;
    if (op != 1 && op != 2 && op != 3) continue;
    // The difference counts back from the current frame number and wraps: current 2, a coded value
    // of 4 and a maximum of 16 give 2 - 5 = -3, then 13.
    int frame_num = current_frame_num - (e.difference_of_pic_nums_minus1 + 1);
    if (frame_num < 0) frame_num += max_frame_num;
    out[n++] = {op, op == 2 ? 0 : frame_num, op == 2 ? e.long_term_pic_num : e.long_term_frame_idx};
  }
  return n;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

/*
 * Keeps a decoder's reference pictures in order and picks the picture the next decode goes into.
 * short_array is the shared core: short-term references fill its front, newest first, the current
 * picture stands at index short_count and free ones follow, while long-term references sit in
 * long_array and leave the last long_count places of the capacity unused. Gap filling and marking
 * move pictures across these borders, and list building reads them. Calls at picture level are
 * refused until Init has set ready, and NextCurrent takes the picture at the new border once
 * marking has moved it. The screen-content class hooks into the same steps through virtual calls.
 */
#include "codec/avc/reflist.h"

#include <cstring>
#include <new>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xA000

namespace ns_avc {

// Flags 1, 17 and 33 all give the screen-content class because their low four bits are 1, but only
// 17 lies in 16..31 and asks for macroblock records. Flags 2 give the plain list. A failed
// allocation returns null, and the reason goes to result when the caller passed one.
hvqCDecReflist* hvqCDecReflist::Create(int usage_flags, hvqCDpbMgr* pool, int32_t memory_tag,
                                       hvq::Result* result) {
  hvqCDecReflist* list;
  if ((usage_flags & 0xF) == 1) {
    list = new (std::nothrow)
        hvqCScDecReflist(pool, memory_tag, usage_flags >= 16 && usage_flags <= 31 ? 1 : 0);
  } else {
    list = new (std::nothrow) hvqCDecReflist(pool, memory_tag);
  }
  if (result) *result = list ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
  return list;
}

hvqCDecReflist::hvqCDecReflist(hvqCDpbMgr* pool_mgr, int32_t tag)
    : memory_tag(tag), pool(pool_mgr) {
  owner = pool_mgr;
}

hvq::Result hvqCDecReflist::Release() {
  ready = 0;
  return 0;
}

hvq::Result hvqCDecReflist::Init(int refs) {
  // This call is virtual: in the screen-content class it also frees the records of an earlier
  // Init. It clears ready as well, so a refusal below leaves the list unusable.
  Release();
  int count = 0;
  hvqCYuvPicture** pics = pool ? pool->GetPictures(&count) : nullptr;
  // The pool must hold every reference plus the current picture.
  if (pics == nullptr || count < 1 || count > kMaxPoolPictures || refs < 0 || refs + 1 > count) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  max_refs = num_ref_frames = refs;
  capacity = count;
  current = pics[0];
  Reset(current);
  // With a pool of 5, slots 0 to 4 take the pictures in pool order and slots 5 to 16 become null,
  // so later walks must stay below capacity.
  for (int i = 0; i < kMaxPoolPictures; ++i) {
    short_array[i] = i < count ? pics[i] : nullptr;
    long_array[i] = nullptr;
    list0[i] = nullptr;
  }
  short_count = 0;
  long_count = 0;
  const hvq::Result r = ReleaseAllExcept(current, short_array, &short_count, long_array, &long_count);
  if (hvq::Failed(r)) return r;
  max_long_term_frame_idx = -1;
  prev_ref_frame_num = 0;
  last_ref = nullptr;
  list0_size = 0;
  ready = 1;
  return 0;
}

hvq::Result hvqCDecReflist::BeginPicture(hvqCYuvPicture** out) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  // A picture still marked, for instance because NextCurrent was not called after marking, is
  // refused here instead of being decoded over.
  if (current->ref_state != kRefFree) return HVQ_FAIL(hvq::kNotAvailable);
  const hvq::Result r = MarkCurrent(current);
  if (hvq::Failed(r)) return r;
  // The stored number is 16 bits wide and goes back to 0 after 65535.
  if (numbering) current->decode_number = static_cast<uint16_t>(next_number++);
  if (out) *out = current;
  return 0;
}

// A picture kept as short-term reference has raised short_count, so this index now holds another
// picture. After a non-reference picture the count is unchanged and the same picture comes up
// again.
hvq::Result hvqCDecReflist::NextCurrent() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  current = short_array[short_count];
  return Reset(current);
}

// Success with a null picture is possible: last_ref is empty from Init or ReleaseAll until a
// reference picture has been marked.
hvq::Result hvqCDecReflist::GetLastRef(hvqCYuvPicture** out) const {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  *out = last_ref;
  return 0;
}

// The search covers the whole capacity and not just short_count, because the current picture
// stands behind the short-term references.
int hvqCDecReflist::IndexInShort(const hvqCYuvPicture* p) const {
  for (int i = 0; i < capacity; ++i) {
    if (short_array[i] == p) return i;
  }
  return -1;
}

// A frame_num above the current one must date from before the wrap. With max_frame_num 16 and
// current frame_num 2, a reference with frame_num 14 gets pic_num -2 and one with frame_num 1
// keeps 1.
void hvqCDecReflist::RefreshPicNums() {
  const int cur = current->frame_num;
  for (int i = 0; i < short_count; ++i) {
    hvqCYuvPicture* p = short_array[i];
    p->pic_num = p->frame_num > cur ? p->frame_num - max_frame_num : p->frame_num;
  }
}

// Long-term entries start right behind the short-term ones, and places past list0_size stay null.
hvq::Result hvqCDecReflist::InitList0() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  for (auto& e : list0) e = nullptr;
  const int ns = BuildShortTermPart(short_array, list0, current->frame_num, short_count);
  const int nl = BuildLongTermPart(list0 + ns, long_array, long_count);
  list0_size = ns + nl;
  if (list0_size > num_ref_frames) return HVQ_FAIL(kKindTooManyRefs);
  return 0;
}

// Brings the list from InitList0 to exactly n entries: pad it if short, carry out the commands,
// cut the rest. A refusal can leave list0 half changed, so InitList0 has to run again before
// another attempt.
hvq::Result hvqCDecReflist::ModifyList0(const hvqRefPicListModification* mod, int n) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  modification = mod;
  modification_count = 0;
  if (n < 1 || n > 16) return HVQ_FAIL(kKindList0Short);
  const bool flag = mod != nullptr && mod->ref_pic_list_modification_flag_l0 != 0;
  auto unusable = [](const hvqCYuvPicture* p) { return p == nullptr || p->ref_state == kRefFree; };
  if (list0_size < n) {
    if (!flag) return HVQ_FAIL(kKindList0Short);
    // Starts behind the current picture at short_count and stops before the places given up to
    // long-term references. With capacity 5, short_count 2 and long_count 1, only index 3 is
    // taken.
    for (int idx = short_count + 1; list0_size < n && idx < capacity - long_count; ++idx) {
      list0[list0_size++] = short_array[idx];
    }
    // More active indices than pictures: the rest are "no reference picture" until the
    // modification names a picture there (a list may name one picture several times).
    while (list0_size < n) list0[list0_size++] = nullptr;
  }
  if (!flag) {
    if (unusable(list0[n - 1])) return HVQ_FAIL(kKindList0Short);
  } else {
    if (max_frame_num <= 0) return HVQ_FAIL(hvq::kNotReady);
    pic_num_pred = current->pic_num;
    int c = 0;
    // c is both the number of the command and the list place it fills, so more commands than
    // active entries are refused.
    for (; c < 64 && mod->entries[c].modification_of_pic_nums_idc != 3; ++c) {
      const auto& e = mod->entries[c];
      if (c >= n || c >= list0_size) return HVQ_FAIL(kKindNoTarget);
      int found = -1;
      if (e.modification_of_pic_nums_idc == 0 || e.modification_of_pic_nums_idc == 1) {
        const int64_t abs_diff = int64_t{e.abs_diff_pic_num_minus1} + 1;
        int64_t no_wrap = e.modification_of_pic_nums_idc == 0 ? pic_num_pred - abs_diff
                                                              : pic_num_pred + abs_diff;
        // The remainder can be negative in C++, hence the second addition. With max_frame_num 16,
        // current pic_num 2 and a difference of 4, -2 becomes 14. The prediction carries on from
        // 14, while the search below looks for 14 - 16 = -2, the form RefreshPicNums gives.
        no_wrap = ((no_wrap % max_frame_num) + max_frame_num) % max_frame_num;
        pic_num_pred = static_cast<int32_t>(no_wrap);
        const int64_t pic_num = no_wrap > current->pic_num ? no_wrap - max_frame_num : no_wrap;
        for (int j = 0; j < list0_size; ++j) {
          const hvqCYuvPicture* p = list0[j];
          // Short-term and long-term references can share kRefShortOrLong, so is_long_term has to
          // be tested too.
          if (p && (p->ref_state == kRefShortOrLong || p->ref_state == kRefGapFrame) &&
              !p->is_long_term && p->pic_num == pic_num) {
            found = j;
            break;
          }
        }
      } else {
        for (int j = 0; j < list0_size; ++j) {
          const hvqCYuvPicture* p = list0[j];
          if (p && p->is_long_term && p->long_term_pic_num == e.long_term_pic_num) {
            found = j;
            break;
          }
        }
      }
      if (found < 0) return HVQ_FAIL(kKindNoTarget);
      // The picture is at c or behind it and moves forward: in A B C D with c 1 and found 3, the
      // list becomes A D B C.
      if (found >= c) {
        Move(list0, found, c);
      } else {
        // Named twice: it stands at c as well and the last entry falls off.
        hvqCYuvPicture* p = list0[found];
        // Copies from the back so that no entry is overwritten before it has moved. A B C with c 1
        // and found 0 becomes A A B.
        for (int i = list0_size - 1; i > c; --i) list0[i] = list0[i - 1];
        list0[c] = p;
      }
    }
    modification_count = c;
    const int last = (list0_size < n ? list0_size : n) - 1;
    // Padding, null or a free picture, that is still in the last active place means the commands
    // did not fill the list.
    if (last < 0 || list0_size < n || unusable(list0[last])) return HVQ_FAIL(kKindList0Short);
  }
  if (list0_size > n) {
    for (int i = n; i < list0_size; ++i) list0[i] = nullptr;
    list0_size = n;
  }
  first_ref_number = list0_size > 0 && list0[0] ? list0[0]->decode_number : current->decode_number;
  return 0;
}

// The list runs from newest to oldest, so the last index is the one to drop. An empty list is an
// error here, unlike in EvictVictim.
hvq::Result hvqCDecReflist::RemoveOldestShortTerm() {
  if (short_count <= 0) return HVQ_FAIL(kKindNoTarget);
  return RemoveShortAt(short_count - 1, short_array, &short_count, long_count);
}

hvq::Result hvqCDecReflist::FillFrameNumGap(int parse_only) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  const int64_t m = max_frame_num;
  if (m <= 0) return HVQ_FAIL(hvq::kNotReady);
  const int64_t a = current->frame_num, p = prev_ref_frame_num;
  // A repeated frame_num or the next one is no gap, and the modulo lets 0 follow 15 when
  // max_frame_num is 16.
  if (a == p || a == (p + 1) % m || !gaps_allowed) return 0;
  if (long_count == num_ref_frames) return HVQ_FAIL(kKindNoTarget);
  const int64_t room = num_ref_frames - long_count;
  const int64_t missing = (((a - p - 1) % m) + m) % m;
  // Only the newest frames that fit are made. With max_frame_num 16, previous 3 and current 7,
  // three are missing: room for 4 starts at 4, room for 2 starts at 7 - 2 = 5. Across the wrap,
  // previous 14 and current 1 give 15 and 0.
  int64_t g = missing > room ? (((a - room) % m) + m) % m : (p + 1) % m;
  for (int64_t made = 0; g != a && made < m; g = (g + 1) % m, ++made) {
    if (short_count + long_count >= num_ref_frames) {
      if (GapStopsWhenFull()) return 0;  // screen content keeps its references
      const hvq::Result r = RemoveOldestShortTerm();
      if (hvq::Failed(r)) return r;
    }
    // The slot right behind the current picture is the next free one, and it must lie before the
    // places lost to long-term references.
    const int idx = short_count + 1;
    if (idx >= capacity - long_count) return HVQ_FAIL(hvq::kNotAvailable);
    hvqCYuvPicture* pic = short_array[idx];
    if (pic == nullptr || pic->ref_state != kRefFree) return HVQ_FAIL(hvq::kNotAvailable);
    if (pic->buffer() == nullptr) {
      const hvq::Result r = pic->AllocBuffer();
      if (hvq::Failed(r)) return r;
    }
    if (!parse_only) ns_util::PadBorders(pic);
    pic->frame_num = pic->pic_num = static_cast<int32_t>(g);
    // A gap frame was never decoded by a device: it holds no surface.
    pic->hw_tag = 0;
    pic->hw_order = 0;
    if (numbering) pic->decode_number = static_cast<uint16_t>(next_number++);
    AddAsShortTermState4(idx, short_array, long_count, &short_count);
    // Moves on with each frame made, so an early return leaves it at the last frame that was
    // really added.
    prev_ref_frame_num = static_cast<int32_t>(g);
  }
  return 0;
}

void hvqCDecReflist::SlidingWindow() {
  const int idx = IndexInShort(current);
  if (idx >= 0) AddAsShortTerm(idx, short_array, long_count, &short_count);
}

// Drops every reference but leaves the current picture, which the caller still has to mark or
// renumber. IDR pictures and operation 5 both come through here.
hvq::Result hvqCDecReflist::ReleaseAll() {
  const hvq::Result r =
      ReleaseAllExcept(current, short_array, &short_count, long_array, &long_count);
  max_long_term_frame_idx = -1;
  prev_ref_frame_num = 0;
  last_ref = nullptr;
  return r;
}

hvq::Result hvqCDecReflist::MarkIdr() {
  const hvq::Result r = ReleaseAll();
  if (hvq::Failed(r)) return r;
  if (marking != nullptr && marking->long_term_reference_flag) {
    // The IDR picture becomes long-term index 0, so 0 must also be the highest index allowed.
    max_long_term_frame_idx = 0;
    MarkLongTerm(0, long_array, &long_count, short_array, &short_count, IndexInShort(current));
  } else {
    SlidingWindow();
  }
  return 0;
}

hvq::Result hvqCDecReflist::MarkPicture(const hvqDecRefPicMarking* m, int is_reference) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  marking = m;
  if (!is_reference) return 0;
  hvq::Result r = 0;
  if (current->pic_kind == 2) {
    r = MarkIdr();
  } else if (m == nullptr || !m->adaptive_ref_pic_marking_mode_flag) {
    SlidingWindow();
  } else {
    r = ApplyMmco();
    if (hvq::Succeeded(r) && short_count + long_count > num_ref_frames) {
      r = HVQ_FAIL(kKindTooManyRefs);
    }
  }
  if (hvq::Failed(r)) return r;
  // Read after marking on purpose: operation 5 has set the current frame_num to 0 by now, and that
  // 0 is what the next gap check must start from. last_ref is likewise set again after ReleaseAll
  // cleared it.
  prev_ref_frame_num = current->frame_num;
  last_ref = current;
  return 0;
}

hvq::Result hvqCDecReflist::ApplyOne(const hvqDecRefPicMarking::Entry& e, bool* marked_long) {
  const int op = e.memory_management_control_operation;
  // With current pic_num 5 and a coded value of 2, the target is 5 - 3 = 2. The 64-bit sum keeps
  // large coded values from overflowing.
  const int64_t pic_num_x = int64_t{current->pic_num} - (int64_t{e.difference_of_pic_nums_minus1} + 1);
  switch (op) {
    case 1:
      if (pic_num_x < INT32_MIN) return 0;
      return RemoveByFrameNum(static_cast<int>(pic_num_x), short_array, &short_count, long_count);
    case 2:
      if (current->is_long_term && current->long_term_pic_num == e.long_term_pic_num) {
        return HVQ_FAIL(kKindMmcoConflict);
      }
      return RemoveByLongTermPicNum(e.long_term_pic_num, long_array, &long_count, short_array);
    case 3: {
      // -1 means that no long-term index is allowed at all, so the operation is refused until
      // operation 4 or an IDR picture raises the limit.
      if (max_long_term_frame_idx == -1 || max_long_term_frame_idx < e.long_term_frame_idx) {
        return HVQ_FAIL(kKindLongTermIdx);
      }
      if (current->is_long_term && current->long_term_frame_idx == e.long_term_frame_idx) {
        return HVQ_FAIL(kKindMmcoConflict);
      }
      for (int i = 0; i < short_count; ++i) {
        if (short_array[i]->pic_num == pic_num_x) {
          MarkLongTerm(e.long_term_frame_idx, long_array, &long_count, short_array, &short_count, i);
          return 0;
        }
      }
      return HVQ_FAIL(kKindMmco3Target);
    }
    case 4: {
      // The coded value is one higher than the limit: 3 keeps indices 0 to 2, and 0 gives -1,
      // which allows none.
      max_long_term_frame_idx = e.max_long_term_frame_idx_plus1 - 1;
      if (max_long_term_frame_idx < -1 || max_long_term_frame_idx > max_frame_num - 1 ||
          (current->is_long_term && max_long_term_frame_idx < current->long_term_frame_idx)) {
        return HVQ_FAIL(kKindMmcoConflict);
      }
      return RemoveAboveMaxLongTerm(&long_count, long_array, max_long_term_frame_idx, short_array);
    }
    case 5: {
      const hvq::Result r = ReleaseAll();
      // From here on the current picture counts as frame 0, as if it had started the sequence.
      current->frame_num = 0;
      current->pic_num = 0;
      return r;
    }
    case 6: {
      if (max_long_term_frame_idx == -1 || max_long_term_frame_idx < e.long_term_frame_idx) {
        return HVQ_FAIL(kKindLongTermIdx);
      }
      if (current->is_long_term) return HVQ_FAIL(kKindMmcoConflict);
      MarkLongTerm(e.long_term_frame_idx, long_array, &long_count, short_array, &short_count,
                   IndexInShort(current));
      *marked_long = true;
      return 0;
    }
    default:
      return 0;
  }
}

hvq::Result hvqCDecReflist::ApplyMmco() {
  if (marking == nullptr) {
    SlidingWindow();
    return 0;
  }
  // Operations 1 and 3 find their target by pic_num, which has to be worked out against the
  // current frame_num first.
  RefreshPicNums();
  bool marked_long = false;
  for (int i = 0; i < MaxMarkingEntries(); ++i) {
    const auto& e = marking->entries[i];
    const int op = e.memory_management_control_operation;
    if (op == 0) break;
    if (op < 1 || op > 6) continue;
    const hvq::Result r = ApplyOne(e, &marked_long);
    if (hvq::Failed(r)) return r;
    // Operation 6 adds the current picture to the long-term side, which can push the store one
    // over its limit; the oldest short-term reference makes way.
    if (op == 6 && short_count + long_count > num_ref_frames) {
      const hvq::Result rr = RemoveOldestShortTerm();
      if (hvq::Failed(rr)) return rr;
    }
  }
  // No operation has marked the current picture yet, so it joins the short-term references.
  if (current->ref_state == kRefCurrent) SlidingWindow();
  return 0;
}

hvq::Result hvqCDecReflist::AbandonPicture() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  current->ClearRefFields(false);
  if (current->IsLocked()) return HVQ_FAIL(hvq::kLocked);
  if (current->allocator() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return current->ReleaseBufferTwice();
}

// ---------------------------------------------------------------- screen content

hvqCScDecReflist::~hvqCScDecReflist() { FreeRecords(); }

// Pictures in the pool point at these records, so each pointer is cleared before its record is
// freed. The destructor comes here too, which means a non-null pool has to outlive the list.
void hvqCScDecReflist::FreeRecords() {
  int count = 0;
  hvqCYuvPicture** pics = pool ? pool->GetPictures(&count) : nullptr;
  for (int i = 0; i < kMaxPoolPictures; ++i) {
    if (sc_records[i] == nullptr) continue;
    for (int k = 0; pics && k < count; ++k) {
      if (pics[k] && pics[k]->sc_info == sc_records[i]) pics[k]->sc_info = nullptr;
    }
    ns_util::AlignedFree(sc_records[i]->mb_info);
    ns_util::AlignedFree(sc_records[i]);
    sc_records[i] = nullptr;
  }
}

hvq::Result hvqCScDecReflist::Release() {
  ready = 0;
  FreeRecords();
  return 0;
}

hvq::Result hvqCScDecReflist::Init(int refs) {
  // Success guarantees a pool with 1 to 17 pictures, which the loop below relies on for pool and
  // for the size of sc_records.
  const hvq::Result r = hvqCDecReflist::Init(refs);
  if (hvq::Failed(r)) return r;
  int count = 0;
  hvqCYuvPicture** pics = pool->GetPictures(&count);
  for (int i = 0; i < count; ++i) {
    auto* rec = static_cast<hvqScPictureInfo*>(
        ns_util::AlignedCalloc(sizeof(hvqScPictureInfo), 0, static_cast<uint32_t>(memory_tag)));
    if (rec != nullptr && want_mb_info) {
      const int64_t mbs = int64_t{pool->width() / 16} * (pool->height() / 16);
      // Four bytes per macroblock: 1920x1088 has 120 * 68 = 8160 macroblocks and needs 32640
      // bytes.
      rec->mb_info = static_cast<uint8_t*>(ns_util::AlignedCalloc(mbs * 4, 0, 0));
      if (rec->mb_info == nullptr) {
        ns_util::AlignedFree(rec);
        rec = nullptr;
      }
    }
    if (rec == nullptr) {
      // Frees the records already stored and takes back the ready flag that the base Init has set.
      Release();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
    sc_records[i] = rec;
    pics[i]->sc_info = rec;
  }
  marking_log = hvqDecRefPicMarking{};
  log_count_ = 0;
  return 0;
}

void hvqCScDecReflist::LogEntry(const hvqDecRefPicMarking::Entry& e) {
  if (log_count_ < 63) marking_log.entries[log_count_++] = e;  // the last entry stays 0
}

// Gap frames go first, as they hold no decoded picture. Next comes the oldest reference with the
// current layer_tag, then the oldest one of the commonest tag among 0 to 4, and finally the oldest
// of all.
int hvqCScDecReflist::ChooseVictim() const {
  if (short_count <= 0) return -1;
  for (int i = 0; i < short_count; ++i) {
    if (short_array[i]->ref_state == kRefGapFrame) return i;
  }
  for (int i = short_count - 1; i >= 0; --i) {
    if (short_array[i]->layer_tag == current->layer_tag) return i;
  }
  int counts[5] = {};
  for (int i = 0; i < short_count; ++i) {
    if (short_array[i]->layer_tag <= 4) ++counts[short_array[i]->layer_tag];
  }
  int best = -1;
  for (int t = 0; t < 5; ++t) {
    // On equal counts the higher tag wins: counts 1, 2, 2, 0, 0 choose tag 2.
    if (counts[t] > 0 && (best < 0 || counts[t] >= counts[best])) best = t;
  }
  if (best >= 0) {
    for (int i = short_count - 1; i >= 0; --i) {
      if (short_array[i]->layer_tag == best) return i;
    }
  }
  return short_count - 1;
}

hvq::Result hvqCScDecReflist::EvictVictim() {
  const int idx = ChooseVictim();
  if (idx < 0) return 0;
  hvqDecRefPicMarking::Entry e{};
  e.memory_management_control_operation = 1;
  // The inverse of the sum in ApplyOne: current 5 and victim 2 give 2, which ApplyOne turns back
  // into 5 - 3 = 2. It is computed before the removal, while idx still names the victim.
  e.difference_of_pic_nums_minus1 = current->pic_num - short_array[idx]->pic_num - 1;
  LogEntry(e);
  return RemoveShortAt(idx, short_array, &short_count, long_count);
}

hvq::Result hvqCScDecReflist::MarkPicture(const hvqDecRefPicMarking* m, int is_reference) {
  marking_log = hvqDecRefPicMarking{};
  log_count_ = 0;
  if (m != nullptr) {
    marking_log.no_output_of_prior_pics_flag = m->no_output_of_prior_pics_flag;
    marking_log.long_term_reference_flag = m->long_term_reference_flag;
    marking_log.adaptive_ref_pic_marking_mode_flag = m->adaptive_ref_pic_marking_mode_flag;
  }
  // The base method calls back into this class's ApplyMmco, the only place that adds log entries.
  // After an IDR picture or a plain sliding window the log holds just the flags.
  return hvqCDecReflist::MarkPicture(m, is_reference);
}

hvq::Result hvqCScDecReflist::ApplyMmco() {
  if (marking == nullptr) {
    SlidingWindow();
    return 0;
  }
  RefreshPicNums();
  bool marked_long = false;
  for (int i = 0; i < MaxMarkingEntries(); ++i) {
    const auto& e = marking->entries[i];
    const int op = e.memory_management_control_operation;
    if (op == 0) break;
    if (op < 1 || op > 6) continue;
    const hvq::Result r = ApplyOne(e, &marked_long);
    if (hvq::Failed(r)) return r;
    // Logged only after success, so a refused operation does not appear.
    LogEntry(e);
    if (op == 6 && short_count + long_count > num_ref_frames) {
      const hvq::Result rr = EvictVictim();
      if (hvq::Failed(rr)) return rr;
    }
  }
  if (current->ref_state == kRefCurrent) {
    // Room is made before the current picture joins, so that the victim rule decides what leaves
    // and the log records it.
    if (num_ref_frames > 0 && short_count + long_count >= num_ref_frames) {
      const hvq::Result r = EvictVictim();
      if (hvq::Failed(r)) return r;
    }
    SlidingWindow();
  }
  return 0;
}

hvq::Result hvqCScDecReflist::FillFrameNumGap(int parse_only) {
  return hvqCDecReflist::FillFrameNumGap(parse_only);  // stops when full: GapStopsWhenFull
}

// The picture may already have been marked, so it is first taken back out of the references and
// put at index short_count, where the current picture belongs.
hvq::Result hvqCScDecReflist::AbandonPicture() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  if (current->ref_state == kRefShortOrLong) {
    if (current->is_long_term) {
      for (int i = 0; i < long_count; ++i) {
        if (long_array[i] != current) continue;
        Insert(short_array, current, capacity - long_count, short_count);
        Remove(long_array, long_count, i);
        --long_count;
        break;
      }
    } else {
      const int idx = IndexInShort(current);
      if (idx >= 0 && idx < short_count) {
        // Moved to the end of the short-term part, it falls just outside when the count drops by
        // one.
        Move(short_array, idx, short_count - 1);
        --short_count;
      }
    }
  }
  const hvq::Result r = hvqCDecReflist::AbandonPicture();
  // Done even when the release failed, so the list always has a freshly reset current picture; the
  // error is still returned.
  current = short_array[short_count];
  Reset(current);
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

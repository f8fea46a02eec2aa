/*
 * Keeps the reference list of the transcoded stream and expresses the input's reference handling
 * in the output's own picture numbers. Each output pool picture gets a side record holding its
 * per-macroblock arrays. For a picture, the input references are snapshotted first, then list 0 is
 * reordered and written as modification commands, and the marking is translated into output
 * commands. Translation changes no reference array: it plans against a working in-use table and a
 * set of pictures already given up. The reference arrays change when the finished marking is
 * applied, after which the lasting in-use table is rebuilt from the long-term array.
 */
#include "codec/transcode/trc_reflist.h"

#include <algorithm>
#include <new>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x1800

namespace ns_avc {

namespace {
// Entries in one command record, end mark included, so at most 63 real commands fit.
constexpr int kMaxCommands = 64;
}  // namespace

// The caller owns the returned object. The result pointer is optional; without it the null return
// is the sole sign of failure.
hvqCTrcScReflist* hvqCTrcScReflist::Create(hvqCDpbMgr* output_pool, hvq::Result* result) {
  auto* list = new (std::nothrow) hvqCTrcScReflist(output_pool);
  if (result) *result = list ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
  return list;
}

// The screen-content list of the decode core with its per-picture records; the output list is
// the core's mode-17 list (low four bits 1: screen content).
hvqCTrcScReflist::hvqCTrcScReflist(hvqCDpbMgr* output_pool)
    : hvqCScDecReflist(output_pool, 17, 0),
      out_modification(&modification_rec_),
      out_marking(&marking_rec_) {}

// Detaches the side records from the pool's pictures as well as freeing them, so a non-null pool
// must still be alive here.
hvqCTrcScReflist::~hvqCTrcScReflist() { FreePictures(); }

// Each side record is unlinked from the pool pictures before it is freed, so no picture keeps a
// dangling side_info. Freed slots become null, which makes a repeated call skip them.
hvq::Result hvqCTrcScReflist::FreePictures() {
  int count = 0;
  hvqCYuvPicture** pics = pool ? pool->GetPictures(&count) : nullptr;
  for (auto& side : sides_) {
    if (side == nullptr) continue;
    for (int k = 0; pics && k < count; ++k) {
      // Cleared just where the picture still points at this record; a side_info set to something
      // else is left alone.
      if (pics[k] && pics[k]->side_info == side) pics[k]->side_info = nullptr;
    }
    ns_util::AlignedFree(side);
    side = nullptr;
  }
  return hvqCScDecReflist::Release();
}

// The old records go first, because their arrays were sized for the previous picture dimensions. A
// failure at any later point therefore leaves the list without side records.
hvq::Result hvqCTrcScReflist::InitPictures(int refs) {
  FreePictures();
  int count = 0;
  hvqCYuvPicture** pics = pool ? pool->GetPictures(&count) : nullptr;
  // The upper bound protects sides_, which has one slot per pool picture up to kMaxPoolPictures.
  if (pics == nullptr || count < 1 || count > kMaxPoolPictures) return HVQ_FAIL(hvq::kNotReady);
  if (pics[0]->IsLocked()) return HVQ_FAIL(hvq::kLocked);
  if (pics[0]->allocator() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvq::Result r = hvqCScDecReflist::Init(refs);
  if (hvq::Failed(r)) return r;
  // Dimensions round up to whole macroblocks: 1920x1080 gives 120 x 68 = 8160.
  const int64_t mbs = int64_t{(pool->width() + 15) / 16} * ((pool->height() + 15) / 16);
  // The record's size is rounded up to a multiple of 64, so the arrays behind it start at a
  // 64-byte offset in the block.
  const int64_t header = (static_cast<int64_t>(sizeof(hvqTrcPictureSide)) + 63) / 64 * 64;
  for (int i = 0; i < count; ++i) {
    // One block: the record, the three word arrays, then the two byte arrays.
    auto* block = static_cast<uint8_t*>(ns_util::AlignedCalloc(header + mbs * 14, 0, 17));
    if (block == nullptr) {
      // Also releases the records already made for earlier pictures in this loop.
      FreePictures();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
    auto* side = reinterpret_cast<hvqTrcPictureSide*>(block);
    uint8_t* at = block + header;
    // The 14 bytes per macroblock are three words and two bytes. With 8160 macroblocks the word
    // arrays start at 0, 32640 and 65280 past the header and the byte arrays at 97920 and 106080,
    // ending at 114240. Placing the words first keeps them aligned for any macroblock count.
    for (auto& w : side->words) {
      w = reinterpret_cast<uint32_t*>(at);
      at += mbs * 4;
    }
    for (auto& b : side->bytes) {
      b = at;
      at += mbs;
    }
    side->mb_count = static_cast<int32_t>(mbs);
    sides_[i] = side;
    pics[i]->side_info = side;
  }
  for (auto& u : in_use_) u = 0;
  for (auto& u : in_use_work_) u = 0;
  input_ref_count_ = 0;
  first_ref_match = 0;
  return 0;
}

// With m = 3, indices 0 to 2 serve translated long-term pictures and index 3 is the spare for
// twins of non-reference pictures.
hvq::Result hvqCTrcScReflist::StartList(int max_long_term_idx) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  max_lt_idx = max_long_term_idx;
  last_usable = max_long_term_idx - 1;
  spare_idx = max_long_term_idx;
  // Translation edits the copy, so in_use_ keeps describing the stored pictures until a marking is
  // really applied.
  std::copy(std::begin(in_use_), std::end(in_use_), std::begin(in_use_work_));
  CaptureInput();
  return 0;
}

// Copies the identifying fields by value, because the input's own marking may later renumber,
// convert or drop these pictures while the translation still needs their earlier state.
void hvqCTrcScReflist::CaptureInput() {
  input_ref_count_ = 0;
  if (input_list == nullptr || !input_list->is_ready()) return;
  auto add = [this](const hvqCYuvPicture* p) {
    // Pictures beyond the capacity of input_refs_ are dropped; short-term ones are entered first.
    if (p == nullptr || input_ref_count_ >= static_cast<int>(std::size(input_refs_))) return;
    input_refs_[input_ref_count_++] = {p->decode_number, p->frame_num, p->long_term_pic_num,
                                       p->is_long_term};
  };
  for (int i = 0; i < input_list->short_term_count() && i < kMaxPoolPictures; ++i) {
    add(input_list->short_term(i));
  }
  for (int i = 0; i < input_list->long_term_count() && i < kMaxPoolPictures; ++i) {
    add(input_list->long_term(i));
  }
}

// With the current counter at 3, 65534 becomes -2 and so ranks older than 1. Without a current
// picture the comparison point is 0.
int32_t hvqCTrcScReflist::WrapCounter(uint16_t c) const {
  const int32_t now = current ? current->decode_number : 0;
  return c > now ? int32_t{c} - 65536 : int32_t{c};
}

// Short-term picture number of a frame: with max_frame_num 16 and current frame_num 2, a stored
// frame_num 14 came before the wrap and yields -2. It needs a current picture.
int32_t hvqCTrcScReflist::OutputPicNum(const hvqCYuvPicture* p) const {
  const int32_t cur = current->frame_num;
  return p->frame_num > cur ? p->frame_num - max_frame_num : p->frame_num;
}

hvqCYuvPicture* hvqCTrcScReflist::TwinOf(uint16_t decode_number) const {
  for (int i = 0; i < short_count; ++i) {
    if (short_array[i]->decode_number == decode_number) return short_array[i];
  }
  for (int i = 0; i < long_count; ++i) {
    if (long_array[i]->decode_number == decode_number) return long_array[i];
  }
  return nullptr;
}

// The strict comparison keeps the first candidate on equal counters, so a short-term picture wins
// over a long-term one.
hvqCYuvPicture* hvqCTrcScReflist::NewestPicture() const {
  hvqCYuvPicture* best = nullptr;
  auto consider = [&](hvqCYuvPicture* p) {
    if (p && (best == nullptr || WrapCounter(p->decode_number) > WrapCounter(best->decode_number))) {
      best = p;
    }
  };
  for (int i = 0; i < short_count; ++i) consider(short_array[i]);
  for (int i = 0; i < long_count; ++i) consider(long_array[i]);
  return best;
}

int hvqCTrcScReflist::FindFirstRefMatch() {
  // Reset before the early returns, so a missing input reference also leaves the flag at 0.
  first_ref_match = 0;
  if (input_list == nullptr || input_list->list0_count() < 1) return -1;
  const hvqCYuvPicture* ref0 = input_list->list0_entries()[0];
  if (ref0 == nullptr) return -1;
  for (int i = 0; i < list0_size; ++i) {
    if (list0[i] && list0[i]->decode_number == ref0->decode_number) {
      first_ref_match = 1;
      return i;
    }
  }
  return -1;
}

void hvqCTrcScReflist::OrderNewestFirst() {
  int best = -1;
  for (int i = 0; i < list0_size; ++i) {
    if (list0[i] && (best < 0 || WrapCounter(list0[i]->decode_number) >
                                     WrapCounter(list0[best]->decode_number))) {
      best = i;
    }
  }
  // Nothing moves when the newest picture is already first (0) or the list has no picture (-1).
  if (best > 0) Move(list0, best, 0);
}

// Writes one command for each list entry rather than just the moved one, so a decoder rebuilds the
// order of list 0 entry by entry. It needs a current picture and a positive max_frame_num.
hvq::Result hvqCTrcScReflist::BuildListModification(bool canvas) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  if (max_frame_num <= 0) return HVQ_FAIL(hvq::kNotReady);
  hvqRefPicListModification& mod = *out_modification;
  mod = hvqRefPicListModification{};
  mod.ref_pic_list_modification_flag_l0 = 1;
  const int twin = canvas ? -1 : FindFirstRefMatch();
  if (canvas) first_ref_match = 0;
  // Short-term commands are coded as differences from the previously named short-term picture,
  // starting at the current frame_num. Long-term commands leave this predictor unchanged.
  int32_t pred = current->frame_num;
  int c = 0;
  for (int i = 0; i < list0_size && c < kMaxCommands - 1; ++i) {
    int pick = i;
    if (i == 0) {
      if (twin >= 0) {
        pick = twin;
      } else {
        for (int j = 0; j < list0_size; ++j) {
          if (list0[j] && WrapCounter(list0[j]->decode_number) >
                              WrapCounter(list0[pick]->decode_number)) {
            pick = j;
          }
        }
      }
    }
    const hvqCYuvPicture* p = list0[pick];
    auto& e = mod.entries[c++];
    // An empty entry, or a picture in neither accepted reference state, cannot be named by a
    // command, so the whole slice is refused.
    if (p == nullptr || (p->ref_state != kRefShortOrLong && p->ref_state != kRefGapFrame)) {
      return HVQ_FAIL(kKindUntranslatable);
    }
    if (p->is_long_term) {
      e.modification_of_pic_nums_idc = 2;
      e.long_term_pic_num = p->long_term_pic_num;
    } else {
      // With pred 7 and frame_num 5, d = 2 gives operation 0 with value 1. With pred 1 and
      // frame_num 14, d = -13 gives operation 1 with value 12.
      const int32_t d = pred - p->frame_num;
      if (d <= 0) {
        e.modification_of_pic_nums_idc = 1;
        // A difference of zero has no direct code, so it becomes a full turn: with max_frame_num
        // 16 the value 15 means adding 16, which lands on the same number modulo 16.
        e.abs_diff_pic_num_minus1 = -d - 1 < 0 ? max_frame_num - 1 : -d - 1;
      } else {
        e.modification_of_pic_nums_idc = 0;
        e.abs_diff_pic_num_minus1 = d - 1;
      }
      pred = p->frame_num;
    }
    // Keeps list 0 in step with the commands written so far, since the next rounds read their
    // pictures from it.
    if (pick != i) Move(list0, pick, i);
  }
  // Operation 3 ends the command list; modification_count leaves it out.
  mod.entries[c].modification_of_pic_nums_idc = 3;
  modification_count = c;
  return 0;
}

// Returns false once 63 commands are written, for instance, which keeps slot 63 for the end mark.
bool hvqCTrcScReflist::Push(int* count, int op, int diff, int lt_pic_num, int lt_idx,
                            int max_plus1) {
  if (*count >= kMaxCommands - 1) return false;  // the last entry stays the end mark
  out_marking->entries[(*count)++] = {op, diff, lt_pic_num, lt_idx, max_plus1};
  return true;
}

// Searches from the end because short_array runs from newest to oldest. Index 0 is thus the newest
// picture, which TranslateMmcos relies on when it refuses to give that one up.
int hvqCTrcScReflist::OldestRemainingShort() const {
  for (int i = short_count - 1; i >= 0; --i) {
    const hvqCYuvPicture* p = short_array[i];
    if (std::find(gone_, gone_ + gone_count_, p) == gone_ + gone_count_) return i;
  }
  return -1;
}

hvq::Result hvqCTrcScReflist::TranslateMarking(const hvqDecRefPicMarking* input, bool output_idr,
                                               int input_curr_pic_num, int input_nal_ref_idc) {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  // Just the pointer is kept, so the input record must outlive its use through in_marking.
  in_marking = input;
  *out_marking = hvqDecRefPicMarking{};
  if (output_idr) return TranslateIdrMarking(input);
  if (input != nullptr) {
    out_marking->no_output_of_prior_pics_flag = input->no_output_of_prior_pics_flag;
    out_marking->long_term_reference_flag = input->long_term_reference_flag;
    out_marking->adaptive_ref_pic_marking_mode_flag = input->adaptive_ref_pic_marking_mode_flag;
    if (input->long_term_reference_flag) {
      for (auto& u : in_use_work_) u = 0;
      in_use_work_[0] = 1;
      return 0;
    }
    if (input->adaptive_ref_pic_marking_mode_flag) {
      return TranslateMmcos(input, input_curr_pic_num);
    }
  }
  // A null or non-adaptive marking of a reference picture needs no commands. With nal_ref_idc 0
  // the input stores nothing, but the output picture is still a reference and goes to the spare
  // index.
  if (input_nal_ref_idc != 0) return 0;  // both sides slide their windows
  return MarkAsSpareLongTerm();
}

hvq::Result hvqCTrcScReflist::TranslateIdrMarking(const hvqDecRefPicMarking* input) {
  hvqDecRefPicMarking& o = *out_marking;
  o = hvqDecRefPicMarking{};
  // A long-term input IDR keeps a long-term twin, so the twin outlives the sliding window as
  // the input picture does.
  bool long_term = input != nullptr && input->long_term_reference_flag != 0;
  for (int i = 0; input && i < kMaxCommands; ++i) {
    const int op = input->entries[i].memory_management_control_operation;
    if (op == 0) break;
    // The input picture need not be an IDR itself: when it was made long-term by operation 6, the
    // output IDR expresses that through its long-term flag.
    if (op == 6) long_term = true;
  }
  o.long_term_reference_flag = long_term ? 1 : 0;
  for (auto& u : in_use_work_) u = 0;
  // An IDR empties the buffer, and a long-term IDR takes frame index 0, so that is the one index
  // in use.
  if (long_term) in_use_work_[0] = 1;
  return 0;
}

hvq::Result hvqCTrcScReflist::TranslateCanvasIdr() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  *out_marking = hvqDecRefPicMarking{};
  for (auto& u : in_use_work_) u = 0;
  return 0;
}

hvq::Result hvqCTrcScReflist::TranslateCanvasP() {
  if (!ready) return HVQ_FAIL(hvq::kNotReady);
  *out_marking = hvqDecRefPicMarking{};
  return MarkAsSpareLongTerm();
}

// A requested index from 0 to last_usable is taken even if occupied. Otherwise the lowest free
// usable index is chosen, and failing that the index of the oldest long-term picture examined,
// which is then replaced. With m = 3, a request for 5 falls back to the first free one of 0 to 2.
int hvqCTrcScReflist::ChooseLongTermIndex(int requested, bool* was_free) const {
  bool free_flag = false;
  int idx = -1;
  if (requested >= 0 && requested <= last_usable && requested < 16) {
    idx = requested;
    free_flag = in_use_work_[requested] == 0;
  } else {
    for (int i = 0; i <= last_usable && i < 16; ++i) {
      if (in_use_work_[i] == 0) {
        idx = i;
        free_flag = true;
        break;
      }
    }
    if (idx < 0) {
      const hvqCYuvPicture* oldest = nullptr;
      const int n = std::min<int>(long_count, max_lt_idx);
      for (int i = 0; i < n; ++i) {
        const hvqCYuvPicture* p = long_array[i];
        if (oldest == nullptr || WrapCounter(p->decode_number) < WrapCounter(oldest->decode_number)) {
          oldest = p;
        }
      }
      idx = oldest ? oldest->long_term_frame_idx : 0;
      free_flag = in_use_work_[idx & 15] == 0;
    }
  }
  if (was_free) *was_free = free_flag;
  return idx;
}

// Writes at most three commands, so the results of Push need no check.
hvq::Result hvqCTrcScReflist::MarkAsSpareLongTerm() {
  // m = 0 (the input allows no long-term index) still has the spare index 0.
  if (max_lt_idx < 0 || spare_idx >= 16) return HVQ_FAIL(kKindUntranslatable);
  hvqDecRefPicMarking& o = *out_marking;
  o.adaptive_ref_pic_marking_mode_flag = 1;
  int c = 0;
  // If the spare index is occupied, operation 6 replaces its holder and the count stays level. If
  // it is free and the buffer is full, a short-term picture has to leave first.
  if (in_use_work_[spare_idx] == 0 && short_count + long_count >= num_ref_frames) {
    if (short_count < 1 || long_count >= max_lt_idx + 1) return HVQ_FAIL(kKindUntranslatable);
    const hvqCYuvPicture* oldest = short_array[short_count - 1];
    Push(&c, 1, current->frame_num - OutputPicNum(oldest) - 1, 0, 0, 0);
  }
  // Must precede operation 6: the ceiling has to admit the spare index. With m = 2 it writes 3,
  // allowing indices 0 to 2, and the picture then takes index 2.
  Push(&c, 4, 0, 0, 0, max_lt_idx + 1);
  Push(&c, 6, 0, 0, spare_idx, 0);
  in_use_work_[spare_idx] = 1;
  o.entries[c] = {};
  return 0;
}

// The reference arrays stay as they were throughout, so gone_ and n simulate the effect of the
// commands written so far. Input pictures are looked up in the snapshot, matched to output twins
// by decode counter, and renumbered in output terms.
hvq::Result hvqCTrcScReflist::TranslateMmcos(const hvqDecRefPicMarking* input,
                                             int input_curr_pic_num) {
  hvqDecRefPicMarking& o = *out_marking;
  for (auto& e : o.entries) e = {};
  gone_count_ = 0;
  auto mark_gone = [this](const hvqCYuvPicture* p) {
    if (p && gone_count_ < kMaxPoolPictures) gone_[gone_count_++] = p;
  };
  // Input picture numbers wrap at the input's own max_frame_num, which can differ from the
  // output's.
  const int in_max = input_list && input_list->max_frame_num > 0 ? input_list->max_frame_num
                                                                  : max_frame_num;
  int n = short_count + long_count;  // references the output holds before this picture
  bool current_long = false;
  int c = 0;
  for (int i = 0; i < kMaxCommands; ++i) {
    const auto& e = input->entries[i];
    const int op = e.memory_management_control_operation;
    if (op == 0) break;
    switch (op) {
      case 1:
        break;  // the output keeps its own short-term pictures
      case 2: {
        hvqCYuvPicture* twin = nullptr;
        for (int k = 0; k < input_ref_count_; ++k) {
          if (input_refs_[k].is_long_term && input_refs_[k].long_term_pic_num == e.long_term_pic_num) {
            twin = TwinOf(input_refs_[k].decode_number);
            break;
          }
        }
        // The twin may be absent, short-term, or already removed by an earlier command; there is
        // then nothing to release.
        if (twin == nullptr || !twin->is_long_term ||
            std::find(gone_, gone_ + gone_count_, twin) != gone_ + gone_count_) {
          break;
        }
        if (!Push(&c, 2, 0, twin->long_term_pic_num, 0, 0)) return HVQ_FAIL(kKindUntranslatable);
        in_use_work_[twin->long_term_frame_idx & 15] = 0;
        mark_gone(twin);
        --n;
        break;
      }
      case 3: {
        // The highest index is the spare, so at least two must exist for one to be usable here.
        if (max_lt_idx + 1 < 2) return HVQ_FAIL(kKindUntranslatable);
        // With input picture number 3 and a coded difference of 4, the target is 3 - 5 = -2. An
        // input frame_num 14 with maximum 16 also yields -2 and matches.
        const int64_t pic_num_x = int64_t{input_curr_pic_num} - (int64_t{e.difference_of_pic_nums_minus1} + 1);
        const InputRef* src = nullptr;
        for (int k = 0; k < input_ref_count_; ++k) {
          const InputRef& ref = input_refs_[k];
          if (ref.is_long_term) continue;
          const int64_t pn = ref.frame_num > input_curr_pic_num ? ref.frame_num - int64_t{in_max}
                                                                : ref.frame_num;
          if (pn == pic_num_x) {
            src = &ref;
            break;
          }
        }
        if (src == nullptr) return HVQ_FAIL(kKindUntranslatable);
        hvqCYuvPicture* twin = TwinOf(src->decode_number);
        if (twin == nullptr || twin->is_long_term ||
            std::find(gone_, gone_ + gone_count_, twin) != gone_ + gone_count_) {
          break;
        }
        bool was_free = false;
        const int idx = ChooseLongTermIndex(e.long_term_frame_idx, &was_free);
        if (!was_free) {
          // The long-term picture holding the index leaves the buffer.
          for (int k = 0; k < long_count; ++k) {
            if (long_array[k]->long_term_frame_idx == idx) {
              mark_gone(long_array[k]);
              --n;
            }
          }
        }
        // The difference is recomputed from output numbers: current frame_num 6 and a twin at 4
        // give 1. Converting a picture leaves n unchanged, since it stays in the buffer.
        if (!Push(&c, 3, current->frame_num - OutputPicNum(twin) - 1, 0, idx, 0)) {
          return HVQ_FAIL(kKindUntranslatable);
        }
        in_use_work_[idx & 15] = 1;
        mark_gone(twin);  // no longer short-term
        break;
      }
      case 4: {
        // Against the output's own ceiling (reference frames - 2), not the index in force: an
        // input that lowers its maximum and raises it again gets its long-term pictures back.
        max_lt_idx = std::min(num_ref_frames - 2, e.max_long_term_frame_idx_plus1);
        // With num_ref_frames 4 and an input value of 3, m = min(2, 3) = 2: indices 0 and 1 are
        // usable, 2 is the spare, and the command below carries 3. An input value of 0 still
        // leaves index 0 as the spare.
        last_usable = max_lt_idx - 1;
        spare_idx = max_lt_idx;
        if (max_lt_idx >= 0) {
          if (!Push(&c, 4, 0, 0, 0, max_lt_idx + 1)) return HVQ_FAIL(kKindUntranslatable);
          // Pictures above the new ceiling are dropped by operation 4 itself, so their indices and
          // their share of n are released here without further commands.
          for (int k = max_lt_idx + 1; k < 16; ++k) in_use_work_[k] = 0;
          for (int k = 0; k < long_count; ++k) {
            const hvqCYuvPicture* p = long_array[k];
            if (p->long_term_frame_idx > max_lt_idx &&
                std::find(gone_, gone_ + gone_count_, p) == gone_ + gone_count_) {
              mark_gone(p);
              --n;
            }
          }
        }
        break;
      }
      case 5:
        if (!Push(&c, 5, 0, 0, 0, 0)) return HVQ_FAIL(kKindUntranslatable);
        for (auto& u : in_use_work_) u = 0;
        // Operation 5 empties the buffer, so later commands in this record must find no earlier
        // picture left.
        for (int k = 0; k < short_count; ++k) mark_gone(short_array[k]);
        for (int k = 0; k < long_count; ++k) mark_gone(long_array[k]);
        n = 0;
        break;
      case 6: {
        if (max_lt_idx + 1 < 2) return HVQ_FAIL(kKindUntranslatable);
        bool was_free = false;
        const int idx = ChooseLongTermIndex(e.long_term_frame_idx, &was_free);
        // A free index adds a picture to the buffer, so a full one must give up its oldest
        // short-term picture first. This removal has to be written before operation 6.
        if (was_free && n >= num_ref_frames) {
          const int k = OldestRemainingShort();
          if (k <= 0) return HVQ_FAIL(kKindUntranslatable);  // none, or only the newest
          if (!Push(&c, 1, current->frame_num - OutputPicNum(short_array[k]) - 1, 0, 0, 0)) {
            return HVQ_FAIL(kKindUntranslatable);
          }
          mark_gone(short_array[k]);
          --n;
        }
        if (!was_free) {
          // Taking an occupied index evicts its holder, so this decrement and the increment below
          // cancel out.
          for (int k = 0; k < long_count; ++k) {
            if (long_array[k]->long_term_frame_idx == idx) {
              mark_gone(long_array[k]);
              --n;
            }
          }
        }
        if (!Push(&c, 6, 0, 0, idx, 0)) return HVQ_FAIL(kKindUntranslatable);
        in_use_work_[idx & 15] = 1;
        current_long = true;
        ++n;
        break;
      }
      default:
        break;  // not a marking operation: nothing a standard decoder could read
    }
  }
  // A current picture left short-term in a full buffer: free the oldest short-term picture
  // explicitly, so a standard decoder of the output keeps exactly what the transcoder keeps.
  if (!current_long && n >= num_ref_frames && num_ref_frames > 0) {
    const int k = OldestRemainingShort();
    if (k < 0) return HVQ_FAIL(kKindUntranslatable);
    if (!Push(&c, 1, current->frame_num - OutputPicNum(short_array[k]) - 1, 0, 0, 0)) {
      return HVQ_FAIL(kKindUntranslatable);
    }
    mark_gone(short_array[k]);
  }
  // No commands remain when, for example, the input held just operation 1 and the output still has
  // room. The flag then selects the sliding window.
  if (c == 0) {
    o.adaptive_ref_pic_marking_mode_flag = 0;
  } else {
    o.adaptive_ref_pic_marking_mode_flag = 1;
    o.entries[c] = {};
  }
  return 0;
}

// Rebuilt from the long-term pictures actually held, so the table follows what the marking did
// rather than what was planned.
void hvqCTrcScReflist::RecomputeInUse() {
  for (auto& u : in_use_) u = 0;
  for (int i = 0; i < long_count; ++i) {
    const int idx = long_array[i]->long_term_frame_idx;
    if (idx >= 0 && idx < 16) in_use_[idx] = 1;
  }
}

hvq::Result hvqCTrcScReflist::MarkIdr() {
  for (auto& u : in_use_) u = 0;
  const hvq::Result r = hvqCDecReflist::MarkIdr();
  if (hvq::Failed(r)) return r;
  RecomputeInUse();
  return 0;
}

hvq::Result hvqCTrcScReflist::ApplyMmcos() {
  if (marking == nullptr) {
    SlidingWindow();
    return 0;
  }
  bool reset = false;
  // -2 means no operation 4 was seen; -1 is a real result, from a coded 0, and stands for no
  // long-term index.
  int32_t new_max = -2;
  for (int i = 0; i < kMaxCommands; ++i) {
    const auto& e = marking->entries[i];
    if (e.memory_management_control_operation == 0) break;
    if (e.memory_management_control_operation == 5) reset = true;
    if (e.memory_management_control_operation == 4) new_max = e.max_long_term_frame_idx_plus1 - 1;
  }
  const hvq::Result r = hvqCScDecReflist::ApplyMmco();
  if (hvq::Failed(r)) return r;
  if (reset) current->poc = 0;
  // Carries the new ceiling back to the core: a coded 3 stores 2, the same m that TranslateMmcos
  // planned with.
  if (new_max >= -1 && core_max_long_term_idx != nullptr) *core_max_long_term_idx = new_max;
  RecomputeInUse();
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

// Decoder reference lists and reference marking (H.264 clauses 8.2.4 and 8.2.5 for frames).
//
// ns_avc::hvqCDecReflist keeps the short-term and long-term references of one decode core's
// picture pool, picks the picture the next decoded picture goes into, builds RefPicList0 for P
// slices with list modification, and applies IDR marking, the sliding window, the memory
// management control operations and frame_num gap filling. ns_avc::hvqCScDecReflist, used for
// screen content, adds a record per pool picture, a victim rule for a full store, gap filling
// that stops instead of evicting, and a log of the marking operations it carried out.
//
// Calling order per sequence and picture (the decode core): Init(num_ref_frames);
// SetSequence(max_frame_num, gaps_allowed); BeginPicture; FillFrameNumGap for non-IDR
// pictures; InitList0 + ModifyList0 per P slice; MarkPicture after the picture; NextCurrent
// before the next one. AbandonPicture drops a picture under way, Release ends the sequence.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"

namespace ns_avc {

constexpr int kMaxPoolPictures = 17;

// Refusal kinds (magnitudes) of the reference lists.
enum ReflistKind : uint32_t {
  kKindTooManyRefs = 179,      // 0xFF4D
  kKindList0Short = 158,       // 0xFF62
  kKindNoTarget = 178,         // 0xFF4E: modification target missing, no room for gap frames
  kKindLongTermIdx = 183,      // 0xFF49
  kKindMmco3Target = 182,      // 0xFF4A
  kKindMmcoConflict = 160,     // 0xFF60
};

// Screen-content record attached to every pool picture.
struct hvqScPictureInfo {
  int32_t word[4];
  uint8_t* mb_info;  // 4 bytes per macroblock, when wanted
  int32_t word5;
  int32_t word6;     // passed on per reference picture by the screen-content slice data
};

class hvqCDecReflist : public hvqCPiclistoperator {
 public:
  // Usage flags whose low four bits are 1 make the screen-content list (with per-macroblock
  // records when the flags are 16..31).
  static hvqCDecReflist* Create(int usage_flags, hvqCDpbMgr* pool, int32_t memory_tag,
                                hvq::Result* result);

  hvqCDecReflist(hvqCDpbMgr* pool, int32_t memory_tag);
  ~hvqCDecReflist() override = default;

  virtual hvq::Result Init(int num_ref_frames);
  virtual hvq::Result Release();
  virtual hvq::Result AbandonPicture();
  virtual hvq::Result FillFrameNumGap(int parse_only);
  virtual hvq::Result MarkPicture(const hvqDecRefPicMarking* marking, int is_reference);
  virtual hvq::Result MarkIdr();
  virtual hvq::Result ApplyMmco();
  virtual const hvqDecRefPicMarking* GetMarkingLog() const { return nullptr; }

  void SetSequence(int max_frame_num_value, int gaps) {
    max_frame_num = max_frame_num_value;
    gaps_allowed = gaps;
  }
  hvq::Result BeginPicture(hvqCYuvPicture** out);
  hvq::Result InitList0();
  hvq::Result ModifyList0(const hvqRefPicListModification* modification, int n);
  hvq::Result NextCurrent();
  hvq::Result GetLastRef(hvqCYuvPicture** out) const;

  hvqCYuvPicture* current_picture() const { return current; }
  hvqCYuvPicture* const* list0_entries() const { return list0; }
  int list0_count() const { return list0_size; }
  int short_term_count() const { return short_count; }
  int long_term_count() const { return long_count; }
  hvqCYuvPicture* short_term(int i) const { return short_array[i]; }
  hvqCYuvPicture* long_term(int i) const { return long_array[i]; }
  int is_ready() const { return ready; }
  void set_numbering(int on) { numbering = on; }

  int32_t memory_tag;
  hvqCYuvPicture* current = nullptr;
  hvqCYuvPicture* last_ref = nullptr;
  int32_t prev_ref_frame_num = 0;
  int32_t modification_count = 0;
  hvqCDpbMgr* pool;
  int32_t num_ref_frames = 0;
  int32_t max_long_term_frame_idx = -1;
  int32_t gaps_allowed = 0;
  const hvqRefPicListModification* modification = nullptr;
  const hvqDecRefPicMarking* marking = nullptr;
  int32_t ready = 0;
  hvqCYuvPicture* short_array[kMaxPoolPictures] = {};
  int32_t short_count = 0;
  hvqCYuvPicture* long_array[kMaxPoolPictures] = {};
  int32_t long_count = 0;
  hvqCYuvPicture* list0[kMaxPoolPictures] = {};
  int32_t list0_size = 0;
  int32_t pic_num_pred = 0;
  uint16_t first_ref_number = 0;
  int32_t numbering = 0;
  int32_t next_number = 0;

 protected:
  // PicNum (FrameNumWrap) of every short-term reference against the current frame_num.
  void RefreshPicNums();
  int IndexInShort(const hvqCYuvPicture* p) const;
  void SlidingWindow();
  hvq::Result ApplyOne(const hvqDecRefPicMarking::Entry& e, bool* marked_long);
  hvq::Result RemoveOldestShortTerm();
  hvq::Result ReleaseAll();
  int MaxMarkingEntries() const { return 64; }
  // Gap filling in a full store: evict the oldest short-term reference (false) or stop (true).
  virtual bool GapStopsWhenFull() const { return false; }
};

class hvqCScDecReflist : public hvqCDecReflist {
 public:
  hvqCScDecReflist(hvqCDpbMgr* pool, int32_t memory_tag, int want_mb_info)
      : hvqCDecReflist(pool, memory_tag), want_mb_info(want_mb_info) {}
  ~hvqCScDecReflist() override;

  hvq::Result Init(int num_ref_frames) override;
  hvq::Result Release() override;
  hvq::Result AbandonPicture() override;
  hvq::Result FillFrameNumGap(int parse_only) override;
  hvq::Result MarkPicture(const hvqDecRefPicMarking* marking, int is_reference) override;
  hvq::Result ApplyMmco() override;
  const hvqDecRefPicMarking* GetMarkingLog() const override { return &marking_log; }

  // The short-term picture the screen-content rule gives up when the store is full; -1 when
  // there is no short-term reference.
  int ChooseVictim() const;

  hvqScPictureInfo* sc_records[kMaxPoolPictures] = {};
  bool GapStopsWhenFull() const override { return true; }
  int32_t want_mb_info;
  hvqDecRefPicMarking marking_log;

 private:
  void FreeRecords();
  void LogEntry(const hvqDecRefPicMarking::Entry& e);
  hvq::Result EvictVictim();
  int log_count_ = 0;
};

}  // namespace ns_avc

// The transcoder's output reference list.
//
// The output stream has its own decoded-picture buffer. Every output picture is a reference
// picture while the input may hold non-reference pictures, long-term references, reordered
// lists and memory-management commands. Motion is only re-usable when the output's reference 0
// is the output picture made from the input's reference 0, and a standard decoder of the output
// must hold the same pictures as the transcoder; this list writes the output slices' list
// modification and translates the input's marking into the output's so that both hold.
//
// Input and output pictures are matched by their 16-bit decode counter: every output picture
// carries the counter of the input picture it was made from. Counters compare wrap-aware: one
// above the current picture's counter counts as counter - 65536.
//
// Per output picture: StartList at its first slice (the input's lists are captured there,
// before the input picture's own marking runs), BuildListModification per P slice,
// TranslateMarking at the end of the input picture, then MarkPicture (MarkIdr or ApplyMmcos)
// when the output picture is stored.
#pragma once

#include <cstdint>

#include "codec/avc/nal.h"
#include "codec/avc/reflist.h"

namespace ns_avc {

// Kind 0xFFF3: a marking the output cannot express.
constexpr uint32_t kKindUntranslatable = 13;

// Per output picture: two arrays of one byte per macroblock and three of four bytes per
// macroblock; the third word array is the macroblock status map of the canvas.
struct hvqTrcPictureSide {
  uint8_t* bytes[2];
  uint32_t* words[3];
  int32_t mb_count;
  uint32_t* status_map() const { return words[2]; }
};

class hvqCTrcScReflist : public hvqCScDecReflist {
 public:
  // Null with kind 0xFFEE on allocation failure.
  static hvqCTrcScReflist* Create(hvqCDpbMgr* output_pool, hvq::Result* result);
  explicit hvqCTrcScReflist(hvqCDpbMgr* output_pool);
  ~hvqCTrcScReflist() override;

  // Output re-initialised: a side record per output pool picture (sized to the pool's
  // pictures in macroblocks; 0xFFEF), the first picture current (0xFFF4 locked, 0xFFBF without
  // buffer owner), lists emptied, list initialised.
  hvq::Result InitPictures(int num_ref_frames);
  // Frees the side records; the list is no longer initialised.
  hvq::Result FreePictures();
  hvq::Result Release() override { return FreePictures(); }

  // First slice of an output picture (0xFFF6 before InitPictures): m, m - 1 and the spare index
  // from the core's maximum long-term index, the working in-use table, and the input list's
  // short-term and long-term pictures as they stand before the input picture's marking.
  hvq::Result StartList(int max_long_term_idx);
  // Index in output list 0 of the twin of the input's list-0 entry 0 (-1: none); sets the
  // match flag.
  int FindFirstRefMatch();
  // Writes the list modification for an output P slice over the built list 0 and applies it to
  // list 0: reference 0 becomes the input's reference 0's twin, or with canvas set (or without
  // a twin) the newest output picture; the rest stays in place.
  hvq::Result BuildListModification(bool canvas);
  // Moves the newest output picture to list-0 position 0 without writing a modification (the
  // canvas IDR's source).
  void OrderNewestFirst();

  // Translates the input picture's marking (null: sliding window) into the output picture's.
  hvq::Result TranslateMarking(const hvqDecRefPicMarking* input, bool output_idr,
                               int input_curr_pic_num, int input_nal_ref_idc);
  hvq::Result TranslateIdrMarking(const hvqDecRefPicMarking* input);
  hvq::Result TranslateMmcos(const hvqDecRefPicMarking* input, int input_curr_pic_num);
  // A canvas P picture: always stored as the spare long-term picture.
  hvq::Result TranslateCanvasP();
  // A canvas IDR (re-encoded or black): IDR marking without long-term.
  hvq::Result TranslateCanvasIdr();

  // Long-term index for a requested one; *was_free tells whether it was free in the working
  // table.
  int ChooseLongTermIndex(int requested, bool* was_free) const;
  // The output twin of a non-reference input picture becomes the one long-term picture at the
  // spare index, so it never pushes a short-term reference out.
  hvq::Result MarkAsSpareLongTerm();

  hvq::Result MarkIdr() override;
  hvq::Result ApplyMmco() override { return ApplyMmcos(); }
  hvq::Result ApplyMmcos();

  // Output twin (short- or long-term reference) of the input picture with that counter.
  hvqCYuvPicture* TwinOf(uint16_t decode_number) const;
  // The reference picture with the newest counter (null: none).
  hvqCYuvPicture* NewestPicture() const;
  hvqTrcPictureSide* SideOf(const hvqCYuvPicture* p) const {
    return p ? static_cast<hvqTrcPictureSide*>(p->side_info) : nullptr;
  }
  int in_use(int idx) const { return idx >= 0 && idx < 16 ? static_cast<int>(in_use_[idx]) : 0; }

  // The decoder-side list of the input whose pictures are matched.
  hvqCDecReflist* input_list = nullptr;
  int32_t first_ref_match = 0;
  // Written into every output slice header; by default the list's own records.
  hvqRefPicListModification* out_modification;
  hvqDecRefPicMarking* out_marking;
  const hvqDecRefPicMarking* in_marking = nullptr;
  int32_t* core_max_long_term_idx = nullptr;
  int32_t max_lt_idx = 0;   // m
  int32_t last_usable = 0;  // m - 1
  int32_t spare_idx = 0;    // m

 private:
  struct InputRef {
    uint16_t decode_number;
    int32_t frame_num;
    int32_t long_term_pic_num;
    uint8_t is_long_term;
  };
  void CaptureInput();
  void RecomputeInUse();
  int32_t WrapCounter(uint16_t c) const;
  int32_t OutputPicNum(const hvqCYuvPicture* p) const;
  // Appends a command (false: the record is full).
  bool Push(int* count, int op, int diff, int lt_pic_num, int lt_idx, int max_plus1);
  // Oldest output short-term picture of list 0 not yet removed or converted by the commands
  // being written (-1: none).
  int OldestRemainingShort() const;

  hvqRefPicListModification modification_rec_{};
  hvqDecRefPicMarking marking_rec_{};
  uint32_t in_use_[16] = {};
  uint32_t in_use_work_[16] = {};
  InputRef input_refs_[32] = {};
  int32_t input_ref_count_ = 0;
  hvqTrcPictureSide* sides_[kMaxPoolPictures] = {};
  // Output pictures the commands being written take out of the short-term set.
  const hvqCYuvPicture* gone_[kMaxPoolPictures] = {};
  int32_t gone_count_ = 0;
};

}  // namespace ns_avc

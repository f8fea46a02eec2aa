// The encoder's reference lists of one layer.
//
// ns_avc::hvqCEncReflist owns the reconstructed pictures of a layer and keeps a model of the
// decoder's reference picture buffer: per frame it chooses how the current picture is marked
// (0 short-term, 1 long-term, 2 long-term with reset), may re-type the picture, builds list 0,
// selects the reference a P picture predicts from, and writes the ref_pic_list_modification
// and dec_ref_pic_marking that keep a decoder's buffer equal to the model.
//
// Order per frame (by the core): AcquireCurrent, BeginFrame, one of IdrMarkingKind /
// ChooseMarkingP / SkipMarkingKind, AdjustFrameType; for P and skip pictures BuildList0,
// SelectReferences, BuildModification, ReferenceFrameId; PrepareMarking; after the slices
// Mark; then NextFreePicture. Everything fails with 0xfff6 before AllocPictures.
//
// Layout (that of the base's lists): the short array holds the n_s short-term references
// (newest first), then the current picture, then the free pictures, then n_l nulls; the long
// array holds the long-term references in ascending LongTermFrameIdx.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/encoder/mb_data.h"
#include "codec/frontend/enc_config.h"

namespace ns_avc {

// Refusal magnitudes of the encoder's reference lists.
enum EncReflistKind : uint32_t {
  kEncRefNotReady = 10,    // 0xfff6: AllocPictures has not run
  kEncRefMissing = 13,     // 0xfff3: a needed picture is missing
  kEncRefLongTerm = 84,    // 0xffac: inconsistent long-term settings
  kEncRefHintDrop = 97,    // 0xff9f: a hinted drop of a long-term picture
  kEncRefAlloc = 17,       // 0xffef
  kEncRefCreate = 18,      // 0xffee
};

constexpr int kEncRefPictures = 17;
constexpr int kEncRefMaxList = 16;
constexpr int kEncMaxFrameNum = 65536;

// Frame ids are 16-bit and wrap: an id above the current one counts as id - 65536.
inline int32_t UnwrapFrameId(uint16_t id, uint16_t current) {
  return id > current ? static_cast<int32_t>(id) - 65536 : static_cast<int32_t>(id);
}

// What the reference lists read of a transcoding hint record: the source picture's flags byte
// (bit 3: the source picture was long-term), the decoded source picture (present, valid flag),
// the marking command source (list A: frame ids of the source stream's short-term references;
// list B: frame ids of its long-term references with their indices; the long-term index limit)
// and the acknowledged frame id. The lists set not_found; weighted-prediction estimation reads
// the weighted-prediction word.
struct hvqEncRefHint {
  uint8_t flags = 0;
  int32_t has_decoded = 0;
  int32_t decoded_valid = 0;
  int32_t a_count = 0;
  uint16_t a_ids[16] = {};
  int32_t b_count = 0;
  uint16_t b_ids[16] = {};
  int32_t b_idx[16] = {};
  int32_t limit = 0;
  uint16_t ack_id = 0;
  int32_t not_found = 0;
  uint8_t reference = 0;  // the source picture was a reference picture
  int32_t weighted = 0;   // the source picture used weighted prediction
  bool has_commands() const { return a_count > 0 || b_count > 0; }
};

class hvqCEncReflist : public hvqCPiclistoperator {
 public:
  // The screen-content lists for screen_content 1; null with *result 0xffee on failure.
  static hvqCEncReflist* Create(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context,
                                int screen_content, hvq::Result* result);

  hvqCEncReflist(int max_frame_num, hvqCDpbMgr* pool, void* alloc_context);
  ~hvqCEncReflist() override;
  hvqCEncReflist(const hvqCEncReflist&) = delete;
  hvqCEncReflist& operator=(const hvqCEncReflist&) = delete;

  virtual hvq::Result AllocPictures(int num_ref_frames);
  virtual void FreePictures();
  // The three layer records are the layer's configuration (temporal, reference and long-term
  // settings); the long-term one receives the exported long-term information.
  virtual hvq::Result BeginFrame(const hvqEncLayerConfig* temporal,
                                 const hvqEncLayerConfig* reference,
                                 hvqEncLayerConfig* long_term, const int32_t* reset_request);
  virtual hvq::Result ChooseMarkingP();
  virtual hvq::Result SelectReferences();
  virtual hvq::Result ReferenceFrameId(uint16_t* out);
  virtual hvq::Result LayerReferenceFrameId(uint16_t* /*out*/) { return 0; }
  virtual hvq::Result Mark(int is_reference);
  virtual hvq::Result Reset();
  virtual hvq::Result BuildMarkingCommands(hvqDecRefPicMarking* out);
  virtual hvq::Result MarkIdr();
  virtual hvq::Result MarkNonIdr();
  virtual void ExpireLongTerm();
  virtual void DropExcessLongTerm();
  virtual int NeedNewLongTermIndex();
  virtual void ChooseNextLongTermIndex();
  virtual void ExportLongTermInfo();
  // Screen-content slots: nothing in the base lists.
  virtual void SetSelectionCount(int /*count*/) {}
  virtual void SetMultiReference(int /*on*/) {}
  virtual void SetLongTermIndex(int /*flag*/, int /*index*/) {}
  virtual int GetDropFrameNum() const { return 0; }
  virtual int GetLayerFlags() const { return 0; }
  virtual int GetBaseLongTerm() const { return 0; }
  virtual bool GetMultiReference() const { return false; }

  hvq::Result AcquireCurrent();
  hvq::Result IdrMarkingKind();
  hvq::Result SkipMarkingKind();
  hvq::Result AdjustFrameType(int is_reference);
  hvq::Result BuildList0();
  hvq::Result BuildModification(hvqRefPicListModification* out);
  hvq::Result PrepareMarking(hvqDecRefPicMarking* out);
  hvq::Result NextFreePicture();
  bool IsIndexFree(int index) const;
  hvq::Result MarkCurrentLongTerm(int index);
  hvq::Result ApplyMaxLongTermIdx();
  // The frame's hint record (null: none), set by the core before BeginFrame.
  void SetHint(hvqEncRefHint* hint) { hint_ = hint; }
  // Marking operations 2, 3 (and 4 once) from the hint's lists, appended at *n.
  hvq::Result ApplyHintCommands(hvqDecRefPicMarking* out, int* n);
  hvq::Result ExecuteHintCommands();

  // Read access for the core, the slice loop and tests.
  hvqCYuvPicture* current_picture() const { return current_; }
  int short_term_count() const { return n_s_; }
  int long_term_count() const { return n_l_; }
  hvqCYuvPicture* short_term(int i) const { return short_[i]; }
  hvqCYuvPicture* long_term(int i) const { return long_[i]; }
  int list0_size() const { return list0_size_; }
  hvqCYuvPicture* list0(int i) const { return list0_[i]; }
  int selection_count() const { return selection_count_; }
  // The i-th selected reference (list 0 holds the selection first only after BuildModification).
  hvqCYuvPicture* selected(int i) const { return selected_[i]; }
  int current_long_term_index() const { return current_lt_idx_; }
  int long_term_flag(int i) const { return lt_flags_[i]; }
  int frames_since_long_term() const { return frames_since_lt_; }
  hvqEncMbDataRecord* mb_data(int i) { return &mb_data_[i]; }
  int initialised() const { return initialised_; }

 protected:
  bool ready() const { return initialised_ != 0; }
  // FrameNumWrap of a picture against the current frame_num.
  int32_t FrameNumWrap(const hvqCYuvPicture* p) const;
  int IndexInShort(const hvqCYuvPicture* p) const;
  // Clears a picture's frame fields and returns its buffer.
  void ClearPicture(hvqCYuvPicture* p);
  // A long-term picture with a set flag and a temporal id at most tid exists.
  bool UsableLongTermUpTo(int tid) const;
  bool IsShortTerm(const hvqCYuvPicture* p) const;
  bool IsUsableLongTerm(const hvqCYuvPicture* p) const;
  hvq::Result AddMarkingEntry(hvqDecRefPicMarking* out, int* n, int op, int diff, int ltpn,
                              int ltfi, int max_plus1);

  // Fields in order.
  hvqCDpbMgr* pool_;
  hvqCYuvPicture** pictures_ = nullptr;
  int32_t max_frame_num_;
  void* alloc_context_;
  int32_t num_ref_frames_ = 0;
  int32_t picture_count_ = 0;
  hvqCYuvPicture* current_ = nullptr;
  int32_t selection_count_ = 0;
  int32_t selection_[kEncRefMaxList] = {};
  hvqCYuvPicture* selected_[kEncRefMaxList] = {};
  int32_t current_lt_idx_ = 0;
  uint8_t lt_flags_[16] = {};
  int32_t lt_index_count_ = 0;
  int32_t last_max_lt_sent_ = -1;
  const hvqEncLayerConfig* temporal_ = nullptr;
  const hvqEncLayerConfig* reference_ = nullptr;
  hvqEncLayerConfig* long_term_ = nullptr;
  const int32_t* reset_request_ = nullptr;
  hvqRefPicListModification* modification_out_ = nullptr;
  hvqDecRefPicMarking* marking_out_ = nullptr;
  uint8_t temporal_layers_ = 1;
  uint8_t adjust_mode_ = 0;
  int32_t initialised_ = 0;
  int32_t refresh_flag_ = 0;
  int32_t shrink_flag_ = 0;
  hvqCYuvPicture* short_[kEncRefPictures] = {};
  int32_t n_s_ = 0;
  hvqCYuvPicture* long_[kEncRefPictures] = {};
  int32_t n_l_ = 0;
  int32_t prev_lt_mode_ = 0;
  hvqEncMbDataRecord mb_data_[kEncRefPictures];
  uint8_t frames_since_lt_ = 0;
  hvqEncLtrEntry export_[16] = {};
  int32_t export_count_ = 0;
  hvqCYuvPicture* list0_[kEncRefMaxList] = {};
  int32_t list0_size_ = 0;
  int32_t list0_short_start_ = 0, list0_short_size_ = 0;
  int32_t list0_long_start_ = 0, list0_long_size_ = 0;
  int32_t last_lt_assigned_ = -1;
  // The short-term picture (by FrameNumWrap) that this frame's operation 1 removes, -1 none;
  // Mark removes exactly what the written commands remove.
  int32_t room_pic_num_ = -1;
  int32_t room_written_ = 0;
  int32_t op4_written_ = 0;
  int32_t sc_mb_ = 0;
  // Hint state: the record, its command list (kind, FrameNumWrap, index), the index limit,
  // working counts and list-0 keep flags.
  hvqEncRefHint* hint_ = nullptr;
  int32_t hint_kinds_[16] = {}, hint_wraps_[16] = {}, hint_idx_[16] = {};
  int32_t hint_cmd_count_ = 0;
  int32_t hint_limit_ = 0;
  int32_t work_short_ = 0, work_long_ = 0;
  uint8_t keep_[16] = {};
  int32_t hint_adaptive_ = 0;  // the fifth per-picture macroblock array (screen-content lists)
};

}  // namespace ns_avc

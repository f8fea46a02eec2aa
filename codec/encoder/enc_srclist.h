// The encoder's source picture lists.
//
// ns_avc::hvqCEncSrclist keeps the source picture of every reference picture, in short-term
// and long-term arrays that mirror the reference lists (the same marking, the same list 0, the
// same reordering), so that the analysis compares a new source picture with the sources of its
// references rather than with their reconstructions. The core drives it with the calls it gives
// the reference lists: AcquireSourcePicture, BuildSourceList0 and TakeSelection after the
// reference lists' BuildList0 and SelectReferences, MarkSourcePicture after the frame.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/encoder/scene_analyze.h"
#include "codec/frontend/enc_config.h"

namespace ns_avc {

struct hvqTrcHintRecord;

// The side information of a source picture (five words, 32-byte aligned).
struct alignas(32) SourcePictureInfo {
  int32_t luma_measure;     // weighted-prediction estimation
  int32_t unchanged_count;  // unchanged macroblocks
  uint8_t* change_map;      // one byte per macroblock: 0 changed, 1 unchanged, 2 moved
  int32_t mostly_static;
  int32_t noise_level;  // low 16 bits: background detection
};

// A marking step recorded by the reference lists for this frame: kind 1 removes the short-term
// picture with frame_num, 2 the long-term picture with the index, 3 makes the short-term
// picture with frame_num long-term with the index.
struct hvqSrcMarkingOp {
  int32_t kind;
  int32_t frame_num;
  int32_t long_term_idx;
};

constexpr int kSrcListEntries = 18;

class hvqCEncSrclist : public hvqCPiclistoperator {
 public:
  // The screen-content lists for screen_content 1; null with *result the object-allocation
  // kind on failure.
  static hvqCEncSrclist* Create(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag,
                                int screen_content, uint32_t cpu_flags, hvq::Result* result);

  hvqCEncSrclist(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag);
  ~hvqCEncSrclist() override;
  hvqCEncSrclist(const hvqCEncSrclist&) = delete;
  hvqCEncSrclist& operator=(const hvqCEncSrclist&) = delete;

  virtual hvq::Result AllocSourcePictures(int num_ref_frames);
  virtual void FreeSourcePictures();
  // The layer's screen-analysis record, its content-type word (`frame_value_c`), `scene_cut`,
  // the long-term index flags, temporal id 0's base long-term index, the multi-reference flag
  // and the frames since the last long-term marking.
  virtual hvq::Result PrepareScreenReferences(const hvqEncScreenAnalysis* /*screen_record*/,
                                              int /*content_word*/,
                                              int /*scene_cut*/, const uint8_t* /*lt_flags*/,
                                              int /*base_lt*/, int /*multi_ref*/,
                                              int /*frames_since_lt*/) {
    return 0;
  }
  // is_reference, the reference lists' current long-term index and their long-term flags, the
  // frame_num to drop and the keep flags (screen content).
  virtual hvq::Result MarkSourcePicture(int is_reference, int long_term_idx,
                                        const uint8_t* long_term_flags, int drop_frame_num,
                                        const uint8_t* keep_flags);
  virtual hvq::Result CreateSourceTools() { return 0; }
  virtual void DestroySourceTools() {}
  virtual hvq::Result ResetSourceLists();
  virtual void ClearSourceList0();
  virtual hvq::Result ReorderSourceList0(const int32_t* frame_nums);
  virtual hvq::Result MarkSourceNonIdr();
  virtual hvq::Result EndSceneFrame(int /*a*/) { return 0; }
  virtual const uint8_t* GetBlockMap() const { return nullptr; }
  virtual const int16_t* GetBlockVectors() const { return nullptr; }
  virtual const uint8_t* GetBlockRefIndex() const { return nullptr; }
  virtual int GetSelectionCount() const { return 0; }
  virtual int GetUpdateFlag() const { return 0; }
  virtual int GetUpdateIndex() const { return 0; }
  virtual bool GetMultiRefChoice() const { return false; }

  // The four per-frame values from the layer configuration.
  void SetFrameSettings(const hvqEncLayerConfig* reference, const hvqEncLayerConfig* long_term,
                        int32_t reset_request, uint8_t temporal_layers);
  // This frame's recorded marking steps (copied; at most 16).
  void SetOperations(const hvqSrcMarkingOp* ops, int count);
  // The transcoding hint record the core was given (null: none). The lists follow the
  // reference lists' hinted choices through the recorded steps and the selection; the record
  // is kept for the kinds that read it.
  void SetHint(const hvqTrcHintRecord* hint) { hint_ = hint; }
  const hvqTrcHintRecord* hint() const { return hint_; }

  hvq::Result AcquireSourcePicture(hvqCYuvPicture** out);
  hvq::Result GetLongTermSourcePicture(int index, hvqCYuvPicture** out) const;
  hvq::Result BuildSourceList0();
  hvq::Result TakeSelection(int count, const int32_t* frame_nums);
  hvq::Result MarkSourceLongTerm(int index);
  // After the frame: the next free entry becomes the current picture.
  hvq::Result NextSourcePicture();

  hvqCYuvPicture* current_picture() const { return current_; }
  int initialised() const { return initialised_; }
  hvqCYuvPicture* previous_picture() const { return previous_; }
  int short_term_count() const { return n_s_; }
  int long_term_count() const { return n_l_; }
  hvqCYuvPicture* short_term(int i) const { return short_[i]; }
  hvqCYuvPicture* long_term(int i) const { return long_[i]; }
  int list0_size() const { return list0_size_; }
  hvqCYuvPicture* list0(int i) const { return list0_[i]; }
  const int32_t* selection() const { return selection_; }

 protected:
  // List-0 entries i = 0 .. count - 1 become the ones with frame_nums[i], each found among the
  // entries from i up to `limit` and moved there (kind 0xfff3 when one is missing).
  hvq::Result MoveToPositions(const int32_t* frame_nums, int count, int limit);
  bool ready() const { return initialised_ != 0; }
  int IndexInShort(const hvqCYuvPicture* p) const;
  hvq::Result RunOperations();

  int32_t alloc_tag_;
  hvqCYuvPicture* current_ = nullptr;
  hvqCYuvPicture* previous_ = nullptr;
  hvqCDpbMgr* pool_;
  hvqCYuvPicture** pictures_ = nullptr;
  int32_t picture_count_ = 0;
  int32_t num_ref_frames_ = 0;
  int32_t max_frame_num_;
  int32_t last_max_lt_ = -1;
  const hvqEncLayerConfig* reference_ = nullptr;
  const hvqEncLayerConfig* long_term_ = nullptr;
  int32_t reset_request_ = 0;
  uint8_t temporal_layers_ = 1;
  int32_t selection_count_ = 0;
  const int32_t* selection_ = nullptr;
  int32_t current_lt_idx_ = 0;
  uint8_t lt_flags_[16] = {};
  int32_t initialised_ = 0;
  hvqCYuvPicture* short_[kSrcListEntries] = {};
  int32_t n_s_ = 0;
  hvqCYuvPicture* long_[kSrcListEntries] = {};
  int32_t n_l_ = 0;
  SourcePictureInfo* info_[kSrcListEntries] = {};
  hvqCYuvPicture* list0_[16] = {};
  int32_t list0_short_size_ = 0, list0_long_size_ = 0;
  int32_t list0_size_ = 0;
  int32_t selection_copy_[16] = {};
  hvqSrcMarkingOp ops_[16] = {};
  int32_t op_count_ = 0;
  const hvqTrcHintRecord* hint_ = nullptr;
};

// The recorded steps of a frame's dec_ref_pic_marking (operations 1 to 3, frame_nums from the
// picture-number differences); returns their number.
int OperationsFromMarking(const hvqDecRefPicMarking& marking, int current_frame_num,
                          int max_frame_num, hvqSrcMarkingOp* out, int capacity);

// The screen-content source lists: a change map per source picture, the per-frame reference
// choice by unchanged-macroblock counts and the three exported per-macroblock maps.
class hvqCScEncSrclist : public hvqCEncSrclist {
 public:
  hvqCScEncSrclist(int max_frame_num, hvqCDpbMgr* pool, int32_t alloc_tag, uint32_t cpu_flags);
  ~hvqCScEncSrclist() override;

  hvq::Result AllocSourcePictures(int num_ref_frames) override;
  void FreeSourcePictures() override;
  hvq::Result MarkSourcePicture(int is_reference, int long_term_idx,
                                const uint8_t* long_term_flags, int drop_frame_num,
                                const uint8_t* keep_flags) override;
  hvq::Result ResetSourceLists() override;
  void ClearSourceList0() override;
  hvq::Result ReorderSourceList0(const int32_t* frame_nums) override;
  hvq::Result MarkSourceNonIdr() override;
  hvq::Result PrepareScreenReferences(const hvqEncScreenAnalysis* screen_record,
                                      int content_word, int scene_cut, const uint8_t* lt_flags,
                                      int base_lt, int multi_ref, int frames_since_lt) override;
  hvq::Result CreateSourceTools() override;
  void DestroySourceTools() override;
  // a: the frame's unchanged macroblocks.
  hvq::Result EndSceneFrame(int a) override;
  const uint8_t* GetBlockMap() const override { return block_map_; }
  const int16_t* GetBlockVectors() const override { return block_mv_; }
  const uint8_t* GetBlockRefIndex() const override { return block_ref_; }
  int GetSelectionCount() const override { return selection_count_; }
  int GetUpdateFlag() const override { return update_flag_; }
  int GetUpdateIndex() const override { return update_index_; }
  bool GetMultiRefChoice() const override { return multi_choice_ != 0; }

  hvq::Result ChooseNearestReference();
  hvq::Result ChooseReferences(int saved_kind);
  void BuildReferenceMaps();
  // The reference lists predict from other references than the chosen ones (count, their
  // frame_nums in order, each one of the analysed candidates): list 0 and the exported maps
  // follow them.
  hvq::Result NarrowSelection(int count, const int32_t* frame_nums);
  void FindLongTermUpdate(const uint8_t* long_term_flags, int base_index);
  int mb_count() const { return mb_count_; }
  hvqCEncSceneAnalyze* scene() const { return scene_; }

 private:
  static SourcePictureInfo* Info(const hvqCYuvPicture* p) {
    return static_cast<SourcePictureInfo*>(p->side_info);
  }
  int Distance(const hvqCYuvPicture* p) const;
  hvq::Result ReorderToSelection();
  void FreeMaps();

  int32_t update_flag_ = 0;
  int32_t update_index_ = 0;
  uint8_t* block_map_ = nullptr;
  int32_t block_map_size_ = 0;
  int16_t* block_mv_ = nullptr;
  int32_t block_mv_size_ = 0;
  uint8_t* block_ref_ = nullptr;
  int32_t block_ref_size_ = 0;
  uint8_t multi_choice_ = 1;
  uint32_t cpu_flags_;
  int32_t content_word_ = 0;
  int32_t drop_frame_num_ = -1;
  uint8_t keep_flags_[5] = {1, 1, 1, 1, 1};
  hvqCEncSceneAnalyze* scene_ = nullptr;
  int32_t mb_count_ = 0;
  uint8_t* change_maps_[kSrcListEntries] = {};
};

}  // namespace ns_avc

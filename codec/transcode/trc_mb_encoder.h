// The transcoder's macroblock encoder and mode decision.
//
// hvqCTrcScMbEncoder is the plain macroblock encoder (a standard decoder must read everything
// it writes) with the transcoder's decision in place of the searching one, and a second table
// of coders for background macroblocks, which are coded by fixed rules without any decision:
// black canvas in an I slice becomes flat Intra 16x16, in a P slice a copy of reference 0.
//
// hvqCTrcScModeDecision re-uses what the input stream already decided for a macroblock (its
// kind, intra modes, partitions, reference indices and vectors are loaded into the encoder's
// record before the decision runs) wherever the output can express it, and falls back to the
// encoder's own decision where it cannot: text macroblocks, content the canvas changed (kind
// 14), motion whose reference area was changed by composition or lies out of range.
#pragma once

#include <cstdint>

#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/mode_decision.h"

namespace ns_avc {

class hvqCTrcScModeDecision : public hvqCModeDecision {
 public:
  // The factory: the decision at level 1 (the re-using routines), searches at level 3.
  static hvqIEncModeDecision* Make(hvqCMbEncoder* encoder, hvq::Result* result);
  ~hvqCTrcScModeDecision() override;
  hvq::Result DecideI() override;
  hvq::Result DecideP() override;
  void ReuseIntra16x16() override;
  void ReuseIntra4x4() override;
  void ReuseChroma() override;

  // The input's motion (kinds 0 to 5 and 13) as the output's: the vectors and reference
  // indices loaded into the record, predictions made from the output's references and
  // neighbours. A skip stays a skip only at the output's own skip prediction.
  void ReuseInputMotion(int kind);

  // Set for every slice: 1 = re-use only motion on reference index 0; 1 = the output's first
  // reference is the twin of the input's first reference.
  int32_t reuse_switch = 0;
  int32_t correspondence = 0;
  // The current macroblock's composition status word and the references' status maps (one
  // word per canvas macroblock, null: none), and the output level's vertical vector range.
  uint32_t mb_status = 1;
  const uint32_t* const* ref_maps = nullptr;
  int32_t ref_map_count = 0;
  int32_t mv_range_v = 512;
  int32_t height_mbs = 0;

  // What the last decision did (tests): 1 the input's decision was re-used, 0 decided anew.
  int32_t reused = 0;

 protected:
  hvqCTrcScModeDecision() = default;

 private:
  // The input's decision as the guided routines read it.
  void SnapshotInput();
  hvqEncHintBlock input_{};
  uint8_t input_kind_ = 0;
  int8_t input_ref_[4] = {};
  hvqEncMbContext* ctx_ = nullptr;
  const void* saved_hint_ = nullptr;
  void UseInput();
  void RestoreHint();
  bool DecideIntraKind(int kind);
  void FullIntra();
};

class hvqCTrcScMbEncoder : public hvqCMbEncoder {
 public:
  // Init runs before it returns; null with *result the failure's kind.
  static hvqCTrcScMbEncoder* Create(void* alloc_context, uint32_t cpu_flags, hvqEncMbContext* context,
                                    hvq::Result* result);
  ~hvqCTrcScMbEncoder() override;
  // The base's components, then the transcoder's decision in place of the factory's.
  hvq::Result Init() override;
  // FreeObjects: the transcoder's decision and the background coders' components, then the
  // base's step.
  void Release() override;

  // The background coder of the slice type (0 P, 2 I) for the current macroblock (context
  // initialised by InitMbContext, source and reconstruction pointers set).
  hvq::Result EncodeBackgroundMb(int slice_type);
  hvq::Result EncodeBackgroundMbI();
  hvq::Result EncodeBackgroundMbP();

  // Loads the input's decision for the current output macroblock into the record: with status
  // 1 (the input shows there, no region) the input macroblock's 16 Intra 4x4 modes, 16 vectors,
  // 4 reference indices and the kind given (the input's, or 0 for a skip decided anew); the QP
  // is 18 for text, 24 for changed content (kind 14), else the input macroblock's, and 18 in an
  // I slice where the input macroblock is static. The record's kind stays what composition set
  // when the status is not 1.
  void LoadInputMb(const hvqMbInfoPlanes& input, int input_addr, int kind, uint32_t status, int slice_type,
                   uint32_t static_flag);

  // The composition status of every canvas macroblock (bits 0-3 of a word: 0 background); the
  // I background coder predicts from a neighbour only when that neighbour is background too.
  // Null: every neighbour counts as content.
  void SetStatusMap(const uint32_t* map) { statusMap = map; }
  hvqCTrcScModeDecision* trc_decision() const;

  SliceHandler backgroundHandlers[3] = {};
  const uint32_t* statusMap = nullptr;
  // The two further switches of the encoder-parameter record, carried for the encoder.
  uint32_t extraSwitch[2] = {1, 1};

 protected:
  hvqCTrcScMbEncoder() = default;

 private:
  bool NeighbourIsBackground(int dx, int dy) const;
  hvqCMbAccess* access_ = nullptr;
  hvqCIntraPred* intra_ = nullptr;
  uint8_t marker_ = 0;
};

}  // namespace ns_avc

// A mode decision that follows a per-macroblock script instead of searching: it leaves the
// context, the planes and the predictions exactly as a real decision does (neighbour
// availability, vectors from their differences through the standard's predictors, Intra 4x4
// blocks coded and reconstructed one by one, predictions in the reconstructed picture). It
// stands in for the searching decision in tests and wherever a caller dictates the modes.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/avc/inter_pred.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/mb_info.h"
#include "codec/encoder/mb_encoder.h"

namespace ns_avc {

// One macroblock's decision. Modes a neighbour situation does not allow become DC.
struct hvqEncScriptedMb {
  uint8_t type = MB_I_16x16;  // internal code, 13 the P_L0_16x16 at the P_Skip vector
  uint8_t qp = 26;
  uint8_t intra16_mode = 2;
  uint8_t chroma_mode = 0;
  uint8_t intra_modes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // block order
  int8_t ref_idx[4] = {};     // per partition (16x16: [0]; 16x8 and 8x16: [0], [1])
  uint8_t sub_mb_type[4] = {};
  int16_t mvd[16][2] = {};    // per partition in syntax order
  uint8_t transform8x8 = 0;
  uint8_t at_skip_mv = 0;     // P_L0_16x16 at the P_Skip vector (mvd ignored)
};

class hvqCScriptedModeDecision : public hvqIEncModeDecision {
 public:
  // The factory hvqCMbEncoder::Init calls.
  static hvqIEncModeDecision* Make(hvqCMbEncoder* encoder, hvq::Result* result);
  ~hvqCScriptedModeDecision() override;

  hvq::Result Decide(int slice_type) override;
  void SetFrame(const hvqEncFrameRecord* frame) override { frame_ = frame; }
  int CanConvertToSkip() override;

  // The script of the picture, one entry per macroblock address (not owned).
  void SetScript(const std::vector<hvqEncScriptedMb>* script) { script_ = script; }
  // The last decision made through Make (tests reach the encoder's decision this way).
  static hvqCScriptedModeDecision* FromEncoder(hvqCMbEncoder* encoder);

 private:
  hvqCScriptedModeDecision() = default;
  void DecideIntra4x4(const hvqEncScriptedMb& s);
  void PredictIntra16x16AndChroma(const hvqEncScriptedMb& s);
  void DecideInter(const hvqEncScriptedMb& s);
  void MotionCompensate();

  hvqCMbEncoder* encoder_ = nullptr;
  hvqCMbAccess* access_ = nullptr;
  hvqCIntraPred* intra_ = nullptr;
  hvqCInterPolate* inter_ = nullptr;
  const hvqEncFrameRecord* frame_ = nullptr;
  const std::vector<hvqEncScriptedMb>* script_ = nullptr;
  uint8_t marker_ = 0;
  hvqMv skip_mv_{};
};

}  // namespace ns_avc

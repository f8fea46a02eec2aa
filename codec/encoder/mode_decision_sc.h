// The mode decision of screen-content layers: text macroblocks where the content detector marks
// a macroblock as text and ordinary prediction codes it poorly, the background test on the
// screen-content static state, and the background refresh QP.
#pragma once

#include <cstdint>

#include "codec/encoder/mode_decision.h"

namespace ns_avc {

struct TextPlaneRecord;
struct hvqEncScMbInputs;

class hvqCScModeDecision : public hvqCModeDecision {
 public:
  ~hvqCScModeDecision() override;
  // The base's configuration, then the picture's text-macroblock and background-refresh
  // switches. A layer whose sequence carries no text bin (md_non_standard 0) cannot signal a
  // text macroblock, so its switch stays off.
  hvq::Result Configure(const hvqEncLayerConfig* config) override;
  // The decision, then the macroblock's recon word for the pictures that predict from it.
  hvq::Result Decide(int slice_type) override;
  hvq::Result DecideISlice() override;
  hvq::Result DecidePLevel5() override;
  hvq::Result DecideISliceLevel4() override;
  hvq::Result DecidePLevel4() override;
  // The SADs of the four 8x8 quadrants against the co-located block of reference 0's source
  // picture (the base's measure when that source is not kept).
  void GetQuadrantActivity(int32_t out[4]) override;
  int TestBackgroundSkip() override;
  // The base's set-up on the reference the source lists chose for the macroblock (not ready:
  // kMagRefNotReady).
  hvq::Result PrepareMb() override;
  void SetFrame(const hvqEncFrameRecord* frame) override;

  // The macroblock's text class 0..3 (0 with the switch off or without a detection result); the
  // class and both measures go to the luma text record.
  int FetchTextResult();
  // 1 when ordinary prediction is poor: enough 8x8 quadrants whose OR of absolute differences
  // reaches the threshold of the detected level (halved for few colours).
  static int TextResidualTest(int detected_level, int detected_count, const uint8_t* pred,
                              int pred_stride, const uint8_t* src, int src_stride);
  // The refresh QP of a background macroblock whose co-located QP is q: q - 3 above 21, else
  // 18, limited to slice QP -26..+25.
  static int RefreshQp(int q, int slice_qp);
  // Background refresh at the start of a P decision (needs the co-located QP).
  void AdjustBackgroundQp(int colocated_qp, int colocated_intra, int colocated_refreshed, int slice_qp);
  // The same from the co-located recon word of the chosen reference (no word: no refresh).
  void AdjustBackgroundQp();
  // The 16x16 block's exact match in the working reference's source picture (the axis search
  // where the layer's vector-range setting selects the macroblock, else the candidates only).
  // Not exact: the 16x16 result at the found vector against the reconstructed reference.
  void ExactMatchSearch(int* exact);
  // The 16x16 result at a given quarter-sample vector, without search.
  void EvalGivenVector16x16(const int16_t mv[2]);
  void RestoreTextQp();
  void SetTextMb();

  int32_t textSwitch = 1;      // 1: no text macroblocks in this picture
  int32_t refreshSwitch = 0;   // 1: refreshed background macroblocks take a lower QP
  int32_t refreshFlag = 0;
  uint8_t savedQp = 0;
  // Macroblocks of the current picture without a detection result (one warning per picture).
  int32_t missingResults = 0;
  // The exact-match result kept while the ordinary 16x16 search runs.
  hvqMeSearch saved16 = {};
  int32_t savedA0 = 0, savedB15 = 0;
  int32_t exactMark = 0;  // the exact-match result won over the ordinary search

 private:
  friend hvqCModeDecision* NewScModeDecision();
  hvqCScModeDecision() = default;
  void ReportMissingResults();
  hvq::Result DecideScP(bool text_allowed);
  // The static macroblock's end: P 16x16 at its vector without refinement.
  void FinishStatic();
  const hvqEncScMbInputs* Inputs() const;
  alignas(32) uint8_t given_pred_[256] = {};  // 16x16 prediction at a given or found vector
  TextPlaneRecord* LumaTextRecord() const;
};

}  // namespace ns_avc

// The mode decision of screen-content layers: text macroblocks where the content detector marks
// a macroblock as text and ordinary prediction codes it poorly, the background test on the
// screen-content static state, and the background refresh QP.
#pragma once

#include <cstdint>

#include "codec/encoder/mode_decision.h"

namespace ns_avc {

struct TextPlaneRecord;

class hvqCScModeDecision : public hvqCModeDecision {
 public:
  ~hvqCScModeDecision() override;
  // The base's configuration, then the picture's text-macroblock and background-refresh
  // switches. A layer whose sequence carries no text bin (md_non_standard 0) cannot signal a
  // text macroblock, so its switch stays off.
  hvq::Result Configure(const hvqEncLayerConfig* config) override;
  hvq::Result DecideISlice() override;
  hvq::Result DecidePLevel5() override;
  hvq::Result DecideISliceLevel4() override;
  hvq::Result DecidePLevel4() override;
  // The SADs of the four 8x8 quadrants against the co-located block of reference 0's source
  // picture (the base's measure when that source is not kept).
  void GetQuadrantActivity(int32_t out[4]) override;
  int TestBackgroundSkip() override;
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
  void RestoreTextQp();
  void SetTextMb();

  int32_t textSwitch = 1;      // 1: no text macroblocks in this picture
  int32_t refreshSwitch = 0;   // 1: refreshed background macroblocks take a lower QP
  int32_t refreshFlag = 0;
  uint8_t savedQp = 0;
  // Macroblocks of the current picture without a detection result (one warning per picture).
  int32_t missingResults = 0;

 private:
  friend hvqCModeDecision* NewScModeDecision();
  hvqCScModeDecision() = default;
  void ReportMissingResults();
  TextPlaneRecord* LumaTextRecord() const;
};

}  // namespace ns_avc

// The encoder's motion search for one luma block (16x16, 16x8, 8x16 or 8x8) against one
// reference picture: table-driven vector costs per QP, a candidate list with early stop, a
// small diamond walk, half- and quarter-sample refinement, and an axis line search for
// scrolled content. The mode decision owns one instance and describes each search in a search
// record that the search reads and updates in place.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/inter_pred.h"
#include "codec/encoder/distortion.h"

namespace ns_avc {

// The mode decision's lambda: 2^((qp - 12) / 6) rounded to the nearest integer, at least 1.
const uint8_t* ModeDecisionLambda();  // 52 entries

// One search. The first eleven fields (44 bytes in the 32-bit layout) are the result that
// callers keep per partition; the rest are inputs.
struct hvqMeSearch {
  int32_t transform8x8;     // 1: the block is coded with the 8x8 transform
  uint32_t best_cost;       // distortion + the two vector costs
  int32_t best_distortion;  // best cost minus the vector costs
  int16_t best_mv[2];       // quarter samples
  int16_t pred_mv[2];       // quarter samples; costs are measured against it
  const uint8_t* best_ref;  // reference at the best integer position
  int32_t best_ref_stride;
  int32_t best_half;        // 0 none, 1..8 in the half-sample order
  int32_t centre_plane;     // the diagonal half-sample plane was made
  const uint8_t* pred;      // samples predicting the block at the best vector
  int32_t pred_stride;
  // Inputs.
  int32_t block_size;       // 0 16x16, 1 16x8, 2 8x16, 3 8x8
  int32_t qp;
  const uint8_t* src;
  int32_t src_stride;
  const uint8_t* ref;       // reference at vector (0, 0)
  int32_t ref_stride;
  uint32_t threshold;       // early termination
  int16_t range[4];         // full samples: min x, max x, min y, max y
  int32_t width, height;
  int16_t candidates[7][2]; // full samples
  int32_t candidate_count;
  int32_t preestimate_shift;
  uint8_t half_count;       // 4 or 8 (0: no half-sample step)
  uint8_t quarter_count;    // 4 or 8 (0: no quarter-sample step)
};

// Line scanners: (count, src, src stride, ref, ref stride, sad, cost row at difference 0,
// x index, y index, threshold, out best cost, out best offset).
using hvqLineScan = void (*)(int count, const uint8_t* src, int src_stride, const uint8_t* ref,
                             int ref_stride, hvqBlockMeasure sad, const uint16_t* mv_cost,
                             int x_index, int y_index, uint32_t threshold, uint32_t* best_cost,
                             int* best_offset);
// Eight horizontal positions a group, outwards from 0; resets *best_cost to 0xFFFFFF.
void me_line_search_h_c(int count, const uint8_t* src, int src_stride, const uint8_t* ref,
                        int ref_stride, hvqBlockMeasure sad, const uint16_t* mv_cost, int x_index,
                        int y_index, uint32_t threshold, uint32_t* best_cost, int* best_offset);
// One row a step from the caller's *best_cost; records only positions that lower it.
void me_step_search_v_c(int count, const uint8_t* src, int src_stride, const uint8_t* ref,
                        int ref_stride, hvqBlockMeasure sad, const uint16_t* mv_cost, int x_index,
                        int y_index, uint32_t threshold, uint32_t* best_cost, int* best_offset);

class hvqCMotionEstimate {
 public:
  static constexpr int kCostRange = 8328;           // quarter samples each way
  static constexpr int kCostRow = 2 * kCostRange + 1;  // 16,657 entries
  static constexpr int kInterpStride = 32;
  using Step = void (hvqCMotionEstimate::*)(hvqMeSearch*);

  // Null with *result 0xffee when the object cannot be allocated, 0xffef when the cost tables
  // cannot. Neither object passed in is owned.
  static hvqCMotionEstimate* Create(uint32_t cpu_flags, int owner_tag, const hvqCDistortion* distortion,
                                    hvqCInterPolate* interpolate, hvq::Result* result);
  virtual ~hvqCMotionEstimate();
  virtual void EvaluateCandidates(hvqMeSearch* s);

  // Selects the routines and families of `level` (0..5); above 5 refused with 0xffa3.
  hvq::Result SetLevel();
  void DiamondSearch(hvqMeSearch* s);
  void HalfSampleRefine(hvqMeSearch* s);
  hvq::Result QuarterSampleRefine(hvqMeSearch* s);
  void QuarterSampleRefineStep(hvqMeSearch* s);  // the table's form (result dropped)
  hvq::Result AxisLineSearch(hvqMeSearch* s);
  // Cost row qp at dx plus at dy (quarter samples; differences beyond the table are clamped).
  uint32_t MvCost(int qp, int dx, int dy) const;
  const uint16_t* CostRow(int qp) const { return cost_rows_[qp < 0 ? 0 : qp > 51 ? 51 : qp]; }

  // The search of the current level: integer search, then the two refinements.
  void Search(hvqMeSearch* s);

  // Per-level routines and families.
  Step integer_step[6] = {};
  Step half_step[6] = {};
  Step quarter_step[6] = {};
  // Selected for the current level: refinement 0 (half), refinement 1 (quarter), integer.
  Step refine_half = nullptr, refine_quarter = nullptr, integer_search = nullptr;
  hvqCInterPolate* interpolate = nullptr;
  const hvqCDistortion* distortion = nullptr;
  const hvqBlockMeasure* half_family = nullptr;
  const hvqBlockMeasure* quarter_family4 = nullptr;
  const hvqBlockMeasure* quarter_family8 = nullptr;
  const hvqBlockMeasure* half_families[6] = {};
  const hvqBlockMeasure* quarter_families4[6] = {};
  const hvqBlockMeasure* quarter_families8[6] = {};
  hvqLineScan line_group = nullptr;  // eight horizontal positions a call
  hvqLineScan line_step = nullptr;   // one vertical position a call
  int owner_tag = 0;
  int level = 0;  // set by the mode decision's configuration, taken by SetLevel
  // Interpolation buffers (stride 32, 32 x 16 samples each): 0-1 the half-sample step's
  // current and best, 2-3 the quarter-sample step's. The caller may point them at its own
  // storage so that every partition's prediction lives until the macroblock is finished.
  uint8_t* interp[4] = {};

 private:
  hvqCMotionEstimate() = default;
  // Cost of the integer position (x, y) in full samples.
  uint32_t IntegerCost(const hvqMeSearch& s, const uint16_t* row, int x, int y, uint32_t* dist) const;
  void FinishResult(hvqMeSearch* s, const uint16_t* row) const;
  void Predict(const hvqMeSearch& s, int mvx, int mvy, uint8_t* dst) const;

  uint16_t* cost_block_ = nullptr;  // 52 rows, 32-byte aligned
  const uint16_t* cost_rows_[52] = {};
  uint8_t* own_interp_ = nullptr;
};

}  // namespace ns_avc

// The searching mode decision: per macroblock it chooses the type, prediction modes and
// predictions at the configured mode-decision level, and leaves them in the macroblock context
// and planes as the macroblock encoder expects. Intra macroblocks: the best Intra 16x16 mode,
// the Intra 4x4 modes (blocks coded and reconstructed one by one, so later blocks predict from
// reconstructed samples) and the chroma mode, with rate-distortion costs. P macroblocks: P_Skip
// and the 16x16, 16x8, 8x16 and 8x8 partitionings searched on a border-extended copy of
// reference 0, the chosen one refined and motion-compensated into the reconstructed picture.
//
// Costs: A[k] is the decision cost of internal type k (compared within a family), B[k] the
// SATD-based comparison cost between families; internal types 0 P 16x16, 1 16x8, 2 8x16,
// 3 8x8, 5 P_Skip, 8 Intra 4x4, 9 Intra 16x16.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/avc/intra_pred.h"
#include "codec/avc/mb_info.h"
#include "codec/encoder/distortion.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/motion_estimate.h"
#include "codec/util/copy_mb.h"

namespace ns_avc {

struct hvqEncLayerConfig;

// The texture measure of a macroblock: the sixteen 4x4-block means m (sum >> 4) give
// sum(m^2) - (sum(m)^2 >> 4).
int32_t mean_spread_16x16_c(const uint8_t* src, int32_t stride);

// The allowed modes, in the order tried, by availability index: Intra 16x16 and chroma by
// top 1 + left 2 + top-left 4, Intra 4x4 by top 1 + left 2 + top-left 4 + top-right 8; the
// internal mode numbers (DC variants by neighbour: 16x16 and chroma 4 left only, 5 top only,
// 6 DC 128; 4x4 9 left only, 10 top only, 11 DC 128).
struct hvqModeList {
  uint8_t count;
  uint8_t modes[9];
};
const hvqModeList& Intra16x16Modes(int index);
const hvqModeList& ChromaModes(int index);
const hvqModeList& Intra4x4Modes(int index);
// H.264 numbers of the internal modes.
int Intra16x16Number(int internal);
int ChromaNumber(int internal);
int Intra4x4Number(int internal);

// The full-sample search range of the macroblock at column x, row y of a W x H picture for the
// layer's vector range R: min x, max x, min y, max y, each 19 samples inside the reach of the
// picture border so that the diamond's 16 steps and the refinements stay on padded samples. An
// R below 19 inverts the range; ClampToRange then still gives an answer (below the minimum →
// the minimum, otherwise above the maximum → the maximum).
void SearchRange(int R, int x, int y, int W, int H, int16_t range[4]);
int ClampToRange(int v, int lo, int hi);
// The first candidates of a search: the predicted vector and (0, 0), rounded to full samples
// ((v + 2) >> 2) and clamped; further vectors (neighbours' and pre-estimated ones) are appended
// unless equal to a listed candidate other than the first. Returns the count.
int StartCandidates(const int16_t pred_mv[2], const int16_t range[4], int16_t out[7][2]);
int AppendCandidate(const int16_t mv[2], const int16_t range[4], int16_t list[7][2], int count);

// The guided decision's per-macroblock hints. The hint block: suggested internal type, Intra
// 16x16 and chroma modes (H.264 numbers), the sixteen Intra 4x4 modes in raster order, one
// vector per 4x4 block in raster order (quarter samples), a reference index.
struct hvqEncHintBlock {
  uint8_t type = 0;
  uint8_t intra16_mode = 0;
  uint8_t chroma_mode = 0;
  uint8_t intra4_modes[16] = {};
  uint8_t unused = 0;
  int16_t mv[16][2] = {};
  uint8_t ref_index = 0;
};
// The hint record (92 bytes, the rescaled per-macroblock record): in the five flag words bit m
// stands for inter type m (0 16x16, 1 16x8, 2 8x16, 3 8x8).
struct hvqEncHintRecord {
  uint16_t cost_bits = 0;     // the cost of type m is computed
  uint16_t kind_bits = 0;     // what may be coded or checked
  uint16_t search_bits = 0;   // search around type m's candidates
  uint16_t half_bits = 0;     // refine type m to half samples
  uint16_t quarter_bits = 0;  // refine type m to quarter samples
  int16_t mv[2] = {};         // the hinted 16x16 vector
  uint16_t candidate_count[4] = {};
  int16_t candidates[4][4][2] = {};
  uint8_t unused[2] = {};
  int32_t check_skip = 0;     // non-zero forces the P_Skip check
};
static_assert(sizeof(hvqEncHintRecord) == 92, "the hint record is 92 bytes");
// Kind words of the hint record.
inline constexpr uint16_t kHint16x16 = 0x01, kHint16x8 = 0x02, kHint8x16 = 0x04, kHint8x8 = 0x08,
                          kHintSkip = 0x20, kHintIntra4a = 0x100, kHintIntra16 = 0x200,
                          kHintIntra4b = 0x800;

// The motion-consistency decision: the neighbours' range predictor (a, b), the pre-estimated
// vector and the best inter type's vector extremes (E, F the largest, G, H the smallest or the
// signed components) give 1 when the motion does not fit the neighbourhood.
int MotionInconsistent(int a, int b, int pre_x, int pre_y, int E, int F, int G, int H);
// Intra against inter with comparison costs l and h at QP qp.
bool IntraWins(int32_t l, int32_t h, int inconsistent, int qp);
// The quadrant analysis of four 8x8 activities (raster order): homogeneous flag and pattern.
void QuadrantPattern(const int32_t a[4], int* homogeneous, int* pattern);

// Explicit weighted prediction of a w x h luma block in place, with the reference's weight,
// offset and log2 denominator (the standard's formula for one list).
void WeightLuma(const hvqEncRefPlanes& r, uint8_t* dst, int stride, int w, int h);

class hvqCModeDecision;
// The screen-content decision, made by Make for screen-content encoders (null when out of memory).
hvqCModeDecision* NewScModeDecision();

class hvqCModeDecision : public hvqIEncModeDecision {
 public:
  static constexpr int kScratchBytes = 9632;
  // Kinds.
  static constexpr uint32_t kMagNullConfig = 65;  // 0xffbf
  static constexpr uint32_t kMagMdLevel = 92;     // 0xffa4
  static constexpr uint32_t kMagMeLevel = 93;     // 0xffa3
  static constexpr uint32_t kMagHintRefNotReady = 178;  // 0xff4e

  // The factory the macroblock encoder calls.
  static hvqIEncModeDecision* Make(hvqCMbEncoder* encoder, hvq::Result* result);
  ~hvqCModeDecision() override;

  // Per macroblock: the routine of the configured level for slice type 0 (P) or 2 (I).
  hvq::Result Decide(int slice_type) override;
  // Replaces the distortion table (owned from now on) and re-selects the kernels (tests).
  void ReplaceDistortion(hvqCDistortion* d);
  // Keeps the picture's reference list; the first P macroblock makes the border-extended copies
  // of its first reference that the searches read (the frame record's planes have no border).
  void SetFrame(const hvqEncFrameRecord* frame) override;
  int CanConvertToSkip() override;
  // "MD" and "ME" of the layer configuration (1..5); a refused level keeps the previous table.
  virtual hvq::Result Configure(const hvqEncLayerConfig* config);
  hvq::Result Configure(int md_level, int me_level);

  virtual hvq::Result DecideISlice();
  hvq::Result DecideISliceLevel2();
  virtual hvq::Result DecideISliceLevel4() { return DecideISlice(); }
  // P slices, levels 2-5.
  hvq::Result DecidePLevel2();
  hvq::Result DecidePLevel3();
  virtual hvq::Result DecidePLevel4();
  virtual hvq::Result DecidePLevel5();
  // Level 1: the guided decision from the macroblock's hint block and hint record.
  virtual hvq::Result DecideI() { return DecideP(); }
  virtual hvq::Result DecideP();
  virtual void ReuseIntra16x16();
  virtual void ReuseIntra4x4();
  virtual void ReuseChroma();
  // The four 8x8 activities of the macroblock (the picture statistics' entry, else the SADs of
  // the four 8x8 blocks against reference 0 at (0, 0)).
  virtual void GetQuadrantActivity(int32_t out[4]);
  // 1 when the macroblock is coded as background (sets the background-skip flag).
  virtual int TestBackgroundSkip();
  // Neighbour availability by address: a neighbour belongs to the slice when its address is
  // not below the slice's first macroblock (the slice number less one).
  void UpdateNeighbourAvail();
  // The motion-consistency test of inter type t (sets motion_inconsistent).
  void TestMotionConsistency(int t);

  // Intra operations.
  void DecideIntra16x16();
  void DecideIntra4x4();
  // Length of the run of list entry i that one 4x4 intra mode-cost call scores (0: none).
  int RunAt(const hvqModeList& list, int i) const;
  void DecideChroma();
  void TryIntra4x4();
  void TryIntra4x4IfTextured();
  int32_t TextureMeasure(const uint8_t* src, int32_t stride) const { return texture_(src, stride); }
  // The texture-measure slot for a CPU flag word: plain, then SSE2 (0x2), then AVX2 (0x80).
  using TextureFn = int32_t (*)(const uint8_t*, int32_t);
  static TextureFn SelectTextureMeasure(uint32_t cpu_flags);

  // Inter operations. PrepareMb gives kMagRefNotReady when reference 0 is not ready.
  static constexpr uint32_t kMagRefNotReady = 13;  // 0xfff3
  virtual hvq::Result PrepareMb();
  void EvalSkipFull(int* accepted);
  void EvalSkipFast(int* accepted);
  void EvalP16x16();
  void EvalP16x8();
  void EvalP8x16();
  void EvalP8x8();
  // Completes the chosen mode 0..3 (refinement, vectors, differences, motion compensation into
  // the reconstructed picture, transform size, motion cost).
  void FinishInter(int type);
  void FinishSkip();
  // The background path with vector mv: P_Skip or P 16x16 without residual (marker 13).
  void EncodeBackgroundMb(const int16_t mv[2]);
  // Guided operations.
  hvq::Result PrepareMbFromHint();
  void EvalHint16x16();
  void EvalHint16x8();
  void EvalHint8x16();
  void EvalHint8x8();
  void SkipFromHint(int* accepted);
  hvq::Result DecideFromHintFlags();
  void FinishGuidedInter(int type);

  // Inter state of the current macroblock.
  int32_t predicted_cost = -1;
  int32_t mv_range = 64;  // the layer's vector range in full samples (its derivation's minimum)
  uint8_t ref_index = 0, coded_ref = 0;
  int16_t range[4] = {};
  int32_t preestimate_shift = 0;
  int16_t skip_mv[2] = {};
  int32_t background_skip = 0, motion_inconsistent = 0;
  // Per-mode searches: [0] 16x16, [1-2] 16x8, [3-4] 8x16, [5-8] 8x8 (partition order).
  hvqMeSearch results[9] = {};
  // The last macroblock's skip tests ran (a fast skip accepted without them leaves 0).
  int32_t skip_tests_run = 0;
  // The stored SAD of every macroblock of the picture (read by later skip thresholds).
  uint32_t* stored_sad() { return stored_sad_; }

  // Distortion calls since the counter was cleared (guided decisions that must not measure).
  int32_t measure_calls = 0;
  int32_t guided_skip_passed = 0;
  int32_t quadrant_homogeneous = 0, quadrant_pattern = 0;
  const hvqEncLayerConfig* config() const { return config_; }
  // State the tests and the later decisions read.
  int md_level = 0, me_level = 0;
  int lambda = 1, qp = 0;
  uint8_t best_type = 0;
  int32_t best_cost = 0x7FFFFFFF;
  int32_t A[15] = {};
  int32_t B[31] = {};
  int32_t intra4x4_evaluated = 0;
  int32_t intra4x4_blocks_done = 0;  // blocks coded by the last Intra 4x4 trial
  // Distortion calls of the last macroblock (for tests of the tried-mode lists).
  int32_t tried16[8] = {}, tried16_count = 0;
  int32_t tried_chroma[8] = {}, tried_chroma_count = 0;
  int32_t tried4_first[12] = {}, tried4_first_count = 0;  // the first 4x4 block's modes
  hvqCDistortion* distortion() const { return distortion_; }
  hvqCMotionEstimate* motion() const { return me_; }

 protected:
  hvqCModeDecision() = default;
  // Completes a freshly made decision of a subclass (its components, scratch and routine
  // table) as Make does; deletes it and gives null with *result set on failure.
  static hvqCModeDecision* Build(hvqCModeDecision* d, hvqCMbEncoder* encoder, hvq::Result* result);
  using Routine = hvq::Result (hvqCModeDecision::*)();
  void StartIntraMb();
  void WriteIntraMb();
  // The end of an I decision: Intra 16x16 as the best (when asked), Intra 4x4 when cheaper, the
  // macroblock written and its chroma mode decided.
  void FinishIntraDecision(bool with_16x16);
  // The common start of the P routines: false when the macroblock is done (background) or
  // failed (*r); *eval_skip says whether P_Skip is to be evaluated.
  bool StartPMb(hvq::Result* r, int* eval_skip);
  // Finishes the P macroblock's best type (P_Skip, intra or a partitioning).
  void FinishPMb();
  void FinishIntraInP();
  // The intra macroblock of a P slice without the chroma decision: no references, no vectors,
  // no 8x8 transform, cost 0, the QP and the SAD stored, the macroblock written.
  void WriteIntraInP();
  // The refinement after inter won at level 4 (and 2): 8x8 first, then 16x8 and 8x16.
  void RefineEightFirst();
  void TakeIfLower(int type);
  void TakeIfNotDearer(int type);
  const hvqEncLayerConfig* config_ = nullptr;

  hvqCMbEncoder* encoder_ = nullptr;
  const hvqEncFrameRecord* frame_ = nullptr;
  hvqCMbAccess* access_ = nullptr;
  hvqCIntraPred* intra_ = nullptr;
  hvqCInterPolate* inter_ = nullptr;
  hvqCDistortion* distortion_ = nullptr;
  hvqCMotionEstimate* me_ = nullptr;
  int32_t (*texture_)(const uint8_t*, int32_t) = mean_spread_16x16_c;
  hvqCopyMbFn copy_mb_ = copy_mb_c;  // background replacement
  // The decision table: P, B, I per level 0..5, and the current row.
  Routine table_[6][3] = {};
  Routine current_[3] = {};
  hvqBlockMeasure d16_ = nullptr, d8_ = nullptr, d4_ = nullptr;
  // The intra mode-cost routines of the same flavour (null without them: mode by mode).
  hvqIntraBest16x16 i16_ = nullptr;
  hvqIntraBestChroma ichroma_ = nullptr;
  hvqIntraBest4x4Four i4four_ = nullptr;
  hvqIntraBest4x4Three i4three_ = nullptr;
  hvqIntraBest4x4Two i4two_ = nullptr;
  // Scratch: 16x16 luma predictions (current, best), U and V predictions (current, best, 8x8
  // each, stride 8), 4x4 predictions (current, best, stride 4).
  uint8_t* scratch_ = nullptr;
  uint8_t* luma_cur_ = nullptr;
  uint8_t* luma_best_ = nullptr;
  uint8_t* chroma_cur_[2] = {};
  uint8_t* chroma_best_[2] = {};
  uint8_t* blk_cur_ = nullptr;
  uint8_t* blk_best_ = nullptr;
  uint8_t marker_ = 0;
  int32_t slice_type_ = 0;

  // The macroblock's P_Skip is worth testing: the co-located macroblock was skip-like, the
  // neighbours are, or there are none.
  int SkipWorthTesting() const;

  static constexpr int kLumaBorder = 48, kChromaBorder = 24;
  void SetupSearch(hvqMeSearch* s, int bs, int x4, int y4, int w, int h, const hvqMv& pred,
                   uint32_t threshold);
  void EvalPartitions(int type);
  void PredictLuma(int x4, int y4, int w4, int h4, const int16_t mv[2], uint8_t* dst, int stride) const;
  void PredictChroma(int x4, int y4, int w4, int h4, const int16_t mv[2], uint8_t* dst[2], int stride) const;
  void SkipPrediction(int* available);
  bool SkipAccepted(bool fast);
  void StoreSad(uint32_t sad);
  void RecordMarker();
  void PadReferences();
  void SetCurrentMv(const int16_t mv[2]);
  // refine: the sub-sample steps of the chosen mode; measure: the transform-size choice and
  // the stored SAD (a guided macroblock coded exactly as hinted measures nothing).
  void FinishInterAt(int type, bool refine, bool measure = true);
  const hvqEncHintBlock& HintBlock() const;
  const hvqEncHintRecord& HintRecord() const;
  // Makes the border-extended copy of reference idx current; false when it is not ready.
  bool PadReference(int idx);
  hvq::Result GuidedSkip();
  void FinishIntraHeader();
  void SkipMotionCost();
  int32_t padded_ref_ = -1;
  int32_t guided_flip_ = 0;
  void EvalHintPartitions(int type);
  hvq::Result GuidedInterType(int type);
  std::vector<uint8_t> qp_plane_;  // the last picture's QP per macroblock (co-located reads)
  int16_t hint_pred_[9][2] = {};
  alignas(32) uint8_t guided_buf_[2][256] = {};
  int32_t guided_cost_set_[4] = {};
  std::vector<uint8_t> pad_y_, pad_u_, pad_v_;
  // The plain luma of a weighted reference (the final prediction is made from it).
  std::vector<uint8_t> pad_plain_y_;
  int32_t pad_stride_ = 0, pad_cstride_ = 0;
  int32_t ref_ready_ = 0, pad_pending_ = 0;
  std::vector<uint32_t> sad_plane_;
  std::vector<uint8_t> marker_plane_;
  // Per macroblock of the picture: the vector its decision stored (16x16 result or skip
  // vector), the neighbours' candidates of later macroblocks.
  std::vector<hvqMv> current_mv_;
  uint32_t* stored_sad_ = nullptr;
  alignas(32) uint8_t skip_luma_[256] = {};
  alignas(32) uint8_t skip_chroma_[2][64] = {};
  alignas(32) uint8_t part_pred_[256] = {};
};

}  // namespace ns_avc

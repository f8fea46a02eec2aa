// Macroblock records and neighbour access.
//
// Every macroblock the codec decodes or encodes leaves its facts in per-picture planes (one
// entry per macroblock in raster order): type, intra modes, QP, motion vectors and reference
// indices, coefficient counts, slice. hvqMbInfoCursor points at the current macroblock's
// entries; neighbours are reached by negative offsets (left -1, top -mb_width, top-left
// -mb_width - 1, top-right -mb_width + 1). ns_avc::hvqCMbAccess derives neighbour availability,
// predicts intra modes and motion vectors (H.264 clauses 8.3.1.1, 8.3.2.1, 8.4.1) and fills
// sub-partition vectors.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/api/result.h"

namespace ns_avc {

// The codec's macroblock type codes (not the bitstream's mb_type).
enum hvqMbType : uint8_t {
  MB_P_16x16 = 0,
  MB_P_16x8 = 1,
  MB_P_8x16 = 2,
  MB_P_8x8 = 3,
  MB_P_8x8_REF0 = 4,
  MB_P_SKIP = 5,
  MB_I_4x4 = 8,
  MB_I_16x16 = 9,
  MB_I_PCM = 10,
  MB_I_8x8 = 11,
  MB_TEXT = 12,             // screen-content text macroblock
  MB_P_16x16_NORES = 13,    // encoder and transcoder only
  MB_CHANGED = 14,          // transcoder only: content the canvas changed, decided anew
};
inline bool IsIntraMb(uint8_t t) { return t >= MB_I_4x4 && t <= MB_TEXT; }
inline bool IsSkipLikeMb(uint8_t t) { return t == MB_P_SKIP || t == MB_P_16x16_NORES; }

struct hvqMv {
  int16_t x;
  int16_t y;
  bool operator==(const hvqMv& o) const { return x == o.x && y == o.y; }
};

// Neighbour bits of neighbour_avail, intra_avail and the block masks.
enum NeighbourBit : uint8_t { kTop = 0x1, kLeft = 0x2, kTopLeft = 0x10, kTopRight = 0x20 };

// Whether an intra prediction mode finds the neighbours it needs in an availability mask (bits
// of NeighbourBit). DC works with none; the top-right samples are always substituted when
// missing, so no mode needs them.
// Intra 4x4 and 8x8 modes 0..8: vertical, diagonal down-left and vertical-left need the top;
// horizontal and horizontal-up the left; diagonal down-right, vertical-right and
// horizontal-down the top, the left and the top-left.
inline bool CheckIntraNxNPredMode(uint8_t avail, int mode) {
  static constexpr uint8_t kNeeds[9] = {kTop, kLeft, 0, kTop, kTop | kLeft | kTopLeft, kTop | kLeft | kTopLeft,
                                        kTop | kLeft | kTopLeft, kTop, kLeft};
  return mode >= 0 && mode < 9 && (avail & kNeeds[mode]) == kNeeds[mode];
}
// Intra 16x16 modes: vertical (0), horizontal (1), DC (2), plane (3).
inline bool CheckIntra16x16PredMode(uint8_t avail, int mode) {
  static constexpr uint8_t kNeeds[4] = {kTop, kLeft, 0, kTop | kLeft | kTopLeft};
  return mode >= 0 && mode < 4 && (avail & kNeeds[mode]) == kNeeds[mode];
}
// Intra chroma modes: DC (0), horizontal (1), vertical (2), plane (3).
inline bool CheckChromaPredMode(uint8_t avail, int mode) {
  static constexpr uint8_t kNeeds[4] = {0, kLeft, kTop, kTop | kLeft | kTopLeft};
  return mode >= 0 && mode < 4 && (avail & kNeeds[mode]) == kNeeds[mode];
}

// The per-macroblock plane pointers: the planes own them, a cursor points into them.
struct hvqMbInfoPlaneSet {
  int32_t* slice_id = nullptr;
  uint8_t* mb_type = nullptr;
  uint8_t (*intra_modes)[16] = nullptr;
  uint8_t* qp = nullptr;
  uint8_t* qp_chroma = nullptr;
  hvqMv (*mv)[16] = nullptr;
  int8_t (*ref_idx)[4] = nullptr;
  uint8_t (*nz_count)[24] = nullptr;
  uint32_t* cost = nullptr;
  uint32_t* cbp = nullptr;
  uint32_t* cbf = nullptr;
  hvqMv (*mvd)[16] = nullptr;
  uint8_t* chroma_mode = nullptr;

  // The encoder's names of the planes.
  int32_t* sliceId() const { return slice_id; }
  uint8_t* mbType() const { return mb_type; }
  uint8_t (*intraModes() const)[16] { return intra_modes; }
  uint8_t* qpChroma() const { return qp_chroma; }
  int8_t (*refIdx() const)[4] { return ref_idx; }
  uint8_t (*totalCoeff() const)[24] { return nz_count; }
  uint32_t* auxWord() const { return cost; }
  uint32_t* cabacCbp() const { return cbp; }
  uint32_t* cabacCodedFlags() const { return cbf; }
  uint8_t* chromaPredMode() const { return chroma_mode; }
};

// Per-picture macroblock planes.
class hvqMbInfoPlanes : public hvqMbInfoPlaneSet {
 public:
  hvqMbInfoPlanes() = default;
  ~hvqMbInfoPlanes() { Free(); }
  hvqMbInfoPlanes(const hvqMbInfoPlanes&) = delete;
  hvqMbInfoPlanes& operator=(const hvqMbInfoPlanes&) = delete;

  // Planes for count macroblocks, zeroed; the cost plane only when with_cost is set.
  hvq::Result Allocate(int count, bool with_cost);
  void Free();
  // Marks every macroblock as not yet decoded in this picture.
  void ClearSliceIds();
  int count() const { return count_; }

 private:
  int count_ = 0;
};

struct hvqMbInfoCursor : hvqMbInfoPlaneSet {
  // Inline, as Step: the decoders move it for every macroblock they enter.
  void SetAddress(const hvqMbInfoPlanes& p, int n) {
    slice_id = p.slice_id + n;
    mb_type = p.mb_type + n;
    intra_modes = p.intra_modes + n;
    qp = p.qp + n;
    qp_chroma = p.qp_chroma + n;
    mv = p.mv + n;
    ref_idx = p.ref_idx + n;
    nz_count = p.nz_count + n;
    cost = p.cost ? p.cost + n : nullptr;
    cbp = p.cbp + n;
    cbf = p.cbf + n;
    mvd = p.mvd + n;
    chroma_mode = p.chroma_mode + n;
  }
  void Step(bool cabac) {
    ++slice_id;
    ++mb_type;
    ++intra_modes;
    ++qp;
    ++qp_chroma;
    ++mv;
    ++ref_idx;
    ++nz_count;
    if (cost) ++cost;
    if (cabac) {
      ++cbp;
      ++cbf;
      ++mvd;
      ++chroma_mode;
    }
  }
};

// The record the macroblock decoder exports per macroblock for transcoding.
struct hvqMbRecord {
  uint8_t type;
  uint8_t intra16x16_mode;
  uint8_t chroma_mode;
  uint8_t intra_modes[16];  // raster order, MB_I_4x4 only
  uint8_t qp;
  hvqMv mv[16];
  int16_t ref_idx[4];
};

// Per-plane state of the text-macroblock decoder that neighbour access fills.
struct hvqTextNeighbours {
  const uint8_t* left[3] = {};
  const uint8_t* top[3] = {};
};

// The neighbour fields of the macroblock context.
struct hvqMbContext {
  uint16_t mb_width = 0;
  uint8_t constrained_intra_pred = 0;
  uint16_t mb_x = 0;
  uint16_t mb_y = 0;
  uint8_t neighbour_avail = 0;
  uint8_t intra_avail = 0;
  int32_t any_intra_neighbour = 0;
  uint8_t blk4x4_avail[16] = {};
  uint8_t blk8x8_avail[4] = {};
  uint8_t skip_neighbours = 0;
  uint8_t skip_like_neighbours = 0;
  int32_t all_skipped = 0;
  int32_t all_skip_like = 0;
  uint8_t intra16x16_mode = 0;
  uint8_t intra_chroma_mode = 0;
  uint8_t* plane[3] = {};
  uint8_t* saved_row[3] = {};
  hvqTextNeighbours* text = nullptr;
  // Encoder: the current macroblock's entries in its type plane, QP plane and skip-cost array
  // (neighbours at the usual negative offsets).
  const uint8_t* enc_type = nullptr;
  const uint8_t* enc_qp = nullptr;
  const uint32_t* enc_skip_cost = nullptr;
};

// 4x4 block index (luma4x4BlkIdx) of the block at column x, row y, and back.
extern const uint8_t kBlkIdx[4][4];
extern const uint8_t kBlkX[16];
extern const uint8_t kBlkY[16];

class hvqCMbAccess {
 public:
  // Shapes for SelectMvPredictor.
  enum Shape { kShapeGeneral = 0, kShape16x8 = 1, kShape8x16 = 2, kShapePSkip = 5 };

  static hvqCMbAccess* Create(hvq::Result* result, hvqMbContext* context,
                              hvqMbInfoCursor** cursor_holder);
  hvqCMbAccess(hvqMbContext* context, hvqMbInfoCursor** cursor_holder)
      : context_(context), cursor_holder_(cursor_holder) {}
  virtual ~hvqCMbAccess() = default;

  void UpdateNeighbourAvail();
  void UpdateIntraNeighbourAvail();
  void SetIntra4x4BlockAvail();
  void SetIntra8x8BlockAvail();
  int PredIntra4x4Mode(int blk8, int blk4) const;
  int PredIntra8x8Mode(int blk8) const;
  void LoadNeighbourRefIdx();
  void StoreQuadrantRefIdx(int q);
  void GetMvpNeighbours(int x, int y, int width);
  void PredictMvMedian(hvqMv* out, int ref) const;
  void SelectMvPredictor(int shape);
  // The selected predictor: partition index, position and width in samples.
  void PredictMv(int part, int x, int y, int width, hvqMv* out) { (this->*predictor_)(part, x, y, width, out); }
  // The P_Skip vector from neighbour_avail and the neighbours' plane entries (it reads neither
  // the reference cache nor the predictor fields, and leaves both as they are).
  void PredictPSkipMv(hvqMv* out);
  void SelectSubPartitionFill(int sub_mb_type);
  void FillMv(int sub_mb, int sub_part) { (this->*fill_mv_)(sub_mb, sub_part, false); }
  void FillMvd(int sub_mb, int sub_part) { (this->*fill_mvd_)(sub_mb, sub_part, true); }
  void SetTextNeighbours();

  // Encoder-only predictors.
  void UpdateNeighbourSkipFlags();
  uint32_t PredictNeighbourCost(int ref) const;
  uint32_t PredictSkipCost(int ref) const;
  void LoadNeighbourMaxMv();
  void PredictMvRange(hvqMv* out, int ref) const;
  // round(1024 * 2^(d / 6)) for d in -51..51.
  static uint32_t QpScale(int d);

  int8_t ref_cache(int row, int col) const { return ref_cache_[row][col]; }
  uint8_t predictor_flags() const { return pred_flags_; }
  const hvqMv* predictor_neighbours() const { return pred_mv_; }
  const int8_t* neighbour_refs() const { return pred_ref_; }

 private:
  using Predictor = void (hvqCMbAccess::*)(int, int, int, int, hvqMv*);
  using Fill = void (hvqCMbAccess::*)(int, int, bool);

  hvqMbInfoCursor& cur() const { return **cursor_holder_; }
  void PredictGeneral(int part, int x, int y, int width, hvqMv* out);
  void Predict16x8(int part, int x, int y, int width, hvqMv* out);
  void Predict8x16(int part, int x, int y, int width, hvqMv* out);
  void PredictSkipRoutine(int part, int x, int y, int width, hvqMv* out);
  void Fill8x8(int sub_mb, int sub_part, bool mvd);
  void Fill8x4(int sub_mb, int sub_part, bool mvd);
  void Fill4x8(int sub_mb, int sub_part, bool mvd);
  void Fill4x4(int, int, bool) {}
  // Reference index and vector of the 4x4 block at (x, y) relative to the current macroblock
  // (x in -1..4, y in -1..3); false when that block is not available.
  bool Neighbour(int x, int y, int8_t* ref, hvqMv* mv) const;
  // GetMvpNeighbours and PredictMvMedian, for inlining into the predictors.
  void GatherMvpNeighbours(int x, int y, int width);
  void MedianOf(hvqMv* out, int ref) const;

  Fill fill_mv_ = &hvqCMbAccess::Fill4x4;
  Fill fill_mvd_ = &hvqCMbAccess::Fill4x4;
  Predictor predictor_ = &hvqCMbAccess::PredictGeneral;
  hvqMbContext* context_;
  hvqMbInfoCursor** cursor_holder_;
  hvqMv range_mv_[3] = {};
  hvqMv pred_mv_[3] = {};
  int8_t pred_ref_[3] = {};
  int8_t ref_cache_[3][4] = {};
  uint8_t range_flags_ = 0;
  uint8_t pred_flags_ = 0;
  int cur_blk_ = 0;  // block index of the partition being predicted (for C inside the MB)
};

// P_Skip's neighbours are fixed (A: the left macroblock's block 3, B: the top one's block 12,
// C: the top-right one's block 12, else D: the top-left one's block 15), so their references and
// vectors are read straight from the planes (the values the reference cache would hold: the
// skip road builds no cache) and the vector is decided from those values. An intra neighbour
// (reference -1) counts with a zero vector. Inline: the decoder calls it for most macroblocks.
__attribute__((always_inline)) inline void hvqCMbAccess::PredictPSkipMv(hvqMv* out) {
  const hvqMbInfoCursor& c = cur();
  const uint8_t a = context_->neighbour_avail;
  auto word = [](const hvqMv& v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
  };
  auto median = [](int x, int y, int z) {
    const int lo = x < y ? x : y, hi = x < y ? y : x;
    const int m = hi < z ? hi : z;
    return static_cast<int16_t>(lo > m ? lo : m);
  };
  uint32_t result = 0;
  // Zero when A or B is missing or either has reference 0 and a zero vector; else the median
  // prediction for reference 0 (B is available, so the median applies unless exactly one
  // neighbour has reference 0).
  if ((a & (kLeft | kTop)) == (kLeft | kTop)) {
    const int w = context_->mb_width;
    const int ra = c.ref_idx[-1][1], rb = c.ref_idx[-w][2];
    const uint32_t va = ra < 0 ? 0 : word(c.mv[-1][3]);
    const uint32_t vb = rb < 0 ? 0 : word(c.mv[-w][12]);
    if (!(ra == 0 && va == 0) && !(rb == 0 && vb == 0)) {
      int rc = -1;
      uint32_t vc = 0;
      if (a & kTopRight) {
        rc = c.ref_idx[-w + 1][2];
        if (rc >= 0) vc = word(c.mv[-w + 1][12]);
      } else if (a & kTopLeft) {
        rc = c.ref_idx[-w - 1][3];
        if (rc >= 0) vc = word(c.mv[-w - 1][15]);
      }
      const int matches = (ra == 0) + (rb == 0) + (rc == 0);
      if (matches == 1) {
        result = ra == 0 ? va : (rb == 0 ? vb : vc);
      } else {
        hvqMv ma, mb, mc;
        std::memcpy(&ma, &va, 4);
        std::memcpy(&mb, &vb, 4);
        std::memcpy(&mc, &vc, 4);
        result = word(hvqMv{median(ma.x, mb.x, mc.x), median(ma.y, mb.y, mc.y)});
      }
    }
  }
  std::memcpy(static_cast<void*>(out), &result, 4);
}

// In place: shape 0 copies entry 0 into all 16; shape 1 entry 0 into 0..7 and entry 8 into
// 8..15; shape 2 entry 0 into columns 0-1 and entry 2 into columns 2-3 of every row.
void SpreadPartitionVectors(int shape, hvqMv* vectors);

}  // namespace ns_avc

// The in-loop deblocking filter of the H.264 decoder.
//
// Boundary strengths live in a per-macroblock record of 32 bytes: the four vertical edges
// (x = 0, 4, 8, 12; the first is the left macroblock edge), four 4-line segments each from top
// to bottom, then the four horizontal edges (y = 0, 4, 8, 12) from left to right. The owner
// fills the records and the per-macroblock settings while it decodes, then filters the
// picture row by row: all at once at the end of the picture (deferred mode), as each row
// completes (row mode), or as row jobs on pool workers that run as a wavefront (Run).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "codec/api/result.h"
#include "codec/avc/mb_info.h"
#include "codec/util/thread_pool.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

// Per-macroblock facts the strength rules read besides the macroblock planes: the 4x4 blocks
// with coefficients (bit k: raster block k; an 8x8 transform block counts for its four) and the
// reference picture of each 8x8 quadrant (pictures are compared, not reference indices, since a
// list may name one picture twice).
struct hvqStrengthInputs {
  const hvqMbInfoPlanes* planes = nullptr;
  const uint16_t* coded = nullptr;
  const void* const* ref_pic = nullptr;  // 4 per macroblock
};

// Chroma QP of a luma QP and a chroma_qp_index_offset.
int ChromaQpOf(int qp, int offset);

class hvqCDeblock : public ns_util::hvqIThreadRoutine {
 public:
  static constexpr hvq::Result kNullJob = 0xFE3AFFBFu;
  static constexpr hvq::Result kStopped = 0xFE19FEFEu;
  static constexpr hvq::Result kAllocFailed = 0xFF19FFEFu;
  static constexpr hvq::Result kOutOfRange = 0xFEAFFFF2u;

  enum Mode : int32_t { kOff = 0, kDeferred = 1, kRowMode = 2 };

  // Internal-edge strengths of a P 16x16 macroblock (record bytes 4..15 and 20..31): bS 2 where
  // either 4x4 block has coefficients (bit k of coded: raster block k), else 0.
  using Inner16x16Fn = void (*)(uint8_t* record, uint32_t coded);
  // Internal-edge strengths of other inter macroblocks: 2 for coefficients, else 1 when the
  // blocks' reference pictures differ (ref: per 8x8 quadrant) or a motion vector component
  // differs by 4 or more quarter samples, else 0.
  using InnerFn = void (*)(uint8_t* record, uint32_t coded, const hvqMv* mv, const void* const* ref);
  // The four strengths of the left (or top) macroblock edge between inter macroblocks q (this
  // one) and p (the neighbour), by the rule of InnerFn.
  using MbEdgeFn = void (*)(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q,
                            const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p);
  // Luma edge of 16 lines, pix at q0 of the first line: bS 4 (clause 8.7.2.4), or bS < 4
  // (clause 8.7.2.3) with tC0 per 4-line segment (255 skips the segment).
  using LumaEdge4Fn = void (*)(uint8_t* pix, int stride, int alpha, int beta);
  using LumaEdgeFn = void (*)(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
  // Cb and Cr edges of 8 lines each (segments of 2 lines; tC = tC0 + 1).
  using ChromaEdge4Fn = void (*)(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
  using ChromaEdgeFn = void (*)(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);

  // The kernel slots, in table order.
  Inner16x16Fn deblock_bs_nnz;
  InnerFn deblock_bs_inter;
  LumaEdge4Fn deblock_luma_v_strong;
  LumaEdge4Fn deblock_luma_h_strong;
  LumaEdgeFn deblock_luma_v_normal;
  LumaEdgeFn deblock_luma_h_normal;
  ChromaEdge4Fn deblock_chroma_v_strong;
  ChromaEdge4Fn deblock_chroma_h_strong;
  ChromaEdgeFn deblock_chroma_v_normal;
  ChromaEdgeFn deblock_chroma_h_normal;
  MbEdgeFn deblock_bs_left_edge;
  MbEdgeFn deblock_bs_top_edge;

  static constexpr int kSlotCount = 12;

  // The portable table, then the overrides the CPU flags allow. Null on allocation failure.
  static hvqCDeblock* Create(void* alloc_context, uint32_t cpu_flags,
                             ns_util::hvqCThreadMgrWrapper* threads = nullptr);
  ~hvqCDeblock() override;
  hvqCDeblock(const hvqCDeblock&) = delete;
  hvqCDeblock& operator=(const hvqCDeblock&) = delete;

  // Frees the old buffers and allocates strength records, settings and row progress for n
  // macroblocks; kAllocFailed with everything freed.
  hvq::Result AllocBuffers(int n);
  void FreeBuffers();
  int capacity() const { return capacity_; }

  void set_deferred(bool on) { deferred_ = on ? 1 : 0; }
  void SelectMode() { mode_ = deferred_ ? kDeferred : kRowMode; }
  void set_mode(Mode m) { mode_ = m; }
  Mode mode() const { return static_cast<Mode>(mode_); }
  void SetGeometry(int mb_width, int luma_stride, int chroma_stride) {
    mb_width_ = mb_width;
    luma_stride_ = luma_stride;
    chroma_stride_ = chroma_stride;
  }
  int mb_width() const { return mb_width_; }

  // The 32 strengths of the macroblock at position.
  uint8_t* strength(int pos) { return strengths_ + static_cast<size_t>(pos) * 32; }
  // Sets count settings from pos: idc (0 filter, 1 off, 2 not across slice edges),
  // FilterOffsetA + 12 and FilterOffsetB + 12.
  // (Inline: the decoder sets one macroblock's at a time.)
  void FillSettings(int pos, int count, uint8_t idc, uint8_t offset_a, uint8_t offset_b) {
    for (int i = pos; i < pos + count; ++i) {
      idc_[i] = idc;
      offset_a_[i] = offset_a;
      offset_b_[i] = offset_b;
    }
  }
  // Sets count chroma_qp_index_offsets (Cb, Cr; each + 12) from pos.
  void FillChromaOffsets(int pos, int count, uint8_t cb, uint8_t cr) {
    for (int i = pos; i < pos + count; ++i) {
      chroma_offset_[2 * i] = cb;
      chroma_offset_[2 * i + 1] = cr;
    }
  }
  uint8_t idc(int pos) const { return idc_[pos]; }

  // Strengths of the macroblock at address pos (row mb_y, column mb_x) as it is decoded. Its
  // macroblock edges are computed only when the neighbour lies in the same slice, that is at
  // an address not below first_mb (slices are raster runs): a neighbour of an earlier slice
  // may still be decoding on another worker, so those edges wait for CalcEdgeStrengthRow.
  // Nothing for a macroblock whose idc is 1.
  void CalcMbStrength(int pos, int mb_y, const hvqStrengthInputs& in, int transform_8x8, int mb_x, int first_mb);
  // CalcMbStrength of a macroblock the caller knows to be P_Skip (no coefficients, one vector and
  // one reference for the whole macroblock): its internal edges are 0, and only the left and top
  // edges are worked out. (Inline: the decoder's skip road calls it for most macroblocks.)
  __attribute__((always_inline)) void CalcSkipMbStrength(int pos, int mb_y, const hvqStrengthInputs& in, int mb_x, int first_mb) {
    // Both edges are worked out before the record is stored: a byte store may alias the planes.
    uint32_t left = 0, top = 0;
    if (idc_[pos] != 1) {
      const hvqMv v = in.planes->mv[pos][0];
      const void* const ref = in.ref_pic[pos * 4];
      if (mb_x > 0 && pos - 1 >= first_mb) left = SkipEdgeStrength(in, pos, pos - 1, 0, v, ref);
      if (mb_y > 0 && pos - mb_width_ >= first_mb) top = SkipEdgeStrength(in, pos, pos - mb_width_, 1, v, ref);
    }
    uint8_t* rec = strength(pos);
    std::memset(rec, 0, 32);
    std::memcpy(rec, &left, 4);
    std::memcpy(rec + 16, &top, 4);
  }
  // CalcSkipMbStrength inside a skip run: the left neighbour is the P_Skip macroblock decoded
  // just before this one in the same slice (same reference, no coefficients), v and left_v are
  // the two vectors, so the left edge compares only these. The caller knows mb_x > 0.
  __attribute__((always_inline)) void CalcSkipRunMbStrength(int pos, int mb_y, const hvqStrengthInputs& in, int first_mb,
                                                            hvqMv v, hvqMv left_v) {
    uint32_t left = 0, top = 0;
    if (idc_[pos] != 1) {
      const uint32_t dx = static_cast<uint32_t>(left_v.x - v.x + 3), dy = static_cast<uint32_t>(left_v.y - v.y + 3);
      left = ((dx > 6) | (dy > 6)) ? 0x01010101u : 0;
      if (mb_y > 0 && pos - mb_width_ >= first_mb) top = SkipEdgeStrength(in, pos, pos - mb_width_, 1, v, in.ref_pic[pos * 4]);
    }
    uint8_t* rec = strength(pos);
    std::memset(rec, 0, 32);
    std::memcpy(rec, &left, 4);
    std::memcpy(rec + 16, &top, 4);
  }
  // After every slice is decoded: the macroblock edges of count macroblocks from first that
  // face an earlier slice (the left edge of first, the top edges of all), by the idc of each;
  // neighbours not decoded are left alone. kOutOfRange when the range leaves the buffers.
  hvq::Result CalcEdgeStrengthRow(int first, const hvqStrengthInputs& in, int count);

  // Filters the mb_width() macroblocks of one row: y, u, v point at the row's first samples,
  // qp at the row's QPs (the row above is at qp - mb_width()), first is the position of the
  // row's first macroblock in the records and settings.
  void FilterMbRow(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int first);
  // Filters count rows from the planes' tops (records and settings by macroblock address).
  void FilterRows(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int count);

  // Filtering on the decoding thread while the picture is decoded, one macroblock row behind:
  // a row is filtered once it and the row below it are decoded (the row below predicts from
  // the row's unfiltered samples), after the rows above it, so every edge is filtered once, in
  // raster order, with its final neighbours, and the row's lines are still in cache.
  // StartLoopRows takes the planes (records and settings by macroblock address) and the
  // picture height in rows, with nothing filtered yet. While live (one decoding thread only),
  // RowDecoded filters the rows that became ready. FinishLoopRows filters the rest once every
  // macroblock is decoded. Before a row is filtered, the edges of its macroblocks that face
  // another slice get their strengths (CalcEdgeStrengthRow), as the decoding thread of a slice
  // leaves them.
  void StartLoopRows(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int rows, const hvqStrengthInputs& in);
  // The picture filtered as it is decoded also gets its planes' borders (32 luma and 16 chroma
  // samples on every side, as the picture's border routines give them; width x height luma
  // samples from the planes' tops): each line's side borders as soon as no edge left to filter
  // changes the line, so its edge samples are still in cache, the rows above and below once the
  // last row is filtered. For the picture of the last StartLoopRows only.
  void SetLoopBorders(int width, int height);
  // Whether the picture loop has extended the borders whole.
  bool loop_borders_done() const { return border_done_; }
  void set_loop_live(bool on) { loop_live_ = on; }
  void RowDecoded() {
    if (loop_live_) FilterReadyRows(false);
  }
  hvq::Result FinishLoopRows() { return FilterReadyRows(true); }

  // The planes row jobs work on (records and settings by macroblock address), and the picture
  // height in rows; clears the row progress. Null planes make every row job a null job.
  void SetRowJobs(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int rows);
  // One row job: filters row arg as a wavefront behind row arg - 1. kNullJob without planes
  // or for a row outside the picture, kStopped when the stop flag is set while waiting.
  hvq::Result Run(int arg) override;
  void Stop() { stop_.store(1, std::memory_order_release); }
  void ClearStop() { stop_.store(0, std::memory_order_release); }

 private:
  explicit hvqCDeblock(ns_util::hvqCThreadMgrWrapper* threads) : threads_(threads) {}
  void FilterMb(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int pos);
  // FilterMb's work for a macroblock whose edges (bit 4k: word k of its record) are not all zero.
  void FilterMbEdges(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int pos, uint32_t edges);
  // The four strengths of mb's edge against np (dir 0: the left neighbour, 1: the top).
  void MbEdgeStrength(const hvqStrengthInputs& in, int mb, int np, int dir, uint8_t* out) const;
  // The four strengths (in record order) of the edge between the P_Skip macroblock mb, of vector
  // v and reference ref, and its neighbour np (dir 0: the left one, 1: the top one).
  __attribute__((always_inline)) uint32_t SkipEdgeStrength(const hvqStrengthInputs& in, int mb, int np, int dir, hvqMv v, const void* ref) const {
    const hvqMbInfoPlanes& planes = *in.planes;
    const uint8_t tp = planes.mb_type[np];
    if (IsIntraMb(tp)) return 0x04040404u;
    const uint32_t cp = in.coded[np];
    // The neighbour has one motion and no coefficients: one strength for the four segments, 1
    // where the references differ or a vector component differs by 4 quarter samples or more.
    if (cp == 0 && (tp == MB_P_SKIP || tp == MB_P_16x16)) {
      const hvqMv a = planes.mv[np][0];
      // Most neighbours in a run of skipped macroblocks move alike.
      if (a == v) return in.ref_pic[np * 4] != ref ? 0x01010101u : 0;
      const uint32_t dx = static_cast<uint32_t>(a.x - v.x + 3), dy = static_cast<uint32_t>(a.y - v.y + 3);
      const bool differ = (in.ref_pic[np * 4] != ref) | (dx > 6) | (dy > 6);
      return differ ? 0x01010101u : 0;
    }
    uint8_t out[4];
    (dir ? deblock_bs_top_edge : deblock_bs_left_edge)(out, 0, cp, planes.mv[mb], planes.mv[np], in.ref_pic + mb * 4,
                                                       in.ref_pic + np * 4);
    uint32_t s;
    std::memcpy(&s, out, 4);
    return s;
  }
  // Filters the rows that are ready (all: every macroblock is decoded).
  hvq::Result FilterReadyRows(bool all);
  // The side borders of the luma lines above line luma_end (and of the chroma lines above
  // luma_end / 2) that have none yet.
  void ExtendLoopSides(int luma_end);
  bool RowComplete(int row) const;

  void* alloc_context_ = nullptr;
  ns_util::hvqCThreadMgrWrapper* threads_ = nullptr;
  std::atomic<int32_t> stop_{0};
  int32_t deferred_ = 0;
  int32_t mode_ = kOff;
  int luma_stride_ = 0;
  int chroma_stride_ = 0;
  uint8_t* strengths_ = nullptr;
  uint8_t* idc_ = nullptr;
  uint8_t* offset_a_ = nullptr;
  uint8_t* offset_b_ = nullptr;
  uint8_t* chroma_offset_ = nullptr;  // Cb, Cr per macroblock
  // Per row: the last macroblock filtered (-1 none yet, mb_width when the row is done).
  // Written by the row's job with release, read by the next row's job with acquire.
  std::atomic<int32_t>* progress_ = nullptr;
  int mb_width_ = 0;
  int capacity_ = 0;
  int job_rows_ = 0;
  uint8_t* job_y_ = nullptr;
  uint8_t* job_u_ = nullptr;
  uint8_t* job_v_ = nullptr;
  const uint8_t* job_qp_ = nullptr;
  // The picture filtered as it is decoded.
  hvqStrengthInputs loop_in_{};
  uint8_t* loop_y_ = nullptr;
  uint8_t* loop_u_ = nullptr;
  uint8_t* loop_v_ = nullptr;
  const uint8_t* loop_qp_ = nullptr;
  int loop_rows_ = 0;
  int loop_filtered_ = 0;  // rows filtered
  int loop_complete_ = 0;  // leading rows known to be decoded
  bool loop_live_ = false;
  // The border routines (luma, chroma) and the borders of the picture filtered as it is decoded.
  ns_util::SideBorderRoutine side_border_[2] = {};
  ns_util::TopBottomBorderRoutine top_bottom_border_[2] = {};
  int border_width_ = 0;   // luma samples; 0: no borders
  int border_height_ = 0;  // luma lines
  int border_lines_ = 0;   // luma lines with their side borders
  bool border_done_ = false;
};

// The plain routines of the table, by name (their optimised twins in x86/deblock_x86.h).
void deblock_bs_nnz_c(uint8_t* record, uint32_t coded);
void deblock_bs_inter_c(uint8_t* record, uint32_t coded, const hvqMv* mv, const void* const* ref);
void deblock_luma_v_strong_c(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_h_strong_c(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_v_normal_c(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_luma_h_normal_c(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_v_strong_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_h_strong_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_v_normal_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_h_normal_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_bs_left_edge_c(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
                            const void* const* ref_q, const void* const* ref_p);
void deblock_bs_top_edge_c(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
                           const void* const* ref_q, const void* const* ref_p);

}  // namespace ns_avc

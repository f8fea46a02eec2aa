// Motion-compensated sample interpolation (H.264 clause 8.4.2.2): quarter-sample luma and
// eighth-sample chroma. A table of kernels chosen per block width at creation (portable
// routines, then the optimised twins the CPU feature word allows), an intermediate buffer for
// the two-pass positions and an edge buffer for blocks that reach beyond the picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

class hvqCInterPolate {
 public:
  static constexpr hvq::Result kBufferAlloc = 0xFF14FFEFu;

  // Every kernel takes dst, dst stride, src, src stride and the height; the two-pass kernels
  // also the intermediate buffer (16-bit) and its stride in bytes; the chroma kernels dx, dy
  // or the packed weights (entry 8 dy + dx of the weight table).
  using BlockFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int height);
  using TwoPassFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int height,
                             int16_t* tmp, int tmp_stride);
  using ChromaFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int height,
                            int frac);

  // Width classes of the slot arrays.
  enum : int { kW4 = 0, kW8 = 1, kW16 = 2 };         // AvgW/CopyW-like arrays of 3
  enum : int { kH4 = 0, kH8 = 1, kH9 = 2, kH16 = 3, kH17 = 4 };  // b and j slots: 4, 8, 9, 16, 17

  // Edge blocks inside the edge buffer: luma 21 x 21 (stride 21), chroma U and V 9 x 9
  // (stride 9; U shares the start of the buffer with the luma block, V follows the 441 luma
  // bytes).
  uint8_t* luma_edge = nullptr;
  uint8_t* chroma_edge_u = nullptr;
  uint8_t* chroma_edge_v = nullptr;

  // The kernel slots, in table order.
  BlockFn mc_avg_w4, mc_avg_w8, mc_avg_w16;     // dst = (dst + src + 1) >> 1
  BlockFn mc_copy_w4, mc_copy_w8, mc_copy_w16;  // full-sample copy
  // b (half sample right of the full sample), widths 4, 8, 9, 16, 17
  BlockFn mc_luma_h_w4, mc_luma_h_w8, mc_luma_h_w9, mc_luma_h_w16, mc_luma_h_w17;
  BlockFn mc_luma_v_w4, mc_luma_v_w8, mc_luma_v_w16;  // h (half sample below)
  // j (the centre), widths 4, 8, 9, 16, 17
  TwoPassFn mc_luma_hv_w4, mc_luma_hv_w8, mc_luma_hv_w9, mc_luma_hv_w16, mc_luma_hv_w17;
  // Per width 4, 8, 16: i (average of j and h of column x), k (of column x + 1)
  TwoPassFn mc_luma_i_w4, mc_luma_k_w4, mc_luma_i_w8, mc_luma_k_w8, mc_luma_i_w16, mc_luma_k_w16;
  // Per width 4, 8, 16: f (average of j and b of row y), q (of row y + 1)
  TwoPassFn mc_luma_f_w4, mc_luma_q_w4, mc_luma_f_w8, mc_luma_q_w8, mc_luma_f_w16, mc_luma_q_w16;
  ChromaFn mc_chroma_h_w4, mc_chroma_h_w8;    // ((8 - dx)A + dx B + 4) >> 3
  ChromaFn mc_chroma_v_w4, mc_chroma_v_w8;    // ((8 - dy)A + dy C + 4) >> 3
  ChromaFn mc_chroma_hv_w4, mc_chroma_hv_w8;  // (wA A + wB B + wC C + wD D + 32) >> 6, packed weights

  static constexpr int kSlotCount = 3 + 3 + 5 + 3 + 5 + 6 + 6 + 2 + 2 + 2;

  // The portable table, then the optimised overrides by flag. *result gets kBufferAlloc (and
  // the object is deleted) when a buffer cannot be allocated; null without an object.
  static hvqCInterPolate* Create(hvq::Result* result, void* alloc_context, int largest_width,
                                 uint32_t cpu_flags);
  virtual ~hvqCInterPolate();
  hvqCInterPolate(const hvqCInterPolate&) = delete;
  hvqCInterPolate& operator=(const hvqCInterPolate&) = delete;

  // One luma block: src is the full-sample position (readable 2 before to 3 after the block
  // in both directions), dx, dy 0..3, width 4, 8 or 16. Returns 0.
  int InterpolateLuma(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int dx, int dy,
                      int width, int height);
  // One chroma block of one plane (src readable one past the block), dx, dy 0..7, width 2, 4
  // or 8. Returns 0.
  int InterpolateChroma(int dst_stride, const uint8_t* src, int src_stride, uint8_t* dst, int dx, int dy,
                        int width, int height);
  // The same block position of both chroma planes (one vector): the kernel is chosen once and
  // run on each plane; both sources share src_stride, both destinations dst_stride. Returns 0.
  int InterpolateChromaPair(int dst_stride, const uint8_t* src_u, const uint8_t* src_v, int src_stride,
                            uint8_t* dst_u, uint8_t* dst_v, int dx, int dy, int width, int height);
  // InterpolateLuma and InterpolateChromaPair at a width fixed where they are called (luma 4, 8
  // or 16, chroma 4 or 8): the slot is picked from the position alone. The two operations run
  // these bodies; a caller that knows its partition's width calls them directly.
  template <int W>
  void LumaAt(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int dx, int dy, int height);
  template <int W>
  void ChromaPairAt(int dst_stride, const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u,
                    uint8_t* dst_v, int dx, int dy, int height);
  // Copies the width x height block at (x, y) of a plane_width x plane_height plane (the
  // position may lie outside; src is that position in the plane's addressing) with the plane's
  // edges repeated: the same as reading the plane at clamped coordinates.
  static void FetchEdgeBlock(int x, int y, int plane_width, int plane_height, const uint8_t* src,
                             int src_stride, uint8_t* dst, int dst_stride, int width, int height);
  // The same from the plane's origin: the width x height block at (x, y), which may lie outside
  // the plane, edges repeated.
  static void FetchPlaneBlock(const uint8_t* plane, int stride, int plane_width, int plane_height, int x, int y,
                              int width, int height, uint8_t* dst, int dst_stride);
  // The block's samples where they can be read: in the plane itself when the block lies wholly
  // inside (*stride unchanged), else fetched with the edges repeated into tmp (*stride becomes
  // tmp_stride).
  static const uint8_t* PlaneBlock(const uint8_t* plane, int* stride, int plane_width, int plane_height, int x,
                                   int y, int width, int height, uint8_t* tmp, int tmp_stride) {
    if (x >= 0 && y >= 0 && x + width <= plane_width && y + height <= plane_height) {
      return plane + static_cast<ptrdiff_t>(y) * *stride + x;
    }
    FetchPlaneBlock(plane, *stride, plane_width, plane_height, x, y, width, height, tmp, tmp_stride);
    *stride = tmp_stride;
    return tmp;
  }

  // Entry 8 dy + dx: the four chroma weights (8 - dx)(8 - dy), dx(8 - dy), (8 - dx)dy, dx dy as
  // bytes, lowest first.
  uint32_t weight(int dx, int dy) const { return weights_[8 * dy + dx]; }
  int16_t* tmp() const { return tmp_; }
  int tmp_stride() const { return tmp_width_ * 2; }
  void* alloc_context() const { return alloc_context_; }

 private:
  hvqCInterPolate() = default;
  void InstallPortable();
  // LumaAt's positions that average two results (W 4, 8 or 16).
  template <int W>
  void LumaAveraged(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int dx, int dy, int height);

  void* alloc_context_ = nullptr;
  uint32_t weights_[64] = {};
  int16_t* tmp_ = nullptr;  // (W + 8) x W values, 32-byte aligned
  int tmp_width_ = 0;       // W: the largest width rounded up to 16
  uint8_t* edge_ = nullptr;
};

// The positions of one kernel call are taken straight to it; those that average two results
// (a, c, d, n and the diagonal e, g, p, r) go out of line.
template <int W>
__attribute__((always_inline)) inline void hvqCInterPolate::LumaAt(const uint8_t* src, int ss, uint8_t* dst, int ds,
                                                                  int dx, int dy, int height) {
  static_assert(W == 4 || W == 8 || W == 16, "luma partitions are 4, 8 or 16 wide");
  switch (dy * 4 + dx) {
    case 0:
      (W == 16 ? mc_copy_w16 : (W == 8 ? mc_copy_w8 : mc_copy_w4))(dst, ds, src, ss, height);
      return;
    case 2:
      (W == 16 ? mc_luma_h_w16 : (W == 8 ? mc_luma_h_w8 : mc_luma_h_w4))(dst, ds, src, ss, height);
      return;
    case 8:
      (W == 16 ? mc_luma_v_w16 : (W == 8 ? mc_luma_v_w8 : mc_luma_v_w4))(dst, ds, src, ss, height);
      return;
    case 10:
      (W == 16 ? mc_luma_hv_w16 : (W == 8 ? mc_luma_hv_w8 : mc_luma_hv_w4))(dst, ds, src, ss, height, tmp_,
                                                                          tmp_stride());
      return;
    case 9:
      (W == 16 ? mc_luma_i_w16 : (W == 8 ? mc_luma_i_w8 : mc_luma_i_w4))(dst, ds, src, ss, height, tmp_,
                                                                       tmp_stride());
      return;
    case 11:
      (W == 16 ? mc_luma_k_w16 : (W == 8 ? mc_luma_k_w8 : mc_luma_k_w4))(dst, ds, src, ss, height, tmp_,
                                                                       tmp_stride());
      return;
    case 6:
      (W == 16 ? mc_luma_f_w16 : (W == 8 ? mc_luma_f_w8 : mc_luma_f_w4))(dst, ds, src, ss, height, tmp_,
                                                                       tmp_stride());
      return;
    case 14:
      (W == 16 ? mc_luma_q_w16 : (W == 8 ? mc_luma_q_w8 : mc_luma_q_w4))(dst, ds, src, ss, height, tmp_,
                                                                       tmp_stride());
      return;
    default:
      LumaAveraged<W>(src, ss, dst, ds, dx, dy, height);
      return;
  }
}

template <int W>
inline void hvqCInterPolate::ChromaPairAt(int ds, const uint8_t* su, const uint8_t* sv, int ss, uint8_t* du,
                                          uint8_t* dv, int dx, int dy, int height) {
  static_assert(W == 4 || W == 8, "the kernels' chroma blocks are 4 or 8 wide");
  if ((dx | dy) == 0) {
    const BlockFn f = W == 8 ? mc_copy_w8 : mc_copy_w4;
    f(du, ds, su, ss, height);
    f(dv, ds, sv, ss, height);
    return;
  }
  ChromaFn f;
  int frac;
  if (dy == 0) {
    f = W == 8 ? mc_chroma_h_w8 : mc_chroma_h_w4;
    frac = dx;
  } else if (dx == 0) {
    f = W == 8 ? mc_chroma_v_w8 : mc_chroma_v_w4;
    frac = dy;
  } else {
    f = W == 8 ? mc_chroma_hv_w8 : mc_chroma_hv_w4;
    frac = static_cast<int>(weights_[8 * dy + dx]);
  }
  f(du, ds, su, ss, height, frac);
  f(dv, ds, sv, ss, height, frac);
}

// The plain routines of the table, by name (their optimised twins in x86/inter_pred_x86.h). The
// filters are one routine per position with the block width as a template argument; the table
// holds them at widths 4, 8 and 16, the b and j positions also at 9 and 17.
void mc_avg_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
void mc_avg_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
void mc_avg_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
void mc_copy_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
void mc_copy_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
void mc_copy_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
template <int W>
void mc_luma_h_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
template <int W>
void mc_luma_v_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h);
template <int W>
void mc_luma_hv_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride);
template <int W>
void mc_luma_i_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride);
template <int W>
void mc_luma_k_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride);
template <int W>
void mc_luma_f_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride);
template <int W>
void mc_luma_q_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride);
template <int W>
void mc_chroma_h_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dx);
template <int W>
void mc_chroma_v_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dy);
template <int W>
void mc_chroma_hv_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int packed);

}  // namespace ns_avc

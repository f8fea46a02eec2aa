// SSE2 intra mode-cost routines of hvqCDistortion: the 16x16 and chroma runs (SAD by PSADBW, SATD
// by the 4x4 Hadamard on 16-bit lanes) and the three 4x4 runs, whose source block is loaded once
// and whose predictions are each measured as one 16-byte register.
#include <emmintrin.h>

#include <cstring>

#include "codec/encoder/x86/intra_cost_x86.h"

#define HVQ_K
#define HVQ_LEVEL 2

namespace ns_avc {
namespace {

#include "codec/encoder/x86/satd_core.inc"
#include "codec/encoder/x86/intra_cost_core.inc"

// PSADBW leaves one sum in each 64-bit half; both are small enough for their low 32 bits to hold
// them whole.
inline int32_t Fold64(__m128i s) { return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8))); }

struct SadMeasure {
  // The prediction is packed with stride 16 and loaded aligned, so p must be a multiple of 16.
  static int32_t Luma(const uint8_t* src, int32_t stride, const uint8_t* p) {
    __m128i s = _mm_setzero_si128();
    for (int r = 0; r < 16; ++r, src += stride)
      s = _mm_add_epi32(s, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * r))));
    return Fold64(s);
  }
  // Joins two 8-wide source rows to match 16 bytes of a prediction packed with stride 8. Since r
  // advances by 2, p + 8 * r stays on a 16-byte boundary whenever p is on one.
  static int32_t Plane(const uint8_t* src, int32_t stride, const uint8_t* p) {
    __m128i s = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2, src += 2 * stride)
      s = _mm_add_epi32(s, _mm_sad_epu8(_mm_unpacklo_epi64(Load8(src), Load8(src + stride)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(p + 8 * r))));
    return Fold64(s);
  }
  // The Cr prediction follows the 64 Cb bytes directly, and both planes count equally in the
  // result.
  static int32_t Chroma(const uint8_t* cb, int32_t scb, const uint8_t* cr, int32_t scr, const uint8_t* p) {
    return Plane(cb, scb, p) + Plane(cr, scr, p + 64);
  }
};
// Offers the same two calls as SadMeasure, so either type can be handed to Best16x16 and
// BestChroma.
struct SatdMeasure {
  static int32_t Luma(const uint8_t* src, int32_t stride, const uint8_t* p) { return SatdWxH<16, 16>(src, stride, p, 16); }
  static int32_t Chroma(const uint8_t* cb, int32_t scb, const uint8_t* cr, int32_t scr, const uint8_t* p) {
    return SatdWxH<8, 8>(cb, scb, p, 8) + SatdWxH<8, 8>(cr, scr, p + 64, 8);
  }
};

// ---- 4x4

inline uint8_t Avg2(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
// The middle sample has double weight and the sum is rounded: 1, 2, 4 gives (1 + 4 + 4 + 2) >> 2 =
// 2.
inline uint8_t Avg3(int a, int b, int c) { return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2); }

// The neighbours of a 4x4 block: T(i) for i = -1 (the corner) to 7, L(j) for j = -1 (the
// corner) to 3.
struct Edge {
  // Both arrays start at zero, so neighbours that a run does not load have a defined value; the
  // modes of that run must not depend on them.
  int t[9] = {};
  int l[5] = {};
  int T(int i) const { return t[1 + i]; }
  int L(int j) const { return l[1 + j]; }
};

// Intra 4x4 prediction of one mode (H.264 numbering) into 16 bytes, stride 4.
inline void Predict4x4(int mode, const Edge& n, uint8_t* o) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int v = 0;
      switch (mode) {
        case 0: v = n.T(x); break;
        case 1: v = n.L(y); break;
        // The mean needs both edges, with no fallback for a missing one. Four 10s above and four
        // 13s at the left give (92 + 4) >> 3 = 12.
        case 2: v = (n.T(0) + n.T(1) + n.T(2) + n.T(3) + n.L(0) + n.L(1) + n.L(2) + n.L(3) + 4) >> 3; break;
        // The last sample would need T(8), which is past the end of the array, so T(7) is used
        // twice there.
        case 3: v = x == 3 && y == 3 ? Avg3(n.T(6), n.T(7), n.T(7)) : Avg3(n.T(x + y), n.T(x + y + 1), n.T(x + y + 2)); break;
        case 4:
          // The sample depends only on x - y. For x = 1, y = 0 it filters T(-1), T(0), T(1); below
          // the diagonal the left column mirrors this, and on it the filter bends around the
          // corner.
          v = x > y ? Avg3(n.T(x - y - 2), n.T(x - y - 1), n.T(x - y))
              : x < y ? Avg3(n.L(y - x - 2), n.L(y - x - 1), n.L(y - x))
                      : Avg3(n.T(0), n.T(-1), n.L(0));
          break;
        case 5: {
          // z picks the filter: even values from 0 average two top samples, odd ones filter three,
          // -1 straddles the corner, and lower values occur only at x = 0 with y of 2 or 3, where
          // the left column is used. At x = 1, y = 2, z is 0 and the result averages T(-1) and
          // T(0).
          const int z = 2 * x - y;
          if (z >= 0 && !(z & 1)) v = Avg2(n.T(x - (y >> 1) - 1), n.T(x - (y >> 1)));
          else if (z >= 0) v = Avg3(n.T(x - (y >> 1) - 2), n.T(x - (y >> 1) - 1), n.T(x - (y >> 1)));
          else if (z == -1) v = Avg3(n.L(0), n.T(-1), n.T(0));
          else v = Avg3(n.L(y - 1), n.L(y - 2), n.L(y - 3));
          break;
        }
        case 6: {
          // Mode 5 with x and y, and top and left, exchanged.
          const int z = 2 * y - x;
          if (z >= 0 && !(z & 1)) v = Avg2(n.L(y - (x >> 1) - 1), n.L(y - (x >> 1)));
          else if (z >= 0) v = Avg3(n.L(y - (x >> 1) - 2), n.L(y - (x >> 1) - 1), n.L(y - (x >> 1)));
          else if (z == -1) v = Avg3(n.L(0), n.T(-1), n.T(0));
          else v = Avg3(n.T(x - 1), n.T(x - 2), n.T(x - 3));
          break;
        }
        case 7:
          // Odd rows filter three samples and even rows average two, moving one sample right every
          // second row. The highest index read is T(6), at x = 3, y = 3.
          v = y & 1 ? Avg3(n.T(x + (y >> 1)), n.T(x + (y >> 1) + 1), n.T(x + (y >> 1) + 2))
                    : Avg2(n.T(x + (y >> 1)), n.T(x + (y >> 1) + 1));
          break;
        default: {  // 8, horizontal-up
          // z counts half-sample steps down the left column. From 6 on nothing is left below to
          // interpolate, so L(3) is repeated; z = 5 already uses L(3) twice to avoid reading L(4).
          const int z = x + 2 * y;
          if (z > 5) v = n.L(3);
          else if (z == 5) v = Avg3(n.L(2), n.L(3), n.L(3));
          else if (z & 1) v = Avg3(n.L(y + (x >> 1)), n.L(y + (x >> 1) + 1), n.L(y + (x >> 1) + 2));
          else v = Avg2(n.L(y + (x >> 1)), n.L(y + (x >> 1) + 1));
          break;
        }
      }
      o[4 * y + x] = static_cast<uint8_t>(v);
    }
  }
}

// Row r lands in bytes 4r to 4r + 3, the same layout Predict4x4 writes, so one register operation
// compares the whole block.
inline __m128i SourceRows(const uint8_t* src, int32_t stride) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(src), Load4(src + stride)),
                            _mm_unpacklo_epi32(Load4(src + 2 * stride), Load4(src + 3 * stride)));
}
// Measure of one prediction (16 bytes, rows of 4) against the source rows.
template <bool kSatd>
inline int32_t Measure4x4(__m128i s, const uint8_t* p) {
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // The SAD is returned unscaled, whereas the SATD path below halves its coefficient sum.
  if (!kSatd) return Fold64(_mm_sad_epu8(s, q));
  const __m128i zero = _mm_setzero_si128();
  const __m128i d01 = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(q, zero));  // rows 0, 1
  const __m128i d23 = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(q, zero));  // rows 2, 3
  // One 4x4 block in lanes 0-3 of each row register; lanes 4-7 stay 0 and add nothing.
  return Total32(Widen32(Hadamard4Strip(_mm_move_epi64(d01), _mm_srli_si128(d01, 8), _mm_move_epi64(d23),
                                        _mm_srli_si128(d23, 8)))) >> 1;
}

// Scores modes[0..n) in order: total = measure + cost; `wrap16` keeps totals modulo 65,536 and
// compares them unsigned, else they are signed 32-bit. A later mode wins only when strictly
// smaller. Writes the winner's prediction; returns (total << 16) | mode.
template <bool kSatd, int N>
inline uint32_t Best4x4(const int (&modes)[N], bool wrap16, const Edge& n, const uint8_t* src, int32_t stride,
                        const int32_t* cost, uint8_t* pred) {
  const __m128i s = SourceRows(src, stride);
  // All candidates are kept, so the winner can be copied out without predicting it again.
  alignas(16) uint8_t p[N][16];
  int best = 0;
  uint32_t best_total = 0;
  for (int i = 0; i < N; ++i) {
    Predict4x4(modes[i], n, p[i]);
    // Added as unsigned so that a large cost wraps instead of overflowing a signed integer. With
    // wrap16, a measure of 40 and a cost of 65530 give 34, which then beats a total of 35.
    uint32_t total = static_cast<uint32_t>(Measure4x4<kSatd>(s, p[i])) + static_cast<uint32_t>(cost[i]);
    if (wrap16) total &= 0xFFFF;
    const bool smaller = wrap16 ? total < best_total : static_cast<int32_t>(total) < static_cast<int32_t>(best_total);
    // The first mode is taken unconditionally, because best_total starts at 0 and no unsigned
    // total could be smaller.
    if (i == 0 || smaller) {
      best = i;
      best_total = total;
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pred), _mm_load_si128(reinterpret_cast<const __m128i*>(p[best])));
  // Only the low 16 bits of the total survive the shift, even where the comparison used 32. A
  // total of 300 for mode 4 returns 300 * 65536 + 4 = 19660804.
  return best_total << 16 | static_cast<uint32_t>(modes[best]);
}

inline void SetLeft(Edge* n, const uint8_t* left, int32_t ls) {
  for (int j = 0; j < 4; ++j) n->l[1 + j] = left[j * ls];
}
// The corner is stored in both arrays so that T(-1) and L(-1) agree whichever edge a filter walks
// along.
inline void SetCorner(Edge* n, int corner) { n->t[0] = n->l[0] = corner; }

// Modes are grouped by the neighbours they read: these four need no corner, the next three need
// it, and the last two use only the top row. Costs are indexed by position, not mode number, so
// cost[0] here belongs to mode 2, which also wins ties.
constexpr int kFour[4] = {2, 1, 0, 8};
constexpr int kThree[3] = {4, 5, 6};
constexpr int kTwo[2] = {3, 7};

template <bool kSatd>
inline uint32_t Four(uint8_t* pred, const uint8_t* src, int32_t ss, const uint8_t* left, int32_t ls, const uint8_t* top,
                     const int32_t cost[4]) {
  // The corner and T(4) to T(7) stay 0; none of the four modes reads them.
  Edge n;
  SetLeft(&n, left, ls);
  for (int i = 0; i < 4; ++i) n.t[1 + i] = top[i];
  return Best4x4<kSatd>(kFour, true, n, src, ss, cost, pred);
}
template <bool kSatd>
inline uint32_t Three(uint8_t* pred, const uint8_t* src, int32_t ss, const uint8_t* left, int32_t ls, const uint8_t* top,
                      const uint8_t* top_left, const int32_t cost[3]) {
  Edge n;
  SetLeft(&n, left, ls);
  SetCorner(&n, *top_left);
  for (int i = 0; i < 4; ++i) n.t[1 + i] = top[i];
  return Best4x4<kSatd>(kThree, false, n, src, ss, cost, pred);
}
template <bool kSatd>
inline uint32_t Two(uint8_t* pred, const uint8_t* src, int32_t ss, const uint8_t* top, int32_t avail, const int32_t cost[2]) {
  Edge n;
  uint8_t t[8];
  // Eight bytes are read whatever avail says, so top must have eight readable samples.
  std::memcpy(t, top, 8);
  // Without bit 0x20 the right half repeats the fourth sample: a top row starting 10, 20, 30, 40
  // gives 40 for T(4) to T(7).
  for (int i = 0; i < 8; ++i) n.t[1 + i] = (avail & 0x20) || i < 4 ? t[i] : t[3];
  return Best4x4<kSatd>(kTwo, false, n, src, ss, cost, pred);
}

}  // namespace

HVQ_INTRA16(intra_best_satd_16x16_sse2) {
  return Best16x16<SatdMeasure>(pred, pred_stride, src, src_stride, left, left_stride, top, cost);
}
HVQ_INTRA16(intra_best_sad_16x16_sse2) {
  return Best16x16<SadMeasure>(pred, pred_stride, src, src_stride, left, left_stride, top, cost);
}
HVQ_INTRA_CHROMA(intra_best_satd_chroma_sse2) {
  return BestChroma<SatdMeasure>(pred, src_cb, cb_stride, src_cr, cr_stride, left_cb, left_cb_stride, left_cr,
                                 left_cr_stride, top_cb, top_cr, cost);
}
HVQ_INTRA_CHROMA(intra_best_sad_chroma_sse2) {
  return BestChroma<SadMeasure>(pred, src_cb, cb_stride, src_cr, cr_stride, left_cb, left_cb_stride, left_cr,
                                left_cr_stride, top_cb, top_cr, cost);
}
// Totals of this run wrap at 16 bits, unlike those of the three-mode and two-mode runs.
HVQ_INTRA4_FOUR(intra_best4_satd_4x4_sse2) {
  (void)unused;
  return Four<true>(pred, src, src_stride, left, left_stride, top, cost);
}
HVQ_INTRA4_FOUR(intra_best4_sad_4x4_sse2) {
  (void)unused;
  return Four<false>(pred, src, src_stride, left, left_stride, top, cost);
}
HVQ_INTRA4_THREE(intra_best3_satd_4x4_sse2) {
  (void)unused;
  return Three<true>(pred, src, src_stride, left, left_stride, top, top_left, cost);
}
HVQ_INTRA4_THREE(intra_best3_sad_4x4_sse2) {
  (void)unused;
  return Three<false>(pred, src, src_stride, left, left_stride, top, top_left, cost);
}
// Takes no left or corner samples, since modes 3 and 7 predict from the top row alone.
HVQ_INTRA4_TWO(intra_best2_satd_4x4_sse2) {
  (void)unused;
  return Two<true>(pred, src, src_stride, top, avail, cost);
}
HVQ_INTRA4_TWO(intra_best2_sad_4x4_sse2) {
  (void)unused;
  return Two<false>(pred, src, src_stride, top, avail, cost);
}

}  // namespace ns_avc

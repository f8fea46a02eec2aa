/*
 * Builds H.264 intra predictions (4x4, 8x8 and 16x16 luma, 8x8 chroma) from the samples left of,
 * above and diagonally above a block. Create fills a table of kernel slots with the plain routines
 * and lets the CPU flags replace some; the Predict methods then pick a slot by mode number. 8x8
 * luma takes two steps: a filter kernel smooths the neighbours into the object's scratch, and a
 * prediction kernel reads them back, so both must agree on the scratch layout. That scratch is
 * shared by successive 8x8 calls, so one object cannot serve two of them at once.
 */
#include "codec/avc/intra_pred.h"

#include <cstring>
#include <new>

#include "codec/avc/x86/intra_pred_x86.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

namespace ns_avc {
namespace {

// Keeps the low eight bits without clipping, so the value must already be in 0..255. The rounded
// averages here are, since their weights add up to the divisor; the plane fill clips first.
inline uint8_t U8(int v) { return static_cast<uint8_t>(v); }

// Directional prediction of an n x n block (4 or 8), modes 3..8, from t (t[0] the corner,
// t[1 + x] = p[x,-1]) and l (l[0] the corner, l[1 + y] = p[-1,y]); H.264 clauses 8.3.1.2.4 to
// 8.3.1.2.9 and 8.3.2.2.5 to 8.3.2.2.10 share these formulas.
template <int N, int Mode>
inline void Directional(uint8_t* dst, int stride, const uint8_t* t, const uint8_t* l) {
  // Any y below 0 reads the top row, so the corner P(-1, -1) comes from t[0], not from l[0]. Modes
  // 3 and 7 read only t and mode 8 only l, which is why their callers may pass null for the other
  // array.
  auto P = [&](int x, int y) -> int { return y < 0 ? t[x + 1] : l[y + 1]; };
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int v = 0;
      if constexpr (Mode == 3) {
        // The general formula would need p[2N, -1] here, one past the row: for N = 4, x = y = 3 it
        // asks for t[9] of a 9-byte array. The last sample is counted three times instead.
        if (x == N - 1 && y == N - 1) v = (P(2 * N - 2, -1) + 3 * P(2 * N - 1, -1) + 2) >> 2;
        else v = (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
      } else if constexpr (Mode == 4) {
        // The value depends only on x - y, so each down-right diagonal is constant. Above the main
        // diagonal it comes from the top row, below it from the left column, and on it from the
        // corner with one sample of each.
        if (x > y) v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
        else if (x < y) v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
        else v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
      } else if constexpr (Mode == 5) {
        // Even z from 0 up averages two top samples, odd z filters three, -1 is centred on the
        // corner, and lower values run down the left column. For x = 0, y = 3, z is -3 and the
        // sample is (p[-1,2] + 2 p[-1,1] + p[-1,0] + 2) >> 2.
        const int z = 2 * x - y;
        if (z >= 0 && !(z & 1)) v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
        else if (z >= 0) v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
        else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
        else v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
      } else if constexpr (Mode == 6) {
        // Mode 5 mirrored about the main diagonal: x and y change places, and so do the top row
        // and the left column.
        const int z = 2 * y - x;
        if (z >= 0 && !(z & 1)) v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
        else if (z >= 0) v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
        else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
        else v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
      } else if constexpr (Mode == 7) {
        // Even rows average two samples and odd rows filter three; each pair of rows moves one
        // sample further right. The furthest read is p[6, -1] for N = 4 and p[12, -1] for N = 8,
        // inside the extended top row.
        if (!(y & 1)) v = (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
        else v = (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
      } else {
        // z measures how far down the left column the sample points. For N = 4 last is 5: x = 1, y
        // = 2 hits it and weights the bottom sample by three because nothing lies below, and any
        // larger z copies the bottom sample unchanged.
        const int z = x + 2 * y;
        constexpr int last = 2 * N - 3;
        if (z < last && !(z & 1)) v = (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
        else if (z < last) v = (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
        else if (z == last) v = (P(-1, N - 2) + 3 * P(-1, N - 1) + 2) >> 2;
        else v = P(-1, N - 1);
      }
      dst[y * stride + x] = U8(v);
    }
  }
}

template <int N>
inline void Fill(uint8_t* dst, int stride, int v) {
  for (int y = 0; y < N; ++y) std::memset(dst + y * stride, v, N);
}
// Repeats one row of N contiguous samples down the block; the row may be picture samples or the
// filtered ones in the scratch.
template <int N>
inline void Rows(uint8_t* dst, int stride, const uint8_t* row) {
  for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, row, N);
}
// Spreads each left sample across its row. ls is the step between left samples, which is 1 when
// they are packed in the scratch.
template <int N>
inline void Columns(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  for (int y = 0; y < N; ++y) std::memset(dst + y * stride, left[y * ls], N);
}
template <int N>
inline int SumTop(const uint8_t* top) {
  int s = 0;
  for (int i = 0; i < N; ++i) s += top[i];
  return s;
}
// The left counterpart of SumTop, stepping by ls because the samples lie in a column.
template <int N>
inline int SumLeft(const uint8_t* left, int ls) {
  int s = 0;
  for (int i = 0; i < N; ++i) s += left[i * ls];
  return s;
}

}  // namespace

// ---- the plain routines of the table, under their own names

// ---- 4x4

void intra4x4_ddl_c(uint8_t* dst, int stride, const uint8_t* top, int avail) {
  // t[0] stays unset because mode 3 never reads the corner. Bit 0x20 of avail says that the four
  // samples above and to the right can be read; without it top[3] is repeated in their place, and
  // top + 4 is not touched.
  uint8_t t[9];
  std::memcpy(t + 1, top, 4);
  if (avail & 0x20) std::memcpy(t + 5, top + 4, 4);
  else std::memset(t + 5, top[3], 4);
  Directional<4, 3>(dst, stride, t, nullptr);
}
void intra4x4_vl_c(uint8_t* dst, int stride, const uint8_t* top, int avail) {
  uint8_t t[9];
  std::memcpy(t + 1, top, 4);
  if (avail & 0x20) std::memcpy(t + 5, top + 4, 4);
  else std::memset(t + 5, top[3], 4);
  Directional<4, 7>(dst, stride, t, nullptr);
}
namespace {
// Gathers the neighbours for modes 4 to 6, packing the strided left column into l. There is no
// availability test, so left, top and corner must all be readable.
template <int Mode>
void P4Diag(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  uint8_t t[5], l[5];
  t[0] = l[0] = *tl;
  std::memcpy(t + 1, top, 4);
  for (int i = 0; i < 4; ++i) l[1 + i] = left[i * ls];
  Directional<4, Mode>(dst, stride, t, l);
}
}  // namespace
void intra4x4_ddr_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  P4Diag<4>(dst, stride, left, ls, top, tl);
}
void intra4x4_vr_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  P4Diag<5>(dst, stride, left, ls, top, tl);
}
void intra4x4_hd_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  P4Diag<6>(dst, stride, left, ls, top, tl);
}
void intra4x4_hu_c(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  // Only l[1] to l[4] matter: mode 8 reads neither the corner nor the top row.
  uint8_t l[5] = {};
  for (int i = 0; i < 4; ++i) l[1 + i] = left[i * ls];
  Directional<4, 8>(dst, stride, nullptr, l);
}
void intra4x4_v_c(uint8_t* dst, int stride, const uint8_t* top) { Rows<4>(dst, stride, top); }
void intra4x4_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls) { Columns<4>(dst, stride, left, ls); }
// Averages eight samples, hence + 4 and >> 3. The one-sided variants below average four, with + 2
// and >> 2.
void intra4x4_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top) {
  Fill<4>(dst, stride, (SumTop<4>(top) + SumLeft<4>(left, ls) + 4) >> 3);
}
void intra4x4_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  Fill<4>(dst, stride, (SumLeft<4>(left, ls) + 2) >> 2);
}
void intra4x4_dc_top_c(uint8_t* dst, int stride, const uint8_t* top) {
  Fill<4>(dst, stride, (SumTop<4>(top) + 2) >> 2);
}
void intra4x4_dc_128_c(uint8_t* dst, int stride) { Fill<4>(dst, stride, 128); }

// ---- 8x8 from the filtered samples in the scratch

void intra_copy8_c(uint8_t* dst, int stride, const uint8_t* row) { Rows<8>(dst, stride, row); }
// Expects the left samples top to bottom in s[0..7], as the left filter stores them.
void intra8x8_h_c(uint8_t* dst, int stride, const uint8_t* s) { Columns<8>(dst, stride, s, 1); }
// Sums s[0..15], eight left and eight top samples side by side; the reversed order of the left
// ones does not affect the sum.
void intra8x8_dc_c(uint8_t* dst, int stride, const uint8_t* s) { Fill<8>(dst, stride, (SumTop<16>(s) + 8) >> 4); }
// Serves both one-sided DC slots, as the left filter and the top filter each put their eight
// samples at s[0..7].
void intra8x8_dc_one_c(uint8_t* dst, int stride, const uint8_t* s) { Fill<8>(dst, stride, (SumTop<8>(s) + 4) >> 3); }
namespace {
// Needs all 16 filtered top samples in s[0..15], so it must follow the 16-sample top filter. t[0]
// stays unset, since modes 3 and 7 do not use the corner.
template <int Mode>
void P8TopRight(uint8_t* dst, int stride, const uint8_t* s) {
  uint8_t t[17];
  std::memcpy(t + 1, s, 16);
  Directional<8, Mode>(dst, stride, t, nullptr);
}
// Unpacks the edge layout: s[0..7] is the left column from bottom to top, s[8] the corner,
// s[9..16] the top row. The left samples are turned round because Directional wants them top to
// bottom.
template <int Mode>
void P8All(uint8_t* dst, int stride, const uint8_t* s) {
  uint8_t t[9], l[9];
  t[0] = l[0] = s[8];
  std::memcpy(t + 1, s + 9, 8);
  for (int y = 0; y < 8; ++y) l[1 + y] = s[7 - y];
  Directional<8, Mode>(dst, stride, t, l);
}
}  // namespace
void intra8x8_ddl_c(uint8_t* dst, int stride, const uint8_t* s) { P8TopRight<3>(dst, stride, s); }
void intra8x8_vl_c(uint8_t* dst, int stride, const uint8_t* s) { P8TopRight<7>(dst, stride, s); }
void intra8x8_ddr_c(uint8_t* dst, int stride, const uint8_t* s) { P8All<4>(dst, stride, s); }
void intra8x8_vr_c(uint8_t* dst, int stride, const uint8_t* s) { P8All<5>(dst, stride, s); }
void intra8x8_hd_c(uint8_t* dst, int stride, const uint8_t* s) { P8All<6>(dst, stride, s); }
void intra8x8_hu_c(uint8_t* dst, int stride, const uint8_t* s) {
  uint8_t l[9];
  std::memcpy(l + 1, s, 8);
  Directional<8, 8>(dst, stride, nullptr, l);
}
void intra_dc128_8x8_c(uint8_t* dst, int stride) { Fill<8>(dst, stride, 128); }

namespace {
// Reference sample filtering of an 8x8 block (clause 8.3.2.2.1).
void FilteredTop(uint8_t* out, int n, int avail, const uint8_t* top, const uint8_t* tl) {
  // Even when only eight outputs are wanted, out[7] uses p[8], so the top-right samples, or top[7]
  // repeated when bit 0x20 is clear, affect the result.
  uint8_t p[17];
  std::memcpy(p, top, 8);
  if (avail & 0x20) std::memcpy(p + 8, top + 8, 8);
  else std::memset(p + 8, top[7], 8);
  p[16] = p[15];
  // Bit 0x10 says that the corner can be read; without it the first sample takes over the corner's
  // weight and tl is not dereferenced.
  out[0] = U8((avail & 0x10) ? (*tl + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2);
  // Neighbours are taken from the unfiltered copy p, not from out. Samples 10, 20, 40 give (10 +
  // 40 + 40 + 2) >> 2 = 23 for the middle one.
  for (int x = 1; x < n; ++x) {
    out[x] = x == 15 ? U8((p[14] + 3 * p[15] + 2) >> 2) : U8((p[x - 1] + 2 * p[x] + p[x + 1] + 2) >> 2);
  }
}
// The same 1-2-1 smoothing down the left column. No sample below the block is used, so the last
// output weights p[7] by three.
void FilteredLeft(uint8_t* out, int avail, const uint8_t* left, int ls, const uint8_t* tl) {
  uint8_t p[8];
  for (int y = 0; y < 8; ++y) p[y] = left[y * ls];
  out[0] = U8((avail & 0x10) ? (*tl + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2);
  for (int y = 1; y < 7; ++y) out[y] = U8((p[y - 1] + 2 * p[y] + p[y + 1] + 2) >> 2);
  out[7] = U8((p[6] + 3 * p[7] + 2) >> 2);
}
}  // namespace
// The five filter routines share one parameter list; the neighbours this one does not need are
// unnamed and never read.
void intra8x8_filter_top_c(uint8_t* s, int avail, const uint8_t*, int, const uint8_t* top, const uint8_t* tl) {
  FilteredTop(s, 8, avail, top, tl);
}
void intra8x8_filter_left_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t*, const uint8_t* tl) {
  FilteredLeft(s, avail, left, ls, tl);
  // Repeats the bottom sample after the eight filtered ones, so this filter writes ten bytes of
  // the scratch.
  s[8] = s[9] = s[7];
}
void intra8x8_filter_top16_c(uint8_t* s, int avail, const uint8_t*, int, const uint8_t* top, const uint8_t* tl) {
  FilteredTop(s, 16, avail, top, tl);
}
// Stores the left samples bottom to top in s[0..7] and the top samples in s[8..15], with no corner
// between them. The DC kernel can then add up one run of 16.
void intra8x8_filter_left_top_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top,
                                const uint8_t* tl) {
  uint8_t l[8];
  FilteredLeft(l, avail, left, ls, tl);
  for (int y = 0; y < 8; ++y) s[7 - y] = l[y];
  FilteredTop(s + 8, 8, avail, top, tl);
}
// Lays the edge out as one run of 17 samples, from the bottom of the left column through the
// corner to the end of the top row. The left part goes through l because it is stored in reverse.
void intra8x8_filter_edge_c(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl) {
  uint8_t l[8];
  FilteredLeft(l, avail, left, ls, tl);
  for (int y = 0; y < 8; ++y) s[7 - y] = l[y];
  // The modes that use this layout need the top, the left and the corner.
  s[8] = U8((top[0] + 2 * *tl + left[0] + 2) >> 2);
  // The top row starts at s + 9, one later than in the DC layout, because the corner occupies
  // s[8].
  FilteredTop(s + 9, 8, avail, top, tl);
}

// ---- 16x16 and chroma

void intra16x16_v_c(uint8_t* dst, int stride, const uint8_t* top) { Rows<16>(dst, stride, top); }
void intra16x16_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls) { Columns<16>(dst, stride, left, ls); }
void intra_chroma_h_c(uint8_t* dst, int stride, const uint8_t* left, int ls) { Columns<8>(dst, stride, left, ls); }
namespace {
// start is the value at the top-left sample, b the step per column and c the step per row, all in
// 1/32 of a sample and with the rounding term already in start.
template <int N>
void PlaneFill(uint8_t* dst, int stride, int start, int b, int c) {
  for (int y = 0; y < N; ++y) {
    int v = start + y * c;
    // Clips before narrowing: 8192 is 256 * 32, so anything from there up would shift to more than
    // 255. For example 3216 gives 100.
    for (int x = 0; x < N; ++x, v += b) dst[y * stride + x] = U8(v < 0 ? 0 : (v >= 8192 ? 255 : v >> 5));
  }
}
// The plane mode's horizontal and vertical gradients H and V over a block of 2 x Half samples
// a side (the top-left neighbour stands in for the sample before the row and column).
template <int Half>
void PlaneGradients(const uint8_t* top, const uint8_t* left, int ls, const uint8_t* tl, int* h, int* v) {
  *h = 0;
  *v = 0;
  // Pairs samples at equal distance on either side of top[Half - 1], which itself is not used, and
  // weights each difference by that distance. For Half = 4 the first term is top[4] - top[2] and
  // the last 4 * (top[7] - *tl); the corner has its own pointer, so index -1 is never read.
  for (int i = 0; i < Half; ++i) {
    *h += (i + 1) * (top[Half + i] - (i == Half - 1 ? *tl : top[Half - 2 - i]));
    *v += (i + 1) * (left[(Half + i) * ls] - (i == Half - 1 ? *tl : left[(Half - 2 - i) * ls]));
  }
}
}  // namespace
void intra16x16_plane_c(uint8_t* dst, int stride, int start, int b, int c) { PlaneFill<16>(dst, stride, start, b, c); }
void intra_chroma_plane_c(uint8_t* dst, int stride, int start, int b, int c) { PlaneFill<8>(dst, stride, start, b, c); }
// Averages 32 samples, hence + 16 and >> 5; the one-sided forms average 16.
void intra16x16_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top) {
  Fill<16>(dst, stride, (SumTop<16>(top) + SumLeft<16>(left, ls) + 16) >> 5);
}
void intra16x16_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  Fill<16>(dst, stride, (SumLeft<16>(left, ls) + 8) >> 4);
}
void intra16x16_dc_top_c(uint8_t* dst, int stride, const uint8_t* top) {
  Fill<16>(dst, stride, (SumTop<16>(top) + 8) >> 4);
}
void intra16x16_dc_128_c(uint8_t* dst, int stride) { Fill<16>(dst, stride, 128); }

namespace {
inline void Fill4(uint8_t* dst, int stride, int v) { Fill<4>(dst, stride, v); }
}  // namespace
// Each 4x4 quarter gets its own average. Top-left and bottom-right use both sides, top-right only
// the samples above it, and bottom-left only those to its left. With the first four top samples at
// 100 and the first four left at 20, the top-left quarter becomes (400 + 80 + 4) >> 3 = 60.
void intra_chroma_dc_c(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top) {
  const int t0 = SumTop<4>(top), t1 = SumTop<4>(top + 4);
  const int l0 = SumLeft<4>(left, ls), l1 = SumLeft<4>(left + 4 * ls, ls);
  Fill4(dst, stride, (t0 + l0 + 4) >> 3);
  Fill4(dst + 4, stride, (t1 + 2) >> 2);
  Fill4(dst + 4 * stride, stride, (l1 + 2) >> 2);
  Fill4(dst + 4 * stride + 4, stride, (t1 + l1 + 4) >> 3);
}
// With only the left column, the upper four rows take the mean of its first four samples and the
// lower four rows that of the rest.
void intra_chroma_dc_left_c(uint8_t* dst, int stride, const uint8_t* left, int ls) {
  const int a = (SumLeft<4>(left, ls) + 2) >> 2, b = (SumLeft<4>(left + 4 * ls, ls) + 2) >> 2;
  for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, y < 4 ? a : b, 8);
}
// With only the top row, the split is by columns: the left half takes the mean of top[0..3], the
// right half that of top[4..7].
void intra_chroma_dc_top_c(uint8_t* dst, int stride, const uint8_t* top) {
  const int a = (SumTop<4>(top) + 2) >> 2, b = (SumTop<4>(top + 4) + 2) >> 2;
  for (int y = 0; y < 8; ++y) {
    std::memset(dst + y * stride, a, 4);
    std::memset(dst + y * stride + 4, b, 4);
  }
}

// Gives the slots their plain routines. It has to run before the optimised installers, or it would
// overwrite what they set.
void hvqCIntraPred::InstallPortable() {
  intra4x4_ddl = intra4x4_ddl_c;
  intra4x4_ddr = intra4x4_ddr_c;
  intra4x4_vr = intra4x4_vr_c;
  intra4x4_hd = intra4x4_hd_c;
  intra4x4_vl = intra4x4_vl_c;
  intra4x4_hu = intra4x4_hu_c;
  intra8x8_v = intra_copy8_c;
  intra8x8_h = intra8x8_h_c;
  intra8x8_dc = intra8x8_dc_c;
  intra8x8_ddl = intra8x8_ddl_c;
  intra8x8_ddr = intra8x8_ddr_c;
  intra8x8_vr = intra8x8_vr_c;
  intra8x8_hd = intra8x8_hd_c;
  intra8x8_vl = intra8x8_vl_c;
  intra8x8_hu = intra8x8_hu_c;
  intra8x8_dc_left = intra8x8_dc_one_c;
  intra8x8_dc_top = intra8x8_dc_one_c;
  intra8x8_filter_top = intra8x8_filter_top_c;
  intra8x8_filter_left = intra8x8_filter_left_c;
  intra8x8_filter_top16 = intra8x8_filter_top16_c;
  intra8x8_filter_left_top = intra8x8_filter_left_top_c;
  intra8x8_filter_edge = intra8x8_filter_edge_c;
  intra8x8_dc_128 = intra_dc128_8x8_c;
  intra4x4_v = intra4x4_v_c;
  intra16x16_v = intra16x16_v_c;
  // The same copy routine as the 8x8 vertical slot, but here PredictChroma hands it the unfiltered
  // top row instead of the scratch.
  intra_chroma_v = intra_copy8_c;
  intra4x4_h = intra4x4_h_c;
  intra16x16_h = intra16x16_h_c;
  intra_chroma_h = intra_chroma_h_c;
  intra16x16_plane = intra16x16_plane_c;
  intra_chroma_plane = intra_chroma_plane_c;
  intra4x4_dc = intra4x4_dc_c;
  intra16x16_dc = intra16x16_dc_c;
  intra_chroma_dc = intra_chroma_dc_c;
  intra4x4_dc_left = intra4x4_dc_left_c;
  intra16x16_dc_left = intra16x16_dc_left_c;
  intra_chroma_dc_left = intra_chroma_dc_left_c;
  intra4x4_dc_top = intra4x4_dc_top_c;
  intra16x16_dc_top = intra16x16_dc_top_c;
  intra_chroma_dc_top = intra_chroma_dc_top_c;
  intra4x4_dc_128 = intra4x4_dc_128_c;
  intra16x16_dc_128 = intra16x16_dc_128_c;
  intra_chroma_dc_128 = intra_dc128_8x8_c;
}

// Returns null if either the object or its scratch cannot be allocated; the nothrow new makes the
// first case a null pointer instead of an exception. Create keeps no reference to the result, so
// the caller has to delete it.
hvqCIntraPred* hvqCIntraPred::Create(void* alloc_context, uint32_t cpu_flags) {
  hvqCIntraPred* p = new (std::nothrow) hvqCIntraPred();
  if (!p) return nullptr;
  p->alloc_context_ = alloc_context;
  p->scratch_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(32, 0, 0));
  if (!p->scratch_) {
    delete p;
    return nullptr;
  }
  p->InstallPortable();
  // Optimised kernels replace slots by flag: SSE2, then SSSE3, then SSE4.1, each over the last.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallIntraPredSse2(p);
  if (cpu_flags & ns_util::kCpuSsse3) InstallIntraPredSsse3(p);
  if (cpu_flags & ns_util::kCpuSse41) InstallIntraPredSse41(p);
#else
  (void)cpu_flags;
#endif
  return p;
}

// The scratch came from AlignedCalloc, so it goes back through AlignedFree and not through delete
// or free.
hvqCIntraPred::~hvqCIntraPred() { ns_util::AlignedFree(scratch_); }

// Modes 9 to 11 are DC from the left only, from the top only, and the constant 128. Apart from the
// top-right bit nothing here checks availability, so the caller must choose a mode whose
// neighbours exist. An unknown mode leaves dst untouched and still returns 0.
int hvqCIntraPred::PredictIntra4x4(int ds, int ls, const uint8_t* top, uint8_t* dst, const uint8_t* left,
                                   const uint8_t* tl, int mode, int avail) {
  switch (mode) {
    case 0: intra4x4_v(dst, ds, top); break;
    case 1: intra4x4_h(dst, ds, left, ls); break;
    case 2: intra4x4_dc(dst, ds, left, ls, top); break;
    // Only the top-right bit is passed on; the 4x4 kernels get no other availability information.
    case 3: intra4x4_ddl(dst, ds, top, avail & 0x20); break;
    case 4: intra4x4_ddr(dst, ds, left, ls, top, tl); break;
    case 5: intra4x4_vr(dst, ds, left, ls, top, tl); break;
    case 6: intra4x4_hd(dst, ds, left, ls, top, tl); break;
    case 7: intra4x4_vl(dst, ds, top, avail & 0x20); break;
    case 8: intra4x4_hu(dst, ds, left, ls); break;
    case 9: intra4x4_dc_left(dst, ds, left, ls); break;
    case 10: intra4x4_dc_top(dst, ds, top); break;
    case 11: intra4x4_dc_128(dst, ds); break;
    default: break;
  }
  return 0;
}

// In each mode but 11 the filter must run first and be the one whose layout the kernel expects;
// pairing a kernel with another filter would read samples in the wrong order or left over from an
// earlier block.
int hvqCIntraPred::PredictIntra8x8(int ds, int ls, const uint8_t* top, uint8_t* dst, const uint8_t* left,
                                   const uint8_t* tl, int mode, int avail) {
  uint8_t* s = scratch_;
  switch (mode) {
    case 0: intra8x8_filter_top(s, avail, left, ls, top, tl); intra8x8_v(dst, ds, s); break;
    case 1: intra8x8_filter_left(s, avail, left, ls, top, tl); intra8x8_h(dst, ds, s); break;
    case 2: intra8x8_filter_left_top(s, avail, left, ls, top, tl); intra8x8_dc(dst, ds, s); break;
    // Modes 3 and 7 point up and to the right, so they need 16 filtered top samples instead of 8.
    case 3: intra8x8_filter_top16(s, avail, left, ls, top, tl); intra8x8_ddl(dst, ds, s); break;
    // Modes 4 to 6 cross the corner, so they take the 17-sample edge layout.
    case 4: intra8x8_filter_edge(s, avail, left, ls, top, tl); intra8x8_ddr(dst, ds, s); break;
    case 5: intra8x8_filter_edge(s, avail, left, ls, top, tl); intra8x8_vr(dst, ds, s); break;
    case 6: intra8x8_filter_edge(s, avail, left, ls, top, tl); intra8x8_hd(dst, ds, s); break;
    case 7: intra8x8_filter_top16(s, avail, left, ls, top, tl); intra8x8_vl(dst, ds, s); break;
    case 8: intra8x8_filter_left(s, avail, left, ls, top, tl); intra8x8_hu(dst, ds, s); break;
    // The one-sided DC modes also average filtered samples, not the raw neighbours.
    case 9: intra8x8_filter_left(s, avail, left, ls, top, tl); intra8x8_dc_left(dst, ds, s); break;
    case 10: intra8x8_filter_top(s, avail, left, ls, top, tl); intra8x8_dc_top(dst, ds, s); break;
    // Uses no neighbours, so nothing is filtered and the scratch keeps its old contents.
    case 11: intra8x8_dc_128(dst, ds); break;
    default: break;
  }
  return 0;
}

// ls comes before ds here and in PredictChroma, the reverse of the 4x4 and 8x8 methods. Both are
// int, so the compiler will not notice a swap.
int hvqCIntraPred::PredictIntra16x16(int ls, int ds, uint8_t* dst, const uint8_t* left, const uint8_t* top,
                                     const uint8_t* tl, int mode) {
  switch (mode) {
    case 0: intra16x16_v(dst, ds, top); break;
    case 1: intra16x16_h(dst, ds, left, ls); break;
    case 2: intra16x16_dc(dst, ds, left, ls, top); break;
    case 3: {
      int h, v;
      PlaneGradients<8>(top, left, ls, tl, &h, &v);
      // b and c are slopes in 1/32 of a sample. A top row of 100, 102, 104 and so on with corner
      // 98 gives h = 816 and b = (4080 + 32) >> 6 = 64, which is 2 * 32.
      const int b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
      // The plane is anchored at x = y = 7, so seven steps each way lead back to the first sample;
      // the + 1 inside the brackets becomes the rounding 16. Continuing the example with a left
      // column of 98, start is 16 * (98 + 130 + 1) - 448 = 3216, which the fill turns into 100.
      intra16x16_plane(dst, ds, 16 * (left[15 * ls] + top[15] + 1) - 7 * b - 7 * c, b, c);
      break;
    }
    case 4: intra16x16_dc_left(dst, ds, left, ls); break;
    case 5: intra16x16_dc_top(dst, ds, top); break;
    case 6: intra16x16_dc_128(dst, ds); break;
    default: break;
  }
  return 0;
}

// Predicts one 8x8 chroma plane per call. The numbering differs from 16x16 luma: here 0 is DC and
// 2 is vertical, while there 0 is vertical and 2 is DC.
int hvqCIntraPred::PredictChroma(int ls, int ds, uint8_t* dst, const uint8_t* left, const uint8_t* top,
                                 const uint8_t* tl, int mode) {
  switch (mode) {
    case 0: intra_chroma_dc(dst, ds, left, ls, top); break;
    case 1: intra_chroma_h(dst, ds, left, ls); break;
    case 2: intra_chroma_v(dst, ds, top); break;
    case 3: {
      int h, v;
      PlaneGradients<4>(top, left, ls, tl, &h, &v);
      // The factor is 34 instead of 5 because the gradient sums only four differences: a rise of 2
      // per sample gives h = 120 and again b = (4080 + 32) >> 6 = 64. The anchor is x = y = 3,
      // hence three steps back in the start value.
      const int b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
      intra_chroma_plane(dst, ds, 16 * (left[7 * ls] + top[7] + 1) - 3 * b - 3 * c, b, c);
      break;
    }
    case 4: intra_chroma_dc_left(dst, ds, left, ls); break;
    case 5: intra_chroma_dc_top(dst, ds, top); break;
    case 6: intra_chroma_dc_128(dst, ds); break;
    default: break;
  }
  return 0;
}

}  // namespace ns_avc

/*
 * Resamples 8-bit planes and packed pixels with plain integer arithmetic. The free-ratio scalers
 * walk the target, derive a fixed-point source position for each sample from a start and a step,
 * and blend the four source samples around it. The fixed-ratio routines instead cut the source
 * into square blocks and turn each block into one sample or a small square group. None of them
 * keeps state between calls. Separately, two pointers hold the optimised kernel sets that the
 * getters hand out.
 */
#include "vpp/scale_kernels.h"

#include <cstddef>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/scale_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

// The 64-bit parameter takes the int, uint32_t and int64_t sums of the callers without changing
// their value.
inline uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline const uint8_t* Row(const uint8_t* p, int stride, int64_t row) {
  return p + static_cast<ptrdiff_t>(row) * stride;
}

// Positions are 64-bit: a step times a column stays exact however large the picture.
inline int64_t Pos(int start, int step, int index) {
  return static_cast<int64_t>(start) + static_cast<int64_t>(step) * index;
}

}  // namespace

// Columns carry 16 fraction bits but rows 15: a step of 1.5 samples is dx 98304 and dy 49152. The
// row below and the column to the right are read even when the fraction is zero, so the source
// must have them; a nonzero last lifts this for the final column.
void ScalePlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                int width, int height, int x0, int y0, int dx, int dy, int last) {
  const int interpolated = last ? width - 1 : width;
  for (int i = 0; i < height; ++i) {
    const int64_t y = Pos(y0, dy, i);
    // With y0 0 and dy 49152, target row 1 has y 49152: a is source row 1 and fy is 16384, about
    // halfway to row 2.
    const uint8_t* a = Row(src, src_stride, y >> 15);
    const uint8_t* b = a + src_stride;
    const int32_t fy = static_cast<int32_t>(y & 0x7fff);
    // The two weights add up to 32767, not 32768; with 65535 across, the largest product is
    // 2147385345, which still fits int32_t.
    const int32_t wy = 32767 - fy;
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int j = 0; j < interpolated; ++j) {
      const int64_t x = Pos(x0, dx, j);
      const ptrdiff_t c = static_cast<ptrdiff_t>(x >> 16);
      const int32_t fx = static_cast<int32_t>(x & 0xffff);
      const int32_t wx = 65535 - fx;
      const int32_t w00 = (wy * wx) >> 16, w01 = (wy * fx) >> 16;
      const int32_t w10 = (fy * wx) >> 16, w11 = (fy * fx) >> 16;
      // The floored weights sum to slightly under 32768, and the added half makes up for it. At
      // zero fractions w00 is 32766, so a sample of 200 gives (6553200 + 16384) >> 15 = 200.
      const int32_t v = (w00 * a[c] + w01 * a[c + 1] + w10 * b[c] + w11 * b[c + 1] + 16384) >> 15;
      out[j] = Clamp255(v);
    }
    // The final column copies the upper row's sample unblended, so nothing to its right is read.
    // The width test prevents a write to out[-1] when width is 0.
    if (last && width > 0) {
      out[width - 1] = a[static_cast<ptrdiff_t>(Pos(x0, dx, width - 1) >> 16)];
    }
  }
}

// Both directions have 15 fraction bits here, so the same horizontal ratio needs half the dx of
// ScalePlane.
void ScaleChromaPlane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                      int width, int height, int x0, int y0, int dx, int dy, int last) {
  const int interpolated = last ? width - 1 : width;
  for (int i = 0; i < height; ++i) {
    const int64_t y = Pos(y0, dy, i);
    const uint8_t* a = Row(src, src_stride, y >> 15);
    const uint8_t* b = a + src_stride;
    const int64_t fy = y & 0x7fff;
    const int64_t wy = 32767 - fy;
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int j = 0; j < interpolated; ++j) {
      const int64_t x = Pos(x0, dx, j);
      const ptrdiff_t c = static_cast<ptrdiff_t>(x >> 15);
      const int64_t fx = x & 0x7fff;
      const int64_t wx = 32767 - fx;
      // The weights are not shortened first, so a sum can reach 255 * 32767 * 32767, far beyond 32
      // bits. The result is rounded once, by half of 1 << 30.
      const int64_t v =
          ((b[c] * fy + a[c] * wy) * wx + (b[c + 1] * fy + a[c + 1] * wy) * fx + (1 << 29)) >> 30;
      out[j] = Clamp255(v);
    }
    if (last && width > 0) {
      out[width - 1] = a[static_cast<ptrdiff_t>(Pos(x0, dx, width - 1) >> 15)];
    }
  }
}

// Blends the four bytes of a pixel independently. Since last has no effect, the pixel right of the
// final position must be readable too.
void ScalePacked32(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                   int width, int height, int x0, int y0, int dx, int dy, int last) {
  (void)last;
  for (int i = 0; i < height; ++i) {
    const int64_t y = Pos(y0, dy, i);
    const uint8_t* a = Row(src, src_stride, y >> 15);
    const uint8_t* b = a + src_stride;
    const uint32_t fy = static_cast<uint32_t>(y & 0x7fff);
    const uint32_t wy = 32767 - fy;
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int j = 0; j < width; ++j) {
      const int64_t x = Pos(x0, dx, j);
      const ptrdiff_t c = static_cast<ptrdiff_t>(x >> 15) * 4;
      const uint32_t fx = static_cast<uint32_t>(x & 0x7fff);
      const uint32_t wx = 32767 - fx;
      for (int k = 0; k < 4; ++k) {
        // Dropping 8 bits limits a row's blend to 32639, so the second blend peaks at 32639 *
        // 32767 + 0x200000 = 1071579265 and fits 32 bits. That leaves 15 + 15 - 8 = 22 fraction
        // bits, of which 0x200000 is half.
        const uint32_t h0 = (a[c + 4 + k] * fx + a[c + k] * wx) >> 8;
        const uint32_t h1 = (b[c + 4 + k] * fx + b[c + k] * wx) >> 8;
        out[j * 4 + k] = Clamp255((h0 * wy + h1 * fy + 0x200000u) >> 22);
      }
    }
  }
}

// Only the chroma pairs in src are scaled. The luma must already have the target size and lie
// without gaps between rows, because the pointer simply advances width * height samples.
void ScaleNv12ToPacked32(const uint8_t* src, int src_stride, uint8_t* dst,
                         int dst_stride, int width, int height, int x0, int y0,
                         int dx, int dy, const uint8_t* luma) {
  for (int i = 0; i < height; ++i) {
    const int64_t y = Pos(y0, dy, i);
    const uint8_t* a = Row(src, src_stride, y >> 15);
    const uint8_t* b = a + src_stride;
    const uint32_t fy = static_cast<uint32_t>(y & 0x7fff);
    const uint32_t wy = 32767 - fy;
    uint8_t* out = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int j = 0; j < width; ++j) {
      const int64_t x = Pos(x0, dx, j);
      // A pair takes two bytes, so c + k and c + 2 + k are the same component in neighbouring
      // pairs.
      const ptrdiff_t c = static_cast<ptrdiff_t>(x >> 15) * 2;
      const uint32_t fx = static_cast<uint32_t>(x & 0x7fff);
      const uint32_t wx = 32767 - fx;
      out[j * 4] = 0;
      out[j * 4 + 1] = *luma++;
      for (int k = 0; k < 2; ++k) {
        const uint32_t h0 = (a[c + 2 + k] * fx + a[c + k] * wx) >> 8;
        const uint32_t h1 = (b[c + 2 + k] * fx + b[c + k] * wx) >> 8;
        out[j * 4 + 2 + k] = Clamp255((h0 * wy + h1 * fy + 0x200000u) >> 22);
      }
    }
  }
}

// ---- fixed ratios: one output value from an M x M block (or a D x D group from M x M) ----

namespace {

// Sizes count blocks, not samples: with M 4, d 3 and 10 width groups, a row reads 40 samples and
// writes 30.
template <int M, typename Body>
inline void ForEachBlock(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width_groups, int height_groups, int d, Body body) {
  for (int gy = 0; gy < height_groups; ++gy) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(gy) * M * src_stride;
    uint8_t* t = dst + static_cast<ptrdiff_t>(gy) * d * dst_stride;
    for (int gx = 0; gx < width_groups; ++gx) body(s + gx * M, t + gx * d);
  }
}

}  // namespace

void Downscale3to1(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  ForEachBlock<3>(src, ss, dst, ds, wg, hg, 1, [ss](const uint8_t* s, uint8_t* t) {
    const uint8_t* r0 = s;
    const uint8_t* r1 = s + ss;
    const uint8_t* r2 = r1 + ss;
    // Corners weigh 3 and the other five samples 4, together 12 + 20 = 32, hence the shift by 5.
    const int sum = 3 * (r0[0] + r0[2] + r2[0] + r2[2]) +
                    4 * (r0[1] + r1[0] + r1[1] + r1[2] + r2[1]);
    *t = Clamp255((sum + 16) >> 5);
  });
}

void Downscale4to1(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  ForEachBlock<4>(src, ss, dst, ds, wg, hg, 1, [ss](const uint8_t* s, uint8_t* t) {
    int sum = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* row = s + static_cast<ptrdiff_t>(r) * ss;
      sum += row[0] + row[1] + row[2] + row[3];
    }
    *t = static_cast<uint8_t>((sum + 8) >> 4);
  });
}

void Downscale2to1(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  for (int gy = 0; gy < hg; ++gy) {
    // The __restrict pointers promise that the target does not overlap the source rows, so this
    // routine must not be run in place.
    const uint8_t* __restrict a = src + static_cast<ptrdiff_t>(gy) * 2 * ss;
    const uint8_t* __restrict b = a + ss;
    uint8_t* __restrict t = dst + static_cast<ptrdiff_t>(gy) * ds;
    for (int gx = 0; gx < wg; ++gx) {
      t[gx] = static_cast<uint8_t>((a[2 * gx] + a[2 * gx + 1] + b[2 * gx] + b[2 * gx + 1] + 2) >> 2);
    }
  }
}

namespace {
// A group of D x D outputs from an (D + 1) x (D + 1) source block: output k of a row or column
// takes samples k and k + 1 with the weights W[k]; the 2-D weight is the product.
template <int M, int D>
void BilinearGroups(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg,
                    const int (&w)[D][2], int round, int shift) {
  // Both uses have M equal to D + 1, so the last output's right and lower neighbours still belong
  // to its own block.
  ForEachBlock<M>(src, ss, dst, ds, wg, hg, D, [&](const uint8_t* s, uint8_t* t) {
    for (int ky = 0; ky < D; ++ky) {
      const uint8_t* a = s + static_cast<ptrdiff_t>(ky) * ss;
      const uint8_t* b = a + ss;
      for (int kx = 0; kx < D; ++kx) {
        const int top = w[kx][0] * a[kx] + w[kx][1] * a[kx + 1];
        const int bottom = w[kx][0] * b[kx] + w[kx][1] * b[kx + 1];
        const int sum = w[ky][0] * top + w[ky][1] * bottom;
        t[static_cast<ptrdiff_t>(ky) * ds + kx] = Clamp255((sum + round) >> shift);
      }
    }
  });
}
}  // namespace

void Downscale4to3(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  // Each pair sums to 16, so the 2-D weights sum to 256. Rows of 10, 20, 30, 40 become 13, 25, 38.
  static constexpr int kW[3][2] = {{12, 4}, {8, 8}, {4, 12}};
  BilinearGroups<4, 3>(src, ss, dst, ds, wg, hg, kW, 128, 8);
}

void Downscale3to2(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  // Pairs sum to 4 and the 2-D weights to 16: rows of 10, 20, 30 become 13 and 28.
  static constexpr int kW[2][2] = {{3, 1}, {1, 3}};
  BilinearGroups<3, 2>(src, ss, dst, ds, wg, hg, kW, 8, 4);
}

void Downscale8to1(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  ForEachBlock<8>(src, ss, dst, ds, wg, hg, 1, [ss](const uint8_t* s, uint8_t* t) {
    int sum = 0;
    for (int r = 0; r < 8; ++r) {
      const uint8_t* row = s + static_cast<ptrdiff_t>(r) * ss;
      for (int c = 0; c < 8; ++c) sum += row[c];
    }
    *t = Clamp255((sum + 32) >> 6);
  });
}

void Downscale5to1(const uint8_t* src, int ss, uint8_t* dst, int ds, int wg, int hg) {
  // The weights sum to 32, matching the shift by 5; the centre sample counts for an eighth.
  static constexpr int kW[5][5] = {{1, 1, 1, 1, 1}, {1, 1, 2, 1, 1}, {1, 2, 4, 2, 1},
                                   {1, 1, 2, 1, 1}, {1, 1, 1, 1, 1}};
  ForEachBlock<5>(src, ss, dst, ds, wg, hg, 1, [ss](const uint8_t* s, uint8_t* t) {
    int sum = 0;
    for (int r = 0; r < 5; ++r) {
      const uint8_t* row = s + static_cast<ptrdiff_t>(r) * ss;
      for (int c = 0; c < 5; ++c) sum += kW[r][c] * row[c];
    }
    *t = Clamp255((sum + 16) >> 5);
  });
}

namespace {
const BilinearKernels* g_scale_kernels_sse2 = nullptr;
const BilinearKernels* g_avx2 = nullptr;
}  // namespace

// Stores the pointers, not copies, so the tables must outlive their use. There is no locking, so
// install before other threads call the getters.
void InstallBilinearKernels(const BilinearKernels* sse2, const BilinearKernels* avx2) {
  g_scale_kernels_sse2 = sse2;
  g_avx2 = avx2;
}
// The installed set, else the one built in (x86-64: the forms of vpp/x86, elsewhere none).
const BilinearKernels* BilinearSse2Kernels() {
#if HVQ_X86_KERNELS
  // In x86 builds, installing null therefore brings back the built-in set; in other builds the
  // getter returns null.
  if (g_scale_kernels_sse2 == nullptr) return &BilinearSse2();
#endif
  return g_scale_kernels_sse2;
}
const BilinearKernels* BilinearAvx2Kernels() {
#if HVQ_X86_KERNELS
  if (g_avx2 == nullptr) return &BilinearAvx2();
#endif
  return g_avx2;
}

}  // namespace ns_vpp

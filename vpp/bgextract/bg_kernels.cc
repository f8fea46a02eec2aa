// Portable forms of the background extraction's kernels. Float routines compute in single
// precision in their formulas' order; every float-to-integer conversion is first limited to the
// target's range (NaN gives 0), so that nearly singular guides or zero lengths passed by direct
// callers give in-range values instead of undefined conversions.
#include "vpp/bgextract/bg_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/util/copy_mb.h"
#include "codec/util/simd_target.h"
#include "vpp/bgextract/bg_block_summary.h"
#include "vpp/color_kernels.h"
#include "vpp/scale_kernels.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/bg_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

// Supplies the pixel arithmetic of background extraction: colour spreads, alpha from a key colour,
// mask smoothing and scaling, a guided filter, and blending or spill correction of I420
// macroblocks. The guided filter runs in stages that must agree on plane order: products of the
// guide planes, 5x5 or sliding box sums, a 3x3 solve per cell, then application to the pixels.
// FillBgKernels puts the portable routines into a table and lays SIMD forms over them. Apart from
// the installed form pointers, the routines keep no state and work on the caller's buffers.
inline uint8_t BgkClamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Truncation toward zero of a float limited to lo..hi first (NaN gives 0).
inline int BgkSatTrunc(float v, int lo, int hi) {
  // Only NaN differs from itself. It has to be caught first, as it would fail both limit tests and
  // reach the cast.
  if (!(v == v)) return 0;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// The stride counts elements of T, not bytes, and is widened before the multiplication. Negative
// rows are allowed and are used to reach the border above a block.
template <typename T>
inline T* BgkRow(T* p, int stride, int row) {
  return p + static_cast<ptrdiff_t>(stride) * row;
}

// Brightness difference E and squared chroma distance C of d = a - b (C clamped to 65535).
inline void BgkColourDiff(int dr, int dg, int db, int* e, int* c) {
  *e = (dr + dg + db + 2) >> 2;
  // The shift rounds down, so negative terms lean away from zero: d = (0,8,0) gives -2, 4 and -2,
  // hence C = 24 and E = 2. The clamp is really reached, for example by d = (255,-255,-255), whose
  // sum is 97283, and it keeps C usable as an index into a table of 65536 entries.
  const int cr = static_cast<int16_t>((2 * dr - dg - db + 2) >> 2);
  const int cg = static_cast<int16_t>((2 * dg - db - dr + 2) >> 2);
  const int cb = static_cast<int16_t>((2 * db - dg - dr + 2) >> 2);
  const int sum = cr * cr + cg * cg + cb * cb;
  *c = sum > 65535 ? 65535 : sum;
}

// Averages the eight neighbours and leaves out the centre, so a lone 255 among zeros becomes 0 and
// each of its neighbours 32. It reads one pixel beyond the block on every side, and dst must not
// overlap src because later rows still need the unsmoothed values.
void BgkSmoothMask(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int n) {
  for (int y = 0; y < n; ++y) {
    const uint8_t* up = BgkRow(src, src_stride, y - 1);
    const uint8_t* mid = BgkRow(src, src_stride, y);
    const uint8_t* down = BgkRow(src, src_stride, y + 1);
    uint8_t* out = BgkRow(dst, dst_stride, y);
    for (int x = 0; x < n; ++x) {
      const int s = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + down[x - 1] + down[x] + down[x + 1];
      out[x] = static_cast<uint8_t>((s + 4) >> 3);
    }
  }
}

void BgkApply(uint8_t* alpha, uint8_t* summary, const float* ar, const float* ag, const float* ab,
              const float* bb, int step, const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride) {
  uint8_t v[16];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Step 1 walks through sixteen sets of coefficients, one per pixel; step 0 keeps the index
      // at 0 and uses one set for the whole block. The added 0.5 makes the truncation round to
      // nearest.
      const int i = (4 * y + x) * step;
      const float f = ar[i] * static_cast<float>(BgkRow(r, stride, y)[x]) +
                      ag[i] * static_cast<float>(BgkRow(g, stride, y)[x]) +
                      ab[i] * static_cast<float>(BgkRow(b, stride, y)[x]) + bb[i] + 0.5f;
      const uint8_t out = static_cast<uint8_t>(BgkSatTrunc(f, 0, 255));
      BgkRow(alpha, stride, y)[x] = out;
      v[4 * y + x] = out;
    }
  }
  BgApplySummary(v, summary);
}

// One cell of the guided filter's solve: thirteen sums (s[k] the k-th, sums read as unsigned),
// factor f, outputs aR, aG, aB, b.
void BgkSolveCell(const uint32_t* const s[13], float f, float* ar, float* ag, float* ab, float* bo) {
  // The factor turns window sums into means, so it must be one over the number of summed pixels.
  // Sums 0 to 3 are those of r, g, b and the mask; 4 to 12 are the products in the order
  // GuidedProducts8x8 writes them.
  const float mr = f * static_cast<float>(*s[0]);
  const float mg = f * static_cast<float>(*s[1]);
  const float mb = f * static_cast<float>(*s[2]);
  const float mp = f * static_cast<float>(*s[3]);
  // The added 25 regularises the diagonal, so a flat window stays solvable. There the covariances
  // are 0 and the determinant is 25 cubed, 15625, which gives zero slopes and an offset equal to
  // the mean of the mask.
  const float vrr = f * static_cast<float>(*s[4]) - mr * mr + 25.0f;
  const float vgg = f * static_cast<float>(*s[5]) - mg * mg + 25.0f;
  const float vbb = f * static_cast<float>(*s[6]) - mb * mb + 25.0f;
  const float vrg = f * static_cast<float>(*s[7]) - mr * mg;
  const float vrb = f * static_cast<float>(*s[8]) - mr * mb;
  const float vgb = f * static_cast<float>(*s[9]) - mg * mb;
  const float cr = f * static_cast<float>(*s[10]) - mr * mp;
  const float cg = f * static_cast<float>(*s[11]) - mg * mp;
  const float cb = f * static_cast<float>(*s[12]) - mb * mp;
  // These are the cofactors of the symmetric covariance matrix. Its inverse is symmetric too, so
  // six are enough, and the first three also expand the determinant along the first row.
  const float krr = vgg * vbb - vgb * vgb;
  const float krg = vgb * vrb - vbb * vrg;
  const float krb = vrg * vgb - vrb * vgg;
  const float inv_det = 1.0f / (vrg * krg + krr * vrr + vrb * krb);
  const float kgg = vrr * vbb - vrb * vrb;
  const float kgb = vrb * vrg - vgb * vrr;
  const float kbb = vgg * vrr - vrg * vrg;
  const float a_r = inv_det * (krr * cr + krg * cg + krb * cb);
  const float a_g = inv_det * (krg * cr + kgg * cg + kgb * cb);
  const float a_b = inv_det * (krb * cr + kgb * cg + kbb * cb);
  *ar = a_r;
  *ag = a_g;
  *ab = a_b;
  *bo = mp - mr * a_r - mg * a_g - mb * a_b;
}

template <typename Src, typename Col>
void BgkBoxSumRows(uint32_t* sums, int sums_stride, const Src* src, int src_stride, int rows, int cols, int radius,
                   Col* column_sums) {
  if (rows <= 0 || cols <= 0 || radius < 0) return;
  // The scratch array needs one entry per column that a window can touch, so cols + 2 * radius in
  // all, and the source must be readable radius pixels beyond the area on each side.
  const int n = cols + 2 * radius;
  std::memset(column_sums, 0, sizeof(Col) * static_cast<size_t>(n));
  const Src* first = BgkRow(src, src_stride, -radius) - radius;
  for (int k = 0; k < 2 * radius + 1; ++k) {
    const Src* row = BgkRow(first, src_stride, k);
    for (int j = 0; j < n; ++j) column_sums[j] = static_cast<Col>(column_sums[j] + row[j]);
  }
  for (int i = 0; i < rows; ++i) {
    if (i > 0) {
      const Src* enter = BgkRow(first, src_stride, i + 2 * radius);
      const Src* leave = BgkRow(first, src_stride, i - 1);
      // Moving down one row adds the entering row and removes the leaving one, so the cost per
      // pixel does not grow with the radius. With 8-bit sources and 16-bit columns the radius may
      // be at most 128: 257 rows of 255 make exactly 65535.
      for (int j = 0; j < n; ++j) column_sums[j] = static_cast<Col>(column_sums[j] + enter[j] - leave[j]);
    }
    uint32_t* out = BgkRow(sums, sums_stride, i);
    uint32_t acc = 0;
    for (int j = 0; j <= 2 * radius; ++j) acc += column_sums[j];
    out[0] = acc;
    for (int j = 1; j < cols; ++j) {
      // The window slides right in the same way: at radius 2, out[1] gains column 5 and loses
      // column 0.
      acc = acc + column_sums[j + 2 * radius] - column_sums[j - 1];
      out[j] = acc;
    }
  }
}

template <typename Src>
void BgkBoxSum5x5(uint32_t* sums, int sums_stride, const Src* src, int src_stride) {
  // Four output rows of a 5-row window touch source rows -2 to 5, so eight horizontal sums are
  // computed once and shared.
  uint32_t h[8][4];
  for (int y = 0; y < 8; ++y) {
    const Src* row = BgkRow(src, src_stride, y - 2);
    for (int x = 0; x < 4; ++x) {
      h[y][x] = static_cast<uint32_t>(row[x - 2]) + row[x - 1] + row[x] + row[x + 1] + row[x + 2];
    }
  }
  for (int y = 0; y < 4; ++y) {
    uint32_t* out = BgkRow(sums, sums_stride, y);
    for (int x = 0; x < 4; ++x) out[x] = h[y][x] + h[y + 1][x] + h[y + 2][x] + h[y + 3][x] + h[y + 4][x];
  }
}

}  // namespace

// Compares just five samples, the four corners and pixel (8,8), in all ten pairs. The two maxima
// may come from different pairs, and detail that lies between the samples goes unnoticed.
void BlockColorSpread(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r, const uint8_t* g,
                      const uint8_t* b, int stride) {
  static const int kPos[5][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}};
  int sr[5], sg[5], sb[5];
  for (int i = 0; i < 5; ++i) {
    sr[i] = BgkRow(r, stride, kPos[i][0])[kPos[i][1]];
    sg[i] = BgkRow(g, stride, kPos[i][0])[kPos[i][1]];
    sb[i] = BgkRow(b, stride, kPos[i][0])[kPos[i][1]];
  }
  int best_e = 0, best_c = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) {
      int e, c;
      BgkColourDiff(sr[j] - sr[i], sg[j] - sg[i], sb[j] - sb[i], &e, &c);
      if (std::abs(e) > best_e) best_e = std::abs(e);
      if (c > best_c) best_c = c;
    }
  }
  *max_brightness = best_e;
  *max_chroma = best_c;
}

void BuildEllipseRadii(uint16_t* radii, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float* cos2,
                       const float* sin2) {
  // The radii join two quarter ellipses by degree: b at 0 towards a at 90, and c at 90 towards d
  // at 180. Where they meet, a and c may differ, so index 90 takes their mean.
  const int m = (a + c + 1) >> 1;
  radii[0] = b;
  radii[180] = d;
  radii[90] = static_cast<uint16_t>(m);
  const float fa = a, fb = b, fc = c, fd = d;
  for (int i = 1; i < 90; ++i) {
    // The squared tables are indexed by degree, with cos2 near 1 at small angles, so the result
    // starts near b and ends near a. If both radii are 0 the quotient is NaN, which the limiter
    // turns into 0.
    const float lo = fa * fb / std::sqrt(fb * fb * sin2[i] + fa * fa * cos2[i]) + 0.5f;
    const float hi = fc * fd / std::sqrt(fd * fd * sin2[i] + fc * fc * cos2[i]) + 0.5f;
    radii[i] = static_cast<uint16_t>(BgkSatTrunc(lo, 0, 65535));
    radii[180 - i] = static_cast<uint16_t>(BgkSatTrunc(hi, 0, 65535));
  }
  // Spreads the jump at 90 over two neighbours on each side. With a = 40 and c = 60 the middle is
  // 50, h is 5 and h2 is 2, so values near 40 and 60 become about 42, 45, 50, 55, 58. With a above
  // c, h is negative and the corrections reverse.
  const int h = (c - m) >> 1;
  const int h2 = h >> 1;
  radii[91] = static_cast<uint16_t>(radii[91] - h);
  radii[89] = static_cast<uint16_t>(radii[89] + h);
  radii[92] = static_cast<uint16_t>(radii[92] - h2);
  radii[88] = static_cast<uint16_t>(radii[88] + h2);
}

void BlendMacroblock(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride, const uint8_t* fg_y,
                     const uint8_t* fg_u, const uint8_t* fg_v, int fg_stride, const uint8_t* bg_y,
                     const uint8_t* bg_u, const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                     int alpha_stride) {
  auto mix = [](int f, int g, int a) -> uint8_t {
    // Both ends are copied exactly because the shift divides by 256 rather than 255: a foreground
    // of 255 at alpha 255 would otherwise come out as 254.
    if (a == 0) return static_cast<uint8_t>(g);
    if (a == 255) return static_cast<uint8_t>(f);
    return static_cast<uint8_t>((g * (255 - a) + f * a + 128) >> 8);
  };
  for (int y = 0; y < 16; ++y) {
    const uint8_t* a = BgkRow(alpha, alpha_stride, y);
    const uint8_t* f = BgkRow(fg_y, fg_stride, y);
    const uint8_t* g = BgkRow(bg_y, bg_stride, y);
    uint8_t* d = BgkRow(dst_y, dst_stride, y);
    for (int x = 0; x < 16; ++x) d[x] = mix(f[x], g[x], a[x]);
  }
  // Chroma strides are taken as half the luma strides, so the buffers must be laid out that way.
  const int dcs = dst_stride >> 1, fcs = fg_stride >> 1, bcs = bg_stride >> 1;
  for (int y = 0; y < 8; ++y) {
    const uint8_t* a0 = BgkRow(alpha, alpha_stride, 2 * y);
    const uint8_t* a1 = BgkRow(alpha, alpha_stride, 2 * y + 1);
    for (int x = 0; x < 8; ++x) {
      // One chroma sample covers four luma pixels and takes their rounded mean alpha: 255, 255, 0,
      // 0 gives 128.
      const int a = (a0[2 * x] + a0[2 * x + 1] + a1[2 * x] + a1[2 * x + 1] + 2) >> 2;
      BgkRow(dst_u, dcs, y)[x] = mix(BgkRow(fg_u, fcs, y)[x], BgkRow(bg_u, bcs, y)[x], a);
      BgkRow(dst_v, dcs, y)[x] = mix(BgkRow(fg_v, fcs, y)[x], BgkRow(bg_v, bcs, y)[x], a);
    }
  }
}

void SmoothMask16x16(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  BgkSmoothMask(dst, dst_stride, src, src_stride, 16);
}

void SmoothMask4x4(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  BgkSmoothMask(dst, dst_stride, src, src_stride, 4);
}

// Reads two pixels beyond the block on every side. The factor 41/1024 stands in for 1/25 and
// cannot overflow a byte: 25 times 255 still comes out as 255.
void BoxMean5x5Block4x4(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int s = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        const uint8_t* row = BgkRow(src, src_stride, y + dy);
        for (int dx = -2; dx <= 2; ++dx) s += row[x + dx];
      }
      BgkRow(dst, dst_stride, y)[x] = static_cast<uint8_t>((s * 41 + 512) >> 10);
    }
  }
}

void ColorAngleDistance(const uint8_t* pixel, int16_t* hue, int16_t* angle, int16_t* distance,
                        const uint8_t* reference) {
  // Everything is measured on the difference from the reference, not on the pixel itself, so hue
  // is the direction in which the pixel departs from the key colour.
  const int d[3] = {pixel[0] - reference[0], pixel[1] - reference[1], pixel[2] - reference[2]};
  const int sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  *distance = static_cast<int16_t>(BgkSatTrunc(std::sqrt(static_cast<float>(sq)) + 0.5f, -32768, 32767));

  const int k = d[1] > d[0] ? 1 : 0;
  const int m = d[2] > d[k] ? 2 : k;
  const int n = d[2] < d[1 - k] ? 2 : 1 - k;
  const int mid = 3 - m - n;
  // When all three differences are equal, range becomes 1 to avoid a zero divisor and the hue
  // settles at 60.
  const int range = d[m] == d[n] ? 1 : d[m] - d[n];
  int s = m == 1 ? 1 : -1;
  if (mid < n) s = -s;
  // Red, green and blue centre on 60, 180 and 300, and the middle channel pulls the hue by up to
  // 60 towards its own side. For d = (10,200,30) green leads, q = (95 + 60 * 20) / 190 = 6 and the
  // hue is 186. Results span 0 to 360 inclusive.
  const int q = ((range >> 1) + 60 * s * (d[mid] - d[n])) / range;
  *hue = static_cast<int16_t>(120 * m + 60 + q);

  const int sum = static_cast<int16_t>(d[0] + d[1] + d[2]);
  const int abs_sum = sum < 0 ? -sum : sum;
  // The angle is taken against the grey diagonal: its cosine is the sum of d over the root of 3 *
  // sq, here in 4096ths as a table index. For d = (10,200,30) that is 240 over 351, index 2801.
  int w = BgkSatTrunc(std::sqrt(static_cast<float>(sq == 0 ? 1 : 3 * sq)) + 0.5f, 0, 65535);
  if (sq == 0) w = 1;
  // Rounding can leave w slightly below abs_sum, which would push the index past the table's end;
  // such cases count as cosine 1.
  const int idx = w < abs_sum ? 4096 : (abs_sum * 4096 + w / 2) / w;
  const int t = kBgAngleTable[idx > 4096 ? 4096 : idx];
  *angle = static_cast<int16_t>(sum < 0 ? 180 - t : t);
}

uint32_t AlphaFromAngle4x4(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, const uint8_t* key,
                           const uint32_t* thresholds, uint8_t* alpha, int alpha_stride) {
  uint8_t v[16];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t px[3] = {BgkRow(r, stride, y)[x], BgkRow(g, stride, y)[x], BgkRow(b, stride, y)[x]};
      int16_t hue, angle, distance;
      ColorAngleDistance(px, &hue, &angle, &distance, key);
      // There are 181 angles per hue, and hue can reach 360, so the table needs 361 * 181 entries.
      // Each packs the lower distance limit in its low half and the upper limit in its high half.
      const uint32_t e = thresholds[hue * 181 + angle];
      const int lo = static_cast<int>(e & 0xffff), hi = static_cast<int>(e >> 16);
      int out;
      // If an entry has lo at or above hi, one of the first two tests always holds, so the
      // division below sees only a positive span. With limits 20 and 60, distance 30 gives (10 *
      // 255 + 20) / 40 = 64.
      if (distance <= lo) {
        out = 0;
      } else if (distance >= hi) {
        out = 255;
      } else {
        out = ((distance - lo) * 255 + (hi - lo) / 2) / (hi - lo);
      }
      v[4 * y + x] = static_cast<uint8_t>(out);
      BgkRow(alpha, alpha_stride, y)[x] = static_cast<uint8_t>(out);
    }
  }
  return BgBlockSummary(v);
}

uint32_t AlphaFromDistance4x4(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, uint8_t* alpha,
                              int alpha_stride, uint8_t key_r, uint8_t key_g, uint8_t key_b,
                              const uint8_t* sqrt_table, int16_t inner_low, int16_t inner_high,
                              int16_t chroma_inner, int16_t chroma_outer, int16_t outer_low, int16_t outer_high) {
  // The mask keeps eight bits of the chroma span, so chroma_outer has to lie 0 to 255 above
  // chroma_inner for the ramp to be right.
  const int span = (chroma_outer - chroma_inner) & 0xff;
  unsigned g_low = static_cast<uint16_t>((inner_low - outer_low) * span);
  unsigned g_high = static_cast<uint16_t>((outer_high - inner_high) * span);
  if (g_low == 0) g_low = 1;  // only direct calls pass a zero divisor
  if (g_high == 0) g_high = 1;
  uint8_t v[16];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int e, c;
      BgkColourDiff(BgkRow(r, stride, y)[x] - key_r, BgkRow(g, stride, y)[x] - key_g,
                    BgkRow(b, stride, y)[x] - key_b, &e, &c);
      const int t = sqrt_table[c];
      const int16_t e16 = static_cast<int16_t>(e);
      int out;
      // The outer limits are tested first and win over the inner ones: a pixel with too much
      // chroma is opaque even if its brightness lies in the inner range.
      if (e16 < outer_low || e16 > outer_high || t > chroma_outer) {
        out = 255;
      } else if (t <= chroma_inner || (inner_low <= e16 && e16 <= inner_high)) {
        out = 0;
      } else {
        // The ramp multiplies two fractions, the way through the chroma span and the way through
        // the brightness span. With chroma limits 10 and 30 and low limits -10 and -30, t = 20 and
        // e = -20 are halfway in both, giving 10 * 10 * 255 / 400 = 63, a quarter of full alpha.
        const int64_t ramp = e16 < inner_low ? int64_t{t - chroma_inner} * (inner_low - e16) * 255 / g_low
                                             : int64_t{t - chroma_inner} * (e16 - inner_high) * 255 / g_high;
        out = ramp < 0 ? 0 : (ramp > 255 ? 255 : static_cast<int>(ramp));
      }
      v[4 * y + x] = static_cast<uint8_t>(out);
      BgkRow(alpha, alpha_stride, y)[x] = static_cast<uint8_t>(out);
    }
  }
  return BgBlockSummary(v);
}

// Enlarges 4x4 cells to 16x16 pixels by bilinear weights. Edge cells blend with their outer
// neighbours, so the source needs a border of one valid cell on every side.
void UpscaleMask4x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // Self and neighbour weights (eighths) for the four sub-positions; the neighbour lies on the
  // offset's side (left/up for the first two, right/down for the last two).
  static const int kSelf[4] = {5, 7, 7, 5};
  static const int kSide[4] = {-1, -1, 1, 1};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int j = 0; j < 4; ++j) {
        const int wy0 = kSelf[j], wy1 = 8 - kSelf[j];
        const uint8_t* r0 = BgkRow(src, src_stride, y);
        const uint8_t* r1 = BgkRow(src, src_stride, y + kSide[j]);
        uint8_t* out = BgkRow(dst, dst_stride, 4 * y + j);
        for (int i = 0; i < 4; ++i) {
          const int wx0 = kSelf[i], wx1 = 8 - kSelf[i];
          const int xn = x + kSide[i];
          // Horizontal and vertical eighths multiply to 64ths, hence the shift by 6 with 32 for
          // rounding. With 200 in a cell, 100 to its left and equal rows, the first two pixels
          // become 163 and 188.
          const int s = wx0 * wy0 * r0[x] + wx1 * wy0 * r0[xn] + wx0 * wy1 * r1[x] + wx1 * wy1 * r1[xn];
          out[4 * x + i] = static_cast<uint8_t>((s + 32) >> 6);
        }
      }
    }
  }
}

// The largest product, 65025, fits 16 bits. The destination uses the same stride as the sources,
// counted in 16-bit elements.
void MultiplyPlanes(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows, int cols) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ra = BgkRow(a, stride, y);
    const uint8_t* rb = BgkRow(b, stride, y);
    uint16_t* d = BgkRow(dst, stride, y);
    for (int x = 0; x < cols; ++x) d[x] = static_cast<uint16_t>(ra[x] * rb[x]);
  }
}

// The output is packed at eight values per row whatever the source stride. An 8x8 tile is exactly
// what the 5x5 windows of a 4x4 block cover.
void MultiplyBlock8x8(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride) {
  for (int y = 0; y < 8; ++y) {
    const uint8_t* ra = BgkRow(a, stride, y);
    const uint8_t* rb = BgkRow(b, stride, y);
    for (int x = 0; x < 8; ++x) dst[8 * y + x] = static_cast<uint16_t>(ra[x] * rb[x]);
  }
}

// The tile order is a contract with BgkSolveCell, which reads these products as sums 4 to 12.
// Swapping two tiles would still run but give wrong coefficients.
void GuidedProducts8x8(uint16_t* products, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                       const uint8_t* p, int stride) {
  MultiplyBlock8x8(products + 0 * 64, r, r, stride);
  MultiplyBlock8x8(products + 1 * 64, g, g, stride);
  MultiplyBlock8x8(products + 2 * 64, b, b, stride);
  MultiplyBlock8x8(products + 3 * 64, r, g, stride);
  MultiplyBlock8x8(products + 4 * 64, r, b, stride);
  MultiplyBlock8x8(products + 5 * 64, g, b, stride);
  MultiplyBlock8x8(products + 6 * 64, r, p, stride);
  MultiplyBlock8x8(products + 7 * 64, g, p, stride);
  MultiplyBlock8x8(products + 8 * 64, b, p, stride);
}

void GuidedSolveBlock4x4(float* coefficients, const uint32_t* sums, const float* factors) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t* s[13];
    for (int k = 0; k < 13; ++k) s[k] = sums + 16 * k + i;
    // The factor is chosen by column: cell 6 is row 1, column 2 and uses factors[2]. Coefficients
    // are stored as four groups of sixteen, the layout GuidedApplyBlock4x4 expects.
    BgkSolveCell(s, factors[i & 3], coefficients + i, coefficients + 16 + i, coefficients + 32 + i,
                 coefficients + 48 + i);
  }
}

void GuidedApplyBlock4x4(uint8_t* alpha, uint8_t* summary, const float* coefficients, const uint8_t* r,
                         const uint8_t* g, const uint8_t* b, int stride) {
  BgkApply(alpha, summary, coefficients, coefficients + 16, coefficients + 32, coefficients + 48, 1, r, g, b,
           stride);
}

// Takes four consecutive floats, the three slopes and the offset, instead of the grouped layout,
// and applies them to all sixteen pixels.
void GuidedApplyUniform4x4(uint8_t* alpha, uint8_t* summary, const float* coefficient_set, const uint8_t* r,
                           const uint8_t* g, const uint8_t* b, int stride) {
  BgkApply(alpha, summary, coefficient_set, coefficient_set + 1, coefficient_set + 2, coefficient_set + 3, 0, r,
           g, b, stride);
}

void SuppressSpillMacroblock(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                             const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride,
                             const uint8_t* alpha, int alpha_stride, const int32_t* spill) {
  const int ky = spill[0], ku = spill[1], kv = spill[2];
  for (int y = 0; y < 16; ++y) {
    const uint8_t* a = BgkRow(alpha, alpha_stride, y);
    const uint8_t* s = BgkRow(src_y, src_stride, y);
    uint8_t* d = BgkRow(dst_y, dst_stride, y);
    // Opaque pixels stay unchanged, and the correction grows with transparency, reaching about
    // twice ky at alpha 0. The shift rounds down: ky = 20 at alpha 55 gives -4000 >> 7 = -32,
    // where chroma with the same numbers subtracts only 31.
    for (int x = 0; x < 16; ++x) d[x] = BgkClamp255(s[x] + ((ky * (a[x] - 255)) >> 7));
  }
  const int dcs = dst_stride >> 1, scs = src_stride >> 1;
  for (int y = 0; y < 8; ++y) {
    const uint8_t* a0 = BgkRow(alpha, alpha_stride, 2 * y);
    const uint8_t* a1 = BgkRow(alpha, alpha_stride, 2 * y + 1);
    for (int x = 0; x < 8; ++x) {
      // Averages how far the four covered luma pixels are from opaque, so chroma follows the same
      // falloff as luma.
      const int s = (2 + (255 - a0[2 * x]) + (255 - a0[2 * x + 1]) + (255 - a1[2 * x]) + (255 - a1[2 * x + 1])) >> 2;
      BgkRow(dst_u, dcs, y)[x] = BgkClamp255(BgkRow(src_u, scs, y)[x] - ((ku * s) >> 7));
      BgkRow(dst_v, dcs, y)[x] = BgkClamp255(BgkRow(src_v, scs, y)[x] - ((kv * s) >> 7));
    }
  }
}

void BoxSum5x5Block4x4(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride) {
  BgkBoxSum5x5(sums, sums_stride, src, src_stride);
}

void BoxSum5x5Block4x4U16(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride) {
  BgkBoxSum5x5(sums, sums_stride, src, src_stride);
}

// Solves a whole area with one factor, so every window must hold the same number of pixels. The
// thirteen sum planes lie plane_stride elements apart, and the outputs use the same row stride as
// the sums.
void GuidedSolveRows(float* a_r, float* a_g, float* a_b, float* b, const float* factors, const uint32_t* sums,
                     int plane_stride, int width, int height, int row_stride) {
  const float f = factors[0];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(row_stride) * y + x;
      const uint32_t* s[13];
      for (int k = 0; k < 13; ++k) s[k] = sums + static_cast<ptrdiff_t>(plane_stride) * k + at;
      BgkSolveCell(s, f, a_r + at, a_g + at, a_b + at, b + at);
    }
  }
}

void BoxSumWindowRows(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride, int rows, int cols,
                      int radius, uint16_t* column_sums) {
  BgkBoxSumRows(sums, sums_stride, src, src_stride, rows, cols, radius, column_sums);
}

// Products need 32-bit column sums: five of 65025 already exceed 16 bits.
void BoxSumWindowRowsU16(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride, int rows,
                         int cols, int radius, uint32_t* column_sums) {
  BgkBoxSumRows(sums, sums_stride, src, src_stride, rows, cols, radius, column_sums);
}

void CopyMacroblockRows(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
                        const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v, int rows) {
  if (rows <= 0) return;
  // Fewer than 16 rows serve a partly filled bottom macroblock. Chroma gets half the count rounded
  // down, so 7 luma rows bring 3 chroma rows.
  const int n = rows > 16 ? 16 : rows;
  for (int y = 0; y < n; ++y) std::memcpy(BgkRow(dst_y, dst_stride, y), BgkRow(src_y, src_stride, y), 16);
  const int dcs = dst_stride >> 1, scs = src_stride >> 1;
  for (int y = 0; y < (n >> 1); ++y) {
    std::memcpy(BgkRow(dst_u, dcs, y), BgkRow(src_u, scs, y), 8);
    std::memcpy(BgkRow(dst_v, dcs, y), BgkRow(src_v, scs, y), 8);
  }
}

namespace {
// Null means that no set has been installed. Only the pointer is kept, so an installed table must
// stay alive as long as FillBgKernels may be called.
const hvqBgKernels* g_bg_forms_sse2 = nullptr;
const hvqBgKernels* g_bg_forms_avx2 = nullptr;

// Lays the non-null slots of `forms` whose bit is set in `slots` over the table.
void BgkOverlay(hvqBgKernels* t, const hvqBgKernels* forms, uint32_t slots) {
  if (forms == nullptr) return;
  void** to = reinterpret_cast<void**>(t);
  void* const* from = reinterpret_cast<void* const*>(forms);
  // The table is treated as an array of 24 pointers, so the struct must hold exactly that many
  // function pointers and nothing else. Adding or moving a member also means updating this count
  // and the slot masks. Null slots keep the form already in place.
  for (int i = 0; i < 24; ++i) {
    if ((slots >> i & 1) != 0 && from[i] != nullptr) to[i] = from[i];
  }
}
}  // namespace

// Flags other than 0x2 and 0x80 are ignored, and passing null returns to the built-in set. Tables
// filled earlier do not change.
void InstallBgKernelForms(uint32_t flag, const hvqBgKernels* forms) {
  if (flag == 0x2) g_bg_forms_sse2 = forms;
  if (flag == 0x80) g_bg_forms_avx2 = forms;
}

// Every slot first gets a portable routine, so the table is complete whatever the CPU flags say.
void FillBgKernels(hvqBgKernels* t, uint32_t cpu_flags) {
  t->BlockColorSpread = BlockColorSpread;
  t->BuildEllipseRadii = BuildEllipseRadii;
  t->CopyMacroblock = ns_avc::copy_mb_c;
  t->BlendMacroblock = BlendMacroblock;
  t->SmoothMask16x16 = SmoothMask16x16;
  t->SmoothMask4x4 = SmoothMask4x4;
  t->BoxMean5x5Block4x4 = BoxMean5x5Block4x4;
  t->AlphaFromAngle4x4 = AlphaFromAngle4x4;
  t->AlphaFromDistance4x4 = AlphaFromDistance4x4;
  t->UpscaleMask4x = UpscaleMask4x;
  t->Downscale4to1 = Downscale4to1;
  t->MultiplyPlanes = MultiplyPlanes;
  t->GuidedProducts8x8 = GuidedProducts8x8;
  t->GuidedSolveBlock4x4 = GuidedSolveBlock4x4;
  t->GuidedApplyBlock4x4 = GuidedApplyBlock4x4;
  t->SuppressSpillMacroblock = SuppressSpillMacroblock;
  t->BoxSum5x5Block4x4 = BoxSum5x5Block4x4;
  t->BoxSum5x5Block4x4U16 = BoxSum5x5Block4x4U16;
  t->GuidedSolveRows = GuidedSolveRows;
  t->GuidedApplyUniform4x4 = GuidedApplyUniform4x4;
  t->BoxSumWindowRows = BoxSumWindowRows;
  t->BoxSumWindowRowsU16 = BoxSumWindowRowsU16;
  t->CopyMacroblockRows = CopyMacroblockRows;
  t->RgbToYuvMacroblock = PlanarRgbToI420<1>;
  // Each test stands alone: with 0x80 and without 0x2 the AVX2 forms lie over the portable ones.
  // Installed sets replace the built-in ones (x86-64: the forms of vpp/x86, elsewhere none).
  const hvqBgKernels* sse2 = g_bg_forms_sse2;
  const hvqBgKernels* avx2 = g_bg_forms_avx2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &BgKernelsSse2();
  if (avx2 == nullptr) avx2 = &BgKernelsAvx2();
#endif
  if (cpu_flags & 0x2) BgkOverlay(t, sse2, 0xffffffu);
  // The AVX2 forms come last so that they win over SSE2 where both exist. kBgAvx2Slots limits
  // which slots they may replace; the others keep what was there.
  if (cpu_flags & 0x80) BgkOverlay(t, avx2, kBgAvx2Slots);
}

}  // namespace ns_vpp

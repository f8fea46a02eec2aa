/*
 * Works out on the CPU, pixel by pixel, the results expected of the OpenCL layer: YUV to RGB with
 * turns, keying to a matte, and blending over a background into 4:2:0. Key fills a matte of the
 * kind that Composite smooths and uses as its weight. No state is kept between calls. Roundings
 * and truncations are part of the result, so the order of integer and float steps matters.
 */
#include "vpp/vwg/tests/vwg_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vwg_ref {

namespace {

// Cuts toward zero before clamping, so callers add 0.5 to round: 99.6 becomes 100.1 and then 100.
uint8_t Sat(float v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }

// Where source pixel (x, y) of a w x h picture lands under the turn.
void Turn(int rot, int w, int h, int x, int y, int* tx, int* ty) {
  // Turns 1 and 3 swap the sides, so the target is h wide and w high. With w 16 and h 8, turn 1
  // sends (0, 0) to (7, 0) and turn 3 sends it to (0, 15).
  switch (rot) {
    case 1: *tx = h - 1 - y; *ty = x; break;
    case 2: *tx = w - 1 - x; *ty = h - 1 - y; break;
    case 3: *tx = y; *ty = w - 1 - x; break;
    default: *tx = x; *ty = y; break;
  }
}

}  // namespace

void Convert420(const uint8_t* yp, int ystride, const uint8_t* c1, const uint8_t* c2,
                int cstride, Chroma layout, int w, int h, int rot, uint8_t* r, uint8_t* g,
                uint8_t* b, int dstride) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  auto C = [&](int plane, int row, int col) -> int {
    // Clamping repeats the edge samples, so callers may ask for row or column -1 or one past the
    // end.
    row = std::clamp(row, 0, ch - 1);
    col = std::clamp(col, 0, cw - 1);
    if (layout == kPlanar) return (plane == 0 ? c1 : c2)[row * cstride + col];
    const int first = layout == kUV ? plane : 1 - plane;
    return c1[row * cstride + 2 * col + first];
  };
  for (int y = 0; y + 1 < h || y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int bx = x / 8 * 8, by = y / 2 * 2;
      if (bx + 8 > w || by + 2 > h) continue;  // a partial block is never written
      const int cr = y / 2, cc = x / 2;
      const int nb = (x % 2 == 0) ? cc - 1 : cc + 1;  // horizontal neighbour
      const int nr = (y % 2 == 0) ? cr - 1 : cr + 1;  // vertical neighbour
      int chroma[2];
      for (int p = 0; p < 2; ++p) {
        const int centre = 3 * C(p, cr, cc) + C(p, nr, cc);
        const int side = 3 * C(p, cr, nb) + C(p, nr, nb);
        // Weights 9, 3, 3 and 1 of 16, divided once at the end: a centre of 100 among neighbours
        // of 116 gives 1720 / 16, cut to 107.
        chroma[p] = (3 * centre + side + 8) / 16;
      }
      const float u = static_cast<float>(chroma[0] - 128);
      const float v = static_cast<float>(chroma[1] - 128);
      const float Y = yp[y * ystride + x];
      int tx, ty;
      Turn(rot, w, h, x, y, &tx, &ty);
      r[ty * dstride + tx] = Sat(Y + 179.0f / 128 * v + 0.5f);
      g[ty * dstride + tx] = Sat(Y - 44.0f / 128 * u - 91.0f / 128 * v + 0.5f);
      b[ty * dstride + tx] = Sat(Y + 227.0f / 128 * u + 0.5f);
    }
  }
}

void Convert422(const uint8_t* src, int stride, int w, int h, int rot, uint8_t* r, uint8_t* g,
                uint8_t* b, int dstride) {
  const int pairs = (w + 1) / 2;
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = src + y * stride;
    for (int x = 0; x < w; ++x) {
      if (x / 8 * 8 + 8 > w) continue;
      const int c = x / 2;
      const int n = std::clamp(x % 2 == 0 ? c - 1 : c + 1, 0, pairs - 1);
      // U loses its fraction in the shift while V keeps it: a sum of 521 gives 130 for U and
      // 130.25 for V. The kernel's convert422 does the same, so the two lines must stay different.
      const float u = static_cast<float>((3 * line[4 * c + 1] + line[4 * n + 1] + 8) >> 2) - 128;
      const float v = (3.0f * line[4 * c + 3] + line[4 * n + 3] + 8) / 4.0f - 128;
      const float Y = line[4 * c + (x % 2 == 0 ? 0 : 2)];
      int tx, ty;
      Turn(rot, w, h, x, y, &tx, &ty);
      r[ty * dstride + tx] = Sat(Y + 1.4f * v + 0.5f);
      g[ty * dstride + tx] = Sat(Y - 0.711f * v - 0.343f * u + 0.5f);
      b[ty * dstride + tx] = Sat(Y + 1.765f * u + 0.5f);
    }
  }
}

// Matte value from the difference to the colour in p[6] to p[8]: d measures it in colour, s in
// brightness. Passing an outer limit, p[3] to p[5], gives 255 and wins over the inner limits, p[0]
// to p[2], which give 0.
int Alpha1b(int r, int g, int b, const ns_vwg::vwgBsParams& P) {
  const float* p = P.p;
  const float dr = r - p[6], dg = g - p[7], db = b - p[8];
  const int A = static_cast<int>(2 * dr - dg - db + 2) >> 2;
  const int B = static_cast<int>(2 * dg - dr - db + 2) >> 2;
  const int C = static_cast<int>(2 * db - dr - dg + 2) >> 2;
  const int s = static_cast<int>(dr + dg + db + 2) >> 2;
  const float d = std::round(std::sqrt(static_cast<float>(std::min(A * A + B * B + C * C, 65535))));
  const bool fg = s < p[4] || s > p[5] || d > p[3];
  const bool bgd = d <= p[2] || (p[0] <= s && s <= p[1]);
  if (fg) return 255;
  if (bgd) return 0;
  // Here d is above p[2] and at most p[3], and s is outside p[0] to p[1] but within p[4] to p[5],
  // so neither divisor is zero. With p = {-10, 10, 20, 60, -100, 100}, d 40 and s 55 give 20 * 45
  // * 255 / (90 * 40), cut to 63.
  const float t = std::clamp(p[3] - p[2], 0.0f, 255.0f);
  const float e = s >= p[0] ? s - p[1] : p[0] - s;
  const float wdt = s >= p[0] ? p[5] - p[1] : p[0] - p[4];
  return std::clamp(static_cast<int>((d - p[2]) * e * 255 / (wdt * t)), 0, 255);
}

namespace {
// Hue in degrees shifted by 60, so red is 60, green 180 and blue 300, and the result runs from 0
// to 360. Equal channels give 60; on a tie the earlier channel counts as the largest.
int Hue(float dr, float dg, float db) {
  float mx = dr;
  int which = 0;
  if (dg > mx) { mx = dg; which = 1; }
  if (db > mx) { mx = db; which = 2; }
  const float mn = std::min({dr, dg, db});
  const float range = mx - mn;
  float h = 60;
  if (mx != mn) {
    if (which == 0) h = 60 * (dg - db) / range + 60.5f;
    else if (which == 1) h = 60 * (db - dr) / range + 180.5f;
    else h = 60 * (dr - dg) / range + 300.5f;
  }
  return std::min(static_cast<int>(h), 360);
}
}  // namespace

int Alpha1m(int r, int g, int b, const ns_vwg::vwgBsParams& P, const uint32_t* table) {
  const float dr = r - P.p[6], dg = g - P.p[7], db = b - P.p[8];
  const int h = Hue(dr, dg, db);
  const float len = std::sqrt(dr * dr + dg * dg + db * db);
  const int L = static_cast<int>(len + 0.5f);
  const float sum = dr + dg + db;
  // Cosine of the angle between the difference and the grey axis. The next lines approximate the
  // angle, 0 along the axis and 90 across it, and a negative sum mirrors it into 90 to 180, hence
  // 181 columns.
  const float c = std::fabs(sum) / (len > 0 ? len * 1.7320508f : 1.0f);
  const float u = std::max(1.0f - c, 0.0f);
  const float a = 0.909f * (std::sqrt(u) - u * u) + u * u;
  int grey = static_cast<int>(a * 90 + 0.5f);
  if (sum < 0) grey = 180 - grey;
  const uint32_t E = table[h * 181 + grey];
  const int lo = static_cast<int>(E & 0xffff), hi = static_cast<int>(E >> 16);
  // These two returns also keep hi - lo above zero for the division. With lo 20, hi 60 and L 30
  // the result is 64.
  if (L <= lo) return 0;
  if (L >= hi) return 255;
  return std::clamp(static_cast<int>((L - lo) * 255.0f / (hi - lo) + 0.5f), 0, 255);
}

void Key(int mode, const uint8_t* R, const uint8_t* G, const uint8_t* B, int stride, int w, int h,
         const ns_vwg::vwgBsParams& p, const uint32_t* table, uint8_t* matte, int mstride,
         uint8_t* flags) {
  const int bw = (w + 15) / 16, bh = (h + 15) / 16;
  std::vector<int> below(static_cast<size_t>(bw) * bh, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * stride + x;
      const int a = mode == 0 ? Alpha1b(R[i], G[i], B[i], p) : Alpha1m(R[i], G[i], B[i], p, table);
      matte[y * mstride + x] = static_cast<uint8_t>(a);
      if (a < 16) ++below[(y / 16) * bw + x / 16];
    }
  }
  // More than 192 pixels of a 16 x 16 block must be below 16. A block cut to 8 columns by the edge
  // has at most 128 and is never flagged.
  for (size_t i = 0; i < below.size(); ++i) flags[i] = below[i] > 192 ? 1 : 0;
}

void Spill(int* R, int* G, int* B, const ns_vwg::vwgRvParams& X) {
  const int r = *R, g = *G, b = *B;
  const int qa = (2 * r - g - b) >> 2, qb = (2 * g - r - b) >> 2, qc = (2 * b - r - g) >> 2;
  const uint16_t q = static_cast<uint16_t>(qa * qa + qb * qb + qc * qc);
  int h = Hue(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
  if (h > 359) h -= 360;
  const int16_t dh = static_cast<int16_t>(h - static_cast<int16_t>(X.f0 & 0xffff));
  const int adh = std::abs(static_cast<int>(dh));
  // True when the short way round the circle leads down from the reference hue: 350 against 10
  // gives dh 340, so side is true and dist is 20. It selects the limit and the k pair.
  const bool side = (dh >= 0) != (adh <= 180);
  const int dist = adh <= 180 ? adh : 360 - adh;
  const int limit = side ? static_cast<int>(static_cast<uint32_t>(X.f1) >> 16) : (X.f1 & 0xffff);
  if (!(dist < limit && static_cast<int>(q) > X.f4)) return;
  const int s = r + g + b;
  const int grey = (85 * s + (s >> 1)) >> 8;
  const int dR = r - grey, dG = g - grey;
  auto lo16 = [](int32_t v) { return static_cast<int>(static_cast<int16_t>(v & 0xffff)); };
  auto hi16 = [](int32_t v) {
    return static_cast<int>(static_cast<int16_t>(static_cast<uint32_t>(v) >> 16));
  };
  const int c0 = lo16(X.f2[0]), c1 = hi16(X.f2[0]), c2 = lo16(X.f2[1]);
  const int d0 = lo16(X.f3[0]), d1 = hi16(X.f3[0]), d2 = lo16(X.f3[1]), d3 = hi16(X.f3[1]);
  const int kA = side ? d3 : d1, kB = side ? d2 : d0;
  // Solves for the share t of the direction c in the offset from grey, with the chosen k pair as
  // the other axis. The products are unsigned because they may wrap, which is undefined for signed
  // numbers. When D is 0, t stays 0 and the colour is unchanged.
  const int D = static_cast<int>(static_cast<uint32_t>(kA) * static_cast<uint32_t>(c0) -
                                 static_cast<uint32_t>(kB) * static_cast<uint32_t>(c1));
  int16_t t = 0;
  if (D != 0) {
    const int num = static_cast<int>(
        ((static_cast<uint32_t>(kA) * static_cast<uint32_t>(dR) -
          static_cast<uint32_t>(kB) * static_cast<uint32_t>(dG)) << 10) +
        static_cast<uint32_t>(D >> 1));
    // Converting a float outside the int range is undefined, so the value is first held to the
    // largest float below 2^31.
    const float f = std::clamp(static_cast<float>(num) / static_cast<float>(D), -2147483520.0f,
                               2147483520.0f);
    t = static_cast<int16_t>(static_cast<int>(f));
  }
  *R = std::clamp(r - ((t * c0) >> 10), 0, 255);
  *G = std::clamp(g - ((t * c1) >> 10), 0, 255);
  *B = std::clamp(b - ((t * c2) >> 10), 0, 255);
}

void Composite(int mode, const uint8_t* R, const uint8_t* G, const uint8_t* B, int stride,
               const uint8_t* bR, const uint8_t* bG, const uint8_t* bB, int bstride, int w, int h,
               const uint8_t* matte, int mstride, const ns_vwg::vwgRvParams& rv, uint8_t* Y,
               int ystride, uint8_t* U, uint8_t* V, int cstride) {
  static const int kW[5] = {1, 2, 2, 2, 1};
  for (int y0 = 0; y0 + 2 <= h; y0 += 2) {
    for (int x0 = 0; x0 + 2 <= w; x0 += 2) {
      int r4 = 0, g4 = 0, b4 = 0;
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          const int x = x0 + i, y = y0 + j;
          int sum = 0;
          for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
              // Smoothing reads two pixels past each edge of the picture, so matte must point into
              // a buffer with that margin on all sides. The weights add up to 64.
              sum += kW[dy + 2] * kW[dx + 2] * matte[(y + dy) * mstride + x + dx];
            }
          }
          const int a = (sum + 32) / 64;
          int r = R[y * stride + x], g = G[y * stride + x], b = B[y * stride + x];
          if (mode == 3) Spill(&r, &g, &b, rv);
          const int k = y * bstride + x;
          const int cr = static_cast<int>((r * a + bR[k] * (255 - a) + 128) / 256.0f);
          const int cg = static_cast<int>((g * a + bG[k] * (255 - a) + 128) / 256.0f);
          const int cb = static_cast<int>((b * a + bB[k] * (255 - a) + 128) / 256.0f);
          Y[y * ystride + x] =
              static_cast<uint8_t>(std::clamp((77 * cr + 150 * cg + 29 * cb + 128) >> 8, 0, 255));
          r4 += cr;
          g4 += cg;
          b4 += cb;
        }
      }
      // Works on sums of four pixels, hence the shift by 10 for weights in 1/256. Four pure blue
      // pixels give b4 1020 and u 256, which the clamp brings to 255.
      const int u = ((-43 * r4 - 85 * g4 + 128 * b4 + 512) >> 10) + 128;
      const int v = ((128 * r4 - 107 * g4 - 21 * b4 + 512) >> 10) + 128;
      U[(y0 / 2) * cstride + x0 / 2] = static_cast<uint8_t>(std::clamp(u, 0, 255));
      V[(y0 / 2) * cstride + x0 / 2] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

}  // namespace vwg_ref

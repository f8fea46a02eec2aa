/*
 * Computes H.264 sample reconstruction in plain C++: intra prediction, fractional motion
 * compensation, weighting, inverse transforms and deblocking, on 8-bit samples. Callers reach the
 * functions through a table; g_kernels starts as a copy of the portable one and can be replaced as
 * a whole. The prediction functions write a block to dst, then the inverse transforms add a
 * residual on top of what is there, so prediction has to come first. Weighting and deblocking
 * change samples in place. Apart from the table, the functions share no state, so blocks that do
 * not overlap can be handled independently.
 */
#include "codec/avc/dec_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace ns_avc {
namespace {

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// Directional prediction of an n x n block (4 or 8) from edge arrays t (t[0] corner, t[1 + x]
// top) and l (l[0] corner, l[1 + y] left).
void DirectionalPredict(uint8_t* dst, int stride, int n, int mode, const uint8_t* t,
                        const uint8_t* l, bool has_top, bool has_left) {
  // Any y below 0 reads the top array, so the corner P(-1, -1) is t[0] and l[0] is not used here.
  // For y of 0 or more the x argument is ignored and the left column is read.
  auto P = [&](int x, int y) -> int { return y < 0 ? t[x + 1] : l[y + 1]; };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int v = 128;
      switch (mode) {
        case 0: v = P(x, -1); break;
        case 1: v = P(-1, y); break;
        // DC divides by the number of samples summed: with both edges 2n of them (n = 4: add 4,
        // shift 3), with one edge n of them (n = 4: add 2, shift 2). With neither edge v keeps its
        // initial 128.
        case 2: {
          int s = 0;
          if (has_top && has_left) {
            for (int i = 0; i < n; ++i) s += P(i, -1) + P(-1, i);
            v = (s + n) >> (n == 4 ? 3 : 4);
          } else if (has_top) {
            for (int i = 0; i < n; ++i) s += P(i, -1);
            v = (s + n / 2) >> (n == 4 ? 2 : 3);
          } else if (has_left) {
            for (int i = 0; i < n; ++i) s += P(-1, i);
            v = (s + n / 2) >> (n == 4 ? 2 : 3);
          }
          break;
        }
        case 3:
          // The last pixel would need top sample 2n, one past the 2n that exist, so the final
          // sample takes weight 3 instead. For n = 4 the general formula at (3, 3) would read
          // t[9], beyond the nine-entry array of Intra4x4.
          if (x == n - 1 && y == n - 1) v = (P(2 * n - 2, -1) + 3 * P(2 * n - 1, -1) + 2) >> 2;
          else v = (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
          break;
        case 4:
          // Pixels above the diagonal project onto the top row, those below it onto the left
          // column, and those on it are centred on the corner. At y = x + 1 the index y - x - 2 is
          // -1, which P also resolves to the corner.
          if (x > y) v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
          else if (x < y) v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
          else v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
          break;
        case 5: {
          // z picks the filter: even and non-negative averages two top samples, odd and positive
          // uses three taps, -1 straddles the corner, and lower values run down the left column.
          // At x = 0, y = 3, z is -3 and the taps are left samples 2, 1 and 0.
          const int z = 2 * x - y;
          if (z >= 0 && !(z & 1)) v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0) v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
          else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
          else v = (P(-1, y - 2 * x - 1) + 2 * P(-1, y - 2 * x - 2) + P(-1, y - 2 * x - 3) + 2) >> 2;
          break;
        }
        case 6: {
          // Mirror of mode 5 with x and y, and so top and left, exchanged; the same four ranges of
          // z apply.
          const int z = 2 * y - x;
          if (z >= 0 && !(z & 1)) v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0) v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
          else if (z == -1) v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
          else v = (P(x - 2 * y - 1, -1) + 2 * P(x - 2 * y - 2, -1) + P(x - 2 * y - 3, -1) + 2) >> 2;
          break;
        }
        case 7:
          // Even rows take two taps and odd rows three, moving one sample right every two rows.
          // The furthest index is x + 3 + 2 = 12 for n = 8, inside the 16 top samples, so no end
          // case is needed.
          if (!(y & 1)) v = (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
          else v = (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) + P(x + (y >> 1) + 2, -1) + 2) >> 2;
          break;
        case 8: {
          const int z = x + 2 * y;
          // Past z = last the projection leaves the left column, so its bottom sample is repeated;
          // at z = last that sample gets weight 3. For n = 4, last is 5: pixel (1, 2) has z = 5
          // and mixes left samples 2 and 3, while (3, 3) is plain left sample 3.
          const int last = 2 * n - 3;
          if (z < last && !(z & 1)) v = (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < last) v = (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) + P(-1, y + (x >> 1) + 2) + 2) >> 2;
          else if (z == last) v = (P(-1, n - 2) + 3 * P(-1, n - 1) + 2) >> 2;
          else v = P(-1, n - 1);
          break;
        }
        default: break;
      }
      dst[y * stride + x] = static_cast<uint8_t>(v);
    }
  }
}

void Intra4x4(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e) {
  // The edge is const, so the top row is copied before the missing top-right samples are replaced
  // by repeats of the last sample above the block.
  uint8_t t[9];
  std::memcpy(t, e.top, 9);
  if (!e.has_top_right) std::memset(t + 5, t[4], 4);
  DirectionalPredict(dst, stride, 4, mode, t, e.left, e.has_top, e.has_left);
}

void Intra8x8(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e) {
  uint8_t top[17], t[17], l[9];
  // An absent edge keeps 128 in the filtered arrays, so the prediction below reads defined values
  // whatever the mode.
  std::memset(t, 128, sizeof(t));
  std::memset(l, 128, sizeof(l));
  std::memcpy(top, e.top, 17);
  // Must precede the filtering: the filter for the eighth top sample already reads top[9], the
  // first top-right one.
  if (!e.has_top_right) std::memset(top + 9, top[8], 8);
  const uint8_t* left = e.left;
  // Reference sample filtering.
  if (e.has_corner) {
    // A missing neighbour's weight goes to the corner itself, so the weights still sum to 4.
    if (e.has_top && e.has_left) t[0] = static_cast<uint8_t>((top[1] + 2 * top[0] + left[1] + 2) >> 2);
    else if (e.has_top) t[0] = static_cast<uint8_t>((3 * top[0] + top[1] + 2) >> 2);
    else if (e.has_left) t[0] = static_cast<uint8_t>((3 * top[0] + left[1] + 2) >> 2);
    else t[0] = top[0];
  } else {
    t[0] = top[0];
  }
  // Both filtered arrays carry the same corner, though DirectionalPredict takes it from t.
  l[0] = t[0];
  if (e.has_top) {
    // Without a corner the first sample takes weight 3. The filters read from top and write to t,
    // because filtering in place would feed smoothed values into the next sample.
    t[1] = static_cast<uint8_t>(e.has_corner ? (top[0] + 2 * top[1] + top[2] + 2) >> 2
                                             : (3 * top[1] + top[2] + 2) >> 2);
    for (int x = 1; x < 15; ++x) t[1 + x] = static_cast<uint8_t>((top[x] + 2 * top[x + 1] + top[x + 2] + 2) >> 2);
    t[16] = static_cast<uint8_t>((top[15] + 3 * top[16] + 2) >> 2);
  }
  if (e.has_left) {
    // The corner comes from top[0], not left[0], as in the filter of the top row.
    l[1] = static_cast<uint8_t>(e.has_corner ? (top[0] + 2 * left[1] + left[2] + 2) >> 2
                                             : (3 * left[1] + left[2] + 2) >> 2);
    for (int y = 1; y < 7; ++y) l[1 + y] = static_cast<uint8_t>((left[y] + 2 * left[y + 1] + left[y + 2] + 2) >> 2);
    l[8] = static_cast<uint8_t>((left[7] + 3 * left[8] + 2) >> 2);
  }
  DirectionalPredict(dst, stride, 8, mode, t, l, e.has_top, e.has_left);
}

void Intra16x16(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e) {
  // The pointers skip the corner, so t[0] and l[0] are the first samples beside the block.
  const uint8_t* t = e.top + 1;
  const uint8_t* l = e.left + 1;
  if (mode == 0 || mode == 1) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) dst[y * stride + x] = mode == 0 ? t[x] : l[y];
    }
    return;
  }
  if (mode == 2) {
    int s = 0, v = 128;
    if (e.has_top && e.has_left) {
      for (int i = 0; i < 16; ++i) s += t[i] + l[i];
      v = (s + 16) >> 5;
    } else if (e.has_top) {
      for (int i = 0; i < 16; ++i) s += t[i];
      v = (s + 8) >> 4;
    } else if (e.has_left) {
      for (int i = 0; i < 16; ++i) s += l[i];
      v = (s + 8) >> 4;
    }
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, v, 16);
    return;
  }
  // Plane mode: h and v are weighted differences taken symmetrically around the middle of each
  // edge. At i = 7 the lower partner is the corner, read from top[0] for h and left[0] for v, so
  // both must hold it.
  int h = 0, v = 0;
  for (int i = 0; i < 8; ++i) {
    h += (i + 1) * (t[8 + i] - (i == 7 ? e.top[0] : t[6 - i]));
    v += (i + 1) * (l[8 + i] - (i == 7 ? e.left[0] : l[6 - i]));
  }
  // Fits a plane through the two far edge samples with slopes b and c. On a flat edge of 100, h
  // and v are 0, a is 3200 and (3200 + 16) >> 5 gives 100 back. Steep slopes can leave the 8-bit
  // range, hence Clip1.
  const int a = 16 * (l[15] + t[15]);
  const int b = (5 * h + 32) >> 6;
  const int c = (5 * v + 32) >> 6;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) dst[y * stride + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
  }
}

void IntraChroma(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e) {
  const uint8_t* t = e.top + 1;
  const uint8_t* l = e.left + 1;
  // The mode numbers differ from Intra16x16: here 0 is DC, 1 horizontal, 2 vertical and the rest
  // plane.
  switch (mode) {
    case 0:
      for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 2; ++bx) {
          // Each 4 x 4 quadrant gets its own DC. Both sums are taken whatever the flags say, and
          // the flags only decide which ones enter v.
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) {
            st += t[4 * bx + i];
            sl += l[4 * by + i];
          }
          int v = 128;
          const bool diagonal = bx == by;
          if (diagonal) {
            if (e.has_top && e.has_left) v = (st + sl + 4) >> 3;
            else if (e.has_top) v = (st + 2) >> 2;
            else if (e.has_left) v = (sl + 2) >> 2;
          } else if (bx == 1) {  // top right: top first
            if (e.has_top) v = (st + 2) >> 2;
            else if (e.has_left) v = (sl + 2) >> 2;
          } else {  // bottom left: left first
            if (e.has_left) v = (sl + 2) >> 2;
            else if (e.has_top) v = (st + 2) >> 2;
          }
          for (int y = 0; y < 4; ++y) std::memset(dst + (4 * by + y) * stride + 4 * bx, v, 4);
        }
      }
      break;
    case 1:
      for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, l[y], 8);
      break;
    case 2:
      for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, t, 8);
      break;
    default: {
      // Same scheme as the 16 x 16 plane over four pairs, with slope factor 34 and the gradient
      // centred on sample 3.
      int h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (t[4 + i] - (i == 3 ? e.top[0] : t[2 - i]));
        v += (i + 1) * (l[4 + i] - (i == 3 ? e.left[0] : l[2 - i]));
      }
      const int a = 16 * (l[7] + t[7]);
      const int b = (34 * h + 32) >> 6;
      const int c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
      }
    }
  }
}

// Six-tap half-sample filter whose weights sum to 32. With 8-bit input the result runs from -2550
// to 10710, so callers must round, shift by 5 and clip, or keep it as an int for a second pass.
inline int Tap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// Copies a w x h block (w 2, 4, 8 or 16) with fixed-size row copies.
void CopyBlock(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h) {
  // The width arrives as a type, so each instantiation calls memcpy with a compile-time size that
  // can become a plain load and store.
  auto rows = [&](auto width) {
    for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, width);
  };
  switch (w) {
    case 16: rows(std::integral_constant<size_t, 16>()); break;
    case 8: rows(std::integral_constant<size_t, 8>()); break;
    case 4: rows(std::integral_constant<size_t, 4>()); break;
    case 2: rows(std::integral_constant<size_t, 2>()); break;
    default:
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, static_cast<size_t>(w));
  }
}

// fx and fy are quarter-sample offsets from 0 to 3. The scratch arrays limit w and h to 16.
// Fractional positions read up to 2 samples before and 3 after the block in the filtered
// directions, so src needs that margin.
void LumaMc(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
  if (fx == 0 && fy == 0) {
    CopyBlock(dst, ds, src, ss, w, h);
    return;
  }
  // Half-sample planes over the window the position needs: b (horizontal, rows 0..h), h
  // (vertical, columns 0..w) and j (centre, from the unrounded horizontal taps of rows -2..h+2).
  int hb[21][16];      // unrounded horizontal taps, row y + 2
  uint8_t hv[16][17];  // vertical half h
  uint8_t b[17][16];   // horizontal half b
  uint8_t jj[16][16];
  // The three conditions build only the planes the switch below will read; a new or changed case
  // there has to agree with them.
  const bool need_j = (fx == 2 && fy != 0) || (fy == 2 && fx != 0);
  const bool need_b = fx != 0 && fy != 2;
  if (need_j) {
    for (int y = -2; y < h + 3; ++y) {
      const uint8_t* s = src + y * ss;
      for (int x = 0; x < w; ++x) hb[y + 2][x] = Tap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]);
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // hb row y + 2 holds picture row y, so the six rows used are y - 2 to y + 3. Two unrounded
        // passes scale by 32 * 32 = 1024, hence one rounding shift of 10: a flat 100 gives 3200,
        // then 102400, then 100. Rounding between the passes would change the result.
        const int j1 = Tap(hb[y][x], hb[y + 1][x], hb[y + 2][x], hb[y + 3][x], hb[y + 4][x], hb[y + 5][x]);
        jj[y][x] = Clip1((j1 + 512) >> 10);
      }
    }
  }
  if (need_b) {
    const int rows = fy == 3 ? h + 1 : h;  // the lower b row for positions below the middle
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = src + y * ss;
      for (int x = 0; x < w; ++x) {
        b[y][x] = Clip1((Tap(s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2], s[x + 3]) + 16) >> 5);
      }
    }
  }
  if (fy != 0 && fx != 2) {
    const int cols = fx == 3 ? w + 1 : w;  // the right h column for positions right of the middle
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src + y * ss;
      for (int x = 0; x < cols; ++x) {
        hv[y][x] = Clip1((Tap(s[x - 2 * ss], s[x - ss], s[x], s[x + ss], s[x + 2 * ss], s[x + 3 * ss]) + 16) >> 5);
      }
    }
  }
  // Generic over the formula, so each case gets its own loop and the position is not tested per
  // pixel.
  auto emit = [&](auto f) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src + y * ss;
      uint8_t* d = dst + y * ds;
      for (int x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(f(s, y, x));
    }
  };
  // Cases are numbered fy * 4 + fx; 0 has already returned and default is 15. Quarter positions
  // average the two nearest computed samples, rounding up. Case 7 (fx = 3, fy = 1) averages b of
  // this row with h of the column to the right.
  switch (fy * 4 + fx) {
    case 1: emit([&](const uint8_t* s, int y, int x) { return (s[x] + b[y][x] + 1) >> 1; }); break;
    case 2: emit([&](const uint8_t*, int y, int x) { return b[y][x]; }); break;
    case 3: emit([&](const uint8_t* s, int y, int x) { return (s[x + 1] + b[y][x] + 1) >> 1; }); break;
    case 4: emit([&](const uint8_t* s, int y, int x) { return (s[x] + hv[y][x] + 1) >> 1; }); break;
    case 5: emit([&](const uint8_t*, int y, int x) { return (b[y][x] + hv[y][x] + 1) >> 1; }); break;
    case 6: emit([&](const uint8_t*, int y, int x) { return (b[y][x] + jj[y][x] + 1) >> 1; }); break;
    case 7: emit([&](const uint8_t*, int y, int x) { return (b[y][x] + hv[y][x + 1] + 1) >> 1; }); break;
    case 8: emit([&](const uint8_t*, int y, int x) { return hv[y][x]; }); break;
    case 9: emit([&](const uint8_t*, int y, int x) { return (hv[y][x] + jj[y][x] + 1) >> 1; }); break;
    case 10: emit([&](const uint8_t*, int y, int x) { return jj[y][x]; }); break;
    case 11: emit([&](const uint8_t*, int y, int x) { return (jj[y][x] + hv[y][x + 1] + 1) >> 1; }); break;
    case 12: emit([&](const uint8_t* s, int y, int x) { return (s[x + ss] + hv[y][x] + 1) >> 1; }); break;
    case 13: emit([&](const uint8_t*, int y, int x) { return (hv[y][x] + b[y + 1][x] + 1) >> 1; }); break;
    case 14: emit([&](const uint8_t*, int y, int x) { return (jj[y][x] + b[y + 1][x] + 1) >> 1; }); break;
    default: emit([&](const uint8_t*, int y, int x) { return (hv[y][x + 1] + b[y + 1][x] + 1) >> 1; }); break;
  }
}

void ChromaMc(uint8_t* dst, int ds, const uint8_t* src, int ss, int w, int h, int fx, int fy) {
  if (fx == 0 && fy == 0) {
    CopyBlock(dst, ds, src, ss, w, h);
    return;
  }
  // One direction only: two taps (the weights of the other pair are 0).
  if (fy == 0 || fx == 0) {
    const int step = fy == 0 ? 1 : ss;
    // One offset is 0, so the OR yields the other. With fx = 3 the weights are 5 and 3; samples 10
    // and 20 give (8 * 110 + 32) >> 6 = 14, just as the four-tap form would, without touching the
    // neighbour row or column on the unused axis.
    const int a = 8 - (fx | fy), b = fx | fy;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src + y * ss;
      uint8_t* d = dst + y * ds;
      for (int x = 0; x < w; ++x) d[x] = static_cast<uint8_t>((8 * (a * s[x] + b * s[x + step]) + 32) >> 6);
    }
    return;
  }
  // The four weights sum to 64, so the result stays within 0 to 255 and needs no clip. For fx = 3,
  // fy = 5 they are 15, 9, 25 and 15.
  const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    uint8_t* o = dst + y * ds;
    for (int x = 0; x < w; ++x) {
      o[x] = static_cast<uint8_t>((a * s[x] + b * s[x + 1] + c * s[x + ss] + d * s[x + ss + 1] + 32) >> 6);
    }
  }
}

void Weight(uint8_t* p, int stride, int w, int h, int log_wd, int weight, int offset) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v = p[y * stride + x] * weight;
      // The rounding term exists only for log_wd of 1 or more, as a shift by -1 would be
      // undefined. The offset is added after the shift: 100 with weight 48, log_wd 5 and offset 2
      // becomes 4816 >> 5 = 150, then 152.
      if (log_wd >= 1) v = (v + (1 << (log_wd - 1))) >> log_wd;
      p[y * stride + x] = Clip1(v + offset);
    }
  }
}

void Idct4x4Add(uint8_t* dst, int stride, int16_t* c) {
  int t[16];
  // Rows first, then columns. The order matters because the halving shifts drop bits, so swapping
  // the passes could give different samples.
  for (int i = 0; i < 4; ++i) {
    const int d0 = c[4 * i], d1 = c[4 * i + 1], d2 = c[4 * i + 2], d3 = c[4 * i + 3];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, hh = d1 + (d3 >> 1);
    t[4 * i] = e + hh;
    t[4 * i + 1] = f + g;
    t[4 * i + 2] = f - g;
    t[4 * i + 3] = e - hh;
  }
  for (int j = 0; j < 4; ++j) {
    const int d0 = t[j], d1 = t[4 + j], d2 = t[8 + j], d3 = t[12 + j];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, hh = d1 + (d3 >> 1);
    const int out[4] = {e + hh, f + g, f - g, e - hh};
    // Scaling by 64 happens once, after both passes. A block with only c[0] = 64 adds (64 + 32) >>
    // 6 = 1 to each pixel.
    for (int i = 0; i < 4; ++i) dst[i * stride + j] = Clip1(dst[i * stride + j] + ((out[i] + 32) >> 6));
  }
  // The coefficients are consumed: the block is left zeroed, ready for the next one to be filled
  // sparsely.
  std::memset(c, 0, 16 * sizeof(int16_t));
}

// One-dimensional 8-point transform used for both rows and columns. Even inputs form b0, b2, b4,
// b6 and odd ones b1, b3, b5, b7; outputs i and 7 - i are the sum and difference of one pair. It
// does not round, which is left to the column pass.
void Idct8Line(const int* d, int* o) {
  const int a0 = d[0] + d[4], a4 = d[0] - d[4];
  const int a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  o[0] = b0 + b7;
  o[1] = b2 + b5;
  o[2] = b4 + b3;
  o[3] = b6 + b1;
  o[4] = b6 - b1;
  o[5] = b4 - b3;
  o[6] = b2 - b5;
  o[7] = b0 - b7;
}

void Idct8x8Add(uint8_t* dst, int stride, int16_t* c) {
  int t[64];
  for (int i = 0; i < 8; ++i) {
    int d[8];
    for (int j = 0; j < 8; ++j) d[j] = c[8 * i + j];
    Idct8Line(d, t + 8 * i);
  }
  // The rows are kept unscaled in ints; columns are gathered into d because Idct8Line expects
  // contiguous input.
  for (int j = 0; j < 8; ++j) {
    int d[8], o[8];
    for (int i = 0; i < 8; ++i) d[i] = t[8 * i + j];
    Idct8Line(d, o);
    for (int i = 0; i < 8; ++i) dst[i * stride + j] = Clip1(dst[i * stride + j] + ((o[i] + 32) >> 6));
  }
  std::memset(c, 0, 64 * sizeof(int16_t));
}

// pix points at q0, the first sample after the edge; step crosses the edge and line moves along
// it. A vertical edge therefore has step 1 and line equal to the stride, and a horizontal one the
// reverse. Each bs and tc0 entry covers four of the 16 lines.
void DeblockLuma(uint8_t* pix, int step, int line, int alpha, int beta, const uint8_t* bs,
                 const int8_t* tc0) {
  for (int i = 0; i < 16; ++i) {
    const int s = bs[i / 4];
    uint8_t* q = pix + i * line;
    if (s == 0) continue;
    // The samples are read into locals before any write, so each output is computed from
    // unfiltered values on this line.
    const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
    const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
    // Larger steps are taken as real picture content and left alone. The comparisons are strict,
    // so an alpha or beta of 0 switches filtering off.
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
    if (s < 4) {
      const int c0 = tc0[i / 4];
      // Each smooth side raises the limit by one. With p1 = p0 = 100, q0 = q1 = 110, both sides
      // smooth and c0 = 2, tc is 4 and delta is (40 - 10 + 4) >> 3 = 4, giving 104 and 106.
      const int tc = c0 + (ap < beta) + (aq < beta);
      const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      q[-step] = Clip1(p0 + delta);
      q[0] = Clip1(q0 - delta);
      // p1 moves towards the mean of p2 and the edge average by at most c0, without the extra
      // allowance in tc. It cannot pass that mean, so no 8-bit clip is needed.
      if (ap < beta) q[-2 * step] = static_cast<uint8_t>(p1 + Clip3(-c0, c0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
      if (aq < beta) q[step] = static_cast<uint8_t>(q1 + Clip3(-c0, c0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
    } else {
      const int p3 = q[-4 * step], q3 = q[3 * step];
      // The long filter needs a step well below alpha, for instance under 12 when alpha is 40.
      // Each side then decides by its own smoothness, and a side that fails changes only its
      // sample next to the edge.
      const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
      if (ap < beta && small) {
        q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
      } else {
        q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      }
      if (aq < beta && small) {
        q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
      } else {
        q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
      }
    }
  }
}

void DeblockChroma(uint8_t* pix, int step, int line, int alpha, int beta, const uint8_t* bs,
                   const int8_t* tc0) {
  for (int i = 0; i < 8; ++i) {
    // Eight chroma lines share the four strengths, two lines to each.
    const int s = bs[i / 2];
    uint8_t* q = pix + i * line;
    if (s == 0) continue;
    const int p0 = q[-step], p1 = q[-2 * step];
    const int q0 = q[0], q1 = q[step];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    if (s < 4) {
      // Chroma has no p2 or q2 test, so the limit is always one above the table value, and only p0
      // and q0 change at any strength.
      const int tc = tc0[i / 2] + 1;
      const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      q[-step] = Clip1(p0 + delta);
      q[0] = Clip1(q0 - delta);
    } else {
      q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// The entries are positional and must follow the member order of hvqDecKernels; functions with the
// same signature could be swapped without a compile error.
const hvqDecKernels kPortable = {Intra4x4,  Intra8x8,   Intra16x16, IntraChroma, LumaMc,     ChromaMc,
                                 Weight,    Idct4x4Add, Idct8x8Add, DeblockLuma, DeblockChroma};
// A separate copy, so installing other kernels leaves the portable table intact for
// PortableDecKernels.
hvqDecKernels g_kernels = kPortable;

}  // namespace

const hvqDecKernels& PortableDecKernels() { return kPortable; }
const hvqDecKernels& DecKernels() { return g_kernels; }
// Overwrites the table in place, so references obtained earlier from DecKernels see the new
// entries. Call it while no other thread is using the table.
void InstallDecKernels(const hvqDecKernels& kernels) { g_kernels = kernels; }

}  // namespace ns_avc

/*
 * Checks the codec's sample kernels bit for bit against plain scalar models of the H.264 formulas.
 * Each row of the parity table ties a kernel slot to a generator that fills a KernelArgs, a runner
 * that calls the slot on it and a reference that computes the same result; CheckKernelRow runs
 * kernel and reference on two copies of one input and compares the whole struct, so stray writes
 * count as failures too. A second table lists which function each slot may hold at each
 * instruction-set level. CheckScalingMatrixReconstruction tests a whole reconstruction object
 * through its public calls instead of single slots.
 */
#include "codec/tests/kernel_parity.h"
#include "codec/tests/deblock_standard_tables.h"

#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/avc/x86/deblock_x86.h"
#include "codec/avc/x86/inter_pred_x86.h"
#include "codec/avc/x86/intra_pred_x86.h"
#include "codec/avc/x86/reconstruction_x86.h"
#include "codec/util/x86/weighted_predict_x86.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace codec_test {
namespace {

// ---------------------------------------------------------------- common

inline int Clip1(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Expects lo <= hi. The deblocking model calls it with -tc and tc, where tc is not negative
// because the segments marked 255 are skipped before the filter is reached.
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }
inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Both ends are included, so Rand(rng, 0, 51) can return 51. Every call advances the shared
// generator, so adding or reordering calls in a generator changes all the data drawn after it for
// the same seed.
int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Samples: variant 0 all 0, variant 1 all 255, even variants random, odd variants a smooth
// random walk (small steps, so that edge filters find edges to filter).
void FillSamples(std::mt19937& rng, int variant, uint8_t* p, int n) {
  if (variant == 0 || variant == 1) {
    std::memset(p, variant ? 255 : 0, static_cast<size_t>(n));
    return;
  }
  // Each draw supplies four samples. The copy is cut to n - i bytes at the end, so a length that
  // is not a multiple of 4 does not write past the buffer.
  if (variant % 2 == 0) {
    for (int i = 0; i < n; i += 4) {
      const uint32_t r = rng();
      std::memcpy(p + i, &r, static_cast<size_t>(std::min(4, n - i)));
    }
    return;
  }
  int v = Rand(rng, 0, 255);
  for (int i = 0; i < n; ++i) {
    // The step is rng() % 13 - 6, that is -6 to 6, and the clip keeps the walk inside 0..255. The
    // remainder is taken on the unsigned draw and cast before the subtraction, since an unsigned
    // subtraction would wrap for remainders below 6.
    v = Clip3(0, 255, v + static_cast<int>(rng() % 13) - 6);
    p[i] = static_cast<uint8_t>(v);
  }
}
// Both pictures take the same variant but successive draws of one generator, so from variant 2 on
// their contents differ. In variants 0 and 1 they are the same constant, which pins averages and
// predictions to the ends of the sample range.
void FillPictures(std::mt19937& rng, int variant, KernelArgs* a) {
  FillSamples(rng, variant, a->pix, sizeof(a->pix));
  FillSamples(rng, variant, a->src, sizeof(a->src));
}

// Coefficients: variant 0 all 0, 1 the extremes (+32767 / -32768 alternating), then small,
// then large random values.
void FillCoefs(std::mt19937& rng, int variant, int16_t* c, int n) {
  // In the even variants from 2 on, about three of four coefficients are zero and the rest lie in
  // -40..40, much like a real sparse block. The odd variants from 3 on use the full 16-bit range,
  // so sums and products reach the sizes where narrow arithmetic would saturate or wrap.
  for (int i = 0; i < n; ++i) {
    if (variant == 0) c[i] = 0;
    else if (variant == 1) c[i] = static_cast<int16_t>(i & 1 ? -32768 : 32767);
    else if (variant % 2 == 0) c[i] = static_cast<int16_t>(rng() % 4 ? 0 : Rand(rng, -40, 40));
    else c[i] = static_cast<int16_t>(Rand(rng, -32768, 32767));
  }
}

// Rows are QP % 6, columns the position class that NormAdjust4 picks: both indices even, both odd,
// mixed.
constexpr int kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Rows are QP % 6, columns the six position classes in the order in which NormAdjust8 tests them.
constexpr int kNorm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                              {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// normAdjust4x4 (8-315) and normAdjust8x8 (8-318).
int NormAdjust4(int m, int i, int j) {
  // For m = 0, position (0, 0) gives 10, (1, 1) gives 16 and (0, 1) gives 13. The pattern repeats
  // every two rows and columns, so (2, 2) gives 10 again.
  if (i % 2 == 0 && j % 2 == 0) return kNorm4[m][0];
  if (i % 2 == 1 && j % 2 == 1) return kNorm4[m][1];
  return kNorm4[m][2];
}
int NormAdjust8(int m, int i, int j) {
  // For m = 0 the classes come out as (0, 0) 20, (1, 1) 18, (2, 2) 32, (0, 1) 19, (0, 2) 25 and
  // (1, 2) 24. The last return catches what is left, an odd index paired with one that is 2 modulo
  // 4.
  if (i % 4 == 0 && j % 4 == 0) return kNorm8[m][0];
  if (i % 2 == 1 && j % 2 == 1) return kNorm8[m][1];
  if (i % 4 == 2 && j % 4 == 2) return kNorm8[m][2];
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return kNorm8[m][3];
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return kNorm8[m][4];
  return kNorm8[m][5];
}

// ---------------------------------------------------------------- intra prediction

// Neighbours of the block at Block(): T[x + 1] = p[x,-1] for x = -1 .. 2n - 1, L[y + 1] = p[-1,y]
// for y = -1 .. n - 1.
struct Edges {
  // The largest block, n = 16, uses T[0..32] and L[0..16]. The corner sample p[-1,-1] is stored
  // twice, as T[0] and L[0], so code that changes one has to change the other.
  int T[34];
  int L[18];
};
// Reads 2n samples above the block whether or not a mode uses the right half. The rule for a
// missing top-right is applied later, by RefBlock for 4x4 blocks and by RefFilter8 for 8x8 ones.
Edges ReadEdges(const KernelArgs& a, int n) {
  Edges e{};
  const uint8_t* b = a.pix + 16 * kStride + 16;
  for (int x = -1; x < 2 * n; ++x) e.T[x + 1] = b[-kStride + x];
  for (int y = -1; y < n; ++y) e.L[y + 1] = b[y * kStride - 1];
  return e;
}

// Intra NxN prediction (n 4 or 8, clause 8.3.1.2 / 8.3.2.2 with the samples given) into out.
// Modes 0..8 as the standard; 9 DC of the left, 10 DC of the top, 11 DC without neighbours.
void RefNxN(int n, int mode, const Edges& e, uint8_t* out, int stride) {
  // Takes the standard's coordinates: y = -1 selects the top row, and any other y selects the left
  // column, where x is ignored and has to be -1. p(-1, -1) goes through the first branch and gives
  // the corner, which lets the diagonal formulas run round the corner without a special case.
  auto p = [&](int x, int y) { return y == -1 ? e.T[x + 1] : e.L[y + 1]; };
  const int sh = n == 4 ? 2 : 3;
  int dc = 0;
  // The sums are divided by the number of samples with rounding. For n = 4, mode 2 gives (st + sl
  // + 4) >> 3, while modes 9 and 10 average four samples as (sum + 2) >> 2. Mode 11 matches no
  // case in the switch below and keeps the initial 128.
  if (mode == 2 || mode == 9 || mode == 10) {
    int st = 0, sl = 0;
    for (int i = 0; i < n; ++i) {
      st += p(i, -1);
      sl += p(-1, i);
    }
    dc = mode == 2 ? (st + sl + n) >> (sh + 1) : ((mode == 9 ? sl : st) + n / 2) >> sh;
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int v = 128;
      switch (mode) {
        case 0: v = p(x, -1); break;
        case 1: v = p(-1, y); break;
        case 2: case 9: case 10: v = dc; break;
        // The bottom right sample would need p(2n, -1), one past the last neighbour, so the last
        // one counts three times. For n = 4 and x = y = 3 the result is (p(6, -1) + 3 * p(7, -1) +
        // 2) >> 2.
        case 3:
          v = (x == n - 1 && y == n - 1) ? (p(2 * n - 2, -1) + 3 * p(2 * n - 1, -1) + 2) >> 2
                                         : (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
          break;
        // Three-tap filter along the down-right diagonal. The side is chosen by the sign of x - y:
        // with x = 1, y = 0 it reads the corner, p(0, -1) and p(1, -1), and with x = 0, y = 1 the
        // corner and the first two left samples.
        case 4:
          if (x > y) v = (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
          else if (x < y) v = (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
          else v = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
          break;
        case 5: {
          // z tells where the prediction direction meets the edge. Even values fall between two
          // top samples and take a two-tap average, odd ones take three taps, -1 is centred on the
          // corner, and lower values come from the left column. For x = 0, y = 3, z is -3 and the
          // sample is (p(-1, 2) + 2 * p(-1, 1) + p(-1, 0) + 2) >> 2.
          const int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0) v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0) v = (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
          else if (z == -1) v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else v = (p(-1, y - 2 * x - 1) + 2 * p(-1, y - 2 * x - 2) + p(-1, y - 2 * x - 3) + 2) >> 2;
          break;
        }
        case 6: {
          // The same cases as mode 5 with x and y, and so top and left, exchanged.
          const int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0) v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0) v = (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
          else if (z == -1) v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else v = (p(x - 2 * y - 1, -1) + 2 * p(x - 2 * y - 2, -1) + p(x - 2 * y - 3, -1) + 2) >> 2;
          break;
        }
        // Even rows average two top samples and odd rows filter three, moving one sample to the
        // right every second row. The furthest read is x + (y >> 1) + 2, which is 6 for n = 4 and
        // 12 for n = 8, so this mode depends on the top-right samples.
        case 7:
          v = y % 2 == 0 ? (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1
                         : (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
          break;
        case 8: {
          // 2n - 3 is the last position whose filter still touches two left samples: 5 for n = 4,
          // where x = 3, y = 1 gives (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2. Beyond it the direction
          // runs off the bottom of the left column, and the last left sample is repeated.
          const int z = x + 2 * y;
          if (z < 2 * n - 3 && z % 2 == 0) v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < 2 * n - 3) v = (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
          else if (z == 2 * n - 3) v = (p(-1, n - 2) + 3 * p(-1, n - 1) + 2) >> 2;
          else v = p(-1, n - 1);
          break;
        }
        default: break;
      }
      out[y * stride + x] = static_cast<uint8_t>(v);
    }
  }
}

// Intra 16x16 (clause 8.3.3) and chroma (8.3.4); modes as the codec numbers them.
void RefLarge(bool chroma, int mode, const Edges& e, uint8_t* out, int stride) {
  const int n = chroma ? 8 : 16;
  auto p = [&](int x, int y) { return y == -1 ? e.T[x + 1] : e.L[y + 1]; };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int v = 128;
      // Which of vertical, horizontal, DC (with its variants) and plane.
      const int kind = chroma ? (mode == 0 ? 2 : mode == 1 ? 1 : mode == 2 ? 0 : mode) : mode;
      if (kind == 0) {
        v = p(x, -1);
      } else if (kind == 1) {
        v = p(-1, y);
      } else if (kind == 3) {
        int h = 0, vv = 0;
        const int half = n / 2;
        for (int i = 0; i < half; ++i) {
          h += (i + 1) * (p(half + i, -1) - p(half - 2 - i, -1));
          vv += (i + 1) * (p(-1, half + i) - p(-1, half - 2 - i));
        }
        const int a = 16 * (p(-1, n - 1) + p(n - 1, -1));
        const int b = chroma ? (34 * h + 32) >> 6 : (5 * h + 32) >> 6;
        const int c = chroma ? (34 * vv + 32) >> 6 : (5 * vv + 32) >> 6;
        const int k = half - 1;
        v = Clip1((a + b * (x - k) + c * (y - k) + 16) >> 5);
      } else if (!chroma) {
        int st = 0, sl = 0;
        for (int i = 0; i < 16; ++i) {
          st += p(i, -1);
          sl += p(-1, i);
        }
        if (kind == 2) v = (st + sl + 16) >> 5;
        else if (kind == 4) v = (sl + 8) >> 4;
        else if (kind == 5) v = (st + 8) >> 4;
      } else {
        // Chroma DC per 4x4 block (8.3.4.1 to 8.3.4.3), with the codec's availability variants.
        const int bx = x / 4, by = y / 4;
        int st = 0, sl = 0;
        for (int i = 0; i < 4; ++i) {
          st += p(4 * bx + i, -1);
          sl += p(-1, 4 * by + i);
        }
        // With both sides present, the diagonal quarters average all eight samples, the top right
        // one uses the top and the bottom left one the left. With one side missing, each quarter
        // falls back to the side it has. Kind 6 has neither and keeps 128.
        const bool top = kind == 2 || kind == 5, left = kind == 2 || kind == 4;
        if (kind != 6) {
          if ((bx == by) && top && left) v = (st + sl + 4) >> 3;
          else if (bx == 1 && by == 0) v = top ? (st + 2) >> 2 : (sl + 2) >> 2;
          else if (bx == 0 && by == 1) v = left ? (sl + 2) >> 2 : (st + 2) >> 2;
          else v = top ? (st + 2) >> 2 : (sl + 2) >> 2;
        }
      }
      out[y * stride + x] = static_cast<uint8_t>(v);
    }
  }
}

// Reference-sample filtering of an 8x8 block (clause 8.3.2.2.1) from the raw neighbours;
// availability of the top, the left, the corner and the top-right.
Edges RefFilter8(const Edges& raw, bool top, bool left, bool corner, bool top_right) {
  // Starts from the raw edges, so a side that is not available comes back unfiltered. Every filter
  // below reads raw samples through t, c and l and writes to r; reading r instead would feed
  // filtered samples into the next tap.
  Edges r = raw;
  int t[17];
  for (int x = 0; x < 16; ++x) t[x] = raw.T[x + 1];
  // A missing top-right is replaced by eight copies of t[7]. This also reaches the eighth top
  // sample, whose right-hand tap is t[8]: it then becomes (t[6] + 3 * t[7] + 2) >> 2.
  if (!top_right) {
    for (int x = 8; x < 16; ++x) t[x] = t[7];
  }
  const int c = raw.T[0];
  if (top) {
    // Without the corner the first sample has no left-hand tap, and its own weight grows from 2 to
    // 3 so that the weights still add up to 4.
    r.T[1] = corner ? (c + 2 * t[0] + t[1] + 2) >> 2 : (3 * t[0] + t[1] + 2) >> 2;
    for (int x = 1; x < 15; ++x) r.T[x + 1] = (t[x - 1] + 2 * t[x] + t[x + 1] + 2) >> 2;
    r.T[16] = (t[14] + 3 * t[15] + 2) >> 2;
  }
  if (corner) {
    // The corner is filtered with the first raw sample of each side present. With one side
    // missing, the corner takes over that side's weight, giving 3 and 1.
    if (top && left) r.T[0] = (raw.T[1] + 2 * c + raw.L[1] + 2) >> 2;
    else if (top) r.T[0] = (3 * c + raw.T[1] + 2) >> 2;
    else if (left) r.T[0] = (3 * c + raw.L[1] + 2) >> 2;
  }
  // Keeps the second copy of the corner in step, as ReadEdges sets it up.
  r.L[0] = r.T[0];
  if (left) {
    // l[0] is the first sample beside the block, because L[0] is the corner. The left column ends
    // at l[7], so the last filter repeats it in place of a ninth sample.
    const int* l = raw.L + 1;
    r.L[1] = corner ? (c + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y) r.L[y + 1] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2;
    r.L[8] = (l[6] + 3 * l[7] + 2) >> 2;
  }
  return r;
}

// Scratch layouts of the 8x8 filters.
enum Layout { kTop8, kLeft8, kTopRight16, kLeftTop16, kAll17 };
void WriteLayout(Layout l, const Edges& f, uint8_t* s) {
  // The left-and-top layouts store the left column from bottom to top, so memory runs as one
  // continuous line round the corner: in kAll17, s[0] is the lowest left sample, s[7] the highest,
  // s[8] the corner and s[9] the first top sample.
  switch (l) {
    case kTop8: for (int x = 0; x < 8; ++x) s[x] = static_cast<uint8_t>(f.T[x + 1]); break;
    case kLeft8:
      for (int y = 0; y < 8; ++y) s[y] = static_cast<uint8_t>(f.L[y + 1]);
      // The last left sample is stored twice more behind the column. The scratch area belongs to
      // the compared arguments, so a filter kernel has to write these two bytes as well.
      s[8] = s[9] = s[7];
      break;
    case kTopRight16: for (int x = 0; x < 16; ++x) s[x] = static_cast<uint8_t>(f.T[x + 1]); break;
    case kLeftTop16:
      for (int y = 0; y < 8; ++y) s[7 - y] = static_cast<uint8_t>(f.L[y + 1]);
      for (int x = 0; x < 8; ++x) s[8 + x] = static_cast<uint8_t>(f.T[x + 1]);
      break;
    case kAll17:
      for (int y = 0; y < 8; ++y) s[7 - y] = static_cast<uint8_t>(f.L[y + 1]);
      s[8] = static_cast<uint8_t>(f.T[0]);
      for (int x = 0; x < 8; ++x) s[9 + x] = static_cast<uint8_t>(f.T[x + 1]);
      break;
  }
}
Edges ReadLayout(Layout l, const uint8_t* s) {
  // Neighbours that a layout does not hold stay 0, so a layout has to be paired with a mode that
  // reads only what it contains; kTop8, for instance, serves the DC of the top. For kAll17 both
  // copies of the corner are set.
  Edges e{};
  switch (l) {
    case kTop8: for (int x = 0; x < 8; ++x) e.T[x + 1] = s[x]; break;
    case kLeft8: for (int y = 0; y < 8; ++y) e.L[y + 1] = s[y]; break;
    case kTopRight16: for (int x = 0; x < 16; ++x) e.T[x + 1] = s[x]; break;
    case kLeftTop16:
      for (int y = 0; y < 8; ++y) e.L[y + 1] = s[7 - y];
      for (int x = 0; x < 8; ++x) e.T[x + 1] = s[8 + x];
      break;
    case kAll17:
      for (int y = 0; y < 8; ++y) e.L[y + 1] = s[7 - y];
      e.T[0] = e.L[0] = s[8];
      for (int x = 0; x < 8; ++x) e.T[x + 1] = s[9 + x];
      break;
  }
  return e;
}

void GenIntra(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  // The 8x8 kernels that read ready-made neighbours take them from here, so scratch needs varied
  // contents even though nothing filtered it. The filter slots overwrite it with their output.
  for (auto& b : a->scratch) b = static_cast<uint8_t>(variant == 0 ? 0 : variant == 1 ? 255 : rng());
  a->v[0] = (variant & 2 ? 0x20 : 0) | (variant & 4 ? 0x10 : 0);  // top-right, top-left
}
// Variants 2 to 9 go through all four combinations of top-right and corner availability, each once
// with random and once with smooth samples: 2 and 3 have the top-right, 4 and 5 the corner, 6 and
// 7 both, 8 and 9 neither.
constexpr int kIntraVariants = 10;

// Runners by slot signature (the block at Block(), neighbours in the same picture).
template <auto S>
void RunTopAvail(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->Block() - kStride, a->v[0]);
}
// The left column, the top row and the corner are passed as three pointers into the picture, for
// the modes whose prediction runs round the corner.
template <auto S>
void RunDiag(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->Block() - 1, kStride, a->Block() - kStride, a->Block() - kStride - 1);
}
template <auto S>
void RunLeft(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->Block() - 1, kStride);
}
template <auto S>
void RunTop(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->Block() - kStride);
}
template <auto S>
void RunFill(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride);
}
template <auto S>
void RunDc(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->Block() - 1, kStride, a->Block() - kStride);
}
// These kernels get no picture neighbours at all, just the scratch line in the layout that the
// matching RefScratch row names.
template <auto S>
void RunScratch(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->scratch);
}
// Writes to scratch instead of the picture. v[0] carries the availability bits, 0x20 for the
// top-right and 0x10 for the corner, which RefFilter decodes in the same way.
template <auto S>
void RunFilter(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->scratch, a->v[0], a->Block() - 1, kStride, a->Block() - kStride, a->Block() - kStride - 1);
}
template <auto S>
void RunPlane(const KernelObjects& o, KernelArgs* a) {
  (o.intra->*S)(a->Block(), kStride, a->v[1], a->v[2], a->v[3]);
}

// References: N 4 or 8 (NxN), 16 (16x16), 2 (chroma, 8x8).
template <int N, int Mode>
void RefBlock(KernelArgs* a) {
  // N = 2 stands for chroma, whose edges are those of an 8x8 block. For 4x4 blocks without a
  // top-right, p[4..7, -1] repeat p[3, -1], which is T[4]. This is done for every 4x4 mode, and it
  // changes the result just for those that read beyond the fourth top sample, modes 3 and 7.
  Edges e = ReadEdges(*a, N == 2 ? 8 : N);
  if (N == 4 && !(a->v[0] & 0x20)) {
    for (int x = 4; x < 8; ++x) e.T[x + 1] = e.T[4];
  }
  if (N == 4 || N == 8) RefNxN(N, Mode, e, a->Block(), kStride);
  else RefLarge(N == 2, Mode, e, a->Block(), kStride);
}
// intra8x8_v takes its row from the scratch.
void RefRowSource(KernelArgs* a) {
  // Vertical prediction repeats the first eight scratch bytes in all eight rows.
  for (int y = 0; y < 8; ++y) std::memcpy(a->Block() + y * kStride, a->scratch, 8);
}
void RunRowSource(const KernelObjects& o, KernelArgs* a) { o.intra->intra8x8_v(a->Block(), kStride, a->scratch); }
template <int Mode, Layout L>
void RefScratch(KernelArgs* a) {
  // Goes through the same RefNxN as the 4x4 modes; just the source of the neighbours differs. No
  // filtering happens here, because the scratch contents stand for samples that are filtered
  // already.
  RefNxN(8, Mode, ReadLayout(L, a->scratch), a->Block(), kStride);
}
// Filters: which neighbours the modes that use the layout have (the top for the top layouts,
// the left for the left ones, both for the rest), the corner and top-right by avail.
template <Layout L>
void GenFilter(std::mt19937& rng, int variant, KernelArgs* a) {
  GenIntra(rng, variant, a);
  // The 17-sample layout has a place for the corner, so its filter is run with the corner present
  // in every variant, whatever GenIntra chose.
  if (L == kAll17) a->v[0] |= 0x10;
}
template <Layout L>
void RefFilter(KernelArgs* a) {
  // Top and left availability follow from the layout alone; the corner and the top-right come from
  // the bits in v[0]. RefFilter8 works out all the edges, and WriteLayout keeps those that this
  // slot produces.
  const bool top = L != kLeft8, left = L == kLeft8 || L == kLeftTop16 || L == kAll17;
  const Edges f = RefFilter8(ReadEdges(*a, 8), top, left, (a->v[0] & 0x10) != 0, (a->v[0] & 0x20) != 0);
  WriteLayout(L, f, a->scratch);
}
void GenPlane(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  // v[1] is the value at the top left sample, v[2] the step per column and v[3] the step per row,
  // all scaled by 32. Variant 1 reaches both clip limits in one 16x16 block: (9000 + 15 * 700) >>
  // 5 is 609 at the top right, and (9000 - 15 * 700) >> 5 is -47 at the bottom left.
  a->v[1] = variant < 2 ? (variant ? 9000 : -5000) : Rand(rng, -12000, 20000);
  a->v[2] = variant < 2 ? (variant ? 700 : -700) : Rand(rng, -400, 400);
  a->v[3] = variant < 2 ? (variant ? -700 : 700) : Rand(rng, -400, 400);
}
template <int N>
void RefPlane(KernelArgs* a) {
  for (int y = 0; y < N; ++y) {
    // The rounding term is not added here, so the starting value handed to a plane kernel has to
    // contain it already.
    for (int x = 0; x < N; ++x) a->Block()[y * kStride + x] = static_cast<uint8_t>(Clip1((a->v[1] + x * a->v[2] + y * a->v[3]) >> 5));
  }
}

// ---------------------------------------------------------------- interpolation

inline int Tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// One luma sample at quarter position (xf, yf) right/below full sample (x, y) of src (clause
// 8.4.2.2.1, sample names of Figure 8-4).
}  // namespace

int RefLumaSample(const uint8_t* src, int ss, int x, int y, int xf, int yf) {
  // The lambdas follow the standard's names: b1 and h1 are the unrounded horizontal and vertical
  // half-sample sums, b and h their rounded and clipped values. All five half samples are computed
  // for every position, so the caller needs two samples before (x, y) and three after it in both
  // directions, even for a full-sample copy.
  auto G = [&](int xx, int yy) { return static_cast<int>(src[yy * ss + xx]); };
  auto b1 = [&](int xx, int yy) {
    return Tap6(G(xx - 2, yy), G(xx - 1, yy), G(xx, yy), G(xx + 1, yy), G(xx + 2, yy), G(xx + 3, yy));
  };
  auto h1 = [&](int xx, int yy) {
    return Tap6(G(xx, yy - 2), G(xx, yy - 1), G(xx, yy), G(xx, yy + 1), G(xx, yy + 2), G(xx, yy + 3));
  };
  auto b = [&](int xx, int yy) { return Clip1((b1(xx, yy) + 16) >> 5); };
  auto h = [&](int xx, int yy) { return Clip1((h1(xx, yy) + 16) >> 5); };
  auto j = [&](int xx, int yy) {
    // The centre sample filters six unrounded horizontal sums vertically. Both passes together
    // scale by 32 * 32 = 1024, so there is one rounding at the end, (j1 + 512) >> 10; rounding
    // after the first pass would give different samples.
    const int j1 = Tap6(b1(xx, yy - 2), b1(xx, yy - 1), b1(xx, yy), b1(xx, yy + 1), b1(xx, yy + 2), b1(xx, yy + 3));
    return Clip1((j1 + 512) >> 10);
  };
  const int bb = b(x, y), hh = h(x, y), jj = j(x, y), ss_ = b(x, y + 1), mm = h(x + 1, y);
  // The index counts quarter steps row by row. xf = 1, yf = 2 gives 4 * 2 + 1 = 9, the average of
  // the half samples h and j; xf = 2, yf = 1 gives 6, the average of b and j. Averages round up.
  switch (yf * 4 + xf) {
    case 0: return G(x, y);
    case 1: return (G(x, y) + bb + 1) >> 1;         // a
    case 2: return bb;                              // b
    case 3: return (G(x + 1, y) + bb + 1) >> 1;     // c
    case 4: return (G(x, y) + hh + 1) >> 1;         // d
    case 5: return (bb + hh + 1) >> 1;              // e
    case 6: return (bb + jj + 1) >> 1;              // f
    case 7: return (bb + mm + 1) >> 1;              // g
    case 8: return hh;                              // h
    case 9: return (hh + jj + 1) >> 1;              // i
    case 10: return jj;                             // j
    case 11: return (jj + mm + 1) >> 1;             // k
    case 12: return (G(x, y + 1) + hh + 1) >> 1;    // n
    case 13: return (hh + ss_ + 1) >> 1;            // p
    case 14: return (jj + ss_ + 1) >> 1;            // q
    default: return (mm + ss_ + 1) >> 1;            // r
  }
}

namespace {

// Heights a slot of width w is called with.
int PickHeight(std::mt19937& rng, int w) {
  // Widths 9, 16 and 17 fall through to the last list and get 8 or 16 rows.
  static const int k4[] = {4, 8}, k8[] = {4, 8, 16}, k16[] = {8, 16};
  if (w == 4) return k4[rng() % 2];
  if (w == 8) return k8[rng() % 3];
  return k16[rng() % 2];
}
// Stripes of period 3 both ways (rows A B A, columns 255 0 255, B rows inverted): six-tap sums
// of 10710 in A rows and -2550 in B rows, so that the centre positions see a = c = 21420 and
// b = -5100 (or, inverted, a = c = -5100 and b = 21420), the extremes of the second pass.
void FillStripes(std::mt19937& rng, bool inverted, uint8_t* p) {
  // The random phase in both directions moves the extreme sums to different samples of the block
  // from one seed to the next, so they reach different vector lanes.
  const int px = Rand(rng, 0, 2), py = Rand(rng, 0, 2);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < kStride; ++x) {
      // A column with remainder 1 is dark and the other two are bright, and a row with remainder 1
      // swaps the two. Comparing the two conditions with != does that swap, and comparing with
      // inverted swaps the whole picture once more.
      const bool on = ((x + px) % 3 != 1) != ((y + py) % 3 == 1);
      p[y * kStride + x] = static_cast<uint8_t>(on != inverted ? 255 : 0);
    }
  }
}
template <int W>
void GenInter(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  // The stripes replace the source alone, and the destination keeps its ordinary samples. Variant
  // 13 is the inverted pattern, which drives the second pass to the opposite extreme.
  if (variant >= 12) FillStripes(rng, variant == 13, a->src);
  a->v[0] = PickHeight(rng, W);
  a->v[1] = Rand(rng, 1, 7);  // chroma dx
  a->v[2] = Rand(rng, 1, 7);  // chroma dy
}
// Variants 0 to 11 are ordinary sample fills, 12 and 13 the two stripe patterns. Weighted
// prediction uses the same count, but its generators have no stripes and simply get more random
// and smooth pictures.
constexpr int kInterVariants = 14;

template <auto S>
void RunBlock(const KernelObjects& o, KernelArgs* a) {
  (o.inter->*S)(a->Block(), kStride, a->Src(), kStride, a->v[0]);
}
// The buffer between the two passes belongs to the interpolation object, not to KernelArgs, so
// what a kernel leaves in it is not compared.
template <auto S>
void RunTwoPass(const KernelObjects& o, KernelArgs* a) {
  (o.inter->*S)(a->Block(), kStride, a->Src(), kStride, a->v[0], o.inter->tmp(), o.inter->tmp_stride());
}
template <int W, int Xf, int Yf>
void RefLuma(KernelArgs* a) {
  for (int y = 0; y < a->v[0]; ++y) {
    for (int x = 0; x < W; ++x) {
      // The block starts at sample (16, 16) of src, so the six-tap reach of two samples back and
      // three ahead stays within the picture: a row index of at most 16 + 15 + 3 = 34.
      a->Block()[y * kStride + x] = static_cast<uint8_t>(RefLumaSample(a->src, kStride, 16 + x, 16 + y, Xf, Yf));
    }
  }
}
template <int W>
void RefAvg(KernelArgs* a) {
  for (int y = 0; y < a->v[0]; ++y) {
    for (int x = 0; x < W; ++x) {
      // The destination is also an input: the block's earlier contents are averaged with the
      // source, rounding up, so 10 and 13 give 12.
      uint8_t& d = a->Block()[y * kStride + x];
      d = static_cast<uint8_t>((d + a->Src()[y * kStride + x] + 1) >> 1);
    }
  }
}
}  // namespace

int RefChromaSample(const uint8_t* s, int ss, int dx, int dy) {
  // The four weights add up to 64. With dx = 2, dy = 0 they are 48, 16, 0 and 0. The right and
  // lower neighbours are read even when their weight is 0, so they have to exist in the buffer.
  return ((8 - dx) * (8 - dy) * s[0] + dx * (8 - dy) * s[1] + (8 - dx) * dy * s[ss] + dx * dy * s[ss + 1] + 32) >> 6;
}

namespace {
template <int W>
void GenChroma(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  // Chroma blocks of width 4 can be just 2 rows high, which is drawn about one time in three;
  // width 8 gets 4 or 8 rows. The fractions run from 1 to 7 because each of these kernels is for a
  // position off the full-sample grid.
  a->v[0] = W == 4 ? (rng() % 3 == 0 ? 2 : (rng() % 2 ? 4 : 8)) : (rng() % 2 ? 4 : 8);
  a->v[1] = Rand(rng, 1, 7);
  a->v[2] = Rand(rng, 1, 7);
}
// Kind 0 horizontal (dx), 1 vertical (dy), 2 both (packed weights).
template <int W, int Kind>
void RunChroma(const KernelObjects& o, KernelArgs* a) {
  // The one-direction kernels take their fraction directly. The two-direction kernel takes the
  // single word that the object's own weight() returns for the pair, so the test does not depend
  // on how the weights are packed.
  const int k = W == 8 ? 1 : 0;
  const hvqCInterPolate& p = *o.inter;
  if (Kind == 0) (k ? p.mc_chroma_h_w8 : p.mc_chroma_h_w4)(a->Block(), kStride, a->Src(), kStride, a->v[0], a->v[1]);
  else if (Kind == 1) (k ? p.mc_chroma_v_w8 : p.mc_chroma_v_w4)(a->Block(), kStride, a->Src(), kStride, a->v[0], a->v[2]);
  else (k ? p.mc_chroma_hv_w8 : p.mc_chroma_hv_w4)(a->Block(), kStride, a->Src(), kStride, a->v[0], static_cast<int>(p.weight(a->v[1], a->v[2])));
}
template <int W, int Kind>
void RefChroma(KernelArgs* a) {
  // The direction a kernel ignores is forced to 0 here, although GenChroma draws both fractions,
  // so one formula covers all three kinds.
  const int dx = Kind == 1 ? 0 : a->v[1], dy = Kind == 0 ? 0 : a->v[2];
  for (int y = 0; y < a->v[0]; ++y) {
    for (int x = 0; x < W; ++x) {
      a->Block()[y * kStride + x] = static_cast<uint8_t>(RefChromaSample(a->Src() + y * kStride + x, kStride, dx, dy));
    }
  }
}

// ---------------------------------------------------------------- weighted prediction

template <int W>
void GenWeight(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  a->v[0] = PickHeight(rng, W);
  // Variant 1 pairs samples of 255 with weight and offset 127: (255 * 127 + 64) >> 7 is 253, plus
  // 127 is 380, clipped to 255. Variant 0 has samples of 0, so the offset of -128 alone decides
  // and the result clips to 0.
  a->v[1] = variant == 1 ? 7 : Rand(rng, 0, 7);                      // logWD
  a->v[2] = variant == 1 ? 127 : (variant == 0 ? -128 : Rand(rng, -128, 127));  // weight
  a->v[3] = variant == 1 ? 127 : (variant == 0 ? -128 : Rand(rng, -128, 127));  // offset
}
template <int W>
void RunWeight(const KernelObjects& o, KernelArgs* a) {
  const auto k = W == 16 ? o.weight->WeightW16 : (W == 8 ? o.weight->WeightW8 : o.weight->WeightW4);
  k(a->Block(), kStride, a->Src(), kStride, a->v[0], a->v[1], a->v[2], a->v[3]);
}
template <int W>
void RefWeight(KernelArgs* a) {
  // The offset is added after the shift and is not scaled by it. With a shift count of 0 there is
  // no rounding term, as 1 << (lwd - 1) would then shift by -1; the case is split for that reason.
  const int lwd = a->v[1], w = a->v[2], o = a->v[3];
  for (int y = 0; y < a->v[0]; ++y) {
    for (int x = 0; x < W; ++x) {
      const int s = a->Src()[y * kStride + x];
      // Clause 8.4.2.3.2, one list.
      const int v = lwd >= 1 ? ((s * w + (1 << (lwd - 1))) >> lwd) + o : s * w + o;
      a->Block()[y * kStride + x] = static_cast<uint8_t>(Clip1(v));
    }
  }
}
void GenBlockSize(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  static const int kWidths[] = {24, 31, 40, 8, 16};  // 8 more than a multiple of 16, odd, ...
  // Variants 2 to 6 take the five listed widths in turn, and the other variants draw 1 to 32, so
  // both whole vectors and leftover columns are covered.
  a->v[0] = variant >= 2 && variant < 7 ? kWidths[variant - 2] : Rand(rng, 1, 32);  // width
  a->v[1] = Rand(rng, 1, 32);   // height
  a->v[2] = variant == 1 ? 127 : (variant == 0 ? -128 : Rand(rng, -128, 127));  // weight
  // Starts at 1 because RefScaleBlock rounds with 1 << (shift - 1).
  a->v[3] = Rand(rng, 1, 7);    // plane scale shift
}
void RunSum(const KernelObjects& o, KernelArgs* a) { a->result = o.weight->SumBlock(a->Src(), kStride, a->v[0], a->v[1]); }
void RefSum(KernelArgs* a) {
  // The largest block is 40 by 32 samples, whose sum is at most 326400, far inside 32 bits. The
  // result goes into the compared arguments, so this slot is checked like those that write
  // samples.
  uint32_t s = 0;
  for (int y = 0; y < a->v[1]; ++y) {
    for (int x = 0; x < a->v[0]; ++x) s += a->Src()[y * kStride + x];
  }
  a->result = s;
}
void RunScaleBlock(const KernelObjects& o, KernelArgs* a) {
  // dst and src share the stride; both inside the source picture, dst below src.
  o.weight->ScaleBlock(a->src + 40 * kStride, a->src, kStride, a->v[0], std::min(a->v[1], 24), a->v[2], a->v[3]);
}
void RefScaleBlock(KernelArgs* a) {
  // Source rows 0 to 23 are scaled into rows 40 to 63 of the same picture. The cap of 24 rows,
  // applied here and in the runner alike, keeps the two areas apart and the output within 64 rows.
  const int shift = a->v[3];
  for (int y = 0; y < std::min(a->v[1], 24); ++y) {
    for (int x = 0; x < a->v[0]; ++x) {
      a->src[(40 + y) * kStride + x] =
          static_cast<uint8_t>(Clip1((a->v[2] * a->src[y * kStride + x] + (1 << (shift - 1))) >> shift));
    }
  }
}

// ---------------------------------------------------------------- reconstruction

// Inverse 4x4 transform (8.5.12.2) and 8x8 transform (8.5.13.2) of scaled coefficients d
// (raster), residual r.
void RefTransform4(const int16_t* c, int* r) {
  // Rows first, then columns, and the result is rounded once at the end with (x + 32) >> 6. The
  // halvings of the odd inputs are arithmetic shifts that lose a bit, so the order of the passes
  // matters. A lone DC of 64 spreads to 64 everywhere and gives a residual of 1 in all 16 samples.
  int d[4][4], f[4][4], h[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) d[i][j] = c[4 * i + j];
  }
  for (int i = 0; i < 4; ++i) {
    const int e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
    const int e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
    f[i][0] = e0 + e3;
    f[i][1] = e1 + e2;
    f[i][2] = e1 - e2;
    f[i][3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {
    const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    h[0][j] = g0 + g3;
    h[1][j] = g1 + g2;
    h[2][j] = g1 - g2;
    h[3][j] = g0 - g3;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r[4 * i + j] = (h[i][j] + 32) >> 6;
  }
}
void Ref8Line(const int* d, int* o) {
  // One pass over eight values. The even inputs end up in f0, f2, f4 and f6, the odd ones in f1,
  // f3, f5 and f7, and the outputs are their sums and mirrored differences. The shifts drop low
  // bits, so terms cannot be regrouped without changing results. With d[0] = 64 alone, all eight
  // outputs are 64.
  const int e0 = d[0] + d[4], e1 = -d[3] + d[5] - d[7] - (d[7] >> 1), e2 = d[0] - d[4];
  const int e3 = d[1] + d[7] - d[3] - (d[3] >> 1), e4 = (d[2] >> 1) - d[6];
  const int e5 = -d[1] + d[7] + d[5] + (d[5] >> 1), e6 = d[2] + (d[6] >> 1);
  const int e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  const int f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  o[0] = f0 + f7;
  o[1] = f2 + f5;
  o[2] = f4 + f3;
  o[3] = f6 + f1;
  o[4] = f6 - f1;
  o[5] = f4 - f3;
  o[6] = f2 - f5;
  o[7] = f0 - f7;
}
void RefTransform8(const int16_t* c, int* r) {
  // g holds the result of the row pass. Each column is then copied into a line of its own, so
  // Ref8Line can serve both directions.
  int g[8][8], m[8][8];
  for (int i = 0; i < 8; ++i) {
    int d[8];
    for (int j = 0; j < 8; ++j) d[j] = c[8 * i + j];
    Ref8Line(d, g[i]);
  }
  for (int j = 0; j < 8; ++j) {
    int d[8], o[8];
    for (int i = 0; i < 8; ++i) d[i] = g[i][j];
    Ref8Line(d, o);
    for (int i = 0; i < 8; ++i) m[i][j] = o[i];
  }
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) r[8 * i + j] = (m[i][j] + 32) >> 6;
  }
}
void AddResidual(uint8_t* dst, const int* r, int n) {
  // dst is prediction and output at once. The residual is packed with n values per row, while dst
  // uses the picture stride.
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) dst[y * kStride + x] = static_cast<uint8_t>(Clip1(dst[y * kStride + x] + r[n * y + x]));
  }
}

void GenRecon(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  FillCoefs(rng, variant, a->coefs, 64);
  a->v[0] = variant == 1 ? 51 : (variant == 0 ? 0 : Rand(rng, 0, 51));  // QP
  a->v[1] = Rand(rng, 0, 15);                                             // position
  // Variant 1 goes beyond 16 bits on purpose: a DC of 40000, and -40000, -20000, 0 and 20000 for
  // the four blocks. A kernel that truncated the value to 16 bits would turn 40000 into -25536 and
  // darken the block instead of saturating it to 255.
  a->v[2] = variant == 1 ? 40000 : Rand(rng, -300, 300);                   // DC value
  for (int i = 0; i < 4; ++i) a->table[i] = variant == 1 ? -40000 + 20000 * i : Rand(rng, -300, 300);
}
constexpr int kReconVariants = 12;

// Prediction and destination are the same block here and in the other runners of this group, so a
// kernel has to read each sample before it overwrites it.
void RunAddDc(const KernelObjects& o, KernelArgs* a) { o.recon->recon_add_dc_4x4(a->Block(), kStride, a->Block(), kStride, a->v[2]); }
void RefAddDc(KernelArgs* a) {
  // The value is added as it is; rounding and shifting by 6 are up to the caller of the kernel.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) a->Block()[y * kStride + x] = static_cast<uint8_t>(Clip1(a->Block()[y * kStride + x] + a->v[2]));
  }
}
void RunAddDcQuad(const KernelObjects& o, KernelArgs* a) {
  o.recon->recon_add_dc_quad(a->Block(), kStride, a->Block(), kStride, a->table);
}
void RefAddDcQuad(KernelArgs* a) {
  for (int k = 0; k < 4; ++k) {
    // Block k sits at column (k & 1) * 4 and row (k >> 1) * 4, so the four blocks run in raster
    // order over an 8x8 area: k = 3 is the bottom right one.
    uint8_t* d = a->Block() + (k >> 1) * 4 * kStride + (k & 1) * 4;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) d[y * kStride + x] = static_cast<uint8_t>(Clip1(d[y * kStride + x] + a->table[k]));
    }
  }
}
// One-coefficient patterns: signs 0 / -1, shifts 0..2 and bias rows in coefs[0..47], the value
// in v[2]; the formula v = ((value ^ sign) - sign) >> shift (+ bias), Clip1(pred + ((v + 32) >> 6)).
void GenPattern(std::mt19937& rng, int variant, KernelArgs* a) {
  // GenRecon runs first for the pictures; the pattern rows then overwrite coefs[0..47]. In variant
  // 1 every sample gets sign -1, shift 2, bias 1 and value 32767: -32767 >> 2 is -8192, plus 1 is
  // -8191, and (-8191 + 32) >> 6 is -128, so a sample of 255 becomes 127.
  GenRecon(rng, variant, a);
  for (int k = 0; k < 16; ++k) {
    a->coefs[k] = static_cast<int16_t>(variant == 1 ? -1 : -static_cast<int>(rng() % 2));
    a->coefs[16 + k] = static_cast<int16_t>(variant == 1 ? 2 : Rand(rng, 0, 2));
    a->coefs[32 + k] = static_cast<int16_t>(variant == 1 ? 1 : Rand(rng, 0, 1));
  }
  a->v[2] = variant == 1 ? 32767 : (variant % 3 == 0 ? Rand(rng, -32767, 32767) : Rand(rng, -3000, 3000));
}
template <bool Bias>
void RunPattern(const KernelObjects& o, KernelArgs* a) {
  // The sign and shift rows are passed the same way to both kernels; the bias variant takes a
  // third row from coefs + 32.
  if (Bias) {
    o.recon->recon_add_pattern_bias_4x4(a->Block(), kStride, a->Block(), kStride, a->coefs, a->coefs + 16, a->v[2],
                                        a->coefs + 32);
  } else {
    o.recon->recon_add_pattern_4x4(a->Block(), kStride, a->Block(), kStride, a->coefs, a->coefs + 16, a->v[2]);
  }
}
template <bool Bias>
void RefPattern(KernelArgs* a) {
  int r[16];
  for (int k = 0; k < 16; ++k) {
    const int s = a->coefs[k];
    // Xor with s followed by subtracting s negates the value when s is -1 and leaves it alone when
    // s is 0: 5 becomes -6 and then -5. The sign is applied before the shift, so negative values
    // round towards minus infinity, which shifting first and negating later would not do.
    const int v = (((a->v[2] ^ s) - s) >> a->coefs[16 + k]) + (Bias ? a->coefs[32 + k] : 0);
    r[k] = (v + 32) >> 6;
  }
  AddResidual(a->Block(), r, 4);
}
// The coefficients are inside the compared arguments and the reference leaves them unchanged, so
// an inverse-transform kernel that cleared its input would fail here.
void RunIdct4(const KernelObjects& o, KernelArgs* a) { o.recon->recon_idct4x4_add(a->Block(), kStride, a->Block(), kStride, a->coefs); }
void RefIdct4(KernelArgs* a) {
  int r[16];
  RefTransform4(a->coefs, r);
  AddResidual(a->Block(), r, 4);
}
void RunIdct4Quad(const KernelObjects& o, KernelArgs* a) {
  o.recon->recon_idct4x4_add_quad(a->Block(), kStride, a->Block(), kStride, a->coefs);
}
void RefIdct4Quad(KernelArgs* a) {
  // Each block has its 16 coefficients in a run of their own, block k from coefs + 16 * k, and is
  // placed as in RefAddDcQuad.
  for (int k = 0; k < 4; ++k) {
    int r[16];
    RefTransform4(a->coefs + 16 * k, r);
    AddResidual(a->Block() + (k >> 1) * 4 * kStride + (k & 1) * 4, r, 4);
  }
}
void RunIdct8(const KernelObjects& o, KernelArgs* a) { o.recon->recon_idct8x8_add(a->Block(), kStride, a->Block(), kStride, a->coefs); }
void RefIdct8(KernelArgs* a) {
  int r[64];
  RefTransform8(a->coefs, r);
  AddResidual(a->Block(), r, 8);
}

// The 4x4 Hadamard of 16 raster values (rows, then columns), exact.
void RefHadamard4(const int16_t* in, int64_t* out) {
  // The matrix is symmetric, so the same rows serve both passes. All sums are exact in 64 bits,
  // which makes the order of the passes irrelevant; sixteen inputs of -32768 add up to -524288,
  // well beyond 16 bits. A single coefficient at position 0 appears unchanged in all 16 outputs.
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int64_t f[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      f[i][j] = 0;
      for (int k = 0; k < 4; ++k) f[i][j] += H[i][k] * in[4 * k + j];
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      out[4 * i + j] = 0;
      for (int k = 0; k < 4; ++k) out[4 * i + j] += f[i][k] * H[k][j];
    }
  }
}
// Scaling (8.5.12.1, 8.5.13.1) of coefficient c at (i, j) with weight w (16 flat).
int16_t RefScale4(int c, int qp, int i, int j, int w) {
  // With weight 16, c = 3 at (0, 0) and QP 28, ls is 16 * 16 = 256 and the result is 768. At QP 10
  // the same product is divided by 8 with rounding, (768 + 4) >> 3 = 96. The upward scaling
  // multiplies by a power of two because shifting a negative value left is undefined before C++20.
  const int64_t ls = int64_t{w} * NormAdjust4(qp % 6, i, j);
  if (qp >= 24) return Sat16((c * ls) * (int64_t{1} << (qp / 6 - 4)));
  return Sat16((c * ls + (int64_t{1} << (3 - qp / 6))) >> (4 - qp / 6));
}
int16_t RefScale8(int c, int qp, int i, int j, int w) {
  // The same split as RefScale4, but the step from rounding to multiplying comes at QP 36, as the
  // 8x8 scale carries two more bits.
  const int64_t ls = int64_t{w} * NormAdjust8(qp % 6, i, j);
  if (qp >= 36) return Sat16((c * ls) * (int64_t{1} << (qp / 6 - 6)));
  return Sat16((c * ls + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6));
}

// Luma DC (8.5.10) and chroma DC (8.5.11.2) of coefs at QP v[0] with the weight weights[0].
void RefLumaDcTransform(KernelArgs* a) {
  // All 16 DC values share one scale, taken from position (0, 0) of the norm table and the first
  // weight of the list. Below QP 36 the product is rounded and shifted down, from 36 on it is
  // multiplied up, and saturation to 16 bits comes last.
  int64_t g[16];
  RefHadamard4(a->coefs, g);
  const int qp = a->v[0];
  const int64_t ls = int64_t{a->weights[0]} * NormAdjust4(qp % 6, 0, 0);
  for (int k = 0; k < 16; ++k) {
    const int64_t v = qp >= 36 ? (g[k] * ls) * (int64_t{1} << (qp / 6 - 6))
                               : (g[k] * ls + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
    a->out16[k] = Sat16(v);
  }
}
void RefChromaDcTransform(KernelArgs* a) {
  // The 2x2 transform in raster order, then scaling with a plain shift by 5 and no rounding term,
  // unlike luma. With a single coefficient of 1, weight 16 and QP 0, the scale is 160 and all four
  // outputs are 5.
  const int64_t c0 = a->coefs[0], c1 = a->coefs[1], c2 = a->coefs[2], c3 = a->coefs[3];
  const int64_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  const int qp = a->v[0];
  const int64_t ls = int64_t{a->weights[0]} * NormAdjust4(qp % 6, 0, 0);
  for (int i = 0; i < 4; ++i) a->out16[i] = Sat16(((f[i] * ls) * (int64_t{1} << (qp / 6))) >> 5);
}

// Dequantisation: coefficient c by table entry t, Sat16(((c x t + 2^(S - 1)) >> S) << L), the
// products formed in 64 bits; crafted tables (entries up to 2^17, so that products leave 32
// bits and results saturate) and coefficients (0, the extremes, small and large values).
void GenDequant(std::mt19937& rng, int variant, KernelArgs* a) {
  GenRecon(rng, variant, a);
  for (int i = 0; i < 64; ++i) {
    // Variant 1 multiplies 32767 by 2^17, which is 4294836224. The right answer saturates to
    // 32767, whereas a product kept in 32 bits would wrap to -131072 and saturate the wrong way.
    a->table[i] = variant == 1 ? (1 << 17) : (variant % 3 == 0 ? Rand(rng, 0, 1 << 17) : Rand(rng, 0, 3000));
  }
}
template <int S, int L, int N, int TN>
void RefDequant(KernelArgs* a) {
  // The table index wraps at TN, so with N = 64 and TN = 16 four 4x4 blocks share one table. Each
  // coefficient is replaced in place. With S = 4, a coefficient of 3 and an entry of 100 give (300
  // + 8) >> 4 = 19.
  for (int i = 0; i < N; ++i) {
    int64_t p = int64_t{a->coefs[i]} * a->table[i % TN];
    // The inner test on S keeps the shift count from being -1 in the instantiations with S = 0,
    // where this statement is still compiled.
    if (S > 0) p = (p + (int64_t{1} << (S > 0 ? S - 1 : 0))) >> S;
    a->coefs[i] = Sat16(p * (int64_t{1} << L));
  }
}
// K is a pointer to a member of one class or the other, depending on Qm. The constexpr branch is
// needed because the call through the other object would not compile.
template <auto K, bool Qm>
void RunDequant(const KernelObjects& o, KernelArgs* a) {
  if constexpr (Qm) (o.qm->*K)(a->coefs, a->table);
  else (o.recon->*K)(a->coefs, a->table);
}

// DC transforms: the 4x4 Hadamard of coefs[0..15] (8.5.10) or the 2x2 transform of coefs[0..3]
// (8.5.11.1), then Sat16((f x scale + 2^(S - 1)) >> S) (luma) or Sat16((f x scale) >> S)
// (chroma); scale in v[3].
void GenDcTransform(std::mt19937& rng, int variant, KernelArgs* a) {
  GenRecon(rng, variant, a);
  // The scale is limited to 2^17. With it, a Hadamard sum of up to 2^19 gives products of 2^36, so
  // 32-bit arithmetic is not enough for the large variants.
  a->v[3] = variant == 1 ? 65535 : (variant % 3 == 0 ? Rand(rng, 0, 1 << 17) : Rand(rng, 0, 4000));
}
template <int S>
void RefLumaDc(KernelArgs* a) {
  int64_t h[16];
  RefHadamard4(a->coefs, h);
  // For S = 0 there is nothing to round and the term is 0; the nested test keeps the shift count
  // valid when that case is compiled.
  const int64_t round = S > 0 ? int64_t{1} << (S > 0 ? S - 1 : 0) : 0;
  for (int k = 0; k < 16; ++k) a->out16[k] = Sat16((h[k] * a->v[3] + round) >> S);
}
template <int S>
void RefChromaDc(KernelArgs* a) {
  const int64_t c0 = a->coefs[0], c1 = a->coefs[1], c2 = a->coefs[2], c3 = a->coefs[3];
  const int64_t f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  // Drops the low bits without rounding: with S = 1, a product of 3 gives 1 and -3 gives -2.
  for (int i = 0; i < 4; ++i) a->out16[i] = Sat16((f[i] * a->v[3]) >> S);
}
template <auto K, bool Qm>
void RunDcTransform(const KernelObjects& o, KernelArgs* a) {
  if constexpr (Qm) (o.qm->*K)(a->out16, a->coefs, a->v[3]);
  else (o.recon->*K)(a->out16, a->coefs, a->v[3]);
}

// Level fills: signs 0 / -1 in signs[0..15], the bias row at signs[256..271], the level in v[2].
void GenLevelFill(std::mt19937& rng, int variant, KernelArgs* a) {
  GenRecon(rng, variant, a);
  // The whole sign array is filled with 0 and -1 first, and the bias row is written over entries
  // 256 to 271 afterwards; the other order would lose it.
  for (int k = 0; k < 512; ++k) a->signs[k] = static_cast<int16_t>(rng() % 2 ? -1 : 0);
  for (int k = 256; k < 272; ++k) a->signs[k] = static_cast<int16_t>(Rand(rng, 0, 1));
  // Levels stop at 32766 in size so that adding a bias of 1 still fits in 16 bits: 32766 + 1 is
  // 32767.
  a->v[2] = variant == 1 ? 32766 : Rand(rng, -32766, 32766);
}
template <bool Bias>
void RefLevelFill(KernelArgs* a) {
  // The same negation by xor and subtraction as in RefPattern. The bias is added after the sign,
  // so a level of 5 with sign -1 and bias 1 gives -4.
  for (int k = 0; k < 16; ++k) {
    const int s = a->signs[k];
    a->out16[k] = static_cast<int16_t>(((a->v[2] ^ s) - s) + (Bias ? a->signs[256 + k] : 0));
  }
}
template <bool Bias>
void RunLevelFill(const KernelObjects& o, KernelArgs* a) {
  (Bias ? o.recon->fill_signed_level_bias : o.recon->fill_signed_level)(a->out16, a->signs, a->v[2]);
}

// ---------------------------------------------------------------- deblocking

// Lines across the edges at the thresholds: |p0 - q0| of alpha or alpha - 1, the other
// differences beta or beta - 1, written along every luma and chroma edge the slots filter.
void FillThresholdLines(std::mt19937& rng, KernelArgs* a) {
  const int alpha = a->v[0], beta = a->v[1];
  // Moves d up or down at random but avoids leaving the sample range where it can: from 250 with d
  // = 10, up would be 260, so the result is 240. If neither direction fits, Clip1 limits the value
  // and the difference comes out smaller than d.
  auto step = [&](int from, int d) {
    const int up = from + d, down = from - d;
    return Clip1(up > 255 || (down >= 0 && rng() % 2) ? down : up);
  };
  auto line = [&](int* v) {  // v[0..7]: p3 p2 p1 p0 q0 q1 q2 q3
    // p0 comes first because the other samples are placed relative to it or to q0. The filter
    // conditions are strict comparisons, so a difference of alpha - 1 or beta - 1 passes and one
    // of alpha or beta does not; a kernel that compares with <= shows up on these lines.
    v[3] = Rand(rng, 0, 255);
    v[4] = step(v[3], alpha - Rand(rng, 0, 1));
    v[2] = step(v[3], beta - Rand(rng, 0, 1));
    v[5] = step(v[4], beta - Rand(rng, 0, 1));
    v[1] = step(v[3], beta - Rand(rng, 0, 1));
    v[6] = step(v[4], beta - Rand(rng, 0, 1));
    v[0] = step(v[1], Rand(rng, 0, 3));
    v[7] = step(v[6], Rand(rng, 0, 3));
  };
  for (int i = 0; i < 16; ++i) {
    int v[8];
    line(v);
    for (int k = 0; k < 8; ++k) a->Block()[i * kStride + k - 4] = static_cast<uint8_t>(v[k]);
    line(v);
    for (int k = 0; k < 8; ++k) a->Block()[(k - 4) * kStride + i] = static_cast<uint8_t>(v[k]);
  }
  // These are the chroma planes of ChromaCb and ChromaCr. Chroma filtering looks at two samples on
  // each side, so just p1, p0, q0 and q1 of a line are written, hence the offset of 2 into v.
  for (uint8_t* plane : {a->pix + 8 * kStride + 16, a->pix + 40 * kStride + 16}) {
    for (int i = 0; i < 8; ++i) {
      int v[8];
      line(v);
      for (int k = 0; k < 4; ++k) plane[i * kStride + k - 2] = static_cast<uint8_t>(v[k + 2]);
      line(v);
      for (int k = 0; k < 4; ++k) plane[(k - 2) * kStride + i] = static_cast<uint8_t>(v[k + 2]);
    }
  }
}
void GenEdge(std::mt19937& rng, int variant, KernelArgs* a) {
  FillPictures(rng, variant, a);
  // The two indices are drawn separately, as alpha and beta have indices of their own in the
  // standard. They start at 16 because the standard's thresholds are 0 below that and nothing
  // would be filtered.
  const int ia = variant == 1 ? 51 : Rand(rng, 16, 51), ib = variant == 1 ? 51 : Rand(rng, 16, 51);
  a->v[0] = kStdAlpha[ia];
  a->v[1] = kStdBeta[ib];
  // tC0 of the standard's table for indexA and a bS of 1..3, or -1 (255: the segment is
  // skipped), or random.
  for (int i = 0; i < 4; ++i) {
    const int pick = static_cast<int>(rng() % 5);
    // One segment in five is skipped with 255, two in five take a real tC0 for the same index as
    // alpha, and the remaining two take any value from 0 to 25, including ones that do not belong
    // to the chosen alpha.
    a->bytes[i] = static_cast<uint8_t>(pick == 0 ? 255 : (pick < 3 ? kStdTc0[ia][Rand(rng, 0, 2)] : Rand(rng, 0, 25)));
  }
  if (variant >= 16) FillThresholdLines(rng, a);
}
// Variants 16 to 23 have the threshold lines drawn over the ordinary pictures.
constexpr int kEdgeVariants = 24;
uint8_t* ChromaCb(KernelArgs* a) { return a->pix + 8 * kStride + 16; }
uint8_t* ChromaCr(KernelArgs* a) { return a->pix + 40 * kStride + 16; }

// One line across an edge (clause 8.7.2.3 / 8.7.2.4): q at q0, step across, bS, tC0.
void RefFilterLine(uint8_t* q, int step, bool chroma, int bs, int alpha, int beta, int tc0) {
  // The samples are read into locals before anything is written, so each output depends on
  // unfiltered values. A line that misses one of the three conditions is left alone entirely.
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
  // Chroma has no use for p2 and q2. They are set to 0 so that the memory is not read, and each
  // later test of ap or aq is guarded by !chroma.
  const int p2 = chroma ? 0 : q[-3 * step], q2 = chroma ? 0 : q[2 * step];
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  if (bs < 4) {
    // In luma each smooth side raises the limit by one; chroma adds one flat. With p1 = p0 = 60,
    // q0 = q1 = 68, tC0 = 1 and both sides smooth, tc is 3 and delta is (32 - 8 + 4) >> 3 = 3, so
    // the edge becomes 63 and 65.
    const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
    const int delta = Clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
    q[-step] = static_cast<uint8_t>(Clip1(p0 + delta));
    q[0] = static_cast<uint8_t>(Clip1(q0 - delta));
    // p1 moves by at most tC0, not tc, towards the mean of p2 and the edge average. It cannot
    // leave the sample range, as it stops on the way to a value between existing samples, so no
    // Clip1 is needed. p0 and q0 here are the unfiltered locals.
    if (!chroma && ap < beta) q[-2 * step] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
    if (!chroma && aq < beta) q[step] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
    return;
  }
  const int p3 = chroma ? 0 : q[-4 * step], q3 = chroma ? 0 : q[3 * step];
  // A large step at the edge is more likely picture content, so the long filter is used just for
  // small ones. For a flat 60 against a flat 68 with alpha 40 the limit is 12, and the line
  // becomes 60 61 62 63 | 65 66 67 68. Otherwise each side changes only its edge sample.
  const bool near = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (!chroma && ap < beta && near) {
    q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  // The q side is decided on its own, so one side may take the long filter while the other takes
  // the short one.
  if (!chroma && aq < beta && near) {
    q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}
// Vertical names the direction of the edge: the samples of one line then lie next to each other in
// a row. The strong kernels take no tC0, as bS 4 does not use one.
template <bool Vertical, bool Strong>
void RunLumaEdge(const KernelObjects& o, KernelArgs* a) {
  if (Strong) (Vertical ? o.deblock->deblock_luma_v_strong : o.deblock->deblock_luma_h_strong)(a->Block(), kStride, a->v[0], a->v[1]);
  else (Vertical ? o.deblock->deblock_luma_v_normal : o.deblock->deblock_luma_h_normal)(a->Block(), kStride, a->v[0], a->v[1], a->bytes);
}
template <bool Vertical, bool Strong>
void RefLumaEdge(KernelArgs* a) {
  // Each tC0 covers four of the 16 lines, and 255 leaves its four lines untouched. The strength
  // passed is 1 for all normal segments, because RefFilterLine only distinguishes 4 from less and
  // the strength is already reflected in tC0.
  for (int i = 0; i < 16; ++i) {
    uint8_t* q = Vertical ? a->Block() + i * kStride : a->Block() + i;
    if (Strong) RefFilterLine(q, Vertical ? 1 : kStride, false, 4, a->v[0], a->v[1], 0);
    else if (a->bytes[i / 4] != 255) RefFilterLine(q, Vertical ? 1 : kStride, false, 1, a->v[0], a->v[1], a->bytes[i / 4]);
  }
}
template <bool Vertical, bool Strong>
void RunChromaEdge(const KernelObjects& o, KernelArgs* a) {
  if (Strong) (Vertical ? o.deblock->deblock_chroma_v_strong : o.deblock->deblock_chroma_h_strong)(ChromaCb(a), ChromaCr(a), kStride, a->v[0], a->v[1]);
  else (Vertical ? o.deblock->deblock_chroma_v_normal : o.deblock->deblock_chroma_h_normal)(ChromaCb(a), ChromaCr(a), kStride, a->v[0], a->v[1], a->bytes);
}
template <bool Vertical, bool Strong>
void RefChromaEdge(KernelArgs* a) {
  // Both planes are filtered in one call with the same thresholds. Eight chroma lines share the
  // four tC0 values, so each one covers two lines.
  for (uint8_t* base : {ChromaCb(a), ChromaCr(a)}) {
    for (int i = 0; i < 8; ++i) {
      uint8_t* q = Vertical ? base + i * kStride : base + i;
      if (Strong) RefFilterLine(q, Vertical ? 1 : kStride, true, 4, a->v[0], a->v[1], 0);
      else if (a->bytes[i / 2] != 255) RefFilterLine(q, Vertical ? 1 : kStride, true, 1, a->v[0], a->v[1], a->bytes[i / 2]);
    }
  }
}

// Boundary strengths of inter blocks (clause 8.7.2.1, P slices).
int kPictureA = 0, kPictureB = 0;  // two reference pictures (only their addresses count)
void GenStrength(std::mt19937& rng, int variant, KernelArgs* a) {
  // The masks have one bit per 4x4 block. Joining two draws with & leaves about a quarter of the
  // bits set, so many edges remain where references and vectors decide. Variant 1 sets all bits
  // and forces strength 2 everywhere; variant 0 has no bits, equal vectors and equal references,
  // so everything is 0.
  a->u[0] = variant == 0 ? 0 : (variant == 1 ? 0xFFFF : static_cast<uint32_t>(rng() & rng() & 0xFFFF));
  a->u[1] = variant == 0 ? 0 : (variant == 1 ? 0xFFFF : static_cast<uint32_t>(rng() & rng() & 0xFFFF));
  // Two vectors scattered by 2 around the same base differ by at most 4, so the limit is just
  // reached; with 6 they differ by up to 12 and exceed it often.
  const int spread = variant < 2 ? 0 : (variant % 3 == 0 ? 2 : 6);
  const hvqMv base{static_cast<int16_t>(Rand(rng, -2000, 2000)), static_cast<int16_t>(Rand(rng, -2000, 2000))};
  for (int i = 0; i < 16; ++i) {
    a->mv_q[i] = {static_cast<int16_t>(base.x + Rand(rng, -spread, spread)), static_cast<int16_t>(base.y + Rand(rng, -spread, spread))};
    a->mv_p[i] = {static_cast<int16_t>(base.x + Rand(rng, -spread, spread)), static_cast<int16_t>(base.y + Rand(rng, -spread, spread))};
  }
  if (variant >= 24) {
    // Differences of exactly 3 and 4 in either component, and beyond 32767.
    static const int kSteps[] = {0, 3, -3, 4, -4};
    for (int i = 0; i < 16; ++i) {
      hvqMv& q = a->mv_q[i];
      hvqMv& p = a->mv_p[i];
      // With q.x = 32767, p.x becomes -32768 and the true difference is 65535. In wrapped 16-bit
      // arithmetic that is -1 and would pass as a small difference, so a kernel has to widen or
      // saturate.
      if (variant >= 28 && rng() % 2) {
        q = {static_cast<int16_t>(rng() % 2 ? 32767 : -32768), static_cast<int16_t>(Rand(rng, -3, 3))};
        p = {static_cast<int16_t>(-1 - q.x), 0};
        continue;
      }
      q = {static_cast<int16_t>(Rand(rng, -2000, 2000)), static_cast<int16_t>(Rand(rng, -2000, 2000))};
      p = {static_cast<int16_t>(q.x + kSteps[rng() % 5]), static_cast<int16_t>(q.y + kSteps[rng() % 5])};
    }
    // Inner edges compare blocks of mv_q with each other: neighbours differ by the steps too.
    for (int i = 1; i < 16; ++i) {
      // About half the blocks after the first are redrawn from their predecessor, which gives
      // exact steps along rows. Their counterparts in mv_p are not adjusted, so for these blocks
      // the steps against mv_p no longer hold.
      if (rng() % 2) a->mv_q[i] = {static_cast<int16_t>(a->mv_q[i - 1].x + kSteps[rng() % 5]), static_cast<int16_t>(a->mv_q[i - 1].y + kSteps[rng() % 5])};
    }
    // Odd variants clear the coefficient masks so that no edge is settled as 2 and the vector
    // thresholds are seen on all of them; even variants keep the random masks.
    a->u[0] &= variant % 2 ? 0u : 0xFFFFu;
    a->u[1] &= variant % 2 ? 0u : 0xFFFFu;
  }
  for (int q = 0; q < 4; ++q) {
    // There is one reference per 8x8 quarter of the macroblock. From variant 2 on about a quarter
    // of them point to the second picture.
    a->ref_q[q] = variant >= 2 && rng() % 4 == 0 ? &kPictureB : &kPictureA;
    a->ref_p[q] = variant >= 2 && rng() % 4 == 0 ? &kPictureB : &kPictureA;
  }
}
// Variants 0 to 23 use vectors scattered round a base, 24 to 27 the exact steps, and 28 to 31 add
// the 16-bit extremes.
constexpr int kStrengthVariants = 32;
int RefBs(uint32_t cq, uint32_t cp, int bq, int bp, const hvqMv* mq, const hvqMv* mp, const void* const* rq,
          const void* const* rp) {
  // The tests run in order of priority: coefficients on either side give 2, then different
  // pictures give 1, then a vector difference of 4 or more, one full sample in quarter units,
  // gives 1.
  if ((cq >> bq & 1) || (cp >> bp & 1)) return 2;
  // Turns a 4x4 block number in raster order into its 8x8 quarter: block 6 is in row 1, column 2
  // and gives 0 * 2 + 1 = 1; block 13 gives 2.
  const int qq = (bq / 8) * 2 + (bq % 4) / 2, qpq = (bp / 8) * 2 + (bp % 4) / 2;
  if (rq[qq] != rp[qpq]) return 1;
  return std::abs(mq[bq].x - mp[bp].x) >= 4 || std::abs(mq[bq].y - mp[bp].y) >= 4 ? 1 : 0;
}
void RunInner16(const KernelObjects& o, KernelArgs* a) { o.deblock->deblock_bs_nnz(a->bytes, a->u[0]); }
void RefInner16(KernelArgs* a) {
  // Direction 0 holds vertical edges, direction 1 horizontal ones, and strengths are stored at dir
  // * 16 + 4 * edge + position. For dir = 1, e = 2, i = 3 blocks 11 and 7 are compared and the
  // result goes to byte 27. Edge 0 is the macroblock border, so its entries stay 0 as
  // CheckKernelRow cleared them.
  for (int dir = 0; dir < 2; ++dir) {
    for (int e = 1; e < 4; ++e) {
      for (int i = 0; i < 4; ++i) {
        const int bq = dir ? 4 * e + i : 4 * i + e, bp = dir ? bq - 4 : bq - 1;
        a->bytes[dir * 16 + 4 * e + i] = (a->u[0] >> bq & 1) || (a->u[0] >> bp & 1) ? 2 : 0;
      }
    }
  }
}
void RunInner(const KernelObjects& o, KernelArgs* a) { o.deblock->deblock_bs_inter(a->bytes, a->u[0], a->mv_q, a->ref_q); }
void RefInner(KernelArgs* a) {
  // Uses the same edge numbering as RefInner16, but goes through RefBs with the current macroblock
  // on both sides, so mv_p and ref_p play no part.
  for (int dir = 0; dir < 2; ++dir) {
    for (int e = 1; e < 4; ++e) {
      for (int i = 0; i < 4; ++i) {
        const int bq = dir ? 4 * e + i : 4 * i + e, bp = dir ? bq - 4 : bq - 1;
        a->bytes[dir * 16 + 4 * e + i] = static_cast<uint8_t>(RefBs(a->u[0], a->u[0], bq, bp, a->mv_q, a->mv_q, a->ref_q, a->ref_q));
      }
    }
  }
}
template <bool Top>
void RunMbEdge(const KernelObjects& o, KernelArgs* a) {
  (Top ? o.deblock->deblock_bs_top_edge : o.deblock->deblock_bs_left_edge)(a->bytes, a->u[0], a->u[1], a->mv_q, a->mv_p, a->ref_q, a->ref_p);
}
template <bool Top>
void RefMbEdge(KernelArgs* a) {
  // Compares the first column or row of the current macroblock with the last one of its neighbour:
  // for the left edge block 4 with block 7, for the top edge block 1 with block 13. Just four
  // strengths are written, one per 4x4 block along the edge.
  for (int i = 0; i < 4; ++i) {
    const int bq = Top ? i : 4 * i, bp = Top ? 12 + i : 4 * i + 3;
    a->bytes[i] = static_cast<uint8_t>(RefBs(a->u[0], a->u[1], bq, bp, a->mv_q, a->mv_p, a->ref_q, a->ref_p));
  }
}

// ---------------------------------------------------------------- the table

#define IP(name) &hvqCIntraPred::name
std::vector<KernelRow> BuildTable() {
  // A row pairs the slot with its reference through template arguments, and nothing checks that
  // the two agree except the comparison itself. The slot name is used for messages, so it has to
  // be kept in step with the member pointer by hand.
  std::vector<KernelRow> t;
  const int iv = kIntraVariants;
  // The generator defaults to GenIntra; the filter and plane slots need their own and pass it as
  // the last argument.
  auto intra = [&](const char* slot, void (*run)(const KernelObjects&, KernelArgs*), void (*ref)(KernelArgs*),
                   void (*gen)(std::mt19937&, int, KernelArgs*) = GenIntra) {
    t.push_back({"hvqCIntraPred", slot, iv, gen, run, ref});
  };
  // The second argument of RefBlock is the prediction mode in the numbering of RefNxN, so 3 to 8
  // are the six diagonal modes. The runner differs from slot to slot because the kernels take
  // different sets of neighbours.
  intra("intra4x4_ddl", RunTopAvail<IP(intra4x4_ddl)>, RefBlock<4, 3>);
  intra("intra4x4_ddr", RunDiag<IP(intra4x4_ddr)>, RefBlock<4, 4>);
  intra("intra4x4_vr", RunDiag<IP(intra4x4_vr)>, RefBlock<4, 5>);
  intra("intra4x4_hd", RunDiag<IP(intra4x4_hd)>, RefBlock<4, 6>);
  intra("intra4x4_vl", RunTopAvail<IP(intra4x4_vl)>, RefBlock<4, 7>);
  intra("intra4x4_hu", RunLeft<IP(intra4x4_hu)>, RefBlock<4, 8>);
  intra("intra8x8_v", RunRowSource, RefRowSource);
  // The layout has to match what the kernel expects in scratch: left-only modes use kLeft8, modes
  // that need the top-right kTopRight16, and those that run round the corner kAll17.
  intra("intra8x8_h", RunScratch<IP(intra8x8_h)>, RefScratch<1, kLeft8>);
  intra("intra8x8_dc", RunScratch<IP(intra8x8_dc)>, RefScratch<2, kLeftTop16>);
  intra("intra8x8_ddl", RunScratch<IP(intra8x8_ddl)>, RefScratch<3, kTopRight16>);
  intra("intra8x8_ddr", RunScratch<IP(intra8x8_ddr)>, RefScratch<4, kAll17>);
  intra("intra8x8_vr", RunScratch<IP(intra8x8_vr)>, RefScratch<5, kAll17>);
  intra("intra8x8_hd", RunScratch<IP(intra8x8_hd)>, RefScratch<6, kAll17>);
  intra("intra8x8_vl", RunScratch<IP(intra8x8_vl)>, RefScratch<7, kTopRight16>);
  intra("intra8x8_hu", RunScratch<IP(intra8x8_hu)>, RefScratch<8, kLeft8>);
  intra("intra8x8_dc_left", RunScratch<IP(intra8x8_dc_left)>, RefScratch<9, kLeft8>);
  intra("intra8x8_dc_top", RunScratch<IP(intra8x8_dc_top)>, RefScratch<10, kTop8>);
  intra("intra8x8_filter_top", RunFilter<IP(intra8x8_filter_top)>, RefFilter<kTop8>, GenFilter<kTop8>);
  intra("intra8x8_filter_left", RunFilter<IP(intra8x8_filter_left)>, RefFilter<kLeft8>, GenFilter<kLeft8>);
  intra("intra8x8_filter_top16", RunFilter<IP(intra8x8_filter_top16)>, RefFilter<kTopRight16>, GenFilter<kTopRight16>);
  intra("intra8x8_filter_left_top", RunFilter<IP(intra8x8_filter_left_top)>, RefFilter<kLeftTop16>, GenFilter<kLeftTop16>);
  intra("intra8x8_filter_edge", RunFilter<IP(intra8x8_filter_edge)>, RefFilter<kAll17>, GenFilter<kAll17>);
  intra("intra8x8_dc_128", RunFill<IP(intra8x8_dc_128)>, RefBlock<8, 11>);
  intra("intra4x4_v", RunTop<IP(intra4x4_v)>, RefBlock<4, 0>);
  intra("intra16x16_v", RunTop<IP(intra16x16_v)>, RefBlock<16, 0>);
  // For chroma the mode is in the codec's own numbering, where 2 is vertical, 1 horizontal and 0
  // DC; RefLarge converts it.
  intra("intra_chroma_v", RunTop<IP(intra_chroma_v)>, RefBlock<2, 2>);
  intra("intra4x4_h", RunLeft<IP(intra4x4_h)>, RefBlock<4, 1>);
  intra("intra16x16_h", RunLeft<IP(intra16x16_h)>, RefBlock<16, 1>);
  intra("intra_chroma_h", RunLeft<IP(intra_chroma_h)>, RefBlock<2, 1>);
  // The plane kernels receive a ready start value and two gradients, so RefPlane is the reference
  // here and no neighbours are involved.
  intra("intra16x16_plane", RunPlane<IP(intra16x16_plane)>, RefPlane<16>, GenPlane);
  intra("intra_chroma_plane", RunPlane<IP(intra_chroma_plane)>, RefPlane<8>, GenPlane);
  intra("intra4x4_dc", RunDc<IP(intra4x4_dc)>, RefBlock<4, 2>);
  intra("intra16x16_dc", RunDc<IP(intra16x16_dc)>, RefBlock<16, 2>);
  intra("intra_chroma_dc", RunDc<IP(intra_chroma_dc)>, RefBlock<2, 0>);
  intra("intra4x4_dc_left", RunLeft<IP(intra4x4_dc_left)>, RefBlock<4, 9>);
  intra("intra16x16_dc_left", RunLeft<IP(intra16x16_dc_left)>, RefBlock<16, 4>);
  intra("intra_chroma_dc_left", RunLeft<IP(intra_chroma_dc_left)>, RefBlock<2, 4>);
  intra("intra4x4_dc_top", RunTop<IP(intra4x4_dc_top)>, RefBlock<4, 10>);
  intra("intra16x16_dc_top", RunTop<IP(intra16x16_dc_top)>, RefBlock<16, 5>);
  intra("intra_chroma_dc_top", RunTop<IP(intra_chroma_dc_top)>, RefBlock<2, 5>);
  intra("intra4x4_dc_128", RunFill<IP(intra4x4_dc_128)>, RefBlock<4, 11>);
  intra("intra16x16_dc_128", RunFill<IP(intra16x16_dc_128)>, RefBlock<16, 6>);
  intra("intra_chroma_dc_128", RunFill<IP(intra_chroma_dc_128)>, RefBlock<2, 6>);

  using IPo = hvqCInterPolate;
  const int nv = kInterVariants;
  auto inter = [&](const char* slot, void (*gen)(std::mt19937&, int, KernelArgs*),
                   void (*run)(const KernelObjects&, KernelArgs*), void (*ref)(KernelArgs*)) {
    t.push_back({"hvqCInterPolate", slot, nv, gen, run, ref});
  };
  inter("mc_avg_w4", GenInter<4>, RunBlock<&IPo::mc_avg_w4>, RefAvg<4>);
  inter("mc_avg_w8", GenInter<8>, RunBlock<&IPo::mc_avg_w8>, RefAvg<8>);
  inter("mc_avg_w16", GenInter<16>, RunBlock<&IPo::mc_avg_w16>, RefAvg<16>);
  // A copy is the luma reference at position (0, 0). The other arguments are quarter positions, so
  // 2 means a half sample: (2, 0) is horizontal, (0, 2) vertical and (2, 2) the centre.
  inter("mc_copy_w4", GenInter<4>, RunBlock<&IPo::mc_copy_w4>, RefLuma<4, 0, 0>);
  inter("mc_copy_w8", GenInter<8>, RunBlock<&IPo::mc_copy_w8>, RefLuma<8, 0, 0>);
  inter("mc_copy_w16", GenInter<16>, RunBlock<&IPo::mc_copy_w16>, RefLuma<16, 0, 0>);
  inter("mc_luma_h_w4", GenInter<4>, RunBlock<&IPo::mc_luma_h_w4>, RefLuma<4, 2, 0>);
  inter("mc_luma_h_w8", GenInter<8>, RunBlock<&IPo::mc_luma_h_w8>, RefLuma<8, 2, 0>);
  inter("mc_luma_h_w9", GenInter<9>, RunBlock<&IPo::mc_luma_h_w9>, RefLuma<9, 2, 0>);
  inter("mc_luma_h_w16", GenInter<16>, RunBlock<&IPo::mc_luma_h_w16>, RefLuma<16, 2, 0>);
  inter("mc_luma_h_w17", GenInter<17>, RunBlock<&IPo::mc_luma_h_w17>, RefLuma<17, 2, 0>);
  inter("mc_luma_v_w4", GenInter<4>, RunBlock<&IPo::mc_luma_v_w4>, RefLuma<4, 0, 2>);
  inter("mc_luma_v_w8", GenInter<8>, RunBlock<&IPo::mc_luma_v_w8>, RefLuma<8, 0, 2>);
  inter("mc_luma_v_w16", GenInter<16>, RunBlock<&IPo::mc_luma_v_w16>, RefLuma<16, 0, 2>);
  inter("mc_luma_hv_w4", GenInter<4>, RunTwoPass<&IPo::mc_luma_hv_w4>, RefLuma<4, 2, 2>);
  inter("mc_luma_hv_w8", GenInter<8>, RunTwoPass<&IPo::mc_luma_hv_w8>, RefLuma<8, 2, 2>);
  inter("mc_luma_hv_w9", GenInter<9>, RunTwoPass<&IPo::mc_luma_hv_w9>, RefLuma<9, 2, 2>);
  inter("mc_luma_hv_w16", GenInter<16>, RunTwoPass<&IPo::mc_luma_hv_w16>, RefLuma<16, 2, 2>);
  inter("mc_luma_hv_w17", GenInter<17>, RunTwoPass<&IPo::mc_luma_hv_w17>, RefLuma<17, 2, 2>);
  // The slots i, k, f and q average the centre sample with a half-sample neighbour. Their
  // positions are i (1, 2), k (3, 2), f (2, 1) and q (2, 3), matching cases 9, 11, 6 and 14 of
  // RefLumaSample.
  inter("mc_luma_i_w4", GenInter<4>, RunTwoPass<&IPo::mc_luma_i_w4>, RefLuma<4, 1, 2>);
  inter("mc_luma_k_w4", GenInter<4>, RunTwoPass<&IPo::mc_luma_k_w4>, RefLuma<4, 3, 2>);
  inter("mc_luma_i_w8", GenInter<8>, RunTwoPass<&IPo::mc_luma_i_w8>, RefLuma<8, 1, 2>);
  inter("mc_luma_k_w8", GenInter<8>, RunTwoPass<&IPo::mc_luma_k_w8>, RefLuma<8, 3, 2>);
  inter("mc_luma_i_w16", GenInter<16>, RunTwoPass<&IPo::mc_luma_i_w16>, RefLuma<16, 1, 2>);
  inter("mc_luma_k_w16", GenInter<16>, RunTwoPass<&IPo::mc_luma_k_w16>, RefLuma<16, 3, 2>);
  inter("mc_luma_f_w4", GenInter<4>, RunTwoPass<&IPo::mc_luma_f_w4>, RefLuma<4, 2, 1>);
  inter("mc_luma_q_w4", GenInter<4>, RunTwoPass<&IPo::mc_luma_q_w4>, RefLuma<4, 2, 3>);
  inter("mc_luma_f_w8", GenInter<8>, RunTwoPass<&IPo::mc_luma_f_w8>, RefLuma<8, 2, 1>);
  inter("mc_luma_q_w8", GenInter<8>, RunTwoPass<&IPo::mc_luma_q_w8>, RefLuma<8, 2, 3>);
  inter("mc_luma_f_w16", GenInter<16>, RunTwoPass<&IPo::mc_luma_f_w16>, RefLuma<16, 2, 1>);
  inter("mc_luma_q_w16", GenInter<16>, RunTwoPass<&IPo::mc_luma_q_w16>, RefLuma<16, 2, 3>);
  inter("mc_chroma_h_w4", GenChroma<4>, RunChroma<4, 0>, RefChroma<4, 0>);
  inter("mc_chroma_h_w8", GenChroma<8>, RunChroma<8, 0>, RefChroma<8, 0>);
  inter("mc_chroma_v_w4", GenChroma<4>, RunChroma<4, 1>, RefChroma<4, 1>);
  inter("mc_chroma_v_w8", GenChroma<8>, RunChroma<8, 1>, RefChroma<8, 1>);
  inter("mc_chroma_hv_w4", GenChroma<4>, RunChroma<4, 2>, RefChroma<4, 2>);
  inter("mc_chroma_hv_w8", GenChroma<8>, RunChroma<8, 2>, RefChroma<8, 2>);

  // SumBlock leaves the pictures alone and is judged by its return value; ScaleBlock writes into
  // the source picture, so its result is found in src rather than pix.
  t.push_back({"hvqCWeightedPredict", "SumBlock", nv, GenBlockSize, RunSum, RefSum});
  t.push_back({"hvqCWeightedPredict", "ScaleBlock", nv, GenBlockSize, RunScaleBlock, RefScaleBlock});
  t.push_back({"hvqCWeightedPredict", "WeightW4", nv, GenWeight<4>, RunWeight<4>, RefWeight<4>});
  t.push_back({"hvqCWeightedPredict", "WeightW8", nv, GenWeight<8>, RunWeight<8>, RefWeight<8>});
  t.push_back({"hvqCWeightedPredict", "WeightW16", nv, GenWeight<16>, RunWeight<16>, RefWeight<16>});

  using R = hvqCReconstruction;
  using Q = hvqCReconstructionQm;
  const int rv = kReconVariants;
  // The object name is a parameter because this group fills two objects, the base reconstruction
  // and the one for scaling matrices.
  auto recon = [&](const char* object, const char* slot, void (*gen)(std::mt19937&, int, KernelArgs*),
                   void (*run)(const KernelObjects&, KernelArgs*), void (*ref)(KernelArgs*)) {
    t.push_back({object, slot, rv, gen, run, ref});
  };
  const char* r = "hvqCReconstruction";
  const char* q = "hvqCReconstructionQm";
  recon(r, "recon_add_dc_4x4", GenRecon, RunAddDc, RefAddDc);
  recon(r, "recon_add_pattern_bias_4x4", GenPattern, RunPattern<true>, RefPattern<true>);
  recon(r, "recon_add_pattern_4x4", GenPattern, RunPattern<false>, RefPattern<false>);
  recon(r, "recon_idct4x4_add", GenRecon, RunIdct4, RefIdct4);
  recon(r, "recon_idct4x4_add_quad", GenRecon, RunIdct4Quad, RefIdct4Quad);
  recon(r, "recon_add_dc_quad", GenRecon, RunAddDcQuad, RefAddDcQuad);
  recon(r, "recon_idct8x8_add", GenRecon, RunIdct8, RefIdct8);
  // The arguments of RefDequant are the right shift, the left shift, the number of coefficients
  // and the table length. <0, 0, 64, 16> is four blocks multiplied by one shared table, and <2, 0,
  // 64, 64> an 8x8 block with rounding by 2 bits.
  recon(r, "dequant4x4_mul", GenDequant, RunDequant<&R::dequant4x4_mul, false>, RefDequant<0, 0, 16, 16>);
  recon(r, "dequant4x4_mul_quad", GenDequant, RunDequant<&R::dequant4x4_mul_quad, false>, RefDequant<0, 0, 64, 16>);
  recon(r, "dequant8x8_round2", GenDequant, RunDequant<&R::dequant8x8_round2, false>, RefDequant<2, 0, 64, 64>);
  recon(r, "dequant_dc4x4_round2", GenDcTransform, RunDcTransform<&R::dequant_dc4x4_round2, false>, RefLumaDc<2>);
  recon(r, "dequant_dc4x4_mul", GenDcTransform, RunDcTransform<&R::dequant_dc4x4_mul, false>, RefLumaDc<0>);
  recon(r, "fill_signed_level", GenLevelFill, RunLevelFill<false>, RefLevelFill<false>);
  recon(r, "fill_signed_level_bias", GenLevelFill, RunLevelFill<true>, RefLevelFill<true>);
  recon(r, "dequant_dc2x2_shift1", GenDcTransform, RunDcTransform<&R::dequant_dc2x2_shift1, false>, RefChromaDc<1>);
  recon(r, "dequant_dc2x2_mul", GenDcTransform, RunDcTransform<&R::dequant_dc2x2_mul, false>, RefChromaDc<0>);
  // The last template argument of the runner is true from here on, which sends the call through
  // o.qm. Slots ending in _copy use the same reference as their counterpart in the base object.
  recon(q, "dequant4x4_qm_round4", GenDequant, RunDequant<&Q::dequant4x4_qm_round4, true>, RefDequant<4, 0, 16, 16>);
  recon(q, "dequant4x4_mul_copy", GenDequant, RunDequant<&Q::dequant4x4_mul_copy, true>, RefDequant<0, 0, 16, 16>);
  recon(q, "dequant4x4_qm_shl4", GenDequant, RunDequant<&Q::dequant4x4_qm_shl4, true>, RefDequant<0, 4, 16, 16>);
  recon(q, "dequant4x4_qm_round4_quad", GenDequant, RunDequant<&Q::dequant4x4_qm_round4_quad, true>,
        RefDequant<4, 0, 64, 16>);
  recon(q, "dequant4x4_mul_quad_copy", GenDequant, RunDequant<&Q::dequant4x4_mul_quad_copy, true>,
        RefDequant<0, 0, 64, 16>);
  recon(q, "dequant4x4_qm_shl4_quad", GenDequant, RunDequant<&Q::dequant4x4_qm_shl4_quad, true>,
        RefDequant<0, 4, 64, 16>);
  recon(q, "dequant8x8_qm_round6", GenDequant, RunDequant<&Q::dequant8x8_qm_round6, true>, RefDequant<6, 0, 64, 64>);
  recon(q, "dequant8x8_qm_round3", GenDequant, RunDequant<&Q::dequant8x8_qm_round3, true>, RefDequant<3, 0, 64, 64>);
  recon(q, "dequant8x8_qm_mul", GenDequant, RunDequant<&Q::dequant8x8_qm_mul, true>, RefDequant<0, 0, 64, 64>);
  recon(q, "dequant_dc4x4_round6", GenDcTransform, RunDcTransform<&Q::dequant_dc4x4_round6, true>, RefLumaDc<6>);
  recon(q, "dequant_dc4x4_round2_copy", GenDcTransform, RunDcTransform<&Q::dequant_dc4x4_round2_copy, true>,
        RefLumaDc<2>);
  recon(q, "dequant_dc4x4_mul_copy", GenDcTransform, RunDcTransform<&Q::dequant_dc4x4_mul_copy, true>, RefLumaDc<0>);
  recon(q, "dequant_dc2x2_shift5", GenDcTransform, RunDcTransform<&Q::dequant_dc2x2_shift5, true>, RefChromaDc<5>);
  recon(q, "dequant_dc2x2_shift1_copy", GenDcTransform, RunDcTransform<&Q::dequant_dc2x2_shift1_copy, true>,
        RefChromaDc<1>);
  recon(q, "dequant_dc2x2_mul_copy", GenDcTransform, RunDcTransform<&Q::dequant_dc2x2_mul_copy, true>,
        RefChromaDc<0>);

  const char* d = "hvqCDeblock";
  // The strength slots share one generator and the edge filters another, so each group uses its
  // own number of variants.
  t.push_back({d, "deblock_bs_nnz", kStrengthVariants, GenStrength, RunInner16, RefInner16});
  t.push_back({d, "deblock_bs_inter", kStrengthVariants, GenStrength, RunInner, RefInner});
  t.push_back({d, "deblock_luma_v_strong", kEdgeVariants, GenEdge, RunLumaEdge<true, true>, RefLumaEdge<true, true>});
  t.push_back({d, "deblock_luma_h_strong", kEdgeVariants, GenEdge, RunLumaEdge<false, true>, RefLumaEdge<false, true>});
  t.push_back({d, "deblock_luma_v_normal", kEdgeVariants, GenEdge, RunLumaEdge<true, false>, RefLumaEdge<true, false>});
  t.push_back({d, "deblock_luma_h_normal", kEdgeVariants, GenEdge, RunLumaEdge<false, false>, RefLumaEdge<false, false>});
  t.push_back({d, "deblock_chroma_v_strong", kEdgeVariants, GenEdge, RunChromaEdge<true, true>, RefChromaEdge<true, true>});
  t.push_back({d, "deblock_chroma_h_strong", kEdgeVariants, GenEdge, RunChromaEdge<false, true>, RefChromaEdge<false, true>});
  t.push_back({d, "deblock_chroma_v_normal", kEdgeVariants, GenEdge, RunChromaEdge<true, false>, RefChromaEdge<true, false>});
  t.push_back({d, "deblock_chroma_h_normal", kEdgeVariants, GenEdge, RunChromaEdge<false, false>, RefChromaEdge<false, false>});
  t.push_back({d, "deblock_bs_left_edge", kStrengthVariants, GenStrength, RunMbEdge<false>, RefMbEdge<false>});
  t.push_back({d, "deblock_bs_top_edge", kStrengthVariants, GenStrength, RunMbEdge<true>, RefMbEdge<true>});
  return t;
}
#undef IP

std::string Describe(const KernelArgs& got, const KernelArgs& want) {
  // Comparing raw bytes, padding included, works because both structs were cleared and then copied
  // from each other before the two runs.
  if (std::memcmp(&got, &want, sizeof(KernelArgs)) == 0) return {};
  const auto* g = reinterpret_cast<const uint8_t*>(&got);
  const auto* w = reinterpret_cast<const uint8_t*>(&want);
  for (size_t i = 0; i < sizeof(KernelArgs); ++i) {
    if (g[i] == w[i]) continue;
    std::ostringstream s;
    // Only the first differing byte is reported. In the two pictures it is turned into coordinates
    // of the whole plane, so the block under test starts at x = 16, y = 16, not at the origin.
    const size_t pix = offsetof(KernelArgs, pix), src = offsetof(KernelArgs, src);
    if (i >= pix && i < pix + sizeof(got.pix)) {
      s << "pix x=" << (i - pix) % kStride << " y=" << (i - pix) / kStride;
    } else if (i >= src && i < src + sizeof(got.src)) {
      s << "src x=" << (i - src) % kStride << " y=" << (i - src) / kStride;
    } else {
      struct Field {
        const char* name;
        size_t at, size;
      } fields[] = {{"scratch", offsetof(KernelArgs, scratch), sizeof(got.scratch)},
                    {"coefs", offsetof(KernelArgs, coefs), sizeof(got.coefs)},
                    {"out16", offsetof(KernelArgs, out16), sizeof(got.out16)},
                    {"bytes", offsetof(KernelArgs, bytes), sizeof(got.bytes)},
                    {"result", offsetof(KernelArgs, result), sizeof(got.result)}};
      s << "byte " << i << " of the arguments";
      // The position inside a field is counted in bytes: in an array of 16-bit values, byte 6
      // belongs to element 3. A difference in a field that is not listed shows up with its offset
      // in the struct alone.
      for (const Field& f : fields) {
        if (i >= f.at && i < f.at + f.size) s << " (" << f.name << " byte " << i - f.at << ")";
      }
    }
    s << ": got " << int{g[i]} << ", want " << int{w[i]};
    return s.str();
  }
  return {};
}

}  // namespace

namespace {
template <typename F>
const void* FnPtr(F f) {
  // Drops the signature, so that slots of different function types fit into one table and can be
  // compared as plain addresses.
  return reinterpret_cast<const void*>(f);
}
using SlotOf = const void* (*)(const KernelObjects&);
// The lambda captures nothing and therefore converts to the plain function pointer SlotOf. The
// member is read when the lambda is called, so the table itself needs no kernel objects.
#define SLOT(expr) [](const KernelObjects& s) { return FnPtr(s.expr); }

// Records for every slot its plain C++ function and the vector versions with the flag each one
// needs, listed from the lowest level to the highest. Without the x86 kernels the table is empty.
// A kernel added to a factory needs an entry here too.
std::vector<SlotChoice> BuildSlotChoices() {
  std::vector<SlotChoice> t;
#if HVQ_X86_KERNELS
  using namespace ns_avc;
  constexpr uint32_t S2 = ns_util::kCpuSse2, A2 = ns_util::kCpuAvx2;
  const char* object = "";
  // The lambda captures object by reference and reads it at each call, so object has to be set
  // before the entries of its group are added.
  auto add = [&](const char* name, SlotOf get, const void* plain,
                 std::vector<std::pair<uint32_t, const void*>> sets) {
    t.push_back({object, name, get, plain, std::move(sets)});
  };
  // Intra prediction: SSE2, then SSSE3, then SSE4.1; seven slots stay plain.
  constexpr uint32_t S3 = ns_util::kCpuSsse3, S41 = ns_util::kCpuSse41;
  object = "hvqCIntraPred";
  add("intra4x4_ddl", SLOT(intra->intra4x4_ddl), FnPtr(intra4x4_ddl_c), {{S2, FnPtr(intra4x4_ddl_sse2)}});
  // Functions with the suffix _mmx are listed under the SSE2 flag, so they belong to the SSE2
  // level and a machine word with MMX alone does not select them.
  add("intra4x4_ddr", SLOT(intra->intra4x4_ddr), FnPtr(intra4x4_ddr_c), {{S2, FnPtr(intra4x4_ddr_mmx)}, {S3, FnPtr(intra4x4_ddr_ssse3)}});
  add("intra4x4_vr", SLOT(intra->intra4x4_vr), FnPtr(intra4x4_vr_c), {{S2, FnPtr(intra4x4_vr_mmx)}, {S3, FnPtr(intra4x4_vr_ssse3)}});
  add("intra4x4_hd", SLOT(intra->intra4x4_hd), FnPtr(intra4x4_hd_c), {{S2, FnPtr(intra4x4_hd_mmx)}, {S3, FnPtr(intra4x4_hd_ssse3)}});
  add("intra4x4_vl", SLOT(intra->intra4x4_vl), FnPtr(intra4x4_vl_c), {{S2, FnPtr(intra4x4_vl_sse2)}});
  add("intra4x4_hu", SLOT(intra->intra4x4_hu), FnPtr(intra4x4_hu_c), {{S2, FnPtr(intra4x4_hu_mmx)}});
  // An empty list means that the plain function is expected at every level.
  add("intra8x8_v", SLOT(intra->intra8x8_v), FnPtr(intra_copy8_c), {});
  add("intra8x8_h", SLOT(intra->intra8x8_h), FnPtr(intra8x8_h_c), {{S2, FnPtr(intra8x8_h_sse2)}});
  add("intra8x8_dc", SLOT(intra->intra8x8_dc), FnPtr(intra8x8_dc_c), {{S2, FnPtr(intra8x8_dc_sse2)}});
  add("intra8x8_ddl", SLOT(intra->intra8x8_ddl), FnPtr(intra8x8_ddl_c), {{S2, FnPtr(intra8x8_ddl_sse2)}});
  add("intra8x8_ddr", SLOT(intra->intra8x8_ddr), FnPtr(intra8x8_ddr_c), {{S2, FnPtr(intra8x8_ddr_sse2)}});
  add("intra8x8_vr", SLOT(intra->intra8x8_vr), FnPtr(intra8x8_vr_c), {{S2, FnPtr(intra8x8_vr_sse2)}});
  add("intra8x8_hd", SLOT(intra->intra8x8_hd), FnPtr(intra8x8_hd_c), {{S2, FnPtr(intra8x8_hd_sse2)}});
  add("intra8x8_vl", SLOT(intra->intra8x8_vl), FnPtr(intra8x8_vl_c), {{S2, FnPtr(intra8x8_vl_sse2)}});
  add("intra8x8_hu", SLOT(intra->intra8x8_hu), FnPtr(intra8x8_hu_c), {{S2, FnPtr(intra8x8_hu_sse2)}});
  // The left and the top version share one function: in both layouts the eight samples to be
  // averaged come first in scratch.
  add("intra8x8_dc_left", SLOT(intra->intra8x8_dc_left), FnPtr(intra8x8_dc_one_c), {{S2, FnPtr(intra8x8_dc_one_sse2)}});
  add("intra8x8_dc_top", SLOT(intra->intra8x8_dc_top), FnPtr(intra8x8_dc_one_c), {{S2, FnPtr(intra8x8_dc_one_sse2)}});
  add("intra8x8_filter_top", SLOT(intra->intra8x8_filter_top), FnPtr(intra8x8_filter_top_c), {{S2, FnPtr(intra8x8_filter_top_sse2)}});
  add("intra8x8_filter_left", SLOT(intra->intra8x8_filter_left), FnPtr(intra8x8_filter_left_c), {{S2, FnPtr(intra8x8_filter_left_sse2)}});
  add("intra8x8_filter_top16", SLOT(intra->intra8x8_filter_top16), FnPtr(intra8x8_filter_top16_c), {{S2, FnPtr(intra8x8_filter_top16_sse2)}, {S41, FnPtr(intra8x8_filter_top16_sse41)}});
  add("intra8x8_filter_left_top", SLOT(intra->intra8x8_filter_left_top), FnPtr(intra8x8_filter_left_top_c), {{S2, FnPtr(intra8x8_filter_left_top_sse2)}});
  add("intra8x8_filter_edge", SLOT(intra->intra8x8_filter_edge), FnPtr(intra8x8_filter_edge_c), {{S2, FnPtr(intra8x8_filter_edge_sse2)}});
  // The plain fill is shared with intra_chroma_dc_128 further down, while the SSE2 versions of the
  // two slots are separate functions.
  add("intra8x8_dc_128", SLOT(intra->intra8x8_dc_128), FnPtr(intra_dc128_8x8_c), {{S2, FnPtr(intra8x8_dc_128_sse2)}});
  add("intra4x4_v", SLOT(intra->intra4x4_v), FnPtr(intra4x4_v_c), {});
  add("intra16x16_v", SLOT(intra->intra16x16_v), FnPtr(intra16x16_v_c), {{S2, FnPtr(intra16x16_v_sse2)}});
  add("intra_chroma_v", SLOT(intra->intra_chroma_v), FnPtr(intra_copy8_c), {{S2, FnPtr(intra_chroma_v_mmx)}});
  add("intra4x4_h", SLOT(intra->intra4x4_h), FnPtr(intra4x4_h_c), {});
  add("intra16x16_h", SLOT(intra->intra16x16_h), FnPtr(intra16x16_h_c), {{S2, FnPtr(intra16x16_h_sse2)}, {S3, FnPtr(intra16x16_h_ssse3)}});
  add("intra_chroma_h", SLOT(intra->intra_chroma_h), FnPtr(intra_chroma_h_c), {{S2, FnPtr(intra_chroma_h_mmx)}, {S3, FnPtr(intra_chroma_h_ssse3)}});
  add("intra16x16_plane", SLOT(intra->intra16x16_plane), FnPtr(intra16x16_plane_c), {{S2, FnPtr(intra16x16_plane_sse2)}});
  add("intra_chroma_plane", SLOT(intra->intra_chroma_plane), FnPtr(intra_chroma_plane_c), {{S2, FnPtr(intra_chroma_plane_sse2)}});
  add("intra4x4_dc", SLOT(intra->intra4x4_dc), FnPtr(intra4x4_dc_c), {});
  add("intra16x16_dc", SLOT(intra->intra16x16_dc), FnPtr(intra16x16_dc_c), {{S2, FnPtr(intra16x16_dc_sse2)}});
  add("intra_chroma_dc", SLOT(intra->intra_chroma_dc), FnPtr(intra_chroma_dc_c), {{S2, FnPtr(intra_chroma_dc_mmx)}});
  add("intra4x4_dc_left", SLOT(intra->intra4x4_dc_left), FnPtr(intra4x4_dc_left_c), {});
  add("intra16x16_dc_left", SLOT(intra->intra16x16_dc_left), FnPtr(intra16x16_dc_left_c), {{S2, FnPtr(intra16x16_dc_left_sse2)}});
  add("intra_chroma_dc_left", SLOT(intra->intra_chroma_dc_left), FnPtr(intra_chroma_dc_left_c), {{S2, FnPtr(intra_chroma_dc_left_mmx)}});
  add("intra4x4_dc_top", SLOT(intra->intra4x4_dc_top), FnPtr(intra4x4_dc_top_c), {});
  add("intra16x16_dc_top", SLOT(intra->intra16x16_dc_top), FnPtr(intra16x16_dc_top_c), {{S2, FnPtr(intra16x16_dc_top_sse2)}});
  add("intra_chroma_dc_top", SLOT(intra->intra_chroma_dc_top), FnPtr(intra_chroma_dc_top_c), {{S2, FnPtr(intra_chroma_dc_top_mmx)}});
  add("intra4x4_dc_128", SLOT(intra->intra4x4_dc_128), FnPtr(intra4x4_dc_128_c), {});
  add("intra16x16_dc_128", SLOT(intra->intra16x16_dc_128), FnPtr(intra16x16_dc_128_c), {{S2, FnPtr(intra16x16_dc_128_sse2)}});
  add("intra_chroma_dc_128", SLOT(intra->intra_chroma_dc_128), FnPtr(intra_dc128_8x8_c), {{S2, FnPtr(intra_chroma_dc_128_mmx)}});
  // Interpolation: SSE2, then AVX2.
  object = "hvqCInterPolate";
  add("mc_avg_w4", SLOT(inter->mc_avg_w4), FnPtr(mc_avg_w4_c), {{S2, FnPtr(mc_avg_w4_sse2)}});
  add("mc_avg_w8", SLOT(inter->mc_avg_w8), FnPtr(mc_avg_w8_c), {{S2, FnPtr(mc_avg_w8_sse2)}});
  add("mc_avg_w16", SLOT(inter->mc_avg_w16), FnPtr(mc_avg_w16_c), {{S2, FnPtr(mc_avg_w16_sse2)}});
  add("mc_copy_w4", SLOT(inter->mc_copy_w4), FnPtr(mc_copy_w4_c), {{S2, FnPtr(mc_copy_w4_sse2)}});
  add("mc_copy_w8", SLOT(inter->mc_copy_w8), FnPtr(mc_copy_w8_c), {{S2, FnPtr(mc_copy_w8_sse2)}});
  add("mc_copy_w16", SLOT(inter->mc_copy_w16), FnPtr(mc_copy_w16_c), {{S2, FnPtr(mc_copy_w16_sse2)}});
  // The plain versions are instances of one template per width. At width 4 the luma filters stop
  // at SSE2, whereas the chroma filters have AVX2 versions for both widths.
  add("mc_luma_h_w4", SLOT(inter->mc_luma_h_w4), FnPtr(mc_luma_h_c<4>), {{S2, FnPtr(mc_luma_h_w4_sse2)}});
  add("mc_luma_h_w8", SLOT(inter->mc_luma_h_w8), FnPtr(mc_luma_h_c<8>), {{S2, FnPtr(mc_luma_h_w8_sse2)}, {A2, FnPtr(mc_luma_h_w8_avx2)}});
  add("mc_luma_h_w9", SLOT(inter->mc_luma_h_w9), FnPtr(mc_luma_h_c<9>), {{S2, FnPtr(mc_luma_h_w9_sse2)}, {A2, FnPtr(mc_luma_h_w9_avx2)}});
  add("mc_luma_h_w16", SLOT(inter->mc_luma_h_w16), FnPtr(mc_luma_h_c<16>), {{S2, FnPtr(mc_luma_h_w16_sse2)}, {A2, FnPtr(mc_luma_h_w16_avx2)}});
  add("mc_luma_h_w17", SLOT(inter->mc_luma_h_w17), FnPtr(mc_luma_h_c<17>), {{S2, FnPtr(mc_luma_h_w17_sse2)}, {A2, FnPtr(mc_luma_h_w17_avx2)}});
  add("mc_luma_v_w4", SLOT(inter->mc_luma_v_w4), FnPtr(mc_luma_v_c<4>), {{S2, FnPtr(mc_luma_v_w4_sse2)}});
  add("mc_luma_v_w8", SLOT(inter->mc_luma_v_w8), FnPtr(mc_luma_v_c<8>), {{S2, FnPtr(mc_luma_v_w8_sse2)}, {A2, FnPtr(mc_luma_v_w8_avx2)}});
  add("mc_luma_v_w16", SLOT(inter->mc_luma_v_w16), FnPtr(mc_luma_v_c<16>), {{S2, FnPtr(mc_luma_v_w16_sse2)}, {A2, FnPtr(mc_luma_v_w16_avx2)}});
  add("mc_luma_hv_w4", SLOT(inter->mc_luma_hv_w4), FnPtr(mc_luma_hv_c<4>), {{S2, FnPtr(mc_luma_hv_w4_sse2)}});
  add("mc_luma_hv_w8", SLOT(inter->mc_luma_hv_w8), FnPtr(mc_luma_hv_c<8>), {{S2, FnPtr(mc_luma_hv_w8_sse2)}, {A2, FnPtr(mc_luma_hv_w8_avx2)}});
  add("mc_luma_hv_w9", SLOT(inter->mc_luma_hv_w9), FnPtr(mc_luma_hv_c<9>), {{S2, FnPtr(mc_luma_hv_w9_sse2)}, {A2, FnPtr(mc_luma_hv_w9_avx2)}});
  add("mc_luma_hv_w16", SLOT(inter->mc_luma_hv_w16), FnPtr(mc_luma_hv_c<16>), {{S2, FnPtr(mc_luma_hv_w16_sse2)}, {A2, FnPtr(mc_luma_hv_w16_avx2)}});
  add("mc_luma_hv_w17", SLOT(inter->mc_luma_hv_w17), FnPtr(mc_luma_hv_c<17>), {{S2, FnPtr(mc_luma_hv_w17_sse2)}, {A2, FnPtr(mc_luma_hv_w17_avx2)}});
  add("mc_luma_i_w4", SLOT(inter->mc_luma_i_w4), FnPtr(mc_luma_i_c<4>), {{S2, FnPtr(mc_luma_i_w4_sse2)}});
  add("mc_luma_k_w4", SLOT(inter->mc_luma_k_w4), FnPtr(mc_luma_k_c<4>), {{S2, FnPtr(mc_luma_k_w4_sse2)}});
  add("mc_luma_i_w8", SLOT(inter->mc_luma_i_w8), FnPtr(mc_luma_i_c<8>), {{S2, FnPtr(mc_luma_i_w8_sse2)}, {A2, FnPtr(mc_luma_i_w8_avx2)}});
  add("mc_luma_k_w8", SLOT(inter->mc_luma_k_w8), FnPtr(mc_luma_k_c<8>), {{S2, FnPtr(mc_luma_k_w8_sse2)}, {A2, FnPtr(mc_luma_k_w8_avx2)}});
  add("mc_luma_i_w16", SLOT(inter->mc_luma_i_w16), FnPtr(mc_luma_i_c<16>), {{S2, FnPtr(mc_luma_i_w16_sse2)}, {A2, FnPtr(mc_luma_i_w16_avx2)}});
  add("mc_luma_k_w16", SLOT(inter->mc_luma_k_w16), FnPtr(mc_luma_k_c<16>), {{S2, FnPtr(mc_luma_k_w16_sse2)}, {A2, FnPtr(mc_luma_k_w16_avx2)}});
  add("mc_luma_f_w4", SLOT(inter->mc_luma_f_w4), FnPtr(mc_luma_f_c<4>), {{S2, FnPtr(mc_luma_f_w4_sse2)}});
  add("mc_luma_q_w4", SLOT(inter->mc_luma_q_w4), FnPtr(mc_luma_q_c<4>), {{S2, FnPtr(mc_luma_q_w4_sse2)}});
  add("mc_luma_f_w8", SLOT(inter->mc_luma_f_w8), FnPtr(mc_luma_f_c<8>), {{S2, FnPtr(mc_luma_f_w8_sse2)}, {A2, FnPtr(mc_luma_f_w8_avx2)}});
  add("mc_luma_q_w8", SLOT(inter->mc_luma_q_w8), FnPtr(mc_luma_q_c<8>), {{S2, FnPtr(mc_luma_q_w8_sse2)}, {A2, FnPtr(mc_luma_q_w8_avx2)}});
  add("mc_luma_f_w16", SLOT(inter->mc_luma_f_w16), FnPtr(mc_luma_f_c<16>), {{S2, FnPtr(mc_luma_f_w16_sse2)}, {A2, FnPtr(mc_luma_f_w16_avx2)}});
  add("mc_luma_q_w16", SLOT(inter->mc_luma_q_w16), FnPtr(mc_luma_q_c<16>), {{S2, FnPtr(mc_luma_q_w16_sse2)}, {A2, FnPtr(mc_luma_q_w16_avx2)}});
  add("mc_chroma_h_w4", SLOT(inter->mc_chroma_h_w4), FnPtr(mc_chroma_h_c<4>), {{S2, FnPtr(mc_chroma_h_w4_sse2)}, {A2, FnPtr(mc_chroma_h_w4_avx2)}});
  add("mc_chroma_h_w8", SLOT(inter->mc_chroma_h_w8), FnPtr(mc_chroma_h_c<8>), {{S2, FnPtr(mc_chroma_h_w8_sse2)}, {A2, FnPtr(mc_chroma_h_w8_avx2)}});
  add("mc_chroma_v_w4", SLOT(inter->mc_chroma_v_w4), FnPtr(mc_chroma_v_c<4>), {{S2, FnPtr(mc_chroma_v_w4_sse2)}, {A2, FnPtr(mc_chroma_v_w4_avx2)}});
  add("mc_chroma_v_w8", SLOT(inter->mc_chroma_v_w8), FnPtr(mc_chroma_v_c<8>), {{S2, FnPtr(mc_chroma_v_w8_sse2)}, {A2, FnPtr(mc_chroma_v_w8_avx2)}});
  add("mc_chroma_hv_w4", SLOT(inter->mc_chroma_hv_w4), FnPtr(mc_chroma_hv_c<4>), {{S2, FnPtr(mc_chroma_hv_w4_sse2)}, {A2, FnPtr(mc_chroma_hv_w4_avx2)}});
  add("mc_chroma_hv_w8", SLOT(inter->mc_chroma_hv_w8), FnPtr(mc_chroma_hv_c<8>), {{S2, FnPtr(mc_chroma_hv_w8_sse2)}, {A2, FnPtr(mc_chroma_hv_w8_avx2)}});
  // Reconstruction: SSE2, then AVX2; the scaling-matrix slots after the base table.
  object = "hvqCReconstruction";
  add("recon_add_dc_4x4", SLOT(recon->recon_add_dc_4x4), FnPtr(recon_add_dc_4x4_c), {{S2, FnPtr(recon_add_dc_4x4_sse2)}});
  add("recon_add_pattern_bias_4x4", SLOT(recon->recon_add_pattern_bias_4x4), FnPtr(recon_add_pattern_bias_4x4_c), {{S2, FnPtr(recon_add_pattern_bias_4x4_sse2)}});
  add("recon_add_pattern_4x4", SLOT(recon->recon_add_pattern_4x4), FnPtr(recon_add_pattern_4x4_c), {{S2, FnPtr(recon_add_pattern_4x4_sse2)}});
  add("recon_idct4x4_add", SLOT(recon->recon_idct4x4_add), FnPtr(recon_idct4x4_add_c), {{S2, FnPtr(recon_idct4x4_add_sse2)}, {A2, FnPtr(recon_idct4x4_add_avx2)}});
  add("recon_idct4x4_add_quad", SLOT(recon->recon_idct4x4_add_quad), FnPtr(recon_idct4x4_add_quad_c), {{S2, FnPtr(recon_idct4x4_add_quad_sse2)}, {A2, FnPtr(recon_idct4x4_add_quad_avx2)}});
  add("recon_add_dc_quad", SLOT(recon->recon_add_dc_quad), FnPtr(recon_add_dc_quad_c), {{S2, FnPtr(recon_add_dc_quad_sse2)}});
  add("recon_idct8x8_add", SLOT(recon->recon_idct8x8_add), FnPtr(recon_idct8x8_add_c), {{S2, FnPtr(recon_idct8x8_add_sse2)}, {A2, FnPtr(recon_idct8x8_add_avx2)}});
  // The single-block multiply has no AVX2 version, but the version for four blocks does.
  add("dequant4x4_mul", SLOT(recon->dequant4x4_mul), FnPtr(dequant4x4_mul_c), {{S2, FnPtr(dequant4x4_mul_sse2)}});
  add("dequant4x4_mul_quad", SLOT(recon->dequant4x4_mul_quad), FnPtr(dequant4x4_mul_quad_c), {{S2, FnPtr(dequant4x4_mul_quad_sse2)}, {A2, FnPtr(dequant4x4_mul_quad_avx2)}});
  add("dequant8x8_round2", SLOT(recon->dequant8x8_round2), FnPtr(dequant8x8_round2_c), {{S2, FnPtr(dequant8x8_round2_sse2)}, {A2, FnPtr(dequant8x8_round2_avx2)}});
  add("dequant_dc4x4_round2", SLOT(recon->dequant_dc4x4_round2), FnPtr(dequant_dc4x4_round2_c), {{S2, FnPtr(dequant_dc4x4_round2_sse2)}, {A2, FnPtr(dequant_dc4x4_round2_avx2)}});
  add("dequant_dc4x4_mul", SLOT(recon->dequant_dc4x4_mul), FnPtr(dequant_dc4x4_mul_c), {{S2, FnPtr(dequant_dc4x4_mul_sse2)}, {A2, FnPtr(dequant_dc4x4_mul_avx2)}});
  add("fill_signed_level", SLOT(recon->fill_signed_level), FnPtr(fill_signed_level_c), {{S2, FnPtr(fill_signed_level_sse2)}, {A2, FnPtr(fill_signed_level_avx2)}});
  add("fill_signed_level_bias", SLOT(recon->fill_signed_level_bias), FnPtr(fill_signed_level_bias_c), {{S2, FnPtr(fill_signed_level_bias_sse2)}, {A2, FnPtr(fill_signed_level_bias_avx2)}});
  // The 2x2 chroma DC slots have no vector version, here and in the scaling-matrix object below.
  add("dequant_dc2x2_shift1", SLOT(recon->dequant_dc2x2_shift1), FnPtr(dequant_dc2x2_shift1_c), {});
  add("dequant_dc2x2_mul", SLOT(recon->dequant_dc2x2_mul), FnPtr(dequant_dc2x2_mul_c), {});
  object = "hvqCReconstructionQm";
  add("dequant4x4_qm_round4", SLOT(qm->dequant4x4_qm_round4), FnPtr(dequant4x4_qm_round4_c), {{S2, FnPtr(dequant4x4_qm_round4_sse2)}, {A2, FnPtr(dequant4x4_qm_round4_avx2)}});
  // The _copy slots are expected to hold the very same functions as their counterparts in the base
  // object, so a kernel changed there has to be changed in both places.
  add("dequant4x4_mul_copy", SLOT(qm->dequant4x4_mul_copy), FnPtr(dequant4x4_mul_c), {{S2, FnPtr(dequant4x4_mul_sse2)}});
  add("dequant4x4_qm_shl4", SLOT(qm->dequant4x4_qm_shl4), FnPtr(dequant4x4_qm_shl4_c), {{S2, FnPtr(dequant4x4_qm_shl4_sse2)}});
  add("dequant4x4_qm_round4_quad", SLOT(qm->dequant4x4_qm_round4_quad), FnPtr(dequant4x4_qm_round4_quad_c),
      {{S2, FnPtr(dequant4x4_qm_round4_quad_sse2)}, {A2, FnPtr(dequant4x4_qm_round4_quad_avx2)}});
  add("dequant4x4_mul_quad_copy", SLOT(qm->dequant4x4_mul_quad_copy), FnPtr(dequant4x4_mul_quad_c),
      {{S2, FnPtr(dequant4x4_mul_quad_sse2)}, {A2, FnPtr(dequant4x4_mul_quad_avx2)}});
  add("dequant4x4_qm_shl4_quad", SLOT(qm->dequant4x4_qm_shl4_quad), FnPtr(dequant4x4_qm_shl4_quad_c),
      {{S2, FnPtr(dequant4x4_qm_shl4_quad_sse2)}, {A2, FnPtr(dequant4x4_qm_shl4_quad_avx2)}});
  add("dequant8x8_qm_round6", SLOT(qm->dequant8x8_qm_round6), FnPtr(dequant8x8_qm_round6_c), {{S2, FnPtr(dequant8x8_qm_round6_sse2)}, {A2, FnPtr(dequant8x8_qm_round6_avx2)}});
  add("dequant8x8_qm_round3", SLOT(qm->dequant8x8_qm_round3), FnPtr(dequant8x8_qm_round3_c), {{S2, FnPtr(dequant8x8_qm_round3_sse2)}, {A2, FnPtr(dequant8x8_qm_round3_avx2)}});
  add("dequant8x8_qm_mul", SLOT(qm->dequant8x8_qm_mul), FnPtr(dequant8x8_qm_mul_c), {{S2, FnPtr(dequant8x8_qm_mul_sse2)}, {A2, FnPtr(dequant8x8_qm_mul_avx2)}});
  add("dequant_dc4x4_round6", SLOT(qm->dequant_dc4x4_round6), FnPtr(dequant_dc4x4_round6_c), {{S2, FnPtr(dequant_dc4x4_round6_sse2)}, {A2, FnPtr(dequant_dc4x4_round6_avx2)}});
  add("dequant_dc4x4_round2_copy", SLOT(qm->dequant_dc4x4_round2_copy), FnPtr(dequant_dc4x4_round2_c), {{S2, FnPtr(dequant_dc4x4_round2_sse2)}, {A2, FnPtr(dequant_dc4x4_round2_avx2)}});
  add("dequant_dc4x4_mul_copy", SLOT(qm->dequant_dc4x4_mul_copy), FnPtr(dequant_dc4x4_mul_c), {{S2, FnPtr(dequant_dc4x4_mul_sse2)}, {A2, FnPtr(dequant_dc4x4_mul_avx2)}});
  add("dequant_dc2x2_shift5", SLOT(qm->dequant_dc2x2_shift5), FnPtr(dequant_dc2x2_shift5_c), {});
  add("dequant_dc2x2_shift1_copy", SLOT(qm->dequant_dc2x2_shift1_copy), FnPtr(dequant_dc2x2_shift1_c), {});
  add("dequant_dc2x2_mul_copy", SLOT(qm->dequant_dc2x2_mul_copy), FnPtr(dequant_dc2x2_mul_c), {});
  // Weighted prediction: SSE2 replaces every slot.
  object = "hvqCWeightedPredict";
  add("SumBlock", SLOT(weight->SumBlock), FnPtr(wp_plane_sum_c), {{S2, FnPtr(wp_plane_sum_sse2)}});
  add("ScaleBlock", SLOT(weight->ScaleBlock), FnPtr(wp_plane_scale_c), {{S2, FnPtr(wp_plane_scale_sse2)}});
  add("WeightW4", SLOT(weight->WeightW4), FnPtr(wp_block_w4_c), {{S2, FnPtr(wp_block_w4_sse2)}});
  add("WeightW8", SLOT(weight->WeightW8), FnPtr(wp_block_w8_c), {{S2, FnPtr(wp_block_w8_sse2)}});
  add("WeightW16", SLOT(weight->WeightW16), FnPtr(wp_block_w16_c), {{S2, FnPtr(wp_block_w16_sse2)}});
  // Deblocking: SSE2 replaces every slot, AVX2 the eight edge filters and the four strength
  // slots.
  object = "hvqCDeblock";
  add("deblock_bs_nnz", SLOT(deblock->deblock_bs_nnz), FnPtr(deblock_bs_nnz_c), {{S2, FnPtr(deblock_bs_nnz_sse2)}, {A2, FnPtr(deblock_bs_nnz_avx2)}});
  add("deblock_bs_inter", SLOT(deblock->deblock_bs_inter), FnPtr(deblock_bs_inter_c), {{S2, FnPtr(deblock_bs_inter_sse2)}, {A2, FnPtr(deblock_bs_inter_avx2)}});
  add("deblock_luma_v_strong", SLOT(deblock->deblock_luma_v_strong), FnPtr(deblock_luma_v_strong_c), {{S2, FnPtr(deblock_luma_v_strong_sse2)}, {A2, FnPtr(deblock_luma_v_strong_avx2)}});
  add("deblock_luma_h_strong", SLOT(deblock->deblock_luma_h_strong), FnPtr(deblock_luma_h_strong_c), {{S2, FnPtr(deblock_luma_h_strong_sse2)}, {A2, FnPtr(deblock_luma_h_strong_avx2)}});
  add("deblock_luma_v_normal", SLOT(deblock->deblock_luma_v_normal), FnPtr(deblock_luma_v_normal_c), {{S2, FnPtr(deblock_luma_v_normal_sse2)}, {A2, FnPtr(deblock_luma_v_normal_avx2)}});
  add("deblock_luma_h_normal", SLOT(deblock->deblock_luma_h_normal), FnPtr(deblock_luma_h_normal_c), {{S2, FnPtr(deblock_luma_h_normal_sse2)}, {A2, FnPtr(deblock_luma_h_normal_avx2)}});
  add("deblock_chroma_v_strong", SLOT(deblock->deblock_chroma_v_strong), FnPtr(deblock_chroma_v_strong_c), {{S2, FnPtr(deblock_chroma_v_strong_sse2)}, {A2, FnPtr(deblock_chroma_v_strong_avx2)}});
  add("deblock_chroma_h_strong", SLOT(deblock->deblock_chroma_h_strong), FnPtr(deblock_chroma_h_strong_c), {{S2, FnPtr(deblock_chroma_h_strong_sse2)}, {A2, FnPtr(deblock_chroma_h_strong_avx2)}});
  add("deblock_chroma_v_normal", SLOT(deblock->deblock_chroma_v_normal), FnPtr(deblock_chroma_v_normal_c), {{S2, FnPtr(deblock_chroma_v_normal_sse2)}, {A2, FnPtr(deblock_chroma_v_normal_avx2)}});
  add("deblock_chroma_h_normal", SLOT(deblock->deblock_chroma_h_normal), FnPtr(deblock_chroma_h_normal_c), {{S2, FnPtr(deblock_chroma_h_normal_sse2)}, {A2, FnPtr(deblock_chroma_h_normal_avx2)}});
  add("deblock_bs_left_edge", SLOT(deblock->deblock_bs_left_edge), FnPtr(deblock_bs_left_edge_c), {{S2, FnPtr(deblock_bs_left_edge_sse2)}, {A2, FnPtr(deblock_bs_left_edge_avx2)}});
  add("deblock_bs_top_edge", SLOT(deblock->deblock_bs_top_edge), FnPtr(deblock_bs_top_edge_c), {{S2, FnPtr(deblock_bs_top_edge_sse2)}, {A2, FnPtr(deblock_bs_top_edge_avx2)}});
#endif
  return t;
}
#undef SLOT
}  // namespace

const std::vector<SlotChoice>& KernelSlotChoices() {
  // Built on the first call and kept for the rest of the program, so references into the table
  // stay valid; initialisation of a local static is thread-safe.
  static const std::vector<SlotChoice> table = BuildSlotChoices();
  return table;
}

const std::vector<KernelRow>& KernelParityTable() {
  static const std::vector<KernelRow> table = BuildTable();
  return table;
}

std::string CheckKernelRow(const KernelRow& row, const KernelObjects& under_test, const KernelObjects* twin,
                           int seeds) {
  // The two argument sets live on the heap because each holds two whole pictures. a is the
  // kernel's copy and b the reference's.
  auto a = std::make_unique<KernelArgs>();
  auto b = std::make_unique<KernelArgs>();
  for (int seed = 0; seed < seeds; ++seed) {
    for (int variant = 0; variant < row.variants; ++variant) {
      // The generator starts afresh for every pair, so the seed and variant in a failure message
      // are enough to recreate the input. The factor keeps the pairs apart as long as a row has
      // fewer than 7919 variants.
      std::mt19937 rng(static_cast<uint32_t>(seed * 7919 + variant));
      // Clears padding and fields that a generator does not set; without this the comparison of
      // whole structs would see leftovers of the previous round.
      std::memset(a.get(), 0, sizeof(KernelArgs));
      row.generate(rng, variant, a.get());
      // The copy has to be taken before the kernel runs, since many slots change their inputs in
      // place.
      std::memcpy(b.get(), a.get(), sizeof(KernelArgs));
      row.run(under_test, a.get());
      // Checked directly after the kernel, before other code can disturb or clean the registers.
      // The twin's state is not examined, just its output.
      const std::string left = MachineStateLeft();
      if (!left.empty()) return std::string(row.object) + "::" + row.slot + " leaves " + left;
      // With a twin, two implementations are compared with each other and the reference is not
      // used, so an error common to both would go unnoticed.
      if (twin) row.run(*twin, b.get());
      else row.reference(b.get());
      const std::string diff = Describe(*a, *b);
      if (!diff.empty()) {
        std::ostringstream s;
        s << row.object << "::" << row.slot << " seed " << seed << " variant " << variant << ": " << diff;
        return s.str();
      }
    }
  }
  return {};
}

// ---------------------------------------------------------------- scaling-matrix object

std::string CheckScalingMatrixReconstruction(uint32_t flags, int seeds) {
  // A block is 16 coefficients of 2 bytes, so with the store aligned to 32 each block starts on a
  // 32-byte boundary.
  alignas(32) int16_t luma_store[17 * 16];
  alignas(32) int16_t chroma_store[10 * 16];
  ns_avc::hvqCoefBlock luma[17], chroma[10];
  // The blocks point into one continuous store, so the 64 coefficients of an 8x8 block can be
  // written through luma[0].coefs and cover blocks 0 to 3. luma[16] holds the DC values of an
  // intra 16x16 macroblock.
  for (int i = 0; i < 17; ++i) luma[i].coefs = luma_store + 16 * i;
  for (int i = 0; i < 10; ++i) chroma[i].coefs = chroma_store + 16 * i;
  std::unique_ptr<hvqCReconstruction> r(hvqCReconstruction::Create(chroma, luma, nullptr, flags, true));
  if (!r) return "no object";
  auto ref_args = std::make_unique<KernelArgs>();
  KernelArgs& a = *ref_args;
  uint8_t pred[16 * 16], dst[16 * 16], want[16 * 16];
  // Compares the top left n by n samples and reports the first difference; anything outside that
  // area is not looked at.
  auto diff = [&](const char* what, int seed, int qp, int n) -> std::string {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        if (dst[16 * y + x] == want[16 * y + x]) continue;
        return std::string(what) + ": seed " + std::to_string(seed) + " QP " + std::to_string(qp) + " sample (" +
               std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(dst[16 * y + x]) + " instead of " +
               std::to_string(want[16 * y + x]);
      }
    }
    return {};
  };
  // A block with nothing but a DC has the same residual in all 16 samples, so no transform is
  // needed. It reads pred and writes want, so it can be called once per block in any order.
  auto add_dc = [&](int x0, int y0, int dc) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int i = 16 * (y0 + y) + x0 + x;
        want[i] = static_cast<uint8_t>(Clip1(pred[i] + ((dc + 32) >> 6)));
      }
    }
  };
  for (int seed = 0; seed < seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed) + 77);
    // Every list different and far from flat.
    uint8_t l4[6][16], l8[2][64];
    for (auto& l : l4) {
      // Seed 0 takes the ends of the weight range, 255 in all 4x4 lists and 1 in both 8x8 lists.
      // Later seeds draw each weight separately, and 0 is not drawn.
      for (auto& w : l) w = static_cast<uint8_t>(seed == 0 ? 255 : Rand(rng, 1, 255));
    }
    for (auto& l : l8) {
      for (auto& w : l) w = static_cast<uint8_t>(seed == 0 ? 1 : Rand(rng, 1, 255));
    }
    const uint8_t* lists4[6] = {l4[0], l4[1], l4[2], l4[3], l4[4], l4[5]};
    const uint8_t* lists8[2] = {l8[0], l8[1]};
    // Starts at a failure value, so a call that does not set the result is noticed as well. The
    // same object gets new lists for every seed, which also shows whether old scaling tables
    // survive.
    hvq::Result res = 1;
    r->SetScalingMatrices(&res, lists4, lists8);
    if (res != 0) return "SetScalingMatrices failed";
    for (int qp = 0; qp < 52; ++qp) {
      for (auto& p : pred) p = static_cast<uint8_t>(rng());
      // Odd seeds use large levels that drive the scaling into saturation at high QP, even seeds
      // small ones.
      const int big = seed % 2 ? 2000 : 60;
      // One 8x8 block of an intra macroblock, then of an inter one (8x8 area 0; the others copied).
      for (int inter = 0; inter < 2; ++inter) {
        std::memset(luma_store, 0, sizeof(luma_store));
        int16_t* c = luma[0].coefs;
        // About one coefficient in three is drawn, the others are 0.
        for (int k = 0; k < 64; ++k) c[k] = static_cast<int16_t>(rng() % 3 ? 0 : Rand(rng, -big, big));
        for (int k = 0; k < 64; ++k) {
          // The reference scales with list 0 for intra and list 1 for inter. An object that mixed
          // them up would fail, as from seed 1 on the two lists are drawn independently.
          a.coefs[k] = c[k] ? RefScale8(c[k], qp, k / 8, k % 8, l8[inter][k]) : 0;
        }
        int res8[64];
        RefTransform8(a.coefs, res8);
        std::memcpy(want, pred, sizeof(want));
        // Only the first 8x8 area receives a residual. In the inter case all 16x16 samples are
        // compared, so the other three areas have to arrive as copies of the prediction.
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) want[16 * y + x] = static_cast<uint8_t>(Clip1(pred[16 * y + x] + res8[8 * y + x]));
        }
        std::memset(dst, 0, sizeof(dst));
        if (inter) r->ReconInterLuma(dst, 16, pred, 16, qp, 1, 1);
        else r->ReconLuma8x8T(dst, 16, pred, 16, 0, qp);
        const std::string d = diff(inter ? "inter 8x8" : "intra 8x8", seed, qp, inter ? 16 : 8);
        if (!d.empty()) return d;
      }
      // One 4x4 intra block: the full path, then the one-coefficient path.
      for (int one = 0; one < 2; ++one) {
        std::memset(luma_store, 0, sizeof(luma_store));
        int16_t* c = luma[0].coefs;
        if (one) {
          const int pos = Rand(rng, 1, 15);
          // Setting the lowest bit makes the level odd and so never 0: -60 becomes -59 and 0
          // becomes 1. A zero would contradict the count of one that is stored in the block.
          c[pos] = static_cast<int16_t>(Rand(rng, -big, big) | 1);
          luma[0].nonzero = 1;
          luma[0].last_pos = static_cast<uint8_t>(pos);
        } else {
          for (int k = 0; k < 16; ++k) c[k] = static_cast<int16_t>(Rand(rng, -big, big));
          // The count is given as 16 even if some drawn levels are 0, which sends the block
          // through the full path.
          luma[0].nonzero = 16;
          luma[0].last_pos = 15;
        }
        int16_t scaled[16];
        for (int k = 0; k < 16; ++k) scaled[k] = c[k] ? RefScale4(c[k], qp, k / 4, k % 4, l4[0][k]) : 0;
        int res4[16];
        RefTransform4(scaled, res4);
        std::memcpy(want, pred, sizeof(want));
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 4; ++x) want[16 * y + x] = static_cast<uint8_t>(Clip1(pred[16 * y + x] + res4[4 * y + x]));
        }
        std::memset(dst, 0, sizeof(dst));
        r->ReconLuma4x4(dst, 16, pred, 16, 0, qp);
        const std::string d = diff(one ? "4x4 one coefficient" : "4x4", seed, qp, 4);
        if (!d.empty()) return d;
      }
      // Intra 16x16 without AC: luma DC with several coefficients, one at position 0 and one
      // elsewhere.
      for (int kind = 0; kind < 3; ++kind) {
        // Clearing the store removes what the 4x4 cases left behind; the object would otherwise
        // see stale coefficients in luma[0].
        std::memset(luma_store, 0, sizeof(luma_store));
        ns_avc::hvqCoefBlock& dc = luma[16];
        if (kind == 0) {
          for (int k = 0; k < 16; ++k) dc.coefs[k] = static_cast<int16_t>(Rand(rng, -big, big));
          dc.nonzero = 16;
          dc.last_pos = 15;
        } else {
          const int pos = kind == 1 ? 0 : Rand(rng, 1, 15);
          // A size from 1 to big with a random sign, so the single coefficient is never 0.
          dc.coefs[pos] = static_cast<int16_t>(Rand(rng, 1, big) * (rng() % 2 ? 1 : -1));
          dc.nonzero = 1;
          dc.last_pos = static_cast<uint8_t>(pos);
        }
        // 32 bytes are the 16 DC coefficients. The reference needs just the QP and the first
        // weight of list 0, because a DC value sits at position (0, 0) of its block.
        std::memcpy(a.coefs, dc.coefs, 32);
        a.v[0] = qp;
        a.weights[0] = l4[0][0];
        RefLumaDcTransform(&a);
        // out16 is in raster order, so entry i belongs to the 4x4 block at column i % 4 and row i
        // / 4. The 16 calls set all 256 samples of want, which is why it is not copied from pred
        // first.
        for (int i = 0; i < 16; ++i) add_dc(4 * (i % 4), 4 * (i / 4), a.out16[i]);
        std::memset(dst, 0, sizeof(dst));
        r->ReconIntra16x16(dst, 16, pred, 16, qp, 0);
        const std::string d = diff(kind == 0 ? "luma DC" : (kind == 1 ? "luma DC at 0" : "luma DC one coefficient"),
                                   seed, qp, 16);
        if (!d.empty()) return d;
      }
      // A chroma plane with DC only (Cb of an intra macroblock, Cr of an inter one).
      for (int plane = 0; plane < 2; ++plane) {
        std::memset(chroma_store, 0, sizeof(chroma_store));
        const int off = plane ? ns_avc::kChromaCr : ns_avc::kChromaCb;
        // The DC block of a plane comes after its four 4x4 blocks, hence the offset of 4.
        ns_avc::hvqCoefBlock& dc = chroma[off + 4];
        for (int k = 0; k < 4; ++k) dc.coefs[k] = static_cast<int16_t>(Rand(rng, -big, big));
        dc.nonzero = 4;
        dc.last_pos = 3;
        // 8 bytes are the four DC values of the plane. The weight comes from list 1 for the intra
        // Cb case and list 5 for the inter Cr case, so a wrong choice of list shows up from seed 1
        // on.
        std::memcpy(a.coefs, dc.coefs, 8);
        a.v[0] = qp;
        a.weights[0] = l4[plane ? 5 : 1][0];
        RefChromaDcTransform(&a);
        std::memcpy(want, pred, sizeof(want));
        for (int k = 0; k < 4; ++k) add_dc(4 * (k & 1), 4 * (k >> 1), a.out16[k]);
        std::memset(dst, 0, sizeof(dst));
        // Fills the surroundings of the 8x8 plane from the prediction and leaves the plane itself
        // at 0, so samples the call does not write stand out where want is not 0.
        for (int y = 8; y < 16; ++y) std::memcpy(dst + 16 * y, pred + 16 * y, 16);
        for (int y = 0; y < 8; ++y) std::memcpy(dst + 16 * y + 8, pred + 16 * y + 8, 8);
        r->ReconChroma(dst, 16, pred, 16, off, qp, 1, plane);
        const std::string d = diff(plane ? "Cr DC" : "Cb DC", seed, qp, 8);
        if (!d.empty()) return d;
      }
    }
  }
  return {};
}

}  // namespace codec_test

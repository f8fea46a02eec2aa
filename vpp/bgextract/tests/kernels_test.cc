// The extraction's kernels, slot by slot, against their formulas written out here: seeded random
// and extreme blocks, sentinels around the outputs, and inputs that end exactly where a kernel's
// reads end (AddressSanitizer catches a read beyond). The rows take a kernel table, so the same
// rows serve every form a table may hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/util/copy_mb.h"
#include "vpp/bgextract/bg_kernels.h"
#include "vpp/color_kernels.h"
#include "vpp/scale_kernels.h"

namespace ns_vpp {
namespace {

using Rng = std::mt19937;

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A plane of w x h bytes with a border of b around it, allocated to end exactly at the last
// byte the border reaches.
struct Plane {
  // A Plane(4, 4, 2) has stride 8 and 64 bytes, and its pixel (0, 0) sits at offset 2 * 8 + 2 =
  // 18. Rows that pass raw data pointers with a literal 18, or with 2 * 8 + 2, depend on this
  // layout.
  Plane(int w, int h, int b) : width(w), height(h), border(b), stride(w + 2 * b) {
    data.resize(static_cast<size_t>(stride) * (h + 2 * b));
  }
  // Coordinates count from the inner area, so x may run from -border to width + border - 1, and y
  // likewise. Nothing is checked here; a step past the last row lands beyond the vector.
  uint8_t* at(int x, int y) { return data.data() + static_cast<ptrdiff_t>(y + border) * stride + x + border; }
  // Fills the border together with the inner area, since the window kernels read both. Mode 2
  // draws nothing from the generator, so changing a mode shifts the random values that follow it
  // in the same row.
  void Fill(Rng& rng, int mode) {
    std::uniform_int_distribution<int> any(0, 255), pick(0, 1);
    for (auto& v : data) v = static_cast<uint8_t>(mode == 0 ? any(rng) : (mode == 1 ? pick(rng) * 255 : 255));
  }
  int width, height, border, stride;
  std::vector<uint8_t> data;
};

// Random contents: 0 any byte, 1 only 0 and 255, 2 all 255 (extremes).
constexpr int kModes = 3;
// With the mode taken as t % kModes, 40 trials give 14 of mode 0 and 13 each of modes 1 and 2.
// Rows that use t % 2 alternate between modes 0 and 1 only.
constexpr int kTrials = 40;

// A failed ASSERT inside check returns from that lambda alone, so the loop over the rows goes on
// to the next kernel.
struct KernelRow {
  const char* name;
  std::function<void(const hvqBgKernels&, Rng&)> check;
};

// ---- the formulas ----

void RefColourDiff(int dr, int dg, int db, int* e, int* c) {
  *e = (dr + dg + db + 2) >> 2;
  // The shifts floor negative values, which the kernels must match. For dr = 255 and dg = db = 0,
  // cr is 512 >> 2 = 128, cg and cb are -253 >> 2 = -64, and c is 16384 + 4096 + 4096 = 24576.
  // Opposed extremes such as 255, -255, -255 reach 97283, so the cap is needed to keep c a valid
  // index into a 65536-entry root table.
  const int cr = (2 * dr - dg - db + 2) >> 2, cg = (2 * dg - db - dr + 2) >> 2, cb = (2 * db - dg - dr + 2) >> 2;
  *c = std::min(cr * cr + cg * cg + cb * cb, 65535);
}

// Packs what a 4x4 alpha block looks like into one word. Bits 0-1 describe the bottom row, 2-3 the
// top, 4-5 the right column, 6-7 the left, 8-9 the whole block, and bits 16 up count the pixels
// below 16. In each two-bit field 0 means clear, 1 full and 2 mixed.
uint32_t RefSummary(const uint8_t v[16]) {
  // An edge of four pixels sums to at most 1020, so the edge codes leave a tolerance of 15 at both
  // ends. The whole-block code has none: sixteen pixels of value 3 give edge sums of 12 and edge
  // codes 0, yet the block code is 2.
  auto code = [](int s) { return s < 16 ? 0u : (s > 1004 ? 1u : 2u); };
  int top = 0, bottom = 0, left = 0, right = 0, all = 0, low = 0;
  for (int i = 0; i < 4; ++i) {
    top += v[i], bottom += v[12 + i], left += v[4 * i], right += v[4 * i + 3];
  }
  for (int i = 0; i < 16; ++i) all += v[i], low += v[i] < 16;
  return code(bottom) | code(top) << 2 | code(right) << 4 | code(left) << 6 |
         (all == 0 ? 0u : (all == 4080 ? 1u : 2u)) << 8 | uint32_t(low) << 16;
}

// Describes the difference from the reference colour by three integers: a hue from 0 to 360, an
// angle from the grey axis from 0 to 180, and a rounded Euclidean length. The first two index a
// table of 361 * 181 entries, so their ranges must hold for any pair of colours.
void RefColorAngleDistance(const uint8_t* px, const uint8_t* ref, int* hue, int* angle, int* distance) {
  const int d[3] = {px[0] - ref[0], px[1] - ref[1], px[2] - ref[2]};
  const int sq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  *distance = static_cast<int>(std::sqrt(double(sq)) + 0.5);
  // Picks the largest component m and the smallest n. Strict comparisons leave ties with the
  // earlier candidate, and n starts from the loser of the first comparison, so m and n differ even
  // when the three components are equal (m = 0, n = 1).
  int k = d[1] > d[0] ? 1 : 0;
  int m = d[2] > d[k] ? 2 : k;
  int n = d[2] < d[1 - k] ? 2 : 1 - k;
  // The indices 0, 1 and 2 add up to 3, so this is the one left over.
  int mid = 3 - m - n;
  // A grey difference has no spread; dividing by 1 instead of 0 gives it hue 60. Otherwise integer
  // division truncates toward zero, so the two sides of a sector round differently: d = (10, 5, 0)
  // gives 60 + 305 / 10 = 90, while (10, 0, 5) gives 60 - 295 / 10 = 31.
  int a = d[m] == d[n] ? 1 : d[m] - d[n];
  // The sign turns the offset of up to 60 toward the sector of the middle component, so each
  // largest component covers 120 degrees centred on 120 * m + 60.
  int s = m == 1 ? 1 : -1;
  if (mid < n) s = -s;
  *hue = 120 * m + 60 + ((a >> 1) + 60 * s * (d[mid] - d[n])) / a;
  const int sum = d[0] + d[1] + d[2];
  // The cosine of the angle to the grey axis is sum / sqrt(3 * sq), scaled to 0..4096 for the
  // arccosine table. A difference of 10 in each component gives sq = 300, w = 30, sum = 30 and
  // index 4096, which is angle 0. With no difference w is 1 and the index 0, which is angle 90.
  const int w = sq == 0 ? 1 : static_cast<int>(std::sqrt(3.0 * sq) + 0.5);
  // Only the magnitude indexes the table; a negative sum is mirrored as 180 minus the entry, so
  // the table needs the range 0 to 90 degrees only.
  const int idx = w < std::abs(sum) ? 4096 : (std::abs(sum) * 4096 + w / 2) / w;
  *angle = sum < 0 ? 180 - kBgAngleTable[idx] : kBgAngleTable[idx];
}

// Guided filter in double precision: coefficients of one cell from its thirteen sums.
void RefSolve(const double s[13], double f, double out[4]) {
  // The thirteen sums are ordered r, g, b, p, then rr, gg, bb, rg, rb, gb, then rp, gp, bp.
  // Multiplying by f, one over the window's pixel count, turns them into means. The rows below
  // that lay out sums have to keep this order.
  const double mr = f * s[0], mg = f * s[1], mb = f * s[2], mp = f * s[3];
  // Adding 25 to each variance keeps the matrix invertible when the guide is flat: with all
  // covariances 0 the determinant is still 25 * 25 * 25 = 15625.
  const double vrr = f * s[4] - mr * mr + 25, vgg = f * s[5] - mg * mg + 25, vbb = f * s[6] - mb * mb + 25;
  const double vrg = f * s[7] - mr * mg, vrb = f * s[8] - mr * mb, vgb = f * s[9] - mg * mb;
  const double cr = f * s[10] - mr * mp, cg = f * s[11] - mg * mp, cb = f * s[12] - mb * mp;
  // These are cofactors of the symmetric 3x3 covariance matrix. The first three also give the
  // determinant by expansion along the red row, and the products with inv below then apply the
  // inverse to the guide-mask covariances.
  const double krr = vgg * vbb - vgb * vgb, krg = vgb * vrb - vbb * vrg, krb = vrg * vgb - vrb * vgg;
  const double inv = 1 / (vrg * krg + krr * vrr + vrb * krb);
  const double kgg = vrr * vbb - vrb * vrb, kgb = vrb * vrg - vgb * vrr, kbb = vgg * vrr - vrg * vrg;
  out[0] = inv * (krr * cr + krg * cg + krb * cb);
  out[1] = inv * (krg * cr + kgg * cg + kgb * cb);
  out[2] = inv * (krb * cr + kgb * cg + kbb * cb);
  // The offset makes the fitted plane pass through the window means, so a guide without variation
  // yields the mean of the mask.
  out[3] = mp - mr * out[0] - mg * out[1] - mb * out[2];
}

// Adding 0.5 and truncating rounds halves up, and the limits are tested before the cast so that
// large results are never converted. An exact 254.5 becomes 255.
int RefApply(const double c[4], int r, int g, int b) {
  const double v = c[0] * r + c[1] * g + c[2] * b + c[3] + 0.5;
  return v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v));
}

// Flag word 0 asks for no extension set, so the table holds the portable routines even while other
// sets are installed; the flag test below relies on that.
hvqBgKernels PortableTable() {
  hvqBgKernels t;
  FillBgKernels(&t, 0);
  return t;
}

// ---- the rows ----

std::vector<KernelRow> Rows() {
  std::vector<KernelRow> rows;
  rows.push_back({"BlockColorSpread", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane r(16, 16, 0), g(16, 16, 0), b(16, 16, 0);
      r.Fill(rng, t % kModes), g.Fill(rng, t % 2), b.Fill(rng, 0);
      // Row and column of the five samples: the corners and one near the centre. They form ten
      // pairs, and the largest brightness and chroma differences are taken separately, so they may
      // come from different pairs.
      static const int kPos[5][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}};
      int be = 0, bc = 0;
      for (int i = 0; i < 5; ++i) {
        for (int j = i + 1; j < 5; ++j) {
          auto v = [&](Plane& p, int s) { return int(*p.at(kPos[s][1], kPos[s][0])); };
          int e, c;
          // The direction, later sample minus earlier, is part of the result. A component sum of 2
          // rounds to (2 + 2) >> 2 = 1, but -2 rounds to 0, so swapping i and j could change the
          // maximum.
          RefColourDiff(v(r, j) - v(r, i), v(g, j) - v(g, i), v(b, j) - v(b, i), &e, &c);
          be = std::max(be, std::abs(e)), bc = std::max(bc, c);
        }
      }
      // Neither maximum can be negative, so -1 shows an output that was not written.
      int32_t oe = -1, oc = -1;
      k.BlockColorSpread(&oe, &oc, r.at(0, 0), g.at(0, 0), b.at(0, 0), r.stride);
      ASSERT_EQ(oe, be);
      ASSERT_EQ(oc, bc);
    }
  }});
  rows.push_back({"BuildEllipseRadii", [](const hvqBgKernels& k, Rng& rng) {
    std::uniform_int_distribution<int> len(0, 700);
    for (int t = 0; t < kTrials; ++t) {
      const int a = len(rng), b = len(rng), c = len(rng), d = len(rng);
      std::vector<uint16_t> out(181, 0xeeee);
      k.BuildEllipseRadii(out.data(), uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(d), kBgCos2, kBgSin2);
      uint16_t ref[181];
      const int m = (a + c + 1) >> 1;
      // The table has one radius per degree from 0 to 180. The lower half runs from b at 0 toward
      // a at 90, the upper half from c toward d at 180, and entry 90 takes the rounded mean of a
      // and c.
      ref[0] = uint16_t(b), ref[180] = uint16_t(d), ref[90] = uint16_t(m);
      for (int i = 1; i < 90; ++i) {
        // Evaluated in float because the entries are compared exactly; double arithmetic could
        // round a value near a half to the other side.
        const float lo = float(a) * float(b) / std::sqrt(float(b) * float(b) * kBgSin2[i] + float(a) * float(a) * kBgCos2[i]) + 0.5f;
        const float hi = float(c) * float(d) / std::sqrt(float(d) * float(d) * kBgSin2[i] + float(c) * float(c) * kBgCos2[i]) + 0.5f;
        // When both lengths of a half are 0 the quotient is 0 / 0, a NaN, and the radius is
        // defined as 0. The limit of 65535 keeps the conversion to 16 bits in range.
        ref[i] = std::isnan(lo) ? 0 : uint16_t(std::min(lo, 65535.0f));
        ref[180 - i] = std::isnan(hi) ? 0 : uint16_t(std::min(hi, 65535.0f));
      }
      // Spreads the jump between the two halves over the entries next to 90. With a = 100 and c =
      // 200, m is 150 and h is 25: entry 89 rises by 25, 91 falls by 25, and 88 and 92 move by 12.
      // If c is below a, h is negative and the corrections change direction.
      const int h = (c - m) >> 1;
      ref[91] = uint16_t(ref[91] - h), ref[89] = uint16_t(ref[89] + h);
      ref[92] = uint16_t(ref[92] - (h >> 1)), ref[88] = uint16_t(ref[88] + (h >> 1));
      for (int i = 0; i < 181; ++i) ASSERT_EQ(out[i], ref[i]) << "entry " << i << " of " << a << "," << b << "," << c << "," << d;
    }
  }});
  rows.push_back({"CopyMacroblock", [](const hvqBgKernels& k, Rng& rng) {
    Plane sy(16, 16, 0), su(8, 8, 0), sv(8, 8, 0);
    sy.Fill(rng, 0), su.Fill(rng, 0), sv.Fill(rng, 0);
    // Luma stride 40, chroma 20; the target ends where the copy ends.
    std::vector<uint8_t> dy(15 * 40 + 16, 7), du(7 * 20 + 8, 7), dv(7 * 20 + 8, 7);
    // The sources use luma stride 32 and chroma stride 16, the target 40 and 20. The call passes
    // only the luma strides, so the kernel has to take half of each for chroma.
    std::vector<uint8_t> y2(16 * 32), u2(8 * 16), v2(8 * 16);
    for (int r = 0; r < 16; ++r) std::memcpy(&y2[r * 32], sy.at(0, r), 16);
    for (int r = 0; r < 8; ++r) std::memcpy(&u2[r * 16], su.at(0, r), 8), std::memcpy(&v2[r * 16], sv.at(0, r), 8);
    k.CopyMacroblock(dy.data(), y2.data(), 40, 32, du.data(), u2.data(), dv.data(), v2.data());
    for (int r = 0; r < 16; ++r) {
      // Also checks the 24 bytes between rows, which must keep their 7; a copy that writes wider
      // than the macroblock would show here. The size test stops the last row at the end of the
      // buffer.
      for (int x = 0; x < 40 && r * 40 + x < int(dy.size()); ++x) {
        ASSERT_EQ(dy[r * 40 + x], x < 16 ? y2[r * 32 + x] : 7);
      }
    }
    for (int r = 0; r < 8; ++r) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(du[r * 20 + x], u2[r * 16 + x]);
        ASSERT_EQ(dv[r * 20 + x], v2[r * 16 + x]);
      }
      if (r < 7) {
        ASSERT_EQ(du[r * 20 + 8], 7);
      }
    }
  }});
  rows.push_back({"BlendMacroblock", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane fy(16, 16, 0), fu(8, 8, 0), fv(8, 8, 0), gy(16, 16, 0), gu(8, 8, 0), gv(8, 8, 0), a(16, 16, 0);
      for (Plane* p : {&fy, &fu, &fv, &gy, &gu, &gv}) p->Fill(rng, 0);
      a.Fill(rng, t % kModes);
      // Packed chroma planes: luma stride 16, chroma 8.
      std::vector<uint8_t> dy(256, 1), du(64, 1), dv(64, 1);
      k.BlendMacroblock(dy.data(), du.data(), dv.data(), 16, fy.at(0, 0), fu.at(0, 0), fv.at(0, 0), 16, gy.at(0, 0),
                        gu.at(0, 0), gv.at(0, 0), 16, a.at(0, 0), 16);
      // The weights add up to 255 but the shift divides by 256, so the general formula darkens
      // slightly: two inputs of 255 give (65025 + 128) >> 8 = 254. Taking weights 0 and 255 apart
      // is what reproduces pure background and pure foreground exactly.
      auto mix = [](int f, int g, int al) { return al == 0 ? g : (al == 255 ? f : (g * (255 - al) + f * al + 128) >> 8); };
      for (int i = 0; i < 256; ++i) ASSERT_EQ(dy[i], mix(fy.data[i], gy.data[i], a.data[i]));
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // A chroma pixel takes the rounded mean of the 2x2 mask pixels it covers; mask row 2 * y
          // starts at 32 * y. Four values of 255 give 1022 >> 2 = 255, so full coverage still
          // takes the exact path.
          const int al = (a.data[32 * y + 2 * x] + a.data[32 * y + 2 * x + 1] + a.data[32 * y + 16 + 2 * x] +
                          a.data[32 * y + 17 + 2 * x] + 2) >> 2;
          ASSERT_EQ(du[8 * y + x], mix(fu.data[8 * y + x], gu.data[8 * y + x], al));
          ASSERT_EQ(dv[8 * y + x], mix(fv.data[8 * y + x], gv.data[8 * y + x], al));
        }
      }
    }
  }});
  for (int n : {16, 4}) {
    // The lambda captures n by value because it is called after this loop has ended.
    rows.push_back({n == 16 ? "SmoothMask16x16" : "SmoothMask4x4", [n](const hvqBgKernels& k, Rng& rng) {
      for (int t = 0; t < kTrials; ++t) {
        Plane s(n, n, 1), d(n, n, 1);
        s.Fill(rng, t % kModes), d.Fill(rng, 0);
        // The target starts with random bytes, and this copy lets the check cover the one-pixel
        // ring around the block, which must stay as it was.
        const std::vector<uint8_t> before = d.data;
        (n == 16 ? k.SmoothMask16x16 : k.SmoothMask4x4)(d.at(0, 0), d.stride, s.at(0, 0), s.stride);
        for (int y = -1; y <= n; ++y) {
          for (int x = -1; x <= n; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < n && y < n;
            int want = before[(y + 1) * d.stride + x + 1];
            if (inside) {
              // The centre pixel is left out, so a lone 255 among zeros is smoothed to 0. The sum
              // of eight neighbours is at most 2040, and (2040 + 4) >> 3 = 255 stays in range.
              int sum = 0;
              for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                  if (dx || dy) sum += *s.at(x + dx, y + dy);
              want = (sum + 4) >> 3;
            }
            ASSERT_EQ(*d.at(x, y), want) << x << "," << y;
          }
        }
      }
    }});
  }
  rows.push_back({"BoxMean5x5Block4x4", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      // A 5x5 window around a 4x4 block reaches two pixels out on each side, which is exactly the
      // 8x8 bytes this plane holds.
      Plane s(4, 4, 2), d(4, 4, 0);
      s.Fill(rng, t % kModes);
      k.BoxMean5x5Block4x4(d.at(0, 0), d.stride, s.at(0, 0), s.stride);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int sum = 0;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += *s.at(x + dx, y + dy);
          // 41 / 1024 stands in for 1 / 25. The largest sum, 25 * 255 = 6375, gives (261375 + 512)
          // >> 10 = 255, so no clamp is needed.
          ASSERT_EQ(*d.at(x, y), (sum * 41 + 512) >> 10);
        }
    }
  }});
  rows.push_back({"AlphaFromAngle4x4", [](const hvqBgKernels& k, Rng& rng) {
    std::vector<uint32_t> thr(361 * 181);
    std::uniform_int_distribution<int> lo(0, 200), span(0, 120);
    // Each entry holds the lower distance threshold in its low 16 bits and the upper one in its
    // high 16 bits. The upper is never below the lower here, but the two may be equal.
    for (auto& e : thr) {
      const int l = lo(rng);
      e = uint32_t(l) | uint32_t(l + span(rng)) << 16;
    }
    // A trial covers only 16 pixels, so this row runs four times as many.
    for (int t = 0; t < 4 * kTrials; ++t) {
      Plane r(4, 4, 0), g(4, 4, 0), b(4, 4, 0), a(4, 4, 0);
      r.Fill(rng, t % kModes), g.Fill(rng, t % 2), b.Fill(rng, 0);
      const uint8_t key[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      const uint32_t got = k.AlphaFromAngle4x4(r.at(0, 0), g.at(0, 0), b.at(0, 0), r.stride, key, thr.data(), a.at(0, 0), a.stride);
      uint8_t v[16];
      for (int i = 0; i < 16; ++i) {
        const uint8_t px[3] = {r.data[i], g.data[i], b.data[i]};
        int hue, angle, dist;
        RefColorAngleDistance(px, key, &hue, &angle, &dist);
        const int l = int(thr[hue * 181 + angle] & 0xffff), h = int(thr[hue * 181 + angle] >> 16);
        // Linear ramp between the thresholds, rounded to nearest: l = 100, h = 200 and a distance
        // of 150 give (50 * 255 + 50) / 100 = 128. When l equals h one of the two comparisons
        // always holds, so the division by 0 is not reached.
        v[i] = uint8_t(dist <= l ? 0 : (dist >= h ? 255 : ((dist - l) * 255 + (h - l) / 2) / (h - l)));
        ASSERT_EQ(a.data[i], v[i]) << i;
      }
      ASSERT_EQ(got, RefSummary(v));
    }
  }});
  rows.push_back({"AlphaFromDistance4x4", [](const hvqBgKernels& k, Rng& rng) {
    std::vector<uint8_t> sqrt8(65536);
    // Rounded square roots for the chroma measure. From 65281 on the root rounds to 256, hence the
    // limit of 255 before the value is stored in a byte.
    for (int n = 0; n < 65536; ++n) sqrt8[n] = uint8_t(std::min(255.0, std::floor(std::sqrt(double(n)) + 0.5)));
    std::uniform_int_distribution<int> il(-60, 10), width(0, 60), ci(0, 40), span(8, 12);
    for (int t = 0; t < 4 * kTrials; ++t) {
      Plane r(4, 4, 0), g(4, 4, 0), b(4, 4, 0), a(4, 4, 0);
      r.Fill(rng, t % kModes), g.Fill(rng, 0), b.Fill(rng, 0);
      const int lo = il(rng), hi = lo + width(rng), cin = ci(rng), cout = cin + span(rng);
      // The outer limits lie 24 beyond the inner ones and the chroma span is 8 to 12, so neither
      // divisor below can be 0 in this row. The zero case has its own test at the end.
      const int olo = lo - 24, ohi = hi + 24;
      const uint8_t kr = uint8_t(rng()), kg = uint8_t(rng()), kb = uint8_t(rng());
      const uint32_t got = k.AlphaFromDistance4x4(r.at(0, 0), g.at(0, 0), b.at(0, 0), r.stride, a.at(0, 0), a.stride, kr, kg,
                                                  kb, sqrt8.data(), int16_t(lo), int16_t(hi), int16_t(cin), int16_t(cout),
                                                  int16_t(olo), int16_t(ohi));
      uint8_t v[16];
      // Only the low byte of the chroma span enters the divisor, so a span of 256 counts as 0.
      const int glow = (lo - olo) * ((cout - cin) & 0xff), ghigh = (ohi - hi) * ((cout - cin) & 0xff);
      for (int i = 0; i < 16; ++i) {
        int e, c;
        RefColourDiff(r.data[i] - kr, g.data[i] - kg, b.data[i] - kb, &e, &c);
        const int tt = sqrt8[c];
        int out;
        // The order of the tests matters: beyond any outer limit is opaque, then a small chroma
        // difference or the inner brightness window is transparent, and only the rest is ramped.
        // With lo = -20, olo = -44, cin = 10 and cout = 20 the divisor is 240, so e = -32 and root
        // 15 give 5 * 12 * 255 / 240 = 63, truncated.
        if (e < olo || e > ohi || tt > cout) out = 255;
        else if (tt <= cin || (lo <= e && e <= hi)) out = 0;
        else if (e < lo) out = (tt - cin) * (lo - e) * 255 / glow;
        else out = (tt - cin) * (e - hi) * 255 / ghigh;
        v[i] = uint8_t(out);
        ASSERT_EQ(a.data[i], v[i]) << i;
      }
      ASSERT_EQ(got, RefSummary(v));
    }
  }});
  rows.push_back({"UpscaleMask4x", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane s(4, 4, 1), d(16, 16, 0);
      s.Fill(rng, t % kModes);
      k.UpscaleMask4x(d.at(0, 0), d.stride, s.at(0, 0), s.stride);
      // Output pixel (X, Y) samples the source at ((X - 1.5) / 4, (Y - 1.5) / 4): bilinear in eighths.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int sx = x / 4, sy = y / 4, i = x % 4, j = y % 4;
          // The first two outputs of a group of four lean toward the previous source pixel, the
          // last two toward the next, which is why the source needs a ring of one pixel. The own
          // pixel weighs 5/8 at the outer positions and 7/8 at the inner ones.
          const int nx = sx + (i < 2 ? -1 : 1), ny = sy + (j < 2 ? -1 : 1);
          const int wx = (i == 0 || i == 3) ? 5 : 7, wy = (j == 0 || j == 3) ? 5 : 7;
          const int sum = wx * wy * *s.at(sx, sy) + (8 - wx) * wy * *s.at(nx, sy) + wx * (8 - wy) * *s.at(sx, ny) +
                          (8 - wx) * (8 - wy) * *s.at(nx, ny);
          ASSERT_EQ(*d.at(x, y), (sum + 32) >> 6);
        }
    }
  }});
  rows.push_back({"Downscale4to1", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      // Sizes are counted in output cells and start at 1, so widths that are no multiple of a
      // vector's length occur as well.
      const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 5);
      Plane s(4 * w, 4 * h, 0), d(w, h, 0);
      s.Fill(rng, t % kModes);
      k.Downscale4to1(s.at(0, 0), s.stride, d.at(0, 0), d.stride, w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int sum = 0;
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) sum += *s.at(4 * x + i, 4 * y + j);
          ASSERT_EQ(*d.at(x, y), (sum + 8) >> 4);
        }
    }
  }});
  rows.push_back({"MultiplyPlanes", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      const int cols = 1 + int(rng() % 40), rws = 1 + int(rng() % 6), stride = cols + int(rng() % 5);
      // The last row has no padding, so both inputs end at the last pixel that may be read.
      const size_t n = size_t(stride) * (rws - 1) + cols;
      std::vector<uint8_t> a(n), b(n);
      for (size_t i = 0; i < n; ++i) a[i] = uint8_t(t % 3 == 2 ? 255 : rng()), b[i] = uint8_t(t % 3 == 2 ? 255 : rng());
      std::vector<uint16_t> d(n, 0xbeef);
      k.MultiplyPlanes(d.data(), a.data(), b.data(), stride, rws, cols);
      for (size_t i = 0; i < n; ++i) {
        // Columns past cols belong to the stride gap and must keep the marker. The largest
        // product, 255 * 255 = 65025, still fits the 16-bit output.
        const bool inside = int(i % stride) < cols;
        ASSERT_EQ(d[i], inside ? a[i] * b[i] : 0xbeef);
      }
    }
  }});
  rows.push_back({"GuidedProducts8x8", [](const hvqBgKernels& k, Rng& rng) {
    Plane r(8, 8, 0), g(8, 8, 0), b(8, 8, 0), p(8, 8, 0);
    for (Plane* q : {&r, &g, &b, &p}) q->Fill(rng, 0);
    std::vector<uint16_t> out(9 * 64);
    k.GuidedProducts8x8(out.data(), r.at(0, 0), g.at(0, 0), b.at(0, 0), p.at(0, 0), r.stride);
    // The order of the nine 64-entry blocks. It equals entries 4 to 12 of the sums RefSolve reads,
    // so the box sums of these blocks can follow the four plane sums directly.
    Plane* pairs[9][2] = {{&r, &r}, {&g, &g}, {&b, &b}, {&r, &g}, {&r, &b}, {&g, &b}, {&r, &p}, {&g, &p}, {&b, &p}};
    for (int s = 0; s < 9; ++s)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(out[64 * s + i], pairs[s][0]->data[i] * pairs[s][1]->data[i]);
    std::vector<uint16_t> one(64);
    MultiplyBlock8x8(one.data(), r.at(0, 0), p.at(0, 0), r.stride);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(one[i], r.data[i] * p.data[i]);
  }});
  rows.push_back({"SuppressSpillMacroblock", [](const hvqBgKernels& k, Rng& rng) {
    std::uniform_int_distribution<int> coef(-128, 127);
    for (int t = 0; t < kTrials; ++t) {
      Plane y(16, 16, 0), u(8, 8, 0), v(8, 8, 0), a(16, 16, 0);
      y.Fill(rng, t % kModes), u.Fill(rng, 0), v.Fill(rng, 0), a.Fill(rng, t % kModes);
      const int32_t spill[3] = {coef(rng), coef(rng), coef(rng)};
      // The kernel is run in place, with source and target the same planes, so the inputs have to
      // be saved before the call.
      const std::vector<uint8_t> y0 = y.data, u0 = u.data, v0 = v.data;
      k.SuppressSpillMacroblock(y.at(0, 0), u.at(0, 0), v.at(0, 0), 16, y.at(0, 0), u.at(0, 0), v.at(0, 0), 16, a.at(0, 0),
                                16, spill);
      // Luma adds a product with (alpha - 255), while chroma subtracts one with (255 - alpha). The
      // shift floors, so the two forms are not interchangeable: with coefficient 1 and alpha 254
      // the luma term is -1 >> 7 = -1, but the chroma term is 1 >> 7 = 0.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(y.data[i], Clamp255(y0[i] + ((spill[0] * (a.data[i] - 255)) >> 7)));
      for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
          const int s = (2 + (255 - a.data[32 * r + 2 * x]) + (255 - a.data[32 * r + 2 * x + 1]) +
                         (255 - a.data[32 * r + 16 + 2 * x]) + (255 - a.data[32 * r + 17 + 2 * x])) >> 2;
          ASSERT_EQ(u.data[8 * r + x], Clamp255(u0[8 * r + x] - ((spill[1] * s) >> 7)));
          ASSERT_EQ(v.data[8 * r + x], Clamp255(v0[8 * r + x] - ((spill[2] * s) >> 7)));
        }
    }
  }});
  rows.push_back({"BoxSum5x5Block4x4", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane s(4, 4, 2);
      s.Fill(rng, t % kModes);
      std::vector<uint32_t> sums(16);
      k.BoxSum5x5Block4x4(sums.data(), 4, s.at(0, 0), s.stride);
      std::vector<uint16_t> s16(8 * 8);
      // In the all-255 mode the factor 257 makes each input 65535, the largest 16-bit value. A
      // window then sums to 25 * 65535 = 1638375, which shows any intermediate kept in 16 bits.
      for (int i = 0; i < 64; ++i) s16[i] = uint16_t(s.data[i] * (t % kModes == 2 ? 257 : 200));
      std::vector<uint32_t> sums16(16);
      k.BoxSum5x5Block4x4U16(sums16.data(), 4, s16.data() + 2 * 8 + 2, 8);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          uint32_t want = 0, want16 = 0;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
              want += *s.at(x + dx, y + dy);
              want16 += s16[(y + 2 + dy) * 8 + x + 2 + dx];
            }
          ASSERT_EQ(sums[4 * y + x], want);
          ASSERT_EQ(sums16[4 * y + x], want16);
        }
    }
  }});
  rows.push_back({"BoxSumWindowRows", [](const hvqBgKernels& k, Rng& rng) {
    // Radius 0 reduces the window to the pixel itself, and 7 is the 15x15 window that
    // GuidedSolveRows uses below.
    for (int radius : {0, 1, 7}) {
      for (int t = 0; t < 8; ++t) {
        const int cols = 1 + int(rng() % 30), rws = 1 + int(rng() % 6);
        Plane s(cols, rws, radius);
        s.Fill(rng, t % kModes);
        std::vector<uint16_t> s16(s.data.size());
        for (size_t i = 0; i < s16.size(); ++i) s16[i] = uint16_t(s.data[i] * 257);
        std::vector<uint32_t> out(size_t(cols) * rws), out16(size_t(cols) * rws);
        // One scratch entry per column, borders included. Fifteen bytes add up to at most 3825 and
        // fit 16 bits; fifteen 16-bit values can reach 983025, so the second form takes 32-bit
        // scratch.
        std::vector<uint16_t> col(cols + 2 * radius);
        std::vector<uint32_t> col32(cols + 2 * radius);
        // The 16-bit copy has the same layout as the byte plane, so the offset of pixel (0, 0)
        // carries over.
        const ptrdiff_t origin = s.at(0, 0) - s.data.data();
        k.BoxSumWindowRows(out.data(), cols, s.at(0, 0), s.stride, rws, cols, radius, col.data());
        k.BoxSumWindowRowsU16(out16.data(), cols, s16.data() + origin, s.stride, rws, cols, radius, col32.data());
        for (int y = 0; y < rws; ++y)
          for (int x = 0; x < cols; ++x) {
            uint32_t want = 0;
            for (int dy = -radius; dy <= radius; ++dy)
              for (int dx = -radius; dx <= radius; ++dx) want += *s.at(x + dx, y + dy);
            ASSERT_EQ(out[size_t(y) * cols + x], want) << radius;
            // Every 16-bit input is 257 times its byte, so the expected sum scales by the same
            // factor.
            ASSERT_EQ(out16[size_t(y) * cols + x], want * 257) << radius;
          }
      }
    }
  }});
  rows.push_back({"CopyMacroblockRows", [](const hvqBgKernels& k, Rng& rng) {
    // Chroma rows are n >> 1: a count of 1 copies one luma row and no chroma, and 7 copies three
    // chroma rows. The remaining rows must keep their 9.
    for (int n : {0, 1, 2, 7, 16}) {
      Plane sy(16, 16, 0), su(8, 8, 0), sv(8, 8, 0), dy(16, 16, 0), du(8, 8, 0), dv(8, 8, 0);
      for (Plane* p : {&sy, &su, &sv}) p->Fill(rng, 0);
      for (Plane* p : {&dy, &du, &dv}) std::fill(p->data.begin(), p->data.end(), 9);
      k.CopyMacroblockRows(dy.at(0, 0), sy.at(0, 0), 16, 16, du.at(0, 0), su.at(0, 0), dv.at(0, 0), sv.at(0, 0), n);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(dy.data[i], i / 16 < n ? sy.data[i] : 9) << n;
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(du.data[i], i / 8 < (n >> 1) ? su.data[i] : 9) << n;
        ASSERT_EQ(dv.data[i], i / 8 < (n >> 1) ? sv.data[i] : 9) << n;
      }
    }
  }});
  rows.push_back({"RgbToYuvMacroblock", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane r(16, 16, 0), g(16, 16, 0), b(16, 16, 0);
      r.Fill(rng, t % kModes), g.Fill(rng, 0), b.Fill(rng, t % 2);
      std::vector<uint8_t> y(15 * 24 + 16), u(7 * 12 + 8), v(7 * 12 + 8);
      k.RgbToYuvMacroblock(r.at(0, 0), g.at(0, 0), b.at(0, 0), 16, y.data(), u.data(), v.data(), 16, 16, 24, 12);
      for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x) {
          const int i = row * 16 + x;
          // The weights 77, 150 and 29 add up to 256, so white stays 255 and no offset is applied
          // to luma.
          ASSERT_EQ(y[row * 24 + x], Clamp255((77 * r.data[i] + 150 * g.data[i] + 29 * b.data[i] + 128) >> 8));
        }
      for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x) {
          int sr = 0, sg = 0, sb = 0;
          for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
              const int at = (2 * row + j) * 16 + 2 * x + i;
              sr += r.data[at], sg += g.data[at], sb += b.data[at];
            }
          // The sums cover four pixels, and the 4 inside the product adds 512, half of the divisor
          // 1024. The weights 128, 85 and 43 cancel for grey, which gives 128. Pure blue reaches
          // 1024 * 128 >> 10 = 128, plus 128 is 256, so the clamp is needed.
          ASSERT_EQ(u[row * 12 + x], Clamp255((((sb + 4) * 128 - 85 * sg - 43 * sr) >> 10) + 128));
          ASSERT_EQ(v[row * 12 + x], Clamp255((((sr + 4) * 128 - 107 * sg - 21 * sb) >> 10) + 128));
        }
    }
  }});
  // The guided filter: solve then apply against the double-precision formulas, within 1.
  rows.push_back({"GuidedSolveApplyBlock4x4", [](const hvqBgKernels& k, Rng& rng) {
    for (int t = 0; t < kTrials; ++t) {
      Plane r(4, 4, 2), g(4, 4, 2), b(4, 4, 2), p(4, 4, 2);
      // Noise gives large variances; every other trial uses a ramp instead, where the variances
      // are smaller and the channels strongly correlated.
      const bool smooth = t % 2 == 1;
      for (Plane* q : {&r, &g, &b, &p}) {
        q->Fill(rng, 0);
        if (smooth) {  // a soft ramp with an edge across it
          const int base = int(rng() % 200);
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) q->data[y * 8 + x] = uint8_t(base + 3 * x + (y > 3 ? 40 : 0));
        }
      }
      std::vector<uint16_t> prod(9 * 64);
      k.GuidedProducts8x8(prod.data(), r.data.data(), g.data.data(), b.data.data(), p.data.data(), 8);
      std::vector<uint32_t> sums(13 * 16);
      Plane* planes[4] = {&r, &g, &b, &p};
      // Builds the thirteen blocks of 16 sums: the four planes first, then the nine products. The
      // products span the whole bordered 8x8 area, so their block starts at offset 18.
      for (int i = 0; i < 4; ++i) k.BoxSum5x5Block4x4(sums.data() + 16 * i, 4, planes[i]->at(0, 0), 8);
      for (int i = 0; i < 9; ++i) k.BoxSum5x5Block4x4U16(sums.data() + 16 * (4 + i), 4, prod.data() + 64 * i + 18, 8);
      // One over the 25 pixels of the window, the same for all four entries.
      const float factors[4] = {0.04f, 0.04f, 0.04f, 0.04f};
      std::vector<float> coef(64);
      k.GuidedSolveBlock4x4(coef.data(), sums.data(), factors);
      Plane out(4, 4, 2);
      uint8_t summary[4] = {9, 9, 9, 9};
      k.GuidedApplyBlock4x4(out.at(0, 0), summary, coef.data(), r.at(0, 0), g.at(0, 0), b.at(0, 0), 8);
      uint8_t v[16];
      for (int i = 0; i < 16; ++i) {
        double s[13], c[4];
        for (int j = 0; j < 13; ++j) s[j] = sums[16 * j + i];
        RefSolve(s, 1.0 / 25, c);
        const int x = i % 4, y = i / 4;
        const int want = RefApply(c, *r.at(x, y), *g.at(x, y), *b.at(x, y));
        // The summary is checked against what the kernel wrote, not against the reference, because
        // a permitted difference of 1 could move an edge sum across a threshold.
        v[i] = *out.at(x, y);
        ASSERT_NEAR(v[i], want, 1) << i;
      }
      const uint32_t sum = RefSummary(v);  // bottom, top, right, left in two bits each
      // The four bytes run in the opposite order to the packed fields: left, right, top, bottom.
      EXPECT_EQ(summary[0], (sum >> 6) & 3);
      EXPECT_EQ(summary[1], (sum >> 4) & 3);
      EXPECT_EQ(summary[2], (sum >> 2) & 3);
      EXPECT_EQ(summary[3], sum & 3);
    }
  }});
  rows.push_back({"GuidedSolveRows", [](const hvqBgKernels& k, Rng& rng) {
    // Eleven columns are no multiple of 4, so a form that works on groups of cells also has to
    // handle a remainder.
    const int w = 11, h = 5, radius = 7;
    for (int t = 0; t < 6; ++t) {
      Plane r(w, h, radius), g(w, h, radius), b(w, h, radius), p(w, h, radius);
      for (Plane* q : {&r, &g, &b, &p}) {
        q->Fill(rng, 0);
        if (t % 2) {
          const int base = int(rng() % 150);
          // Columns count from the border here, so the step of 60 after column 12 falls between
          // the visible columns 5 and 6. The largest value is 149 + 24 + 60 = 233, so the byte
          // does not wrap.
          for (int y = 0; y < q->height + 2 * radius; ++y)
            for (int x = 0; x < q->stride; ++x) q->data[y * q->stride + x] = uint8_t(base + x + (x > 12 ? 60 : 0));
        }
      }
      const int n = int(r.data.size());
      std::vector<uint16_t> prods[9];
      Plane* pairs[9][2] = {{&r, &r}, {&g, &g}, {&b, &b}, {&r, &g}, {&r, &b}, {&g, &b}, {&r, &p}, {&g, &p}, {&b, &p}};
      for (int i = 0; i < 9; ++i) {
        prods[i].resize(n);
        // Passing the full stride as the column count multiplies the borders too; the box sums
        // need them for windows that reach seven pixels outside.
        k.MultiplyPlanes(prods[i].data(), pairs[i][0]->data.data(), pairs[i][1]->data.data(), r.stride, h + 2 * radius, r.stride);
      }
      // Each of the thirteen sums fills its own plane of w * h = 55 entries, so sum j of cell i
      // lies at 55 * j + i.
      const int plane_stride = w * h;
      std::vector<uint32_t> sums(13 * plane_stride);
      std::vector<uint16_t> col(w + 2 * radius);
      std::vector<uint32_t> col32(w + 2 * radius);
      Plane* planes[4] = {&r, &g, &b, &p};
      for (int i = 0; i < 4; ++i) k.BoxSumWindowRows(sums.data() + i * plane_stride, w, planes[i]->at(0, 0), r.stride, h, w, radius, col.data());
      const ptrdiff_t origin = r.at(0, 0) - r.data.data();
      for (int i = 0; i < 9; ++i)
        k.BoxSumWindowRowsU16(sums.data() + (4 + i) * plane_stride, w, prods[i].data() + origin, r.stride, h, w, radius, col32.data());
      // The coefficients come back in four separate planes, unlike the single 64-entry block of
      // the 4x4 solver. The value -7 marks cells that were not written.
      std::vector<float> ar(plane_stride, -7), ag(plane_stride, -7), ab(plane_stride, -7), bb(plane_stride, -7);
      const float factor = 1.0f / 225;
      k.GuidedSolveRows(ar.data(), ag.data(), ab.data(), bb.data(), &factor, sums.data(), plane_stride, w, 0, w);
      ASSERT_EQ(ar[0], -7.0f);  // height 0 writes nothing
      k.GuidedSolveRows(ar.data(), ag.data(), ab.data(), bb.data(), &factor, sums.data(), plane_stride, w, h, w);
      for (int i = 0; i < plane_stride; ++i) {
        double s[13], c[4];
        for (int j = 0; j < 13; ++j) s[j] = sums[j * plane_stride + i];
        RefSolve(s, 1.0 / 225, c);
        const int x = i % w, y = i / w;
        const float set[4] = {ar[i], ag[i], ab[i], bb[i]};
        Plane one(4, 4, 0);
        uint8_t summary[4];
        // One cell's coefficients applied to the 4x4 area at the cell.
        Plane gr(4, 4, 0), gg(4, 4, 0), gb(4, 4, 0);
        std::fill(gr.data.begin(), gr.data.end(), *r.at(x, y));
        std::fill(gg.data.begin(), gg.data.end(), *g.at(x, y));
        std::fill(gb.data.begin(), gb.data.end(), *b.at(x, y));
        // The coefficients are tested through the output they produce rather than directly, since
        // small float differences in them matter only after rounding. The guide is constant over
        // the block, so checking one output pixel is enough.
        k.GuidedApplyUniform4x4(one.at(0, 0), summary, set, gr.at(0, 0), gg.at(0, 0), gb.at(0, 0), 4);
        ASSERT_NEAR(one.data[0], RefApply(c, *r.at(x, y), *g.at(x, y), *b.at(x, y)), 1) << i;
      }
    }
  }});
  return rows;
}


TEST(BgKernels, EveryRowOnThePortableTable) {
  const hvqBgKernels table = PortableTable();
  for (const KernelRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Seeding anew for each row keeps a kernel's inputs independent of the other rows, so adding
    // or reordering rows does not change what a failing row sees.
    Rng rng(20260137);
    row.check(table, rng);
  }
}

TEST(BgKernels, SharedRoutinesFillTheirSlots) {
  const hvqBgKernels t = PortableTable();
  EXPECT_EQ(t.CopyMacroblock, &ns_avc::copy_mb_c);
  EXPECT_EQ(t.Downscale4to1, &Downscale4to1);
  EXPECT_EQ(t.RgbToYuvMacroblock, &PlanarRgbToI420<1>);
  // Every slot holds a routine.
  const void* const* slots = reinterpret_cast<const void* const*>(&t);
  // The table is read as an array of pointers, which assumes that it holds 24 function pointers
  // and nothing else. A new slot requires changing this count and the loops of the flag test
  // below.
  for (int i = 0; i < 24; ++i) EXPECT_NE(slots[i], nullptr) << i;
}

// Sets of marker routines show which set each slot came from.
void MarkerA(uint8_t*, int, const uint8_t*, int) {}
// The markers are never called, only compared by address, so their signature need not fit the
// slots they are put into.
void MarkerB(uint8_t*, int, const uint8_t*, int) {}

TEST(BgKernels, FlagTestsLayTheSetsOverThePortableTable) {
  hvqBgKernels sse2{}, avx2{};
  void** a = reinterpret_cast<void**>(&sse2);
  void** b = reinterpret_cast<void**>(&avx2);
  for (int i = 0; i < 24; ++i) {
    a[i] = reinterpret_cast<void*>(&MarkerA);
    b[i] = reinterpret_cast<void*>(&MarkerB);
  }
  a[7] = nullptr;  // a slot without a form keeps the one before
  InstallBgKernelForms(0x2, &sse2);
  InstallBgKernelForms(0x80, &avx2);
  const hvqBgKernels portable = PortableTable();
  const void* const* p = reinterpret_cast<const void* const*>(&portable);
  // All four combinations are tried with both sets installed, so a set that is present but not
  // asked for must have no effect.
  for (uint32_t flags : {0u, 0x2u, 0x80u, 0x82u}) {
    hvqBgKernels t;
    FillBgKernels(&t, flags);
    const void* const* got = reinterpret_cast<const void* const*>(&t);
    for (int i = 0; i < 24; ++i) {
      const void* want = p[i];
      if ((flags & 0x2) && i != 7) want = reinterpret_cast<void*>(&MarkerA);
      // The 0x80 set is laid last and wins where both apply, but only in the slots whose bit is
      // set in kBgAvx2Slots. A slot outside that mask keeps its earlier form although this set has
      // a marker there.
      if ((flags & 0x80) && (kBgAvx2Slots >> i & 1)) want = reinterpret_cast<void*>(&MarkerB);
      EXPECT_EQ(got[i], want) << "flags " << flags << " slot " << i;
    }
  }
  // The installed sets outlive the calls that install them, while sse2 and avx2 are local to this
  // test, so both registrations are replaced before it ends. The loops above use EXPECT, so a
  // mismatch does not skip this step.
  InstallBgKernelForms(0x2, nullptr);
  InstallBgKernelForms(0x80, nullptr);
  EXPECT_EQ(kBgAvx2Slots & 0x480026u, 0u);  // slots 1, 2, 5, 19, 22
}

TEST(BgKernels, BlendVectors) {
  const hvqBgKernels k = PortableTable();
  std::vector<uint8_t> fg(256, 0), bg(256, 255), a(256, 128), fc(64, 0), bc(64, 255), dy(256), du(64), dv(64);
  k.BlendMacroblock(dy.data(), du.data(), dv.data(), 16, fg.data(), fc.data(), fc.data(), 16, bg.data(), bc.data(), bc.data(), 16,
                    a.data(), 16);
  // Foreground 0 over background 255 at weight 128: (255 * 127 + 128) >> 8 = 127.
  EXPECT_EQ(dy[0], 127);
  // The 2x2 mask 0, 0, 0, 255 gives the chroma weight 64.
  std::fill(a.begin(), a.end(), 0);
  // Index 17 is row 1, column 1, the last pixel of the first 2x2 group; the neighbouring group
  // stays at weight 0 and so shows the plain background.
  a[17] = 255;
  std::vector<uint8_t> fu(64, 200), bu(64, 100);
  k.BlendMacroblock(dy.data(), du.data(), dv.data(), 16, fg.data(), fu.data(), fu.data(), 16, bg.data(), bu.data(), bu.data(), 16,
                    a.data(), 16);
  EXPECT_EQ(du[0], (100 * (255 - 64) + 200 * 64 + 128) >> 8);
  EXPECT_EQ(du[1], 100);
}

TEST(BgKernels, ConversionAndSpillVectors) {
  const hvqBgKernels k = PortableTable();
  std::vector<uint8_t> r(256, 255), g(256, 255), b(256, 255), y(256), u(64), v(64);
  k.RgbToYuvMacroblock(r.data(), g.data(), b.data(), 16, y.data(), u.data(), v.data(), 16, 16, 16, 8);
  EXPECT_EQ(y[0], 255);
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[0], 128);
  std::fill(r.begin(), r.end(), 0), std::fill(g.begin(), g.end(), 0);
  k.RgbToYuvMacroblock(r.data(), g.data(), b.data(), 16, y.data(), u.data(), v.data(), 16, 16, 16, 8);
  // With blue alone the unclamped value is 256, so this pins the upper clamp.
  EXPECT_EQ(u[0], 255);

  // Untouched where the mask is 255; clamped at both ends.
  std::vector<uint8_t> sy(256, 100), su(64, 250), sv(64, 3), mask(256, 255);
  const int32_t spill[3] = {127, -128, 127};
  k.SuppressSpillMacroblock(sy.data(), su.data(), sv.data(), 16, sy.data(), su.data(), sv.data(), 16, mask.data(), 16, spill);
  EXPECT_EQ(sy[5], 100);
  EXPECT_EQ(su[5], 250);
  EXPECT_EQ(sv[5], 3);
  std::fill(mask.begin(), mask.end(), 0);
  k.SuppressSpillMacroblock(sy.data(), su.data(), sv.data(), 16, sy.data(), su.data(), sv.data(), 16, mask.data(), 16, spill);
  // Under a mask of 0, luma becomes 100 - 254, the first chroma plane 250 + 255 and the second 3 -
  // 253, so each result passes a limit and has to be clamped.
  EXPECT_EQ(sy[5], 0);
  EXPECT_EQ(su[5], 255);
  EXPECT_EQ(sv[5], 0);
}

TEST(BgKernels, MaskVectors) {
  const hvqBgKernels k = PortableTable();
  // The two weight sets of a patch, and a constant block.
  std::vector<uint8_t> src(36, 0), dst(256);
  src[7] = 64;  // the source pixel (0, 0) of a 4x4 block at (1, 1) of a 6-wide plane
  k.UpscaleMask4x(dst.data(), 16, src.data() + 7, 6);
  // The nearest source pixel weighs 5 * 5 = 25 of 64 at the patch corner and 7 * 7 = 49 at its
  // inner pixels; 17 is row 1, column 1 of the output.
  EXPECT_EQ(dst[0], (25 * 64 + 32) >> 6);
  EXPECT_EQ(dst[17], (49 * 64 + 32) >> 6);
  std::fill(src.begin(), src.end(), 77);
  k.UpscaleMask4x(dst.data(), 16, src.data() + 7, 6);
  for (uint8_t v : dst) ASSERT_EQ(v, 77);

  // Summaries of all-0, all-255 and mixed blocks.
  std::vector<uint8_t> key(3, 0), pr(16, 0), pg(16, 0), pb(16, 0), alpha(16);
  std::vector<uint32_t> thr(361 * 181, 0);  // lo = hi = 0: only 0 and 255
  // Pixels equal to the key have distance 0, which the lower threshold of 0 still includes. The
  // fields are therefore 0 and the count of low pixels is 16.
  EXPECT_EQ(k.AlphaFromAngle4x4(pr.data(), pg.data(), pb.data(), 4, key.data(), thr.data(), alpha.data(), 4), 16u << 16);
  std::fill(pr.begin(), pr.end(), 200);
  // At distance 200 each pixel is at or above the upper threshold, so the five two-bit fields hold
  // 1, which is 0x155, and the low count is 0.
  EXPECT_EQ(k.AlphaFromAngle4x4(pr.data(), pg.data(), pb.data(), 4, key.data(), thr.data(), alpha.data(), 4), 0x155u);
  for (uint8_t v : alpha) EXPECT_EQ(v, 255);
  // One transparent corner leaves a top-row sum of 765, hence the mixed code, while the bottom row
  // stays full.
  pr[0] = 0;
  const uint32_t mixed = k.AlphaFromAngle4x4(pr.data(), pg.data(), pb.data(), 4, key.data(), thr.data(), alpha.data(), 4);
  EXPECT_EQ(mixed >> 16, 1u);
  EXPECT_EQ((mixed >> 8) & 0xff, 2u);
  EXPECT_EQ((mixed >> 2) & 3, 2u);  // top row
  EXPECT_EQ(mixed & 3, 1u);         // bottom row

  // Brightness spread of 4 in every plane gives 3 and 0.
  std::vector<uint8_t> br(256, 50), bgp(256, 60), bbp(256, 70);
  // Raises two of the sampled corners by 4 in each plane. The brightness term is (12 + 2) >> 2 =
  // 3, or -10 >> 2 = -3 in the other direction, and the chroma weights cancel.
  for (int i : {0, 15 * 16}) br[i] += 4, bgp[i] += 4, bbp[i] += 4;
  int32_t e = -1, c = -1;
  k.BlockColorSpread(&e, &c, br.data(), bgp.data(), bbp.data(), 16);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(c, 0);

  // Equal lengths give a constant radius table.
  std::vector<uint16_t> radii(181);
  k.BuildEllipseRadii(radii.data(), 90, 90, 90, 90, kBgCos2, kBgSin2);
  for (uint16_t v : radii) EXPECT_EQ(v, 90);
}

TEST(BgKernels, ColorAngleDistanceVectors) {
  struct Case {
    uint8_t px[3], ref[3];
    int hue, angle, distance;
  } const cases[] = {
      {{40, 50, 60}, {40, 50, 60}, 60, 90, 0},
      {{20, 20, 20}, {10, 10, 10}, 60, 0, 17},
      {{0, 0, 0}, {10, 10, 10}, 60, 180, 17},
  };
  for (const Case& c : cases) {
    int16_t hue, angle, distance;
    // The three cases cover the fallbacks for no difference and the two ends of the grey axis,
    // where the distance is sqrt(300), rounded to 17.
    ColorAngleDistance(c.px, &hue, &angle, &distance, c.ref);
    EXPECT_EQ(hue, c.hue);
    EXPECT_EQ(angle, c.angle);
    EXPECT_EQ(distance, c.distance);
  }
}

TEST(BgKernels, FixedTables) {
  EXPECT_EQ(kBgAngleTable[0], 90);
  EXPECT_EQ(kBgAngleTable[4096], 0);
  EXPECT_EQ(kBgAngleTable[2320], 56);
  for (int k = 0; k <= 4096; ++k) {
    // 2320 / 4096 = 0.56640625 lies almost exactly at the cosine of 55.5 degrees, the tie between
    // 55 and 56. The entry is therefore pinned by value above and left out of the formula check.
    if (k == 2320) continue;
    ASSERT_EQ(kBgAngleTable[k], int(std::floor(std::acos(k / 4096.0) * 180 / M_PI + 0.5))) << k;
  }
  for (int i = 0; i < 90; ++i) {
    const double rad = i * M_PI / 180;
    // Compared for equality: the squares are formed in double and rounded to float once, so a
    // table computed in float throughout could differ in the last bit.
    ASSERT_EQ(kBgCos2[i], float(std::cos(rad) * std::cos(rad))) << i;
    ASSERT_EQ(kBgSin2[i], float(std::sin(rad) * std::sin(rad))) << i;
  }
}

TEST(BgKernels, GuidedFilterProperties) {
  const hvqBgKernels k = PortableTable();
  // A uniform guide: a = 0 and b = the mask's window mean.
  std::vector<uint32_t> sums(13 * 16);
  for (int i = 0; i < 16; ++i) {
    const uint32_t r = 40 * 25, g = 80 * 25, b = 120 * 25, p = 1234;
    // With constant colours the mean of each product equals the product of the means, so every
    // covariance is 0 and only the added 25 remains on the diagonal.
    const uint32_t v[13] = {r, g, b, p, 40 * 40 * 25, 80 * 80 * 25, 120 * 120 * 25, 40 * 80 * 25, 40 * 120 * 25,
                            80 * 120 * 25, 40 * p, 80 * p, 120 * p};
    for (int j = 0; j < 13; ++j) sums[16 * j + i] = v[j];
  }
  const float f[4] = {0.04f, 0.04f, 0.04f, 0.04f};
  std::vector<float> coef(64);
  k.GuidedSolveBlock4x4(coef.data(), sums.data(), f);
  EXPECT_NEAR(coef[0], 0, 1e-4);
  EXPECT_NEAR(coef[16], 0, 1e-4);
  EXPECT_NEAR(coef[32], 0, 1e-4);
  EXPECT_NEAR(coef[48], 1234 * 0.04, 1e-2);

  // The mask equal to the red plane, green and blue constant: aR = V / (V + 25).
  const uint8_t reds[25] = {10, 200, 30, 90, 60, 70, 0, 255, 120, 5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105, 115, 125, 135, 145, 155};
  double sr = 0, srr = 0;
  for (uint8_t v : reds) sr += v, srr += v * v;
  for (int i = 0; i < 16; ++i) {
    // Sums in the solver's order. Since the mask equals red, the red-mask sum repeats the sum of
    // squares, and the constant 50 and 60 contribute only multiples of the red sum.
    const uint32_t v[13] = {uint32_t(sr), 50 * 25, 60 * 25, uint32_t(sr), uint32_t(srr), 2500 * 25, 3600 * 25,
                            uint32_t(50 * sr), uint32_t(60 * sr), 3000 * 25, uint32_t(srr), uint32_t(50 * sr), uint32_t(60 * sr)};
    for (int j = 0; j < 13; ++j) sums[16 * j + i] = v[j];
  }
  k.GuidedSolveBlock4x4(coef.data(), sums.data(), f);
  // Green and blue have no covariance with anything, so the system reduces to the red equation and
  // the slope is the variance over itself plus 25.
  const double var = srr / 25 - (sr / 25) * (sr / 25);
  EXPECT_NEAR(coef[0], var / (var + 25), 1e-4);
  EXPECT_NEAR(coef[16], 0, 1e-4);
  EXPECT_NEAR(coef[32], 0, 1e-4);

  // 254.5 becomes 255; huge and NaN coefficients stay in range.
  std::vector<uint8_t> zero(16, 0), out(16);
  uint8_t summary[4];
  const float set[4] = {0, 0, 0, 254.5f};
  k.GuidedApplyUniform4x4(out.data(), summary, set, zero.data(), zero.data(), zero.data(), 4);
  EXPECT_EQ(out[0], 255);
  const float huge[4] = {1e30f, 0, 0, 0}, negative[4] = {0, -1e30f, 0, 0};
  std::vector<uint8_t> one(16, 1);
  k.GuidedApplyUniform4x4(out.data(), summary, huge, one.data(), zero.data(), zero.data(), 4);
  EXPECT_EQ(out[0], 255);
  k.GuidedApplyUniform4x4(out.data(), summary, negative, one.data(), one.data(), zero.data(), 4);
  EXPECT_EQ(out[0], 0);
  // A NaN fails ordinary comparisons, so clamping depends on how they are arranged; the expected
  // result is 0, both here and in the form with coefficients per pixel below.
  const float nan_set[4] = {NAN, 0, 0, 0};
  k.GuidedApplyUniform4x4(out.data(), summary, nan_set, one.data(), one.data(), one.data(), 4);
  EXPECT_EQ(out[0], 0);
  std::vector<float> nan_block(64, NAN);
  k.GuidedApplyBlock4x4(out.data(), summary, nan_block.data(), one.data(), one.data(), one.data(), 4);
  EXPECT_EQ(out[3], 0);

  // All lengths 0: every radius in range (0), no undefined conversion.
  std::vector<uint16_t> radii(181, 7);
  k.BuildEllipseRadii(radii.data(), 0, 0, 0, 0, kBgCos2, kBgSin2);
  for (uint16_t v : radii) EXPECT_EQ(v, 0);
}

TEST(BgKernels, DistanceDivisorZeroTakenAsOne) {
  const hvqBgKernels k = PortableTable();
  std::vector<uint8_t> sqrt8(65536);
  for (int n = 0; n < 65536; ++n) sqrt8[n] = uint8_t(std::min(255.0, std::floor(std::sqrt(double(n)) + 0.5)));
  // Against the key 40, 40, 40 this colour gives brightness 22 >> 2 = 5 and chroma terms 10, -5
  // and -5. Their squares add up to 150, whose rounded root is 12.
  std::vector<uint8_t> r(16, 60), g(16, 40), b(16, 40), a(16);
  // Inner low equal to outer low and a zero chroma span: both divisors are 0.
  k.AlphaFromDistance4x4(r.data(), g.data(), b.data(), 4, a.data(), 4, 40, 40, 40, sqrt8.data(), 10, 20, 0, 0, 10, 20);
  for (uint8_t v : a) EXPECT_EQ(v, 255);  // chroma beyond the outer limit
  // A chroma span of 256 is 0 modulo 256: the ramp below the window divides by 1 and saturates.
  k.AlphaFromDistance4x4(r.data(), g.data(), b.data(), 4, a.data(), 4, 40, 40, 40, sqrt8.data(), 10, 20, 0, 256, 0, 30);
  // The brightness 5 lies 5 below the inner limit of 10, so the ramp gives 12 * 5 * 255 = 15300
  // before it is limited to 255.
  for (uint8_t v : a) EXPECT_EQ(v, 255);
}

}  // namespace
}  // namespace ns_vpp

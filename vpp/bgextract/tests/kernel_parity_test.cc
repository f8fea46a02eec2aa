// The extraction's optimised kernel forms against the portable ones, slot by slot, for every
// subset of the SSE2 and AVX2 levels this machine has: the object's own arguments (padded-plane
// strides, sums stride 4, product stride 8, radius 7, block columns rounded up to 16 plus 16) and
// others (strides, radii 0 to 7, column counts 1 to 40, row counts 0 to 16), the edge values the
// forms could treat otherwise, inputs that end exactly where the portable form's reads end (so
// AddressSanitizer sees a longer read), sentinels around every output and no machine state left
// behind. Then which routine each slot holds for every flag word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "codec/util/copy_mb.h"
#include "codec/util/simd_target.h"
#include "vpp/bgextract/bg_kernels.h"
#include "vpp/color_kernels.h"
#include "vpp/scale_kernels.h"
#include "vpp/tests/kernel_parity.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/bg_kernels_x86.h"
#include "vpp/x86/color_kernels_x86.h"
#include "vpp/x86/scale_kernels_x86.h"
#endif

namespace ns_vpp {
namespace {

using codec_test::MachineStateLeft;
using vpp_parity::FillBytes;
using vpp_parity::InPlane;
using vpp_parity::KernelLevels;
using vpp_parity::LevelName;
using vpp_parity::OutPlane;
using vpp_parity::Pattern;
using vpp_parity::SubsetsOf;
using vpp_parity::Targets;

// Each parity test that draws inputs starts its own generator from this seed, so its inputs don't
// depend on which other tests ran. The failure messages print it in decimal, 20802.
constexpr uint32_t kSeed = 0x5142u;

// Nothing is set in the table before the fill, so FillBgKernels is relied on to write the slots
// the tests call. Word 0 asks for the portable forms alone.
hvqBgKernels Table(uint32_t word) {
  hvqBgKernels t;
  FillBgKernels(&t, word);
  return t;
}

// An input window of `w` x `h` bytes whose block starts `left` columns and `top` rows in; its
// buffer ends with the window's last byte.
struct Window {
  // The extra columns and rows are what a filter may read around its block. Window(18, 18, 1, 1,
  // ...) puts `at` one row and one column in, leaving a border of one sample on each side of a
  // 16x16 block.
  Window(int w, int h, int left, int top, int pad, Pattern p, std::mt19937* rng)
      : plane(w, h, false, pad, p, rng), at(plane.first + static_cast<ptrdiff_t>(top) * plane.stride + left) {}
  // Must stay declared before `at`: members are initialised in declaration order, and `at` is
  // computed from this plane's first pointer and stride. `at` points into this object's own
  // buffer, so a copied Window would still point into the original.
  InPlane plane;
  uint8_t* at;
  int stride() const { return plane.stride; }
};

// 16-bit and 32-bit inputs of exact size.
template <typename T>
struct Words {
  Words(int w, int h, int pad, std::mt19937* rng, uint32_t mask) : stride(w + pad) {
    // The last row carries no padding, so the vector ends with the last value a reader may touch.
    // For 8x8 with pad 3 the stride is 11 and the size 11 * 7 + 8 = 85, not 88. A height of 0
    // gives an empty vector instead of a negative size.
    v.resize(static_cast<size_t>(h > 0 ? stride * (h - 1) + w : 0));
    for (auto& x : v) x = static_cast<T>((*rng)() & mask);
  }
  std::vector<T> v;
  int stride;
};

// The generator runs on from case to case, so a failing case is reached again by running the loop
// from its start, not by seeding and jumping to the index.
std::string Seeded(const char* what, int i) {
  return std::string(what) + " case " + std::to_string(i) + " seed " + std::to_string(kSeed);
}

// Same bits, or both NaN.
bool SameFloat(float a, float b) {
  // Only a NaN differs from itself. Any two NaNs pass, whatever their payload bits, because the
  // order of operations may change those. Everything else is compared as bits, so 0.0 and -0.0
  // count as different, which == would hide.
  if (a != a && b != b) return true;
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// Padding in bytes per row: none, an odd amount that misaligns successive rows, and amounts of one
// vector or more. Tests that need even luma strides double these to 0, 6, 32 and 66 and use the
// plain values for chroma.
constexpr int kPads[] = {0, 3, 16, 33};

using BgParity = KernelLevels;

TEST_P(BgParity, BlockColorSpread) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 600; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(16, 16, 0, 0, pad, p, &rng), g(16, 16, 0, 0, pad, p, &rng), b(16, 16, 0, 0, pad, p, &rng);
    // The two pairs start with different values, so a form that writes nothing can't match by
    // chance.
    int32_t want[2] = {-1, -1}, got[2] = {-2, -2};
    BlockColorSpread(&want[0], &want[1], r.at, g.at, b.at, r.stride());
    k.BlockColorSpread(&got[0], &got[1], r.at, g.at, b.at, r.stride());
    ASSERT_EQ(want[0], got[0]) << Seeded("spread", i);
    ASSERT_EQ(want[1], got[1]) << Seeded("spread", i);
  }
  // Reached only if no ASSERT above returned from the test. It runs once after all the calls, so a
  // failure tells that one of them left state behind but not which.
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, BuildEllipseRadii) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  // The 181 radii sit between 8 sentinels on each side, and comparing the whole vectors covers
  // both. ASSERT_EQ returns only from this lambda, so the loops below go on after a mismatch and
  // may report several.
  auto check = [&](int a, int b, int c, int d) {
    std::vector<uint16_t> want(181 + 16, 0xa7a7), got(181 + 16, 0xa7a7);
    BuildEllipseRadii(want.data() + 8, a, b, c, d, kBgCos2, kBgSin2);
    k.BuildEllipseRadii(got.data() + 8, a, b, c, d, kBgCos2, kBgSin2);
    ASSERT_EQ(want, got) << a << " " << b << " " << c << " " << d;
  };
  // Mirrored arguments make one pair large where the other is small: a = 0 and b = 7 call check(0,
  // 7, 255, 1016). The list for b includes both ends of its 0 to 1023 range.
  for (int a = 0; a < 256; a += 5) {
    for (int b : {0, 1, 7, 128, 255, 511, 1023}) check(a, b, 255 - a, 1023 - b);
  }
  // The order in which the four arguments are evaluated is unspecified, so another compiler may
  // draw other quadruples from the same seed. The message in check therefore prints the values
  // themselves.
  for (int i = 0; i < 3000; ++i) check(rng() % 256, rng() % 1024, rng() % 256, rng() % 1024);
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, CopyAndBlendMacroblocks) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 400; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = 2 * kPads[i % 4];  // even luma strides: the chroma strides are half of them
    // The background gets a wider stride than the foreground, so a form that mixes the two up is
    // caught. With pad 6 the foreground strides are 22 and 11, the background ones 54 and 27.
    Window fy(16, 16, 0, 0, pad, p, &rng), by(16, 16, 0, 0, pad + 32, p, &rng);
    Window fu(8, 8, 0, 0, pad / 2, p, &rng), fv(8, 8, 0, 0, pad / 2, p, &rng);
    Window bu(8, 8, 0, 0, pad / 2 + 16, p, &rng), bv(8, 8, 0, 0, pad / 2 + 16, p, &rng);
    // Mask padding and pattern change at slower rates than those of the pictures, so different
    // masks meet the same kind of picture over the loop.
    Window a(16, 16, 0, 0, kPads[(i / 4) % 4], static_cast<Pattern>((i / 7) % vpp_parity::kPatterns), &rng);
    // Odd cases have luma foreground 71 above the background and even cases 71 below, so the
    // signed difference is tried both ways. The V planes keep their patterns.
    if (i % 5 == 0) {
      // Masks of 0 and 255 over foregrounds and backgrounds of 200 and 129.
      std::fill(fy.plane.bytes.begin(), fy.plane.bytes.end(), i % 2 ? 200 : 129);
      std::fill(by.plane.bytes.begin(), by.plane.bytes.end(), i % 2 ? 129 : 200);
      std::fill(fu.plane.bytes.begin(), fu.plane.bytes.end(), 200);
      std::fill(bu.plane.bytes.begin(), bu.plane.bytes.end(), 129);
    }
    Targets ty(16, 16, false, pad), tu(8, 8, false, pad / 2), tv(8, 8, false, pad / 2);
    // One destination stride serves both forms and the copies further down, because all these luma
    // targets are built with the same pad. The kernels get no chroma stride, so chroma targets
    // must be padded by exactly half.
    const int ds = ty.want[0].stride;
    BlendMacroblock(ty.want[0].first, tu.want[0].first, tv.want[0].first, ds, fy.at, fu.at, fv.at, fy.stride(),
                    by.at, bu.at, bv.at, by.stride(), a.at, a.stride());
    k.BlendMacroblock(ty.got[0].first, tu.got[0].first, tv.got[0].first, ds, fy.at, fu.at, fv.at, fy.stride(),
                      by.at, bu.at, bv.at, by.stride(), a.at, a.stride());
    ASSERT_EQ(ty.Check(), "") << Seeded("blend luma", i);
    ASSERT_EQ(tu.Check(), "") << Seeded("blend u", i);
    ASSERT_EQ(tv.Check(), "") << Seeded("blend v", i);

    Targets cy(16, 16, false, pad), cu(8, 8, false, pad / 2), cv(8, 8, false, pad / 2);
    // The portable form of this slot comes from the codec. Its argument order differs from the
    // blend: luma destination and source, their strides, then destination and source for each
    // chroma plane.
    ns_avc::copy_mb_c(cy.want[0].first, fy.at, ds, fy.stride(), cu.want[0].first, fu.at, cv.want[0].first, fv.at);
    k.CopyMacroblock(cy.got[0].first, fy.at, ds, fy.stride(), cu.got[0].first, fu.at, cv.got[0].first, fv.at);
    ASSERT_EQ(cy.Check() + cu.Check() + cv.Check(), "") << Seeded("copy", i);

    // Includes 0, where nothing may be written, and 17, one row more than the buffers hold. A form
    // that took 17 literally would read past the source and write into the sentinels.
    for (int rows = 0; rows <= 17; ++rows) {
      Targets ry(16, 16, false, pad), ru(8, 8, false, pad / 2), rv(8, 8, false, pad / 2);
      CopyMacroblockRows(ry.want[0].first, fy.at, ds, fy.stride(), ru.want[0].first, fu.at, rv.want[0].first, fv.at,
                         rows);
      k.CopyMacroblockRows(ry.got[0].first, fy.at, ds, fy.stride(), ru.got[0].first, fu.at, rv.got[0].first, fv.at,
                           rows);
      // The case number in this message is the row count, not i.
      ASSERT_EQ(ry.Check() + ru.Check() + rv.Check(), "") << Seeded("copy rows", rows);
    }
  }
  // A full mask gives the foreground exactly.
  std::vector<uint8_t> f(256, 200), g(256, 129), a(256, 255), out(256), cu(64), cv(64);
  // Parity can't show an error that both forms share, so this checks absolute values. Weighting by
  // 255 and shifting by 8 would give 200 * 255 >> 8 = 199; the result must be 200.
  k.BlendMacroblock(out.data(), cu.data(), cv.data(), 16, f.data(), f.data(), f.data(), 16, g.data(), g.data(),
                    g.data(), 16, a.data(), 16);
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(cu[0], 200);
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, MaskFilters) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 300; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    {
      Window s(18, 18, 1, 1, pad, p, &rng);
      Targets t(16, 16, false, pad);
      SmoothMask16x16(t.want[0].first, t.want[0].stride, s.at, s.stride());
      k.SmoothMask16x16(t.got[0].first, t.got[0].stride, s.at, s.stride());
      ASSERT_EQ(t.Check(), "") << Seeded("smooth 16", i);
    }
    {
      Window s(6, 6, 1, 1, pad, p, &rng);
      Targets t(4, 4, false, pad);
      SmoothMask4x4(t.want[0].first, t.want[0].stride, s.at, s.stride());
      k.SmoothMask4x4(t.got[0].first, t.got[0].stride, s.at, s.stride());
      ASSERT_EQ(t.Check(), "") << Seeded("smooth 4", i);
    }
    {
      // A 5x5 mean reaches two samples past the block on each side, so a 4x4 block needs 4 + 2 * 2
      // = 8 rows and columns.
      Window s(8, 8, 2, 2, pad, p, &rng);
      Targets t(4, 4, false, pad);
      BoxMean5x5Block4x4(t.want[0].first, t.want[0].stride, s.at, s.stride());
      k.BoxMean5x5Block4x4(t.got[0].first, t.got[0].stride, s.at, s.stride());
      ASSERT_EQ(t.Check(), "") << Seeded("box mean", i);
      // Stride 4 packs the rows of sums. Strides 5 and 9 leave 1 and 5 sentinels after each row,
      // which shows a form that stores more than four sums at a time.
      for (int ss : {4, 5, 9}) {
        std::vector<uint32_t> want(4 * ss + 8, 0xa7a7a7a7u), got = want;
        BoxSum5x5Block4x4(want.data() + 4, ss, s.at, s.stride());
        k.BoxSum5x5Block4x4(got.data() + 4, ss, s.at, s.stride());
        ASSERT_EQ(want, got) << Seeded("box sum", i) << " sums stride " << ss;
      }
    }
    {
      // In place, as the object smooths its quarter-size mask and its spill plane: each output
      // reads the ones written before it.
      auto in_place = [&](auto portable, auto form, int n, int reach, const char* what) {
        // The copy is taken before either form runs, so both start from the same bytes, and
        // `other` is the same offset within it. Whole planes are compared afterwards, so a changed
        // border fails too.
        Window s(n + 2 * reach, n + 2 * reach, reach, reach, pad, p, &rng);
        std::vector<uint8_t> copy = s.plane.bytes;
        uint8_t* other = copy.data() + (s.at - s.plane.bytes.data());
        portable(s.at, s.stride(), s.at, s.stride());
        form(other, s.stride(), other, s.stride());
        ASSERT_TRUE(copy == s.plane.bytes) << Seeded(what, i) << " in place";
      };
      in_place(SmoothMask4x4, k.SmoothMask4x4, 4, 1, "smooth 4");
      in_place(BoxMean5x5Block4x4, k.BoxMean5x5Block4x4, 4, 2, "box mean");
      in_place(SmoothMask16x16, k.SmoothMask16x16, 16, 1, "smooth 16");
    }
    {
      // The 4x4 core grows to 16x16, and the border gives one neighbouring sample beyond each edge
      // to interpolate towards.
      Window s(6, 6, 1, 1, pad, p, &rng);
      Targets t(16, 16, false, pad);
      UpscaleMask4x(t.want[0].first, t.want[0].stride, s.at, s.stride());
      k.UpscaleMask4x(t.got[0].first, t.got[0].stride, s.at, s.stride());
      ASSERT_EQ(t.Check(), "") << Seeded("upscale", i);
    }
    {
      // 16-bit sources: the object's product stride 8 and others; all 16 bits.
      const int ws = 8 + kPads[i % 4];
      // Every third case uses full 16-bit values: 25 of them can sum to 1638375, which needs
      // 32-bit sums, and values above 32767 expose a form that treats its input as signed. The
      // other cases stay within a byte and sum to at most 6375.
      Words<uint16_t> s(8, 8, ws - 8, &rng, i % 3 == 0 ? 0xffffu : 0xffu);
      const uint16_t* at = s.v.data() + 2 * s.stride + 2;
      for (int ss : {4, 6}) {
        std::vector<uint32_t> want(4 * ss + 8, 0xa7a7a7a7u), got = want;
        BoxSum5x5Block4x4U16(want.data() + 4, ss, at, s.stride);
        k.BoxSum5x5Block4x4U16(got.data() + 4, ss, at, s.stride);
        ASSERT_EQ(want, got) << Seeded("box sum 16", i) << " sums stride " << ss;
      }
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

// Threshold entries for every hue and angle: lo below hi, some equal, some spans of 1.
std::vector<uint32_t> Thresholds(std::mt19937* rng) {
  std::vector<uint32_t> t(361 * 181 + 181);
  for (auto& e : t) {
    const uint32_t lo = (*rng)() % 300;
    // One entry in five on average has no span at all, where a ramp from lo to hi would have to
    // divide by zero. The largest hi is 299 + 200 = 499, well within its 16 bits.
    const uint32_t hi = (*rng)() % 5 == 0 ? lo : lo + 1 + (*rng)() % 200;
    // The shift binds tighter than the OR: lo fills the low half and hi the high half. lo 100 and
    // hi 101 give 0x650064.
    e = lo | hi << 16;
  }
  return t;
}

TEST_P(BgParity, AlphaFromAngle) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  const std::vector<uint32_t> th = Thresholds(&rng);
  for (int i = 0; i < 3000; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(4, 4, 0, 0, pad, p, &rng), g(4, 4, 0, 0, pad, p, &rng), b(4, 4, 0, 0, pad, p, &rng);
    uint8_t key[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    if (i % 3 == 0) {
      // Pixels equal to the key and differences on the grey axis.
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          // The cast comes before the subtraction because the generator's result is unsigned and
          // would wrap below zero. Offsets run from -20 to 19.
          const int off = static_cast<int>(rng() % 40) - 20;
          const int j = y * r.stride() + x;
          // Pixels with even x + y equal the key exactly; odd ones add the same offset to all
          // three channels. Near 0 or 255 the clamp may shorten it in one channel only, so such a
          // difference is no longer grey.
          r.at[j] = static_cast<uint8_t>(std::clamp(key[0] + ((x + y) % 2 ? off : 0), 0, 255));
          g.at[j] = static_cast<uint8_t>(std::clamp(key[1] + ((x + y) % 2 ? off : 0), 0, 255));
          b.at[j] = static_cast<uint8_t>(std::clamp(key[2] + ((x + y) % 2 ? off : 0), 0, 255));
        }
      }
    }
    Targets t(4, 4, false, pad);
    const uint32_t want = AlphaFromAngle4x4(r.at, g.at, b.at, r.stride(), key, th.data(), t.want[0].first,
                                            t.want[0].stride);
    const uint32_t got = k.AlphaFromAngle4x4(r.at, g.at, b.at, r.stride(), key, th.data(), t.got[0].first,
                                             t.got[0].stride);
    ASSERT_EQ(t.Check(), "") << Seeded("angle", i);
    ASSERT_EQ(want, got) << Seeded("angle summary", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, AlphaFromDistance) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  std::vector<uint8_t> sq(65536);
  // Rounded square roots: 2 gives 1 and 3 gives 2. From 65281 up the root rounds to 256, which
  // would wrap to 0 in a byte, hence the limit of 255.
  for (size_t c = 0; c < sq.size(); ++c) sq[c] = static_cast<uint8_t>(std::min(255.0, std::floor(std::sqrt(c) + 0.5)));
  for (int i = 0; i < 3000; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(4, 4, 0, 0, pad, p, &rng), g(4, 4, 0, 0, pad, p, &rng), b(4, 4, 0, 0, pad, p, &rng);
    const uint8_t kr = rng(), kg = rng(), kb = rng();
    // The outer value lies at least 8 above the inner one, so this gap is never zero. Odd cases
    // add 0 to 4 more, even cases 0 to 80 in steps of 20.
    const int16_t ci = static_cast<int16_t>(rng() % 60), co = static_cast<int16_t>(ci + 8 + rng() % 5 * (i % 2 ? 1 : 20));
    const int16_t il = static_cast<int16_t>(-static_cast<int>(rng() % 80)), ih = static_cast<int16_t>(rng() % 80);
    int16_t ol = static_cast<int16_t>(il - 24), oh = static_cast<int16_t>(ih + 24);
    // Replaces the fixed margin of 24 with random margins of 0 to 99 on each side, so narrow and
    // uneven ramps are tried, and now and then one of no width.
    if (i % 4 == 1) {
      ol = static_cast<int16_t>(il - static_cast<int>(rng() % 100));
      oh = static_cast<int16_t>(ih + static_cast<int>(rng() % 100));
    }
    if (i % 8 == 3) ol = il;  // a zero divisor
    Targets t(4, 4, false, pad);
    const uint32_t want = AlphaFromDistance4x4(r.at, g.at, b.at, r.stride(), t.want[0].first, t.want[0].stride, kr,
                                               kg, kb, sq.data(), il, ih, ci, co, ol, oh);
    const uint32_t got = k.AlphaFromDistance4x4(r.at, g.at, b.at, r.stride(), t.got[0].first, t.got[0].stride, kr,
                                                kg, kb, sq.data(), il, ih, ci, co, ol, oh);
    ASSERT_EQ(t.Check(), "") << Seeded("distance", i);
    ASSERT_EQ(want, got) << Seeded("distance summary", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, DownscaleMultiplyAndProducts) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int wg = 0; wg <= 12; ++wg) {
    for (int hg = 0; hg <= 5; ++hg) {
      // Zero widths and heights are included, and nothing may be written for them. Each output
      // value takes a 4x4 group, so the input has exactly four times the output's size on both
      // axes.
      Window s(4 * wg, 4 * hg, 0, 0, static_cast<int>(rng() % 9), vpp_parity::kRandom, &rng);
      Targets t(wg, hg, false, 3);
      Downscale4to1(s.at, s.stride(), t.want[0].first, t.want[0].stride, wg, hg);
      k.Downscale4to1(s.at, s.stride(), t.got[0].first, t.got[0].stride, wg, hg);
      ASSERT_EQ(t.Check(), "") << "downscale " << wg << "x" << hg;
    }
  }
  for (int cols = 1; cols <= 40 + 32; ++cols) {
    for (int rows = 0; rows <= 4; ++rows) {
      const int stride = cols + static_cast<int>(rng() % 17);
      Window a(cols, rows, 0, 0, stride - cols, static_cast<Pattern>(cols % 6), &rng);
      Window b(cols, rows, 0, 0, stride - cols, static_cast<Pattern>(rows % 6), &rng);
      // The output uses the inputs' stride. Stores past the end of one row may be hidden when the
      // next row is written, but after the last row there is a spare row of sentinels to show
      // them. Products reach 65025, which fits uint16_t but not a signed 16-bit value.
      std::vector<uint16_t> want(static_cast<size_t>(stride) * (rows + 1) + 16, 0xa7a7), got = want;
      MultiplyPlanes(want.data() + 8, a.at, b.at, stride, rows, cols);
      k.MultiplyPlanes(got.data() + 8, a.at, b.at, stride, rows, cols);
      ASSERT_EQ(want, got) << "multiply cols " << cols << " rows " << rows;
    }
  }
  for (int i = 0; i < 200; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(8, 8, 0, 0, pad, p, &rng), g(8, 8, 0, 0, pad, p, &rng), b(8, 8, 0, 0, pad, p, &rng),
        q(8, 8, 0, 0, pad, p, &rng);
    // Nine planes of 64 products with no gap between them, and 8 sentinels at either end.
    std::vector<uint16_t> want(9 * 64 + 16, 0xa7a7), got = want;
    GuidedProducts8x8(want.data() + 8, r.at, g.at, b.at, q.at, r.stride());
    k.GuidedProducts8x8(got.data() + 8, r.at, g.at, b.at, q.at, r.stride());
    ASSERT_EQ(want, got) << Seeded("products", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

// Thirteen guided sums of one cell from `n` samples of kind 0 uniform, 1 edged, 2 random,
// 3 nearly singular (grey guides with one step), 4 any 32-bit values.
void CellSums(uint32_t* s, int plane_stride, int kind, std::mt19937* rng) {
  // These sums need not belong to any real set of samples, so the solver may meet impossible
  // variances and produce infinities or NaNs. That is why the solves are compared with SameFloat.
  if (kind == 4) {
    for (int j = 0; j < 13; ++j) s[j * plane_stride] = (*rng)();
    return;
  }
  uint64_t acc[13] = {};
  const int base = static_cast<int>((*rng)() % 256);
  for (int n = 0; n < 25; ++n) {
    int r, g, b;
    if (kind == 0) {
      r = g = b = base;
    } else if (kind == 1) {
      // Ten of the 25 samples are (20, 10, 235) and the others (230, 115, 25). With just two
      // distinct colours the three guides vary along one line, so their covariance matrix is
      // singular without being zero.
      r = n % 5 < 2 ? 20 : 230;
      g = r / 2;
      b = 255 - r;
    } else if (kind == 2) {
      r = (*rng)() % 256;
      g = (*rng)() % 256;
      b = (*rng)() % 256;
    } else {
      r = g = b = base;
      // Only the middle sample differs, by 1 in red, which leaves a tiny variance. With base 255
      // the limit removes even that step and the cell is uniform.
      if (n == 12) r = std::min(255, base + 1);
    }
    const int p = (n % 3 == 0) ? 255 : static_cast<int>((*rng)() % 256);
    // The order is the layout the solvers read: four plain sums, six products of guides, then the
    // three products of guide and mask. Sum j of a cell lies j plane strides after its first one.
    const int v[13] = {r, g, b, p, r * r, g * g, b * b, r * g, r * b, g * b, r * p, g * p, b * p};
    for (int j = 0; j < 13; ++j) acc[j] += static_cast<uint64_t>(v[j]);
  }
  for (int j = 0; j < 13; ++j) s[j * plane_stride] = static_cast<uint32_t>(acc[j]);
}

TEST_P(BgParity, GuidedSolves) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 500; ++i) {
    const int kind = i % 5;
    std::vector<uint32_t> sums(13 * 16);
    for (int c = 0; c < 16; ++c) CellSums(sums.data() + c, 16, kind, &rng);
    const float f = i % 7 == 0 ? 1.0f / static_cast<float>(1 + rng() % 300) : 1.0f / 25.0f;
    // Every eleventh block has one factor unlike the other three, which catches a form that
    // spreads a single factor over all four. The usual 1/25 matches the 25 samples that CellSums
    // adds.
    const float factors[4] = {f, f, i % 11 == 0 ? 0.5f : f, f};
    std::vector<float> want(64 + 8, -7.0f), got = want;
    GuidedSolveBlock4x4(want.data() + 4, sums.data(), factors);
    k.GuidedSolveBlock4x4(got.data() + 4, sums.data(), factors);
    for (size_t j = 0; j < want.size(); ++j) ASSERT_TRUE(SameFloat(want[j], got[j])) << Seeded("solve block", i) << " value " << j;
  }
  // Rows: widths 1 to 40 and the object's rounded widths, heights 0 to 3, strides beyond.
  for (int width = 1; width <= 48; ++width) {
    for (int height = 0; height <= 3; ++height) {
      const int row_stride = width + static_cast<int>(rng() % 9);
      // Height 0 is treated as 1 here so the four output planes stay apart and the buffers are not
      // sized from a zero stride.
      const int plane_stride = row_stride * std::max(height, 1) + static_cast<int>(rng() % 5);
      std::vector<uint32_t> sums(static_cast<size_t>(plane_stride) * 13 + 8);
      for (int y = 0; y < height; ++y) {
        // The kind changes from cell to cell, so one vector holds ordinary and singular cells side
        // by side and a form can't choose one path for them all.
        for (int x = 0; x < width; ++x) CellSums(sums.data() + y * row_stride + x, plane_stride, (x + y) % 5, &rng);
      }
      // 225 is 15 * 15, the window of radius 7. The sums here come from 25 samples, which doesn't
      // matter: both forms only have to turn the same numbers into the same result.
      const float factors[1] = {1.0f / 225.0f};
      const size_t n = static_cast<size_t>(plane_stride) * 4 + 16;
      std::vector<float> want(n, -7.0f), got(n, -7.0f);
      // Separate planes, one plane stride apart as the object lays them.
      auto call = [&](BgGuidedSolveRowsFn fn, std::vector<float>* out) {
        float* base = out->data() + 8;
        fn(base, base + plane_stride, base + 2 * plane_stride, base + 3 * plane_stride, factors, sums.data(),
           plane_stride, width, height, row_stride);
      };
      call(GuidedSolveRows, &want);
      call(k.GuidedSolveRows, &got);
      for (size_t j = 0; j < n; ++j) ASSERT_TRUE(SameFloat(want[j], got[j])) << "solve rows " << width << "x" << height << " value " << j;
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, GuidedApplies) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<float> coef(-3.0f, 3.0f), off(-300.0f, 300.0f);
  for (int i = 0; i < 2000; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(4, 4, 0, 0, pad, p, &rng), g(4, 4, 0, 0, pad, p, &rng), b(4, 4, 0, 0, pad, p, &rng);
    float c[64];
    // Three groups of 16 colour coefficients come first, then 16 offsets, which have a wider range
    // so that results also fall outside 0 to 255 and must be clamped.
    for (int j = 0; j < 64; ++j) c[j] = j < 48 ? coef(rng) : off(rng);
    if (i % 4 == 1) {
      // Applied values on x.5: halves of even and odd samples.
      for (int j = 0; j < 16; ++j) {
        // Half of an odd sample plus a whole offset is a tie. Sample 5 with offset 10 gives 12.5,
        // which is 12 when rounding to even and 13 when rounding up, so a form with another
        // rounding rule fails.
        c[j] = 0.5f;
        c[16 + j] = 0.0f;
        c[32 + j] = 0.0f;
        c[48 + j] = static_cast<float>(static_cast<int>(rng() % 64));
      }
    }
    // Vector minimum and maximum return one particular operand when the other is NaN, so the order
    // of operands in a clamp decides the result. This case pins it.
    if (i % 16 == 5) c[3] = std::nanf("");
    Targets t(4, 4, false, pad);
    // Alpha shares the colour planes' stride.
    std::vector<uint8_t> want_a(static_cast<size_t>(r.stride()) * 4 + 16, 0xa7), got_a = want_a;
    uint8_t ws[6] = {9, 9, 9, 9, 9, 9}, gs[6] = {9, 9, 9, 9, 9, 9};
    GuidedApplyBlock4x4(want_a.data() + 8, ws + 1, c, r.at, g.at, b.at, r.stride());
    k.GuidedApplyBlock4x4(got_a.data() + 8, gs + 1, c, r.at, g.at, b.at, r.stride());
    ASSERT_EQ(want_a, got_a) << Seeded("apply", i);
    ASSERT_EQ(0, std::memcmp(ws, gs, 6)) << Seeded("apply summary", i);
    // The buffers are not reset in between. Both were just found equal, so bytes this call leaves
    // alone still match.
    GuidedApplyUniform4x4(want_a.data() + 8, ws + 1, c + 4 * (i % 4), r.at, g.at, b.at, r.stride());
    k.GuidedApplyUniform4x4(got_a.data() + 8, gs + 1, c + 4 * (i % 4), r.at, g.at, b.at, r.stride());
    ASSERT_EQ(want_a, got_a) << Seeded("apply uniform", i);
    ASSERT_EQ(0, std::memcmp(ws, gs, 6)) << Seeded("apply uniform summary", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, SuppressSpill) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 600; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = 2 * kPads[i % 4];
    Window sy(16, 16, 0, 0, pad, p, &rng), su(8, 8, 0, 0, pad / 2, p, &rng), sv(8, 8, 0, 0, pad / 2, p, &rng);
    Window a(16, 16, 0, 0, kPads[(i / 4) % 4], static_cast<Pattern>((i / 7) % vpp_parity::kPatterns), &rng);
    // Coefficients within -128..128 as the object sets them, and far beyond.
    const int range = i % 3 == 0 ? (1 << 20) : 129;
    // Each value is cast before the subtraction so that it can go negative. The large range
    // reaches 1048576 either way, far past 16 bits, so a form that narrows the coefficients gives
    // different pixels.
    const int32_t spill[3] = {static_cast<int32_t>(rng() % (2 * range + 1)) - range,
                              static_cast<int32_t>(rng() % (2 * range + 1)) - range,
                              static_cast<int32_t>(rng() % (2 * range + 1)) - range};
    Targets ty(16, 16, false, pad), tu(8, 8, false, pad / 2), tv(8, 8, false, pad / 2);
    SuppressSpillMacroblock(ty.want[0].first, tu.want[0].first, tv.want[0].first, ty.want[0].stride, sy.at, su.at,
                            sv.at, sy.stride(), a.at, a.stride(), spill);
    k.SuppressSpillMacroblock(ty.got[0].first, tu.got[0].first, tv.got[0].first, ty.got[0].stride, sy.at, su.at,
                              sv.at, sy.stride(), a.at, a.stride(), spill);
    ASSERT_EQ(ty.Check() + tu.Check() + tv.Check(), "") << Seeded("spill", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, WindowRowSums) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  std::vector<int> col_counts;
  for (int c = 1; c <= 40; ++c) col_counts.push_back(c);
  for (int c : {48, 96, 128}) col_counts.push_back(c);  // the object's rounded block-grid widths
  for (int radius = 0; radius <= 7; ++radius) {
    for (int cols : col_counts) {
      for (int rows : {0, 1, 2, 5, 16}) {
        // The window must cover the radius on both sides: 40 columns at radius 7 need 54. At
        // radius 0 there is no border and each sum is the sample itself.
        const int w = cols + 2 * radius, h = rows + 2 * radius;
        const int pad = static_cast<int>(rng() % 9);
        Window s(w, h, radius, radius, pad, static_cast<Pattern>((cols + rows) % 6), &rng);
        const int ss = cols + static_cast<int>(rng() % 5);
        std::vector<uint32_t> want(static_cast<size_t>(ss) * (rows + 1) + 8, 0xa7a7a7a7u), got = want;
        // Each form gets its own work row, so neither can use what the other left there. Work rows
        // are not compared. A column of 15 bytes adds up to at most 3825, which fits 16 bits.
        std::vector<uint16_t> cw(w + 16), cg(w + 16);
        BoxSumWindowRows(want.data() + 4, ss, s.at, s.stride(), rows, cols, radius, cw.data());
        k.BoxSumWindowRows(got.data() + 4, ss, s.at, s.stride(), rows, cols, radius, cg.data());
        ASSERT_EQ(want, got) << "window rows r " << radius << " cols " << cols << " rows " << rows;

        Words<uint16_t> s16(w, h, pad, &rng, rows % 2 ? 0xffffu : 0xffu);
        const uint16_t* at16 = s16.v.data() + radius * s16.stride + radius;
        // Starts from the 8-bit results, so a sum that a form fails to write keeps an old value
        // and stands out.
        std::vector<uint32_t> want16 = want, got16 = want;
        // Fifteen 16-bit samples in a column can reach 983025, so this work row needs 32-bit
        // elements.
        std::vector<uint32_t> cw16(w + 16), cg16(w + 16);
        BoxSumWindowRowsU16(want16.data() + 4, ss, at16, s16.stride, rows, cols, radius, cw16.data());
        k.BoxSumWindowRowsU16(got16.data() + 4, ss, at16, s16.stride, rows, cols, radius, cg16.data());
        ASSERT_EQ(want16, got16) << "window rows 16 r " << radius << " cols " << cols << " rows " << rows;
      }
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(BgParity, RgbToYuv) {
  const hvqBgKernels k = Table(word());
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 100; ++i) {
    const Pattern p = static_cast<Pattern>(i % vpp_parity::kPatterns);
    const int pad = kPads[i % 4];
    Window r(16, 16, 0, 0, pad, p, &rng), g(16, 16, 0, 0, pad, p, &rng), b(16, 16, 0, 0, pad, p, &rng);
    // Luma padding is twice the chroma padding, which keeps the chroma stride at half the luma
    // one. A single chroma stride is passed for both U and V.
    Targets ty(16, 16, false, 2 * pad), tu(8, 8, false, pad), tv(8, 8, false, pad);
    PlanarRgbToI420<1>(r.at, g.at, b.at, r.stride(), ty.want[0].first, tu.want[0].first, tv.want[0].first, 16, 16,
                       ty.want[0].stride, tu.want[0].stride);
    k.RgbToYuvMacroblock(r.at, g.at, b.at, r.stride(), ty.got[0].first, tu.got[0].first, tv.got[0].first, 16, 16,
                         ty.got[0].stride, tu.got[0].stride);
    ASSERT_EQ(ty.Check() + tu.Check() + tv.Check(), "") << Seeded("rgb to yuv", i);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

// Which routine each slot holds: the portable form, the SSE2 set by 0x2, the AVX2 set by 0x80
// on its slots (a slot without an AVX2 form keeps what was there).
TEST_P(BgParity, EachSlotHoldsItsSetsRoutine) {
  hvqBgKernels portable;
  FillBgKernels(&portable, 0);
  const hvqBgKernels t = Table(word());
  // Reads the table as an array of pointers, which holds only while the struct consists of
  // function pointers and nothing else.
  const void* const* got = reinterpret_cast<const void* const*>(&t);
  const void* const* base = reinterpret_cast<const void* const*>(&portable);
#if HVQ_X86_KERNELS
  const void* const* sse2 = reinterpret_cast<const void* const*>(&BgKernelsSse2());
  const void* const* avx2 = reinterpret_cast<const void* const*>(&BgKernelsAvx2());
#endif
  // The count must follow the struct: a slot added beyond 24 would not be looked at here.
  for (int i = 0; i < 24; ++i) {
    const void* want = base[i];
#if HVQ_X86_KERNELS
    if ((word() & 0x2) && sse2[i] != nullptr) want = sse2[i];
    // Comes after the SSE2 line so that AVX2 wins where both are on. The shift is done before the
    // AND, so bit i of the mask decides for slot i; a clear bit keeps the SSE2 or portable
    // routine.
    if ((word() & 0x80) && (kBgAvx2Slots >> i & 1)) want = avx2[i];
#endif
    EXPECT_EQ(got[i], want) << "slot " << i << " flag word " << word();
  }
#if HVQ_X86_KERNELS
  // The loop above only compares tables with each other. Naming routines also catches a table
  // whose entry sits in the wrong slot. This one holds with AVX2 on as well, so the copy stays
  // with SSE2.
  if (word() & 0x2) {
    EXPECT_EQ(t.CopyMacroblock, &ns_avc::copy_mb_sse2);
  }
  // True only with SSE2 on and AVX2 off, since with both on these three slots hold the AVX2
  // routines checked below.
  if ((word() & 0x82) == 0x2) {
    EXPECT_EQ(t.Downscale4to1, &Downscale4to1_SSE2);
    EXPECT_EQ(t.RgbToYuvMacroblock, &PlanarRgbToI420_SSE2<1>);
    EXPECT_EQ(t.BlendMacroblock, &BlendMacroblock_SSE2);
  }
  if (word() & 0x80) {
    EXPECT_EQ(t.Downscale4to1, &Downscale4to1_AVX2);
    EXPECT_EQ(t.RgbToYuvMacroblock, &PlanarRgbToI420_AVX2<1>);
    EXPECT_EQ(t.BlendMacroblock, &BlendMacroblock_AVX2);
    // AVX2 without SSE2 lies over the portable forms.
    EXPECT_EQ(t.SmoothMask4x4, (word() & 0x2) ? &SmoothMask4x4_SSE2 : &SmoothMask4x4);
  }
#endif
}

// Runs each test of the suite once for every flag word in the list, the value word() returns. A
// new TEST_P on BgParity joins without being registered here.
INSTANTIATE_TEST_SUITE_P(Subsets, BgParity, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

}  // namespace
}  // namespace ns_vpp

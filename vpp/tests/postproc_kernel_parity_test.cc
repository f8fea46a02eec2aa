// The optimised forms of deringing's, temporal denoise's, chroma upsampling's and
// post-deblocking's tables against their portable twins (every slot for every level subset the
// owners test, limited to what this machine has; inputs whose buffers end where the twin's reads
// end, sentinels around every target, no machine state left behind, printed seeds), the routine
// each slot holds for every flag word, and the whole algorithms giving the same pictures under
// every flag word.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#include "vpp/chroma_upsample.h"
#include "vpp/dcc.h"
#include "vpp/dering.h"
#include "vpp/post_deblock.h"
#include "vpp/temporal_denoise.h"
#include "vpp/tests/kernel_parity.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/chroma_up_x86.h"
#include "vpp/x86/dcc_x86.h"
#include "vpp/x86/dering_x86.h"
#include "vpp/x86/face_x86.h"
#include "vpp/x86/post_deblock_x86.h"
#include "vpp/x86/temporal_denoise_x86.h"
#endif

// A named namespace of its own: the suite shares unity batches with the other parity suites.
namespace postproc_parity {
namespace {

using codec_test::MachineStateLeft;
using vpp_parity::CompareOut;
using vpp_parity::InPlane;
using vpp_parity::KernelLevels;
using vpp_parity::LevelName;
using vpp_parity::OutPlane;
using vpp_parity::Pattern;
using vpp_parity::SubsetsOf;
using vpp_parity::Targets;
using vpp_test::Pic;

// The seed is the first output of a Mersenne Twister started from a fixed number, so it is the
// same in every run and on every platform. Each test passes its own start value. Printing the
// result ties a failing log to the data that produced it.
uint32_t PrintedSeed(uint32_t from) {
  const uint32_t seed = std::mt19937(from)();
  std::printf("seed %u\n", seed);
  return seed;
}

// ---- deringing ----

using DeringLevels = KernelLevels;

// The table is returned by value, because the object that owns it is destroyed when this function
// returns. The callers then use the kernel pointers without a live hvqCDering, which works because
// these kernels are plain functions with no object behind them.
ns_vpp::DeringKernels DeringTable(uint32_t word) {
  std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(word));
  return d->kernels();
}

TEST_P(DeringLevels, DirectionMatchesTheTwin) {
  const ns_vpp::DeringKernels k = DeringTable(word());
  std::mt19937 rng(PrintedSeed(0xde1));
  for (int round = 0; round < 200; ++round) {
    for (int p = 0; p < vpp_parity::kPatterns; ++p) {
      for (bool bottom_up : {false, true}) {
        InPlane in(8, 8, bottom_up, static_cast<int>(rng() % 9), static_cast<Pattern>(p), &rng);
        // The two outputs start at different values on purpose. If the kernel and the twin both
        // failed to write the variance, 9 would be compared with 7 and the check would still fail,
        // so equality shows that both wrote it.
        int want_var = 7, got_var = 9;
        const int want = ns_vpp::DeringFindDirection(in.first, in.stride, &want_var);
        const int got = k.DeringFindDirection(in.first, in.stride, &got_var);
        ASSERT_EQ(got, want) << "pattern " << p << " round " << round;
        ASSERT_EQ(got_var, want_var) << "pattern " << p << " round " << round;
      }
    }
  }
  // Stripes, flat blocks.
  uint8_t b[64];
  // The cases below pin absolute answers as well as agreement with the twin. Columns alternating 0
  // and 200 must give direction 3, and rows alternating 0 and 200 must give direction 1.
  int var = 0;
  for (int i = 0; i < 64; ++i) b[i] = (i & 1) ? 200 : 0;
  EXPECT_EQ(k.DeringFindDirection(b, 8, &var), 3);
  EXPECT_GT(var, 0);
  for (int i = 0; i < 64; ++i) b[i] = (i / 8 & 1) ? 200 : 0;
  EXPECT_EQ(k.DeringFindDirection(b, 8, &var), 1);
  EXPECT_GT(var, 0);
  // An all-zero block is a case of its own: direction -1 and variance -1. A block flat at 100
  // gives 0 and 0 instead. The filters take -1 as a direction too and must then leave their target
  // untouched, which the next test checks.
  std::memset(b, 0, 64);
  EXPECT_EQ(k.DeringFindDirection(b, 8, &var), -1);
  EXPECT_EQ(var, -1);
  std::memset(b, 100, 64);
  EXPECT_EQ(k.DeringFindDirection(b, 8, &var), 0);
  EXPECT_EQ(var, 0);
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(DeringLevels, FiltersMatchTheTwinsWithExactMargins) {
  const ns_vpp::DeringKernels k = DeringTable(word());
  std::mt19937 rng(PrintedSeed(0xde2));
  std::vector<int> thresholds;
  // The small thresholds are swept one by one. The added values cover a negative threshold, both
  // sides of the 8-bit limit (255, 256), both sides of 4096, and one too large for 16 bits, where
  // a kernel that narrows or packs the threshold could part from the twin.
  for (int t = 0; t <= 26; ++t) thresholds.push_back(t);
  for (int t : {-5, 255, 256, 4096, 4097, 100000}) thresholds.push_back(t);
  for (int t : thresholds) {
    for (int d = -1; d <= 3; ++d) {
      for (int p = 0; p < vpp_parity::kPatterns; ++p) {
        // Exactly three samples of margin for the primary filter, two for the secondary.
        InPlane src(14, 14, (t & 1) != 0, static_cast<int>(rng() % 5), static_cast<Pattern>(p), &rng);
        // The plane is 14x14, which is 8 + 2 * 3, so this pointer sits at row 3, column 3 and the
        // 8x8 block has three samples on each side. A read any further out leaves the plane
        // instead of finding harmless neighbours.
        const uint8_t* s = src.first + 3 * src.stride + 3;
        Targets out(8, 8, false, static_cast<int>(rng() % 4));
        ns_vpp::DeringFilterDirectional(out.want[0].first, out.want[0].stride, s, src.stride, t, d);
        k.DeringFilterDirectional(out.got[0].first, out.got[0].stride, s, src.stride, t, d);
        ASSERT_EQ(out.Check(), "") << "primary threshold " << t << " direction " << d << " pattern " << p;
        if (d < 0) {
          // Nothing written: every byte of the target is still a sentinel.
          for (uint8_t b : out.got[0].bytes) ASSERT_EQ(b, vpp_parity::kSentinel);
        }
        // The second filter gets 12x12, which is 8 + 2 * 2, and its reference block has no margin
        // at all. The reference is filled from another pattern index than the filtered plane, so
        // that mixing up the two inputs is likely to show in the output.
        InPlane mid(12, 12, false, static_cast<int>(rng() % 5), static_cast<Pattern>(p), &rng);
        InPlane ref(8, 8, false, static_cast<int>(rng() % 5), static_cast<Pattern>((p + 3) % vpp_parity::kPatterns), &rng);
        const uint8_t* m = mid.first + 2 * mid.stride + 2;
        Targets out2(8, 8, false, static_cast<int>(rng() % 4));
        ns_vpp::DeringFilterOrthogonal(out2.want[0].first, out2.want[0].stride, m, mid.stride, ref.first, ref.stride, t, d);
        k.DeringFilterOrthogonal(out2.got[0].first, out2.got[0].stride, m, mid.stride, ref.first, ref.stride, t, d);
        ASSERT_EQ(out2.Check(), "") << "secondary threshold " << t << " direction " << d << " pattern " << p;
      }
    }
  }
}

TEST_P(DeringLevels, LoneSampleStaysAndPullsNothing) {
  const ns_vpp::DeringKernels k = DeringTable(word());
  std::vector<uint8_t> plane(14 * 14, 100);
  // The odd sample lies at row 7, column 7 of the plane, which is row 4, column 4 of the block
  // once the margin of three is taken off. It stands 60 above its surroundings, well past the
  // threshold of 26 used below, so it must stay 160 and its neighbours must stay 100 in all four
  // directions.
  plane[7 * 14 + 7] = 160;
  const uint8_t* s = plane.data() + 3 * 14 + 3;
  for (int d = 0; d < 4; ++d) {
    uint8_t out[64];
    k.DeringFilterDirectional(out, 8, s, 14, 26, d);
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) EXPECT_EQ(out[i * 8 + j], s[i * 14 + j]) << d << " " << i << " " << j;
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

// The suite names are aliases of one fixture class. The alias gives each family its own suite
// name, so each can be instantiated with its own list: {0} here and for post-deblocking, {0, 3}
// for temporal denoise, {0, 2, 3} for DCC. A new family needs its own alias and its own
// instantiation.
INSTANTIATE_TEST_SUITE_P(Subsets, DeringLevels, ::testing::ValuesIn(SubsetsOf({0})), LevelName);

// ---- temporal denoise ----

using TemporalLevels = KernelLevels;

ns_vpp::TemporalDenoiseKernels TemporalTable(uint32_t word) {
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(word));
  return t->kernels();
}

TEST_P(TemporalLevels, BlockDifferencesMatchTheTwins) {
  const ns_vpp::TemporalDenoiseKernels k = TemporalTable(word());
  std::mt19937 rng(PrintedSeed(0x5ad));
  for (int p = 0; p < vpp_parity::kPatterns; ++p) {
    for (int round = 0; round < 20; ++round) {
      InPlane a(16, 16, round & 1, static_cast<int>(rng() % 7), static_cast<Pattern>(p), &rng);
      // The second block's pattern index moves on with the round. In round 0 both blocks use the
      // same pattern, and later rounds pair different ones, so both like and unlike contents are
      // compared.
      InPlane b(16, 16, false, static_cast<int>(rng() % 7), static_cast<Pattern>((p + round) % vpp_parity::kPatterns), &rng);
      ASSERT_EQ(k.BlockSad16x16(a.first, a.stride, b.first, b.stride), ns_vpp::BlockSad16x16(a.first, a.stride, b.first, b.stride));
      InPlane c(8, 8, round & 1, static_cast<int>(rng() % 7), static_cast<Pattern>(p), &rng);
      InPlane d(8, 8, false, 0, static_cast<Pattern>((p + round) % vpp_parity::kPatterns), &rng);
      ASSERT_EQ(k.BlockSad8x8(c.first, c.stride, d.first, d.stride), ns_vpp::BlockSad8x8(c.first, c.stride, d.first, d.stride));
    }
  }
  std::vector<uint8_t> white(256, 255), black(256, 0);
  // White against black fixes the scale of both functions. The 16x16 block has 256 differences of
  // 255, in total 65280, and 4080 is a sixteenth of that. The 8x8 block totals 16320, and 4080 is
  // a quarter of it. Both sizes therefore report a full-range difference as the same number.
  EXPECT_EQ(k.BlockSad16x16(white.data(), 16, black.data(), 16), 4080);
  EXPECT_EQ(k.BlockSad8x8(white.data(), 8, black.data(), 8), 4080);
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(TemporalLevels, BoxMeanMatchesTheTwinWithExactMargins) {
  const ns_vpp::TemporalDenoiseKernels k = TemporalTable(word());
  std::mt19937 rng(PrintedSeed(0xb0c));
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {47, 48, 63, 64, 100, 321}) widths.push_back(w);
  for (int w : widths) {
    for (int rows : {1, 2, 5, 16}) {
      const int p = static_cast<int>(rng() % vpp_parity::kPatterns);
      // Source and target share one stride: the source plane ends with the last column the
      // kernel reads (two past the area, two rows below).
      const int stride = w + 5 + static_cast<int>(rng() % 3);
      std::vector<uint8_t> src(static_cast<size_t>(stride) * (rows + 3) + w + 5);
      vpp_parity::FillBytes(&src, static_cast<Pattern>(p), &rng);
      // The area starts two rows and two columns into the plane, because the 5x5 window of the
      // first output sample reaches that far up and left. Both functions get this same pointer and
      // must not write through it.
      const uint8_t* s = src.data() + 2 * stride + 2;
      // The output starts 32 bytes into the vector and 32 bytes follow the last row, all
      // sentinels. Comparing the whole vectors therefore also covers these borders and the gap
      // between the width and the stride in each row.
      std::vector<uint8_t> want(static_cast<size_t>(stride) * rows + 64, vpp_parity::kSentinel), got = want;
      // The scratch row is part of the contract here: both start zeroed and are compared entry by
      // entry after the call. A kernel that gets the right means but leaves other column sums in
      // the scratch, or writes beyond what the twin writes, fails.
      std::vector<int16_t> tw(static_cast<size_t>(w + 5)), tg(static_cast<size_t>(w + 5));
      ns_vpp::BoxMean5x5(s, want.data() + 32, tw.data(), w, rows, stride);
      k.BoxMean5x5(s, got.data() + 32, tg.data(), w, rows, stride);
      ASSERT_EQ(MachineStateLeft(), "");
      ASSERT_TRUE(want == got) << "width " << w << " rows " << rows << " pattern " << p;
      ASSERT_TRUE(tw == tg) << "scratch, width " << w << " rows " << rows;
    }
  }
  // On a flat area the mean comes out one too low: 100 gives 99 and 255 gives 254, while 0 stays
  // 0. This downward bias is the expected result, so a kernel that rounds to the nearest value
  // would be wrong here.
  for (int v : {0, 100, 255}) {
    for (int w : {16, 24, 29}) {
      std::vector<uint8_t> src(static_cast<size_t>(w + 5) * 9, static_cast<uint8_t>(v)), dst(static_cast<size_t>(w + 5) * 9, 7);
      std::vector<int16_t> tmp(static_cast<size_t>(w + 5));
      k.BoxMean5x5(src.data() + 2 * (w + 5) + 2, dst.data() + 2 * (w + 5) + 2, tmp.data(), w, 4, w + 5);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(dst[(y + 2) * (w + 5) + 2 + x], v == 0 ? 0 : v - 1) << v;
      }
    }
  }
}

// Five frames with their smoothed copies, each plane exactly as large as the average reads.
struct Frames {
  // Entries 0 to 4 of planes are the frames and 5 to 9 their smoothed copies. Frame 0 and its copy
  // are fully random; the others scatter by at most spread around a random base and are clamped to
  // 0..255. Width and rows must be even, since chroma takes half of each.
  Frames(int width, int rows, int stride, std::mt19937* rng, int spread) : width(width), rows(rows), stride(stride) {
    // The last row ends at the width, without the stride's padding, so a read past the final
    // sample leaves the buffer. For width 32, rows 4 and stride 40, luma has 40 * 3 + 32 = 152
    // bytes and chroma 20 * 1 + 16 = 36.
    const size_t luma = static_cast<size_t>(stride) * (rows - 1) + width;
    const size_t chroma = static_cast<size_t>(stride / 2) * (rows / 2 - 1) + width / 2;
    for (int f = 0; f < 10; ++f) {
      for (int p = 0; p < 3; ++p) {
        planes[f][p].resize(p == 0 ? luma : chroma);
        const int base = static_cast<int>((*rng)() % 256);
        for (auto& b : planes[f][p]) {
          const int v = f % 5 == 0 ? static_cast<int>((*rng)() % 256) : base + static_cast<int>((*rng)() % (2 * spread + 1)) - spread;
          b = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
    // Each plane has one threshold for every 16x16 luma block, including partly filled ones, so
    // both counts are rounded up. A picture 24 wide with 18 rows has 2 x 2 entries. Chroma uses
    // the same grid and not one of half the size.
    const int bpr = (width + 15) / 16;
    for (int p = 0; p < 3; ++p) {
      thr[p].resize(static_cast<size_t>(bpr) * ((rows + 15) / 16));
      for (auto& t : thr[p]) t = static_cast<uint8_t>((*rng)() % 40);
    }
  }
  // The returned arguments hold bare pointers into this object and into out. They stay valid only
  // while both live and out is not resized. Since they point at the planes themselves, samples
  // must be changed before the kernel runs. Each call refills out with sentinels, so the twin and
  // the kernel need separate vectors.
  ns_vpp::TemporalAverageArgs Args(std::vector<uint8_t>* out) {
    ns_vpp::TemporalAverageArgs a;
    for (int f = 0; f < 5; ++f) {
      for (int p = 0; p < 3; ++p) {
        a.in[f][p] = planes[f][p].data();
        a.smooth[f][p] = planes[f + 5][p].data();
      }
    }
    a.stride = stride;
    for (int p = 0; p < 3; ++p) a.thr(p) = thr[p].data();
    a.thr_stride = (width + 15) / 16;
    // Targets: luma then the two chroma planes, sentinels around.
    out->assign(static_cast<size_t>(width) * rows + static_cast<size_t>(width / 2) * (rows / 2) * 2 + 96, vpp_parity::kSentinel);
    // The 96 spare bytes are split into 32 before luma, 16 between luma and the first chroma
    // plane, 16 between the two chroma planes and 32 at the end. An overrun of up to 16 bytes from
    // one plane thus hits sentinels and not the next plane.
    a.out_y = out->data() + 32;
    a.out_u = a.out_y + static_cast<size_t>(width) * rows + 16;
    a.out_v = a.out_u + static_cast<size_t>(width / 2) * (rows / 2) + 16;
    a.out_y_stride = width;
    a.out_u_stride = a.out_v_stride = width / 2;
    a.width = width;
    a.rows = rows;
    a.div = ns_vpp::DivTable;
    return a;
  }
  int width, rows, stride;
  std::vector<uint8_t> planes[10][3];
  std::vector<uint8_t> thr[3];
};

TEST_P(TemporalLevels, AverageMatchesTheTwin) {
  const ns_vpp::TemporalDenoiseKernels k = TemporalTable(word());
  std::mt19937 rng(PrintedSeed(0xa4e));
  // The widths go from a single 2x2 block to several 16-sample threshold columns, and 8, 24 and
  // 136 end in the middle of one. The row counts 18 and 34 leave a last threshold row with just
  // two luma rows in it.
  for (int width : {2, 8, 16, 24, 32, 48, 64, 80, 136}) {
    for (int rows : {2, 4, 16, 18, 34}) {
      for (int spread : {0, 3, 20, 128}) {
        // The extra stride is an even number from 0 to 16. It has to be even because chroma rows
        // are laid out at half the luma stride, and an odd stride would lose half a sample there.
        Frames fr(width, rows, width + 2 * static_cast<int>(rng() % 9), &rng, spread);
        std::vector<uint8_t> want, got;
        const ns_vpp::TemporalAverageArgs aw = fr.Args(&want);
        ns_vpp::TemporalBlend(aw);
        const ns_vpp::TemporalAverageArgs ag = fr.Args(&got);
        k.TemporalBlend(ag);
        ASSERT_EQ(MachineStateLeft(), "");
        ASSERT_TRUE(want == got) << "width " << width << " rows " << rows << " spread " << spread;
      }
    }
  }
}

TEST_P(TemporalLevels, AverageEdgeCases) {
  const ns_vpp::TemporalDenoiseKernels k = TemporalTable(word());
  std::mt19937 rng(PrintedSeed(0xa4f));
  const int W = 32, H = 4;
  // All thresholds 0 with differing smoothed frames: the current frame comes back.
  {
    Frames fr(W, H, W, &rng, 128);
    for (auto& t : fr.thr) std::fill(t.begin(), t.end(), 0);
    // Flipping the lowest bit of the current frame's smoothed sample makes the other four differ
    // from it by exactly 1, the smallest difference there is. With threshold 0 that must be enough
    // to shut all four frames out. The index is recovered from the address of b inside its own
    // plane.
    for (int f = 6; f < 10; ++f) for (auto& b : fr.planes[f][0]) b = static_cast<uint8_t>(fr.planes[5][0][&b - fr.planes[f][0].data()] ^ 1);
    std::vector<uint8_t> out;
    const ns_vpp::TemporalAverageArgs a = fr.Args(&out);
    k.TemporalBlend(a);
    for (int y = 0; y < H; ++y) for (int x = 0; x < W; ++x) ASSERT_EQ(a.out_y[y * W + x], fr.planes[0][0][y * W + x]);
    for (int p = 1; p < 3; ++p) for (int i = 0; i < W / 2 * H / 2; ++i) ASSERT_EQ(a.out(p)[i], fr.planes[0][p][i]);
  }
  // Five equal frames give every value back.
  {
    Frames fr(W, H, W, &rng, 0);
    for (int f = 0; f < 10; ++f) for (int p = 0; p < 3; ++p) for (size_t i = 0; i < fr.planes[f][p].size(); ++i) fr.planes[f][p][i] = static_cast<uint8_t>((i * 7 + 3 * p) & 255);
    // Each value is put through the full weight of 14, where rounding could lose a step. For 255
    // the sum is 14 * 255 + 7 = 3577, and 3577 * 4681 >> 16 is 255 again. Only the five frames
    // change at sample 0; the smoothed copies stay equal, so they give no reason to drop a frame.
    for (int v = 0; v < 256; v += 1) {
      for (int f = 0; f < 5; ++f) fr.planes[f][0][0] = static_cast<uint8_t>(v);
      std::vector<uint8_t> out;
      const ns_vpp::TemporalAverageArgs a = fr.Args(&out);
      k.TemporalBlend(a);
      ASSERT_EQ(a.out_y[0], v);
      for (int i = 1; i < W; ++i) ASSERT_EQ(a.out_y[i], fr.planes[0][0][i]);
    }
  }
  // One changed luma sample of frame 1 beyond the threshold excludes frame 1 for the whole 2x2
  // block and both chroma samples; every weight total 4..14 is reached.
  {
    Frames fr(W, H, W, &rng, 0);
    // The frames hold 0, 40, 80, 120 and 160, so the result shows which of them took part, and all
    // smoothed copies hold 100, so at first none is excluded. The weights are 4, 4, 3, 2 and 1 in
    // frame order, 14 together.
    for (int f = 0; f < 10; ++f) for (int p = 0; p < 3; ++p) std::fill(fr.planes[f][p].begin(), fr.planes[f][p].end(), static_cast<uint8_t>(f < 5 ? 40 * f : 100));
    for (auto& t : fr.thr) std::fill(t.begin(), t.end(), 5);
    // The smoothed difference is now 10 against a threshold of 5, at one sample out of the four in
    // the block.
    fr.planes[6][0][W + 1] = 110;  // smoothed frame 1, row 1 column 1: block 0
    std::vector<uint8_t> out, want;
    ns_vpp::TemporalAverageArgs a = fr.Args(&out);
    k.TemporalBlend(a);
    const ns_vpp::TemporalAverageArgs aw = fr.Args(&want);
    ns_vpp::TemporalBlend(aw);
    EXPECT_TRUE(out == want);
    // Block 0 without frame 1: (4*0 + 3*80 + 2*120 + 1*160 + 5) * 6553 >> 16 (weight 10).
    const int v0 = ((240 + 240 + 160 + 5) * 6553) >> 16;
    // All four luma samples must drop frame 1, though just one of them differs. The sum is 0 + 240
    // + 240 + 160 + 5 = 645, and 645 * 6553 >> 16 is 64, as 640 / 10 should give. The rounding
    // term 5 is half the weight of 10.
    for (int i : {0, 1, W, W + 1}) EXPECT_EQ(a.out_y[i], v0) << i;
    EXPECT_EQ(a.out_u[0], v0);
    EXPECT_EQ(a.out_v[0], v0);
    // The neighbouring block keeps all five frames: 160 + 240 + 240 + 160 + 7 = 807, and 807 *
    // 4681 >> 16 is 57. This shows that the exclusion does not spread beyond the 2x2 block holding
    // the changed sample.
    EXPECT_EQ(a.out_y[2], ((160 + 240 + 240 + 160 + 7) * 4681) >> 16);
    // Every total through the table: frames excluded by smoothed differences.
    for (int mask = 0; mask < 16; ++mask) {
      // Bit f - 1 of the mask keeps frame f by giving its smoothed first chroma plane the current
      // frame's 100; a cleared bit gives 200 and drops it. Mask 5 keeps frames 1 and 3, for a
      // total of 4 + 4 + 2 = 10. The subsets of 4, 3, 2 and 1 give all sums from 0 to 10, hence
      // the totals 4 to 14.
      for (int f = 1; f <= 4; ++f) std::fill(fr.planes[5 + f][1].begin(), fr.planes[5 + f][1].end(), static_cast<uint8_t>(mask >> (f - 1) & 1 ? 100 : 200));
      // The luma sample changed earlier is set back to 100, otherwise block 0 would still lose
      // frame 1 whatever the mask says.
      fr.planes[6][0][W + 1] = 100;
      std::vector<uint8_t> o1, o2;
      const ns_vpp::TemporalAverageArgs b1 = fr.Args(&o1), b2 = fr.Args(&o2);
      ns_vpp::TemporalBlend(b1);
      k.TemporalBlend(b2);
      ASSERT_TRUE(o1 == o2) << mask;
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

INSTANTIATE_TEST_SUITE_P(Subsets, TemporalLevels, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

// ---- chroma upsampling ----

// SSE2 alone and SSE2 + SSE4.2 (with the machine word), those this machine has.
std::vector<uint32_t> ChromaWords() {
  std::vector<uint32_t> words;
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx;
  // The third word has SSE4.2 without SSE2. It reaches tables that mix SSE4.2 routines with
  // portable ones in the slots that ask for SSE2, a mix the other two words do not produce.
  for (uint32_t w : {base | ns_util::kCpuSse2, base | ns_util::kCpuSse2 | ns_util::kCpuSse42, base | ns_util::kCpuSse42}) {
    // Just the low 16 bits are compared with the processor's word, so the machine-class bits above
    // them do not decide whether a word is run. A word whose features this processor lacks is left
    // out, since calling its kernels would fault.
    if ((ns_util::CpuFlags() & w & 0xffffu) == (w & 0xffffu)) words.push_back(w);
  }
  return words;
}

// The test parameter is the flag word itself. SetUp copies the table out of a temporary object,
// and the tests then work on that copy with no upsampler alive.
class ChromaLevels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    std::printf("flag word 0x%x, machine word 0x%x\n", GetParam(), ns_util::CpuFlags());
    std::unique_ptr<ns_vpp::hvqCChromaUpsample> c(ns_vpp::hvqCChromaUpsample::Create(GetParam()));
    k = c->kernels();
  }
  ns_vpp::ChromaUpsampleKernels k;
};

TEST_P(ChromaLevels, HalfLumaDetailReplicateAndFillMatchTheTwins) {
  std::mt19937 rng(PrintedSeed(0xc401));
  for (int w = 1; w <= 40; ++w) {
    for (int rows : {1, 3}) {
      InPlane y(2 * w, 2 * rows, w & 1, static_cast<int>(rng() % 5), vpp_parity::kRandom, &rng);
      Targets t(w, rows, false, static_cast<int>(rng() % 3));
      ns_vpp::DownsampleLuma2x2(t.want[0].first, t.want[0].stride, y.first, y.stride, w, rows);
      k.DownsampleLuma2x2(t.got[0].first, t.got[0].stride, y.first, y.stride, w, rows);
      ASSERT_EQ(t.Check(), "") << "half luma width " << w;
    }
  }
  for (int bw = 1; bw <= 16; ++bw) {
    for (int bh = 1; bh <= 8; ++bh) {
      for (int p = 0; p < vpp_parity::kPatterns; ++p) {
        InPlane c(bw, bh, false, static_cast<int>(rng() % 5), static_cast<Pattern>(p), &rng);
        // The block test is compared up to 8 columns wide, while the replication in the same loop
        // goes up to 16. The merge further down also stops at 8, because its flag table has 8
        // entries per row.
        if (bw <= 8) {
          ASSERT_EQ(k.ChromaBlockTest(c.first, c.stride, bw, bh), ns_vpp::ChromaBlockTest(c.first, c.stride, bw, bh));
        }
        Targets t(2 * bw, 2 * bh, false, static_cast<int>(rng() % 3));
        ns_vpp::UpsampleNearest2x(t.want[0].first, t.want[0].stride, c.first, c.stride, bw, bh);
        k.UpsampleNearest2x(t.got[0].first, t.got[0].stride, c.first, c.stride, bw, bh);
        ASSERT_EQ(t.Check(), "") << "replicate " << bw << "x" << bh;
        if (bw > 8) continue;
        // The merge under a random mask.
        // The fallback's stride is the doubling's pitch (16) or wider.
        const int fs = 16 + 8 * static_cast<int>(rng() % 2);
        // The doubled picture has 16 rows, enough for the tallest 8-row chroma block. The use
        // table is 8 x 8 and keeps its pitch of 8 for narrower blocks too, so the flag of sample
        // x, r is at (r / 2) * 8 + x / 2.
        std::vector<uint8_t> doubled(static_cast<size_t>(16 * fs)), use(64);
        for (auto& b : doubled) b = static_cast<uint8_t>(rng());
        for (auto& b : use) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 1);
        Targets f(2 * bw, 2 * bh, false, static_cast<int>(rng() % 3));
        // Both targets start at 77 because the merge writes just a part of them. Samples whose
        // flag is nonzero have to keep the 77, which makes a kernel that rewrites the whole block
        // with the fallback visible.
        for (auto* o : {&f.want[0], &f.got[0]}) {
          for (int r = 0; r < 2 * bh; ++r) std::memset(o->first + r * o->stride, 77, static_cast<size_t>(2 * bw));
        }
        ns_vpp::MergeFallback(f.want[0].first, f.want[0].stride, doubled.data(), fs, use.data(), bw, bh);
        k.MergeFallback(f.got[0].first, f.got[0].stride, doubled.data(), fs, use.data(), bw, bh);
        // The plain merge by its definition: the fallback's 2x2 samples where the use flag is 0.
        for (int r = 0; r < 2 * bh; ++r) {
          for (int x = 0; x < 2 * bw; ++x) {
            const int want = use[(r / 2) * 8 + x / 2] == 0 ? doubled[static_cast<size_t>(r * fs + x)] : 77;
            ASSERT_EQ(f.want[0].first[r * f.want[0].stride + x], want) << "fill " << bw << "x" << bh << " at " << x << "," << r;
          }
        }
        ASSERT_EQ(f.Check(), "") << "fill " << bw << "x" << bh;
      }
    }
  }
  // The block test's cases.
  std::vector<uint8_t> b(64, 128);
  EXPECT_EQ(k.ChromaBlockTest(b.data(), 8, 8, 8), 0);
  for (int i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(100 + i % 51);
  EXPECT_EQ(k.ChromaBlockTest(b.data(), 8, 8, 8), 0);
  for (int i = 0; i < 64; ++i) b[i] = i & 1 ? 90 : 100;
  EXPECT_EQ(k.ChromaBlockTest(b.data(), 8, 8, 8), 1);
  std::fill(b.begin(), b.end(), 200);
  EXPECT_EQ(k.ChromaBlockTest(b.data(), 8, 8, 8), 0);
  EXPECT_EQ(MachineStateLeft(), "");
}

// A record with sentinel words before and after it.
struct GuardedStats {
  int32_t before[16];
  ns_vpp::ChromaUpStats s;
  int32_t after[16];
  // Every byte gets the same value, including entries the statistics do not fill for small blocks
  // and any padding. Two records can then be compared whole with memcmp, and a write outside the
  // twin's entries shows up. This holds as long as all members are plain data; one with a
  // constructor would be overwritten.
  GuardedStats() { std::memset(this, 0x5a, sizeof(*this)); }
};

TEST_P(ChromaLevels, StatisticsAndModelMatchTheTwins) {
  std::mt19937 rng(PrintedSeed(0xc402));
  for (int round = 0; round < 40; ++round) {
    for (int bw = 1; bw <= 8; ++bw) {
      for (int bh = 1; bh <= 8; ++bh) {
        const Pattern p = static_cast<Pattern>(rng() % vpp_parity::kPatterns);
        // Guide and chroma with exactly one sample around the block.
        InPlane g(bw + 2, bh + 2, false, static_cast<int>(rng() % 4), p, &rng);
        InPlane c(bw + 2, bh + 2, false, static_cast<int>(rng() % 4), round & 1 ? vpp_parity::kRandom : p, &rng);
        const uint8_t* gb = g.first + g.stride + 1;
        const uint8_t* cb = c.first + c.stride + 1;
        GuardedStats want, got;
        // The twin has this one general form for every size. The table has two slots: the full
        // form is called for 8x8 blocks and the general one for all smaller blocks, and both must
        // leave the record byte for byte as the twin does.
        ns_vpp::WindowStats3x3(gb, g.stride, cb, c.stride, bw, bh, &want.s);
        (bw == 8 && bh == 8 ? k.WindowStats3x3Full : k.WindowStats3x3)(gb, g.stride, cb, c.stride, bw, bh, &got.s);
        ASSERT_EQ(std::memcmp(&want, &got, sizeof(want)), 0) << "statistics " << bw << "x" << bh;
        // The model on these statistics and random full-size luma.
        InPlane y(2 * bw, 2 * bh, false, static_cast<int>(rng() % 4), vpp_parity::kRandom, &rng);
        Targets t(2 * bw, 2 * bh, false, static_cast<int>(rng() % 3));
        // The flag tables are filled with 9 and compared over all 64 entries, so entries outside a
        // small block must be left as the twin leaves them. Both models read the twin's
        // statistics, which keeps an error in the statistics kernel from showing up as a model
        // error.
        uint8_t uw[64], ug[64];
        std::memset(uw, 9, 64);
        std::memset(ug, 9, 64);
        const int rw = ns_vpp::ChromaLinearModel(&want.s, y.first, y.stride, t.want[0].first, t.want[0].stride, bw, bh, uw);
        const int rg = k.ChromaLinearModel(&want.s, y.first, y.stride, t.got[0].first, t.got[0].stride, bw, bh, ug);
        ASSERT_EQ(rg, rw);
        ASSERT_EQ(std::memcmp(uw, ug, 64), 0);
        ASSERT_EQ(t.Check(), "") << "model " << bw << "x" << bh;
      }
    }
  }
  // A flat 200 block: A = 0, B = 102400, every output 200, reliable.
  std::vector<uint8_t> flat(100, 200), luma(256);
  for (auto& b : luma) b = static_cast<uint8_t>(rng());
  ns_vpp::ChromaUpStats s;
  // The offset 11 is row 1, column 1 of a 10x10 plane, which leaves the 8x8 block the one-sample
  // border its 3x3 windows need. The flat plane serves as guide and chroma at once. With a slope
  // of 0 the random luma cannot matter, and the offset 102400 / 512 gives the 200.
  k.WindowStats3x3Full(flat.data() + 11, 10, flat.data() + 11, 10, 8, 8, &s);
  uint8_t out[256], use[64];
  EXPECT_EQ(k.ChromaLinearModel(&s, luma.data(), 16, out, 16, 8, 8, use), 0);
  for (uint8_t v : out) EXPECT_EQ(v, 200);
  for (uint8_t u : use) EXPECT_EQ(u, 1);
  // Chroma following the luma, c = g / 2 + 64.
  std::vector<uint8_t> gp(100), cp(100);
  // The guide runs over 20 to 219 without a repeat, because 37 shares no factor with 200, and
  // chroma over 74 to 173, so nothing is clipped. For i = 1 the pair is 57 and 92: halving drops
  // the remainder, so the line is followed closely but not exactly.
  for (int i = 0; i < 100; ++i) {
    gp[i] = static_cast<uint8_t>(20 + (i * 37) % 200);
    cp[i] = static_cast<uint8_t>(gp[i] / 2 + 64);
  }
  k.WindowStats3x3Full(gp.data() + 11, 10, cp.data() + 11, 10, 8, 8, &s);
  uint8_t ow[256], og[256], uw[64], ug[64];
  EXPECT_EQ(k.ChromaLinearModel(&s, luma.data(), 16, og, 16, 8, 8, ug), ns_vpp::ChromaLinearModel(&s, luma.data(), 16, ow, 16, 8, 8, uw));
  EXPECT_EQ(std::memcmp(ow, og, 256), 0);
  // Statistics placing 512 a and 512 b on half-integers: n = 0 gives a = 0, b = sc / 9, and
  // sc = 9 k + ... ; sweep sc so that 512 sc / 9 passes every fraction, and n / (vy + R) near
  // halves by searching n.
  for (int sc = 0; sc <= 2295; ++sc) {
    // These records are made up and need not come from a real picture. The sums stop at 2295 = 9 *
    // 255, the largest sum of nine 8-bit samples. Each of the 64 entries gets its own mix of
    // product, variance and squares, and the braces zero every field the loop does not set.
    ns_vpp::ChromaUpStats h{};
    for (int i = 0; i < 64; ++i) {
      h.sum_c[i] = sc;
      h.sum_g[i] = (i * 37) % 2296;
      h.prod_gc[i] = (h.sum_g[i] * sc + i * 101) / 9;
      h.var_g[i] = (i * 997) % 30000;
      h.sq_c[i] = sc * sc / 9 + i;
    }
    const int a1 = ns_vpp::ChromaLinearModel(&h, luma.data(), 16, ow, 16, 8, 8, uw);
    const int a2 = k.ChromaLinearModel(&h, luma.data(), 16, og, 16, 8, 8, ug);
    ASSERT_EQ(a1, a2) << sc;
    ASSERT_EQ(std::memcmp(ow, og, 256), 0) << sc;
    ASSERT_EQ(std::memcmp(uw, ug, 64), 0) << sc;
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(ChromaLevels, DoublingMatchesTheTwinAndTheExample) {
  // The 2x2 example through the slot and the twin (the landed doubling mixes the edge rows 3:1
  // with the other direction, so its rows are the twin's, not a plain repetition).
  const uint8_t src[4] = {0, 64, 128, 192};
  uint8_t out[16], want[16];
  k.UpsampleBilinear2x(out, 4, src, 2, 2, 2);
  ns_vpp::UpsampleBilinear2x(want, 4, src, 2, 2, 2);
  EXPECT_EQ(std::memcmp(out, want, 16), 0);
  std::mt19937 rng(PrintedSeed(0xc403));
  // A width or height of 1 has no second sample to mix with, and the odd sizes leave a remainder
  // after any vector step, so both ends of the kernel's loops are covered.
  for (int w = 1; w <= 16; ++w) {
    for (int h = 1; h <= 9; ++h) {
      InPlane s(w, h, false, static_cast<int>(rng() % 3), vpp_parity::kRandom, &rng);
      Targets t(2 * w, 2 * h, false, 0);
      ns_vpp::UpsampleBilinear2x(t.want[0].first, t.want[0].stride, s.first, s.stride, w, h);
      k.UpsampleBilinear2x(t.got[0].first, t.got[0].stride, s.first, s.stride, w, h);
      ASSERT_EQ(t.Check(), "") << w << "x" << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Words, ChromaLevels, ::testing::ValuesIn(ChromaWords()),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return "word_" + std::to_string(i.param); });

// ---- post-deblocking ----

using DeblockLevels = KernelLevels;

TEST_P(DeblockLevels, FiveTapMatchesTheTwin) {
  std::unique_ptr<ns_vpp::hvqCPostDeblock> pd(ns_vpp::hvqCPostDeblock::Create(word()));
  const ns_vpp::PostDeblockKernels k = pd->kernels();
  std::mt19937 rng(PrintedSeed(0xdb5));
  // Columns closer than two samples to an edge have no full horizontal window. At widths 1 and 4
  // this is true of every column, and at 5 there is a single inner one. The sizes around 16, 20
  // and 32 put the step from vector loop to remainder in different places.
  for (int w : {1, 4, 5, 15, 16, 17, 19, 20, 21, 32, 33, 48, 100, 320}) {
    for (int rows : {1, 2, 5}) {
      for (int t : {-3, 0, 1, 4, 8, 30, 255, 300}) {
        const Pattern p = static_cast<Pattern>(rng() % vpp_parity::kPatterns);
        InPlane src(w, rows + 4, false, static_cast<int>(rng() % 17), p == vpp_parity::kRandom ? vpp_parity::kExtremes : p, &rng);
        // For the thresholds 8 and up the plane is refilled with 100 to 108, where no two samples
        // differ by more than 8. All neighbours are then within the threshold and the averaging
        // branch is taken; on the harsher patterns the samples would mostly be kept as they are.
        if (t > 4) for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(100 + rng() % 9);
        const uint8_t* s = src.first + 2 * src.stride;
        Targets out(w, rows, false, static_cast<int>(rng() % 17));
        ns_vpp::SigmaSmooth5(s, out.want[0].first, src.stride, out.want[0].stride, rows, w, t);
        k.SigmaSmooth5(s, out.got[0].first, src.stride, out.got[0].stride, rows, w, t);
        ASSERT_EQ(out.Check(), "") << "width " << w << " rows " << rows << " threshold " << t;
      }
    }
  }
}

TEST_P(DeblockLevels, FlatWindowsMatchTheTwinsAndEndAtColumnsMinusTwo) {
  std::unique_ptr<ns_vpp::hvqCPostDeblock> pd(ns_vpp::hvqCPostDeblock::Create(word()));
  const ns_vpp::PostDeblockKernels k = pd->kernels();
  std::mt19937 rng(PrintedSeed(0xdb6));
  // Positions 0 to columns - 9 are filtered, since a window reaches seven samples to each side and
  // the last one ends at columns - 2. At 9 columns that is position 0 alone, reading -7 to 7:
  // exactly the 15 samples in a row of columns + 6.
  for (int columns = 9; columns <= 70; ++columns) {
    for (int t : {0, 52, 500, 1450, 100000}) {
      // Rows that end with column columns - 2, seven columns before position 0.
      InPlane a(columns + 6, 3, false, static_cast<int>(rng() % 5), vpp_parity::kRandom, &rng);
      // With values from 100 to 103 the window measure 15 Q - S^2 is at most 7 * 8 * 3^2 = 504, so
      // at the thresholds 1450 and 100000 every window is averaged. Below that the bytes are fully
      // random, where most windows are too rough to be replaced.
      for (auto& b : a.bytes) b = static_cast<uint8_t>(t > 1000 ? 100 + rng() % 4 : rng());
      std::vector<uint8_t> b = a.bytes;
      ns_vpp::AdaptiveMeanRows(a.first + 7, a.stride, 3, columns, t);
      k.AdaptiveMeanRows(b.data() + 7, a.stride, 3, columns, t);
      ASSERT_TRUE(a.bytes == b) << "columns " << columns << " threshold " << t;
    }
  }
  // The vertical kernel writes each result eight rows higher.
#if HVQ_X86_KERNELS
  for (int columns : {1, 7, 8, 9, 16, 33, 64}) {
    for (int rows : {1, 2, 8, 9, 20}) {
      const int stride = columns + static_cast<int>(rng() % 5);
      // There are eight rows above the filtered ones and seven below. The windows need seven on
      // each side, and the eighth above is room for the kernel's first shifted row: result r lands
      // in row r of b but in row r + 8 of a.
      std::vector<uint8_t> a(static_cast<size_t>(stride) * (rows + 15));
      for (auto& v : a) v = static_cast<uint8_t>(100 + rng() % 5);
      std::vector<uint8_t> b = a;
      ns_vpp::AdaptiveMeanColumns(a.data() + 8 * stride, stride, rows, columns, 1450);
      ns_vpp::AdaptiveMeanColumns_SSE2(b.data() + 8 * stride, stride, rows, columns, 1450);
      for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(std::memcmp(a.data() + (r + 8) * stride, b.data() + r * stride, static_cast<size_t>(columns)), 0)
            << columns << " " << rows << " " << r;
      }
    }
  }
#endif
  EXPECT_EQ(MachineStateLeft(), "");
}

// Crafted pictures: each level's whole-picture result equals the portable one's and what the
// filter must do with that picture; the threshold-0 and window-mean rows on the kernels themselves.
TEST_P(DeblockLevels, CraftedPictures) {
  // kFlat must come back as it is, and so must kStep20: a window with a single sample across the
  // step already measures 14 * 20^2 = 5600. kNoise1 stays within 99 to 101. kNoise3 adds 6 to
  // every other 8x8 square, a picture with visible block edges.
  enum class Fill { kFlat, kStep20, kNoise1, kNoise3 };
  struct Case {
    const char* name;
    int w, h;
    int32_t strength;
    Fill fill;
    bool unchanged;  // else the luma plane changes
  } cases[] = {
      {"flat picture, strength 51", 64, 48, 51, Fill::kFlat, true},
      {"step of 20, strength 0", 64, 48, 0, Fill::kStep20, true},
      {"step of 20, strength 51", 64, 48, 51, Fill::kStep20, true},
      {"amplitude-1 noise, strength 51", 64, 48, 51, Fill::kNoise1, false},
      {"32x34 picture, strength 51", 32, 34, 51, Fill::kNoise3, false},
      {"32x34 picture, strength 20", 32, 34, 20, Fill::kNoise1, false},
  };
  std::mt19937 rng(PrintedSeed(0xdb8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planes on 16-byte boundaries, so that the level's own forms serve the picture.
    Pic src(I420, c.w, c.h, false, 0, 0);
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? c.w / 2 : c.w, ph = p ? c.h / 2 : c.h;
      for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
          int v = 100;
          switch (c.fill) {
            case Fill::kFlat: v = 77; break;
            // The edges are scaled with the plane: column 29 and row 21 in 64x48 luma, column 14
            // and row 10 in its chroma. The two steps add up, so the corner region stands 40 above
            // the start value.
            case Fill::kStep20: v = 100 + (x >= pw * 29 / 64 ? 20 : 0) + (y >= ph * 21 / 48 ? 20 : 0); break;
            case Fill::kNoise1: v = 99 + static_cast<int>(rng() % 3); break;
            case Fill::kNoise3: v = 97 + static_cast<int>(rng() % 7) + ((x / 8 + y / 8) & 1 ? 6 : 0); break;
          }
          src.at(p, x, y) = static_cast<uint8_t>(v);
        }
      }
    }
    Pic want(I420, c.w, c.h, false, 0, 0), got(I420, c.w, c.h, false, 0, 0);
    std::unique_ptr<ns_vpp::hvqCPostDeblock> portable(ns_vpp::hvqCPostDeblock::Create(0));
    std::unique_ptr<ns_vpp::hvqCPostDeblock> pd(ns_vpp::hvqCPostDeblock::Create(word()));
    int32_t strength = c.strength;
    ASSERT_EQ(portable->SetParam(0, &strength), 0u);
    ASSERT_EQ(pd->SetParam(0, &strength), 0u);
    ASSERT_EQ(portable->Process(&src.rec, &want.rec), 0u);
    ASSERT_EQ(pd->Process(&src.rec, &got.rec), 0u);
    // Equal pictures alone would also come out if the object had fallen back to the portable
    // forms. Comparing the routines used in the last call with the table shows that the level
    // under test really did the work.
    EXPECT_EQ(pd->used().SigmaSmooth5, pd->kernels().SigmaSmooth5);
    EXPECT_EQ(pd->used().AdaptiveMeanRows, pd->kernels().AdaptiveMeanRows);
    EXPECT_TRUE(got.PackedAll() == want.PackedAll());
    if (c.unchanged) {
      EXPECT_TRUE(got.PackedAll() == src.PackedAll());
    } else {
      EXPECT_FALSE(got.Packed(0) == src.Packed(0));
    }
  }

  // The kernels: threshold 0 changes nothing; amplitude-1 noise at strength 51's threshold is
  // replaced by the 15-sample window means, (x + sum + 8) >> 4, everywhere the windows reach.
  const ns_vpp::PostDeblockKernels k = std::unique_ptr<ns_vpp::hvqCPostDeblock>(ns_vpp::hvqCPostDeblock::Create(word()))->kernels();
  constexpr int W = 64, H = 40, stride = 64;
  std::vector<uint8_t> random(stride * H), noise(stride * H);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  for (auto& b : noise) b = static_cast<uint8_t>(99 + rng() % 3);
  {
    SCOPED_TRACE("threshold 0");
    std::vector<uint8_t> out(random.size(), 0);
    // Threshold 0 admits just neighbours equal to the centre, and their mean is the centre again:
    // (4 + 8 c) >> 3 = c. The window filter compares 15 Q - S^2, which is never negative, with
    // "less than 0", so it replaces nothing even on a flat window.
    k.SigmaSmooth5(random.data() + 2 * stride, out.data() + 2 * stride, stride, stride, H - 4, W, 0);
    EXPECT_EQ(std::memcmp(out.data() + 2 * stride, random.data() + 2 * stride, (H - 4) * stride), 0);
    std::vector<uint8_t> in_place = random;
    k.AdaptiveMeanRows(in_place.data() + 8, stride, H, W - 8, 0);
    EXPECT_TRUE(in_place == random);
  }
  {
    SCOPED_TRACE("amplitude-1 noise, window means");
    const int tf = ns_vpp::kPostDeblockFlatThreshold[51];
    std::vector<uint8_t> h = noise;
    k.AdaptiveMeanRows(h.data() + 8, stride, H, W - 8, tf);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        int sum = 0;
        // The sums are taken from the untouched noise and not from h, because the kernel filters
        // in place and must still use the original samples to the left. With a centre of 101 among
        // fourteen samples of 100, the sum is 1501 and (101 + 1501 + 8) >> 4 = 100.
        for (int d = -7; d <= 7; ++d) sum += x + d >= 0 && x + d < W ? noise[y * stride + x + d] : 0;
        const int v = noise[y * stride + x];
        const int expect = x >= 8 && x <= W - 9 ? (v + sum + 8) >> 4 : v;
        ASSERT_EQ(h[y * stride + x], expect) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, DeblockLevels, ::testing::ValuesIn(SubsetsOf({0})), LevelName);

#if HVQ_X86_KERNELS
// The X86 class whose row buffer cannot be had.
class NoBufferDeblock : public ns_vpp::hvqCPostDeblockX86 {
 public:
  NoBufferDeblock() : hvqCPostDeblockX86(ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2) {}

 protected:
  // Reports that the buffer could not be grown, whatever size is asked for. SmoothVertical then
  // has to take its other path, which the test below compares with the portable function.
  bool GrowRowBuffer(int) override { return false; }
};

// The bare SSE2 routine puts its results eight rows too high, but the class must behave like the
// portable filter: results in place and the rows above unchanged. Comparing the whole buffers
// covers both. A third of the samples are fully random, so averaged and kept samples occur side by
// side.
TEST(PostDeblockOverride, EqualsThePortableFilterAndRestoresTheRowsAbove) {
  std::mt19937 rng(PrintedSeed(0xdb7));
  const uint32_t word = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
  std::unique_ptr<ns_vpp::hvqCPostDeblock> pd(ns_vpp::hvqCPostDeblock::Create(word));
  ASSERT_NE(dynamic_cast<ns_vpp::hvqCPostDeblockX86*>(pd.get()), nullptr);
  for (int columns : {16, 32, 40, 64}) {
    for (int rows : {1, 5, 18, 40}) {
      const int stride = (columns + 31) & ~31;
      std::vector<uint8_t> a(static_cast<size_t>(stride) * (rows + 15));
      for (auto& v : a) v = static_cast<uint8_t>(rng() % 3 ? 100 + rng() % 4 : rng());
      std::vector<uint8_t> b = a;
      ns_vpp::AdaptiveMeanColumns(a.data() + 8 * stride, stride, rows, columns, 1450);
      pd->SmoothVertical(b.data() + 8 * stride, stride, rows, columns, 1450);
      ASSERT_TRUE(a == b) << columns << " " << rows;
    }
  }
  // Without its buffer the class runs the portable form on the same rows.
  NoBufferDeblock nb;
  std::vector<uint8_t> a(64 * 40), b;
  for (auto& v : a) v = static_cast<uint8_t>(100 + rng() % 4);
  b = a;
  ns_vpp::AdaptiveMeanColumns(a.data() + 8 * 64, 64, 20, 64, 1450);
  nb.SmoothVertical(b.data() + 8 * 64, 64, 20, 64, 1450);
  EXPECT_TRUE(a == b);
}
#endif

// ---- DCC ----

using DccLevels = KernelLevels;

// The DCC table of a flag word (its constructor takes the built-in sets; no install hook).
ns_vpp::DccKernels DccTable(uint32_t word) {
  std::unique_ptr<ns_vpp::hvqCDCC> d(ns_vpp::hvqCDCC::Create(word));
  return d->kernels();
}

// Maps of a W x H block: n = pitch * h + 32, the slack (and for the enlargement every cell the
// twin leaves unread) random.
std::vector<uint8_t> RandomMaps(int n, std::mt19937* rng) {
  // The four maps lie one after the other, n bytes apart, so map m starts at m * n. Callers copy
  // the random contents for the second run, so a cell that neither side writes still compares
  // equal.
  std::vector<uint8_t> m(static_cast<size_t>(n) * 4);
  for (auto& b : m) b = static_cast<uint8_t>((*rng)());
  return m;
}

TEST_P(DccLevels, GradientsAndEnlargementMatchTheTwins) {
  const ns_vpp::DccKernels k = DccTable(word());
  std::mt19937 rng(PrintedSeed(0xdcc));
  for (int w = 16; w <= 96; w += 16) {
    for (int h = 2; h <= 14; h += 2) {
      for (int p = 0; p < vpp_parity::kPatterns; ++p) {
        const int pitch = w, n = pitch * h + 32;
        InPlane src(w, h, (h & 2) != 0, static_cast<int>(rng() % 5), static_cast<Pattern>(p), &rng);
        std::vector<uint8_t> want = RandomMaps(n, &rng), got = want;
        ns_vpp::DccGradients(want.data(), n, pitch, src.first, src.stride, w, h);
        k.DccGradients(got.data(), n, pitch, src.first, src.stride, w, h);
        // Just the pitch * h bytes of each map are compared below. The 32 bytes of slack behind
        // them may differ, so a kernel that writes whole vectors can run over the end of a map
        // without failing.
        ASSERT_EQ(MachineStateLeft(), "");
        for (int m = 0; m < 4; ++m) {
          ASSERT_EQ(std::memcmp(want.data() + static_cast<size_t>(m) * n, got.data() + static_cast<size_t>(m) * n,
                                static_cast<size_t>(pitch) * h), 0)
              << "map " << m << " " << w << "x" << h << " pattern " << p;
        }
        // The enlargement from the twin's maps with their slack (refilled at random) the same.
        for (int m = 0; m < 4; ++m) {
          // Both enlargements read this one set of maps, with fresh random slack. A kernel that
          // lets a slack byte influence its output would part from the twin here. Using the twin's
          // maps also keeps a gradient error from appearing as an enlargement error.
          for (int i = 0; i < 32; ++i) want[static_cast<size_t>(m) * n + static_cast<size_t>(pitch) * h + i] = static_cast<uint8_t>(rng());
        }
        Targets t(2 * w, 2 * h, false, static_cast<int>(rng() % 9));
        ns_vpp::DccUpscale2x(t.want[0].first, t.want[0].stride, src.first, src.stride, w, h, want.data(), n, pitch);
        k.DccUpscale2x(t.got[0].first, t.got[0].stride, src.first, src.stride, w, h, want.data(), n, pitch);
        ASSERT_EQ(t.Check(), "") << "enlargement " << w << "x" << h << " pattern " << p;
      }
    }
  }
}

TEST_P(DccLevels, EdgeCases) {
  const ns_vpp::DccKernels k = DccTable(word());
  const int w = 32, h = 14, pitch = w, n = pitch * h + 32;
  std::vector<uint8_t> maps(static_cast<size_t>(n) * 4), src(static_cast<size_t>(w) * h), out(static_cast<size_t>(4) * w * h);
  // The gradients have to come first, because the enlargement reads the maps they fill. The
  // buffers are captured by reference, so each call works on whatever src holds at that moment.
  const auto run = [&] {
    k.DccGradients(maps.data(), n, pitch, src.data(), w, w, h);
    k.DccUpscale2x(out.data(), 2 * w, src.data(), w, w, h, maps.data(), n, pitch);
  };
  std::fill(src.begin(), src.end(), 77);
  run();
  for (uint8_t v : out) ASSERT_EQ(v, 77);
  // A diagonal step edge: the inner centres on the edge take the down-left cubic value 0.
  const int c = 20;
  for (int y = 0; y < h; ++y) for (int x = 0; x < w; ++x) src[y * w + x] = x + y < c ? 255 : 0;
  run();
  for (int y = 1; y <= h - 3; ++y) {
    // For row 5 this is column 14, the last white sample, whose three neighbours right, below and
    // diagonal are black. The centre is at row 11, column 29 of the output. All samples on its
    // down-left line have x + y = 20 and are 0, whereas a plain average of the four would give 63.
    // The limits keep that four-sample line inside the picture.
    const int x = c - 1 - y;
    if (x >= 1 && x <= w - 3) {
      EXPECT_EQ(out[(2 * y + 1) * 2 * w + 2 * x + 1], 0) << x << "," << y;
    }
  }
  // The last row and column are copies.
  for (int x = 0; x < 2 * w; ++x) EXPECT_EQ(out[(2 * h - 1) * 2 * w + x], out[(2 * h - 2) * 2 * w + x]);
  for (int y = 0; y < 2 * h; ++y) EXPECT_EQ(out[y * 2 * w + 2 * w - 1], out[y * 2 * w + 2 * w - 2]);
  // p1 = p2 = 0 with p0 = p3 = 255 clamps to 0: a down-left line of 0 in 255 ... checked
  // against the twin on stripes.
  for (int y = 0; y < h; ++y) for (int x = 0; x < w; ++x) src[y * w + x] = (x + y) % 3 == 0 ? 0 : 255;
  std::vector<uint8_t> twin(out.size());
  run();
  // The kernel's result is already in out, so the maps can be overwritten with the twin's
  // gradients. This compares the two complete chains, each with its own gradients, and not just
  // the enlargement.
  ns_vpp::DccGradients(maps.data(), n, pitch, src.data(), w, w, h);
  ns_vpp::DccUpscale2x(twin.data(), 2 * w, src.data(), w, w, h, maps.data(), n, pitch);
  EXPECT_TRUE(twin == out);
  EXPECT_EQ(MachineStateLeft(), "");
}

INSTANTIATE_TEST_SUITE_P(Subsets, DccLevels, ::testing::ValuesIn(SubsetsOf({0, 2, 3})), LevelName);

// ---- slots and whole algorithms ----

#if HVQ_X86_KERNELS
TEST(PostProcKernelSlots, EverySlotHoldsItsRoutineForEveryFlagWord) {
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx;
  for (uint32_t bits = 0; bits < 64; ++bits) {
    // SSE2, SSSE3, SSE4.1, SSE4.2, AVX2 and the base bit in every combination.
    uint32_t w = 0;
    // The SSSE3 bit takes part in the combinations, but no expectation below looks at it, so it
    // must not change a slot. AVX2 is always set together with AVX.
    if (bits & 1) w |= ns_util::kCpuSse2;
    if (bits & 2) w |= ns_util::kCpuSsse3;
    if (bits & 4) w |= ns_util::kCpuSse41;
    if (bits & 8) w |= ns_util::kCpuSse42;
    if (bits & 16) w |= ns_util::kCpuAvx2 | ns_util::kCpuAvx;
    if (bits & 32) w |= base;
    const bool x86 = (w & 0xf0000u) == 0x10000u;
    // The literal bit values are used instead of the named constants that built the word. The test
    // therefore also fails if one of those constants moves to another bit.
    const bool sse2 = w & 0x2, sse42 = w & 0x20, avx2 = w & 0x80;
    SCOPED_TRACE(w);
    {
      std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(w));
      // The class depends on the machine-class bits alone, while its SSE2 routines need the SSE2
      // bit too. A word with the base bit but no SSE2 thus gives an X86 object holding portable
      // routines.
      EXPECT_EQ(dynamic_cast<ns_vpp::hvqCDeringX86*>(d.get()) != nullptr, x86);
      const bool on = x86 && sse2;
      EXPECT_EQ(d->kernels().DeringFindDirection, on ? ns_vpp::DeringFindDirection_SSE2 : ns_vpp::DeringFindDirection);
      EXPECT_EQ(d->kernels().DeringFilterDirectional, on ? ns_vpp::DeringFilterDirectional_SSE2 : ns_vpp::DeringFilterDirectional);
      EXPECT_EQ(d->kernels().DeringFilterOrthogonal, on ? ns_vpp::DeringFilterOrthogonal_SSE2 : ns_vpp::DeringFilterOrthogonal);
    }
    {
      std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(w));
      EXPECT_EQ(dynamic_cast<ns_vpp::hvqCTemporalDenoiseX86*>(t.get()) != nullptr, x86);
      const auto& k = t->kernels();
      // The block differences stay portable at every level.
      EXPECT_EQ(k.BlockSad16x16, ns_vpp::BlockSad16x16);
      EXPECT_EQ(k.BlockSad8x8, ns_vpp::BlockSad8x8);
      // AVX2 is asked first and does not need the SSE2 bit: a word with the base bit and AVX2
      // alone still gets the AVX2 routines. Without the base bit all slots stay portable, whatever
      // features are set.
      EXPECT_EQ(k.BoxMean5x5, x86 && avx2 ? ns_vpp::BoxMean5x5_AVX2 : x86 && sse2 ? ns_vpp::BoxMean5x5_SSE2 : ns_vpp::BoxMean5x5);
      EXPECT_EQ(k.TemporalBlend, x86 && avx2 ? ns_vpp::TemporalBlend_AVX2
                                       : x86 && sse2 ? ns_vpp::TemporalBlend_SSE2 : ns_vpp::TemporalBlend);
    }
    {
      std::unique_ptr<ns_vpp::hvqCChromaUpsample> c(ns_vpp::hvqCChromaUpsample::Create(w));
      const auto& k = c->kernels();
      // Chroma upsampling, like DCC further down, goes by the feature bits alone; the base bit
      // plays no part. SSE2 and SSE4.2 are looked at separately, so SSE4.2 without SSE2 fills just
      // its own slots.
      EXPECT_EQ(k.DownsampleLuma2x2, sse2 ? ns_vpp::DownsampleLuma2x2_SSE2 : ns_vpp::DownsampleLuma2x2);
      EXPECT_EQ(k.UpsampleBilinear2x, sse2 ? ns_vpp::UpsampleBilinear2x_SSE2 : ns_vpp::UpsampleBilinear2x);
      EXPECT_EQ(k.ChromaBlockTest, sse42 ? ns_vpp::ChromaBlockTest_SSE42 : ns_vpp::ChromaBlockTest);
      EXPECT_EQ(k.ChromaLinearModel, ns_vpp::ChromaLinearModel);  // portable at every level
      EXPECT_EQ(k.MergeFallback, sse42 ? ns_vpp::MergeFallback_SSE42 : ns_vpp::MergeFallback);
      EXPECT_EQ(k.UpsampleNearest2x, sse42 ? ns_vpp::UpsampleNearest2x_SSE42 : ns_vpp::UpsampleNearest2x);
      EXPECT_EQ(k.WindowStats3x3, sse42 ? ns_vpp::WindowStats3x3_SSE42 : ns_vpp::WindowStats3x3);
      // There is no separate portable form for the full block: without SSE4.2 this slot holds the
      // same general function as the one before it.
      EXPECT_EQ(k.WindowStats3x3Full, sse42 ? ns_vpp::WindowStats3x3Full_SSE42 : ns_vpp::WindowStats3x3);
    }
    {
      const ns_vpp::DccKernels k = DccTable(w);
      const bool sse41 = w & 0x10;
      // The gradients have no SSE4.1 form, so they go from AVX2 straight to SSE2, while the
      // enlargement has one between the two. With SSE4.1 but no SSE2 the enlargement is
      // accelerated and the gradients are portable.
      EXPECT_EQ(k.DccGradients, avx2 ? ns_vpp::DccGradients_AVX2 : sse2 ? ns_vpp::DccGradients_SSE2 : ns_vpp::DccGradients);
      EXPECT_EQ(k.DccUpscale2x, avx2 ? ns_vpp::DccUpscale2x_AVX2
                             : sse41 ? ns_vpp::DccUpscale2x_SSE41
                                     : sse2 ? ns_vpp::DccUpscale2x_SSE2 : ns_vpp::DccUpscale2x);
      EXPECT_EQ(k.UpsampleBilinear2x, sse2 ? ns_vpp::UpsampleBilinear2x_SSE2 : ns_vpp::UpsampleBilinear2x);
    }
    {
      std::unique_ptr<ns_vpp::hvqCPostDeblock> p(ns_vpp::hvqCPostDeblock::Create(w));
      const bool on = x86 && sse2;
      // Here the class itself needs SSE2 as well as the base bit, unlike deringing and temporal
      // denoise, where the base bit is enough to get the X86 class.
      EXPECT_EQ(dynamic_cast<ns_vpp::hvqCPostDeblockX86*>(p.get()) != nullptr, on);
      EXPECT_EQ(p->kernels().AdaptiveMeanRows, ns_vpp::AdaptiveMeanRows);  // portable at every level
      EXPECT_EQ(p->kernels().SigmaSmooth5, on ? ns_vpp::SigmaSmooth5_SSE2 : ns_vpp::SigmaSmooth5);
    }
  }
}
#endif

// This function and the next three are there for their addresses: the test below compares table
// entries with them and never runs a picture through them.
int FakeFindDir(const uint8_t*, int, int* var) {
  *var = 0;
  return -1;
}
int FakeSad(const uint8_t*, int, const uint8_t*, int) { return 0; }
int FakeDetail(const uint8_t*, int, int, int) { return 0; }
void FakeFlat(uint8_t*, int, int, int, int) {}

TEST(PostProcKernelSlots, InstalledSetsReplaceTheBuiltInOnes) {
  // This word need not match the processor running the test. Tables are filled by flag word, and
  // nothing here calls a kernel, so AVX2 entries can be inspected on a machine without AVX2.
  const uint32_t all = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2 | ns_util::kCpuSse42 | ns_util::kCpuAvx |
                       ns_util::kCpuAvx2;
  ns_vpp::DeringKernels dk;
  dk.DeringFindDirection = FakeFindDir;
  ns_vpp::InstallDeringKernels(&dk);
  ns_vpp::TemporalDenoiseKernels tk;
  tk.BlockSad8x8 = FakeSad;
  ns_vpp::InstallTemporalDenoiseKernels(nullptr, &tk);
  ns_vpp::ChromaUpsampleKernels ck;
  ck.ChromaBlockTest = FakeDetail;
  ns_vpp::InstallChromaUpsampleKernels(nullptr, &ck);
  ns_vpp::PostDeblockKernels pk;
  pk.AdaptiveMeanRows = FakeFlat;
  ns_vpp::InstallPostDeblockKernels(&pk);
  std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(all));
  std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(all));
  std::unique_ptr<ns_vpp::hvqCChromaUpsample> c(ns_vpp::hvqCChromaUpsample::Create(all));
  std::unique_ptr<ns_vpp::hvqCPostDeblock> p(ns_vpp::hvqCPostDeblock::Create(all));
  // The installed sets are global state and are taken out before the first expectation, so later
  // tests get the built-in ones even when something below fails. The four objects were created
  // before this point and must keep the tables they were given then.
  ns_vpp::InstallDeringKernels(nullptr);
  ns_vpp::InstallTemporalDenoiseKernels(nullptr, nullptr);
  ns_vpp::InstallChromaUpsampleKernels(nullptr, nullptr);
  ns_vpp::InstallPostDeblockKernels(nullptr);
  // An installed set replaces the built-in one of its level whole: its empty entries keep what
  // the levels below put there.
  EXPECT_EQ(d->kernels().DeringFindDirection, FakeFindDir);
  // The built-in SSE2 set of this level is gone as a whole, so the entry left empty shows the
  // portable routine beneath it and not the SSE2 one.
  EXPECT_EQ(d->kernels().DeringFilterDirectional, ns_vpp::DeringFilterDirectional);
  EXPECT_EQ(t->kernels().BlockSad8x8, FakeSad);
#if HVQ_X86_KERNELS
  // Only the AVX2 set was installed: the built-in SSE2 set still serves under it.
  EXPECT_EQ(t->kernels().BoxMean5x5, ns_vpp::BoxMean5x5_SSE2);
#endif
  EXPECT_EQ(c->kernels().ChromaBlockTest, FakeDetail);
  EXPECT_EQ(c->kernels().ChromaLinearModel, ns_vpp::ChromaLinearModel);
  EXPECT_EQ(p->kernels().AdaptiveMeanRows, FakeFlat);
  EXPECT_EQ(p->kernels().SigmaSmooth5, ns_vpp::SigmaSmooth5);
  std::unique_ptr<ns_vpp::hvqCDering> again(ns_vpp::hvqCDering::Create(all));
  // An object created after the removal must not hold the installed routine any more, which shows
  // that the set is looked up at each creation.
  EXPECT_NE(again->kernels().DeringFindDirection, FakeFindDir);
}

// Flag word 0, SSE2, SSE2 + SSE4.1, SSE2 + SSE4.2 and the machine's word (those it has).
std::vector<uint32_t> PostProcWords() {
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx;
  // Word 0 has to stay first: SamePictures and the temporal stream test take the first word's
  // output as the reference, so all others are measured against the portable routines.
  std::vector<uint32_t> words = {0};
  for (uint32_t extra : {0u, uint32_t{ns_util::kCpuSse41}, uint32_t{ns_util::kCpuSse42}}) {
    const uint32_t w = base | ns_util::kCpuSse2 | extra;
    // All bits have to be present here, including the machine-class one, whereas ChromaWords
    // compares the low 16 bits.
    if ((ns_util::CpuFlags() & w) == w) words.push_back(w);
  }
  words.push_back(ns_util::CpuFlags());
  return words;
}

// Runs one algorithm once per flag word, each time into a fresh picture from target, so that
// nothing left over from an earlier word can hide a sample that was never written. The first
// result becomes the reference, and an empty want marks that first pass.
void SamePictures(const std::string& what, const std::function<void(uint32_t, Pic*)>& run,
                  const std::function<std::unique_ptr<Pic>()>& target) {
  std::vector<uint8_t> want;
  for (uint32_t word : PostProcWords()) {
    std::unique_ptr<Pic> out = target();
    run(word, out.get());
    // An ASSERT inside run leaves just the lambda and not this function. Without this check a
    // picture that was never finished would be stored as the reference or compared with it.
    if (::testing::Test::HasFatalFailure()) return;
    if (want.empty()) {
      want = out->PackedAll();
    } else {
      ASSERT_TRUE(out->PackedAll() == want) << what << " word 0x" << std::hex << word;
    }
  }
}

TEST(PostProcWholePictures, DeringDeblockAndChromaAgreeUnderEveryFlagWord) {
  // The constants are static so that the lambdas without captures below can pass them to
  // make_unique, which takes its arguments by reference. As ordinary locals they would have to be
  // captured.
  static constexpr int W = 640, H = 360;
  std::unique_ptr<Pic> src = vpp_test::PlasmaI420(W, H, 31);
  ASSERT_NE(src, nullptr);
  // Blocky noise so that every filter has work.
  std::mt19937 rng(PrintedSeed(0x9a1));
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? W / 2 : W, ph = p ? H / 2 : H;
    for (int y = 0; y < ph; ++y) for (int x = 0; x < pw; ++x) {
      // Each sample gets noise from -4 to 4, and every other 8x8 square is raised by 6, giving
      // steps on the block grid for the deblocking and deringing to act on. The sum is clamped
      // because the plasma picture may already be near 0 or 255.
      const int v = src->at(p, x, y) + static_cast<int>(rng() % 9) - 4 + ((x / 8 + y / 8) & 1 ? 6 : 0);
      src->at(p, x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  for (int cores : {8, 1}) {
    // Chroma upsampling runs at every flag word only on a processor its rating admits.
    ns_util::CpuOverride o;
    o.brand = "intel i7";
    o.physical_cores = cores;
    ns_util::SetCpuOverride(&o);
    SamePictures("dering on " + std::to_string(cores), [&](uint32_t word, Pic* out) {
      std::unique_ptr<ns_vpp::hvqCDering> d(ns_vpp::hvqCDering::Create(word));
      ASSERT_EQ(d->Process(&src->rec, &out->rec), 0u);
    }, [] { return std::make_unique<Pic>(I420, W, H); });
    SamePictures("chroma upsampling on " + std::to_string(cores), [&](uint32_t word, Pic* out) {
      std::unique_ptr<ns_vpp::hvqCChromaUpsample> c(ns_vpp::hvqCChromaUpsample::Create(word));
      ASSERT_EQ(c->Process(&src->rec, &out->rec), 0u);
    }, [] { return std::make_unique<Pic>(I444, W, H); });
    // The override points at a local and has to be cleared before the loop body ends. A fatal
    // failure inside SamePictures returns just from there, so this line is still reached; an
    // ASSERT placed directly in this body would skip it.
    ns_util::SetCpuOverride(nullptr);
  }
  SamePictures("DCC 640x360 to 1280x720", [&](uint32_t word, Pic* out) {
    std::unique_ptr<ns_vpp::hvqCDCC> d(ns_vpp::hvqCDCC::Create(word));
    ASSERT_EQ(d->Process(&src->rec, &out->rec), 0u);
  }, [] { return std::make_unique<Pic>(I420, 2 * W, 2 * H); });
  // DCC and post-deblocking run outside the core-count loop, on the real processor description.
  // The strengths are both ends of the accepted range, 0 and 51, and one in between.
  for (int32_t strength : {0, 20, 51}) {
    SamePictures("post-deblocking strength " + std::to_string(strength), [&](uint32_t word, Pic* out) {
      std::unique_ptr<ns_vpp::hvqCPostDeblock> p(ns_vpp::hvqCPostDeblock::Create(word));
      ASSERT_EQ(p->SetParam(0, &strength), 0u);
      ASSERT_EQ(p->Process(&src->rec, &out->rec), 0u);
    }, [] { return std::make_unique<Pic>(I420, W, H, false, 0, 0); });
  }
}

// Temporal denoise over a noisy stream until it filters, banded on eight cores: every output
// picture of every flag word equals flag word 0's.
TEST(PostProcWholePictures, TemporalDenoiseStreamAgreesUnderEveryFlagWord) {
  constexpr int W = 320, H = 192;
  Pic clean(I420, W, H);
  for (int p = 0; p < 3; ++p) {
    for (int64_t y = 0; y < clean.rows(p); ++y) {
      // The ramp stays within 40 to 199, which leaves room for the added noise on both sides
      // before samples would be clipped at 0 or 255.
      for (int64_t x = 0; x < clean.row_bytes(p); ++x) clean.row(p, y)[x] = static_cast<uint8_t>(40 + (x + 2 * y) % 160);
    }
  }
  const auto pool = vpp_test::NoisyCopies(clean, 6.0, 8, 17);
  vpp_test::CoreOverride cores(8);
  std::vector<uint8_t> want;
  for (uint32_t word : PostProcWords()) {
    std::unique_ptr<ns_vpp::hvqCTemporalDenoise> t(ns_vpp::hvqCTemporalDenoise::Create(word));
    Pic dst(I420, W, H);
    std::vector<uint8_t> got;
    int filtered = 0;
    for (int k = 0; k < 260; ++k) {
      Pic& in = *pool[static_cast<size_t>(k) % pool.size()];
      int32_t answer = 0;
      int32_t* out = &answer;
      t->Option(0, &in.rec, &out);
      ASSERT_EQ(t->Process(&in.rec, &dst.rec), 0u) << k;
      // Pictures from before the filter is running are left out of the comparison. Those after it
      // are strung together, 92160 bytes each, so a word that starts filtering at another picture
      // fails by length as well as by content.
      if (t->on_run() > 4) {
        ++filtered;
        const std::vector<uint8_t> pic = dst.PackedAll();
        got.insert(got.end(), pic.begin(), pic.end());
      }
    }
    // Without this check, two words that never filtered would compare two empty vectors and pass.
    // An empty result would also leave want empty, and the next word would quietly become the
    // reference.
    EXPECT_GT(filtered, 0) << "never filtered, word 0x" << std::hex << word;
    if (want.empty()) {
      want = got;
    } else {
      ASSERT_TRUE(got == want) << "word 0x" << std::hex << word;
    }
  }
}

TEST(PostProcWholePictures, MisalignedDeblockRunsThePortableForms) {
  constexpr int W = 64, H = 48;
  Pic src(I420, W, H, false, 0, 8), aligned(I420, W, H, false, 0, 0);
  src.Fill(3);
  // Both sources must hold the same samples, so that any difference between the results can come
  // only from the routines chosen and not from the input.
  for (int p = 0; p < 3; ++p) for (int y = 0; y < (p ? H / 2 : H); ++y) std::memcpy(aligned.row(p, y), src.row(p, y), p ? W / 2 : W);
  const uint32_t word = ns_util::CpuFlags();
  int32_t strength = 51;
  Pic a(I420, W, H, false, 0, 8), b(I420, W, H, false, 0, 0), c(I420, W, H, false, 0, 0);
  std::unique_ptr<ns_vpp::hvqCPostDeblock> plain(ns_vpp::hvqCPostDeblock::Create(0));
  ASSERT_EQ(plain->SetParam(0, &strength), 0u);
  ASSERT_EQ(plain->Process(&aligned.rec, &c.rec), 0u);
  std::unique_ptr<ns_vpp::hvqCPostDeblock> pd(ns_vpp::hvqCPostDeblock::Create(word));
  ASSERT_EQ(pd->SetParam(0, &strength), 0u);
  ASSERT_EQ(pd->Process(&src.rec, &a.rec), 0u);
  // The choice between the level's own routines and the portable ones is made for each call and
  // not when the object is created. The same object falls back for these planes and, on the
  // aligned ones below, uses its own table again.
  EXPECT_EQ(pd->used().SigmaSmooth5, ns_vpp::SigmaSmooth5);
  EXPECT_EQ(pd->used().AdaptiveMeanRows, ns_vpp::AdaptiveMeanRows);
  EXPECT_EQ(pd->vertical_used(), ns_vpp::AdaptiveMeanColumns);
  EXPECT_TRUE(a.PackedAll() == c.PackedAll());
  ASSERT_EQ(pd->Process(&aligned.rec, &b.rec), 0u);
  EXPECT_EQ(pd->used().SigmaSmooth5, pd->kernels().SigmaSmooth5);
#if HVQ_X86_KERNELS
  if (word & ns_util::kCpuSse2) {
    // With SSE2 the aligned call must also have switched the vertical filter, which is tracked
    // apart from the kernel table. The picture comparison after it shows that the switch leaves
    // the samples as the portable object made them.
    EXPECT_EQ(pd->vertical_used(), ns_vpp::AdaptiveMeanColumns_SSE2);
  }
#endif
  EXPECT_TRUE(b.PackedAll() == c.PackedAll());
}

}  // namespace
}  // namespace postproc_parity

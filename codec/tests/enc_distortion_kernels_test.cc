// The optimised routines of the encoder's distortion table: for every subset of the levels its
// factory tests (SSE2, SSSE3, SSE4.1, AVX2) that this machine has, every block-measure,
// four-neighbour and equality slot returns what the plain routine returns, on seeded random and
// extreme blocks placed so that the stated reach ends exactly at the end of the allocation
// (AddressSanitizer reports a longer read) and aligned exactly as each slot requires (16-byte,
// never 32-byte, where 16 is required; misaligned where allowed). The intra mode-cost slots,
// which have no plain routine, give what the mode decision's per-mode search gives: the intra
// predictor's bytes, then the aligned-source 16x16, 8x8 or 4x4 slot and the caller's per-mode
// costs. A last table names the routine every slot holds for every flag subset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/avc/intra_pred.h"
#include "codec/avc/mb_info.h"
#include "codec/encoder/distortion.h"
#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/distortion_x86.h"
#include "codec/encoder/x86/intra_cost_x86.h"
#endif

namespace codec_test {
namespace enc_distortion_kernels_test_cases {
namespace {

using ns_avc::hvqBlockMeasure;
using ns_avc::hvqCDistortion;

// A block inside its own allocation: the origin at (x0, y0) of the readable region, the region
// ending exactly at the allocation's end, the origin aligned to 16 (and not 32) or misaligned.
class Plane {
 public:
  // Readable: rows -ring..h-1+ring, columns -ring..w-1+ring around the origin.
  Plane(int w, int h, int ring, int32_t stride, bool aligned, int misalign) : stride_(stride) {
    const size_t before = static_cast<size_t>(ring) * static_cast<size_t>(stride) + static_cast<size_t>(ring);
    const size_t extent = before + static_cast<size_t>(h - 1 + ring) * static_cast<size_t>(stride) + static_cast<size_t>(w + ring);
    void* p = nullptr;
    // 64 bytes of slack in front so that the origin can sit at 16 mod 32 or at any misalignment.
    EXPECT_EQ(posix_memalign(&p, 64, extent + 64 + 32), 0);
    mem_.reset(static_cast<uint8_t*>(p));
    // Choose the lead so that origin = mem + lead + before has the wanted alignment, then shrink
    // nothing: the allocation is sized from the lead below.
    size_t lead = 64;
    const uintptr_t want = aligned ? 16 : static_cast<uintptr_t>(misalign);
    while ((reinterpret_cast<uintptr_t>(mem_.get()) + lead + before) % 32 != want) ++lead;
    // Re-allocate exactly lead + extent bytes so the region ends at the allocation's end.
    void* q = nullptr;
    EXPECT_EQ(posix_memalign(&q, 64, lead + extent), 0);
    mem_.reset(static_cast<uint8_t*>(q));
    size_ = lead + extent;
    origin_ = mem_.get() + lead + before;
    first_ = mem_.get() + lead;
  }
  uint8_t* origin() const { return origin_; }
  int32_t stride() const { return stride_; }
  // Fills the readable region by coordinates relative to the origin.
  template <typename F>
  void Fill(F value) {
    for (uint8_t* p = first_; p < mem_.get() + size_; ++p) {
      const ptrdiff_t off = p - origin_;
      const ptrdiff_t y = off >= 0 ? off / stride_ : -((-off + stride_ - 1) / stride_);
      const ptrdiff_t x = off - y * stride_;
      *p = value(static_cast<int>(x), static_cast<int>(y));
    }
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> mem_;
  size_t size_ = 0;
  uint8_t* origin_ = nullptr;
  uint8_t* first_ = nullptr;
  int32_t stride_;
};

constexpr int kW[7] = {16, 16, 8, 8, 4, 8, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 4, 8};
constexpr int kVariants = 16;

// Sample values of variant v at (x, y) for the first (side 0) and second (side 1) block.
uint8_t Sample(std::mt19937& rng, int v, int side, int x, int y, int w, int h) {
  switch (v) {
    case 0: return side ? 255 : 0;
    case 1: return side ? 0 : 255;
    case 2: return static_cast<uint8_t>(x * 13 + y * 7);                                         // equal blocks
    case 3: return static_cast<uint8_t>(77 + (side && x == w - 1 && y == h - 1));                // last byte differs
    case 4: return static_cast<uint8_t>(side && x == 0 && y == 0 ? 76 : 77);                      // first byte differs
    case 5: return side ? ((y & 1) ? 255 : 0) : ((x & 1) ? 255 : 0);                              // stripes
    case 6: return static_cast<uint8_t>(side ? 16 * x : 255 - 16 * y);                           // ramps
    case 7: return ((x + y) & 1) ^ side ? 255 : 0;                                                 // checkerboards
    default: {
      const uint8_t r = static_cast<uint8_t>(rng());
      return v & 1 ? r : static_cast<uint8_t>(std::clamp(int(static_cast<uint8_t>(x * 5 + y * 3)) + int(r % 5) - 2, 0, 255));
    }
  }
}

struct MeasureCase {
  int slot;
  int part;
  bool align_a, align_b;
};
std::vector<MeasureCase> MeasureCases() {
  std::vector<MeasureCase> c = {{hvqCDistortion::sad_aligned_16x16, 0, true, true},
                                {hvqCDistortion::equal_16x16_aligned_src, 0, true, false},
                                {hvqCDistortion::equal_16x16_aligned, 0, true, true}};
  for (int p = 0; p < 7; ++p) {
    c.push_back({hvqCDistortion::sad_any + p, p, false, false});
    c.push_back({hvqCDistortion::satd_any + p, p, false, false});
    c.push_back({hvqCDistortion::sad_aligned_src + p, p, true, false});
    c.push_back({hvqCDistortion::satd_aligned_src + p, p, true, false});
    if (p < 4) {
      c.push_back({hvqCDistortion::satd_h8_any + p, p, false, false});
      c.push_back({hvqCDistortion::satd_h8_aligned_src + p, p, true, false});
    }
  }
  return c;
}

class DistortionLevels : public testing::TestWithParam<unsigned> {};

TEST_P(DistortionLevels, MeasuresGiveThePlainValues) {
  const std::string missing = MissingKernelLevels(GetParam());
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  std::unique_ptr<hvqCDistortion> plain(hvqCDistortion::Create(0)), set(hvqCDistortion::Create(KernelLevelWord(GetParam())));
  ASSERT_TRUE(plain && set);
  const uint32_t seed = 75u + GetParam();
  std::mt19937 rng(seed);
  for (const MeasureCase& mc : MeasureCases()) {
    const int w = kW[mc.part], h = kH[mc.part];
    for (int layout = 0; layout < 2; ++layout) {
      // Layout 0: aligned blocks at stride 48 where required, else misaligned at odd strides;
      // layout 1: the same with other misalignments and strides.
      const int32_t sa = mc.align_a ? 48 : (layout ? 37 : 19 + w);
      const int32_t sb = mc.align_b ? 48 : (layout ? 41 : 23 + w);
      Plane a(w, h, 0, sa, mc.align_a, layout ? 15 : 1), b(w, h, 0, sb, mc.align_b, layout ? 7 : 9);
      for (int v = 0; v < kVariants; ++v) {
        a.Fill([&](int x, int y) { return Sample(rng, v, 0, x, y, w, h); });
        b.Fill([&](int x, int y) { return Sample(rng, v, 1, x, y, w, h); });
        const int32_t want = plain->SlotRoutine(mc.slot)(a.origin(), sa, b.origin(), sb);
        const int32_t got = set->SlotRoutine(mc.slot)(a.origin(), sa, b.origin(), sb);
        EXPECT_EQ(MachineStateLeft(), "") << "slot " << mc.slot;
        ASSERT_EQ(got, want) << "slot " << mc.slot << " variant " << v << " layout " << layout << " seed " << seed;
      }
    }
  }
  // Four-neighbour SAD: the reference ring ends where the allocation ends; outputs between
  // sentinels.
  for (int p = 0; p < 4; ++p) {
    const int w = kW[p], h = kH[p];
    for (int layout = 0; layout < 2; ++layout) {
      Plane cur(w, h, 0, 48, true, 0), ref(w, h, 1, layout ? 45 : 64, false, layout ? 3 : 13);
      for (int v = 0; v < kVariants; ++v) {
        cur.Fill([&](int x, int y) { return Sample(rng, v, 0, x, y, w, h); });
        ref.Fill([&](int x, int y) { return Sample(rng, v, 1, x, y, w, h); });
        int32_t want[6], got[6];
        std::fill(std::begin(want), std::end(want), 0x5A5A5A5A);
        std::fill(std::begin(got), std::end(got), 0x5A5A5A5A);
        plain->SadX4(p)(cur.origin(), 48, ref.origin(), ref.stride(), want + 1);
        set->SadX4(p)(cur.origin(), 48, ref.origin(), ref.stride(), got + 1);
        EXPECT_EQ(MachineStateLeft(), "");
        ASSERT_EQ(std::vector<int32_t>(got, got + 6), std::vector<int32_t>(want, want + 6))
            << "sad_x4 partition " << p << " variant " << v << " seed " << seed;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, DistortionLevels, testing::Range(0u, kKernelLevelSubsets),
                         [](const testing::TestParamInfo<unsigned>& info) { return KernelLevelSubsetName(info.param); });

// ---- intra mode costs against the per-mode search

// Ue(v) length, as the mode decision charges a mode number.
int UeBits(int n) {
  int log = 0;
  while ((uint32_t(n) + 1) >> (log + 1)) ++log;
  return 2 * log + 1;
}

// A picture region with the macroblock at (16, 16): neighbours above and left of it, the source
// in its own buffer.
struct IntraScene {
  static constexpr int kS = 48;
  alignas(16) uint8_t recon[kS * 40];
  alignas(16) uint8_t src[kS * 40];
  uint8_t* Mb() { return recon + 16 * kS + 16; }
  const uint8_t* Src() const { return src + 16 * kS + 16; }
};

// Scene kinds: 0 random, 1 flat 128 (every measure 0), 2 source equal to the vertical
// prediction, 3 neighbours and source at the extremes, 4 near-flat random.
void FillScene(std::mt19937& rng, int kind, IntraScene* s) {
  for (int i = 0; i < IntraScene::kS * 40; ++i) {
    const uint8_t r = static_cast<uint8_t>(rng());
    s->recon[i] = kind == 1 ? 128 : kind == 3 ? (r & 1 ? 255 : 0) : kind == 4 ? static_cast<uint8_t>(120 + r % 9) : r;
    s->src[i] = kind == 1 ? 128 : kind == 3 ? (r & 2 ? 255 : 0) : kind == 4 ? static_cast<uint8_t>(120 + (r >> 4) % 9) : static_cast<uint8_t>(rng());
  }
  if (kind == 2) {
    for (int y = 0; y < 16; ++y) std::memcpy(s->src + (16 + y) * IntraScene::kS + 16, s->Mb() - IntraScene::kS, 16);
  }
}

class IntraCostLevels : public testing::TestWithParam<unsigned> {};

TEST_P(IntraCostLevels, SixteenAndChromaChooseAsThePerModeSearch) {
  const std::string missing = MissingKernelLevels(GetParam());
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  const uint32_t word = KernelLevelWord(GetParam());
  std::unique_ptr<hvqCDistortion> plain(hvqCDistortion::Create(0)), set(hvqCDistortion::Create(word));
  std::unique_ptr<ns_avc::hvqCIntraPred> ip(ns_avc::hvqCIntraPred::Create(nullptr, 0));
  ASSERT_TRUE(plain && set && ip);
  if (!(word & ns_util::kCpuSse2)) {
    for (int s = hvqCDistortion::intra_best2_satd_4x4; s <= hvqCDistortion::intra_best_sad_chroma; ++s)
      EXPECT_EQ(set->IntraModeCost(s), nullptr) << s;
    return;
  }
  constexpr int kS = IntraScene::kS;
  const uint32_t seed = 116u + GetParam();
  std::mt19937 rng(seed);
  IntraScene sc;
  for (int round = 0; round < 60; ++round) {
    const int kind = round % 5;
    FillScene(rng, kind, &sc);
    const int32_t lambda = round % 7 == 0 ? 0 : static_cast<int32_t>(rng() % 120);
    for (bool satd : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " satd " << satd << " seed " << seed);
      // 16x16: vertical, horizontal, DC at lambda, 3 lambda, 3 lambda (random offsets on some
      // rounds, equal costs on others).
      const hvqBlockMeasure d16 = satd ? plain->Satd()[0] : plain->Sad()[0];
      int32_t want_cost[3], got_cost[3];
      for (int m = 0; m < 3; ++m)
        want_cost[m] = got_cost[m] = round % 3 == 1 ? 7 : lambda * UeBits(m) + (round % 3 == 2 ? int32_t(rng() % 300) : 0);
      alignas(16) uint8_t pred[3][256];
      for (int m = 0; m < 3; ++m) {
        ip->PredictIntra16x16(kS, 16, pred[m], sc.Mb() - 1, sc.Mb() - kS, sc.Mb() - kS - 1, m);
        want_cost[m] += d16(sc.Src(), kS, pred[m], 16);
      }
      int want_mode = 0;
      for (int m = 1; m < 3; ++m)
        if (want_cost[m] < want_cost[want_mode]) want_mode = m;
      uint8_t out[24 * 18];
      std::memset(out, 0xA5, sizeof(out));
      const int mode = set->IntraBest16x16(satd)(out + 24 + 4, 24, sc.Src(), kS, sc.Mb() - 1, kS, sc.Mb() - kS, got_cost);
      EXPECT_EQ(MachineStateLeft(), "");
      EXPECT_EQ(mode, want_mode);
      EXPECT_EQ(std::vector<int32_t>(got_cost, got_cost + 3), std::vector<int32_t>(want_cost, want_cost + 3));
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) {
          const bool inside = y >= 1 && y < 17 && x >= 4 && x < 20;
          ASSERT_EQ(out[y * 24 + x], inside ? pred[want_mode][(y - 1) * 16 + x - 4] : 0xA5) << "16x16 at " << x << "," << y;
        }
      // Chroma: the Cb and Cr planes are the 8x8 blocks at (16, 16) and (32, 16) of the scene;
      // DC, horizontal, vertical at lambda, 3 lambda, 3 lambda.
      const hvqBlockMeasure d8 = satd ? plain->Satd()[3] : plain->Sad()[3];
      uint8_t* cb = sc.Mb();
      uint8_t* cr = sc.Mb() + 16;
      const uint8_t* scb = sc.Src();
      const uint8_t* scr = sc.Src() + 16;
      for (int m = 0; m < 3; ++m)
        want_cost[m] = got_cost[m] = round % 3 == 1 ? 5 : lambda * UeBits(m) + (round % 3 == 2 ? int32_t(rng() % 200) : 0);
      alignas(16) uint8_t cp[3][128];
      for (int m = 0; m < 3; ++m) {
        ip->PredictChroma(kS, 8, cp[m], cb - 1, cb - kS, cb - kS - 1, m);
        ip->PredictChroma(kS, 8, cp[m] + 64, cr - 1, cr - kS, cr - kS - 1, m);
        want_cost[m] += d8(scb, kS, cp[m], 8) + d8(scr, kS, cp[m] + 64, 8);
      }
      want_mode = 2;
      for (int m : {1, 0})
        if (want_cost[m] < want_cost[want_mode]) want_mode = m;
      uint8_t cout[128 + 32];
      std::memset(cout, 0xA5, sizeof(cout));
      const int cmode = set->IntraBestChroma(satd)(cout + 16, scb, kS, scr, kS, cb - 1, kS, cr - 1, kS, cb - kS, cr - kS, got_cost);
      EXPECT_EQ(MachineStateLeft(), "");
      EXPECT_EQ(cmode, want_mode);
      EXPECT_EQ(std::vector<int32_t>(got_cost, got_cost + 3), std::vector<int32_t>(want_cost, want_cost + 3));
      for (int i = 0; i < 160; ++i)
        ASSERT_EQ(cout[i], i >= 16 && i < 144 ? cp[want_mode][i - 16] : 0xA5) << "chroma byte " << i;
    }
  }
}

// One 4x4 run through the per-mode path: predict each mode (list order), measure with the
// aligned-source 4x4 slot, add its cost; strictly smaller replaces. Returns (total << 16) | mode
// and the winner's prediction.
uint32_t PerMode4x4(ns_avc::hvqCIntraPred* ip, hvqBlockMeasure d4, const std::vector<int>& modes, const uint8_t* src,
                    int32_t ss, uint8_t* blk, int32_t stride, int avail, const int32_t* cost, bool wrap16, uint8_t* pred) {
  const uint8_t* top = blk - stride;
  int best = -1;
  uint32_t best_total = 0;
  for (size_t i = 0; i < modes.size(); ++i) {
    uint8_t p[16];
    ip->PredictIntra4x4(4, stride, top, p, blk - 1, top - 1, modes[i], avail);
    uint32_t total = static_cast<uint32_t>(d4(src, ss, p, 4)) + static_cast<uint32_t>(cost[i]);
    if (wrap16) total &= 0xFFFF;
    if (best < 0 || (wrap16 ? total < best_total : int32_t(total) < int32_t(best_total))) {
      best = modes[i];
      best_total = total;
      std::memcpy(pred, p, 16);
    }
  }
  return best_total << 16 | static_cast<uint32_t>(best);
}

TEST_P(IntraCostLevels, FourByFourRunsChooseAsThePerModeSearch) {
  const std::string missing = MissingKernelLevels(GetParam());
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  const uint32_t word = KernelLevelWord(GetParam());
  std::unique_ptr<hvqCDistortion> plain(hvqCDistortion::Create(0)), set(hvqCDistortion::Create(word));
  std::unique_ptr<ns_avc::hvqCIntraPred> ip(ns_avc::hvqCIntraPred::Create(nullptr, 0));
  ASSERT_TRUE(plain && set && ip);
  if (!(word & ns_util::kCpuSse2)) {  // no routine below SSE2: the caller searches mode by mode
    for (bool satd : {false, true}) {
      EXPECT_EQ(set->IntraBest4(satd), nullptr);
      EXPECT_EQ(set->IntraBest3(satd), nullptr);
      EXPECT_EQ(set->IntraBest2(satd), nullptr);
    }
    return;
  }
  constexpr int kS = IntraScene::kS;
  const uint32_t seed = 117u + GetParam();
  std::mt19937 rng(seed);
  IntraScene sc;
  const int all = ns_avc::kTop | ns_avc::kLeft | ns_avc::kTopLeft | ns_avc::kTopRight;
  for (int round = 0; round < 200; ++round) {
    FillScene(rng, round % 5, &sc);
    const int32_t lambda = static_cast<int32_t>(rng() % 100);
    const int pred_mode = static_cast<int>(rng() % 9);
    // Costs as the mode decision forms them (lambda for the predicted mode, else 4 lambda); every
    // fourth round equal costs; every eighth the four-mode costs raised by 65,536 (the totals are
    // kept modulo 65,536: nothing changes).
    auto costs = [&](const std::vector<int>& modes, bool raise) {
      std::vector<int32_t> c;
      for (int m : modes) c.push_back(round % 4 == 3 ? 9 : (m == pred_mode ? lambda : 4 * lambda) + (raise ? 65536 : 0));
      return c;
    };
    for (bool satd : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " satd " << satd << " seed " << seed);
      const hvqBlockMeasure d4 = satd ? plain->Satd()[4] : plain->Sad()[4];
      const int bx = static_cast<int>(rng() % 4) * 4, by = static_cast<int>(rng() % 4) * 4;
      uint8_t* blk = sc.Mb() + by * kS + bx;
      const uint8_t* src = sc.Src() + by * kS + bx;
      uint8_t want_pred[16], got[48];
      // Four modes.
      {
        const std::vector<int> modes = {2, 1, 0, 8};
        const std::vector<int32_t> c = costs(modes, round % 8 == 7);
        const uint32_t want = PerMode4x4(ip.get(), d4, modes, src, kS, blk, kS, all, c.data(), true, want_pred);
        std::memset(got, 0xA5, sizeof(got));
        const std::vector<int32_t> before = c;
        const uint32_t r = set->IntraBest4(satd)(got + 16, 4, src, kS, blk - 1, kS, blk - kS, c.data());
        EXPECT_EQ(MachineStateLeft(), "");
        EXPECT_EQ(r, want) << "four-mode run";
        EXPECT_EQ(c, before) << "the 4x4 kernels leave the cost array";
        EXPECT_EQ(std::memcmp(got + 16, want_pred, 16), 0) << "four-mode prediction";
        for (int i : {0, 15, 32, 47}) EXPECT_EQ(got[i], 0xA5);
        if (round % 8 == 7) {
          const std::vector<int32_t> low = costs(modes, false);
          EXPECT_EQ(set->IntraBest4(satd)(got + 16, 4, src, kS, blk - 1, kS, blk - kS, low.data()), r) << "modulo 65,536";
        }
      }
      // Three modes.
      {
        const std::vector<int> modes = {4, 5, 6};
        const std::vector<int32_t> c = costs(modes, false);
        const uint32_t want = PerMode4x4(ip.get(), d4, modes, src, kS, blk, kS, all, c.data(), false, want_pred);
        std::memset(got, 0xA5, sizeof(got));
        const uint32_t r = set->IntraBest3(satd)(got + 16, 4, src, kS, blk - 1, kS, blk - kS, blk - kS - 1, c.data());
        EXPECT_EQ(MachineStateLeft(), "");
        EXPECT_EQ(r, want) << "three-mode run";
        EXPECT_EQ(std::memcmp(got + 16, want_pred, 16), 0) << "three-mode prediction";
        for (int i : {0, 15, 32, 47}) EXPECT_EQ(got[i], 0xA5);
      }
      // Two modes, with and without the above-right samples.
      for (int avail : {all, all & ~ns_avc::kTopRight}) {
        const std::vector<int> modes = {3, 7};
        const std::vector<int32_t> c = costs(modes, false);
        const uint32_t want = PerMode4x4(ip.get(), d4, modes, src, kS, blk, kS, avail, c.data(), false, want_pred);
        std::memset(got, 0xA5, sizeof(got));
        const uint32_t r = set->IntraBest2(satd)(got + 16, 4, src, kS, blk - kS, avail, c.data());
        EXPECT_EQ(MachineStateLeft(), "");
        EXPECT_EQ(r, want) << "two-mode run, avail " << avail;
        EXPECT_EQ(std::memcmp(got + 16, want_pred, 16), 0) << "two-mode prediction";
        for (int i : {0, 15, 32, 47}) EXPECT_EQ(got[i], 0xA5);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, IntraCostLevels, testing::Range(0u, kKernelLevelSubsets),
                         [](const testing::TestParamInfo<unsigned>& info) { return KernelLevelSubsetName(info.param); });

// The documented cases of the intra kernels on the machine's word.
TEST(IntraCostCases, TiesAndDocumentedValues) {
  std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(ns_util::CpuFlags()));
  ASSERT_TRUE(d);
  if (!(ns_util::CpuFlags() & ns_util::kCpuSse2)) GTEST_SKIP() << "this machine lacks level(s) sse2";
  for (bool satd : {false, true}) {
    // Flat 128 everywhere: all measures 0; equal costs give vertical (luma 0, chroma 2).
    uint8_t blk[17 * 17];
    std::memset(blk, 128, sizeof(blk));
    uint8_t* mb = blk + 17 + 1;
    uint8_t out[256];
    int32_t cost[3] = {4, 4, 4};
    EXPECT_EQ(d->IntraBest16x16(satd)(out, 16, mb, 17, mb - 1, 17, mb - 17, cost), 0);
    EXPECT_EQ(cost[0], 4);
    int32_t cc[3] = {4, 4, 4};
    uint8_t cout[128];
    EXPECT_EQ(d->IntraBestChroma(satd)(cout, mb, 17, mb, 17, mb - 1, 17, mb - 1, 17, mb - 17, mb - 17, cc), 2);
    // Chroma DC quadrants: top 0,0,0,0,255,255,255,255, left all 0.
    uint8_t cb[9 * 9];
    std::memset(cb, 0, sizeof(cb));
    std::memset(cb + 5, 255, 4);
    int32_t dc_first[3] = {0, 100000, 100000};
    EXPECT_EQ(d->IntraBestChroma(satd)(cout, cb + 10, 9, cb + 10, 9, cb + 9, 9, cb + 9, 9, cb + 1, cb + 1, dc_first), 0);
    EXPECT_EQ(cout[0], 0);
    EXPECT_EQ(cout[4], 255);
    EXPECT_EQ(cout[4 * 8], 0);
    EXPECT_EQ(cout[4 * 8 + 4], 128);
    // Four-mode: everything 100, costs 0: DC wins the tie, total 0.
    std::memset(blk, 100, sizeof(blk));
    const int32_t zero[4] = {0, 0, 0, 0};
    uint8_t p4[16];
    EXPECT_EQ(d->IntraBest4(satd)(p4, 4, mb, 17, mb - 1, 17, mb - 17, zero), 2u);
    // Horizontal-up of left samples 10, 20, 30, 40.
    for (int j = 0; j < 4; ++j) mb[j * 17 - 1] = static_cast<uint8_t>(10 * (j + 1));
    const int32_t hu_only[4] = {100000, 100000, 100000, 0};
    EXPECT_EQ(d->IntraBest4(satd)(p4, 4, mb, 17, mb - 1, 17, mb - 17, hu_only) & 0xFF, 8u);
    const uint8_t hu[16] = {15, 20, 25, 30, 25, 30, 35, 38, 35, 38, 40, 40, 40, 40, 40, 40};
    EXPECT_EQ(std::memcmp(p4, hu, 16), 0);
    // Two-mode: equal totals give mode 3, vertical-left one lower gives 7; without the
    // above-right bit the bytes at T4..T7 do not matter.
    std::memset(blk, 100, sizeof(blk));
    const int32_t even[2] = {5, 5}, vl_lower[2] = {5, 4};
    EXPECT_EQ(d->IntraBest2(satd)(p4, 4, mb, 17, mb - 17, 0, even), (5u << 16) | 3u);
    EXPECT_EQ(d->IntraBest2(satd)(p4, 4, mb, 17, mb - 17, 0, vl_lower), (4u << 16) | 7u);
    const uint32_t before = d->IntraBest2(satd)(p4, 4, mb + 3, 17, mb - 17, 0, even);
    std::memset(mb - 17 + 4, 7, 4);
    EXPECT_EQ(d->IntraBest2(satd)(p4, 4, mb + 3, 17, mb - 17, 0, even), before);
  }
}

// ---- the routine of every slot for every flag subset (whether or not this machine has it)

#if HVQ_X86_KERNELS
template <typename F>
const void* P(F f) {
  return reinterpret_cast<const void*>(f);
}

struct SlotSets {
  const void* plain;
  std::vector<std::pair<uint32_t, const void*>> sets;  // in the factory's order; a set needs all its bits
};

std::vector<SlotSets> ExpectedTable() {
  using namespace ns_avc;
  constexpr uint32_t k2 = 0x2, k8 = 0x8, k10 = 0x10, k80 = 0x80;
  std::vector<SlotSets> t(hvqCDistortion::kSlotCount, SlotSets{nullptr, {}});
  const void* sad_c[7] = {P(sad_16x16_c), P(sad_16x8_c), P(sad_8x16_c), P(sad_8x8_c), P(sad_4x4_c), P(sad_8x4_c), P(sad_4x8_c)};
  const void* satd_c[7] = {P(satd_16x16_c), P(satd_16x8_c), P(satd_8x16_c), P(satd_8x8_c),
                           P(satd_4x4_c),   P(satd_8x4_c),  P(satd_4x8_c)};
  const void* h8_c[4] = {P(satd_h8_16x16_c), P(satd_h8_16x8_c), P(satd_h8_8x16_c), P(satd_h8_8x8_c)};
  const std::vector<std::pair<uint32_t, const void*>> satd_sets[5] = {
      {{k2, P(satd_16x16_sse2)}, {k8, P(satd_16x16_ssse3)}, {k10, P(satd_16x16_sse41)}, {k80, P(satd_16x16_avx2)}},
      {{k2, P(satd_16x8_sse2)}, {k8, P(satd_16x8_ssse3)}, {k10, P(satd_16x8_sse41)}, {k80, P(satd_16x8_avx2)}},
      {{k2, P(satd_8x16_sse2)}, {k8, P(satd_8x16_ssse3)}, {k10, P(satd_8x16_sse41)}, {k80, P(satd_8x16_avx2)}},
      {{k2, P(satd_8x8_sse2)}, {k8, P(satd_8x8_ssse3)}, {k10, P(satd_8x8_sse41)}, {k80, P(satd_8x8_avx2)}},
      {{k2, P(satd_4x4_sse2)}, {k8, P(satd_4x4_ssse3)}, {k10, P(satd_4x4_sse41)}}};
  const std::vector<std::pair<uint32_t, const void*>> h8_sets[4] = {
      {{k2, P(satd_h8_16x16_sse2)}, {k80, P(satd_h8_16x16_avx2)}},
      {{k2, P(satd_h8_16x8_sse2)}, {k80, P(satd_h8_16x8_avx2)}},
      {{k2, P(satd_h8_8x16_sse2)}, {k80, P(satd_h8_8x16_avx2)}},
      {{k2, P(satd_h8_8x8_sse2)}, {k80, P(satd_h8_8x8_avx2)}}};
  t[0] = {P(sad_16x16_c), {{k2, P(sad_aligned_16x16_sse2)}}};
  const void* sad_any_sse2[5] = {P(sad_16x16_sse2), P(sad_16x8_sse2), P(sad_8x16_sse2), P(sad_8x8_sse2), P(sad_4x4_sse2)};
  const void* sad_src_sse2[5] = {P(sad_aligned_src_16x16_sse2), P(sad_aligned_src_16x8_sse2), P(sad_8x16_sse2),
                                 P(sad_8x8_sse2), P(sad_4x4_sse2)};
  for (int p = 0; p < 7; ++p) {
    t[1 + p] = {sad_c[p], p < 5 ? decltype(SlotSets::sets){{k2, sad_any_sse2[p]}} : decltype(SlotSets::sets){}};
    t[22 + p] = {sad_c[p], p < 5 ? decltype(SlotSets::sets){{k2, sad_src_sse2[p]}} : decltype(SlotSets::sets){}};
    t[8 + p] = t[29 + p] = {satd_c[p], p < 5 ? satd_sets[p] : decltype(SlotSets::sets){}};
    if (p < 4) t[15 + p] = t[36 + p] = {h8_c[p], h8_sets[p]};
  }
  t[43] = {P(sad_x4_16x16_c), {{k2, P(sad_x4_16x16_sse2)}}};
  t[44] = {P(sad_x4_16x8_c), {{k2, P(sad_x4_16x8_sse2)}}};
  t[45] = {P(sad_x4_8x16_c), {{k2, P(sad_x4_8x16_sse2)}}};
  t[46] = {P(sad_x4_8x8_c), {{k2, P(sad_x4_8x8_sse2)}}};
  t[50] = {nullptr, {{k2, P(intra_best2_satd_4x4_sse2)}}};
  t[51] = {nullptr, {{k2, P(intra_best2_sad_4x4_sse2)}}};
  t[52] = {nullptr, {{k2, P(intra_best3_satd_4x4_sse2)}}};
  t[53] = {nullptr, {{k2, P(intra_best3_sad_4x4_sse2)}}};
  t[54] = {nullptr, {{k2, P(intra_best4_satd_4x4_sse2)}}};
  t[55] = {nullptr, {{k2, P(intra_best4_sad_4x4_sse2)}}};
  t[56] = {nullptr, {{k2, P(intra_best_satd_16x16_sse2)}, {k2 | k8, P(intra_best_satd_16x16_ssse3)}, {k2 | k80, P(intra_best_satd_16x16_avx2)}}};
  t[57] = {nullptr, {{k2, P(intra_best_sad_16x16_sse2)}}};
  t[58] = {nullptr, {{k2, P(intra_best_satd_chroma_sse2)}, {k2 | k8, P(intra_best_satd_chroma_ssse3)}, {k2 | k80, P(intra_best_satd_chroma_avx2)}}};
  t[59] = {nullptr, {{k2, P(intra_best_sad_chroma_sse2)}}};
  t[60] = {P(equal_16x16_c), {{k2, P(equal_16x16_aligned_src_sse2)}, {k10, P(equal_16x16_aligned_src_sse41)}}};
  t[61] = {P(equal_16x16_c), {{k2, P(equal_16x16_aligned_sse2)}, {k10, P(equal_16x16_aligned_sse41)}}};
  return t;
}

TEST(DistortionSlots, EachSlotHoldsTheRoutineOfItsLevel) {
  const std::vector<SlotSets> table = ExpectedTable();
  for (unsigned subset = 0; subset < kKernelLevelSubsets; ++subset) {
    for (uint32_t extra : {0u, 0x4u | 0x20u | 0x100u}) {  // bits no set of this table tests
      const uint32_t word = KernelLevelWord(subset) | extra;
      std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(word));
      ASSERT_TRUE(d);
      for (int s = 0; s < hvqCDistortion::kSlotCount; ++s) {
        const void* want = table[static_cast<size_t>(s)].plain;
        for (const auto& [bit, routine] : table[static_cast<size_t>(s)].sets)
          if ((word & bit) == bit) want = routine;
        EXPECT_EQ(P(d->SlotRoutine(s)), want) << "slot " << s << " with " << KernelLevelSubsetName(subset) << " word 0x" << std::hex << word;
      }
    }
  }
  // Word 0 (no MMX) and a bare MMX processor hold the plain routines and the null intra slots.
  std::unique_ptr<hvqCDistortion> zero(hvqCDistortion::Create(0));
  for (int s = 0; s < hvqCDistortion::kSlotCount; ++s) EXPECT_EQ(P(zero->SlotRoutine(s)), table[static_cast<size_t>(s)].plain) << s;
}
#endif

}  // namespace
}  // namespace enc_distortion_kernels_test_cases
}  // namespace codec_test

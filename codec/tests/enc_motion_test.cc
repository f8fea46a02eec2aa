// The encoder's motion search: vector costs, the candidate list and its early stop, the
// diamond walk and its tie rule, the sub-sample refinements per level, the axis line search,
// and a textured picture moved by a quarter-sample vector found exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "codec/encoder/motion_estimate.h"

namespace codec_test {
namespace enc_motion_test_cases {
namespace {

using namespace ns_avc;

// Counts every measure call; in programmed mode the SAD slots return `sad_value` and the
// four-neighbour slots the programmed outputs (then `x4_rest` for every later step).
struct Calls {
  int sad = 0, satd = 0, sa8d = 0, x4 = 0;
  bool programmed = false;
  int32_t sad_value = 0;
  int32_t x4_first[4] = {};
  int32_t x4_rest = 0;
};
Calls g_calls;

int32_t CountSad(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  ++g_calls.sad;
  return g_calls.programmed ? g_calls.sad_value : sad_16x16_c(a, sa, b, sb);
}
int32_t CountSatd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  ++g_calls.satd;
  return satd_16x16_c(a, sa, b, sb);
}
int32_t CountSa8d(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  ++g_calls.sa8d;
  return satd_h8_16x16_c(a, sa, b, sb);
}
void CountX4(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) {
  if (!g_calls.programmed) {
    ++g_calls.x4;
    return sad_x4_16x16_c(c, sc, r, sr, out);
  }
  for (int k = 0; k < 4; ++k) out[k] = g_calls.x4 == 0 ? g_calls.x4_first[k] : g_calls.x4_rest;
  ++g_calls.x4;
}

// A distortion table whose 16x16 slots count their calls.
class CountingDistortion : public hvqCDistortion {
 public:
  CountingDistortion() : hvqCDistortion(0) {
    slots_[sad_aligned_src] = CountSad;
    slots_[satd_aligned_src] = CountSatd;
    slots_[satd_h8_aligned_src] = CountSa8d;
    slots_[sad_x4] = reinterpret_cast<hvqBlockMeasure>(reinterpret_cast<void (*)()>(&CountX4));
  }
};

// A smooth texture defined everywhere, so blocks far outside the picture are still readable.
uint8_t Texture(int x, int y) {
  const double v = 128 + 50 * std::sin(x / 6.0) * std::cos(y / 7.5) + 30 * std::sin((x + 2 * y) / 11.0) +
                   20 * std::cos((3 * x - y) / 17.0);
  return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

// Camera-like detail: seeded noise blurred over 5 x 5 samples, on -64..447 x -64..383.
uint8_t Detail(int x, int y) {
  static const std::vector<uint8_t> table = [] {
    const int w = 512, h = 448;
    std::mt19937 rng(325);
    std::vector<int> noise(size_t(w) * h);
    for (auto& v : noise) v = int(rng() % 256);
    std::vector<uint8_t> t(size_t(w) * h, 128);
    for (int y = 2; y + 2 < h; ++y)
      for (int x = 2; x + 2 < w; ++x) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) sum += noise[size_t(y + dy) * w + x + dx];
        t[size_t(y) * w + x] = uint8_t(std::clamp((sum / 25 - 128) * 3 + 128, 0, 255));
      }
    return t;
  }();
  return table[size_t(y + 64) * 512 + x + 64];
}

// A plane of w x h samples with a margin of m on every side.
struct Plane {
  Plane(int w, int h, int m) : width(w), height(h), margin(m), stride(w + 2 * m), data(size_t(stride) * (h + 2 * m)) {}
  uint8_t* At(int x, int y) { return data.data() + size_t(y + margin) * stride + x + margin; }
  int width, height, margin, stride;
  std::vector<uint8_t> data;
};

struct Fixture {
  Fixture() {
    hvq::Result r = 0;
    interp.reset(hvqCInterPolate::Create(&r, nullptr, 16, 0));
    me.reset(hvqCMotionEstimate::Create(0, 7, &dist, interp.get(), &r));
    EXPECT_EQ(r, 0u);
  }
  void Record(hvqMeSearch* s, const uint8_t* src, int src_stride, const uint8_t* ref, int ref_stride) {
    std::memset(s, 0, sizeof(*s));
    s->src = src;
    s->src_stride = src_stride;
    s->ref = ref;
    s->ref_stride = ref_stride;
    s->width = s->height = 16;
    s->candidate_count = 1;
    s->range[0] = s->range[2] = -64;
    s->range[1] = s->range[3] = 64;
  }
  CountingDistortion dist;
  std::unique_ptr<hvqCInterPolate> interp;
  std::unique_ptr<hvqCMotionEstimate> me;
};

int Bits(int d) {
  const int code = d > 0 ? 2 * d - 1 : -2 * d;
  return 2 * int(std::floor(std::log2(code + 1.0))) + 1;
}

TEST(EncMotion, LambdaAndVectorCosts) {
  const uint8_t* l = ModeDecisionLambda();
  for (int q = 0; q <= 15; ++q) EXPECT_EQ(l[q], 1) << q;
  for (int q = 16; q <= 19; ++q) EXPECT_EQ(l[q], 2) << q;
  EXPECT_EQ(l[23], 4);
  EXPECT_EQ(l[51], 91);
  Fixture f;
  ASSERT_NE(f.me, nullptr);
  const struct { int q, d, entry; } cases[] = {
      {0, 0, 1}, {28, 1, 3 * 6}, {16, 2, 5 * 2}, {23, -1, 3 * 4}, {51, -8328, 29 * 91}, {51, 8328, 29 * 91},
      {40, 7, 7 * 25}, {12, -64, 15 * 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.me->CostRow(c.q)[c.d], c.entry) << c.q << " " << c.d;
    EXPECT_EQ(c.entry, Bits(c.d) * l[c.q]);
    EXPECT_EQ(f.me->MvCost(c.q, c.d, 0), uint32_t(c.entry + l[c.q]));
  }
  for (int q = 0; q < 52; q += 7)
    for (int d = -8328; d <= 8328; d += 97) ASSERT_EQ(f.me->CostRow(q)[d], Bits(d) * l[q]);
  // Beyond the table the cost stays at the end entry instead of reading outside it.
  EXPECT_EQ(f.me->MvCost(51, 20000, -20000), 2u * 29 * 91);
}

TEST(EncMotion, CandidatesAndEarlyStop) {
  Fixture f;
  Plane ref(64, 64, 32), cur(16, 16, 0);
  for (int y = -32; y < 96; ++y)
    for (int x = -32; x < 96; ++x) *ref.At(x, y) = Texture(x, y);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) *cur.At(x, y) = Texture(x + 20, y + 20);
  hvqMeSearch s;
  f.Record(&s, cur.At(0, 0), cur.stride, ref.At(20, 20), ref.stride);
  g_calls = {};
  f.me->EvaluateCandidates(&s);
  EXPECT_EQ(g_calls.sad, 1);  // one entry, one position
  EXPECT_EQ(s.best_distortion, 0);
  EXPECT_EQ(s.pred, ref.At(20, 20));

  const int16_t list[5][2] = {{3, 0}, {0, 2}, {-1, -1}, {0, 0}, {2, 2}};
  std::memcpy(s.candidates, list, sizeof(list));
  s.candidate_count = 5;
  s.threshold = 0;  // never stops early: all five, the exact one wins
  g_calls = {};
  f.me->EvaluateCandidates(&s);
  EXPECT_EQ(g_calls.sad, 5);
  EXPECT_EQ(s.best_mv[0], 0);
  EXPECT_EQ(s.best_mv[1], 0);
  EXPECT_EQ(s.best_distortion, 0);
  EXPECT_EQ(s.best_cost, 2u);  // two zero-difference entries at QP 0
  s.threshold = 0xFFFFFFF0u;  // above every cost: the first candidate ends it
  g_calls = {};
  f.me->EvaluateCandidates(&s);
  EXPECT_EQ(g_calls.sad, 1);
  EXPECT_EQ(s.best_mv[0], 12);
  EXPECT_EQ(s.pred, ref.At(23, 20));
}

TEST(EncMotion, DiamondTiesAndStepLimit) {
  Fixture f;
  f.me->level = 3;
  ASSERT_EQ(f.me->SetLevel(), 0u);
  static uint8_t block[16 * 16];
  hvqMeSearch s;
  // Programmed distortions: centre 100; up 94 costs the same as the centre at QP 0 (its vector
  // costs 6 more), 93 is cheaper. Up and left at equal cost: up wins.
  const struct { int32_t x4[4]; int mvx, mvy; } cases[] = {
      {{94, 94, 94, 94}, 0, 0},      // equal to the centre: stays
      {{93, 200, 93, 200}, 0, -4},   // up and left equal: up
      {{200, 200, 93, 93}, -4, 0},   // left and right equal: left
      {{200, 93, 200, 93}, 0, 4},    // down before right
  };
  for (const auto& c : cases) {
    f.Record(&s, block, 16, block, 16);
    g_calls = {};
    g_calls.programmed = true;
    g_calls.sad_value = 100;
    std::memcpy(g_calls.x4_first, c.x4, sizeof(c.x4));
    g_calls.x4_rest = 1000;
    f.me->DiamondSearch(&s);
    EXPECT_EQ(s.best_mv[0], c.mvx);
    EXPECT_EQ(s.best_mv[1], c.mvy);
  }
  g_calls = {};
  // A ramp that keeps improving: the walk stops after 16 steps.
  Plane ref(160, 32, 32), cur(16, 16, 0);
  for (int y = -32; y < 64; ++y)
    for (int x = -32; x < 192; ++x) *ref.At(x, y) = uint8_t(std::min(255, 40 + x));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) *cur.At(x, y) = uint8_t(std::min(255, 40 + x + 100));
  f.Record(&s, cur.At(0, 0), cur.stride, ref.At(0, 8), ref.stride);
  f.me->DiamondSearch(&s);
  EXPECT_EQ(g_calls.x4, 16);
  EXPECT_EQ(s.best_mv[0], 64);
  EXPECT_EQ(s.best_mv[1], 0);
  EXPECT_EQ(s.pred, ref.At(16, 8));
  EXPECT_EQ(uint32_t(s.best_distortion) + f.me->MvCost(0, 64, 0), s.best_cost);
}

TEST(EncMotion, RefinementPositionsPerLevel) {
  Fixture f;
  Plane ref(64, 64, 32), cur(16, 16, 0);
  for (int y = -32; y < 96; ++y)
    for (int x = -32; x < 96; ++x) *ref.At(x, y) = Texture(3 * x, 2 * y);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) *cur.At(x, y) = uint8_t(Texture(3 * (x + 20), 2 * (y + 20)) ^ 1);
  for (int level = 1; level <= 5; ++level) {
    for (int t8 = 0; t8 < 2; ++t8) {
      SCOPED_TRACE(testing::Message() << "level " << level << " t8 " << t8);
      f.me->level = level;
      ASSERT_EQ(f.me->SetLevel(), 0u);
      hvqMeSearch s;
      f.Record(&s, cur.At(0, 0), cur.stride, ref.At(20, 20), ref.stride);
      s.transform8x8 = t8;
      s.half_count = s.quarter_count = level == 5 ? 8 : 4;
      f.me->DiamondSearch(&s);
      g_calls = {};
      f.me->HalfSampleRefine(&s);
      EXPECT_EQ(g_calls.sad, level == 5 ? 8 : 4);
      g_calls = {};
      ASSERT_EQ(f.me->QuarterSampleRefine(&s), 0u);
      const int n = level == 5 ? 8 : 4;
      if (level <= 3) {
        EXPECT_EQ(g_calls.sad, n);
      } else if (t8) {
        EXPECT_EQ(g_calls.sa8d, n + 1);  // the centre measured again on the same measure
      } else {
        EXPECT_EQ(g_calls.satd, n + 1);
      }
    }
  }
  f.me->level = 6;
  EXPECT_EQ(hvq::KindOf(f.me->SetLevel()), 0xffa3u);
  EXPECT_EQ(f.me->level, 6);
  hvqMeSearch s;
  f.Record(&s, cur.At(0, 0), cur.stride, ref.At(20, 20), ref.stride);
  s.best_half = 9;
  s.quarter_count = 4;
  EXPECT_EQ(hvq::KindOf(f.me->QuarterSampleRefine(&s)), 0xfff5u);
}

TEST(EncMotion, AxisLineSearch) {
  Fixture f;
  Plane ref(64, 64, 200), cur(16, 16, 0);
  for (auto& v : ref.data) v = 0;
  for (auto& v : cur.data) v = 255;
  hvqMeSearch s;
  const struct { int16_t range[4]; int rows, columns; } cases[] = {
      {{-200, 200, -200, 200}, 2 * 129, 2 * 128},
      {{-13, 13, -5, 9}, 6 + 10, 8 + 8},
      {{-7, 7, 0, 0}, 2, 0},  // narrower than a group: no horizontal position
  };
  for (const auto& c : cases) {
    f.Record(&s, cur.At(0, 0), cur.stride, ref.At(0, 0), ref.stride);
    std::memcpy(s.range, c.range, sizeof(c.range));
    g_calls = {};
    ASSERT_EQ(f.me->AxisLineSearch(&s), 0u);
    EXPECT_EQ(g_calls.sad, 1 + c.rows + c.columns) << c.range[1];
  }
  // A matching block 40 rows down is found and stops the scan (threshold above its cost).
  for (int y = 40; y < 56; ++y) std::memset(ref.At(0, y), 255, 16);
  f.Record(&s, cur.At(0, 0), cur.stride, ref.At(0, 0), ref.stride);
  s.range[3] = 100;
  s.threshold = 100;
  g_calls = {};
  ASSERT_EQ(f.me->AxisLineSearch(&s), 0u);
  EXPECT_EQ(s.best_mv[1], 160);
  EXPECT_EQ(s.best_distortion, 0);
  EXPECT_EQ(g_calls.sad, 1 + 41);
  // Only 16x16.
  s.block_size = 1;
  const hvqMeSearch before = s;
  EXPECT_EQ(hvq::KindOf(f.me->AxisLineSearch(&s)), 0xfff5u);
  EXPECT_EQ(std::memcmp(&before, &s, sizeof(s)), 0);
}

// The line scanners alone: group minimum and ties, count -8, stop at the threshold.
TEST(EncMotion, LineScanners) {
  alignas(16) uint8_t src[16 * 16];
  std::vector<uint8_t> ref(64 * 48 + 64, 0);
  std::memset(src, 9, sizeof(src));
  uint8_t* base = ref.data() + 16 * 64 + 24;
  for (int y = 0; y < 16; ++y) std::memset(base + y * 64 + 5, 9, 16);   // match at x = 5
  std::vector<uint16_t> zero(2000, 0);
  const uint16_t* cost = zero.data() + 1000;
  uint32_t best = 0;
  int offset = -1;
  me_line_search_h_c(8, src, 16, base, 64, sad_16x16_c, cost, 0, 0, 0, &best, &offset);
  EXPECT_EQ(offset, 5);
  EXPECT_EQ(best, 0u);
  std::fill(ref.begin(), ref.end(), 0);
  for (int y = 0; y < 16; ++y) std::memset(base + y * 64 - 7, 9, 16);  // match at x = -7
  me_line_search_h_c(-8, src, 16, base, 64, sad_16x16_c, cost, 0, 0, 0, &best, &offset);
  EXPECT_EQ(offset, -7);
  me_line_search_h_c(0, src, 16, base, 64, sad_16x16_c, cost, 0, 0, 0, &best, &offset);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(best, 0xFFFFFFu);
}

// A textured picture moved by (+3.25, -1.5) samples with the codec's own interpolation is
// found exactly at level 5.
TEST(EncMotion, FindsQuarterSampleMotion) {
  Fixture f;
  f.me->level = 5;
  ASSERT_EQ(f.me->SetLevel(), 0u);
  const int w = 256, h = 192;
  Plane ref(w, h, 48), cur(w, h, 0);
  for (int y = -48; y < h + 48; ++y)
    for (int x = -48; x < w + 48; ++x) *ref.At(x, y) = Detail(x, y);
  const int mvx = 13, mvy = -6;  // quarter samples
  for (int by = 0; by < h; by += 16)
    for (int bx = 0; bx < w; bx += 16)
      f.interp->InterpolateLuma(ref.At(bx + (mvx >> 2), by + (mvy >> 2)), ref.stride, cur.At(bx, by), cur.stride,
                                mvx & 3, mvy & 3, 16, 16);
  // Candidates as the mode decision gives them: the zero vector and the full-sample parts of
  // the left and top neighbours' vectors.
  std::vector<int16_t> found_mv(size_t(w / 16) * (h / 16) * 2, 0);
  int interior = 0, found = 0;
  for (int by = 16; by + 32 <= h; by += 16)
    for (int bx = 16; bx + 32 <= w; bx += 16) {
      hvqMeSearch s;
      f.Record(&s, cur.At(bx, by), cur.stride, ref.At(bx, by), ref.stride);
      const int16_t* left = &found_mv[((by / 16) * (w / 16) + bx / 16 - 1) * 2];
      const int16_t* top = &found_mv[((by / 16 - 1) * (w / 16) + bx / 16) * 2];
      s.candidate_count = 3;
      s.candidates[1][0] = int16_t(left[0] >> 2), s.candidates[1][1] = int16_t(left[1] >> 2);
      s.candidates[2][0] = int16_t(top[0] >> 2), s.candidates[2][1] = int16_t(top[1] >> 2);
      s.qp = 20;
      s.half_count = s.quarter_count = 8;
      f.me->Search(&s);
      found_mv[((by / 16) * (w / 16) + bx / 16) * 2] = s.best_mv[0];
      found_mv[((by / 16) * (w / 16) + bx / 16) * 2 + 1] = s.best_mv[1];
      ++interior;
      if (s.best_mv[0] == mvx && s.best_mv[1] == mvy &&
          sad_16x16_c(cur.At(bx, by), cur.stride, s.pred, s.pred_stride) == 0)
        ++found;
    }
  EXPECT_GE(found * 100, interior * 95) << found << " of " << interior;
}

}  // namespace
}  // namespace enc_motion_test_cases
}  // namespace codec_test

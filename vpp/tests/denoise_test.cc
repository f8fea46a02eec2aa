// Spatial denoise (method 4) on its own object: refusals as one table, the row filters on
// crafted rows, copied borders, and the quality on a noisy ImageMagick plasma picture beside
// ffmpeg's hqdn3d.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/denoise.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCDenoise;
using vpp_test::Pic;

std::unique_ptr<hvqCDenoise> NewDenoise() {
  return std::unique_ptr<hvqCDenoise>(hvqCDenoise::Create(0));
}

// Runs the object with the target's own region as the rectangle, as the engine does.
hvq::Result Filter(hvqCDenoise* d, Pic* s, Pic* t) {
  int32_t block[4] = {t->rec.regionX, t->rec.regionY, t->rec.regionWidth, t->rec.regionHeight};
  t->rec.paramBlock = block;
  t->rec.paramBlockSize = 16;
  const hvq::Result r = d->Process(&s->rec, &t->rec);
  t->rec.paramBlock = nullptr;
  t->rec.paramBlockSize = 0;
  return r;
}

TEST(Denoise, FactoryFollowsTheFlagRule) {
  std::unique_ptr<hvqCDenoise> a(hvqCDenoise::Create(0x10000 | 0x2));
  std::unique_ptr<hvqCDenoise> b(hvqCDenoise::Create(0x30000));
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCDenoiseX86*>(a.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ns_vpp::hvqCDenoiseX86*>(b.get()), nullptr);
  EXPECT_EQ(a->method_id(), 4);
  int v = 0;
  EXPECT_EQ(a->SetParam(0x70003, &v), 0u);
  EXPECT_EQ(a->SetParam(0x70002, &v), 0xff8affbbu);
  EXPECT_EQ(a->SetParam(0x70001, nullptr), 0xffa3ffbfu);
}

TEST(Denoise, RefusalsLeaveTheTargetAlone) {
  struct Case {
    const char* what;
    int block_size;  // 0: no block
    int32_t rect[4];
    uint32_t format;
    hvq::Result code;
  } cases[] = {
      {"no block", 0, {0, 0, 64, 32}, I420, 0xff7cffbau},
      {"12-byte block", 12, {0, 0, 64, 32}, I420, 0xff7cffbau},
      {"odd x", 16, {1, 0, 62, 32}, I420, 0xff72ffbdu},
      {"odd y", 16, {0, 3, 64, 28}, I420, 0xff72ffbdu},
      {"x = -2", 16, {-2, 0, 64, 32}, I420, 0xff72ffbdu},
      {"y = -2", 16, {0, -2, 64, 32}, I420, 0xff72ffbdu},
      {"width 0", 16, {0, 0, 0, 32}, I420, 0xff72ffbdu},
      {"height -2", 16, {0, 0, 64, -2}, I420, 0xff72ffbdu},
      {"past the target's region", 16, {2, 0, 64, 32}, I420, 0xff72ffbdu},
      {"nv12", 16, {0, 0, 64, 32}, NV12, 0xff6dffbbu},
  };
  for (const Case& c : cases) {
    Pic s(c.format, 64, 32), t(c.format, 64, 32);
    s.Fill(3);
    t.FillAll(7);
    const auto before = t.PackedAll();
    t.rec.paramBlock = c.block_size ? const_cast<int32_t*>(c.rect) : nullptr;
    t.rec.paramBlockSize = c.block_size;
    EXPECT_EQ(NewDenoise()->Process(&s.rec, &t.rec), c.code) << c.what;
    EXPECT_EQ(t.PackedAll(), before) << c.what;
  }
  // A target region reaching past its picture does not let the rectangle follow it, and a
  // source picture smaller than the rectangle is refused.
  Pic s(I420, 64, 32), t(I420, 64, 32), small(I420, 32, 32);
  t.SetRegion(0, 0, 96, 32);
  int32_t wide[4] = {0, 0, 96, 32};
  t.rec.paramBlock = wide;
  t.rec.paramBlockSize = 16;
  EXPECT_EQ(NewDenoise()->Process(&s.rec, &t.rec), 0xff72ffbdu);
  t.SetRegion(0, 0, 64, 32);
  EXPECT_EQ(Filter(NewDenoise().get(), &small, &t), 0xff72ffbdu);
  // The chroma filter of a 32-row rectangle in a 64-row region reads chroma row 17: a 34-row
  // source (17 chroma rows) is refused, a 36-row one filtered.
  Pic tall(I420, 64, 64), short34(I420, 64, 34), short36(I420, 64, 36);
  int32_t top[4] = {0, 0, 64, 32};
  tall.rec.paramBlock = top;
  tall.rec.paramBlockSize = 16;
  EXPECT_EQ(NewDenoise()->Process(&short34.rec, &tall.rec), 0xff72ffbdu);
  EXPECT_EQ(NewDenoise()->Process(&short36.rec, &tall.rec), 0u);
}

TEST(Denoise, FlatPictureIsUnchanged) {
  Pic s(I420, 96, 64), t(I420, 96, 64);
  s.FillAll(117);
  ASSERT_EQ(Filter(NewDenoise().get(), &s, &t), 0u);
  EXPECT_EQ(t.PackedAll(), s.PackedAll());
}

TEST(Denoise, StrongSpikeKeptWeakSpikePulled) {
  for (int spike : {40, 8}) {
    Pic s(I420, 64, 32), t(I420, 64, 32);
    s.FillAll(100);
    s.at(0, 20, 10) = static_cast<uint8_t>(100 + spike);
    ASSERT_EQ(Filter(NewDenoise().get(), &s, &t), 0u);
    if (spike == 40) {
      EXPECT_EQ(t.PackedAll(), s.PackedAll());
    } else {
      // Each neighbour gives weight (32 - 8)^2 >> 5 = 18: (8 * 18 * 100 + (256 - 144) * 108)
      // >> 8 = 103; the neighbours move up by 18 * 8 >> 8 = 0.
      EXPECT_EQ(t.at(0, 20, 10), 103);
      EXPECT_EQ(t.at(0, 19, 10), 100);
    }
  }
}

TEST(Denoise, BordersOf1080pAreCopied) {
  Pic s(I420, 1920, 1080), t(I420, 1920, 1080);
  s.Fill(11);
  ASSERT_EQ(Filter(NewDenoise().get(), &s, &t), 0u);
  const auto same_row = [&](int p, int y) {
    return std::memcmp(s.row(p, y), t.row(p, y), s.row_bytes(p)) == 0;
  };
  EXPECT_TRUE(same_row(0, 0));
  EXPECT_TRUE(same_row(0, 1079));
  EXPECT_FALSE(same_row(0, 1));
  for (int p = 1; p <= 2; ++p) {
    for (int y : {0, 1, 538, 539}) EXPECT_TRUE(same_row(p, y)) << p << " " << y;
    EXPECT_FALSE(same_row(p, 2));
  }
  bool inner_differs = false;
  for (int y = 0; y < 1080; ++y) {
    EXPECT_EQ(t.at(0, 0, y), s.at(0, 0, y));
    EXPECT_EQ(t.at(0, 1919, y), s.at(0, 1919, y));
    inner_differs |= t.at(0, 1, y) != s.at(0, 1, y);
  }
  EXPECT_TRUE(inner_differs);
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < 540; ++y) {
      for (int x : {0, 1, 958, 959}) ASSERT_EQ(t.at(p, x, y), s.at(p, x, y)) << p << " " << x;
    }
  }
}

// The 3x3 smoothing written out, for comparison with the row filters.
int Smooth(const uint8_t* c, int st) {
  return (c[-st - 1] + 2 * c[-st] + c[-st + 1] + 2 * c[-1] + 4 * c[0] + 2 * c[1] + c[st - 1] +
          2 * c[st] + c[st + 1]) >> 4;
}

TEST(Denoise, ShortRowsUseTheSmoothingOnly) {
  // Luma: 9 samples have no bilateral group; 10 have one (samples 1-8).
  std::mt19937 rng(5);
  for (int w : {9, 10}) {
    std::vector<uint8_t> rows(3 * 16);
    for (auto& b : rows) b = static_cast<uint8_t>(rng() % 20 + 100);
    uint8_t out[16] = {};
    ns_vpp::DenoiseRowSigma(rows.data() + 16, out, 16, w);
    EXPECT_EQ(out[0], rows[16]);
    EXPECT_EQ(out[w - 1], rows[16 + w - 1]);
    uint8_t block[8];
    ns_vpp::Sigma3x3Block8(rows.data() + 17, block, 16);
    for (int i = 1; i <= w - 2; ++i) {
      const int want = w == 9 ? Smooth(rows.data() + 16 + i, 16) : block[i - 1];
      EXPECT_EQ(out[i], want) << w << " " << i;
    }
  }
  // Chroma: 11 samples have no 5x5 group (samples 2-8 smoothed); 12 have one.
  for (int w : {11, 12}) {
    std::vector<uint8_t> rows(5 * 16);
    for (auto& b : rows) b = static_cast<uint8_t>(rng() % 256);
    uint8_t out[16] = {};
    ns_vpp::DenoiseRowSmooth(rows.data() + 32, out, 16, w);
    for (int i : {0, 1, w - 2, w - 1}) EXPECT_EQ(out[i], rows[32 + i]);
    uint8_t block[8];
    ns_vpp::Smooth5x5Block8(rows.data() + 34, block, 16);
    for (int i = 2; i <= w - 3; ++i) {
      const int want = w == 11 ? Smooth(rows.data() + 32 + i, 16) : block[i - 2];
      EXPECT_EQ(out[i], want) << w << " " << i;
    }
  }
}

TEST(Denoise, Gauss5WeightsSumTo64) {
  // A single bright sample spreads with the table's weights.
  std::vector<uint8_t> rows(5 * 16, 0);
  rows[2 * 16 + 4] = 64;
  uint8_t block[8];
  ns_vpp::Smooth5x5Block8(rows.data() + 2 * 16 + 2, block, 16);
  // Outputs at columns 2..9 see the sample at column offset 2, 1, 0, -1, -2, then nothing.
  const uint8_t want[8] = {2, 4, 20, 4, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(want, want + 8));
}

// Plasma with Gaussian noise of sigma 5 (fixed seeds), a 100-level step edge in the middle.
TEST(DenoisePeer, RaisesPsnrBesideHqdn3d) {
  const int w = 320, h = 240;
  auto clean = vpp_test::PlasmaI420(w, h, 44);
  ASSERT_TRUE(clean);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) clean->at(0, x, y) = x < w / 2 ? 60 : 160;
    if (y >= 16) break;  // rows 0-15 hold the step edge, the rest stays plasma
  }
  const auto noisy_frames = vpp_test::NoisyCopies(*clean, 5.0, 1, 7);
  Pic& noisy = *noisy_frames[0];
  Pic t(I420, w, h);
  ASSERT_EQ(Filter(NewDenoise().get(), &noisy, &t), 0u);
  const double before = vpp_test::Psnr(noisy.Packed(0), clean->Packed(0));
  const double after = vpp_test::Psnr(t.Packed(0), clean->Packed(0));
  // The edge stays where it is: the columns either side keep their sides.
  for (int y = 2; y < 14; ++y) {
    EXPECT_LT(t.at(0, w / 2 - 1, y), 80) << y;
    EXPECT_GT(t.at(0, w / 2, y), 140) << y;
  }
  const std::string in = tqn::test::tmp_path("noisy.yuv"), out = tqn::test::tmp_path("hq.yuv");
  ASSERT_TRUE(tqn::test::write_file(in, noisy.PackedAll()));
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-loglevel", "error", "-y", "-f", "rawvideo",
                                    "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                    "-i", in, "-vf", "hqdn3d=4:3:0:0", "-f", "rawvideo",
                                    "-pix_fmt", "yuv420p", out}),
            0);
  const std::vector<uint8_t> theirs = tqn::test::read_bytes(out);
  ASSERT_EQ(theirs.size(), size_t(w) * h * 3 / 2);
  const double peer = vpp_test::Psnr(std::vector<uint8_t>(theirs.begin(), theirs.begin() + w * h),
                                     clean->Packed(0));
  std::printf("luma PSNR: noisy %.2f dB, denoised %.2f dB (gain %.2f), hqdn3d spatial %.2f dB "
              "(gain %.2f)\n",
              before, after, after - before, peer, peer - before);
  EXPECT_GT(after, before + 1.0);
}

}  // namespace

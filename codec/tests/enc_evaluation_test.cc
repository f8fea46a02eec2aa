// The encoding evaluation: identical reconstructions, texture lost in half of the macroblocks,
// a PSNR of about 30.4 dB with every macroblock's texture kept, and pictures that cannot be
// compared.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codec/encoder/enc_evaluation.h"
#include "codec/util/yuv_picture.h"

namespace codec_test {
namespace enc_evaluation_test_cases {
namespace {

using namespace ns_avc;

// The picture is 4 by 3 macroblocks, 12 in all. The stride leaves 16 bytes after each luma row, so
// code that steps by width instead of stride reads the wrong samples.
constexpr int kW = 64, kH = 48, kEvalStride = 80;

struct Luma {
  std::vector<uint8_t> y = std::vector<uint8_t>(kEvalStride * kH, 0);
  std::vector<uint8_t> uv = std::vector<uint8_t>(kEvalStride * kH / 2, 128);
  uint8_t& at(int x, int yy) { return y[yy * kEvalStride + x]; }
  // The record carries raw pointers into y and uv. U and V share rows: V starts 40 bytes into each
  // 80-byte row, after the 32 samples of U.
  std::unique_ptr<ns_util::hvqCYuvPicBase> Picture(int width = kW, int height = kH, int stride = kEvalStride) {
    hvqPictureRecord r{};
    r.plane[0] = y.data();
    r.plane[1] = uv.data();
    r.plane[2] = uv.data() + kEvalStride / 2;
    r.width = width;
    r.height = height;
    r.regionWidth = width;
    r.regionHeight = height;
    r.stride[0] = stride;
    r.stride[1] = r.stride[2] = stride;
    r.bitDepth = 8;
    // Starts nonzero, so a constructor that never sets the status fails the check below.
    hvq::Result status = 1;
    auto p = std::make_unique<ns_util::hvqCYuvPicBase>(r, &status);
    EXPECT_EQ(status, 0u);
    return p;
  }
};

// Text-like texture: strokes of +-a around 128, some macroblocks flat.
Luma Textured(int a) {
  Luma l;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Macroblocks count in raster order, so numbers 4 and 9 are the flat ones. With a = 40 the
      // others hold only 168 and 88.
      const int mb = (y / 16) * (kW / 16) + x / 16;
      l.at(x, y) = static_cast<uint8_t>(mb % 5 == 4 ? 90 : 128 + ((x / 2 + y) % 3 == 0 ? a : -a));
    }
  }
  return l;
}

std::unique_ptr<hvqCEncEvaluation> Eval() {
  std::unique_ptr<hvqCEncEvaluation> e(hvqCEncEvaluation::Create(0));
  EXPECT_NE(e, nullptr);
  return e;
}

TEST(EncEvaluation, IdenticalReconstructionsScoreOne) {
  Luma a = Textured(40), b = Textured(40);
  auto e = Eval();
  int good = 0;
  double score = 0;
  ASSERT_EQ(Evaluate(a.Picture().get(), b.Picture().get(), e.get(), &good, &score), 0u);
  EXPECT_EQ(score, 1.0);
  EXPECT_EQ(good, 1);
}

TEST(EncEvaluation, TextureLostInHalfTheMacroblocksScoresAQuarter) {
  Luma ref = Textured(2);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Macroblocks 0 to 5 get a checkerboard of 130 and 126, whose mean is exactly 128. This also
      // overwrites flat macroblock 4; number 9 stays flat in both pictures.
      if ((y / 16) * 4 + x / 16 >= 6) continue;
      ref.at(x, y) = static_cast<uint8_t>(128 + ((x + y) % 2 ? 2 : -2));
    }
  }
  Luma rec = ref;
  // The first six macroblocks go flat at their mean: squared error 4 there, about 45 dB.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < kW; ++x) {
      if ((y / 16) * 4 + x / 16 < 6) rec.at(x, y) = 128;
    }
  }
  auto e = Eval();
  // Starts at the opposite of the expected verdict, so the call has to write it.
  int good = 1;
  double score = 0;
  ASSERT_EQ(Evaluate(rec.Picture().get(), ref.Picture().get(), e.get(), &good, &score), 0u);
  EXPECT_DOUBLE_EQ(score, 0.25);
  EXPECT_EQ(good, 0);
}

TEST(EncEvaluation, ThirtyPointFourDecibelsWithEveryMacroblockKeptScoresPointEight) {
  // Each macroblock moves by a constant 7 or 8 (8 of the 12 by 8): its texture strength is
  // unchanged, the squared error is 59 a sample, 30.42 dB.
  Luma ref = Textured(40), rec = ref;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int mb = (y / 16) * 4 + x / 16;
      // Macroblocks 0, 3, 6 and 9 move by 7. The brightest sample becomes 168 + 8 = 176, so
      // nothing wraps and each macroblock keeps its contrast.
      rec.at(x, y) = static_cast<uint8_t>(ref.at(x, y) + (mb % 3 == 0 ? 7 : 8));
    }
  }
  uint32_t sse = 0;
  // Checks the block function by itself first: all 12 macroblocks count as kept, the two flat ones
  // included, and the error sum is 708 * 256 = 181248.
  EXPECT_EQ(enc_eval_16x16_c(rec.y.data(), ref.y.data(), kEvalStride, 4, 3, &sse), 12u);
  EXPECT_EQ(sse, (4u * 49 + 8u * 64) * 256);
  auto e = Eval();
  int good = 0;
  double score = 0;
  ASSERT_EQ(Evaluate(rec.Picture().get(), ref.Picture().get(), e.get(), &good, &score), 0u);
  const double psnr = 10 * std::log10(255.0 * 255.0 / 59.0);
  EXPECT_NEAR(psnr, 30.4, 0.03);
  EXPECT_NEAR(score, 0.8, 0.001);
  EXPECT_EQ(good, 1);
}

TEST(EncEvaluation, PicturesThatCannotBeComparedScoreZero) {
  Luma a = Textured(40), b = Textured(40);
  auto e = Eval();
  const struct {
    const char* name;
    int w, h, stride;
  } cases[] = {{"other width", 48, kH, kEvalStride}, {"other stride", kW, kH, 64}, {"below one macroblock", 8, 8, kEvalStride}};
  for (const auto& c : cases) {
    int good = 1;
    double score = 1;
    auto pa = a.Picture(c.w, c.h, c.stride);
    // The second picture is full size except in the 8x8 case, where both match, so the size below
    // one macroblock is the sole reason for the zero score.
    auto pb = b.Picture(c.w == 8 ? 8 : kW, c.h == 8 ? 8 : kH, kEvalStride);
    ASSERT_EQ(Evaluate(pa.get(), pb.get(), e.get(), &good, &score), 0u) << c.name;
    EXPECT_EQ(score, 0.0) << c.name;
    EXPECT_EQ(good, 0) << c.name;
  }
  int good = 1;
  double score = 1;
  // A null evaluator also returns success and reports the failure through the verdict alone.
  EXPECT_EQ(Evaluate(a.Picture().get(), b.Picture().get(), nullptr, &good, &score), 0u);
  EXPECT_EQ(good, 0);
}

}  // namespace
}  // namespace enc_evaluation_test_cases
}  // namespace codec_test

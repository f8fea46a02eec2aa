// The drawing shaders as functions: colour conversion, the 2x upscaler's passes against its
// compute form, and the cubic blit's kernel.
#include "media/render/draw_shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace Pelam {
namespace {

TEST(DrawShaders, WhiteInBothRanges) {
  float rgb[3];
  // In full range, luma 1 with both chroma values at the neutral 0.5 is white; limited range puts
  // white at 235 and neutral chroma at 128 of 255.
  ShaderYuvToRgb(false, 1.0f, 0.5f, 0.5f, rgb);
  for (float c : rgb) EXPECT_NEAR(c, 1.0f, 1e-6);
  ShaderYuvToRgb(true, 235.0f / 255, 128.0f / 255, 128.0f / 255, rgb);
  for (float c : rgb) EXPECT_NEAR(c, 1.0f, 1.0 / 255);
  // Limited black and a saturated colour stay in their ranges.
  ShaderYuvToRgb(true, 16.0f / 255, 0.5f, 0.5f, rgb);
  // The chroma given here is 0.5, or 127.5 / 255, half a step off the limited-range centre of 128,
  // so the result is held to one 8-bit step and not to 1e-6.
  for (float c : rgb) EXPECT_NEAR(c, 0.0f, 1.0 / 255);
  // Red's BT.601 luma weight is 0.299, its U lies 0.168736 below neutral, and its V is at the very
  // top of the range.
  ShaderYuvToRgb(false, 0.299f, 0.5f - 0.168736f, 1.0f, rgb);  // pure red
  EXPECT_NEAR(rgb[0], 1.0f, 2.0 / 255);
  EXPECT_NEAR(rgb[1], 0.0f, 2.0 / 255);
  EXPECT_NEAR(rgb[2], 0.0f, 2.0 / 255);
}

using Plane = std::vector<uint8_t>;

// Rows are packed without padding, so callers pass the width as the stride too. The function is
// called row by row from the top, which matters for the one that draws random numbers.
Plane Make(int w, int h, const std::function<uint8_t(int, int)>& f) {
  Plane p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = f(x, y);
  return p;
}

TEST(DrawShaders, FlatAreaGivesTheFourNeighbourAverage) {
  // All gradients zero: the centre is the plain average of the four texels around it.
  std::vector<float> y = {0.2f, 0.4f, 0.6f, 0.8f};
  ShaderPlane yp{y.data(), 2, 2, 1};
  // Four gradient values for each of the 2 x 2 texels.
  std::vector<float> grad(16, 0.0f);
  ShaderPlane gp{grad.data(), 2, 2, 4};
  float out[4];
  DccInterpolate(yp, gp, 0, 0, out);
  // The first output is the source texel itself and the second the new centre sample, here 2.0 / 4
  // = 0.5.
  EXPECT_FLOAT_EQ(out[0], 0.2f);
  EXPECT_FLOAT_EQ(out[1], (0.2f + 0.4f + 0.6f + 0.8f) / 4);

  Plane flat = Make(20, 12, [](int, int) { return 77; });
  std::vector<float> up;
  // Upscaling doubles both sides, 20 x 12 to 40 x 24, and must leave a flat area at its value.
  DccUpscalePasses(flat.data(), 20, 20, 12, true, &up);
  ASSERT_EQ(up.size(), 40u * 24u);
  for (float v : up) EXPECT_NEAR(v, 77.0f / 255, 1e-6);
}

TEST(DrawShaders, CentreFollowsTheEdgeDirection) {
  // Strong anti-diagonal differences: the centre interpolates along the diagonal.
  Plane p = Make(8, 8, [](int x, int y) { return x - y >= 0 ? 200 : 0; });
  std::vector<float> y(p.begin(), p.end());
  for (float& v : y) v /= 255.0f;
  ShaderPlane yp{y.data(), 8, 8, 1};
  // The gradients come from the real gradient function for all 64 texels, borders included, so
  // this covers both steps working together.
  std::vector<float> grad(64 * 4);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) DccGradient(yp, i, j, &grad[(j * 8 + i) * 4]);
  ShaderPlane gp{grad.data(), 8, 8, 4};
  float out[4];
  DccInterpolate(yp, gp, 3, 3, out);
  // Along the diagonal through (3,3) and (4,4) all values are 200.
  EXPECT_NEAR(out[1], 200.0f / 255, 1e-6);
}

// Samples lie between 0 and 1, so the peak is 1. The inputs must be equally long and not empty.
double Psnr(const std::vector<float>& a, const std::vector<float>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
  // Identical inputs have no error to divide by, so a huge value stands for a perfect match.
  if (se == 0) return 1e9;
  return 10 * std::log10(1.0 / (se / a.size()));
}

TEST(DrawShaders, ComputeUpscalerMatchesThePasses) {
  struct Case {
    const char* name;
    std::function<uint8_t(int, int)> f;
  };
  const Case exact[] = {
      {"flat", [](int, int) { return 90; }},
      {"horizontal edge", [](int, int y) { return y < 13 ? 30 : 220; }},
      {"vertical edge", [](int x, int) { return x < 21 ? 220 : 30; }},
      {"diagonal edge", [](int x, int y) { return x + y < 30 ? 40 : 210; }},
      {"other diagonal", [](int x, int y) { return x - y < 5 ? 40 : 210; }},
  };
  // Sizes that are not multiples of the 16 x 16 tile exercise the clamped border.
  for (const Case& c : exact) {
    SCOPED_TRACE(c.name);
    // With 16 x 16 tiles, 37 x 29 leaves a partial tile of 5 columns and 13 rows at the right and
    // bottom.
    Plane p = Make(37, 29, c.f);
    std::vector<float> passes, compute;
    // The passes run unquantised here, so they can be held to 1e-6 against the compute form.
    DccUpscalePasses(p.data(), 37, 37, 29, false, &passes);
    DccUpscaleCompute(p.data(), 37, 37, 29, &compute);
    ASSERT_EQ(passes.size(), compute.size());
    for (size_t k = 0; k < passes.size(); ++k) ASSERT_NEAR(passes[k], compute[k], 1e-6) << "at " << k;
  }

  // A fixed seed gives the same noise on every run; the random bits disturb only the low five bits
  // of a repeating ramp.
  std::mt19937 rng(7);
  Plane noise = Make(53, 35, [&](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256 ^ (rng() & 31)); });
  std::vector<float> passes, quantised, compute;
  DccUpscalePasses(noise.data(), 53, 53, 35, false, &passes);
  DccUpscalePasses(noise.data(), 53, 53, 35, true, &quantised);
  DccUpscaleCompute(noise.data(), 53, 53, 35, &compute);
  // The original samples are kept exactly.
  for (int j = 0; j < 35; ++j)
    for (int i = 0; i < 53; ++i) {
      // The output is 106 samples wide, and source sample (i,j) sits at (2i,2j). Both sides are
      // the same division by 255, so equality is exact.
      EXPECT_EQ(compute[(2 * j) * 106 + 2 * i], noise[j * 53 + i] / 255.0f);
      EXPECT_EQ(quantised[(2 * j) * 106 + 2 * i], noise[j * 53 + i] / 255.0f);
    }
  // On noise the two forms need only be close: 35 dB is a root-mean-square error of about 0.018,
  // or 4.5 steps of 255.
  EXPECT_GT(Psnr(passes, compute), 35.0);
  EXPECT_GT(Psnr(quantised, compute), 35.0);
}

TEST(DrawShaders, CubicKernelAndSupport) {
  EXPECT_FLOAT_EQ(CubicKernel(0), 1.0f);
  EXPECT_FLOAT_EQ(CubicKernel(1), 0.0f);
  EXPECT_FLOAT_EQ(CubicKernel(-1), 0.0f);
  EXPECT_FLOAT_EQ(CubicKernel(2), 0.0f);
  // Halfway between two texels the four weights are 0.5625 twice and -0.0625 twice, which add up
  // to 1.
  EXPECT_FLOAT_EQ(CubicKernel(0.5f), 0.5625f);
  EXPECT_FLOAT_EQ(CubicKernel(1.5f), -0.0625f);
  float s, r;
  CubicScaleAndRadius(1.0f, &s, &r);
  // The kernel reaches zero at 2, and 2 * 0.75 gives the radius of 1.5. Ratio 2 doubles the radius
  // to 3.
  EXPECT_FLOAT_EQ(s, 0.75f);
  EXPECT_FLOAT_EQ(r, 1.5f);
  CubicScaleAndRadius(2.0f, &s, &r);
  EXPECT_FLOAT_EQ(r, 3.0f);
  CubicScaleAndRadius(0.5f, &s, &r);  // magnification keeps the unit support
  EXPECT_FLOAT_EQ(r, 1.5f);
}

TEST(DrawShaders, CubicResampleKeepsFlatAreasAndReadsTheRightTexels) {
  const int sw = 16, sh = 8;
  std::vector<int> reads;
  // The reader checks its coordinates at each call, so a read outside the picture fails on the
  // spot, and it records the columns for the support checks below.
  auto flat = [&](int x, int y, float rgba[4]) {
    EXPECT_GE(x, 0);
    EXPECT_LT(x, sw);
    EXPECT_GE(y, 0);
    EXPECT_LT(y, sh);
    reads.push_back(x);
    rgba[0] = 0.25f, rgba[1] = 0.5f, rgba[2] = 0.75f, rgba[3] = 1.0f;
  };
  float out[4];
  // Ratio 2: output pixel 3 has its centre at source 7.0; radius 3 reaches texels 4..9.
  CubicResample(flat, sw, sh, sw / 2, sh / 2, 3.5f / 8, 1.5f / 4, out);
  // A constant picture comes back unchanged only if the weights are normalised to a sum of 1.
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
  EXPECT_NEAR(out[1], 0.5f, 1e-6);
  EXPECT_NEAR(out[2], 0.75f, 1e-6);
  EXPECT_EQ(out[3], 1.0f);
  ASSERT_FALSE(reads.empty());
  // The support runs from 7 - 3 = 4 to 7 + 3 = 10, and the texels inside it are 4 to 9.
  EXPECT_EQ(*std::min_element(reads.begin(), reads.end()), 4);
  EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 9);
  // At the border the support is clamped into the picture.
  reads.clear();
  CubicResample(flat, sw, sh, sw / 2, sh / 2, 0.5f / 8, 0.5f / 4, out);
  // Output pixel 0 has its centre at source 1.0, so its support would begin at -2. The part
  // outside is cut off, and the colour check below shows that this does not darken the result.
  EXPECT_EQ(*std::min_element(reads.begin(), reads.end()), 0);
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
}

TEST(DrawShaders, PackedShadersTakeTheLumaOfTheirColumn) {
  // The pair's bytes as they come, then the texel as an A8R8G8B8 texture reads it back.
  const uint8_t yuy2[4] = {200, 100, 50, 150};  // Y0 U Y1 V
  const uint8_t uyvy[4] = {100, 200, 150, 50};  // U Y0 V Y1
  auto texel = [](const uint8_t b[4], float t[4]) {
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so red reads the third byte. For the
    // YUY2 pair this puts Y1 in red, U in green, Y0 in blue and V in alpha.
    t[0] = b[2] / 255.0f, t[1] = b[1] / 255.0f, t[2] = b[0] / 255.0f, t[3] = b[3] / 255.0f;
  };
  float ty[4], tu[4];
  texel(yuy2, ty);
  texel(uyvy, tu);
  // A texture 4 texels wide: pixel columns 0..7; u at the centres of columns 4 (even) and 5 (odd).
  const float even = 4.5f / 8.0f, odd = 5.5f / 8.0f;
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "limited" : "full");
    float want0[3], want1[3], got[4];
    // The two pixels of a pair differ in luma, 200 and 50, and share U 100 and V 150.
    ShaderYuvToRgb(limited, 200 / 255.0f, 100 / 255.0f, 150 / 255.0f, want0);
    ShaderYuvToRgb(limited, 50 / 255.0f, 100 / 255.0f, 150 / 255.0f, want1);
    for (bool packedUyvy : {false, true}) {
      PackedYuvToRgb(packedUyvy, limited, packedUyvy ? tu : ty, even, 4.0f, got);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want0[c], 1e-5f) << "even, channel " << c;
      EXPECT_EQ(got[3], 1.0f);
      PackedYuvToRgb(packedUyvy, limited, packedUyvy ? tu : ty, odd, 4.0f, got);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want1[c], 1e-5f) << "odd, channel " << c;
    }
  }
  // The render object's table: the packed shaders at 1, 2, 5, 6; the cubic blit at 10.
  const uint32_t ids[14] = {kShaderPlanarFull,       kShaderYuy2PackedFull,    kShaderUyvyPackedFull,
                            kShaderNv12Full,         kShaderPlanarLimited,     kShaderYuy2PackedLimited,
                            kShaderUyvyPackedLimited, kShaderNv12Limited,      kShaderCopy,
                            kShaderRgbModulate,      kShaderCubicResample,     kShaderDccGradient,
                            kShaderDccInterpolate,   kShaderDccExpand};
  for (int i = 0; i < 14; ++i) {
    const plat::gpu::shader_code* c = RenderObject9ShaderCode(i);
    // This must stop the test, as the next lines dereference the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(DrawShaderIdOf(c, sizeof *c), ids[i]) << i;
    // Entries 10 to 13, the cubic blit and the three upscaler passes, carry model 0x30; the ten
    // before them carry 0x20.
    EXPECT_EQ(c->model, i >= 10 ? 0x30u : 0x20u) << i;
  }
  EXPECT_EQ(RenderObject9ShaderCode(14), nullptr);
}

TEST(DrawShaders, DescriptorsNameTheirShaders) {
  // This table counts from 1, unlike the render object's, so 0 and 15 are the first indices
  // outside it on either side.
  for (int i = 1; i <= 14; ++i) {
    const plat::gpu::shader_code* c = D3d11ShaderCode(i);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(DrawShaderIdOf(c, sizeof *c), 0u);
  }
  EXPECT_EQ(D3d11ShaderCode(0), nullptr);
  EXPECT_EQ(D3d11ShaderCode(15), nullptr);
  EXPECT_EQ(DrawShaderIdOf(D3d11ShaderCode(14), sizeof(plat::gpu::shader_code)), kShaderDccCompute);
  // The Direct3D 9 table counts from 0: index 4 is the limited planar shader, as in the render
  // object's table.
  EXPECT_EQ(DrawShaderIdOf(D3d9ShaderCode(4), sizeof(plat::gpu::shader_code)), kShaderPlanarLimited);
  EXPECT_EQ(D3d9ShaderCode(13)->model, 0x30u);
  EXPECT_EQ(D3d9ShaderCode(9)->model, 0x20u);
  EXPECT_NE(D3d11ShaderCode(14)->compute, nullptr);
  EXPECT_NE(D3d11VertexShaderCode(false)->vertex, nullptr);
  // The buffer has the right size but foreign content, and must yield id 0, which stands for no
  // shader.
  const char junk[sizeof(plat::gpu::shader_code)] = "not shader";
  EXPECT_EQ(DrawShaderIdOf(junk, sizeof junk), 0u);
  // A valid descriptor with too short a length is refused as well.
  EXPECT_EQ(DrawShaderIdOf(D3d9ShaderCode(0), 4), 0u);
}

}  // namespace
}  // namespace Pelam

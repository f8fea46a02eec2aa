// Bilinear scaling: the fixed ratios against libyuv's box filter, the paths on crafted planes,
// the general path against libyuv's bilinear scaler on natural-looking frames, NV12 to the
// packed 4:4:4 layout, targets left without unwritten samples, bands on worker threads, and
// reads that never leave the source picture.
#include <gtest/gtest.h>

#include <libyuv/convert.h>
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/bilinear.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCBilinear;
using vpp_test::CoreOverride;
using vpp_test::Pic;
using vpp_test::Psnr;

std::unique_ptr<hvqCBilinear> NewScaler(uint32_t flags = 0) {
  return std::unique_ptr<hvqCBilinear>(hvqCBilinear::Create(flags));
}

void LibyuvScale(Pic& s, Pic& t, libyuv::FilterMode mode) {
  ASSERT_EQ(libyuv::I420Scale(s.rec.plane[0], s.rec.stride[0], s.rec.plane[1], s.rec.stride[1],
                              s.rec.plane[2], s.rec.stride[2], s.rec.width, s.rec.height,
                              t.rec.plane[0], t.rec.stride[0], t.rec.plane[1], t.rec.stride[1],
                              t.rec.plane[2], t.rec.stride[2], t.rec.width, t.rec.height, mode),
            0);
}

TEST(ScaleFixed, BoxRatiosMatchLibyuv) {
  Pic src(I420, 1280, 720);
  src.Fill(21);
  for (int ratio : {2, 4}) {
    SCOPED_TRACE(ratio);
    Pic ours(I420, 1280 / ratio, 720 / ratio), theirs(I420, 1280 / ratio, 720 / ratio);
    ASSERT_EQ(NewScaler()->Process(&src.rec, &ours.rec), 0u);
    LibyuvScale(src, theirs, libyuv::kFilterBox);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(ours.Packed(p), theirs.Packed(p)) << "plane " << p;
  }
}

// The general path's formulas, written out for one plane of the whole picture: kind 0 (luma)
// or 1 (4:2:0 chroma).
std::vector<uint8_t> GeneralReference(const Pic& s, int p, int tw, int th) {
  const bool chroma = p > 0;
  const int sw = s.rec.width, sh = s.rec.height;
  const float rx = float(sw) / float(tw), ry = float(sh) / float(th);
  const int unit_x = chroma ? 0x8000 : 0x10000, bits_x = chroma ? 15 : 16;
  const int64_t step_x = int64_t(float(unit_x) * rx), step_y = int64_t(float(0x8000) * ry);
  const int w = chroma ? tw / 2 : tw, h = chroma ? th / 2 : th;
  std::vector<uint8_t> out;
  for (int i = 0; i < h; ++i) {
    const int64_t y = step_y * i + (step_y - 0x8000) / 2;
    const int64_t r = y >> 15, fy = y & 0x7fff, wy = 32767 - fy;
    for (int j = 0; j < w; ++j) {
      const int64_t x = step_x * j + (step_x - unit_x) / 2;
      const int64_t c = x >> bits_x, fx = x & (unit_x - 1), wx = unit_x - 1 - fx;
      const int a0 = s.row(p, r)[c], a1 = s.row(p, r)[c + 1];
      const int b0 = s.row(p, r + 1)[c], b1 = s.row(p, r + 1)[c + 1];
      int64_t v;
      if (!chroma) {
        v = (((wy * wx) >> 16) * a0 + ((wy * fx) >> 16) * a1 + ((fy * wx) >> 16) * b0 +
             ((fy * fx) >> 16) * b1 + 16384) >> 15;
      } else {
        v = ((b0 * fy + a0 * wy) * wx + (b1 * fy + a1 * wy) * fx + (1 << 29)) >> 30;
      }
      out.push_back(static_cast<uint8_t>(v));
    }
  }
  return out;
}

// 4:3: target k of a block from source k and k + 1 with weights (12, 4), (8, 8), (4, 12).
std::vector<uint8_t> FourToThreeReference(const Pic& s, int p, int tw, int th) {
  static const int kW[3][2] = {{12, 4}, {8, 8}, {4, 12}};
  std::vector<uint8_t> out;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      const int bx = x / 3 * 4, by = y / 3 * 4, kx = x % 3, ky = y % 3;
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          sum += kW[ky][dy] * kW[kx][dx] * s.row(p, by + ky + dy)[bx + kx + dx];
        }
      }
      out.push_back(static_cast<uint8_t>((sum + 128) >> 8));
    }
  }
  return out;
}

TEST(ScalePaths, CraftedPlanes) {
  Pic src(I420, 640, 480);
  src.Fill(5);
  {
    Pic half(I420, 320, 240), box(I420, 320, 240);
    ASSERT_EQ(NewScaler()->Process(&src.rec, &half.rec), 0u);
    LibyuvScale(src, box, libyuv::kFilterBox);
    EXPECT_EQ(half.PackedAll(), box.PackedAll());
  }
  {
    Pic t(I420, 480, 360);
    ASSERT_EQ(NewScaler()->Process(&src.rec, &t.rec), 0u);
    EXPECT_EQ(t.Packed(0), FourToThreeReference(src, 0, 480, 360));
    EXPECT_EQ(t.Packed(1), FourToThreeReference(src, 1, 240, 180));
    EXPECT_EQ(t.Packed(2), FourToThreeReference(src, 2, 240, 180));
  }
  {
    Pic t(I420, 500, 300);
    ASSERT_EQ(NewScaler()->Process(&src.rec, &t.rec), 0u);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(t.Packed(p), GeneralReference(src, p, 500, 300)) << p;
  }
}

TEST(ScalePaths, SameSizeReproducesTheSource) {
  for (uint32_t f : {I420, I444, RGBP, BGRX32, XBGR32}) {
    for (bool bottom_up : {false, true}) {
      SCOPED_TRACE(testing::Message() << f << (bottom_up ? " bottom-up" : ""));
      Pic s(f, 38, 22, bottom_up), t(f, 38, 22, bottom_up);
      s.Fill(f);
      ASSERT_EQ(NewScaler()->Process(&s.rec, &t.rec), 0u);
      EXPECT_EQ(t.PackedAll(), s.PackedAll());
    }
  }
}

// Natural-looking frames (ImageMagick's plasma with a fixed seed) through the general path,
// against libyuv's bilinear scaler.
TEST(ScalePaths, GeneralPathNearLibyuvBilinear) {
  std::unique_ptr<Pic> plasma = vpp_test::PlasmaI420(1280, 720, 7);
  ASSERT_TRUE(plasma);
  Pic& frame = *plasma;
  struct Size {
    int w, h;
  } sizes[] = {{1000, 562}, {854, 480}, {1600, 900}, {320, 176}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(testing::Message() << z.w << "x" << z.h);
    Pic ours(I420, z.w, z.h), theirs(I420, z.w, z.h);
    ASSERT_EQ(NewScaler()->Process(&frame.rec, &ours.rec), 0u);
    LibyuvScale(frame, theirs, libyuv::kFilterBilinear);
    for (int p = 0; p < 3; ++p) EXPECT_GE(Psnr(ours.Packed(p), theirs.Packed(p)), 40.0) << p;
  }
}

TEST(ScalePaths, Nv12ToPackedXyuv) {
  for (int scale : {1, 2}) {
    Pic s(NV12, 64, 32), t(XYUV, 64 / scale, 32 / scale);
    s.Fill(8);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) s.at(1, 2 * x, y) = 90, s.at(1, 2 * x + 1, y) = 200;
    }
    auto scaler = NewScaler();
    ASSERT_EQ(scaler->Process(&s.rec, &t.rec), 0u);
    for (int y = 0; y < 32 / scale; ++y) {
      for (int x = 0; x < 64 / scale; ++x) {
        const uint8_t* px = t.row(0, y) + 4 * x;
        ASSERT_EQ(px[0], 0);
        if (scale == 1) {
          ASSERT_EQ(px[1], s.at(0, x, y));
        }
        ASSERT_EQ(px[2], 90);
        ASSERT_EQ(px[3], 200);
      }
    }
  }
}

// Whatever the target held before, a fixed ratio writes every sample of its planes: the 3:2
// cases have chroma planes of 23 samples a side, an odd number of 2-sample blocks.
TEST(ScaleFixed, NoSampleLeftUnwritten) {
  struct Case {
    int sw, sh, tw, th;
  } cases[] = {{42, 36, 14, 12},  {64, 48, 16, 12}, {68, 48, 34, 24}, {64, 48, 48, 36},
               {69, 69, 46, 46},  {66, 69, 44, 46}, {128, 96, 16, 12}, {90, 60, 18, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th);
    Pic s(I420, c.sw, c.sh), a(I420, c.tw, c.th), b(I420, c.tw, c.th);
    s.Fill(c.sw);
    a.FillAll(0x00);
    b.FillAll(0xff);
    auto scaler = NewScaler();
    ASSERT_EQ(scaler->Process(&s.rec, &a.rec), 0u);
    ASSERT_EQ(scaler->Process(&s.rec, &b.rec), 0u);
    EXPECT_EQ(a.PackedAll(), b.PackedAll());
  }
}

// On eight cores a 1080p target is cut into bands of an even number of rows, and the bands
// give the bytes of one thread.
TEST(ScaleThreads, EvenRowBands) {
  Pic src(I420, 2400, 1350);
  src.Fill(2);
  Pic banded(I420, 1920, 1080), single(I420, 1920, 1080);
  {
    CoreOverride cores(8);
    auto scaler = NewScaler();
    ASSERT_EQ(scaler->Process(&src.rec, &banded.rec), 0u);
    ASSERT_EQ(scaler->thread_count(), 8);
    int row = 0;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(scaler->band_first_row(i), row);
      if (i < 7) {
        EXPECT_EQ(scaler->band_rows(i) % 2, 0);
      }
      row += scaler->band_rows(i);
    }
    EXPECT_EQ(row, 1080);
  }
  {
    CoreOverride cores(1);
    auto scaler = NewScaler();
    ASSERT_EQ(scaler->Process(&src.rec, &single.rec), 0u);
    ASSERT_EQ(scaler->thread_count(), 1);
  }
  EXPECT_EQ(banded.PackedAll(), single.PackedAll());
}

// Scaling up reads only inside the source planes (they have no margins here): the edge
// outputs repeat the edge samples, so a flat picture stays flat.
TEST(ScaleEdges, UpscaleStaysInsideThePicture) {
  for (uint32_t f : {I420, BGRX32, I444}) {
    SCOPED_TRACE(f);
    Pic s(f, 16, 12), t(f, 70, 50);
    s.FillAll(200);
    ASSERT_EQ(NewScaler()->Process(&s.rec, &t.rec), 0u);
    for (int p = 0; p < t.planes(); ++p) {
      for (uint8_t v : t.Packed(p)) ASSERT_GE(v, 199);
    }
  }
  Pic s(NV12, 16, 12), t(XYUV, 70, 50);
  s.FillAll(100);
  ASSERT_EQ(NewScaler()->Process(&s.rec, &t.rec), 0u);
  // A region in the middle of a bigger target: only the region is written.
  Pic big(I420, 64, 48);
  big.FillAll(7);
  big.SetRegion(16, 8, 32, 24);
  Pic small(I420, 16, 12);
  small.FillAll(50);
  ASSERT_EQ(NewScaler()->Process(&small.rec, &big.rec), 0u);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 16 && x < 48 && y >= 8 && y < 32;
      ASSERT_EQ(big.at(0, x, y), inside ? 50 : 7) << x << "," << y;
    }
  }
}

TEST(ScaleRefusals, Codes) {
  auto scaler = NewScaler();
  Pic a(I420, 32, 32), b(I420, 16, 16), n(NV12, 32, 32), n2(NV12, 16, 16), x(XYUV, 16, 16);
  b.SetRegion(0, 0, 0, 16);
  EXPECT_EQ(scaler->Process(&a.rec, &b.rec), 0xff3dffbdu);
  b.SetRegion(2, 0, 16, 16);  // past the right edge
  EXPECT_EQ(scaler->Process(&a.rec, &b.rec), 0xff3dffbdu);
  b.SetRegion(-2, 0, 8, 8);
  EXPECT_EQ(scaler->Process(&a.rec, &b.rec), 0xff3dffbdu);
  b.SetRegion(0, 0, 16, 16);
  a.rec.regionY = 0x7ffffff8;
  EXPECT_EQ(scaler->Process(&a.rec, &b.rec), 0xff3dffbdu);
  a.rec.regionY = 0;
  EXPECT_EQ(scaler->Process(&a.rec, &n2.rec), 0xff36ffbdu);
  EXPECT_EQ(scaler->Process(&n.rec, &n2.rec), 0xff36ffbdu);  // NV12 only to XYUV
  EXPECT_EQ(scaler->Process(&n.rec, &x.rec), 0u);
  Pic y1(YUY2, 32, 32), y2(YUY2, 16, 16);
  EXPECT_EQ(scaler->Process(&y1.rec, &y2.rec), 0xfedfffffu);
  b.rec.plane[2] = nullptr;
  EXPECT_EQ(scaler->Process(&a.rec, &b.rec), 0xff3cffbfu);
  int v = 0;
  EXPECT_EQ(scaler->SetParam(0x70001, nullptr), 0xff5bffbfu);
  EXPECT_EQ(scaler->SetParam(0x70002, &v), 0xff4effbbu);
  EXPECT_EQ(NewScaler(0)->ratio_mask(), 0xffffffffu);
  EXPECT_EQ(NewScaler(0x2)->ratio_mask(), 0x7fu);
  EXPECT_EQ(NewScaler(0x80)->ratio_mask(), 0x7fu);
}

}  // namespace

// Rectangle arithmetic on its edge cases; copies, conversions and rotations byte for byte
// against libyuv on random sizes and strides; the bilinear scaler against its formula and, by
// PSNR, against libyuv's bilinear filter.
#include "media/engine/pixel_routines.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <random>
#include <vector>

#include "media/base/ports.h"

namespace Pelam {
namespace pixel_routines_test_cases {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low 8 bits of each draw. The callers seed their generators with constants, so a
// failing size comes up again on the next run.
Bytes Random(size_t n, std::mt19937& rng) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// ---- rectangles ----

TEST(PixelRects, ClampRectIntoMovesByTheLeastDistance) {
  // A point, and where the rectangle 0, 0, 100, 50 must move to contain it. x = 250 lies 150 past
  // the right edge, so the rectangle shifts by 150, while y = 20 is inside and moves nothing. The
  // point -10, 60 shifts it by -10 and 10.
  struct Case {
    PelamPoint p;
    PelamRect want;
  } cases[] = {
      {{250, 20}, {150, 0, 100, 50}},
      {{-10, 60}, {-10, 10, 100, 50}},
      {{50, 25}, {0, 0, 100, 50}},    // inside
      {{100, 50}, {0, 0, 100, 50}},   // on the far edges: edges included
  };
  for (const auto& c : cases) {
    PelamRect r{0, 0, 100, 50};
    ClampRectInto(r, c.p, &r);  // in and out the same object
    EXPECT_EQ(r, c.want) << c.p.x << "," << c.p.y;
  }
}

TEST(PixelRects, ClampPointCenterAndPlace) {
  PelamPoint p;
  ClampPointInto(&p, PelamPoint{-5, 300}, PelamRect{0, 0, 100, 200});
  EXPECT_EQ(p.x, 0);
  // The far edge itself is allowed: 300 stops at 200, not at 199.
  EXPECT_EQ(p.y, 200);

  // Each axis is handled on its own. A rectangle that fits is pushed inside: x = 90 with width 20
  // becomes 80. One that is too wide is centred: (100 - 130) / 2 = -15.
  struct Case {
    PelamRect b, want;
  } centre[] = {
      {{90, -5, 20, 20}, {80, 0, 20, 20}},
      {{0, 0, 130, 20}, {-15, 0, 130, 20}},
      {{-7, 30, 103, 20}, {-1, 30, 103, 20}},  // (100 - 103) / 2 truncates toward zero
  };
  for (const auto& c : centre) {
    PelamRect out;
    CenterRectInto(PelamRect{0, 0, 100, 100}, c.b, &out);
    EXPECT_EQ(out, c.want);
  }
  PelamRect out;
  // Horizontally, 20 is pulled back to 0 so that no strip of A shows on the left. Vertically, 40
  // can't cover 100, so it is centred: (100 - 40) / 2 = 30.
  PlaceRectOver(PelamRect{0, 0, 100, 100}, PelamRect{20, -50, 150, 40}, &out);  // wider: covers A
  EXPECT_EQ(out, (PelamRect{0, 30, 150, 40}));
  // A stays covered while x is between 100 - 150 = -50 and 0, so -80 stops at -50.
  PlaceRectOver(PelamRect{0, 0, 100, 100}, PelamRect{-80, 0, 150, 20}, &out);
  EXPECT_EQ(out.x, -50);
}

TEST(PixelRects, InsideIntersectAndSmallOnes) {
  const PelamRect r{10, 10, 20, 20};
  // Unlike the clamps, which accept a point on the edge, this test counts the left, top and right
  // edges as outside.
  EXPECT_FALSE(IsPointInsideRect(r, PelamPoint{10, 15}));  // left edge
  EXPECT_FALSE(IsPointInsideRect(r, PelamPoint{15, 10}));  // top edge
  EXPECT_FALSE(IsPointInsideRect(r, PelamPoint{30, 15}));  // right edge
  EXPECT_TRUE(IsPointInsideRect(r, PelamPoint{11, 29}));

  PelamRect out{7, 7, 7, 7};
  // Rectangles that share only an edge do not intersect, and the output keeps its 7s on failure.
  EXPECT_FALSE(IntersectRect(PelamRect{0, 0, 10, 10}, PelamRect{10, 0, 10, 10}, &out));  // touching
  EXPECT_EQ(out, (PelamRect{7, 7, 7, 7}));
  // x overlaps from 5 to 10 and y from 0 to 5, hence 5, 0, 5, 5.
  EXPECT_TRUE(IntersectRect(PelamRect{0, 0, 10, 10}, PelamRect{5, -5, 10, 10}, &out));
  EXPECT_EQ(out, (PelamRect{5, 0, 5, 5}));

  PelamRect a{10, 20, 30, 40};
  // Grows on both sides, so the width gains 2 x 2 and the height 2 x 3, while the corner moves by
  // -2 and -3.
  InflateRect(&a, 2, 3);
  EXPECT_EQ(a, (PelamRect{8, 17, 34, 46}));
  // Results are truncated: 17 x 1.5 = 25.5 becomes 25.
  ScaleRect(&a, 0.5f, 1.5f);
  EXPECT_EQ(a, (PelamRect{4, 25, 17, 69}));
  TransposeRect(&a);
  EXPECT_EQ(a, (PelamRect{25, 4, 69, 17}));
  PelamPoint p{1, 2};
  OffsetPoint(&p, -3, 4);
  EXPECT_EQ(p.x, -2);
  EXPECT_EQ(p.y, 6);
  // Saturating truncation of values out of the 32-bit range.
  EXPECT_EQ(TruncSat(1e20), INT32_MAX);
  // A plain cast of a double outside the int range, or of a NaN, is undefined in C++, so such
  // values need defined results of their own: the nearest limit, and 0 for NaN.
  EXPECT_EQ(TruncSat(-1e20), INT32_MIN);
  EXPECT_EQ(TruncSat(std::nan("")), 0);
  EXPECT_EQ(TruncSat(-2.9), -2);
}

TEST(PixelRects, ClipRectMappedKeepsTheDestinationProportional) {
  // The clip cuts 50 of the 100 source columns on the left. The destination loses the same half of
  // its 200 columns, so it starts at 100 and is 100 wide.
  PelamRect s{-50, 0, 100, 100}, d{0, 0, 200, 200};
  ASSERT_TRUE(ClipRectMapped(&s, PelamRect{0, 0, 200, 200}, &d));
  EXPECT_EQ(s, (PelamRect{0, 0, 50, 100}));
  EXPECT_EQ(d, (PelamRect{100, 0, 100, 200}));

  PelamRect s2{300, 0, 10, 10}, d2{1, 2, 3, 4};
  // Nothing of the source is left, so the call returns false and both rectangles must stay as they
  // were.
  EXPECT_FALSE(ClipRectMapped(&s2, PelamRect{0, 0, 200, 200}, &d2));
  EXPECT_EQ(s2, (PelamRect{300, 0, 10, 10}));
  EXPECT_EQ(d2, (PelamRect{1, 2, 3, 4}));
}

// ---- copies against libyuv ----

struct Geometry {
  int w, h, srcStride, dstStride;
};

// Strides and pixel sizes are in bytes. Widths of 1 to 67 and heights of 1 to 23 include tiny and
// odd sizes, where a loop that takes several pixels at a time has a remainder. Up to 8 bytes of
// row padding let rows start at unaligned addresses.
Geometry RandomGeometry(std::mt19937& rng, int srcBpp, int dstBpp) {
  Geometry g;
  g.w = 1 + int(rng() % 67);
  g.h = 1 + int(rng() % 23);
  g.srcStride = g.w * srcBpp + int(rng() % 9);
  g.dstStride = g.w * dstBpp + int(rng() % 9);
  return g;
}

TEST(PixelCopies, ConversionsMatchLibyuv) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    {
      const Geometry g = RandomGeometry(rng, 4, 3);
      const Bytes src = Random(size_t(g.srcStride) * g.h, rng);
      // All buffers start with the same filler and are compared whole, so a write into the row
      // padding shows up too.
      Bytes ours(size_t(g.dstStride) * g.h, 0x5A), theirs = ours, ours2 = ours, theirs2 = ours;
      // Note the order of arguments: our routines take the height first and the width last, while
      // libyuv takes the width and then the height at the end.
      Convert32To24(g.h, src.data(), g.srcStride, ours.data(), g.dstStride, g.w);
      libyuv::ARGBToRGB24(src.data(), g.srcStride, theirs.data(), g.dstStride, g.w, g.h);
      EXPECT_EQ(ours, theirs) << "Convert32To24 " << g.w << "x" << g.h;
      Convert32To24Swap(g.h, src.data(), g.srcStride, ours2.data(), g.dstStride, g.w);
      // libyuv names formats by their little-endian word: ARGB lies in memory as B, G, R, A, RGB24
      // as B, G, R and RAW as R, G, B. RAW is therefore the counterpart of the swapping routine.
      libyuv::ARGBToRAW(src.data(), g.srcStride, theirs2.data(), g.dstStride, g.w, g.h);
      EXPECT_EQ(ours2, theirs2) << "Convert32To24Swap";
    }
    {
      const Geometry g = RandomGeometry(rng, 4, 4);
      const Bytes src = Random(size_t(g.srcStride) * g.h, rng);
      Bytes ours(size_t(g.dstStride) * g.h, 0x5A), theirs = ours;
      SwapRB32(g.h, src.data(), g.srcStride, ours.data(), g.dstStride, g.w);
      libyuv::ARGBToABGR(src.data(), g.srcStride, theirs.data(), g.dstStride, g.w, g.h);
      EXPECT_EQ(ours, theirs) << "SwapRB32";
    }
    {
      const Geometry g = RandomGeometry(rng, 3, 4);
      const Bytes src = Random(size_t(g.srcStride) * g.h, rng);
      Bytes ours(size_t(g.dstStride) * g.h, 0x5A), theirs = ours;
      Convert24To32(g.h, src.data(), g.srcStride, ours.data(), g.dstStride, g.w);
      libyuv::RGB24ToARGB(src.data(), g.srcStride, theirs.data(), g.dstStride, g.w, g.h);
      // Compared pixel by pixel because byte 3 differs by design: libyuv writes an opaque 255
      // there, ours writes 0.
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
          const size_t i = size_t(y) * g.dstStride + size_t(x) * 4;
          ASSERT_EQ(0, std::memcmp(&ours[i], &theirs[i], 3)) << "Convert24To32 bytes 0-2";
          ASSERT_EQ(ours[i + 3], 0) << "Convert24To32 byte 3";
        }
    }
  }
}

TEST(PixelCopies, RotateCopy32MatchesLibyuv) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    Geometry g = RandomGeometry(rng, 4, 4);
    g.srcStride = g.w * 4 + 4 * int(rng() % 3);  // libyuv turns whole pixels only
    const Bytes src = Random(size_t(g.srcStride) * g.h, rng);
    for (int angle : {0, 90, 180, 270}) {
      const bool turn = angle == 90 || angle == 270;
      // A quarter turn swaps width and height: 5 x 3 becomes 3 x 5. The destination stride has one
      // spare pixel, so for that picture it is 3 x 4 + 4 = 16 bytes.
      const int ow = turn ? g.h : g.w, oh = turn ? g.w : g.h, dstStride = ow * 4 + 4;
      Bytes ours(size_t(dstStride) * oh, 0x33), theirs = ours;
      RotateCopy32(src.data(), g.w, angle, g.srcStride, g.h, ours.data(), dstStride, ow, oh);
      // libyuv's rotation modes have the degrees as their values, so the angle can be cast
      // directly.
      ASSERT_EQ(0, libyuv::ARGBRotate(src.data(), g.srcStride, theirs.data(), dstStride, g.w, g.h,
                                      static_cast<libyuv::RotationMode>(angle)));
      EXPECT_EQ(ours, theirs) << "angle " << angle << " " << g.w << "x" << g.h;
    }
  }
}

TEST(PixelCopies, RotateSmallPicturesAndOtherAngles) {
  // [A B] turned by 90 is A above B; by 270 B above A.
  const uint32_t a = 0x11223344, b = 0xAABBCCDD;
  const uint32_t src[2] = {a, b};
  uint32_t out[2] = {};
  RotateCopy32(reinterpret_cast<const uint8_t*>(src), 2, 90, 8, 1, reinterpret_cast<uint8_t*>(out), 4, 1, 2);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  RotateCopy32(reinterpret_cast<const uint8_t*>(src), 2, 270, 8, 1, reinterpret_cast<uint8_t*>(out), 4, 1, 2);
  EXPECT_EQ(out[0], b);
  EXPECT_EQ(out[1], a);
  uint32_t untouched[2] = {1, 2};
  // 45 is not a quarter turn, so nothing may be written and the marks 1 and 2 survive.
  RotateCopy32(reinterpret_cast<const uint8_t*>(src), 2, 45, 8, 1, reinterpret_cast<uint8_t*>(untouched), 4, 1, 2);
  EXPECT_EQ(untouched[0], 1u);
  // 24-bit: 180 reverses rows and pixels.
  const uint8_t s24[2 * 6] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t d24[12] = {};
  RotateCopy24(s24, 2, 180, 6, 2, d24, 6, 2, 2);
  // The pixels are reversed but not the bytes within them: the last pixel 10, 11, 12 comes first,
  // still in that order.
  const uint8_t want[12] = {10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(d24, want, 12));
}

TEST(PixelCopies, PlaneCopiesFillsAndSwaps) {
  // A 4:2:0 copy touches w x h luma and (w/2) x (h/2) of each chroma plane, nothing more.
  std::mt19937 rng(3);
  // Odd on purpose: halves round down, so 7 x 5 has 3 x 2 chroma samples.
  const int w = 7, h = 5;
  const Bytes y = Random(16 * 5, rng), u = Random(8 * 2, rng), v = Random(8 * 2, rng);
  // 0xEE marks the bytes that must not be touched; the destination strides leave 3 spare luma
  // bytes and 1 spare chroma byte in each row.
  Bytes dy(10 * 5, 0xEE), du(4 * 2, 0xEE), dv(4 * 2, 0xEE);
  CopyPlanes3(dy.data(), y.data(), u.data(), v.data(), 16, 8, 8, du.data(), dv.data(), 10, 4, 4, w, h);
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(0, std::memcmp(&dy[r * 10], &y[r * 16], w));
    EXPECT_EQ(dy[r * 10 + w], 0xEE);
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(0, std::memcmp(&du[r * 4], &u[r * 8], 3));
    // Rounding the chroma width up to 4 would overwrite this byte.
    EXPECT_EQ(du[r * 4 + 3], 0xEE);
    EXPECT_EQ(0, std::memcmp(&dv[r * 4], &v[r * 8], 3));
  }
  Bytes yb(8 * 4, 9), ub(4 * 2, 9), vb(4 * 2, 9);
  FillI420Black(yb.data(), 8, ub.data(), 4, vb.data(), 4, 6, 3);
  // Row 2, column 5 is the last pixel of the 6 x 3 area; column 6 is already padding and keeps its
  // 9. Black here means luma 0 with chroma 128.
  EXPECT_EQ(yb[2 * 8 + 5], 0);
  EXPECT_EQ(yb[2 * 8 + 6], 9);
  EXPECT_EQ(ub[0 * 4 + 2], 128);
  EXPECT_EQ(ub[1 * 4 + 0], 9);  // height 3 gives one chroma row
  Bytes px(2 * 12, 0);
  Fill32(2, px.data(), 12, 2, 1, 2, 3, 4);
  // Row 1, pixel 1, byte 3: the four values go to bytes 0 to 3 in the order given. Two pixels take
  // 8 of the 12 bytes in a row, so byte 8 below is padding and stays 0.
  EXPECT_EQ(px[12 + 4 + 3], 4);
  EXPECT_EQ(px[8], 0);
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  uint8_t sw[6];
  SwapRB24(1, rgb, 6, sw, 6, 2);
  // Bytes 0 and 2 of each pixel change places, which turns 1 to 6 into 3, 2, 1, 6, 5, 4.
  EXPECT_EQ(sw[0], 3);
  EXPECT_EQ(sw[5], 4);
  uint8_t c32[8];
  Convert24To32Swap(1, rgb, 6, c32, 8, 2);
  EXPECT_EQ(c32[0], 3);
  EXPECT_EQ(c32[3], 0);
}

// ---- blends ----

TEST(PixelBlend, AlphaZeroKeepsAndOpaqueGives254) {
  const uint8_t src[2 * 4] = {255, 255, 255, 0, 255, 255, 255, 255};
  // A 3-pixel 24-bit bitmap row is 12 bytes (9 rounded up to 4).
  uint8_t dst[12];
  std::memset(dst, 100, sizeof dst);
  // The two source pixels land on the second and third pixel of the row: dst[3] begins the one
  // under alpha 0, dst[6] the one under alpha 255, and dst[0] lies to the left of the blend.
  BlendBgraOverBgr24(1, 3, src, 2, 0, 0, 2, 1, dst, 0);
  EXPECT_EQ(dst[3], 100);  // alpha 0: untouched
  EXPECT_EQ(dst[6], 254);  // (100 x 0 >> 8) + 255 x 255 / 256
  EXPECT_EQ(dst[0], 100);
  // Half alpha, in the formula's integer arithmetic; the 32-bit destination keeps byte 3.
  const uint8_t half[4] = {200, 0, 40, 128};
  uint8_t d32[4] = {50, 60, 70, 9};
  BlendBgraOverBgra(1, 1, half, 1, 0, 0, 1, d32, 0, 0);
  // 127 is 255 - 128, and each product is cut to an integer before the sum. Byte 0 comes to 24 +
  // 100 = 124, byte 1 to 29 + 0 and byte 2 to 34 + 20 = 54.
  EXPECT_EQ(d32[0], ((50 * 127) >> 8) + 200 * 128 / 256);
  EXPECT_EQ(d32[1], ((60 * 127) >> 8));
  EXPECT_EQ(d32[2], ((70 * 127) >> 8) + 40 * 128 / 256);
  EXPECT_EQ(d32[3], 9);
}

TEST(PixelBlend, SecondRowOfA24BitBitmapUsesItsPaddedStride) {
  const uint8_t src[4] = {10, 20, 30, 255};
  uint8_t dst[2 * 8];  // width 2: 6 bytes rounded up to 8
  std::memset(dst, 0, sizeof dst);
  BlendBgraOverBgr24(1, 2, src, 1, 0, 0, 1, 1, dst, 1);
  // Row 1 starts at byte 8, and its second pixel 3 bytes later. With an unpadded stride of 6 the
  // pixel would land at byte 9 instead. The value 10 comes out as 2550 / 256 = 9.
  EXPECT_EQ(dst[8 + 3], 10 * 255 / 256);
  EXPECT_EQ(dst[8 + 5], 30 * 255 / 256);
}

// ---- edge-extending copies ----

TEST(PixelPadded, CopyRowsPadRightExample) {
  const uint8_t src[2 * 3] = {1, 2, 3, 4, 5, 6};
  uint8_t dst[3 * 5];
  std::memset(dst, 0xEE, sizeof dst);
  // Two rows of 3 become three rows of 5. The last sample of a row is repeated twice to the right,
  // then the last padded row is repeated once below, so the corner takes the value 6 as well.
  CopyRowsPadRight(2, dst, 3, src, 3, 5, 2, 1);
  const uint8_t want[15] = {1, 2, 3, 3, 3, 4, 5, 6, 6, 6, 4, 5, 6, 6, 6};
  EXPECT_EQ(0, std::memcmp(dst, want, 15));
  uint8_t none = 0x77;
  // With no source rows there is nothing to repeat below, so even the requested bottom row is left
  // out. The one-byte buffer would show any write.
  CopyRowsPadRight(0, &none, 3, src, 3, 5, 2, 1);
  EXPECT_EQ(none, 0x77);
}

TEST(PixelPadded, ChromaUvAndPacked422) {
  // 4:2:0 chroma of a 4x4 picture padded by 2 right and 2 below (luma units).
  const uint8_t u[2 * 2] = {1, 2, 3, 4};
  uint8_t du[3 * 3];
  std::memset(du, 0, sizeof du);
  // The sizes are halved inside: 2 x 2 samples plus one column and one row of padding fill the 3 x
  // 3 target.
  CopyHalfRowsPadRight(u, 4, 2, du, 3, 4, 2, 2);
  const uint8_t wu[9] = {1, 2, 2, 3, 4, 4, 3, 4, 4};
  EXPECT_EQ(0, std::memcmp(du, wu, 9));
  // NV12 chroma: the last U, V pair repeats.
  const uint8_t uv[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t duv[3 * 6];
  std::memset(duv, 0, sizeof duv);
  // A pad of 2 luma columns is one U, V pair. Repeating the last byte alone would give 4, 4 where
  // 3, 4 is needed.
  CopyUvRowsPadRight(4, 4, uv, 4, duv, 6, 2, 2);
  const uint8_t wuv[18] = {1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 7, 8, 5, 6, 7, 8, 7, 8};
  EXPECT_EQ(0, std::memcmp(duv, wuv, 18));
  // YUY2: the pad repeats the last luma sample in both luma positions.
  const uint8_t yuy2[8] = {10, 20, 30, 40, 50, 60, 70, 80};  // two pixel pairs
  uint8_t dp[2 * 12];
  std::memset(dp, 0, sizeof dp);
  CopyRows16PadRight(1, 4, yuy2, 8, dp, 12, 2, 1);
  // The bytes run Y, U, Y, V, so in the last pair 50, 60, 70, 80 the last luma is 70. The pad is
  // 70, 60, 70, 80 and not a plain copy of that pair.
  const uint8_t wp[12] = {10, 20, 30, 40, 50, 60, 70, 80, 70, 60, 70, 80};
  EXPECT_EQ(0, std::memcmp(dp, wp, 12));
  EXPECT_EQ(0, std::memcmp(dp + 12, wp, 12));
  // The whole-picture forms run the plane routines.
  std::mt19937 rng(5);
  const Bytes y = Random(4 * 4, rng);
  Bytes dy(6 * 6), dU(3 * 3), dV(3 * 3);
  // u serves as both chroma sources, so the V plane can be checked against the result worked out
  // for U above.
  CopyI420Padded(y.data(), u, u, 4, 2, 2, dy.data(), dU.data(), dV.data(), 6, 3, 3, 4, 4, 2, 2);
  // The bottom right corner of the 6 x 6 result repeats the last sample of the 4 x 4 source.
  EXPECT_EQ(dy[5 * 6 + 5], y[3 * 4 + 3]);
  EXPECT_EQ(0, std::memcmp(dV.data(), wu, 9));
  Bytes ny(6 * 6), nuv(3 * 6);
  CopyNv12Padded(y.data(), uv, 4, 4, ny.data(), nuv.data(), 6, 6, 4, 4, 2, 2);
  EXPECT_EQ(0, std::memcmp(nuv.data(), wuv, 18));
}

// ---- bilinear scaling ----

// The scaler's formula, written out: positions in double precision, 11-bit weights, a
// position below 0 counting as 0, the last column and row repeated.
Bytes ReferenceBilinear(const Bytes& src, int sw, int sh, int dw, int dh) {
  Bytes out(size_t(dw) * dh * 4);
  // Maps the centre of output pixel i to a source position, split into an index and a weight of 0
  // to 2047. From 2 to 4 pixels, i = 0 gives -0.25, raised to 0; i = 1 gives 0.25, so index 0 and
  // weight 512; i = 3 gives 1.25, so index 1 and weight 512.
  auto pos = [](int i, int s, int d, int* p0, int* f) {
    double v = (i + 0.5) * s / d - 0.5;
    if (v < 0) v = 0;
    *p0 = int(std::trunc(v));
    *f = int(std::trunc((v - *p0) * 2048));
  };
  for (int j = 0; j < dh; ++j) {
    int y0, fy;
    pos(j, sh, dh, &y0, &fy);
    // -1 marks that there is no row below; the bottom term then reuses the top one. For columns
    // the same is done by letting x1 equal x0, so neither reads past the picture.
    const int y1 = y0 + 1 < sh ? y0 + 1 : -1;
    for (int i = 0; i < dw; ++i) {
      int x0, fx;
      pos(i, sw, dw, &x0, &fx);
      const int x1 = x0 + 1 < sw ? x0 + 1 : x0;
      for (int b = 0; b < 4; ++b) {
        auto p = [&](int x, int y) { return int64_t(src[(size_t(y) * sw + x) * 4 + b]); };
        const int64_t top = p(x0, y0) * (2048 - fx) + p(x1, y0) * fx;
        const int64_t bottom = y1 < 0 ? top : p(x0, y1) * (2048 - fx) + p(x1, y1) * fx;
        // The weights add up to 2048 on each axis and 2048 x 2048 is 2 to the power 22, so the
        // shift brings the sum back to 0 to 255. It rounds down.
        out[(size_t(j) * dw + i) * 4 + b] = uint8_t((top * (2048 - fy) + bottom * fy) >> 22);
      }
    }
  }
  return out;
}

TEST(PixelScale, BilinearIsTheFormulaToTheByte) {
  std::mt19937 rng(21);
  for (int round = 0; round < 40; ++round) {
    // Sizes start at 1 and the target may be smaller or larger on either axis, so shrinking,
    // enlarging and single-pixel sources all fall in the range. Strides are tight because the
    // reference has no notion of padding.
    const int sw = 1 + int(rng() % 40), sh = 1 + int(rng() % 40);
    const int dw = 1 + int(rng() % 80), dh = 1 + int(rng() % 80);
    const Bytes src = Random(size_t(sw) * sh * 4, rng);
    Bytes ours(size_t(dw) * dh * 4);
    ScaleBilinear32(src.data(), sw * 4, sw, sh, ours.data(), dw * 4, dw, dh);
    EXPECT_EQ(ours, ReferenceBilinear(src, sw, sh, dw, dh)) << sw << "x" << sh << " -> " << dw << "x" << dh;
  }
}

TEST(PixelScale, CornersKeptNoWrapEqualSizesCopy) {
  const uint8_t src[2 * 2 * 4] = {255, 0, 10, 255, 0, 255, 20, 255, 7, 8, 30, 255, 250, 251, 40, 255};
  uint8_t dst[4 * 4 * 4];
  // From 2 to 4 pixels the first position falls below 0 and counts as 0, and the last is 1.25,
  // where the last column is blended with itself. The four corners therefore equal the source
  // corners exactly.
  ScaleBilinear32(src, 8, 2, 2, dst, 16, 4, 4);
  EXPECT_EQ(0, std::memcmp(dst, src, 4));                      // top left
  EXPECT_EQ(0, std::memcmp(dst + 12, src + 4, 4));             // top right
  EXPECT_EQ(0, std::memcmp(dst + 3 * 16, src + 8, 4));         // bottom left
  EXPECT_EQ(0, std::memcmp(dst + 3 * 16 + 12, src + 12, 4));   // bottom right
  for (int i = 0; i < 64; i += 4) EXPECT_EQ(dst[i + 3], 255);  // never wraps past 255
  uint8_t same[2 * 2 * 4];
  // With equal sizes each position is a whole number with weight 0, so the scaler must act as a
  // copy.
  ScaleBilinear32(src, 8, 2, 2, same, 8, 2, 2);
  EXPECT_EQ(0, std::memcmp(same, src, sizeof src));
}

// Both buffers must have the same size, as b is read over the length of a. The result is 10
// log10(255 x 255 / mean squared error): a difference of 1 in every byte gives about 48.1 dB.
double Psnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  // Identical buffers would mean a division by zero, so a fixed high value stands for them.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

TEST(PixelScale, BilinearCloseToLibyuvOnGradients) {
  const int sw = 160, sh = 120;
  Bytes src(size_t(sw) * sh * 4);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      uint8_t* p = &src[(size_t(y) * sw + x) * 4];
      // Dividing by sw - 1 makes the ramp reach exactly 255 in the last column. Such smooth
      // content changes little between neighbours, so small differences in position or rounding
      // between the two scalers cost few levels.
      p[0] = uint8_t(x * 255 / (sw - 1));
      p[1] = uint8_t(y * 255 / (sh - 1));
      p[2] = uint8_t((x + y) * 255 / (sw + sh - 2));
      // Stays within 1 to 255, so the conversion to a byte never wraps and adds no sharp edge.
      p[3] = uint8_t(128 + 127 * std::sin(x * 0.05) * std::cos(y * 0.04));
    }
  // Doubling, halving, wider but lower, narrower but higher, and one pixel more on each axis.
  const int sizes[][2] = {{320, 240}, {80, 60}, {200, 90}, {97, 211}, {161, 121}};
  for (const auto& s : sizes) {
    Bytes ours(size_t(s[0]) * s[1] * 4), theirs(ours.size());
    ScaleBilinear32(src.data(), sw * 4, sw, sh, ours.data(), s[0] * 4, s[0], s[1]);
    libyuv::ARGBScale(src.data(), sw * 4, sw, sh, theirs.data(), s[0] * 4, s[0], s[1], libyuv::kFilterBilinear);
    const double psnr = Psnr(ours, theirs);
    // 40 dB allows a mean squared error of about 6.5, an error of roughly 2.5 levels per byte.
    EXPECT_GE(psnr, 40.0) << s[0] << "x" << s[1];
    std::printf("bilinear %dx%d -> %dx%d: %.1f dB against libyuv\n", sw, sh, s[0], s[1], psnr);
  }
}

}  // namespace
}  // namespace pixel_routines_test_cases
}  // namespace Pelam

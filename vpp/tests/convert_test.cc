// Colour conversion: values, planning, slicing, range adaption and regions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"
#include "vpp/color_adaption.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCColorAdaption;
using ns_vpp::hvqCColorSpaceCvt;
using vpp_test::CoreOverride;
using vpp_test::Pic;
using Bytes = std::vector<uint8_t>;

// Checks the converter and the colour adaption against fixed expected values: converted samples,
// the plan of stages, refused input, regions, range tags and row slices. The tests call Process on
// picture records that point into Pic buffers, then read what the converter kept from that call,
// such as its stage records, scratch capacity, adaption mode and slice count. Several tests use
// one converter for many calls, so the order of those calls is part of the test. Range mode 1 is
// full range and 0 is limited; a result of 0 means success, and other values tell the refusals
// apart.
std::unique_ptr<hvqCColorSpaceCvt> NewCvt(int range) {
  std::unique_ptr<hvqCColorSpaceCvt> c(hvqCColorSpaceCvt::Create(0));
  int32_t r = range;
  EXPECT_EQ(c->SetParam(0, &r), 0u);
  return c;
}

// One 2 by 2 conversion: the source planes (top-down rows), the range mode (or, for the colour
// adaption, its direction), and the wanted target planes (an empty plane is not checked).
struct ValueCase {
  const char* what;
  uint32_t src_format;
  // One byte vector a plane, in plane order and without padding between rows.
  std::vector<Bytes> src;
  // The table test hands this to parameter 0 of whichever object it creates, so 0 and 1 mean
  // limited and full range for the converter but full-to-limited and limited-to-full for the
  // adaption.
  int range;
  uint32_t dst_format;
  std::vector<Bytes> want;
  bool adaption = false;
};

Bytes Rgb4(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, r, g, b, r, g, b, r, g, b}; }
// A 2 by 2 I420 picture has four luma samples but only one U and one V.
std::vector<Bytes> I420Of(uint8_t y, uint8_t u, uint8_t v) { return {Bytes(4, y), {u}, {v}}; }

// Worked rows: 0,255,255 in full range gives R = 1.402 * 127 = 178, G below 0 and so clamped, and
// B = 1.772 * 127 = 225. The four-pixel row holds red, green, blue and white; each channel sums to
// 510, so the shared chroma is a neutral 128. For RGB565, 238,14,14 becomes the fields 29, 3 and
// 1, which make 0xe861, stored low byte first as 0x61, 0xe8. White 0xffff counts as 248, 252, 248,
// hence luma 250 and not 255.
const ValueCase kValues[] = {
    // YUV to RGB, both ranges.
    {"full white", I420, I420Of(255, 128, 128), 1, RGB24, {Rgb4(255, 255, 255)}},
    {"full 0,255,255", I420, I420Of(0, 255, 255), 1, RGB24, {Rgb4(178, 0, 225)}},
    {"full 128,255,128", I420, I420Of(128, 255, 128), 1, RGB24, {Rgb4(128, 84, 255)}},
    {"full 128,128,255", I420, I420Of(128, 128, 255), 1, RGB24, {Rgb4(255, 38, 128)}},
    {"full red-ish", I420, I420Of(81, 90, 240), 1, RGB24, {Rgb4(238, 14, 14)}},
    {"limited black", I420, I420Of(16, 128, 128), 0, RGB24, {Rgb4(0, 0, 0)}},
    {"limited white", I420, I420Of(235, 128, 128), 0, RGB24, {Rgb4(255, 255, 255)}},
    {"limited red", I420, I420Of(81, 90, 240), 0, RGB24, {Rgb4(254, 0, 0)}},
    {"limited 128,255,128", I420, I420Of(128, 255, 128), 0, RGB24, {Rgb4(130, 81, 255)}},
    // RGB to YUV, chroma from the block sums.
    {"full red", RGB24, {Rgb4(255, 0, 0)}, 1, I420, I420Of(77, 85, 255)},
    {"limited red", RGB24, {Rgb4(255, 0, 0)}, 0, I420, I420Of(82, 90, 240)},
    {"full white", RGB24, {Rgb4(255, 255, 255)}, 1, I420, I420Of(255, 128, 128)},
    {"limited white", RGB24, {Rgb4(255, 255, 255)}, 0, I420, I420Of(235, 128, 128)},
    {"full blue", RGB24, {Rgb4(0, 0, 255)}, 1, I420, I420Of(29, 255, 107)},
    {"full green", RGB24, {Rgb4(0, 255, 0)}, 1, I420, I420Of(149, 43, 21)},
    {"limited blue", RGB24, {Rgb4(0, 0, 255)}, 0, I420, I420Of(41, 240, 110)},
    {"four pixels, one chroma", RGB24,
     {{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}}, 1, I420,
     {{77, 149, 29, 255}, {128}, {128}}},
    // 16-bit layouts: fields count as their top bits; outputs keep the top bits.
    {"RGB565 0xffff", RGB565, {Bytes(8, 0xff)}, 1, I420, {Bytes(4, 250), {}, {}}},
    {"to RGB565", I420, I420Of(81, 90, 240), 1, RGB565, {{0x61, 0xe8, 0x61, 0xe8, 0x61, 0xe8, 0x61, 0xe8}}},
    {"to BGR565", I420, I420Of(81, 90, 240), 1, BGR565, {{0x7d, 0x08, 0x7d, 0x08, 0x7d, 0x08, 0x7d, 0x08}}},
    {"to RGB555", I420, I420Of(81, 90, 240), 1, RGB555, {{0x21, 0x74, 0x21, 0x74, 0x21, 0x74, 0x21, 0x74}}},
    {"to RGB444", I420, I420Of(81, 90, 240), 1, RGB444, {{0x00, 0x0e, 0x00, 0x0e, 0x00, 0x0e, 0x00, 0x0e}}},
    {"to BGR444", I420, I420Of(81, 90, 240), 1, BGR444, {{0x0e, 0x00, 0x0e, 0x00, 0x0e, 0x00, 0x0e, 0x00}}},
    // X bytes are written 0.
    {"BGRX32 X", I420, I420Of(255, 128, 128), 1, BGRX32, {{255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}}},
    {"XRGB32 X", I420, I420Of(81, 90, 240), 1, XRGB32, {{0, 238, 14, 14, 0, 238, 14, 14, 0, 238, 14, 14, 0, 238, 14, 14}}},
    // YUY2 averages the chroma of the row pair, halves rounding up.
    {"YUY2 chroma", YUY2, {{10, 100, 20, 50, 30, 101, 40, 51}}, 1, I420, {{10, 20, 30, 40}, {101}, {51}}},
    {"UYVY order", UYVY, {{100, 10, 50, 20, 100, 30, 50, 40}}, 1, I420, {{10, 20, 30, 40}, {100}, {50}}},
    {"YVYU order", YVYU, {{10, 50, 20, 100, 30, 50, 40, 100}}, 1, I420, {{10, 20, 30, 40}, {100}, {50}}},
    {"I444 chroma halving", I444, {Bytes(4, 9), {1, 2, 3, 4}, {10, 10, 10, 11}}, 1, I420, {Bytes(4, 9), {3}, {10}}},
    {"NV21 split", NV21, {Bytes(4, 9), {7, 5}}, 1, I420, {Bytes(4, 9), {5}, {7}}},
    {"to NV12", I420, I420Of(9, 5, 7), 1, NV12, {Bytes(4, 9), {5, 7}}},
    {"to XYUV", I420, I420Of(9, 5, 7), 1, XYUV, {{0, 9, 5, 7, 0, 9, 5, 7, 0, 9, 5, 7, 0, 9, 5, 7}}},
    // Range adaption (method 13): direction 0 full to limited, 1 limited to full.
    {"luma 0 to limited", I420, I420Of(0, 0, 128), 0, I420, I420Of(16, 16, 128), true},
    {"luma 255 to limited", I420, I420Of(255, 255, 128), 0, I420, I420Of(234, 239, 128), true},
    {"luma 16 to full", I420, I420Of(16, 16, 128), 1, I420, I420Of(0, 0, 128), true},
    {"luma 240 to full", I420, I420Of(240, 239, 128), 1, I420, I420Of(255, 255, 128), true},
    {"luma 235, 15 to full", I420, {{235, 15, 235, 15}, {15}, {240}}, 1, I420, {{255, 0, 255, 0}, {0}, {255}}, true},
};

TEST(ConvertValues, Table) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.what);
    // 2 by 2 is the smallest picture with a whole chroma block, so every 4:2:0 plane holds a full
    // sample. In the I444 row, U 1, 2, 3, 4 averages 2.5 and rounds up to 3, while V 10, 10, 10,
    // 11 averages 10.25 and gives 10.
    Pic s(c.src_format, 2, 2), t(c.dst_format, 2, 2);
    for (size_t p = 0; p < c.src.size(); ++p) s.Load(static_cast<int>(p), c.src[p].data());
    if (c.adaption) {
      std::unique_ptr<hvqCColorAdaption> a(hvqCColorAdaption::Create(0));
      int32_t direction = c.range;
      ASSERT_EQ(a->SetParam(0, &direction), 0u);
      ASSERT_EQ(a->Process(&s.rec, &t.rec), 0u);
    } else {
      auto cvt = NewCvt(c.range);
      ASSERT_EQ(cvt->Process(&s.rec, &t.rec), 0u);
    }
    for (size_t p = 0; p < c.want.size(); ++p) {
      // An empty plane means that its value is not part of the case, as for the chroma of the
      // RGB565 row.
      if (c.want[p].empty()) continue;
      EXPECT_EQ(t.Packed(static_cast<int>(p)), c.want[p]) << "plane " << p;
    }
  }
}

TEST(ConvertValues, RgbpToI444WritesOpaqueIntermediate) {
  auto cvt = NewCvt(1);
  Pic s(RGBP, 4, 2), t(I444, 4, 2);
  s.Fill(3);
  ASSERT_EQ(cvt->Process(&s.rec, &t.rec), 0u);
  // The count is of pictures, not of steps between them: source, intermediate and target make 3,
  // and a direct conversion makes 2.
  ASSERT_EQ(cvt->stage_count(), 3);
  // Stage 0 is the source, so stage 1 is the intermediate picture; the second index is the slice.
  const auto& mid = cvt->stage_record(1, 0);
  EXPECT_EQ(mid.format, static_cast<uint32_t>(RGBX32));
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(mid.plane[0][4 * x], s.at(0, x, 0));
    EXPECT_EQ(mid.plane[0][4 * x + 1], s.at(1, x, 0));
    EXPECT_EQ(mid.plane[0][4 * x + 2], s.at(2, x, 0));
    // The intermediate's fourth byte is 255, unlike the X byte of a 32-bit target, which the value
    // table expects to be 0.
    EXPECT_EQ(mid.plane[0][4 * x + 3], 255);
  }
}

// The stage plan: how many steps, through what, and the refused pairs.
TEST(ConvertPlan, Stages) {
  struct Case {
    uint32_t s, t;
    hvq::Result result;
    // 0 leaves the count unchecked. Some refused pairs, such as I420 to I444, still expect 2: the
    // plan has been made by the time the conversion is refused.
    int stages;
    // Format of the picture at stage 1 when a pair goes through an intermediate; 0 leaves it
    // unchecked.
    uint32_t middle;
  } cases[] = {
      {YUY2, BGRX32, 0, 3, I420},     {NV12, I420, 0, 2, 0},          {I420, I444, 0xf93effffu, 2, 0},
      {I444, NV12, 0xfbc3ffffu, 0, 0}, {YUY2, NV12, 0, 3, I420},       {RGBP, I444, 0, 3, RGBX32},
      {I444, RGBP, 0, 3, RGBX32},     {NV21, RGBP, 0, 2, 0},          {UYVY, RGBP, 0, 3, I420},
      {BGRX32, RGB24, 0xfbb6ffffu, 0, 0}, {XRGB32, RGBP, 0xfad1ffffu, 2, 0},
      {BGR24, I444, 0xfaa8ffffu, 2, 0}, {XYUV, I420, 0xf967ffffu, 2, 0}, {I420, I422, 0xfc86ffffu, 0, 0},
      {I420, 14, 0xfc65ffffu, 0, 0},  {0x4000, I420, 0xfc5effffu, 0, 0}, {RGBP, YUY2, 0, 3, I420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << " -> " << c.t);
    auto cvt = NewCvt(1);
    Pic a(c.s, 8, 4), b(c.t, 8, 4);
    a.Fill(1);
    // Gives a picture without a plane 0 a pointer, so that the format decides the result and not
    // the check for null planes.
    if (a.rec.plane[0] == nullptr) a.rec.plane[0] = a.buf[0].data();
    EXPECT_EQ(cvt->Process(&a.rec, &b.rec), c.result);
    if (c.stages != 0) {
      EXPECT_EQ(cvt->stage_count(), c.stages);
    }
    if (c.middle != 0) {
      EXPECT_EQ(cvt->stage_record(1, 0).format, c.middle);
    }
  }
}

// The scratch buffer holds the intermediate pictures and only grows.
TEST(ConvertPlan, ScratchOnlyGrows) {
  // One converter serves all the runs below; a new one for each would start without scratch and
  // show nothing about growth.
  auto cvt = NewCvt(1);
  const auto run = [&](uint32_t sf, uint32_t tf, int w, int h) {
    Pic a(sf, w, h), b(tf, w, h);
    a.Fill(w);
    EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0u);
    return cvt->scratch_capacity();
  };
  EXPECT_EQ(run(I420, BGRX32, 64, 48), 0);                 // direct: no scratch
  // 3 * 64 * 48 = 9216 bytes, which is three bytes a pixel although the I420 picture itself fills
  // only one and a half.
  EXPECT_EQ(run(YUY2, BGRX32, 64, 48), 3 * 64 * 48);       // intermediate I420
  EXPECT_EQ(run(YUY2, BGRX32, 16, 16), 3 * 64 * 48);       // a smaller need reuses it
  EXPECT_EQ(run(UYVY, RGBP, 64, 48), (3 + 4) * 64 * 48);   // I420 and 4-byte parts
  // This direct conversion needs no scratch, yet the 21504 bytes from the run before are kept.
  EXPECT_EQ(run(I420, BGRX32, 64, 48), (3 + 4) * 64 * 48);
}

TEST(ConvertPlan, Refusals) {
  auto cvt = NewCvt(1);
  Pic a(I420, 64, 64), b(I420, 64, 64);
  // Both regions have the same odd width, so the size comparison cannot be what refuses them.
  a.SetRegion(0, 0, 63, 64);
  b.SetRegion(0, 0, 63, 64);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfdaeffbdu);
  a.SetRegion(0, 0, -2, 64);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfdaeffbdu);
  // The sizes are even and in bounds but differ in height, 32 against 30, which has its own result
  // code.
  a.SetRegion(0, 0, 32, 32);
  b.SetRegion(0, 0, 32, 30);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfda9ffbdu);
  b.SetRegion(0, 0, 0, 30);
  // The sizes still differ here, so an empty target must be recognised before the sizes are
  // compared.
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0u);  // an empty target: nothing to do
  // 34 + 32 = 66 passes the right edge at 64. Source and target have separate codes for a region
  // outside the picture, and a negative origin gives the same code as an end past the edge.
  b.SetRegion(34, 0, 32, 32);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfd9dffbdu);
  b.SetRegion(0, 0, 32, 32);
  a.SetRegion(-2, 0, 32, 32);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfda3ffbdu);
  a.SetRegion(0, 0, 32, 32);
  b.SetRegion(0, -2, 32, 32);
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfd9dffbdu);
  b.SetRegion(0, 0, 32, 32);
  // 0x7ffffff0 + 32 is 2147483664, above the 32-bit maximum of 2147483647. Wrapped, it would be
  // negative and pass a plain comparison with the width.
  a.rec.regionX = 0x7ffffff0;  // the end would wrap in 32 bits
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfda3ffbdu);
  // The regions must be valid again, or their refusal would hide the null plane checks that
  // follow.
  a.rec.regionX = 0;
  uint8_t* plane = a.rec.plane[0];
  a.rec.plane[0] = nullptr;
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfdb8ffbfu);
  a.rec.plane[0] = plane;
  b.rec.plane[2] = nullptr;
  EXPECT_EQ(cvt->Process(&a.rec, &b.rec), 0xfdb3ffbfu);
  int32_t two = 2, zero = 0;
  EXPECT_EQ(cvt->SetParam(0, &two), 0xfdd7ffbbu);
  // The refused value 2 must leave the earlier mode in place.
  EXPECT_EQ(cvt->range_mode(), 1);
  EXPECT_EQ(cvt->SetParam(0, nullptr), 0xfdf5ffbfu);
  EXPECT_EQ(cvt->SetParam(0x70002, &two), 0xfdd1ffbbu);
  // Parameter 64 sets the number of threads. 0 asks for the automatic choice, the usable cores but
  // at most 8.
  EXPECT_EQ(cvt->SetParam(64, &two), 0u);
  EXPECT_EQ(cvt->configured_threads(), 2);
  EXPECT_EQ(cvt->SetParam(64, &zero), 0u);
  EXPECT_EQ(cvt->configured_threads(), std::min(8, ns_util::GetUsableCoreCount()));
  EXPECT_EQ(cvt->Run(8), 0xfb6effbfu);
}

// Equal-size regions at different origins: the source rectangle lands in the target
// rectangle, and nothing outside it is written (bottom-up pictures included).
TEST(ConvertPlan, Regions) {
  for (bool bottom_up : {false, true}) {
    auto cvt = NewCvt(1);
    Pic a(I420, 64, 48, bottom_up, 8), b(BGRX32, 80, 40, bottom_up, 12), whole(BGRX32, 64, 48);
    a.Fill(9);
    b.FillAll(0xee);
    // Converted while the source region still covers the full picture, so it can serve as the
    // reference for each pixel of the smaller rectangle.
    ASSERT_EQ(cvt->Process(&a.rec, &whole.rec), 0u);
    a.SetRegion(10, 6, 20, 16);
    b.SetRegion(40, 20, 20, 16);
    ASSERT_EQ(cvt->Process(&a.rec, &b.rec), 0u);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 80; ++x) {
        const bool inside = x >= 40 && x < 60 && y >= 20 && y < 36;
        for (int k = 0; k < 4; ++k) {
          // Moves a target position back to the source picture. Target pixel 45,22 comes from
          // column 45 - 40 + 10 = 15 of row 22 - 20 + 6 = 8, so its bytes start at 60. Outside the
          // rectangle the 0xee filling must survive.
          const uint8_t want = inside ? whole.row(0, y - 20 + 6)[4 * (x - 40 + 10) + k] : 0xee;
          ASSERT_EQ(b.row(0, y)[4 * x + k], want) << x << "," << y << " bottom_up " << bottom_up;
        }
      }
    }
  }
}

// A source tagged with the other range goes through the colour adaption.
TEST(ConvertRange, TaggedSource) {
  Pic nv12(NV12, 32, 16), untagged(I420, 32, 16), adapted(I420, 32, 16), direct(I420, 32, 16);
  nv12.Fill(4);
  auto plain = NewCvt(1);
  ASSERT_EQ(plain->Process(&nv12.rec, &untagged.rec), 0u);
  EXPECT_EQ(plain->adaption_mode(), -1);
  std::unique_ptr<hvqCColorAdaption> a(hvqCColorAdaption::Create(0));
  int32_t to_full = 1;
  a->SetParam(0, &to_full);
  // Builds the expected picture in two separate steps, plain conversion and then limited to full,
  // for comparison with the single call on the tagged source.
  ASSERT_EQ(a->Process(&untagged.rec, &adapted.rec), 0u);

  uint8_t block[16] = {};
  // The range tag is the byte at offset 12. The record holds only a pointer to the block, so a
  // later change to the block changes the tag of the next Process.
  block[12] = 1;  // limited
  nv12.rec.paramBlock = block;
  nv12.rec.paramBlockSize = 16;
  auto cvt = NewCvt(1);
  ASSERT_EQ(cvt->Process(&nv12.rec, &direct.rec), 0u);
  // The adaption mode is the direction taken, 1 for limited to full and 0 for full to limited, or
  // -1 when no adaption ran.
  EXPECT_EQ(cvt->adaption_mode(), 1);
  EXPECT_EQ(direct.PackedAll(), adapted.PackedAll());

  Pic nv12_out(NV12, 32, 16);
  // With the tag set, an NV12 target is refused rather than filled with samples of the wrong
  // range.
  EXPECT_EQ(cvt->Process(&nv12.rec, &nv12_out.rec), 0xfcb6ffffu);
  // The same tag in limited mode asks for nothing; a block of 12 bytes carries no tag.
  auto limited = NewCvt(0);
  ASSERT_EQ(limited->Process(&nv12.rec, &direct.rec), 0u);
  EXPECT_EQ(limited->adaption_mode(), -1);
  // Twelve bytes end just before offset 12. The converter that adapted a moment ago must now go
  // back to -1 and give the untagged picture.
  nv12.rec.paramBlockSize = 12;
  ASSERT_EQ(cvt->Process(&nv12.rec, &direct.rec), 0u);
  EXPECT_EQ(cvt->adaption_mode(), -1);
  EXPECT_EQ(direct.PackedAll(), untagged.PackedAll());
  // A full-range tag in limited mode moves to the limited range.
  block[12] = 2;
  nv12.rec.paramBlockSize = 16;
  ASSERT_EQ(limited->Process(&nv12.rec, &direct.rec), 0u);
  EXPECT_EQ(limited->adaption_mode(), 0);
}

TEST(ConvertRange, AdaptionRefusals) {
  std::unique_ptr<hvqCColorAdaption> a(hvqCColorAdaption::Create(0));
  Pic s(I420, 16, 16), t(I420, 16, 16), n(NV12, 16, 16);
  int32_t v = 0;
  EXPECT_EQ(a->SetParam(0, nullptr), 0xffbaffbfu);
  EXPECT_EQ(a->SetParam(0x70001, &v), 0xffb0ffbbu);
  EXPECT_EQ(a->Process(&s.rec, &n.rec), 0xffa1ffffu);
  // The formats agree again, so only the widths, 8 against 16, can cause the refusal.
  t.SetRegion(0, 0, 8, 16);
  EXPECT_EQ(a->Process(&s.rec, &t.rec), 0xffa6ffbdu);
  t.SetRegion(0, 0, 16, 16);
  // The sizes match, but 2 + 16 = 18 lies past the width of 16.
  s.SetRegion(2, 0, 16, 16);  // past the picture's right edge
  EXPECT_EQ(a->Process(&s.rec, &t.rec), 0xffa6ffbdu);
  s.SetRegion(-2, 0, 16, 16);
  // Both regions move together so that their sizes stay equal and the negative origin is what gets
  // refused.
  t.SetRegion(-2, 0, 16, 16);
  EXPECT_EQ(a->Process(&s.rec, &t.rec), 0xffa6ffbdu);
  s.SetRegion(0, 0, 16, 16);
  t.SetRegion(0, 0, 16, 16);
  t.rec.plane[1] = nullptr;
  EXPECT_EQ(a->Process(&s.rec, &t.rec), 0xffa0ffbfu);
}

// On eight cores pictures are cut into even row slices; each gives the bytes of one thread.
TEST(ConvertSlices, CountsAndBytes) {
  // Fixes the core count so that the expected slices do not depend on the machine running the
  // test.
  CoreOverride cores(8);
  // Slices must have an even number of rows: 1080 / 8 = 135 is odd, so that height gets 4 slices
  // of 270, while 720 / 8 = 90 allows all eight. 360 / 4 = 90 would be even too, but the small
  // picture is expected to stay whole.
  struct Case {
    int w, h, slices;
  } cases[] = {{1920, 1080, 4}, {1280, 720, 8}, {640, 360, 1}, {2, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Pic src(YUY2, c.w, c.h), sliced(BGRX32, c.w, c.h), single(BGRX32, c.w, c.h);
    src.Fill(11);
    auto cvt = NewCvt(0);
    // The counters keep running totals, so the test takes the difference around one Process call.
    const int64_t pools_before = ns_util::ThreadMgrsMade();
    const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
    ASSERT_EQ(cvt->Process(&src.rec, &sliced.rec), 0u);
    EXPECT_EQ(cvt->slice_count(), c.slices);
    // Counted at the pool: one job a slice, none for a lone slice (it runs inline).
    EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, c.slices > 1 ? c.slices : 0);
    EXPECT_EQ(ns_util::ThreadMgrsMade() - pools_before, c.slices > 1 ? 1 : 0);
    for (int k = 0; k < c.slices; ++k) {
      EXPECT_EQ(cvt->stage_record(0, k).rows, c.h / c.slices);
      // Slice k starts k whole slices down the source: at 1080 rows, slice 3 begins at row 3 * 270
      // = 810.
      EXPECT_EQ(cvt->stage_record(0, k).plane[0], src.row(0, int64_t{k} * (c.h / c.slices)));
    }
    int32_t one = 1;
    // The same converter now runs with one thread, which gives the unsliced picture to compare
    // with.
    cvt->SetParam(64, &one);
    ASSERT_EQ(cvt->Process(&src.rec, &single.rec), 0u);
    EXPECT_EQ(cvt->slice_count(), 1);
    EXPECT_EQ(sliced.buf[0], single.buf[0]);
  }
}

// An I420 to I420 copy stays on the calling thread whatever the core count: no pool is
// made and no job handed over, and the planes arrive whole.
TEST(ConvertSlices, PlainCopyRunsInline) {
  CoreOverride cores(8);
  // Both heights are cut into slices in the test above, so a single slice here comes from the kind
  // of conversion and not from the picture size.
  for (const int h : {1080, 720}) {
    SCOPED_TRACE(h);
    Pic src(I420, 1920, h), dst(I420, 1920, h);
    src.Fill(23);
    auto cvt = NewCvt(0);
    const int64_t pools_before = ns_util::ThreadMgrsMade();
    const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
    ASSERT_EQ(cvt->Process(&src.rec, &dst.rec), 0u);
    EXPECT_EQ(cvt->slice_count(), 1);
    EXPECT_EQ(ns_util::ThreadJobsHandedOver() - jobs_before, 0);
    EXPECT_EQ(ns_util::ThreadMgrsMade() - pools_before, 0);
    EXPECT_EQ(dst.PackedAll(), src.PackedAll());
  }
}

}  // namespace

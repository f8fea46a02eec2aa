// Sharpening: the coring threshold and gain on crafted spikes, flat pictures, chroma copies by
// format, refusals and the luma-only answer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vpp/sharpen.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCSharpen;
using vpp_test::Pic;

std::unique_ptr<hvqCSharpen> NewSharpen() { return std::unique_ptr<hvqCSharpen>(hvqCSharpen::Create(0)); }

// One sample of a flat 100 raised by k: the blur gives 100 + floor(k / 4), so d = k - floor(k /
// 4): k = 4 gives d = 3 (unchanged), k = 5 d = 4 (+2), k = -7 d = -5 (-3).
TEST(Sharpen, CoringAndGain) {
  struct Case {
    int k, want;
  } cases[] = {{4, 104}, {5, 107}, {-7, 90}, {0, 100}};
  for (const Case& c : cases) {
    Pic s(I420, 32, 16), t(I420, 32, 16);
    s.FillAll(100);
    s.at(0, 10, 8) = static_cast<uint8_t>(100 + c.k);
    ASSERT_EQ(NewSharpen()->Process(&s.rec, &t.rec), 0u);
    EXPECT_EQ(t.at(0, 10, 8), c.want) << c.k;
  }
  // The kernel alone: differences of 3, 4 and -5 against the blurred plane.
  uint8_t blurred[3] = {100, 100, 100};
  const uint8_t src[3] = {103, 104, 95};
  ns_vpp::UnsharpMask(blurred, 3, src, 3, 3, 1, 3u | (64u << 16));
  EXPECT_EQ(blurred[0], 103);
  EXPECT_EQ(blurred[1], 106);
  EXPECT_EQ(blurred[2], 92);
}

TEST(Sharpen, FlatUnchangedAndChromaByFormat) {
  Pic s(I420, 48, 32), t(I420, 48, 32);
  s.FillAll(80);
  s.FillPlane(1, 30);
  s.FillPlane(2, 200);
  ASSERT_EQ(NewSharpen()->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(t.PackedAll(), s.PackedAll());
  Pic n(NV12, 48, 32), m(NV12, 48, 32);
  n.Fill(3);
  ASSERT_EQ(NewSharpen()->Process(&n.rec, &m.rec), 0u);
  EXPECT_EQ(m.Packed(1), n.Packed(1));
  // Edge rows and columns keep the source.
  Pic r(I420, 48, 32), u(I420, 48, 32);
  r.Fill(4);
  ASSERT_EQ(NewSharpen()->Process(&r.rec, &u.rec), 0u);
  for (int x = 0; x < 48; ++x) {
    EXPECT_EQ(u.at(0, x, 0), r.at(0, x, 0));
    EXPECT_EQ(u.at(0, x, 31), r.at(0, x, 31));
  }
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(u.at(0, 0, y), r.at(0, 0, y));
    EXPECT_EQ(u.at(0, 47, y), r.at(0, 47, y));
  }
  // Other formats: chroma untouched.
  Pic a(I420, 48, 32), b(I444, 48, 32);
  a.Fill(5);
  b.FillAll(9);
  ASSERT_EQ(NewSharpen()->Process(&a.rec, &b.rec), 0u);
  EXPECT_EQ(b.Packed(1), std::vector<uint8_t>(b.Packed(1).size(), 9));
}

TEST(Sharpen, RefusalsAndParameters) {
  struct Case {
    const char* what;
    bool on_target;
    int x, y, w, h;
  } cases[] = {
      {"past picture", true, 0, 8, 48, 32},
      {"negative", false, -2, 0, 48, 32},
      {"empty", true, 0, 0, 0, 32},
      {"sizes differ", true, 0, 0, 32, 32},
  };
  for (const Case& c : cases) {
    Pic s(I420, 48, 32), t(I420, 48, 32);
    t.FillAll(7);
    (c.on_target ? t : s).SetRegion(c.x, c.y, c.w, c.h);
    EXPECT_EQ(NewSharpen()->Process(&s.rec, &t.rec), 0xffa8ffbdu) << c.what;
    EXPECT_EQ(t.PackedAll(), std::vector<uint8_t>(t.PackedAll().size(), 7)) << c.what;
  }
  auto sh = NewSharpen();
  int32_t out = 0;
  EXPECT_EQ(sh->GetParam(ns_vpp::kParamLumaOnly, &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(sh->GetParam(ns_vpp::kParamLumaOnly, nullptr), 0xffbaffbfu);
  EXPECT_EQ(sh->GetParam(0, &out), 0xffaeffbbu);
  EXPECT_EQ(sh->method_id(), 10);
}

}  // namespace

// Scrolling detection (method 6): shifts of scrolled ImageMagick text pages, the band rules near
// a rectangle's top and bottom, the size rules, and the geometry and parameter rules, on the
// object and through the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpp/scrolling_detect.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCScrollingDetect;
using ns_vpp::hvqScrollParams;
using ns_vpp::hvqScrollRect;
using ns_vpp::hvqScrollResult;
using vpp_test::Pic;

// Rows y0 .. y0 + h - 1 of a taller I420 picture (y0 even).
std::unique_ptr<Pic> Window(const Pic& tall, int y0, int h) {
  auto p = std::make_unique<Pic>(I420, tall.rec.width, h);
  for (int y = 0; y < h; ++y) std::memcpy(p->row(0, y), tall.row(0, y0 + y), tall.rec.width);
  for (int c = 1; c <= 2; ++c) {
    for (int y = 0; y < (h + 1) / 2; ++y) std::memcpy(p->row(c, y), tall.row(c, y0 / 2 + y), (tall.rec.width + 1) / 2);
  }
  return p;
}

// Runs the detector on a picture against a reference; results start at 99 so clearing shows.
std::vector<int> Shifts(hvqCScrollingDetect* det, Pic* cur, Pic* ref, const std::vector<hvqScrollRect>& rects) {
  std::vector<hvqScrollResult> results(rects.size(), hvqScrollResult{99, 99});
  hvqScrollParams p{rects.data(), results.data(), static_cast<int32_t>(rects.size())};
  EXPECT_EQ(det->SetParam(1, &p), 0u);
  if (ref != nullptr) {
    EXPECT_EQ(det->SetParam(0, &ref->rec), 0u);
  }
  EXPECT_EQ(det->Process(&cur->rec, nullptr), 0u);
  std::vector<int> out;
  for (const hvqScrollResult& r : results) {
    EXPECT_EQ(r.dx, 0);
    out.push_back(r.dy);
  }
  return out;
}

class Scrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    det.reset(hvqCScrollingDetect::Create());
    ASSERT_NE(det, nullptr);
    // A random picture 80 rows taller than the windows cut from it.
    tall = std::make_unique<Pic>(I420, 320, 320);
    tall->Fill(9);
  }
  std::unique_ptr<hvqCScrollingDetect> det;
  std::unique_ptr<Pic> tall;
};

TEST_F(Scrolling, ParameterCodes) {
  EXPECT_EQ(det->method_id(), 6);
  EXPECT_EQ(det->SetParam(0, nullptr), 0xffc7ffbfu);
  EXPECT_EQ(det->SetParam(1, nullptr), 0xffc7ffbfu);
  int v = 0;
  EXPECT_EQ(det->SetParam(2, &v), 0xffb6ffbbu);
  EXPECT_EQ(det->SetParam(0x70001, &v), 0xffb6ffbbu);
  EXPECT_EQ(det->GetParam(1, &v), 0u);
  EXPECT_EQ(det->Option(1, &v, &v), 0u);
}

TEST_F(Scrolling, SizeRules) {
  auto ref = Window(*tall, 40, 240), up = Window(*tall, 44, 240);
  // Width 30 or height 30 is not searched; 32 wide and 40 high are.
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{10, 10, 30, 200}, {10, 10, 32, 200}, {10, 10, 200, 30}, {10, 10, 200, 40}}),
            (std::vector<int>{0, 4, 0, 4}));
  // Odd origins snap down to even ones; a rectangle past the region is cut at it (20 columns
  // left are too few).
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{11, 13, 31, 200}, {280, 100, 500, 500}, {-50, -50, 100, 100}, {300, 0, 500, 500}}),
            (std::vector<int>{4, 4, 4, 0}));
  // Rectangles outside the region or of no size.
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{320, 0, 100, 100}, {0, 0, 0, 100}, {0, 0, 100, -5}, {2147483000, 0, 2000, 100}}),
            (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(Scrolling, OneColourAndIdenticalPictures) {
  auto ref = Window(*tall, 40, 240);
  Pic flat(I420, 320, 240), flat_ref(I420, 320, 240);
  flat.FillAll(90);
  flat_ref.FillAll(90);
  EXPECT_EQ(Shifts(det.get(), &flat, &flat_ref, {{0, 0, 320, 240}}), std::vector<int>{0});
  // Identical pictures: the anchor row matches itself.
  auto same = Window(*tall, 40, 240);
  EXPECT_EQ(Shifts(det.get(), same.get(), ref.get(), {{0, 0, 320, 240}, {64, 64, 100, 100}}), (std::vector<int>{0, 0}));
}

TEST_F(Scrolling, ChromaBandAtHalfPosition) {
  // Rectangle rows 0..99; anchor 50, reference row 54: the band is rows 34..66 of the current
  // picture, chroma rows 17..33.
  auto ref = Window(*tall, 40, 100);
  struct Case {
    int chroma_plane, chroma_row;
    int expect;
  };
  for (const Case c : {Case{1, 33, 0}, Case{2, 17, 0}, Case{1, 34, 4}, Case{2, 16, 4}, Case{0, 0, 4}}) {
    auto up = Window(*tall, 44, 100);
    if (c.chroma_plane > 0) up->at(c.chroma_plane, 80, c.chroma_row) ^= 1;  // inside the compared span
    EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{0, 0, 320, 100}}), std::vector<int>{c.expect})
        << c.chroma_plane << " " << c.chroma_row;
  }
}

TEST_F(Scrolling, BandRulesNearTheEdges) {
  // Pair (a, b) of rows of a rectangle of h rows on identical pictures, one current row spoiled
  // (a + k), -1000 for none.
  struct Case {
    int h, a, b, k;
    bool match;
  };
  const Case cases[] = {
      {64, 10, 10, -1000, true},  // f <= 15: rows -10 .. +22
      {64, 10, 10, 22, false},    {64, 10, 10, 23, true},   {64, 10, 10, -10, false},
      {64, 30, 30, 16, false},    {64, 30, 30, 17, true},   // inside: -16 .. +16
      {64, 30, 30, -16, false},   {64, 30, 30, -17, true},
      {64, 50, 50, -19, false},   {64, 50, 50, -20, true},  // e = 14: -(33 - e) .. e - 1
      {64, 50, 50, 13, false},
      {64, 5, 55, -1000, false},  // a < 16 and h - b < 16
      {64, 55, 5, -1000, false},  // b < 16 and h - a < 16
      {32, 16, 16, -1000, false},  // f + e - 1 = 31 < 32
      {33, 16, 16, -1000, true},
      {64, 10, 10, 0, false},     // the pair itself
  };
  auto ref = Window(*tall, 0, 64);
  ASSERT_EQ(det->SetParam(0, &ref->rec), 0u);
  for (const Case& c : cases) {
    auto cur = Window(*tall, 0, 64);
    // Rows b + k of the reference equal rows a + k of the current picture.
    for (int y = 0; y < 64; ++y) {
      const int src = y - c.a + c.b;
      if (src >= 0 && src < 64) std::memcpy(cur->row(0, y), ref->row(0, src), 320);
    }
    if (c.k != -1000) cur->at(0, 100, c.a + c.k) ^= 1;
    EXPECT_EQ(det->BandMatches(cur->rec, 0, 0, 320, c.h, c.a, c.b), c.match)
        << c.h << " " << c.a << " " << c.b << " " << c.k;
  }
}

TEST_F(Scrolling, GeometryChangeOrNoReferenceClearsEveryResult) {
  auto ref = Window(*tall, 40, 240), up = Window(*tall, 44, 240);
  // No reference yet.
  EXPECT_EQ(Shifts(det.get(), up.get(), nullptr, {{0, 0, 320, 240}, {10, 10, 100, 100}}), (std::vector<int>{0, 0}));
  auto other = Window(*tall, 40, 236);
  EXPECT_EQ(Shifts(det.get(), up.get(), other.get(), {{0, 0, 320, 240}, {10, 10, 100, 100}}), (std::vector<int>{0, 0}));
  ref->SetRegion(2, 0, 318, 240);
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{0, 0, 320, 240}}), std::vector<int>{0});
  // A region past its picture is read nowhere.
  ref->SetRegion(0, 0, 320, 240);
  up->SetRegion(0, 0, 320, 240);
  up->rec.height = 200;
  ref->rec.height = 200;
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{0, 0, 320, 240}}), std::vector<int>{0});
  up->rec.height = ref->rec.height = 240;
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{0, 0, 320, 240}}), std::vector<int>{4});
  // Both chroma planes are read with the second stride: a third stride that differs is not
  // read at all.
  up->rec.stride[2] -= 2;
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), {{0, 0, 320, 240}}), std::vector<int>{0});
}

TEST_F(Scrolling, RegionOffsetsAndBottomUpPictures) {
  // The same content in a bottom-up picture with a region inside a larger one.
  Pic big_ref(I420, 400, 300, true), big_up(I420, 400, 300, true);
  big_ref.Fill(3);
  big_up.Fill(3);
  auto ref = Window(*tall, 40, 240), up = Window(*tall, 60, 240);
  for (Pic* p : {&big_ref, &big_up}) p->SetRegion(40, 20, 320, 240);
  for (int c = 0; c < 3; ++c) {
    const int k = c ? 1 : 0;
    for (int y = 0; y < 240 >> k; ++y) {
      std::memcpy(big_ref.row(c, (20 >> k) + y) + (40 >> k), ref->row(c, y), 320 >> k);
      std::memcpy(big_up.row(c, (20 >> k) + y) + (40 >> k), up->row(c, y), 320 >> k);
    }
  }
  EXPECT_EQ(Shifts(det.get(), &big_up, &big_ref, {{0, 0, 320, 240}}), std::vector<int>{20});
  EXPECT_EQ(Shifts(det.get(), &big_ref, &big_up, {{0, 0, 320, 240}}), std::vector<int>{-20});
}

TEST(ScrollingEngine, MethodSixThroughTheEngine) {
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  ASSERT_NE(vpp, nullptr);
  ASSERT_EQ(vpp->Init(nullptr, 0), 0u);
  Pic tall(I420, 256, 300);
  tall.Fill(4);
  auto ref = Window(tall, 20, 200), down = Window(tall, 12, 200);
  Pic target(I420, 256, 200);
  std::vector<hvqScrollRect> rects = {{0, 0, 256, 200}};
  std::vector<hvqScrollResult> results(1, hvqScrollResult{5, 5});
  hvqScrollParams p{rects.data(), results.data(), 1};
  ASSERT_EQ(vpp->SetParam(6, 1, &p), 0u);
  // Before a reference: cleared, no failure.
  EXPECT_EQ(vpp->Process(6, &down->rec, &target.rec), 0u);
  EXPECT_EQ(results[0].dy, 0);
  EXPECT_EQ(results[0].dx, 0);
  ASSERT_EQ(vpp->SetParam(6, 0, &ref->rec), 0u);
  EXPECT_EQ(vpp->Process(6, &down->rec, &target.rec), 0u);
  EXPECT_EQ(results[0].dy, -8);
  EXPECT_EQ(vpp->SetParam(6, 3, &p), 0xffb6ffbbu);
}

#ifdef IMAGEMAGICK
TEST(ScrollingPeers, ScrolledTextPage) {
  struct stat st;
  ASSERT_EQ(stat(vpp_test::kTextFont, &st), 0) << "fonts-dejavu-core is missing: run 'make deps'";
  // A page 80 rows taller than the screen: the screen shows rows 40..759; scrolled, 80..799
  // (the content moved up by 40) or 0..719 (down by 40).
  auto page = vpp_test::RgbToI420(vpp_test::TextPageBytes(1280, 800, true), 1280, 800);
  ASSERT_NE(page, nullptr);
  auto ref = Window(*page, 40, 720), up = Window(*page, 80, 720), down = Window(*page, 0, 720),
       same = Window(*page, 40, 720);
  std::unique_ptr<hvqCScrollingDetect> det(hvqCScrollingDetect::Create());
  const std::vector<hvqScrollRect> rects = {{0, 0, 1280, 720}, {100, 120, 800, 400}, {8, 300, 600, 200}};
  EXPECT_EQ(Shifts(det.get(), up.get(), ref.get(), rects), (std::vector<int>{40, 40, 40}));
  EXPECT_EQ(Shifts(det.get(), down.get(), ref.get(), rects), (std::vector<int>{-40, -40, -40}));
  EXPECT_EQ(Shifts(det.get(), same.get(), ref.get(), rects), (std::vector<int>{0, 0, 0}));
}
#endif

}  // namespace

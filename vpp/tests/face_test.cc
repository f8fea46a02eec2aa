// Face beautification: sizes and formats, the strengths of a size, flat pictures, edges kept
// while noise is smoothed, and the edge-aware recursive filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vpp/face_beautification.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCFaceBeautification;
using vpp_test::CoreOverride;
using vpp_test::Pic;

std::unique_ptr<hvqCFaceBeautification> NewFace() {
  return std::unique_ptr<hvqCFaceBeautification>(hvqCFaceBeautification::Create(0));
}

TEST(Face, SizesFormatsAndRegions) {
  struct Case {
    uint32_t format;
    int w, h, tw, th;
    hvq::Result want;
  } cases[] = {
      {I420, 176, 144, 176, 144, 0xfe66ffbdu}, {I420, 180, 180, 180, 180, 0u},
      {I420, 176, 200, 176, 200, 0xfe66ffbdu}, {I420, 184, 182, 184, 182, 0xfe60ffbdu},
      {I420, 182, 184, 182, 184, 0xfe60ffbdu}, {I420, 184, 184, 188, 184, 0xfe6dffbdu},
      {YV12, 200, 192, 200, 192, 0u},          {I444, 200, 192, 200, 192, 0u},
      {NV12, 200, 192, 200, 192, 0xfe5dffbbu}, {YUY2, 200, 192, 200, 192, 0xfe5dffbbu},
  };
  for (const Case& c : cases) {
    Pic s(c.format, c.w, c.h), t(c.format, c.tw, c.th);
    s.Fill(5);
    EXPECT_EQ(NewFace()->Process(&s.rec, &t.rec), c.want) << c.format << " " << c.w << "x" << c.h;
  }
  // Pictures of two formats, regions outside their pictures, a missing chroma plane.
  Pic a(I420, 200, 200), b(I444, 200, 200);
  EXPECT_EQ(NewFace()->Process(&a.rec, &b.rec), 0xfe5dffbbu);
  Pic c(I420, 200, 200), d(I420, 200, 200);
  c.SetRegion(4, 0, 200, 200);
  d.SetRegion(4, 0, 200, 200);
  EXPECT_EQ(NewFace()->Process(&c.rec, &d.rec), 0xfe6dffbdu);
  c.SetRegion(-4, 0, 184, 184);
  d.SetRegion(0, 0, 184, 184);
  EXPECT_EQ(NewFace()->Process(&c.rec, &d.rec), 0xfe6dffbdu);
  c.SetRegion(0, 0, 200, 200);
  d.SetRegion(0, 0, 200, 200);
  d.rec.plane[2] = nullptr;
  EXPECT_EQ(NewFace()->Process(&c.rec, &d.rec), 0xfe5dffbbu);
  // Parameters.
  auto f = NewFace();
  EXPECT_EQ(f->SetParam(ns_vpp::kParamThreadMgr, nullptr), 0xff53ffbfu);
  int v = 0;
  EXPECT_EQ(f->SetParam(0, &v), 0xff46ffbbu);
  EXPECT_EQ(f->method_id(), 15);
}

TEST(Face, StrengthsOfTheSize) {
  const ns_vpp::FaceParams p1280 = ns_vpp::ComputeFaceParams(1280, 720);
  EXPECT_EQ(p1280.row_pair[0], 1792);
  EXPECT_EQ(p1280.row_pair[1], 140);
  EXPECT_EQ(p1280.column_pair[0], 1664);  // h / 2 = 360: c = 13
  EXPECT_EQ(p1280.column_pair[1], 130);
  const int16_t t1280[6] = {4096, 128, 2326, 15, 3198, 42};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p1280.blend[i], t1280[i]) << i;
  const ns_vpp::FaceParams p640 = ns_vpp::ComputeFaceParams(640, 480);
  EXPECT_EQ(p640.row_pair[0], 1664);
  EXPECT_EQ(p640.row_pair[1], 130);
  const int16_t t640[6] = {3584, 112, 2201, 12, 3026, 42};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p640.blend[i], t640[i]) << i;
  // The object takes them from the region it is given.
  Pic s(I420, 1280, 720), t(I420, 1280, 720);
  auto f = NewFace();
  ASSERT_EQ(f->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(f->params().row_pair[0], 1792);
}

TEST(Face, FlatPictureUnchanged) {
  Pic s(I420, 200, 184), t(I420, 200, 184);
  s.FillPlane(0, 143);
  s.FillPlane(1, 90);
  s.FillPlane(2, 170);
  ASSERT_EQ(NewFace()->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(t.PackedAll(), s.PackedAll());
}

// A vertical step of 100 levels in the middle and blotchy noise (Gaussian, one value per 2x2
// group, as a camera's noise after its own processing) on the flat left part: the step stays
// where it was and as high, the noise comes out weaker.
TEST(Face, EdgeKeptNoiseSmoothed) {
  const int w = 360, h = 360, edge = 181;
  Pic s(I420, w, h), t(I420, w, h);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 4.0);
  std::vector<double> blotches((w / 2) * (h / 2));
  for (double& b : blotches) b = noise(rng);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v = x < edge ? 70 : 170;
      if (x < 120) v = static_cast<int>(std::lround(v + blotches[(y / 2) * (w / 2) + x / 2]));
      s.at(0, x, y) = static_cast<uint8_t>(v);
    }
  }
  s.FillPlane(1, 128);
  s.FillPlane(2, 128);
  ASSERT_EQ(NewFace()->Process(&s.rec, &t.rec), 0u);
  double dev_in = 0, dev_out = 0;
  int64_t count = 0;
  for (int y = 8; y < h - 8; ++y) {
    // The step: left of it dark, right of it bright, the jump still 100 levels within a sample.
    EXPECT_LT(std::abs(t.at(0, edge - 2, y) - 70), 8) << y;
    EXPECT_LT(std::abs(t.at(0, edge + 1, y) - 170), 8) << y;
    EXPECT_GT(t.at(0, edge, y) - t.at(0, edge - 1, y), 80) << y;
    for (int x = 8; x < 110; ++x) {
      dev_in += (s.at(0, x, y) - 70.0) * (s.at(0, x, y) - 70.0);
      dev_out += (t.at(0, x, y) - 70.0) * (t.at(0, x, y) - 70.0);
      ++count;
    }
  }
  dev_in = std::sqrt(dev_in / count);
  dev_out = std::sqrt(dev_out / count);
  std::printf("noise deviation %.3f -> %.3f\n", dev_in, dev_out);
  EXPECT_LT(dev_out, 0.9 * dev_in);
  EXPECT_EQ(t.Packed(1), s.Packed(1));
}

// The recursive filter pulls each line towards the filtered line before it, fully across
// darkening steps and equal lines, less across small brightening steps and not at all across a
// step of 8 or more.
TEST(Face, RecursiveFilterStopsAtBrighteningEdges) {
  struct Case {
    int g0, g1;
    int16_t want;  // line 1 after the forward pass, from 0 and 1000 with the pair (1792, 140)
  } cases[] = {
      {100, 100, static_cast<int16_t>(1000 - ((1792 * 16 * 1000 + 0x4000) >> 15))},
      {100, 90, static_cast<int16_t>(1000 - ((392 * 16 * 1000 + 0x4000) >> 15))},  // f = 1792 - 1400
      {100, 98, static_cast<int16_t>(1000 - ((1512 * 16 * 1000 + 0x4000) >> 15))},
      {100, 103, static_cast<int16_t>(1000 - ((1372 * 10 * 1000 + 0x4000) >> 15))},
      {100, 108, 1000},  // e = 0
      {100, 113, 1000},  // f < 0
  };
  for (const Case& c : cases) {
    int16_t v[2] = {0, 1000};
    const uint8_t g[2] = {static_cast<uint8_t>(c.g0), static_cast<uint8_t>(c.g1)};
    ns_vpp::RecursiveSmooth(v, 1, g, 1, 1, 2, 1792, 140, 0);
    EXPECT_EQ(v[1], c.want) << c.g0 << "->" << c.g1;
    // The copying form gives the same, backwards the same from the other end.
    int16_t in[2] = {1000, 0}, out[2] = {-1, -1};
    const uint8_t gb[2] = {static_cast<uint8_t>(c.g1), static_cast<uint8_t>(c.g0)};
    ns_vpp::RecursiveSmoothCopy(out, 1, in, 1, gb, 1, 1, 2, 1792, 140, 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[0], c.want) << c.g0 << "->" << c.g1;
  }
}

// Through the engine (which hands its worker pool over), on a 4:4:4 picture whose chroma is
// copied at full size.
TEST(Face, ThroughTheEngine) {
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  Pic s(I444, 400, 240), t(I444, 400, 240);
  s.Fill(9);
  s.SetRegion(16, 8, 360, 200);
  t.SetRegion(20, 40, 360, 200);
  ASSERT_EQ(vpp->Process(15, &s.rec, &t.rec), 0u);
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(std::memcmp(&t.at(p, 20, 40 + y), &s.at(p, 16, 8 + y), 360), 0) << p << " " << y;
    }
  }
  // The border of the region is copied; the inside is filtered.
  EXPECT_EQ(std::memcmp(&t.at(0, 20, 40), &s.at(0, 16, 8), 360), 0);
  EXPECT_EQ(t.at(0, 20, 100), s.at(0, 16, 68));
  EXPECT_EQ(t.at(0, 20, 0), 0);  // outside the region: untouched
}

}  // namespace

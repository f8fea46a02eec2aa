// The encoder's content detector: maps, counts, padding and rectangle rules of both modes, the
// first mode on ImageMagick text pages and plasma pictures, the second mode's super-block rules
// on crafted macroblocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpp/content_detect.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_avc::hvqContentMaps;
using ns_avc::hvqContentRectParams;
using ns_avc::hvqCContentDetect;
using ns_vpp::hvqVppRect;
using vpp_test::Pic;

// Black and white 4x4 cells over an n x n block: few colours, strong steps both ways.
void Checker(Pic& pic, int plane, int x, int y, int n) {
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) pic.at(plane, x + c, y + r) = ((r / 4 + c / 4) & 1) ? 255 : 0;
  }
}

class ContentDetect : public ::testing::Test {
 protected:
  void SetUp() override {
    det.reset(hvqCContentDetect::Create());
    ASSERT_NE(det, nullptr);
  }
  // SetParam(0), SetParam(1), Process, GetParam(2): what the encoder calls for a picture.
  hvq::Result Run(Pic& pic, int mode, std::vector<hvqVppRect> rects) {
    hvqContentRectParams p{rects.data(), 7, static_cast<int32_t>(rects.size())};
    EXPECT_EQ(det->SetParam(0, &p), 0u);
    EXPECT_EQ(det->SetParam(1, &mode), 0u);
    const hvq::Result r = det->Process(&pic.rec, nullptr);
    EXPECT_EQ(det->GetParam(2, &result), 0u);
    return r;
  }
  hvqContentMaps* Maps() {
    hvqContentMaps* m = nullptr;
    EXPECT_EQ(det->Option(3, nullptr, &m), 0u);
    return m;
  }
  int Class(int col, int row) {
    hvqContentMaps* m = Maps();
    return m->classMap[col + row * m->mbColumns];
  }
  int Edge(int col, int row) {
    hvqContentMaps* m = Maps();
    return m->edgeMap[col + row * m->mbColumns];
  }
  std::unique_ptr<hvqCContentDetect> det;
  int32_t result = -1;
};

TEST_F(ContentDetect, ParameterCodes) {
  int32_t mode = 3, out = 0;
  EXPECT_EQ(det->SetParam(0, nullptr), 0xff87ffbfu);
  EXPECT_EQ(det->SetParam(1, &mode), 0xff7affbau);
  mode = 0;
  EXPECT_EQ(det->SetParam(1, &mode), 0xff7affbau);
  EXPECT_EQ(det->SetParam(2, &mode), 0xff74ffbbu);
  EXPECT_EQ(det->SetParam(0x70001, &mode), 0xff74ffbbu);
  EXPECT_EQ(det->GetParam(2, nullptr), 0xff6bffbfu);
  // The map block is read through Option(3); GetParam(3) is refused.
  EXPECT_EQ(det->GetParam(3, &out), 0xff60ffbbu);
  EXPECT_EQ(det->Option(2, nullptr, &out), 0xff4effbbu);
  EXPECT_EQ(det->Option(3, nullptr, nullptr), 0u);
  EXPECT_EQ(det->method_id(), 0x80003);
}

TEST_F(ContentDetect, ProcessBeforeAModeChangesNothing) {
  Pic pic(I420, 64, 64);
  Checker(pic, 0, 0, 0, 64);
  std::vector<hvqVppRect> rects = {{0, 0, 64, 64}};
  hvqContentRectParams p{rects.data(), 0, 1};
  ASSERT_EQ(det->SetParam(0, &p), 0u);
  EXPECT_EQ(det->Process(&pic.rec, nullptr), 0xff40ffbfu);
  EXPECT_EQ(Maps()->classMap, nullptr);
  EXPECT_EQ(det->text_count(), 0);
  // The same picture once a mode is chosen.
  EXPECT_EQ(Run(pic, 1, rects), 0u);
  EXPECT_EQ(det->text_count(), 16);
}

TEST_F(ContentDetect, ResultFlagFollowsTheTextCount) {
  // 1280x720: 80 x 45 macroblocks; at most 5 % (180) text macroblocks answer 1.
  for (int n : {0, 180, 181}) {
    SCOPED_TRACE(n);
    det.reset(hvqCContentDetect::Create());
    Pic pic(I420, 1280, 720);
    pic.FillAll(128);
    for (int i = 0; i < n; ++i) Checker(pic, 0, (i % 80) * 16, (i / 80) * 16, 16);
    EXPECT_EQ(Run(pic, 1, {{0, 0, 1280, 720}}), 0u);
    EXPECT_EQ(det->text_count(), n);
    EXPECT_EQ(result, n <= 180 ? 1 : 0);
    EXPECT_EQ(Maps()->mbColumns, 80);
    EXPECT_EQ(Maps()->mbRows, 45);
    // The rectangles were for this call only.
    EXPECT_EQ(Maps()->rects, nullptr);
    EXPECT_EQ(Maps()->rectCount, 0);
  }
}

TEST_F(ContentDetect, MapsLiveUntilTheSizeChanges) {
  Pic pic(I420, 320, 240);
  pic.FillAll(128);
  Checker(pic, 0, 32, 16, 32);
  ASSERT_EQ(Run(pic, 1, {{0, 0, 320, 240}}), 0u);
  ASSERT_EQ(det->text_count(), 4);
  EXPECT_EQ(Class(2, 1), 1);
  EXPECT_EQ(Edge(2, 1), 255);
  EXPECT_EQ(Maps()->colourMap[2 + 20], 2);
  // The same size without rectangles: maps and count stay, the result is recomputed.
  Pic other(I420, 320, 240);
  other.FillAll(128);
  ASSERT_EQ(Run(other, 1, {}), 0u);
  EXPECT_EQ(det->text_count(), 4);
  EXPECT_EQ(Class(2, 1), 1);
  // Analysing one text macroblock again on a flat picture takes it out of the count once.
  ASSERT_EQ(Run(other, 1, {{32, 16, 16, 16}}), 0u);
  EXPECT_EQ(det->text_count(), 3);
  EXPECT_EQ(Class(2, 1), 0);
  EXPECT_EQ(Class(3, 1), 1);
  hvqContentMaps* m = Maps();
  const std::vector<uint8_t> edges(m->edgeMap, m->edgeMap + 60);
  EXPECT_EQ(edges[23], 255);
  // A smaller size: the class map is all 255, the count 0, the edge map as it was.
  Pic small(I420, 160, 96);
  small.FillAll(128);
  ASSERT_EQ(Run(small, 1, {}), 0u);
  EXPECT_EQ(det->text_count(), 0);
  m = Maps();
  EXPECT_EQ(m->mbColumns, 10);
  EXPECT_EQ(m->mbRows, 6);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(m->classMap[i], 255) << i;
  EXPECT_EQ(std::vector<uint8_t>(m->edgeMap, m->edgeMap + 60), edges);
  EXPECT_EQ(result, 1);
}

TEST_F(ContentDetect, FirstModeClassesAndMaps) {
  Pic pic(I420, 96, 32);
  pic.FillAll(128);
  Checker(pic, 0, 0, 0, 16);   // luma text: class 1
  Checker(pic, 1, 8, 0, 8);    // first chroma plane only: class 2
  Checker(pic, 2, 16, 0, 8);   // second chroma plane only: class 3
  // A uniform block of another level and a one-step ramp are never text.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      pic.at(0, 48 + x, y) = 40;
      pic.at(0, 64 + x, y) = static_cast<uint8_t>(100 + x);
    }
  }
  ASSERT_EQ(Run(pic, 1, {{0, 0, 96, 16}}), 0u);
  EXPECT_EQ(Class(0, 0), 1);
  EXPECT_EQ(Class(1, 0), 2);
  EXPECT_EQ(Class(2, 0), 3);
  for (int c = 3; c < 6; ++c) EXPECT_EQ(Class(c, 0), 0) << c;
  for (int c = 0; c < 6; ++c) EXPECT_EQ(Class(c, 1), 255) << c;  // not in the rectangle
  EXPECT_EQ(det->text_count(), 3);
  hvqContentMaps* m = Maps();
  EXPECT_EQ(m->edgeMap[0], 255);
  EXPECT_EQ(m->colourMap[0], 2);
  // A uniform luma block fails the step counts before any colour count.
  EXPECT_EQ(m->colourMap[3], 255);
  EXPECT_EQ(m->edgeMap[3], 0);
  // The ramp has steps of 1 one way only.
  EXPECT_EQ(m->edgeMap[4], 0);
}

TEST_F(ContentDetect, FlatLumaLinesEaseTheChromaRules) {
  // Two macroblocks with the same first-chroma block: steps of 20 across and 5 down, 8 values
  // (not text by the plain chroma rule: 5 x 5 < 6 x 8).
  Pic pic(I420, 32, 16);
  pic.FillAll(100);
  for (int mb = 0; mb < 2; ++mb) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) pic.at(1, mb * 8 + x, y) = static_cast<uint8_t>(100 + 5 * (y / 2) + 20 * ((x / 4) & 1));
    }
  }
  // The first macroblock's luma: four flat rows, then small steps (no text, but counted), two
  // values; the second's luma is uniform (no steps: the chroma rules see no flat luma).
  for (int y = 4; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) pic.at(0, x, y) = static_cast<uint8_t>(100 + 3 * ((x / 2) & 1));
  }
  ASSERT_EQ(Run(pic, 1, {{0, 0, 32, 16}}), 0u);
  EXPECT_EQ(Class(0, 0), 2);
  EXPECT_EQ(Class(1, 0), 0);
  EXPECT_EQ(Edge(0, 0), 3);
  EXPECT_EQ(Maps()->colourMap[0], 2);  // counted after the luma test failed
  EXPECT_EQ(Maps()->colourMap[1], 255);
}

TEST_F(ContentDetect, HistogramPeakTest) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> counts;
    int d;
    bool pass;
  };
  const Case cases[] = {
      {{{200, 100}, {100, 50}}, 100, true},   // the two peaks are d apart
      {{{200, 100}, {100, 50}}, 101, true},   // within one
      {{{200, 100}, {100, 50}}, 99, true},
      {{{200, 100}, {100, 50}}, 102, false},  // nothing at P - d or P + d
      {{{200, 100}, {100, 50}, {170, 8}}, 30, true},   // 8 samples at P - d
      {{{200, 100}, {100, 50}, {170, 7}}, 30, false},  // 7 are too few
      {{{50, 100}, {60, 40}, {80, 8}}, 30, true},      // 8 samples at P + d
      {{{240, 100}, {10, 40}}, 20, false},             // P + d past 255 is not read
      // A value as frequent as the top takes its place: P = 20, Q = 10.
      {{{10, 50}, {20, 50}, {0, 8}}, 20, true},
      {{{10, 50}, {20, 50}, {30, 3}}, 12, false},
      // Zero may be the top.
      {{{0, 90}, {40, 30}}, 40, true},
  };
  for (const Case& c : cases) {
    uint32_t hist[256] = {};
    for (const auto& [v, n] : c.counts) hist[v] = n;
    EXPECT_EQ(hvqCContentDetect::HistogramPeakTest(hist, c.d), c.pass) << c.counts[0].first << " d " << c.d;
  }
}

// ---- padding and rectangles ----

// A picture whose three planes are separate blocks of exactly planeSize bytes (so ASan sees any
// write past them), with chosen strides.
struct RawPicture {
  RawPicture(int w, int h, const int strides[3], const int64_t sizes[3]) {
    std::memset(&rec, 0, sizeof(rec));
    rec.format = I420;
    rec.width = rec.regionWidth = w;
    rec.height = rec.regionHeight = h;
    rec.bitDepth = 8;
    for (int p = 0; p < 3; ++p) {
      buf[p].assign(static_cast<size_t>(sizes[p]), 128);
      rec.stride[p] = strides[p];
      rec.planeSize[p] = static_cast<int32_t>(sizes[p]);
      const int rows = p == 0 ? h : (h + 1) / 2;
      rec.plane[p] = buf[p].data() + (strides[p] < 0 ? int64_t{rows - 1} * -strides[p] : 0);
    }
  }
  uint8_t& at(int p, int x, int y) { return rec.plane[p][static_cast<ptrdiff_t>(y) * rec.stride[p] + x]; }
  hvqVppPicture rec;
  std::vector<uint8_t> buf[3];
};

TEST_F(ContentDetect, PadsOnlyWhenEveryPlaneHoldsThePadding) {
  struct Case {
    const char* what;
    int w, h;
    int strides[3];
    int64_t sizes[3];
    bool padded;
  };
  const Case cases[] = {
      {"1366 wide, room for 10 columns", 1366, 768, {1376, 688, 688}, {1376 * 768, 688 * 384, 688 * 384}, true},
      {"1366 wide, tight stride", 1366, 768, {1366, 683, 683}, {1366 * 768, 683 * 384, 683 * 384}, false},
      {"1366 wide, tight second chroma", 1366, 768, {1376, 688, 683}, {1376 * 768, 688 * 384, 683 * 384}, false},
      // The area rule would pass this one and write 8 rows past the buffer.
      {"1080 rows, wide stride", 1920, 1080, {1952, 976, 976}, {1952 * 1080, 976 * 540, 976 * 540}, false},
      {"1080 rows, room for 8 rows", 1920, 1080, {1920, 960, 960}, {1920 * 1088, 960 * 544, 960 * 544}, true},
      {"1080 rows, short chroma", 1920, 1080, {1920, 960, 960}, {1920 * 1088, 960 * 544, 960 * 540}, false},
      {"bottom-up", 1366, 768, {-1376, -688, -688}, {1376 * 768, 688 * 384, 688 * 384}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    det.reset(hvqCContentDetect::Create());
    RawPicture pic(c.w, c.h, c.strides, c.sizes);
    // Text in the partial macroblock column and row.
    const int mx = (c.w / 16) * 16, my = (c.h / 16) * 16;
    for (int y = 0; y < 16 && y < c.h; ++y) {
      for (int x = 0; mx + x < c.w; ++x) pic.at(0, mx + x, y) = ((x / 2 + y / 4) & 1) ? 255 : 0;
    }
    for (int y = my; y < c.h; ++y) {
      for (int x = 0; x < 16; ++x) pic.at(0, x, y) = ((x / 4 + y / 2) & 1) ? 255 : 0;
    }
    const std::vector<uint8_t> before = pic.buf[0];
    hvqContentRectParams p{nullptr, 0, 1};
    const hvqVppRect whole{0, 0, c.w, c.h};
    p.rects = &whole;
    int32_t mode = 1;
    ASSERT_EQ(det->SetParam(0, &p), 0u);
    ASSERT_EQ(det->SetParam(1, &mode), 0u);
    ASSERT_EQ(det->Process(&pic.rec, nullptr), 0u);
    EXPECT_EQ(det->padded(), c.padded);
    hvqContentMaps* m = Maps();
    const int last_col = (c.w + 15) / 16 - 1, last_row = (c.h + 15) / 16 - 1;
    ASSERT_EQ(m->mbColumns, last_col + 1);
    ASSERT_EQ(m->mbRows, last_row + 1);
    // Padded: the partial macroblocks were analysed on padded samples. Unpadded: only whole
    // macroblocks, and the source is untouched.
    if (c.w % 16) {
      EXPECT_EQ(m->classMap[last_col] != 255, c.padded);
    }
    if (c.h % 16) {
      EXPECT_EQ(m->classMap[last_row * m->mbColumns] != 255, c.padded);
    }
    if (c.padded && c.w % 16) {
      EXPECT_EQ(pic.at(0, c.w, 0), pic.at(0, c.w - 1, 0));
    }
    if (!c.padded) {
      EXPECT_EQ(pic.buf[0], before);
    }
  }
}

TEST_F(ContentDetect, NullPlaneRefusedWhenPaddingIsNeeded) {
  Pic pic(I420, 40, 32);
  pic.rec.plane[2] = nullptr;
  EXPECT_EQ(Run(pic, 1, {{0, 0, 40, 32}}), 0xff45ffbfu);
  Pic whole(I420, 48, 32);
  whole.FillAll(7);
  EXPECT_EQ(Run(whole, 1, {{0, 0, 48, 32}}), 0u);
}

TEST_F(ContentDetect, RectanglesPastThePictureStayInside) {
  // Exact-size planes: a map position or sample past the picture would be outside its buffer.
  for (int mode : {1, 2}) {
    for (bool bottom_up : {false, true}) {
      SCOPED_TRACE(mode * 10 + bottom_up);
      det.reset(hvqCContentDetect::Create());
      Pic pic(I420, 200, 120, bottom_up);
      pic.FillAll(128);
      Checker(pic, 0, 176, 96, 16);
      Checker(pic, 0, 0, 0, 32);
      const std::vector<hvqVppRect> rects = {{150, 90, 500, 500}, {-40, -40, 60, 60}, {2000000000, 5, 2000000000, 10},
                                             {-2000000000, -2000000000, 2100000000, 2100000000}, {16, 16, -50, 40}};
      ASSERT_EQ(Run(pic, mode, rects), 0u);
      hvqContentMaps* m = Maps();
      ASSERT_EQ(m->mbColumns, 13);
      ASSERT_EQ(m->mbRows, 8);
      // The planes have no room for padding: the partial column 12 and row 7 stay unanalysed.
      for (int col = 0; col < 13; ++col) EXPECT_EQ(m->classMap[col + 7 * 13], 255) << col;
      for (int row = 0; row < 8; ++row) EXPECT_EQ(m->classMap[12 + row * 13], 255) << row;
      EXPECT_GT(Class(11, 6), 0);
      EXPECT_GT(Class(0, 0), 0);
    }
  }
}

// ---- the second mode ----

TEST_F(ContentDetect, SecondModeScoresOnlyPresentSubBlocks) {
  Pic pic(I420, 96, 64);
  pic.FillAll(128);
  Checker(pic, 0, 0, 0, 64);
  Checker(pic, 0, 64, 0, 32);
  Checker(pic, 0, 64, 32, 32);
  // 48 x 48: super-blocks with all four, the left two, the upper two and the first sub-block.
  ASSERT_EQ(Run(pic, 2, {{0, 0, 48, 48}}), 0u);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(Class(col, row), col < 3 && row < 3 ? 1 : 255) << col << "," << row;
    }
  }
  EXPECT_EQ(det->text_count(), 9);
  EXPECT_EQ(Edge(2, 2), 255);
  EXPECT_EQ(Maps()->colourMap[2 + 2 * 6], 2);
  // Analysing the same macroblocks again keeps the count.
  ASSERT_EQ(Run(pic, 2, {{0, 0, 48, 48}, {16, 16, 16, 16}}), 0u);
  EXPECT_EQ(det->text_count(), 9);
}

TEST_F(ContentDetect, UniformLumaSubBlocksLeanOnChroma) {
  // Uniform luma everywhere; text-like first chroma plane under the first super-block only.
  Pic pic(I420, 64, 32);
  pic.FillAll(100);
  Checker(pic, 1, 0, 0, 16);
  ASSERT_EQ(Run(pic, 2, {{0, 0, 64, 32}}), 0u);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 2; ++row) {
      // b = 1 for a uniform luma sub-block: with the chroma's support the first super-block
      // reaches text, strong since its edge value is 0; the second has nothing.
      EXPECT_EQ(Class(col, row), col < 2 ? 2 : 0) << col << "," << row;
      EXPECT_EQ(Edge(col, row), 0);
      EXPECT_EQ(Maps()->colourMap[col + row * 4], 0);
    }
  }
  EXPECT_EQ(det->text_count(), 4);
}

TEST_F(ContentDetect, TextNextToStrongTextBecomesStrong) {
  for (int edge : {20, 21}) {
    SCOPED_TRACE(edge);
    det.reset(hvqCContentDetect::Create());
    Pic pic(I420, 96, 64);
    pic.FillAll(128);
    ASSERT_EQ(Run(pic, 2, {}), 0u);
    // Strong text of that edge value left of the super-block's first row.
    hvqContentMaps* m = Maps();
    m->classMap[1] = 2;
    m->edgeMap[1] = static_cast<uint8_t>(edge);
    Checker(pic, 0, 32, 0, 32);
    ASSERT_EQ(Run(pic, 2, {{32, 0, 32, 32}}), 0u);
    const int raised = edge <= 20 ? 2 : 1;
    EXPECT_EQ(Class(2, 0), raised);  // left neighbour
    EXPECT_EQ(Class(2, 1), raised);  // upper-left neighbour
    EXPECT_EQ(Class(3, 0), 1);       // its left neighbour is strong but of edge value 255
    EXPECT_EQ(Class(3, 1), 1);
  }
}

TEST_F(ContentDetect, FlatChromaBacksSharpLumaOfManyValues) {
  // Each luma sub-block: 2x2 cells of 64 distinct values (64 k + 55 i mod 64 for sub-block k,
  // cell i), so the super-block holds all 256 values (stored as 0) and scores 2, each sub-block
  // 1: three, short of text. Flat chroma in both planes then adds 1 when the luma's largest steps
  // are both above 50 (55 and 56 here); with steps of 45 and 40 it does not.
  for (int step : {55, 45}) {
    SCOPED_TRACE(step);
    det.reset(hvqCContentDetect::Create());
    Pic pic(I420, 32, 32);
    pic.FillAll(128);
    for (int k = 0; k < 4; ++k) {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const int cell = (y / 2) * 8 + x / 2;
          pic.at(0, (k & 1) * 16 + x, (k >> 1) * 16 + y) = static_cast<uint8_t>(64 * k + (cell * step) % 64);
        }
      }
    }
    ASSERT_EQ(Run(pic, 2, {{0, 0, 32, 32}}), 0u);
    for (int k = 0; k < 4; ++k) {
      const int col = k & 1, row = k >> 1;
      EXPECT_EQ(Class(col, row), step == 55 ? 1 : 0) << k;
      EXPECT_EQ(Maps()->colourMap[col + row * 2], step == 55 ? 64 : 0) << k;
    }
  }
}

TEST_F(ContentDetect, NeighbourRule) {
  // Every macroblock strong text of edge value 20.
  std::vector<uint8_t> cls(4 * 3, 2), edge(4 * 3, 20);
  hvqContentMaps m{cls.data(), edge.data(), nullptr, 4, 3, nullptr, 0, 0};
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(hvqCContentDetect::NextToStrongText(m, 1, 1, k)) << k;
  EXPECT_FALSE(hvqCContentDetect::NextToStrongText(m, 1, 1, 3));
  // At the picture's first column or row the missing neighbours do not count.
  EXPECT_FALSE(hvqCContentDetect::NextToStrongText(m, 0, 0, 0));
  cls[4] = 0;  // only the upper neighbour of (0, 1) is at hand
  EXPECT_TRUE(hvqCContentDetect::NextToStrongText(m, 0, 1, 2));
  cls[0] = 255;  // -1: not text
  EXPECT_FALSE(hvqCContentDetect::NextToStrongText(m, 0, 1, 2));
  // Upper-left alone.
  std::fill(cls.begin(), cls.end(), 1);
  cls[0] = 3;
  EXPECT_TRUE(hvqCContentDetect::NextToStrongText(m, 1, 1, 0));
  edge[0] = 21;
  EXPECT_FALSE(hvqCContentDetect::NextToStrongText(m, 1, 1, 0));
}

// ---- real pictures ----

#ifdef IMAGEMAGICK
TEST(ContentDetectPeers, TextPageAndPlasma) {
  struct stat st;
  ASSERT_EQ(stat(vpp_test::kTextFont, &st), 0) << "fonts-dejavu-core is missing: run 'make deps'";
  const int w = 1280, h = 720;
  auto page = vpp_test::RgbToI420(vpp_test::TextPageBytes(w, h, true), w, h);
  const std::vector<uint8_t> mask = vpp_test::TextPageBytes(w, h, false);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(mask.size(), size_t{w} * h);
  std::unique_ptr<hvqCContentDetect> det(hvqCContentDetect::Create());
  const hvqVppRect whole{0, 0, w, h};
  hvqContentRectParams p{&whole, 0, 1};
  int32_t mode = 1;
  ASSERT_EQ(det->SetParam(0, &p), 0u);
  ASSERT_EQ(det->SetParam(1, &mode), 0u);
  ASSERT_EQ(det->Process(&page->rec, nullptr), 0u);
  hvqContentMaps* m = nullptr;
  ASSERT_EQ(det->Option(3, nullptr, &m), 0u);
  // Macroblocks holding at least 24 ink pixels of the glyph mask.
  std::vector<int> inked_mbs;
  for (int row = 0; row < h / 16; ++row) {
    for (int col = 0; col < w / 16; ++col) {
      int ink = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) ink += mask[size_t(row * 16 + y) * w + col * 16 + x] < 128 ? 1 : 0;
      }
      if (ink >= 24) inked_mbs.push_back(col + row * 80);
    }
  }
  const int inked = static_cast<int>(inked_mbs.size());
  ASSERT_GT(inked, 600);
  const auto found = [&](const hvqContentMaps* maps) {
    int n = 0;
    for (int i : inked_mbs) n += static_cast<int8_t>(maps->classMap[i]) > 0 ? 1 : 0;
    return n;
  };
  std::printf("text page: %d of %d inked macroblocks classed as text\n", found(m), inked);
  EXPECT_GE(found(m) * 100, inked * 80);
  EXPECT_EQ(det->text_count(), [&] {
    int n = 0;
    for (int i = 0; i < 80 * 45; ++i) n += static_cast<int8_t>(m->classMap[i]) > 0 ? 1 : 0;
    return n;
  }());
  EXPECT_EQ(det->padded(), false);

  // The second mode on the same page.
  std::unique_ptr<hvqCContentDetect> second(hvqCContentDetect::Create());
  mode = 2;
  ASSERT_EQ(second->SetParam(0, &p), 0u);
  ASSERT_EQ(second->SetParam(1, &mode), 0u);
  ASSERT_EQ(second->Process(&page->rec, nullptr), 0u);
  ASSERT_EQ(second->Option(3, nullptr, &m), 0u);
  std::printf("text page, second mode: %d of %d inked macroblocks classed as text\n", found(m), inked);
  EXPECT_GE(found(m) * 100, inked * 80);
  mode = 1;

  for (int seed : {3, 11, 29}) {
    auto plasma = vpp_test::PlasmaI420(w, h, seed);
    ASSERT_NE(plasma, nullptr);
    std::unique_ptr<hvqCContentDetect> d(hvqCContentDetect::Create());
    ASSERT_EQ(d->SetParam(0, &p), 0u);
    ASSERT_EQ(d->SetParam(1, &mode), 0u);
    ASSERT_EQ(d->Process(&plasma->rec, nullptr), 0u);
    std::printf("plasma %d: %d text macroblocks\n", seed, d->text_count());
    EXPECT_LE(d->text_count() * 100, 80 * 45 * 5) << seed;
  }
}
#endif

}  // namespace

// Text macroblock quantisation: the tolerance, the choice of lines, merging to a palette,
// gradients and two-colour maps on small blocks; and screen-like pictures quantised, written in
// CAVLC and CABAC and read back by the decoder's text reader exactly to the reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/text_recon.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/mb_syntax.h"
#include "codec/encoder/text_quant.h"
#include "codec/encoder/text_writer.h"
#include "codec/tests/text_codec_fixture.h"

namespace codec_test {
namespace enc_text_quant_test_cases {
namespace {

using namespace ns_avc;

std::unique_ptr<hvqCEncTextQuantRecon> NewQuant(int stride) {
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncTextQuantRecon> q(hvqCEncTextQuantRecon::Create(0, 0, &r));
  EXPECT_EQ(r, 0u);
  q->SetStrides(stride, stride);
  return q;
}

void Detect(TextPlaneRecord* r, int level, int klass, int count) {
  r->detectedLevel() = static_cast<uint8_t>(level);
  r->detectedClass() = static_cast<uint8_t>(klass);
  r->detectedCount() = static_cast<uint8_t>(count);
}

TEST(TextQuantKernels, FlatLinesRangeSumsAndBits) {
  uint8_t block[16 * 16];
  std::memset(block, 7, sizeof(block));
  uint16_t counts[2] = {0, 0};
  uint8_t ranges[32];
  EXPECT_EQ(text_flat_lines_16x16_c(block, 16, 0, counts, ranges), 0xFFFFFFFFu);
  EXPECT_EQ(counts[0], 16);
  EXPECT_EQ(counts[1], 16);
  counts[0] = counts[1] = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) block[y * 16 + x] = static_cast<uint8_t>(x * 3 + (y == 2 ? 40 : 0));
  }
  // Rows: range 21 (row 2 as well); columns: 0 except through row 2 (40).
  const uint32_t m = text_flat_lines_8x8_c(block, 16, 21, counts, ranges);
  EXPECT_EQ(m, 0xFFu);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(ranges[0], 21);
  EXPECT_EQ(ranges[8], 40);
  EXPECT_EQ(text_range_sums_8x8_c(ranges, 24), (8u * 25) << 16 | (8u * 21));
  EXPECT_EQ(popcount_16_c(0xA5F0), 8);
  const struct {
    uint32_t mask;
    int want;
  } low[] = {{0, -1}, {1, 0}, {0x8000, 15}, {0x0300, 8}, {0x0050, 4}, {0x000C, 2}, {0x1002, 1}};
  for (const auto& c : low) EXPECT_EQ(lowest_set_bit_16_c(c.mask), c.want) << c.mask;
}

TEST(TextQuant, Tolerance) {
  const struct {
    int plane, level, klass, count, step, c, t;
  } cases[] = {
      {0, 0, 1, 9, 10, 127, 255},   // no level: everything goes
      {0, 100, 0, 9, 10, 10, 20},   // 2c below the level
      {0, 15, 0, 9, 10, 7, 14},     // capped just below the level
      {0, 200, 2, 9, 30, 1, 2},     // text class: near lossless
      {1, 0, 0, 0, 30, 8, 16},      // chroma of a near-lossless macroblock
      {0, 80, 0, 4, 50, 1, 2},      // few colours, level at most 80
      {0, 81, 0, 4, 50, 40, 80},    // level 81 is above: T = level - 1, c = T / 2
      {1, 0, 0, 0, 30, 30, 60},     // chroma of an ordinary macroblock
      {0, 64, 0, 8, 50, 1, 2},
      {0, 65, 0, 8, 50, 32, 64},
      {0, 255, 0, 9, 127, 127, 254},
  };
  auto q = NewQuant(16);
  for (const auto& c : cases) {
    uint8_t src[16 * 16], out[16 * 16];
    for (int i = 0; i < 256; ++i) src[i] = static_cast<uint8_t>(i * 37);
    TextPlaneRecord& r = q->records[0].plane[c.plane];
    Detect(&r, c.level, c.klass, c.count);
    q->QuantisePlane(out, src, &r, c.plane, c.step);
    EXPECT_EQ(q->last_step(), c.c) << c.plane << " " << c.level;
    EXPECT_EQ(q->last_tolerance(), c.t) << c.plane << " " << c.level;
  }
}

// The direction of the lines: more constant lines win; on equal counts the smaller sum of
// clipped ranges, rows on a tie.
TEST(TextQuant, ChoosesRowsOrColumns) {
  const struct {
    const char* name;
    int (*pixel)(int x, int y);
    int mode;
  } cases[] = {
      {"checkerboard 100/103: equal counts and sums, rows", [](int x, int y) { return 100 + ((x + y) % 2) * 3; }, 0},
      {"row ranges 1, column ranges 30", [](int x, int y) { return 100 + 4 * y + (x % 2); }, 0},
      {"column ranges 1, row ranges 30", [](int x, int y) { return 100 + 4 * x + (y % 2); }, 1},
      {"two constant columns against one constant row",
       [](int x, int y) { return x < 2 ? 9 : y == 0 ? 60 : (x * 7 + y * 13) % 200; }, 1},
      {"nothing within the tolerance", [](int x, int y) { return ((x + y) % 3) * 100; }, 2},
  };
  auto q = NewQuant(32);  // chroma rows 16 apart
  for (const auto& c : cases) {
    uint8_t src[8 * 16] = {}, out[8 * 16] = {};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) src[y * 16 + x] = static_cast<uint8_t>(c.pixel(x, y));
    }
    TextPlaneRecord& r = q->records[0].plane[1];
    q->QuantisePlane(out, src, &r, 1, 5);  // chroma: c 5, T 10
    EXPECT_EQ(r.lineMode, c.mode) << c.name;
    if (c.mode == 2) {
      EXPECT_EQ(r.uniformMask, 0) << c.name;
      EXPECT_EQ(r.uniformCount, 0) << c.name;
    }
  }
}

// Four row colours 64 apart, each row with one pixel 30 above its colour in a different
// column: no line is within a tolerance of 24, so the plane starts as a map; with T above 24
// the odd pixels merge into their row's colour and every row becomes uniform.
TEST(TextQuant, LinesUniformAfterMappingTurnAMapIntoRows) {
  uint8_t src[16 * 16], out[16 * 16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) src[y * 16 + x] = static_cast<uint8_t>(64 * (y % 4) + (x == y ? 30 : 0));
  }
  auto q = NewQuant(16);
  TextPlaneRecord& r = q->records[0].plane[0];
  Detect(&r, 255, 0, 9);
  q->QuantisePlane(out, src, &r, 0, 10);  // T 20
  EXPECT_EQ(r.lineMode, 2);
  EXPECT_EQ(r.uniformMask, 0);
  EXPECT_GT(r.paletteCount, 2);
  Detect(&r, 0, 0, 9);  // T 255, c 127
  q->QuantisePlane(out, src, &r, 0, 10);
  EXPECT_EQ(r.lineMode, 0);
  EXPECT_EQ(r.uniformMask, 0xFFFF);
  EXPECT_EQ(r.firstUniform, 0);
  EXPECT_EQ(r.paletteCount, 0);
  for (int y = 0; y < 16; ++y) {
    // Each row's mean: (15 c + c + 30 + 8) >> 4.
    const int want = (16 * 64 * (y % 4) + 30 + 8) >> 4;
    for (int x = 0; x < 16; ++x) ASSERT_EQ(out[y * 16 + x], want) << x << "," << y;
  }
}

TEST(TextQuant, TwoColoursGiveATwoColourMapWhateverTheTolerance) {
  for (int level : {0, 3, 255}) {
    uint8_t src[16 * 16], out[16 * 16];
    for (int i = 0; i < 256; ++i) src[i] = (i * 7 + i / 16) % 3 == 0 ? 180 : 20;
    auto q = NewQuant(16);
    TextPlaneRecord& r = q->records[0].plane[0];
    Detect(&r, level, 0, 9);
    q->QuantisePlane(out, src, &r, 0, 40);
    EXPECT_EQ(r.lineMode, 2) << level;
    EXPECT_EQ(r.paletteCount, 2) << level;
    EXPECT_EQ(r.mapColour0, src[0]) << level;
    EXPECT_EQ(r.mapColour1, src[0] == 20 ? 180 : 20) << level;
    EXPECT_EQ(0, std::memcmp(out, src, sizeof(src))) << level;
  }
}

// Rows within the tolerance: a monotonic ramp becomes a gradient (wrapping past 255), a line
// with a dip stays flat, and a ramp whose cost only ties the flat one stays flat.
TEST(TextQuant, GradientLines) {
  const int w[16] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t src[16 * 16], out[16 * 16];
  for (int y = 0; y < 16; ++y) {
    const int base = (y % 2) * 128 + 20;
    for (int x = 0; x < 16; ++x) src[y * 16 + x] = static_cast<uint8_t>(base + ((w[x] * 20 + 8) >> 4));
  }
  src[3 * 16 + 9] = static_cast<uint8_t>(src[3 * 16 + 8] - 1);  // a dip: not monotonic
  // Row 5 steps once in the middle: flat cost 8 x 10 = 80 against the ramp's.
  for (int x = 0; x < 16; ++x) src[5 * 16 + x] = static_cast<uint8_t>(x < 8 ? 148 : 158);
  auto q = NewQuant(16);
  TextPlaneRecord& r = q->records[0].plane[0];
  Detect(&r, 255, 0, 9);
  q->QuantisePlane(out, src, &r, 0, 12);  // T 24
  ASSERT_EQ(r.lineMode, 0);
  ASSERT_EQ(r.uniformMask, 0xFFFF);
  EXPECT_EQ(r.lineSlope[0], 20);
  EXPECT_EQ(r.lineColour[0], 20);
  EXPECT_EQ(r.lineSlope[3], 0);
  EXPECT_EQ(0, std::memcmp(out, src, 16));
  EXPECT_EQ(r.singleParamFlag, 0);
  // Row 5: ramp 148 -> 158 costs sum |src - ramp|; flat (mean 153) costs 80.
  int ramp = 0;
  for (int x = 0; x < 16; ++x) ramp += std::abs(src[5 * 16 + x] - (148 + ((w[x] * 10 + 8) >> 4)));
  EXPECT_EQ(r.lineSlope[5], ramp < 80 ? 10 : 0);
}

// ---------------------------------------------------------------- whole pictures

constexpr int kQuantWMbs = kTextWMbs, kQuantHMbs = kTextHMbs, kQuantStride = kTextStride;
using Planes = TextPicture;

// Screen-like content per macroblock: glyphs on a background, ramps, a few colours, noise.
void FillSource(std::mt19937& g, Planes* s) {
  for (int mby = 0; mby < kQuantHMbs; ++mby) {
    for (int mbx = 0; mbx < kQuantWMbs; ++mbx) {
      const int style = static_cast<int>(g() % 5);
      const int bg = static_cast<int>(g() % 256), fg = static_cast<int>(g() % 256);
      for (int plane = 0; plane < 3; ++plane) {
        const int n = plane == 0 ? 16 : 8, stride = plane == 0 ? kQuantStride : kQuantStride / 2;
        uint8_t* b = s->Block(plane, mbx, mby);
        for (int y = 0; y < n; ++y) {
          for (int x = 0; x < n; ++x) {
            int v;
            switch (style) {
              case 0: v = (y > 2 && y < n - 3 && ((x * 5 + y * 3) % 7 < 2)) ? fg : bg; break;
              case 1: v = bg + x * 3 + (y % 4 == 0 ? 1 : 0); break;
              case 2: v = (y / 3) % 2 ? bg : fg + static_cast<int>(g() % 3); break;
              case 3: v = static_cast<int>(g() % 256); break;
              default: v = ((x / 2 + y) % 4) * 50 + static_cast<int>(g() % 2); break;
            }
            b[y * stride + x] = static_cast<uint8_t>(v & 0xFF);
          }
        }
      }
    }
  }
}

class TextQuantRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(TextQuantRoundTrip, PicturesDecodeToTheReconstruction) {
  const bool cabac = GetParam();
  std::mt19937 g(19141 + cabac);
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    Planes src, rec;
    FillSource(g, &src);
    auto q = NewQuant(kQuantStride);
    TextCodec codec(cabac, 30);
    hvqCEncTextWriter* writer = codec.writer.get();
    bool is_text[kQuantHMbs][kQuantWMbs];
    TextMbRecord* cur = &q->records[0];
    TextMbRecord* prev = &q->records[1];
    for (int mby = 0; mby < kQuantHMbs; ++mby) {
      for (int mbx = 0; mbx < kQuantWMbs; ++mbx) {
        is_text[mby][mbx] = g() % 6 != 0;
        if (!is_text[mby][mbx]) {
          for (int p = 0; p < 3; ++p) {
            const int n = p == 0 ? 16 : 8, stride = p == 0 ? kQuantStride : kQuantStride / 2;
            for (int y = 0; y < n; ++y) {
              std::memcpy(rec.Block(p, mbx, mby) + y * stride, src.Block(p, mbx, mby) + y * stride, n);
            }
          }
          continue;
        }
        const int qp = static_cast<int>(g() % 52);
        Detect(&cur->plane[0], static_cast<int>(g() % 256), static_cast<int>(g() % 4), static_cast<int>(g() % 20));
        for (int p = 0; p < 3; ++p) {
          const int stride = p == 0 ? kQuantStride : kQuantStride / 2;
          TextPlaneRecord& pr = cur->plane[p];
          uint8_t* out = rec.Block(p, mbx, mby);
          pr.leftNeighbour = mbx > 0 && is_text[mby][mbx - 1] ? out - 1 : nullptr;
          pr.topNeighbour = mby > 0 && is_text[mby - 1][mbx] ? out - stride : nullptr;
          q->QuantisePlane(out, src.Block(p, mbx, mby), &pr, p, p == 0 ? kTextLumaStep[qp] : kTextChromaStep[qp]);
        }
        for (int p = 0; p < 3; ++p) writer->WritePlane(p, &cur->plane[p], &prev->plane[p], rec.Block(p, mbx, mby));
        std::swap(cur, prev);
      }
    }
    codec.StartReading();
    Planes dec = rec;
    codec.ReadPicture(is_text, &dec, 0xA5);
    codec.ExpectAllRead();
    for (int p = 0; p < 3; ++p) ASSERT_EQ(dec.p[p], rec.p[p]) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(CavlcAndCabac, TextQuantRoundTrip, ::testing::Bool());

}  // namespace
}  // namespace enc_text_quant_test_cases
}  // namespace codec_test

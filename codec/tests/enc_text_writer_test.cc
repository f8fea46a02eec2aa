// The text-macroblock writers against the decoder's text reader: random pictures of text
// macroblocks (rows, columns, no lines; flat, ramp, shared and neighbour colours; two-colour and
// palette maps; left and top text neighbours) written in CAVLC and CABAC and read back exactly,
// plus the bit layout of a few cases worked out by hand.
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
#include "codec/encoder/text_writer.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/text_codec_fixture.h"

namespace codec_test {
namespace enc_text_writer_test_cases {
namespace {

using namespace ns_avc;

constexpr int kTextWriterWMbs = kTextWMbs, kHMbs = kTextHMbs, kStride = kTextStride;
// Ramp weights, indexed by the pixel's place along its line. The weight 7 is left out, so entry 7
// is 8 and entry 15 is 16: with the shift by 3 or 4, the last pixel of an 8- or 16-pixel line gets
// the whole slope.
const int kTextWriterW[16] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Zeroing leaves both neighbour pointers null, so a caller that does not set them tests the case
// without neighbours. Mode 2 means no uniform lines, which agrees with the zero mask.
TextPlaneRecord EmptyRecord() {
  TextPlaneRecord r;
  std::memset(&r, 0, sizeof(r));
  std::memset(r.paletteMap, 255, sizeof(r.paletteMap));
  std::memset(r.lineColourOrder, 255, sizeof(r.lineColourOrder));
  r.lineMode = 2;
  return r;
}

// Fills one plane of a text macroblock with content the syntax can carry and describes it in
// the record as the quantiser would: line colours as deltas to their predictors, ramps by the
// reconstruction rule, the other pixels from two colours or a small palette.
void Generate(std::mt19937& g, uint8_t* px, int stride, int n, TextPlaneRecord* rec) {
  auto rnd = [&g](int k) { return static_cast<int>(g() % static_cast<uint32_t>(k)); };
  const int log2n = n == 16 ? 4 : 3;
  // Usually 2 to 6 colours, one time in four up to 61. There must be at least two, because the map
  // colours below read entries 0 and 1.
  std::vector<int> colours(2 + rnd(rnd(4) == 0 ? 60 : 5));
  for (int& c : colours) c = rnd(256);
  rec->lineMode = static_cast<uint8_t>(rnd(3));
  const uint32_t full = (1u << n) - 1;
  uint32_t mask = 0;
  if (rec->lineMode < 2) {
    const int kind = rnd(4);
    mask = kind == 0 ? full : kind == 1 ? 1u << rnd(n) : (g() & full);
    // A random subset can come out empty, but modes 0 and 1 need at least one uniform line here,
    // and the count of trailing zeros is undefined for 0.
    if (mask == 0) mask = 1u << rnd(n);
    const int count = __builtin_popcount(mask);
    rec->singleParamFlag = count > 1 && rnd(2) ? 1 : 0;
    // The flags nest: extending the neighbours needs the single-parameter flag, and sharing a
    // colour needs that flag with extension off.
    rec->extendNeighbourFlag = rec->singleParamFlag && rnd(3) == 0 ? 1 : 0;
    rec->sharedColourFlag = rec->singleParamFlag && !rec->extendNeighbourFlag && rnd(2) ? 1 : 0;
    // Rows are predicted from the column to their left and columns from the row above, so nb[i *
    // nstep] is the pixel just before the start of line i.
    const uint8_t* nb = rec->lineMode == 0 ? rec->leftNeighbour : rec->topNeighbour;
    const int nstep = rec->lineMode == 0 ? stride : 1;
    const int line_step = rec->lineMode == 0 ? stride : 1, pixel_step = rec->lineMode == 0 ? 1 : stride;
    const int first = __builtin_ctz(mask);
    const int one = colours[rnd(static_cast<int>(colours.size()))];
    int previous = 0;
    for (int i = 0; i < n; ++i) {
      if (!(mask >> i & 1)) continue;
      int c, slope = 0;
      if (rec->extendNeighbourFlag) {
        // With a neighbour, each line continues its own neighbour pixel, so the lines may differ
        // in colour although no delta is needed. Without one, all of them take the same colour,
        // stored raw at the first line.
        c = nb ? nb[i * nstep] : one;
        if (i == first) rec->lineColourDelta[i] = static_cast<int16_t>(nb ? 0 : one);
      } else if (rec->sharedColourFlag) {
        // One colour serves every uniform line, so only the first line has a delta. A colour of
        // 120 beside a neighbour pixel of 100 gives 20.
        c = one;
        if (i == first) rec->lineColourDelta[i] = static_cast<int16_t>(nb ? one - nb[i * nstep] : one);
      } else {
        c = colours[rnd(static_cast<int>(colours.size()))];
        // Without a neighbour the predictor is the last uniform line, skipping the others in
        // between: colours 40 and then 55 give deltas 40 and 15.
        const int pred = nb ? nb[i * nstep] : previous;
        rec->lineColourDelta[i] = static_cast<int16_t>(i == first && !nb ? c : c - pred);
        // Slopes appear only when the single-parameter flag is off. A third are flat, and the rest
        // are split between the full range of -255 to 255 and small values of -20 to 20.
        if (!rec->singleParamFlag) slope = rnd(3) == 0 ? 0 : rnd(2) ? rnd(511) - 255 : rnd(41) - 20;
        rec->lineSlope[i] = static_cast<int16_t>(slope);
      }
      previous = c;
      for (int j = 0; j < n; ++j) {
        // The sum wraps to 8 bits instead of clamping. For n = 8, colour 250 and slope 20, the
        // last pixel is 250 + ((160 + 4) >> 3) = 270, stored as 14.
        const int v = slope == 0 ? c : c + ((kTextWriterW[j] * slope + (1 << (log2n - 1))) >> log2n);
        px[i * line_step + j * pixel_step] = static_cast<uint8_t>(v & 0xFF);
      }
    }
  }
  rec->uniformMask = static_cast<uint16_t>(mask);
  rec->uniformCount = static_cast<uint8_t>(__builtin_popcount(mask));
  rec->firstUniform = static_cast<uint8_t>(mask ? __builtin_ctz(mask) : 0);
  const bool two = rnd(2) == 0;
  rec->paletteCount = two ? 2 : rnd(3) == 0 ? 0 : 7;
  rec->mapColour0 = static_cast<uint8_t>(colours[0]);
  // The two map colours must differ. Flipping the top bit guarantees it, for example 10 becomes
  // 138.
  rec->mapColour1 = static_cast<uint8_t>(colours[1] == colours[0] ? colours[0] ^ 0x80 : colours[1]);
  // Mode 2 has no uniform lines and is scanned by rows, like mode 0.
  const int line_step = rec->lineMode == 1 ? 1 : stride, pixel_step = rec->lineMode == 1 ? stride : 1;
  for (int i = 0; i < n; ++i) {
    if (mask >> i & 1) continue;
    for (int j = 0; j < n; ++j) {
      uint8_t& p = px[i * line_step + j * pixel_step];
      const int r = rnd(10);
      if (two) {
        // Copies come only from the same line, which holds nothing but the two map colours. The
        // line before could be uniform in some third colour that a two-colour map cannot carry.
        p = r < 6 && j > 0 ? px[i * line_step + (j - 1) * pixel_step] : (rnd(2) ? rec->mapColour0 : rec->mapColour1);
      } else if (r < 4 && j > 0) {
        p = px[i * line_step + (j - 1) * pixel_step];
      } else if (r < 6 && i > 0) {
        // The line before may be a uniform one, so this can bring in neighbour or ramp colours
        // that are not in the drawn list.
        p = px[(i - 1) * line_step + j * pixel_step];
      } else {
        p = static_cast<uint8_t>(colours[rnd(static_cast<int>(colours.size()))]);
      }
    }
  }
}

using Codec = TextCodec;

// ---------------------------------------------------------------- round trips

class TextWriterRoundTrip : public ::testing::TestWithParam<bool> {};

// Each text macroblock is generated and written at once, in raster order, because later ones
// predict from its finished pixels and from its record.
TEST_P(TextWriterRoundTrip, RandomPicturesDecodeExactly) {
  std::mt19937 g(19140 + GetParam());
  for (int run = 0; run < 60; ++run) {
    SCOPED_TRACE(run);
    Codec codec(GetParam());
    TextPicture enc;
    for (auto& v : enc.p) {
      for (uint8_t& b : v) b = static_cast<uint8_t>(g());
    }
    bool is_text[kHMbs][kTextWriterWMbs];
    TextMbRecord records[2];
    for (auto& m : records) {
      for (auto& p : m.plane) p = EmptyRecord();
    }
    // Two record sets take turns, so the previous text macroblock's planes stay intact while the
    // current ones are filled. The index flips only after a text macroblock, so others in between
    // do not replace the predecessor.
    int cur_set = 0;
    for (int mby = 0; mby < kHMbs; ++mby) {
      for (int mbx = 0; mbx < kTextWriterWMbs; ++mbx) {
        is_text[mby][mbx] = g() % 5 != 0;
        if (!is_text[mby][mbx]) continue;
        TextMbRecord& cur = records[cur_set];
        TextMbRecord& prev = records[cur_set ^ 1];
        for (int p = 0; p < 3; ++p) {
          const int n = p == 0 ? 16 : 8, stride = p == 0 ? kStride : kStride / 2;
          TextPlaneRecord& rec = cur.plane[p];
          // This slot still holds the macroblock from two text macroblocks ago, whose deltas and
          // slopes would otherwise leak into this one.
          rec = EmptyRecord();
          uint8_t* px = enc.Block(p, mbx, mby);
          // A neighbour counts only when it is itself a text macroblock. Both pointers must be set
          // before Generate, which computes its deltas from them.
          rec.leftNeighbour = mbx > 0 && is_text[mby][mbx - 1] ? px - 1 : nullptr;
          rec.topNeighbour = mby > 0 && is_text[mby - 1][mbx] ? px - stride : nullptr;
          Generate(g, px, stride, n, &rec);
          ASSERT_EQ(codec.writer->WritePlane(p, &rec, &prev.plane[p], px), 0u);
        }
        cur_set ^= 1;
      }
    }
    codec.StartReading();
    // Starting from a copy gives the macroblocks that are not text the pixels the final comparison
    // expects.
    TextPicture dec = enc;
    codec.ReadPicture(is_text, &dec, 0x5A);
    codec.ExpectAllRead();
    for (int p = 0; p < 3; ++p) ASSERT_EQ(dec.p[p], enc.p[p]) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(CavlcAndCabac, TextWriterRoundTrip, ::testing::Bool());

// The bits of one chroma plane in CAVLC, against a hand-built sequence.
std::vector<uint8_t> WriteOneCavlc(TextPlaneRecord* rec, TextPlaneRecord* prev, const uint8_t* px,
                                   int* bits) {
  // False selects CAVLC, true CABAC.
  Codec c(false);
  // Plane 1 uses half the picture stride, so 16 matches the packed 8x8 test blocks.
  c.writer->SetPictureStride(16);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(c.writer->WritePlane(1, rec, prev, px), 0u);
  *bits = static_cast<int>(c.bs->BitPosition());
  c.bs->WriteBit(1);
  c.bs->Flush();
  return std::vector<uint8_t>(c.buf.begin(), c.buf.begin() + (c.bs->cur - c.bs->begin));
}

// Ends the hand-built bits as WriteOneCavlc ends its own, with a 1 and then zeros up to a byte
// boundary. The bit count is taken before that ending in both.
std::vector<uint8_t> Expected(BitWriter& w, int* bits) {
  *bits = w.bit_count();
  w.u(1, 1);
  while (w.bit_count() % 8) w.u(1, 0);
  return w.bytes();
}

TEST(TextWriterCavlc, OneUniformLineCarriesASlopeAndTheMaskGoesMostSignificantFirst) {
  // 8x8 rows: line 0 uniform (77 with slope -3), the rest two colours 77 and 200.
  uint8_t px[8 * 8];
  TextPlaneRecord prev = EmptyRecord(), rec = EmptyRecord();
  // Gives 77, 77, 76, 76, 76, 75, 75, 74: the shift rounds down, so the last pixel is 77 + (-20 >>
  // 3) = 74.
  for (int j = 0; j < 8; ++j) px[j] = static_cast<uint8_t>((77 + ((kTextWriterW[j] * -3 + 4) >> 3)) & 0xFF);
  for (int i = 1; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) px[i * 8 + j] = (i + j) % 3 == 0 ? 200 : 77;
  }
  rec.lineMode = 0;
  rec.uniformMask = 1;
  rec.lineColourDelta[0] = 77;
  rec.lineSlope[0] = -3;
  rec.singleParamFlag = 1;  // not written for one line: the reader infers 0
  rec.paletteCount = 2;
  rec.mapColour0 = 77;
  rec.mapColour1 = 200;
  int bits = 0;
  const std::vector<uint8_t> got = WriteOneCavlc(&rec, &prev, px, &bits);
  BitWriter w;
  w.u(1, 1).u(1, 0).u(8, 0x01).u(8, 77).se(-3);
  // Two-colour map; the predicted palette is the line colours {77}: 77 is in it (P = 1, no
  // index), 200 is not.
  w.u(1, 1).u(1, 1).u(1, 0).u(8, 200);
  for (int i = 1; i < 8; ++i) {
    uint32_t v = 0;
    for (int j = 0; j < 8; ++j) v |= (px[i * 8 + j] != 77 ? 1u : 0u) << j;
    w.u(8, v);
  }
  int want_bits = 0;
  EXPECT_EQ(got, Expected(w, &want_bits));
  EXPECT_EQ(bits, want_bits);
  // The writer must clear the flag in the record too, so that a later macroblock predicting from
  // it sees what the reader inferred.
  EXPECT_EQ(rec.singleParamFlag, 0);
  EXPECT_EQ(rec.paletteCount, 2);
}

TEST(TextWriterCavlc, SyntaxCases) {
  struct Case {
    const char* name;
    void (*setup)(TextPlaneRecord*, uint8_t*);
    void (*expect)(BitWriter&);
  };
  const Case cases[] = {
      {"all lines uniform: no map flag, shared colour without neighbour is raw",
       [](TextPlaneRecord* r, uint8_t* px) {
         std::memset(px, 9, 64);
         r->lineMode = 1;
         r->uniformMask = 0xFF;
         r->singleParamFlag = 1;
         r->sharedColourFlag = 1;
         r->lineColourDelta[0] = 9;
         // Has no effect on the expected bits: with every line uniform, no pixels are left for a
         // map.
         r->paletteCount = 7;
       },
       [](BitWriter& w) { w.u(1, 0).u(1, 1).u(1, 1).u(1, 1).u(1, 0).u(1, 1).u(8, 9); }},
      {"extend-neighbour flag without a neighbour writes one raw colour 0",
       [](TextPlaneRecord* r, uint8_t* px) {
         std::memset(px, 0, 64);
         r->lineMode = 0;
         r->uniformMask = 0xFF;
         r->singleParamFlag = 1;
         r->extendNeighbourFlag = 1;
       },
       [](BitWriter& w) { w.u(1, 1).u(1, 1).u(1, 1).u(1, 1).u(8, 0); }},
      {"mode 2 without neighbours: raw first colour, palette grows, no escape when R is 0",
       [](TextPlaneRecord* r, uint8_t* px) {
         for (int i = 0; i < 64; ++i) px[i] = 5;
         px[1] = 6;
         r->lineMode = 2;
         r->paletteCount = 0;
       },
       [](BitWriter& w) {
         // modes 0 0, map flag 0 (palette), pixel 0 raw 5; pixel 1: not equal, R = 1 - 1 = 0 so
         // a new colour follows at once (raw, no prediction); pixels 2..7: not equal to 6,
         // R = 2 - 1 = 1: index of 5 (0) in one bit; then every line equals its reference.
         w.u(1, 0).u(1, 0).u(1, 0).u(8, 5);
         w.u(1, 0).u(8, 6);
         // The first bit says the pixel differs from its left neighbour, the second is the palette
         // index.
         w.u(1, 0).u(1, 0);
         for (int j = 3; j < 8; ++j) w.u(1, 1);
         // line 1: pixel 0 equals above (5); pixel 1: left 5 != above 6: equals-left 1.
         w.u(1, 1).u(1, 1);
         for (int j = 2; j < 8; ++j) w.u(1, 1);
         for (int i = 2; i < 8; ++i) {
           for (int j = 0; j < 8; ++j) w.u(1, 1);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Left uninitialised, so each setup has to fill all 64 pixels.
    uint8_t px[64];
    // Fresh records for each case, because WritePlane can change the one it is given.
    TextPlaneRecord prev = EmptyRecord(), rec = EmptyRecord();
    c.setup(&rec, px);
    int bits = 0;
    const std::vector<uint8_t> got = WriteOneCavlc(&rec, &prev, px, &bits);
    BitWriter w;
    c.expect(w);
    int want_bits = 0;
    EXPECT_EQ(got, Expected(w, &want_bits));
    EXPECT_EQ(bits, want_bits);
  }
}

}  // namespace
}  // namespace enc_text_writer_test_cases
}  // namespace codec_test

// The text-macroblock reader: the examples of its syntax in CAVLC (fixed-length bits written by
// hand) and CABAC (bins of the test's own arithmetic encoder on contexts from the literal table
// below), decoded into a small plane buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/text_recon.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/cabac_encoder.h"

namespace text_recon_test_cases {

namespace {

using namespace ns_avc;
using codec_test::BitWriter;

constexpr int kStride = 64;  // luma stride of the test plane; chroma planes use half of it

// Initial text contexts, written out here rather than taken from the decoder.
constexpr uint8_t kInit[34] = {29, 89, 113, 16, 89, 8, 49, 41, 97, 48, 57, 48, 64, 32, 33, 8, 8,
                               32, 14, 0,  15, 15, 15, 15, 17, 15, 15, 9,  15, 9,  8, 124, 7, 57};

// A plane buffer with room for a left neighbour column and a row above.
struct Plane {
  std::vector<uint8_t> buf = std::vector<uint8_t>(kStride * 20, 0);
  uint8_t* at(int x, int y) { return buf.data() + (y + 1) * kStride + x; }
};

hvqTextPlaneState NewState() {
  hvqTextPlaneState s;
  std::memset(&s, 0, sizeof(s));
  return s;
}

class TextCavlc : public ::testing::Test {
 protected:
  hvq::Result Decode(BitWriter& w, int plane, uint8_t* out, hvqTextPlaneState* prev, hvqTextPlaneState* cur) {
    written_ = w.bit_count();
    w.trailing();
    data_ = w.bytes();
    bs_.Init(data_.data(), static_cast<int>(data_.size()));
    syntax_.reader = &bs_;
    hvq::Result r = 0;
    text_.reset(hvqCDecTextParseReconCavlc::Create(&r, &syntax_));
    EXPECT_EQ(r, 0u);
    text_->set_luma_stride(kStride);
    return text_->DecodePlane(plane, prev, cur, out);
  }
  // Bits the plane read (compared with written_, the bits before the trailing bits).
  int BitsRead() const { return static_cast<int>(bs_.BitPosition()); }

  std::vector<uint8_t> data_;
  int written_ = 0;
  hvqCDecBitstream bs_;
  hvqScCAVLCDecMBSyntax syntax_;
  std::unique_ptr<hvqCDecTextParseReconCavlc> text_;
};

TEST_F(TextCavlc, FillWithOneColourReadsNothingElse) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  // rows, all lines, solid, copy 0, single colour, colour 200.
  w.u(1, 1).u(1, 1).u(1, 1).u(1, 0).u(1, 1).u(8, 200);
  ASSERT_EQ(Decode(w, 0, p.at(16, 0), &prev, &cur), 0u);
  EXPECT_EQ(BitsRead(), written_);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(*p.at(16 + x, y), 200) << x << "," << y;
  }
  EXPECT_EQ(*p.at(15, 0), 0);
  EXPECT_EQ(*p.at(32, 0), 0);
  EXPECT_EQ(cur.mode, 0);
  EXPECT_EQ(cur.mask, 0xFFFF);
  EXPECT_EQ(cur.line_colour_count, 1);
  EXPECT_EQ(cur.palette_count, 0);
  EXPECT_EQ(text_->max_diff_of(0), 0u);
}

TEST_F(TextCavlc, RampRowThenTwoColourBitmapFromThePrediction) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  // rows, not all lines, mask: line 0 only; one line: colour 100 and slope 16.
  w.u(1, 1).u(1, 0).u(16, 1).u(8, 100).se(16);
  // Bitmap: colour 0 from the one-entry prediction list (the line colour 100), colour 1 is 7.
  w.u(1, 1).u(1, 1).u(1, 0).u(8, 7);
  // Lines 1..15: the first bit read is sample 15.
  for (int i = 1; i < 16; ++i) w.u(16, i % 2 ? 0x8001 : 0x00FF);
  ASSERT_EQ(Decode(w, 0, p.at(16, 0), &prev, &cur), 0u);
  const uint8_t row[16] = {100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111, 112, 113, 114, 115, 116};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(*p.at(16 + x, 0), row[x]) << x;
  for (int i = 1; i < 16; ++i) {
    const unsigned v = i % 2 ? 0x8001 : 0x00FF;
    for (int k = 0; k < 16; ++k) ASSERT_EQ(*p.at(16 + k, i), (v >> k & 1) ? 7 : 100) << i << "," << k;
  }
  EXPECT_EQ(cur.palette_count, 2);
  EXPECT_EQ(cur.two_colours[0], 100);
  EXPECT_EQ(cur.two_colours[1], 7);
  EXPECT_EQ(text_->max_diff_of(0), 93u);
  EXPECT_EQ(BitsRead(), written_);
}

TEST_F(TextCavlc, ChromaRampsDownward) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  // rows, all lines, solid 0: per-line colours (50 then +0 each) and slopes -32.
  w.u(1, 1).u(1, 1).u(1, 0).u(8, 50).se(-32);
  for (int i = 1; i < 8; ++i) w.se(0).se(-32);
  ASSERT_EQ(Decode(w, 1, p.at(8, 0), &prev, &cur), 0u);
  const uint8_t row[8] = {50, 46, 42, 38, 34, 30, 26, 18};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(p.at(8, 0)[y * kStride / 2 + x], row[x]) << x << "," << y;
  }
}

// A refused slope is reported and its row is still written, modulo 256 and without overflow.
TEST_F(TextCavlc, LargeSlopesAreRefusedButWritten) {
  const struct {
    int64_t slope;
    bool refused;
  } cases[] = {{-256, true}, {300, true}, {255, false}, {-255, false}, {INT32_MAX, true}};
  for (const auto& c : cases) {
    Plane p;
    hvqTextPlaneState prev = NewState(), cur = NewState();
    BitWriter w;
    w.u(1, 1).u(1, 0).u(16, 1).u(8, 10).se(c.slope);
    // The rest of the plane: a bitmap whose two colours reuse the line colour 10.
    w.u(1, 1).u(1, 1).u(1, 1);
    for (int i = 1; i < 16; ++i) w.u(16, 0);
    const hvq::Result r = Decode(w, 0, p.at(16, 0), &prev, &cur);
    EXPECT_EQ(hvq::KindOf(r), c.refused ? 0xFF20u : 0u) << c.slope;
    for (int k = 0; k < 16; ++k) {
      const int64_t expect = (10 + ((kTextRampWeight[k] * c.slope + 8) >> 4)) & 0xFF;
      ASSERT_EQ(*p.at(16 + k, 0), expect) << c.slope << " sample " << k;
    }
  }
}

TEST_F(TextCavlc, LineMaskBitsNameTheLines) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  // rows, not all lines, mask 1000000000000001b: lines 15 and 0; solid, copy 0, single, colour 9.
  w.u(1, 1).u(1, 0).u(1, 1).u(14, 0).u(1, 1).u(1, 1).u(1, 0).u(1, 1).u(8, 9);
  // The other lines: a bitmap of 9 (reused) and 3.
  w.u(1, 1).u(1, 1).u(1, 0).u(8, 3);
  for (int i = 1; i < 15; ++i) w.u(16, 0xFFFF);
  ASSERT_EQ(Decode(w, 0, p.at(16, 0), &prev, &cur), 0u);
  EXPECT_EQ(cur.mask, 0x8001);
  EXPECT_EQ(cur.line_count, 2);
  EXPECT_EQ(cur.first_line, 0);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(*p.at(16 + x, 0), 9);
    EXPECT_EQ(*p.at(16 + x, 15), 9);
    EXPECT_EQ(*p.at(16 + x, 7), 3);
  }
}

TEST_F(TextCavlc, EmptyMaskStopsThePlane) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  w.u(1, 1).u(1, 0).u(16, 0).u(8, 0xAA);
  EXPECT_EQ(hvq::KindOf(Decode(w, 0, p.at(16, 0), &prev, &cur)), 0xFF1Fu);
  EXPECT_EQ(BitsRead(), 18);
  EXPECT_EQ(*p.at(16, 0), 0);
}

// Index map without lines: a one-entry palette that holds the reference colour leaves no index
// to read, so a same-as-reference flag of 0 takes a new colour at once.
TEST_F(TextCavlc, IndexMapEscapeWithAOneEntryPalette) {
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  BitWriter w;
  // no rows, no columns; index map (two-colour flag 0); sample 0 colour 40.
  w.u(1, 0).u(1, 0).u(1, 0).u(8, 40);
  // Sample 1: not the reference, no index bits, new colour 90 (no prediction list: no flag).
  w.u(1, 0).u(8, 90);
  for (int k = 2; k < 16; ++k) w.u(1, 1);
  // Rows 1..15: sample 0 as above; sample 1 (left 40, above 90): not left, above; the rest as
  // the reference.
  for (int i = 1; i < 16; ++i) w.u(1, 1).u(1, 0).u(1, 1).u(14, 0x3FFF);
  ASSERT_EQ(Decode(w, 0, p.at(16, 0), &prev, &cur), 0u);
  EXPECT_EQ(BitsRead(), written_);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(*p.at(16, y), 40);
    for (int x = 1; x < 16; ++x) ASSERT_EQ(*p.at(16 + x, y), 90) << x << "," << y;
  }
  EXPECT_EQ(cur.palette_count, 2);
  EXPECT_EQ(cur.palette[1], 90);
  EXPECT_EQ(text_->max_diff_of(0), 50u);
}

// Copy lines from the left text neighbour's samples, then an index map whose samples pick
// palette entries by index around the excluded references.
TEST_F(TextCavlc, CopiedLinesAndIndexedSamples) {
  Plane p;
  for (int y = 0; y < 16; ++y) *p.at(15, y) = static_cast<uint8_t>(20 + y);
  hvqTextPlaneState prev = NewState(), cur = NewState();
  cur.left_ref = p.at(15, 0);
  prev.mode = 0;
  prev.line_colour_count = 2;
  prev.line_colours[0] = 60;
  prev.line_colours[1] = 61;
  BitWriter w;
  // rows, mask lines 1 and 2, solid, copy: lines 1 and 2 take 21 and 22; nothing read.
  w.u(1, 1).u(1, 0).u(16, 0x0006).u(1, 1).u(1, 1);
  // Index map; line 0 (reference line 1 = 22 x 16): sample 0 not same, palette empty, x 255,
  // n 0: escape; from prediction, index 1 (W[1] = 1 bit): 61.
  w.u(1, 0).u(1, 0).u(1, 1).u(1, 1);
  // Samples 1..15: left 61, above 22 differ: same-as-left 1.
  for (int k = 1; k < 16; ++k) w.u(1, 1);
  // Line 3 (reference line 2 = 22): sample 0 not same; x 255, n 1: one index bit 0 -> 61.
  w.u(1, 0).u(1, 0);
  // Sample 1: left 61, above 22: not left, not above; xl 0, xa 255, n 0: escape, colour 5 (not
  // from the prediction).
  w.u(1, 0).u(1, 0).u(1, 0).u(8, 5);
  // Samples 2..15 same as left.
  for (int k = 2; k < 16; ++k) w.u(1, 1);
  // Lines 4..15: sample 0 same as reference (61); sample 1 (left 61, above 5): not left,
  // above; then left == above: same as reference.
  for (int i = 4; i < 16; ++i) w.u(1, 1).u(1, 0).u(1, 1).u(14, 0x3FFF);
  ASSERT_EQ(Decode(w, 0, p.at(16, 0), &prev, &cur), 0u);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(*p.at(16 + x, 1), 21);
    EXPECT_EQ(*p.at(16 + x, 2), 22);
    EXPECT_EQ(*p.at(16 + x, 0), 61);
  }
  EXPECT_EQ(*p.at(16, 3), 61);
  for (int x = 1; x < 16; ++x) EXPECT_EQ(*p.at(16 + x, 3), 5) << x;
  for (int y = 4; y < 16; ++y) {
    EXPECT_EQ(*p.at(16, y), 61);
    EXPECT_EQ(*p.at(17, y), 5);
  }
  EXPECT_EQ(cur.palette_count, 2);
  EXPECT_EQ(text_->max_diff_of(0), 56u);  // |5 - 61|
  EXPECT_EQ(BitsRead(), written_);
}

// A CAVLC colour delta of 2^31 - 1 is refused, and the line colour wraps modulo 256.
TEST_F(TextCavlc, HugeColourDeltaWrapsWithoutOverflow) {
  Plane p;
  for (int y = 0; y < 16; ++y) *p.at(15, y) = 250;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  cur.left_ref = p.at(15, 0);
  BitWriter w;
  // rows, all lines, solid, copy 0, single: reference 250 plus delta 2^31 - 1.
  w.u(1, 1).u(1, 1).u(1, 1).u(1, 0).u(1, 1).se(INT32_MAX);
  EXPECT_EQ(hvq::KindOf(Decode(w, 0, p.at(16, 0), &prev, &cur)), 0xFF20u);
  EXPECT_EQ(*p.at(16, 0), (250 + static_cast<int64_t>(INT32_MAX)) & 0xFF);
}

// More excluded references than palette entries cannot come from a stream; a hand-set state
// (a stale index that maps two colours to entry 0) shows the refusal and the unwritten sample.
TEST_F(TextCavlc, ExcludedReferencesBeyondThePalette) {
  BitWriter w;
  w.u(1, 0).u(1, 0);  // not the left sample, not the one above
  w.trailing();
  data_ = w.bytes();
  bs_.Init(data_.data(), static_cast<int>(data_.size()));
  syntax_.reader = &bs_;
  text_.reset(hvqCDecTextParseReconCavlc::Create(nullptr, &syntax_));
  hvqTextPlaneState s = NewState();
  s.palette_count = 1;
  s.palette[0] = 5;
  uint8_t index[256];
  std::memset(index, 255, sizeof(index));
  index[5] = 0;
  index[6] = 0;
  hvq::Result r = 0;
  EXPECT_EQ(text_->ReadSampleTwoRefsForTest(&s, index, 5, 6, &r), -1);
  EXPECT_EQ(hvq::KindOf(r), 0xFF1Eu);
  EXPECT_EQ(BitsRead(), 2);
}

// ---------------------------------------------------------------- CABAC

class TextCabac : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(planes_.Allocate(4, false), 0);
    ctx_.mb_width = 2;
    cursor_.SetAddress(planes_, 0);
    std::memcpy(enc_ctx_, kInit, sizeof(kInit));
  }
  void Bin(int ctx, int bin) { enc_.EncodeDecision(&enc_ctx_[ctx], bin); }
  void Bypass(int bin) { enc_.EncodeBypass(bin); }
  void Colour(int c) { codec_test::EncodeBypassBits(&enc_, static_cast<uint32_t>(c), 8); }
  // Signed k = 0 Exp-Golomb on bypass bins.
  void Delta(int v) { codec_test::EncodeBypassSe(&enc_, v); }
  void Open() {
    enc_.EncodeTerminate(1);
    data_ = enc_.bytes();
    data_.resize(data_.size() + 2, 0);
    bs_.Init(data_.data(), static_cast<int>(data_.size()));
    hvq::Result r = 0;
    syntax_.reset(hvqCABACDecMBSyntax::Create(&r, &ctx_, &cursor_ptr_, true));
    syntax_->reader = &bs_;
    syntax_->InitSlice(3, 26);
    text_.reset(hvqCDecTextParseReconCabac::Create(&r, 0, syntax_.get()));
    ASSERT_EQ(r, 0u);
    text_->set_luma_stride(kStride);
  }
  hvq::Result DecodeP(int plane, uint8_t* out, hvqTextPlaneState* prev, hvqTextPlaneState* cur) {
    return text_->DecodePlane(plane, prev, cur, out);
  }

  hvqMbInfoPlanes planes_;
  hvqMbInfoCursor cursor_;
  hvqMbInfoCursor* cursor_ptr_ = &cursor_;
  hvqMbContext ctx_;
  codec_test::Encoder enc_;
  uint8_t enc_ctx_[34] = {};
  std::vector<uint8_t> data_;
  hvqCDecBitstream bs_;
  std::unique_ptr<hvqCABACDecMBSyntax> syntax_;
  std::unique_ptr<hvqCDecTextParseReconCabac> text_;
};

TEST_F(TextCabac, ContextsStartFromTheirTable) {
  Open();
  EXPECT_EQ(std::memcmp(text_->text_contexts(), kInit, 34), 0);
}

TEST_F(TextCabac, FillWithOneColour) {
  // No left text neighbour: rows flag on context 0, all lines on 3, solid 7, copy 9, single 11.
  Bin(0, 1);
  Bin(3, 1);
  Bin(7, 1);
  Bin(9, 0);
  Bin(11, 1);
  Colour(200);
  Open();
  Plane p;
  hvqTextPlaneState prev = NewState(), cur = NewState();
  ASSERT_EQ(DecodeP(0, p.at(16, 0), &prev, &cur), 0u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(*p.at(16 + x, y), 200);
  }
  EXPECT_EQ(syntax_->EndOfSlice(), 1);
}

// Two text macroblocks in a row: the second reads its flags on the contexts its left
// neighbour's state selects; a third after a non-text neighbour goes back to the low ones.
TEST_F(TextCabac, FlagContextsFollowTheLeftTextNeighbour) {
  // First: rows, line mask lines 0..14 (bins on context 5), solid, copy 0, single, colour 30;
  // line 15 is a two-colour line (two-colour flag on 13) of 30 and 31 whose bins are all 1.
  Bin(0, 1);
  Bin(3, 0);
  for (int i = 0; i < 16; ++i) Bin(5, i < 15);
  Bin(7, 1);
  Bin(9, 0);
  Bin(11, 1);
  Colour(30);
  Bin(13, 1);
  Bin(16, 1);   // colour 0 from the prediction list (30)
  Bin(16, 0);   // colour 1 new
  Colour(31);
  Bypass(1);    // sample 0 is colour 1
  for (int k = 1; k < 16; ++k) Bin(17 + (k - 1), 1);  // the run grows: 17 + run
  // Second, left neighbour text with rows: rows flag on 1; all lines on 3 (the previous mask is
  // not full); mask bins on 5 + previous bit; solid on 8, copy on 9, single on 12; the
  // reference (left) sample plus delta 0; two-colour flag on 14 with both colours reused (15).
  Bin(1, 1);
  Bin(3, 0);
  for (int i = 0; i < 16; ++i) Bin(5 + (i < 15), i < 15);
  Bin(8, 1);
  Bin(9, 0);
  Bin(12, 1);
  Delta(0);
  Bin(14, 1);
  Bin(15, 1);
  Bypass(0);
  // Each sample's left equals the sample above it (line 14 is 30): context 17 + 16.
  for (int k = 1; k < 16; ++k) Bin(33, 1);
  // Third, no left text neighbour: back on contexts 0, 3, 7, 9, 11.
  Bin(0, 1);
  Bin(3, 1);
  Bin(7, 1);
  Bin(9, 0);
  Bin(11, 1);
  Colour(77);
  Open();
  Plane p;
  hvqTextPlaneState sets[2] = {NewState(), NewState()};
  ASSERT_EQ(DecodeP(0, p.at(0, 0), &sets[1], &sets[0]), 0u);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(*p.at(x, 0), 30);
    EXPECT_EQ(*p.at(x, 15), 31) << "all-1 bins keep one colour";
  }
  EXPECT_EQ(text_->max_diff_of(0), 1u);
  sets[1].left_ref = p.at(15, 0);
  ASSERT_EQ(DecodeP(0, p.at(16, 0), &sets[0], &sets[1]), 0u);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(*p.at(16 + x, 3), 30);
    EXPECT_EQ(*p.at(16 + x, 15), 30);
  }
  sets[0].left_ref = nullptr;
  sets[0].top_ref = nullptr;
  ASSERT_EQ(DecodeP(0, p.at(32, 0), &sets[1], &sets[0]), 0u);
  EXPECT_EQ(*p.at(40, 8), 77);
  EXPECT_EQ(syntax_->EndOfSlice(), 1);
}

}  // namespace
}  // namespace text_recon_test_cases

// The macroblock-record rescaler: geometry, mapping choice and the record paths on hand-made
// source records.
#include <gtest/gtest.h>

#include <memory>

#include "codec/avc/trc_vid_helper.h"
#include "codec/frontend/enc_config.h"

namespace trc_vid_helper_test_cases {

namespace {

using namespace ns_avc;

struct Pair {
  std::unique_ptr<hvqCTrcVidHelper> src{hvqCTrcVidHelper::Create(nullptr, nullptr, 0)};
  std::unique_ptr<hvqCTrcVidHelper> dst{hvqCTrcVidHelper::Create(nullptr, nullptr, 1)};
  hvqTrcSourceState* s = nullptr;
  hvqTrcTargetState* t = nullptr;

  // Source of sw x sh samples (whole macroblocks), target window tw x th on a target picture of
  // its own macroblock size (or a given one).
  Pair(int sw, int sh, int tw, int th, int tmb_w = 0, int tmb_h = 0) {
    EXPECT_EQ(src->SetType(1), 0u);
    EXPECT_EQ(dst->SetType(1), 0u);
    s = src->source();
    t = dst->target();
    s->mb_width = static_cast<uint16_t>(sw / 16);
    s->mb_height = static_cast<uint16_t>(sh / 16);
    s->crop_width = sw;
    s->crop_height = sh;
    EXPECT_EQ(src->Reserve(static_cast<uint32_t>(s->mb_width * s->mb_height)), 0u);
    t->source = s;
    t->mb_width = static_cast<uint16_t>(tmb_w ? tmb_w : (tw + 15) / 16);
    t->mb_height = static_cast<uint16_t>(tmb_h ? tmb_h : (th + 15) / 16);
    t->win_width = tw;
    t->win_height = th;
    EXPECT_EQ(dst->Reserve(static_cast<uint32_t>(t->mb_width * t->mb_height)), 0u);
    s->frame_id = 1;
    t->refresh_frame_id = 0;
  }
  hvqMbRecord& at(int x, int y) { return s->records[y * s->mb_width + x]; }
  hvqMbRecord& out(int x, int y) { return t->records[y * t->mb_width + x]; }
  hvqMbHint& hint(int x, int y) { return t->hints[y * t->mb_width + x]; }
  void Run() {
    hvqCTrcVidHelper::PrepareFrame(t);
    hvqCTrcVidHelper::UpdateGeometry(t);
    hvqCTrcVidHelper::SelectMapping(t);
    hvqCTrcVidHelper::RescaleMbRecords(t);
  }
};

int Final(const hvqMbHint& h) { return h.word[44] | h.word[45] << 16; }

TEST(TrcVidHelper, HalfSizeTakesTheMeanOfFourMacroblocks) {
  Pair p(1280, 720, 640, 360);
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 80; ++x) p.at(x, y).qp = static_cast<uint8_t>(20 + (x % 2) + 2 * (y % 2));  // 20..23
  }
  p.at(3, 1).qp = 27;
  p.Run();
  EXPECT_EQ(p.t->scale, 512);
  EXPECT_EQ(p.t->mapping, 1);
  // Target macroblock (x, y) samples the source at (2x + 1, 2y + 1) (its centre) and the
  // macroblocks right of and below it.
  EXPECT_EQ(p.out(0, 0).qp, (23 + 22 + 21 + 20 + 2) >> 2);
  EXPECT_EQ(p.out(1, 0).qp, (27 + 22 + 21 + 20 + 2) >> 2);
  // Row 22: source row 44 and no row 45 (45 rows): the missing ones take macroblock (c, r).
  EXPECT_EQ(p.out(0, 22).qp, (21 + 20 + 21 + 21 + 2) >> 2);
  EXPECT_EQ(p.out(0, 22).qp, 21);
}

TEST(TrcVidHelper, LetterboxedWindowCountsOnlyThePicture) {
  Pair p(640, 480, 1280, 720);
  for (int i = 0; i < 40 * 30; ++i) p.s->records[i].qp = 30;
  p.Run();
  EXPECT_EQ(p.t->scale, 170);
  EXPECT_EQ(p.t->scaled_width, 964);
  EXPECT_EQ(p.t->scaled_height, 720);
  EXPECT_EQ(p.t->off_x, 158);
  EXPECT_EQ(p.t->off_y, 0);
  // Only the macroblocks inside the picture are averaged: 30 there, so everything is lowered by
  // 3; the bars (their clamped source QP 30 too) follow.
  EXPECT_EQ(p.out(40, 20).qp, 27);
  // With QP 40 in the bars' clamped source columns the average of the inside stays what it is.
  Pair q(640, 480, 1280, 720);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) q.at(x, y).qp = static_cast<uint8_t>(x == 0 || x == 39 ? 40 : 20);
  }
  q.Run();
  EXPECT_EQ(q.out(40, 20).qp, 20);  // average below 28: no adjustment
  EXPECT_EQ(q.out(0, 20).qp, 40);   // a bar: clamped to source column 0
}

TEST(TrcVidHelper, RotationOneMapsColumnsToRows) {
  Pair p(64, 32, 32, 64);  // 4x2 source shown rotated into a 2x4 target
  p.s->rotation = 1;
  p.s->prev_rotation = 1;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) p.at(x, y).qp = static_cast<uint8_t>(10 * y + x);
  }
  p.Run();
  EXPECT_EQ(p.t->mapping, 1);
  EXPECT_EQ(p.t->scale, 256);
  // Target column c is source row H - 1 - c, target row r is source column r.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(p.out(c, r).qp, 10 * (1 - c) + r) << c << "," << r;
  }
}

TEST(TrcVidHelper, ChangedRectanglesReachBackFiveMacroblocks) {
  const struct {
    int x, x0;
  } cases[] = {{100, 1}, {90, 0}};
  for (const auto& c : cases) {
    Pair p(320, 64, 320, 64);
    int32_t rect[4] = {c.x, 0, 16, 16};
    hvqTrcChangeList list{rect, 1, 1};
    p.t->changes = &list;
    p.Run();
    EXPECT_EQ(p.out(0, 0).type, MB_P_SKIP);
    EXPECT_EQ(p.out(0, 0).qp, 24);
    for (int x = 0; x < 20; ++x) {
      const bool changed = x >= c.x0 && x < (c.x + 16 + 80) >> 4;
      EXPECT_EQ(p.hint(x, 0).word[1], changed ? 769 : 32) << c.x << " column " << x;
      EXPECT_EQ(Final(p.hint(x, 0)), changed ? 1 : 0);
    }
  }
}

TEST(TrcVidHelper, HighAverageLowersQpsButNotBelow21) {
  Pair p(64, 64, 64, 64);
  for (int i = 0; i < 16; ++i) p.s->records[i].qp = 31;
  p.s->records[0].qp = 23;
  p.s->records[1].qp = 36;  // average (23 + 36 + 14 x 31) / 16 = 30
  p.Run();
  EXPECT_EQ(p.t->mapping, 0);
  EXPECT_EQ(p.out(0, 0).qp, 21);
  EXPECT_EQ(p.out(1, 0).qp, 33);
  EXPECT_EQ(Final(p.hint(1, 0)), 1);
}

TEST(TrcVidHelper, RepeatedSourcePictureGivesQp24) {
  Pair p(64, 64, 128, 128);
  for (int i = 0; i < 16; ++i) p.s->records[i].qp = 40;
  p.t->refresh_frame_id = p.s->frame_id;
  p.Run();
  EXPECT_EQ(p.t->refresh, 2);
  EXPECT_EQ(p.t->mapping, 2);
  for (uint32_t i = 0; i < p.t->mb_count; ++i) EXPECT_EQ(p.t->records[i].qp, 24);
}

// 2x and 4x enlargement copy the source record of the covering macroblock, with its vector of
// the matching 4x4 block scaled up as the hint; a target picture larger than its window reads
// no record past the source grid.
TEST(TrcVidHelper, EnlargementCopiesWithVectorHints) {
  for (int factor : {2, 4}) {
    Pair p(32, 32, 32 * factor, 32 * factor, 2 * factor + 3, 2 * factor + 3);
    for (int i = 0; i < 4; ++i) {
      p.s->records[i].type = MB_P_16x16;
      p.s->records[i].qp = 26;
      for (int b = 0; b < 16; ++b) p.s->records[i].mv[b] = {static_cast<int16_t>(b), static_cast<int16_t>(-i)};
    }
    p.s->records[3].type = MB_P_SKIP;
    p.Run();
    ASSERT_EQ(p.t->mapping, 0);
    ASSERT_EQ(p.t->scale, 256 / factor);
    const int x = factor + 1, y = factor == 2 ? 0 : 1;  // in source macroblock 1
    const int blk = factor == 2 ? 2 * (x & 1) + 8 * (y & 1) : 4 * (y & 3) + (x & 3);
    EXPECT_EQ(p.out(x, y).mv[0].x, blk * factor);
    EXPECT_EQ(p.out(x, y).mv[0].y, -1 * factor);
    EXPECT_EQ(p.hint(x, y).word[1], 33);
    EXPECT_EQ(static_cast<int16_t>(p.hint(x, y).word[11]), blk * factor);
    EXPECT_EQ(p.hint(factor * 2 - 1, factor * 2 - 1).word[1], 32);  // from the skipped source
    // Past the window: clamped to the last source macroblock.
    EXPECT_EQ(p.out(2 * factor + 2, 2 * factor + 2).type, MB_P_SKIP);
  }
}

TEST(TrcVidHelper, EmptyWindowOrSourceMapsNothing) {
  for (int empty : {0, 1}) {
    Pair p(64, 64, empty ? 0 : 64, 64, 4, 4);
    if (!empty) p.s->crop_width = 0;
    for (int i = 0; i < 16; ++i) p.s->records[i].qp = 33;
    p.Run();
    EXPECT_EQ(p.t->mapping, 2);
    EXPECT_EQ(p.t->scaled_width, 0);
    EXPECT_EQ(p.out(3, 3).qp, 33);  // QP-only path, clamped to the first source macroblock
  }
  // A tiny source in a large window holds its scale at 1.
  Pair tiny(16, 16, 16, 8192, 1, 1);
  tiny.s->crop_height = 1;
  tiny.Run();
  EXPECT_GE(tiny.t->scale, 1);
}

TEST(TrcVidHelper, TypesAndReservations) {
  std::unique_ptr<hvqCTrcVidHelper> h(hvqCTrcVidHelper::Create(nullptr, nullptr, 0));
  EXPECT_EQ(h->SetType(4), kTrcTypeRange);
  EXPECT_EQ(h->SetType(-1), kTrcTypeRange);
  EXPECT_EQ(h->SetType(2), kTrcTypeUnsupported);
  EXPECT_EQ(h->Reserve(10), 0u);  // no state: nothing
  ASSERT_EQ(h->SetType(1), 0u);
  ASSERT_EQ(h->Reserve(10), 0u);
  EXPECT_EQ(h->source()->capacity, 10u);
  ASSERT_EQ(h->Reserve(4), 0u);
  EXPECT_EQ(h->source()->capacity, 10u);
  EXPECT_EQ(h->source()->mb_count, 4u);
  // Type 1 again on a source: its buffers go.
  ASSERT_EQ(h->SetType(1), 0u);
  EXPECT_EQ(h->source()->records, nullptr);
  EXPECT_EQ(h->SetType(0), 0u);
  EXPECT_EQ(h->source(), nullptr);
}

// The encoder's content class of a hint: only records that map exactly may be re-used (0),
// other mappable ones give QPs (1), and nothing mappable from a predicted picture means a full
// search (2).
TEST(TranscodeHint, ContentClass) {
  struct Case {
    const char* name;
    int sw, sh, tw, th;
    int consumed, crop_x, pic_x, picture_type, no_source;
    int want;
  } cases[] = {
      {"same size", 320, 192, 320, 192, 0, 0, 0, 0, 0, 0},
      {"2x enlargement", 320, 192, 640, 384, 0, 0, 0, 0, 0, 0},
      {"4x enlargement", 160, 96, 640, 384, 0, 0, 0, 0, 0, 0},
      {"half size", 640, 384, 320, 192, 0, 0, 0, 0, 0, 1},
      {"already consumed", 320, 192, 320, 192, 1, 0, 0, 0, 0, 1},
      {"source cropped", 320, 192, 320, 192, 0, 16, 0, 0, 0, 1},
      {"window offset", 320, 192, 320, 192, 0, 0, 16, 0, 0, 1},
      {"other aspect", 320, 192, 320, 240, 0, 0, 0, 0, 0, 1},
      {"nothing to map, P source", 320, 192, 320, 192, 0, 0, 0, 0, 1, 2},
      {"nothing to map, intra source", 320, 192, 320, 192, 0, 0, 0, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p(c.sw, c.sh, c.tw, c.th);
    hvqTrcHintRecord* hint = p.dst->CurrentSlot();
    ASSERT_NE(hint, nullptr);
    hint->consumed = c.consumed;
    hint->content_class = -1;
    p.s->crop_x = c.crop_x;
    p.s->picture_type = static_cast<uint8_t>(c.picture_type);
    if (c.no_source) p.s->crop_width = 0;
    if (c.pic_x) {
      hint->pic_x = c.pic_x;
      hint->pic_width = c.tw;
      hint->pic_height = c.th;
    }
    ClassifyTranscodeHint(hint);
    EXPECT_EQ(hint->content_class, c.want);
    ClassifyTranscodeHint(hint);  // once more for the same frame: same class
    EXPECT_EQ(hint->content_class, c.want);
  }
  hvqTrcHintRecord bare;
  bare.content_class = -1;
  ClassifyTranscodeHint(&bare);
  EXPECT_EQ(bare.content_class, 2);
}

// Rescaling follows the layer's grid, not whatever grid the target side held before, and
// refuses a layer its tables cannot hold without writing anything.
TEST(TranscodeHint, RescaleToTheLayerGrid) {
  Pair p(320, 192, 320, 192);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) p.at(x, y).qp = static_cast<uint8_t>(10 + (x + 3 * y) % 30);
  }
  p.t->mb_width = p.t->mb_height = 1;  // stale grid
  hvqTrcHintRecord* hint = p.dst->CurrentSlot();
  hvqEncLayerConfig layer{};
  layer.coded_width = layer.width = 320;
  layer.coded_height = layer.height = 192;
  ASSERT_EQ(RescaleTranscodeHint(hint, layer), 0u);
  EXPECT_EQ(p.t->mb_width, 20);
  EXPECT_EQ(p.t->mb_height, 12);
  EXPECT_EQ(p.t->mapping, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(p.out(x, y).qp, p.at(x, y).qp) << x << "," << y;
  }
  p.out(19, 11).qp = 99;
  layer.coded_width = layer.width = 640;
  layer.coded_height = layer.height = 384;
  EXPECT_EQ(RescaleTranscodeHint(hint, layer), static_cast<hvq::Result>(kTrcTargetRecords));
  EXPECT_EQ(p.t->mb_width, 20);
  EXPECT_EQ(p.out(19, 11).qp, 99);
  hvqTrcHintRecord bare;
  EXPECT_EQ(RescaleTranscodeHint(&bare, layer), 0u);
}

}  // namespace
}  // namespace trc_vid_helper_test_cases

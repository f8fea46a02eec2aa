// Canvas composition: the region list, the macroblock status map and the sources the
// compositor builds from it.
#include <gtest/gtest.h>

#include <vector>

#include "codec/transcode/trc_canvas.h"

namespace trc_canvas_test_cases {

namespace {

using namespace ns_avc;

// A picture of whole macroblocks with a constant value per plane (and an alpha plane).
struct Pic {
  Pic(int w_mbs, int h_mbs, uint8_t y, uint8_t cb, uint8_t cr, int alpha = -1)
      : ls(w_mbs * 16), cs(w_mbs * 8), luma(size_t(ls) * h_mbs * 16, y),
        u(size_t(cs) * h_mbs * 8, cb), v(size_t(cs) * h_mbs * 8, cr) {
    if (alpha >= 0) a.assign(luma.size(), static_cast<uint8_t>(alpha));
  }
  hvqPictureRecord Record(int x, int y, int w_mbs, int h_mbs, int width, int height) {
    hvqPictureRecord r{};
    r.plane[0] = luma.data();
    r.plane[1] = u.data();
    r.plane[2] = v.data();
    r.width = width;
    r.height = height;
    r.regionX = x;
    r.regionY = y;
    r.regionWidth = w_mbs;
    r.regionHeight = h_mbs;
    r.stride[0] = ls;
    r.stride[1] = r.stride[2] = cs;
    r.paramBlock = a.empty() ? nullptr : a.data();
    return r;
  }
  hvqTrcPlanes Planes() const { return {{luma.data(), u.data(), v.data()}, ls, cs}; }
  int ls, cs;
  std::vector<uint8_t> luma, u, v, a;
};

class TrcCanvas : public ::testing::Test {
 protected:
  // A 6x4 canvas with the 4x3 input one macroblock from the left: right margin 1, bottom 1.
  hvqTrcCanvasLayout layout_{6, 4, 1, 1, 0, 1, 4, 3};
  std::vector<uint32_t> map_ = std::vector<uint32_t>(24, 0);
  hvqCTrcRegionList list_;
  hvqCTrcCompositor comp_;
  Pic input_{4, 3, 100, 60, 70};

  hvq::Result Add(Pic& p, uint32_t flags, int x, int y, int wm, int hm, int w = -1, int h = -1) {
    hvqPictureRecord r = p.Record(x, y, wm, hm, w < 0 ? wm * 16 : w, h < 0 ? hm * 16 : h);
    hvqTrcRegionRequest req{&r, 1, flags};
    return list_.SetRegions(&req, layout_.width_mbs, layout_.height_mbs);
  }
  uint32_t Word(int row, int col) const { return map_[row * 6 + col]; }
  hvqTrcMbSource Compose(int row, int col, bool canvas = false, const hvqTrcPlanes* ref = nullptr,
                         uint32_t ref_word = 0) {
    hvqTrcMbSource s{};
    EXPECT_EQ(comp_.ComposeMb(list_, layout_, Word(row, col), row, col, canvas, input_.Planes(),
                              ref, ref_word, &s),
              0u);
    return s;
  }
};

TEST_F(TrcCanvas, RequestsAreCheckedAndARefusedOneChangesNothing) {
  Pic p(2, 2, 200, 10, 20);
  Pic pa(2, 2, 200, 10, 20, 128);
  struct Case {
    Pic* pic;
    uint32_t flags;
    int x, y, wm, hm;
    uint32_t kind;
  } cases[] = {
      {&p, kRegionReplace, -1, 0, 1, 1, 0xFFBD},  // negative position
      {&p, kRegionReplace, 0, 0, 0, 1, 0xFFBD},   // empty
      {&p, kRegionReplace, 0, 0, 7, 1, 0xFFBD},   // wider than the canvas
      {&p, kRegionAddAlpha, 0, 0, 1, 1, 0xFFBF},  // alpha overlay without alpha plane
      {&pa, kRegionAddAlpha, 0, -2, 1, 1, 0xFFBD},
      {&p, 0, 0, 0, 1, 1, 0xFFBA},                // no kind of request
      {&p, kRegionAddPair, 0, 0, 1, 1, 0xFFBA},   // a pair needs two pictures
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hvq::KindOf(Add(*c.pic, c.flags, c.x, c.y, c.wm, c.hm)), c.kind) << c.flags;
    EXPECT_EQ(list_.count(), 0);
  }
  EXPECT_EQ(hvq::KindOf(list_.SetRegions(nullptr, 6, 4)), 0xFFBFu);
  // Seven opaque pictures are too many for one replace request.
  std::vector<hvqPictureRecord> seven(7, p.Record(0, 0, 1, 1, 16, 16));
  hvqTrcRegionRequest req{seven.data(), 7, kRegionReplace};
  EXPECT_EQ(hvq::KindOf(list_.SetRegions(&req, 6, 4)), 0xFFBAu);
  // A pair whose first member has no alpha plane, and one whose member is taller than the canvas.
  hvqPictureRecord pair[2] = {p.Record(0, 0, 1, 1, 16, 16), pa.Record(0, 0, 1, 1, 16, 16)};
  req = {pair, 2, kRegionAddPair};
  EXPECT_EQ(hvq::KindOf(list_.SetRegions(&req, 6, 4)), 0xFFBFu);
  pair[0] = pa.Record(0, 0, 1, 5, 16, 16);
  EXPECT_EQ(hvq::KindOf(list_.SetRegions(&req, 6, 4)), 0xFFBDu);
  EXPECT_EQ(list_.count(), 0);
}

TEST_F(TrcCanvas, TheListHoldsNineRecordsAndASecondReplaceClearsIt) {
  Pic pa(1, 1, 200, 10, 20, 255);
  hvqPictureRecord pair[2] = {pa.Record(0, 0, 1, 1, 16, 16), pa.Record(0, 0, 1, 1, 16, 16)};
  hvqTrcRegionRequest req{pair, 2, kRegionAddPair};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(list_.SetRegions(&req, 6, 4), 0u);
  ASSERT_EQ(Add(pa, kRegionAddAlpha, 0, 0, 1, 1), 0u);
  EXPECT_EQ(list_.count(), 9);
  EXPECT_EQ(hvq::KindOf(Add(pa, kRegionAddAlpha, 0, 0, 1, 1)), 0xFFBAu);
  EXPECT_EQ(hvq::KindOf(list_.SetRegions(&req, 6, 4)), 0xFFBAu);
  EXPECT_EQ(list_.count(), 9);
  // Regions pending: a replace request fails and leaves none.
  EXPECT_EQ(hvq::KindOf(Add(pa, kRegionReplace, 0, 0, 1, 1)), 0xFFF5u);
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(Add(pa, kRegionReplace | kRegionRelative, 0, 0, 1, 1), 0u);
  EXPECT_EQ(list_.relative(), 1);
}

TEST_F(TrcCanvas, MapPlacesInputRegionsAndLayers) {
  map_[0] = 0xAB000000u;  // bits 24-31 belong to someone else
  Pic big(5, 2, 200, 10, 20);
  Pic pa(3, 3, 50, 10, 20, 128);
  ASSERT_EQ(Add(big, kRegionReplace, 3, 3, 5, 2), 0u);       // larger than the free canvas
  ASSERT_EQ(Add(pa, kRegionAddAlpha, 2, 1, 3, 2), 0u);      // extends past the input: not drawn
  ASSERT_EQ(Add(pa, kRegionAddAlpha, 0, 0, 1, 1), 0u);      // index 2 at canvas (0, 1)
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  EXPECT_EQ(list_.placed_x(0), 1);
  EXPECT_EQ(list_.placed_y(0), 2);
  EXPECT_EQ(Word(0, 0), 0xAB000000u);                  // left margin: background
  EXPECT_EQ(Word(0, 1), 3u | 2u << 4 | 1u << 8);        // alpha overlay over the input
  EXPECT_EQ(Word(1, 2), 1u);                           // the ignored overlay left the input
  EXPECT_EQ(Word(2, 3), 2u | 0u << 4 | 1u << 8);        // opaque over the input
  EXPECT_EQ(Word(3, 5), 2u);                           // opaque over the bottom margin
  // A blended pair over the alpha overlay: the overlay there is no longer drawn.
  Pic pb(1, 1, 90, 10, 20, 64);
  hvqPictureRecord pair[2] = {pb.Record(1, 0, 1, 1, 16, 16), pb.Record(1, 0, 1, 1, 16, 16)};
  hvqTrcRegionRequest req{pair, 2, kRegionAddPair};
  ASSERT_EQ(list_.SetRegions(&req, 6, 4), 0u);
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  EXPECT_EQ(Word(0, 1), 4u | 3u << 4 | 1u << 8 | 2u << 12);
  // Relative placement adds the margins to opaque regions.
  list_.Clear();
  ASSERT_EQ(Add(big, kRegionReplace | kRegionRelative, 0, 0, 1, 1), 0u);
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  EXPECT_EQ(list_.placed_x(0), 1);
  EXPECT_EQ(Word(0, 1), 2u | 1u << 8);
}

TEST_F(TrcCanvas, ARegionThatNoLongerFitsTheCanvasFailsBeforeAnyWord) {
  Pic big(5, 2, 200, 10, 20);
  ASSERT_EQ(Add(big, kRegionReplace, 0, 0, 5, 2), 0u);
  const hvqTrcCanvasLayout shrunk{4, 4, 0, 0, 0, 1, 4, 3};
  std::vector<uint32_t> map(16, 7);
  EXPECT_EQ(hvq::KindOf(list_.BuildMbStatusMap(map.data(), shrunk)), 0xFFBDu);
  EXPECT_EQ(map, std::vector<uint32_t>(16, 7));
}

TEST_F(TrcCanvas, A40PixelRegionCompletesItsLastColumnFromBelow) {
  // Three macroblock columns, 40 pixels: columns 8-15 of the third come from below.
  Pic p(3, 1, 200, 10, 20);
  ASSERT_EQ(Add(p, kRegionReplace, 2, 0, 3, 1, 40, 16), 0u);  // canvas columns 2..4
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  hvqTrcMbSource s = Compose(0, 4);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.plane[0][7], 200);
  EXPECT_EQ(s.plane[0][8], 100);
  EXPECT_EQ(s.plane[0][15 * s.luma_stride + 15], 100);
  EXPECT_EQ(s.plane[1][3], 10);
  EXPECT_EQ(s.plane[1][4], 60);
  EXPECT_EQ(s.plane[2][7 * s.chroma_stride + 7], 70);
  // Outside the input (the right margin) the rest is black.
  list_.Clear();
  std::fill(p.luma.begin(), p.luma.end(), 200);
  ASSERT_EQ(Add(p, kRegionReplace, 3, 0, 3, 1, 40, 16), 0u);  // canvas columns 3..5
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  s = Compose(0, 5);
  EXPECT_EQ(s.plane[0][8], 0);
  EXPECT_EQ(s.plane[1][4], 128);
  EXPECT_EQ(s.plane[0][7], 200);
}

TEST_F(TrcCanvas, AlphaBlendsOverTheInput) {
  for (int alpha : {0, 255, 128}) {
    list_.Clear();
    Pic pa(1, 1, 200, 10, 20, alpha);
    ASSERT_EQ(Add(pa, kRegionAddAlpha, 1, 1, 1, 1), 0u);
    ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
    const hvqTrcMbSource s = Compose(1, 2);
    EXPECT_EQ(s.plane[0][5 * s.luma_stride + 5], (200 * alpha + 100 * (256 - alpha) + 128) >> 8) << alpha;
    EXPECT_EQ(s.plane[1][0], (10 * alpha + 60 * (256 - alpha) + 128) >> 8);
    EXPECT_EQ(s.plane[2][0], (20 * alpha + 70 * (256 - alpha) + 128) >> 8);
  }
  // Alpha 0 leaves the input; alpha 255 is not the region sample itself.
  EXPECT_EQ((200 * 0 + 100 * 256 + 128) >> 8, 100);
  EXPECT_EQ((200 * 255 + 100 + 128) >> 8, 200);
}

TEST_F(TrcCanvas, BlendedPairBlendsTheSecondMemberOverTheFirst) {
  Pic a(1, 1, 200, 10, 20, 255);
  Pic b(1, 1, 0, 100, 200, 128);
  hvqPictureRecord pair[2] = {a.Record(2, 1, 1, 1, 16, 16), b.Record(2, 1, 1, 1, 16, 16)};
  hvqTrcRegionRequest req{pair, 2, kRegionAddPair};
  ASSERT_EQ(list_.SetRegions(&req, 6, 4), 0u);
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  const hvqTrcMbSource s = Compose(1, 2);
  const int first = (200 * 255 + 100 + 128) >> 8;
  EXPECT_EQ(s.plane[0][0], (0 * 128 + first * 128 + 128) >> 8);
  EXPECT_TRUE(s.changed);
}

TEST_F(TrcCanvas, BlendedPairOverAnOpaqueRegionBlendsOverThatRegion) {
  Pic opaque(1, 1, 150, 30, 40);
  ASSERT_EQ(Add(opaque, kRegionReplace, 2, 1, 1, 1), 0u);
  Pic a(1, 1, 200, 10, 20, 255);
  Pic b(1, 1, 40, 100, 200, 128);
  hvqPictureRecord pair[2] = {a.Record(2, 1, 1, 1, 16, 16), b.Record(2, 1, 1, 1, 16, 16)};
  hvqTrcRegionRequest req{pair, 2, kRegionAddPair};
  ASSERT_EQ(list_.SetRegions(&req, 6, 4), 0u);
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  // Pair (index 1) over the opaque region (index 0) over the input.
  EXPECT_EQ(Word(1, 2), 4u | 1u << 4 | 2u << 8 | 0u << 12 | 1u << 16);
  const hvqTrcMbSource s = Compose(1, 2);
  const int first = (200 * 255 + 150 + 128) >> 8;
  EXPECT_EQ(s.plane[0][17], (40 * 128 + first * 128 + 128) >> 8);
  const int first_cb = (10 * 255 + 30 + 128) >> 8;
  EXPECT_EQ(s.plane[1][9], (100 * 128 + first_cb * 128 + 128) >> 8);
}

TEST_F(TrcCanvas, RemovingAnOverlayRestoresTheInputInACanvasPicture) {
  Pic ref(6, 4, 33, 44, 55);  // the previous output, canvas coordinates
  const hvqTrcPlanes rp = ref.Planes();
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);  // no regions now
  // Where the previous output showed a region, the input under it comes back.
  hvqTrcMbSource s = Compose(1, 2, true, &rp, 2u);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.plane[0][0], 100);
  // Elsewhere the previous output is re-encoded as it is.
  s = Compose(1, 3, true, &rp, 1u);
  EXPECT_FALSE(s.changed);
  EXPECT_EQ(s.plane[0][0], 33);
  // A former region over the margin becomes black content again.
  s = Compose(0, 0, true, &rp, 2u);
  EXPECT_TRUE(s.changed);
  EXPECT_FALSE(s.background);
  EXPECT_EQ(s.plane[0][0], 0);
  s = Compose(0, 0, true, &rp, 0u);
  EXPECT_TRUE(s.background);
}

TEST_F(TrcCanvas, AWordNamingNoRegionFailsTheJob) {
  hvqTrcMbSource s{};
  EXPECT_EQ(hvq::KindOf(comp_.ComposeMb(list_, layout_, 2u | 3u << 4, 0, 1, false, input_.Planes(),
                                        nullptr, 0, &s)),
            0xFFFFu);
  // Status 1 outside the input picture (a word of another layout).
  EXPECT_EQ(hvq::KindOf(comp_.ComposeMb(list_, layout_, 1u, 0, 5, false, input_.Planes(), nullptr,
                                        0, &s)),
            0xFFFFu);
  Pic p(1, 1, 200, 10, 20);
  ASSERT_EQ(Add(p, kRegionReplace, 2, 0, 1, 1), 0u);
  ASSERT_EQ(list_.BuildMbStatusMap(map_.data(), layout_), 0u);
  EXPECT_EQ(hvq::KindOf(comp_.ComposeMb(list_, layout_, 2u | 7u << 8, 0, 2, false, input_.Planes(),
                                        nullptr, 0, &s)),
            0xFFFFu);
}

}  // namespace
}  // namespace trc_canvas_test_cases

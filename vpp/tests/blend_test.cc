// Blending: the composite's arithmetic, what a placement changes, chroma alpha sampling, the
// scaled overlay against the bilinear scaler and the resampler, refusals that leave the
// background unchanged, and ImageMagick's masked over-composite of natural pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/bilinear.h"
#include "vpp/blending.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/upsample.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::BlendPlacement;
using ns_vpp::hvqCBlending;
using vpp_test::Pic;

// An overlay: plane 0 holds the alpha plane and then the luma plane (2h rows), planes 1 and 2
// 4:2:0 chroma.
struct Overlay {
  // The parameter block points at this object's own place member, so Place takes effect without
  // touching the record again. A copied or moved Overlay would still point into the old object, so
  // keep it where it was built.
  Overlay(int w, int h) : pic(OVERLAY, w, h), w(w), h(h) {
    pic.rec.paramBlock = &place;
    pic.rec.paramBlockSize = sizeof(place);
  }
  uint8_t& alpha(int x, int y) { return pic.at(0, x, y); }
  // Luma starts h rows down plane 0: in an 8x8 overlay, luma(0, 0) is row 8 of that plane and
  // alpha(0, 0) is row 0.
  uint8_t& luma(int x, int y) { return pic.at(0, x, h + y); }
  void Fill(uint8_t a, uint8_t y, uint8_t u, uint8_t v) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) alpha(c, r) = a, luma(c, r) = y;
    }
    pic.FillPlane(1, u);
    pic.FillPlane(2, v);
  }
  // Overwrites place as a whole, with the leading pair zeroed, so nothing of an earlier placement
  // survives. Position and size are in luma samples of the background.
  void Place(int x, int y, int pw, int ph) { place = {{0, 0}, x, y, pw, ph}; }
  // The colour as an I420 picture of its own.
  std::unique_ptr<Pic> Colour() {
    // The copy lets the plain scalers take the same colour samples without the alpha rows. Chroma
    // is copied at w / 2 by h / 2, so the overlay's sides should be even.
    auto c = std::make_unique<Pic>(I420, w, h);
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < w; ++x) c->at(0, x, r) = luma(x, r);
    }
    for (int p = 1; p < 3; ++p) {
      for (int r = 0; r < h / 2; ++r) {
        for (int x = 0; x < w / 2; ++x) c->at(p, x, r) = pic.at(p, x, r);
      }
    }
    return c;
  }
  Pic pic;
  int w, h;
  BlendPlacement place = {};
};

// The caller owns the object that Create returns. Each call makes a fresh one, so no scratch
// picture carries over from one check to the next.
std::unique_ptr<hvqCBlending> NewBlend() { return std::unique_ptr<hvqCBlending>(hvqCBlending::Create(0)); }

TEST(Blend, CompositeValues) {
  // The middle case fixes the rounding: (128 * 235 + 127 * 16) / 255 is 125.93, yet 125 is wanted,
  // so rounding to nearest would fail. The cases at 0 and 255 demand exactly the background or
  // exactly the overlay, with no trace of the other.
  struct Case {
    uint8_t alpha, bg, ov, want;
  } cases[] = {{0, 77, 200, 77}, {255, 77, 200, 200}, {128, 16, 235, 125}, {0, 0, 235, 0},
               {255, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.alpha) << " " << int(c.bg) << " " << int(c.ov));
    Overlay o(8, 8);
    o.Fill(c.alpha, c.ov, c.ov, c.ov);
    // The rectangle covers luma 4 to 11 both ways, so (4, 4) and (11, 11) are its opposite corners
    // and (3, 3) lies just outside. In chroma it covers 2 to 5.
    o.Place(4, 4, 8, 8);
    Pic bg(I420, 16, 16);
    bg.FillAll(c.bg);
    ASSERT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
    EXPECT_EQ(bg.at(0, 4, 4), c.want);
    EXPECT_EQ(bg.at(0, 11, 11), c.want);
    EXPECT_EQ(bg.at(0, 3, 3), c.bg);
    // Chroma is checked only where alpha selects one side entirely; the half-way case fixes luma
    // alone.
    if (c.alpha == 0 || c.alpha == 255) {
      EXPECT_EQ(bg.at(1, 2, 2), c.want);
      EXPECT_EQ(bg.at(2, 5, 5), c.want);
    }
  }
}

TEST(Blend, PlacementChangesOnlyItsRectangle) {
  Overlay o(4, 4);
  o.Fill(255, 200, 90, 60);
  o.Place(2, 2, 4, 4);
  Pic bg(I420, 16, 16);
  bg.FillAll(10);
  ASSERT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Offset 2 and size 4 give luma 2 to 5. Halved, they give chroma 1 to 2, the range tested
      // for planes 1 and 2 below.
      const bool in = x >= 2 && x <= 5 && y >= 2 && y <= 5;
      ASSERT_EQ(bg.at(0, x, y), in ? 200 : 10) << x << "," << y;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      ASSERT_EQ(bg.at(1, x, y), in ? 90 : 10) << x << "," << y;
      ASSERT_EQ(bg.at(2, x, y), in ? 60 : 10) << x << "," << y;
    }
  }
}

TEST(Blend, ChromaAlphaIsSampledNotAveraged) {
  Overlay o(8, 8);
  o.Fill(0, 200, 90, 60);
  // Even rows keep alpha 0 and odd rows get 255. A 2x2 mean would be about 128 and pull chroma
  // from 30 towards 90 and 60; the sample from the even row leaves it at 30. Rows are uniform, so
  // the test says nothing about which column is sampled.
  for (int y = 1; y < 8; y += 2) {
    for (int x = 0; x < 8; ++x) o.alpha(x, y) = 255;
  }
  o.Place(0, 0, 8, 8);
  Pic bg(I420, 8, 8);
  bg.FillAll(30);
  ASSERT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
  // Luma changes on the odd row only, which shows that the alpha pattern did reach the blend and
  // that unchanged chroma isn't just a skipped composite.
  EXPECT_EQ(bg.at(0, 0, 1), 200);
  EXPECT_EQ(bg.at(0, 0, 0), 30);
  for (int p = 1; p < 3; ++p) {
    for (uint8_t v : bg.Packed(p)) ASSERT_EQ(v, 30);
  }
}

// A scaled overlay of alpha 255 shows the scaler's own output: the bilinear scaler when it
// shrinks both ways, else the resampler.
TEST(Blend, ScaledOverlayIsTheScalersOutput) {
  // The third case shrinks the width but doubles the height, so it must go to the resampler:
  // shrinking one way is not enough for the bilinear scaler.
  struct Case {
    int ow, oh, pw, ph;
    bool bilinear;
  } cases[] = {{640, 360, 320, 180, true}, {320, 180, 640, 360, false}, {640, 180, 320, 360, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ow << "x" << c.oh << " at " << c.pw << "x" << c.ph);
    Overlay o(c.ow, c.oh);
    o.pic.Fill(c.ow + c.ph);
    // Alpha shares plane 0 with luma, so it is set after the picture's fill; the other order would
    // lose the opaque alpha.
    for (int y = 0; y < c.oh; ++y) {
      for (int x = 0; x < c.ow; ++x) o.alpha(x, y) = 255;
    }
    // The offset is nonzero and even, so chroma starts at (8, 4). The largest placement ends at
    // 656 by 368, inside the 704x400 background.
    o.Place(16, 8, c.pw, c.ph);
    Pic bg(I420, 704, 400);
    bg.FillAll(0);
    ASSERT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
    std::unique_ptr<Pic> colour = o.Colour();
    Pic want(I420, c.pw, c.ph);
    if (c.bilinear) {
      std::unique_ptr<ns_vpp::hvqCBilinear> s(ns_vpp::hvqCBilinear::Create(0));
      ASSERT_EQ(s->Process(&colour->rec, &want.rec), 0u);
    } else {
      std::unique_ptr<ns_vpp::hvqCUpsample> s(ns_vpp::hvqCUpsample::Create(0));
      ASSERT_EQ(s->Process(&colour->rec, &want.rec), 0u);
    }
    for (int p = 0; p < 3; ++p) {
      const int k = p == 0 ? 0 : 1;
      for (int y = 0; y < (c.ph >> k); ++y) {
        for (int x = 0; x < (c.pw >> k); ++x) {
          ASSERT_EQ(bg.at(p, (16 >> k) + x, (8 >> k) + y), want.at(p, x, y)) << p << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(Blend, RefusalsLeaveTheBackgroundUnchanged) {
  struct Case {
    const char* what;
    int x, y, w, h;
    int block_size;
    int bg_w;  // the background's width (its region stays 32 wide)
    hvq::Result want;
  } cases[] = {
      {"empty placement", 0, 0, 0, 8, 24, 32, 0xffbdffbdu},
      {"negative x", -2, 0, 8, 8, 24, 32, 0xffb9ffbdu},
      {"past the region", 28, 0, 8, 8, 24, 32, 0xffb9ffbdu},
      {"past the bottom", 0, 30, 8, 8, 24, 32, 0xffb9ffbdu},
      {"odd placement", 1, 0, 8, 8, 24, 32, 0xffb6ffbeu},
      {"16-byte block", 0, 0, 8, 8, 16, 32, 0xffbdffbdu},
      {"inside the region, past the width", 16, 0, 8, 8, 24, 20, 0xffb9ffbdu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Overlay o(8, 8);
    o.Fill(255, 200, 200, 200);
    o.Place(c.x, c.y, c.w, c.h);
    o.pic.rec.paramBlockSize = c.block_size;
    Pic bg(I420, 32, 32);
    bg.FillAll(10);
    // Only the record's width changes; the buffer and region stay 32 wide. In the last case the
    // placement ends at 24, within the region but past a width of 20.
    bg.rec.width = c.bg_w;
    // Taken after the width is changed, so both snapshots are read through the same record.
    const std::vector<uint8_t> before = bg.PackedAll();
    EXPECT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), c.want);
    EXPECT_EQ(bg.PackedAll(), before);
  }
  Overlay o(8, 8);
  o.Fill(255, 200, 200, 200);
  o.Place(0, 0, 8, 8);
  Pic bg(I420, 32, 32);
  bg.FillAll(10);
  const std::vector<uint8_t> before = bg.PackedAll();
  o.pic.rec.format = I420;
  EXPECT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0xffc2ffbbu);
  // The format is restored so that the next call gets as far as the missing parameter block.
  o.pic.rec.format = OVERLAY;
  o.pic.rec.paramBlock = nullptr;
  // A null parameter block is not an error: the call reports success and blends nothing.
  EXPECT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
  EXPECT_EQ(bg.PackedAll(), before);
  // An overlay region outside the overlay.
  o.pic.rec.paramBlock = &o.place;
  // Columns 2 to 9 of an overlay 8 wide. The placement itself is valid, so the refusal comes from
  // the overlay's region.
  o.pic.SetRegion(2, 0, 8, 8);
  EXPECT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0xffb8ffbdu);
  o.pic.SetRegion(0, 0, 8, 8);
  EXPECT_EQ(bg.PackedAll(), before);
  // An NV12 background has no plane 2.
  o.pic.rec.paramBlock = &o.place;
  Pic nv(NV12, 32, 32);
  nv.FillAll(10);
  const std::vector<uint8_t> nv_before = nv.PackedAll();
  // Only the low half of the result is compared; the high half is left open.
  EXPECT_EQ(NewBlend()->Process(&o.pic.rec, &nv.rec) & 0xffffu, 0xffbfu);
  EXPECT_EQ(nv.PackedAll(), nv_before);
}

// The scratch picture grows to the largest placement and is kept.
TEST(Blend, ScratchOnlyGrows) {
  auto b = NewBlend();
  Pic bg(I420, 128, 64);
  // The largest size comes in the middle, so the last call shows whether the scratch shrinks
  // again. No size equals the 8x8 overlay, so each placement is scaled.
  for (int size : {32, 64, 16}) {
    Overlay o(8, 8);
    o.Fill(255, 1, 2, 3);
    o.Place(0, 0, size, size / 2);
    ASSERT_EQ(b->Process(&o.pic.rec, &bg.rec), 0u);
  }
  // The allocation stays at the 64x32 of the second call, while width and strides describe the
  // last placement, 16x8, with chroma rows of 8.
  EXPECT_EQ(b->scratch().planeSize[0], 64 * 32);
  EXPECT_EQ(b->scratch().width, 16);
  EXPECT_EQ(b->scratch().stride[0], 16);
  EXPECT_EQ(b->scratch().stride[1], 8);
}

// Natural pictures: ImageMagick's over-composite of an opaque overlay through a gray mask.
TEST(BlendPeer, NearImageMagickOver) {
  const int w = 160, h = 96;
  const std::vector<uint8_t> back = vpp_test::PlasmaBytes(w, h, 21, "gray");
  const std::vector<uint8_t> over = vpp_test::PlasmaBytes(w, h, 22, "gray");
  const std::vector<uint8_t> mask = vpp_test::PlasmaBytes(w, h, 23, "gray");
  // The copy loops below index w * h bytes of these vectors, so a short picture must stop the test
  // here.
  ASSERT_EQ(back.size(), size_t(w) * h);
  ASSERT_EQ(over.size(), size_t(w) * h);
  ASSERT_EQ(mask.size(), size_t(w) * h);
  const std::string bf = tqn::test::tmp_path("b.gray"), of = tqn::test::tmp_path("o.gray"),
                    mf = tqn::test::tmp_path("m.gray"), out = tqn::test::tmp_path("out.gray");
  ASSERT_TRUE(tqn::test::write_file(bf, back));
  ASSERT_TRUE(tqn::test::write_file(of, over));
  ASSERT_TRUE(tqn::test::write_file(mf, mask));
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  // ImageMagick takes the background first, then the overlay, then the mask, so the order of the
  // three inputs matters.
  ASSERT_EQ(tqn::test::run_program({IMAGEMAGICK, "-size", size, "-depth", "8", "gray:" + bf,
                                    "gray:" + of, "gray:" + mf, "-compose", "over", "-composite",
                                    "-depth", "8", "gray:" + out}),
            0);
  const std::vector<uint8_t> theirs = tqn::test::read_bytes(out);
  ASSERT_EQ(theirs.size(), size_t(w) * h);
  Overlay o(w, h);
  o.Fill(0, 0, 128, 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      o.alpha(x, y) = mask[y * w + x];
      o.luma(x, y) = over[y * w + x];
    }
  }
  o.Place(0, 0, w, h);
  Pic bg(I420, w, h);
  // Only luma is loaded and compared; the background's chroma plays no part in the result.
  bg.Load(0, back.data());
  ASSERT_EQ(NewBlend()->Process(&o.pic.rec, &bg.rec), 0u);
  const std::vector<uint8_t> ours = bg.Packed(0);
  const int diff = vpp_test::MaxDifference(ours, theirs);
  std::printf("over-composite: largest luma difference %d\n", diff);
  // The tolerance leaves room for rounding: an exact 125.93 becomes 125 here but 126 in a
  // composite that rounds to nearest.
  EXPECT_LE(diff, 2);
}

}  // namespace

// Tables of the layout rules, support routines, ranges and helpers.
#include <gtest/gtest.h>

#include <vector>

#include "media/base/capture_helpers.h"
#include "media/base/video_frame.h"
#include "media/render/picture_converter.h"
#include "media/render/render_formats.h"
#include "media/render/render_object.h"
#include "media/render/render_object_d3d9_frame.h"
#include "media/render/render_support.h"
#include "media/render/render_testing.h"
#include "platform/os/os.h"

using namespace Pelam;

namespace {

// A render object with recording release operations.
class TestObject final : public CRenderObjectBaseImp {
 public:
  // No window and no converter: these tests use only layout, the overlay and pointer lists, and
  // static placement, so neither is needed.
  TestObject() : CRenderObjectBaseImp(0, nullptr) {}
  // Releases here rather than leaving it to the base destructor: once this destructor has
  // finished, virtual calls no longer reach the overrides below.
  ~TestObject() override {
    ClearCursor();
    ReleaseAllOverlayResources(1);
  }
  int Draw(const RenderFrameDesc*, const PelamRect*, int, const int*) override { return 1; }
  int Redraw() override { return 1; }
  // Counts only overlays that really hold a resource, so a call for an overlay without one leaves
  // overlayReleases unchanged.
  void ReleaseOverlayResource(RenderOverlay* o) override {
    if (o->resource) ++overlayReleases;
    o->resource = nullptr;
  }
  // Unlike the overlay counter, this counts each call even when the resource is null, because the
  // tests never attach a device object to the pointer.
  void ReleaseCursorResource(RenderCursor* c) override {
    ++cursorReleases;
    c->resource = nullptr;
  }
  void SetOverlayResource(int key, void* r) { m_overlays[key].resource = r; }
  int overlayReleases = 0;
  int cursorReleases = 0;
};

bool Eq(const PelamRect& a, const PelamRect& b) { return a == b; }

}  // namespace

// Every row runs on a fresh object and calls Layout directly, so no view rectangle is involved and
// the target may start anywhere.
TEST(RenderLayout, ModesTable) {
  struct Case {
    const char* name;
    // In these rows 0 stretches, 1 keeps the actual size, 2 fits and 3 fills with the ratio kept.
    // A 200 x 50 picture in a 100 x 100 view with fit 2 and overflow 1 keeps its 200 x 50, so the
    // overflow mode decides as soon as one side is too large.
    int fit, overflow;
    // Applied before centring: 20 x 10 at 2 becomes 40 x 20, placed at (100 - 40) / 2 = 30 and
    // (100 - 20) / 2 = 40.
    float mag;
    // Moves an overflowing picture left or up, limited to 0 up to the overflow. A picture 200 wide
    // in a view 100 wide overflows by 100, so a pan of 150 gives x = -100 and a pan of -5 gives x
    // = 0. The height of 50 does not overflow and stays centred at 25.
    int pan[2];
    PelamRect source, target, want;
  };
  const Case cases[] = {
      {"fit equal ratio", 2, 2, 1, {0, 0}, {0, 0, 640, 360}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"fill equal ratio", 3, 3, 1, {0, 0}, {0, 0, 640, 360}, {10, 20, 1280, 720}, {10, 20, 1280, 720}},
      {"fit wide picture: bars above and below", 2, 2, 1, {0, 0}, {0, 0, 200, 100}, {0, 0, 100, 100}, {0, 25, 100, 50}},
      {"fit tall picture: bars left and right", 2, 2, 1, {0, 0}, {0, 0, 100, 200}, {0, 0, 100, 100}, {25, 0, 50, 100}},
      {"fill wide picture: cropped left and right", 3, 3, 1, {0, 0}, {0, 0, 200, 100}, {0, 0, 100, 100},
       {-50, 0, 200, 100}},
      {"actual size centred", 1, 1, 1, {0, 0}, {0, 0, 50, 30}, {0, 0, 100, 100}, {25, 35, 50, 30}},
      {"actual size magnified", 1, 1, 2, {0, 0}, {0, 0, 20, 10}, {0, 0, 100, 100}, {30, 40, 40, 20}},
      {"as large as the view overflows (stretch here)", 1, 0, 1, {0, 0}, {0, 0, 100, 100}, {0, 0, 100, 100},
       {0, 0, 100, 100}},
      {"as large as the view: overflow mode 1, no pan", 2, 1, 1, {7, 7}, {0, 0, 100, 100}, {0, 0, 100, 100},
       {0, 0, 100, 100}},
      {"pan clamped to the overflow", 2, 1, 1, {150, 0}, {0, 0, 200, 50}, {0, 0, 100, 100}, {-100, 25, 200, 50}},
      {"negative pan from the left edge", 2, 1, 1, {-5, 0}, {0, 0, 200, 50}, {0, 0, 100, 100}, {0, 25, 200, 50}},
      {"pan inside the overflow stays", 2, 1, 1, {40, 0}, {0, 0, 200, 50}, {0, 0, 100, 100}, {-40, 25, 200, 50}},
      {"stretch", 0, 0, 1, {0, 0}, {0, 0, 10, 10}, {5, 5, 100, 50}, {5, 5, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestObject o;
    o.SetLayoutModes(c.fit, c.overflow);
    o.SetMagnification(c.mag);
    o.SetPanOffset(c.pan);
    PelamRect part, dest;
    o.Layout(c.source, c.target, &part, &dest);
    // The source part comes back whole in every mode. Cropping shows only in a destination that
    // reaches past the target, such as x = -50 with width 200 for a target 100 wide.
    EXPECT_TRUE(Eq(part, c.source));
    EXPECT_TRUE(Eq(dest, c.want)) << dest.x << "," << dest.y << "," << dest.width << "," << dest.height;
  }
}

TEST(RenderLayout, RotationAndGetLayoutAndCallback) {
  TestObject o;
  o.SetLayoutModes(2, 2);
  PelamRect part, dest;
  // Rotation 1 swaps the picture's sides before fitting. The left edge is (1280 - 405) / 2 =
  // 437.5, cut to 437.
  o.LayoutRotated(1, PelamRect{0, 0, 1280, 720}, PelamRect{0, 0, 1280, 720}, &part, &dest);
  // A 720 x 1280 picture fitted into 1280 x 720: full height, width 720 * 720 / 1280 = 405.
  EXPECT_TRUE(Eq(dest, PelamRect{437, 0, 405, 720})) << dest.x << "," << dest.width;
  // The source part stays in the unrotated picture's coordinates; only the destination takes the
  // turn into account.
  EXPECT_TRUE(Eq(part, PelamRect{0, 0, 1280, 720}));
  // The view size starts at zero so that the later check for 200 proves GetLayout filled it in.
  int src[2] = {100, 50}, view[2] = {0, 0};
  PelamRect s, t;
  EXPECT_FALSE(o.GetLayout(src, view, &s, &t)) << "empty view";
  const PelamRect v{5, 5, 200, 0};
  o.SetViewRect(&v);
  // One zero side is enough for the view to count as empty.
  EXPECT_FALSE(o.GetLayout(src, view, &s, &t));
  const PelamRect v2{5, 5, 200, 200};
  o.SetViewRect(&v2);
  ASSERT_TRUE(o.GetLayout(src, view, &s, &t));
  EXPECT_EQ(view[0], 200);
  // 100 x 50 doubles to 200 x 100 and is centred at (200 - 100) / 2 = 50. The view's own origin
  // (5, 5) is not part of the result: the target is relative to the view.
  EXPECT_TRUE(Eq(t, PelamRect{0, 50, 200, 100}));
  // Mode 4 leaves the placement to the callback. Both modes are set, so it is asked whether the
  // picture is smaller or larger than the view.
  o.SetLayoutModes(4, 4);
  // The trailing 9 comes back as the user argument. The callback writes only x and width, so the
  // expected y of 0 and height of 200 come from the view-sized rectangle it is handed.
  o.SetLayoutCallback(
      [](int user, const int* sourceSize, const int*, PelamRect* r) {
        r->x = user;
        r->width = sourceSize[0];
        return 0;
      },
      9);
  ASSERT_TRUE(o.GetLayout(src, view, &s, &t));
  EXPECT_TRUE(Eq(t, PelamRect{9, 0, 100, 200}));
}

TEST(RenderLayout, OverlaysPointerMirrorAndTextureTransform) {
  const PelamRect view{10, 20, 100, 50};
  struct Case {
    // Bits 0x3 measure the horizontal edges from the view's right side and 0xC the vertical ones
    // from its bottom; zero measures from the left and top.
    uint32_t anchors;
    // Edges are inclusive, so 5 to 24 is 20 pixels. Anchored to the right, they are subtracted
    // from the last column 10 + 100 - 1 = 109: 109 - 24 = 85 up to 109 - 5 = 104, again 20 wide.
    // The reversed pair 10 and 5 gives -5 - 1 = -6, six pixels running backwards.
    int l, t, r, b;
    PelamRect want;
  } cases[] = {
      {0, 5, 5, 24, 14, {15, 25, 20, 10}},
      {0x3, 24, 0, 5, 9, {85, 20, 20, 10}},  // from the right edge (R = 109)
      {0xC, 0, 9, 10, 0, {10, 60, 11, 10}},  // from the bottom edge (B = 69)
      {0, 10, 10, 5, 5, {20, 30, -6, -6}},   // reversed edges: the difference minus one
  };
  for (const Case& c : cases) {
    // Placement depends on the anchors and edges alone, so no bitmap is needed.
    RenderOverlay o{nullptr, c.anchors, c.l, c.t, c.r, c.b, 255, nullptr};
    const PelamRect got = CRenderObjectBaseImp::PlaceOverlay(view, o);
    EXPECT_TRUE(Eq(got, c.want)) << c.anchors << ": " << got.x << "," << got.y << "," << got.width << "," << got.height;
  }
  // The size of the coordinate space in which the pointer's position is given; the position is
  // scaled from it to the 1280 x 720 picture.
  const int space[2] = {1920, 1080};
  // 960 * 1280 / 1920 = 640 and 540 * 720 / 1080 = 360. The size 32 scales to 21.33 and is cut to
  // 21.
  EXPECT_TRUE(Eq(CRenderObjectBaseImp::PlacePointer(PelamRect{960, 540, 32, 32}, 1280, 720, space),
                 PelamRect{640, 360, 21, 21}));
  const int bad[2] = {0, 1080};
  // A space with a zero side has no usable scale, so the result is an empty rectangle.
  EXPECT_TRUE(Eq(CRenderObjectBaseImp::PlacePointer(PelamRect{1, 1, 1, 1}, 1280, 720, bad), PelamRect{0, 0, 0, 0}));
  // A mirrored rectangle starts at its last pixel and has a negative extent: x = 2 + 10 - 1 = 11,
  // width -10. It still covers columns 2 to 11.
  EXPECT_TRUE(Eq(CRenderObjectBaseImp::MirrorRect(PelamRect{2, 3, 10, 5}, 1, 0), PelamRect{11, 3, -10, 5}));
  EXPECT_TRUE(Eq(CRenderObjectBaseImp::MirrorRect(PelamRect{2, 3, 10, 5}, 0, 1), PelamRect{2, 7, 10, -5}));
  // Texture transform: rotation 1 with no flips is the inverse turn (3): (x, y) -> (y, 1 - x).
  XFORM x;
  CRenderObjectBaseImp::TextureTransform(0, 0, 1, &x);
  float px = 0.25f, py = 0.0f;
  // ApplyXform takes the y pointer before the x pointer. With x = 0.25 and y = 0 the turn gives x
  // = 0 and y = 1 - 0.25 = 0.75; swapping the arguments would give other numbers.
  ApplyXform(&x, &py, &px);
  EXPECT_FLOAT_EQ(px, 0.0f);
  EXPECT_FLOAT_EQ(py, 0.75f);
  // Only the offsets shrink: eDy was 1 for the turn and becomes 0.5.
  CRenderObjectBaseImp::ScaleTextureTranslation(&x, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(x.eDy, 0.5f);
}

// Device objects are kept as long as the bitmap handle or the shape id stays the same, and
// released when it changes.
TEST(RenderObjectBase, OverlayAndCursorReleaseRules) {
  TestObject o;
  // Two distinct addresses pass for bitmap handles. They are only stored and compared, never
  // drawn.
  int b1 = 1, b2 = 2;
  auto* bm1 = reinterpret_cast<HBITMAP>(&b1);
  auto* bm2 = reinterpret_cast<HBITMAP>(&b2);
  // The resource field is filled on purpose: SetOverlay must not take over a value the caller left
  // there.
  RenderOverlay ov{bm1, 0, 1, 2, 3, 4, 200, reinterpret_cast<void*>(0x1234)};
  o.SetOverlay(5, &ov);
  EXPECT_EQ(o.Overlays().at(5).resource, nullptr) << "a new key starts without a resource";
  int res = 0;
  // Gives the overlay a resource, without which the release counter could not move.
  o.SetOverlayResource(5, &res);
  ov.left = 9;
  o.SetOverlay(5, &ov);
  EXPECT_EQ(o.overlayReleases, 0) << "same bitmap keeps the device objects";
  EXPECT_EQ(o.Overlays().at(5).resource, &res);
  EXPECT_EQ(o.Overlays().at(5).left, 9);
  // Another bitmap makes the held resource stale, so it has to be released before the overlay is
  // replaced.
  ov.bitmap = bm2;
  o.SetOverlay(5, &ov);
  EXPECT_EQ(o.overlayReleases, 1);
  o.RemoveOverlay(42);  // not present: nothing
  EXPECT_EQ(o.Overlays().size(), 1u);
  // Both masks hold the same zeros and differ only by address, which lets the checks below tell
  // which shape was stored.
  uint8_t maskA[4] = {}, maskB[4] = {};
  RenderCursorShape shape{nullptr, 7, 2, 2, 2, 1, 1, maskA, maskA};
  const PelamRect pos{1, 1, 2, 2};
  o.ClearCursor();  // none yet: nothing
  EXPECT_EQ(o.cursorReleases, 0);
  o.SetCursor(&shape, &pos);
  // The copy keeps shape id 7 with another mask. The id alone decides whether the shape is
  // replaced, so here only the position moves; a caller with new pixels must pass a new id.
  RenderCursorShape same = shape;
  same.andMask = maskB;
  const PelamRect pos2{5, 5, 2, 2};
  o.SetCursor(&same, &pos2);
  EXPECT_EQ(o.Cursor()->shape.andMask, maskA) << "the first shape stays";
  EXPECT_EQ(o.Cursor()->position.x, 5);
  EXPECT_EQ(o.cursorReleases, 0);
  // A new id replaces the stored shape, and the old pointer resource is released once.
  same.shapeId = 8;
  o.SetCursor(&same, &pos2);
  EXPECT_EQ(o.cursorReleases, 1);
  EXPECT_EQ(o.Cursor()->shape.andMask, maskB);
}

TEST(RenderDirtyRegionTest, FastPathRegionsAndBounds) {
  RenderDirtyRegion d;
  const PelamRect bounds{0, 0, 100, 100};
  d.SetBounds(&bounds);
  const PelamRect big{10, 10, 50, 50}, inside{20, 20, 5, 5}, partly{50, 50, 30, 30}, outside{200, 200, 5, 5};
  // Rectangles are clipped to the bounds as they are added, and nothing of this one is left.
  d.AddRects(&outside, 1);
  EXPECT_TRUE(d.IsEmpty()) << "outside the bounds adds nothing";
  d.AddRects(&big, 1);
  d.AddRects(&inside, 1);
  int n = 0;
  RECT box;
  // Taking the rectangles does not empty the region: the next call still reports this rectangle
  // together with the one added after it.
  const PelamRect* r = d.TakeRects(&n, &box);
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(Eq(r[0], big)) << "a rectangle inside the single one changes nothing";
  d.AddRects(&partly, 1);
  r = d.TakeRects(&n, &box);
  // How an L-shaped union is cut into rectangles is not fixed, so the test checks the count only
  // from below and relies on the total area and the bounding box.
  ASSERT_GE(n, 2);
  int64_t area = 0;
  for (int i = 0; i < n; ++i) area += int64_t(r[i].width) * r[i].height;
  // 2500 + 900 - 100 = 3300. The 10 x 10 overlap from (50, 50) to (60, 60) counts once, which
  // shows that the rectangles do not overlap.
  EXPECT_EQ(area, 50 * 50 + 30 * 30 - 10 * 10);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 80);
  d.SetBounds(&bounds);
  d.TakeRects(&n, &box);
  EXPECT_GE(n, 2) << "the same bounds keep the region";
  const PelamRect other{0, 0, 64, 64};
  d.SetBounds(&other);
  EXPECT_EQ(d.TakeRects(&n, &box), nullptr) << "new bounds discard it";
  EXPECT_EQ(n, 0);
  // Clipping to the bounds on the fast path.
  const PelamRect over{60, 60, 10, 10};
  // The region is empty after the change of bounds, so this is the single-rectangle case: 60 to 70
  // is cut at 64, leaving 4 x 4.
  d.AddRects(&over, 1);
  r = d.TakeRects(&n, &box);
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(Eq(r[0], PelamRect{60, 60, 4, 4}));
}

TEST(RenderSupport, PackingCopiesByHand) {
  // BGRA pixels: pure red, pure green, pure blue, (0x18, 0x24, 0x9C) - in memory B, G, R, A.
  const uint8_t px[] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0x18, 0x24, 0x9C, 0x77};
  uint16_t w555[4], w565[4];
  Rgb32ToRgb555(4, 1, px, 16, reinterpret_cast<uint8_t*>(w555), 8);
  Rgb32ToRgb565(4, 1, px, 16, reinterpret_cast<uint8_t*>(w565), 8);
  // 255 >> 3 = 31, shifted by 10 is 0x7C00; with bit 15 that makes 0xFC00.
  EXPECT_EQ(w555[0], 0xFC00);  // red, bit 15 set
  EXPECT_EQ(w555[1], 0x83E0);
  EXPECT_EQ(w555[2], 0x801F);
  // The channels are cut, not rounded: 0x9C gives 19, 0x24 gives 4 and 0x18 gives 3, together
  // 0xCC83.
  EXPECT_EQ(w555[3], 0x8000 | (0x9C >> 3) << 10 | (0x24 >> 3) << 5 | (0x18 >> 3));
  EXPECT_EQ(w565[0], 0xF800);
  EXPECT_EQ(w565[1], 0x07E0);
  EXPECT_EQ(w565[2], 0x001F);
  // Green keeps six bits here: 0x24 >> 2 = 9, where the 555 layout has 4. The word is 0x9923.
  EXPECT_EQ(w565[3], (0x9C >> 3) << 11 | (0x24 >> 2) << 5 | (0x18 >> 3));
  uint8_t rgb24[12];
  Rgb32ToRgb24(4, 1, px, 16, rgb24, 12);
  EXPECT_EQ(rgb24[9], 0x18);
  EXPECT_EQ(rgb24[11], 0x9C);
  uint8_t back[16];
  Rgb24ToRgb32(4, 1, rgb24, 12, back, 16);
  // The source alpha 0x77 is lost on the way through RGB24, so the way back fills in an opaque
  // 0xFF.
  EXPECT_EQ(back[15], 0xFF);
  EXPECT_EQ(back[14], 0x9C);
  uint16_t from24[4];
  Rgb24ToRgb555(4, 1, rgb24, 12, reinterpret_cast<uint8_t*>(from24), 8);
  // Packing from RGB24 must give the same word as packing from RGB32, bit 15 included.
  EXPECT_EQ(from24[3], w555[3]);
  const uint8_t yuy2[] = {10, 20, 30, 40};
  uint8_t uyvy[4];
  // The width counts 16-bit pixels. Swapping the two bytes of each turns YUY2 into UYVY, and the
  // same step turns it back.
  SwapBytes16(2, 1, yuy2, 4, uyvy, 4);
  EXPECT_EQ(uyvy[0], 20);
  EXPECT_EQ(uyvy[1], 10);
  EXPECT_EQ(uyvy[2], 40);
  EXPECT_EQ(uyvy[3], 30);
  // Bits are read from the highest down: 0xA0 starts 1, 0, 1, and a set bit becomes a word of all
  // ones.
  const uint8_t mask = 0xA0;
  uint32_t words[3];
  ExpandMask1To32(3, 1, &mask, 1, reinterpret_cast<uint8_t*>(words), 12);
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 0xFFFFFFFFu);
  // Bottom-up source rows through a negative stride.
  const uint8_t two_rows[] = {1, 1, 1, 1, 2, 2, 2, 2};
  uint8_t flipped[8];
  // The source pointer names the last row in memory and the stride walks backwards, so row 2 comes
  // out first.
  CopyRgb32Rows(1, 2, two_rows + 4, -4, flipped, 4);
  EXPECT_EQ(flipped[0], 2);
  EXPECT_EQ(flipped[4], 1);
}

TEST(RenderSupport, InjectedFaultsRaiseTheFlagAndKeepTheWorkDone) {
  std::vector<uint8_t> src(4 * 4 * 4, 0xAB), dst(4 * 4 * 4, 0);
  // Neither 0 nor 1, so the check proves that the call writes the flag even when nothing goes
  // wrong.
  int fault = 7;
  GuardedCopyRgb32Rows(4, 4, src.data(), 16, dst.data(), 16, &fault);
  EXPECT_EQ(fault, 0);
  std::fill(dst.begin(), dst.end(), 0);
  // The number is the row at which the fault strikes: rows 0 and 1 are copied, row 2 is not.
  InjectGuardedFaultForTesting(2);
  GuardedCopyRgb32Rows(4, 4, src.data(), 16, dst.data(), 16, &fault);
  EXPECT_EQ(fault, 1);
  EXPECT_EQ(dst[16 * 1], 0xAB) << "rows before the fault stay";
  EXPECT_EQ(dst[16 * 2], 0);
  // The injection is used up by one guarded call, so a test has to arm it again for each fault it
  // wants.
  GuardedSwapBytes16(2, 1, src.data(), 4, dst.data(), 4, &fault);
  EXPECT_EQ(fault, 0) << "one injected fault only";
  InjectGuardedFaultForTesting(0);
  GuardedCopyI420(4, 4, src.data(), src.data(), src.data(), 4, 2, 2, dst.data(), dst.data(), dst.data(), 4, 2, 2, &fault);
  EXPECT_EQ(fault, 1);
}

TEST(RenderSupport, CropAlignmentFourccsBitsAndRects) {
  PelamRect shown;
  int aligned[2];
  const PelamRect crop{3, 2, 5, 4};
  // I420 needs an even origin, so the crop widens from x = 3 to x = 2. The visible part then
  // starts at 1 inside a picture 1 + 5 = 6 wide; y = 2 is already even.
  AlignCropRect(kRenderI420, &crop, &shown, aligned);
  EXPECT_TRUE(Eq(shown, PelamRect{1, 0, 5, 4}));
  EXPECT_EQ(aligned[0], 6);
  EXPECT_EQ(aligned[1], 4);
  AlignCropRect(kRenderRgb32, &crop, &shown, aligned);
  EXPECT_TRUE(Eq(shown, PelamRect{0, 0, 5, 4}));
  EXPECT_EQ(aligned[0], 5);
  int size[2] = {5, 4}, pos[2] = {10, 10}, c2[2] = {3, 2};
  // All three arrays change in place and together: the crop moves from 3 to 2, the position from
  // 10 to 9 and the width from 5 to 6, so each picture pixel keeps its place on the target.
  AlignCropOrigin(size, pos, c2, kRenderRgb32, kRenderI420);
  EXPECT_EQ(c2[0], 2);
  EXPECT_EQ(pos[0], 9);
  EXPECT_EQ(size[0], 6);
  EXPECT_EQ(size[1], 4);
  int s3[2] = {5, 5}, p3[2] = {0, 0}, c3[2] = {1, 1};
  AlignCropOrigin(s3, p3, c3, kRenderRgb32, kRenderRgb24);
  EXPECT_EQ(s3[0], 5) << "RGB needs no alignment";
  const uint32_t* list = nullptr;
  // The function returns the number of entries and points the list at them. NV12 has a single
  // candidate, the planar and packed formats several.
  EXPECT_EQ(GetSurfaceFourccs(&list, MakeFourcc('N', 'V', '1', '2')), 1);
  EXPECT_EQ(GetSurfaceFourccs(&list, MakeFourcc('I', '4', '2', '0')), 8);
  EXPECT_EQ(list[3], MakeFourcc('N', 'V', '1', '2'));
  EXPECT_EQ(GetSurfaceFourccs(&list, MakeFourcc('U', 'Y', 'V', 'Y')), 8);
  EXPECT_EQ(list[0], MakeFourcc('U', 'Y', 'V', 'Y'));
  EXPECT_EQ(GetSurfaceFourccs(&list, MakeFourcc('I', '4', '4', '4')), 7);
  EXPECT_EQ(GetSurfaceFourccs(&list, 0), 0);
  EXPECT_EQ(GetSourceFourccs(&list), 9);
  const uint8_t bits[] = {0x00, 0x40};
  // Bits count from the top of each byte: bit 9 is the second highest of byte 1, which is 0x40.
  EXPECT_EQ(TestBit(9, bits), 1);
  EXPECT_EQ(TestBit(8, bits), 0);
  EXPECT_EQ(TestBit(10, bits), 0);
  RECT r;
  // A negative width as made by mirroring: x = 10 is the last column, and the four columns 7 to 10
  // are covered. The edges come out swapped, left 11 and right 7, so the mirroring survives in the
  // RECT.
  const PelamRect m{10, 5, -4, 3};
  RectToWinRect(&m, &r);
  EXPECT_EQ(r.left, 11);
  EXPECT_EQ(r.right, 7);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.bottom, 8);
  int origin[2], sz[2], shift[2];
  const PelamRect dc{3, 5, 7, 4};
  // Columns 3 to 9 widen to 2 to 9 and rows 5 to 8 to 4 to 9, giving 8 x 6. The shift is the
  // original corner's offset inside the widened rectangle.
  AlignRectForFormat(origin, sz, shift, kDrawI420, &dc);
  EXPECT_EQ(origin[0], 2);
  EXPECT_EQ(origin[1], 4);
  EXPECT_EQ(sz[0], 8);
  EXPECT_EQ(sz[1], 6);
  EXPECT_EQ(shift[0], 1);
  EXPECT_EQ(shift[1], 1);
  AlignRectForFormat(origin, sz, shift, kDrawYuy2, &dc);
  EXPECT_EQ(origin[1], 5) << "packed 4:2:2 keeps rows";
  EXPECT_EQ(origin[0], 2);
}

TEST(RenderFormats, RangeConventionsNeverPassThrough) {
  // A frame's word 0 is limited range: colorRange 2, videoRange 1, colour mode 1.
  EXPECT_EQ(ColorRangeOf(RangeOfFrameWord(0)), 2);
  EXPECT_EQ(VideoRangeOf(RangeOfFrameWord(0)), 1);
  EXPECT_EQ(ColourModeOf(RangeOfFrameWord(0)), 1);
  // Full range has to differ from limited range in these numberings as well; a frame word handed
  // over unconverted would be misread.
  EXPECT_NE(ColorRangeOf(RangeOfFrameWord(1)), 2);
  EXPECT_NE(ColourModeOf(RangeOfFrameWord(1)), 1);
  EXPECT_EQ(FrameWordOf(RangeOfColorRange(2)), 0u);
  EXPECT_EQ(FrameWordOf(RangeOfVideoRange(1)), 0u);
  EXPECT_EQ(FrameWordOf(RangeOfColourMode(1)), 0u);
  EXPECT_EQ(FrameWordOf(RangeOfColorRange(1)), 1u) << "colorRange 1 is full range";
  EXPECT_EQ(RangeOfVideoRange(2), ColourRange::Full);
  EXPECT_EQ(DrawLayoutOfFrameFormat(VIDEO_FORMAT_I420), kDrawI420);
  EXPECT_EQ(DrawLayoutOfFrameFormat(VIDEO_FORMAT_BGR24VFLIP), kDrawRgb24BottomUp);
  // A frame format without a drawing layout gives 0, so callers must check for it.
  EXPECT_EQ(DrawLayoutOfFrameFormat(VIDEO_FORMAT_NV21), 0);
  EXPECT_EQ(RenderFormatOfDrawLayout(kDrawNv12), kRenderNv12);
  EXPECT_EQ(FourccOfRenderFormat(kRenderYv12), MakeFourcc('Y', 'V', '1', '2'));
}

TEST(CaptureHelpers, VersionChecksAndPlacementTransform) {
  struct Case {
    uint32_t major, minor;
    // The minor number to ask for under major version 6. The major is compared first, so 10.0
    // passes for 6.2 although its minor is smaller.
    unsigned ask;
    bool want;
  } cases[] = {{10, 0, 2, true}, {6, 1, 2, false}, {6, 2, 2, true}, {6, 0, 0, true}, {5, 1, 0, false}};
  for (const Case& c : cases) {
    plat::os::identity_t id;
    id.version = plat::os::version_t{c.major, c.minor, 1};
    // Both fields get the same version, so the outcome does not depend on which one a check reads.
    id.reported = id.version;
    // The faked identity holds only while this object lives, that is, for one row of the table.
    plat::os::scoped_identity scope(id);
    EXPECT_EQ(util_is_windows_version_or_greater(c.ask), c.want) << c.major << "." << c.minor << " vs 6." << c.ask;
    EXPECT_EQ(IsVistaOrLater(), c.major > 5);
  }
  XFORM x;
  // The order matters: the rotation maps (x, y) to (1 - y, x), and mirroring that x gives (y, x).
  // Mirroring first would give (1 - y, 1 - x).
  ASSERT_TRUE(BuildOrientationTransform(1, true, false, &x));
  // Rotation 1 then the horizontal mirror: (x, y) -> (y, x).
  EXPECT_EQ(x.eM11, 0);
  EXPECT_EQ(x.eM12, 1);
  EXPECT_EQ(x.eM21, 1);
  EXPECT_EQ(x.eDx, 0);
  ASSERT_TRUE(BuildOrientationTransform(0, false, true, &x));
  EXPECT_EQ(x.eM22, -1);
  EXPECT_EQ(x.eDy, 1);
  EXPECT_EQ(x.eDx, 0);
  // A half turn negates both axes; the offsets of 1 bring the result back into the unit square.
  ASSERT_TRUE(BuildOrientationTransform(2, false, false, &x));
  EXPECT_EQ(x.eM11, -1);
  EXPECT_EQ(x.eDx, 1);
  EXPECT_EQ(x.eDy, 1);
}

TEST(CaptureHelpers, AlignRectForFormatRoundsOutToWholeChromaSamples) {
  struct Case {
    int format;
    PelamRect rect;
    // Position plus odd is always the original corner, and the size grows to whole chroma samples:
    // columns 3 to 12 become 2 to 13, so 10 turns into 12.
    int position[2], size[2], odd[2];
  } cases[] = {
      {5, {3, 5, 10, 7}, {2, 4}, {12, 8}, {1, 1}},  // halved both ways
      {6, {3, 5, 10, 7}, {2, 4}, {12, 8}, {1, 1}},
      {9, {4, 6, 9, 9}, {4, 6}, {10, 10}, {0, 0}},
      {7, {3, 5, 10, 7}, {2, 5}, {12, 7}, {1, 0}},  // halved horizontally
      {8, {2, 5, 11, 7}, {2, 5}, {12, 7}, {0, 0}},
      {1, {3, 5, 10, 7}, {3, 5}, {10, 7}, {0, 0}},  // full chroma
      {4, {1, 1, 1, 1}, {1, 1}, {1, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    int position[2], size[2], odd[2];
    AlignRectForFormat(position, size, odd, c.format, &c.rect);
    EXPECT_EQ(position[0], c.position[0]) << c.format;
    EXPECT_EQ(position[1], c.position[1]) << c.format;
    EXPECT_EQ(size[0], c.size[0]) << c.format;
    EXPECT_EQ(size[1], c.size[1]) << c.format;
    EXPECT_EQ(odd[0], c.odd[0]) << c.format;
    EXPECT_EQ(odd[1], c.odd[1]) << c.format;
  }
}

TEST(CaptureHelpers, BuildOrientationTransformCombinesRotationAndMirrors) {
  // Each rotation of the unit square combined with no mirror, mirror x, mirror y and both.
  struct Case {
    int rotation;
    bool mirrorX, mirrorY;
    // Sixteen combinations give only eight distinct transforms: both mirrors equal a half turn, so
    // rotation 1 with both has the same words as rotation 3 with none.
    float m[6];  // eM11, eM12, eM21, eM22, eDx, eDy
  } cases[] = {
      {0, false, false, {1, 0, 0, 1, 0, 0}},   {0, true, false, {-1, 0, 0, 1, 1, 0}},
      {0, false, true, {1, 0, 0, -1, 0, 1}},   {0, true, true, {-1, 0, 0, -1, 1, 1}},
      {1, false, false, {0, 1, -1, 0, 1, 0}},  {1, true, false, {0, 1, 1, 0, 0, 0}},
      {1, false, true, {0, -1, -1, 0, 1, 1}},  {1, true, true, {0, -1, 1, 0, 0, 1}},
      {2, false, false, {-1, 0, 0, -1, 1, 1}}, {2, true, false, {1, 0, 0, -1, 0, 1}},
      {2, false, true, {-1, 0, 0, 1, 1, 0}},   {2, true, true, {1, 0, 0, 1, 0, 0}},
      {3, false, false, {0, -1, 1, 0, 0, 1}},  {3, true, false, {0, -1, -1, 0, 1, 1}},
      {3, false, true, {0, 1, 1, 0, 0, 0}},    {3, true, true, {0, 1, -1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    XFORM x;
    ASSERT_TRUE(BuildOrientationTransform(c.rotation, c.mirrorX, c.mirrorY, &x));
    const float got[6] = {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
    for (int i = 0; i < 6; ++i) {
      // The words are all 0, 1 or -1, so exact comparison of floats is sound here.
      EXPECT_EQ(got[i], c.m[i]) << "rotation " << c.rotation << " mirrors " << c.mirrorX << c.mirrorY << " word " << i;
    }
  }
}

namespace {
// Gives the tests a base object with a real converter but no window. It never holds device
// objects, so the release operations have nothing to do.
class ConvObject final : public CRenderObjectBaseImp {
 public:
  explicit ConvObject(IRenderPictureConverter* c) : CRenderObjectBaseImp(0, c) {}
  int Draw(const RenderFrameDesc*, const PelamRect*, int, const int*) override { return 1; }
  int Redraw() override { return 1; }
  void ReleaseOverlayResource(RenderOverlay*) override {}
  void ReleaseCursorResource(RenderCursor*) override {}
};

// The descriptor points into the caller's vector and owns nothing: the vector must outlive it and
// must not be resized meanwhile.
RenderFrameDesc FrameOf(const std::vector<uint8_t>& data, int format, int w, int h, PelamRect crop, int bottomUp = 0) {
  return RenderFrameDesc{data.data(), format, 1, w, uint32_t(h), uint32_t(bottomUp), crop.x, crop.y, crop.width,
                         crop.height, 0, 0};
}
}  // namespace

TEST(RenderSupport, PlanarFrameConversionsAddressCropsAndPlanes) {
  // 8 x 4 planar frames whose samples tell their plane and position.
  const int W = 8, H = 4;
  std::vector<uint8_t> yv12(size_t(W) * H * 3 / 2);
  for (int i = 0; i < W * H; ++i) yv12[size_t(i)] = uint8_t(i);
  for (int i = 0; i < W * H / 4; ++i) {
    yv12[size_t(W * H + i)] = uint8_t(100 + i);        // V first in YV12
    yv12[size_t(W * H * 5 / 4 + i)] = uint8_t(200 + i);  // then U
  }
  const RenderFrameDesc f = FrameOf(yv12, kRenderYv12, W, H, PelamRect{2, 2, 4, 2});
  uint8_t y[8], u[2], v[2];
  int fault = 1;
  // Frame position (2, 2) is chroma sample (1, 1). With four chroma samples a row that is index 1
  // * 4 + 1 = 5, so U is 205 and V starts at 105.
  ConvertFrameToI420(&f, 2, 2, 4, 2, y, u, v, 4, 2, 2, &fault);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(y[0], 2 * W + 2);
  EXPECT_EQ(y[4], 3 * W + 2);
  EXPECT_EQ(u[0], 200 + 1 * 4 + 1) << "U of chroma row 1, column 1";
  EXPECT_EQ(v[1], 100 + 1 * 4 + 2);
  uint8_t ny[8], uv[4];
  RenderFrameDesc i420 = f;
  // The bytes stay the same and only the format changes, so the two chroma planes trade meaning
  // and U is now 105.
  i420.format = kRenderI420;  // now the first chroma plane is U
  ConvertFrameToNv12(&i420, 2, 2, 4, 2, ny, uv, 4, &fault);
  EXPECT_EQ(uv[0], 100 + 5);
  EXPECT_EQ(uv[1], 200 + 5);
  // I444: the top-left sample of each 2 x 2 block.
  std::vector<uint8_t> i444(size_t(W) * H * 3);
  // There are 96 samples, so the remainder never wraps and each value names one position.
  for (size_t i = 0; i < i444.size(); ++i) i444[i] = uint8_t(i % 251);
  const RenderFrameDesc g = FrameOf(i444, kRenderI444, W, H, PelamRect{0, 0, W, H});
  std::vector<uint8_t> gy(size_t(W) * H), gu(size_t(W) * H / 4), gv(size_t(W) * H / 4);
  ConvertFrameToI420(&g, 0, 0, W, H, gy.data(), gu.data(), gv.data(), W, W / 2, W / 2, &fault);
  // The U plane starts at 32. Chroma (1, 0) is its sample 2 and chroma (0, 1) its sample 16, taken
  // as they are, without averaging.
  EXPECT_EQ(gu[1], i444[size_t(W * H + 2)]);
  EXPECT_EQ(gu[4], i444[size_t(W * H + 2 * W)]);
  EXPECT_EQ(gv[0], i444[size_t(2 * W * H)]);
  // RGB sources are not handled here: nothing written, no fault.
  const RenderFrameDesc rgb = FrameOf(i444, kRenderRgb32, 2, 2, PelamRect{0, 0, 2, 2});
  uint8_t untouched[4] = {7, 7, 7, 7};
  ConvertFrameToI420(&rgb, 0, 0, 2, 2, untouched, untouched, untouched, 2, 1, 1, &fault);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(untouched[0], 7);
}

TEST(RenderSupport, MemberConversionsBottomUpAndPacked) {
  CRenderPictureConverter converter;
  ConvObject o(&converter);
  // Bottom-up RGB32: the first row in memory is the bottom row.
  std::vector<uint8_t> rgb = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};  // 2 x 2
  const RenderFrameDesc up = FrameOf(rgb, kRenderRgb32, 2, 2, PelamRect{0, 0, 2, 2}, 1);
  uint8_t out[16];
  int fault = 1;
  o.ConvertFrameToRgb32(&up, 0, 0, 2, 2, out, 8, &fault);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(out[0], 3) << "top row first";
  EXPECT_EQ(out[8], 1);
  // 16-bit targets from RGB24.
  std::vector<uint8_t> rgb24 = {0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0};  // red, green; stride 8 (4-byte rows)
  const RenderFrameDesc f24 = FrameOf(rgb24, kRenderRgb24, 2, 1, PelamRect{0, 0, 2, 1});
  uint16_t w565[2];
  o.ConvertFrameToRgb565(&f24, 0, 0, 2, 1, reinterpret_cast<uint8_t*>(w565), 4, &fault);
  EXPECT_EQ(w565[0], 0xF800);
  EXPECT_EQ(w565[1], 0x07E0);
  // Packed targets: I420 repacked, UYVY swapped, RGB not handled.
  std::vector<uint8_t> i420 = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 40, 41};  // 4 x 2: Y, then U, V
  const RenderFrameDesc fi = FrameOf(i420, kRenderI420, 4, 2, PelamRect{0, 0, 4, 2});
  uint8_t yuy2[16] = {};
  // Each pixel pair becomes Y, U, Y, V. I420 has one chroma row for both luma rows, so the second
  // output row repeats 30 and 40.
  o.ConvertFrameToYuy2(&fi, 0, 0, 4, 2, yuy2, 8, &fault);
  const uint8_t want[8] = {10, 30, 11, 40, 12, 31, 13, 41};
  EXPECT_EQ(std::vector<uint8_t>(yuy2, yuy2 + 8), std::vector<uint8_t>(want, want + 8));
  EXPECT_EQ(yuy2[8], 20) << "second row, same chroma";
  EXPECT_EQ(yuy2[9], 30);
  std::vector<uint8_t> uyvy = {1, 2, 3, 4};
  const RenderFrameDesc fu = FrameOf(uyvy, kRenderUyvy, 2, 1, PelamRect{0, 0, 2, 1});
  uint8_t back[4];
  // The source is already packed 4:2:2, so only the bytes of each pair trade places.
  o.ConvertFrameToYuy2(&fu, 0, 0, 2, 1, back, 4, &fault);
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[1], 1);
  uint8_t none[4] = {9, 9, 9, 9};
  o.ConvertFrameToUyvy(&up, 0, 0, 2, 1, none, 4, &fault);
  EXPECT_EQ(none[0], 9);
}

TEST(RenderSupport, SurfaceUploadsPutThePlanesWhereTheFormatWants) {
  CRenderPictureConverter converter;
  ConvObject o(&converter);
  // An 8 x 4 I420 frame: Y(x, y) = 8y + x, U(i, j) = 100 + 4j + i, V = 200 + 4j + i.
  std::vector<uint8_t> i420(8 * 4 * 3 / 2);
  for (int i = 0; i < 32; ++i) i420[size_t(i)] = uint8_t(i);
  for (int i = 0; i < 8; ++i) i420[size_t(32 + i)] = uint8_t(100 + i), i420[size_t(40 + i)] = uint8_t(200 + i);
  const RenderFrameDesc f = FrameOf(i420, kRenderI420, 8, 4, PelamRect{2, 0, 4, 4});
  // The crop's rectangle (0, 2, 2, 2) is frame (2, 2): luma 18, 19 / 26, 27, chroma (1, 1): U 105, V 205.
  // It goes to (2, 2) of a surface of pitch 8 and height 32 (where the two 16-row rules agree).
  const PelamRect src{0, 2, 2, 2};
  // The first character goes into the lowest byte. The cast to uint8_t keeps a negative char from
  // spreading into the higher bytes.
  auto fourcc = [](const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
  };
  struct Case {
    const char* format;
    // Luma is at 2 * 8 + 2 = 18 and its plane takes 8 * 32 = 256 bytes. I420 chroma has pitch 4,
    // so (1, 1) is 5 and the second plane starts at 320. IMC1 and IMC3 keep pitch 8, giving 9 and
    // a second plane at 384; IMC2 and IMC4 put both planes side by side, 4 bytes apart. Packed
    // formats use two bytes a pixel: 2 * 8 + 2 * 2 = 20.
    size_t luma, u, v;  // where Y(2, 2), U and V land
  };
  const Case cases[] = {
      {"I420", 18, 256 + 5, 320 + 5}, {"IYUV", 18, 256 + 5, 320 + 5}, {"YV12", 18, 320 + 5, 256 + 5},
      {"IMC1", 18, 384 + 9, 256 + 9}, {"IMC3", 18, 256 + 9, 384 + 9}, {"IMC2", 18, 256 + 4 + 9, 256 + 9},
      {"IMC4", 18, 256 + 9, 256 + 4 + 9}, {"NV12", 18, 256 + 8 + 2, 256 + 8 + 3},
      {"YUY2", 20, 21, 23},            {"YUNV", 20, 21, 23},  {"UYVY", 21, 20, 22}, {"HDYC", 21, 20, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A new zeroed surface for each format, so samples left by an earlier row cannot satisfy the
    // checks.
    std::vector<uint8_t> surface(8 * 64, 0);
    ASSERT_TRUE(UploadFrameToSurface(&o, fourcc(c.format), surface.data(), 8, 32, &f, src, 2, 2));
    EXPECT_EQ(surface[c.luma], 18);
    EXPECT_EQ(surface[c.u], 105);
    EXPECT_EQ(surface[c.v], 205);
  }
  // Packed: the pair's second luma, and the next row.
  std::vector<uint8_t> packed(8 * 32, 0);
  ASSERT_TRUE(UploadFrameToSurface(&o, fourcc("YUY2"), packed.data(), 8, 32, &f, src, 2, 2));
  EXPECT_EQ(packed[22], 19);
  EXPECT_EQ(packed[28], 26);
  // RGB surfaces take the converted colour; anything else fails.
  std::vector<uint8_t> rgb(16 * 32, 0);
  EXPECT_TRUE(UploadFrameToSurface(&o, 22, rgb.data(), 16, 32, &f, src, 2, 2));
  // Pixel (2, 2) is at byte 40. The check asks only that some colour arrived, not for exact
  // values.
  EXPECT_NE(rgb[2 * 16 + 2 * 4 + 3] | rgb[2 * 16 + 2 * 4 + 2] | rgb[2 * 16 + 2 * 4 + 1], 0);
  EXPECT_FALSE(UploadFrameToSurface(&o, fourcc("ABCD"), rgb.data(), 16, 32, &f, src, 2, 2));
  EXPECT_FALSE(UploadFrameToSurface(&o, 22, nullptr, 16, 32, &f, src, 2, 2));
}

TEST(RenderSupport, PaddedCopiesRepeatTheEdges) {
  // NV12 2 x 2 into 4 x 4.
  const uint8_t y[] = {1, 2, 3, 4}, uv[] = {50, 60};
  uint8_t dy[16] = {}, duv[8] = {};
  int fault = 1;
  // Luma repeats its last column and row. Chroma is padded with whole U, V pairs; repeating the
  // last byte alone would put V where U belongs.
  GuardedCopyNv12Padded(2, 2, y, uv, 2, dy, duv, 4, 4, 4, &fault);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(std::vector<uint8_t>(dy, dy + 16), (std::vector<uint8_t>{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4, 3, 4, 4, 4}));
  EXPECT_EQ(std::vector<uint8_t>(duv, duv + 8), (std::vector<uint8_t>{50, 60, 50, 60, 50, 60, 50, 60}));
  // Packed 4:2:2 (U Y0 V Y1), one pixel pair into two: the pad repeats the last luma sample.
  const uint8_t packed[] = {5, 6, 7, 8};
  uint8_t dp[16] = {};
  // The padded group is 5, 8, 7, 8: U and V are kept while both luma places take the last sample,
  // 8.
  GuardedCopyPacked422PadRight(2, 1, packed, 4, dp, 8, 4, 2, &fault);
  EXPECT_EQ(std::vector<uint8_t>(dp, dp + 16),
            (std::vector<uint8_t>{5, 6, 7, 8, 5, 8, 7, 8, 5, 6, 7, 8, 5, 8, 7, 8}));
  // YUY2 (Y0 U Y1 V) through the engine's pad: byte 0 of the last group replaced by byte 2.
  const uint8_t yuy2[] = {10, 20, 30, 40, 50, 60, 70, 80};
  uint8_t dq[3 * 12] = {};
  // Two pixels are added on the right and two rows below, so the target has 3 rows of 6 pixels at
  // 2 bytes, 12 bytes each.
  GuardedCopyRows16PadRight(1, 4, yuy2, 8, dq, 12, 2, 2, &fault);
  EXPECT_EQ(fault, 0);
  EXPECT_EQ(std::vector<uint8_t>(dq, dq + 12), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 70, 60, 70, 80}));
  EXPECT_EQ(std::vector<uint8_t>(dq + 24, dq + 36), std::vector<uint8_t>(dq, dq + 12));
  InjectGuardedFaultForTesting(0);
  // The earlier call filled the buffer, so it must be cleared before dq[0] can show that a fault
  // at row 0 copies nothing.
  std::fill(dq, dq + sizeof dq, 0);
  GuardedCopyRows16PadRight(1, 4, yuy2, 8, dq, 12, 2, 2, &fault);
  EXPECT_EQ(fault, 1);
  EXPECT_EQ(dq[0], 0);
  // I420 2 x 2 into 4 x 4.
  const uint8_t u[] = {70}, v[] = {80};
  uint8_t iy[16] = {}, iu[4] = {}, iv[4] = {};
  GuardedCopyI420Padded(2, 2, y, u, v, 2, 1, iy, iu, iv, 4, 2, 4, 4, &fault);
  EXPECT_EQ(iy[15], 4);
  EXPECT_EQ(std::vector<uint8_t>(iu, iu + 4), (std::vector<uint8_t>{70, 70, 70, 70}));
  EXPECT_EQ(iv[3], 80);
}

TEST(RenderSupport, FrameToBitmapWithPointerAndReadBack) {
  CRenderPictureConverter converter;
  ConvObject o(&converter);
  // An 8 x 8 RGB32 frame, each pixel its own index; crop (1, 2, 3, 2).
  std::vector<uint8_t> rgb(8 * 8 * 4);
  for (int i = 0; i < 64; ++i) {
    rgb[size_t(i) * 4] = uint8_t(i);
    rgb[size_t(i) * 4 + 3] = 255;
  }
  const RenderFrameDesc f = FrameOf(rgb, kRenderRgb32, 8, 8, PelamRect{1, 2, 3, 2});
  HBITMAP b = RenderFrameToBitmap(&o, &f, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  plat::win::bitmap_info_header info;
  info.width = 3;
  // The negative height asks for top-down rows, so bits[0] belongs to the top-left pixel.
  info.height = -2;
  int va = 7;
  uint8_t* bits = ReadBitmapBits(&info, b, &va);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(va, 0);
  // The crop starts at (1, 2), so the first pixel has index 17; a row is 3 pixels or 12 bytes, and
  // the next one starts with 25.
  EXPECT_EQ(bits[0], 2 * 8 + 1);
  EXPECT_EQ(bits[4 * 3], 3 * 8 + 1) << "second row";
  // The returned array belongs to the caller, as does the bitmap deleted after it.
  delete[] bits;
  plat::win::delete_object(b);
  // A flat I420 frame with an odd crop goes through the aligned picture; a 1 x 1 black pointer
  // (AND 0, XOR 0) is drawn at (1, 0).
  std::vector<uint8_t> i420(8 * 8 * 3 / 2, 128);
  // Luma 235 with both chroma planes at 128 is limited-range white, against which the black
  // pointer stands out.
  std::fill(i420.begin(), i420.begin() + 64, 235);
  const RenderFrameDesc g = FrameOf(i420, kRenderI420, 8, 8, PelamRect{1, 1, 3, 3});
  const uint8_t and_mask[2] = {0, 0}, xor_mask[2] = {0, 0};
  const RenderCursorShape shape{nullptr, 1, 1, 1, 2, 1, 1, and_mask, xor_mask};
  // Relative to the crop, with right and bottom exclusive: a single pixel at (1, 0).
  const RECT pointer{1, 0, 2, 1};
  b = RenderFrameToBitmap(&o, &g, &shape, &pointer);
  ASSERT_NE(b, nullptr);
  info.width = 3;
  info.height = -3;
  bits = ReadBitmapBits(&info, b, &va);
  ASSERT_NE(bits, nullptr);
  // The bounds of 250 leave room for rounding in the colour conversion.
  EXPECT_GE(bits[0], 250) << "white from limited-range Y 235";
  // Blue, green and red of pixel (1, 0); the fourth byte is left out of the check.
  EXPECT_EQ(bits[4] | bits[5] | bits[6], 0) << "the pointer";
  // Pixel 8 is (2, 2), the far corner of the 3 x 3 result, so the odd crop arrived in full.
  EXPECT_GE(bits[4 * 8], 250);
  delete[] bits;
  plat::win::delete_object(b);
  EXPECT_EQ(RenderFrameToBitmap(nullptr, &g, nullptr, nullptr), nullptr);
}

// Post-deblocking: crafted spikes against the two thresholds, the kernels against a plain
// window definition, the rows and columns each pass leaves alone, the size and copy rules, a
// decoded picture taller than its visible rows, parameters and the factory rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpp/post_deblock.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCPostDeblock;
using vpp_test::Pic;

std::unique_ptr<hvqCPostDeblock> NewDeblock(int strength, uint32_t flags = 0) {
  std::unique_ptr<hvqCPostDeblock> d(hvqCPostDeblock::Create(flags));
  int32_t s = strength;
  EXPECT_EQ(d->SetParam(0, &s), 0u);
  return d;
}

// Small noise around 100 so both filters act somewhere and not everywhere.
void FillNoisy(Pic* p, uint32_t seed, int amplitude) {
  uint32_t s = seed * 2654435761u + 7;
  for (int q = 0; q < 3; ++q) {
    for (int64_t y = 0; y < p->rows(q); ++y) {
      for (int64_t x = 0; x < p->row_bytes(q); ++x) {
        s = s * 1103515245u + 12345u;
        p->at(q, x, y) = static_cast<uint8_t>(100 + static_cast<int>((s >> 16) % (2 * amplitude + 1)) - amplitude);
      }
    }
  }
}

TEST(PostDeblock, FlatPictureUnchanged) {
  Pic s(I420, 64, 48), t(I420, 64, 48);
  s.FillAll(77);
  ASSERT_EQ(NewDeblock(51)->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(t.PackedAll(), s.PackedAll());
}

// One raised luma sample on a flat 100: a rise of 1 gives 15 Q - S^2 = 14 (below 52, removed at
// every strength), a rise of 3 gives 126 (kept at strengths 0 and 4, removed at 40, where the 5-tap
// threshold 6 also takes it).
TEST(PostDeblock, SpikeAgainstTheThresholds) {
  struct Case {
    int strength, rise;
    bool removed;
  } cases[] = {{0, 1, true}, {0, 3, false}, {4, 3, false}, {40, 3, true}};
  for (const Case& c : cases) {
    Pic s(I420, 64, 48), t(I420, 64, 48);
    s.FillAll(100);
    s.at(0, 30, 20) = static_cast<uint8_t>(100 + c.rise);
    ASSERT_EQ(NewDeblock(c.strength)->Process(&s.rec, &t.rec), 0u);
    EXPECT_EQ(t.at(0, 30, 20), c.removed ? 100 : 100 + c.rise) << c.strength << " " << c.rise;
    int changed = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) changed += t.at(0, x, y) != (x == 30 && y == 20 ? 100 + c.rise : 100);
    EXPECT_EQ(changed, c.removed ? 1 : 0) << c.strength << " " << c.rise;
  }
}

// The 5-tap kernel and the 15-sample kernels against their definition on unfiltered copies.
TEST(PostDeblock, KernelsMatchTheirDefinition) {
  const int w = 48, h = 40, stride = 64;
  for (int threshold : {2, 6, 300, 1450}) {
    std::vector<uint8_t> src(static_cast<size_t>(stride * h));
    uint32_t s = static_cast<uint32_t>(threshold) * 31u + 1u;
    for (auto& b : src) {
      s = s * 1103515245u + 12345u;
      b = static_cast<uint8_t>(100 + (s >> 16) % 9);
    }
    // 5-tap from row 2, rows h - 4.
    std::vector<uint8_t> dst(src.size(), 0), want(src.size(), 0);
    const int t5 = threshold > 8 ? 8 : threshold;
    auto rule = [&](int a, int b, int c, int e, int f) {
      auto near = [&](int v) { return (v > c ? v - c : c - v) <= t5; };
      return near(a) && near(b) && near(e) && near(f) ? (4 + a + b + 4 * c + e + f) >> 3 : c;
    };
    std::vector<int> vert(static_cast<size_t>(w));
    for (int y = 2; y < h - 2; ++y) {
      auto at = [&](int yy, int x) { return int{src[static_cast<size_t>(yy * stride + x)]}; };
      for (int x = 0; x < w; ++x) vert[x] = rule(at(y - 2, x), at(y - 1, x), at(y, x), at(y + 1, x), at(y + 2, x));
      for (int x = 0; x < w; ++x) {
        const int v = x < 2 || x >= w - 2 ? vert[x] : rule(vert[x - 2], vert[x - 1], vert[x], vert[x + 1], vert[x + 2]);
        want[static_cast<size_t>(y * stride + x)] = static_cast<uint8_t>(v);
      }
    }
    ns_vpp::SigmaSmooth5(src.data() + 2 * stride, dst.data() + 2 * stride, stride, stride, h - 4, w, t5);
    EXPECT_EQ(dst, want) << threshold;

    // Flat windows of 15 (horizontal from column 8, vertical from row 8).
    auto flat = [&](const std::vector<uint8_t>& in, int pos, int step) {
      int sum = 0, sq = 0;
      for (int k = -7; k <= 7; ++k) {
        const int v = in[static_cast<size_t>(pos + k * step)];
        sum += v;
        sq += v * v;
      }
      const int x = in[static_cast<size_t>(pos)];
      return static_cast<uint8_t>(15 * sq - sum * sum < threshold ? (x + sum + 8) >> 4 : x);
    };
    std::vector<uint8_t> hor = src, want_h = src;
    for (int y = 0; y < h; ++y)
      for (int x = 8; x <= w - 9; ++x) want_h[static_cast<size_t>(y * stride + x)] = flat(src, y * stride + x, 1);
    ns_vpp::AdaptiveMeanRows(hor.data() + 8, stride, h, w - 8, threshold);
    EXPECT_EQ(hor, want_h) << threshold;
    std::vector<uint8_t> ver = src, want_v = src;
    for (int y = 8; y <= h - 9; ++y)
      for (int x = 0; x < w; ++x) want_v[static_cast<size_t>(y * stride + x)] = flat(src, y * stride + x, stride);
    ns_vpp::AdaptiveMeanColumns(ver.data() + 8 * stride, stride, h - 16, w, threshold);
    EXPECT_EQ(ver, want_v) << threshold;
  }
}

// The horizontal filter reads nothing past the last row's end: the plane is exactly rows times
// the row (ASan guards the end).
TEST(PostDeblock, HorizontalFilterStaysInsideTheLastRow) {
  const int w = 32, h = 4;
  std::unique_ptr<uint8_t[]> plane(new uint8_t[w * h]);
  std::memset(plane.get(), 90, w * h);
  plane[w * h - 1] = 91;
  ns_vpp::AdaptiveMeanRows(plane.get() + 8, w, h, w - 8, 1450);
  EXPECT_EQ(plane[w * h - 1], 91);
}

// Luma rows 0, 1, h-2, h-1 skip the 5-tap and vertical passes (only the horizontal 15-sample
// filter touches them); chroma rows 0, 1, h/2-2, h/2-1 are the source's.
TEST(PostDeblock, EdgeRowsSkipPasses) {
  const int w = 64, h = 48;
  Pic s(I420, w, h), t(I420, w, h);
  FillNoisy(&s, 3, 3);
  ASSERT_EQ(NewDeblock(51)->Process(&s.rec, &t.rec), 0u);
  for (int y : {0, 1, h - 2, h - 1}) {
    std::vector<uint8_t> row(s.row(0, y), s.row(0, y) + w);
    ns_vpp::AdaptiveMeanRows(row.data() + 8, w, 1, w - 8, ns_vpp::kPostDeblockFlatThreshold[51]);
    EXPECT_EQ(std::vector<uint8_t>(t.row(0, y), t.row(0, y) + w), row) << y;
  }
  for (int p = 1; p < 3; ++p) {
    for (int y : {0, 1, h / 2 - 2, h / 2 - 1}) {
      EXPECT_EQ(std::memcmp(t.row(p, y), s.row(p, y), w / 2), 0) << p << " " << y;
    }
  }
  // Something inside did change (the filters ran).
  EXPECT_NE(t.Packed(0), s.Packed(0));
}

TEST(PostDeblock, SizesAndCopies) {
  struct Case {
    const char* what;
    int sw, sh, tw, th;
    hvq::Result want;
    bool copied;
  } cases[] = {
      {"height 32", 64, 32, 64, 32, 0xff5affbdu, false},
      {"height 33", 64, 33, 64, 33, 0u, false},
      {"width 1000", 1000, 40, 1000, 40, 0u, true},
      {"target 16-multiple, source not 32", 48, 40, 48, 40, 0u, true},
      {"region sizes differ", 64, 48, 64, 40, 0xff59ffbdu, false},
  };
  for (const Case& c : cases) {
    Pic s(I420, c.sw, c.sh), t(I420, c.tw, c.th);
    FillNoisy(&s, 5, 20);
    t.FillAll(1);
    const std::vector<uint8_t> before = t.PackedAll();
    EXPECT_EQ(NewDeblock(30)->Process(&s.rec, &t.rec), c.want) << c.what;
    if (c.want != 0) {
      EXPECT_EQ(t.PackedAll(), before) << c.what;
    } else if (c.copied) {
      EXPECT_EQ(t.PackedAll(), s.PackedAll()) << c.what;
    } else {
      EXPECT_NE(t.Packed(0), s.Packed(0)) << c.what;
    }
  }
  // Regions: an x offset, a narrower target region, regions outside the pictures; and formats.
  struct Region {
    const char* what;
    bool on_target;
    int x, y, w, h;
    hvq::Result want;
  } regions[] = {
      {"target x offset", true, 16, 0, 48, 48, 0xff5affbdu},
      {"target narrower", true, 0, 0, 32, 48, 0xff5affbdu},
      {"target past picture", true, 0, 8, 64, 48, 0xff5affbdu},
      {"source negative", false, 0, -2, 64, 48, 0xff5affbdu},
      {"source past picture", false, 0, 4, 64, 48, 0xff5affbdu},
      {"source empty", false, 0, 0, 0, 48, 0xff5affbdu},
  };
  for (const Region& r : regions) {
    Pic s(I420, 64, 48), t(I420, 64, 48);
    (r.on_target ? t : s).SetRegion(r.x, r.y, r.w, r.h);
    EXPECT_EQ(NewDeblock(30)->Process(&s.rec, &t.rec), r.want) << r.what;
  }
  Pic s(I420, 64, 48), t(I420, 64, 48);
  s.rec.format = YV12;
  EXPECT_EQ(NewDeblock(30)->Process(&s.rec, &t.rec), 0xff58ffbbu);
  Pic n(NV12, 64, 48), m(NV12, 64, 48);
  EXPECT_EQ(NewDeblock(30)->Process(&n.rec, &m.rec), 0xff58ffbbu);
}

// A decoded 1088-row picture showing 1080 rows into a 1080-row target: filtered from the region
// sizes, nothing written past the target's exact-size planes (ASan).
TEST(PostDeblock, TallDecodedPictureIntoVisibleTarget) {
  Pic s(I420, 1920, 1088), t(I420, 1920, 1080);
  FillNoisy(&s, 9, 4);
  s.SetRegion(0, 0, 1920, 1080);
  ASSERT_EQ(NewDeblock(40)->Process(&s.rec, &t.rec), 0u);
  for (int p = 1; p < 3; ++p) EXPECT_EQ(std::memcmp(t.row(p, 539), s.row(p, 539), 960), 0) << p;
}

TEST(PostDeblock, Parameters) {
  std::unique_ptr<hvqCPostDeblock> d(hvqCPostDeblock::Create(0));
  EXPECT_EQ(d->strength(), 0);
  int32_t v = 20;
  EXPECT_EQ(d->SetParam(0, nullptr), 0xff72ffbfu);
  EXPECT_EQ(d->SetParam(0x70001, &v), 0xff67ffbbu);
  EXPECT_EQ(d->SetParam(0, &v), 0u);
  for (int32_t bad : {52, -1, 1 << 30}) {
    EXPECT_EQ(d->SetParam(0, &bad), 0xff66ffbau) << bad;
    EXPECT_EQ(d->strength(), 20);
  }
  int32_t out = 0x5a5a;
  EXPECT_EQ(d->GetParam(ns_vpp::kParamLumaOnly, &out), 0u);
  EXPECT_EQ(out, 0x5a5a);
}

TEST(PostDeblock, FactoryRule) {
  struct Case {
    uint32_t flags;
    bool x86;
  } cases[] = {{0, false}, {0x10000, false}, {0x2, false}, {0x10002, true}, {0x30002, false}};
  for (const Case& c : cases) {
    std::unique_ptr<hvqCPostDeblock> d(hvqCPostDeblock::Create(c.flags));
    EXPECT_EQ(dynamic_cast<ns_vpp::hvqCPostDeblockX86*>(d.get()) != nullptr, c.x86) << c.flags;
    EXPECT_EQ(d->method_id(), 8);
    // Without installed SIMD kernels both classes filter alike.
    Pic s(I420, 64, 48), t(I420, 64, 48), u(I420, 64, 48);
    FillNoisy(&s, 11, 3);
    int32_t st = 45;
    ASSERT_EQ(d->SetParam(0, &st), 0u);
    ASSERT_EQ(d->Process(&s.rec, &t.rec), 0u);
    ASSERT_EQ(NewDeblock(45)->Process(&s.rec, &u.rec), 0u);
    EXPECT_EQ(t.PackedAll(), u.PackedAll());
  }
}

}  // namespace

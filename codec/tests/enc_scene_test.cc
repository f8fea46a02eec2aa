// The screen-content scene analysis on text pages rendered by ImageMagick (DejaVu Sans), as the
// video processing tests render them: identical pictures, full-screen changes, a page scrolled
// inside a scroll region, the incremental comparison against a comparison of every macroblock,
// the classification's rules and the per-layer counters; then the analysis as the screen-content
// source lists run it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/encoder/enc_srclist.h"
#include "codec/encoder/scene_analyze.h"
#include "codec/util/buffer_pool.h"
#include "vpp/tests/vpp_peers.h"

namespace {

using namespace ns_avc;

constexpr int kW = 320, kH = 240;  // 20 x 15 macroblocks
constexpr int kScroll = 48;

// The gray page of kW x (kH + kScroll), rendered once.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = vpp_test::TextPageBytes(kW, kH + kScroll, false);
  return page;
}

// A page of other text (the lines of a wider canvas, cropped): new content.
const std::vector<uint8_t>& OtherPage() {
  static const std::vector<uint8_t> page = [] {
    const std::vector<uint8_t> wide = vpp_test::TextPageBytes(kW + 200, kH, false);
    std::vector<uint8_t> out(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) out[size_t(y) * kW + x] = wide.empty() ? 0 : wide[size_t(y) * (kW + 200) + x + 100];
    }
    return out;
  }();
  return page;
}

// Chroma follows the luma (2x2 mean and its inverse), so that a moved block moves in every
// plane and a chroma offset that is wrong shows.
void DeriveChroma(hvqCYuvPicture* p) {
  const int ys = p->luma_stride(), cs = p->chroma_stride();
  for (int y = 0; y < p->height() / 2; ++y) {
    for (int x = 0; x < p->width() / 2; ++x) {
      const uint8_t* l = p->y() + 2 * y * ys + 2 * x;
      const int m = (l[0] + l[1] + l[ys] + l[ys + 1] + 2) / 4;
      p->u()[y * cs + x] = static_cast<uint8_t>(m);
      p->v()[y * cs + x] = static_cast<uint8_t>(255 - m / 2);
    }
  }
}

// A source picture with its side information and change map, as the source lists keep them.
struct Source {
  std::unique_ptr<hvqCYuvPicture> pic;
  SourcePictureInfo info{};
  std::vector<uint8_t> map;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Page().size(), size_t(kW) * (kH + kScroll)) << "ImageMagick did not render the page";
    alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(256);
    alloc_->SetBatch(1);
    hvqCEncSceneAnalyze* s = nullptr;
    ASSERT_EQ(hvqCEncSceneAnalyze::Create(&s, 0, 0), 0u);
    scene_.reset(s);
    ASSERT_EQ(scene_->Init(kW, kH), 0u);
    n_ = scene_->mb_count();
    ASSERT_EQ(n_, 300);
    settings_ = {};
    settings_.ltr_enabled = 1;
    vectors_.assign(2 * n_, 77);
  }

  // A picture whose luma row y is row y + first of the page.
  std::unique_ptr<Source> FromPage(int first, int poc) {
    auto s = std::make_unique<Source>();
    hvq::Result st = 1;
    s->pic = std::make_unique<hvqCYuvPicture>(alloc_.get(), kW, kH, &st);
    EXPECT_EQ(st, 0u);
    for (int y = 0; y < kH; ++y) {
      std::memcpy(s->pic->y() + y * s->pic->luma_stride(), &Page()[size_t(y + first) * kW], kW);
    }
    DeriveChroma(s->pic.get());
    s->pic->poc = poc;
    s->map.assign(n_, 0);
    s->info.change_map = s->map.data();
    s->pic->side_info = &s->info;
    return s;
  }
  std::unique_ptr<Source> Copy(const Source& from, int poc) {
    auto s = FromPage(0, poc);
    for (int y = 0; y < kH; ++y) {
      std::memcpy(s->pic->y() + y * s->pic->luma_stride(),
                  from.pic->y() + y * from.pic->luma_stride(), kW);
    }
    DeriveChroma(s->pic.get());
    return s;
  }
  // Macroblock mb of p takes the other page's text there.
  void Change(Source* p, int mb) {
    const int x0 = 16 * (mb % 20), y0 = 16 * (mb / 20);
    for (int y = y0; y < y0 + 16; ++y) {
      for (int x = x0; x < x0 + 16; ++x) {
        uint8_t& v = p->pic->y()[y * p->pic->luma_stride() + x];
        const uint8_t o = OtherPage()[size_t(y) * kW + x];
        v = o != v ? o : static_cast<uint8_t>(v ^ 0x55);
      }
    }
    DeriveChroma(p->pic.get());
  }
  // Exact equality of macroblock mb in every plane.
  static bool SameMb(const Source& a, const Source& b, int mb) {
    const int x0 = 16 * (mb % 20), y0 = 16 * (mb / 20);
    for (int y = 0; y < 16; ++y) {
      if (std::memcmp(a.pic->y() + (y0 + y) * a.pic->luma_stride() + x0,
                      b.pic->y() + (y0 + y) * b.pic->luma_stride() + x0, 16) != 0) {
        return false;
      }
    }
    for (int y = 0; y < 8; ++y) {
      const int ao = (y0 / 2 + y) * a.pic->chroma_stride() + x0 / 2;
      const int bo = (y0 / 2 + y) * b.pic->chroma_stride() + x0 / 2;
      if (std::memcmp(a.pic->u() + ao, b.pic->u() + bo, 8) != 0) return false;
      if (std::memcmp(a.pic->v() + ao, b.pic->v() + bo, 8) != 0) return false;
    }
    return true;
  }

  hvq::Result Run(Source* cur, std::vector<Source*> refs, const hvqEncScreenAnalysis& scroll,
                  int tid = 0, int layers = 1) {
    cur->pic->temporal_id = static_cast<uint8_t>(tid);
    const hvq::Result r = scene_->SetFrame(layers, cur->pic.get(), &settings_, &scroll);
    if (hvq::Failed(r)) return r;
    std::vector<hvqCYuvPicture*> pics;
    for (Source* s : refs) pics.push_back(s->pic.get());
    return scene_->Analyse(pics.data(), vectors_.data(), static_cast<int>(pics.size()));
  }

  std::unique_ptr<ns_util::hvqCAllocator> alloc_;
  std::unique_ptr<hvqCEncSceneAnalyze> scene_;
  hvqEncLayerConfig settings_;
  std::vector<int16_t> vectors_;
  int n_ = 0;
  const hvqEncScreenAnalysis no_regions_ = {0, nullptr};
};

TEST_F(SceneTest, IdenticalPictureMatchesEverywhere) {
  auto ref = FromPage(0, 10);
  auto cur = FromPage(0, 11);
  ASSERT_EQ(Run(cur.get(), {ref.get()}, no_regions_), 0u);
  for (int mb = 0; mb < n_; ++mb) ASSERT_EQ(ref->map[mb], 1) << mb;
  EXPECT_EQ(scene_->unmatched(), 0);
  EXPECT_EQ(ref->info.unchanged_count, n_);
  EXPECT_EQ(ref->info.mostly_static, 1);
  EXPECT_EQ(cur->pic->frame_type, 0);
  EXPECT_EQ(cur->pic->marking_kind, 0);
  for (int16_t v : vectors_) ASSERT_EQ(v, 0);  // cleared
}

TEST_F(SceneTest, FullScreenChangeMakesALongTermIPicture) {
  auto ref = FromPage(0, 10);
  auto cur = FromPage(0, 11);
  for (int mb = 0; mb < n_; ++mb) Change(cur.get(), mb);
  for (int with_regions : {0, 1}) {
    SCOPED_TRACE(with_regions);
    // The same answer from a full comparison and from a scroll region over the whole screen.
    hvqRegionRect all = {0, 0, kW, kH};
    int16_t still[1][2] = {{0, 0}};
    hvqEncRegionList list = {1, 1, &all, still};
    const hvqEncScreenAnalysis scroll = {1, &list};
    cur->pic->marking_kind = 0;
    ASSERT_EQ(Run(cur.get(), {ref.get()}, with_regions ? scroll : no_regions_), 0u);
    EXPECT_EQ(scene_->unmatched(), n_);
    EXPECT_EQ(ref->info.unchanged_count, 0);
    EXPECT_EQ(ref->info.mostly_static, 0);
    EXPECT_EQ(cur->pic->frame_type, 3);
    EXPECT_EQ(cur->pic->marking_kind, 1);
  }
  // Without long-term mode the picture is not marked.
  settings_.ltr_enabled = 0;
  cur->pic->marking_kind = 1;
  ASSERT_EQ(Run(cur.get(), {ref.get()}, no_regions_), 0u);
  EXPECT_EQ(cur->pic->frame_type, 3);
  EXPECT_EQ(cur->pic->marking_kind, 0);
}

TEST_F(SceneTest, ScrolledPageMatchesAtTheRegionsVector) {
  // The region as preprocessing reports it, not on macroblock edges: aligned outwards it is
  // x 16..272 and y 32..192, 16 x 10 macroblocks.
  hvqRegionRect rect = {20, 40, 250, 150};
  int16_t vec[1][2] = {{0, kScroll}};
  hvqEncRegionList list = {1, 1, &rect, vec};
  const hvqEncScreenAnalysis scroll = {1, &list};
  const int x0 = 16, x1 = 272, y0 = 32, y1 = 192;

  auto ref = FromPage(0, 41);
  auto cur = FromPage(0, 42);
  // Inside the region the text moved up by 48 rows; the rows it uncovered show new text.
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = cur->pic->y() + y * cur->pic->luma_stride();
    for (int x = x0; x < x1; ++x) {
      row[x] = y + kScroll < y1 ? Page()[size_t(y + kScroll) * kW + x]
                                : static_cast<uint8_t>(255 - Page()[size_t(y) * kW + x]);
    }
  }
  DeriveChroma(cur.get()->pic.get());
  ASSERT_EQ(Run(cur.get(), {ref.get()}, scroll), 0u);

  int zeros = 0;
  for (int mb = 0; mb < n_; ++mb) {
    const int x = 16 * (mb % 20), y = 16 * (mb / 20);
    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
    const bool uncovered = inside && y + 16 + kScroll > y1;
    SCOPED_TRACE(::testing::Message() << "mb " << mb << " at " << x << "," << y);
    if (!inside) {
      EXPECT_EQ(ref->map[mb], 1);
    } else if (uncovered) {
      EXPECT_EQ(ref->map[mb], 0);
    } else {
      EXPECT_EQ(ref->map[mb], 2);
    }
    const bool moved = ref->map[mb] == 2;
    EXPECT_EQ(vectors_[2 * mb], 0);
    EXPECT_EQ(vectors_[2 * mb + 1], moved ? kScroll : 0);
    zeros += ref->map[mb] == 0;
  }
  EXPECT_EQ(zeros, 3 * 16);
  EXPECT_EQ(ref->info.unchanged_count, n_ - zeros);
  EXPECT_EQ(scene_->unmatched(), zeros);
  EXPECT_EQ(ref->info.mostly_static, 0);  // 160 of 300 macroblocks lie in the region
  EXPECT_EQ(cur->pic->frame_type, 0);

  // The scroll path needs the previous picture as first reference: otherwise the moved
  // blocks are plain changes.
  cur->pic->poc = 50;
  ASSERT_EQ(Run(cur.get(), {ref.get()}, scroll), 0u);
  int changed = 0;
  for (int mb = 0; mb < n_; ++mb) {
    EXPECT_NE(ref->map[mb], 2) << mb;
    changed += ref->map[mb] == 0;
  }
  EXPECT_GT(changed, zeros);
}

TEST_F(SceneTest, ChromaAloneMakesAMacroblockChanged) {
  auto ref = FromPage(0, 10);
  auto cur = FromPage(0, 11);
  // Macroblock 47 (x 7, y 2): one chroma sample of Cr, then one of Cb.
  for (int plane : {2, 1}) {
    SCOPED_TRACE(plane);
    auto c = Copy(*cur, 11);
    uint8_t* p = plane == 1 ? c->pic->u() : c->pic->v();
    p[(16 + 7) * c->pic->chroma_stride() + 56 + 3] ^= 1;
    ASSERT_EQ(Run(c.get(), {ref.get()}, no_regions_), 0u);
    for (int mb = 0; mb < n_; ++mb) ASSERT_EQ(ref->map[mb], mb == 47 ? 0 : 1) << mb;
    EXPECT_EQ(scene_->unmatched(), 1);
  }
}

// A seeded sequence of pages with a few macroblocks of new text each frame, against up to four
// references (one of them long-term): every map, the matched maps and their counts equal a
// comparison of every macroblock, whether the analysis compared fully or incrementally.
TEST_F(SceneTest, IncrementalComparisonAgreesWithFullComparison) {
  std::mt19937 g(138);
  std::vector<std::unique_ptr<Source>> frames;
  frames.push_back(FromPage(0, 0));
  frames[0]->pic->frame_num = 0;
  frames[0]->pic->marking_kind = 1;  // the long-term picture
  int incremental_frames = 0;
  for (int f = 1; f < 40; ++f) {
    SCOPED_TRACE(f);
    const bool gap = f % 13 == 0;  // a dropped source picture: not consecutive
    auto cur = Copy(*frames.back(), frames.back()->pic->poc + (gap ? 2 : 1));
    cur->pic->frame_num = f;
    const int changes = std::uniform_int_distribution<int>(0, 12)(g);
    for (int k = 0; k < changes; ++k) Change(cur.get(), std::uniform_int_distribution<int>(0, n_ - 1)(g));
    // The previous picture first, then older ones, and the long-term picture.
    std::vector<Source*> refs;
    for (int back = 1; back <= 3 && back <= static_cast<int>(frames.size()) - 1; ++back) {
      refs.push_back(frames[frames.size() - back].get());
    }
    refs.push_back(frames[0].get());
    const int before = scene_->remembered_count();
    ASSERT_EQ(Run(cur.get(), refs, no_regions_), 0u);
    incremental_frames += before > 0 && !gap;
    std::vector<uint8_t> any(n_, 0), key(n_, 0);
    for (Source* r : refs) {
      int ones = 0;
      for (int mb = 0; mb < n_; ++mb) {
        const bool same = SameMb(*cur, *r, mb);
        ASSERT_EQ(r->map[mb], same ? 1 : 0) << "mb " << mb << " ref poc " << r->pic->poc;
        ones += same;
        any[mb] |= same;
        if (r->pic->marking_kind == 1) key[mb] |= same;
      }
      EXPECT_EQ(r->info.unchanged_count, ones);
      EXPECT_EQ(r->info.mostly_static, ones * 100 > n_ * 90 ? 1 : 0);
    }
    int unmatched = 0, key_unmatched = 0;
    for (int mb = 0; mb < n_; ++mb) {
      EXPECT_EQ(scene_->matched_map()[mb] != 0, any[mb] != 0) << mb;
      EXPECT_EQ(scene_->key_matched_map()[mb] != 0, key[mb] != 0) << mb;
      unmatched += !any[mb];
      key_unmatched += !key[mb];
    }
    EXPECT_EQ(scene_->unmatched(), unmatched);
    EXPECT_EQ(scene_->key_unmatched(), key_unmatched);
    ASSERT_EQ(scene_->EndFrame(n_ - changes, 0, 1), 0u);
    frames.push_back(std::move(cur));
    if (frames.size() > 6) frames.erase(frames.begin() + 1);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(incremental_frames, 30);
}

// Pictures of flat macroblocks for the classification: changed macroblocks are chosen exactly.
class ClassifyTest : public SceneTest {
 protected:
  std::unique_ptr<Source> Flat(int poc) {
    auto s = FromPage(0, poc);
    for (int y = 0; y < kH; ++y) std::memset(s->pic->y() + y * s->pic->luma_stride(), 200, kW);
    DeriveChroma(s->pic.get());
    return s;
  }
  void Mark(Source* s, int count, int from = 0) {
    for (int mb = from; mb < from + count; ++mb) {
      const int x0 = 16 * (mb % 20), y0 = 16 * (mb / 20);
      for (int y = y0; y < y0 + 16; ++y) std::memset(s->pic->y() + y * s->pic->luma_stride() + x0, 10, 16);
    }
    DeriveChroma(s->pic.get());
  }
};

TEST_F(ClassifyTest, RulesOfTheLongTermMarking) {
  // N = 300: 80 % is 240, 40 % is 120, 20 % is 60, 5 % is 15.
  struct Case {
    const char* what;
    int changed_short;  // macroblocks that differ from the short-term reference
    int changed_key;    // macroblocks that differ from the long-term reference
    int frames;         // frames since the last long-term picture (SetFrame calls)
    int ltr, kind_before;
    int type, kind;
  } cases[] = {
      {"most of the screen changed", 250, 250, 1, 1, 0, 3, 1},
      {"just under the I limit", 240, 240, 1, 1, 0, 0, 1},
      {"over 40 per cent", 121, 121, 1, 1, 0, 0, 1},
      {"40 per cent exactly", 120, 120, 1, 1, 0, 0, 0},
      {"key references as good, layer aged", 30, 30, 2, 1, 0, 0, 1},
      {"key references as good, fresh layer", 30, 30, 1, 1, 0, 0, 0},
      {"key references too few changes", 15, 15, 2, 1, 0, 0, 0},
      {"key references much worse", 30, 90, 2, 1, 0, 0, 0},
      {"already marked stays", 0, 0, 1, 1, 2, 0, 2},
      {"long-term mode off unmarks", 250, 250, 1, 0, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    settings_.ltr_enabled = c.ltr;
    auto key = Flat(1);
    key->pic->marking_kind = 1;
    auto short_ref = Flat(2);
    auto cur = Flat(3);
    // The first changed_short macroblocks differ from both references; the key reference
    // further differs up to changed_key.
    Mark(cur.get(), c.changed_short);
    Mark(key.get(), c.changed_key - c.changed_short, c.changed_short);
    for (int f = 1; f < c.frames; ++f) {
      ASSERT_EQ(scene_->SetFrame(1, cur->pic.get(), &settings_, &no_regions_), 0u);
    }
    cur->pic->marking_kind = static_cast<uint8_t>(c.kind_before);
    ASSERT_EQ(Run(cur.get(), {short_ref.get(), key.get()}, no_regions_), 0u);
    EXPECT_EQ(scene_->unmatched(), c.changed_short);
    EXPECT_EQ(scene_->key_unmatched(), c.changed_key);
    EXPECT_EQ(cur->pic->frame_type, c.type);
    EXPECT_EQ(cur->pic->marking_kind, c.kind);
  }
}

TEST_F(ClassifyTest, AccumulatedChangesMarkALongTermPicture) {
  // Rule (b): 3c < d + A with d above 20 per cent. The key reference is far behind (c large)
  // until the layer's accumulated changes A make up for it.
  auto key = Flat(1);
  key->pic->marking_kind = 1;
  Mark(key.get(), 100, 200);  // differs from every picture below in macroblocks 200..299
  auto short_ref = Flat(2);
  auto cur = Flat(3);
  Mark(cur.get(), 70);  // d = 70 (over 60), c = 170: 3c = 510
  ASSERT_EQ(Run(cur.get(), {short_ref.get(), key.get()}, no_regions_), 0u);
  EXPECT_EQ(cur->pic->marking_kind, 0);
  // Frames of 100 changed macroblocks each raise A.
  for (int f = 0; f < 5; ++f) {
    ASSERT_EQ(scene_->SetFrame(1, cur->pic.get(), &settings_, &no_regions_), 0u);
    ASSERT_EQ(scene_->EndFrame(n_ - 100, 0, 1), 0u);
  }
  EXPECT_EQ(scene_->changed(0), 500u);
  cur->pic->marking_kind = 0;
  ASSERT_EQ(Run(cur.get(), {short_ref.get(), key.get()}, no_regions_), 0u);
  EXPECT_EQ(cur->pic->marking_kind, 1);  // 510 < 70 + 500
}

TEST_F(SceneTest, LayerCountersAtTheEndOfTheFrame) {
  auto p = FromPage(0, 0);
  const hvqEncScreenAnalysis& s = no_regions_;
  // SetFrame counts the frame on its layer and every layer above.
  p->pic->temporal_id = 1;
  ASSERT_EQ(scene_->SetFrame(3, p.get()->pic.get(), &settings_, &s), 0u);
  EXPECT_EQ(scene_->frames_counted(0), 0u);
  EXPECT_EQ(scene_->frames_counted(1), 1u);
  EXPECT_EQ(scene_->frames_counted(2), 1u);
  EXPECT_EQ(scene_->frames_since_long_term(2), 1u);
  // 30 changed macroblocks (10 %): accumulated on layers 1 and 2.
  ASSERT_EQ(scene_->EndFrame(n_ - 30, 0, 1), 0u);
  EXPECT_EQ(scene_->changed(1), 30u);
  EXPECT_EQ(scene_->changed(2), 30u);
  EXPECT_EQ(scene_->changed(0), 0u);
  // Text content without the multi-reference choice is not counted.
  ASSERT_EQ(scene_->SetFrame(3, p->pic.get(), &settings_, &s), 0u);
  ASSERT_EQ(scene_->EndFrame(n_ - 30, 1, 0), 0u);
  EXPECT_EQ(scene_->frames_counted(1), 1u);
  EXPECT_EQ(scene_->changed(1), 30u);
  // A small change (at most 5 %) while nothing was accumulated is not counted either.
  p->pic->temporal_id = 0;
  ASSERT_EQ(scene_->SetFrame(3, p->pic.get(), &settings_, &s), 0u);
  ASSERT_EQ(scene_->EndFrame(n_ - 15, 0, 1), 0u);
  EXPECT_EQ(scene_->frames_counted(0), 0u);
  EXPECT_EQ(scene_->changed(0), 0u);
  EXPECT_EQ(scene_->changed(1), 45u);  // layer 1 had accumulated: counted there
  // An average below 5 per cent clears the layer's counters.
  p->pic->temporal_id = 2;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(scene_->SetFrame(3, p->pic.get(), &settings_, &s), 0u);
    ASSERT_EQ(scene_->EndFrame(n_, 0, 1), 0u);
  }
  EXPECT_EQ(scene_->changed(2), 0u);  // 45 over 4 frames: 4500 / 4 is below 1500
  EXPECT_EQ(scene_->frames_counted(2), 0u);
  // A long-term picture clears its layer and those above.
  p->pic->temporal_id = 1;
  p->pic->marking_kind = 1;
  ASSERT_EQ(scene_->SetFrame(3, p->pic.get(), &settings_, &s), 0u);
  ASSERT_EQ(scene_->EndFrame(n_ - 100, 0, 1), 0u);
  EXPECT_EQ(scene_->changed(1), 0u);
  EXPECT_EQ(scene_->frames_since_long_term(1), 0u);
  EXPECT_EQ(scene_->frames_counted(2), 0u);
  // A frame that was never counted cannot be judged: 0xfff3.
  p->pic->marking_kind = 0;
  EXPECT_EQ(hvq::MagnitudeOf(scene_->EndFrame(n_ - 100, 0, 1)), kEncRefMissing);
  // Without long-term mode nothing is kept; an IDR picture forgets the references.
  settings_.ltr_enabled = 0;
  auto ref = FromPage(0, 0);
  auto cur = FromPage(0, 1);
  ASSERT_EQ(Run(cur.get(), {ref.get()}, s), 0u);
  EXPECT_EQ(scene_->remembered_count(), 1);
  cur->pic->frame_type = 2;
  ASSERT_EQ(scene_->EndFrame(0, 0, 1), 0u);
  EXPECT_EQ(scene_->remembered_count(), 0);
  EXPECT_EQ(scene_->changed(0), 0u);
}

TEST_F(SceneTest, MissingArgumentsAreRefused) {
  auto p = FromPage(0, 0);
  EXPECT_EQ(hvq::MagnitudeOf(scene_->SetFrame(1, nullptr, &settings_, &no_regions_)), hvq::kNullArg);
  EXPECT_EQ(hvq::MagnitudeOf(scene_->SetFrame(1, p->pic.get(), nullptr, &no_regions_)), hvq::kNullArg);
  EXPECT_EQ(hvq::MagnitudeOf(scene_->SetFrame(1, p->pic.get(), &settings_, nullptr)), hvq::kNullArg);
  ASSERT_EQ(scene_->SetFrame(1, p->pic.get(), &settings_, &no_regions_), 0u);
  hvqCYuvPicture* none = nullptr;
  EXPECT_EQ(hvq::MagnitudeOf(scene_->Analyse(&none, vectors_.data(), 1)), hvq::kNullArg);
  EXPECT_EQ(hvq::MagnitudeOf(scene_->Analyse(nullptr, nullptr, 0)), hvq::kNullArg);
  EXPECT_EQ(hvq::MagnitudeOf(scene_->Init(8, 8)), hvq::kSize);
}

// The analysis as the screen-content source lists run it: the exported maps of a scrolled page
// and the picture's new type.
TEST(ScSourceScene, SourceListsExportTheScrollMaps) {
  ASSERT_EQ(Page().size(), size_t(kW) * (kH + kScroll));
  std::unique_ptr<ns_util::hvqCAllocator> alloc(ns_util::hvqCAllocator::Create(nullptr));
  alloc->SetMaxBuffers(64);
  alloc->SetBatch(1);
  hvqCDpbMgr pool(alloc.get());
  ASSERT_EQ(pool.Init({0, 0, kW, kH}, kW, kH, 4), 0u);
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncSrclist> list(hvqCEncSrclist::Create(kEncMaxFrameNum, &pool, 0, 1, 0, &r));
  ASSERT_EQ(r, 0u);
  auto& sc = static_cast<hvqCScEncSrclist&>(*list);
  ASSERT_NE(sc.scene(), nullptr);
  ASSERT_EQ(list->AllocSourcePictures(2), 0u);
  hvqEncLayerConfig cfg = {};
  cfg.num_ref_frames = 2;
  cfg.ltr_enabled = 1;
  cfg.ltr_count_minus1 = 1;
  cfg.ltr_interval = 1000;
  hvqRegionRect rect = {0, 0, kW, kH};
  int16_t vec[1][2] = {{0, kScroll}};
  hvqEncRegionList regions = {1, 1, &rect, vec};
  const hvqEncScreenAnalysis scroll = {1, &regions};
  // The rows a scroll uncovers show new content (the inverted page).
  auto load = [&](hvqCYuvPicture* p, int first) {
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = p->y() + y * p->luma_stride();
      for (int x = 0; x < kW; ++x) {
        row[x] = first > 0 && y >= kH - first ? static_cast<uint8_t>(255 - Page()[size_t(y) * kW + x])
                                              : Page()[size_t(y + first) * kW + x];
      }
    }
    DeriveChroma(p);
  };
  uint8_t flags[16] = {};
  // The IDR picture: the top of the page.
  hvqCYuvPicture* p = nullptr;
  ASSERT_EQ(list->AcquireSourcePicture(&p), 0u);
  load(p, 0);
  p->frame_num = 0;
  p->frame_type = 2;
  p->marking_kind = 1;  // long-term mode: the IDR picture holds index 0
  p->poc = 0;
  list->SetFrameSettings(&cfg, &cfg, 0, 1);
  ASSERT_EQ(sc.PrepareScreenReferences(&scroll, 0, 0, flags, -1, 0, 0), 0u);
  ASSERT_EQ(list->EndSceneFrame(0), 0u);
  ASSERT_EQ(list->MarkSourcePicture(1, 0, flags, -1, nullptr), 0u);
  ASSERT_EQ(list->NextSourcePicture(), 0u);
  // The next picture: the page scrolled by 48 rows.
  ASSERT_EQ(list->AcquireSourcePicture(&p), 0u);
  load(p, kScroll);
  p->frame_num = 1;
  p->frame_type = 0;
  p->poc = 1;
  list->SetFrameSettings(&cfg, &cfg, 0, 1);
  ASSERT_EQ(list->BuildSourceList0(), 0u);
  const int32_t sel[1] = {0};
  ASSERT_EQ(list->TakeSelection(1, sel), 0u);
  ASSERT_EQ(sc.PrepareScreenReferences(&scroll, 0, 0, flags, -1, 0, 0), 0u);
  EXPECT_EQ(p->frame_type, 0);
  const int n = sc.mb_count();
  for (int mb = 0; mb < n; ++mb) {
    const bool uncovered = mb / 20 >= 15 - kScroll / 16;
    EXPECT_EQ(sc.GetBlockMap()[mb], uncovered ? 0 : 2) << mb;
    EXPECT_EQ(sc.GetBlockVectors()[2 * mb + 1], uncovered ? 0 : kScroll) << mb;
    EXPECT_EQ(sc.GetBlockRefIndex()[mb], 0) << mb;
  }
  ASSERT_EQ(list->EndSceneFrame(n - 3 * 20), 0u);
  EXPECT_EQ(sc.scene()->changed(0), 60u);
  // Without a screen-analysis record the frame is refused.
  EXPECT_EQ(hvq::MagnitudeOf(sc.PrepareScreenReferences(nullptr, 0, 0, flags, -1, 0, 0)),
            hvq::kNullArg);
}

}  // namespace

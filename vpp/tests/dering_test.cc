// Deringing: the direction finder on crafted blocks, the primary and secondary filters on a
// ringing edge, qualification by macroblock kind and level, outer blocks copied, chroma
// hand-through rules, refusals and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpp/dering.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCDering;
using ns_vpp::hvqDeringMbInfo;
using vpp_test::Pic;

std::unique_ptr<hvqCDering> NewDering() { return std::unique_ptr<hvqCDering>(hvqCDering::Create(0)); }

// A vertical edge (40 | 200) with coding noise of up to 4 levels on both sides.
void FillRingingEdge(Pic* p) {
  uint32_t s = 12345;
  for (int q = 0; q < 3; ++q) {
    for (int64_t y = 0; y < p->rows(q); ++y) {
      for (int64_t x = 0; x < p->row_bytes(q); ++x) {
        const int64_t edge = p->row_bytes(q) / 2 + 3;
        const int base = x < edge ? 40 : 200;
        s = s * 1103515245u + 12345u;
        const int ripple = static_cast<int>((s >> 16) % 9) - 4;
        p->at(q, x, y) = static_cast<uint8_t>(base + ripple);
      }
    }
  }
}

TEST(Dering, DirectionFinder) {
  uint8_t block[8 * 8];
  int v = 7;
  std::memset(block, 90, sizeof(block));
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), 0);
  EXPECT_EQ(v, 0);
  std::memset(block, 0, sizeof(block));
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), -1);
  EXPECT_EQ(v, -1);
  // Columns alternating 50 and 200: lines run down the columns (direction 3).
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) block[i * 8 + j] = j % 2 ? 200 : 50;
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), 3);
  EXPECT_GT(v, 0);
  // Rows alternating: direction 1; a diagonal i - j pattern: direction 2; i + j: direction 0.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) block[i * 8 + j] = i % 2 ? 200 : 50;
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), 1);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) block[i * 8 + j] = (i - j + 8) % 3 == 0 ? 200 : 50;
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), 2);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) block[i * 8 + j] = (i + j) % 3 == 0 ? 200 : 50;
  EXPECT_EQ(ns_vpp::DeringFindDirection(block, 8, &v), 0);
}

TEST(Dering, SixteenSquareAndFlatAndStripesUnchanged) {
  Pic a(I420, 16, 16), b(I420, 16, 16);
  a.Fill(4);
  ASSERT_EQ(NewDering()->Process(&a.rec, &b.rec), 0u);
  EXPECT_EQ(b.PackedAll(), a.PackedAll());

  Pic flat(I420, 64, 64), flat_out(I420, 64, 64);
  flat.FillAll(120);
  ASSERT_EQ(NewDering()->Process(&flat.rec, &flat_out.rec), 0u);
  EXPECT_EQ(flat_out.PackedAll(), flat.PackedAll());

  Pic stripes(I420, 64, 64), stripes_out(I420, 64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) stripes.at(0, x, y) = x % 2 ? 200 : 50;
  auto d = NewDering();
  ASSERT_EQ(d->Process(&stripes.rec, &stripes_out.rec), 0u);
  EXPECT_EQ(stripes_out.Packed(0), stripes.Packed(0));
  EXPECT_EQ(d->directions()[1 * 8 + 1], 3);
}

// The noise beside the edge is reduced inside the inner blocks; the outer ring is the
// source's.
TEST(Dering, RingingReducedAndOuterRingCopied) {
  Pic s(I420, 64, 64), t(I420, 64, 64);
  FillRingingEdge(&s);
  ASSERT_EQ(NewDering()->Process(&s.rec, &t.rec), 0u);
  int64_t err_before = 0, err_after = 0;
  for (int y = 8; y < 56; ++y) {
    for (int x = 8; x < 56; ++x) {
      const int base = x < 35 ? 40 : 200;
      err_before += std::abs(s.at(0, x, y) - base);
      err_after += std::abs(t.at(0, x, y) - base);
    }
  }
  EXPECT_LT(err_after, err_before * 3 / 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (x < 8 || x >= 56 || y < 8 || y >= 56) {
        ASSERT_EQ(t.at(0, x, y), s.at(0, x, y)) << x << " " << y;
      }
    }
  }
  // The edge itself stays where it was.
  for (int y = 8; y < 56; ++y) {
    EXPECT_LT(t.at(0, 34, y), 60) << y;
    EXPECT_GT(t.at(0, 35, y), 180) << y;
  }
}

// One 64x64 picture, 4x4 macroblocks; the macroblock at (1, 1) gets the kind and level of the
// case, all others level 0 (never filtered). Blocks (2..3, 2..3) lie in it.
TEST(Dering, QualificationByKindAndLevel) {
  struct Case {
    uint8_t kind, level, picture_level;
    bool filtered;
  } cases[] = {
      {5, 51, 29, false}, {5, 0, 30, true}, {0, 28, 0, true}, {0, 27, 51, false}, {1, 40, 0, true},
  };
  Pic s(I420, 64, 64);
  FillRingingEdge(&s);
  for (const Case& c : cases) {
    std::vector<uint8_t> kinds(16, 0), levels(16, 0);
    kinds[5] = c.kind;
    levels[5] = c.level;
    hvqDeringMbInfo info{0, c.picture_level, kinds.data(), levels.data()};
    Pic t(I420, 64, 64);
    auto d = NewDering();
    ASSERT_EQ(d->SetParam(0, &info), 0u);
    ASSERT_EQ(d->Process(&s.rec, &t.rec), 0u);
    bool changed_in = false, changed_out = false;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool in = x >= 16 && x < 32 && y >= 16 && y < 32;
        if (t.at(0, x, y) != s.at(0, x, y)) (in ? changed_in : changed_out) = true;
      }
    }
    EXPECT_EQ(changed_in, c.filtered) << int{c.kind} << " " << int{c.level} << " " << int{c.picture_level};
    EXPECT_FALSE(changed_out);
  }
  hvqDeringMbInfo no_tables{0, 40, nullptr, nullptr};
  auto d = NewDering();
  ASSERT_EQ(d->SetParam(0, &no_tables), 0u);
  Pic t(I420, 64, 64);
  EXPECT_EQ(d->Process(&s.rec, &t.rec), 0xff25ffbfu);
}

TEST(Dering, ChromaHandThrough) {
  Pic s(I420, 64, 64);
  s.Fill(8);
  // Different planes, same format: copied at the region (halved).
  {
    Pic t(I420, 64, 64);
    ASSERT_EQ(NewDering()->Process(&s.rec, &t.rec), 0u);
    EXPECT_EQ(t.Packed(1), s.Packed(1));
    EXPECT_EQ(t.Packed(2), s.Packed(2));
  }
  // Shared chroma planes (the decoder's arrangement): nothing copied, nothing read.
  {
    Pic t(I420, 64, 64);
    t.FillAll(3);
    hvqVppPicture shared = t.rec;
    shared.plane[1] = s.rec.plane[1];
    shared.plane[2] = s.rec.plane[2];
    ASSERT_EQ(NewDering()->Process(&s.rec, &shared), 0u);
    std::vector<uint8_t> threes(t.Packed(1).size(), 3);
    EXPECT_EQ(t.Packed(1), threes);
  }
  // A 1280 source into a 1536 target: no chroma at all (the full-size target would read past
  // the quarter-size source planes); 2048 into 1280 likewise.
  {
    Pic t(I444, 64, 64);
    t.FillAll(3);
    ASSERT_EQ(NewDering()->Process(&s.rec, &t.rec), 0u);
    std::vector<uint8_t> threes(t.Packed(1).size(), 3);
    EXPECT_EQ(t.Packed(1), threes);
    EXPECT_EQ(t.Packed(2), threes);
    Pic n(NV12, 64, 64), u(I420, 64, 64);
    n.Fill(2);
    u.FillAll(3);
    ASSERT_EQ(NewDering()->Process(&n.rec, &u.rec), 0u);
    EXPECT_EQ(u.Packed(1), std::vector<uint8_t>(u.Packed(1).size(), 3));
  }
  // NV12 into NV12: the interleaved plane is copied.
  {
    Pic n(NV12, 64, 64), m(NV12, 64, 64);
    n.Fill(5);
    ASSERT_EQ(NewDering()->Process(&n.rec, &m.rec), 0u);
    EXPECT_EQ(m.Packed(1), n.Packed(1));
  }
}

TEST(Dering, RefusalsAndParameters) {
  struct Case {
    const char* what;
    bool on_target;
    int x, y, w, h;
  } cases[] = {
      {"sizes differ", true, 0, 0, 32, 64},
      {"negative origin", false, -8, 0, 64, 64},
      {"past picture", false, 8, 0, 64, 64},
      {"empty", true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Pic s(I420, 64, 64), t(I420, 64, 64);
    t.FillAll(9);
    if (c.what[0] == 'e') s.SetRegion(0, 0, 0, 0);
    (c.on_target ? t : s).SetRegion(c.x, c.y, c.w, c.h);
    EXPECT_EQ(NewDering()->Process(&s.rec, &t.rec), 0xff2bffbdu) << c.what;
    EXPECT_EQ(t.PackedAll(), std::vector<uint8_t>(t.PackedAll().size(), 9)) << c.what;
  }
  auto d = NewDering();
  int32_t out = 0;
  EXPECT_EQ(d->GetParam(ns_vpp::kParamLumaOnly, &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(d->GetParam(ns_vpp::kParamLumaOnly, nullptr), 0xffb8ffbfu);
  EXPECT_EQ(d->GetParam(0, &out), 0xffacffbbu);
  EXPECT_EQ(d->SetParam(ns_vpp::kParamThreadMgr, nullptr), 0xffc9ffbfu);
  EXPECT_EQ(d->SetParam(ns_vpp::kParamErrHelp, &out), 0xffc1ffbbu);
  EXPECT_EQ(d->SetParam(0, nullptr), 0u);
  // The factory rule: bit 0x10000 alone in the 0xf0000 field.
  for (uint32_t f : {0x10000u, 0x10002u}) {
    std::unique_ptr<hvqCDering> x(hvqCDering::Create(f));
    EXPECT_NE(dynamic_cast<ns_vpp::hvqCDeringX86*>(x.get()), nullptr) << f;
  }
  for (uint32_t f : {0u, 0x2u, 0x30000u}) {
    std::unique_ptr<hvqCDering> x(hvqCDering::Create(f));
    EXPECT_EQ(dynamic_cast<ns_vpp::hvqCDeringX86*>(x.get()), nullptr) << f;
    EXPECT_EQ(x->method_id(), 18);
  }
}

// Region offsets apply: a region inside a larger picture gives the whole-picture result there.
TEST(Dering, RegionOffsetsApply) {
  Pic whole(I420, 64, 64), whole_out(I420, 64, 64);
  FillRingingEdge(&whole);
  Pic big(I420, 96, 80), big_out(I420, 96, 80);
  big.Fill(1);
  for (int p = 0; p < 3; ++p) {
    const int k = p ? 1 : 0;
    for (int y = 0; y < (64 >> k); ++y) std::memcpy(big.row(p, (8 >> k) + y) + (16 >> k), whole.row(p, y), 64 >> k);
  }
  big.SetRegion(16, 8, 64, 64);
  big_out.SetRegion(16, 8, 64, 64);
  ASSERT_EQ(NewDering()->Process(&whole.rec, &whole_out.rec), 0u);
  ASSERT_EQ(NewDering()->Process(&big.rec, &big_out.rec), 0u);
  for (int p = 0; p < 3; ++p) {
    const int k = p ? 1 : 0;
    for (int y = 0; y < (64 >> k); ++y) {
      ASSERT_EQ(std::memcmp(big_out.row(p, (8 >> k) + y) + (16 >> k), whole_out.row(p, y), 64 >> k), 0) << p << " " << y;
    }
  }
}

}  // namespace

// Contrast enhancement: the first picture's table, a kept table for identical pictures and
// small map changes, the smoothing step, the levels outside 16..235, band-split histograms,
// refusals and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpp/clahe.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCCLAHE;
using vpp_test::Pic;

std::unique_ptr<hvqCCLAHE> NewClahe() { return std::unique_ptr<hvqCCLAHE>(hvqCCLAHE::Create()); }

// A dark, low-contrast gradient with noise: levels 40..100.
void FillDull(Pic* p, uint32_t seed) {
  uint32_t s = seed;
  for (int64_t y = 0; y < p->rows(0); ++y) {
    for (int64_t x = 0; x < p->row_bytes(0); ++x) {
      s = s * 1103515245u + 12345u;
      p->at(0, x, y) = static_cast<uint8_t>(40 + (x * 50) / p->row_bytes(0) + (s >> 16) % 11);
    }
  }
  for (int q = 1; q < 3; ++q) p->FillPlane(q, static_cast<uint8_t>(100 + q));
}

TEST(Clahe, AllGreyGivesANearIdentityTable) {
  Pic s(I420, 640, 360), t(I420, 640, 360);
  s.FillAll(128);
  auto c = NewClahe();
  ASSERT_EQ(c->Process(&s.rec, &t.rec), 0u);
  const int32_t* lut = c->lut();
  for (int v = 16; v <= 235; ++v) {
    EXPECT_LE(std::abs(lut[v] - v), 3) << v;
    if (v > 16) {
      EXPECT_GE(lut[v], lut[v - 1]) << v;
    }
  }
  EXPECT_EQ(lut[235], 235);
  for (int v = 0; v < 16; ++v) EXPECT_EQ(lut[v], lut[16]);
  EXPECT_EQ(t.at(0, 100, 100), lut[128]);
  // The same picture again: the map equals the table, which stays.
  std::vector<int32_t> first(lut, lut + 256);
  ASSERT_EQ(c->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(std::vector<int32_t>(c->lut(), c->lut() + 256), first);
}

TEST(Clahe, ContrastRaisedAndOutsideLevelsFollowTheEnds) {
  Pic s(I420, 320, 240), t(I420, 320, 240);
  FillDull(&s, 1);
  // A few samples below 16 and above 235.
  s.at(0, 3, 3) = 2;
  s.at(0, 5, 3) = 250;
  auto c = NewClahe();
  ASSERT_EQ(c->Process(&s.rec, &t.rec), 0u);
  const int32_t* lut = c->lut();
  EXPECT_EQ(t.at(0, 3, 3), lut[16]);
  EXPECT_EQ(t.at(0, 5, 3), lut[235]);
  for (int v = 0; v < 16; ++v) EXPECT_EQ(lut[v], lut[16]) << v;
  for (int v = 236; v < 256; ++v) EXPECT_EQ(lut[v], lut[235]) << v;
  // The crowded 45..105 range is spread wider (the clip keeps the stretch mild).
  EXPECT_GT(lut[105] - lut[45], 60);
  // Chroma of the same format is handed through.
  EXPECT_EQ(t.Packed(1), s.Packed(1));
}

TEST(Clahe, TableFollowsOnlyRealChanges) {
  int32_t lut[256], map[256];
  for (int v = 0; v < 256; ++v) lut[v] = std::min(235, std::max(16, v));
  // Every level moved by 2 on 220 levels: S = 880, the table stays.
  for (int v = 0; v < 256; ++v) map[v] = lut[v] + 2;
  int32_t kept[256];
  std::memcpy(kept, lut, sizeof(kept));
  hvqCCLAHE::FollowMap(lut, map);
  EXPECT_EQ(std::memcmp(lut, kept, sizeof(kept)), 0);
  // Moved by 3: S = 1980, x = 0.2578: every level rises by trunc(0.77 + 0.5) = 1.
  for (int v = 0; v < 256; ++v) map[v] = kept[v] + 3;
  hvqCCLAHE::FollowMap(lut, map);
  for (int v = 16; v < 235; ++v) EXPECT_EQ(lut[v], kept[v] + 1) << v;
  // A table of zeros takes the map whole.
  int32_t zero[256] = {};
  hvqCCLAHE::FollowMap(zero, kept);
  EXPECT_EQ(std::memcmp(zero, kept, sizeof(kept)), 0);
}

// Two bands (the first reading one row more) give the one-band histograms.
TEST(Clahe, TwoBandHistogramsEqualOne) {
  for (int h : {360, 367, 720}) {
    Pic s(I420, 640, h);
    uint32_t seed = 5;
    for (int64_t y = 0; y < h; ++y)
      for (int x = 0; x < 640; ++x) {
        seed = seed * 1103515245u + 12345u;
        s.at(0, x, y) = static_cast<uint8_t>(100 + (seed >> 16) % 4);
      }
    uint32_t one_l[256] = {}, one_p[256] = {}, two_l[256] = {}, two_p[256] = {};
    hvqCCLAHE::Job j;
    j.src = s.rec.plane[0];
    j.src_stride = s.rec.stride[0];
    j.width = 640;
    j.height = h;
    j.first_row = 0;
    j.end_row = h;
    j.levels = one_l;
    j.pairs = one_p;
    hvqCCLAHE::CountHistograms(j);
    const int band = h / 8 / 2 * 8;
    j.levels = two_l;
    j.pairs = two_p;
    j.end_row = band;
    hvqCCLAHE::CountHistograms(j);
    j.first_row = band;
    j.end_row = h;
    hvqCCLAHE::CountHistograms(j);
    EXPECT_EQ(std::memcmp(one_l, two_l, sizeof(one_l)), 0) << h;
    EXPECT_EQ(std::memcmp(one_p, two_p, sizeof(one_p)), 0) << h;
    uint64_t pairs = 0;
    for (uint32_t v : one_p) pairs += v;
    EXPECT_GT(pairs, 0u);
  }
}

TEST(Clahe, RefusalsAndParameters) {
  {
    Pic s(I420, 1918, 64), t(I420, 1918, 64);
    EXPECT_EQ(NewClahe()->Process(&s.rec, &t.rec), 0xfb8cffbdu);
  }
  {
    Pic s(I420, 64, 64), t(I420, 64, 32);
    EXPECT_EQ(NewClahe()->Process(&s.rec, &t.rec), 0xfb92ffbdu);
    Pic a(I420, 64, 64), b(I420, 64, 64);
    a.SetRegion(8, 0, 64, 64);
    EXPECT_EQ(NewClahe()->Process(&a.rec, &b.rec), 0xfb92ffbdu);
  }
  {
    // Fewer than four samples: no statistics to divide by.
    Pic s(I420, 4, 4), t(I420, 4, 4);
    s.SetRegion(0, 0, 0, 4);
    t.SetRegion(0, 0, 0, 4);
    EXPECT_EQ(NewClahe()->Process(&s.rec, &t.rec), 0xfb86ffbdu);
    s.SetRegion(0, 0, 4, 1);
    t.SetRegion(0, 0, 4, 1);
    EXPECT_EQ(NewClahe()->Process(&s.rec, &t.rec), 0u);
  }
  {
    // A 1280 source into a 1536 target: no chroma copied.
    Pic s(I420, 64, 64), t(I444, 64, 64);
    FillDull(&s, 2);
    t.FillAll(3);
    ASSERT_EQ(NewClahe()->Process(&s.rec, &t.rec), 0u);
    EXPECT_EQ(t.Packed(1), std::vector<uint8_t>(t.Packed(1).size(), 3));
  }
  auto c = NewClahe();
  int32_t out = 0;
  EXPECT_EQ(c->GetParam(ns_vpp::kParamLumaOnly, &out), 0u);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(c->GetParam(ns_vpp::kParamLumaOnly, nullptr), 0xfd5affbfu);
  EXPECT_EQ(c->GetParam(0, &out), 0xfd4effbbu);
  EXPECT_EQ(c->SetParam(ns_vpp::kParamThreadMgr, nullptr), 0xfd70ffbfu);
  EXPECT_EQ(c->SetParam(ns_vpp::kParamSharedValue, &out), 0xfd63ffbbu);
  EXPECT_EQ(c->method_id(), 9);
}

}  // namespace

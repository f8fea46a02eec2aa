// Colour measures and the value tracker of the background extraction.
#include <gtest/gtest.h>

#include <cstdint>

#include "vpp/bgextract/bg_colour.h"

namespace ns_vpp {
namespace {

// Hues sit 60 further round than on the usual wheel: red is 60, green 180 and blue 300. The greys,
// black and white included, have no hue and give 360. Magenta, which would land on 360 as well, is
// expected at 1, so it stays apart from them.
TEST(BgColour, HueOfTable) {
  struct Case {
    int r, g, b, hue;
  } const cases[] = {
      {255, 0, 0, 60},   {255, 128, 0, 90},  {0, 255, 255, 240}, {255, 0, 255, 1},  {100, 100, 100, 360},
      {0, 0, 0, 360},    {255, 255, 0, 120}, {0, 255, 0, 180},   {0, 0, 255, 300},  {255, 255, 255, 360},
      {10, 20, 200, 298}, {200, 20, 10, 63},
  };
  for (const Case& c : cases) EXPECT_EQ(HueOf(c.r, c.g, c.b), c.hue) << c.r << "," << c.g << "," << c.b;
}

// Both ends of a sector belong to it: 90 is still sector 0 and 91 is already sector 1. Sector 5
// wraps, 40 hues from 321 to 360 and 20 from 1 to 20, which makes its width of 60.
TEST(BgColour, HueSectorTable) {
  struct Case {
    int hue, sector, width, from, to;
  } const cases[] = {
      {10, 5, 60, 321, 20}, {340, 5, 60, 321, 20}, {90, 0, 70, 21, 90}, {91, 1, 50, 91, 140},
      {21, 0, 70, 21, 90},  {220, 2, 80, 141, 220}, {250, 3, 30, 221, 250}, {320, 4, 70, 251, 320},
  };
  for (const Case& c : cases) {
    int w = -1, from = -1, to = -1;
    EXPECT_EQ(HueSector(c.hue, &w, &from, &to), c.sector) << c.hue;
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
  }
}

// The pivot is lowest, 85, at the primaries and highest, 170, half-way between them, and is
// symmetrical about each primary.
TEST(BgColour, PivotTableAndRelativeChroma) {
  const uint8_t* pivot = HuePivotTable();
  EXPECT_EQ(pivot[0], 170);
  EXPECT_EQ(pivot[60], 85);
  EXPECT_EQ(pivot[120], 170);
  EXPECT_EQ(pivot[180], 85);
  EXPECT_EQ(pivot[300], 85);
  EXPECT_EQ(pivot[61], pivot[59]);
  EXPECT_EQ(pivot[359], pivot[1]);
  // Fully saturated colours are 1000 thousandths either way of the pivot.
  const uint8_t red[3] = {255, 0, 0}, yellow[3] = {255, 255, 0}, dark[3] = {60, 40, 40}, light[3] = {255, 200, 200};
  EXPECT_EQ(RelativeChroma(red, 1, 0, 60), 1000);
  // Yellow's channel sum is 510, exactly 3 * 170, so it takes the upper branch: 1000 * (765 - 510)
  // / 255 = 1000.
  EXPECT_EQ(RelativeChroma(yellow, 2, 0, 120), 1000);
  // S = 140 < 3 * 85: (1000 * (140 - 120) + 70) / 140 = 143
  EXPECT_EQ(RelativeChroma(dark, 1, 0, 60), 143);
  // S = 655 >= 255: (1000 * (765 - 655) + 55) / 110 = 1000
  EXPECT_EQ(RelativeChroma(light, 1, 0, 60), 1000);
}

TEST(BgColour, TrackerCounts) {
  hvqBgAlloc alloc;
  hvqBgTracker t;
  ASSERT_EQ(t.Reset(256, &alloc), 0);
  for (int v : {1, 2, 3}) t.Update(v, v);
  EXPECT_EQ(t.iMean, 2);
  EXPECT_EQ(t.iLastDelta, 1);
  EXPECT_EQ(t.valueHist.pBins[1], 1);
  EXPECT_EQ(t.valueHist.pBins[2], 1);
  EXPECT_EQ(t.valueHist.pBins[3], 1);
  EXPECT_EQ(t.deltaHist.pBins[1], 2);
  EXPECT_EQ(t.deltaHist.pBins[0], 1);
  // Values outside the range go to the end bins, so 300 lands in bin 256 and -5 in bin 0.
  t.Update(300, 0);
  t.Update(-5, 0);
  EXPECT_EQ(t.valueHist.pBins[256], 1);
  EXPECT_EQ(t.valueHist.pBins[0], 1);
}

TEST(BgColour, TrackerWindowAndTrend) {
  hvqBgAlloc alloc;
  hvqBgTracker t;
  ASSERT_EQ(t.Reset(1000, &alloc), 0);
  for (int i = 0; i < 129; ++i) t.Update(i == 0 ? 1000 : 10 + (i & 1), 0);
  // The 1000 has left the ring: the mean of 64 elevens and 64 tens, rounded.
  EXPECT_EQ(t.iCount, 128);
  EXPECT_EQ(t.iMean, (64 * 11 + 64 * 10 + 64) >> 7);
  hvqBgTracker u;
  ASSERT_EQ(u.Reset(10, &alloc), 0);
  // The trend is a signed run length: a first argument above the second counts up, one below it
  // restarts at -1, and equal ones give 0.
  for (int i = 0; i < 5; ++i) u.Update(5, 1);
  EXPECT_EQ(u.iTrend, 5);
  u.Update(1, 5);
  EXPECT_EQ(u.iTrend, -1);
  u.Update(0, 3);
  EXPECT_EQ(u.iTrend, -2);
  u.Update(4, 4);
  EXPECT_EQ(u.iTrend, 0);
}

TEST(BgColour, HistogramDecayRoundsUp) {
  hvqBgAlloc alloc;
  hvqBgHist h;
  ASSERT_EQ(h.Init(4, &alloc), 0);
  h.pBins[1] = 3;
  h.pBins[3] = 1;
  // Decay rebuilds the sum from the halved bins, so this large value leaves no trace in the 5
  // expected below.
  h.iSum = 0x3f000001;
  h.Decay();
  EXPECT_EQ(h.pBins[1], 2);
  EXPECT_EQ(h.pBins[3], 1);
  EXPECT_EQ(h.iCount, 3);
  EXPECT_EQ(h.iSum, 1 * 2 + 3 * 1);
  // A smaller re-initialisation keeps the bins and zeroes all of them.
  int32_t* bins = h.pBins;
  ASSERT_EQ(h.Init(2, &alloc), 0);
  EXPECT_EQ(h.pBins, bins);
  EXPECT_EQ(h.iMaxIndex, 2);
  EXPECT_EQ(h.pBins[3], 0);
  h.Free();
}

TEST(BgColour, TrackerWithoutBinsIsNotUpdated) {
  hvqBgAlloc alloc;
  hvqBgTracker t;
  alloc.FailAt(2);  // the delta histogram's bins
  EXPECT_EQ(t.Reset(100, &alloc), -16);
  EXPECT_FALSE(t.HasBins());
  t.Update(5, 5);
  EXPECT_EQ(t.iCount, 0);
  // Zero turns the failing off, and the same tracker must then recover by a plain Reset.
  alloc.FailAt(0);
  EXPECT_EQ(t.Reset(100, &alloc), 0);
  t.Update(5, 5);
  EXPECT_EQ(t.iMean, 5);
}

}  // namespace
}  // namespace ns_vpp

// Mode A region classification (a strongly coloured screen behind the person): every region
// gets its class against the reference background region chosen by hue. Similar regions seed
// the background, the background grows through its neighbours, its colour statistics and hue
// window are measured, blend regions are found along colour-difference lines, and regions
// beyond a brightness gap are cut to the foreground. The chroma levels inside the hue window
// and the decisions outside it live in bg_levels.cc.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_kernels.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

// The three terms sum to 0 and vanish for grey, so grey looks up index 0. The index peaks at
// 390150, for example for (255, 0, 0), which stays below the 1048575 that the other lookups in
// this table clamp to. The factor 341/1024 is a rounded third.
inline int BgcChroma(const uint16_t* sqrt16, const uint8_t* m) {
  const int c0 = 2 * m[0] - m[1] - m[2], c1 = 2 * m[1] - m[2] - m[0], c2 = 2 * m[2] - m[0] - m[1];
  return (sqrt16[c0 * c0 + c1 * c1 + c2 * c2] * 341 + 512) >> 10;
}

inline int BgcHueOf(const uint8_t* m) { return HueOf(m[0], m[1], m[2]); }

// Ties never give the same channel twice: with three equal values the maximum is channel 0 and the
// minimum channel 1. Callers can therefore index with both without a further check.
inline void BgcMinMax(const uint8_t* m, int* mn, int* mx) {
  int a = m[1] > m[0] ? 1 : 0;
  if (m[2] > m[a]) a = 2;
  int b = m[1] <= m[0] ? 1 : 0;
  if (m[2] < m[b]) b = 2;
  *mx = a;
  *mn = b;
}

// Sectors are 0 to 119, 120 to 239 and 240 upwards, so the special hue 360 falls into sector 2.
inline int BgcSector(int x) { return (x >= 120 ? 1 : 0) + (x >= 240 ? 1 : 0); }

// Rounded means of colour sums over n blocks (n 0 taken as 1).
inline void BgcMean(const uint64_t sum[3], uint64_t n, uint8_t out[3]) {
  if (n == 0) n = 1;
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
}

}  // namespace

// Bands run from dark (0) to bright (2) and depend on the two spreads, so the result means
// something only once ComputeBgStats has set them. With spreads 60 and 155, brightness 59 is band
// 0, 60 to 155 is band 1 and 156 is band 2.
int hvqCBackgroundExtraction::BandOf(int bright) const {
  return 2 - (bright <= m_iBgHighSpread ? 1 : 0) - (bright < m_iBgLowSpread ? 1 : 0);
}

int hvqCBackgroundExtraction::ChromaOf(const uint8_t rgb[3]) const { return BgcChroma(m_pSqrt16, rgb); }

// The record is constructed in storage from m_alloc, so it must be released through FreeGroup and
// not with delete. A failed allocation and a throwing constructor both come back as nullptr, the
// latter after the storage has been returned.
hvqBgRegionGroup* hvqCBackgroundExtraction::NewGroup() {
  void* at = m_alloc.Take(sizeof(hvqBgRegionGroup));
  if (at == nullptr) return nullptr;
  try {
    return new (at) hvqBgRegionGroup;
  } catch (...) {
    hvqBgAlloc::Give(at);
    return nullptr;
  }
}

// Placement-constructed records need the explicit destructor call before their storage goes back;
// without it, whatever the members own would not be released.
void hvqCBackgroundExtraction::FreeGroup(hvqBgRegionGroup* g) {
  if (g == nullptr) return;
  g->~hvqBgRegionGroup();
  hvqBgAlloc::Give(g);
}

void hvqCBackgroundExtraction::FreeGroups(hvqBgList<hvqBgRegionGroup> lists[4]) {
  for (int k = 0; k < 4; ++k) {
    hvqBgRegionGroup* g = lists[k].head;
    while (g != nullptr) {
      // The link lives inside the record, so it has to be read before the record is freed.
      hvqBgRegionGroup* next = g->next;
      FreeGroup(g);
      g = next;
    }
    lists[k].head = lists[k].tail = nullptr;
  }
}

// ---- the pass ----

hvq::Result hvqCBackgroundExtraction::ClassifyRegions() {
  // An out-of-range reference index returns before the reset below, so the fields keep what the
  // previous pass left in them.
  if (m_usBgRegion >= m_regions.iCount) return 0;
  // 1. Reset of the background reference statistics.
  m_iBgHue = m_iBgChroma = m_iBgLuma = m_iBgRelChroma = 0;
  m_iBgLowSpread = m_iBgHighSpread = 0;
  // -1 marks a side on which no background region has been seen; a real hue distance of 0 then
  // still raises it.
  m_iHueSpan[0] = m_iHueSpan[1] = -1;
  for (int b = 0; b < 3; ++b) {
    m_pBandDarkest[b] = m_pBandBrightest[b] = m_pBandLeastChroma[b] = m_pFgBandMostChroma[b] = nullptr;
  }
  m_pDarkCutRegion = m_pBrightCutRegion = nullptr;
  m_iHueLimit[0] = m_iHueLimit[1] = 0;
  std::memset(m_usBgHueHist, 0, sizeof m_usBgHueHist);
  m_sOffHueLimit[0] = m_sOffHueLimit[1] = 0;
  m_iBgLumaMax = m_iBgLumaMin = m_iBgChromaMax = m_iBgChromaMin = 0;

  // 2. and 3. Seeds, then the background grown from every seed that is its own root.
  SeedClasses();
  // Three colour sums and a pixel count, carried across all seeds so that ComputeBgStats gets one
  // mean for the whole grown background.
  uint32_t acc[4] = {};
  std::vector<hvqBgRegion*> queue;
  try {
    queue.reserve(static_cast<size_t>(m_regions.iCount));
  } catch (...) {
    // Without the reserve the queue grows as it goes.
  }
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* s = m_regions.pItems[i];
    // Grown regions are background too, but their root is the seed they came from. The root test
    // keeps them from starting again, which would add their colours to acc twice.
    if (s->cls == kBgClassBackground && s->root == s) GrowBackground(s, acc, &queue);
  }

  // 4. and 5. Statistics, hue window, blend regions.
  ComputeBgStats(acc);
  // The order is fixed: the window needs the histogram and hue spans from ComputeBgStats, and the
  // blend search needs the window's limits.
  ComputeHueWindow();
  DetectBlendRegions();

  // 6. The undecided regions inside the hue window.
  const int lim[2] = {std::min(m_iHueLimit[0], m_iHueSpan[0] + 5), std::min(m_iHueLimit[1], m_iHueSpan[1] + 5)};
  // These become the darkest and brightest background region. Bands ascend in brightness, so the
  // first non-empty band from either end already holds the extreme.
  int l0 = 0, l1 = 0;
  for (int b : {0, 1, 2}) {
    if (m_pBandDarkest[b] != nullptr) {
      l0 = m_pBandDarkest[b]->bright;
      break;
    }
  }
  for (int b : {2, 1, 0}) {
    if (m_pBandBrightest[b] != nullptr) {
      l1 = m_pBandBrightest[b]->bright;
      break;
    }
  }
  hvqBgRegionList chroma, dark, bright;
  uint32_t count = 0;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassUndecided) continue;
    // The reach is the measured span plus 5, capped by the window: span 12 and limit 40 give 17. A
    // side without background regions has span -1 and so reaches 4 at most.
    if (BgHueDistance(r->hue, m_iBgHue) > lim[BgHueSide(r->hue, m_iBgHue)]) continue;
    ++count;
    BgInsertByChroma(&chroma, r);
    // Regions within the background's own brightness range enter only the chroma list, which
    // exempts them from the gap cut.
    if (r->bright < l0 || r->bright > l1) BgInsertByBrightness(r->bright > m_iBgLuma ? &bright : &dark, r);
  }

  // 7. The brightness-gap cut, then the chroma levels of what is left.
  CutBrightnessGaps(&dark, &bright, l0, l1, &chroma);
  if (chroma.head != nullptr) (void)DecideChromaLevels(&chroma, count);

  // 8. Outside the hue window.
  (void)DecideOffWindow();

  // 9. Final sums and the colour-jump flag.
  std::memset(m_pRegionMark, 0, static_cast<size_t>(m_regions.iCount));
  // The mean is taken anew over every region that ended as background, whereas ComputeBgStats
  // averaged only the seeded and grown ones. UpdateColourJump reads this newer mean and so has to
  // come after it.
  uint64_t pixels = 0, sum[3] = {};
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassBackground) continue;
    pixels += r->size;
    for (int k = 0; k < 3; ++k) sum[k] += r->sum[k];
  }
  m_iBgPixels = static_cast<int32_t>(pixels);
  for (int k = 0; k < 3; ++k) m_iBgSum[k] = static_cast<int32_t>(sum[k]);
  BgcMean(sum, pixels, m_u8AvrPureBgRgb);
  UpdateColourJump();
  // The working lists end with the pass.
  for (int i = 0; i < m_regions.iCount; ++i) {
    // The list heads are locals that die with this call, and CutBrightnessGaps reads non-null
    // chroma links as list membership, so no stale pointers may stay behind.
    hvqBgRegion* r = m_regions.pItems[i];
    r->lumaPrev = r->lumaNext = r->chromaPrev = r->chromaNext = r->huePrev = r->hueNext = nullptr;
    r->weightPrev = r->weightNext = r->devPrev = r->devNext = nullptr;
  }
  return 0;
}

// Every region that is not excluded is compared with the reference alone, not with its neighbours.
// What is neither similar enough for background nor different enough for foreground keeps its
// class for the later steps.
void hvqCBackgroundExtraction::SeedClasses() {
  hvqBgRegion* ref = m_regions.pItems[m_usBgRegion];
  const int h_r = ref->hue, c_r = ref->chroma, y_r = ref->bright, t_r = ref->hueTol;
  const int min_r = ref->mean[ref->minCh], max_r = ref->mean[ref->maxCh];
  // The brightness range the reference colour can cover when all channels shift equally and stay
  // within 9 to 246. Brightness 100 with channels from 40 to 200 gives 69 to 146. The min and max
  // keep y_r itself inside when a channel already lies beyond those bounds.
  const int lo_a = std::min(y_r, y_r - min_r + 9), hi_a = std::max(y_r, y_r - max_r + 246);
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassExcluded) continue;
    if (r == ref) {
      r->cls = kBgClassBackground;
      r->root = r;
      continue;
    }
    const int y = r->bright, c = r->chroma;
    // Chroma may fall short by an eighth or by 5 levels, whichever is more lenient. Against a
    // reference chroma of 80 the first rule admits 71 and up; against 20 the second admits 15,
    // where the first would ask for 18.
    const bool similar = BgHueDistance(r->hue, h_r) <= t_r && std::abs(y - y_r) <= 32 && y >= 9 && y <= 246 &&
                         (c * 8 > c_r * 7 || c_r - c <= 5) && r->size > 3;
    if (similar) {
      r->cls = kBgClassBackground;
      r->root = r;
      continue;
    }
    // Very low chroma or extreme brightness counts as foreground, as does a region whose weakest
    // channel is the reference's strongest, or the reverse. The range test applies only where the
    // reference colour could have kept its chroma, so that a chroma below an eighth of it is not
    // merely due to light or shade.
    const bool foreground = c <= 5 || y < 9 || y > 246 || r->minCh == ref->maxCh || r->maxCh == ref->minCh ||
                            (lo_a <= y && y <= hi_a && c * 8 < c_r) || r->relChroma < 64;
    if (foreground) {
      r->cls = kBgClassForeground;
      r->root = r;
    }
  }
}

// Breadth-first growth from one seed. Regions are added to acc when they are taken from the queue,
// and they get their class when they are queued, so none enters twice even if several members
// touch it.
void hvqCBackgroundExtraction::GrowBackground(hvqBgRegion* seed, uint32_t acc[4], std::vector<hvqBgRegion*>* queue) {
  queue->clear();
  queue->push_back(seed);
  const int tol_s = 2 * seed->hueTol;
  // The queue grows inside the loop, so it is walked by index; a push_back may reallocate and
  // would invalidate iterators.
  for (size_t i = 0; i < queue->size(); ++i) {
    hvqBgRegion* q = (*queue)[i];
    for (int k = 0; k < 3; ++k) acc[k] += q->sum[k];
    acc[3] += q->size;
    for (hvqBgRegion* n : q->neighbours) {
      if (n->cls != kBgClassUndecided || n->shapeFlag != 0) continue;
      // Hue is checked against the seed as well as the current region. The step tolerance alone
      // would let a long chain of small changes drift to any hue.
      if (BgHueDistance(n->hue, seed->hue) > tol_s || BgHueDistance(n->hue, q->hue) > q->hueTol) continue;
      // Brightness and chroma are compared with the adjoining region only, so they may fade
      // gradually along a chain. Next to a region of chroma 60, a neighbour needs at least 46.
      if (std::abs(n->bright - q->bright) > 32 || n->chroma <= 12 || n->chroma * 4 <= q->chroma * 3) continue;
      n->cls = kBgClassBackground;
      // Handing the seed down as root is what stops ClassifyRegions from growing from this region
      // again.
      n->root = q->root;
      queue->push_back(n);
    }
  }
}

void hvqCBackgroundExtraction::UpdateColourJump() {
  const int h = BgcHueOf(m_u8AvrPureBgRgb);
  // Hues near the wrap are left out, since 359 and 1 are close on the circle but 358 apart as
  // numbers. The trackers are then not updated and keep their earlier history.
  if (h < 61 || h > 299) {
    m_bBgColourJump = 0;
    return;
  }
  const int c = BgcChroma(m_pSqrt16, m_u8AvrPureBgRgb);
  m_bgHueTrack.Update(h, h);
  m_bgChromaTrack.Update(c, c);
  const auto jumped = [](const hvqBgTracker& t) {
    // A jump is a last change larger than eight times the mean of the change history, with that
    // mean taken as at least 2. A mean of 1 needs a change above 16, a mean of 3 one above 24. An
    // empty history divides by 1.
    const int n = t.deltaHist.iCount;
    const int m = (t.deltaHist.iSum + n / 2) / std::max(n, 1);
    const int d = t.iLastDelta < 0 ? -t.iLastDelta : t.iLastDelta;
    return std::max(m, 2) * 8 < d;
  };
  m_bBgColourJump = (jumped(m_bgChromaTrack) || jumped(m_bgHueTrack)) ? 1 : 0;
}

// ---- statistics, hue window, brightness-gap cut ----

void hvqCBackgroundExtraction::ComputeBgStats(const uint32_t acc[4]) {
  const uint64_t sum[3] = {acc[0], acc[1], acc[2]};
  BgcMean(sum, acc[3], m_u8AvrPureBgRgb);
  const uint8_t* m = m_u8AvrPureBgRgb;
  m_iBgHue = BgcHueOf(m);
  m_iBgChroma = BgcChroma(m_pSqrt16, m);
  m_iBgLuma = (m[0] + m[1] + m[2] + 1) / 3;
  int mn = 0, mx = 0;
  BgcMinMax(m, &mn, &mx);
  // The brightness at which the weakest channel would reach 0, and below it the one at which the
  // strongest would reach 255, if all channels moved together. A mean of (40, 200, 60) has luma
  // 100 and gives 60 and 155. BandOf uses both, so they must be set before the loops.
  m_iBgLowSpread = m_iBgLuma - m[mn];
  m_iBgHighSpread = m_iBgLuma - m[mx] + 255;
  m_iBgRelChroma = m_iBgHue == 360 ? 0 : RelativeChroma(m, mn, mx, m_iBgHue);

  std::memset(m_usBgHueHist, 0, sizeof m_usBgHueHist);
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassBackground) continue;
    const int b = BandOf(r->bright);
    const int t = BgHueDistance(r->hue, m_iBgHue), s = BgHueSide(r->hue, m_iBgHue);
    // The clamp keeps the histogram index within 0 to 360. Slot 360 is counted here, but
    // ComputeHueWindow sums only slots 0 to 359, so it weighs in no sector.
    const int hue = r->hue < 0 ? 0 : (r->hue > 360 ? 360 : r->hue);
    m_usBgHueHist[hue] = static_cast<uint16_t>(m_usBgHueHist[hue] + r->size);
    m_iHueSpan[s] = std::max(m_iHueSpan[s], t);
    if (m_pBandDarkest[b] == nullptr || r->bright < m_pBandDarkest[b]->bright) m_pBandDarkest[b] = r;
    if (m_pBandBrightest[b] == nullptr || r->bright > m_pBandBrightest[b]->bright) m_pBandBrightest[b] = r;
    if (m_pBandLeastChroma[b] == nullptr || r->chroma < m_pBandLeastChroma[b]->chroma) m_pBandLeastChroma[b] = r;
  }
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassForeground) continue;
    // This needs the finished spans, hence a second loop. A side with span -1 admits no region,
    // because no distance is that small.
    if (BgHueDistance(r->hue, m_iBgHue) > m_iHueSpan[BgHueSide(r->hue, m_iBgHue)]) continue;
    const int b = BandOf(r->bright);
    if (m_pFgBandMostChroma[b] == nullptr || r->chroma > m_pFgBandMostChroma[b]->chroma) m_pFgBandMostChroma[b] = r;
  }
}

// Limit 0 reaches towards higher hues and limit 1 towards lower ones. The choice rests on whether
// the mean hue shares a sector with the tracked background colour, and on how much of the
// background lies in the second heaviest sector.
void hvqCBackgroundExtraction::ComputeHueWindow() {
  const int h = m_iBgHue;
  int32_t* mass = m_iHueSectorSum;
  mass[0] = mass[1] = mass[2] = 0;
  for (int i = 0; i < 360; ++i) mass[i / 120] += m_usBgHueHist[i];
  int m = 0;
  if (mass[1] > mass[m]) m = 1;
  if (mass[2] > mass[m]) m = 2;
  int sorted[3] = {mass[0], mass[1], mass[2]};
  std::sort(sorted, sorted + 3);
  const int s2 = sorted[1];
  const int hk = BgcHueOf(m_u8TrackedBgRgb);
  if (BgcSector(h) == BgcSector(hk)) {
    // Distances from the mean hue to the ends of the heaviest sector: hue 170 in sector 1 gives 70
    // up and 50 down. With all mass in one sector the limits become 75 and 55.
    const int up = 120 * (m + 1) - h, down = h - 120 * m;
    if (s2 == 0) {
      m_iHueLimit[0] = up + 5;
      m_iHueLimit[1] = down + 5;
    } else if (3 * s2 < 2 * mass[m]) {
      m_iHueLimit[0] = std::max(up, m_iHueSpan[0] + 15);
      m_iHueLimit[1] = std::max(down, m_iHueSpan[1] + 15);
    } else if (down < up) {
      m_iHueLimit[0] = up - 60;
      m_iHueLimit[1] = down + 60;
    } else {
      m_iHueLimit[0] = up + 60;
      m_iHueLimit[1] = down - 60;
    }
    return;
  }
  const int g = BgcSector(hk);
  // Distances to the lower and upper end of the tracked colour's sector. The window spans that
  // sector to its far end: hue 250 with tracked sector 1 gives 130 and 10, so the lower limit
  // becomes 130 and reaches hue 120.
  const int da = BgHueDistance(h, 120 * g), db = BgHueDistance(h, 120 * g + 120);
  if (da > db) {
    m_iHueLimit[0] = m_iHueSpan[0] + 15;
    m_iHueLimit[1] = da;
  } else {
    m_iHueLimit[0] = db;
    m_iHueLimit[1] = m_iHueSpan[1] + 15;
  }
}

void hvqCBackgroundExtraction::CutBrightnessGaps(hvqBgRegionList* dark, hvqBgRegionList* bright, int l0, int l1,
                                                 hvqBgRegionList* chroma) {
  // The least gap that counts as a break is a third of the middle brightness band, but never below
  // 32: a band 95 wide gives 32, one 180 wide gives 60.
  const int t = std::max(32, (m_iBgHighSpread - m_iBgLowSpread + 2) / 3);
  const int c3 = (m_iBgChroma + 1) / 3, c2 = (m_iBgChroma + 1) >> 1, r2 = (m_iBgRelChroma + 1) >> 1;
  m_pDarkCutRegion = m_pBrightCutRegion = nullptr;
  // Everything from the given region to that end of the brightness list becomes foreground. It
  // relies on diffAngle from DetectBlendRegions, and only weakly chromatic regions with an angle
  // of 31 to 149 may raise the band's foreground chroma record.
  const auto cut_from = [&](hvqBgRegion* r, bool towards_head) {
    while (r != nullptr) {
      hvqBgRegion* next = towards_head ? r->lumaPrev : r->lumaNext;
      if (r->diffAngle >= 31 && r->diffAngle <= 149 &&
          (r->chroma < c3 || (r->chroma < c2 && r->relChroma < r2))) {
        const int b = BandOf(r->bright);
        if (m_pFgBandMostChroma[b] == nullptr || r->chroma > m_pFgBandMostChroma[b]->chroma) m_pFgBandMostChroma[b] = r;
      }
      // A sole list entry has two null links, so the head is compared as well. The region must
      // leave the chroma list, or DecideChromaLevels would still be handed it.
      if (r->chromaPrev != nullptr || r->chromaNext != nullptr || chroma->head == r) hvqBgChromaLinks::Remove(chroma, r);
      r->cls = kBgClassForeground;
      r = next;
    }
  };
  // Dark side: from the brightest of the darker regions downwards.
  int prev = l0, largest = -1;
  hvqBgRegion* at = nullptr;
  // Gaps are measured outwards from the darkest background region. From 100, regions at 90, 50 and
  // 45 give gaps of 10, 40 and 5; with a threshold of 32, the ones at 50 and 45 are cut. On a tie
  // the gap nearer the background wins.
  for (hvqBgRegion* r = dark->tail; r != nullptr; r = r->lumaPrev) {
    const int gap = prev - r->bright;
    prev = r->bright;
    if (gap > largest) {
      largest = gap;
      at = r;
    }
  }
  if (largest > t) {
    m_pDarkCutRegion = at;
    cut_from(at, true);
  }
  // Bright side: from the darkest of the brighter regions upwards.
  prev = l1;
  largest = -1;
  at = nullptr;
  for (hvqBgRegion* r = bright->head; r != nullptr; r = r->lumaNext) {
    const int gap = r->bright - prev;
    prev = r->bright;
    if (gap > largest) {
      largest = gap;
      at = r;
    }
  }
  if (largest > t) {
    m_pBrightCutRegion = at;
    cut_from(at, false);
  }
}

// ---- blend regions ----

void hvqCBackgroundExtraction::ComputeColourDiff(hvqBgRegion* r, const uint8_t bg[3]) {
  int d[3];
  for (int k = 0; k < 3; ++k) {
    r->diff[k] = static_cast<int16_t>(r->mean[k] - bg[k]);
    d[k] = r->diff[k];
  }
  const uint32_t s2 = static_cast<uint32_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  r->diffSq = s2;
  const int sum = static_cast<int16_t>(d[0] + d[1] + d[2]);
  r->diffLen = static_cast<int16_t>(std::sqrt(static_cast<float>(s2)) + 0.5f);
  // Length times pixel count orders the list from which DetectBlendRegions takes its group seeds.
  r->weight = static_cast<uint32_t>(r->diffLen) * r->size;

  int kmax = d[1] > d[0] ? 1 : 0;
  if (d[2] > d[kmax]) kmax = 2;
  int kmin = d[1] <= d[0] ? 1 : 0;
  if (d[2] < d[kmin]) kmin = 2;
  const int kmid = 3 - kmax - kmin;
  int range = d[kmax] - d[kmin];
  // Equal differences in all channels have no hue; a range of 1 avoids the division by zero and
  // yields 60.
  if (range == 0) range = 1;
  const int sign = kmid == (kmax + 1) % 3 ? 1 : -1;
  // This is the hue of the signed difference, not of the region's colour. A difference of (-20,
  // 60, -40) has range 100 and middle part 20, so it gives -11 + 180 = 169.
  r->diffHue = static_cast<int16_t>((range / 2 + sign * 60 * (d[kmid] - d[kmin])) / range + 120 * kmax + 60);

  const int l3 = static_cast<int16_t>(std::sqrt(static_cast<float>(s2 == 0 ? 1u : 3u * s2)) + 0.5f);
  const int abs_sum = sum < 0 ? -sum : sum;
  // The cosine of the angle between the difference and the grey axis, scaled to 4096. (-30, -30,
  // -30) gives 90 over 90 and thus 4096. Rounding can make the length smaller than the sum, so
  // that case takes 4096 too and the table index stays in range.
  int q = l3 >= abs_sum && l3 > 0 ? (abs_sum * 4096 + l3 / 2) / l3 : 4096;
  if (q > 4096) q = 4096;
  const int a = kBgAngleTable[q];
  r->diffAngle = static_cast<int16_t>(sum >= 0 ? a : 180 - a);
}

void hvqCBackgroundExtraction::DetectBlendRegions() {
  hvqBgRegionList weights;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassBackground || r->cls == kBgClassForeground) {
      ComputeColourDiff(r, m_u8AvrPureBgRgb);
    } else if (r->cls == kBgClassUndecided) {
      ComputeColourDiff(r, m_u8AvrPureBgRgb);
      BgInsertByWeight(&weights, r);
    }
  }
  int win[2];
  // The narrow window is the background's span widened by half, by at most 5, within the hue
  // limit: a span of 20 gives 25.
  for (int s = 0; s < 2; ++s) win[s] = std::min(m_iHueSpan[s] + std::min(m_iHueSpan[s] >> 1, 5), m_iHueLimit[s]);

  hvqBgRegionGroup* g = NewGroup();
  if (g == nullptr) {
    // Without its record the step finds no blend regions this frame.
    return;
  }
  // Leaving the weight list on joining puts each undecided region in exactly one group and lets
  // the outer loop end. The side goes into bit 14 of hueDev above the distance, so side 1 at
  // distance 20 is stored as 16404.
  const auto join = [&](hvqBgRegion* r, int dev_min[2], int dev_max[2]) {
    hvqBgWeightLinks::Remove(&weights, r);
    g->members.push_back(r);
    g->memberSize += r->size;
    m_pRegionMark[r->index] = 1;
    const int t = BgHueDistance(r->hue, m_iBgHue), s = BgHueSide(r->hue, m_iBgHue);
    r->hueDev = static_cast<uint16_t>(s * 16384 + t);
    dev_max[s] = std::max(dev_max[s], t);
    dev_min[s] = std::min(dev_min[s], t);
  };
  while (weights.head != nullptr) {
    g->Reset();
    hvqBgRegion* seed = weights.head;
    int dev_min[2] = {181, 181}, dev_max[2] = {-1, -1};
    join(seed, dev_min, dev_max);
    const int64_t a = seed->diffSq == 0 ? 1 : seed->diffSq;
    // Members are appended while the loop runs, so the group spreads through neighbours until no
    // further region fits.
    for (size_t i = 0; i < g->members.size(); ++i) {
      hvqBgRegion* p = g->members[i];
      for (hvqBgRegion* o : p->neighbours) {
        if (m_pRegionMark[o->index] != 0) continue;
        if (o->cls == kBgClassBackground) {
          g->bgContacts.push_back(o);
          m_pRegionMark[o->index] = 1;
        } else if (o->cls == kBgClassForeground) {
          g->fgContacts.push_back(o);
          m_pRegionMark[o->index] = 1;
        } else if (o->cls == kBgClassUndecided) {
          // A region joins if its difference points the same way as the seed's, or more strictly
          // the same way as that of the member it touches. The second test lets a direction bend
          // slowly along a chain.
          bool joins = BgHueDistance(o->diffHue, seed->diffHue) <= 15 && std::abs(o->diffAngle - seed->diffAngle) <= 30;
          joins = joins || (BgHueDistance(o->diffHue, p->diffHue) <= 5 && std::abs(o->diffAngle - p->diffAngle) <= 15);
          if (!joins) {
            const int64_t dot = int64_t{o->diff[0]} * seed->diff[0] + int64_t{o->diff[1]} * seed->diff[1] +
                                int64_t{o->diff[2]} * seed->diff[2];
            // Last chance: closeness to the line through the seed's difference. For a seed of (0,
            // -80, 0) and a region of (0, -40, 10), the position is 128 of 256 and the squared
            // distance off the line is 100. Positions under 85, about a third of the way, are
            // refused.
            const int64_t proj = (a / 2 + 256 * dot) / a;
            const int64_t h4 = (dot + 2) >> 2;
            const int64_t q = (h4 * h4 + ((a + 15) >> 5)) / ((a + 15) >> 4);
            const int64_t rest = int64_t{o->diffSq} - q;
            const int perp = q < int64_t{o->diffSq} ? m_pSqrt16[std::min<int64_t>(rest, 1048575)] : 0;
            joins = perp <= 16 && proj >= 85;
          }
          if (joins) join(o, dev_min, dev_max);
        }
      }
    }
    // Contacts are unmarked so that later groups can touch them too. Members stay marked until
    // ClassifyRegions clears the array near its end.
    for (hvqBgRegion* c : g->bgContacts) m_pRegionMark[c->index] = 0;
    for (hvqBgRegion* c : g->fgContacts) m_pRegionMark[c->index] = 0;
    EvaluateBlendGroup(g, dev_min, dev_max, win);
    // The candidate lists went through the deviation and chroma links: clear them for the
    // steps that follow.
    for (hvqBgRegion* r : g->members) r->devPrev = r->devNext = r->chromaPrev = r->chromaNext = nullptr;
  }
  FreeGroup(g);
}

// A chain of rejection tests: any early return leaves the members undecided for the later steps of
// ClassifyRegions. Classes are written only in the final loop, and taken back if the line fit
// fails.
void hvqCBackgroundExtraction::EvaluateBlendGroup(hvqBgRegionGroup* g, const int dev_min[2], const int dev_max[2],
                                                  const int win[2]) {
  if (g->memberSize < 5 || g->members.size() < 3) return;
  if (dev_min[1] >= m_iHueLimit[1] && dev_min[0] >= m_iHueLimit[0]) return;
  // A side without members (its deviation maximum still -1) reaches nowhere, also when the
  // narrow window of a side without background regions is -2.
  if (!((dev_max[0] >= 0 && dev_max[0] > win[0]) || (dev_max[1] >= 0 && dev_max[1] > win[1]))) return;

  // The group's colours: the foreground and the local background it lies between.
  const hvqBgRegion* seed = g->members[0];
  const auto matches = [&](const hvqBgRegion* c) {
    return BgHueDistance(c->diffHue, seed->diffHue) <= 15 && std::abs(c->diffAngle - seed->diffAngle) <= 30;
  };
  uint64_t fsum[3] = {}, fn = 0;
  for (const hvqBgRegion* c : g->fgContacts) {
    if (!matches(c)) continue;
    for (int k = 0; k < 3; ++k) fsum[k] += c->sum[k];
    fn += c->size;
  }
  bool any_fg = false;
  for (const hvqBgRegion* c : g->fgContacts) any_fg = any_fg || matches(c);
  if (!any_fg) return;
  uint8_t fcol[3], bcol[3];
  BgcMean(fsum, fn, fcol);
  const bool no_bg = g->bgContacts.empty();
  int b_chroma = 0, b_hue = 0;
  if (no_bg) {
    std::memcpy(bcol, m_u8AvrPureBgRgb, 3);
    b_chroma = m_iBgChroma;
    b_hue = m_iBgHue;
  } else {
    uint64_t bsum[3] = {}, bn = 0;
    bool any = false;
    for (const hvqBgRegion* c : g->bgContacts) any = any || matches(c);
    for (const hvqBgRegion* c : g->bgContacts) {
      // Contacts lying in the seed's direction are preferred; if there are none, all background
      // contacts form the local colour.
      if (any && !matches(c)) continue;
      for (int k = 0; k < 3; ++k) bsum[k] += c->sum[k];
      bn += c->size;
    }
    BgcMean(bsum, bn, bcol);
    b_chroma = BgcChroma(m_pSqrt16, bcol);
    b_hue = BgcHueOf(bcol);
  }
  m_u8LocalBgChroma = static_cast<uint8_t>(b_chroma);
  m_sLocalBgHue = static_cast<int16_t>(b_hue);
  const int f_hue = BgcHueOf(fcol);
  const int side_f = BgHueSide(f_hue, b_hue), t_f = BgHueDistance(f_hue, b_hue);
  m_usFgHueOffset = static_cast<uint16_t>(side_f * 16384 + t_f);
  if (m_usFgHueOffset == 0) return;
  if (m_sLocalBgHue > 180 && m_sLocalBgHue < 240 && side_f == 0) return;

  // Candidates, in the deviation list.
  const int e = std::max((m_iBgChroma + 4) >> 3, 5);
  const int gmax = std::min(t_f, m_iHueLimit[side_f]);
  hvqBgRegionList cands;
  for (hvqBgRegion* r : g->members) {
    // Blends must be clearly less colourful than the background and yet not grey: a background
    // chroma of 80 gives a margin of 10 and admits 11 to 69.
    if (!(r->relChroma != 1000 && e < r->chroma && r->chroma < m_iBgChroma - e)) continue;
    // Without background contacts the local hue equals the global one, so the deviation stored on
    // joining is reused with its side bit removed. Otherwise it is measured again from the local
    // hue.
    if (no_bg) {
      const int v = r->hueDev, t = v & 16383;
      if (t <= gmax && (((v >> 14) & 1) == side_f || t == 0)) {
        r->hueDev = static_cast<uint16_t>(t);
        BgInsertByDeviation(&cands, r);
      }
    } else {
      const int t = BgHueDistance(r->hue, m_sLocalBgHue), s = BgHueSide(r->hue, m_sLocalBgHue);
      if (t <= gmax && (s == side_f || t == 0)) {
        r->hueDev = static_cast<uint16_t>(t);
        BgInsertByDeviation(&cands, r);
      }
    }
  }
  int n = 0;
  for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) ++n;
  if (n < 3) return;

  // Tests; any failure leaves the group as it is.
  const int t_l = BgHueDistance(m_sLocalBgHue, m_iBgHue), s_l = BgHueSide(m_sLocalBgHue, m_iBgHue);
  if (t_l >= m_iHueLimit[s_l]) return;
  // Limits are measured from the global hue, deviations from the local one. If the local hue lies
  // 10 towards the foreground side, a limit of 50 leaves 40.
  const int x = s_l == side_f ? -t_l : t_l;
  const int big_d = m_iHueLimit[side_f] + x, l = win[side_f] + x;
  const int gap = std::max(big_d >> 2, 7);
  for (hvqBgRegion* r = cands.head; r != nullptr && r->devNext != nullptr; r = r->devNext) {
    hvqBgRegion* next = r->devNext;
    // Everything past the first wide hue gap goes. With a gap limit of 10, deviations 2, 5, 9, 22
    // and 25 keep only the first three.
    if ((next->hueDev & 0x3fff) - (r->hueDev & 0x3fff) > gap) {
      while (cands.tail != r) hvqBgDevLinks::Remove(&cands, cands.tail);
      break;
    }
  }
  // Chroma order of what is left: the least chromatic tail below a large chroma drop leaves.
  hvqBgRegionList by_chroma;
  int64_t big_n = 0;
  n = 0;
  for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) {
    ++n;
    big_n += r->size;
    BgInsertByChroma(&by_chroma, r);
  }
  const int cmax = by_chroma.tail->chroma, vmax = by_chroma.tail->hueDev & 0x3fff;
  int cmin = by_chroma.head->chroma;
  const int drop = (m_iBgChroma + 2) >> 2;
  for (hvqBgRegion* r = by_chroma.tail; r != nullptr && r->chromaPrev != nullptr; r = r->chromaPrev) {
    hvqBgRegion* below = r->chromaPrev;
    // For a background chroma of 80 the allowed drop is 20, so chromas 60, 50 and 25 lose the 25
    // and the minimum becomes 50.
    if (r->chroma - below->chroma > drop) {
      cmin = r->chroma;
      for (hvqBgRegion* y = below; y != nullptr; y = y->chromaPrev) {
        hvqBgDevLinks::Remove(&cands, y);
        --n;
        big_n -= y->size;
      }
      break;
    }
  }
  // The list is local, but its links sit in the regions; left set, they would pass for membership
  // in a later chroma list.
  for (hvqBgRegion* r = by_chroma.head; r != nullptr;) {
    hvqBgRegion* next = r->chromaNext;
    r->chromaPrev = r->chromaNext = nullptr;
    r = next;
  }
  const int h = cands.head->hueDev & 0x3fff, g2 = cands.tail->hueDev & 0x3fff;
  if (n <= 1 || h >= big_d - (big_d >> 2) || g2 <= l || (g2 - h) * 4 < std::min(big_d, 60)) return;
  // The remaining chromas must straddle half the background's chroma and spread over at least a
  // sixth of it: for 80, a minimum up to 40, a maximum from 40 and a spread of 14 or more.
  if (m_iBgChroma < 2 * cmin || m_iBgChroma > 2 * cmax || m_iBgChroma > 6 * (cmax - cmin)) return;
  if (g2 - h < 3 * (vmax - h) || big_n > 20 * int64_t{n}) return;

  // Distribution of the deviations on either side of the narrow window and of the far quarter.
  {
    int distinct = 0, k_a = 0, k_b = 0;
    int64_t e_a = 0, d_a = 0, c_b = 0, f_b = 0;
    const int far = big_d - (big_d >> 2);
    int last = -1;
    for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) {
      const int v = r->hueDev & 0x3fff;
      const bool fresh = v != last;
      last = v;
      if (fresh) ++distinct;
      if (v > l) {
        e_a += r->size;
        if (fresh) ++k_a;
      } else {
        d_a += r->size;
      }
      if (v < far) {
        c_b += r->size;
        if (fresh) ++k_b;
      } else {
        f_b += r->size;
      }
    }
    if (distinct < 2) return;
    const auto fails = [](int64_t in, int64_t out, int k) {
      // A part is too thin if it has fewer than 8 pixels and under an eighth of the rest, exactly
      // one pixel, or a single distinct deviation and under a sixth of the rest. 7 pixels against
      // 60 fail, 8 against 60 pass the first rule.
      return (8 * in < out && in < 8) || in == 1 || (k == 1 && 6 * in < out);
    };
    if (fails(e_a, d_a, k_a) || fails(c_b, f_b, k_b)) return;
  }
  // Chroma spread.
  {
    const int64_t c = m_u8LocalBgChroma;
    int64_t mid_size = 0, s1 = 0, s2 = 0;
    int mid_n = 0;
    for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) {
      const int64_t ch = r->chroma;
      if (c < 3 * ch && 3 * ch < 2 * c) {
        mid_size += r->size;
        ++mid_n;
      }
      s1 += ch * r->size;
      s2 += ch * ch * r->size;
    }
    // A quarter of the pixels and of the regions must have chroma between one and two thirds of
    // the local background's, and the mean must lie between one and three quarters. The last term
    // is the variance scaled by the squared pixel count, so a deviation of 4 or less is rejected.
    if (4 * mid_size < big_n || 4 * mid_n < n || mid_n == 1 || big_n * c >= 4 * s1 || 4 * s1 >= 3 * big_n * c ||
        16 * big_n * big_n >= big_n * s2 - s1 * s1) {
      return;
    }
  }

  // Marks along the line from the local background to the foreground colour.
  const int64_t v[3] = {fcol[0] - bcol[0], fcol[1] - bcol[1], fcol[2] - bcol[2]};
  int64_t w = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (w == 0) w = 1;
  int k_behind = 0;
  int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) {
    const int64_t u[3] = {r->mean[0] - bcol[0], r->mean[1] - bcol[1], r->mean[2] - bcol[2]};
    const int64_t ev = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const int64_t pos = (256 * ev + w / 2) / w;
    const int64_t e4 = (ev + 2) >> 2;
    const int64_t q = (e4 * e4 + ((w + 15) >> 5)) / ((w + 15) >> 4);
    const int64_t rest = u[0] * u[0] + u[1] * u[1] + u[2] * u[2] - q;
    const int off = rest > 0 ? m_pSqrt16[std::min<int64_t>(rest, 1048575)] : 0;
    // Position 0 is the local background and 256 the foreground colour. Only regions well between
    // the two and close to the line are marked, and the mark is provisional until the fit below.
    if (pos >= 16 && pos < 240 && off < 28) r->cls = kBgClassBlend;
    if (pos < 0) ++k_behind;
    const int64_t xv = r->hueDev & 0x3fff;
    sx += xv;
    sy += pos;
    sxx += xv * xv;
    syy += pos * pos;
    sxy += xv * pos;
  }
  bool keep = false;
  if (8 * k_behind < n) {
    // Least squares of position over hue deviation. Without spread in both there is no fit to
    // judge, and the divisions below would be by zero.
    const int64_t vy = n * syy - sy * sy, vx = n * sxx - sx * sx;
    if (vy > 0 && vx > 0) {
      const float slope = static_cast<float>(n * sxy - sx * sy) / static_cast<float>(vx);
      const float r2 = static_cast<float>(vx) * slope * slope / static_cast<float>(vy);
      if (slope > 0) {
        const int big_r = static_cast<int>(1000.0f * r2 + 0.5f);
        // The share of variance the line explains, in thousandths, must exceed 650, or 550 if no
        // region lies behind the local background. A falling slope is refused, as hue should move
        // away from the background towards the foreground.
        keep = big_r > 650 || (k_behind == 0 && big_r > 550);
      }
    }
  }
  if (!keep) {
    // All candidates were undecided on entry, so this restores their earlier class exactly.
    for (hvqBgRegion* r = cands.head; r != nullptr; r = r->devNext) r->cls = kBgClassUndecided;
  }
}

}  // namespace ns_vpp

// Mode A key analysis, once per frame with a background region and once at a start from a
// reference picture: the key colour's hue, chroma, brightness and channel order, the blocks
// sorted by the class of their region and their brightness side, the histograms of the key
// blocks (brightness, chroma per side, hue doubled over 720 degrees) with the chroma floor, the
// brightness range, the raw hue extent and one reference block per side, then the hue histograms
// of the frame and the inner and outer hue limits around the key hue.
//
// Hues are whole degrees on the turned scale of HueOf (grey 360). Positions in the limit walks
// are unwrapped hues that are read at their wrapped place; every histogram read goes through
// KhAt, which folds a position that a degenerate key (grey, a far background hue) pushes more
// than one turn away back onto the circle instead of reading outside the 361 counters.
#include <cstring>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

// These helpers fold a hue by one turn at most, so KhWrapUp takes values up to 719 and KhWrapDown
// values down to -360; anything further out stays off the circle.
inline int KhMax(int a, int b) { return a > b ? a : b; }
inline int KhMin(int a, int b) { return a < b ? a : b; }
inline int KhAbs(int a) { return a < 0 ? -a : a; }
inline int KhWrapUp(int x) { return x > 359 ? x - 360 : x; }
inline int KhWrapDown(int x) { return x < 0 ? x + 360 : x; }
inline int KhWrap(int x) { return KhWrapDown(KhWrapUp(x)); }
// Circular distance of a hue difference (|d| <= 360 on every ordinary path).
inline int KhDist(int d) {
  const int a = KhAbs(d);
  return a <= 180 ? a : 360 - a;
}
// Hue side of a difference d = h - k: 0 above, 1 below.
inline int KhSide(int d) { return ((d < 0) == (KhAbs(d) > 180)) ? 0 : 1; }

// Place 360 is the grey counter and is read as it stands; only positions outside 0..360 are
// folded, for example -370 to 350.
inline int KhAt(const uint16_t* hist, int q) {
  if (q < 0 || q > 360) q = ((q % 360) + 360) % 360;
  return hist[q];
}

// The chroma of three channel values (or channel differences) in the units of the key analysis:
// a fully saturated primary has 208. The root table has 2^20 entries, the last ones holding
// 1023; a difference's square sum can reach 1,560,600, so the index stops at the last entry,
// which is the value every sum from 1023^2 on has.
inline int KhChroma(const uint16_t* sqrt16, int r, int g, int b) {
  const int16_t c0 = static_cast<int16_t>(2 * r - g - b), c1 = static_cast<int16_t>(2 * g - b - r),
                c2 = static_cast<int16_t>(2 * b - g - r);
  int64_t sq = int64_t{c0} * c0 + int64_t{c1} * c1 + int64_t{c2} * c2;
  if (sq > (1 << 20) - 1) sq = (1 << 20) - 1;
  return (sqrt16[sq] * 341 + 512) >> 10;
}

// Rounded mean of the three channels with 341/1024 standing in for a third; 255, 255, 255 still
// gives 255.
inline int KhBright(int r, int g, int b) { return ((r + g + b) * 341 + 512) >> 10; }

// Appends, growing the list by doubling; a block that cannot get room is left out of the list
// (the analysis never fails).
inline void KhPush(hvqBgPtrList<hvqBgBlock>* list, hvqBgBlock* block, hvqBgAlloc* alloc) {
  if (list->iCount == list->iCapacity && !list->Reserve(list->iCapacity < 16 ? 32 : 2 * list->iCapacity, alloc)) {
    return;
  }
  list->pItems[list->iCount++] = block;
}

// Both bounds are inclusive. The five sectors tile the whole circle (70 + 30 + 120 + 80 + 60 =
// 360), and the last one runs through 0, so its low is greater than its high.
struct KhSector {
  int low, high, width;
};
constexpr KhSector kKhOuterSectors[5] = {{21, 90, 70}, {91, 120, 30}, {121, 240, 120}, {241, 320, 80}, {321, 20, 60}};

}  // namespace

// Without an error helper the event is dropped silently, so callers need no check of their own.
void hvqCBackgroundExtraction::ReportEvent(uint32_t code, const char* format, int a, int b, int c, int d,
                                           int e) const {
  if (m_pErrHelp != nullptr) m_pErrHelp->Report(false, format, static_cast<int>(code), a, b, c, d, e);
}

// ---- key colour statistics and block lists ----

void hvqCBackgroundExtraction::AnalyseKeyHue() {
  KeyColourStatistics();
  AnalyseHueRange();
  const int h = m_iPureBgHue;
  for (int s = 0; s < 2; ++s) {
    m_iInnerHueExt[s][0] = KhDist(m_iInnerHueLimit[0] - h);
    m_iInnerHueExt[s][1] = KhDist(h - m_iInnerHueLimit[1]);
    m_iOuterHueExt[s][0] = KhDist(m_iOuterHueLimit[0] - h);
    m_iOuterHueExt[s][1] = KhDist(h - m_iOuterHueLimit[1]);
  }
}

// The steps share m_usChromaHist. SortKeyBlocks fills it with key blocks and ChromaFloor must read
// it before the last two steps refill it with other blocks. CountKeyBlocks needs the floors, and
// the last two steps need the hue extents it produces.
void hvqCBackgroundExtraction::KeyColourStatistics() {
  const int r = m_u8AvrPureBgRgb[0], g = m_u8AvrPureBgRgb[1], b = m_u8AvrPureBgRgb[2];
  m_iPureBgHue = HueOf(r, g, b);
  const int ch[3] = {r, g, b};
  // Ties go to the lower index for the largest channel, and the two results always differ, even
  // for grey (0 and 1). For (40, 200, 60) big is 1, blue does not beat 200, and blue is not below
  // 40, so the largest is 1 and the smallest 0.
  const int big = r < g ? 1 : 0;
  m_iPureBgMaxCh = ch[big] < b ? 2 : big;
  m_iPureBgMinCh = b < ch[1 - big] ? 2 : 1 - big;
  m_iPureBgBright = KhBright(r, g, b);
  m_iPureBgChroma = KhChroma(m_pSqrt16, r, g, b);
  std::memset(m_usBrightHist, 0, sizeof m_usBrightHist);
  std::memset(m_usChromaHist, 0, sizeof m_usChromaHist);
  std::memset(m_usHueHist, 0, sizeof m_usHueHist);
  SortKeyBlocks();
  ChromaFloor(0);
  ChromaFloor(1);
  CountKeyBlocks();
  ForegroundChromaPeaks();
  BlendChromaRanges();
}

// Looks at the four linked neighbours. A neighbour whose region index is out of range has no class
// and never counts as a match.
bool hvqCBackgroundExtraction::HasNoNeighbourOfClass(const hvqBgBlock* block, int cls) const {
  // The grid's links of an edge block point back at the block itself.
  for (int k = 0; k < 4; ++k) {
    const hvqBgBlock* n = block->pNbr[k] != nullptr ? block->pNbr[k] : block;
    if (n->usRegion < m_regions.iCount && m_regions.pItems[n->usRegion]->cls == cls) return false;
  }
  return true;
}

// Decides whether a block of a background region is good enough for the key statistics. It must
// not touch a foreground block, since such a block may hold part of the person's edge.
bool hvqCBackgroundExtraction::IsKeyBlock(const hvqBgBlock* block) const {
  const int bright = block->u8Intensity;
  // A weakly coloured block is refused only inside the background's brightness range. With a key
  // chroma of 90, a block of 30 fails (3 * 30 <= 90) and one of 31 passes.
  if (3 * block->u8Chroma <= m_iPureBgChroma && m_iBgLowSpread < bright && bright < m_iBgHighSpread) return false;
  const int d = block->usHue - m_iPureBgHue;
  // The allowance differs by side: the span for hues above or below the key, plus 60 degrees. A
  // grey block's hue of 360 is measured like hue 0.
  if (KhDist(d) > m_iHueSpan[KhSide(d)] + 60) return false;
  return HasNoNeighbourOfClass(block, kBgClassForeground);
}

// Rebuilds all block lists from the region classes. Side 0 holds blocks at least as bright as the
// key, side 1 the darker ones; CountKeyBlocks relies on this to get brightness differences that
// are never negative.
void hvqCBackgroundExtraction::SortKeyBlocks() {
  for (int s = 0; s < 2; ++s) {
    m_keyBlocks[s].Clear();
    m_fgBlocks[s].Clear();
    m_blendBlocks[s].Clear();
  }
  m_undecidedBlocks.Clear();
  m_excludedBlocks.Clear();
  const int n = m_iBlkCols * m_iBlkRows;
  for (int i = 0; i < n; ++i) {
    hvqBgBlock* k = &m_pBlocks[i];
    // Blocks without a valid region are left out here, which lets later code index m_regions with
    // the usRegion of a listed block without a check.
    if (k->usRegion >= m_regions.iCount) continue;
    const hvqBgRegion* region = m_regions.pItems[k->usRegion];
    const int s = k->u8Intensity >= m_iPureBgBright ? 0 : 1;
    switch (region->cls) {
      case kBgClassBackground:
        if (IsKeyBlock(k)) {
          KhPush(&m_keyBlocks[s], k, &m_alloc);
          // The last bin, 209, also collects every higher chroma. The block is counted even if
          // KhPush found no room for it.
          m_usChromaHist[s][k->u8Chroma < 210 ? k->u8Chroma : 209] += 1;
        }
        break;
      case kBgClassForeground:
        // Foreground blocks next to background are dropped because they may mix both colours.
        if (HasNoNeighbourOfClass(k, kBgClassBackground)) KhPush(&m_fgBlocks[s], k, &m_alloc);
        break;
      case kBgClassBlend:
        KhPush(&m_blendBlocks[s], k, &m_alloc);
        break;
      case kBgClassUndecided:
        if (region->shapeFlag == 0) KhPush(&m_undecidedBlocks, k, &m_alloc);
        break;
      case kBgClassExcluded:
        KhPush(&m_excludedBlocks, k, &m_alloc);
        break;
      default:
        break;
    }
  }
}

// Finds the lowest chroma that key blocks of this side really show, searching only below the key's
// own chroma. With a key of 90, two blocks in bin 40 and nine in bin 45, bin 40 is too sparse and
// the floor becomes 45. The second bin is taken whatever its count.
void hvqCBackgroundExtraction::ChromaFloor(int side) {
  const uint16_t* hist = m_usChromaHist[side];
  const int k = KhMin(m_iPureBgChroma, 210);
  int i = 0;
  while (i < k && hist[i] == 0) ++i;
  if (i < k && hist[i] < 4) {
    // A sparse lowest bin is a stray block: the floor moves on to the next counted bin.
    ++i;
    while (i < k && hist[i] == 0) ++i;
  }
  // With no counted bin the search ends at the key's chroma, and the minimum makes the floor one
  // less, so blocks as saturated as the key still pass.
  m_iChromaFloor[side] = KhMin(i, m_iPureBgChroma - 1);
}

// Gathers the brightness and hue histograms of the key blocks that reach the chroma floor, then
// derives from them the brightness range, the raw hue extents and the reference blocks.
void hvqCBackgroundExtraction::CountKeyBlocks() {
  const int k = m_iPureBgBright;
  const uint8_t* key = m_u8AvrPureBgRgb;
  m_iKeyBlockCount = 0;
  // Starting at -1 lets the first counted block win even with a product of 0; on equal products
  // the earlier block stays.
  int64_t best[2] = {-1, -1};
  const hvqBgBlock* ref[2] = {nullptr, nullptr};
  int32_t ref_bd[2] = {}, ref_dist[2] = {};
  for (int s = 0; s < 2; ++s) {
    const hvqBgPtrList<hvqBgBlock>& list = m_keyBlocks[s];
    for (int n = 0; n < list.iCount; ++n) {
      const hvqBgBlock* blk = list.pItems[n];
      if (blk->u8Chroma < m_iChromaFloor[s]) continue;
      m_usHueHist[blk->usHue <= 360 ? blk->usHue : 360] += 1;
      m_usBrightHist[blk->u8Intensity] += 1;
      m_iKeyBlockCount += 1;
      const int dist = static_cast<uint16_t>(KhChroma(m_pSqrt16, static_cast<int16_t>(blk->u8MeanRgb[0] - key[0]),
                                                      static_cast<int16_t>(blk->u8MeanRgb[1] - key[1]),
                                                      static_cast<int16_t>(blk->u8MeanRgb[2] - key[2])));
      const int bd = s == 0 ? blk->u8Intensity - k : k - blk->u8Intensity;
      // The reference block is the one that is far from the key in colour and in brightness at
      // once; a block that differs in only one of them gets a small or zero product.
      const int64_t product = int64_t{dist} * bd;
      if (product > best[s]) {
        best[s] = product;
        ref[s] = blk;
        ref_bd[s] = bd;
        ref_dist[s] = dist;
      }
    }
  }
  // The key's own brightness is the fallback, so the range always includes it even when no block
  // lies on one side.
  m_iKeyBrightMin = k;
  for (int i = 0; i < k && i < 256; ++i) {
    if (m_usBrightHist[i] != 0) {
      m_iKeyBrightMin = i;
      break;
    }
  }
  m_iKeyBrightMax = k;
  for (int i = 255; i > k; --i) {
    if (m_usBrightHist[i] != 0) {
      m_iKeyBrightMax = i;
      break;
    }
  }
  // The copy replaces the grey counter at 360 with that of hue 0. Grey blocks thus stay in
  // m_iKeyBlockCount but take no part in the hue search.
  std::memcpy(m_usHueHist + 360, m_usHueHist, 360 * sizeof(uint16_t));
  // Hues on both sides of the key, read on the doubled histogram from a + 180 down and from
  // a - 180 up, so that no hue needs a wrap test.
  const int a = m_iPureBgHue < 180 ? m_iPureBgHue + 360 : m_iPureBgHue;
  int j = a;
  // The scan starts at the far side and stops at the first counted hue, so it finds the outermost
  // key hue rather than the nearest. If nothing is found j stays at a and the extent is just the
  // margin.
  for (int q = a - 180; q <= a - 1; ++q) {
    if (m_usHueHist[q] != 0) {
      j = q;
      break;
    }
  }
  int i = a;
  for (int q = a + 180; q >= a + 1; --q) {
    if (q < 720 && m_usHueHist[q] != 0) {
      i = q;
      break;
    }
  }
  for (int s = 0; s < 2; ++s) {
    // Five degrees of margin are added, giving 16 above and 15 below in the example of 110 to 131
    // around 120. AnalyseHueRange takes the same 5 off again, so the two places must change
    // together.
    m_iInnerHueExt[s][0] = i - a + 5;
    m_iInnerHueExt[s][1] = a - j + 5;
  }
  for (int s = 0; s < 2; ++s) {
    // A side with no counted block keeps the reference block it had before.
    if (ref[s] == nullptr) continue;
    m_refBlock[s].brightDiff = ref_bd[s];
    m_refBlock[s].dist = ref_dist[s];
    // This is the hue of the difference to the key, the direction in which the block deviates, not
    // the hue of the block. A grey difference has no direction and is stored as 0.
    const int dir = HueOf(ref[s]->u8MeanRgb[0] - key[0], ref[s]->u8MeanRgb[1] - key[1], ref[s]->u8MeanRgb[2] - key[2]);
    m_refBlock[s].dirHue = dir == 360 ? 0 : dir;
  }
}

// Per side, the chroma histogram of the listed blocks whose hue lies within the inner hue
// extents of the key.
void hvqCBackgroundExtraction::ChromaHistOfBlocks(const hvqBgPtrList<hvqBgBlock> (&lists)[2]) {
  std::memset(m_usChromaHist, 0, sizeof m_usChromaHist);
  const int h = m_iPureBgHue;
  // The extents are equal for both brightness sides, so index 0 serves for both; w is indexed by
  // hue side instead.
  const int w[2] = {m_iInnerHueExt[0][0], m_iInnerHueExt[0][1]};
  for (int s = 0; s < 2; ++s) {
    for (int n = 0; n < lists[s].iCount; ++n) {
      const hvqBgBlock* blk = lists[s].pItems[n];
      const int d = blk->usHue - h;
      if (KhDist(d) <= w[KhSide(d)]) m_usChromaHist[s][KhMin(blk->u8Chroma, 209)] += 1;
    }
  }
}

// Per side, the highest chroma of foreground blocks with a key-like hue, not the most frequent
// one. It stays 0 if there is none; AnalyseHueRange uses it as the chroma a region must exceed to
// count as coloured.
void hvqCBackgroundExtraction::ForegroundChromaPeaks() {
  ChromaHistOfBlocks(m_fgBlocks);
  const int k = m_iPureBgChroma;
  // The search starts at half the key's chroma or 70 below it, whichever is higher: 50 for a key
  // of 100, 110 for a key of 180. More saturated blocks are ignored.
  const int t = KhMin(KhMax((k + 1) >> 1, k - 70), 209);
  for (int s = 0; s < 2; ++s) {
    m_iFgChromaPeak[s] = 0;
    for (int j = t; j >= 1; --j) {
      if (m_usChromaHist[s][j] != 0) {
        m_iFgChromaPeak[s] = j;
        break;
      }
    }
  }
}

// Per side, the chroma range of the blend blocks with a key-like hue. The upper end is the highest
// counted bin below the key's chroma, or that chroma itself; the lower end is the lowest counted
// bin under the chroma floor, or 0.
void hvqCBackgroundExtraction::BlendChromaRanges() {
  ChromaHistOfBlocks(m_blendBlocks);
  const int k = m_iPureBgChroma;
  for (int s = 0; s < 2; ++s) {
    int high = k;
    for (int j = KhMin(k - 1, 209); j >= 1; --j) {
      if (m_usChromaHist[s][j] != 0) {
        high = j;
        break;
      }
    }
    int low = 0;
    for (int j = 1; j <= m_iChromaFloor[s] - 1 && j < 210; ++j) {
      if (m_usChromaHist[s][j] != 0) {
        low = j;
        break;
      }
    }
    m_iBlendChroma[s][0] = low;
    m_iBlendChroma[s][1] = high;
  }
}

// ---- hue histograms and inner hue limits ----

void hvqCBackgroundExtraction::AnalyseHueRange() {
  const int h = m_iPureBgHue;
  // At least 12, so nearly grey regions, whose hue is mostly noise, do not enter the hue
  // histograms.
  const int peak[2] = {KhMax(m_iFgChromaPeak[0], 12), KhMax(m_iFgChromaPeak[1], 12)};
  const int win[2] = {m_iInnerHueExt[0][0] - 5, m_iInnerHueExt[0][1] - 5};
  // Both values are left unwrapped here: a key of 350 with 20 degrees above gives up = 370, and p0
  // below is 10.
  const int up = h + win[0], lo = h - win[1];
  uint16_t* hists[5] = {m_pBgHueHist, m_pFgHueHist, m_pUndecidedHueHist, m_pExcludedHueHist, m_pHueHistSum};
  for (uint16_t* p : hists) std::memset(p, 0, 361 * sizeof(uint16_t));
  BuildBlockHueHistograms(peak, win);
  m_iHueSectorSum[0] = m_iHueSectorSum[1] = m_iHueSectorSum[2] = 0;
  int64_t total = 0;
  for (int j = 0; j < 360; ++j) {
    // Excluded blocks are kept out of the sum; they act only through their own histogram. Counter
    // 360 is not summed either and stays 0.
    m_pHueHistSum[j] = static_cast<uint16_t>(m_pFgHueHist[j] + m_pBgHueHist[j] + m_pUndecidedHueHist[j]);
    total += m_pHueHistSum[j];
    m_iHueSectorSum[j / 120] += m_pBgHueHist[j];
  }
  const int avg = static_cast<int>(total / 360);
  // Key blocks per degree of hue, at least 1. It scales the count thresholds of the inner limit
  // search to the number of key blocks.
  const int l = KhMax(m_iKeyBlockCount / 360, 1);
  m_iInnerHueLimit[0] = up;
  m_iInnerHueLimit[1] = lo;
  const int p0 = KhWrapUp(up);
  int b = 0, c = 0;
  OuterStarts(avg, &b, &c);
  b = WidenGreenStart(p0, b, l);
  RefineInnerHueLimits(m_iInnerHueLimit, m_pHueHistSum, m_pExcludedHueHist, c, b, l);
  const int g = IsGreenKey();
  OuterLimitAbove(m_pHueHistSum, b, avg, g);
  OuterLimitBelow(m_pHueHistSum, c, avg, g);
}

// With a gap of 36 to 64 degrees, a start of 200 becomes 230 and one of 240 becomes 260.
int hvqCBackgroundExtraction::WidenGreenStart(int p0, int b, int l) const {
  // A green screen with a moderate gap above the key: the start may lie 30 degrees further out,
  // but not past the blues.
  const int t = GapAbove(p0, m_pHueHistSum, l);
  return (t > 35 && IsGreenKey() && t <= 64) ? KhMin(b + 30, 260) : b;
}

// Fills the four class histograms. Foreground and undecided blocks count once each, if their
// region is coloured enough and they are not mere shades of the key; excluded blocks are sampled
// pixel by pixel.
void hvqCBackgroundExtraction::BuildBlockHueHistograms(const int peak[2], const int win[2]) {
  const uint8_t* key = m_u8AvrPureBgRgb;
  const int h = m_iPureBgHue;
  // Points two thirds and one third of the way up the background's brightness range. Only a shade
  // more than 16 beyond them updates the minimum shade distance, which remains 0xffff if there is
  // none.
  const int va = (m_iBgLowSpread + 2 * m_iBgHighSpread) / 3;
  const int vb = (m_iBgHighSpread + 2 * m_iBgLowSpread) / 3;
  struct Diff {
    int d, sum;
  };
  auto diff = [&](const hvqBgBlock* blk) {
    const int dr = blk->u8MeanRgb[0] - key[0], dg = blk->u8MeanRgb[1] - key[1], db = blk->u8MeanRgb[2] - key[2];
    return Diff{m_pSqrt16[dr * dr + dg * dg + db * db], dr + dg + db};
  };
  auto region_chroma = [&](const hvqBgBlock* blk) { return m_regions.pItems[blk->usRegion]->chroma; };
  auto hue_at = [](const hvqBgBlock* blk) { return blk->usHue <= 360 ? blk->usHue : 360; };
  m_iShadeDistMin[0] = m_iShadeDistMin[1] = 0xffff;
  // A difference along the grey axis (256 sum against 441 d: 441/256 is just under the square
  // root of 3) is a shade of the key colour, not a colour of the person.
  for (int n = 0; n < m_fgBlocks[0].iCount; ++n) {
    const hvqBgBlock* blk = m_fgBlocks[0].pItems[n];
    if (region_chroma(blk) <= peak[0]) continue;
    const Diff x = diff(blk);
    // The test passes unless the difference points within about 6 degrees of the grey axis. (60,
    // 40, 20) has sum 120 and length about 74: 30720 <= 32634, a colour. (50, 50, 50) has sum 150
    // and length about 86: 38400 exceeds 37926, a shade. The dark side below flips the sign, and
    // undecided blocks test both directions.
    if (256 * x.sum <= 441 * x.d) {
      m_pFgHueHist[hue_at(blk)] += 1;
    } else if (blk->u8Intensity > va + 16) {
      m_iShadeDistMin[0] = KhMin(m_iShadeDistMin[0], x.d);
    }
  }
  for (int n = 0; n < m_fgBlocks[1].iCount; ++n) {
    const hvqBgBlock* blk = m_fgBlocks[1].pItems[n];
    if (region_chroma(blk) <= peak[1]) continue;
    const Diff x = diff(blk);
    if (-256 * x.sum <= 441 * x.d) {
      m_pFgHueHist[hue_at(blk)] += 1;
    } else if (blk->u8Intensity < vb - 16) {
      m_iShadeDistMin[1] = KhMin(m_iShadeDistMin[1], x.d);
    }
  }
  std::memcpy(m_pBgHueHist, m_usHueHist, 360 * sizeof(uint16_t));
  for (int n = 0; n < m_undecidedBlocks.iCount; ++n) {
    const hvqBgBlock* blk = m_undecidedBlocks.pItems[n];
    const int side = blk->u8Intensity >= m_iPureBgBright ? 0 : 1;
    if (region_chroma(blk) <= peak[side]) continue;
    const Diff x = diff(blk);
    if (256 * KhAbs(x.sum) <= 441 * x.d) m_pUndecidedHueHist[hue_at(blk)] += 1;
  }
  if (m_pWorkPic == nullptr) return;
  const int64_t stride = m_pWorkPic->stride[0];
  // Row and column of the four corners and the centre of a 16x16 block, so one block can add up to
  // five counts. The same offset is used in all three planes.
  static constexpr int kSamples[5][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}};
  for (int n = 0; n < m_excludedBlocks.iCount; ++n) {
    const hvqBgBlock* blk = m_excludedBlocks.pItems[n];
    if (blk->pR == nullptr || blk->pG == nullptr || blk->pB == nullptr) continue;
    for (const auto& at : kSamples) {
      const int64_t o = at[0] * stride + at[1];
      const int r = blk->pR[o], g = blk->pG[o], b = blk->pB[o];
      const int hs = HueOf(r, g, b);
      const int cs = KhChroma(m_pSqrt16, r, g, b);
      const int side = (r + g + b + 1) / 3 < m_iPureBgBright ? 1 : 0;
      const int d = hs - h;
      // Only hues outside the raw key window are counted, so key-coloured pixels inside an
      // excluded area cannot hold the limits back.
      if (cs > peak[side] && KhDist(d) > win[KhSide(d)]) m_pExcludedHueHist[hs] += 1;
    }
  }
}

// Each limit is first pulled in to where the key hues thin out, then pushed out again into free
// hues. The result is held within 60 degrees of the key: with h = 120, a limit of 190 becomes 180.
void hvqCBackgroundExtraction::RefineInnerHueLimits(int32_t u[2], const uint16_t* s, const uint16_t* x, int c,
                                                    int b, int l) {
  const int k = m_iBgHue, h = m_iPureBgHue;
  const int g = IsGreenKey();
  InnerLimitAbove(k, u, l);
  PushInnerLimitAbove(s, x, l, b, u, g);
  InnerLimitBelow(k, u, l);
  PushInnerLimitBelow(x, s, l, c, u);
  u[0] = KhWrapUp(h + KhMin(KhDist(u[0] - h), 60));
  u[1] = KhWrapDown(h - KhMin(KhDist(h - u[1]), 60));
}

void hvqCBackgroundExtraction::InnerLimitAbove(int k, int32_t u[2], int l) const {
  const uint16_t* bk = m_pBgHueHist;
  const uint16_t* f = m_pFgHueHist;
  int top = KhWrapUp(u[0]);
  // Lifts the limit by a turn when 0 lies between it and k, so the loops can simply count from k
  // up to top.
  if (KhAbs(top - k) > 180) top += 360;
  u[0] = top;
  // e: the last strong key hue up to the limit.
  int e = k;
  const int strong = KhMax(2 * l, 2);
  for (int q = k; q <= top; ++q) {
    if (KhAt(bk, KhWrapUp(q)) > strong) e = q;
  }
  int run = 0, best = 0, pos = 0;
  // Walks inwards looking for nearly empty hues. A run of four or more always replaces the earlier
  // one, so the innermost such run decides. If 128 to 133 are empty, run reaches 6 at q = 128, pos
  // is 127 and the limit becomes 128.
  for (int q = top - 1; q >= e; --q) {
    run = KhAt(bk, KhWrapUp(q)) <= 1 ? run + 1 : 0;
    if (run > best || run >= 4) {
      best = run;
      pos = q - 1;
    }
  }
  const int lim = KhMax(k + 5, top - 5);
  if (best >= 4) {
    u[0] = pos + 1;
  } else {
    // With no gap in the key hues, the limit gives way only to foreground hues near it, ending
    // just under the lowest well-filled one. It moves at most five degrees.
    for (int q = top; q >= lim + 1; --q) {
      if (KhAt(f, KhWrapUp(q)) > KhMax(l, 4)) u[0] = q - 1;
    }
  }
  u[0] = KhWrapUp(u[0]);
}

// Mirror of InnerLimitAbove with positions running downwards. They may be negative: with k = 10
// and a limit of 350, v is -10.
void hvqCBackgroundExtraction::InnerLimitBelow(int k, int32_t u[2], int l) const {
  const uint16_t* bk = m_pBgHueHist;
  const uint16_t* f = m_pFgHueHist;
  int v = KhWrapDown(u[1]);
  if (KhAbs(v - k) > 180) v -= 360;
  u[1] = v;
  int e = k;
  const int strong = KhMax(2 * l, 2);
  for (int q = k; q >= v; --q) {
    if (KhAt(bk, KhWrapDown(q)) > strong) e = q;
  }
  int run = 0, best = 0, pos = 0;
  for (int q = v + 1; q <= e; ++q) {
    run = KhAt(bk, KhWrapDown(q)) <= 1 ? run + 1 : 0;
    if (run > best || run >= 4) {
      best = run;
      pos = q + 1;
    }
  }
  const int lim = KhMin(m_iPureBgHue - 5, v + 5);
  if (best >= 4) {
    u[1] = pos - 1;
  } else {
    for (int q = v; q <= lim - 1; ++q) {
      if (KhAt(f, KhWrapDown(q)) > KhMax(l, 4)) u[1] = q + 1;
    }
  }
  u[1] = KhWrapDown(u[1]);
}

// Moves the limit outwards by an amount that depends on the free gap above it: up to a third of
// the gap (at most 15 degrees) from 15 on, and up to 5 degrees for smaller gaps. A gap of 30
// allows 10 steps. Foreground hues stop the walk early.
void hvqCBackgroundExtraction::PushInnerLimitAbove(const uint16_t* s, const uint16_t* x, int l, int b, int32_t u[2],
                                                   int g) const {
  const uint16_t* f = m_pFgHueHist;
  const int gap = GapAbove(u[0], s, l);
  const int c = u[0];
  const bool far = KhDist(b - c) >= 10;
  // idx is the wrapped place that is read, pos the unwrapped count that ends the walk; both must
  // step together.
  int idx = c, pos = c;
  if (gap >= 15 && (far || g)) {
    const int end = c + KhMin((gap + 2) / 3, 15);
    while (KhAt(f, idx) < KhMin(l, 4) && pos < end) {
      idx = KhWrapUp(idx + 1);
      ++pos;
    }
    u[0] = idx;
  } else if (gap >= 10 && gap < 15 && (far || g)) {
    while (KhAt(f, idx) < KhMin(l, 4) && pos < c + 5) {
      idx = KhWrapUp(idx + 1);
      ++pos;
    }
    u[0] = idx;
  } else if (gap < 10 && far) {
    const uint16_t* y = g ? f : x;
    while (KhAt(y, idx) <= 4 && pos < c + 5) {
      idx = KhWrapUp(idx + 1);
      ++pos;
    }
    u[0] = idx;
  }
  // The limit may not pass the outer start. The two numbers can be compared only when 0 does not
  // lie between them.
  if (KhAbs(b - u[0]) < 180) u[0] = KhMin(u[0], b);
}

// Counterpart for the lower limit with the same step sizes, but it applies them without looking at
// the distance to the outer start or at the key being green.
void hvqCBackgroundExtraction::PushInnerLimitBelow(const uint16_t* x, const uint16_t* s, int l, int c,
                                                   int32_t u[2]) const {
  const uint16_t* f = m_pFgHueHist;
  const int gap = GapBelow(u[1], s, l);
  const int start = u[1];
  int idx = start, pos = start;
  if (gap >= 15) {
    const int end = start - KhMin((gap + 2) / 3, 15);
    while (KhAt(f, idx) < KhMax(l, 4) && pos > end) {
      idx = KhWrapDown(idx - 1);
      --pos;
    }
  } else if (gap >= 10) {
    while (KhAt(f, idx) < KhMin(l, 4) && pos > start - 5) {
      idx = KhWrapDown(idx - 1);
      --pos;
    }
  } else {
    while (KhAt(x, idx) <= 4 && pos > start - 5) {
      idx = KhWrapDown(idx - 1);
      --pos;
    }
  }
  u[1] = idx;
  if (KhAbs(c - u[1]) < 180) u[1] = KhMax(u[1], c);
}

// Degrees from a to the next populated hue. The first loop steps over leftover key hues, up to ten
// degrees; the second counts sparse hues. With a = 140, no key or foreground hues above it and s
// filled again at 170, the result is 30.
int hvqCBackgroundExtraction::GapAbove(int a, const uint16_t* s, int l) const {
  const uint16_t* bk = m_pBgHueHist;
  const uint16_t* f = m_pFgHueHist;
  // The bounds are compared with wrapped hue numbers: a limit that wraps ends the first phase.
  const int lim5 = (a > 354 ? a - 360 : a) + 5, lim10 = (a > 349 ? a - 360 : a) + 10;
  int idx = KhWrapUp(a);
  while (idx < lim10 && (KhAt(bk, idx) > 0 || (idx < lim5 && KhAt(f, idx) < 2))) idx = KhWrapUp(idx + 1);
  int run = 0;
  // The bound of 60 ends the walk when the histogram is empty all round.
  while (KhAt(s, idx) <= KhMin(l, 4) && run < 60) {
    idx = KhWrapUp(idx + 1);
    ++run;
  }
  return KhDist(idx - a);
}

// Like GapAbove but downwards; the first five degrees are stepped over whatever they hold, the
// next five only while they hold key hues.
int hvqCBackgroundExtraction::GapBelow(int a, const uint16_t* s, int l) const {
  const uint16_t* bk = m_pBgHueHist;
  const int lim5 = KhWrapDown(a - 5), lim10 = KhWrapDown(a - 10);
  int idx = KhWrapDown(a);
  while (idx > lim10 && (KhAt(bk, idx) > 0 || idx > lim5)) idx = KhWrapDown(idx - 1);
  int run = 0;
  while (KhAt(s, idx) < KhMax(l, 4) && run < 60) {
    idx = KhWrapDown(idx - 1);
    ++run;
  }
  return KhDist(idx - a);
}

// ---- outer hue limits ----

void hvqCBackgroundExtraction::OuterHueSector(int h, int* width, int* low, int* high) {
  // The sector through 0 is the default because its low exceeds its high and the range test can
  // never match it.
  int n = 4;
  for (int i = 0; i < 4; ++i) {
    if (kKhOuterSectors[i].low <= h && h <= kKhOuterSectors[i].high) {
      n = i;
      break;
    }
  }
  *width = kKhOuterSectors[n].width;
  *low = kKhOuterSectors[n].low;
  *high = kKhOuterSectors[n].high;
}

// Picks, on each side, the background region whose hue is farthest from the key, ignoring regions
// of four blocks or fewer. A region with exactly the key's hue counts as above. With no region the
// start functions fall back to m_iBgHue.
void hvqCBackgroundExtraction::OuterStarts(int avg, int* above, int* below) const {
  int best[2] = {-1, -1};
  const hvqBgRegion* far[2] = {nullptr, nullptr};
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassBackground || r->size <= 4) continue;
    const int d = r->hue - m_iPureBgHue;
    const int t = KhDist(d), s = KhSide(d);
    if (t > best[s]) {
      best[s] = t;
      far[s] = r;
    }
  }
  *above = OuterStartAbove(far[0], avg);
  *below = OuterStartBelow(far[1], avg);
}

// Chooses how far the upper outer limit may go: first a bound from the hue sector, then a walk
// that shortens it to the first well-populated hue.
int hvqCBackgroundExtraction::OuterStartAbove(const hvqBgRegion* r, int avg) const {
  const uint16_t* s_hist = m_pHueHistSum;
  const int g = IsGreenKey();
  const int c = KhWrapUp((r != nullptr ? r->hue : m_iBgHue) + 5);
  int w1 = 0, lo1 = 0, hi1 = 0, w2 = 0, lo2 = 0, hi2 = 0;
  OuterHueSector(c, &w1, &lo1, &hi1);
  OuterHueSector(hi1 + 1, &w2, &lo2, &hi2);
  int out = hi1;
  // These two corrections keep the bound steady across a sector border. With c = 118 the end 120
  // gains a third of the next sector, 40, giving 160; with c = 123 the end 240 loses two thirds of
  // its own, 80, giving 160 as well.
  if (KhDist(c - hi1) < 6) out += (w2 + 1) / 3;
  if (KhDist(c - lo1) < 6) out = KhWrapDown(out - (2 * w1 + 1) / 3);
  if (g && out >= 260) out = 260;
  int s = KhWrapUp(m_iInnerHueLimit[0] + 10);
  const int m = out - 1;
  // If 0 lies between the start and the bound, the larger number is the nearer one, and the bound
  // is lifted by a turn so that pos can count up to it.
  if (KhAbs(s - m) < 180) {
    s = KhMin(s, m);
  } else {
    s = KhMax(s, m);
    out += 360;
  }
  const int thr = KhMax(2 * avg, 8);
  int pos = s, i = s;
  while (KhAt(s_hist, i) < thr && pos < out) {
    i = KhWrapUp(i + 1);
    ++pos;
  }
  // The walk's result normally wins. For a green key that was stopped 30 degrees or more short,
  // the sector bound is kept.
  if (!(out - pos >= 30 && g)) out = pos;
  return KhWrapUp(out);
}

int hvqCBackgroundExtraction::OuterStartBelow(const hvqBgRegion* r, int avg) const {
  const uint16_t* s_hist = m_pHueHistSum;
  const int g = IsGreenKey();
  const int k = m_iBgHue;
  const int c = KhWrapDown((r != nullptr ? r->hue : k) - 5);
  int w1 = 0, lo1 = 0, hi1 = 0, w2 = 0, lo2 = 0, hi2 = 0;
  OuterHueSector(c, &w1, &lo1, &hi1);
  OuterHueSector(lo1 - 1, &w2, &lo2, &hi2);
  int out = lo1;
  // The same border smoothing downwards: c = 93 gives 91 - 23 = 68 and c = 88 gives 21 + 47 = 68.
  if (KhDist(c - lo1) < 6) out -= (w2 + 1) / 3;
  if (KhDist(c - hi1) < 6) out += (2 * w1 + 1) / 3;
  // This side limits the distance from the background hue to 120 degrees, green key or not.
  const int m = KhMin(KhDist(out - k), 120);
  out = KhWrapDown(k - m);
  int s = KhWrapDown(m_iInnerHueLimit[1] - 10);
  const int n = out + 1;
  if (KhAbs(s - n) < 180) {
    s = KhMax(s, n);
  } else {
    s = KhMin(s, n);
    out -= 360;
  }
  const int thr = KhMax(2 * avg, 8);
  int pos = s, i = s;
  while (KhAt(s_hist, i) < thr && pos > out) {
    i = KhWrapDown(i - 1);
    --pos;
  }
  if (!(pos - out >= 30 && g)) out = pos;
  return KhWrapDown(out);
}

// The start is included and the end is not, in both directions, so an empty range sums to 0.
// Positions may lie up to one turn outside the circle.
int64_t hvqCBackgroundExtraction::ArcSum(const uint16_t* s, int a, int b, bool backward) {
  int64_t sum = 0;
  if (!backward) {
    for (int q = a; q < b; ++q) sum += KhAt(s, KhWrapUp(q));
  } else {
    for (int q = a; q > b; --q) sum += KhAt(s, KhWrapDown(q));
  }
  return sum;
}

// Slides a window outwards from the inner limit towards b, looking for the stretch with the fewest
// counts, and sets the limit inside the best window.
void hvqCBackgroundExtraction::OuterLimitAbove(const uint16_t* s, int b, int avg, int g) {
  const int up = m_iInnerHueLimit[0];
  // The window covers two thirds of the distance from the inner limit to b, rounded up, and is
  // never empty.
  const int w = KhMax((2 * KhDist(b - up) + 2) / 3, 1);
  int start = 0;
  // A green key with much room starts further out: 30 degrees above the limit, but not past 240
  // unless the limit is already there. A limit of 150 starts at 180, one of 220 at 240.
  if (b - up > 60 && g) {
    start = KhMin(up + 30, KhMax(up, 240));
    start = KhMin(start, b + 5);
  } else {
    int h1 = 0;
    if (KhAbs(b - (up + 5)) <= 180) {
      h1 = KhMin(b, up + 5);
    } else {
      h1 = KhMax(b, up + 5);
      b += 360;
    }
    start = KhMax(up + 1, h1 + 1);
  }
  int end = KhMin(start + w, b + 5);
  int64_t span = end - start;
  int best_start = start, best_end = end;
  int64_t best_sum = -1;
  bool stop = false;
  int64_t m = 0;
  int i = KhWrapUp(start);
  while (end < b && !stop) {
    // Stops at a populated hue or an already crowded window; m is still the sum of the previous
    // round. If avg is 0 the first test holds for any count, and the starting window stands.
    if (KhAt(s, i) >= KhMin(2 * avg, 6) || m >= KhMax(static_cast<int>(span * avg / 2), 40)) break;
    m = ArcSum(s, start, end, false);
    bool done = false;
    // An empty window is the best possible, so it is stretched until it meets a count or reaches
    // b.
    while (m == 0) {
      if (end >= b) {
        done = true;
        break;
      }
      ++span;
      ++end;
      best_start = start;
      best_end = end;
      best_sum = 0;
      m = ArcSum(s, start, end, false);
    }
    if (done || end == b) break;
    // A slightly fuller window is still accepted, so small noise does not end the search; a clear
    // rise does.
    if (best_sum == -1 || m < best_sum + KhMax(avg, 4)) {
      best_start = start;
      best_end = end;
      best_sum = m;
    } else {
      stop = true;
    }
    i = KhWrapUp(i + 1);
    ++start;
    ++end;
  }
  // The limit ends below the first well-populated hue of the best window.
  int e = best_end;
  // The last hit of this downward loop is the lowest one. In a window from 160 to 190 with counts
  // above 2 at 175 and 182, the limit becomes 174.
  for (int q = best_end; q >= best_start; --q) {
    if (KhAt(s, KhWrapUp(q)) > 2) e = q - 1;
  }
  m_iOuterHueLimit[0] = KhWrapUp(e);
}

// Mirror of OuterLimitAbove: the window slides down towards c, and c drops by a turn when 0 lies
// between it and the inner limit.
void hvqCBackgroundExtraction::OuterLimitBelow(const uint16_t* s, int c, int avg, int g) {
  const int lo = m_iInnerHueLimit[1];
  const int w = KhMax((2 * KhDist(c - lo) + 2) / 3, 1);
  int start = 0;
  if (lo - c > 60 && g) {
    // For a green key with much room, a limit of 160 starts at 130 and one of 140 at 120.
    start = KhMax(lo - 30, KhMin(lo, 120));
    start = KhMax(start, c - 5);
  } else {
    int h1 = 0;
    if (KhAbs((lo - 5) - c) <= 180) {
      h1 = KhMax(c, lo - 5);
    } else {
      h1 = KhMin(c, lo - 5);
      c -= 360;
    }
    start = KhMin(lo - 1, h1 - 1);
  }
  int end = KhMax(start - w, c - 5);
  int64_t span = start - end;
  int best_start = start, best_end = end;
  int64_t best_sum = -1;
  bool stop = false;
  int64_t m = 0;
  int i = KhWrapDown(start);
  while (end > c && !stop) {
    if (KhAt(s, i) >= KhMin(2 * avg, 6) || m >= KhMax(static_cast<int>(span * avg / 2), 40)) break;
    m = ArcSum(s, start, end, true);
    bool done = false;
    while (m == 0) {
      if (end <= c) {
        done = true;
        break;
      }
      ++span;
      --end;
      best_start = start;
      best_end = end;
      best_sum = 0;
      m = ArcSum(s, start, end, true);
    }
    if (done || end == c) break;
    if (best_sum == -1 || m < best_sum + KhMax(avg, 4)) {
      best_start = start;
      best_end = end;
      best_sum = m;
    } else {
      stop = true;
    }
    i = KhWrapDown(i - 1);
    --start;
    --end;
  }
  int e = best_end;
  // Ends with the highest populated hue of the window, so the limit lies one degree above it.
  for (int q = best_end; q <= best_start; ++q) {
    if (KhAt(s, KhWrapDown(q)) > 2) e = q + 1;
  }
  m_iOuterHueLimit[1] = KhWrapDown(e);
}

}  // namespace ns_vpp

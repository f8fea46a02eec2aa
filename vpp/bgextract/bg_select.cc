// Choosing the background region of a frame (by colour in mode B, by hue in mode A), the key
// colour's tracking at the end of a mode A frame, the spill-correction hysteresis, and the tests
// a start from a reference picture uses to pick its region and its mode.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

// The quarter-scale chroma step between two colours, clamped to 16 bits.
inline uint32_t BgsStep(const uint8_t* a, const uint8_t* b, int32_t* luma) {
  int32_t c2 = 0;
  BgColourDiff(a, b, luma, &c2);
  return static_cast<uint32_t>(c2);
}

// Uses the same formula and rounding as the chroma of a region, so a reference colour can be
// compared directly with hvqBgRegion::chroma.
inline int BgsChroma(const uint16_t* sqrt16, const uint8_t* rgb) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  const int c0 = 2 * r - g - b, c1 = 2 * g - b - r, c2 = 2 * b - r - g;
  return (sqrt16[c0 * c0 + c1 * c1 + c2 * c2] * 341 + 512) >> 10;
}

// Folds a hue difference of any size into 0..180: 350 becomes 10, and -200 becomes 160.
inline int BgsCircular(int d) {
  d = std::abs(d) % 360;
  return d > 180 ? 360 - d : d;
}

// The remainder keeps the sign of a negative hue, so -30 stays -30 and needs the added turn to
// become 330, a valid table index.
inline int BgsWrapHue(int h) {
  h %= 360;
  return h < 0 ? h + 360 : h;
}

// 128 x the unit chroma direction of every hue (hue 60 red, 180 green, 300 blue).
constexpr uint32_t kBgsHueDirection[360] = {
    0x349734, 0x369833, 0x379831, 0x39982f, 0x3a982e, 0x3c982c, 0x3d982b, 0x3f9829,
    0x409927, 0x429925, 0x439924, 0x459922, 0x469a20, 0x479a1f, 0x499b1d, 0x4a9b1b,
    0x4b9c19, 0x4c9c18, 0x4e9d16, 0x4f9d14, 0x509e12, 0x519e10, 0x529f0f, 0x53a00d,
    0x55a10b, 0x56a109, 0x57a207, 0x58a305, 0x59a404, 0x5aa502, 0x5ba500, 0x5ba6fe,
    0x5ca7fc, 0x5da8fb, 0x5ea9f9, 0x5faaf7, 0x5fabf5, 0x60adf3, 0x61aef1, 0x62aff0,
    0x62b0ee, 0x63b1ec, 0x63b2ea, 0x64b4e8, 0x64b5e7, 0x65b6e5, 0x65b7e3, 0x66b9e1,
    0x66bae0, 0x67bbde, 0x67bddc, 0x67bedb, 0x67c0d9, 0x68c1d7, 0x68c3d5, 0x68c4d4,
    0x68c6d2, 0x68c7d1, 0x68c9cf, 0x68cacd, 0x69cccc, 0x68cdca, 0x68cfc9, 0x68d1c7,
    0x68d2c6, 0x68d4c4, 0x68d5c3, 0x68d7c1, 0x67d9c0, 0x67dbbe, 0x67dcbd, 0x67debb,
    0x66e0ba, 0x66e1b9, 0x65e3b7, 0x65e5b6, 0x64e7b5, 0x64e8b4, 0x63eab2, 0x63ecb1,
    0x62eeb0, 0x62f0af, 0x61f1ae, 0x60f3ad, 0x5ff5ab, 0x5ff7aa, 0x5ef9a9, 0x5dfba8,
    0x5cfca7, 0x5bfea6, 0x5b00a5, 0x5a02a5, 0x5904a4, 0x5805a3, 0x5707a2, 0x5609a1,
    0x550ba1, 0x530da0, 0x520f9f, 0x51109e, 0x50129e, 0x4f149d, 0x4e169d, 0x4c189c,
    0x4b199c, 0x4a1b9b, 0x491d9b, 0x471f9a, 0x46209a, 0x452299, 0x432499, 0x422599,
    0x402799, 0x3f2998, 0x3d2b98, 0x3c2c98, 0x3a2e98, 0x392f98, 0x373198, 0x363398,
    0x343497, 0x333698, 0x313798, 0x2f3998, 0x2e3a98, 0x2c3c98, 0x2b3d98, 0x293f98,
    0x274099, 0x254299, 0x244399, 0x224599, 0x20469a, 0x1f479a, 0x1d499b, 0x1b4a9b,
    0x194b9c, 0x184c9c, 0x164e9d, 0x144f9d, 0x12509e, 0x10519e, 0x0f529f, 0x0d53a0,
    0x0b55a1, 0x0956a1, 0x0757a2, 0x0558a3, 0x0459a4, 0x025aa5, 0x005ba5, 0xfe5ba6,
    0xfc5ca7, 0xfb5da8, 0xf95ea9, 0xf75faa, 0xf55fab, 0xf360ad, 0xf161ae, 0xf062af,
    0xee62b0, 0xec63b1, 0xea63b2, 0xe864b4, 0xe764b5, 0xe565b6, 0xe365b7, 0xe166b9,
    0xe066ba, 0xde67bb, 0xdc67bd, 0xdb67be, 0xd967c0, 0xd768c1, 0xd568c3, 0xd468c4,
    0xd268c6, 0xd168c7, 0xcf68c9, 0xcd68ca, 0xcc69cc, 0xca68cd, 0xc968cf, 0xc768d1,
    0xc668d2, 0xc468d4, 0xc368d5, 0xc168d7, 0xc067d9, 0xbe67db, 0xbd67dc, 0xbb67de,
    0xba66e0, 0xb966e1, 0xb765e3, 0xb665e5, 0xb564e7, 0xb464e8, 0xb263ea, 0xb163ec,
    0xb062ee, 0xaf62f0, 0xae61f1, 0xad60f3, 0xab5ff5, 0xaa5ff7, 0xa95ef9, 0xa85dfb,
    0xa75cfc, 0xa65bfe, 0xa55b00, 0xa55a02, 0xa45904, 0xa35805, 0xa25707, 0xa15609,
    0xa1550b, 0xa0530d, 0x9f520f, 0x9e5110, 0x9e5012, 0x9d4f14, 0x9d4e16, 0x9c4c18,
    0x9c4b19, 0x9b4a1b, 0x9b491d, 0x9a471f, 0x9a4620, 0x994522, 0x994324, 0x994225,
    0x994027, 0x983f29, 0x983d2b, 0x983c2c, 0x983a2e, 0x98392f, 0x983731, 0x983633,
    0x973434, 0x983336, 0x983137, 0x982f39, 0x982e3a, 0x982c3c, 0x982b3d, 0x98293f,
    0x992740, 0x992542, 0x992443, 0x992245, 0x9a2046, 0x9a1f47, 0x9b1d49, 0x9b1b4a,
    0x9c194b, 0x9c184c, 0x9d164e, 0x9d144f, 0x9e1250, 0x9e1051, 0x9f0f52, 0xa00d53,
    0xa10b55, 0xa10956, 0xa20757, 0xa30558, 0xa40459, 0xa5025a, 0xa5005b, 0xa6fe5b,
    0xa7fc5c, 0xa8fb5d, 0xa9f95e, 0xaaf75f, 0xabf55f, 0xadf360, 0xaef161, 0xaff062,
    0xb0ee62, 0xb1ec63, 0xb2ea63, 0xb4e864, 0xb5e764, 0xb6e565, 0xb7e365, 0xb9e166,
    0xbae066, 0xbbde67, 0xbddc67, 0xbedb67, 0xc0d967, 0xc1d768, 0xc3d568, 0xc4d468,
    0xc6d268, 0xc7d168, 0xc9cf68, 0xcacd68, 0xcccc69, 0xcdca68, 0xcfc968, 0xd1c768,
    0xd2c668, 0xd4c468, 0xd5c368, 0xd7c168, 0xd9c067, 0xdbbe67, 0xdcbd67, 0xdebb67,
    0xe0ba66, 0xe1b966, 0xe3b765, 0xe5b665, 0xe7b564, 0xe8b464, 0xeab263, 0xecb163,
    0xeeb062, 0xf0af62, 0xf1ae61, 0xf3ad60, 0xf5ab5f, 0xf7aa5f, 0xf9a95e, 0xfba85d,
    0xfca75c, 0xfea65b, 0x00a55b, 0x02a55a, 0x04a459, 0x05a358, 0x07a257, 0x09a156,
    0x0ba155, 0x0da053, 0x0f9f52, 0x109e51, 0x129e50, 0x149d4f, 0x169d4e, 0x189c4c,
    0x199c4b, 0x1b9b4a, 0x1d9b49, 0x1f9a47, 0x209a46, 0x229945, 0x249943, 0x259942,
    0x279940, 0x29983f, 0x2b983d, 0x2c983c, 0x2e983a, 0x2f9839, 0x319837, 0x339836,
};

// (g << 16) | r of a hue's direction, both as signed 16-bit lanes.
inline int32_t BgsDirectionWord(int hue) {
  const uint32_t v = kBgsHueDirection[BgsWrapHue(hue)];
  // The casts through int8_t restore the sign of the components before they are widened. The mask
  // in the next statement keeps a negative r from spilling into the g lane.
  const int32_t r = static_cast<int8_t>((v >> 16) & 0xff), g = static_cast<int8_t>((v >> 8) & 0xff);
  return static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(r) & 0xffff));
}

}  // namespace

// Hands out the table itself, not a copy. It has 360 entries, so callers must bring a hue into
// 0..359 first; the grey hue 360 lies past the end.
const uint32_t* HueDirectionTable() { return kBgsHueDirection; }

// ---- mode B ----

uint16_t hvqCBackgroundExtraction::SelectBgRegionByColor() {
  // The three reference colours compete. Each collects the regions within tolerance, the one with
  // the smallest mean distance per block wins, and its closest region is returned. That region
  // need not be the largest.
  const uint8_t* refs[3] = {m_u8RefRgb, m_u8TrackedBgRgb, m_u8KeyRgb};
  uint64_t accepted[3] = {}, weighted[3] = {};
  int64_t best[3] = {0x40000000, 0x40000000, 0x40000000};
  uint16_t candidate[3] = {0xffff, 0xffff, 0xffff};
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->size < 5 || r->cls == kBgClassExcluded) continue;
    for (int k = 0; k < 3; ++k) {
      int32_t luma = 0, c2 = 0;
      BgColourDiff(r->mean, refs[k], &luma, &c2);
      // The averaged key tolerances are widened by 4 in chroma and 8 in luma. A region outside
      // them neither votes nor becomes a candidate.
      if (m_pSqrt16[c2] > m_iChromaRadAvg + 4 || luma < m_iLumaLoAvg - 8 || luma > m_iLumaHiAvg + 8) continue;
      accepted[k] += r->size;
      // The shift by 4 brings the sum back to the scale of c2 for the table lookup: luma 12 and c2
      // 50 give d = 944 and index 59. Weighting by size makes the later mean one per block.
      const int64_t d = int64_t{luma} * luma + 16 * int64_t{c2};
      weighted[k] += uint64_t{r->size} * m_pSqrt16[(d + 8) >> 4];
      if (d < best[k]) {
        best[k] = d;
        candidate[k] = static_cast<uint16_t>(r->index);
      }
    }
  }
  int chosen = -1;
  uint64_t chosen_mean = 0x40000000;
  for (int k = 0; k < 3; ++k) {
    if (accepted[k] == 0) continue;
    const uint64_t mean = (weighted[k] + accepted[k] / 2) / accepted[k];
    // On equal means the earlier reference stays: the reference colour before the tracked one, and
    // that before the key colour.
    if (mean < chosen_mean) {
      chosen_mean = mean;
      chosen = k;
    }
  }
  if (chosen < 0) return 0xffff;
  // The support is the block total of the regions this reference accepted, not the size of the
  // candidate. It has to exceed the number of block rows, so a grid of 45 rows needs at least 46
  // blocks.
  return accepted[chosen] > static_cast<uint64_t>(m_iBlkRows) ? candidate[chosen] : 0xffff;
}

// ---- mode A ----

int hvqCBackgroundExtraction::IsNearHueSector(int a, int b) {
  // Hues in one sector are near. Hues in adjoining sectors are near if both lie within a third of
  // their own sector's width from the shared border; for a width of 60 that means a distance of at
  // most 19.
  int wa = 0, loa = 0, hia = 0, wb = 0, lob = 0, hib = 0;
  const int sa = HueSector(a, &wa, &loa, &hia), sb = HueSector(b, &wb, &lob, &hib);
  if (sa == sb) return 1;
  const auto near_lo_hi = [&] { return std::abs(a - loa) < wa / 3 && std::abs(b - hib) < wb / 3; };
  const auto near_hi_lo = [&] { return std::abs(a - hia) < wa / 3 && std::abs(b - lob) < wb / 3; };
  if (sa - sb == 1) return near_lo_hi() ? 1 : 0;
  if (sb - sa == 1) return near_hi_lo() ? 1 : 0;
  // Sectors 0 and 5 adjoin across the end of the hue circle, which the difference of 1 tested
  // above does not catch.
  if (sa == 0 && sb == 5) return near_lo_hi() ? 1 : 0;
  if (sa == 5 && sb == 0) return near_hi_lo() ? 1 : 0;
  return 0;
}

// Finds the largest region that fits one reference colour. Both result and best carry over between
// calls, so the caller must set them beforehand, and a later colour replaces the result only with
// a larger region.
void hvqCBackgroundExtraction::MatchRegionsByHue(const uint8_t rgb[3], int pass, uint16_t* result, uint32_t* best) {
  const int h = HueOf(rgb[0], rgb[1], rgb[2]);
  const int c = BgsChroma(m_pSqrt16, rgb);
  int width = 0, lo = 0, hi = 0;
  const int sector = HueSector(h, &width, &lo, &hi);
  // Within 2 degrees of a sector border the sector number says little, so the tests below then use
  // a tighter hue distance and ignore the sector.
  const bool near = std::abs(h - hi) < 3 || std::abs(h - lo) < 3;
  const int y = (rgb[0] + rgb[1] + rgb[2] + 1) / 3;
  const int cmax = std::max({rgb[0], rgb[1], rgb[2]}), cmin = std::min({rgb[0], rgb[1], rgb[2]});
  // The band from f to e is the brightness range in which the colour can be shifted without a
  // channel leaving 0..255, relaxed at both ends by a quarter of the margin, at most 32. For (40,
  // 160, 70) the brightness is 90, the exact range is 50..185 and the relaxed one is 37..203.
  const int e = y - cmax + 255 + std::min((cmax - y + 2) >> 2, 32);
  const int f = (y - cmin) - std::min((y - cmin + 2) >> 2, 32);
  // Passes 1 and 2 ask for about three quarters of the reference chroma, pass 3 for half: a chroma
  // of 40 gives 30 or 20.
  const int ratio = pass < 3 ? (3 * c + 2) >> 2 : (c + 1) >> 1;
  uint32_t accepted = 0;
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassExcluded) continue;
    // Pass 2 looks at regions that were not background last time, passes 1 and 3 at those that
    // were.
    if (pass == 2 ? r->bgLast != 0 : r->bgLast == 0) continue;
    int dist = std::abs(r->hue - h);
    if (dist > 180) dist = 360 - dist;
    int w2 = 0, lo2 = 0, hi2 = 0;
    const int d = std::abs(sector - HueSector(r->hue, &w2, &lo2, &hi2));
    bool hue_ok;
    if (pass < 3) {
      hue_ok = dist < 5 || (dist <= 40 && d == 0 && !near) || (dist <= 15 && near);
    } else {
      // The last pass also admits an adjoining sector up to 30 degrees away. A sector difference
      // of 5 is the pair 0 and 5, which meet at the wrap.
      hue_ok = dist < 5 || (dist <= 60 && d == 0 && !near) || (dist <= 25 && near) || (dist <= 30 && (d == 1 || d == 5));
    }
    if (!hue_ok) continue;
    if (!(std::abs(r->bright - y) < 5 || (f <= r->bright && r->bright <= e))) continue;
    // The first alternative accepts nearly equal chroma even for weak colours above 16. The second
    // has no upper bound, so a region more colourful than the reference passes.
    if (!((std::abs(r->chroma - c) < 3 && r->chroma > 16) || (r->chroma > ratio && r->chroma > m_iHueChromaFloor))) {
      continue;
    }
    accepted += r->size;
    if (r->size > *best) {
      *result = static_cast<uint16_t>(r->index);
      *best = r->size;
    }
  }
  // Support is summed over the regions that passed, not taken from the largest alone; with fewer
  // blocks than rows the caller gets 0xffff.
  if (accepted < static_cast<uint32_t>(m_iBlkRows)) *result = 0xffff;
}

// Tries passes in order of trust: former background with tight limits, then other regions with the
// same limits, then former background with loose limits. The first pass that yields a region ends
// the search.
uint16_t hvqCBackgroundExtraction::SelectBgRegionByHue() {
  uint8_t refs[3][3];
  std::memcpy(refs[0], m_u8RefRgb, 3);
  std::memcpy(refs[1], m_u8TrackedBgRgb, 3);
  std::memcpy(refs[2], m_u8KeyRgb, 3);
  int hue[3], chroma[3];
  for (int k = 0; k < 3; ++k) {
    hue[k] = HueOf(refs[k][0], refs[k][1], refs[k][2]);
    chroma[k] = BgsChroma(m_pSqrt16, refs[k]);
  }
  // The floor follows the tracked colour's chroma within 16..22: chroma 30 gives 22, 20 gives 17
  // and 10 gives 16. It must be set before MatchRegionsByHue runs, which reads it.
  m_iHueChromaFloor = std::clamp(chroma[1] - 3, 16, 22);
  // The reference colour is kept if it agrees in hue with both the key and the tracked colour and
  // is colourful enough. Otherwise the tracked colour replaces it in the member too, so the change
  // outlasts this call.
  if (!(IsNearHueSector(hue[0], hue[2]) && IsNearHueSector(hue[0], hue[1]) && chroma[0] > m_iHueChromaFloor)) {
    std::memcpy(refs[0], m_u8TrackedBgRgb, 3);
    std::memcpy(m_u8RefRgb, m_u8TrackedBgRgb, 3);
  }
  uint16_t result = 0xffff;
  // Since a region must be larger than best, starting at 4 admits regions of 5 blocks or more. The
  // value is set again before each later pass.
  uint32_t best = 4;
  for (int k = 2; k >= 0; --k) MatchRegionsByHue(refs[k], 1, &result, &best);
  if (result != 0xffff) return result;
  best = 4;
  for (int k = 0; k < 3; ++k) MatchRegionsByHue(refs[k], 2, &result, &best);
  if (result != 0xffff) return result;
  best = 4;
  // Unlike the passes above, this one stops at the first colour that yields a region instead of
  // looking for a larger one.
  for (int k = 0; k < 3 && result == 0xffff; ++k) MatchRegionsByHue(refs[k], 3, &result, &best);
  return result;
}

// ---- key-colour tracking ----

void hvqCBackgroundExtraction::FinishKeyFrame() {
  // Needs the frame's pure background colour, hue and brightness to be final. The counter is
  // raised first, so the trackers take a sample on frames 1, 3, 5 and so on, while the tracked
  // colour is refreshed from their means on every call.
  const uint32_t n = ++m_uiStatFrames;
  if (n & 1) {
    for (int k = 0; k < 3; ++k) m_colTrack[k].Update(m_u8AvrPureBgRgb[k], m_u8AvrPureBgRgb[k]);
  }
  for (int k = 0; k < 3; ++k) m_u8TrackedBgRgb[k] = static_cast<uint8_t>(m_colTrack[k].iMean & 0xff);
  std::memcpy(m_u8LastPureBgRgb, m_u8AvrPureBgRgb, 3);
  m_iLastPureBgBright = m_iPureBgBright;
  const uint32_t green = (m_iPureBgHue > 120 && m_iPureBgHue < 240) ? 1u : 0u;
  hvqBgHysteresis& h = m_greenHyst;
  h.iOnes += static_cast<int32_t>(green);
  h.iCount += 1;
  // Keeps iOnes equal to the number of set bits in the 32-frame history. Bit 31 is the oldest
  // frame and must be read before the shift drops it; the first subtraction happens on frame 33.
  if (h.iCount > 32) h.iOnes -= static_cast<int32_t>(h.uBits >> 31);
  h.uBits = (h.uBits << 1) + green;
}

// Switches spill correction with hysteresis and, when it is on, fills the key block. When it is
// off the function returns early and m_vwgKeyBlock keeps its former contents.
void hvqCBackgroundExtraction::DecideSpillFix() {
  const int h = m_iPureBgHue;
  const uint32_t green = (h >= 121 && h <= 239) ? 1u : 0u;
  auto& s = m_spillHyst;
  int decision;
  // While the history fills, the decision simply follows the current frame. The count stops at 32,
  // and from then on the other branch slides the window.
  if (s.iCount < 32) {
    s.iOnes += static_cast<int32_t>(green);
    s.uBits = (s.uBits << 1) + green;
    s.iLastHue = h;
    s.iCount += 1;
    decision = static_cast<int>(green);
  } else {
    // Must be taken before iLastHue is overwritten, just as the oldest bit is read before the
    // shift.
    const int delta = std::abs(h - s.iLastHue);
    s.iOnes += static_cast<int32_t>(green) - static_cast<int32_t>(s.uBits >> 31);
    s.iLastHue = h;
    s.uBits = (s.uBits << 1) + green;
    if (s.iOnes > 20) {
      decision = 1;
    } else {
      // With at most 20 green frames in the window the correction can stay on but cannot switch
      // on. If it was on, a move from hue 118 to 119 keeps it on although neither is green; if it
      // was off, even a green frame leaves it off.
      decision = (m_bSpillFix != 0 && (BgsCircular(delta) < 8 || green != 0)) ? 1 : 0;
    }
  }
  m_bSpillFix = decision;
  if (decision == 0) return;
  const int k = m_iPureBgBright;
  // Subtracting the brightness leaves signed colour offsets. When these are packed below, the low
  // lane is masked so that a negative value does not overwrite the high one.
  const int r = m_u8AvrPureBgRgb[0] - k, g = m_u8AvrPureBgRgb[1] - k, b = m_u8AvrPureBgRgb[2] - k;
  const int eu = m_iOuterHueExt[0][0], el = m_iOuterHueExt[0][1];
  m_vwgKeyBlock[0] = h;
  m_vwgKeyBlock[1] = static_cast<int32_t>((static_cast<uint32_t>(el) << 16) | (static_cast<uint32_t>(eu) & 0xffff));
  m_vwgKeyBlock[2] = static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(r) & 0xffff));
  m_vwgKeyBlock[3] = b;
  m_vwgKeyBlock[4] = BgsDirectionWord(h + std::min(eu, 120));
  // Stores the directions of the two hue limits around the key, with each extension capped at 120
  // degrees. The sum may leave the circle, as with 100 - 120 = -20, and BgsDirectionWord wraps it
  // to 340.
  m_vwgKeyBlock[5] = BgsDirectionWord(h - std::min(el, 120));
  m_vwgKeyBlock[6] = 81;
}

// ---- key-region tests ----

uint16_t hvqCBackgroundExtraction::NearestRegion(const uint8_t rgb[3]) {
  // Uses the same distance as SelectBgRegionByColor, but without tolerance or minimum size, so the
  // caller has to judge how good the match is. The result is 0xffff if no region qualifies.
  uint64_t best = uint64_t{1} << 30;
  uint32_t best_size = 0;
  uint16_t result = 0xffff;
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassExcluded) continue;
    int32_t luma = 0;
    const uint32_t step = BgsStep(r->mean, rgb, &luma);
    const uint64_t score = static_cast<uint64_t>(int64_t{luma} * luma) + uint64_t{step} * 16;
    // Equal scores go to the larger region. The test of result keeps a score equal to the starting
    // limit from counting as a tie.
    if (score < best || (score == best && result != 0xffff && r->size > best_size)) {
      best = score;
      best_size = r->size;
      result = static_cast<uint16_t>(r->index);
    }
  }
  return result;
}

// Measures the hues of single blocks, not the region's mean, so it reveals a mixed region whose
// average looks uniform. Returns 0 if the runs cover no block inside the grid.
int hvqCBackgroundExtraction::MaxRunHueDistance(const hvqBgRegion* region, int hue) const {
  int largest = 0;
  for (uint32_t run : region->runs) {
    const int row = BgRunRow(run), first = BgRunCol(run), len = BgRunLen(run);
    if (row >= m_iBlkRows) continue;
    for (int col = first; col < first + len && col < m_iBlkCols; ++col) {
      const int d = BgsCircular(m_pBlocks[row * m_iBlkCols + col].usHue - hue);
      if (d > largest) largest = d;
    }
  }
  return largest;
}

// Chroma below 12 is refused and above 35 accepted at once. In between, the region is pooled with
// similar neighbours and the pool is judged, so the neighbour lists must already be built.
int hvqCBackgroundExtraction::IsPureKeyRegion(const hvqBgRegion* region) {
  const int c = region->chroma;
  if (c < 12) return 0;
  if (c > 35) return 1;
  const uint8_t* m = region->mean;
  const int mean = (m[0] + m[1] + m[2] + 1) / 3;
  const int mn = std::min({m[0], m[1], m[2]}), mx = std::max({m[0], m[1], m[2]});
  // The same relaxed brightness band as in MatchRegionsByHue, here used with exclusive ends: a
  // mean of (60, 90, 60) has brightness 70 and gives 7 and 240.
  const int lo = (mean - mn) - std::min((mean - mn + 2) >> 2, 32);
  const int hi = (255 - (mx - mean)) + std::min((mx - mean + 2) >> 2, 32);

  // The visit mark is the region's level byte, which fresh regions hold at 0.
  std::vector<hvqBgRegion*> set;
  set.reserve(16);
  // The parameter is const but the mark has to be written, so the region is fetched again through
  // its index, which is its position in m_regions.
  auto* start = m_regions.pItems[region->index];
  set.push_back(start);
  start->levelNode = 1;
  uint64_t sum[3] = {};
  uint64_t total = 0;
  int hue_max = -1, hue_min = 0x7fff;
  // The set grows while it is walked, so it is indexed. Regions are marked when they are added,
  // not when they are visited, which keeps one from entering twice through two neighbours.
  for (size_t i = 0; i < set.size(); ++i) {
    hvqBgRegion* q = set[i];
    // Adding raw sums weights the pooled colour by block count; averaging the means would give a
    // small region the same say as a large one.
    for (int k = 0; k < 3; ++k) sum[k] += q->sum[k];
    total += q->size;
    hue_max = std::max<int>(hue_max, q->hue);
    hue_min = std::min<int>(hue_min, q->hue);
    for (hvqBgRegion* x : q->neighbours) {
      if (x->cls != kBgClassUndecided || x->shapeFlag != 0 || x->levelNode != 0) continue;
      int32_t luma = 0;
      // The limit of 100 applies to the region it grows from and the limit of 243 to the starting
      // region, so a chain of small steps cannot drift far from the start.
      if (BgsStep(x->mean, q->mean, &luma) >= 100) continue;
      if (BgsStep(x->mean, region->mean, &luma) >= 243) continue;
      if (std::abs(x->bright - q->bright) >= 32) continue;
      if (!(lo < x->bright && x->bright < hi)) continue;
      x->levelNode = 1;
      set.push_back(x);
    }
  }
  const uint64_t n = total == 0 ? 1 : total;
  uint8_t avg[3];
  for (int k = 0; k < 3; ++k) avg[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
  const int hs = HueOf(avg[0], avg[1], avg[2]);
  int result = 0;
  if (hs != 360) {
    const int cm = BgsChroma(m_pSqrt16, avg);
    uint8_t min_ch = 0, max_ch = 0;
    // Breaks ties as BuildColorRegions does, so the minimum and maximum channels differ even when
    // two channels are equal.
    int mn_i = avg[1] <= avg[0] ? 1 : 0;
    if (avg[2] < avg[mn_i]) mn_i = 2;
    int mx_i = avg[1] > avg[0] ? 1 : 0;
    if (avg[2] > avg[mx_i]) mx_i = 2;
    min_ch = static_cast<uint8_t>(mn_i);
    max_ch = static_cast<uint8_t>(mx_i);
    const int sat = RelativeChroma(avg, min_ch, max_ch, hs);
    int spread = 0;
    for (const hvqBgRegion* x : set) spread = std::max(spread, MaxRunHueDistance(x, hs));
    // A pool passes with chroma 20 or more, or with 17 to 19 if its relative chroma is above 100.
    // The hue limits apply to region means (below 65) and to single blocks against the pooled hue
    // (below 50).
    result = (BgsCircular(hue_max - hue_min) < 65 && spread < 50 && (cm >= 20 || (sat > 100 && cm >= 17))) ? 1 : 0;
  }
  // Clears the marks for the next call, which would otherwise skip these regions. The early
  // returns above leave before any mark is set.
  for (hvqBgRegion* x : set) x->levelNode = 0;
  return result;
}

// Here the hue range 120..240 includes both ends. Among equal sizes the earlier region stays, and
// the winner needs at least half as many blocks as there are rows: 22 for 45 rows.
uint16_t hvqCBackgroundExtraction::LargestGreenRegion() {
  uint16_t best = 0xffff;
  uint32_t best_size = 0;
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassExcluded || r->relChroma <= 100 || r->chroma < 17 || r->hue < 120 || r->hue > 240) continue;
    if (best == 0xffff || r->size > best_size) {
      best = static_cast<uint16_t>(r->index);
      best_size = r->size;
    }
  }
  if (best == 0xffff || best_size < static_cast<uint32_t>(m_iBlkRows / 2)) return 0xffff;
  return best;
}

}  // namespace ns_vpp

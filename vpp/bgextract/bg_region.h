// The region record every analysis stage of the background extraction shares: a 4-connected set
// of blocks of close colour, or an 8-connected set of busy blocks, kept as runs of blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace ns_vpp {

// One horizontal run of a region's blocks: bits 20..29 the block row, 10..19 the first column,
// 0..9 the length (at least 1).
inline uint32_t BgRun(int row, int col, int len) {
  return (static_cast<uint32_t>(row) << 20) | (static_cast<uint32_t>(col) << 10) | static_cast<uint32_t>(len);
}
inline int BgRunRow(uint32_t run) { return static_cast<int>((run >> 20) & 0x3ff); }
inline int BgRunCol(uint32_t run) { return static_cast<int>((run >> 10) & 0x3ff); }
inline int BgRunLen(uint32_t run) { return static_cast<int>(run & 0x3ff); }

// Region classes.
enum : int32_t { kBgClassBackground = 0, kBgClassForeground = 1, kBgClassBlend = 2, kBgClassUndecided = 3,
                 kBgClassExcluded = 4 };

struct hvqBgRegion {
  hvqBgRegion() {
    runs.reserve(32);
    neighbours.reserve(4);
    Reset();
  }
  void Reset();

  uint32_t size;
  uint32_t index;
  std::vector<uint32_t> runs;
  int32_t cls = kBgClassUndecided;
  int16_t lineDist;
  int16_t alpha;
  uint32_t sum[3];
  uint8_t seed[3] = {};
  uint8_t mean[3];
  int32_t lumaDif;
  int32_t chromaDif;
  uint16_t maxSpreadY = 0, maxSpreadC = 0;
  uint8_t minCh = 0, maxCh = 0;
  std::vector<hvqBgRegion*> neighbours;
  int32_t shadow;
  int16_t shadowRgb[3] = {};
  uint8_t pure[3] = {};
  uint32_t bgLast;
  int16_t hue;
  int16_t chroma;
  int16_t bright;
  int16_t relChroma;
  int16_t colFirst, colLast, rowFirst, rowLast;
  hvqBgRegion* root;
  int16_t hueTol;
  hvqBgRegion *lumaPrev, *lumaNext, *chromaPrev, *chromaNext, *huePrev, *hueNext, *weightPrev, *weightNext;
  hvqBgRegion *devPrev, *devNext;
  uint16_t hueDev;
  int16_t diff[3];
  uint32_t diffSq;
  int16_t diffLen;
  int16_t diffHue;
  int16_t diffAngle;
  uint32_t weight;
  uint8_t chromaLevel, relLevel;
  uint8_t levelNode, contactFlags;
  uint32_t shapeFlag;
  uint32_t visited, counted;
};

inline void hvqBgRegion::Reset() {
  size = 0;
  index = 0xffff;
  runs.clear();
  lineDist = 0x4000;
  alpha = -16384;
  sum[0] = sum[1] = sum[2] = 0;
  mean[0] = mean[1] = mean[2] = 0;
  lumaDif = chromaDif = 0;
  shadow = 0;
  bgLast = 0;
  hue = chroma = bright = relChroma = 0;
  colFirst = 0x4000;
  colLast = -1;
  rowFirst = 0x4000;
  rowLast = -1;
  root = nullptr;
  hueTol = 0;
  lumaPrev = lumaNext = chromaPrev = chromaNext = huePrev = hueNext = weightPrev = weightNext = nullptr;
  devPrev = devNext = nullptr;
  hueDev = 0;
  diff[0] = diff[1] = diff[2] = 0;
  diffSq = 0;
  diffLen = diffHue = diffAngle = 0;
  weight = 0;
  chromaLevel = relLevel = 255;
  levelNode = contactFlags = 0;
  shapeFlag = 0;
  visited = counted = 0;
}

// Hue terms of mode A: the circular distance of two hues (at most 180; a grey hue of 360 folds
// like any other) and the side of a hue relative to a reference hue (0 above, 1 below).
inline int BgHueDistance(int a, int b) {
  int d = a - b;
  if (d < 0) d = -d;
  return d > 180 ? 360 - d : d;
}
inline int BgHueSide(int a, int ref) {
  const int d = a - ref;
  const int ad = d < 0 ? -d : d;
  return ((d < 0) != (ad > 180)) ? 1 : 0;
}

// A group of like neighbouring regions in mode A's classification: a reusable record in the
// blend step, one record per group in the level and off-window steps.
struct hvqBgRegionGroup {
  hvqBgRegionGroup() {
    bgContacts.reserve(8);
    fgContacts.reserve(8);
    members.reserve(8);
    Reset();
  }
  // Empties the vectors (keeping their storage) and clears every number and link.
  void Reset() {
    bgContacts.clear();
    fgContacts.clear();
    members.clear();
    memberHead = memberTail = nullptr;
    bgContactSize = fgContactSize = memberSize = 0;
    small = 0;
    flags = 0;
    meanChroma = meanHue = meanBright = offMeanChroma = 0;
    prev = next = nullptr;
  }

  std::vector<hvqBgRegion*> bgContacts;
  std::vector<hvqBgRegion*> fgContacts;
  std::vector<hvqBgRegion*> members;
  hvqBgRegion *memberHead, *memberTail;
  uint32_t bgContactSize, fgContactSize;
  uint32_t memberSize;
  int32_t small;
  uint8_t flags;
  int32_t meanChroma;
  int32_t meanHue, meanBright, offMeanChroma;
  hvqBgRegionGroup *prev, *next;
};

// Head and tail of an intrusive list (regions through one pair of their links, or groups).
template <typename T>
struct hvqBgList {
  T* head = nullptr;
  T* tail = nullptr;
};

// An intrusive doubly linked list through the links Prev and Next of its items.
template <typename T, T* T::*Prev, T* T::*Next>
struct hvqBgLinks {
  // Links x in front of `at` (at the tail when `at` is null).
  static void InsertBefore(hvqBgList<T>* list, T* at, T* x) {
    x->*Next = at;
    if (at == nullptr) {
      x->*Prev = list->tail;
      if (list->tail != nullptr) list->tail->*Next = x; else list->head = x;
      list->tail = x;
      return;
    }
    x->*Prev = at->*Prev;
    if (at->*Prev != nullptr) (at->*Prev)->*Next = x; else list->head = x;
    at->*Prev = x;
  }
  // Inserts x before the first item for which before(item) holds.
  template <typename F>
  static void Insert(hvqBgList<T>* list, T* x, F before) {
    T* at = list->head;
    while (at != nullptr && !before(at)) at = at->*Next;
    InsertBefore(list, at, x);
  }
  static void Remove(hvqBgList<T>* list, T* x) {
    if (x->*Prev != nullptr) (x->*Prev)->*Next = x->*Next; else if (list->head == x) list->head = x->*Next;
    if (x->*Next != nullptr) (x->*Next)->*Prev = x->*Prev; else if (list->tail == x) list->tail = x->*Prev;
    x->*Prev = nullptr;
    x->*Next = nullptr;
  }
};

using hvqBgRegionList = hvqBgList<hvqBgRegion>;
using hvqBgLumaLinks = hvqBgLinks<hvqBgRegion, &hvqBgRegion::lumaPrev, &hvqBgRegion::lumaNext>;
using hvqBgChromaLinks = hvqBgLinks<hvqBgRegion, &hvqBgRegion::chromaPrev, &hvqBgRegion::chromaNext>;
using hvqBgHueLinks = hvqBgLinks<hvqBgRegion, &hvqBgRegion::huePrev, &hvqBgRegion::hueNext>;
using hvqBgWeightLinks = hvqBgLinks<hvqBgRegion, &hvqBgRegion::weightPrev, &hvqBgRegion::weightNext>;
using hvqBgDevLinks = hvqBgLinks<hvqBgRegion, &hvqBgRegion::devPrev, &hvqBgRegion::devNext>;
using hvqBgGroupLinks = hvqBgLinks<hvqBgRegionGroup, &hvqBgRegionGroup::prev, &hvqBgRegionGroup::next>;

// The sorted insertions of mode A's working lists.
// Chroma list: ascending chroma, then ascending brightness; new before equal.
inline void BgInsertByChroma(hvqBgRegionList* list, hvqBgRegion* r) {
  hvqBgChromaLinks::Insert(list, r, [r](const hvqBgRegion* x) {
    return x->chroma > r->chroma || (x->chroma == r->chroma && x->bright >= r->bright);
  });
}
// Brightness list: ascending brightness, then descending chroma; new before equal.
inline void BgInsertByBrightness(hvqBgRegionList* list, hvqBgRegion* r) {
  hvqBgLumaLinks::Insert(list, r, [r](const hvqBgRegion* x) {
    return x->bright > r->bright || (x->bright == r->bright && x->chroma <= r->chroma);
  });
}
inline void BgInsertByHue(hvqBgRegionList* list, hvqBgRegion* r) {
  hvqBgHueLinks::Insert(list, r, [r](const hvqBgRegion* x) { return x->hue >= r->hue; });
}
// Weight list: descending weight; new before equal.
inline void BgInsertByWeight(hvqBgRegionList* list, hvqBgRegion* r) {
  hvqBgWeightLinks::Insert(list, r, [r](const hvqBgRegion* x) { return x->weight <= r->weight; });
}
// Deviation list: ascending hue deviation (bits 0..13); new before equal.
inline void BgInsertByDeviation(hvqBgRegionList* list, hvqBgRegion* r) {
  hvqBgDevLinks::Insert(list, r, [r](const hvqBgRegion* x) { return (x->hueDev & 0x3fff) >= (r->hueDev & 0x3fff); });
}
// Group list: descending member size; new after equal.
inline void BgInsertGroup(hvqBgList<hvqBgRegionGroup>* list, hvqBgRegionGroup* g) {
  hvqBgGroupLinks::Insert(list, g, [g](const hvqBgRegionGroup* x) { return x->memberSize < g->memberSize; });
}

// The regions decided so far by the level step: the most chromatic foreground and the least
// chromatic background region.
struct hvqBgBest {
  hvqBgRegion* fg = nullptr;
  hvqBgRegion* bg = nullptr;
};

// Chroma thresholds of the off-window group decisions.
struct hvqBgOffThresholds {
  int32_t c, d, e, f, g;
};

// A foreground colour cluster of mode B: colours that clearly differ from the background,
// merged while they stay within c2 <= 110 and |L| <= 48 of each other.
struct hvqBgColorCluster {
  uint32_t blocks;
  uint32_t sum[3];
  uint8_t mean[3];
  uint8_t source;  // 0 made from a region colour, 1 from a busy block's sample
  uint8_t blend;   // lies between the background colour and another cluster
  int16_t dif[3];  // mean minus the background region's mean
  int32_t difSq;
  int32_t lineDist;  // smallest line distance so far (0x40000000 at creation)
  int32_t lineCross;  // squared halved cross product at that line, saturated to 32 bits
  int32_t lineDot;
  int32_t linePartner;
};

}  // namespace ns_vpp

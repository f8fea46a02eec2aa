// Mode A decisions on the regions the seeds and the growth left undecided: inside the hue window
// by chroma level, by groups of like neighbours and by the largest chroma gap of the middle
// band; outside it by groups judged on their hue distance, chroma and brightness against the
// refreshed background colour and on the kind of neighbours they touch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

// A separate code for each of the two grouping steps, so the returned result tells whether memory
// ran out inside or outside the hue window.
constexpr hvq::Result kBglGroupAlloc = static_cast<hvq::Result>(0xe33effee);
constexpr hvq::Result kBgoGroupAlloc = static_cast<hvq::Result>(0xd37cffee);

// Besides setting the class, keeps the marked region of least chroma in best->bg. Callers fold
// that chroma into their bound j, so each mark can lower the level from which a region counts as
// background.
inline void BglMarkBg(hvqBgRegion* r, hvqBgBest* best) {
  r->cls = kBgClassBackground;
  if (best->bg == nullptr || r->chroma < best->bg->chroma) best->bg = r;
}

// Mirror of BglMarkBg: best->fg holds the marked region of greatest chroma, which callers use to
// raise their bound h.
inline void BglMarkFg(hvqBgRegion* r, hvqBgBest* best) {
  r->cls = kBgClassForeground;
  if (best->fg == nullptr || r->chroma > best->fg->chroma) best->fg = r;
}

inline int BglShaped(const hvqBgRegion* r) { return r->shapeFlag != 0 ? 1 : 0; }

// Walks a chroma-linked list from `from` towards higher (up) or lower chroma: a region for which
// stop(region) holds is skipped when shape-flagged and ends the walk otherwise; every other
// region is marked.
template <typename Stop, typename Mark>
void BglWalk(hvqBgRegion* from, bool up, Stop stop, Mark mark) {
  // The next link is read after mark(x) has run, so a mark function must leave the chroma links
  // alone. A null start marks nothing.
  for (hvqBgRegion* x = from; x != nullptr; x = up ? x->chromaNext : x->chromaPrev) {
    if (stop(x)) {
      if (x->shapeFlag != 0) continue;
      return;
    }
    mark(x);
  }
}

inline int BglMax(int a, int b) { return a > b ? a : b; }
inline int BglMin(int a, int b) { return a < b ? a : b; }

}  // namespace

// ---- chroma levels inside the hue window ----

hvq::Result hvqCBackgroundExtraction::DecideChromaLevels(hvqBgRegionList* chroma, uint32_t count) {
  // Without a background record Cbg lies above every chroma; 65535 does so as well as 2^30 and
  // keeps the thresholds that double it inside 32 bits.
  int cfg = 0, cbg = 65535;
  for (int b = 0; b < 3; ++b) {
    // cfg becomes the highest chroma among the three foreground records and cbg the lowest among
    // the background ones. An empty record leaves the starting value untouched.
    if (m_pFgBandMostChroma[b] != nullptr) cfg = BglMax(cfg, m_pFgBandMostChroma[b]->chroma);
    if (m_pBandLeastChroma[b] != nullptr) cbg = BglMin(cbg, m_pBandLeastChroma[b]->chroma);
  }
  // The floor of 23 keeps the levels apart when the background is almost grey: low_c is then 8,
  // high_c 15 and tiny_c 3. With a background chroma of 90 they are 30, 60 and 11.
  const int cref = BglMax(m_iBgChroma, 23);
  const int low_c = (cref + 1) / 3, high_c = cref - low_c;
  const int low_r = (m_iBgRelChroma + 1) / 3, high_r = (2 * m_iBgRelChroma + 1) / 3;
  const int tiny_c = (cref + 4) >> 3;
  hvqBgBest best;
  std::vector<hvqBgRegion*> levels;
  try {
    levels.reserve(count);
  } catch (...) {
    // Grows as it goes.
  }
  int64_t all_size = 0, all_cs = 0, level_cs = 0, band_size[3] = {};
  for (hvqBgRegion* r = chroma->head; r != nullptr; r = r->chromaNext) {
    const int c = r->chroma, rc = r->relChroma;
    const int64_t s = r->size;
    // The level codes double as class values: they are copied straight into cls below when the
    // middle band turns out empty, so they cannot be renumbered on their own.
    r->chromaLevel = static_cast<uint8_t>(c < low_c ? 1 : (c > high_c ? 0 : 3));
    const int band = c < low_c ? 0 : (c > high_c ? 2 : 1);
    r->relLevel = static_cast<uint8_t>(rc < low_r ? 1 : (rc > high_r ? 0 : 3));
    all_size += s;
    all_cs += c * s;
    // The order of the tests matters. A region at or above cref becomes background even if
    // shape-flagged, and a region high in both levels does so even when its chroma is not above
    // cfg, because the foreground test comes second.
    if (c >= cref || (r->shapeFlag == 0 && r->chromaLevel == 0 && r->relLevel == 0)) {
      BglMarkBg(r, &best);
    } else if (c <= cfg) {
      BglMarkFg(r, &best);
    } else if (r->shapeFlag == 0 && (c < tiny_c || (r->chromaLevel == 1 && r->relLevel == 1 && c <= 10))) {
      BglMarkFg(r, &best);
    } else {
      levels.push_back(r);
      level_cs += c * s;
      band_size[band] += s;
      // levelNode says that the region belongs to the vector. visited == 1 says that it still
      // waits for a group, and GroupLevelRegions clears it on joining.
      r->levelNode = 1;
      r->visited = 1;
    }
  }
  hvq::Result rc = 0;
  if (band_size[1] == 0) {
    // No undecided region lies in the middle band, so the level alone decides. This rewrites the
    // class of the whole list, including regions marked in the loop above.
    for (hvqBgRegion* r = chroma->head; r != nullptr; r = r->chromaNext) r->cls = r->chromaLevel;
  } else {
    hvqBgList<hvqBgRegionGroup> lists[4];
    rc = GroupLevelRegions(levels, lists);
    if (rc == 0) {
      const int64_t l = band_size[0] + band_size[1] + band_size[2];
      // Size-weighted means rounded to nearest: e covers the still undecided regions, f the whole
      // list. Both are compared below with the points that divide h to j into thirds.
      const int64_t e = (level_cs + l / 2) / Divisor(l, "level sizes");
      const int64_t f = (all_cs + all_size / 2) / Divisor(all_size, "level list sizes");
      int h = cfg, j = cbg;
      if (best.fg != nullptr) h = BglMax(h, best.fg->chroma);
      if (best.bg != nullptr) j = BglMin(j, best.bg->chroma);
      // With h = 20 and j = 80, k is 60 and lw is 40. Means e = 65, f = 45 give mode 0, leaning to
      // background; e = 30, f = 50 give mode 1, leaning to foreground; e = f = 50 give mode 3.
      const int64_t k = (h + 2 * int64_t{j} + 1) / 3, lw = (j + 2 * int64_t{h} + 1) / 3;
      int mode;
      if ((e > k && f >= lw) || (e >= lw && f > k)) {
        mode = 0;
      } else if (e < lw && f <= k) {
        mode = 1;
      } else {
        mode = (e > k || f >= lw) ? 3 : 1;
      }
      DecideGroups(lists, mode, cfg, cbg, &best);
      // The group decisions may have marked regions that tighten both bounds, so h and j are
      // brought up to date before the remaining band is split.
      if (best.fg != nullptr) h = BglMax(h, best.fg->chroma);
      if (best.bg != nullptr) j = BglMin(j, best.bg->chroma);
      SplitLevelBand(levels, h, j, &best);
    }
    // Also reached after a failed grouping, which has already freed the lists, so FreeGroups has
    // to accept lists it has emptied before.
    FreeGroups(lists);
  }
  // Runs on the failure path too, where regions not yet grouped still carry visited == 1. Left
  // set, the marks would be mistaken for those of a later grouping.
  for (hvqBgRegion* r : levels) {
    r->visited = 0;
    r->levelNode = 0;
  }
  return rc;
}

hvq::Result hvqCBackgroundExtraction::GroupLevelRegions(const std::vector<hvqBgRegion*>& levels,
                                                        hvqBgList<hvqBgRegionGroup> lists[4]) {
  // Neighbours count as alike within a third of the background's brightness spread, at least 32,
  // and a third of its chroma, at least 8 through the floor of 23.
  const int tb = BglMax(32, (m_iBgHighSpread - m_iBgLowSpread + 2) / 3);
  const int tc = (BglMax(m_iBgChroma, 23) + 1) / 3;
  // The level regions left the chroma list's order in the level vector; their chroma links are
  // reused for the members' chroma lists, so the old list is simply dropped here.
  for (hvqBgRegion* r : levels) r->chromaPrev = r->chromaNext = nullptr;
  for (hvqBgRegion* first : levels) {
    if (first->visited != 1) continue;
    hvqBgRegionGroup* g = NewGroup();
    if (g == nullptr) {
      FreeGroups(lists);
      return kBglGroupAlloc;
    }
    int64_t cs = 0;
    uint32_t largest = 0;
    bool all_shaped = true;
    hvqBgList<hvqBgRegion> members;
    // Clearing visited here is what stops a region from joining twice. The members vector keeps
    // the order of discovery, while the separate chroma list gives the decision steps their walk
    // from least to greatest chroma.
    const auto join = [&](hvqBgRegion* r) {
      g->members.push_back(r);
      BgInsertByChroma(&members, r);
      g->memberSize += r->size;
      r->visited = 0;
      cs += int64_t{r->chroma} * r->size;
      largest = std::max(largest, r->size);
      all_shaped = all_shaped && r->shapeFlag != 0;
    };
    join(first);
    // The members vector serves as the queue of a flood fill: join appends to it while the loop
    // runs, so it is walked by index, since an iterator would not survive a reallocation.
    for (size_t i = 0; i < g->members.size(); ++i) {
      hvqBgRegion* p = g->members[i];
      uint8_t flags = 0;
      for (hvqBgRegion* o : p->neighbours) {
        const bool near = std::abs(o->bright - p->bright) < tb && std::abs(o->chroma - p->chroma) < tc;
        if (o->cls == kBgClassBackground) {
          // For decided regions visited only means "already listed as a contact of this group".
          // The class is tested first, so this use does not clash with the waiting mark of
          // undecided level regions.
          if (near && o->visited == 0) {
            o->visited = 1;
            g->bgContacts.push_back(o);
          }
          // Contact bits: 0x01 like background, 0x40 unlike background, 0x02 like foreground, 0x80
          // unlike foreground, 0x20 like and 0x08 unlike undecided regions outside the vector,
          // 0x10 the other classes. The masks of the decision steps select from these, for example
          // 0xbe is everything but the two background bits.
          flags |= near ? 0x01 : 0x40;
        } else if (o->cls == kBgClassForeground) {
          const bool near2 = near && BgHueDistance(o->hue, p->hue) <= 15;
          if (near2 && o->visited == 0) {
            o->visited = 1;
            g->fgContacts.push_back(o);
          }
          flags |= near2 ? 0x02 : 0x80;
        } else if (o->cls == kBgClassUndecided) {
          if (o->levelNode != 0) {
            // A level region that is not alike leaves no flag at all; it will form or join another
            // group.
            if (near && o->visited == 1) join(o);
          } else {
            flags |= (near && BgHueDistance(o->hue, p->hue) <= 15) ? 0x20 : 0x08;
          }
        } else {
          flags |= 0x10;
        }
      }
      // Each member keeps its own contacts for the skip rules of the walks, while the group
      // collects the union. Members with 0x01 and 0x42 make a group with 0x43, which goes to list
      // 3.
      p->contactFlags = flags;
      g->flags |= flags;
    }
    // Releases the contacts so that the next group touching the same regions can list them again.
    for (hvqBgRegion* c : g->bgContacts) c->visited = 0;
    for (hvqBgRegion* c : g->fgContacts) c->visited = 0;
    g->memberHead = members.head;
    g->memberTail = members.tail;
    // Small needs every member shape-flagged. Five such regions of size 4 are small despite a
    // total of 20, because none exceeds 4; a single one of size 9 is not.
    g->small = (all_shaped && (g->memberSize <= 8 || largest <= 4)) ? 1 : 0;
    const uint32_t n = static_cast<uint32_t>(Divisor(g->memberSize, "group size"));
    g->meanChroma = static_cast<int32_t>((cs + n / 2) / n);
    BgInsertGroup(&lists[g->flags & 3], g);
  }
  return 0;
}

// Last pass over the level regions, after the groups. Classes given by a group are overwritten at
// or beyond the two bounds, and between them wherever a clear chroma gap is found; otherwise they
// stand.
void hvqCBackgroundExtraction::SplitLevelBand(const std::vector<hvqBgRegion*>& levels, int h, int j, hvqBgBest* best) {
  // Lifts the lower bound to within 100 of the background chroma: with a background of 160 and h =
  // 20, everything up to 60 becomes foreground.
  const int c0 = BglMax(m_iBgChroma - 100, h);
  // This destroys the groups' member chroma lists, which share these links. From here on no group
  // may be walked by memberHead or memberTail.
  for (hvqBgRegion* r : levels) r->chromaPrev = r->chromaNext = nullptr;
  hvqBgRegionList band;
  int64_t cs = 0, size = 0;
  for (hvqBgRegion* r : levels) {
    if (r->chroma >= j) {
      r->cls = kBgClassBackground;
    } else if (r->chroma <= c0) {
      r->cls = kBgClassForeground;
    } else {
      // The vector still has the chroma list's ascending order, so adding the regions in turn
      // keeps the band sorted. The choice of lo and hi below depends on that.
      hvqBgChromaLinks::InsertBefore(&band, nullptr, r);
      cs += int64_t{r->chroma} * r->size;
      size += r->size;
    }
  }
  const auto clear = [&]() {
    for (hvqBgRegion* r = band.head; r != nullptr;) {
      hvqBgRegion* next = r->chromaNext;
      r->chromaPrev = r->chromaNext = nullptr;
      r = next;
    }
  };
  // Bounds at most 15 apart leave too little room for a meaningful split, so the band keeps the
  // classes it has.
  if (j - c0 <= 15 || band.head == nullptr) {
    clear();
    return;
  }
  hvqBgRegion *lo = band.head, *hi = band.tail;
  const int f = (c0 + j + 1) >> 1;
  // Marks from `from` upwards background after the shape-flagged regions touching a near
  // foreground at its start; from `from` downwards foreground after those touching a near
  // background.
  const auto bg_up = [&](hvqBgRegion* from) {
    hvqBgRegion* x = from;
    while (x != nullptr && x->shapeFlag != 0 && (x->contactFlags & 0x02) != 0) x = x->chromaNext;
    for (; x != nullptr; x = x->chromaNext) BglMarkBg(x, best);
  };
  const auto fg_down = [&](hvqBgRegion* from) {
    hvqBgRegion* x = from;
    while (x != nullptr && x->shapeFlag != 0 && (x->contactFlags & 0x01) != 0) x = x->chromaPrev;
    for (; x != nullptr; x = x->chromaPrev) BglMarkFg(x, best);
  };
  if (lo->chroma > f && hi->chroma > (c0 + 2 * j + 1) / 3) {
    // The band sits wholly above the midpoint and reaches the upper third. With c0 = 20 and j = 80
    // that is lo above 50 and hi above 60; the opposite case below asks for lo under 40 and hi
    // under 50.
    bg_up(lo);
  } else if (lo->chroma < (j + 2 * c0 + 1) / 3 && hi->chroma < f) {
    fg_down(hi);
  } else if (22 * size < cs) {
    // Reached when the band's weighted mean chroma exceeds 22. Going down, a is the first region
    // below a gap worth half its distance to c0, b the last below a gap worth half the distance
    // from j. With c0 = 20, j = 80 and chromas 70, 66, 40, 36 both land on 40, so 66 and 70 become
    // background, 40 and 36 foreground.
    hvqBgRegion *a = nullptr, *b = hi;
    int prev = j, cx = hi->chroma;
    for (hvqBgRegion* x = hi; x != nullptr; x = x->chromaPrev) {
      cx = x->chroma;
      if (prev - cx > 4) {
        if (a == nullptr && 2 * (prev - cx) >= cx - c0) a = x;
        if (2 * (prev - cx) >= j - prev) b = x;
      }
      prev = cx;
    }
    // The space between the lowest band region and c0 can itself be the decisive gap. The band
    // then belongs to the upper side: background is marked from above a, or from lo without one,
    // and no foreground is marked.
    const bool tail = cx - c0 > 4 && 2 * (cx - c0) >= j - cx;
    if ((a != nullptr && a->chroma >= b->chroma) || tail) {
      bg_up(a != nullptr ? a->chromaNext : lo);
      if (!tail) fg_down(b);
    }
  }
  clear();
}

// ---- group decisions inside the hue window ----

void hvqCBackgroundExtraction::DecideGroups(hvqBgList<hvqBgRegionGroup> lists[4], int mode, int cfg, int cbg,
                                            hvqBgBest* best) {
  int h = cfg, j = cbg;
  // h can only rise and j only fall. The bounds are refreshed between passes and not within one,
  // so the groups of one pass are judged against the same values.
  const auto refresh = [&]() {
    if (best->fg != nullptr) h = BglMax(h, best->fg->chroma);
    if (best->bg != nullptr) j = BglMin(j, best->bg->chroma);
  };
  refresh();
  const auto split_near_bg = [&]() {
    for (hvqBgRegionGroup* g = lists[1].head; g != nullptr; g = g->next) {
      // TryGroupBackground marks a whole group or nothing, so the class of one member tells
      // whether the group is already settled.
      if (g->memberHead->cls == kBgClassBackground) continue;
      if (g->meanChroma < (j + 2 * h + 2) / 3) {
        SplitGroupMixed(g, h, j, mode, best);
      } else {
        SplitGroupHigh(g, h, j, mode, best);
      }
    }
    refresh();
  };
  // 1. Touching near background only.
  for (hvqBgRegionGroup* g = lists[1].head; g != nullptr; g = g->next) TryGroupBackground(g, h, j, mode, best);
  if (best->bg != nullptr) j = BglMin(j, best->bg->chroma);
  // Order follows the leaning. In mode 0 the near-background groups are split first and their
  // lower j reaches the foreground tests; in mode 1 the near-foreground groups are split first and
  // raise h for the others.
  if (mode == 0) split_near_bg();
  // 2. Touching near foreground only.
  for (hvqBgRegionGroup* g = lists[2].head; g != nullptr; g = g->next) TryGroupForeground(g, h, j, mode, best);
  if (best->fg != nullptr) h = BglMax(h, best->fg->chroma);
  if (mode == 1) {
    for (hvqBgRegionGroup* g = lists[2].head; g != nullptr; g = g->next) {
      if (g->memberTail->cls == kBgClassForeground) continue;
      if (g->memberTail->chroma < j) {
        SplitGroupLow(g, h, j, mode, best);
      } else {
        SplitGroupMixed(g, h, j, mode, best);
      }
    }
    refresh();
  }
  // 3. and 4.
  if (mode != 0) split_near_bg();
  if (mode != 1) {
    for (hvqBgRegionGroup* g = lists[2].head; g != nullptr; g = g->next) {
      if (g->memberTail->cls == kBgClassForeground) continue;
      if (g->memberTail->chroma < j) {
        // With h = 20 and j = 80 a group below j is treated as mixed from a mean of 60, in mode 0
        // already from 50. Lower means go to the foreground split.
        if (g->meanChroma >= (h + 2 * j + 1) / 3 || (mode == 0 && g->meanChroma >= (j + h + 1) >> 1)) {
          SplitGroupMixed(g, h, j, mode, best);
        } else {
          SplitGroupLow(g, h, j, mode, best);
        }
      } else {
        SplitGroupMixed(g, h, j, mode, best);
      }
    }
    refresh();
  }
  // 5. Touching both, then neither.
  for (hvqBgRegionGroup* g = lists[3].head; g != nullptr; g = g->next) SplitGroupMixed(g, h, j, mode, best);
  // Groups touching neither side come last, so that they are judged with the bounds left by all
  // the groups that had evidence from a neighbour.
  refresh();
  for (hvqBgRegionGroup* g = lists[0].head; g != nullptr; g = g->next) SplitGroupMixed(g, h, j, mode, best);
}

void hvqCBackgroundExtraction::TryGroupBackground(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best) {
  // The head has the least chroma, so a limit met by it is met by the whole group. A group with no
  // contacts but background skips the limits and is taken whole.
  const int c = g->memberHead->chroma;
  bool mark = true;
  if ((g->flags & 0xbe) != 0) {
    if (g->meanChroma <= (h + 2 * j + 1) / 3) return;
    // With h = 20 and j = 80 the mean must already exceed 60; then the least chroma must exceed 40
    // in mode 0, or 50 for a group that is not small. The floor of 22 keeps near-grey groups out.
    mark = (mode == 0 && c > BglMax((j + 2 * h + 2) / 3, 22)) || (g->small == 0 && c > BglMax((h + j + 1) >> 1, 22));
  }
  if (!mark) return;
  for (hvqBgRegion* r : g->members) BglMarkBg(r, best);
}

void hvqCBackgroundExtraction::TryGroupForeground(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best) {
  const int c = g->memberTail->chroma;
  // The tail has the greatest chroma. One member above half the background chroma is enough to
  // keep the group from being taken whole as foreground.
  if (c > (m_iBgChroma + 1) >> 1) return;
  const int a = (j + 2 * h + 2) / 3;
  bool mark;
  // Mode 1 is the lenient case: contacts with foreground alone suffice, or with h = 20 and j = 80
  // a mean under 40 and a greatest chroma under 60. The other branch wants a group that is not
  // small and no member above 50.
  if (mode == 1 && ((g->flags & 0x7d) == 0 || (g->meanChroma < a && c < (h + 2 * j + 1) / 3))) {
    mark = true;
  } else {
    mark = g->small == 0 && g->meanChroma < a && c <= (h + j + 1) >> 1;
  }
  if (!mark) return;
  for (hvqBgRegion* r : g->members) BglMarkFg(r, best);
}

// Looks for the chroma gap that separates the group's upper part, then marks background from the
// greatest chroma down to it. Members below the resulting threshold stay undecided unless the gap
// also supports foreground marks.
void hvqCBackgroundExtraction::SplitGroupHigh(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best) {
  int e = (j + 2 * h + 2) / 3;
  const int f = (h + j + 1) >> 1, gb = m_iBgChroma - 70, hf = h + 5;
  hvqBgRegion *cut = nullptr, *bst = nullptr;
  const auto mark_bg = [best](hvqBgRegion* x) { BglMarkBg(x, best); };
  const auto mark_fg = [best](hvqBgRegion* x) { BglMarkFg(x, best); };
  // 1. The largest chroma gap above H.
  if (g->memberHead->chroma < e) {
    hvqBgRegion* x = g->memberHead;
    while (x != nullptr && x->chroma <= h) x = x->chromaNext;
    if (x == nullptr) {
      for (hvqBgRegion* r = g->memberHead; r != nullptr; r = r->chromaNext) BglMarkFg(r, best);
      return;
    }
    // The search starts with the gap between h and the first member above it. With h = 20, f = 50
    // and chromas 24, 36, 48, 55 the gaps of 12 tie: bst stays at 36, the first, while cut moves
    // up to 48. s is the last gap worth half the distance from h, here also 48.
    int step = x->chroma - h;
    bst = cut = x;
    hvqBgRegion* s = nullptr;
    for (hvqBgRegion* cur = x; cur->chroma < f && cur->chromaNext != nullptr; cur = cur->chromaNext) {
      hvqBgRegion* next = cur->chromaNext;
      const int diff = next->chroma - cur->chroma;
      if (diff >= step) {
        cut = next;
        if (diff > step) {
          bst = next;
          step = diff;
        }
      }
      if (2 * diff >= cur->chroma - h) s = next;
    }
    // A gap under 5 is no real separation, and the thresholds below then work without a cut.
    if (step < 5) {
      cut = bst = nullptr;
    } else if (s != nullptr && s->chroma > cut->chroma) {
      cut = s;
    }
  }
  if ((g->flags & 0xae) != 0) {
    // 2. With contacts other than near background and regions of class 2 or 4.
    if (g->small != 0) return;
    // With a clearly high mean the cut may only raise e, and no further than the midpoint.
    // Otherwise the cut replaces e, even downwards, and a floor of 23 applies.
    const bool first = mode != 1 && (m_iBgChroma + 2 * j - 69) / 3 < g->meanChroma && e < g->meanChroma;
    int t;
    if (first) {
      if (cut != nullptr) e = BglMax(e, BglMin(cut->chroma, f));
      t = BglMax(BglMax(gb, hf), e);
    } else {
      if (cut != nullptr) e = cut->chroma;
      t = BglMax(BglMax(gb, hf), BglMax(e, 23));
    }
    BglWalk(
        g->memberTail, false,
        [&](const hvqBgRegion* x) {
          // BglWalk skips a shape-flagged region that meets this test and goes on, so the walk
          // ends only at an unflagged region below t.
          const bool shaped = x->shapeFlag != 0;
          return x->chroma < t || (shaped && x->chroma < 23) ||
                 (first && shaped && (x->contactFlags & 0xbe) != 0 && mode != 0) ||
                 (!first && shaped && (x->contactFlags & 0xae) != 0);
        },
        mark_bg);
    if (bst != nullptr && bst->chromaPrev != nullptr) {
      // best->bg is read again because the walk just done may have lowered it. With jb = 50 and h
      // = 20 foreground reaches up to 30, but never past the last member below the gap.
      const int jb = best->bg != nullptr ? BglMin(j, best->bg->chroma) : j;
      const int q = BglMin((jb + 2 * h + 1) / 3, bst->chromaPrev->chroma);
      for (hvqBgRegion* x = g->memberHead; x != nullptr && x->chroma <= q; x = x->chromaNext) {
        if ((x->contactFlags & 0x01) == 0 || x->shapeFlag == 0) mark_fg(x);
      }
    }
    return;
  }
  // 3. Touching only near background (and regions of class 2 or 4).
  if (cut != nullptr && f < g->meanChroma && mode != 1) cut = bst;
  // The cut can lower the threshold to the gap but is capped at the midpoint. Without a gap, h + 5
  // takes its place.
  const int f2 = cut != nullptr ? BglMin(f, cut->chroma) : hf;
  const int t = BglMax(BglMax(gb, hf), f2);
  BglWalk(
      g->memberTail, false,
      [&](const hvqBgRegion* x) {
        const bool shaped = x->shapeFlag != 0;
        return x->chroma < t || (shaped && x->chroma < 23) || (shaped && (x->contactFlags & 0xbe) != 0 && mode != 0);
      },
      mark_bg);
}

// Counterpart of SplitGroupHigh: searches for the gap downwards from j and marks foreground from
// the least chroma upwards. The margin of 5 under j holds whatever the gap says.
void hvqCBackgroundExtraction::SplitGroupLow(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best) {
  const int d = j - 5;
  int e = d;
  if (g->memberTail->chroma > (h + 2 * j + 1) / 3) {
    hvqBgRegion* x = g->memberTail;
    while (x != nullptr && x->chroma >= j) x = x->chromaPrev;
    if (x == nullptr) {
      for (hvqBgRegion* r = g->memberHead; r != nullptr; r = r->chromaNext) BglMarkBg(r, best);
      return;
    }
    e = (h + j + 1) >> 1;
    int step = j - x->chroma;
    // With h = 20, j = 80 and chromas 45, 52, 64, 74 the first gap is 6, from j to 74. The wider
    // ones of 10 and 12 follow, so cut and bst end at 52. That exceeds the midpoint of 50, so e
    // becomes 52.
    hvqBgRegion *cut = x, *bst = x, *s = nullptr;
    for (hvqBgRegion* cur = x; cur->chroma > e && cur->chromaPrev != nullptr; cur = cur->chromaPrev) {
      hvqBgRegion* lower = cur->chromaPrev;
      const int diff = cur->chroma - lower->chroma;
      if (diff >= step) {
        cut = lower;
        if (diff > step) {
          bst = lower;
          step = diff;
        }
      }
      if (2 * diff >= j - cur->chroma) s = lower;
    }
    if (step > 4) {
      if (s != nullptr && s->chroma > bst->chroma) bst = s;
      // Tied gaps move cut down but not bst, so bst is never the lower one. Choosing it for a low
      // mean lets foreground reach higher, except in mode 0.
      if (g->meanChroma < e && mode != 0) cut = bst;
      e = BglMax(e, cut->chroma);
    } else {
      e = d;
    }
  }
  // Two ceilings apply to the walk: half the background chroma for every member, and limit for
  // those above h. Members up to h are held back by the first alone, whatever they touch.
  const int half = (m_iBgChroma + 1) >> 1, limit = BglMin(e, d);
  BglWalk(
      g->memberHead, true,
      [&](const hvqBgRegion* x) {
        return x->chroma > half ||
               (x->chroma > h && ((x->shapeFlag != 0 && (x->contactFlags & 0x01) != 0) || x->chroma >= limit));
      },
      [best](hvqBgRegion* x) { BglMarkFg(x, best); });
}

// Hands the group to the high or the low split when its mean is clear, and otherwise marks from
// one end itself. What it leaves undecided is settled later by SplitLevelBand or keeps its class.
void hvqCBackgroundExtraction::SplitGroupMixed(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best) {
  const int d = g->memberTail->chroma, e = g->memberHead->chroma, gm = g->meanChroma, f = m_iBgChroma;
  const bool wide = (f + 2 * j - 69) / 3 >= gm;
  // The lower third, middle and upper third of h to j: for h = 20 and j = 80, hh is 40, mid 50 and
  // r 60. The mean gm is placed against them step by step.
  const int r = (h + 2 * j + 1) / 3, hh = (j + 2 * h + 2) / 3, mid = (h + j + 1) >> 1;
  const auto mark_bg = [best](hvqBgRegion* x) { BglMarkBg(x, best); };
  const auto mark_fg = [best](hvqBgRegion* x) { BglMarkFg(x, best); };
  if (!wide && r < gm) {
    SplitGroupHigh(g, h, j, mode, best);
    return;
  }
  if (gm < hh) {
    SplitGroupLow(g, h, j, mode, best);
    return;
  }
  // l is the least chroma a group must exceed to go to the high split, m the greatest one it must
  // stay under for the low split. For the bounds 20 and 80 they are 50 and 60 in mode 1, 50 and 50
  // in mode 3, 40 and 50 in mode 0.
  int l, m;
  if (mode == 1) {
    l = mid;
    m = r;
  } else if (mode == 3) {
    l = m = mid;
  } else {
    l = hh;
    m = mid;
  }
  const bool low = e < hh;
  if (gm < mid && low && d < m) {
    SplitGroupLow(g, h, j, mode, best);
    return;
  }
  if (!wide && mid < gm && r < d && l < e && j - 48 < e) {
    SplitGroupHigh(g, h, j, mode, best);
    return;
  }
  const int t = h + 5;
  if (!wide && gm >= mid && r < d && !low) {
    // This walk needs r < d and a group that is not low, and exactly that makes the test further
    // down return, so the group is not walked a second time.
    const int m2 = BglMax(BglMax(t, m), 23);
    BglWalk(
        g->memberTail, false,
        [&](const hvqBgRegion* x) {
          return x->chroma <= m2 || (x->chroma < j && x->shapeFlag != 0 &&
                                     ((x->contactFlags & 0xae) != 0 || (g->flags & 0x02) != 0));
        },
        mark_bg);
  }
  if (low) {
    if (mid >= gm || f - 70 >= gm) {
      const int hm = mode != 0 ? mid : hh;
      // With f = 90, h = 20, j = 80 and hm = 50 the foreground limit is 45: half the background
      // chroma wins over 50 and over j - 5.
      const int v = BglMin(BglMin((f + 1) >> 1, BglMax(f - 70, hm)), j - 5);
      BglWalk(
          g->memberHead, true,
          [&](const hvqBgRegion* x) {
            return x->chroma >= v || (x->chroma > h && x->shapeFlag != 0 &&
                                      ((x->contactFlags & 0x6d) != 0 || (g->flags & 0x01) != 0));
          },
          mark_fg);
    }
    return;
  }
  if (r < d || g->small != 0) return;
  if (mode == 1) {
    // For the bounds 20 and 80 a mean of 45 or more is too close to the middle for foreground
    // marks, unless it lies more than 70 below the background chroma.
    if (gm >= (hh + mid + 1) >> 1 && gm >= f - 70) return;
    const int u = BglMax(f - 70, BglMin(mid, j - 5));
    BglWalk(
        g->memberHead, true,
        [&](const hvqBgRegion* x) {
          return x->chroma >= u ||
                 (x->shapeFlag != 0 && ((x->contactFlags & 0x6d) != 0 || (g->flags & 0x01) != 0));
        },
        mark_fg);
  } else if (mode == 0 && !wide) {
    // The opposite demand for background: with the same bounds the mean must exceed 55, and the
    // walk then goes down to 50.
    if ((mid + r + 1) >> 1 >= gm) return;
    const int t2 = BglMax(BglMax(h + 5, mid), 23);
    BglWalk(
        g->memberTail, false,
        [&](const hvqBgRegion* x) {
          return x->chroma <= t2 ||
                 (x->shapeFlag != 0 && ((x->contactFlags & 0xae) != 0 || (g->flags & 0x02) != 0));
        },
        mark_bg);
  }
}

// ---- outside the hue window ----

hvq::Result hvqCBackgroundExtraction::DecideOffWindow() {
  // The calls build on each other: the refresh collects the hue list and moves the hue and spans
  // from which the limits are computed, and it sets the least chroma the filter tests. Grouping
  // needs the finished limits and the filtered list.
  hvqBgRegionList hues;
  RefreshBgStats(&hues);
  ComputeOffHueLimits();
  FilterOffWindow(&hues);
  if (hues.head == nullptr) return 0;
  hvqBgList<hvqBgRegionGroup> lists[4];
  const hvq::Result rc = GroupOffWindow(&hues, lists);
  if (rc == 0) DecideOffGroups(lists);
  FreeGroups(lists);
  // The hue list and the grouping marks end with the step.
  for (hvqBgRegion* r = hues.head; r != nullptr;) {
    hvqBgRegion* next = r->hueNext;
    r->huePrev = r->hueNext = nullptr;
    r->visited = r->counted = 0;
    r->chromaPrev = r->chromaNext = nullptr;
    r = next;
  }
  return rc;
}

void hvqCBackgroundExtraction::RefreshBgStats(hvqBgRegionList* hues) {
  // Taken before the loop, because the loop widens the spans; otherwise the result would depend on
  // the order of the regions.
  const int lim[2] = {BglMin(m_iHueLimit[0], m_iHueSpan[0] + 5), BglMin(m_iHueLimit[1], m_iHueSpan[1] + 5)};
  // Without a cut region -1 and 256 stand in, which lie outside the 8-bit range and so exclude no
  // brightness.
  const int yd = m_pDarkCutRegion != nullptr ? m_pDarkCutRegion->bright : -1;
  const int yb = m_pBrightCutRegion != nullptr ? m_pBrightCutRegion->bright : 256;
  const int h0 = m_iBgHue;
  uint64_t sum[3] = {}, n = 0;
  // If every background region is shape-flagged, or there is none, these starting values are
  // stored as the extremes. The users below then fall back on their own floors.
  int luma_max = -1, luma_min = 1024, chroma_max = -1, chroma_min = 1024;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    const int t = BgHueDistance(r->hue, h0), s = BgHueSide(r->hue, h0);
    if (r->cls == kBgClassForeground) {
      if (t <= lim[s] && yd < r->bright && r->bright < yb) {
        const int b = BandOf(r->bright);
        if (m_pFgBandMostChroma[b] == nullptr || r->chroma > m_pFgBandMostChroma[b]->chroma) m_pFgBandMostChroma[b] = r;
      }
      r->visited = r->counted = 0;
    } else if (r->cls == kBgClassBackground) {
      for (int k = 0; k < 3; ++k) sum[k] += r->sum[k];
      n += r->size;
      // Every background region widens its side of the span, but only those without a shape flag
      // count for the brightness and chroma extremes.
      m_iHueSpan[s] = BglMax(m_iHueSpan[s], t);
      if (r->shapeFlag == 0) {
        luma_max = BglMax(luma_max, r->bright);
        luma_min = BglMin(luma_min, r->bright);
        chroma_max = BglMax(chroma_max, r->chroma);
        chroma_min = BglMin(chroma_min, r->chroma);
      }
      r->visited = r->counted = 0;
    } else if (r->cls == kBgClassUndecided) {
      if (t > lim[s]) {
        BgInsertByHue(hues, r);
        // visited == 1 marks a region as waiting for a group, as in the level step. The decided
        // regions get theirs cleared because the grouping uses it for contacts.
        r->visited = 1;
      }
    }
  }
  if (n == 0) n = 1;
  uint8_t* m = m_u8AvrPureBgRgb;
  for (int k = 0; k < 3; ++k) m[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
  const int h1 = HueOf(m[0], m[1], m[2]);
  m_iBgChroma = ChromaOf(m);
  m_iBgLuma = (m[0] + m[1] + m[2] + 1) / 3;
  // The two tie rules differ on purpose of the indices: for equal channels mx is 0 and mn is 1, so
  // they never name the same channel.
  int mx = m[1] > m[0] ? 1 : 0;
  if (m[2] > m[mx]) mx = 2;
  int mn = m[1] <= m[0] ? 1 : 0;
  if (m[2] < m[mn]) mn = 2;
  // The brightness range in which the colour can be shifted evenly without a channel leaving 0 to
  // 255. An average of 40, 200, 60 has luma 100, giving 60 to 155: at 60 the lowest channel
  // reaches 0, at 155 the highest reaches 255.
  m_iBgLowSpread = m_iBgLuma - m[mn];
  m_iBgHighSpread = m_iBgLuma - m[mx] + 255;
  m_iBgRelChroma = h1 == 360 ? 0 : RelativeChroma(m, mn, mx, h1);
  // The spans follow the moved hue by its signed circular step (a move across hue 0 is a small
  // step, not one of nearly a full turn).
  int delta = h1 - h0;
  // A move from 350 to 10 gives -340, corrected to +20. Spans of 30 and 15 then become 10 and 35,
  // so that both outer edges stay where they were.
  if (delta > 180) delta -= 360;
  if (delta < -180) delta += 360;
  m_iHueSpan[0] = BglMax(0, m_iHueSpan[0] - delta);
  m_iHueSpan[1] = BglMax(0, m_iHueSpan[1] + delta);
  m_iBgHue = h1;
  m_iBgLumaMax = luma_max;
  m_iBgLumaMin = luma_min;
  m_iBgChromaMax = chroma_max;
  m_iBgChromaMin = chroma_min;
}

void hvqCBackgroundExtraction::ComputeOffHueLimits() {
  const int h = m_iBgHue, s0 = m_iHueSpan[0], s1 = m_iHueSpan[1];
  // The remainder of a negative number is negative in C++, hence the second step: -1 becomes 359.
  const auto wrap = [](int x) { return ((x % 360) + 360) % 360; };
  int w0 = 0, lo = 0, hi = 0, w_down = 0, w_up = 0, a = 0, b = 0;
  HueSector(h, &w0, &lo, &hi);
  HueSector(wrap(lo - 1), &w_down, &a, &b);
  HueSector(wrap(hi + 1), &w_up, &a, &b);
  const int d_lo = BgHueDistance(h, lo), d_hi = BgHueDistance(h, hi);
  int up, down;
  if (d_lo > 6 && d_hi > 6) {
    // Each side gets its span plus half the sector width, but reaches at most a third into the
    // next sector. With s0 = 10, w0 = 60, d_hi = 12 and w_up = 30 the choice is between 40 and 32,
    // so up is 32.
    up = BglMin(s0 + (w0 + 1) / 2, s0 + d_hi + (w_up + 2) / 3);
    down = BglMin(s1 + (w0 + 1) / 2, s1 + d_lo + (w_down + 2) / 3);
  } else {
    // Near a sector boundary each side is bounded by the sector that holds the hue 7 degrees
    // beyond h on that side.
    int w_above = 0, w_below = 0;
    HueSector(wrap(h + 7), &w_above, &a, &b);
    HueSector(wrap(h - 7), &w_below, &a, &b);
    up = s0 + BglMin(w_above / 3, w0 / 2);
    down = s1 + BglMin(w_below / 3, w0 / 2);
  }
  down = BglMax(down, m_iHueLimit[1]);
  if (IsGreenKey()) {
    // Lower bounds that shift with the hue: at 120 they are 167 upwards and 0 downwards, at 150
    // they are 127 and 40.
    up = BglMax(up, (981 - 4 * h) / 3);
    down = BglMax(down, (4 * h - 479) / 3);
  }
  m_sOffHueLimit[0] = static_cast<int16_t>(up);
  m_sOffHueLimit[1] = static_cast<int16_t>(down);
}

void hvqCBackgroundExtraction::FilterOffWindow(hvqBgRegionList* hues) {
  int cf = 0;
  for (int b = 0; b < 3; ++b) {
    if (m_pFgBandMostChroma[b] != nullptr) cf = BglMax(cf, m_pFgBandMostChroma[b]->chroma);
  }
  // When the background itself reaches below the strongest foreground chroma, that chroma
  // separates nothing. Zero switches the chroma test off, as no region lies below -5.
  if (m_iBgChromaMin < cf) cf = 0;
  const int yd = m_pDarkCutRegion != nullptr ? m_pDarkCutRegion->bright : -1;
  const int yb = m_pBrightCutRegion != nullptr ? m_pBrightCutRegion->bright : 256;
  for (hvqBgRegion* x = hues->head; x != nullptr;) {
    hvqBgRegion* next = x->hueNext;
    if (x->chroma < cf - 5 || x->bright < yd || x->bright > yb) {
      x->cls = kBgClassForeground;
      // Removed regions must also lose the waiting mark, or a neighbour could still pull them into
      // a group. The next link was saved before the removal.
      hvqBgHueLinks::Remove(hues, x);
      x->visited = 0;
    }
    x = next;
  }
}

hvq::Result hvqCBackgroundExtraction::GroupOffWindow(hvqBgRegionList* hues, hvqBgList<hvqBgRegionGroup> lists[4]) {
  const int tc = (BglMax(m_iBgChroma, 23) + 1) / 3;
  int cf = 0;
  for (int b = 0; b < 3; ++b) {
    if (m_pFgBandMostChroma[b] != nullptr) cf = BglMax(cf, m_pFgBandMostChroma[b]->chroma);
  }
  // Members of a group all lie on the same side of this chroma. It is the strongest foreground
  // chroma if that exceeds 12 and the background stays at or above it, else 12.
  const int split = (m_iBgChromaMin >= cf && cf > 12) ? cf : 12;
  const auto inside = [this](const hvqBgRegion* r) {
    return BgHueDistance(r->hue, m_iBgHue) <= m_sOffHueLimit[BgHueSide(r->hue, m_iBgHue)] + 5;
  };
  for (hvqBgRegion* first = hues->head; first != nullptr; first = first->hueNext) {
    if (first->visited != 1) continue;
    hvqBgRegionGroup* g = NewGroup();
    if (g == nullptr) {
      FreeGroups(lists);
      return kBgoGroupAlloc;
    }
    int64_t sh = 0, sc = 0, sb = 0;
    uint32_t largest = 0;
    bool all_shaped = true;
    hvqBgRegionList members;
    const auto join = [&](hvqBgRegion* r) {
      g->members.push_back(r);
      BgInsertByChroma(&members, r);
      g->memberSize += r->size;
      sh += int64_t{r->size} * r->hue;
      sc += int64_t{r->size} * r->chroma;
      sb += int64_t{r->size} * r->bright;
      r->visited = 0;
      largest = std::max(largest, r->size);
      all_shaped = all_shaped && r->shapeFlag != 0;
    };
    join(first);
    for (size_t i = 0; i < g->members.size(); ++i) {
      hvqBgRegion* u = g->members[i];
      const bool in_u = inside(u), high_u = u->chroma > split;
      for (hvqBgRegion* o : u->neighbours) {
        // Likeness here also requires both regions to lie on the same side of the off-window hue
        // limit, so a group does not straddle it.
        const bool near = BgHueDistance(o->hue, u->hue) < 15 && std::abs(o->chroma - u->chroma) < tc &&
                          inside(o) == in_u;
        if (o->cls == kBgClassBackground) {
          if (o->visited != 0) continue;
          // visited and counted do separate jobs: visited ends the tests once a contact has set a
          // flag, counted adds its size a single time. The first unflagged member to reach a
          // background region therefore decides between 0x01 and 0x40, and shape-flagged pairs add
          // size without a flag.
          if (o->shapeFlag == 0 && u->shapeFlag == 0) {
            g->flags |= near ? 0x01 : 0x40;
            o->visited = 1;
          }
          if (o->counted == 0) {
            g->bgContacts.push_back(o);
            g->bgContactSize += o->size;
            o->counted = 1;
          }
        } else if (o->cls == kBgClassForeground) {
          if (o->visited != 0) continue;
          if (near && o->shapeFlag == 0) {
            // Here 0x80 means a like foreground touched by a shape-flagged member, unlike in the
            // level grouping, where it means an unlike foreground.
            g->flags |= u->shapeFlag == 0 ? 0x02 : 0x80;
            o->visited = 1;
          }
          if (o->counted == 0) {
            g->fgContacts.push_back(o);
            g->fgContactSize += o->size;
            o->counted = 1;
          }
        } else if (o->cls == kBgClassUndecided) {
          if (near && o->visited == 1 && (o->chroma > split) == high_u) join(o);
        } else {
          g->flags |= 0x10;
        }
      }
    }
    for (hvqBgRegion* c : g->bgContacts) c->visited = c->counted = 0;
    for (hvqBgRegion* c : g->fgContacts) c->visited = c->counted = 0;
    g->memberHead = members.head;
    g->memberTail = members.tail;
    g->small = (all_shaped && (g->memberSize <= 8 || largest <= 4)) ? 1 : 0;
    const uint32_t n = static_cast<uint32_t>(Divisor(g->memberSize, "group size"));
    g->meanBright = static_cast<int32_t>((sb + n / 2) / n);
    g->meanHue = static_cast<int32_t>((sh + n / 2) / n);
    g->offMeanChroma = static_cast<int32_t>((sc + n / 2) / n);
    BgInsertGroup(&lists[g->flags & 3], g);
  }
  return 0;
}

void hvqCBackgroundExtraction::DecideOffGroups(hvqBgList<hvqBgRegionGroup> lists[4]) {
  int c = 0;
  for (int b = 0; b < 3; ++b) {
    if (m_pFgBandMostChroma[b] != nullptr) c = BglMax(c, m_pFgBandMostChroma[b]->chroma);
  }
  hvqBgOffThresholds t{};
  int d = m_iBgChromaMin;
  if (d < c) c = 0;
  // The thresholds ascend from c to d. With c = 20, d = 50 and a background chroma of 70, f is 30,
  // g 35 and e 40. If the least chroma is not below the mean, the scale is pulled down: the same c
  // and d give 27, 30, 33 and a new d of 40.
  int e = (c + 2 * d + 1) / 3;
  if (d < m_iBgChroma) {
    t.g = (d + c + 1) >> 1;
    t.f = (d + 2 * c + 2) / 3;
  } else {
    t.g = (e + c + 1) >> 1;
    d = e;
    t.f = (e + 2 * c + 2) / 3;
    e = (c + 2 * e + 1) / 3;
  }
  t.c = c;
  t.d = d;
  t.e = e;
  // Each decision reads the group's own figures and t, not the classes set for other groups, so
  // the four calls do not influence one another.
  DecideNearBgGroups(&lists[1], t);
  DecideNearFgGroups(&lists[2], t);
  DecideBothGroups(&lists[3], t);
  DecideLoneGroups(&lists[0], t);
}

namespace {

inline void BgoAll(hvqBgRegionGroup* g, int cls) {
  for (hvqBgRegion* r : g->members) r->cls = cls;
}

}  // namespace

// Up to three steps of hue distance, each with its own chroma floor: one satisfied pair is enough.
// Callers pass floors that rise with the distance, so a hue further off needs more chroma.
bool hvqCBackgroundExtraction::BgByChromaSteps(int w, int c, int x1, int y1, int x2, int y2, int x3, int y3) {
  return (x1 >= w && y1 < c) || (x2 >= w && y2 < c) || (x3 >= w && y3 < c);
}

void hvqCBackgroundExtraction::DecideNearBgGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t) {
  for (hvqBgRegionGroup* g = list->head; g != nullptr; g = g->next) {
    const int w = BgHueDistance(g->meanHue, m_iBgHue), lim = m_sOffHueLimit[BgHueSide(g->meanHue, m_iBgHue)];
    const int cc = g->offMeanChroma;
    if (cc < t.c || w > lim + 5) {
      BgoAll(g, kBgClassForeground);
    } else if ((g->flags & 0xbe) == 0) {
      // With lim = 30, c = 20 and f = 30 the whole group is taken for a distance under 20 and a
      // mean chroma above 23. Failing that, single members above g are taken and the rest stay
      // undecided.
      if (w < (2 * lim + 2) / 3 && cc > BglMax(t.c, (3 * t.f + 2) / 4)) {
        BgoAll(g, kBgClassBackground);
      } else {
        for (hvqBgRegion* r : g->members) {
          if (r->chroma > t.g) r->cls = kBgClassBackground;
        }
      }
    } else if ((g->flags & 0xae) == 0) {
      if (BgByChromaSteps(w, cc, (lim + 2) / 3, BglMax(t.c, (2 * t.f + 2) / 3), (2 * lim + 2) / 3, t.g, lim, t.e)) {
        BgoAll(g, kBgClassBackground);
      }
    } else {
      bool some = true;
      int floor = 0;
      // Some shape-flagged member touches a like foreground, so members are judged singly. With
      // lim = 30, e = 40 and f = 30, a distance under 15 and a mean above 27 take members above
      // 20; a distance under 20 and a mean above 40 take those above 30.
      if (w < (lim + 1) / 2 && cc > (2 * t.e + 2) / 3) {
        floor = (2 * t.f + 2) / 3;
      } else if (w < (2 * lim + 1) / 3 && cc > t.e) {
        floor = t.f;
      } else {
        some = false;
      }
      if (some) {
        for (hvqBgRegion* r : g->members) {
          if (r->chroma > floor) r->cls = kBgClassBackground;
        }
      }
    }
  }
}

void hvqCBackgroundExtraction::DecideNearFgGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t) {
  for (hvqBgRegionGroup* g = list->head; g != nullptr; g = g->next) {
    const int w = BgHueDistance(g->meanHue, m_iBgHue), lim = m_sOffHueLimit[BgHueSide(g->meanHue, m_iBgHue)];
    const int cc = g->offMeanChroma;
    const bool far = w > (3 * lim + 2) / 4;
    const int l3 = (lim + 2) / 3;
    bool to_bg = false;
    // In this list the mask amounts to contact with an unlike background. Such a group is
    // foreground up to f instead of below g, but needs a chroma above d instead of e to become
    // background.
    if ((g->flags & 0x6d) != 0) {
      if (cc <= t.f || far) {
        BgoAll(g, kBgClassForeground);
      } else {
        to_bg = w < l3 && cc > t.d;
      }
    } else {
      if (cc < t.g || far) {
        BgoAll(g, kBgClassForeground);
      } else {
        to_bg = w <= l3 && cc > t.e;
      }
    }
    if (to_bg) {
      for (hvqBgRegion* r : g->members) {
        // Shape-flagged members stay undecided, as the foreground they may belong to is a like
        // neighbour of the group.
        if (r->shapeFlag == 0) r->cls = kBgClassBackground;
      }
    }
  }
}

void hvqCBackgroundExtraction::DecideBothGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t) {
  for (hvqBgRegionGroup* g = list->head; g != nullptr; g = g->next) {
    const int w = BgHueDistance(g->meanHue, m_iBgHue), lim = m_sOffHueLimit[BgHueSide(g->meanHue, m_iBgHue)];
    const int cc = g->offMeanChroma;
    if (w > (3 * lim + 2) / 4 || cc < t.c) {
      BgoAll(g, kBgClassForeground);
    } else if (BgByChromaSteps(w, cc, (lim + 2) / 4, (3 * t.f + 2) / 4, (lim + 2) / 3, t.e, (3 * lim + 2) / 4, t.d)) {
      BgoAll(g, kBgClassBackground);
    }
  }
}

void hvqCBackgroundExtraction::DecideLoneGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t) {
  const int y_max = m_iBgLumaMax, y_min = m_iBgLumaMin;
  const int span = BglMax((y_max - y_min + 1) / 2, 65);
  const int cv = BglMax(m_iBgChromaMax - t.d, 30);
  const bool key = IsGreenKey() != 0;
  const int u8 = (m_iBgChroma + 4) >> 3;
  // Relaxes a threshold to three quarters but keeps it above the next lower one: step(35, 30)
  // gives 31, not 26, and step(30, 20) gives 23.
  const auto step = [](int a, int b) { return BglMax((3 * a + 2) / 4, b + 1); };
  for (hvqBgRegionGroup* g = list->head; g != nullptr; g = g->next) {
    const int w = BgHueDistance(g->meanHue, m_iBgHue), lim = m_sOffHueLimit[BgHueSide(g->meanHue, m_iBgHue)];
    const int cc = g->offMeanChroma, y = g->meanBright;
    const int y_out = y < y_min ? y_min - y : (y > y_max ? y - y_max : 0);
    const bool spread_out = y < m_iBgLowSpread || y > m_iBgHighSpread;
    const bool green = key && g->meanHue >= 116 && g->meanHue <= 244 && m_iBgHue >= 116 && m_iBgHue <= 244;
    const bool close = y_out < span || (std::abs(m_iBgChroma - cc) <= BglMax(u8, 6) && w < 40 && green);
    // Common condition for background among groups that are not small or that carry a 0x40 or 0x80
    // contact: hue within 60, brightness near the background's range or a matching green, and
    // chroma not too far below d.
    const bool a = w <= 60 && close && t.d - cc < cv;
    if (w >= lim || !(cc > (4 * t.f + 3) / 5 || g->small != 0)) {
      BgoAll(g, kBgClassForeground);
      continue;
    }
    const int big_d = lim + 2, big_e = (3 * lim + 2) / 4;
    const bool fw = w >= (2 * lim + 2) / 3;
    const int big_g = step(t.g, t.f), big_h = step(t.f, t.c);
    if ((g->flags & 0x40) != 0) {
      if (!a) {
        if (big_e < w && cc < m_iBgChroma) BgoAll(g, kBgClassForeground);
      } else if (!fw && (cc > t.f || (cc > big_h && spread_out))) {
        // The weaker chroma floor big_h applies at a brightness where the background colour could
        // not be shifted without clipping, since its chroma would shrink there as well.
        BgoAll(g, kBgClassBackground);
      } else if (w < big_e && cc > big_g) {
        BgoAll(g, kBgClassBackground);
      } else if (big_e < w && cc < m_iBgChroma) {
        BgoAll(g, kBgClassForeground);
      }
    } else if ((g->flags & 0x80) != 0) {
      if (w < big_d / 3 && cc > big_g && a) {
        BgoAll(g, kBgClassBackground);
      } else if (!fw && cc > t.e && a) {
        BgoAll(g, kBgClassBackground);
      } else if (big_e < w && cc < m_iBgChroma) {
        BgoAll(g, kBgClassForeground);
      }
    } else if (g->small == 0) {
      // Four steps again trade distance for chroma. With lim = 30 and thresholds 20, 30, 35, 40,
      // 50 they ask for a distance under 6 with chroma above 23, under 8 above 31, under 20 above
      // 36, or under 23 above 41.
      const bool p = w < (lim + 3) / 5 && cc > big_h;
      const bool q = w < big_d / 4 && cc > big_g;
      const bool l = !fw && cc > step(t.e, t.g);
      const bool n = w < big_e && cc > step(t.d, t.e);
      if ((p || q || l || n) && a) {
        BgoAll(g, kBgClassBackground);
      } else if ((4 * lim + 3) / 5 < w && cc < m_iBgChroma) {
        BgoAll(g, kBgClassForeground);
      }
    } else if ((g->flags & 0xef) == 0) {
      // All members of a small group are shape-flagged, so background contacts set no flag and the
      // touched sizes are used instead. One side must add up to more than 3 while the other is
      // absent, which also keeps the two tests from both applying.
      if (!fw && cc > t.e && g->bgContactSize > 3 && g->fgContactSize == 0) BgoAll(g, kBgClassBackground);
      if (cc <= t.c && g->fgContactSize > 3 && g->bgContactSize == 0) BgoAll(g, kBgClassForeground);
    }
  }
}

}  // namespace ns_vpp

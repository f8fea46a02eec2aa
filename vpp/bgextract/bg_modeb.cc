// Mode B region analysis: differences to the background region and the thresholds they give,
// the foreground colour clusters and their blend lines, the classification of regions into
// background, foreground and blend with the blend positions, and the background colour
// statistics that carry the backdrop's colour model from frame to frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kBgmClusterAlloc = static_cast<hvq::Result>(0xf4b7ffee);
constexpr uint32_t kBgmClusterLineReport = 0xf472ffb9;
constexpr uint32_t kBgmBlendLineReport = 0xf319ffb9;

inline int64_t BgmCombined(int64_t luma, int64_t c2) { return luma * luma + 16 * c2; }

inline uint8_t BgmByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Halved cross product of a and b, squared and summed (up to about 1.3e10).
inline int64_t BgmCrossSq(const int64_t a[3], const int64_t b[3]) {
  // Since each component is halved, the sum is a quarter of the squared cross product. Divided by
  // the squared length of one vector, it gives a quarter of the squared distance from that line,
  // the unit in which the limit 18 is applied.
  const int64_t c0 = (a[1] * b[2] - a[2] * b[1] + 1) >> 1;
  const int64_t c1 = (a[2] * b[0] - a[0] * b[2] + 1) >> 1;
  const int64_t c2 = (a[0] * b[1] - a[1] * b[0] + 1) >> 1;
  return c0 * c0 + c1 * c1 + c2 * c2;
}

}  // namespace

// ---- differences and thresholds ----

void hvqCBackgroundExtraction::MeasureRegionDifferences() {
  if (m_usBgRegion >= m_regions.iCount) return;
  const uint8_t* bg = m_regions.pItems[m_usBgRegion]->mean;
  int64_t luma_sum = 0, luma_count = 0, chroma_sum = 0, chroma_count = 0;
  int32_t largest = 0;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (i == m_usBgRegion || r->cls == kBgClassExcluded) continue;
    int32_t luma = 0, c2 = 0;
    BgColourDiff(r->mean, bg, &luma, &c2);
    r->chromaDif = c2;
    r->lumaDif = luma;
    const int32_t al = std::abs(luma);
    if (al > 48) {
      luma_sum += int64_t{r->size} * al;
      luma_count += r->size;
    }
    if (c2 > 110) {
      chroma_sum += int64_t{r->size} * m_pSqrt16[c2];
      chroma_count += r->size;
    }
    largest = std::max(largest, c2);
  }
  m_iLumaDifAvg = luma_count != 0 ? static_cast<int32_t>((luma_sum + luma_count / 2) / luma_count) : 0;
  const int32_t a = chroma_count != 0 ? static_cast<int32_t>((chroma_sum + chroma_count / 2) / chroma_count) : 0;
  m_iLumaThr = 80;
  // The average root is held to half the largest one and then to 20..50, so a frame with no strong
  // chroma difference gets 20.
  m_iChromaThr = std::clamp<int32_t>(std::min<int32_t>(a, m_pSqrt16[largest] >> 1), 20, 50);
}

// ---- foreground colour clusters ----

hvq::Result hvqCBackgroundExtraction::AddFgColor(const uint8_t rgb[3], int32_t weight, int source) {
  hvqBgColorCluster* found = nullptr;
  int64_t best = 0;
  for (int i = 0; i < m_fgClusters.iCount; ++i) {
    hvqBgColorCluster* c = m_fgClusters.pItems[i];
    int32_t luma = 0, c2 = 0;
    BgColourDiff(rgb, c->mean, &luma, &c2);
    if (c2 > 110 || std::abs(luma) > 48) continue;
    const int64_t d = BgmCombined(luma, c2);
    if (found == nullptr || d < best) {
      found = c;
      best = d;
    }
  }
  if (found != nullptr) {
    found->blocks += static_cast<uint32_t>(weight);
    // The mean comes from the running sums with rounding: 3 blocks summing to 300 plus one of 120
    // give (420 + 2) / 4 = 105. It moves with the colours added, so later matches compare with the
    // new mean.
    const uint32_t n = found->blocks == 0 ? 1 : found->blocks;
    for (int k = 0; k < 3; ++k) {
      found->sum[k] += static_cast<uint32_t>(weight) * rgb[k];
      found->mean[k] = static_cast<uint8_t>((found->sum[k] + n / 2) / n);
    }
    return 0;
  }
  // Room is made before the cluster is allocated, so a failed growth leaves nothing to free and
  // the store below has a slot. The list then holds the only pointer to the cluster.
  if (m_fgClusters.iCount == m_fgClusters.iCapacity &&
      !m_fgClusters.Reserve(m_fgClusters.iCapacity * 2 + 16, &m_alloc)) {
    return kBgmClusterAlloc;
  }
  auto* c = new (std::nothrow) hvqBgColorCluster{};
  if (c == nullptr) return kBgmClusterAlloc;
  c->blocks = static_cast<uint32_t>(weight);
  for (int k = 0; k < 3; ++k) {
    c->mean[k] = rgb[k];
    c->sum[k] = static_cast<uint32_t>(weight) * rgb[k];
  }
  c->source = static_cast<uint8_t>(source);
  c->blend = 0;
  c->lineDist = 0x40000000;
  c->linePartner = -1;
  m_fgClusters.pItems[m_fgClusters.iCount++] = c;
  return 0;
}

// MeasureRegionDifferences must run first, as the region test reads its thresholds and stored
// differences. An allocation failure returns at once, before dif and difSq are filled.
hvq::Result hvqCBackgroundExtraction::CollectFgColors() {
  ClearFgClusters();
  if (m_usBgRegion >= m_regions.iCount) return 0;
  const uint8_t* bg = m_regions.pItems[m_usBgRegion]->mean;
  for (int i = 0; i < m_regions.iCount; ++i) {
    const hvqBgRegion* r = m_regions.pItems[i];
    if (i == m_usBgRegion || r->cls == kBgClassExcluded) continue;
    if (m_pSqrt16[r->chromaDif] > m_iChromaThr || std::abs(r->lumaDif) > m_iLumaThr) {
      const hvq::Result rc = AddFgColor(r->mean, static_cast<int32_t>(r->size), 0);
      if (rc != 0) return rc;
    }
  }
  const int64_t stride = m_pWorkPic != nullptr ? m_pWorkPic->stride[0] : 0;
  static constexpr int kAt[5][2] = {{0, 0}, {0, 15}, {15, 0}, {15, 15}, {8, 8}};
  for (int i = 0; i < m_busyBlocks.iCount && stride > 0; ++i) {
    const hvqBgBlock* b = m_busyBlocks.pItems[i];
    uint8_t sample[5][3];
    int32_t luma[5], c2[5];
    int sc = 0, sl = 0;
    for (int s = 0; s < 5; ++s) {
      const int64_t at = int64_t{kAt[s][1]} * stride + kAt[s][0];
      sample[s][0] = b->pR[at];
      sample[s][1] = b->pG[at];
      sample[s][2] = b->pB[at];
      BgColourDiff(sample[s], bg, &luma[s], &c2[s]);
      if (s == 0) continue;
      // Two candidates are kept, the sample with the largest chroma difference and the one with
      // the largest luma difference, each breaking ties by the other measure. If they are not the
      // same sample, the greater combined distance wins.
      if (c2[s] > c2[sc] || (c2[s] == c2[sc] && std::abs(luma[s]) > std::abs(luma[sc]))) sc = s;
      if (std::abs(luma[s]) > std::abs(luma[sl]) || (std::abs(luma[s]) == std::abs(luma[sl]) && c2[s] > c2[sl])) sl = s;
    }
    if (m_pSqrt16[c2[sc]] > m_iChromaThr || std::abs(luma[sl]) > m_iLumaThr) {
      int chosen = sc;
      if (sl != sc && BgmCombined(luma[sc], c2[sc]) < BgmCombined(luma[sl], c2[sl])) chosen = sl;
      const hvq::Result rc = AddFgColor(sample[chosen], 1, 1);
      if (rc != 0) return rc;
    }
  }
  // The offsets wait until all colours are in, because an added colour can move a mean.
  for (int i = 0; i < m_fgClusters.iCount; ++i) {
    hvqBgColorCluster* c = m_fgClusters.pItems[i];
    int32_t sq = 0;
    for (int k = 0; k < 3; ++k) {
      c->dif[k] = static_cast<int16_t>(c->mean[k] - bg[k]);
      sq += int32_t{c->dif[k]} * c->dif[k];
    }
    c->difSq = sq;
  }
  return 0;
}

void hvqCBackgroundExtraction::MarkBlendClusters() {
  const int n = m_fgClusters.iCount;
  for (int i = 0; i < n; ++i) {
    hvqBgColorCluster* ci = m_fgClusters.pItems[i];
    const int64_t a[3] = {ci->dif[0], ci->dif[1], ci->dif[2]};
    for (int j = i + 1; j < n; ++j) {
      hvqBgColorCluster* cj = m_fgClusters.pItems[j];
      const int64_t b[3] = {cj->dif[0], cj->dif[1], cj->dif[2]};
      const int64_t dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      if (dot < 0) continue;
      const int64_t v = BgmCrossSq(a, b);
      const int32_t cross = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
      // cj is tested against the stretch from the background to ci, and only if its projection
      // falls short of ci. Offsets (100,0,0) and (50,8,0) give dot 5000, v 160000 and w 16, below
      // 18, so cj is a blend. The divisor is above zero, because dot is not negative and is
      // smaller.
      if (dot < ci->difSq) {
        const int64_t m = ci->difSq;
        const int64_t w = (v + m / 2) / m;
        if (w < cj->lineDist) {
          // The flag is overwritten along with the partner, so the nearest line decides.
          cj->blend = w < 18 ? 1 : 0;
          cj->linePartner = i;
          cj->lineCross = cross;
          cj->lineDot = static_cast<int32_t>(dot);
          cj->lineDist = static_cast<int32_t>(w);
        }
      }
      // Equality is accepted here but not above, so for two equal offsets this pair marks only ci
      // and not both. It also lets a zero difSq through, hence the divisor of 1.
      if (dot <= cj->difSq) {
        int64_t m = cj->difSq;
        if (m == 0) {
          m = 1;
          if (m_pErrHelp != nullptr) {
            m_pErrHelp->Report(false, "[VB]=%d, iDotPrdt = %d, difCur = %d %d %d",
                               static_cast<int>(kBgmClusterLineReport), static_cast<int>(dot), cj->dif[0], cj->dif[1],
                               cj->dif[2]);
          }
        }
        const int64_t w = (v + m / 2) / m;
        if (w < ci->lineDist) {
          ci->blend = w < 18 ? 1 : 0;
          ci->linePartner = j;
          ci->lineCross = cross;
          ci->lineDot = static_cast<int32_t>(dot);
          ci->lineDist = static_cast<int32_t>(w);
        }
      }
    }
  }
}

// Finds two winners in one walk: by chroma with luma as tie-break, and by luma with chroma as
// tie-break. Blend clusters are passed over. If no other cluster exists, both positions stay -1,
// which the caller tests.
hvqCBackgroundExtraction::hvqBgNearest hvqCBackgroundExtraction::FindNearestClusters(const int32_t x[3]) const {
  hvqBgNearest n{65535, 0x40000000, 0x40000000, 65535, -1, -1};
  for (int i = 0; i < m_fgClusters.iCount; ++i) {
    const hvqBgColorCluster* c = m_fgClusters.pItems[i];
    if (c->blend != 0) continue;
    const int32_t m[3] = {c->mean[0], c->mean[1], c->mean[2]};
    int32_t luma = 0, c2 = 0;
    BgColourDiff(m, x, &luma, &c2);
    luma = std::abs(luma);
    if (n.chromaPos < 0 || c2 < n.chromaC2 || (c2 == n.chromaC2 && luma < n.chromaL)) {
      n.chromaC2 = c2;
      n.chromaL = luma;
      n.chromaPos = i;
    }
    if (n.lumaPos < 0 || luma < n.lumaL || (luma == n.lumaL && c2 < n.lumaC2)) {
      n.lumaL = luma;
      n.lumaC2 = c2;
      n.lumaPos = i;
    }
  }
  return n;
}

// ---- classification ----

void hvqCBackgroundExtraction::CorrectShadowColor(hvqBgRegion* q, const uint8_t r[3], int mn, int md, int mx) {
  const uint8_t* m = q->mean;
  for (int k = 0; k < 3; ++k) q->shadowRgb[k] = m[k];
  const int dx = r[mx] - m[mx], dm = r[md] - m[md], dn = r[mn] - m[mn];
  int g = 0;
  if (dx > 48 && dm > 0 && dn > 0) {
    if (std::abs(dx - dm) >= 10) return;
    g = (dm + dx + 1) >> 1;
    q->shadow = (r[mn] - dx < 16 && g - dn > 10) ? 1 : 0;
    q->shadowRgb[mn] = static_cast<int16_t>(std::max(0, r[mn] - g));
  } else if (-dn > 48 && dm < 0 && dx < 0 && std::abs(dn - dm) < 10) {
    g = (dm + dn + 1) >> 1;
    q->shadow = (r[mx] - dn > 239 && dx - g > 10) ? 1 : 0;
    q->shadowRgb[mx] = static_cast<int16_t>(std::min(255, r[mx] - g));
  }
  if (q->shadow) {
    const int t = m_iLumaDifAvg;
    q->chromaDif = 110;
    // Keeps the magnitude below the average, so that the luma test in ClassifyRegionsByClusters
    // doesn't make the region foreground: t = 50 and g = 61 give 49.
    q->lumaDif = g <= -t ? 1 - t : (g >= t ? t - 1 : g);
  }
}

void hvqCBackgroundExtraction::FloodBackground(hvqBgRegion* start, uint8_t b[3], std::vector<hvqBgRegion*>* f,
                                               std::vector<hvqBgRegion*>* q) {
  (void)start;
  uint64_t sum[3] = {}, count = 0;
  // The vector is both queue and result, so it is indexed while it grows. The caller has already
  // put the start in and marked it.
  for (size_t i = 0; i < q->size(); ++i) {
    hvqBgRegion* cur = (*q)[i];
    if (cur->cls == kBgClassBackground) {
      count += cur->size;
      for (int k = 0; k < 3; ++k) sum[k] += cur->sum[k];
    }
    for (hvqBgRegion* n : cur->neighbours) {
      uint8_t& mark = m_pRegionMark[n->index];
      if (mark != 0) continue;
      if (n->cls == kBgClassUndecided) {
        int32_t luma = 0, c2 = 0;
        // Undecided regions are compared with the region they were reached from, not with the
        // start, so a slow gradient can be followed. They join the queue but do not count in the
        // local mean.
        BgColourDiff(n->mean, cur->mean, &luma, &c2);
        if (std::abs(luma) <= 48 && c2 <= 110) {
          mark = 1;
          q->push_back(n);
        }
      } else if (n->cls == kBgClassBackground) {
        mark = 1;
        q->push_back(n);
      } else if (n->cls == kBgClassForeground) {
        mark = 1;
        f->push_back(n);
      }
    }
  }
  const uint64_t n = static_cast<uint64_t>(Divisor(static_cast<int64_t>(count), "local background"));
  for (int k = 0; k < 3; ++k) b[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
}

// Spreads from foreground regions to neighbours whose colour lies near the line from the local
// background b to the pure colour. Of these, only regions the flood has marked are touched.
void hvqCBackgroundExtraction::EstimateBlendAlpha(const uint8_t b[3], std::vector<hvqBgRegion*>* f) {
  const size_t length = f->size();
  for (size_t i = 0; i < f->size(); ++i) {
    hvqBgRegion* q = (*f)[i];
    const int64_t d[3] = {q->pure[0] - b[0], q->pure[1] - b[1], q->pure[2] - b[2]};
    int64_t l = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (l == 0) {
      l = 1;
      if (m_pErrHelp != nullptr) {
        m_pErrHelp->Report(false, "[VB]=%d, pFgRgb:%d %d %d, bgRgb:%d %d %d", static_cast<int>(kBgmBlendLineReport),
                           q->pure[0], q->pure[1], q->pure[2], b[0], b[1], b[2]);
      }
    }
    // The list may grow while the neighbours are walked: index it afresh each time.
    const size_t nbrs = q->neighbours.size();
    for (size_t j = 0; j < nbrs; ++j) {
      hvqBgRegion* m = (*f)[i]->neighbours[j];
      if (m->cls != kBgClassBlend && m->cls != kBgClassUndecided) continue;
      if (m_pRegionMark[m->index] == 0) continue;
      if (!(q->cls == kBgClassForeground || m->alpha < q->alpha)) continue;
      const int64_t e[3] = {m->mean[0] - b[0], m->mean[1] - b[1], m->mean[2] - b[2]};
      const int64_t cross = BgmCrossSq(e, d);
      const int64_t dist = (cross + l / 2) / l;
      // Position along the line in 1/256: with b = (20,20,20), pure = (220,20,20) and a mean of
      // (120,20,20), l is 40000 and u is 128.
      const int64_t u = (256 * (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) + l / 2) / l;
      if (dist > 18 || !(dist < m->lineDist || (dist == m->lineDist && u > m->alpha))) continue;
      m->alpha = static_cast<int16_t>(u);
      m->lineDist = static_cast<int16_t>(dist);
      // A value outside 1..254 is still stored above, and ClassifyRegionsByClusters uses it to
      // settle the region as background or foreground.
      if (u < 1 || u > 254) continue;
      for (int k = 0; k < 3; ++k) {
        const int64_t v = d[k] * 256;
        const int64_t step = v >= 0 ? (2 * v + u) / (2 * u) : -((-2 * v + u) / (2 * u));
        m->pure[k] = BgmByte(b[k] + step);
      }
      if (m->cls == kBgClassUndecided) {
        m->cls = kBgClassBlend;
        f->push_back(m);
      }
    }
  }
  // Drops the blends appended during the walk. The caller clears the marks of what remains in the
  // list, and a blend has to keep its mark because it is already in the flood's queue.
  f->resize(length);
}

void hvqCBackgroundExtraction::ClassifyRegionsByClusters() {
  if (m_usBgRegion >= m_regions.iCount) return;
  hvqBgRegion* bgr = m_regions.pItems[m_usBgRegion];
  const uint8_t* r = bgr->mean;
  const int mn = bgr->minCh, mx = bgr->maxCh, md = 3 - mn - mx;
  const bool strong = r[mx] - r[mn] > 84;
  const int t = m_iChromaRadAvg < 20 ? (5 * m_iChromaRadAvg + 2) >> 2 : 20;
  const int lim = std::clamp(r[md] - r[mx] + t, 0, 255);

  // This pass settles the clear cases and leaves the rest undecided for the walk below. The
  // background tests come first, so a region close in all channels can't be made foreground by the
  // thresholds.
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* q = m_regions.pItems[i];
    if (q->cls == kBgClassExcluded) continue;
    if (q == bgr || (std::abs(q->lumaDif) <= 24 && q->chromaDif <= 30)) {
      q->cls = kBgClassBackground;
    } else if (std::abs(q->mean[0] - r[0]) < 16 && std::abs(q->mean[1] - r[1]) < 16 &&
               std::abs(q->mean[2] - r[2]) < 16) {
      q->cls = kBgClassBackground;
    } else if (m_pSqrt16[q->chromaDif] > m_iChromaThr || std::abs(q->lumaDif) > m_iLumaThr) {
      q->cls = kBgClassForeground;
    }
  }

  std::vector<hvqBgRegion*> queue, fg;
  queue.reserve(64);
  fg.reserve(64);
  uint64_t count = 0, sum[3] = {};
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* s = m_regions.pItems[i];
    if (s->cls != kBgClassBackground || m_pRegionMark[s->index] != 0) continue;
    queue.clear();
    fg.clear();
    queue.push_back(s);
    m_pRegionMark[s->index] = 1;
    uint8_t b[3];
    FloodBackground(s, b, &fg, &queue);
    if (!fg.empty()) {
      EstimateBlendAlpha(b, &fg);
      // A foreground region may border several groups, so its mark is freed for the next one. The
      // group's own marks stay and keep it from being walked twice.
      for (hvqBgRegion* x : fg) m_pRegionMark[x->index] = 0;
    }
    for (hvqBgRegion* q : queue) {
      bool decide = true;
      // An undecided region on a blend line is settled by its alpha: -16 to 0 is background, 255
      // and up is foreground. One below -16 goes on to the colour comparison.
      if (q->lineDist <= 18) {
        if (q->cls != kBgClassUndecided) {
          decide = false;
        } else if (q->alpha >= -16 && q->alpha <= 0) {
          q->cls = kBgClassBackground;
        } else if (q->alpha >= 255) {
          q->cls = kBgClassForeground;
        }
      }
      if (decide && q->cls == kBgClassUndecided) {
        int32_t x[3] = {q->mean[0], q->mean[1], q->mean[2]};
        if (strong && q->chromaDif >= 31 && q->chromaDif <= 1640 && q->minCh == mn && q->maxCh == mx) {
          CorrectShadowColor(q, r, mn, md, mx);
        }
        if (q->shadow) {
          for (int k = 0; k < 3; ++k) x[k] = q->shadowRgb[k];
        }
        const int64_t e = std::abs(q->lumaDif);
        if (e > m_iLumaDifAvg) {
          q->cls = kBgClassForeground;
        } else if (m_bModeA && (q->mean[q->maxCh] - q->mean[mx]) > lim && q->maxCh != m_u8KeyMaxCh) {
          q->cls = kBgClassForeground;
        } else {
          const hvqBgNearest n = FindNearestClusters(x);
          if (n.chromaPos < 0 && n.lumaPos < 0) {
            q->cls = kBgClassBackground;
          } else {
            // The background wins only if it is strictly closer than both cluster candidates. With
            // luma 20 and chroma 60, g is 1360. Candidates at 30 and 40 and at 10 and 90 both give
            // 1540, so the region is background.
            const int64_t g = BgmCombined(e, q->chromaDif);
            const bool near_bg = g < BgmCombined(n.chromaL, n.chromaC2) && g < BgmCombined(n.lumaL, n.lumaC2);
            q->cls = near_bg ? kBgClassBackground : kBgClassForeground;
          }
        }
      }
      if (q->cls == kBgClassBackground) {
        count += q->size;
        for (int k = 0; k < 3; ++k) sum[k] += q->sum[k];
      }
    }
  }
  // The marks are zeroed so that the next run starts clear. Undecided regions that no group
  // reached keep their class and add nothing to the sums.
  for (int i = 0; i < m_regions.iCount; ++i) m_pRegionMark[m_regions.pItems[i]->index] = 0;
  m_iBgPixels = static_cast<int32_t>(count);
  const uint64_t n = static_cast<uint64_t>(Divisor(static_cast<int64_t>(count), "background blocks"));
  for (int k = 0; k < 3; ++k) {
    m_iBgSum[k] = static_cast<int32_t>(sum[k]);
    m_u8AvrPureBgRgb[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
  }
}

// ---- background colour statistics ----

void hvqCBackgroundExtraction::PruneBgOutliers() {
  // One array holds two histograms of 260 bins, chroma from 0 and luma from 260. The cap at 259
  // keeps them apart.
  std::memset(m_pDistHist, 0, 520 * sizeof(uint16_t));
  const uint8_t* p = m_u8AvrPureBgRgb;
  int32_t max_l = 0, max_d = 0;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassBackground) continue;
    int32_t luma = 0, c2 = 0;
    BgColourDiff(r->mean, p, &luma, &c2);
    const int32_t l = std::min(std::abs(luma), 259), d = std::min<int32_t>(m_pSqrt16[c2], 259);
    m_pDistHist[d] = static_cast<uint16_t>(m_pDistHist[d] + r->size);
    m_pDistHist[260 + l] = static_cast<uint16_t>(m_pDistHist[260 + l] + r->size);
    // For background regions both fields change meaning here: lumaDif becomes a capped magnitude
    // and chromaDif a root from the table. Code that needs the signed or squared values must run
    // earlier.
    r->lumaDif = l;
    r->chromaDif = d;
    max_l = std::max(max_l, l);
    max_d = std::max(max_d, d);
  }
  const hvqBgRegion* bgr = m_usBgRegion < m_regions.iCount ? m_regions.pItems[m_usBgRegion] : nullptr;
  // Walks down to the first bin that holds more than 16 once the running total exceeds 32. Bins
  // 40, 39 and 38 with 10, 10 and 20 give 38, so the two outer bins are cut.
  const auto limit = [&](const uint16_t* hist, int top, int floor) {
    uint32_t total = 0;
    for (int e = top; e > floor; --e) {
      total += hist[e];
      if (hist[e] > 16 && total > 32) return e;
    }
    return floor;
  };
  // The limit never falls below the background region's own distance, so that region is not cut
  // while it is classed as background.
  const int tc = limit(m_pDistHist, max_d, std::max(bgr != nullptr ? bgr->chromaDif : 0, 10));
  const int tl = limit(m_pDistHist + 260, max_l, std::max(bgr != nullptr ? bgr->lumaDif : 0, 24));
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls != kBgClassBackground || (r->lumaDif <= tl && r->chromaDif <= tc)) continue;
    r->cls = kBgClassExcluded;
    // The totals are reduced rather than summed again, so they must still be those left by
    // ClassifyRegionsByClusters.
    m_iBgPixels -= static_cast<int32_t>(r->size);
    for (int k = 0; k < 3; ++k) m_iBgSum[k] -= static_cast<int32_t>(r->sum[k]);
  }
  const uint32_t n = static_cast<uint32_t>(Divisor(m_iBgPixels, "background blocks"));
  for (int k = 0; k < 3; ++k) m_u8AvrPureBgRgb[k] = static_cast<uint8_t>((static_cast<uint32_t>(m_iBgSum[k]) + n / 2) / n);
}

// Measures block means, not region means, against m_u8AvrPureBgRgb, so that mean has to be final
// before the call.
void hvqCBackgroundExtraction::MeasureBgSpread() {
  const uint8_t* p = m_u8AvrPureBgRgb;
  int32_t largest = 0, hi = -(1 << 30), lo = 1 << 30;
  bool any = false;
  const int blocks = m_iBlkCols * m_iBlkRows;
  for (int i = 0; i < blocks; ++i) {
    const hvqBgBlock& b = m_pBlocks[i];
    if (b.usRegion >= m_regions.iCount || m_regions.pItems[b.usRegion]->cls != kBgClassBackground) continue;
    int32_t luma = 0, c2 = 0;
    BgColourDiff(b.u8MeanRgb, p, &luma, &c2);
    largest = std::max(largest, c2);
    hi = std::max(hi, luma);
    lo = std::min(lo, luma);
    any = true;
  }
  // Without a background block the spread of this frame is taken as none, so the running means
  // are not pulled to the sentinels.
  if (!any) hi = lo = 0;
  // The margin of 4 is added before squaring: a root of 10 gives 14 * 14 = 196.
  const int32_t tol = m_pSqrt16[largest] + 4;
  m_iKeyTolSq = tol * tol;
  m_iBgLumaHi = hi;
  m_iBgLumaLo = lo;
}

}  // namespace ns_vpp

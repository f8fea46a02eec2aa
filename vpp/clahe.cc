/*
 * Raises luma contrast with a 256-entry table built from each picture's own histogram, and leaves
 * chroma to PassChromaThrough. Process checks the regions; Equalise then counts samples, turns the
 * counts into a new map, lets FollowMap move lut_ towards it and applies lut_ to the luma. Since
 * lut_ carries over from call to call, the output also depends on earlier pictures. Counting and
 * mapping run on the calling thread or in two row bands described by jobs_, and lut_ changes only
 * between these two passes.
 */
#include "vpp/clahe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "vpp/bands.h"
#include "vpp/dering.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kSizesCode = 0xfb92ffbdu;
constexpr hvq::Result kWidthCode = 0xfb8cffbdu;
constexpr hvq::Result kTooSmallCode = 0xfb86ffbdu;  // fewer than 4 samples: no statistics
constexpr hvq::Result kNoPoolHistCode = 0xfc01ffbfu;
constexpr hvq::Result kNoPoolMapCode = 0xfc38ffbfu;
constexpr hvq::Result kNullPoolCode = 0xfd70ffbfu;
constexpr hvq::Result kClaheSetTypeCode = 0xfd63ffbbu;
constexpr hvq::Result kNullOutCode = 0xfd5affbfu;
constexpr hvq::Result kClaheGetTypeCode = 0xfd4effbbu;

}  // namespace

// A new object's table is all zeros while the map is at least 16 everywhere, so S is at least 220
// * 256 = 56320 and the first picture takes its map in full. Later, S = 3840 gives x = 0.5: an
// entry of 100 with a map value of 111 becomes 106, the added 0.5 doing the rounding. Levels
// outside 16..235 don't count towards S but move with the rest.
void hvqCCLAHE::FollowMap(int32_t lut[256], const int32_t map[256]) {
  int64_t s = 0;
  for (int v = 16; v <= 235; ++v) {
    const int64_t d = int64_t{lut[v]} - map[v];
    s += d * d;
  }
  if (s <= 1280) return;
  const long double x = std::min<long double>(1, static_cast<long double>(s) / 7680);
  for (int v = 0; v < 256; ++v) {
    const long double m = x * map[v] + (1 - x) * lut[v] + 0.5L;
    const int32_t t = static_cast<int32_t>(static_cast<int64_t>(m) & 255);
    lut[v] = std::min<int32_t>(235, t);
  }
}

// Returns null when memory runs out.
hvqCCLAHE* hvqCCLAHE::Create() { return new (std::nothrow) hvqCCLAHE(); }

hvq::Result hvqCCLAHE::SetParam(int type, void* value) {
  if (type != kParamThreadMgr) return kClaheSetTypeCode;
  if (value == nullptr) return kNullPoolCode;
  // The cast is unchecked, so value must point to a hvqCThreadMgrWrapper.
  wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
  return 0;
}

hvq::Result hvqCCLAHE::GetParam(int type, void* out) {
  if (out == nullptr) return kNullOutCode;
  if (type != kParamLumaOnly) return kClaheGetTypeCode;
  *static_cast<int32_t*>(out) = 1;
  return 0;
}

void hvqCCLAHE::CountHistograms(const Job& j) {
  const int w = j.width, h = j.height;
  auto row = [&](int y) { return j.src + static_cast<ptrdiff_t>(y) * j.src_stride; };
  for (int y = j.first_row; y < j.end_row; ++y) {
    const uint8_t* r = row(y);
    // Row numbers are absolute, not relative to the band, so the same samples are counted however
    // the rows are split.
    if ((y & 1) == 0) {
      for (int x = 0; x < w; x += 2) ++j.levels[r[x]];
    }
    if ((y & 7) == 0) {
      for (int x = 0; x + 8 < w; x += 8) {
        const int a = r[x], b = r[x + 8];
        // Only a difference of exactly 1 counts, the mark of a slow gradient; equal samples add
        // nothing, and a pair adds to both of its levels.
        if (a - b == 1 || b - a == 1) {
          ++j.pairs[a];
          ++j.pairs[b];
        }
      }
      if (y + 8 < h) {
        const uint8_t* below = row(y + 8);
        for (int x = 0; x < w; x += 8) {
          const int a = r[x], b = below[x];
          if (a - b == 1 || b - a == 1) {
            ++j.pairs[a];
            ++j.pairs[b];
          }
        }
      }
    }
  }
}

hvq::Result hvqCCLAHE::Run(int job) {
  if (job < 0 || job > 1) return 0;
  const Job& j = jobs_[job];
  if (j.kind == 0) {
    CountHistograms(j);
    return 0;
  }
  for (int y = j.first_row; y < j.end_row; ++y) {
    const uint8_t* s = j.src + static_cast<ptrdiff_t>(y) * j.src_stride;
    uint8_t* d = j.dst + static_cast<ptrdiff_t>(y) * j.dst_stride;
    // Four samples per step without a remainder loop: this relies on Process refusing widths that
    // are not a multiple of 4.
    for (int x = 0; x < j.width; x += 4) {
      d[x] = static_cast<uint8_t>(lut_[s[x]]);
      d[x + 1] = static_cast<uint8_t>(lut_[s[x + 1]]);
      d[x + 2] = static_cast<uint8_t>(lut_[s[x + 2]]);
      d[x + 3] = static_cast<uint8_t>(lut_[s[x + 3]]);
    }
  }
  return 0;
}

hvq::Result hvqCCLAHE::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kSizesCode;
  if (src->regionWidth != dst->regionWidth || src->regionHeight != dst->regionHeight) {
    return kSizesCode;
  }
  if (RegionOutside(*src) || RegionOutside(*dst) || src->plane[0] == nullptr ||
      dst->plane[0] == nullptr) {
    return kSizesCode;
  }
  const int w = src->regionWidth, h = src->regionHeight;
  if ((w & 3) != 0) return kWidthCode;
  // N (a quarter of the samples) divides the mapping: an empty statistic is refused.
  if (int64_t{w} * h / 4 == 0) return kTooSmallCode;
  const int ss = src->stride[0], ds = dst->stride[0];
  const hvq::Result res = Equalise(
      src->plane[0] + static_cast<ptrdiff_t>(src->regionY) * ss + src->regionX, ss,
      dst->plane[0] + static_cast<ptrdiff_t>(dst->regionY) * ds + dst->regionX, ds, w, h);
  // Runs even when Equalise failed; the caller still gets the luma result.
  PassChromaThrough(*src, dst, w, h);
  return res;
}

hvq::Result hvqCCLAHE::Equalise(const uint8_t* src, int src_stride, uint8_t* dst,
                                int dst_stride, int w, int h) {
  const uint32_t n_samples = static_cast<uint32_t>(int64_t{w} * h / 4);
  int n = 1;
  if (thread_switch_ != 0) {
    n = ns_util::CalcRowThreadNum(wrapper_.core_count() > 1 ? 2 : 1, 640, 360, w, h);
  }
  // jobs_ and the partial histograms have two entries each, so more than two bands would overrun
  // them.
  n = std::clamp(n, 1, 2);
  thread_count_ = n;

  // Step 3: the histograms, partial ones per band on this stack.
  uint32_t levels[2][256] = {}, pairs[2][256] = {};
  Job base;
  base.src = src;
  base.src_stride = src_stride;
  base.width = w;
  base.height = h;
  base.dst = dst;
  base.dst_stride = dst_stride;
  ns_util::hvqCThreadMgr* pool = nullptr;
  if (n == 1) {
    Job j = base;
    j.first_row = 0;
    j.end_row = h;
    j.levels = levels[0];
    j.pairs = pairs[0];
    CountHistograms(j);
  } else {
    pool = wrapper_.GetThreadMgr(n, nullptr);
    if (pool == nullptr) return kNoPoolHistCode;
    // Whole groups of 8 rows: 1080 rows give a band of 536, and the last band takes the other 544.
    const int band = h / 8 / n * 8;
    const hvq::Result res = RunBands(pool, this, n, [&](int i) {
      Job& j = jobs_[i];
      j = base;
      j.kind = 0;
      j.first_row = i * band;
      j.end_row = i == n - 1 ? h : (i + 1) * band;
      j.levels = levels[i];
      j.pairs = pairs[i];
      return true;
    });
    // Leaving here keeps lut_ as the previous picture left it.
    if (hvq::Failed(res)) return res;
    for (int v = 0; v < 256; ++v) {
      levels[0][v] += levels[1][v];
      pairs[0][v] += pairs[1][v];
    }
  }
  uint32_t* h1 = levels[0];
  const uint32_t* h2 = pairs[0];
  const uint32_t half = n_samples / 2;

  // Step 4: levels frequent among the pairs one level apart.
  uint64_t t2 = 0;
  for (int v = 0; v < 256; ++v) t2 += h2[v];
  // One percent of all pair entries: with 5000 entries a level needs at least 51 to be flagged.
  // Without any pairs no level is flagged and step 9 changes nothing.
  const uint64_t frequent = static_cast<uint64_t>(static_cast<double>(t2) * 0.01);
  bool flag[256];
  for (int v = 0; v < 256; ++v) flag[v] = frequent < h2[v];

  // Step 5: the pivot (median level + 1, at most 254).
  int pivot = 0;
  {
    // Has to come before steps 6 and 7, which rewrite h1 in place; the median is that of the raw
    // counts.
    uint64_t sum = 0;
    while (pivot < 254 && sum < half) sum += h1[pivot++];
  }

  // Step 6: the tails move to the ends of the range.
  const uint64_t tail = n_samples >> 10;
  int lo = 0, hi = 255;
  {
    uint64_t sum = 0;
    for (lo = 0; lo < 255; ++lo) {
      sum += h1[lo];
      if (sum >= tail) break;
    }
    sum = 0;
    for (hi = 255; hi > 0; --hi) {
      sum += h1[hi];
      if (sum >= tail) break;
    }
  }
  lo = std::max(lo, black_);
  hi = std::min(hi, white_);
  for (int v = 0; v < lo; ++v) {
    h1[lo] += h1[v];
    h1[v] = 0;
  }
  for (int v = hi + 1; v < 256; ++v) {
    h1[hi] += h1[v];
    h1[v] = 0;
  }

  // Step 7: the clip and the spread of its excess (a remainder of 0 spreads nothing).
  const long double clip_ld = static_cast<long double>(clip_factor_) * n_samples / 220;
  const uint32_t clip = std::max<uint32_t>(1, static_cast<uint32_t>(clip_ld));
  uint64_t excess = 0;
  for (int v = black_; v <= white_; ++v) {
    if (h1[v] > clip) {
      excess += h1[v] - clip;
      h1[v] = clip;
    }
  }
  const uint32_t each = static_cast<uint32_t>(excess / 220);
  uint32_t rest = static_cast<uint32_t>(excess % 220);
  for (int v = black_; v <= white_; ++v) h1[v] += each;
  if (rest > 0) {
    // Places the remainder at even distances. An excess of 930 gives 4 to each level and leaves
    // 50; the step is 4, so levels 16, 20 and so on up to 212 get one more. As rest * step never
    // exceeds 220, the whole remainder fits and the total count is kept.
    const int step = std::max<int>(1, static_cast<int>(220 / rest));
    for (int v = black_; v <= white_ && rest > 0; v += step, --rest) ++h1[v];
  }

  // Step 8: the cumulative map.
  int32_t map[256];
  {
    uint64_t c = 0;
    for (int v = black_; v <= white_; ++v) {
      c += h1[v];
      // The cap is needed for odd heights, where the even rows hold more than a quarter of the
      // samples: 4x5 counts 6 but n_samples is 5.
      map[v] = static_cast<int32_t>(std::min<uint64_t>(235, 16 + c * 219 / n_samples));
    }
    for (int v = 0; v < black_; ++v) map[v] = map[black_];
    for (int v = white_ + 1; v < 256; ++v) map[v] = map[white_];
  }

  // Step 9: the banding guard on both sides of the pivot.
  {
    int32_t o[256];
    // The walk needs the unmodified steps, because map is rewritten as it goes.
    std::memcpy(o, map, sizeof(o));
    int count = 0;
    for (int v = pivot - 1; v >= 0; --v) {
      // Works outward from the pivot, whose value stays fixed. If neighbours map to 118 and 120
      // and both are flagged, the step shrinks to 1, and levels further out shift along because
      // their own steps are added to the new value. Each side may shrink up to 25 steps.
      if (flag[v] && flag[v + 1] && o[v + 1] - o[v] > 1 && count < banding_steps_) {
        map[v] = map[v + 1] - 1;
        ++count;
      } else {
        map[v] = map[v + 1] - (o[v + 1] - o[v]);
      }
    }
    count = 0;
    for (int v = pivot + 1; v < 256; ++v) {
      if (flag[v] && flag[v - 1] && o[v] - o[v - 1] > 1 && count < banding_steps_) {
        map[v] = map[v - 1] + 1;
        ++count;
      } else {
        map[v] = map[v - 1] + (o[v] - o[v - 1]);
      }
    }
    for (int v = 0; v < 256; ++v) map[v] = std::clamp(map[v], black_, white_);
  }

  // Step 10: the table follows the map only on a real change, and then smoothly.
  FollowMap(lut_, map);

  // Step 11: the mapping.
  if (n == 1) {
    // Run reads its work from jobs_, so the single-threaded case fills entry 0 too.
    Job& j = jobs_[0];
    j = base;
    j.kind = 1;
    j.first_row = 0;
    j.end_row = h;
    return Run(0);
  }
  if (pool == nullptr) return kNoPoolMapCode;
  // Mapping has no 8-row pattern, so a plain split will do; the last band takes the odd row.
  const int rows = h / n;
  return RunBands(pool, this, n, [&](int i) {
    Job& j = jobs_[i];
    j = base;
    j.kind = 1;
    j.first_row = i * rows;
    j.end_row = i == n - 1 ? h : (i + 1) * rows;
    return true;
  });
}

}  // namespace ns_vpp

/*
 * Turns colours into hue, sector and relative chroma in integer arithmetic, and keeps running
 * statistics of a value in a ring and two histograms. HueOf yields the hue that RelativeChroma and
 * HueSector take, and RelativeChroma looks up its pivot in a table built at compile time. Tracker
 * updates do nothing until Reset has given both histograms their bins; each one then files the
 * value in one histogram and the size of its change in the other.
 */
#include "vpp/bgextract/bg_colour.h"

#include <array>
#include <cstring>

#include "codec/util/memory.h"

namespace ns_vpp {

namespace {

// Entries 0..60 of the pivot table; the table has period 120 and mirrors within a period.
constexpr uint8_t kBgPivotHalf[61] = {
    170, 169, 167, 166, 165, 163, 162, 161, 159, 158, 157, 155, 154, 152, 151, 149, 148, 147, 145, 144, 142,
    141, 139, 138, 136, 135, 133, 132, 130, 129, 128, 126, 125, 123, 122, 120, 119, 117, 116, 114, 113, 111,
    110, 108, 107, 106, 104, 103, 101, 100, 98,  97,  96,  94,  93,  92,  90,  89,  88,  86,  85};

constexpr std::array<uint8_t, 360> BgBuildPivot() {
  std::array<uint8_t, 360> t{};
  for (int h = 0; h < 360; ++h) {
    int m = h % 120;
    if (m > 60) m = 120 - m;
    t[h] = kBgPivotHalf[m];
  }
  return t;
}
constexpr std::array<uint8_t, 360> kBgPivotBuilt = BgBuildPivot();

struct BgSectorRow {
  int from, to;
};
constexpr BgSectorRow kBgSectors[5] = {{21, 90}, {91, 140}, {141, 220}, {221, 250}, {251, 320}};

}  // namespace

const uint8_t* HuePivotTable() { return kBgPivotBuilt.data(); }

void* hvqBgAlloc::Take(int64_t size) {
  ++calls_;
  // A failed call is counted too, and the equality test makes the failure one-shot: the call after
  // it reaches AlignedCalloc again.
  if (fail_at_ != 0 && calls_ == fail_at_) return nullptr;
  return ns_util::AlignedCalloc(size, 0x42474558u, 0);
}

void hvqBgAlloc::Give(void* block) { ns_util::AlignedFree(block); }

// The largest channel m picks the centre 120 * m + 60 and the middle channel shifts the hue from
// there: (200, 100, 50) gives m 0, mid 1, s 50, range 150, q 20 and hue 80.
int HueOf(int r, int g, int b) {
  const int c[3] = {r, g, b};
  const int k = g > r ? 1 : 0;
  int m = k, n = 1 - k;
  if (b > c[m]) m = 2;
  if (b < c[n]) n = 2;
  if (c[m] == c[n]) return 360;
  const int mid = 3 - m - n;
  const int range = c[m] - c[n];
  int s = c[mid] - c[n];
  if (mid != (m + 1) % 3) s = -s;
  const int q = (60 * s + range / 2) / range;
  int h = 120 * m + 60 + q;
  if (h > 359) h -= 360;
  return h;
}

int RelativeChroma(const uint8_t* rgb, int min_idx, int max_idx, int hue) {
  const int s = rgb[0] + rgb[1] + rgb[2];
  const int l = kBgPivotBuilt[hue < 0 ? 0 : hue % 360];
  // Darker colours are measured against their distance from black, the others against their
  // distance from white: (200, 100, 50) at hue 80 sums to 350, not below 3 * 113, and gives 250207
  // / 415 = 602.
  if (s < 3 * l) {
    const int div = s == 0 ? 1 : s;
    return (1000 * (s - 3 * rgb[min_idx]) + s / 2) / div;
  }
  const int div = 765 - s == 0 ? 1 : 765 - s;
  return (1000 * (3 * rgb[max_idx] - s) + (765 - s) / 2) / div;
}

int HueSector(int hue, int* width, int* from, int* to) {
  for (int i = 0; i < 5; ++i) {
    if (hue >= kBgSectors[i].from && hue <= kBgSectors[i].to) {
      *from = kBgSectors[i].from;
      *to = kBgSectors[i].to;
      *width = *to - *from + 1;
      return i;
    }
  }
  *from = 321;
  *to = 20;
  *width = 60;
  // This sector wraps through 0, so from is greater than to and a plain range test on the bounds
  // fails; grey (360) lands here as well.
  return 5;
}

int hvqBgHist::Init(int n, hvqBgAlloc* alloc) {
  iCount = iSum = iMax = 0;
  if (pBins != nullptr && iCapacity >= n + 1) {
    std::memset(pBins, 0, sizeof(int32_t) * static_cast<size_t>(iCapacity));
    iMaxIndex = n;
    return 0;
  }
  Free();
  pBins = static_cast<int32_t*>(alloc->Take(int64_t{4} * (n + 1)));
  if (pBins == nullptr) return -16;
  iCapacity = n + 1;
  iMaxIndex = n;
  return 0;
}

void hvqBgHist::Add(int v) {
  if (v > iMax) iMax = v;
  iSum += v;
  iCount += 1;
  // Only the bin index is clamped; iSum and iMax have already taken v as it came.
  pBins[v < 0 ? 0 : (v > iMaxIndex ? iMaxIndex : v)] += 1;
}

void hvqBgHist::Decay() {
  if (iSum <= 0x3f000000) return;
  iCount = 0;
  iSum = 0;
  for (int i = 0; i <= iMaxIndex; ++i) {
    // Rounding up keeps a bin that holds 1 from emptying.
    pBins[i] = (pBins[i] + 1) >> 1;
    iCount += pBins[i];
    iSum += i * pBins[i];
  }
}

void hvqBgHist::Free() {
  hvqBgAlloc::Give(pBins);
  pBins = nullptr;
  iCapacity = 0;
  iMaxIndex = -1;
}

hvqBgTracker::hvqBgTracker() {
  for (int i = 0; i < kRing; ++i) {
    ring[i] = Node{0, 0, &ring[(i + kRing - 1) % kRing], &ring[(i + 1) % kRing]};
  }
  pCur = &ring[0];
}

hvqBgTracker::~hvqBgTracker() {
  valueHist.Free();
  deltaHist.Free();
}

int hvqBgTracker::Reset(int n, hvqBgAlloc* alloc) {
  int rc = valueHist.Init(n, alloc);
  if (rc != 0) return rc;
  rc = deltaHist.Init(n, alloc);
  if (rc != 0) return rc;
  iCount = iMean = iSum = iLastDelta = iTrend = 0;
  // Other nodes may keep old values, since Update subtracts one only after 128 new samples have
  // overwritten the whole ring.
  pCur->iValue = 0;
  pCur->iSecond = 0;
  return 0;
}

void hvqBgTracker::Update(int v, int w) {
  if (!HasBins()) return;
  // Must be read before pCur advances: with a full ring the next node holds the oldest sample,
  // which is overwritten below.
  const int old = pCur->pNext->iValue;
  const int d = iCount == 0 ? 0 : v - pCur->iValue;
  if (iCount >= kRing) {
    iSum += v - old;
    iMean = (iSum + 64) >> 7;
  } else {
    iCount += 1;
    iSum += v;
    iMean = (iSum + iCount / 2) / iCount;
  }
  pCur = pCur->pNext;
  valueHist.Add(v);
  deltaHist.Add(d < 0 ? -d : d);
  valueHist.Decay();
  deltaHist.Decay();
  pCur->iValue = v;
  pCur->iSecond = w;
  iLastDelta = d;
  if (v == w) {
    iTrend = 0;
  } else if (v > w) {
    iTrend = iTrend < 0 ? 1 : iTrend + 1;
  } else {
    iTrend = iTrend > 0 ? -1 : iTrend - 1;
  }
}

}  // namespace ns_vpp

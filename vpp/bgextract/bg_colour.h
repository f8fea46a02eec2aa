// Colour measures every stage of the background extraction shares (hue on a scale turned by 60
// degrees: red 60, yellow 120, green 180, cyan 240, blue 300, magenta 0, grey 360), the
// allocator through which the extraction takes all of its memory, and the value tracker that
// follows a quantity over the last 128 frames.
#pragma once

#include <cstdint>

namespace ns_vpp {

// The extraction's one allocation path: 32-byte aligned, zero-filled blocks. It counts its calls
// so that tests can see reuse, and a test can make the n-th call (counted from the moment it is
// armed) fail; disarmed by default.
class hvqBgAlloc {
 public:
  void* Take(int64_t size);
  static void Give(void* block);
  int64_t calls() const { return calls_; }
  // Fails the n-th call from now (n >= 1); 0 disarms.
  void FailAt(int64_t n) { fail_at_ = n > 0 ? calls_ + n : 0; }

 private:
  int64_t calls_ = 0;
  int64_t fail_at_ = 0;
};

// The colour difference of a minus b in 16-bit lanes, as the stages compare colours: the luma
// difference and the squared chroma difference, clamped to 65535.
inline void BgColourDiff(const int32_t* a, const int32_t* b, int32_t* luma, int32_t* c2) {
  const int16_t d0 = static_cast<int16_t>(a[0] - b[0]), d1 = static_cast<int16_t>(a[1] - b[1]),
                d2 = static_cast<int16_t>(a[2] - b[2]);
  *luma = static_cast<int16_t>((d0 + d1 + d2 + 2) >> 2);
  const int32_t c0 = static_cast<int16_t>((2 * d0 - d1 - d2 + 2) >> 2);
  const int32_t c1 = static_cast<int16_t>((2 * d1 - d2 - d0 + 2) >> 2);
  const int32_t cb = static_cast<int16_t>((2 * d2 - d1 - d0 + 2) >> 2);
  const int32_t sq = c0 * c0 + c1 * c1 + cb * cb;
  *c2 = sq > 65535 ? 65535 : sq;
}
inline void BgColourDiff(const uint8_t* a, const uint8_t* b, int32_t* luma, int32_t* c2) {
  const int32_t x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
  BgColourDiff(x, y, luma, c2);
}

// Hue 0..359 of a colour, 360 for grey.
int HueOf(int r, int g, int b);
// Relative chroma in thousandths; min_idx and max_idx index the smallest and largest channel of
// rgb, hue is its hue (never grey).
int RelativeChroma(const uint8_t* rgb, int min_idx, int max_idx, int hue);
// Sector 0..5 of the six hue sectors, with its bounds and width.
int HueSector(int hue, int* width, int* from, int* to);
// Pivot brightness of each hue: the channel mean of the fully saturated colour of that hue.
const uint8_t* HuePivotTable();  // 360 entries
// Unit chroma direction of each hue times 128 as three signed bytes: b in bits 0..7, g in 8..15,
// r in 16..23.
const uint32_t* HueDirectionTable();  // 360 entries

// A histogram of whole values with a clamped bin range.
struct hvqBgHist {
  int32_t* pBins = nullptr;
  int32_t iCapacity = 0;
  int32_t iMaxIndex = -1;
  int32_t iCount = 0;
  int32_t iSum = 0;
  int32_t iMax = 0;

  // Bins 0..n, zeroed; -16 when they cannot be had (no bins are left then).
  int Init(int n, hvqBgAlloc* alloc);
  void Add(int v);
  // Halves every bin (rounding up) once the sum has grown past 0x3f000000.
  void Decay();
  void Free();
};

// Windowed mean, last delta, trend and histograms of a value over the last 128 updates.
struct hvqBgTracker {
  struct Node {
    int32_t iValue;
    int32_t iSecond;
    Node* pPrev;
    Node* pNext;
  };
  static constexpr int kRing = 128;

  hvqBgTracker();
  ~hvqBgTracker();
  hvqBgTracker(const hvqBgTracker&) = delete;
  hvqBgTracker& operator=(const hvqBgTracker&) = delete;

  // Histograms with bins 0..n and empty counters; -16 when a histogram cannot get its bins (the
  // reset stops there and the tracker must not be updated).
  int Reset(int n, hvqBgAlloc* alloc);
  bool HasBins() const { return valueHist.pBins != nullptr && deltaHist.pBins != nullptr; }
  void Update(int v, int w);

  Node ring[kRing];
  Node* pCur;
  int32_t iCount = 0;
  int32_t iMean = 0;
  int32_t iSum = 0;
  int32_t iLastDelta = 0;
  int32_t iTrend = 0;
  hvqBgHist valueHist;
  hvqBgHist deltaHist;
};

// A history of the last 32 flags: frames seen, ones among the last 32, the flags (newest in bit
// 0) and the threshold.
struct hvqBgHysteresis {
  int32_t iCount;
  int32_t iOnes;
  uint32_t uBits;
  int32_t iThreshold;
};

}  // namespace ns_vpp

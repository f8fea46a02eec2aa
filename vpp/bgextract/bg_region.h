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

/*
 * Sets up and drives the replacement of a key-coloured background: parameters, memory, the scaled
 * background picture and the conversion of each frame. A key colour or a seed picture makes the
 * object ready; Process() then creates the helper algorithms, sizes the buffers to the source
 * area, refits the background if it changed, converts the frame to planar RGB and runs mode A or
 * mode B. Each step uses sizes, pointers or objects left by the one before. Block and plane
 * pointers lead into the buffers of m_pBufs, so they are rebuilt when those are reallocated or the
 * rounded size changes.
 */
#include "vpp/bgextract/background_extraction.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "vpp/color_convert.h"
#include "vpp/rotate.h"
#include "vpp/upsample.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kBgNullRecordCode = static_cast<hvq::Result>(0xfd33ffbf);
constexpr hvq::Result kBgUnknownTypeCode = static_cast<hvq::Result>(0xfcf9ffbb);
constexpr hvq::Result kBgPicturePlanesCode = static_cast<hvq::Result>(0xfbceffbb);
constexpr hvq::Result kBgPictureSmallCode = static_cast<hvq::Result>(0xfbc8ffbd);
constexpr uint32_t kBgPictureLargeReport = 0xfbbcffb8;
constexpr hvq::Result kBgPictureRegionCode = static_cast<hvq::Result>(0xfbc2ffba);
constexpr hvq::Result kBgSeedPlanesCode = static_cast<hvq::Result>(0xfca3ffbb);
constexpr hvq::Result kBgNoSeedCode = static_cast<hvq::Result>(0xfc9dffbf);
constexpr hvq::Result kBgSeedSizeCode = static_cast<hvq::Result>(0xfc97ffba);
constexpr hvq::Result kBgSourceRegionCode = static_cast<hvq::Result>(0xd031ffba);
constexpr hvq::Result kBgNotReadyCode = static_cast<hvq::Result>(0xfb8afff5);
constexpr hvq::Result kBgTargetCode = static_cast<hvq::Result>(0xfb84ffbb);
constexpr hvq::Result kBgTablesCode = static_cast<hvq::Result>(0xfb22ffef);
constexpr hvq::Result kBgTrackerCode = static_cast<hvq::Result>(0xfb1cffef);
constexpr hvq::Result kBgKeyListsCode = static_cast<hvq::Result>(0xfb16ffef);
constexpr hvq::Result kBgBuffersCode = static_cast<hvq::Result>(0xf9a5ffef);
constexpr hvq::Result kBgGridSizeCode = static_cast<hvq::Result>(0xf9a0ffbd);
constexpr hvq::Result kBgSourceBufferCode = static_cast<hvq::Result>(0xee25ffef);
constexpr hvq::Result kBgSourceCvtCode = static_cast<hvq::Result>(0xedffffee);
constexpr hvq::Result kBgCvtCode = static_cast<hvq::Result>(0xd01fffee);
constexpr hvq::Result kBgRotatorCode = static_cast<hvq::Result>(0xd015ffee);
constexpr hvq::Result kBgUpsampleCode = static_cast<hvq::Result>(0xd001ffee);
constexpr hvq::Result kBgPlanesCode = static_cast<hvq::Result>(0xd037ffbb);
constexpr hvq::Result kBgRotBufferCode = static_cast<hvq::Result>(0xcfbbffef);

// Region indices and hue counters are 16 bits and runs hold 10-bit fields.
constexpr int64_t kBgMaxBlocks = 65534;
// 1023 blocks of 16 pixels limit a side to 16368 pixels. With at most 65534 blocks an index also
// stays below 0xffff, the value BuildBlockGrid() puts in usRegion at first.
constexpr int64_t kBgMaxBlockSide = 1023;
constexpr int kBgWorkers = 8;

// The planes a picture of its format carries: three for planar RGB and the planar YUV formats,
// two for the semi-planar ones, one for the packed ones (packed 4:2:2 and 4:4:4 YUV included).
bool BgPlanesPresent(const hvqVppPicture& p) {
  int planes = 1;
  switch (p.format) {
    case RGBP: case I420: case YV12: case I444: case I422: case OVERLAY: planes = 3; break;
    case NV12: case NV21: planes = 2; break;
    default: break;
  }
  for (int i = 0; i < planes; ++i) {
    if (p.plane[i] == nullptr) return false;
  }
  return true;
}

inline uint8_t BgClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Index of the largest channel (R wins a tie with G, B only when strictly larger) and of the
// smallest (G wins a tie with R, B only when strictly smaller).
void BgChannelIndices(const uint8_t* rgb, uint8_t* min_ch, uint8_t* max_ch) {
  // The two indices always differ: a grey with r = g = b gives largest 0 and smallest 1.
  int mx = rgb[1] > rgb[0] ? 1 : 0;
  if (rgb[2] > rgb[mx]) mx = 2;
  int mn = rgb[1] <= rgb[0] ? 1 : 0;
  if (rgb[2] < rgb[mn]) mn = 2;
  *min_ch = static_cast<uint8_t>(mn);
  *max_ch = static_cast<uint8_t>(mx);
}

// The picture-sized buffers, one allocation each.
enum BgBuffer : int {
  // Families of planes take consecutive slots from their base: six quarter-size, four block-size,
  // nine product, thirteen window-sum, four coefficient and two times four line buffers, 53 slots
  // in all. BgBufferSizes() and SetGeometry() must index them the same way.
  kBufBlocks,
  kBufRegionMark,
  kBufBlkVwg,
  kBufScaled,
  kBufMask,
  kBufAlpha,
  kBufRgb,
  kBufBg,
  kBufSpill,
  kBufQuarter0,
  kBufBlock0 = kBufQuarter0 + 6,
  kBufProduct0 = kBufBlock0 + 4,
  kBufWindow0 = kBufProduct0 + 9,
  kBufCoef0 = kBufWindow0 + 13,
  kBufLine16_0 = kBufCoef0 + 4,
  kBufLine32_0 = kBufLine16_0 + 4,
  kBufCount = kBufLine32_0 + 4,
};

// Bytes each picture-sized buffer needs for a working size of w16 x h16.
void BgBufferSizes(int64_t w16, int64_t h16, int64_t sizes[kBufCount]) {
  const int64_t cols = w16 / 16, rows = h16 / 16;
  const int64_t cols16 = (cols + 15) & ~int64_t{15};
  const int64_t pic = w16 * h16;
  sizes[kBufBlocks] = cols * rows * static_cast<int64_t>(sizeof(hvqBgBlock));
  sizes[kBufRegionMark] = cols * rows;
  sizes[kBufBlkVwg] = cols * rows;
  sizes[kBufScaled] = 3 * pic;
  // A margin of 16 pixels left and right and 4 rows above and below, which SetGeometry() skips to
  // reach the first pixel. 1280 x 720 takes 1312 * 728 = 955136 bytes.
  sizes[kBufMask] = (w16 + 32) * (h16 + 8);
  sizes[kBufAlpha] = (w16 + 32) * (h16 + 8);
  sizes[kBufRgb] = 3 * pic;
  sizes[kBufBg] = pic + 2 * ((w16 / 2) * (h16 / 2));
  sizes[kBufSpill] = pic;
  // One sample per 4 x 4 pixels with a margin of 2 on every side; the block planes below hold one
  // per 16 x 16, with a margin of 8 around the rounded columns.
  for (int i = 0; i < 6; ++i) sizes[kBufQuarter0 + i] = (w16 / 4 + 4) * (h16 / 4 + 4);
  for (int i = 0; i < 4; ++i) sizes[kBufBlock0 + i] = (cols16 + 16) * (rows + 16);
  for (int i = 0; i < 9; ++i) sizes[kBufProduct0 + i] = 2 * (cols16 + 16) * (rows + 16);
  // The thirteen window-sum planes lie one plane apart in the first block (the row solve steps
  // from plane to plane); the other twelve slots hold a token block.
  sizes[kBufWindow0] = 13 * 4 * cols16 * rows;
  for (int i = 1; i < 13; ++i) sizes[kBufWindow0 + i] = 32;
  for (int i = 0; i < 4; ++i) sizes[kBufCoef0 + i] = 4 * cols16 * rows;
  for (int i = 0; i < 4; ++i) sizes[kBufLine16_0 + i] = 2 * (cols16 + 16);
  for (int i = 0; i < 4; ++i) sizes[kBufLine32_0 + i] = 4 * (cols16 + 16);
}

}  // namespace

// Storage of the picture-sized buffers (kept out of the header: one array and its capacities).
struct hvqBgBufferSet {
  uint8_t* block[kBufCount] = {};
  int64_t capacity[kBufCount] = {};
};

template <typename T>
bool hvqBgPtrList<T>::Reserve(int32_t n, hvqBgAlloc* alloc) {
  if (n <= iCapacity) return true;
  // The new array is taken before the old one goes back, so a failed growth leaves the list as it
  // was.
  T** fresh = static_cast<T**>(alloc->Take(int64_t{n} * static_cast<int64_t>(sizeof(T*))));
  if (fresh == nullptr) return false;
  if (iCount > 0) std::memcpy(fresh, pItems, sizeof(T*) * static_cast<size_t>(iCount));
  hvqBgAlloc::Give(pItems);
  pItems = fresh;
  iCapacity = n;
  return true;
}

template <typename T>
void hvqBgPtrList<T>::Free() {
  // Returns the pointer array only; the objects it points at are not touched.
  hvqBgAlloc::Give(pItems);
  pItems = nullptr;
  iCount = iCapacity = 0;
}

// The member definitions live in this source file, so each item type used elsewhere has to be
// instantiated here.
template struct hvqBgPtrList<hvqBgBlock>;
template struct hvqBgPtrList<hvqBgRegion>;
template struct hvqBgPtrList<hvqBgColorCluster>;

hvqIVppAlgoBase* hvqCBackgroundExtraction::Create(uint32_t cpu_flags) {
  auto* object = new (std::nothrow) hvqCBackgroundExtraction(cpu_flags);
  if (object == nullptr) return nullptr;
  // A constructor has no return code, so a failed buffer record shows as a null m_pBufs and the
  // half-made object is deleted here.
  if (object->m_pBufs == nullptr) {
    delete object;
    return nullptr;
  }
  return object;
}

hvqCBackgroundExtraction::hvqCBackgroundExtraction(uint32_t cpu_flags) : hvqIVppAlgoBase(kVppBackground) {
  m_pBufs = new (std::nothrow) hvqBgBufferSet;
  // Room for the regions of a frame; a failure here only costs a later growth.
  (void)m_regions.Reserve(128, &m_alloc);
  m_iThreadNum = m_threadMgr.thread_count();
  m_uCpuFlags = cpu_flags;
  FillBgKernels(&m_kernels, cpu_flags);
}

hvqCBackgroundExtraction::~hvqCBackgroundExtraction() {
  // An owned manager goes first so that its workers stop before anything they might touch.
  if (m_threadMgr.owns()) m_threadMgr.ReleasePool();
  FreeTables();
  FreePictureBuffers();
  ClearRegions();
  m_regions.Free();
  ClearFgClusters();
  m_fgClusters.Free();
  delete m_pCvt;
  delete m_pUpsample;
  delete m_pRotator;
  m_pCvt = nullptr;
  m_pUpsample = nullptr;
  m_pRotator = nullptr;
  // The twin lets go of its methods before it is deleted.
  ReleaseVwg();
  m_bVwgTried = 0;
  // Plane 0 is the start of one block that also holds planes 1 and 2, so one return frees all
  // three.
  hvqBgAlloc::Give(m_bgSrcPic.plane[0]);
  hvqBgAlloc::Give(m_bgRotPic.plane[0]);
  m_busyBlocks.Free();
  for (auto& list : m_threadBlocks) list.Free();
  for (int side = 0; side < 2; ++side) {
    m_keyBlocks[side].Free();
    m_fgBlocks[side].Free();
    m_blendBlocks[side].Free();
  }
  m_undecidedBlocks.Free();
  m_excludedBlocks.Free();
  m_spillBlocks.Free();
  // Last, because FreePictureBuffers() above reads it.
  delete m_pBufs;
}

// ---- parameters ----

hvq::Result hvqCBackgroundExtraction::SetParam(int type, void* value) {
  // A null platform is a request to leave the twin unused; for the other types a null value is an
  // error.
  if (value == nullptr) {
    if (type == kBgParamVwgPlatform) {
      m_bUseVwg = 0;
      return 0;
    }
    return kBgNullRecordCode;
  }
  switch (type) {
    case kBgParamPicture: {
      const auto* pic = static_cast<const hvqVppPicture*>(value);
      if (!BgPlanesPresent(*pic)) return kBgPicturePlanesCode;
      if (pic->regionWidth < 16 || pic->regionHeight < 16) return kBgPictureSmallCode;
      // The copy is sized by the area: one outside the picture is refused before it.
      if (RegionOutside(*pic)) return kBgPictureRegionCode;
      // A picture above 7680 x 4320 is reported but still accepted.
      if (m_pErrHelp != nullptr && int64_t{pic->width} * pic->height > int64_t{7680} * 4320) {
        m_pErrHelp->Report(false, "[P]=%d, inputPicSize: width %d height %d",
                           static_cast<int>(kBgPictureLargeReport), pic->width, pic->height);
      }
      const hvq::Result rc = SetBackgroundPicture(pic);
      if (rc != 0) return rc;
      // Only marks the work: the fitting waits for PrepareBackground(), when the working size is
      // known.
      m_bBgDirty = 1;
      m_bVwgHasBg = 0;
      return 0;
    }
    case kBgParamKeyColor:
      return SetKeyColor(*static_cast<const hvqBgKeyColor*>(value));
    case kBgParamSeedPoint:
    case kBgParamSeedAuto: {
      // A start replaces the key colour: whatever fails, the object is not ready afterwards.
      auto* pic = static_cast<hvqVppPicture*>(value);
      m_bReady = 0;
      if (!BgPlanesPresent(*pic)) return kBgSeedPlanesCode;
      if (pic->paramBlock == nullptr) return kBgNoSeedCode;
      // paramBlock must be an hvqBgSeedInfo; comparing the size refuses a block of another length.
      if (pic->paramBlockSize != static_cast<int32_t>(sizeof(hvqBgSeedInfo))) return kBgSeedSizeCode;
      return StartFromPicture(type, pic);
    }
    case kBgParamRotation: {
      const int32_t code = *static_cast<const int32_t*>(value);
      // The prepared background depends on the rotation, so a changed code forces a new
      // preparation; repeating the same code costs nothing.
      if (code != m_iRotation) {
        m_bBgDirty = 1;
        m_bVwgHasBg = 0;
      }
      m_iRotation = code;
      // The inverse turn: 1 and 3 undo each other, other codes are kept as their own inverse.
      m_iRotBack = code == 1 ? 3 : (code == 3 ? 1 : code);
      return 0;
    }
    case kBgParamUseVwg:
      m_bUseVwg = *static_cast<const int32_t*>(value);
      return 0;
    case kBgParamVwgPlatform:
      m_pVwgPlatform = static_cast<vwgPlatform*>(value);
      return 0;
    case kParamThreadMgr:
      (void)m_threadMgr.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
      return 0;
    case kParamErrHelp:
      m_pErrHelp = static_cast<ns_util::hvqCErrHelp*>(value);
      return 0;
    default:
      return kBgUnknownTypeCode;
  }
}

hvq::Result hvqCBackgroundExtraction::SetKeyColor(const hvqBgKeyColor& key) {
  // With a key already in place the call succeeds and changes nothing.
  if (m_bReady) return 0;
  // Layout of the flags: bits 0-7 tolerance, 8-15 m_iBgLumaHi, 16-23 the size of the negative
  // m_iBgLumaLo, bit 24 the mode, bit 25 set when bit 24 is to be used instead of the colour test
  // below. SeedResultWord() packs the same layout.
  const uint32_t w = key.uFlags;
  m_bKeepBg = 0;
  // No frame size is known yet, so the buffers start at 1280 x 720 and follow the first frame
  // later. This call also builds the root tables used below.
  hvq::Result rc = AllocBuffers(1280, 720);
  if (rc != 0) return rc;
  m_bSpillFix = 0;
  m_spillHyst = {};
  rc = ResetKeyAnalysis();
  if (rc != 0) return rc;
  rc = ResetKeyTrackers();
  if (rc != 0) return rc;

  for (int k = 0; k < 3; ++k) {
    m_u8AvrPureBgRgb[k] = key.u8Rgb[k];
    // The key counts as a single background pixel: the sum equals the colour and the pixel count
    // is 1.
    m_iBgSum[k] = key.u8Rgb[k];
  }
  m_iBgPixels = 1;
  // Squared with 4 added, which UpdateBgStatistics() takes off again: tolerance 30 gives 34 * 34 =
  // 1156, root 34, radius 30.
  m_iKeyTolSq = static_cast<int32_t>(((w & 0xff) + 4) * ((w & 0xff) + 4));
  m_iBgLumaHi = static_cast<int32_t>((w >> 8) & 0xff);
  m_iBgLumaLo = -static_cast<int32_t>((w >> 16) & 0xff);
  // Must precede UpdateBgStatistics(), so the averages start from this key alone, and the copy
  // into m_u8KeyRgb, which it clears.
  ZeroKeyStatistics();
  rc = ResetColourTrackers();
  if (rc != 0) return rc;
  UpdateBgStatistics();

  std::memcpy(m_u8KeyRgb, m_u8TrackedBgRgb, 3);
  if (w & (1u << 25)) {
    m_bModeA = static_cast<int32_t>((w >> 24) & 1);
  } else {
    const int r = m_u8KeyRgb[0], g = m_u8KeyRgb[1], b = m_u8KeyRgb[2];
    // The sum of squares measures how far the colour is from grey: 0 for a grey, at most 390150
    // for a pure colour, which is within the table. (100, 130, 90) gives -20, 70, -50, so 7800,
    // root 88, mode A.
    const int c0 = 2 * r - g - b, c1 = 2 * g - b - r, c2 = 2 * b - g - r;
    m_bModeA = m_pSqrt16[c0 * c0 + c1 * c1 + c2 * c2] > 67 ? 1 : 0;
  }
  SetKeyChannels();
  m_iBgBlocksLast = 0;
  // Set last: after any failure above, Process() keeps refusing frames.
  m_bReady = 1;
  return 0;
}

void hvqCBackgroundExtraction::SetKeyChannels() { BgChannelIndices(m_u8KeyRgb, &m_u8KeyMinCh, &m_u8KeyMaxCh); }

uint32_t hvqCBackgroundExtraction::SeedResultWord(int mode_a) const {
  // Each field is limited to its byte, so a large mean cannot set the next field's bits.
  const int lo = m_iLumaLoAvg < 0 ? -m_iLumaLoAvg : m_iLumaLoAvg;
  const int rad = m_iChromaRadAvg > 1 ? m_iChromaRadAvg : 1;
  const uint32_t mode = mode_a ? 1u : 0u;
  // Same layout as the flags SetKeyColor() reads, with bit 25 always set. Radius 30, upper 40 and
  // lower -50 in mode A give 0x0B32281E, bit 27 included.
  uint32_t word = ((mode | 2u) << 24) | uint32_t{BgClampByte(lo)} << 16 | uint32_t{BgClampByte(m_iLumaHiAvg)} << 8 |
                  BgClampByte(rad);
  // Bit 27: the background can be keyed (the strongly coloured screen of mode A).
  if (mode_a) word |= 1u << 27;
  return word;
}

hvq::Result hvqCBackgroundExtraction::ResetKeyAnalysis() {
  m_iPureBgHue = m_iPureBgBright = m_iPureBgMinCh = m_iPureBgMaxCh = 0;
  m_iPureBgChroma = m_iKeyBlockCount = 0;
  m_iInnerHueLimit[0] = m_iInnerHueLimit[1] = m_iOuterHueLimit[0] = m_iOuterHueLimit[1] = 0;
  std::memset(m_iBlendChroma, 0, sizeof m_iBlendChroma);
  for (int side = 0; side < 2; ++side) {
    // The lists keep their contents (the key statistics empty them at every run).
    if (!m_keyBlocks[side].Reserve(900, &m_alloc) || !m_fgBlocks[side].Reserve(450, &m_alloc)) {
      return kBgKeyListsCode;
    }
  }
  std::memset(m_usBrightHist, 0, sizeof m_usBrightHist);
  std::memset(m_usChromaHist, 0, sizeof m_usChromaHist);
  std::memset(m_usHueHist, 0, sizeof m_usHueHist);
  m_iKeyBrightMax = m_iKeyBrightMin = 0;
  std::memset(m_iChromaFloor, 0, sizeof m_iChromaFloor);
  std::memset(m_iFgChromaPeak, 0, sizeof m_iFgChromaPeak);
  std::memset(m_iInnerRadius, 0, sizeof m_iInnerRadius);
  std::memset(m_iOuterRadius, 0, sizeof m_iOuterRadius);
  std::memset(m_iInnerHueExt, 0, sizeof m_iInnerHueExt);
  std::memset(m_iOuterHueExt, 0, sizeof m_iOuterHueExt);
  std::memset(m_iInnerBrightRadius, 0, sizeof m_iInnerBrightRadius);
  std::memset(m_iOuterBrightRadius, 0, sizeof m_iOuterBrightRadius);
  std::memset(m_refBlock, 0, sizeof m_refBlock);
  m_iShadeDistMin[0] = m_iShadeDistMin[1] = 0xffff;
  std::memset(m_u8InnerProfile, 4, sizeof m_u8InnerProfile);
  std::memset(m_u8OuterProfile, 8, sizeof m_u8OuterProfile);
  return 0;
}

hvq::Result hvqCBackgroundExtraction::ResetKeyTrackers() {
  m_bBgColourJump = 0;
  struct {
    hvqBgTracker* tracker;
    int n;
  } const resets[] = {
      {&m_bgChromaTrack, 211},    {&m_bgHueTrack, 361},       {&m_floorTrack[0], 211},
      {&m_floorTrack[1], 211},    {&m_peakTrack[0], 211},     {&m_peakTrack[1], 211},
      {&m_innerExtTrack[0], 361}, {&m_innerExtTrack[1], 361}, {&m_outerLimTrack[0], 361},
      {&m_outerLimTrack[1], 361},
  };
  // Stops at the first tracker that cannot be reset; SetKeyColor() then returns before m_bReady is
  // set.
  for (const auto& r : resets) {
    if (r.tracker->Reset(r.n, &m_alloc) != 0) return kBgTrackerCode;
  }
  std::memset(m_u8LastPureBgRgb, 0, 3);
  m_iLastPureBgBright = 0;
  for (auto& h : m_brightFlagHyst) h = hvqBgHysteresis{0, 0, 0, 20};
  m_greenHyst = hvqBgHysteresis{0, 0, 0, 20};
  return 0;
}

hvq::Result hvqCBackgroundExtraction::ResetColourTrackers() {
  for (auto& t : m_colTrack) {
    if (t.Reset(256, &m_alloc) != 0) return kBgTrackerCode;
  }
  return 0;
}

void hvqCBackgroundExtraction::ZeroKeyStatistics() {
  m_uiStatFrames = 0;
  m_iLumaLoSum = m_iLumaHiSum = m_iChromaRadSum = 0;
  m_iLumaLoAvg = m_iLumaHiAvg = m_iChromaRadAvg = 0;
  std::memset(m_u8KeyRgb, 0, 3);
  std::memset(m_u8TrackedBgRgb, 0, 3);
  m_u8KeyMinCh = m_u8KeyMaxCh = 0;
  m_iBgBlocksLast = 0;
}

void hvqCBackgroundExtraction::UpdateBgStatistics() {
  // Limited to the last index of the 1048576-entry root table.
  const int64_t tol = m_iKeyTolSq < 0 ? 0 : (m_iKeyTolSq > 1048575 ? 1048575 : m_iKeyTolSq);
  const int radius = m_pSqrt16[tol] - 4;
  // Counted before the divisions below, so n is at least 1.
  const uint32_t n = ++m_uiStatFrames;
  m_iLumaLoSum += m_iBgLumaLo;
  m_iLumaHiSum += m_iBgLumaHi;
  m_iChromaRadSum += radius;
  // Rounds a sum at or below zero by its magnitude and puts the sign back: -7 over 2 frames gives
  // (1 + 7) / 2 = 4, so -4.
  m_iLumaLoAvg = -static_cast<int32_t>((static_cast<uint32_t>(n >> 1) - static_cast<uint32_t>(m_iLumaLoSum)) / n);
  m_iLumaHiAvg = static_cast<int32_t>((static_cast<uint32_t>(m_iLumaHiSum) + (n >> 1)) / n);
  m_iChromaRadAvg = static_cast<int32_t>((static_cast<uint32_t>(m_iChromaRadSum) + (n >> 1)) / n);
  constexpr int64_t kHalve = int64_t{1} << 30;
  // All three sums and the count are halved together, which keeps the averages about the same and
  // the 32-bit sums far from overflow.
  if (n >= kHalve || -int64_t{m_iLumaLoSum} >= kHalve || m_iLumaHiSum >= kHalve || m_iChromaRadSum >= kHalve) {
    m_uiStatFrames = n >> 1;
    m_iLumaLoSum >>= 1;
    m_iLumaHiSum >>= 1;
    m_iChromaRadSum >>= 1;
  }
  // The channel trackers take a sample only while the count is odd, the first call included; every
  // call still reads their means below.
  if (m_uiStatFrames & 1) {
    for (int k = 0; k < 3; ++k) m_colTrack[k].Update(m_u8AvrPureBgRgb[k], m_u8AvrPureBgRgb[k]);
  }
  for (int k = 0; k < 3; ++k) m_u8TrackedBgRgb[k] = static_cast<uint8_t>(m_colTrack[k].iMean & 0xff);
}

int hvqCBackgroundExtraction::IsGreenKey() const {
  // Early frames are judged by the sector sums alone: the middle one must be about four times each
  // of the others, so with 38 there the others may reach 10.
  if (m_uiStatFrames <= 32) {
    const int s0 = m_iHueSectorSum[0], s1 = m_iHueSectorSum[1], s2 = m_iHueSectorSum[2];
    return (4 * s0 <= s1 + 2 && 4 * s2 <= s1 + 2) ? 1 : 0;
  }
  const hvqBgHysteresis& h = m_greenHyst;
  if (h.iCount <= 32) return static_cast<int>(h.uBits & 1);
  if (h.iOnes > h.iThreshold) return 1;
  // Below the threshold, a set bit 0 still counts when the last pure background hue lies less than
  // 10 from the current one.
  if ((h.uBits & 1) != 0) {
    const int d = HueOf(m_u8LastPureBgRgb[0], m_u8LastPureBgRgb[1], m_u8LastPureBgRgb[2]) - m_iBgHue;
    if ((d < 0 ? -d : d) < 10) return 1;
  }
  return 0;
}

// ---- frames ----

hvq::Result hvqCBackgroundExtraction::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (!m_bReady) return kBgNotReadyCode;
  if (dst == nullptr) return kBgTargetCode;
  if (src == nullptr) return kBgPlanesCode;
  // The composition writes whole blocks of the source area's rounded size from the target's
  // plane origins, chroma at half the luma stride: the target must hold all of them.
  {
    // Rounded up because the last blocks are written whole: a 1920 x 1080 area needs 1088 rows,
    // 2088960 luma bytes at stride 1920 and 522240 in each chroma plane.
    const int64_t w16 = (int64_t{src->regionWidth} + 15) & ~int64_t{15};
    const int64_t h16 = (int64_t{src->regionHeight} + 15) & ~int64_t{15};
    const int64_t s0 = dst->stride[0], s1 = dst->stride[1];
    if (dst->format != I420 || s0 <= 0 || s0 < w16 || s1 != (s0 >> 1) || dst->plane[1] == nullptr ||
        dst->plane[2] == nullptr || int64_t{dst->planeSize[0]} < h16 * s0 ||
        int64_t{dst->planeSize[1]} < (h16 / 2) * s1 || int64_t{dst->planeSize[2]} < (h16 / 2) * s1) {
      return kBgTargetCode;
    }
  }
  // A thread count of 1 clears m_bMultiThread, so later frames skip the question while it stays 0.
  if (m_bMultiThread == 0) {
    m_iThreadNum = 1;
  } else {
    m_iThreadNum = m_threadMgr.SetThreadNum(8, 640, 360, src->width, src->height);
    m_bMultiThread = m_iThreadNum > 1 ? 1 : 0;
    if (m_bMultiThread && m_iThreadNum > 4) m_iThreadNum = 4;
  }
  // The order is fixed: this step makes the converter and sets the working size, the background is
  // fitted to that size, and the frame is then converted into buffers of that size.
  hvq::Result rc = PrepareAlgorithms(src, dst);
  if (rc != 0) return rc;
  rc = PrepareBackground();
  if (rc != 0) return rc;
  rc = ConvertInput(src, dst);
  // Only the low 16 bits tell failure here: a code with those bits clear lets the frame go on, and
  // the last line applies the same test to the mode's result.
  if ((rc & 0xffff) != 0) return rc;
  rc = m_bModeA ? RunModeA() : RunModeB();
  return (rc & 0xffff) == 0 ? 0 : rc;
}

// ---- memory ----

hvq::Result hvqCBackgroundExtraction::AllocTables() {
  m_pSqrt8 = static_cast<uint8_t*>(m_alloc.Take(65536));
  m_pSqrt16 = static_cast<uint16_t*>(m_alloc.Take(int64_t{2} * 1048576));
  m_pDistHist = static_cast<uint16_t*>(m_alloc.Take(2 * 520));
  m_pThreshTable = static_cast<uint32_t*>(m_alloc.Take(int64_t{4} * 361 * 181));
  uint16_t** hists[5] = {&m_pFgHueHist, &m_pBgHueHist, &m_pHueHistSum, &m_pUndecidedHueHist,
                         &m_pExcludedHueHist};
  // Every allocation is tried before the one check after the loops; FreeTables() then gives back
  // those that succeeded.
  bool ok = m_pSqrt8 && m_pSqrt16 && m_pDistHist && m_pThreshTable;
  for (auto* h : hists) {
    *h = static_cast<uint16_t*>(m_alloc.Take(2 * 361));
    ok = ok && *h != nullptr;
  }
  for (int i = 0; i < kBgWorkers; ++i) {
    m_pGuideScratchA[i] = static_cast<uint8_t*>(m_alloc.Take(1152));
    m_pGuideScratchB[i] = static_cast<uint8_t*>(m_alloc.Take(832));
    ok = ok && m_pGuideScratchA[i] != nullptr && m_pGuideScratchB[i] != nullptr;
  }
  if (!ok) {
    FreeTables();
    return kBgTablesCode;
  }
  // Nearest integer to the square root, stepping up where n passes the midpoint of two squares.
  const auto build = [](auto* table, int size, int cap, int first) {
    // Entry 0 is set apart: 0 in the 8-bit table, 1 in the 16-bit one.
    table[0] = static_cast<std::remove_reference_t<decltype(table[0])>>(first);
    table[1] = 1;
    int r = 1, q = 1;
    for (int n = 2; n < size; ++n) {
      // q is r squared. For n = 6 the squares 4 and 9 are 2 and 3 away, so the root stays 2; at 7
      // it becomes 3. Without the cap the 8-bit table would reach 256 at n = 65281 and store 0.
      if (r < cap && (r + 1) * (r + 1) - n < n - q) {
        ++r;
        q = r * r;
      }
      table[n] = static_cast<std::remove_reference_t<decltype(table[0])>>(r);
    }
  };
  build(m_pSqrt8, 65536, 255, 0);
  build(m_pSqrt16, 1048576, 1023, 1);
  m_bBufReady = 1;
  return 0;
}

void hvqCBackgroundExtraction::FreeTables() {
  void* blocks[] = {m_pSqrt8, m_pSqrt16, m_pDistHist, m_pThreshTable, m_pFgHueHist, m_pBgHueHist,
                    m_pHueHistSum, m_pUndecidedHueHist, m_pExcludedHueHist};
  for (void* b : blocks) hvqBgAlloc::Give(b);
  m_pSqrt8 = nullptr;
  m_pSqrt16 = nullptr;
  m_pDistHist = nullptr;
  m_pThreshTable = nullptr;
  m_pFgHueHist = m_pBgHueHist = m_pHueHistSum = m_pUndecidedHueHist = m_pExcludedHueHist = nullptr;
  for (int i = 0; i < kBgWorkers; ++i) {
    hvqBgAlloc::Give(m_pGuideScratchA[i]);
    hvqBgAlloc::Give(m_pGuideScratchB[i]);
    m_pGuideScratchA[i] = m_pGuideScratchB[i] = nullptr;
  }
  m_bBufReady = 0;
}

hvq::Result hvqCBackgroundExtraction::AllocPictureBuffers(int w16, int h16) {
  int64_t sizes[kBufCount];
  BgBufferSizes(w16, h16, sizes);
  bool fits = true;
  // Compared with the capacity of every buffer, not with the last picture size, so a smaller
  // picture reuses the memory and only a larger need reallocates.
  for (int i = 0; i < kBufCount; ++i) fits = fits && sizes[i] <= m_pBufs->capacity[i];
  if (fits) return 0;
  // The old set goes back before the new one is taken. This also zeroes the geometry, which makes
  // AllocBuffers() see a resize and rebuild the pointers into the new blocks.
  FreePictureBuffers();
  for (int i = 0; i < kBufCount; ++i) {
    m_pBufs->block[i] = static_cast<uint8_t*>(m_alloc.Take(sizes[i]));
    if (m_pBufs->block[i] == nullptr) {
      FreePictureBuffers();
      return kBgBuffersCode;
    }
    m_pBufs->capacity[i] = sizes[i];
  }
  // Fresh buffers: the background planes start as pure blue.
  const int64_t pic = int64_t{w16} * h16;
  std::memset(m_pBufs->block[kBufRgb] + 2 * pic, 255, static_cast<size_t>(pic));
  uint8_t* bg = m_pBufs->block[kBufBg];
  // Blue in full-range BT.601: Y = 0.114 * 255 = 29, U at its top of 255, V = 128 - 0.081 * 255 =
  // 107.
  std::memset(bg, 29, static_cast<size_t>(pic));
  std::memset(bg + pic, 255, static_cast<size_t>(pic / 4));
  std::memset(bg + pic + pic / 4, 107, static_cast<size_t>(pic / 4));
  return 0;
}

void hvqCBackgroundExtraction::FreePictureBuffers() {
  if (m_pBufs == nullptr) return;
  for (int i = 0; i < kBufCount; ++i) {
    hvqBgAlloc::Give(m_pBufs->block[i]);
    m_pBufs->block[i] = nullptr;
    m_pBufs->capacity[i] = 0;
  }
  m_pBlocks = nullptr;
  // The geometry goes with the buffers, so the next sizing rebuilds it.
  m_iWidth16 = m_iHeight16 = m_iPicSize = m_iBlkCols = m_iBlkRows = 0;
}

hvq::Result hvqCBackgroundExtraction::AllocBuffers(int width, int height) {
  // Both sides are rounded up to whole 16-pixel blocks: 1920 x 1080 becomes 1920 x 1088, 120
  // columns by 68 rows.
  const int64_t w16 = (int64_t{width} + 15) & ~int64_t{15};
  const int64_t h16 = (int64_t{height} + 15) & ~int64_t{15};
  const int64_t cols = w16 / 16, rows = h16 / 16;
  // Checked before anything is allocated. With at most 65534 blocks the picture has under 16.8
  // million pixels, so later products fit an int.
  if (width <= 0 || height <= 0 || cols > kBgMaxBlockSide || rows > kBgMaxBlockSide || cols * rows > kBgMaxBlocks) {
    return kBgGridSizeCode;
  }
  if (!m_bBufReady) {
    const hvq::Result rc = AllocTables();
    if (rc != 0) return rc;
  }
  const hvq::Result rc = AllocPictureBuffers(static_cast<int>(w16), static_cast<int>(h16));
  if (rc != 0) return rc;
  // Read after AllocPictureBuffers(), which zeroes the old size when it reallocates; comparing
  // earlier would leave pointers into freed memory.
  const bool resized = w16 != m_iWidth16 || h16 != m_iHeight16;
  m_iCropW = width;
  m_iCropH = height;
  if (resized) {
    SetGeometry(static_cast<int>(w16), static_cast<int>(h16));
    BuildBlockGrid();
    bool ok = m_busyBlocks.Reserve(m_iBlkCols * m_iBlkRows / 2, &m_alloc) && m_spillBlocks.Reserve(256, &m_alloc);
    if (ok && m_bMultiThread) {
      const int n = m_iThreadNum < 1 ? 1 : (m_iThreadNum > kBgWorkers ? kBgWorkers : m_iThreadNum);
      for (int i = 0; i < n && ok; ++i) {
        // Room for one worker's share of rows plus one: 45 rows of 80 blocks among 4 workers
        // reserve 12 * 80 = 960.
        ok = m_threadBlocks[i].Reserve((m_iBlkRows / n + 1) * m_iBlkCols, &m_alloc);
      }
    }
    if (!ok) {
      // Zeroes the size, so the next call counts as a resize and tries again.
      FreePictureBuffers();
      return kBgBuffersCode;
    }
    m_pVwgMaskPlane = m_pMaskPad;
    m_iVwgMaskStride = m_iPadStride;
    m_iVwgMaskRows = m_iHeight16 + 8;
    m_iVwgCols = m_iBlkCols;
    m_iVwgRows = m_iBlkRows;
    // The prepared background was fitted to the old size.
    m_bBgDirty = 1;
  }
  // The areas of interest follow the real size at every call (the rounded size may stay).
  m_bgPic.regionWidth = m_rgbPic.regionWidth = m_scaledPic.regionWidth = width;
  m_bgPic.regionHeight = m_rgbPic.regionHeight = m_scaledPic.regionHeight = height;
  return 0;
}

void hvqCBackgroundExtraction::SetGeometry(int w16, int h16) {
  m_iWidth16 = w16;
  m_iHeight16 = h16;
  m_iPicSize = w16 * h16;
  m_iBlkCols = w16 / 16;
  m_iBlkRows = h16 / 16;
  const int cols16 = (m_iBlkCols + 15) & ~15;
  m_iPadStride = w16 + 32;
  m_iQStride = w16 / 4 + 4;
  m_iQWidth = m_iBlkCols * 4;
  m_iQHeight = m_iBlkRows * 4;
  m_iBStride = cols16 + 16;
  uint8_t* const* b = m_pBufs->block;
  m_pBlocks = reinterpret_cast<hvqBgBlock*>(b[kBufBlocks]);
  m_pRegionMark = b[kBufRegionMark];
  m_pBlkVwg = b[kBufBlkVwg];
  // Points at pixel (0, 0) inside the margin, so rows -4 to -1 and columns -16 to -1 are valid
  // addresses.
  m_pMaskPad = b[kBufMask] + 4 * m_iPadStride + 16;
  m_pAlphaPad = b[kBufAlpha] + 4 * m_iPadStride + 16;
  m_pSpillMask = b[kBufSpill];
  uint8_t** quarter[6] = {&m_pQR, &m_pQG, &m_pQB, &m_pQAlpha, &m_pQMatte, &m_pQSpill};
  for (int i = 0; i < 6; ++i) *quarter[i] = b[kBufQuarter0 + i] + 2 * m_iQStride + 2;
  uint8_t** block_planes[4] = {&m_pBR, &m_pBG, &m_pBB, &m_pBAlpha};
  for (int i = 0; i < 4; ++i) *block_planes[i] = b[kBufBlock0 + i] + 8 * m_iBStride + 8;
  for (int i = 0; i < 9; ++i) {
    // The cast comes first, so the margin of 8 rows and 8 columns is counted in 16-bit samples,
    // not bytes.
    m_pProductPlanes[i] = reinterpret_cast<uint16_t*>(b[kBufProduct0 + i]) + 8 * m_iBStride + 8;
  }
  for (int i = 0; i < 13; ++i) {
    m_pWindowSums[i] = reinterpret_cast<uint32_t*>(b[kBufWindow0]) + int64_t{i} * cols16 * m_iBlkRows;
  }
  for (int i = 0; i < 4; ++i) m_pCoefPlanes[i] = reinterpret_cast<float*>(b[kBufCoef0 + i]);
  for (int i = 0; i < 4; ++i) m_pLine16[i] = reinterpret_cast<uint16_t*>(b[kBufLine16_0 + i]);
  for (int i = 0; i < 4; ++i) m_pLine32[i] = reinterpret_cast<uint32_t*>(b[kBufLine32_0 + i]);

  const int pic = w16 * h16;
  m_bgPic = hvqVppPicture{};
  m_bgPic.plane[0] = b[kBufBg];
  m_bgPic.plane[1] = b[kBufBg] + pic;
  m_bgPic.plane[2] = b[kBufBg] + pic + pic / 4;
  m_bgPic.planeSize[0] = pic;
  m_bgPic.planeSize[1] = m_bgPic.planeSize[2] = pic / 4;
  m_bgPic.width = w16;
  m_bgPic.height = h16;
  m_bgPic.stride[0] = w16;
  m_bgPic.stride[1] = m_bgPic.stride[2] = w16 / 2;
  m_bgPic.bitDepth = 8;
  m_bgPic.format = I420;

  m_rgbPic = hvqVppPicture{};
  m_scaledPic = hvqVppPicture{};
  for (int p = 0; p < 3; ++p) {
    m_rgbPic.plane[p] = b[kBufRgb] + int64_t{p} * pic;
    m_scaledPic.plane[p] = b[kBufScaled] + int64_t{p} * pic;
    m_rgbPic.planeSize[p] = m_scaledPic.planeSize[p] = pic;
    m_rgbPic.stride[p] = m_scaledPic.stride[p] = w16;
  }
  m_rgbPic.width = m_scaledPic.width = w16;
  m_rgbPic.height = m_scaledPic.height = h16;
  m_rgbPic.bitDepth = m_scaledPic.bitDepth = 8;
  m_rgbPic.format = m_scaledPic.format = RGBP;
}

void hvqCBackgroundExtraction::BuildBlockGrid() {
  const int cols = m_iBlkCols, rows = m_iBlkRows, w = m_iWidth16;
  // Clamps the position, so a neighbour beyond the edge is the nearest edge block and no pointer
  // is null: block (0, 0) is its own left and upper neighbour.
  const auto at = [&](int i, int j) {
    i = i < 0 ? 0 : (i >= rows ? rows - 1 : i);
    j = j < 0 ? 0 : (j >= cols ? cols - 1 : j);
    return &m_pBlocks[i * cols + j];
  };
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      hvqBgBlock& k = m_pBlocks[i * cols + j];
      k = hvqBgBlock{};
      k.usRegion = 0xffff;
      k.usCol = static_cast<uint16_t>(j);
      k.usRow = static_cast<uint16_t>(i);
      // Offset of the block's first pixel in the padded planes; the luma and spill planes use
      // stride w instead, and chroma takes 8 x 8 blocks at half of it.
      const int64_t pad = int64_t{16} * i * m_iPadStride + 16 * j;
      k.pMask = m_pMaskPad + pad;
      k.pAlpha = m_pAlphaPad + pad;
      k.pBgY = m_bgPic.plane[0] + int64_t{16} * i * w + 16 * j;
      k.pBgU = m_bgPic.plane[1] + int64_t{8} * i * (w / 2) + 8 * j;
      k.pBgV = m_bgPic.plane[2] + int64_t{8} * i * (w / 2) + 8 * j;
      k.pSpill = m_pSpillMask + int64_t{16} * i * w + 16 * j;
      const int64_t q = int64_t{4} * i * m_iQStride + 4 * j;
      k.pQR = m_pQR + q;
      k.pQG = m_pQG + q;
      k.pQB = m_pQB + q;
      k.pQAlpha = m_pQAlpha + q;
      k.pQMatte = m_pQMatte + q;
      k.pQSpill = m_pQSpill + q;
      k.u8LastClass = 2;
      k.u8Class = 2;
      // Order: left, right, up, down, then the diagonals up-left, down-right, down-left, up-right.
      // Opposite neighbours sit in pairs, so index n ^ 1 is the other side of n.
      k.pNbr[0] = at(i, j - 1);
      k.pNbr[1] = at(i, j + 1);
      k.pNbr[2] = at(i - 1, j);
      k.pNbr[3] = at(i + 1, j);
      k.pNbr[4] = at(i - 1, j - 1);
      k.pNbr[5] = at(i + 1, j + 1);
      k.pNbr[6] = at(i + 1, j - 1);
      k.pNbr[7] = at(i - 1, j + 1);
    }
  }
}

// ---- the replacement picture ----

hvq::Result hvqCBackgroundExtraction::SetBackgroundPicture(const hvqVppPicture* picture) {
  // Cut down to multiples of 16: 1366 x 768 becomes 1360 x 768. SetParam() has refused areas under
  // 16, so neither side gets 0.
  const int64_t a = picture->regionWidth & ~15, b = picture->regionHeight & ~15;
  const int64_t bytes = a * b + 2 * (a * b / 4);
  // The I420 copy's plane sizes are 32-bit fields.
  if (bytes > INT32_MAX) return kBgSourceBufferCode;
  // The block only grows. Capacity and record are cleared before the new allocation, so a failure
  // leaves no picture rather than a dangling one.
  if (m_iBgSrcCap < bytes) {
    hvqBgAlloc::Give(m_bgSrcPic.plane[0]);
    m_bgSrcPic = hvqVppPicture{};
    m_iBgSrcCap = 0;
    uint8_t* block = static_cast<uint8_t*>(m_alloc.Take(bytes));
    if (block == nullptr) return kBgSourceBufferCode;
    m_bgSrcPic.plane[0] = block;
    m_iBgSrcCap = bytes;
  }
  const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
  m_bgSrcPic.plane[1] = m_bgSrcPic.plane[0] + a * b;
  m_bgSrcPic.plane[2] = m_bgSrcPic.plane[1] + a * b / 4;
  m_bgSrcPic.format = I420;
  m_bgSrcPic.planeSize[0] = ia * ib;
  m_bgSrcPic.planeSize[1] = m_bgSrcPic.planeSize[2] = ia * ib / 4;
  m_bgSrcPic.stride[0] = ia;
  m_bgSrcPic.stride[1] = m_bgSrcPic.stride[2] = ia / 2;
  m_bgSrcPic.width = m_bgSrcPic.regionWidth = ia;
  m_bgSrcPic.height = m_bgSrcPic.regionHeight = ib;
  m_bgSrcPic.regionX = m_bgSrcPic.regionY = 0;
  m_bgSrcPic.bitDepth = 8;
  if (m_pCvt == nullptr) {
    m_pCvt = hvqCColorSpaceCvt::Create(m_uCpuFlags);
    if (m_pCvt == nullptr) return kBgSourceCvtCode;
  }
  // The caller's area, cut to the multiple of 16, at its own origin.
  hvqVppPicture copy = *picture;
  copy.regionWidth = ia;
  copy.regionHeight = ib;
  if (copy.regionX >= 0 && copy.regionY >= 0 && copy.regionX + a <= copy.width && copy.regionY + b <= copy.height) {
    copy.width = static_cast<int32_t>(copy.regionX + a);
    copy.height = static_cast<int32_t>(copy.regionY + b);
  }  // else the converter refuses the area outside the picture
  return m_pCvt->Process(&copy, &m_bgSrcPic);
}

hvq::Result hvqCBackgroundExtraction::PrepareAlgorithms(hvqVppPicture* src, hvqVppPicture* dst) {
  // The twin is tried once, on a platform that reports itself usable; a twin that cannot be
  // made, or whose conversion method does not initialise, fails this frame once.
  if (!m_bVwgTried && m_pVwgPlatform != nullptr && m_pVwgPlatform->IsReady() != 0) {
    const hvq::Result twin = TryVwg();
    if (twin != 0) return twin;
  }
  // The helpers are made on first use and kept for later frames; one that could not be made is
  // tried again at the next frame.
  if (m_pCvt == nullptr && (m_pCvt = hvqCColorSpaceCvt::Create(m_uCpuFlags)) == nullptr) return kBgCvtCode;
  if (m_pRotator == nullptr && (m_pRotator = hvqCRotate::Create(m_uCpuFlags)) == nullptr) return kBgRotatorCode;
  if (m_pUpsample == nullptr && (m_pUpsample = hvqCUpsample::Create(m_uCpuFlags)) == nullptr) {
    return kBgUpsampleCode;
  }
  // Small pictures stay on the CPU (until set parameter 254 allows the twin again).
  if (m_pVwg != nullptr && m_bUseVwg && (src->regionWidth < 640 || src->regionHeight < 360)) m_bUseVwg = 0;
  if (!BgPlanesPresent(*src) || !BgPlanesPresent(*dst)) return kBgPlanesCode;
  // An area outside the source would only be refused by the conversion after the buffers were
  // sized for it.
  if (RegionOutside(*src)) return kBgSourceRegionCode;
  // Comes last, after the pictures have been checked, since it may reallocate every buffer.
  return AllocBuffers(src->regionWidth, src->regionHeight);
}

hvq::Result hvqCBackgroundExtraction::PrepareBackground() {
  // Nothing changed, or no picture has been set; in the second case the dirty mark stays for
  // later.
  if (!m_bBgDirty || m_bgSrcPic.plane[0] == nullptr) return 0;
  hvqVppPicture* pic = &m_bgSrcPic;
  // The picture is turned the opposite way to the set rotation, into a second buffer so that the
  // source copy can be used again.
  if (m_iRotBack != 0) {
    // Reused while the luma size matches; a turn swaps the sides but keeps width * height.
    if (m_bgRotPic.plane[0] == nullptr || m_bgRotPic.planeSize[0] != m_bgSrcPic.planeSize[0]) {
      hvqBgAlloc::Give(m_bgRotPic.plane[0]);
      m_bgRotPic = hvqVppPicture{};
      const int64_t luma = m_bgSrcPic.planeSize[0];
      uint8_t* block = static_cast<uint8_t*>(m_alloc.Take(luma + 2 * (luma / 4)));
      if (block == nullptr) return kBgRotBufferCode;
      m_bgRotPic.plane[0] = block;
      m_bgRotPic.plane[1] = block + luma;
      m_bgRotPic.plane[2] = block + luma + luma / 4;
    }
    const bool swap = m_iRotBack == 1 || m_iRotBack == 3;
    const int w = swap ? m_bgSrcPic.height : m_bgSrcPic.width;
    const int h = swap ? m_bgSrcPic.width : m_bgSrcPic.height;
    m_bgRotPic.format = I420;
    m_bgRotPic.bitDepth = 8;
    for (int p = 0; p < 3; ++p) m_bgRotPic.planeSize[p] = m_bgSrcPic.planeSize[p];
    m_bgRotPic.width = m_bgRotPic.regionWidth = w;
    m_bgRotPic.height = m_bgRotPic.regionHeight = h;
    m_bgRotPic.regionX = m_bgRotPic.regionY = 0;
    m_bgRotPic.stride[0] = w;
    m_bgRotPic.stride[1] = m_bgRotPic.stride[2] = w / 2;
    hvq::Result rc = m_pRotator->SetParam(0, &m_iRotBack);
    if (rc == 0) rc = m_pRotator->Process(&m_bgSrcPic, &m_bgRotPic);
    if (rc != 0) return rc;
    pic = &m_bgRotPic;
  }
  // Fit: the largest centred rectangle of the working aspect (the whole picture when the
  // aspects are within 0.01).
  const int x0 = pic->regionX, y0 = pic->regionY, w0 = pic->regionWidth, h0 = pic->regionHeight;
  const float g = static_cast<float>(pic->regionWidth) / static_cast<float>(pic->regionHeight);
  const float t = static_cast<float>(m_iWidth16) / static_cast<float>(m_iHeight16);
  if (std::fabs(g - t) >= 0.01f) {
    if (g > t) {
      // Wider than needed, so the sides are cut: 1600 x 800 for a 640 x 480 working size gives 800
      // * 1.333 = 1066 columns from x = 267.
      const int w = static_cast<int>(static_cast<float>(h0) * t);
      pic->regionX = x0 + static_cast<int>(static_cast<unsigned>(w0 - w) >> 1);
      pic->regionWidth = w;
    } else {
      const int h = static_cast<int>(static_cast<float>(w0) / t);
      pic->regionY = y0 + static_cast<int>(static_cast<unsigned>(h0 - h) >> 1);
      pic->regionHeight = h;
    }
  }
  hvq::Result rc = m_pUpsample->Process(pic, &m_bgPic);
  // The record is a member kept for the next resize or rotation, so the fitted area is undone
  // whether or not the scaling worked.
  pic->regionX = x0;
  pic->regionY = y0;
  pic->regionWidth = w0;
  pic->regionHeight = h0;
  if (rc != 0) return rc;
  rc = m_pCvt->Process(&m_bgPic, &m_rgbPic);
  // The mark is cleared only once both the scaled and the RGB picture exist; a failure leaves it
  // set and the next frame tries again.
  if ((rc & 0xffff) == 0) {
    m_bBgDirty = 0;
    m_bVwgHasBg = 0;
    ++m_iBgPrepared;
  }
  return rc;
}

hvq::Result hvqCBackgroundExtraction::ConvertInput(hvqVppPicture* src, hvqVppPicture* dst) {
  // Through the twin's conversion when it is in use; a failed run switches it off and the CPU
  // converts the same frame.
  bool on_twin = false;
  if (m_pVwg != nullptr && m_bUseVwg) {
    on_twin = VwgConvertInput(src) == 0;
    if (!on_twin) m_bUseVwg = 0;
  }
  hvq::Result rc = 0;
  if (!on_twin) {
    rc = m_pCvt->Process(src, &m_scaledPic);
    if ((rc & 0xffff) != 0) return rc;
  }
  m_pWorkPic = &m_scaledPic;
  m_pSrc = src;
  m_pDst = dst;
  if (on_twin) {
    // The frame works on the twin's copy of the working picture, mapped in place.
    const hvq::Result mapped = VwgMapWorkPicture(dst);
    // No CPU fallback here: m_scaledPic was not filled, so this frame fails and later ones convert
    // on the CPU until the twin is allowed again.
    if (mapped != 0) {
      m_bUseVwg = 0;
      return mapped;
    }
  }
  // After the working picture is settled, because it writes into m_pWorkPic.
  EdgeFill();
  return rc;
}

// Fills the strip between the real and the rounded size with the last column and row. For 1920 x
// 1080, rows 1080 to 1087 repeat row 1079. Columns go first, so the copied row already has its
// right end.
void hvqCBackgroundExtraction::EdgeFill() {
  const int w = m_iWidth16, h = m_iHeight16, cw = m_iCropW, ch = m_iCropH;
  const int64_t s = m_pWorkPic->stride[0];
  for (int p = 0; p < 3; ++p) {
    uint8_t* plane = m_pWorkPic->plane[p];
    if (w > cw) {
      for (int y = 0; y < ch; ++y) {
        uint8_t* row = plane + y * s;
        std::memset(row + cw, row[cw - 1], static_cast<size_t>(w - cw));
      }
    }
    for (int y = ch; y < h; ++y) std::memcpy(plane + y * s, plane + (ch - 1) * s, static_cast<size_t>(w));
  }
}

// Copies the edge pixels outward. The plane must have border rows and columns allocated on every
// side; the layout of BgBufferSizes() leaves 2 around the quarter-size planes and 8 around the
// block-size ones. Sides go first; the top and bottom copies then span width + 2 * border and fill
// the corners too.
void hvqCBackgroundExtraction::PadPlanes(uint8_t* plane, int width, int height, int stride, int border) {
  if (width <= 0 || height <= 0 || border <= 0) return;
  const int64_t s = stride;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = plane + y * s;
    std::memset(row - border, row[0], static_cast<size_t>(border));
    std::memset(row + width, row[width - 1], static_cast<size_t>(border));
  }
  const size_t span = static_cast<size_t>(width + 2 * border);
  uint8_t* first = plane - border;
  uint8_t* last = plane + (height - 1) * s - border;
  for (int k = 1; k <= border; ++k) {
    std::memcpy(first - k * s, first, span);
    std::memcpy(last + k * s, last, span);
  }
}

void hvqCBackgroundExtraction::PadPlanes(uint8_t* const planes[4], int width, int height, int stride, int border) {
  for (int i = 0; i < 4; ++i) PadPlanes(planes[i], width, height, stride, border);
}

}  // namespace ns_vpp

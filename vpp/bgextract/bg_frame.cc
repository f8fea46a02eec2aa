// The frame drivers of the two modes, the start from a reference picture, the worker jobs and
// the block statistics that open every frame.
#include <cstring>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"
#include "vpp/color_convert.h"

namespace ns_vpp {

namespace {

// Turns a picture into block statistics and colour regions, picks the background region and passes
// the outcome to Compose through shared members, chiefly m_usBgRegion and m_bBgFound.
// StartFromPicture sizes the buffers, sets the key colour and chooses the mode; RunModeA or
// RunModeB then handles a frame. Both modes begin with CollectBlockStats and BuildColorRegions and
// part after the region choice: A goes by key hue and a threshold table, B by clusters of
// foreground colours. RunJobs cuts the block rows into bands for the workers. Region index 0xffff
// stands for no region.
constexpr hvq::Result kBgfSeedOutside = static_cast<hvq::Result>(0xfc84ffba);
constexpr hvq::Result kBgfNoRegion = static_cast<hvq::Result>(0xfc5bfff8);
constexpr hvq::Result kBgfSeedRegion = static_cast<hvq::Result>(0xfc91ffba);
constexpr hvq::Result kBgfStatsManager = static_cast<hvq::Result>(0xf834ffbf);
constexpr hvq::Result kBgfJobsManager = static_cast<hvq::Result>(0xc6dcffbf);
constexpr hvq::Result kBgfCvt = static_cast<hvq::Result>(0xd01fffee);

// Chroma magnitude of a colour (the square-root table's rounded root of the chroma square).
inline int BgfChroma(const uint16_t* sqrt16, int r, int g, int b) {
  // The three terms are 0 for grey, and their squares add up to at most 390150, reached by pure
  // red, green or blue and by their complements. The table therefore needs at least 390151
  // entries.
  const int c0 = 2 * r - g - b, c1 = 2 * g - b - r, c2 = 2 * b - r - g;
  return sqrt16[c0 * c0 + c1 * c1 + c2 * c2];
}

// Appends within the capacity the dispatcher reserved (workers never grow a list).
inline void BgfPush(hvqBgPtrList<hvqBgBlock>* list, hvqBgBlock* block) {
  // A full list drops the block silently, so the capacity must cover the worst case beforehand.
  if (list->iCount < list->iCapacity) list->pItems[list->iCount++] = block;
}

}  // namespace

// ---- drivers ----

hvq::Result hvqCBackgroundExtraction::RunModeA() {
  std::memcpy(m_u8RefRgb, m_iBgBlocksLast != 0 ? m_u8AvrPureBgRgb : m_u8TrackedBgRgb, 3);
  hvq::Result rc = CollectBlockStats();
  if (rc != 0) return rc;
  uint32_t count = 0;
  rc = BuildColorRegions(&count);
  if (rc != 0) return rc;
  const bool found = count != 0 && m_usBgRegion != 0xffff;
  // An installed callback takes over the choice of region. Its pick skips the classification and
  // key analysis below, and a refusal (0xffff) goes straight to the handling of frames without
  // background.
  if (m_pRegionSeam != nullptr) {
    m_usBgRegion = found ? m_pRegionSeam(m_pRegionSeamCtx, this) : 0xffff;
    if (m_usBgRegion != 0xffff) {
      BuildRegionNeighbours();
      m_bBgFound = 1;
      DecideSpillFix();
      Compose();
      return 0;
    }
  } else if (found) {
    m_usBgRegion = SelectBgRegionByHue();
    // When the hue finds nothing and m_bKeepBg is clear, the region nearest to the tracked colour
    // may stand in, provided it is colourful enough. The factor 341/1024 is about a third: mean
    // (60,100,60) has root 98 and scores 33, so it passes, while (120,130,120) has root 24, scores
    // 8 and is refused.
    if (m_usBgRegion == 0xffff && !m_bKeepBg) {
      const uint16_t near = NearestRegion(m_u8TrackedBgRgb);
      if (near != 0xffff && near < m_regions.iCount) {
        const uint8_t* m = m_regions.pItems[near]->mean;
        if (((BgfChroma(m_pSqrt16, m[0], m[1], m[2]) * 341 + 512) >> 10) > 16) m_usBgRegion = near;
      }
    }
  } else {
    m_usBgRegion = 0xffff;
  }
  if (m_pRegionSeam == nullptr && m_usBgRegion != 0xffff) {
    BuildRegionNeighbours();
    (void)ClassifyRegions();
    AnalyseKeyHue();
    BuildThresholdTable();
    FinishKeyFrame();
    m_bBgFound = 1;
    DecideSpillFix();
    Compose();
    return 0;
  }
  m_iBgPixels = 0;
  // With m_bKeepBg set, Compose still runs, but with m_bBgFound at 0; otherwise the frame is only
  // converted.
  if (m_bKeepBg) {
    m_bBgFound = 0;
    DecideSpillFix();
    Compose();
    return 0;
  }
  // No background and no threshold table yet: the frame goes through unchanged, into the
  // destination's area of the source's size at its origin.
  hvqVppPicture target = *m_pDst;
  // target is a copy, so narrowing its area here leaves the area stored in m_pDst alone.
  target.regionX = target.regionY = 0;
  target.regionWidth = m_pSrc->regionWidth;
  target.regionHeight = m_pSrc->regionHeight;
  return m_pCvt->Process(m_pSrc, &target);
}

// Follows RunModeA up to the region choice, but selects by colour and classifies the regions
// against foreground clusters. A frame without background always goes through Compose here; there
// is no plain conversion path.
hvq::Result hvqCBackgroundExtraction::RunModeB() {
  std::memcpy(m_u8RefRgb, m_iBgBlocksLast != 0 ? m_u8AvrPureBgRgb : m_u8TrackedBgRgb, 3);
  hvq::Result rc = CollectBlockStats();
  if (rc != 0) return rc;
  uint32_t count = 0;
  rc = BuildColorRegions(&count);
  if (rc != 0) return rc;
  const bool found = count != 0 && m_usBgRegion != 0xffff;
  if (m_pRegionSeam != nullptr) {
    m_usBgRegion = found ? m_pRegionSeam(m_pRegionSeamCtx, this) : 0xffff;
    if (m_usBgRegion != 0xffff) {
      BuildRegionNeighbours();
      m_bBgFound = 1;
      Compose();
      return 0;
    }
  } else {
    m_usBgRegion = found ? SelectBgRegionByColor() : 0xffff;
    if (m_usBgRegion != 0xffff) {
      MeasureRegionDifferences();
      rc = CollectFgColors();
      if (rc != 0) return rc;
      // No foreground cluster means there is nothing to classify the regions against, so the frame
      // is composed with m_bBgFound at 0 and the background statistics are set directly.
      if (m_fgClusters.iCount == 0) {
        m_bBgFound = 0;
        Compose();
        m_iBgPixels = m_iBgBlocksLast;
        // The frame mean becomes the background average only if the background count exceeds the
        // whole grid less one block row. With 80 by 45 blocks that takes at least 3521 of 3600.
        if (m_iBgBlocksLast > (m_iBlkRows - 1) * m_iBlkCols) std::memcpy(m_u8AvrPureBgRgb, m_u8FrameMeanRgb, 3);
        return 0;
      }
      MarkBlendClusters();
      BuildRegionNeighbours();
      ClassifyRegionsByClusters();
      PruneBgOutliers();
      MeasureBgSpread();
      UpdateBgStatistics();
      m_bBgFound = 1;
      Compose();
      return rc;
    }
  }
  m_iBgPixels = 0;
  m_bBgFound = 0;
  Compose();
  return 0;
}

hvq::Result hvqCBackgroundExtraction::ConvertReference(hvqVppPicture* picture) {
  // A planar RGB reference at the origin whose planes hold every rounded row is read in place;
  // any other is converted into the working picture as a frame is.
  const int64_t w16 = m_iWidth16, h16 = m_iHeight16;
  bool in_place = picture->format == RGBP && picture->regionX == 0 && picture->regionY == 0;
  for (int p = 0; p < 3 && in_place; ++p) {
    const int64_t s = picture->stride[p];
    // All planes must share one stride because BlockStatsBand steps through the three with
    // stride[0]. The size is tested against rounded rows: at stride 1920 and 1088 rounded rows a
    // plane needs 2088960 bytes, so one holding just 1080 rows is converted instead.
    in_place = picture->plane[p] != nullptr && s == picture->stride[0] && s >= w16 &&
               int64_t{picture->planeSize[p]} >= s * h16;
  }
  if (in_place) {
    // The caller's picture becomes the working picture, and the block pointers set later point
    // into its planes, so it must outlive their use.
    m_pWorkPic = picture;
    return 0;
  }
  if (m_pCvt == nullptr && (m_pCvt = hvqCColorSpaceCvt::Create(m_uCpuFlags)) == nullptr) return kBgfCvt;
  const hvq::Result rc = m_pCvt->Process(picture, &m_scaledPic);
  // Only the low 16 bits of the converter's result decide failure; a result with just high bits
  // set counts as success.
  if ((rc & 0xffff) != 0) return rc;
  m_pWorkPic = &m_scaledPic;
  EdgeFill();
  return 0;
}

// Validates and measures a reference picture, chooses the key colour and region, then prepares the
// state of the mode that fits. paramBlock must point to a hvqBgSeedInfo, which supplies the
// position and receives the key colour and result word. m_bReady is set only once every step has
// succeeded.
hvq::Result hvqCBackgroundExtraction::StartFromPicture(int type, hvqVppPicture* picture) {
  m_bKeepBg = 0;
  // The picture is analysed where it lies: its area must be inside it before anything is sized.
  if (RegionOutside(*picture)) return kBgfSeedRegion;
  hvq::Result rc = AllocBuffers(picture->regionWidth, picture->regionHeight);
  if (rc != 0) return rc;
  auto* seed = static_cast<hvqBgSeedInfo*>(picture->paramBlock);
  // The shift keeps negative positions negative, so the next test catches them; division by 16
  // would turn -5 into block 0. Position (100,37) lies in column 6, row 2. The test applies to the
  // automatic type too, although that type does not use the position.
  const int col = seed->iX >> 4, row = seed->iY >> 4;
  if (col < 0 || row < 0 || col >= m_iBlkCols || row >= m_iBlkRows) return kBgfSeedOutside;
  rc = ConvertReference(picture);
  if (rc != 0) return rc;
  rc = CollectBlockStats();
  if (rc != 0) return rc;
  uint32_t count = 0;
  rc = BuildColorRegions(&count);
  if (rc != 0) return rc;
  if (count == 0 || m_usBgRegion == 0xffff) return kBgfNoRegion;
  BuildRegionNeighbours();

  uint8_t key[3];
  if (type == kBgParamSeedAuto) {
    const hvqBgRegion* best = m_regions.pItems[m_usBgRegion];
    const bool green = best->relChroma > 100 && best->hue >= 120 && best->hue <= 240 && best->chroma > 16;
    // If the region found is not clearly green, the largest green region replaces it; if there is
    // none, the first choice stays.
    if (!green) {
      const uint16_t other = LargestGreenRegion();
      if (other != 0xffff && other < m_regions.iCount) m_usBgRegion = other;
    }
    std::memcpy(key, m_regions.pItems[m_usBgRegion]->mean, 3);
  } else {
    const hvqBgBlock& b = m_pBlocks[row * m_iBlkCols + col];
    uint16_t chosen = b.usRegion;
    std::memcpy(key, b.u8MeanRgb, 3);
    // In an excluded region the block mean is not used as key. The exact pixel at the seed
    // position is read instead, and the region nearest to that colour is taken.
    if (chosen < m_regions.iCount && m_regions.pItems[chosen]->cls == kBgClassExcluded) {
      const int64_t s = m_pWorkPic->stride[0];
      const int64_t at = int64_t{seed->iY} * s + seed->iX;
      for (int k = 0; k < 3; ++k) key[k] = m_pWorkPic->plane[k][at];
      chosen = NearestRegion(key);
    }
    m_usBgRegion = chosen;
  }
  const hvqBgRegion* chosen = m_usBgRegion < m_regions.iCount ? m_regions.pItems[m_usBgRegion] : nullptr;
  // Without a valid region the mode falls to B, since there is nothing to test for a pure key.
  const int mode_a = chosen != nullptr ? IsPureKeyRegion(chosen) : 0;
  if (mode_a) {
    m_bSpillFix = 0;
    m_spillHyst = {};
    // RunModeA repeats the classification, hue analysis, table and FinishKeyFrame for each frame
    // without these resets; they belong only to a new start.
    if ((rc = ResetKeyAnalysis()) != 0 || (rc = ResetKeyTrackers()) != 0) return rc;
    (void)ClassifyRegions();
    AnalyseKeyHue();
    BuildThresholdTable();
    ZeroKeyStatistics();
    if ((rc = ResetColourTrackers()) != 0) return rc;
    FinishKeyFrame();
  } else {
    MeasureRegionDifferences();
    rc = CollectFgColors();
    if (rc != 0) return rc;
    if (m_fgClusters.iCount != 0) {
      MarkBlendClusters();
      ClassifyRegionsByClusters();
      PruneBgOutliers();
    } else {
      // With no foreground cluster every region counts as background, and the average weights
      // region means by size. The divisor is the whole grid, so the sizes must add up to it: 3000
      // blocks of 40 and 600 of 100 sum to 180000, which over 3600 gives 50.
      uint64_t sum[3] = {};
      for (int i = 0; i < m_regions.iCount; ++i) {
        hvqBgRegion* r = m_regions.pItems[i];
        r->cls = kBgClassBackground;
        for (int k = 0; k < 3; ++k) sum[k] += uint64_t{r->size} * r->mean[k];
      }
      const uint32_t n = static_cast<uint32_t>(Divisor(int64_t{m_iBlkCols} * m_iBlkRows, "background blocks"));
      for (int k = 0; k < 3; ++k) {
        m_iBgSum[k] = static_cast<int32_t>(sum[k]);
        m_u8AvrPureBgRgb[k] = static_cast<uint8_t>((static_cast<uint32_t>(sum[k]) + n / 2) / n);
      }
      m_iBgPixels = static_cast<int32_t>(n);
    }
    MeasureBgSpread();
    ZeroKeyStatistics();
    if ((rc = ResetColourTrackers()) != 0) return rc;
    UpdateBgStatistics();
  }
  std::memcpy(m_u8KeyRgb, key, 3);
  SetKeyChannels();
  std::memcpy(seed->u8Rgb, key, 3);
  seed->uResult = SeedResultWord(mode_a);
  m_bReady = 1;
  m_bModeA = mode_a;
  return 0;
}

int32_t hvqCBackgroundExtraction::Divisor(int64_t n, const char* what) const {
  // A zero count is reported and replaced by 1, so callers can divide without a test of their own.
  if (n != 0) return static_cast<int32_t>(n);
  if (m_pErrHelp != nullptr) m_pErrHelp->Report(false, "[VB] zero divisor: %s", what);
  return 1;
}

// ---- jobs ----

void hvqCBackgroundExtraction::BandOfWorker(int rows, int n, int i, int* first, int* end) {
  if (n < 1) n = 1;
  // The last worker takes the remainder: 45 rows for 4 workers give 11, 11, 11 and 12. With fewer
  // rows than workers the share is 0, so the last worker does everything and the others get empty
  // bands.
  const int per = rows / n;
  *first = i * per;
  *end = i == n - 1 ? rows : (i + 1) * per;
}

hvq::Result hvqCBackgroundExtraction::Run(int job) {
  if (job < 0 || job >= 8) return 0;
  hvqBgJob& j = m_jobs[job];
  const hvqBgBand band{0, j.iRowFirst, m_iBlkCols * 16, j.iRowEnd - j.iRowFirst};
  switch (j.u8Type) {
    case 0:
      BlockStatsBand(band, j.pList, j.iSum);
      break;
    case 1:
      ClassifyBand(band, j.pList, &j.iCount);
      break;
    case 2:
      if (m_bSrcBlockCopy) {
        // Only the last band is told that the cropped height differs from the rounded one. The
        // test needs m_iThreadNum to equal the number of jobs started, which RunParallel ensures.
        OutputBandI420(band, j.iIndex == m_iThreadNum - 1 && m_iCropH != m_iHeight16);
      } else {
        OutputBandRgb(band);
      }
      break;
    case 3:
      if (m_bSpillFix) SolveBlockFilterBand(band, j.iIndex);
      RefineBand(band, j.pList, j.iIndex);
      break;
    default:
      break;
  }
  return 0;
}

hvq::Result hvqCBackgroundExtraction::RunJobs(int type, hvq::Result no_manager) {
  // Eight is the number of job slots that Run accepts.
  const int n = m_iThreadNum < 1 ? 1 : (m_iThreadNum > 8 ? 8 : m_iThreadNum);
  ns_util::hvqCThreadMgr* pool = m_threadMgr.GetThreadMgr(n, nullptr);
  if (pool == nullptr) return no_manager;
  const bool listed = type != 2;
  // Type 3 must not clear the lists, because they hold its input, while types 0 and 1 start from
  // empty ones.
  if (listed && type != 3) m_busyBlocks.Clear();
  // Each slot and list is prepared before the first worker starts, so a failed reservation can
  // return while no job is running.
  for (int i = 0; i < n; ++i) {
    hvqBgJob& j = m_jobs[i];
    int first = 0, end = 0;
    BandOfWorker(m_iBlkRows, n, i, &first, &end);
    j.u8Type = static_cast<uint8_t>(type);
    j.iRowFirst = first * 16;
    j.iRowEnd = end * 16;
    j.iIndex = i;
    j.iCount = 0;
    j.iSum[0] = j.iSum[1] = j.iSum[2] = 0;
    j.pList = nullptr;
    if (listed && type != 3) {
      // Workers append without growing: room for every block of the band.
      hvqBgPtrList<hvqBgBlock>* list = i == 0 ? &m_busyBlocks : &m_threadBlocks[i];
      list->Clear();
      if (!list->Reserve(m_iBlkCols * (end - first), &m_alloc)) return kBgfJobsManager;
      j.pList = list;
    } else if (type == 3) {
      j.pList = i == 0 ? &m_busyBlocks : &m_threadBlocks[i];  // filled by the class walk
    }
  }
  for (int i = 0; i < n; ++i) {
    const hvq::Result rc = pool->Run(this, i);
    if (rc != 0) {
      // Jobs already started still use the slots and lists, so they must end before the error is
      // returned.
      pool->WaitAll();
      (void)pool->TakeResult();
      return rc;
    }
  }
  pool->WaitAll();
  (void)pool->TakeResult();
  if (listed) {
    // Raster order of the whole picture: worker 0's blocks, then worker 1's, and so on.
    for (int i = 1; i < n; ++i) {
      const hvqBgPtrList<hvqBgBlock>& list = m_threadBlocks[i];
      // This needs room in m_busyBlocks for the whole grid, which CollectBlockStats reserves at
      // the start of the frame.
      for (int k = 0; k < list.iCount; ++k) BgfPush(&m_busyBlocks, list.pItems[k]);
    }
  }
  return 0;
}

hvq::Result hvqCBackgroundExtraction::RunParallel(int type) {
  if (type < 1 || type > 3) return kBgfJobsManager;
  const int n = m_iThreadNum < 1 ? 1 : (m_iThreadNum > 4 ? 4 : m_iThreadNum);
  // The limit is written back because Run finds the last band by comparing with m_iThreadNum. With
  // 6 left in place and 4 jobs started, no index would equal 5.
  if (n != m_iThreadNum) m_iThreadNum = n;
  if (type == 3) MarkRefineClasses(n);
  const hvq::Result rc = RunJobs(type, kBgfJobsManager);
  if (rc != 0) return rc;
  if (type == 1) {
    int32_t count = 0;
    for (int i = 0; i < n; ++i) count += m_jobs[i].iCount;
    // The next frame reads this count to choose its reference colour and to decide whether iWasBg
    // survives.
    m_iBgBlocksLast = count;
  }
  return 0;
}

// ---- block statistics ----

hvq::Result hvqCBackgroundExtraction::CollectBlockStats() {
  const int32_t all = m_iBlkCols * m_iBlkRows;
  // Room for the whole grid is reserved up front, since both the single pass and the merge of
  // worker lists append without growing.
  if (!m_busyBlocks.Reserve(all, &m_alloc)) return kBgfStatsManager;
  if (m_bMultiThread && m_iThreadNum > 1) {
    const hvq::Result rc = RunJobs(0, kBgfStatsManager);
    if (rc != 0) return rc;
    const int n = m_iThreadNum > 8 ? 8 : m_iThreadNum;
    int32_t sum[3] = {};
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) sum[k] += m_jobs[i].iSum[k];
    }
    FinishBlockStats(sum);
    return 0;
  }
  m_busyBlocks.Clear();
  int32_t sum[3] = {};
  BlockStatsBand(hvqBgBand{0, 0, m_iBlkCols * 16, m_iBlkRows * 16}, &m_busyBlocks, sum);
  FinishBlockStats(sum);
  return 0;
}

void hvqCBackgroundExtraction::FinishBlockStats(const int32_t sum[3]) {
  // The old mean must be saved before the loop overwrites it.
  std::memcpy(m_u8PrevMeanRgb, m_u8FrameMeanRgb, 3);
  const uint32_t n = static_cast<uint32_t>(Divisor(int64_t{m_iBlkCols} * m_iBlkRows, "block count"));
  for (int k = 0; k < 3; ++k) {
    m_u8FrameMeanRgb[k] = static_cast<uint8_t>((static_cast<uint32_t>(sum[k]) + n / 2) / n);
  }
}

void hvqCBackgroundExtraction::BlockStatsBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list,
                                              int32_t sum[3]) {
  const hvqVppPicture* p = m_pWorkPic;
  const int s = p->stride[0], q = m_iQStride, bs = m_iBStride;
  const int r0 = band.iY / 16, r1 = (band.iY + band.iHeight) / 16;
  if (r1 <= r0) return;
  uint8_t* quarter[3] = {m_pQR, m_pQG, m_pQB};
  uint8_t* block[3] = {m_pBR, m_pBG, m_pBB};
  for (int c = 0; c < 3; ++c) {
    // Two 4:1 reductions turn 16 by 16 pixels into one mean per block. The middle plane has four
    // rows per block row, so block row 11 starts at its row 44. Bands write separate rows, which
    // lets workers share the planes.
    uint8_t* qrow = quarter[c] + static_cast<int64_t>(r0) * 4 * q;
    m_kernels.Downscale4to1(p->plane[c] + static_cast<int64_t>(band.iY) * s, s, qrow, q, m_iBlkCols * 4,
                            (r1 - r0) * 4);
    m_kernels.Downscale4to1(qrow, q, block[c] + static_cast<int64_t>(r0) * bs, bs, m_iBlkCols, r1 - r0);
  }
  for (int row = r0; row < r1; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock& k = m_pBlocks[row * m_iBlkCols + col];
      k.iSpillDone = 0;
      k.u8Busy = 0;
      k.usRegion = 0xffff;
      k.u8Edges = 0;
      k.u8Class = 2;
      const int64_t at = int64_t{16} * row * s + 16 * col;
      k.pR = p->plane[0] + at;
      k.pG = p->plane[1] + at;
      k.pB = p->plane[2] + at;
      // The mark survives only if the last count found background at all.
      k.iWasBg = (k.iWasBg == 1 && m_iBgBlocksLast > 0) ? 1 : 0;
      int32_t spread_y = 0, spread_c = 0;
      m_kernels.BlockColorSpread(&spread_y, &spread_c, k.pR, k.pG, k.pB, s);
      k.usSpreadY = static_cast<uint16_t>(spread_y);
      k.usSpreadC = static_cast<uint16_t>(spread_c);
      // A rounded root above 20 means a squared chroma spread above 420, the same limit as in the
      // list test below.
      k.u8Busy = (k.usSpreadY > 48 || m_pSqrt16[k.usSpreadC] > 20) ? 1 : 0;
      const int64_t b = int64_t{row} * bs + col;
      const int r = m_pBR[b], g = m_pBG[b], bl = m_pBB[b];
      k.u8MeanRgb[0] = static_cast<uint8_t>(r);
      k.u8MeanRgb[1] = static_cast<uint8_t>(g);
      k.u8MeanRgb[2] = static_cast<uint8_t>(bl);
      sum[0] += r;
      sum[1] += g;
      sum[2] += bl;
      k.usHue = static_cast<uint16_t>(HueOf(r, g, bl));
      k.u8Chroma = static_cast<uint8_t>((BgfChroma(m_pSqrt16, r, g, bl) * 341 + 512) >> 10);
      k.u8Intensity = static_cast<uint8_t>(((r + g + bl) * 341 + 512) >> 10);
      // Only strongly busy blocks are listed. Brightness spread 60 with little chroma spread sets
      // u8Busy but stays off the list; spread 85, or squared chroma 421, puts the block on it.
      if (k.u8Busy && (k.usSpreadY > 84 || k.usSpreadC > 420)) BgfPush(list, &k);
    }
  }
}

}  // namespace ns_vpp

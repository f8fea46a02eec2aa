// Block classes, the quarter-resolution alpha and its refinement by the two guided filters, and
// the full-resolution mask of the boundary blocks.
#include <cstring>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

constexpr float kBgmFactor5x5 = 1.0f / 25.0f;
constexpr float kBgmFactor15x15 = 1.0f / 225.0f;

void BgmFill4x4(uint8_t* p, int stride, uint8_t v) {
  for (int y = 0; y < 4; ++y) std::memset(p + static_cast<int64_t>(y) * stride, v, 4);
}

void BgmFill16x16(uint8_t* p, int stride, uint8_t v) {
  for (int y = 0; y < 16; ++y) std::memset(p + static_cast<int64_t>(y) * stride, v, 16);
}

// A full list drops the block without any sign, so room has to be reserved before pushing, or
// grown first as the spill step in BuildMask does.
inline void BgmPush(hvqBgPtrList<hvqBgBlock>* list, hvqBgBlock* block) {
  if (list->iCount < list->iCapacity) list->pItems[list->iCount++] = block;
}

}  // namespace

// Returns the packed word that BgmTakeWord splits, and passes the block's quarter alpha as the
// output. Outside mode A the six thresholds must be set beforehand, which BuildMask does.
uint32_t hvqCBackgroundExtraction::ClassifyBlock(hvqBgBlock* k) {
  const int q = m_iQStride;
  if (m_bModeA) {
    return m_kernels.AlphaFromAngle4x4(k->pQR, k->pQG, k->pQB, q, m_u8AvrPureBgRgb, m_pThreshTable, k->pQAlpha, q);
  }
  return m_kernels.AlphaFromDistance4x4(k->pQR, k->pQG, k->pQB, q, k->pQAlpha, q, m_u8AvrPureBgRgb[0],
                                        m_u8AvrPureBgRgb[1], m_u8AvrPureBgRgb[2], m_pSqrt8, m_sClassThr[0],
                                        m_sClassThr[1], m_sClassThr[2], m_sClassThr[3], m_sClassThr[4],
                                        m_sClassThr[5]);
}

namespace {

// The classifier's word into the block: class, edge codes, background level.
void BgmTakeWord(hvqBgBlock* k, uint32_t r) {
  // For r = 0x00400249 the class is 2, the edge codes are 1, 0, 2 and 1, and the upper half gives
  // level 64, which is above 12 and counts as background. The signed shift keeps a negative level
  // negative.
  k->u8Class = static_cast<uint8_t>((r >> 8) & 3);
  k->u8Code[0] = static_cast<uint8_t>((r >> 6) & 3);
  k->u8Code[1] = static_cast<uint8_t>((r >> 4) & 3);
  k->u8Code[2] = static_cast<uint8_t>((r >> 2) & 3);
  k->u8Code[3] = static_cast<uint8_t>(r & 3);
  k->iAlpha = static_cast<int32_t>(r) >> 16;
  k->iWasBg = k->iAlpha > 12 ? 1 : 0;
}

}  // namespace

// The band is in pixels, sixteen to a block row. The list is cleared here, but count is only added
// to, so the caller has to zero it.
void hvqCBackgroundExtraction::ClassifyBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list,
                                            int32_t* count) {
  list->Clear();
  const int r0 = band.iY / 16, r1 = (band.iY + band.iHeight) / 16;
  const auto cls = [&](const hvqBgBlock* b) {
    return b->usRegion < m_regions.iCount ? m_regions.pItems[b->usRegion]->cls : kBgClassExcluded;
  };
  for (int row = r0; row < r1; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
      const int k0 = cls(k), k1 = cls(k->pNbr[0]), k2 = cls(k->pNbr[2]);
      k->u8NbrClass = static_cast<uint8_t>(k0 < 2 ? k0 : 2);
      k->u8Uniform = (k0 < 2 && k1 == k0 && k2 == k0) ? 1 : 0;
      if (k->u8Uniform) {
        // A uniform block skips the classifier and gets its fields by hand: region class 0 gives
        // level 256 and counts as background, class 1 gives level 0 and does not.
        k->iAlpha = 256 - 256 * k0;
        k->u8Class = static_cast<uint8_t>(k0);
        k->iWasBg = 1 - k0;
        // The quarter alpha is rewritten only when the class changed, so the plane has to keep its
        // contents between frames.
        if (k->u8Class != k->u8LastClass) BgmFill4x4(k->pQAlpha, m_iQStride, k0 == 1 ? 255 : 0);
      } else {
        BgmTakeWord(k, ClassifyBlock(k));
        BgmPush(list, k);
      }
      *count += k->iWasBg;
    }
  }
}

void hvqCBackgroundExtraction::BuildMask() {
  const int q = m_iQStride, qw = m_iQWidth, qh = m_iQHeight;
  const int32_t all = m_iBlkCols * m_iBlkRows;
  (void)m_busyBlocks.Reserve(all, &m_alloc);
  // 1. The mode's classifier.
  if (m_bModeA) {
    const int dr = m_u8AvrPureBgRgb[0] - m_iPureBgBright;
    const int dg = m_u8AvrPureBgRgb[1] - m_iPureBgBright;
    const int db = m_u8AvrPureBgRgb[2] - m_iPureBgBright;
    // The weights 77, 150 and 29 add up to 256, so the shift by 9 leaves half the weighted mean
    // offset. In the other two terms the weights cancel, and equal offsets in all channels give 0.
    m_iSpill[0] = (150 * dg + 29 * db + 77 * dr + 128) >> 9;
    m_iSpill[1] = (128 * (db + 1) - 85 * dg - 43 * dr) >> 9;
    m_iSpill[2] = (128 * (dr + 1) - 107 * dg - 21 * db) >> 9;
    m_bSpillFix = 1;
  } else {
    m_bSpillFix = 0;
    const int r = m_u8AvrPureBgRgb[0], g = m_u8AvrPureBgRgb[1], b = m_u8AvrPureBgRgb[2];
    // For a mean of 40, 200, 60 the terms are -45, 75 and -30, and sq is 8550. The index is capped
    // before the table read, and f is held to 8..12, so the fourth threshold lies 8 to 12 above
    // the third.
    const int c0 = (2 * r - g - b + 2) >> 2, c1 = (2 * g - b - r + 2) >> 2, c2 = (2 * b - g - r + 2) >> 2;
    const int sq = c0 * c0 + c1 * c1 + c2 * c2;
    int f = m_pSqrt16[sq > 65535 ? 65535 : sq];
    f = f < 8 ? 8 : (f > 12 ? 12 : f);
    m_sClassThr[0] = static_cast<int16_t>(m_iLumaLoAvg);
    m_sClassThr[1] = static_cast<int16_t>(m_iLumaHiAvg);
    m_sClassThr[2] = static_cast<int16_t>(m_iChromaRadAvg);
    m_sClassThr[3] = static_cast<int16_t>(f + m_iChromaRadAvg);
    m_sClassThr[4] = static_cast<int16_t>(m_iLumaLoAvg - 24);
    m_sClassThr[5] = static_cast<int16_t>(m_iLumaHiAvg + 24);
  }
  // 2. Classes of the blocks, then the uniform neighbours that a listed block contradicts.
  if (!m_bMultiThread || RunParallel(1) != 0) {
    int32_t count = 0;
    ClassifyBand(hvqBgBand{0, 0, m_iBlkCols * 16, m_iBlkRows * 16}, &m_busyBlocks, &count);
    m_iBgBlocksLast = count;
  }
  if (m_bBgFound) {
    // The list grows while it is walked, so an added block has its own sides tested too. Clearing
    // u8Uniform lets a block enter only once, which ends the loop and keeps the list within its
    // reserved room.
    for (int i = 0; i < m_busyBlocks.iCount; ++i) {
      hvqBgBlock* k = m_busyBlocks.pItems[i];
      for (int side = 0; side < 4; ++side) {
        hvqBgBlock* n = k->pNbr[side];
        if (!n->u8Uniform || n->u8NbrClass == k->u8Code[side]) continue;
        BgmTakeWord(n, ClassifyBlock(n));
        n->u8NbrClass = 2;
        n->u8Uniform = 0;
        BgmPush(&m_busyBlocks, n);
      }
    }
  }
  // 3. Alpha of the boundary blocks.
  PadPlanes(m_pQAlpha, qw, qh, q, 1);
  // The list is rebuilt from the classes, since it can also hold blocks the classifier found
  // solid. Smoothing changes edge samples, so the padding is redone afterwards, now two wide for
  // the 5x5 windows.
  m_busyBlocks.Clear();
  for (int i = 0; i < all; ++i) {
    hvqBgBlock* k = &m_pBlocks[i];
    if (k->u8Class != 2) continue;
    m_kernels.SmoothMask4x4(k->pQAlpha, q, k->pQAlpha, q);
    BgmPush(&m_busyBlocks, k);
  }
  uint8_t* const quarter[4] = {m_pQR, m_pQG, m_pQB, m_pQAlpha};
  PadPlanes(quarter, qw, qh, q, 2);
  // The copies begin two rows and two columns before the origin and take the padding along: a
  // height of 1088 gives 272 + 4 rows. Solid blocks keep this alpha as their matte, because the
  // filter writes only boundary blocks.
  const size_t quarter_bytes = static_cast<size_t>(q) * static_cast<size_t>(m_iHeight16 / 4 + 4);
  std::memcpy(m_pQMatte - 2 * q - 2, m_pQAlpha - 2 * q - 2, quarter_bytes);
  if (m_bSpillFix) std::memcpy(m_pQSpill - 2 * q - 2, m_pQAlpha - 2 * q - 2, quarter_bytes);
  // 4. The block-level filter's planes (spill correction only).
  if (m_bSpillFix) {
    const int bs = m_iBStride, cols = m_iBlkCols, rows = m_iBlkRows;
    const int cols16 = (cols + 15) & ~15;
    m_kernels.Downscale4to1(m_pQAlpha, q, m_pBAlpha, bs, cols, rows);
    uint8_t* const planes[4] = {m_pBR, m_pBG, m_pBB, m_pBAlpha};
    for (uint8_t* p : planes) {
      for (int y = 0; y < rows && cols16 > cols; ++y) {
        uint8_t* row = p + static_cast<int64_t>(y) * bs;
        std::memset(row + cols, row[cols - 1], static_cast<size_t>(cols16 - cols));
      }
    }
    PadPlanes(planes, cols16, rows, bs, 7);
    // The position in this table decides which sum plane, 4 + i, a product fills for the solver,
    // so the order can't be changed here alone.
    const uint8_t* const pairs[9][2] = {{m_pBR, m_pBR}, {m_pBG, m_pBG}, {m_pBB, m_pBB},
                                        {m_pBR, m_pBG}, {m_pBR, m_pBB}, {m_pBG, m_pBB},
                                        {m_pBR, m_pBAlpha}, {m_pBG, m_pBAlpha}, {m_pBB, m_pBAlpha}};
    // The products start 7 rows and 7 columns early and cover the padding, so a 15x15 window at
    // the edge finds values without the products being padded themselves.
    const int64_t back = 7 * static_cast<int64_t>(bs) + 7;
    for (int i = 0; i < 9; ++i) {
      m_kernels.MultiplyPlanes(m_pProductPlanes[i] - back, pairs[i][0] - back, pairs[i][1] - back, bs, rows + 14,
                               cols16 + 14);
    }
  }
  // 5. Refinement of the boundary, then its spread to solid neighbours that disagree (the
  // frames with a block-level solve are counted here, on the calling thread).
  if (m_bSpillFix) ++m_iBlockFilterRuns;
  if (!m_bMultiThread || RunParallel(3) != 0) {
    const hvqBgBand whole{0, 0, m_iBlkCols * 16, m_iBlkRows * 16};
    if (m_bSpillFix) SolveBlockFilterBand(whole, 0);
    MarkRefineClasses(1);
    RefineBand(whole, &m_busyBlocks, 0);
  }
  // GuidedFilterBlock is handed the edge codes to rewrite, so a block promoted here can promote
  // its neighbours in turn. Setting class 2 prevents a second entry, so the loop ends.
  for (int i = 0; i < m_busyBlocks.iCount; ++i) {
    hvqBgBlock* k = m_busyBlocks.pItems[i];
    for (int side = 0; side < 4; ++side) {
      hvqBgBlock* n = k->pNbr[side];
      if (n->u8Class >= 2 || n->u8Class == k->u8Code[side]) continue;
      n->u8Class = 2;
      GuidedFilterBlock(n, 0);
      BgmPush(&m_busyBlocks, n);
      if (m_bSpillFix) {
        n->iSpillDone = 1;
        SpillAlphaBlock(n);
      }
    }
  }
  // 6. Full-resolution mask of the boundary blocks.
  PadPlanes(m_pQMatte, qw, qh, q, 1);
  for (int i = 0; i < m_busyBlocks.iCount; ++i) {
    hvqBgBlock* k = m_busyBlocks.pItems[i];
    m_kernels.UpscaleMask4x(k->pMask, m_iPadStride, k->pQMatte, q);
  }
  // 7. Spill alpha of the foreground blocks the boundary's spill reaches.
  if (m_bSpillFix) {
    m_spillBlocks.Clear();
    for (int i = 0; i < m_busyBlocks.iCount; ++i) {
      hvqBgBlock* k = m_busyBlocks.pItems[i];
      for (int side = 0; side < 4; ++side) {
        hvqBgBlock* n = k->pNbr[side];
        // A block joins when the spill code of the shared side is 2. Pushing it to the busy list
        // carries the spill further out, and iSpillDone admits it once. It stays class 1, so its
        // full mask is left alone.
        if (n->u8Class != 1 || n->iSpillDone != 0 || k->u8SpillCode[side] != 2) continue;
        n->iSpillDone = 1;
        SpillAlphaBlock(n);
        BgmPush(&m_busyBlocks, n);
        if (m_spillBlocks.iCount == m_spillBlocks.iCapacity) {
          (void)m_spillBlocks.Reserve(m_spillBlocks.iCapacity * 2 + 16, &m_alloc);
        }
        BgmPush(&m_spillBlocks, n);
      }
    }
    PadPlanes(m_pQSpill, qw, qh, q, 2);
    for (int i = 0; i < m_spillBlocks.iCount; ++i) {
      hvqBgBlock* k = m_spillBlocks.pItems[i];
      m_kernels.BoxMean5x5Block4x4(k->pQSpill, q, k->pQSpill, q);
    }
    PadPlanes(m_pQSpill, qw, qh, q, 1);
  }
}

// The sums form 13 planes, four guides and then nine products, and a band writes only its own rows
// of each. With 48 padded columns, 30 rows and a band from row 10, plane is 1440, first is 480 and
// the first product sum lands at 6240.
void hvqCBackgroundExtraction::SolveBlockFilterBand(const hvqBgBand& band, int worker) {
  const int r0 = band.iY / 16, r1 = (band.iY + band.iHeight) / 16;
  if (r1 <= r0) return;
  const int bs = m_iBStride;
  const int cols16 = (m_iBlkCols + 15) & ~15;
  const int64_t plane = static_cast<int64_t>(cols16) * m_iBlkRows;
  const int64_t first = static_cast<int64_t>(r0) * cols16;
  uint32_t* sums = m_pWindowSums[0];
  const uint8_t* const guide[4] = {m_pBR, m_pBG, m_pBB, m_pBAlpha};
  for (int i = 0; i < 4; ++i) {
    m_kernels.BoxSumWindowRows(sums + i * plane + first, cols16, guide[i] + static_cast<int64_t>(r0) * bs, bs,
                               r1 - r0, cols16, 7, m_pLine16[worker]);
  }
  for (int i = 0; i < 9; ++i) {
    m_kernels.BoxSumWindowRowsU16(sums + (4 + i) * plane + first, cols16,
                                  m_pProductPlanes[i] + static_cast<int64_t>(r0) * bs, bs, r1 - r0, cols16, 7,
                                  m_pLine32[worker]);
  }
  const float factors[4] = {kBgmFactor15x15, kBgmFactor15x15, kBgmFactor15x15, kBgmFactor15x15};
  m_kernels.GuidedSolveRows(m_pCoefPlanes[0] + first, m_pCoefPlanes[1] + first, m_pCoefPlanes[2] + first,
                            m_pCoefPlanes[3] + first, factors, sums + first, static_cast<int>(plane), m_iBlkCols,
                            r1 - r0, cols16);
}

// One coefficient set serves the whole block, so SolveBlockFilterBand must have covered its row.
// The index steps by the padded width, not by m_iBlkCols: row 2, column 5 with 48 padded columns
// is entry 101.
void hvqCBackgroundExtraction::SpillAlphaBlock(hvqBgBlock* k) {
  const int cols16 = (m_iBlkCols + 15) & ~15;
  const int64_t at = static_cast<int64_t>(k->usRow) * cols16 + k->usCol;
  const float set[4] = {m_pCoefPlanes[0][at], m_pCoefPlanes[1][at], m_pCoefPlanes[2][at], m_pCoefPlanes[3][at]};
  m_kernels.GuidedApplyUniform4x4(k->pQSpill, k->u8SpillCode, set, k->pQR, k->pQG, k->pQB, m_iQStride);
}

void hvqCBackgroundExtraction::GuidedFilterBlock(hvqBgBlock* k, int worker) {
  const int q = m_iQStride;
  auto* products = reinterpret_cast<uint16_t*>(m_pGuideScratchA[worker]);
  auto* sums = reinterpret_cast<uint32_t*>(m_pGuideScratchB[worker]);
  // The 8x8 products begin two samples up and left of the block, so offset 18 = 2 * 8 + 2 is the
  // block's first sample and a 5x5 window around each of its samples fits.
  const int64_t back = 2 * static_cast<int64_t>(q) + 2;
  m_kernels.GuidedProducts8x8(products, k->pQR - back, k->pQG - back, k->pQB - back, k->pQAlpha - back, q);
  const uint8_t* const planes[4] = {k->pQR, k->pQG, k->pQB, k->pQAlpha};
  for (int i = 0; i < 4; ++i) m_kernels.BoxSum5x5Block4x4(sums + 16 * i, 4, planes[i], q);
  for (int i = 0; i < 9; ++i) m_kernels.BoxSum5x5Block4x4U16(sums + 16 * (4 + i), 4, products + 64 * i + 18, 8);
  // The products are spent: their scratch takes the coefficients.
  auto* coefficients = reinterpret_cast<float*>(m_pGuideScratchA[worker]);
  const float factors[4] = {kBgmFactor5x5, kBgmFactor5x5, kBgmFactor5x5, kBgmFactor5x5};
  m_kernels.GuidedSolveBlock4x4(coefficients, sums, factors);
  // The filter takes its input from pQAlpha and puts its result in pQMatte, so the order of blocks
  // doesn't affect the outcome. Threads running at once need different worker numbers, as the
  // scratch is picked by them.
  m_kernels.GuidedApplyBlock4x4(k->pQMatte, k->u8Code, coefficients, k->pQR, k->pQG, k->pQB, q);
}

void hvqCBackgroundExtraction::MarkRefineClasses(int bands) {
  // The class decisions walk the whole grid in raster order on the calling thread, so that the
  // first row of a band sees the row above already decided whatever the workers' timing.
  for (int i = 0; i < bands; ++i) {
    // The first list gets room for the whole grid on top of its band, because BuildMask later
    // appends promoted blocks to it.
    hvqBgPtrList<hvqBgBlock>* list = i == 0 ? &m_busyBlocks : &m_threadBlocks[i];
    list->Clear();
    int first = 0, end = 0;
    BandOfWorker(m_iBlkRows, bands, i, &first, &end);
    (void)list->Reserve(m_iBlkCols * (end - first) + (i == 0 ? m_iBlkCols * m_iBlkRows : 0), &m_alloc);
    for (int row = first; row < end; ++row) {
      for (int col = 0; col < m_iBlkCols; ++col) {
        hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
        const int c = k->u8Class;
        // Where two opposite solid classes touch, one of them becomes the boundary. Classes change
        // in place, so a neighbour already turned to 2 no longer counts as opposed.
        if (c == 2 || (c < 2 && (k->pNbr[0]->u8Class == 1 - c || k->pNbr[2]->u8Class == 1 - c))) {
          k->u8Class = 2;
          if (m_bSpillFix) k->iSpillDone = 1;
          BgmPush(list, k);
        }
      }
    }
  }
}

void hvqCBackgroundExtraction::RefineBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list, int worker) {
  // The band's boundary blocks were listed by the class walk; here they get their filters and
  // the solid blocks their masks.
  for (int i = 0; i < list->iCount; ++i) {
    hvqBgBlock* k = list->pItems[i];
    if (m_bSpillFix) SpillAlphaBlock(k);
    GuidedFilterBlock(k, worker);
  }
  const int r0 = band.iY / 16, r1 = (band.iY + band.iHeight) / 16;
  for (int row = r0; row < r1; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
      // A solid mask is written only on a change of class, so pMask has to persist between frames.
      if (k->u8Class == 1 && k->u8LastClass != 1) BgmFill16x16(k->pMask, m_iPadStride, 255);
      if (k->u8Class == 0 && k->u8LastClass != 0) BgmFill16x16(k->pMask, m_iPadStride, 0);
    }
  }
}

}  // namespace ns_vpp

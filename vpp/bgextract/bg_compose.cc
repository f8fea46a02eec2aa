// The composition of each frame: every 16 x 16 block of the caller's I420 destination from the
// source, the mask and the replacement background, by the block's class.
#include "vpp/bgextract/background_extraction.h"

namespace ns_vpp {

// Chooses between the two output paths of Compose: each early return leaves the flag at 0, which
// selects OutputBandRgb.
void hvqCBackgroundExtraction::DecideSourceCopy() {
  // An I420 source is copied block by block only when its chroma planes step at half its luma
  // stride and every byte the blocks read lies inside its planes; any other source is written
  // from the padded working picture.
  const hvqVppPicture* s = m_pSrc;
  m_bSrcBlockCopy = 0;
  if (s == nullptr || s->format != I420) return;
  const int64_t s0 = s->stride[0], s1 = s->stride[1];
  // OutputBandI420 steps U and V with one shared stride and halves regionX and regionY for chroma,
  // so unequal chroma strides or an odd offset would address the wrong samples.
  if (s0 <= 0 || s1 != (s0 >> 1) || s->stride[2] != s1 || s->regionX < 0 || s->regionY < 0 || (s->regionX & 1) ||
      (s->regionY & 1)) {
    return;
  }
  const int64_t rows = m_iCropH, w16 = m_iWidth16;
  const int64_t x = s->regionX, y = s->regionY;
  if (rows <= 0 || x + w16 > s0) return;
  // Both ends lie one past the last byte read, so the last row need not fill its stride: 32 rows
  // at stride 40, w16 32 and no offset need 31 * 40 + 32 = 1272 luma bytes.
  const int64_t luma_end = (y + rows - 1) * s0 + x + w16;
  const int64_t chroma_rows = rows >> 1;
  const int64_t chroma_end = chroma_rows > 0 ? (y / 2 + chroma_rows - 1) * s1 + x / 2 + w16 / 2 : 0;
  if (luma_end > s->planeSize[0] || chroma_end > s->planeSize[1] || chroma_end > s->planeSize[2]) return;
  m_bSrcBlockCopy = 1;
}

// Turns blocks that border on another class into class 2, so that the output blends them instead
// of switching hard between background and source. The low two bits hold the class and 8 is a
// temporary mark. With k at 1 and a neighbour at 0 both get the mark; k becomes 2 at once, and the
// neighbour does when the loop reaches it and finds the bit set. Both neighbour pointers are
// followed unchecked, so they must be set for every block.
void hvqCBackgroundExtraction::MarkClassChanges() {
  PadPlanes(m_pMaskPad, m_iCropW, m_iCropH, m_iPadStride, 4);
  const int all = m_iBlkCols * m_iBlkRows;
  for (int i = 0; i < all; ++i) {
    hvqBgBlock* k = &m_pBlocks[i];
    const uint8_t c = k->u8Class & 3;
    bool differed = false;
    hvqBgBlock* const next[2] = {k->pNbr[3], k->pNbr[1]};
    for (hvqBgBlock* n : next) {
      if (n->u8Class != c) {
        n->u8Class |= 8;
        differed = true;
      }
    }
    if (differed) k->u8Class |= 8;
    // Drops the mark again, because the output functions compare u8Class with plain 0, 1 and 2.
    k->u8Class = (c == 2 || (k->u8Class & 8)) ? 2 : c;
  }
}

void hvqCBackgroundExtraction::Compose() {
  // The twin classifies and composes the whole frame; when any of its steps fails it is
  // switched off and the CPU path writes this frame.
  if (m_pVwg != nullptr && m_bUseVwg) {
    if (VwgCompose() == 0) return;
    m_bUseVwg = 0;
  }
  VwgBackToCpuPicture();
  // The order matters: the class marking works on the mask planes and block classes, and the
  // output reads the final classes together with the copy decision.
  BuildMask();
  MarkClassChanges();
  DecideSourceCopy();
  // When the parallel run reports failure, the whole frame is written here as a single band,
  // whatever the workers had already done.
  if (!m_bMultiThread || RunParallel(2) != 0) {
    const hvqBgBand whole{0, 0, m_iBlkCols * 16, m_iBlkRows * 16};
    if (m_bSrcBlockCopy) {
      // With m_iCropH 1080 and m_iHeight16 1088 the flag is 1, and the last block row is then
      // limited to the rows inside the crop.
      OutputBandI420(whole, m_iCropH != m_iHeight16 ? 1 : 0);
    } else {
      OutputBandRgb(whole);
    }
  }
}

// Writes one band straight from the I420 source: class 0 copies the background, class 1 the
// source, and class 2 blends the two through the smoothed mask. Spill suppression comes before
// blending, so it works on the foreground alone and leaves the background colours untouched.
void hvqCBackgroundExtraction::OutputBandI420(const hvqBgBand& band, int partial_last) {
  const hvqVppPicture* s = m_pSrc;
  const hvqVppPicture* d = m_pDst;
  const int ss = s->stride[0], scs = s->stride[1], ds = d->stride[0], dcs = d->stride[1];
  const int bgs = m_iWidth16, pad = m_iPadStride;
  const int r0 = band.iY / 16;
  int full = band.iHeight / 16;
  if (partial_last && full > 0) --full;
  const int64_t sx = s->regionX, sy = s->regionY;
  // The region offset applies to the source only; the destination starts at its plane origin. With
  // region (10, 6), row 2 and col 3 the luma sample is at x 58, y 38 and the chroma sample at x
  // 29, y 19.
  const auto src_at = [&](int row, int col, const uint8_t** y, const uint8_t** u, const uint8_t** v) {
    *y = s->plane[0] + (sy + int64_t{16} * row) * ss + sx + 16 * col;
    *u = s->plane[1] + (sy / 2 + int64_t{8} * row) * scs + sx / 2 + 8 * col;
    *v = s->plane[2] + (sy / 2 + int64_t{8} * row) * scs + sx / 2 + 8 * col;
  };
  const auto dst_at = [&](int row, int col, uint8_t** y, uint8_t** u, uint8_t** v) {
    *y = d->plane[0] + int64_t{16} * row * ds + 16 * col;
    *u = d->plane[1] + int64_t{8} * row * dcs + 8 * col;
    *v = d->plane[2] + int64_t{8} * row * dcs + 8 * col;
  };
  // Expands the block's quarter-size spill mask first, then corrects from the f planes into y, u
  // and v. The two may be the same block, which lets callers correct pixels already in the
  // destination.
  const auto spill = [&](hvqBgBlock* k, uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* fy, const uint8_t* fu,
                         const uint8_t* fv, int fs) {
    m_kernels.UpscaleMask4x(k->pSpill, m_iWidth16, k->pQSpill, m_iQStride);
    m_kernels.SuppressSpillMacroblock(y, u, v, ds, fy, fu, fv, fs, k->pSpill, m_iWidth16, m_iSpill);
  };
  for (int row = r0; row < r0 + full; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
      k->u8LastClass = k->u8Class;
      const uint8_t *sy0, *su, *sv;
      uint8_t *dy, *du, *dv;
      src_at(row, col, &sy0, &su, &sv);
      dst_at(row, col, &dy, &du, &dv);
      if (k->u8Class == 0) {
        m_kernels.CopyMacroblock(dy, k->pBgY, ds, bgs, du, k->pBgU, dv, k->pBgV);
      } else if (k->u8Class == 1) {
        if (k->iSpillDone) {
          spill(k, dy, du, dv, sy0, su, sv, ss);
        } else {
          m_kernels.CopyMacroblock(dy, sy0, ds, ss, du, su, dv, sv);
        }
      } else {
        m_kernels.SmoothMask16x16(k->pAlpha, pad, k->pMask, pad);
        if (k->iSpillDone) {
          spill(k, dy, du, dv, sy0, su, sv, ss);
          // The foreground is now the destination itself, since spill has just written the
          // corrected pixels there; reading the source again would lose the correction.
          m_kernels.BlendMacroblock(dy, du, dv, ds, dy, du, dv, ds, k->pBgY, k->pBgU, k->pBgV, bgs, k->pAlpha, pad);
        } else {
          m_kernels.BlendMacroblock(dy, du, dv, ds, sy0, su, sv, ss, k->pBgY, k->pBgU, k->pBgV, bgs, k->pAlpha,
                                    pad);
        }
      }
    }
  }
  if (!partial_last) return;
  const int row = r0 + full;
  // Rows left for the cut block row: a band of 1088 rows at 0 with m_iCropH 1080 gives full 67 and
  // n = 1080 - 1072 = 8.
  const int n = m_iCropH - (band.iY + 16 * full);
  if (row >= m_iBlkRows || n <= 0) return;
  for (int col = 0; col < m_iBlkCols; ++col) {
    hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
    k->u8LastClass = k->u8Class;
    const uint8_t *sy0, *su, *sv;
    uint8_t *dy, *du, *dv;
    src_at(row, col, &sy0, &su, &sv);
    dst_at(row, col, &dy, &du, &dv);
    if (k->u8Class == 0) {
      m_kernels.CopyMacroblockRows(dy, k->pBgY, ds, bgs, du, k->pBgU, dv, k->pBgV, n);
      continue;
    }
    // Only n rows are taken from the source, because DecideSourceCopy checked its planes no
    // further than m_iCropH. The later steps therefore read the destination and not the source.
    m_kernels.CopyMacroblockRows(dy, sy0, ds, ss, du, su, dv, sv, n);
    if (k->iSpillDone) spill(k, dy, du, dv, dy, du, dv, ds);
    if (k->u8Class == 2) {
      m_kernels.SmoothMask16x16(k->pAlpha, pad, k->pMask, pad);
      m_kernels.BlendMacroblock(dy, du, dv, ds, dy, du, dv, ds, k->pBgY, k->pBgU, k->pBgV, bgs, k->pAlpha, pad);
    }
  }
}

// Writes one band from the padded RGB working picture, with the same class rules as OutputBandI420
// but no cut last row: each block is written in full. The foreground is converted into the
// destination first, so spill suppression and blending run in place.
void hvqCBackgroundExtraction::OutputBandRgb(const hvqBgBand& band) {
  const hvqVppPicture* d = m_pDst;
  const int ds = d->stride[0], dcs = d->stride[1], ws = m_pWorkPic->stride[0];
  const int bgs = m_iWidth16, pad = m_iPadStride;
  const int r0 = band.iY / 16, full = band.iHeight / 16;
  for (int row = r0; row < r0 + full; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock* k = &m_pBlocks[row * m_iBlkCols + col];
      k->u8LastClass = k->u8Class;
      uint8_t* dy = d->plane[0] + int64_t{16} * row * ds + 16 * col;
      uint8_t* du = d->plane[1] + int64_t{8} * row * dcs + 8 * col;
      uint8_t* dv = d->plane[2] + int64_t{8} * row * dcs + 8 * col;
      if (k->u8Class == 0) {
        m_kernels.CopyMacroblock(dy, k->pBgY, ds, bgs, du, k->pBgU, dv, k->pBgV);
        continue;
      }
      // The kernel steps chroma by ds >> 1 while du and dv were located with dcs, so the
      // destination's chroma stride has to be half its luma stride.
      m_kernels.RgbToYuvMacroblock(k->pR, k->pG, k->pB, ws, dy, du, dv, 16, 16, ds, ds >> 1);
      if (k->iSpillDone) {
        m_kernels.UpscaleMask4x(k->pSpill, m_iWidth16, k->pQSpill, m_iQStride);
        m_kernels.SuppressSpillMacroblock(dy, du, dv, ds, dy, du, dv, ds, k->pSpill, m_iWidth16, m_iSpill);
      }
      if (k->u8Class == 2) {
        m_kernels.SmoothMask16x16(k->pAlpha, pad, k->pMask, pad);
        m_kernels.BlendMacroblock(dy, du, dv, ds, dy, du, dv, ds, k->pBgY, k->pBgU, k->pBgV, bgs, k->pAlpha, pad);
      }
    }
  }
}

}  // namespace ns_vpp

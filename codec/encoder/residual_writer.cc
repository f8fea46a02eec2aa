/*
 * Hands a macroblock's coefficient blocks to the syntax writer in residual order, with the
 * coded-block patterns deciding which blocks go out. Create picks the entropy form, and Attach
 * ties it to records that the encoder refills for later macroblocks. The CAVLC form first loads
 * neighbouring and current coefficient counts into a shared cache, from which Nc works out each
 * block's context. The CABAC form needs no cache and passes a category, a block index and an intra
 * flag instead.
 */
#include "codec/encoder/residual_writer.h"

#include <new>

#define HVQ_SITE_BASE 0x9400

namespace ns_avc {

namespace {

// Keeps the first failure of a pass and goes on (later blocks then fail alike: the only failure
// is a missing bitstream).
struct First {
  hvq::Result r = 0;
  void operator()(hvq::Result x) {
    // A non-zero code that is not a failure is dropped, so r ends as 0 or the first failure.
    if (r == 0 && hvq::Failed(x)) r = x;
  }
};

}  // namespace

// A null result pointer is redirected to a local, so the code is lost but the null return still
// signals failure. The caller owns the object returned.
hvqCResidualWriter* hvqCResidualWriter::Create(int entropy, void* alloc_context,
                                               hvqEncMbContext* context, hvqIEncMBSyntax* syntax,
                                               hvqEncResidual* residual, hvqEncMbCursor* cursor,
                                               hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (context == nullptr || syntax == nullptr || residual == nullptr || cursor == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  hvqCResidualWriter* w = nullptr;
  if (entropy != 0) w = new (std::nothrow) hvqCResidualCABACWriter();
  else w = new (std::nothrow) hvqCResidualCAVLCWriter();
  if (w == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  w->alloc_context = alloc_context;
  w->Attach(context, syntax, residual, cursor);
  return w;
}

// Stores addresses, so new coefficients, patterns and availability are seen without attaching
// again. The picture width is copied, so a change of width needs a new Attach. The intra flag is
// not set here and stays 0 until the caller sets it.
void hvqCResidualWriter::Attach(hvqEncMbContext* ctx, hvqIEncMBSyntax* syn,
                                hvqEncResidual* residual, hvqEncMbCursor* cur) {
  context = ctx;
  syntax = syn;
  cursor = cur;
  width_mbs = ctx->width_mbs;
  for (int i = 0; i < 17; ++i) luma[i] = &residual->luma_rec[i];
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 5; ++i) chroma[p][i] = &residual->chroma_rec[p][i];
  }
  cbp_luma = &ctx->cbp_luma;
  cbp_chroma = &ctx->cbp_chroma;
  neighbour_avail = &ctx->mb.neighbour_avail;
}

// ---------------------------------------------------------------- CAVLC

void hvqCResidualCAVLCWriter::LoadLumaCache() {
  // Luma uses rows 1 to 4, columns 4 to 7, with the top neighbours in row 0 and the left ones in
  // column 3. Chroma lives in columns 0 to 2, so the two passes do not overwrite each other.
  uint8_t(&c)[6][8] = context->nz_cache;
  const uint8_t avail = *neighbour_avail;
  const uint32_t top = (avail & kTop) && context->bottom_counts != nullptr ? *context->bottom_counts
                                                                           : 0x40404040u;
  for (int x = 0; x < 4; ++x) c[0][4 + x] = static_cast<uint8_t>(top >> (8 * x));
  // The previous macroblock in coding order is the left one whenever that is available, and its
  // counts are still in the cache's right column.
  for (int y = 1; y <= 4; ++y) c[y][3] = (avail & kLeft) ? c[y][7] : kNcUnavailable;
  const uint8_t* nz = cursor->nz_count[0];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) c[1 + y][4 + x] = nz[4 * y + x];
  }
}

void hvqCResidualCAVLCWriter::LoadChromaCache() {
  uint8_t(&c)[6][8] = context->nz_cache;
  const uint8_t avail = *neighbour_avail;
  const int w = width_mbs;
  for (int p = 0; p < 2; ++p) {
    const int row = 3 * p;
    // Each plane's four counts follow the 16 luma ones. The top neighbour gives its lower row
    // (base + 2 and 3), the left one its right column (base + 1 and 3).
    const int base = 16 + 4 * p;
    const uint8_t* cur = cursor->nz_count[0];
    const uint8_t* top = (avail & kTop) ? cursor->nz_count[-w] : nullptr;
    const uint8_t* left = (avail & kLeft) ? cursor->nz_count[-1] : nullptr;
    for (int x = 0; x < 2; ++x) c[row][1 + x] = top ? top[base + 2 + x] : kNcUnavailable;
    for (int y = 0; y < 2; ++y) {
      c[row + 1 + y][0] = left ? left[base + 2 * y + 1] : kNcUnavailable;
      for (int x = 0; x < 2; ++x) c[row + 1 + y][1 + x] = cur[base + 2 * y + x];
    }
  }
}

// Two available neighbours give the rounded mean: 3 and 4 give 4. An unavailable one held as 64
// vanishes in the remainder: 64 and 5 give 69 % 32 = 5, and two of them give 0.
int hvqCResidualCAVLCWriter::Nc(int row, int col) const {
  const int na = context->nz_cache[row][col - 1];
  const int nb = context->nz_cache[row - 1][col];
  if (na < kNcUnavailable && nb < kNcUnavailable) return (na + nb + 1) >> 1;
  return (na + nb) % 32;
}

hvq::Result hvqCResidualCAVLCWriter::WriteLuma16x16() {
  LoadLumaCache();
  First f;
  // The DC block goes out even when cbpLuma is 0 and uses the context of block 0. The AC blocks
  // then hold at most 15 coefficients.
  f(syntax->WriteResidualBlock(luma[16], Nc(1, 4), 16));
  if (*cbp_luma != 0) {
    for (int k = 0; k < 16; ++k) {
      f(syntax->WriteResidualBlock(luma[k], Nc(1 + kBlkY[k], 4 + kBlkX[k]), 15));
    }
  }
  return f.r;
}

hvq::Result hvqCResidualCAVLCWriter::WriteLuma(int transform8x8) {
  LoadLumaCache();
  First f;
  uint8_t* nz = cursor->nz_count[0];
  for (int q = 0; q < 4; ++q) {
    if (!(*cbp_luma & (1 << q))) continue;
    // The OR serves as a flag, not a count: counts 0, 3, 0 and 4 give 7.
    uint8_t any = 0;
    for (int j = 0; j < 4; ++j) {
      const int k = 4 * q + j;
      f(syntax->WriteResidualBlock(luma[k], Nc(1 + kBlkY[k], 4 + kBlkX[k]), 16));
      any |= luma[k]->total_coeff;
    }
    // The planes of an 8x8-transform block say for each of its 4x4 blocks whether the 8x8 block
    // has coefficients (deblocking and the reference's records read them); the cache keeps the
    // parts' own counts, from which this and later macroblocks derive nC as the decoder does.
    if (transform8x8) {
      for (int j = 0; j < 4; ++j) nz[LumaRaster(4 * q + j)] = any;
    }
  }
  return f.r;
}

hvq::Result hvqCResidualCAVLCWriter::WriteChroma() {
  LoadChromaCache();
  First f;
  // DC blocks take the fixed value 17, which no mean of counts up to 16 can reach. Both planes' DC
  // blocks precede any AC block.
  for (int p = 0; p < 2; ++p) f(syntax->WriteResidualBlock(chroma[p][4], 17, 4));
  if (*cbp_chroma == 2) {
    for (int p = 0; p < 2; ++p) {
      for (int j = 0; j < 4; ++j) {
        // Plane 1, block 3 lands at row 5, column 2, the lower right entry of its area.
        f(syntax->WriteResidualBlock(chroma[p][j], Nc(3 * p + 1 + j / 2, 1 + j % 2), 15));
      }
    }
  }
  return f.r;
}

// ---------------------------------------------------------------- CABAC

hvq::Result hvqCResidualCABACWriter::WriteLuma16x16() {
  First f;
  // An Intra 16x16 macroblock is intra by definition, so the flag is a constant 1 here rather than
  // the member.
  f(syntax->WriteResidualBlockCabac(luma[16], 0, 0, 1));
  if (*cbp_luma != 0) {
    for (int k = 0; k < 16; ++k) f(syntax->WriteResidualBlockCabac(luma[k], 1, LumaRaster(k), 1));
  }
  return f.r;
}

hvq::Result hvqCResidualCABACWriter::WriteLuma(int transform8x8) {
  First f;
  const int is_intra = intra != 0;
  for (int q = 0; q < 4; ++q) {
    if (!(*cbp_luma & (1 << q))) continue;
    if (transform8x8) {
      // With the 8x8 transform one call covers the whole quadrant from record 4 * q, where the
      // CAVLC form writes four parts.
      f(syntax->WriteResidualBlockCabac(luma[4 * q], 5, 4 * q, is_intra));
    } else {
      for (int j = 0; j < 4; ++j) {
        f(syntax->WriteResidualBlockCabac(luma[4 * q + j], 2, LumaRaster(4 * q + j), is_intra));
      }
    }
  }
  return f.r;
}

hvq::Result hvqCResidualCABACWriter::WriteChroma() {
  First f;
  const int is_intra = intra != 0;
  for (int p = 0; p < 2; ++p) f(syntax->WriteResidualBlockCabac(chroma[p][4], 3, p, is_intra));
  if (*cbp_chroma == 2) {
    for (int p = 0; p < 2; ++p) {
      for (int j = 0; j < 4; ++j) {
        f(syntax->WriteResidualBlockCabac(chroma[p][j], 4, 4 * p + j, is_intra));
      }
    }
  }
  return f.r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

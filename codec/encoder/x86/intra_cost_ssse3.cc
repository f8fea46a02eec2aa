// SSSE3 intra mode-cost routines of hvqCDistortion: the 16x16 and chroma SATD runs on the SSSE3
// Hadamard (packed absolute values and sign operations).
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/x86/intra_cost_x86.h"

#define HVQ_K HVQ_TARGET("ssse3")
#define HVQ_LEVEL 3

namespace ns_avc {
namespace {

#include "codec/encoder/x86/satd_core.inc"
#include "codec/encoder/x86/intra_cost_core.inc"

struct SatdMeasure {
  HVQ_K static int32_t Luma(const uint8_t* src, int32_t stride, const uint8_t* p) { return SatdWxH<16, 16>(src, stride, p, 16); }
  HVQ_K static int32_t Chroma(const uint8_t* cb, int32_t scb, const uint8_t* cr, int32_t scr, const uint8_t* p) {
    return SatdWxH<8, 8>(cb, scb, p, 8) + SatdWxH<8, 8>(cr, scr, p + 64, 8);
  }
};

}  // namespace

HVQ_K HVQ_INTRA16(intra_best_satd_16x16_ssse3) {
  return Best16x16<SatdMeasure>(pred, pred_stride, src, src_stride, left, left_stride, top, cost);
}
HVQ_K HVQ_INTRA_CHROMA(intra_best_satd_chroma_ssse3) {
  return BestChroma<SatdMeasure>(pred, src_cb, cb_stride, src_cr, cr_stride, left_cb, left_cb_stride, left_cr,
                                 left_cr_stride, top_cb, top_cr, cost);
}

}  // namespace ns_avc

// The optimised routines of hvqCDeblock's kernel table (x86-64 only): SSE2 replaces all twelve
// slots, AVX2 then the eight edge filters and the four strength slots. Each has its
// slot's signature and writes exactly the plain routine's bytes. Edge filters work on whole
// 16-byte lines; vertical edges load 8 bytes (luma, columns -4..3) or 4 bytes (chroma, columns
// -2..1) of each line and transpose them. Nothing needs alignment.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

class hvqCDeblock;
struct hvqMv;

void deblock_bs_nnz_sse2(uint8_t* record, uint32_t coded);
void deblock_bs_inter_sse2(uint8_t* record, uint32_t coded, const hvqMv* mv, const void* const* ref);
void deblock_luma_v_strong_sse2(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_h_strong_sse2(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_v_normal_sse2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_luma_h_normal_sse2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_v_strong_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_h_strong_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_v_normal_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_h_normal_sse2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_bs_left_edge_sse2(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q,
                               const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p);
void deblock_bs_top_edge_sse2(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q,
                              const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p);

void InstallDeblockSse2(hvqCDeblock* d);

void deblock_bs_nnz_avx2(uint8_t* record, uint32_t coded);
void deblock_bs_inter_avx2(uint8_t* record, uint32_t coded, const hvqMv* mv, const void* const* ref);
void deblock_bs_left_edge_avx2(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q,
                               const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p);
void deblock_bs_top_edge_avx2(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q,
                              const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p);
void deblock_luma_v_strong_avx2(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_h_strong_avx2(uint8_t* pix, int stride, int alpha, int beta);
void deblock_luma_v_normal_avx2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_luma_h_normal_avx2(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_v_strong_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_h_strong_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);
void deblock_chroma_v_normal_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);
void deblock_chroma_h_normal_avx2(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0);

void InstallDeblockAvx2(hvqCDeblock* d);

}  // namespace ns_avc
#endif

// The optimised routines of hvqCEncTransQuant's kernel table (x86-64 only), each with its slot's
// signature. Transforms, scans, run-level extraction and run scores give exactly the plain
// routines' results. The quantisers give the same levels whenever the addend plus the
// coefficient's magnitude stays below 65536 (every table of the encoder guarantees it); their
// results are non-zero flags whose values differ from the plain ones (the SSE2 4x4 and DC
// quantisers return the largest magnitude, the others the 16-bit OR of the magnitudes), which
// agree with the plain OR on the classes the decimation rules test: 0, every level +-1, larger.
//
// Every routine accepts unaligned buffers; no routine reads outside the block it is given
// (the 15-coefficient routines read the DC entry before their first coefficient and ignore
// it). None leaves MMX state; the AVX2 routines clear the upper YMM state before returning.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

struct hvqTransQuantKernels;

int hadamard_quant_dc_4x4_sse2(int16_t dc[16], uint16_t mf, uint16_t bias);
int hadamard_quant_dc_2x2_sse2(int16_t dc[4], uint16_t mf, uint16_t bias);
void dct_4x4_sse2(int16_t out[16], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2);
void dct_4x4_quad_sse2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2);
void dct_8x8_sse2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2);
int quant_4x4_sse2(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]);
// Calls quant_4x4_sse2 on the four blocks.
int quant_4x4_quad_sse2(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]);
int quant_8x8_sse2(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]);
void zigzag_4x4_sse2(int16_t dst[16], const int16_t src[16]);
// The 8x8 scans apply their own order and ignore the order argument (callers pass the matching
// constant table).
void zigzag_8x8_sse2(int16_t dst[64], const int16_t src[64], const uint8_t order[64]);
void zigzag_8x8_cavlc_sse2(int16_t dst[64], const int16_t src[64], int32_t nz[4], const uint8_t order[64]);
uint8_t run_level_16_sse2(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[16]);
uint8_t run_level_15_sse2(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[15]);
uint8_t run_score_16_sse2(const int16_t coef[16]);
uint8_t run_score_15_sse2(const int16_t coef[15]);

int quant_8x8_ssse3(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]);
void zigzag_4x4_ssse3(int16_t dst[16], const int16_t src[16]);
void zigzag_8x8_ssse3(int16_t dst[64], const int16_t src[64], const uint8_t order[64]);

void zigzag_4x4_sse41(int16_t dst[16], const int16_t src[16]);

void dct_4x4_quad_avx2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2);
void dct_8x8_avx2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2);
int quant_4x4_avx2(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]);
int quant_4x4_quad_avx2(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]);
int quant_8x8_avx2(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]);

// Store each set into the table (the factory calls them in flag order 0x2, 0x8, 0x10, 0x80).
void InstallTransQuantSse2(hvqTransQuantKernels* k);
void InstallTransQuantSsse3(hvqTransQuantKernels* k);
void InstallTransQuantSse41(hvqTransQuantKernels* k);
void InstallTransQuantAvx2(hvqTransQuantKernels* k);

}  // namespace ns_avc
#endif

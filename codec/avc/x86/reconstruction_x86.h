// The optimised routines of hvqCReconstruction's and hvqCReconstructionQm's kernel tables
// (x86-64 only), each with its slot's signature and the plain routine's results for every
// input: the transforms run in 32-bit lanes like the plain ones, and the scaling kernels form
// the exact product before they saturate to 16 bits. Scale-table entries are non-negative.
// The luma DC transforms keep 32-bit lanes (scales non-negative, below 2^30); the level fills and
// the one-coefficient patterns work in 16-bit lanes, as their plain routines do. The chroma DC
// transforms keep their plain routines.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

class hvqCReconstruction;
class hvqCReconstructionQm;

void recon_add_dc_4x4_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, int v);
void recon_add_pattern_bias_4x4_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs,
                                     const int16_t* shifts, int value, const int16_t* bias);
void recon_add_pattern_4x4_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs,
                                const int16_t* shifts, int value);
void recon_idct4x4_add_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void recon_idct4x4_add_quad_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void recon_add_dc_quad_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int32_t* v);
void recon_idct8x8_add_sse2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void dequant4x4_mul_sse2(int16_t* c, const int32_t* t);
void dequant4x4_mul_quad_sse2(int16_t* c, const int32_t* t);
void dequant8x8_round2_sse2(int16_t* c, const int32_t* t);
void dequant4x4_qm_round4_sse2(int16_t* c, const int32_t* t);
void dequant4x4_qm_round4_quad_sse2(int16_t* c, const int32_t* t);
void dequant8x8_qm_round6_sse2(int16_t* c, const int32_t* t);
void dequant4x4_qm_shl4_sse2(int16_t* c, const int32_t* t);
void dequant4x4_qm_shl4_quad_sse2(int16_t* c, const int32_t* t);
void dequant8x8_qm_round3_sse2(int16_t* c, const int32_t* t);
void dequant8x8_qm_mul_sse2(int16_t* c, const int32_t* t);
void fill_signed_level_sse2(int16_t* out, const int16_t* signs, int level);
void dequant_dc4x4_round2_sse2(int16_t* out, const int16_t* in, int scale);
void dequant_dc4x4_mul_sse2(int16_t* out, const int16_t* in, int scale);
void dequant_dc4x4_round6_sse2(int16_t* out, const int16_t* in, int scale);
void fill_signed_level_bias_sse2(int16_t* out, const int16_t* signs, int level);

void recon_idct4x4_add_avx2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void recon_idct4x4_add_quad_avx2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void recon_idct8x8_add_avx2(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c);
void dequant4x4_mul_quad_avx2(int16_t* c, const int32_t* t);
void dequant8x8_round2_avx2(int16_t* c, const int32_t* t);
void dequant4x4_qm_round4_quad_avx2(int16_t* c, const int32_t* t);
void dequant8x8_qm_round6_avx2(int16_t* c, const int32_t* t);
void dequant4x4_qm_shl4_quad_avx2(int16_t* c, const int32_t* t);
void dequant8x8_qm_round3_avx2(int16_t* c, const int32_t* t);
void dequant8x8_qm_mul_avx2(int16_t* c, const int32_t* t);
void dequant4x4_qm_round4_avx2(int16_t* c, const int32_t* t);
void dequant_dc4x4_round2_avx2(int16_t* out, const int16_t* in, int scale);
void dequant_dc4x4_mul_avx2(int16_t* out, const int16_t* in, int scale);
void dequant_dc4x4_round6_avx2(int16_t* out, const int16_t* in, int scale);
void fill_signed_level_avx2(int16_t* out, const int16_t* signs, int level);
void fill_signed_level_bias_avx2(int16_t* out, const int16_t* signs, int level);

// Store the sets into the base table, and the scaling-matrix class's own range slots.
void InstallReconstructionSse2(hvqCReconstruction* r);
void InstallReconstructionAvx2(hvqCReconstruction* r);
void InstallReconstructionQmSse2(hvqCReconstructionQm* r);
void InstallReconstructionQmAvx2(hvqCReconstructionQm* r);

}  // namespace ns_avc
#endif

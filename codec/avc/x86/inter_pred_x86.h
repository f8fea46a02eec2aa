// The optimised routines of hvqCInterPolate's kernel table (x86-64 only). Each has the
// signature of its slot and gives the plain routine's bytes; the factory installs the SSE2 set
// when the flag word has SSE2, then the AVX2 set over it when it has AVX2.
//
// Reach beyond the plain routines' window (the picture margin and the edge window cover it):
// horizontal and centre-based filters read columns -2..6 (4 wide), -2..13 (8 wide), -2..13
// (9 wide, SSE2) or -2..18 (AVX2), -2..21 (16 and 17 wide, the SSE2 8 + 8 and 8 + 9 forms;
// AVX2 16 wide too) or -2..19 (AVX2 17 wide); rows stay within -2 .. height + 2 (a luma plane is followed by the
// chroma planes in its buffer). Chroma reads exactly what the plain routines read (columns
// 0 .. width, rows 0 .. height). The centre-based routines keep their six first-pass rows in registers and
// leave the scratch buffer alone. 9- and 17-wide routines write exactly 9 and 17 bytes per row. The AVX2 8-wide
// luma routines and the AVX2 chroma routines form two rows a step: they take the
// partitions' even heights only.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

class hvqCInterPolate;

#define HVQ_MC_BLOCK(name) void name(uint8_t* dst, int ds, const uint8_t* src, int ss, int h)
#define HVQ_MC_TWOPASS(name) \
  void name(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int tmp_stride)
#define HVQ_MC_CHROMA(name) void name(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int frac)

HVQ_MC_BLOCK(mc_avg_w4_sse2);
HVQ_MC_BLOCK(mc_avg_w8_sse2);
HVQ_MC_BLOCK(mc_avg_w16_sse2);
HVQ_MC_BLOCK(mc_copy_w4_sse2);
HVQ_MC_BLOCK(mc_copy_w8_sse2);
HVQ_MC_BLOCK(mc_copy_w16_sse2);
HVQ_MC_BLOCK(mc_luma_h_w4_sse2);
HVQ_MC_BLOCK(mc_luma_h_w8_sse2);
HVQ_MC_BLOCK(mc_luma_h_w9_sse2);
HVQ_MC_BLOCK(mc_luma_h_w16_sse2);
HVQ_MC_BLOCK(mc_luma_h_w17_sse2);
HVQ_MC_BLOCK(mc_luma_v_w4_sse2);
HVQ_MC_BLOCK(mc_luma_v_w8_sse2);
HVQ_MC_BLOCK(mc_luma_v_w16_sse2);
HVQ_MC_TWOPASS(mc_luma_hv_w4_sse2);
HVQ_MC_TWOPASS(mc_luma_hv_w8_sse2);
HVQ_MC_TWOPASS(mc_luma_hv_w9_sse2);
HVQ_MC_TWOPASS(mc_luma_hv_w16_sse2);
HVQ_MC_TWOPASS(mc_luma_hv_w17_sse2);
HVQ_MC_TWOPASS(mc_luma_i_w4_sse2);
HVQ_MC_TWOPASS(mc_luma_k_w4_sse2);
HVQ_MC_TWOPASS(mc_luma_i_w8_sse2);
HVQ_MC_TWOPASS(mc_luma_k_w8_sse2);
HVQ_MC_TWOPASS(mc_luma_i_w16_sse2);
HVQ_MC_TWOPASS(mc_luma_k_w16_sse2);
HVQ_MC_TWOPASS(mc_luma_f_w4_sse2);
HVQ_MC_TWOPASS(mc_luma_q_w4_sse2);
HVQ_MC_TWOPASS(mc_luma_f_w8_sse2);
HVQ_MC_TWOPASS(mc_luma_q_w8_sse2);
HVQ_MC_TWOPASS(mc_luma_f_w16_sse2);
HVQ_MC_TWOPASS(mc_luma_q_w16_sse2);
// Chroma: frac is dx (horizontal) or dy (vertical); the two-dimensional routines take the
// packed weight word of the object's table.
HVQ_MC_CHROMA(mc_chroma_h_w4_sse2);
HVQ_MC_CHROMA(mc_chroma_h_w8_sse2);
HVQ_MC_CHROMA(mc_chroma_v_w4_sse2);
HVQ_MC_CHROMA(mc_chroma_v_w8_sse2);
HVQ_MC_CHROMA(mc_chroma_hv_w4_sse2);
HVQ_MC_CHROMA(mc_chroma_hv_w8_sse2);

HVQ_MC_BLOCK(mc_luma_h_w8_avx2);
HVQ_MC_BLOCK(mc_luma_h_w9_avx2);
HVQ_MC_BLOCK(mc_luma_h_w16_avx2);
HVQ_MC_BLOCK(mc_luma_h_w17_avx2);
HVQ_MC_BLOCK(mc_luma_v_w8_avx2);
HVQ_MC_BLOCK(mc_luma_v_w16_avx2);
HVQ_MC_TWOPASS(mc_luma_hv_w8_avx2);
HVQ_MC_TWOPASS(mc_luma_i_w8_avx2);
HVQ_MC_TWOPASS(mc_luma_k_w8_avx2);
HVQ_MC_TWOPASS(mc_luma_f_w8_avx2);
HVQ_MC_TWOPASS(mc_luma_q_w8_avx2);
HVQ_MC_TWOPASS(mc_luma_hv_w9_avx2);
HVQ_MC_TWOPASS(mc_luma_hv_w16_avx2);
HVQ_MC_TWOPASS(mc_luma_hv_w17_avx2);
HVQ_MC_TWOPASS(mc_luma_i_w16_avx2);
HVQ_MC_TWOPASS(mc_luma_k_w16_avx2);
HVQ_MC_TWOPASS(mc_luma_f_w16_avx2);
HVQ_MC_TWOPASS(mc_luma_q_w16_avx2);
HVQ_MC_CHROMA(mc_chroma_h_w4_avx2);
HVQ_MC_CHROMA(mc_chroma_h_w8_avx2);
HVQ_MC_CHROMA(mc_chroma_v_w4_avx2);
HVQ_MC_CHROMA(mc_chroma_v_w8_avx2);
HVQ_MC_CHROMA(mc_chroma_hv_w4_avx2);
HVQ_MC_CHROMA(mc_chroma_hv_w8_avx2);

#undef HVQ_MC_BLOCK
#undef HVQ_MC_TWOPASS
#undef HVQ_MC_CHROMA

// Store the sets into the object's slots.
void InstallInterPolateSse2(hvqCInterPolate* p);
void InstallInterPolateAvx2(hvqCInterPolate* p);

}  // namespace ns_avc
#endif

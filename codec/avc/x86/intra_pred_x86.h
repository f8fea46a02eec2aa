// The optimised routines of hvqCIntraPred's kernel table (x86-64 only): the SSE2 set, then the
// SSSE3 and SSE4.1 routines over it. Each has its slot's signature and writes the plain routine's
// bytes. The routines named _mmx work on the low 8 bytes of XMM registers (no MMX state is ever
// left behind); they keep their names and selection bits. Slots 4x4 V, H, DC, DC-left, DC-top,
// DC 128 and 8x8 V stay plain on every processor. No access needs alignment.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
namespace ns_avc {

class hvqCIntraPred;

#define HVQ_IP_TOPAVAIL(name) void name(uint8_t* dst, int stride, const uint8_t* top, int avail)
#define HVQ_IP_DIAG(name) \
  void name(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl)
#define HVQ_IP_LEFT(name) void name(uint8_t* dst, int stride, const uint8_t* left, int ls)
#define HVQ_IP_TOP(name) void name(uint8_t* dst, int stride, const uint8_t* top)
#define HVQ_IP_SCRATCH(name) void name(uint8_t* dst, int stride, const uint8_t* s)
#define HVQ_IP_FILTER(name) \
  void name(uint8_t* s, int avail, const uint8_t* left, int ls, const uint8_t* top, const uint8_t* tl)
#define HVQ_IP_FILL(name) void name(uint8_t* dst, int stride)
#define HVQ_IP_PLANE(name) void name(uint8_t* dst, int stride, int start, int b, int c)
#define HVQ_IP_DC(name) void name(uint8_t* dst, int stride, const uint8_t* left, int ls, const uint8_t* top)

HVQ_IP_TOPAVAIL(intra4x4_ddl_sse2);
HVQ_IP_DIAG(intra4x4_ddr_mmx);
HVQ_IP_DIAG(intra4x4_vr_mmx);
HVQ_IP_DIAG(intra4x4_hd_mmx);
HVQ_IP_TOPAVAIL(intra4x4_vl_sse2);
HVQ_IP_LEFT(intra4x4_hu_mmx);
HVQ_IP_SCRATCH(intra8x8_h_sse2);
HVQ_IP_SCRATCH(intra8x8_dc_sse2);
HVQ_IP_SCRATCH(intra8x8_ddl_sse2);
HVQ_IP_SCRATCH(intra8x8_ddr_sse2);
HVQ_IP_SCRATCH(intra8x8_vr_sse2);
HVQ_IP_SCRATCH(intra8x8_hd_sse2);
HVQ_IP_SCRATCH(intra8x8_vl_sse2);
HVQ_IP_SCRATCH(intra8x8_hu_sse2);
HVQ_IP_SCRATCH(intra8x8_dc_one_sse2);
HVQ_IP_FILTER(intra8x8_filter_top_sse2);
HVQ_IP_FILTER(intra8x8_filter_left_sse2);
HVQ_IP_FILTER(intra8x8_filter_top16_sse2);
HVQ_IP_FILTER(intra8x8_filter_left_top_sse2);
HVQ_IP_FILTER(intra8x8_filter_edge_sse2);
HVQ_IP_FILL(intra8x8_dc_128_sse2);
HVQ_IP_TOP(intra16x16_v_sse2);
HVQ_IP_TOP(intra_chroma_v_mmx);
HVQ_IP_LEFT(intra16x16_h_sse2);
HVQ_IP_LEFT(intra_chroma_h_mmx);
HVQ_IP_PLANE(intra16x16_plane_sse2);
HVQ_IP_PLANE(intra_chroma_plane_sse2);
HVQ_IP_DC(intra16x16_dc_sse2);
HVQ_IP_DC(intra_chroma_dc_mmx);
HVQ_IP_LEFT(intra16x16_dc_left_sse2);
HVQ_IP_LEFT(intra_chroma_dc_left_mmx);
HVQ_IP_TOP(intra16x16_dc_top_sse2);
HVQ_IP_TOP(intra_chroma_dc_top_mmx);
HVQ_IP_FILL(intra16x16_dc_128_sse2);
HVQ_IP_FILL(intra_chroma_dc_128_mmx);

HVQ_IP_DIAG(intra4x4_ddr_ssse3);
HVQ_IP_DIAG(intra4x4_vr_ssse3);
HVQ_IP_DIAG(intra4x4_hd_ssse3);
HVQ_IP_LEFT(intra16x16_h_ssse3);
HVQ_IP_LEFT(intra_chroma_h_ssse3);
HVQ_IP_FILTER(intra8x8_filter_top16_sse41);

#undef HVQ_IP_TOPAVAIL
#undef HVQ_IP_DIAG
#undef HVQ_IP_LEFT
#undef HVQ_IP_TOP
#undef HVQ_IP_SCRATCH
#undef HVQ_IP_FILTER
#undef HVQ_IP_FILL
#undef HVQ_IP_PLANE
#undef HVQ_IP_DC

void InstallIntraPredSse2(hvqCIntraPred* p);
void InstallIntraPredSsse3(hvqCIntraPred* p);
void InstallIntraPredSse41(hvqCIntraPred* p);

}  // namespace ns_avc
#endif

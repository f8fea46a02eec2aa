// SSSE3 routines of hvqCDistortion: the 4x4-Hadamard SATD with packed absolute values and sign
// operations in place of the SSE2 compare-free forms.
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/x86/distortion_x86.h"

#define HVQ_K HVQ_TARGET("ssse3")
#define HVQ_LEVEL 3

namespace ns_avc {
namespace {
#include "codec/encoder/x86/satd_core.inc"
}  // namespace

HVQ_K int32_t satd_4x4_ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd4x4(a, sa, b, sb); }
HVQ_K int32_t satd_8x8_ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 8>(a, sa, b, sb); }
HVQ_K int32_t satd_8x16_ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 16>(a, sa, b, sb); }
HVQ_K int32_t satd_16x8_ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 8>(a, sa, b, sb); }
HVQ_K int32_t satd_16x16_ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 16>(a, sa, b, sb); }

}  // namespace ns_avc

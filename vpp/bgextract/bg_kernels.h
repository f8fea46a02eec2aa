// The background extraction's kernel table: 24 stateless routines over caller-owned blocks and
// planes (8-bit masks: 0 background, 255 person; colour planes in the order R, G, B), filled
// once by the object's constructor and called only through the table. Signed strides count
// bytes for 8-bit planes and elements for 16- and 32-bit planes.
#pragma once

#include <cstdint>

namespace ns_vpp {

using BgBlockColorSpreadFn = void (*)(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r,
                                      const uint8_t* g, const uint8_t* b, int stride);
using BgBuildEllipseRadiiFn = void (*)(uint16_t* radii, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                       const float* cos2, const float* sin2);
using BgCopyMacroblockFn = void (*)(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride,
                                    uint8_t* dst_u, const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v);
using BgBlendMacroblockFn = void (*)(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                     const uint8_t* fg_y, const uint8_t* fg_u, const uint8_t* fg_v, int fg_stride,
                                     const uint8_t* bg_y, const uint8_t* bg_u, const uint8_t* bg_v, int bg_stride,
                                     const uint8_t* alpha, int alpha_stride);
using BgMaskBlockFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
using BgAlphaFromAngleFn = uint32_t (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                        const uint8_t* key, const uint32_t* thresholds, uint8_t* alpha,
                                        int alpha_stride);
using BgAlphaFromDistanceFn = uint32_t (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                           uint8_t* alpha, int alpha_stride, uint8_t key_r, uint8_t key_g,
                                           uint8_t key_b, const uint8_t* sqrt_table, int16_t inner_low,
                                           int16_t inner_high, int16_t chroma_inner, int16_t chroma_outer,
                                           int16_t outer_low, int16_t outer_high);
using BgDownscaleFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                               int height);
using BgMultiplyPlanesFn = void (*)(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows,
                                    int cols);
using BgGuidedProductsFn = void (*)(uint16_t* products, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                    const uint8_t* p, int stride);
using BgGuidedSolveBlockFn = void (*)(float* coefficients, const uint32_t* sums, const float* factors);
using BgGuidedApplyFn = void (*)(uint8_t* alpha, uint8_t* summary, const float* coefficients, const uint8_t* r,
                                 const uint8_t* g, const uint8_t* b, int stride);
using BgSuppressSpillFn = void (*)(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                   const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                                   int src_stride, const uint8_t* alpha, int alpha_stride, const int32_t* spill);
using BgBoxSumBlockFn = void (*)(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride);
using BgBoxSumBlockU16Fn = void (*)(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride);
using BgGuidedSolveRowsFn = void (*)(float* a_r, float* a_g, float* a_b, float* b, const float* factors,
                                     const uint32_t* sums, int plane_stride, int width, int height,
                                     int row_stride);
using BgBoxSumRowsFn = void (*)(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride, int rows,
                                int cols, int radius, uint16_t* column_sums);
using BgBoxSumRowsU16Fn = void (*)(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride,
                                   int rows, int cols, int radius, uint32_t* column_sums);
using BgCopyMacroblockRowsFn = void (*)(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride,
                                        uint8_t* dst_u, const uint8_t* src_u, uint8_t* dst_v,
                                        const uint8_t* src_v, int rows);
using BgRgbToYuvFn = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, int rgb_stride,
                              uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int width, int height,
                              int dst_stride, int dst_chroma_stride);

// The table in slot order 0..23.
struct hvqBgKernels {
  BgBlockColorSpreadFn BlockColorSpread;
  BgBuildEllipseRadiiFn BuildEllipseRadii;
  BgCopyMacroblockFn CopyMacroblock;
  BgBlendMacroblockFn BlendMacroblock;
  BgMaskBlockFn SmoothMask16x16;
  BgMaskBlockFn SmoothMask4x4;
  BgMaskBlockFn BoxMean5x5Block4x4;
  BgAlphaFromAngleFn AlphaFromAngle4x4;
  BgAlphaFromDistanceFn AlphaFromDistance4x4;
  BgMaskBlockFn UpscaleMask4x;
  BgDownscaleFn Downscale4to1;
  BgMultiplyPlanesFn MultiplyPlanes;
  BgGuidedProductsFn GuidedProducts8x8;
  BgGuidedSolveBlockFn GuidedSolveBlock4x4;
  BgGuidedApplyFn GuidedApplyBlock4x4;
  BgSuppressSpillFn SuppressSpillMacroblock;
  BgBoxSumBlockFn BoxSum5x5Block4x4;
  BgBoxSumBlockU16Fn BoxSum5x5Block4x4U16;
  BgGuidedSolveRowsFn GuidedSolveRows;
  BgGuidedApplyFn GuidedApplyUniform4x4;
  BgBoxSumRowsFn BoxSumWindowRows;
  BgBoxSumRowsU16Fn BoxSumWindowRowsU16;
  BgCopyMacroblockRowsFn CopyMacroblockRows;
  BgRgbToYuvFn RgbToYuvMacroblock;
};
static_assert(sizeof(hvqBgKernels) == 24 * sizeof(void*), "24 slots");

// Fixed data: arc-cosine of k / 4096 in whole degrees (k = 0..4096), and cos^2, sin^2 of 0..89
// degrees (the two tables the object hands to BuildEllipseRadii).
extern const int8_t kBgAngleTable[4097];
extern const float kBgCos2[90];
extern const float kBgSin2[90];
// Sine and cosine of the whole degrees 0..359 (six-decimal values), and the same times 4096 as
// rounded 16-bit values (the sine's entries 0 and 180 hold 1, never a zero divisor).
extern const float kBgSinDeg[360];
extern const float kBgCosDeg[360];
extern const int16_t kBgSin4096[360];
extern const int16_t kBgCos4096[360];

// The portable forms, under the slots' names (slot 2 is ns_avc::copy_mb_c, slot 10
// ns_vpp::Downscale4to1, slot 23 ns_vpp::PlanarRgbToI420<1>).
void BlockColorSpread(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r, const uint8_t* g,
                      const uint8_t* b, int stride);
void BuildEllipseRadii(uint16_t* radii, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float* cos2,
                       const float* sin2);
void BlendMacroblock(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride, const uint8_t* fg_y,
                     const uint8_t* fg_u, const uint8_t* fg_v, int fg_stride, const uint8_t* bg_y,
                     const uint8_t* bg_u, const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                     int alpha_stride);
void SmoothMask16x16(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
void SmoothMask4x4(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
void BoxMean5x5Block4x4(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
// hue, angle and distance of the difference pixel - reference (three bytes each, plane order).
void ColorAngleDistance(const uint8_t* pixel, int16_t* hue, int16_t* angle, int16_t* distance,
                        const uint8_t* reference);
uint32_t AlphaFromAngle4x4(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, const uint8_t* key,
                           const uint32_t* thresholds, uint8_t* alpha, int alpha_stride);
uint32_t AlphaFromDistance4x4(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride, uint8_t* alpha,
                              int alpha_stride, uint8_t key_r, uint8_t key_g, uint8_t key_b,
                              const uint8_t* sqrt_table, int16_t inner_low, int16_t inner_high,
                              int16_t chroma_inner, int16_t chroma_outer, int16_t outer_low, int16_t outer_high);
void UpscaleMask4x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
void MultiplyPlanes(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows, int cols);
void MultiplyBlock8x8(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride);
void GuidedProducts8x8(uint16_t* products, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                       const uint8_t* p, int stride);
void GuidedSolveBlock4x4(float* coefficients, const uint32_t* sums, const float* factors);
void GuidedApplyBlock4x4(uint8_t* alpha, uint8_t* summary, const float* coefficients, const uint8_t* r,
                         const uint8_t* g, const uint8_t* b, int stride);
void SuppressSpillMacroblock(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                             const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, int src_stride,
                             const uint8_t* alpha, int alpha_stride, const int32_t* spill);
void BoxSum5x5Block4x4(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride);
void BoxSum5x5Block4x4U16(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride);
void GuidedSolveRows(float* a_r, float* a_g, float* a_b, float* b, const float* factors, const uint32_t* sums,
                     int plane_stride, int width, int height, int row_stride);
void GuidedApplyUniform4x4(uint8_t* alpha, uint8_t* summary, const float* coefficient_set, const uint8_t* r,
                           const uint8_t* g, const uint8_t* b, int stride);
void BoxSumWindowRows(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride, int rows, int cols,
                      int radius, uint16_t* column_sums);
void BoxSumWindowRowsU16(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride, int rows,
                         int cols, int radius, uint32_t* column_sums);
void CopyMacroblockRows(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
                        const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v, int rows);

// The slots that have AVX2 forms: 0, 3, 6 to 18 and 23 (1, 2, 4, 5, 19, 20, 21 and 22 keep what
// was installed before; 4, 20 and 21 have no SSE2 form either: their portable routines are faster).
constexpr uint32_t kBgAvx2Slots =
    0xffffffu & ~((1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22));

// The portable table, then by the flag word the optimised forms: the SSE2 set (0x2) over it,
// then the AVX2 set (0x80) on the slots of kBgAvx2Slots. A set's null entries keep the slot.
void FillBgKernels(hvqBgKernels* table, uint32_t cpu_flags);
// Registers the optimised set of one flag (0x2 or 0x80) in place of the built-in one (x86-64:
// vpp/x86/bg_kernels_x86.h); null returns to the built-in set.
void InstallBgKernelForms(uint32_t flag, const hvqBgKernels* forms);

}  // namespace ns_vpp

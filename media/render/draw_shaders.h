// The pixel and compute shaders of the Direct3D drawing contexts, as C++ functions.
//
// The CPU device runs them per pixel (or per thread group); the shader "byte code" the contexts
// hand to the device is a small descriptor naming one of them (DrawShaderCode). The formulas are
// the same on Direct3D 11 and Direct3D 9: colour conversion in two ranges, the RGB copy, the three
// passes of the edge-directed 2x luma upscaler, its one-dispatch compute form, and the cubic
// resampling blit. Values are 0..1 floats throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gpu/gpu.h"

namespace Pelam {

// ---- colour conversion ----

// BT.601 YUV to RGB, U and V centred by subtracting 0.5 here; alpha is the caller's (always 1 for
// YUV). Not clamped: the render target clamps on write.
void ShaderYuvToRgb(bool limited, float y, float u, float v, float rgb[3]);

// ---- the edge-directed 2x upscaler ----

// A plane of float texels with clamp addressing (channels per texel interleaved).
struct ShaderPlane {
  const float* data = nullptr;
  int width = 0;
  int height = 0;
  int channels = 1;
  float At(int x, int y, int c = 0) const;
};

// Pass 1, for texel (i, j): anti-diagonal, vertical, diagonal and horizontal absolute differences.
void DccGradient(const ShaderPlane& y, int i, int j, float out[4]);
// Pass 2: (Y(i, j), the centre value between the four texels, gradient vertical, horizontal).
void DccInterpolate(const ShaderPlane& y, const ShaderPlane& gradient, int i, int j, float out[4]);
// Pass 3: the value of output pixel (x, y) of the 2W x 2H target from pass 2's texels.
float DccExpand(const ShaderPlane& e, int x, int y);

// The three passes over a W x H luma plane of bytes into 2W x 2H floats. `quantise` stores the
// intermediates as 8-bit fractions, as the B8G8R8A8/A8R8G8B8 pass targets do.
void DccUpscalePasses(const uint8_t* luma, int stride, int width, int height, bool quantise,
                      std::vector<float>* out);

// The compute upscaler: thread groups of 16 x 4 threads, one group per 16 x 16 source tile, a
// 20 x 20 shared tile (two-texel border, clamped to `maxX`, `maxY`), all four output pixels of each
// source pixel written into `output` (2W x 2H, one channel). Runs group (gx, gy).
constexpr int kDccGroupThreadsX = 16;
constexpr int kDccGroupThreadsY = 4;
constexpr int kDccTile = 16;
void DccComputeGroup(const ShaderPlane& y, int maxX, int maxY, int gx, int gy, float* output, int outputStride);
// Dispatches every group for a W x H plane of bytes.
void DccUpscaleCompute(const uint8_t* luma, int stride, int width, int height, std::vector<float>* out);

// ---- the cubic resampling blit ----

// The cubic convolution kernel with a = -0.5.
float CubicKernel(float t);
// Fetches texel (x, y) of the source (point sampling at its centre) as RGBA.
using ShaderTexelFetch = std::function<void(int x, int y, float rgba[4])>;
// Output pixel whose interpolated coordinate is (u, v) of a dstW x dstH target. Sizes must be
// positive and finite (callers skip the blit otherwise).
void CubicResample(const ShaderTexelFetch& fetch, float srcW, float srcH, float dstW, float dstH, float u, float v,
                   float out[4]);
// The blit's kernel scale and radius for one axis at the given ratio source / target.
void CubicScaleAndRadius(float ratio, float* scale, float* radius);

// ---- shader descriptors ("byte code") ----

// What a shader is, by id.
enum DrawShaderId : uint32_t {
  kShaderPlanarFull = 1,
  kShaderYuy2Full,
  kShaderUyvyFull,
  kShaderNv12Full,
  kShaderPlanarLimited,
  kShaderYuy2Limited,
  kShaderUyvyLimited,
  kShaderNv12Limited,
  kShaderRgbModulate,
  kShaderDccGradient,
  kShaderDccInterpolate,
  kShaderDccExpand,
  kShaderCubicResample,
  kShaderDccCompute,
  kShaderCopy,
  kShaderMainVertex,
  kShaderPassVertex,
  // The Direct3D 9 render object's packed 4:2:2 shaders: one A8R8G8B8 texture, two pixels a texel.
  kShaderYuy2PackedFull,
  kShaderUyvyPackedFull,
  kShaderYuy2PackedLimited,
  kShaderUyvyPackedLimited,
};

// The packed 4:2:2 conversion of the Direct3D 9 render object. `texel` is the sampled A8R8G8B8
// texel (R, G, B, A: bytes 2, 1, 0, 3 of the 4:2:2 pair as it came), u the texture coordinate
// and texelsWide the texture's width in texels (constant c0.x): pixel column floor(2 u texelsWide)
// takes the pair's first luma when even, the second when odd. YUY2 is Y0 U Y1 V, UYVY U Y0 V Y1.
void PackedYuvToRgb(bool uyvy, bool limited, const float texel[4], float u, float texelsWide, float out[4]);

// The Direct3D 11 context's table (pixel shaders 1-13, compute 14) and its vertex shaders. The
// descriptors carry the functions the CPU device runs.
const plat::gpu::shader_code* D3d11ShaderCode(int index);
const plat::gpu::shader_code* D3d11VertexShaderCode(bool pass);
// The Direct3D 9 context's table, indices 0-13 (10-13 need pixel shader 3.0).
const plat::gpu::shader_code* D3d9ShaderCode(int index);
// The Direct3D 9 render object's own table, indices 0-13: planar, packed YUY2, packed UYVY and
// NV12 in full range (0-3), the same in limited range (4-7), copy (8), modulate (9), cubic blit
// (10) and the three upscaler passes (11-13); 10-13 need pixel shader 3.0.
const plat::gpu::shader_code* RenderObject9ShaderCode(int index);
// The id of a descriptor, 0 when the bytes are not one.
uint32_t DrawShaderIdOf(const void* code, size_t size);

// The compute upscaler's group over any luma source and output (the device's form reads a view
// and writes an unordered-access view).
void DccComputeGroupWith(const std::function<float(int, int)>& load, int maxX, int maxY, int gx, int gy,
                         const std::function<void(int, int, float)>& store);

}  // namespace Pelam

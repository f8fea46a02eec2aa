/*
 * Runs the picture shaders on the CPU: YUV to RGB conversion, a twofold luma upscaler and a cubic
 * resampler. Each is written as plain arithmetic and then wrapped in shader entry points, which
 * tables hand out by index. The upscaler has two forms: three passes that hand four-channel planes
 * to one another, and a compute form that works tile by tile from luma alone. Both go through
 * CentreValue and ExpandValue by way of small accessor types, so a change to those rules affects
 * both forms and the pixel shaders.
 */
#include "media/render/draw_shaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Pelam {

// Inputs are 0..1 fractions with neutral chroma at 0.5. In limited range luma 16/255 comes out
// near 0 and 235/255 near 1. The result is not clamped, so saturated chroma can leave 0..1.
void ShaderYuvToRgb(bool limited, float y, float u, float v, float rgb[3]) {
  u -= 0.5f;
  v -= 0.5f;
  if (limited) {
    float yl = 1.164f * (y - 0.0625f);
    rgb[0] = yl + 1.596f * v;
    rgb[1] = yl - 0.392f * u - 0.813f * v;
    rgb[2] = yl + 2.017f * u;
  } else {
    rgb[0] = y + 1.402f * v;
    rgb[1] = y - 0.34413f * u - 0.71414f * v;
    rgb[2] = y + 1.772f * u;
  }
}

// Positions outside the plane repeat its edge texels, which lets the filters read past the border.
// Width and height must be at least 1, or the clamp's bounds are reversed.
float ShaderPlane::At(int x, int y, int c) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  return data[(static_cast<size_t>(y) * width + x) * channels + c];
}

namespace {

// Stores a 0..1 value as an 8-bit fraction, rounding as UNORM targets do.
float Quantise8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// The centre rule shared by pass 2 and the compute form: d1 the anti-diagonal and d2 the diagonal
// difference sums; `biased` is the compute form's integer-scaled comparison.
template <class Y>
float CentreValue(const Y& at, int i, int j, float d1, float d2, bool biased) {
  // A large anti-diagonal difference means the edge runs along the main diagonal, so the value is
  // interpolated along that diagonal. One sum must exceed the other by 15 percent: d1 = 2.4
  // against d2 = 2.0 passes, since 2.4 > 2.3. In a flat area both sums are 0, neither strict test
  // holds, and the four corners are averaged.
  bool diagonal = biased ? 100.0f * d1 > 115.0f * d2 : d1 > 1.15f * d2;
  bool anti = biased ? 100.0f * d2 > 115.0f * d1 : d2 > 1.15f * d1;
  // The weights 9, 9, -1, -1 over 16 add up to 1, so a flat area keeps its value. The result can
  // overshoot: inner texels 1 and outer texels 0 give 1.125.
  if (diagonal) return (9.0f * (at(i, j) + at(i + 1, j + 1)) - at(i - 1, j - 1) - at(i + 2, j + 2)) / 16.0f;
  if (anti) return (9.0f * (at(i + 1, j) + at(i, j + 1)) - at(i + 2, j - 1) - at(i - 1, j + 2)) / 16.0f;
  return (at(i, j) + at(i + 1, j + 1) + at(i + 1, j) + at(i, j + 1)) / 4.0f;
}

}  // namespace

// The channels are the anti-diagonal, vertical, diagonal and horizontal differences, in that
// order. DccInterpolate sums channels 0 and 2 and passes 1 and 3 on. In the last column the
// horizontal difference is 0, because At repeats the edge.
void DccGradient(const ShaderPlane& y, int i, int j, float out[4]) {
  out[0] = std::fabs(y.At(i + 1, j) - y.At(i, j + 1));
  out[1] = std::fabs(y.At(i, j) - y.At(i, j + 1));
  out[2] = std::fabs(y.At(i, j) - y.At(i + 1, j + 1));
  out[3] = std::fabs(y.At(i, j) - y.At(i + 1, j));
}

// Chooses the direction from the gradients of the 3 x 3 neighbourhood. The output packs luma,
// centre value, vertical and horizontal difference together, so the expand pass needs this one
// plane only. PlaneAccessor and LoadAccessor depend on this channel order.
void DccInterpolate(const ShaderPlane& y, const ShaderPlane& gradient, int i, int j, float out[4]) {
  float d1 = 0, d2 = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      d1 += gradient.At(i + dx, j + dy, 0);
      d2 += gradient.At(i + dx, j + dy, 2);
    }
  }
  auto at = [&](int x, int yy) { return y.At(x, yy); };
  out[0] = y.At(i, j);
  out[1] = CentreValue(at, i, j, d1, d2, false);
  out[2] = gradient.At(i, j, 1);
  out[3] = gradient.At(i, j, 3);
}

namespace {

// Pass 3's rules over accessors of Y, c, Dv and Dh at texel (i, j); `biased` as above.
template <class Acc>
float ExpandValue(const Acc& a, int x, int y, bool biased) {
  // (x, y) is a position in the doubled picture. Even/even positions copy a source texel and
  // odd/odd ones take the centre value; the rest lie between two texels and two centres. For
  // example, (5, 2) gives i = 2, j = 1 and lies between Y(2, 1) and Y(3, 1), with C(2, 0) above
  // and C(2, 1) below.
  int i = x >> 1, j = y >> 1;
  bool oddX = x & 1, oddY = y & 1;
  if (!oddX && !oddY) return a.Y(i, j);
  if (oddX && oddY) return a.C(i, j);
  if (oddX) {
    // h adds five differences and v eight, so the thresholds combine the 15 percent margin with
    // the ratio of the counts: 1.15 * 5 / 8 = 0.71875 and 1.15 * 8 / 5 = 1.84.
    float h = a.Dh(i, j - 1) + a.Dh(i - 1, j) + a.Dh(i, j) + a.Dh(i + 1, j) + a.Dh(i, j + 1);
    float v = 0;
    for (int k = -1; k <= 2; ++k) v += a.Dv(i + k, j - 1) + a.Dv(i + k, j);
    // The biased form scales both sums to 8-bit levels with equal weight and adds 40, which
    // amounts to one level per difference. This makes it slower to pick a direction in nearly flat
    // areas. With h and v both 2/255, the plain test holds (2 > 1.4375), but the biased one
    // compares 5600 with 5750 and fails, so the four neighbours are blended.
    bool first = biased ? 100.0f * (8.0f * h * 255.0f + 40.0f) > 115.0f * (5.0f * v * 255.0f + 40.0f)
                        : h > 0.71875f * v;
    bool second = biased ? 100.0f * (5.0f * v * 255.0f + 40.0f) > 115.0f * (8.0f * h * 255.0f + 40.0f)
                         : v > 1.84f * h;
    // A strong horizontal change indicates a vertical edge, so the value comes from the centres
    // above and below; the opposite case uses the texels left and right.
    if (first) return (a.C(i, j - 1) + a.C(i, j)) / 2.0f;
    if (second) return (a.Y(i, j) + a.Y(i + 1, j)) / 2.0f;
    return (a.C(i, j - 1) + a.C(i, j) + a.Y(i, j) + a.Y(i + 1, j)) / 4.0f;
  }
  // The same rule with the axes exchanged: here v has five terms and h eight, and the source
  // texels lie above and below while the centres lie left and right.
  float v = a.Dv(i, j - 1) + a.Dv(i - 1, j) + a.Dv(i, j) + a.Dv(i + 1, j) + a.Dv(i, j + 1);
  float h = 0;
  for (int k = -1; k <= 2; ++k) h += a.Dh(i - 1, j + k) + a.Dh(i, j + k);
  bool first = biased ? 100.0f * (5.0f * h * 255.0f + 40.0f) > 115.0f * (8.0f * v * 255.0f + 40.0f)
                      : h > 1.84f * v;
  bool second = biased ? 100.0f * (8.0f * v * 255.0f + 40.0f) > 115.0f * (5.0f * h * 255.0f + 40.0f)
                       : v > 0.71875f * h;
  if (first) return (a.Y(i, j) + a.Y(i, j + 1)) / 2.0f;
  if (second) return (a.C(i - 1, j) + a.C(i, j)) / 2.0f;
  return (a.C(i - 1, j) + a.C(i, j) + a.Y(i, j) + a.Y(i, j + 1)) / 4.0f;
}

struct PlaneAccessor {
  const ShaderPlane& e;
  float Y(int i, int j) const { return e.At(i, j, 0); }
  float C(int i, int j) const { return e.At(i, j, 1); }
  float Dv(int i, int j) const { return e.At(i, j, 2); }
  float Dh(int i, int j) const { return e.At(i, j, 3); }
};

}  // namespace

float DccExpand(const ShaderPlane& e, int x, int y) { return ExpandValue(PlaneAccessor{e}, x, y, false); }

// The output is one channel, 2 * width by 2 * height, in rows of 2 * width floats. With quantise
// set, the two intermediate planes are rounded to 8 bits as a render target would store them; the
// final values are neither rounded nor clamped.
void DccUpscalePasses(const uint8_t* luma, int stride, int width, int height, bool quantise,
                      std::vector<float>* out) {
  out->assign(static_cast<size_t>(width) * height * 4, 0.0f);
  if (width <= 0 || height <= 0) return;
  std::vector<float> y(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) y[static_cast<size_t>(j) * width + i] = luma[j * stride + i] / 255.0f;
  ShaderPlane yp{y.data(), width, height, 1};
  // The planes made below point into these vectors, which must not be resized while a pass reads
  // them. Each pass needs a finished input plane because it reads neighbours on both sides.
  std::vector<float> grad(y.size() * 4), centre(y.size() * 4);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      float* g = &grad[(static_cast<size_t>(j) * width + i) * 4];
      DccGradient(yp, i, j, g);
      if (quantise)
        for (int c = 0; c < 4; ++c) g[c] = Quantise8(g[c]);
    }
  }
  ShaderPlane gp{grad.data(), width, height, 4};
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      float* c = &centre[(static_cast<size_t>(j) * width + i) * 4];
      DccInterpolate(yp, gp, i, j, c);
      if (quantise)
        for (int k = 0; k < 4; ++k) c[k] = Quantise8(c[k]);
    }
  }
  ShaderPlane ep{centre.data(), width, height, 4};
  for (int yy = 0; yy < 2 * height; ++yy)
    for (int xx = 0; xx < 2 * width; ++xx) (*out)[static_cast<size_t>(yy) * 2 * width + xx] = DccExpand(ep, xx, yy);
}

namespace {

// Two extra texels on each side of the tile. C(i - 1, j) sums gradients from column i - 2, and
// Dv(i + 2, j) reads luma at i + 2, so a 16-texel tile needs 20. A filter that reaches further
// needs a wider margin, since L does not check its index against the tile.
constexpr int kTileSide = kDccTile + 4;

// The group's view of the shared tile. Every position is clamped into the picture first, as the
// pass textures clamp their addresses, so the compute form sees what the passes see.
struct TileAccessor {
  const float* tile;
  int x0, y0;  // picture position of tile[0][0]
  int maxX, maxY;
  int CX(int x) const { return std::clamp(x, 0, maxX); }
  int CY(int y) const { return std::clamp(y, 0, maxY); }
  // The position is clamped in picture coordinates before the tile's origin is subtracted. In
  // group 0, x0 is -2, so x = -2 becomes 0 and reads tile column 2.
  float L(int x, int y) const { return tile[(CY(y) - y0) * kTileSide + (CX(x) - x0)]; }
  float Y(int i, int j) const { return L(i, j); }
  float Dv(int i, int j) const {
    // The texel is clamped before the difference is taken, to match a clamped fetch from the
    // gradient plane. At j = -1 this gives |L(i, 0) - L(i, 1)|; clamping only the two reads would
    // give 0. The three functions that follow do the same.
    i = CX(i), j = CY(j);
    return std::fabs(L(i, j) - L(i, j + 1));
  }
  float Dh(int i, int j) const {
    i = CX(i), j = CY(j);
    return std::fabs(L(i, j) - L(i + 1, j));
  }
  float Anti(int i, int j) const {
    i = CX(i), j = CY(j);
    return std::fabs(L(i + 1, j) - L(i, j + 1));
  }
  float Diag(int i, int j) const {
    i = CX(i), j = CY(j);
    return std::fabs(L(i, j) - L(i + 1, j + 1));
  }
  // Recomputes what DccInterpolate stores as its second channel, because the group keeps luma
  // only. Scaling both sums by 255 does not alter which one wins.
  float C(int i, int j) const {
    i = CX(i), j = CY(j);
    float d1 = 0, d2 = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        d1 += Anti(i + dx, j + dy);
        d2 += Diag(i + dx, j + dy);
      }
    }
    auto at = [this](int x, int y) { return L(x, y); };
    return CentreValue(at, i, j, d1 * 255.0f, d2 * 255.0f, true);
  }
};

}  // namespace

// Runs one thread group in two phases: the whole tile is loaded before the first value is
// computed, because a thread also reads texels that others loaded. maxX and maxY are the last
// valid positions, not sizes. The callbacks let the same code serve plain arrays and bound shader
// resources.
void DccComputeGroupWith(const std::function<float(int, int)>& load, int maxX, int maxY, int gx, int gy,
                         const std::function<void(int, int, float)>& store) {
  float tile[kTileSide * kTileSide];
  int x0 = gx * kDccTile - 2, y0 = gy * kDccTile - 2;
  // The group's loads: each thread fetches its share of the 20 x 20 tile.
  for (int t = 0; t < kDccGroupThreadsX * kDccGroupThreadsY; ++t) {
    // Thread t takes entries t, t + N, t + 2N and so on, where N is the number of threads, so each
    // entry is loaded exactly once.
    for (int k = t; k < kTileSide * kTileSide; k += kDccGroupThreadsX * kDccGroupThreadsY) {
      int tx = k % kTileSide, ty = k / kTileSide;
      tile[k] = load(std::clamp(x0 + tx, 0, maxX), std::clamp(y0 + ty, 0, maxY));
    }
  }
  TileAccessor a{tile, x0, y0, maxX, maxY};
  for (int ty = 0; ty < kDccGroupThreadsY; ++ty) {
    for (int tx = 0; tx < kDccGroupThreadsX; ++tx) {
      // A thread covers one column and every kDccGroupThreadsY-th row of it. The columns of a tile
      // are fully covered only if kDccGroupThreadsX equals kDccTile.
      for (int row = ty; row < kDccTile; row += kDccGroupThreadsY) {
        int i = gx * kDccTile + tx, j = gy * kDccTile + row;
        // Groups at the right and bottom may extend past the picture. With maxX = 16, group 1
        // starts at column 16 and writes that column only.
        if (i > maxX || j > maxY) continue;
        // Each source texel yields a 2 x 2 block; q = 3 is its lower right value at (2i + 1, 2j +
        // 1).
        for (int q = 0; q < 4; ++q) {
          int ox = 2 * i + (q & 1), oy = 2 * j + (q >> 1);
          store(ox, oy, ExpandValue(a, ox, oy, true));
        }
      }
    }
  }
}

// outputStride counts floats, not bytes, and must be at least twice the picture's width.
void DccComputeGroup(const ShaderPlane& y, int maxX, int maxY, int gx, int gy, float* output, int outputStride) {
  DccComputeGroupWith([&](int x, int yy) { return y.At(x, yy); }, maxX, maxY, gx, gy,
                      [&](int x, int yy, float v) { output[static_cast<size_t>(yy) * outputStride + x] = v; });
}

void DccUpscaleCompute(const uint8_t* luma, int stride, int width, int height, std::vector<float>* out) {
  out->assign(static_cast<size_t>(width) * height * 4, 0.0f);
  if (width <= 0 || height <= 0) return;
  std::vector<float> y(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) y[static_cast<size_t>(j) * width + i] = luma[j * stride + i] / 255.0f;
  ShaderPlane yp{y.data(), width, height, 1};
  // The group counts round up, so a width of 33 takes 3 groups. The literal 16 has to agree with
  // kDccTile.
  for (int gy = 0; gy < (height + 15) / 16; ++gy)
    for (int gx = 0; gx < (width + 15) / 16; ++gx) DccComputeGroup(yp, width - 1, height - 1, gx, gy, out->data(), 2 * width);
}

// The Catmull-Rom cubic: 1 at the centre, 0 at distances 1 and 2, and slightly negative in
// between, for example -0.0625 at 1.5.
float CubicKernel(float t) {
  float a = std::fabs(t);
  if (a < 1.0f) return 1.5f * a * a * a - 2.5f * a * a + 1.0f;
  if (a < 2.0f) return -0.5f * a * a * a + 2.5f * a * a - 4.0f * a + 2.0f;
  return 0.0f;
}

// ratio is source size over target size. When shrinking, the kernel widens with the ratio to take
// in more texels; when enlarging, it stays at the width for ratio 1. The radius is twice the scale
// because CubicKernel ends at 2: ratio 2 gives scale 1.5 and radius 3.
void CubicScaleAndRadius(float ratio, float* scale, float* radius) {
  float s = std::max(ratio, 1.0f);
  *scale = 0.75f * s;
  *radius = 1.5f * s;
}

void CubicResample(const ShaderTexelFetch& fetch, float srcW, float srcH, float dstW, float dstH, float u, float v,
                   float out[4]) {
  float rx = srcW / dstW, ry = srcH / dstH;
  float kx, ky, radX, radY;
  CubicScaleAndRadius(rx, &kx, &radX);
  CubicScaleAndRadius(ry, &ky, &radY);
  // Snaps the coordinate to the centre of its target pixel before mapping it to the source. With
  // dstW = 100, srcW = 200 and u = 0.305, pixel 30 is hit and cx = 30.5 * 2 = 61.
  float cx = (std::floor(dstW * u) + 0.5f) * rx, cy = (std::floor(dstH * v) + 0.5f) * ry;
  // For cx = 61 and radius 3 the range is 58 to 64, so the loop visits the six texel centres 58.5
  // to 63.5. Clamping to the source leaves fewer texels near a border; the division by the summed
  // weights makes up for that.
  float sx = std::clamp(std::ceil(cx - radX), 0.0f, srcW), ex = std::clamp(std::floor(cx + radX), 0.0f, srcW);
  float sy = std::clamp(std::ceil(cy - radY), 0.0f, srcH), ey = std::clamp(std::floor(cy + radY), 0.0f, srcH);
  float acc[4] = {0, 0, 0, 0}, weights = 0;
  int stepsY = 0;
  // The step limit bounds the work for extreme reductions. The window spans about three texels per
  // unit of ratio, so it takes effect only above a ratio of about 85.
  for (float y = sy + 0.5f; y < ey + 0.5f && stepsY < 255; y += 1.0f, ++stepsY) {
    float wy = CubicKernel((y - cy) / ky);
    int stepsX = 0;
    for (float x = sx + 0.5f; x < ex + 0.5f && stepsX < 255; x += 1.0f, ++stepsX) {
      float w = CubicKernel((x - cx) / kx) * wy;
      float texel[4];
      fetch(static_cast<int>(x), static_cast<int>(y), texel);
      for (int c = 0; c < 4; ++c) acc[c] += texel[c] * w;
      weights += w;
    }
  }
  // The negative lobes can push the quotient outside 0..1, hence the clamp. If no texel
  // contributed, the weights are 0 and the result is black.
  for (int c = 0; c < 3; ++c) out[c] = weights != 0.0f ? std::clamp(acc[c] / weights, 0.0f, 1.0f) : 0.0f;
  out[3] = 1.0f;
}

void PackedYuvToRgb(bool uyvy, bool limited, const float texel[4], float u, float texelsWide, float out[4]) {
  // One texel holds two pixels, so the doubled coordinate tells which luma to use. With texelsWide
  // = 4 and u = 0.45, the column is floor(3.6) = 3, which is odd and selects the second luma.
  const float column = std::floor(2.0f * u * texelsWide);
  const bool odd = std::fmod(column, 2.0f) != 0.0f;
  // texel: R = byte 2, G = byte 1, B = byte 0, A = byte 3.
  float y, cu, cv;
  if (uyvy) {
    // UYVY stores U, Y0, V, Y1, so the lumas are bytes 1 and 3, read as green and alpha.
    y = odd ? texel[3] : texel[1];
    cu = texel[2];
    cv = texel[0];
  } else {
    // YUY2 stores Y0, U, Y1, V, so the lumas are bytes 0 and 2, read as blue and red.
    y = odd ? texel[0] : texel[2];
    cu = texel[1];
    cv = texel[3];
  }
  ShaderYuvToRgb(limited, y, cu, cv, out);
  out[3] = 1.0f;
}

// ---- the shaders as the CPU device runs them ----

namespace {

using plat::gpu::pixel_input;
using plat::gpu::shader_code;
using plat::gpu::shader_code_tag;

// Sampler slot of the conversion shaders and of the upscaling and blit shaders (Direct3D 11).
constexpr uint32_t kSampler = 0;
constexpr uint32_t kPassSampler = 8;

void Rgba(const pixel_input& in, uint32_t sampler, uint32_t view, float out[4]) {
  in.sample(sampler, view, in.texcoord[0], in.texcoord[1], out);
}

void WriteYuv(bool limited, float y, float u, float v, float out[4]) {
  ShaderYuvToRgb(limited, y, u, v, out);
  out[3] = 1.0f;
}

// Direct3D 11: planar from three R8 views; YUY2 and UYVY from an R8G8 view and a half-width
// B8G8R8A8 view of the same bytes; NV12 from R8 and R8G8 views.
template <bool kLimited>
void PsPlanar11(const pixel_input& in, float out[4]) {
  float y[4], u[4], v[4];
  // The coordinates are fractions of a texture, so one set serves the three views even where the
  // chroma planes are smaller.
  Rgba(in, kSampler, 0, y), Rgba(in, kSampler, 1, u), Rgba(in, kSampler, 2, v);
  WriteYuv(kLimited, y[0], u[0], v[0], out);
}
template <bool kLimited>
void PsYuy211(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, kSampler, 0, y), Rgba(in, kSampler, 1, c);
  // Luma is the first byte of the R8G8 view. In the B8G8R8A8 view, green is byte 1 (U) and alpha
  // is byte 3 (V).
  WriteYuv(kLimited, y[0], c[1], c[3], out);
}
template <bool kLimited>
void PsUyvy11(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, kSampler, 0, y), Rgba(in, kSampler, 1, c);
  // Luma is the second byte of the R8G8 view; blue is byte 0 (U) and red is byte 2 (V).
  WriteYuv(kLimited, y[1], c[2], c[0], out);
}
template <bool kLimited>
void PsNv1211(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, kSampler, 0, y), Rgba(in, kSampler, 1, c);
  WriteYuv(kLimited, y[0], c[0], c[1], out);
}
void PsRgb11(const pixel_input& in, float out[4]) {
  Rgba(in, kSampler, 0, out);
  for (int k = 0; k < 4; ++k) out[k] *= in.color[k];
}

// Direct3D 9: one sampler per stage; L8 planes, A8L8 (luminance in red, green and blue, alpha)
// and A8R8G8B8 textures. The samplers and constants by the names of the shaders' constant tables
// (a sampler's stage, a constant's register).
constexpr uint32_t TexY = 0, TexU = 1, TexV = 2, TexUV = 1, Tex = 0, TexDiff = 1, TexDst = 0;
constexpr uint32_t Param = 0;

// Planar: each plane at its own coordinate set (the chroma rectangle is the luma one halved).
template <bool kLimited>
void PsPlanarYuv(const pixel_input& in, float out[4]) {
  float y[4], u[4], v[4];
  in.sample(TexY, 0, in.texcoord_set[0][0], in.texcoord_set[0][1], y);
  in.sample(TexU, 1, in.texcoord_set[1][0], in.texcoord_set[1][1], u);
  in.sample(TexV, 2, in.texcoord_set[2][0], in.texcoord_set[2][1], v);
  WriteYuv(kLimited, y[0], u[0], v[0], out);
}
// YUY2: luma in the A8L8 texture's luminance (byte 0), U and V in the half-width A8R8G8B8
// texture's green and alpha (bytes 1 and 3 of the group).
template <bool kLimited>
void PsYuy2(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, TexY, 0, y), Rgba(in, TexUV, 1, c);
  WriteYuv(kLimited, y[0], c[1], c[3], out);
}
// UYVY: luma in the A8L8 texture's alpha (byte 1), U and V in blue and red (bytes 0 and 2).
template <bool kLimited>
void PsUyvy(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, TexY, 0, y), Rgba(in, TexUV, 1, c);
  WriteYuv(kLimited, y[3], c[2], c[0], out);
}
// NV12: U in the chroma texture's luminance, V in its alpha.
template <bool kLimited>
void PsNv12(const pixel_input& in, float out[4]) {
  float y[4], c[4];
  Rgba(in, TexY, 0, y), Rgba(in, TexUV, 1, c);
  WriteYuv(kLimited, y[0], c[0], c[3], out);
}
void PsPlanarYuvFull(const pixel_input& in, float out[4]) { PsPlanarYuv<false>(in, out); }
void PsYuy2Full(const pixel_input& in, float out[4]) { PsYuy2<false>(in, out); }
void PsUyvyFull(const pixel_input& in, float out[4]) { PsUyvy<false>(in, out); }
void PsNv12Full(const pixel_input& in, float out[4]) { PsNv12<false>(in, out); }
void PsPlanarYuvLimited(const pixel_input& in, float out[4]) { PsPlanarYuv<true>(in, out); }
void PsYuy2Limited(const pixel_input& in, float out[4]) { PsYuy2<true>(in, out); }
void PsUyvyLimited(const pixel_input& in, float out[4]) { PsUyvy<true>(in, out); }
void PsNv12Limited(const pixel_input& in, float out[4]) { PsNv12<true>(in, out); }
void PsCopy(const pixel_input& in, float out[4]) { Rgba(in, Tex, 0, out); }
// The render object's packed shaders: c0 = (texture width in texels, height, 0, 0).
template <bool kUyvy, bool kLimited>
void PsPacked9(const pixel_input& in, float out[4]) {
  float t[4];
  Rgba(in, Tex, 0, t);
  const float* c0 = in.constants(Param);
  // Without constants the width counts as one texel, so the left and right halves of the quad take
  // the two lumas of a pair.
  PackedYuvToRgb(kUyvy, kLimited, t, in.texcoord[0], c0 ? c0[0] : 1.0f, out);
}
void PsModulate(const pixel_input& in, float out[4]) {
  Rgba(in, Tex, 0, out);
  for (int k = 0; k < 4; ++k) out[k] *= in.color[k];
}

// The upscaler's passes and the cubic blit read texels at the pixel's own coordinates; the
// sampler slot differs between the two APIs (Direct3D 9's stages: TexY, TexDiff, TexDst, Tex).
template <uint32_t kSlot>
void PsDccGradient(const pixel_input& in, float out[4]) {
  const float* p = in.constants(Param);
  // The second constant pair is the step between texels in texture coordinates; PsDccInterpolate
  // uses the first pair. Without constants the steps are 0, the reads fall on one point and the
  // gradients come out 0.
  const float dx = p ? p[2] : 0.0f, dy = p ? p[3] : 0.0f;
  auto y = [&](int i, int j) {
    float t[4];
    // kSlot 0 stands for Direct3D 9, where a texture is read through its own stage; Direct3D 11
    // passes one sampler slot for the views it reads.
    in.sample(kSlot == 0 ? TexY : kSlot, 0, in.texcoord[0] + i * dx, in.texcoord[1] + j * dy, t);
    return t[0];
  };
  out[0] = std::fabs(y(1, 0) - y(0, 1));
  out[1] = std::fabs(y(0, 0) - y(0, 1));
  out[2] = std::fabs(y(0, 0) - y(1, 1));
  out[3] = std::fabs(y(0, 0) - y(1, 0));
}

template <uint32_t kSlot>
void PsDccInterpolate(const pixel_input& in, float out[4]) {
  const float* p = in.constants(Param);
  const float dx = p ? p[0] : 0.0f, dy = p ? p[1] : 0.0f;
  auto tex = [&](uint32_t view, int i, int j, float t[4]) {
    in.sample(kSlot == 0 ? view : kSlot, view, in.texcoord[0] + i * dx, in.texcoord[1] + j * dy, t);
  };
  auto y = [&](int i, int j) {
    float t[4];
    tex(TexY, i, j, t);
    return t[0];
  };
  // Mirrors DccInterpolate on sampled textures; the output channels must stay in the order that
  // LoadAccessor reads.
  float d1 = 0, d2 = 0, g[4];
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      tex(TexDiff, i, j, g);
      d1 += g[0];
      d2 += g[2];
    }
  }
  tex(TexDiff, 0, 0, g);
  out[0] = y(0, 0);
  out[1] = CentreValue(y, 0, 0, d1, d2, false);
  out[2] = g[1];
  out[3] = g[3];
}

struct LoadAccessor {
  const pixel_input& in;
  float At(int i, int j, int c) const {
    float t[4];
    in.load(TexDst, i, j, t);
    return t[c];
  }
  float Y(int i, int j) const { return At(i, j, 0); }
  float C(int i, int j) const { return At(i, j, 1); }
  float Dv(int i, int j) const { return At(i, j, 2); }
  float Dh(int i, int j) const { return At(i, j, 3); }
};

void PsDccExpand(const pixel_input& in, float out[4]) {
  // position is in target pixels with centres at .5, so 5.5 gives 5. The odd/even rule in
  // ExpandValue therefore requires a target twice the source size, drawn from the target's origin.
  const int x = static_cast<int>(std::floor(in.position[0]));
  const int y = static_cast<int>(std::floor(in.position[1]));
  out[0] = ExpandValue(LoadAccessor{in}, x, y, false);
  out[1] = out[2] = out[3] = 1.0f;
}

void PsCubicResample(const pixel_input& in, float out[4]) {
  const float* p = in.constants(Param);
  // The constants are source width and height, then target width and height. The negated
  // comparison also rejects NaN, and the finite test rejects ratios that overflow. In these cases
  // the pixel becomes opaque black.
  if (p == nullptr || !(p[0] > 0 && p[1] > 0 && p[2] > 0 && p[3] > 0) || !std::isfinite(p[0] / p[2]) ||
      !std::isfinite(p[1] / p[3])) {
    out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
    return;
  }
  CubicResample([&](int x, int y, float t[4]) { in.load(Tex, x, y, t); }, p[0], p[1], p[2], p[3], in.texcoord[0],
                in.texcoord[1], out);
}

void CsDccUpscale(const plat::gpu::compute_input& in, uint32_t gx, uint32_t gy, uint32_t) {
  // Holds the last valid column and row, not the size: 0 is a picture one texel wide, and a
  // negative value makes the group store nothing.
  const int32_t* size = in.int_constants(0);
  if (size == nullptr || size[0] < 0 || size[1] < 0) return;
  DccComputeGroupWith(
      [&](int x, int y) {
        float t[4];
        in.load(0, x, y, t);
        return t[0];
      },
      size[0], size[1], static_cast<int>(gx), static_cast<int>(gy),
      [&](int x, int y, float v) { in.store(0, x, y, v); });
}

// Main vertex shader: the unit quad placed at the picture's rectangle on the canvas.
void VsMain(const float* const constants[2], const plat::gpu::vertex& in, plat::gpu::vertex* out) {
  *out = in;
  const float* canvas = constants[0];
  const float* pic = constants[1];
  if (canvas == nullptr || pic == nullptr || canvas[0] == 0.0f || canvas[1] == 0.0f) return;
  // Maps the quad's -1..1 to canvas pixels and back to clip space; pic is x, y, width, height. On
  // a canvas 800 wide, a picture at x 200 with width 400 runs from -0.5 to 0.5. If constants are
  // missing or a canvas side is 0, the vertex keeps the values copied at the start.
  out->position[0] = ((in.position[0] + 1.0f) * pic[2] * 0.5f + pic[0]) / canvas[0] * 2.0f - 1.0f;
  // Clip space points up while pixel rows run down, so y is flipped: the quad's top edge (+1)
  // lands on pic[1].
  out->position[1] = 1.0f - ((1.0f - in.position[1]) * pic[3] * 0.5f + pic[1]) / canvas[1] * 2.0f;
}

void VsPass(const float* const[2], const plat::gpu::vertex& in, plat::gpu::vertex* out) { *out = in; }

constexpr shader_code Pixel(uint32_t model, uint32_t id, void (*fn)(const pixel_input&, float*)) {
  return shader_code{shader_code_tag, model, id, fn, nullptr, nullptr};
}

// The position in the table is the lookup index minus one. The first eight entries follow the
// order of ConversionShaderIndex, so they are found at its result plus one.
constexpr shader_code kCode11[] = {
    Pixel(0x40, kShaderPlanarFull, &PsPlanar11<false>),
    Pixel(0x40, kShaderYuy2Full, &PsYuy211<false>),
    Pixel(0x40, kShaderUyvyFull, &PsUyvy11<false>),
    Pixel(0x40, kShaderNv12Full, &PsNv1211<false>),
    Pixel(0x40, kShaderPlanarLimited, &PsPlanar11<true>),
    Pixel(0x40, kShaderYuy2Limited, &PsYuy211<true>),
    Pixel(0x40, kShaderUyvyLimited, &PsUyvy11<true>),
    Pixel(0x40, kShaderNv12Limited, &PsNv1211<true>),
    Pixel(0x40, kShaderRgbModulate, &PsRgb11),
    Pixel(0x40, kShaderDccGradient, &PsDccGradient<kPassSampler>),
    Pixel(0x40, kShaderDccInterpolate, &PsDccInterpolate<kPassSampler>),
    Pixel(0x40, kShaderDccExpand, &PsDccExpand),
    Pixel(0x40, kShaderCubicResample, &PsCubicResample),
    shader_code{shader_code_tag, 0x50, kShaderDccCompute, nullptr, nullptr, &CsDccUpscale},
};
constexpr shader_code kVertex11[] = {
    shader_code{shader_code_tag, 0x40, kShaderMainVertex, nullptr, &VsMain, nullptr},
    shader_code{shader_code_tag, 0x40, kShaderPassVertex, nullptr, &VsPass, nullptr},
};
// Looked up from 0, so a ConversionShaderIndex result selects the matching conversion shader
// directly.
constexpr shader_code kCode9[] = {
    Pixel(0x20, kShaderPlanarFull, &PsPlanarYuvFull),
    Pixel(0x20, kShaderYuy2Full, &PsYuy2Full),
    Pixel(0x20, kShaderUyvyFull, &PsUyvyFull),
    Pixel(0x20, kShaderNv12Full, &PsNv12Full),
    Pixel(0x20, kShaderPlanarLimited, &PsPlanarYuvLimited),
    Pixel(0x20, kShaderYuy2Limited, &PsYuy2Limited),
    Pixel(0x20, kShaderUyvyLimited, &PsUyvyLimited),
    Pixel(0x20, kShaderNv12Limited, &PsNv12Limited),
    Pixel(0x20, kShaderCopy, &PsCopy),
    Pixel(0x20, kShaderRgbModulate, &PsModulate),
    Pixel(0x30, kShaderDccGradient, &PsDccGradient<0>),
    Pixel(0x30, kShaderDccInterpolate, &PsDccInterpolate<0>),
    Pixel(0x30, kShaderDccExpand, &PsDccExpand),
    Pixel(0x30, kShaderCubicResample, &PsCubicResample),
};
// Not interchangeable with kCode9: YUY2 and UYVY read one packed texture here, and the cubic
// shader comes before the upscaler's passes. Index 10 is the cubic shader in this table and the
// gradient pass in kCode9.
constexpr shader_code kObject9[] = {
    Pixel(0x20, kShaderPlanarFull, &PsPlanarYuvFull),
    Pixel(0x20, kShaderYuy2PackedFull, &PsPacked9<false, false>),
    Pixel(0x20, kShaderUyvyPackedFull, &PsPacked9<true, false>),
    Pixel(0x20, kShaderNv12Full, &PsNv12Full),
    Pixel(0x20, kShaderPlanarLimited, &PsPlanarYuvLimited),
    Pixel(0x20, kShaderYuy2PackedLimited, &PsPacked9<false, true>),
    Pixel(0x20, kShaderUyvyPackedLimited, &PsPacked9<true, true>),
    Pixel(0x20, kShaderNv12Limited, &PsNv12Limited),
    Pixel(0x20, kShaderCopy, &PsCopy),
    Pixel(0x20, kShaderRgbModulate, &PsModulate),
    Pixel(0x30, kShaderCubicResample, &PsCubicResample),
    Pixel(0x30, kShaderDccGradient, &PsDccGradient<0>),
    Pixel(0x30, kShaderDccInterpolate, &PsDccInterpolate<0>),
    Pixel(0x30, kShaderDccExpand, &PsDccExpand),
};

}  // namespace

// Index 0 and values above 14 give null. The bound is a literal, so it has to change along with
// the table's length.
const shader_code* D3d11ShaderCode(int index) { return index >= 1 && index <= 14 ? &kCode11[index - 1] : nullptr; }

const shader_code* D3d11VertexShaderCode(bool pass) { return &kVertex11[pass ? 1 : 0]; }

const shader_code* D3d9ShaderCode(int index) { return index >= 0 && index <= 13 ? &kCode9[index] : nullptr; }

const shader_code* RenderObject9ShaderCode(int index) {
  return index >= 0 && index <= 13 ? &kObject9[index] : nullptr;
}

// Gives 0 for a blob that shader_code_of does not recognise.
uint32_t DrawShaderIdOf(const void* code, size_t size) {
  const shader_code* c = plat::gpu::shader_code_of(code, size);
  return c != nullptr ? c->id : 0;
}

}  // namespace Pelam

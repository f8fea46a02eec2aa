/*
 * Sharpens luma in two passes that both use the target plane: a 3x3 blur of the source is written
 * there, then the unsharp step replaces each blurred sample with the sharpened one while reading
 * the source again. The constructor fills a kernel table with the portable routines and overrides
 * entries according to the CPU flags; Process calls through that table. Chroma is copied when both
 * pictures have the same supported format and do not share the planes.
 */
#include "vpp/sharpen.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/filter_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kNullOutCode = 0xffbaffbfu;
constexpr hvq::Result kSharpenTypeCode = 0xffaeffbbu;
// Added: a region that is empty, outside its picture, or of another size than the source's.
constexpr hvq::Result kSharpenRegionCode = 0xffa8ffbdu;

// The constructor reads these pointers, so installing a set affects objects made afterwards and
// leaves existing ones unchanged.
const SharpenKernels* g_sharpen_sse2 = nullptr;
const SharpenKernels* g_sharpen_avx2 = nullptr;

void Take(SharpenKernels* k, const SharpenKernels* set) {
  if (set == nullptr) return;
  if (set->Blur3x3) k->Blur3x3 = set->Blur3x3;
  if (set->UnsharpMask) k->UnsharpMask = set->UnsharpMask;
}

}  // namespace

void InstallSharpenKernels(const SharpenKernels* sse2, const SharpenKernels* avx2) {
  g_sharpen_sse2 = sse2;
  g_sharpen_avx2 = avx2;
}

// The caller must provide a readable row above the first and below the last source row. The
// weights sum to 16, so a flat area keeps its value; other sums are truncated.
void Blur3x3(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
             int width, int rows) {
  // A zero width writes (and reads) nothing.
  if (width < 1) return;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* m = src + static_cast<ptrdiff_t>(y) * src_stride;
    const uint8_t* a = m - src_stride;
    const uint8_t* b = m + src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    d[0] = m[0];
    for (int x = 1; x < width - 1; ++x) {
      const int s = a[x - 1] + 2 * a[x] + a[x + 1] + 2 * (m[x - 1] + 2 * m[x] + m[x + 1]) +
                    b[x - 1] + 2 * b[x] + b[x + 1];
      d[x] = static_cast<uint8_t>(s >> 4);
    }
    // With a width of 1 the first column is also the last and has been written already.
    if (width > 1) d[width - 1] = m[width - 1];
  }
}

// Rewrites the blurred plane in place; each blurred sample is read before it is overwritten, and
// no neighbour is needed.
void UnsharpMask(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride,
                 int width, int rows, uint32_t params) {
  const int threshold = static_cast<int>(params & 0xffff);
  const int gain = static_cast<int>(params >> 16);
  for (int y = 0; y < rows; ++y) {
    uint8_t* bl = blurred + static_cast<ptrdiff_t>(y) * blurred_stride;
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    for (int x = 0; x < width; ++x) {
      const int d = static_cast<int16_t>(s[x] - bl[x]);
      int v = s[x];
      // With threshold 3 and gain 64, source 100 over blur 90 gives d = 10 and 100 + (640 >> 7) =
      // 105. A difference of exactly 3 fails the test, so the source sample is written unchanged.
      if (d > threshold || d < -threshold) {
        v += (d * gain) >> 7;
        // Strong edges can leave the byte range: source 250 over blur 200 gives 275, stored as
        // 255.
        v = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      bl[x] = static_cast<uint8_t>(v);
    }
  }
}

hvqCSharpen* hvqCSharpen::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCSharpen(cpu_flags);
}

hvqCSharpen::hvqCSharpen(uint32_t cpu_flags) : hvqIVppAlgoBase(10) {
  kernels_.Blur3x3 = Blur3x3;
  kernels_.UnsharpMask = UnsharpMask;
  // The installed sets, else the ones built in (x86-64: the forms of vpp/x86).
  const SharpenKernels* sse2 = g_sharpen_sse2;
  const SharpenKernels* avx2 = g_sharpen_avx2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &SharpenSse2();
  if (avx2 == nullptr) avx2 = &SharpenAvx2();
#endif
  // AVX2 is taken after SSE2, so it wins where both flags are set and both sets have the routine.
  if (cpu_flags & 0x2) Take(&kernels_, sse2);
  if (cpu_flags & 0x80) Take(&kernels_, avx2);
}

hvq::Result hvqCSharpen::GetParam(int type, void* out) {
  if (out == nullptr) return kNullOutCode;
  if (type != kParamLumaOnly) return kSharpenTypeCode;
  *static_cast<int32_t*>(out) = 1;
  return 0;
}

hvq::Result hvqCSharpen::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kSharpenRegionCode;
  // Works from the plane pointers with the region sizes: both pictures must hold them.
  if (RegionOutside(*src) || RegionOutside(*dst) || dst->regionWidth <= 0 ||
      dst->regionHeight <= 0 || src->regionWidth != dst->regionWidth ||
      src->regionHeight != dst->regionHeight || src->plane[0] == nullptr ||
      dst->plane[0] == nullptr || int64_t{dst->regionWidth} > src->width ||
      int64_t{dst->regionHeight} > src->height) {
    return kSharpenRegionCode;
  }
  const int w = dst->regionWidth, h = dst->regionHeight;
  const int ss = src->stride[0], ds = dst->stride[0];
  const uint8_t* s = src->plane[0];
  uint8_t* d = dst->plane[0];
  // The first and last rows lack a neighbour for the blur. Copying them makes their difference
  // zero, so UnsharpMask leaves them equal to the source.
  std::memcpy(d, s, static_cast<size_t>(w));
  // Starting at row 1 with h - 2 rows keeps the blur's reads above and below within rows 0 to h -
  // 1.
  if (h > 2) kernels_.Blur3x3(d + ds, ds, s + ss, ss, w, h - 2);
  if (h > 1) {
    std::memcpy(d + static_cast<ptrdiff_t>(h - 1) * ds, s + static_cast<ptrdiff_t>(h - 1) * ss,
                static_cast<size_t>(w));
  }
  // Packs the threshold into the low half and the gain into the high half, as UnsharpMask unpacks
  // them.
  kernels_.UnsharpMask(d, ds, s, ss, w, h, static_cast<uint32_t>(threshold_) |
                                         (static_cast<uint32_t>(gain_) << 16));

  if (src->format == I420 && dst->format == I420) {
    if (src->plane[1] != dst->plane[1] && src->plane[2] != dst->plane[2] &&
        src->plane[1] != nullptr && src->plane[2] != nullptr && dst->plane[1] != nullptr &&
        dst->plane[2] != nullptr) {
      // Each plane with its own stride (the second and third strides may differ).
      for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < h / 2; ++y) {
          std::memcpy(dst->plane[p] + static_cast<ptrdiff_t>(y) * dst->stride[p],
                      src->plane[p] + static_cast<ptrdiff_t>(y) * src->stride[p],
                      static_cast<size_t>(w / 2));
        }
      }
    }
  } else if (src->format == NV12 && dst->format == NV12) {
    // NV12 keeps U and V interleaved in one plane, so a row takes w bytes where an I420 chroma row
    // takes w / 2. If the two formats differ, neither branch runs and the target's chroma stays
    // untouched.
    if (src->plane[1] != dst->plane[1] && src->plane[1] != nullptr && dst->plane[1] != nullptr) {
      for (int y = 0; y < h / 2; ++y) {
        std::memcpy(dst->plane[1] + static_cast<ptrdiff_t>(y) * dst->stride[1],
                    src->plane[1] + static_cast<ptrdiff_t>(y) * src->stride[1],
                    static_cast<size_t>(w));
      }
    }
  }
  return 0;
}

}  // namespace ns_vpp

/*
 * Rebuilds each plane from three source lines at a time, through a kernel chosen once per object.
 * The constructor starts from the plain BlendLines and replaces it when flag 0x2 is set and a
 * table offers a kernel. Process makes its checks before the first write, so a rejected call
 * leaves the target untouched. Line r reads source line r - 1 after target line r - 1 is written,
 * so the planes must not overlap.
 */
#include "vpp/deinterlace.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/filter_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kSrcNullCode = 0xffb4ffbfu;
constexpr hvq::Result kDstNullCode = 0xffafffbfu;
constexpr hvq::Result kOddCode = 0xffaaffbdu;
constexpr hvq::Result kSizeDiffersCode = 0xffa5ffbdu;
constexpr hvq::Result kSrcRegionCode = 0xff9fffbdu;
constexpr hvq::Result kDstRegionCode = 0xff99ffbdu;
constexpr hvq::Result kDeinterlaceFormatCode = 0xff86ffffu;

const DeinterlaceKernels* g_sse2 = nullptr;

}  // namespace

// The table is kept by pointer and must outlive later constructor calls; objects already made keep
// the function pointer they copied.
void InstallDeinterlaceKernels(const DeinterlaceKernels* sse2) { g_sse2 = sse2; }

void BlendLines(const uint8_t* above, uint8_t* dst, int src_stride, int width) {
  const uint8_t* mid = above + src_stride;
  const uint8_t* below = mid + src_stride;
  for (int x = 0; x < width; ++x) {
    // Both halvings round up, and a replacement kernel must do the same: above 0, mid 0, below 1
    // gives 1 and then 1, where a single rounding of 1/4 would give 0.
    dst[x] = static_cast<uint8_t>((((above[x] + below[x] + 1) >> 1) + mid[x] + 1) >> 1);
  }
}

hvqCDeinterlace* hvqCDeinterlace::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCDeinterlace(cpu_flags);
}

hvqCDeinterlace::hvqCDeinterlace(uint32_t cpu_flags) : hvqIVppAlgoBase(11) {
  kernels_.BlendLines = BlendLines;
  // The installed set, else the one built in (x86-64: the form of vpp/x86).
  const DeinterlaceKernels* sse2 = g_sse2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &DeinterlaceSse2();
#endif
  if ((cpu_flags & 0x2) && sse2 != nullptr && sse2->BlendLines) kernels_.BlendLines = sse2->BlendLines;
}

hvq::Result hvqCDeinterlace::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr) return kSrcNullCode;
  if (dst == nullptr) return kDstNullCode;
  // An empty target region succeeds before the planes are looked at, so null planes are no error
  // here.
  if (dst->regionWidth == 0 || dst->regionHeight == 0) return 0;
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr) return kSrcNullCode;
  }
  for (int p = 0; p < 3; ++p) {
    if (dst->plane[p] == nullptr) return kDstNullCode;
  }
  if (((src->regionWidth | src->regionHeight) & 1) != 0) return kOddCode;
  if (dst->regionWidth != src->regionWidth || dst->regionHeight != src->regionHeight) {
    return kSizeDiffersCode;
  }
  if (RegionOutside(*src)) return kSrcRegionCode;
  if (RegionOutside(*dst)) return kDstRegionCode;
  if (src->format != I420 || dst->format != I420) return kDeinterlaceFormatCode;
  for (int p = 0; p < 3; ++p) {
    const int k = p == 0 ? 0 : 1;
    const int w = src->regionWidth >> k, h = src->regionHeight >> k;
    const int ss = src->stride[p], ds = dst->stride[p];
    const uint8_t* s = src->plane[p] + static_cast<ptrdiff_t>(src->regionY >> k) * ss +
                       (src->regionX >> k);
    uint8_t* d = dst->plane[p] + static_cast<ptrdiff_t>(dst->regionY >> k) * ds +
                 (dst->regionX >> k);
    if (h < 1 || w < 1) continue;
    std::memcpy(d, s, static_cast<size_t>(w));
    // A region two rows high has one chroma row: this loop is skipped and both copies write that
    // same row.
    for (int r = 1; r < h - 1; ++r) {
      kernels_.BlendLines(s + static_cast<ptrdiff_t>(r - 1) * ss,
                          d + static_cast<ptrdiff_t>(r) * ds, ss, w);
    }
    std::memcpy(d + static_cast<ptrdiff_t>(h - 1) * ds, s + static_cast<ptrdiff_t>(h - 1) * ss,
                static_cast<size_t>(w));
  }
  return 0;
}

}  // namespace ns_vpp

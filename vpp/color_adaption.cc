/*
 * Converts I420 pictures between full and studio range with one integer formula per sample. The
 * constructor picks the four row routines, plain or SSE2; Process then chooses a luma and chroma
 * pair by direction_, which SetParam sets, and runs it over the region of each plane.
 */
#include "vpp/color_adaption.h"

#include <cstddef>
#include <new>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/filter_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

// The result is cut to 8 bits without clamping, so f itself must stay within 0..255.
template <typename F>
void ForEachSample(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                   int rows, F f) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>(f(s[x]));
  }
}

const ColorAdaptionKernels* g_color_adaption_sse2 = nullptr;

}  // namespace

// Dividing by 256 maps 0 to 16 and 255 to 234.
void LumaFullToStudio(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int rows) {
  ForEachSample(src, ss, dst, ds, w, rows, [](int s) { return ((219 * s + 128) >> 8) + 16; });
}

// The limits prevent wrapping in the 8-bit cast: the formula gives 256 for 236 and -1 for 15.
// Inside them, 16 gives 0 and 235 gives 255.
void LumaStudioToFull(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int rows) {
  ForEachSample(src, ss, dst, ds, w, rows, [](int s) {
    return s >= 236 ? 255 : (s <= 15 ? 0 : (149 * s - 2320) >> 7);
  });
}

// The constant 28544 is 224 * 128 less 128 for rounding, so neutral 128 stays 128, while 0 gives
// 16 and 255 gives 239. Negative values rely on the shift rounding down.
void ChromaFullToStudio(const uint8_t* src, int ss, uint8_t* dst, int ds, int w,
                        int rows) {
  ForEachSample(src, ss, dst, ds, w, rows, [](int s) { return ((224 * s - 28544) >> 8) + 128; });
}

// Neutral 128 stays 128, 16 gives 0 and 239 gives 255. Without the limits 240 would give 256 and
// 15 would give -1, and both would wrap.
void ChromaStudioToFull(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int rows) {
  ForEachSample(src, ss, dst, ds, w, rows, [](int s) {
    return s >= 240 ? 255 : (s <= 15 ? 0 : ((73 * s - 9312) >> 6) + 128);
  });
}

// Keeps the pointer, not a copy, so the set must outlive later constructor calls. Objects that
// already exist keep the routines they chose.
void InstallColorAdaptionKernels(const ColorAdaptionKernels* sse2) { g_color_adaption_sse2 = sse2; }

hvqCColorAdaption* hvqCColorAdaption::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCColorAdaption(cpu_flags);
}

hvqCColorAdaption::hvqCColorAdaption(uint32_t cpu_flags) : hvqIVppAlgoBase(13) {
  kernels_.LumaFullToStudio = LumaFullToStudio;
  kernels_.LumaStudioToFull = LumaStudioToFull;
  kernels_.ChromaFullToStudio = ChromaFullToStudio;
  kernels_.ChromaStudioToFull = ChromaStudioToFull;
  // The installed set, else the one built in (x86-64: the forms of vpp/x86).
  const ColorAdaptionKernels* sse2 = g_color_adaption_sse2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &RangeSse2();
#endif
  // Entries are taken one by one, so a set with null entries still leaves every routine callable.
  if ((cpu_flags & 0x2) && sse2 != nullptr) {
    if (sse2->LumaFullToStudio) kernels_.LumaFullToStudio = sse2->LumaFullToStudio;
    if (sse2->LumaStudioToFull) kernels_.LumaStudioToFull = sse2->LumaStudioToFull;
    if (sse2->ChromaFullToStudio) kernels_.ChromaFullToStudio = sse2->ChromaFullToStudio;
    if (sse2->ChromaStudioToFull) kernels_.ChromaStudioToFull = sse2->ChromaStudioToFull;
  }
}

hvq::Result hvqCColorAdaption::SetParam(int type, void* value) {
  if (value == nullptr) return 0xffbaffbfu;
  if (type != 0) return 0xffb0ffbbu;
  // Zero means full to studio; any other value means studio to full.
  direction_ = *static_cast<const int32_t*>(value);
  return 0;
}

hvq::Result hvqCColorAdaption::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src->regionWidth != dst->regionWidth || src->regionHeight != dst->regionHeight) {
    return 0xffa6ffbdu;
  }
  // Each region must lie inside its picture.
  if (RegionOutside(*src) || RegionOutside(*dst)) return 0xffa6ffbdu;
  if (src->format != I420 || dst->format != I420) return 0xffa1ffffu;
  const int w = src->regionWidth, h = src->regionHeight;
  // An empty region succeeds before the planes are looked at, so null planes are accepted here.
  if (w == 0 || h == 0) return 0;
  // All planes are checked before the first write, so a refused picture leaves the target
  // untouched.
  for (int i = 0; i < 3; ++i) {
    if (src->plane[i] == nullptr || dst->plane[i] == nullptr) return 0xffa0ffbfu;  // null plane
  }
  const RangeFn luma = direction_ ? kernels_.LumaStudioToFull : kernels_.LumaFullToStudio;
  const RangeFn chroma = direction_ ? kernels_.ChromaStudioToFull : kernels_.ChromaFullToStudio;
  const auto at = [](uint8_t* plane, int stride, int x, int y) {
    return plane + static_cast<ptrdiff_t>(y) * stride + x;
  };
  luma(at(src->plane[0], src->stride[0], src->regionX, src->regionY), src->stride[0],
       at(dst->plane[0], dst->stride[0], dst->regionX, dst->regionY), dst->stride[0], w, h);
  // Both chroma planes use stride[1]. A 1280x720 region at (64, 32) covers 640x360 samples from
  // (32, 16) in each.
  for (int p = 1; p < 3; ++p) {
    chroma(at(src->plane[p], src->stride[1], src->regionX / 2, src->regionY / 2), src->stride[1],
           at(dst->plane[p], dst->stride[1], dst->regionX / 2, dst->regionY / 2), dst->stride[1],
           w / 2, h / 2);
  }
  return 0;
}

}  // namespace ns_vpp

#include "vpp/rotate.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/rotate_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kGeometryCode = 0xff95ffbdu;
constexpr hvq::Result kNoCodeCode = 0xff8fffbau;
constexpr hvq::Result kRotateNullValueCode = 0xffafffbfu;
constexpr hvq::Result kRotateUnknownTypeCode = 0xffa4ffbbu;
// A code outside 0..3 (the stored code is kept).
constexpr hvq::Result kCodeRefusedCode = 0xffa3ffbau;
// A plane the picture needs is null.
constexpr hvq::Result kRotateNullPlaneCode = 0xff94ffbfu;

const RotateKernels* g_rotate_sse2 = nullptr;
const RotateKernels* g_ssse3 = nullptr;

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// The installed sets, else the ones built in (x86-64: the forms of vpp/x86, elsewhere none).
const RotateKernels* RotateSse2Set() {
#if HVQ_X86_KERNELS
  if (g_rotate_sse2 == nullptr) return &RotateSse2();
#endif
  return g_rotate_sse2;
}
const RotateKernels* RotateSsse3Set() {
#if HVQ_X86_KERNELS
  if (g_ssse3 == nullptr) return &RotateSsse3();
#endif
  return g_ssse3;
}

}  // namespace

void InstallRotateKernels(const RotateKernels* sse2, const RotateKernels* ssse3) {
  g_rotate_sse2 = sse2;
  g_ssse3 = ssse3;
}

// The quarter turns walk the source in tiles so that the columns they write stay in cache.
constexpr int kTile = 16;

void rotate_90_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                 int dst_stride) {
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = y0 + kTile < height ? y0 + kTile : height;
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = x0 + kTile < width ? x0 + kTile : width;
      for (int x = x0; x < x1; ++x) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(x) * dst_stride + height - 1;
        for (int y = y0; y < y1; ++y) d[-y] = src[static_cast<ptrdiff_t>(y) * src_stride + x];
      }
    }
  }
}

void rotate_180_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                  int dst_stride) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(height - 1 - y) * dst_stride;
    for (int x = 0; x < width; ++x) d[width - 1 - x] = s[x];
  }
}

void rotate_270_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                  int dst_stride) {
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = y0 + kTile < height ? y0 + kTile : height;
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = x0 + kTile < width ? x0 + kTile : width;
      for (int x = x0; x < x1; ++x) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(width - 1 - x) * dst_stride;
        for (int y = y0; y < y1; ++y) d[y] = src[static_cast<ptrdiff_t>(y) * src_stride + x];
      }
    }
  }
}

// The plain routine of each code.
const RotateFn kPlain[4] = {nullptr, rotate_90_c, rotate_180_c, rotate_270_c};

hvqCRotate* hvqCRotate::Create(uint32_t cpu_flags) {
  hvqCRotate* r = new (std::nothrow) hvqCRotate();
  if (r != nullptr) Init(r, cpu_flags);
  return r;
}

void hvqCRotate::Init(hvqCRotate* r, uint32_t cpu_flags) {
  r->method_id_ = 2;
  r->second_word_ = 0;
  r->code_ = 0;
  RotateKernels& t = r->kernels_;
  t = {kPlain[1], kPlain[1], kPlain[2], kPlain[2], kPlain[3], kPlain[3]};
  constexpr RotateFn RotateKernels::*kAll[] = {&RotateKernels::Rotate90Plane,  &RotateKernels::Rotate90Chroma,
                                               &RotateKernels::Rotate180Plane, &RotateKernels::Rotate180Chroma,
                                               &RotateKernels::Rotate270Plane, &RotateKernels::Rotate270Chroma};
  // SSE2 over all six entries, then SSSE3 over the 180-degree pair; null entries keep what is there.
  if (const RotateKernels* k = (cpu_flags & 0x2) ? RotateSse2Set() : nullptr) {
    for (RotateFn RotateKernels::*e : kAll) {
      if (k->*e) t.*e = k->*e;
    }
  }
  if (const RotateKernels* k = (cpu_flags & 0x8) ? RotateSsse3Set() : nullptr) {
    if (k->Rotate180Plane) t.Rotate180Plane = k->Rotate180Plane;
    if (k->Rotate180Chroma) t.Rotate180Chroma = k->Rotate180Chroma;
  }
}

hvq::Result hvqCRotate::SetParam(int type, void* value) {
  if (value == nullptr) return kRotateNullValueCode;
  if (type != 0) return kRotateUnknownTypeCode;
  const int32_t c = *static_cast<const int32_t*>(value);
  if (c < 0 || c > 3) return kCodeRefusedCode;
  code_ = c;
  return 0;
}

hvq::Result hvqCRotate::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kRotateNullPlaneCode;
  const int w = src->width, h = src->height;
  // The luma geometry the aligned kernels need.
  if (w < 0 || h < 0 || (w % 16) != 0 || (h % 16) != 0 || (src->stride[0] % 16) != 0 ||
      !Aligned16(src->plane[0]) || (dst->stride[0] % 16) != 0 || !Aligned16(dst->plane[0])) {
    return kGeometryCode;
  }
  const bool full = src->format == I444 || src->format == RGBP;
  const int cw = full ? w : w / 2, ch = full ? h : h / 2;
  // Both pictures must hold what is read and written: the target the turned picture.
  const bool quarter = code_ == 1 || code_ == 3;
  const int64_t tw = quarter ? h : w, th = quarter ? w : h;
  const int64_t tcw = quarter ? ch : cw;
  // Full-size chroma planes go only into a picture whose chroma planes are full-size too.
  const bool full_target = dst->format == I444 || dst->format == RGBP;
  if ((full && !full_target) || dst->width < tw || dst->height < th || std::llabs(int64_t{dst->stride[0]}) < tw ||
      std::llabs(int64_t{dst->stride[1]}) < tcw || std::llabs(int64_t{src->stride[0]}) < w ||
      std::llabs(int64_t{src->stride[1]}) < cw) {
    return kGeometryCode;
  }
  if (code_ == 0) return kNoCodeCode;
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kRotateNullPlaneCode;
  }
  const RotateFn plane = kernels_.Plane(code_);
  used_[0] = plane;
  plane(src->plane[0], dst->plane[0], w, h, src->stride[0], dst->stride[0]);
  RotateFn chroma = kernels_.Chroma(code_);
  if (full) {
    // The luma slot's kernels need aligned planes and strides; otherwise the plain routine.
    const bool aligned = Aligned16(src->plane[1]) && Aligned16(src->plane[2]) &&
                         Aligned16(dst->plane[1]) && Aligned16(dst->plane[2]) &&
                         (src->stride[1] % 16) == 0 && (dst->stride[1] % 16) == 0;
    chroma = aligned ? plane : kPlain[code_];
  }
  for (int p = 1; p < 3; ++p) {
    used_[p] = chroma;
    chroma(src->plane[p], dst->plane[p], cw, ch, src->stride[1], dst->stride[1]);
  }
  return 0;
}

}  // namespace ns_vpp

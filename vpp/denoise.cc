/*
 * Filters the rectangle named in the target's parameter block, reading the source picture and
 * writing the target. Process validates the rectangle, then either filters it on the calling
 * thread or fills one entry of jobs_ per band and has the pool call Run. Both ways end in
 * FilterBand, which hands each selected plane to FilterRows, and that calls a row kernel per line.
 * Bands share no target rows, but their kernels read source rows of the neighbouring bands, so the
 * source must stay unchanged until the pool is done.
 */
#include "vpp/denoise.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/denoise_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kNullValueCode = 0xffa3ffbfu;
constexpr hvq::Result kUnknownTypeCode = 0xff8affbbu;
constexpr hvq::Result kParamBlockCode = 0xff7cffbau;
constexpr hvq::Result kRectCode = 0xff72ffbdu;
constexpr hvq::Result kNoPoolCode = 0xff41ffbfu;
// Only three-plane 4:2:0 pictures have the two chroma planes the filter reads and writes.
constexpr hvq::Result kDenoiseFormatCode = 0xff6dffbbu;
constexpr hvq::Result kBadJobCode = 0xff6cffbfu;

const DenoiseKernels* g_denoise_sse2 = nullptr;
const DenoiseKernels* g_avx = nullptr;

// Copies just the slots a set fills, so sets can be layered: a slot left null keeps the kernel
// taken before it.
void Take(DenoiseKernels* k, const DenoiseKernels* set) {
  if (set == nullptr) return;
  if (set->Sigma3x3Block8) k->Sigma3x3Block8 = set->Sigma3x3Block8;
  if (set->Smooth5x5Block8) k->Smooth5x5Block8 = set->Smooth5x5Block8;
  if (set->DenoiseRowSigma) k->DenoiseRowSigma = set->DenoiseRowSigma;
  if (set->DenoiseRowSmooth) k->DenoiseRowSmooth = set->DenoiseRowSmooth;
}

}  // namespace

void InstallDenoiseKernels(const DenoiseKernels* sse2, const DenoiseKernels* avx) {
  g_denoise_sse2 = sse2;
  g_avx = avx;
}

uint8_t denoise_smooth3x3_c(const uint8_t* s, int st) {
  const uint8_t* a = s - st;
  const uint8_t* b = s + st;
  // The weights add up to 16 and the shift drops the fraction: a centre of 10 among eight
  // neighbours of 11 gives 172 >> 4 = 10.
  const int sum = a[-1] + 2 * a[0] + a[1] + 2 * s[-1] + 4 * s[0] + 2 * s[1] + b[-1] + 2 * b[0] +
                  b[1];
  return static_cast<uint8_t>(sum >> 4);
}

void Sigma3x3Block8(const uint8_t* src, uint8_t* dst, int st) {
  for (int k = 0; k < 8; ++k) {
    const uint8_t* s = src + k;
    const int c = s[0];
    int wsum = 0, acc = 0;
    for (int r = -1; r <= 1; ++r) {
      for (int q = -1; q <= 1; ++q) {
        if (r == 0 && q == 0) continue;
        const int v = s[static_cast<ptrdiff_t>(r) * st + q];
        const int d = std::abs(v - c);
        if (d >= 32) continue;
        // The weight falls from 32 for an equal neighbour to 8 at a difference of 16 and 0 from 27
        // on. Eight neighbours of weight 32 make 256, so the centre's share, 256 - wsum, cannot go
        // negative. With centre 100, one neighbour of 116 and the rest 32 or more away, the result
        // is (8 * 116 + 248 * 100) >> 8 = 100.
        const int w = ((32 - d) * (32 - d)) >> 5;
        wsum += w;
        acc += w * v;
      }
    }
    dst[k] = static_cast<uint8_t>((acc + (256 - wsum) * c) >> 8);
  }
}

void Smooth5x5Block8(const uint8_t* src, uint8_t* dst, int st) {
  // The weights add up to 64, which is why the sum is shifted by 6. The window reaches two rows
  // and two columns past the sample, so callers must keep that margin.
  static constexpr int kW[5][5] = {{1, 1, 2, 1, 1},
                                   {1, 2, 4, 2, 1},
                                   {2, 4, 20, 4, 2},
                                   {1, 2, 4, 2, 1},
                                   {1, 1, 2, 1, 1}};
  for (int k = 0; k < 8; ++k) {
    int acc = 0;
    for (int r = -2; r <= 2; ++r) {
      const uint8_t* row = src + k + static_cast<ptrdiff_t>(r) * st;
      for (int q = -2; q <= 2; ++q) acc += kW[r + 2][q + 2] * row[q];
    }
    dst[k] = static_cast<uint8_t>(acc >> 6);
  }
}

void DenoiseRowSigma(const uint8_t* src, uint8_t* dst, int st, int w) {
  if (w < 1) return;
  dst[0] = src[0];
  // A width of 20 gives two groups for samples 1 to 16; 17 and 18 go through the 3x3 smoothing and
  // 19 is copied. Blocks therefore never read outside columns 0 to w - 1.
  const int groups = w < 10 ? 0 : (w - 2) / 8;
  int i = 1;
  for (int g = 0; g < groups; ++g, i += 8) Sigma3x3Block8(src + i, dst + i, st);
  for (; i <= w - 2; ++i) dst[i] = denoise_smooth3x3_c(src + i, st);
  if (w > 1) dst[w - 1] = src[w - 1];
}

void DenoiseRowSmooth(const uint8_t* src, uint8_t* dst, int st, int w) {
  if (w < 1) return;
  dst[0] = src[0];
  if (w == 1) return;
  dst[1] = src[1];
  // A width of 16 gives one group for samples 2 to 9, then single samples 10 to 13, with 14 and 15
  // copied.
  const int groups = w < 12 ? 0 : (w - 4) / 8;
  int i = 2;
  for (int g = 0; g < groups; ++g, i += 8) Smooth5x5Block8(src + i, dst + i, st);
  for (; i <= w - 3; ++i) dst[i] = denoise_smooth3x3_c(src + i, st);
  // Samples 0 and 1 are already written, so width 3 lacks just its last sample and width 2 lacks
  // nothing.
  if (w >= 4) {
    dst[w - 2] = src[w - 2];
    dst[w - 1] = src[w - 1];
  } else if (w == 3) {
    dst[2] = src[2];
  }
}

hvqCDenoise* hvqCDenoise::Create(uint32_t cpu_flags) {
  // The whole four-bit field must equal 1; a value such as 0x30000 selects the plain class even
  // though bit 0x10000 is set.
  if ((cpu_flags & 0xf0000u) == 0x10000u) return new (std::nothrow) hvqCDenoiseX86(cpu_flags);
  return new (std::nothrow) hvqCDenoise(cpu_flags);
}

hvqCDenoise::hvqCDenoise(uint32_t cpu_flags) : hvqIVppAlgoBase(4) {
  (void)cpu_flags;
  kernels_.Sigma3x3Block8 = Sigma3x3Block8;
  kernels_.Smooth5x5Block8 = Smooth5x5Block8;
  kernels_.DenoiseRowSigma = DenoiseRowSigma;
  kernels_.DenoiseRowSmooth = DenoiseRowSmooth;
}

hvqCDenoiseX86::hvqCDenoiseX86(uint32_t cpu_flags) : hvqCDenoise(cpu_flags) {
  // The installed sets, else the ones built in (x86-64: the forms of vpp/x86).
  const DenoiseKernels* sse2 = g_denoise_sse2;
  const DenoiseKernels* avx = g_avx;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &DenoiseSse2();
  if (avx == nullptr) avx = &DenoiseAvx();
#endif
  // The order matters: where both sets fill a slot, the one taken last wins.
  if (cpu_flags & 0x2) Take(&kernels_, sse2);
  if (cpu_flags & 0x80) Take(&kernels_, avx);
}

// The null check comes first, so a null value gives the same code whatever the type. The shared
// value is accepted and ignored.
hvq::Result hvqCDenoise::SetParam(int type, void* value) {
  if (value == nullptr) return kNullValueCode;
  if (type == kParamThreadMgr) {
    wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
    return 0;
  }
  if (type == kParamSharedValue) return 0;
  return kUnknownTypeCode;
}

hvq::Result hvqCDenoise::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (dst == nullptr || dst->paramBlock == nullptr || dst->paramBlockSize != 16) {
    return kParamBlockCode;
  }
  Rect r;
  // The block is an untyped buffer, so it is copied out instead of being read through a Rect
  // pointer; the size check above matches the four 32-bit fields.
  std::memcpy(&r, dst->paramBlock, sizeof(r));
  const Rect t{dst->regionX, dst->regionY, dst->regionWidth, dst->regionHeight};
  // The sums are made in 64 bits because x + width from the caller could overflow 32. The origin
  // must be even so that halving it lands exactly on a chroma sample.
  if (int64_t{t.x} + t.width < int64_t{r.x} + r.width ||
      int64_t{t.y} + t.height < int64_t{r.y} + r.height || (r.x & 1) != 0 || (r.y & 1) != 0) {
    return kRectCode;
  }
  // The rectangle must be a real one inside the target's picture, and the source's picture
  // must hold it and the rows below it that the filters read up to the region's bottom (two
  // chroma rows, four picture rows).
  if (src == nullptr || r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 ||
      int64_t{r.x} + r.width > dst->width || int64_t{r.y} + r.height > dst->height ||
      int64_t{r.x} + r.width > src->width ||
      int64_t{src->height} < std::min<int64_t>(t.height, int64_t{r.y} + r.height + 4)) {
    return kRectCode;
  }
  if ((src->format != I420 && src->format != YV12) ||
      (dst->format != I420 && dst->format != YV12)) {
    return kDenoiseFormatCode;
  }
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kDenoiseFormatCode;
  }

  int n = 1;
  if (thread_switch_ != 0) n = wrapper_.SetThreadNum(8, 640, 360, r.width, r.height);
  // jobs_ has kMaxWorkers entries and Run rejects higher indices, so the band count is capped to
  // match.
  if (n > ns_util::hvqCThreadMgr::kMaxWorkers) n = ns_util::hvqCThreadMgr::kMaxWorkers;
  thread_count_ = n;
  if (n <= 1) {
    FilterBand(r, t, src, dst);
    return 0;
  }
  ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
  if (pool == nullptr) return kNoPoolCode;
  int row = r.y;
  for (int i = 0; i < n; ++i) {
    Job& j = jobs_[i];
    j.src = src;
    j.dst = dst;
    j.target = t;
    j.band.x = r.x;
    j.band.y = row;
    j.band.width = r.width;
    // Heights are even so that each band starts on a whole chroma row. With height 362 and four
    // bands, the first three get (362 / 2 / 4) * 2 = 90 rows and the last takes the remaining 92.
    j.band.height = i == n - 1 ? r.y + r.height - row : (r.height / 2 / n) * 2;
    row += j.band.height;
    const hvq::Result res = pool->Run(this, i);
    if (hvq::Failed(res)) {
      // Bands already started still use jobs_ and both pictures, so they must finish before the
      // error is returned.
      pool->WaitAll();
      return res;
    }
  }
  return pool->WaitAll();
}

hvq::Result hvqCDenoise::Run(int job) {
  if (job < 0 || job >= ns_util::hvqCThreadMgr::kMaxWorkers) return kBadJobCode;
  const Job& j = jobs_[job];
  FilterBand(j.band, j.target, j.src, j.dst);
  return 0;
}

void hvqCDenoise::FilterBand(const Rect& b, const Rect& t, const hvqVppPicture* src,
                             hvqVppPicture* dst) {
  if (plane_mask_ & 1) {
    FilterRows(src->plane[0], dst->plane[0], t, b, src->stride[0], dst->stride[0],
               kernels_.DenoiseRowSigma, 1);
  }
  // Chroma works in halved coordinates: a luma band of rows 90 to 179 becomes chroma rows 45 to
  // 89, which meets the next band without gap or overlap.
  const Rect hb{b.x >> 1, b.y >> 1, b.width >> 1, b.height >> 1};
  const Rect ht{t.x >> 1, t.y >> 1, t.width >> 1, t.height >> 1};
  for (int p = 1; p <= 2; ++p) {
    if ((plane_mask_ >> p) & 1) {
      FilterRows(src->plane[p], dst->plane[p], ht, hb, src->stride[1], dst->stride[1],
                 kernels_.DenoiseRowSmooth, 2);
    }
  }
}

void hvqCDenoise::FilterRows(const uint8_t* src, uint8_t* dst, const Rect& t, const Rect& b,
                             int ss, int ds, DenoiseRowFn filter, int border) {
  const int end = b.y + b.height;
  const auto srow = [&](int i) { return src + static_cast<ptrdiff_t>(i) * ss + b.x; };
  const auto drow = [&](int i) { return dst + static_cast<ptrdiff_t>(i) * ds + b.x; };
  // The three loops share i and split the band by its position in the plane, not in the band. A
  // band starting at row 90 skips the first loop and filters from its first row on, reading the
  // rows above it from the neighbouring band. The border equals the number of rows the kernel
  // reaches up and down: 1 for luma, 2 for chroma.
  int i = b.y;
  for (; i < border && i < end; ++i) std::memcpy(drow(i), srow(i), static_cast<size_t>(b.width));
  for (; i < t.height - border && i < end; ++i) filter(srow(i), drow(i), ss, b.width);
  for (; i < t.height && i < end; ++i) std::memcpy(drow(i), srow(i), static_cast<size_t>(b.width));
}

}  // namespace ns_vpp

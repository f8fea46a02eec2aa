/*
 * Resamples a region of one picture into a region of another by bilinear interpolation in fixed
 * point. Process checks both pictures, stores sizes and ratios in the object, and cuts the target
 * into bands of rows that run on a thread pool or, as a single job, in the caller. A job first
 * tries a kernel made for an exact size ratio and otherwise takes the general path, where
 * PlacePlane hands a kernel the inner rectangle and computes border samples one by one. Jobs read
 * the ratios and the NV12 luma buffer from the object, so Process calls on one object must not
 * overlap.
 */
#include "vpp/bilinear.h"

#include <cstddef>
#include <new>

#include "codec/util/memory.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kSizeCode = 0xff3dffbdu;
constexpr hvq::Result kFormatPairCode = 0xff36ffbdu;
constexpr hvq::Result kFormatCode = 0xfedfffffu;
constexpr hvq::Result kNoPoolCode = 0xfea4ffbfu;
constexpr hvq::Result kNullValueCode = 0xff5bffbfu;
constexpr hvq::Result kUnknownTypeCode = 0xff4effbbu;
// Reasons for FixedRatio to decline a job. Body only asks whether it succeeded and then takes the
// general path, so Process does not return these codes.
constexpr hvq::Result kNotFixedFormat = 0xfd26ffffu;
constexpr hvq::Result kNoRatio = 0xfcfeffffu;
constexpr hvq::Result kRatioMasked = 0xfcfdffffu;
// The luma buffer of the NV12 path could not be allocated (nothing written).
constexpr hvq::Result kLumaBufferCode = 0xfd1fffefu;
// A plane the format needs is null.
constexpr hvq::Result kNullPlaneCode = 0xff3cffbfu;
// A job index outside the job array.
constexpr hvq::Result kBadJobCode = 0xfea3ffbfu;

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One output of a general kernel with every tap limited to the picture: the edge sample and
// row stand for those outside it.
void ClampedSample(int kind, const uint8_t* base, int stride, int64_t w, int64_t h, int64_t p,
                   int64_t q, uint8_t* out, const uint8_t* luma) {
  // p and q are fixed-point positions in the whole plane and may be negative. For kind 0, p =
  // -0x4000 shifts to column -1 with fraction 0xC000; both taps then clamp to column 0 and the
  // edge sample comes out.
  const hvqCBilinear::SampleKind& k = hvqCBilinear::kKinds[kind];
  const int64_t c = p >> k.xbits, r = q >> k.ybits;
  const int64_t fx = p & (k.unitx - 1), fy = q & (k.unity - 1);
  // Each pair of weights adds up to unit - 1, not unit. The rounding term at the end makes up for
  // the loss, so a flat area keeps its value.
  const int64_t wx = k.unitx - 1 - fx, wy = k.unity - 1 - fy;
  const int64_t c0 = Clamp64(c, 0, w - 1), c1 = Clamp64(c + 1, 0, w - 1);
  const uint8_t* a = base + static_cast<ptrdiff_t>(Clamp64(r, 0, h - 1)) * stride;
  const uint8_t* b = base + static_cast<ptrdiff_t>(Clamp64(r + 1, 0, h - 1)) * stride;
  switch (kind) {
    case 0: {
      // Each weight is cut to 15 bits so that the sum of four weighted bytes fits in 32 bits. For
      // a flat 255 at fraction 0, w00 is 32766 and (32766 * 255 + 16384) >> 15 gives 255.
      const int32_t w00 = static_cast<int32_t>((wy * wx) >> 16);
      const int32_t w01 = static_cast<int32_t>((wy * fx) >> 16);
      const int32_t w10 = static_cast<int32_t>((fy * wx) >> 16);
      const int32_t w11 = static_cast<int32_t>((fy * fx) >> 16);
      *out = Clamp255((w00 * a[c0] + w01 * a[c1] + w10 * b[c0] + w11 * b[c1] + 16384) >> 15);
      break;
    }
    // Here the weights keep all 30 bits; the sum can come near 255 << 30 and needs 64-bit
    // arithmetic.
    case 1:
      *out = Clamp255(((b[c0] * fy + a[c0] * wy) * wx + (b[c1] * fy + a[c1] * wy) * fx +
                       (int64_t{1} << 29)) >> 30);
      break;
    case 2:
    case 3: {
      const int n = kind == 2 ? 4 : 2;
      uint8_t* o = out;
      if (kind == 3) {
        // The pixel is 0, the luma byte already scaled, then the interpolated chroma pair, so luma
        // must not be null for this kind.
        o[0] = 0;
        o[1] = *luma;
        o += 2;
      }
      for (int ch = 0; ch < n; ++ch) {
        // A byte times a 15-bit weight, less 8 bits, leaves 15 bits. The vertical weight brings
        // that to 30, and the final shift by 22 leaves 8; 0x200000 is half of 1 << 22.
        const int64_t h0 = (a[c1 * n + ch] * fx + a[c0 * n + ch] * wx) >> 8;
        const int64_t h1 = (b[c1 * n + ch] * fx + b[c0 * n + ch] * wx) >> 8;
        o[ch] = Clamp255((h0 * wy + h1 * fy + 0x200000) >> 22);
      }
      break;
    }
    default:
      break;
  }
}

// The last value, path, selects the branch of General. XYUV has no entry as a source, so an XYUV
// to XYUV request passes the pair test in Process and ends here with kFormatCode.
bool ClassifySource(uint32_t format, hvqCBilinear::FormatInfo* f) {
  switch (format) {
    case I420: *f = {3, 1, 1, 1, 0}; return true;
    case NV12: *f = {2, 0, 1, 1, 1}; return true;
    case RGBP:
    case I444: *f = {3, 0, 0, 1, 2}; return true;
    case BGRX32:
    case XRGB32:
    case RGBX32:
    case XBGR32: *f = {1, 0, 0, 4, 3}; return true;
    default: return false;
  }
}

// Plane extents and region origins in samples of each plane (pairs for NV12's chroma).
void FillGeo(const hvqVppPicture& p, const hvqCBilinear::FormatInfo& f, bool packed_target,
             hvqCBilinear::PlaneGeo* g) {
  const int planes = packed_target ? 1 : f.planes;
  for (int i = 0; i < 3; ++i) {
    g->base[i] = p.plane[i];
    g->stride[i] = p.stride[i];
    // 4:2:0 chroma sizes round up and origins round down: a width of 5 has 3 chroma columns, an
    // origin of 5 becomes 2. The extents are those of the whole picture, so taps may read beyond
    // the region as far as the picture's edge.
    const bool chroma = i > 0 && !packed_target && f.path <= 1;
    g->w[i] = chroma ? (int64_t{p.width} + 1) >> 1 : p.width;
    g->h[i] = chroma ? (int64_t{p.height} + 1) >> 1 : p.height;
    g->ox[i] = chroma ? p.regionX >> 1 : p.regionX;
    g->oy[i] = chroma ? p.regionY >> 1 : p.regionY;
    if (i >= planes) g->base[i] = nullptr;
  }
}

}  // namespace

// Fraction bits in x and y, the matching units, and bytes per source sample. Kind 0 is luma or a
// full-size plane, 1 is planar chroma, 2 a packed pixel, 3 an NV12 chroma pair. Bits and units
// must agree, because positions are shifted by one and masked with the other.
const hvqCBilinear::SampleKind hvqCBilinear::kKinds[4] = {
    {16, 15, 0x10000, 0x8000, 1},
    {15, 15, 0x8000, 0x8000, 1},
    {15, 15, 0x8000, 0x8000, 4},
    {15, 15, 0x8000, 0x8000, 2},
};

// Returns null when the allocation fails.
hvqCBilinear* hvqCBilinear::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCBilinear(cpu_flags);
}

hvqCBilinear::hvqCBilinear(uint32_t cpu_flags) : hvqIVppAlgoBase(3) {
  // The plain routines fill every slot first, so a slot stays callable whatever the flags install
  // later.
  kernels_.ScalePlane = ScalePlane;
  kernels_.ScaleChromaPlane = ScaleChromaPlane;
  kernels_.ScalePacked32 = ScalePacked32;
  kernels_.fixed[0] = Downscale3to1;
  kernels_.fixed[1] = Downscale4to1;
  kernels_.fixed[2] = Downscale2to1;
  kernels_.fixed[3] = Downscale4to3;
  kernels_.fixed[4] = Downscale3to2;
  kernels_.fixed[5] = Downscale8to1;
  kernels_.fixed[6] = Downscale5to1;
  kernels_.ScaleNv12ToPacked32 = ScaleNv12ToPacked32;
  ratio_mask_ = 0xffffffffu;
  // Optimised forms replace the plain ones by flag bits, later tests winning; a form not
  // installed keeps the plain routine of its slot.
  if (cpu_flags & 0x2) {
    if (const BilinearKernels* k = BilinearSse2Kernels()) {
      if (k->ScalePlane) kernels_.ScalePlane = k->ScalePlane;
      if (k->ScaleChromaPlane) kernels_.ScaleChromaPlane = k->ScaleChromaPlane;
      if (k->ScalePacked32) kernels_.ScalePacked32 = k->ScalePacked32;
      for (int i = 0; i < 5; ++i) {
        if (k->fixed[i]) kernels_.fixed[i] = k->fixed[i];
      }
    }
    ratio_mask_ = 0x1f;
    if (const BilinearKernels* k = BilinearSse2Kernels()) {
      if (k->fixed[5]) kernels_.fixed[5] = k->fixed[5];
      if (k->fixed[6]) kernels_.fixed[6] = k->fixed[6];
      if (k->ScaleNv12ToPacked32) kernels_.ScaleNv12ToPacked32 = k->ScaleNv12ToPacked32;
    }
    // Together with 0x1f this makes 0x7f, one bit for each of the seven fixed slots.
    ratio_mask_ |= 0x60;
  }
  // Only the fixed-ratio slots change here; the general kernels stay as the earlier steps left
  // them.
  if (cpu_flags & 0x80) {
    if (const BilinearKernels* k = BilinearAvx2Kernels()) {
      for (int i = 0; i < 7; ++i) {
        if (k->fixed[i]) kernels_.fixed[i] = k->fixed[i];
      }
    }
    ratio_mask_ = 0x7f;
  }
}

hvqCBilinear::~hvqCBilinear() {
  ns_util::AlignedFree(luma_);
  luma_ = nullptr;
  luma_size_ = 0;
}

hvq::Result hvqCBilinear::SetParam(int type, void* value) {
  if (value == nullptr) return kNullValueCode;
  if (type != kParamThreadMgr) return kUnknownTypeCode;
  // The cast cannot be checked, so the caller must pass a pointer to a hvqCThreadMgrWrapper.
  wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
  return 0;
}

// Every check, the luma allocation and the fetch of the pool come before the first write to the
// target. A failure after a band has started can leave the target partly written.
hvq::Result hvqCBilinear::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  // Regions must be non-empty and lie inside their pictures (sizes in 64 bits).
  const auto bad_region = [](const hvqVppPicture& p) {
    return p.regionWidth < 1 || p.regionHeight < 1 || RegionOutside(p);
  };
  if (bad_region(*src) || bad_region(*dst)) return kSizeCode;
  const uint32_t sf = src->format, tf = dst->format;
  // NV12 goes only to the packed 4:4:4 layout: its one path writes 4 bytes a pixel.
  if (!((sf == tf && sf != NV12) || (sf == NV12 && tf == XYUV))) return kFormatPairCode;
  FormatInfo fmt;
  if (!ClassifySource(sf, &fmt)) return kFormatCode;
  const bool nv12 = fmt.path == 1;
  // An NV12 source has two planes but its target is packed, so just plane 0 of the target is
  // needed.
  for (int i = 0; i < (nv12 ? 1 : fmt.planes); ++i) {
    if (dst->plane[i] == nullptr) return kNullPlaneCode;
  }
  for (int i = 0; i < fmt.planes; ++i) {
    if (src->plane[i] == nullptr) return kNullPlaneCode;
  }

  src_w_ = src->regionWidth;
  src_h_ = src->regionHeight;
  dst_w_ = dst->regionWidth;
  dst_h_ = dst->regionHeight;
  // The ratios come from the region sizes, not the picture or band sizes. They must be set before
  // a job starts, since each job derives its steps from them.
  rx_ = static_cast<float>(src_w_) / static_cast<float>(dst_w_);
  ry_ = static_cast<float>(src_h_) / static_cast<float>(dst_h_);
  // The widest step is the luma x step (unit 0x10000); it must be an int.
  if (static_cast<float>(0x10000) * rx_ >= 2147483648.0f ||
      static_cast<float>(0x8000) * ry_ >= 2147483648.0f) {
    // Reached from a width ratio of 32768 or a height ratio of 65536, for example 32768 columns
    // shrunk to one.
    return kSizeCode;
  }

  if (nv12) {
    const int64_t need = int64_t{dst_w_} * dst_h_;
    if (need > 0x7fffffff) return kSizeCode;
    // The buffer only grows and is kept between calls. After a failed allocation the size goes
    // back to 0, so the next call tries again.
    if (luma_size_ < need) {
      ns_util::AlignedFree(luma_);
      luma_ = static_cast<uint8_t*>(ns_util::AlignedMalloc(need, 0, 0xB001));
      luma_size_ = luma_ != nullptr ? need : 0;
      if (luma_ == nullptr) return kLumaBufferCode;
    }
  }

  PlaneGeo sg, tg;
  FillGeo(*src, fmt, false, &sg);
  FillGeo(*dst, fmt, nv12, &tg);
  // The target planes move to the region origin; samples of plane 0 are 4 bytes in the packed
  // formats and in the NV12 path's target.
  const int tbytes = nv12 ? 4 : fmt.bytes;
  for (int i = 0; i < 3; ++i) {
    if (tg.base[i] == nullptr) continue;
    const int64_t bytes = i == 0 ? tbytes : 1;
    // Source bases stay at the picture origin, because the scaling code adds the region origin
    // itself and needs it to find the picture's edges. For a packed target with origin (8, 2) and
    // stride 256 the move is 2 * 256 + 8 * 4 = 544 bytes.
    tg.base[i] += static_cast<ptrdiff_t>(tg.oy[i]) * tg.stride[i] +
                  static_cast<ptrdiff_t>(tg.ox[i] * bytes);
  }

  Job whole;
  whole.src = &sg;
  whole.dst = &tg;
  whole.fmt = &fmt;
  whole.x = 0;
  whole.y = 0;
  whole.w = dst_w_;
  whole.h = dst_h_;

  int n = 1;
  // NV12 always runs as one job.
  if (!nv12 && allow_threads_) n = wrapper_.SetThreadNum(8, 640, 360, dst_w_, dst_h_);
  thread_count_ = n;
  if (n <= 1) {
    Body(whole);
    return 0;
  }
  ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
  if (pool == nullptr) return kNoPoolCode;
  // Keeps the index within jobs_ and within the range that Run accepts.
  if (n > ns_util::hvqCThreadMgr::kMaxWorkers) n = ns_util::hvqCThreadMgr::kMaxWorkers;
  int row = 0;
  for (int i = 0; i < n; ++i) {
    Job& j = jobs_[i];
    j = whole;
    j.y = row;
    // Bands have an even height, so halved chroma rows meet without a gap, and the last band takes
    // the rest. With 722 rows and 4 jobs the heights are 180, 180, 180 and 182.
    j.h = i == n - 1 ? dst_h_ - row : (dst_h_ / 2 / n) * 2;
    row += j.h;
    const hvq::Result r = pool->Run(this, i);
    if (hvq::Failed(r)) {
      // Jobs hold pointers to sg, tg and fmt on this stack frame, so bands already started must
      // end before the return.
      pool->WaitAll();
      return r;
    }
  }
  const hvq::Result r = pool->WaitAll();
  const int band = pool->TakeResult();
  // A failure of the wait itself takes precedence over the result collected from the bands.
  return hvq::Failed(r) ? r : static_cast<hvq::Result>(band);
}

hvq::Result hvqCBilinear::Run(int job) {
  if (job < 0 || job >= ns_util::hvqCThreadMgr::kMaxWorkers) return kBadJobCode;
  Body(jobs_[job]);
  return 0;
}

void hvqCBilinear::Body(const Job& job) {
  if (job.fmt->path != 1 && hvq::Succeeded(FixedRatio(job))) return;
  General(job);
}

// Shrinks planes of one-byte samples with a kernel for an exact ratio. A failure code means that
// nothing was written and the general path must do the job.
hvq::Result hvqCBilinear::FixedRatio(const Job& job) {
  if (job.fmt->bytes != 1 || job.fmt->path == 1) return kNotFixedFormat;
  const int64_t sw = src_w_, sh = src_h_, tw = dst_w_, th = dst_h_;
  int bit = -1;
  // Whole region sizes are compared, so all bands of a picture make the same choice. 640 x 480 to
  // 480 x 360 gives 4 * 480 = 3 * 640 and 4 * 360 = 3 * 480, which is bit 3.
  if (3 * tw == sw && 3 * th == sh) bit = 0;
  if (4 * tw == sw && 4 * th == sh) bit = 1;
  if (2 * tw == sw && 2 * th == sh) bit = 2;
  if (4 * tw == 3 * sw && 4 * th == 3 * sh) bit = 3;
  if (3 * tw == 2 * sw && 2 * sh == 3 * th) bit = 4;
  if (8 * tw == sw && 8 * th == sh) bit = 5;
  if (5 * tw == sw && 5 * th == sh) bit = 6;
  if (bit < 0) return kNoRatio;
  if ((ratio_mask_ & (1u << bit)) == 0) return kRatioMasked;
  // In each direction a block of kM source samples becomes kD target samples; both tables are
  // indexed by the ratio bit.
  static constexpr int kM[7] = {3, 4, 2, 4, 3, 8, 5};
  static constexpr int kD[7] = {1, 1, 1, 3, 2, 1, 1};
  const int m = kM[bit], d = kD[bit];
  const DownscaleFn kernel = kernels_.fixed[bit];
  const PlaneGeo& s = *job.src;
  const PlaneGeo& t = *job.dst;
  const bool last_band = job.y + job.h == dst_h_;
  for (int p = 0; p < job.fmt->planes; ++p) {
    const int shx = p == 0 ? 0 : job.fmt->csx, shy = p == 0 ? 0 : job.fmt->csy;
    // Start and end both round down to whole blocks, so neighbouring bands meet. With d = 3, a
    // band ending at row 100 stops at 99 and the next one starts at 99.
    const int gx = d * ((job.x >> shx) / d), gy = d * ((job.y >> shy) / d);
    const int end_x = (job.x + job.w) >> shx, end_y = (job.y + job.h) >> shy;
    const int wg = (d * (end_x / d) - gx) / d, hg = (d * (end_y / d) - gy) / d;
    // gx and gy are multiples of d, so the divisions by d are exact.
    const uint8_t* sp = s.base[p] + static_cast<ptrdiff_t>(s.oy[p] + int64_t{gy} * m / d) * s.stride[p] +
                        static_cast<ptrdiff_t>(s.ox[p] + int64_t{gx} * m / d);
    uint8_t* tp = t.base[p] + static_cast<ptrdiff_t>(gy) * t.stride[p] + gx;
    if (wg > 0 && hg > 0) kernel(sp, s.stride[p], tp, t.stride[p], wg, hg);
    // A partial block column or row (a plane size that is not a whole number of blocks) is
    // finished by the general path, so that no target sample is left unwritten.
    const int kind = (job.fmt->path == 0 && p > 0) ? 1 : 0;
    const SampleKind& k = kKinds[kind];
    const int64_t step_x = static_cast<int64_t>(static_cast<float>(k.unitx) * rx_);
    const int64_t step_y = static_cast<int64_t>(static_cast<float>(k.unity) * ry_);
    // In 3:2 scaling of a 4:2:0 region from 15 to 10 columns, chroma has 5 target columns: two
    // blocks cover 0 to 3, and column 4 is left for PlacePlane.
    const int covered_x = gx + wg * d, covered_y = gy + (hg > 0 ? hg : 0) * d;
    // Leftover rows of an earlier band belong to the next band's first block; only the last band
    // finishes its own.
    const int rows_end = last_band ? end_y : covered_y;
    if (covered_x < end_x && rows_end > gy) {
      PlacePlane(kind, p, job, step_x, step_y, covered_x, gy, end_x - covered_x, rows_end - gy,
                 t.base[p], t.stride[p], 1, nullptr, 0);
    }
    // The strip on the right already includes the corner, so this one stops at covered_x.
    if (rows_end > covered_y && covered_x > gx) {
      PlacePlane(kind, p, job, step_x, step_y, gx, covered_y, covered_x - gx,
                 rows_end - covered_y, t.base[p], t.stride[p], 1, nullptr, 0);
    }
  }
  return 0;
}

void hvqCBilinear::General(const Job& job) {
  const PlaneGeo& t = *job.dst;
  // The step is the source distance between neighbouring target samples, in units of the kind,
  // with its fraction dropped.
  const auto step = [](int unit, float ratio) {
    return static_cast<int64_t>(static_cast<float>(unit) * ratio);
  };
  switch (job.fmt->path) {
    case 0:  // planar 4:2:0
      PlacePlane(0, 0, job, step(0x10000, rx_), step(0x8000, ry_), job.x, job.y, job.w, job.h,
                 t.base[0], t.stride[0], 1, nullptr, 0);
      for (int p = 1; p < 3; ++p) {
        PlacePlane(1, p, job, step(0x8000, rx_), step(0x8000, ry_), job.x / 2, job.y / 2,
                   job.w / 2, job.h / 2, t.base[p], t.stride[p], 1, nullptr, 0);
      }
      break;
    case 1: {  // NV12 to 0, Y, U, V: luma into the buffer (rows `width` apart), then chroma
      // Luma must be complete before the second pass, which copies it into the packed pixels.
      PlacePlane(0, 0, job, step(0x10000, rx_), step(0x8000, ry_), job.x, job.y, job.w, job.h,
                 luma_, dst_w_, 1, nullptr, 0);
      // The target has full-size chroma but the source plane is halved, hence the factor 0.5. From
      // 1280 to 640 columns the luma step is two samples and the chroma step one pair.
      PlacePlane(3, 1, job, static_cast<int64_t>(rx_ * 0.5f * 32768.0f),
                 static_cast<int64_t>(ry_ * 0.5f * 32768.0f), job.x, job.y, job.w, job.h,
                 t.base[0], t.stride[0], 4, luma_, dst_w_);
      break;
    }
    case 2:  // three full-size planes
      for (int p = 0; p < 3; ++p) {
        PlacePlane(0, p, job, step(0x10000, rx_), step(0x8000, ry_), job.x, job.y, job.w, job.h,
                   t.base[p], t.stride[p], 1, nullptr, 0);
      }
      break;
    default:  // packed 4-byte pixels
      PlacePlane(2, 0, job, step(0x8000, rx_), step(0x8000, ry_), job.x, job.y, job.w, job.h,
                 t.base[0], t.stride[0], 4, nullptr, 0);
      break;
  }
}

// Scales one rectangle of a plane. x and y count target samples from the region origin, where dst
// must already point; luma, used by kind 3 alone, is addressed with the same coordinates.
void hvqCBilinear::PlacePlane(int kind, int plane, const Job& job, int64_t step_x,
                              int64_t step_y, int x, int y, int w, int h, uint8_t* dst,
                              int dst_stride, int dst_bytes, const uint8_t* luma,
                              int luma_pitch) {
  if (w <= 0 || h <= 0) return;
  const SampleKind& k = kKinds[kind];
  const PlaneGeo& s = *job.src;
  const uint8_t* base = s.base[plane];
  const int stride = s.stride[plane];
  const int64_t sw = s.w[plane], sh = s.h[plane];
  // Positions in the whole source plane: the region origin plus centred target samples.
  const int64_t px = step_x * x + (step_x - k.unitx) / 2 + s.ox[plane] * k.unitx;
  // Positions are computed from the region's first row, not the band's, so bands give the same
  // samples as a single job. Centring at 2:1 adds half a source sample; at 1:2 in luma it gives
  // -0x4000, left of the first column.
  const int64_t py = step_y * y + (step_y - k.unity) / 2 + s.oy[plane] * k.unity;
  const auto col = [&](int j) { return (px + step_x * j) >> k.xbits; };
  const auto row = [&](int i) { return (py + step_y * i) >> k.ybits; };
  // The kernel serves the columns and rows whose two taps lie inside the plane.
  int j0 = 0, j1 = w, i0 = 0, i1 = h;
  while (j0 < w && col(j0) < 0) ++j0;
  while (j1 > j0 && col(j1 - 1) > sw - 2) --j1;
  while (i0 < h && row(i0) < 0) ++i0;
  while (i1 > i0 && row(i1 - 1) > sh - 2) --i1;

  const auto out_at = [&](int i, int j) {
    return dst + static_cast<ptrdiff_t>(y + i) * dst_stride +
           static_cast<ptrdiff_t>(x + j) * dst_bytes;
  };
  const auto luma_at = [&](int i, int j) {
    return luma != nullptr
               ? luma + static_cast<ptrdiff_t>(y + i) * luma_pitch + (x + j)
               : nullptr;
  };
  const auto clamped = [&](int i, int j) {
    ClampedSample(kind, base, stride, sw, sh, px + step_x * j, py + step_y * i, out_at(i, j),
                  luma_at(i, j));
  };
  // Samples outside the inner rectangle are written here: whole rows above and below it, and the
  // columns on either side of it. A plane one sample wide or high has no inner part and is done
  // entirely in this loop.
  for (int i = 0; i < h; ++i) {
    const bool inner_row = i >= i0 && i < i1;
    if (!inner_row || j0 >= j1) {
      for (int j = 0; j < w; ++j) clamped(i, j);
      continue;
    }
    for (int j = 0; j < j0; ++j) clamped(i, j);
    for (int j = j1; j < w; ++j) clamped(i, j);
  }
  if (i0 >= i1 || j0 >= j1) return;
  // Start of the inner rectangle; its first taps lie inside the plane, so the pointer and the
  // fractions below need no clamping.
  const int64_t p0 = px + step_x * j0, q0 = py + step_y * i0;
  const uint8_t* sp = base + static_cast<ptrdiff_t>(q0 >> k.ybits) * stride +
                      static_cast<ptrdiff_t>((p0 >> k.xbits) * k.bytes);
  const int x0 = static_cast<int>(p0 & (k.unitx - 1)), y0 = static_cast<int>(q0 & (k.unity - 1));
  // The limits on the ratios in Process guarantee that both steps fit in an int.
  const int dx = static_cast<int>(step_x), dy = static_cast<int>(step_y);
  if (kind == 3) {
    // The kernel takes its luma bytes in row order; one call a row keeps them in place.
    for (int i = i0; i < i1; ++i) {
      const int64_t qi = py + step_y * i;
      const uint8_t* si = base + static_cast<ptrdiff_t>(qi >> k.ybits) * stride +
                          static_cast<ptrdiff_t>((p0 >> k.xbits) * k.bytes);
      kernels_.ScaleNv12ToPacked32(si, stride, out_at(i, j0), dst_stride, j1 - j0, 1, x0,
                                   static_cast<int>(qi & (k.unity - 1)), dx, dy, luma_at(i, j0));
    }
    return;
  }
  const ScaleGeneralFn fn = kind == 0 ? kernels_.ScalePlane : (kind == 1 ? kernels_.ScaleChromaPlane : kernels_.ScalePacked32);
  fn(sp, stride, out_at(i0, j0), dst_stride, j1 - j0, i1 - i0, x0, y0, dx, dy, 0);
}

}  // namespace ns_vpp

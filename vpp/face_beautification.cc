/*
 * Smooths the luma of a picture while holding back at edges, and copies its chroma. Process checks
 * the two pictures, prepares buffers and size-dependent weights, then runs three rounds: row
 * smoothing on a half-size copy, column smoothing on that result, and enlargement with a blend
 * into the target. Each round needs the finished output of the one before, so the rounds cannot
 * overlap, while bands within a round can run on separate threads. The buffers, the size and the
 * job records are members shared by the rounds, so one object handles one picture at a time.
 */
#include "vpp/face_beautification.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/simd_target.h"
#include "vpp/bands.h"
#include "vpp/scale_kernels.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/face_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kSizesDifferCode = 0xfe6dffbdu;
constexpr hvq::Result kTooSmallCode = 0xfe66ffbdu;
constexpr hvq::Result kNotMultipleCode = 0xfe60ffbdu;
// Added: pictures without three planes of the 4:2:0 or 4:4:4 layouts (the chroma copy touches
// plane 2 whatever the format).
constexpr hvq::Result kBeautyFormatCode = 0xfe5dffbbu;
constexpr hvq::Result kBeautyBufferCode = 0xfd2ffff0u;
constexpr hvq::Result kBeautyNoPoolCode = 0xfdc7ffbfu;
constexpr hvq::Result kBeautyNullValueCode = 0xff53ffbfu;
constexpr hvq::Result kBeautySetTypeCode = 0xff46ffbbu;

const FaceKernels* g_face_beautification_sse2 = nullptr;
const FaceKernels* g_sse41 = nullptr;
const FaceKernels* g_avx2 = nullptr;

void Take(FaceKernels* k, const FaceKernels* from) {
  if (from == nullptr) return;
  if (from->Downscale2to1) k->Downscale2to1 = from->Downscale2to1;
  if (from->Upsample2x) k->Upsample2x = from->Upsample2x;
  if (from->TransposeWiden) k->TransposeWiden = from->TransposeWiden;
  if (from->RecursiveSmooth) k->RecursiveSmooth = from->RecursiveSmooth;
  if (from->RecursiveSmoothCopy) k->RecursiveSmoothCopy = from->RecursiveSmoothCopy;
  if (from->AverageTranspose16) k->AverageTranspose16 = from->AverageTranspose16;
  if (from->AverageTo8) k->AverageTo8 = from->AverageTo8;
  if (from->BlendDetail) k->BlendDetail = from->BlendDetail;
}

// The weight depends on the sign of the guide step: a fall keeps 16, a rise fades out, so 3 gives
// 10 and 8 or more gives 0. Smoothing therefore reaches across larger falls in the guide than
// rises.
inline int Weight(int dg) { return dg < 0 ? 16 : dg < 8 ? 16 - 2 * dg : 0; }

// x + 0.5 truncated toward zero.
inline int RoundHalfUp(double x) { return static_cast<int>(x + 0.5); }

bool FaceFormat(uint32_t f) { return f == I420 || f == YV12 || f == I444; }

}  // namespace

void InstallFaceKernels(const FaceKernels* sse2, const FaceKernels* sse41,
                        const FaceKernels* avx2) {
  g_face_beautification_sse2 = sse2;
  g_sse41 = sse41;
  g_avx2 = avx2;
}

FaceParams ComputeFaceParams(int w, int h) {
  FaceParams p{};
  const double r = std::sqrt(2.0);
  // Rows take their weight from the width and columns from the height, so larger pictures are
  // smoothed over a longer distance. At w = 640 the exponential is about 0.802, cr is 13 and
  // row_pair becomes 1664 and 130. The ratio of 128 to 10 stops the smoothing at guide steps of 13
  // or more in size, whatever cr is.
  const int cr = RoundHalfUp(16.0 * std::exp(-r / ((w / 2) * 0.02)));
  const int cc = RoundHalfUp(16.0 * std::exp(-r / ((h / 2) * 0.02)));
  p.row_pair[0] = static_cast<int16_t>(128 * cr);
  p.row_pair[1] = static_cast<int16_t>(10 * cr);
  p.column_pair[0] = static_cast<int16_t>(128 * cc);
  p.column_pair[1] = static_cast<int16_t>(10 * cc);
  const double d = std::exp(-r / (w * 0.02));
  const int e = RoundHalfUp(8.0 * d);
  // Three pairs of a start value and a slope, chosen in BlendDetail by how far the sample is from
  // the smooth picture. At w = 640, e is 7 and the first pair is 3584 and 112.
  p.blend[0] = static_cast<int16_t>(512 * e);
  p.blend[1] = static_cast<int16_t>(16 * e);
  p.blend[2] = static_cast<int16_t>(RoundHalfUp(4096.0 * 0.6 * d));
  p.blend[3] = static_cast<int16_t>(3 * RoundHalfUp(8.0 * 0.6 * d));
  p.blend[4] = static_cast<int16_t>(RoundHalfUp(4096.0 * 0.825 * d));
  p.blend[5] = static_cast<int16_t>(7 * RoundHalfUp(8.0 * 0.825 * d));
  return p;
}

void TransposeWiden(const uint8_t* g, int g_stride, uint8_t* t, int t_stride, int16_t* a,
                    int16_t* b, int ab_pitch, int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* gr = g + static_cast<ptrdiff_t>(y) * g_stride;
    for (int x = 0; x < width; ++x) {
      const uint8_t v = gr[x];
      t[static_cast<ptrdiff_t>(x) * t_stride + y] = v;
      const ptrdiff_t o = static_cast<ptrdiff_t>(x) * ab_pitch + y;
      // Seven fraction bits are as many as fit: 255 << 7 is 32640, just inside int16_t. Two copies
      // are made because the forward and backward passes each work in place.
      a[o] = b[o] = static_cast<int16_t>(v << 7);
    }
  }
}

// Each line is drawn towards the line already processed, so one pass can carry values across the
// whole picture in one direction. On transposed data a line is a picture column, and the samples
// within one line do not depend on each other.
void RecursiveSmooth(int16_t* v, int v_pitch, const uint8_t* g, int g_pitch, int length,
                     int lines, int first, int second, int backward) {
  const int step = backward ? -1 : 1;
  // The first line in the pass direction has no predecessor and stays as it is; with a single line
  // the loop does not run in either direction.
  const int start = backward ? lines - 2 : 1;
  for (int i = start; i >= 0 && i < lines; i += step) {
    int16_t* cur = v + static_cast<ptrdiff_t>(i) * v_pitch;
    const int16_t* prev = v + static_cast<ptrdiff_t>(i - step) * v_pitch;
    const uint8_t* gc = g + static_cast<ptrdiff_t>(i) * g_pitch;
    const uint8_t* gp = g + static_cast<ptrdiff_t>(i - step) * g_pitch;
    for (int k = 0; k < length; ++k) {
      const int dg = gc[k] - gp[k];
      const int f = first - std::abs(dg) * second;
      // The product f * Weight is a share in 1/32768. With first 1664 and dg 0 it is 26624, or
      // 13/16: cur 12800 and prev 6400 give 7600. A negative f leaves the sample alone, and the
      // next line then starts from it, which keeps an edge from being smeared.
      if (f >= 0) cur[k] = static_cast<int16_t>(cur[k] - ((f * Weight(dg) * (cur[k] - prev[k]) + 0x4000) >> 15));
    }
  }
}

void RecursiveSmoothCopy(int16_t* out, int out_pitch, const int16_t* in, int in_pitch,
                         const uint8_t* g, int g_pitch, int length, int lines, int first,
                         int second, int backward) {
  // With no lines the backward start would be -1 and the copy below would touch memory before the
  // plane.
  if (lines <= 0) return;
  const int step = backward ? -1 : 1;
  const int start = backward ? lines - 1 : 0;
  std::memcpy(out + static_cast<ptrdiff_t>(start) * out_pitch,
              in + static_cast<ptrdiff_t>(start) * in_pitch, sizeof(int16_t) * static_cast<size_t>(length));
  for (int i = start + step; i >= 0 && i < lines; i += step) {
    int16_t* o = out + static_cast<ptrdiff_t>(i) * out_pitch;
    // The predecessor comes from the output, which makes the filter recursive; the input stays
    // unchanged because the opposite pass reads it too.
    const int16_t* prev = out + static_cast<ptrdiff_t>(i - step) * out_pitch;
    const int16_t* cur = in + static_cast<ptrdiff_t>(i) * in_pitch;
    const uint8_t* gc = g + static_cast<ptrdiff_t>(i) * g_pitch;
    const uint8_t* gp = g + static_cast<ptrdiff_t>(i - step) * g_pitch;
    for (int k = 0; k < length; ++k) {
      const int dg = gc[k] - gp[k];
      const int f = first - std::abs(dg) * second;
      o[k] = f >= 0 ? static_cast<int16_t>(cur[k] - ((f * Weight(dg) * (cur[k] - prev[k]) + 0x4000) >> 15))
                    : cur[k];
    }
  }
}

void AverageTranspose16(int16_t* r, int r_pitch, const int16_t* a, const int16_t* b,
                        int ab_pitch, int length, int lines) {
  for (int i = 0; i < lines; ++i) {
    const int16_t* ar = a + static_cast<ptrdiff_t>(i) * ab_pitch;
    const int16_t* br = b + static_cast<ptrdiff_t>(i) * ab_pitch;
    for (int j = 0; j < length; ++j) {
      r[static_cast<ptrdiff_t>(j) * r_pitch + i] = static_cast<int16_t>((ar[j] + br[j] + 1) >> 1);
    }
  }
}

void AverageTo8(uint8_t* g, int g_stride, const int16_t* a, const int16_t* b, int ab_pitch,
                int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* gr = g + static_cast<ptrdiff_t>(y) * g_stride;
    const int16_t* ar = a + static_cast<ptrdiff_t>(y) * ab_pitch;
    const int16_t* br = b + static_cast<ptrdiff_t>(y) * ab_pitch;
    for (int x = 0; x < width; ++x) {
      // One shift both halves the sum and removes the seven fraction bits: a = b = 25600 gives
      // 51328 >> 8 = 200.
      const int v = (ar[x] + br[x] + 128) >> 8;
      gr[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

void BlendDetail(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                 const uint8_t* smooth, int smooth_stride, int width, int rows,
                 const int16_t* table, int gain) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_stride;
    const uint8_t* up = s - src_stride;
    const uint8_t* down = s + src_stride;
    const uint8_t* e = smooth + static_cast<ptrdiff_t>(y) * smooth_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
    for (int i = 0; i < width; ++i) {
      const int x = s[i], sm = e[i];
      const int m = std::abs(x - sm);
      const int k3 = m < 16 ? 0 : m < 32 ? 2 : 4;
      // With the pair 3584 and 112, x = 100 and sm = 90 give v = 2464 and k = 19712, about 0.6 of
      // the difference, so b is 94.
      int v = static_cast<int16_t>(table[k3] - table[k3 + 1] * m);
      // Large differences drive v below 0, and the sample then keeps its value in b as an edge; at
      // width 640 this happens from a difference of 73.
      if (v < 0) v = 0;
      const int k = static_cast<int16_t>(v * 8);  // 4096 wraps to -32768, only where x == s
      const uint8_t b = static_cast<uint8_t>(x - (((x - sm) * k + 0x4000) >> 15));
      const int mean = (((up[i] + down[i] + 1) >> 1) + ((s[i - 1] + s[i + 1] + 1) >> 1) + 1) >> 1;
      // Adds gain / 32 of the difference between the source sample and its neighbours: 4 above the
      // mean with gain 16 adds 2. It is measured on the source, not on b, so the smoothing does
      // not weaken it.
      const int t = ((x - mean) * gain + 16) >> 5;
      const int out = t + b;
      d[i] = static_cast<uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
    }
  }
}

hvqCFaceBeautification* hvqCFaceBeautification::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCFaceBeautification(cpu_flags);
}

hvqCFaceBeautification::hvqCFaceBeautification(uint32_t cpu_flags) : hvqIVppAlgoBase(15) {
  // The table is settled here, so sets installed later affect only objects made afterwards.
  kernels_.Downscale2to1 = Downscale2to1;
  kernels_.Upsample2x = UpsampleBilinear2x;
  kernels_.TransposeWiden = TransposeWiden;
  kernels_.RecursiveSmooth = RecursiveSmooth;
  kernels_.RecursiveSmoothCopy = RecursiveSmoothCopy;
  kernels_.AverageTranspose16 = AverageTranspose16;
  kernels_.AverageTo8 = AverageTo8;
  kernels_.BlendDetail = BlendDetail;
  // The installed sets, else the ones built in (x86-64: the forms of vpp/x86).
  const FaceKernels* sse2 = g_face_beautification_sse2;
  const FaceKernels* sse41 = g_sse41;
  const FaceKernels* avx2 = g_avx2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &FaceSse2();
  if (sse41 == nullptr) sse41 = &FaceSse41();
  if (avx2 == nullptr) avx2 = &FaceAvx2();
#endif
  if (cpu_flags & 0x2) Take(&kernels_, sse2);
  if (cpu_flags & 0x10) Take(&kernels_, sse41);
  if (cpu_flags & 0x80) Take(&kernels_, avx2);
}

hvq::Result hvqCFaceBeautification::SetParam(int type, void* value) {
  if (value == nullptr) return kBeautyNullValueCode;
  if (type != kParamThreadMgr) return kBeautySetTypeCode;
  wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
  return 0;
}

hvq::Result hvqCFaceBeautification::MakeBuffers(int w, int h) {
  // Every buffer scales with w * h, so comparing areas is enough: after 640x360, a 360x640 picture
  // reuses them. The 64-bit product keeps large sizes from overflowing.
  const int64_t size = int64_t{h} * w * 3 / 2;
  if (size <= made_for_) return 0;
  // The old buffers go first so that both sets are never held together, and made_for_ at 0 makes
  // the next call try again after a failure.
  half_.reset();
  transposed_.reset();
  a_.reset();
  b_.reset();
  result_.reset();
  enlarged_.reset();
  made_for_ = 0;
  const size_t quarter = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
  auto alloc = [](size_t bytes) {
    return Buffer(static_cast<uint8_t*>(std::aligned_alloc(32, (bytes + 31) & ~size_t{31})));
  };
  half_ = alloc(quarter);
  transposed_ = alloc(quarter);
  a_ = alloc(quarter * 2);
  b_ = alloc(quarter * 2);
  result_ = alloc(quarter * 2);
  enlarged_ = alloc(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (!half_ || !transposed_ || !a_ || !b_ || !result_ || !enlarged_) {
    half_.reset();
    transposed_.reset();
    a_.reset();
    b_.reset();
    result_.reset();
    enlarged_.reset();
    return kBeautyBufferCode;
  }
  made_for_ = size;
  return 0;
}

// Half-resolution rows [begin, end): the 2:1 reduction, the transposed and widened copies, the
// row passes along each transposed line's segment and the average turned back into the result
// plane. Every row of the half picture is independent here.
void hvqCFaceBeautification::RowRound(const Job& j) {
  const int W = w_ / 2, H = h_ / 2, n = j.end - j.begin;
  if (n <= 0) return;
  // The half picture is stored by rows, so the band starts at a row offset; the transposed planes
  // have pitch H, and the band is the segment from begin in each of their W lines. Bands therefore
  // write separate samples of the same lines.
  uint8_t* g = half_.get() + static_cast<ptrdiff_t>(j.begin) * W;
  uint8_t* t = transposed_.get() + j.begin;
  int16_t* a = reinterpret_cast<int16_t*>(a_.get()) + j.begin;
  int16_t* b = reinterpret_cast<int16_t*>(b_.get()) + j.begin;
  kernels_.Downscale2to1(j.src + static_cast<ptrdiff_t>(2 * j.begin) * j.src_stride, j.src_stride, g, W, W, n);
  kernels_.TransposeWiden(g, W, t, H, a, b, H, W, n);
  kernels_.RecursiveSmooth(a, H, t, H, n, W, params_.row_pair[0], params_.row_pair[1], 0);
  kernels_.RecursiveSmooth(b, H, t, H, n, W, params_.row_pair[0], params_.row_pair[1], 1);
  int16_t* r = reinterpret_cast<int16_t*>(result_.get()) + static_cast<ptrdiff_t>(j.begin) * W;
  kernels_.AverageTranspose16(r, W, a, b, H, n, W);
}

// Half-resolution columns [begin, end): the column passes from the averaged plane into A
// (forwards) and B (backwards), guided by the half picture, then the combine into the half
// picture. The passes read the guide only in their own columns, so no band sees another's
// combined samples.
void hvqCFaceBeautification::ColumnRound(const Job& j) {
  const int W = w_ / 2, H = h_ / 2, n = j.end - j.begin;
  if (n <= 0) return;
  uint8_t* g = half_.get() + j.begin;
  const int16_t* r = reinterpret_cast<const int16_t*>(result_.get()) + j.begin;
  int16_t* a = reinterpret_cast<int16_t*>(a_.get()) + j.begin;
  int16_t* b = reinterpret_cast<int16_t*>(b_.get()) + j.begin;
  // A and B are reused here with pitch W in place of H. Each pass needs all H rows of the result
  // plane, so every row band must be done first. Both passes must also finish before AverageTo8,
  // which overwrites the half picture they use as guide.
  kernels_.RecursiveSmoothCopy(a, W, r, W, g, W, n, H, params_.column_pair[0], params_.column_pair[1], 0);
  kernels_.RecursiveSmoothCopy(b, W, r, W, g, W, n, H, params_.column_pair[0], params_.column_pair[1], 1);
  kernels_.AverageTo8(g, W, a, b, W, n, H);
}

// Full-resolution columns [2 begin, 2 end): the enlargement of the combined half picture and
// the blend of the columns inside the border.
void hvqCFaceBeautification::BlendRound(const Job& j) {
  const int W = w_ / 2, H = h_ / 2;
  const int x0 = 2 * j.begin, x1 = std::min(2 * j.end, w_);
  if (x1 <= x0) return;
  uint8_t* e = enlarged_.get();
  if (x0 == 0 && x1 == w_) {
    kernels_.Upsample2x(e, w_, half_.get(), W, W, H);
  } else {
    face_upscale2x_columns(e, w_, half_.get(), W, W, H, x0, x1);
  }
  // Columns 0 and w - 1 lack a neighbour that BlendDetail reads, so bands touching the sides are
  // cut by one column.
  const int b0 = std::max(x0, 1), b1 = std::min(x1, w_ - 1);
  if (b1 <= b0) return;
  // Starting at row 1 and covering h - 2 rows keeps the reads above and below each sample inside
  // the region.
  kernels_.BlendDetail(j.dst + j.dst_stride + b0, j.dst_stride, j.src + j.src_stride + b0, j.src_stride,
                       e + w_ + b0, w_, b1 - b0, h_ - 2, params_.blend, gain_);
}

hvq::Result hvqCFaceBeautification::Run(int job) {
  if (job < 0 || job >= 8) return 0;
  const Job& j = jobs_[job];
  switch (j.round) {
    case 0: RowRound(j); break;
    case 1: ColumnRound(j); break;
    default: BlendRound(j); break;
  }
  return 0;
}

hvq::Result hvqCFaceBeautification::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kSizesDifferCode;
  if (src->regionWidth != dst->regionWidth || src->regionHeight != dst->regionHeight ||
      RegionOutside(*src) || RegionOutside(*dst)) {
    return kSizesDifferCode;
  }
  const int w = src->regionWidth, h = src->regionHeight;
  if (w < 180 || h < 180) return kTooSmallCode;
  if ((w & 3) != 0 || (h & 3) != 0) return kNotMultipleCode;
  // The chroma copy sizes the planes by the format: both records must share one of the
  // three-plane layouts.
  if (!FaceFormat(src->format) || src->format != dst->format) return kBeautyFormatCode;
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kBeautyFormatCode;
  }
  if (const hvq::Result r = MakeBuffers(w, h); hvq::Failed(r)) return r;
  if (w != param_w_ || h != param_h_) {
    params_ = ComputeFaceParams(w, h);
    param_w_ = w;
    param_h_ = h;
  }
  w_ = w;
  h_ = h;

  int n = 1;
  if (thread_switch_ != 0) n = wrapper_.SetThreadNum(8, 640, 360, w, h);
  n = std::clamp(n, 1, 8);
  thread_count_ = n;

  Job base;
  base.src_stride = src->stride[0];
  base.dst_stride = dst->stride[0];
  base.src = src->plane[0] + static_cast<ptrdiff_t>(src->regionY) * base.src_stride + src->regionX;
  base.dst = dst->plane[0] + static_cast<ptrdiff_t>(dst->regionY) * base.dst_stride + dst->regionX;
  const int W = w / 2, H = h / 2;
  if (n == 1) {
    Job j = base;
    j.begin = 0;
    // The first round divides rows, the other two half-resolution columns, so the end changes from
    // H to W in between.
    j.end = H;
    RowRound(j);
    j.end = W;
    ColumnRound(j);
    BlendRound(j);
  } else {
    ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
    if (pool == nullptr) return kBeautyNoPoolCode;
    for (int round = 0; round < 3; ++round) {
      const int total = round == 0 ? H : W;
      const int band = std::max(1, total / n);
      int at = 0;
      // The variable at carries the end of one band to the start of the next, so the lambda relies
      // on ascending i. The last band takes the remainder: 360 rows over 7 threads are six bands
      // of 51 and one of 54.
      const hvq::Result res = RunBands(pool, this, n, [&](int i) {
        if (at >= total) return false;
        Job& j = jobs_[i];
        j = base;
        j.round = round;
        j.band = i;
        j.begin = at;
        j.end = i == n - 1 ? total : std::min(total, at + band);
        at = j.end;
        return true;
      });
      if (hvq::Failed(res)) return res;
    }
  }

  // The border the blend leaves: the first and last rows and columns.
  const int ss = base.src_stride, ds = base.dst_stride;
  std::memmove(base.dst, base.src, static_cast<size_t>(w));
  std::memmove(base.dst + static_cast<ptrdiff_t>(h - 1) * ds, base.src + static_cast<ptrdiff_t>(h - 1) * ss,
              static_cast<size_t>(w));
  for (int y = 1; y < h - 1; ++y) {
    base.dst[static_cast<ptrdiff_t>(y) * ds] = base.src[static_cast<ptrdiff_t>(y) * ss];
    base.dst[static_cast<ptrdiff_t>(y) * ds + w - 1] = base.src[static_cast<ptrdiff_t>(y) * ss + w - 1];
  }
  // Chroma: full size for 4:4:4, halved otherwise, each plane with its own strides.
  const int k = src->format == I444 ? 0 : 1;
  for (int p = 1; p < 3; ++p) {
    const int cs = src->stride[p], cd = dst->stride[p];
    const uint8_t* sp = src->plane[p] + static_cast<ptrdiff_t>(src->regionY >> k) * cs + (src->regionX >> k);
    uint8_t* dp = dst->plane[p] + static_cast<ptrdiff_t>(dst->regionY >> k) * cd + (dst->regionX >> k);
    // When source and target share the same chroma memory there is nothing to move.
    if (sp == dp && cs == cd) continue;
    for (int y = 0; y < (h >> k); ++y) {
      std::memmove(dp + static_cast<ptrdiff_t>(y) * cd, sp + static_cast<ptrdiff_t>(y) * cs,
                   static_cast<size_t>(w >> k));
    }
  }
  return 0;
}

}  // namespace ns_vpp

/*
 * Doubles a 4:2:0 picture in width and height, with an edge-directed filter for luma and a
 * bilinear one for chroma. Process checks both pictures, has DccGradients fill four difference
 * maps in a buffer kept between calls, then hands them to DccUpscale2x, so the gradients must run
 * first. These steps go through a kernel table that the constructor fills with portable functions
 * and overlays with vector ones the CPU flags allow. Completed calls are timed; RecordCall clears
 * a flag once too many were slow, and GetParam reports that flag combined with a verdict on the
 * machine made at construction.
 */
#include "vpp/dcc.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#include "codec/util/timing.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/dcc_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kSizeCode = 0xfeeaffbdu;
constexpr hvq::Result kFormatCode = 0xfee9ffbbu;  // added: only three-plane 4:2:0 pictures
constexpr hvq::Result kBufferCode = 0xff06fff0u;
constexpr hvq::Result kNullOutCode = 0xff9affbfu;
constexpr hvq::Result kTypeCode = 0xff8fffbbu;

// Needed by the 9, 9, -1, -1 filter, which can leave the byte range: inner samples of 255 with
// outer ones of 0 give 4590 / 16 = 286, stored as 255.
inline uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Writes four maps, n bytes apart, of absolute differences between a sample and one neighbour: map
// 0 down-left, 1 down-right, 2 below, 3 right. Where the neighbour's column lies outside the
// picture the entry is 0.
void DccGradients(uint8_t* maps, int n, int pitch, const uint8_t* src, int src_stride,
                  int width, int rows) {
  uint8_t* m[4] = {maps, maps + n, maps + 2 * static_cast<ptrdiff_t>(n),
                   maps + 3 * static_cast<ptrdiff_t>(n)};
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(y) * src_stride;
    // This makes the last row of map 2 zero and turns its diagonal entries into plain horizontal
    // differences.
    const uint8_t* q = y + 1 < rows ? p + src_stride : p;  // the last row repeats
    uint8_t* r[4];
    for (int k = 0; k < 4; ++k) r[k] = m[k] + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      r[0][x] = x > 0 ? static_cast<uint8_t>(std::abs(p[x] - q[x - 1])) : 0;
      r[1][x] = x + 1 < width ? static_cast<uint8_t>(std::abs(p[x] - q[x + 1])) : 0;
      r[2][x] = static_cast<uint8_t>(std::abs(p[x] - q[x]));
      r[3][x] = x + 1 < width ? static_cast<uint8_t>(std::abs(p[x] - p[x + 1])) : 0;
    }
  }
}

// Source samples land on even rows and columns. Odd/odd positions are computed from them next, and
// the mixed positions last because they average both kinds. Process guarantees at least 16 columns
// and 6 rows, which the fixed border indices rely on.
void DccUpscale2x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                  int width, int rows, const uint8_t* maps, int n, int pitch) {
  const int W2 = 2 * width, H2 = 2 * rows;
  auto O = [&](int r, int c) -> uint8_t& {
    return dst[static_cast<ptrdiff_t>(r) * dst_stride + c];
  };
  auto p = [&](int x, int y) -> int { return src[static_cast<ptrdiff_t>(y) * src_stride + x]; };
  auto M = [&](int k, int x, int y) -> uint32_t {
    return maps[static_cast<ptrdiff_t>(k) * n + static_cast<ptrdiff_t>(y) * pitch + x];
  };
  auto avg2 = [](int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); };
  auto avg4 = [](int a, int b, int c, int d) { return static_cast<uint8_t>((a + b + c + d + 2) >> 2); };
  // 1. The source samples.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) O(2 * y, 2 * x) = static_cast<uint8_t>(p(x, y));
  // 2. The border rows. At a height of 2 row 3 is the last row (a copy of row 2 below): its
  // average would read a row past the block.
  for (int r : {1, 3, H2 - 3}) {
    if (r + 1 >= H2) continue;
    for (int c = 0; c < W2; c += 2) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
  }
  for (int r : {0, 2, H2 - 4, H2 - 2})
    for (int c = 1; c <= W2 - 3; c += 2) O(r, c) = avg2(O(r, c - 1), O(r, c + 1));
  for (int r : {1, H2 - 3})
    for (int c = 1; c <= W2 - 3; c += 2)
      O(r, c) = avg4(O(r - 1, c - 1), O(r - 1, c + 1), O(r + 1, c - 1), O(r + 1, c + 1));
  // Has to follow the fills above, since it copies a column they have just written.
  for (int r : {0, 1, 2, H2 - 3, H2 - 2}) O(r, W2 - 1) = O(r, W2 - 2);
  // 3. The diagonal positions.
  for (int r = 3; r < H2 - 3; r += 2) {
    // The output position is the centre of the source square (x, y) to (x + 1, y + 1): r = 5 gives
    // y = 2, between rows 2 and 3. The loop bounds keep the reads from y - 1 to y + 2, and
    // likewise in x, inside the picture.
    const int y = (r - 1) / 2;
    for (int k = 3; k <= W2 - 5; k += 2) {
      const int x = (k - 1) / 2;
      uint32_t d1 = 0, d2 = 0;
      // Map 0 is read one column further right than map 1 because its pair crossing this centre
      // starts at x + 1, while that of map 1 starts at x.
      for (int yy = y - 1; yy <= y + 1; ++yy) {
        for (int i = 0; i < 3; ++i) {
          d1 += M(0, x + i, yy);
          d2 += M(1, x - 1 + i, yy);
        }
      }
      int v;
      // A larger change along one diagonal means the edge follows the other, so the filter runs
      // along that other one. The lead must exceed 15 %: d1 = 120 against d2 = 100 compares 12000
      // with 11500 and picks the down-right filter, while 110 against 100 falls through to the
      // mean of four.
      if (100 * d1 > 115 * d2) {
        v = (9 * (p(x, y) + p(x + 1, y + 1)) - p(x - 1, y - 1) - p(x + 2, y + 2)) / 16;
      } else if (100 * d2 > 115 * d1) {
        v = (9 * (p(x + 1, y) + p(x, y + 1)) - p(x + 2, y - 1) - p(x - 1, y + 2)) / 16;
      } else {
        v = (p(x, y) + p(x + 1, y) + p(x, y + 1) + p(x + 1, y + 1)) >> 2;
      }
      O(r, k) = Clip(v);
    }
    // The directional loop covers columns 3 to W2 - 5 only; the sides get plain averages. Column 2
    // of the rows from 5 on is filled at the end of step 4.
    for (int c : {0, W2 - 4, W2 - 2}) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
    for (int c : {1, W2 - 3})
      O(r, c) = avg4(O(r - 1, c - 1), O(r - 1, c + 1), O(r + 1, c - 1), O(r + 1, c + 1));
    O(r, W2 - 1) = O(r, W2 - 2);
    for (int c : {1, W2 - 3}) O(r + 1, c) = avg2(O(r + 1, c - 1), O(r + 1, c + 1));
    O(r + 1, W2 - 1) = O(r + 1, W2 - 2);
  }
  // 4. The axial positions (the diagonal ones above are complete).
  for (int y = 2; y <= rows - 3; ++y) {
    const int r = 2 * y;
    for (int k = 3; k <= W2 - 5; k += 2) {
      const int x = (k - 1) / 2;
      // The sums have five and eight cells, and each starts at its cell count, as if every
      // difference were one larger. Flat areas thus compare 5 with 8 and take the four-way
      // average.
      const uint32_t s5 = M(3, x, y - 1) + M(3, x - 1, y) + M(3, x, y) + M(3, x + 1, y) +
                          M(3, x, y + 1) + 5;
      uint32_t s8 = 8;
      for (int yy = y - 1; yy <= y; ++yy)
        for (int xx = x - 1; xx <= x + 2; ++xx) s8 += M(2, xx, yy);
      int v;
      // The factors 800/575 and 500/920 compare the means s5 / 5 and s8 / 8 with the same 15 %
      // margin. Horizontal differences of 10 and vertical ones of 2 give s5 = 55 and s8 = 24, so
      // 44000 > 13800 and the average is taken vertically, along the edge.
      if (800 * s5 > 575 * s8) {
        v = (O(r - 1, k) + O(r + 1, k) + 1) >> 1;
      } else if (500 * s8 > 920 * s5) {
        v = (p(x, y) + p(x + 1, y) + 1) >> 1;
      } else {
        v = (O(r - 1, k) + O(r + 1, k) + O(r, k - 1) + O(r, k + 1) + 2) >> 2;
      }
      O(r, k) = Clip(v);
    }
  }
  // Same test for odd rows and even columns with the maps' roles swapped: s5 now sums vertical
  // differences and s8 horizontal ones. Both conditions cannot hold at once, so their order does
  // not affect the result.
  for (int y = 2; y <= rows - 3; ++y) {
    const int r = 2 * y + 1;
    for (int k = 4; k <= W2 - 6; k += 2) {
      const int x = k / 2;
      const uint32_t s5 = M(2, x, y - 1) + M(2, x - 1, y) + M(2, x, y) + M(2, x + 1, y) +
                          M(2, x, y + 1) + 5;
      uint32_t s8 = 8;
      for (int yy = y - 1; yy <= y + 2; ++yy)
        for (int xx = x - 1; xx <= x; ++xx) s8 += M(3, xx, yy);
      int v;
      if (500 * s8 > 920 * s5) {
        v = (p(x, y) + p(x, y + 1) + 1) >> 1;
      } else if (800 * s5 > 575 * s8) {
        v = (O(r, k - 1) + O(r, k + 1) + 1) >> 1;
      } else {
        v = (O(r - 1, k) + O(r + 1, k) + O(r, k - 1) + O(r, k + 1) + 2) >> 2;
      }
      O(r, k) = Clip(v);
    }
    for (int c : {2, W2 - 4}) O(r, c) = avg2(O(r - 1, c), O(r + 1, c));
  }
  // The last row repeats the one above.
  std::memcpy(&O(H2 - 1, 0), &O(H2 - 2, 0), static_cast<size_t>(W2));
}

void UpsampleBilinear2x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                        int rows) {
  face_upscale2x_columns(dst, dst_stride, src, src_stride, width, rows, 0, 2 * width);
}

// Computes only output columns x0 up to but not including x1, while the edge rules still refer to
// the full width, so separate column ranges join without a seam.
void face_upscale2x_columns(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                            int width, int rows, int x0, int x1) {
  auto p = [&](int x, int y) -> int { return src[static_cast<ptrdiff_t>(y) * src_stride + x]; };
  const int W2 = 2 * width, H2 = 2 * rows;
  for (int r = 0; r < H2; ++r) {
    uint8_t* o = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    const bool edge_row = r == 0 || r == H2 - 1;
    // Nearest and far source rows (3:1 towards the nearer).
    const int yn = edge_row ? (r == 0 ? 0 : rows - 1) : (r & 1 ? (r - 1) / 2 : r / 2);
    const int yf = edge_row ? yn : (r & 1 ? yn + 1 : yn - 1);
    for (int c = x0; c < x1; ++c) {
      const bool edge_col = c == 0 || c == W2 - 1;
      const int xn = edge_col ? (c == 0 ? 0 : width - 1) : (c & 1 ? (c - 1) / 2 : c / 2);
      const int xf = edge_col ? xn : (c & 1 ? xn + 1 : xn - 1);
      int v;
      if (edge_row && edge_col) {
        v = p(xn, yn);
      } else if (edge_row) {
        v = (3 * p(xn, yn) + p(xf, yn) + 2) >> 2;
      } else if (edge_col) {
        v = (3 * p(xn, yn) + p(xn, yf) + 2) >> 2;
      } else {
        // The weights are 3:1 in both directions and sum to 16, so the result stays within a byte
        // and needs no clipping.
        v = (9 * p(xn, yn) + 3 * p(xf, yn) + 3 * p(xn, yf) + p(xf, yf) + 8) >> 4;
      }
      o[c] = static_cast<uint8_t>(v);
    }
  }
}

// Returns null when memory runs out.
hvqCDCC* hvqCDCC::Create(uint32_t cpu_flags) { return new (std::nothrow) hvqCDCC(cpu_flags); }

hvqCDCC::hvqCDCC(uint32_t cpu_flags) : hvqIVppAlgoBase(16) {
  kernels_.DccGradients = DccGradients;
  kernels_.DccUpscale2x = DccUpscale2x;
  kernels_.UpsampleBilinear2x = UpsampleBilinear2x;
  // The built-in sets by flag (no install hook): SSE2, then SSE4.1, then AVX2, each over the
  // last; the chroma entry keeps its SSE2 form under AVX2.
#if HVQ_X86_KERNELS
  for (const auto& [flag, set] : {std::pair{0x2u, &DccSse2()}, std::pair{0x10u, &DccSse41()},
                                  std::pair{0x80u, &DccAvx2()}}) {
    if ((cpu_flags & flag) == 0) continue;
    // A null entry keeps the kernel chosen so far. Gradients and upscaler may then come from
    // different sets, so the sets must agree on the map layout.
    if (set->DccGradients) kernels_.DccGradients = set->DccGradients;
    if (set->DccUpscale2x) kernels_.DccUpscale2x = set->DccUpscale2x;
    if (set->UpsampleBilinear2x) kernels_.UpsampleBilinear2x = set->UpsampleBilinear2x;
  }
#endif
  int cores = ns_util::GetPhysicalCoreCount();
  if (cores <= 0) cores = ns_util::GetProcessorCount();
  float ghz = 0;
  ns_util::GetCpuGHz(&ghz);
  // The single-precision clock against the double 2.3: 2.3f lies below it.
  if (cores > 3 && static_cast<double>(ghz) >= 2.3 && (cpu_flags & 0x2)) {
    machine_flag_ = 1;
  } else {
    char brand[64] = {};
    ns_util::GetCpuBrandString(brand, sizeof(brand));
    std::string b(brand);
    for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Slower or smaller machines still qualify if the lower-cased brand string contains both
    // words, in any order.
    machine_flag_ = b.find("intel") != std::string::npos && b.find("i7") != std::string::npos;
  }
}

// Type 0 is the only one known; it writes an int32_t that is 1 only while the machine qualifies
// and the slow-call limit has not been hit.
hvq::Result hvqCDCC::GetParam(int type, void* out) {
  if (out == nullptr) return kNullOutCode;
  if (type != 0) return kTypeCode;
  *static_cast<int32_t*>(out) = machine_flag_ != 0 && enabled_ != 0 ? 1 : 0;
  return 0;
}

void hvqCDCC::RecordCall(double ms) {
  if (ms > time_limit_ms_) ++slow_calls_;
  ++calls_;
  // The product is truncated: a share of 0.1 at 101 calls would give 10, so the 11th slow call
  // disables. No decision falls within the first 100 calls, and nothing here sets enabled_ again.
  if (calls_ > 100 && slow_calls_ > static_cast<int>(calls_ * slow_share_)) enabled_ = 0;
}

hvq::Result hvqCDCC::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kSizeCode;
  const int w = src->regionWidth, h = src->regionHeight;
  // The mask alone would let 0 and negative multiples of 16 through; the minimum below rejects
  // them.
  if ((w & 15) != 0 || (h & 1) != 0) return kSizeCode;
  // The border rules need 16 columns and 6 rows; the target region must hold the doubled
  // picture.
  if (w < 16 || h < 6 || RegionOutside(*src) || RegionOutside(*dst) ||
      int64_t{dst->regionWidth} < 2 * int64_t{w} || int64_t{dst->regionHeight} < 2 * int64_t{h}) {
    return kSizeCode;
  }
  if ((src->format != I420 && src->format != YV12) ||
      (dst->format != I420 && dst->format != YV12)) {
    return kFormatCode;
  }
  for (int p = 0; p < 3; ++p) {
    if (src->plane[p] == nullptr || dst->plane[p] == nullptr) return kFormatCode;
  }
  const int pitch = (w + 15) & ~15;
  const int n = pitch * h + 32;
  // Equal sizes reuse the buffer even if the shape differs: 32x16 and 16x32 both need 544 bytes
  // per map. That works because the maps are rewritten on each call with the current pitch.
  if (n != n_) {
    maps_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(n) * 4]);
    // A failed allocation leaves the size at 0, so the next call tries again.
    n_ = maps_ ? n : 0;
    if (!maps_) return kBufferCode;
  }
  // Timing starts after the allocation, so only the kernels count towards the slow-call limit.
  const uint64_t start = ns_util::GetTimeUs();
  const int ss = src->stride[0], ds = dst->stride[0];
  const uint8_t* s = src->plane[0] + static_cast<ptrdiff_t>(src->regionY) * ss + src->regionX;
  uint8_t* d = dst->plane[0] + static_cast<ptrdiff_t>(dst->regionY) * ds + dst->regionX;
  kernels_.DccGradients(maps_.get(), n, pitch, s, ss, w, h);
  kernels_.DccUpscale2x(d, ds, s, ss, w, h, maps_.get(), n, pitch);
  // Chroma planes have half the size, so the region offsets are halved too; an odd offset rounds
  // down.
  for (int p = 1; p < 3; ++p) {
    const int css = src->stride[p], cds = dst->stride[p];
    kernels_.UpsampleBilinear2x(dst->plane[p] + static_cast<ptrdiff_t>(dst->regionY / 2) * cds + dst->regionX / 2,
                                cds,
                                src->plane[p] + static_cast<ptrdiff_t>(src->regionY / 2) * css + src->regionX / 2,
                                css, w / 2, h / 2);
  }
  const uint64_t end = ns_util::GetTimeUs();
  RecordCall(static_cast<double>(end - start) / 1000.0);
  return 0;
}

}  // namespace ns_vpp

/*
 * Removes ringing from luma in two passes over 8x8 blocks. Process copies the source region into
 * both the target and work_, so blocks that are skipped keep their source samples. The first pass
 * finds each block's direction and threshold, stores them by block index and smooths along that
 * direction from the source into work_. The second pass reads those values and smooths across it
 * from work_ into the target. It also reads samples of neighbouring blocks in work_, so the first
 * pass must be complete for the whole picture before the second starts.
 */
#include "vpp/dering.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "vpp/bands.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/dering_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kDeringSizeCode = 0xff2bffbdu;
constexpr hvq::Result kNoTablesCode = 0xff25ffbfu;
constexpr hvq::Result kDeringBufferCode = 0xff35fff0u;
constexpr hvq::Result kNoPoolDirCode = 0xfea2ffbfu;
constexpr hvq::Result kNoPoolFilterCode = 0xfe41ffbfu;
constexpr hvq::Result kNullPoolCode = 0xffc9ffbfu;
constexpr hvq::Result kDeringSetTypeCode = 0xffc1ffbbu;
constexpr hvq::Result kDeringNullOutCode = 0xffb8ffbfu;
constexpr hvq::Result kGetTypeCode = 0xffacffbbu;

const DeringKernels* g_dering_sse2 = nullptr;

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int Abs(int v) { return v < 0 ? -v : v; }

// Offset of one step along direction d.
inline ptrdiff_t Step(int d, int stride) {
  switch (d) {
    case 0: return -static_cast<ptrdiff_t>(stride) + 1;
    case 1: return 1;
    case 2: return static_cast<ptrdiff_t>(stride) + 1;
    default: return stride;
  }
}

// Each weight is 840 divided by the number of samples on that diagonal, which runs from 1 up to 8
// and back to 1. This makes short and long diagonals comparable; rows and columns have 8 samples
// each and use 840 / 8 = 105.
constexpr uint32_t kLineWeight[15] = {840, 420, 280, 210, 168, 140, 120, 105,
                                      120, 140, 168, 210, 280, 420, 840};

}  // namespace

void InstallDeringKernels(const DeringKernels* sse2) { g_dering_sse2 = sse2; }

// Sums the samples along the lines of four directions and adds up the weighted squares of those
// sums. The more even the samples are along the lines, the larger the total, so the largest cost
// marks the block's direction. Directions are 0 for rising diagonals, 1 for rows, 2 for falling
// diagonals and 3 for columns, matching Step. The costs must stay unsigned: a block of 255s
// reaches 3495744000, which fits 32 unsigned bits but not a signed int.
int DeringFindDirection(const uint8_t* block, int stride, int* var_out) {
  uint32_t rows[8] = {}, cols[8] = {}, anti[15] = {}, diag[15] = {};
  for (int i = 0; i < 8; ++i) {
    const uint8_t* r = block + static_cast<ptrdiff_t>(i) * stride;
    for (int j = 0; j < 8; ++j) {
      rows[i] += r[j];
      cols[j] += r[j];
      anti[i + j] += r[j];
      diag[i - j + 7] += r[j];
    }
  }
  uint32_t cost[4] = {};
  for (int k = 0; k < 15; ++k) {
    cost[0] += anti[k] * anti[k] * kLineWeight[k];
    cost[2] += diag[k] * diag[k] * kLineWeight[k];
  }
  for (int i = 0; i < 8; ++i) {
    cost[1] += rows[i] * rows[i];
    cost[3] += cols[i] * cols[i];
  }
  cost[1] *= 105;
  cost[3] *= 105;
  int best = 0;
  // A tie keeps the lower direction. The strength reported below is the winner's lead over the
  // perpendicular direction, (best + 2) & 3, which pairs 0 with 2 and 1 with 3. A flat block has
  // four equal costs and so reports 0.
  for (int d = 1; d < 4; ++d) {
    if (cost[d] > cost[best]) best = d;
  }
  // The costs are all zero just when the samples are all zero; the -1 then tells both filters to
  // leave the block alone.
  if (cost[0] == 0 && cost[1] == 0 && cost[2] == 0 && cost[3] == 0) {
    *var_out = -1;
    return -1;
  }
  *var_out = static_cast<int>((cost[best] - cost[(best + 2) & 3]) >> 10);
  return best;
}

void DeringFilterDirectional(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride,
                             int threshold, int direction) {
  // Nothing is written without a direction, so the output must already hold usable samples;
  // Process provides them by filling work_ beforehand.
  if (direction < 0) return;
  const ptrdiff_t s = Step(direction, in_stride);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* r = in + static_cast<ptrdiff_t>(i) * in_stride;
    uint8_t* o = out + static_cast<ptrdiff_t>(i) * out_pitch;
    for (int j = 0; j < 8; ++j) {
      const uint8_t* p = r + j;
      const int b = *p;
      auto f = [&](ptrdiff_t off) {
        const int d = p[off] - b;
        // A neighbour that differs by the threshold or more counts as equal to the centre, which
        // keeps real edges out of the average. With threshold 0 the block is simply copied.
        return Abs(d) < threshold ? d : 0;
      };
      // Reads up to three samples past the block on either side. With a centre of 100, both
      // nearest neighbours at 108, the rest at 100 and threshold 10, the sum is 3 * 16 = 48 and
      // the sample rises by (48 + 8) >> 4 = 3.
      const int sum = 3 * (f(s) + f(-s)) + 2 * (f(2 * s) + f(-2 * s)) + f(3 * s) + f(-3 * s);
      o[j] = Clamp255(b + ((sum + 8) >> 4));
    }
  }
}

void DeringFilterOrthogonal(uint8_t* dst, int dst_stride, const uint8_t* primary,
                            int primary_pitch, const uint8_t* orig, int orig_stride,
                            int threshold, int direction) {
  if (direction < 0) return;
  // Horizontal structure is filtered vertically; the other three directions, diagonals included,
  // are filtered horizontally.
  const ptrdiff_t s = direction == 1 ? primary_pitch : 1;
  for (int i = 0; i < 8; ++i) {
    const uint8_t* pr = primary + static_cast<ptrdiff_t>(i) * primary_pitch;
    const uint8_t* o = orig + static_cast<ptrdiff_t>(i) * orig_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dst_stride;
    for (int j = 0; j < 8; ++j) {
      const int b = pr[j];
      // The limit starts at three eighths of the threshold and grows with the change the first
      // filter made, up to the full threshold. For threshold 16 it is 6 where the sample did not
      // change and 6 + 4 = 10 where it moved by 4.
      const int t2 = std::min(threshold, ((3 * threshold) >> 3) + Abs(b - o[j]));
      int e = 0;
      for (ptrdiff_t off : {-2 * s, -s, s, 2 * s}) {
        const int n = pr[j + off];
        if (Abs(n - b) < t2) e += n - b;
      }
      d[j] = Clamp255(b + ((3 * e + 8) >> 4));
    }
  }
}

void PassChromaThrough(const hvqVppPicture& src, hvqVppPicture* dst, int w, int h) {
  // Chroma passes through only between pictures of one format: the plane sizes follow the
  // format, so a mixed pair would read past or write beyond one side's planes.
  if (src.format != dst->format) return;
  if (src.format == I420 || src.format == I444) {
    // Planes shared by both pictures need no copy. The two chroma planes are copied together or
    // not at all.
    if (src.plane[1] != dst->plane[1] && src.plane[2] != dst->plane[2] &&
        src.plane[1] != nullptr && src.plane[2] != nullptr && dst->plane[1] != nullptr &&
        dst->plane[2] != nullptr) {
      const int k = dst->format == I444 ? 0 : 1;
      for (int p = 1; p < 3; ++p) {
        const int sst = src.stride[p], dst_st = dst->stride[p];
        const uint8_t* sp =
            src.plane[p] + static_cast<ptrdiff_t>(src.regionY >> k) * sst + (src.regionX >> k);
        uint8_t* dp = dst->plane[p] + static_cast<ptrdiff_t>(dst->regionY >> k) * dst_st +
                      (dst->regionX >> k);
        for (int y = 0; y < (h >> k); ++y) {
          std::memcpy(dp + static_cast<ptrdiff_t>(y) * dst_st, sp + static_cast<ptrdiff_t>(y) * sst,
                      static_cast<size_t>(w >> k));
        }
      }
    }
  } else if (src.format == NV12) {
    if (src.plane[1] != dst->plane[1] && src.plane[1] != nullptr && dst->plane[1] != nullptr) {
      for (int y = 0; y < h / 2; ++y) {
        // Interleaved chroma has half the rows, but each row holds two bytes per pair of columns
        // and so is w bytes long.
        std::memcpy(dst->plane[1] + static_cast<ptrdiff_t>(y) * dst->stride[1],
                    src.plane[1] + static_cast<ptrdiff_t>(y) * src.stride[1],
                    static_cast<size_t>(w));
      }
    }
  }
}

hvqCDering* hvqCDering::Create(uint32_t cpu_flags) {
  if ((cpu_flags & 0xf0000u) == 0x10000u) return new (std::nothrow) hvqCDeringX86(cpu_flags);
  return new (std::nothrow) hvqCDering(cpu_flags);
}

hvqCDering::hvqCDering(uint32_t) : hvqIVppAlgoBase(18) {
  kernels_.DeringFindDirection = DeringFindDirection;
  kernels_.DeringFilterDirectional = DeringFilterDirectional;
  kernels_.DeringFilterOrthogonal = DeringFilterOrthogonal;
}

hvqCDeringX86::hvqCDeringX86(uint32_t cpu_flags) : hvqCDering(cpu_flags) {
  // The installed set, else the one built in (x86-64: the forms of vpp/x86).
  const DeringKernels* sse2 = g_dering_sse2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &DeringSse2();
#endif
  // Slots the set leaves null keep the plain kernels from the base constructor.
  if ((cpu_flags & 0x2) && sse2 != nullptr) {
    if (sse2->DeringFindDirection) kernels_.DeringFindDirection = sse2->DeringFindDirection;
    if (sse2->DeringFilterDirectional) kernels_.DeringFilterDirectional = sse2->DeringFilterDirectional;
    if (sse2->DeringFilterOrthogonal) kernels_.DeringFilterOrthogonal = sse2->DeringFilterOrthogonal;
  }
}

hvq::Result hvqCDering::SetParam(int type, void* value) {
  if (type == 0) {
    // The pointer is kept, not the data, so the tables must stay valid while Process runs. Null is
    // allowed and makes every inner block qualify.
    mb_info_ = static_cast<const hvqDeringMbInfo*>(value);
    return 0;
  }
  if (type == kParamThreadMgr) {
    if (value == nullptr) return kNullPoolCode;
    wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
    return 0;
  }
  return kDeringSetTypeCode;
}

hvq::Result hvqCDering::GetParam(int type, void* out) {
  if (out == nullptr) return kDeringNullOutCode;
  if (type != kParamLumaOnly) return kGetTypeCode;
  *static_cast<int32_t*>(out) = 1;
  return 0;
}

bool hvqCDering::Qualifies(int bx, int by, int w) const {
  if (mb_info_ == nullptr) return true;
  // Two blocks each way share one 16x16 entry, and a partly covered last column still has its own.
  // At width 40 a row has (40 + 15) / 16 = 3 entries, so block column 4, row 3 uses entry 1 * 3 +
  // 2 = 5.
  const size_t m = static_cast<size_t>(by / 2) * static_cast<size_t>((w + 15) / 16) +
                   static_cast<size_t>(bx / 2);
  // Entries of kind 5 are judged by the level of the whole picture, the others by their own level.
  if (mb_info_->kinds[m] == 5) return mb_info_->pictureLevel >= picture_level_limit_;
  return mb_info_->levels[m] >= mb_level_limit_;
}

// Calls f(block index, source block, work block, target block) for every qualifying inner block
// of the job's block rows.
template <typename F>
void hvqCDering::ForEachBlock(const Job& j, F&& f) const {
  // The outer ring of blocks is left out because the filters read up to three samples beyond a
  // block. A 64x48 region gets block rows 1 to 4 and columns 1 to 6; a region less than 24 samples
  // wide or high gets none.
  const int bw = j.width / 8, bh = j.height / 8;
  const int last = std::min(j.end_row / 8, bh - 1);
  for (int by = std::max(j.first_row / 8, 1); by < last; ++by) {
    for (int bx = 1; bx <= bw - 2; ++bx) {
      if (!Qualifies(bx, by, j.width)) continue;
      f(static_cast<size_t>(by) * bw + bx,
        j.src + static_cast<ptrdiff_t>(by * 8) * j.src_stride + bx * 8,
        work_.get() + static_cast<ptrdiff_t>(by * 8) * j.width + bx * 8,
        j.dst + static_cast<ptrdiff_t>(by * 8) * j.dst_stride + bx * 8);
    }
  }
}

void hvqCDering::DirectionPass(const Job& j) {
  ForEachBlock(j, [&](size_t b, const uint8_t* s, uint8_t* work, uint8_t*) {
    int v = 0;
    int d = kernels_.DeringFindDirection(s, j.src_stride, &v);
    int t = 0;
    if (v > 0) {
      int level = 0;
      if (v >= 128) {
        // Counts the halvings of v / 64, its whole base-2 logarithm: v = 128 gives level 1, and v
        // = 1000 gives 15, 7, 3, 1 and so level 3. Strengths below 128 stay at level 0.
        for (int x = v >> 6; x > 1; x >>= 1) ++level;
        level = std::min(level, 12);
      }
      t = ((level + 4) * strength_ + 8) >> 4;
    } else if (v == 0) {
      // No direction stands out, so the block is marked to be skipped by both filters.
      d = -1;
    }
    // Stored under the block's index for the second pass, which may handle the block in another
    // job. Bands do not overlap, so no two jobs write the same entry.
    directions_[b] = d;
    thresholds_[b] = t;
    kernels_.DeringFilterDirectional(work, j.width, s, j.src_stride, t, d);
  });
}

void hvqCDering::FilterPass(const Job& j) {
  ForEachBlock(j, [&](size_t b, const uint8_t* s, uint8_t* work, uint8_t* dst) {
    kernels_.DeringFilterOrthogonal(dst, j.dst_stride, work, j.width, s, j.src_stride, thresholds_[b],
                                    directions_[b]);
  });
}

hvq::Result hvqCDering::Run(int job) {
  // An index outside the eight jobs is ignored and reported as success.
  if (job < 0 || job >= 8) return 0;
  const Job& j = jobs_[job];
  if (j.pass == 0) {
    DirectionPass(j);
  } else {
    FilterPass(j);
  }
  return 0;
}

hvq::Result hvqCDering::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kDeringSizeCode;
  if (src->regionWidth != dst->regionWidth || src->regionHeight != dst->regionHeight) {
    return kDeringSizeCode;
  }
  // Regions must be real and inside their pictures, with luma planes to read and write.
  if (RegionOutside(*src) || RegionOutside(*dst) || src->regionWidth <= 0 ||
      src->regionHeight <= 0 || src->plane[0] == nullptr || dst->plane[0] == nullptr) {
    return kDeringSizeCode;
  }
  // When macroblock data is given, both tables must be present, since Qualifies reads them without
  // checking again.
  if (mb_info_ != nullptr && (mb_info_->kinds == nullptr || mb_info_->levels == nullptr)) {
    return kNoTablesCode;
  }
  const int w = src->regionWidth, h = src->regionHeight;
  const int big = std::max(w, h), small = std::min(w, h);
  // Sides are compared larger with larger, so buffers made for 640x480 also serve 480x640. If both
  // sides fit, the sample and block counts fit too.
  if (capacity_big_ < big || capacity_small_ < small) {
    work_.reset();
    thresholds_.reset();
    directions_.reset();
    // Cleared before allocating, so that after a failure the next call tries again instead of
    // relying on buffers that are gone.
    capacity_big_ = capacity_small_ = 0;
    const size_t blocks = static_cast<size_t>(h / 8) * static_cast<size_t>(w / 8);
    work_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * static_cast<size_t>(h)]);
    thresholds_.reset(new (std::nothrow) int32_t[blocks + 1]);
    directions_.reset(new (std::nothrow) int32_t[blocks + 1]);
    if (!work_ || !thresholds_ || !directions_) {
      work_.reset();
      thresholds_.reset();
      directions_.reset();
      return kDeringBufferCode;
    }
    capacity_big_ = big;
    capacity_small_ = small;
  }
  const int ss = src->stride[0], ds = dst->stride[0];
  const uint8_t* s = src->plane[0] + static_cast<ptrdiff_t>(src->regionY) * ss + src->regionX;
  uint8_t* d = dst->plane[0] + static_cast<ptrdiff_t>(dst->regionY) * ds + dst->regionX;
  for (int y = 0; y < h; ++y) {
    std::memcpy(d + static_cast<ptrdiff_t>(y) * ds, s + static_cast<ptrdiff_t>(y) * ss,
                static_cast<size_t>(w));
    // work_ is packed with a pitch of w. It needs the full picture because the second filter also
    // reads samples of blocks the first one skipped.
    std::memcpy(work_.get() + static_cast<ptrdiff_t>(y) * w, s + static_cast<ptrdiff_t>(y) * ss,
                static_cast<size_t>(w));
  }

  int n = 1;
  if (thread_switch_ != 0) n = wrapper_.SetThreadNum(8, 480, 270, w, h);
  n = std::clamp(n, 1, 8);
  thread_count_ = n;
  Job base;
  base.src = s;
  base.src_stride = ss;
  base.dst = d;
  base.dst_stride = ds;
  base.width = w;
  base.height = h;
  if (n == 1) {
    base.first_row = 0;
    base.end_row = h;
    jobs_[0] = base;
    DirectionPass(base);
    FilterPass(base);
  } else {
    ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
    // Bands are whole block rows and at least one block high. With 1080 rows and four jobs, 135 /
    // 4 = 33 block rows make bands of 264 samples, and the last one takes rows 792 to 1079.
    const int band = std::max(8, ((h / 8) / n) * 8);
    for (int pass = 0; pass < 2; ++pass) {
      if (pool == nullptr) return pass == 0 ? kNoPoolDirCode : kNoPoolFilterCode;
      int row = 0;
      const hvq::Result res = RunBands(pool, this, n, [&](int i) {
        // With few rows the picture can be used up before all n jobs are handed out; false means
        // there is nothing left for job i.
        if (row >= h) return false;
        Job& j = jobs_[i];
        j = base;
        j.pass = pass;
        j.first_row = row;
        // A band that would leave less than a full band behind it takes the rest as well. At 20
        // rows and a band of 8, the second job covers rows 8 to 19.
        j.end_row = (i == n - 1 || h - (row + band) < band) ? h : row + band;
        row = j.end_row;
        return true;
      });
      if (hvq::Failed(res)) return res;
    }
  }

  PassChromaThrough(*src, dst, w, h);
  return 0;
}

}  // namespace ns_vpp

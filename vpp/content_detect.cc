/*
 * Sorts the 16x16 macroblocks of a picture, inside rectangles given by the caller, into text-like
 * and other classes, from the steps between neighbouring samples and the number of distinct
 * values. The mode and the rectangles are set first through SetParam. Process then pads the
 * picture where its planes have room, sizes the maps, runs the chosen mode and turns the count of
 * marked macroblocks into one flag for GetParam. The maps and the count are shared state that
 * outlives a run: while the picture size stays the same, macroblocks outside the new rectangles
 * keep their earlier class.
 */
#include "vpp/content_detect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/pad_plane.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {

namespace {

// Thresholds of mode 2, by row index r (the smaller largest step) and column index t (the step
// count).
constexpr int kQ2Luma[4][4] = {{20, 22, 23, 35}, {20, 24, 29, 39}, {24, 32, 42, 56}, {32, 44, 56, 72}};
constexpr int kQ2Chroma[4][4] = {{20, 22, 23, 33}, {20, 24, 26, 35}, {24, 32, 38, 51}, {32, 44, 49, 64}};
// Factor for the step sizes when Decide weighs them against the number of colours, indexed by r
// and t like the tables above.
constexpr int kK[4][4] = {{9, 10, 11, 11}, {9, 10, 11, 11}, {8, 9, 10, 11}, {6, 8, 10, 11}};
// G by near-flat luma, t and record (sub-block, super-block).
constexpr int kG[2][4][2] = {{{15, 17}, {13, 15}, {11, 13}, {9, 11}}, {{19, 25}, {18, 24}, {17, 23}, {16, 22}}};

inline int64_t RoundUp16(int64_t v) { return (v + 15) & ~int64_t{15}; }

// Distinct values of an n x n block and its histogram.
int Histogram(const uint8_t* s, int stride, int n, uint32_t* hist) {
  std::memset(hist, 0, 256 * sizeof(uint32_t));
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = s + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < n; ++x) ++hist[row[x]];
  }
  int c = 0;
  for (int i = 0; i < 256; ++i) c += hist[i] != 0 ? 1 : 0;
  return c;
}

}  // namespace

hvqCContentDetect* hvqCContentDetect::Create() {
  return new (std::nothrow) hvqCContentDetect(ns_util::CpuFlags());
}

// Mode numbers 1 and 2 map to entries 0 and 1 of modes_, which is why SetParam subtracts one. The
// kernels are picked once here, before a run can use them.
hvqCContentDetect::hvqCContentDetect(uint32_t cpu_flags) : hvqIVppAlgoBase(kMethodId) {
  modes_[0] = &hvqCContentDetect::DetectByMacroblocks;
  modes_[1] = &hvqCContentDetect::DetectBySuperBlocks;
  FillContentDetectKernels(cpu_flags, &kernels_);
}

hvqCContentDetect::~hvqCContentDetect() { FreeMaps(); }

void hvqCContentDetect::FreeMaps() {
  ns_util::AlignedFree(maps_.classMap);
  ns_util::AlignedFree(maps_.edgeMap);
  ns_util::AlignedFree(maps_.colourMap);
  maps_.classMap = maps_.edgeMap = maps_.colourMap = nullptr;
  capacity_ = 0;
}

hvq::Result hvqCContentDetect::SetParam(int type, void* value) {
  if (value == nullptr) return kNullValue;
  // The rectangle array is kept by pointer, not copied, so the caller must keep it alive until
  // Process has run.
  if (type == 0) {
    const hvqContentRectParams* p = static_cast<const hvqContentRectParams*>(value);
    maps_.rects = p->rects;
    maps_.second = p->second;
    maps_.rectCount = p->count;
    return 0;
  }
  if (type == 1) {
    const int32_t mode = *static_cast<const int32_t*>(value);
    if (mode != 1 && mode != 2) return kBadMode;
    mode_ = modes_[mode - 1];
    return 0;
  }
  return kBadSetType;
}

hvq::Result hvqCContentDetect::GetParam(int type, void* out) {
  if (out == nullptr) return kNullOut;
  if (type != 2) return kBadGetType;
  *static_cast<int32_t*>(out) = result_;
  return 0;
}

hvq::Result hvqCContentDetect::Option(int type, void* value, void* out) {
  (void)value;
  if (type != 3) return kBadOptionType;
  // Hands out the live maps rather than a copy. The arrays inside are replaced when a larger
  // picture arrives, so their pointers should be read again after each Process.
  if (out != nullptr) *static_cast<hvqContentMaps**>(out) = &maps_;
  return 0;
}

hvq::Result hvqCContentDetect::Process(hvqVppPicture* src, hvqVppPicture* target) {
  (void)target;
  if (src == nullptr || mode_ == nullptr) return kNoMode;
  const int w = src->width, h = src->height;
  if (w < 1 || h < 1 || w > ns_util::kMaxPictureSide || h > ns_util::kMaxPictureSide) return kBadSize;
  padded_ = 0;
  // Sizes that are multiples of 16 need no padding and leave padded_ at 0, for which Snap rounds
  // rectangle ends down.
  if ((w % 16) != 0 || (h % 16) != 0) {
    const hvq::Result r = Pad(*src);
    if (hvq::Failed(r)) return r;
  }
  const int cols = (w + 15) / 16, rows = (h + 15) / 16;
  const hvq::Result r = PrepareMaps(cols, rows);
  if (hvq::Failed(r)) return r;
  (this->*mode_)(*src);
  // The flag is 1 when at most 5 percent of the macroblocks have a class above 0. A 1920x1080
  // picture has 120 x 68 = 8160 macroblocks, so a count of 408 gives 1 and 409 gives 0. The 64-bit
  // products avoid overflow on large pictures.
  result_ = int64_t{count_} * 100 <= int64_t{cols} * rows * 5 ? 1 : 0;
  // Rectangles serve one successful run. Without a new SetParam the next run analyses nothing and
  // derives its flag from the classes kept in the map. A run that fails earlier leaves the
  // rectangles in place.
  maps_.rects = nullptr;
  maps_.second = 0;
  maps_.rectCount = 0;
  return 0;
}

hvq::Result hvqCContentDetect::Pad(const hvqVppPicture& src) {
  for (int p = 0; p < 3; ++p) {
    if (src.plane[p] == nullptr) return kNullPlane;
  }
  const int w = src.width, h = src.height;
  // The outer remainder turns 16 into 0 for sizes that already fit. For 1920x1080 this gives 0
  // columns and 8 rows, so luma grows to 1088 rows and chroma from 540 to 544.
  const int pad_cols = (16 - w % 16) % 16, pad_rows = (16 - h % 16) % 16;
  // Plane p: its rows and columns, and the padded ones (chroma: the halves of the padded luma
  // sizes, so the analysis of the last macroblocks reads padded samples only).
  int rows[3], cols[3], full_rows[3], full_cols[3];
  rows[0] = h;
  cols[0] = w;
  full_rows[0] = h + pad_rows;
  full_cols[0] = w + pad_cols;
  for (int p = 1; p < 3; ++p) {
    rows[p] = (h + 1) / 2;
    cols[p] = (w + 1) / 2;
    full_rows[p] = full_rows[0] / 2;
    full_cols[p] = full_cols[0] / 2;
  }
  // Pad in place only when every plane holds its padded rows and columns; else analyse whole
  // macroblocks only.
  for (int p = 0; p < 3; ++p) {
    const int64_t stride = src.stride[p];
    // The three planes are checked before the first one is written, so a picture is padded
    // completely or not at all. Lack of room is not an error: the result is 0 with padded_ still
    // 0, and Snap then stops at the last whole macroblock.
    if (stride <= 0 || stride < full_cols[p] || int64_t{src.planeSize[p]} < int64_t{full_rows[p]} * stride) {
      return 0;
    }
  }
  for (int p = 0; p < 3; ++p) {
    ns_util::PadPlane(rows[p], src.plane[p], cols[p], src.stride[p], full_cols[p] - cols[p], full_rows[p] - rows[p]);
  }
  padded_ = 1;
  return 0;
}

hvq::Result hvqCContentDetect::PrepareMaps(int cols, int rows) {
  // With an unchanged size the class map and count_ carry over from the previous picture, so the
  // two stay in step without a new scan.
  if (cols == prepared_cols_ && rows == prepared_rows_ && maps_.classMap != nullptr) return 0;
  const int64_t n = int64_t{cols} * rows;
  // The arrays only grow; a smaller picture reuses them with its own column count as the row
  // pitch.
  if (n > capacity_) {
    FreeMaps();
    maps_.classMap = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, __LINE__));
    maps_.edgeMap = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, __LINE__));
    maps_.colourMap = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, __LINE__));
    if (maps_.classMap == nullptr || maps_.edgeMap == nullptr || maps_.colourMap == nullptr) {
      // If one allocation fails, the others are released too and the sizes are zeroed, so the maps
      // are either complete or empty.
      FreeMaps();
      prepared_cols_ = prepared_rows_ = 0;
      maps_.mbColumns = maps_.mbRows = 0;
      count_ = 0;
      return kMapAlloc;
    }
    capacity_ = n;
  }
  // A new size: nothing analysed yet. The edge and colour maps keep what they hold.
  std::memset(maps_.classMap, 255, static_cast<size_t>(n));
  prepared_cols_ = cols;
  prepared_rows_ = rows;
  maps_.mbColumns = cols;
  maps_.mbRows = rows;
  count_ = 0;
  return 0;
}

// Turns a rectangle, shifted by the picture's region offset, into macroblock-aligned bounds, and
// returns false when nothing is left. The start is rounded down and held at 0. The end is rounded
// up for a padded picture and down otherwise: an end at 40 becomes 48 with padding, but
// RoundUp16(40 - 15) = 32 without. It is then cut to the analysed area, so later loops can step by
// 16 and index the maps directly.
bool hvqCContentDetect::Snap(const ns_vpp::hvqVppRect& r, const hvqVppPicture& src, int* x0, int* x1, int* y0,
                             int* y1) const {
  const int64_t t = padded_ ? 0 : 15;
  // Padded pictures are analysed to the maps' last macroblock, others to their last whole one.
  const int64_t limit_x = padded_ ? int64_t{maps_.mbColumns} * 16 : (src.width / 16) * int64_t{16};
  const int64_t limit_y = padded_ ? int64_t{maps_.mbRows} * 16 : (src.height / 16) * int64_t{16};
  const int64_t ax = int64_t{r.x} + src.regionX, ay = int64_t{r.y} + src.regionY;
  const int64_t sx0 = ax < 16 ? 0 : (ax & ~int64_t{15});
  const int64_t sy0 = ay < 16 ? 0 : (ay & ~int64_t{15});
  const int64_t sx1 = std::min(RoundUp16(ax + r.width - t), limit_x);
  const int64_t sy1 = std::min(RoundUp16(ay + r.height - t), limit_y);
  if (sx1 <= sx0 || sy1 <= sy0) return false;
  *x0 = static_cast<int>(sx0);
  *x1 = static_cast<int>(sx1);
  *y0 = static_cast<int>(sy0);
  *y1 = static_cast<int>(sy1);
  return true;
}

// Class writes go through here so that count_ equals the number of entries above 0. Overlapping
// rectangles may write a macroblock twice: going from 1 to 2 takes one off and adds it back, going
// from 1 to 0 lowers the count.
void hvqCContentDetect::SetClass(int pos, int cls) {
  // The count follows the class map: the old class leaves it before the new one is written
  // (255 reads as -1 and was never counted).
  if (static_cast<int8_t>(maps_.classMap[pos]) > 0) --count_;
  maps_.classMap[pos] = static_cast<uint8_t>(cls);
  if (static_cast<int8_t>(maps_.classMap[pos]) > 0) ++count_;
}

// ---- mode 1 ----

bool hvqCContentDetect::HistogramPeakTest(const uint32_t* hist, int d) {
  int top = 0, second = 0;
  uint32_t top_count = hist[0], second_count = 0;
  for (int v = 1; v < 256; ++v) {
    if (hist[v] >= top_count) {
      second = top;
      second_count = top_count;
      top = v;
      top_count = hist[v];
    } else if (hist[v] > second_count) {
      second = v;
      second_count = hist[v];
    }
  }
  const int gap = top > second ? top - second : second - top;
  // Accepts a gap within one of d. Failing that, a value exactly d away from the top one must
  // occur at least 8 times: with d = 20 and the top at 200, entries 180 and 220 are looked at.
  if (gap - d <= 1 && d - gap <= 1) return true;
  if (top - d >= 0 && hist[top - d] >= 8) return true;
  if (top + d <= 255 && hist[top + d] >= 8) return true;
  return false;
}

// Tests one plane of a macroblock and leaves its findings in st for the next plane, so luma must
// run before chroma. Returning before the colour count leaves st as it was, with 255 colours and
// luma_flat 0, and chroma then takes the plain rule.
bool hvqCContentDetect::PlaneTest(int plane, const uint8_t* s, int stride, MbState* st, int* edge_out) {
  const int n = plane == 0 ? 16 : 8;
  EdgeRecord h, v;
  (plane == 0 ? kernels_.edge_16x16 : kernels_.edge_8x8)(&h, &v, s, stride, n);
  // The weaker direction sets the edge value, because text is expected to have strong steps both
  // across and down.
  const int edge = std::min(h.largest, v.largest);
  *edge_out = edge;
  const int min_count = plane == 0 ? 6 : 3;
  if (h.count < min_count || v.count < min_count) return false;
  if (plane == 0 && h.count > 200 && v.count > 200) return false;
  bool text = false;
  uint32_t hist[256];
  // The mean step must exceed 4 in both directions; written as a product, it needs no division.
  if (h.sum > 4 * h.count && v.sum > 4 * v.count) {
    const int d = std::max(h.largest, v.largest);
    const int64_t a = int64_t{h.sum} + v.sum;
    const int m = std::min(d, 100);
    int c = Histogram(s, stride, n, hist);
    st->colour[plane] = static_cast<uint8_t>(c);
    if (plane == 0) {
      // Few colours with large steps mean text. With c = 10 and d = 40, the smaller step must be
      // at least 12 and the step sums together at least 40 * 10 = 400. Medium steps that miss this
      // get a second chance through the histogram peaks.
      if (d >= 2 * c && 5 * edge >= 6 * c && a >= int64_t{m} * c) {
        text = true;
      } else if (d >= 11 && d <= 34 && d >= c) {
        text = HistogramPeakTest(hist, d);
      }
    } else if (st->luma_flat == 1) {
      const int luma = st->colour[0];
      // Where luma is flat, its colour count caps the chroma count, and a chroma count above two
      // thirds of it is halved for the sum test. With 9 luma colours and c = 7, the bound is 6 and
      // c2 becomes 3.
      int c2 = c > (2 * luma) / 3 ? c / 2 : c;
      c = std::min(c, luma);
      c2 = std::min(c2, luma);
      if (d >= 11 && d <= 34) {
        text = d >= c && a >= int64_t{m} * c2;
      } else {
        text = d >= 2 * c && 5 * edge >= 6 * c && a >= int64_t{m} * c2;
      }
    } else {
      text = d >= 2 * c && 5 * edge >= 6 * c && a >= int64_t{m} * c;
    }
  }
  if (plane == 0 && !text) {
    st->luma_flat = kernels_.flat_line_16x16(s, stride, 16);
    // 255 is the start value, meaning the mean-step test failed and the colours were not counted
    // yet; the chroma rule and the colour map need the figure.
    if (st->colour[0] == 255 || st->colour[0] == 0) st->colour[0] = static_cast<uint8_t>(Histogram(s, stride, 16, hist));
  }
  return text;
}

void hvqCContentDetect::DetectByMacroblocks(const hvqVppPicture& src) {
  if (maps_.rects == nullptr) return;
  for (int32_t i = 0; i < maps_.rectCount; ++i) {
    int x0, x1, y0, y1;
    if (!Snap(maps_.rects[i], src, &x0, &x1, &y0, &y1)) continue;
    for (int y = y0; y < y1; y += 16) {
      for (int x = x0; x < x1; x += 16) {
        const int pos = x / 16 + (y / 16) * maps_.mbColumns;
        MbState st{{255, 255, 255}, 0};
        int edge = 0, chroma_edge = 0, cls = 0;
        const uint8_t* luma = src.plane[0] + static_cast<ptrdiff_t>(y) * src.stride[0] + x;
        if (PlaneTest(0, luma, src.stride[0], &st, &edge)) {
          cls = 1;
        } else {
          // Chroma is tried until one plane passes, and the class records which one: 1 for luma, 2
          // and 3 for planes 1 and 2. The edge and colour maps still receive the luma figures.
          for (int p = 1; p <= 2 && cls == 0; ++p) {
            const uint8_t* c = src.plane[p] + static_cast<ptrdiff_t>(y / 2) * src.stride[p] + x / 2;
            if (PlaneTest(p, c, src.stride[p], &st, &chroma_edge)) cls = p + 1;
          }
        }
        maps_.edgeMap[pos] = static_cast<uint8_t>(edge);
        maps_.colourMap[pos] = st.colour[0];
        SetClass(pos, cls);
      }
    }
  }
}

// ---- mode 2 ----

void hvqCContentDetect::DetectBySuperBlocks(const hvqVppPicture& src) {
  if (maps_.rects == nullptr) return;
  for (int32_t i = 0; i < maps_.rectCount; ++i) {
    int x0, x1, y0, y1;
    if (!Snap(maps_.rects[i], src, &x0, &x1, &y0, &y1)) continue;
    for (int y = y0; y < y1; y += 32) {
      // Super-blocks start at the rectangle's own corner, not on a picture-wide grid of 32. The
      // bounds are multiples of 16, so a false flag means that just one macroblock column or row
      // remains.
      for (int x = x0; x < x1; x += 32) SuperBlock(src, x, y, x + 32 <= x1, y + 32 <= y1);
    }
  }
}

// Fills the records of the present sub-blocks and adds them up into index 4, the whole
// super-block. Sums and counts add, while the largest step is a maximum.
void hvqCContentDetect::Gather(int p) {
  SuperBlockWork& w = work_;
  const int n = p == 0 ? 16 : 8;
  const EdgeStatsFn stats = p == 0 ? kernels_.edge_thresh_16x16 : kernels_.edge_thresh_8x8;
  uint32_t hs = 0, hc = 0, hm = 0, vs = 0, vc = 0, vm = 0;
  for (int k = 0; k < 4; ++k) {
    if (!w.present[k]) continue;
    stats(&w.h[p][k], &w.v[p][k], w.sub[p][k], w.stride[p], n);
    hs += w.h[p][k].sum;
    hc += w.h[p][k].count;
    hm = std::max<uint32_t>(hm, w.h[p][k].largest);
    vs += w.v[p][k].sum;
    vc += w.v[p][k].count;
    vm = std::max<uint32_t>(vm, w.v[p][k].largest);
  }
  // Luma super-block sums and counts are kept at a quarter (they would not fit otherwise).
  const int shift = p == 0 ? 2 : 0;
  // Four 8-bit counts total at most 1020, and a quarter of that, 255, fits again. Decide undoes
  // the quartering for luma, so both shifts must change together.
  w.h[p][4] = EdgeRecord{static_cast<uint16_t>(hs >> shift), static_cast<uint8_t>(hc >> shift),
                         static_cast<uint8_t>(hm)};
  w.v[p][4] = EdgeRecord{static_cast<uint16_t>(vs >> shift), static_cast<uint8_t>(vc >> shift),
                         static_cast<uint8_t>(vm)};
}

void hvqCContentDetect::GatherColours(int p) {
  SuperBlockWork& w = work_;
  const int n = p == 0 ? 16 : 8;
  // Marks which sample values occur in each sub-block; absent ones keep empty marks. The kernel
  // turns the marks into five counts, four for the sub-blocks and the last for the super-block.
  std::memset(w.marks, 0, sizeof(w.marks));
  for (int k = 0; k < 4; ++k) {
    if (!w.present[k]) continue;
    for (int y = 0; y < n; ++y) {
      const uint8_t* row = w.sub[p][k] + static_cast<ptrdiff_t>(y) * w.stride[p];
      for (int x = 0; x < n; ++x) w.marks[k][row[x]] = 1;
    }
  }
  uint32_t counts[5] = {0, 0, 0, 0, 0};
  kernels_.colour_count(counts, w.marks[0], w.marks[1], w.marks[2], w.marks[3]);
  for (int k = 0; k < 5; ++k) w.colours[p][k] = static_cast<uint8_t>(counts[k]);
}

// Gives the super-block's verdict for a plane, where 0 rejects it. Colours are gathered only after
// the cheap count checks pass, and Decide depends on them.
int hvqCContentDetect::Judge(int p) {
  const int ch = work_.h[p][4].count, cv = work_.v[p][4].count;
  if (ch > 230 && cv > 230) return 0;
  if (p == 1 && ch == 0) return 0;
  if (ch == 0) return cv == 0 ? 1 : 0;
  if (cv == 0) return 0;
  GatherColours(p);
  return Decide(p, 4, p == 0 ? 5 : 4);
}

// Scores one block, k being the sub-block or 4 for the whole, and c the base-2 logarithm of its
// side (5 for 32 samples). A super-block can reach 2 and a sub-block 3.
int hvqCContentDetect::Decide(int p, int k, int c) const {
  const SuperBlockWork& w = work_;
  const EdgeRecord& hr = w.h[p][k];
  const EdgeRecord& vr = w.v[p][k];
  const bool super = k == 4;
  int sh, sv, nh, nv;
  if (p == 0 && super) {
    // Both branches bring the figures to one scale: sh and sv are four times the step sum, nh and
    // nv the plain count. Their ratio is thus four times the mean step, which is what the q
    // thresholds are compared with.
    sh = hr.sum << 4;
    sv = vr.sum << 4;
    nh = hr.count << 2;
    nv = vr.count << 2;
  } else {
    sh = hr.sum << 2;
    sv = vr.sum << 2;
    nh = hr.count;
    nv = vr.count;
  }
  const int lo = std::min(hr.largest, vr.largest), hi = std::max(hr.largest, vr.largest);
  const int r = lo <= 24 ? 0 : (lo <= 40 ? 1 : (lo <= 70 ? 2 : 3));
  // Rounds the step count to quarters of the block area, capped at 3. For c = 4 and 100 steps this
  // is (100 + 32) >> 6 = 2.
  const int t = std::min(3, (std::max(nh, nv) + (1 << (2 * c - 3))) >> (2 * c - 2));
  const int q1 = r + std::min(lo, 10);
  const int q2 = (super && lo < 10) ? lo + lo / 2 : (p == 0 ? kQ2Luma : kQ2Chroma)[r][t];
  const int q3 = (q1 + 2 * r) * 4;
  // A chroma block is not charged for more colours than luma shows at the same place, so the luma
  // colours must be gathered first.
  const int colours = std::min(w.colours[p][k], w.colours[0][k]);
  const int weight = hi > 9 ? (5 * hi) >> 2 : 2 * hi;
  const int peak = colours * std::min(weight, 105);
  const int k1 = kK[r][t];
  const int g = kG[w.near_flat[k] ? 1 : 0][t][super ? 1 : 0];
  const int d = g * (((sh + sv) * 4) >> c);
  const int t0 = k1 * std::max(hi, 20), t1 = k1 * std::max(lo, 20) * 5, t2 = d >> 4;
  const int t3 = std::max(hi, 20), t4 = std::max(lo, 20) * 5, t5 = (d >> 5) + (d >> 6);
  // Example for a luma sub-block that is not near-flat: sums 1200 and 1000, counts 100 and 80,
  // largest steps 40 and 30, 12 colours. Then r = 1, t = 2, q1 = 11, q2 = 29 and q3 = 52. The sums
  // 4800 and 4000 pass q1 and q2, giving 1 point. t2 = 24200 >> 4 = 1512 beats the peak of 12 * 50
  // = 600, and the colour tests hold, for a second point. 4800 is not above 52 * 100, so the score
  // ends at 2.
  if (sh < q1 * nh || sv < q1 * nv) return 0;
  int score = (sh > q2 * nh && sv > q2 * nv) ? 1 : 0;
  if (t0 >= 8 * colours && t1 >= 24 * colours && t2 >= peak) ++score;
  if (!super && sh > q3 * nh && sv > q3 * nv && t3 >= 2 * colours && t4 >= 6 * colours && t5 >= peak) ++score;
  return score;
}

bool hvqCContentDetect::ScoreLuma() {
  SuperBlockWork& w = work_;
  Gather(0);
  const int a = Judge(0);
  if (a == 0) return false;
  bool below = false;
  for (int k = 0; k < 4; ++k) {
    if (!w.present[k]) continue;
    const EdgeRecord& hr = w.h[0][k];
    const EdgeRecord& vr = w.v[0][k];
    if (hr.count > 230 && vr.count > 230) continue;
    int b;
    if (hr.count == 0 && vr.count == 0) {
      b = 1;
    } else if (hr.count == 0 || vr.count == 0) {
      continue;
    } else {
      b = Decide(0, k, 4);
      if (b == 0) continue;
    }
    w.value[k] = std::min(vr.largest, hr.largest);
    // Super-block and sub-block verdicts add up, and 4 makes text: 1 + 3 or 2 + 2 is enough. A
    // sub-block skipped above stays at 0, and chroma cannot raise it later.
    w.score[k] += a + b;
    if (w.score[k] < 4) {
      below = true;
      if (w.value[k] < 105 && b == 1) w.flag[k] = 2;
    }
  }
  return below;
}

// Lets a chroma plane lift sub-blocks that luma left at 1 to 3, and returns true while some remain
// open. A score of 3 needs a chroma result of 2, as 2 + 3 - 1 = 4. Weaker results are not stored,
// so plane 2 starts again from the luma score.
bool hvqCContentDetect::ScoreChroma(int p) {
  SuperBlockWork& w = work_;
  Gather(p);
  if (Judge(p) == 0) return true;
  bool undecided = false;
  for (int k = 0; k < 4; ++k) {
    const int s = w.score[k];
    if (s < 1 || s > 3) continue;
    const EdgeRecord& hr = w.h[p][k];
    const EdgeRecord& vr = w.v[p][k];
    int result = 0;
    if (hr.count > 57 && vr.count > 57) {
      // Strong luma steps over chroma without steps count as evidence too. This reads the records
      // of plane 1, so that plane must have been gathered first.
      result = 0;
    } else if (p == 2 && hr.count == 0 && vr.count == 0 && w.h[1][k].count == 0 && w.v[1][k].count == 0 &&
               w.h[0][k].largest > 50 && w.v[0][k].largest > 50) {
      w.flag[k] = 1;
      result = 2;
    } else if (hr.count != 0 && vr.count != 0) {
      result = Decide(p, k, 3);
    }
    const int next = result + s - 1;
    if (next > 3) {
      w.score[k] = next;
    } else {
      undecided = true;
    }
  }
  return undecided;
}

// Looks at the left, upper and upper-left macroblocks for a class above 1 with a small edge value.
// Entries not analysed yet hold 255, which reads as -1 and does not match.
bool hvqCContentDetect::NextToStrongText(const hvqContentMaps& maps, int col, int row, int k) {
  if (k == 3) return false;
  const int pos = col + row * maps.mbColumns;
  const auto strong = [&](int at) { return static_cast<int8_t>(maps.classMap[at]) > 1 && maps.edgeMap[at] <= 20; };
  const bool left = col > 0, above = row > 0;
  return (left && strong(pos - 1)) || (above && strong(pos - maps.mbColumns)) ||
         (left && above && strong(pos - maps.mbColumns - 1));
}

void hvqCContentDetect::SuperBlock(const hvqVppPicture& src, int sx, int sy, bool right, bool lower) {
  SuperBlockWork& w = work_;
  // The work area is shared by successive super-blocks, so scores and records must start from
  // zero; Gather and ScoreLuma add to or skip over what is there.
  std::memset(&w, 0, sizeof(w));
  w.present[0] = true;
  w.present[1] = right;
  w.present[2] = lower;
  w.present[3] = right && lower;
  for (int p = 0; p < 3; ++p) {
    const int n = p == 0 ? 16 : 8;
    const int shift = p == 0 ? 0 : 1;
    w.stride[p] = src.stride[p];
    const uint8_t* base = src.plane[p] + static_cast<ptrdiff_t>(sy >> shift) * src.stride[p] + (sx >> shift);
    const ptrdiff_t down = static_cast<ptrdiff_t>(n) * src.stride[p];
    w.sub[p][0] = base;
    w.sub[p][1] = base + n;
    w.sub[p][2] = base + down;
    w.sub[p][3] = base + down + n;
  }
  for (int k = 0; k < 4; ++k) w.flag[k] = 1;

  int all_flat = 1;
  for (int k = 0; k < 4; ++k) {
    if (!w.present[k]) continue;
    w.near_flat[k] = static_cast<uint8_t>(kernels_.smooth_line_16x16(w.sub[0][k], w.stride[0], 16));
    all_flat &= w.near_flat[k];
  }
  w.near_flat[4] = static_cast<uint8_t>(all_flat);

  // The order matters: chroma is consulted only while luma leaves a sub-block open, and plane 2
  // only while plane 1 does.
  if (ScoreLuma() && ScoreChroma(1)) ScoreChroma(2);

  bool text[4] = {false, false, false, false};
  for (int k = 0; k < 4; ++k) {
    if (w.score[k] < 4) continue;
    text[k] = true;
    w.result[k] = w.colours[0][k];
    // One text sub-block with a small edge value switches the flag of the whole super-block to 2,
    // earlier sub-blocks included. For this reason the classes are written in a separate loop
    // afterwards.
    if (w.value[k] <= 20) {
      for (int j = 0; j < 4; ++j) w.flag[j] = 2;
    }
  }

  const int cols = maps_.mbColumns;
  const int col0 = sx / 16, row0 = sy / 16;
  for (int k = 0; k < 4; ++k) {
    if (!w.present[k]) continue;
    const int col = col0 + (k & 1), row = row0 + (k >> 1);
    const int pos = col + row * cols;
    int cls = text[k] ? w.flag[k] : 0;
    // The maps are filled in the order of k, so sub-block 1 can already see the class and edge
    // value just written for sub-block 0 on its left.
    if (cls == 1 && NextToStrongText(maps_, col, row, k)) cls = 2;
    maps_.colourMap[pos] = static_cast<uint8_t>(w.result[k]);
    maps_.edgeMap[pos] = static_cast<uint8_t>(w.value[k]);
    SetClass(pos, cls);
  }
}

}  // namespace ns_avc

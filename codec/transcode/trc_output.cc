/*
 * Lays out the output's slices on the canvas and gathers the finished slice data into one buffer.
 * The slice functions convert input macroblock addresses to canvas addresses, turn an input slice
 * into steps of margins and input runs, or divide the canvas among threads; their tables close
 * with the canvas's macroblock count as an end mark. hvqCTrcOutputBuffer then packs the NAL units
 * of the writers one after another, in array order, and empties the writers for the next picture.
 */
#include "codec/transcode/trc_output.h"

#include <algorithm>

#include "codec/encoder/bitstream.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x3C00

namespace ns_avc {

namespace {
constexpr uint32_t kKindOutputFull = 128;  // 0xFF80
}  // namespace

// count follows the highest index seen, so slices may arrive in any order; a negative index is
// ignored.
void hvqTrcSliceTable::AddInputSlice(int slice_index, int first) {
  if (slice_index < 0) return;
  if (slice_index < kMaxOutputSlices) {
    first_mb[slice_index] = first;
    count = std::max(count, slice_index + 1);
  }
  // Further slices join the eighth range: it already starts before them.
}

int OutputFirstMb(int a, int iw, const hvqTrcCanvasLayout& l) {
  if (iw <= 0) return 0;
  const int row = a / iw, col = a % iw;
  // A slice starting in column 0 also takes the left margin of its row. With input width 10,
  // canvas width 14, left 2 and top 1, address 20 maps to 42, but address 25 maps to 3 * 14 + 5 +
  // 2 = 49.
  return (row + l.top) * l.width_mbs + (col == 0 ? 0 : col + l.left);
}

void ShiftSliceTable(const hvqTrcSliceTable& in, int iw, const hvqTrcCanvasLayout& l,
                     hvqTrcSliceTable* out) {
  // There is at least one range even for an empty input table; it then starts at the first canvas
  // row below the top margin.
  out->count = std::clamp<int32_t>(in.count, 1, kMaxOutputSlices);
  for (int i = 0; i < out->count; ++i) {
    out->first_mb[i] = OutputFirstMb(i < in.count ? in.first_mb[i] : 0, iw, l);
  }
  out->first_mb[out->count] = l.width_mbs * l.height_mbs;
}

// Returns the number of steps, or -1 for invalid arguments or too little capacity. For a 4x2 input
// with one margin column on each side, the whole picture gives margin 1, input 4, margin 2, input
// 4, margin 1: the 12 macroblocks of the 6x2 canvas.
int PlanTranscodeSlice(int a, int count, int iw, int ih, const hvqTrcCanvasLayout& l,
                       hvqTrcSliceStep* steps, int capacity) {
  const int64_t total = int64_t{iw} * ih;
  if (iw <= 0 || ih <= 0 || a < 0 || count <= 0 || a + int64_t{count} > total || steps == nullptr) {
    return -1;
  }
  const int W = l.width_mbs;
  int n = 0;
  auto add = [&](int32_t kind, int64_t first, int64_t c, bool ends) {
    // Empty steps are dropped unless they have to carry the end of a slice.
    if (c <= 0 && !ends) return true;
    if (n >= capacity) return false;
    steps[n++] = {kind, static_cast<int32_t>(first), static_cast<int32_t>(c), ends ? 1 : 0};
    return true;
  };
  // The top margin is a slice of its own, sent ahead of the input's first slice.
  if (a == 0 && l.top > 0 && !add(hvqTrcSliceStep::kMarginSlice, 0, int64_t{l.top} * W, true)) return -1;
  if (a % iw == 0 && !add(hvqTrcSliceStep::kMarginMbs, int64_t{a / iw + l.top} * W, l.left, false)) {
    return -1;
  }
  const int end = a + count;
  for (int p = a; p < end;) {
    const int row = p / iw, col = p % iw;
    const int run = std::min(end - p, iw - col);
    const bool last = p + run == end;
    const bool row_end = col + run == iw;
    const int64_t canvas = int64_t{row + l.top} * W + l.left + col;
    // The slice ends at its last input macroblock unless a right margin follows it.
    if (!add(hvqTrcSliceStep::kInputMbs, canvas, run, last && !(row_end && l.right > 0))) return -1;
    if (row_end) {
      // The right margin and the next row's left margin are adjacent in address order, so they
      // form one step; after the last run only the right margin belongs to this slice.
      const int margins = l.right + (last ? 0 : l.left);
      if (!add(hvqTrcSliceStep::kMarginMbs, canvas + run, margins, last && l.right > 0)) return -1;
    }
    p += run;
  }
  if (end == total && l.bottom > 0 &&
      !add(hvqTrcSliceStep::kMarginSlice, int64_t{ih + l.top} * W, int64_t{l.bottom} * W, true)) {
    return -1;
  }
  return n;
}

void SplitAtRegions(int threads, int w, int h, const hvqCTrcRegionList& regions,
                    hvqTrcSliceTable* out) {
  out->count = 1;
  out->first_mb[0] = 0;
  out->first_mb[1] = w * h;
  if (threads <= 1 || h <= 1 || regions.count() == 0) return;
  int top = h, bottom = 0;
  for (int i = 0; i < regions.count(); ++i) {
    const hvqTrcRegion& r = regions.region(i);
    if (r.alpha != nullptr) continue;
    top = std::min(top, regions.placed_y(i));
    bottom = std::max(bottom, regions.placed_y(i) + r.height_mbs);
  }
  // Splits at the middle of the rows spanned by regions without alpha, sharing them between two
  // slices: rows 4 to 16 split at 10. With no such region top is h and bottom 0, which gives the
  // middle of the canvas.
  const int split = (top + bottom) / 2;
  // A sum above 1 puts the split at row 1 or later, so neither range is empty.
  if (top + bottom > 1 && split < h) {
    out->count = 2;
    out->first_mb[1] = split * w;
    out->first_mb[2] = w * h;
  }
}

void SplitEvenRows(int threads, int w, int h, hvqTrcSliceTable* out) {
  const int n = std::min(threads, kMaxOutputSlices);
  if (n < 2 || h < n) {
    out->count = 1;
    out->first_mb[0] = 0;
    out->first_mb[1] = w * h;
    return;
  }
  out->count = n;
  int row = 0;
  for (int i = 0; i < n; ++i) {
    out->first_mb[i] = row * w;
    // The first h % n ranges get one extra row: 17 rows in 4 ranges start at rows 0, 5, 9 and 13.
    row += h / n + (i < h % n ? 1 : 0);
  }
  out->first_mb[n] = w * h;
}

hvqCTrcOutputBuffer::~hvqCTrcOutputBuffer() { ns_util::AlignedFree(data_); }

// Grows without keeping the contents, and pointers handed out earlier become invalid. The old
// buffer is freed only once the new one exists, so a failed allocation leaves it usable.
hvq::Result hvqCTrcOutputBuffer::Reserve(int64_t bytes) {
  if (bytes <= capacity_) return 0;
  if (bytes > INT32_MAX) return HVQ_FAIL(hvq::kBufferAlloc);
  auto* grown = static_cast<uint8_t*>(ns_util::AlignedMalloc(bytes, 0, 17));
  if (grown == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  ns_util::AlignedFree(data_);
  data_ = grown;
  capacity_ = static_cast<int32_t>(bytes);
  length_ = 0;
  return 0;
}

// Packs the writers' units back to back and describes the result in o. The data still belongs to
// this object and lasts until the next collection or growth.
hvq::Result hvqCTrcOutputBuffer::Collect(hvqCEncBitstream* const* writers, int count, int frame_kind,
                                         int64_t bound, hvqTranscodeOutput* o) {
  if (o == nullptr || (writers == nullptr && count > 0)) return HVQ_FAIL(hvq::kNullArg);
  hvq::Result r = Reserve(bound);
  if (hvq::Failed(r)) return r;
  // The buffer never shrinks, so after a smaller canvas it may hold more than the bound.
  const int32_t limit = static_cast<int32_t>(std::min<int64_t>(capacity_, bound));
  length_ = 0;
  for (int i = 0; i < count && hvq::Succeeded(r); ++i) {
    hvqCEncBitstream* bs = writers[i];
    if (bs == nullptr) continue;
    uint8_t* src = nullptr;
    int src_capacity = 0;
    bs->GetBuffer(&src, &src_capacity);
    const int units = static_cast<int>(bs->bit_position_count());
    if (units == 0 || src == nullptr) continue;
    int written = 0;
    r = PackNalUnits(nullptr, bs->bit_positions(), units, data_ + length_, limit - length_, src,
                     &written);
    if (hvq::Failed(r)) {
      // Whatever made the packing fail is reported as a full output, and the loop ends there.
      r = HVQ_FAIL(kKindOutputFull);
    } else {
      length_ += written;
    }
  }
  // Runs after a packing failure too, so units of this picture cannot leak into the next one.
  for (int i = 0; i < count; ++i) {
    if (writers[i] == nullptr) continue;
    uint8_t* src = nullptr;
    int src_capacity = 0;
    writers[i]->GetBuffer(&src, &src_capacity);
    writers[i]->Reset(src, src_capacity);
  }
  // A picture is delivered whole or with length 0, never in part.
  if (hvq::Failed(r)) length_ = 0;
  frame_info_[2] = static_cast<uint32_t>(frame_kind);
  o->data = data_;
  o->capacity = capacity_;
  o->length = length_;
  o->frame_info = frame_info_;
  o->info_size = 20;
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

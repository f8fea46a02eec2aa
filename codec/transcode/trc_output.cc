#include "codec/transcode/trc_output.h"

#include <algorithm>

#include "codec/encoder/bitstream.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x3C00

namespace ns_avc {

namespace {
constexpr uint32_t kKindOutputFull = 128;  // 0xFF80
}  // namespace

void hvqTrcSliceTable::AddInputSlice(int slice_index, int first) {
  if (slice_index < 0) return;
  if (slice_index < kMaxOutputSlices) {
    first_mb[slice_index] = first;
    count = std::max(count, slice_index + 1);
  }
  // Further slices join the eighth range: it already starts before them.
}

void ShiftSliceTable(const hvqTrcSliceTable& in, int iw, const hvqTrcCanvasLayout& l,
                     hvqTrcSliceTable* out) {
  out->count = std::clamp<int32_t>(in.count, 1, kMaxOutputSlices);
  out->first_mb[0] = 0;
  for (int i = 1; i < out->count; ++i) {
    const int mb = in.first_mb[i];
    const int row = iw > 0 ? mb / iw : 0, col = iw > 0 ? mb % iw : 0;
    out->first_mb[i] = (row + l.top) * l.width_mbs + col + l.left;
  }
  out->first_mb[out->count] = l.width_mbs * l.height_mbs;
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
  const int split = (top + bottom) / 2;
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
    row += h / n + (i < h % n ? 1 : 0);
  }
  out->first_mb[n] = w * h;
}

hvqCTrcOutputBuffer::~hvqCTrcOutputBuffer() { ns_util::AlignedFree(data_); }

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

hvq::Result hvqCTrcOutputBuffer::Collect(hvqCEncBitstream* const* writers, int count, int frame_kind,
                                         int64_t min_bytes, hvqTranscodeOutput* o) {
  if (o == nullptr || (writers == nullptr && count > 0)) return HVQ_FAIL(hvq::kNullArg);
  hvq::Result r = Reserve(min_bytes);
  if (hvq::Failed(r)) return r;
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
    r = PackNalUnits(nullptr, bs->bit_positions(), units, data_ + length_, capacity_ - length_, src,
                     &written);
    if (hvq::Failed(r)) {
      r = HVQ_FAIL(kKindOutputFull);
    } else {
      length_ += written;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (writers[i] == nullptr) continue;
    uint8_t* src = nullptr;
    int src_capacity = 0;
    writers[i]->GetBuffer(&src, &src_capacity);
    writers[i]->Reset(src, src_capacity);
  }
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

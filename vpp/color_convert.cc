/*
 * Converts a region between two picture formats by planning a short chain of stage records and
 * running it in row slices. Process checks both pictures, fills plan_ with one record per stage
 * and slice, then calls Run directly or through the worker pool. Run walks one slice down the
 * chain, and Step picks the kernel for each pair of neighbouring records from their formats. When
 * a range change is due, the chain ends in a scratch picture and the adaption writes the real
 * target after the slices have finished. The plan, scratch planes and slice results are members,
 * so one object can serve one Process call at a time.
 */
#include "vpp/color_convert.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "codec/util/memory.h"

namespace ns_vpp {

namespace {

using SliceRecord = hvqCColorSpaceCvt::SliceRecord;

// Bits 8 to 11 of a format code mark YUV. The low four bits count as RGB only when those are
// clear, so no code passes both tests.
inline bool IsYuv(uint32_t f) { return (f & 0xf00) != 0; }
inline bool IsRgb(uint32_t f) { return (f & 0xf00) == 0 && (f & 0x00f) != 0; }
inline bool IsPacked422(uint32_t f) { return f == YUY2 || f == YUYV || f == YVYU || f == UYVY; }
inline bool IsRgb32(uint32_t f) { return f == BGRX32 || f == XRGB32 || f == RGBX32 || f == XBGR32; }
// Formats whose planes 1 and 2 hold half-height chroma.
inline bool ChromaHalfRows(uint32_t f) { return f == I420 || f == YV12 || f == NV12 || f == NV21; }

// Bytes of plane 0 a pixel moves (0: not a format the converter addresses).
int AddressBytes(uint32_t f) {
  // Two pixels share four bytes here, which makes two bytes a pixel on average.
  if (IsPacked422(f)) return 2;
  if (f == XYUV) return 4;
  if (f == I420 || f == YV12 || f == I444 || f == NV12 || f == NV21 || f == RGBP) return 1;
  // What is left is either packed RGB or unknown; the 0 returned for an unknown code is what
  // Process later turns into UnknownFormat.
  return RgbBytesPerPixel(f);
}

// Tells how many plane pointers must be non-null and how many Address moves. An unknown code gives
// 1, but Process has refused it through AddressBytes before asking.
int PlanesOf(uint32_t f) {
  if (f == I420 || f == YV12 || f == I444 || f == RGBP) return 3;
  if (f == NV12 || f == NV21) return 2;
  return 1;
}

// The error depends on which bit group the code uses, tested in the same order as IsYuv and IsRgb:
// YUV bits first, then RGB bits, then neither.
hvq::Result UnknownFormat(uint32_t f) {
  if (f & 0xf00) return 0xfc86ffffu;
  if (f & 0x00f) return 0xfc65ffffu;
  return 0xfc5effffu;
}

// Strides as the converter reads them: stride 1 for both chroma planes, stride 0 for all
// three planes of RGBP.
void NormaliseStrides(uint32_t f, const int32_t in[3], int32_t out[3]) {
  out[0] = in[0];
  out[1] = in[1];
  // The caller's third stride is never read; plane 2 takes stride 1, which lets the kernels work
  // with one chroma stride.
  out[2] = in[1];
  if (f == RGBP) out[1] = out[2] = in[0];
}

// Moves a record's planes to (x, y) by the addressing rule of its format.
void Address(SliceRecord* r, int64_t x, int64_t y) {
  const uint32_t f = r->format;
  const int bytes = AddressBytes(f);
  // The products are formed in pointer width, so a far row times a large stride does not overflow
  // an int. Example: I420 moved to (16, 8) advances luma by 8 strides plus 16 bytes and each
  // chroma plane by 4 strides plus 8 bytes. NV12 at the same place advances its chroma by 4
  // strides plus 16 bytes, as 8 pairs take 16 bytes.
  r->plane[0] += static_cast<ptrdiff_t>(y) * r->stride[0] + static_cast<ptrdiff_t>(x * bytes);
  const int planes = PlanesOf(f);
  if (planes == 1) return;
  const int64_t cy = ChromaHalfRows(f) ? y / 2 : y;
  const int64_t cx = (f == I420 || f == YV12) ? x / 2 : x;  // NV12/NV21: x bytes of pairs
  for (int p = 1; p < planes; ++p) {
    r->plane[p] += static_cast<ptrdiff_t>(cy) * r->stride[p] + static_cast<ptrdiff_t>(cx);
  }
}

void CopyPlane(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int bytes,
               int rows) {
  // An empty plane is a successful no-op; it also keeps a negative size from becoming a huge
  // size_t below.
  if (bytes <= 0 || rows <= 0) return;
  // One block only when the rows follow each other with nothing between them on both sides.
  if (dst_stride == src_stride && src_stride > 0 && src_stride == bytes) {
    std::memcpy(dst, src, static_cast<size_t>(bytes) * static_cast<size_t>(rows));
    return;
  }
  // Row by row, target bytes beyond the copied width stay as they were. The signed offset also
  // lets a negative stride walk upwards.
  for (int i = 0; i < rows; ++i) {
    std::memcpy(dst + static_cast<ptrdiff_t>(i) * dst_stride,
                src + static_cast<ptrdiff_t>(i) * src_stride, static_cast<size_t>(bytes));
  }
}

// Copies the three planes of a 4:2:0 picture; swap exchanges the chroma planes (YV12).
void Copy420(const SliceRecord& from, const SliceRecord& to, bool swap) {
  // Swapping the target planes serves both directions, since exchanging U and V twice restores
  // them. Halving loses nothing because Process admits even sizes and cuts slices with even row
  // counts: 640 by 360 luma goes with 320 by 180 chroma.
  const int w = from.width, rows = from.rows;
  CopyPlane(to.plane[0], to.stride[0], from.plane[0], from.stride[0], w, rows);
  CopyPlane(to.plane[swap ? 2 : 1], to.stride[1], from.plane[1], from.stride[1], w / 2, rows / 2);
  CopyPlane(to.plane[swap ? 1 : 2], to.stride[1], from.plane[2], from.stride[1], w / 2, rows / 2);
}

// Suits I444 and RGBP, whose three planes all have the full width and height.
void CopyThreePlanes(const SliceRecord& from, const SliceRecord& to) {
  for (int p = 0; p < 3; ++p) {
    CopyPlane(to.plane[p], to.stride[p], from.plane[p], from.stride[p], from.width, from.rows);
  }
}

}  // namespace

hvqCColorSpaceCvt* hvqCColorSpaceCvt::Create(uint32_t cpu_flags) {
  // Returns null when memory runs out; the caller owns the object.
  return new (std::nothrow) hvqCColorSpaceCvt(cpu_flags);
}

hvqCColorSpaceCvt::hvqCColorSpaceCvt(uint32_t cpu_flags)
    : hvqIVppAlgoBase(1), cpu_flags_(cpu_flags) {
  // The kernel table is chosen once here, so sets installed later do not reach this object.
  FillColorSpaceCvtKernels(cpu_flags, &kernels_);
  int cores = wrapper_.core_count();
  // The default thread count is the core count held within 1 to kMaxSlices: a report of 0 gives 1,
  // and 16 gives 8. It is kept apart in default_threads_ so that SetParam can return to it.
  cores = cores < 1 ? 1 : (cores > kMaxSlices ? kMaxSlices : cores);
  configured_threads_ = default_threads_ = cores;
}

hvqCColorSpaceCvt::~hvqCColorSpaceCvt() {
  // The adaption object is made on first need, so this may be null, which delete accepts.
  delete adaption_;
  ns_util::AlignedFree(scratch_);
}

// Types 0 and 64 read an int32_t through value, whereas kParamThreadMgr takes value itself as the
// object. A refused call leaves the settings unchanged.
hvq::Result hvqCColorSpaceCvt::SetParam(int type, void* value) {
  if (value == nullptr) return 0xfdf5ffbfu;
  switch (type) {
    case 0: {
      const int32_t v = *static_cast<const int32_t*>(value);
      // RangeSelector is used directly as a table index (0 limited, 1 full), so a value outside
      // the pair must not get in.
      if (v != 0 && v != 1) return 0xfdd7ffbbu;
      RangeSelector = v;
      return 0;
    }
    case 64: {
      const int32_t v = *static_cast<const int32_t*>(value);
      // A value below 1 restores the default. A value above kMaxSlices is stored as given; Process
      // caps the slice count, not this setting.
      configured_threads_ = v >= 1 ? v : default_threads_;
      return 0;
    }
    case kParamThreadMgr:
      // Shares the thread manager of the wrapper passed in, so value must really point to an
      // hvqCThreadMgrWrapper.
      wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
      return 0;
    default:
      return 0xfdd1ffbbu;
  }
}

// Carves the intermediates out of one block that grows and is kept between calls. For 1280 by 720,
// w * h is 921600, so an I420 intermediate alone reserves 2764800 bytes. Pointers from an earlier
// call are invalid after this one.
hvq::Result hvqCColorSpaceCvt::PrepareScratch(int w, int h, bool need_i420, bool need_rgbx,
                                              bool need_adapt) {
  const int64_t wh = int64_t{w} * h;
  const int64_t need = (need_i420 ? 3 * wh : 0) + (need_rgbx ? 4 * wh : 0) + (need_adapt ? 3 * wh : 0);
  if (need > scratch_capacity_) {
    // The old block goes first because its contents are not needed, which avoids holding both at
    // once.
    ns_util::AlignedFree(scratch_);
    scratch_ = static_cast<uint8_t*>(ns_util::AlignedMalloc(need, 0, 0xC001));
    // A capacity of 0 after a failure makes the next call allocate again instead of trusting a
    // null block.
    scratch_capacity_ = scratch_ != nullptr ? need : 0;
    if (scratch_ == nullptr) return 0xfd04fff0u;
  }
  uint8_t* p = scratch_;
  // Cleared on each call, as the old values may point into a block that was just freed.
  for (auto& q : i420_) q = nullptr;
  for (auto& q : adapt_) q = nullptr;
  rgbx_ = nullptr;
  if (need_i420) {
    // Each plane gets w * h bytes although the chroma planes, used at stride w / 2, fill a quarter
    // of that.
    i420_[0] = p, i420_[1] = p + wh, i420_[2] = p + 2 * wh;
    p += 3 * wh;
  }
  if (need_rgbx) {
    rgbx_ = p;
    p += 4 * wh;
  }
  if (need_adapt) adapt_[0] = p, adapt_[1] = p + wh, adapt_[2] = p + 2 * wh;
  return 0;
}

hvq::Result hvqCColorSpaceCvt::Process(hvqVppPicture* S, hvqVppPicture* T) {
  // An empty target region counts as done before the source is looked at.
  if (T->regionWidth == 0 || T->regionHeight == 0) return 0;
  // Only plane 0 can be tested yet; the other planes depend on the format and are tested further
  // down.
  if (S->plane[0] == nullptr) return 0xfdb8ffbfu;
  if (T->plane[0] == nullptr) return 0xfdb3ffbfu;
  const int w = S->regionWidth, h = S->regionHeight;
  // Width and height must be even because the 4:2:0 paths halve both.
  if (w < 0 || h < 0 || (w & 1) || (h & 1)) return 0xfdaeffbdu;
  if (T->regionWidth != w || T->regionHeight != h) return 0xfda9ffbdu;
  // Regions start at 0 or more and end inside their pictures (ends in 64 bits).
  const auto outside = [](const hvqVppPicture& p) {
    return p.regionX < 0 || p.regionY < 0 || int64_t{p.regionX} + p.regionWidth > p.width ||
           int64_t{p.regionY} + p.regionHeight > p.height;
  };
  if (outside(*S)) return 0xfda3ffbdu;
  if (outside(*T)) return 0xfd9dffbdu;
  // The 4-byte intermediate's stride must be an int.
  if (int64_t{w} * 4 > 0x7fffffff) return 0xfdaeffbdu;

  const uint32_t sf = S->format, tf = T->format;
  // Range adaption.
  adaption_mode_ = -1;
  if (IsYuv(sf) && IsYuv(tf)) {
    // The range tag is byte 12 of a 16-byte parameter block. With no block, or one of another
    // size, the tag is 0 and no adaption takes place.
    const int tag = (S->paramBlock != nullptr && S->paramBlockSize == 16)
                        ? static_cast<const uint8_t*>(S->paramBlock)[12]
                        : 0;
    const int wanted = RangeSelector == 0 ? 1 : 2;
    // Tag 1 stands for limited and 2 for full. With RangeSelector 1 the wanted tag is 2, so a
    // source tagged 1 gives mode 1, limited to full; with RangeSelector 0 a source tagged 2 gives
    // mode 0, full to limited.
    if (tag != 0 && tag != wanted) adaption_mode_ = wanted == 2 ? 1 : 0;
  }
  if (adaption_mode_ >= 0) {
    // The adaption step works on I420, so a range change towards another target format is refused.
    if (tf != I420) return 0xfcb6ffffu;
    if (adaption_ == nullptr) {
      adaption_ = hvqCColorAdaption::Create(cpu_flags_);
      if (adaption_ == nullptr) return 0xfcaeffeeu;
    }
  }

  // These two flags must cover each plan below that uses an intermediate, or a stage would write
  // through null planes. They may ask for more than is used: NV12 to RGBP reserves both but
  // converts directly.
  const bool need_i420 = (IsYuv(sf) && sf != I420 && sf != I444 && tf != I420) ||
                         (IsYuv(tf) && tf != I420 && tf != I444 && sf != I420);
  const bool need_rgbx = (IsYuv(sf) && tf == RGBP) || (IsYuv(tf) && sf == RGBP);
  hvq::Result r = PrepareScratch(w, h, need_i420, need_rgbx, adaption_mode_ >= 0);
  if (hvq::Failed(r)) return r;

  // Region addressing: the target first, then the source.
  if (AddressBytes(tf) == 0) return UnknownFormat(tf);
  if (AddressBytes(sf) == 0) return UnknownFormat(sf);
  // With the formats known, each plane they use must be present.
  for (int p = 0; p < PlanesOf(tf); ++p) {
    if (T->plane[p] == nullptr) return 0xfdb3ffbfu;
  }
  for (int p = 0; p < PlanesOf(sf); ++p) {
    if (S->plane[p] == nullptr) return 0xfdb8ffbfu;
  }
  SliceRecord target{}, source{};
  for (int p = 0; p < 3; ++p) target.plane[p] = T->plane[p], source.plane[p] = S->plane[p];
  target.format = tf;
  source.format = sf;
  // Strides must be normalised before Address, which multiplies by the stride of each plane.
  NormaliseStrides(tf, T->stride, target.stride);
  NormaliseStrides(sf, S->stride, source.stride);
  target.width = source.width = w;
  target.rows = source.rows = h;
  // From here the planes point at the region's first pixel, so the later steps work with region
  // coordinates starting at 0.
  Address(&target, T->regionX, T->regionY);
  Address(&source, S->regionX, S->regionY);

  // The stage target: the target's moved planes, or the adaption intermediate.
  SliceRecord out = target;
  if (adaption_mode_ >= 0) {
    // The stages then write a tightly packed I420 picture, while target keeps the real planes for
    // the adaption at the end.
    out.plane[0] = adapt_[0], out.plane[1] = adapt_[1], out.plane[2] = adapt_[2];
    out.stride[0] = w, out.stride[1] = out.stride[2] = w / 2;
    out.format = I420;
  }
  SliceRecord i420{};
  i420.plane[0] = i420_[0], i420.plane[1] = i420_[1], i420.plane[2] = i420_[2];
  i420.stride[0] = w, i420.stride[1] = i420.stride[2] = w / 2;
  i420.format = I420;
  i420.width = w, i420.rows = h;
  SliceRecord rgbx{};
  rgbx.plane[0] = rgbx_;
  // This product fits an int because of the width check near the top.
  rgbx.stride[0] = rgbx.stride[1] = rgbx.stride[2] = 4 * w;
  rgbx.format = RGBX32;
  rgbx.width = w, rgbx.rows = h;

  // Planning.
  const bool ys = IsYuv(sf), yt = IsYuv(tf), rs = IsRgb(sf), rt = IsRgb(tf);
  // The longest chain is source, one intermediate and output, which makes three records and two
  // steps.
  SliceRecord stage[3];
  int count = 0;
  stage[count++] = source;
  const auto two = [&](const SliceRecord& mid) {
    stage[count++] = mid;
    stage[count++] = out;
  };
  if (ys && tf == RGBP) {
    // The I444 kernels write packed RGB and not planes, so RGBX32 stands between.
    if (sf == I444) two(rgbx);
    else if (sf == I420 || sf == NV12 || sf == NV21) stage[count++] = out;
    else two(i420);
  } else if (sf == RGBP && yt) {
    // The I444 kernels read 4-byte packed pixels, so RGBP is first packed to RGBX32.
    if (tf == I444) two(rgbx);
    else if (tf == I420) stage[count++] = out;
    else two(i420);
  } else if (ys && rt) {
    // I420 and I444 have direct kernels to packed RGB. Another YUV source, such as UYVY to BGR24,
    // becomes source, I420, output: two steps.
    if (sf == I420 || sf == I444) stage[count++] = out;
    else two(i420);
  } else if (rs && yt) {
    if (tf == I420 || tf == I444) stage[count++] = out;
    else two(i420);
  } else if (ys && yt) {
    // One step is enough when either side is I420 or both are I444. Beyond that, only packed 4:2:2
    // to NV12 is joined through I420; other pairs are refused.
    if (sf == I420 || tf == I420 || (sf == I444 && tf == I444)) stage[count++] = out;
    else if (IsPacked422(sf) && tf == NV12) two(i420);
    else return 0xfbc3ffffu;
  } else if (rs && tf == RGBP) {
    stage[count++] = out;
  } else {
    return 0xfbb6ffffu;
  }
  // Counts records, not conversions: a direct conversion has 2 and one with an intermediate has 3.
  stages_ = count;

  // Slicing.
  // An I420 to I420 copy is bound by memory, not by arithmetic: one thread moves the
  // picture about as fast as several, and waking and joining the pool's workers for it costs
  // more than the copy on a busy machine.
  const bool plain_copy = count == 2 && sf == I420 && tf == I420 && adaption_mode_ < 0;
  int n = 1;
  if (threading_ && configured_threads_ >= 1 && !plain_copy) {
    // plan_ and slice_result_ have kMaxSlices places per row, so the slice count may not pass
    // that.
    n = configured_threads_ > kMaxSlices ? kMaxSlices : configured_threads_;
    if (n > 1) n = ns_util::CalcRowThreadNum(n, 640, 360, w, h);
    while (n > 1 && h % (2 * n) != 0) n /= 2;
  }
  if (n < 1) n = 1;
  slices_ = n;
  // The halving above leaves an even, equal number of rows per slice, so no 4:2:0 row pair is
  // split between threads. Example: 1080 rows with n = 8 leave 8 over when divided by 16, so n
  // becomes 4 and each slice has 270 rows.
  const int per = h / n;
  for (int s = 0; s < count; ++s) {
    for (int k = 0; k < n; ++k) {
      // Slice k covers the same rows in every stage, intermediates included, so two slices never
      // write the same rows.
      SliceRecord rec = stage[s];
      const int first = k * per;
      rec.width = w;
      rec.rows = k == n - 1 ? h - first : per;
      // The first row is even, so halving it for chroma is exact: row 270 of luma goes with row
      // 135 of chroma.
      Address(&rec, 0, first);
      plan_[s][k] = rec;
    }
  }

  // Running the slices.
  if (n == 1) {
    // A single slice runs on the calling thread and needs no pool.
    r = Run(0);
    if (hvq::Failed(r)) return r;
  } else {
    ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(configured_threads_, nullptr);
    if (pool == nullptr) return 0xfb90ffbfu;
    for (int k = 0; k < n; ++k) {
      // Cleared before the slice is queued, so that a result from the previous picture cannot be
      // read as this one's.
      slice_result_[k] = 0;
      r = pool->Run(this, k);
      if (hvq::Failed(r)) {
        // Slices already queued still use plan_ and the caller's planes, so they must end before
        // the error is returned.
        pool->WaitAll();
        pool->TakeResult();
        return r;
      }
    }
    r = pool->WaitAll();
    pool->TakeResult();
    if (hvq::Failed(r)) return r;
    // The slices report through their own places too; if several failed, the lowest-numbered one
    // gives the result.
    for (int k = 0; k < n; ++k) {
      if (hvq::Failed(slice_result_[k])) return slice_result_[k];
    }
  }

  if (adaption_mode_ < 0) return 0;
  int32_t mode = adaption_mode_;
  adaption_->SetParam(0, &mode);
  hvqVppPicture a{}, b{};
  // The target planes were already moved to the region, so both pictures are described as whole
  // pictures of w by h with their region at 0, 0.
  for (int p = 0; p < 3; ++p) a.plane[p] = adapt_[p], b.plane[p] = target.plane[p];
  a.stride[0] = w, a.stride[1] = a.stride[2] = w / 2;
  for (int p = 0; p < 3; ++p) b.stride[p] = target.stride[p];
  a.width = b.width = a.regionWidth = b.regionWidth = w;
  a.height = b.height = a.regionHeight = b.regionHeight = h;
  a.format = b.format = tf;
  a.bitDepth = b.bitDepth = 8;
  return adaption_->Process(&a, &b);
}

// One thread takes its slice through all the steps in turn. It reads just those intermediate rows
// it wrote itself, so slices need not wait for each other between steps.
hvq::Result hvqCColorSpaceCvt::Run(int slice) {
  if (slice < 0 || slice >= kMaxSlices) return 0xfb6effbfu;
  hvq::Result r = 0;
  for (int s = 0; s + 1 < stages_; ++s) {
    r = Step(plan_[s][slice], plan_[s + 1][slice]);
    if (hvq::Failed(r)) break;
  }
  // Stored as well as returned, because Process reads it here after waiting for the pool.
  slice_result_[slice] = r;
  return r;
}

hvq::Result hvqCColorSpaceCvt::I420ToRgb(uint8_t* const dst[3], const int32_t dst_stride[3],
                                         int width, int rows, uint32_t format,
                                         uint8_t* const src[3], const int32_t src_stride[3]) {
  if (format == RGBP) {
    // The three RGBP planes share stride 0, so one target stride is passed.
    kernels_.I420ToPlanarRgb[RangeSelector](dst[0], dst[1], dst[2], dst_stride[0], src[0], src[1],
                                            src[2], width, rows, src_stride[0], src_stride[1]);
    return 0;
  }
  // The index is the even start of a limited and full pair, so adding RangeSelector picks the
  // range. RGBX32 is third in the order and gives 4, which puts its full-range form at 5.
  const int index = I420ToPackedIndex(format);
  if (index < 0) return 0xfb2affffu;
  kernels_.I420ToPacked[index + RangeSelector](dst[0], dst_stride[0], src[0], src[1], src[2],
                                               width, rows, src_stride[0], src_stride[1]);
  return 0;
}

// The order of the tests matters: a target of I420 is handled first, so a copy from I420 to I420
// goes through YuvToI420. A pair that no test accepts ends in the error at the bottom.
hvq::Result hvqCColorSpaceCvt::Step(const SliceRecord& from, const SliceRecord& to) {
  const uint32_t f = from.format, t = to.format;
  const int w = from.width, rows = from.rows, rm = RangeSelector;
  if (IsYuv(f) && t == I420) return YuvToI420(from, to);
  if (IsRgb(f) && t == I420) {
    if (f == RGBP) {
      kernels_.PlanarRgbToI420[rm](from.plane[0], from.plane[1], from.plane[2], from.stride[0],
                                   to.plane[0], to.plane[1], to.plane[2], w, rows, to.stride[0],
                                   to.stride[1]);
    } else {
      kernels_.PackedToI420[PackedToI420Index(f) + rm](from.plane[0], from.stride[0],
                                                          to.plane[0], to.plane[1], to.plane[2],
                                                          w, rows, to.stride[0], to.stride[1]);
    }
    return 0;
  }
  if (IsRgb(f) && t == I444) {
    // The I444 table covers the four 4-byte formats. RGB24 to I444 passes the planning and is
    // refused here, before an index of -1 could be used.
    if (!IsRgb32(f)) return 0xfaa8ffffu;
    kernels_.PackedToI444[PackedToI444Index(f) + rm](from.plane[0], from.stride[0],
                                                        to.plane[0], to.plane[1], to.plane[2],
                                                        w, rows, to.stride[0], to.stride[1]);
    return 0;
  }
  if (f == I420 && IsRgb(t)) {
    return I420ToRgb(to.plane, to.stride, w, rows, t, from.plane, from.stride);
  }
  if (f == I420 && IsYuv(t)) return I420ToYuv(from, to);
  if (f == I444 && IsRgb(t) && t != RGBP) {
    kernels_.I444ToPacked[I420ToPackedIndex(t) + rm](to.plane[0], to.stride[0], from.plane[0],
                                                        from.plane[1], from.plane[2], w, rows,
                                                        from.stride[0], from.stride[1]);
    return 0;
  }
  if (f == I444 && t == I444) {
    CopyThreePlanes(from, to);
    return 0;
  }
  if (IsRgb(f) && t == RGBP) {
    uint8_t* const* d = to.plane;
    switch (f) {
      case BGR24:
        kernels_.PackedToPlanarRgb[0](d[0], d[1], d[2], to.stride[0], from.plane[0], from.stride[0], w, rows);
        return 0;
      case RGB24:
        kernels_.PackedToPlanarRgb[1](d[0], d[1], d[2], to.stride[0], from.plane[0], from.stride[0], w, rows);
        return 0;
      case BGRX32:
        // The kernel sends bytes 0, 1 and 2 to its first, second and third target. BGRX32 starts
        // with blue, so the targets are passed in reverse to keep red in plane 0.
        kernels_.PackedToPlanarRgb32(d[2], d[1], d[0], to.stride[0], from.plane[0], from.stride[0], w, rows);
        return 0;
      case RGBX32:
        kernels_.PackedToPlanarRgb32(d[0], d[1], d[2], to.stride[0], from.plane[0], from.stride[0], w, rows);
        return 0;
      case RGBP:
        CopyThreePlanes(from, to);
        return 0;
      default:
        // The 16-bit formats and those with the unused byte in front have no kernel towards RGBP.
        return 0xfad1ffffu;
    }
  }
  // First half of the path from RGBP to I444.
  if (f == RGBP && t == RGBX32) {
    kernels_.PlanarRgbToRgba(from.plane[0], from.plane[1], from.plane[2], from.stride[0],
                             to.plane[0], to.stride[0], w, rows);
    return 0;
  }
  if ((f == NV12 || f == NV21) && t == RGBP) {
    // The four entries are NV12 limited, NV12 full, NV21 limited and NV21 full.
    const SemiToRgbpFn fn = f == NV12 ? kernels_.SemiPlanarToPlanarRgb[rm] : kernels_.SemiPlanarToPlanarRgb[2 + rm];
    fn(to.plane[0], to.plane[1], to.plane[2], to.stride[0], from.plane[0], from.plane[1], w,
       rows, from.stride[0], from.stride[1]);
    return 0;
  }
  return 0xfb2affffu;
}

hvq::Result hvqCColorSpaceCvt::YuvToI420(const SliceRecord& from, const SliceRecord& to) {
  const int w = from.width, rows = from.rows;
  const uint32_t f = from.format;
  const int packed = Packed422Index(f);
  if (packed >= 0) {
    kernels_.YuvPackedToI420[packed](from.plane[0], from.stride[0], to.plane[0], to.plane[1],
                                     to.plane[2], w, rows, to.stride[0], to.stride[1]);
    return 0;
  }
  switch (f) {
    case I420:
      Copy420(from, to, false);
      return 0;
    case YV12:
      Copy420(from, to, true);
      return 0;
    case I444:
      CopyPlane(to.plane[0], to.stride[0], from.plane[0], from.stride[0], w, rows);
      for (int p = 1; p < 3; ++p) {
        // Width and rows are those of the halved chroma, not of the I444 source.
        kernels_.Downscale2to1(from.plane[p], from.stride[1], to.plane[p], to.stride[1], w / 2,
                               rows / 2);
      }
      return 0;
    case NV12:
    case NV21: {
      CopyPlane(to.plane[0], to.stride[0], from.plane[0], from.stride[0], w, rows);
      const uint8_t* c = from.plane[1];
      const bool nv12 = f == NV12;
      // The outputs stay U then V, and the input pointers choose the byte order: NV21 stores V
      // first, so its U is read from c + 1. The final 0 selects splitting.
      kernels_.SplitChroma[nv12 ? 0 : 1](to.plane[1], to.plane[2], nv12 ? c : c + 1,
                                         nv12 ? c + 1 : c, w / 2, rows / 2, to.stride[1],
                                         from.stride[1], 0);
      return 0;
    }
    default:
      return 0xf967ffffu;
  }
}

hvq::Result hvqCColorSpaceCvt::I420ToYuv(const SliceRecord& from, const SliceRecord& to) {
  const int w = from.width, rows = from.rows;
  const uint32_t t = to.format;
  const int packed = Packed422Index(t);
  if (packed >= 0) {
    kernels_.I420ToYuvPacked[packed](to.plane[0], to.stride[0], from.plane[0], from.plane[1],
                                     from.plane[2], w, rows, from.stride[0], from.stride[1]);
    return 0;
  }
  switch (t) {
    case I420:
      Copy420(from, to, false);
      return 0;
    case YV12:
      Copy420(from, to, true);
      return 0;
    case NV12:
    case NV21: {
      CopyPlane(to.plane[0], to.stride[0], from.plane[0], from.stride[0], w, rows);
      uint8_t* c = to.plane[1];
      const bool nv12 = t == NV12;
      // The reverse of the split in YuvToI420: the swapped output pointers place U at c + 1 for
      // NV21, and the final 1 selects joining.
      kernels_.MergeChroma[nv12 ? 0 : 1](nv12 ? c : c + 1, nv12 ? c + 1 : c, from.plane[1],
                                         from.plane[2], w / 2, rows / 2, to.stride[1],
                                         from.stride[1], 1);
      return 0;
    }
    case XYUV:
      for (int i = 0; i < rows; ++i) {
        uint8_t* d = to.plane[0] + static_cast<ptrdiff_t>(i) * to.stride[0];
        const uint8_t* y = from.plane[0] + static_cast<ptrdiff_t>(i) * from.stride[0];
        const uint8_t* u = from.plane[1] + static_cast<ptrdiff_t>(i / 2) * from.stride[1];
        const uint8_t* v = from.plane[2] + static_cast<ptrdiff_t>(i / 2) * from.stride[1];
        for (int x = 0; x < w; ++x) {
          // Bytes are 0, Y, U, V, with each chroma sample repeated over a 2 by 2 block: pixel 5 of
          // row 3 takes sample 2 of chroma row 1. This holds within a slice because slices start
          // on even rows.
          d[4 * x] = 0, d[4 * x + 1] = y[x], d[4 * x + 2] = u[x / 2], d[4 * x + 3] = v[x / 2];
        }
      }
      return 0;
    default:
      return 0xf93effffu;
  }
}

}  // namespace ns_vpp

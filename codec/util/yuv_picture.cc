/*
 * Manages 8-bit 4:2:0 pictures whose planes sit inside a bordered buffer, and the plain records
 * that describe pictures in many pixel formats. ComputeGeometry fixes strides and plane offsets
 * for a size, and everything that carves planes out of a pool buffer uses it, which lets a
 * record's buffer start be computed back from its luma plane. Border routines fill the samples
 * around a picture once its content is written. The picture and record copies check format, size
 * and planes, then share one plane copier that leaves borders alone.
 */
#include "codec/util/yuv_picture.h"

#include <cstring>
#include <new>

#include "codec/util/buffer_pool.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x4000

namespace ns_util {
namespace {

bool ValidSide(int v) { return v >= 1 && v <= kMaxPictureSide; }

}  // namespace

// Repeats each row's first and last sample outwards, for rows first to end - 1 only, so a band of
// rows can be extended on its own. The stride must cover width + 2 * hborder, or the right border
// of one row would run into the next row.
void ExtendSideBordersC(uint8_t* plane, int width, int first, int end, int stride, int hborder) {
  if (width <= 0) return;
  for (int y = first; y < end; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    std::memset(row - hborder, row[0], static_cast<size_t>(hborder));
    std::memset(row + width, row[width - 1], static_cast<size_t>(hborder));
  }
}

// Copies the first and last rows outwards together with their side borders, which is how the
// corners get filled. The side borders of those two rows must therefore be complete before this
// runs.
void ExtendTopBottomBordersC(uint8_t* plane, int width, int height, int stride, int hborder, int vborder) {
  if (width <= 0 || height <= 0) return;
  const size_t full = static_cast<size_t>(width + 2 * hborder);
  const uint8_t* last = plane + static_cast<ptrdiff_t>(height - 1) * stride - hborder;
  for (int i = 1; i <= vborder; ++i) {
    // The cast only drops the const of the source pointer; the plane itself is writable, and the
    // source row is never written.
    std::memcpy(const_cast<uint8_t*>(last) + static_cast<ptrdiff_t>(i) * stride, last, full);
  }
  const uint8_t* first = plane - hborder;
  for (int i = 1; i <= vborder; ++i) {
    std::memcpy(const_cast<uint8_t*>(first) - static_cast<ptrdiff_t>(i) * stride, first, full);
  }
}

void ExtendBordersC(uint8_t* plane, int width, int height, int stride, int hborder,
                    int vborder) {
  if (width <= 0 || height <= 0) return;
  // Sides first: the rows copied next take their corner samples from them.
  ExtendSideBordersC(plane, width, 0, height, stride, hborder);
  ExtendTopBottomBordersC(plane, width, height, stride, hborder, vborder);
}

// Lays out one buffer as luma, then U, then V, each plane with its own border. For 1920x1080 the
// luma stride is 1984, the padded height 1152, the luma size 2285568 and the whole buffer 3428352
// bytes. A side outside the valid range returns false and leaves *g unwritten.
bool ComputeGeometry(int width, int height, PictureGeometry* g) {
  if (!ValidSide(width) || !ValidSide(height)) return false;
  // The 95 is 64 for a 32-sample border on both sides plus 31 to round up to a multiple of 32.
  g->luma_stride = (width + 95) & ~31;
  g->padded_height = (height + 95) & ~31;
  g->luma_size = int64_t{g->luma_stride} * g->padded_height;
  // Equals half the luma stride, 992 for a width of 1920, which leaves room for 16 border samples
  // on each side.
  g->chroma_stride = (width + 95) / 32 * 16;
  g->buffer_size = g->luma_size * 3 / 2;
  // Skips 32 border rows and 32 border samples: 63520 for a stride of 1984.
  g->y_offset = int64_t{32} * g->luma_stride + 32;
  g->u_offset = g->luma_size + int64_t{16} * g->chroma_stride + 16;
  // Each chroma plane takes a quarter of the luma size, so V lies at the same place inside its
  // plane as U does.
  g->v_offset = g->u_offset + g->luma_size / 4;
  return true;
}

hvqCYuvPicBase::hvqCYuvPicBase() { hvqCYuvPicBase::Init(); }

void hvqCYuvPicBase::Init() {
  // The portable routines are the default, so the pointers are valid on any CPU. The SSE2 ones are
  // built for borders of 32 (luma) and 16 (chroma) and hand other sizes to the portable code.
  chroma_border_ = ExtendBordersC;
  luma_border_ = ExtendBordersC;
#if defined(__x86_64__)
  if (CpuFlags() & kCpuSse2) {
    chroma_border_ = ExtendBordersChromaSse2;
    luma_border_ = ExtendBordersLumaSse2;
  }
#endif
  // Resets the picture's fields but not the border routines chosen above.
  ClearBase();
}

void hvqCYuvPicBase::ClearBase() {
  allocator_ = nullptr;
  y_ = u_ = v_ = nullptr;
  buffer_ = nullptr;
  buffer_size_ = 0;
  width_ = height_ = 0;
  crop_x_ = crop_y_ = crop_width_ = crop_height_ = 0;
  luma_stride_ = chroma_stride_ = 0;
  luma_size_ = 0;
  format_ = I420;
  flags_ = 0;
}

int IsWrappableRecord(const hvqPictureRecord& r) {
  return r.plane[0] != nullptr && r.plane[1] != nullptr && r.plane[2] != nullptr &&
                 r.width <= r.regionWidth && r.height <= r.regionHeight &&
                 r.regionX < r.regionWidth && r.regionY < r.regionHeight
             ? 1
             : 0;
}

// Wraps planes that belong to the caller. No allocator or buffer is recorded, so the destructor
// releases nothing and the caller's memory must outlive the picture. A refused record leaves a
// cleared object without planes.
hvqCYuvPicBase::hvqCYuvPicBase(const hvqPictureRecord& r, hvq::Result* status) {
  hvqCYuvPicBase::Init();
  if (!IsWrappableRecord(r)) {
    *status = 0xffa5ffc0u;
    return;
  }
  y_ = r.plane[0];
  u_ = r.plane[1];
  v_ = r.plane[2];
  format_ = r.format;
  width_ = r.width;
  height_ = r.height;
  crop_x_ = r.regionX;
  crop_y_ = r.regionY;
  crop_width_ = r.regionWidth;
  crop_height_ = r.regionHeight;
  luma_stride_ = r.stride[0];
  // One stride serves both chroma planes, so the record's U and V rows must be spaced alike.
  chroma_stride_ = r.stride[1];
  // Widening the first term makes the whole sum 64-bit.
  buffer_size_ = int64_t{r.planeSize[0]} + r.planeSize[1] + r.planeSize[2];
  flags_ |= kLocked;
  *status = 0;
}

hvqCYuvPicBase::hvqCYuvPicBase(hvqCAllocator* allocator, int width, int height, int bit_depth,
                               uint32_t format, int border, hvq::Result* status) {
  hvqCYuvPicBase::Init();
  PictureGeometry g;
  if (bit_depth != 8 || format != I420 || border != kPictureBorder) {
    *status = 0xff95ffc0u;
    return;
  }
  if (!ComputeGeometry(width, height, &g)) {
    *status = HVQ_FAIL(hvq::kNullValue);
    return;
  }
  width_ = width;
  height_ = height;
  crop_width_ = width;
  crop_height_ = height;
  luma_stride_ = g.luma_stride;
  chroma_stride_ = g.chroma_stride;
  luma_size_ = g.luma_size;
  buffer_size_ = g.buffer_size;
  // Without an allocator the picture keeps its sizes and strides but has no planes, and this still
  // counts as success.
  if (allocator != nullptr) {
    allocator_ = allocator;
    // If this fails, buffer_ stays null and the destructor has nothing to release.
    buffer_ = reinterpret_cast<uint8_t*>(allocator->Alloc(static_cast<int>(buffer_size_)));
    if (buffer_ == nullptr) {
      *status = 0xff7cffc0u;
      return;
    }
    SetPlanesFromBuffer();
  }
  *status = 0;
}

hvqCYuvPicBase::~hvqCYuvPicBase() {
  // The pool is reached through the allocator here, so both must still exist when the picture is
  // destroyed.
  if (allocator_ != nullptr && buffer_ != nullptr && !IsLocked() && allocator_->pool()) {
    allocator_->pool()->Release(reinterpret_cast<uintptr_t>(buffer_));
    buffer_ = nullptr;
    allocator_ = nullptr;
  }
  y_ = u_ = v_ = nullptr;
}

void hvqCYuvPicBase::SetPlanesFromBuffer() {
  PictureGeometry g;
  // The offsets are recomputed from width_ and height_, so these must still be the values the
  // buffer was sized for.
  if (buffer_ == nullptr || !ComputeGeometry(width_, height_, &g)) {
    y_ = u_ = v_ = nullptr;
    return;
  }
  y_ = buffer_ + g.y_offset;
  u_ = buffer_ + g.u_offset;
  v_ = buffer_ + g.v_offset;
}

hvq::Result hvqCYuvPicBase::AllocBuffer() {
  if (allocator_ == nullptr) return 0xfdceffbfu;
  // Uses the size worked out at construction and overwrites buffer_, so a buffer already held has
  // to be released first.
  buffer_ = reinterpret_cast<uint8_t*>(allocator_->Alloc(static_cast<int>(buffer_size_)));
  if (buffer_ == nullptr) return 0xfdcaffefu;
  SetPlanesFromBuffer();
  return 0;
}

hvq::Result hvqCYuvPicBase::ReleaseBuffer() {
  // The lock is tested first, so a locked picture gets this error even when it holds no buffer.
  if (IsLocked()) return 0xfdbefff4u;
  if (allocator_ == nullptr) return 0xfdbbffbfu;
  // Having nothing to release is a success, so a second call returns 0 without reaching the pool.
  if (buffer_ == nullptr) return 0;
  if (allocator_->pool()) allocator_->pool()->Release(reinterpret_cast<uintptr_t>(buffer_));
  buffer_ = nullptr;
  y_ = u_ = v_ = nullptr;
  return 0;
}

hvq::Result hvqCYuvPicBase::ReleaseBufferTwice() {
  if (IsLocked()) return 0xfdaafff4u;
  if (allocator_ == nullptr) return 0xfda7ffbfu;
  if (buffer_ == nullptr) return 0;
  if (hvqIBufferCallBack* pool = allocator_->pool()) {
    pool->Release(reinterpret_cast<uintptr_t>(buffer_));
    pool->Release(reinterpret_cast<uintptr_t>(buffer_));  // refused by the native pool
  }
  buffer_ = nullptr;
  y_ = u_ = v_ = nullptr;
  return 0;
}

hvq::Result hvqCYuvPicBase::AddRefBuffer() {
  if (IsLocked()) return 0xfd95fff4u;
  if (allocator_ == nullptr || buffer_ == nullptr) return 0xfd92ffbfu;
  if (allocator_->pool() == nullptr) return 0xfef3ffbfu;
  // With a pool of the allocator's own no reference is taken, yet the call succeeds; only a pool
  // from elsewhere gets the AddRef.
  if (allocator_->owns_pool()) return 0;
  return allocator_->pool()->AddRef(reinterpret_cast<uintptr_t>(buffer_));
}

hvqCYuvPicBase* NewYuvPicBase() { return new (std::nothrow) hvqCYuvPicBase(); }

hvqCYuvPicBase* NewAllocatedYuvPicBase(hvqCAllocator* allocator, int width, int height,
                                       int bit_depth, uint32_t format, int border) {
  hvq::Result status = 0;
  auto* p = new (std::nothrow)
      hvqCYuvPicBase(allocator, width, height, bit_depth, format, border, &status);
  // A constructor cannot return an error, so it reports through status, and a half-built picture
  // is deleted here. Null therefore means either no memory or refused parameters.
  if (p != nullptr && hvq::Failed(status)) {
    delete p;
    return nullptr;
  }
  return p;
}

hvqCYuvPicBase* NewWrappedYuvPicBase(const hvqPictureRecord& record) {
  hvq::Result status = 0;
  auto* p = new (std::nothrow) hvqCYuvPicBase(record, &status);
  if (p != nullptr && hvq::Failed(status)) {
    delete p;
    return nullptr;
  }
  return p;
}

hvq::Result PadBorders(hvqCYuvPicBase* p) {
  if (p == nullptr || p->y() == nullptr || p->u() == nullptr || p->v() == nullptr) {
    return 0xfeb8ffbfu;
  }
  // The 32 and 16 are the borders ComputeGeometry reserves. A picture wrapped around a caller's
  // record needs the same room around its planes, because these calls write there.
  p->luma_border()(p->y(), p->width(), p->height(), p->luma_stride(), 32, 32);
  p->chroma_border()(p->u(), p->width() / 2, p->height() / 2, p->chroma_stride(), 16, 16);
  p->chroma_border()(p->v(), p->width() / 2, p->height() / 2, p->chroma_stride(), 16, 16);
  // Set only after all three planes are done, so the flag never marks a partly extended picture.
  p->set_flags(p->flags() | hvqCYuvPicBase::kBordersExtended);
  return 0;
}

void FillPlaneBorder(int stride, uint8_t* plane, int width, int height, int right, int bottom,
                     int chroma) {
  // In 8-bit YUV 128 is the neutral chroma value, so together with luma 0 it gives black rather
  // than a tint.
  const uint8_t value = chroma ? 128 : 0;
  for (int i = 0; i < bottom; ++i) {
    std::memset(plane + static_cast<ptrdiff_t>(height + i) * stride, value,
                static_cast<size_t>(width));
  }
  if (right > 0) {
    // Runs over the bottom rows too, because the loop above filled them only as far as width; this
    // pass adds the corner.
    for (int i = 0; i < height + bottom; ++i) {
      std::memset(plane + static_cast<ptrdiff_t>(i) * stride + width, value,
                  static_cast<size_t>(right));
    }
  }
}

void FillBordersBlack(hvqCYuvPicBase* p, int right, int bottom) {
  if (p == nullptr || p->y() == nullptr) return;
  FillPlaneBorder(p->luma_stride(), p->y(), p->width(), p->height(), right, bottom, 0);
  // Chroma has half the luma resolution, so the border sizes are halved as well, rounding down: 5
  // luma columns give 2 chroma columns.
  FillPlaneBorder(p->chroma_stride(), p->u(), p->width() / 2, p->height() / 2, right / 2,
                  bottom / 2, 1);
  FillPlaneBorder(p->chroma_stride(), p->v(), p->width() / 2, p->height() / 2, right / 2,
                  bottom / 2, 1);
  p->set_flags(p->flags() | hvqCYuvPicBase::kBordersBlack);
}

void ExtendRightBottom(int rows, uint8_t* plane, int width, int stride, int right, int bottom) {
  if (rows <= 0 || width <= 0) return;
  // The right side comes first, since the rows copied below take width + right samples and so
  // carry the extended ones into the corner.
  if (right != 0) {
    for (int i = 0; i < rows; ++i) {
      uint8_t* row = plane + static_cast<ptrdiff_t>(i) * stride;
      std::memset(row + width, row[width - 1], static_cast<size_t>(right));
    }
  }
  const uint8_t* last = plane + static_cast<ptrdiff_t>(rows - 1) * stride;
  for (int i = 1; i <= bottom; ++i) {
    std::memcpy(plane + static_cast<ptrdiff_t>(rows - 1 + i) * stride, last,
                static_cast<size_t>(width + right));
  }
}

// Copies row by row because the two sides may have different strides. Chroma sizes round down, so
// a height of 1081 copies 540 chroma rows.
void CopyPlanes420(uint8_t* dy, uint8_t* du, uint8_t* dv, int dstride, int dcstride,
                   const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sstride,
                   int scstride, int width, int height) {
  for (int i = 0; i < height; ++i) {
    std::memcpy(dy + static_cast<ptrdiff_t>(i) * dstride, sy + static_cast<ptrdiff_t>(i) * sstride,
                static_cast<size_t>(width));
  }
  for (int i = 0; i < height / 2; ++i) {
    std::memcpy(du + static_cast<ptrdiff_t>(i) * dcstride,
                su + static_cast<ptrdiff_t>(i) * scstride, static_cast<size_t>(width / 2));
  }
  for (int i = 0; i < height / 2; ++i) {
    std::memcpy(dv + static_cast<ptrdiff_t>(i) * dcstride,
                sv + static_cast<ptrdiff_t>(i) * scstride, static_cast<size_t>(width / 2));
  }
}

namespace {
bool HasPlanes(const hvqCYuvPicBase& p) { return p.y() && p.u() && p.v(); }
bool HasPlanes(const hvqPictureRecord& r) { return r.plane[0] && r.plane[1] && r.plane[2]; }
}  // namespace

// The target may be larger than the source: the copy starts at the top left, and samples beyond
// the source size keep their values, as do the target's borders, crop fields and flags.
hvq::Result CopyPicture(const hvqCYuvPicBase& src, hvqCYuvPicBase* dst) {
  if (src.format() != I420) return 0xfee2ffbbu;
  if (dst->width() < src.width() || dst->height() < src.height()) return 0xfedfffbdu;
  if (!HasPlanes(src) || !HasPlanes(*dst)) return HVQ_FAIL(hvq::kNullArg);
  CopyPlanes420(dst->y(), dst->u(), dst->v(), dst->luma_stride(), dst->chroma_stride(), src.y(),
                src.u(), src.v(), src.luma_stride(), src.chroma_stride(), src.width(),
                src.height());
  return 0;
}

hvq::Result CopyPictureToRecord(hvqPictureRecord* dst, const hvqCYuvPicBase& src) {
  if (dst->format != I420) return 0xfed6ffbbu;
  if (dst->width < src.width() || dst->height < src.height()) return 0xfed3ffbdu;
  if (!HasPlanes(src) || !HasPlanes(*dst)) return HVQ_FAIL(hvq::kNullArg);
  CopyPlanes420(dst->plane[0], dst->plane[1], dst->plane[2], dst->stride[0], dst->stride[1],
                src.y(), src.u(), src.v(), src.luma_stride(), src.chroma_stride(), src.width(),
                src.height());
  return 0;
}

hvq::Result CopyRecordToPicture(const hvqPictureRecord& src, hvqCYuvPicBase* dst) {
  if (src.format != I420) return 0xfeeeffbbu;
  if (dst->width() < src.width || dst->height() < src.height) return 0xfeebffbdu;
  if (!HasPlanes(src) || !HasPlanes(*dst)) return HVQ_FAIL(hvq::kNullArg);
  CopyPlanes420(dst->y(), dst->u(), dst->v(), dst->luma_stride(), dst->chroma_stride(),
                src.plane[0], src.plane[1], src.plane[2], src.stride[0], src.stride[1],
                src.width, src.height);
  return 0;
}

// Sizes are compared and copied by region, not by width and height. The copy begins at the plane
// pointers and adds no regionX or regionY, so a record with an offset region goes through
// CropRecord first.
hvq::Result CopyYuvPicture(const hvqPictureRecord& src, hvqPictureRecord* dst) {
  if (src.format != I420 || dst->format != I420) return 0xfe58ffbbu;
  if (dst->regionWidth < src.regionWidth || dst->regionHeight < src.regionHeight) {
    return 0xfe55ffbdu;
  }
  if (!HasPlanes(src) || !HasPlanes(*dst)) return HVQ_FAIL(hvq::kNullArg);
  CopyPlanes420(dst->plane[0], dst->plane[1], dst->plane[2], dst->stride[0], dst->stride[1],
                src.plane[0], src.plane[1], src.plane[2], src.stride[0], src.stride[1],
                src.regionWidth, src.regionHeight);
  return 0;
}

// The record borrows the picture's planes, so it is valid only as long as the picture keeps its
// buffer.
void PictureToRecord(hvqPictureRecord* out, const hvqCYuvPicBase& p) {
  out->plane[0] = p.y();
  out->plane[1] = p.u();
  out->plane[2] = p.v();
  // The buffer is one and a half luma planes, so two thirds is luma and a sixth is each chroma
  // plane: 3428352 splits into 2285568 and twice 571392.
  out->planeSize[0] = static_cast<int32_t>(p.buffer_size() * 2 / 3);
  out->planeSize[1] = static_cast<int32_t>(p.buffer_size() / 6);
  out->planeSize[2] = static_cast<int32_t>(p.buffer_size() / 6);
  out->format = p.format();
  out->width = p.width();
  out->height = p.height();
  out->regionX = p.crop_x();
  out->regionY = p.crop_y();
  out->regionWidth = p.crop_width();
  out->regionHeight = p.crop_height();
  out->stride[0] = p.luma_stride();
  out->stride[1] = p.chroma_stride();
  out->stride[2] = p.chroma_stride();
}

void PictureToPaddedRecord(hvqPictureRecord* out, const hvqCYuvPicBase& p) {
  PictureToRecord(out, p);
  if (p.y() != nullptr) {
    // Steps back over 32 rows and 32 samples to the first border sample, which undoes y_offset and
    // gives the start of the buffer.
    out->plane[0] = p.y() - 32 * static_cast<ptrdiff_t>(p.luma_stride()) - 32;
    out->plane[1] = p.u() - 16 * static_cast<ptrdiff_t>(p.chroma_stride()) - 16;
    out->plane[2] = p.v() - 16 * static_cast<ptrdiff_t>(p.chroma_stride()) - 16;
  }
  // The record now spans the border as well, so its width is the whole stride. The height gains
  // just the two borders: 1080 gives 1144, although the buffer has 1152 rows.
  out->width = p.luma_stride();
  out->height = p.height() + 64;
  // The origin moved up and left by 32, so the region moves the other way to keep marking the same
  // samples.
  out->regionX = p.crop_x() + 32;
  out->regionY = p.crop_y() + 32;
}

hvq::Result AllocRecordLikePicture(const hvqCYuvPicBase& p, hvqPictureRecord* out) {
  PictureToRecord(out, p);
  // The picture's own planes are cleared at once. If a later step fails, the record must not still
  // point at them, or releasing the record would hand back the picture's buffer.
  out->plane[0] = out->plane[1] = out->plane[2] = nullptr;
  PictureGeometry g;
  // A pool is required up front because ReleaseRecordLikePicture gives the buffer back through it.
  if (p.allocator() == nullptr || p.allocator()->pool() == nullptr ||
      !ComputeGeometry(p.width(), p.height(), &g)) {
    return 0xff04ffefu;
  }
  auto* buffer =
      reinterpret_cast<uint8_t*>(p.allocator()->Alloc(static_cast<int>(p.buffer_size())));
  if (buffer == nullptr) return 0xff04ffefu;
  out->plane[0] = buffer + g.y_offset;
  out->plane[1] = buffer + g.u_offset;
  out->plane[2] = buffer + g.v_offset;
  return 0;
}

hvq::Result ReleaseRecordLikePicture(const hvqCYuvPicBase& p, const hvqPictureRecord& record) {
  if (p.allocator() == nullptr) return 0xfef8ffbfu;
  if (record.plane[0] == nullptr || p.allocator()->pool() == nullptr) return 0;
  // Gets the buffer's start back from the luma plane: 32 * (1984 + 1) = 63520, the y_offset added
  // on allocation. The record's plane[0] must be unchanged since then; a cropped record would give
  // a wrong address.
  uint8_t* start = record.plane[0] - 32 * (static_cast<ptrdiff_t>(p.luma_stride()) + 1);
  p.allocator()->pool()->Release(reinterpret_cast<uintptr_t>(start));
  return 0;
}

hvq::Result CropRecord(const hvqPictureRecord& src, hvqPictureRecord* out) {
  if (src.format != I420) return 0xfdeaffc0u;
  *out = src;
  // An empty region means no crop, and the result is then a plain copy of the record.
  if (src.regionWidth != 0 && src.regionHeight != 0) {
    // The planes move to the region's first sample, chroma by half: region (6, 4) moves luma by 4
    // rows and 6 samples, U and V by 2 rows and 3 samples.
    if (out->plane[0]) out->plane[0] += static_cast<ptrdiff_t>(src.regionY) * src.stride[0] + src.regionX;
    if (out->plane[1]) {
      out->plane[1] += static_cast<ptrdiff_t>(src.regionY / 2) * src.stride[1] + src.regionX / 2;
    }
    if (out->plane[2]) {
      out->plane[2] += static_cast<ptrdiff_t>(src.regionY / 2) * src.stride[2] + src.regionX / 2;
    }
    out->width = src.regionWidth;
    out->height = src.regionHeight;
    // With the origin back at 0, cropping the result again does not move the planes a second time.
    out->regionX = 0;
    out->regionY = 0;
  }
  return 0;
}

// Describes a tightly packed frame of the record's width, height and format, with no border or row
// padding. Nothing is allocated: the planes point into frame, which the caller keeps. Returns 1
// when the format is known.
int SetRecordLayout(hvqPictureRecord* r, uint8_t* frame) {
  const int w = r->width, h = r->height;
  const int64_t wh = int64_t{w} * h;
  // One plane, with bpp counting bytes: 640x480 at 2 gives a stride of 1280 and a size of 614400.
  auto packed = [&](int bpp) {
    r->plane[0] = frame;
    r->plane[1] = r->plane[2] = nullptr;
    r->planeSize[0] = static_cast<int32_t>(wh * bpp);
    r->planeSize[1] = r->planeSize[2] = 0;
    r->stride[0] = w * bpp;
    r->stride[1] = r->stride[2] = 0;
  };
  switch (r->format) {
    case RGB565: case RGB555: case RGB444: case BGR565:
    case BGR555: case BGR444: case YUY2: case YVYU:
    case UYVY: case YUYV:
      packed(2);
      break;
    case BGR24: case RGB24:
      packed(3);
      break;
    case BGRX32: case XRGB32: case RGBX32: case XBGR32:
      packed(4);
      break;
    case RGBP: case I444:
      for (int i = 0; i < 3; ++i) {
        r->plane[i] = frame + wh * i;
        r->planeSize[i] = static_cast<int32_t>(wh);
        r->stride[i] = w;
      }
      break;
    case I420: case YV12: {
      // Plane 1 is U and plane 2 is V for both formats; only their order in memory differs. At
      // 640x480 the chroma planes start at 307200 and 384000, and YV12 has V at the first.
      const bool yv12 = r->format == YV12;
      r->plane[0] = frame;
      r->plane[yv12 ? 2 : 1] = frame + wh;
      r->plane[yv12 ? 1 : 2] = frame + wh * 5 / 4;
      r->planeSize[0] = static_cast<int32_t>(wh);
      r->planeSize[1] = r->planeSize[2] = static_cast<int32_t>(wh / 4);
      r->stride[0] = w;
      r->stride[1] = r->stride[2] = w / 2;
      break;
    }
    case NV12: case NV21:
      r->plane[0] = frame;
      r->plane[1] = frame + wh;
      // The chroma samples are interleaved, so plane 2 is the same memory one byte on. Both chroma
      // sizes cover that one area and must not be added up. NV21 gets the same pointers, so here
      // plane 1 marks the first byte of a pair.
      r->plane[2] = frame + wh + 1;
      r->planeSize[0] = static_cast<int32_t>(wh);
      r->planeSize[1] = r->planeSize[2] = static_cast<int32_t>(wh / 2);
      r->stride[0] = r->stride[1] = r->stride[2] = w;
      break;
    // An unsupported format leaves the record as it was.
    default:
      return 0;
  }
  r->regionX = r->regionY = 0;
  r->regionWidth = w;
  r->regionHeight = h;
  return 1;
}

hvq::Result ReallocPictureRecord(hvqPictureRecord* r, int width, int height, uint32_t format) {
  if (!ValidSide(width) || !ValidSide(height)) return HVQ_FAIL(hvq::kSize);
  // Both sides are rounded up to 16 for the allocation: 1920x1080 is stored as 1920x1088 and takes
  // 3133440 bytes.
  const int w16 = (width + 15) & ~15;
  const int h16 = (height + 15) & ~15;
  bool allocated = false;
  if (width != r->width || height != r->height) {
    // Frees plane[0], so the record must hold memory from an earlier call here, not planes
    // borrowed from a picture or frame.
    AlignedFree(r->plane[0]);
    r->plane[0] = nullptr;
    // The size is cleared before the allocation, so after a failure the next call with the same
    // size sees a difference and tries again.
    r->width = r->height = 0;
    r->plane[0] = static_cast<uint8_t*>(AlignedCalloc(int64_t{w16} * h16 * 3 / 2, 0, 201));
    allocated = true;
  }
  // A new format alone keeps the memory and only lays out the planes again; the old samples are
  // not converted.
  if (r->plane[0] != nullptr && (format != r->format || allocated)) {
    const int64_t luma = int64_t{w16} * h16;
    r->planeSize[0] = static_cast<int32_t>(luma);
    r->planeSize[1] = r->planeSize[2] = static_cast<int32_t>(luma / 4);
    r->plane[1] = r->plane[0] + luma;
    r->plane[2] = r->plane[1] + luma / 4;
    r->regionX = r->regionY = 0;
    r->width = r->regionWidth = width;
    r->height = r->regionHeight = height;
    r->stride[0] = w16;
    r->stride[1] = r->stride[2] = w16 / 2;
    // NV12 has a single interleaved chroma plane, so its rows are as long as luma rows and the
    // third plane is unused.
    if (format == NV12) {
      r->plane[2] = nullptr;
      r->stride[1] = w16;
      r->stride[2] = 0;
    }
    r->format = format;
  }
  return r->plane[0] != nullptr ? 0 : 0xff14ffefu;
}

void FreePictureRecord(hvqPictureRecord* r) {
  AlignedFree(r->plane[0]);
  r->plane[0] = r->plane[1] = r->plane[2] = nullptr;
  // The zero size makes the next ReallocPictureRecord allocate again, since it accepts no side
  // below 1.
  r->width = r->height = 0;
}

float BytesPerPixel(uint32_t format) {
  switch (format) {
    case 1: case 2: case 3: case 7: case 8: case 12: case 256: case 512: case 768: case 1024:
    case 1792:
      return 2.0f;
    case 4: case 9: case 13: case 1536: case 2816:
      return 3.0f;
    case 5: case 6: case 10: case 11:
      return 4.0f;
    case 1280: case 2048: case 2304: case 2560:
      return 1.5f;
    default:
      // An unlisted value counts as 3 if any of its low four bits is set and as 1 otherwise: 14
      // gives 3, 4096 gives 1.
      return (format & 0xF) != 0 ? 3.0f : 1.0f;
  }
}

// The strings do not simply follow the enumerator names: RGB565 maps to a BGR565 string, while
// BGR24 maps to BGR888. Take each pair from this table, and expect null for a format it lacks.
const char* PixelFormatConfigName(uint32_t format) {
  switch (format) {
    case RGB565: return "VIDEOFMT_BGR565";
    case RGB555: return "VIDEOFMT_BGR555";
    case RGB444: return "VIDEOFMT_BGR444";
    case BGR24: return "VIDEOFMT_BGR888";
    case BGRX32: return "VIDEOFMT_BGRA";
    case XRGB32: return "VIDEOFMT_ARGB";
    case BGR565: return "VIDEOFMT_RGB565";
    case BGR555: return "VIDEOFMT_RGB555";
    case RGB24: return "VIDEOFMT_RGB888";
    case RGBX32: return "VIDEOFMT_RGBA";
    case XBGR32: return "VIDEOFMT_ABGR";
    case BGR444: return "VIDEOFMT_RGBA4444";
    case RGBP: return "VIDEOFMT_RGB_PLANAR";
    case YUY2: return "VIDEOFMT_YUY2";
    case YVYU: return "VIDEOFMT_YVYU";
    case UYVY: return "VIDEOFMT_UYVY";
    case I422: return "VIDEOFMT_I422";
    case I420: return "VIDEOFMT_I420";
    case I444: return "VIDEOFMT_I444";
    case YUYV: return "VIDEOFMT_YUYV";
    case NV12: return "VIDEOFMT_NV12";
    case NV21: return "VIDEOFMT_NV21";
    case YV12: return "VIDEOFMT_YV12";
    default: return nullptr;
  }
}

}  // namespace ns_util

#undef HVQ_SITE_BASE

// Pictures of the codec: the flat picture record hvqPictureRecord through which pictures cross
// the codec's and the video-processing library's interfaces, the pixel-format codes, and
// ns_util::hvqCYuvPicBase, the planar 4:2:0 picture whose buffer comes from a buffer pool and
// carries a border of replicated samples around each plane so that motion compensation may
// read outside the picture.
//
// Buffer geometry of a codec picture of width w and height h (8 bits, format 1280, border 32):
// luma stride S = (w + 95) & ~31, padded height H = (h + 95) & ~31, luma plane L = S * H,
// chroma stride S / 2, buffer L * 3 / 2; Y = buffer + 32 S + 32, U = buffer + L + 16 S/2 + 16,
// V = U + L / 4. Sizes are computed in 64 bits and pictures are at most kMaxPictureSide samples
// a side.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_util {
class hvqCAllocator;
}

// Pixel-format codes. A code with any of the bits 0xf00 is a YUV-family code, one with any of
// the bits 0x00f an RGB-family code. Byte orders are in memory order; 16-bit RGB words are
// little-endian. X is a byte that conversions into the format write as 0 (255 from RGBP into
// RGBX32). The configuration files name the codes by other texts ("VIDEOFMT_BGR565" is code 1;
// ns_util::PixelFormatConfigName).
enum hvqPixelFormat : uint32_t {
  RGB565 = 1,    // R in bits 11-15, G in 5-10, B in 0-4
  RGB555 = 2,    // R in bits 10-14, G in 5-9, B in 0-4, bit 15 zero
  RGB444 = 3,    // R in bits 8-11, G in 4-7, B in 0-3, bits 12-15 zero
  BGR24 = 4,     // bytes B, G, R
  BGRX32 = 5,    // bytes B, G, R, X
  XRGB32 = 6,    // bytes X, R, G, B
  BGR565 = 7,    // B in bits 11-15, G in 5-10, R in 0-4
  BGR555 = 8,    // B in bits 10-14, G in 5-9, R in 0-4, bit 15 zero
  RGB24 = 9,     // bytes R, G, B
  RGBX32 = 10,   // bytes R, G, B, X
  XBGR32 = 11,   // bytes X, B, G, R
  BGR444 = 12,   // B in bits 8-11, G in 4-7, R in 0-3, bits 12-15 zero
  RGBP = 13,     // three planes R, G, B sharing the stride of plane 0
  YUY2 = 256,    // 4:2:2 packed, Y0 U Y1 V
  YVYU = 512,    // Y0 V Y1 U
  UYVY = 768,    // U Y0 V Y1
  I422 = 1024,   // planar 4:2:2 (no conversion serves it)
  I420 = 1280,   // planes Y, U, V; chroma halved both ways
  I444 = 1536,   // planes Y, U, V of full size
  YUYV = 1792,   // the layout of YUY2
  NV12 = 2048,   // Y, then interleaved U,V pairs at half width and height
  NV21 = 2304,   // as NV12 with V first
  YV12 = 2560,   // as I420 with plane 1 V and plane 2 U
  OVERLAY = 2816,  // the overlay picture of blending
  XYUV = 3072,   // 4:4:4 packed, bytes X, Y, U, V
};

// The codec's one picture record: the decoder's output pictures, the encoder's input pictures,
// the codec's own YUV pictures and the video processing library's pictures. Pointers are
// pointer-sized; the other fields are 32-bit except bitDepth. Wherever a record crosses a
// process or file boundary it is written field by field.
struct hvqPictureRecord {
  uint8_t* plane[3];
  int32_t planeSize[3];  // |stride| times rows as the producer computed them; no method reads them
  int32_t width;
  int32_t height;
  // The rectangle a method reads (source) or writes (target), in pixels of plane 0; a producer
  // without one fills 0, 0, width, height.
  int32_t regionX;
  int32_t regionY;
  int32_t regionWidth;
  int32_t regionHeight;
  int32_t stride[3];  // signed: a bottom-up picture has negative strides
  uint8_t bitDepth;   // 8 throughout; left untouched by the picture operations
  uint32_t format;
  void* paramBlock;  // method-specific parameter block (decoder: picture side information)
  int32_t paramBlockSize;
};
// The video processing library's name of the same record.
using hvqVppPicture = hvqPictureRecord;
// The encoder's name of it: its parameter-block pointer carries the hvqRegionInfo record and
// the size word the trailing word (16).
using hvqVideoPicture = hvqPictureRecord;

namespace ns_util {

constexpr int kMaxPictureSide = 8192;  // level 6.2 sizes
constexpr int kPictureBorder = 32;

// (plane, width, height, stride, horizontal border, vertical border)
using BorderRoutine = void (*)(uint8_t* plane, int width, int height, int stride, int hborder,
                               int vborder);

// The portable border routine: replicates the edge samples into the borders.
void ExtendBordersC(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
#if defined(__x86_64__)
// The same with 16-byte moves, for a border of 32 (luma) or 16 (chroma) samples on every side;
// given other borders they call ExtendBordersC. Any width, stride and alignment; identical
// results. Pictures take them when the CPU feature word has SSE2.
void ExtendBordersLumaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
void ExtendBordersChromaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
#endif

// A border routine in two steps, for an owner that extends a plane while its rows become final:
// the left and right borders of rows first..end - 1, and, once every row has them, the rows
// above and below the picture. Together (sides of every row, then the rows above and below) they
// write exactly what the border routine of the same borders writes.
using SideBorderRoutine = void (*)(uint8_t* plane, int width, int first, int end, int stride, int hborder);
using TopBottomBorderRoutine = void (*)(uint8_t* plane, int width, int height, int stride, int hborder,
                                        int vborder);
void ExtendSideBordersC(uint8_t* plane, int width, int first, int end, int stride, int hborder);
void ExtendTopBottomBordersC(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
#if defined(__x86_64__)
// Their 16-byte forms for a border of 32 or 16 (other borders go to the portable ones).
void ExtendSideBordersLumaSse2(uint8_t* plane, int width, int first, int end, int stride, int hborder);
void ExtendSideBordersChromaSse2(uint8_t* plane, int width, int first, int end, int stride, int hborder);
void ExtendTopBottomBordersLumaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
void ExtendTopBottomBordersChromaSse2(uint8_t* plane, int width, int height, int stride, int hborder, int vborder);
#endif

struct PictureGeometry {
  int luma_stride;
  int padded_height;
  int64_t luma_size;
  int chroma_stride;
  int64_t buffer_size;
  int64_t y_offset;
  int64_t u_offset;
  int64_t v_offset;
};
// False for sizes outside 1..kMaxPictureSide.
bool ComputeGeometry(int width, int height, PictureGeometry* g);

class hvqCYuvPicBase {
 public:
  enum Flags : uint32_t { kBordersExtended = 0x1, kBordersBlack = 0x2, kLocked = 0x4 };

  hvqCYuvPicBase();
  // Wraps the planes of a record (the picture is locked: it never releases them).
  hvqCYuvPicBase(const hvqPictureRecord& record, hvq::Result* status);
  // A picture of the given size; with an allocator it takes its buffer from it.
  hvqCYuvPicBase(hvqCAllocator* allocator, int width, int height, int bit_depth, uint32_t format,
                 int border, hvq::Result* status);
  virtual ~hvqCYuvPicBase();
  hvqCYuvPicBase(const hvqCYuvPicBase&) = delete;
  hvqCYuvPicBase& operator=(const hvqCYuvPicBase&) = delete;

  // Border routines per the CPU feature word, every other field 0, format 1280.
  virtual void Init();

  hvq::Result AllocBuffer();
  hvq::Result ReleaseBuffer();
  hvq::Result ReleaseBufferTwice();
  hvq::Result AddRefBuffer();
  void SetLocked() { flags_ |= kLocked; }
  uint32_t IsLocked() const { return flags_ & kLocked; }
  void SetLumaStride(int stride) { luma_stride_ = stride; }
  void SetFormat(uint32_t format) { format_ = format; }
  void SetCrop(int x, int y, int w, int h) {
    crop_x_ = x;
    crop_y_ = y;
    crop_width_ = w;
    crop_height_ = h;
  }
  void SetAllocator(hvqCAllocator* allocator) { allocator_ = allocator; }

  BorderRoutine chroma_border() const { return chroma_border_; }
  BorderRoutine luma_border() const { return luma_border_; }
  hvqCAllocator* allocator() const { return allocator_; }
  uint8_t* y() const { return y_; }
  uint8_t* u() const { return u_; }
  uint8_t* v() const { return v_; }
  uint8_t* buffer() const { return buffer_; }
  int64_t buffer_size() const { return buffer_size_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int crop_x() const { return crop_x_; }
  int crop_y() const { return crop_y_; }
  int crop_width() const { return crop_width_; }
  int crop_height() const { return crop_height_; }
  int luma_stride() const { return luma_stride_; }
  int chroma_stride() const { return chroma_stride_; }
  int64_t luma_size() const { return luma_size_; }
  uint32_t format() const { return format_; }
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }

 protected:
  void SetPlanesFromBuffer();
  void ClearBase();

  BorderRoutine chroma_border_ = nullptr;
  BorderRoutine luma_border_ = nullptr;
  hvqCAllocator* allocator_ = nullptr;
  uint8_t* y_ = nullptr;
  uint8_t* u_ = nullptr;
  uint8_t* v_ = nullptr;
  uint8_t* buffer_ = nullptr;
  int64_t buffer_size_ = 0;
  int width_ = 0;
  int height_ = 0;
  int crop_x_ = 0;
  int crop_y_ = 0;
  int crop_width_ = 0;
  int crop_height_ = 0;
  int luma_stride_ = 0;
  int chroma_stride_ = 0;
  int64_t luma_size_ = 0;
  uint32_t format_ = I420;
  uint32_t flags_ = 0;
};

hvqCYuvPicBase* NewYuvPicBase();
hvqCYuvPicBase* NewAllocatedYuvPicBase(hvqCAllocator* allocator, int width, int height,
                                       int bit_depth, uint32_t format, int border);
hvqCYuvPicBase* NewWrappedYuvPicBase(const hvqPictureRecord& record);

// Borders.
hvq::Result PadBorders(hvqCYuvPicBase* picture);
void FillBordersBlack(hvqCYuvPicBase* picture, int right, int bottom);
void FillPlaneBorder(int stride, uint8_t* plane, int width, int height, int right, int bottom,
                     int chroma);
void ExtendRightBottom(int rows, uint8_t* plane, int width, int stride, int right, int bottom);

// Copies and records.
void CopyPlanes420(uint8_t* dy, uint8_t* du, uint8_t* dv, int dstride, int dcstride,
                   const uint8_t* sy, const uint8_t* su, const uint8_t* sv, int sstride,
                   int scstride, int width, int height);
hvq::Result CopyPicture(const hvqCYuvPicBase& src, hvqCYuvPicBase* dst);
hvq::Result CopyPictureToRecord(hvqPictureRecord* dst, const hvqCYuvPicBase& src);
hvq::Result CopyRecordToPicture(const hvqPictureRecord& src, hvqCYuvPicBase* dst);
hvq::Result CopyYuvPicture(const hvqPictureRecord& src, hvqPictureRecord* dst);
void PictureToRecord(hvqPictureRecord* out, const hvqCYuvPicBase& picture);
void PictureToPaddedRecord(hvqPictureRecord* out, const hvqCYuvPicBase& picture);
hvq::Result AllocRecordLikePicture(const hvqCYuvPicBase& picture, hvqPictureRecord* out);
hvq::Result ReleaseRecordLikePicture(const hvqCYuvPicBase& picture,
                                     const hvqPictureRecord& record);
hvq::Result CropRecord(const hvqPictureRecord& src, hvqPictureRecord* out);
int IsWrappableRecord(const hvqPictureRecord& record);
int SetRecordLayout(hvqPictureRecord* record, uint8_t* frame);
// A compact picture without borders whose buffer the record owns (free it with
// FreePictureRecord).
hvq::Result ReallocPictureRecord(hvqPictureRecord* record, int width, int height,
                                 uint32_t format);
void FreePictureRecord(hvqPictureRecord* record);
float BytesPerPixel(uint32_t format);
// The configuration files' text of a format code ("VIDEOFMT_BGR565" for 1); null when none.
const char* PixelFormatConfigName(uint32_t format);

}  // namespace ns_util

/*
 * Writes a frame's rectangle into a locked surface, choosing the converter and the plane addresses
 * from the surface format. The pixel conversion is left to the ConvertFrameTo functions; the work
 * here is address arithmetic. Packed and RGB surfaces need one start address, while the
 * three-plane 4:2:0 layouts share a lambda that takes two chroma offsets and a chroma pitch. The
 * conversions report through one fault flag, which decides the result.
 */
#include "media/render/render_object_d3d9_frame.h"

#include "media/render/render_support.h"

namespace Pelam {

namespace {

// The first character lands in the lowest byte, so "YUY2" becomes 0x32595559. Being constexpr lets
// the result serve as a case label.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kFmtR8G8B8 = 20, kFmtX8R8G8B8 = 22, kFmtR5G6B5 = 23, kFmtX1R5G5B5 = 24;

size_t RoundUp16(size_t v) { return (v + 15) & ~size_t(15); }

}  // namespace

bool UploadFrameToSurface(CRenderObjectBaseImp* object, uint32_t format, uint8_t* bits, int pitch, int height,
                          const RenderFrameDesc* f, const PelamRect& src, int dstX, int dstY) {
  if (object == nullptr || bits == nullptr || f == nullptr || pitch <= 0 || height <= 0) return false;
  // src counts from the crop origin, so the crop offset is added to reach frame coordinates.
  const int x = f->cropX + src.x, y = f->cropY + src.y, w = src.width, h = src.height;
  const size_t P = size_t(pitch), H = size_t(height);
  uint8_t* luma = bits + size_t(dstY) * P + size_t(dstX);
  int fault = 0;
  // Planar 4:2:0: Y, then U and V at their offsets with the chroma pitch.
  auto planar = [&](size_t uAt, size_t vAt, size_t chromaPitch) {
    // Chroma has half the rows and columns: destination (10, 6) starts at chroma row 3, column 5.
    const size_t c = size_t(dstY / 2) * chromaPitch + size_t(dstX / 2);
    ConvertFrameToI420(f, x, y, w, h, luma, bits + uAt + c, bits + vAt + c, pitch, int(chromaPitch), int(chromaPitch),
                       &fault);
  };
  switch (format) {
    case Fourcc("YUY2"):
    case Fourcc("YUNV"):
    case Fourcc("YUYV"):
    case Fourcc("V422"):
      object->ConvertFrameToYuy2(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 2, pitch, &fault);
      break;
    case Fourcc("UYVY"):
    case Fourcc("UYNV"):
    case Fourcc("HDYC"):
    case Fourcc("Y422"):
      object->ConvertFrameToUyvy(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 2, pitch, &fault);
      break;
    case Fourcc("I420"):
    case Fourcc("IYUV"):
      planar(P * H, P * H * 5 / 4, P / 2);
      break;
    case Fourcc("YV12"):
      // V comes first. With pitch 640 and height 480, V starts at byte 307200 and U at 384000, a
      // quarter of the luma size later.
      planar(P * H * 5 / 4, P * H, P / 2);
      break;
    case Fourcc("IMC1"):  // V, then U, each starting on a 16-row boundary; full pitch
      planar(P * RoundUp16(H * 3 / 2), P * RoundUp16(H), P);
      break;
    case Fourcc("IMC3"):
      planar(P * RoundUp16(H), P * RoundUp16(H * 3 / 2), P);
      break;
    case Fourcc("IMC2"):  // V and U side by side in the same rows, U half a pitch after V
      planar(P * RoundUp16(H) + P / 2, P * RoundUp16(H), P);
      break;
    case Fourcc("IMC4"):
      planar(P * RoundUp16(H), P * RoundUp16(H) + P / 2, P);
      break;
    case Fourcc("NV12"):
      // One U, V byte pair serves two pixels, so the byte offset within a chroma row equals the
      // even column.
      ConvertFrameToNv12(f, x, y, w, h, luma, bits + P * H + size_t(dstY / 2) * P + size_t(dstX & ~1), pitch, &fault);
      break;
    case kFmtR8G8B8:
      object->ConvertFrameToRgb24(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 3, pitch, &fault);
      break;
    case kFmtX8R8G8B8:
      object->ConvertFrameToRgb32(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 4, pitch, &fault);
      break;
    case kFmtR5G6B5:
      object->ConvertFrameToRgb565(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 2, pitch, &fault);
      break;
    case kFmtX1R5G5B5:
      object->ConvertFrameToRgb555(f, x, y, w, h, bits + size_t(dstY) * P + size_t(dstX) * 2, pitch, &fault);
      break;
    default:
      return false;
  }
  return fault == 0;
}

}  // namespace Pelam

/*
 * Works out plane pointers, sizes and rectangles for 4:2:0 pictures and leaves the pixel work to
 * CVideoProcess and the pixel routines. PackedPlanes and OffsetPlanes supply the addresses the
 * other steps use. The clipped steps first cut their rectangle with ClipTo: an empty result
 * succeeds without drawing, one wholly inside is drawn straight into the picture, and otherwise
 * scaling and blending go through the caller's scratch buffer. Nothing is kept between calls, and
 * planes that point into a CHeapMem last only until that buffer is next resized.
 */
#include "media/nodes/picture_steps.h"

#include <algorithm>

#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/engine/pixel_routines.h"
#include "media/engine/runtime_helpers.h"

namespace Pelam {

// For 640 x 480 the luma takes 307200 bytes, so the first chroma plane starts there and the second
// at 384000; YV12 only swaps which of them is V. Width and height must be even, or the
// quarter-size planes and the halved stride may no longer agree.
I420Planes PackedPlanes(uint8_t* data, uint32_t code, uint32_t width, uint32_t height) {
  I420Planes p;
  const uint64_t luma = uint64_t(width) * height;
  p.y = data;
  uint8_t* first = data + luma;
  uint8_t* second = data + luma + luma / 4;
  p.u = code == VIDEO_FORMAT_YV12 ? second : first;
  p.v = code == VIDEO_FORMAT_YV12 ? first : second;
  p.yStride = int32_t(width);
  p.cStride = int32_t(width / 2);
  return p;
}

// Rounding goes down for negative values too: -3 becomes -4. With strides 640 and 320 the point
// (5, 3) becomes (4, 2), which moves luma by 1284 bytes and chroma by 322. The caller answers for
// the point lying in the buffer.
I420Planes OffsetPlanes(const I420Planes& p, int32_t x, int32_t y) {
  x = RoundDownEven(x);
  y = RoundDownEven(y);
  I420Planes o = p;
  o.y += int64_t(y) * p.yStride + x;
  o.u += int64_t(y / 2) * p.cStride + x / 2;
  o.v += int64_t(y / 2) * p.cStride + x / 2;
  return o;
}

PelamRect VisibleRect(const PelamRect& rect, uint32_t width, uint32_t height) {
  // Only a zero side counts as unset; any other rectangle comes back as it is, not clipped to the
  // picture.
  if (rect.width == 0 || rect.height == 0) return PelamRect{0, 0, int32_t(width), int32_t(height)};
  return rect;
}

bool TurnI420(CVideoProcess& process, const I420Planes& src, uint32_t width, uint32_t height, int32_t degrees,
              CHeapMem& pad, const I420Planes& dst, PelamRect* rect, uint32_t* turnedWidth,
              uint32_t* turnedHeight) {
  // 636 x 358 works at 640 x 368. A picture already in multiples of 16 is rotated directly from
  // src, and pad stays untouched.
  const uint32_t w16 = RoundUp16(width), h16 = RoundUp16(height);
  I420Planes from = src;
  if (w16 != width || h16 != height) {
    const uint64_t bytes = uint64_t(w16) * h16 * 3 / 2;
    if (bytes > UINT32_MAX || !pad.SetSize(uint32_t(bytes))) return false;
    from = PackedPlanes(pad.Data(), VIDEO_FORMAT_I420, w16, h16);
    // The padding is black, so a turned picture's edge never shows stale bytes.
    FillI420Black(from.y, from.yStride, from.u, from.cStride, from.v, from.cStride, int32_t(w16), int32_t(h16));
    CopyPlanes3(from.y, src.y, src.u, src.v, src.yStride, src.cStride, src.cStride, from.u, from.v, from.yStride,
                from.cStride, from.cStride, int32_t(width), int32_t(height));
  }
  // The rectangle is turned within the working size because the padding turns too: at 180 degrees,
  // 636 x 358 inside 640 x 368 ends up starting at (4, 10). The results stay in locals until the
  // rotation succeeds, so a failure leaves the caller's rectangle and size as they were.
  int32_t tw = int32_t(w16), th = int32_t(h16);
  const PelamRect turned = RotateRect(*rect, degrees, &tw, &th);
  if (!process.RotateI420(degrees, from.y, from.u, from.v, from.yStride, from.cStride, int32_t(w16), int32_t(h16),
                          dst.y, dst.u, dst.v, dst.yStride, dst.cStride, tw, th)) {
    return false;
  }
  *rect = turned;
  *turnedWidth = uint32_t(tw);
  *turnedHeight = uint32_t(th);
  return true;
}

bool TurnI420Into(CVideoProcess& process, const I420Planes& src, uint32_t width, uint32_t height, int32_t degrees,
                  CHeapMem& pad, CHeapMem& out, I420Planes* turned, PelamRect* rect, uint32_t* turnedWidth,
                  uint32_t* turnedHeight) {
  // pad and out must be different buffers, since TurnI420 may resize pad when dst already points
  // into out. src must not lie in out, which is resized before src is read.
  const uint32_t w16 = RoundUp16(width), h16 = RoundUp16(height);
  const uint64_t bytes = uint64_t(w16) * h16 * 3 / 2;
  if (bytes > UINT32_MAX || !out.SetSize(uint32_t(bytes))) return false;
  const bool quarter = degrees == 90 || degrees == 270;
  // A quarter turn swaps the sides and with them the strides: 640 x 368 becomes 368 x 640 with
  // strides 368 and 184, in the same number of bytes.
  const uint32_t dw = quarter ? h16 : w16, dh = quarter ? w16 : h16;
  const I420Planes dst = PackedPlanes(out.Data(), VIDEO_FORMAT_I420, dw, dh);
  if (!TurnI420(process, src, width, height, degrees, pad, dst, rect, turnedWidth, turnedHeight)) return false;
  *turned = dst;
  return true;
}

namespace {

struct Clip {
  int32_t x0, y0, x1, y1;  // the part of the rectangle inside the picture, picture coordinates
  bool inside;             // the rectangle lies wholly in the picture
  bool empty;
};

// The 64-bit edges keep x + w from overflowing. In a 640 x 360 picture, {-20, 350, 100, 40} gives
// x 0 to 80 and y 350 to 360, neither inside nor empty. Callers test empty first: a rectangle
// without area can still have inside set.
Clip ClipTo(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t l = x, t = y, r = int64_t(x) + w, b = int64_t(y) + h;
  Clip c{};
  c.x0 = int32_t(std::max<int64_t>(l, 0));
  c.y0 = int32_t(std::max<int64_t>(t, 0));
  c.x1 = int32_t(std::min<int64_t>(r, width));
  c.y1 = int32_t(std::min<int64_t>(b, height));
  c.empty = w <= 0 || h <= 0 || c.x0 >= c.x1 || c.y0 >= c.y1;
  c.inside = l >= 0 && t >= 0 && r <= width && b <= height;
  return c;
}

// Copies the w x h block at (sx, sy) of one I420 picture to (dx, dy) of another (all even).
void CopyBlock(const I420Planes& from, int32_t sx, int32_t sy, const I420Planes& to, int32_t dx, int32_t dy,
               int32_t w, int32_t h) {
  const I420Planes s = OffsetPlanes(from, sx, sy), d = OffsetPlanes(to, dx, dy);
  CopyPlanes3(d.y, s.y, s.u, s.v, s.yStride, s.cStride, s.cStride, d.u, d.v, d.yStride, d.cStride, d.cStride, w, h);
}

bool ScratchPicture(CHeapMem& scratch, int32_t w, int32_t h, I420Planes* p) {
  const uint64_t bytes = uint64_t(uint32_t(w)) * uint32_t(h) * 3 / 2;
  if (bytes == 0 || bytes > UINT32_MAX || !scratch.SetSize(uint32_t(bytes))) return false;
  *p = PackedPlanes(scratch.Data(), VIDEO_FORMAT_I420, uint32_t(w), uint32_t(h));
  return true;
}

}  // namespace

bool ScaleIntoClipped(CVideoProcess& process, bool resize, const I420Planes& src, int32_t srcWidth,
                      int32_t srcHeight, const I420Planes& dst, int32_t width, int32_t height, int32_t x, int32_t y,
                      int32_t w, int32_t h, CHeapMem& scratch) {
  const Clip c = ClipTo(width, height, x, y, w, h);
  if (c.empty) return true;
  // Scales to the full w x h whichever target it is given, so clipping does not change the scale
  // ratio.
  auto scale = [&](const I420Planes& d, int32_t dYStride, int32_t dCStride) {
    return resize ? process.ResizeI420(src.y, src.u, src.v, src.yStride, src.cStride, srcWidth, srcHeight, d.y, d.u,
                                       d.v, dYStride, dCStride, w, h)
                  : process.ScaleI420(src.y, src.u, src.v, src.yStride, src.cStride, srcWidth, srcHeight, d.y, d.u,
                                      d.v, dYStride, dCStride, w, h);
  };
  if (c.inside) {
    const I420Planes d = OffsetPlanes(dst, x, y);
    return scale(d, d.yStride, d.cStride);
  }
  I420Planes tmp;
  if (!ScratchPicture(scratch, w, h, &tmp)) return false;
  if (!scale(tmp, tmp.yStride, tmp.cStride)) return false;
  // With x = -20 and w = 100 the copy starts at scratch column 20 and takes 80 columns. On this
  // path dst is not touched before the scaling has succeeded.
  CopyBlock(tmp, c.x0 - x, c.y0 - y, dst, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
  return true;
}

void FillBlackClipped(const I420Planes& dst, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                      int32_t h) {
  const Clip c = ClipTo(width, height, x, y, w, h);
  if (c.empty) return;
  // Black needs no scaling, so the visible part is filled directly, without a scratch picture.
  const I420Planes d = OffsetPlanes(dst, c.x0, c.y0);
  FillI420Black(d.y, d.yStride, d.u, d.cStride, d.v, d.cStride, c.x1 - c.x0, c.y1 - c.y0);
}

bool BlendIntoClipped(CVideoProcess& process, const uint8_t* overlay, int32_t ow, int32_t oh, const I420Planes& dst,
                      int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      CHeapMem& scratch) {
  const int64_t rw = int64_t(right) - left, rh = int64_t(bottom) - top;
  // A rectangle without area, or with a side too long for 32 bits, draws nothing and counts as
  // success.
  if (rw <= 0 || rh <= 0 || rw > INT32_MAX || rh > INT32_MAX) return true;
  const Clip c = ClipTo(width, height, left, top, int32_t(rw), int32_t(rh));
  if (c.empty) return true;
  const int64_t luma = int64_t(ow) * oh;
  // Alpha and Y take a full plane each, so U starts after two of them: for a 64 x 32 overlay U is
  // at 4096 and V at 4608.
  const uint8_t* ou = overlay + 2 * luma;
  const uint8_t* ov = ou + luma / 4;
  if (c.inside) {
    return process.BlendI420(overlay, ou, ov, ow, ow / 2, ow, oh, dst.y, dst.u, dst.v, dst.yStride, dst.cStride,
                             width, height, left, top, right, bottom);
  }
  I420Planes tmp;
  if (!ScratchPicture(scratch, int32_t(rw), int32_t(rh), &tmp)) return false;
  // Only the covered part is copied in and out; the rest of the scratch picture is never shown.
  FillI420Black(tmp.y, tmp.yStride, tmp.u, tmp.cStride, tmp.v, tmp.cStride, int32_t(rw), int32_t(rh));
  // Partly transparent overlay pixels mix with what is beneath them, so the picture's covered part
  // has to be in the scratch before the blend.
  CopyBlock(dst, c.x0, c.y0, tmp, c.x0 - left, c.y0 - top, c.x1 - c.x0, c.y1 - c.y0);
  if (!process.BlendI420(overlay, ou, ov, ow, ow / 2, ow, oh, tmp.y, tmp.u, tmp.v, tmp.yStride, tmp.cStride,
                         int32_t(rw), int32_t(rh), 0, 0, int32_t(rw), int32_t(rh))) {
    return false;
  }
  // Reached only after a successful blend, so a failed one leaves the picture unchanged on this
  // path.
  CopyBlock(tmp, c.x0 - left, c.y0 - top, dst, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
  return true;
}

void DeliverFresh(CVideoOutput& out, IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  // The flag is cleared in a copy, so the caller's record keeps its own flags.
  VideoFrameExtraInfo info;
  CopyVideoFrameExtraInfo(&info, extra);
  ClearVideoFrameExtraFlags(&info, VIDEO_EXTRA_REPEATED);
  out.Deliver(frame, timeMs, &info);
}

}  // namespace Pelam

// Steps the composing and per-frame nodes share on planar 4:2:0 pictures: plane addressing of a
// tightly packed frame, the quarter turn through a 16-rounded working size, and scaling and
// blending into rectangles that may reach beyond the picture (only the part inside is drawn,
// through a scratch picture, so the result inside equals the unclipped drawing).
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"

namespace Pelam {

class CVideoOutput;
struct VideoFrameExtraInfo;
class CVideoProcess;

// Three planes of a 4:2:0 picture; u is always the U (Cb) plane.
struct I420Planes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int32_t yStride = 0;
  int32_t cStride = 0;
};

inline uint32_t RoundUp16(uint32_t v) { return (v + 15u) & ~15u; }
inline uint32_t RoundUpEven(uint32_t v) { return (v + 1u) & ~1u; }
inline int32_t RoundDownEven(int32_t v) { return v & ~1; }

// The planes of a tightly packed W x H picture at data: Y, then U and V for code 1 (I420), V and
// U for code 2 (YV12).
I420Planes PackedPlanes(uint8_t* data, uint32_t code, uint32_t width, uint32_t height);
// The planes moved to the even-rounded point (x, y).
I420Planes OffsetPlanes(const I420Planes& p, int32_t x, int32_t y);
// The visible rectangle of a frame (the whole picture when its width or height is 0).
PelamRect VisibleRect(const PelamRect& rect, uint32_t width, uint32_t height);

// Turns a W x H picture by degrees (90, 180 or 270; anything else as 0) through the working size
// (W and H rounded up to 16): a smaller picture is first copied into `pad` at that size (the
// padding black), then rotated into `dst`, which has room for the working size. The rectangle
// and the size are turned with the picture. False when a buffer cannot be had or the library
// fails.
bool TurnI420(CVideoProcess& process, const I420Planes& src, uint32_t width, uint32_t height, int32_t degrees,
              CHeapMem& pad, const I420Planes& dst, PelamRect* rect, uint32_t* turnedWidth,
              uint32_t* turnedHeight);
// The same with the destination in `out`, resized to the working size (tightly packed I420).
bool TurnI420Into(CVideoProcess& process, const I420Planes& src, uint32_t width, uint32_t height, int32_t degrees,
                  CHeapMem& pad, CHeapMem& out, I420Planes* turned, PelamRect* rect, uint32_t* turnedWidth,
                  uint32_t* turnedHeight);

// Scales the source region (even sizes) into {x, y, w, h} of a W x H I420 picture (x, y, w, h
// even; x and y may be negative and the rectangle may reach beyond the picture). `resize`
// chooses ResizeI420 over ScaleI420. When the rectangle does not lie in the picture the region is
// scaled into `scratch` at the rectangle's size and the part inside is copied. True when nothing
// of it lies in the picture.
bool ScaleIntoClipped(CVideoProcess& process, bool resize, const I420Planes& src, int32_t srcWidth,
                      int32_t srcHeight, const I420Planes& dst, int32_t width, int32_t height, int32_t x, int32_t y,
                      int32_t w, int32_t h, CHeapMem& scratch);
// Paints the part of {x, y, w, h} inside the W x H picture black (luma 0, chroma 128).
void FillBlackClipped(const I420Planes& dst, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                      int32_t h);
// Blends an overlay (ConvertRgb32ToI420Alpha's layout: alpha plane, then Y; strides ow and ow / 2)
// of ow x oh into {left, top, right, bottom} (even) of the picture. A rectangle beyond the
// picture is blended into a copy of the covered part in `scratch`, whose part inside is copied
// back. True when nothing of it lies in the picture.
bool BlendIntoClipped(CVideoProcess& process, const uint8_t* overlay, int32_t ow, int32_t oh, const I420Planes& dst,
                      int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      CHeapMem& scratch);

// Delivers the frame with the repeated-picture flag cleared: what a node made from its input is a
// new picture even when the input was a repeat.
void DeliverFresh(CVideoOutput& out, IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra);

}  // namespace Pelam

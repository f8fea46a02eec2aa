// Pieces of the Direct3D 9 render object's frame path that stand on their own: the upload of a
// frame's changed rectangle into a locked off-screen surface of whatever format the driver gave
// (the surface path, used when a device has no usable pixel shaders).
#pragma once

#include <cstdint>

#include "media/render/render_object.h"

namespace Pelam {

// Converts the rectangle `src` (crop coordinates) of the frame into the surface at (dstX, dstY),
// with the planes where the surface's format puts them. `bits` is the surface's first byte (the
// surface locked as a whole), `pitch` and `height` the surface's. Surface formats: the FOURCCs
// "YUY2", "YUNV", "YUYV", "V422", "UYVY", "UYNV", "HDYC", "Y422", "I420", "IYUV", "YV12", "IMC1" to
// "IMC4" and "NV12", and the RGB formats R8G8B8 (20), X8R8G8B8 (22), R5G6B5 (23), X1R5G5B5 (24).
// For subsampled surfaces the positions are even. False for any other format or a fault while
// converting.
bool UploadFrameToSurface(CRenderObjectBaseImp* object, uint32_t surfaceFormat, uint8_t* bits, int pitch, int height,
                          const RenderFrameDesc* frame, const PelamRect& src, int dstX, int dstY);

}  // namespace Pelam

// What the Direct3D pictures of both APIs share: the common fields and their setup from the
// crop, the colour-conversion shader of a layout, the texture coordinates of a placed quad and
// the RGB uploads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "media/base/capture_helpers.h"
#include "media/render/render_formats.h"
#include "media/render/render_support.h"

namespace Pelam {

// The fields every Direct3D picture holds, filled by SetupDrawPictureCommon.
struct DrawPictureFields {
  int m_uploadMode = 0;
  int m_layout = 0;
  int m_colorRange = 0;
  uint32_t m_srcWidth = 0;
  uint32_t m_srcHeight = 0;
  PelamRect m_crop{0, 0, 0, 0};
  int m_texX = 0;
  int m_texY = 0;
  int m_shiftX = 0;
  int m_shiftY = 0;
  int m_texWidth = 0;
  int m_texHeight = 0;

  // Rows and columns of the aligned crop that lie inside the source (an odd-sized source can
  // leave the last aligned column or row outside it).
  int CopyWidth() const { return std::min(m_texWidth, static_cast<int>(m_srcWidth) - m_texX); }
  int CopyHeight() const { return std::min(m_texHeight, static_cast<int>(m_srcHeight) - m_texY); }
};

// Common fields from the creation arguments: the crop is kept inside the source buffer (so
// uploads never read past it), then rounded out to whole chroma samples.
void SetupDrawPictureCommon(DrawPictureFields& f, int layout, int colorRange, const uint32_t size[2],
                            const PelamRect* crop, int mode);

// The conversion shader of a YUV layout, 0-7: planar 0, YUY2 1, UYVY 2, NV12 3, plus 4 in limited
// range (colorRange 2); -1 for the RGB layouts.
int ConversionShaderIndex(int layout, int colorRange);

// Texture coordinates of the four quad vertices (top-left, top-right, bottom-left, bottom-right)
// for rectangle r of a W x H texture, turned by `rotation` quarter turns clockwise, then mirrored.
void ComputeQuadTexCoords(const RECT& r, int rotation, bool flipVertical, bool flipHorizontal, float W, float H,
                          float out[4][2]);

// The aligned crop of an RGB frame (layouts 1-4) into 32-bit rows; false when the copy faulted.
bool UploadRgbRows(const DrawPictureFields& f, const void* data, uint8_t* dst, int pitch);

}  // namespace Pelam

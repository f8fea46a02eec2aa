#include "media/render/render_context.h"

#include <cstring>
#include <new>

namespace Pelam {

namespace {

// The picture range of a frame's range word: 0 limited, 1 full (the picture's own full word),
// anything else unknown (0).
int PictureRangeOfFrameWord(uint32_t word) {
  if (word == 0) return ColorRangeOf(ColourRange::Limited);
  return word == 1 ? 1 : 0;
}

int QuarterTurns(int degrees) { return degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0; }

template <class T>
void Swap(T*& held, T* incoming) {
  if (incoming) incoming->AddRef();
  T* old = held;
  held = incoming;
  if (old) old->Release();
}

// The share format code's drawing layout; 0 when none fits.
int LayoutOfShareFormat(int code) {
  switch (code) {
    case 1: return kDrawI420;
    case 2: return kDrawRgb32;
    case 6: return kDrawI444;
    case 7: return kDrawNv12;
    default: return 0;
  }
}

}  // namespace

// ---- context ----

CRenderContext::~CRenderContext() {
  m_drawContextAccel.Release();
  m_drawContext.Release();
}

HRESULT CRenderContext::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IRenderContext::kIID) return GetInterface(static_cast<IRenderContext*>(this), ppv);
  if (iid == IRenderContextAccel::kIID) return GetInterface(static_cast<IRenderContextAccel*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CRenderContext::Resize(const PelamRect* rect) {
  if (!m_drawContext) return PELAM_E_FAIL;
  return m_drawContext->Resize(rect);
}

HRESULT CRenderContext::CreateFrameObj(IRenderFrame** out) { return MakeSceneObject<CRenderFrame>(this, out); }
HRESULT CRenderContext::CreateAsFrameObj(IRenderAsFrame** out) {
  return MakeSceneObject<CRenderAsFrame>(this, out);
}
HRESULT CRenderContext::CreatePictureObj(IRenderPicture** out) {
  return MakeSceneObject<CRenderPicture>(this, out);
}
HRESULT CRenderContext::CreateColorObj(IRenderColor** out) { return MakeSceneObject<CRenderColor>(this, out); }

HRESULT CRenderContext::FillColor(const PelamRect* rect, const PelamColor* color) {
  if (m_drawContext) m_drawContext->FillColor(rect, color);
  return PELAM_OK;
}

HRESULT CRenderContext::SetClip(const PelamRect* rect) {
  if (m_drawContext) m_drawContext->SetClip(rect);
  return PELAM_OK;
}

int CRenderContext::BeginDraw() { return m_drawContext ? m_drawContext->BeginDraw() : PELAM_E_FAIL; }

HRESULT CRenderContext::EndDraw() {
  if (!m_drawContext) return PELAM_E_FAIL;
  const HRESULT hr = m_drawContext->EndDraw();
  return hr < 0 ? hr : PELAM_OK;
}

HRESULT CRenderContext::CheckAccel() { return m_drawContextAccel ? PELAM_OK : PELAM_S_FALSE; }

HRESULT CRenderContext::GetAdapterLuid(int* high, uint32_t* low) {
  if (CheckAccel() != PELAM_OK) return PELAM_E_FAIL;
  const HRESULT hr = m_drawContextAccel->GetAdapterLuid(high, low);
  return hr < 0 ? hr : PELAM_OK;
}

int CRenderContext::GetProcessing(int kind) {
  switch (kind) {
    case kContentVideo: return kProcessDcc;
    case kContentShare: return kProcessMipmapCubic;
    case kContentShareNoCubic: return kProcessMipmap;
    default: return kProcessNone;
  }
}

HRESULT CRenderContext::MakePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                    int streaming, int processing, IDrawPicture** out) {
  *out = nullptr;
  if (!m_drawContext || layout == 0) return PELAM_E_FAIL;
  if (m_drawContext->CreatePicture(layout, colorRange, size, crop, streaming, processing, out) < 0 || !*out) {
    *out = nullptr;
    return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

HRESULT CRenderContext::MakeAccelPicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                         int processing, IDrawPicture** out) {
  *out = nullptr;
  if (!m_drawContextAccel || layout == 0) return PELAM_E_FAIL;
  if (m_drawContextAccel->CreateAccelPicture(layout, colorRange, size, crop, processing, out) < 0 || !*out) {
    *out = nullptr;
    return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

// ---- scene objects: the identity of each ----

#define PELAM_SCENE_QI(Class, Iface)                                                   \
  HRESULT Class::QueryInterface(REFIID iid, void** ppv) {                               \
    if (ppv == nullptr) return PELAM_E_POINTER;                                         \
    if (iid == Iface::kIID || iid == IRenderObj::kIID)                                  \
      return GetInterface(static_cast<Iface*>(this), ppv);                              \
    return CTqnUnknown::QueryInterface(iid, ppv);                                       \
  }
PELAM_SCENE_QI(CRenderPicture, IRenderPicture)
PELAM_SCENE_QI(CRenderFrame, IRenderFrame)
PELAM_SCENE_QI(CRenderColor, IRenderColor)
PELAM_SCENE_QI(CRenderAsFrame, IRenderAsFrame)
#undef PELAM_SCENE_QI

// ---- picture ----

CRenderPicture::~CRenderPicture() { ClearContent(); }

HRESULT CRenderPicture::Draw() {
  if (m_picture) m_picture->Draw();
  return PELAM_OK;
}

HRESULT CRenderPicture::SetPicture(CSimpleBuffer* buffer, int width, int height, uint8_t alpha, const PelamRect* src,
                                   const PelamRect* dst) {
  if (buffer == nullptr || src == nullptr || dst == nullptr || width < 0 || height < 0) return PELAM_E_INVALIDARG;
  const bool remake = !m_picture || width != m_width || height != m_height;
  const bool pixels = m_buffer == nullptr || buffer->Data() != m_buffer->Data();
  const bool place = alpha != m_alpha || !(*src == m_src) || !(*dst == m_dst);
  Swap(m_buffer, buffer);
  m_width = width;
  m_height = height;
  m_alpha = alpha;
  m_src = *src;
  m_dst = *dst;
  if (remake) {
    m_picture.Release();
    const uint32_t size[2] = {uint32_t(width), uint32_t(height)};
    const PelamRect crop{0, 0, width, height};
    if (m_context->MakePicture(kDrawArgb32, 0, size, &crop, 0, m_context->GetProcessing(kContentPicture),
                               m_picture.Receive()) < 0)
      return PELAM_E_FAIL;
  }
  if (remake || pixels) m_picture->SetData(buffer->Data());
  if (remake || place) m_picture->SetPlacement(&m_src, 0, false, false, m_alpha, &m_dst);
  return PELAM_OK;
}

HRESULT CRenderPicture::ClearContent() {
  Swap(m_buffer, static_cast<CSimpleBuffer*>(nullptr));
  m_picture.Release();
  return PELAM_OK;
}

// ---- video frame ----

CRenderFrame::~CRenderFrame() { ClearContent(); }

HRESULT CRenderFrame::Draw() {
  if (m_picture) m_picture->Draw();
  return PELAM_OK;
}

HRESULT CRenderFrame::Update(const Incoming& in, bool accel, const VideoFrameExtraInfo* extra, bool flipVertical,
                             bool flipHorizontal, const PelamRect* src, const PelamRect* dst) {
  const bool remake = !m_picture || accel != m_madeAccel || !(in.format == m_format) || !(in.crop == m_crop);
  const bool pixels = in.data != m_data;
  const bool place = in.rotation != m_rotation || !(*src == m_src) || flipVertical != bool(m_flipVertical) ||
                     flipHorizontal != bool(m_flipHorizontal) || !(*dst == m_dst);
  CopyVideoFrameExtraInfo(&m_extra, extra);
  m_flipVertical = flipVertical ? 1 : 0;
  m_flipHorizontal = flipHorizontal ? 1 : 0;
  m_src = *src;
  m_dst = *dst;
  m_madeAccel = accel;
  m_format = in.format;
  m_crop = in.crop;
  m_rotation = in.rotation;
  m_data = in.data;
  if (remake) {
    m_picture.Release();
    const int layout = DrawLayoutOfFrameFormat(in.format.format);
    const int range = PictureRangeOfFrameWord(in.format.colorSpace);
    const uint32_t size[2] = {in.format.width, in.format.height};
    const int processing = m_context->GetProcessing(kContentVideo);
    IDrawPicture** out = m_picture.Receive();
    const HRESULT hr = accel ? m_context->MakeAccelPicture(layout, range, size, &in.crop, processing, out)
                             : m_context->MakePicture(layout, range, size, &in.crop, 1, processing, out);
    if (hr < 0) return PELAM_E_FAIL;
  }
  if (remake || pixels) {
    m_picture->SetFlags(m_extra.flags & VIDEO_EXTRA_DOUBLE_REQUEST);
    m_picture->SetData(in.data);
  }
  if (remake || place)
    m_picture->SetPlacement(&m_src, QuarterTurns(m_rotation), flipVertical, flipHorizontal, 255, &m_dst);
  return PELAM_OK;
}

namespace {
template <class F>
void ReadFrameShape(F* frame, VideoFormat* format, PelamRect* crop, int* rotation) {
  *format = VideoFormat{};
  *crop = PelamRect{0, 0, 0, 0};
  int32_t degrees = 0;
  frame->GetFormat(format);
  frame->GetRect(crop);
  frame->GetRotation(&degrees);
  if (crop->width == 0 || crop->height == 0) *crop = PelamRect{0, 0, int32_t(format->width), int32_t(format->height)};
  *rotation = degrees;
}
}  // namespace

HRESULT CRenderFrame::SetFrame(IVideoFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical,
                               bool flipHorizontal, const PelamRect* src, const PelamRect* dst) {
  if (frame == nullptr || src == nullptr || dst == nullptr) return PELAM_E_INVALIDARG;
  Incoming in;
  ReadFrameShape(frame, &in.format, &in.crop, &in.rotation);
  uint8_t* data = nullptr;
  frame->GetData(&data);
  in.data = data;
  frame->AddRef();
  m_frame.Attach(frame);
  m_accelFrame.Release();
  return Update(in, false, extra, flipVertical, flipHorizontal, src, dst);
}

HRESULT CRenderFrame::SetAccelFrame(IVideoAccelFrame* frame, const VideoFrameExtraInfo* extra, bool flipVertical,
                                    bool flipHorizontal, const PelamRect* src, const PelamRect* dst) {
  if (frame == nullptr || src == nullptr || dst == nullptr) return PELAM_E_INVALIDARG;
  Incoming in;
  ReadFrameShape(frame, &in.format, &in.crop, &in.rotation);
  uint32_t handle = 0;
  frame->GetSurface(&handle);
  in.data = reinterpret_cast<const void*>(uintptr_t(handle));
  frame->AddRef();
  m_accelFrame.Attach(frame);
  m_frame.Release();
  return Update(in, true, extra, flipVertical, flipHorizontal, src, dst);
}

HRESULT CRenderFrame::ClearContent() {
  m_frame.Release();
  m_accelFrame.Release();
  m_picture.Release();
  m_extra = VideoFrameExtraInfo{0.0f, 0};
  m_data = nullptr;
  return PELAM_OK;
}

// ---- colour ----

HRESULT CRenderColor::Draw() {
  if (m_picture) m_picture->Draw();
  return PELAM_OK;
}

HRESULT CRenderColor::SetColor(const PelamColor* color, const PelamRect* dst) {
  if (color == nullptr || dst == nullptr) return PELAM_E_INVALIDARG;
  const bool remake = !m_picture;
  const bool pixels = std::memcmp(color, &m_color, sizeof m_color) != 0;
  const bool place = !(*dst == m_dst);
  m_color = *color;
  m_dst = *dst;
  if (remake) {
    const uint32_t size[2] = {1, 1};
    const PelamRect one{0, 0, 1, 1};
    if (m_context->MakePicture(kDrawRgb32, 0, size, &one, 0, m_context->GetProcessing(kContentColor),
                               m_picture.Receive()) < 0)
      return PELAM_E_FAIL;
  }
  if (remake || pixels) {
    const uint8_t pixel[4] = {m_color.blue, m_color.green, m_color.red, 255};
    m_picture->SetData(pixel);
  }
  if (remake || place) {
    const PelamRect one{0, 0, 1, 1};
    m_picture->SetPlacement(&one, 0, false, false, 255, &m_dst);
  }
  return PELAM_OK;
}

HRESULT CRenderColor::ClearContent() {
  m_picture.Release();
  return PELAM_OK;
}

// ---- shared-screen frame and cursor ----

CRenderAsFrame::~CRenderAsFrame() {
  ClearFrame();
  ClearCursor();
}

HRESULT CRenderAsFrame::Draw() {
  if (!m_framePicture) return PELAM_OK;
  m_framePicture->Draw();
  if (m_cursorPicture) m_cursorPicture->Draw();
  return PELAM_OK;
}

bool CRenderAsFrame::IsReadableShareFrame(const int format[4], const PelamRect& area, uint64_t length) {
  const int64_t w = format[2], h = format[3];
  if (w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide) return false;
  if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0) return false;
  if (int64_t(area.x) + area.width > w || int64_t(area.y) + area.height > h) return false;
  uint64_t need = 0;
  switch (format[0]) {
    case 1:
    case 7: need = uint64_t(w) * uint64_t(h) * 3 / 2; break;
    case 2: need = 4 * uint64_t(w) * uint64_t(h); break;
    case 6: need = 3 * uint64_t(w) * uint64_t(h); break;
    default: need = 0; break;  // no layout: the drawing picture is refused later
  }
  return length >= need;
}

HRESULT CRenderAsFrame::SetFrame(int stamp, CSimpleBuffer* buffer, const int format[4], const PelamRect* area,
                                 const PelamRect*, int, uint8_t cubicOff, const PelamRect* src, const PelamRect* dst) {
  if (buffer == nullptr || format == nullptr || area == nullptr || src == nullptr || dst == nullptr)
    return PELAM_E_INVALIDARG;
  // The frame comes from a remote sender: one that cannot be read whole keeps what is shown.
  if (!IsReadableShareFrame(format, *area, buffer->Length())) return PELAM_E_INVALIDARG;
  const bool remake = !m_framePicture || std::memcmp(format, m_format, sizeof m_format) != 0 ||
                      !(*area == m_area) || cubicOff != m_cubicOff;
  const bool pixels = buffer->Data() != m_frameData || stamp != m_stamp;
  const bool place = !(*src == m_src) || !(*dst == m_dst);
  Swap(m_buffer, buffer);
  m_stamp = stamp;
  std::memcpy(m_format, format, sizeof m_format);
  m_area = *area;
  m_cubicOff = cubicOff;
  m_src = *src;
  m_dst = *dst;
  m_frameData = buffer->Data();
  if (remake) {
    m_framePicture.Release();
    const uint32_t size[2] = {uint32_t(format[2]), uint32_t(format[3])};
    const int processing = m_context->GetProcessing(cubicOff ? kContentShareNoCubic : kContentShare);
    if (m_context->MakePicture(LayoutOfShareFormat(format[0]), PictureRangeOfFrameWord(uint32_t(format[1])), size,
                               &m_area, 1, processing, m_framePicture.Receive()) < 0)
      return PELAM_E_FAIL;
  }
  if (remake || pixels) m_framePicture->SetData(buffer->Data());
  if (remake || place) m_framePicture->SetPlacement(&m_src, 0, false, false, 255, &m_dst);
  return PELAM_OK;
}

HRESULT CRenderAsFrame::ClearFrame() {
  Swap(m_buffer, static_cast<CSimpleBuffer*>(nullptr));
  m_framePicture.Release();
  m_frameData = nullptr;
  return PELAM_OK;
}

bool CRenderAsFrame::IsReadableCursor(const int size[2], int stride, uint8_t bitsPerPixel, int maskOffset,
                                      int colourOffset, uint64_t length) {
  const int64_t w = size[0], h = size[1];
  if (w < 0 || h < 0 || w > kMaxCursorSide || h > kMaxCursorSide || stride < 0) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 32) return false;
  if (w == 0 || h == 0) return true;
  auto fits = [&](int64_t offset, int64_t rowBytes) {
    return offset >= 0 && uint64_t(offset) + uint64_t(h - 1) * uint64_t(stride) + uint64_t(rowBytes) <= length;
  };
  if (bitsPerPixel == 32) return fits(colourOffset, 4 * w);
  return fits(maskOffset, (w + 7) / 8) && fits(colourOffset, (w + 7) / 8);
}

void CRenderAsFrame::ConvertCursor(const uint8_t* image) {
  const int w = m_cursorWidth, h = m_cursorHeight;
  uint8_t* out = m_cursorPixels;
  for (int i = 0; i < h; ++i) {
    uint8_t* row = out + size_t(i) * size_t(w) * 4;
    if (m_cursorBits == 32) {
      std::memcpy(row, image + m_cursorColourOffset + size_t(i) * size_t(m_cursorStride), size_t(w) * 4);
      continue;
    }
    const uint8_t* mask = image + m_cursorMaskOffset + size_t(i) * size_t(m_cursorStride);
    const uint8_t* colour = image + m_cursorColourOffset + size_t(i) * size_t(m_cursorStride);
    for (int j = 0; j < w; ++j) {
      const bool m = (mask[j >> 3] >> (7 - (j & 7))) & 1;
      const bool c = (colour[j >> 3] >> (7 - (j & 7))) & 1;
      uint8_t* p = row + size_t(j) * 4;
      if (m && !c) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else {
        const uint8_t v = (!m && c) ? 255 : 0;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  }
}

HRESULT CRenderAsFrame::SetCursor(int shape, CSimpleBuffer* image, const int size[2], int stride,
                                  uint8_t bitsPerPixel, int maskOffset, int colourOffset, const PelamRect* src,
                                  const PelamRect* dst) {
  if (image == nullptr || size == nullptr || src == nullptr || dst == nullptr) return PELAM_E_INVALIDARG;
  // The cursor comes from a remote sender: one that cannot be read whole is not shown at all.
  if (!IsReadableCursor(size, stride, bitsPerPixel, maskOffset, colourOffset, image->Length())) {
    ClearCursor();
    return PELAM_E_INVALIDARG;
  }
  const bool remake = !m_cursorPicture || size[0] != m_cursorWidth || size[1] != m_cursorHeight;
  const bool pixels = shape != m_cursorShape || image != m_cursorImage || stride != m_cursorStride ||
                      bitsPerPixel != m_cursorBits || maskOffset != m_cursorMaskOffset ||
                      colourOffset != m_cursorColourOffset;
  const bool place = !(*src == m_cursorSrc) || !(*dst == m_cursorDst);
  if (remake || m_cursorPixels == nullptr || size[0] != m_cursorWidth || size[1] != m_cursorHeight) {
    delete[] m_cursorPixels;
    m_cursorPixels = new (std::nothrow) uint8_t[size_t(size[0]) * size_t(size[1]) * 4 + 1];
    if (m_cursorPixels == nullptr) {
      ClearCursor();
      return PELAM_E_OUTOFMEMORY;
    }
  }
  m_cursorShape = shape;
  Swap(m_cursorImage, image);
  m_cursorStride = stride;
  m_cursorBits = bitsPerPixel;
  m_cursorMaskOffset = maskOffset;
  m_cursorColourOffset = colourOffset;
  m_cursorWidth = size[0];
  m_cursorHeight = size[1];
  m_cursorSrc = *src;
  m_cursorDst = *dst;
  // A fresh pixel block is always filled, so no stale or uninitialised memory is handed over.
  const bool fill = remake || pixels;
  if (fill) ConvertCursor(image->Data());
  if (remake) {
    m_cursorPicture.Release();
    const uint32_t sz[2] = {uint32_t(size[0]), uint32_t(size[1])};
    const PelamRect crop{0, 0, size[0], size[1]};
    if (m_context->MakePicture(kDrawArgb32, 0, sz, &crop, 0, m_context->GetProcessing(kContentPicture),
                               m_cursorPicture.Receive()) < 0)
      return PELAM_E_FAIL;
  }
  if (fill) m_cursorPicture->SetData(m_cursorPixels);
  if (remake || place) m_cursorPicture->SetPlacement(&m_cursorSrc, 0, false, false, 255, &m_cursorDst);
  return PELAM_OK;
}

HRESULT CRenderAsFrame::ClearCursor() {
  m_cursorShape = 0;
  Swap(m_cursorImage, static_cast<CSimpleBuffer*>(nullptr));
  m_cursorStride = 0;
  m_cursorBits = 0;
  m_cursorMaskOffset = 0;
  m_cursorColourOffset = 0;
  m_cursorWidth = m_cursorHeight = 0;
  delete[] m_cursorPixels;
  m_cursorPixels = nullptr;
  m_cursorPicture.Release();
  return PELAM_OK;
}

}  // namespace Pelam

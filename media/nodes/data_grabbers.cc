#include "media/nodes/data_grabbers.h"

#include <cstring>

#include "media/engine/pixel_routines.h"

namespace Pelam {

void ConvertCursorToBgra(const CursorImage& c, uint8_t* dst) {
  const int64_t w = c.width, h = c.height, stride = c.stride;
  if (c.bitsPerPixel == 32) {
    for (int64_t r = 0; r < h; ++r) std::memcpy(dst + r * w * 4, c.color + r * stride, size_t(w * 4));
    return;
  }
  if (c.bitsPerPixel != 1) return;
  for (int64_t r = 0; r < h; ++r) {
    const uint8_t* mrow = c.mask + r * stride;
    const uint8_t* crow = c.color + r * stride;
    uint8_t* d = dst + r * w * 4;
    for (int64_t k = 0; k < w; ++k, d += 4) {
      const int bit = 7 - int(k % 8);
      const bool m = (mrow[k / 8] >> bit) & 1, col = (crow[k / 8] >> bit) & 1;
      if (m && !col) {
        std::memset(d, 0, 4);  // transparent
      } else {
        const uint8_t v = (!m && col) ? 255 : 0;  // white, else black (an inverting pixel too)
        d[0] = d[1] = d[2] = v;
        d[3] = 255;
      }
    }
  }
}

// ---- video grabber ----

bool CVideoDataGrabber::Init(IVideoDataGrabberSink* callback) {
  m_pCallback = callback;
  return callback != nullptr;
}

HRESULT CVideoDataGrabber::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
  if (iid == IVideoOutput::kIID) return GetInterface(static_cast<IVideoOutput*>(this), ppv);
  if (iid == IVideoInputGuard::kIID) return GetInterface(static_cast<IVideoInputGuard*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CVideoDataGrabber::Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  VideoFormat format{};
  uint8_t* data = nullptr;
  uint32_t length = 0;
  PelamRect rect{};
  int32_t rotation = 0;
  frame->GetFormat(&format);
  frame->GetData(&data);
  frame->GetLength(&length);
  frame->GetRect(&rect);
  frame->GetRotation(&rotation);
  if (rect.width == 0 || rect.height == 0) rect = PelamRect{0, 0, int32_t(format.width), int32_t(format.height)};
  m_pCallback->OnVideoData(data, length, &format, &rect, rotation, timeMs, extra);
  m_out.Deliver(frame, timeMs, extra);
  return PELAM_OK;
}

// ---- share grabber ----

bool CASDataGrabber::Init(IASDataGrabberSink* callback) {
  m_pCallback = callback;
  return callback != nullptr;
}

HRESULT CASDataGrabber::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
  if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(this), ppv);
  if (iid == IASInputGuard::kIID) return GetInterface(static_cast<IASInputGuard*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CASDataGrabber::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                      const PelamPoint* position, uint32_t timeMs) {
  if (!IsValidCursorImage(image) || drawnSize == nullptr || position == nullptr) return PELAM_E_FAIL;
  const float sx = float(drawnSize->width) / float(image->width);
  const float sy = float(drawnSize->height) / float(image->height);
  const PelamRect place{Sat32(int64_t(position->x) - TruncSat(sx * float(image->hotX))),
                        Sat32(int64_t(position->y) - TruncSat(sy * float(image->hotY))), drawnSize->width,
                        drawnSize->height};
  const uint32_t bytes = uint32_t(image->width) * uint32_t(image->height) * 4;  // at most 4096 x 4096 x 4
  bool ready = m_cursor.Data() != nullptr && m_cursor.Size() == bytes && cursorId == m_lastCursorId;
  if (!ready && m_cursor.SetSize(bytes)) {
    ConvertCursorToBgra(*image, m_cursor.Data());
    m_lastCursorId = cursorId;
    ready = true;
  }
  if (ready) {
    const PelamSize size{image->width, image->height};
    m_pCallback->OnCursorData(cursorId, m_cursor.Data(), bytes, &size, &place, timeMs);
  }
  m_out.DeliverCursor(cursorId, image, drawnSize, position, timeMs);
  return PELAM_OK;
}

HRESULT CASDataGrabber::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                                const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                                const PelamPoint* cursorSpace, uint32_t timeMs) {
  m_pCallback->OnFrameData(frameId, data, length, format, visible, changed, changedCount, cursorSpace, timeMs);
  m_out.Deliver(frameId, data, length, format, visible, changed, changedCount, cursorSpace, timeMs);
  return PELAM_OK;
}

HRESULT CreateVideoDataGrabber(IVideoDataGrabberSink* callback, ITqnUnknown** out) {
  return CreateInstance<CVideoDataGrabber>(IID_ITqnUnknown, reinterpret_cast<void**>(out),
                                           [callback](CVideoDataGrabber* g) { return g->Init(callback); });
}

HRESULT CreateASDataGrabber(IASDataGrabberSink* callback, ITqnUnknown** out) {
  return CreateInstance<CASDataGrabber>(IID_ITqnUnknown, reinterpret_cast<void**>(out),
                                        [callback](CASDataGrabber* g) { return g->Init(callback); });
}

}  // namespace Pelam

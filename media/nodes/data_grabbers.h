// Pass-through grabbers: each shows every picture (and, for shared screens, every cursor
// update) to a callback object of its owner before handing it on unchanged. The share grabber
// turns cursor images into 32-bit pixels with alpha; the share-to-video converter shares that
// conversion.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"

namespace Pelam {

// Implemented by the owner of a video grabber; the result is not examined.
class IVideoDataGrabberSink {
 public:
  virtual HRESULT OnVideoData(const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect* rect,
                              int32_t rotation, uint32_t timeMs, const VideoFrameExtraInfo* extra) = 0;

 protected:
  ~IVideoDataGrabberSink() = default;
};

// Implemented by the owner of a share grabber; results are not examined.
class IASDataGrabberSink {
 public:
  // The converted 32-bit pixels (rows of width x 4 bytes, top row first), {width, height} and
  // {x, y, drawn width, drawn height}: the top-left corner where the drawn cursor goes.
  virtual HRESULT OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length, const PelamSize* size,
                               const PelamRect* place, uint32_t timeMs) = 0;
  virtual HRESULT OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                              const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                              const PelamPoint* cursorSpace, uint32_t timeMs) = 0;

 protected:
  ~IASDataGrabberSink() = default;
};

// A cursor image (checked with IsValidCursorImage) into width x height x 4 bytes: 32-bit rows
// copied as they are; 1-bit pixels from the colour (C) and mask (M) bits, most significant bit
// first: M1 C0 transparent, M0 C0 opaque black, M0 C1 opaque white, M1 C1 opaque black.
void ConvertCursorToBgra(const CursorImage& image, uint8_t* dst);

class CVideoDataGrabber final : public CTqnUnknown, public IVideoInput, public IVideoInputGuard, public IVideoOutput {
 public:
  CVideoDataGrabber() = default;
  bool Init(IVideoDataGrabberSink* callback);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }

 private:
  CVideoInputGuard m_guard;
  CVideoOutput m_out;
  IVideoDataGrabberSink* m_pCallback = nullptr;  // no reference
};

class CASDataGrabber final : public CTqnUnknown, public IASInput, public IASInputGuard, public IASOutput {
 public:
  CASDataGrabber() = default;
  bool Init(IASDataGrabberSink* callback);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IASInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IASInput** consumer) override { return m_out.GetConnected(consumer); }

 private:
  CASInputGuard m_guard;
  CASOutput m_out;
  IASDataGrabberSink* m_pCallback = nullptr;  // no reference
  uint32_t m_lastCursorId = 0;
  CHeapMem m_cursor{16};
};

// Creation (out-pointer receives the object's ITqnUnknown): a null callback gives PELAM_E_FAIL.
HRESULT CreateVideoDataGrabber(IVideoDataGrabberSink* callback, ITqnUnknown** out);
HRESULT CreateASDataGrabber(IASDataGrabberSink* callback, ITqnUnknown** out);

}  // namespace Pelam

// The share-to-video converter: turns share frames (raw pictures in one of six share formats
// with a visible rectangle) and cursor updates into ordinary video frames with the cursor drawn
// in. It consumes shared-screen data on one side and produces video frames on the other, has no
// thread and works on the producer's thread (under the producer's port lock).
//
// Share data comes from the network: every size is computed in 64 bits, pictures above 16384 a
// side and frames shorter than their format needs are refused, and the visible rectangle must
// lie inside the stored picture.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"

namespace Pelam {

// Supplied by the creator's caller: picks the part of the visible rectangle to show. Values in
// pixels of the visible rectangle, its top-left corner the origin; cursor point and rectangle
// may be null. 0 on success.
class IASRegionSelector {
 public:
  virtual HRESULT SelectRegion(const PelamSize* visible, const PelamPoint* cursorPoint, const PelamRect* cursorRect,
                               PelamRect* region) = 0;

 protected:
  ~IASRegionSelector() = default;
};

// The largest share picture side the converter accepts.
inline constexpr uint32_t kMaxSharePictureSide = 16384;

class CASData2VideoFrameConverter final : public CTqnUnknown,
                                          public IASInput,
                                          public IASInputGuard,
                                          public IVideoOutput {
 public:
  CASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator);
  ~CASData2VideoFrameConverter() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }

  // Test hook: the next 4:4:4 conversion fails as a library failure would.
  void FailNextI444ConversionForTesting() { m_failI444 = true; }

 private:
  class CGuard final : public CASInputGuard {
   public:
    explicit CGuard(CASData2VideoFrameConverter* owner) : m_owner(owner) {}
    void OnConnected() override;
    void OnDisconnected() override;

   private:
    CASData2VideoFrameConverter* m_owner;
  };

  void ReleaseLastFrame();
  // Frees the stored picture and forgets its format and rectangle.
  void DropPicture();
  // A new frame from the stored picture with the cursor drawn; null on failure.
  IVideoFrame* Compose();
  void DrawCursor(IVideoFrame* frame, uint8_t* data);
  // Runs the region step on the composed frame; true when the region jumped.
  bool SelectRegion(IVideoFrame* frame);
  // Composes, selects and delivers; the frame becomes the last output frame.
  HRESULT ComposeAndDeliver(uint32_t timeMs);

  CGuard m_guard{this};
  CVideoOutput m_out;
  CVideoProcess m_process;

  IVideoFrameAllocator* m_pAllocator;   // reference held
  IVideoFrame* m_pLastFrame = nullptr;  // reference held
  uint32_t m_lastFrameId = 0;
  CHeapMem m_picture{64};               // the stored picture; its size is the stored length
  VideoFormat m_format{};               // stored format {code, colour-space word, W, H}
  PelamRect m_rect{};                   // stored visible rectangle
  uint32_t m_cursorSpace[2] = {0, 0};   // {PW, PH}
  uint32_t m_lastCursorId = 0;
  CHeapMem m_cursorPicture{16};         // width x height x 4
  CursorImage m_cursorRecord{};         // hot spot, width and height are read after the update
  PelamSize m_drawn{};                  // {DW, DH}
  PelamPoint m_position{};              // {px, py}
  PelamRect m_origin{};                 // {cx, cy} and the drawn size again
  CHeapMem m_scratch{16};               // the cursor overlay of the moment
  IASRegionSelector* m_pSelector;       // no reference
  PelamRect m_lastRegion{};
  bool m_failI444 = false;
};

// Creation: a null out-pointer PELAM_E_INVALIDARG, a null allocator PELAM_E_FAIL. The
// allocator is held with a reference; the selector (may be null) must outlive the converter.
HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator,
                                         ITqnUnknown** out);

// An annotation colour record: opacity 0.0 to 1.0, then three 16-bit components.
struct AnnotationColor {
  float opacity;
  uint16_t component[3];
};
// The low bytes of the three components in bytes 0-2, trunc(opacity x 255) in byte 3 (the
// opacity clamped to [0, 1], NaN as 0).
uint32_t PackAnnotationColor(const AnnotationColor* color);

}  // namespace Pelam

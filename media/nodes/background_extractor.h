// Background extraction: a plain, evenly coloured background (a key colour) behind a person is
// replaced with a picture by the video processing library (method 14). The helper finds or
// samples the key colour of one frame; the extractor is a graph node that keeps the key colour,
// the option byte and the background picture, hands each to the library on the next frame, runs
// the extraction on every frame and sends the result on. Until a key colour or a background is
// given, frames pass unchanged; a frame that cannot be extracted passes unchanged too.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/nodes/background_replacers.h"
#include "platform/sync/sync.h"
#include "platform/win/gdi.h"

namespace Pelam {

// The key colour as the library reports and takes it; the engine sets `detected` to 255 when it
// detects or samples a colour and never reads it.
struct ExtractionColor {
  int32_t value = 0;
  uint8_t colour[3] = {0, 0, 0};
  uint8_t detected = 0;
};

class IVideoBackgroundExtractHelper : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("37DA5C75-5DF1-481C-9887-314969861919");
  // Each: 0, PELAM_E_INVALIDARG for a null frame (or record), PELAM_E_FAIL when the conversion
  // or the library fails.
  virtual HRESULT DetectColor(IVideoFrame* frame, ExtractionColor* colour) = 0;
  // x and y in [0, 1] across the visible picture.
  virtual HRESULT SampleColor(IVideoFrame* frame, float x, float y, ExtractionColor* colour) = 0;
  // *keyable: whether the frame shows a keyable background; `detected` is left alone.
  virtual HRESULT DetectColorEx(IVideoFrame* frame, uint8_t* keyable, ExtractionColor* colour) = 0;
};

class IVideoBackgroundExtractor : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("521C50CE-AF44-4792-A957-91E44AD4B2C0");
  // On the last frame received; PELAM_E_FAIL without one or when detection fails.
  virtual HRESULT DetectColor(ExtractionColor* colour) = 0;
  virtual HRESULT SampleColor(float x, float y, ExtractionColor* colour) = 0;
  // Kept and handed to the library with the next frame.
  virtual HRESULT SetColor(const ExtractionColor* colour) = 0;
  virtual HRESULT SetBackground(plat::win::hbitmap bitmap) = 0;
  virtual HRESULT SetOption(uint8_t option) = 0;
};

class CVideoBackgroundExtractHelper final : public CTqnUnknown, public IVideoBackgroundExtractHelper {
 public:
  CVideoBackgroundExtractHelper() = default;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT DetectColor(IVideoFrame* frame, ExtractionColor* colour) override;
  HRESULT SampleColor(IVideoFrame* frame, float x, float y, ExtractionColor* colour) override;
  HRESULT DetectColorEx(IVideoFrame* frame, uint8_t* keyable, ExtractionColor* colour) override;

 private:
  // The frame as planar RGB at the 16-rounded working size, turned by the frame's rotation.
  struct Planar {
    CHeapMem buffer{16};
    CHeapMem turned{16};
    uint8_t* r = nullptr;
    uint8_t* g = nullptr;
    uint8_t* b = nullptr;
    int32_t width = 0;  // the working size, turned
    int32_t height = 0;
    PelamRect visible{};  // the turned visible rectangle
  };
  bool ToPlanar(IVideoFrame* frame, Planar* out);

  CVideoProcess m_process;
};

class CVideoBackgroundExtractor final : public CTqnUnknown,
                                        public IVideoBackgroundExtractor,
                                        public IVideoInput,
                                        public IVideoInputGuard,
                                        public IVideoOutput,
                                        public IInnerBackgroundHelper {
 public:
  CVideoBackgroundExtractor() = default;
  ~CVideoBackgroundExtractor() override;
  bool Init(IVideoFrameAllocator* allocator);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT DetectColor(ExtractionColor* colour) override;
  HRESULT SampleColor(float x, float y, ExtractionColor* colour) override;
  HRESULT SetColor(const ExtractionColor* colour) override;
  HRESULT SetBackground(plat::win::hbitmap bitmap) override;
  HRESULT SetOption(uint8_t option) override;

  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  // Both hooks let the held frame go.
  HRESULT OnConnect() override;
  HRESULT OnDisconnect() override;
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }

  // No lock: the owner calls these on the delivering thread, between frames.
  HRESULT SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;
  HRESULT SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;
  HRESULT SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;

 private:
  // The extraction of the held frame: a new frame or null.
  IVideoFrame* Extract();
  void ReleaseHeld();

  CVideoInputGuard m_guard;
  CVideoOutput m_out;
  CVideoVwgProcess m_process;
  IVideoFrameAllocator* m_pAllocator = nullptr;  // reference held
  plat::sync::critical_section m_lock;
  uint8_t m_configured = 0;
  IVideoFrame* m_pHeld = nullptr;  // reference held
  uint8_t m_optionPending = 0;
  uint8_t m_option = 0;
  uint8_t m_colorPending = 0;
  ExtractionColor m_color;
  uint8_t m_backgroundPending = 0;
  CHeapMem m_background{32};
  int32_t m_bgFormat = kBackgroundBgra;
  int32_t m_bgWidth = 0;
  int32_t m_bgHeight = 0;
  int32_t m_bgStride = 0;
};

HRESULT CreateVideoBackgroundExtractHelper(IVideoBackgroundExtractHelper** out);
// A null allocator gives PELAM_E_FAIL.
HRESULT CreateVideoBackgroundExtractor(IVideoFrameAllocator* allocator, IVideoBackgroundExtractor** out);

}  // namespace Pelam

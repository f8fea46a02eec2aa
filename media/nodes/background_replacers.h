// Background replacement nodes: each replaces the background behind a person in a video stream
// with a picture set beforehand, at most 24 frames per second. CVideoBackgroundReplacer runs the
// replacement on the video processing library, CVideoBackgroundReplacer_FWB on the vision
// engine's replacement module (more source formats). Without a background, or when a frame
// cannot be processed, frames pass unchanged (still limited to 24 per second).
//
// The background arrives as a bitmap handle (LoadBitmapBgra) or, from a node that owns this
// one, as pixels through IInnerBackgroundHelper on the delivering thread between frames.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/base/video_process.h"
#include "media/engine/rtp_time.h"
#include "media/nodes/fwb_process.h"
#include "platform/sync/sync.h"
#include "platform/win/gdi.h"

namespace Pelam {

// A background picture as the nodes keep it.
enum BackgroundFormat : int32_t { kBackgroundRgb888 = 0, kBackgroundRgba = 1, kBackgroundBgra = 2 };

struct BitmapBgra {
  uint8_t* pixels = nullptr;  // top row first; freed with FreeBitmapBgra
  int32_t format = kBackgroundBgra;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // 4 x width
};

// Reads a bitmap as 32-bit BGRA pixels, top row first, in pages of their own; alpha is kept only
// for a 32-bit DIB section. False (and nothing allocated) when the handle is no bitmap.
bool LoadBitmapBgra(plat::win::hbitmap bitmap, BitmapBgra* out);
void FreeBitmapBgra(BitmapBgra* picture);
// Moves a loaded picture's pixels into a node's background store (the caller holds the node's
// lock) and frees them in every case; the description stays in `picture`. PELAM_E_FAIL when the
// store cannot take them.
HRESULT StoreBitmapBgra(BitmapBgra* picture, CHeapMem* store);

// Hands a node's new frame on with the repeated flag cleared (it is a new picture) and releases
// it; without one, the input frame goes on as it came.
void DeliverProduced(CVideoOutput& out, IVideoFrame* frame, IVideoFrame* produced, uint32_t timeMs,
                     const VideoFrameExtraInfo* extra);

// A frame as the background nodes read it: format record, data, visible rectangle (a zero size
// means the whole picture) and rotation.
struct FrameDescription {
  VideoFormat format{};
  uint8_t* data = nullptr;
  PelamRect rect{};
  int32_t rotation = 0;
};
// Reads the frame; false when it has no data, its length does not hold the format's layout
// (FrameLayoutBytes) or its rectangle (at least 2 x 2) does not lie in the picture.
bool ReadFrameRegion(IVideoFrame* frame, FrameDescription* out);
// The bytes a W x H picture of a frame format takes as the background nodes address it (24-bit
// rows padded to 4 bytes, the last row unpadded); 0 for formats they do not read.
uint64_t FrameLayoutBytes(uint32_t format, uint32_t width, uint32_t height);

// Where a frame's region starts and its strides: planar 4:2:0 luma and the chroma planes in U,
// V order (stride W and W/2); packed 4:2:2 (2W); 24-bit rows of W x 3 rounded up to 4, the
// bottom-up formats from the last row with a negative stride; bgra32 (4W); NV12/NV21 luma and
// interleaved chroma (W). Null planes for any other format.
struct FrameRegion {
  const uint8_t* p0;
  const uint8_t* p1;
  const uint8_t* p2;
  int32_t s0;
  int32_t s1;
};
FrameRegion LocateFrameRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf, const PelamRect& r);
int32_t Stride24(int64_t width);

// Hands a background picture at once to the algorithm of the node that implements it. No lock:
// called on the delivering thread between frames.
class IInnerBackgroundHelper : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("C2B2A195-8935-4A10-8DF5-8E7286B36AA0");
  virtual HRESULT SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) = 0;
  virtual HRESULT SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) = 0;
  virtual HRESULT SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) = 0;
};

class IVideoBackgroundReplacer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D4401D09-9763-45D2-8E2A-A3CC432B7375");
  // The picture of a bitmap: PELAM_E_INVALIDARG for a handle that is no bitmap, PELAM_E_FAIL
  // without memory for the copy (the earlier background stays).
  virtual HRESULT SetBackground(plat::win::hbitmap bitmap) = 0;
};

// What both replacers share: ports, limiter, the stored background and the frame path.
class CVideoBackgroundReplacerBase : public CTqnUnknown,
                                     public IVideoBackgroundReplacer,
                                     public IVideoInput,
                                     public IVideoInputGuard,
                                     public IVideoOutput,
                                     public IInnerBackgroundHelper {
 public:
  static constexpr float kMaxFrameRate = 24.0f;

  bool Init(IVideoFrameAllocator* allocator);
  ~CVideoBackgroundReplacerBase() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT SetBackground(plat::win::hbitmap bitmap) override;
  HRESULT Receive(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) override;
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  HRESULT Connect(IVideoInput* consumer) override { return m_out.Connect(consumer); }
  HRESULT Disconnect() override { return m_out.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_out.GetConnected(consumer); }
  HRESULT SetBackgroundRgb888(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;
  HRESULT SetBackgroundRgba(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;
  HRESULT SetBackgroundBgra(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override;

 protected:
  CVideoBackgroundReplacerBase() = default;
  // The algorithm's setter of the format index; true on success.
  virtual bool SetAlgorithmBackground(int32_t format, const uint8_t* pixels, int32_t stride,
                                      int32_t width, int32_t height) = 0;
  // Replaces the region of the source's planes into the new frame's planes; true on success.
  virtual bool ReplaceRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf,
                             const PelamRect& r, int32_t w, int32_t h, int32_t degrees,
                             uint8_t* dy, uint8_t* du, uint8_t* dv) = 0;
  // The output's colour-space word for a source format.
  virtual uint32_t OutputColorSpace(const VideoFormat& vf) const { return vf.colorSpace; }
  virtual void ResetAlgorithm() = 0;

  IVideoFrameAllocator* m_pAllocator = nullptr;  // reference held

 private:
  // The replacement step: a new frame, or null.
  IVideoFrame* ReplaceFrame(IVideoFrame* frame);

  CVideoInputGuard m_guard;
  CVideoOutput m_out;
  plat::sync::critical_section m_lock;
  uint8_t m_hasBackground = 0;
  uint8_t m_backgroundChanged = 0;
  CHeapMem m_background{32};
  int32_t m_bgFormat = kBackgroundBgra;
  int32_t m_bgWidth = 0;
  int32_t m_bgHeight = 0;
  int32_t m_bgStride = 0;
  CFrameRateLimiter m_limiter{kMaxFrameRate};
};

class CVideoBackgroundReplacer final : public CVideoBackgroundReplacerBase {
 public:
  CVideoBackgroundReplacer() = default;
  ~CVideoBackgroundReplacer() override;

 private:
  bool SetAlgorithmBackground(int32_t format, const uint8_t* pixels, int32_t stride, int32_t width,
                              int32_t height) override;
  bool ReplaceRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf, const PelamRect& r,
                     int32_t w, int32_t h, int32_t degrees, uint8_t* dy, uint8_t* du, uint8_t* dv) override;
  void ResetAlgorithm() override { m_process.Reset(); }

  CHeapMem m_scratch{16};  // the intermediate NV12 picture
  CVideoProcess m_process;
};

class CVideoBackgroundReplacer_FWB final : public CVideoBackgroundReplacerBase {
 public:
  CVideoBackgroundReplacer_FWB() = default;
  ~CVideoBackgroundReplacer_FWB() override;

 private:
  bool SetAlgorithmBackground(int32_t format, const uint8_t* pixels, int32_t stride, int32_t width,
                              int32_t height) override;
  bool ReplaceRegion(uint32_t format, const uint8_t* data, const VideoFormat& vf, const PelamRect& r,
                     int32_t w, int32_t h, int32_t degrees, uint8_t* dy, uint8_t* du, uint8_t* dv) override;
  uint32_t OutputColorSpace(const VideoFormat& vf) const override;
  void ResetAlgorithm() override { m_process.Reset(); }

  CFwbProcess_BGR m_process;
};

// Creation (engine pattern): a null allocator fails with PELAM_E_FAIL.
HRESULT CreateVideoBackgroundReplacer(IVideoFrameAllocator* allocator, IVideoBackgroundReplacer** out);
HRESULT CreateVideoBackgroundReplacer_FWB(IVideoFrameAllocator* allocator, IVideoBackgroundReplacer** out);

}  // namespace Pelam

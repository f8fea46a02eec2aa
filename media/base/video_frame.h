// Video frames and the frame allocator. A frame is a pooled, aligned heap buffer plus the
// picture's format record, visible rectangle and rotation; its last release returns it to the
// allocator that made it, and frames unused for longer than the idle limit are freed.
#pragma once

#include <cstdint>

#include "media/base/buffer_pool.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

// Pixel format codes of a frame. Planes follow one another without gaps and rows are tightly
// packed (the luma row is the width, a 4:2:0 chroma row half of it).
enum VideoFormatCode : uint32_t {
  VIDEO_FORMAT_UNKNOWN = 0,
  VIDEO_FORMAT_I420 = 1,        // "i420" / "iyuv": Y, U, V planes
  VIDEO_FORMAT_YV12 = 2,        // "yv12": Y, V, U planes
  VIDEO_FORMAT_YUY2 = 3,        // "yuy2": packed 4:2:2
  VIDEO_FORMAT_UYVY = 4,        // "uyvy": packed 4:2:2
  VIDEO_FORMAT_BGR24 = 5,       // "bgr24"
  VIDEO_FORMAT_BGR24VFLIP = 6,  // "bgr24vflip": rows bottom-up
  VIDEO_FORMAT_RGB24 = 7,       // "rgb24"
  VIDEO_FORMAT_RGB24VFLIP = 8,  // "rgb24vflip": rows bottom-up
  VIDEO_FORMAT_RGBA32 = 9,      // "rgba32"
  VIDEO_FORMAT_BGRA32 = 10,     // "bgra32"
  VIDEO_FORMAT_NV12 = 11,       // "nv12": Y plane, interleaved U/V
  VIDEO_FORMAT_NV21 = 12,       // "nv21": Y plane, interleaved V/U
  VIDEO_FORMAT_MJPG = 13,       // "mjpg": compressed, capture only
};

// Bytes of a tightly packed W x H picture in that format (64-bit); 0 for 0, 13 and unknown.
uint64_t VideoFormatFrameBytes(uint32_t code, uint32_t width, uint32_t height);
// Formats 1, 2, 11, 12.
bool IsVideoFormat420(uint32_t code);

// Format record: code, colour-space word (0 or 1), width, height.
struct VideoFormat {
  uint32_t format;
  uint32_t colorSpace;
  uint32_t width;
  uint32_t height;
};

// Visible part of a picture; zero width or height means the whole picture.
struct PelamRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

inline bool operator==(const PelamRect& a, const PelamRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator==(const VideoFormat& a, const VideoFormat& b) {
  return a.format == b.format && a.colorSpace == b.colorSpace && a.width == b.width && a.height == b.height;
}

class IVideoFrame : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("954DBACA-05F4-49C1-905E-C2C6A6BE4A9D");
  virtual HRESULT GetSize(uint32_t* size) = 0;
  virtual HRESULT GetBuffer(uint8_t** buffer) = 0;
  virtual HRESULT GetData(uint8_t** data) = 0;
  virtual HRESULT GetLength(uint32_t* length) = 0;
  virtual HRESULT GetFormat(VideoFormat* format) = 0;
  virtual HRESULT GetRect(PelamRect* rect) = 0;
  virtual HRESULT GetRotation(int32_t* degrees) = 0;
  // The data pointer must lie within [buffer start, buffer start + size].
  virtual HRESULT SetData(uint8_t* data) = 0;
  virtual HRESULT SetLength(uint32_t length) = 0;
  virtual HRESULT SetFormat(const VideoFormat* format) = 0;
  virtual HRESULT SetRect(const PelamRect* rect) = 0;
  virtual HRESULT SetRotation(int32_t degrees) = 0;
  virtual HRESULT SetTag(uint32_t tag) = 0;
  virtual uint32_t GetTag() = 0;

 protected:
  ~IVideoFrame() = default;
};

class IVideoFrameAllocator : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("72F46008-FEF3-4738-A317-C71D3B1A4EDD");
  // A frame of size bytes with one reference, length 0, data pointer at the buffer start.
  virtual HRESULT Alloc(uint32_t size, IVideoFrame** frame) = 0;
  virtual HRESULT GetAlignment(uint32_t* alignment) = 0;

 protected:
  ~IVideoFrameAllocator() = default;
};

class CVideoFrameAllocator;

class CVideoFrame final : public CSimpleBuffer, public IVideoFrame {
 public:
  CVideoFrame(uint32_t alignment, CVideoFrameAllocator* allocator);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  uint32_t AddRef() override { return CRecyclable::AddRef(); }
  uint32_t Release() override { return CRecyclable::Release(); }

  HRESULT GetSize(uint32_t* size) override;
  HRESULT GetBuffer(uint8_t** buffer) override;
  HRESULT GetData(uint8_t** data) override;
  HRESULT GetLength(uint32_t* length) override;
  HRESULT GetFormat(VideoFormat* format) override;
  HRESULT GetRect(PelamRect* rect) override;
  HRESULT GetRotation(int32_t* degrees) override;
  HRESULT SetData(uint8_t* data) override;
  HRESULT SetLength(uint32_t length) override;
  HRESULT SetFormat(const VideoFormat* format) override;
  HRESULT SetRect(const PelamRect* rect) override;
  HRESULT SetRotation(int32_t degrees) override;
  HRESULT SetTag(uint32_t tag) override;
  uint32_t GetTag() override;

  void OnRecycle() override { m_tag = 0; }

  // When the frame last went back to its allocator (32-bit milliseconds).
  uint32_t ReturnTick() const { return m_returnTick; }
  void SetReturnTick(uint32_t tick) { m_returnTick = tick; }

 private:
  friend class CVideoFrameAllocator;
  uint8_t* m_pFrameData = nullptr;
  VideoFormat m_format{};
  PelamRect m_rect{};
  int32_t m_rotation = 0;
  uint32_t m_returnTick = 0;
  uint32_t m_tag = 0;
};

// A most-sharing pool of video frames that is itself an engine object. A handed-out frame
// holds a reference on its allocator, so the allocator lives until its owner has released it
// and every frame has come back.
class CVideoFrameAllocator final : public CSimpleBufferPoolMostSharing,
                                   public CTqnUnknown,
                                   public IVideoFrameAllocator {
 public:
  explicit CVideoFrameAllocator(uint32_t alignment);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  HRESULT Alloc(uint32_t size, IVideoFrame** frame) override;
  HRESULT GetAlignment(uint32_t* alignment) override;

  void Recycle(CRecyclable* item) override;

  // Set up by the creator: the limit and interval (10000 ms each) and the last sweep (now).
  void SetSweep(uint32_t idleLimitMs, uint32_t sweepIntervalMs);
  uint32_t Swept() const { return static_cast<uint32_t>(m_nSwept.load()); }

 protected:
  CSimpleBuffer* NewBuffer() override;

 private:
  IdleSweep m_sweep;
  std::atomic<int32_t> m_nSwept{0};
};

// Creates a frame allocator (idle limit and sweep interval 10000 ms).
HRESULT CreateVideoFrameAllocator(uint32_t alignment, IVideoFrameAllocator** allocator);

}  // namespace Pelam

// The camera-video decoder of the extension-framed streams: the codec's decoder fed one NAL unit
// per call, its picture buffers lent from the channel's frame allocator (so a decoded picture
// leaves as an engine frame without a copy), software pictures or hardware surfaces wrapped as
// accelerated frames; and the parse-only decoder of the parse channels.
#pragma once

#include <cstdint>
#include <map>

#include "codec/api/hvq_codec.h"
#include "media/receive/share_decoders.h"
#include "platform/sync/sync.h"

struct hvqPictureRecord;

namespace Pelam {

class CHvqWrapper;
class IVideoAccelFrame;
class IVideoAccelFrameAllocator;
class IVideoFrame;
class IVideoFrameAllocator;

// The codec's picture buffers lent from an engine frame allocator, so that a decoded picture
// leaves as an engine frame without a copy: data pointer -> {frame, size, lend count}. Not locked:
// its owner calls it under its own lock.
class CodecFrameLender {
 public:
  CodecFrameLender() = default;
  ~CodecFrameLender() { ReleaseAll(); }
  CodecFrameLender(const CodecFrameLender&) = delete;
  CodecFrameLender& operator=(const CodecFrameLender&) = delete;

  // The codec's get-buffer: a frame of size bytes from the allocator; -16 when none.
  hvq::Result Lend(IVideoFrameAllocator* allocator, uintptr_t* handle, int size);
  void AddRef(uintptr_t handle);
  void Release(uintptr_t handle);
  // The frame whose buffer holds p, with one reference for the caller, its lend count lowered
  // (the picture is the codec's last use of it until it adds one); null when none holds p.
  IVideoFrame* Take(const uint8_t* p, uint8_t** start, uint32_t* size);
  // Whatever the codec did not give back goes back to the allocator.
  void ReleaseAll();
  size_t Count() const { return buffers_.size(); }

 private:
  struct Lent {
    IVideoFrame* frame;
    uint32_t size;
    int32_t count;
  };
  std::map<uint8_t*, Lent> buffers_;
};

// Describes a codec picture lying in [start, start + size) as a tightly packed engine frame
// (format and visible rectangle); false when its planes do not form one inside the buffer.
bool DescribeCodecPicture(const hvqPictureRecord& rec, const uint8_t* start, uint64_t size, VideoFormat* format,
                          PelamRect* rect, uint32_t* length);

class CVideoDecoder : public hvqIBufferCallBack, public hvqIEventCallBack {
 public:
  class IVideoDecoderSink {
   public:
    // The codec's event text and its length counting the terminating zero.
    virtual void OnDecoderText(const char* text, uint32_t length) = 0;
    // The decoding path: 0, 1 or 2.
    virtual void OnDecoderPath(int32_t path) = 0;

   protected:
    ~IVideoDecoderSink() = default;
  };

  // What one Decode hands out: a software frame or a hardware frame (one reference each, the
  // caller releases it), whether the sender must send a key frame, and the codec's frame
  // information (first byte: the frame's QP; valid until the next Decode).
  struct Result {
    IVideoFrame* frame = nullptr;
    IVideoAccelFrame* accelFrame = nullptr;
    bool needKeyFrame = false;
    const uint8_t* frameInfo = nullptr;
  };

  CVideoDecoder() = default;
  ~CVideoDecoder() override;
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;

  bool Init(IVideoFrameAllocator* allocator, uint32_t mode, IVideoDecoderSink* sink);
  void Uninit();
  bool Decode(const FrameDecodeInfo& f, Result* out);
  void SetHardwareDecode(bool on);
  // Word 0 of the codec's current decode configuration (codec parameter 10).
  bool GetConfigWord(int32_t* word);
  // False for a repeated frame.
  bool CanAccept(const FrameDecodeInfo& f);
  // Whether the frame's reference was decoded; records the frame with that answer.
  bool CheckAndRecord(const FrameDecodeInfo& f);
  bool GetLastGood(uint16_t* frameNumber);
  // 0, 1 or 2: software pictures, Direct3D 9 surfaces (16), Direct3D 11 textures (32).
  bool SetOutputKind(uint32_t kind);
  void SetSwitchA(bool on);
  void SetSwitchB(bool on);
  void SetOutputSize(int32_t width, int32_t height);
  bool GetLastDecode(uint8_t* layer, uint16_t* frameNumber);
  // Codec parameter 15 (the trace name / dump switch).
  void SetDumpOption(uint32_t value);

  // hvqIBufferCallBack: picture buffers are engine frames from the allocator.
  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override;
  hvq::Result AddRef(uintptr_t handle) override;
  hvq::Result Release(uintptr_t handle) override;
  // hvqIEventCallBack
  int32_t OnEvent(int type, void* data) override;

  // The six configuration words as the codec's 24-byte settings block.
  void BuildConfig(uint8_t block[24]) const;
  // Buffers the codec holds (for tests and leak checks).
  size_t LentBuffers();

 private:
  bool SoftwareFrame(const hvqPictureRecord& rec, Result* out);
  bool HardwareFrame(const hvqPictureRecord& rec, Result* out);
  void ReleaseAccelAllocator();

  // 1. last decode
  uint8_t lastStarted_ = 0;
  uint8_t lastLayer_ = 0;
  uint16_t lastFrameNumber_ = 0;
  // 2-4.
  hvqIDecoder* codec_ = nullptr;
  CHvqWrapper* codecLib_ = nullptr;
  IVideoDecoderSink* sink_ = nullptr;
  // 5-7. the decode configuration
  uint32_t mode_ = 0;
  uint32_t outputKind_ = 0;  // word 5: 0, 16 or 32
  uint8_t configChanged_ = 0;
  uint8_t switchA_ = 1;
  uint8_t switchB_ = 1;
  // 8-10.
  plat::sync::critical_section lock_{0};
  CodecFrameLender buffers_;
  IVideoFrameAllocator* allocator_ = nullptr;
  // 11-13.
  uint8_t waitingForKey_ = 0;
  VideoRefTracker tracker_;
  int32_t lastPath_ = 0;
  uint8_t pathReported_ = 0;
  // 14. the hardware-frame allocator of the last surface's device
  IVideoAccelFrameAllocator* accelAllocator_ = nullptr;
  int32_t accelKind_ = 0;
  void* accelDevice_ = nullptr;
};

// The parse-only decoder: checks each frame's reference, runs the codec's validating decode
// without pictures and reports the picture's size.
class VideoBitstreamParser {
 public:
  VideoBitstreamParser() = default;
  ~VideoBitstreamParser() { Destroy(); }
  VideoBitstreamParser(const VideoBitstreamParser&) = delete;
  VideoBitstreamParser& operator=(const VideoBitstreamParser&) = delete;

  // The video parse channel's parser: usage 0 with the configuration {2, 0, 0, 2, 0, 0}.
  bool Create();
  // The screen-share parse channel's: usage 2 without configuration.
  bool CreateForShare();
  void Destroy();
  bool CanAccept(const FrameDecodeInfo& f) const { return tracker_.CanAccept(f); }
  // True with the picture's size (0 x 0 for a unit that completes none); error set when the
  // codec failed so badly that only a key frame can follow.
  bool Parse(const FrameDecodeInfo& f, int32_t* width, int32_t* height, bool* error);
  bool GetLastParse(uint8_t* layer, uint16_t* frameNumber) const;
  // Codec parameter 15 (the trace name / dump switch).
  void SetDumpOption(uint32_t value);
  const VideoRefTracker& Tracker() const { return tracker_; }

 private:
  bool CreateWith(int usage, bool configure);

  uint8_t waitingForKey_ = 0;
  uint8_t lastStarted_ = 0;
  uint8_t lastLayer_ = 0;
  uint16_t lastFrameNumber_ = 0;
  hvqIDecoder* codec_ = nullptr;
  CHvqWrapper* codecLib_ = nullptr;
  VideoRefTracker tracker_;
};

}  // namespace Pelam

// The share decoders: the codec's decoder wrapped for the desktop-share receive channel, with
// the frame history that decides whether a frame's reference was received (the one history of
// the family: every decoder that tracks references uses VideoRefTracker).
#pragma once

#include <cstdint>
#include <list>

#include "codec/api/hvq_codec.h"
#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "platform/sync/sync.h"

namespace Pelam {

class CHvqWrapper;

// What a channel passes per frame (built from an ExtFrameDescriptor).
struct FrameDecodeInfo {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint8_t referenceFrame = 0;
  uint8_t keyFrame = 0;
  uint8_t layer = 0;
  uint16_t frameNumber = 0;
  uint16_t refFrameNumber = 0;
  uint8_t rotation = 0;
  uint8_t encryption = 0;

  // A key frame that refers to itself.
  bool SelfContained() const { return keyFrame != 0 && refFrameNumber == frameNumber; }
};

// The frame history: {frame number, decoded} newest first, and the last good frame.
class VideoRefTracker {
 public:
  // False for a repeated frame (its number is in the history); a self-contained frame passes.
  bool CanAccept(const FrameDecodeInfo& f) const;
  // Whether the frame's reference was decoded.
  bool Check(const FrameDecodeInfo& f) const;
  void Record(const FrameDecodeInfo& f, bool decoded);
  void Clear();

  bool HasLastGood() const { return hasLastGood_ != 0; }
  uint16_t LastGood() const { return lastGood_; }
  size_t Size() const { return entries_.size(); }

  // The history never grows past this many entries: an entry that old lies beyond any search
  // (which ends at the first entry older than the reference).
  static constexpr size_t kMaxEntries = 4096;

 private:
  struct Entry {
    uint16_t frameNumber;
    uint8_t decoded;
  };
  std::list<Entry> entries_;
  uint8_t hasLastGood_ = 0;
  uint16_t lastGood_ = 0;
};

// E is older than R when (R - E) mod 65536 lies in 1..32768.
inline bool FrameNumberOlder(uint16_t e, uint16_t r) {
  const uint16_t d = static_cast<uint16_t>(r - e);
  return d >= 1 && d <= 32768;
}

// The desktop-share decoder: the codec's screen-content decoder (usage 4, or 5 in mode 1) fed
// one NAL unit per call, its pictures in memory lent through the buffer callback.
class CDSDecoder : public hvqIEventCallBack, public hvqIBufferCallBack {
 public:
  class IDSDecoderSink {
   public:
    virtual void OnDecoderEvent(const char* text, uint32_t length) = 0;

   protected:
    ~IDSDecoderSink() = default;
  };

  // A decoded picture; the bytes stay valid until the next Decode or Uninit.
  struct Picture {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    VideoFormat format{};
    PelamRect rect{};
    uint32_t frameCounter = 0;
    const uint8_t* qpInfo = nullptr;  // codec parameter 16 (first byte: the frame's QP)
    uint32_t macroblocks = 0;
  };

  CDSDecoder() = default;
  ~CDSDecoder() override { Uninit(); }
  CDSDecoder(const CDSDecoder&) = delete;
  CDSDecoder& operator=(const CDSDecoder&) = delete;

  bool Init(uint32_t mode, IDSDecoderSink* sink);
  void Uninit();
  // True with a picture; waitingForKey set when the decoder waits for a key frame.
  bool Decode(const FrameDecodeInfo& f, Picture* out, bool* waitingForKey);
  // Decides whether the frame's reference was received and records the frame.
  bool CheckReference(const FrameDecodeInfo& f);
  bool IsNewFrame(const FrameDecodeInfo& f);
  bool GetLastGood(uint16_t* frameNumber);
  bool GetLastDecoded(uint8_t* layer, uint16_t* frameNumber);
  bool GetParam10(uint32_t* value);
  void SetDumpOption(uint32_t value);

  // hvqIEventCallBack
  int32_t OnEvent(int type, void* data) override;
  // hvqIBufferCallBack: the one output memory; add reference and release keep ownership.
  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override;
  hvq::Result AddRef(uintptr_t) override { return 0; }
  hvq::Result Release(uintptr_t) override { return 0; }

  // The 24-byte configuration 7 of the DS decoder.
  static void BuildConfig(uint8_t block[24]);

 protected:
  // The AS-video member: camera-style usage (2, or 3 in mode 1) and no configuration.
  explicit CDSDecoder(bool video) : video_(video) {}

 private:
  // Locates the three planes in the lent memory and hands out a packed I420 picture.
  bool TakePicture(const hvqPictureRecord& rec, Picture* out);

  uint8_t hasDecoded_ = 0;
  uint8_t lastLayer_ = 0;
  uint16_t lastFrameNumber_ = 0;
  hvqIDecoder* codec_ = nullptr;
  CHvqWrapper* codecLib_ = nullptr;
  IDSDecoderSink* sink_ = nullptr;
  plat::sync::critical_section lock_{0};
  uint32_t frameCounter_ = 0;
  uint8_t waitingForKey_ = 0;
  VideoRefTracker history_;
  CHeapMem output_{32};  // the codec asks for 32-byte alignment
  CHeapMem packed_{32};  // the picture as contiguous I420 when the codec's planes are not
  const bool video_ = false;
};

// The AS-video receive channel's decoder: the DS decoder's history, decode and event text over
// the codec's usage 2 (3 in mode 1), without configuration 7.
class CASVideoDecoder : public CDSDecoder {
 public:
  CASVideoDecoder() : CDSDecoder(true) {}
};

}  // namespace Pelam

// The share decoders: the codec's decoder wrapped for the desktop-share receive channel, with
// the frame history that decides whether a frame's reference was received (the one history of
// the family: every decoder that tracks references uses VideoRefTracker).
#pragma once

#include <cstdint>
#include <list>

#include "codec/api/hvq_codec.h"
#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "media/base/video_process.h"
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

// The side block of one NAL unit (a kind-1 input item without start code): the frame number in
// its first 16 bits, 1 in its fourth word.
void BuildUnitSideInfo(uint8_t side[20], uint16_t frameNumber);

// Takes the codec library (when not held) and makes and initialises the decoder (when not made)
// with the callbacks and the Init mode. What was made stays, also after a failure, until
// ReleaseReceiveCodec.
bool OpenReceiveCodec(int usage, int initMode, hvqIBufferCallBack* pool, hvqIEventCallBack* events,
                      hvqIDecoder** codec, CHvqWrapper** lib);
void ReleaseReceiveCodec(hvqIDecoder** codec, CHvqWrapper** lib);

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
  // True with a picture; waitingForKey set when the decoder waits for a key frame, noPicture
  // when the codec took the unit but it completes no picture (parameter sets, SEI).
  bool Decode(const FrameDecodeInfo& f, Picture* out, bool* waitingForKey, bool* noPicture = nullptr);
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
  // The members differ in the codec usage and configuration 7 they set up.
  enum class Member { kDS, kASVideo, kAS };
  explicit CDSDecoder(Member member) : member_(member) {}
  // The codec's answer to the last decode call (0 when none was made).
  int32_t LastCodecResult() const { return lastResult_; }
  hvqIDecoder* Codec() const { return codec_; }
  // The last decoded frame number (the event text's number).
  uint16_t LastFrameNumber() const { return lastFrameNumber_; }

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
  const Member member_ = Member::kDS;
  int32_t lastResult_ = 0;
};

// The AS-video receive channel's decoder: the DS decoder's history, decode and event text over
// the codec's usage 2 (3 in mode 1), without configuration 7.
class CASVideoDecoder : public CDSDecoder {
 public:
  CASVideoDecoder() : CDSDecoder(Member::kASVideo) {}
};

// What the application-share channels pass per frame: besides the frame history's fields, the
// frame's kind (0 ordinary, 1 key frame of its layer, 2 key frame of all layers) and the number
// of the key frame it belongs to.
struct ASFrameInfo {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint8_t layer = 0;
  uint8_t kind = 0;
  uint8_t referenceFlag = 0;
  uint16_t frameNumber = 0;
  uint16_t refFrameNumber = 0;
  uint16_t keyRefNumber = 0;
};

// The codec's view of an application-share frame.
FrameDecodeInfo UnitOf(const ASFrameInfo& f);

// The recovery request of the application-share decoders.
struct ASRecoveryRequest {
  uint8_t referenceFlag;
  uint32_t reserved;  // 0
  uint8_t layer;
  uint16_t frameNumber;
  uint16_t lastGood;
  uint8_t hasLastGood;
  uint16_t keyFrameNumber;
  uint8_t keySeen;
};

// The three-layer reference tracker of the application-share decoders: per layer 0-2 the frames
// seen (newest first) and whether reference and other frames of the layer may be built on.
class ASLayerTracker {
 public:
  enum class Verdict {
    kSkip,        // a repeated frame
    kNotTracked,  // layer 3 or above
    kRefused,     // not decoded (a recovery request may be due)
    kDecode,
    kForced,      // a key frame decoded although its references are missing
  };
  struct Decision {
    Verdict verdict = Verdict::kRefused;
    bool request = false;
    ASRecoveryRequest recovery{};
  };

  Decision Check(const ASFrameInfo& f) const;
  // Records the attempt of a checked frame (decoded good or not).
  void Record(const ASFrameInfo& f, const Decision& d, bool good);
  // Check, recording a refused frame as failed: true when the frame goes to the codec (the
  // caller records the attempt).
  bool Admit(const ASFrameInfo& f, Decision* d);
  // The request of a frame with its own values.
  ASRecoveryRequest RequestFor(const ASFrameInfo& f) const;
  void Clear();

  size_t Size(int layer) const { return layer >= 0 && layer < 3 ? lists_[layer].size() : 0; }
  bool Usable(int layer, bool reference) const {
    return layer >= 0 && layer < 3 && (reference ? usableRef_[layer] : usableOther_[layer]) != 0;
  }
  bool KeySeen() const { return keySeen_ != 0; }
  uint16_t KeyFrameNumber() const { return keyFrame_; }
  bool HasLastGood() const { return hasLastGood_ != 0; }
  uint16_t LastGood() const { return lastGood_; }

  static constexpr size_t kMaxEntries = VideoRefTracker::kMaxEntries;

 private:
  struct Entry {
    uint16_t frameNumber;
    uint8_t referenceFlag;
    uint8_t good;
    uint8_t forced;
  };
  // The entry of frame number r in the layer's list, searched from the newest and ending at the
  // first entry older than r; null when none.
  const Entry* Find(int layer, uint16_t r) const;

  std::list<Entry> lists_[3];
  uint8_t usableRef_[3] = {};
  uint8_t usableOther_[3] = {};
  uint8_t hasLastGood_ = 0;
  uint16_t lastGood_ = 0;
  uint8_t keySeen_ = 0;
  uint16_t keyFrame_ = 0;
};

// The application-share receive channel's decoder: the screen-content codec (usage 4, or 5 in
// mode 1) with configuration 7 = {2, 0, 0, 0, 0, 0}, the three-layer tracker, the decoder-path
// report and the optional conversion of the decoded picture to full-resolution chroma.
class CASDecoder : public CDSDecoder, public CVideoProcess {
 public:
  class IASDecoderSink {
   public:
    virtual void OnRecoveryRequest(const ASRecoveryRequest& request) = 0;
    // Codec parameter 18 (0-3) whenever it changes.
    virtual void OnDecoderPath(int32_t value) = 0;
    virtual void OnDecoderEvent(const char* text, uint32_t length) = 0;

   protected:
    ~IASDecoderSink() = default;
  };

  CASDecoder() : CDSDecoder(Member::kAS) {}
  ~CASDecoder() override;

  bool Init(uint32_t mode, bool convert, IASDecoderSink* sink);
  void Uninit();
  // True with a picture (I420, or format 6 when converted).
  bool Decode(const ASFrameInfo& f, Picture* out, bool* waitingForKey);
  const ASLayerTracker& Tracker() const { return tracker_; }

  // The 24-byte configuration 7.
  static void BuildASConfig(uint8_t block[24]);
  // Picture format code of a converted picture (4:4:4, width x height x 3 bytes).
  static constexpr uint32_t kFormatConverted = 6;

 private:
  class EventRelay : public IDSDecoderSink {
   public:
    explicit EventRelay(CASDecoder* owner) : owner_(owner) {}
    void OnDecoderEvent(const char* text, uint32_t length) override;

   private:
    CASDecoder* owner_;
  };
  void Convert(Picture* out);

  IASDecoderSink* asSink_ = nullptr;
  EventRelay relay_{this};
  CHeapMem converted_{32};
  uint8_t convert_ = 0;
  uint8_t pathReported_ = 0;
  int32_t lastPath_ = 0;
  ASLayerTracker tracker_;
};

// The application-share parse channel's decoder: usage 4 parsed without pictures (codec mode
// 2), the three-layer tracker and the validating decode.
class CASParseDecoder {
 public:
  CASParseDecoder() = default;
  ~CASParseDecoder() { Uninit(); }
  CASParseDecoder(const CASParseDecoder&) = delete;
  CASParseDecoder& operator=(const CASParseDecoder&) = delete;

  bool Init(CASDecoder::IASDecoderSink* sink);
  void Uninit();
  // True when the codec parsed the frame; the two words are the picture's width and height.
  bool Decode(const ASFrameInfo& f, int32_t* width, int32_t* height);
  const ASLayerTracker& Tracker() const { return tracker_; }
  // Codec parameter 15 (the dump switch).
  void SetDumpOption(uint32_t value);

 private:
  hvqIDecoder* codec_ = nullptr;
  CHvqWrapper* codecLib_ = nullptr;
  CASDecoder::IASDecoderSink* sink_ = nullptr;
  ASLayerTracker tracker_;
};

}  // namespace Pelam

// The handles of the video receive channel and of the six AS channels. Each owns its engine
// channel (one reference), remembers the application's channel id and turns the channel's
// callbacks into observer calls with that id first. The receive handles also own the nodes of
// their receive graph: the channel feeds an input tee, middle nodes held only by their
// connections feed an output tee, and the wiring operations connect other facades' consumers to
// the output tee; data grabbers and renderers made on demand hang on the input tee.
#pragma once

#include <cstdint>

#include "media/receive/as_channels.h"
#include "media/receive/as_web_client_lite_render.h"
#include "media/send/as_send_channel.h"
#include "media/send/share_video_send_channel.h"
#include "media/veneer/veneer_units.h"

namespace Veneer {

// The video receive channel: the channel's requests and events, its decryption (the filter's
// encryption operations are a sender's and answer 0 here), its bitstream and the decoded frames
// of the data grabber on the input tee.
class CVeneer_VideoRecvChannel_Unit final : public Pelam::IVideoRecvChannelObserver_RealTime,
                                            public Pelam::IBitstreamEncryptionFilter,
                                            public Pelam::IBitstreamObserver_RealTime,
                                            public Pelam::IVideoDataCB_RealTime {
 public:
  explicit CVeneer_VideoRecvChannel_Unit(CVeneer_VideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT RequestRecovery(const uint8_t* message, uint32_t length) override;
  HRESULT OnFrameTime(uint32_t low, uint32_t high) override;
  HRESULT OnDecoderText(const char* text, uint32_t length) override;
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;
  // The rotation reaches the observer as 90, 180 or 270, any other value as 0.
  HRESULT OnVideoData(const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format, const Pelam::PelamRect* rect,
                      int32_t rotation, uintptr_t v1, uintptr_t v2) override;

  Pelam::IVideoRecvChannel* channel = nullptr;
  uint32_t channelId = 0;
  Pelam::ITqnUnknown* outputTee = nullptr;
  Pelam::ITqnUnknown* inputTee = nullptr;
  Pelam::ITqnUnknown* dataGrabber = nullptr;  // on demand, a consumer of inputTee
  CVeneer_VideoSharedData* shared;
};

namespace detail {

// The observer's values are a 32-bit build's words: a 64-bit engine value goes as its low word,
// then its high word.
inline uintptr_t WordLow(uint64_t value) { return static_cast<uint32_t>(value); }
inline uintptr_t WordHigh(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

// A factory's product into a field; a failed factory leaves nothing behind.
template <class Make>
HRESULT MakeNode(Pelam::ITqnUnknown*& field, Make make) {
  Pelam::ITqnUnknown* node = nullptr;
  const HRESULT hr = make(&node);
  if (hr < 0 || node == nullptr) {
    ReleaseField(node);
    return hr < 0 ? hr : kFail;
  }
  field = node;
  return kOk;
}

// A refused connection or disconnection is the facade's failure.
inline HRESULT Wired(bool done) { return done ? kOk : kFail; }

// The observer operations of one kind of AS channel handle (the AS or the AS-video one).
struct ASRecvOps;
struct ASVideoRecvOps;
struct ASParseOps;
struct ASVideoParseOps;
struct ASSendOps;
struct ASVideoSendOps;

// What both AS receive handles are: the receive graph, the decryption filter, the bitstream, the
// data grabber's and the web-client-lite renderer's callbacks. The engine's renderer callbacks
// take no answer.
template <class Channel, class ChannelObserver, class Ops>
class ASRecvUnit : public ChannelObserver,
                   public Pelam::IBitstreamEncryptionFilter,
                   public Pelam::IBitstreamObserver_RealTime,
                   public Pelam::IASDataCB_RealTime,
                   public Pelam::IASWebClientLiteRenderCallback {
 public:
  explicit ASRecvUnit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;
  HRESULT OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length, const Pelam::PelamSize* size,
                       const Pelam::PelamRect* place, uint32_t timeMs) override;
  HRESULT OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* visible, const Pelam::PelamRect* changed, uint32_t changedCount,
                      const Pelam::PelamPoint* cursorSpace, uint32_t timeMs) override;
  void OnTile(const uint8_t* data, uint32_t length, const Pelam::ASWebTileRecord* record,
              const Pelam::PelamSize* imageSize, const Pelam::PelamPoint* senderScreen,
              const Pelam::ASWebTileInfo* info) override;
  // The observer takes the first three values, then the rectangle on its own.
  void OnCursorImage(const uint8_t* png, uint32_t length, const Pelam::PelamSize* size,
                     const Pelam::PelamRect* rect) override;
  void OnCursorMove(const Pelam::PelamRect* rect) override;

  Channel* channel = nullptr;
  uint32_t channelId = 0;
  Pelam::ITqnUnknown* outputTee = nullptr;
  Pelam::ITqnUnknown* inputTee = nullptr;
  Pelam::ITqnUnknown* dataGrabber = nullptr;          // on demand, a consumer of inputTee
  Pelam::ITqnUnknown* webClientLiteRender = nullptr;  // on demand, a consumer of inputTee
  CVeneer_ASSharedData* shared;
};

// What both AS parse handles are: the decryption filter, the bitstream and the data grabber's
// pointer shapes (its pictures are not a parse channel's: that callback answers 0).
template <class Channel, class ChannelObserver, class Ops>
class ASParseUnit : public ChannelObserver,
                    public Pelam::IBitstreamEncryptionFilter,
                    public Pelam::IBitstreamObserver_RealTime,
                    public Pelam::IASDataCB_RealTime {
 public:
  explicit ASParseUnit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;
  HRESULT OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length, const Pelam::PelamSize* size,
                       const Pelam::PelamRect* place, uint32_t timeMs) override;
  HRESULT OnFrameData(uint32_t, const uint8_t*, uint32_t, const Pelam::VideoFormat*, const Pelam::PelamRect*,
                      const Pelam::PelamRect*, uint32_t, const Pelam::PelamPoint*, uint32_t) override {
    return kOk;
  }

  Channel* channel = nullptr;
  uint32_t channelId = 0;
  Pelam::ITqnUnknown* dataGrabber = nullptr;  // on demand, the channel's AS output
  CVeneer_ASSharedData* shared;
};

// Both AS send handles begin with this part, so a wiring operation that takes either kind of
// send handle finds the channel to feed through it.
class ASSendHandle : public Pelam::IASSendChannelObserver_RealTime,
                     public Pelam::IBitstreamEncryptionFilter,
                     public Pelam::IBitstreamObserver_RealTime {
 public:
  // The engine channel as the AS consumer it is.
  virtual Pelam::ITqnUnknown* SendConsumer() = 0;

 protected:
  ~ASSendHandle() = default;
};

// What both AS send handles are: the channel's data and events, its encryption (the filter's
// decryption operations are a receiver's and answer 0 here) and its bitstream.
template <class Channel, class Ops>
class ASSendUnit : public ASSendHandle {
 public:
  explicit ASSendUnit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  virtual ~ASSendUnit() = default;
  void Teardown();

  Pelam::ITqnUnknown* SendConsumer() override { return channel; }
  HRESULT OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) override;
  HRESULT OnChannelEvent(const char* text, int32_t length) override;
  HRESULT Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength) override;
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return kOk; }
  HRESULT Transform(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return kOk; }
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;

  Channel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_ASSharedData* shared;
};

}  // namespace detail

class CVeneer_ASRecvChannel_Unit final
    : public detail::ASRecvUnit<Pelam::IASRecvChannel, Pelam::IASRecvChannelObserver_RealTime, detail::ASRecvOps> {
 public:
  using ASRecvUnit::ASRecvUnit;
  HRESULT RequestRecovery(const uint8_t* message, uint32_t length) override;
  HRESULT OnFrameTime(uint32_t low, uint32_t high) override;
  HRESULT OnDecoderEvent(const char* text, uint32_t length) override;
};

class CVeneer_ASVideoRecvChannel_Unit final
    : public detail::ASRecvUnit<Pelam::IASVideoRecvChannel, Pelam::IASVideoRecvChannelObserver_RealTime,
                                detail::ASVideoRecvOps> {
 public:
  using ASRecvUnit::ASRecvUnit;
  HRESULT RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, uint8_t hasLastGood) override;
  HRESULT OnFrameTime(uint32_t low, uint32_t high) override;
  HRESULT OnDecoderEvent(const char* text, uint32_t length) override;
  HRESULT OnDelayEstimate(uint32_t ms) override;
};

class CVeneer_ASParseChannel_Unit final
    : public detail::ASParseUnit<Pelam::IASParseChannel, Pelam::IASParseChannelObserver_RealTime, detail::ASParseOps> {
 public:
  using ASParseUnit::ASParseUnit;
  HRESULT RequestRecovery(const uint8_t* message, uint32_t length) override;
};

// The engine's AS-video parse observer has one operation; the observer's second one (one value)
// is the handle's own.
class CVeneer_ASVideoParseChannel_Unit final
    : public detail::ASParseUnit<Pelam::IASVideoParseChannel, Pelam::IASVideoParseChannelObserver_RealTime,
                                 detail::ASVideoParseOps> {
 public:
  using ASParseUnit::ASParseUnit;
  HRESULT RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood, uint8_t hasLastGood) override;
  HRESULT OnParseEvent1(uintptr_t v1);
};

class CVeneer_ASSendChannel_Unit final : public detail::ASSendUnit<Pelam::IASSendChannel, detail::ASSendOps> {
 public:
  using ASSendUnit::ASSendUnit;
};

class CVeneer_ASVideoSendChannel_Unit final
    : public detail::ASSendUnit<Pelam::IASVideoSendChannel, detail::ASVideoSendOps> {
 public:
  using ASSendUnit::ASSendUnit;
};

}  // namespace Veneer

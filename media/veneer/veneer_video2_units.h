// The handles of the second video family (with the H.323 suite every send channel carries) and
// of the WCL video family. Each channel handle owns its engine channel and turns the channel's
// callbacks into calls on its family's observer with the channel id first.
#pragma once

#include <cstdint>
#include <map>

#include "media/receive/video_channel.h"
#include "media/send/video_send_channel.h"
#include "media/veneer/veneer_units.h"

namespace Veneer {

// ---- The WCL video family ----

class CVeneer_WCLVideoSendChannel_Unit final : public Pelam::IWCLVideoSendChannelObserver_RealTime,
                                               public Pelam::IBitstreamEncryptionFilter {
 public:
  explicit CVeneer_WCLVideoSendChannel_Unit(CVeneer_WCLVideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT OnSendEvent0(uintptr_t v1, uintptr_t v2) override;
  // A send channel encrypts: the receive side's operations answer 0.
  HRESULT Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength) override;
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Transform(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }

  Pelam::IWCLVideoSendChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_WCLVideoSharedData* shared;
};

// The receive channel decrypts (the send side's filter operations answer 0); it has no graph of
// its own: consumers connect to the channel.
class CVeneer_WCLVideoRecvChannel_Unit final : public Pelam::IWCLVideoRecvChannelObserver_RealTime,
                                               public Pelam::IBitstreamEncryptionFilter {
 public:
  explicit CVeneer_WCLVideoRecvChannel_Unit(CVeneer_WCLVideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT OnRecvEvent0(uintptr_t v1, uintptr_t v2) override;
  HRESULT OnRecvEvent1(uintptr_t v1, uintptr_t v2) override;
  HRESULT OnRecvEvent2(uintptr_t v1) override;
  HRESULT OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                       uintptr_t v7, uintptr_t v8, uintptr_t v9) override;
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;

  Pelam::IWCLVideoRecvChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_WCLVideoSharedData* shared;
};

// ---- The second video family ----

// The receive channel: channel -> [data grabber] -> output tee -> consumers.
class CVeneer_VideoRecvChannel2_Unit final : public Pelam::IVideoRecvChannel2Observer_RealTime,
                                             public Pelam::IVideoDataCB_RealTime {
 public:
  explicit CVeneer_VideoRecvChannel2_Unit(CVeneer_VideoSharedData2* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT RequestKeyFrame() override;
  HRESULT OnFrameTime(uint32_t low, uint32_t high) override;
  HRESULT OnDecoderText(const char* text, uint32_t length) override;
  HRESULT OnVideoData(const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* rect, int32_t rotation, uintptr_t v1, uintptr_t v2) override;

  Pelam::IVideoRecvChannel2* channel = nullptr;
  uint32_t channelId = 0;
  Pelam::ITqnUnknown* outputTee = nullptr;
  Pelam::ITqnUnknown* dataGrabber = nullptr;  // while the data callback is on
  CVeneer_VideoSharedData2* shared;
};

class CVeneer_H323Suit_Unit_Sink;

// The suite: the graph in front of a second-family send channel that composes the picture it
// sends.
//   AS path:     AS sources -> AS grabber (asInput) -> converter
//   video path:  input tee (inputPort) -> camera branch -> placementNode -> data grabber
//                -> mixNode -> outputNode (outputPort) -> send channel
//   second:      input tee -> AS branch
// While asContent is 1 the AS branch feeds placementNode instead of the camera branch and the
// converter's video feeds the input tee. The layout fields, the flags and the placement are
// guarded by `lock` (the AS data callback reads them on the engine's thread); asContent, the
// ports and the wiring belong to the application's thread.
class CVeneer_H323Suit_Unit final : public Pelam::IASDataCB_RealTime, public Pelam::IVideoDataCB_RealTime {
 public:
  explicit CVeneer_H323Suit_Unit(CVeneer_VideoSharedData2* sharedData) : converterHandle(nullptr), shared(sharedData) {}
  ~CVeneer_H323Suit_Unit();
  CVeneer_H323Suit_Unit(const CVeneer_H323Suit_Unit&) = delete;
  CVeneer_H323Suit_Unit& operator=(const CVeneer_H323Suit_Unit&) = delete;

  // Makes and connects the graph; false on the first failure with everything made released.
  bool Build(CVeneer_H323Suit_Unit_Sink* owner);
  void Teardown();
  // One still picture delivered into the suite's input.
  HRESULT PushStillImage(uintptr_t image, uint32_t width, uint32_t height, uintptr_t value);
  // Switches placementNode between the camera branch and the AS branch with the converter.
  HRESULT SetASContent(bool on);
  // Keeps the layout (its record, its regions in an array that only grows, the two bytes and the
  // value) and places the picture again; 0x80000002 with nothing changed when the regions
  // cannot be held.
  HRESULT SetLayout(const SuiteLayout* given, uint8_t byte1, uint32_t value, uint8_t byte2);
  // Stores a layout flag and places the picture again.
  void SetLayoutFlag(bool second, uint8_t on);
  // The placement for the current layout (the graph helper's operation 2), while no AS content
  // is shown.
  void RePlace();

  // Pelam::IASDataCB_RealTime: every shared-screen frame sizes the converter's crop window and
  // the placement.
  HRESULT OnCursorData(uint32_t, const uint8_t*, uint32_t, const Pelam::PelamSize*, const Pelam::PelamRect*,
                       uint32_t) override {
    return detail::kOk;
  }
  HRESULT OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* visible, const Pelam::PelamRect* changed, uint32_t changedCount,
                      const Pelam::PelamPoint* cursorSpace, uint32_t timeMs) override;
  // Pelam::IVideoDataCB_RealTime: the size of the picture sent, told to the sink on a change.
  HRESULT OnVideoData(const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* rect, int32_t rotation, uintptr_t v1, uintptr_t v2) override;

  CVeneer_H323Suit_Unit_Sink* sink = nullptr;
  int32_t lastWidth = 0;
  int32_t lastHeight = 0;
  Pelam::ISuitePlacementNode* placementNode = nullptr;
  Pelam::ISuiteMixNode* mixNode = nullptr;
  Pelam::ISuiteOutputNode* outputNode = nullptr;
  Pelam::IVideoInput* inputPort = nullptr;
  Pelam::IVideoOutput* outputPort = nullptr;
  Pelam::IASInput* asInput = nullptr;
  Pelam::IVideoOutput* cameraBranchOutput = nullptr;
  Pelam::IVideoOutput* asBranchOutput = nullptr;
  CVeneer_AS2VideoConverter_Unit converterHandle;
  CVeneer_VideoSharedData2* shared;
  plat::sync::critical_section lock{0};
  uint8_t layoutSet = 0;
  uint8_t layout[36] = {};
  SuiteRegion* regions = nullptr;
  uint32_t regionCapacity = 0;
  uint32_t regionCount = 0;
  uint8_t layoutByte1 = 0;
  uint32_t layoutValue = 0;
  uint8_t layoutByte2 = 0;
  uint8_t layoutFlagA = 0;
  uint8_t layoutFlagB = 0;
  uint8_t asContent = 0;
  // The application's keyed input ports of mixNode, one reference each.
  std::map<uintptr_t, Pelam::ISuiteMixPort*> ports;

 private:
  void RePlaceLocked();
};

// What the suite reports to: the send handle's part that holds the channel and the suite.
class CVeneer_H323Suit_Unit_Sink {
 public:
  explicit CVeneer_H323Suit_Unit_Sink(CVeneer_VideoSharedData2* sharedData) : suite(sharedData), shared(sharedData) {}
  virtual HRESULT OnSuiteSizeChanged(const Pelam::PelamSize* size) = 0;

  uint32_t channelId = 0;
  Pelam::IVideoSendChannel2* channel = nullptr;
  CVeneer_H323Suit_Unit suite;
  CVeneer_VideoSharedData2* shared;

 protected:
  ~CVeneer_H323Suit_Unit_Sink() = default;
};

// The send channel: the encoder's events (its event sink) and the suite's size changes reach
// the observer with the channel id first.
class CVeneer_VideoSendChannel2_Unit final : public Pelam::IVideoSendEventSink, public CVeneer_H323Suit_Unit_Sink {
 public:
  explicit CVeneer_VideoSendChannel2_Unit(CVeneer_VideoSharedData2* sharedData)
      : CVeneer_H323Suit_Unit_Sink(sharedData) {}
  void Teardown();

  void OnEncoderEvent(const char* text, int32_t length) override;
  HRESULT OnSuiteSizeChanged(const Pelam::PelamSize* size) override;
};

// What the other facades' wiring uses of a send handle's suite (null handle: null or 0x80000003).
// The suite's input (where sources connect), or null.
Pelam::IVideoInput* SuiteInput(CVeneer_VideoSendChannel2_Unit* send);
// The AS input (where shares connect), or null.
Pelam::IASInput* SuiteASInput(CVeneer_VideoSendChannel2_Unit* send);
// The input port under the key, or null for an unknown key.
Pelam::ISuiteMixPort* SuitePort(CVeneer_VideoSendChannel2_Unit* send, uintptr_t key);
// After a producer was connected to the suite's input: both layout flags cleared as operations
// 9 and 10 clear them (stored, placed again, channel operations 10 and 11 with 0).
HRESULT ClearSuiteFlags(CVeneer_VideoSendChannel2_Unit* send);
// The suite's AS content switch (after a share was connected to or disconnected from its AS
// input).
HRESULT SetSuiteASContent(CVeneer_VideoSendChannel2_Unit* send, bool on);

}  // namespace Veneer

// The handles of the view, control translater, AS-to-video converter and WCL AS channel facades:
// each owns the engine objects of one instance (a reference each) and turns the engine's
// callbacks into calls on the family's observer, with the handle or the channel id first.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "media/nodes/as_converter.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/video_channel.h"
#include "media/send/video_send_channel.h"
#include "media/share/as_annoter.h"
#include "media/share/as_control_translater.h"
#include "media/veneer/engine_ifaces.h"
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"
#include "platform/sync/sync.h"

namespace Pelam {
class IASView;
}

namespace Veneer {

namespace detail {

// Operation 0 of a facade: the out handle cleared, the handle allocated and made by `step`; a
// failed step releases what it made and frees the handle.
template <class Unit, class Shared, class Step>
HRESULT CreateHandle(Unit** out, Shared* shared, Step step) {
  if (out == nullptr) return kNull;
  *out = nullptr;
  Unit* unit = Allocate<Unit>(shared);
  if (unit == nullptr) return kOutOfMemory;
  const HRESULT hr = step(unit);
  if (hr < 0) {
    unit->Teardown();
    delete unit;
    return hr;
  }
  *out = unit;
  return kOk;
}

// Operation 1: the engine objects released, the handle freed.
template <class Unit>
HRESULT DestroyHandle(Unit* unit) {
  if (unit == nullptr) return kNull;
  unit->Teardown();
  delete unit;
  return kOk;
}

}  // namespace detail

// The view: its observer, its remote-control sink and its annotation sink. The control sink's
// second operation (a four-value event the view does not forward) is answered here with
// 0x80000004; the engine's sink interface has no slot for it.
class CVeneer_ASView_Unit final : public Pelam::IASViewObserver, public Pelam::IASControlSink, public Pelam::IASAnnoSink {
 public:
  explicit CVeneer_ASView_Unit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  // Pelam::IASViewObserver
  HRESULT OnViewEvent(uintptr_t v1, uintptr_t v2) override;
  // Pelam::IASControlSink
  void OnControlInput(uint32_t a, uint32_t b, uint32_t c) override;
  HRESULT OnControlEvent(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4);
  // Pelam::IASAnnoSink
  void OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) override;
  void OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) override;

  Pelam::ITqnUnknown* sourceNode = nullptr;  // made on demand, feeds the view
  // Pushed frames; pushes may come from several threads at once, so it is atomic.
  std::atomic<uint32_t> frameSequence{0};
  Pelam::IASView* view = nullptr;
  CVeneer_ASSharedData* shared;
};

class CVeneer_ASControlTranslater_Unit final : public Pelam::IASControlSink {
 public:
  explicit CVeneer_ASControlTranslater_Unit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  // Pelam::IASControlSink; the second, four-value event has no slot in the engine's sink.
  void OnControlInput(uint32_t a, uint32_t b, uint32_t c) override;
  HRESULT OnControlEvent(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4);

  CVeneer_ASSharedData* shared;
  Pelam::IASControlTranslater* translater = nullptr;
};

// The converter and its crop control: for every converted frame the handle picks the part of the
// shared screen that becomes the picture (the whole screen, a window that follows the pointer,
// or a window panned step by step).
class CVeneer_AS2VideoConverter_Unit final : public Pelam::IASRegionSelector {
 public:
  explicit CVeneer_AS2VideoConverter_Unit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  // Pelam::IASRegionSelector: 0 with the window written, 1 to leave the output (the whole frame).
  HRESULT SelectRegion(const Pelam::PelamSize* frame, const Pelam::PelamPoint* pointer,
                       const Pelam::PelamRect* pointerRect, Pelam::PelamRect* output) override;

  Pelam::ITqnUnknown* converter = nullptr;
  plat::sync::critical_section lock{0};
  int32_t cropWidth = 0;
  int32_t cropHeight = 0;
  std::list<int32_t> panCommands;
  int32_t cropMode = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  uint8_t originValid = 0;
  uint32_t originTick = 0;
  CVeneer_ASSharedData* shared;
};

class CVeneer_WCLASSendChannel_Unit final : public Pelam::IWCLASSendChannelObserver_RealTime,
                                            public Pelam::IBitstreamEncryptionFilter {
 public:
  explicit CVeneer_WCLASSendChannel_Unit(CVeneer_WCLASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT OnSendEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3) override;
  HRESULT OnSendEvent1(uintptr_t v1, uintptr_t v2) override;
  // A send channel encrypts: the receive side's operations answer 0.
  HRESULT Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outLength) override;
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Transform(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }

  Pelam::IWCLASSendChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_WCLASSharedData* shared;
};

// Both receive handles decrypt: the send side's filter operations answer 0.
class CVeneer_WCLASRecvChannel_Unit final : public Pelam::IWCLASRecvChannelObserver_RealTime,
                                            public Pelam::IBitstreamEncryptionFilter {
 public:
  explicit CVeneer_WCLASRecvChannel_Unit(CVeneer_WCLASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT OnRecvEvent0(uintptr_t v1, uintptr_t v2) override;
  HRESULT OnRecvEvent1(uintptr_t v1, uintptr_t v2) override;
  HRESULT OnRecvEvent2(uintptr_t v1) override;
  HRESULT OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6) override;
  HRESULT OnRecvEvent4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                       uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10, uintptr_t v11) override;
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;

  Pelam::IWCLASRecvChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_WCLASSharedData* shared;
};

class CVeneer_WCLASVideoRecvChannel_Unit final : public Pelam::IWCLASVideoRecvChannelObserver_RealTime,
                                                 public Pelam::IBitstreamEncryptionFilter {
 public:
  explicit CVeneer_WCLASVideoRecvChannel_Unit(CVeneer_WCLASSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT OnVideoRecvEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override;
  HRESULT OnVideoRecvEvent1(uintptr_t v1, uintptr_t v2) override;
  HRESULT OnVideoRecvEvent2(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                            uintptr_t v6) override;
  HRESULT OnVideoRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                            uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10, uintptr_t v11) override;
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;

  Pelam::IWCLASVideoRecvChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_WCLASSharedData* shared;
};

// The video send channel: the encoder's events, its encryption (the filter's two decryption
// operations are a receiver's and answer 0 here) and its bitstream. The engine's send channel
// reports its events through its event sink, which takes no answer.
class CVeneer_VideoSendChannel_Unit final : public Pelam::IVideoSendEventSink,
                                            public Pelam::IBitstreamEncryptionFilter,
                                            public Pelam::IBitstreamObserver_RealTime {
 public:
  explicit CVeneer_VideoSendChannel_Unit(CVeneer_VideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  void OnEncoderEvent(const char* text, int32_t length) override;
  HRESULT Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                  uint32_t* outLength) override;
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Transform(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;

  Pelam::IVideoSendChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_VideoSharedData* shared;
};

// The video parse channel: the channel's recovery requests, its decryption (the filter's two
// encryption operations are a sender's and answer 0 here) and its bitstream.
class CVeneer_VideoParseChannel_Unit final : public Pelam::IVideoParseChannelObserver_RealTime,
                                             public Pelam::IBitstreamEncryptionFilter,
                                             public Pelam::IBitstreamObserver_RealTime {
 public:
  explicit CVeneer_VideoParseChannel_Unit(CVeneer_VideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  HRESULT RequestRecovery(const uint8_t* message, uint32_t length) override;
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t, uint32_t*) override { return detail::kOk; }
  HRESULT Encrypt(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return detail::kOk; }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) override;
  HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                    uint32_t* outLength) override;
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay, uint8_t senderKnown,
                      uint64_t senderTime, const Pelam::BitstreamFrameInfo* info) override;

  Pelam::IVideoParseChannel* channel = nullptr;
  uint32_t channelId = 0;
  CVeneer_VideoSharedData* shared;
};

}  // namespace Veneer

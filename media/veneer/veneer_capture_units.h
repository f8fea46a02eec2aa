// The video capture facade's two handles: the capture handle (one camera pipeline: capturer,
// frame counter, optional effect chain and data grabber, output tee, motion device) and the
// mixer handle (an engine mixer with keyed input ports and the output size that scales the
// application's normalised coordinates).
#pragma once

#include <cstdint>
#include <map>

#include "media/base/buffer_pool.h"
#include "media/base/video_frame.h"
#include "media/base/video_process.h"
#include "media/nodes/edge_nodes.h"
#include "media/nodes/video_mixers.h"
#include "media/veneer/engine_ifaces.h"
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"
#include "platform/sync/sync.h"

namespace Veneer {

class CVeneer_VideoCapture_Unit final : public Pelam::IKUBIDeviceSink_RealTime,
                                        public Pelam::IVideoDataCB_RealTime,
                                        public Pelam::IVideoBackgroundExtractorObserver_RealTime,
                                        public Pelam::IVideoBackgroundSmartReplacerObserver_RealTime,
                                        public Pelam::CVideoProcess {
 public:
  // Counts every frame the capturer delivers and, while asked to, hands it on raw. Its lock is
  // held while the observer sees the raw frame, so switching raw forwarding off waits for a
  // frame under way.
  class CFrameCounter final : public Pelam::IVideoDataCB_RealTime {
   public:
    explicit CFrameCounter(CVeneer_VideoCapture_Unit* owner) : handle(owner) {}
    HRESULT OnVideoData(const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                        const Pelam::PelamRect* rect, int32_t rotation, uintptr_t v1, uintptr_t v2) override;

    plat::sync::critical_section lock{0};
    uint32_t frameCount = 0;
    uint8_t forwardRaw = 0;
    Pelam::ITqnUnknown* grabber = nullptr;  // one reference
    CVeneer_VideoCapture_Unit* handle;
  };

  explicit CVeneer_VideoCapture_Unit(CVeneer_VideoSharedData* sharedData) : shared(sharedData) {}
  void Teardown();

  // Pelam::IKUBIDeviceSink_RealTime
  HRESULT OnKubiState(uintptr_t value) override;
  // Pelam::IVideoDataCB_RealTime: the handle's own data grabber.
  HRESULT OnVideoData(const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* rect, int32_t rotation, uintptr_t v1, uintptr_t v2) override;
  HRESULT OnExtractorEvent() override { return detail::kOk; }
  HRESULT OnSmartReplacerEvent(uintptr_t, uintptr_t) override { return detail::kOk; }

  Pelam::IVideoCapDevice* device = nullptr;    // one reference, or null for the dummy capturer
  Pelam::IVideoCapturer* capturer = nullptr;   // one reference
  Pelam::ITqnUnknown* outputTee = nullptr;     // one reference
  Pelam::ITqnUnknown* dataGrabber = nullptr;   // made on demand
  CVeneer_VideoSharedData* shared;
  Pelam::CHeapMem convertBuffer{16};
  Pelam::CHeapMem rotateBuffer{16};
  CFrameCounter frameCounter{this};
  Pelam::IKubiControl* kubiControl = nullptr;
  Pelam::IKubiStatus* kubiStatus = nullptr;
  Pelam::IKubiSettings* kubiSettings = nullptr;
  uint8_t kubiAttached = 0;
  uint32_t kubiSourceMode = 0;
  uint32_t kubiSourceParam = 0;
  Pelam::ITqnUnknown* deliverAdaptor = nullptr;
  Pelam::ITqnUnknown* backgroundExtractor = nullptr;
  Pelam::ITqnUnknown* backgroundReplacer = nullptr;
  Pelam::ITqnUnknown* smartReplacer = nullptr;
  Pelam::ITqnUnknown* secondEffectNode = nullptr;
  Pelam::ITqnUnknown* firstEffectNode = nullptr;
};

// One input of a mixer: the port the mixer made for it.
struct VideoMixerPortRecord {
  Pelam::IVideoMixerInputPort* port = nullptr;  // one reference
};

class VideoMixerHandle {
 public:
  explicit VideoMixerHandle(CVeneer_VideoSharedData* sharedData) : shared(sharedData) {}

  Pelam::IVideoMixer* mixer = nullptr;  // one reference
  CVeneer_VideoSharedData* shared;
  uint32_t outputWidth = 0;  // 0 until the output is set
  uint32_t outputHeight = 0;
  std::map<uint32_t, VideoMixerPortRecord*> ports;
};

namespace detail {

// The wiring to a second-video send handle's suite input (capture facade operations 74 to 76 and
// 81 to 83): a single output that already feeds a consumer is refused with 0x80000101; a
// disconnect answers 0 only when the producer fed that input.
HRESULT ConnectToSuitInput(Pelam::ITqnUnknown* producer, Pelam::ITqnUnknown* suitInput);
HRESULT DisconnectFromSuitInput(Pelam::ITqnUnknown* producer, Pelam::ITqnUnknown* suitInput);

}  // namespace detail

}  // namespace Veneer

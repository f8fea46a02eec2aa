// The facade's one way to the engine root: every factory and graph routine the facade's families
// use, as one abstract root. The default root is the engine's (Pelam::GetContent(0)): the named
// factory slots of its factory interface, the reserved slot at the position each missing factory
// has in the root's table (PELAM_E_NOTIMPL, or PELAM_E_NOTINIT before Init), the graph helper's
// four reserved slots for its operations 0 to 3, and the graph routines of media/base/ports.h.
// Factories that have no place in the root's table answer as a reserved slot does. Tests put a
// root of their own in its place (veneer_testing.h).
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {
class IASRegionSelector;
class IASSession;
class IASView;
class IASViewObserver;
class IASControlSink;
class IASControlTranslater;
class IAudioDataGrabberSink;
class IRtpTransport;
class ISnapshotHelper;
class IVideoFrameAllocator;
class IVideoRenderer;
class IVideoSession;
class IVideoSession2;
class IVideoWallRenderer;
class IWCLASSession;
class IWCLVideoSession;
struct PelamRect;
struct VideoFormat;
}  // namespace Pelam

namespace Veneer::detail {

using Pelam::HRESULT;
using Pelam::ITqnUnknown;

class Root {
 public:
  virtual HRESULT Init() = 0;
  virtual HRESULT Uninit() = 0;

  // The graph helper's operations 0 to 3.
  virtual HRESULT HelperOp0(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) = 0;
  virtual HRESULT HelperOp1(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6) = 0;
  virtual HRESULT HelperOp2(const void* layout, const void* regions, uint32_t count, uint8_t byte1, uint32_t value,
                            uint8_t byte2, uint8_t flagA, uint8_t flagB, int32_t* x, int32_t* y, int32_t* w,
                            int32_t* h) = 0;
  virtual HRESULT HelperOp3(const void* layout, const void* regions, uint32_t count, uint8_t byte1, uint32_t value,
                            uint8_t byte2, uint8_t flagA, uint8_t flagB, uint32_t width, uint32_t height,
                            int32_t* o1, int32_t* o2, int32_t* o3, int32_t* o4) = 0;

  // Sessions.
  virtual HRESULT CreateASSession(Pelam::IRtpTransport* transport, Pelam::IASSession** out) = 0;
  virtual HRESULT CreateWCLASSession(Pelam::IRtpTransport* transport, Pelam::IWCLASSession** out) = 0;
  virtual HRESULT CreateVideoSession(Pelam::IRtpTransport* transport, Pelam::IVideoSession** out) = 0;
  virtual HRESULT CreateVideoSession2(Pelam::IRtpTransport* transport, Pelam::IVideoSession2** out) = 0;
  virtual HRESULT CreateWCLVideoSession(Pelam::IRtpTransport* transport, Pelam::IWCLVideoSession** out) = 0;

  // Shared-screen nodes. Callbacks whose interfaces belong to the families still to come are
  // passed untyped.
  virtual HRESULT CreateASCapturer(uint32_t v1, uint32_t v2, void* observer, ITqnUnknown** out) = 0;
  virtual HRESULT CreateASView(uint32_t value, Pelam::IASViewObserver* observer, Pelam::IASView** out) = 0;
  virtual HRESULT CreateASTee(ITqnUnknown** out) = 0;
  virtual HRESULT CreateASRepeater(ITqnUnknown** out) = 0;
  virtual HRESULT CreateASSource(ITqnUnknown** out) = 0;
  virtual HRESULT CreateASDataGrabber(void* callback, ITqnUnknown** out) = 0;
  virtual HRESULT CreateASWebClientLiteRender(void* callback, ITqnUnknown** out) = 0;
  virtual HRESULT CreateASData2VideoFrameConverter(Pelam::IASRegionSelector* selector,
                                                   Pelam::IVideoFrameAllocator* allocator, ITqnUnknown** out) = 0;
  virtual HRESULT CreateASControlTranslater(Pelam::IASControlSink* sink, uint32_t value,
                                            Pelam::IASControlTranslater** out) = 0;
  virtual HRESULT CreateAudioDataGrabber(Pelam::IAudioDataGrabberSink* sink, ITqnUnknown** out) = 0;

  // Video nodes.
  virtual HRESULT CreateVideoCapturer(ITqnUnknown* device, const Pelam::VideoFormat* format, float rate,
                                      void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoCapDeviceMaker(ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoRenderer(uintptr_t value, Pelam::IVideoRenderer** out) = 0;
  virtual HRESULT CreateVideoWallRenderer(uintptr_t v1, uintptr_t v2, Pelam::IVideoWallRenderer** out) = 0;
  virtual HRESULT RegisterVideoCapDeviceNotification(void* observer, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoTee(ITqnUnknown** out) = 0;
  virtual HRESULT CreateRecvNodeB(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateStillImageSource(uintptr_t image, const Pelam::VideoFormat* format, const void* format2,
                                         float rate, uintptr_t value, void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateRCLoginSource(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateDummyVideoCapturer(const Pelam::VideoFormat* format, float rate,
                                           Pelam::IVideoFrameAllocator* allocator, ITqnUnknown** out) = 0;
  virtual HRESULT CreateKubiDevice(ITqnUnknown* source, ITqnUnknown** out) = 0;
  virtual HRESULT CreateKubiSource(uint32_t parameter, ITqnUnknown** out) = 0;
  virtual HRESULT CreateKubiCapturerSource(ITqnUnknown* capturer, void* sink, ITqnUnknown** out) = 0;
  virtual HRESULT CreateSuiteBranchA(ITqnUnknown** out) = 0;
  virtual HRESULT CreatePlacementNode(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateSuiteOutputNode(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoMixer(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoDataGrabber(void* callback, ITqnUnknown** out) = 0;
  virtual HRESULT CreateSnapshotHelper(Pelam::ISnapshotHelper** out) = 0;
  virtual HRESULT CreateVideoBackgroundExtractor(void* observer, void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoBackgroundReplacer(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoBackgroundSmartReplacer(void* observer, void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateVideoDeliverAdaptor(ITqnUnknown** out) = 0;
  virtual HRESULT CreateRecvNodeA(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateSecondEffectNode(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateFirstEffectNode(void* reserved, ITqnUnknown** out) = 0;
  virtual HRESULT CreateSuiteBranchB(ITqnUnknown** out) = 0;
  virtual HRESULT CreateSuiteMixNode(void* reserved, ITqnUnknown** out) = 0;

  // Graph routines: true on success.
  virtual bool ConnectAS(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool DisconnectAS(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool IsASConnected(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool DisconnectAllAS(ITqnUnknown* producer) = 0;
  virtual bool InsertASNode(ITqnUnknown* producer, ITqnUnknown* node) = 0;
  virtual bool RemoveASNode(ITqnUnknown* head, ITqnUnknown* node) = 0;
  virtual bool InsertAudioNode(ITqnUnknown* producer, ITqnUnknown* node) = 0;
  virtual bool RemoveAudioNode(ITqnUnknown* head, ITqnUnknown* node) = 0;
  virtual bool ConnectVideo(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool DisconnectVideo(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool IsVideoConnected(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;
  virtual bool InsertVideoNode(ITqnUnknown* producer, ITqnUnknown* node) = 0;
  virtual bool RemoveVideoNode(ITqnUnknown* head, ITqnUnknown* node) = 0;
  virtual bool DisconnectAllVideo(ITqnUnknown* producer) = 0;
  virtual void RotateRect(Pelam::PelamRect* rect, int32_t angle, int32_t* width, int32_t* height) = 0;

 protected:
  ~Root() = default;
};

// The root in force: the test's when one is installed, else the engine's.
Root* GetRoot();

}  // namespace Veneer::detail

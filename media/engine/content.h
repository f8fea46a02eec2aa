// The engine's single entry point: GetContent gives the root object, whose factory interface
// GContent starts and stops the engine (counted, so several users may bracket their use) and
// creates graph nodes, and whose GHelper wires them.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "media/source/skylent_video_source.h"

namespace Pelam {

class IASRegionSelector;  // media/nodes/as_converter.h
class IAudioDataGrabberSink;  // media/nodes/edge_nodes.h

// The factory interface (no reference count). 57 slots in this order.
class GContent {
 public:
  virtual HRESULT Init() = 0;                                               // 1
  virtual HRESULT Uninit() = 0;                                             // 2
  virtual HRESULT InitThread() = 0;                                         // 3
  virtual HRESULT UninitThread() = 0;                                       // 4
  virtual class GHelper* GetHelper() = 0;                                   // 5
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT CreateVideoRenderer(void* param, ITqnUnknown** out) = 0;  // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT CreateVideoTee(ITqnUnknown** out) = 0;                    // 12
  virtual HRESULT CreateVideoFrameAllocator(uint32_t alignment, IVideoFrameAllocator** out) = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT CreateSkylentVideoSource(ISkylentVideoSourceTranscodePlugin* plugin,
                                           ISkylentVideoSourceObserver_RealTime* observer,
                                           IVideoFrameAllocator* allocator,
                                           ISkylentVideoSource** out) = 0;  // 17
  virtual HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float frame_rate,
                                           IVideoFrameAllocator* allocator,
                                           ITqnUnknown** out) = 0;  // 18
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT CreateVideoDeliverAdaptor(ITqnUnknown** out) = 0;  // 34
  virtual HRESULT Reserved35() = 0;
  virtual HRESULT Reserved36() = 0;
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT Reserved38() = 0;
  virtual HRESULT Reserved39() = 0;
  virtual HRESULT Reserved40() = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT Reserved42() = 0;
  virtual HRESULT Reserved43() = 0;
  virtual HRESULT Reserved44() = 0;
  virtual HRESULT Reserved45() = 0;
  // A null allocator takes the shared one; the selector may be null.
  virtual HRESULT CreateASData2VideoFrameConverter(IASRegionSelector* selector, IVideoFrameAllocator* allocator,
                                                   ITqnUnknown** out) = 0;  // 46
  virtual HRESULT Reserved47() = 0;
  virtual HRESULT Reserved48() = 0;
  virtual HRESULT Reserved49() = 0;
  virtual HRESULT CreateDSSession(void* param, ITqnUnknown** out) = 0;  // 50
  virtual HRESULT Reserved51() = 0;
  virtual HRESULT Reserved52() = 0;
  virtual HRESULT Reserved53() = 0;
  virtual HRESULT Reserved54() = 0;
  virtual HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** out) = 0;  // 55
  virtual HRESULT Reserved56() = 0;
  virtual ~GContent() = default;  // 57
};

// The graph-wiring interface (no reference count): four reserved slots, then nine operations
// each for video, AS and audio ports. PELAM_OK when the graph routine reports true,
// PELAM_E_FAIL when it reports false.
class GHelper {
 public:
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
#define PELAM_GHELPER_GROUP(K)                                                   \
  virtual HRESULT Connect##K(ITqnUnknown* producer, ITqnUnknown* consumer) = 0;  \
  virtual HRESULT DisconnectAll##K(ITqnUnknown* producer) = 0;                   \
  virtual HRESULT Disconnect##K(ITqnUnknown* producer, ITqnUnknown* consumer) = 0; \
  virtual HRESULT Is##K##Connected(ITqnUnknown* producer, ITqnUnknown* consumer) = 0; \
  virtual HRESULT Is##K##OutputFree(ITqnUnknown* producer) = 0;                  \
  virtual HRESULT Insert##K##Node(ITqnUnknown* producer, ITqnUnknown* node) = 0; \
  virtual HRESULT Remove##K##Node(ITqnUnknown* head, ITqnUnknown* node) = 0;     \
  virtual HRESULT Remove##K##Consumer(ITqnUnknown* producer) = 0;                \
  virtual HRESULT Query##K##Consumer(ITqnUnknown* producer, ITqnUnknown** consumer) = 0;
  PELAM_GHELPER_GROUP(Video)
  PELAM_GHELPER_GROUP(AS)
  PELAM_GHELPER_GROUP(Audio)
#undef PELAM_GHELPER_GROUP

 protected:
  ~GHelper() = default;
};

// The root object; flags must be 0 (anything else gives null). Never fails, never initialises.
GContent* GetContent(uint32_t flags);

}  // namespace Pelam

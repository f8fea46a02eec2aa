// Engine interfaces the facade calls that no engine object of this system offers, declared with
// exactly the slots the facade uses (QueryInterface, AddRef and Release are slots 0 to 2): the
// AS data grabber's callback, the view's creation observer, the view's and the renderer's
// interfaces known only by their identifiers, the snapshot helper, the WCL sessions, channels and
// channel observers, the capture facade's callbacks and device interfaces, and the nodes of the
// second video family's H.323 suite. A placeholder slot (ReservedN) only keeps the numbering of
// the slots after it.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

class IBitstreamEncryptionFilter;
class IVideoFrame;
struct CursorImage;
struct PelamPoint;
struct PelamRect;
struct PelamSize;
struct VideoFormat;

// ---- The AS data grabber's callback (the video one is with the capture facade's) ----

// Called by an AS data grabber for every pointer shape and every picture that passes it: the
// pointer's pixels as 32-bit rows with its size and place, and the picture with its format,
// visible and changed rectangles and pointer space, each with its time in ms.
class IASDataCB_RealTime {
 public:
  virtual HRESULT OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length, const PelamSize* size,
                               const PelamRect* place, uint32_t timeMs) = 0;
  virtual HRESULT OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                              const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                              const PelamPoint* cursorSpace, uint32_t timeMs) = 0;

 protected:
  ~IASDataCB_RealTime() = default;
};

// ---- The AS view ----

// Told of the view's own events (two values as the view gives them).
class IASViewObserver {
 public:
  virtual HRESULT OnViewEvent(uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IASViewObserver() = default;
};

// Objects the view hands out (slot 3) and their operations.
class IASViewObjects : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("BE1039A3-2464-4CA7-ADB0-AC69C4DCD4FA");
  virtual HRESULT GetObject(void** object) = 0;                                        // 3
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2) = 0;                                 // 4
  virtual HRESULT Op5(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;     // 5
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 6
  virtual HRESULT Op7() = 0;                                                           // 7
  virtual HRESULT Op8() = 0;                                                           // 8

 protected:
  ~IASViewObjects() = default;
};

class IASViewExtA : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D1410095-14DA-48D8-BB6C-60095558EC87");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op4() = 0;
  virtual HRESULT Op5() = 0;

 protected:
  ~IASViewExtA() = default;
};

class IASViewExtB : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("5AEABE03-508E-491F-BD6B-B62C845379C6");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;

 protected:
  ~IASViewExtB() = default;
};

class IASViewExtC : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("96873444-5C36-4AAD-A983-C98FC48ED82E");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IASViewExtC() = default;
};

class IASViewExtD : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("C37E5A92-C3EB-4C3E-BBD1-9F105E38BC67");
  virtual HRESULT Op3(uintptr_t v1) = 0;
  virtual HRESULT Op4() = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;

 protected:
  ~IASViewExtD() = default;
};

class IASViewExtE : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("67394CF8-C207-484F-ADA7-4EFF0DE03CEA");
  virtual HRESULT Op3() = 0;

 protected:
  ~IASViewExtE() = default;
};

class IASViewExtF : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("83151DF5-5C7F-40F4-B98B-3B41D2491021");
  virtual HRESULT Op3(uintptr_t v1, float f1) = 0;
  virtual HRESULT Op4() = 0;

 protected:
  ~IASViewExtF() = default;
};

// ---- The video renderer ----

class IVideoRendererExtA : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("30385279-B4B2-45D9-BDA4-90E6547F7E24");
  virtual HRESULT Op3() = 0;
  virtual HRESULT Op4() = 0;
  virtual HRESULT Op5() = 0;

 protected:
  ~IVideoRendererExtA() = default;
};

class IVideoRendererExtB : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("3CB47062-A4F4-4ED2-80AC-B0B085A783D3");
  virtual HRESULT Op3() = 0;
  virtual HRESULT Op4() = 0;
  virtual HRESULT Op5() = 0;

 protected:
  ~IVideoRendererExtB() = default;
};

// The renderer's overlay: its own operations, and a renderer of its own through QueryInterface.
class IVideoRendererOverlay : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("6F291C44-9914-4FD7-AFB0-BF3A20517A8D");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op5() = 0;
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op7() = 0;

 protected:
  ~IVideoRendererOverlay() = default;
};

class IVideoRendererExtC : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("26EF1177-4740-428E-8E5E-0CD9CCC62412");
  virtual HRESULT Op3() = 0;
  virtual HRESULT Op4() = 0;
  virtual HRESULT Op5() = 0;
  virtual HRESULT Op6() = 0;
  virtual HRESULT Op7() = 0;

 protected:
  ~IVideoRendererExtC() = default;
};

// What the root's snapshot factory makes: saves a picture, or acts on a point of it given as
// fractions of its width and height.
class ISnapshotHelper : public ITqnUnknown {
 public:
  virtual HRESULT Save(IVideoFrame* picture, uintptr_t value) = 0;                        // 3
  virtual HRESULT PointAction(IVideoFrame* picture, float x, float y, uintptr_t value) = 0;  // 4

 protected:
  ~ISnapshotHelper() = default;
};

// ---- The WCL AS session and channels ----

class IWCLASSendChannelObserver_RealTime {
 public:
  virtual HRESULT OnSendEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT OnSendEvent1(uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IWCLASSendChannelObserver_RealTime() = default;
};

class IWCLASRecvChannelObserver_RealTime {
 public:
  virtual HRESULT OnRecvEvent0(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT OnRecvEvent1(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT OnRecvEvent2(uintptr_t v1) = 0;
  virtual HRESULT OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6) = 0;
  virtual HRESULT OnRecvEvent4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                               uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10, uintptr_t v11) = 0;

 protected:
  ~IWCLASRecvChannelObserver_RealTime() = default;
};

class IWCLASVideoRecvChannelObserver_RealTime {
 public:
  virtual HRESULT OnVideoRecvEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT OnVideoRecvEvent1(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT OnVideoRecvEvent2(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                                    uintptr_t v6) = 0;
  virtual HRESULT OnVideoRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                                    uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10,
                                    uintptr_t v11) = 0;

 protected:
  ~IWCLASVideoRecvChannelObserver_RealTime() = default;
};

class IWCLASSendChannel : public ITqnUnknown {
 public:
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT SetEncryption(uintptr_t mode, IBitstreamEncryptionFilter* filter) = 0;  // 5
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op7(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op8(uintptr_t v1) = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Op10(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op11(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op12() = 0;
  virtual HRESULT Op13(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op14(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op15(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op16(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;
  virtual HRESULT Op17(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op18(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                       uintptr_t v7, uintptr_t v8) = 0;
  virtual HRESULT Op19(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op20(uintptr_t v1) = 0;
  virtual HRESULT Op21(uintptr_t v1) = 0;
  virtual HRESULT Op22(uintptr_t v1) = 0;
  virtual HRESULT Op23(uintptr_t v1) = 0;
  virtual HRESULT Op24(uintptr_t v1) = 0;
  virtual HRESULT Op25(uintptr_t v1) = 0;

 protected:
  ~IWCLASSendChannel() = default;
};

// The receive channel; the video receive channel adds slot 15.
class IWCLASRecvChannel : public ITqnUnknown {
 public:
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op5(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT SetDecryption(IBitstreamEncryptionFilter* filter) = 0;  // 6
  virtual HRESULT Op7(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op8(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op9(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op10() = 0;
  virtual HRESULT Op11(uintptr_t v1) = 0;
  virtual HRESULT Op12(uintptr_t v1) = 0;
  virtual HRESULT Op13(uintptr_t v1) = 0;
  virtual HRESULT Op14(uintptr_t v1) = 0;

 protected:
  ~IWCLASRecvChannel() = default;
};

class IWCLASVideoRecvChannel : public IWCLASRecvChannel {
 public:
  virtual HRESULT Op15(uintptr_t v1) = 0;

 protected:
  ~IWCLASVideoRecvChannel() = default;
};

class IWCLASSession : public ITqnUnknown {
 public:
  virtual HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    IWCLASRecvChannelObserver_RealTime* observer, IWCLASRecvChannel** out) = 0;
  virtual HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    IWCLASSendChannelObserver_RealTime* observer, IWCLASSendChannel** out) = 0;
  virtual HRESULT CreateVideoRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                         IWCLASVideoRecvChannelObserver_RealTime* observer,
                                         IWCLASVideoRecvChannel** out) = 0;
  virtual HRESULT ProcessRtcp(const uint8_t* packet, uint32_t length) = 0;  // 6

 protected:
  ~IWCLASSession() = default;
};

// ---- The WCL video session and channels ----

class IWCLVideoSendChannelObserver_RealTime {
 public:
  virtual HRESULT OnSendEvent0(uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IWCLVideoSendChannelObserver_RealTime() = default;
};

class IWCLVideoRecvChannelObserver_RealTime {
 public:
  virtual HRESULT OnRecvEvent0(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT OnRecvEvent1(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT OnRecvEvent2(uintptr_t v1) = 0;
  virtual HRESULT OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                               uintptr_t v7, uintptr_t v8, uintptr_t v9) = 0;

 protected:
  ~IWCLVideoRecvChannelObserver_RealTime() = default;
};

// The send channel takes video (slot 3 is the video input's), so a capture feeds it directly.
class IWCLVideoSendChannel : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("5C0B7E21-8F43-4D6A-9E12-3A7D0C6B9F58");
  virtual HRESULT SetEncryption(uintptr_t mode, IBitstreamEncryptionFilter* filter) = 0;  // 4
  virtual HRESULT Op5(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op7(uintptr_t v1) = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Op9(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op10() = 0;
  virtual HRESULT Op11(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op12(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op13(uintptr_t v1) = 0;
  virtual HRESULT Op14(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op15(uintptr_t v1) = 0;
  virtual HRESULT Op16(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op17(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;
  virtual HRESULT Op18(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op19(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op20(uintptr_t v1) = 0;
  virtual HRESULT Op21(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op22(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;
  virtual HRESULT Op23(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op24(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6,
                       uintptr_t v7, uintptr_t v8) = 0;
  virtual HRESULT Op25(uintptr_t v1) = 0;
  virtual HRESULT Op26(uintptr_t v1) = 0;
  virtual HRESULT Op27(uintptr_t v1) = 0;
  virtual HRESULT Op28(uintptr_t v1) = 0;
  virtual HRESULT Op29(uintptr_t v1) = 0;
  virtual HRESULT Op30(uintptr_t v1) = 0;

 protected:
  ~IWCLVideoSendChannel() = default;
};

// The receive channel is itself the producer of its pictures: consumers connect to it (its
// IVideoOutput through QueryInterface).
class IWCLVideoRecvChannel : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("9A4E61D3-27B8-4C05-8F6E-D1B2C3E4F507");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT SetDecryption(IBitstreamEncryptionFilter* filter) = 0;  // 5
  virtual HRESULT Op6(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op7(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op8(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op9(uintptr_t v1) = 0;
  virtual HRESULT Op10(uintptr_t v1) = 0;
  virtual HRESULT Op11() = 0;
  virtual HRESULT Op12(uintptr_t v1) = 0;

 protected:
  ~IWCLVideoRecvChannel() = default;
};

class IWCLVideoSession : public ITqnUnknown {
 public:
  virtual HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                    IWCLVideoRecvChannelObserver_RealTime* observer, void* reserved,
                                    IWCLVideoRecvChannel** out) = 0;
  virtual HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                    IWCLVideoSendChannelObserver_RealTime* observer,
                                    IWCLVideoSendChannel** out) = 0;
  virtual HRESULT ProcessRtcp(const uint8_t* packet, uint32_t length) = 0;  // 5

 protected:
  ~IWCLVideoSession() = default;
};

// ---- The video capture facade and its handles ----

// The data grabber's callback: every frame with its format block, its visible rectangle, its
// rotation and the two values that accompany it on the video input.
class IVideoDataCB_RealTime {
 public:
  virtual HRESULT OnVideoData(const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect* rect,
                              int32_t rotation, uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IVideoDataCB_RealTime() = default;
};

// The motion device's state (0 connected).
class IKUBIDeviceSink_RealTime {
 public:
  virtual HRESULT OnKubiState(uintptr_t value) = 0;

 protected:
  ~IKUBIDeviceSink_RealTime() = default;
};

class IVideoBackgroundExtractorObserver_RealTime {
 public:
  virtual HRESULT OnExtractorEvent() = 0;

 protected:
  ~IVideoBackgroundExtractorObserver_RealTime() = default;
};

class IVideoBackgroundSmartReplacerObserver_RealTime {
 public:
  virtual HRESULT OnSmartReplacerEvent(uintptr_t v1, uintptr_t v2) = 0;

 protected:
  ~IVideoBackgroundSmartReplacerObserver_RealTime() = default;
};

// The motion device's interfaces, known by their identifiers and the values they take.
class IKubiControl : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D55273E0-5E09-41F2-86A4-EAB6E1A8653F");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op5(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op6(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d) = 0;

 protected:
  ~IKubiControl() = default;
};

class IKubiStatus : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("49281045-D937-49B3-AB36-6CFF433343E1");
  virtual HRESULT Op3(uintptr_t* out) = 0;
  virtual HRESULT Op4(uintptr_t v1) = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;

 protected:
  ~IKubiStatus() = default;
};

class IKubiSettings : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("DBAA6E2D-77A7-4D2E-A7ED-E56C62C61162");
  virtual HRESULT Op3(uint8_t* out) = 0;
  virtual HRESULT Op4(uintptr_t v1) = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;
  virtual HRESULT Op6(uint8_t* out) = 0;

 protected:
  ~IKubiSettings() = default;
};

class IKubiExtension : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7F5ECD05-2AF3-4EA0-9419-F968035A2C32");
  virtual HRESULT Op3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;

 protected:
  ~IKubiExtension() = default;
};

// Switched on at attach when the capture device asks for it.
class IKubiDeviceOption : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("79C0ADA4-C46C-40AD-893C-95E31A345C4C");
  virtual HRESULT Op3(uintptr_t on) = 0;

 protected:
  ~IKubiDeviceOption() = default;
};

// Two capturer interfaces no capturer offers.
class IVideoCaptureExtA : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("49670645-E790-4350-ACEB-1DD2CBEC55C3");
  virtual HRESULT Op3(float f1) = 0;

 protected:
  ~IVideoCaptureExtA() = default;
};

class IVideoCaptureExtB : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("EF61E021-BF5E-4F7E-A626-FD0BFF5B0A73");
  virtual HRESULT Op3() = 0;
  virtual HRESULT Op4(uintptr_t v1) = 0;
  virtual HRESULT Op5(uintptr_t v1) = 0;

 protected:
  ~IVideoCaptureExtB() = default;
};

// The nodes of the root's two effect factories: one settable value.
class IVideoEffectNode : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("0C6E3F5A-7B14-4D2C-9A61-5E2B8D4F7A30");
  virtual HRESULT Op3(uintptr_t v1) = 0;

 protected:
  ~IVideoEffectNode() = default;
};

// The login-code source the root's factory would make: a video producer (slots 3 to 5) with
// start, stop and the screens it draws, by the values each takes.
class IRCLoginSource : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("5D0B7E21-94C3-4A8F-B6E2-3F1A9C7D2E84");
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Op6() = 0;
  virtual HRESULT Op7() = 0;
  virtual HRESULT Op8(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;
  virtual HRESULT Op9(uintptr_t v1, uintptr_t v2) = 0;
  virtual HRESULT Op10(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;
  virtual HRESULT Op11(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op12(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op13(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;
  virtual HRESULT Op14(uintptr_t v1) = 0;

 protected:
  ~IRCLoginSource() = default;
};

// ---- The H.323 suite's nodes ----
// The engine root's nodes that compose a second-family send channel's picture. What their
// values mean is theirs; the suite only passes them on.

// The suite's two branches behind its input tee (each is a video producer through
// QueryInterface).
class ISuiteBranchNode : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("2F8C4A17-6B3D-4E92-A1C5-7D0E9B3F6A24");
  virtual HRESULT Op3(uintptr_t value) = 0;

 protected:
  ~ISuiteBranchNode() = default;
};

// Places the composed picture: a rectangle, or the helper's four values for a shared screen.
class ISuitePlacementNode : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("6D1E3B58-0C7A-4F29-B4E8-92A5C1D7E036");
  virtual HRESULT Op3(int32_t v1, int32_t v2, int32_t v3, int32_t v4) = 0;

 protected:
  ~ISuitePlacementNode() = default;
};

// What the suite's output node takes with an index: three values and four floats.
struct SuiteOutputRecord {
  uintptr_t v1;
  uintptr_t v2;
  uintptr_t v3;
  float x;
  float y;
  float w;
  float h;
};

class ISuiteOutputNode : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B37F5C92-4A1E-4D68-8C0B-E5F2A6D39147");
  virtual HRESULT Op3(uintptr_t index, const SuiteOutputRecord* record) = 0;
  virtual HRESULT Op4(uintptr_t value) = 0;

 protected:
  ~ISuiteOutputNode() = default;
};

// Where a keyed input port is drawn: a flag and x, y, width, height as the application gives them.
struct SuitePortLayout {
  uint8_t flag;
  float x;
  float y;
  float w;
  float h;
};

// An input port of the suite's mix node (slot 3 is the video input's).
class ISuiteMixPort : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("E4A92D06-7F3B-4C1A-95D8-0B6C2F7E8A13");
  virtual HRESULT SetLayout(const SuitePortLayout* layout) = 0;  // 4
  virtual HRESULT GetLayout(SuitePortLayout* layout) = 0;        // 5
  virtual HRESULT Op6() = 0;
  virtual HRESULT Op7(uintptr_t value) = 0;

 protected:
  ~ISuiteMixPort() = default;
};

class ISuiteMixNode : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("81C6F3A5-D29E-4B07-A3F1-5E8D7C0B2964");
  virtual HRESULT CreatePort(ISuiteMixPort** port) = 0;  // 3

 protected:
  ~ISuiteMixNode() = default;
};

}  // namespace Pelam

// The media engine's flat facade for an application that links the engine: per feature an
// interface class whose operations take an opaque handle first, per family an engine that is
// every feature facade of its family at once, one observer interface per family through which
// the engine's events and outgoing RTP and RTCP reach the application, and the plain entry
// points that create and destroy each family's engine. Nothing of this system calls it.
//
// Results are the engine's codes: 0 success, 0x80000001 failure, 0x80000002 no memory,
// 0x80000003 a null handle or argument, 0x80000004 an engine object without the interface an
// operation needs (or a factory the engine root does not implement), anything else the engine's
// own result passed through. Values the facade passes through by count are pointer-sized, as a
// 32-bit build passed pointers in them. Handles are destroyed before their engine; callbacks
// reach the observer on the engine's threads.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace Pelam {
// Only pointers to these types cross the facade, so forward declarations are enough and the
// application does not pull in the renderer or capture headers. Pelam::HRESULT is not declared
// here; it comes with the include above. Declaring ITqnUnknown once more is harmless.
class ITqnUnknown;
class IVideoCapDevice;
class IVideoCapDeviceMaker;
class IVideoRenderer;
class IVideoWallRenderer;
class IVideoWallSubRenderer;
// These four are plain data that the facade takes and hands out by const pointer. Code that fills
// one in, as for SetCropSize or CreateCaptureHandle, or reads one inside a frame callback has to
// include the header that defines it, because an incomplete type can neither be created nor have
// its members read.
struct PelamPoint;
struct PelamRect;
struct PelamSize;
struct VideoFormat;
}  // namespace Pelam

namespace Veneer {

// Handles (opaque to the application).
class CVeneer_ASSendChannel_Unit;
// Each kind of handle is a class of its own, so the compiler rejects a parse channel's handle
// given to a receive channel's operation. The classes stay incomplete in this header: the
// application can store, compare and pass the pointers on, but release goes through the Destroy
// operation of the facade that created the handle.
class CVeneer_ASRecvChannel_Unit;
class CVeneer_ASParseChannel_Unit;
class CVeneer_ASVideoRecvChannel_Unit;
class CVeneer_ASVideoSendChannel_Unit;
class CVeneer_ASVideoParseChannel_Unit;
class CVeneer_ASView_Unit;
class CVeneer_ASCapture_Unit;
// A converter has no channel id and appears in no observer callback. Besides its own facade it is
// used only as an argument of ShowOnWall and RemoveFromWall on the two AS receive channels.
class CVeneer_AS2VideoConverter_Unit;
class CVeneer_ASControlTranslater_Unit;
// Handles of different families are declared side by side because some operations join two
// families. ASCapture, for example, takes this one in ConnectToWCLASSend although it is created
// through WCLASEngine.
class CVeneer_WCLASSendChannel_Unit;
class CVeneer_WCLASRecvChannel_Unit;
class CVeneer_WCLASVideoRecvChannel_Unit;
class CVeneer_VideoSendChannel_Unit;
class CVeneer_VideoRecvChannel_Unit;
class CVeneer_VideoParseChannel_Unit;
class CVeneer_VideoCapture_Unit;
// The most widely used link target in this header: AS receive channels, video receive channels,
// captures, mixers and image sources can all be connected to it. Operation names call it the suit
// or suite, while the parameter is usually named send.
class CVeneer_VideoSendChannel2_Unit;
class CVeneer_VideoRecvChannel2_Unit;
class CVeneer_WCLVideoSendChannel_Unit;
class CVeneer_WCLVideoRecvChannel_Unit;
// Created by VideoCapture::CreateMixer and not tied to a capture handle. It can be the source of a
// link (ConnectMixerToSuit) and, through a keyed input, the target of one
// (VideoRecvChannel::ConnectToMixerInput).
class VideoMixerHandle;

// Implemented by the application; every engine callback of the family arrives here.
class ASEngineObserver {
 public:
  // The number after each declaration is its position in the virtual table, counted from 0. Calls
  // go through that position, so an application and an engine built separately agree only while
  // the order stays as it is: a new callback belongs at the end, and inserting or removing one in
  // the middle would send every later call to the wrong function.
  virtual Pelam::HRESULT OnViewEvent(CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2) = 0;  // 0
  virtual Pelam::HRESULT OnViewControlInput(CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2,
                                            uintptr_t v3) = 0;  // 1
  virtual Pelam::HRESULT OnViewAnnotationEvent(CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                               uintptr_t v4) = 0;  // 2
  virtual Pelam::HRESULT OnViewAnnotationNotify(CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) = 0;  // 3
  // Takes no channelId, so the channels of the family share this one exit for outgoing media
  // packets, and the application supplies the transport behind it. Being pure virtual, it has to
  // be implemented even by an application that only receives.
  virtual Pelam::HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 4
  // The outgoing half of the RTCP exchange. Packets coming in from the network go the other way,
  // through OnRtcpReceived on the engine, not through the observer.
  virtual Pelam::HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 5
  // Channel callbacks name their channel by the 32-bit channelId and not by the handle, so the
  // application needs its own lookup from the ids it passed at creation. Video and non-video
  // channels are created by separate operations and report through separate receive and parse
  // callbacks, so look up by kind as well as by number.
  virtual Pelam::HRESULT OnVideoRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4) = 0;  // 6
  virtual Pelam::HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT OnVideoRecvEvent3(uint32_t channelId, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT OnVideoParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) = 0;  // 11
  virtual Pelam::HRESULT OnParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT OnVideoParseEvent1(uint32_t channelId, uintptr_t v1) = 0;  // 13
  virtual Pelam::HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 14
  virtual Pelam::HRESULT OnSendEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 15
  // The measure callbacks for send, receive and parse have one shape, an id and four values. The
  // encrypt and decrypt callbacks that follow each of them take five. One application routine per
  // shape can therefore serve the three directions.
  virtual Pelam::HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 16
  virtual Pelam::HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 17
  virtual Pelam::HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 18
  virtual Pelam::HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 19
  virtual Pelam::HRESULT OnParseMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) = 0;  // 20
  virtual Pelam::HRESULT OnParseDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                        uintptr_t v5) = 0;  // 21
  // Captures, like views and translaters, are named by their handle, so no id lookup is needed
  // here. The handle is the pointer the matching Create operation wrote out.
  virtual Pelam::HRESULT OnCaptureEvent0(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 22
  virtual Pelam::HRESULT OnCaptureEvent1(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 23
  virtual Pelam::HRESULT OnCaptureEvent2(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 24
  virtual Pelam::HRESULT OnCaptureEvent3(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 25
  // The number of values differs from event to event: none here, one for event 3, five for event
  // 5. A common handler in the application therefore has to pad the shorter ones itself.
  virtual Pelam::HRESULT OnCaptureEvent4(CVeneer_ASCapture_Unit* capture) = 0;  // 26
  virtual Pelam::HRESULT OnCaptureEvent5(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                         uintptr_t v4, uintptr_t v5) = 0;  // 27
  virtual Pelam::HRESULT OnCaptureEvent6(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) = 0;  // 28
  virtual Pelam::HRESULT OnCaptureEvent7(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 29
  virtual Pelam::HRESULT OnCaptureEvent8(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 30
  virtual Pelam::HRESULT OnCaptureEvent9(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT OnCaptureEvent10(CVeneer_ASCapture_Unit* capture) = 0;  // 32
  virtual Pelam::HRESULT OnCaptureEvent11(CVeneer_ASCapture_Unit* capture) = 0;  // 33
  virtual Pelam::HRESULT OnCaptureEvent12(CVeneer_ASCapture_Unit* capture) = 0;  // 34
  virtual Pelam::HRESULT OnCaptureEvent13(CVeneer_ASCapture_Unit* capture) = 0;  // 35
  virtual Pelam::HRESULT OnCaptureEvent14(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 36
  virtual Pelam::HRESULT OnCaptureEvent15(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) = 0;  // 37
  virtual Pelam::HRESULT OnCaptureAnnotationEvent(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2,
                                                  uintptr_t v3, uintptr_t v4) = 0;  // 38
  virtual Pelam::HRESULT OnCaptureAnnotationNotify(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2,
                                                   uintptr_t v3) = 0;  // 39
  virtual Pelam::HRESULT OnCaptureControlPlayerEvent(CVeneer_ASCapture_Unit* capture, uintptr_t v1,
                                                     uintptr_t v2) = 0;  // 40
  // The mirror server has no handle of its own. Its events carry the handle of the capture on
  // which StartMirrorServer was called, and that handle tells two servers apart.
  virtual Pelam::HRESULT OnMirrorServerEvent0(CVeneer_ASCapture_Unit* capture) = 0;  // 41
  virtual Pelam::HRESULT OnMirrorServerEvent1(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                              uintptr_t v4) = 0;  // 42
  virtual Pelam::HRESULT OnMirrorServerEvent2(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) = 0;  // 43
  virtual Pelam::HRESULT OnMirrorServerEvent3(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 44
  virtual Pelam::HRESULT OnMirrorServerEvent4(CVeneer_ASCapture_Unit* capture, uintptr_t v1) = 0;  // 45
  virtual Pelam::HRESULT OnMirrorServerEvent5(CVeneer_ASCapture_Unit* capture) = 0;  // 46
  virtual Pelam::HRESULT OnMirrorServerEvent6(CVeneer_ASCapture_Unit* capture) = 0;  // 47
  // The first of six bitstream callbacks with the same parameter list, an id and nine values,
  // which differ only in the kind of channel they speak for. The per-channel counterpart is
  // SetBitstreamObserver, which each of the six AS channel facades has.
  virtual Pelam::HRESULT OnSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                         uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                         uintptr_t v9) = 0;  // 48
  virtual Pelam::HRESULT OnRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                         uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                         uintptr_t v9) = 0;  // 49
  virtual Pelam::HRESULT OnParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                          uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                          uintptr_t v9) = 0;  // 50
  virtual Pelam::HRESULT OnVideoSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                              uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                              uintptr_t v9) = 0;  // 51
  virtual Pelam::HRESULT OnVideoRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                              uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                              uintptr_t v9) = 0;  // 52
  virtual Pelam::HRESULT OnVideoParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                               uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                               uintptr_t v9) = 0;  // 53
  // Two data callbacks with different lists, six values here and nine in the next one, while
  // ASCapture has a single SetDataCallback switch. An application that turns data on should have a
  // working body for both.
  virtual Pelam::HRESULT OnCaptureData0(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4, uintptr_t v5, uintptr_t v6) = 0;  // 54
  virtual Pelam::HRESULT OnCaptureData1(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                        uintptr_t v9) = 0;  // 55
  // Audio has a switch of its own, ASCapture::SetAudioCallback, separate from the one for the
  // other capture data.
  virtual Pelam::HRESULT OnCaptureAudioData(CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) = 0;  // 56
  virtual Pelam::HRESULT OnRecvData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                     uintptr_t v5, uintptr_t v6) = 0;  // 57
  virtual Pelam::HRESULT OnRecvData1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                     uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) = 0;  // 58
  // The three WebClientLite callbacks belong with SetWebClientLiteRender on the receive channel,
  // not with SetDataCallback. The video receive channel has its own set of three further down with
  // the same value counts: six, three and one.
  virtual Pelam::HRESULT OnRecvWebClientLite0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                              uintptr_t v4, uintptr_t v5, uintptr_t v6) = 0;  // 59
  virtual Pelam::HRESULT OnRecvWebClientLite1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 60
  virtual Pelam::HRESULT OnRecvWebClientLite2(uint32_t channelId, uintptr_t v1) = 0;  // 61
  virtual Pelam::HRESULT OnParseData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                      uintptr_t v5, uintptr_t v6) = 0;  // 62
  virtual Pelam::HRESULT OnVideoRecvData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                          uintptr_t v5, uintptr_t v6) = 0;  // 63
  virtual Pelam::HRESULT OnVideoRecvData1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                          uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                          uintptr_t v9) = 0;  // 64
  virtual Pelam::HRESULT OnVideoRecvWebClientLite0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                   uintptr_t v4, uintptr_t v5, uintptr_t v6) = 0;  // 65
  virtual Pelam::HRESULT OnVideoRecvWebClientLite1(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                   uintptr_t v3) = 0;  // 66
  virtual Pelam::HRESULT OnVideoRecvWebClientLite2(uint32_t channelId, uintptr_t v1) = 0;  // 67
  virtual Pelam::HRESULT OnVideoParseData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                           uintptr_t v5, uintptr_t v6) = 0;  // 68
  // Carries the same three values after the handle as OnViewControlInput. Only the handle type
  // tells whether the input came by way of a view or a translater.
  virtual Pelam::HRESULT OnTranslaterControlInput(CVeneer_ASControlTranslater_Unit* translater, uintptr_t v1,
                                                  uintptr_t v2, uintptr_t v3) = 0;  // 69
  virtual Pelam::HRESULT OnTranslaterControlEvent(CVeneer_ASControlTranslater_Unit* translater, uintptr_t v1,
                                                  uintptr_t v2, uintptr_t v3, uintptr_t v4) = 0;  // 70

 protected:
  // Protected and not virtual: code holding an ASEngineObserver pointer cannot delete it, and the
  // destructor takes no place in the virtual table, which ends at 70. The object stays the
  // application's property and has to live until its engine has been destroyed, since events can
  // arrive on engine threads up to then.
  ~ASEngineObserver() = default;
};

// Implemented by the application; every engine callback of the family arrives here.
class WCLASEngineObserver {
 public:
  // Positions are counted anew for each observer: SendRtp is 0 here and 4 in ASEngineObserver, so
  // one interface can never stand in for another through a cast. The signature is the same in all
  // five observers. An application class that derives from two of them gives both families the
  // same SendRtp with one override, and needs separate objects if it must know which family is
  // sending.
  virtual Pelam::HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 0
  virtual Pelam::HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 1
  virtual Pelam::HRESULT OnVideoRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4) = 0;  // 2
  virtual Pelam::HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 3
  virtual Pelam::HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 4
  // One value here, two in ASEngineObserver::OnRecvEvent2. Equal names across observers do not
  // promise equal signatures, so a class that implements both has to override the two forms
  // separately.
  virtual Pelam::HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1) = 0;  // 5
  virtual Pelam::HRESULT OnRecvEvent3(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                      uintptr_t v5, uintptr_t v6) = 0;  // 6
  // The longest callback in this header, with eleven values after the id. They are all of one
  // type, so the compiler does not notice two of them exchanged in the application's override.
  virtual Pelam::HRESULT OnRecvEvent4(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                      uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9,
                                      uintptr_t v10, uintptr_t v11) = 0;  // 7
  virtual Pelam::HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 8
  virtual Pelam::HRESULT OnSendEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 10
  virtual Pelam::HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 11
  virtual Pelam::HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 12
  virtual Pelam::HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 13

 protected:
  // As with the AS observer, the engine only borrows this object: it cannot be deleted through
  // this type and must outlive the engine it was given to.
  ~WCLASEngineObserver() = default;
};

// Implemented by the application; every engine callback of the family arrives here.
class VideoEngineObserver {
 public:
  // Concerns the machine's devices and not one capture, hence no capture handle.
  // VideoCapture::StartDeviceNotification and StopDeviceNotification frame the time in which it is
  // wanted. The path is UTF-16, the form IsSameDevice takes, so it can be checked against a held
  // device without conversion.
  virtual Pelam::HRESULT OnDeviceChanged(const char16_t* devicePath, uintptr_t removed) = 0;  // 0
  // Unlike the AS callbacks this one has typed parameters. Since data points at bytes, length
  // counts bytes. The pointers are const and the facade has no operation to give them back, so the
  // memory remains the engine's and the application must not free it. SetRawForwarding on the
  // capture is the switch that goes with raw frames.
  virtual Pelam::HRESULT OnCaptureRawFrame(CVeneer_VideoCapture_Unit* capture, const uint8_t* data, uint32_t length,
                                           const Pelam::VideoFormat* format, const Pelam::PelamRect* rect,
                                           int32_t rotation, uintptr_t value) = 0;  // 1
  // The same as the raw form without rotation and value, so code that shares one routine for both
  // has to supply those two itself. SetDataCallback is the separate switch of VideoCapture.
  virtual Pelam::HRESULT OnCaptureFrame(CVeneer_VideoCapture_Unit* capture, const uint8_t* data, uint32_t length,
                                        const Pelam::VideoFormat* format, const Pelam::PelamRect* rect) = 0;  // 2
  // Reports for the capture handle to which AttachKubi was applied; the attachment has no handle
  // of its own.
  virtual Pelam::HRESULT OnKubiEvent(CVeneer_VideoCapture_Unit* capture, uintptr_t value) = 0;  // 3
  virtual Pelam::HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 4
  virtual Pelam::HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 5
  virtual Pelam::HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT OnParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 9
  // Two values here but three in ASEngineObserver::OnSendEvent0, another case where a class
  // implementing both families needs two overrides.
  virtual Pelam::HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 11
  virtual Pelam::HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 12
  virtual Pelam::HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 13
  virtual Pelam::HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 14
  virtual Pelam::HRESULT OnParseMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) = 0;  // 15
  virtual Pelam::HRESULT OnParseDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                        uintptr_t v5) = 0;  // 16
  // Here the bitstream callbacks number three, for send, receive and parse, because this family
  // has no split into video and non-video channels. Their parameter lists are the same as in the
  // AS family.
  virtual Pelam::HRESULT OnSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                         uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                         uintptr_t v9) = 0;  // 17
  virtual Pelam::HRESULT OnRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                         uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                         uintptr_t v9) = 0;  // 18
  virtual Pelam::HRESULT OnParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                          uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                          uintptr_t v9) = 0;  // 19
  // Has a rotation at the end, which VideoEngine2Observer::OnRecvFrame lacks. A class that
  // implements both observers therefore overrides two different functions, and an application that
  // draws the picture has to take the rotation into account only here.
  virtual Pelam::HRESULT OnRecvFrame(uint32_t channelId, const uint8_t* data, uint32_t length,
                                     const Pelam::VideoFormat* format, const Pelam::PelamRect* rect,
                                     int32_t rotation) = 0;  // 20

 protected:
  // Not virtual and not public, so the observer cannot be destroyed from the engine's side.
  ~VideoEngineObserver() = default;
};

// Implemented by the application; every engine callback of the family arrives here.
class VideoEngine2Observer {
 public:
  virtual Pelam::HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 0
  virtual Pelam::HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 1
  // Only the id arrives, while event 0 in the other families brings at least two values with it.
  // What the application wants to know beyond the channel it has to keep itself.
  virtual Pelam::HRESULT OnRecvEvent0(uint32_t channelId) = 0;  // 2
  virtual Pelam::HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 3
  virtual Pelam::HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 4
  // Receives no rotation, unlike the version in VideoEngineObserver; the rest of the list is the
  // same.
  virtual Pelam::HRESULT OnRecvFrame(uint32_t channelId, const uint8_t* data, uint32_t length,
                                     const Pelam::VideoFormat* format, const Pelam::PelamRect* rect) = 0;  // 5
  virtual Pelam::HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 6
  // The size comes by const pointer to a type that is incomplete in this header, so reading width
  // and height takes the engine header that defines PelamSize. This family has neither measure and
  // encrypt callbacks nor bitstream callbacks.
  virtual Pelam::HRESULT OnPictureSizeChanged(uint32_t channelId, const Pelam::PelamSize* size) = 0;  // 7

 protected:
  ~VideoEngine2Observer() = default;
};

// Implemented by the application; every engine callback of the family arrives here.
class WCLVideoEngineObserver {
 public:
  // This family has the same two outgoing paths as the others, but its observer has no frame
  // callback: what is received reaches the application through the numbered receive events.
  virtual Pelam::HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 0
  virtual Pelam::HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 1
  virtual Pelam::HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 2
  virtual Pelam::HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 3
  virtual Pelam::HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1) = 0;  // 4
  // Nine values, the count the bitstream callbacks of other families also use, but this is an
  // event of the receive channel and has no SetBitstreamObserver behind it in this family.
  virtual Pelam::HRESULT OnRecvEvent3(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                      uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) = 0;  // 5
  virtual Pelam::HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 7
  virtual Pelam::HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 8
  virtual Pelam::HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) = 0;  // 9
  virtual Pelam::HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                       uintptr_t v5) = 0;  // 10

 protected:
  // The rule holds for all five observers: the application creates them, keeps them alive while
  // the engine exists and destroys them itself.
  ~WCLVideoEngineObserver() = default;
};

// Operations on a sending channel. CreateSendChannel yields the handle, every other operation
// takes that handle first, and DestroySendChannel ends its life. There is no connect operation
// here: a link is made from the producing side, for example by ASCapture::ConnectToSend. The
// number in a name like ChannelOp9 is not the table position, which for that one is 7.
class ASSendChannel {
 public:
  // The handle comes back through the last parameter, since the return value is the result code.
  // Use it only after a 0 result. channelId is the application's own number; callbacks about this
  // channel bring it back in place of the handle.
  virtual Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           CVeneer_ASSendChannel_Unit** handle) = 0;  // 0
  // Takes the pointer by value, so the application's copy still holds the old address afterwards
  // and has to be cleared by hand. Any link to the channel should be undone first, because the
  // disconnect operations need its handle to be valid.
  virtual Pelam::HRESULT DestroySendChannel(CVeneer_ASSendChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT ChannelOp5(CVeneer_ASSendChannel_Unit* handle) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp6(CVeneer_ASSendChannel_Unit* handle) = 0;  // 3
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 4
  // The mode is set per channel by handle, whereas OnSendMeasure and OnSendEncrypt on the observer
  // name the channel by its id.
  virtual Pelam::HRESULT SetEncryption(CVeneer_ASSendChannel_Unit* handle, uintptr_t mode) = 0;  // 5
  // The switch is a single byte in the AS family. A wider number is cut down to its low byte, so
  // 256 arrives as 0, which is off, where the bool used by the Video family would have made it
  // true. Pass 0 or 1.
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASSendChannel_Unit* handle, uint8_t on) = 0;  // 6
  // Generic operations take their values as uintptr_t, so a pointer has to be cast and a signed
  // number is extended: on a 64-bit build an int32_t of -1 arrives as 0xFFFFFFFFFFFFFFFF, while
  // the uint32_t 0xFFFFFFFF arrives as 0x00000000FFFFFFFF. The types do not tell which values are
  // addresses.
  virtual Pelam::HRESULT ChannelOp9(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp10(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASSendChannel_Unit* handle) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp15(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp16(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  // Five values, where its neighbours take one or two. Since they share one type, their order is
  // the only thing that keeps them apart.
  virtual Pelam::HRESULT ChannelOp17(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp18(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp19(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp20(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp21(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp22(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp23(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 21
  virtual Pelam::HRESULT ChannelOp24(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 22
  virtual Pelam::HRESULT ChannelOp25(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 23
  virtual Pelam::HRESULT ChannelOp26(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 24
  // Stands last on purpose of the table: the operations keep positions 0 to 24 whatever a compiler
  // does for a virtual destructor, which takes one entry in some binary interfaces and two in
  // others. A new operation placed after it would not have the same position everywhere.
  virtual ~ASSendChannel() = default;  // 25
};

// Operations on a receiving channel, and also the place where its output is routed. The first
// group configures the channel, the ChannelOp group passes values through, and four connect
// operations each have a disconnect counterpart with the same arguments, in the same order,
// exactly four positions further on: ShowOnWall at 22, RemoveFromWall at 26.
class ASRecvChannel {
 public:
  virtual Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           CVeneer_ASRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel(CVeneer_ASRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  // The switch is per channel but the receiver is not: data of every channel that has it on lands
  // in the one observer of the engine, told apart by channelId.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) = 0;  // 3
  // On and off are set here with a byte, while the next two operations take no argument besides
  // the handle. They are a separate pair for the same render, so unplugging is not the same call
  // as switching it off with 0.
  virtual Pelam::HRESULT SetWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) = 0;  // 4
  virtual Pelam::HRESULT UnplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) = 0;  // 5
  virtual Pelam::HRESULT ReplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) = 0;  // 6
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp6(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 8
  // One more value than ChannelOp6 just above, otherwise the same shape; the argument count is
  // what shows a mix-up at compile time.
  virtual Pelam::HRESULT ChannelOp7(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp8(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 10
  // Numbers 9 and 10 do not occur in this facade, so from here to ChannelOp21 the number in the
  // name and the table position happen to be equal. Before this point they differ by two.
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp15(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp16(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp17(CVeneer_ASRecvChannel_Unit* handle) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp18(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp19(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp20(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp21(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 21
  // Joins objects from two engines: the channel and the converter are made by the AS engine, the
  // wall by VideoWallRenderer::CreateWallRenderer of a VideoEngine. Both engines therefore have to
  // exist while the link does. The key is passed by value, so the caller chooses it and has to
  // remember it for RemoveFromWall.
  virtual Pelam::HRESULT ShowOnWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                    Pelam::IVideoWallRenderer* wall, uintptr_t key) = 0;  // 22
  // The target handle comes from VideoEngine2, a different family from this channel, so this too
  // ties the lifetimes of two engines together.
  virtual Pelam::HRESULT ConnectToSuit(CVeneer_ASRecvChannel_Unit* handle,
                                       CVeneer_VideoSendChannel2_Unit* send) = 0;  // 23
  // Both handles come from the same AS engine. The channel is the source and the view the target,
  // which is why the operation is found here and not in ASView.
  virtual Pelam::HRESULT ConnectToView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) = 0;  // 24
  // The target is an untyped pointer, so the compiler accepts any handle here. ASCapture has
  // separate typed operations for its send targets; with this one the caller alone answers for
  // passing the right kind.
  virtual Pelam::HRESULT ConnectToSend(CVeneer_ASRecvChannel_Unit* handle, void* send) = 0;  // 25
  // Takes the same converter, wall and key that were given to ShowOnWall. All of them must still
  // be valid at this point, so the call comes before the converter is destroyed or the wall
  // released.
  virtual Pelam::HRESULT RemoveFromWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                        Pelam::IVideoWallRenderer* wall, uintptr_t key) = 0;  // 26
  virtual Pelam::HRESULT DisconnectFromSuit(CVeneer_ASRecvChannel_Unit* handle,
                                            CVeneer_VideoSendChannel2_Unit* send) = 0;  // 27
  virtual Pelam::HRESULT DisconnectFromView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) = 0;  // 28
  // Untyped like ConnectToSend, so pass exactly the pointer that was given there, and do it before
  // that send channel is destroyed.
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_ASRecvChannel_Unit* handle, void* send) = 0;  // 29
  virtual ~ASRecvChannel() = default;  // 30
};

// Operations on a parsing channel. It has no connect operations at all, so its output can reach
// the application only through the observer's parse callbacks.
class ASParseChannel {
 public:
  // Takes a single value between the id and the out parameter, while the send and receive channels
  // of this family take two or three.
  virtual Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                            CVeneer_ASParseChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyParseChannel(CVeneer_ASParseChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  // Turns on the delivery that ends in OnParseData0 for this channel's id. The bitstream switch
  // that follows is independent of it.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_ASParseChannel_Unit* handle, uint8_t on) = 0;  // 3
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASParseChannel_Unit* handle, uint8_t on) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp3(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp4(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp5(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASParseChannel_Unit* handle) = 0;  // 13
  virtual ~ASParseChannel() = default;  // 14
};

// The video counterpart of ASRecvChannel, but a class of its own and not derived from it.
// Positions agree for the first operations and then part: ShowOnWall is at 25 here and at 22
// there. Neither facade pointer can be used as the other.
class ASVideoRecvChannel {
 public:
  // The name carries Video while the matching destroy operation is plain DestroyRecvChannel.
  // Because one engine object implements both facades, the two DestroyRecvChannel functions are
  // kept apart by the type of the handle alone.
  virtual Pelam::HRESULT CreateVideoRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                CVeneer_ASVideoRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel(CVeneer_ASVideoRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  // As with the non-video channel a byte switch, but the data arrives in the OnVideoRecvData
  // callbacks, so an application that uses both kinds needs both sets.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) = 0;  // 3
  virtual Pelam::HRESULT SetWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) = 0;  // 4
  virtual Pelam::HRESULT UnplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) = 0;  // 5
  virtual Pelam::HRESULT ReplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) = 0;  // 6
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp6(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp7(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp8(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp15(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp16(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp17(CVeneer_ASVideoRecvChannel_Unit* handle) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp18(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp20(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp21(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp22(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 21
  // Out of numeric order: positions 19 to 21 hold operations 20 to 22, and number 19 comes only
  // now, at 22. The order of declaration is what counts, so sorting these by name would change
  // which function each call reaches.
  virtual Pelam::HRESULT ChannelOp19(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 22
  virtual Pelam::HRESULT ChannelOp23(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 23
  // Keeps position 24 occupied so that ShowOnWall stays at 25. Removing it would move the connect
  // operations, the disconnect operations and the destructor up by one.
  virtual Pelam::HRESULT Reserved24(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 24
  // Works like the operation of the same name in ASRecvChannel: converter from the AS engine, wall
  // from a VideoEngine, key chosen by the caller and repeated on removal.
  virtual Pelam::HRESULT ShowOnWall(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                    Pelam::IVideoWallRenderer* wall, uintptr_t key) = 0;  // 25
  virtual Pelam::HRESULT ConnectToSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                       CVeneer_VideoSendChannel2_Unit* send) = 0;  // 26
  virtual Pelam::HRESULT ConnectToView(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) = 0;  // 27
  // The untyped target again: the compiler cannot tell a send handle from a view handle here.
  virtual Pelam::HRESULT ConnectToSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) = 0;  // 28
  // Undoes ShowOnWall and needs all three of its arguments unchanged. As in ASRecvChannel each
  // disconnect stands four positions after its connect, here 29 after 25.
  virtual Pelam::HRESULT RemoveFromWall(CVeneer_ASVideoRecvChannel_Unit* handle,
                                        CVeneer_AS2VideoConverter_Unit* converter, Pelam::IVideoWallRenderer* wall,
                                        uintptr_t key) = 0;  // 29
  virtual Pelam::HRESULT DisconnectFromSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                            CVeneer_VideoSendChannel2_Unit* send) = 0;  // 30
  virtual Pelam::HRESULT DisconnectFromView(CVeneer_ASVideoRecvChannel_Unit* handle,
                                            CVeneer_ASView_Unit* view) = 0;  // 31
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) = 0;  // 32
  virtual ~ASVideoRecvChannel() = default;  // 33
};

// The video counterpart of ASSendChannel, with more operations: positions 0 to 41 against 0 to 24.
// The first ten positions have the same names and value counts in both, and after that equal names
// no longer mean equal arguments.
class ASVideoSendChannel {
 public:
  // Three values precede the out parameter, one more than for the video receive channel. Callbacks
  // such as OnVideoSendBitstream name the channel by the id given here.
  virtual Pelam::HRESULT CreateVideoSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                CVeneer_ASVideoSendChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroySendChannel(CVeneer_ASVideoSendChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT ChannelOp5(CVeneer_ASVideoSendChannel_Unit* handle) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp6(CVeneer_ASVideoSendChannel_Unit* handle) = 0;  // 3
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 4
  virtual Pelam::HRESULT SetEncryption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t mode) = 0;  // 5
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoSendChannel_Unit* handle, uint8_t on) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp9(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp10(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  // Takes nothing but the handle, whereas ChannelOp12 of ASSendChannel takes two values.
  // ChannelOp13 differs as well, with four values here and none there. Do not carry calls over
  // from one facade to the other by name.
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASVideoSendChannel_Unit* handle) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp15(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp16(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp17(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp18(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp19(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp20(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp21(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp22(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  // Two values, against one for ChannelOp23 in ASSendChannel; ChannelOp26 differs from its
  // namesake in the same way.
  virtual Pelam::HRESULT ChannelOp23(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 21
  virtual Pelam::HRESULT ChannelOp24(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 22
  virtual Pelam::HRESULT ChannelOp25(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 23
  virtual Pelam::HRESULT ChannelOp26(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 24
  virtual Pelam::HRESULT ChannelOp27(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 25
  // From ChannelOp27 on the operations have no namesake in ASSendChannel. This one takes five
  // values, the most in this facade together with ChannelOp17.
  virtual Pelam::HRESULT ChannelOp28(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 26
  virtual Pelam::HRESULT ChannelOp29(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 27
  virtual Pelam::HRESULT ChannelOp30(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 28
  virtual Pelam::HRESULT ChannelOp31(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 29
  virtual Pelam::HRESULT ChannelOp32(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 30
  virtual Pelam::HRESULT ChannelOp33(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT ChannelOp34(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 32
  virtual Pelam::HRESULT ChannelOp35(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 33
  // From here to the end each operation takes exactly one value. Swapping two of them compiles
  // without a word, so check the number and not the shape.
  virtual Pelam::HRESULT ChannelOp36(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 34
  virtual Pelam::HRESULT ChannelOp37(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 35
  virtual Pelam::HRESULT ChannelOp38(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 36
  virtual Pelam::HRESULT ChannelOp39(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 37
  virtual Pelam::HRESULT ChannelOp40(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 38
  virtual Pelam::HRESULT ChannelOp41(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 39
  virtual Pelam::HRESULT ChannelOp42(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 40
  virtual Pelam::HRESULT ChannelOp43(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 41
  virtual ~ASVideoSendChannel() = default;  // 42
};

// Has the operations of ASParseChannel at the same positions with the same value counts, plus
// ChannelOp15 at the end. It is still an unrelated class with its own handle type, and its events
// come through the OnVideoParse callbacks.
class ASVideoParseChannel {
 public:
  // Named like the operation in ASParseChannel. In the engine, which implements both, the type of
  // the out parameter is the only difference between the two overloads.
  virtual Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                            CVeneer_ASVideoParseChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyParseChannel(CVeneer_ASVideoParseChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT SetDataCallback(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) = 0;  // 3
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp3(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp4(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp5(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp14(CVeneer_ASVideoParseChannel_Unit* handle) = 0;  // 13
  // The one operation that ASParseChannel does not have; being last, it leaves the shared
  // positions untouched.
  virtual Pelam::HRESULT ChannelOp15(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 14
  virtual ~ASVideoParseChannel() = default;  // 15
};

// Operations on a view: its pictures, geometry, scale, annotation and a row of extension groups. A
// view is a link target, so connecting is done from the receive channel or the capture. An
// operation of a group whose interface the engine's view object does not offer answers 0x80000004,
// which a caller should expect from the extension groups and not treat as a broken handle.
class ASView {
 public:
  // There is no id parameter: observer callbacks about a view bring its handle. The application
  // can therefore compare the pointer it received here with the one in the callback.
  virtual Pelam::HRESULT CreateView(uintptr_t v1, CVeneer_ASView_Unit** handle) = 0;  // 0
  // Receive channels and captures linked to the view should be disconnected first, since
  // DisconnectFromView needs a handle that is still alive.
  virtual Pelam::HRESULT DestroyView(CVeneer_ASView_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT AddPicture(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 2
  virtual Pelam::HRESULT RemovePicture(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 3
  virtual Pelam::HRESULT GetPicture(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT Clear(CVeneer_ASView_Unit* handle) = 0;  // 5
  virtual Pelam::HRESULT Lock(CVeneer_ASView_Unit* handle) = 0;  // 6
  virtual Pelam::HRESULT Unlock(CVeneer_ASView_Unit* handle) = 0;  // 7
  virtual Pelam::HRESULT Render(CVeneer_ASView_Unit* handle) = 0;  // 8
  virtual Pelam::HRESULT SetWindowValue(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 9
  // The return value is only the result code, so what is read can come back solely through v1,
  // which has to hold the address of the caller's variable cast to uintptr_t. The signature does
  // not check the type of that variable.
  virtual Pelam::HRESULT GetWindowValue(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT SetPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 11
  virtual Pelam::HRESULT SetAlignment(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT GetScaleState(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 13
  virtual Pelam::HRESULT GetFrameSize(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT SetScrollPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 15
  virtual Pelam::HRESULT GetScrollPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 16
  // A real float parameter. Had the factor gone through a uintptr_t like most values here, the
  // conversion would drop the fraction: 1.5 would arrive as 1 and 0.5 as 0.
  virtual Pelam::HRESULT SetScale(CVeneer_ASView_Unit* handle, float factor) = 0;  // 17
  // Not the mirror image of SetScale: the setter takes the float itself, this one takes a
  // pointer-sized value, which has to be the address that receives the scale.
  virtual Pelam::HRESULT GetScale(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT SetFollowPointer(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT SetWindowOption(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT Snapshot(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 21
  // Opens a source node on the view so that the application can feed it pictures itself, without a
  // capture or a receive channel. PushFrame works between this call and DetachSourceNode.
  virtual Pelam::HRESULT AttachSourceNode(CVeneer_ASView_Unit* handle) = 0;  // 22
  // Feeds one picture by hand. All five arguments have the same type, so width and height
  // exchanged with one another or with the first two are not caught by the compiler.
  virtual Pelam::HRESULT PushFrame(CVeneer_ASView_Unit* handle, uintptr_t first, uintptr_t second, uintptr_t width,
                                   uintptr_t height, uintptr_t flag) = 0;  // 23
  virtual Pelam::HRESULT DetachSourceNode(CVeneer_ASView_Unit* handle) = 0;  // 24
  virtual Pelam::HRESULT SetExtensionMode(CVeneer_ASView_Unit* handle, uintptr_t flag) = 0;  // 25
  // The mode comes back as a full uint32_t, although SetExtensionMode calls its argument a flag
  // and takes it pointer-sized. Give it the address of a 32-bit variable, not of a byte or a bool.
  virtual Pelam::HRESULT GetExtensionMode(CVeneer_ASView_Unit* handle, uint32_t* mode) = 0;  // 26
  virtual Pelam::HRESULT SendControlCommand(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 27
  virtual Pelam::HRESULT SetRemoteOption(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 28
  // Begins annotation on the view. The AnnoterOp group works on the same handle, and what happens
  // there is reported through OnViewAnnotationEvent and OnViewAnnotationNotify.
  virtual Pelam::HRESULT StartAnnotation(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                         uintptr_t v4, uintptr_t v5) = 0;  // 29
  virtual Pelam::HRESULT AnnoterOp4(CVeneer_ASView_Unit* handle) = 0;  // 30
  virtual Pelam::HRESULT AnnoterOp5(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 31
  virtual Pelam::HRESULT AnnoterOp6(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 32
  virtual Pelam::HRESULT AnnoterOp7(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 33
  virtual Pelam::HRESULT AnnoterOp8(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 34
  virtual Pelam::HRESULT AnnoterOp9(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                    uintptr_t v5) = 0;  // 35
  virtual Pelam::HRESULT AnnoterOp10(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 36
  virtual Pelam::HRESULT AnnoterOp11(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 37
  virtual Pelam::HRESULT AnnoterOp12(CVeneer_ASView_Unit* handle) = 0;  // 38
  virtual Pelam::HRESULT AnnoterOp13(CVeneer_ASView_Unit* handle) = 0;  // 39
  virtual Pelam::HRESULT AnnoterOp14(CVeneer_ASView_Unit* handle) = 0;  // 40
  virtual Pelam::HRESULT AnnoterOp15(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 41
  virtual Pelam::HRESULT AnnoterOp16(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 42
  // The float sits between the second and third pointer-sized values. A number meant for v3 but
  // placed third is silently converted to float, and a fraction placed fourth is cut to a whole
  // number.
  virtual Pelam::HRESULT AnnoterOp17(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                                     uintptr_t v3) = 0;  // 43
  virtual Pelam::HRESULT AnnoterOp18(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 44
  virtual Pelam::HRESULT AnnoterOp19(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 45
  virtual Pelam::HRESULT AnnoterOp20(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 46
  virtual Pelam::HRESULT AnnoterOp21(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 47
  virtual Pelam::HRESULT AnnoterOp22(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 48
  virtual Pelam::HRESULT AnnoterOp23(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 49
  // Number 27 comes before 26: positions 50 and 51 are in reverse numeric order. Operations 28 to
  // 36 do not occur here; the capture facade has them.
  virtual Pelam::HRESULT AnnoterOp27(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 50
  virtual Pelam::HRESULT AnnoterOp26(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 51
  // Occurs only for views; the capture facade jumps from its annotation operations 36 and 35
  // straight to 38.
  virtual Pelam::HRESULT AnnoterOp37(CVeneer_ASView_Unit* handle) = 0;  // 52
  virtual Pelam::HRESULT AnnoterOp38(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 53
  virtual Pelam::HRESULT ViewWinRefresh(CVeneer_ASView_Unit* handle) = 0;  // 54
  virtual Pelam::HRESULT ViewWinFocus(CVeneer_ASView_Unit* handle) = 0;  // 55
  virtual Pelam::HRESULT ViewWinSetDrawMode(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 56
  virtual Pelam::HRESULT ViewWinIsAccelerated(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 57
  // Hands out an object belonging to the view, as an untyped pointer. It goes back through
  // ReleaseViewObject with the same view handle, so do that before DestroyView.
  virtual Pelam::HRESULT GetViewObject(CVeneer_ASView_Unit* handle, void** object) = 0;  // 58
  virtual Pelam::HRESULT ReleaseViewObject(CVeneer_ASView_Unit* handle, void* object) = 0;  // 59
  virtual Pelam::HRESULT ViewObjectsOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 60
  // Declared ahead of numbers 5, 6 and 7. As elsewhere the table position, 61 for this one, rules
  // over the number in the name.
  virtual Pelam::HRESULT ViewObjectsOp8(CVeneer_ASView_Unit* handle) = 0;  // 61
  virtual Pelam::HRESULT ViewObjectsOp5(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) = 0;  // 62
  virtual Pelam::HRESULT ViewObjectsOp6(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4, uintptr_t v5) = 0;  // 63
  virtual Pelam::HRESULT ViewObjectsOp7(CVeneer_ASView_Unit* handle) = 0;  // 64
  // First of six extension groups, A to F. Each counts its operations from 3, so names such as
  // ViewExtAOp3 and ViewExtBOp3 have nothing in common but the number, and their value counts
  // differ: four here, three in group B.
  virtual Pelam::HRESULT ViewExtAOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 65
  virtual Pelam::HRESULT ViewExtAOp4(CVeneer_ASView_Unit* handle) = 0;  // 66
  virtual Pelam::HRESULT ViewExtAOp5(CVeneer_ASView_Unit* handle) = 0;  // 67
  virtual Pelam::HRESULT ViewExtBOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 68
  virtual Pelam::HRESULT ViewExtBOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 69
  virtual Pelam::HRESULT ViewExtBOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 70
  virtual Pelam::HRESULT ViewExtCOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 71
  virtual Pelam::HRESULT ViewExtCOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 72
  virtual Pelam::HRESULT ViewExtCOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 73
  virtual Pelam::HRESULT ViewExtCOp6(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 74
  // Three operations with one, no and one value. Group D shares its numbers 3 to 5 with groups A,
  // B and C, so the letter in the name has to be checked along with the number.
  virtual Pelam::HRESULT ViewExtDOp3(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 75
  virtual Pelam::HRESULT ViewExtDOp4(CVeneer_ASView_Unit* handle) = 0;  // 76
  virtual Pelam::HRESULT ViewExtDOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) = 0;  // 77
  virtual Pelam::HRESULT ViewExtEOp3(CVeneer_ASView_Unit* handle) = 0;  // 78
  // The second parameter is a float, not a pointer-sized value; a whole number given here is
  // converted and loses precision above 2 to the power of 24.
  virtual Pelam::HRESULT ViewExtFOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, float f1) = 0;  // 79
  virtual Pelam::HRESULT ViewExtFOp4(CVeneer_ASView_Unit* handle) = 0;  // 80
  virtual ~ASView() = default;  // 81
};

// Operations on a capture, the largest facade of the AS family. One handle serves the capturer
// proper, the external source, the control player, annotation and the mirror server, so none of
// these has a handle of its own. The last part routes the capture to send channels and views. A
// group whose interface the engine's capture object lacks answers 0x80000004.
class ASCapture {
 public:
  // No id is passed: the capture callbacks of the observer carry the handle written here.
  virtual Pelam::HRESULT CreateCapture(uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit** handle) = 0;  // 0
  // Ends everything that hangs on the handle. Undo the links to send channels and views first, as
  // the disconnect operations take this handle too.
  virtual Pelam::HRESULT DestroyCapture(CVeneer_ASCapture_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT CapturerOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT CapturerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 3
  virtual Pelam::HRESULT CapturerOp8(CVeneer_ASCapture_Unit* handle) = 0;  // 4
  virtual Pelam::HRESULT CapturerOp9(CVeneer_ASCapture_Unit* handle) = 0;  // 5
  virtual Pelam::HRESULT CapturerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 6
  virtual Pelam::HRESULT CapturerOp11(CVeneer_ASCapture_Unit* handle) = 0;  // 7
  virtual Pelam::HRESULT CapturerOp12(CVeneer_ASCapture_Unit* handle) = 0;  // 8
  virtual Pelam::HRESULT CapturerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 9
  virtual Pelam::HRESULT CapturerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT CapturerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT CapturerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT CapturerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 13
  // Stands beside CapturerOp18 for the same numbered operation with three values where that one
  // takes four. The argument count keeps the two forms apart at compile time.
  virtual Pelam::HRESULT CapturerOp18ByRef(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                           uintptr_t v3) = 0;  // 14
  virtual Pelam::HRESULT CapturerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                      uintptr_t v4) = 0;  // 15
  virtual Pelam::HRESULT CapturerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 16
  virtual Pelam::HRESULT CapturerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 17
  // The five ExternalSource operations, 3 to 7, have identical parameter lists. A call to the
  // wrong one compiles, so the number is all there is to go by.
  virtual Pelam::HRESULT ExternalSourceOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 18
  virtual Pelam::HRESULT ExternalSourceOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 19
  virtual Pelam::HRESULT ExternalSourceOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 20
  virtual Pelam::HRESULT ExternalSourceOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 21
  virtual Pelam::HRESULT ExternalSourceOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 22
  // Begins the control player of this capture. The ControlPlayerOp calls use the same handle, and
  // its events arrive in OnCaptureControlPlayerEvent.
  virtual Pelam::HRESULT StartControlPlayer(CVeneer_ASCapture_Unit* handle) = 0;  // 23
  virtual Pelam::HRESULT ControlPlayerOp4(CVeneer_ASCapture_Unit* handle) = 0;  // 24
  virtual Pelam::HRESULT ControlPlayerOp5(CVeneer_ASCapture_Unit* handle) = 0;  // 25
  virtual Pelam::HRESULT ControlPlayerOp6(CVeneer_ASCapture_Unit* handle) = 0;  // 26
  virtual Pelam::HRESULT ControlPlayerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 27
  // One of two ways to start annotation in this facade. This form takes five values and has the
  // same shape as ASView::StartAnnotation; StartAnnotation2 further down takes four and exists
  // only for captures.
  virtual Pelam::HRESULT StartAnnotation(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                         uintptr_t v4, uintptr_t v5) = 0;  // 28
  virtual Pelam::HRESULT AnnoterOp4(CVeneer_ASCapture_Unit* handle) = 0;  // 29
  virtual Pelam::HRESULT AnnoterOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 30
  virtual Pelam::HRESULT AnnoterOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT AnnoterOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 32
  virtual Pelam::HRESULT AnnoterOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 33
  virtual Pelam::HRESULT AnnoterOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4, uintptr_t v5) = 0;  // 34
  virtual Pelam::HRESULT AnnoterOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 35
  virtual Pelam::HRESULT AnnoterOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 36
  virtual Pelam::HRESULT AnnoterOp12(CVeneer_ASCapture_Unit* handle) = 0;  // 37
  virtual Pelam::HRESULT AnnoterOp13(CVeneer_ASCapture_Unit* handle) = 0;  // 38
  virtual Pelam::HRESULT AnnoterOp14(CVeneer_ASCapture_Unit* handle) = 0;  // 39
  virtual Pelam::HRESULT AnnoterOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 40
  virtual Pelam::HRESULT AnnoterOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 41
  // Same mixed list as in the view facade: two pointer-sized values, a float, then one more.
  virtual Pelam::HRESULT AnnoterOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                                     uintptr_t v3) = 0;  // 42
  virtual Pelam::HRESULT AnnoterOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 43
  virtual Pelam::HRESULT AnnoterOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 44
  virtual Pelam::HRESULT AnnoterOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 45
  virtual Pelam::HRESULT AnnoterOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 46
  virtual Pelam::HRESULT AnnoterOp22(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 47
  virtual Pelam::HRESULT AnnoterOp23(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 48
  // Declared in the middle of the numbered annotation operations, at position 49 between
  // AnnoterOp23 and AnnoterOp25. It must stay there, since the operations behind it count from it.
  virtual Pelam::HRESULT StartAnnotation2(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                          uintptr_t v4) = 0;  // 49
  virtual Pelam::HRESULT AnnoterOp25(CVeneer_ASCapture_Unit* handle) = 0;  // 50
  virtual Pelam::HRESULT AnnoterOp26(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 51
  virtual Pelam::HRESULT AnnoterOp27(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 52
  virtual Pelam::HRESULT AnnoterOp28(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 53
  virtual Pelam::HRESULT AnnoterOp29(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 54
  virtual Pelam::HRESULT AnnoterOp30(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 55
  virtual Pelam::HRESULT AnnoterOp31(CVeneer_ASCapture_Unit* handle) = 0;  // 56
  virtual Pelam::HRESULT AnnoterOp32(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 57
  virtual Pelam::HRESULT AnnoterOp33(CVeneer_ASCapture_Unit* handle) = 0;  // 58
  virtual Pelam::HRESULT AnnoterOp34(CVeneer_ASCapture_Unit* handle) = 0;  // 59
  // Six values, the longest list in this facade. Number 36 stands before number 35, at positions
  // 60 and 61.
  virtual Pelam::HRESULT AnnoterOp36(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5, uintptr_t v6) = 0;  // 60
  virtual Pelam::HRESULT AnnoterOp35(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 61
  virtual Pelam::HRESULT AnnoterOp38(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 62
  virtual Pelam::HRESULT AnnoterOp39(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 63
  virtual Pelam::HRESULT AnnoterOp40(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 64
  // Begins the mirror server of this capture. The MirrorServerOp calls address it by the capture
  // handle, and the observer's seven OnMirrorServerEvent callbacks report with that same handle.
  virtual Pelam::HRESULT StartMirrorServer(CVeneer_ASCapture_Unit* handle) = 0;  // 65
  virtual Pelam::HRESULT MirrorServerOp4(CVeneer_ASCapture_Unit* handle) = 0;  // 66
  virtual Pelam::HRESULT MirrorServerOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 67
  virtual Pelam::HRESULT MirrorServerOp6(CVeneer_ASCapture_Unit* handle) = 0;  // 68
  virtual Pelam::HRESULT MirrorServerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 69
  virtual Pelam::HRESULT MirrorServerOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 70
  virtual Pelam::HRESULT MirrorServerOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 71
  virtual Pelam::HRESULT MirrorServerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 72
  virtual Pelam::HRESULT MirrorServerOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 73
  virtual Pelam::HRESULT MirrorServerOp12(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 74
  virtual Pelam::HRESULT MirrorServerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 75
  virtual Pelam::HRESULT MirrorServerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 76
  virtual Pelam::HRESULT MirrorServerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 77
  virtual Pelam::HRESULT MirrorServerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 78
  virtual Pelam::HRESULT MirrorServerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 79
  virtual Pelam::HRESULT MirrorServerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 80
  virtual Pelam::HRESULT MirrorServerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 81
  virtual Pelam::HRESULT MirrorServerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 82
  // Four values, where the other mirror server operations take two at most.
  virtual Pelam::HRESULT MirrorServerOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                          uintptr_t v4) = 0;  // 83
  // This and the three operations after it each take one value and belong to three small groups
  // beside the main capturer interface. Their shapes are equal, so only the names keep them apart.
  virtual Pelam::HRESULT CapturerWinOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 84
  virtual Pelam::HRESULT CapturerMiscOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 85
  virtual Pelam::HRESULT CapturerExtOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 86
  virtual Pelam::HRESULT CapturerExtOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1) = 0;  // 87
  // One byte switches both data callbacks of the observer for this capture; the audio switch that
  // follows is separate, so either can be on alone.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) = 0;  // 88
  virtual Pelam::HRESULT SetAudioCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) = 0;  // 89
  // The target belongs to a WCLASEngine while the capture belongs to an ASEngine. Both engines
  // must stay alive until DisconnectFromWCLASSend has been called, and so must the send channel.
  virtual Pelam::HRESULT ConnectToWCLASSend(CVeneer_ASCapture_Unit* handle,
                                            CVeneer_WCLASSendChannel_Unit* send) = 0;  // 90
  // Here each target kind has its own typed operation, so passing a video send handle is a compile
  // error, unlike with the untyped ConnectToSend of the receive channels.
  virtual Pelam::HRESULT ConnectToSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) = 0;  // 91
  virtual Pelam::HRESULT ConnectToView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) = 0;  // 92
  virtual Pelam::HRESULT ConnectToVideoSend(CVeneer_ASCapture_Unit* handle,
                                            CVeneer_ASVideoSendChannel_Unit* send) = 0;  // 93
  // The four disconnects follow in the order of the connects, each four positions later: 90 pairs
  // with 94, 93 with 97. Each takes the handle that was connected and has to run before that
  // handle is destroyed.
  virtual Pelam::HRESULT DisconnectFromWCLASSend(CVeneer_ASCapture_Unit* handle,
                                                 CVeneer_WCLASSendChannel_Unit* send) = 0;  // 94
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_ASCapture_Unit* handle,
                                            CVeneer_ASSendChannel_Unit* send) = 0;  // 95
  virtual Pelam::HRESULT DisconnectFromView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) = 0;  // 96
  virtual Pelam::HRESULT DisconnectFromVideoSend(CVeneer_ASCapture_Unit* handle,
                                                 CVeneer_ASVideoSendChannel_Unit* send) = 0;  // 97
  virtual ~ASCapture() = default;  // 98
};

// Makes the converters that stand between an AS receive channel and a video wall. The facade only
// creates and configures them; they take effect by being passed to ShowOnWall. No observer
// callback mentions a converter, so trouble shows only in the result codes.
class AS2VideoConverter {
 public:
  virtual Pelam::HRESULT CreateConverter(CVeneer_AS2VideoConverter_Unit** handle) = 0;  // 0
  // A converter still in use by a wall link is needed once more by RemoveFromWall, so remove the
  // link before this call.
  virtual Pelam::HRESULT DestroyConverter(CVeneer_AS2VideoConverter_Unit* handle) = 0;  // 1
  // Read through a const pointer, and the type has to be complete in the caller's code to be
  // filled in.
  virtual Pelam::HRESULT SetCropSize(CVeneer_AS2VideoConverter_Unit* handle, const Pelam::PelamSize* size) = 0;  // 2
  virtual Pelam::HRESULT SetCropMode(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t mode) = 0;  // 3
  virtual Pelam::HRESULT AddPanCommand(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t command) = 0;  // 4
  virtual ~AS2VideoConverter() = default;  // 5
};

// Operations on a control translater, which works without a channel or view handle: input goes in
// through the numbered operations and the observer hears of the outcome in
// OnTranslaterControlInput and OnTranslaterControlEvent, both carrying the translater's handle.
class ASControlTranslater {
 public:
  virtual Pelam::HRESULT CreateTranslater(uintptr_t v1, CVeneer_ASControlTranslater_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyTranslater(CVeneer_ASControlTranslater_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetMapping(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 2
  // Has the same five values as TranslaterOp5, so the two can be exchanged by mistake without a
  // compile error.
  virtual Pelam::HRESULT TranslaterOp4(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2,
                                       uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 3
  virtual Pelam::HRESULT TranslaterOp5(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2,
                                       uintptr_t v3, uintptr_t v4, uintptr_t v5) = 0;  // 4
  virtual Pelam::HRESULT TranslaterOp6(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) = 0;  // 5
  virtual Pelam::HRESULT TranslaterOp7(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) = 0;  // 6
  virtual Pelam::HRESULT TranslaterOp8(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual ~ASControlTranslater() = default;  // 8
};

// Sending channel of the WCLAS family. It resembles ASSendChannel but has no bitstream switch, and
// its observer accordingly has no bitstream callbacks. SetDumpOption is at position 2 here and at
// 4 there, so the two classes cannot be used for one another. Its source is connected from
// ASCapture, a facade of another family.
class WCLASSendChannel {
 public:
  // Same list as ASSendChannel::CreateSendChannel apart from the handle type, which decides the
  // family the handle belongs to. Destroy it through this facade and not through the AS one.
  virtual Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           CVeneer_WCLASSendChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroySendChannel(CVeneer_WCLASSendChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT SetEncryption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t mode) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp6(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp7(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp8(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 6
  // Number 9 is not used, so from here on the name runs three ahead of the table position, where
  // before it ran two ahead.
  virtual Pelam::HRESULT ChannelOp10(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp11(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp12(CVeneer_WCLASSendChannel_Unit* handle) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp13(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp14(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp15(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp16(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp17(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  // Eight values, as many as any channel operation in this header takes;
  // WCLVideoSendChannel::ChannelOp24 is the other one. Count the arguments with care, because they
  // are all of one type.
  virtual Pelam::HRESULT ChannelOp18(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp19(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp20(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp21(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp22(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp23(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp24(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 21
  virtual Pelam::HRESULT ChannelOp25(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) = 0;  // 22
  virtual ~WCLASSendChannel() = default;  // 23
};

// Receiving channel of the WCLAS family. It has neither a data switch nor connect operations, so
// received material leaves it only through the observer's receive events.
class WCLASRecvChannel {
 public:
  // Takes three values where the video form of this family takes two. Both are named
  // CreateRecvChannel, and the engine that implements both tells them apart by the argument count
  // and the handle type.
  virtual Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           CVeneer_WCLASRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel(CVeneer_WCLASRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp3(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp4(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp5(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp7(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp8(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_WCLASRecvChannel_Unit* handle) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp14(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 13
  virtual ~WCLASRecvChannel() = default;  // 14
};

// Has the operations of WCLASRecvChannel at the same positions, plus ChannelOp15 at 14. The
// observer offers one event of its own for video receive channels, OnVideoRecvEvent0; the other
// receive events are shared by name, so ids that are unique across both kinds of channel make them
// easier to place.
class WCLASVideoRecvChannel {
 public:
  virtual Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                           CVeneer_WCLASVideoRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel(CVeneer_WCLASVideoRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp3(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp4(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3, uintptr_t v4) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp5(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp7(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp8(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_WCLASVideoRecvChannel_Unit* handle) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp14(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 13
  // The only operation beyond those of WCLASRecvChannel, added behind them so that the common
  // positions stay equal.
  virtual Pelam::HRESULT ChannelOp15(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 14
  virtual ~WCLASVideoRecvChannel() = default;  // 15
};

// Sending channel of the Video family, the target of ConnectToSend on both VideoRecvChannel and
// VideoCapture. It has no connect operations itself. With positions 0 to 38 it is configured
// almost wholly through numbered operations, whose numbers run two ahead of their positions before
// SetDumpOption and one ahead from ChannelOp8 on.
class VideoSendChannel {
 public:
  // Takes two values, one fewer than the send channels of the AS family. The id given here is what
  // OnSendEvent0 and the other send callbacks report.
  virtual Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                           CVeneer_VideoSendChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroySendChannel(CVeneer_VideoSendChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT ChannelOp4(CVeneer_VideoSendChannel_Unit* handle) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp5(CVeneer_VideoSendChannel_Unit* handle) = 0;  // 3
  virtual Pelam::HRESULT SetDumpOption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 4
  virtual Pelam::HRESULT SetEncryption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t mode) = 0;  // 5
  // A bool in this family and a byte in the AS family: any nonzero number becomes true here. The
  // stream is then reported through OnSendBitstream with this channel's id.
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoSendChannel_Unit* handle, bool on) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp8(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_VideoSendChannel_Unit* handle) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp14(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp15(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp16(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp17(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp18(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 17
  // Five values, like ChannelOp25 further on. These two have the longest lists of this facade and
  // the same shape, so the number has to be right.
  virtual Pelam::HRESULT ChannelOp19(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp20(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp21(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp22(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 21
  virtual Pelam::HRESULT ChannelOp23(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 22
  virtual Pelam::HRESULT ChannelOp24(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 23
  virtual Pelam::HRESULT ChannelOp25(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 24
  virtual Pelam::HRESULT ChannelOp26(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 25
  virtual Pelam::HRESULT ChannelOp27(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 26
  virtual Pelam::HRESULT ChannelOp28(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 27
  virtual Pelam::HRESULT ChannelOp29(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 28
  virtual Pelam::HRESULT ChannelOp30(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 29
  virtual Pelam::HRESULT ChannelOp31(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 30
  virtual Pelam::HRESULT ChannelOp32(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT ChannelOp33(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 32
  virtual Pelam::HRESULT ChannelOp34(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 33
  virtual Pelam::HRESULT ChannelOp35(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 34
  virtual Pelam::HRESULT ChannelOp36(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 35
  virtual Pelam::HRESULT ChannelOp37(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 36
  virtual Pelam::HRESULT ChannelOp38(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 37
  virtual Pelam::HRESULT ChannelOp39(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 38
  virtual ~VideoSendChannel() = default;  // 39
};

// Receiving channel of the Video family and the starting point for six kinds of link. The connect
// operations are at positions 22 to 27 and their counterparts at 28 to 33, each six further on and
// with the same arguments. SetPaused and SetDataCallback come after them, not with the other
// settings.
class VideoRecvChannel {
 public:
  virtual Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                           CVeneer_VideoRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel(CVeneer_VideoRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoRecvChannel_Unit* handle, bool on) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp6(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp7(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  // Numbers 8 and 9 are left out, so from ChannelOp10 on the name runs four ahead of the position
  // instead of two.
  virtual Pelam::HRESULT ChannelOp10(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp11(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp12(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp13(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp14(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp15(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp16(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp17(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp18(CVeneer_VideoRecvChannel_Unit* handle) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp19(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp20(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp21(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp22(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp23(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp24(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp25(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 21
  // Links to one port of a send channel of VideoEngine2. The key is the one under which the port
  // was added with VideoSendChannel2::AddSuitePort, so add the port first; ConnectToSuit below is
  // the form that names no port.
  virtual Pelam::HRESULT ConnectToSuitPort(CVeneer_VideoRecvChannel_Unit* handle, CVeneer_VideoSendChannel2_Unit* send,
                                           uintptr_t key) = 0;  // 22
  // The mixer counterpart of the port link: the key names an input added with
  // VideoCapture::AddMixerInput on the same mixer.
  virtual Pelam::HRESULT ConnectToMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                             uintptr_t key) = 0;  // 23
  virtual Pelam::HRESULT ConnectToSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                       CVeneer_VideoSendChannel2_Unit* send) = 0;  // 24
  // The target is an engine object given by its base interface and not a facade handle, so the
  // type says nothing about whether it can consume video. ConnectToConsumer2 has the very same
  // parameters; undo a link with the disconnect of the same number.
  virtual Pelam::HRESULT ConnectToConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                           Pelam::ITqnUnknown* consumer) = 0;  // 25
  virtual Pelam::HRESULT ConnectToConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                            Pelam::ITqnUnknown* consumer) = 0;  // 26
  virtual Pelam::HRESULT ConnectToSend(CVeneer_VideoRecvChannel_Unit* handle,
                                       CVeneer_VideoSendChannel_Unit* send) = 0;  // 27
  // Needs the same send channel and key as the connect. Call it before the port is removed or the
  // channel destroyed, while both still mean something.
  virtual Pelam::HRESULT DisconnectFromSuitPort(CVeneer_VideoRecvChannel_Unit* handle,
                                                CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) = 0;  // 28
  virtual Pelam::HRESULT DisconnectFromMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                                  uintptr_t key) = 0;  // 29
  virtual Pelam::HRESULT DisconnectFromSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                            CVeneer_VideoSendChannel2_Unit* send) = 0;  // 30
  virtual Pelam::HRESULT DisconnectFromConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                                Pelam::ITqnUnknown* consumer) = 0;  // 31
  virtual Pelam::HRESULT DisconnectFromConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                                 Pelam::ITqnUnknown* consumer) = 0;  // 32
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_VideoRecvChannel_Unit* handle,
                                            CVeneer_VideoSendChannel_Unit* send) = 0;  // 33
  virtual Pelam::HRESULT SetPaused(CVeneer_VideoRecvChannel_Unit* handle, bool on) = 0;  // 34
  // Turns on delivery of frames for this channel alone; they reach the observer's OnRecvFrame with
  // the channel's id and do not depend on any connect operation having an application-side
  // receiver.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_VideoRecvChannel_Unit* handle, bool on) = 0;  // 35
  virtual ~VideoRecvChannel() = default;  // 36
};

// Parsing channel of the Video family. Unlike its AS counterparts it has no data switch, and the
// observer has no parse data callback, so what it finds is reported as events and as a bitstream.
class VideoParseChannel {
 public:
  virtual Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                            CVeneer_VideoParseChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyParseChannel(CVeneer_VideoParseChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoParseChannel_Unit* handle, bool on) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp3(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp4(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp7(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp8(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp13(CVeneer_VideoParseChannel_Unit* handle) = 0;  // 12
  virtual ~VideoParseChannel() = default;  // 13
};

// Works on the engine's own renderer interface and not on a facade handle. The observer never
// mentions a renderer, so results and read values come back only from the calls themselves.
// Operations in the extension and overlay groups answer 0x80000004 when the renderer lacks that
// interface.
class VideoRenderer {
 public:
  virtual Pelam::HRESULT CreateRenderer(uintptr_t value, Pelam::IVideoRenderer** renderer) = 0;  // 0
  // Gives back a renderer from CreateRenderer. An overlay obtained from GetOverlayRenderer has the
  // same type but its own release operation.
  virtual Pelam::HRESULT ReleaseRenderer(Pelam::IVideoRenderer* renderer) = 0;  // 1
  virtual Pelam::HRESULT AddFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) = 0;  // 2
  virtual Pelam::HRESULT DelFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 3
  // The return value only says whether it worked, so the picture data has to come back through
  // addresses passed in v1 or v2 as pointer-sized values.
  virtual Pelam::HRESULT GetFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT ClearVideo(Pelam::IVideoRenderer* renderer) = 0;  // 5
  virtual Pelam::HRESULT LockRender(Pelam::IVideoRenderer* renderer) = 0;  // 6
  virtual Pelam::HRESULT UnlockRender(Pelam::IVideoRenderer* renderer) = 0;  // 7
  virtual Pelam::HRESULT Redraw(Pelam::IVideoRenderer* renderer) = 0;  // 8
  virtual Pelam::HRESULT SetBgClr(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 9
  virtual Pelam::HRESULT GetBgClr(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 10
  virtual Pelam::HRESULT SetAspectRatio(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT GetAspectRatio(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT SetMirror(Pelam::IVideoRenderer* renderer, uintptr_t first, uintptr_t second) = 0;  // 13
  // Both arguments correspond to those of SetMirror, but here they have to be addresses that
  // receive the two settings. Because setter and getter have the same types, passing plain numbers
  // compiles.
  virtual Pelam::HRESULT GetMirror(Pelam::IVideoRenderer* renderer, uintptr_t first, uintptr_t second) = 0;  // 14
  virtual Pelam::HRESULT TakeSnapshot(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 15
  virtual Pelam::HRESULT ResetDevice(Pelam::IVideoRenderer* renderer) = 0;  // 16
  virtual Pelam::HRESULT OnSize(Pelam::IVideoRenderer* renderer) = 0;  // 17
  virtual Pelam::HRESULT SetAccelerated(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT IsAccelerated(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 19
  virtual Pelam::HRESULT SetDeliveryMode(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT GetDeliveryMode(Pelam::IVideoRenderer* renderer, uintptr_t v1) = 0;  // 21
  // The groups ExtA and ExtB have three operations each, with equal numbers and no values besides
  // the renderer. Only the letter in the name tells which group a call belongs to.
  virtual Pelam::HRESULT RendererExtAOp3(Pelam::IVideoRenderer* renderer) = 0;  // 22
  virtual Pelam::HRESULT RendererExtAOp4(Pelam::IVideoRenderer* renderer) = 0;  // 23
  virtual Pelam::HRESULT RendererExtAOp5(Pelam::IVideoRenderer* renderer) = 0;  // 24
  virtual Pelam::HRESULT RendererExtBOp3(Pelam::IVideoRenderer* renderer) = 0;  // 25
  virtual Pelam::HRESULT RendererExtBOp4(Pelam::IVideoRenderer* renderer) = 0;  // 26
  virtual Pelam::HRESULT RendererExtBOp5(Pelam::IVideoRenderer* renderer) = 0;  // 27
  virtual Pelam::HRESULT OverlayOp3(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) = 0;  // 28
  virtual Pelam::HRESULT OverlayOp4(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 29
  virtual Pelam::HRESULT OverlayOp5(Pelam::IVideoRenderer* renderer) = 0;  // 30
  virtual Pelam::HRESULT OverlayOp6(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 31
  virtual Pelam::HRESULT OverlayOp7(Pelam::IVideoRenderer* renderer) = 0;  // 32
  // The overlay is itself an IVideoRenderer, so it can be passed to the other operations of this
  // facade. It depends on the renderer it came from: give it back with ReleaseOverlayRenderer,
  // which wants both pointers, before that renderer is released.
  virtual Pelam::HRESULT GetOverlayRenderer(Pelam::IVideoRenderer* renderer,
                                            Pelam::IVideoRenderer** overlay) = 0;  // 33
  virtual Pelam::HRESULT ReleaseOverlayRenderer(Pelam::IVideoRenderer* renderer,
                                                Pelam::IVideoRenderer* overlay) = 0;  // 34
  virtual Pelam::HRESULT RendererExtCOp3(Pelam::IVideoRenderer* renderer) = 0;  // 35
  virtual Pelam::HRESULT RendererExtCOp4(Pelam::IVideoRenderer* renderer) = 0;  // 36
  virtual Pelam::HRESULT RendererExtCOp5(Pelam::IVideoRenderer* renderer) = 0;  // 37
  virtual Pelam::HRESULT RendererExtCOp6(Pelam::IVideoRenderer* renderer) = 0;  // 38
  virtual Pelam::HRESULT RendererExtCOp7(Pelam::IVideoRenderer* renderer) = 0;  // 39
  // Declared apart from TakeSnapshot at position 15, with the operation on a point of the snapshot
  // right behind it.
  virtual Pelam::HRESULT SaveSnapshot(Pelam::IVideoRenderer* renderer, uintptr_t value) = 0;  // 40
  virtual Pelam::HRESULT SnapshotPointAction(Pelam::IVideoRenderer* renderer, const Pelam::PelamPoint* point,
                                             uintptr_t value) = 0;  // 41
  virtual ~VideoRenderer() = default;  // 42
};

// Two levels of object: the wall and the sub-renderers made from it. Settings that exist on both
// levels come in pairs, the Sub form on the even position and the wall form right after it, as
// SubSetBgClr at 4 and SetBgClr at 5. The pointer types differ, so a wall passed to a Sub
// operation does not compile.
class VideoWallRenderer {
 public:
  // The wall made here is also the target of ShowOnWall on the AS receive channels, so it has to
  // stay alive until RemoveFromWall has been called for each such link.
  virtual Pelam::HRESULT CreateWallRenderer(uintptr_t v1, uintptr_t v2, Pelam::IVideoWallRenderer** wall) = 0;  // 0
  virtual Pelam::HRESULT ReleaseWallRenderer(Pelam::IVideoWallRenderer* wall) = 0;  // 1
  virtual Pelam::HRESULT SetRect(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT Invalidate(Pelam::IVideoWallRenderer* wall) = 0;  // 3
  virtual Pelam::HRESULT SubSetBgClr(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 4
  virtual Pelam::HRESULT SetBgClr(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 5
  virtual Pelam::HRESULT SubGetBgClr(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 6
  virtual Pelam::HRESULT GetBgClr(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 7
  virtual Pelam::HRESULT SubAddBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 8
  virtual Pelam::HRESULT AddBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT SubSetBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT SetBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 11
  virtual Pelam::HRESULT SubDelBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT DelBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 13
  // This and WallReserved9 hold positions 14 and 15, between the background and the foreground
  // picture operations. Deleting them would move everything behind them by two and break the even
  // and odd pairing with the engine.
  virtual Pelam::HRESULT SubReserved11(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT WallReserved9(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 15
  virtual Pelam::HRESULT SubAddFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 16
  virtual Pelam::HRESULT AddFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 17
  virtual Pelam::HRESULT SubSetFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 18
  virtual Pelam::HRESULT SetFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 19
  virtual Pelam::HRESULT SubDelFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 20
  virtual Pelam::HRESULT DelFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 21
  // Together with WallReserved13 fills positions 22 and 23, for the same reason as the earlier
  // reserved pair.
  virtual Pelam::HRESULT SubReserved15(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) = 0;  // 22
  virtual Pelam::HRESULT WallReserved13(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) = 0;  // 23
  // A sub-renderer can also be obtained from another sub-renderer, not only from the wall. Both
  // ways yield the same type, and both results go back through ReleaseSubRenderer.
  virtual Pelam::HRESULT SubCreateSubRenderer(Pelam::IVideoWallSubRenderer* sub,
                                              Pelam::IVideoWallSubRenderer** out) = 0;  // 24
  virtual Pelam::HRESULT CreateSubRenderer(Pelam::IVideoWallRenderer* wall,
                                           Pelam::IVideoWallSubRenderer** out) = 0;  // 25
  // From here the pairing ends: the next four operations exist for the wall only, and those from
  // SubMoveWnd on for sub-renderers only.
  virtual Pelam::HRESULT SetRenderMode(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 26
  virtual Pelam::HRESULT GetRenderMode(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 27
  virtual Pelam::HRESULT SetAccelerated(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 28
  virtual Pelam::HRESULT IsAccelerated(Pelam::IVideoWallRenderer* wall, uintptr_t v1) = 0;  // 29
  virtual Pelam::HRESULT SubMoveWnd(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 30
  virtual Pelam::HRESULT SubShowWnd(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT SubSetAspectRatio(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 32
  virtual Pelam::HRESULT SubGetAspectRatio(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) = 0;  // 33
  // Two values, as in VideoRenderer::SetMirror. SubGetMirror takes the same types but needs
  // addresses in their place.
  virtual Pelam::HRESULT SubSetMirror(Pelam::IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second) = 0;  // 34
  virtual Pelam::HRESULT SubGetMirror(Pelam::IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second) = 0;  // 35
  virtual Pelam::HRESULT SubClearVideo(Pelam::IVideoWallSubRenderer* sub) = 0;  // 36
  virtual Pelam::HRESULT ReleaseSubRenderer(Pelam::IVideoWallSubRenderer* sub) = 0;  // 37
  virtual ~VideoWallRenderer() = default;  // 38
};

// The broadest facade of all: it lists devices, runs captures with their effects, makes still
// image and RCLogin sources, and owns mixers. The usual way to a picture is CreateDeviceMaker,
// GetDeviceCount, GetDevice, CreateCaptureHandle, a connect operation and StartCapturer. Each
// object made on the way has its own release or destroy operation here, to be called before the
// engine is destroyed.
class VideoCapture {
 public:
  // The starting point for finding devices. The maker is an engine object and is given back with
  // ReleaseDeviceMaker.
  virtual Pelam::HRESULT CreateDeviceMaker(Pelam::IVideoCapDeviceMaker** maker) = 0;  // 0
  virtual Pelam::HRESULT ReleaseDeviceMaker(Pelam::IVideoCapDeviceMaker* maker) = 0;  // 1
  virtual Pelam::HRESULT GetDeviceCount(Pelam::IVideoCapDeviceMaker* maker, int32_t* count) = 0;  // 2
  // The index is to be kept below the number from GetDeviceCount on the same maker. Each device
  // handed out is a separate object that goes back through ReleaseDevice.
  virtual Pelam::HRESULT GetDevice(Pelam::IVideoCapDeviceMaker* maker, uintptr_t index,
                                   Pelam::IVideoCapDevice** device) = 0;  // 3
  virtual Pelam::HRESULT ReleaseDevice(Pelam::IVideoCapDevice* device) = 0;  // 4
  // The length is passed by pointer, so set it before the call and read it again after it. The
  // text is made of char, while IsSameDevice and OnDeviceChanged use char16_t, so name, path and
  // USB id cannot be given to those without conversion.
  virtual Pelam::HRESULT GetDeviceName(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) = 0;  // 5
  virtual Pelam::HRESULT GetDevicePath(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) = 0;  // 6
  virtual Pelam::HRESULT GetDeviceUsbId(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) = 0;  // 7
  virtual Pelam::HRESULT DeviceOp7(Pelam::IVideoCapDevice* device) = 0;  // 8
  virtual Pelam::HRESULT DeviceOp8(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t v2, uintptr_t v3) = 0;  // 9
  virtual Pelam::HRESULT GetCapabilityCount(Pelam::IVideoCapDevice* device, int32_t* count) = 0;  // 10
  // The record is untyped: the compiler checks neither its size nor its layout, so the caller has
  // to supply memory of the form the engine writes. GetCapabilityCount bounds the index.
  virtual Pelam::HRESULT GetCapability(Pelam::IVideoCapDevice* device, uintptr_t index, void* record) = 0;  // 11
  virtual Pelam::HRESULT DeviceWinOp3(Pelam::IVideoCapDevice* device, uintptr_t v1) = 0;  // 12
  virtual Pelam::HRESULT DeviceWinOp4(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t* out) = 0;  // 13
  // Fits the path delivered by OnDeviceChanged: both are UTF-16, so a notification can be matched
  // against each held device directly. The answer comes as a result code and not as a bool.
  virtual Pelam::HRESULT IsSameDevice(Pelam::IVideoCapDevice* device, const char16_t* path) = 0;  // 14
  // Takes no handle, because the notification covers the devices of the machine and not a single
  // capture. It stays on until StopDeviceNotification, and its events go to OnDeviceChanged on an
  // engine thread.
  virtual Pelam::HRESULT StartDeviceNotification() = 0;  // 15
  virtual Pelam::HRESULT StopDeviceNotification() = 0;  // 16
  // Turns a device into a capture with a handle. The rate is a float, so a fractional rate such as
  // 29.97 keeps its fraction. Creating does not start anything; StartCapturer is a separate call,
  // which leaves room to set switches and make links first.
  virtual Pelam::HRESULT CreateCaptureHandle(Pelam::IVideoCapDevice* device, const Pelam::VideoFormat* format,
                                             float rate, CVeneer_VideoCapture_Unit** handle) = 0;  // 17
  virtual Pelam::HRESULT DestroyCaptureHandle(CVeneer_VideoCapture_Unit* handle) = 0;  // 18
  // Applies a new format and rate to an existing handle, so the application has no new pointer to
  // store, unlike with a destroy followed by a create.
  virtual Pelam::HRESULT ReopenCapturer(CVeneer_VideoCapture_Unit* handle, const Pelam::VideoFormat* format,
                                        float rate) = 0;  // 19
  virtual Pelam::HRESULT StartCapturer(CVeneer_VideoCapture_Unit* handle) = 0;  // 20
  virtual Pelam::HRESULT StopCapturer(CVeneer_VideoCapture_Unit* handle) = 0;  // 21
  virtual Pelam::HRESULT CapturerOp8(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 22
  // Reads a pointer-sized value: the variable behind out must be a uintptr_t, 8 bytes on a 64-bit
  // build. The address of a 32-bit variable would be too small.
  virtual Pelam::HRESULT CapturerOp9(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) = 0;  // 23
  virtual Pelam::HRESULT ExternalSourceOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 24
  // The CrossBar group, 3 to 6, is one of several optional groups of the capture. An engine object
  // without that interface answers 0x80000004, which means the feature is absent and not that the
  // handle is bad.
  virtual Pelam::HRESULT CrossBarOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 25
  virtual Pelam::HRESULT CrossBarOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 26
  virtual Pelam::HRESULT CrossBarOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 27
  virtual Pelam::HRESULT CrossBarOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 28
  // Takes a float and nothing else. Groups A and B are separate although both begin at number 3.
  virtual Pelam::HRESULT CaptureExtAOp3(CVeneer_VideoCapture_Unit* handle, float f1) = 0;  // 29
  virtual Pelam::HRESULT CaptureExtBOp3(CVeneer_VideoCapture_Unit* handle) = 0;  // 30
  virtual Pelam::HRESULT CaptureExtBOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 31
  virtual Pelam::HRESULT CaptureExtBOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 32
  // Attaches a Kubi to the capture; the Kubi operations below use the capture handle from then on,
  // and OnKubiEvent reports with it. The parameter is read through a const pointer to a 32-bit
  // value.
  virtual Pelam::HRESULT AttachKubi(CVeneer_VideoCapture_Unit* handle, uintptr_t mode,
                                    const uint32_t* param) = 0;  // 33
  virtual Pelam::HRESULT DetachKubi(CVeneer_VideoCapture_Unit* handle) = 0;  // 34
  virtual Pelam::HRESULT KubiControlOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4, uintptr_t v5) = 0;  // 35
  virtual Pelam::HRESULT KubiControlOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) = 0;  // 36
  virtual Pelam::HRESULT KubiControlOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) = 0;  // 37
  // Returns four separate bytes, so each pointer needs its own uint8_t variable. The operations
  // before it in this group take plain values.
  virtual Pelam::HRESULT KubiControlOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* a, uint8_t* b, uint8_t* c,
                                        uint8_t* d) = 0;  // 38
  virtual Pelam::HRESULT KubiStatusOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) = 0;  // 39
  virtual Pelam::HRESULT KubiStatusOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 40
  virtual Pelam::HRESULT KubiStatusOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 41
  virtual Pelam::HRESULT KubiSettingsOp3(CVeneer_VideoCapture_Unit* handle, uint8_t* out) = 0;  // 42
  virtual Pelam::HRESULT KubiSettingsOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 43
  virtual Pelam::HRESULT KubiSettingsOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 44
  virtual Pelam::HRESULT KubiSettingsOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* out) = 0;  // 45
  // The answer is the byte behind out; the return value only says whether the question could be
  // put. Look at both before using KubiExtensionOp3 and KubiExtensionOp4.
  virtual Pelam::HRESULT HasKubiExtension(CVeneer_VideoCapture_Unit* handle, uint8_t* out) = 0;  // 46
  virtual Pelam::HRESULT KubiExtensionOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                          uintptr_t v4) = 0;  // 47
  virtual Pelam::HRESULT KubiExtensionOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                          uintptr_t v4) = 0;  // 48
  // The extractor is switched on and off with its own pair of calls, and ExtractorOp3 to
  // ExtractorOp7 and the two point setters work on it in between. The replacer, the smart replacer
  // and the first effect below follow the same pattern.
  virtual Pelam::HRESULT EnableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) = 0;  // 49
  virtual Pelam::HRESULT ExtractorOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 50
  // Takes the point together with the renderer it refers to, while SetExtractorPoint below takes
  // two floats and no renderer. The two therefore do not speak of the point in the same form: a
  // PelamPoint cannot simply be copied into x and y.
  virtual Pelam::HRESULT SetExtractorPointFromRenderer(CVeneer_VideoCapture_Unit* handle,
                                                       Pelam::IVideoRenderer* renderer, const Pelam::PelamPoint* point,
                                                       uintptr_t value) = 0;  // 51
  virtual Pelam::HRESULT SetExtractorPoint(CVeneer_VideoCapture_Unit* handle, float x, float y,
                                           uintptr_t value) = 0;  // 52
  virtual Pelam::HRESULT ExtractorOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 53
  virtual Pelam::HRESULT ExtractorOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 54
  virtual Pelam::HRESULT ExtractorOp7(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 55
  virtual Pelam::HRESULT DisableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) = 0;  // 56
  virtual Pelam::HRESULT EnableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) = 0;  // 57
  virtual Pelam::HRESULT ReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 58
  virtual Pelam::HRESULT DisableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) = 0;  // 59
  virtual Pelam::HRESULT EnableSmartReplacer(CVeneer_VideoCapture_Unit* handle) = 0;  // 60
  virtual Pelam::HRESULT SmartReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 61
  virtual Pelam::HRESULT DisableSmartReplacer(CVeneer_VideoCapture_Unit* handle) = 0;  // 62
  virtual Pelam::HRESULT EnableFirstEffect(CVeneer_VideoCapture_Unit* handle) = 0;  // 63
  virtual Pelam::HRESULT FirstEffectOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 64
  virtual Pelam::HRESULT DisableFirstEffect(CVeneer_VideoCapture_Unit* handle) = 0;  // 65
  // One call with a bool, not an enable and disable pair like the first effect, and without an
  // operation to tune it.
  virtual Pelam::HRESULT SetSecondEffect(CVeneer_VideoCapture_Unit* handle, bool on) = 0;  // 66
  virtual Pelam::HRESULT CroppingOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 67
  virtual Pelam::HRESULT CroppingOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 68
  virtual Pelam::HRESULT RotationOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 69
  virtual Pelam::HRESULT RotationOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) = 0;  // 70
  // Switches frame delivery to the observer for this capture. SetRawForwarding two lines down is a
  // switch of its own, matching the two frame callbacks of the observer.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_VideoCapture_Unit* handle, bool on) = 0;  // 71
  // Writes a 32-bit count, so it starts over at 0 after 4294967295; compare two readings by
  // unsigned subtraction.
  virtual Pelam::HRESULT GetFrameCount(CVeneer_VideoCapture_Unit* handle, uint32_t* count) = 0;  // 72
  virtual Pelam::HRESULT SetRawForwarding(CVeneer_VideoCapture_Unit* handle, bool on) = 0;  // 73
  // The source is the mixer and no capture is involved, so this works without any capture handle.
  // The target comes from VideoEngine2, hence both engines have to live while the link does.
  virtual Pelam::HRESULT ConnectMixerToSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) = 0;  // 74
  // The producer is given by its base interface, the type in which CreateStillImageSource and
  // CreateRCLoginSource hand out their sources. The second form below has the same parameters, so
  // note which one was used and undo the link with the disconnect of the same number.
  virtual Pelam::HRESULT ConnectSourceToSuit(Pelam::ITqnUnknown* producer,
                                             CVeneer_VideoSendChannel2_Unit* send) = 0;  // 75
  virtual Pelam::HRESULT ConnectSourceToSuit2(Pelam::ITqnUnknown* producer,
                                              CVeneer_VideoSendChannel2_Unit* send) = 0;  // 76
  // Links to a send channel of the WCLVideoEngine family. Destroy neither that channel nor its
  // engine before DisconnectFromWCLSend.
  virtual Pelam::HRESULT ConnectToWCLSend(CVeneer_VideoCapture_Unit* handle,
                                          CVeneer_WCLVideoSendChannel_Unit* send) = 0;  // 77
  virtual Pelam::HRESULT ConnectToConsumer(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) = 0;  // 78
  virtual Pelam::HRESULT ConnectToConsumer2(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) = 0;  // 79
  virtual Pelam::HRESULT ConnectToSend(CVeneer_VideoCapture_Unit* handle,
                                       CVeneer_VideoSendChannel_Unit* send) = 0;  // 80
  // The disconnects repeat the seven connects in the same order, seven positions later: 74 pairs
  // with 81, 80 with 87.
  virtual Pelam::HRESULT DisconnectMixerFromSuit(VideoMixerHandle* mixer,
                                                 CVeneer_VideoSendChannel2_Unit* send) = 0;  // 81
  virtual Pelam::HRESULT DisconnectSourceFromSuit(Pelam::ITqnUnknown* producer,
                                                  CVeneer_VideoSendChannel2_Unit* send) = 0;  // 82
  virtual Pelam::HRESULT DisconnectSourceFromSuit2(Pelam::ITqnUnknown* producer,
                                                   CVeneer_VideoSendChannel2_Unit* send) = 0;  // 83
  virtual Pelam::HRESULT DisconnectFromWCLSend(CVeneer_VideoCapture_Unit* handle,
                                               CVeneer_WCLVideoSendChannel_Unit* send) = 0;  // 84
  virtual Pelam::HRESULT DisconnectFromConsumer(CVeneer_VideoCapture_Unit* handle,
                                                Pelam::ITqnUnknown* consumer) = 0;  // 85
  virtual Pelam::HRESULT DisconnectFromConsumer2(CVeneer_VideoCapture_Unit* handle,
                                                 Pelam::ITqnUnknown* consumer) = 0;  // 86
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_VideoCapture_Unit* handle,
                                            CVeneer_VideoSendChannel_Unit* send) = 0;  // 87
  // Makes a source from a still picture at a given rate. It is returned as a plain ITqnUnknown, so
  // from here on the type no longer shows what kind of source it is; the application has to
  // remember that.
  virtual Pelam::HRESULT CreateStillImageSource(uintptr_t v1, uintptr_t v2, uintptr_t v3, float rate,
                                                Pelam::ITqnUnknown** source) = 0;  // 88
  // Only for sources from CreateStillImageSource. The RCLogin sources have the same pointer type
  // and their own release operation, so the compiler does not catch a mix-up. Disconnect the
  // source first.
  virtual Pelam::HRESULT ReleaseStillImageSource(Pelam::ITqnUnknown* source) = 0;  // 89
  virtual Pelam::HRESULT StartStillImageSource(Pelam::ITqnUnknown* source) = 0;  // 90
  virtual Pelam::HRESULT StopStillImageSource(Pelam::ITqnUnknown* source) = 0;  // 91
  // Takes no settings; the source is configured afterwards through its numbered operations, 6 to
  // 14.
  virtual Pelam::HRESULT CreateRCLoginSource(Pelam::ITqnUnknown** source) = 0;  // 92
  virtual Pelam::HRESULT ReleaseRCLoginSource(Pelam::ITqnUnknown* source) = 0;  // 93
  virtual Pelam::HRESULT RCLoginSourceOp6(Pelam::ITqnUnknown* source) = 0;  // 94
  virtual Pelam::HRESULT RCLoginSourceOp7(Pelam::ITqnUnknown* source) = 0;  // 95
  virtual Pelam::HRESULT RCLoginSourceOp8(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2,
                                          uintptr_t v3) = 0;  // 96
  virtual Pelam::HRESULT RCLoginSourceOp9(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2) = 0;  // 97
  virtual Pelam::HRESULT RCLoginSourceOp10(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) = 0;  // 98
  virtual Pelam::HRESULT RCLoginSourceOp11(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4) = 0;  // 99
  virtual Pelam::HRESULT RCLoginSourceOp12(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4) = 0;  // 100
  virtual Pelam::HRESULT RCLoginSourceOp13(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4) = 0;  // 101
  virtual Pelam::HRESULT RCLoginSourceOp14(Pelam::ITqnUnknown* source, uintptr_t v1) = 0;  // 102
  // A mixer is separate from any capture. Inputs are added to it by key, a layout is set for its
  // output and for each input, sources are connected by those keys, and its result is sent on with
  // ConnectMixerToSuit.
  virtual Pelam::HRESULT CreateMixer(VideoMixerHandle** mixer) = 0;  // 103
  virtual Pelam::HRESULT DestroyMixer(VideoMixerHandle* mixer) = 0;  // 104
  virtual Pelam::HRESULT StartMixer(VideoMixerHandle* mixer) = 0;  // 105
  virtual Pelam::HRESULT StopMixer(VideoMixerHandle* mixer) = 0;  // 106
  // Sets one entry, chosen by index, with three pointer-sized values followed by a rectangle in
  // floats. GetMixerLayout returns the same seven fields in the same order, so what was read can
  // be written back unchanged.
  virtual Pelam::HRESULT SetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t v1, uintptr_t v2,
                                        uintptr_t v3, float x, float y, float w, float h) = 0;  // 107
  virtual Pelam::HRESULT MixerOp6(VideoMixerHandle* mixer, uintptr_t v1) = 0;  // 108
  // Every result has its own pointer: three to uintptr_t and four to float. The index is the only
  // input besides the mixer.
  virtual Pelam::HRESULT GetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t* a, uintptr_t* b,
                                        uintptr_t* c, float* x, float* y, float* w, float* h) = 0;  // 109
  virtual Pelam::HRESULT SetMixerOutput(VideoMixerHandle* mixer, uintptr_t value, uintptr_t width,
                                        uintptr_t height) = 0;  // 110
  virtual Pelam::HRESULT MixerOp9(VideoMixerHandle* mixer, uintptr_t v1) = 0;  // 111
  virtual Pelam::HRESULT MixerOp10(VideoMixerHandle* mixer, uintptr_t v1) = 0;  // 112
  virtual Pelam::HRESULT MixerOp11(VideoMixerHandle* mixer, uintptr_t v1) = 0;  // 113
  // The key goes in by value and nothing comes back, so the caller chooses it. It names the input
  // in the operations below and in VideoRecvChannel::ConnectToMixerInput, and therefore should be
  // different for each input of one mixer.
  virtual Pelam::HRESULT AddMixerInput(VideoMixerHandle* mixer, uintptr_t key) = 0;  // 114
  // After this the key no longer names an input, so undo a link made with it beforehand;
  // DisconnectFromMixerInput needs the mixer and the key.
  virtual Pelam::HRESULT RemoveMixerInput(VideoMixerHandle* mixer, uintptr_t key) = 0;  // 115
  // Like the layout by index but addressed by key, with a one-byte flag in place of the three
  // values.
  virtual Pelam::HRESULT SetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t flag, float x, float y,
                                             float w, float h) = 0;  // 116
  // The flag is written as one byte and the rectangle as four floats, in the order in which
  // SetMixerInputLayout takes them.
  virtual Pelam::HRESULT GetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t* flag, float* x, float* y,
                                             float* w, float* h) = 0;  // 117
  virtual Pelam::HRESULT MixerInputOp6(VideoMixerHandle* mixer, uintptr_t key) = 0;  // 118
  virtual Pelam::HRESULT MixerInputOp7(VideoMixerHandle* mixer, uintptr_t key, uintptr_t value) = 0;  // 119
  virtual ~VideoCapture() = default;  // 120
};

// The layout SetSuiteLayout takes: a 36-byte record the suite keeps as it is, then the region
// array (pairs of 32-bit values) and its count. A null array or a count of 0 clears the regions.
struct SuiteRegion {
  // With its neighbour this makes 8 bytes without padding, so an array of 3 regions is 24 bytes in
  // a row.
  int32_t first;
  int32_t second;
};
// SetSuiteLayout takes its layout as const void, so the compiler does not check that it is one of
// these. The size depends on the build: with 4-byte pointers the members lie at 0, 36 and 40, for
// 44 bytes in all; with 8-byte pointers 4 bytes of padding follow the record, the members lie at
// 0, 40 and 48, and the whole takes 56 bytes. Application and engine must therefore be built for
// the same pointer size.
struct SuiteLayout {
  // Held as plain bytes, so the compiler neither checks nor converts what is in it. Copy the whole
  // 36 bytes in; a shorter source leaves the rest undefined unless the structure was cleared
  // first.
  uint8_t record[36];
  // Points at the caller's array, which must hold at least regionCount entries while the layout is
  // being read.
  const SuiteRegion* regions;
  // Counts regions, not bytes: 3 for an array of 24 bytes. Set it even when there are no regions,
  // since an uninitialized count next to a valid pointer would be taken at its word.
  uint32_t regionCount;
};

// Sending channel of VideoEngine2, which puts its picture together from several sources: ports
// added by key, a still image pushed in, and links made from other facades. As with other send
// channels the connecting is done on the producer's side, here by facades of three families.
class VideoSendChannel2 {
 public:
  // The id comes back in OnSendEvent0 of VideoEngine2Observer. Two values follow it, and the
  // handle is written only through the last parameter.
  virtual Pelam::HRESULT CreateSendChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                            CVeneer_VideoSendChannel2_Unit** handle) = 0;  // 0
  // Many producers can point at this channel, some from other engines. Disconnect them all first,
  // since each disconnect needs this handle.
  virtual Pelam::HRESULT DestroySendChannel2(CVeneer_VideoSendChannel2_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp5(CVeneer_VideoSendChannel2_Unit* handle) = 0;  // 4
  // Expects the address of a SuiteLayout, given as an untyped pointer, so a wrong structure
  // compiles. The two bytes and the value between them are not part of that record and are passed
  // with every call.
  virtual Pelam::HRESULT SetSuiteLayout(CVeneer_VideoSendChannel2_Unit* handle, const void* layout, uint8_t byte1,
                                        uintptr_t value, uint8_t byte2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp12(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp13(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp14(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4) = 0;  // 8
  // The two layout flags are set apart from SetSuiteLayout, each with its own call and a byte of 0
  // or 1.
  virtual Pelam::HRESULT SetLayoutFlagA(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) = 0;  // 9
  virtual Pelam::HRESULT SetLayoutFlagB(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) = 0;  // 10
  // Feeds a picture directly, without any source object; compare
  // VideoCapture::CreateStillImageSource, which makes a source that has to be connected. The image
  // address is cast to uintptr_t, and width and height follow it.
  virtual Pelam::HRESULT PushStillImage(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t image, uintptr_t width,
                                        uintptr_t height, uintptr_t value) = 0;  // 11
  virtual Pelam::HRESULT SetConverterMode(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t mode) = 0;  // 12
  virtual Pelam::HRESULT PushConverterCommand(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t command) = 0;  // 13
  // Has the parameter list of VideoCapture::SetMixerLayout, index, three values and a float
  // rectangle, but for the output of this channel.
  virtual Pelam::HRESULT OutputNodeOp3(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t index, uintptr_t v1,
                                       uintptr_t v2, uintptr_t v3, float x, float y, float w, float h) = 0;  // 14
  virtual Pelam::HRESULT OutputNodeOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) = 0;  // 15
  // The caller chooses the key, and the port operations below as well as
  // VideoRecvChannel::ConnectToSuitPort use it to find the port. Add the port before connecting to
  // it.
  virtual Pelam::HRESULT AddSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) = 0;  // 16
  // Disconnect a channel linked to this port first, because DisconnectFromSuitPort names the port
  // by this key.
  virtual Pelam::HRESULT RemoveSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) = 0;  // 17
  // Takes the same flag and float rectangle as the mixer's SetMixerInputLayout, so one routine
  // that works out rectangles can serve ports and mixer inputs alike.
  virtual Pelam::HRESULT SetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key, uint8_t flag,
                                            float x, float y, float w, float h) = 0;  // 18
  // All five results are needed as separate addresses; the flag goes to a single byte.
  virtual Pelam::HRESULT GetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key, uint8_t* flag,
                                            float* x, float* y, float* w, float* h) = 0;  // 19
  virtual Pelam::HRESULT SuitePortOp6(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) = 0;  // 20
  virtual Pelam::HRESULT SuitePortOp7(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                      uintptr_t value) = 0;  // 21
  virtual ~VideoSendChannel2() = default;  // 22
};

// Receiving channel of VideoEngine2. It can be linked to one kind of target only, the send channel
// of its own family, while VideoRecvChannel offers six.
class VideoRecvChannel2 {
 public:
  // Four values between the id and the out parameter, more than any other create operation in this
  // header takes.
  virtual Pelam::HRESULT CreateRecvChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                            CVeneer_VideoRecvChannel2_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyRecvChannel2(CVeneer_VideoRecvChannel2_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp6(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp7(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp8(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                    uintptr_t v4) = 0;  // 5
  // Delivers frames of this channel through VideoEngine2Observer::OnRecvFrame, the form without a
  // rotation.
  virtual Pelam::HRESULT SetDataCallback(CVeneer_VideoRecvChannel2_Unit* handle, bool on) = 0;  // 6
  // Corresponds to ConnectToSuit in the other receive facades, since the target type is the same,
  // but bears the name ConnectToSend.
  virtual Pelam::HRESULT ConnectToSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                       CVeneer_VideoSendChannel2_Unit* send) = 0;  // 7
  virtual Pelam::HRESULT DisconnectFromSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                            CVeneer_VideoSendChannel2_Unit* send) = 0;  // 8
  virtual ~VideoRecvChannel2() = default;  // 9
};

// Sending channel of the WCLVideo family, fed by VideoCapture::ConnectToWCLSend. It has no
// bitstream switch. Create and destroy carry WCL in their names here, unlike in the WCLAS family,
// where they are plain CreateSendChannel and DestroySendChannel.
class WCLVideoSendChannel {
 public:
  virtual Pelam::HRESULT CreateWCLSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                              CVeneer_WCLVideoSendChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyWCLSendChannel(CVeneer_WCLVideoSendChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  // Belongs to a family whose observer has OnSendMeasure and OnSendEncrypt, both reporting the
  // channel by id.
  virtual Pelam::HRESULT SetEncryption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t mode) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp5(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  virtual Pelam::HRESULT ChannelOp6(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp7(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 6
  // Number 8 does not occur, so from here on the name runs two ahead of the position, where before
  // it ran one ahead.
  virtual Pelam::HRESULT ChannelOp9(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp10(CVeneer_WCLVideoSendChannel_Unit* handle) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp11(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp12(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp13(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual Pelam::HRESULT ChannelOp14(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 12
  virtual Pelam::HRESULT ChannelOp15(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 13
  virtual Pelam::HRESULT ChannelOp16(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 14
  virtual Pelam::HRESULT ChannelOp17(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 15
  virtual Pelam::HRESULT ChannelOp18(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 16
  virtual Pelam::HRESULT ChannelOp19(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                     uintptr_t v3) = 0;  // 17
  virtual Pelam::HRESULT ChannelOp20(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 18
  virtual Pelam::HRESULT ChannelOp21(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 19
  virtual Pelam::HRESULT ChannelOp22(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5) = 0;  // 20
  virtual Pelam::HRESULT ChannelOp23(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 21
  // Eight values of one type, the longest list of this facade. ChannelOp17 and ChannelOp22 come
  // next with five.
  virtual Pelam::HRESULT ChannelOp24(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                     uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8) = 0;  // 22
  virtual Pelam::HRESULT ChannelOp25(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 23
  virtual Pelam::HRESULT ChannelOp26(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 24
  virtual Pelam::HRESULT ChannelOp27(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 25
  virtual Pelam::HRESULT ChannelOp28(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 26
  virtual Pelam::HRESULT ChannelOp29(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 27
  virtual Pelam::HRESULT ChannelOp30(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) = 0;  // 28
  virtual ~WCLVideoSendChannel() = default;  // 29
};

// Receiving channel of the WCLVideo family and the smallest of the receive facades with numbered
// operations only. With no data switch and no connect operations, it delivers through the receive
// events of WCLVideoEngineObserver.
class WCLVideoRecvChannel {
 public:
  virtual Pelam::HRESULT CreateWCLRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                              CVeneer_WCLVideoRecvChannel_Unit** handle) = 0;  // 0
  virtual Pelam::HRESULT DestroyWCLRecvChannel(CVeneer_WCLVideoRecvChannel_Unit* handle) = 0;  // 1
  virtual Pelam::HRESULT SetDumpOption(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 2
  virtual Pelam::HRESULT ChannelOp3(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) = 0;  // 3
  virtual Pelam::HRESULT ChannelOp4(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 4
  // Number 5 is missing from the sequence, so the name equals the position up to ChannelOp4 and
  // runs one ahead from here.
  virtual Pelam::HRESULT ChannelOp6(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 5
  virtual Pelam::HRESULT ChannelOp7(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 6
  virtual Pelam::HRESULT ChannelOp8(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) = 0;  // 7
  virtual Pelam::HRESULT ChannelOp9(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 8
  virtual Pelam::HRESULT ChannelOp10(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 9
  virtual Pelam::HRESULT ChannelOp11(CVeneer_WCLVideoRecvChannel_Unit* handle) = 0;  // 10
  virtual Pelam::HRESULT ChannelOp12(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) = 0;  // 11
  virtual ~WCLVideoRecvChannel() = default;  // 12
};

// The root the application holds for the AS family. The accessors lead to the facades, through
// which handles are made, and the last three operations concern the engine as a whole. Since the
// engine object is itself all of these facades, an accessor creates nothing: its pointer is valid
// as long as the engine and is not to be deleted. Its address may differ from the engine's, so
// always use the accessor and never a cast.
class ASEngine {
 public:
  virtual ASSendChannel* GetSendChannel() = 0;  // 0
  virtual ASRecvChannel* GetRecvChannel() = 0;  // 1
  virtual ASParseChannel* GetParseChannel() = 0;  // 2
  virtual ASVideoRecvChannel* GetVideoRecvChannel() = 0;  // 3
  virtual ASVideoSendChannel* GetVideoSendChannel() = 0;  // 4
  virtual ASVideoParseChannel* GetVideoParseChannel() = 0;  // 5
  virtual ASView* GetView() = 0;  // 6
  virtual ASCapture* GetCapture() = 0;  // 7
  virtual AS2VideoConverter* GetAS2VideoConverter() = 0;  // 8
  virtual ASControlTranslater* GetControlTranslater() = 0;  // 9
  // Acts on the whole engine and not on one channel, as there is no handle.
  virtual Pelam::HRESULT SetActive(bool active) = 0;  // 10
  // Answers with a result code although the name sounds like a yes or no. In a bare condition the
  // success code 0 counts as false, so compare the result explicitly.
  virtual Pelam::HRESULT IsInactive() = 0;  // 11
  // The way in for RTCP that the application took from the network. The call names no channel, so
  // the packet is handed to the engine as a whole. Length is in bytes. The outgoing direction is
  // SendRtcp on the observer.
  virtual Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) = 0;  // 12

 protected:
  // The application cannot delete the engine through this type; Veneer_DestroyASEngine is the way
  // to end it.
  ~ASEngine() = default;
};

// The WCLAS root, with three facades and the same three engine operations. They lie at positions 3
// to 5 here and 10 to 12 in ASEngine, so the roots share no common base that generic code could
// use.
class WCLASEngine {
 public:
  virtual WCLASSendChannel* GetSendChannel() = 0;  // 0
  virtual WCLASRecvChannel* GetRecvChannel() = 0;  // 1
  virtual WCLASVideoRecvChannel* GetVideoRecvChannel() = 0;  // 2
  virtual Pelam::HRESULT SetActive(bool active) = 0;  // 3
  virtual Pelam::HRESULT IsInactive() = 0;  // 4
  virtual Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) = 0;  // 5

 protected:
  ~WCLASEngine() = default;
};

// The Video root. Besides its channels it gives access to the renderers, the video wall and the
// captures, parts that other families link to, so this engine is often needed alongside an AS,
// VideoEngine2 or WCLVideo engine.
class VideoEngine {
 public:
  virtual VideoSendChannel* GetSendChannel() = 0;  // 0
  virtual VideoRecvChannel* GetRecvChannel() = 0;  // 1
  virtual VideoParseChannel* GetParseChannel() = 0;  // 2
  virtual VideoRenderer* GetRenderer() = 0;  // 3
  virtual VideoWallRenderer* GetWallRenderer() = 0;  // 4
  virtual VideoCapture* GetCapture() = 0;  // 5
  virtual Pelam::HRESULT SetActive(bool active) = 0;  // 6
  virtual Pelam::HRESULT IsInactive() = 0;  // 7
  virtual Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) = 0;  // 8

 protected:
  ~VideoEngine() = default;
};

// The root for the second generation of video channels by number. Its accessors have the same
// names as those of VideoEngine but return VideoSendChannel2 and VideoRecvChannel2, whose handles
// are not interchangeable with the first ones.
class VideoEngine2 {
 public:
  virtual VideoSendChannel2* GetSendChannel() = 0;  // 0
  virtual VideoRecvChannel2* GetRecvChannel() = 0;  // 1
  virtual Pelam::HRESULT SetActive(bool active) = 0;  // 2
  virtual Pelam::HRESULT IsInactive() = 0;  // 3
  virtual Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) = 0;  // 4

 protected:
  ~VideoEngine2() = default;
};

// The WCLVideo root, laid out like VideoEngine2 position for position but with other facades
// behind the accessors. It has no source of its own; pictures come from a capture of a
// VideoEngine.
class WCLVideoEngine {
 public:
  virtual WCLVideoSendChannel* GetSendChannel() = 0;  // 0
  virtual WCLVideoRecvChannel* GetRecvChannel() = 0;  // 1
  virtual Pelam::HRESULT SetActive(bool active) = 0;  // 2
  virtual Pelam::HRESULT IsInactive() = 0;  // 3
  virtual Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) = 0;  // 4

 protected:
  // As with the other four roots, destruction is left to the matching Veneer_Destroy function.
  ~WCLVideoEngine() = default;
};

// The accessors of a possibly null engine: null for a null engine (a member call through a null
// pointer cannot be answered safely).
inline ASSendChannel* GetSendChannel(ASEngine* engine) {
  // The test guards only the engine pointer. The null it yields travels on to the caller, who has
  // to check it before calling an operation on the facade.
  return engine != nullptr ? engine->GetSendChannel() : nullptr;
}
// These helpers are overloads told apart by engine type. They are found without writing Veneer::
// in front, because the argument's type belongs to that namespace. A bare nullptr fits several
// overloads of GetRecvChannel and does not compile; a typed null pointer does.
inline ASRecvChannel* GetRecvChannel(ASEngine* engine) {
  return engine != nullptr ? engine->GetRecvChannel() : nullptr;
}
inline ASParseChannel* GetParseChannel(ASEngine* engine) {
  return engine != nullptr ? engine->GetParseChannel() : nullptr;
}
inline ASVideoRecvChannel* GetVideoRecvChannel(ASEngine* engine) {
  return engine != nullptr ? engine->GetVideoRecvChannel() : nullptr;
}
inline ASVideoSendChannel* GetVideoSendChannel(ASEngine* engine) {
  return engine != nullptr ? engine->GetVideoSendChannel() : nullptr;
}
inline ASVideoParseChannel* GetVideoParseChannel(ASEngine* engine) {
  return engine != nullptr ? engine->GetVideoParseChannel() : nullptr;
}
// No other family has views, so this name has a single overload, while GetCapture on the next line
// has a second one for VideoEngine.
inline ASView* GetView(ASEngine* engine) { return engine != nullptr ? engine->GetView() : nullptr; }
inline ASCapture* GetCapture(ASEngine* engine) { return engine != nullptr ? engine->GetCapture() : nullptr; }
inline AS2VideoConverter* GetAS2VideoConverter(ASEngine* engine) {
  return engine != nullptr ? engine->GetAS2VideoConverter() : nullptr;
}
inline ASControlTranslater* GetControlTranslater(ASEngine* engine) {
  return engine != nullptr ? engine->GetControlTranslater() : nullptr;
}
// Same name as the AS form with another return type. The static type of the engine pointer
// decides, so the result needs no cast.
inline WCLASSendChannel* GetSendChannel(WCLASEngine* engine) {
  return engine != nullptr ? engine->GetSendChannel() : nullptr;
}
inline WCLASRecvChannel* GetRecvChannel(WCLASEngine* engine) {
  return engine != nullptr ? engine->GetRecvChannel() : nullptr;
}
inline WCLASVideoRecvChannel* GetVideoRecvChannel(WCLASEngine* engine) {
  return engine != nullptr ? engine->GetVideoRecvChannel() : nullptr;
}
// The first generation's send facade. The overload for VideoEngine2 further down returns the other
// class, so auto in the caller hides which one it has.
inline VideoSendChannel* GetSendChannel(VideoEngine* engine) {
  return engine != nullptr ? engine->GetSendChannel() : nullptr;
}
inline VideoRecvChannel* GetRecvChannel(VideoEngine* engine) {
  return engine != nullptr ? engine->GetRecvChannel() : nullptr;
}
inline VideoParseChannel* GetParseChannel(VideoEngine* engine) {
  return engine != nullptr ? engine->GetParseChannel() : nullptr;
}
inline VideoRenderer* GetRenderer(VideoEngine* engine) { return engine != nullptr ? engine->GetRenderer() : nullptr; }
inline VideoWallRenderer* GetWallRenderer(VideoEngine* engine) {
  return engine != nullptr ? engine->GetWallRenderer() : nullptr;
}
// Returns the Video family's capture facade, not ASCapture; the two have different handles and
// different operations.
inline VideoCapture* GetCapture(VideoEngine* engine) { return engine != nullptr ? engine->GetCapture() : nullptr; }
inline VideoSendChannel2* GetSendChannel(VideoEngine2* engine) {
  return engine != nullptr ? engine->GetSendChannel() : nullptr;
}
inline VideoRecvChannel2* GetRecvChannel(VideoEngine2* engine) {
  return engine != nullptr ? engine->GetRecvChannel() : nullptr;
}
// For this family the helper leads to a facade whose create operation is CreateWCLSendChannel, not
// CreateSendChannel.
inline WCLVideoSendChannel* GetSendChannel(WCLVideoEngine* engine) {
  return engine != nullptr ? engine->GetSendChannel() : nullptr;
}
inline WCLVideoRecvChannel* GetRecvChannel(WCLVideoEngine* engine) {
  return engine != nullptr ? engine->GetRecvChannel() : nullptr;
}

}  // namespace Veneer

// Entry points. The UTF conversions convert the whole zero-terminated input and write it with its
// terminator: the bytes written (for UTF-16: characters times 2), the bytes needed when the
// buffer is null or its size 0 or less, 0 for a null input or a buffer too small (nothing is
// written then). A UTF-16 buffer holds size / 2 characters, so a size of 1 asks for the size as
// 0 does. Ill-formed input becomes U+FFFD.
int32_t Veneer_Utf16ToUtf8(char* buffer, int32_t size, const char16_t* text);
// The result counts bytes while the buffer is of char16_t. For an input of the letter A and an e
// with acute accent, 3 bytes of UTF-8, a size query gives 6: two characters and the terminator.
// With a size of 6 that is written; with 5 the buffer holds only 2 characters, so nothing is
// written and the result is 0. An empty input gives 2 and so differs from failure. In the other
// direction the same text needs 4 bytes.
int32_t Veneer_Utf8ToUtf16(char16_t* buffer, int32_t size, const char* text);

// The engine root's graph-helper operations 0 and 1.
Pelam::HRESULT Veneer_HelperOp0(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6);
// Takes its six values as uint32_t and not as uintptr_t like the facades, so a pointer does not
// fit on a 64-bit build. No engine or handle is passed: the call goes to the engine root. The
// functions outside the namespace carry Veneer in their names instead.
Pelam::HRESULT Veneer_HelperOp1(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6);

// The engine comes back through the second parameter and is usable only after a 0 result; a null
// argument gives 0x80000003. The observer is borrowed, not taken over, and there is no later call
// to change it. Since callbacks come on engine threads, it has to be fully set up before this
// call.
Pelam::HRESULT Veneer_CreateVideoEngine(Veneer::VideoEngineObserver* observer, Veneer::VideoEngine** engine);
// Destroy handles, links and objects made through the engine's facades first. The pointer is
// passed by value, so the caller's copy and any facade pointers taken from the engine have to be
// dropped by hand. The observer may go only after this has returned.
Pelam::HRESULT Veneer_DestroyVideoEngine(Veneer::VideoEngine* engine);
// Independent of Veneer_CreateVideoEngine: it takes another observer type, and linking a capture
// to a channel of this family requires both engines to have been created.
Pelam::HRESULT Veneer_CreateVideoEngine2(Veneer::VideoEngine2Observer* observer, Veneer::VideoEngine2** engine);
Pelam::HRESULT Veneer_DestroyVideoEngine2(Veneer::VideoEngine2* engine);
// Each family has its own pair of functions and its own observer type, so an observer of the wrong
// family is a compile error and not a fault at run time.
Pelam::HRESULT Veneer_CreateASEngine(Veneer::ASEngineObserver* observer, Veneer::ASEngine** engine);
// Captures and receive channels of this engine may be linked to objects of other engines. Undo
// those links while both sides exist, whichever engine is to go first.
Pelam::HRESULT Veneer_DestroyASEngine(Veneer::ASEngine* engine);
Pelam::HRESULT Veneer_CreateWCLVideoEngine(Veneer::WCLVideoEngineObserver* observer, Veneer::WCLVideoEngine** engine);
// A capture of a VideoEngine may still feed a channel of this engine; call DisconnectFromWCLSend
// and destroy the channel beforehand.
Pelam::HRESULT Veneer_DestroyWCLVideoEngine(Veneer::WCLVideoEngine* engine);
Pelam::HRESULT Veneer_CreateWCLASEngine(Veneer::WCLASEngineObserver* observer, Veneer::WCLASEngine** engine);
// The same order applies when an ASCapture is connected to one of its send channels:
// DisconnectFromWCLASSend, then the channel, then this engine, and its observer last.
Pelam::HRESULT Veneer_DestroyWCLASEngine(Veneer::WCLASEngine* engine);

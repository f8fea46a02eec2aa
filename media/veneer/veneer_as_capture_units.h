// The AS capture handle: one screen capturer with the tee its shared-screen frames go through,
// the audio grabber behind its audio output and, on demand, a data grabber between capturer and
// tee. Every callback of the capturer, its annotation, remote-control and mirror-server sinks
// and both grabbers reaches the AS observer with the handle first.
#pragma once

#include <cstdint>

#include "media/nodes/data_grabbers.h"
#include "media/nodes/edge_nodes.h"
#include "media/share/as_annoter.h"
#include "media/share/as_capturer.h"
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"

namespace Veneer {

class CVeneer_ASCapture_Unit final : public Pelam::IASCapturerObserver_RealTime,
                                     public Pelam::IASAnnoSink,
                                     public Pelam::IASControlPlayerSink,
                                     public Pelam::IASDataGrabberSink,
                                     public Pelam::IASCapturer_MirrorServerSink,
                                     public Pelam::IAudioDataGrabberSink {
 public:
  explicit CVeneer_ASCapture_Unit(CVeneer_ASSharedData* sharedData) : shared(sharedData) {}
  // Releases the capturer, the tee and the grabbers without taking them out of the graph first.
  void Teardown();

  // Pelam::IASCapturerObserver_RealTime (observer 22 to 37). The capturer hands its two window
  // rectangles where the observer takes five values: the two pointers, then 0. Its reserved
  // operations carry no values; the one whose observer operation takes a value gets 0.
  void OnRemoteControlAvailable(bool available) override;
  void OnSharingState(int32_t flags) override;
  void OnSharingEvent253(int32_t value) override;
  void OnSharingEvent254(int32_t value) override;
  void OnSharingEvent256() override;
  void OnWindowRects(const Pelam::PelamRect* first, const Pelam::PelamRect* second) override;
  void OnSharingEvent259(int32_t flags, uint32_t word) override;
  void OnSharingEvent261(bool on) override;
  void OnSharingEvent262(bool on) override;
  void OnSharingEvent263(int32_t value) override;
  void OnSharingEvent257() override;
  void Reserved12() override;
  void Reserved13() override;
  void Reserved14() override;
  void Reserved15() override;
  void OnEngineNotify(uint32_t a, uint32_t b) override;
  // Pelam::IASAnnoSink (38, 39)
  void OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) override;
  void OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) override;
  // Pelam::IASControlPlayerSink (40)
  void OnControlInput(uint32_t a, uint32_t b) override;
  // Pelam::IASDataGrabberSink (54, 55)
  HRESULT OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length, const Pelam::PelamSize* size,
                       const Pelam::PelamRect* place, uint32_t timeMs) override;
  HRESULT OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* visible, const Pelam::PelamRect* changed, uint32_t changedCount,
                      const Pelam::PelamPoint* cursorSpace, uint32_t timeMs) override;
  // Pelam::IASCapturer_MirrorServerSink (41 to 47)
  void OnMirrorEvent20() override;
  void OnMirrorKeys(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                    uint32_t secondLength) override;
  void OnMirrorEvent22(const void* data, int32_t value) override;
  void OnMirrorEvent23(uint32_t value) override;
  void OnMirrorEvent24(uint32_t value) override;
  void OnMirrorEvent25() override;
  void OnMirrorEvent26() override;
  // Pelam::IAudioDataGrabberSink (56)
  HRESULT OnAudioData(const uint8_t* data, uint32_t length, const Pelam::AudioSampleInfo* info,
                      uint32_t timeMs) override;

  Pelam::IASCapturer* capturer = nullptr;     // one reference
  Pelam::ITqnUnknown* outputTee = nullptr;    // one reference; its consumers are the wiring's
  Pelam::ITqnUnknown* dataGrabber = nullptr;  // on demand, between capturer and outputTee
  Pelam::ITqnUnknown* audioGrabber = nullptr;  // behind the capturer's audio output
  CVeneer_ASSharedData* shared;
};

}  // namespace Veneer

// Nodes at the edges of a graph: the dummy capturer fed by its owner, the audio grabber that
// shows each block of samples to a callback, and the frame adapter that passes frames on in
// order from its own thread and repeats the last one while nothing new arrives.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/capture/cap_formats.h"

namespace Pelam {

class IClock;
class ITimeSchedule;
class IVideoCapDevice;  // the capture device model; a dummy capturer has none

// A capture source. Its first three operations are the video output's.
class IVideoCapturer : public IVideoOutput {
 public:
  static constexpr IID kIID = MakeIID("C9EA3628-458A-4180-A3F1-4FA05769B0D9");
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  // Fills whichever of the two is given; PELAM_E_INVALIDARG when both are null.
  virtual HRESULT GetFormat(VideoCapFormat* format, float* frameRate) = 0;
  virtual HRESULT GetDevice(IVideoCapDevice** device) = 0;

 protected:
  ~IVideoCapturer() = default;
};

// Pictures pushed by the capturer's owner.
class IVideoCapturer_ExternalSource : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("B97DECF4-7292-461E-9061-4404D32DBC48");
  virtual HRESULT PushFrame(const uint8_t* data, uint32_t length) = 0;

 protected:
  ~IVideoCapturer_ExternalSource() = default;
};

class IVideoCapCropping : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("6099C778-4C59-4BA9-9C37-2F1160C0A540");
  virtual HRESULT SetMode(uint32_t mode) = 0;
  virtual HRESULT GetMode(uint32_t* mode) = 0;

 protected:
  ~IVideoCapCropping() = default;
};

class IVideoCapRotation : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("C9CA015E-CCD5-425E-A39A-CAB8610ED85F");
  virtual HRESULT SetRotation(uint32_t mode) = 0;
  virtual HRESULT GetRotation(uint32_t* mode) = 0;

 protected:
  ~IVideoCapRotation() = default;
};

// The audio grabber's callback; its result is ignored.
class IAudioDataGrabberSink {
 public:
  virtual HRESULT OnAudioData(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs) = 0;

 protected:
  ~IAudioDataGrabberSink() = default;
};

// Fails (PELAM_E_FAIL) without clock, allocator or format, for a format code outside 1..12 or a
// colour-space word above 1. A push shorter than the format needs is refused
// (PELAM_E_INVALIDARG); a longer one passes.
HRESULT CreateDummyVideoCapturer(const VideoFormat* format, float frameRate, IClock* clock,
                                 IVideoFrameAllocator* allocator, IVideoCapturer** capturer);
// The sink is not held; it must outlive the grabber. Null fails.
HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** grabber);
// Delivers each received frame once, in order, then repeats the last one every 80 ms (flag bit 1)
// while nothing new arrives; timed by one-shot timers of the schedule.
HRESULT CreateCRCVideoFrameAdapter(IClock* clock, ITimeSchedule* schedule, ITqnUnknown** adapter);

}  // namespace Pelam

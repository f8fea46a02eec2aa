// The composing nodes: the video mixer, which composes a background, input pictures placed in
// rectangles and alpha-blended overlays into one I420 picture at a steady rate (or on its largest
// input's frame), and the video-on-video mixer, which lays inset pictures over a main stream.
// Ports belong to their mixer: release every port before the mixer.
#pragma once

#include <cstdint>

#include "media/base/ports.h"

namespace Pelam {

class IClock;
class ITimeSchedule;

// Where a mixer input is drawn, in pixels of the output picture (right and bottom exclusive).
struct VideoMixerPosition {
  int32_t visible;  // 1: drawn
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// An overlay: a 4:2:0 picture with alpha (alpha plane, Y plane, U, V; strides width, width,
// width / 2, width / 2) blended into {left, top, right, bottom} of the output. The image is not
// copied; it must stay valid while the overlay is set.
struct VideoMixerOverlay {
  const uint8_t* image;
  int32_t width;
  int32_t height;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

class IVideoMixerInputPort : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("B2995FDE-E6EA-4B36-8AE3-897015366D7F");
  virtual HRESULT SetPosition(const VideoMixerPosition* position) = 0;
  virtual HRESULT GetPosition(VideoMixerPosition* position) = 0;
  virtual HRESULT Clear() = 0;
  // 0: drawn last (on top); 1: drawn first.
  virtual HRESULT SetZOrder(uint32_t order) = 0;

 protected:
  ~IVideoMixerInputPort() = default;
};

class IVideoMixer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("130F0D57-A98C-49C1-B0AB-618E7EEB65FD");
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetOverlay(int32_t key, const VideoMixerOverlay* overlay) = 0;
  virtual HRESULT RemoveOverlay(int32_t key) = 0;
  // 0 with a copy when the key exists, 1 when not.
  virtual HRESULT GetOverlay(int32_t key, VideoMixerOverlay* overlay) = 0;
  // An I420 picture owned by the caller (kept valid while set); a smaller one than the current
  // background is refused.
  virtual HRESULT SetBackground(const uint8_t* image, uint32_t width, uint32_t height) = 0;
  virtual HRESULT SetFrameRate(uint32_t framesPerSecond) = 0;
  virtual HRESULT SetContentFlag(uint8_t content) = 0;
  // 1: compose as soon as the largest input delivers, and at the latest every 80 ms.
  virtual HRESULT SetTriggerMode(uint8_t trigger) = 0;
  virtual HRESULT CreateInputPort(IVideoMixerInputPort** port) = 0;

 protected:
  ~IVideoMixer() = default;
};

// Fails (PELAM_E_FAIL) without clock, schedule or allocator, or when the allocator's alignment
// cannot be read or is not a multiple of 16 of at least 16.
HRESULT CreateVideoMixer(IClock* clock, ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                         IVideoMixer** mixer);

// Where an inset is drawn, in fractions (0 to 1) of the main picture.
struct VideoOnVideoPosition {
  int32_t visible;  // 1: drawn
  float left;
  float top;
  float right;
  float bottom;
};

class IVideoOnVideoMixerInputPort : public IVideoInput {
 public:
  static constexpr IID kIID = MakeIID("DB2DB411-C9D1-45B0-9BBD-45E04DA2DA5A");
  virtual HRESULT SetPosition(const VideoOnVideoPosition* position) = 0;
  virtual HRESULT GetPosition(VideoOnVideoPosition* position) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT SetZOrder(uint32_t order) = 0;

 protected:
  ~IVideoOnVideoMixerInputPort() = default;
};

class IVideoOnVideoMixer : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("855B03EA-7E26-4643-9038-F1E4E94E120A");
  virtual HRESULT CreateInputPort(IVideoOnVideoMixerInputPort** port) = 0;

 protected:
  ~IVideoOnVideoMixer() = default;
};

HRESULT CreateVideoOnVideoMixer(IVideoFrameAllocator* allocator, IVideoOnVideoMixer** mixer);

// True for an allocator whose alignment can be read and is a multiple of 16 of at least 16.
bool HasNodeAlignment(IVideoFrameAllocator* allocator);

}  // namespace Pelam

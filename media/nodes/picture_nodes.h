// Single-input, single-output nodes that change the pictures passing through them on the
// producer's thread: the reshaper (size limits and their aspect, black bars), the effector
// (keyed alpha overlays placed in fractions of the picture), the directional cubic converter
// (doubles small I420 pictures that ask for it), the face beautifier, the temporal denoiser and
// the coordinator (fits pictures to the largest size the consumer takes). None of them stops
// the stream: what cannot be processed passes on.
#pragma once

#include <cstdint>

#include "media/base/ports.h"

namespace Pelam {

class IVideoReshaper : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("4B7CECF5-D483-4F07-B07C-9B41ECABC9FE");
  // Stored as: maximum width down to a multiple of 16, maximum height down to even, minimum
  // width up to a multiple of 16, minimum height up to even; 0 = not set.
  virtual HRESULT SetSizeLimits(uint32_t maxWidth, uint32_t maxHeight, uint32_t minWidth, uint32_t minHeight) = 0;

 protected:
  ~IVideoReshaper() = default;
};

// An effect: a 4:2:0 picture with alpha (alpha plane, Y, U, V; strides width, width, width / 2,
// width / 2), owned by the caller and kept valid while set, drawn into the fractions of the
// picture's visible rectangle. Parts outside the picture are not drawn.
struct VideoEffect {
  const uint8_t* image;
  int32_t width;
  int32_t height;
  float left;
  float top;
  float right;
  float bottom;
};

class IVideoEffector : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("35E3BAF9-E7E4-4CB0-ACF0-B519F026D664");
  virtual HRESULT SetEffect(int32_t key, const VideoEffect* effect) = 0;
  virtual HRESULT RemoveEffect(int32_t key) = 0;
  // 0 with a copy when the key exists, PELAM_S_FALSE when not.
  virtual HRESULT GetEffect(int32_t key, VideoEffect* effect) = 0;

 protected:
  ~IVideoEffector() = default;
};

// The temporal denoiser's parameter record, handed to the library as it is.
struct VideoDenoiseParam {
  int32_t first;
  int32_t second;
  uint8_t third;
};

class IVideoTemporalDenoise : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("980BAC68-2B8D-4498-BAAE-E63BE17C13F8");
  // 0 whatever the library answers.
  virtual HRESULT SetDenoiseParam(const VideoDenoiseParam* param) = 0;

 protected:
  ~IVideoTemporalDenoise() = default;
};

// The reshaper and the effector fail (PELAM_E_FAIL) for an allocator without a readable
// alignment that is a multiple of 16 of at least 16; the others only without an allocator.
HRESULT CreateVideoReshaper(IVideoFrameAllocator* allocator, IVideoReshaper** reshaper);
HRESULT CreateVideoEffector(IVideoFrameAllocator* allocator, IVideoEffector** effector);
HRESULT CreateVideoDirectionalCubicConverter(IVideoFrameAllocator* allocator, ITqnUnknown** converter);
HRESULT CreateVideoFaceBeautifier(IVideoFrameAllocator* allocator, ITqnUnknown** beautifier);
HRESULT CreateVideoTemporalDenoise(IVideoFrameAllocator* allocator, IVideoTemporalDenoise** denoise);
// The consumer's size limit is read per frame; a limit word of 0 counts as no limit.
HRESULT CreateVideoCoordinator(IVideoFrameAllocator* allocator, ITqnUnknown** coordinator);

}  // namespace Pelam

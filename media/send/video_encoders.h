// The video encoders: the codec's encoder for the video send channels. CVideoEncoder returns one
// access unit per encoded layer with its 32-byte descriptor and keeps the receivers' key-frame
// and long-term-reference recovery requests; CVideoEncoder2 returns NAL-unit lists for the
// standards-based channel. They share the share encoders' parameter hand-over, events and
// request records.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstdint>

#include "media/send/share_encoders.h"

struct hvqPictureRecord;  // codec/util/yuv_picture.h

namespace Pelam {

class IVideoFrame;

class CVideoEncoder final : public ShareLayeredEncoder {
 public:
  class IVideoEncoderSink {
   public:
    virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

   protected:
    ~IVideoEncoderSink() = default;
  };

  ~CVideoEncoder() override { Close(); }
  // Camera usage 0, or 1 for usage 1.
  bool Open(uint32_t usage, IVideoEncoderSink* sink);
  void Close();
  void RequestKeyFrame(uint8_t layer) { RequestLayerKeyFrame(layer); }
  void RequestKeyFrameAll() { ShareLayeredEncoder::RequestKeyFrame(); }
  // Up to kEncMaxLayers layers: their bytes (the codec's, valid until the next Encode), lengths
  // and descriptors.
  bool Encode(IVideoFrame* frame, uint32_t* count, const uint8_t** data, uint32_t* lengths,
              EncodedLayerInfo* descriptors);

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  IVideoEncoderSink* sink_ = nullptr;
};

// One encoded layer of CVideoEncoder2: its NAL units (without start codes).
struct VideoNalLayer {
  uint32_t nal_count = 0;
  const uint8_t* const* nal_data = nullptr;
  const uint32_t* nal_lengths = nullptr;
  uint8_t key_frame = 0;
  uint8_t layer = 0;
  uint8_t qp = 0;
};

class CVideoEncoder2 final : public ShareEncoderBase {
 public:
  using IVideoEncoderSink = CVideoEncoder::IVideoEncoderSink;

  ~CVideoEncoder2() override { Close(); }
  bool Open(uint32_t usage, IVideoEncoderSink* sink);
  void Close();
  // Every configured layer gets a key frame with the next picture.
  void RequestKeyFrameAll();
  // Only the rates of the record changed.
  bool SetFrameRates(const ShareParamSet& set) { return ApplyFrameRates(set); }
  bool Encode(IVideoFrame* frame, uint32_t* count, VideoNalLayer* layers);

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  bool Reserve(uint32_t total);

  IVideoEncoderSink* sink_ = nullptr;
  const uint8_t** nal_data_ = nullptr;
  uint32_t* nal_lengths_ = nullptr;
  uint32_t nal_capacity_ = 0;
};

// The codec's source picture of a video frame (the format table of the video encoders); false
// for a format outside it, a format flag other than 0 or 1, or a frame too short for its layout.
// `rotation` (CVideoEncoder2) sets the region record's rotation code from the frame's degrees.
bool BuildVideoSourcePicture(IVideoFrame* frame, bool rotation, hvqPictureRecord* picture, hvqRegionInfo* region);

}  // namespace Pelam

// The share encoders: the codec's encoder wrapped for the screen-share send channels. Each turns a
// captured picture with its changed rectangles into encoded units with a per-unit record,
// schedules the key frames and reference recoveries receivers ask for, and passes the codec's
// text events to its owner. Beside them, the cursor-message writer.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/send/share_params.h"

struct hvqEncOutput;
struct hvqRegionRect;

namespace Pelam {

class CHvqWrapper;

// A captured picture as the encoders read it. Formats: 1 planar 4:2:0; 2 32-bit pixels top-down,
// 3 the same bottom-up; 4 and 5 as 2 and 3 in the other byte order; 7 a luma plane and one
// interleaved chroma plane. field: 0 a progressive picture, 1 a field.
struct SharePicture {
  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t field = 0;
};

// The machinery every share encoder has: the codec object, the configured layers, the changed
// rectangles and the whole-picture rule.
class ShareEncoderBase : public hvqIEventCallBack {
 public:
  ShareEncoderBase() = default;
  ~ShareEncoderBase() override;
  ShareEncoderBase(const ShareEncoderBase&) = delete;
  ShareEncoderBase& operator=(const ShareEncoderBase&) = delete;

  // Applies a parameter set with 0..5 layers (others are ignored): on success the layer count
  // and each layer's temporal count are kept; a refused set sets the layer count to 0, which
  // stops encoding until a set is accepted.
  void SetParams(const ShareParamSet& set);
  uint8_t LayerCount() const { return layer_count_; }
  bool IsOpen() const { return codec_ != nullptr; }

  // Type-1 events reach the owner's sink; others are ignored.
  int32_t OnEvent(int type, void* data) override;

 protected:
  bool OpenCodec(int usage);
  void CloseCodec();
  // Frame rates: the set's rate, the smaller of its two rates, then per layer the smaller of the
  // set's rate and the layer's.
  bool ApplyFrameRates(const ShareParamSet& set);
  // The rectangle rule, the picture description and the codec's Encode. `nv12` admits format 7;
  // `no_change` asks the codec to repeat when there is nothing new.
  bool EncodePicture(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                     const PelamRect& capture, const PelamRect* rects, uint32_t rect_count, bool nv12,
                     bool no_change, hvqEncOutput* out);
  virtual void ForwardEvent(const char* text, int32_t length) = 0;
  void ClearBase();

  hvqIEncoder* codec_ = nullptr;
  CHvqWrapper* lib_ = nullptr;
  uint8_t layer_count_ = 0;
  uint8_t temporal_count_[kEncodeMaxLayers] = {};

 private:
  hvqRegionRect* rects_ = nullptr;
  uint32_t rect_capacity_ = 0;
  uint8_t full_picture_ = 1;
  uint32_t last_frame_ = 0;
};

// A reference the encoder can offer a receiver instead of a key frame: the last unit marked as
// a long-term reference of a layer (or temporal layer).
struct ShareRefEntry {
  uint8_t valid = 0;
  uint16_t frame_index = 0;
  uint16_t reference_index = 0;
  uint16_t last_key_index = 0;
};

// One outstanding key-frame or recovery request.
struct ShareRequest {
  uint8_t pending = 0;
  uint8_t use_reference = 0;
  uint8_t layer = 0;  // the AS encoder's temporal layer
  uint16_t reference_index = 0;
};

// The AS channel's encoder: one layer with up to three temporal layers, 14-byte unit records.
class CASEncoder final : public ShareEncoderBase {
 public:
  class IASEncoderSink {
   public:
    virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

   protected:
    ~IASEncoderSink() = default;
  };

  ~CASEncoder() override { Uninit(); }
  bool Init(uint32_t usage_flag, IASEncoderSink* sink);
  void Uninit();
  // Up to kEncMaxLayers units: their bytes (the codec's, valid until the next Encode), lengths and
  // records.
  bool Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture, const PelamRect& capture,
              const PelamRect* rects, uint32_t rect_count, uint32_t* unit_count, const uint8_t** data,
              uint32_t* lengths, ShareUnitRecord* records);
  void RequestKeyFrame();
  void RequestRefresh() { refresh_ = 1; }
  void OnRecoveryRequest(uint8_t temporal_layer, uint16_t lost_index, bool lost_has_reference,
                         uint16_t reference_index, bool use_reference, uint16_t other_index, bool other_valid);
  bool SetLayerOption(uint8_t layer, uint16_t value);

  const ShareRequest& Request() const { return request_; }

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  bool Usable(const ShareRefEntry& e, uint16_t lost_index, uint16_t reference_index, bool use_reference,
              uint16_t other_index, bool other_valid) const;

  IASEncoderSink* sink_ = nullptr;
  ShareRequest request_;
  uint8_t refresh_ = 0;
  ShareRefEntry refs_[6];  // 0-2 first-flag units per temporal layer, 3-5 second-flag units
  uint16_t last_kind2_ = 0;
  uint16_t last_key_ = 0;
};

// What the AS-video and DS encoders share: five spatial layers with one request and one
// reference entry each.
class ShareLayeredEncoder : public ShareEncoderBase {
 public:
  void RequestKeyFrame();
  void RequestLayerKeyFrame(uint8_t layer);
  // A receiver lost lost_index of `layer`; it may hold reference_index (use_reference).
  void OnRecoveryRequest(uint8_t layer, uint16_t lost_index, uint16_t reference_index, bool use_reference);
  bool SetFrameRates(const ShareParamSet& set) { return ApplyFrameRates(set); }

  const ShareRequest& Request(uint8_t layer) const { return requests_[layer % kEncodeMaxLayers]; }

 protected:
  // Sends the pending requests of the first `layers` layers to the codec (a refused one stays for
  // the next picture); requests of the layers above are dropped.
  void SendRequests(bool repeat_counts, uint32_t layers = kEncodeMaxLayers);
  // Bookkeeping of one unit: the last key index (key units) and the 30000-frame rule, then the
  // reference entry (first-flag units). Returns the layer's last key index.
  uint16_t NoteUnit(uint8_t layer, uint16_t frame_index, uint16_t reference_index, bool key, bool ref_a);
  void ClearLayers();

  ShareRequest requests_[kEncodeMaxLayers];
  ShareRefEntry refs_[kEncodeMaxLayers];
  uint16_t last_key_[kEncodeMaxLayers] = {};
  uint32_t repeat_[kEncodeMaxLayers] = {};
  uint16_t repeat_index_[kEncodeMaxLayers] = {};
  uint8_t repeat_valid_[kEncodeMaxLayers] = {};
};

// The AS-video channel's encoder: camera-style usage, 32-byte unit records with the codec's
// frame information.
class CASVideoEncoder final : public ShareLayeredEncoder {
 public:
  class IASVideoEncoderSink {
   public:
    virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

   protected:
    ~IASVideoEncoderSink() = default;
  };

  ~CASVideoEncoder() override { Uninit(); }
  bool Init(uint32_t usage_flag, IASVideoEncoderSink* sink);
  void Uninit();
  bool Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture, const PelamRect& capture,
              const PelamRect* rects, uint32_t rect_count, uint32_t* unit_count, const uint8_t** data,
              uint32_t* lengths, ShareUnitRecordVideo* records);

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  IASVideoEncoderSink* sink_ = nullptr;
};

// The DS channel's encoder: screen usage, 24-byte unit records with the key request's repeat
// count.
class CDSEncoder final : public ShareLayeredEncoder {
 public:
  class IDSEncoderSink {
   public:
    virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

   protected:
    ~IDSEncoderSink() = default;
  };

  ~CDSEncoder() override { Uninit(); }
  bool Init(uint32_t usage_flag, IDSEncoderSink* sink);
  void Uninit();
  bool Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture, const PelamRect& capture,
              const PelamRect* rects, uint32_t rect_count, uint32_t* unit_count, const uint8_t** data,
              uint32_t* lengths, ShareUnitRecordDs* records);

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  IDSEncoderSink* sink_ = nullptr;
};

// One frame of the second video channel's content encoder: its NAL units (without start codes).
struct ShareNalFrame {
  uint32_t nal_count = 0;
  const uint8_t* const* nal_data = nullptr;
  const uint32_t* nal_lengths = nullptr;
  uint8_t frame_kind = 0;  // 0..2
  uint8_t layer = 0;
  uint8_t extra = 0;  // the codec's QP
};

// The content encoder of the second video send channel: screen usage, NAL lists per frame.
class CASEncoder2 final : public ShareEncoderBase {
 public:
  class IASEncoder2Sink {
   public:
    virtual void OnEncoderEvent(const char* text, int32_t length) = 0;

   protected:
    ~IASEncoder2Sink() = default;
  };

  ~CASEncoder2() override { Uninit(); }
  bool Init(uint32_t usage_flag, IASEncoder2Sink* sink);
  void Uninit();
  // Up to kEncMaxLayers frames; their arrays stay valid until the next Encode.
  bool Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture, const PelamRect& capture,
              const PelamRect* rects, uint32_t rect_count, uint32_t* frame_count, ShareNalFrame* frames);
  bool SetFrameRates(const ShareParamSet& set) { return ApplyFrameRates(set); }
  void RequestKeyFrame() { key_request_ = 1; }

 private:
  void ForwardEvent(const char* text, int32_t length) override;
  bool Reserve(uint32_t total);

  IASEncoder2Sink* sink_ = nullptr;
  uint8_t key_request_ = 0;
  const uint8_t** nal_data_ = nullptr;
  uint32_t* nal_lengths_ = nullptr;
  uint32_t nal_capacity_ = 0;
};

// ---- Cursor messages ----

// The cursor-message writer's buffers and the id of the last cursor sent.
class CursorMessageWriter {
 public:
  CursorMessageWriter() = default;
  ~CursorMessageWriter();
  CursorMessageWriter(const CursorMessageWriter&) = delete;
  CursorMessageWriter& operator=(const CursorMessageWriter&) = delete;

  // Grows the plain (0) or compressed (1) buffer to at least n bytes; null when that fails.
  uint8_t* Reserve(int which, size_t n);
  bool FirstMessage() const { return first_ != 0; }
  uint32_t LastId() const { return last_id_; }
  void Sent(uint32_t id) {
    first_ = 0;
    last_id_ = id;
  }

 private:
  uint8_t* buffer_[2] = {nullptr, nullptr};
  size_t capacity_[2] = {0, 0};
  uint8_t first_ = 1;
  uint32_t last_id_ = 0;
};

// Types 0 (shape) and 1 (the same id as before: position only) of the AS stream. The message
// stays valid until the writer's next message.
bool WriteCursorMessage(const PelamPoint& position, const CursorImage& image, CursorMessageWriter* writer,
                        uint32_t cursor_id, const uint8_t** data, uint32_t* length);
// Types 2 and 3 of the AS-video and DS streams, which carry a second position.
bool WriteCursorMessage2(const PelamPoint& position, const CursorImage& image, CursorMessageWriter* writer,
                         uint32_t cursor_id, const PelamPoint& second, const uint8_t** data, uint32_t* length);

}  // namespace Pelam

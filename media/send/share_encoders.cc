/*
 * Turns captured screen pictures into coded units for four share encoders and builds the cursor
 * messages sent beside them. ShareEncoderBase owns the codec library reference, the codec object
 * and the rectangle buffer; the encoders add their own request handling and unit records on top.
 * OpenCodec and then an accepted SetParams must come before a picture is coded. Receiver requests
 * are queued between pictures, handed to the codec at the start of the next Encode, and judged
 * against the reference entries that earlier Encode calls noted. The returned unit pointers lead
 * into the codec's output, not into copies. Cursor messages do not use the codec; they keep their
 * state in a CursorMessageWriter.
 */
#include "media/send/share_encoders.h"

#include <cstdlib>
#include <cstring>

#include "codec/api/hvq_encoder.h"
#include "codec/util/yuv_picture.h"
#include "media/engine/engine_folders.h"
#include "media/engine/module_manager.h"
#include "media/receive/huffman.h"
#include "media/receive/share_decoders.h"

namespace Pelam {

namespace {

// The codec's request records: recovery {layer, temporal layer or 0, reference}, key frame
// {layer, repeat count}, and the one-word ones (no change, refresh).
struct EncCodecRecovery {
  int32_t layer;
  int32_t value;
  uint16_t reference;
  uint16_t pad;
};
struct EncCodecPair {
  int32_t layer;
  int32_t value;
};
struct EncCodecLayerOption {
  // Carries the layer number that SetLayerOption was given.
  int32_t option;
  uint16_t value;
  uint16_t pad;
};

// More than 30000 frames past the last key frame: the receivers' 16-bit frame order would soon
// no longer tell which of the two is newer.
constexpr uint16_t kKeyDistance = 30000;
// The distance a receiver reports when it has no usable reference at all.
constexpr uint16_t kNoReferenceDistance = 31000;

// The subtraction wraps at 16 bits, so it holds across the wrap of the frame number: index 100
// with last key 65500 gives 136. An index just before last_key gives a value near 65535 and also
// counts as past the distance.
bool PastKeyDistance(uint16_t index, uint16_t last_key) {
  return static_cast<uint16_t>(index - last_key) > kKeyDistance;
}

}  // namespace

// ---- ShareEncoderBase -------------------------------------------------------------------------

ShareEncoderBase::~ShareEncoderBase() { ClearBase(); }

// Each failure path goes through CloseCodec, so a false return leaves neither a codec nor a
// library reference held. Success leaves layer_count_ at 0, and EncodePicture refuses pictures
// until SetParams has been accepted.
bool ShareEncoderBase::OpenCodec(int usage) {
  CloseCodec();
  lib_ = CModuleManager::Instance().AcquireCodecLib();
  if (lib_ == nullptr) return false;
  if (hvqCreateEncoder(&codec_, usage) != 0 || codec_ == nullptr) {
    // Cleared first so that CloseCodec gives back the library alone and does not call into an
    // object whose creation reported failure.
    codec_ = nullptr;
    CloseCodec();
    return false;
  }
  hvqEncInitParam init{0, nullptr, this, 0, 0};
  if (codec_->Init(&init, 0) != 0u) {
    CloseCodec();
    return false;
  }
  layer_count_ = 0;
  std::memset(temporal_count_, 0, sizeof(temporal_count_));
  // Makes the first picture go out whole, whatever rectangles the caller passes.
  full_picture_ = 1;
  last_frame_ = 0;
  return true;
}

// The codec object goes before the library reference it was created under. The null checks and
// resets let this run repeatedly or on a half-opened object.
void ShareEncoderBase::CloseCodec() {
  if (codec_ != nullptr) {
    codec_->Uninit();
    hvqRelease(codec_);
    codec_ = nullptr;
  }
  if (lib_ != nullptr) {
    CModuleManager::Instance().ReleaseCodecLib(lib_);
    lib_ = nullptr;
  }
}

// The rectangle pointer and its capacity are reset together, because EncodePicture trusts the
// capacity when it decides whether to reallocate.
void ShareEncoderBase::ClearBase() {
  CloseCodec();
  std::free(rects_);
  rects_ = nullptr;
  rect_capacity_ = 0;
  layer_count_ = 0;
  std::memset(temporal_count_, 0, sizeof(temporal_count_));
  full_picture_ = 1;
  last_frame_ = 0;
}

// An out-of-range layer number returns early and keeps the previous settings. A set the codec
// refuses drops layer_count_ to 0 instead, which stops encoding until a later set is accepted.
void ShareEncoderBase::SetParams(const ShareParamSet& set) {
  const int32_t n = set.common.spatial_layer_num;
  if (codec_ == nullptr || n < 0 || n > kEncodeMaxLayers) return;
  ShareParamSet copy(set);  // the codec reads a record whose layer pointers are its own
  if (codec_->SetParam(1, &copy.common) != 0u) {
    layer_count_ = 0;
    return;
  }
  layer_count_ = static_cast<uint8_t>(n);
  for (int i = 0; i < kEncodeMaxLayers; ++i) {
    // Layers beyond n are zeroed so that no count from an earlier, larger set reaches a unit
    // record.
    temporal_count_[i] = i < n ? static_cast<uint8_t>(set.layers[i].temporal_layer_num) : 0;
  }
}

// The array holds the source rate, the overall maximum and then one rate per layer, each capped at
// the source rate. With source 15, maximum 30 and layers 7.5 and 30 it starts 15, 15, 7.5, 15; the
// entries of unused layers stay 0.
bool ShareEncoderBase::ApplyFrameRates(const ShareParamSet& set) {
  if (codec_ == nullptr) return false;
  float rates[2 + kEncodeMaxLayers] = {};
  const float rate = set.common.source_frame_rate;
  rates[0] = rate;
  rates[1] = set.common.max_frame_rate < rate ? set.common.max_frame_rate : rate;
  const int32_t n = set.common.spatial_layer_num;
  for (int32_t i = 0; i < n && i < kEncodeMaxLayers; ++i) {
    rates[2 + i] = set.layers[i].frame_rate < rate ? set.layers[i].frame_rate : rate;
  }
  return codec_->SetParam(6, rates) == 0u;
}

// Forwards text events alone and returns 0 in every case. The length is clamped to the record's
// text array, so a negative one becomes 0 and an oversized one cannot make the sink read past the
// array. The sink must go by the length, not by a terminator.
int32_t ShareEncoderBase::OnEvent(int type, void* data) {
  if (type != kEventTypeText || data == nullptr) return 0;
  const auto* record = static_cast<const hvqEventRecord*>(data);
  int32_t length = record->length;
  if (length < 0) length = 0;
  if (length > static_cast<int32_t>(sizeof(record->text))) length = sizeof(record->text);
  ForwardEvent(record->text, length);
  return 0;
}

bool ShareEncoderBase::EncodePicture(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                                     const PelamRect& capture, const PelamRect* rects, uint32_t rect_count,
                                     bool nv12, bool no_change, hvqEncOutput* out) {
  // layer_count_ is 0 until SetParams succeeds, so this also enforces that order of calls.
  if (codec_ == nullptr || layer_count_ == 0 || pixels == nullptr) return false;
  if (rect_count != 0 && rects == nullptr) return false;
  // The codec's picture record has no picture-type word; a picture that is neither a frame nor a
  // field is still refused as the codec would.
  if (picture.field > 1) return false;
  const int32_t w = static_cast<int32_t>(picture.width);
  const int32_t h = static_cast<int32_t>(picture.height);
  // The upper bound keeps the stride and offset arithmetic below in range: a row of 32-bit pixels
  // is at most 65536 bytes.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;

  hvqVideoPicture pic{};
  auto* base = const_cast<uint8_t*>(pixels);
  switch (picture.format) {
    case 1:
      // Three planes lie back to back without row padding. For 640x480 they start at 0, 307200 and
      // 384000, with strides 640, 320 and 320.
      pic.format = 1280;
      pic.plane[0] = base;
      pic.plane[1] = base + static_cast<size_t>(w) * h;
      pic.plane[2] = pic.plane[1] + static_cast<size_t>(w) * h / 4;
      pic.stride[0] = w;
      pic.stride[1] = pic.stride[2] = w / 2;
      break;
    case 2: case 3: case 4: case 5: {
      // Formats 2 and 3 share one pixel layout, 4 and 5 the other; the odd number of each pair is
      // stored bottom row first. For those the plane pointer starts at the last row and the stride
      // is negative: at 640x480 the offset is 1226240 and the stride -2560, so the codec still
      // walks from the top down.
      pic.format = picture.format <= 3 ? 5 : 10;
      const bool bottom_up = picture.format == 3 || picture.format == 5;
      pic.plane[0] = bottom_up ? base + static_cast<size_t>(4) * w * (h - 1) : base;
      pic.stride[0] = bottom_up ? -4 * w : 4 * w;
      break;
    }
    case 7:
      // The caller decides whether this format is accepted; CASEncoder2 passes false and so
      // refuses it.
      if (!nv12) return false;
      pic.format = 2048;
      pic.plane[0] = base;
      pic.plane[1] = base + static_cast<size_t>(w) * h;
      pic.stride[0] = pic.stride[1] = w;
      break;
    default:
      return false;
  }
  pic.width = w;
  pic.height = h;
  pic.bitDepth = 8;
  pic.regionX = capture.x;
  pic.regionY = capture.y;
  pic.regionWidth = capture.width;
  pic.regionHeight = capture.height;

  // A picture after Init or after a gap may follow pictures the receivers never saw: send it
  // whole. Without rectangles the frame number repeats (nothing changed).
  const bool in_order = rect_count != 0 ? frame_number == last_frame_ + 1 : frame_number == last_frame_;
  // With last_frame_ 10, frame 11 with rectangles or frame 10 without any is in order. Frame 12,
  // or frame 11 without rectangles, is not, and is coded as one rectangle over the whole capture.
  uint32_t count = 0;
  if (full_picture_ != 0 || !in_order) {
    if (rect_capacity_ < 1) {
      // The result goes into a separate pointer because a failed realloc leaves the old block
      // allocated, and rects_ must go on owning it.
      auto* grown = static_cast<hvqRegionRect*>(std::realloc(rects_, sizeof(hvqRegionRect)));
      if (grown == nullptr) return false;
      rects_ = grown;
      rect_capacity_ = 1;
    }
    // The rectangle starts at 0,0 and not at the capture's corner; that offset is already given to
    // the codec in regionX and regionY.
    rects_[0] = {0, 0, capture.width, capture.height};
    count = 1;
  } else {
    // The buffer grows to the largest count seen and is reused for smaller ones, so most pictures
    // need no allocation.
    if (rect_count > rect_capacity_) {
      auto* grown = static_cast<hvqRegionRect*>(std::realloc(rects_, sizeof(hvqRegionRect) * rect_count));
      if (grown == nullptr) return false;
      rects_ = grown;
      rect_capacity_ = rect_count;
    }
    for (uint32_t i = 0; i < rect_count; ++i) rects_[i] = {rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    count = rect_count;
  }
  // Must precede Encode, since it describes the picture about to be coded. The result is not
  // checked: the picture is encoded either way, with an empty rectangle list.
  if (no_change && count == 0) {
    int32_t layer = 0;
    codec_->SetParam(5, &layer);
  }
  hvqRegionInfo region{};
  region.rects = count != 0 ? rects_ : nullptr;
  region.count = static_cast<int32_t>(count);
  region.range = 1;  // captured YUV pictures are video range; RGB ignores it
  // The codec gets the address of a local record, which is valid for the Encode call below and no
  // longer.
  pic.paramBlock = &region;
  pic.paramBlockSize = 16;

  std::memset(out, 0, sizeof(*out));
  if (codec_->Encode(&pic, out) != 0u) return false;
  // The frame number advances only once the codec has taken the picture. If frame 11 fails after
  // frame 10, last_frame_ stays 10, so frame 12 counts as a gap and is sent whole.
  last_frame_ = frame_number;
  full_picture_ = 0;
  // Null layers are accepted only with zero entries, so the callers' loops can index out->layers
  // without a check of their own.
  return out->layers != nullptr || out->entries == 0;
}

// ---- CASEncoder -------------------------------------------------------------------------------

bool CASEncoder::Init(uint32_t usage_flag, IASEncoderSink* sink) {
  Uninit();
  if (!OpenCodec(usage_flag == 1 ? 5 : 4)) return false;
  // Set after the codec is open: events raised while it opens find no sink and are dropped by
  // ForwardEvent.
  sink_ = sink;
  return true;
}

void CASEncoder::Uninit() {
  ClearBase();
  sink_ = nullptr;
  request_ = {};
  refresh_ = 0;
  // The entries name frames of the codec just closed and must not satisfy a recovery request made
  // to the next one.
  for (auto& r : refs_) r = {};
  last_kind2_ = last_key_ = 0;
}

void CASEncoder::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

// Overrides a queued recovery request, as use_reference picks the record Encode sends. The layer
// and reference index may stay stale, because the key frame record does not use them.
void CASEncoder::RequestKeyFrame() {
  request_.pending = 1;
  request_.use_reference = 0;
}

// Goes to the codec at once, unlike the key frame and recovery requests, which wait for the next
// Encode.
bool CASEncoder::SetLayerOption(uint8_t layer, uint16_t value) {
  if (codec_ == nullptr) return false;
  EncCodecLayerOption option{layer, value, 0};
  return codec_->SetParam(3, &option) == 0u;
}

bool CASEncoder::Usable(const ShareRefEntry& e, uint16_t lost_index, uint16_t reference_index, bool use_reference,
                        uint16_t other_index, bool other_valid) const {
  // The entry must be newer than the lost frame, since an older one cannot help the receiver past
  // the loss.
  if (e.valid == 0 || !FrameNumberOlder(lost_index, e.frame_index)) return false;
  // The key frame behind the entry must also be newer than the loss, or be the very frame the
  // receiver names in other_index. With 100 lost and the entry's last key at 90, it passes only if
  // other_index is 90 and valid.
  if (!FrameNumberOlder(lost_index, e.last_key_index) && !(other_valid && e.last_key_index == other_index)) {
    return false;
  }
  // Finally the receiver must be able to decode the entry: either it refers to itself, or its
  // reference is no newer than the receiver's. With receiver reference 96, an entry that refers to
  // 96 passes and one that refers to 98 does not.
  return e.frame_index == e.reference_index ||
         (use_reference && !FrameNumberOlder(reference_index, e.reference_index));
}

void CASEncoder::OnRecoveryRequest(uint8_t temporal_layer, uint16_t lost_index, bool lost_has_reference,
                                   uint16_t reference_index, bool use_reference, uint16_t other_index,
                                   bool other_valid) {
  // refs_ is used as two groups of three, entries 0 to 2 and 3 to 5, so a higher temporal layer
  // would index past its group.
  if (temporal_layer > 2) return;
  // When the last key frame is not newer than the loss and is not the frame the receiver names, no
  // noted reference is considered and a key frame is queued.
  if (!FrameNumberOlder(lost_index, last_key_) && !(other_valid && other_index == last_key_)) {
    RequestKeyFrame();
    return;
  }
  // Entries 3 to 5 hold the latest ref_flag_b unit of each temporal layer. A usable one means the
  // receiver can recover from what was already sent, so nothing is queued.
  if (!lost_has_reference &&
      Usable(refs_[3 + temporal_layer], lost_index, reference_index, use_reference, other_index, other_valid)) {
    return;
  }
  // Entries 0 to 2 hold the latest key_frame unit of each temporal layer. Only layers below the
  // requested one are tried, so a request for layer 0 tries none.
  for (uint8_t t = 0; t < temporal_layer; ++t) {
    if (Usable(refs_[t], lost_index, reference_index, use_reference, other_index, other_valid)) return;
  }
  if (request_.pending == 0) {
    request_ = {1, static_cast<uint8_t>(use_reference ? 1 : 0), temporal_layer, reference_index};
    return;
  }
  if (request_.use_reference == 0) return;  // a key frame serves every receiver
  // A receiver without a usable reference cannot be served by a recovery picture, so the queued
  // request becomes a key frame for all.
  if (!use_reference) {
    request_.use_reference = 0;
    return;
  }
  // Requests of several receivers merge into one with the newer reference and the lower temporal
  // layer: pending 96 on layer 2 plus a request for 100 on layer 1 gives 100 on layer 1.
  if (FrameNumberOlder(request_.reference_index, reference_index)) request_.reference_index = reference_index;
  if (temporal_layer < request_.layer) request_.layer = temporal_layer;
}

bool CASEncoder::Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                        const PelamRect& capture, const PelamRect* rects, uint32_t rect_count, uint32_t* unit_count,
                        const uint8_t** data, uint32_t* lengths, ShareUnitRecord* records) {
  // Each output array needs room for kEncMaxLayers entries, the bound of the loop below. The count
  // is zeroed next and set again only at the end, so a failed call reports no units even if some
  // entries were already written.
  if (unit_count == nullptr || data == nullptr || lengths == nullptr || records == nullptr) return false;
  *unit_count = 0;
  if (codec_ == nullptr) return false;
  // Sent before the picture is coded so that it can act on this picture. A request the codec
  // refuses stays pending and is tried again at the next Encode.
  if (request_.pending != 0) {
    hvq::Result r;
    if (request_.use_reference != 0) {
      EncCodecRecovery rec{0, request_.layer, request_.reference_index, 0};
      r = codec_->SetParam(2, &rec);
    } else {
      EncCodecPair key{0, 0};
      r = codec_->SetParam(4, &key);
    }
    if (r == 0u) request_ = {};
  }
  // Unlike the request above, a refresh is tried once and then forgotten, whatever the codec
  // answers.
  if (refresh_ != 0) {
    int32_t layer = 0;
    codec_->SetParam(20, &layer);
    refresh_ = 0;
  }
  hvqEncOutput out{};
  if (!EncodePicture(frame_number, pixels, picture, capture, rects, rect_count, true, false, &out)) return false;
  uint32_t n = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 1) return false;
    // Layers without output are skipped and the units are packed, so record n need not belong to
    // codec entry i.
    if (e.size <= 0 || e.buffer == nullptr) continue;
    if (e.info == nullptr) return false;
    const hvqEncFrameInfo& info = *e.info;
    const uint8_t kind = info.idr;
    const uint8_t tl = info.temporal_id;
    // Two frames are tracked: last_kind2_ follows kind 2 alone, while last_key_, which receivers
    // are told about, also follows kind 1 on temporal layer 0. Both are updated before the
    // distance check and before the record is filled, so a key unit names itself as its last key.
    if (kind == 2) last_kind2_ = info.frame_id;
    if (kind == 2 || (kind == 1 && tl == 0)) last_key_ = info.frame_id;
    // Measured from the last kind 2 frame: with that at 100, frame 30100 is still within the
    // distance and 30101 queues a key frame. This picture is already coded, so the request takes
    // effect at the next Encode.
    if (PastKeyDistance(info.frame_id, last_kind2_) && info.spatial_layer < layer_count_) RequestKeyFrame();
    ShareUnitRecord& rec = records[n];
    rec = {};
    rec.layer = info.spatial_layer;
    rec.temporal_layer = tl;
    rec.ref_flag_b = info.base_layer == 1 ? 1 : 0;
    // Here key_frame comes from the reset field, not from idr; the idr value travels in
    // frame_kind.
    rec.key_frame = info.reset == 1 ? 1 : 0;
    rec.frame_index = info.frame_id;
    rec.reference_index = info.frame_id_copy;
    rec.last_key_index = last_key_;
    rec.temporal_count = info.spatial_layer < kEncodeMaxLayers ? temporal_count_[info.spatial_layer] : 0;
    rec.frame_kind = kind;
    // Units above temporal layer 2 are reported but not remembered, matching the limit in
    // OnRecoveryRequest. One unit may fill both groups if it carries both flags.
    if (tl <= 2) {
      const ShareRefEntry entry{1, info.frame_id, info.frame_id_copy, last_key_};
      if (rec.key_frame != 0) refs_[tl] = entry;
      if (rec.ref_flag_b != 0) refs_[3 + tl] = entry;
    }
    data[n] = e.buffer;
    lengths[n] = static_cast<uint32_t>(e.size);
    ++n;
  }
  *unit_count = n;
  return true;
}

// ---- ShareLayeredEncoder ----------------------------------------------------------------------

void ShareLayeredEncoder::ClearLayers() {
  for (int i = 0; i < kEncodeMaxLayers; ++i) {
    requests_[i] = {};
    refs_[i] = {};
    last_key_[i] = 0;
    repeat_[i] = 0;
    repeat_index_[i] = 0;
    // Without this flag, a first request with reference index 0 would look like a repeat of the
    // zeroed repeat_index_.
    repeat_valid_[i] = 0;
  }
}

// Leaves reference_index alone, because SendRequests compares it with the previous request's to
// count repeats.
void ShareLayeredEncoder::RequestLayerKeyFrame(uint8_t layer) {
  if (layer >= kEncodeMaxLayers) return;
  requests_[layer].pending = 1;
  requests_[layer].use_reference = 0;
}

// Covers the configured layers only, so it queues nothing while layer_count_ is 0, that is, before
// SetParams succeeds.
void ShareLayeredEncoder::RequestKeyFrame() {
  for (uint8_t i = 0; i < layer_count_; ++i) RequestLayerKeyFrame(i);
}

void ShareLayeredEncoder::OnRecoveryRequest(uint8_t layer, uint16_t lost_index, uint16_t reference_index,
                                            bool use_reference) {
  if (layer >= layer_count_) return;
  // A distance of exactly 31000 is a marker, not a real reference: lost 40000 with reference 9000
  // asks for a key frame. The index is still stored, so that a repeat of the same request can be
  // recognised.
  if (use_reference && static_cast<uint16_t>(lost_index - reference_index) == kNoReferenceDistance) {
    RequestLayerKeyFrame(layer);
    requests_[layer].reference_index = reference_index;
    return;
  }
  const ShareRefEntry& e = refs_[layer];
  // The noted reference serves the receiver if it is newer than the loss and either refers to
  // itself or builds on a frame no newer than the receiver's reference. Lost 100 with reference 96
  // is served by frame 104 built on 96, but not by 104 built on 98.
  if (e.valid != 0 && FrameNumberOlder(lost_index, e.frame_index) &&
      (e.frame_index == e.reference_index ||
       (use_reference && !FrameNumberOlder(reference_index, e.reference_index)))) {
    return;  // the receiver recovers from the newer reference by itself
  }
  ShareRequest& r = requests_[layer];
  if (r.pending == 0) {
    r = {1, static_cast<uint8_t>(use_reference ? 1 : 0), layer, reference_index};
    return;
  }
  // A queued key frame outranks a recovery, and later requests do not change its reference index.
  if (r.use_reference == 0) return;
  if (!use_reference) {
    r.use_reference = 0;
    r.reference_index = reference_index;
    return;
  }
  if (FrameNumberOlder(r.reference_index, reference_index)) r.reference_index = reference_index;
}

// The caller must have checked codec_ and must call this before EncodePicture. Requests the codec
// refuses stay queued for the next picture.
void ShareLayeredEncoder::SendRequests(bool repeat_counts, uint32_t layers) {
  for (uint8_t i = 0; i < kEncodeMaxLayers; ++i) {
    ShareRequest& r = requests_[i];
    if (r.pending == 0) continue;
    // A request for a layer that is not coded is dropped, or it would stay pending and fire when
    // the layer came back.
    if (i >= layers) {
      r = {};
      continue;
    }
    hvq::Result result;
    if (r.use_reference != 0) {
      EncCodecRecovery rec{i, 0, r.reference_index, 0};
      result = codec_->SetParam(2, &rec);
    } else {
      int32_t count = 0;
      // With each request accepted, three in a row with reference indexes 50, 50 and 70 send the
      // counts 0, 1 and 0.
      if (repeat_counts) {
        // A receiver that asks again for the same frame did not get the key frames sent so far:
        // the codec hears how often.
        if (repeat_valid_[i] != 0 && repeat_index_[i] == r.reference_index) {
          ++repeat_[i];
        } else {
          repeat_[i] = 0;
          repeat_index_[i] = r.reference_index;
          repeat_valid_[i] = 1;
        }
        count = static_cast<int32_t>(repeat_[i]);
      }
      EncCodecPair key{i, count};
      result = codec_->SetParam(4, &key);
    }
    if (result == 0u) r = {};
  }
}

// Returns the last key frame for the unit's record. The key is noted first, so a key unit has
// distance 0 and its reference entry names itself. A request queued here goes out with the next
// picture. A layer out of range notes nothing and returns 0.
uint16_t ShareLayeredEncoder::NoteUnit(uint8_t layer, uint16_t frame_index, uint16_t reference_index, bool key,
                                       bool ref_a) {
  if (layer >= kEncodeMaxLayers) return 0;
  if (key) last_key_[layer] = frame_index;
  if (PastKeyDistance(frame_index, last_key_[layer]) && layer < layer_count_) RequestLayerKeyFrame(layer);
  if (ref_a) refs_[layer] = {1, frame_index, reference_index, last_key_[layer]};
  return last_key_[layer];
}

// ---- CASVideoEncoder --------------------------------------------------------------------------

bool CASVideoEncoder::Init(uint32_t usage_flag, IASVideoEncoderSink* sink) {
  Uninit();
  if (!OpenCodec(usage_flag == 1 ? 3 : 2)) return false;
  sink_ = sink;
  return true;
}

void CASVideoEncoder::Uninit() {
  ClearBase();
  ClearLayers();
  sink_ = nullptr;
}

void CASVideoEncoder::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

bool CASVideoEncoder::Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                             const PelamRect& capture, const PelamRect* rects, uint32_t rect_count,
                             uint32_t* unit_count, const uint8_t** data, uint32_t* lengths,
                             ShareUnitRecordVideo* records) {
  if (unit_count == nullptr || data == nullptr || lengths == nullptr || records == nullptr) return false;
  *unit_count = 0;
  if (codec_ == nullptr) return false;
  // Passes false, so the key frame records of this encoder carry a repeat count of 0.
  SendRequests(false);
  hvqEncOutput out{};
  if (!EncodePicture(frame_number, pixels, picture, capture, rects, rect_count, true, false, &out)) return false;
  uint32_t n = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 1) return false;
    if (e.size <= 0 || e.buffer == nullptr) continue;
    if (e.info == nullptr) return false;
    const hvqEncFrameInfo& info = *e.info;
    // Here idr value 1 marks a key frame, while CDSEncoder looks for 2.
    const bool key = info.idr == 1;
    ShareUnitRecordVideo& rec = records[n];
    rec = {};
    rec.layer = info.spatial_layer;
    rec.temporal_layer = info.temporal_id;
    rec.ref_flag_b = info.base_layer == 1 ? 1 : 0;
    rec.key_frame = key ? 1 : 0;
    rec.ref_flag_a = info.reset == 1 ? 1 : 0;
    rec.frame_index = info.frame_id;
    rec.reference_index = rec.reference_copy = info.frame_id_copy;
    rec.last_key_index = NoteUnit(info.spatial_layer, info.frame_id, info.frame_id_copy, key, rec.ref_flag_a != 0);
    rec.temporal_count = info.spatial_layer < kEncodeMaxLayers ? temporal_count_[info.spatial_layer] : 0;
    rec.frame_kind = info.average_qp;
    rec.key_kind = key ? 2 : 0;
    uint8_t frame_info[12] = {};
    // Reads 12 bytes back from the codec after the picture is coded. They go through a local
    // buffer, so if the call fails codec_info keeps the zeros set above.
    if (codec_->SetOption(6, frame_info, nullptr) == 0u) std::memcpy(rec.codec_info, frame_info, sizeof(frame_info));
    rec.codec_byte = info.reserved[0];
    data[n] = e.buffer;
    lengths[n] = static_cast<uint32_t>(e.size);
    ++n;
  }
  *unit_count = n;
  return true;
}

// ---- CDSEncoder -------------------------------------------------------------------------------

bool CDSEncoder::Init(uint32_t usage_flag, IDSEncoderSink* sink) {
  Uninit();
  if (!OpenCodec(usage_flag == 1 ? 5 : 4)) return false;
  sink_ = sink;
  return true;
}

void CDSEncoder::Uninit() {
  ClearBase();
  ClearLayers();
  sink_ = nullptr;
}

void CDSEncoder::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

bool CDSEncoder::Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                        const PelamRect& capture, const PelamRect* rects, uint32_t rect_count, uint32_t* unit_count,
                        const uint8_t** data, uint32_t* lengths, ShareUnitRecordDs* records) {
  if (unit_count == nullptr || data == nullptr || lengths == nullptr || records == nullptr) return false;
  *unit_count = 0;
  if (codec_ == nullptr) return false;
  // Passes true, so the codec learns how often a receiver has repeated its key frame request.
  SendRequests(true);
  hvqEncOutput out{};
  if (!EncodePicture(frame_number, pixels, picture, capture, rects, rect_count, true, false, &out)) return false;
  uint32_t n = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 1) return false;
    if (e.size <= 0 || e.buffer == nullptr) continue;
    if (e.info == nullptr) return false;
    const hvqEncFrameInfo& info = *e.info;
    // Here idr value 2 marks a key frame; the distance check in NoteUnit runs from the last such
    // unit.
    const bool key = info.idr == 2;
    ShareUnitRecordDs& rec = records[n];
    rec = {};
    rec.layer = info.spatial_layer;
    rec.temporal_layer = info.temporal_id;
    rec.ref_flag_b = info.base_layer == 1 ? 1 : 0;
    rec.key_frame = key ? 1 : 0;
    rec.ref_flag_a = info.reset == 1 ? 1 : 0;
    rec.frame_index = info.frame_id;
    rec.reference_index = rec.reference_copy = info.frame_id_copy;
    rec.last_key_index = NoteUnit(info.spatial_layer, info.frame_id, info.frame_id_copy, key, rec.ref_flag_a != 0);
    rec.temporal_count = info.spatial_layer < kEncodeMaxLayers ? temporal_count_[info.spatial_layer] : 0;
    rec.frame_kind = info.average_qp;
    rec.key_kind = key ? 2 : 0;
    // Every unit of the layer carries the current count, not just the key frame it was raised for.
    rec.repeat_count = info.spatial_layer < kEncodeMaxLayers ? repeat_[info.spatial_layer] : 0;
    data[n] = e.buffer;
    lengths[n] = static_cast<uint32_t>(e.size);
    ++n;
  }
  *unit_count = n;
  return true;
}

// ---- CASEncoder2 ------------------------------------------------------------------------------

bool CASEncoder2::Init(uint32_t usage_flag, IASEncoder2Sink* sink) {
  Uninit();
  if (!OpenCodec(usage_flag == 1 ? 5 : 4)) return false;
  sink_ = sink;
  return true;
}

// Frees the arrays behind nal_data and nal_lengths, so frames returned by an earlier Encode must
// not be used after this.
void CASEncoder2::Uninit() {
  ClearBase();
  sink_ = nullptr;
  key_request_ = 0;
  std::free(nal_data_);
  std::free(nal_lengths_);
  nal_data_ = nullptr;
  nal_lengths_ = nullptr;
  nal_capacity_ = 0;
}

void CASEncoder2::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

// Both arrays share one capacity, so they are replaced together, and a failure of either drops
// both. Growing invalidates the pointers in frames returned for the previous picture. A total of 0
// succeeds without allocating.
bool CASEncoder2::Reserve(uint32_t total) {
  if (total <= nal_capacity_) return true;
  // Fresh arrays: nothing of the previous picture is kept.
  std::free(nal_data_);
  std::free(nal_lengths_);
  nal_data_ = static_cast<const uint8_t**>(std::malloc(sizeof(*nal_data_) * total));
  nal_lengths_ = static_cast<uint32_t*>(std::malloc(sizeof(*nal_lengths_) * total));
  if (nal_data_ == nullptr || nal_lengths_ == nullptr) {
    std::free(nal_data_);
    std::free(nal_lengths_);
    nal_data_ = nullptr;
    nal_lengths_ = nullptr;
    nal_capacity_ = 0;
    return false;
  }
  nal_capacity_ = total;
  return true;
}

bool CASEncoder2::Encode(uint32_t frame_number, const uint8_t* pixels, const SharePicture& picture,
                         const PelamRect& capture, const PelamRect* rects, uint32_t rect_count, uint32_t* frame_count,
                         ShareNalFrame* frames) {
  if (frame_count == nullptr || frames == nullptr) return false;
  *frame_count = 0;
  if (codec_ == nullptr) return false;
  // Stays set until the codec accepts it, so a refused key frame is asked for again with the next
  // picture.
  if (key_request_ != 0) {
    EncCodecPair key{0, 0};
    if (codec_->SetParam(4, &key) == 0u) key_request_ = 0;
  }
  hvqEncOutput out{};
  if (!EncodePicture(frame_number, pixels, picture, capture, rects, rect_count, false, true, &out)) return false;
  // The first pass checks the entries and counts their items, so the arrays reach full size before
  // any frame points into them; growing them midway would leave earlier frames with freed
  // pointers.
  uint64_t total = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 2) return false;
    if (e.size <= 0) continue;
    if (e.item_count <= 0 || e.items == nullptr || e.info == nullptr) return false;
    total += static_cast<uint32_t>(e.item_count);
  }
  // Keeps the pointer array's byte size within 32 bits and makes the narrowing of total lossless.
  // With 8-byte pointers the limit is 536870911 items.
  if (total > UINT32_MAX / sizeof(void*) || !Reserve(static_cast<uint32_t>(total))) return false;
  uint32_t n = 0, used = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    // Must skip the same entries as the first pass: only those it let through have a checked info
    // and items, and only their items were counted into the arrays.
    if (e.size <= 0) continue;
    if (e.info->idr > 2) return false;
    ShareNalFrame& f = frames[n];
    f = {};
    f.nal_count = static_cast<uint32_t>(e.item_count);
    // Frames share the two arrays, each starting where the last one stopped: layers with 3 and 2
    // items start at 0 and 3.
    f.nal_data = nal_data_ + used;
    f.nal_lengths = nal_lengths_ + used;
    for (int32_t k = 0; k < e.item_count; ++k) {
      if (e.items[k].data == nullptr || e.items[k].size < 0) return false;
      nal_data_[used] = e.items[k].data;
      nal_lengths_[used] = static_cast<uint32_t>(e.items[k].size);
      ++used;
    }
    f.frame_kind = e.info->idr;
    f.layer = e.info->spatial_layer;
    f.extra = e.info->average_qp;
    ++n;
  }
  *frame_count = n;
  return true;
}

// ---- Cursor messages --------------------------------------------------------------------------

namespace {

// One marker byte, one type byte, and x, y and the cursor id at four bytes each: 2 + 12.
constexpr uint32_t kShortCursorMessage = 14;
// Shorter messages do not gain from the coder: its table alone is about that long.
constexpr uint32_t kCompressAbove = 100;

// Writes the most significant byte first, whatever the host's order, and returns the position
// after it so that calls can be chained.
uint8_t* CursorPut32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
  return p + 4;
}

// Byte 0 tells a plain message (0) from a coded one (1). Byte 1 is the type: 0 or 2 for a full
// image, 1 or 3 for a position alone, the higher pair for the second form. That form reads
// `second`, which must then not be null.
bool WriteCursorMessageAny(bool second_form, const PelamPoint& position, const CursorImage& image,
                  CursorMessageWriter* writer, uint32_t cursor_id, const PelamPoint* second, const uint8_t** data,
                  uint32_t* length) {
  if (writer == nullptr || data == nullptr || length == nullptr) return false;
  const uint8_t base_type = second_form ? 2 : 0;
  // The same id as in the last message means the image need not be sent again. The first message
  // is always full, even if its id equals the writer's initial one.
  if (!writer->FirstMessage() && writer->LastId() == cursor_id) {
    uint8_t* p = writer->Reserve(0, kShortCursorMessage);
    if (p == nullptr) return false;
    p[0] = 0;
    p[1] = static_cast<uint8_t>(base_type + 1);
    // The innermost call runs first, so the order on the wire is x, y, id.
    CursorPut32(CursorPut32(CursorPut32(p + 2, static_cast<uint32_t>(position.x)), static_cast<uint32_t>(position.y)), cursor_id);
    *data = p;
    *length = kShortCursorMessage;
    writer->Sent(cursor_id);
    return true;
  }
  const uint32_t n = image.mask != nullptr ? image.maskLength : 0;
  const uint32_t m = image.color != nullptr ? image.colorLength : 0;
  // The fixed part is 2 bytes, three words of position and id, five words of image geometry, 2
  // single bytes and two length words: 2 + 12 + 20 + 2 + 8 = 44. The second point adds 8. Summing
  // in 64 bits lets the next line catch lengths that would wrap.
  const uint64_t full = (second_form ? 52ull : 44ull) + n + m;
  if (full > UINT32_MAX) return false;
  uint8_t* msg = writer->Reserve(0, static_cast<size_t>(full));
  if (msg == nullptr) return false;
  uint8_t* p = msg;
  *p++ = 0;
  *p++ = base_type;
  p = CursorPut32(p, static_cast<uint32_t>(position.x));
  p = CursorPut32(p, static_cast<uint32_t>(position.y));
  p = CursorPut32(p, cursor_id);
  if (second_form) {
    p = CursorPut32(p, static_cast<uint32_t>(second->x));
    p = CursorPut32(p, static_cast<uint32_t>(second->y));
  }
  p = CursorPut32(p, static_cast<uint32_t>(image.hotX));
  p = CursorPut32(p, static_cast<uint32_t>(image.hotY));
  p = CursorPut32(p, static_cast<uint32_t>(image.width));
  p = CursorPut32(p, static_cast<uint32_t>(image.height));
  p = CursorPut32(p, static_cast<uint32_t>(image.stride));
  *p++ = image.reserved;
  *p++ = image.bitsPerPixel;
  p = CursorPut32(p, n);
  if (n != 0) std::memcpy(p, image.mask, n);
  p += n;
  p = CursorPut32(p, m);
  if (m != 0) std::memcpy(p, image.color, m);
  *data = msg;
  *length = static_cast<uint32_t>(full);

  if (full > kCompressAbove) {
    uint8_t* code = nullptr;
    uint32_t code_length = 0;
    // Byte 0 stays outside the coded data, since the receiver needs it to know whether to decode.
    // If coding or the second buffer fails, data and length still describe the plain message.
    if (HuffmanEncodeMemory(msg + 1, static_cast<uint32_t>(full - 1), &code, &code_length) == 0) {
      // Uses buffer 1 because the plain message in buffer 0 remains the fallback. The length check
      // keeps code_length + 1 from wrapping to 0.
      uint8_t* packed = code_length < UINT32_MAX ? writer->Reserve(1, static_cast<size_t>(code_length) + 1) : nullptr;
      if (packed != nullptr) {
        packed[0] = 1;
        std::memcpy(packed + 1, code, code_length);
        *data = packed;
        *length = code_length + 1;
      }
    } else {
      DumpAndReport(msg, static_cast<size_t>(full), "huffman_encode_error.dat", "huffman encode error file");
    }
    std::free(code);
  }
  // Noted only once a message is ready: after a failed full message, the next one with this id
  // must still carry the image.
  writer->Sent(cursor_id);
  return true;
}

}  // namespace

CursorMessageWriter::~CursorMessageWriter() {
  std::free(buffer_[0]);
  std::free(buffer_[1]);
}

// Returned memory is valid until the next Reserve of the same buffer, so a caller must send or
// copy a message before writing another. Buffers only grow, and a failed realloc keeps the old
// block and its capacity.
uint8_t* CursorMessageWriter::Reserve(int which, size_t n) {
  if (which < 0 || which > 1) return nullptr;
  if (n > capacity_[which]) {
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer_[which], n));
    if (grown == nullptr) return nullptr;
    buffer_[which] = grown;
    capacity_[which] = n;
  }
  return buffer_[which];
}

bool WriteCursorMessage(const PelamPoint& position, const CursorImage& image, CursorMessageWriter* writer,
                        uint32_t cursor_id, const uint8_t** data, uint32_t* length) {
  // The first form does not read the second point, so null is fine here.
  return WriteCursorMessageAny(false, position, image, writer, cursor_id, nullptr, data, length);
}

bool WriteCursorMessage2(const PelamPoint& position, const CursorImage& image, CursorMessageWriter* writer,
                         uint32_t cursor_id, const PelamPoint& second, const uint8_t** data, uint32_t* length) {
  return WriteCursorMessageAny(true, position, image, writer, cursor_id, &second, data, length);
}

}  // namespace Pelam

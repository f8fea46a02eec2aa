/*
 * Turns video frames into codec source pictures and hands the codec's output back per layer, as
 * access units or as NAL-unit lists. Both encoders take the same path: describe the frame's memory
 * in a picture record without copying it, run the codec, then check its layer records and pass out
 * pointers into them. The caller's count is zeroed before the codec runs and set only on success,
 * so a failed encode reports no layers. The first encoder also carries key-frame and reference
 * state from call to call, while the second reuses its pointer arrays.
 */
#include "media/send/video_encoders.h"

#include <cstdlib>
#include <cstring>

#include "codec/util/yuv_picture.h"
#include "media/base/video_frame.h"
#include "media/receive/share_decoders.h"

namespace Pelam {

bool BuildVideoSourcePicture(IVideoFrame* frame, bool rotation, hvqPictureRecord* pic, hvqRegionInfo* region) {
  if (frame == nullptr || pic == nullptr || region == nullptr) return false;
  VideoFormat f{};
  uint8_t* data = nullptr;
  uint32_t length = 0;
  PelamRect crop{};
  if (frame->GetFormat(&f) != PELAM_OK || frame->GetData(&data) != PELAM_OK || data == nullptr ||
      frame->GetLength(&length) != PELAM_OK || frame->GetRect(&crop) != PELAM_OK) {
    return false;
  }
  if (f.colorSpace > 1) return false;  // neither a frame nor a field
  const int64_t w = f.width, h = f.height;
  // With both sides at most 16384, the largest size below, 4 * w * h, is 2^30, so sizes and
  // strides fit the 32-bit fields they are compared with or cast to.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  std::memset(pic, 0, sizeof(*pic));
  std::memset(region, 0, sizeof(*region));
  // Rows of 3-byte pixels are padded to a multiple of 4: a width of 5 needs 15 bytes and gets a
  // stride of 4 * (18 / 4) = 16.
  const int64_t rgb24_stride = 4 * ((3 * w + 3) / 4);
  int64_t needed = 0;
  switch (f.format) {
    // At 320x180 the first plane takes 57600 bytes, the two quarter-size planes start at 57600 and
    // 72000, and `needed` is 86400.
    case 1: case 2:
      pic->format = 1280;
      pic->plane[0] = data;
      // Format 2 keeps V before U: the codec reads its planes as U then V.
      pic->plane[f.format == 1 ? 1 : 2] = data + w * h;
      pic->plane[f.format == 1 ? 2 : 1] = data + w * h + w * h / 4;
      pic->stride[0] = static_cast<int32_t>(w);
      pic->stride[1] = pic->stride[2] = static_cast<int32_t>(w / 2);
      needed = w * h + 2 * (w * h / 4);
      break;
    case 3: case 4:
      pic->format = f.format == 3 ? 1792 : 768;
      pic->plane[0] = data;
      pic->stride[0] = static_cast<int32_t>(2 * w);
      needed = 2 * w * h;
      break;
    case 5: case 6: case 7: case 8: {
      pic->format = f.format <= 6 ? 4 : 9;
      // A bottom-up frame is described from its last stored row with a negative stride, so nothing
      // is flipped in memory. At 320x180 the stride is 960, so plane[0] is data + 171840 and the
      // stride -960.
      const bool bottom_up = f.format == 6 || f.format == 8;
      pic->plane[0] = bottom_up ? data + rgb24_stride * (h - 1) : data;
      pic->stride[0] = static_cast<int32_t>(bottom_up ? -rgb24_stride : rgb24_stride);
      needed = rgb24_stride * h;
      break;
    }
    case 9: case 10:
      pic->format = f.format == 9 ? 10 : 5;
      pic->plane[0] = data;
      pic->stride[0] = static_cast<int32_t>(4 * w);
      needed = 4 * w * h;
      break;
    case 11: case 12:
      pic->format = f.format == 11 ? 2048 : 2304;
      pic->plane[0] = data;
      pic->plane[1] = data + w * h;
      pic->stride[0] = pic->stride[1] = static_cast<int32_t>(w);
      needed = w * h + w * (h / 2);
      break;
    default:
      return false;
  }
  if (static_cast<int64_t>(length) < needed) return false;
  pic->width = static_cast<int32_t>(w);
  pic->height = static_cast<int32_t>(h);
  pic->bitDepth = 8;
  if (crop.width <= 0 || crop.height <= 0) crop = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  pic->regionX = crop.x;
  pic->regionY = crop.y;
  pic->regionWidth = crop.width;
  pic->regionHeight = crop.height;
  if (rotation) {
    int32_t degrees = 0;
    frame->GetRotation(&degrees);
    region->rotation = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
  }
  // Camera frames carry video-range samples; the codec wants the range said for YUV input.
  region->range = 1;
  // The picture keeps the address of the caller's region record, so both records and the frame's
  // data must stay alive until the codec has encoded the picture.
  pic->paramBlock = region;
  pic->paramBlockSize = 16;
  return true;
}

// ---- CVideoEncoder ----------------------------------------------------------------------------

bool CVideoEncoder::Open(uint32_t usage, IVideoEncoderSink* sink) {
  // Closing first lets an open encoder be opened again. The sink is set last, so an event raised
  // while the codec opens finds none and is dropped.
  Close();
  if (!OpenCodec(usage == 1 ? 1 : 0)) {
    Close();
    return false;
  }
  sink_ = sink;
  return true;
}

// The sink is cleared after the base, so it must still be alive when Close() is called; an event
// raised during the teardown can reach it.
void CVideoEncoder::Close() {
  ClearBase();
  ClearLayers();
  sink_ = nullptr;
}

void CVideoEncoder::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

bool CVideoEncoder::Encode(IVideoFrame* frame, uint32_t* count, const uint8_t** data, uint32_t* lengths,
                           EncodedLayerInfo* descriptors) {
  if (count == nullptr || data == nullptr || lengths == nullptr || descriptors == nullptr) return false;
  *count = 0;
  if (codec_ == nullptr || layer_count_ == 0) return false;
  SendRequests(false, layer_count_);
  hvqVideoPicture pic{};
  hvqRegionInfo region{};
  if (!BuildVideoSourcePicture(frame, false, &pic, &region)) return false;
  hvqEncOutput out{};
  if (codec_->Encode(&pic, &out) != 0u || (out.layers == nullptr && out.entries != 0)) return false;
  uint32_t n = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 1) return false;
    // Empty layers are skipped and the results packed: if the middle one of three is empty, the
    // third lands at index 1. Callers must go by d.spatial_layer, not by position.
    if (e.size <= 0 || e.buffer == nullptr) continue;
    if (e.info == nullptr || e.info->spatial_layer >= kEncodeMaxLayers) return false;
    const hvqEncFrameInfo& info = *e.info;
    const uint8_t layer = info.spatial_layer;
    const bool key = info.idr == 1;
    // Read before last_key_ is updated below, because the descriptor, the distance test and the
    // reference record all need the key frame that came before this picture.
    const uint16_t previous_key = last_key_[layer];
    EncodedLayerInfo& d = descriptors[n];
    d = {};
    d.spatial_layer = layer;
    d.temporal_layer = info.temporal_id;
    d.ref_flag_b = info.base_layer == 1 ? 1 : 0;
    d.key_frame = key ? 1 : 0;
    d.ltr_marked = info.reset == 1 ? 1 : 0;
    d.frame_number = info.frame_id;
    d.ltr_number = info.frame_id_copy;
    d.reference_frame = key ? info.frame_id : previous_key;
    d.temporal_count = temporal_count_[layer];
    d.qp = info.average_qp;
    uint8_t frame_info[12] = {};
    if (codec_->SetOption(6, frame_info, nullptr) == 0u) std::memcpy(d.codec_info, frame_info, sizeof(frame_info));
    d.codec_byte = info.reserved[0];
    // The cast keeps the distance right across the 16-bit wrap: with the last key at 65000, frame
    // 29464 is 30000 away and asks for nothing, while frame 29465 is 30001 away and requests a key
    // frame.
    if (key) {
      last_key_[layer] = info.frame_id;
    } else if (static_cast<uint16_t>(info.frame_id - previous_key) > 30000) {
      RequestLayerKeyFrame(layer);  // the receivers' 16-bit order is about to wrap
    }
    if (d.ltr_marked != 0) refs_[layer] = {1, info.frame_id, info.frame_id_copy, previous_key};
    data[n] = e.buffer;
    lengths[n] = static_cast<uint32_t>(e.size);
    ++n;
  }
  *count = n;
  return true;
}

// ---- CVideoEncoder2 ---------------------------------------------------------------------------

bool CVideoEncoder2::Open(uint32_t usage, IVideoEncoderSink* sink) {
  Close();
  if (!OpenCodec(usage == 1 ? 1 : 0)) {
    Close();
    return false;
  }
  sink_ = sink;
  return true;
}

void CVideoEncoder2::Close() {
  ClearBase();
  sink_ = nullptr;
  // NAL lists returned by earlier Encode calls point into these arrays and end here. The capacity
  // must drop to 0 with them, since Reserve() trusts it.
  std::free(nal_data_);
  std::free(nal_lengths_);
  nal_data_ = nullptr;
  nal_lengths_ = nullptr;
  nal_capacity_ = 0;
}

void CVideoEncoder2::ForwardEvent(const char* text, int32_t length) {
  if (sink_ != nullptr) sink_->OnEncoderEvent(text, length);
}

void CVideoEncoder2::RequestKeyFrameAll() {
  if (codec_ == nullptr) return;
  for (int32_t i = 0; i < layer_count_; ++i) {
    int32_t key[2] = {i, 0};
    codec_->SetParam(4, key);
  }
}

// Grows both arrays together and never shrinks them. Old contents are not kept, so it must run
// before any entry of the current picture is written. If either allocation fails both are dropped,
// and the next call starts from nothing.
bool CVideoEncoder2::Reserve(uint32_t total) {
  if (total <= nal_capacity_) return true;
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

bool CVideoEncoder2::Encode(IVideoFrame* frame, uint32_t* count, VideoNalLayer* layers) {
  if (count == nullptr || layers == nullptr) return false;
  *count = 0;
  if (codec_ == nullptr || layer_count_ == 0) return false;
  hvqVideoPicture pic{};
  hvqRegionInfo region{};
  if (!BuildVideoSourcePicture(frame, true, &pic, &region)) return false;
  hvqEncOutput out{};
  if (codec_->Encode(&pic, &out) != 0u || (out.layers == nullptr && out.entries != 0)) return false;
  uint64_t total = 0;
  // The first pass only checks and counts. The arrays must have their final size before the second
  // pass, because each layer keeps pointers into them that a later reallocation would leave
  // dangling.
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    if (e.kind != 0 && e.kind != 2) return false;
    if (e.size <= 0) continue;
    if (e.item_count <= 0 || e.items == nullptr) return false;
    total += static_cast<uint32_t>(e.item_count);
  }
  if (total > UINT32_MAX / sizeof(void*) || !Reserve(static_cast<uint32_t>(total))) return false;
  uint32_t n = 0, used = 0;
  for (int32_t i = 0; i < out.entries && i < kEncMaxLayers; ++i) {
    const hvqEncLayerOutput& e = out.layers[i];
    // This skip must match the one in the counting pass, or `used` could run past the reserved
    // entries.
    if (e.size <= 0) continue;
    VideoNalLayer& l = layers[n];
    l = {};
    l.nal_count = static_cast<uint32_t>(e.item_count);
    // Each layer gets a slice of the shared arrays: with 3 and then 2 units, the second layer
    // starts at entry 3 and `used` ends at 5.
    l.nal_data = nal_data_ + used;
    l.nal_lengths = nal_lengths_ + used;
    for (int32_t k = 0; k < e.item_count; ++k) {
      if (e.items[k].data == nullptr || e.items[k].size < 0) return false;
      nal_data_[used] = e.items[k].data;
      nal_lengths_[used] = static_cast<uint32_t>(e.items[k].size);
      ++used;
    }
    // The first unit's record wins over the layer's own; items[0] exists because the first pass
    // refused empty lists. With neither record, the fields keep their zero defaults.
    const hvqEncFrameInfo* info = e.items[0].info != nullptr ? e.items[0].info : e.info;
    if (info != nullptr) {
      l.key_frame = info->idr == 1 ? 1 : 0;
      l.layer = info->spatial_layer;
      l.qp = info->average_qp;
    }
    ++n;
  }
  *count = n;
  return true;
}

}  // namespace Pelam

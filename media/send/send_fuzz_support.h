// Pieces shared by the send-side fuzz targets: the input reader, and for the channel targets an
// encoder double that answers each picture with the units the input described and a cipher that
// copies. Header-only; each target decodes its own records, so its corpus keeps its meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/util/yuv_picture.h"
#include "media/receive/ds_recv_channel.h"

// The real encoder's factory, put back when an input is done.
namespace ns_avc {
hvqIEncoder* CreateEncoderWrapper(int usage);
}

namespace Pelam::sendfuzz {

// The input as a stream of little-endian values; missing bytes read as 0.
struct FuzzBytes {
  const uint8_t* p;
  size_t n;
  uint8_t U8() { return n ? (--n, *p++) : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  void Fill(void* out, size_t size) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i) o[i] = U8();
  }
};

// One coded unit the double hands back, named after the frame report fields it fills.
struct FuzzUnit {
  uint8_t layer = 0, temporal = 0, idr = 0, base_layer = 0, reset = 0;
  int32_t record_kind = 0;  // the layer record's kind (0: a coded unit)
  uint16_t frame = 0, reference = 0;
  std::vector<uint8_t> bytes;
};

// The units of the next Encode calls, one entry a call. Each target says which thread fills and
// which reads them.
inline std::deque<std::vector<FuzzUnit>> g_outputs;
inline volatile uint32_t g_sink = 0;

// Reads every byte of the rows the picture record describes, as the real encoder's intake does.
inline void TouchPicture(const hvqVideoPicture& pic) {
  const int64_t w = pic.width, h = pic.height;
  uint32_t sum = 0;
  const auto rows = [&](const uint8_t* plane, int32_t stride, int64_t row_bytes, int64_t count) {
    for (int64_t r = 0; r < count; ++r) {
      const uint8_t* row = plane + r * stride;
      for (int64_t i = 0; i < row_bytes; ++i) sum += row[i];
    }
  };
  switch (pic.format) {
    case 1280:  // I420
      rows(pic.plane[0], pic.stride[0], w, h);
      rows(pic.plane[1], pic.stride[1], w / 2, h / 2);
      rows(pic.plane[2], pic.stride[2], w / 2, h / 2);
      break;
    case 2048:  // NV12
      rows(pic.plane[0], pic.stride[0], w, h);
      rows(pic.plane[1], pic.stride[1], w, h / 2);
      break;
    default:  // 32-bit pixels, either row order
      rows(pic.plane[0], pic.stride[0], 4 * w, h);
      break;
  }
  g_sink = sum;
}

// Answers each Encode with the front of g_outputs (nothing coded when it is empty); reads the
// whole picture first when told to.
class FuzzEncoder final : public hvqIEncoder {
 public:
  explicit FuzzEncoder(bool reads_picture) : reads_picture_(reads_picture) {}
  hvq::Result Init(void*, int) override { return 0; }
  hvq::Result Uninit() override { return 0; }
  hvq::Result Encode(void* input, void* output) override {
    if (reads_picture_) TouchPicture(*static_cast<const hvqVideoPicture*>(input));
    auto* out = static_cast<hvqEncOutput*>(output);
    std::memset(layers_, 0, sizeof(layers_));
    out->layers = layers_;
    out->entries = kEncMaxLayers;
    if (g_outputs.empty()) return 0;
    units_ = g_outputs.front();
    g_outputs.pop_front();
    for (size_t i = 0; i < units_.size() && i < kEncMaxLayers; ++i) {
      const FuzzUnit& u = units_[i];
      hvqEncFrameInfo& info = infos_[i];
      info = {};
      info.frame_id = u.frame;
      info.spatial_layer = u.layer;
      info.temporal_id = u.temporal;
      info.reset = u.reset;
      info.base_layer = u.base_layer;
      info.frame_id_copy = u.reference;
      info.idr = u.idr;
      hvqEncLayerOutput& l = layers_[i];
      l.kind = u.record_kind;
      l.buffer = units_[i].bytes.data();
      l.size = l.capacity = static_cast<int32_t>(u.bytes.size());
      l.info = &info;
      l.info_size = 20;
      ++out->layers_with_output;
    }
    return 0;
  }
  hvq::Result SetParam(uint32_t, void*) override { return 0; }
  hvq::Result Reserved1(int) override { return 0; }
  hvq::Result Reserved2() override { return 0; }
  hvq::Result SetOption(int, void*, void*) override { return 0; }

 private:
  const bool reads_picture_;
  hvqEncLayerOutput layers_[kEncMaxLayers]{};
  hvqEncFrameInfo infos_[kEncMaxLayers]{};
  std::vector<FuzzUnit> units_;
};

inline hvqIEncoder* MakeFuzzEncoder(int) { return new FuzzEncoder(false); }
inline hvqIEncoder* MakeReadingFuzzEncoder(int) { return new FuzzEncoder(true); }

// A cipher that copies, refuses an output shorter than its input, and can grow what it measures
// and fail the encryption when the input says so.
class CopyCipher final : public IBitstreamEncryptionFilter {
 public:
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length + grow;
    return PELAM_OK;
  }
  HRESULT Encrypt(uint8_t, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    if (*outLength < length) return PELAM_E_FAIL;
    std::memcpy(out, in, length);
    *outLength = length;
    return fail ? PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT GetOutputSize(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length;
    return PELAM_OK;
  }
  HRESULT Transform(uint8_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override { return PELAM_E_FAIL; }
  uint32_t grow = 0;
  bool fail = false;
};

}  // namespace Pelam::sendfuzz

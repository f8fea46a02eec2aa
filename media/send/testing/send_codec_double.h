// A recording codec encoder for the send-side tests, installed with hvq::InstallEncoderFactory:
// it records what the encoders ask of it (usage, parameters, requests, pictures with their
// rectangles) and answers from a script (results, units with their frame reports and NAL units).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/util/yuv_picture.h"

namespace ns_avc {
// Declared here because RecordingEncoderScope hands this factory back to InstallEncoderFactory
// when it ends.
hvqIEncoder* CreateEncoderWrapper(int usage);
}

namespace Pelam::sendtest {

using Bytes = std::vector<uint8_t>;

// One SetParam call. The type decides which fields are filled; the others keep their zero or empty
// defaults.
struct ParamCall {
  uint32_t type;
  // Word a is copied for every type except 1 and 6, word b only for types 2 and 4.
  int32_t a = 0, b = 0;  // the first two words (records 2, 3, 4, 5, 20)
  uint16_t ref = 0;      // record 2's reference
  int32_t layers = 0;    // record 1's layer count
  std::vector<float> rates;  // record 6
};

// The plane pointers are borrowed from the caller and no pixels are copied, so compare them but
// read through them only while the caller's buffer lives. The rectangles are copies.
struct PictureCall {
  uint32_t format;
  int32_t width, height;
  const uint8_t* plane[3];
  int32_t stride[3];
  int32_t region[4];
  std::vector<hvqRegionRect> rects;
  uint32_t rotation = 0;
};

// One unit the next Encode gives back.
struct ScriptUnit {
  int32_t kind = 0;
  uint8_t layer = 0, temporal = 0, first_flag = 0, second_flag = 0, frame_kind = 0, qp = 26, extra = 0;
  uint16_t frame = 0, reference = 0;
  Bytes bytes{0x65, 0x88, 0x80};
  int32_t nal_count = 1;  // the bytes split into this many NAL units
};

// Holds both what the test scripts and what the double records. The storage behind each output
// lives here too, so pointers handed out by Encode stay good after it returns, until a later
// Encode refills the same slot.
struct EncoderScript {
  int usage = -1;
  hvqInitRecord init{};
  int inits = 0, uninits = 0, releases = 0;
  std::vector<ParamCall> params;
  std::vector<PictureCall> pictures;
  std::deque<std::vector<ScriptUnit>> outputs;  // one per Encode; empty: nothing coded
  std::deque<uint32_t> param_results;           // front answers the next SetParam (0 when empty)
  // A non-zero result stays in force for each later Encode until the test resets it, and leaves
  // the queued outputs untouched.
  uint32_t encode_result = 0;
  uint8_t option6[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // Runs first in Encode, before the picture is recorded.
  std::function<void()> on_encode;
  // Test-wide state the double writes into.
  hvqEncLayerOutput layers[kEncMaxLayers]{};
  hvqEncFrameInfo infos[kEncMaxLayers]{};
  std::vector<Bytes> buffers = std::vector<Bytes>(kEncMaxLayers);
  std::vector<std::vector<hvqEncNalItem>> items = std::vector<std::vector<hvqEncNalItem>>(kEncMaxLayers);

  std::vector<ParamCall> ParamsOf(uint32_t type) const {
    std::vector<ParamCall> out;
    for (const auto& p : params) {
      if (p.type == type) out.push_back(p);
    }
    return out;
  }
};
// The factory signature carries only a usage number, so the encoder finds its script through this
// global. It allows one RecordingEncoderScope at a time.
inline EncoderScript* g_enc = nullptr;

// Keeps no state of its own. Even the destructor writes through g_enc, so every instance must be
// gone before the scope ends.
class RecordingEncoder final : public hvqIEncoder {
 public:
  explicit RecordingEncoder(int usage) { g_enc->usage = usage; }
  ~RecordingEncoder() override { ++g_enc->releases; }
  hvq::Result Init(void* params, int) override {
    g_enc->init = *static_cast<hvqInitRecord*>(params);
    ++g_enc->inits;
    return 0;
  }
  hvq::Result Uninit() override {
    ++g_enc->uninits;
    return 0;
  }
  hvq::Result Encode(void* input, void* output) override {
    if (g_enc->on_encode) g_enc->on_encode();
    const auto* pic = static_cast<const hvqVideoPicture*>(input);
    PictureCall call{pic->format, pic->width, pic->height, {pic->plane[0], pic->plane[1], pic->plane[2]},
                     {pic->stride[0], pic->stride[1], pic->stride[2]},
                     {pic->regionX, pic->regionY, pic->regionWidth, pic->regionHeight}, {}, 0};
    // The parameter block is optional; without it the call is recorded with no rectangles and
    // rotation 0.
    const auto* region = static_cast<const hvqRegionInfo*>(pic->paramBlock);
    if (region != nullptr) {
      if (region->rects != nullptr) call.rects.assign(region->rects, region->rects + region->count);
      call.rotation = region->rotation;
    }
    // Recorded before the result is chosen, so a picture whose encode fails still counts.
    g_enc->pictures.push_back(call);
    auto* out = static_cast<hvqEncOutput*>(output);
    // Clears what the previous picture left, so slots without a unit read as empty.
    std::memset(g_enc->layers, 0, sizeof(g_enc->layers));
    out->layers = g_enc->layers;
    out->entries = kEncMaxLayers;
    if (g_enc->encode_result != 0) return g_enc->encode_result;
    if (g_enc->outputs.empty()) return 0;
    // Copied, because pop_front destroys the queue's own element.
    const std::vector<ScriptUnit> units = g_enc->outputs.front();
    g_enc->outputs.pop_front();
    // Units beyond kEncMaxLayers are ignored.
    for (size_t i = 0; i < units.size() && i < kEncMaxLayers; ++i) {
      const ScriptUnit& u = units[i];
      hvqEncFrameInfo& info = g_enc->infos[i];
      info = {};
      info.frame_id = u.frame;
      info.spatial_layer = u.layer;
      info.temporal_id = u.temporal;
      info.reset = u.first_flag;
      info.base_layer = u.second_flag;
      info.frame_id_copy = u.reference;
      info.idr = u.frame_kind;
      info.average_qp = u.qp;
      info.reserved[0] = u.extra;
      g_enc->buffers[i] = u.bytes;
      auto& items = g_enc->items[i];
      items.clear();
      const int32_t size = static_cast<int32_t>(u.bytes.size());
      for (int32_t k = 0; k < u.nal_count; ++k) {
        // Multiplying before dividing makes the pieces meet without gaps: 3 bytes in 2 NAL units
        // give 0..1 and 1..3, so sizes 1 and 2.
        const int32_t from = size * k / u.nal_count, to = size * (k + 1) / u.nal_count;
        items.push_back({g_enc->buffers[i].data() + from, to - from, to - from, &info, 20});
      }
      hvqEncLayerOutput& l = g_enc->layers[i];
      l.kind = u.kind;
      l.buffer = g_enc->buffers[i].data();
      l.size = l.capacity = size;
      l.info = &info;
      l.info_size = 20;
      // Taken only after the last push_back, since growing the vector may move its items.
      l.items = items.data();
      l.item_count = l.item_capacity = static_cast<int32_t>(items.size());
      ++out->layers_with_output;
    }
    return 0;
  }
  hvq::Result SetParam(uint32_t type, void* value) override {
    ParamCall call;
    call.type = type;
    if (type == 1) {
      call.layers = static_cast<const hvqEncCommonParam*>(value)->spatial_layer_num;
    } else if (type == 6) {
      // A type 6 value must point at seven floats.
      call.rates.assign(static_cast<const float*>(value), static_cast<const float*>(value) + 7);
    } else {
      const auto* bytes = static_cast<const uint8_t*>(value);
      std::memcpy(&call.a, bytes, 4);
      if (type == 2 || type == 4) std::memcpy(&call.b, bytes + 4, 4);
      // The reference sits at byte 4 in a type 3 record but at byte 8 in a type 2 record, after
      // both words.
      if (type == 3) {
        std::memcpy(&call.ref, bytes + 4, 2);
      }
      if (type == 2) std::memcpy(&call.ref, bytes + 8, 2);
    }
    g_enc->params.push_back(call);
    // The call is already recorded here, so refused parameters show up in params too.
    if (g_enc->param_results.empty()) return 0;
    const uint32_t r = g_enc->param_results.front();
    g_enc->param_results.pop_front();
    return r;
  }
  hvq::Result Reserved1(int) override { return 0; }
  hvq::Result Reserved2() override { return 0; }
  hvq::Result SetOption(int type, void* value, void*) override {
    // For type 6 the value is an output buffer and needs room for 12 bytes.
    if (type == 6) std::memcpy(value, g_enc->option6, 12);
    return 0;
  }
};

inline hvqIEncoder* MakeRecordingEncoder(int usage) { return new RecordingEncoder(usage); }

// Installs the recording encoder for the test's lifetime; the real encoder comes back after.
class RecordingEncoderScope {
 public:
  RecordingEncoderScope() {
    // Set before the factory is installed, because the encoder's constructor already writes
    // through g_enc.
    g_enc = &script;
    hvq::InstallEncoderFactory(&MakeRecordingEncoder);
  }
  ~RecordingEncoderScope() {
    // The factory goes back first, so no recording encoder can be made once g_enc is null.
    hvq::InstallEncoderFactory(&ns_avc::CreateEncoderWrapper);
    g_enc = nullptr;
  }
  EncoderScript script;
};

}  // namespace Pelam::sendtest

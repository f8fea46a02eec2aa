// What the core benches share: the usage-4 (screen) layer as the front end derives it, and one
// frame of a raw clip through an encoder core (the frame copied into the core's source picture
// with its right and bottom edges repeated out to the coded size, the core's bitstreams
// appended to the stream as packed NAL units).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/encoder/bitstream.h"
#include "codec/encoder/encoder_core.h"
#include "codec/frontend/enc_config.h"
#include "codec/tests/encoder_fixture.h"

namespace codec_bench {

// The screen layer (usage 4) the front end derives for a w x h source at a fixed QP, I pictures
// measured against themselves; false when the derivation refuses a step.
inline bool ScreenLayer(int w, int h, int qp, ns_avc::hvqEncLayerConfig* cfg) {
  using namespace ns_avc;
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncodeConfig> derive(hvqCEncodeConfig::Create(nullptr, 4, &r));
  if (derive == nullptr) return false;
  codec_test::EncParams params;
  codec_test::ValidParams(&params, 4, w, h);
  params.l[0].fixqp = qp;
  codec_test::TestPicture pic(w, h);
  if (derive->SetParam(1, params.get()) != 0u || derive->TakePicture(pic.get()) != 0u ||
      derive->Reconfigure() != 0u) {
    return false;
  }
  *cfg = derive->layer_[0];
  cfg->sequence_start = 1;
  return true;
}

// Frame `f` of an I420 clip of w x h; false when the core refuses a step.
inline bool EncodeClipFrame(ns_avc::hvqCEncoderCore* core, ns_avc::hvqEncLayerConfig* cfg,
                            const std::vector<uint8_t>& clip, int w, int h, int f, std::vector<uint8_t>* stream,
                            std::vector<uint8_t>* packed) {
  using namespace ns_avc;
  if (core->SetLayerConfig(cfg) != 0u) return false;
  hvqCYuvPicture* src = nullptr;
  if (core->GetSourcePicture(&src) != 0u) return false;
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  const uint8_t* in = clip.data() + frame * static_cast<size_t>(f);
  const uint8_t* planes[3] = {in, in + w * h, in + w * h * 5 / 4};
  uint8_t* dst[3] = {src->y(), src->u(), src->v()};
  for (int k = 0; k < 3; ++k) {
    const int pw = k ? w / 2 : w, ph = k ? h / 2 : h;
    const int cw = k ? cfg->coded_width / 2 : cfg->coded_width, ch = k ? cfg->coded_height / 2 : cfg->coded_height;
    const int stride = k ? src->chroma_stride() : src->luma_stride();
    for (int y = 0; y < ch; ++y) {
      const uint8_t* s = planes[k] + std::min(y, ph - 1) * pw;
      std::memcpy(dst[k] + y * stride, s, static_cast<size_t>(pw));
      for (int x = pw; x < cw; ++x) dst[k][y * stride + x] = s[pw - 1];
    }
  }
  src->frame_id = static_cast<uint16_t>(f);
  src->frame_type = f == 0 ? 2 : 0;
  src->temporal_id = 0;
  src->marking_kind = 0;
  hvqCEncBitstream* out[8] = {};
  hvqEncCoreResult result;
  result.capacity = 1 << 26;
  if (core->EncodeFrame(src, out, &result) != 0u) return false;
  for (int i = 0; i < result.bitstream_count; ++i) {
    uint8_t* begin = nullptr;
    int cap = 0;
    out[i]->GetBuffer(&begin, &cap);
    if (packed->size() < static_cast<size_t>(cap) * 3 / 2 + 64) packed->resize(static_cast<size_t>(cap) * 3 / 2 + 64);
    int size = 0;
    if (PackNalUnits(nullptr, out[i]->bit_positions(), static_cast<int>(out[i]->bit_position_count()),
                     packed->data(), static_cast<int>(packed->size()), begin, &size) != 0u) {
      return false;
    }
    stream->insert(stream->end(), packed->begin(), packed->begin() + size);
  }
  return core->RecycleSourcePicture(1) == 0u;
}

}  // namespace codec_bench

// The AS encoder's own units decoded by the AS decoder with one unit left out, as a unit lost
// whole on the way: every later unit the decoder's tracker lets through (its declared reference
// decoded well) must give the very picture the whole stream gives, byte for byte. The screen
// moves enough that the encoder codes many I pictures of the top layer and some pictures of the
// middle layer; the clock is the test's, so the stream is the same on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/receive/share_decoders.h"
#include "media/send/send_test_support.h"
#include "media/send/share_encoders.h"
#include "media/send/share_params.h"
#include "platform/clock/clock.h"
#include "tools/testing/hex.h"

namespace Pelam {
namespace as_unit_loss {
namespace {

constexpr uint32_t kW = 320, kH = 192;

struct Unit {
  std::vector<uint8_t> bytes;
  ShareUnitRecord record;
};

ASFrameInfo InfoOf(const Unit& u) {
  ASFrameInfo f;
  f.data = u.bytes.data();
  f.length = uint32_t(u.bytes.size());
  f.referenceFlag = u.record.ref_flag_b;
  f.kind = u.record.frame_kind;
  f.layer = u.record.temporal_layer;
  f.frameNumber = u.record.frame_index;
  f.refFrameNumber = u.record.reference_index;
  f.keyRefNumber = u.record.last_key_index;
  return f;
}

// The units of `pictures` pictures at 25 per second, the three temporal layers switched on as
// the AS send channel does.
std::vector<Unit> EncodeClip(uint32_t pictures) {
  plat::clock::fake_clock clock;
  std::vector<Unit> units;
  CASEncoder encoder;
  EXPECT_TRUE(encoder.Init(0, nullptr));
  ASEncodeParams params;
  const uint8_t switches[3] = {1, 1, 1};
  params.SetLayerSwitches(3, switches);
  params.SetSource(2, kW, kH, 25.0f);
  ShareParamSet set;
  EXPECT_TRUE(params.Build(&set));
  encoder.SetParams(set);
  std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
  std::mt19937 noise(7);
  const SharePicture picture{2, kW, kH, 0};
  const PelamRect all{0, 0, int32_t(kW), int32_t(kH)};
  for (uint32_t n = 0; n < pictures; ++n) {
    sendtest::PaintMovingScreen(&pixels, kW, kH, n, &noise);
    uint32_t count = 0;
    const uint8_t* data[kEncMaxLayers] = {};
    uint32_t lengths[kEncMaxLayers] = {};
    ShareUnitRecord records[kEncMaxLayers];
    EXPECT_TRUE(encoder.Encode(n + 1, pixels.data(), picture, all, &all, 1, &count, data, lengths, records)) << n;
    for (uint32_t i = 0; i < count; ++i) units.push_back({{data[i], data[i] + lengths[i]}, records[i]});
    clock.advance_ms(40);
  }
  encoder.Uninit();
  return units;
}

// Each unit's picture checksum, "" where the decoder gave none (refused, or left out).
std::vector<std::string> Decode(const std::vector<Unit>& units, size_t left_out) {
  std::vector<std::string> pictures(units.size());
  CASDecoder decoder;
  EXPECT_TRUE(decoder.Init(0, false, nullptr));
  for (size_t i = 0; i < units.size(); ++i) {
    if (i == left_out) continue;
    CDSDecoder::Picture p;
    bool waiting = false;
    if (decoder.Decode(InfoOf(units[i]), &p, &waiting)) pictures[i] = tqn::test::md5_hex(p.data, p.length);
  }
  decoder.Uninit();
  return pictures;
}

TEST(ASUnitLossTest, UnitsPassedAfterALostUnitDecodeToTheEncodersPictures) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  const std::vector<Unit> units = EncodeClip(60);
  ASSERT_EQ(units.size(), 60u);
  // The stream holds what the losses are about: I pictures of the top layer (the layer's own
  // key pictures, which later pictures predict from) and pictures of the middle layer that top
  // layer pictures follow.
  int top_i = 0, middle = 0;
  for (size_t i = 1; i < units.size(); ++i) {
    top_i += units[i].record.temporal_layer == 2 && units[i].record.frame_kind == 1 ? 1 : 0;
    middle += units[i].record.temporal_layer == 1 && i + 1 < units.size() &&
                      units[i + 1].record.temporal_layer == 2
                  ? 1
                  : 0;
  }
  EXPECT_GE(top_i, 5);
  EXPECT_GE(middle, 2);

  const std::vector<std::string> whole = Decode(units, units.size());
  for (size_t i = 0; i < units.size(); ++i) ASSERT_FALSE(whole[i].empty()) << "unit " << i << " of the whole stream";
  size_t passed = 0;
  for (size_t k = 1; k < units.size(); ++k) {
    const std::vector<std::string> got = Decode(units, k);
    for (size_t i = k + 1; i < units.size(); ++i) {
      if (got[i].empty()) continue;
      ++passed;
      EXPECT_EQ(got[i], whole[i]) << "without frame " << units[k].record.frame_index << " (layer "
                                  << int(units[k].record.temporal_layer) << ", kind "
                                  << int(units[k].record.frame_kind) << "), frame " << units[i].record.frame_index
                                  << " (layer " << int(units[i].record.temporal_layer) << ", declared reference "
                                  << units[i].record.reference_index << ") decodes to another picture";
    }
  }
  // Losses do not stop the stream: most later units still pass.
  EXPECT_GT(passed, units.size() * units.size() / 4);
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace as_unit_loss
}  // namespace Pelam

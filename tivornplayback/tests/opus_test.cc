// The NetEQ mode with the built-in Opus codec, against packets made by opusenc and the
// reference decode of opusdec; and the SILK registration that decodes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"
#include "tivornplayback/codec_adapters.h"
#include "tivornplayback/engine.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace webrtc {
namespace {

// The packets of an Ogg stream (a packet ends at a lacing value below 255).
std::vector<std::vector<uint8_t>> ogg_packets(const std::vector<uint8_t>& f) {
  std::vector<std::vector<uint8_t>> out;
  // Kept outside the page loop, so a packet whose lacing runs on into the next page is joined
  // there. A packet still open when the pages end is dropped.
  std::vector<uint8_t> cur;
  size_t pos = 0;
  // A page header is 27 bytes with the segment count in its last byte; the lacing values and then
  // the data follow.
  while (pos + 27 <= f.size() && std::memcmp(&f[pos], "OggS", 4) == 0) {
    const size_t nseg = f[pos + 26];
    if (pos + 27 + nseg > f.size()) break;
    const uint8_t* lace = &f[pos + 27];
    size_t data = pos + 27 + nseg;
    for (size_t i = 0; i < nseg; ++i) {
      if (data + lace[i] > f.size()) return out;
      cur.insert(cur.end(), f.begin() + long(data), f.begin() + long(data + lace[i]));
      data += lace[i];
      // A 600-byte packet is laced 255, 255, 90; one of 510 bytes needs a closing 0, which adds no
      // data but ends it here.
      if (lace[i] < 255) {
        out.push_back(std::move(cur));
        // A moved-from vector has an unspecified value, so it is emptied before the next packet.
        cur.clear();
      }
    }
    pos = data;
  }
  return out;
}

std::vector<int16_t> wav_samples(const std::vector<uint8_t>& w) {
  // Finds the "data" chunk.
  size_t pos = 12;
  while (pos + 8 <= w.size()) {
    // The size is little-endian. The top byte is widened to unsigned first, as shifting a promoted
    // int by 24 could reach the sign bit.
    uint32_t len = w[pos + 4] | w[pos + 5] << 8 | w[pos + 6] << 16 | uint32_t(w[pos + 7]) << 24;
    if (std::memcmp(&w[pos], "data", 4) == 0) {
      // Clamps a declared size that runs past the end of the file, which keeps the copy below
      // inside w.
      len = uint32_t(std::min<size_t>(len, w.size() - pos - 8));
      std::vector<int16_t> s(len / 2);
      std::memcpy(s.data(), &w[pos + 8], s.size() * 2);
      return s;
    }
    pos += 8 + len;
  }
  return {};
}

// The SNR (dB) of out against ref at the best offset of out in 0..max_shift.
double best_snr(const std::vector<int16_t>& out, const std::vector<int16_t>& ref, size_t max_shift,
                size_t length) {
  // Also the result when out holds fewer than length samples, so output that is too short fails
  // the caller's threshold.
  double best = -100;
  for (size_t shift = 0; shift <= max_shift && shift + length <= out.size(); ++shift) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < length && i < ref.size(); ++i) {
      const double r = ref[i], e = double(out[shift + i]) - r;
      sig += r * r;
      err += e * e;
    }
    // The floor on err avoids a division by zero on an exact match. 40 dB means error energy of
    // 1/10000 of the signal's.
    best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-9)));
  }
  return best;
}

class OpusModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the engine exists, so that its output device is the scripted one.
    plat::audio::set_test_device_factory([this](plat::audio::device_kind) {
      plat::audio::test_device_t::script_t s;
      s.rate = 48000;
      s.channels = 1;
      auto d = std::make_unique<plat::audio::test_device_t>(s);
      dev = d.get();
      return d;
    });
    ISimpleTivornPlayback* e = nullptr;
    CreateTivornPlayback(&e);
    // The concrete type is needed for neteq(), which the interface does not offer.
    engine = static_cast<CTivornPlayback*>(e);
    ASSERT_EQ(engine->Init(nullptr, false), 0);
    ASSERT_EQ(engine->SetMode(1), 0);
    ASSERT_EQ(engine->StartPlayout(), 0);
  }
  void TearDown() override {
    DestroyTivornPlayback(engine);
    plat::audio::set_test_device_factory(nullptr);
  }
  static void make_stream(const std::string& opus, const std::string& ref) {
    const std::string wav = tqn::test::tmp_path("tone.wav");
    ASSERT_EQ(tqn::test::sh(std::string(SOX_PATH) + " -n -r 48000 -c 1 -b 16 " + wav + " synth 1 sine 440 vol 0.5"), 0);
    ASSERT_EQ(tqn::test::sh(std::string(OPUSENC_PATH) + " --quiet --bitrate 64 --expect-loss 10 " + wav + " " + opus), 0);
    ASSERT_EQ(tqn::test::sh(std::string(OPUSDEC_PATH) + " --quiet --rate 48000 --no-dither " + opus + " " + ref), 0);
  }
  // Not owned: the factory gives the device away and keeps this pointer for pumping and reading
  // back.
  plat::audio::test_device_t* dev = nullptr;
  CTivornPlayback* engine = nullptr;
};

TEST_F(OpusModeTest, MatchesTheReferenceDecode) {
  const std::string opus = tqn::test::tmp_path("tone.opus"), ref_path = tqn::test::tmp_path("ref.wav");
  make_stream(opus, ref_path);
  auto packets = ogg_packets(tqn::test::read_bytes(opus));
  ASSERT_GT(packets.size(), 40u);
  packets.erase(packets.begin(), packets.begin() + 2);  // the head and the tags
  // Timestamp 0 is refused, which is why the timestamps below start at 1 and run 1, 21, 41.
  EXPECT_EQ(engine->InsertPacket(1, 0, 113, packets[0].data(), unsigned(packets[0].size()), 0), -1);
  for (size_t i = 0; i < packets.size(); ++i)
    ASSERT_EQ(engine->InsertPacket(int(i), int64_t(1 + 20 * i), 113, packets[i].data(), unsigned(packets[i].size()), 0), 0);
  dev->pump(packets.size() * 2 + 20);
  const auto out = dev->played();
  const auto ref = wav_samples(tqn::test::read_bytes(ref_path));
  // More than the 40000 samples compared below, so best_snr never stops early at the end of ref.
  ASSERT_GT(ref.size(), 40000u);
  // opusdec removed the pre-skip; the engine did not: alignment finds it.
  EXPECT_GT(best_snr(out, ref, 2000, 40000), 40.0);
  EXPECT_EQ(engine->neteq()->concealed(), 0u);
  uint64_t t = 0;
  ASSERT_EQ(engine->GetPlayoutTimestamp64(&t), 0);
  // With 50 packets the last timestamp is 1 + 20 * 49 = 981, so the clock must have come close to
  // the end of the stream.
  EXPECT_GT(t, 900u);
}

TEST_F(OpusModeTest, DroppedPacketsAreConcealed) {
  const std::string opus = tqn::test::tmp_path("tone2.opus"), ref_path = tqn::test::tmp_path("ref2.wav");
  make_stream(opus, ref_path);
  auto packets = ogg_packets(tqn::test::read_bytes(opus));
  packets.erase(packets.begin(), packets.begin() + 2);
  size_t kept = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Drops 3, 10, 17 and so on: single losses with six packets between them. Sequence and
    // timestamp still follow i, so the engine sees each gap.
    if (i % 7 == 3) continue;
    ++kept;
    ASSERT_EQ(engine->InsertPacket(int(i), int64_t(1 + 20 * i), 113, packets[i].data(), unsigned(packets[i].size()), 0), 0);
  }
  dev->pump(packets.size() * 2 + 20);
  // With 50 packets 7 are dropped, and the integer division asks for at least 3 concealments.
  EXPECT_GE(engine->neteq()->concealed(), (packets.size() - kept) / 2);
  const auto out = dev->played();
  // The tone goes on through the gaps: no run of silence longer than a frame once playing.
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  size_t longest = 0, run = 0;
  // 30000 samples are 625 ms at 48 kHz, which keeps the silence after the one-second tone out of
  // the count.
  for (size_t i = start; i < start + 30000 && i < out.size(); ++i) {
    run = out[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 960u);
}

TEST(OpusAdapter, ConcealSizesAndErrors) {
  void* ctx = opus_adapter_create();
  ASSERT_TRUE(ctx);
  std::vector<int16_t> out(5760 * 2);
  // Seven frames of 960 would be 6720 samples; the result is capped at 5760, which is 120 ms at 48
  // kHz.
  EXPECT_EQ(opus_conceal(ctx, out.data(), 7), 5760);
  EXPECT_EQ(opus_conceal(ctx, out.data(), 0), -1);
  EXPECT_EQ(opus_conceal(ctx, out.data(), 1), 960);
  EXPECT_EQ(opus_decode(ctx, nullptr, 0, out.data(), 0), -1);
  EXPECT_EQ(opus_reset(ctx), 0);
  int rate = 0, ch = 0;
  EXPECT_EQ(opus_get_info(ctx, &rate, &ch), 0);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(ch, 1);
  const uint8_t bad[] = {0xff, 0xff, 0xff};
  int16_t speech = 0;
  EXPECT_LT(opus_decode_with_type(ctx, bad, 3, out.data(), &speech), 0);
  // The speech type is written even when decoding fails.
  EXPECT_EQ(speech, 1);
  opus_adapter_free(ctx);
}

TEST(SilkAdapter, RegisteredButNotSupported) {
  void* ctx = nullptr;
  ASSERT_EQ(silk_adapter_create(&ctx), 0);
  std::vector<uint8_t> big(2000, 1);
  int16_t out[960];
  int16_t speech = 0;
  // An oversized or null payload gives 0, while the 100-byte payload below gives -1; callers can
  // tell the two apart.
  EXPECT_EQ(silk_decode_with_type(ctx, big.data(), 2000, out, &speech), 0);
  EXPECT_EQ(silk_decode_with_type(ctx, nullptr, 10, out, &speech), 0);
  EXPECT_EQ(silk_decode_with_type(ctx, big.data(), 100, out, &speech), -1);
  EXPECT_EQ(silk_decode(ctx, big.data(), 100, out, 960), -1);
  EXPECT_EQ(silk_conceal(ctx, out, 2), -1);
  EXPECT_EQ(silk_conceal(nullptr, out, 2), -1);
  EXPECT_EQ(silk_decode_with_type(nullptr, big.data(), 100, out, &speech), -1);
  EXPECT_EQ(silk_reset(ctx), 0);
  EXPECT_EQ(silk_reset(nullptr), -1);
  silk_adapter_free(ctx);
}

TEST_F(OpusModeTest, SilkPacketsPlaySilence) {
  std::vector<uint8_t> p(100, 0x55);
  // Insertion succeeds although the codec for 112 decodes nothing; the effect shows only in what
  // is played.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(engine->InsertPacket(i, 1 + 20 * i, 112, p.data(), 100, 0), 0);
  dev->pump(60);
  for (int16_t s : dev->played()) ASSERT_EQ(s, 0);
}

}  // namespace
}  // namespace webrtc

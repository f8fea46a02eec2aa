// The player's audio output end to end in one process: Apple Lossless frames of a 1 kHz sine go
// through the direct player, the audio sink and the playout engine to the test device (its
// render thread on the fake clock, or pumped by the test); the result is held against the same sine resampled by ffmpeg.
#include "liveplay/audio_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "liveplay/directplay.h"
#include "liveplay/tests/av_test_support.h"
#include "platform/audio/audio.h"
#include "platform/clock/clock.h"
#include "tivornplayback/engine.h"
#include "tools/testing/alac_escape.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace ns_liveplay;

constexpr int kFrame = tqn::test::kAlacEscapeFrameSamples;
using tqn::test::alac_escape_frame;
int16_t sine_at(long n) { return tqn::test::alac_test_sine_at(n); }


struct tap_t : liveplay_data_it {
  std::vector<int16_t> pcm;
  int chunks = 0;
  bool odd_format = false;
  void on_sound_chunk(const liveplay_sound_chunk_t& c) override {
    ++chunks;
    if (c.sample_rate != 48000 || c.channels != 2 || c.bits_per_sample != 16) odd_format = true;
    const auto* s = reinterpret_cast<const int16_t*>(c.data);
    pcm.insert(pcm.end(), s, s + c.length / 2);
  }
};

// Records the playout clock the audio output hands to the video side.
struct clock_recorder_t : video_sink_t {
  std::vector<int> synced;
  void sync(int ms) override { synced.push_back(ms); }
};

class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::audio::set_test_device_factory([this](plat::audio::device_kind kind) {
      silent_asked = kind == plat::audio::device_kind::silent;
      plat::audio::test_device_t::script_t script;
      if (clock) {
        script.on_clock = true;
        script.wav_path = liveplay_test::dir() + "/played.wav";
      }
      auto d = std::make_unique<plat::audio::test_device_t>(script);
      dev = d.get();
      return d;
    });
  }
  void TearDown() override {
    dp.reset();
    plat::audio::set_test_device_factory(nullptr);
    clock.reset();
  }
  // The device's render thread on the fake clock: chunks 10-ms steps, each waited for.
  void run_clock(size_t chunks) {
    const size_t from = dev->chunks();
    for (size_t i = 1; i <= chunks; ++i) {
      clock->advance_ms(10);
      ASSERT_TRUE(tqn::test::wait_until([&] { return dev->chunks() == from + i; }));
    }
  }
  void start() {
    dp = std::make_unique<directplay_t>();
    liveplay_init_t r{};
    r.mode = 1;
    r.channels = 2;
    r.sample_rate = 44100;
    r.pcm_tap = &tap;
    const int32_t alac[11] = {352, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
    std::copy(alac, alac + 11, r.audio_params);
    ASSERT_EQ(dp->init(&r), 0);
  }
  int play(int index, int sequence) {
    std::vector<uint8_t> frame = alac_escape_frame(long(index) * kFrame);
    liveplay_packet_info_t info;
    info.sequence = sequence;
    info.timestamp = 1 + int64_t(index) * kFrame * 1000 / 44100;
    data_t d;
    d.kind = liveplay_kind::alac;
    d.info = &info;
    d.info_size = 24;
    d.data = frame.data();
    d.size = int32_t(frame.size());
    return dp->play(&d);
  }
  webrtc::CTivornPlayback* engine() { return static_cast<webrtc::CTivornPlayback*>(dp->audio_sink()->engine()); }

  // The SNR of the played left channel against ffmpeg's 48-kHz version of the first n frames.
  double snr(const std::vector<int16_t>& played, int frames) {
    std::vector<int16_t> src;
    for (long i = 0; i < long(frames) * kFrame; ++i) {
      src.push_back(sine_at(i));
      src.push_back(sine_at(i));
    }
    const std::string in = liveplay_test::dir() + "/sine.raw", out = liveplay_test::dir() + "/sine48.raw";
    EXPECT_TRUE(tqn::test::write_file(in, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(src.data()),
                                                               reinterpret_cast<uint8_t*>(src.data() + src.size()))));
    EXPECT_TRUE(liveplay_test::ffmpeg({"-f", "s16le", "-ar", "44100", "-ac", "2", "-i", in, "-ar", "48000",
                                       "-f", "s16le", out}));
    auto bytes = tqn::test::read_bytes(out);
    std::vector<int16_t> ref(bytes.size() / 2);
    std::memcpy(ref.data(), bytes.data(), ref.size() * 2);
    size_t start = 0;
    while (start < played.size() && played[start] == 0) ++start;
    const size_t len = 48000;  // one second of frames, well inside the tone
    const size_t from = start / 2 > 100 ? start / 2 - 100 : 0;
    double best = -100;
    for (size_t shift = from; shift < from + 600; ++shift) {
      if ((shift + len) * 2 > played.size() || (len + 1000) * 2 > ref.size()) break;
      double sig = 0, err = 0;
      for (size_t i = 0; i < len; ++i) {
        const double r = ref[2 * (i + 1000)], e = played[2 * (shift + i + 1000)] - r;
        sig += r * r;
        err += e * e;
      }
      best = std::max(best, 10 * std::log10(sig / std::max(err, 1e-9)));
    }
    return best;
  }

  // Set before start(): the device runs on this clock and writes a WAV file.
  std::unique_ptr<plat::clock::fake_clock> clock;
  plat::audio::test_device_t* dev = nullptr;
  bool silent_asked = false;
  tap_t tap;
  std::unique_ptr<directplay_t> dp;
};

TEST_F(AudioOutput, SinePlaysThroughTheEngine) {
  clock = std::make_unique<plat::clock::fake_clock>();
  start();
  EXPECT_TRUE(silent_asked) << "a PCM consumer makes the engine use the silent device";
  const int n = 400, first_seq = 65300;  // the sequence wraps while the buffer is full
  liveplay_packet_info_t s;
  s.sequence = first_seq - 1;
  dp->set(9, &s);
  clock_recorder_t video;
  dp->audio_sink()->set_video(&video);
  for (int i = 0; i < n; ++i) ASSERT_EQ(play(i, uint16_t(first_seq + i)), 0);
  int device = 1;
  dp->set(11, &device);
  run_clock(2 * n * kFrame * 100 / 44100 + 200);
  dp->audio_sink()->set_video(nullptr);
  // The clock reached the video side in milliseconds of the packets' time stamps.
  ASSERT_FALSE(video.synced.empty());
  const int last_ts = 1 + (n - 1) * kFrame * 1000 / 44100;
  EXPECT_LE(*std::max_element(video.synced.begin(), video.synced.end()), last_ts + 10);
  EXPECT_GE(*std::max_element(video.synced.begin(), video.synced.end()), last_ts - 200);
  EXPECT_TRUE(std::is_sorted(video.synced.begin(), video.synced.end()));
  EXPECT_FALSE(tap.odd_format);
  EXPECT_EQ(tap.pcm, dev->played()) << "every played chunk reached the consumer";
  EXPECT_GT(snr(tap.pcm, n), 40.0);
  EXPECT_EQ(engine()->packet_buffer().discard_count(), 0u);
  EXPECT_EQ(engine()->depth().min_level, 132);
  EXPECT_EQ(engine()->depth().max_level, 200);
  dp.reset();  // the device's WAV file is complete once the engine let it go
  const std::vector<uint8_t> wav = tqn::test::read_bytes(liveplay_test::dir() + "/played.wav");
  ASSERT_EQ(wav.size(), 44 + tap.pcm.size() * 2);
  EXPECT_EQ(std::memcmp(wav.data() + 44, tap.pcm.data(), tap.pcm.size() * 2), 0);
}

TEST_F(AudioOutput, ReorderedDuplicatedAndLatePackets) {
  start();
  const int n = 400, first_seq = 65300;
  liveplay_packet_info_t s;
  s.sequence = first_seq - 1;
  dp->set(9, &s);
  // Pairs swapped, every tenth packet twice.
  for (int i = 0; i + 1 < 300; i += 2) {
    ASSERT_EQ(play(i + 1, uint16_t(first_seq + i + 1)), 0);
    ASSERT_EQ(play(i, uint16_t(first_seq + i)), 0);
    if (i % 10 == 0) {
      ASSERT_EQ(play(i, uint16_t(first_seq + i)), 0);
    }
  }
  dev->pump(150);  // about 180 packets played: the earliest ones are past
  // Late copies of packets already played.
  for (int i : {10, 20, 30}) ASSERT_EQ(play(i, uint16_t(first_seq + i)), 0);
  for (int i = 300; i < n; ++i) ASSERT_EQ(play(i, uint16_t(first_seq + i)), 0);
  dev->pump(2 * n * kFrame * 100 / 44100 + 200);
  EXPECT_EQ(engine()->packet_buffer().discard_count(), 3u);
  EXPECT_GT(snr(tap.pcm, n), 40.0) << "the rest played in sequence order";
}

TEST_F(AudioOutput, QueueLimitsAndFlush) {
  start();
  audio_direct_sink_t* sink = dp->audio_sink();
  std::vector<uint8_t> bytes(16, 1);
  AVPacket* p = av_packet_alloc();
  p->data = bytes.data();
  p->size = 16;
  data_t rec;
  rec.data = p;
  int accepted = 0, refused = 0;
  for (int i = 0; i < 16384; ++i) {
    int r = sink->receive(&rec);
    if (r == 0) ++accepted;
    else if (r == liveplay_rc::invalid_count) ++refused;
  }
  EXPECT_EQ(accepted, 16383);
  EXPECT_EQ(refused, 1);
  data_t empty;
  EXPECT_EQ(sink->receive(&empty), liveplay_rc::missing_argument);
  sink->flush();  // frees every queued copy (the leak check sees it)
  EXPECT_EQ(sink->on_lack_of_data(), liveplay_rc::missing_argument) << "no decoder attached yet";
  p->data = nullptr;
  p->size = 0;
  av_packet_free(&p);
}

TEST_F(AudioOutput, EmptyQueueReportsLack) {
  start();
  ASSERT_EQ(play(0, 1), 0);  // attaches the decoder
  audio_direct_sink_t* sink = dp->audio_sink();
  dev->pump(1);  // the engine takes the one packet
  EXPECT_FALSE(sink->is_lacking());
  dev->pump(1);  // and asks again
  EXPECT_TRUE(sink->is_lacking());
  EXPECT_EQ(sink->on_lack_of_data(), liveplay_rc::invalid_count);
  EXPECT_EQ(sink->set_device(0), -1) << "the silent device refuses selection";
}

}  // namespace

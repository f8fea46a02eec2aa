/*
 * Tests the audio devices by attaching a buffer that hands out the ramp 1, 2, 3 and so on, so a
 * lost, repeated or scaled chunk shows up as a wrong sample value. The scripted device is driven
 * by direct pumps or by a fake clock, the silent and system devices by threads of their own. Where
 * a test plays sound, the buffer is attached before init, and output files are read after
 * terminate.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/clock/clock.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

using namespace plat::audio;

// A playout buffer that counts its pulls and hands out a ramp, one value per frame.
class ramp_buffer_t : public audio_buffer_it {
 public:
  int32_t set_playout_sample_rate(uint32_t hz) override {
    rate = hz;
    return 0;
  }
  int32_t set_playout_channels(uint8_t c) override {
    channels = c;
    return 0;
  }
  // Stores the size that get_playout_data then fills, so the pull has to come first. A refused
  // pull still counts in requests but leaves the ramp where it was.
  int32_t request_playout_data(uint32_t frames) override {
    requested = frames;
    ++requests;
    return refuse ? -1 : int32_t(frames);
  }
  // Writes one value to all channels of a frame and moves the ramp on by frames, not samples: two
  // stereo pulls of 480 frames give 1 to 480, then 481 to 960.
  int32_t get_playout_data(void* dst) override {
    auto* out = static_cast<int16_t*>(dst);
    for (uint32_t f = 0; f < requested; ++f)
      for (uint32_t c = 0; c < channels; ++c) *out++ = int16_t(next + f);
    next += int16_t(requested);
    return int32_t(requested);
  }
  // Atomic because a render thread writes them while the test thread polls them.
  std::atomic<uint32_t> rate{0}, channels{0}, requested{0};
  std::atomic<int> requests{0};
  int16_t next = 1;
  bool refuse = false;
};

TEST(PlatAudio, TestDevicePullsTenMillisecondsAndWritesWav) {
  test_device_t::script_t s;
  s.rate = 16000;
  s.channels = 1;
  s.wav_path = tqn::test::tmp_path("out.wav");
  auto dev = std::make_unique<test_device_t>(s);
  ramp_buffer_t buf;
  dev->attach_audio_buffer(&buf);
  EXPECT_EQ(buf.rate, 16000u);
  EXPECT_EQ(buf.channels, 1u);
  ASSERT_EQ(dev->init(), 0);
  // 10 ms at 16000 Hz is 160 frames, so three chunks make 480.
  EXPECT_EQ(dev->pump(3), 480u);
  EXPECT_EQ(buf.requested, 160u);
  ASSERT_EQ(dev->set_speaker_volume(128), 0);
  buf.refuse = true;
  dev->pump(1);  // refused: silence
  buf.refuse = false;
  dev->pump(1);
  auto p = dev->played();
  // Three chunks at full volume, one silent and one scaled: 5 * 160 samples.
  ASSERT_EQ(p.size(), 800u);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[479], 480);
  EXPECT_EQ(p[480], 0);
  // The refused pull did not advance the ramp, so this chunk starts at 481, and 481 * 128 / 255 is
  // 241 in integer arithmetic.
  EXPECT_EQ(p[640], 481 * 128 / 255);  // software volume
  dev->terminate();
  auto bytes = tqn::test::read_bytes(s.wav_path);
  ASSERT_EQ(bytes.size(), 44u + 1600u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  // The data length is little-endian: 800 samples of two bytes are 1600, stored as 0x40 0x06.
  EXPECT_EQ(bytes[40] | bytes[41] << 8, 1600);
  EXPECT_EQ(bytes[44] | bytes[45] << 8, 1);
}

// With on_clock the device's own render thread pulls one chunk per 10 ms of the fake clock:
// nothing while the clock stands, a jump is caught up chunk by chunk, nothing after the stop.
TEST(PlatAudio, TestDeviceOnTheFakeClockPullsPerTenMilliseconds) {
  plat::clock::fake_clock clock;
  test_device_t::script_t s;
  s.rate = 8000;
  s.channels = 1;
  s.on_clock = true;
  s.wav_path = tqn::test::tmp_path("clocked.wav");
  auto dev = std::make_unique<test_device_t>(s);
  ramp_buffer_t buf;
  dev->attach_audio_buffer(&buf);
  ASSERT_EQ(dev->init(), 0);
  ASSERT_EQ(dev->start_playout(), 0);
  clock.advance_ms(9);
  EXPECT_EQ(dev->chunks(), 0u);
  clock.advance_ms(1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return dev->chunks() == 1; }));
  clock.advance_ms(35);  // 45 ms in all: three more chunks, the fourth due at 50 ms
  ASSERT_TRUE(tqn::test::wait_until([&] { return dev->chunks() == 4; }));
  clock.advance_ms(4);
  EXPECT_EQ(dev->chunks(), 4u);
  ASSERT_EQ(dev->stop_playout(), 0);
  clock.advance_ms(100);
  EXPECT_EQ(dev->chunks(), 4u);
  EXPECT_EQ(buf.requests, 4);
  // Playing again starts a new schedule from the clock's present.
  ASSERT_EQ(dev->start_playout(), 0);
  // The restart is at 149 ms, so these 20 ms bring two chunks, six in all; the 100 ms spent
  // stopped are not caught up.
  clock.advance_ms(20);
  ASSERT_TRUE(tqn::test::wait_until([&] { return dev->chunks() == 6; }));
  dev->terminate();
  const auto p = dev->played();
  ASSERT_EQ(p.size(), 6u * 80);
  // An unbroken ramp from 1 to 480 over both runs shows that no chunk was lost or pulled twice
  // around the stop.
  for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(p[i], int16_t(i + 1)) << i;
  EXPECT_EQ(tqn::test::read_bytes(s.wav_path).size(), 44u + 6 * 160);
}

TEST(PlatAudio, VolumeAboveMaximumIsRefused) {
  test_device_t dev({});
  uint32_t v = 0;
  EXPECT_EQ(dev.set_speaker_volume(256), -1);
  ASSERT_EQ(dev.max_speaker_volume(&v), 0);
  EXPECT_EQ(v, 255u);
}

TEST(PlatAudio, SilentDevicePullsOnItsOwnThread) {
  auto dev = create_device(device_kind::silent);
  ASSERT_TRUE(dev);
  ramp_buffer_t buf;
  dev->attach_audio_buffer(&buf);
  EXPECT_EQ(buf.rate, 48000u);
  EXPECT_EQ(buf.channels, 2u);
  ASSERT_EQ(dev->init(), 0);
  ASSERT_EQ(dev->start_playout(), 0);
  EXPECT_TRUE(dev->playing());
  EXPECT_TRUE(tqn::test::wait_until([&] { return buf.requests >= 4; }));
  EXPECT_EQ(buf.requested, 480u);
  ASSERT_EQ(dev->stop_playout(), 0);
  EXPECT_FALSE(dev->playing());
  int n = buf.requests;
  EXPECT_EQ(buf.requests, n);
}

TEST(PlatAudio, FactoryHookAnswersCreate) {
  set_test_device_factory([](device_kind) { return std::make_unique<test_device_t>(test_device_t::script_t{}); });
  auto dev = create_device(device_kind::system);
  // Taken out before the first assertion, because a failed ASSERT leaves the test at once and the
  // hook would stay in place for later tests.
  set_test_device_factory(nullptr);
  ASSERT_TRUE(dev);
  EXPECT_NE(dynamic_cast<test_device_t*>(dev.get()), nullptr);
}

// SDL's disk driver stands for a sound card: it writes the raw samples to a file.
TEST(PlatAudio, SystemDeviceOverSdlDiskDriver) {
  std::string raw = tqn::test::tmp_path("sdl.raw");
  // The variables must be set before the device starts SDL's audio, which is when SDL picks its
  // driver.
  tqn::test::env_pin drv("SDL_AUDIODRIVER", "disk");
  tqn::test::env_pin file("SDL_DISKAUDIOFILE", raw.c_str());
  tqn::test::env_pin delay("SDL_DISKAUDIODELAY", "1");
  auto dev = create_device(device_kind::system);
  ASSERT_TRUE(dev);
  ramp_buffer_t buf;
  dev->attach_audio_buffer(&buf);
  ASSERT_EQ(dev->init(), 0);
  EXPECT_GE(dev->playout_devices(), 0);
  ASSERT_EQ(dev->init_playout(), 0);
  EXPECT_GT(buf.rate, 0u);
  ASSERT_EQ(dev->start_playout(), 0);
  EXPECT_TRUE(tqn::test::wait_until([&] { return buf.requests >= 10; }));
  dev->stop_playout();
  dev->terminate();
  auto bytes = tqn::test::read_bytes(raw);
  // SDL may write silence before the first pull; then the ramp follows in whole frames.
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  size_t at = 0;
  while (at < s.size() && s[at] == 0) ++at;
  // The loop below indexes without a bounds check, so 200 whole frames must be there first.
  ASSERT_LT(at + 200 * buf.channels, s.size());
  for (int16_t v = 1; v <= 200; ++v)
    for (uint32_t c = 0; c < buf.channels; ++c) ASSERT_EQ(s[at++], v);
}

// A missing output shows at init, not at creation: the factory still hands out a device.
TEST(PlatAudio, SystemDeviceWithoutOutputFailsInit) {
  tqn::test::env_pin drv("SDL_AUDIODRIVER", "no-such-driver");
  auto dev = create_device(device_kind::system);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->init(), -1);
}

}  // namespace

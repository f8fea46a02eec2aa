#include "tivornplayback/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <vector>

#include "platform/audio/audio.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace webrtc {
namespace {

using plat::audio::device_kind;
using plat::audio::test_device_t;

// A codec whose payload is its PCM.
int pcm_decode(void*, const uint8_t* payload, int16_t length, int16_t* out, int capacity) {
  const int n = std::min(int(length) / 2, capacity);
  std::memcpy(out, payload, size_t(n) * 2);
  return n;
}
int pcm_reset(void* ctx) {
  if (ctx) ++*static_cast<int*>(ctx);
  return 0;
}
tivorn_codec_t pcm_codec(int pt, int rate, int channels, int* resets = nullptr) {
  return {pcm_decode, nullptr, nullptr, pcm_reset, nullptr, resets, rate, channels, pt};
}

// A sink that feeds queued packets to the engine when asked, as the player's audio output does.
struct feeder_t : IDataSink {
  struct packet_t {
    int seq;
    int64_t ts;
    int extra;
    std::vector<uint8_t> payload;
  };
  ISimpleTivornPlayback* engine = nullptr;
  std::deque<packet_t> queue;
  std::map<int, int> discarded;  // tag (first two payload bytes) -> times
  int rendered = 0;
  int on_lack_of_data() override {
    if (queue.empty()) return -26;
    packet_t p = std::move(queue.front());
    queue.pop_front();
    int r = engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), p.extra);
    return r < 0 ? -431 - r : r;
  }
  int on_discard_data(const void* record) override {
    const auto* b = static_cast<const uint8_t*>(record);
    ++discarded[b[0] | b[1] << 8];
    return 0;
  }
  int reserved(void*) override { return 0; }
  int on_rendering_data(int, int, int, const void*, int) override {
    ++rendered;
    // On the device's thread, after every chunk: the playout clock as it stands then, so a test
    // whose device plays faster than real time sees every value, not just those it polls.
    if (track_clock) {
      uint64_t t = 0;
      if (engine->GetPlayoutTimestamp64(&t) == 0 && int64_t(t) > latest_clock.load()) latest_clock = int64_t(t);
    }
    return 0;
  }
  bool track_clock = false;
  std::atomic<int64_t> latest_clock{-1};
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::audio::set_test_device_factory([this](device_kind kind) -> std::unique_ptr<plat::audio::device_t> {
      last_kind = kind;
      if (no_device) return nullptr;
      auto d = std::make_unique<test_device_t>(script);
      dev = d.get();
      return d;
    });
  }
  void TearDown() override {
    if (engine) DestroyTivornPlayback(engine);
    plat::audio::set_test_device_factory(nullptr);
  }
  CTivornPlayback* make(IDataSink* sink = nullptr, bool silent = false) {
    ISimpleTivornPlayback* e = nullptr;
    CreateTivornPlayback(&e);
    engine = static_cast<CTivornPlayback*>(e);
    EXPECT_EQ(engine->Init(sink, silent), 0);
    return engine;
  }
  test_device_t::script_t script;
  test_device_t* dev = nullptr;
  device_kind last_kind = device_kind::system;
  bool no_device = false;
  feeder_t feeder;  // outlives the engine, which hands back what it holds when destroyed
  CTivornPlayback* engine = nullptr;
};

TEST_F(EngineTest, InitWithoutAnOutputFails) {
  ISimpleTivornPlayback* e = nullptr;
  CreateTivornPlayback(&e);
  ASSERT_TRUE(e);
  script.fail_init = true;
  EXPECT_EQ(e->Init(nullptr, false), -1);
  no_device = true;
  EXPECT_EQ(e->Init(nullptr, false), -1);
  EXPECT_EQ(e->StartPlayout(), -1);  // not initialised
  EXPECT_EQ(e->Reset(), -1);
  DestroyTivornPlayback(e);
  EXPECT_EQ(CreateTivornPlayback(nullptr), 0);
  EXPECT_EQ(DestroyTivornPlayback(nullptr), 0);
}

TEST_F(EngineTest, VolumeAndDeviceSelection) {
  make();
  EXPECT_EQ(last_kind, device_kind::system);
  int v = 0;
  EXPECT_EQ(engine->SetVolume(256), -1);
  EXPECT_EQ(engine->SetVolume(-1), -1);
  EXPECT_EQ(engine->SetVolume(128), 0);
  EXPECT_EQ(engine->GetVolume(&v), 0);
  EXPECT_EQ(v, 128);
  EXPECT_EQ(engine->SetPlayoutDevice(-3), -1);
  EXPECT_EQ(engine->SetPlayoutDevice(-1), 0);
  EXPECT_EQ(dev->selected(), -1);
  EXPECT_EQ(engine->SetPlayoutDevice(-2), 0);
  EXPECT_EQ(dev->selected(), -2);
}

TEST_F(EngineTest, SilentDeviceRefusesSelection) {
  make(nullptr, true);
  EXPECT_EQ(last_kind, device_kind::silent);
  for (int i : {-2, -1, 0, 3}) EXPECT_EQ(engine->SetPlayoutDevice(i), -1) << i;
}

TEST_F(EngineTest, UsbCodecDevicesFoldIntoOneEntry) {
  script.devices = {{"Speakers", "spk"}, {"USB audio CODEC", "usb-a"}, {"Line (USB audio CODEC)", "usb-b"}, {"HDMI", "hdmi"}};
  make();
  // Table: Speakers, USB (index 1, "usb-a" remembered), HDMI.
  ASSERT_EQ(engine->SetPlayoutDevice(2), 0);
  EXPECT_EQ(dev->selected(), 3);
  // The two USB outputs swap places: the remembered identifier steers the shared entry.
  dev->set_devices({{"Speakers", "spk"}, {"Line (USB audio CODEC)", "usb-b"}, {"USB audio CODEC", "usb-a"}, {"HDMI", "hdmi"}});
  ASSERT_EQ(engine->SetPlayoutDevice(1), 0);
  EXPECT_EQ(dev->selected(), 2);
  ASSERT_EQ(engine->SetPlayoutDevice(7), -1);  // beyond the table and the list
}

TEST_F(EngineTest, DeviceChangeRestartsOnTheDefault) {
  script.devices = {{"A", "a"}, {"B", "b"}};
  make();
  ASSERT_EQ(engine->SetPlayoutDevice(1), 0);
  ASSERT_EQ(engine->StartPlayout(), 0);
  EXPECT_EQ(engine->StartPlayout(), 0);  // already playing
  dev->set_devices({{"A", "a"}});
  dev->notify_change();
  EXPECT_EQ(dev->stops(), 1);
  EXPECT_EQ(dev->starts(), 2);
  EXPECT_EQ(dev->selected(), -2);
  EXPECT_TRUE(dev->playing());
  EXPECT_EQ(engine->StopPlayout(), 0);
  EXPECT_FALSE(dev->playing());
}

TEST_F(EngineTest, SmallOperations) {
  make();
  auto d = engine->depth();
  EXPECT_EQ(d.min_delay, 1000);
  EXPECT_EQ(d.max_delay, 4000);
  engine->SetDelayRange(0, 5000);
  d = engine->depth();
  EXPECT_EQ(d.min_delay, 1000);
  EXPECT_EQ(d.max_delay, 5000);
  engine->SetDelayRange(500, 400);
  d = engine->depth();
  EXPECT_EQ(d.min_delay, 500);
  EXPECT_EQ(d.max_delay, 5000);

  int64_t ms = 0;
  EXPECT_EQ(engine->ToMilliseconds(1000, 48000, 113, &ms), 0);
  EXPECT_EQ(ms, 2000);
  EXPECT_EQ(engine->ToMilliseconds(0, 8000, 111, &ms), 0);
  EXPECT_EQ(ms, 1000);
  EXPECT_EQ(engine->ToMilliseconds(0, 1, 77, &ms), -1);
  tivorn_codec_t c = pcm_codec(77, 44100, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  EXPECT_EQ(engine->RegisterCodec(&c), -1);  // the same entry twice
  EXPECT_EQ(engine->ToMilliseconds(0, 44100, 77, &ms), 0);
  EXPECT_EQ(ms, 1000);

  EXPECT_EQ(engine->SetMode(1), 0);
  EXPECT_EQ(engine->SetMode(1), -1);
  int rate = 0;
  unsigned ch = 0;
  EXPECT_EQ(engine->GetReceiveCodec(113, &rate, &ch), 0);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(ch, 1u);
  EXPECT_EQ(engine->GetReceiveCodec(112, &rate, &ch), 0);
  EXPECT_EQ(rate, 32000);
  EXPECT_EQ(engine->GetReceiveCodec(99, &rate, &ch), -1);
  EXPECT_EQ(engine->DeRegisterCodec(&c), 0);
  EXPECT_EQ(engine->DeRegisterCodec(&c), -1);
  EXPECT_EQ(engine->SetReceiveCodec(77, 8000, 1), -1);
  // A table of six entries is full.
  for (int pt = 1; pt <= 4; ++pt) {
    tivorn_codec_t k = pcm_codec(pt, 8000, 1);
    EXPECT_EQ(engine->RegisterCodec(&k), 0);
  }
  tivorn_codec_t k = pcm_codec(5, 8000, 1);
  EXPECT_EQ(engine->RegisterCodec(&k), -1);
}

TEST_F(EngineTest, ConvertToPcm16) {
  make();
  int16_t out[64];
  auto conv = [&](const void* src, int bytes, int cap, unsigned fmt, int ch) {
    std::fill(std::begin(out), std::end(out), int16_t(0x5555));
    return engine->ConvertToPcm16(src, bytes, out, cap, fmt, ch);
  };
  const uint8_t u8[] = {0, 128, 255};
  EXPECT_EQ(conv(u8, 3, 5, 0, 1), -1);
  ASSERT_EQ(conv(u8, 3, 6, 0, 1), 0);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 32512);
  const int32_t i32[] = {0x123456, -256};
  ASSERT_EQ(conv(i32, 8, 4, 2, 1), 0);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], -1);
  const float f32[] = {1.9f, -2.5f, 1e12f, -1e12f, INFINITY, NAN, 70000.0f};
  ASSERT_EQ(conv(f32, 28, 14, 3, 1), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], -1);  // INT32_MAX, low 16 bits
  EXPECT_EQ(out[3], 0);   // INT32_MIN, low 16 bits
  EXPECT_EQ(out[4], -1);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out[6], int16_t(70000 & 0xffff));
  const double f64[] = {-3.7, std::numeric_limits<double>::quiet_NaN()};
  ASSERT_EQ(conv(f64, 16, 4, 4, 1), 0);
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[1], 0);
  // Planar: two planes of 16-bit samples interleaved into frames.
  const int16_t planes[] = {1, 2, 3, 10, 20, 30};
  ASSERT_EQ(conv(planes, 12, 12, 6, 2), 0);
  const int16_t want[] = {1, 10, 2, 20, 3, 30};
  EXPECT_EQ(std::memcmp(out, want, sizeof(want)), 0);
  EXPECT_EQ(conv(planes, 12, 12, 6, 0), -1);
  // A length that is not whole frames: nothing behind src_bytes is read (ASan checks).
  auto odd = std::make_unique<uint8_t[]>(13);
  std::memcpy(odd.get(), planes, 12);
  EXPECT_EQ(conv(odd.get(), 13, 13, 6, 2), 0);
  auto f13 = std::make_unique<uint8_t[]>(13);
  std::memset(f13.get(), 0, 13);
  EXPECT_EQ(conv(f13.get(), 13, 13, 8, 3), 0);
  EXPECT_EQ(conv(f13.get(), 13, 13, 9, 1), 0);
  EXPECT_EQ(conv(u8, 3, 64, 10, 1), 0);  // unknown format
}

TEST(AudioLevelTest, Levels) {
  struct row_t {
    int16_t peak;
    int level;
  };
  const row_t rows[] = {{0, 0}, {200, 0}, {300, 1}, {1500, 1}, {5000, 4}, {15000, 7}, {-32768, 9}};
  for (const auto& r : rows) {
    AudioLevel m;
    int16_t chunk[4] = {0, r.peak, 0, 0};
    m.feed(chunk, 4);
    m.feed(chunk, 4);
    EXPECT_EQ(m.level, 0);  // only every third chunk
    m.feed(chunk, 4);
    EXPECT_EQ(m.level, r.level) << r.peak;
    EXPECT_EQ(m.max, std::min(std::abs(int(r.peak)), 32767) / 4);
  }
}

// 20-ms stereo packets at 48 kHz whose samples count up from 1, tagged by sequence.
std::vector<feeder_t::packet_t> ramp_packets(int first_seq, int count, int64_t first_ts, int extra = 0) {
  std::vector<feeder_t::packet_t> out;
  int v = 1;
  for (int i = 0; i < count; ++i) {
    std::vector<int16_t> pcm(1920);
    for (auto& s : pcm) {
      s = int16_t(v);
      v = v % 30000 + 1;
    }
    feeder_t::packet_t p;
    p.seq = uint16_t(first_seq + i);
    p.ts = first_ts + 20 * i;
    p.extra = extra;
    p.payload.assign(reinterpret_cast<uint8_t*>(pcm.data()), reinterpret_cast<uint8_t*>(pcm.data() + pcm.size()));
    out.push_back(std::move(p));
  }
  return out;
}

TEST_F(EngineTest, PlaysPacketsInOrderAfterBuffering) {
  script.delay_ms = 30;
  feeder_t& sink = feeder;
  make(&sink);
  sink.engine = engine;
  tivorn_codec_t c = pcm_codec(10, 48000, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  ASSERT_EQ(engine->SetReceiveCodec(10, 48000, 2), 0);
  ASSERT_EQ(engine->StartPlayout(), 0);
  uint64_t t = 0;
  EXPECT_EQ(engine->GetPlayoutTimestamp64(&t), -2);
  // Sequence numbers cross the wrap while the buffer holds its minimum level.
  ASSERT_EQ(engine->SetStartSequence(65499), 0);
  for (auto& p : ramp_packets(65500, 200, 1000)) sink.queue.push_back(std::move(p));
  dev->pump(460);
  auto d = engine->depth();
  EXPECT_EQ(d.min_level, 50);  // 1000 ms / 40 ms per 1920 samples x 2 channels
  EXPECT_EQ(d.max_level, 100);
  auto played = dev->played();
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  ASSERT_LT(start, played.size());

  int v = 1;
  size_t n = 0;
  for (size_t i = start; i < played.size() && n < 200 * 1920; ++i, ++n) {
    ASSERT_EQ(played[i], v) << "sample " << n;
    v = v % 30000 + 1;
  }
  EXPECT_EQ(n, 200u * 1920u);
  EXPECT_TRUE(sink.discarded.empty());
  EXPECT_GT(sink.rendered, 0);
  int level = 0;
  engine->GetOutputLevel(&level);
  EXPECT_GE(level, 0);
}

TEST_F(EngineTest, PlayoutClock) {
  feeder_t& sink = feeder;
  make(&sink);
  sink.engine = engine;
  tivorn_codec_t c = pcm_codec(10, 48000, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  engine->SetDelayRange(1, 0);
  engine->set_depth_for_test(3, true);
  auto pk = ramp_packets(10, 6, 5000);
  auto pk2 = ramp_packets(16, 4, 5120, 1);  // these carry an extra field
  for (auto& p : pk) {
    if (p.seq < 13) ASSERT_EQ(engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), 0), 0);
    else sink.queue.push_back(std::move(p));
  }
  for (auto& p : pk2) sink.queue.push_back(std::move(p));
  uint64_t t = 0;
  EXPECT_EQ(engine->GetPlayoutTimestamp64(&t), -2);
  dev->pump(1);  // three packets held: plays packet 10 (20 ms), clock = its time stamp
  dev->set_delay_ms(7);
  ASSERT_EQ(engine->GetPlayoutTimestamp64(&t), 0);
  EXPECT_EQ(t, 5000u - 7u);
  dev->pump(1);  // from the FIFO: the clock advances 10 ms
  ASSERT_EQ(engine->GetPlayoutTimestamp64(&t), 0);
  EXPECT_EQ(t, 5010u - 7u);
  int low = 0;
  EXPECT_EQ(engine->GetPlayoutTimestamp(&low), 0);
  EXPECT_EQ(low, 5003);
  dev->pump(2 * 6 - 1);  // through packet 16, which carries extra
  ASSERT_EQ(engine->GetPlayoutTimestamp64(&t), 0);
  EXPECT_EQ(t, 5120u - 7u);  // stands still on the FIFO half of an extra packet
  dev->set_delay_ms(6000);
  EXPECT_EQ(engine->GetPlayoutTimestamp64(&t), -1);  // delay not below a small clock
}

TEST_F(EngineTest, DepthControl) {
  feeder_t& sink = feeder;
  make(&sink);
  sink.engine = engine;
  tivorn_codec_t c = pcm_codec(10, 48000, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  engine->SetDelayRange(1, 0);  // the minimum level stays below 3
  engine->set_depth_for_test(3, true);
  for (auto& p : ramp_packets(1, 3, 100))
    ASSERT_EQ(engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), 0), 0);
  std::vector<uint8_t> fifo(CTivornPlayback::kFifoBytes);
  uint32_t active = 7;
  EXPECT_EQ(engine->IsAudioActive(&active), 0);
  EXPECT_EQ(active, 0u);
  // With three packets the fill plays.
  EXPECT_EQ(engine->fill(fifo.data(), 3840), 3840);
  EXPECT_FALSE(engine->depth().buffering);
  EXPECT_NE(fifo[0] | fifo[1], 0);
  engine->IsAudioActive(&active);
  EXPECT_EQ(active, 1u);  // decoded audio
  engine->fill(fifo.data(), 3840);
  engine->fill(fifo.data(), 3840);
  // Empty: the target rises to 4 and the fill is silence.
  std::fill(fifo.begin(), fifo.end(), 1);
  EXPECT_EQ(engine->fill(fifo.data(), 3840), 3840);
  auto d = engine->depth();
  EXPECT_TRUE(d.buffering);
  EXPECT_EQ(d.target, 4);
  EXPECT_EQ(fifo[0], 0);
  EXPECT_EQ(fifo[3839], 0);
  engine->IsAudioActive(&active);
  EXPECT_EQ(active, 0u);  // silence
  // One packet below the target: after 1000 buffering fills the 1001st plays.
  for (auto& p : ramp_packets(4, 1, 200))
    ASSERT_EQ(engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), 0), 0);
  for (int i = 0; i < 1000; ++i) {
    engine->fill(fifo.data(), 3840);
    ASSERT_TRUE(engine->depth().buffering) << i;
  }
  engine->fill(fifo.data(), 3840);
  EXPECT_FALSE(engine->depth().buffering);
}

TEST_F(EngineTest, LiveplayAudioLevels) {
  // 352-frame stereo packets at 44.1 kHz: 704 samples, 15 ms by the engine's reckoning.
  feeder_t& sink = feeder;
  make(&sink);
  sink.engine = engine;
  tivorn_codec_t c = pcm_codec(10, 44100, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  engine->set_depth_for_test(1, true);
  for (int i = 0; i < 4; ++i) {
    feeder_t::packet_t p;
    p.seq = i + 1;
    p.ts = 1 + 8 * i;
    p.payload.assign(1408, 1);
    sink.queue.push_back(p);
  }
  dev->pump(1);
  dev->pump(1);
  auto d = engine->depth();
  EXPECT_EQ(d.min_level, 132);
  EXPECT_EQ(d.max_level, 200);
  EXPECT_EQ(d.target, 132);
}

TEST_F(EngineTest, DiscardedRecordsReachTheSinkOnce) {
  feeder_t& sink = feeder;
  make(&sink);
  sink.engine = engine;
  tivorn_codec_t c = pcm_codec(10, 48000, 2);
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  auto pk = ramp_packets(1, 3, 100);
  for (auto& p : pk) {
    p.payload[0] = uint8_t(p.seq);
    p.payload[1] = 0;
    ASSERT_EQ(engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), 0), 0);
  }
  EXPECT_EQ(engine->InsertPacket(2, 120, 10, pk[1].payload.data(), unsigned(pk[1].payload.size()), 0), -3);
  EXPECT_TRUE(sink.discarded.empty());  // a refused insert is the caller's to free
  // Another payload type rebuilds the buffer: the held records are discarded.
  uint8_t other[4] = {9, 0, 0, 0};
  ASSERT_EQ(engine->InsertPacket(9, 200, 11, other, 4, 0), 0);
  EXPECT_EQ(engine->packet_buffer().held(), 1);
  EXPECT_EQ(sink.discarded.size(), 3u);
  EXPECT_EQ(engine->InsertPacket(10, 200, 11, other, 0, 0), -1);
  EXPECT_EQ(engine->InsertPacket(10, 200, 11, nullptr, 4, 0), -1);
  // A packet without a codec is dropped at playout and discarded.
  engine->set_depth_for_test(1, false);
  std::vector<uint8_t> fifo(CTivornPlayback::kFifoBytes);
  EXPECT_EQ(engine->fill(fifo.data(), 1920), 1920);
  EXPECT_EQ(sink.discarded[9], 1);
  // Records still held at Terminate are discarded too.
  other[0] = 11;
  ASSERT_EQ(engine->InsertPacket(11, 220, 11, other, 4, 0), 0);
  other[0] = 12;
  ASSERT_EQ(engine->InsertPacket(12, 240, 11, other, 4, 0), 0);
  ASSERT_EQ(engine->Terminate(), 0);
  EXPECT_EQ(sink.discarded[11], 1);
  EXPECT_EQ(sink.discarded[12], 1);
  EXPECT_EQ(engine->StartPlayout(), -1);  // no device after Terminate
}

}  // namespace
}  // namespace webrtc

namespace webrtc {
namespace {

// The system output through SDL's disk driver, which writes the raw samples to a file.
TEST(EngineSystemOutput, PlaysThroughSdl) {
  const std::string raw = tqn::test::tmp_path("sdl_out.raw");
  tqn::test::env_pin drv("SDL_AUDIODRIVER", "disk");
  tqn::test::env_pin file("SDL_DISKAUDIOFILE", raw.c_str());
  tqn::test::env_pin delay("SDL_DISKAUDIODELAY", "1");
  feeder_t sink;
  {
    CTivornPlayback* engine = nullptr;
    ISimpleTivornPlayback* e = nullptr;
    CreateTivornPlayback(&e);
    engine = static_cast<CTivornPlayback*>(e);
    sink.engine = engine;
    sink.track_clock = true;
    ASSERT_EQ(engine->Init(&sink, false), 0);
    tivorn_codec_t c = pcm_codec(10, 48000, 2);
    ASSERT_EQ(engine->RegisterCodec(&c), 0);
    engine->SetDelayRange(1, 0);
    {
      // The device thread pulls from the queue: fill it before playout starts.
      for (auto& p : ramp_packets(1, 50, 100)) sink.queue.push_back(std::move(p));
    }
    ASSERT_EQ(engine->StartPlayout(), 0);
    // The disk driver plays much faster than real time; once the packets are out, the engine is
    // buffering again, so the clock is read where it is rendered.
    EXPECT_TRUE(tqn::test::wait_until([&] { return sink.latest_clock.load() >= 100 + 49 * 20 - 200; }))
        << sink.latest_clock.load();
    ASSERT_EQ(engine->StopPlayout(), 0);
    ASSERT_EQ(engine->Terminate(), 0);
    DestroyTivornPlayback(engine);
  }
  auto bytes = tqn::test::read_bytes(raw);
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  size_t start = 0;
  while (start < s.size() && s[start] == 0) ++start;
  ASSERT_LT(start + 20000, s.size());
  int v = 1;
  for (size_t i = start; i < start + 20000; ++i) {
    ASSERT_EQ(s[i], v) << i - start;
    v = v % 30000 + 1;
  }
}

}  // namespace
}  // namespace webrtc

#include <opus/opus.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace webrtc {
namespace {

// The feeder for threaded runs: the test thread queues while the device thread pulls.
struct locked_feeder_t : feeder_t {
  std::mutex mu;
  std::atomic<int> taken{0};
  void push(packet_t p) {
    std::lock_guard<std::mutex> g(mu);
    queue.push_back(std::move(p));
  }
  int on_lack_of_data() override {
    packet_t p;
    {
      std::lock_guard<std::mutex> g(mu);
      if (queue.empty()) return -26;
      p = std::move(queue.front());
      queue.pop_front();
    }
    ++taken;
    int r = engine->InsertPacket(p.seq, p.ts, 10, p.payload.data(), unsigned(p.payload.size()), p.extra);
    return r < 0 ? -431 - r : r;
  }
  int on_discard_data(const void*) override { return 0; }
  int on_rendering_data(int, int, int, const void*, int) override {
    ++rendered_atomic;
    return 0;
  }
  std::atomic<int> rendered_atomic{0};
};

// The silent device's own thread fills while the producer queues and the clock is read.
TEST(EngineThreads, ProducerAndDeviceThread) {
  locked_feeder_t sink;
  ISimpleTivornPlayback* e = nullptr;
  CreateTivornPlayback(&e);
  ASSERT_EQ(e->Init(&sink, true), 0);
  sink.engine = e;
  tivorn_codec_t c = pcm_codec(10, 48000, 2);
  ASSERT_EQ(e->RegisterCodec(&c), 0);
  e->SetDelayRange(60, 0);
  ASSERT_EQ(e->StartPlayout(), 0);
  std::thread producer([&] {
    for (auto& p : ramp_packets(1, 40, 100)) sink.push(std::move(p));
  });
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      uint64_t t = 0;
      e->GetPlayoutTimestamp64(&t);
      int level = 0;
      e->GetOutputLevel(&level);
      std::this_thread::yield();
    }
  });
  producer.join();
  EXPECT_TRUE(tqn::test::wait_until([&] { return sink.taken == 40; }));
  stop = true;
  reader.join();
  EXPECT_GT(sink.rendered_atomic.load(), 0);
  EXPECT_EQ(e->StopPlayout(), 0);
  DestroyTivornPlayback(e);
}

// NetEQ-mode inserts race the device thread's fills: the packet lock keeps them apart.
TEST(EngineThreads, NeteqInsertsRaceFills) {
  ISimpleTivornPlayback* e = nullptr;
  CreateTivornPlayback(&e);
  ASSERT_EQ(e->Init(nullptr, true), 0);
  ASSERT_EQ(e->SetMode(1), 0);
  ASSERT_EQ(e->StartPlayout(), 0);
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &err);
  ASSERT_TRUE(enc);
  std::vector<int16_t> pcm(960);
  uint8_t packet[1500];
  for (int i = 0; i < 100; ++i) {
    for (int k = 0; k < 960; ++k) pcm[size_t(k)] = int16_t(8000 * std::sin(2 * M_PI * 440 * (i * 960 + k) / 48000.0));
    const int n = opus_encode(enc, pcm.data(), 960, packet, sizeof(packet));
    ASSERT_GT(n, 0);
    ASSERT_EQ(e->InsertPacket(i, 1 + 20 * i, 113, packet, unsigned(n), 0), 0);
  }
  opus_encoder_destroy(enc);
  EXPECT_TRUE(tqn::test::wait_until([&] {
    uint64_t t = 0;
    return e->GetPlayoutTimestamp64(&t) == 0 && t > 200;
  }));
  DestroyTivornPlayback(e);
}

}  // namespace
}  // namespace webrtc

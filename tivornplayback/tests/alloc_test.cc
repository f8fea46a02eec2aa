// After warm-up the render path (request, fill, decode, channel conversion, resampling, FIFO)
// allocates nothing: every heap allocation (operator new and the C heap under the sanitizers'
// malloc hook) made while it runs is counted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/audio.h"
#include "tivornplayback/engine.h"
#include "tools/testing/alloc_count.h"

namespace {

int pcm_decode(void*, const uint8_t* payload, int16_t length, int16_t* out, int capacity) {
  const int n = std::min(int(length) / 2, capacity);
  std::memcpy(out, payload, size_t(n) * 2);
  return n;
}

// Feeds prepared 352-frame stereo packets (as the player's audio is) without allocating.
struct pool_feeder_t : webrtc::IDataSink {
  webrtc::ISimpleTivornPlayback* engine = nullptr;
  std::vector<std::vector<uint8_t>> packets;
  size_t next = 0;
  int on_lack_of_data() override {
    if (next >= packets.size()) return -26;
    const size_t i = next++;
    int r = engine->InsertPacket(int(i + 1), int64_t(1 + i * 8), 10, packets[i].data(), unsigned(packets[i].size()), 0);
    return r < 0 ? -431 - r : r;
  }
  int on_discard_data(const void*) override { return 0; }
  int reserved(void*) override { return 0; }
  int on_rendering_data(int, int, int, const void*, int) override { return 0; }
};

TEST(TivornAllocation, RenderPathAllocatesNothingAfterWarmUp) {
  tqn::test::allocation_count allocations;
  ASSERT_TRUE(allocations.sees_allocations());

  plat::audio::set_test_device_factory([](plat::audio::device_kind) {
    return std::make_unique<plat::audio::test_device_t>(plat::audio::test_device_t::script_t{});
  });
  pool_feeder_t sink;
  for (int i = 0; i < 1200; ++i) {
    std::vector<int16_t> pcm(704);
    for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = int16_t((i * 704 + int(k)) % 20000 - 10000);
    sink.packets.emplace_back(reinterpret_cast<uint8_t*>(pcm.data()), reinterpret_cast<uint8_t*>(pcm.data() + pcm.size()));
  }
  auto* engine = new webrtc::CTivornPlayback;
  ASSERT_EQ(engine->Init(&sink, false), 0);
  sink.engine = engine;
  webrtc::tivorn_codec_t c{pcm_decode, nullptr, nullptr, nullptr, nullptr, nullptr, 44100, 2, 10};
  ASSERT_EQ(engine->RegisterCodec(&c), 0);
  std::vector<int16_t> out(960 * 2);
  for (int i = 0; i < 600; ++i) {
    const bool measured = i >= 300;
    // The render path runs on this thread; the base library's own threads (started with the
    // engine) go on beside it and are not the render path's.
    if (measured) allocations.start_this_thread();
    engine->request_playout_data(480);
    engine->get_playout_data(out.data());
    const long made = measured ? allocations.stop() : 0;
    ASSERT_EQ(made, 0) << "chunk " << i;
  }
  EXPECT_FALSE(engine->depth().buffering);
  EXPECT_NE(out[100], 0);
  engine->Destroy(1);
  plat::audio::set_test_device_factory(nullptr);
}

}  // namespace

// The AS send channel under threads (run under ThreadSanitizer by `make tsan`): pictures and
// cursors from the producer's thread while setters queue commands and statistics are read from
// other threads, and the last release from yet another once the producer is done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/quality_stats.h"
#include "media/send/as_send_channel.h"
#include "media/send/testing/recording_transport.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/send_test_support.h"
#include "media/share/as_session.h"

namespace Pelam {
namespace as_send_threads {
namespace {

using sendtest::ScriptUnit;

// Counts the cursor fragments the channel hands out; the count is atomic because the test does not
// fix which thread makes the callback.
class Fragments final : public IASSendChannelObserver_RealTime {
 public:
  HRESULT OnChannelData(uint32_t, const uint8_t*, uint32_t) override {
    ++count;
    return PELAM_OK;
  }
  HRESULT OnChannelEvent(const char*, int32_t) override { return PELAM_OK; }
  std::atomic<uint32_t> count{0};
};

TEST(ASSendThreadsTest, PicturesCursorsCommandsAndStatisticsFromSeveralThreads) {
  constexpr uint32_t kPictures = 300;
  sendtest::RecordingEncoderScope enc;
  // The script is filled before the threads start; only the producer's Deliver reads it after.
  for (uint16_t i = 1; i <= kPictures; ++i) {
    ScriptUnit u;
    u.frame = i;
    // Kind 2 falls on units 1, 51, 101 and so on to 251, six of the 300.
    u.frame_kind = i % 50 == 1 ? 2 : 0;
    u.second_flag = i % 3 == 0 ? 1 : 0;
    u.temporal = uint8_t(i % 3);
    // The remainder is taken before 800 is added, so lengths run from 828 (unit 244: 9028 % 3000 =
    // 28) to 3797 (unit 81: 2997).
    u.bytes.assign(800 + i * 37 % 3000, uint8_t(i));
    u.bytes[0] = 0x41;
    enc.script.outputs.push_back({u});
  }
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  sendtest::CountingTransport transport;
  Fragments fragments;
  CTqnPtr<IASSession> session;
  ASSERT_EQ(CreateASSession(&transport, clock.get(), session.Receive()), PELAM_OK);
  // A raw pointer, so that the test itself chooses the thread that makes the last Release.
  IASSendChannel* send = nullptr;
  // The observer travels as an integer. Fragments has a single base, so its own address serves as
  // the interface's; a class with two bases would need a static_cast first.
  ASSERT_EQ(session->CreateSendChannel(4660, 1, 0, 1, reinterpret_cast<uintptr_t>(&fragments), &send), PELAM_OK);
  const uint8_t switches[3] = {1, 1, 1};
  ASSERT_EQ(send->SetLayerSwitches(3, switches), PELAM_OK);
  sendtest::InvertCipher cipher;

  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<uint8_t> pixels(64 * 32 * 4, 0x30);
    // 32 rows each: 4 mask bytes hold 32 one-bit pixels, 128 colour bytes hold 32 pixels of 4
    // bytes.
    std::vector<uint8_t> mask(4 * 32, 0x0F), color(128 * 32, 0x55);
    const CursorImage cursor{1, 1, 32, 32, 128, 0, 32, mask.data(), uint32_t(mask.size()), color.data(),
                             uint32_t(color.size())};
    const VideoFormat f{2, 0, 64, 32};
    const PelamRect all{0, 0, 64, 32};
    for (uint32_t n = 1; n <= kPictures; ++n) {
      const HRESULT hr = send->Deliver(n, pixels.data(), uint32_t(pixels.size()), &f, &all, &all, 1, nullptr, n * 40);
      // EXPECT, not ASSERT: a fatal failure would return from the lambda before `done` is set, and
      // the other two threads would loop forever.
      EXPECT_TRUE(hr == PELAM_OK) << n << ": " << hr;
      const PelamPoint at{int32_t(n % 64), int32_t(n % 32)};
      // Four ids take turns with one shape, at positions that stay inside the 64x32 picture.
      EXPECT_EQ(send->DeliverCursor(n % 4, &cursor, nullptr, &at, n * 40), PELAM_OK);
    }
    done = true;
  });
  std::thread setter([&] {
    for (uint32_t i = 0; !done; ++i) {
      // The arguments change from pass to pass, so that the commands carry new values while
      // pictures are being encoded; results are ignored here.
      send->SetNetworkStatus(500000 + i, i % 5 == 0 ? 0 : 60);
      send->SetFec(i % 2, 110);
      send->SetEncryption(i % 3, &cipher);
      send->SetLayerSwitches(3, switches);
      send->SetParamValues(i, 3);
      send->SetOptionA(uint8_t(i & 1));
      if (i % 7 == 0) send->RequestKeyFrame();
      const uint8_t recovery[10] = {0, 0, uint8_t(i), 1, 0, 1, 1, 0, 0, 0};
      send->ReceiveRecoveryMessage(recovery, 10);
      send->SetClockBase(i, 1);
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    while (!done) {
      ASSendStats stats{};
      EXPECT_EQ(send->GetStatistics(&stats), PELAM_OK);
      uint64_t bytes = 0, second = 0;
      send->GetByteCounters(&bytes, &second);
      uint32_t width = 0;
      send->GetEncodeParams(nullptr, &width, nullptr, nullptr, nullptr);
      uint32_t mode = 0;
      uint8_t pt = 0;
      send->GetFec(&mode, &pt);
      CodecSummary summary{};
      send->CollectCodecInfo(&summary);
      std::this_thread::yield();
    }
  });
  // The producer is joined first, since its end stops the other two loops.
  producer.join();
  setter.join();
  reader.join();
  EXPECT_GT(transport.rtp.load(), kPictures);
  EXPECT_GT(fragments.count.load(), 0u);
  ASSendStats stats{};
  ASSERT_EQ(send->GetStatistics(&stats), PELAM_OK);
  // Exact, as each of the 300 Deliver calls has returned by now.
  EXPECT_EQ(stats.pictures, kPictures);
  // The last release on another thread.
  std::thread releaser([&] { send->Release(); });
  // Joined before the session, observer and transport leave scope, so the channel's teardown still
  // finds them alive.
  releaser.join();
}

}  // namespace
}  // namespace as_send_threads
}  // namespace Pelam

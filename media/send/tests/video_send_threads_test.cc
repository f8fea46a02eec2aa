// The video send channels under threads (run under ThreadSanitizer by `make tsan`): commands,
// statistics and frames from several threads while the encode thread works, and the last
// release while a picture is being encoded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/testing/recording_transport.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/video_send_channels.h"
#include "media/tests/picture_test_support.h"
#include "platform/thread/thread.h"

namespace Pelam {
namespace {

using sendtest::ScriptUnit;

// Builds one scripted codec output. Frame number 1 alone gets frame_kind 1, every other number
// gets 0. `length` must be at least 1, because the first byte is overwritten after the fill.
ScriptUnit Unit(uint32_t length, uint16_t frame) {
  ScriptUnit u;
  u.frame = frame;
  u.frame_kind = frame == 1 ? 1 : 0;
  u.bytes.assign(length, 0x5A);
  u.bytes[0] = 0x41;
  return u;
}

EncodeLevel OneLayer() {
  EncodeLevel lv{};
  lv.layers = 1;
  lv.width[0] = 320;
  lv.height[0] = 180;
  lv.max_fps[0] = 30.0f;
  lv.bitrate[0] = lv.bitrate2[0] = lv.bitrate3[0] = 300000;
  lv.temporal[0] = 3;
  return lv;
}

TEST(VideoSendThreadsTest, CommandsAndFramesFromSeveralThreads) {
  // Declared first so that it is destroyed last: the script has to outlive the channel whose
  // encode thread reads it. Its 400 outputs, each between 1500 and 2399 bytes, outnumber the 120
  // frames sent below.
  sendtest::RecordingEncoderScope enc;
  // The script is filled before the threads start; only the encode thread reads it after.
  for (uint16_t i = 1; i <= 400; ++i) enc.script.outputs.push_back({Unit(1500 + i * 7 % 900, i)});
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  sendtest::CountingTransport transport;
  CTqnPtr<IVideoSession> session;
  ASSERT_EQ(CreateVideoSession(clock.get(), &transport, session.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  CTqnPtr<IVideoSendChannel> send;
  ASSERT_EQ(session->CreateSendChannel(0xABCD, 3, 0, 0, send.Receive()), PELAM_OK);
  const EncodeLevel level = OneLayer();
  EncodeSessionSettings settings;
  ASSERT_EQ(send->SetLevels(&level, 1, &settings), PELAM_OK);
  ASSERT_EQ(send->SetBandwidth(2000000, 20), PELAM_OK);
  ASSERT_EQ(send->SetMaxLevel(0), PELAM_OK);
  ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
  ASSERT_EQ(send->SetNtpReference(0, 3900000000u), PELAM_OK);

  // Every ASSERT of this test stands above this point. One that failed after the threads had
  // started would return with joinable std::thread objects, whose destructor ends the process.
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // `t` is captured by value because the loop variable changes while the thread runs. It also
    // offsets the timestamps: thread 0 sends 1000, 1033, 1066 and thread 1 sends 1001, 1034, 1067,
    // interleaved in no fixed order.
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 60; ++i) {
        CTqnPtr<IVideoFrame> frame;
        frame.Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(320, 180, uint8_t(i), 128, 128),
                                        {1, 0, 320, 180}));
        EXPECT_EQ(send->Receive(frame.get(), 1000 + i * 33 + t, nullptr), PELAM_OK);
        plat::thread::sleep_ms(1);
      }
    });
  }
  threads.emplace_back([&] {
    const VideoReceiverInfo receivers[2] = {{320, 180, 30.0f, 0}, {160, 90, 15.0f, 0}};
    const uint8_t recovery[6] = {0, 0, 9, 0, 8, 1};
    CpuReport cpu;
    cpu.cores = 4;
    // Results are ignored, as these calls only have to overlap the encoding; the loop runs until
    // the main thread sets `done`.
    while (!done.load()) {
      send->SetReceivers(receivers, 2);
      send->OnRecoveryMessage(recovery, 6);
      send->SetCpuReport(&cpu);
      send->RequestReceiverKeyFrame(160, 90);
      send->SetBandwidth(1500000, 30);
      send->RequestFecLevel(100);
      send->OnTransportReport(0, 1000, 900, 10, 1000);
      send->SetRecording(1);
      send->ForceKeyFrame();
      plat::thread::sleep_ms(1);
    }
  });
  threads.emplace_back([&] {
    while (!done.load()) {
      uint64_t sent = 0, dropped = 0;
      send->GetStatistics(&sent, &dropped);
      VideoSendFrameStats stats;
      send->GetFrameStatistics(&stats);
      EncodeStatus status;
      send->GetControllerStatus(&status);
      CodecSummary summary;
      send->GetCodecInfo(&summary);
      send->GetCurrentEncoding(nullptr, nullptr, nullptr, nullptr, nullptr);
      uint32_t on = 0;
      send->GetFec(&on, nullptr);
      plat::thread::sleep_ms(1);
    }
  });
  // The two feeding threads end by themselves after 60 frames each. The other two wait for `done`,
  // so joining them here would block forever.
  threads[0].join();
  threads[1].join();
  auto* channel = static_cast<CVideoSendChannel*>(send.get());
  // Gives the encode thread up to 2000 polls of 1 ms to run dry. `done` is set only afterwards, so
  // commands and statistics still meet the last encodes.
  for (int i = 0; i < 2000 && !channel->IdleForTesting(); ++i) plat::thread::sleep_ms(1);
  done = true;
  for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
  // How many pictures get encoded depends on thread timing, so only a count above zero can be
  // expected.
  EXPECT_GT(channel->FramesProcessedForTesting(), 0u);
  EXPECT_GT(transport.rtp.load(), 0u);
  send.Release();
}

TEST(VideoSendThreadsTest, ReleaseDuringAnEncodeWaitsForIt) {
  sendtest::RecordingEncoderScope enc;
  std::atomic<int> entered{0}, finished{0};
  // `entered` rises before the sleep and `finished` after it: for 200 ms they read 1 and 0, the
  // window in which the channel is released.
  enc.script.on_encode = [&] {
    ++entered;
    plat::thread::sleep_ms(200);
    ++finished;
  };
  enc.script.outputs.push_back({Unit(3000, 1)});
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  sendtest::CountingTransport transport;
  CTqnPtr<IVideoSession> session;
  ASSERT_EQ(CreateVideoSession(clock.get(), &transport, session.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(8, allocator.Receive()), PELAM_OK);
  {
    IVideoSendChannel* send = nullptr;
    ASSERT_EQ(session->CreateSendChannel(0xABCD, 3, 0, 0, &send), PELAM_OK);
    const EncodeLevel level = OneLayer();
    EncodeSessionSettings settings;
    ASSERT_EQ(send->SetLevels(&level, 1, &settings), PELAM_OK);
    ASSERT_EQ(send->SetBandwidth(2000000, 0), PELAM_OK);
    ASSERT_EQ(send->SetMaxLevel(0), PELAM_OK);
    CTqnPtr<IVideoFrame> frame;
    frame.Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(320, 180, 9, 128, 128), {1, 0, 320, 180}));
    ASSERT_EQ(send->Receive(frame.get(), 1000, nullptr), PELAM_OK);
    // The release must not start before the encoder is inside the callback, or there would be no
    // running encode to wait for.
    for (int i = 0; i < 4000 && entered.load() == 0; ++i) plat::thread::sleep_ms(1);
    ASSERT_EQ(entered.load(), 1);
    // A newer frame waits while the channel goes away: it is released, never encoded.
    ASSERT_EQ(send->Receive(frame.get(), 1033, nullptr), PELAM_OK);
    // join() returns only once Release() has, so `finished` being 1 below shows that Release() sat
    // out the encode.
    std::thread releaser([send] { send->Release(); });
    releaser.join();
    EXPECT_EQ(finished.load(), 1);
  }
  EXPECT_EQ(entered.load(), 1);
  // The session has no send channel left: a new one can be made.
  CTqnPtr<IVideoSendChannel> again;
  EXPECT_EQ(session->CreateSendChannel(0xABCE, 3, 0, 0, again.Receive()), PELAM_OK);
}

}  // namespace
}  // namespace Pelam

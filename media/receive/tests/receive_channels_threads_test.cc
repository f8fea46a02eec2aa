// The receive channels across threads: packets from one thread on the session's own task worker,
// the channel's decode and cursor threads, statistics and setters from another thread, and the
// channel released while both are busy. Run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/as_channels.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_fuzz_codec.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/video_channels.h"

namespace Pelam {
namespace receive_channels_threads_test_cases {
namespace {

using rxtest::Bytes;

// The receive channels below are created with this SSRC and Stream stamps it into its packets; the
// parse channel gets the next number, 4661.
constexpr uint32_t kSsrc = 4660;

// Units of both framings, key frames each (every one decodable on its own), 33 ms apart.
std::vector<Bytes> Stream(uint8_t element, uint16_t count) {
  // Element 3 or 4 selects the framing, and any value other than 3 gives element 4 with payload
  // type 99. Sequence numbers start at 1 and advance with n, so packet n carries sequence n.
  std::vector<Bytes> out;
  uint16_t seq = 1;
  for (uint16_t n = 1; n <= count; ++n) {
    RtpExtFrameFields e{};
    // First and last are both set because each unit fits in one packet, so no unit waits for a
    // second one.
    e.frameFirst = 1;
    e.frameLast = 1;
    e.flagA = 1;
    e.flagB = 1;
    e.kind = 2;
    e.words[0] = e.words[1] = e.words[2] = n;
    rxtest::RtpSpec s;
    s.payloadType = element == 3 ? 98 : 99;
    s.sequence = seq++;
    // 3000 ticks of the 90 kHz video clock are 33.3 ms; the 60th unit stands at 180000, two
    // seconds.
    s.timestamp = 3000u * n;
    s.ssrc = kSsrc;
    s.elements = {element == 3 ? rxtest::Element3(e) : rxtest::Element4(e)};
    // 0x65 & 0x1F is 5, the H.264 type of an IDR slice. The last byte is n cut to eight bits,
    // which tells the payloads apart for the 60 units used here.
    s.payload = {0x65, 0x11, uint8_t(n)};
    out.push_back(rxtest::MakeRtp(s));
  }
  return out;
}

// Accepts every callback and keeps no state, so the channels' threads can call it at the same time
// without a lock.
class AnyObserver final : public IASRecvChannelObserver_RealTime,
                          public IASVideoRecvChannelObserver_RealTime,
                          public IVideoRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t*, uint32_t) override { return PELAM_OK; }
  HRESULT RequestRecovery(uint8_t, uint16_t, uint16_t, uint8_t) override { return PELAM_OK; }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnDelayEstimate(uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
};

class Screen final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*, uint32_t,
                  const PelamPoint*, uint32_t) override {
    // Atomic because the channel delivers from a thread of its own, not the test's.
    images.fetch_add(1);
    return PELAM_OK;
  }
  std::atomic<int> images{0};
};

class Video final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override {
    frames.fetch_add(1);
    return PELAM_OK;
  }
  std::atomic<int> frames{0};
};

// Packets from one thread, the control operations from another, the channel released while
// the sender still sends (its later packets go nowhere: the test keeps its own reference until
// both threads are done, then releases the last one).
void RaceChannel(const std::vector<Bytes>& packets, const std::function<void(const Bytes&)>& send,
                 const std::function<void(int)>& control) {
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    // At most 4 x 60 = 240 sends. Later rounds repeat sequence numbers already sent, so the
    // channel also meets duplicates. The flag is read between rounds only: a round once begun is
    // sent to its end.
    for (int round = 0; round < 4 && !stop; ++round) {
      for (const Bytes& p : packets) send(p);
    }
  });
  std::thread controller([&] {
    // Here the flag is read before each call, so a slow run, as under ThreadSanitizer, may end
    // well before i reaches 199.
    for (int i = 0; i < 200 && !stop; ++i) control(i);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  // Both joins come before the return: the callbacks capture the caller's locals by reference, and
  // the caller releases its channel right afterwards.
  sender.join();
  controller.join();
}

class ChannelThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any session exists, so the channels' decoders come from the test codec;
    // TearDown puts the regular factory back for later tests in the process.
    hvq::InstallDecoderFactory(&rxfuzz::MakePictureCodec);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  }
  void TearDown() override {
    GetContent(0)->Uninit();
    hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
  }
  // A fixture member, so it outlives the channels made in the test bodies.
  AnyObserver observer;
};

TEST_F(ChannelThreads, ASReceiveChannel) {
  IASSession* session = nullptr;
  ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
  IASRecvChannel* channel = nullptr;
  // The observer travels as an integer, so it must first be cast to the exact interface:
  // AnyObserver has three bases, and their addresses within the object differ.
  ASSERT_EQ(session->CreateRecvChannel(
                kSsrc, 0, 0, 0, reinterpret_cast<uintptr_t>(static_cast<IASRecvChannelObserver_RealTime*>(&observer)),
                &channel),
            PELAM_OK);
  CTqnPtr<Screen> screen;
  screen.Attach(new Screen);
  // Attach takes over a reference without adding one, so this AddRef supplies the one the smart
  // pointer gives back at scope end.
  screen->AddRef();
  channel->Connect(screen.get());
  RaceChannel(
      Stream(4, 60), [&](const Bytes& p) { channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0); },
      [&](int i) {
        ASRecvStats s{};
        channel->GetStatistics(&s);
        QualitySummary q{};
        channel->GetQuality(&q);
        CodecTiming t{};
        channel->GetCodecSummary(&t);
        channel->SetFec(i % 2, 110);
        channel->SetAudioClock(uint32_t(i), 1000);
        channel->RequestRefresh();
        // Happens once, in mid-stream; the remaining iterations call a channel without a consumer.
        // A run stopped before i = 100 never gets here.
        if (i == 100) channel->Disconnect();
      });
  channel->Release();
  session->Release();
}

TEST_F(ChannelThreads, ASVideoReceiveChannel) {
  IASSession* session = nullptr;
  ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
  IASVideoRecvChannel* channel = nullptr;
  ASSERT_EQ(session->CreateVideoRecvChannel(
                kSsrc, 0, 0, reinterpret_cast<uintptr_t>(static_cast<IASVideoRecvChannelObserver_RealTime*>(&observer)),
                &channel),
            PELAM_OK);
  CTqnPtr<Screen> screen;
  screen.Attach(new Screen);
  screen->AddRef();
  channel->Connect(screen.get());
  channel->SetAudioClock(0, 1000);
  RaceChannel(
      Stream(3, 60), [&](const Bytes& p) { channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0); },
      [&](int i) {
        ASRecvStats s{};
        channel->GetStatistics(&s);
        // The limit moves along Stream's timestamps: i = 30 gives 90000, the time of unit 30, and
        // from i = 61 on it lies past the last unit.
        channel->SkipFramesBefore(uint32_t(i) * 3000, 10);
        channel->SetPeriodicKeyRequests(uint8_t(i % 2));
        channel->RequestKeyFrame();
        CodecSummary c{};
        channel->SummarizeCodecInfo(&c);
      });
  channel->Release();
  session->Release();
}

TEST_F(ChannelThreads, VideoReceiveAndParseChannels) {
  // Declared before the consumer and held by a smart pointer, so the session goes last, after the
  // explicit releases of both channels.
  CTqnPtr<IVideoSession> session;
  ASSERT_EQ(CreateVideoSession(CModuleManager::Instance().Clock(), nullptr, session.Receive()), PELAM_OK);
  IVideoRecvChannel* channel = nullptr;
  ASSERT_EQ(session->CreateRecvChannel(
                kSsrc, 0, 0, reinterpret_cast<uintptr_t>(static_cast<IVideoRecvChannelObserver_RealTime*>(&observer)),
                nullptr, &channel),
            PELAM_OK);
  IVideoParseChannel* parse = nullptr;
  ASSERT_EQ(session->CreateParseChannel(kSsrc + 1, 0, 0, &parse), PELAM_OK);
  CTqnPtr<Video> video;
  video.Attach(new Video);
  video->AddRef();
  channel->Connect(video.get());
  const std::vector<Bytes> packets = Stream(3, 60);
  RaceChannel(
      packets,
      [&](const Bytes& p) {
        // One thread feeds both channels the same bytes, while the controller thread works on both
        // as well.
        channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0);
        parse->ReceiveRtp(p.data(), uint32_t(p.size()));
      },
      [&](int i) {
        VideoChannelStats s{};
        channel->GetStats(&s);
        parse->GetStats(&s);
        channel->SkipUntil(uint32_t(i) * 3000, 10);
        channel->EnableKeyFrameWatchdog(uint8_t(i % 2));
        parse->EnableKeyFrameWatchdog(uint8_t(i % 2));
        channel->RequestKeyFrame();
        QualitySummary q{};
        channel->GetQuality(&q);
        // NTP time keeps whole seconds in the upper 32 bits, so the value is widened to 64 bits
        // before the shift. It stays fixed while the RTP time grows by 3000 per report.
        const Bytes sr = rxtest::SenderReport(kSsrc, uint64_t(3900000000u) << 32, uint32_t(i) * 3000);
        session->ReceiveRtcp(sr.data(), uint32_t(sr.size()));
      });
  channel->Disconnect();
  channel->Release();
  parse->Release();
}

}  // namespace
}  // namespace receive_channels_threads_test_cases
}  // namespace Pelam

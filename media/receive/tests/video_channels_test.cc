// The camera-video channels of a video session over the scripted codec, with the packet task run
// on the test's thread and the fake clock: admission, FEC settings, the request rules (recovery
// per layer, key frames after decode errors, the watchdog), the skip window, the hardware
// preference of the consumer, statistics and the session's sender reports.
#include "media/receive/video_channels.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/base/accel_frame.h"
#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_test_support.h"
#include "media/tests/media_test_support.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace video_channels_test_cases {
namespace {

using rxtest::Bytes;
using rxtest::ScriptedCodec;

constexpr uint32_t kSsrc = 0x1234;      // the parse channel's
constexpr uint32_t kRecvSsrc = 0x5678;  // the receive channel's (one channel per SSRC)

struct Frame {
  uint16_t number = 1;
  uint16_t ref = 1;
  bool key = true;
  bool reference = true;
  uint8_t layer = 0;
  uint32_t timestamp = 0;
  uint8_t encryption = 0;
  int rotation = -1;
  uint32_t ssrc = 0;  // 0: the channel's own
  size_t size = 2;    // payload bytes
};

Bytes VideoPacket(const Frame& f, uint16_t sequence) {
  RtpExtFrameFields e{};
  e.frameFirst = 1;
  e.frameLast = 1;
  e.flagA = f.key;
  e.flagB = f.reference;
  e.value3 = f.layer;
  e.value2 = f.encryption;
  e.words[0] = f.number;
  e.words[1] = f.ref;
  rxtest::RtpSpec s;
  s.payloadType = 98;
  s.sequence = sequence;
  s.timestamp = f.timestamp;
  s.ssrc = f.ssrc;
  s.elements = {rxtest::Element3(e)};
  if (f.rotation >= 0) s.elements.push_back(rxtest::BuiltElement(RtpBuildExt5, uint8_t(f.rotation)));
  s.payload.assign(f.size, 0x11);
  s.payload[0] = f.key ? 0x65 : 0x41;
  return rxtest::MakeRtp(s);
}

// What a channel asks of the sender, with the clock's time.
struct Request {
  uint8_t layer;
  uint16_t frame, lastGood;
  uint8_t hasLastGood;
  uint32_t time;
};
class RequestLog {
 public:
  void Add(const uint8_t* m, uint32_t length) {
    EXPECT_EQ(length, kVideoRequestSize);
    std::lock_guard<std::mutex> g(mu_);
    log_.push_back({m[0], uint16_t(m[1] << 8 | m[2]), uint16_t(m[3] << 8 | m[4]), m[5], plat::clock::tick32_ms()});
  }
  std::vector<Request> Get() {
    std::lock_guard<std::mutex> g(mu_);
    return log_;
  }
  size_t Count() { return Get().size(); }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    log_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<Request> log_;
};

class ParseSink final : public IVideoParseChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    log.Add(m, length);
    return PELAM_OK;
  }
  RequestLog log;
};

class RecvSink final : public IVideoRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    log.Add(m, length);
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
  RequestLog log;
};

class Bitstreams final : public IBitstreamObserver_RealTime {
 public:
  struct Seen {
    uint32_t length, rotation;
    uint8_t senderKnown;
    BitstreamFrameInfo info;
  };
  HRESULT OnBitstream(const uint8_t*, uint32_t length, uint32_t rotation, uint64_t, uint8_t senderKnown, uint64_t,
                      const BitstreamFrameInfo* info) override {
    std::lock_guard<std::mutex> g(mu);
    seen.push_back({length, rotation, senderKnown, *info});
    return PELAM_OK;
  }
  std::vector<Seen> Get() {
    std::lock_guard<std::mutex> g(mu);
    return seen;
  }
  std::mutex mu;
  std::vector<Seen> seen;
};

// A consumer with an accelerated input and a stated preference.
class Consumer final : public CTqnUnknown, public IVideoInput, public IVideoAccelInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    if (iid == IVideoAccelInput::kIID && accel) return GetInterface(static_cast<IVideoAccelInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) override {
    std::lock_guard<std::mutex> g(mu);
    soft.push_back(frame->GetTag());
    extras.push_back(*extra);
    return PELAM_OK;
  }
  HRESULT GetAccelTarget(uint32_t* mode, uint32_t* device) override {
    *mode = preferredKind;
    device[0] = preferredSize[0];
    device[1] = preferredSize[1];
    return PELAM_OK;
  }
  HRESULT ReceiveAccel(IVideoAccelFrame*, uint32_t, const VideoFrameExtraInfo* extra) override {
    std::lock_guard<std::mutex> g(mu);
    ++hard;
    extras.push_back(*extra);
    return PELAM_OK;
  }
  size_t Delivered() {
    std::lock_guard<std::mutex> g(mu);
    return soft.size() + hard;
  }
  bool accel = false;
  uint32_t preferredKind = 1;
  uint32_t preferredSize[2] = {0, 0};
  std::mutex mu;
  std::vector<uint32_t> soft;
  size_t hard = 0;
  std::vector<VideoFrameExtraInfo> extras;
};

// Waits (real time, generously) for a condition the decode thread makes true.
template <class Fn>
bool Eventually(Fn fn) {
  for (int i = 0; i < 2000; ++i) {
    if (fn()) return true;
    plat::thread::sleep_ms(5);
  }
  return fn();
}

class VideoChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetVideoChannelInlineTasksForTesting(true);
    codec.script.width = 352;
    codec.script.height = 288;
    ASSERT_EQ(CreateVideoSession(CModuleManager::Instance().Clock(), nullptr, session.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  }
  void TearDown() override {
    recv.Release();
    parse.Release();
    session.Release();
    allocator.Release();
    SetVideoChannelInlineTasksForTesting(false);
    GetContent(0)->Uninit();
  }
  void MakeParse() {
    ASSERT_EQ(session->CreateParseChannel(kSsrc, 0, reinterpret_cast<uintptr_t>(&parseSink), parse.Receive()),
              PELAM_OK);
    parse->SetBitstreamObserver(&bitstreams);
  }
  void MakeRecv() {
    ASSERT_EQ(session->CreateRecvChannel(kRecvSsrc, 0, 0, reinterpret_cast<uintptr_t>(&recvSink), allocator.get(),
                                         recv.Receive()),
              PELAM_OK);
  }
  HRESULT ToParse(Frame f) {
    if (f.ssrc == 0) f.ssrc = kSsrc;
    const Bytes p = VideoPacket(f, seq++);
    return parse->ReceiveRtp(p.data(), uint32_t(p.size()));
  }
  uint32_t Attempts() { return static_cast<CVideoRecvChannel*>(recv.get())->DecodeAttemptsForTesting(); }
  HRESULT ToRecv(Frame f) {
    if (f.ssrc == 0) f.ssrc = kRecvSsrc;
    const Bytes p = VideoPacket(f, seq++);
    return recv->ReceiveRtp(p.data(), uint32_t(p.size()), 0);
  }

  plat::clock::fake_clock fc;
  ScriptedCodec codec;
  CTqnPtr<IVideoSession> session;
  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<IVideoParseChannel> parse;
  CTqnPtr<IVideoRecvChannel> recv;
  ParseSink parseSink;
  RecvSink recvSink;
  Bitstreams bitstreams;
  uint16_t seq = 100;
};

TEST_F(VideoChannelTest, AdmissionAndSettings) {
  MakeParse();
  MakeRecv();
  Frame big;
  big.size = 2048 - 12 - 12;  // header and extension block (element 3 in 8 bytes with its block)
  big.ssrc = kSsrc;
  Bytes packet = VideoPacket(big, 1);
  ASSERT_EQ(packet.size(), 2048u);
  EXPECT_EQ(parse->ReceiveRtp(packet.data(), 2048), PELAM_OK);
  big.ssrc = kRecvSsrc;
  packet = VideoPacket(big, 1);
  EXPECT_EQ(recv->ReceiveRtp(packet.data(), 2048, 0), PELAM_OK);
  packet.push_back(0);
  EXPECT_EQ(parse->ReceiveRtp(packet.data(), 2049), PELAM_E_INVALIDARG);
  EXPECT_EQ(recv->ReceiveRtp(packet.data(), 2049, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(parse->ReceiveRtp(nullptr, 10), PELAM_E_INVALIDARG);
  EXPECT_EQ(recv->ReceiveRtp(packet.data(), 0, 0), PELAM_E_INVALIDARG);

  VideoChannelStats before{}, after{};
  recv->GetStats(&before);
  Frame foreign;
  foreign.ssrc = 0x9999;
  EXPECT_EQ(ToRecv(foreign), PELAM_S_FALSE);  // answered at once, no counter moves
  recv->GetStats(&after);
  EXPECT_EQ(after.bytesReceived, before.bytesReceived);
  parse->GetStats(&before);
  EXPECT_EQ(ToParse(foreign), PELAM_OK);  // taken, dropped by the task
  parse->GetStats(&after);
  EXPECT_EQ(after.bytesReceived, before.bytesReceived);
  EXPECT_EQ(after.frames, before.frames);
  // A media packet without the frame extension.
  rxtest::RtpSpec bare;
  bare.payloadType = 98;
  bare.ssrc = kRecvSsrc;
  bare.payload = {0x65, 1};
  const Bytes plain = rxtest::MakeRtp(bare);
  EXPECT_EQ(recv->ReceiveRtp(plain.data(), uint32_t(plain.size()), 0), PELAM_S_FALSE);

  // FEC off: another payload type is taken; on: only the FEC payload type.
  rxtest::RtpSpec other = bare;
  other.payloadType = 100;
  const Bytes p100 = rxtest::MakeRtp(other);
  other.payloadType = 110;
  const Bytes p110 = rxtest::MakeRtp(other);
  EXPECT_EQ(recv->ReceiveRtp(p100.data(), uint32_t(p100.size()), 0), PELAM_OK);
  EXPECT_EQ(recv->SetFec(1, 110), PELAM_OK);
  EXPECT_EQ(recv->ReceiveRtp(p100.data(), uint32_t(p100.size()), 0), PELAM_S_FALSE);
  EXPECT_EQ(recv->ReceiveRtp(p110.data(), uint32_t(p110.size()), 0), PELAM_OK);

  // FEC settings: 128 refused; one null out still fills the other.
  EXPECT_EQ(parse->SetFec(1, 128), PELAM_E_INVALIDARG);
  EXPECT_EQ(parse->SetFec(1, 111), PELAM_OK);
  EXPECT_EQ(recv->SetFec(1, 128), PELAM_E_INVALIDARG);
  uint32_t enabled = 9;
  uint8_t type = 0;
  EXPECT_EQ(parse->GetFec(nullptr, &type), PELAM_OK);
  EXPECT_EQ(type, 111);
  EXPECT_EQ(recv->GetFec(&enabled, nullptr), PELAM_OK);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(parse->NotImplemented(), PELAM_E_NOTIMPL);
  EXPECT_EQ(recv->NotImplemented(), PELAM_E_NOTIMPL);
}

TEST_F(VideoChannelTest, ParseChannelHandsGoodFramesToItsObserver) {
  MakeParse();
  uint32_t time = 0, now = 0;
  EXPECT_EQ(parse->GetLastFrameTime(&time, &now), PELAM_S_FALSE);
  EXPECT_EQ(now, plat::clock::tick32_ms());
  Frame f;
  f.rotation = 1;
  ASSERT_EQ(ToParse(f), PELAM_OK);
  fc.advance_ms(40);
  f.number = 2;
  f.key = false;
  f.rotation = 0;
  f.timestamp = 3600;
  ASSERT_EQ(ToParse(f), PELAM_OK);
  const auto seen = bitstreams.Get();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rotation, 90u);
  EXPECT_EQ(seen[0].info.width, 288u);  // rotation code 1: swapped
  EXPECT_EQ(seen[0].info.height, 352u);
  EXPECT_EQ(seen[1].info.width, 352u);
  EXPECT_EQ(seen[1].info.frameNumber, 2);
  EXPECT_EQ(seen[1].info.keyFrame, 0);
  EXPECT_EQ(seen[1].length, 2u);
  EXPECT_EQ(codec.script.decodes, 0);  // nothing decoded
  EXPECT_EQ(parse->GetLastFrameTime(&time, &now), PELAM_OK);
  EXPECT_EQ(time, now);
  VideoChannelStats s{};
  parse->GetStats(&s);
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.longestGap, 40u);
  parse->GetStats(&s);
  EXPECT_EQ(s.longestGap, 0u);  // reset by the read
  // A repeated frame is dropped.
  ASSERT_EQ(ToParse(f), PELAM_OK);
  EXPECT_EQ(bitstreams.Get().size(), 2u);
  // An encrypted frame without a filter: dropped, no request.
  Frame enc;
  enc.number = 3;
  enc.ref = 2;
  enc.key = false;
  enc.encryption = 1;
  ASSERT_EQ(ToParse(enc), PELAM_OK);
  EXPECT_EQ(bitstreams.Get().size(), 2u);
  EXPECT_EQ(parseSink.log.Count(), 0u);
}

// The recovery rule of both channels: failing reference frames of one layer (their reference
// never arrived), one request per 201 ms per layer; layers of 5 and more never ask.
TEST_F(VideoChannelTest, RecoveryRequestsPerLayer) {
  const struct {
    uint32_t apartMs;
    uint8_t layer;
    size_t requests;
  } cases[] = {{150, 2, 1}, {250, 2, 2}, {250, 5, 0}};
  for (bool receiveChannel : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(receiveChannel ? "recv " : "parse ") + std::to_string(c.apartMs) + " layer " +
                   std::to_string(c.layer));
      parse.Release();
      recv.Release();
      parseSink.log.Clear();
      recvSink.log.Clear();
      receiveChannel ? MakeRecv() : MakeParse();
      RequestLog& log = receiveChannel ? recvSink.log : parseSink.log;
      Frame good;  // a key frame first: not the first frame any more
      ASSERT_EQ(receiveChannel ? ToRecv(good) : ToParse(good), PELAM_OK);
      if (receiveChannel) {
        ASSERT_TRUE(Eventually([&] { return Attempts() == 1; }));
      }
      for (uint16_t i = 0; i < 2; ++i) {
        Frame bad;
        bad.number = uint16_t(10 + i);
        bad.ref = 9;  // never arrived
        bad.key = false;
        bad.layer = c.layer;
        bad.timestamp = 3000u * (i + 1);
        ASSERT_EQ(receiveChannel ? ToRecv(bad) : ToParse(bad), PELAM_OK);
        fc.advance_ms(c.apartMs);
      }
      const auto got = log.Get();
      ASSERT_EQ(got.size(), c.requests);
      if (!got.empty()) {
        EXPECT_EQ(got[0].layer, c.layer);
        EXPECT_EQ(got[0].frame, 10);
        EXPECT_EQ(got[0].lastGood, 1);
        EXPECT_EQ(got[0].hasLastGood, 1);
      }
    }
  }
}

TEST_F(VideoChannelTest, TheFirstFrameAsksForRecoveryEvenWhenNotAReference) {
  for (bool receiveChannel : {false, true}) {
    SCOPED_TRACE(receiveChannel ? "recv" : "parse");
    parse.Release();
    recv.Release();
    parseSink.log.Clear();
    recvSink.log.Clear();
    receiveChannel ? MakeRecv() : MakeParse();
    Frame f;
    f.number = 5;
    f.ref = 4;
    f.key = false;
    f.reference = false;
    ASSERT_EQ(receiveChannel ? ToRecv(f) : ToParse(f), PELAM_OK);
    const auto got = (receiveChannel ? recvSink.log : parseSink.log).Get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame, 5);
    EXPECT_EQ(got[0].hasLastGood, 0);  // nothing decoded yet
    // Later non-reference failures ask nothing.
    f.number = 6;
    fc.advance_ms(300);
    ASSERT_EQ(receiveChannel ? ToRecv(f) : ToParse(f), PELAM_OK);
    EXPECT_EQ((receiveChannel ? recvSink.log : parseSink.log).Count(), 1u);
  }
}

// Key-frame requests after decode errors: at most one per 3000 ms.
TEST_F(VideoChannelTest, KeyFrameRequestsAfterDecodeErrors) {
  const struct {
    uint32_t apartMs;
    size_t requests;
  } cases[] = {{2000, 1}, {3500, 2}};
  for (bool receiveChannel : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(receiveChannel ? "recv " : "parse ") + std::to_string(c.apartMs));
      parse.Release();
      recv.Release();
      parseSink.log.Clear();
      recvSink.log.Clear();
      receiveChannel ? MakeRecv() : MakeParse();
      RequestLog& log = receiveChannel ? recvSink.log : parseSink.log;
      for (uint16_t i = 0; i < 2; ++i) {
        codec.script.results = {-512};
        Frame key;  // a key frame that the codec cannot decode
        key.number = key.ref = uint16_t(1 + i);
        key.timestamp = 90000u * i;
        ASSERT_EQ(receiveChannel ? ToRecv(key) : ToParse(key), PELAM_OK);
        if (receiveChannel) {
          ASSERT_TRUE(Eventually([&] { return Attempts() == i + 1u; }));
        }
        fc.advance_ms(c.apartMs);
      }
      EXPECT_EQ(log.Count(), c.requests);
      for (const Request& r : log.Get()) EXPECT_EQ(r.hasLastGood, 0);
    }
  }
}

// The watchdog switched on 600 ms after a key frame asks with the first frame more than 1000 ms
// after it, then with the first more than 6000 ms after it; 400 ms after, the interval is 30000.
TEST_F(VideoChannelTest, KeyFrameWatchdog) {
  for (bool receiveChannel : {false, true}) {
    SCOPED_TRACE(receiveChannel ? "recv" : "parse");
    parse.Release();
    recv.Release();
    parseSink.log.Clear();
    recvSink.log.Clear();
    receiveChannel ? MakeRecv() : MakeParse();
    RequestLog& log = receiveChannel ? recvSink.log : parseSink.log;
    const auto send = [&](const Frame& f) { return receiveChannel ? ToRecv(f) : ToParse(f); };
    Frame key;
    ASSERT_EQ(send(key), PELAM_OK);
    const uint32_t keyTime = plat::clock::tick32_ms();
    fc.advance_ms(600);
    receiveChannel ? recv->EnableKeyFrameWatchdog(1) : parse->EnableKeyFrameWatchdog(1);
    uint16_t number = 2;
    // Frames every 500 ms of clock.
    for (uint32_t at = 1000; at <= 7000; at += 500) {
      fc.set_tick_ms(keyTime + at);
      Frame p;
      p.number = number;
      p.ref = uint16_t(number - 1);
      p.key = false;
      p.timestamp = 9000u * number;
      ++number;
      ASSERT_EQ(send(p), PELAM_OK);
    }
    const auto got = log.Get();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time - keyTime, 1500u);  // the first frame past 1000 ms
    EXPECT_EQ(got[1].time - keyTime, 6500u);  // the first past 6000 ms
    EXPECT_EQ(got[0].lastGood, 0);
  }
  // Switched on 400 ms after a key frame: 30000 ms.
  VideoRequestRules rules;
  rules.Watchdog(true, 1000);
  rules.EnableWatchdog(true, 1400);
  EXPECT_EQ(rules.Interval(), 30000u);
  VideoRequestRules late;
  late.Watchdog(true, 1000);
  late.EnableWatchdog(true, 1600);
  EXPECT_EQ(late.Interval(), 1000u);
}

TEST_F(VideoChannelTest, RecvChannelDeliversAndSkipsOlderFramesForTheWindow) {
  MakeRecv();
  CTqnPtr<Consumer> consumer;
  consumer.Attach(new Consumer);
  consumer->AddRef();
  ASSERT_EQ(recv->Connect(consumer.get()), PELAM_OK);
  uint32_t time = 0;
  EXPECT_EQ(recv->GetLastFrameTime(&time, nullptr), PELAM_S_FALSE);
  // Frames 400 ms apart in RTP time (no pacing wait).
  const auto frame = [](uint16_t n, uint32_t ts) {
    Frame f;
    f.number = n;
    f.ref = n == 1 ? 1 : uint16_t(n - 1);
    f.key = n == 1;
    f.timestamp = ts;
    return f;
  };
  ASSERT_EQ(ToRecv(frame(1, 0)), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return consumer->Delivered() == 1; }));
  const uint32_t t = 36000 * 10;
  ASSERT_EQ(recv->SkipUntil(t, 2000), PELAM_OK);
  ASSERT_EQ(ToRecv(frame(2, 36000)), PELAM_OK);  // older than t: held back
  ASSERT_TRUE(Eventually([&] { return Attempts() == 2; }));
  fc.advance_ms(1999);
  ASSERT_EQ(ToRecv(frame(3, 72000)), PELAM_OK);  // still inside the window
  ASSERT_TRUE(Eventually([&] { return Attempts() == 3; }));
  EXPECT_EQ(consumer->Delivered(), 1u);
  ASSERT_EQ(ToRecv(frame(4, t)), PELAM_OK);  // t itself: delivered
  ASSERT_TRUE(Eventually([&] { return consumer->Delivered() == 2; }));
  // A second window; once its 2000 ms have passed older frames are delivered again.
  ASSERT_EQ(recv->SkipUntil(t * 2, 2000), PELAM_OK);
  ASSERT_EQ(ToRecv(frame(5, t + 36000)), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return Attempts() == 5; }));
  fc.advance_ms(2001);
  ASSERT_EQ(ToRecv(frame(6, t + 72000)), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return consumer->Delivered() == 3; }));
  EXPECT_EQ(Attempts(), 6u);
  EXPECT_EQ(recv->GetLastFrameTime(&time, nullptr), PELAM_OK);
  {
    // Not held across Disconnect: a delivery takes the port's lock, then this one.
    std::lock_guard<std::mutex> g(consumer->mu);
    for (const VideoFrameExtraInfo& e : consumer->extras) {
      EXPECT_EQ(e.frameRate, 30.0f);
      EXPECT_EQ(e.flags, 0u);
    }
  }
  recv->Disconnect();
}

// The receive channel's statistics give the last delivered picture's visible size as shown: codes 1 and 3
// (a quarter turn either way) swap the width and height of a picture without rotation, 0 and 2
// keep them.
TEST_F(VideoChannelTest, RecvChannelStatisticsFollowTheRotation) {
  MakeRecv();
  CTqnPtr<Consumer> consumer;
  consumer.Attach(new Consumer);
  consumer->AddRef();
  ASSERT_EQ(recv->Connect(consumer.get()), PELAM_OK);
  uint16_t n = 0;
  const auto deliver = [&](int rotation, VideoChannelStats* s) {
    ++n;
    Frame key;  // each decodable on its own, 400 ms apart in RTP time (no pacing wait)
    key.number = key.ref = n;
    key.timestamp = 36000u * n;
    key.rotation = rotation;
    ASSERT_EQ(ToRecv(key), PELAM_OK);
    ASSERT_TRUE(Eventually([&] {
      recv->GetStats(s);
      return s->frames == n;
    }));
  };
  VideoChannelStats upright{};
  deliver(-1, &upright);  // no rotation element
  // The visible size, not the codec's buffer around it (416x352 with its borders).
  EXPECT_EQ(upright.width, 352u);
  EXPECT_EQ(upright.height, 288u);
  struct Case {
    int rotation;
    bool swapped;
  };
  for (const Case c : {Case{1, true}, Case{0, false}, Case{3, true}, Case{2, false}}) {
    SCOPED_TRACE(c.rotation);
    VideoChannelStats s{};
    deliver(c.rotation, &s);
    EXPECT_EQ(s.width, c.swapped ? upright.height : upright.width);
    EXPECT_EQ(s.height, c.swapped ? upright.width : upright.height);
  }
  EXPECT_EQ(consumer->Delivered(), 5u);
  recv->Disconnect();
}

// The consumer's preferred output sets the decoder's kind and size before each decode; without
// a consumer the kind stays as it was.
TEST_F(VideoChannelTest, ConsumerPreferenceSetsTheDecodersOutput) {
  MakeRecv();
  auto* channel = static_cast<CVideoRecvChannel*>(recv.get());
  CTqnPtr<Consumer> accel, plain;
  accel.Attach(new Consumer);
  accel->AddRef();
  accel->accel = true;
  plain.Attach(new Consumer);
  plain->AddRef();
  const struct {
    const char* name;
    Consumer* consumer;  // null: none connected
    uint32_t kind;
    int32_t word5;  // the decoder's configuration word 5 after the decode: 0, 16 or 32
  } steps[] = {{"none at first", nullptr, 0, 0},  {"kind 3", accel.get(), 3, 32},
               {"none keeps it", nullptr, 0, 32}, {"no accelerated input", plain.get(), 0, 0},
               {"kind 2", accel.get(), 2, 16},    {"kind 1 keeps it", accel.get(), 1, 16}};
  uint16_t number = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    recv->Disconnect();
    if (step.consumer != nullptr) {
      step.consumer->preferredKind = step.kind;
      step.consumer->preferredSize[0] = 640;
      step.consumer->preferredSize[1] = 360;
      ASSERT_EQ(recv->Connect(step.consumer), PELAM_OK);
    }
    Frame key;
    key.number = key.ref = number;
    key.timestamp = 36000u * number;
    ++number;
    const uint32_t before = Attempts();
    codec.script.param19.clear();
    ASSERT_EQ(ToRecv(key), PELAM_OK);
    ASSERT_TRUE(Eventually([&] { return Attempts() == before + 1; }));
    uint8_t block[24] = {};
    channel->DecoderForTesting().BuildConfig(block);
    int32_t word5 = 0;
    std::memcpy(&word5, block + 20, 4);
    EXPECT_EQ(word5, step.word5);
    // Kinds 2 and 3 also hand the decoder the preferred size (codec parameter 19).
    if (step.consumer != nullptr && step.consumer->accel && (step.kind == 2 || step.kind == 3)) {
      ASSERT_EQ(codec.script.param19.size(), 1u);
      EXPECT_EQ(codec.script.param19[0], std::make_pair(640, 360));
    } else {
      EXPECT_TRUE(codec.script.param19.empty());
    }
  }
  recv->Disconnect();
}

// A session routes sender reports to the channel of their SSRC; the observer pointer given at
// creation is the one the channel calls.
TEST_F(VideoChannelTest, SessionSenderReportsAndTheObserverPointer) {
  MakeParse();
  Frame f;
  ASSERT_EQ(ToParse(f), PELAM_OK);
  ASSERT_EQ(bitstreams.Get().size(), 1u);
  EXPECT_EQ(bitstreams.Get()[0].senderKnown, 0);
  const Bytes other = rxtest::SenderReport(kSsrc + 1, uint64_t(3900000000u) << 32, 0);
  session->ReceiveRtcp(other.data(), uint32_t(other.size()));
  f.number = f.ref = 2;
  f.timestamp = 9000;
  ASSERT_EQ(ToParse(f), PELAM_OK);
  EXPECT_EQ(bitstreams.Get()[1].senderKnown, 0);  // another SSRC's report
  const Bytes sr = rxtest::SenderReport(kSsrc, uint64_t(3900000000u) << 32, 0);
  session->ReceiveRtcp(sr.data(), uint32_t(sr.size()));
  f.number = f.ref = 3;
  f.timestamp = 18000;
  ASSERT_EQ(ToParse(f), PELAM_OK);
  ASSERT_EQ(bitstreams.Get().size(), 3u);
  EXPECT_EQ(bitstreams.Get()[2].senderKnown, 1);
  // The observer given at creation answers RequestKeyFrame.
  EXPECT_EQ(parse->RequestKeyFrame(), PELAM_OK);
  ASSERT_EQ(parseSink.log.Count(), 1u);
  EXPECT_EQ(parseSink.log.Get()[0].frame, 3);
  // The session's default makers made real channels.
  EXPECT_EQ(CVideoParseChannel::LiveCount(), 1u);
}

// A channel released while its decode thread waits for the pacing timer: the thread ends, the
// frame is not delivered.
TEST_F(VideoChannelTest, StopDuringThePacingWaitEndsWithoutDelivery) {
  CModuleManager& mm = CModuleManager::Instance();
  ITimeSchedule* shared = mm.AcquireTimeSchedule();
  ASSERT_NE(shared, nullptr);
  CTqnPtr<testing::ArmedSchedule> armed;
  armed.Attach(new testing::ArmedSchedule(shared));
  armed->AddRef();
  mm.ReleaseTimeSchedule(shared);
  ASSERT_EQ(CVideoRecvChannelFactory(kRecvSsrc, 0, 0, &recvSink, armed.get(), allocator.get(),
                                     static_cast<CVideoSession*>(session.get()), recv.Receive()),
            PELAM_OK);
  CTqnPtr<Consumer> consumer;
  consumer.Attach(new Consumer);
  consumer->AddRef();
  ASSERT_EQ(recv->Connect(consumer.get()), PELAM_OK);
  Frame first;
  ASSERT_EQ(ToRecv(first), PELAM_OK);  // the first picture is not held back
  ASSERT_TRUE(Eventually([&] { return consumer->Delivered() == 1; }));
  Frame second;
  second.number = second.ref = 2;
  second.timestamp = 3000;  // 33 ms later in RTP time, at the same clock time: a pacing wait
  ASSERT_EQ(ToRecv(second), PELAM_OK);
  ASSERT_EQ(armed->armed.wait(testing::kGenerousMs), plat::sync::wait_object_0);
  recv->Disconnect();
  recv.Release();  // joins the decode thread
  EXPECT_EQ(consumer->Delivered(), 1u);
}

// Hardware decoding: the scripted decoder's surfaces of the CPU device reach the consumer's
// accelerated input with the attribute block {30.0, 8}.
TEST_F(VideoChannelTest, HardwareFramesReachTheAcceleratedInput) {
  rxtest::Surfaces gpuObjects;
  MakeRecv();
  ASSERT_EQ(recv->SetHardwareDecode(1), PELAM_OK);
  codec.script.out = rxtest::Out::kSurface;
  codec.script.width = 64;
  codec.script.height = 32;
  codec.script.surface = gpuObjects.Desc(32);
  CTqnPtr<Consumer> consumer;
  consumer.Attach(new Consumer);
  consumer->AddRef();
  consumer->accel = true;  // kind 1: no preference, the decoder's output stays
  ASSERT_EQ(recv->Connect(consumer.get()), PELAM_OK);
  Frame key;
  ASSERT_EQ(ToRecv(key), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return consumer->Delivered() == 1; }));
  {
    std::lock_guard<std::mutex> g(consumer->mu);
    EXPECT_EQ(consumer->hard, 1u);
    EXPECT_TRUE(consumer->soft.empty());
    ASSERT_EQ(consumer->extras.size(), 1u);
    EXPECT_EQ(consumer->extras[0].frameRate, 30.0f);
    EXPECT_EQ(consumer->extras[0].flags, 8u);
  }
  VideoChannelStats s{};
  recv->GetStats(&s);
  EXPECT_EQ(s.width, 60u);  // the surface's crop, not its 64x32 texture
  EXPECT_EQ(s.height, 30u);
  recv->Disconnect();
}

}  // namespace
}  // namespace video_channels_test_cases
}  // namespace Pelam

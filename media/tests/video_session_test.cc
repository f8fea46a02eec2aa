// The video sessions with recording doubles of the RTCP routines, the transport and the
// channels, on the fake clock.
#include "media/nodes/video_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/rtp_time.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

// The RTCP walker hands the session to the test's script; the writers record what they are
// given and write the header of the packet they stand for.
class RecordingRtcp final : public IRtcpRoutines {
 public:
  struct Written {
    bool sr;
    uint32_t ssrc;
    RtcpSenderInfo info;
    std::vector<RtcpReportBlock> blocks;
  };
  void RtcpProcessCompound(const uint8_t*, uint32_t, IRtcpProcessCallback* sink) override {
    if (script) script(sink);
  }
  bool RtcpWriteSR(uint32_t ssrc, uint32_t* outSize, uint8_t* buffer, uint32_t capacity, const RtcpSenderInfo* info,
                   const RtcpReportBlock* blocks, uint32_t count) override {
    return Write(true, ssrc, outSize, buffer, capacity, info, blocks, count);
  }
  bool RtcpWriteRR(uint8_t* buffer, uint32_t ssrc, uint32_t capacity, const RtcpReportBlock* blocks, uint32_t count,
                   uint32_t* outSize) override {
    return Write(false, ssrc, outSize, buffer, capacity, nullptr, blocks, count);
  }
  std::vector<Written> Writes() {
    std::lock_guard<std::mutex> g(mu);
    return written;
  }

  std::function<void(IRtcpProcessCallback*)> script;

 private:
  bool Write(bool sr, uint32_t ssrc, uint32_t* outSize, uint8_t* buffer, uint32_t capacity,
             const RtcpSenderInfo* info, const RtcpReportBlock* blocks, uint32_t count) {
    if (count > kRtcpMaxReportBlocks) return false;
    const uint32_t size = (sr ? 28u : 8u) + 24u * count;
    *outSize = size;
    if (buffer == nullptr) return true;
    if (capacity < size) return false;
    buffer[0] = uint8_t(0x80 | count);
    buffer[1] = sr ? 200 : 201;
    std::lock_guard<std::mutex> g(mu);
    written.push_back({sr, ssrc, info ? *info : RtcpSenderInfo{}, std::vector<RtcpReportBlock>(blocks, blocks + count)});
    return true;
  }
  std::mutex mu;
  std::vector<Written> written;
};

class RecordingTransport final : public IRtpTransport {
 public:
  struct Sent {
    uint32_t stream, length, w1, w2;
    uint8_t type;
  };
  HRESULT SendRtp(uint32_t, const uint8_t*, uint32_t) override {
    rtp.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t w1, uint32_t w2) override {
    std::lock_guard<std::mutex> g(mu);
    sent.push_back({stream, length, w1, w2, data[1]});
    return PELAM_OK;
  }
  std::vector<Sent> Sent_() {
    std::lock_guard<std::mutex> g(mu);
    return sent;
  }
  std::atomic<int> rtp{0};

 private:
  std::mutex mu;
  std::vector<Sent> sent;
};

// ---- second-generation channel doubles ----

class Recv2 final : public CTqnUnknown, public IVideoRecvChannel2 {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  Recv2(uint32_t ssrc, IVideoSession2Obj* session) : ssrc_(ssrc), session_(session) {
    session_->AddRecvChannel(ssrc_, this);
  }
  ~Recv2() override { session_->RemoveRecvChannel(ssrc_); }
  bool FillReportBlock(RtcpReportBlock* block) override {
    if (!accepts) return false;
    block->ssrc = ssrc_;
    block->lost = 1;
    block->highestSeq = 2;
    block->jitter = 3;
    block->lsr = 0xDEAD;  // the session writes these
    block->dlsr = 0xBEEF;
    return true;
  }
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override {
    lastNtp = ntp;
    lastRtp = rtp;
  }
  void Start(uint64_t ntpNow) override { started = ntpNow; }

  std::atomic<bool> accepts{true};
  std::atomic<uint64_t> lastNtp{0}, started{0};
  std::atomic<uint32_t> lastRtp{0};

 private:
  uint32_t ssrc_;
  IVideoSession2Obj* session_;
};

class Send2 final : public CTqnUnknown, public IVideoSendChannel2 {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  Send2(uint32_t ssrc, IVideoSession2Obj* session) : ssrc_(ssrc), session_(session) { session_->SetSendChannel(this); }
  ~Send2() override { session_->ClearSendChannel(); }
  uint32_t GetSsrc() override { return ssrc_; }
  bool GetSenderInfo(RtcpSenderInfo* info) override {
    if (!hasInfo) return false;
    *info = RtcpSenderInfo{0x1111222233334444ull, 7, 8, 9};
    return true;
  }
  void RequestKeyFrame() override { keyFrames.fetch_add(1); }
  void Start(uint64_t ntpNow) override { started = ntpNow; }

  std::atomic<bool> hasInfo{true};
  std::atomic<int> keyFrames{0};
  std::atomic<uint64_t> started{0};

 private:
  uint32_t ssrc_;
  IVideoSession2Obj* session_;
};

// First parameter of the send channel: its SSRC.
HRESULT MakeRecv2(uint32_t ssrc, const uint32_t*, ITimeSchedule* schedule, IVideoFrameAllocator* allocator,
                  IVideoSession2Obj* session, IVideoRecvChannel2** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  if (schedule == nullptr || allocator == nullptr) return PELAM_E_FAIL;
  auto* c = new Recv2(ssrc, session);
  c->AddRef();
  *out = c;
  return PELAM_S_FALSE;  // any non-negative result is success
}
HRESULT MakeSend2(const uint32_t* params, IVideoSession2Obj* session, IVideoSendChannel2** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  auto* c = new Send2(params[0], session);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}

// ---- first-generation doubles ----

struct SrSeen {
  std::atomic<uint64_t> ntp{0};
  std::atomic<uint32_t> rtp{0};
};

template <class Base, void (CVideoSession::*Add)(uint32_t, Base*), void (CVideoSession::*Remove)(uint32_t)>
class Channel1 final : public CTqnUnknown, public Base {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  Channel1(uint32_t ssrc, CVideoSession* s) : ssrc_(ssrc), s_(s) { (s_->*Add)(ssrc_, this); }
  ~Channel1() override { (s_->*Remove)(ssrc_); }
  void OnSenderReport(uint64_t ntp, uint32_t rtp) override {
    seen.ntp = ntp;
    seen.rtp = rtp;
  }
  SrSeen seen;

 private:
  uint32_t ssrc_;
  CVideoSession* s_;
};
using Recv1 = Channel1<IVideoRecvChannel, &CVideoSession::AddRecvChannel, &CVideoSession::RemoveRecvChannel>;
using Parse1 = Channel1<IVideoParseChannel, &CVideoSession::AddParseChannel, &CVideoSession::RemoveParseChannel>;

class Send1 final : public CTqnUnknown, public IVideoSendChannel {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  explicit Send1(CVideoSession* s) : s_(s) { s_->SetSendChannel(this); }
  ~Send1() override { s_->ClearSendChannel(); }

 private:
  CVideoSession* s_;
};

HRESULT MakeRecv1(uint32_t ssrc, const uint32_t*, ITimeSchedule*, IVideoFrameAllocator*, CVideoSession* s,
                  IVideoRecvChannel** out) {
  auto* c = new Recv1(ssrc, s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}
HRESULT MakeParse1(uint32_t ssrc, const uint32_t*, CVideoSession* s, IVideoParseChannel** out) {
  auto* c = new Parse1(ssrc, s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}
HRESULT MakeSend1(const uint32_t*, CVideoSession* s, IVideoSendChannel** out) {
  auto* c = new Send1(s);
  c->AddRef();
  *out = c;
  return PELAM_OK;
}

const VideoChannelMakers kMakers{&MakeRecv1, &MakeSend1, &MakeParse1, &MakeRecv2, &MakeSend2};

// The engine (for the shared schedule and allocator), the doubles and a fake clock.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    EXPECT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetRtcpRoutines(&rtcp);
    SetVideoChannelMakers(&kMakers);
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoSession2(clock.get(), &transport, session.Receive()), PELAM_OK);
    obj = dynamic_cast<IVideoSession2Obj*>(session.get());
  }
  ~SessionTest() override {
    recvs.clear();  // channels unregister from a live session
    send.Release();
    session.Release();
    SetVideoChannelMakers(nullptr);
    SetRtcpRoutines(nullptr);
    GetContent(0)->Uninit();
  }
  Recv2* AddRecv(uint32_t ssrc) {
    IVideoRecvChannel2* c = nullptr;
    EXPECT_EQ(session->CreateRecvChannel(ssrc, 0, 0, 0, 0, 0, nullptr, &c), PELAM_OK);
    recvs.emplace_back(c);
    return static_cast<Recv2*>(c);
  }
  Send2* AddSend(uint32_t ssrc) {
    IVideoSendChannel2* c = nullptr;
    EXPECT_EQ(session->CreateSendChannel(ssrc, 0, 0, 0, &c), PELAM_OK);
    send.Attach(c);
    return static_cast<Send2*>(c);
  }
  void Rtcp(std::function<void(IRtcpProcessCallback*)> script) {
    rtcp.script = std::move(script);
    const uint8_t packet[8] = {0x80};
    EXPECT_EQ(session->ReceiveRtcp(packet, sizeof packet), PELAM_OK);
    rtcp.script = nullptr;
  }

  plat::clock::fake_clock fc;
  RecordingRtcp rtcp;
  RecordingTransport transport;
  CTqnPtr<IClock> clock;
  std::vector<CTqnPtr<IVideoRecvChannel2>> recvs;  // released before the session
  CTqnPtr<IVideoSendChannel2> send;
  CTqnPtr<IVideoSession2> session;
  IVideoSession2Obj* obj = nullptr;
};

TEST_F(SessionTest, OneChannelPerSsrcAndOneSendChannel) {
  Recv2* r = AddRecv(5);
  EXPECT_EQ(r->started.load(), NtpTimeNow());  // told the NTP time at creation
  IVideoRecvChannel2* dup = nullptr;
  EXPECT_EQ(session->CreateRecvChannel(5, 0, 0, 0, 0, 0, nullptr, &dup), PELAM_E_FAIL);
  EXPECT_EQ(dup, nullptr);
  Send2* s = AddSend(100);
  EXPECT_EQ(s->started.load(), NtpTimeNow());
  IVideoSendChannel2* second = nullptr;
  EXPECT_EQ(session->CreateSendChannel(101, 0, 0, 0, &second), PELAM_E_FAIL);
  EXPECT_EQ(second, nullptr);
  // A channel's creation failure is its own result.
  EXPECT_EQ(session->CreateRecvChannel(6, 0, 0, 0, 0, 0, nullptr, nullptr), PELAM_E_INVALIDARG);
  // A channel that goes away frees its SSRC.
  recvs.clear();
  EXPECT_EQ(AddRecv(5) != nullptr, true);
}

TEST_F(SessionTest, PeriodicReportCarriesLsrAndDlsrOfTheLastSenderReport) {
  AddSend(100);
  AddRecv(5);
  AddRecv(9)->accepts = false;  // declines: no block
  Recv2* without = AddRecv(12);
  const uint64_t ntp = 0x0123456789ABCDEFull;
  Rtcp([&](IRtcpProcessCallback* sink) {
    const RtcpSenderInfo info{ntp, 4321, 1, 2};
    sink->OnSenderReport(5, &info, nullptr, 0);
    sink->OnSenderReport(77, &info, nullptr, 0);  // unknown: ignored
  });
  EXPECT_EQ(static_cast<Recv2*>(recvs[0].get())->lastNtp.load(), ntp);
  EXPECT_EQ(static_cast<Recv2*>(recvs[0].get())->lastRtp.load(), 4321u);
  fc.advance_ms(1500);
  obj->SendPeriodicRtcp();
  const auto w = rtcp.Writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].sr);
  EXPECT_EQ(w[0].ssrc, 100u);
  EXPECT_EQ(w[0].info.ntp, 0x1111222233334444ull);
  ASSERT_EQ(w[0].blocks.size(), 2u);
  EXPECT_EQ(w[0].blocks[0].ssrc, 5u);
  EXPECT_EQ(w[0].blocks[0].lsr, 0x456789ABu);
  EXPECT_EQ(w[0].blocks[0].dlsr, 98304u);
  EXPECT_EQ(w[0].blocks[0].jitter, 3u);
  EXPECT_EQ(w[0].blocks[1].ssrc, 12u);  // no sender report: 0 and 0
  EXPECT_EQ(w[0].blocks[1].lsr, 0u);
  EXPECT_EQ(w[0].blocks[1].dlsr, 0u);
  const auto sent = transport.Sent_();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].stream, 100u);
  EXPECT_EQ(sent[0].length, 28u + 2 * 24u);
  EXPECT_EQ(sent[0].type, 200);
  EXPECT_EQ(sent[0].w1, 1u);
  EXPECT_EQ(sent[0].w2, 0u);
  (void)without;
}

TEST_F(SessionTest, AtMostOneReportPer10sAndNoneWithoutASendChannel) {
  obj->SendPeriodicRtcp();  // no send channel: nothing, and the report stays due
  AddRecv(5);
  obj->SendPeriodicRtcp();
  EXPECT_TRUE(transport.Sent_().empty());
  Send2* s = AddSend(100);
  obj->SendPeriodicRtcp();  // due since creation
  fc.advance_ms(10000);
  obj->SendPeriodicRtcp();  // 10 s exactly: not yet
  EXPECT_EQ(transport.Sent_().size(), 1u);
  fc.advance_ms(1);
  s->hasInfo = false;  // a receiver report then
  obj->SendPeriodicRtcp();
  const auto sent = transport.Sent_();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].type, 201);
  EXPECT_EQ(sent[1].length, 8u + 24u);
  // Neither sender information nor blocks: nothing.
  static_cast<Recv2*>(recvs[0].get())->accepts = false;
  fc.advance_ms(20000);
  obj->SendPeriodicRtcp();
  EXPECT_EQ(transport.Sent_().size(), 2u);
}

TEST_F(SessionTest, FortyReceiveChannelsGiveThirtyOneBlocks) {
  AddSend(100);
  for (uint32_t ssrc = 1000; ssrc < 1040; ++ssrc) AddRecv(ssrc);
  obj->SendPeriodicRtcp();
  const auto w = rtcp.Writes();
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0].blocks.size(), 31u);
  EXPECT_EQ(w[0].blocks[0].ssrc, 1000u);  // in SSRC order
  EXPECT_EQ(w[0].blocks[30].ssrc, 1030u);
}

TEST_F(SessionTest, KeyFrameRequests) {
  Send2* s = AddSend(100);
  struct Case {
    const char* what;
    std::function<void(IRtcpProcessCallback*)> call;
    int keyFrames;
  } cases[] = {
      {"PLI for another SSRC", [](IRtcpProcessCallback* k) { k->OnPli(1, 101); }, 0},
      {"PLI for ours", [](IRtcpProcessCallback* k) { k->OnPli(1, 100); }, 1},
      {"SLI for another SSRC", [](IRtcpProcessCallback* k) { k->OnSli(1, 7, nullptr, 0); }, 0},
      {"SLI for ours", [](IRtcpProcessCallback* k) { k->OnSli(1, 100, nullptr, 0); }, 1},
      {"FIR for any SSRC", [](IRtcpProcessCallback* k) { k->OnFir(12345); }, 1},
      {"NACK", [](IRtcpProcessCallback* k) { k->OnNack(1, 100, nullptr, 0); }, 0},
  };
  for (auto& c : cases) {
    const int before = s->keyFrames.load();
    Rtcp(c.call);
    EXPECT_EQ(s->keyFrames.load() - before, c.keyFrames) << c.what;
  }
}

// Channels register, send and go away on several threads while reports run; the lock order
// C -> A / B must hold (run under ThreadSanitizer).
TEST_F(SessionTest, ReportsWhileChannelsComeAndGo) {
  AddSend(100);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        IVideoRecvChannel2* c = nullptr;
        if (session->CreateRecvChannel(2000 + t * 1000 + i % 7, 0, 0, 0, 0, 0, nullptr, &c) == PELAM_OK) {
          obj->SendRtp(1, nullptr, 0);
          obj->SendPeriodicRtcp();
          c->Release();
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      Rtcp([](IRtcpProcessCallback* k) {
        const RtcpSenderInfo info{1, 2, 3, 4};
        k->OnSenderReport(2001, &info, nullptr, 0);
        k->OnFir(1);
      });
      obj->SendPeriodicRtcp();
    }
  });
  std::thread clockMover([&] {
    while (!stop.load()) {
      fc.advance_ms(10001);
      std::this_thread::yield();
    }
  });
  for (size_t i = 0; i < 3; ++i) threads[i].join();
  stop = true;
  threads[3].join();
  clockMover.join();
  EXPECT_GT(transport.rtp.load(), 0);
  EXPECT_FALSE(transport.Sent_().empty());
}

TEST(VideoSession1, SenderReportsReachTheReceiveAndParseChannels) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  RecordingRtcp rtcp;
  SetRtcpRoutines(&rtcp);
  SetVideoChannelMakers(&kMakers);
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    CTqnPtr<IVideoSession> bad;
    EXPECT_EQ(CreateVideoSession(nullptr, nullptr, bad.Receive()), PELAM_E_FAIL);
    RecordingTransport transport;
    CTqnPtr<IVideoSession> s;
    ASSERT_EQ(CreateVideoSession(clock.get(), &transport, s.Receive()), PELAM_OK);
    CTqnPtr<IVideoRecvChannel> recv;
    CTqnPtr<IVideoParseChannel> parse, parseDup;
    CTqnPtr<IVideoSendChannel> send, send2;
    ASSERT_EQ(s->CreateRecvChannel(5, 0, 0, 0, nullptr, recv.Receive()), PELAM_OK);
    EXPECT_EQ(s->CreateParseChannel(5, 0, 0, parseDup.Receive()), PELAM_E_FAIL);  // in the other map
    ASSERT_EQ(s->CreateParseChannel(6, 0, 0, parse.Receive()), PELAM_OK);
    ASSERT_EQ(s->CreateSendChannel(0, 0, 0, 0, send.Receive()), PELAM_OK);
    EXPECT_EQ(s->CreateSendChannel(0, 0, 0, 0, send2.Receive()), PELAM_E_FAIL);
    rtcp.script = [](IRtcpProcessCallback* k) {
      const RtcpSenderInfo a{11, 12, 0, 0}, b{21, 22, 0, 0};
      k->OnSenderReport(5, &a, nullptr, 0);
      k->OnSenderReport(6, &b, nullptr, 0);
    };
    const uint8_t packet[4] = {};
    EXPECT_EQ(s->ReceiveRtcp(packet, 4), PELAM_OK);
    EXPECT_EQ(static_cast<Recv1*>(recv.get())->seen.ntp.load(), 11u);
    EXPECT_EQ(static_cast<Recv1*>(recv.get())->seen.rtp.load(), 12u);
    EXPECT_EQ(static_cast<Parse1*>(parse.get())->seen.ntp.load(), 21u);
    auto* session = static_cast<CVideoSession*>(s.get());
    const uint8_t bytes[3] = {1, 2, 3};
    session->SendRtp(9, bytes, 3);
    session->SendRtcp(9, bytes, 3);
    EXPECT_EQ(transport.rtp.load(), 1);
    ASSERT_EQ(transport.Sent_().size(), 1u);
    EXPECT_EQ(transport.Sent_()[0].w1, 1u);
    recv.Release();
    parse.Release();
    send.Release();
  }
  SetVideoChannelMakers(nullptr);
  SetRtcpRoutines(nullptr);
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace Pelam

// The application-share parse channel of an AS session over the scripted codec, with the packet
// task run on the test's thread and the fake clock: admission, FEC settings, the bitstream
// observer, statistics, the per-index recovery limit and the session's sender reports.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/receive/as_channels.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_test_support.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace as_channels_test_cases {
namespace {

using rxtest::Bytes;
using rxtest::ScriptedCodec;

constexpr uint32_t kSsrc = 4660;

struct Unit {
  uint16_t number = 1;
  uint16_t ref = 1;
  uint16_t keyRef = 1;
  uint8_t kind = 2;  // 2: key frame of all layers
  uint8_t layer = 0;
  uint8_t reference = 1;
  uint8_t encryption = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = kSsrc;
  size_t size = 2;
};

Bytes ASPacket(const Unit& u, uint16_t sequence) {
  RtpExtFrameFields e{};
  e.frameFirst = 1;
  e.frameLast = 1;
  e.flagA = u.reference;
  e.kind = u.kind;
  e.temporal = u.layer;
  e.value2 = u.encryption;
  e.words[0] = u.number;
  e.words[1] = u.ref;
  e.words[2] = u.keyRef;
  rxtest::RtpSpec s;
  s.payloadType = 99;
  s.sequence = sequence;
  s.timestamp = u.timestamp;
  s.ssrc = u.ssrc;
  s.elements = {rxtest::Element4(e)};
  s.payload.assign(u.size, 0x11);
  s.payload[0] = u.kind == 2 ? 0x65 : 0x41;
  return rxtest::MakeRtp(s);
}

class RecoveryLog final : public IASParseChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    messages.emplace_back(m, m + length);
    return PELAM_OK;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return messages.size();
  }
  std::mutex mu;
  std::vector<Bytes> messages;
};

class Bitstreams final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t*, uint32_t length, uint32_t rotation, uint64_t, uint8_t senderKnown, uint64_t,
                      const BitstreamFrameInfo* info) override {
    seen.push_back({length, rotation, senderKnown, *info});
    return PELAM_OK;
  }
  struct Seen {
    uint32_t length, rotation;
    uint8_t senderKnown;
    BitstreamFrameInfo info;
  };
  std::vector<Seen> seen;
};

class ASParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetASChannelInlineTasksForTesting(true);
    codec.script.width = 352;
    codec.script.height = 288;
    ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    ASSERT_EQ(session->CreateParseChannel(kSsrc, 0, reinterpret_cast<uintptr_t>(&recovery), &channel), PELAM_OK);
    channel->SetBitstreamObserver(&bitstreams);
  }
  void TearDown() override {
    if (channel != nullptr) channel->Release();
    session->Release();
    SetASChannelInlineTasksForTesting(false);
    GetContent(0)->Uninit();
  }
  HRESULT Send(const Unit& u) {
    const Bytes p = ASPacket(u, seq++);
    return channel->ReceiveRtp(p.data(), uint32_t(p.size()));
  }
  ASParseStats Stats() {
    ASParseStats s{};
    EXPECT_EQ(channel->GetStatistics(&s), PELAM_OK);
    return s;
  }

  plat::clock::fake_clock fc;
  ScriptedCodec codec;
  IASSession* session = nullptr;
  IASParseChannel* channel = nullptr;
  RecoveryLog recovery;
  Bitstreams bitstreams;
  uint16_t seq = 100;
};

TEST_F(ASParseTest, AdmissionAndSettings) {
  Unit big;
  big.size = 2048 - 12 - 4 - 12;  // header, block header, element 4 with its header padded to words
  Bytes packet = ASPacket(big, 1);
  ASSERT_EQ(packet.size(), 2048u);
  EXPECT_EQ(channel->ReceiveRtp(packet.data(), 2048), PELAM_OK);
  EXPECT_EQ(Stats().bytesReceived, 2048u);
  packet.push_back(0);
  EXPECT_EQ(channel->ReceiveRtp(packet.data(), 2049), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveRtp(nullptr, 4), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveCursor(1, packet.data(), 8), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->NotImplemented(), PELAM_E_NOTIMPL);
  // A foreign SSRC is dropped by the task: nothing counted.
  Unit foreign;
  foreign.ssrc = kSsrc + 1;
  foreign.number = foreign.ref = foreign.keyRef = 2;
  foreign.timestamp = 3000;
  EXPECT_EQ(Send(foreign), PELAM_OK);
  EXPECT_EQ(Stats().bytesReceived, 2048u);
  EXPECT_EQ(Stats().framesParsed, 1u);
  // FEC off: a foreign payload type is counted but framed nowhere; on: only the FEC type.
  rxtest::RtpSpec other;
  other.ssrc = kSsrc;
  other.payloadType = 100;
  other.payload = {1, 2, 3};
  const Bytes p100 = rxtest::MakeRtp(other);
  EXPECT_EQ(channel->ReceiveRtp(p100.data(), uint32_t(p100.size())), PELAM_OK);
  EXPECT_EQ(Stats().bytesReceived, 2048u + p100.size());
  EXPECT_EQ(Stats().framesParsed, 1u);
  EXPECT_EQ(channel->SetFec(1, 128), PELAM_E_INVALIDARG);
  uint32_t enabled = 7;
  uint8_t type = 0;
  EXPECT_EQ(channel->GetFec(&enabled, nullptr), PELAM_OK);
  EXPECT_EQ(enabled, 0u);  // unchanged by the refused setting
  EXPECT_EQ(channel->SetFec(1, 110), PELAM_OK);
  EXPECT_EQ(channel->GetFec(nullptr, &type), PELAM_OK);
  EXPECT_EQ(type, 110);
  EXPECT_EQ(channel->ReceiveRtp(p100.data(), uint32_t(p100.size())), PELAM_OK);
  EXPECT_EQ(Stats().bytesReceived, 2048u + p100.size());
  // An encrypted unit without a filter: dropped, no request.
  Unit enc;
  enc.number = enc.ref = enc.keyRef = 3;
  enc.timestamp = 6000;
  enc.encryption = 1;
  EXPECT_EQ(Send(enc), PELAM_OK);
  EXPECT_EQ(Stats().framesParsed, 1u);
  EXPECT_EQ(bitstreams.seen.size(), 1u);
  EXPECT_EQ(recovery.Count(), 0u);
}

TEST_F(ASParseTest, ParsedUnitsReachTheObserverWithStatistics) {
  uint32_t time = 0, now = 0;
  EXPECT_EQ(channel->GetLastFrameTime(&time, &now), PELAM_S_FALSE);
  Unit key;
  ASSERT_EQ(Send(key), PELAM_OK);
  fc.advance_ms(70);
  Unit p;
  p.number = 2;
  p.kind = 0;
  p.timestamp = 9000;
  ASSERT_EQ(Send(p), PELAM_OK);
  ASSERT_EQ(bitstreams.seen.size(), 2u);
  EXPECT_EQ(bitstreams.seen[0].info.keyFrame, 1);
  EXPECT_EQ(bitstreams.seen[0].info.layer, 0);
  EXPECT_EQ(bitstreams.seen[0].info.width, 352u);
  EXPECT_EQ(bitstreams.seen[0].info.displayHeight, 288u);
  EXPECT_EQ(bitstreams.seen[0].rotation, 0u);
  EXPECT_EQ(bitstreams.seen[1].info.keyFrame, 0);
  EXPECT_EQ(bitstreams.seen[1].info.frameNumber, 2);
  EXPECT_EQ(codec.script.decodes, 0);  // parsed, not decoded
  EXPECT_EQ(codec.script.validating, 2);
  EXPECT_EQ(channel->GetLastFrameTime(&time, &now), PELAM_OK);
  EXPECT_EQ(time, now);
  ASParseStats s = Stats();
  EXPECT_EQ(s.framesParsed, 2u);
  EXPECT_EQ(s.width, 352u);
  EXPECT_EQ(s.longestGap, 70u);
  EXPECT_EQ(Stats().longestGap, 0u);  // a second read
  // RequestRefresh names the last good unit, without a rate limit.
  channel->RequestRefresh();
  channel->RequestRefresh();
  ASSERT_EQ(recovery.Count(), 2u);
  EXPECT_EQ(recovery.messages[0], (Bytes{0, 0, 2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ASParseTest, RecoveryRequestsPerIndex) {
  auto* requests = static_cast<IRequestRecovering*>(static_cast<CASParseChannel*>(channel));
  const struct {
    uint32_t index;
    uint32_t apartMs;
    size_t sent;
  } cases[] = {{0, 999, 1}, {1, 1000, 1}, {2, 1001, 2}, {4, 10, 1}, {5, 5000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.apartMs));
    recovery.messages.clear();
    requests->RequestRecovering(1, c.index, 2, 0x1234, 0x0102, 1, 0x0A0B, 1);
    fc.advance_ms(c.apartMs);
    requests->RequestRecovering(1, c.index, 2, 0x1235, 0x0102, 1, 0x0A0B, 1);
    fc.advance_ms(2000);  // the next case starts free
    ASSERT_EQ(recovery.Count(), c.sent);
    if (c.sent != 0) EXPECT_EQ(recovery.messages[0], (Bytes{2, 0x12, 0x34, 1, 0x01, 0x02, 1, 0x0A, 0x0B, 1}));
  }
}

TEST_F(ASParseTest, SessionRoutesSenderReportsAndKeepsOneReceiverPerSsrc) {
  IASParseChannel* second = nullptr;
  EXPECT_EQ(session->CreateParseChannel(kSsrc, 0, 0, &second), PELAM_E_FAIL);
  EXPECT_EQ(second, nullptr);
  Unit key;
  ASSERT_EQ(Send(key), PELAM_OK);
  EXPECT_EQ(bitstreams.seen.back().senderKnown, 0);
  const Bytes sr = rxtest::SenderReport(kSsrc, uint64_t(3900000000u) << 32, 0);
  ASSERT_EQ(session->ProcessRtcp(sr.data(), uint32_t(sr.size())), PELAM_OK);
  Unit next;
  next.number = next.ref = next.keyRef = 2;
  next.timestamp = 9000;
  ASSERT_EQ(Send(next), PELAM_OK);
  ASSERT_EQ(bitstreams.seen.size(), 2u);
  EXPECT_EQ(bitstreams.seen.back().senderKnown, 1);
  // Released, the channel frees its SSRC.
  channel->Release();
  channel = nullptr;
  ASSERT_EQ(session->CreateParseChannel(kSsrc, 0, 0, &second), PELAM_OK);
  second->Release();
}

}  // namespace
}  // namespace as_channels_test_cases
}  // namespace Pelam

// The application-share parse channel of an AS session over the scripted codec, with the packet
// task run on the test's thread and the fake clock: admission, FEC settings, the bitstream
// observer, statistics, the per-index recovery limit and the session's sender reports.
#include "media/receive/as_channels.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_test_support.h"
#include "media/tests/media_test_support.h"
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
    if (c.sent != 0) {
      EXPECT_EQ(recovery.messages[0], (Bytes{2, 0x12, 0x34, 1, 0x01, 0x02, 1, 0x0A, 0x0B, 1}));
    }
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

// ---- the receive channel ----

// A unit of n bytes as FU-A fragments of at most 1000 bytes, element 4 on each.
std::vector<Bytes> ASUnitPackets(const Unit& u, uint16_t* seq) {
  Bytes nal(u.size, 0x11);
  nal[0] = u.kind == 2 ? 0x65 : 0x41;
  const std::vector<Bytes> payloads = nal.size() <= 1000 ? std::vector<Bytes>{nal} : rxtest::FuA(nal, 1000);
  std::vector<Bytes> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    RtpExtFrameFields e{};
    e.frameFirst = i == 0;
    e.frameLast = i + 1 == payloads.size();
    e.flagA = u.reference;
    e.kind = u.kind;
    e.temporal = u.layer;
    e.value2 = u.encryption;
    e.words[0] = u.number;
    e.words[1] = u.ref;
    e.words[2] = u.keyRef;
    rxtest::RtpSpec s;
    s.payloadType = 99;
    s.sequence = (*seq)++;
    s.timestamp = u.timestamp;
    s.ssrc = u.ssrc;
    s.elements = {rxtest::Element4(e)};
    s.payload = payloads[i];
    out.push_back(rxtest::MakeRtp(s));
  }
  return out;
}

class RecvObserver final : public IASRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    messages.emplace_back(m, m + length);
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return messages.size();
  }
  std::mutex mu;
  std::vector<Bytes> messages;
};

class ScreenConsumer final : public CTqnUnknown, public IASInput, public IInputExtra {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    ++cursors;
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t*, uint32_t, const VideoFormat* format, const PelamRect*, const PelamRect*,
                  uint32_t count, const PelamPoint* size, uint32_t) override {
    if (onDeliver) onDeliver();
    std::lock_guard<std::mutex> g(mu);
    ++images;
    lastWidth = format->width;
    lastCount = count;
    lastSize = *size;
    return PELAM_OK;
  }
  HRESULT ReceiveExtra(const char* name, const void*, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    extras.emplace_back(name);
    return PELAM_OK;
  }
  size_t Images() {
    std::lock_guard<std::mutex> g(mu);
    return images;
  }
  size_t Cursors() {
    std::lock_guard<std::mutex> g(mu);
    return cursors;
  }
  std::function<void()> onDeliver;  // set before images flow
  std::mutex mu;
  size_t images = 0, cursors = 0;
  uint32_t lastWidth = 0, lastCount = 0;
  PelamPoint lastSize{};
  std::vector<std::string> extras;
};

// Counts what the decoder gave, on the decode thread.
class DecodedCount final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo*) override {
    count.fetch_add(1);
    return PELAM_OK;
  }
  std::atomic<uint32_t> count{0};
};

template <class Fn>
bool Eventually(Fn fn) {
  for (int i = 0; i < 2000; ++i) {
    if (fn()) return true;
    plat::thread::sleep_ms(5);
  }
  return fn();
}

// A gate the scripted codec waits at on its first decode.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<bool> reached{false};
  void Wait() {
    reached = true;
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(mu);
    open = true;
    cv.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> g(mu);
    open = false;
    reached = false;
  }
};

class ASRecvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetASChannelInlineTasksForTesting(true);
    codec.script.width = 64;
    codec.script.height = 32;
    ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    ASSERT_EQ(session->CreateRecvChannel(kSsrc, 0, 0, 0, reinterpret_cast<uintptr_t>(&observer), &channel), PELAM_OK);
    channel->SetBitstreamObserver(&decoded);
  }
  void TearDown() override {
    gate.Open();
    if (channel != nullptr) channel->Release();
    session->Release();
    SetASChannelInlineTasksForTesting(false);
    GetContent(0)->Uninit();
  }
  CASRecvChannel* Impl() { return static_cast<CASRecvChannel*>(channel); }
  HRESULT Send(const Unit& u) {
    HRESULT last = PELAM_OK;
    for (const Bytes& p : ASUnitPackets(u, &seq)) {
      last = channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0);
      if (last != PELAM_OK) return last;
    }
    return last;
  }
  bool Settled() {
    return Eventually([&] { return Impl()->RecordsDoneForTesting() == Impl()->RecordsQueuedForTesting(); });
  }
  ASRecvStats Stats() {
    ASRecvStats s{};
    EXPECT_EQ(channel->GetStatistics(&s), PELAM_OK);
    return s;
  }
  // Holds the decode thread in its next decode until gate.Open() (again after an earlier hold).
  void HoldDecoding() {
    gate.Close();
    held = false;
    codec.script.onDecode = [this] {
      if (!held.exchange(true)) gate.Wait();
    };
  }

  plat::clock::fake_clock fc;
  ScriptedCodec codec;
  IASSession* session = nullptr;
  IASRecvChannel* channel = nullptr;
  RecvObserver observer;
  DecodedCount decoded;
  Gate gate;
  std::atomic<bool> held{false};
  uint16_t seq = 1000;
};

TEST_F(ASRecvTest, AdmissionAnswersAtOnce) {
  uint32_t time = 0;
  EXPECT_EQ(channel->GetLastFrameTime(&time, nullptr), PELAM_S_FALSE);  // before any image
  Unit big;
  big.size = 2048 - 12 - 4 - 12;
  Bytes packet = ASPacket(big, 1);
  ASSERT_EQ(packet.size(), 2048u);
  EXPECT_EQ(channel->ReceiveRtp(packet.data(), 2048, 0), PELAM_OK);
  packet.push_back(0);
  EXPECT_EQ(channel->ReceiveRtp(packet.data(), 2049, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveCursor(1, packet.data(), 8, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->NotImplemented(), PELAM_E_NOTIMPL);
  const uint64_t counted = Stats().bytesReceived;
  EXPECT_EQ(counted, 2048u);
  Unit foreign;
  foreign.ssrc = kSsrc + 1;
  const Bytes f = ASPacket(foreign, 2);
  EXPECT_EQ(channel->ReceiveRtp(f.data(), uint32_t(f.size()), 0), PELAM_S_FALSE);
  rxtest::RtpSpec bare;
  bare.ssrc = kSsrc;
  bare.payloadType = 99;
  bare.payload = {0x65, 1};
  const Bytes unframed = rxtest::MakeRtp(bare);
  EXPECT_EQ(channel->ReceiveRtp(unframed.data(), uint32_t(unframed.size()), 0), PELAM_S_FALSE);
  EXPECT_EQ(Stats().bytesReceived, counted);  // no counter moved
  bare.payloadType = 100;
  const Bytes p100 = rxtest::MakeRtp(bare);
  bare.payloadType = 110;
  const Bytes p110 = rxtest::MakeRtp(bare);
  EXPECT_EQ(channel->ReceiveRtp(p100.data(), uint32_t(p100.size()), 0), PELAM_OK);  // FEC off
  EXPECT_EQ(channel->SetFec(1, 128), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->SetFec(1, 110), PELAM_OK);
  EXPECT_EQ(channel->ReceiveRtp(p100.data(), uint32_t(p100.size()), 0), PELAM_S_FALSE);
  EXPECT_EQ(channel->ReceiveRtp(p110.data(), uint32_t(p110.size()), 0), PELAM_OK);
  uint8_t type = 0;
  EXPECT_EQ(channel->GetFec(nullptr, &type), PELAM_OK);
  EXPECT_EQ(type, 110);
  ASSERT_TRUE(Settled());
}

TEST_F(ASRecvTest, DecodedImagesAreDeliveredWithTheirQuantiserMap) {
  CTqnPtr<ScreenConsumer> consumer;
  consumer.Attach(new ScreenConsumer);
  consumer->AddRef();
  ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
  for (uint16_t n = 1; n <= 3; ++n) {
    Unit u;
    u.number = u.ref = u.keyRef = n;
    u.timestamp = 36000u * n;  // 400 ms apart: no pacing wait
    ASSERT_EQ(Send(u), PELAM_OK);
    ASSERT_TRUE(Eventually([&] { return consumer->Images() == n; }));
    fc.advance_ms(40);
  }
  {
    std::lock_guard<std::mutex> g(consumer->mu);
    EXPECT_EQ(consumer->lastCount, 1u);
    EXPECT_EQ(consumer->lastSize.x, 64);
    ASSERT_EQ(consumer->extras.size(), 3u);
    EXPECT_EQ(consumer->extras[0], "decode_qp_info");
  }
  ASRecvStats s = Stats();
  EXPECT_EQ(s.framesDelivered, 3u);
  EXPECT_EQ(s.unitsProduced, 3u);
  EXPECT_EQ(s.unitsLost, 0u);
  EXPECT_EQ(s.width, 64u);
  EXPECT_EQ(s.longestGap, 40u);
  EXPECT_EQ(Stats().longestGap, 0u);  // a second read
  uint32_t time = 0;
  EXPECT_EQ(channel->GetLastFrameTime(&time, nullptr), PELAM_OK);
  CodecTiming timing{};
  EXPECT_EQ(channel->GetCodecSummary(&timing), PELAM_OK);
  QualitySummary quality{};
  EXPECT_EQ(channel->GetQuality(&quality), PELAM_OK);
  channel->Disconnect();
  // The dumps stay closed unless opened; their names carry the SSRC.
  EXPECT_FALSE(Impl()->ReceiveDumpForTesting().is_open());
  EXPECT_STREQ(Impl()->ReceiveDumpNameForTesting(), "as_receive_rtp_info_4660.txt");
}

// 41 queued records of layers 0-2 over 524288 bytes: the drop level becomes 1, queued layer-2
// records go, and later layer-2 units are dropped by the task.
TEST_F(ASRecvTest, BacklogLowersTheDropLevel) {
  HoldDecoding();
  Unit first;
  ASSERT_EQ(Send(first), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return gate.reached.load(); }));
  uint32_t layer2 = 0;
  for (uint16_t n = 2; n <= 43; ++n) {  // 42 queued: the next take leaves 41
    Unit u;
    u.number = u.ref = u.keyRef = n;
    u.layer = uint8_t(n % 3);
    u.size = 13000;
    u.timestamp = 36000u * n;
    layer2 += u.layer == 2 ? 1 : 0;
    ASSERT_EQ(Send(u), PELAM_OK);
  }
  gate.Open();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Impl()->DropLevelForTesting(), 1);
  // Every record but the removed layer-2 ones (and the one taken, which was layer 2) decoded.
  EXPECT_EQ(decoded.count.load(), 43u - layer2);
  Unit late;
  late.number = late.ref = late.keyRef = 50;
  late.layer = 2;
  late.timestamp = 36000u * 50;
  const uint32_t before = decoded.count.load();
  ASSERT_EQ(Send(late), PELAM_OK);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(decoded.count.load(), before);  // dropped by the task
}

// With the drop level at 0: over 60 records and 1048576 bytes every taken record is skipped; over
// 40 and 524288 bytes those without the reference flag.
TEST_F(ASRecvTest, BacklogSkipsRecordsAtDropLevelZero) {
  Impl()->SetDropLevelForTesting(0);
  HoldDecoding();
  Unit first;
  ASSERT_EQ(Send(first), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return gate.reached.load(); }));
  // 63 queued of 18000 bytes: takes leaving 62 and 61 are skipped (over 1048576 bytes), then
  // records without the reference flag while more than 40 and 524288 bytes remain.
  uint32_t unreferenced = 0;
  for (uint16_t n = 2; n <= 64; ++n) {
    Unit u;
    u.number = u.ref = u.keyRef = n;
    u.size = 18000;
    u.reference = n % 2;
    u.timestamp = 36000u * n;
    ASSERT_EQ(Send(u), PELAM_OK);
  }
  gate.Open();
  ASSERT_TRUE(Settled());
  // Takes 2..64 leave backlogs 62..0. Skipped: backlog 62 and 61 (whatever the flag), then the
  // unreferenced ones while the backlog is over 40 with more than 524288 bytes (29 x 18000).
  uint32_t skipped = 0;
  for (uint32_t take = 0; take < 63; ++take) {
    const uint32_t backlog = 62 - take;
    const uint16_t n = uint16_t(2 + take);
    const uint64_t bytes = uint64_t(backlog) * 18000;
    if (backlog > 60 && bytes > 1048576) {
      ++skipped;
    } else if (backlog > 40 && bytes > 524288 && n % 2 == 0) {
      ++skipped;
      ++unreferenced;
    }
  }
  EXPECT_GT(unreferenced, 0u);
  EXPECT_EQ(decoded.count.load(), 64u - skipped);
  EXPECT_EQ(Impl()->DropLevelForTesting(), 0);
}

// The skip-all rule at drop level 0 needs both bounds: more than 60 records behind the taken one
// and more than 1048576 bytes in them. All records carry the reference flag, so the rule for
// unreferenced records never applies; each row queues 63 behind a held decode.
TEST_F(ASRecvTest, BacklogSkipNeedsBothRecordsAndBytes) {
  Impl()->SetDropLevelForTesting(0);
  struct Case {
    size_t size;
    uint32_t skipped;  // of the 64 records of the row
  };
  const Case cases[] = {
      {18000, 2},  // backlogs 62 and 61 hold over 1048576 bytes, 60 is not over 60 records
      {17000, 1},  // 62 x 17000 is over 1048576 bytes, 61 x 17000 is not
      {2, 0},      // over 60 records but few bytes
  };
  uint16_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    HoldDecoding();
    Unit first;
    first.number = first.ref = first.keyRef = ++n;
    first.timestamp = 36000u * n;
    ASSERT_EQ(Send(first), PELAM_OK);
    ASSERT_TRUE(Eventually([&] { return gate.reached.load(); }));
    for (int i = 0; i < 63; ++i) {
      Unit u;
      u.number = u.ref = u.keyRef = ++n;
      u.size = c.size;
      u.timestamp = 36000u * n;
      ASSERT_EQ(Send(u), PELAM_OK);
    }
    const uint32_t before = decoded.count.load();
    gate.Open();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(decoded.count.load() - before, 64u - c.skipped);  // the held one included
    EXPECT_EQ(Impl()->DropLevelForTesting(), 0);
  }
}

TEST_F(ASRecvTest, EncryptedUnitWithoutFilterIsDroppedWithoutRequest) {
  Unit enc;
  enc.encryption = 1;
  ASSERT_EQ(Send(enc), PELAM_OK);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(decoded.count.load(), 0u);
  EXPECT_EQ(observer.Count(), 0u);
}

// ---- the AS-video parse channel ----

struct VideoRequest {
  uint8_t layer;
  uint16_t frame, lastGood;
  uint8_t hasLastGood;
  uint32_t time;
};
class VideoRequests final : public IASVideoParseChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(uint8_t layer, uint16_t frame, uint16_t lastGood, uint8_t has) override {
    log.push_back({layer, frame, lastGood, has, plat::clock::tick32_ms()});
    return PELAM_OK;
  }
  std::vector<VideoRequest> log;
};

class CursorConsumer final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t id, const CursorImage*, const PelamSize* size, const PelamPoint*,
                        uint32_t time) override {
    cursors.push_back({id, time, uint32_t(size->width), uint32_t(size->height)});
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*, uint32_t,
                  const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  std::vector<std::array<uint32_t, 4>> cursors;
};

class ASVideoParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetASChannelInlineTasksForTesting(true);
    codec.script.width = 1280;
    codec.script.height = 720;
    ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    Make();
  }
  void TearDown() override {
    if (channel != nullptr) channel->Release();
    session->Release();
    SetASChannelInlineTasksForTesting(false);
    GetContent(0)->Uninit();
  }
  void Make() {
    if (channel != nullptr) channel->Release();
    channel = nullptr;
    requests.log.clear();
    ASSERT_EQ(session->CreateVideoParseChannel(kSsrc, 0, reinterpret_cast<uintptr_t>(&requests), &channel), PELAM_OK);
    channel->SetBitstreamObserver(&bitstreams);
  }
  // One unit (element 3, reference flag set) of the given frame, reference and layer.
  void Send(uint16_t number, uint16_t ref, bool key, uint8_t layer = 0) {
    const Bytes nal{uint8_t(key ? 0x65 : 0x41), 0x11};
    for (const Bytes& p : rxtest::VideoUnitPackets(nal, number, ref, key, kSsrc, &seq, 3000u * number, layer)) {
      ASSERT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size())), PELAM_OK);
    }
  }

  plat::clock::fake_clock fc;
  ScriptedCodec codec;
  IASSession* session = nullptr;
  IASVideoParseChannel* channel = nullptr;
  VideoRequests requests;
  Bitstreams bitstreams;
  uint16_t seq = 1;
};

TEST_F(ASVideoParseTest, RecoveryPerLayerAndKeyFramesAfterErrors) {
  const struct {
    const char* name;
    bool errors;  // decode errors instead of missing references
    uint32_t apartMs;
    size_t requests;
  } cases[] = {{"layer 2, 150 ms", false, 150, 1},
               {"layer 2, 250 ms", false, 250, 2},
               {"errors 2000 ms", true, 2000, 1},
               {"errors 3500 ms", true, 3500, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    Send(1, 1, true);  // a good key unit first
    for (uint16_t i = 0; i < 2; ++i) {
      if (c.errors) {
        codec.script.results = {-512};
        Send(uint16_t(10 + i), uint16_t(10 + i), true);  // key units the codec cannot take
      } else {
        Send(uint16_t(10 + i), 9, false, 2);  // their reference never arrived
      }
      fc.advance_ms(c.apartMs);
    }
    ASSERT_EQ(requests.log.size(), c.requests);
    EXPECT_EQ(requests.log[0].frame, 10);
    EXPECT_EQ(requests.log[0].layer, c.errors ? 0 : 2);
    EXPECT_EQ(requests.log[0].hasLastGood, c.errors ? 0 : 1);
    if (!c.errors) {
      EXPECT_EQ(requests.log[0].lastGood, 1);
    }
  }
  // A layer of 5 or more asks nothing.
  Make();
  Send(1, 1, true);
  Send(20, 19, false, 5);
  EXPECT_TRUE(requests.log.empty());
}

TEST_F(ASVideoParseTest, PeriodicKeyFrameRequests) {
  Send(1, 1, true);
  const uint32_t key = plat::clock::tick32_ms();
  ASSERT_EQ(channel->SetPeriodicKeyRequests(1), PELAM_OK);  // right after a key unit: 30000 ms
  uint16_t n = 2;
  for (const uint32_t at : {30000u, 30001u, 33000u, 35000u, 35001u}) {
    fc.set_tick_ms(key + at);
    Send(n, uint16_t(n - 1), false);
    ++n;
  }
  ASSERT_EQ(requests.log.size(), 2u);
  EXPECT_EQ(requests.log[0].time - key, 30001u);
  EXPECT_EQ(requests.log[1].time - key, 35001u);  // only 5000 ms later
  EXPECT_EQ(requests.log[0].lastGood, 0);
  // A key unit resets the interval.
  Send(n, n, true);
  fc.advance_ms(30000);
  Send(uint16_t(n + 1), n, false);
  EXPECT_EQ(requests.log.size(), 2u);
  EXPECT_EQ(channel->RequestKeyFrame(), PELAM_OK);
  EXPECT_EQ(requests.log.size(), 3u);
}

TEST_F(ASVideoParseTest, UnitsAndCursorsReachTheirObservers) {
  Send(1, 1, true);
  ASSERT_EQ(bitstreams.seen.size(), 1u);
  EXPECT_EQ(bitstreams.seen[0].info.width, 1280u);
  EXPECT_EQ(bitstreams.seen[0].info.keyFrame, 1);
  EXPECT_EQ(bitstreams.seen[0].info.displayWidth, 1280u);  // no element 6: the parsed size
  EXPECT_EQ(codec.script.decodes, 0);
  CTqnPtr<CursorConsumer> consumer;
  consumer.Attach(new CursorConsumer);
  consumer->AddRef();
  ASSERT_EQ(channel->ConnectOutput(consumer.get()), PELAM_OK);
  const Bytes shape = rxtest::ShapeMessage(2, 9, Bytes(8, 0), Bytes(8, 0xFF));
  const Bytes packet = rxtest::CursorPacket(1, 900000, true, true, shape);
  ASSERT_EQ(channel->ReceiveCursor(0, packet.data(), uint32_t(packet.size())), PELAM_OK);
  ASSERT_EQ(consumer->cursors.size(), 1u);
  EXPECT_EQ(consumer->cursors[0][1], 10000u);  // time stamp / 90
  EXPECT_EQ(consumer->cursors[0][2], 640u);    // the display size of the message
  EXPECT_EQ(channel->ConnectOutput(nullptr), PELAM_OK);
}

// ---- the AS-video receive channel ----

class VideoRecvObserver final : public IASVideoRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(uint8_t, uint16_t, uint16_t, uint8_t) override {
    requests.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnDelayEstimate(uint32_t ms) override {
    lastEstimate.store(ms);
    estimates.fetch_add(1);
    return PELAM_OK;
  }
  std::atomic<int> requests{0}, estimates{0};
  std::atomic<uint32_t> lastEstimate{0};
};

class ASVideoRecvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetASChannelInlineTasksForTesting(true);
    codec.script.width = 64;
    codec.script.height = 32;
    ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    ASSERT_EQ(session->CreateVideoRecvChannel(kSsrc, 0, 0, reinterpret_cast<uintptr_t>(&observer), &channel), PELAM_OK);
    consumer.Attach(new ScreenConsumer);
    consumer->AddRef();
    ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
  }
  void TearDown() override {
    if (channel != nullptr) {
      channel->Disconnect();
      channel->Release();
    }
    session->Release();
    SetASChannelInlineTasksForTesting(false);
    GetContent(0)->Uninit();
  }
  CASVideoRecvChannel* Impl() { return static_cast<CASVideoRecvChannel*>(channel); }
  // A key unit (each decodable on its own) with the time stamp.
  void Send(uint16_t number, uint32_t timestamp) {
    const Bytes nal{0x65, 0x11};
    for (const Bytes& p : rxtest::VideoUnitPackets(nal, number, number, true, kSsrc, &seq, timestamp)) {
      ASSERT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0), PELAM_OK);
    }
  }
  bool Settled() {
    return Eventually([&] { return Impl()->RecordsDoneForTesting() == Impl()->RecordsQueuedForTesting(); });
  }
  // Moves the fake clock in steps of 100 ms (pacing waits end at their deadline) until fn holds.
  template <class Fn>
  bool Drive(Fn fn) {
    for (int i = 0; i < 500; ++i) {
      if (fn()) return true;
      fc.advance_ms(100);
      plat::thread::sleep_ms(2);
    }
    return fn();
  }

  plat::clock::fake_clock fc;
  ScriptedCodec codec;
  IASSession* session = nullptr;
  IASVideoRecvChannel* channel = nullptr;
  VideoRecvObserver observer;
  CTqnPtr<ScreenConsumer> consumer;
  uint16_t seq = 1;
};

TEST_F(ASVideoRecvTest, AdmissionAnswersAtOnce) {
  rxtest::RtpSpec bare;
  bare.ssrc = kSsrc + 1;
  bare.payloadType = 98;
  bare.payload = {0x65, 1};
  const Bytes foreign = rxtest::MakeRtp(bare);
  EXPECT_EQ(channel->ReceiveRtp(foreign.data(), uint32_t(foreign.size()), 0), PELAM_S_FALSE);
  bare.ssrc = kSsrc;
  const Bytes unframed = rxtest::MakeRtp(bare);
  EXPECT_EQ(channel->ReceiveRtp(unframed.data(), uint32_t(unframed.size()), 0), PELAM_S_FALSE);
  ASRecvStats s{};
  channel->GetStatistics(&s);
  EXPECT_EQ(s.bytesReceived, 0u);
  EXPECT_EQ(channel->SetFec(1, 128), PELAM_E_INVALIDARG);
  uint32_t enabled = 5;
  EXPECT_EQ(channel->GetFec(&enabled, nullptr), PELAM_OK);
  EXPECT_EQ(enabled, 0u);
  uint32_t time = 0;
  EXPECT_EQ(channel->GetLastFrameTime(&time, nullptr), PELAM_S_FALSE);
  EXPECT_EQ(channel->NotImplemented(), PELAM_E_NOTIMPL);
}

// Nothing is decoded and no cursor goes out until an audio clock arrives or 1000 ms have passed
// since the first packet.
TEST_F(ASVideoRecvTest, ReadinessHoldsDecodingAndCursors) {
  Send(1, 90000);
  const Bytes shape = rxtest::ShapeMessage(2, 9, Bytes(8, 0), Bytes(8, 0xFF));
  const Bytes cursor = rxtest::CursorPacket(1, 900000, true, true, shape);
  ASSERT_EQ(channel->ReceiveCursor(0, cursor.data(), uint32_t(cursor.size()), 0), PELAM_OK);
  Send(2, 90000 + 3000);
  EXPECT_FALSE(Impl()->ReadyForTesting());
  plat::thread::sleep_ms(20);  // the decode and cursor threads had their chance
  EXPECT_EQ(consumer->Images(), 0u);
  EXPECT_EQ(consumer->Cursors(), 0u);
  fc.advance_ms(1001);
  Send(3, 90000 + 6000);  // the arrival past 1000 ms makes the channel ready
  EXPECT_TRUE(Impl()->ReadyForTesting());
  ASSERT_TRUE(Drive([&] { return consumer->Images() == 3 && consumer->Cursors() == 1; }));
  EXPECT_GE(observer.estimates.load(), 1);
  EXPECT_LE(observer.lastEstimate.load(), 5000u);
  // An audio clock makes a new channel ready at once.
  channel->Disconnect();
  channel->Release();
  channel = nullptr;
  ASSERT_EQ(session->CreateVideoRecvChannel(kSsrc, 0, 0, reinterpret_cast<uintptr_t>(&observer), &channel), PELAM_OK);
  EXPECT_FALSE(Impl()->ReadyForTesting());
  channel->SetAudioClock(0, 1000);
  EXPECT_TRUE(Impl()->ReadyForTesting());
}

// SkipFramesBefore(t, 2000): older images are held back for 2000 ms; one with time stamp t is
// delivered. The clock moves by each frame's RTP step before it is sent, so no pacing wait
// falls due.
TEST_F(ASVideoRecvTest, SkipWindow) {
  channel->SetAudioClock(0, 1000);
  const uint32_t step = 36000;  // 400 ms
  Send(1, step);
  ASSERT_TRUE(Eventually([&] { return consumer->Images() == 1; }));
  ASSERT_EQ(channel->SkipFramesBefore(step * 4, 2000), PELAM_OK);
  for (uint16_t n = 2; n <= 3; ++n) {
    fc.advance_ms(400);
    Send(n, step * n);  // older than the skip time stamp: held back
    ASSERT_TRUE(Settled());
  }
  EXPECT_EQ(consumer->Images(), 1u);
  fc.advance_ms(400);
  Send(4, step * 4);  // the skip time stamp itself: delivered
  ASSERT_TRUE(Eventually([&] { return consumer->Images() == 2; }));
  ASSERT_EQ(channel->SkipFramesBefore(step * 10, 2000), PELAM_OK);
  fc.advance_ms(400);
  Send(5, step * 5);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(consumer->Images(), 2u);
  fc.advance_ms(1700);  // 2100 ms after the window opened: it has closed
  Send(6, step * 6);
  ASSERT_TRUE(Eventually([&] { return consumer->Images() == 3; }));
  ASRecvStats s{};
  channel->GetStatistics(&s);
  EXPECT_EQ(s.framesDelivered, 3u);
  EXPECT_EQ(s.unitsProduced, 6u);
}
// Released while its decode thread waits for the pacing timer: the thread ends without
// delivering that image.
TEST_F(ASRecvTest, StopDuringThePacingWaitEndsWithoutDelivery) {
  CModuleManager& mm = CModuleManager::Instance();
  ITimeSchedule* shared = mm.AcquireTimeSchedule();
  ASSERT_NE(shared, nullptr);
  CTqnPtr<testing::ArmedSchedule> armed;
  armed.Attach(new testing::ArmedSchedule(shared));
  armed->AddRef();
  mm.ReleaseTimeSchedule(shared);
  IASRecvChannel* paced = nullptr;
  ASSERT_EQ(CASRecvChannel::Create(kSsrc + 7, 0, 0, 0, 0, armed.get(), dynamic_cast<IASSessionObj*>(session), &paced),
            PELAM_OK);
  CTqnPtr<ScreenConsumer> consumer;
  consumer.Attach(new ScreenConsumer);
  consumer->AddRef();
  ASSERT_EQ(paced->Connect(consumer.get()), PELAM_OK);
  // Units 33 ms apart at one clock time until one has to wait.
  bool waiting = false;
  for (uint16_t n = 1; n <= 8 && !waiting; ++n) {
    Unit u;
    u.number = u.ref = u.keyRef = n;
    u.ssrc = kSsrc + 7;
    u.timestamp = 3000u * n;
    for (const Bytes& p : ASUnitPackets(u, &seq))
      ASSERT_EQ(paced->ReceiveRtp(p.data(), uint32_t(p.size()), 0), PELAM_OK);
    waiting = armed->armed.wait(200) == plat::sync::wait_object_0;
  }
  ASSERT_TRUE(waiting);
  const size_t before = consumer->Images();
  paced->Disconnect();
  paced->Release();  // joins the decode thread
  EXPECT_EQ(consumer->Images(), before);
}

// Every channel's dump switch reaches its codec as parameter 15.
TEST(ChannelDumpOption, ReachesTheCodec) {
  ScriptedCodec codec;
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    IASSession* session = nullptr;
    ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    CTqnPtr<IVideoSession> video;
    ASSERT_EQ(CreateVideoSession(CModuleManager::Instance().Clock(), nullptr, video.Receive()), PELAM_OK);
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    const std::pair<const char*, std::function<ITqnUnknown*(uint32_t)>> makers[] = {
        {"AS receive",
         [&](uint32_t ssrc) {
           IASRecvChannel* c = nullptr;
           session->CreateRecvChannel(ssrc, 0, 0, 0, 0, &c);
           return static_cast<ITqnUnknown*>(c);
         }},
        {"AS parse",
         [&](uint32_t ssrc) {
           IASParseChannel* c = nullptr;
           session->CreateParseChannel(ssrc, 0, 0, &c);
           return static_cast<ITqnUnknown*>(c);
         }},
        {"AS-video receive",
         [&](uint32_t ssrc) {
           IASVideoRecvChannel* c = nullptr;
           session->CreateVideoRecvChannel(ssrc, 0, 0, 0, &c);
           return static_cast<ITqnUnknown*>(c);
         }},
        {"AS-video parse",
         [&](uint32_t ssrc) {
           IASVideoParseChannel* c = nullptr;
           session->CreateVideoParseChannel(ssrc, 0, 0, &c);
           return static_cast<ITqnUnknown*>(c);
         }},
        {"video receive",
         [&](uint32_t ssrc) {
           IVideoRecvChannel* c = nullptr;
           video->CreateRecvChannel(ssrc, 0, 0, 0, allocator.get(), &c);
           return static_cast<ITqnUnknown*>(c);
         }},
        {"video parse",
         [&](uint32_t ssrc) {
           IVideoParseChannel* c = nullptr;
           video->CreateParseChannel(ssrc, 0, 0, &c);
           return static_cast<ITqnUnknown*>(c);
         }},
    };
    uint32_t ssrc = 100;
    for (const auto& [name, make] : makers) {
      SCOPED_TRACE(name);
      ITqnUnknown* channel = make(++ssrc);
      ASSERT_NE(channel, nullptr);
      IDumpInfo* dump = nullptr;
      ASSERT_EQ(channel->QueryInterface(IDumpInfo::kIID, reinterpret_cast<void**>(&dump)), PELAM_OK);
      codec.script.param15.clear();
      EXPECT_EQ(dump->SetDumpOption(7), PELAM_OK);
      EXPECT_EQ(codec.script.param15, (std::vector<uint32_t>{7}));
      dump->Release();
      channel->Release();
    }
    session->Release();
  }
  GetContent(0)->Uninit();
}

// Cursor pacing: with more than five cursor units waiting, one that follows the last accepted
// one by less than 100 ms of sender time is dropped.
TEST_F(ASRecvTest, CursorsCloseBehindWithABacklogAreDropped) {
  CModuleManager& mm = CModuleManager::Instance();
  ITimeSchedule* shared = mm.AcquireTimeSchedule();
  ASSERT_NE(shared, nullptr);
  CTqnPtr<testing::ArmedSchedule> armed;
  armed.Attach(new testing::ArmedSchedule(shared));
  armed->AddRef();
  mm.ReleaseTimeSchedule(shared);
  IASRecvChannel* paced = nullptr;
  ASSERT_EQ(CASRecvChannel::Create(kSsrc + 8, 0, 0, 0, 0, armed.get(), dynamic_cast<IASSessionObj*>(session), &paced),
            PELAM_OK);
  struct Cursors final : CTqnUnknown, IASInput {
    PELAM_DECLARE_TQN_UNKNOWN()
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
      return CTqnUnknown::QueryInterface(iid, ppv);
    }
    HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint* at, uint32_t) override {
      std::lock_guard<std::mutex> g(mu);
      xs.push_back(at->x);
      return PELAM_OK;
    }
    HRESULT Deliver(uint32_t, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*,
                    uint32_t, const PelamPoint*, uint32_t) override {
      return PELAM_OK;
    }
    size_t Count() {
      std::lock_guard<std::mutex> g(mu);
      return xs.size();
    }
    std::mutex mu;
    std::vector<int32_t> xs;
  };
  CTqnPtr<Cursors> cursors;
  cursors.Attach(new Cursors);
  cursors->AddRef();
  ASSERT_EQ(paced->Connect(cursors.get()), PELAM_OK);
  uint16_t cseq = 1;
  const auto send = [&](const Bytes& message, uint32_t time) {
    const Bytes p = rxtest::CursorPacket(cseq++, time, true, true, message);
    ASSERT_EQ(paced->ReceiveCursor(0, p.data(), uint32_t(p.size()), 0), PELAM_OK);
  };
  const auto position = [](int32_t x) {
    Bytes m{0, 1};
    for (uint32_t v : {uint32_t(x), 40u, 9u}) {
      for (int s = 24; s >= 0; s -= 8) m.push_back(uint8_t(v >> s));
    }
    return m;
  };
  send(rxtest::ShapeMessage(0, 9, Bytes(8, 1), Bytes(32, 2)), 1000);  // at x 10, delivered at once
  ASSERT_TRUE(Eventually([&] { return cursors->Count() == 1; }));
  send(position(1), 1150);  // 150 ms later: waits for its pacing
  ASSERT_EQ(armed->armed.wait(testing::kGenerousMs), plat::sync::wait_object_0);
  // Seven more, 50 ms apart, while it waits: the first of them is taken with six behind it.
  for (int32_t i = 2; i <= 8; ++i) send(position(i), 1150 + 50u * uint32_t(i - 1));
  for (int i = 0; i < 400 && cursors->Count() < 8; ++i) {
    fc.advance_ms(20);
    plat::thread::sleep_ms(2);
  }
  {
    std::lock_guard<std::mutex> g(cursors->mu);
    EXPECT_EQ(cursors->xs, (std::vector<int32_t>{10, 1, 3, 4, 5, 6, 7, 8}));
  }
  paced->Disconnect();
  paced->Release();
}

// The arrival-delay estimate goes to the observer at most once a second (more than 1000 ms after
// the last report), capped at 5000 ms: arrivals 500 ms apart with 1 ms of RTP time between them
// raise the threshold to 127244 (497 ms), then one 7000 ms later to about 2039000 (7965 ms).
TEST_F(ASVideoRecvTest, DelayEstimateIsCapped) {
  channel->SetAudioClock(0, 1000);
  Send(1, 90000);  // at 1000 ms: not more than 1000 ms after the start
  EXPECT_EQ(observer.estimates.load(), 0);
  fc.advance_ms(500);
  Send(2, 90000 + 90);
  ASSERT_EQ(observer.estimates.load(), 1);
  EXPECT_EQ(observer.lastEstimate.load(), 497u);
  fc.advance_ms(500);
  Send(3, 90000 + 180);
  EXPECT_EQ(observer.estimates.load(), 1);  // 500 ms after the last report
  fc.advance_ms(7000);
  Send(4, 90000 + 270);
  ASSERT_EQ(observer.estimates.load(), 2);
  EXPECT_EQ(observer.lastEstimate.load(), 5000u);
}
// Render skip: after a delivery that took 1600 ms (average cost 100 ms) the next ones follow at
// once; with more than ten records waiting they are skipped until the backlog falls to ten.
TEST_F(ASRecvTest, RenderSkipWhileTheConsumerIsBusy) {
  CTqnPtr<ScreenConsumer> consumer;
  consumer.Attach(new ScreenConsumer);
  consumer->AddRef();
  std::atomic<bool> slow{true};
  consumer->onDeliver = [&] {
    if (slow.exchange(false)) fc.advance_ms(1600);
  };
  ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
  HoldDecoding();
  Unit first;
  first.timestamp = 36000;
  ASSERT_EQ(Send(first), PELAM_OK);
  ASSERT_TRUE(Eventually([&] { return gate.reached.load(); }));
  for (uint16_t n = 2; n <= 21; ++n) {  // 400 ms apart in RTP time: no pacing waits
    Unit u;
    u.number = u.ref = u.keyRef = n;
    u.timestamp = 36000u * n;
    ASSERT_EQ(Send(u), PELAM_OK);
  }
  gate.Open();
  ASSERT_TRUE(Settled());
  // Takes leave backlogs 19 (delivered: 1600 ms since the last), 18..11 (skipped), 10..0.
  EXPECT_EQ(decoded.count.load(), 21u);
  EXPECT_EQ(consumer->Images(), 13u);
  channel->Disconnect();
}

}  // namespace
}  // namespace as_channels_test_cases
}  // namespace Pelam

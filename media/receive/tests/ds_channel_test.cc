// The DS session, the share decoder with its frame history, and the DS receive channel, over a
// scripted codec (installed with hvq::InstallDecoderFactory), a recording consumer and the fake
// clock.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/avc/decoder_wrapper.h"
#include "codec/util/yuv_picture.h"
#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/engine/module_manager.h"
#include "media/receive/ds_channel.h"
#include "media/receive/huffman.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/share_decoders.h"
#include "media/send/rtp_rtcp.h"
#include "media/share/ds_session.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using rxtest::Bytes;
using rxtest::RecordingTransport;
using rxtest::SenderReport;

// ---- the scripted codec ----

enum class Output { kPicture, kNone, kOutside, kOverrun };

struct Call {
  int32_t kind, length, bufferSize, sideSize;
  Bytes side, data;
  uint32_t format;
};

struct Script {
  std::mutex mu;
  int usage = -1;
  int initMode = -1;
  hvqInitRecord init{};
  Bytes config;
  std::vector<Call> calls;
  std::deque<int32_t> results;
  Output output = Output::kPicture;
  int width = 16, height = 16;
  uint8_t qp[4] = {27, 0, 0, 0};
  std::vector<std::string> dumps;
};
Script* g_script = nullptr;
uint8_t g_outside[4096];

class ScriptedDecoder final : public hvqIDecoder {
 public:
  explicit ScriptedDecoder(int usage) { g_script->usage = usage; }
  hvq::Result Init(void* params, int mode) override {
    g_script->initMode = mode;
    g_script->init = *static_cast<hvqInitRecord*>(params);
    return 0;
  }
  hvq::Result Uninit() override { return 0; }
  hvq::Result DecodeFrame(void* input, void* output) override { return Decode(input, output); }
  hvq::Result Decode(void* input_ptr, void* output_ptr) override {
    Script& s = *g_script;
    auto* input = static_cast<ns_avc::hvqDecInput*>(input_ptr);
    auto* out = static_cast<hvqPictureRecord*>(output_ptr);
    const ns_avc::hvqDecInputItem& item = input->items[0];
    int32_t r = 0;
    Output o;
    int w, h;
    {
      std::lock_guard<std::mutex> g(s.mu);
      Call c{item.kind, item.length, item.bufferSize, item.sideInfoSize,
             Bytes(static_cast<const uint8_t*>(item.sideInfo), static_cast<const uint8_t*>(item.sideInfo) + item.sideInfoSize),
             Bytes(item.data, item.data + item.length), out->format};
      s.calls.push_back(c);
      if (!s.results.empty()) {
        r = s.results.front();
        s.results.pop_front();
      }
      o = s.output;
      w = s.width;
      h = s.height;
    }
    if (r != 0) return static_cast<hvq::Result>(r);
    if (o == Output::kNone) return 0;
    const int size = w * h * 3 / 2;
    uintptr_t handle = 0;
    if (s.init.pool->GetBuffer(&handle, size, 32) != 0 || handle == 0) return static_cast<hvq::Result>(-16);
    uint8_t* base = reinterpret_cast<uint8_t*>(handle);
    std::memset(base, item.length > 0 ? item.data[item.length - 1] : 0, size);
    out->width = w;
    out->height = h;
    out->regionX = 0;
    out->regionY = 0;
    out->regionWidth = w;
    out->regionHeight = h;
    out->stride[0] = w;
    out->stride[1] = out->stride[2] = w / 2;
    out->plane[0] = base;
    out->plane[1] = base + w * h;
    out->plane[2] = base + w * h * 5 / 4;
    if (o == Output::kOutside) out->plane[0] = g_outside;
    if (o == Output::kOverrun) out->stride[2] = w;  // the last plane runs past the lent memory
    return 0;
  }
  hvq::Result SetParam(int type, void* value) override {
    if (type == 7) g_script->config.assign(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + 24);
    return 0;
  }
  hvq::Result GetParam(int type, void* value) override {
    if (type == 16) *static_cast<const uint8_t**>(value) = g_script->qp;
    if (type == 10) std::memset(value, 0, 24);
    return 0;
  }
  hvq::Result Configure(int, void*, void*) override { return 0; }
};

hvqIDecoder* MakeScripted(int usage) { return new ScriptedDecoder(usage); }

class ScriptedCodec {
 public:
  ScriptedCodec() {
    g_script = &script;
    hvq::InstallDecoderFactory(&MakeScripted);
  }
  ~ScriptedCodec() {
    hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
    g_script = nullptr;
  }
  Script script;
};

}  // namespace
}  // namespace Pelam

namespace ns_avc {
hvqIDecoder* CreateDecoderWrapper(int usage_mode);
}

namespace Pelam {
namespace {

FrameDecodeInfo Frame(uint16_t number, uint16_t ref, uint8_t key, const Bytes* data, uint8_t layer = 0) {
  FrameDecodeInfo f;
  f.data = data != nullptr ? data->data() : nullptr;
  f.length = data != nullptr ? uint32_t(data->size()) : 0;
  f.keyFrame = key;
  f.referenceFrame = 1;
  f.frameNumber = number;
  f.refFrameNumber = ref;
  f.layer = layer;
  return f;
}

// ---- frame history ----

TEST(DSFrameHistory, ReferenceRules) {
  const Bytes unit{0x41, 1};
  VideoRefTracker t;
  // Frames 5, 7, 6 recorded good: a frame referring to 7 fails (6, the newest, is older than 7).
  t.Record(Frame(5, 5, 1, &unit), true);
  t.Record(Frame(7, 5, 0, &unit), true);
  t.Record(Frame(6, 5, 0, &unit), true);
  EXPECT_FALSE(t.Check(Frame(8, 7, 0, &unit)));
  EXPECT_TRUE(t.Check(Frame(8, 6, 0, &unit)));
  EXPECT_FALSE(t.Check(Frame(8, 6, 0, nullptr)));  // no data
  EXPECT_FALSE(t.Check(Frame(9, 100, 0, &unit)));   // newer than every entry
  EXPECT_FALSE(t.CanAccept(Frame(6, 5, 0, &unit)));  // a repeat
  // A bad entry refuses its dependants.
  t.Record(Frame(9, 6, 0, &unit), false);
  EXPECT_FALSE(t.Check(Frame(10, 9, 0, &unit)));
  EXPECT_TRUE(t.HasLastGood());
  EXPECT_EQ(t.LastGood(), 6);
  // A self-contained key frame passes with any history and clears it.
  EXPECT_TRUE(t.Check(Frame(11, 11, 1, &unit)));
  t.Record(Frame(11, 11, 1, &unit), true);
  EXPECT_EQ(t.Size(), 1u);
  EXPECT_TRUE(t.CanAccept(Frame(11, 11, 1, &unit)));
  // Wrap-around: 65535 is older than 2.
  t.Record(Frame(65535, 11, 0, &unit), true);
  EXPECT_TRUE(t.Check(Frame(2, 65535, 0, &unit)));
  // The history stays bounded.
  for (int i = 0; i < 10000; ++i) t.Record(Frame(uint16_t(12 + i), uint16_t(11 + i), 0, &unit), true);
  EXPECT_EQ(t.Size(), VideoRefTracker::kMaxEntries);
}

// ---- the DS decoder over the scripted codec ----

class DSDecoderTest : public ::testing::Test, public CDSDecoder::IDSDecoderSink {
 protected:
  void SetUp() override { ASSERT_EQ(GetContent(0)->Init(), PELAM_OK); }
  void TearDown() override {
    decoder.Uninit();
    GetContent(0)->Uninit();
  }
  void OnDecoderEvent(const char* text, uint32_t length) override { events.emplace_back(text, length); }

  ScriptedCodec codec;
  CDSDecoder decoder;
  std::vector<std::pair<std::string, uint32_t>> events;
};

TEST_F(DSDecoderTest, UsageConfigurationAndSideBlock) {
  ASSERT_TRUE(decoder.Init(0, this));
  EXPECT_EQ(codec.script.usage, 4);
  EXPECT_EQ(codec.script.initMode, 0);
  EXPECT_EQ(codec.script.init.pool, static_cast<hvqIBufferCallBack*>(&decoder));
  EXPECT_EQ(codec.script.init.eventSink, static_cast<hvqIEventCallBack*>(&decoder));
  const Bytes expected{0x00, 0x04, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(codec.script.config, expected);
  decoder.Uninit();
  ASSERT_TRUE(decoder.Init(1, this));
  EXPECT_EQ(codec.script.usage, 5);

  const Bytes unit{0x65, 0x88, 0x84, 0x21};
  CDSDecoder::Picture p;
  bool wait = true;
  ASSERT_TRUE(decoder.Decode(Frame(0x1234, 0x1234, 1, &unit), &p, &wait));
  EXPECT_FALSE(wait);
  ASSERT_EQ(codec.script.calls.size(), 1u);
  const Call& c = codec.script.calls[0];
  EXPECT_EQ(c.kind, ns_avc::kInputSizedByteStream);
  EXPECT_EQ(c.length, 4);
  EXPECT_EQ(c.bufferSize, 4);
  EXPECT_EQ(c.data, unit);  // no start code added
  EXPECT_EQ(c.format, 0x500u);
  const Bytes side{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(c.side, side);
  EXPECT_EQ(p.length, 16u * 16 * 3 / 2);
  EXPECT_EQ(p.format.format, 1u);
  EXPECT_EQ(p.format.width, 16u);
  EXPECT_EQ(p.rect.width, 16);
  EXPECT_EQ(p.frameCounter, 1u);
  EXPECT_EQ(p.macroblocks, 1u);
  ASSERT_NE(p.qpInfo, nullptr);
  EXPECT_EQ(p.qpInfo[0], 27);
}

TEST_F(DSDecoderTest, AsVideoMemberUsesCameraUsageWithoutConfiguration) {
  for (uint32_t mode : {0u, 1u}) {
    CASVideoDecoder video;
    codec.script.config.clear();
    ASSERT_TRUE(video.Init(mode, this));
    EXPECT_EQ(codec.script.usage, mode == 1 ? 3 : 2);
    EXPECT_TRUE(codec.script.config.empty());
    const Bytes unit{0x65, 0x42};
    CDSDecoder::Picture p;
    bool wait = false;
    EXPECT_TRUE(video.Decode(Frame(3, 3, 1, &unit), &p, &wait));
    EXPECT_TRUE(video.CheckReference(Frame(3, 3, 1, &unit)));
    EXPECT_FALSE(video.IsNewFrame(Frame(3, 2, 0, &unit)));
    video.Uninit();
  }
}

TEST_F(DSDecoderTest, KeyFrameWaitAndOutputChecks) {
  ASSERT_TRUE(decoder.Init(0, this));
  const Bytes unit{0x41, 0x9a, 0x02};
  CDSDecoder::Picture p;
  bool wait = false;
  // -512 starts the wait.
  codec.script.results.push_back(-512);
  EXPECT_FALSE(decoder.Decode(Frame(1, 0, 0, &unit), &p, &wait));
  EXPECT_TRUE(wait);
  // A P frame: no picture, no codec call.
  const size_t before = codec.script.calls.size();
  EXPECT_FALSE(decoder.Decode(Frame(2, 1, 0, &unit), &p, &wait));
  EXPECT_TRUE(wait);
  EXPECT_EQ(codec.script.calls.size(), before);
  // The next key frame decodes.
  EXPECT_TRUE(decoder.Decode(Frame(3, 3, 1, &unit), &p, &wait));
  EXPECT_FALSE(wait);
  // Another failure does not start the wait.
  codec.script.results.push_back(-128);
  EXPECT_FALSE(decoder.Decode(Frame(4, 3, 0, &unit), &p, &wait));
  EXPECT_FALSE(wait);
  // A unit that completes no picture; a picture outside the lent memory; one overrunning it.
  for (Output o : {Output::kNone, Output::kOutside, Output::kOverrun}) {
    codec.script.output = o;
    EXPECT_FALSE(decoder.Decode(Frame(5, 3, 0, &unit), &p, &wait));
    EXPECT_EQ(p.data, nullptr);
    EXPECT_FALSE(wait);
  }
}

TEST_F(DSDecoderTest, EventTextAndCheckReference) {
  ASSERT_TRUE(decoder.Init(0, this));
  const Bytes unit{0x41, 0x9a};
  CDSDecoder::Picture p;
  bool wait = false;
  decoder.Decode(Frame(7, 7, 1, &unit), &p, &wait);
  hvqEventRecord record{};
  std::strcpy(record.text, "abc");
  record.length = 4;
  decoder.OnEvent(kEventTypeText, &record);
  decoder.OnEvent(2, &record);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "abc_7");
  EXPECT_EQ(events[0].second, 6u);

  EXPECT_TRUE(decoder.CheckReference(Frame(5, 5, 1, &unit)));
  EXPECT_TRUE(decoder.CheckReference(Frame(7, 5, 0, &unit)));
  EXPECT_TRUE(decoder.CheckReference(Frame(6, 5, 0, &unit)));
  EXPECT_FALSE(decoder.CheckReference(Frame(8, 7, 0, &unit)));
  uint16_t good = 0;
  EXPECT_TRUE(decoder.GetLastGood(&good));
  EXPECT_EQ(good, 6);
  uint8_t layer = 9;
  uint16_t last = 0;
  EXPECT_TRUE(decoder.GetLastDecoded(&layer, &last));
  EXPECT_EQ(last, 7);
}

// ---- the session ----

class RecordingObserver final : public IDSRecvChannelObserver_RealTime {
 public:
  struct Request {
    uint8_t layer;
    uint16_t frame, lastGood;
    bool hasLastGood;
  };
  HRESULT RequestRecovery(uint8_t layer, uint16_t frame, uint16_t lastGood, bool has) override {
    std::lock_guard<std::mutex> g(mu);
    requests.push_back({layer, frame, lastGood, has});
    times.push_back(CModuleManager::Instance().Clock()->GetTime());
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char* text, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    texts.emplace_back(text);
    return PELAM_OK;
  }
  HRESULT Reserved4() override { return PELAM_OK; }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return requests.size();
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> g(mu);
    return requests;
  }
  std::mutex mu;
  std::vector<Request> requests;
  std::vector<uint32_t> times;
  std::vector<std::string> texts;
};

struct RecordingReceiver final : IDSRecvObj {
  void OnSenderReport(uint32_t lo, uint32_t hi, uint32_t rtp) override { reports.push_back({lo, hi, rtp}); }
  std::vector<std::array<uint32_t, 3>> reports;
};

class DSSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetContent(0)->Init(), PELAM_OK); }
  void TearDown() override { GetContent(0)->Uninit(); }
  ScriptedCodec codec;
};

TEST(DSSessionRoot, BeforeInit) {
  ITqnUnknown* out = nullptr;
  EXPECT_EQ(GetContent(0)->CreateDSSession(nullptr, &out), PELAM_E_NOTINIT);
}

TEST_F(DSSessionTest, CreationResults) {
  IClock* clock = CModuleManager::Instance().Clock();
  EXPECT_EQ(CreateDSSession(clock, nullptr, nullptr), PELAM_E_INVALIDARG);
  ITqnUnknown* out = nullptr;
  EXPECT_EQ(CreateDSSession(nullptr, nullptr, &out), PELAM_E_FAIL);
  EXPECT_EQ(out, nullptr);
  // The product's creator behind the root.
  RecordingTransport transport;
  ASSERT_EQ(GetContent(0)->CreateDSSession(&transport, &out), PELAM_OK);
  IDSSession* session = nullptr;
  ASSERT_EQ(out->QueryInterface(IDSSession::kIID, reinterpret_cast<void**>(&session)), PELAM_OK);
  EXPECT_EQ(session->CreateSendChannel(1, 2, 3, 4, 5, nullptr), PELAM_E_NOTIMPL);
  auto* obj = dynamic_cast<IDSSessionObj*>(session);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(*obj->GetClock(), clock);
  const uint8_t bytes[4] = {};
  obj->SendRtp(7, bytes, 4);
  obj->SendRtcp(8, bytes, 4);
  ASSERT_EQ(transport.rtp.size(), 1u);
  ASSERT_EQ(transport.rtcp.size(), 1u);
  EXPECT_EQ(transport.rtcp[0], (std::array<uint32_t, 4>{8, 4, 1, 0}));
  session->Release();
  out->Release();
  // Without a transport the senders do nothing.
  ASSERT_EQ(CreateDSSession(clock, nullptr, &out), PELAM_OK);
  obj = dynamic_cast<IDSSessionObj*>(static_cast<IDSSession*>(out));
  EXPECT_EQ(obj->SendRtp(7, bytes, 4), PELAM_OK);
  EXPECT_EQ(obj->SendRtcp(7, bytes, 4), PELAM_OK);
  out->Release();
}

TEST_F(DSSessionTest, ChannelsAndSenderReports) {
  ITqnUnknown* out = nullptr;
  ASSERT_EQ(CreateDSSession(CModuleManager::Instance().Clock(), nullptr, &out), PELAM_OK);
  auto* session = static_cast<IDSSession*>(out);
  auto* obj = dynamic_cast<IDSSessionObj*>(session);
  EXPECT_EQ(*obj->GetTaskWorker(), nullptr);
  IDSRecvChannel* first = nullptr;
  ASSERT_EQ(session->CreateRecvChannel(4660, 0, nullptr, &first), PELAM_OK);
  EXPECT_NE(*obj->GetTaskWorker(), nullptr);
  IDSRecvChannel* second = nullptr;
  EXPECT_EQ(session->CreateRecvChannel(4660, 0, nullptr, &second), PELAM_E_FAIL);
  EXPECT_EQ(second, nullptr);
  first->Release();
  ASSERT_EQ(session->CreateRecvChannel(4660, 0, nullptr, &second), PELAM_OK);
  second->Release();

  RecordingReceiver a, b;
  obj->RegisterReceiver(1, &a);
  obj->RegisterReceiver(2, &b);
  const Bytes unknown = SenderReport(3, 0x0102030405060708ull, 99);
  session->ProcessRtcp(unknown.data(), uint32_t(unknown.size()));
  const Bytes known = SenderReport(2, 0x0102030405060708ull, 99);
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  EXPECT_TRUE(a.reports.empty());
  ASSERT_EQ(b.reports.size(), 1u);
  EXPECT_EQ(b.reports[0], (std::array<uint32_t, 3>{0x05060708u, 0x01020304u, 99u}));
  obj->UnregisterReceiver(2);
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  EXPECT_EQ(b.reports.size(), 1u);
  obj->UnregisterReceiver(1);
  session->Release();
}

// ---- the channel ----

// A consumer that records what reaches it.
class RecordingConsumer final : public CTqnUnknown, public IASInput, public IInputExtra {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    if (iid == IInputExtra::kIID) return GetInterface(static_cast<IInputExtra*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t id, const CursorImage* image, const PelamSize* drawn, const PelamPoint* position,
                        uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    cursors.push_back({static_cast<int32_t>(id), image->width, image->height, drawn->width, drawn->height, position->x, position->y});
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect*, const PelamRect*, uint32_t count, const PelamPoint* space, uint32_t) override {
    {
      // A closed gate holds the decode thread here, so the channel's queue grows behind it.
      std::unique_lock<std::mutex> g(gateMu);
      ++entered;
      gateCond.notify_all();
      gateCond.wait(g, [&] { return permits != 0; });
      if (permits > 0) --permits;
    }
    std::lock_guard<std::mutex> g(mu);
    frames.push_back({frameId, length, format->width, uint32_t(space->x), uint32_t(space->y), data[0], count});
    return PELAM_OK;
  }
  HRESULT ReceiveExtra(const char* name, const void* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    extras.push_back({name, data != nullptr ? static_cast<const uint8_t*>(data)[0] : 0u, length});
    return PELAM_OK;
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> g(mu);
    return frames.size();
  }
  size_t CursorCount() {
    std::lock_guard<std::mutex> g(mu);
    return cursors.size();
  }
  // The gate: closed (no delivery returns), n more deliveries, or open (-1).
  void SetPermits(int n) {
    std::lock_guard<std::mutex> g(gateMu);
    permits = n;
    gateCond.notify_all();
  }
  int Entered() {
    std::lock_guard<std::mutex> g(gateMu);
    return entered;
  }
  std::mutex gateMu;
  std::condition_variable gateCond;
  int permits = -1;
  int entered = 0;
  std::mutex mu;
  std::vector<std::array<uint32_t, 7>> frames;
  std::vector<std::array<int32_t, 7>> cursors;
  struct Extra {
    std::string name;
    uint32_t qp, macroblocks;
  };
  std::vector<Extra> extras;
};

// A DS media packet: payload type 99, element 3 with the frame marks and numbers, element 6 with
// the picture size.
Bytes DsPacketOf(const RtpExtFrameFields& f, uint16_t seq, uint32_t ts, const Bytes& payload, bool withElement3 = true) {
  rxtest::RtpSpec s;
  s.payloadType = 99;
  s.sequence = seq;
  s.timestamp = ts;
  s.marker = f.frameLast != 0;
  if (withElement3) s.elements.push_back(rxtest::Element3(f));
  Bytes e6(kRtpExtMaxElement);
  uint32_t size6 = 0;
  RtpBuildExt6(e6.data(), 0, 0, &size6);
  e6.resize(size6);
  s.elements.push_back(e6);
  s.payload = payload;
  return rxtest::MakeRtp(s);
}
// Element 3's fields of one frame (a reference frame unless told; the cipher mode in value2).
RtpExtFrameFields DsFields(bool first, bool last, uint16_t frame, uint16_t ref, bool key, uint8_t layer = 0,
                           uint8_t reference = 1, uint8_t cipher = 0) {
  RtpExtFrameFields f{};
  f.frameFirst = first;
  f.frameLast = last;
  f.flagA = key;
  f.flagB = reference;
  f.value3 = layer;
  f.value2 = cipher;
  f.words[0] = frame;
  f.words[1] = ref;
  return f;
}
Bytes DsPacket(uint16_t seq, uint32_t ts, bool first, bool last, uint16_t frame, uint16_t ref, bool key,
               const Bytes& payload, uint8_t layer = 0, bool withElement3 = true) {
  return DsPacketOf(DsFields(first, last, frame, ref, key, layer), seq, ts, payload, withElement3);
}

class DSChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDSRecvChannelCountersForTesting(&counters);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    ITqnUnknown* out = nullptr;
    ASSERT_EQ(CreateDSSession(CModuleManager::Instance().Clock(), nullptr, &out), PELAM_OK);
    session = static_cast<IDSSession*>(out);
    ASSERT_EQ(session->CreateRecvChannel(4660, 0, &observer, &channel), PELAM_OK);
    consumer = new RecordingConsumer;
    consumer->AddRef();
    ASSERT_EQ(channel->Connect(consumer), PELAM_OK);
  }
  void TearDown() override {
    consumer->SetPermits(-1);
    if (channel != nullptr) channel->Release();
    session->Release();
    consumer->Release();
    GetContent(0)->Uninit();
    SetDSRecvChannelCountersForTesting(nullptr);
  }
  HRESULT Send(const Bytes& p) { return channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0); }
  // Waits (bounded) until the observer has n requests, moving nothing.
  // Waits (bounded) for the condition; a thread that waits for a pacing delay gets the fake
  // clock moved once it is counted as waiting.
  template <class Pred>
  bool Eventually(Pred pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) {
      if (TimedWaitersForTesting() > 0) clock_.advance_ms(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  }

  plat::clock::fake_clock clock_{100000};
  DSRecvChannelCounters counters;
  ScriptedCodec codec;
  RecordingObserver observer;
  RecordingConsumer* consumer = nullptr;
  IDSSession* session = nullptr;
  IDSRecvChannel* channel = nullptr;
  uint16_t seq = 100;
};

TEST_F(DSChannelTest, PacketRefusals) {
  // RequestRefresh before any decode sends nothing.
  EXPECT_EQ(channel->RequestRefresh(), PELAM_OK);
  EXPECT_EQ(observer.Count(), 0u);
  Bytes big(2049, 0);
  EXPECT_EQ(channel->ReceiveRtp(big.data(), 2049, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveRtp(nullptr, 10, 0), PELAM_E_INVALIDARG);
  Bytes ok = DsPacket(1, 90, true, true, 1, 1, true, Bytes(1900, 0x65));
  ok.resize(2048, 0);
  EXPECT_EQ(channel->ReceiveRtp(ok.data(), 2048, 0), PELAM_OK);
  EXPECT_EQ(Send(DsPacket(2, 90, true, true, 1, 1, true, {0x65}, 0, false)), PELAM_S_FALSE);
  rxtest::RtpSpec other;
  other.ssrc = 1;
  other.payloadType = 99;
  EXPECT_EQ(Send(rxtest::MakeRtp(other)), PELAM_S_FALSE);
  // FEC: mode 0 queues type 110; mode 2 with type 110 refuses 111.
  rxtest::RtpSpec fec;
  fec.payloadType = 110;
  fec.payload = Bytes(20, 1);
  EXPECT_EQ(Send(rxtest::MakeRtp(fec)), PELAM_OK);
  EXPECT_EQ(channel->SetFec(2, 110), PELAM_OK);
  fec.payloadType = 111;
  EXPECT_EQ(Send(rxtest::MakeRtp(fec)), PELAM_S_FALSE);
  EXPECT_EQ(channel->SetFec(2, 128), PELAM_E_INVALIDARG);
  uint32_t mode = 0;
  uint8_t type = 0;
  EXPECT_EQ(channel->GetFec(&mode, &type), PELAM_OK);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(type, 110);
  EXPECT_EQ(channel->GetFec(nullptr, nullptr), PELAM_OK);
  // Cursor refusals.
  const uint8_t c[8] = {};
  EXPECT_EQ(channel->ReceiveCursor(1, c, 8, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveCursor(0, c, 0, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveCursor(0, big.data(), 2049, 0), PELAM_E_INVALIDARG);
}

TEST_F(DSChannelTest, FramesDecodeAndDeliverInOrder) {
  channel->SetAvSyncDisabled(1);
  // A key frame and two P frames, each one packet; the last payload byte marks the picture.
  Send(DsPacket(seq++, 9000, true, true, 1, 1, true, {0x65, 0x10}));
  Send(DsPacket(seq++, 12000, true, true, 2, 1, false, {0x41, 0x11}));
  Send(DsPacket(seq++, 15000, true, true, 3, 2, false, {0x41, 0x12}));
  Send(DsPacket(seq++, 18000, true, true, 4, 3, false, {0x41, 0x13}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() >= 3; })) << consumer->FrameCount();
  std::lock_guard<std::mutex> g(consumer->mu);
  EXPECT_EQ(consumer->frames[0][5], 0x10u);
  EXPECT_EQ(consumer->frames[1][5], 0x11u);
  EXPECT_EQ(consumer->frames[2][5], 0x12u);
  EXPECT_EQ(consumer->frames[0][6], 1u);  // one dirty rectangle
  EXPECT_EQ(consumer->frames[0][3], 16u);  // no size element values: the rectangle's size
  ASSERT_FALSE(consumer->extras.empty());
  EXPECT_EQ(consumer->extras[0].name, "decode_qp_info");
  EXPECT_EQ(consumer->extras[0].qp, 27u);
  EXPECT_EQ(consumer->extras[0].macroblocks, 1u);
  EXPECT_EQ(observer.Count(), 0u);
}

TEST_F(DSChannelTest, RecoveryRequestsAreRateLimitedPerLayer) {
  // Frames whose reference was never received: one request per layer per 201 ms, none for layer 5.
  Send(DsPacket(seq++, 3000, true, true, 10, 9, false, {0x41, 1}, 2));
  ASSERT_TRUE(Eventually([&] { return observer.Count() == 1; }));
  clock_.advance_ms(150);
  Send(DsPacket(seq++, 6000, true, true, 11, 9, false, {0x41, 1}, 2));
  ASSERT_TRUE(Eventually([&] { return counters.framesRefused.load() == 2; }));
  clock_.advance_ms(100);  // 250 ms after the first
  Send(DsPacket(seq++, 9000, true, true, 12, 9, false, {0x41, 1}, 2));
  ASSERT_TRUE(Eventually([&] { return observer.Count() == 2; }));
  Send(DsPacket(seq++, 12000, true, true, 13, 9, false, {0x41, 1}, 5));
  Send(DsPacket(seq++, 15000, true, true, 14, 9, false, {0x41, 1}, 3));
  ASSERT_TRUE(Eventually([&] { return observer.Count() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto r = observer.Requests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].layer, 2);
  EXPECT_EQ(r[0].frame, 10);
  EXPECT_FALSE(r[0].hasLastGood);
  EXPECT_EQ(r[1].frame, 12) << observer.times[0] << " " << observer.times[1];
  EXPECT_EQ(r[2].layer, 3);
}

TEST_F(DSChannelTest, IncompleteFrameAsksForRecovery) {
  // A key frame, then a frame whose first fragment is lost: the next frame completes it as
  // incomplete, which fails the check and asks for recovery of its layer.
  Send(DsPacket(seq++, 3000, true, true, 1, 1, true, {0x65, 1}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() == 1; }));
  seq++;  // lost: the first fragment of frame 2
  Send(DsPacket(seq++, 6000, false, true, 2, 1, false, {0x41, 2}, 1));
  Send(DsPacket(seq++, 9000, true, true, 3, 2, false, {0x41, 3}, 1));
  Send(DsPacket(seq++, 12000, true, true, 4, 3, false, {0x41, 3}, 1));
  ASSERT_TRUE(Eventually([&] { return observer.Count() >= 1; }));
  const auto r = observer.Requests();
  EXPECT_EQ(r[0].layer, 1);
  EXPECT_EQ(r[0].frame, 2);
  EXPECT_TRUE(r[0].hasLastGood);
  EXPECT_EQ(r[0].lastGood, 1);
}

TEST_F(DSChannelTest, KeyFrameWaitAsksAtMostEvery3000ms) {
  Send(DsPacket(seq++, 3000, true, true, 1, 1, true, {0x65, 1}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() == 1; }));
  codec.script.results.push_back(-600);  // frame 2 fails badly: wait for a key frame
  Send(DsPacket(seq++, 6000, true, true, 2, 1, false, {0x41, 2}));
  ASSERT_TRUE(Eventually([&] { return observer.Count() == 1; }));
  // Frame 2 was recorded good by the check, so frame 3 passes the check but the decoder waits.
  Send(DsPacket(seq++, 9000, true, true, 3, 2, false, {0x41, 3}));
  ASSERT_TRUE(Eventually([&] { return counters.framesChecked.load() == 3; }));
  clock_.advance_ms(1000);
  Send(DsPacket(seq++, 12000, true, true, 4, 3, false, {0x41, 4}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(observer.Count(), 1u);
  clock_.advance_ms(2100);
  Send(DsPacket(seq++, 15000, true, true, 5, 4, false, {0x41, 5}));
  ASSERT_TRUE(Eventually([&] { return observer.Count() == 2; }));
  const auto r = observer.Requests();
  EXPECT_EQ(r[0].frame, 2);
  EXPECT_FALSE(r[0].hasLastGood);
  EXPECT_EQ(r[1].frame, 5);
  // A refresh asks for the last decoded frame.
  channel->RequestRefresh();
  EXPECT_EQ(observer.Requests().back().frame, 2);  // the last frame the decoder took
}

TEST_F(DSChannelTest, ReleaseWhileWaitingForPacingEndsTheThread) {
  // A sender report maps the stream's clock; a frame far ahead of it waits for its delay.
  channel->SetAvSyncDisabled(1);
  auto* obj = dynamic_cast<IDSSessionObj*>(session);
  (void)obj;
  Send(DsPacket(seq++, 3000, true, true, 1, 1, true, {0x65, 1}));
  Send(DsPacket(seq++, 3000 + 90000, true, true, 2, 1, false, {0x41, 2}));
  Send(DsPacket(seq++, 3000 + 180000, true, true, 3, 2, false, {0x41, 3}));
  // Until the decode thread has settled, waiting on the fake clock (which nothing moves here)
  // or done with all three: only then can the count be read without a delivery racing it (a
  // fixed sleep was too short on a loaded machine).
  for (int i = 0; i < 2000 && TimedWaitersForTesting() == 0 && consumer->FrameCount() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const size_t delivered = consumer->FrameCount();
  channel->Release();  // joins the decode thread whatever it waits for
  channel = nullptr;
  EXPECT_EQ(consumer->FrameCount(), delivered);
}

TEST_F(DSChannelTest, StopWithABacklogCountsTheFramesItNeverDecoded) {
  // The consumer holds the first picture, so the decode thread trails the stream as on a busy
  // machine; the channel then stops (the sender ended). Every frame that passed the check is
  // either decoded or counted as discarded by the stop: none silently vanishes.
  channel->SetAvSyncDisabled(1);
  consumer->SetPermits(0);
  Send(DsPacket(seq++, 3000, true, true, 1, 1, true, {0x65, 1}));
  Send(DsPacket(seq++, 6000, true, true, 2, 1, false, {0x41, 2}));
  Send(DsPacket(seq++, 9000, true, true, 3, 2, false, {0x41, 3}));
  Send(DsPacket(seq++, 12000, true, true, 4, 3, false, {0x41, 4}));
  ASSERT_TRUE(Eventually([&] { return counters.framesChecked.load() == 4 && counters.framesDecoded.load() == 1; }));
  std::thread release([&] { channel->Release(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  consumer->SetPermits(-1);
  release.join();
  channel = nullptr;
  EXPECT_EQ(counters.framesRefused.load(), 0u);
  EXPECT_GE(counters.framesDiscarded.load(), 1u);
  EXPECT_EQ(counters.framesDecoded.load() + counters.framesDiscarded.load(), 4u)
      << counters.framesDecoded.load() << " decoded, " << counters.framesDiscarded.load() << " discarded";
}

// Every frame of a stream whose first and last numbers the counters know ends in exactly one
// place: a unit without a picture (0), two pictures delivered (1, 5), and four given up: 2 never
// seen (a gap), 3 refused for its missing reference, 4 incomplete (its end never came), 6 lost
// after the last frame seen (counted when the channel stops).
TEST_F(DSChannelTest, EveryFrameIsAccountedForOnce) {
  counters.firstFrameNumber = 0;
  counters.lastFrameNumber = 6;
  channel->SetAvSyncDisabled(1);
  const auto output = [&](Output o) {
    std::lock_guard<std::mutex> g(codec.script.mu);
    codec.script.output = o;
  };
  output(Output::kNone);
  Send(DsPacket(seq++, 3000, true, true, 0, 0, true, {0x67, 0}));
  ASSERT_TRUE(Eventually([&] { return counters.framesWithoutPicture.load() == 1; }));
  output(Output::kPicture);
  Send(DsPacket(seq++, 6000, true, true, 1, 1, true, {0x65, 1}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() == 1; }));
  seq++;  // frame 2's only packet is lost
  Send(DsPacket(seq++, 12000, true, true, 3, 2, false, {0x41, 3}));
  Send(DsPacket(seq++, 15000, true, false, 4, 4, true, {0x65, 4}));
  seq++;  // frame 4's last packet is lost
  Send(DsPacket(seq++, 18000, true, true, 5, 5, true, {0x65, 5}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() == 2; }));
  channel->Release();
  channel = nullptr;
  EXPECT_EQ(counters.framesWithoutPicture.load(), 1u);
  EXPECT_EQ(counters.framesDelivered.load(), 2u);
  EXPECT_EQ(counters.framesSkipped.load(), 0u);
  EXPECT_EQ(counters.framesRefused.load(), 2u);
  EXPECT_EQ(counters.framesMissing.load(), 2u);
  EXPECT_EQ(counters.framesGivenUp.load(), 4u);
}

void DsPut32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// A plain DS shape message (type 2: position 10,20, id, extra pair 640x480, an 8x2 shape).
Bytes DsShape(uint32_t id) {
  const Bytes mask(8, 0xF0), color(32, 0x11);
  Bytes m{0, 2};
  DsPut32(m, 10), DsPut32(m, 20), DsPut32(m, id), DsPut32(m, 640), DsPut32(m, 480);
  DsPut32(m, 1), DsPut32(m, 2), DsPut32(m, 8), DsPut32(m, 2), DsPut32(m, 4);
  m.push_back(0), m.push_back(1);
  DsPut32(m, uint32_t(mask.size()));
  m.insert(m.end(), mask.begin(), mask.end());
  DsPut32(m, uint32_t(color.size()));
  m.insert(m.end(), color.begin(), color.end());
  return m;
}
Bytes Huffman(const Bytes& marked) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(HuffmanEncodeMemory(marked.data() + 1, uint32_t(marked.size() - 1), &out, &n), 0);
  Bytes r{1};
  r.insert(r.end(), out, out + n);
  std::free(out);
  return r;
}

TEST_F(DSChannelTest, CursorFragmentsReachTheConsumer) {
  // A Huffman-coded shape in two fragments, then a plain position message (type 3).
  const Bytes shape = Huffman(DsShape(9));
  const size_t half = shape.size() / 2;
  const Bytes a(shape.begin(), shape.begin() + long(half)), b(shape.begin() + long(half), shape.end());
  const Bytes p1 = rxtest::CursorPacket(10, 1000, true, false, a);
  const Bytes p2 = rxtest::CursorPacket(11, 1000, false, true, b);
  EXPECT_EQ(channel->ReceiveCursor(0, p1.data(), uint32_t(p1.size()), 0), PELAM_OK);
  EXPECT_EQ(channel->ReceiveCursor(0, p2.data(), uint32_t(p2.size()), 0), PELAM_OK);
  Bytes position{0, 3};
  DsPut32(position, 30), DsPut32(position, 40), DsPut32(position, 5);
  const Bytes p3 = rxtest::CursorPacket(12, 2000, true, true, position);
  EXPECT_EQ(channel->ReceiveCursor(0, p3.data(), uint32_t(p3.size()), 0), PELAM_OK);
  // The cursor's pacing may wait on the time schedule: move the clock until both arrive.
  for (int i = 0; i < 200 && consumer->CursorCount() < 2; ++i) {
    clock_.advance_ms(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> g(consumer->mu);
  ASSERT_EQ(consumer->cursors.size(), 2u);
  EXPECT_EQ(consumer->cursors[0], (std::array<int32_t, 7>{9, 8, 2, 640, 480, 10, 20}));
  EXPECT_EQ(consumer->cursors[1], (std::array<int32_t, 7>{9, 8, 2, 640, 480, 30, 40}));
}

}  // namespace
}  // namespace Pelam

namespace Pelam {
namespace {

// The timing state decides before the reference check: with a deep decode queue (state 1) frames
// whose reference flag is 0 are dropped, deeper still (state 3) every frame is. The gate of the
// consumer holds the decode thread so the queue's depth is known when the timing step runs.
TEST_F(DSChannelTest, TimingStateDropsFramesBeforeTheCheck) {
  channel->SetAvSyncDisabled(1);
  consumer->SetPermits(0);
  uint32_t ts = 3000;
  uint16_t frame = 1;
  const auto send = [&](uint16_t ref, bool key, uint8_t reference) {
    const uint16_t number = frame++;
    Send(DsPacketOf(DsFields(true, true, number, ref, key, 0, reference), seq++, ts, {0x41, uint8_t(number)}));
    ts += 3000;
    return number;
  };
  uint16_t last = send(1, true, 1);
  ASSERT_TRUE(Eventually([&] { return consumer->Entered() == 1; }));
  // 40 frames behind the held delivery: the next timing step sees a depth of 39.
  for (int i = 0; i < 40; ++i) last = send(last, false, 1);
  ASSERT_TRUE(Eventually([&] { return counters.framesChecked.load() == 41; }));
  auto* impl = dynamic_cast<CDSRecvChannel*>(channel);
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->TimerForTesting().State(), 0);
  consumer->SetPermits(1);
  ASSERT_TRUE(Eventually([&] { return consumer->Entered() == 2; }));
  EXPECT_EQ(impl->TimerForTesting().State(), 1);
  const size_t requests = observer.Count();
  send(last, false, 0);  // not a reference frame: dropped
  ASSERT_TRUE(Eventually([&] { return counters.framesDropped.load() == 1; }));
  last = send(last, false, 1);  // a reference frame still reaches the check
  ASSERT_TRUE(Eventually([&] { return counters.framesChecked.load() == 42; }));
  // 100 more: the next step sees more than 100 queued and takes none.
  for (int i = 0; i < 100; ++i) last = send(last, false, 1);
  ASSERT_TRUE(Eventually([&] { return counters.framesChecked.load() == 142; }));
  consumer->SetPermits(1);
  ASSERT_TRUE(Eventually([&] { return consumer->Entered() == 3; }));
  EXPECT_EQ(impl->TimerForTesting().State(), 3);
  send(last, false, 1);
  send(last, true, 1);
  ASSERT_TRUE(Eventually([&] { return counters.framesDropped.load() == 3; }));
  EXPECT_EQ(counters.framesChecked.load(), 142u);
  EXPECT_EQ(counters.framesRefused.load(), 0u);
  // A drop is no loss: nothing was asked of the sender.
  EXPECT_EQ(observer.Count(), requests);
  // Open: the queue drains in order.
  consumer->SetPermits(-1);
  ASSERT_TRUE(Eventually([&] {
    return counters.framesDelivered.load() + counters.framesSkipped.load() == 142;
  })) << counters.framesDelivered.load() << " " << counters.framesSkipped.load();
}

// Packets on one thread, cursors on another, the audio clock, the sync switch and sender reports
// from a third (as the playout engine's thread calls them), then a release while the decode and
// cursor threads still have work: nothing is lost to a race (the program runs under TSan too)
// and the release ends both threads.
TEST_F(DSChannelTest, ConcurrentCallersThenReleaseMidStream) {
  std::atomic<bool> stop{false};
  std::thread control([&] {
    uint32_t i = 0;
    while (!stop.load()) {
      channel->SetAudioClock(i * 1000u, 5);
      channel->SetAvSyncDisabled(uint8_t(i % 2));
      if (i % 64 == 0) {
        const Bytes sr = SenderReport(4660, (uint64_t(6) << 32) + i, i * 90);
        session->ProcessRtcp(sr.data(), uint32_t(sr.size()));
      }
      ++i;
      std::this_thread::yield();
    }
  });
  std::thread cursors([&] {
    const Bytes shape = DsShape(3);
    const Bytes first = rxtest::CursorPacket(1, 1000, true, true, shape);
    channel->ReceiveCursor(0, first.data(), uint32_t(first.size()), 0);
    for (uint16_t n = 0; n < 200; ++n) {
      Bytes position{0, 3};
      DsPut32(position, n), DsPut32(position, n), DsPut32(position, 3);
      const Bytes p = rxtest::CursorPacket(uint16_t(2 + n), 1000 + 33u * n, true, true, position);
      channel->ReceiveCursor(0, p.data(), uint32_t(p.size()), 0);
    }
  });
  const uint16_t frames = 300;
  for (uint16_t n = 1; n <= frames; ++n) {
    const bool key = n % 30 == 1;
    Send(DsPacket(seq++, 3000u * n, true, true, n, key ? n : uint16_t(n - 1), key, {0x41, uint8_t(n)}));
    if (n % 50 == 0 && TimedWaitersForTesting() > 0) clock_.advance_ms(40);
  }
  cursors.join();
  stop.store(true);
  control.join();
  channel->Release();
  channel = nullptr;
  const size_t delivered = consumer->FrameCount();
  EXPECT_LE(delivered, size_t(frames));
  EXPECT_EQ(counters.framesDelivered.load(), delivered);
  // Every frame is whole and names the one before it: a frame fails the check only when the
  // timing state dropped the frame it refers to (a decode thread that falls behind on a busy
  // machine), and each frame is counted once.
  if (counters.framesDropped.load() == 0) { EXPECT_EQ(counters.framesRefused.load(), 0u); }
  EXPECT_LE(counters.framesDelivered.load() + counters.framesRefused.load() +
                counters.framesDropped.load(),
            uint64_t(frames));
  // Nothing reaches the consumer after the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(consumer->FrameCount(), delivered);
}

// The frame cipher: a recording filter that XORs every byte after the NAL header with 0x5A.
class XorFilter final : public IBitstreamEncryptionFilter {
 public:
  HRESULT Measure(uint8_t, const uint8_t*, uint32_t length, uint32_t* out) override {
    *out = length;
    return 0;
  }
  HRESULT Encrypt(uint8_t mode, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    return Transform(mode, in, length, out, outLength);
  }
  HRESULT GetOutputSize(uint8_t mode, const uint8_t*, uint32_t length, uint32_t* out) override {
    std::lock_guard<std::mutex> g(mu);
    modes.push_back(mode);
    lengths.push_back(length);
    *out = length;
    return sizeResult;
  }
  HRESULT Transform(uint8_t, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override {
    if (*outLength < length) return PELAM_E_FAIL;
    for (uint32_t i = 0; i < length; ++i) out[i] = in[i] ^ 0x5A;
    *outLength = length + extra;
    return transformResult;
  }
  std::mutex mu;
  std::vector<uint8_t> modes;
  std::vector<uint32_t> lengths;
  HRESULT sizeResult = 0;
  HRESULT transformResult = 0;
  uint32_t extra = 0;  // reported beyond what was measured
};

struct CipherCase {
  const char* name;
  bool filter;
  uint8_t mode;  // element 3's cipher bits
  HRESULT sizeResult, transformResult;
  uint32_t extra;
  bool decoded;  // the codec sees the plain unit and a picture is delivered
};

class DSChannelCipher : public DSChannelTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(DSChannelCipher, FramesAreDecipheredBeforeDecoding) {
  const CipherCase& c = GetParam();
  channel->SetAvSyncDisabled(1);
  XorFilter filter;
  filter.sizeResult = c.sizeResult;
  filter.transformResult = c.transformResult;
  filter.extra = c.extra;
  if (c.filter) { ASSERT_EQ(channel->SetEncryptionFilter(&filter), PELAM_OK); }
  const Bytes plain{0x65, 0x01, 0x02, 0x33};
  Bytes sent = plain;
  if (c.mode != 0) {
    for (size_t i = 1; i < sent.size(); ++i) sent[i] ^= 0x5A;
  }
  Send(DsPacketOf(DsFields(true, true, 1, 1, true, 0, 1, c.mode), seq++, 3000, sent));
  // A plain key frame after it: once it is delivered, the first was handled.
  Send(DsPacket(seq++, 6000, true, true, 2, 2, true, {0x65, 0x44}));
  ASSERT_TRUE(Eventually([&] { return consumer->FrameCount() >= (c.decoded ? 2u : 1u); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<Bytes> seen;
  {
    std::lock_guard<std::mutex> g(codec.script.mu);
    for (const Call& call : codec.script.calls) seen.push_back(call.data);
  }
  if (c.decoded) {
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], plain);
    std::lock_guard<std::mutex> g(consumer->mu);
    ASSERT_EQ(consumer->frames.size(), 2u);
    EXPECT_EQ(consumer->frames[0][5], 0x33u);  // the picture of the plain unit
  } else {
    ASSERT_EQ(seen.size(), 1u);  // only the plain key frame reached the codec
    EXPECT_EQ(seen[0], (Bytes{0x65, 0x44}));
    EXPECT_EQ(consumer->FrameCount(), 1u);
  }
  // The filter is asked only for enciphered units, with the mode and the bytes after the header.
  // (The filter's lock is not held across the channel's call: the decode thread takes them the
  // other way round.)
  {
    std::lock_guard<std::mutex> g(filter.mu);
    if (c.filter && c.mode != 0) {
      EXPECT_EQ(filter.modes, std::vector<uint8_t>{c.mode});
      EXPECT_EQ(filter.lengths, std::vector<uint32_t>{3});
    } else {
      EXPECT_TRUE(filter.modes.empty());
    }
  }
  channel->SetEncryptionFilter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DSChannelCipher,
    ::testing::Values(CipherCase{"Deciphered", true, 1, 0, 0, 0, true},
                      CipherCase{"ModeThree", true, 3, 0, 0, 0, true},
                      CipherCase{"PlainWithFilter", true, 0, 0, 0, 0, true},
                      CipherCase{"NoFilter", false, 1, 0, 0, 0, false},
                      CipherCase{"SizeFails", true, 1, PELAM_E_FAIL, 0, 0, false},
                      CipherCase{"TransformFails", true, 1, 0, PELAM_E_FAIL, 0, false},
                      CipherCase{"TransformOverreports", true, 1, 0, 0, 1, false}),
    [](const ::testing::TestParamInfo<CipherCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace Pelam

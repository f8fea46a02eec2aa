// The application-share session over channel doubles: one receiver per SSRC across the four
// receive and parse kinds, one send channel, the task worker made only for receivers, the
// parameters and the observer pointer passed through, and sender reports routed by SSRC.
#include "media/share/as_session.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/receive/receive_test_support.h"
#include "media/send/as_send_channel.h"
#include "media/send/share_video_send_channel.h"

namespace Pelam {
namespace {

using rxtest::Bytes;
using rxtest::RecordingTransport;
using rxtest::SenderReport;

// What the doubles were made with.
struct Made {
  // Label given by the table entry that ran, so a test can tell which of the six creators the
  // session picked.
  std::string kind;
  // Integer arguments in the order the creator received them, with the SSRC or source number
  // first. The session and out pointers are not recorded.
  std::vector<uint32_t> values;
  uintptr_t observer = 0;
  bool schedule = false;
};
// The creators capture nothing, so what they saw has to go through globals. SetUp clears this
// list, and a test that reads index 0 after earlier creations must clear it again itself.
std::vector<Made> g_made;
HRESULT g_result = PELAM_OK;  // what the next double's creation answers

// A receive or parse channel double: registers under its SSRC on creation, unregisters at its end.
class ReceiverDouble final : public CTqnUnknown, public IASRecvObj {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  ReceiverDouble(IASSessionObj* session, uint32_t ssrc) : session_(session), ssrc_(ssrc) {
    // The session is handed a bare pointer to this object, so the registration must not outlive
    // it; the destructor takes it back.
    session_->RegisterReceiver(ssrc_, this);
  }
  // Calls into the session through a raw pointer, so every double has to be released before the
  // session is.
  ~ReceiverDouble() override { session_->UnregisterReceiver(ssrc_); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }
  // Stored low word first, in the order of the arguments.
  void OnSenderReport(uint32_t lo, uint32_t hi, uint32_t rtp) override { reports.push_back({lo, hi, rtp}); }
  std::vector<std::array<uint32_t, 3>> reports;

 private:
  IASSessionObj* session_;
  uint32_t ssrc_;
};

class SenderDouble final : public CTqnUnknown {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit SenderDouble(IASSessionObj* session) : session_(session) { session_->SetSender(this); }
  // Frees the session's single sender slot, which is what lets a test create another send channel
  // after releasing this one.
  ~SenderDouble() override { session_->ClearSender(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CTqnUnknown::QueryInterface(iid, ppv); }

 private:
  IASSessionObj* session_;
};

// Shared body of the four receive and parse creators. The call is recorded before the result is
// checked, so a creation that is told to fail still leaves an entry in g_made, whereas a session
// that refuses early leaves none.
template <class Out>
HRESULT MakeReceiver(const char* kind, std::vector<uint32_t> values, uintptr_t observer, ITimeSchedule* schedule,
                     IASSessionObj* session, uint32_t ssrc, Out** out) {
  g_made.push_back({kind, std::move(values), observer, schedule != nullptr});
  // Only negative results fail. PELAM_S_FALSE goes on to build a double and is returned with it.
  if (g_result < 0) return g_result;
  auto* c = new ReceiverDouble(session, ssrc);
  // This reference belongs to the caller. What is stored next is really an ITqnUnknown pointer
  // under another type, so callers may use it only for ITqnUnknown calls and must not call channel
  // methods on it.
  c->AddRef();
  *out = reinterpret_cast<Out*>(static_cast<ITqnUnknown*>(c));
  return g_result;
}
// The sender counterpart of MakeReceiver. Its creators are given no time schedule, so that flag is
// recorded as false, and the double registers as the sender rather than under an SSRC.
template <class Out>
HRESULT MakeSender(const char* kind, std::vector<uint32_t> values, uintptr_t observer, IASSessionObj* session,
                   Out** out) {
  g_made.push_back({kind, std::move(values), observer, false});
  if (g_result < 0) return g_result;
  auto* c = new SenderDouble(session);
  c->AddRef();
  *out = reinterpret_cast<Out*>(static_cast<ITqnUnknown*>(c));
  return g_result;
}

// Entries are matched by position: receive, send, parse, then the same three for video. The parse
// creators take the session as their first argument, the others take it just before the out
// pointer.
const ASChannelCreators kDoubles{
    [](uint32_t ssrc, uint32_t id, uint32_t s1, uint32_t s2, uintptr_t obs, ITimeSchedule* ts, IASSessionObj* s,
       IASRecvChannel** out) {
      // The SSRC is passed twice, once as a recorded value and once as the key the double
      // registers under.
      return MakeReceiver("recv", {ssrc, id, s1, s2}, obs, ts, s, ssrc, out);
    },
    [](uint32_t src, uint32_t tag, uint32_t usage, uint32_t sync, uintptr_t obs, IASSessionObj* s,
       IASSendChannel** out) {
      return MakeSender("send", {src, tag, usage, sync}, obs, s, out);
    },
    [](IASSessionObj* s, uint32_t ssrc, uint32_t id, uintptr_t obs, IASParseChannel** out) {
      return MakeReceiver("parse", {ssrc, id}, obs, nullptr, s, ssrc, out);
    },
    [](uint32_t ssrc, uint32_t id, uint32_t setting, uintptr_t obs, ITimeSchedule* ts, IASSessionObj* s,
       IASVideoRecvChannel** out) {
      return MakeReceiver("video recv", {ssrc, id, setting}, obs, ts, s, ssrc, out);
    },
    [](uint32_t src, uint32_t tag, uint32_t usage, uint32_t sync, uintptr_t obs, IASSessionObj* s,
       IASVideoSendChannel** out) {
      return MakeSender("video send", {src, tag, usage, sync}, obs, s, out);
    },
    [](IASSessionObj* s, uint32_t ssrc, uint32_t id, uintptr_t obs, IASVideoParseChannel** out) {
      return MakeReceiver("video parse", {ssrc, id}, obs, nullptr, s, ssrc, out);
    },
};

class ASSessionTest : public ::testing::Test {
 protected:
  // The content is initialised first and the doubles are installed before the session exists, so
  // no creation in a fixture test can reach another table.
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    SetASChannelCreators(&kDoubles);
    g_made.clear();
    g_result = PELAM_OK;
    ASSERT_EQ(CreateASSession(&transport, CModuleManager::Instance().Clock(), &session), PELAM_OK);
    // A second view of the same object. It holds no reference of its own, so only session is
    // released.
    obj = dynamic_cast<IASSessionObj*>(session);
    ASSERT_NE(obj, nullptr);
  }
  // The order matters: the doubles' destructors call the session, so channels go first. The null
  // check covers a SetUp that stopped before the session was made, since TearDown still runs then.
  void TearDown() override {
    for (ITqnUnknown* c : channels) c->Release();
    channels.clear();
    if (session != nullptr) session->Release();
    // Takes the doubles out again, so that ASSessionCreation, which installs no table, does not
    // run on them.
    SetASChannelCreators(nullptr);
    GetContent(0)->Uninit();
  }
  // The six creation operations by name; the out channel is kept until the test ends.
  HRESULT Create(const std::string& kind, uint32_t ssrc, uintptr_t observer = 0) {
    ITqnUnknown* out = nullptr;
    auto** o = &out;
    // Stays as the answer when the name matches none of the six kinds.
    HRESULT hr = PELAM_E_NOTIMPL;
    if (kind == "recv") hr = session->CreateRecvChannel(ssrc, 2, 3, 4, observer, reinterpret_cast<IASRecvChannel**>(o));
    if (kind == "parse") hr = session->CreateParseChannel(ssrc, 2, observer, reinterpret_cast<IASParseChannel**>(o));
    if (kind == "video recv")
      hr = session->CreateVideoRecvChannel(ssrc, 2, 3, observer, reinterpret_cast<IASVideoRecvChannel**>(o));
    if (kind == "video parse")
      hr = session->CreateVideoParseChannel(ssrc, 2, observer, reinterpret_cast<IASVideoParseChannel**>(o));
    if (kind == "send") hr = session->CreateSendChannel(ssrc, 2, 3, 4, observer, reinterpret_cast<IASSendChannel**>(o));
    if (kind == "video send")
      hr = session->CreateVideoSendChannel(ssrc, 2, 3, 4, observer, reinterpret_cast<IASVideoSendChannel**>(o));
    // A refused creation leaves out null and adds nothing, so channels.back() is still the last
    // channel that was really made. Tests rely on this after expected failures.
    if (out != nullptr) channels.push_back(out);
    return hr;
  }

  RecordingTransport transport;
  IASSession* session = nullptr;
  IASSessionObj* obj = nullptr;
  // Each entry owns one reference. A test that releases a channel early must also remove it here,
  // or TearDown would release it twice.
  std::vector<ITqnUnknown*> channels;
};

TEST(ASSessionCreation, Results) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  IClock* clock = CModuleManager::Instance().Clock();
  EXPECT_EQ(CreateASSession(nullptr, clock, nullptr), PELAM_E_INVALIDARG);
  IASSession* out = nullptr;
  // With a valid out pointer but no clock the creation fails and leaves out untouched at null.
  EXPECT_EQ(CreateASSession(nullptr, nullptr, &out), PELAM_E_FAIL);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(CreateASSession(nullptr, clock, &out), PELAM_OK);
  auto* obj = dynamic_cast<IASSessionObj*>(out);
  EXPECT_EQ(*obj->GetClock(), clock);
  EXPECT_NE(obj->GetBufferPool(), nullptr);
  // Without a transport the senders do nothing.
  const uint8_t bytes[4] = {};
  EXPECT_EQ(obj->SendRtp(7, bytes, 4), PELAM_OK);
  EXPECT_EQ(obj->SendRtcp(7, bytes, 4), PELAM_OK);
  // The default table's send channels register themselves: one sender at a time, of either kind.
  IASSendChannel* send = nullptr;
  ASSERT_EQ(out->CreateSendChannel(1, 2, 0, 0, 0, &send), PELAM_OK);
  ITqnUnknown* channel = nullptr;
  // The null channel variable is checked after the refusals to show that a failed creation writes
  // nothing to its out pointer.
  EXPECT_EQ(out->CreateSendChannel(1, 2, 0, 0, 0, reinterpret_cast<IASSendChannel**>(&channel)), PELAM_E_FAIL);
  EXPECT_EQ(out->CreateVideoSendChannel(1, 2, 3, 4, 0, reinterpret_cast<IASVideoSendChannel**>(&channel)),
            PELAM_E_FAIL);
  EXPECT_EQ(channel, nullptr);
  // Releasing the first sender frees the slot, so the video sender below can be created; the check
  // is then repeated the other way round.
  send->Release();
  IASVideoSendChannel* video = nullptr;
  ASSERT_EQ(out->CreateVideoSendChannel(1, 2, 3, 4, 0, &video), PELAM_OK);
  EXPECT_EQ(out->CreateSendChannel(1, 2, 0, 0, 0, reinterpret_cast<IASSendChannel**>(&channel)), PELAM_E_FAIL);
  EXPECT_EQ(channel, nullptr);
  video->Release();
  out->Release();
  GetContent(0)->Uninit();
}

TEST_F(ASSessionTest, OneReceiverPerSsrcAcrossTheFourKinds) {
  const char* kinds[] = {"recv", "parse", "video recv", "video parse"};
  uint32_t ssrc = 100;
  for (const char* first : kinds) {
    for (const char* second : kinds) {
      SCOPED_TRACE(std::string(first) + " then " + second);
      // A new SSRC for each of the 16 pairs, 101 to 116, because the first channel of each earlier
      // pair is still alive and registered.
      ++ssrc;
      EXPECT_EQ(Create(first, ssrc), PELAM_OK);
      const size_t before = g_made.size();
      EXPECT_EQ(Create(second, ssrc), PELAM_E_FAIL);
      EXPECT_EQ(g_made.size(), before);  // the factory is not called
    }
  }
  // A channel that goes away frees its SSRC.
  ITqnUnknown* last = channels.back();
  channels.pop_back();
  last->Release();
  EXPECT_EQ(Create("recv", ssrc), PELAM_OK);
}

TEST_F(ASSessionTest, ParametersAndTheObserverPassThrough) {
  int anchor = 0;
  // The second value is no real address and is never dereferenced here. Its upper half is
  // non-zero, so cutting it to 32 bits anywhere on the way would change it.
  const uintptr_t observers[] = {reinterpret_cast<uintptr_t>(&anchor), static_cast<uintptr_t>(0x7123456789ABCDEFull)};
  const struct {
    const char* kind;
    std::vector<uint32_t> values;  // the 32-bit values the factory gets
    bool schedule;                 // the receive kinds get the shared time schedule
  } cases[] = {
      {"recv", {0, 2, 3, 4}, true},   {"parse", {0, 2}, false},      {"video recv", {0, 2, 3}, true},
      {"video parse", {0, 2}, false}, {"send", {0, 2, 3, 4}, false}, {"video send", {0, 2, 3, 4}, false},
  };
  uint32_t ssrc = 500;
  for (const uintptr_t observer : observers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind);
      g_made.clear();
      ++ssrc;
      ASSERT_EQ(Create(c.kind, ssrc, observer), PELAM_OK);
      ASSERT_EQ(g_made.size(), 1u);
      std::vector<uint32_t> want = c.values;
      // The leading 0 in the table is a placeholder. In the first round the SSRC is 501, so "recv"
      // expects {501, 2, 3, 4}.
      want[0] = ssrc;
      EXPECT_EQ(g_made[0].kind, c.kind);
      EXPECT_EQ(g_made[0].values, want);
      EXPECT_EQ(g_made[0].observer, observer);
      EXPECT_EQ(g_made[0].schedule, c.schedule);
      if (std::string(c.kind).find("send") != std::string::npos) {
        // One send channel at a time, of either kind.
        EXPECT_EQ(Create("send", 1), PELAM_E_FAIL);
        EXPECT_EQ(Create("video send", 1), PELAM_E_FAIL);
        // The two refusals stored nothing, so the last entry is the live sender. It has to go
        // before the next send kind in the table, whose creation would otherwise be refused.
        ITqnUnknown* sender = channels.back();
        channels.pop_back();
        sender->Release();
      }
    }
  }
}

// A factory success of any sort reaches the caller as PELAM_OK, so PELAM_S_FALSE is flattened,
// while failure codes come through unchanged.
TEST_F(ASSessionTest, FactoryResults) {
  const struct {
    HRESULT factory, session;
  } cases[] = {{PELAM_OK, PELAM_OK},
               {PELAM_S_FALSE, PELAM_OK},
               {PELAM_E_OUTOFMEMORY, PELAM_E_OUTOFMEMORY},
               {PELAM_E_INVALIDARG, PELAM_E_INVALIDARG}};
  const char* kinds[] = {"recv", "parse", "video recv", "video parse", "send", "video send"};
  uint32_t ssrc = 900;
  for (const auto& c : cases) {
    for (const char* kind : kinds) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(c.factory));
      g_result = c.factory;
      EXPECT_EQ(Create(kind, ++ssrc), c.session);
      // Without this the "send" channel would still hold the sender slot when "video send" is
      // tried, and the result would be the session's refusal instead of the factory's answer.
      for (ITqnUnknown* ch : channels) ch->Release();
      channels.clear();
    }
  }
}

TEST_F(ASSessionTest, TheTaskWorkerComesWithTheFirstReceiver) {
  EXPECT_EQ(*obj->GetTaskWorker(), nullptr);
  ASSERT_EQ(Create("send", 1), PELAM_OK);
  EXPECT_EQ(*obj->GetTaskWorker(), nullptr);  // never for a send channel
  // A parse channel is enough to bring the worker into being, although its creator is handed no
  // time schedule.
  ASSERT_EQ(Create("parse", 2), PELAM_OK);
  ITaskWorker* worker = *obj->GetTaskWorker();
  EXPECT_NE(worker, nullptr);
  ASSERT_EQ(Create("video recv", 3), PELAM_OK);
  EXPECT_EQ(*obj->GetTaskWorker(), worker);  // shared
}

TEST_F(ASSessionTest, SenderReportsReachTheReceiverOfTheirSsrc) {
  ASSERT_EQ(Create("recv", 7), PELAM_OK);
  // Valid because MakeReceiver stored the double's own ITqnUnknown pointer.
  auto* channel = static_cast<ReceiverDouble*>(channels[0]);
  // Unknown SSRC: dropped.
  const Bytes unknown = SenderReport(8, 0x0102030405060708ull, 99);
  EXPECT_EQ(session->ProcessRtcp(unknown.data(), uint32_t(unknown.size())), PELAM_OK);
  EXPECT_TRUE(channel->reports.empty());
  const Bytes known = SenderReport(7, 0x0102030405060708ull, 99);
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  ASSERT_EQ(channel->reports.size(), 1u);
  // The 64-bit time 0x0102030405060708 arrives split, low word 0x05060708 first and high word
  // 0x01020304 second, followed by the RTP time 99.
  EXPECT_EQ(channel->reports[0], (std::array<uint32_t, 3>{0x05060708u, 0x01020304u, 99u}));
  // A replacing registration: later reports reach only the new receiver.
  struct Replacement final : IASRecvObj {
    void OnSenderReport(uint32_t lo, uint32_t hi, uint32_t rtp) override { reports.push_back({lo, hi, rtp}); }
    std::vector<std::array<uint32_t, 3>> reports;
  } replacement;
  // Registering an SSRC that is already taken succeeds by replacing the entry; the one-per-SSRC
  // refusal applies to the creation calls.
  obj->RegisterReceiver(7, &replacement);
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  EXPECT_EQ(channel->reports.size(), 1u);
  EXPECT_EQ(replacement.reports.size(), 2u);
  // Also needed for lifetime: replacement is a local that dies with the test body, while the
  // session lives until TearDown. The double's destructor later unregisters 7 once more, when no
  // entry is left.
  obj->UnregisterReceiver(7);
  session->ProcessRtcp(known.data(), uint32_t(known.size()));
  EXPECT_EQ(replacement.reports.size(), 2u);
  // Empty or null RTCP is answered with 0.
  EXPECT_EQ(session->ProcessRtcp(nullptr, 0), PELAM_OK);
}

TEST_F(ASSessionTest, PacketsGoToTheTransport) {
  const uint8_t bytes[4] = {};
  obj->SendRtp(7, bytes, 4);
  obj->SendRtcp(8, bytes, 4);
  ASSERT_EQ(transport.rtp.size(), 1u);
  // The first two recorded values are the SSRC and the length as passed in. The third tells the
  // two paths apart, 0 here and 1 for RTCP below.
  EXPECT_EQ(transport.rtp[0], (std::array<uint32_t, 4>{7, 4, 0, 0}));
  ASSERT_EQ(transport.rtcp.size(), 1u);
  EXPECT_EQ(transport.rtcp[0], (std::array<uint32_t, 4>{8, 4, 1, 0}));
}

}  // namespace
}  // namespace Pelam

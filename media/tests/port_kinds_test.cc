// The AS and audio ports share the video ports' rules; these check that each kind is wired to
// its own interfaces.
#include <gtest/gtest.h>

#include <vector>

#include "media/base/ports.h"
#include "media/tests/test_nodes.h"

namespace Pelam {
namespace port_kinds_test_cases {
namespace {

// A consumer that only tallies what it gets. It implements the input and the guard interface on
// one object, so the connect calls arrive at the same instance that receives the samples.
class CAudioSink final : public CTqnUnknown, public IAudioInput, public IAudioInputGuard {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    // Answering for the guard as well lets code that holds only the IAudioInput reach OnConnect
    // and OnDisconnect.
    if (iid == IAudioInputGuard::kIID) return GetInterface(static_cast<IAudioInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(const uint8_t*, uint32_t length, const AudioSampleInfo* info, uint32_t) override {
    // The byte count adds up over deliveries while the rate keeps the last one given. The sample
    // pointer is never read, so a test may pass null with any length. The fields have no lock: the
    // test delivers and reads on one thread.
    bytes += length;
    if (info != nullptr) rate = info->sampleRate;
    return PELAM_OK;
  }
  // The guard's result is returned unchanged, which is how a refusal of a second producer gets
  // back to the connecting side.
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  uint32_t bytes = 0;
  uint32_t rate = 0;

 private:
  CAudioInputGuard m_guard;
};

// A producer whose three interface methods forward to one CAudioOutput. That port is public
// because IAudioOutput, as used here, is for connecting; the test pushes samples through the port
// itself.
class CAudioSource final : public CTqnUnknown, public IAudioOutput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IAudioOutput::kIID) return GetInterface(static_cast<IAudioOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Connect(IAudioInput* c) override { return out.Connect(c); }
  HRESULT Disconnect() override { return out.Disconnect(); }
  HRESULT GetConnected(IAudioInput** c) override { return out.GetConnected(c); }
  CAudioOutput out;
};

// The one AddRef here is the reference the returned pointer takes over and later releases. A
// further reference would keep the object alive and fail the live count check at the end of the
// test.
template <class T>
CTqnPtr<T> Make() {
  auto* p = new T();
  p->AddRef();
  return CTqnPtr<T>(p);
}

TEST(PortKinds, AudioRoutinesUseTheAudioInterfaces) {
  const int32_t liveBefore = GetLiveObjectCount();
  {
    // The inner block makes these pointers release their objects before the live count is compared
    // with its starting value.
    auto src = Make<CAudioSource>();
    auto src2 = Make<CAudioSource>();
    auto sink = Make<CAudioSink>();
    ITqnUnknown* S = src->GetUnknown();
    ITqnUnknown* K = sink->GetUnknown();
    // The wrong kinds are tried first, while both ends are still free, so a refusal can't come
    // from an existing connection.
    EXPECT_FALSE(ConnectVideo(S, K));
    EXPECT_FALSE(ConnectAS(S, K));
    EXPECT_TRUE(ConnectAudio(S, K));
    EXPECT_FALSE(ConnectAudio(src2->GetUnknown(), K));  // the audio guard refuses a second producer
    EXPECT_TRUE(IsAudioConnected(S, K));
    EXPECT_FALSE(IsAudioOutputFree(S));
    const AudioSampleInfo info{2, 48000, 16};
    src->out.Deliver(nullptr, 960, &info, 20);
    EXPECT_EQ(sink->bytes, 960u);
    EXPECT_EQ(sink->rate, 48000u);
    CTqnPtr<ITqnUnknown> consumer;
    ASSERT_TRUE(QueryAudioConsumer(S, consumer.Receive()));
    // Pointers are compared through GetUnknown on both sides, since an object with several
    // interfaces has a different address for each.
    EXPECT_EQ(consumer.get(), K);
    EXPECT_TRUE(DisconnectAudio(S, K));
    // The same pair was refused above; it connects now because the disconnect released the sink's
    // guard.
    EXPECT_TRUE(ConnectAudio(src2->GetUnknown(), K));
    EXPECT_FALSE(RemoveAudioConsumer(src2->GetUnknown()));  // taken out, but a sink has no output to read
    EXPECT_TRUE(IsAudioOutputFree(src2->GetUnknown()));
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

using testing::CTestASConsumer;
using testing::CTestASSource;

TEST(PortKinds, ASRoutinesUseTheASInterfaces) {
  const int32_t liveBefore = GetLiveObjectCount();
  {
    CTqnPtr<CTestASSource> src(CTestASSource::Make());
    CTqnPtr<CTestASConsumer> sink(CTestASConsumer::Make(CTestASConsumer::Options{false}));
    ITqnUnknown* S = src->GetUnknown();
    ITqnUnknown* K = sink->GetUnknown();
    EXPECT_FALSE(ConnectAudio(S, K));
    EXPECT_TRUE(ConnectAS(S, K));
    EXPECT_TRUE(IsASConnected(S, K));
    EXPECT_FALSE(IsVideoConnected(S, K));
    EXPECT_TRUE(DisconnectAllAS(S));
    EXPECT_TRUE(IsASOutputFree(S));
    // Only the local pointer is left, so disconnecting gave back the port's reference.
    EXPECT_EQ(sink->RefCount(), 1);
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(SharePorts, ConnectResults) {
  const int32_t liveBefore = GetLiveObjectCount();
  {
    CTqnPtr<CTestASConsumer> first(CTestASConsumer::Make()), second(CTestASConsumer::Make());
    CASOutput port, other;
    EXPECT_EQ(port.Connect(nullptr), PELAM_E_INVALIDARG);
    EXPECT_EQ(port.Connect(first.get()), PELAM_OK);
    EXPECT_EQ(port.Connect(first.get()), PELAM_S_FALSE);  // the same consumer again
    EXPECT_EQ(first->RefCount(), 2);                      // one reference kept, not two
    EXPECT_EQ(first->m_connects.load(), 1);
    EXPECT_EQ(port.Connect(second.get()), PELAM_E_ALREADY_CONNECTED);
    CTqnPtr<IASInput> connected;
    ASSERT_EQ(port.GetConnected(connected.Receive()), PELAM_OK);
    EXPECT_EQ(connected.get(), static_cast<IASInput*>(first.get()));
    // Hands back the reference from GetConnected, so that the count of 2 checked below stands for
    // the local pointer and the port alone.
    connected.Release();
    EXPECT_EQ(port.GetConnected(nullptr), PELAM_E_INVALIDARG);
    // A consumer already fed by this port refuses a second producer through its guard.
    EXPECT_EQ(other.Connect(first.get()), PELAM_E_ALREADY_CONNECTED);
    // A refused Connect leaves the port empty, and asking an empty port succeeds with a null
    // consumer.
    ASSERT_EQ(other.GetConnected(connected.Receive()), PELAM_OK);
    EXPECT_EQ(connected.get(), nullptr);
    EXPECT_EQ(first->RefCount(), 2);

    port.Deliver(7, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
    port.DeliverCursor(9, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(first->m_lastFrame.load(), 7u);
    EXPECT_EQ(first->m_lastCursor.load(), 9u);
    EXPECT_EQ(port.Disconnect(), PELAM_OK);
    EXPECT_EQ(first->m_disconnects.load(), 1);
    EXPECT_EQ(first->RefCount(), 1);
    // Unconnected: Disconnect calls nothing, deliveries go nowhere.
    EXPECT_EQ(port.Disconnect(), PELAM_OK);
    EXPECT_EQ(first->m_disconnects.load(), 1);
    port.Deliver(8, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(first->m_frames.load(), 1);
    // This connection is left open on purpose of the count below: the block ends with the port
    // still holding a reference, which its destruction has to release for the live count to match.
    EXPECT_EQ(other.Connect(first.get()), PELAM_OK);  // the guard was freed
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(SharePorts, QueryMaxSize) {
  struct Case {
    bool connect, query;
    HRESULT answer;
    // The size expected for both width and height. The consumer's limit is 1280 in every row, yet
    // it counts only in the last, where the consumer is connected, offers the query and answers
    // with success. A failed answer is treated as no limit, whatever numbers came with it.
    uint32_t want;
  } cases[] = {
      {false, false, PELAM_OK, kNoSizeLimit},
      {true, false, PELAM_OK, kNoSizeLimit},
      {true, true, PELAM_E_FAIL, kNoSizeLimit},
      {true, true, PELAM_OK, 1280},
  };
  for (const auto& c : cases) {
    CTestASConsumer::Options o;
    o.query = c.query;
    o.limit[0] = 1280;
    o.limit[1] = 1280;
    o.queryResult = c.answer;
    CTqnPtr<CTestASConsumer> sink(CTestASConsumer::Make(o));
    CASOutput port;
    if (c.connect) {
      ASSERT_EQ(port.Connect(sink.get()), PELAM_OK);
    }
    // Starting from 0 shows that QueryMaxSize writes both values even with no consumer.
    uint32_t w = 0, h = 0;
    port.QueryMaxSize(&w, &h);
    EXPECT_EQ(w, c.want);
    EXPECT_EQ(h, c.want);
  }
}

TEST(SharePorts, TheDeliveringThreadMayCallThePortAgain) {
  CTqnPtr<CTestASConsumer> sink(CTestASConsumer::Make());
  CASOutput port;
  uint32_t w = 0, h = 0;
  // Runs inside Deliver on the same thread, so a port that held a non-recursive lock across the
  // call would hang here.
  sink->onDeliver = [&] { port.QueryMaxSize(&w, &h); };  // re-enters the port lock
  ASSERT_EQ(port.Connect(sink.get()), PELAM_OK);
  port.Deliver(1, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
  // The value was 0 before, so this also proves that the nested call ran and returned.
  EXPECT_EQ(w, kNoSizeLimit);
  EXPECT_EQ(sink->m_frames.load(), 1);
}

}  // namespace
}  // namespace port_kinds_test_cases
}  // namespace Pelam

// The AS and audio ports share the video ports' rules; these check that each kind is wired to
// its own interfaces.
#include <gtest/gtest.h>

#include <vector>

#include "media/base/ports.h"

namespace Pelam {
namespace {

class CAudioSink final : public CTqnUnknown, public IAudioInput, public IAudioInputGuard {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    if (iid == IAudioInputGuard::kIID) return GetInterface(static_cast<IAudioInputGuard*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(const uint8_t*, uint32_t length, const AudioSampleInfo* info, uint32_t) override {
    bytes += length;
    if (info != nullptr) rate = info->sampleRate;
    return PELAM_OK;
  }
  HRESULT OnConnect() override { return m_guard.OnConnect(); }
  HRESULT OnDisconnect() override { return m_guard.OnDisconnect(); }
  uint32_t bytes = 0;
  uint32_t rate = 0;

 private:
  CAudioInputGuard m_guard;
};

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

class CASSink final : public CTqnUnknown, public IASInput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT ReceiveCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT ReceiveFrame(uint32_t, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*,
                       uint32_t, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
};

class CASSource final : public CTqnUnknown, public IASOutput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Connect(IASInput* c) override { return out.Connect(c); }
  HRESULT Disconnect() override { return out.Disconnect(); }
  HRESULT GetConnected(IASInput** c) override { return out.GetConnected(c); }
  COutputPort<IASInput, IASInputGuard> out;
};

template <class T>
CTqnPtr<T> Make() {
  auto* p = new T();
  p->AddRef();
  return CTqnPtr<T>(p);
}

TEST(PortKinds, AudioRoutinesUseTheAudioInterfaces) {
  const int32_t liveBefore = GetLiveObjectCount();
  {
    auto src = Make<CAudioSource>();
    auto src2 = Make<CAudioSource>();
    auto sink = Make<CAudioSink>();
    ITqnUnknown* S = src->GetUnknown();
    ITqnUnknown* K = sink->GetUnknown();
    EXPECT_FALSE(ConnectVideo(S, K));
    EXPECT_FALSE(ConnectAS(S, K));
    EXPECT_TRUE(ConnectAudio(S, K));
    EXPECT_FALSE(ConnectAudio(src2->GetUnknown(), K));  // the audio guard refuses a second producer
    EXPECT_TRUE(IsAudioConnected(S, K));
    EXPECT_FALSE(IsAudioOutputFree(S));
    const AudioSampleInfo info{48000, 2, 16};
    src->out.Deliver(nullptr, 960, &info, 20);
    EXPECT_EQ(sink->bytes, 960u);
    EXPECT_EQ(sink->rate, 48000u);
    CTqnPtr<ITqnUnknown> consumer;
    ASSERT_TRUE(QueryAudioConsumer(S, consumer.Receive()));
    EXPECT_EQ(consumer.get(), K);
    EXPECT_TRUE(DisconnectAudio(S, K));
    EXPECT_TRUE(ConnectAudio(src2->GetUnknown(), K));
    EXPECT_FALSE(RemoveAudioConsumer(src2->GetUnknown()));  // taken out, but a sink has no output to read
    EXPECT_TRUE(IsAudioOutputFree(src2->GetUnknown()));
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(PortKinds, ASRoutinesUseTheASInterfaces) {
  const int32_t liveBefore = GetLiveObjectCount();
  {
    auto src = Make<CASSource>();
    auto sink = Make<CASSink>();
    ITqnUnknown* S = src->GetUnknown();
    ITqnUnknown* K = sink->GetUnknown();
    EXPECT_FALSE(ConnectAudio(S, K));
    EXPECT_TRUE(ConnectAS(S, K));
    EXPECT_TRUE(IsASConnected(S, K));
    EXPECT_FALSE(IsVideoConnected(S, K));
    EXPECT_TRUE(DisconnectAllAS(S));
    EXPECT_TRUE(IsASOutputFree(S));
    EXPECT_EQ(sink->RefCount(), 1);
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

}  // namespace
}  // namespace Pelam

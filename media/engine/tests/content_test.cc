#include "media/engine/content.h"
#include "media/nodes/edge_nodes.h"

#include <gtest/gtest.h>

#include "media/engine/module_manager.h"

namespace Pelam {
namespace {

TEST(Content, GetContent) {
  EXPECT_EQ(GetContent(1), nullptr);
  GContent* a = GetContent(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetContent(0), a);
}

TEST(Content, InitUninitCounting) {
  GContent* c = GetContent(0);
  IVideoFrameAllocator* alloc = nullptr;
  EXPECT_EQ(c->CreateVideoFrameAllocator(64, &alloc), PELAM_E_NOTINIT);
  EXPECT_EQ(static_cast<uint32_t>(c->CreateVideoFrameAllocator(64, &alloc)), 0x80000007u);
  EXPECT_EQ(c->Uninit(), PELAM_E_NOTINIT);

  ASSERT_EQ(c->Init(), PELAM_OK);
  ASSERT_EQ(c->Init(), PELAM_OK);
  ASSERT_EQ(c->Uninit(), PELAM_OK);
  // Still up: creation works and the module manager keeps its clock.
  EXPECT_NE(CModuleManager::Instance().Clock(), nullptr);
  EXPECT_EQ(c->CreateVideoFrameAllocator(64, nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(c->CreateVideoFrameAllocator(64, &alloc), PELAM_OK);
  alloc->Release();
  ITqnUnknown* tee = nullptr;
  ASSERT_EQ(c->CreateVideoTee(&tee), PELAM_OK);
  tee->Release();
  ITqnUnknown* adaptor = nullptr;
  ASSERT_EQ(c->CreateVideoDeliverAdaptor(&adaptor), PELAM_OK);
  adaptor->Release();
  ASSERT_EQ(c->Uninit(), PELAM_OK);
  EXPECT_EQ(CModuleManager::Instance().Clock(), nullptr);
  EXPECT_EQ(c->Uninit(), PELAM_E_NOTINIT);
  EXPECT_EQ(c->CreateVideoTee(&tee), PELAM_E_NOTINIT);
}

TEST(Content, ReservedAndLaterSlots) {
  GContent* c = GetContent(0);
  GHelper* h = c->GetHelper();
  EXPECT_EQ(c->Reserved6(), PELAM_E_NOTINIT);
  EXPECT_EQ(c->Reserved56(), PELAM_E_NOTINIT);
  EXPECT_EQ(h->Reserved1(), PELAM_E_NOTIMPL);
  ITqnUnknown* out = nullptr;
  EXPECT_EQ(c->CreateDSSession(nullptr, &out), PELAM_E_NOTINIT);
  ASSERT_EQ(c->Init(), PELAM_OK);
  EXPECT_EQ(c->Reserved6(), PELAM_E_NOTIMPL);
  EXPECT_EQ(c->Reserved33(), PELAM_E_NOTIMPL);
  EXPECT_EQ(h->Reserved4(), PELAM_E_NOTIMPL);
  // A null window is no window of this thread: the renderer cannot attach.
  EXPECT_EQ(c->CreateVideoRenderer(nullptr, &out), PELAM_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(c->CreateDummyVideoCapturer(nullptr, 30.0f, nullptr, &out), PELAM_E_FAIL);  // no format
  EXPECT_EQ(c->CreateASData2VideoFrameConverter(nullptr, nullptr, nullptr), PELAM_E_INVALIDARG);
  // The DS session is made by the default creator, over no transport.
  ASSERT_EQ(c->CreateDSSession(nullptr, &out), PELAM_OK);
  ASSERT_NE(out, nullptr);
  out->Release();
  out = nullptr;
  EXPECT_EQ(c->CreateDSSession(nullptr, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(c->CreateAudioDataGrabber(nullptr, &out), PELAM_E_FAIL);  // no callback
  EXPECT_EQ(c->CreateAudioDataGrabber(nullptr, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(c->InitThread(), PELAM_OK);
  EXPECT_EQ(c->UninitThread(), PELAM_OK);
  ASSERT_EQ(c->Uninit(), PELAM_OK);
}

// The share converter's slot passes the shared frame allocator when its caller gives none.
TEST(Content, ShareConverterTakesTheSharedAllocator) {
  GContent* c = GetContent(0);
  ITqnUnknown* out = nullptr;
  EXPECT_EQ(c->CreateASData2VideoFrameConverter(nullptr, nullptr, &out), PELAM_E_NOTINIT);
  ASSERT_EQ(c->Init(), PELAM_OK);
  CModuleManager& mm = CModuleManager::Instance();
  IVideoFrameAllocator* shared = mm.AcquireFrameAllocator();
  ASSERT_NE(shared, nullptr);
  auto refs = [](ITqnUnknown* p) {
    const uint32_t n = p->AddRef();
    p->Release();
    return n - 1;
  };
  const uint32_t before = refs(shared);
  ASSERT_EQ(c->CreateASData2VideoFrameConverter(nullptr, nullptr, &out), PELAM_OK);
  EXPECT_EQ(refs(shared), before + 1);  // the converter holds the shared allocator
  EXPECT_EQ(mm.UseCount(CModuleManager::EntryId::kFrameAllocator), 1u);  // the slot gave its use back
  out->Release();
  EXPECT_EQ(refs(shared), before);
  mm.ReleaseFrameAllocator(shared);
  ASSERT_EQ(c->Uninit(), PELAM_OK);
}

// The dummy capturer's slot gives it the shared clock and (unless the caller gives one) the
// shared allocator; the audio grabber's slot gives it its callback.
TEST(Content, EdgeNodeSlots) {
  GContent* c = GetContent(0);
  ITqnUnknown* out = nullptr;
  const VideoFormat format{1, 0, 16, 16};
  struct Sink : IAudioDataGrabberSink {
    int calls = 0;
    HRESULT OnAudioData(const uint8_t*, uint32_t, const AudioSampleInfo*, uint32_t) override {
      ++calls;
      return PELAM_OK;
    }
  } sink;
  EXPECT_EQ(c->CreateDummyVideoCapturer(&format, 30.0f, nullptr, &out), PELAM_E_NOTINIT);
  EXPECT_EQ(c->CreateAudioDataGrabber(&sink, &out), PELAM_E_NOTINIT);
  ASSERT_EQ(c->Init(), PELAM_OK);
  CModuleManager& mm = CModuleManager::Instance();
  IVideoFrameAllocator* shared = mm.AcquireFrameAllocator();
  ASSERT_NE(shared, nullptr);
  IClock* clock = mm.Clock();
  ASSERT_NE(clock, nullptr);
  auto refs = [](ITqnUnknown* p) {
    const uint32_t n = p->AddRef();
    p->Release();
    return n - 1;
  };
  const uint32_t allocatorRefs = refs(shared), clockRefs = refs(clock);
  ASSERT_EQ(c->CreateDummyVideoCapturer(&format, 30.0f, nullptr, &out), PELAM_OK);
  EXPECT_EQ(refs(shared), allocatorRefs + 1);
  EXPECT_EQ(refs(clock), clockRefs + 1);
  EXPECT_EQ(mm.UseCount(CModuleManager::EntryId::kFrameAllocator), 1u);
  CTqnPtr<IVideoCapturer> capturer;
  EXPECT_EQ(QueryInterfaceAs(out, capturer.Receive()), PELAM_OK);
  capturer.Release();
  out->Release();
  EXPECT_EQ(refs(shared), allocatorRefs);
  EXPECT_EQ(refs(clock), clockRefs);
  // A caller's allocator is used instead.
  CTqnPtr<IVideoFrameAllocator> own;
  ASSERT_EQ(CreateVideoFrameAllocator(16, own.Receive()), PELAM_OK);
  ASSERT_EQ(c->CreateDummyVideoCapturer(&format, 30.0f, own.get(), &out), PELAM_OK);
  EXPECT_EQ(refs(shared), allocatorRefs);
  EXPECT_EQ(refs(own.get()), 2u);
  out->Release();

  ASSERT_EQ(c->CreateAudioDataGrabber(&sink, &out), PELAM_OK);
  CTqnPtr<IAudioInput> input;
  ASSERT_EQ(QueryInterfaceAs(out, input.Receive()), PELAM_OK);
  const uint8_t samples[4] = {};
  EXPECT_EQ(input->Receive(samples, 4, nullptr, 0), PELAM_OK);
  EXPECT_EQ(sink.calls, 1);
  input.Release();
  out->Release();
  mm.ReleaseFrameAllocator(shared);
  ASSERT_EQ(c->Uninit(), PELAM_OK);
}

TEST(Content, HelperWiresNodes) {
  GContent* c = GetContent(0);
  ASSERT_EQ(c->Init(), PELAM_OK);
  GHelper* h = c->GetHelper();
  CTqnPtr<ITqnUnknown> adaptor, tee;
  ASSERT_EQ(c->CreateVideoDeliverAdaptor(adaptor.Receive()), PELAM_OK);
  ASSERT_EQ(c->CreateVideoTee(tee.Receive()), PELAM_OK);
  ITqnUnknown* consumer = nullptr;
  EXPECT_EQ(h->QueryVideoConsumer(adaptor.get(), &consumer), PELAM_E_FAIL);
  EXPECT_EQ(h->IsVideoOutputFree(adaptor.get()), PELAM_OK);
  ASSERT_EQ(h->ConnectVideo(adaptor.get(), tee.get()), PELAM_OK);
  EXPECT_EQ(h->IsVideoConnected(adaptor.get(), tee.get()), PELAM_OK);
  ASSERT_EQ(h->QueryVideoConsumer(adaptor.get(), &consumer), PELAM_OK);
  EXPECT_TRUE(IsSameObject(consumer, tee.get()));
  consumer->Release();
  EXPECT_EQ(h->DisconnectVideo(adaptor.get(), tee.get()), PELAM_OK);
  EXPECT_EQ(h->IsVideoConnected(adaptor.get(), tee.get()), PELAM_E_FAIL);
  adaptor.Release();
  tee.Release();
  ASSERT_EQ(c->Uninit(), PELAM_OK);
}

}  // namespace
}  // namespace Pelam

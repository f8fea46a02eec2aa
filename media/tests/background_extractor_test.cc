// The background extract helper, the extractor, the inner chain and the smart replacer with the
// processing library as it is: it has no background extraction (method 14), so every detection
// and extraction fails and frames must pass unchanged.
#include "media/nodes/background_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/engine/module_manager.h"
#include "media/nodes/background_smart_replacer.h"

namespace Pelam {
namespace {

class Sink final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    got.push_back(frame);
    return PELAM_OK;
  }
  std::vector<IVideoFrame*> got;  // compared only
};

class Choice final : public IVideoBackgroundSmartReplacerCallback {
 public:
  void OnBackgroundChoice(bool replacer, const ExtractionColor*) override { calls.push_back(replacer); }
  std::vector<bool> calls;
};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PELAM_OK, CreateVideoFrameAllocator(16, allocator_.Receive()));
    sink_ = new Sink;
    sink_->AddRef();
  }
  void TearDown() override {
    sink_->Release();
    CModuleManager::Instance().Uninit();
  }
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t w, uint32_t h, int32_t rotation = 0) {
    CTqnPtr<IVideoFrame> f;
    const uint32_t bytes = uint32_t(VideoFormatFrameBytes(format, w, h));
    EXPECT_EQ(PELAM_OK, allocator_->Alloc(bytes, f.Receive()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::fill(data, data + bytes, 90);
    f->SetLength(bytes);
    const VideoFormat vf{format, 0, w, h};
    f->SetFormat(&vf);
    f->SetRotation(rotation);
    return f;
  }
  static uint32_t Refs(IVideoFrame* f) {
    f->AddRef();
    return f->Release();
  }

  CTqnPtr<IVideoFrameAllocator> allocator_;
  Sink* sink_ = nullptr;
};

TEST_F(ExtractTest, HelperArgumentsAndLibraryFailure) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, CreateVideoBackgroundExtractHelper(nullptr));
  auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
  ExtractionColor c;
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->DetectColor(nullptr, &c));
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 1.5f, 0.5f, &c));
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 0.5f, -0.1f, &c));
  EXPECT_EQ(0, c.detected);  // refused before anything was set
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(f.get(), &c));
  EXPECT_EQ(255, c.detected);
  c.detected = 7;
  uint8_t keyable = 9;
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColorEx(f.get(), &keyable, &c));
  EXPECT_EQ(7, c.detected);
  EXPECT_EQ(9, keyable);
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  EXPECT_EQ(PELAM_E_FAIL, helper->SampleColor(turned.get(), 0.5f, 0.5f, &c));
  auto mjpg = Frame(VIDEO_FORMAT_RGBA32, 64, 48);
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(mjpg.get(), &c));
}

TEST_F(ExtractTest, ExtractorPassesFramesUntilConfiguredAndWhenExtractionFails) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundExtractor(nullptr, extractor.Receive()));
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));

  ExtractionColor c;
  EXPECT_EQ(PELAM_E_FAIL, extractor->SampleColor(0.5f, 0.5f, &c));  // no frame yet
  EXPECT_EQ(PELAM_E_FAIL, extractor->DetectColor(&c));
  EXPECT_EQ(PELAM_OK, extractor->SetOption(3));
  auto a = Frame(VIDEO_FORMAT_I420, 640, 360);
  ASSERT_EQ(PELAM_OK, input->Receive(a.get(), 1, nullptr));
  ASSERT_EQ(1u, sink_->got.size());
  EXPECT_EQ(a.get(), sink_->got[0]);  // SetOption alone does not configure
  EXPECT_EQ(2u, Refs(a.get()));       // ours and the held one
  EXPECT_EQ(PELAM_E_FAIL, extractor->DetectColor(&c));  // the library has no detection

  EXPECT_EQ(PELAM_OK, extractor->SetColor(&c));
  EXPECT_EQ(PELAM_E_INVALIDARG, extractor->SetBackground(nullptr));
  auto b = Frame(VIDEO_FORMAT_NV12, 650, 360);
  ASSERT_EQ(PELAM_OK, input->Receive(b.get(), 2, nullptr));
  EXPECT_EQ(b.get(), sink_->got.back());  // the failed extraction is not reported
  EXPECT_EQ(1u, Refs(a.get()));            // the earlier frame was let go
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  ASSERT_EQ(PELAM_OK, input->Receive(turned.get(), 3, nullptr));
  EXPECT_EQ(turned.get(), sink_->got.back());
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));

  // Disconnecting the producer side lets the held frame go.
  EXPECT_EQ(2u, Refs(turned.get()));
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), guard.Receive()));
  guard->OnConnect();
  EXPECT_EQ(1u, Refs(turned.get()));
  guard->OnDisconnect();
}

TEST_F(ExtractTest, InnerChainTakesOneNode) {
  CVideoOutput owner;
  ASSERT_EQ(PELAM_OK, owner.Connect(static_cast<IVideoInput*>(sink_)));
  {
    CVideoInnerChain chain(&owner);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(PELAM_E_NOINTERFACE, chain.QueryInterface(IVideoOutput::kIID, &p));
    EXPECT_EQ(nullptr, p);
    auto a = Frame(VIDEO_FORMAT_I420, 64, 48);
    chain.Forward(a.get(), 1, nullptr);  // empty: nothing happens
    EXPECT_TRUE(sink_->got.empty());

    CTqnPtr<IVideoBackgroundReplacer> first, second;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), first.Receive()));
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), second.Receive()));
    EXPECT_TRUE(chain.Attach(first.get()));
    EXPECT_FALSE(chain.Attach(second.get()));
    chain.Forward(a.get(), 1000, nullptr);
    ASSERT_EQ(1u, sink_->got.size());
    EXPECT_EQ(a.get(), sink_->got[0]);  // through the node (no background) to the owner's port
  }
  owner.Disconnect();
}

TEST_F(ExtractTest, SmartReplacerWithoutAnAnswerPassesFrames) {
  Choice choice;
  CTqnPtr<IVideoBackgroundSmartReplacer> smart;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundSmartReplacer(nullptr, &choice, smart.Receive()));
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundSmartReplacer(allocator_.get(), &choice, smart.Receive()));
  ASSERT_TRUE(ConnectVideo(smart.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(smart.get(), input.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, smart->SetBackground(nullptr));
  for (uint32_t t = 1; t <= 3; ++t) {
    auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), t, nullptr));
    EXPECT_EQ(f.get(), sink_->got.back());
  }
  EXPECT_EQ(3u, sink_->got.size());
  EXPECT_TRUE(choice.calls.empty());  // the question failed every time: nothing chosen
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));
}

}  // namespace
}  // namespace Pelam
